#pragma once
// The remembered settings of the plot export dialog: legend, preview size and the three fonts,
// kept in the current user's registry under one key per program and per axis labelling, so
// that every kind of plot keeps its own.

#include <QFont>

#include <optional>
#include <string>
#include <string_view>

#include "ui/plot/plotbox/Box.h"

namespace vsk::scriptplot {

// "Software\Dravelund\PlotExport\<exe>\<K>": K joins the titles and units of the top, left,
// bottom and right axes of the main area and then of every further area. A "/" or "\" inside K
// is written as "%2F" or "%5C" (and "%" as "%25"), so a unit such as "m/s" stays one key.
std::string PlotExportKeyPath(std::string_view ExeName, const TBox& MainBox, const TBoxes& Boxes);
// The file name of the running program, without its folder.
std::string RunningExeName();

struct TFontSettings {
  std::optional<std::string> Name;
  std::optional<int32_t> Size;
  std::optional<bool> Bold, Italic, Underline, StrikeOut;
  // The values present, applied to the font.
  void ApplyTo(QFont& Font) const;
};

// The values found under a key; those missing stay empty.
struct TPlotExportSettings {
  std::optional<bool> ShowLegend;
  std::optional<int32_t> LegX, LegY, Width, Height;
  TFontSettings TitleFont, TicFont, LegendFont;
};

struct TPlotExportLoad {
  TPlotExportSettings Values;  // what was read before any error
  std::string Error;           // a value of the wrong kind, named for the user; empty when none
};

// Nothing read when the key does not exist. Reading stops at the first value stored as another
// kind than the dialog writes (a text where a number belongs).
TPlotExportLoad LoadPlotExportSettings(const std::string& KeyPath);
// Every value, the fonts complete; false when the key cannot be created or written.
struct TPlotExportState {
  bool ShowLegend = false;
  int32_t LegX = 10, LegY = 10, Width = 100, Height = 100;
  QFont TitleFont, TicFont, LegendFont;
};
bool SavePlotExportSettings(const std::string& KeyPath, const TPlotExportState& State);

}  // namespace vsk::scriptplot
