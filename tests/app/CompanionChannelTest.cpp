// The companion channel with real processes: the single-instance lock, Hello and Bye, texts
// with their acknowledgement and time-out, the waits that take only their own message, closing,
// forged senders and blocks that claim more than they hold.

#include "app/CompanionChannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <future>

#include "app/CompanionProtocol.h"
#include "platform/RuntimeFolder.h"
#include "tests/app/ShellTest.h"

namespace vsk {
namespace {

using test::TPeer;

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIX64, v);
  return text;
}

TEST(RuntimeFolder, IsPrivateAndRefusedWhenOthersCanEnter) {
  test::TempFolder folder;
  ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
  const std::string path = PrivateRuntimeFolder();
  ASSERT_EQ(path, folder.Path().string() + "/Veskaron");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(path.c_str(), 0755);
  std::string error;
  EXPECT_EQ(PrivateRuntimeFolder(&error), "");
  EXPECT_NE(error.find("open to other users"), std::string::npos);
  ::rmdir(path.c_str());
  ::symlink(folder.Path().c_str(), path.c_str());  // a link planted in its place
  EXPECT_EQ(PrivateRuntimeFolder(&error), "");
  ::unlink(path.c_str());
  ::unsetenv("XDG_RUNTIME_DIR");
}

class SingleInstance : public test::ShellFixture {};

TEST_F(SingleInstance, ASecondStartAsksTheFirstToShowAndEndsAndAKilledOneLeavesNoLock) {
  TPeer first(File("first.txt"), {{"VSK_TESTPEER_MODE", "instance"}});
  ASSERT_TRUE(first.Saw("first"));
  TPeer second(File("second.txt"), {{"VSK_TESTPEER_MODE", "instance"}});
  EXPECT_EQ(second.Wait(), 3);
  EXPECT_EQ(second.Output(), "second\n");
  EXPECT_TRUE(first.Saw("show"));
  // A block file someone created beforehand decides nothing: only the lock does.
  first.Kill();
  TPeer third(File("third.txt"), {{"VSK_TESTPEER_MODE", "instance"}});
  EXPECT_TRUE(third.Saw("first"));
}

TEST_F(SingleInstance, APlantedBlockFileIsTakenOver) {
  ASSERT_FALSE(PrivateRuntimeFolder().empty());
  std::ofstream(TSharedBlock::PathOf("Veskaron")) << "planted by somebody";
  TBuddyConnector me("Veskaron", {}, 4000);
  EXPECT_TRUE(me.TestOpenMap()) << me.LastError();
  TMessageEndpoint window;
  me.SetMainHandle(&window);
  EXPECT_EQ(me.MainHandle(), window.Id());
}

// The test process plays the main program; the peers play the companions.
class Companions : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    WindowHolder = std::make_unique<TMessageEndpoint>();  // in this test's runtime folder
    Main = std::make_unique<TBuddyConnector>("Veskaron", kCompanionNames, 600);
    ASSERT_TRUE(Main->TestOpenMap()) << Main->LastError();
    Main->SetMainHandle(WindowHolder.get());
    WindowHolder->OnMessage = [this](const TReceivedMessage& m) {
      Seen.push_back(m.Message);
      if (!Main->HandleMessage(m) && m.Message == kMsgHasNews) Received.push_back(Main->ReceiveText(m));
    };
  }
  void TearDown() override {
    Main.reset();
    WindowHolder.reset();
    ShellFixture::TearDown();
  }
  // Lets the main program's messages run until `done`, minutes at most.
  template <class Done>
  bool Pump(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      WindowHolder->Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::unique_ptr<TPeer> Companion(const std::string& name,
                                   std::vector<std::pair<std::string, std::string>> vars = {}) {
    vars.emplace_back("VSK_TESTPEER_MODE", "companion");
    vars.emplace_back("VSK_TESTPEER_NAME", name);
    auto peer = std::make_unique<TPeer>(File(name + ".txt"), vars);
    EXPECT_TRUE(peer->Saw("ready")) << peer->Output() << " exit " << peer->Wait(std::chrono::milliseconds(1));
    const int32_t index = name == "FLIM_Add_On" ? 0 : name == "FCS_Add_On" ? 1 : 2;
    EXPECT_TRUE(Pump([&] { return Main->IsBuddyConnected(index); }))
        << name << " did not connect: " << Main->LastError() << " seen " << Seen.size()
        << " peer: " << peer->Output();
    return peer;
  }

  std::unique_ptr<TMessageEndpoint> WindowHolder;
  std::unique_ptr<TBuddyConnector> Main;
  std::vector<uint32_t> Seen;
  std::vector<std::u16string> Received;
};

