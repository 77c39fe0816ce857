#include "scripting/PythonRuntimes.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "platform/FileRead.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr const char* kTriplet = "x86_64-linux-gnu";
constexpr uint16_t kMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr const char* kTriplet = "aarch64-linux-gnu";
constexpr uint16_t kMachine = 183;  // EM_AARCH64
#else
#error "unknown machine: name its library folder and ELF machine here"
#endif

fs::path RealPath(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p : r;
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The library of `version` in `folder`, the versioned soname preferred; empty when none loads.
fs::path LibraryOfVersion(const fs::path& folder, const std::string& version) {
  for (const char* suffix : {".so.1.0", ".so.1", ".so"}) {
    const fs::path candidate = folder / ("libpython" + version + suffix);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && IsLoadableElf(candidate)) return candidate;
  }
  return {};
}

// The newest runtime library in `folder`, with its version.
fs::path NewestLibraryIn(const fs::path& folder, std::string& version) {
  for (const std::string& v : KnownPythonVersions()) {
    fs::path lib = LibraryOfVersion(folder, v);
    if (!lib.empty()) {
      version = v;
      return lib;
    }
  }
  return {};
}

std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  const size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(blanks);
  return s.substr(a, b - a + 1);
}

// "3.11.2" gives "3.11"; empty when it is not a known version. No regular expression: the text
// comes from a file the user picked and may be of any length.
std::string MajorMinor(const std::string& text) {
  const std::string t = Trim(text);
  if (t.find_first_of(" \t") != std::string::npos) return {};
  size_t i = 0;
  if (t.compare(0, 2, "3.") != 0) return {};
  i = 2;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == 2 || (i < t.size() && t[i] != '.')) return {};
  const std::string mm = t.substr(0, i);
  for (const std::string& v : KnownPythonVersions())
    if (v == mm) return v;
  return {};
}

std::optional<TPyVersionInfo> PlainRuntime(const fs::path& folder) {
  for (const fs::path& where : {folder, folder / "lib"}) {
    std::string version;
    fs::path lib = NewestLibraryIn(where, version);
    if (lib.empty()) continue;
    TPyVersionInfo info;
    info.Version = version;
    info.DllPath = where;
    info.InstallPath = folder;
    info.LibraryFile = lib;
    return info;
  }
  return std::nullopt;
}

std::optional<TPyVersionInfo> VirtualEnv(const fs::path& folder, const std::vector<fs::path>& systemFolders,
                                         const fs::path& embeddedFolder) {
  std::string cfg;
  if (!ReadFileBytes(folder / "pyvenv.cfg", cfg)) return std::nullopt;
  const TPyVenvConfig config = ParsePyVenvConfig(cfg);
  const std::string& home = config.Home;
  const std::string& version = config.Version;
  if (home.empty() || !fs::path(home).is_absolute()) return std::nullopt;
  fs::path program;
  for (const char* name : {"python3", "python"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / "bin" / name, ec))) {
      program = folder / "bin" / name;
      break;
    }
  }
  if (program.empty()) return std::nullopt;
  const fs::path homePath = fs::path(home).lexically_normal();
  const fs::path basePrefix = homePath.filename() == "bin"
                                  ? homePath.parent_path()
                                  : (homePath.has_filename() ? homePath : homePath.parent_path());

  std::optional<TPyVersionInfo> base;
  if (!embeddedFolder.empty() && IsFolder(embeddedFolder) &&
      (RealPath(basePrefix) == RealPath(embeddedFolder) || RealPath(homePath) == RealPath(embeddedFolder))) {
    base = PlainRuntime(embeddedFolder);
    if (base && !version.empty() && base->Version != version) base.reset();
  } else {
    const fs::path wanted = RealPath(basePrefix);
    for (const TPyVersionInfo& r : FindSystemRuntimes(systemFolders)) {
      if (RealPath(r.InstallPath) != wanted) continue;
      if (!version.empty() && r.Version != version) continue;
      base = r;
      break;
    }
  }
  if (!base) return std::nullopt;
  TPyVersionInfo info = *base;
  info.InstallPath = folder;
  info.Executable = program;
  info.IsRegistered = false;
  info.IsAllUsers = false;
  return info;
}

}  // namespace

