// The one-dimensional plot: its start, layout with and without axes, scaling to the data with
// fixed and logarithmic limits, selection and order, copying data between plots, the pointer,
// and the text export written byte for byte.
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::PixelAt;

// Builds TSimple plots and follows data through them: curves and fields go in through NewCurve,
// NewField or TransferData, Rescale turns their extents into axis limits and zoom, and Redraw lays
// the plot out and paints it into its own bitmap. Pointer tests call ProcessMouseOver and read
// back the object and position that the plot remembers. Export tests write into a temporary folder
// and compare bytes; they talk to the user through the global plotbox hooks, which the fixture
// sets and clears around each test. Data and grids belong to the plot, and the tests hold plain
// pointers to them.
void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the caller goes on. Binary mode keeps line ends as given.
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh plot can be used at once: Rescale without data leaves the zoom at 0. Selection -1 means
// nothing is selected, and -1000 is the position reported while no point has been found.
TEST(BaseMonoPlot, StartsWithTwoAxesOneGridAndNoData) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  EXPECT_EQ(plot.Grids().size(), 1u);
  EXPECT_EQ(plot.Grid()->Name(), "Plot");
  EXPECT_EQ(plot.Grid()->XAxis(), plot.XAxis());
  EXPECT_EQ(plot.Grid()->YAxis(), plot.YAxis());
  EXPECT_TRUE(plot.YAxis()->IsVertical());
  EXPECT_FALSE(plot.XAxis()->IsVertical());
  EXPECT_EQ(plot.FontSize(), 10);
  for (const TAxis* axis : {plot.XAxis(), plot.YAxis()}) {
    EXPECT_EQ(axis->TitleFontSize(), 10);
    EXPECT_EQ(axis->TicFontSize(), 10);
  }
  EXPECT_EQ(plot.NumData(), 0);
  EXPECT_EQ(plot.SelectedIndex(), -1);
  EXPECT_EQ(plot.XMin(), 0);
  EXPECT_EQ(plot.YMax(), 0);
  plot.Rescale();  // nothing to scale to
  EXPECT_EQ(plot.XZoomMax(), 0);
  EXPECT_EQ(plot.DataX(), -1000);
}

// --- layout --------------------------------------------------------------------------------

TEST(BaseMonoPlotLayout, PlacesTheGridBetweenTheAxes) {
  // Fixed metrics make the expected pixels independent of the installed fonts.
  const test::TFixedMetrics metrics;
  TSimple plot({30, 40, 430, 340}, nullptr);
  QImage img(400, 300, QImage::Format_RGB32);
  QPainter p(&img);
  TPlotCanvas canvas(p, &metrics);
  // Measured with the canvas that SetGeometry gets, so the expectations follow the same numbers.
  // With 10 pt titles and labels the x axis needs 15 + 22 = 37 pixels and the y axis 15 + 36 = 51;
  // the overhangs are 18 and 7.
  const int32_t wx = plot.XAxis()->GetMinNecessaryWidth(canvas),
                wy = plot.YAxis()->GetMinNecessaryWidth(canvas);
  const int32_t ox = plot.XAxis()->GetMinNecessaryOffset(canvas),
                oy = plot.YAxis()->GetMinNecessaryOffset(canvas);
  ASSERT_GT(wx, 0);
  ASSERT_GT(oy, 0);
  plot.SetGeometry(canvas, false);  // into the plot's own buffer: origin (0, 0)
  // With those numbers the grid is (51, 7, 382, 263): the axes take the left and the bottom, the
  // overhangs the top and the right.
  EXPECT_EQ(plot.Grid()->DrawRect(), (TPlotRect{wy, oy, 400 - ox, 300 - wx}));
  // The axes reach past the grid to the plot's right and top edges, which leaves room for half a
  // label beyond the last tick.
  EXPECT_EQ(plot.XAxis()->DrawRect(), (TPlotRect{wy, 300 - wx, 400, 300}));
  EXPECT_EQ(plot.YAxis()->DrawRect(), (TPlotRect{0, 0, wy, 300 - wx}));
  plot.SetGeometry(canvas, true);  // onto the final canvas: offset by the plot's corner
  // The same rectangle moved by the plot's corner (30, 40).
  EXPECT_EQ(plot.Grid()->DrawRect(), (TPlotRect{30 + wy, 40 + oy, 430 - ox, 340 - wx}));
}

