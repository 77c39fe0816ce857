#pragma once
// The block FIFO of a run: a ring of fixed record blocks, filled by one producer (the reader
// thread, straight from the TCSPC device) and handed to one consumer (the analysis thread),
// whose analyses all read the same buffer. Nothing is copied and nothing is allocated after
// creation.
//
// The block at WriteIdx belongs to the producer; the blocks from ReadIdx up to, not including,
// WriteIdx are published. The consumer may hold several of them at once, the oldest first: each
// GetNewReadBlock lends the next published block it does not hold yet, and each
// ReadBlockFinished gives back the oldest it holds, so that its analyses can work on different
// blocks side by side. The producer's first request publishes block 0 with Size 0, so the
// first block of every run is empty.
//
// The FIFO also carries the end of the run from the producer to the consumer: the stop flag,
// and why the run ended (the first reason recorded wins).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/BlockAnalysis.h"

namespace vsk {

class TFiFoList {
 public:
  // At least 2 blocks of at least 1 record (std::invalid_argument otherwise). The ring of
  // zero-filled records is allocated and its pages are made resident here, so that the reader
  // never waits for memory during a run and a lack of memory shows now (std::bad_alloc).
  TFiFoList(int32_t ANumBlocks, int32_t ABlockSize);
  ~TFiFoList();
  TFiFoList(const TFiFoList&) = delete;
  TFiFoList& operator=(const TFiFoList&) = delete;

  // Producer: publishes the block filled before and hands out the next one with Size 0; waits
  // while the ring is full. False once the stop flag is set.
  bool GetNewWriteBlock(PMemBlock& Block);
  // Consumer: the oldest published block it does not hold yet; waits while there is none.
  // Published blocks are handed out also after the stop flag is set; false once it is set and no
  // block is left to hand out.
  bool GetNewReadBlock(PMemBlock& Block);
  // Consumer: gives the oldest block it holds back to the producer.
  void ReadBlockFinished();
  // Blocks the consumer holds.
  int32_t BlocksHeld() const;
  // Drops every published block that the consumer does not hold yet. The blocks the consumer
  // holds stay its own until ReadBlockFinished; nothing dropped is handed out again.
  void ClearFifo();

  bool StopIt() const { return FStopIt.load(); }
  void SetStopIt(bool Value);
  int32_t BlockSize() const { return FBlockSize; }
  int32_t NumBlocks() const { return FNumBlocks; }
  // Published blocks in percent of the ring, rounded; 100 for a full ring.
  int32_t GetBufferFill() const;
  int32_t BufferFill() const { return GetBufferFill(); }
  // Blocks published since the ring was made, the empty first one included: the block the
  // producer fills now is published as number BlocksPublished() + 1.
  int64_t BlocksPublished() const { return FPublished.load(std::memory_order_acquire); }

  // Records why the run ends; only the first call of a run counts. Any thread.
  void RecordStop(TStopReason Reason, const std::string& Error = {});
  // srNone while nothing is recorded.
  TStopReason StopReason() const;
  // The error text recorded with the reason (empty for a normal end).
  std::string StopError() const;

 private:
  int32_t Next(int32_t Idx) const { return Idx + 1 == FNumBlocks ? 0 : Idx + 1; }
  // Wakes every waiting end after a change of the indices or the stop flag.
  void Signal();

  const int32_t FNumBlocks;
  const int32_t FBlockSize;
  uint32_t* FBuffers = nullptr;
  size_t FBufferBytes = 0;
  std::vector<TMemBlock> FRingBuffer;
  std::atomic<int32_t> FWriteIdx{0};
  std::atomic<int32_t> FReadIdx{0};
  std::atomic<int64_t> FPublished{0};
  std::atomic<bool> FStopIt{false};
  // Bumped on every change a waiting end may be waiting for.
  std::atomic<uint32_t> FSignal{0};

  // Serialises the consumer's index moves with ClearFifo (once per block, not per record).
  mutable std::mutex FConsumerLock;
  int32_t FLendIdx = 0;  // the next block to hand to the consumer
  int32_t FLent = 0;     // blocks the consumer holds, from ReadIdx on
  // A clear waiting for the release of the blocks held at the time: after FDropAfter more
  // releases, ReadIdx jumps to FDropTo.
  std::atomic<int32_t> FDropTo{-1};
  int32_t FDropAfter = 0;

  mutable std::mutex FStopLock;
  TStopReason FStopReason = srNone;
  std::string FStopError;
};

}  // namespace vsk
