#pragma once
// The reader thread of a run: moves the raw time-tag records from the TCSPC device into the
// block FIFO, each read straight into a FIFO block, until the device stops measuring or the
// thread is terminated; then ends the device's measurement, drains what the device still holds
// and sets the FIFO's stop flag, which ends the consumer once it has taken every block.

#include <atomic>
#include <string>

#include "engine/BlockAnalysis.h"
#include "engine/EngineThread.h"

namespace vsk {

class TTCSPCDevice;
class TFiFoList;

class TMeasThread : public TEngineThread {
 public:
  // The device and the FIFO are not owned and must outlive the thread. Created suspended.
  TMeasThread(TTCSPCDevice* ATCSPC, TFiFoList* AFiFo);
  ~TMeasThread() override;

  // Why the main loop ended early; read it after the thread has ended.
  const std::string& LastError() const { return FLastError; }

  // Reads after the end request are bounded: a device that keeps delivering is read this often.
  static constexpr int kMaxDrainReads = 101;

 protected:
  void Execute() override;

 private:
  // One read into Block: false (Count 0) when the device fails.
  bool ReadInto(PMemBlock Block, int32_t& Count);

  TTCSPCDevice* const TCSPC;
  TFiFoList* const FiFo;
  std::string FLastError;
};

}  // namespace vsk