TPyVenvConfig ParsePyVenvConfig(const std::string& Text) {
  TPyVenvConfig config;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "home")
      config.Home = value;
    else if ((key == "version" || key == "version_info") && config.Version.empty())
      config.Version = MajorMinor(value);
  }
  return config;
}

const std::vector<std::string>& KnownPythonVersions() {
  static const std::vector<std::string> versions = {"3.14", "3.13", "3.12", "3.11", "3.10", "3.9", "3.8"};
  return versions;
}

std::string PythonLibraryVersion(const std::string& FileName) {
  static const std::regex re(R"(^libpython(3\.\d+)\.so(\.\d+)*$)");
  std::smatch m;
  if (!std::regex_match(FileName, m, re)) return {};
  for (const std::string& v : KnownPythonVersions())
    if (v == m[1].str()) return v;
  return {};
}

bool IsLoadableElf(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  unsigned char h[20] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
  if (std::memcmp(h,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return false;
  const bool is64 = h[4] == 2;
  if (is64 != (sizeof(void*) == 8)) return false;
  if (h[5] != 1) return false;  // little-endian
  const uint16_t type = static_cast<uint16_t>(h[16] | (h[17] << 8));
  const uint16_t machine = static_cast<uint16_t>(h[18] | (h[19] << 8));
  return type == 3 /* ET_DYN */ && machine == kMachine;
}

std::vector<fs::path> SystemLibraryFolders() {
  const std::string t = kTriplet;
  const std::vector<fs::path> candidates = {
      "/usr/local/lib/" + t, "/usr/local/lib", "/lib/" + t, "/usr/lib/" + t, "/lib", "/usr/lib", "/lib64",
      "/usr/lib64"};
  std::vector<fs::path> result;
  std::set<fs::path> seen;
  for (const fs::path& c : candidates) {
    if (!IsFolder(c)) continue;
    if (seen.insert(RealPath(c)).second) result.push_back(RealPath(c));
  }
  return result;
}

fs::path PrefixOfLibraryFolder(const fs::path& Folder) {
  fs::path p = Folder.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  for (fs::path q = p; q.has_relative_path(); q = q.parent_path()) {
    if (q.filename() == "lib" || q.filename() == "lib64") return q.parent_path();
  }
  return p;
}

std::vector<TPyVersionInfo> FindSystemRuntimes(const std::vector<fs::path>& Folders) {
  std::vector<TPyVersionInfo> result;
  std::set<std::pair<std::string, fs::path>> seen;
  for (const std::string& v : KnownPythonVersions()) {
    for (const fs::path& folder : Folders) {
      const fs::path lib = LibraryOfVersion(folder, v);
      if (lib.empty()) continue;
      const fs::path prefix = PrefixOfLibraryFolder(RealPath(folder));
      if (!seen.insert({v, prefix}).second) continue;
      TPyVersionInfo info;
      info.Version = v;
      info.DllPath = folder;
      info.InstallPath = prefix;
      info.LibraryFile = lib;
      info.IsRegistered = true;
      info.IsAllUsers = true;
      std::error_code ec;
      const bool conda = fs::is_directory(prefix / "conda-meta", ec);
      info.DisplayName = (conda ? "Conda " : "Python ") + v + " (" + info.SysArchitecture + ")";
      result.push_back(std::move(info));
    }
  }
  return result;
}

std::optional<TPyVersionInfo> RuntimeInFolder(const fs::path& Folder, const std::string& DisplayPrefix,
                                              bool AllowPlainFolder,
                                              const std::vector<fs::path>& SystemFolders,
                                              const fs::path& EmbeddedFolder) {
  if (Folder.empty() || !Folder.is_absolute() || !IsFolder(Folder)) return std::nullopt;
  std::optional<TPyVersionInfo> info;
  if (AllowPlainFolder) info = PlainRuntime(Folder);
  if (!info) info = VirtualEnv(Folder, SystemFolders, EmbeddedFolder);
  if (!info) return std::nullopt;
  info->DisplayName = DisplayPrefix + " (" + info->Version + ")";
  return info;
}

}  // namespace vsk
