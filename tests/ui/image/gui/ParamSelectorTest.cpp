// The parameter selector on the offscreen platform: grouping by analysis and sub-group, names
// after "@", collapsing and scrolling, and the drags that make a new view or add to one.
#include "ui/image/gui/ParamSelector.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/ColorHelper.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/image/gui/ViewerFixtures.h"

namespace vsk {
namespace {

using test::TTestImage;

// Layers of the kind that a view of colours takes any number of.
const std::vector<test::TLayerSpec> kFourLayers = {{ilkIntensity, "0@Intensity", "Intensity", "Cnts", true},
                                                   {ilkIntensity, "1@FLIM", "Tau[1]", "s", true},
                                                   {ilkIntensity, "1@FLIM", "Tau[2]", "s", true},
                                                   {ilkIntensity, "1@FLIM", "Chi", "", true}};

QRgb Rgb(TColor c) {
  return ToQColor(c).rgb();
}

using test::Hover;

// A viewer with the four layers of one image: the FLIM analysis expanded.
class SelectorTest : public ::testing::Test {
 protected:
  SelectorTest() { MakeColors(0); }
  void SetUp() override {
    Viewer.resize(1000, 600);
    Viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Viewer, 5000));
    Viewer.ExpandAnalysis("1@FLIM");
    ASSERT_EQ(Viewer.AddImage(&Img.Data), 0);
    Viewer.DoPaint();
    Sel = Viewer.ParameterSelector();
    Sel->repaint();
  }
  QPoint Center(int32_t col, int32_t row) const { return Sel->GetCellRect(col, row).center(); }
  // Hovers the cell and presses there; the drag, if one starts, runs through `drags`.
  void PressCell(int32_t col, int32_t row) {
    Hover(Sel, Center(col, row));
    QTest::mousePress(Sel, Qt::LeftButton, {}, Center(col, row));
    QTest::mouseRelease(Sel, Qt::LeftButton, {}, Center(col, row));
  }
  QImage Picture() {
    Sel->repaint();
    return Sel->Picture();
  }
  TTestImage Img{64, 32, 0.1, nullptr, kFourLayers};
  TImageViewer Viewer;
  TParameterSelector* Sel = nullptr;
};

TEST_F(SelectorTest, GroupsByAnalysisAndByTheNameBeforeTheBracket) {
  ASSERT_EQ(Sel->AnalysisCount(), 2);
  EXPECT_EQ(Sel->GetAnalyses(0)->GetDisplayName(), "Intensity");
  EXPECT_EQ(Sel->GetAnalyses(1)->GetDisplayName(), "FLIM");
  EXPECT_EQ(Sel->GetAnalysis("FLIM"), nullptr);
  const TSelectorAnalysis* flim = Sel->GetAnalysis("1@FLIM");
  ASSERT_NE(flim, nullptr);
  ASSERT_EQ(flim->SubGroups().Count(), 2);
  const TSelectorAnalysis* tau = flim->GetSubGroup("Tau");
  ASSERT_NE(tau, nullptr);
  EXPECT_EQ(tau->GetDraggedParameterCount(), 2);
  EXPECT_EQ(flim->GetSubGroup("Chi")->GetDraggedParameterCount(), 1);
  // Spacer, Intensity header and row, spacer, FLIM header and three rows, spacer.
  ASSERT_EQ(Sel->RowCount(), 9);
  EXPECT_EQ(Sel->CellObject(0, 1), Sel->GetAnalyses(0));
  EXPECT_EQ(Sel->CellObject(2, 4), flim);
  EXPECT_EQ(Sel->CellObject(1, 5), tau);
  EXPECT_EQ(Sel->CellObject(1, 6), tau);
  EXPECT_EQ(Sel->CellObject(2, 3), nullptr);
  for (int32_t row = 5; row <= 7; ++row) EXPECT_EQ(Sel->CellObject(0, row), flim) << row;
  ASSERT_EQ(Sel->ParameterCount(), 4);
  EXPECT_EQ(Sel->Parameter(1)->ParameterName(), "Tau[1]");
  EXPECT_EQ(Sel->Parameter(1)->SubGroupName(), "Tau");
  EXPECT_EQ(Sel->Parameter(0)->ParameterUnit(), "Cnts");
  // Only the analysis named in full is expanded; its rows share the thumbnail height.
  EXPECT_EQ(Sel->GetRowHeights(2), 0);
  EXPECT_GT(Sel->GetRowHeights(5), Sel->GetRowHeights(4));
  EXPECT_EQ(Sel->GetRowHeights(7), Sel->GetRowHeights(5));

  // Tau[1] and Tau[2] share one frame; the single Chi has none.
  const QImage g = Picture();
  test::SaveRender(Viewer.grab().toImage(), "viewer_selector");
  const int32_t frameLeft = Sel->GetCellRect(1, 5).left();
  EXPECT_EQ(g.pixel(frameLeft, Sel->GetCellRect(1, 6).center().y()), Rgb(StyleColors().ButtonFont));
  EXPECT_EQ(g.pixel(frameLeft, Sel->GetCellRect(1, 7).center().y()), Rgb(StyleColors().Panel));
  // Each thumbnail shows its layer's picture, not the cell colour.
  const QRect cell = Sel->GetCellRect(2, 5);
  const QRgb thumb = g.pixel(cell.center().x(), cell.top() + cell.width() / 4);
  EXPECT_NE(thumb, Rgb(StyleColors().Panel));
  EXPECT_NE(thumb, qRgb(0, 0, 0));
}

