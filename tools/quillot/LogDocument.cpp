/*
 * Turns the raw Windows-1252 bytes of a log file into sources and messages, once in full and then
 * piecemeal as the file grows. LoadLogFile reads all complete lines and sets FReadPos, the byte
 * offset from which ReadNewLines goes on. Both cut the text with CutLine and hand each line to
 * ParseLine, which calls AddLogSource and AddMessage. Messages refer to sources by index and to
 * their text by offset into FArena, so sources are only appended while messages exist, and FArena
 * is emptied together with FMessages.
 */
#include "tools/quillot/LogDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>

#include "platform/Cp1252.h"

namespace vsk::quillot {

namespace {

constexpr char kHeader[] = "DVDCLog";

// Accepts the text only when the whole of it is a number that fits T: "12" gives 12, while "12x",
// "" and an overflowing value give the fallback.
template <class T>
T NumberOr(std::string_view text, T fallback) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// The next line of `text` from `pos`: its end, and where the line after it begins. Lines end at
// CR LF, LF or CR; `ended` tells whether a line break was found.
struct TLineCut {
  size_t End, Next;
  bool Ended;
};
// Needs pos <= text.size(). The CR is sought only before the LF just found, so a text with few CRs
// is not scanned to its end for each line. In "ab\r\ncd" from 0 the result is End 2, Next 4; in
// "ab\rcd" it is End 2, Next 3.
TLineCut CutLine(std::string_view text, size_t pos) {
  const size_t n = text.size();
  const char* base = text.data();
  // The LF first (a fast search), then a lone CR before it.
  const void* lf = std::memchr(base + pos, '\n', n - pos);
  const size_t nl = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : n;
  const void* cr = std::memchr(base + pos, '\r', nl - pos);
  if (cr != nullptr) {
    const size_t i = static_cast<size_t>(static_cast<const char*>(cr) - base);
    // A CR at the very end may be the first half of a CR LF still being written.
    if (i + 1 >= n) return {i, n, false};
    return {i, base[i + 1] == '\n' ? i + 2 : i + 1, true};
  }
  if (lf == nullptr) return {n, n, false};
  return {nl, nl + 1, true};
}

// Windows-1252 to UTF-8, the runs of ASCII (nearly all of a log) copied whole.
std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 16);
  // Start of the ASCII bytes not yet copied; they are flushed when a byte from 0x80 up turns up,
  // and once more after the loop.
  size_t run = 0;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (static_cast<unsigned char>(ansi[i]) < 0x80) continue;
    out.append(ansi.data() + run, i - run);
    out += Cp1252ToUtf8(ansi.substr(i, 1));
    run = i + 1;
  }
  out.append(ansi.data() + run, ansi.size() - run);
  return out;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// 3723004 ms gives "  01:02:03.004": the hours are padded with blanks to four places and may grow
// beyond them.
std::string FormatLogTime(uint64_t ms) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%4.2" PRIu64 ":%2.2" PRIu64 ":%2.2" PRIu64 ".%3.3" PRIu64, ms / 3600000,
                (ms % 3600000) / 60000, (ms % 60000) / 1000, ms % 1000);
  return buffer;
}

// The fields are views into `text` and live no longer than it does. With ';' the text a;"b;c";;d
// gives a, "b;c" and d.
std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
    const size_t start = i;
    bool ended = false;
    while (i < n) {
      const char c = text[i];
      if (c == separator || c == '\r' || c == '\n' || c == '\0') {
        ended = true;
        break;
      }
      if (c == '"' || c == '\'') {
        const size_t close = text.find(c, i + 1);
        // A quote that is never closed takes the rest of the text into the field.
        i = close == std::string_view::npos ? n : close + 1;
        continue;
      }
      ++i;
    }
    if (i > start) fields.push_back(text.substr(start, i - start));
    if (i < n && text[i] == '\0') break;
    if (ended) ++i;
  }
  return fields;
}

// The tail keeps the sources on a reset, so that the indices already handed to OnSourceAdded stay
// valid. FPartial goes in either case, since it belongs to the old contents.
void TLogDocument::Clear(bool keepSources) {
  if (!keepSources) {
    FSources.clear();
    // Three characters also hold kSkipMarkerID, the ID shown for the skip marker.
    FMaxIDLen = 3;
  }
  FMessages.clear();
  FArena.clear();
  FPartial.clear();
  FMaxThread = 1000;
}

void TLogDocument::Close() {
  if (FFile != nullptr) std::fclose(FFile);
  FFile = nullptr;
}

// The first description wins: a source first met in an entry keeps its identifier as description
// even if a source line describes it later.
int32_t TLogDocument::AddLogSource(std::string_view id, std::string_view desc) {
  for (size_t i = 0; i < FSources.size(); ++i)
    if (FSources[i].ID == id) return static_cast<int32_t>(i);
  FSources.push_back(TLogSource{std::string(id), std::string(desc.empty() ? id : desc)});
  FMaxIDLen = std::max(FMaxIDLen, id.size());
  const auto index = static_cast<int32_t>(FSources.size() - 1);
  // Called after the append, so the receiver can already look the index up in Sources().
  if (OnSourceAdded) OnSourceAdded(index);
  return index;
}

