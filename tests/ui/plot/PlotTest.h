#pragma once
// Helpers of the plot tests: text metrics of known sizes, the plot log captured, and a grid
// with its range set as its axes would set it.

#include <QFont>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/PlotBox.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/VMRPlot.h"

namespace vsk::test {

// Every character is 0.6 × the point size wide, every text cell 1.5 × the point size high (as
// whole pixels): layouts can be worked out by hand.
class TFixedMetrics : public TTextMetrics {
 public:
  int32_t TextWidth(const QFont& font, const QString& text) const override {
    return static_cast<int32_t>(text.size()) * font.pointSize() * 6 / 10;
  }
  int32_t TextHeight(const QFont& font, const QString&) const override { return font.pointSize() * 3 / 2; }
};

// Collects the plot's log lines while it lives.
class TPlotLogCapture {
 public:
  TPlotLogCapture() {
    plotbox::OnLogOutput = [this](int32_t level, const std::string& text) { Lines.push_back({level, text}); };
  }
  ~TPlotLogCapture() { plotbox::OnLogOutput = nullptr; }
  struct TLine {
    int32_t Level;
    std::string Text;
  };
  std::vector<TLine> Lines;
};

// A grid on the rectangle with the ranges, increments and minor counts set in the axes' order.
struct TGridRange {
  double Min = 0, Max = 0;
  bool IsLog = false;
  double Increment = 1;
  int32_t NumMinor = 1;
};
inline void SetRange(TCoordinateGrid& grid, const TGridRange& x, const TGridRange& y) {
  grid.SetXMin(x.Min);
  grid.SetXMax(x.Max);
  grid.SetXIsLog(x.IsLog);
  grid.SetNumMinorX(x.NumMinor);
  grid.SetXIncrement(x.Increment);
  grid.SetYMin(y.Min);
  grid.SetYMax(y.Max);
  grid.SetYIsLog(y.IsLog);
  grid.SetNumMinorY(y.NumMinor);
  grid.SetYIncrement(y.Increment);
}

// The drop regions a plot hands to its panel, kept in order.
class TRegions : public IPlotDropTargets {
 public:
  void ClearDropRegions() override { Regions.clear(); }
  void AddDropRegion(TPlotDropRegion Region) override { Regions.push_back(std::move(Region)); }
  std::vector<TPlotDropRegion> Regions;
};

}  // namespace vsk::test