TEST_F(SelectorTest, HoveringHighlightsWhatTheColumnStandsFor) {
  const QRgb drag = Rgb(clDrag()), panel = Rgb(StyleColors().Panel);
  // Column 1 selects the sub-group: its frame fills with the drag colour.
  Hover(Sel, Center(1, 5));
  QImage g = Picture();
  const int32_t x1 = Sel->GetCellRect(1, 5).center().x();
  EXPECT_EQ(g.pixel(x1, Sel->GetCellRect(1, 5).bottom()), drag);
  EXPECT_EQ(g.pixel(Sel->GetCellRect(0, 6).center().x(), Sel->GetCellRect(0, 6).center().y()), panel);
  // Column 0 selects the whole analysis, column 2 one parameter.
  Hover(Sel, Center(0, 7));
  g = Picture();
  EXPECT_EQ(g.pixel(Sel->GetCellRect(0, 6).center().x(), Sel->GetCellRect(0, 6).center().y()), drag);
  Hover(Sel, Center(2, 7));
  EXPECT_TRUE(Sel->Parameter(3)->Selected());
  EXPECT_FALSE(Sel->Parameter(2)->Selected());
  // Leaving deselects everything.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(Sel, &leave);
  EXPECT_FALSE(Sel->Parameter(3)->Selected());
}

TEST_F(SelectorTest, DraggingASubGroupMakesANewViewAndAParameterJoinsIt) {
  int runs = 0;
  QSize dragImage;
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    ++runs;
    const auto* s = dynamic_cast<const TSelectableObject*>(d.AddObject());
    EXPECT_NE(s, nullptr);
    dragImage = d.GetDragImages().size();
    // The new-view strip is the bottom tenth of the grid.
    const QWidget* view = Viewer.View();
    return test::DropOn(Viewer.View(), QPoint(view->width() / 2, view->height() - 3), d);
  });
  PressCell(1, 6);
  ASSERT_EQ(runs, 1);
  ASSERT_EQ(Viewer.NumRepresentations(), 1);
  TRepresentation* user = Viewer.GetRespresentation(0);
  EXPECT_EQ(user->Title(), "User Defined");
  EXPECT_FALSE(user->IsFixed());
  ASSERT_EQ(user->NumDataIndices(), 2);
  EXPECT_EQ(user->GetDataIndex(0).Layer, 1);
  EXPECT_EQ(user->GetDataIndex(1).Layer, 2);
  // Two stacked thumbnails: 64 x 32 scaled by 200 / 97, then 10 pixels per extra one.
  const double s = std::min(1.0, 200.0 / 97);
  EXPECT_EQ(dragImage, QSize(qRound(64 * s) + 20, qRound(32 * s) + 20));

  // Chi dropped on the user view's picture joins it.
  Viewer.Scale();
  const TRepRect pic = user->PictureRect();
  test::TScriptedDrags onView([&](TControlDragObject& d) {
    ++runs;
    return test::DropOn(Viewer.View(), QPoint(pic.Left + pic.Width() / 2, pic.Top + 10), d);
  });
  PressCell(2, 7);
  ASSERT_EQ(runs, 2);
  ASSERT_EQ(Viewer.NumRepresentations(), 1);
  ASSERT_EQ(user->NumDataIndices(), 3);
  EXPECT_EQ(user->GetDataIndex(2).Layer, 3);
}