TEST_F(Companions, HelloConnectsTextsAreAcknowledgedAndByeDisconnects) {
  auto flim = Companion("FLIM_Add_On", {{"VSK_TESTPEER_SEND", "from the companion"}});
  EXPECT_EQ(Main->ConnectedBuddyNameToIndex("FLIM_Add_On"), 0);
  EXPECT_EQ(Main->BuddyHandle(0), Main->BuddyHandle(Main->GetBuddyIndex(Main->BuddyHandle(0))));
  ASSERT_TRUE(Pump([&] { return !Received.empty(); }));
  EXPECT_EQ(Received[0], u"from the companion");

  EXPECT_TRUE(Main->SendText(0, u""));  // nothing to send
  EXPECT_TRUE(Main->SendText(0, u"first"));
  EXPECT_TRUE(Main->SendText(0, u"second"));  // waits for the first's acknowledgement
  EXPECT_TRUE(flim->Saw("text first\ntext second"));
  EXPECT_FALSE(Main->SendText(-1, u"x"));
  EXPECT_FALSE(Main->SendText(1, u"x"));  // not connected

  EXPECT_TRUE(Main->WaitForClose([] { return true; }, test::kPeerWaitCap));
  EXPECT_FALSE(Main->IsBuddyConnected(0));
  EXPECT_EQ(flim->Wait(), 0);
}

