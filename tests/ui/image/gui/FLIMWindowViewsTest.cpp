// What the FLIM window draws: the phasor plot of an image whose cells lie on an empty background,
// and the initial fit's parameter table clear of the decay's read-outs on the smallest screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "fitting/pixel/FitterStarter.h"
#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/image/gui/FLIMWindowFixture.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/gui/FLIMPlots.h"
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
  if (firstRow >= 0) EXPECT_GE(firstRow, bottom) << "the box starts above the parameters' end";
}

}  // namespace
}  // namespace vsk
