// The image viewer's mouse on the offscreen platform, driven by real events: ROI kinds and
// modifiers drawn into slots, inverting, the wand, wheel zoom limits and panning, legend drags,
// caption buttons, nailing the read-out, the emphasis of the dominant layer and the section tool.
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/ROILoop.h"
#include "foundation/ColorSchemes.h"
#include "foundation/gui/GlowButton.h"
#include "tests/ui/image/LayerFixtures.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/gui/DeconvSettForm.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {
namespace {

constexpr int32_t kW = 40, kH = 40;

// One image of two intensity layers: a square of 100 on 0 (x and y 10 .. 19), and 30 everywhere.
struct TMouseImage {
  TMouseImage() : Data(kW, kH, 0.1) {
    auto frame = std::make_unique<TImageFrame>();
    const auto add = [&](const std::function<float(int32_t, int32_t)>& f, TColor color) {
      std::vector<std::vector<float>> columns(kW, std::vector<float>(kH));
      for (int32_t x = 0; x < kW; ++x)
        for (int32_t y = 0; y < kH; ++y) columns[static_cast<size_t>(x)][static_cast<size_t>(y)] = f(x, y);
      auto layer = std::make_unique<TImageLayer>();
      test::FillLayer(*layer, columns);
      layer->SetImageLayerKind(ilkIntensity);
      layer->SetName("Layer");
      layer->SetColor(static_cast<int32_t>(color));
      frame->Add(std::move(layer));
    };
    add([](int32_t x, int32_t y) { return x >= 10 && x < 20 && y >= 10 && y < 20 ? 100.0f : 0.0f; },
        0x0000FF);
    add([](int32_t, int32_t) { return 30.0f; }, 0x00FF00);
    frame->UpdateLayer();
    Frames.Add(std::move(frame));
    Frames.SetActiveFrame(0);
    Data.SetFrames(&Frames);
  }
  TImageFrames Frames;
  TImageData Data;
};

class ViewerMouseTest : public ::testing::Test {
 protected:
  // Views of the given layers (each a list of layer indices), laid out and painted once.
  void SetUp() override { MakeColors(0); }
  void Views(const std::vector<std::vector<int32_t>>& views, int32_t w = 700, int32_t h = 700) {
    ASSERT_EQ(Viewer.AddImage(&Img.Data), 0);
    for (size_t v = 0; v < views.size(); ++v) {
      TRepresentation* rep = Viewer.NewRepresentation("View " + std::to_string(v), false);
      for (int32_t layer : views[v]) ASSERT_EQ(rep->AddIndex(0, layer), 0);
      for (int32_t i = 0; i < rep->NumDataIndices(); ++i) rep->SetScale(i, 0, 100);
    }
    Viewer.Timer()->stop();  // the tests tick by hand
    Viewer.SetOnLogOutput([this](uint8_t level, const std::string& text) { Log.push_back({level, text}); });
    Viewer.SetOnROIChange([this] { ++ROIChanges; });
    Viewer.resize(w, h);
    Viewer.show();
    Viewer.DoPaint();
    Viewer.View()->grab();
  }
  TRepresentation& Rep(int32_t i = 0) { return *Viewer.GetRespresentation(i); }
  // The screen point of image pixel (x, y) of a view.
  QPoint At(int32_t x, int32_t y, int32_t rep = 0) {
    const QPoint p(Rep(rep).XToScreen(x), Rep(rep).YToScreen(y));
    EXPECT_EQ(Rep(rep).ScreenToX(p.x()), x);
    EXPECT_EQ(Rep(rep).ScreenToY(p.y()), y);
    return p;
  }
  void Move(const QPoint& p, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(Viewer.View()->mapToGlobal(p)), Qt::NoButton,
                  buttons, mods);
    QApplication::sendEvent(Viewer.View(), &e);
  }
  // A drag with the left button from `a` to `b` through `via`.
  void Drag(const QPoint& a, const QPoint& b, Qt::KeyboardModifiers mods = {},
            const std::vector<QPoint>& via = {}) {
    Move(a);
    QTest::mousePress(Viewer.View(), Qt::LeftButton, mods, a);
    for (const QPoint& p : via) Move(p, Qt::LeftButton, mods);
    Move(b, Qt::LeftButton, mods);
    QTest::mouseRelease(Viewer.View(), Qt::LeftButton, mods, b);
  }
  bool Wheel(const QPoint& p, int32_t delta) {
    QWheelEvent e(QPointF(p), QPointF(Viewer.View()->mapToGlobal(p)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    e.setAccepted(false);
    QApplication::sendEvent(Viewer.View(), &e);
    return e.isAccepted();
  }
  void Tool(const std::string& caption) {
    for (QAction* a : Viewer.ROIMenu()->actions())
      if (a->text().toStdString() == caption) a->trigger();
    ASSERT_EQ(Viewer.GetROISelectionModeStr(), caption);
  }
  int32_t MaskCount() const {
    int32_t n = 0;
    for (const auto& column : Viewer.ROIMask())
      for (bool b : column) n += b;
    return n;
  }
  bool Logged(const std::string& text) const {
    for (const auto& [level, t] : Log)
      if (t == text && level == 3) return true;
    return false;
  }

  TMouseImage Img;
  TImageViewer Viewer;
  std::vector<std::pair<uint8_t, std::string>> Log;
  int32_t ROIChanges = 0;
};

// ---- ROIs ---------------------------------------------------------------------------------

TEST_F(ViewerMouseTest, RectangleDragSetsItsPixelsIntoANewSlot) {
  Views({{0}});
  Tool("Rectangle");
  EXPECT_EQ(Viewer.GetROISelectionMode(), rsmRectangle);
  EXPECT_EQ(Viewer.ROIButtonCaption(), "ROI (Rectangle)");
  Drag(At(10, 10), At(20, 30), {}, {At(15, 20)});
  ASSERT_EQ(Viewer.VectorROI().Count(), 1);
  const auto* rect = dynamic_cast<const TROIRectangle*>(Viewer.VectorROI().Items(0));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->XMin(), 10);
  EXPECT_EQ(rect->XMax(), 19);
  EXPECT_EQ(rect->YMin(), 10);
  EXPECT_EQ(rect->YMax(), 29);
  EXPECT_EQ(MaskCount(), 200);
  EXPECT_TRUE(Viewer.ROIMask()[10][10]);
  EXPECT_FALSE(Viewer.ROIMask()[20][10]);
  EXPECT_EQ(ROIChanges, 1);
  EXPECT_EQ(Viewer.NewROI(), nullptr);
  // The overlay hatches over the ROI only.
  const QImage& overlay = Viewer.ROIsMap();
  int32_t hatched = 0, outside = 0;
  for (int32_t y = 0; y < overlay.height(); ++y)
    for (int32_t x = 0; x < overlay.width(); ++x)
      if (qAlpha(overlay.pixel(x, y)) > 0) {
        // The image pixel the picture shows there.
        const TRepRect z = Viewer.GetZoomedRect();
        const auto ix = static_cast<int32_t>(std::floor(double(x - z.Left) / z.Width() * kW));
        const auto iy = static_cast<int32_t>(std::floor(double(y - z.Top) / z.Height() * kH));
        (ix >= 10 && ix < 20 && iy >= 10 && iy < 30 ? hatched : outside) += 1;
        EXPECT_EQ((x - y) % 5, 0);
      }
  EXPECT_GT(hatched, 100);
  EXPECT_EQ(outside, 0);
}

// A press with no move before it on the view (the views laid out again under a mouse at rest)
// starts the ROI in the view under the press.
TEST_F(ViewerMouseTest, APressWithoutAMoveBeforeItStartsTheROIInTheViewUnderIt) {
  Views({{0}, {1}});
  Tool("Rectangle");
  const QPoint a = At(10, 10, 1), b = At(20, 30, 1);
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, a);
  Move(b, Qt::LeftButton);
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, b);
  ASSERT_EQ(Viewer.VectorROI().Count(), 1);
  const auto* rect = dynamic_cast<const TROIRectangle*>(Viewer.VectorROI().Items(0));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->XMin(), 10);
  EXPECT_EQ(rect->XMax(), 19);
  EXPECT_EQ(rect->YMin(), 10);
  EXPECT_EQ(rect->YMax(), 29);
  EXPECT_EQ(ROIChanges, 1);
}

