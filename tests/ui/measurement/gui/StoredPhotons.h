#pragma once
// The photons of a run's stored photon file as the tests read them for their own analyses of
// the same photons the program analysed.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "engine/RecordAnalysis.h"

namespace vsk::test {

// The time tags of every photon of a stored photon file, decoded as the program decodes them.
class TPhotonTimes : public TRecordAnalysis {
 public:
  std::vector<int64_t> Times;
  std::vector<int32_t> Channels;
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override {
    TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
    Times.push_back(TimeTag);
    Channels.push_back(Channel);
  }
};

// The time tags and channels of the file's photons in its global resolution (seconds); false with
// the reason.
inline bool ReadPhotons(TVMRWJFFile& Wjf, TPhotonTimes& Photons, double& GlobRes, std::string& Error) {
  int64_t format = 0;
  if (!Wjf.GetParameterAsInt("TTResultFormat_TTTRRecType", format) ||
      !Wjf.GetParameterAsFloat("MeasDesc_GlobalResolution", GlobRes)) {
    Error = "the photon file names no record format or resolution";
    return false;
  }
  TWJFRecordFile file;
  if (!file.Open(Wjf, Error)) return false;
  TPhotonTimes decoder;
  decoder.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, format);
  decoder.PrepareRecording();
  std::vector<uint32_t> chunk(1 << 20);
  for (int64_t first = 0; first < file.Records;) {
    const int64_t n = file.ReadRecords(first, chunk.data(), chunk.size());
    if (n <= 0) break;
    TMemBlock block{static_cast<int32_t>(n), 0, chunk.data()};
    decoder.GotBlock(&block);
    first += n;
  }
  Photons.Times = std::move(decoder.Times);
  Photons.Channels = std::move(decoder.Channels);
  return true;
}

// The time tags of the file's photons in its global resolution (seconds); false with the reason.
inline bool ReadPhotonTimes(TVMRWJFFile& Wjf, std::vector<int64_t>& Times, double& GlobRes,
                            std::string& Error) {
  TPhotonTimes photons;
  if (!ReadPhotons(Wjf, photons, GlobRes, Error)) return false;
  Times = std::move(photons.Times);
  return true;
}

// The time tags of the file's photons of each channel, in time order.
inline bool ReadPhotonTimesByChannel(TVMRWJFFile& Wjf, std::map<int32_t, std::vector<int64_t>>& Times,
                                     double& GlobRes, std::string& Error) {
  TPhotonTimes photons;
  if (!ReadPhotons(Wjf, photons, GlobRes, Error)) return false;
  Times.clear();
  for (size_t i = 0; i < photons.Times.size(); ++i) Times[photons.Channels[i]].push_back(photons.Times[i]);
  for (auto& [channel, times] : Times) std::sort(times.begin(), times.end());
  return true;
}

}  // namespace vsk::test
