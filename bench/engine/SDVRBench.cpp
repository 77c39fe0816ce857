// Throughput of the per-pixel writer: whole image runs from the records of a synthetic unit to the
// finished ".sdvr" (reader, FIFO, analysis thread, the writer's worker, its sorters and the
// file), for images of 256 x 256 and 512 x 512 pixels, 1 and 4 channels, 128 bins, every frame
// stored or frames summed; once as fast as the records can be taken and once from a unit that
// delivers 100 M photons/s; and the writer alone, fed block after block on the calling thread.
// The peak memory of a run above the prepared measurement (whose FIFO is resident already) is the
// writer's; the whole process's peak during the run is printed beside it. After the runs of a
// benchmark a plain write of as many bytes as their file, into the same folder, is their
// reference; beside them, in the same process: a plain copy of the same records and a plain write
// of as many bytes as the largest file.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "bench/ProcessMemory.h"
#include "bench/engine/BenchRun.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestScanner.h"

namespace {

using vsk::test::TImageScan;
using vsk::test::TImageStream;

std::filesystem::path BenchFolder() {
  return vsk::bench::BenchFolder("vsk-sdvr-bench");
}

using vsk::bench::ResidentBytes;

// Seconds of a plain write of Bytes into a file of the folder, which is removed again.
double PlainWriteSeconds(const std::filesystem::path& Dir, int64_t Bytes) {
  std::vector<uint8_t> chunk(size_t{4} << 20, 0x5A);
  const std::filesystem::path file = Dir / "plain.bin";
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  for (int64_t done = 0; done < Bytes && ok;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), Bytes - done));
    ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    done += static_cast<int64_t>(n);
  }
  ::close(fd);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(file);
  return ok ? s : -1;
}

// Follows the resident memory of the process on a thread of its own, every millisecond.
class TPeakMemory {
 public:
  TPeakMemory() : FBase(ResidentBytes()), FThread([this] { Follow(); }) {}
  ~TPeakMemory() { Stop(); }
  // The largest resident size seen above the one at the start.
  int64_t Stop() {
    FRun = false;
    if (FThread.joinable()) FThread.join();
    return std::max<int64_t>(0, FPeak - FBase);
  }

