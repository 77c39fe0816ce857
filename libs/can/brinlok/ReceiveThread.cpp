#include "libs/can/brinlok/ReceiveThread.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "libs/can/brinlok/BridgeTransfer.h"

namespace brinlok {

using namespace std::chrono_literals;

namespace {
thread_local bool tOnReceiveThread = false;
}

bool ReceiveThread::IsCurrent() {
  return tOnReceiveThread;
}

ReceiveThread::ReceiveThread(std::shared_ptr<UsbDevice> device, const ReceiveCallbacks& callbacks)
    : FDevice(std::move(device)), FCallbacks(callbacks) {}

bool ReceiveThread::Start() {
  try {
    // The thread keeps this object alive until it has ended, even when it is asked to stop from
    // one of its own callbacks and nobody waits for it.
    FThread = std::thread([self = shared_from_this()] { self->Run(); });
  } catch (const std::exception&) {
    return false;
  }
  std::this_thread::sleep_for(1ms);
  return FStartEvent.WaitFor(100ms);
}

void ReceiveThread::Stop() {
  FStopEvent.Set();
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) {
    FThread.detach();
    return;
  }
  std::this_thread::sleep_for(1ms);
  // A callback that blocks keeps the thread from seeing the stop. Its device must not be freed
  // under it, so the wait goes on until it has really ended.
  if (!FEndedEvent.WaitFor(1000ms))
    std::fprintf(stderr, "Brinlok: receive thread did not end within 1000 ms, still waiting\n");
  FThread.join();
}

void ReceiveThread::Run() {
  tOnReceiveThread = true;
  FReadIndex = FWriteIndex = FCount = 0;
  FStartEvent.Set();
  try {
    while (!FStopEvent.WaitFor(1ms)) {
      int32_t result = PollBridgeFrames();
      if (result != BRINLOK_OK) {
        if (ErrorCallback onError = FCallbacks.Error.load()) onError(result);
      }
      CanMessageCallback onFrame = FCallbacks.Frame.load();
      if (onFrame != nullptr && FCount > 0) {
        CanMessage frame = FRing[FReadIndex];
        FReadIndex = (FReadIndex + 1) % kRingSize;
        --FCount;
        onFrame(&frame);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ReceiveThread: %s\n", e.what());
  }
  FEndedEvent.Set();
}

int32_t ReceiveThread::PollBridgeFrames() {
  TransferBlock block;
  int moved = VendorControlTransfer(*FDevice, Direction::BridgeToHost, RequestFrames, 0, block);
  if (moved < 1) return BRINLOK_VENDOR_COMMAND_ERROR;
  size_t count = block[0];
  if (count > kMaxFramesPerBlock) return BRINLOK_MESSAGE_COUNT_EXCEEDS_LIMIT;
  if (static_cast<size_t>(moved) < 1 + count * sizeof(CanMessage)) return BRINLOK_VENDOR_COMMAND_ERROR;
  for (size_t i = 0; i < count; ++i) {
    if (FCount == kRingSize) return BRINLOK_QUEUE_OVERFLOW;
    std::memcpy(&FRing[FWriteIndex], block.data() + 1 + i * sizeof(CanMessage), sizeof(CanMessage));
    FWriteIndex = (FWriteIndex + 1) % kRingSize;
    ++FCount;
  }
  return BRINLOK_OK;
}

}  // namespace brinlok