TEST_F(ViewerMouseTest, ModifiersMakeCompositesAndSlotsDecideWhereAnROIGoes) {
  struct TStep {
    QPoint From, To;  // image pixels
    Qt::KeyboardModifiers Mods;
    int32_t Slot;
    int32_t Count;    // slots after the step
    int32_t Members;  // members of the composite in slot `Slot`, 0 for a plain element
    int32_t Mask;     // mask pixels after the step
  };
  struct TCase {
    std::string Name;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {"ShiftAddsCtrlCuts",
       {{{0, 0}, {10, 10}, {}, 0, 1, 0, 100},
        {{20, 20}, {25, 30}, Qt::ShiftModifier, 0, 1, 2, 150},
        {{5, 5}, {10, 10}, Qt::ControlModifier, 0, 1, 3, 125},
        // Without a key the slot is replaced.
        {{0, 0}, {2, 2}, {}, 0, 1, 0, 4}}},
      {"CtrlAppendingIsNotInverted",
       {{{0, 0}, {10, 10}, Qt::ControlModifier, 0, 1, 0, 100},
        {{0, 0}, {4, 5}, Qt::ControlModifier, 1, 2, 0, 20}}},
      {"BeyondTheEndIsDiscarded", {{{0, 0}, {10, 10}, {}, 2, 0, 0, 0}}},
      {"AClickMakesAnEmptyRectangle", {{{7, 7}, {7, 7}, {}, 0, 1, 0, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Viewer.Clear();
    Viewer.VectorROI().Clear();
    Views({{0}});
    Viewer.CalcFullBoolMap();  // an empty list: an empty mask
    Tool("Rectangle");
    for (const TStep& s : c.Steps) {
      SCOPED_TRACE(s.Slot);
      Viewer.SetActiveROIIdx(s.Slot);
      Drag(At(s.From.x(), s.From.y()), At(s.To.x(), s.To.y()), s.Mods);
      ASSERT_EQ(Viewer.VectorROI().Count(), s.Count);
      if (s.Slot < s.Count) {
        const TROIElement* e = Viewer.VectorROI().Items(s.Slot);
        ASSERT_NE(e, nullptr);
        const auto* composite = dynamic_cast<const TComplexROI*>(e);
        EXPECT_EQ(composite ? composite->ROIs().Count() : 0, s.Members);
        if (!composite) {
          EXPECT_FALSE(e->IsInverted());
        }
      }
      EXPECT_EQ(MaskCount(), s.Mask);
    }
  }
  EXPECT_TRUE(Logged("ActiveROIIdx exceeds count of VectorROIs + 1"));
  // The empty rectangle of a click.
  const auto* rect = dynamic_cast<const TROIRectangle*>(Viewer.VectorROI().Items(0));
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->XMax(), rect->XMin() - 1);
  EXPECT_EQ(rect->YMax(), rect->YMin() - 1);
}

TEST_F(ViewerMouseTest, EllipseAndLassoFollowTheMouse) {
  Views({{0}});
  Tool("Ellipse");
  Drag(At(0, 0), At(20, 20));
  const auto* ellipse = dynamic_cast<const TROIEllipse*>(Viewer.VectorROI().Items(0));
  ASSERT_NE(ellipse, nullptr);
  EXPECT_EQ(ellipse->XMax(), 19);
  EXPECT_TRUE(Viewer.ROIMask()[10][10]);
  EXPECT_FALSE(Viewer.ROIMask()[0][0]);
  Tool("Lasso");
  Viewer.SetActiveROIIdx(0);
  Drag(At(30, 30), At(30, 39), {}, {At(39, 30), At(39, 39)});
  const auto* loop = dynamic_cast<const TROILoop*>(Viewer.VectorROI().Items(0));
  ASSERT_NE(loop, nullptr);
  ASSERT_GE(loop->NumLoopPoints(), 4);
  EXPECT_EQ(loop->GetPoints(0), loop->GetPoints(loop->NumLoopPoints() - 1));  // closed
  EXPECT_TRUE(Viewer.ROIMask()[35][35]);
  EXPECT_FALSE(Viewer.ROIMask()[10][10]);
}

TEST_F(ViewerMouseTest, InvertROIGivesTheComplementAndClearEmpties) {
  Views({{0}});
  Tool("Rectangle");
  Drag(At(10, 10), At(20, 30));
  Viewer.InvertROIClick();
  EXPECT_EQ(MaskCount(), kW * kH - 200);
  EXPECT_TRUE(Viewer.VectorROI().Items(0)->IsInverted());
  // The mask follows the element when built anew.
  for (auto& column : Viewer.ROIMask()) column.assign(column.size(), false);
  Viewer.CalcFullBoolMap();
  EXPECT_EQ(MaskCount(), kW * kH - 200);
  Viewer.ClearROIClick();
  EXPECT_EQ(Viewer.VectorROI().Count(), 1);
  EXPECT_EQ(Viewer.VectorROI().Items(0), nullptr);
  EXPECT_EQ(MaskCount(), 0);
  EXPECT_EQ(ROIChanges, 3);
  // An active slot outside a filled list leaves the mask alone.
  Viewer.SetActiveROIIdx(0);
  Drag(At(0, 0), At(2, 2));
  Viewer.SetActiveROIIdx(5);
  Viewer.CalcFullBoolMap();
  EXPECT_EQ(MaskCount(), 4);
  EXPECT_TRUE(Logged("ActiveROIIdx out of range. Failed to calculate BoolMap."));
}

TEST_F(ViewerMouseTest, ROIPreviewTintsTheROIOfASlotRed) {
  Views({{0}});
  Tool("Rectangle");
  Drag(At(0, 0), At(20, 39));  // the left half
  QImage thumb(20, 10, QImage::Format_RGB32);
  thumb.fill(qRgb(100, 50, 201));
  const QImage preview = Viewer.CreateROIPreview(0, thumb);
  ASSERT_EQ(preview.size(), thumb.size());
  EXPECT_EQ(preview.pixel(2, 5), qRgb(178, 25, 100));  // halves to even: 177.5, 25, 100.5
  EXPECT_EQ(preview.pixel(15, 5), qRgb(100, 50, 201));
  EXPECT_EQ(Viewer.CreateROIPreview(-1, thumb).pixel(2, 5), qRgb(100, 50, 201));
  EXPECT_EQ(Viewer.CreateROIPreview(3, thumb).pixel(2, 5), qRgb(100, 50, 201));
  // By parameter name from the selector's thumbnails: an unknown name takes the first.
  ASSERT_GT(Viewer.ParameterSelector()->ParameterCount(), 0);
  const QImage* icon = Viewer.ParameterSelector()->Parameter(0)->Icon();
  ASSERT_NE(icon, nullptr);
  const QImage byName = Viewer.CreateROIPreview(0, std::string("no such parameter"));
  EXPECT_EQ(byName.size(), icon->size());
  EXPECT_NE(byName, icon->convertToFormat(QImage::Format_RGB32));
}

TEST_F(ViewerMouseTest, WandTakesExactlyTheClickedRegion) {
  Views({{0}});
  Tool("Wand");
  Move(At(15, 15));
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, At(15, 15));
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, At(15, 15));
  ASSERT_EQ(Viewer.VectorROI().Count(), 1);
  ASSERT_NE(dynamic_cast<const TROIMap*>(Viewer.VectorROI().Items(0)), nullptr);
  // The smoothing blurs the square's rim: its inside, one pixel in, is the region.
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y)
      EXPECT_EQ(Viewer.ROIMask()[x][y], x >= 11 && x <= 18 && y >= 11 && y <= 18) << x << "," << y;
  // Outside, the background of the same value all round.
  Viewer.SetActiveROIIdx(1);
  Move(At(30, 30));
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, At(30, 30));
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, At(30, 30));
  EXPECT_FALSE(Viewer.ROIMask()[15][15]);
  EXPECT_FALSE(Viewer.ROIMask()[9][15]);
  EXPECT_TRUE(Viewer.ROIMask()[30][30]);
  EXPECT_TRUE(Viewer.ROIMask()[0][0]);  // the border reads 0 like the background
  EXPECT_TRUE(Viewer.ROIMask()[9][9]);  // the smoothing takes no diagonal neighbours
  // All but the square and the pixels beside its edges.
  EXPECT_EQ(MaskCount(), kW * kH - 10 * 10 - 4 * 10);
}

