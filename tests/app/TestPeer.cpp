// Plays the other programs of the shell's tests, chosen by VSK_TESTPEER_MODE, and writes what it
// saw to the file VSK_TESTPEER_OUT, one line per event:
//   instance   a start of the main program: "first" or "second", then "show" per Show request;
//   companion  a companion analysis program (VSK_TESTPEER_NAME): says Hello to "Veskaron",
//              receives texts ("text <text>", or "size <n>" with VSK_TESTPEER_QUIET), acknowledges
//              them unless VSK_TESTPEER_NOACK is set,
//              sends VSK_TESTPEER_SEND after connecting, or reports each saved file of
//              VSK_TESTPEER_SAVE (paths joined by ';': the text, then SaveAnalysis, "saved <path>"
//              once it was read, "done" after the last), answers CloseQuery with Bye unless
//              VSK_TESTPEER_STUBBORN is set;
//   addon      an add-on started by the hand-off: records its arguments, then performs
//              VSK_TESTPEER_ACTIONS (connect, save:<path>, remove) and waits for the end message;
//              With VSK_TESTPEER_SPURIOUSACK it also posts Acknowledge to the main program
//              every 20 ms, whether or not it was sent anything;
//   forge      posts one message VSK_TESTPEER_FORGE = "<target hex> <message> <wParam hex>";
//   flood      posts VSK_TESTPEER_FLOOD = "<target hex> <count> <payload bytes>" messages
//              (HasNews) as fast as they go, then "posted <n>" with the number that went;
//   trickle    connects to VSK_TESTPEER_TRICKLE = "<target hex> <ms>" and sends a frame one byte
//              every <ms>, "begun" after the first, "trickled" once it is through or the window
//              hung up.
// Every mode ends after 30 s at the latest.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CompanionChannel.h"
#include "app/CompanionProtocol.h"
#include "app/MessageEndpoint.h"

using namespace vsk;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Out(const std::string& line) {
  std::ofstream(Env("VSK_TESTPEER_OUT"), std::ios::app) << line << "\n" << std::flush;
}

// Delivers the endpoint's messages as they arrive until `done`, 30 s at most.
template <class Done>
void RunFor(TMessageEndpoint& endpoint, Done done) {
  std::mutex lock;
  std::condition_variable arrived;
  bool queued = false;
  endpoint.SetOnQueued([&] {
    std::lock_guard guard(lock);
    queued = true;
    arrived.notify_one();
  });
  // The peer's own lifetime, not a wait of a test: a peer nobody ends goes after 30 s.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) {
    {
      std::unique_lock guard(lock);
      arrived.wait_for(guard, std::chrono::milliseconds(20), [&] { return queued; });
      queued = false;
    }
    endpoint.Dispatch();
  }
  endpoint.SetOnQueued(nullptr);
}

int Instance() {
  if (!InitConnection("Veskaron", kCompanionNames)) {
    Out("second");
    return 3;
  }
  TMessageEndpoint window;
  BuddyConnector()->SetMainHandle(&window);
  window.OnMessage = [](const TReceivedMessage& m) {
    if (m.Message == kMsgShow) Out("show");
  };
  Out("first");
  RunFor(window, [] { return false; });
  return 0;
}

int Companion() {
  TBuddyConnector self(Env("VSK_TESTPEER_NAME"), {"Veskaron"}, 4000);
  if (!self.TestOpenMap()) return 4;
  TMessageEndpoint window;
  self.SetMainHandle(&window);
  bool done = false;
  window.OnMessage = [&](const TReceivedMessage& m) {
    if (self.HandleMessage(m)) {
      if (m.Message == kMsgHello && !Env("VSK_TESTPEER_SEND").empty()) {
        const std::string text = Env("VSK_TESTPEER_SEND");
        self.SendText(0, std::u16string(text.begin(), text.end()));
      }
      if (m.Message == kMsgHello && !Env("VSK_TESTPEER_SAVE").empty()) {
        std::istringstream list(Env("VSK_TESTPEER_SAVE"));
        for (std::string path; std::getline(list, path, ';');) {
          self.SendText(0, std::u16string(path.begin(), path.end()));
          self.SendBuddySaveAnalysis(0);
          if (self.WaitForLock()) Out("saved " + path);
        }
        Out("done");
      }
      return;
    }
    if (m.Message == kMsgHasNews && Env("VSK_TESTPEER_NOACK").empty()) {
      const std::u16string text = self.ReceiveText(m);
      Out(Env("VSK_TESTPEER_QUIET").empty() ? "text " + std::string(text.begin(), text.end())
                                            : "size " + std::to_string(text.size()));
    } else if (m.Message == kMsgCloseQuery) {
      Out("closequery");
      if (Env("VSK_TESTPEER_STUBBORN").empty()) {
        self.SendBye();
        done = true;
      }
    }
  };
  self.CheckOpenBuddyMaps();  // Hello to the main program when it runs
  Out("ready" + (self.IsBuddyConnected(0) ? std::string(" connected") : " " + self.LastError()));
  const bool spurious = !Env("VSK_TESTPEER_SPURIOUSACK").empty();
  auto lastAck = std::chrono::steady_clock::now();
  RunFor(window, [&] {
    if (spurious && self.IsBuddyConnected(0) &&
        std::chrono::steady_clock::now() - lastAck > std::chrono::milliseconds(20)) {
      self.SendAcknowledge(self.BuddyHandle(0));
      lastAck = std::chrono::steady_clock::now();
    }
    return done;
  });
  return 0;
}

