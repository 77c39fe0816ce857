#pragma once
// A measurement folder of its own for one benchmark, with catalog writing on, removed afterwards.
// The folder lies in the temporary folder, or in the one that VESKARON_BENCH_DIR names.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/VMRCatalog.h"

namespace vsk::bench {

inline std::filesystem::path BenchRoot() {
  const char* env = std::getenv("VESKARON_BENCH_DIR");
  return env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
}

struct TBenchCatalog {
  explicit TBenchCatalog(const std::string& name) {
    SetCatalogWriting(true);
    Folder =
        BenchRoot() / ("vsk-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(Folder);
    Catalog = NewVMRCatalog(Folder.string());
  }
  ~TBenchCatalog() {
    ForgetVMRCatalog(Catalog);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  TBenchCatalog(const TBenchCatalog&) = delete;
  TBenchCatalog& operator=(const TBenchCatalog&) = delete;

  static inline int counter = 0;
  std::filesystem::path Folder;
  TVMRCatalog* Catalog = nullptr;
};

}  // namespace vsk::bench