TEST_F(ViewerMouseTest, WandOnARainbowViewComparesTheFirstLayerOnly) {
  // A lifetime layer of steps 0.12 apart in x, normalised: within 0.12 the wand spreads.
  Img.Frames.Items(0)->Items(0)->SetImageLayerKind(ilkRainbow);
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) Img.Frames.Items(0)->Items(0)->Data()[x][y] = x < 20 ? 50.0f : 62.5f;
  Views({{0}});
  ASSERT_EQ(Rep().GetDrawType(), dtRainbow);
  Tool("Wand");
  Move(At(5, 5));
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, At(5, 5));
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, At(5, 5));
  // Left half at 0.5, right half at 0.625: the smoothed step lies within 0.12 of the seed on its
  // left column only; the border, smoothed to 0, stays out.
  EXPECT_TRUE(Viewer.ROIMask()[19][5]);
  EXPECT_TRUE(Viewer.ROIMask()[20][5]);  // (4·0.625 + 3·0.625·3 + 3·0.5) / 16 = 0.602
  EXPECT_FALSE(Viewer.ROIMask()[21][5]);
  EXPECT_FALSE(Viewer.ROIMask()[0][5]);
  EXPECT_FALSE(Viewer.ROIMask()[5][0]);
  // Pressed on the border, the seed is 0 and the border is the region.
  Viewer.SetActiveROIIdx(1);
  Move(At(0, 5));
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, At(0, 5));
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, At(0, 5));
  EXPECT_TRUE(Viewer.ROIMask()[0][5]);
  EXPECT_TRUE(Viewer.ROIMask()[kW - 1][kH - 1]);
  EXPECT_FALSE(Viewer.ROIMask()[5][5]);
  EXPECT_EQ(MaskCount(), 2 * kW + 2 * kH - 4);
}

