#pragma once
// The bridge library's receive thread: polls the open bridge once per millisecond for the frames
// it collected from the bus, keeps them in a ring and hands them one by one to the frame callback.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "libs/can/brinlok/UsbTransport.h"
#include "libs/can/common/ManualResetEvent.h"
#include "libs/can/include/BrinlokApi.h"

namespace brinlok {

// The two callbacks of the caller; they outlive every receive thread.
struct ReceiveCallbacks {
  std::atomic<CanMessageCallback> Frame{nullptr};
  std::atomic<ErrorCallback> Error{nullptr};
};

class ReceiveThread : public std::enable_shared_from_this<ReceiveThread> {
 public:
  static constexpr uint32_t kRingSize = 1000;

  ReceiveThread(std::shared_ptr<UsbDevice> device, const ReceiveCallbacks& callbacks);

  // Starts the thread; false when it cannot be started or does not report within 100 ms.
  bool Start();
  // Stops the thread and waits until it has ended, so the device can be freed afterwards. Called
  // on the thread itself (from a callback), it only asks it to stop.
  void Stop();

  // True on a receive thread (in the callbacks it calls).
  static bool IsCurrent();

 private:
  void Run();
  int32_t PollBridgeFrames();

  std::shared_ptr<UsbDevice> FDevice;
  const ReceiveCallbacks& FCallbacks;
  canbus::ManualResetEvent FStartEvent;
  canbus::ManualResetEvent FStopEvent;
  canbus::ManualResetEvent FEndedEvent;
  std::thread FThread;

  // The receive ring, filled and emptied by the thread alone.
  std::array<CanMessage, kRingSize> FRing{};
  uint32_t FReadIndex = 0;
  uint32_t FWriteIndex = 0;
  uint32_t FCount = 0;
};

}  // namespace brinlok
