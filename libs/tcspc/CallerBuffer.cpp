#include "libs/tcspc/CallerBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zv {

bool IsWritableRange(const void* data, size_t size) {
  if (data == nullptr) return false;
  uintptr_t from = reinterpret_cast<uintptr_t>(data);
  if (size == 0) return true;
  const uintptr_t to = from + size;
  if (to < from) return false;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  // Each line: "start-end perms offset device inode [path]", in ascending address order. The
  // range must be covered by writable mappings without a gap.
  char* line = nullptr;
  size_t capacity = 0;
  bool covered = false;
  while (getline(&line, &capacity, maps) > 0) {
    char* cursor = nullptr;
    const uintptr_t start = std::strtoull(line, &cursor, 16);
    if (*cursor != '-') break;
    const uintptr_t end = std::strtoull(cursor + 1, &cursor, 16);
    if (*cursor != ' ') break;
    if (end <= from) continue;
    if (start > from || cursor[2] != 'w') break;
    from = end;
    if (from >= to) {
      covered = true;
      break;
    }
  }
  std::free(line);
  std::fclose(maps);
  return covered;
}

}  // namespace zv