TEST_F(ViewerMouseTest, DeconvolutionSettingsAndScaleLocksOfAView) {
  TImageLayer& layer = *Img.Frames.Items(0)->Items(0);
  layer.SetDoDeconvolution(true);
  layer.SetPSF({0.2, 0.3});
  TOutputParam param;
  layer.SetAnalysisParam(&param);
  Views({{0, 1}, {0}});
  int32_t opened = 0;
  TDeconvSettForm::OnExec = [&](TDeconvSettForm& form) {
    ++opened;
    EXPECT_EQ(form.windowTitle(), "Deconvolution Settings");
    EXPECT_EQ(form.FrameCount(), 1);
    form.show();
    QTest::mouseClick(form.DoDeconvBox(0), Qt::LeftButton, {}, QPoint(5, form.DoDeconvBox(0)->height() / 2));
    QTest::mouseClick(form.BtnApplyDeconv, Qt::LeftButton);
    return form.result();
  };
  Viewer.DeconvolutionMenuClick(0);  // no default point-spread function: nothing opens
  EXPECT_EQ(opened, 0);
  Viewer.SetDefaultPSF({0.25, 0.25});
  Viewer.DeconvolutionMenuClick(0);
  TDeconvSettForm::OnExec = nullptr;
  ASSERT_EQ(opened, 1);
  ASSERT_EQ(Rep(0).DeconvPars().size(), 1u);
  const TDecParSett& s = *Rep(0).DeconvPars()[0];
  EXPECT_EQ(s.FIdx, 0);
  EXPECT_EQ(s.FName, "Layer");
  // The heuristic is on: its own iterations and the layer's point-spread function.
  EXPECT_DOUBLE_EQ(s.FDecPar->PSFX, 0.2);
  EXPECT_EQ(s.FDecPar->Iterations, 20);
  // This program has no OpenCL device: the view shows the image as it is and its deconvolution
  // is switched off again.
  EXPECT_FALSE(s.FDecPar->DoDeconv);
  EXPECT_EQ(Rep(0).TitleDisplay(), "View 0");
  // The lock of layer 0 takes the view's own limits and applies to every view of the parameter.
  Rep(0).SetScale(0, 5, 60);
  Viewer.LockClick(0, 0);
  EXPECT_TRUE(param.IsLocked());
  EXPECT_DOUBLE_EQ(param.LockedFrom(), 5);
  EXPECT_DOUBLE_EQ(param.LockedTo(), 60);
  EXPECT_DOUBLE_EQ(Rep(1).GetDataIndex(0).GetScaleMax(), 60);
  Viewer.LockClick(0, 0);
  EXPECT_FALSE(param.IsLocked());
  Viewer.LockClick(0, 5);  // no such layer
}

