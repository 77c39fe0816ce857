#pragma once
// What the tests of the add-on hand-off share: the registry's machine and user layers and the
// runtime folder moved into a temporary folder for the test's lifetime, the error boxes
// collected, and a stand-in add-on program that records the arguments it was started with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"
#include "ui/image/SentToAddOn.h"

namespace vsk::test {

class TAddOnEnvironment {
 public:
  // Below `folder`: "machine", "user" and "run"; the hand-off's boxes go to Boxes.
  explicit TAddOnEnvironment(const std::filesystem::path& folder) : FFolder(folder) {
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> vars[] = {
        {"XDG_CONFIG_DIRS", "machine"}, {"XDG_CONFIG_HOME", "user"}, {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [var, sub] : vars) {
      const char* old = std::getenv(var);
      FKept.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
      fs::create_directories(folder / sub);
      ::setenv(var, (folder / sub).c_str(), 1);
    }
    fs::permissions(folder / "run", fs::perms::owner_all);
    AddOnHandOff().ShowError = [this](const std::string& text) { Boxes.push_back(text); };
  }
  ~TAddOnEnvironment() {
    AddOnHandOff() = {};
    for (auto& [name, value] : FKept)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  TAddOnEnvironment(const TAddOnEnvironment&) = delete;
  TAddOnEnvironment& operator=(const TAddOnEnvironment&) = delete;

  // The add-on's registry entry naming its folder.
  static void Register(TRegistryRoot root, const std::string& name, const std::filesystem::path& folder) {
    auto key = RegistryKey::OpenWrite(root, "SOFTWARE\\Dravelund\\" + name);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("Path", folder.string()));
  }
  // A program in "prog" that writes its arguments, one a line, into "<its name>.args" beside
  // itself.
  std::filesystem::path Stub(const std::string& name,
                             std::filesystem::perms perms = std::filesystem::perms::owner_all) const {
    const std::filesystem::path exe = FFolder / "prog" / name;
    std::filesystem::create_directories(exe.parent_path());
    std::ofstream(exe) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                          "mv \"$0.args.tmp\" \"$0.args\"\n";
    std::filesystem::permissions(exe, perms);
    return exe;
  }
  // The arguments the stub was started with, once it has written them (at most 10 s).
  static std::vector<std::string> ArgsOf(const std::filesystem::path& exe) {
    const std::filesystem::path file = exe.string() + ".args";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  std::vector<std::string> Boxes;

 private:
  std::filesystem::path FFolder;
  std::vector<std::pair<std::string, std::optional<std::string>>> FKept;
};

}  // namespace vsk::test
