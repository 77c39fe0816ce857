// The histogram plot without a window: its matrix of cells, the plain and detail layouts, the
// phasor frame with its semicircle, lifetime ticks and marks, rescaling to the marginal curves,
// the drop regions, the cells' settings events, and the ROI sets (active index, removing,
// deleting, inverting).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "data/ROIElement.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

using test::TFixedMetrics;

// Remembers every text the plot measured, in order: the phasor's tick labels among them.
class TRecordingMetrics : public TFixedMetrics {
 public:
  // Records the text first and then hands over to the fixed metrics, so recording changes no width
  // and the layout stays the same as with TFixedMetrics alone.
  int32_t TextWidth(const QFont& font, const QString& text) const override {
    Texts.push_back(text.toStdString());
    return TFixedMetrics::TextWidth(font, text);
  }
  // Mutable because TextWidth is const. The list grows over everything measured, so a test that
  // wants one drawing's texts clears it just before that drawing.
  mutable std::vector<std::string> Texts;
};

// The plots are given the address of FMetrics, so they must not outlive the fixture. Plots local
// to a test body end before it.
class HistogramPlotTest : public ::testing::Test {
 protected:
  // Makes a plot with its corner at (0, 0) and an empty callback. The metrics are set before
  // anything is laid out, so sizes don't depend on the fonts installed.
  std::unique_ptr<THistogramPlot> NewPlot(int32_t w, int32_t h) {
    auto plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, w, h}, [] {});
    plot->SetTextMetrics(&FMetrics);
    return plot;
  }
  // The layout on a canvas with the plot's metrics.
  void Layout(THistogramPlot& plot) {
    // The image only gives the painter something to paint on. The layout works from the plot's own
    // rectangle, so one pixel is enough.
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    TPlotCanvas canvas(painter, &FMetrics);
    canvas.SetFont(PlotFontFamily, plot.FontSize());
    plot.SetGeometry(canvas, false);
  }
  // The room an axis asks for, measured with the same metrics as Layout uses. Pass the plot's own
  // font size, or the result can't be compared with the layout.
  int32_t MinWidth(const TAxis& axis, int32_t fontSize) {
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    TPlotCanvas canvas(painter, &FMetrics);
    canvas.SetFont(PlotFontFamily, fontSize);
    return axis.GetMinNecessaryWidth(canvas);
  }
  TRecordingMetrics FMetrics;
};

// The rectangle of a part that the layout gave no place, as opposed to an empty rectangle at a
// real position.
constexpr TPlotRect kNone{-1, -1, -1, -1};

// --- the matrix and its layouts --------------------------------------------------------------

TEST_F(HistogramPlotTest, ANewPlotIsOneMarginalXPlotWithoutCorrelationCells) {
  auto plot = NewPlot(400, 300);
  Layout(*plot);
  EXPECT_EQ(plot->NumXParam(), 1);
  EXPECT_EQ(plot->NumYParam(), 0);
  EXPECT_EQ(plot->Grid()->Name(), "Histogram");
  ASSERT_NE(plot->MargX(0), nullptr);
  EXPECT_EQ(plot->MargY(0), nullptr);
  // With no y parameter there is neither a marginal y plot nor a correlation cell, and the
  // accessors answer null instead of failing.
  EXPECT_EQ(plot->Correl(0, 0), nullptr);
  EXPECT_EQ(plot->Grid()->DrawRect().Left, -1);
  EXPECT_EQ(plot->Grid()->DrawRect().Right, -1);
  EXPECT_EQ(plot->XAxis()->DrawRect(), kNone);
  EXPECT_EQ(plot->XAxis()->Title(), "frq.");
  // One list per cell, corner included, each holding the active position.
  for (int32_t x = -1; x < 1; ++x) {
    ASSERT_NE(plot->GetROIGrid(x, -1), nullptr);
    EXPECT_EQ(plot->GetROIGrid(x, -1)->Count(), 1);
  }
  EXPECT_EQ(plot->GetROIGrid(0, 0), nullptr);
  EXPECT_FALSE(plot->HasROI());
}

