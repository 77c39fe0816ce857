#pragma once
// What the plot-box control does apart from its widget: it owns a main plot area and further
// areas linked to one side of it (sharing its range in that direction), lays them out and draws
// them with a legend and an inset picture, keeps the zoom history of the main area's ranges,
// finds the area and the data point under the pointer and composes the readers' tooltips.

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/plot/plotbox/Box.h"

namespace vsk::scriptplot {

// The ranges of the main area's top, bottom, left and right axes at one zoom step.
struct TZoom {
  double Min[4] = {0, 0, 0, 0};
  double Max[4] = {0, 0, 0, 0};
};

// The point of a curve nearest to a pointer position.
struct TNearestPoint {
  const TPlotBoxCurve* Curve = nullptr;  // null when no point lies in the axis ranges
  size_t Index = 0;
  QPoint Screen;
};

class TPlotBoxCore : public TBoxesOwner {
 public:
  // Legend hidden at (10, 10), no inset, border 0; the main area's bottom and left axes with
  // ticks, labels and title.
  TPlotBoxCore();
  ~TPlotBoxCore() override;
  TPlotBoxCore(const TPlotBoxCore&) = delete;
  TPlotBoxCore& operator=(const TPlotBoxCore&) = delete;

  std::unique_ptr<TBox> GetBoxClass(TBoxes& Collection) override {
    return std::make_unique<TBox>(&Collection);
  }

  TBox& MainBox() const { return *FMainBox; }
  TBoxes& Boxes() const { return *FBoxes; }
  TPlotBoxStyles& Styles() const { return *FPlotBoxStyles; }

  // Hides the inset and clears every area; no drawing.
  void Clear();
  void ClearMarkers();
  void ImposeOptions(const TPlotOptionSet& PlotOptions);
  // Areas, styles and their curves, fields and markers of another plot box; legend, inset and
  // zoom history stay.
  void AssignContent(const TPlotBoxCore& Source);

  // The whole plot into R. On the own buffer the legend sits at LegendOrigin; on any other
  // canvas its origin is scaled from the client size to R.
  void Draw(TCanvas& Canvas, const TRect& R, const TStyleRec& Styles, bool OwnBuffer, QSize ClientSize);
  void DrawLegendToCanvas(TCanvas& Canvas, const TRect& ClientRect);
  void DrawCurveLegendToCanvas(const TPlotBoxCurve& Curve, int32_t Index, const TRect& ClientRect,
                               int32_t LeftCol, TCanvas& Canvas) const;
  void DrawFieldLegendToCanvas(const TPlotBoxField& Field, int32_t Index, const TRect& ClientRect,
                               int32_t LeftCol, TCanvas& Canvas) const;

  // Records the main area's current ranges as a new step after the current one.
  void AddZoom();
  TZoom MainRanges() const;

  // The main area when it holds the point, overridden by every further area that holds it.
  TBox* AreaAt(int32_t x, int32_t y) const;
  // Over every curve of the area and every point within its axes' ranges, the first nearest.
  static TNearestPoint NearestPoint(const TBox& Box, int32_t x, int32_t y);
  // The screen reader's read-out and red cross at the pointer, drawn on Image.
  void DrawScreenReader(QImage& Image, const TBox& Box, int32_t x, int32_t y) const;
  // The data reader's tooltip with the nearest point's curve and values, and a red cross on
  // the point; the tooltip on the side away from the pointer. False without a point.
  bool DrawDataReader(QImage& Image, const TBox& Box, int32_t x, int32_t y, const TRect& Client) const;

  std::vector<TZoom> ZoomHistory;
  // −1: the main area scales itself to its data.
  int32_t ZoomIndex = -1;
  bool ShowLegend = false;
  QPoint LegendOrigin{10, 10};
  int32_t LegendWidth = 0, LegendHeight = 0;
  QImage Inset;
  bool HasInset = false;
  // Outer margin in eighths of the tick-font text height.
  int32_t BorderWidth = 0;
  bool NextPlotInCurrentZoomStage = false;

 private:
  std::unique_ptr<TPlotBoxStyles> FPlotBoxStyles;
  std::unique_ptr<TBoxes> FBoxes;
  std::unique_ptr<TBox> FMainBox;
};

}  // namespace vsk::scriptplot
