#pragma once
// The message endpoint of one program window: a Unix-domain socket in the user's private
// runtime folder, named after the window's 64-bit identifier (what other programs know as its
// window handle). A reader thread takes each message with the credentials of the process that
// sent it and queues it; the owner delivers the queue on its own thread, in arrival order.
// The reader serves its connections side by side, each with a time-out of its own for its whole
// frame, and a bounded number of them at once; a sender is judged before its payload is read, and
// the queue holds a bounded number of messages and bytes per sender and in all, so no other
// process can hold the reader, keep others from being heard or fill the memory.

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
  // `frameTimeOut`: how long one connection may take to deliver its frame whole.
  explicit TMessageEndpoint(std::chrono::milliseconds frameTimeOut = kFrameTimeOut);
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

  // Decides on the reader thread, from the frame's header and the sender's credentials (the
  // message's `Payload` is still empty then), whether a message is read at all; `payloadSize` is
  // what the frame announces. Without one, every process of this user is heard. Taken under a
  // lock like SetOnQueued: once the setter returns the earlier one runs no more.
  using TSenderFilter = std::function<bool(const TReceivedMessage& header, uint32_t payloadSize)>;
  void SetAcceptSender(TSenderFilter filter);

  // Delivers every queued message in order.
  void Dispatch();
  // Waits up to `wait` for a message of `number` and delivers the first one alone; the others
  // stay queued in their order. True when one was delivered.
  bool DispatchOne(uint32_t number, std::chrono::milliseconds wait);
  size_t Queued() const;
  // Messages not queued since the start: refused senders, frames that broke off or came too
  // slowly, connections closed to make room for a newer one, and messages beyond the queue's
  // bounds.
  size_t Dropped() const;

  // The bounds of the queue, and how long one frame may take to arrive whole.
  static constexpr size_t kMaxQueuedPerSender = 256;
  static constexpr size_t kMaxQueuedBytesPerSender = size_t{8} << 20;
  static constexpr size_t kMaxQueued = 1024;
  static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;
  static constexpr std::chrono::milliseconds kFrameTimeOut{1000};
  // How many connections are read at once. A newer one takes the place of the one that has
  // waited longest, so connections that send nothing never keep a sender out.
  static constexpr size_t kMaxWaitingConnections = 32;
  // How long Post may wait for a window that is slow to take a message.
  static constexpr std::chrono::milliseconds kPostTimeOut{250};

  // Sends one message to the window `target`; false when it has no endpoint or the message
  // could not be written whole within `timeOut` (a window that listens but does not take its
  // messages never holds the caller for longer).
  static bool Post(uint64_t target, uint32_t message, uint64_t wParam, uint64_t lParam,
                   std::span<const uint8_t> payload = {}, std::chrono::milliseconds timeOut = kPostTimeOut);
  // The socket path of a window.
  static std::string SocketPath(uint64_t id);

 private:
  struct TConnection;
  void ReaderLoop();
  void AcceptAll(std::vector<TConnection>& waiting);
  // Reads what has arrived; false once the connection is done with (queued, refused or broken).
  bool ReadSome(TConnection& c);
  void Queue(TReceivedMessage m);
  void CountDropped();
  bool Refused(const TReceivedMessage& header, uint32_t payloadSize);

  std::chrono::milliseconds FFrameTimeOut;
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
  std::deque<TReceivedMessage> FQueue;  // the rest under FLock
  size_t FQueuedBytes = 0;
  size_t FDropped = 0;
  std::mutex FFilterLock;
  TSenderFilter FAcceptSender;  // under FFilterLock, also while it runs
};

}  // namespace vsk
