// What the FLIM window draws: the phasor plot of an image whose cells lie on an empty background,
// the initial fit's parameter table clear of the decay's read-outs on the smallest screen, and the
// lifetime markers' pins.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "data/VMRBitmap.h"
#include "data/VMRNamedLink.h"
#include "fitting/pixel/FitterStarter.h"
#include "foundation/ColorHelper.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/foundation/gui/LayoutFaults.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/image/gui/FLIMWindowFixture.h"
#include "tests/ui/image/gui/PhasorPlotCheck.h"
#include "tests/ui/image/gui/PreviewCheck.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/FLIMPlots.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ParamSelector.h"
#include "ui/plot/Marker.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {
namespace {

// Two thirds of the image hold no photon. In the cells a share of the photons, rising along y,
// decays with 3 bins and the rest with 20: their phasors lie on the chord between the two
// lifetimes', inside the semicircle.
constexpr int32_t kW = 64, kH = 48;
bool InCell(int32_t x, int32_t y) {
  return (x / 8 + y / 8) % 3 == 0;
}
int32_t CellPhotons(int32_t x, int32_t y) {
  return InCell(x, y) ? 600 : 0;
}
int32_t CellDTime(int32_t, int32_t y, int32_t i, int32_t n) {
  const int32_t fast = n * (y + 4) / (kH + 8);
  return i < fast ? test::PlantedResponseDTime(i, fast, 3.0) : test::PlantedResponseDTime(i - fast, n - fast, 20.0);
}

// A pixel of the cloud's colour (the histogram's green on the plot's dark background).
bool Cloud(QRgb c) {
  return qGreen(c) > std::max(qRed(c), qBlue(c)) + 15;
}

TEST_F(FLIMAnalysisWinLoad, ThePhasorPlotShowsTheCellsCloudAndNothingOfTheEmptyBackground) {
  TFLIMAnalysisWin w;
  w.resize(1920, 1080);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(LiveResultOf(CellPhotons, CellDTime, true, kW, kH))) << w.LastError();
  WaitForFit(w);
  ASSERT_EQ(w.NodeStatus("PHASOR"), csDone);
  QApplication::processEvents();

  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  const TImageLayer* gx = phasor->GetPhasorX();
  const TImageLayer* sy = phasor->GetPhasorY();
  ASSERT_NE(gx, nullptr);
  ASSERT_NE(sy, nullptr);
  // Where the cells' phasors lie, and the empty pixels' (0, 0).
  double gLo = 1e9, gHi = -1e9, sLo = 1e9, sHi = -1e9;
  int32_t planted = 0, empty = 0;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) {
      const double g = gx->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
      const double s = sy->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
      if (!InCell(x, y)) {
        ++planted;
        empty += g == 0 && s == 0;
        continue;
      }
      gLo = std::min(gLo, g), gHi = std::max(gHi, g), sLo = std::min(sLo, s), sHi = std::max(sHi, s);
    }
  EXPECT_EQ(empty, planted) << "pixels without photons at the origin";
  ASSERT_GT(gHi - gLo, 0.1) << "the cells' phasors span an arc";

  // The phasor takes twice its height or half the page, whichever is less: the histogram's
  // selector beside it keeps the width its boxes need, however wide the window.
  QWidget* panel = PanelWidget(w.FHistoPlotPhasor);
  EXPECT_GE(panel->width(), std::min(2 * panel->height(), w.TabImage->width() / 2) - 20)
      << panel->width() << " x " << panel->height() << " on a page " << w.TabImage->width() << " wide";
  ASSERT_NE(w.FPhasorHistPlot, nullptr);
  const QImage shot = test::Grab(*panel);
  test::SaveRender(shot, "flim_phasor_cells");
  auto at = [&w](double g, double s) {
    const auto [px, py] = PhasorPlotPoint(*w.FPhasorHistPlot, g, s);
    return QPoint(px, py);
  };
  const QPoint origin = at(0, 0);
  const QRect arc = QRect(at(gLo, sHi), at(gHi, sLo)).adjusted(-6, -6, 6, 6);
  int32_t inArc = 0, outside = 0, nearOrigin = 0;
  for (int32_t px = 0; px < shot.width(); ++px)
    for (int32_t py = 0; py < shot.height(); ++py) {
      if (!Cloud(shot.pixel(px, py))) continue;
      if (arc.contains(px, py))
        ++inArc;
      else
        ++outside;
      if (std::abs(px - origin.x()) <= 4 && std::abs(py - origin.y()) <= 4) ++nearOrigin;
    }
  // The cloud is drawn where the cells' phasors lie, over many pixels; the empty background
  // adds no spot at the origin.
  EXPECT_GT(inArc, 100) << "cloud pixels in " << arc.x() << "," << arc.y() << " " << arc.width() << " x "
                        << arc.height();
  EXPECT_EQ(nearOrigin, 0);
  EXPECT_LT(outside, inArc / 10);
}

