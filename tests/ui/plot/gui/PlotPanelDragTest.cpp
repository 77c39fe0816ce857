// Dragging on the plot panel: a curve dragged from one fitted panel onto another is copied, one
// dropped on nothing opens a floating window with all data, a click stays a click; and
// parameters, frames and ROIs dragged onto a time trace reach its drop events by region.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "data/VMRObject.h"
#include "tests/ui/plot/gui/PlotPanelTest.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::PlotPanelTest;

// One constant serves for drawing the curves and for counting their pixels in grabbed images, so
// both sides match the same colour exactly.
constexpr TColor kBlue = 0xFF0000;

// The floating windows shown so far, each with its panel.
std::vector<TVMRPlotPanel*> FloatingPanels() {
  // A window counts if it is visible and marked delete-on-close, and the first panel found
  // anywhere below it is taken. The pointers are not owning and dangle once their window is
  // deleted.
  std::vector<TVMRPlotPanel*> panels;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->testAttribute(Qt::WA_DeleteOnClose))
      if (auto* p = w->findChild<TVMRPlotPanel*>()) panels.push_back(p);
  return panels;
}

// Source holds a decay and a residual curve, while Target starts empty beside it. This lets a test
// tell a copy of the dragged curve alone, one item, from a copy of the whole plot, two items.
class PlotPanelCurveDrag : public PlotPanelTest {
 protected:
  void SetUp() override {
    PlotPanelTest::SetUp();
    Source = NewPanel<TTCSPCPlot>(400, 300);
    Target = NewPanel<TTCSPCPlot>(400, 300, QPoint(400, 0));
    auto* plot = PlotOf<TTCSPCPlot>(Source);
    // Both curves carry the address of Stored, which is how the hover check in DragDecay and the
    // check on the copy recognise them.
    Decay = plot->NewCurve(kBlue, "Decay", &Stored);
    Decay->Update(std::vector<double>{1e-9, 2e-9, 3e-9, 4e-9}, std::vector<double>{100, 800, 400, 200});
    plot->NewResids(clRed, "Resids", &Stored)
        ->Update(std::vector<double>{1e-9, 2e-9, 3e-9, 4e-9}, std::vector<double>{1, -2, 0.5, 0});
    // DragDecay turns data values into pixels through the grid, so the axes must be fitted and
    // painted before any test asks for a position.
    plot->Rescale();
    Source->Repaint();
  }
  void TearDown() override {
    // Deleting the window takes its panel along as a child. The list is a snapshot, so the
    // deletions do not disturb the loop. Stored is a member of the fixture and so outlives the
    // copies that point to it.
    for (TVMRPlotPanel* p : FloatingPanels()) delete p->window();
    PlotPanelTest::TearDown();
  }
  // Presses the left button on the curve's second point and moves the pointer away from it.
  void DragDecay(int distance = 10) {
    const QPoint p = At(Source, PlotOf<TTCSPCPlot>(Source)->Grid(), 2e-9, 800);
    // The pointer has to hover first, because the object under it is asserted before the press. A
    // press elsewhere would not grab the curve.
    QTest::mouseMove(Source, p);
    ASSERT_EQ(Source->VMRObjectOver(), &Stored);
    QTest::mousePress(Source, Qt::LeftButton, Qt::NoModifier, p);
    // The distance decides between click and drag. It must reach the application's start drag
    // distance for the scripted drag to run.
    QTest::mouseMove(Source, p + QPoint(distance, 0));
    QTest::mouseRelease(Source, Qt::LeftButton, Qt::NoModifier, p + QPoint(distance, 0));
  }
  TVMRObject Stored{static_cast<TVMRCatalog*>(nullptr)};
  TVMRPlotPanel* Source = nullptr;
  TVMRPlotPanel* Target = nullptr;
  TCurve* Decay = nullptr;
};

TEST_F(PlotPanelCurveDrag, ACurveDroppedOnAnotherFittedPanelIsCopiedToTheGridOfItsName) {
  int drags = 0;
  test::TScriptedDrags drags_([&](TControlDragObject& drag) {
    ++drags;
    EXPECT_EQ(drag.Control(), Source);
    return test::DropOn(Target, QPoint(200, 150), drag);
  });
  DragDecay();
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(Source->DragObject(), Decay);
  auto* target = PlotOf<TTCSPCPlot>(Target);
  // Only the grabbed curve arrives; the residuals stay behind.
  ASSERT_EQ(target->NumData(), 1);
  const auto* copy = dynamic_cast<const TCurve*>(target->Data()[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), "Decay");
  // The copy belongs to the target's own grid but still refers to the same stored object, not to a
  // duplicate of it.
  EXPECT_EQ(copy->Client(), target->Grid());
  EXPECT_EQ(copy->VMRObject(), &Stored);
  EXPECT_EQ(copy->NumPoints(), 4);
  EXPECT_EQ(copy->GetY(1), 800);
  EXPECT_GT(target->YZoomMax(), 800);  // rescaled to it
  // The data ends at 4e-9, so a limit below 1e-8 shows that the time axis was fitted too.
  EXPECT_LT(target->XZoomMax(), 1e-8);
  EXPECT_TRUE(FloatingPanels().empty());
  EXPECT_GT(test::CountPixels(test::Grab(*Target), kBlue), 20);
}