TEST_F(HistogramPlotTest, PlainLayoutAlignsColumnsRightAndCountsRowsFromTheBottom) {
  auto plot = NewPlot(460, 460);
  plot->SetNumXParam(2);
  plot->SetNumYParam(2);
  Layout(*plot);
  EXPECT_FALSE(plot->DoDetails());  // 460 / 2.4 is below 200
  // e = g = Round(460 / 2.3) = 200.
  EXPECT_EQ(plot->Correl(0, 0)->DrawRect(), (TPlotRect{60, 200, 260, 400}));
  // Two columns of 200 pixels end at the right edge, 460, which leaves 60 on the left for the
  // marginal y plots. Row 0 lies directly above the marginal x plots, from 200 to 400, and row 1
  // above that, from 0 to 200.
  EXPECT_EQ(plot->Correl(1, 0)->DrawRect(), (TPlotRect{260, 200, 460, 400}));
  EXPECT_EQ(plot->Correl(0, 1)->DrawRect(), (TPlotRect{60, 0, 260, 200}));
  EXPECT_EQ(plot->MargX(1)->DrawRect(), (TPlotRect{260, 400, 460, 460}));
  EXPECT_EQ(plot->MargY(1)->DrawRect(), (TPlotRect{0, 0, 60, 200}));
  // The corner grid gets the 60 × 60 pixels left over where the two marginal strips meet.
  EXPECT_EQ(plot->Grid()->DrawRect(), (TPlotRect{0, 400, 60, 460}));
  // Parameter axes get no room and are not drawn.
  EXPECT_EQ(plot->GetXParamAxis(0)->DrawRect(), (TPlotRect{60, 0, 260, 0}));
  EXPECT_EQ(plot->GetYParamAxis(0)->DrawRect(), (TPlotRect{0, 200, 0, 400}));
  TIndPair pair;
  EXPECT_TRUE(plot->GridIndices(plot->Correl(1, 0), pair));
  EXPECT_EQ(pair, (TIndPair{1, 0}));
  // An index of −1 means that the cell has no parameter in that direction, so a marginal y plot
  // reports only its row.
  EXPECT_TRUE(plot->GridIndices(plot->MargY(1), pair));
  EXPECT_EQ(pair, (TIndPair{-1, 1}));
  EXPECT_FALSE(plot->GridIndices(plot->Grid(), pair));
  // A failed lookup overwrites the pair as well: the {-1, 1} of the previous call is gone, and −2
  // can't be mistaken for the −1 of a marginal plot.
  EXPECT_EQ(pair, (TIndPair{-2, -2}));
}

TEST_F(HistogramPlotTest, DetailLayoutGivesEachParameterItsAxisAbove200PixelCells) {
  auto plot = NewPlot(1000, 800);
  plot->SetNumXParam(2);
  plot->SetNumYParam(1);
  Layout(*plot);
  ASSERT_TRUE(plot->DoDetails());
  // The x parameter axis lies along the bottom, so the width it needs becomes its height. Axis 0
  // is measured and axis 1 checked, as both are expected to take the same strip.
  const int32_t hx = MinWidth(*plot->GetXParamAxis(0), plot->FontSize());
  const TPlotRect ax = plot->GetXParamAxis(1)->DrawRect();
  EXPECT_EQ(ax.Right, 1000);
  EXPECT_EQ(ax.Bottom, 800);
  EXPECT_EQ(ax.Top, 800 - hx);
  EXPECT_GT(plot->GetYParamAxis(0)->DrawRect().Width(), 0);
  // The cells lie inside their column and row, the marginal x plots above the axes.
  EXPECT_LE(plot->MargX(1)->DrawRect().Bottom, ax.Top);
  EXPECT_LE(plot->Correl(1, 0)->DrawRect().Bottom, plot->MargX(1)->DrawRect().Top);
  // The cells must still exceed 200 pixels after the axes have taken their room.
  EXPECT_GT(plot->Correl(0, 0)->DrawRect().Width(), 200);
}

