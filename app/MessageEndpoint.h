#pragma once
// The message endpoint of one program window: a Unix-domain socket in the user's private
// runtime folder, named after the window's 64-bit identifier (what other programs know as its
// window handle). A reader thread takes each message with the credentials of the process that
// sent it and queues it; the owner delivers the queue on its own thread, in arrival order.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vsk {

struct TReceivedMessage {
  uint32_t Message = 0;
  uint64_t WParam = 0;
  uint64_t LParam = 0;
  std::vector<uint8_t> Payload;
  pid_t PeerPid = 0;  // from the socket, not from the message
  uid_t PeerUid = 0;
};

class TMessageEndpoint {
 public:
  TMessageEndpoint();
  ~TMessageEndpoint();
  TMessageEndpoint(const TMessageEndpoint&) = delete;
  TMessageEndpoint& operator=(const TMessageEndpoint&) = delete;

  bool Valid() const { return FListen >= 0; }
  const std::string& Error() const { return FError; }
  uint64_t Id() const { return FId; }

  // Called on the owner's thread by Dispatch and DispatchOne.
  std::function<void(const TReceivedMessage&)> OnMessage;
  // Called on the reader thread when a message was queued (the GUI posts a call of Dispatch).
  // Taken under a lock, since the reader runs from construction on; once the setter returns the
  // earlier one runs no more. The call-back must not set it itself.
  void SetOnQueued(std::function<void()> callback);

  // Delivers every queued message in order.
  void Dispatch();
  // Waits up to `wait` for a message of `number` and delivers the first one alone; the others
  // stay queued in their order. True when one was delivered.
  bool DispatchOne(uint32_t number, std::chrono::milliseconds wait);
  size_t Queued() const;

  // Sends one message to the window `target`; false when it has no endpoint or the message
  // could not be written whole.
  static bool Post(uint64_t target, uint32_t message, uint64_t wParam, uint64_t lParam,
                   std::span<const uint8_t> payload = {});
  // The socket path of a window.
  static std::string SocketPath(uint64_t id);

 private:
  void ReaderLoop();
  void ReadOne(int client);

  uint64_t FId = 0;
  std::string FPath;
  std::string FError;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  std::thread FReader;
  std::mutex FOnQueuedLock;
  std::function<void()> FOnQueued;  // under FOnQueuedLock, also while it runs
  mutable std::mutex FLock;
  std::condition_variable FArrived;
  std::deque<TReceivedMessage> FQueue;
};

}  // namespace vsk
