/*
 * Turns the data of a plot into lines of tab-separated text. VisibleDataLines chooses between the
 * field of the main area and the curves. Curves are first gathered into columns, by a handler or
 * from the areas themselves, and then written row by row; a field is written directly.
 * JoinLinesCrLf makes one text of the lines.
 */
#include "ui/plot/plotbox/PlotBoxText.h"

#include <algorithm>
#include <cmath>

#include "platform/FloatText.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {

namespace {

// Values closer than this count as the same x.
constexpr double kSameX = 1e-15;

bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  // Equal infinities need the second test, since their difference is NaN and fails the first. A
  // NaN matches nothing, not even another NaN.
  for (size_t i = 0; i < n; ++i)
    if (!(std::fabs(a[i] - b[i]) <= kSameX) && !(a[i] == b[i])) return false;
  return true;
}

// CurrentX is the index of the X column in force, -1 before the first one. It carries over from
// area to area, so a further area with the same x adds no X column. Only the latest X column is
// compared: curves with x values A, B, A give three X columns.
void AddCurves(const TBox& Box, TExportData& Data, int& CurrentX) {
  for (const TPlotBoxCurve& c : Box.Curves) {
    // An axis set on the curve itself goes before the one its position names.
    const TAxis& xa = c.XAxis ? *c.XAxis : Box.Axis(c.XAxPos);
    const TAxis& ya = c.YAxis ? *c.YAxis : Box.Axis(c.YAxPos);
    if (CurrentX < 0 || !SameValues(Data.Data[static_cast<size_t>(CurrentX)], c.x)) {
      Data.HeadLines.push_back(xa.Title() + "[" + xa.AxUnit() + "]X");
      Data.Data.push_back(c.x);
      CurrentX = static_cast<int>(Data.Data.size()) - 1;
    }
    Data.HeadLines.push_back(c.Name + "[" + ya.AxUnit() + "]");
    std::vector<double> y(c.y.size());
    // A point marked as not valid becomes an empty cell; points beyond the end of Valid count as
    // valid.
    for (size_t i = 0; i < y.size(); ++i) y[i] = i < c.Valid.size() && !c.Valid[i] ? std::nan("") : c.y[i];
    Data.Data.push_back(std::move(y));
  }
}

}  // namespace

std::string ExportNumber(double Value) {
  return FormatFloatGeneral(Value, 15, DecimalSeparator());
}

TExportData CollectCurveColumns(const TBox& MainBox, const TBoxes& Boxes) {
  TExportData data;
  int currentX = -1;
  AddCurves(MainBox, data, currentX);
  for (int32_t i = 0; i < Boxes.Count(); ++i)
    if (const TBox* b = Boxes.GetItem(i); b && b->Visible()) AddCurves(*b, data, currentX);
  return data;
}

void CurCurvesToASCII(const TBox& MainBox, const TBoxes& Boxes, const TASCIIExportHandler& OnASCIIExport,
                      std::vector<std::string>& List) {
  TExportData data;
  if (OnASCIIExport)
    OnASCIIExport(data);
  else
    data = CollectCurveColumns(MainBox, Boxes);
  // The longest column sets the number of lines: columns of 3 and 2 values give three, the last
  // with "-" in the second column.
  size_t rows = 0;
  for (const auto& column : data.Data) rows = std::max(rows, column.size());
  if (data.Data.empty() || rows == 0) return;

  std::string head;
  for (size_t i = 0; i < data.HeadLines.size(); ++i) head += (i ? "\t" : "") + data.HeadLines[i];
  List.push_back(std::move(head));
  for (size_t r = 0; r < rows; ++r) {
    std::string line;
    for (size_t c = 0; c < data.Data.size(); ++c) {
      if (c) line += '\t';
      const auto& column = data.Data[c];
      line += r >= column.size() || std::isnan(column[r]) ? std::string("-") : ExportNumber(column[r]);
    }
    List.push_back(std::move(line));
  }
}

void CurFieldToASCII(const TBox& MainBox, std::vector<std::string>& List) {
  if (MainBox.Fields.empty()) return;
  const TPlotBoxField& f = MainBox.Fields.front();
  if (f.DimX <= 1 || f.DimY <= 1) return;
  // DimX points span DimX - 1 steps: x from 0 to 10 with DimX 5 gives 0, 2.5, 5, 7.5, 10. The
  // check above keeps the divisor from being zero.
  const double dx = (f.x1 - f.x0) / (f.DimX - 1), dy = (f.y1 - f.y0) / (f.DimY - 1);
  std::string head = "-";
  for (int32_t c = 0; c < f.DimX; ++c) head += "\t" + ExportNumber(f.x0 + c * dx);
  List.push_back(std::move(head));
  for (int32_t r = 0; r < f.DimY; ++r) {
    std::string line = ExportNumber(f.y0 + r * dy);
    for (int32_t c = 0; c < f.DimX; ++c) {
      // The grid is stored column first: z[c][r].
      const auto cu = static_cast<size_t>(c), ru = static_cast<size_t>(r);
      // A grid shorter than its dimensions has empty cells, never a read past its end.
      const bool has = cu < f.z.size() && ru < f.z[cu].size();
      line += "\t" + (has ? ExportNumber(f.z[cu][ru]) : std::string("-"));
    }
    List.push_back(std::move(line));
  }
}

std::vector<std::string> VisibleDataLines(const TBox& MainBox, const TBoxes& Boxes,
                                          const TASCIIExportHandler& OnASCIIExport) {
  std::vector<std::string> lines;
  // A field takes precedence even when it is too small to be written; the result is then empty and
  // the curves are not used instead.
  if (!MainBox.Fields.empty())
    CurFieldToASCII(MainBox, lines);
  else
    CurCurvesToASCII(MainBox, Boxes, OnASCIIExport, lines);
  return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\r\n";
  return s;
}

}  // namespace vsk::scriptplot
