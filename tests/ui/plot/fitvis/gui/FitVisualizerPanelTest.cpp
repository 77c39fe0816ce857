// The fit visualisers in a plot panel, driven by mouse events on the offscreen platform: the
// model table with its star, pinning by clicks, the channel strip, the narrow plot without
// table, and the decay visualiser's curves, component markers that refit on the graphics card
// while dragged, range markers that do not, and the lock controls.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "fitting/InitFLIM.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/plot/FitVisualizerFits.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/Marker.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

constexpr TColor kChanA = 0x00C000;
constexpr TColor kChanB = 0xC00000;

class FitVisualizerPanel : public ::testing::Test {
 protected:
  template <class TViz>
  TViz* NewPanel(int32_t models, int w, int h) {
    auto viz = std::make_unique<TViz>(models, TPlotRect{0, 0, w, h}, nullptr);
    TViz* raw = viz.get();
    Panel = new TVMRPlotPanel(Host.get(), std::move(viz));
    Panel->setGeometry(0, 0, w, h);
    Panel->show();
    QCoreApplication::processEvents();
    return raw;
  }
  // A point of the visualiser's drawing in the panel.
  QPoint InPanel(int x, int y) const { return QPoint(x, y + Panel->VMRPlot()->DrawRect().Top); }
  QPoint Centre(const TPlotRect& r) const { return InPanel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  QImage Shot() {
    Panel->VMRPlot()->Redraw();
    Panel->repaint();
    return test::Grab(*Panel);
  }
  // The face colour of a button (its left part, clear of the caption).
  TColor Face(const QImage& img, const TPlotRect& r) {
    const QPoint p = InPanel(r.Left + 4, (r.Top + r.Bottom) / 2);
    return test::PixelAt(img, p.x(), p.y());
  }

  std::unique_ptr<QWidget> Host = test::ShownHost(900, 700);
  TVMRPlotPanel* Panel = nullptr;
};

TEST_F(FitVisualizerPanel, FiveModelsShowTheStarOnTheBestScoreAndTheShownModelsParameters) {
  auto* viz = NewPanel<TFittingVisualizerFCSGauss>(5, 800, 520);
  viz->AddChannel(kChanA, "Green");
  viz->AddChannel(kChanB, "Blue");
  const auto fit = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f});
  viz->SetLTFit(0, fit.get());
  viz->SetLTFit(1, fit.get());
  const QImage img = Shot();
  test::SaveRender(img, "fitvis_fcs_table");
  ASSERT_EQ(viz->NumSelectRect(), 5);
  ASSERT_EQ(viz->NumEstimRect(), 2);
  EXPECT_EQ(viz->GetFSelectedModel(), 1);
  // The star grows with the score: more lit pixels in the recommended model's square.
  auto lit = [&](int32_t i) {
    const TPlotRect& r = viz->ModelRect(i);
    const QRect sq(InPanel(r.Right - r.Height(), r.Top + 1), InPanel(r.Right - 2, r.Bottom - 2));
    return test::CountPixelsIf(img, sq, [](TColor c) { return GetRValue(c) + GetGValue(c) > 200; });
  };
  EXPECT_GT(lit(1), lit(2));
  EXPECT_GT(lit(2), lit(4));
  // The shown model's button is pressed, the others not.
  const TColor pressed = Face(img, viz->ModelRect(1));
  EXPECT_NE(pressed, Face(img, viz->ModelRect(0)));
  EXPECT_EQ(Face(img, viz->ModelRect(0)), Face(img, viz->ModelRect(2)));
  // Its parameters follow it: room for their rows below, with values, errors and units in the
  // columns up to 35 widths of "8" and beyond.
  const TPlotRect& one = viz->ModelRect(1);
  const TPlotRect& two = viz->ModelRect(2);
  EXPECT_GT(two.Top - one.Bottom, 5 * one.Height());
  const int w8 = QFontMetrics(QFont(PlotFontFamily, 10)).horizontalAdvance('8');
  const TColor font = StyleColors().ButtonFont;
  auto textIn = [&](int x0, int x1) {
    return test::CountPixelsIf(img, QRect(InPanel(one.Left + x0, one.Bottom), InPanel(one.Left + x1, two.Top - 1)),
                               [font](TColor c) { return test::Near(c, font, 60); });
  };
  EXPECT_GT(textIn(0, 6 * w8), 0);          // names
  EXPECT_GT(textIn(9 * w8, 16 * w8), 0);    // values
  EXPECT_GT(textIn(21 * w8, 29 * w8), 0);   // errors
  EXPECT_GT(textIn(35 * w8, 40 * w8 - 2), 0);  // units
  // No parameters under the other models.
  EXPECT_EQ(viz->ModelRect(3).Top - viz->ModelRect(2).Top, viz->ModelRect(4).Top - viz->ModelRect(3).Top);
  // The channel strip: the selected channel pressed in its colour.
  EXPECT_TRUE(test::Near(Face(img, viz->ChannelRect(0)), kChanA, 40));
  EXPECT_FALSE(test::Near(Face(img, viz->ChannelRect(1)), kChanB, 40));
}

