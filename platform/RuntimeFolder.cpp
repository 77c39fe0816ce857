/*
 * Picks the folder path, under XDG_RUNTIME_DIR or else /tmp, and returns it only after SafeFolder
 * has created it or accepted the one already there; a refused folder gives an empty string, with
 * no second location tried.
 */
#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vsk {
namespace {

bool SafeFolder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "Cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link that points to a folder fails S_ISDIR.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    if (error) *error = path + " belongs to another user";
    return false;
  }
  // A folder of mode 0755 leaves 055 here and is refused.
  if ((st.st_mode & 077) != 0) {
    if (error) *error = path + " is open to other users";
    return false;
  }
  return true;
}

}  // namespace

std::string PrivateRuntimeFolder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value counts as not set.
  const std::string folder = runtime && *runtime == '/' ? std::string(runtime) + "/Veskaron"
                                                        : "/tmp/Veskaron-" + std::to_string(::getuid());
  return SafeFolder(folder, error) ? folder : std::string();
}

}  // namespace vsk
