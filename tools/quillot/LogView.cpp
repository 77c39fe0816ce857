/*
 * Chooses the messages of a TLogDocument to show and keeps them as ascending message indices in
 * FLines. UpdateView offers only messages that came after FLastEntry, so a changed filter takes
 * effect on older ones only after Clear. LineText builds a line's text on demand from the chosen
 * columns, and Find searches that same text, so hidden columns are not searched. The settings
 * functions read and write the user's registry values in a fixed order.
 */
#include "tools/quillot/LogView.h"

#include <algorithm>

#include "platform/registry/Registry.h"

namespace vsk::quillot {

namespace {

constexpr char kSettingsKey[] = "Software\\Dravelund\\Quillot";
// In the order of ShowLevel and ShowColumn, whose index picks the name.
const char* const kLevelValues[4] = {"ShowError", "ShowWarn", "ShowInfo", "ShowDebug"};
const char* const kColumnValues[4] = {"ShowTime", "ShowThread", "ShowID", "ShowMessage"};

// The level's item of the level filter; levels outside the four count as the nearest one.
int LevelItem(int32_t level) { return std::clamp(level, -2, 1) + 2; }

}  // namespace

// A selected error line goes from (255,192,192) to (207,144,144); the marker's red of 12 stops at
// 0.
QColor LevelColor(int32_t Level, bool Selected) {
  QColor c;
  switch (Level) {
    case kSkipMarkerLevel: c = QColor(12, 255, 255); break;
    case -2: c = QColor(255, 192, 192); break;
    case -1: c = QColor(255, 255, 192); break;
    case 0: c = QColor(240, 240, 240); break;
    default: c = QColor(255, 255, 255); break;
  }
  if (Selected) c = QColor(std::max(c.red() - 0x30, 0), std::max(c.green() - 0x30, 0), std::max(c.blue() - 0x30, 0));
  return c;
}

void LoadViewSettings(TViewSettings& s) {
  const std::unique_ptr<RegistryKey> key = RegistryKey::OpenRead(rrCurrentUser, kSettingsKey);
  if (!key) return;
  // Leaves the target as it was when the value is missing; the result tells the caller whether to
  // read on.
  auto readBool = [&](const char* name, bool& target) {
    const std::optional<int32_t> v = key->ReadInteger(name);
    if (v) target = *v != 0;
    return v.has_value();
  };
  if (!readBool("Live", s.Live) || !readBool("AutoScroll", s.AutoScroll)) return;
  s.DefaultVisIDs.clear();
  const std::optional<std::string> saved = key->ReadString("IDs");
  // Unlike the other values, a missing "IDs" does not end the reading; it only records that there
  // is no saved choice.
  s.HasVisIDs = saved.has_value();
  const std::string ids = saved.value_or("");
  // "cam;net;" gives cam and net, as SplitFields drops the empty field after the last separator.
  for (std::string_view id : SplitFields(ids, ';')) s.DefaultVisIDs.emplace_back(id);
  if (!readBool("LimitLines", s.LimitLines)) return;
  const std::optional<int32_t> limit = key->ReadInteger("LineLimit");
  if (!limit) return;
  s.LineLimit = *limit;
  for (int i = 0; i < 4; ++i)
    if (!readBool(kLevelValues[i], s.ShowLevel[i])) return;
  for (int i = 0; i < 4; ++i)
    if (!readBool(kColumnValues[i], s.ShowColumn[i])) return;
}

bool SaveViewSettings(const TViewSettings& s, const std::vector<std::string>& CheckedIDs) {
  const std::unique_ptr<RegistryKey> key = RegistryKey::OpenWrite(rrCurrentUser, kSettingsKey);
  if (!key) return false;
  std::string ids;
  for (const std::string& id : CheckedIDs) ids += id + ";";
  // The first write that fails stops the later ones, and Flush runs only when all have succeeded.
  bool ok = key->WriteInteger("Live", s.Live) && key->WriteInteger("AutoScroll", s.AutoScroll) &&
            key->WriteString("IDs", ids) && key->WriteInteger("LimitLines", s.LimitLines) &&
            key->WriteInteger("LineLimit", s.LineLimit);
  for (int i = 0; i < 4; ++i) ok = ok && key->WriteInteger(kLevelValues[i], s.ShowLevel[i]);
  for (int i = 0; i < 4; ++i) ok = ok && key->WriteInteger(kColumnValues[i], s.ShowColumn[i]);
  return ok && key->Flush();
}

// The skip marker has no source and passes every filter. A source index beyond SourceChecked
// counts as unchecked.
bool TLogView::Passes(const TMsg& m) const {
  if (m.iID < 0) return true;
  const bool source = static_cast<size_t>(m.iID) < SourceChecked.size() && SourceChecked[m.iID];
  return source && Settings.ShowLevel[LevelItem(m.Level)];
}

void TLogView::Clear() {
  FLines.clear();
  FLastEntry = 0;
  // The hit is a line number of the list just emptied, so it goes too.
  FindIndex = -1;
  FindPosX = 0;
}

void TLogView::Refill() {
  Clear();
  UpdateView();
}

bool TLogView::UpdateView() {
  const std::vector<TMsg>& messages = FDoc.Messages();
  if (FLastEntry > messages.size()) FLastEntry = 0;
  // A negative limit counts as 0, which shows nothing; without a limit the bound is never reached.
  const size_t limit = Settings.LimitLines ? static_cast<size_t>(std::max(Settings.LineLimit, 0)) : SIZE_MAX;
  // Walk from the newest back, so that a limit keeps the newest lines.
  std::vector<uint32_t> added;
  for (size_t i = messages.size(); i > FLastEntry && added.size() < limit; --i)
    if (Passes(messages[i - 1])) added.push_back(static_cast<uint32_t>(i - 1));
  // Moves on even when no message passed, so the rejected ones are not tested again on the next
  // call.
  FLastEntry = messages.size();
  if (Settings.LimitLines && limit == 0) FLines.clear();
  if (added.empty()) return false;
  // `added` holds the newest first; reversing it keeps FLines ascending, which the binary search
  // in LineOfMessage needs.
  FLines.insert(FLines.end(), added.rbegin(), added.rend());
  // With a limit of 100, 95 lines shown and 10 new ones, the oldest 5 leave.
  if (FLines.size() > limit) FLines.erase(FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(FLines.size() - limit));
  return true;
}

int64_t TLogView::LineOfMessage(uint32_t msg) const {
  const auto it = std::lower_bound(FLines.begin(), FLines.end(), msg);
  return it != FLines.end() && *it == msg ? it - FLines.begin() : -1;
}

QString TLogView::LineText(size_t line) const {
  const TMsg& m = LineMsg(line);
  QString text;
  if (Settings.ShowColumn[colTime]) text += " " + QString::fromStdString(FormatLogTime(m.Time)) + " | ";
  if (Settings.ShowColumn[colThread]) {
    // The digits of the largest thread number plus two blanks: 6 places for the initial 1000.
    // Lines drawn after a larger number arrives become wider.
    const int width = static_cast<int>(std::to_string(FDoc.MaxThread()).size()) + 2;
    text += QString::number(m.ThreadID).rightJustified(width) + " | ";
  }
  if (Settings.ShowColumn[colID]) {
    const std::string_view id = FDoc.ID(m);
    text += QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))
                .rightJustified(static_cast<int>(FDoc.MaxIDLen())) +
            " | ";
  }
  if (Settings.ShowColumn[colMessage]) {
    const std::string_view msg = FDoc.Text(m);
    text += QString::fromUtf8(msg.data(), static_cast<qsizetype>(msg.size()));
  }
  return text;
}

