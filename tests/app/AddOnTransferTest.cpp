// The add-on hand-off with a real add-on process: its command line (an argument list, never a
// shell), unique identifiers, its window, saved analyses joining their catalog, the end message,
// and messages from processes this module did not start.

#include "app/AddOnTransfer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "app/CompanionProtocol.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "tests/app/ShellTest.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::TPeer;

// Starts the test peer as an add-on and serves the module's event window from the test's own
// thread, so nothing is handled unless Pump or Saw is running.
class AddOns : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    Transfer = std::make_unique<TAddOnTransfer>();  // its window in this test's runtime folder
  }
  template <class Done>
  bool Pump(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The condition is tested before each dispatch, so a condition that already holds returns at
      // once without handling a message.
      Transfer->EventWindow().Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // What the add-on wrote about itself, once it wrote `line`.
  std::string Saw(const std::string& file, const std::string& line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
      // Opened again on each round, because the other process is still writing the file.
      std::ifstream in(file);
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (text.find(line) != std::string::npos) return text;
      // The add-on may be waiting for an answer before it writes the line, so messages are served
      // here too.
      Transfer->EventWindow().Dispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On a timeout the text read so far is returned. Callers search it again, and can print it
    // when the line is missing.
    return text;
  }
  void Start(const std::string& actions, const std::string& dataFile, const std::string& out) {
    ::setenv("VSK_TESTPEER_MODE", "addon", 1);
    ::setenv("VSK_TESTPEER_OUT", out.c_str(), 1);
    ::setenv("VSK_TESTPEER_ACTIONS", actions.c_str(), 1);
    // The environment is set before this call because the new process inherits it at its start.
    ASSERT_TRUE(Transfer->StartAddOn(VSK_TEST_PEER, dataFile));
  }
  void TearDown() override {
    // Otherwise processes started by later tests would inherit the mode and the actions.
    for (const char* v : {"VSK_TESTPEER_MODE", "VSK_TESTPEER_OUT", "VSK_TESTPEER_ACTIONS"}) ::unsetenv(v);
    Transfer.reset();
    ShellFixture::TearDown();
  }
  std::unique_ptr<TAddOnTransfer> Transfer;
};

