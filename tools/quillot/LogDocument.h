#pragma once
// The log viewer's model of one ".dvlog" file of the device-control library: its sources, its
// messages (one per line of an entry's text) and the live tail that follows a file still being
// written. Texts are kept in one arena and times in 64 bits, so a log of millions of lines loads
// without an allocation per line and a run longer than 49.7 days keeps its times.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::quillot {

struct TMsg {
  uint64_t Time = 0;       // milliseconds since the log was started
  uint32_t ThreadID = 0;
  int32_t iID = -1;        // index into the sources; -1 for the skip marker
  int32_t Level = 0;       // -2 error, -1 warning, 0 info, 1 debug; -3 the skip marker
  uint64_t MsgOffset = 0;  // the text in the document's arena (UTF-8)
  uint32_t MsgLength = 0;
};

struct TLogSource {
  std::string ID;
  std::string Desc;
};

inline constexpr int32_t kSkipMarkerLevel = -3;
inline constexpr char kSkipMarkerID[] = "...";
inline constexpr size_t kLongFileLines = 10000;
inline constexpr size_t kHeadLines = 100;
inline constexpr size_t kTailChunk = 1048576;

// "%4.2d:%2.2d:%2.2d.%3.3d" of hours, minutes, seconds and milliseconds.
std::string FormatLogTime(uint64_t ms);

// The fields of `text` cut at `separator` by the log's rule: a field also ends at CR, LF or NUL;
// a quote opens a stretch to the next quote of its kind in which the separator does not cut
// (the quotes stay); empty fields are dropped; CR and LF at a field's start are skipped.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);

enum TLoadResult : uint8_t { lrLoaded, lrNotALog, lrCannotOpen };

class TLogDocument {
 public:
  TLogDocument() = default;
  ~TLogDocument() { Close(); }
  TLogDocument(const TLogDocument&) = delete;
  TLogDocument& operator=(const TLogDocument&) = delete;

  // Asked for a file of more than 10000 lines with its line count: how many of the last lines
  // to load, or none (cancelled) for the whole file.
  using TAskLastLines = std::function<std::optional<int64_t>(size_t lineCount)>;

  // Replaces everything by the file's contents and keeps the file open for the tail. A file
  // whose first seven bytes are not "DVDCLog" is refused (lrNotALog) and nothing stays loaded.
  TLoadResult LoadLogFile(const std::string& path, const TAskLastLines& askLastLines = {}, std::string* error = nullptr);
  // Reads what was appended since the last read; a file that became shorter is read again from
  // its start, with the messages emptied (the sources stay). The number of messages added, or
  // -1 after a reset. Nothing happens without an open file.
  int64_t ReadNewLines();
  void Close();
  bool IsOpen() const { return FFile != nullptr; }

  // One line of the log: a source line, the header line or an entry.
  void ParseLine(std::string_view line);
  // The index of the source `id` (exact case), appended with the description (the identifier
  // when it is empty) when new.
  int32_t AddLogSource(std::string_view id, std::string_view desc);

  const std::string& FileName() const { return FFileName; }
  // The file name without folder, with the start time and version once the header was read.
  const std::string& Caption() const { return FCaption; }
  const std::vector<TLogSource>& Sources() const { return FSources; }
  const std::vector<TMsg>& Messages() const { return FMessages; }
  std::string_view Text(const TMsg& m) const { return std::string_view(FArena).substr(m.MsgOffset, m.MsgLength); }
  std::string_view ID(const TMsg& m) const {
    return m.iID >= 0 && static_cast<size_t>(m.iID) < FSources.size() ? std::string_view(FSources[m.iID].ID)
                                                                       : std::string_view(kSkipMarkerID);
  }
  uint32_t MaxThread() const { return FMaxThread; }
  size_t MaxIDLen() const { return FMaxIDLen; }
  // Called with every source as it is added (the window adds its check-list line).
  std::function<void(int32_t index)> OnSourceAdded;
  // Resets made by the tail since the load (a truncated or replaced file).
  uint64_t Resets() const { return FResets; }

 private:
  void Clear(bool keepSources);
  void AddMessage(uint64_t time, uint32_t thread, int32_t iID, int32_t level, std::string_view text);
  void ParseBuffer(std::string_view utf8, bool keepPartial);

  std::string FFileName;
  std::string FCaption;
  std::vector<TLogSource> FSources;
  std::vector<TMsg> FMessages;
  std::string FArena;
  std::string FPartial;  // a last line not yet ended by a line break
  uint32_t FMaxThread = 1000;
  size_t FMaxIDLen = 3;
  std::FILE* FFile = nullptr;
  uint64_t FReadPos = 0;
  uint64_t FResets = 0;
};

}  // namespace vsk::quillot
