// The program's hooks, read from its sources: every public `std::function` member or accessor that
// the tests set must also be set by the program, unless it is listed here as a seam (the program's
// own behaviour stands while it is unset: a dialog, a box, a look-up of the instrument, or an
// observer of what happened) or as a hand-off still to be joined. A hook only tests set is a part
// the user cannot reach; the lists go stale, and the test fails, once the program sets a listed
// hook or the hook is gone. Hooks declared through a named event type are not covered.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Set by tests only; unset, the program does its own work or nothing needs telling.
const std::set<std::string> kTestSeams = {
    "AskBestISMPerformance",
    "Cameras",
    "CheckISMLens",
    "EntryHasFRETResult",
    "FChooseBackupFile",
    "FChooseFile",
    "FConfirmClose",
    "FExecSwitchDialog",
    "FOnConfigurationShown",
    "FOnDeleteChan",  // told of a channel's delete, which happens anyway
    "FOnDetailsShown",
    "FShowError",
    "FShowMessage",
    "OnAlignCreated",
    "OnBatchMerge",
    "OnBatchSorted",
    "OnBeforeSwitch",
    "OnCameraDblClick",  // the map's notice of a double click on the camera marker: nobody listens
    "OnBestPerformanceShown",
    "OnChooseOverviewFile",
    "OnCurrentMeasurementRunning",
    "OnExceptionDialog",
    "OnExec",
    "OnFolderDialog",
    "OnInformation",
    "OnInitCurves",
    "OnJobStarting",  // the run worker's notice before each job, where tests hold one
    "OnLensSelection",
    "OnManZoom",  // the plot box's notices: it zooms, rescales, moves markers and reads by itself
    "OnMarkerMove",
    "OnOpenCSVDialog",
    "OnPlotRescale",
    "OnPopupMenu",
    "OnPositionChanged",  // a selection list's notice of a moved or resized selection
    "OnQuestion",
    "OnSaveCSVDialog",
    "OnOverviewLog",
    "OnSaveImageDialog",
    "OnScreenRead",
    "OnScreenReader",
    "OnSelectionDelete",  // may refuse the Delete key, which deletes when nobody asks
    "OnShowFolderInFileManager",
    "OnShowModal",
    "OnSwitchAttenuator",  // in place of the switch of the instrument's main attenuators
    "ProcessAndSleep",
    "RandomColor",
    "ReadISMRecommendations",
    "ReadISMVectors",
    "ReadLaserTiming",
    "SetpointAlignment",
};

// Not hooks: a worker task's body, filled by aggregate initialisation.
const std::set<std::string> kNotHooks = {"Work"};

// Set by tests only, and unset the program misses the effect: hand-offs still to be joined.
const std::set<std::string> kOpenHandOffs = {
    "OnEditModeDeviceRightClick",  // the block diagram's right click in edit mode
};

bool SkippedFolder(const fs::path& Relative) {
  const std::string first = Relative.begin() == Relative.end() ? "" : Relative.begin()->string();
  return first.rfind("build", 0) == 0 || first == ".git" || first == "tests" || first == "bench" ||
         first == "fuzz";
}

bool TestFolder(const fs::path& Relative) {
  const std::string first = Relative.begin() == Relative.end() ? "" : Relative.begin()->string();
  return first == "tests" || first == "bench" || first == "fuzz";
}

std::string ReadAll(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TSources {
  std::map<std::string, std::string> Hooks;  // name -> header declaring it
  std::vector<std::string> Program, Tests;   // the texts of the sources
  std::set<std::string> Defaulted;           // hooks that hold a default of the program's
};

TSources ReadSources(const fs::path& Root) {
  TSources s;
  // A member "std::function<...> Name;" (with or without a default) or an accessor
  // "static std::function<...>& Name();".
  const std::regex member(R"(^\s*(?:static\s+|extern\s+)?std::function<.*>\s+(\w+)\s*(?:=[^;)]*)?;)");
  const std::regex accessor(R"(^\s*(?:static\s+)?std::function<.*>&\s+(\w+)\(\);)");
  for (auto it = fs::recursive_directory_iterator(Root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), Root);
    if (it->is_directory()) {
      if (relative.begin() != relative.end() &&
          (relative.begin()->string().rfind("build", 0) == 0 || relative.begin()->string() == ".git"))
        it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::string text = ReadAll(it->path());
    if (TestFolder(relative)) {
      s.Tests.push_back(std::move(text));
      continue;
    }
    if (SkippedFolder(relative)) continue;
    if (ext == ".h") {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, member) || std::regex_search(line, m, accessor)) {
          s.Hooks.emplace(m[1].str(), relative.string());
          // A member with a default of its own ("= [..."): the program sets it.
          if (m.size() > 1 && line.find("= [") != std::string::npos) s.Defaulted.insert(m[1].str());
        }
      }
    }
    s.Program.push_back(std::move(text));
  }
  // An accessor whose static starts with a default of the program's: "::Name() {" followed by
  // "static std::function<...> x = [...".
  for (const auto& [name, header] : s.Hooks)
    for (const std::string& t : s.Program) {
      const size_t at = t.find("::" + name + "() {");
      if (at == std::string::npos) continue;
      const std::string body = t.substr(at, 300);
      if (body.find("std::function<") != std::string::npos && body.find("= [") != std::string::npos)
        s.Defaulted.insert(name);
    }
  return s;
}

// An assignment "Name = ..." or "Name() = ...", not a comparison nor a clearing.
bool Sets(const std::vector<std::string>& Texts, const std::string& Name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const std::string& t : Texts)
    for (size_t at = t.find(Name); at != std::string::npos; at = t.find(Name, at + 1)) {
      if (at > 0 && word(t[at - 1])) continue;
      size_t i = at + Name.size();
      if (i < t.size() && word(t[i])) continue;
      auto blanks = [&] {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
      };
      blanks();
      if (t.compare(i, 2, "()") == 0) {
        i += 2;
        blanks();
      }
      if (i + 1 >= t.size() || t[i] != '=' || t[i + 1] == '=') continue;
      ++i;
      blanks();
      // Clearing a hook sets nothing.
      if (t.compare(i, 7, "nullptr") == 0 || t.compare(i, 2, "{}") == 0) continue;
      return true;
    }
  return false;
}

TEST(ProgramHooks, EveryHookTheTestsSetIsSetByTheProgramOrListed) {
  const TSources s = ReadSources(VSK_SOURCE_DIR);
  ASSERT_GT(s.Hooks.size(), 100u) << "the sources were not found under " << VSK_SOURCE_DIR;
  std::set<std::string> onlyTests;
  for (const auto& [name, header] : s.Hooks) {
    if (kNotHooks.count(name) || !Sets(s.Tests, name) || s.Defaulted.count(name) || Sets(s.Program, name))
      continue;
    onlyTests.insert(name);
    EXPECT_TRUE(kTestSeams.count(name) || kOpenHandOffs.count(name))
        << name << " (" << header << ") is set by tests only: set it where the program hands over, "
        << "or list it as a seam";
  }
  for (const std::set<std::string>* list : {&kTestSeams, &kOpenHandOffs})
    for (const std::string& name : *list)
      EXPECT_TRUE(onlyTests.count(name)) << name << " is listed but now set by the program or gone";
}

}  // namespace
}  // namespace vsk