void TLogDocument::AddMessage(uint64_t time, uint32_t thread, int32_t iID, int32_t level, std::string_view text) {
  TMsg m;
  m.Time = time;
  m.ThreadID = thread;
  m.iID = iID;
  m.Level = level;
  // An offset and not a pointer, because FArena may move its buffer when it grows.
  m.MsgOffset = FArena.size();
  m.MsgLength = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  FArena.append(text.data(), m.MsgLength);
  FMessages.push_back(m);
  FMaxThread = std::max(FMaxThread, thread);
}

// The first character decides the kind of line. "I;cam:Camera;net" adds cam, described as Camera,
// and net, described as net. A line with fewer than four filled leading fields is dropped before
// it can add a source.
void TLogDocument::ParseLine(std::string_view line) {
  if (line.empty()) return;
  if (line.front() == 'I') {
    const std::vector<std::string_view> fields = SplitFields(line, ';');
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t colon = fields[i].find(':');
      if (colon == std::string_view::npos)
        AddLogSource(fields[i], {});
      else
        AddLogSource(fields[i].substr(0, colon), fields[i].substr(colon + 1));
    }
    return;
  }
  if (line.front() == kHeader[0]) {
    const std::vector<std::string_view> fields = SplitFields(line, ';');
    if (fields.size() >= 3 && fields[0] == kHeader) {
      const size_t slash = FFileName.find_last_of('/');
      FCaption = (slash == std::string::npos ? FFileName : FFileName.substr(slash + 1)) + " started at " +
                 std::string(fields[1]) + " created by DVDeviceControl Version: " + std::string(fields[2]);
    }
    return;
  }
  // An entry: time, thread, source and level, each non-empty, then the text, which runs to the
  // end of the line (it may be empty, and the writer never leaves a ';' in it).
  std::string_view head[4];
  size_t pos = 0;
  for (std::string_view& field : head) {
    const size_t semi = line.find(';', pos);
    if (semi == std::string_view::npos || semi == pos) return;
    field = line.substr(pos, semi - pos);
    pos = semi + 1;
  }
  const std::string_view text = line.substr(pos);
  // A number that cannot be read does not drop the entry: time and thread become 0 and the level
  // becomes 1, debug.
  const uint64_t time = NumberOr<uint64_t>(head[0], 0);
  const uint32_t thread = NumberOr<uint32_t>(head[1], 0);
  const int32_t level = NumberOr<int32_t>(head[3], 1);
  const int32_t iID = AddLogSource(head[2], {});
  // Every backslash-n is a line break of the text; empty pieces between breaks vanish, an
  // empty text is one empty message.
  bool added = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t brk = text.find("\\n", start);
    if (brk == std::string_view::npos) brk = text.size();
    if (brk > start) {
      AddMessage(time, thread, iID, level, text.substr(start, brk - start));
      added = true;
    }
    // For the last piece brk is text.size(), so this steps past the end and finishes the loop. The
    // text a\n\nb gives the two messages a and b, both with the entry's time and thread.
    start = brk + 2;
  }
  if (!added && text.find("\\n") == std::string_view::npos) AddMessage(time, thread, iID, level, {});
}

// With keepPartial an unfinished last line goes to FPartial instead of being parsed. `utf8` must
// therefore not be a view of FPartial itself.
void TLogDocument::ParseBuffer(std::string_view utf8, bool keepPartial) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const TLineCut cut = CutLine(utf8, pos);
    if (!cut.Ended && keepPartial) {
      FPartial.assign(utf8.substr(pos));
      return;
    }
    ParseLine(Trim(utf8.substr(pos, cut.End - pos)));
    pos = cut.Next;
  }
}

