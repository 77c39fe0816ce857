#pragma once
// Run-time binding of shared libraries: opened only by absolute path, entry points looked up
// by name into a table, all or none.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vsk {

// Folder of the running executable (resolved through /proc/self/exe); empty when that cannot be
// read, so that a library looked up there is refused rather than found in the working folder.
std::filesystem::path ProgramFolder();

// Folder of the shared object that contains `address` (a function of that object).
std::filesystem::path ModuleFolder(const void* address);

// One loaded shared library; unloaded when freed.
class DynamicLibrary {
 public:
  // Opens the library at `path`, which must be absolute; a relative path or a bare name is
  // refused so that nothing is ever found through the search path or the working folder.
  // `global` makes its symbols available to libraries loaded later (RTLD_GLOBAL).
  static std::unique_ptr<DynamicLibrary> Open(const std::filesystem::path& path, std::string* error,
                                              bool global = false);
  // Opens a library installed by its maker through the system's standard search (a soname such
  // as "libnidaqmx.so"); never used for the system's own libraries.
  static std::unique_ptr<DynamicLibrary> OpenSystem(const std::string& soname, std::string* error,
                                                    bool global = false);

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  void* Symbol(const char* name) const;
  // Leaves the library mapped for the life of the process when this object goes (for a library
  // whose functions others keep calling through pointers it handed out).
  void KeepLoaded() { FKeepLoaded = true; }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  DynamicLibrary(void* handle, std::filesystem::path path) : FHandle(handle), FPath(std::move(path)) {}
  void* FHandle;
  std::filesystem::path FPath;
  bool FKeepLoaded = false;
};

// One row of an entry-point table: the exported name and where its address goes.
struct EntryPoint {
  const char* Name;
  void** Slot;
};

template <typename Fn>
EntryPoint Entry(const char* name, Fn*& slot) {
  return EntryPoint{name, reinterpret_cast<void**>(&slot)};
}

// Looks every entry up in table order. When one is missing, every slot is cleared, its name goes
// to `missing` and the result is false: a half-bound library is never used.
bool BindEntryPoints(const DynamicLibrary& library, std::span<const EntryPoint> table,
                     std::string* missing);

// Clears every slot of the table.
void ClearEntryPoints(std::span<const EntryPoint> table);

// True when `version` begins with `prefix` ("1.0.3" has the prefix "1.0.").
bool VersionHasPrefix(std::string_view version, std::string_view prefix);

}  // namespace vsk
