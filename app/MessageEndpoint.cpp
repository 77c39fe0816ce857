#include "app/MessageEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/CompanionProtocol.h"
#include "platform/RuntimeFolder.h"

namespace vsk {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & events) != 0;
  }
}

// Moves bytes on a non-blocking socket until all went or the deadline passed: the deadline holds
// for the whole transfer, so a peer that takes a byte at a time holds the sender no longer.
bool WriteAll(int fd, const void* data, size_t size, Clock::time_point deadline) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string TMessageEndpoint::SocketPath(uint64_t id) {
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return {};
  char name[32];
  std::snprintf(name, sizeof name, "/%016" PRIX64 ".sock", id);
  return folder + name;
}

// One connection being read: its frame's header, then the payload the header announced.
struct TMessageEndpoint::TConnection {
  int Fd = -1;
  Clock::time_point Deadline;
  ucred Peer{};
  TMessageFrame Frame{};
  size_t HeaderRead = 0;
  bool Judged = false;  // the header is whole and the sender was heard
  TReceivedMessage Message;
  size_t PayloadRead = 0;
};

TMessageEndpoint::TMessageEndpoint(std::chrono::milliseconds frameTimeOut) : FFrameTimeOut(frameTimeOut) {
  std::string error;
  if (PrivateRuntimeFolder(&error).empty()) {
    FError = error;
    return;
  }
  while (FId == 0 || FId == UINT64_MAX)
    if (::getrandom(&FId, sizeof FId, 0) != sizeof FId) FId = 0;
  FPath = SocketPath(FId);
  sockaddr_un addr{};
  if (!FillAddress(FPath, addr)) {
    FError = "The runtime folder's path is too long for a socket: " + FPath;
    return;
  }
  FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(FListen, 16) != 0 || ::pipe2(FWake, O_CLOEXEC) != 0) {
    FError = "Cannot listen on " + FPath + ": " + std::strerror(errno);
    if (FListen >= 0) ::close(FListen);
    FListen = -1;
    return;
  }
  FReader = std::thread([this] { ReaderLoop(); });
}

TMessageEndpoint::~TMessageEndpoint() {
  if (FReader.joinable()) {
    const char stop = 1;
    (void)!::write(FWake[1], &stop, 1);
    FReader.join();
  }
  if (FListen >= 0) {
    ::close(FListen);
    ::unlink(FPath.c_str());
  }
  for (int fd : FWake)
    if (fd >= 0) ::close(fd);
}

void TMessageEndpoint::ReaderLoop() {
  std::vector<TConnection> waiting;  // in the order they were accepted
  std::vector<pollfd> fds;
  while (true) {
    // Whatever has run out of time goes first: its frame is dropped.
    const Clock::time_point now = Clock::now();
    for (auto it = waiting.begin(); it != waiting.end();)
      if (it->Deadline <= now) {
        CountDropped();
        ::close(it->Fd);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    fds.assign({{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}});
    for (const TConnection& c : waiting) fds.push_back({c.Fd, POLLIN, 0});
    // The oldest connection's deadline is the nearest: all have the same time-out.
    const int wait = waiting.empty() ? -1 : std::max(MsLeft(waiting.front().Deadline), 1);
    if (::poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    // Connections first, so that one accepted now cannot push out one that is ready.
    size_t kept = 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (fds[i + 2].revents != 0 && !ReadSome(waiting[i])) {
        ::close(waiting[i].Fd);
        continue;
      }
      if (kept != i) waiting[kept] = std::move(waiting[i]);
      ++kept;
    }
    waiting.resize(kept);
    if (fds[0].revents & POLLIN) AcceptAll(waiting);
  }
  for (const TConnection& c : waiting) ::close(c.Fd);
}

void TMessageEndpoint::AcceptAll(std::vector<TConnection>& waiting) {
  while (true) {
    const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waiting (or no descriptor left: the rest wait in the backlog)
    }
    TConnection c;
    c.Fd = client;
    c.Deadline = Clock::now() + FFrameTimeOut;
    socklen_t length = sizeof c.Peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &c.Peer, &length) != 0) {
      ::close(client);
      continue;
    }
    // A sender whose frame is there already is served at once and takes no place.
    if (!ReadSome(c)) {
      ::close(client);
      continue;
    }
    if (waiting.size() >= kMaxWaitingConnections) {
      CountDropped();
      ::close(waiting.front().Fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back(std::move(c));
  }
}

