#include "engine/FiFoList.h"

#include <sys/mman.h>

#include <cmath>
#include <new>
#include <stdexcept>

namespace vsk {

TFiFoList::TFiFoList(int32_t ANumBlocks, int32_t ABlockSize)
    : FNumBlocks(ANumBlocks), FBlockSize(ABlockSize) {
  // One block alone could never be handed over: the producer needs a second one to move to.
  if (ANumBlocks < 2 || ABlockSize < 1)
    throw std::invalid_argument("Fifo needs at least 2 blocks of at least 1 record, not " +
                                std::to_string(ANumBlocks) + " of " + std::to_string(ABlockSize));
  FBufferBytes = static_cast<size_t>(ANumBlocks) * static_cast<size_t>(ABlockSize) * sizeof(uint32_t);
  void* p = ::mmap(nullptr, FBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                   -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  FBuffers = static_cast<uint32_t*>(p);
  FRingBuffer.resize(static_cast<size_t>(ANumBlocks));
  for (int32_t i = 0; i < ANumBlocks; ++i)
    FRingBuffer[i].Data = FBuffers + static_cast<size_t>(i) * static_cast<size_t>(ABlockSize);
}

TFiFoList::~TFiFoList() {
  ::munmap(FBuffers, FBufferBytes);
}

void TFiFoList::Signal() {
  FSignal.fetch_add(1);
  FSignal.notify_all();
}

void TFiFoList::SetStopIt(bool Value) {
  FStopIt.store(Value);
  Signal();
}

bool TFiFoList::GetNewWriteBlock(PMemBlock& Block) {
  for (;;) {
    // Read the signal first: any change after this read makes the wait below return at once.
    const uint32_t signal = FSignal.load();
    if (FStopIt.load()) return false;
    const int32_t next = Next(FWriteIdx.load());
    if (next != FReadIdx.load()) {
      TMemBlock& b = FRingBuffer[next];
      b.Size = 0;
      FWriteIdx.store(next);  // publishes the block filled before
      FPublished.fetch_add(1, std::memory_order_release);
      Signal();
      Block = &b;
      return true;
    }
    FSignal.wait(signal);
  }
}

bool TFiFoList::GetNewReadBlock(PMemBlock& Block) {
  for (;;) {
    const uint32_t signal = FSignal.load();
    // The flag is read before the write index: a block published before the flag was set is
    // then seen as well.
    const bool stop = FStopIt.load();
    {
      std::lock_guard lock(FConsumerLock);
      const int32_t l = FLendIdx;
      if (l != FWriteIdx.load()) {
        ++FLent;
        FLendIdx = Next(l);
        Block = &FRingBuffer[l];
        return true;
      }
    }
    if (stop) return false;
    FSignal.wait(signal);
  }
}

void TFiFoList::ReadBlockFinished() {
  {
    std::lock_guard lock(FConsumerLock);
    if (FLent == 0) return;
    --FLent;
    if (FDropTo.load() >= 0 && --FDropAfter == 0)
      FReadIdx.store(FDropTo.exchange(-1));
    else
      FReadIdx.store(Next(FReadIdx.load()));
  }
  Signal();
}

int32_t TFiFoList::BlocksHeld() const {
  std::lock_guard lock(FConsumerLock);
  return FLent;
}

void TFiFoList::ClearFifo() {
  {
    std::lock_guard lock(FConsumerLock);
    const int32_t w = FWriteIdx.load();
    FLendIdx = w;
    if (FLent > 0) {
      // Applied when the blocks held now have come back.
      FDropTo.store(w);
      FDropAfter = FLent;
    } else {
      FReadIdx.store(w);
    }
  }
  Signal();
}

int32_t TFiFoList::GetBufferFill() const {
  const int32_t drop = FDropTo.load();
  const int32_t r = drop >= 0 ? drop : FReadIdx.load();
  const int32_t published = ((FWriteIdx.load() - r) % FNumBlocks + FNumBlocks) % FNumBlocks;
  if (published == 0) return 0;
  return static_cast<int32_t>(std::nearbyint(100.0 * published / FNumBlocks));
}

void TFiFoList::RecordStop(TStopReason Reason, const std::string& Error) {
  std::lock_guard lock(FStopLock);
  if (FStopReason != srNone || Reason == srNone) return;
  FStopReason = Reason;
  FStopError = Error;
}

TStopReason TFiFoList::StopReason() const {
  std::lock_guard lock(FStopLock);
  return FStopReason;
}

std::string TFiFoList::StopError() const {
  std::lock_guard lock(FStopLock);
  return FStopError;
}

}  // namespace vsk