// On a 1280 x 800 screen under a title bar the parameters of a three-component fit reach below
// the bottom of the fit's view: the box with the decay's points and resolution goes below them
// instead of over their last rows.
TEST_F(FLIMAnalysisWinLoad, TheDecaysReadOutsLieBelowTheFitsParameters) {
  TFLIMAnalysisWin w;
  w.resize(1272, 766);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(LiveResult(true, true, 24, 24))) << w.LastError();
  WaitForFit(w);
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(3));
  WaitForFit(w);
  QApplication::processEvents();
  // The chosen method's settings show below the tree and take their height from the rest.
  EXPECT_TRUE(w.PnlFLIMSett->isVisible()) << "method " << int(w.FFitterMethod);
  EXPECT_EQ(w.GetIndexedFrame(-1)->NumExp(), 3);
  test::SaveRender(test::Grab(w), "flim_window_small_screen");
  const QImage shot = test::Grab(*PanelWidget(w.FPlotFitVisu));
  test::SaveRender(shot, "flim_fit_parameters");
  const int32_t bottom = w.FFitVisu->ParametersBottom();
  ASSERT_GT(bottom, shot.height() / 2) << "a table as long as the view";
  // The box's face: a lighter tone of the panel, in rows of its own.
  const QRgb face = ToQColor(IntermediateColor(clWhite, StyleColors().Panel, 0.1)).rgb();
  int32_t firstRow = -1;
  for (int32_t y = 0; y < shot.height() && firstRow < 0; ++y) {
    int32_t n = 0;
    for (int32_t x = 0; x < shot.width() / 3; ++x) n += shot.pixel(x, y) == face;
    if (n >= 40) firstRow = y;
  }
  if (firstRow >= 0) {
    EXPECT_GE(firstRow, bottom) << "the box starts above the parameters' end";
  }

  // Each component's lifetime marker carries its pin, which fixes that lifetime: a pin's picture
  // on a black badge, not a black square over the decay's rise.
  int32_t pins = 0;
  for (int32_t i = 0; i < TFittingVisualizerGPU::kMarkers; ++i) {
    const TMarker* m = w.FFitVisu->Marker(i);
    if (!m->Visible()) continue;
    ++pins;
    const QRect badge = m->FixRect().ToQRect();
    ASSERT_TRUE(shot.rect().contains(badge)) << i;
    int32_t drawn = 0;
    for (int32_t x = badge.left(); x <= badge.right(); ++x)
      for (int32_t y = badge.top(); y <= badge.bottom(); ++y) drawn += qGray(shot.pixel(x, y)) > 60;
    EXPECT_GT(drawn, badge.width() * badge.height() / 10) << "the pin of lifetime " << i + 1;
    EXPECT_EQ(test::PixelAt(shot, badge.left(), badge.top()), clBlack) << "its badge";
  }
  EXPECT_EQ(pins, 3);
}

// Cells of many photons on a dim background of a few photons a pixel, whose lifetime differs.
int32_t DimBackgroundPhotons(int32_t x, int32_t y) {
  return InCell(x, y) ? 600 : 4;
}
int32_t TwoLifetimes(int32_t x, int32_t y, int32_t i, int32_t n) {
  return test::PlantedResponseDTime(i, n, InCell(x, y) ? 6.0 : 20.0);
}
// The mean brightness of a picture at image resolution over the cells' pixels and over the rest.
std::pair<double, double> CellsAndBackground(const QImage& picture) {
  return test::MeanBrightness(picture, InCell);
}

// A double click as the window system delivers it: press, release, press, the double click, release.
void DoubleClick(QWidget* Widget, QPoint At) {
  QTest::mouseClick(Widget, Qt::LeftButton, {}, At);
  QTest::mousePress(Widget, Qt::LeftButton, {}, At);
  QTest::mouseDClick(Widget, Qt::LeftButton, {}, At);
  QTest::mouseRelease(Widget, Qt::LeftButton, {}, At);
}

