/*
 * Recovers the process's arguments from /proc/self/cmdline, so no caller has to pass them on from
 * main, and searches such a list for switches. Both searches share one test for the "open" switch,
 * because the argument after it is a folder and must not be taken for a switch. Letter case is
 * folded for ASCII only.
 */
#include "platform/CommandLine.h"

#include <filesystem>

#include "platform/FileRead.h"

namespace vsk {

std::vector<std::string> CommandLineArguments() {
  std::string all;
  ReadFileBytes("/proc/self/cmdline", all);
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    // Stepping just past the zero keeps empty arguments: "a\0\0b\0" gives "a", "" and "b".
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

namespace {
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsOpenSwitch(std::string_view a) {
  return !a.empty() && (a[0] == '-' || a[0] == '/') && SameText(a.substr(1), "open");
}

bool IsExistingPath(const std::string& a) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing; a path that
  // cannot be examined counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(a, ec));
}
}  // namespace

bool FindCmdLineSwitch(std::span<const std::string> args, std::string_view name) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (k > 0 && IsOpenSwitch(args[k - 1])) continue;
    if (a.size() != name.size() + 1 || (a[0] != '-' && a[0] != '/')) continue;
    if (SameText(std::string_view(a).substr(1), name) && !IsExistingPath(a)) return true;
  }
  return false;
}

std::string CmdLineOpenFolder(std::span<const std::string> args) {
  for (size_t k = 0; k + 1 < args.size(); ++k)
    if (IsOpenSwitch(args[k])) return args[k + 1];
  return {};
}

}  // namespace vsk
