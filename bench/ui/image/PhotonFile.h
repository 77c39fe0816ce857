#pragma once
// A per-pixel photon file of 512 x 512 pixels and 10^8 photons, each photon its own word, over
// one or more channels, built word by word once per process, with a catalog object for the
// loader's job; for the benchmarks of the loader and of the windows that open its results.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder, and are
// removed at the end of the process.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "data/Guid.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "engine/SDVRLoader.h"
#include "tests/engine/SDVRCraft.h"

namespace vsk::bench {

constexpr int32_t kPix = 512;
constexpr int64_t kPhotons = 100000000;

// A file of kPhotons photons spread evenly over the pixels, each photon its own word, over
// `channels` channels, with a catalog object for the loader's job.
struct TPhotonFile {
  explicit TPhotonFile(int32_t channels) {
    vsk::InstallSDVRLoader();
    vsk::SetCatalogWriting(true);
    Dir = BenchFolder("vsk-photon-file-bench-" + std::to_string(channels));
    Catalog = vsk::NewVMRCatalog((Dir / "Measurement").string());
    if (!Catalog) return;
    const std::string path = Catalog->BaseFolder() + "Image.sdvr";
    {
      vsk::test::TCraftedSDVR c;
      c.PixX = kPix;
      c.PixY = kPix;
      c.EditHeader = [](vsk::THeaderEntries& h) {
        h.SetHeaderValue("File_GUID", -1, vsk::htAnsiString, vsk::GUIDToString(vsk::NewGUID()));
      };
      uint64_t x = 0x9E3779B97F4A7C15ull;
      auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
      };
      c.Frames.resize(1);
      const int64_t pixels = int64_t{kPix} * kPix;
      int64_t placed = 0;
      for (int32_t y = 0; y < kPix; ++y) {
        std::vector<uint16_t> w;
        for (int32_t p = 0; p < kPix; ++p) {
          const int64_t index = int64_t{y} * kPix + p;
          const int64_t n = kPhotons * (index + 1) / pixels - placed;
          placed += n;
          w.insert(w.end(), {vsk::test::Special(false, static_cast<uint16_t>(p)), 0, 0});
          for (int64_t k = 0; k < n; ++k) {
            const uint64_t r = next();
            // A decay rising at bin 8 and falling over about 30 bins.
            const auto bin = static_cast<uint32_t>(std::min<uint64_t>(127, 8 + (r % 31) * (r >> 40 & 3) / 2));
            w.push_back(vsk::test::PhotonWord(bin, static_cast<uint32_t>((r >> 20) % channels)));
          }
        }
        w.push_back(vsk::kSDVREndOfLine);
        c.Frames[0].push_back(std::move(w));
      }
      c.Write(path);
    }
    // Written back before anything is timed: the kernel's writeback of the new file would run
    // beside the first benchmark and slow it alone.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    Bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    File = Catalog->NewObject<vsk::TVMRSDVRFile>();
    File->AttachFile(path);
    Path = path;
  }
  // The catalog is left to the end of the process: its registry may be gone before this.
  ~TPhotonFile() { std::filesystem::remove_all(Dir); }
  vsk::TSDVRLoader* Loader() const {
    return File ? dynamic_cast<vsk::TSDVRLoader*>(File->GetSDVR()) : nullptr;
  }
  std::filesystem::path Dir;
  std::string Path;
  int64_t Bytes = 0;
  vsk::TVMRCatalog* Catalog = nullptr;
  vsk::TVMRSDVRFile* File = nullptr;
};

inline const TPhotonFile& PhotonFile(int32_t channels) {
  static std::map<int32_t, std::unique_ptr<TPhotonFile>> files;
  auto& f = files[channels];
  if (!f) f = std::make_unique<TPhotonFile>(channels);
  return *f;
}

}  // namespace vsk::bench