// The selector's thumbnail of the frame's layer `Layer`, in the selector's coordinates, its
// analysis opened with a click on its button when it was collapsed; (-1, -1) when no thumbnail
// shows it.
QPoint ThumbnailOf(TParameterSelector& Sel, int32_t Layer) {
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t row = 0; row < Sel.RowCount(); ++row) {
      const auto* p = dynamic_cast<const TSelectorParameter*>(Sel.CellObject(2, row));
      const TRepresentation* rep = p ? p->Representation() : nullptr;
      if (!rep || rep->NumDataIndices() == 0 || rep->GetDataIndex(0).Layer != Layer) continue;
      if (Sel.GetRowHeights(row) > 0) return Sel.GetCellRect(2, row).center();
      const TSelectorAnalysis* analysis = Sel.GetAnalysis(p->AnalysisName());
      for (int32_t header = 0; header < Sel.RowCount(); ++header)
        if (analysis && Sel.CellObject(0, header) == analysis) {
          const QPoint button = Sel.GetCollapseBtnRect(Sel.GetCellRect(0, header)).center();
          test::Hover(&Sel, button);
          QTest::mouseClick(&Sel, Qt::LeftButton, {}, button);
          QApplication::processEvents();
        }
      break;
    }
  return QPoint(-1, -1);
}

// The window of the smallest screen under a title bar, open on cells on a dim background.
class FLIMWindowOfCells : public FLIMAnalysisWinLoad {
 protected:
  void Open(TFLIMAnalysisWin& w) {
    w.resize(1272, 766);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.LoadByVMR(LiveResultOf(DimBackgroundPhotons, TwoLifetimes, true, kW, kH))) << w.LastError();
    WaitForFit(w);
    QApplication::processEvents();
    auto* fast = GetAnaInterface<TFastFLIM>(w.GetIndexedFrame(-1), 0);
    ASSERT_NE(fast, nullptr);
    Lifetime = w.GetIndexedFrame(-1)->IndexOf(fast->GetFastLT());
    Intensity = w.GetIndexedFrame(-1)->IndexOf(fast->GetIntensity());
  }
  // The fast lifetime's and the intensity's layers.
  int32_t Lifetime = -1, Intensity = -1;
};