TEST_F(FitVisualizerPanel, AClickPinsAModelASecondBringsBackTheRecommendedOne) {
  auto* viz = NewPanel<TFittingVisualizerFCSGauss>(5, 800, 520);
  viz->AddChannel(kChanA, "Green");
  viz->AddChannel(kChanB, "Blue");
  const auto fit = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f});
  viz->SetLTFit(0, fit.get());
  const auto other = test::MakeFCSFit({0.9f, 0.1f, 0.1f, 0.1f, 0.1f});
  viz->SetLTFit(1, other.get());
  QImage img = Shot();
  const TColor normal = Face(img, viz->ModelRect(3)), pressed = Face(img, viz->ModelRect(1));
  const struct {
    int32_t Model;
    int32_t Pinned, Shown;
    bool Blocked;
  } clicks[] = {{3, 3, 3, true}, {3, -1, 1, false}, {4, 4, 4, true}, {2, 2, 2, true}, {2, -1, 1, false}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.Model);
    QTest::mouseClick(Panel, Qt::LeftButton, {}, Centre(viz->ModelRect(c.Model)));
    EXPECT_EQ(viz->ClickedModel(), c.Pinned);
    EXPECT_EQ(viz->GetFSelectedModel(), c.Shown);
    EXPECT_EQ(viz->AutorecommendBlocked(), c.Blocked);
    img = Shot();
    EXPECT_EQ(Face(img, viz->ModelRect(c.Shown)), pressed);
    for (int32_t i = 0; i < 5; ++i)
      if (i != c.Shown && i != c.Model) {
        EXPECT_EQ(Face(img, viz->ModelRect(i)), normal) << i;
      }
  }
  // The channel strip switches the channel; its fit recommends its own model.
  QTest::mouseClick(Panel, Qt::LeftButton, {}, Centre(viz->ChannelRect(1)));
  EXPECT_EQ(viz->SelectedChannel(), 1);
  img = Shot();
  EXPECT_EQ(viz->Recommendedmodel(), 0);
  EXPECT_TRUE(test::Near(Face(img, viz->ChannelRect(1)), kChanB, 40));
  // Hovering a button, and leaving.
  QTest::mouseMove(Panel, Centre(viz->ModelRect(2)));
  EXPECT_EQ(viz->HoverOverModel(), 2);
  viz->MouseLeave();
  EXPECT_EQ(viz->HoverOverModel(), -1);
}

TEST_F(FitVisualizerPanel, WithoutRoomOrHeadLineTheTableAndStripStayAway) {
  {
    auto* viz = NewPanel<TFittingVisualizerFCSGauss>(5, 500, 400);
    viz->AddChannel(kChanA, "Green");
    const auto fit = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f});
    viz->SetLTFit(0, fit.get());
    Shot();
    EXPECT_EQ(viz->NumSelectRect(), 0);
    EXPECT_EQ(viz->NumEstimRect(), 0);
    EXPECT_EQ(viz->Plot()->DrawRect().Left, 0);
    // Before any table the pointer is not passed on: no grid is reported.
    QTest::mouseMove(Panel, InPanel(250, 150));
    EXPECT_EQ(Panel->GridOver(), nullptr);
    delete Panel;
  }
  auto* viz = NewPanel<TFittingVisualizerFCSGauss>(5, 800, 400);
  viz->SetPlotHeadLine(false);
  viz->AddChannel(kChanA, "Green");
  const auto fit = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f});
  viz->SetLTFit(0, fit.get());
  Shot();
  EXPECT_EQ(viz->NumEstimRect(), 0);
  EXPECT_EQ(viz->NumSelectRect(), 5);
  EXPECT_EQ(viz->ModelRect(0).Top, 0);
  // A first channel whose fit is not calculated: no table at all.
  const auto raw = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f}, false);
  viz->SetLTFit(0, raw.get());
  const QImage img = Shot();
  EXPECT_EQ(test::CountPixels(img, QRect(InPanel(0, 0), InPanel(viz->ParamRect().Right - 1, 200)),
                              StyleColors().ButtonNormal),
            0);
}

