#pragma once
// A synthetic TCSPC unit behind the TCSPC device interface: it delivers a seeded, repeating
// stream of GVT3 (or GVT2) records with photons, markers and overflows as fast as it is read, up
// to a set number of records or without end, and can be told to fail a read, to end its run
// after a time or to keep delivering after the end request. The engine's tests and benchmarks
// drive the measurement with it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devices/TCSPCInterface.h"

namespace vsk::test {

// Record n of the synthetic stream: photons on four channels with an exponential decay (mean 400
// bins, as a fluorophore of a few nanoseconds gives), one marker record in 64 (bits 1 to 15), and
// an overflow whenever the sync count passes 1024 (GVT3) or the time tag 2^25 (GVT2). The pattern
// repeats every kPeriod records with time running on.
class TSyntheticStream {
 public:
  static constexpr size_t kPeriod = 1 << 16;

  explicit TSyntheticStream(bool T2 = false) : FRecords(kPeriod) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint32_t time = 0;
    const uint32_t wrap = T2 ? (1u << 25) : 1024u;
    for (size_t i = 0; i + 1 < kPeriod; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      time += T2 ? static_cast<uint32_t>(x & 0xFFF) : static_cast<uint32_t>(x & 3);
      if (time >= wrap) {
        time -= wrap;
        FRecords[i] = 0x80000000u | (63u << 25) | 1u;
      } else if ((x >> 40) % 64 == 0) {
        FRecords[i] = 0x80000000u | static_cast<uint32_t>(1 + (x >> 20) % 15) << 25 | time;
      } else {
        const uint32_t channel = static_cast<uint32_t>((x >> 16) % 4);
        const double u = static_cast<double>((x >> 32) & 0xFFFFF) / 1048576.0 + 1e-9;
        const uint32_t dtime =
            T2 ? 0 : std::min<uint32_t>(0x7FFF, static_cast<uint32_t>(-std::log(u) * 400.0));
        FRecords[i] = channel << 25 | dtime << 10 | time;
      }
    }
    FRecords[kPeriod - 1] = 0x80000000u | (63u << 25) | 1u;
  }

  uint32_t Record(uint64_t n) const { return FRecords[n % kPeriod]; }
  // Copies records [first, first + count) to out.
  void Copy(uint64_t first, uint32_t* out, size_t count) const {
    while (count > 0) {
      const size_t pos = static_cast<size_t>(first % kPeriod);
      const size_t n = std::min(count, kPeriod - pos);
      std::memcpy(out, FRecords.data() + pos, n * sizeof(uint32_t));
      out += n;
      first += n;
      count -= n;
    }
  }

 private:
  std::vector<uint32_t> FRecords;
};