TLoadResult TLogDocument::LoadLogFile(const std::string& path, const TAskLastLines& askLastLines,
                                      std::string* error) {
  // The old contents go before the file is opened, so a failed load leaves the document empty.
  Clear(false);
  Close();
  FCaption.clear();
  FFileName = path;
  FReadPos = 0;
  FResets = 0;
  FFile = std::fopen(path.c_str(), "rb");
  if (FFile == nullptr) {
    if (error) *error = "Cannot open file \"" + path + "\". " + std::strerror(errno);
    FFileName.clear();
    return lrCannotOpen;
  }
  std::string raw;
  struct stat st {};
  if (::fstat(fileno(FFile), &st) == 0 && st.st_size > 0) raw.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, FFile)) > 0) raw.append(chunk, got);
  if (raw.size() < 7 || raw.compare(0, 7, kHeader) != 0) {
    if (error) *error = raw.size() < 7 ? "Stream read error" : "Not a DV Device Control Log File";
    Close();
    FFileName.clear();
    return raw.size() < 7 ? lrCannotOpen : lrNotALog;
  }
  const size_t slash = path.find_last_of('/');
  FCaption = slash == std::string::npos ? path : path.substr(slash + 1);
  // A last line without its line break is still being written: the tail takes it once whole.
  size_t whole = raw.size();
  while (whole > 0 && raw[whole - 1] != '\n' && raw[whole - 1] != '\r') --whole;
  if (whole > 0 && raw[whole - 1] == '\r') --whole;  // maybe the CR of a CR LF cut in two
  // Counted in bytes of the file, so it is taken before the conversion to UTF-8 changes the
  // length.
  FReadPos = whole;
  raw.resize(whole);
  const std::string utf8 = AnsiToUtf8(raw);
  raw = std::string();

  size_t lineCount = 0;
  // Counted with the same cutting as the loading loop below, so that `skip` and `index` mean the
  // same lines.
  for (size_t pos = 0; pos < utf8.size(); pos = CutLine(utf8, pos).Next) ++lineCount;
  int64_t skip = 0;
  if (lineCount > kLongFileLines && askLastLines) {
    const std::optional<int64_t> answer = askLastLines(lineCount);
    if (answer && *answer > 0) skip = static_cast<int64_t>(lineCount) - *answer;
  }
  // The head is loaded in any case, so a smaller skip would leave nothing out. The head also
  // brings in the header line and the source lines near the top.
  if (skip < static_cast<int64_t>(kHeadLines)) skip = 0;
  FMessages.reserve(skip > 0 ? lineCount - static_cast<size_t>(skip) + kHeadLines + 1 : lineCount);
  FArena.reserve(utf8.size() / 2);
  size_t pos = 0, index = 0;
  while (pos < utf8.size()) {
    const TLineCut cut = CutLine(utf8, pos);
    if (skip > 0 && index == kHeadLines) {
      AddMessage(0, 0, -1, kSkipMarkerLevel,
                 "... skipped loading of " + std::to_string(skip - static_cast<int64_t>(kHeadLines)) + " Entries");
      FMaxThread = std::max<uint32_t>(FMaxThread, 1000);
    }
    if (skip == 0 || index < kHeadLines || index >= static_cast<size_t>(skip))
      ParseLine(utf8.substr(pos, cut.End - pos));
    pos = cut.Next;
    ++index;
  }
  return lrLoaded;
}

// Detects a replaced file by comparing device and inode of the open file with those now behind the
// name, and a truncated one by its size: with FReadPos at 5000, a size of 1200 starts over.
int64_t TLogDocument::ReadNewLines() {
  if (FFile == nullptr) return 0;
  struct stat opened {}, named{};
  const bool replaced = ::fstat(fileno(FFile), &opened) == 0 && ::stat(FFileName.c_str(), &named) == 0 &&
                        (opened.st_ino != named.st_ino || opened.st_dev != named.st_dev);
  if (replaced) {
    // A writer that put a new file in place of the old one: follow the name.
    if (std::FILE* fresh = std::fopen(FFileName.c_str(), "rb")) {
      std::fclose(FFile);
      FFile = fresh;
      ::fstat(fileno(FFile), &opened);
    }
  }
  bool reset = false;
  if (replaced || static_cast<uint64_t>(opened.st_size) < FReadPos) {
    Clear(true);
    FReadPos = 0;
    ++FResets;
    reset = true;
  }
  // Taken after a possible reset, so the difference at the end cannot go below zero.
  const size_t before = FMessages.size();
  std::string chunk(kTailChunk, '\0');
  while (true) {
    // The seek is needed on the first read after a load, which read to the end of the file but set
    // FReadPos before an unfinished last line.
    if (::fseeko(FFile, static_cast<off_t>(FReadPos), SEEK_SET) != 0) break;
    const size_t got = std::fread(chunk.data(), 1, kTailChunk, FFile);
    if (got == 0) break;
    FReadPos += got;
    std::string_view bytes(chunk.data(), got);
    // Each Windows-1252 byte converts by itself, so a chunk may end anywhere; FPartial is UTF-8
    // already and is not converted again.
    FPartial += AnsiToUtf8(bytes);
    // Moved to a local so that ParseBuffer can store the new remainder in FPartial while it still
    // reads this text.
    std::string pending = std::move(FPartial);
    FPartial.clear();
    ParseBuffer(pending, true);
    if (got < kTailChunk) break;
  }
  // Drops the end-of-file state, which could otherwise keep later reads from seeing appended
  // bytes.
  std::clearerr(FFile);
  // After a reset the messages just read are not counted: the caller has to rebuild all it derived
  // from the old ones.
  return reset ? -1 : static_cast<int64_t>(FMessages.size() - before);
}

}  // namespace vsk::quillot