TEST_F(FitVisualizerPanel, MessageLinesFollowEachOther2Point8TextHeightsApartBesideTheChannelStrip) {
  auto* viz = NewPanel<TFittingVisualizerFCSGauss>(5, 800, 400);
  viz->AddChannel(kChanA, "Green");
  const auto fit = test::MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.05f});
  viz->SetLTFit(0, fit.get());
  viz->SetFitnotAvailible(true);
  viz->SetExceptionstr(1, "Second line");
  viz->SetExceptionstr(0, "First line");
  EXPECT_EQ(viz->GetExceptionstr(2), "");
  const QImage img = Shot();
  // No model buttons, the strip still there.
  EXPECT_TRUE(test::Near(Face(img, viz->ChannelRect(0)), kChanA, 40));
  const TColor font = StyleColors().ButtonFont;
  const TPlotRect& t = viz->ParamRect();
  std::vector<int> rows;
  for (int y = t.Top; y < t.Top + 120; ++y) {
    const QPoint a = InPanel(t.Left, y);
    if (test::CountPixelsIf(img, QRect(a.x(), a.y(), t.Width(), 1), [font](TColor c) { return test::Near(c, font, 60); }))
      rows.push_back(y);
  }
  ASSERT_FALSE(rows.empty());
  // Two runs of text rows: the second starts round(2.8 text heights) after the first.
  int second = -1;
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i] - rows[i - 1] > 3) {
      second = rows[i];
      break;
    }
  ASSERT_GT(second, 0);
  const int th = QFontMetrics(QFont(PlotFontFamily, 10)).height();
  EXPECT_NEAR(second - rows.front(), std::lround(2.8 * th), 3);
}

TEST_F(FitVisualizerPanel, ThePanelsExportWritesTheVisualisersFileAfterItsOptions) {
  auto* viz = NewPanel<TFittingVisualizerFCSGauss>(1, 800, 400);
  EXPECT_TRUE(Panel->ExHDF5Disused());
  EXPECT_TRUE(Panel->ExWJFDisused());
  BindFitExport(*Panel, *viz);
  viz->AddChannel(kChanA, "Profile");
  const auto fit = test::MakeGaussFit(5);
  viz->SetLTFit(0, fit.get());
  test::TempFolder dir;
  const std::string file = (dir.Path() / "fit.dat").string();
  Panel->SetExportFileName(file);
  const auto previous = plotbox::OnExportOptionsDialog;
  std::vector<std::string> defs;
  bool accept = false;
  plotbox::OnExportOptionsDialog = [&](const std::string& caption, const std::vector<std::string>& d,
                                       std::map<std::string, bool>& answers) {
    EXPECT_EQ(caption, "ASCII Export Options");
    defs = d;
    answers["Curves"] = false;
    answers["Fit Parameters"] = false;
    return accept;
  };
  // Cancelled: no file.
  Panel->OnExportASCII()(Panel);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(defs, (std::vector<std::string>{"b_f_Only selected model", "b_t_Data Caption", "b_t_Fit Parameters",
                                            "b_t_Column Headers", "b_t_Curves"}));
  accept = true;
  // Another sender is ignored.
  Panel->OnExportASCII()(Host.get());
  EXPECT_FALSE(std::filesystem::exists(file));
  Panel->OnExportASCII()(Panel);
  plotbox::OnExportOptionsDialog = previous;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "#Profile\r\n#Position\tG(t)\tDecayMask\tG(t) Gaussian\tResds. Gaussian\r\n"
                        "#[\xC2\xB5m]\t[Counts]\t[]\t[Counts]\t[stDev]\r\n");
}

// --- the decay visualiser ----------------------------------------------------------------------

constexpr double kRes = 5e-11;  // 50 ps per bin
constexpr int32_t kBins = 200;

// Two components (0.5 and 3 ns) behind a Gaussian IRF at bin 20, on a background.
std::vector<float> Decay() {
  std::vector<float> d(kBins);
  for (int32_t k = 0; k < kBins; ++k) {
    double s = 0;
    for (int32_t j = 0; j <= k; ++j) {
      const double irf = std::exp(-0.5 * std::pow((j - 20) / 2.0, 2));
      const double dt = (k - j) * kRes;
      s += irf * (3000 * std::exp(-dt / 5e-10) + 1500 * std::exp(-dt / 3e-9));
    }
    d[static_cast<size_t>(k)] = static_cast<float>(std::round(s / 5 + 5));
  }
  return d;
}

