// The plot-box control under real mouse events: rubber-band zoom and its history, manual zoom,
// markers and the legend dragged, the readers, switched-off events, and the exports.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>

#include "tests/ui/plot/plotbox/gui/PlotBoxGuiTest.h"

namespace vsk::scriptplot {
namespace {

using test::Drag;
using test::ShownPlotBox;

// dx and dy are signed pixel distances from press to release, so a negative dx drags to the left.
struct TDragCase {
  const char* Name;
  int dx, dy;
  bool Zooms;
};

class PlotBoxRubberBand : public ::testing::TestWithParam<TDragCase> {};

// Before any zoom the history holds one entry, step 0. An accepted drag adds a second and moves
// ZoomIndex to 1; a refused one must leave both alone and call neither handler.
TEST_P(PlotBoxRubberBand, ZoomsOnlyBeyondFivePixelsEachWay) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  int zooms = 0, changes = 0;
  float x0 = 0, x1 = 0;
  // The handler gets x minimum, y minimum, x maximum and y maximum, so a and c bound the bottom
  // axis. The flag must be up while the handler runs and down again after the drag.
  p.Box->OnManZoom = [&](float a, float, float c, float) {
    ++zooms, x0 = a, x1 = c;
    EXPECT_TRUE(p.Box->NextPlotInCurrentZoomStage);
  };
  p.Box->OnChange = [&](TPlotBox*) { ++changes; };
  const QPoint a = p.At(0.3, 0.3);
  Drag(p.Box, a, a + QPoint(GetParam().dx, GetParam().dy));
  EXPECT_EQ(p.Box->ZoomHistory.size(), GetParam().Zooms ? 2u : 1u);
  EXPECT_EQ(p.Box->ZoomIndex, GetParam().Zooms ? 1 : 0);
  EXPECT_EQ(zooms, GetParam().Zooms ? 1 : 0);
  EXPECT_EQ(changes, GetParam().Zooms ? 1 : 0);
  EXPECT_FALSE(p.Box->NextPlotInCurrentZoomStage);
  if (GetParam().Zooms) {
    EXPECT_LT(x0, x1);
    // The handler passes floats, so the axis limits are narrowed to float before the comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(p.Box->MainBox().AxisBottom().Min()), x0);
    EXPECT_FLOAT_EQ(static_cast<float>(p.Box->MainBox().AxisBottom().Max()), x1);
  }
}

// Both distances must exceed five pixels: 6 by 5 does not zoom, 6 by 6 does. The Backwards case
// drags to the left and still has to report x0 below x1, so the corners must be put in order.
INSTANTIATE_TEST_SUITE_P(Drags, PlotBoxRubberBand,
                         ::testing::Values(TDragCase{"FiveByFive", 5, -5, false},
                                           TDragCase{"SixByFive", 6, -5, false},
                                           TDragCase{"FiveBySix", -5, 6, false},
                                           TDragCase{"SixBySix", 6, -6, true},
                                           TDragCase{"Backwards", -40, 30, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PlotBoxZoom, ZoomZoomOutAndZoomLeavesThreeSteps) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  Drag(p.Box, p.At(0.1, 0.1), p.At(0.9, 0.9));
  // A copy, not a reference, because the later drags change the history it is compared with.
  const TZoom first = p.Box->ZoomHistory[1];
  Drag(p.Box, p.At(0.2, 0.2), p.At(0.5, 0.5));
  ASSERT_EQ(p.Box->ZoomHistory.size(), 3u);
  std::vector<float> reported;
  p.Box->OnManZoom = [&](float a, float b, float c, float d) { reported = {a, b, c, d}; };
  p.Box->DoZoomOut();
  EXPECT_EQ(p.Box->ZoomIndex, 1);
  // Element 1 of Min and Max belongs to the bottom axis; element 2 supplies the y limits that the
  // handler receives.
  EXPECT_EQ(p.Box->MainBox().AxisBottom().Min(), first.Min[1]);
  EXPECT_EQ(reported, (std::vector<float>{float(first.Min[1]), float(first.Min[2]), float(first.Max[1]),
                                          float(first.Max[2])}));
  // This zoom starts from step 1 of a three-entry history, so it replaces the step that was left
  // instead of adding a fourth: the size stays 3, the index returns to 2 and step 1 keeps its
  // limits.
  Drag(p.Box, p.At(0.6, 0.6), p.At(0.8, 0.8));
  EXPECT_EQ(p.Box->ZoomHistory.size(), 3u);
  EXPECT_EQ(p.Box->ZoomIndex, 2);
  EXPECT_EQ(p.Box->ZoomHistory[1].Min[1], first.Min[1]);
}

TEST(PlotBoxZoom, RescaleAtStepZeroOnlyTellsTheOwner) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  int rescales = 0, zooms = 0;
  p.Box->OnPlotRescale = [&](TPlotBox*) { ++rescales; };
  p.Box->OnManZoom = [&](float, float, float, float) { ++zooms; };
  p.Box->Rescale();
  EXPECT_EQ(rescales, 1);
  EXPECT_EQ(zooms, 0);
  p.Box->DoZoomOut();  // nothing at step 0
  EXPECT_EQ(zooms, 0);
  const double autoMax = p.Box->MainBox().AxisBottom().Max();
  Drag(p.Box, p.At(0.1, 0.1), p.At(0.5, 0.5));
  EXPECT_LT(p.Box->MainBox().AxisBottom().Max(), autoMax);
  // The drag itself raised OnManZoom, so the count is cleared to leave only the call from Rescale,
  // which now has a zoom to undo and raises both handlers.
  zooms = 0;
  p.Box->Rescale();
  EXPECT_EQ(rescales, 2);
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(p.Box->ZoomIndex, 0);
  EXPECT_EQ(p.Box->MainBox().AxisBottom().Max(), autoMax);
}

TEST(PlotBoxZoom, ManualModeLeavesTheRangeToTheOwner) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->SetZoomModeManual(true);
  EXPECT_FALSE(p.Box->ZoomOutItem()->isVisible());
  const double max = p.Box->MainBox().AxisBottom().Max();
  int zooms = 0;
  p.Box->OnManZoom = [&](float, float, float, float) { ++zooms; };
  // The drag is reported, but the box stores no step and leaves the axis alone. This handler only
  // counts, so the maximum must be exactly what it was.
  Drag(p.Box, p.At(0.1, 0.1), p.At(0.5, 0.5));
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);
  EXPECT_EQ(p.Box->MainBox().AxisBottom().Max(), max);
}

