#pragma once
// What the log viewer's list shows of a document: the messages that pass the source and level
// filters, in file order, capped to the newest ones when the line limit is on, each as a line
// of the chosen columns on the colour of its level; the search through the shown lines, and the
// settings the viewer keeps for the user.

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/quillot/LogDocument.h"

namespace vsk::quillot {

enum TColumn : uint8_t { colTime = 0, colThread = 1, colID = 2, colMessage = 3 };

// The background of a line of that level, and of the same line when selected: each channel
// darkened by 0x30, at least 0.
QColor LevelColor(int32_t Level, bool Selected);

struct TViewSettings {
  bool Live = false;
  bool AutoScroll = false;
  std::vector<std::string> DefaultVisIDs;
  // False until a saved source list was read: without one every source starts checked, so that
  // a first start shows the file.
  bool HasVisIDs = false;
  bool LimitLines = false;
  int32_t LineLimit = 10000;
  bool ShowLevel[4] = {true, true, true, true};         // error, warning, info, debug
  bool ShowColumn[4] = {true, false, false, true};      // time, thread, ID, message
};

// The user's settings ("Software\Dravelund\Quillot" of the current user's registry). A missing
// boolean or integer ends the reading and the later values keep what `Settings` held.
void LoadViewSettings(TViewSettings& Settings);
// Writes every value; "IDs" gets `CheckedIDs`, each followed by ";".
bool SaveViewSettings(const TViewSettings& Settings, const std::vector<std::string>& CheckedIDs);

class TLogView {
 public:
  explicit TLogView(const TLogDocument& Document) : FDoc(Document) {}

  TViewSettings Settings;
  // Per source index: checked in the source list.
  std::vector<bool> SourceChecked;

  // Offers the messages from LastEntry on; true when lines were added.
  bool UpdateView();
  // Empties the shown lines and offers every message again.
  void Refill();
  void Clear();

  size_t LastEntry() const { return FLastEntry; }
  const std::vector<uint32_t>& Lines() const { return FLines; }  // message indices
  const TMsg& LineMsg(size_t line) const { return FDoc.Messages()[FLines[line]]; }
  QString LineText(size_t line) const;
  // The shown line of message `msg`, -1 when it is not shown.
  int64_t LineOfMessage(uint32_t msg) const;
  bool Passes(const TMsg& m) const;

  // The search, as the find dialog and F3 run it. `Current` is the current line (-1 none).
  // On a hit: the line, and FindIndex / FindPos set. Without: -1 and FindIndex -1.
  int64_t Find(const QString& Text, bool MatchCase, bool Down, bool NewSearch, int64_t Current);
  int64_t FindIndex = -1;
  int32_t FindPosX = 0;  // 1-based position of the hit in its line (0 none)
  int32_t FindPosY = 0;  // length of the searched text

 private:
  const TLogDocument& FDoc;
  std::vector<uint32_t> FLines;
  size_t FLastEntry = 0;
};

}  // namespace vsk::quillot