bool TMessageEndpoint::ReadSome(TConnection& c) {
  while (true) {
    uint8_t* into;
    size_t wanted;
    if (!c.Judged) {
      into = reinterpret_cast<uint8_t*>(&c.Frame) + c.HeaderRead;
      wanted = sizeof c.Frame - c.HeaderRead;
    } else {
      into = c.Message.Payload.data() + c.PayloadRead;
      wanted = c.Message.Payload.size() - c.PayloadRead;
    }
    if (wanted > 0) {
      const ssize_t n = ::recv(c.Fd, into, wanted, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // more to come
      if (n <= 0) {  // the sender hung up or the connection broke before the frame was whole
        CountDropped();
        return false;
      }
      (c.Judged ? c.PayloadRead : c.HeaderRead) += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < wanted) continue;
    }
    if (!c.Judged) {
      if (c.Frame.Magic != kFrameMagic || c.Frame.PayloadSize > kMaxPayload) {
        CountDropped();
        return false;
      }
      c.Message.Message = c.Frame.Message;
      c.Message.WParam = c.Frame.WParam;
      c.Message.LParam = c.Frame.LParam;
      c.Message.PeerPid = c.Peer.pid;
      c.Message.PeerUid = c.Peer.uid;
      // Nothing of a refused sender's payload is read, let alone kept.
      if (Refused(c.Message, c.Frame.PayloadSize)) return false;
      c.Message.Payload.resize(c.Frame.PayloadSize);
      c.Judged = true;
      continue;
    }
    Queue(std::move(c.Message));
    return false;
  }
}

void TMessageEndpoint::Queue(TReceivedMessage m) {
  {
    std::lock_guard lock(FLock);
    FQueuedBytes += m.Payload.size();
    FQueue.push_back(std::move(m));
  }
  FArrived.notify_all();
  std::lock_guard calling(FOnQueuedLock);
  if (FOnQueued) FOnQueued();
}

void TMessageEndpoint::CountDropped() {
  std::lock_guard lock(FLock);
  ++FDropped;
}

bool TMessageEndpoint::Refused(const TReceivedMessage& header, uint32_t payloadSize) {
  bool accepted;
  {
    std::lock_guard filtering(FFilterLock);
    accepted = FAcceptSender ? FAcceptSender(header, payloadSize) : header.PeerUid == ::getuid();
  }
  std::lock_guard lock(FLock);
  if (accepted) {
    // The bounds: a sender that does not let its messages be taken fills only its own share.
    size_t fromSender = 0, bytesFromSender = 0;
    for (const TReceivedMessage& q : FQueue)
      if (q.PeerPid == header.PeerPid) {
        ++fromSender;
        bytesFromSender += q.Payload.size();
      }
    accepted = fromSender < kMaxQueuedPerSender &&
               bytesFromSender + payloadSize <= kMaxQueuedBytesPerSender && FQueue.size() < kMaxQueued &&
               FQueuedBytes + payloadSize <= kMaxQueuedBytes;
  }
  if (!accepted) ++FDropped;
  return !accepted;
}

void TMessageEndpoint::SetAcceptSender(TSenderFilter filter) {
  std::lock_guard lock(FFilterLock);
  FAcceptSender = std::move(filter);
}

size_t TMessageEndpoint::Dropped() const {
  std::lock_guard lock(FLock);
  return FDropped;
}

void TMessageEndpoint::SetOnQueued(std::function<void()> callback) {
  std::lock_guard lock(FOnQueuedLock);
  FOnQueued = std::move(callback);
}

void TMessageEndpoint::Dispatch() {
  while (true) {
    TReceivedMessage m;
    {
      std::lock_guard lock(FLock);
      if (FQueue.empty()) return;
      m = std::move(FQueue.front());
      FQueue.pop_front();
      FQueuedBytes -= m.Payload.size();
    }
    if (OnMessage) OnMessage(m);
  }
}

bool TMessageEndpoint::DispatchOne(uint32_t number, std::chrono::milliseconds wait) {
  TReceivedMessage m;
  {
    std::unique_lock lock(FLock);
    auto find = [&] {
      for (auto it = FQueue.begin(); it != FQueue.end(); ++it)
        if (it->Message == number) return it;
      return FQueue.end();
    };
    auto it = find();
    if (it == FQueue.end() && FArrived.wait_for(lock, wait, [&] { return find() != FQueue.end(); }))
      it = find();
    if (it == FQueue.end()) return false;
    m = std::move(*it);
    FQueue.erase(it);
    FQueuedBytes -= m.Payload.size();
  }
  if (OnMessage) OnMessage(m);
  return true;
}

size_t TMessageEndpoint::Queued() const {
  std::lock_guard lock(FLock);
  return FQueue.size();
}

bool TMessageEndpoint::Post(uint64_t target, uint32_t message, uint64_t wParam, uint64_t lParam,
                            std::span<const uint8_t> payload, std::chrono::milliseconds timeOut) {
  if (target == 0 || payload.size() > kMaxPayload) return false;
  sockaddr_un addr{};
  if (!FillAddress(SocketPath(target), addr)) return false;
  const Clock::time_point deadline = Clock::now() + timeOut;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A local stream socket says EAGAIN while the listener's backlog is full and queues nothing:
  // the connect is tried again until the deadline.
  bool ok = false;
  while (true) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ok = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      int error = 0;
      socklen_t length = sizeof error;
      ok = WaitFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
           error == 0;
      break;
    }
    if (errno != EAGAIN || MsLeft(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, MsLeft(deadline))));
  }
  if (ok) {
    const TMessageFrame frame{kFrameMagic, message, wParam, lParam, static_cast<uint32_t>(payload.size())};
    ok = WriteAll(fd, &frame, sizeof frame, deadline) &&
         (payload.empty() || WriteAll(fd, payload.data(), payload.size(), deadline));
  }
  ::close(fd);
  return ok;
}

}  // namespace vsk
