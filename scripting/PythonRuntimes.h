#pragma once
// Finding the Python runtimes the script editor can bind: those installed in the system's
// library folders, a runtime folder shipped beside the program ("PyEmbedded"), and virtual
// environments the user picks, which are taken only when their base is one of the first two.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vsk {

// One runtime as offered in the version list.
struct TPyVersionInfo {
  std::string DisplayName;            // "Python 3.11 (64bit)", "DV Python (3.11)", ...
  std::string Version;                // "3.11"
  std::filesystem::path DllPath;      // the folder of the runtime library
  std::filesystem::path InstallPath;  // the interpreter's home (a venv's own folder for a venv)
  std::string SysArchitecture = "64bit";
  bool IsRegistered = false;  // found in the system's library folders
  bool IsAllUsers = false;
  std::string PythonPath;
  std::string HelpFile;
  std::filesystem::path LibraryFile;  // absolute path of the library that is loaded
  std::filesystem::path Executable;   // a venv's interpreter program, empty otherwise
  bool IsVirtualEnv() const { return !Executable.empty(); }
};

// The seven versions ever offered, newest first.
const std::vector<std::string>& KnownPythonVersions();

// The version of a runtime library's file name ("libpython3.11.so.1.0" gives "3.11"), empty for
// the version-independent "libpython3.so", other names and versions outside the known ones.
std::string PythonLibraryVersion(const std::string& FileName);

// The system's library folders, in the dynamic loader's order, each once (by its real path).
std::vector<std::filesystem::path> SystemLibraryFolders();

// The folder a library folder belongs to: above its "lib" or "lib64" component ("/usr" for
// "/usr/lib/x86_64-linux-gnu"); the folder itself when it has none.
std::filesystem::path PrefixOfLibraryFolder(const std::filesystem::path& Folder);

// The runtimes in `Folders`: per known version, newest first, one per folder and prefix.
// Display name "Python <v> (64bit)", or "Conda <v> (64bit)" under a prefix with "conda-meta".
std::vector<TPyVersionInfo> FindSystemRuntimes(const std::vector<std::filesystem::path>& Folders);

// A runtime kept in `Folder` (the library in it or in its "lib"), or a virtual environment
// there whose base resolves. `AllowPlainFolder` false takes virtual environments only (a folder
// the user chose). The base of a virtual environment must be a runtime of `SystemFolders` or
// the folder `EmbeddedFolder` (when not empty). `DisplayPrefix` gives "<prefix> (<v>)".
std::optional<TPyVersionInfo> RuntimeInFolder(const std::filesystem::path& Folder,
                                              const std::string& DisplayPrefix, bool AllowPlainFolder,
                                              const std::vector<std::filesystem::path>& SystemFolders,
                                              const std::filesystem::path& EmbeddedFolder);

// What a virtual environment's "pyvenv.cfg" says of its base: the folder of the base's
// interpreter ("home", also written "home "), and its version as a known major.minor (empty
// when missing or not known).
struct TPyVenvConfig {
  std::string Home;
  std::string Version;
};
TPyVenvConfig ParsePyVenvConfig(const std::string& Text);

// Whether the file is a shared object of this process's word size and machine.
bool IsLoadableElf(const std::filesystem::path& File);

}  // namespace vsk
