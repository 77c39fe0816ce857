/*
 * Checks how Python runtimes are found and listed, mostly on fake library files in a temporary
 * folder, so the results do not hang on what the machine has installed. The first tests take the
 * pure name and path rules alone, the next ones the scan of library folders. The fixture tests
 * then give a TPy4DV the system folders first and an embedded folder or virtual environments
 * after, and read its version list back. The last test uses the machine's real runtime and is
 * skipped where Python 3.11 is not installed under /usr.
 */
#include "scripting/PythonRuntimes.h"

#include <gtest/gtest.h>

#include "scripting/Py4DVUnit.h"
#include "tests/scripting/ScriptingTestSupport.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::TTempFolder;
using test::WriteFakeLibrary;
using test::WriteText;

std::vector<std::string> Names(const std::vector<TPyVersionInfo>& v) {
  std::vector<std::string> n;
  for (const auto& i : v) n.push_back(i.DisplayName);
  return n;
}

TEST(PythonLibraryName, VersionOfFileName) {
  // An empty version means the name is refused. Minor versions 8 to 14 count, so 3.7 and 3.15 lie
  // just outside the range, and a tail such as ".bak" after the library number spoils an otherwise
  // good name.
  const std::pair<const char*, const char*> cases[] = {
      {"libpython3.11.so.1.0", "3.11"}, {"libpython3.8.so", "3.8"},
      {"libpython3.14.so.1", "3.14"},   {"libpython3.so", ""},
      {"libpython3.7.so.1.0", ""},      {"libpython3.15.so.1.0", ""},
      {"libpython3.11.a", ""},          {"python311.dll", ""},
      {"libpython3.11.so.1.0.bak", ""},
  };
  for (const auto& [name, version] : cases) EXPECT_EQ(PythonLibraryVersion(name), version) << name;
}

TEST(PythonLibraryName, PrefixOfLibraryFolder) {
  // The multiarch folder sits one level below lib, so two levels go here and one for a plain lib
  // or lib64. A folder that is no library folder is its own prefix, as /opt/python shows.
  EXPECT_EQ(PrefixOfLibraryFolder("/usr/lib/x86_64-linux-gnu"), fs::path("/usr"));
  EXPECT_EQ(PrefixOfLibraryFolder("/opt/conda/lib"), fs::path("/opt/conda"));
  EXPECT_EQ(PrefixOfLibraryFolder("/usr/lib64/"), fs::path("/usr"));
  EXPECT_EQ(PrefixOfLibraryFolder("/opt/python"), fs::path("/opt/python"));
}

TEST(SystemRuntimes, AllKnownVersionsNewestFirstOncePerPrefix) {
  TTempFolder t;
  const fs::path multiarch = t / "usr/lib/x86_64-linux-gnu";
  // 3.7 and 3.15 are written as well and must be missing from the result. The mixed order shows
  // that versions are sorted as numbers: as text, 3.9 would come before 3.14.
  for (const char* v : {"3.8", "3.9", "3.10", "3.11", "3.12", "3.13", "3.14", "3.7", "3.15"})
    WriteFakeLibrary(multiarch / ("libpython" + std::string(v) + ".so.1.0"));
  WriteFakeLibrary(multiarch / "libpython3.so");
  WriteFakeLibrary(multiarch / "libpython3.11.so");      // the development link beside it
  WriteFakeLibrary(t / "usr/lib/libpython3.12.so.1.0");  // same prefix, other folder
  WriteFakeLibrary(t / "opt/conda/lib/libpython3.12.so.1.0");
  // Conda keeps a conda-meta folder in its prefix; the entry for this prefix is expected under the
  // name Conda.
  fs::create_directories(t / "opt/conda/conda-meta");
  WriteFakeLibrary(t / "opt/i386/lib/libpython3.13.so.1.0", false);  // another word size
  WriteText(t / "opt/text/lib/libpython3.13.so.1.0", "not a library");

  // The last three folders add nothing: a 32-bit library, a text file with a library's name and a
  // folder that does not exist. None of them is an error.
  const auto found = FindSystemRuntimes(
      {multiarch, t / "usr/lib", t / "opt/conda/lib", t / "opt/i386/lib", t / "opt/text/lib", t / "missing"});
  // 3.12 appears twice because it lies under two prefixes, while its second copy under usr is
  // dropped.
  EXPECT_EQ(Names(found),
            (std::vector<std::string>{"Python 3.14 (64bit)", "Python 3.13 (64bit)", "Python 3.12 (64bit)",
                                      "Conda 3.12 (64bit)", "Python 3.11 (64bit)", "Python 3.10 (64bit)",
                                      "Python 3.9 (64bit)", "Python 3.8 (64bit)"}));
  // The two 3.12 entries take places 2 and 3, which puts 3.11 at 4.
  const TPyVersionInfo& py311 = found[4];
  // Of the two 3.11 files in the folder, the one with the full library number is taken, not the
  // development link.
  EXPECT_EQ(py311.LibraryFile, multiarch / "libpython3.11.so.1.0");
  EXPECT_EQ(py311.InstallPath, t / "usr");
  EXPECT_TRUE(py311.IsRegistered);
  EXPECT_FALSE(py311.IsVirtualEnv());
  EXPECT_EQ(found[3].InstallPath, t / "opt/conda");
}