TEST_F(ViewerMouseTest, ALayerSmallerThanTheImageCountsZeroBeyondItsEnd) {
  auto small = std::make_unique<TImageLayer>();
  test::FillConstant(*small, 20, 20, 80);
  small->SetImageLayerKind(ilkIntensity);
  small->SetName("Small");
  Img.Frames.Items(0)->Add(std::move(small));
  Views({{1, 2}});
  Move(At(30, 30));  // beyond the small layer
  Viewer.ImgTimer();
  EXPECT_EQ(Rep().MaxActive(), 0);
  Move(At(5, 5));
  Viewer.ImgTimer();
  EXPECT_EQ(Rep().MaxActive(), 1);
  Tool("Wand");
  Move(At(30, 30));
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, At(30, 30));
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, At(30, 30));
  EXPECT_TRUE(Viewer.ROIMask()[30][30]);
  EXPECT_FALSE(Viewer.ROIMask()[5][5]);
}

// ---- zoom, pan, legends, buttons ------------------------------------------------------------

TEST_F(ViewerMouseTest, WheelZoomStopsAtOneAndTenAndOutsideIsNotHandled) {
  Views({{0}});
  const QPoint p = At(30, 30);
  Move(p);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(Wheel(p, 120));
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 10);
  int32_t cx, cy, vpx, vpy;
  double f;
  Viewer.GetZoom(cx, cy, vpx, vpy, f);
  EXPECT_EQ(cx, 30);
  EXPECT_EQ(vpx, p.x() - Rep().PictureRect().Left);
  const QPoint outside(2, Viewer.View()->height() - 2);
  Move(outside);
  EXPECT_FALSE(Wheel(outside, -120));
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 10);
  const QPoint q(Rep().PictureRect().Left + 5, Rep().PictureRect().Top + 5);
  Move(q);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(Wheel(q, -120));
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 1);
  // Panning: the middle button anchors the pixel and the viewport anchor follows the mouse.
  Wheel(q, 120);
  QTest::mousePress(Viewer.View(), Qt::MiddleButton, {}, q);
  Viewer.GetZoom(cx, cy, vpx, vpy, f);
  const int32_t anchored = cx;
  Move(q + QPoint(7, 3), Qt::MiddleButton);
  Viewer.GetZoom(cx, cy, vpx, vpy, f);
  EXPECT_EQ(cx, anchored);
  EXPECT_EQ(vpx, q.x() + 7 - Rep().PictureRect().Left);
  EXPECT_EQ(vpy, q.y() + 3 - Rep().PictureRect().Top);
  QTest::mouseRelease(Viewer.View(), Qt::MiddleButton, {}, q + QPoint(7, 3));
}

