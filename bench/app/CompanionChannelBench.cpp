// Texts sent to a companion program through the shared blocks: written into the own block,
// announced, copied out by the companion and acknowledged; beside a plain copy of the bytes. And
// a greeting delivered while other connections hold their frames back, beside one with none.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/CompanionChannel.h"
#include "app/CompanionProtocol.h"

extern char** environ;

namespace vsk {
namespace {

namespace fs = std::filesystem;

struct TCompanionBench {
  fs::path Folder = fs::temp_directory_path() / ("vsk-shell-bench-" + std::to_string(::getpid()));
  std::unique_ptr<TMessageEndpoint> Window;
  std::unique_ptr<TBuddyConnector> Main;
  pid_t Peer = -1;
  bool Ready = false;

  TCompanionBench() {
    fs::create_directories(Folder);
    ::setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    Window = std::make_unique<TMessageEndpoint>();
    Main = std::make_unique<TBuddyConnector>("Veskaron", std::vector<std::string>{"FLIM_Add_On"}, 10000);
    if (!Main->TestOpenMap()) return;
    Main->SetMainHandle(Window.get());
    Window->OnMessage = [this](const TReceivedMessage& m) { Main->HandleMessage(m); };
    const std::string out = "VSK_TESTPEER_OUT=" + (Folder / "peer.txt").string();
    std::vector<std::string> env = {"VSK_TESTPEER_MODE=companion", "VSK_TESTPEER_NAME=FLIM_Add_On",
                                    "VSK_TESTPEER_QUIET=1", out, "XDG_RUNTIME_DIR=" + Folder.string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = VSK_TEST_PEER;
    char* argv[] = {program, nullptr};
    if (posix_spawn(&Peer, program, nullptr, nullptr, argv, envp.data()) != 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Main->IsBuddyConnected(0) && std::chrono::steady_clock::now() < end) {
      Window->Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Ready = Main->IsBuddyConnected(0);
  }
  ~TCompanionBench() {
    if (Peer > 0) {
      ::kill(Peer, SIGKILL);
      ::waitpid(Peer, nullptr, 0);
    }
    Main.reset();
    Window.reset();
    fs::remove_all(Folder);
  }
};

TCompanionBench& Bench() {
  static TCompanionBench bench;
  return bench;
}

void BM_SendBuffer(benchmark::State& state) {
  TCompanionBench& b = Bench();
  if (!b.Ready) return state.SkipWithError("the test companion did not connect");
  const auto size = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> text(size, 'a');
  for (auto _ : state) {
    if (!b.Main->SendBuffer(b.Main->BuddyHandle(0), text.data(), size)) state.SkipWithError("not sent");
    if (!b.Main->WaitForLock()) state.SkipWithError("not acknowledged");  // the companion copied it out
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_SendBuffer)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
// The first send of a size touches the pages of both blocks; the steady state is what counts.
BENCHMARK(BM_SendBuffer)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Reference: one plain copy of the same bytes.
void BM_PlainCopy(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(size, 'a'), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_PlainCopy)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

// A "Hello" posted to a window while range(0) other connections of this user hold their frames
// back, from the post until the window delivers it; range(0) = 0 is the reference.
void BM_HelloBesideSilentConnections(benchmark::State& state) {
  TCompanionBench& b = Bench();  // the runtime folder
  if (!b.Ready) return state.SkipWithError("the test companion did not connect");
  // Frames may take their time, so that the silent connections stay for the whole run.
  TMessageEndpoint window(std::chrono::minutes(10));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = TMessageEndpoint::SocketPath(window.Id());
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> silent;
  for (int64_t i = 0; i < state.range(0); ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // waits while the backlog is full
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    silent.push_back(fd);
  }
  for (auto _ : state) {
    if (!TMessageEndpoint::Post(window.Id(), kMsgHello, 1, 0)) state.SkipWithError("not posted");
    if (!window.DispatchOne(kMsgHello, std::chrono::seconds(30))) state.SkipWithError("not delivered");
  }
  state.counters["silent"] = double(silent.size());
  state.counters["dropped"] = double(window.Dropped());
  for (int fd : silent) ::close(fd);
}
BENCHMARK(BM_HelloBesideSilentConnections)
    ->Arg(0)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace vsk