 private:
  void Follow() {
    while (FRun) {
      FPeak = std::max(FPeak.load(), ResidentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FPeak = std::max(FPeak.load(), ResidentBytes());
  }
  const int64_t FBase;
  std::atomic<bool> FRun{true};
  std::atomic<int64_t> FPeak{0};
  std::thread FThread;
};

// One frame of the image, repeatable: up to 7 photons per pixel (3.5 on average), channels from
// 0 to Detectors - 1, decay times over the 128 bins.
struct TFrameScript {
  TImageStream Stream;
  int64_t PhotonsPerFrame = 0;
};

const TFrameScript& Script(int32_t pix, int32_t detectors) {
  static std::map<std::pair<int32_t, int32_t>, TFrameScript> scripts;
  TFrameScript& s = scripts[{pix, detectors}];
  if (s.Stream.Records.empty()) {
    TImageScan scan;
    scan.PixX = scan.PixY = pix;
    scan.Detectors = detectors;
    scan.MaxPhotonsPerPixel = 7;
    scan.PixelSyncs = 16;
    scan.Repeatable = true;
    s.Stream = vsk::test::MakeImageStream(scan);
    s.PhotonsPerFrame = s.Stream.PhotonsInLines + s.Stream.PhotonsOutside;
    // The truth of every photon is not needed here, and would count as the process's memory in
    // every later run (some 90 MiB for 512 x 512).
    std::map<vsk::test::TTruthKey, int64_t>().swap(s.Stream.Photons);
  }
  return s;
}

// The largest file a run of this process wrote, for the plain write beside it.
int64_t gLargestFile = 0;

// About 150 M photons per run.
int32_t FramesFor(int32_t pix) {
  return static_cast<int32_t>(150e6 / (3.5 * pix * pix));
}

// A whole run; photonsPerSecond 0: as fast as the records can be taken.
void ImageRun(benchmark::State& state, double photonsPerSecond) {
  const auto pix = static_cast<int32_t>(state.range(0));
  const auto detectors = static_cast<int32_t>(state.range(1));
  const bool summed = state.range(2) != 0;
  const TFrameScript& script = Script(pix, detectors);
  const int32_t frames = FramesFor(pix);
  const std::filesystem::path dir = BenchFolder();
  int32_t maxFill = 0;
  int64_t peak = 0, processPeak = 0, fileBytes = 0, photons = 0;
  double seconds = 0, cpu = 0, fileSeconds = 0, deliverySeconds = 0;
  for (auto _ : state) {
    vsk::bench::ResetPeakResident();
    vsk::test::TSyntheticTCSPC dev(1 << 18);
    dev.Connect(0, vsk::T3);
    dev.Script = &script.Stream.Records;
    dev.ScriptRepeats = static_cast<uint64_t>(frames);
    if (photonsPerSecond > 0)
      dev.RecordsPerSecond = photonsPerSecond * static_cast<double>(script.Stream.Records.size()) /
                             static_cast<double>(script.PhotonsPerFrame);
    vsk::test::TTestScanner scanner;
    vsk::TMeasurement m;
    vsk::bench::SetUpSDVRImageRun(m, dev, scanner, pix, dir / "RawImage.sdvr");
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    auto* writer = dynamic_cast<vsk::TSDVRWriterAnalysis*>(m.SDVRWriter());
    writer->SetNumAccumulateFrames(summed ? -1 : 0);
    TPeakMemory memory;
    const double cpu0 = vsk::bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t records = script.Stream.Records.size() * static_cast<uint64_t>(frames);
    double delivery = 0;
    if (!vsk::bench::RunToTheEnd(
            m, maxFill, [&] { return dev.Delivered.load() >= records; }, &delivery)) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    deliverySeconds += delivery;
    cpu += vsk::bench::ProcessCpuSeconds() - cpu0;
    state.SetIterationTime(s);
    seconds += s;
    peak = std::max(peak, memory.Stop());
    processPeak = std::max(processPeak, vsk::bench::PeakResidentBytes());
    photons += script.PhotonsPerFrame * frames;
    fileBytes = static_cast<int64_t>(std::filesystem::file_size(dir / "RawImage.sdvr"));
    gLargestFile = std::max(gLargestFile, fileBytes);
    fileSeconds += s;
    if (m.StopReason() != vsk::srEnded || !m.LastError().empty()) {
      const std::string why = std::string(vsk::StopReasonText(m.StopReason())) + " " + m.LastError();
      state.SkipWithError(why.c_str());
    }
  }
  // The reference once the run's file is gone (and closed): both at once may not fit the disk.
  std::filesystem::remove(dir / "RawImage.sdvr");
  const double plainSeconds = fileBytes > 0 ? PlainWriteSeconds(dir, fileBytes) : 0;
  if (plainSeconds < 0) state.SkipWithError("the plain write of the reference failed");
  std::filesystem::remove_all(dir);
  state.counters["Mphotons/s"] = static_cast<double>(photons) / seconds / 1e6;
  // While the unit delivers (the rate it was given, when the run keeps up), and what the finish
  // (the last batches, the summed image's file) adds after its last record.
  state.counters["delivered Mphotons/s"] = static_cast<double>(photons) / deliverySeconds / 1e6;
  state.counters["finish ms"] = (seconds - deliverySeconds) * 1e3 / static_cast<double>(state.iterations());
  state.counters["max FIFO fill %"] = maxFill;
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["process peak MiB"] = static_cast<double>(processPeak) / (1 << 20);
  state.counters["file MiB"] = static_cast<double>(fileBytes) / (1 << 20);
  // The run's file per second of the run, beside a plain write of as many bytes.
  const double iterations = static_cast<double>(state.iterations());
  state.counters["file MB/s"] = static_cast<double>(fileBytes) * iterations / fileSeconds / 1e6;
  state.counters["plain write MB/s"] =
      plainSeconds > 0 ? static_cast<double>(fileBytes) / plainSeconds / 1e6 : 0;
  state.counters["load"] = vsk::bench::LoadAverage();
  // The processor time of all threads per photon: the figure that holds on a busy machine.
  state.counters["cpu ns/photon"] = cpu / static_cast<double>(photons) * 1e9;
}

void Matrix(benchmark::internal::Benchmark* b) {
  for (int64_t pix : {256, 512})
    for (int64_t channels : {1, 4})
      for (int64_t summed : {0, 1}) b->Args({pix, channels, summed});
  b->ArgNames({"pix", "channels", "summed"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

void BM_SDVRRun(benchmark::State& state) {
  ImageRun(state, 0);
}
BENCHMARK(BM_SDVRRun)->Apply(Matrix);

void BM_SDVRRunAt100M(benchmark::State& state) {
  ImageRun(state, 100e6);
}
BENCHMARK(BM_SDVRRunAt100M)->Apply(Matrix);

// The references: the same records copied in memory, as photons per second, and the bytes of a
// file of the same size written plainly.
void BM_SDVRReferenceCopy(benchmark::State& state) {
  const TFrameScript& script = Script(512, 4);
  const std::vector<uint32_t>& records = script.Stream.Records;
  std::vector<uint32_t> target(records.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(target.data(), records.data(), records.size() * 4);
    benchmark::DoNotOptimize(target.data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["Mphotons/s"] =
      static_cast<double>(state.iterations()) * static_cast<double>(script.PhotonsPerFrame) / seconds / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(records.size() * 4));
}
BENCHMARK(BM_SDVRReferenceCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SDVRReferenceFileWrite(benchmark::State& state) {
  // As many bytes as the largest file of the runs before; alone, those of the per-frame file of
  // 512 x 512 pixels and 4 channels (966 MiB, about 6.8 bytes per photon).
  const int64_t bytes = gLargestFile > 0 ? gLargestFile : int64_t{966} << 20;
  const std::filesystem::path dir = BenchFolder();
  std::vector<uint8_t> chunk(size_t{4} << 20, 0x5A);
  for (auto _ : state) {
    const int fd = ::open((dir / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t done = 0; done < bytes; done += static_cast<int64_t>(chunk.size()))
      if (::write(fd, chunk.data(), chunk.size()) < 0) state.SkipWithError("write failed");
    ::close(fd);
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["load"] = vsk::bench::LoadAverage();
}
BENCHMARK(BM_SDVRReferenceFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

namespace {
// How a run's live fast-FLIM image reads the writer: not at all, through a fast analysis of all
// channels, or through one with the live window (the decay bins 8 to 71) fixed at the start.
enum TLiveImage : int32_t { liNone, liFastAnalysis, liWindowed };

// The writer fed on the calling thread, block after block, to the finished file: the worker's
// own limit, without reader, FIFO or analysis thread.
void WriterFeed(benchmark::State& state, TLiveImage Live) {
  const auto pix = static_cast<int32_t>(state.range(0));
  const TFrameScript& script = Script(pix, static_cast<int32_t>(state.range(1)));
  const int32_t frames = FramesFor(pix);
  const std::filesystem::path dir = BenchFolder();
  std::vector<uint32_t> block(size_t{1} << 18);
  int64_t photons = 0;
  double seconds = 0, cpu = 0, worker = 0;
  for (auto _ : state) {
    vsk::TSDVRWriterAnalysis w((dir / "RawImage.sdvr").string());
    w.SetHeaderValue("ImgHdr_PixX", -1, vsk::htInt8, int64_t{pix});
    w.SetHeaderValue("ImgHdr_PixY", -1, vsk::htInt8, int64_t{pix});
    w.SetHeaderValue("ImgHdr_LineStart", -1, vsk::htInt8, int64_t{1});
    w.SetHeaderValue("ImgHdr_LineStop", -1, vsk::htInt8, int64_t{2});
    w.SetHeaderValue("ImgHdr_Frame", -1, vsk::htInt8, int64_t{3});
    w.SetNumAccumulateFrames(state.range(2) ? -1 : 0);
    if (Live != liNone) {
      const int32_t fast = w.AddFastAnalysis();
      for (int32_t c = 0; c < 4; ++c) w.FastAnalysis()[static_cast<size_t>(fast)].Channels.set(static_cast<size_t>(c));
    }
    w.PrepareRecording();
    if (Live == liWindowed && !w.SetLiveWindow(8, 72)) state.SkipWithError("the live window was refused");
    const double cpu0 = vsk::bench::ProcessCpuSeconds(), worker0 = vsk::bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint32_t>& r = script.Stream.Records;
    const uint64_t total = r.size() * static_cast<uint64_t>(frames);
    for (uint64_t done = 0; done < total;) {
      const uint64_t n = std::min<uint64_t>(block.size(), total - done);
      for (uint64_t i = 0; i < n;) {
        const uint64_t at = (done + i) % r.size();
        const uint64_t piece = std::min(n - i, r.size() - at);
        std::copy_n(r.data() + at, piece, block.data() + i);
        i += piece;
      }
      vsk::TMemBlock b{static_cast<int32_t>(n), 0, block.data()};
      w.GotBlock(&b);
      done += n;
    }
    worker += vsk::bench::ThreadCpuSeconds() - worker0;
    w.FinishRecording(vsk::srEnded);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    cpu += vsk::bench::ProcessCpuSeconds() - cpu0;
    photons += script.PhotonsPerFrame * frames;
  }
  std::filesystem::remove_all(dir);
  state.counters["Mphotons/s"] = static_cast<double>(photons) / seconds / 1e6;
  state.counters["cpu ns/photon"] = cpu / static_cast<double>(photons) * 1e9;
  // The feeding thread alone, the run's worker: it decodes the records and gathers the lines
  // (with the benchmark's copy of the records into blocks).
  state.counters["worker ns/photon"] = worker / static_cast<double>(photons) * 1e9;
}
void BM_SDVRWriterFeed(benchmark::State& state) {
  WriterFeed(state, liNone);
}
BENCHMARK(BM_SDVRWriterFeed)->Apply(Matrix);

// The same with the live image of a FLIM run: its fast analysis, without and with the live window.
void LiveMatrix(benchmark::internal::Benchmark* b) {
  for (int64_t summed : {0, 1}) b->Args({512, 4, summed});
  b->ArgNames({"pix", "channels", "summed"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}
void BM_SDVRWriterFeedLiveImage(benchmark::State& state) {
  WriterFeed(state, liFastAnalysis);
}
BENCHMARK(BM_SDVRWriterFeedLiveImage)->Apply(LiveMatrix);
void BM_SDVRWriterFeedLiveWindow(benchmark::State& state) {
  WriterFeed(state, liWindowed);
}
BENCHMARK(BM_SDVRWriterFeedLiveWindow)->Apply(LiveMatrix);
}  // namespace
