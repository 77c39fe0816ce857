#pragma once
// Per-pixel photon files built word by word for the loader's tests: a header with the tags the
// loader reads (each can be left out or changed), the words of every line of every frame, and
// the directory, which a test may also replace by bytes of its own.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "engine/SDVRRecord.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

// The words of pixel blocks.
inline uint16_t Special(bool histogram, uint16_t pixel) {
  return TSDVRRecord::SpecialWord(histogram, pixel);
}
inline uint16_t PhotonWord(uint32_t bin, uint32_t channel) {
  return TSDVRRecord::PhotonWord(bin, channel);
}
// A channel list as the sorters write it: the count, then each channel with a float.
inline std::vector<uint16_t> ChannelList(const std::vector<std::pair<uint16_t, float>>& channels) {
  std::vector<uint16_t> w{static_cast<uint16_t>(channels.size())};
  for (const auto& [channel, value] : channels) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    w.insert(w.end(), {channel, static_cast<uint16_t>(bits & 0xFFFF), static_cast<uint16_t>(bits >> 16)});
  }
  return w;
}
inline std::vector<uint16_t>& operator<<(std::vector<uint16_t>& words, const std::vector<uint16_t>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

struct TCraftedSDVR {
  int64_t PixX = 4;
  int64_t PixY = 2;
  std::optional<int64_t> RecordFormat = 0;  // none: the tag is left out
  std::optional<std::vector<double>> BinWidths = std::vector<double>(128, 1.0);
  std::string Channels = std::string(257, '.');
  std::optional<std::vector<uint8_t>> Preview;  // "SDVRPrevImage"
  double Resolution = 2.5e-11;
  // The words of each line of each frame, the end word included.
  std::vector<std::vector<std::vector<uint16_t>>> Frames;
  // Replace what would be written.
  std::optional<int64_t> DirectoryPosition;
  std::optional<std::vector<uint8_t>> Directory;
  std::function<void(THeaderEntries&)> EditHeader;

  // Writes the file and seals its header; returns the header size.
  int64_t Write(const std::string& path) const {
    THeaderEntries h;
    h.AddEntry("Fast_Load_End", -1, htEmpty8);
    h.AddEntry("Header_End", -1, htEmpty8);
    if (RecordFormat) h.SetHeaderValue("SDVRRecordFormat", -1, htInt8, *RecordFormat);
    h.SetHeaderValue("ImgHdr_PixX", -1, htInt8, PixX);
    h.SetHeaderValue("ImgHdr_PixY", -1, htInt8, PixY);
    h.SetHeaderValue("ImgHdr_PixResol", -1, htFloat8, 1e-7);
    h.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, Resolution);
    h.SetHeaderValue("TTResult_SyncRate", -1, htFloat8, 4e7);
    h.SetHeaderValue("SDVRChannels", -1, htAnsiString, Channels);
    h.SetHeaderValue("SDVRDirectoryPosition", -1, htInt8, int64_t{0});
    if (BinWidths)
      static_cast<TFloatArray*>(h.AddEntryGet("SDVRBinWidths", -1, htFloatArray))
          ->SetValues(std::vector(*BinWidths));
    if (Preview)
      static_cast<TBinaryBlob*>(h.AddEntryGet("SDVRPrevImage", -1, htBinaryBlob))
          ->SetBytes(std::vector(*Preview));
    if (EditHeader) EditHeader(h);

    const int64_t size = h.GetHeaderAsBinary(nullptr, "DVSDVR");
    std::vector<uint16_t> words;
    std::vector<int32_t> firstLines;
    std::vector<int64_t> offsets;
    for (const auto& frame : Frames) {
      firstLines.push_back(static_cast<int32_t>(offsets.size()));
      for (const auto& line : frame) {
        offsets.push_back(static_cast<int64_t>(words.size()) * 2);
        words.insert(words.end(), line.begin(), line.end());
      }
    }
    const int64_t position = size + static_cast<int64_t>(words.size()) * 2;
    h.SetHeaderValue("SDVRDirectoryPosition", -1, htInt8, DirectoryPosition.value_or(position));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    h.GetHeaderAsBinary(bytes.data(), "DVSDVR");
    const auto* w = reinterpret_cast<const uint8_t*>(words.data());
    bytes.insert(bytes.end(), w, w + words.size() * 2);
    if (Directory) {
      bytes.insert(bytes.end(), Directory->begin(), Directory->end());
    } else {
      auto put = [&bytes](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
      };
      const auto frames = static_cast<int32_t>(firstLines.size());
      put(&frames, 4);
      put(firstLines.data(), firstLines.size() * 4);
      put(offsets.data(), offsets.size() * 8);
    }
    WriteBytes(path, bytes);
    SealHeader(path, size);
    return size;
  }
};

}  // namespace vsk::test
