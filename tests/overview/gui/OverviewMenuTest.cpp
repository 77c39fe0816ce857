// The list of overview entries on the offscreen platform, driven by real mouse, key and wheel
// events: selection and its wrap-around, scrolling, hints, the eye and close icons, the star band
// of a measurement entry and the drag of an entry with its own picture.

#include <gtest/gtest.h>

#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "foundation/draw/SharedImages.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/RatingView.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::overview {
namespace {

// The fixture puts a list of 200 by 400 pixels into a shown host window. Mouse and wheel events go
// to the inner widget from MainPB, keys to the menu itself. Each report of OnItemIndexChange is
// appended to Changes, so a test can check how often the index was reported as well as its value.
class OverviewMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with Menu still
    // null.
    ASSERT_TRUE(LoadImages());
    Host = test::ShownHost(220, 400);
    ASSERT_TRUE(Host);
    // The host is the Qt parent and deletes the menu with itself, so Menu stays a plain pointer
    // that must not be deleted here.
    Menu = new TOverviewMenu(Host.get());
    Menu->setFont(test::TestFont());
    Menu->setGeometry(0, 0, 200, 400);
    Menu->show();
    Menu->OnItemIndexChange = [this](TOverviewMenu* m) { Changes.push_back(m->ItemIndex()); };
  }
  // Entries named E0, E1, ...
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      auto* e = new TBaseEntry;
      e->SetName("E" + std::to_string(i));
      // Index -1 appends, so entry i carries the name Ei. The drag test relies on this when it
      // expects E1 for index 1.
      Menu->AddEntry(-1, e);
    }
    Paint();
  }
  void Paint() {
    // repaint draws at once, where update would only queue a paint. The tests read the entries'
    // click rectangles after this, because they follow what was last painted.
    Menu->MainPB()->repaint();
    QCoreApplication::processEvents();
  }
  QWidget* PB() { return Menu->MainPB(); }
  // The centre is in the pixels of PB. It is of use just for an entry in view, since a
  // scrolled-out entry has an empty ClickRect after the next paint.
  QPoint CellCentre(int i) { return Menu->GetEntry(i)->ClickRect().center(); }
  void Key(Qt::Key k) { QTest::keyClick(Menu, k); }

  std::unique_ptr<QWidget> Host;
  TOverviewMenu* Menu = nullptr;
  std::vector<int> Changes;
};

TEST_F(OverviewMenuTest, AnEmptyListScrollsNowhere) {
  EXPECT_EQ(Menu->ScrollBar()->value(), 0);
  EXPECT_EQ(Menu->ScrollBar()->maximum(), 0) << "the thumb fills the track";
  EXPECT_EQ(Menu->EntrySize().width(), PB()->width());
  // A cell is a square picture plus two and a half text lines and 2 pixels. With a font height of
  // 13, 2.5 * 13 = 32.5 is rounded to 33, so the cell is 35 pixels higher than wide.
  EXPECT_EQ(Menu->EntrySize().height(), PB()->width() + qRound(2.5 * Menu->fontMetrics().height()) + 2);
}