TEST_F(SelectorTest, ACollapseButtonTogglesAndStartsNoDrag) {
  int runs = 0;
  const QObject* carried = nullptr;
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    ++runs;
    carried = d.AddObject();
    EXPECT_EQ(Viewer.DraggedSelectable(), d.AddObject());
    return TDragEnd{};
  });
  const TSelectorAnalysis* flim = Sel->GetAnalysis("1@FLIM");
  const QPoint button = Sel->GetCollapseBtnRect(Sel->GetCellRect(0, 4)).center();
  Hover(Sel, button);
  QTest::mousePress(Sel, Qt::LeftButton, {}, button);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(flim->Collapsed());
  for (int32_t row = 5; row <= 7; ++row) EXPECT_EQ(Sel->GetRowHeights(row), 0) << row;
  EXPECT_EQ(Viewer.DraggedSelectable(), nullptr);
  // A press on the header's text drags the whole analysis.
  PressCell(2, 4);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(carried, flim);
  // The drag's end forgets it: the next update frees the tree.
  EXPECT_EQ(Viewer.DraggedSelectable(), nullptr);
  // A press where no cell was hovered since the grid emptied hands nothing on.
  Sel->ClearParameters();
  QTest::mousePress(Sel, Qt::LeftButton, {}, Center(2, 4));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Viewer.DraggedSelectable(), nullptr);
}

// The selector alone, with parameters of no view.
class LoneSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = test::ShownHost(180, 300);
    ASSERT_NE(Host, nullptr);
    Sel = new TParameterSelector(Host.get(), nullptr);
    Sel->setGeometry(0, 0, 180, 300);
    Sel->show();
  }
  void Add(const std::string& analysis, const std::string& name, int32_t iconW = 0, int32_t iconH = 0) {
    TSelectorParameter* p = Sel->AddParameter(analysis, name, nullptr);
    if (iconW > 0) p->SetIcon() = QImage(iconW, iconH, QImage::Format_RGB32);
  }
  void Wheel(int dy) {
    const QPoint at(50, 50);
    QWheelEvent e(at, Sel->mapToGlobal(at), {}, QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Sel, &e);
  }
  std::unique_ptr<QWidget> Host;
  TParameterSelector* Sel = nullptr;
};

TEST_F(LoneSelectorTest, WithoutParametersOnlyTheBackgroundShows) {
  Sel->UpdateDisplay();
  Sel->repaint();
  EXPECT_EQ(Sel->RowCount(), 1);
  EXPECT_TRUE(Sel->ScrollStops().empty());
  EXPECT_TRUE(Sel->VertBar()->isHidden());
  const QImage& g = Sel->Picture();
  ASSERT_FALSE(g.isNull());
  EXPECT_EQ(test::CountPixels(g, StyleColors().EditBackground), g.width() * g.height());
}

TEST_F(LoneSelectorTest, TheSameNamesTwiceKeepOneEntry) {
  Add("A", "x");
  Add("A", "x");
  Add("B", "x");
  Sel->RemoveParameter("A", "y");
  Sel->UpdateDisplay();
  EXPECT_EQ(Sel->ParameterCount(), 2);
  Sel->RemoveParameter("A", "x");
  // The tree is rebuilt before anything touches it again.
  Hover(Sel, QPoint(90, 20));
  Sel->resize(170, 300);
  Sel->repaint();
  EXPECT_EQ(Sel->ParameterCount(), 1);
  EXPECT_EQ(Sel->AnalysisCount(), 1);
}