TEST_F(ViewerMouseTest, LegendDragFollowsTheValueUnderThePress) {
  Views({{0, 1}});
  ASSERT_FALSE(Viewer.IsIconMode());
  const int32_t th = Viewer.TextHeight();
  const TRepRect pic = Rep().PictureRect();
  const int32_t capTop = pic.Top - (qRound(3.5 * qRound(1.2 * th)) + 2);
  const int32_t y = capTop + 3 * th + 2 + th / 2;
  struct TCase {
    std::string Name;
    double At, To;  // fractions of the bar
    bool Upper;
  };
  const TCase cases[] = {
      {"UpperEnd", 0.8, 0.6, true}, {"LowerEnd", 0.1, 0.3, false}, {"PastTheEnd", 0.9, -1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rep().SetScale(0, 10, 90);
    Rep().Draw(Rep().Pat(), Rep().ActiveFlags(), false);  // the barycentre for the limits shown
    int32_t left = -1, right = -1;
    for (int32_t x = pic.Left; x < pic.Right; ++x) {
      const TOverLegendInfo info = Rep().GetOverLegendInfo(x, y);
      if (info.Index != 0) continue;
      if (left < 0) left = info.Left;
      right = info.Right;
    }
    ASSERT_GT(right, left);
    const int32_t x0 = left + qRound(c.At * (right - left)), x1 = left + qRound(c.To * (right - left));
    Move(QPoint(x0, y));
    const TOverLegendInfo info = Viewer.OverLegendInfo();
    ASSERT_EQ(info.Index, 0);
    ASSERT_EQ(info.IsMoveUpper, c.Upper);
    EXPECT_EQ(Viewer.View()->cursor().shape(), Qt::SizeHorCursor);
    int32_t changed = 0;
    Viewer.SetOnIsChanged([&] { ++changed; });
    Drag(QPoint(x0, y), QPoint(x1, y));
    const TDataIndexRecord rec = Rep().GetDataIndex(0);
    if (c.Upper) {
      const double d = std::max(1, x1 - left);
      EXPECT_NEAR(rec.GetScaleMax(), 10 + (x0 - left) / d * 80, 1e-9);
      EXPECT_DOUBLE_EQ(rec.GetScaleMin(), 10);
    } else {
      const double d = std::max(1, right - x1);
      EXPECT_NEAR(rec.GetScaleMin(), 90 + (right - x0) / d * (10 - 90), 1e-9);
      EXPECT_DOUBLE_EQ(rec.GetScaleMax(), 90);
    }
    EXPECT_GE(changed, 1);
    EXPECT_EQ(Rep().GetDataIndex(1).GetScaleMax(), 100);  // the other layer keeps its limits
  }
}

TEST_F(ViewerMouseTest, CaptionButtonsMinimiseAndCloseAtTheNextTick) {
  Views({{0}, {1}});
  const auto button = [&](int32_t rep, int32_t k) {
    const TRepRect r = Viewer.RepButtons(rep).at(static_cast<size_t>(k))->ButtonRect();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  int32_t changed = 0;
  Viewer.SetOnIsChanged([&] { ++changed; });
  // Close view 1: it stays until the timer ticks.
  const QPoint close = button(1, 1);
  Move(close);
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, close);
  EXPECT_EQ(Viewer.NumRepresentations(), 2);
  Viewer.ImgTimer();
  EXPECT_EQ(Viewer.NumRepresentations(), 1);
  EXPECT_EQ(changed, 1);
  Viewer.View()->grab();
  // Minimise view 0.
  const QPoint min = button(0, 0);
  Move(min);
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, min);
  EXPECT_TRUE(Rep(0).Minimized());
}