class TSyntheticTCSPC : public TTCSPCDevice {
 public:
  static std::string GetTCSPCTypeIdent() { return "Synthetic"; }
  static std::string GetLibVersion() { return "1"; }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode, std::string&) { return {}; }
  TTCSPCDeviceClass ClassType() const override { return TCSPCClassOf<TSyntheticTCSPC>(); }

  explicit TSyntheticTCSPC(int32_t ABlockRecords = 4096) : BlockRecords(ABlockRecords) {}
  ~TSyntheticTCSPC() override { Disconnect(); }

  // The records of one read at most (the engine sizes its FIFO blocks with it).
  const int32_t BlockRecords;
  // Records one read delivers at most.
  std::atomic<int32_t> RecordsPerRead{1 << 30};
  // Records per second the unit produces, as a real unit at a given count rate; 0: as fast as it
  // is read.
  std::atomic<double> RecordsPerSecond{0};
  // Records of the run; 0: without end.
  std::atomic<uint64_t> TotalRecords{0};
  // The run ends by itself once every record was delivered.
  std::atomic<bool> EndWhenDelivered{true};
  // The run ends by itself after this many milliseconds; 0: never.
  std::atomic<int64_t> RunMs{0};
  // Read number n (from 1) fails; 0: none.
  std::atomic<int64_t> FailRead{0};
  // Ending the measurement fails.
  std::atomic<bool> FailEnd{false};
  // What GetElapsedMeasurementTime answers, in seconds; negative: the time since the start.
  std::atomic<double> ElapsedSeconds{-1};
  uint32_t RecordType = kTTTRRecTypeT3;
  TSyntheticStream Stream;
  // Records delivered instead of the stream, ScriptRepeats times over and no more; not owned. A
  // script that ends on a whole overflow period repeats with time running on.
  const std::vector<uint32_t>* Script = nullptr;
  uint64_t ScriptRepeats = 1;

  std::atomic<uint64_t> Delivered{0};
  std::atomic<int64_t> Reads{0};
  std::atomic<int64_t> ReadsAfterEnd{0};  // reads after the first end request
  std::atomic<int32_t> Starts{0};
  std::atomic<int32_t> Ends{0};

  // Shared with other fakes to check the order of device calls.
  std::vector<std::string>* CallLog = nullptr;
  std::mutex* CallLogLock = nullptr;

  void Log(const std::string& call) {
    if (!CallLog) return;
    std::lock_guard lock(*CallLogLock);
    CallLog->push_back(call);
  }
  bool MeasurementRunning() const { return FRunning.load(); }
  // Ends the run as the device would when its acquisition time is over.
  void EndByItself() { FRunning = false; }

 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override {
    FDevIdx = ADevIdx;
    FMeasMode = AMeasMode;
    FTCSPCType = Zentavosk;
    FBaseResolution = 5e-12;
    FTTTRRange = {BlockRecords, BlockRecords};
    for (int32_t i = 0; i < 5; ++i) AddChannel(i, {cpHasLevelTrigger, cpHasOffset});
    return true;
  }
  void DoDisconnect() override { FDevIdx = -1; }
  bool DoReInitMeasMode(TTCSPCMeasMode) override { return true; }
  std::string DoGetSerialNumber() override { return "SYN0001"; }
  std::string DoGetSupportText() override { return "synthetic"; }
  std::string DoGetDebugText() override { return "synthetic"; }
  double DoGetResolution() override { return FBaseResolution; }
  bool DoSetDeviceValue(TDevParameter, int64_t&) override { return true; }
  TValueRange DoGetValueRange(TDevParameter) override { return {0, 1000000000}; }
  bool DoSetChannelValue(int32_t, TChanParameter, int64_t&) override { return true; }
  TValueRange DoGetChannelValueRange(int32_t, TChanParameter) override { return {-1200, 1200}; }
  bool DoPrepareMeasurement(const TOnAddHeaderEntry&) override { return true; }
  bool DoStartMeasurement() override {
    Log("TCSPC start");
    ++Starts;
    FStart = std::chrono::steady_clock::now();
    FRunning = true;
    return true;
  }
  bool DoEndMeasurement() override {
    Log("TCSPC end");
    ++Ends;
    if (FailEnd) {
      FLastError = "Synthetic end failure";
      return false;
    }
    FRunning = false;
    return true;
  }
  double DoGetElapsedMeasurementTime() override {
    const double fixed = ElapsedSeconds.load();
    if (fixed >= 0) return fixed;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  }
  bool DoGetIsRunning() override {
    const int64_t limit = RunMs.load();
    if (FRunning && limit > 0 &&
        std::chrono::steady_clock::now() - FStart >= std::chrono::milliseconds(limit))
      FRunning = false;
    return FRunning;
  }
  bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) override {
    CountRate = ChanIdx == 0 ? 40000000 : 1000 * ChanIdx;
    return true;
  }
  TTCSPCFeatures DoGetFeatures() override { return {feTTTR, feMarker}; }
  TTCSPCWarnings DoGetWarnings() override { return {}; }
  TTCSPCFlags DoGetFlags() override { return {}; }
  bool DoClearHistogramMemory() override { return true; }
  bool DoGetHistogram(int32_t, uint32_t*, int32_t&) override { return false; }
  bool DoSetMarkerEnabled(bool E0, bool E1, bool E2, bool E3) override {
    Log(std::string("markers enabled ") + (E0 ? "1" : "0") + (E1 ? "1" : "0") + (E2 ? "1" : "0") +
        (E3 ? "1" : "0"));
    return true;
  }
  bool DoSetMarkerEdgeRising(bool R0, bool R1, bool R2, bool R3) override {
    Log(std::string("marker edges ") + (R0 ? "1" : "0") + (R1 ? "1" : "0") + (R2 ? "1" : "0") +
        (R3 ? "1" : "0"));
    return true;
  }
  bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) override {
    const int64_t read = ++Reads;
    if (Ends > 0) ++ReadsAfterEnd;
    if (FailRead > 0 && read == FailRead) {
      FLastError = "Synthetic read failure";
      return false;
    }
    const uint64_t total = Script ? Script->size() * ScriptRepeats : TotalRecords.load();
    const uint64_t delivered = Delivered.load();
    uint64_t n = static_cast<uint64_t>(std::max(0, std::min(Count, RecordsPerRead.load())));
    if (total > 0) n = std::min(n, total - std::min(total, delivered));
    const double rate = RecordsPerSecond.load();
    if (rate > 0) {
      const double produced =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count() * rate;
      n = std::min(n, static_cast<uint64_t>(std::max(0.0, produced - static_cast<double>(delivered))));
    }
    if (Script) {
      for (uint64_t done = 0; done < n;) {
        const uint64_t at = (delivered + done) % Script->size();
        const uint64_t piece = std::min(n - done, Script->size() - at);
        std::copy_n(Script->data() + at, piece, Buffer + done);
        done += piece;
      }
    } else {
      Stream.Copy(delivered, Buffer, static_cast<size_t>(n));
    }
    Delivered = delivered + n;
    Count = static_cast<int32_t>(n);
    if (total > 0 && Delivered.load() >= total && EndWhenDelivered) FRunning = false;
    return true;
  }
  uint32_t DoGetTTTRRecType() override { return RecordType; }

 private:
  std::atomic<bool> FRunning{false};
  std::chrono::steady_clock::time_point FStart{};
};

}  // namespace vsk::test
