#pragma once
// The reference of the photon-file benchmarks: the file read from the page cache in the offline
// processor's chunks, every word touched.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/FileIO.h"
#include "data/WJFRecordFile.h"

namespace vsk::bench {

inline void ReadInProcessorChunks(const std::string& path) {
  TFile file;
  file.OpenRead(path);
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[TWJFRecordFile::kChunkRecords]);
  uint64_t sum = 0;
  for (int64_t pos = 0;;) {
    const int64_t got = file.ReadAt(pos, buffer.get(), TWJFRecordFile::kChunkBytes);
    if (got <= 0) break;
    for (int64_t i = 0; i < got / 4; ++i) sum += buffer[static_cast<size_t>(i)];
    pos += got;
  }
  benchmark::DoNotOptimize(sum);
}

}  // namespace vsk::bench