TEST_F(ViewerMouseTest, ToolBarButtonsViewMenuAndScaleLocksAreClicked) {
  TImageLayer& layer = *Img.Frames.Items(0)->Items(0);
  layer.SetDoDeconvolution(true);
  TOutputParam param;
  layer.SetAnalysisParam(&param);
  Views({{0}});
  Viewer.SetHasLockButtons(true);
  Viewer.SetDefaultPSF({0.25, 0.25});
  Viewer.DoPaint();
  Viewer.View()->grab();
  // The ROI menu's tool presses the ROI button; the "Section" button switches the section on.
  for (QAction* a : Viewer.ROIPopup()->actions())
    if (a->text() == "Lasso") a->trigger();
  EXPECT_TRUE(Viewer.ROIBtn()->Down());
  EXPECT_EQ(Viewer.ROIBtn()->Caption(), "ROI (Lasso)");
  EXPECT_EQ(Viewer.GetROISelectionMode(), rsmLoop);
  const QPoint middle(Viewer.SecBtn()->width() / 2, Viewer.SecBtn()->height() / 2);
  test::Click(Viewer.SecBtn(), middle);
  EXPECT_TRUE(Viewer.HasSection());
  test::Click(Viewer.SecBtn(), middle);
  EXPECT_FALSE(Viewer.HasSection());
  const auto centre = [&](int32_t k) {
    const TRepRect r = Viewer.RepButtons(0).at(static_cast<size_t>(k))->ButtonRect();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  int32_t opened = 0;
  TDeconvSettForm::OnExec = [&](TDeconvSettForm&) {
    ++opened;
    return int(QDialog::Rejected);
  };
  Move(centre(2));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, centre(2));
  TDeconvSettForm::OnExec = nullptr;
  EXPECT_EQ(opened, 1);
  Move(centre(3));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, centre(3));
  EXPECT_TRUE(param.IsLocked());
  EXPECT_DOUBLE_EQ(param.LockedTo(), 100);
}

TEST_F(ViewerMouseTest, DoubleClickNailsTheReadOutUntilTheNextClick) {
  Views({{0}});
  std::vector<std::pair<int32_t, int32_t>> over;
  Viewer.SetOnOverPixel([&](int32_t x, int32_t y) { over.emplace_back(x, y); });
  Move(At(5, 6));
  ASSERT_EQ(over.back(), std::make_pair(5, 6));
  QTest::mouseDClick(Viewer.View(), Qt::LeftButton, {}, At(5, 6));
  EXPECT_TRUE(Viewer.Nailed());
  const size_t reported = over.size();
  Move(At(20, 21));
  EXPECT_EQ(Viewer.DataX(), 5);
  EXPECT_EQ(Viewer.DataY(), 6);
  EXPECT_EQ(over.size(), reported);
  // The cross-hair is orange while nailed.
  const QImage g = Viewer.View()->grab().toImage();
  EXPECT_EQ(g.pixelColor(At(5, 6).x(), At(30, 30).y()), QColor(255, 86, 22));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, At(20, 21));
  EXPECT_FALSE(Viewer.Nailed());
  Move(At(20, 22));
  EXPECT_EQ(Viewer.DataY(), 22);
  EXPECT_EQ(over.back(), std::make_pair(20, 22));
  Viewer.ImgMouseLeave();
  EXPECT_EQ(over.back(), std::make_pair(-1, -1));
  EXPECT_EQ(Viewer.ActiveRep(), -1);
}