// One pixel short of 200 in width is enough, although the height is 300. Both axis rectangles are
// then empty and the grid fills the plot.
TEST(BaseMonoPlotLayout, BelowTwoHundredPixelsTheGridTakesEverythingAndNoAxisIsDrawn) {
  TSimple plot({0, 0, 199, 300}, nullptr);
  // Gives the x axis something to draw, so that its absence means something.
  plot.SetXTitle("Time");
  TCurve* c = plot.NewCurve(clRed, "C", nullptr);
  c->Update(std::vector<double>{0, 1}, std::vector<double>{0, 1});
  plot.Rescale();
  plot.Redraw();
  EXPECT_EQ(plot.Grid()->DrawRect(), (TPlotRect{0, 0, 199, 300}));
  EXPECT_EQ(plot.XAxis()->DrawRect(), TPlotRect{});
  EXPECT_EQ(plot.YAxis()->DrawRect(), TPlotRect{});
  EXPECT_EQ(PixelAt(plot.DBBmp(), 0, 150), StyleColors().Border);  // the frame at the very edge
}

TEST(BaseMonoPlotLayout, DrawsGridsDataAxesAndThePointUnderThePointer) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  plot.SetXTitle("Time");
  plot.SetXUnit("s");
  plot.SetXPrefix(pfNano);
  plot.SetYTitle("Int.");
  constexpr TColor kBlue = 0xFF0000;
  TCurve* c = plot.NewCurve(kBlue, "Decay", nullptr);
  c->Update(std::vector<double>{0, 5, 10}, std::vector<double>{10, 5, 0});
  plot.Rescale();
  plot.Redraw();
  const QImage& img = plot.DBBmp();
  test::SaveRender(img, "BaseMonoPlot_Drawn");
  // Read after Redraw, which has laid out the grid by then.
  const TPlotRect g = plot.Grid()->DrawRect();
  // The curve falls across the whole grid, so a hundred pixels is a modest lower bound. The label
  // counts below are lower bounds too, as the exact number depends on the font.
  EXPECT_GT(test::CountPixels(img, g.ToQRect(), kBlue), 100);
  // Tick labels beside and below the grid, on the panel colour.
  auto written = [&](const TPlotRect& r) {
    return test::CountPixelsIf(img, r.ToQRect(), [](TColor p) { return p != StyleColors().Panel; });
  };
  EXPECT_GT(written(plot.XAxis()->DrawRect()), 50);
  EXPECT_GT(written(plot.YAxis()->DrawRect()), 50);

  // The pointer near the middle point marks it with a red circle.
  TMouseOver over;
  // Data values are turned into pixels by the grid, so the test follows whatever layout the fonts
  // gave.
  const int32_t px = plot.Grid()->XToScreen(5), py = plot.Grid()->YToScreen(5);
  const QRect around(px - 2, py - 2, 5, 5);
  // Shows that the red counted later comes from the pointer's mark.
  EXPECT_EQ(test::CountPixels(img, around, clRed), 0);
  // The pointer is two pixels right of the point and one below, yet DataX and DataY give the point
  // itself. The call just records it; the circle appears with the next Redraw.
  ASSERT_TRUE(plot.ProcessMouseOver(px + 2, py + 1, 0, over, false));
  EXPECT_EQ(plot.DataX(), px);
  EXPECT_EQ(plot.DataY(), py);
  EXPECT_EQ(over.XUnit, "s");
  EXPECT_EQ(over.XPrefix, pfNano);
  plot.Redraw();
  EXPECT_GE(test::CountPixels(plot.DBBmp(), around, clRed), 8);
}

// --- scaling -------------------------------------------------------------------------------

