#include "engine/MeasThread.h"

#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/FiFoList.h"

namespace vsk {

namespace {

void SleepOneMs() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TMeasThread::TMeasThread(TTCSPCDevice* ATCSPC, TFiFoList* AFiFo)
    : TEngineThread("Measurement thread", "TMeasThread"), TCSPC(ATCSPC), FiFo(AFiFo) {}

TMeasThread::~TMeasThread() {
  TerminateAndWait();
}

bool TMeasThread::ReadInto(PMemBlock Block, int32_t& Count) {
  Count = FiFo->BlockSize();
  if (TCSPC->GetTTTRData(Block->Data, Count)) return true;
  // What the device left in Count is not a record count: nothing of the failed read is kept.
  Count = 0;
  return false;
}

void TMeasThread::Execute() {
  // Whatever ends the loop, the consumer must learn that no more blocks come.
  struct TFinal {
    TMeasThread& T;
    ~TFinal() {
      T.FiFo->SetStopIt(true);
      T.Terminate();
      TCSPCLogOut(tsDebug, "TMeasThread Terminated.");
    }
  } final{*this};

  PMemBlock block = nullptr;
  bool running = true;
  bool failed = false;
  do {
    running = TCSPC->GetIsRunning();
    if (!FiFo->GetNewWriteBlock(block)) {
      FLastError = "Fifo Get new Write block ends with error";
      block = nullptr;
      break;
    }
    int32_t count = 0;
    for (;;) {
      if (!ReadInto(block, count)) {
        FLastError = TCSPC->LastError();
        TCSPCLogOut(tsError, "GetTTTRData Error " + FLastError);
        FiFo->RecordStop(srDeviceError, "GetTTTRData Error " + FLastError);
        running = false;
        failed = true;
        break;
      }
      if (count > 0) break;
      SleepOneMs();
      running = TCSPC->GetIsRunning();
      if (!running || Terminated()) break;
    }
    block->Size = count;
    SleepOneMs();
  } while (running && !Terminated());

  if (!running) {
    TCSPCLogOut(tsInfo, "TMeasThread stopped main loop, because measurement is not running. ");
    if (!failed) FiFo->RecordStop(srEnded);
  }

  // Publish the last block, end the device's run and take what it still holds.
  if (block && !FiFo->GetNewWriteBlock(block)) block = nullptr;
  TCSPCLogOut(tsInfo, "TCSPC End Measurement in TMeasThread");
  TCSPC->EndMeasurement();
  if (!block || Terminated()) return;
  for (int read = 0; read < kMaxDrainReads; ++read) {
    int32_t count = 0;
    if (!ReadInto(block, count)) {
      TCSPCLogOut(tsError, "GetTTTRData Error " + TCSPC->LastError());
      break;
    }
    block->Size = count;
    if (count == 0) break;
    if (!FiFo->GetNewWriteBlock(block)) break;
  }
}

}  // namespace vsk