int64_t TLogView::Find(const QString& Text, bool MatchCase, bool Down, bool NewSearch, int64_t Current) {
  const QString needle = MatchCase ? Text : Text.toLower();
  FindPosY = static_cast<int32_t>(needle.size());
  const int64_t count = static_cast<int64_t>(FLines.size());
  int64_t start = NewSearch ? (Down ? 0 : count - 1) : std::clamp<int64_t>(Current, 0, std::max<int64_t>(count - 1, 0));
  for (int64_t i = start; needle.size() > 0 && i >= 0 && i < count; i += Down ? 1 : -1) {
    QString line = LineText(static_cast<size_t>(i));
    if (!MatchCase) line = line.toLower();
    // Going on from the last hit, the line is blanked up to the hit's end so that a later hit in
    // the same line is found. For a hit at position 5 of length 3 the first 7 characters become
    // blanks; the length stays, so positions remain right.
    if (!NewSearch && i == start && i == FindIndex && FindPosX > 0)
      line.replace(0, std::min<qsizetype>(FindPosX + FindPosY - 1, line.size()), QString(std::min<qsizetype>(FindPosX + FindPosY - 1, line.size()), ' '));
    const qsizetype at = line.indexOf(needle);
    if (at >= 0) {
      FindIndex = i;
      FindPosX = static_cast<int32_t>(at) + 1;
      return i;
    }
  }
  // With no hit remembered, the next search looks at its starting line from the first character.
  FindIndex = -1;
  FindPosX = 0;
  return -1;
}

}  // namespace vsk::quillot