TEST(BaseMonoPlotScaling, FixedLimitsStayAndTheZoomStartsThere) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  // Switched on before the value is given, because SetXMinFixed then writes the stored limit too,
  // which is where the zoom starts.
  plot.SetXHasMinFixed(true);
  plot.SetXMinFixed(5);
  TCurve* c = plot.NewCurve(clRed, "C", nullptr);
  c->Update(std::vector<double>{0, 10}, std::vector<double>{1, 2});
  TCurve* d = plot.NewCurve(clRed, "D", nullptr);
  d->Update(std::vector<double>{2, 20}, std::vector<double>{-1, 1.5});
  plot.Rescale();
  EXPECT_EQ(plot.XMin(), 5);
  EXPECT_EQ(plot.XZoomMin(), 5);
  EXPECT_DOUBLE_EQ(plot.XMax(), 20 + 18 / 50.0);  // the later curve widens the first one's
  // The lower y edge comes from "D", whose span is 1.5 - (-1) = 2.5: -1.05.
  EXPECT_DOUBLE_EQ(plot.YMin(), -1 - 2.5 / 50);
  EXPECT_DOUBLE_EQ(plot.YMax(), 2 + 1.0 / 50);
  EXPECT_EQ(plot.Grid()->XMin(), 5);
  EXPECT_DOUBLE_EQ(plot.Grid()->YMax(), plot.YMax());
}

// Data on another grid, a curve without points and a field without raster must not touch the
// limits, even though they are in the plot's list.
TEST(BaseMonoPlotScaling, OnlyTheMainGridsDataWithPointsCount) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  TCoordinateGrid* other = plot.NewGrid({0, 0, 10, 10}, "Other", plot.XAxis(), plot.YAxis());
  TCurve* c = plot.NewCurve(clRed, "C", nullptr);
  // Tight scaling drops the margin, so the limits can be compared with the data exactly.
  c->SetTightScalingX(true);
  c->SetTightScalingY(true);
  c->Update(std::vector<double>{1, 2}, std::vector<double>{3, 4});
  plot.NewCurve(clRed, "Empty", nullptr);
  plot.NewField(clRed, "Field", nullptr);  // no raster
  // A wide curve on the other grid, copied there from a plot whose main grid has its name.
  TSimple source({0, 0, 400, 300}, nullptr);
  // TransferData picks the target grid by the name of the source's grid, so the rename is what
  // sends the curve to "Other".
  source.Grid()->SetName("Other");
  TCurve* s = source.NewCurve(clRed, "Elsewhere", nullptr);
  s->Update(std::vector<double>{-100, 100}, std::vector<double>{-100, 100});
  plot.TransferData(s);
  // If the curve had landed on the main grid, the limits below would be near ±100.
  ASSERT_EQ(plot.Data().back()->Client(), other);
  plot.Rescale();
  EXPECT_EQ(plot.XMin(), 1);
  EXPECT_EQ(plot.XMax(), 2);
  EXPECT_EQ(plot.YMin(), 3);
  EXPECT_EQ(plot.YMax(), 4);
}

TEST(BaseMonoPlotScaling, ALogarithmicAxisStoresZeroAsAHundredthOfItsPrefix) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  // The flag comes first, since the replacement of 0 happens while a limit is being set.
  plot.SetYIsLog(true);
  plot.SetYMin(0);
  EXPECT_DOUBLE_EQ(plot.YMin(), 0.01);
  plot.SetYMin(-4);
  EXPECT_DOUBLE_EQ(plot.YMin(), 0.01);
  // A field reports its raster's extent on any axis: −1 becomes 0.01 as well.
  TField* f = plot.NewField(clRed, "F", nullptr);
  // The raster spans x 0 … 1 and y -1 … 1. Rescale passes -1 through the same floor.
  f->Update(TPlotField{{1, 2}}, 0, 1, -1, 1, 0);
  plot.Rescale();
  EXPECT_DOUBLE_EQ(plot.YMin(), 0.01);
  EXPECT_DOUBLE_EQ(plot.YZoomMin(), 0.01);
  // A field adds no margin, so the upper limit is the raster's edge.
  EXPECT_DOUBLE_EQ(plot.YMax(), 1);
}