TEST_F(HistogramPlotTest, RebuildingTheMatrixFollowsTheNumbersOfParameters) {
  auto plot = NewPlot(600, 600);
  plot->SetNumYParam(2);
  plot->SetNumXParam(3);
  EXPECT_NE(plot->Correl(2, 1), nullptr);
  // The corner, 3 marginal x plots, 2 marginal y plots and 3 × 2 correlation cells: 12 grids.
  EXPECT_EQ(plot->Grids().size(), 1u + 3 + 2 + 6);
  // Going back to no y parameter drops both marginal y plots and all six correlation cells,
  // leaving the corner and the three x plots.
  plot->SetNumYParam(0);
  Layout(*plot);
  EXPECT_EQ(plot->Correl(0, 0), nullptr);
  EXPECT_EQ(plot->XAxis()->DrawRect(), kNone);
  EXPECT_EQ(plot->Grids().size(), 1u + 3);
  // Names follow the titles once the owner asks.
  plot->SetNumYParam(1);
  plot->GetXParamAxis(0)->SetTitle("tau");
  plot->GetYParamAxis(0)->SetTitle("E");
  // Cells are named from the axis titles at this call, so it has to come after the titles are set.
  plot->UpdateNames();
  EXPECT_EQ(plot->Correl(0, 0)->Name(), "Correl. (tau / E)");
  EXPECT_EQ(plot->MargX(0)->Name(), "Marg. (tau)");
  EXPECT_EQ(plot->MargY(0)->Name(), "Marg. (E)");
}

TEST_F(HistogramPlotTest, CellsReportTheirParameterTagsToTheSettingsEvent) {
  auto plot = NewPlot(600, 600);
  plot->SetNumXParam(2);
  plot->SetNumYParam(1);
  // The tags are distinct, so a swapped column or a mix-up of x and y shows in the pairs recorded
  // below.
  plot->GetXParamAxis(0)->SetTag(10);
  plot->GetXParamAxis(1)->SetTag(11);
  plot->GetYParamAxis(0)->SetTag(20);
  Layout(*plot);
  std::vector<std::pair<int32_t, int32_t>> asked;
  plot->SetOnEditHistoSettings([&](TPlotClientRect* sender, const THistoCellSettings& s) {
    EXPECT_EQ(sender, plot.get());
    asked.emplace_back(s.X.ParIndex, s.Y.ParIndex);
  });
  plot->UpdateHistoSettings();
  // The order is part of the check: correlation cells first, then the marginal x plots, then the
  // marginal y plot. A direction without a parameter reports −1 in place of a tag.
  const std::vector<std::pair<int32_t, int32_t>> expected{{10, 20}, {11, 20}, {10, -1}, {11, -1}, {-1, 20}};
  EXPECT_EQ(asked, expected);
  asked.clear();
  // A double click on a cell asks for that cell alone, with the same pair as in the full round.
  EXPECT_TRUE(plot->MargY(0)->ProcessDblClick());
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{-1, 20}}));
}

TEST_F(HistogramPlotTest, CurvesFieldsAndMarkersGoToTheirCells) {
  auto plot = NewPlot(600, 600);
  plot->SetNumYParam(1);
  plot->GetXParamAxis(0)->SetTitle("tau");
  TCurve* x = plot->NewXCurve(0, clRed, nullptr);
  ASSERT_NE(x, nullptr);
  // The curve takes its name from the title of its parameter's axis, which is why the title is set
  // first.
  EXPECT_EQ(x->Name(), "tau");
  EXPECT_EQ(x->Client(), plot->MargX(0));
  TField* f = plot->NewCorrelogram(0, 0, clRed, nullptr, clWhite);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "Events");
  EXPECT_EQ(f->Client(), plot->Correl(0, 0));
  // There is only x parameter 0, so index 1 and index −1 are both out of range and give null, not
  // a marker in some other cell.
  EXPECT_EQ(plot->NewMarkerX(1, 3), nullptr);
  EXPECT_EQ(plot->GetMarkersX(-1, 3), nullptr);
  TMarker* m = plot->NewMarkerX(0, 3);
  EXPECT_EQ(plot->GetMarkersX(0, 3), m);
}