TEST_F(ViewerMouseTest, EmphasisFadesTheOtherLayersOverTwentyTicks) {
  Views({{0, 1}});
  ASSERT_EQ(Rep().GetDrawType(), dtColors);
  Move(At(15, 15));  // layer 0 reads 100 there, layer 1 30
  EXPECT_EQ(Rep().TimerCountDown(), 20);
  const QImage before = Rep().PixelMap().copy();
  for (int tick = 1; tick <= 20; ++tick) {
    Viewer.ImgTimer();
    EXPECT_EQ(Rep().TimerCountDown(), 20 - tick);
    EXPECT_NEAR(Rep().Pat()[1], std::pow(0.9, tick), 1e-12);
    EXPECT_DOUBLE_EQ(Rep().Pat()[0], 1);
  }
  EXPECT_EQ(Rep().MaxActive(), 0);
  EXPECT_NE(Rep().PixelMap(), before);
  Viewer.ImgTimer();  // the countdown has run out
  EXPECT_NEAR(Rep().Pat()[1], std::pow(0.9, 20), 1e-12);
  // Over the background layer 1 dominates and layer 0 recovers.
  Move(At(30, 30));
  Viewer.ImgTimer();
  EXPECT_EQ(Rep().MaxActive(), 1);
  EXPECT_NEAR(Rep().Pat()[1], 0.9 * std::pow(0.9, 20) + 0.1, 1e-12);
  EXPECT_NEAR(Rep().Pat()[0], 0.9, 1e-12);
  // A click shows the emphasised layer alone; Ctrl on the press toggles it.
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, At(30, 30));
  EXPECT_FALSE(Rep().GetActive(0));
  EXPECT_TRUE(Rep().GetActive(1));
}

// ---- section -------------------------------------------------------------------------------

TEST_F(ViewerMouseTest, SectionToolPlacesTheLineAndTheWheelSetsItsWidth) {
  Views({{0}});
  std::vector<TCurvesData> reported;
  Viewer.SetOnSection([&](const TCurvesData& c) { reported.push_back(c); });
  Viewer.SectionClick(true);
  const TSectionData& s = Viewer.Section();
  const TRepRect pic = Rep().PictureRect();
  EXPECT_DOUBLE_EQ(s.X1, Rep().ScreenTo_uX(pic.Left + pic.Width() / 5));
  EXPECT_DOUBLE_EQ(s.X2, Rep().ScreenTo_uX(pic.Left + pic.Width() / 5 * 4));
  EXPECT_DOUBLE_EQ(s.Y1, s.Y2);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].SectionActive);
  ASSERT_EQ(reported[0].Curves.size(), 1u);
  EXPECT_EQ(reported[0].Curves[0].Y.size(), static_cast<size_t>(std::lround((s.X2 - s.X1) / 0.1)) + 1);
  // Over the middle of the line the whole line is grabbed.
  const QPoint mid(Rep().uXToScreen((s.X1 + s.X2) / 2), Rep().uYToScreen(s.Y1));
  Move(mid);
  ASSERT_EQ(Viewer.OverSectionInfo().Representation, &Rep());
  EXPECT_TRUE(Viewer.OverSectionInfo().IsInbetween);
  EXPECT_EQ(Viewer.View()->cursor().shape(), Qt::SizeAllCursor);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Wheel(mid, 120));
  EXPECT_NEAR(Viewer.Section().Width, 0.8, 1e-12);
  for (int i = 0; i < 20; ++i) Wheel(mid, -120);
  EXPECT_EQ(Viewer.Section().Width, 0);
  EXPECT_EQ(reported.size(), 41u);
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 1);
  // Dragging the body moves both ends by the same amount.
  const double x1 = s.X1, x2 = s.X2, y1 = s.Y1;
  Drag(mid, mid + QPoint(0, 40));
  EXPECT_DOUBLE_EQ(s.X1, x1);
  EXPECT_DOUBLE_EQ(s.X2, x2);
  EXPECT_NEAR(s.Y1 - y1, Rep().ScreenTo_uY(mid.y() + 40) - Rep().ScreenTo_uY(mid.y()), 1e-9);
  EXPECT_DOUBLE_EQ(s.Y1, s.Y2);
  EXPECT_GT(s.Y1, y1);
  // The band is drawn in orange over the grey picture (the cross-hair gone with the mouse).
  Viewer.ImgMouseLeave();
  const QImage g = Viewer.View()->grab().toImage();
  const int32_t yLine = Rep().uYToScreen(s.Y1);
  EXPECT_EQ(g.pixelColor(Rep().uXToScreen((s.X1 + s.X2) / 2), yLine), QColor(255, 86, 22));
}

}  // namespace
}  // namespace vsk
