#pragma once
// The call journals of our simulated libraries, as the tests read them.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace vsk::test {

// The journal through the library's getter: `get(nullptr, &length)` tells the size, then
// `get(buffer, &length)` copies it.
template <typename Get>
std::string ReadJournal(Get get) {
  int32_t length = 0;
  get(nullptr, &length);
  std::string text(static_cast<size_t>(length), '\0');
  if (get(text.data(), &length) != 0) return {};
  return text.c_str();
}

// The lines of a journal that begin with `prefix`.
inline std::vector<std::string> JournalLines(const std::string& journal, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(journal);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace vsk::test