TEST_F(HistogramPlotTest, RescaleTakesTheMarginalCurvesExtentsWithRoomForCounts) {
  auto plot = NewPlot(600, 600);
  plot->SetNumYParam(1);
  TCurve* x = plot->NewXCurve(0, clRed, nullptr);
  TCurve* y = plot->NewYCurve(0, clRed, nullptr);
  for (TCurve* c : {x, y}) {
    c->SetTightScalingX(true);  // the curves' own margins aside
    c->SetTightScalingY(true);
  }
  // Here the parameter is in the first vector, 1 … 5, and the counts are in the second, with a
  // maximum of 10.
  x->Update(std::vector<double>{1, 2, 5}, std::vector<double>{3, 10, 4});
  // The marginal y curve lies on its side: its counts are in the first vector, up to 20, and its
  // parameter is in the second, from −2 to 8.
  y->Update(std::vector<double>{7, 20}, std::vector<double>{-2, 8});
  plot->Rescale();
  EXPECT_DOUBLE_EQ(plot->GetXParamAxis(0)->AxMin(), 1);
  EXPECT_DOUBLE_EQ(plot->GetXParamAxis(0)->AxMax(), 5);
  EXPECT_DOUBLE_EQ(plot->GetYParamAxis(0)->AxMin(), -2);
  EXPECT_DOUBLE_EQ(plot->GetYParamAxis(0)->AxMax(), 8);
  EXPECT_DOUBLE_EQ(plot->YAxis()->AxMax(), 11);  // counts of the x marginal × 1.1
  // The counts of the y marginal run along the x axis, with the same tenth of headroom: 20 × 1.1 =
  // 22.
  EXPECT_DOUBLE_EQ(plot->XAxis()->AxMax(), 22);
  EXPECT_DOUBLE_EQ(plot->GetXParamAxis(0)->ZoomMax(), 5);  // the zoom is reset
}

// --- drops ---------------------------------------------------------------------------------

TEST_F(HistogramPlotTest, DropRegionsCoverTheCellsAndTheParameterAxes) {
  auto plot = NewPlot(460, 460);
  // Moves the plot away from the origin, so that regions left in the plot's own coordinates would
  // differ from the expected ones.
  plot->SetDrawRect({10, 20, 470, 480});
  plot->SetNumXParam(2);
  plot->SetNumYParam(2);
  Layout(*plot);
  test::TRegions regions;
  plot->UpdateDropTargets(regions);
  ASSERT_EQ(regions.Regions.size(), 3u);
  EXPECT_EQ(regions.Regions[0].Caption, "Drop: weight/ROI/Frame");
  // All cells, shifted by the plot's corner.
  EXPECT_EQ(regions.Regions[0].Rect, (TPlotRect{10, 20, 470, 480}));
  EXPECT_EQ(regions.Regions[1].Caption, "Drop: add param.");
  std::vector<std::string> fired;
  // Stands for the dragged object. The handlers compare its address only, so a plain QObject will
  // do.
  QObject carried;
  // Builds a handler that notes its label and who sent the event. "@axis" says only that the
  // sender was not the plot itself.
  auto record = [&](const char* what) {
    return [&fired, &carried, what, &plot](TPlotClientRect* sender, QObject* o) {
      EXPECT_EQ(o, &carried);
      fired.push_back(std::string(what) + (sender == plot.get() ? "@plot" : "@axis"));
    };
  };
  // Unassigned events decline.
  EXPECT_FALSE(regions.Regions[0].AcceptAnyKind(pdkROI, &carried));
  EXPECT_FALSE(regions.Regions[1].Accept(&carried));
  plot->SetOnMainDropParAccept(record("par"));
  plot->SetOnMainDropROIAccept(record("roi"));
  plot->SetOnMainDropFrameAccept(record("frame"));
  plot->SetOnXParDropAccept(record("x"));
  plot->SetOnYParDropAccept(record("y"));
  // The main region covers three kinds of drop, and the kind passed here decides which of the
  // three events fires.
  EXPECT_TRUE(regions.Regions[0].AcceptAnyKind(pdkParam, &carried));
  EXPECT_TRUE(regions.Regions[0].AcceptAnyKind(pdkROI, &carried));
  EXPECT_TRUE(regions.Regions[0].AcceptAnyKind(pdkFrame, &carried));
  EXPECT_TRUE(regions.Regions[1].Accept(&carried));
  EXPECT_TRUE(regions.Regions[2].Accept(&carried));
  EXPECT_EQ(fired, (std::vector<std::string>{"par@plot", "roi@plot", "frame@plot", "x@axis", "y@axis"}));
}