TEST(PlotBoxEvents, SwitchedOffTheyHideTheMenuAndIgnoreDrags) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->SetEventsOff(true);
  for (QAction* a : p.Box->PopupMenu()->actions()) EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
  // A drag between the same two points does zoom in the rescale test, so a history of one entry
  // shows that it was ignored here.
  Drag(p.Box, p.At(0.1, 0.1), p.At(0.5, 0.5));
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);
  p.Box->SetEventsOff(false);
  for (QAction* a : p.Box->PopupMenu()->actions()) EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
}

TEST(PlotBoxEvents, TheAllCurvesItemFollowsItsHandler) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  EXPECT_FALSE(p.Box->AllCurvesItem()->isVisible());
  int calls = 0;
  // Installing the handler through this setter is what makes the menu item visible; triggering the
  // item then has to reach the handler exactly once.
  p.Box->SetOnASCIIExportAll([&](TPlotBox*) { ++calls; });
  EXPECT_TRUE(p.Box->AllCurvesItem()->isVisible());
  p.Box->AllCurvesItem()->trigger();
  EXPECT_EQ(calls, 1);
}

struct TMarkerCase {
  const char* Name;
  TAxisPosition Axis;
  QPoint Move;
  Qt::CursorShape Cursor;
};

class PlotBoxMarkerDrag : public ::testing::TestWithParam<TMarkerCase> {};

