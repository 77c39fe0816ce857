/*
 * Locates the program's folders, loads shared libraries and fills tables of function pointers from
 * them. Open and OpenSystem each check the name by their own rule, then share OpenHandle, and
 * return an object that owns the handle. Bound addresses hold only while the library stays loaded,
 * so clear the table before releasing the library unless KeepLoaded was called.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace vsk {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Never the working folder: libraries are loaded from here.
  if (ec) return {};
  return exe.parent_path();
}

std::filesystem::path ModuleFolder(const void* address) {
  Dl_info info{};
  // An address that belongs to no loaded object falls back to the executable's folder.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ProgramFolder();
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) p = info.dli_fname;
  return p.parent_path();
}

namespace {
void* OpenHandle(const std::string& name, std::string* error, bool global) {
  // Drops any older error, so that the message read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open
  // instead of a later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (handle == nullptr && error != nullptr) {
    const char* msg = dlerror();
    *error = msg != nullptr ? msg : "unknown error";
  }
  return handle;
}
}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::filesystem::path& path, std::string* error,
                                                     bool global) {
  if (!path.is_absolute()) {
    if (error != nullptr) *error = "not an absolute path: " + path.string();
    return nullptr;
  }
  std::error_code ec;
  // Links are followed, so a link to a library passes, while a folder is refused before dlopen
  // sees it.
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error != nullptr) *error = "file not found: " + path.string();
    return nullptr;
  }
  void* handle = OpenHandle(path.string(), error, global);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenSystem(const std::string& soname, std::string* error,
                                                           bool global) {
  // dlopen takes a name with a slash as a path and skips the standard search.
  if (soname.find('/') != std::string::npos) {
    if (error != nullptr) *error = "a system library is named without a folder: " + soname;
    return nullptr;
  }
  void* handle = OpenHandle(soname, error, global);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, soname));
}

DynamicLibrary::~DynamicLibrary() {
  if (FHandle != nullptr && !FKeepLoaded) dlclose(FHandle);
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(FHandle, name); }

bool BindEntryPoints(const DynamicLibrary& library, std::span<const EntryPoint> table,
                     std::string* missing) {
  for (const EntryPoint& e : table) {
    void* address = library.Symbol(e.Name);
    if (address == nullptr) {
      if (missing != nullptr) *missing = e.Name;
      // With three rows and the second missing, this withdraws the first address, already stored,
      // and nulls the other two slots as well.
      ClearEntryPoints(table);
      return false;
    }
    *e.Slot = address;
  }
  return true;
}

void ClearEntryPoints(std::span<const EntryPoint> table) {
  for (const EntryPoint& e : table) *e.Slot = nullptr;
}

bool VersionHasPrefix(std::string_view version, std::string_view prefix) {
  // substr stops at the end of a short version, so "1.0" does not match the prefix "1.0.".
  return version.substr(0, prefix.size()) == prefix;
}

}  // namespace vsk