TEST_F(PlotPanelCurveDrag, OnlyAFittedPanelTakesACopy) {
  auto* simple = NewPanel<TSimple>(300, 300, QPoint(0, 300));
  test::TScriptedDrags drags(
      [&](TControlDragObject& drag) { return test::DropOn(simple, QPoint(100, 100), drag); });
  DragDecay();
  EXPECT_EQ(PlotOf<TSimple>(simple)->NumData(), 0);
  // An accepted drop suppresses the floating window even when the plot adds no data from it.
  EXPECT_TRUE(FloatingPanels().empty());  // it took the drop
}

TEST_F(PlotPanelCurveDrag, DroppedOnNothingItOpensAFloatingWindowWithAllData) {
  // The window is centred on the drop point and kept from going negative. With a 400 by 300
  // source, (500, 450) gives 500 - 200 = 300 and 450 - 150 = 300, while (30, 20) would give (-170,
  // -130) and becomes (0, 0).
  const struct {
    QPoint End;
    QPoint WindowAt;
  } cases[] = {{QPoint(500, 450), QPoint(300, 300)}, {QPoint(30, 20), QPoint(0, 0)}};
  for (const auto& c : cases) {
    test::TScriptedDrags drags([&](TControlDragObject&) { return TDragEnd{false, c.End}; });
    DragDecay();
    const std::vector<TVMRPlotPanel*> floating = FloatingPanels();
    ASSERT_EQ(floating.size(), 1u);
    QWidget* window = floating[0]->window();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->size(), Source->size());
    EXPECT_EQ(window->pos(), c.WindowAt);
    auto* copy = PlotOf<TTCSPCPlot>(floating[0]);
    ASSERT_NE(copy, nullptr);  // a plot of the same class
    ASSERT_EQ(copy->NumData(), 2);
    EXPECT_EQ(copy->Data()[0]->Client(), copy->Grid());
    EXPECT_EQ(copy->Data()[1]->Client(), copy->ResidsGrid());
    // The largest residual by magnitude is 2, from the value -2, and a tenth is added as margin:
    // 2.2.
    EXPECT_DOUBLE_EQ(copy->ResidsAxis()->AxMax(), 2.2);  // rescaled
    // The next round expects exactly one floating window, so this one has to go first.
    delete window;
  }
}

TEST_F(PlotPanelCurveDrag, AFloatingCopyOfACaptionedPanelKeepsItsMainCurves) {
  Source->SetCaption("Pixel 3");
  Source->Repaint();
  test::TScriptedDrags drags([&](TControlDragObject&) { return TDragEnd{false, QPoint(400, 400)}; });
  DragDecay();
  const std::vector<TVMRPlotPanel*> floating = FloatingPanels();
  ASSERT_EQ(floating.size(), 1u);
  EXPECT_EQ(floating[0]->Caption(), "Pixel 3");
  EXPECT_EQ(PlotOf<TTCSPCPlot>(floating[0])->NumData(), 2);
}

TEST_F(PlotPanelCurveDrag, AClickOrAShortMoveOnACurveStartsNoDrag) {
  int drags = 0;
  // Reporting a taken drop keeps the last drag from opening a floating window.
  test::TScriptedDrags runner([&](TControlDragObject&) {
    ++drags;
    return TDragEnd{true, QPoint()};
  });
  const QPoint p = At(Source, PlotOf<TTCSPCPlot>(Source)->Grid(), 2e-9, 800);
  QTest::mouseMove(Source, p);
  QTest::mouseClick(Source, Qt::LeftButton, Qt::NoModifier, p);
  DragDecay(1);
  EXPECT_EQ(drags, 0);
  // The threshold itself already counts as a drag, whereas the click and the one-pixel move before
  // it left the counter at 0.
  DragDecay(QApplication::startDragDistance());
  EXPECT_EQ(drags, 1);
}

// --- drops on a time trace -----------------------------------------------------------------

class PlotPanelDrops : public PlotPanelTest {
 protected:
  void SetUp() override {
    PlotPanelTest::SetUp();
    Panel = NewPanel<TTimeTrace>();
    Trace = PlotOf<TTimeTrace>(Panel);
    Trace->SetNumStackedTraces(1);
    // Regions are renewed by painting, and only while dropping is enabled, so this comes before
    // the repaint.
    Panel->SetDropEnabled(true);
    Panel->Repaint();
  }
  // Drags an item of the kind onto the point of the panel.
  bool Drop(TParDefDragType kind, QPoint at) {
    // The drag object lives only for this call, and its end also ends the drag. The result tells
    // whether a region admitted the item, not whether an event handled it.
    auto drag = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FHost.get(), 0, 0, &Item, kind);
    return test::DropOn(Panel, at, *drag).HasTarget;
  }
  static QPoint Centre(const TPlotRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  // The two halves of an axis can belong to different regions, so the points lie a quarter of the
  // width in from either edge: for an axis from 0 to 40, at x = 30 and x = 10.
  static QPoint RightHalf(const TPlotRect& r) {
    return QPoint(r.Right - r.Width() / 4, (r.Top + r.Bottom) / 2);
  }
  static QPoint LeftHalf(const TPlotRect& r) {
    return QPoint(r.Left + r.Width() / 4, (r.Top + r.Bottom) / 2);
  }
  QObject Item;
  TVMRPlotPanel* Panel = nullptr;
  TTimeTrace* Trace = nullptr;
};