TEST_F(Companions, AnUnacknowledgedTextBlocksTheNextUntilItsTimeOut) {
  auto flim = Companion("FLIM_Add_On", {{"VSK_TESTPEER_NOACK", "1"}});
  EXPECT_TRUE(Main->SendText(0, u"first"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Main->SendText(0, u"second"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
  EXPECT_TRUE(Main->TextPending());
}

TEST_F(Companions, WaitingForTheAcknowledgementTakesOnlyItAndKeepsTheRestInOrder) {
  auto flim = Companion("FLIM_Add_On");
  Seen.clear();
  // Before the companion acknowledges, other messages arrive; they must wait, in order.
  const uint64_t companion = Main->BuddyHandle(0);
  ASSERT_TRUE(TMessageEndpoint::Post(WindowHolder->Id(), kMsgSaveAnalysis, companion, 0));
  ASSERT_TRUE(TMessageEndpoint::Post(WindowHolder->Id(), kMsgHasNews, companion, 0));
  ASSERT_TRUE(Main->SendText(0, u"one"));
  ASSERT_TRUE(Main->SendText(0, u"two"));  // WaitForLock took the acknowledgement alone
  EXPECT_EQ(Seen, (std::vector<uint32_t>{kMsgAcknowledge}));
  ASSERT_TRUE(Pump([&] { return Seen.size() >= 4; }));
  EXPECT_EQ(Seen[1], kMsgSaveAnalysis);
  EXPECT_EQ(Seen[2], kMsgHasNews);
  EXPECT_EQ(Seen[3], kMsgAcknowledge);
}

TEST_F(Companions, ACompanionThatNeverSaysByeIsAskedAboutAForcedShutdown) {
  auto flim = Companion("FLIM_Add_On", {{"VSK_TESTPEER_STUBBORN", "1"}});
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Main->WaitForClose([&] { return ++asked == 2; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(asked, 2);  // "No" once waits another period, "Yes" ends the wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_TRUE(flim->Saw("closequery"));
}

TEST_F(Companions, MessagesFromAnybodyButTheCompanionItselfAreIgnored) {
  auto flim = Companion("FLIM_Add_On", {{"VSK_TESTPEER_NOACK", "1"}});
  const uint64_t companion = Main->BuddyHandle(0);
  Seen.clear();
  // Another process of the same user claims the companion's window.
  for (uint32_t message : {kMsgBye, kMsgAcknowledge}) {
    TPeer forger(File("forge.txt"),
                 {{"VSK_TESTPEER_MODE", "forge"},
                  {"VSK_TESTPEER_FORGE",
                   Hex(WindowHolder->Id()) + " " + std::to_string(message) + " " + Hex(companion)}});
    ASSERT_EQ(forger.Wait(), 0);
  }
  // Refused at the read: neither is queued for the window.
  ASSERT_TRUE(Pump([&] { return WindowHolder->Dropped() >= 2; }));
  EXPECT_TRUE(Seen.empty());
  ASSERT_TRUE(Main->SendText(0, u"pending"));
  EXPECT_TRUE(Main->IsBuddyConnected(0));  // the forged Bye closed nothing
  EXPECT_TRUE(Main->TextPending());        // the forged acknowledgement freed nothing
  // And this process, though of the same user, is not the companion either.
  TReceivedMessage own{kMsgBye, companion, 0, {}, ::getpid(), ::getuid()};
  EXPECT_EQ(Main->MsgToBuddyIndex(own), -1);
  own.PeerPid = flim->Pid();
  EXPECT_EQ(Main->MsgToBuddyIndex(own), 0);
}

// A block of `name` that this test writes as a hostile companion would, its lock held by a child
// process that sleeps: what the main program sees of a companion that lies about its text.
class THostileBlock {
 public:
  THostileBlock(const std::string& name, uint64_t window, uint64_t count, uint64_t size) {
    FFd = ::open(TSharedBlock::PathOf(name).c_str(), O_RDWR | O_CREAT, 0600);
    if (FFd < 0 || ::ftruncate(FFd, static_cast<off_t>(size)) != 0) return;
    (void)!::pwrite(FFd, &window, 8, 0);
    (void)!::pwrite(FFd, &count, 8, 8);
    FHolder = ::fork();
    if (FHolder == 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      ::fcntl(FFd, F_SETLK, &lock);
      ::sleep(20);
      ::_exit(0);
    }
  }
  ~THostileBlock() {
    if (FHolder > 0) {
      ::kill(FHolder, SIGKILL);
      ::waitpid(FHolder, nullptr, 0);
    }
    if (FFd >= 0) ::close(FFd);
  }
  int Fd() const { return FFd; }
  pid_t Holder() const { return FHolder; }

 private:
  int FFd = -1;
  pid_t FHolder = -1;
};

TEST_F(Companions, ABlockThatClaimsMoreTextThanItHoldsIsReadOnlyAsFarAsItGoes) {
  // A companion whose block file is shorter than a block and states a huge count.
  TMessageEndpoint window;
  const uint64_t id = window.Id();
  auto block = std::make_unique<THostileBlock>("smFRET_Add_On", id, uint64_t{1} << 40, 20);
  ASSERT_GE(block->Fd(), 0);
  const char16_t text[2] = {u'o', u'k'};
  ASSERT_EQ(::pwrite(block->Fd(), text, 4, 16), 4);
  const pid_t holder = block->Holder();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!Main->OpenBuddyMap(2) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(Main->IsBuddyConnected(2));
  EXPECT_EQ(Main->GetBufferFilled(id), 4u);  // cut to the text the file holds
  TReceivedMessage news{kMsgHasNews, id, 0, {}, holder, ::getuid()};
  EXPECT_EQ(Main->ReceiveText(news), u"ok");
  block.reset();
  // A block whose holder is gone is no companion.
  TBuddyConnector other("Other", {"smFRET_Add_On"}, 600);
  EXPECT_FALSE(other.OpenBuddyMap(0));
  EXPECT_NE(other.LastError().find("held by no running program"), std::string::npos);
}

TEST_F(Companions, ABlockCutShortAfterItWasOpenedIsReadOnlyAsFarAsTheFileGoes) {
  // The companion writes a text of 200,000 bytes, then cuts its block file before it says
  // SaveAnalysis: the reader must see the cut, not fault on the pages that are gone.
  struct Case {
    uint64_t cutTo;
    size_t units;  // what ReceiveText gives
  } cases[] = {{16, 0}, {16 + 1000, 500}, {16 + 1001, 500}, {16 + 200000, 100000}};
  for (const Case& c : cases) {
    TMessageEndpoint window;
    THostileBlock block("smFRET_Add_On", window.Id(), 200000, kBlockSize);
    ASSERT_GE(block.Fd(), 0);
    std::vector<char16_t> text(100000, u'a');
    ASSERT_EQ(::pwrite(block.Fd(), text.data(), 200000, 16), 200000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!Main->OpenBuddyMap(2) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Main->IsBuddyConnected(2));
    ASSERT_EQ(::ftruncate(block.Fd(), static_cast<off_t>(c.cutTo)), 0);
    TReceivedMessage news{kMsgSaveAnalysis, window.Id(), 0, {}, block.Holder(), ::getuid()};
    EXPECT_EQ(Main->GetBufferFilled(window.Id()), c.cutTo - 16) << c.cutTo;
    EXPECT_EQ(Main->ReceiveText(news).size(), c.units) << c.cutTo;
    std::vector<uint8_t> buffer(200000, 0);
    Main->GetBuffer(window.Id(), buffer.data(), buffer.size());
    Main->CloseBuddyMaps();
  }
}

TEST_F(Companions, ACompanionKilledWithoutByeIsHeardAgainWhenItStartsAnew) {
  auto first = Companion("FLIM_Add_On");
  first->Kill();  // no Bye
  auto second = std::make_unique<TPeer>(
      File("FLIM_again.txt"), std::vector<std::pair<std::string, std::string>>{
                                  {"VSK_TESTPEER_MODE", "companion"}, {"VSK_TESTPEER_NAME", "FLIM_Add_On"}});
  ASSERT_TRUE(second->Saw("ready"));
  // Its Hello is answered: the main program takes the new process as the companion.
  ASSERT_TRUE(Pump([&] {
    const TReceivedMessage m{kMsgHasNews, Main->BuddyHandle(0), 0, {}, second->Pid(), ::getuid()};
    return Main->MsgToBuddyIndex(m) == 0;
  })) << Main->LastError();
  EXPECT_TRUE(Main->SendText(0, u"again"));
  EXPECT_TRUE(second->Saw("text again"));
  // And a companion that is gone for good is not taken as connected by the next check.
  second->Kill();
  EXPECT_FALSE(Main->OpenBuddyMap(0));
  EXPECT_FALSE(Main->IsBuddyConnected(0));
}

TEST_F(Companions, AnAcknowledgeCountsOnlyFromTheCompanionTheTextWentTo) {
  auto flim = Companion("FLIM_Add_On", {{"VSK_TESTPEER_NOACK", "1"}});
  auto fcs = Companion("FCS_Add_On", {{"VSK_TESTPEER_SPURIOUSACK", "1"}});
  ASSERT_TRUE(Main->SendText(0, u"pending"));
  Seen.clear();
  // The other companion's acknowledgements arrive and free nothing.
  ASSERT_TRUE(Pump([&] { return std::count(Seen.begin(), Seen.end(), kMsgAcknowledge) >= 3; }));
  EXPECT_TRUE(Main->TextPending());
  TReceivedMessage ack{kMsgAcknowledge, Main->BuddyHandle(1), 0, {}, fcs->Pid(), ::getuid()};
  EXPECT_FALSE(Main->ProcessAcknowledge(ack));
  ack.WParam = Main->BuddyHandle(0);
  ack.PeerPid = flim->Pid();
  EXPECT_TRUE(Main->ProcessAcknowledge(ack));
  EXPECT_FALSE(Main->TextPending());
  EXPECT_FALSE(Main->ProcessAcknowledge(ack));  // nothing is pending any more
}

// A socket in the runtime folder that listens under a window's name and never accepts; with
// `fillBacklog` its backlog is full of connections nobody takes.
class TDeafWindow {
 public:
  TDeafWindow(uint64_t id, bool fillBacklog) : FPath(TMessageEndpoint::SocketPath(id)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, FPath.c_str(), FPath.size() + 1);
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(FFd, fillBacklog ? 0 : 16) != 0)
      return;
    for (int i = 0; fillBacklog && i < 64; ++i) {
      const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(c);
        break;
      }
      FQueued.push_back(c);
    }
  }
  ~TDeafWindow() { Close(); }
  void Close() {
    for (int c : FQueued) ::close(c);
    FQueued.clear();
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    ::unlink(FPath.c_str());
  }
  size_t Backlog() const { return FQueued.size(); }

 private:
  std::string FPath;
  int FFd = -1;
  std::vector<int> FQueued;
};

class Endpoints : public test::ShellFixture {
 protected:
  // Waits until `window` holds `count` messages, minutes at most.
  static bool QueuedAtLeast(const TMessageEndpoint& window, size_t count) {
    const auto end = std::chrono::steady_clock::now() + test::kPeerWaitCap;
    while (window.Queued() < count)
      if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
};

TEST_F(Endpoints, APostToAWindowThatNeverTakesItsMessagesGivesUpInTime) {
  TMessageEndpoint live;
  struct Case {
    const char* what;
    bool fillBacklog;
    size_t payload;
  } cases[] = {{"backlog full", true, 0}, {"payload beyond the socket's buffer", false, kMaxPayload}};
  for (const Case& c : cases) {
    const uint64_t id = 0x5EAF5EAF00000001u;
    TDeafWindow deaf(id, c.fillBacklog);
    if (c.fillBacklog) {
      ASSERT_GT(deaf.Backlog(), 0u);
    }
    const std::vector<uint8_t> payload(c.payload, 'p');
    // The deaf window never reads: a Post that returns at all gave up on its own.
    auto posting =
        std::async(std::launch::async, [&] { return TMessageEndpoint::Post(id, kMsgHello, 1, 2, payload); });
    if (posting.wait_for(test::kPeerWaitCap) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": Post still blocks";
      deaf.Close();  // lets the blocked connect or send fail
    }
    EXPECT_FALSE(posting.get()) << c.what;
    // Meanwhile a window that reads is reached as always.
    EXPECT_TRUE(TMessageEndpoint::Post(live.Id(), kMsgHello, 0, 0)) << c.what;
  }
  EXPECT_TRUE(QueuedAtLeast(live, 2));
}

TEST_F(Endpoints, AFloodFillsOnlyItsSenderShareAndTheQueueStaysBounded) {
  TMessageEndpoint window;  // hears every process of this user
  TPeer flood(File("flood.txt"),
              {{"VSK_TESTPEER_MODE", "flood"},
               {"VSK_TESTPEER_FLOOD", Hex(window.Id()) + " 100 " + std::to_string(kMaxPayload)}});
  ASSERT_EQ(flood.Wait(), 0);
  EXPECT_LE(window.Queued(), TMessageEndpoint::kMaxQueuedBytesPerSender / kMaxPayload);
  EXPECT_GE(window.Dropped(), 100 - TMessageEndpoint::kMaxQueuedBytesPerSender / kMaxPayload);
  // Another sender still gets through while the flood waits in the queue.
  const size_t before = window.Queued();
  EXPECT_TRUE(TMessageEndpoint::Post(window.Id(), kMsgHello, 0, 0));
  EXPECT_TRUE(QueuedAtLeast(window, before + 1));
  size_t bytes = 0;
  window.OnMessage = [&](const TReceivedMessage& m) { bytes += m.Payload.size(); };
  window.Dispatch();
  EXPECT_LE(bytes, TMessageEndpoint::kMaxQueuedBytesPerSender);
  EXPECT_EQ(window.Queued(), 0u);
}

TEST_F(Companions, AProcessThatIsNoCompanionIsRefusedBeforeItsPayloadIsRead) {
  // The main window hears greetings from anybody of this user, but nothing with a payload and
  // nothing else from a process that is not a connected companion.
  TPeer flood(File("flood.txt"), {{"VSK_TESTPEER_MODE", "flood"},
                                  {"VSK_TESTPEER_FLOOD", Hex(WindowHolder->Id()) + " 50 65536"}});
  ASSERT_EQ(flood.Wait(), 0);
  TPeer hasNews(File("news.txt"),
                {{"VSK_TESTPEER_MODE", "flood"}, {"VSK_TESTPEER_FLOOD", Hex(WindowHolder->Id()) + " 5 0"}});
  ASSERT_EQ(hasNews.Wait(), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (WindowHolder->Dropped() < 55 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(WindowHolder->Dropped(), 55u);
  EXPECT_EQ(WindowHolder->Queued(), 0u);
}

TEST_F(Endpoints, ASenderThatTricklesItsFrameHoldsUpNobodyAndIsDroppedAtItsOwnTimeOut) {
  {
    // A frame that would take half an hour, on a window that waits that long for it: a message
    // posted meanwhile is queued while that frame is still under way.
    TMessageEndpoint window(std::chrono::hours(1));
    TPeer trickle(File("slow.txt"),
                  {{"VSK_TESTPEER_MODE", "trickle"}, {"VSK_TESTPEER_TRICKLE", Hex(window.Id()) + " 60000"}});
    ASSERT_TRUE(trickle.Saw("begun")) << trickle.Output();
    ASSERT_TRUE(TMessageEndpoint::Post(window.Id(), kMsgShow, 0, 0));
    EXPECT_TRUE(QueuedAtLeast(window, 1));
    std::vector<uint32_t> delivered;
    window.OnMessage = [&](const TReceivedMessage& m) { delivered.push_back(m.Message); };
    window.Dispatch();
    EXPECT_EQ(delivered, (std::vector<uint32_t>{kMsgShow}));
    EXPECT_EQ(window.Dropped(), 0u);
  }
  // One byte every 300 ms: each arrives well within a second, the frame would take 8.4 s. The
  // trickled frame is dropped once its own second is over, and the peer sees the hang-up.
  TMessageEndpoint window;
  TPeer trickle(File("trickle.txt"),
                {{"VSK_TESTPEER_MODE", "trickle"}, {"VSK_TESTPEER_TRICKLE", Hex(window.Id()) + " 300"}});
  ASSERT_TRUE(trickle.Saw("begun")) << trickle.Output();
  ASSERT_TRUE(TMessageEndpoint::Post(window.Id(), kMsgShow, 0, 0));
  EXPECT_TRUE(trickle.Saw("trickled"));
  EXPECT_EQ(window.Dropped(), 1u);
  EXPECT_TRUE(QueuedAtLeast(window, 1));
  EXPECT_EQ(window.Queued(), 1u);
}

// Connections from this process that say nothing, one a time.
class TSilentPeers {
 public:
  TSilentPeers(uint64_t window, size_t count) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = TMessageEndpoint::SocketPath(window);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (size_t i = 0; i < count; ++i) {
      // Blocking: with a full backlog the connect waits for the window to take the ones before.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        break;
      }
      FFds.push_back(fd);
    }
  }
  ~TSilentPeers() {
    for (int fd : FFds) ::close(fd);
  }
  size_t Count() const { return FFds.size(); }
  // Whether the window has hung up on peer i (it does so at once: a local socket).
  bool HungUp(size_t i) const {
    pollfd p{FFds[i], POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  std::vector<int> FFds;
};

TEST_F(Endpoints, SilentConnectionsDelayNoMessageAndOnlyTheOldestMakeRoom) {
  constexpr size_t kMax = TMessageEndpoint::kMaxWaitingConnections;
  for (const size_t silent : {size_t{4}, size_t{16}, 2 * kMax}) {
    SCOPED_TRACE(silent);
    // Frames may take their time here, so that none of the silent ones runs out of it first.
    TMessageEndpoint window(std::chrono::minutes(30));
    TSilentPeers peers(window.Id(), silent);
    ASSERT_EQ(peers.Count(), silent);
    ASSERT_TRUE(TMessageEndpoint::Post(window.Id(), kMsgHello, 7, 0));
    uint64_t greeted = 0;
    window.OnMessage = [&](const TReceivedMessage& m) { greeted = m.WParam; };
    ASSERT_TRUE(window.DispatchOne(kMsgHello, std::chrono::minutes(10)));
    EXPECT_EQ(greeted, 7u);
    // Past the bound each newer connection that had to wait pushed out the one that had waited
    // longest: the greeting too, when the window took its connection before its frame.
    const size_t pushedOut = window.Dropped();
    EXPECT_GE(pushedOut, silent > kMax ? silent - kMax : 0);
    EXPECT_LE(pushedOut, silent + 1 > kMax ? silent + 1 - kMax : 0);
    for (size_t i = 0; i < silent; ++i) EXPECT_EQ(peers.HungUp(i), i < pushedOut) << "peer " << i;
  }
}

}  // namespace
}  // namespace vsk
