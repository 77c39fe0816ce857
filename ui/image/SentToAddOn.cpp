#include "ui/image/SentToAddOn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/Logging.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

bool StartDetached(const std::string& program, const std::string& dataFile) {
  return QProcess::startDetached(QString::fromStdString(program),
                                 QStringList{QString::fromStdString(dataFile)});
}

void ShowError(const std::string& text) {
  TAddOnHandOff& h = AddOnHandOff();
  if (h.ShowError)
    h.ShowError(text);
  else
    LogError(GUILogSource(), text);
}

// The program a registered path names, when it is one that nobody but its owner (the
// administrator or the user running this program) can replace: a regular, executable file
// after its links are resolved, without write permission for the group or others. Empty with
// the reason otherwise.
std::string TrustedProgram(const std::string& path, std::string& why) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) {
    why = "not found";
    return {};
  }
  if (real != fs::path(path))
    LogInfo(GUILogSource(), "Add-on program " + path + " resolves to " + real.string());
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return {};
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::getuid())) {
    why = "writable by other users";
    return {};
  }
  if (::access(real.c_str(), X_OK) != 0) {
    why = "not executable";
    return {};
  }
  return real.string();
}

bool SentToSelk(const std::string& name, const std::string& fileName) {
  const std::string path = GetSelkPath(name);
  std::error_code ec;
  if (!path.empty() && fs::exists(path, ec)) {
    std::string why;
    const std::string program = TrustedProgram(path, why);
    if (program.empty()) {
      LogError(GUILogSource(), "Add-on program " + path + " refused: " + why);
      ShowError("Unable to start " + name + "\r\n\r\n" + path + ": " + why);
      return false;
    }
    // The add-on reads what it is given: only a plain data file, never a link to elsewhere.
    if (!fs::is_regular_file(fs::symlink_status(fileName, ec))) {
      ShowError("Unable to start " + name + "\r\n\r\n" + fileName + ": not a data file");
      return false;
    }
    TAddOnHandOff& h = AddOnHandOff();
    errno = 0;
    const bool started = h.Start ? h.Start(program, fileName) : StartDetached(program, fileName);
    if (!started) {
      const int err = errno;
      ShowError("Unable to start " + name + "\r\n\r\n" + (err != 0 ? std::strerror(err) : "Unknown error"));
    }
    return started;
  }
  ShowError(name + " not found \r\n" + path);
  return false;
}

}  // namespace

TAddOnHandOff& AddOnHandOff() {
  static TAddOnHandOff handOff;
  return handOff;
}

std::string GetRegistryValue(TRegistryRoot Root, const std::string& KeyPath, const std::string& ValueName) {
  const std::unique_ptr<RegistryKey> key = RegistryKey::OpenRead(Root, KeyPath);
  if (!key) return {};
  return key->ReadString(ValueName).value_or(std::string());
}

std::string GetSelkPath(const std::string& Name) {
  // Only the machine-wide layer names the program: a user's own file could point it anywhere.
  std::string path = GetRegistryValue(rrLocalMachine, "SOFTWARE\\Dravelund\\" + Name, "Path");
  if (path.empty()) {
    ShowError(Name + " is not installed");
    return {};
  }
  if (path.back() != '/') path += '/';
  // The Windows program's ".exe" has no counterpart here: the program is its plain name.
  return path + Name;
}

bool SentToSelkFLIM(const std::string& FileName) {
  return SentToSelk("SelkFLIM", FileName);
}

bool SentToSelkFCS(const std::string& FileName) {
  return SentToSelk("SelkFCS", FileName);
}

}  // namespace vsk
