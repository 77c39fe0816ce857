// The overview's entries on the offscreen platform: the class registry, the list cell of an
// entry, the sub-entries made from stored data objects of a catalog, the measurement entry's
// commands, and the rating control, checked as pixels of their grabs and driven by mouse events.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "foundation/FileManager.h"
#include "foundation/draw/CanvasHelpers.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/RatingView.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/Curve.h"

namespace vsk::overview {
namespace {

const TColor kYellow = 0x00FFFF;  // 0x00BBGGRR

// Log lines of the entry module.
struct TLogWatch {
  TLogWatch() {
    OnOverviewLog = [this](TGUILogSeverity s, std::string_view t) { Lines.push_back({s, std::string(t)}); };
  }
  ~TLogWatch() { OnOverviewLog = nullptr; }
  std::vector<std::pair<TGUILogSeverity, std::string>> Lines;
};

// A measurement folder with its catalog, released at the end.
class EntryCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Folder.File("M1"));
    ASSERT_NE(Catalog, nullptr);
    std::filesystem::create_directories(Catalog->BaseFolder());
    ASSERT_TRUE(Catalog->UpdateCatalog());
  }
  void TearDown() override {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  // Saved, so that the catalog lists it with its file.
  template <class T>
  T* Stored(const std::string& name) {
    T* o = Catalog->NewObject<T>();
    o->SetName(name);
    return o;
  }
  test::TTempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
};

// --- registry --------------------------------------------------------------------------------

TEST(OverviewEntryRegistry, NineClassesByExactName) {
  const char* names[] = {"TObjectEntry", "TMeasEntry",      "TBitmapEntry", "TCameraEntry", "TCurveEntry",
                         "THistogramEntry", "TFCSEntry", "TTraceEntry", "TScalableEntry"};
  const auto& registered = RegisteredOVEntryClasses();
  ASSERT_GE(registered.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(registered[i]->ClassName, names[i]);
    TBaseEntryClass c = FindOVEntryClass(names[i]);
    ASSERT_NE(c, nullptr) << names[i];
    // A class reference makes an entry of its own class, as the overview file needs.
    EXPECT_EQ(c->Create()->ClassName(), names[i]);
  }
  EXPECT_EQ(FindOVEntryClass("tmeasentry"), nullptr);
  EXPECT_EQ(FindOVEntryClass("TBaseEntry"), nullptr);
  EXPECT_EQ(FindOVEntryClass("TNoSuchEntry"), nullptr);
  const size_t before = registered.size();
  RegisterOVEntryClass(&TMeasEntry::StaticClass());
  EXPECT_EQ(RegisteredOVEntryClasses().size(), before + 1);
  EXPECT_EQ(FindOVEntryClass("TMeasEntry"), &TMeasEntry::StaticClass());
}

// --- the list cell ---------------------------------------------------------------------------

