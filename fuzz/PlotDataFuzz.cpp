// The plot data file ".dat" of the script plot windows: a text it refuses says why and gives no
// table; a table it reads has every curve as long as its x, and its numbers, written again one
// row per line, read back as the same numbers.

#include <cmath>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "ui/plot/plotbox/PlotDataFile.h"

namespace vsk::fuzz {

using scriptplot::ParsePlotData;
using scriptplot::TPlotDataParse;
using scriptplot::TPlotDataTable;

namespace {

// The rows of the table as numbers only; false when a value has no numeric text (infinite or
// not a number), which a data line cannot hold.
bool WriteNumbers(const TPlotDataTable& t, std::string& text) {
  char number[32];
  for (size_t i = 0; i < t.x.size(); ++i) {
    auto put = [&](float v) {
      if (!std::isfinite(v)) return false;
      std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
      text += number;
      return true;
    };
    if (!put(t.x[i])) return false;
    for (const std::vector<float>& column : t.Columns)
      if (!put(column[i])) return false;
    text += "\n";
  }
  return true;
}

}  // namespace

int FuzzPlotData(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  const TPlotDataParse p = NoThrow("reading plot data", [&] { return ParsePlotData(text); });
  if (!p.Ok) {
    Check(!p.Error.empty(), "a refused plot data text says why");
    Check(p.Table.x.empty() && p.Table.Columns.empty(), "a refused plot data text gives no table");
    return 0;
  }
  for (const std::vector<float>& column : p.Table.Columns)
    Check(column.size() == p.Table.x.size(), "every curve is as long as its x");
  std::string again;
  if (!WriteNumbers(p.Table, again)) return 0;
  const TPlotDataParse q = ParsePlotData(again);
  Check(q.Ok, "written plot data reads back: " + q.Error);
  Check(q.Table.x == p.Table.x && q.Table.Columns == p.Table.Columns,
        "written plot data reads back as the same numbers");
  return 0;
}

}  // namespace vsk::fuzz