TEST_F(AddOns, TheDataFileStaysOneArgumentWhateverItHolds) {
  // A shell would end the quoted name at the quotation mark and run the touch command. The file x,
  // looked for below, would show that.
  const std::string data = File("a \"; touch x; \" b.dvdat");
  Transfer->TickCount = [] { return int64_t{0x80000005}; };  // beyond 2^31 ms: a negative identifier
  Start("", data, File("addon.txt"));
  const std::string text = Saw(File("addon.txt"), "window");
  // Two characters, sixteen hexadecimal digits and the closing zero take 19 of the 24 bytes.
  char window[24];
  std::snprintf(window, sizeof window, "/h%016" PRIX64, Transfer->EventWindow().Id());
  // The peer joins its arguments with the character 0x1F, so a name split into several arguments
  // would not match. The identifier is 0x80000005 read as a signed 32-bit number: 2147483653 -
  // 4294967296 = -2147483643.
  EXPECT_NE(text.find("args " + data + "\x1F" + window + "\x1F/i-2147483643"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists("x"));
  EXPECT_FALSE(fs::exists(File("x")));
  ASSERT_EQ(Transfer->RunningAddOns().size(), 1u);
  EXPECT_EQ(Transfer->RunningAddOns()[0].UniqeID, -2147483643);
}

TEST_F(AddOns, AddOnsStartedInOneMillisecondGetTheirOwnIdentifiers) {
  // The clock stands still, so both starts see the same millisecond. The second identifier must
  // move on to 1001.
  Transfer->TickCount = [] { return int64_t{1000}; };
  Start("connect", File("one.dvdat"), File("one.txt"));
  Start("connect", File("two.dvdat"), File("two.txt"));
  ASSERT_EQ(Transfer->RunningAddOns().size(), 2u);
  EXPECT_EQ(Transfer->RunningAddOns()[0].UniqeID, 1000);
  EXPECT_EQ(Transfer->RunningAddOns()[1].UniqeID, 1001);
  // The handle is UINT64_MAX until the add-on has reported its window.
  ASSERT_TRUE(Pump([&] {
    return Transfer->RunningAddOns()[0].WinHandle != UINT64_MAX &&
           Transfer->RunningAddOns()[1].WinHandle != UINT64_MAX;
  }));
  EXPECT_NE(Transfer->RunningAddOns()[0].WinHandle, Transfer->RunningAddOns()[1].WinHandle);
  Transfer->TellRunningAddonsToKill();
  // Each add-on must receive the end message with its own identifier, 1000 here and 1001 in the
  // next line.
  EXPECT_NE(Saw(File("one.txt"), "end 1000").find("end 1000"), std::string::npos);
  EXPECT_NE(Saw(File("two.txt"), "end 1001").find("end 1001"), std::string::npos);
}

TEST_F(AddOns, ASavedAnalysisJoinsItsCatalogOnlyAsARegularDataFile) {
  SetCatalogWriting(true);
  RegisterVMRClass(&TVMRObject::StaticClass());
  // The measurement's folder with its catalog, and a data file the add-on wrote into it.
  auto saveIn = [&](const std::string& folder) {
    TVMRCatalog* catalog = NewVMRCatalog(folder);
    fs::create_directories(folder);
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    EXPECT_TRUE(object->SaveToFile());
    const std::string path = object->FullPath();
    // The catalog is dropped from memory after the path has been copied out, leaving its file and
    // the data file on disk.
    ForgetVMRCatalog(catalog);
    return path;
  };
  const std::string data = File("Data");
  const std::string folder = data + "/Measurement";
  saveIn(folder);
  const std::string saved = folder + "/analysis.dvdat";
  // A sound data file in a folder with its own catalog, but outside the data folder.
  const std::string elsewhere = saveIn(File("Elsewhere"));
  // A valid data file that the folder's catalog does not list yet, just as if an add-on had
  // written it there.
  fs::copy_file(elsewhere, saved);
  const auto catalogOf = [](const std::string& f) {
    std::ifstream in(f + "/index.dvcat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string elsewhereCatalog = catalogOf(File("Elsewhere"));
  ASSERT_FALSE(elsewhereCatalog.empty());
  Transfer->SavedDataFolders = [&] { return std::vector<fs::path>{data, File("Workspace")}; };
  // The link points to the very file that is accepted later, so it can only be refused for being a
  // link.
  fs::create_symlink(saved, folder + "/link.dvdat");
  std::ofstream(folder + "/notes.txt") << "x";
  std::vector<std::string> added;
  Transfer->OnAddOnSavedFile = [&](TVMRCatalog* c, const TGUID& guid) {
    added.push_back(c->BaseFolder() + " " + GUIDToString(guid));
  };
  // The first four saves must be refused: a link, a text file, a relative path and a file outside
  // the data folders. The valid one comes last, so LastRefusal still holds the reason for the file
  // outside.
  Start("connect save:" + folder + "/link.dvdat save:" + folder +
            "/notes.txt save:relative.dvdat save:" + elsewhere + " save:" + saved + " remove",
        saved, File("addon.txt"));
  ASSERT_TRUE(Pump([&] { return Transfer->RunningAddOns().empty(); }));  // removed after its saves
  ASSERT_EQ(added.size(), 1u);
  // The position 0 means that the reported catalog folder begins with the measurement's folder.
  EXPECT_EQ(added[0].find(folder), 0u);
  EXPECT_EQ(catalogOf(File("Elsewhere")), elsewhereCatalog);  // not rewritten
  EXPECT_NE(Transfer->LastRefusal().find("outside the data and workspace folders"), std::string::npos)
      << Transfer->LastRefusal();
  SetCatalogWriting(false);
}

TEST_F(AddOns, ProcessesThisModuleDidNotStartAreNotHeard) {
  Start("connect", File("d.dvdat"), File("addon.txt"));
  ASSERT_TRUE(Pump([&] { return Transfer->RunningAddOns()[0].WinHandle != UINT64_MAX; }));
  // The real window of the add-on, so the messages below differ from a genuine one in their
  // sender.
  const uint64_t window = Transfer->RunningAddOns()[0].WinHandle;
  char target[24];
  std::snprintf(target, sizeof target, "%016" PRIX64, Transfer->EventWindow().Id());
  // A forger removes nothing: 1282 carries the window in lParam, which the forge mode leaves 0,
  // so it also claims the add-on's window through a message posted here.
  TReceivedMessage forged{kMsgAddOnRemoved, 0, window, {}, ::getpid(), ::getuid()};
  Transfer->HandleMessage(forged);
  // This process is started by the test and not through Transfer, so its identifier belongs to no
  // listed add-on.
  TPeer forger(File("forge.txt"),
               {{"VSK_TESTPEER_MODE", "forge"}, {"VSK_TESTPEER_FORGE", std::string(target) + " 1282 0"}});
  ASSERT_EQ(forger.Wait(std::chrono::minutes(10)), 0);
  // Serves the window until its queue is empty, so that the forged message has been handled before
  // the list is checked.
  Pump([&] { return Transfer->EventWindow().Queued() == 0; });
  EXPECT_EQ(Transfer->RunningAddOns().size(), 1u);
  // The same message and window as above, now with the process identifier of the add-on as its
  // sender. This one removes the entry.
  TReceivedMessage real{kMsgAddOnRemoved, 0, window, {}, Transfer->RunningAddOns()[0].ProcHandle, ::getuid()};
  Transfer->HandleMessage(real);
  EXPECT_TRUE(Transfer->RunningAddOns().empty());
}

TEST_F(AddOns, AProgramThatCannotStartIsNotListed) {
  // The failure is returned by the start itself, and no entry is left in the list for a process
  // that does not exist.
  EXPECT_FALSE(Transfer->StartAddOn(File("no such program"), File("d.dvdat")));
  EXPECT_TRUE(Transfer->RunningAddOns().empty());
}

}  // namespace
}  // namespace vsk