TEST_P(PlotBoxMarkerDrag, MovesAlongItsAxisAndReportsTheNewValue) {
  const TMarkerCase& c = GetParam();
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  TBox& main = p.Box->MainBox();
  main.AddMarker(c.Axis, 5, clBlack, 1, true, 7, rtNone);
  // The flag is raised for this one replot and lowered before the drag, so when the handler below
  // finds it raised, the box must have done that itself.
  p.Box->NextPlotInCurrentZoomStage = true;
  p.Box->PlotData();
  p.Box->NextPlotInCurrentZoomStage = false;
  const TAxis& axis = main.Axis(c.Axis);
  // A marker of the bottom axis is a vertical line, so x comes from its value 5 and y may be
  // anywhere in the plot; for the left axis the roles are swapped.
  const QPoint on = c.Axis == apBottom ? QPoint(axis.Place(5).x(), p.At(0.5, 0.5).y())
                                       : QPoint(p.At(0.5, 0.5).x(), axis.Place(5).y());
  QTest::mouseMove(p.Box, on);
  EXPECT_EQ(p.Box->cursor().shape(), c.Cursor);
  // Neither start value can pass for a result: the marker's tag is 7, and its value begins at 5.
  int tag = -1;
  double value = 0;
  p.Box->OnMarkerMove = [&](int32_t t, double v) {
    tag = t, value = v;
    EXPECT_TRUE(p.Box->NextPlotInCurrentZoomStage);
  };
  const QPoint to = on + c.Move;
  Drag(p.Box, on, to);
  EXPECT_EQ(tag, 7);
  // The new value is the one under the release point, read along the marker's own axis only.
  EXPECT_DOUBLE_EQ(value, axis.PosToValue(c.Axis == apBottom ? to.x() : to.y()));
  EXPECT_DOUBLE_EQ(main.Markers[0].Value, value);
  EXPECT_NE(value, 5);
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);  // no zoom from the drag
}

// Each move also has a part across the axis, which must not count: on the bottom axis 40 pixels
// move the marker and 30 are ignored, on the left axis -40 and 30.
INSTANTIATE_TEST_SUITE_P(
    Markers, PlotBoxMarkerDrag,
    ::testing::Values(TMarkerCase{"OnTheBottomAxis", apBottom, QPoint(40, 30), Qt::SizeHorCursor},
                      TMarkerCase{"OnTheLeftAxis", apLeft, QPoint(30, -40), Qt::SizeVerCursor}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlotBoxMarkers, LockedMarkersCannotBeGrabbed) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  TBox& main = p.Box->MainBox();
  main.AddMarker(apBottom, 5, clBlack, 1, true, 7, rtNone);
  main.SetLockMarker(true);
  p.Box->NextPlotInCurrentZoomStage = true;
  p.Box->PlotData();
  p.Box->NextPlotInCurrentZoomStage = false;
  // At such a point an unlocked marker shows the horizontal resize cursor; with the lock set the
  // pointer has to keep the cross.
  const QPoint on(main.AxisBottom().Place(5).x(), p.At(0.5, 0.5).y());
  QTest::mouseMove(p.Box, on);
  EXPECT_EQ(p.Box->cursor().shape(), Qt::CrossCursor);
}

TEST(PlotBoxLegend, DragsToANewOriginAndSwitchingMovesItBack) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->SetShowLegend(true);
  EXPECT_EQ(p.Box->LegendOrigin, QPoint(10, 10));
  p.Box->SetLegendOrigin(QPoint(100, 80));
  // The grab point lies 5 pixels inside the legend's corner at (100, 80). The drag adds its
  // distance to the origin, (50, 20) giving (150, 100), so the corner does not jump to the
  // pointer.
  const QPoint grab(105, 85);
  QTest::mouseMove(p.Box, grab);
  EXPECT_EQ(p.Box->cursor().shape(), Qt::SizeAllCursor);
  Drag(p.Box, grab, grab + QPoint(50, 20));
  EXPECT_EQ(p.Box->LegendOrigin, QPoint(150, 100));
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);
  // The buffer shows the legend's frame at its new place.
  EXPECT_EQ(test::PixelAt(p.Box->GetBMP(), 150, 100 + p.Box->LegendHeight / 2), clBlack);
  test::SaveRender(p.Box->GetBMP(), "plot_box_legend");
  p.Box->SetShowLegend(false);
  EXPECT_EQ(p.Box->LegendOrigin, QPoint(10, 10));
}

