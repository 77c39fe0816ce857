// Two texts of the script editor's outside world: a virtual environment's "pyvenv.cfg" in a
// folder the user picks, read for its base folder and version, and the text a script prints,
// cut into the lines of the output pane.

#include "fuzz/FuzzSupport.h"
#include "scripting/OutputLineSplitter.h"
#include "scripting/PythonRuntimes.h"

namespace vsk::fuzz {

int FuzzPyVenvConfig(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  const TPyVenvConfig config = NoThrow("reading pyvenv.cfg", [&] { return ParsePyVenvConfig(text); });
  Check(config.Home.size() <= size, "the home folder comes from the text");
  Check(config.Home.empty() || (config.Home.front() != ' ' && config.Home.back() != ' '),
        "the home folder is trimmed");
  bool known = config.Version.empty();
  for (const std::string& v : KnownPythonVersions()) known = known || v == config.Version;
  Check(known, "the version is empty or a known one");
  return 0;
}

int FuzzPythonOutput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string joined;
  TOutputLineSplitter splitter([&](const std::string& line) {
    size_t chars = 0;
    for (const char ch : line) {
      const auto c = static_cast<unsigned char>(ch);
      Check(c >= 0x20 || c == '\t', "a line holds no control character but the tab");
      Check(c != 0x7F, "a line holds no delete character");
      chars += (c & 0xC0) != 0x80;
    }
    Check(chars <= TOutputLineSplitter::kMaxLineLength, "a line has at most 257 characters");
    joined += line;
  });
  // Fed in two parts, as a script's writes arrive, split inside a character when it falls so.
  const size_t half = size / 2;
  NoThrow("splitting output", [&] {
    splitter.Feed(text.substr(0, half));
    splitter.Feed(text.substr(half));
  });
  joined += splitter.Pending();
  std::string kept;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 0x20 && c != 0x7F) || c == '\t') kept += ch;
  }
  CheckEqual(kept, joined, "no character but the control characters is lost or added");
  return 0;
}

}  // namespace vsk::fuzz