// Shown in a window of the smallest screen, the views lie too small for their colour scales. A
// double click on the fast lifetime's thumbnail shows that lifetime alone at the viewer's size,
// weighted by the intensity as the fast FLIM view is, with its colour scale and its limits; a
// double click on the view's caption brings back the views shown before.
TEST_F(FLIMWindowOfCells, ADoubleClickOnALifetimeThumbnailShowsItLargeWithItsColourScale) {
  TFLIMAnalysisWin w;
  ASSERT_NO_FATAL_FAILURE(Open(w));
  TImageViewer& viewer = *w.FImageViewer;
  viewer.View()->repaint();
  ASSERT_TRUE(viewer.IsIconMode()) << "the views side by side leave no room for a colour scale";

  TParameterSelector& sel = *viewer.ParameterSelector();
  const QPoint thumbnail = ThumbnailOf(sel, Lifetime);
  ASSERT_TRUE(sel.rect().contains(thumbnail)) << thumbnail.x() << ", " << thumbnail.y();
  const int32_t before = viewer.NumRepresentations();
  std::vector<bool> minimized;
  for (int32_t i = 0; i < before; ++i) minimized.push_back(viewer.GetRespresentation(i)->Minimized());
  ASSERT_EQ(std::count(minimized.begin(), minimized.end(), false), before - 1) << "all but the fit's quality";
  {
    // Each press starts a drag at once; these end where they began, on no target.
    int32_t drags = 0;
    test::TScriptedDrags none([&drags](TControlDragObject&) {
      ++drags;
      return TDragEnd{};
    });
    test::Hover(&sel, thumbnail);
    DoubleClick(&sel, thumbnail);
    EXPECT_EQ(drags, 2);
  }
  QApplication::processEvents();
  ASSERT_EQ(viewer.NumRepresentations(), before + 1);
  TRepresentation& large = *viewer.GetRespresentation(before);
  EXPECT_EQ(large.Title(), "User Defined");
  EXPECT_FALSE(large.Minimized());
  for (int32_t i = 0; i < before; ++i) EXPECT_TRUE(viewer.GetRespresentation(i)->Minimized()) << i;
  ASSERT_EQ(large.NumDataIndices(), 2);
  EXPECT_EQ(large.GetDataIndex(0).Layer, Intensity);
  EXPECT_EQ(large.GetDataIndex(1).Layer, Lifetime);

  QApplication::processEvents();
  viewer.View()->repaint();
  const QImage view = test::Grab(*viewer.View());
  test::SaveRender(test::Grab(w), "flim_enlarged_lifetime");
  ASSERT_FALSE(viewer.IsIconMode()) << "a view " << viewer.WidthViewport() << " pixels wide";
  // The lifetime's colour scale: the colour table from its lower to its upper limit, left to
  // right, along the bar's top row.
  const TRepRect bar = large.LegendRect(1);
  ASSERT_GT(bar.Width(), 100);
  for (const double f : {0.05, 0.3, 0.5, 0.7, 0.95}) {
    const int32_t x = bar.Left + static_cast<int32_t>(f * bar.Width());
    const TColor want = SchemeCol(static_cast<float>(f), Rainbow());
    EXPECT_TRUE(test::Near(test::PixelAt(view, x, bar.Top), want, 24))
        << "at " << f << " of the scale: " << std::hex << view.pixel(x, bar.Top) << " for " << want;
  }
  // Its limits are written at its two ends, on the line above the bar.
  const auto written = [&](int32_t from, int32_t to) {
    int32_t n = 0;
    for (int32_t x = from; x < to; ++x)
      for (int32_t y = bar.Top - bar.Height() - 2; y < bar.Top - 2; ++y)
        n += test::Brightness(view.pixel(x, y)) > 120;
    return n;
  };
  EXPECT_GT(written(bar.Left, bar.Left + 30), 5) << "the lower limit";
  EXPECT_GT(written(bar.Right - 30, bar.Right), 5) << "the upper limit";
  // The picture: bright cells, the dim background dark.
  const auto [cells, background] = CellsAndBackground(large.PixelMap());
  EXPECT_GT(cells, 150);
  EXPECT_LT(background, cells / 4);

  // A double click on the caption's title brings back what was shown before.
  const QPoint title(large.PictureRect().Left + 40, large.PictureRect().Top - 4 * viewer.TextHeight() / 3);
  ASSERT_EQ(viewer.CaptionAt(title.x(), title.y()), before);
  test::Hover(viewer.View(), title);
  DoubleClick(viewer.View(), title);
  for (int32_t i = 0; i < before; ++i) EXPECT_EQ(viewer.GetRespresentation(i)->Minimized(), minimized[i]) << i;
  EXPECT_FALSE(large.Minimized());
  // And once more shows it alone.
  viewer.Scale();
  const QPoint again(large.PictureRect().Left + 40, large.PictureRect().Top - 4 * viewer.TextHeight() / 3);
  test::Hover(viewer.View(), again);
  DoubleClick(viewer.View(), again);
  for (int32_t i = 0; i < before; ++i) EXPECT_TRUE(viewer.GetRespresentation(i)->Minimized()) << i;
}

// A saved analysis keeps a user's view as the overview's picture of it: a lifetime view of its own
// (dragged onto the strip for new views) is kept weighted by the intensity, bright cells on a
// dark background, not as a confetti of lifetime colours over the whole image.
TEST_F(FLIMWindowOfCells, TheSavedPreviewOfALifetimeViewIsWeightedByTheIntensity) {
  TFLIMAnalysisWin w;
  ASSERT_NO_FATAL_FAILURE(Open(w));
  TImageViewer& viewer = *w.FImageViewer;
  TParameterSelector& sel = *viewer.ParameterSelector();
  const QPoint thumbnail = ThumbnailOf(sel, Lifetime);
  ASSERT_TRUE(sel.rect().contains(thumbnail));
  {
    test::TScriptedDrags ontoTheStrip([&viewer](TControlDragObject& d) {
      // A drag runs the window's events until the drop, its layout too.
      QApplication::processEvents();
      const QWidget* view = viewer.View();
      return test::DropOn(viewer.View(), QPoint(view->width() / 2, view->height() - 3), d);
    });
    test::Hover(&sel, thumbnail);
    QTest::mousePress(&sel, Qt::LeftButton, {}, thumbnail);
    QTest::mouseRelease(&sel, Qt::LeftButton, {}, thumbnail);
  }
  TRepresentation* user = viewer.GetRespresentation(viewer.NumRepresentations() - 1);
  ASSERT_EQ(user->Title(), "User Defined");
  ASSERT_EQ(user->NumDataIndices(), 1) << "the lifetime alone";
  viewer.View()->repaint();
  const auto [shownCells, shownBackground] = CellsAndBackground(user->PixelMap());
  test::SaveRender(user->PixelMap(), "flim_lifetime_view_alone");
  ASSERT_GT(shownBackground, 100) << "the view alone colours the background as brightly as the cells " << shownCells;

  w.SaveData("Cells");
  const auto saved = SavedAnalyses(*Catalog, "Cells");
  ASSERT_EQ(saved.size(), 1u);
  test::ExpectAnIntensityWeightedPreview(*saved[0], user->PixelMap(), InCell, "flim_saved_preview");
}