// --- phasor --------------------------------------------------------------------------------

TEST_F(HistogramPlotTest, PhasorModeFitsATwoToOneFrameWithOnlyTheCorrelationCell) {
  auto plot = NewPlot(500, 500);
  // Switching the mode on sets the matrix to one x and one y parameter by itself; the test sets
  // neither number.
  plot->SetIsPhasor(true);
  EXPECT_EQ(plot->NumXParam(), 1);
  EXPECT_EQ(plot->NumYParam(), 1);
  // G over twice the range of S: a frame twice as wide as high, the width of the plot; too
  // small for the cell's own axes, it keeps no room for them.
  plot->GetXParamAxis(0)->SetAxMin(-0.1);
  plot->GetXParamAxis(0)->SetAxMax(1.1);
  plot->GetYParamAxis(0)->SetAxMin(0);
  plot->GetYParamAxis(0)->SetAxMax(0.6);
  // Comes after the limits are set, so that the shown range takes them over. They span 1.2 by 0.6,
  // and at equal scales a width of 500 gives a height of 250.
  plot->ResetZoom();
  Layout(*plot);
  const TPlotRect cell = plot->Correl(0, 0)->DrawRect();
  EXPECT_EQ(cell.Left, 0);
  EXPECT_EQ(cell.Right, 500);
  EXPECT_EQ(cell.Top, 0);
  EXPECT_EQ(cell.Bottom, 250);
  // The marginal plots still exist in this mode but are squeezed to nothing, so their pointers
  // stay valid.
  EXPECT_EQ(plot->MargX(0)->DrawRect().Height(), 0);
  EXPECT_EQ(plot->MargY(0)->DrawRect().Width(), 0);
  EXPECT_FALSE(plot->Grid()->Visible());
  EXPECT_FALSE(plot->XAxis()->Visible());
  plot->SetIsPhasor(false);
  // Leaving the mode keeps the y parameter; the previous matrix is not restored.
  EXPECT_EQ(plot->NumYParam(), 1);
  Layout(*plot);
  EXPECT_TRUE(plot->Grid()->Visible());
}