TEST(SystemRuntimes, NoneWithoutLibraries) {
  TTempFolder t;
  TPy4DV holder({t.Path()});
  EXPECT_TRUE(holder.PyVersions().empty());
  std::vector<std::string> sent;
  // Set before the engine is asked for, so that the refusal is caught.
  holder.OnPySendData = [&](void*, const std::string& s) { sent.push_back(s); };
  // Index 0 is already out of range in an empty list: no engine is made and one message is sent.
  holder.CreatePyEngine(0);
  EXPECT_EQ(holder.PythonEngine(), nullptr);
  EXPECT_EQ(sent, (std::vector<std::string>{"No valid python version selected."}));
}

// A fake system with one runtime, a program folder and places for environments.
class RuntimeFolders : public ::testing::Test {
 protected:
  // Two runtimes under one prefix: a holder on FLib starts with two entries, the 2u that the tests
  // below count from.
  void SetUp() override {
    FLib = T / "usr/lib/x86_64-linux-gnu";
    WriteFakeLibrary(FLib / "libpython3.11.so.1.0");
    WriteFakeLibrary(FLib / "libpython3.12.so.1.0");
  }
  // The interpreter is an empty file: it has to be there, but it is not run to accept the
  // environment.
  void MakeVenv(const fs::path& at, const std::string& cfg) {
    WriteText(at / "pyvenv.cfg", cfg);
    WriteText(at / "bin/python3", "");
  }
  TTempFolder T;
  fs::path FLib;
};

TEST_F(RuntimeFolders, EmbeddedFolderComesFirst) {
  TPy4DV holder({FLib});
  // Written after the holder was built, so it is found when the embedded path is set and not by
  // the holder's first scan.
  WriteFakeLibrary(T / "bin/PyEmbedded/lib/libpython3.11.so.1.0");
  WriteFakeLibrary(T / "bin/PyEmbedded/lib/libpython3.so");
  holder.SetEmbeddedPythonPath(T / "bin/PyEmbedded");
  // The embedded runtime leads although 3.12 is newer; version order holds only among the system
  // entries behind it.
  ASSERT_EQ(Names(holder.PyVersions()),
            (std::vector<std::string>{"DV Python (3.11)", "Python 3.12 (64bit)", "Python 3.11 (64bit)"}));
  EXPECT_EQ(holder.PyVersions()[0].DllPath, T / "bin/PyEmbedded/lib");
  EXPECT_EQ(holder.PyVersions()[0].InstallPath, T / "bin/PyEmbedded");
}

TEST_F(RuntimeFolders, FoldersWithoutRuntimeAreIgnored) {
  TPy4DV holder({FLib});
  fs::create_directories(T / "empty");
  WriteFakeLibrary(T / "only3/libpython3.so");
  WriteFakeLibrary(T / "old/libpython3.7.so.1.0");
  // Each path goes through both setters, as embedded folder and as environment, and neither may
  // add an entry.
  for (const fs::path& p : {T / "empty", T / "only3", T / "old", T / "missing", fs::path("relative")}) {
    holder.SetEmbeddedPythonPath(p);
    holder.SetPythonEnvPath(p);
  }
  EXPECT_EQ(holder.PyVersions().size(), 2u);
}

