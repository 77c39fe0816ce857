#pragma once
// The text form of a plot box's data: the plotted curves as tab-separated columns (one X column
// shared by curves with equal x values, "-" for empty cells) or the first field of the main
// area as a grid with its x values across and its y values down.

#include <functional>
#include <string>
#include <vector>

#include "ui/plot/plotbox/Box.h"

namespace vsk::scriptplot {

// The column set of the curve export; NaN marks an empty cell, columns may differ in length.
struct TExportData {
  std::vector<std::string> HeadLines;
  std::vector<std::vector<double>> Data;
};

// Fills the column set in place of the curves (an owner that knows its data better).
using TASCIIExportHandler = std::function<void(TExportData& Data)>;

// A number as the text exports write it: 15 significant digits, fixed notation from 0.00001,
// in the decimal separator of the number texts.
std::string ExportNumber(double Value);

// The columns of the curves of the main area and then of every visible further area; hidden
// areas are left out, as the user does not see their curves.
TExportData CollectCurveColumns(const TBox& MainBox, const TBoxes& Boxes);
// The header line and one line per row of the columns (OnASCIIExport supplies them when set);
// nothing without any value.
void CurCurvesToASCII(const TBox& MainBox, const TBoxes& Boxes, const TASCIIExportHandler& OnASCIIExport,
                      std::vector<std::string>& List);
// The first field of the main area: "-" and the x values, then per row its y value and the
// values; nothing for a field of fewer than two columns or rows.
void CurFieldToASCII(const TBox& MainBox, std::vector<std::string>& List);
// The lines of "Visible Curves...": the field when the main area has one, else the curves.
std::vector<std::string> VisibleDataLines(const TBox& MainBox, const TBoxes& Boxes,
                                          const TASCIIExportHandler& OnASCIIExport);
// Every line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& Lines);

}  // namespace vsk::scriptplot
