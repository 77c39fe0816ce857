#pragma once
// Replacing a file so that a reader or a crash never sees it half written, and clearing away the
// temporaries that such a write leaves when its process is killed in the middle.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// Writes `contents` to a temporary file beside `path` (created exclusively, with `mode` less the
// umask), flushes it to the disk and renames it into place. On failure the old file is
// untouched, the temporary file is removed, the reason goes to `error` (when not null) and the
// result is false. The first write into a folder clears that folder's stale temporaries.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, std::string* error,
                         mode_t mode = 0666);

// Many files replaced as WriteFileAtomically does, with one flush to the disk for all of them:
// Add writes each to its temporary, Commit flushes the file systems they are on once and then
// renames them into place in the order added. A failed Add or Commit leaves every file of the
// batch that was not yet renamed untouched; the batch's remaining temporaries go with it.
class TAtomicFileBatch {
 public:
  TAtomicFileBatch() = default;
  ~TAtomicFileBatch();
  TAtomicFileBatch(const TAtomicFileBatch&) = delete;
  TAtomicFileBatch& operator=(const TAtomicFileBatch&) = delete;

  bool Add(const std::filesystem::path& path, std::string_view contents, std::string* error,
           mode_t mode = 0666);
  bool Commit(std::string* error);

 private:
  struct TPending {
    std::string Temp, Path;
  };
  std::vector<TPending> FPending;
};

// The program's temporaries are named "<name>.tmp<pid>_<n>" (WriteFileAtomically) and
// ".<name>.<16 hexadecimal digits>.tmp" (the data files' atomic writer, which holds a ClaimTemporary
// on its file while it writes). One is stale when
//  - its writer holds no claim on it and it has been left untouched for kUnclaimedTemporaryAge,
//  - the process its name gives is gone, or
//  - it has been left untouched for kStaleTemporaryAge (a process number used again).
// Nothing else, and no symbolic link, is ever taken for one.
inline constexpr std::chrono::seconds kUnclaimedTemporaryAge{60};
inline constexpr std::chrono::hours kStaleTemporaryAge{1};
// Takes the writer's claim on an open temporary: kept until the descriptor closes, and so also
// ends with its process. False when another holds it.
bool ClaimTemporary(int fd);
// Whether `name` is one of the program's temporary names.
bool IsOwnTemporaryName(std::string_view name);
// Removes the stale temporaries in `folder` (not below it); the number removed.
size_t RemoveStaleTemporaries(const std::filesystem::path& folder);
// The same for `folder` and the folders below it, `depth` levels deep, without following links.
size_t RemoveStaleTemporariesBelow(const std::filesystem::path& folder, int depth);
// RemoveStaleTemporaries, once per folder and process: what a save calls before it writes.
void RemoveStaleTemporariesOnce(const std::filesystem::path& folder);

}  // namespace vsk