// Whatever the plot's shape and the ranges shown, the semicircle is drawn round: a pixel of the
// border colour within a pixel of each point of the circle through its two ends, its radius
// measured along G; in a plot wider than the circle needs, the circle sits in the middle.
TEST_F(HistogramPlotTest, ThePhasorsSemicircleStaysRoundAndCentred) {
  // The ranges shown are GMin … GMax across and 0 … SMax upwards. Wide marks the plots whose
  // height limits the circle, so that room is left at the sides. In 900 × 240, for example, the
  // height allows at most 240 / 0.6 = 400 pixels per unit, the width 750.
  const struct {
    int32_t W, H;
    double GMin, GMax, SMax;
    bool Wide;
  } cases[] = {
      {900, 240, -0.1, 1.1, 0.6, true},   // a row of the analysis window: wider than high
      {500, 500, -0.1, 1.1, 0.6, false},  // higher than the semicircle
      {700, 300, 0, 1, 1, true},          // the ranges of a square
      {1400, 560, -0.1, 1.1, 0.6, true},  // room for the cell's own axes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    auto plot = NewPlot(c.W, c.H);
    plot->SetIsPhasor(true);
    // Without a repetition rate no semicircle is drawn, and each probe below would miss.
    plot->SetPhasorSyncInHz(80e6);
    plot->GetXParamAxis(0)->SetAxMin(c.GMin);
    plot->GetXParamAxis(0)->SetAxMax(c.GMax);
    plot->GetYParamAxis(0)->SetAxMin(0);
    plot->GetYParamAxis(0)->SetAxMax(c.SMax);
    plot->ResetZoom();
    // Lays out and draws in one go, so the grid's mapping read below belongs to the picture in
    // DBBmp.
    plot->Redraw();
    const QImage& shown = plot->DBBmp();
    test::SaveRender(shown, "HistogramPlot_PhasorRound_" + std::to_string(c.W) + "x" + std::to_string(c.H));
    const TCoordinateGrid* g = plot->Correl(0, 0);
    const int32_t x0 = g->XToScreen(0), x1 = g->XToScreen(1), y0 = g->YToScreen(0);
    // With a collapsed cell the radius would be close to zero and the probes would fall on nearly
    // the same spot, proving nothing.
    ASSERT_GT(x1 - x0, 100);
    // The radius comes from the G direction alone and is used for both. If S had another scale,
    // the drawn curve would leave the probes, most clearly at the top.
    const double r = (x1 - x0) / 2.0, cx = (x0 + x1) / 2.0;
    int32_t missed = 0;
    constexpr int32_t kPoints = 36;
    // Probes at steps of 5°, from 5° to 175°. The two ends are left out, as the circle was
    // measured from them.
    for (int32_t k = 1; k < kPoints; ++k) {
      const double t = k * std::numbers::pi / kPoints;
      const QPoint p(static_cast<int32_t>(std::lround(cx - r * std::cos(t))),
                     static_cast<int32_t>(std::lround(y0 - r * std::sin(t))));
      // Counts a miss when the 3 × 3 pixels around the rounded position hold no border colour,
      // which allows one pixel of rounding either way.
      missed += test::CountPixels(shown, QRect(p.x() - 1, p.y() - 1, 3, 3), StyleColors().Border) == 0;
    }
    EXPECT_EQ(missed, 0) << "of " << kPoints - 1 << " points, a circle " << 2 * r << " px across";
    // The whole of the shown ranges lies in the plot, its edges included.
    EXPECT_TRUE(QRect(0, 0, c.W + 1, c.H + 1)
                    .contains(QRect(QPoint(g->XToScreen(c.GMin), g->YToScreen(c.SMax)),
                                    QPoint(g->XToScreen(c.GMax), y0))));
    if (c.Wide) {
      // G = 0.5 is the middle of both ranges used, −0.1 … 1.1 and 0 … 1, so a centred frame also
      // centres the circle.
      EXPECT_NEAR(cx, c.W / 2.0, 2) << "the circle's centre";
    }
  }
}

// The tick labels one phasor drawing measured.
std::vector<std::string> TickLabels(const std::vector<std::string>& texts) {
  // Keeps the order and any repeats, so comparing with Labels also shows that each tick is
  // measured just once. A bare " ns" is 3 characters long and is passed over.
  std::vector<std::string> labels;
  for (const std::string& t : texts)
    if (t.size() > 3 && t.ends_with(" ns")) labels.push_back(t);
  return labels;
}

// The labels expected for n ticks, "1 ns" up to n. With n = 0 the list is empty, which is the case
// without a rate.
std::vector<std::string> Labels(int32_t n) {
  std::vector<std::string> labels;
  for (int32_t k = 1; k <= n; ++k) labels.push_back(std::to_string(k) + " ns");
  return labels;
}

TEST_F(HistogramPlotTest, PhasorTicksFollowTheRepetitionRate) {
  const struct {
    double Hz;
    // One tick for each whole nanosecond of the period: 80 MHz gives 12.5 ns and so 12 ticks, 40
    // MHz gives 25 and 20 MHz gives 50, the tick at the full period included.
    int32_t Ticks;
  } cases[] = {{80e6, 12}, {40e6, 25}, {20e6, 50}, {0, 0}};
  for (const auto& c : cases) {
    auto plot = NewPlot(600, 400);
    plot->SetIsPhasor(true);
    plot->SetPhasorSyncInHz(c.Hz);
    for (TAxis* a : {plot->GetXParamAxis(0), plot->GetYParamAxis(0)}) {
      a->SetAxMin(0);
      a->SetAxMax(1);
    }
    plot->ResetZoom();
    // The metrics are shared by all passes of the loop, so labels from the previous rate would
    // otherwise be counted again.
    FMetrics.Texts.clear();
    plot->Redraw();
    EXPECT_EQ(TickLabels(FMetrics.Texts), Labels(c.Ticks)) << c.Hz;
    // The semicircle's top, (0.5, 0.5), in the border colour, only with a rate.
    const TCoordinateGrid* g = plot->Correl(0, 0);
    const QImage& shown = plot->DBBmp();
    const QRect around(g->XToScreen(0.5) - 2, g->YToScreen(0.5) - 2, 5, 5);
    // Compares two truth values: with a rate the border colour must be there, and with a rate of 0
    // it must be absent.
    EXPECT_EQ(test::CountPixels(shown, around, StyleColors().Border) > 0, c.Hz != 0) << c.Hz;
  }
}