TEST(PlotBoxReaders, TheScreenReaderShowsACrossAtThePointerWhileHeld) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  std::vector<bool> states;
  // Collects each call in order. The final comparison therefore also shows that choosing the
  // reader and hovering report nothing: true comes from the press, false from the release.
  p.Box->OnScreenReader = [&](TPlotBox*, bool on) { states.push_back(on); };
  p.Box->ScreenReaderItem()->trigger();
  const QPoint at = p.At(0.5, 0.5);
  QTest::mouseMove(p.Box, at);
  QTest::mousePress(p.Box, Qt::LeftButton, Qt::NoModifier, at);
  // Four pixels to the right of the pointer lies on the cross's horizontal arm. The curve is red
  // as well, so the next check rules out that the colour came from the plot.
  EXPECT_EQ(test::PixelAt(p.Box->ShownImage(), at.x() + 4, at.y()), clRed);
  EXPECT_NE(test::PixelAt(p.Box->GetBMP(), at.x() + 4, at.y()), clRed);  // the plot itself stays clean
  QTest::mouseRelease(p.Box, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);
}

TEST(PlotBoxReaders, TheDataReaderMarksTheNearestPoint) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->DataReaderItem()->trigger();
  const TBox& main = p.Box->MainBox();
  // Place finds x value 10 on the bottom axis and Shift carries that point to 10 on the left axis,
  // which is the curve's last point.
  const QPoint end = main.AxisLeft().Shift(main.AxisBottom().Place(10), 10);
  // Six pixels left of the point and four below it, as y grows downwards. The red pixel is then
  // expected beside the data point, not beside the pointer.
  const QPoint near = end + QPoint(-6, 4);
  QTest::mouseMove(p.Box, near);
  QTest::mousePress(p.Box, Qt::LeftButton, Qt::NoModifier, near);
  EXPECT_EQ(test::PixelAt(p.Box->ShownImage(), end.x() + 4, end.y()), clRed);
  test::SaveRender(p.Box->ShownImage(), "plot_box_data_reader");
  EXPECT_NE(test::PixelAt(p.Box->GetBMP(), end.x() + 4, end.y()), clRed);
  QTest::mouseRelease(p.Box, Qt::LeftButton, Qt::NoModifier, near);
  // Choosing a mode shows the plot without the tooltip again.
  p.Box->ZoomItem()->trigger();
  EXPECT_EQ(p.Box->ShownImage(), p.Box->GetBMP());
}

TEST(PlotBoxReaders, MovesReportTheValueUnderThePointer) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->MainBox().AxisBottom().SetAxUnit("s");
  p.Box->PlotData();
  float x = -1;
  std::string unit;
  p.Box->OnScreenRead = [&](float a, float, const std::string& u, const std::string&) { x = a, unit = u; };
  const QPoint at = p.At(0.5, 0.5);
  // No button is held and no reader is chosen: a plain move is enough to report the values.
  QTest::mouseMove(p.Box, at);
  EXPECT_FLOAT_EQ(x, static_cast<float>(p.Box->MainBox().AxisBottom().PosToValue(at.x())));
  EXPECT_NE(unit.find('s'), std::string::npos);
}

class PlotBoxExports : public ::testing::Test {
 protected:
  // Only builds the path. A test must put it in FDialogs.File before exporting, since the replaced
  // chooser returns that member.
  QString File(const char* name) const { return QString::fromStdString((FTemp / name).string()); }
  vsk::test::TempFolder FTemp;
  test::CaughtDialogs FDialogs;
};

