#include "app/MessageEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/CompanionProtocol.h"
#include "platform/RuntimeFolder.h"

namespace vsk {
namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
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

TMessageEndpoint::TMessageEndpoint() {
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
  FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  while (true) {
    pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ReadOne(client);
      ::close(client);
    }
  }
}

void TMessageEndpoint::ReadOne(int client) {
  // A sender that stalls cannot hold the reader up for long.
  const timeval timeout{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return;
  TMessageFrame frame{};
  if (!ReadAll(client, &frame, sizeof frame) || frame.Magic != kFrameMagic || frame.PayloadSize > kMaxPayload) return;
  TReceivedMessage m;
  m.Message = frame.Message;
  m.WParam = frame.WParam;
  m.LParam = frame.LParam;
  m.PeerPid = peer.pid;
  m.PeerUid = peer.uid;
  m.Payload.resize(frame.PayloadSize);
  if (frame.PayloadSize > 0 && !ReadAll(client, m.Payload.data(), m.Payload.size())) return;
  {
    std::lock_guard lock(FLock);
    FQueue.push_back(std::move(m));
  }
  FArrived.notify_all();
  std::lock_guard calling(FOnQueuedLock);
  if (FOnQueued) FOnQueued();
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
    if (it == FQueue.end() && FArrived.wait_for(lock, wait, [&] { return find() != FQueue.end(); })) it = find();
    if (it == FQueue.end()) return false;
    m = std::move(*it);
    FQueue.erase(it);
  }
  if (OnMessage) OnMessage(m);
  return true;
}

size_t TMessageEndpoint::Queued() const {
  std::lock_guard lock(FLock);
  return FQueue.size();
}

bool TMessageEndpoint::Post(uint64_t target, uint32_t message, uint64_t wParam, uint64_t lParam,
                            std::span<const uint8_t> payload) {
  if (target == 0 || payload.size() > kMaxPayload) return false;
  sockaddr_un addr{};
  if (!FillAddress(SocketPath(target), addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const TMessageFrame frame{kFrameMagic, message, wParam, lParam, static_cast<uint32_t>(payload.size())};
    ok = WriteAll(fd, &frame, sizeof frame) && (payload.empty() || WriteAll(fd, payload.data(), payload.size()));
  }
  ::close(fd);
  return ok;
}

}  // namespace vsk