int AddOn(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? "\x1F" : "") + argv[i];
  Out("args " + args);
  if (argc < 4 || std::strncmp(argv[2], "/h", 2) != 0 || std::strncmp(argv[3], "/i", 2) != 0) return 5;
  const uint64_t events = std::strtoull(argv[2] + 2, nullptr, 16);
  const uint64_t id = static_cast<uint32_t>(std::atoi(argv[3] + 2));
  TMessageEndpoint window;
  bool ended = false;
  window.OnMessage = [&](const TReceivedMessage& m) {
    if (m.Message == kMsgAddOnEnd) {
      Out("end " + std::to_string(static_cast<int32_t>(m.WParam)));
      ended = true;
    }
  };
  std::istringstream actions(Env("VSK_TESTPEER_ACTIONS"));
  for (std::string a; actions >> a;) {
    if (a == "connect") {
      TMessageEndpoint::Post(events, kMsgAddOnConnected, id, window.Id());
    } else if (a == "remove") {
      TMessageEndpoint::Post(events, kMsgAddOnRemoved, 0, window.Id());
    } else if (a.rfind("save:", 0) == 0) {
      const std::string path = a.substr(5);
      std::u16string utf16(path.begin(), path.end());
      TMessageEndpoint::Post(events, kMsgCopyData, window.Id(), 0,
                             {reinterpret_cast<const uint8_t*>(utf16.data()), utf16.size() * 2});
    }
  }
  Out("window " + std::to_string(window.Id()));
  RunFor(window, [&] { return ended; });
  return 0;
}

int Forge() {
  std::istringstream f(Env("VSK_TESTPEER_FORGE"));
  std::string target, wparam;
  uint32_t message = 0;
  f >> target >> message >> wparam;
  const bool ok = TMessageEndpoint::Post(std::strtoull(target.c_str(), nullptr, 16), message,
                                         std::strtoull(wparam.c_str(), nullptr, 16), 0);
  Out(ok ? "posted" : "failed");
  return 0;
}

int Flood() {
  std::istringstream f(Env("VSK_TESTPEER_FLOOD"));
  std::string target;
  size_t count = 0, size = 0;
  f >> target >> count >> size;
  const std::vector<uint8_t> payload(size, 'x');
  size_t posted = 0;
  for (size_t i = 0; i < count; ++i)
    posted += TMessageEndpoint::Post(std::strtoull(target.c_str(), nullptr, 16), kMsgHasNews, 0, 0, payload)
                  ? 1
                  : 0;
  Out("posted " + std::to_string(posted));
  return 0;
}

int Trickle() {
  std::istringstream f(Env("VSK_TESTPEER_TRICKLE"));
  std::string target;
  int ms = 0;
  f >> target >> ms;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = TMessageEndpoint::SocketPath(std::strtoull(target.c_str(), nullptr, 16));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 6;
  const TMessageFrame frame{kFrameMagic, kMsgHello, 0, 0, 0};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
  for (size_t i = 0; i < sizeof frame; ++i) {
    if (::send(fd, bytes + i, 1, MSG_NOSIGNAL) != 1) break;
    if (i == 0) Out("begun");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  ::close(fd);
  Out("trickled");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = Env("VSK_TESTPEER_MODE");
  if (mode == "instance") return Instance();
  if (mode == "companion") return Companion();
  if (mode == "addon") return AddOn(argc, argv);
  if (mode == "forge") return Forge();
  if (mode == "flood") return Flood();
  if (mode == "trickle") return Trickle();
  return 2;
}