TEST_F(PlotBoxExports, TheBitmapFileEqualsTheClipboardImage) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->SetShowLegend(true);
  FDialogs.File = File("plot.bmp");
  p.Box->ExToBmp();
  p.Box->ExToClip();
  const QImage file(FDialogs.File);
  ASSERT_FALSE(file.isNull());
  EXPECT_EQ(file.size(), p.Box->size());
  const QImage clip = QApplication::clipboard()->image();
  // QImage treats images of different formats as unequal, so the file and the clipboard image are
  // brought to RGB32 first. GetBMP is compared as it is and must already have that format.
  EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), clip.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(file.convertToFormat(QImage::Format_RGB32), p.Box->GetBMP());
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(PlotBoxExports, TheMetafileIsAnSvgOfTheControlsSize) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  FDialogs.File = File("plot.svg");
  p.Box->ExToWMF();
  QFile f(FDialogs.File);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray svg = f.readAll();
  EXPECT_TRUE(svg.contains("<svg"));
  // Either way of stating the size will do: 500 units at 72 to the inch are 500 / 72 × 25.4 =
  // 176.389 mm, and the view box gives the 500 by 400 directly.
  EXPECT_TRUE(svg.contains("width=\"176.389mm\"") || svg.contains("viewBox=\"0 0 500 400\""))
      << svg.left(600).data();
}

// The file is UTF-8, as other tools read it: µ is two bytes.
TEST_F(PlotBoxExports, TheTextFileStartsWithItsTitleLineAndEndsLinesWithCrLf) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  p.Box->MainBox().AxisBottom().SetTitle("t");
  // The s can follow the escape directly because it is no hexadecimal digit; a letter from a to f
  // would be taken into the escape.
  p.Box->MainBox().AxisBottom().SetAxUnit("\xC2\xB5s");
  p.Box->MainBox().AxisLeft().SetAxUnit("V");
  p.Box->MainBox().Curves[0].Name = "I";
  FDialogs.File = File("plot.dat");
  p.Box->ExpCurentCurves();
  EXPECT_EQ(vsk::test::ReadFileText(FTemp / "plot.dat"),
            "PlotBox Export\r\nt[\xC2\xB5s]X\tI[V]\r\n0\t0\r\n10\t10\r\n");
  // The clipboard gets the same column heads and rows as the file, but without the title line.
  p.Box->ExpCurentCurvesClip();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "t[\xC2\xB5s]X\tI[V]\r\n0\t0\r\n10\t10\r\n");
}

TEST_F(PlotBoxExports, AnEmptyPlotWritesOneLine) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  // With the curves gone, neither column heads nor rows are written, and the title line remains
  // alone.
  p.Box->Clear();
  FDialogs.File = File("empty.dat");
  p.Box->ExpCurentCurves();
  EXPECT_EQ(vsk::test::ReadFileText(FTemp / "empty.dat"), "PlotBox Export\r\n");
}

TEST_F(PlotBoxExports, AnUnwritableFileIsReportedAndChangesNothing) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  const QImage before = p.Box->GetBMP();
  // All three exports take the same path, whose folders do not exist in the fresh temporary
  // folder, so each must fail and add exactly one message.
  for (auto exportTo : {&TPlotBox::ExToBmp, &TPlotBox::ExToWMF, &TPlotBox::ExpCurentCurves}) {
    FDialogs.File = File("missing/folder/plot");
    (p.Box->*exportTo)();
  }
  ASSERT_EQ(FDialogs.Messages.size(), 3u);
  for (const std::string& m : FDialogs.Messages)
    EXPECT_NE(m.find("could not be written"), std::string::npos) << m;
  EXPECT_EQ(p.Box->GetBMP(), before);
  EXPECT_EQ(p.Box->ZoomHistory.size(), 1u);
}

TEST_F(PlotBoxExports, ACancelledDialogWritesNothing) {
  ShownPlotBox p;
  ASSERT_TRUE(p.Host);
  // An empty name is how the chooser tells that the user cancelled; this must be told apart from a
  // failed write, so no message may appear either.
  FDialogs.File.clear();
  p.Box->ExpCurentCurves();
  p.Box->ExToBmp();
  EXPECT_TRUE(std::filesystem::is_empty(FTemp.Path()));
  EXPECT_TRUE(FDialogs.Messages.empty());
}

}  // namespace
}  // namespace vsk::scriptplot