TEST_F(HistogramPlotTest, LifetimeMarksAreDrawnInTheirColours) {
  auto plot = NewPlot(800, 400);
  plot->SetIsPhasor(true);
  plot->SetPhasorSyncInHz(80e6);
  for (TAxis* a : {plot->GetXParamAxis(0), plot->GetYParamAxis(0)}) {
    a->SetAxMin(0);
    a->SetAxMax(1);
  }
  plot->ResetZoom();
  constexpr TColor kGreen = 0x00FF00, kMagenta = 0xFF00FF;
  // Lifetimes are in seconds, here 1 ns and 4 ns, and each takes the colour at the same position
  // in the second list.
  plot->SetLifeTimes({1e-9, 4e-9}, {kGreen, kMagenta});
  plot->Redraw();
  test::SaveRender(plot->DBBmp(), "HistogramPlot_Phasor");
  EXPECT_GT(test::CountPixels(plot->DBBmp(), kGreen), 10);
  EXPECT_GT(test::CountPixels(plot->DBBmp(), kMagenta), 10);
  // Empty lists take the marks away, but the bitmap shows this only after the next Redraw.
  plot->SetLifeTimes({}, {});
  plot->Redraw();
  EXPECT_EQ(test::CountPixels(plot->DBBmp(), kGreen), 0);
}

// --- ROI sets ------------------------------------------------------------------------------

class HistogramROISets : public HistogramPlotTest {
 protected:
  // One x and one y parameter give four lists, at positions −1 and 0 in each direction.
  void SetUp() override {
    Plot = NewPlot(460, 460);
    Plot->SetNumYParam(1);
  }
  static std::unique_ptr<TROIRange> Range(double a, double b) {
    auto r = std::make_unique<TROIRange>();
    r->SetXMin(a);
    r->SetXMax(b);
    return r;
  }
  // Places an element in one cell's list, which takes ownership. Missing positions are first
  // filled with empty ones: for set 1 in a list of one, a single null is added. Only this list
  // grows, so tests that use higher sets set the active index first.
  void Put(int32_t x, int32_t y, int32_t set, std::unique_ptr<TROIElement> e) {
    TROIElementList* list = Plot->GetROIGrid(x, y);
    while (list->Count() <= set) list->Add(nullptr);
    list->SetItems(set, std::move(e));
  }
  // As a member of the derived class it is destroyed before FMetrics, whose address it was given.
  std::unique_ptr<THistogramPlot> Plot;
};

TEST_F(HistogramROISets, SettingTheActiveIndexGrowsEveryList) {
  Plot->SetActiveROIIdx(3);
  EXPECT_EQ(Plot->ActiveROIIdx(), 3);
  // Index 3 needs positions 0 … 3 in each of the four lists, the corner's included, so that a set
  // has the same index in every cell.
  for (int32_t x = -1; x < 1; ++x)
    for (int32_t y = -1; y < 1; ++y) EXPECT_EQ(Plot->GetROIGrid(x, y)->Count(), 4);
  // A negative index leaves the previous one in force.
  Plot->SetActiveROIIdx(-1);  // refused
  EXPECT_EQ(Plot->ActiveROIIdx(), 3);
}