// The limits 1 and 100 are positive and so valid on both scales. ResetZoom sets the zoom anew, and
// that is the moment when the grid learns of the flag.
TEST(BaseMonoPlotScaling, ALogarithmicFlagShowsOnlyAfterTheNextReset) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  plot.SetXMin(1);
  plot.SetXMax(100);
  plot.ResetZoom();
  plot.SetXIsLog(true);
  EXPECT_FALSE(plot.Grid()->XIsLog());
  plot.ResetZoom();
  EXPECT_TRUE(plot.Grid()->XIsLog());
}

TEST(BaseMonoPlotScaling, FixedValuesSetTheLimitOnlyWhileFixed) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  plot.SetYMax(7);
  // With the flag off the value is just kept for later; neither the limit read nor the stored one
  // changes.
  plot.SetYMaxFixed(50);
  EXPECT_EQ(plot.YMax(), 7);
  plot.SetYHasMaxFixed(true);
  EXPECT_EQ(plot.YMax(), 50);  // the fixed value reads through
  // Switching the flag on leaves the stored 7 alone; the 50 is seen through YMax.
  EXPECT_EQ(plot.YAxis()->StoredAxMax(), 7);
  // With the flag on, a new fixed value goes into the stored limit as well, and ResetZoom takes
  // its 60 from there.
  plot.SetYMaxFixed(60);
  EXPECT_EQ(plot.YAxis()->StoredAxMax(), 60);
  plot.ResetZoom();
  EXPECT_EQ(plot.YZoomMax(), 60);
}

// --- data list -----------------------------------------------------------------------------

TEST(BaseMonoPlotData, NewCurvesTakeThePlotsScalingAndSelectionIsAPosition) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  plot.SetTightScalingX(true);
  TCurve* a = plot.NewCurve(clRed, "A", nullptr);
  TField* b = plot.NewField(clRed, "B", nullptr);
  TCurve* c = plot.NewCurve(clRed, "C", nullptr);
  EXPECT_TRUE(a->TightScalingX());
  EXPECT_FALSE(a->TightScalingY());
  EXPECT_EQ(a->NumPoints(), 0);
  EXPECT_EQ(b->NumX(), 0);
  EXPECT_EQ(plot.NumData(), 3);

  plot.SelectData(c);
  EXPECT_EQ(plot.SelectedIndex(), 2);
  TSimple other({0, 0, 400, 300}, nullptr);
  // A curve of another plot is not found in the list, so the selection falls back to position 0.
  plot.SelectData(other.NewCurve(clRed, "X", nullptr));  // not in the list: the first
  EXPECT_EQ(plot.SelectedIndex(), 0);

  plot.SetSelectedIndex(1);
  // The front is the end of the list: A, B, C becomes B, C, A.
  plot.BringToFront(a);
  EXPECT_EQ(plot.Data()[0].get(), b);
  EXPECT_EQ(plot.Data()[1].get(), c);
  EXPECT_EQ(plot.Data()[2].get(), a);
  // Position 1 held `b` and now holds `c`.
  EXPECT_EQ(plot.SelectedIndex(), 1);  // not adjusted
  plot.ClearData();
  EXPECT_EQ(plot.NumData(), 0);
  // The index outlives the data, so it has to be compared with NumData before it is used on the
  // list.
  EXPECT_EQ(plot.SelectedIndex(), 1);
}

// The plot keeps the handler and gives it to grids made afterwards. Counting and looking up
// markers concern the main grid alone, while ClearMarkers empties the other grid too.
TEST(BaseMonoPlotData, MarkerEventsReachEveryGridAlsoLaterOnes) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  int moves = 0;
  plot.SetOnMarkerMove([&moves](TMarker*) { ++moves; });
  TCoordinateGrid* later = plot.NewGrid({0, 0, 100, 100}, "Later", plot.XAxis(), plot.YAxis());
  ASSERT_TRUE(plot.Grid()->OnMarkerMove());
  ASSERT_TRUE(later->OnMarkerMove());
  // The handler counts calls and does not look at the marker, so null will do.
  later->OnMarkerMove()(nullptr);
  EXPECT_EQ(moves, 1);
  plot.NewMarker(3);
  later->NewMarker(4);
  // The marker on `later` is not counted.
  EXPECT_EQ(plot.NumMarkers(), 1);
  EXPECT_NE(plot.Markers(3), nullptr);
  plot.ClearMarkers();
  EXPECT_EQ(plot.NumMarkers(), 0);
  EXPECT_EQ(later->GetNumMarkers(), 0);
}

