#pragma once
// The plot data files (".dat") of the script plot windows: text lines of white-space separated
// numbers, the first column x and every further one a curve, with comment lines (any line with
// a letter other than the exponent's E or e) around them; the last comment line of two words,
// unless it starts with "#", names the x and the y axis.

#include <string>
#include <string_view>
#include <vector>

namespace vsk::scriptplot {

struct TPlotDataTable {
  std::vector<float> x;
  std::vector<std::vector<float>> Columns;  // one per curve, each as long as x
  std::string XTitle = "x", YTitle = "y";
  std::vector<std::string> Comments;  // in file order, the title line taken out
};

struct TPlotDataParse {
  bool Ok = false;
  std::string Error;  // why the text was refused, for the user
  TPlotDataTable Table;
};

// Reads the text of a plot data file; a text it refuses gives the reason and no table.
TPlotDataParse ParsePlotData(std::string_view Text);
// Reads the file; a missing or unreadable file is refused like a malformed one.
TPlotDataParse ReadPlotDataFile(const std::string& FileName);

}  // namespace vsk::scriptplot