class DecayVisualizer : public FitVisualizerPanel {
 protected:
  static void SetUpTestSuite() {
    test::StartOpenCL();
    // The program table with a binary cache of this test program, each program built once.
    static test::TempFolder cache;
    GPUProgs().SetUseProgCache(true);
    GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
    GPUProgs().Refresh(true, "no product");
    std::vector<float> t(kBins);
    for (int32_t k = 0; k < kBins; ++k) t[static_cast<size_t>(k)] = static_cast<float>(k * kRes);
    Fit = new TInitFLIM(3, Decay(), std::vector<int32_t>(kBins, 1), t, kRes, false);
    Fit->EstimateInit();
  }
  static void TearDownTestSuite() {
    delete Fit;
    Fit = nullptr;
  }
  static TInitFLIM* Fit;
};
TInitFLIM* DecayVisualizer::Fit = nullptr;

TEST(DecayVisualizerCurves, TheDecayPerBinTheIRFAndNoIRFForATailFit) {
  TFittingVisualizerGPU viz(9, {0, 0, 800, 500}, nullptr);
  EXPECT_EQ(viz.MaxModel(), 6);
  viz.AddChannel(kChanA, "Decay");
  EXPECT_EQ(viz.OrgCurve()->Color(), 0x808080u);
  const std::vector<float> d{10, 40, 80, 60, 40, 20};
  const std::vector<int32_t> widths{1, 1, 2, 4, 4, 8};
  const std::vector<float> t{0, 1e-10f, 2e-10f, 4e-10f, 8e-10f, 12e-10f};
  TInitFLIM fit(2, d, widths, t, 1e-10, true);
  TInitFLIMTail tail(2, d, widths, t, 1e-10, true);
  for (TInitFLIMBase* f : std::initializer_list<TInitFLIMBase*>{&fit, &tail}) {
    TModelDataExp* m = f->GetModelData(0);
    m->SetNumPoints(6);
    m->SetDecayFit({8, 40, 60, 40, 20, 16});
    m->SetResids({1, 0, -1, 0.5f, 0, 0});
    m->SetIRF({0, 1, 0.5f, 0, 0, 0});
    m->SetIRFScaleforPlot(100);
    f->SetIsCalculated(true);
  }
  viz.SetLTFit(0, &fit);
  viz.Redraw();
  ASSERT_EQ(viz.DataCurve()->NumPoints(), 6);
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_DOUBLE_EQ(viz.DataCurve()->GetY(k), d[static_cast<size_t>(k)] / std::max(widths[static_cast<size_t>(k)], 1));
  EXPECT_EQ(viz.IRFCurve()->NumPoints(), 6);
  EXPECT_DOUBLE_EQ(viz.IRFCurve()->GetY(1), 100);
  // Packed over the mask (every point but the last), divided as the data.
  ASSERT_EQ(viz.FitCurve()->NumPoints(), 5);
  EXPECT_DOUBLE_EQ(viz.FitCurve()->GetY(3), 10);
  EXPECT_FALSE(std::isnan(viz.Plot()->ChiSquare()));
  viz.SetLTFit(0, &tail);
  viz.Redraw();
  EXPECT_EQ(viz.IRFCurve()->NumPoints(), 0);
  EXPECT_EQ(viz.FitCurve()->NumPoints(), std::count_if(tail.DecayMask().begin(), tail.DecayMask().end(),
                                                       [](int32_t v) { return v > 0; }));
  // A fit that is not calculated: the data only, without chi-square.
  fit.SetIsCalculated(false);
  viz.SetLTFit(0, &fit);
  viz.Redraw();
  EXPECT_EQ(viz.DataCurve()->NumPoints(), 6);
  EXPECT_EQ(viz.FitCurve()->NumPoints(), 0);
  EXPECT_TRUE(std::isnan(viz.Plot()->ChiSquare()));
  for (int32_t i = 0; i < TFittingVisualizerGPU::kMarkers; ++i) EXPECT_FALSE(viz.Marker(i)->Visible());
}

TEST(DecayVisualizerCurves, OnlyTheAcceptorsLockStaysEnabled) {
  TFittingVisualizerGPU viz(3, {0, 0, 800, 500}, nullptr);
  viz.EnableFixers(true);
  viz.SetAcceptorIndex(2, false);
  for (int32_t i = 0; i < TFittingVisualizerGPU::kMarkers; ++i) {
    EXPECT_EQ(viz.Marker(i)->FixerEnabled(), i == 2) << i;
    EXPECT_EQ(viz.Marker(i)->IsParFixed(), i != 2) << i;
  }
}

