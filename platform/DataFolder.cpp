/*
 * Chooses the data folder from the environment, the home folder and what exists on disk, and
 * creates nothing. The choice is worked out afresh on each call, so it can change once the common
 * folder appears. Results pass through WithTrailingSlash, which lets callers append a file name
 * directly.
 */
#include "platform/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace vsk {
namespace {

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::filesystem::path HomeFolder() {
  // An empty HOME counts as unset; the user database is asked next, and the root folder is the
  // last resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

bool Exists(const std::filesystem::path& p) {
  // With an error code nothing is thrown, and a path that cannot be examined counts as absent.
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace

std::string CommonDataFolder() {
  std::filesystem::path base;
  // The base directory specification ignores a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    base = xdg;
  else
    base = HomeFolder() / ".local" / "share";
  return WithTrailingSlash((base / "Dravelund" / "Veskaron").string());
}

std::string FindDataFolder(const std::filesystem::path& programFolder) {
  if (const char* named = std::getenv("VESKARON_DATA"); named != nullptr && *named != '\0') {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(named, ec);
    // If no absolute form can be made, the name is used as it was given.
    return WithTrailingSlash(ec ? std::string(named) : p.string());
  }
  const std::string common = CommonDataFolder();
  const std::filesystem::path local = programFolder / "data";
  if (!Exists(common) && Exists(local)) return WithTrailingSlash(local.string());
  return common;
}

}  // namespace vsk
