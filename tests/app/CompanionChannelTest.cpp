// The companion channel with real processes: the single-instance lock, Hello and Bye, texts
// with their acknowledgement and time-out, the waits that take only their own message, closing,
// forged senders and blocks that claim more than they hold.

#include "app/CompanionChannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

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
  const auto start = std::chrono::steady_clock::now();
  TPeer second(File("second.txt"), {{"VSK_TESTPEER_MODE", "instance"}});
  EXPECT_EQ(second.Wait(std::chrono::seconds(2)), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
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
  // Lets the main program's messages run until `done` or 10 s.
  template <class Done>
  bool Pump(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      WindowHolder->Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::unique_ptr<TPeer> Companion(const std::string& name, std::vector<std::pair<std::string, std::string>> vars = {}) {
    vars.emplace_back("VSK_TESTPEER_MODE", "companion");
    vars.emplace_back("VSK_TESTPEER_NAME", name);
    auto peer = std::make_unique<TPeer>(File(name + ".txt"), vars);
    EXPECT_TRUE(peer->Saw("ready")) << peer->Output() << " exit " << peer->Wait(std::chrono::milliseconds(1));
    const int32_t index = name == "FLIM_Add_On" ? 0 : name == "FCS_Add_On" ? 1 : 2;
    EXPECT_TRUE(Pump([&] { return Main->IsBuddyConnected(index); })) << name << " did not connect: " << Main->LastError()  << " seen " << Seen.size() << " peer: " << peer->Output();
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

  EXPECT_TRUE(Main->WaitForClose([] { return true; }, std::chrono::milliseconds(5000)));
  EXPECT_FALSE(Main->IsBuddyConnected(0));
  EXPECT_EQ(flim->Wait(std::chrono::seconds(5)), 0);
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
    TPeer forger(File("forge.txt"), {{"VSK_TESTPEER_MODE", "forge"},
                                     {"VSK_TESTPEER_FORGE", Hex(WindowHolder->Id()) + " " + std::to_string(message) + " " +
                                                                Hex(companion)}});
    ASSERT_EQ(forger.Wait(std::chrono::seconds(5)), 0);
  }
  ASSERT_TRUE(Pump([&] { return Seen.size() >= 2; }));
  ASSERT_TRUE(Main->SendText(0, u"pending"));
  EXPECT_TRUE(Main->IsBuddyConnected(0));  // the forged Bye closed nothing
  EXPECT_TRUE(Main->TextPending());        // the forged acknowledgement freed nothing
  // And this process, though of the same user, is not the companion either.
  TReceivedMessage own{kMsgBye, companion, 0, {}, ::getpid(), ::getuid()};
  EXPECT_EQ(Main->MsgToBuddyIndex(own), -1);
  own.PeerPid = flim->Pid();
  EXPECT_EQ(Main->MsgToBuddyIndex(own), 0);
}

TEST_F(Companions, ABlockThatClaimsMoreTextThanItHoldsIsReadOnlyAsFarAsItGoes) {
  // A companion whose block file is shorter than a block and states a huge count.
  const std::string path = TSharedBlock::PathOf("smFRET_Add_On");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  TMessageEndpoint window;
  const uint64_t id = window.Id(), count = uint64_t{1} << 40;
  const char16_t text[2] = {u'o', u'k'};
  ASSERT_EQ(::pwrite(fd, &id, 8, 0), 8);
  ASSERT_EQ(::pwrite(fd, &count, 8, 8), 8);
  ASSERT_EQ(::pwrite(fd, text, 4, 16), 4);
  // Its lock must be held by another process: a child that sleeps with the lock.
  const pid_t holder = ::fork();
  if (holder == 0) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ::fcntl(fd, F_SETLK, &lock);
    ::sleep(20);
    ::_exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Main->OpenBuddyMap(2) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(Main->IsBuddyConnected(2));
  EXPECT_EQ(Main->GetBufferFilled(id), 4u);  // cut to the text the file holds
  TReceivedMessage news{kMsgHasNews, id, 0, {}, holder, ::getuid()};
  EXPECT_EQ(Main->ReceiveText(news), u"ok");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(fd);
  // A block whose holder is gone is no companion.
  TBuddyConnector other("Other", {"smFRET_Add_On"}, 600);
  EXPECT_FALSE(other.OpenBuddyMap(0));
  EXPECT_NE(other.LastError().find("held by no running program"), std::string::npos);
}

}  // namespace
}  // namespace vsk