TEST_F(LoneSelectorTest, TheWheelScrollsByStopsUntilCollapsingLeavesOne) {
  for (const char* name : {"p1", "p2", "p3"}) Add("A", name, 40, 30);
  Sel->ExpandAnalysis("A");
  Sel->UpdateDisplay();
  // Header and three thumbnails.
  ASSERT_EQ(Sel->ScrollStops().size(), 4u);
  EXPECT_FALSE(Sel->VertBar()->isHidden());
  EXPECT_EQ(Sel->ScrollStops()[0], 0);
  Wheel(-120);
  EXPECT_EQ(Sel->VertBar()->value(), 1);
  EXPECT_EQ(Sel->Origin(), -Sel->ScrollStops()[1]);
  Wheel(120);
  Wheel(120);
  EXPECT_EQ(Sel->VertBar()->value(), 0);
  EXPECT_EQ(Sel->Origin(), 0);
  // Collapsed, only the header stops: the bar hides and the wheel does nothing.
  Wheel(-120);
  Hover(Sel, Sel->GetCollapseBtnRect(Sel->GetCellRect(0, 1)).center());
  QTest::mousePress(Sel, Qt::LeftButton, {}, Sel->GetCollapseBtnRect(Sel->GetCellRect(0, 1)).center());
  EXPECT_EQ(Sel->ScrollStops().size(), 1u);
  EXPECT_TRUE(Sel->VertBar()->isHidden());
  EXPECT_EQ(Sel->Origin(), 0);
  Wheel(-120);
  EXPECT_EQ(Sel->Origin(), 0);
}

TEST_F(LoneSelectorTest, TheLastThumbnailInDisplayOrderSetsTheRowHeight) {
  Add("A", "wide", 40, 20);
  Add("B", "tall", 20, 40);
  Add("A", "none");
  Sel->ExpandAnalysis("A");
  Sel->UpdateDisplay();
  // Display order: wide, none (A), tall (B).
  ASSERT_EQ(Sel->Parameter(2)->ParameterName(), "tall");
  const int32_t th = QFontMetrics(Sel->font()).height();
  EXPECT_EQ(Sel->GetRowHeights(2), qRound(Sel->GetColWidths(2) * 2.0 + 1.1 * th));
  EXPECT_EQ(Sel->GetRowHeights(3), Sel->GetRowHeights(2));
}

TEST_F(LoneSelectorTest, ASilentUpdateRebuildsTheTreeButNeitherLaysOutNorDraws) {
  Add("A", "p1", 40, 30);
  Sel->ExpandAnalysis("A");
  Sel->UpdateDisplay();
  Sel->repaint();
  const QImage before = Sel->Picture().copy();
  ASSERT_GT(Sel->GetRowHeights(2), 0);
  Sel->SetSilent(true);
  Add("B", "p2", 40, 30);
  Sel->UpdateDisplay();
  EXPECT_EQ(Sel->AnalysisCount(), 2);
  EXPECT_EQ(Sel->RowCount(), 7);
  EXPECT_EQ(Sel->GetRowHeights(4), 0);  // B's header has no height until a loud update
  Sel->repaint();
  EXPECT_EQ(Sel->Picture(), before);
  Sel->SetSilent(false);
  Sel->UpdateDisplay();
  EXPECT_GT(Sel->GetRowHeights(4), 0);
  Sel->repaint();
  EXPECT_NE(Sel->Picture(), before);
}

TEST(SelectableObjects, IndexingOutsideTheListsThrowsOrGivesNull) {
  TSelectorParameter a("A", "a", nullptr), b("A", "b", nullptr), c("B", "c", nullptr);
  auto first = std::make_unique<TSelectorAnalysis>("A");
  first->Parameters() = {&a, &b};
  auto second = std::make_unique<TSelectorAnalysis>("B");
  second->Parameters() = {&c};
  TSelectorAnalyses all;
  TSelectorAnalysis* A = all.Add(std::move(first));
  all.Add(std::move(second));
  EXPECT_EQ(all.GetDraggedParameterCount(), 3);
  EXPECT_EQ(all.GetDraggedParameter(2), &c);
  EXPECT_EQ(all.GetDraggedParameter(3), nullptr);
  EXPECT_EQ(all.GetDraggedParameter(-1), nullptr);
  EXPECT_THROW(all.Items(2), std::out_of_range);
  EXPECT_THROW(A->GetDraggedParameter(2), std::out_of_range);
  EXPECT_EQ(a.GetDraggedParameter(5), &a);
  all.SetSelected(true);
  EXPECT_TRUE(b.Selected());
  EXPECT_TRUE(c.Selected());
  EXPECT_EQ(a.GetHeightByWidth(), 1);
  a.SetIcon() = QImage(0, 0, QImage::Format_RGB32);
  EXPECT_EQ(a.GetHeightByWidth(), 1);
  TSelectorParameter named("9@Lifetime", "3@Tau", nullptr);
  EXPECT_EQ(named.GetDisplayName(), "Tau");
  EXPECT_EQ(TSelectorAnalysis("Plain").GetDisplayName(), "Plain");
}

}  // namespace
}  // namespace vsk