TEST_F(RuntimeFolders, UserVirtualEnvironmentsResolveTheirBase) {
  WriteFakeLibrary(T / "bin/PyEmbedded/libpython3.11.so.1.0");
  struct Case {
    const char* Name;
    std::string Cfg;
    const char* Shown;  // empty when refused
    fs::path Library;
  };
  // The home key names the base's bin folder. That folder is not created here, so the base must be
  // found from the path alone.
  const std::string usrBin = (T / "usr/bin").string();
  // The version is cut to two parts, 3.12.1.final.0 giving 3.12, and must match a library of the
  // base: 3.10.1 finds none and is refused. Without a version the newest library of the base wins,
  // here 3.12 over 3.11. A home that is missing, relative or without libraries is refused too.
  const Case cases[] = {
      {"debian", "home = " + usrBin + "\ninclude-system-site-packages = false\nversion = 3.11.2\n",
       "User Python (3.11)", FLib / "libpython3.11.so.1.0"},
      {"noblank", "home=" + usrBin + "\nversion_info = 3.12.1.final.0\n", "User Python (3.12)",
       FLib / "libpython3.12.so.1.0"},
      {"noversion", "home = " + usrBin + "\n", "User Python (3.12)", FLib / "libpython3.12.so.1.0"},
      {"embedded", "home = " + (T / "bin/PyEmbedded").string() + "\nversion = 3.11.4\n", "User Python (3.11)",
       T / "bin/PyEmbedded/libpython3.11.so.1.0"},
      {"otherversion", "home = " + usrBin + "\nversion = 3.10.1\n", "", {}},
      {"elsewhere", "home = " + (T / "opt/bin").string() + "\n", "", {}},
      {"relative", "home = usr/bin\n", "", {}},
      {"nohome", "version = 3.11.2\n", "", {}},
  };
  for (const Case& c : cases) {
    // A new holder for each case, as accepted environments stay in the list.
    TPy4DV holder({FLib});
    holder.SetEmbeddedPythonPath(T / "bin/PyEmbedded");
    const size_t before = holder.PyVersions().size();
    const fs::path env = T / "envs" / c.Name;
    MakeVenv(env, c.Cfg);
    holder.SetPythonEnvPath(env);
    if (std::string(c.Shown).empty()) {
      EXPECT_EQ(holder.PyVersions().size(), before) << c.Name;
      continue;
    }
    ASSERT_EQ(holder.PyVersions().size(), before + 1) << c.Name;
    // An accepted environment goes to the front, even before the embedded runtime.
    const TPyVersionInfo& v = holder.PyVersions()[0];
    EXPECT_EQ(v.DisplayName, c.Shown) << c.Name;
    EXPECT_EQ(v.LibraryFile, c.Library) << c.Name;
    // The install path is the environment itself, though the library comes from its base.
    EXPECT_EQ(v.InstallPath, env) << c.Name;
    EXPECT_EQ(v.Executable, env / "bin/python3") << c.Name;
  }
}

TEST_F(RuntimeFolders, UserFolderIsNeverAPlainRuntime) {
  // A library lying in a folder the user picks is not loaded: only system or shipped runtimes.
  TPy4DV holder({FLib});
  // The same layout is accepted as an embedded folder in EmbeddedFolderComesFirst; only the way it
  // is handed over differs.
  WriteFakeLibrary(T / "downloads/lib/libpython3.11.so.1.0");
  holder.SetPythonEnvPath(T / "downloads");
  EXPECT_EQ(holder.PyVersions().size(), 2u);
  // A venv without its interpreter program is not one either.
  WriteText(T / "noprog/pyvenv.cfg", "home = " + (T / "usr/bin").string() + "\n");
  holder.SetPythonEnvPath(T / "noprog");
  EXPECT_EQ(holder.PyVersions().size(), 2u);
}

TEST_F(RuntimeFolders, SameEnvironmentTwiceIsListedTwiceNewestFirst) {
  TPy4DV holder({FLib});
  MakeVenv(T / "a", "home = " + (T / "usr/bin").string() + "\nversion = 3.11.0\n");
  MakeVenv(T / "b", "home = " + (T / "usr/bin").string() + "\nversion = 3.12.0\n");
  holder.SetPythonEnvPath(T / "a");
  holder.SetPythonEnvPath(T / "b");
  holder.SetPythonEnvPath(T / "a");
  // Two system entries and three additions, with no check for repeats. Newest means added last,
  // not the higher version: a with 3.11 stands before b with 3.12.
  ASSERT_EQ(holder.PyVersions().size(), 5u);
  EXPECT_EQ(holder.PyVersions()[0].InstallPath, T / "a");
  EXPECT_EQ(holder.PyVersions()[1].InstallPath, T / "b");
  EXPECT_EQ(holder.PyVersions()[2].InstallPath, T / "a");
}

TEST(SystemRuntimes, DebianVenvOnTheInstalledRuntimeResolves) {
  const auto system = FindSystemRuntimes(SystemLibraryFolders());
  bool has311 = false;
  // The prefix must be /usr, since the environment below names /usr/bin as its home.
  for (const auto& r : system) has311 = has311 || (r.Version == "3.11" && r.InstallPath == "/usr");
  if (!has311) GTEST_SKIP() << "no Debian python 3.11 runtime";
  TTempFolder t;
  WriteText(t / "venv/pyvenv.cfg",
            "home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.11.2\n");
  fs::create_directories(t / "venv/bin");
  fs::create_symlink("/usr/bin/python3.11", t / "venv/bin/python3");
  TPy4DV holder;
  holder.SetPythonEnvPath(t / "venv");
  ASSERT_FALSE(holder.PyVersions().empty());
  EXPECT_EQ(holder.PyVersions()[0].DisplayName, "User Python (3.11)");
  // A match at position 0 means the name starts so; the numbers after .so may differ between
  // systems.
  EXPECT_EQ(holder.PyVersions()[0].LibraryFile.filename().string().rfind("libpython3.11.so", 0), 0u);
}

}  // namespace
}  // namespace vsk