TEST(OverviewBaseEntry, DrawsItsCellAndReportsOnlyWhenDrawn) {
  TBaseEntry e;
  int redraws = 0, changes = 0, clicks = 0;
  e.OnNeedRedraw = [&](TBaseEntry*) { ++redraws; };
  e.OnChange = [&](TBaseEntry*) { ++changes; };
  e.OnClick = [&](TBaseEntry*) { ++clicks; };
  e.SetEnabled(false);
  e.SetIsSelected(true);
  EXPECT_EQ(redraws, 0) << "never drawn";

  QImage img = test::Canvas(120, 150);
  {
    QPainter p(&img);
    p.setFont(test::TestFont());
    e.DrawToCanvas(p, QRect(0, 0, 120, 150));
  }
  EXPECT_EQ(e.ClickRect(), QRect(0, 0, 120, 145));
  // The separator to the next cell is white, the picture black with its white diagonal.
  EXPECT_EQ(test::PixelAt(img, 60, 147), clWhite);
  const QPoint pic(5 + e.Bitmap().width() / 2, 5 + (145 - 5 - e.Bitmap().height()) + 2);
  EXPECT_EQ(test::PixelAt(img, pic.x(), pic.y()), clBlack);

  // A press on the eye toggles the state, not the selection.
  bool handled = false;
  e.MouseDownEvent(Qt::LeftButton, e.EnabledRect().center(), handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(e.Enabled());
  EXPECT_TRUE(e.IsSelected());
  EXPECT_EQ(changes, 1);
  EXPECT_GE(redraws, 1);
  EXPECT_EQ(clicks, 0);
  handled = false;
  e.MouseDownEvent(Qt::LeftButton, QPoint(60, 100), handled);
  EXPECT_FALSE(e.IsSelected());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(e.IsCloseButtonHit(e.CloseRect().center()));
  EXPECT_FALSE(e.IsCloseButtonHit(e.EnabledRect().center()));
  e.ClearClickRect();
  redraws = 0;
  e.SetIsSelected(true);
  EXPECT_EQ(redraws, 0) << "out of view";
}

TEST(OverviewBaseEntry, TheStarBandTakesFifteenPixelsOfThePicture) {
  TBaseEntry plain;
  TMeasEntry measurement;
  QImage img = test::Canvas(120, 150);
  QPainter p(&img);
  p.setFont(test::TestFont());
  plain.DrawToCanvas(p, QRect(0, 0, 120, 150));
  measurement.DrawToCanvas(p, QRect(0, 0, 120, 150));
  EXPECT_EQ(plain.Bitmap().height() - measurement.Bitmap().height(), ScaleDimension(15));
  EXPECT_EQ(measurement.StarsClickRect().bottom(), 145 - 1);
}

TEST(OverviewBaseEntry, PopupCaptionsFollowTheState) {
  TBaseEntry e;
  e.StartPopupMenu();
  EXPECT_EQ(e.MenuHide()->text(), "Hide group from overview");
  e.MenuHide()->trigger();
  EXPECT_FALSE(e.Enabled());
  e.StartPopupMenu();
  EXPECT_EQ(e.MenuHide()->text(), "Show group in overview");
}

// --- the rating control ----------------------------------------------------------------------

TEST(RatingView, SetRatingClamps) {
  TRatingView v;
  for (auto [in, out] : {std::pair{7, 5}, {-1, 0}, {3, 3}, {5, 5}}) {
    v.SetRating(in);
    EXPECT_EQ(v.Rating(), out) << in;
  }
}

TEST(RatingView, ThreeStarsAreYellowAndTheHoverProposesAnother) {
  auto host = test::ShownHost(200, 100);
  ASSERT_TRUE(host);
  auto* v = new TRatingView(host.get());
  v->move(0, 0);
  v->SetRating(3);
  v->show();
  ASSERT_EQ(v->size(), QSize(100, 20));
  QImage img = test::Grab(*v);
  // Five stars of 20 pixels from the left; their centres are filled.
  for (int i = 0; i < 5; ++i) {
    const TColor c = test::PixelAt(img, i * 20 + 10, 11);
    if (i < 3)
      EXPECT_EQ(c, kYellow) << i;
    else
      EXPECT_NE(c, kYellow) << i;
  }
  // Over the first star of a 3-star rating one light-yellow star shows.
  QTest::mouseMove(v, QPoint(10, 10));
  EXPECT_EQ(v->HoverStar(), 0);
  img = test::Grab(*v);
  const TColor light = test::PixelAt(img, 10, 11);
  EXPECT_NE(light, kYellow);
  EXPECT_TRUE(test::Near(light, 0x00B3B3, 70)) << std::hex << light;
  EXPECT_NE(test::PixelAt(img, 30, 11), kYellow);
  // Over the rated star the plain look stays.
  QTest::mouseMove(v, QPoint(50, 10));
  img = test::Grab(*v);
  EXPECT_EQ(test::PixelAt(img, 30, 11), kYellow);
  int changed = 0;
  v->OnRatingChanged = [&](TRatingView*) { ++changed; };
  QTest::mouseMove(v, QPoint(90, 10));
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(90, 10));
  EXPECT_EQ(v->Rating(), 5);
  EXPECT_EQ(changed, 1);
}

TEST(RatingView, StarsFitTheRectangle) {
  TRatingView v;
  QImage img = test::Canvas(300, 20);
  QPainter p(&img);
  v.DrawRatingToCanvas(p, QRect(0, 0, 300, 20), Qt::black);
  EXPECT_EQ(v.StarRect()[4], QRect(80, 0, 20, 20)) << "wide: full height from the left";
  v.DrawRatingToCanvas(p, QRect(0, 0, 50, 20), Qt::black);
  EXPECT_EQ(v.StarRect()[4], QRect(40, 0, 10, 10)) << "narrow: a fifth of the width from the top";
  // A read-only control proposes nothing, so a click changes nothing.
  v.SetReadOnly(true);
  v.MouseMoveEvent(5, 5);
  EXPECT_FALSE(v.MouseClickEvent());
}

}  // namespace
}  // namespace vsk::overview
