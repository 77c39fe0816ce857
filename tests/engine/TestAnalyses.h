#pragma once
// Small block analyses for the engine's tests: one that keeps what it receives, one that fails on
// a chosen block, and one that holds its block until it is let go or stopped.

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/BlockAnalysis.h"

namespace vsk::test {

// Collects the lines of the TCSPC and scanner logs while it lives (any thread).
class TLogCapture {
 public:
  TLogCapture() {
    RegisterTCSPCLogOutput([this](TTCSPCSev s, const std::string& m) { Add(s, m); });
    RegisterScanLogOutput([this](TScanSev s, const std::string& m) { Add(static_cast<int>(s), m); });
  }
  ~TLogCapture() {
    RegisterTCSPCLogOutput(nullptr);
    RegisterScanLogOutput(nullptr);
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }
  int Count(const std::string& text) const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& l : FLines) n += l.second == text;
    return n;
  }
  // The severity of the first line with that text; -1 when there is none.
  int Severity(const std::string& text) const {
    std::lock_guard lock(FLock);
    for (const auto& l : FLines)
      if (l.second == text) return l.first;
    return -1;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> lines;
    for (const auto& l : FLines) lines.push_back(l.second);
    return lines;
  }

 private:
  void Add(int sev, const std::string& text) {
    std::lock_guard lock(FLock);
    FLines.emplace_back(sev, text);
  }
  mutable std::mutex FLock;
  std::vector<std::pair<int, std::string>> FLines;
};

// Keeps every record, the block sizes, the header entries and the calls it received.
class TCopyAnalysis : public TBlockAnalysis {
 public:
  struct THeader {
    std::string Ident;
    int32_t Idx;
    THeaderTypes Typ;
    TVarValue Value;
  };

  void PrepareRecording() override {
    std::lock_guard lock(FLock);
    Calls.push_back("Prepare");
  }
  // Blocks taken so far (any thread).
  size_t Blocks() const {
    std::lock_guard lock(FLock);
    return BlockSizes.size();
  }
  bool GotBlock(PMemBlock Block) override {
    std::lock_guard lock(FLock);
    BlockSizes.push_back(Block->Size);
    Records.insert(Records.end(), Block->Data, Block->Data + Block->Size);
    return true;
  }
  void FinishRecording(int32_t StopReason) override {
    std::lock_guard lock(FLock);
    Calls.push_back("Finish " + std::to_string(StopReason));
    FinishReason = StopReason;
    ++Finishes;
  }
  void FinalizeAnalysis() override {
    std::lock_guard lock(FLock);
    Calls.push_back("Finalize");
  }
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override {
    std::lock_guard lock(FLock);
    Headers.push_back({AIdent, Idx, Typ, VarValue});
  }
  const THeader* Header(const std::string& ident, int32_t idx = -1) const {
    for (const THeader& h : Headers)
      if (h.Ident == ident && h.Idx == idx) return &h;
    return nullptr;
  }
  // Copies taken under the lock, for a run whose analysis thread may still add to them.
  std::vector<std::string> CallsSoFar() {
    std::lock_guard lock(FLock);
    return Calls;
  }
  std::optional<THeader> HeaderSoFar(const std::string& ident, int32_t idx = -1) {
    std::lock_guard lock(FLock);
    const THeader* h = Header(ident, idx);
    return h ? std::optional<THeader>(*h) : std::nullopt;
  }

  mutable std::mutex FLock;
  std::vector<std::string> Calls;
  std::vector<int32_t> BlockSizes;
  std::vector<uint32_t> Records;
  std::vector<THeader> Headers;
  std::atomic<int32_t> FinishReason{-1};
  std::atomic<int32_t> Finishes{0};
};

// Fails on block number FailAt (from 1): it raises, or it returns false with a LastError.
class TFailingAnalysis : public TCopyAnalysis {
 public:
  TFailingAnalysis(int32_t AFailAt, bool AThrow) : FailAt(AFailAt), Throw(AThrow) {}
  bool GotBlock(PMemBlock Block) override {
    if (++Blocks == FailAt) {
      if (Throw) throw std::runtime_error("decoder lost its way");
      FLastError = "Error: disk gone";
      return false;
    }
    return TCopyAnalysis::GotBlock(Block);
  }
  const int32_t FailAt;
  const bool Throw;
  std::atomic<int32_t> Blocks{0};
};

// Holds the first non-empty block until Release() or until it is stopped.
class TBlockingAnalysis : public TCopyAnalysis {
 public:
  bool GotBlock(PMemBlock Block) override {
    if (Block->Size > 0 && !FReleased.load()) {
      std::unique_lock lock(FWaitLock);
      Holding = true;
      FHoldChanged.notify_all();
      while (!FReleased && !Stopped()) FHoldChanged.wait_for(lock, std::chrono::milliseconds(1));
      Holding = false;
      SawStopped = Stopped();
    }
    return TCopyAnalysis::GotBlock(Block);
  }
  void FinishRecording(int32_t StopReason) override {
    FinishedWhileHolding = Holding.load();
    TCopyAnalysis::FinishRecording(StopReason);
  }
  void WaitUntilHolding() {
    std::unique_lock lock(FWaitLock);
    EXPECT_TRUE(FHoldChanged.wait_for(lock, std::chrono::minutes(10), [this] { return Holding.load(); }))
        << "the analysis never began to hold";
  }
  void Release() {
    std::lock_guard lock(FWaitLock);
    FReleased = true;
    FHoldChanged.notify_all();
  }

  std::atomic<bool> Holding{false};
  std::atomic<bool> SawStopped{false};
  std::atomic<bool> FinishedWhileHolding{false};

 private:
  std::mutex FWaitLock;
  std::condition_variable FHoldChanged;
  std::atomic<bool> FReleased{false};
};

}  // namespace vsk::test