// A transfer makes a new object on the target and copies colour, name, points and statistics. It
// leaves out the error column and the point style, and of a field it takes the extent without the
// raster.
TEST(BaseMonoPlotData, TransferCopiesPointsAndStatisticsOntoTheGridOfTheSameName) {
  TSimple source({0, 0, 400, 300}, nullptr);
  TCurve* s = source.NewCurve(0x123456, "Decay", nullptr);
  s->Update(std::vector<double>{1, 2, 3}, std::vector<double>{4, 6, 8}, std::vector<double>{1, 1, 1});
  s->SetCurvePointStyle(CurvePointStyleBit(cpsSquare));
  TField* f = source.NewField(0x654321, "Map", nullptr);
  f->Update(TPlotField{{1, 2}, {3, 4}}, 0, 2, 5, 9, 0);

  TSimple target({0, 0, 400, 300}, nullptr);
  // Has the main grid's name on purpose, to show which of two equal names is chosen.
  TCoordinateGrid* second = target.NewGrid({0, 0, 10, 10}, "Plot", target.XAxis(), target.YAxis());
  target.TransferData(s);
  target.TransferData(f);
  ASSERT_EQ(target.NumData(), 2);
  const auto* copy = dynamic_cast<const TCurve*>(target.Data()[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Client(), second);  // the last grid of that name
  EXPECT_EQ(copy->Color(), 0x123456u);
  EXPECT_EQ(copy->Name(), "Decay");
  EXPECT_EQ(copy->NumPoints(), 3);
  EXPECT_EQ(copy->GetY(2), 8);
  // (4 + 6 + 8) / 3 = 6.
  EXPECT_EQ(copy->MeanY(), 6);
  EXPECT_EQ(copy->STDevY(), s->STDevY());
  EXPECT_EQ(copy->DispMaxX(), s->DispMaxX());
  EXPECT_EQ(copy->LogDispMinY(), s->LogDispMinY());
  EXPECT_EQ(copy->MaxY(), 8);
  EXPECT_FALSE(copy->HasDY());  // neither errors nor point style come along
  EXPECT_EQ(copy->CurvePointStyle(), CurvePointStyleBit(cpsLine));
  const auto* field = dynamic_cast<const TField*>(target.Data()[1].get());
  ASSERT_NE(field, nullptr);
  // NumX and the raster start empty; the extent x 0 … 2, y 5 … 9 is still there.
  EXPECT_FALSE(field->HasData());  // an empty field with the extent
  EXPECT_EQ(field->MinY(), 5);
  EXPECT_EQ(field->MaxX(), 2);
  EXPECT_EQ(field->Color(), 0x654321u);

  TSimple elsewhere({0, 0, 400, 300}, nullptr);
  elsewhere.Grid()->SetName("Residuals");
  // Without a matching grid the call adds nothing and does not fall back to the main grid.
  elsewhere.TransferData(s);  // no grid of that name
  EXPECT_EQ(elsewhere.NumData(), 0);
}

// --- pointer -------------------------------------------------------------------------------

class BaseMonoPlotPointer : public ::testing::Test {
 protected:
  // Two grids side by side: the main one over x 0 … 200 on (0, 0, 200, 150), "Right" on
  // (200, 0, 400, 150), sharing the axes.
  void SetUp() override {
    // Without axes there are no labels to make room for, so the rectangles given here are the ones
    // used.
    Plot.SetForceNoAxis(true);
    Right = Plot.NewGrid({200, 0, 400, 150}, "Right", Plot.XAxis(), Plot.YAxis());
    Plot.SetXMin(0);
    Plot.SetXMax(200);
    Plot.SetYMin(0);
    Plot.SetYMax(150);
    // Carries the limits into the grids, which share the axes and so show the same range.
    Plot.ResetZoom();
    // 200 units on 200 pixels and 150 on 150 make one pixel per unit, with y counted from the
    // bottom: value 75 lies at pixel 75, value 71 at pixel 79.
    Plot.Grid()->SetDrawRect({0, 0, 200, 150});
  }
  TSimple Plot{{0, 0, 400, 150}, nullptr};
  TCoordinateGrid* Right = nullptr;
};

// A curve point within reach wins over a field, even though the field covers the whole grid and
// was added later.
TEST_F(BaseMonoPlotPointer, FindsTheCurvePointElseTheFieldElseNothing) {
  TCurve* c = Plot.NewCurve(clRed, "Decay", nullptr);
  c->Update(std::vector<double>{50, 100}, std::vector<double>{75, 75});
  TField* f = Plot.NewField(0xFF0000, "Map", nullptr);
  f->Update(TPlotField{{1, 2}}, 0, 200, 0, 150, 0);

  TMouseOver over;
  // Distances 3 and 4 give √(9 + 16) = 5, still within reach. One pixel further right it is √32 ≈
  // 5.7, and the field takes over.
  ASSERT_TRUE(Plot.ProcessMouseOver(103, 79, 0, over, false));  // 5 pixels from (100, 75)
  EXPECT_EQ(Plot.Nearest(), c);
  EXPECT_EQ(over.CurveIdent, "Decay");
  EXPECT_EQ(over.BoxIdent, "Plot");
  EXPECT_EQ(over.ObjectX, 100);
  EXPECT_EQ(Plot.DataX(), 100);
  EXPECT_EQ(Plot.DataY(), 75);

  ASSERT_TRUE(Plot.ProcessMouseOver(104, 79, 0, over, false));  // farther: the field
  EXPECT_EQ(Plot.Nearest(), f);
  EXPECT_EQ(over.CurveIdent, "Map");
  // A field has no point to name, so ObjectX is NaN and ObjectY carries the raster's value. DataX
  // and DataY are then the pointer's own position.
  EXPECT_TRUE(std::isnan(over.ObjectX));
  EXPECT_EQ(over.ObjectY, 1);  // y 71 lies in the lower row
  EXPECT_EQ(Plot.DataX(), 104);
  EXPECT_EQ(Plot.DataY(), 79);

  // Curve and field both sit on the main grid, so the object found before has to be forgotten here
  // and the position goes back to -1000.
  ASSERT_TRUE(Plot.ProcessMouseOver(300, 50, 0, over, false));  // the right grid is empty
  EXPECT_EQ(over.BoxIdent, "Right");
  EXPECT_EQ(Plot.Nearest(), nullptr);
  EXPECT_EQ(Plot.DataX(), -1000);

  EXPECT_FALSE(Plot.ProcessMouseOver(100, 200, 0, over, false));  // below every grid
}

// The button state comes in with each call. While the left button is down, the grid where it was
// pressed keeps the pointer, and the other grid is told through OtherGridHasDown.
TEST_F(BaseMonoPlotPointer, ADragStaysWithTheGridItBeganIn) {
  TMouseOver over;
  const TShiftState left = ShiftBit(ssLeft);
  ASSERT_TRUE(Plot.ProcessMouseOver(150, 50, left, over, false));
  EXPECT_TRUE(Plot.Grid()->HasDown());
  ASSERT_TRUE(Plot.ProcessMouseOver(300, 50, left, over, false));  // dragged over "Right"
  EXPECT_EQ(over.Grid, Plot.Grid());
  EXPECT_TRUE(Right->OtherGridHasDown());
  EXPECT_FALSE(Right->HasDown());
  // The first call without the button ends the drag, clears both flags and looks for the grid
  // under the pointer again, all in one step.
  ASSERT_TRUE(Plot.ProcessMouseOver(300, 50, 0, over, false));  // released
  EXPECT_EQ(over.Grid, Right);
  EXPECT_FALSE(Right->OtherGridHasDown());
  EXPECT_FALSE(Plot.Grid()->HasDown());
}

// Nearest is a plain pointer into the data that the plot owns, so ClearData must reset it or it
// would point to a destroyed curve.
TEST_F(BaseMonoPlotPointer, ClearingTheDataForgetsTheObjectFound) {
  TCurve* c = Plot.NewCurve(clRed, "Decay", nullptr);
  c->Update(std::vector<double>{50, 100}, std::vector<double>{75, 75});
  TMouseOver over;
  ASSERT_TRUE(Plot.ProcessMouseOver(100, 75, 0, over, false));
  ASSERT_EQ(Plot.Nearest(), c);
  Plot.ClearData();
  EXPECT_EQ(Plot.Nearest(), nullptr);
}

// --- text export ---------------------------------------------------------------------------

class BaseMonoPlotExport : public ::testing::Test {
 protected:
  // The decay plot: "Time [ns]" over "Int. [Cnts]" with the curve "Decay".
  void SetUp() override {
    Plot.SetXTitle("Time");
    Plot.SetXUnit("ns");
    Plot.SetYTitle("Int.");
    Plot.SetYUnit("Cnts");
    Decay = Plot.NewCurve(clRed, "Decay", nullptr);
    Decay->Update(std::vector<double>{0.128, 0.256}, std::vector<double>{17, 20.5});
    // The hook is global and captures this fixture, so TearDown has to clear it before the fixture
    // goes away.
    plotbox::OnShowMessage = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    // Both hooks are cleared whether or not the test set the dialog, so that no handler reaches
    // the next test.
    plotbox::OnShowMessage = nullptr;
    plotbox::OnExportOptionsDialog = nullptr;
  }
  std::string File(const std::string& name) const { return (Folder / name).string(); }

  TSimple Plot{{0, 0, 400, 300}, nullptr};
  TCurve* Decay = nullptr;
  test::TempFolder Folder;
  std::vector<std::string> Messages;
};

// The order is grid caption, data caption, titles, units, then one line per point. Columns are
// separated by tabs, caption lines start with "#", and the last line ends with a line break too.
TEST_F(BaseMonoPlotExport, WritesEverySectionCaptionedInUTF8WithCRLF) {
  Plot.SetXUnit("µs");  // two bytes in the file, as other tools read UTF-8
  ASSERT_TRUE(Plot.ExportASCIIDefault(false, File("decay.dat")));
  EXPECT_EQ(test::ReadFileText(Folder / "decay.dat"),
            "#Plot\r\n"
            "#Decay\r\n"
            "#Time\tInt.\r\n"
            "#[\xC2\xB5s]\t[Cnts]\r\n"
            "0.128\t17\r\n"
            "0.256\t20.5\r\n");
  EXPECT_TRUE(Messages.empty());
}

// Passing true to ExportASCIIDefault asks the dialog hook for the options; false goes ahead
// without asking.
TEST_F(BaseMonoPlotExport, TheDialogOffersTheOptionsAndItsAnswersShapeTheText) {
  std::string caption;
  std::vector<std::string> definitions;
  std::map<std::string, bool> answers{
      {"Grid Captions", false}, {"Data Captions", false}, {"Column Headers", true}};
  plotbox::OnExportOptionsDialog = [&](const std::string& c, const std::vector<std::string>& d,
                                       std::map<std::string, bool>& a) {
    caption = c;
    definitions = d;
    // The map is passed by reference and is how the answers get back; returning true accepts them.
    // Here they leave just the column headers, so "#Plot" and "#Decay" are missing from the file.
    a = answers;
    return true;
  };
  ASSERT_TRUE(Plot.ExportASCIIDefault(true, File("decay.dat")));
  EXPECT_EQ(caption, "ASCII Export Options");
  EXPECT_EQ(definitions,
            (std::vector<std::string>{"b_f_Grid Captions", "b_t_Data Captions", "b_t_Column Headers"}));
  EXPECT_EQ(test::ReadFileText(Folder / "decay.dat"),
            "#Time\tInt.\r\n#[ns]\t[Cnts]\r\n0.128\t17\r\n0.256\t20.5\r\n");
}

// The question comes before the file is touched, so a refusal neither empties an old file nor
// creates a new one. It returns false without a message, unlike a failed write.
TEST_F(BaseMonoPlotExport, CancellingWritesNothingAndKeepsAnOldFile) {
  WriteFile(Folder / "decay.dat", "old");
  int asked = 0;
  plotbox::OnExportOptionsDialog = [&asked](const std::string&, const std::vector<std::string>&,
                                            std::map<std::string, bool>&) {
    ++asked;
    return false;
  };
  EXPECT_FALSE(Plot.ExportASCIIDefault(true, File("decay.dat")));
  EXPECT_FALSE(Plot.ExportASCIIDefault(true, File("new.dat")));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(test::ReadFileText(Folder / "decay.dat"), "old");
  EXPECT_FALSE(fs::exists(Folder / "new.dat"));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(BaseMonoPlotExport, TwoGridsWithoutGridCaptionsAreSeparatedByALineBreakOnly) {
  TCoordinateGrid* resids = Plot.NewGrid({0, 0, 10, 10}, "Residuals", Plot.XAxis(), Plot.YAxis());
  // Lands at position 1, directly after the original.
  Plot.TransferData(Decay);  // a second copy on the main grid, flagged out below
  Plot.Data()[1]->SetNoASCIIExport(true);
  // A curve without points leaves no caption behind.
  Plot.NewCurve(clRed, "Empty", nullptr);
  TSimple source({0, 0, 400, 300}, nullptr);
  source.Grid()->SetName("Residuals");
  TCurve* r = source.NewCurve(clRed, "Resids", nullptr);
  r->Update(std::vector<double>{0.128}, std::vector<double>{-1});
  Plot.TransferData(r);
  ASSERT_EQ(Plot.Data().back()->Client(), resids);
  // Data captions are the one option switched on. The raw text starts with line breaks and has
  // none after the last point, whereas the file below starts with its caption and ends with a line
  // break.
  EXPECT_EQ(Plot.ExportText(false, true, false),
            "\r\n\r\n#Decay\r\n0.128\t17\r\n0.256\t20.5\r\n\r\n#Resids\r\n0.128\t-1");
  ASSERT_TRUE(Plot.ExportASCIIDefault(false, File("two.dat")));
  EXPECT_EQ(test::ReadFileText(Folder / "two.dat"),
            "#Plot\r\n#Decay\r\n#Time\tInt.\r\n#[ns]\t[Cnts]\r\n0.128\t17\r\n0.256\t20.5\r\n"
            "\r\n"
            "#Residuals\r\n#Resids\r\n#Time\tInt.\r\n#[ns]\t[Cnts]\r\n0.128\t-1\r\n");
}

// The old content is longer than the new text, and the new text must start at the first byte. The
// count of one entry shows that no helper file is left beside it.
TEST_F(BaseMonoPlotExport, AnExistingFileIsReplaced) {
  WriteFile(Folder / "decay.dat", std::string(5000, 'x'));
  ASSERT_TRUE(Plot.ExportASCIIDefault(false, File("decay.dat")));
  EXPECT_EQ(test::ReadFileText(Folder / "decay.dat").substr(0, 7), "#Plot\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(BaseMonoPlotExport, AnUnwritableFolderShowsTheErrorAndLeavesNoFile) {
  WriteFile(Folder / "plain", "a file, not a folder");
  // One folder does not exist, and the other is really a file, so neither can take the export.
  const std::string paths[] = {File("missing/decay.dat"), File("plain/decay.dat"), ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Makes the count below apply to this path alone.
    Messages.clear();
    EXPECT_FALSE(Plot.ExportASCIIDefault(false, path));
    ASSERT_EQ(Messages.size(), 1u);
    // rfind from position 0 tests for a prefix; what follows the path is free to differ between
    // systems.
    EXPECT_EQ(Messages[0].rfind("Cannot create file \"" + path + "\". ", 0), 0u) << Messages[0];
  }
  // The export does not create folders that are missing; the single entry counted next is "plain".
  EXPECT_FALSE(fs::exists(Folder / "missing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(BaseMonoPlotExport, WithoutAMessageHandlerTheErrorIsLogged) {
  // SetUp has installed a handler, so it is removed to reach the log instead.
  plotbox::OnShowMessage = nullptr;
  // Has to exist before the export so that it receives the line.
  test::TPlotLogCapture log;
  EXPECT_FALSE(Plot.ExportASCIIDefault(false, File("missing/decay.dat")));
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Level, 0);
}

}  // namespace
}  // namespace vsk
