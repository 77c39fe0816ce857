#include "platform/CommandLine.h"

#include <fstream>
#include <iterator>

namespace vsk {

std::vector<std::string> CommandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

namespace {
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool FindCmdLineSwitch(std::span<const std::string> args, std::string_view name) {
  for (const std::string& a : args) {
    if (a.size() != name.size() + 1 || (a[0] != '-' && a[0] != '/')) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = Lower(a[i + 1]) == Lower(name[i]);
    if (same) return true;
  }
  return false;
}

}  // namespace vsk
