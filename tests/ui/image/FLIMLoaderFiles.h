#pragma once
// Per-pixel photon files for the lifetime-image loader's tests: scans written by the per-pixel
// writer from planted mono-exponential pixels, and files built word by word whose pixels carry
// given decays per channel (the form the accumulated image and the detector elements take).

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/Guid.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/data/CatalogFixture.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SDVRCraft.h"
#include "tests/engine/SDVRScanFile.h"

namespace vsk::test {

// A pixel of a planted image: its photon count and lifetime in decay bins, rising at bin 10.
struct TPlantedPixel {
  int32_t Photons = 0;
  double Tau = 0;
};
inline constexpr int32_t kPlantedRise = 10;
inline constexpr double kPlantedResolution = 2.5e-11;

// The decay time of photon i of n of a mono-exponential pixel: the quantiles of the
// distribution, so that every pixel holds exactly its planted decay.
inline int32_t PlantedDTime(int32_t i, int32_t n, double tau) {
  const double t = -tau * std::log(1.0 - (i + 0.5) / n);
  return std::min(kPlantedRise + static_cast<int32_t>(t), 127);
}

// The same decay excited by a response of one bin's width: photon i starts at a point spread
// evenly over the rise bin (the golden ratio's sequence, independent of the decay's quantiles), as
// an instrument's response of finite width excites it rather than all at the bin's edge.
inline int32_t PlantedResponseDTime(int32_t i, int32_t n, double tau) {
  const double start = std::fmod((i + 0.5) * 0.6180339887498949, 1.0);
  const double t = start - tau * std::log(1.0 - (i + 0.5) / n);
  return std::min(kPlantedRise + static_cast<int32_t>(t), 127);
}

// The photons of a planted pixel and the decay bin of photon i of n there.
using TPlantedCount = std::function<int32_t(int32_t x, int32_t y)>;
using TPlantedDTime = std::function<int32_t(int32_t x, int32_t y, int32_t i, int32_t n)>;

// The detector of photon i of n of a pixel.
using TPlantedDetector = std::function<uint32_t(int32_t x, int32_t y, int32_t i, int32_t n)>;

// Writes a one-frame scan through the per-pixel writer, each photon at the decay bin given, on
// detector 0 or the one given, with the header tags given besides the resolution, in the writer's
// bins or those given.
inline void WritePlantedPhotons(const std::string& path, int32_t pixX, int32_t pixY,
                                const TPlantedCount& count, const TPlantedDTime& dtime,
                                const TSDVRTags& tags = {}, const TPlantedDetector& detector = {},
                                const TBinWidths& binWidths = {}) {
  TImageScan scan;
  scan.PixX = pixX;
  scan.PixY = pixY;
  int32_t most = 0;
  for (int32_t y = 0; y < pixY; ++y)
    for (int32_t x = 0; x < pixX; ++x) most = std::max(most, count(x, y));
  scan.PixelSyncs = most + 4;
  TImageStream stream;
  TT3Encoder e(stream.Records);
  uint64_t t = 100;
  for (int32_t y = 0; y < pixY; ++y) {
    e.Marker(t, 1u << (scan.LineStart - 1));
    for (int32_t x = 0; x < pixX; ++x) {
      const int32_t n = count(x, y);
      for (int32_t i = 0; i < n; ++i)
        e.Photon(t + static_cast<uint64_t>(x) * scan.PixelSyncs + 1 + i, detector ? detector(x, y, i, n) : 0,
                 static_cast<uint32_t>(dtime(x, y, i, n)));
    }
    t += static_cast<uint64_t>(pixX) * scan.PixelSyncs;
    e.Marker(t, 1u << (scan.LineStop - 1));
    t += scan.LineGap;
  }
  e.Marker(t, 1u << (scan.Frame - 1));
  TSDVRFileOptions options;
  options.Tags = {{"MeasDesc_Resolution", -1, kPlantedResolution}};
  options.Tags.insert(options.Tags.end(), tags.begin(), tags.end());
  options.BinWidths = binWidths;
  WriteSDVRRun(path, scan, stream, options);
}

// Writes a one-frame scan of the planted mono-exponential pixels.
inline void WritePlantedScan(const std::string& path, int32_t pixX, int32_t pixY,
                             const std::function<TPlantedPixel(int32_t x, int32_t y)>& plant,
                             const TSDVRTags& tags = {}) {
  WritePlantedPhotons(
      path, pixX, pixY, [&](int32_t x, int32_t y) { return plant(x, y).Photons; },
      [&](int32_t x, int32_t y, int32_t i, int32_t n) { return PlantedDTime(i, n, plant(x, y).Tau); }, tags);
}

// The decays of one pixel of a crafted file: (channel, 128 counts).
using TPixelDecays = std::vector<std::pair<uint16_t, std::array<uint16_t, 128>>>;

// A file of `frames` frames whose pixels hold the given decays in histogram blocks.
inline void WriteDecayFile(const std::string& path, int32_t pixX, int32_t pixY, int32_t frames,
                           const std::function<TPixelDecays(int32_t frame, int32_t x, int32_t y)>& decays) {
  TCraftedSDVR c;
  // A catalog lists only files with an identity.
  c.EditHeader = [](THeaderEntries& h) {
    h.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
  };
  c.PixX = pixX;
  c.PixY = pixY;
  for (int32_t f = 0; f < frames; ++f) {
    std::vector<std::vector<uint16_t>> lines;
    for (int32_t y = 0; y < pixY; ++y) {
      std::vector<uint16_t> w;
      for (int32_t x = 0; x < pixX; ++x) {
        const TPixelDecays d = decays(f, x, y);
        if (d.empty()) continue;
        w << std::vector<uint16_t>{Special(true, static_cast<uint16_t>(x)), 0, 0,
                                   static_cast<uint16_t>(d.size())};
        for (const auto& [channel, counts] : d) {
          w.push_back(channel);
          w.insert(w.end(), counts.begin(), counts.end());
        }
      }
      w.push_back(kSDVREndOfLine);
      lines.push_back(std::move(w));
    }
    c.Frames.push_back(std::move(lines));
  }
  c.Write(path);
}

// A catalog whose per-pixel files open with the engine's loader.
class SDVRCatalogFixture : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    InstallSDVRLoader();
    Catalog = NewCatalog();
  }
  void TearDown() override {
    CatalogFixture::TearDown();
    SetSDVRLoaderFactory(nullptr);
  }
  std::string Path(const std::string& name) const { return Catalog->BaseFolder() + name; }
  // The catalog's object of a file in its folder (a missing file gives one without loader).
  TVMRSDVRFile* Attach(const std::string& name) {
    auto* file = Catalog->NewObject<TVMRSDVRFile>();
    file->AttachFile(Path(name));
    return file;
  }
  TVMRCatalog* Catalog = nullptr;
};

}  // namespace vsk::test