TEST_F(PlotPanelDrops, EachRegionTakesItsKindAndCallsItsEvent) {
  ASSERT_EQ(Panel->DropRegions().Count(), 5);
  EXPECT_EQ(Panel->DropRegions().Items(4)->Caption(), "Drop: new column for param.");
  std::vector<std::pair<std::string, int32_t>> calls;  // event and the tag of an axis sender
  auto record = [&calls](std::string event) {
    // The event name is captured by value because the parameter is gone once record returns; the
    // list is shared by reference and outlives the handlers' use here.
    return [&calls, event](TPlotClientRect* sender, QObject* added) {
      auto* axis = dynamic_cast<TAxis*>(sender);
      // 99 marks a sender that is not an axis. The main y axis reports -1 and the first stacked
      // one 0, so the tag tells the parameter drops apart.
      calls.emplace_back(event, axis ? axis->Tag() : 99);
      EXPECT_NE(added, nullptr);
    };
  };
  // Without events the regions admit their kinds but take nothing.
  EXPECT_TRUE(Drop(pddtParam, RightHalf(Trace->StackedYAxis(0)->DrawRect())));
  EXPECT_TRUE(calls.empty());
  Trace->SetOnDropParAccept(record("par"));
  Trace->SetOnDropROIAccept(record("roi"));
  Trace->SetOnDropFrameAccept(record("frame"));
  const struct {
    TParDefDragType Kind;
    QPoint At;
    bool Taken;
  } drops[] = {
      {pddtParam, RightHalf(Trace->StackedYAxis(0)->DrawRect()), true},
      {pddtParam, LeftHalf(Trace->YAxis()->DrawRect()), true},
      {pddtROI, Centre(Trace->StackedGrid(0)->DrawRect()), true},
      {pddtFrame, Centre(Trace->XAxis()->DrawRect()), true},
      {pddtFrame, Centre(Trace->Grid()->DrawRect()), false},             // not a frame's region
      {pddtParam, LeftHalf(Trace->StackedYAxis(0)->DrawRect()), false},  // nor a parameter's
  };
  for (const auto& d : drops) EXPECT_EQ(Drop(d.Kind, d.At), d.Taken) << d.At.x() << "," << d.At.y();
  // Six drops leave four entries: the two refused ones must not reach any event.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, int32_t>>{
                       {"par", 0}, {"par", -1}, {"roi", 99}, {"frame", 99}}));
}

TEST_F(PlotPanelDrops, AParameterDragShowsTheRegionsOverTheFadedPlot) {
  Trace->NewCurve(kBlue, "Rate", nullptr)->Update(std::vector<double>{0, 1, 2}, std::vector<double>{3, 1, 2});
  Trace->NewStackedCurve(0, clRed, "Other", nullptr)
      ->Update(std::vector<double>{0, 1, 2}, std::vector<double>{1, 2, 1});
  Trace->Rescale();
  Panel->Repaint();
  // Taken before the drag object exists, since creating it is enough to show the drop regions,
  // without any mouse movement.
  const QImage before = test::Grab(*Panel);
  auto drag = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FHost.get(), 0, 0, &Item, pddtParam);
  EXPECT_TRUE(Panel->DropHolder()->isVisible());
  const QImage during = test::Grab(*Panel);
  test::SaveRender(during, "PlotPanel_DropRegions");
  EXPECT_NE(during, before);
  // Each region is framed in the text colour.
  const QRect x = Trace->XAxis()->DrawRect().ToQRect();
  EXPECT_GT(test::CountPixels(during, x, StyleColors().ButtonFont), 20);
  // Destroying the drag object ends the drag and hides the holder again.
  drag.reset();
  EXPECT_FALSE(Panel->DropHolder()->isVisible());
}

TEST_F(PlotPanelDrops, RegionsFollowEveryPaintOnlyWhileDroppingIsEnabled) {
  Trace->SetNumStackedTraces(2);
  Panel->repaint();
  EXPECT_EQ(Panel->DropRegions().Count(), 3 + 2 + 1 + 1);
  Panel->SetDropEnabled(false);
  Trace->SetNumStackedTraces(0);
  Panel->repaint();
  // The traces are gone, but the count stays at 7 from the last paint with dropping enabled.
  EXPECT_EQ(Panel->DropRegions().Count(), 7);
}

}  // namespace
}  // namespace vsk
