// Which laser-driver library the plug-in binds, and when it refuses one.

#include <gtest/gtest.h>

#include "tests/plugins/laser/PluginHost.h"

namespace morvi::test {
namespace {

constexpr TPluginHandle kHandle = 0x77;

const std::string kDriver = "[Driver 0]\nSerial = A\nModule 1 = VCY\nModule 2 = VUX\nModule 100 = VLY\n";

TEST(LibraryBinding, VersionsCompareNumberByNumber) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {
      {"1.1.32.", true},  {"1.2.32.", true},  {"1.1.100", true},
      {"1.1.31.", false}, {"1.0.40.", false}, {"1.1.4.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PluginHost host(std::string("LibVersion = ") + c.version + "\n" + kDriver);
    if (c.accepted) {
      EXPECT_EQ(host.Open(kHandle, "A"), 0);
    } else {
      EXPECT_EQ(host.Open(kHandle, "A"), -2002);
      EXPECT_TRUE(host.Logged(lsError, "Morvi 2 DLL not found"));
      EXPECT_EQ(host.ErrorText(-2002), "Library Morvi2_SimLib.so not up-to-date!");
      EXPECT_EQ(host.OpenCount(0), 0);
    }
  }
}

// All rows give the same code, -2002, so the text alone tells the causes apart. The row's text is
// looked for inside the message, which may hold more than that.
TEST(LibraryBinding, RefusesWhatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string rack;
    const char* text;
  } cases[] = {
      {"no version", "LibVersion = none\n" + kDriver, "Library Morvi2_SimLib.so not up-to-date!"},
      {"no USB layer version", "USBVersion = none\n" + kDriver, "USB-wrapper SVN-version unknown!"},
      {"broken rack", kDriver + "Colour = red\n", "line 6: unknown setting \"Colour\""},
      {"bad module", "[Driver 0]\nModule 1 = VCZ\n", "line 2: unknown module type \"VCZ\""},
      {"twice a slot", "[Driver 0]\nModule 1 = VCY\nModule 1 = VLY\n", "slot 1 given twice"},
      {"bad driver", "[Driver 8]\n", "line 1: expected [Driver 0] to [Driver 7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginHost host(c.rack);
    EXPECT_EQ(host.Open(kHandle, "A"), -2002);
    EXPECT_NE(host.ErrorText(-2002).find(c.text), std::string::npos) << host.ErrorText(-2002);
  }
}

TEST(LibraryBinding, TheRackFileIsNamedByAnAbsolutePath) {
  for (const char* variable : {"rack.conf", "./rack.conf"}) {
    SCOPED_TRACE(variable);
    // This host goes out of scope before the next round builds another, which Load requires.
    auto host = PluginHost::WithVariable(variable);
    EXPECT_EQ(host->Open(kHandle, "A"), -2002);
    EXPECT_EQ(host->ErrorText(-2002),
              std::string("Simulated laser-driver rack file must be named by an absolute path: ") + variable);
  }
  auto host = PluginHost::WithVariable("/nonexistent/folder/rack.conf");
  EXPECT_EQ(host->Open(kHandle, "A"), -2002);
  EXPECT_NE(host->ErrorText(-2002).find("cannot read /nonexistent/folder/rack.conf"), std::string::npos);
}

TEST(LibraryBinding, WithoutTheSimulationTheMakersLibraryIsLookedFor) {
  std::string error;
  if (vsk::DynamicLibrary::OpenSystem("Morvi2_Lib.so", &error) != nullptr)
    GTEST_SKIP() << "the maker's library is installed here";
  // Without a rack text the variable is removed, so the simulation's functions stay unbound in
  // this host and its open counts cannot be asked.
  PluginHost host(std::nullopt);
  EXPECT_EQ(host.Open(kHandle, "A"), -2002);
  EXPECT_TRUE(host.Logged(lsError, "Morvi 2 DLL not found"));
  EXPECT_EQ(host.ErrorText(-2002), "Library Morvi2_Lib.so not found!");
  // The plug-in's own texts must work although no driver library was bound.
  EXPECT_EQ(host.ErrorText(1), "Device is not open");
}

}  // namespace
}  // namespace morvi::test