// On the smallest screen under a title bar, the window holds each fit method's settings with
// every control in reach at its full height, none over another, and the whole initial fit's
// parameter table in its view: the settings of the lifetime fits squeezed the binning and
// threshold boxes to slivers and pushed the table's last rows below the view (in a process of
// its own, which the screen needs).
TEST(FLIMWindowScreen, EveryFitMethodsSettingsFitTheSmallestScreen) {
  test::TempFolder folder;
  test::RunTestInChild({{"VSK_FLIM_SMALL_SCREEN", "1"}, {"QT_QPA_PLATFORM", test::SmallScreenPlatform(folder.Path())}},
                       "FLIMWindowOnASmallScreen.*", kFLIMWaitCap);
}

// Runs only in the child process of the test above.
using FLIMWindowOnASmallScreen = FLIMAnalysisWinLoad;
TEST_F(FLIMWindowOnASmallScreen, EveryFitMethodsSettingsFit) {
  if (!std::getenv("VSK_FLIM_SMALL_SCREEN")) GTEST_SKIP() << "runs in the child process of the small screen's test";
  ASSERT_TRUE(test::OnASmallScreen());
  TFLIMAnalysisWin w;
  // Enough pixels for the clustering of a pattern fit.
  test::ExpectInReachWhenPlaced(
      w, [&] { ASSERT_TRUE(w.LoadByVMR(LiveResult(true, true, 24, 24))) << w.LastError(); WaitForFit(w); },
      "flim_small_screen");
  ASSERT_FALSE(HasFatalFailure());
  test::ExpectInReachUnderATitleBar(w);
  const std::string methods[] = {"FAST FLIM", "PHASOR", TFLIMAnalysisWin::FixedNodePath(3),
                                 TFLIMAnalysisWin::PatternNodePath(2), TFLIMAnalysisWin::VariableNodePath(3)};
  for (const std::string& method : methods) {
    SCOPED_TRACE(method);
    ClickNode(w, method);
    WaitForFit(w);
    QApplication::processEvents();
    // A pattern fit's clusters become minimized images, whose buttons the viewer shows at once
    // and arranges in a queued call after its next drawing: the placement is held to once that
    // has come, not while the buttons still lie on each other.
    (void)QTest::qWaitFor(
        [&] { return ControlsOutOfSight(&w).empty() && test::SqueezedOrOverlapping(w).empty(); }, 120000);
    const bool phasor = method == "PHASOR";
    QWidget* phasorPanel = PanelWidget(w.FHistoPlotPhasor);
    const QWidget* histoPanel = PanelWidget(w.FVMRPlotPanelHisto);
    // The phasor takes the wider share of the row while it is the method shown, and gives it back.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (phasorPanel->width() > histoPanel->width()) == phasor; }, 120000))
        << "phasor " << phasorPanel->width() << " beside a histogram " << histoPanel->width();
    EXPECT_EQ(w.PnlContainerHisto->isVisible(), !phasor) << "the histogram's selector";
    std::string name = method;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    test::SaveRender(test::Grab(w), "flim_small_screen_" + name);
    EXPECT_TRUE(ControlsOutOfSight(&w).empty()) << PlacementReport(&w);
    for (const std::string& fault : test::SqueezedOrOverlapping(w)) ADD_FAILURE() << fault;
    // The parameter table of the fit ends inside its view.
    const QWidget* fit = PanelWidget(w.FPlotFitVisu);
    EXPECT_LE(w.FFitVisu->ParametersBottom(), fit->height()) << "a view " << fit->height() << " high";
    if (phasor)
      test::ExpectAReadablePhasorPlot(w.FHistoPlotPhasor, *w.FPhasorHistPlot,
                                      "flim_small_screen_phasor_plot");
  }
}

}  // namespace
}  // namespace vsk