TEST_F(HistogramROISets, DeleteRemovesOnlyTheActiveSet) {
  Plot->SetActiveROIIdx(1);
  Put(0, -1, 0, Range(1, 2));
  Put(0, -1, 1, Range(3, 4));
  Put(0, 0, 1, std::make_unique<TROIRectangle>());
  int32_t changed = 0, reset = 0;
  Plot->SetOnROIChanged([&](TPlotClientRect*) { ++changed; });
  Plot->SetOnResetPopupMenu([&] { ++reset; });
  EXPECT_TRUE(Plot->HasROI());
  Plot->DeleteAllROIs(true, true, true);
  // False although set 0 still holds a range: HasROI looks at the active set only.
  EXPECT_FALSE(Plot->HasROI());
  EXPECT_EQ(Plot->GetROIGrid(0, 0)->Items(1), nullptr);
  ASSERT_NE(Plot->GetROIGrid(0, -1)->Items(0), nullptr);  // the other set stays
  // Two cells lost an entry, yet the listeners are told once for the whole deletion.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(reset, 1);
}

TEST_F(HistogramROISets, RemovingSetsKeepsOneEmptySetAndAValidIndex) {
  Plot->SetActiveROIIdx(2);
  Put(0, 0, 1, Range(1, 2));
  Put(0, 0, 2, Range(3, 4));
  // Set 2 moves down to position 1 and the lists shrink from three to two, so the active index 2
  // has to follow to 1.
  Plot->RemoveROIIdx(1);
  EXPECT_EQ(Plot->GetROIGrid(0, 0)->Count(), 2);
  EXPECT_EQ(Plot->ActiveROIIdx(), 1);  // was beyond the last position
  EXPECT_DOUBLE_EQ(static_cast<TROIRange*>(Plot->GetROIGrid(0, 0)->Items(1))->XMin(), 3);
  Plot->RemoveROIIdx(7);  // outside: nothing
  EXPECT_EQ(Plot->GetROIGrid(0, 0)->Count(), 2);
  // The first call leaves one set, the range 3 … 4 at position 0. The second finds nothing behind
  // it and only empties that position.
  Plot->RemoveROIIdx(0);
  Plot->RemoveROIIdx(0);
  // The last set is emptied, not removed: the active index never becomes −1.
  EXPECT_EQ(Plot->ActiveROIIdx(), 0);
  for (int32_t x = -1; x < 1; ++x)
    for (int32_t y = -1; y < 1; ++y) {
      ASSERT_EQ(Plot->GetROIGrid(x, y)->Count(), 1);
      EXPECT_EQ(Plot->GetROIGrid(x, y)->Items(0), nullptr);
    }
  // The emptied position can be filled again straight away and is the active one, so HasROI sees
  // it.
  Put(0, 0, 0, Range(1, 2));
  EXPECT_TRUE(Plot->HasROI());
}

TEST_F(HistogramROISets, InvertingNegatesPlainAndComplexEntries) {
  Put(0, -1, 0, Range(1, 2));
  auto complex = std::make_unique<TComplexROI>();
  // A point is inside the complex entry when each part accepts it. With 0 … 10 and an inverted 4 …
  // 6, the value 2 passes both parts while 5 fails the second.
  complex->ROIs().Add(Range(0, 10));
  auto cut = Range(4, 6);
  cut->SetIsInverted(true);
  complex->ROIs().Add(std::move(cut));
  Put(0, 0, 0, std::move(complex));
  // This pointer is used again after InvertROI, so the inversion must change the element in place
  // and not put a new one in the list.
  const TROIElement* c = Plot->GetROIGrid(0, 0)->Items(0);
  EXPECT_TRUE(c->IsInROI(2, 0));
  EXPECT_FALSE(c->IsInROI(5, 0));
  Plot->InvertROI();
  EXPECT_TRUE(Plot->GetROIGrid(0, -1)->Items(0)->IsInverted());
  // Now everything outside 0 … 10, and 4 … 6 again.
  EXPECT_TRUE(c->IsInROI(-1, 0));
  // The whole combination is negated, not each part on its own: inverting both parts and still
  // requiring both would accept neither −1 nor 11.
  EXPECT_FALSE(c->IsInROI(2, 0));
  EXPECT_TRUE(c->IsInROI(5, 0));
  EXPECT_TRUE(c->IsInROI(11, 0));
}

}  // namespace
}  // namespace vsk
