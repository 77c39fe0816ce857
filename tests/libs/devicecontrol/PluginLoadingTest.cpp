// Loading the plug-ins of the "Plugins" folder beside the library: which files are taken, which
// checks a plug-in must pass, and what the library says about the others.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/libs/devicecontrol/PluginFixture.h"

namespace dvdctest {
namespace {

using PluginLoadingTest = PluginTest;

// True when the held lines contain every one of `expected` (parts of lines), in this order.
bool HasLinesInOrder(const std::vector<std::string>& held, const std::vector<std::string>& expected) {
  // The position only moves forward: each search starts behind the line that matched the part
  // before, so one held line cannot serve two parts. Held lines x, a, y, b contain the parts a, b
  // in order, but not b, a. An empty list of parts is met by any held lines.
  auto at = held.begin();
  for (const std::string& part : expected) {
    at =
        std::find_if(at, held.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    if (at == held.end()) return false;
    // The check above has ruled out end(), so this step is valid. It may reach end() itself; a
    // further part is then not found and the result is false.
    ++at;
  }
  return true;
}

// The files are put in place before LoadPlugins, since the library looks into the folder as it
// loads. The list is compared as a whole, so its order counts too: Plugin_Lean.so comes first
// although it was added second.
TEST_F(PluginLoadingTest, PluginsOfTheFolderAreLoadedAndListed) {
  AddMock("Full", "Plugin_Mock.so");
  AddMock("Minimal", "Plugin_Lean.so");
  // Not plug-ins by their names: never loaded.
  AddMock("Full", "Other.so");
  // Each of these is a complete mock, so only its name can keep it out: here something follows the
  // .so, the next begins with a small p, and the last has no Plugin_ in front.
  AddMock("Full", "Plugin_Mock.so.1");
  AddMock("Full", "plugin_lower.so");
  AddMock("Full", "Helper.so");
  LoadPlugins();

  EXPECT_EQ(LoadedPlugins(), (std::vector<std::string>{"  - MockLaser: Plugin_Lean.so Version: 3.2",
                                                       "  - MockLaser: Plugin_Mock.so Version: 3.2"}));
  // The message is expected to name the folder by its resolved path. If the test directory were
  // reached through a symbolic link, the plain path would not match the text.
  const auto folder = std::filesystem::weakly_canonical(PluginFolder()).string();
  EXPECT_TRUE(HasHeldLine("0;Plugins;Search for plugins in path: " + folder));
  EXPECT_TRUE(HasHeldLine("0;Plugins;Plugin Plugin_Mock.so successfully as Type: \"MockLaser\" loaded."));
  EXPECT_TRUE(HasHeldLine("0;Plugins;Plugin Plugin_Lean.so successfully as Type: \"MockLaser\" loaded."))
      << "a plug-in without the optional entry points loads";
  for (const char* name : {"Other.so", "Plugin_Mock.so.1", "plugin_lower.so", "Helper.so"})
    EXPECT_FALSE(LibraryIsLoaded(PluginFolder() / name)) << name;
  EXPECT_EQ(Mock().RegisterCount(), 1) << "the call-backs are handed over once";
  // The folder does not become a place where libraries are looked up by name.
  void* helper = dlopen("Helper.so", RTLD_NOW | RTLD_NOLOAD);
  // The first call only asks whether a library of that name is already loaded; this one lets the
  // loader search its usual places. A handle from either means that the name could be resolved,
  // which fails the test.
  if (helper == nullptr) helper = dlopen("Helper.so", RTLD_NOW);
  EXPECT_EQ(helper, nullptr);
  if (helper != nullptr) dlclose(helper);
}

// The first look comes before the folder exists. The second needs a fresh load, because a folder
// created afterwards is only seen when the library starts again.
TEST_F(PluginLoadingTest, AnEmptyOrMissingFolderLoadsNothing) {
  EXPECT_TRUE(LoadedPlugins().empty()) << "no Plugins folder";
  std::filesystem::create_directories(PluginFolder());
  LoadPlugins();
  EXPECT_TRUE(LoadedPlugins().empty()) << "an empty Plugins folder";
}

// Each case changes one thing about a mock that would otherwise load: its contract version, the
// result of its type query or its set of exports. The contract 01.0 is refused although it equals
// 1.0 as a number, so the version is judged as text.
TEST_F(PluginLoadingTest, RefusedPluginsAreUnloadedWithTheirWarningAndNeverGetTheCallBacks) {
  struct Case {
    const char* Variant;
    const char* Contract;
    const char* TypeDescResult;
    // Parts of held lines, in the order in which they must appear. A case may leave out the start
    // of a line that an earlier case spells out.
    std::vector<std::string> Warnings;
  } cases[] = {
      {"Full",
       "2.0",
       "0",
       {"-1;Plugins;Plugin Plugin_Mock.so is not compatible with this Software version (we need 1.x but DLL "
        "Plugin Version is 2.0)"}},
      {"Full", "01.0", "0", {"(we need 1.x but DLL Plugin Version is 01.0)"}},
      {"Full", "", "0", {"(we need 1.x but DLL Plugin Version is )"}},
      {"Full",
       "1.0",
       "7",
       {"-1;Plugins;Plugin Plugin_Mock.so Plugin_GetTypeDesc() showed Error: Unknown  error 7"}},
      {"LacksTypeDesc",
       "1.0",
       "0",
       {"-1;Plugins;Plugin Plugin_Mock.so has no \"Plugin_GetTypeDesc\" entry."}},
      {"LacksGetValueClose",
       "1.0",
       "0",
       {"-1;Plugins;Plugin Plugin_Mock.so mandatory entry \"Plugin_CloseDevice\" not found.",
        "-1;Plugins;Plugin Plugin_Mock.so mandatory entry \"Plugin_GetValue\" not found.",
        "-1;Plugins;Plugin Plugin_Mock.so was not loaded, at least one mandatory entry point is missing."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Variant) + " contract \"" + c.Contract + "\"");
    // Both variables are set before the mock is first opened, because it reads them at load.
    // Setting them after Mock() would test the values of the round before.
    SetEnv("MOCK_PLUGIN_CONTRACT", c.Contract);
    SetEnv("MOCK_PLUGIN_TYPEDESC_RESULT", c.TypeDescResult);
    const auto file = AddMock(c.Variant);
    {
      // Held by the test, so that it can be asked after the library let it go.
      MockPlugin held = Mock();
      LoadPlugins();
      EXPECT_TRUE(LoadedPlugins().empty());
      EXPECT_TRUE(HasLinesInOrder(HeldLines(), c.Warnings)) << ::testing::PrintToString(HeldLines());
      // The count is read while the test still holds the plug-in; after the block its exports
      // could no longer be called.
      EXPECT_EQ(held.RegisterCount(), 0) << "a refused plug-in never learns the library's call-backs";
    }
    // This check has to stand behind the block: as long as the test's own handle is open, the file
    // stays loaded whatever the library did.
    EXPECT_FALSE(LibraryIsLoaded(file)) << "the library unloaded it";
  }
}

// The counterpart of the refused versions 2.0, 01.0 and the empty text. All four begin with 1 and
// a dot; what follows may be a higher number, nothing at all or words.
TEST_F(PluginLoadingTest, ContractVersionsOfTheFirstGenerationLoad) {
  for (const char* contract : {"1.0", "1.7", "1.", "1.0.9 beta"}) {
    SCOPED_TRACE(contract);
    SetEnv("MOCK_PLUGIN_CONTRACT", contract);
    AddMock("Full");
    LoadPlugins();
    EXPECT_EQ(LoadedPlugins(), std::vector<std::string>{"  - MockLaser: Plugin_Mock.so Version: 3.2"});
  }
}

// Plug-ins run with the host's rights: only what no other user can change is loaded.
TEST_F(PluginLoadingTest, FilesAndFoldersThatOthersMayChangeAreRefused) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* What;
    bool NeedsRoot;
    std::function<void(const std::filesystem::path& folder)> Spoil;
    // The file names expected in the list. Where only Plugin_A.so is spoiled, Plugin_B.so must
    // still load; where the folder is spoiled, neither may.
    std::vector<std::string> Loaded;
    std::string Warning;
  } cases[] = {
      {"a group-writable folder",
       false,
       [](const auto& f) { chmod(f.c_str(), 0775); },
       {},
       " may be written by other users, no plugin is loaded."},
      {"a world-writable folder",
       false,
       [](const auto& f) { chmod(f.c_str(), 0757); },
       {},
       " may be written by other users, no plugin is loaded."},
      {"a group-writable file",
       false,
       [](const auto& f) { chmod((f / "Plugin_A.so").c_str(), 0775); },
       {"Plugin_B.so"},
       "-1;Plugins;Plugin Plugin_A.so may be written by other users, it is not loaded."},
      {"a world-writable file",
       false,
       [](const auto& f) { chmod((f / "Plugin_A.so").c_str(), 0757); },
       {"Plugin_B.so"},
       "-1;Plugins;Plugin Plugin_A.so may be written by other users, it is not loaded."},
      {"a symbolic link",
       false,
       [](const auto& f) {
         // The link leads to an unchanged plug-in file, so the link itself is the only ground for
         // the refusal.
         std::filesystem::rename(f / "Plugin_A.so", f.parent_path() / "elsewhere.so");
         std::filesystem::create_symlink(f.parent_path() / "elsewhere.so", f / "Plugin_A.so");
       },
       {"Plugin_B.so"},
       "-1;Plugins;Plugin Plugin_A.so is not a regular file, it is not loaded."},
      {"a folder with a plug-in's name",
       false,
       [](const auto& f) {
         // The file has to go first, since a directory cannot be created under a name that a file
         // still holds.
         std::filesystem::remove(f / "Plugin_A.so");
         std::filesystem::create_directory(f / "Plugin_A.so");
       },
       {"Plugin_B.so"},
       "-1;Plugins;Plugin Plugin_A.so is not a regular file, it is not loaded."},
      {"a folder that is a symbolic link",
       false,
       [](const auto& f) {
         std::filesystem::rename(f, f.parent_path() / "RealPlugins");
         std::filesystem::create_directory_symlink(f.parent_path() / "RealPlugins", f);
       },
       {},
       " is not a folder, no plugin is loaded."},
      {"a file of another user",
       true,
       [](const auto& f) { EXPECT_EQ(chown((f / "Plugin_A.so").c_str(), 65534, 65534), 0); },
       {"Plugin_B.so"},
       "-1;Plugins;Plugin Plugin_A.so belongs to another user, it is not loaded."},
      {"a folder of another user",
       true,
       [](const auto& f) { EXPECT_EQ(chown(f.c_str(), 65534, 65534), 0); },
       {},
       " belongs to another user, no plugin is loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.NeedsRoot && !root) continue;  // only root can give a file away
    Host.Close();
    // Applied to a symbolic link, remove_all deletes the link and not the folder behind it. That
    // is why RealPlugins and elsewhere.so, left by the link cases, are removed separately.
    std::filesystem::remove_all(PluginFolder());
    std::filesystem::remove_all(Dir / "bin" / "RealPlugins");
    std::filesystem::remove(Dir / "bin" / "elsewhere.so");
    AddMock("Full", "Plugin_A.so");
    AddMock("Full", "Plugin_B.so");
    // Spoiling comes after both copies, because AddMock writes into the folder and sets the rights
    // of its files, and before the load, which judges what it then finds.
    c.Spoil(PluginFolder());
    LoadPlugins();
    std::vector<std::string> loaded;
    // Cuts the file name out of a list line. In "  - MockLaser: Plugin_B.so Version: 3.2" the
    // first colon with a space is at 13, so the name starts at 15; Plugin_A.so and Plugin_B.so
    // both have 11 characters. Names of another length would need another cut.
    for (const std::string& line : LoadedPlugins()) loaded.push_back(line.substr(line.find(": ") + 2, 11));
    EXPECT_EQ(loaded, c.Loaded);
    EXPECT_TRUE(HasHeldLine(c.Warning)) << ::testing::PrintToString(HeldLines());
    EXPECT_FALSE(LibraryIsLoaded(PluginFolder() / "Plugin_A.so"));
  }
}

}  // namespace
}  // namespace dvdctest