TEST_F(DecayVisualizer, DraggingAComponentMarkerRefitsOnTheCardAndARangeMarkerDoesNot) {
  ASSERT_TRUE(Fit->IsCalculated()) << Fit->ErrorState().GetAllMessages();
  auto* viz = NewPanel<TFittingVisualizerGPU>(3, 800, 500);
  viz->AddChannel(kChanA, "Decay");
  viz->FittingRanges().SetActive(true);
  int moved = 0;
  viz->SetNotifyEvent([&moved](TFittingVisualizerGPUBase*) { ++moved; });
  viz->SetLTFit(0, Fit);
  viz->SetClickedModel(1);
  test::SaveRender(Shot(), "fitvis_decay");
  ASSERT_TRUE(viz->Marker(0)->Visible());
  ASSERT_TRUE(viz->Marker(1)->Visible());
  EXPECT_FALSE(viz->Marker(2)->Visible());
  EXPECT_GT(viz->Resolution(), 0);
  TInitFLIMBase* own = viz->GetDecayFit(0);
  ASSERT_NE(own, Fit);
  TModelDataExp* m = own->GetModelData(1);
  const double c = m->CalcIRFCP(own->TimeAxis());
  const TCoordinateGrid* grid = viz->Plot()->Grid();
  const int32_t yMid = (grid->DrawRect().Top + grid->DrawRect().Bottom) / 2;
  const int32_t slow = m->GetFLifetime(0) > m->GetFLifetime(1) ? 0 : 1;
  TMarker* marker = viz->Marker(slow);
  const float a0 = m->GetFAmplitude(0), a1 = m->GetFAmplitude(1), bg = m->GetBkgr();

  // A range marker first: nothing refits, nobody is told.
  const TMarker* upper = viz->FittingRanges().MarkerUpper();
  test::DragInSteps(Panel, InPanel(grid->XToScreen(upper->X()), yMid), InPanel(grid->XToScreen(upper->X()) - 20, yMid));
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(m->GetFAmplitude(0), a0);
  EXPECT_EQ(m->GetFAmplitude(1), a1);

  // The slow component dragged to 6 ns: its lifetime follows, amplitudes and background refit.
  const int32_t from = grid->XToScreen(marker->X());
  const int32_t to = grid->XToScreen(c + 6e-9);
  test::DragInSteps(Panel, InPanel(from, yMid), InPanel(to, yMid));
  EXPECT_EQ(moved, 4);
  EXPECT_EQ(viz->ClickedModel(), 1);
  EXPECT_NEAR(m->GetFLifetime(slow), marker->X() - c, 1e-12);
  EXPECT_NEAR(m->GetFLifetime(slow), 6e-9, 0.2e-9);
  EXPECT_TRUE(m->GetFAmplitude(0) != a0 || m->GetFAmplitude(1) != a1 || m->GetBkgr() != bg);
  // The marker stays where the model says, on the refit curve that was drawn.
  EXPECT_NEAR(marker->Y(), m->GetFAmplitude(slow), 1e-3 * std::fabs(m->GetFAmplitude(slow)) + 1e-6);

  // Dragged left of the IRF centre: the lifetime is the decay's resolution.
  test::DragInSteps(Panel, InPanel(grid->XToScreen(marker->X()), yMid), InPanel(grid->DrawRect().Left + 1, yMid));
  EXPECT_NEAR(m->GetFLifetime(slow), viz->Resolution(), 1e-15);
  EXPECT_GE(marker->X(), c + viz->Resolution() - 1e-15);
  // The caller's fit never changed.
  EXPECT_NE(Fit->GetModelData(1)->GetFLifetime(slow), m->GetFLifetime(slow));

  // A click on an enabled lock fixes that lifetime for the next fit and tells the owner.
  int fixed = 0;
  viz->SetFixMarker([&fixed] { ++fixed; });
  viz->EnableFixers(true);
  Shot();
  TMarker* fast = viz->Marker(1 - slow);
  ASSERT_GT(fast->FixRect().Width(), 0);
  EXPECT_FALSE(m->GetLTIsFixed(1 - slow));
  QTest::mouseClick(Panel, Qt::LeftButton, {}, Centre(fast->FixRect()));
  EXPECT_EQ(fixed, 1);
  EXPECT_TRUE(fast->IsParFixed());
  EXPECT_TRUE(m->GetLTIsFixed(1 - slow));
  EXPECT_FALSE(m->GetLTIsFixed(slow));
  // Markers that may not move stay where they are.
  viz->SetDisablemarkermove(true);
  const double before = marker->X();
  test::DragInSteps(Panel, InPanel(grid->XToScreen(marker->X()), yMid), InPanel(grid->XToScreen(c + 4e-9), yMid));
  EXPECT_EQ(marker->X(), before);
}

}  // namespace
}  // namespace vsk
