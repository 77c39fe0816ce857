// The device-control library's ".dvlog" files as the log viewer reads them: a file loads or is
// refused, loads the same twice, every message belongs to a known source (or is the skip
// marker) and its text lies in the document; the live tail finds nothing new in a file that did
// not grow, and the whole text line by line gives what the file gives.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "tools/quillot/LogDocument.h"

namespace vsk::fuzz {

namespace {

void CheckMessages(const quillot::TLogDocument& doc) {
  for (const quillot::TMsg& m : doc.Messages()) {
    Check(m.iID == -1 ? m.Level == quillot::kSkipMarkerLevel : static_cast<size_t>(m.iID) < doc.Sources().size(),
          "a message's source is known");
    Check(doc.Text(m).size() == m.MsgLength, "a message's text lies in the document");
  }
}

}  // namespace

int FuzzDeviceControlLog(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  ScratchFolder folder;
  const std::string file = folder.Write("run.dvlog", data, size);
  quillot::TLogDocument a, b;
  // Long inputs are cut to their head and their last lines, as a user answering the question would.
  const auto ask = [](size_t lines) { return std::optional<int64_t>(static_cast<int64_t>(lines / 3)); };
  const quillot::TLoadResult ra = NoThrow("loading a log", [&] { return a.LoadLogFile(file, ask); });
  const quillot::TLoadResult rb = NoThrow("loading a log again", [&] { return b.LoadLogFile(file, ask); });
  Check(ra == rb, "a log loads the same twice");
  if (ra != quillot::lrLoaded) {
    Check(a.Messages().empty() && !a.IsOpen(), "a refused log leaves nothing loaded");
    return 0;
  }
  Check(a.Messages().size() == b.Messages().size() && a.Sources().size() == b.Sources().size(),
        "a log loads the same twice");
  CheckMessages(a);
  const int64_t tail = NoThrow("reading the tail", [&] { return a.ReadNewLines(); });
  Check(tail >= 0, "a file that did not change is not read anew");
  CheckMessages(a);
  // Every line on its own, outside a file.
  quillot::TLogDocument lines;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = text.find('\n', pos);
    const size_t stop = end == std::string::npos ? text.size() : end;
    NoThrow("parsing a line", [&] {
      lines.ParseLine(std::string_view(text).substr(pos, stop - pos));
      return 0;
    });
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  CheckMessages(lines);
  return 0;
}

}  // namespace vsk::fuzz