TEST_F(OverviewMenuTest, KeysMoveTheSelectionAndWrapAround) {
  Fill(3);
  Key(Qt::Key_Down);
  EXPECT_EQ(Menu->ItemIndex(), -1) << "no selection: keys do nothing";
  QTest::mouseClick(PB(), Qt::LeftButton, {}, CellCentre(0));
  ASSERT_EQ(Menu->ItemIndex(), 0);
  // The steps form a chain that starts at index 0: Up wraps to 2, Down wraps to 0, End goes to 2,
  // Down wraps again, Home stays on 0 and Down ends on 1. A step moved elsewhere needs a new
  // expected value.
  struct {
    Qt::Key Key;
    int Expected;
  } steps[] = {{Qt::Key_Up, 2},   {Qt::Key_Down, 0}, {Qt::Key_End, 2},
               {Qt::Key_Down, 0}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
  for (auto s : steps) {
    Key(s.Key);
    EXPECT_EQ(Menu->ItemIndex(), s.Expected) << s.Key;
    EXPECT_TRUE(Menu->GetEntry(s.Expected)->IsSelected());
  }
  // Each IsSelected adds 0 or 1, so a sum of 1 shows that no earlier step left its entry marked.
  int selected = 0;
  for (int i = 0; i < 3; ++i) selected += Menu->GetEntry(i)->IsSelected();
  EXPECT_EQ(selected, 1);
  // Setting the same index again still reports it.
  Changes.clear();
  Menu->SetItemIndex(1);
  EXPECT_EQ(Changes, std::vector<int>{1});
}

TEST_F(OverviewMenuTest, AClickOnTheSelectedEntryClearsTheSelection) {
  Fill(2);
  QTest::mouseClick(PB(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(Menu->CurrentEntry(), Menu->GetEntry(1));
  QTest::mouseClick(PB(), Qt::LeftButton, {}, CellCentre(0));
  EXPECT_EQ(Menu->ItemIndex(), 0);
  EXPECT_FALSE(Menu->GetEntry(1)->IsSelected());
  // A press that follows a double click is ignored.
  QTest::mouseDClick(PB(), Qt::LeftButton, {}, CellCentre(0));
  // The index is taken after the double click, whatever that did to it, so the check judges the
  // following press alone.
  const int before = Menu->ItemIndex();
  QTest::mousePress(PB(), Qt::LeftButton, {}, CellCentre(1));
  QTest::mouseRelease(PB(), Qt::LeftButton, {}, CellCentre(1));
  EXPECT_EQ(Menu->ItemIndex(), before);
}

TEST_F(OverviewMenuTest, DeletingKeepsTheSelectedEntry) {
  Fill(3);
  Menu->SetItemIndex(2);
  // The entry is remembered by pointer because its index changes: when entry 0 goes, the selected
  // one slides from 2 to 1, and that new index is reported once.
  TBaseEntry* selected = Menu->GetEntry(2);
  Changes.clear();
  Menu->DeleteEntry(0);
  EXPECT_EQ(Menu->CurrentEntry(), selected);
  EXPECT_EQ(Changes, std::vector<int>{1});
  Menu->DeleteEntry(selected);
  EXPECT_EQ(Menu->ItemIndex(), -1);
  EXPECT_EQ(Menu->CurrentEntry(), nullptr);
  EXPECT_EQ(Changes.back(), -1);
  // One entry is left, so index 5 is out of range and the call must change nothing.
  Menu->DeleteEntry(5);
  EXPECT_EQ(Menu->EntryCount(), 1);
}

TEST_F(OverviewMenuTest, TheWheelScrollsAndHiddenEntriesCannotBeHit) {
  Fill(6);
  const int cy = Menu->EntrySize().height();
  ASSERT_EQ(Menu->ScrollBar()->maximum(), 6 * cy - PB()->height());
  // An angle delta of -240 is two notches towards the user. The list moves one pixel per unit,
  // hence 240 below.
  QWheelEvent wheel(QPointF(50, 50), Menu->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(PB(), &wheel);
  EXPECT_EQ(Menu->ScrollBar()->value(), 240);
  Menu->ScrollBar()->setValue(Menu->ScrollBar()->maximum());
  Paint();
  EXPECT_TRUE(Menu->GetEntry(0)->ClickRect().isEmpty());
  // At the lower end the last cell ends at the bottom edge, so the first visible entry is 6 less
  // the number of cells that fit, rounded up. With a height of 400 and cells of 230, (400 + 229) /
  // 230 = 2, which gives entry 4, cut off at the top.
  EXPECT_EQ(Menu->EntryByPos(QPoint(10, 5)), Menu->GetEntry(6 - (PB()->height() + cy - 1) / cy));
  // Selecting an entry out of view scrolls it in.
  Menu->SetItemIndex(0);
  EXPECT_EQ(Menu->ScrollBar()->value(), 0);
}

TEST_F(OverviewMenuTest, TheEyeAndCloseIconsActWithoutSelecting) {
  Fill(2);
  std::vector<TBaseEntry*> closed, changed;
  Menu->OnItemClose = [&](TBaseEntry* e) { closed.push_back(e); };
  Menu->OnEntryChange = [&](TBaseEntry* e) { changed.push_back(e); };
  TBaseEntry* e = Menu->GetEntry(1);
  QTest::mouseClick(PB(), Qt::LeftButton, {}, e->EnabledRect().center());
  EXPECT_FALSE(e->Enabled());
  EXPECT_EQ(changed, std::vector<TBaseEntry*>{e});
  QTest::mouseClick(PB(), Qt::LeftButton, {}, e->CloseRect().center());
  EXPECT_EQ(closed, std::vector<TBaseEntry*>{e});
  EXPECT_EQ(Menu->ItemIndex(), -1);
  // The eye of a disabled entry is drawn dim, that of an enabled one bright.
  Paint();
  const QImage img = test::Grab(*PB());
  EXPECT_NE(img.copy(Menu->GetEntry(0)->EnabledRect()), img.copy(e->EnabledRect()));
  EXPECT_EQ(img.copy(Menu->GetEntry(0)->CloseRect()).size(), e->CloseRect().size());
  // The two eyes would also differ if this one were not drawn at all, so at least one pixel must
  // not be black.
  EXPECT_GT(test::CountPixelsIf(img, e->EnabledRect(), [](TColor c) { return c != clBlack; }), 0);
}

TEST_F(OverviewMenuTest, HintsShowAtOnce) {
  Fill(1);
  Menu->GetEntry(0)->SetName("Second");
  QTest::mouseMove(PB(), CellCentre(0));
  EXPECT_EQ(PB()->toolTip().toStdString(), "Result \"Second\"");
  QTest::mouseMove(PB(), QPoint(10, PB()->height() - 2));
  EXPECT_EQ(PB()->toolTip().toStdString(), "") << "no entry under the mouse";
}

TEST_F(OverviewMenuTest, ADragStartsPastTenPixelsWithTheEntrysPicture) {
  Fill(2);
  std::vector<std::string> seen;
  QImage picture;
  // The runner takes the place of the real drag loop, which would wait for the user. It refers to
  // locals of this test, so the previous runner is put back before the first ASSERT that could
  // leave the function.
  TDragRunner previous = SetDragRunner([&](TControlDragObject& d) {
    auto* drag = dynamic_cast<TEntryDropObject*>(&d);
    seen.push_back(drag && drag->Entry() ? drag->Entry()->Name() : "?");
    picture = d.GetDragImages().toImage();
    std::unique_ptr<QMimeData> mime(d.CreateMimeData());
    EXPECT_EQ(TControlDragObject::FromMimeData(mime.get()), &d);
    EXPECT_TRUE(mime->hasFormat("application/x-veskaron-control-drag"));
    return TDragEnd{};
  });
  const QPoint start = CellCentre(1);
  QTest::mousePress(PB(), Qt::LeftButton, {}, start);
  QTest::mouseMove(PB(), start + QPoint(6, 7));  // 9.2 pixels
  EXPECT_TRUE(seen.empty());
  // The distance counts from the press point: this move is just 2 pixels away from the one before
  // it.
  QTest::mouseMove(PB(), start + QPoint(8, 7));  // 10.6 pixels
  QTest::mouseRelease(PB(), Qt::LeftButton, {}, start + QPoint(8, 7));
  SetDragRunner(previous);
  ASSERT_EQ(seen, std::vector<std::string>{"E1"});
  EXPECT_EQ(picture.size(), Menu->EntrySize());
  // The picture is the entry's cell: its black picture with the white diagonal.
  EXPECT_GT(test::CountPixels(picture.convertToFormat(QImage::Format_RGB32), clBlack), 100);
  EXPECT_EQ(Menu->DragObject(), nullptr);
}

// A measurement entry in the list: its star band writes the catalog's rating.
TEST_F(OverviewMenuTest, AClickOnTheStarsWritesTheCatalogsRating) {
  test::TTempFolder folder;
  SetCatalogWriting(true);
  TVMRCatalog* catalog = NewVMRCatalog(folder.File("M7"));
  std::filesystem::create_directories(catalog->BaseFolder());
  ASSERT_TRUE(catalog->UpdateCatalog());
  auto* m = new TMeasEntry;
  m->AttatchCatalog(catalog);
  auto* bmp = catalog->NewObject<TVMRBitmap>();
  bmp->GetBitmap().SetSize(4, 4, 0xFFFF0000u);
  m->AddVMRObject(bmp, "b");
  Menu->AddEntry(-1, m);
  Paint();
  int popups = 0;
  // OnPopupMenu is static and shared by all entries, and the lambda refers to a local counter. It
  // must therefore be reset before the test ends.
  TBaseEntry::OnPopupMenu = [&](QMenu&, const QPoint&) { ++popups; };
  int changes = 0;
  Menu->OnEntryChange = [&](TBaseEntry*) { ++changes; };
  const QRect band = m->StarsClickRect();
  ASSERT_FALSE(band.isEmpty());
  // No star under the mouse: a click changes nothing; a right click opens no menu.
  QTest::mouseClick(PB(), Qt::RightButton, {}, QPoint(band.right() - 1, band.center().y()));
  QTest::mouseClick(PB(), Qt::LeftButton, {}, QPoint(band.right() - 1, band.center().y()));
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(m->Rating(), 0);
  // A star is a square as wide as a fifth of the band, but no higher than the band. In a band of
  // 100 by 15 its side is min(20, 15) = 15, the five stars end at 75 and the right end is free,
  // which is where the clicks above go.
  const int a = std::min(band.width() / 5, band.height());
  const QPoint third(band.left() + 2 * a + a / 2, band.top() + a / 2);
  QTest::mouseMove(PB(), third);
  // HoverStar counts from 0 and the rating from 1, so star 2 gives a rating of 3.
  EXPECT_EQ(m->Stars().HoverStar(), 2);
  QTest::mouseClick(PB(), Qt::LeftButton, {}, third);
  EXPECT_EQ(m->Rating(), 3);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(m->IsSelected()) << "the click went to the stars";
  EXPECT_EQ(catalog->Rating(), 3);
  // The three stars are drawn yellow in the band.
  Paint();
  const QImage img = test::Grab(*PB());
  test::SaveRender(img, "overview_menu_measurement_entry");
  // TColor keeps red in its lowest byte, so this value is yellow and not cyan.
  EXPECT_EQ(test::PixelAt(img, third.x(), third.y() + 1), TColor(0x00FFFF));
  // Elsewhere the right button opens the entry's menu.
  QTest::mouseClick(PB(), Qt::RightButton, {}, m->ClickRect().center());
  EXPECT_EQ(popups, 1);
  TBaseEntry::OnPopupMenu = nullptr;
  // The entry still refers to the catalog, so the list is emptied first. The loop then repeats
  // because one call need not be enough to make the catalog invalid.
  Menu->ClearList();
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

}  // namespace
}  // namespace vsk::overview
