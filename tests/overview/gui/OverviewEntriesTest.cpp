// The overview's entries on the offscreen platform: the class registry, the list cell of an
// entry, the sub-entries made from stored data objects of a catalog, the measurement entry's
// commands, and the rating control, checked as pixels of their grabs and driven by mouse events.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRBitmap.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "data/gui/VMRViewer.h"
#include "foundation/FileManager.h"
#include "foundation/draw/CanvasHelpers.h"
#include "overview/OverviewLog.h"
#include "overview/gui/CameraImages.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/RatingView.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/Curve.h"

namespace vsk::overview {
namespace {

// Checks the overview's entries by feeding them data and reading back what they draw, log, report
// or write. Most of the entry tests attach a catalog in a temporary folder to a TMeasEntry and
// pass data objects to AddVMRObject, which returns an index into Entries(); the tests of the plain
// cell, the bitmap entry and the rating control need no catalog. Drawing comes before pixel and
// hit-rectangle checks, because the entries keep the geometry of their last draw. The log, file
// manager and name query hooks outlive a single test, so whoever sets one clears it again before
// its captured locals are gone.
const TColor kYellow = 0x00FFFF;  // 0x00BBGGRR

// Log lines of the entry module.
struct TLogWatch {
  // The hook captures this, so a watch must stay where it was built; a copy would not be the one
  // that receives the lines.
  TLogWatch() {
    OnOverviewLog = [this](TGUILogSeverity s, std::string_view t) { Lines.push_back({s, std::string(t)}); };
  }
  // Empties the hook instead of restoring an earlier handler, so a second watch inside the scope
  // of a first would leave the first one deaf.
  ~TLogWatch() { OnOverviewLog = nullptr; }
  // Lines in order of arrival with their severity. The text is copied, because a string_view need
  // not outlive the call that brings it.
  std::vector<std::pair<TGUILogSeverity, std::string>> Lines;
};

// A measurement folder with its catalog, released at the end.
class EntryCatalog : public ::testing::Test {
 protected:
  // Catalog writing is on from here until TearDown. The base folder is created before the first
  // UpdateCatalog. A failing ASSERT skips the test body, but gtest still runs TearDown.
  void SetUp() override {
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Folder.File("M1"));
    ASSERT_NE(Catalog, nullptr);
    std::filesystem::create_directories(Catalog->BaseFolder());
    ASSERT_TRUE(Catalog->UpdateCatalog());
  }
  // Releases until IsValidCatalog turns false rather than once, so the number of holders does not
  // matter. The entries of a test are locals of its body and are already destroyed when this runs.
  void TearDown() override {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  // Saved, so that the catalog lists it with its file.
  template <class T>
  T* Stored(const std::string& name) {
    // Creates the object in the catalog and names it. A test that needs the object's file calls
    // SaveToFile itself.
    T* o = Catalog->NewObject<T>();
    o->SetName(name);
    return o;
  }
  // As a member it is destroyed after TearDown, so the catalog is released while the folder object
  // still exists.
  test::TTempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
};

// --- registry --------------------------------------------------------------------------------

TEST(OverviewEntryRegistry, NineClassesByExactName) {
  // The order counts: the loop below compares position i of the registry with name i of this list.
  const char* names[] = {"TObjectEntry",    "TMeasEntry", "TBitmapEntry", "TCameraEntry",  "TCurveEntry",
                         "THistogramEntry", "TFCSEntry",  "TTraceEntry",  "TScalableEntry"};
  const auto& registered = RegisteredOVEntryClasses();
  // A lower bound, not an exact count, since further registrations are appended. ASSERT, because
  // the loop indexes the first nine.
  ASSERT_GE(registered.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(registered[i]->ClassName, names[i]);
    TBaseEntryClass c = FindOVEntryClass(names[i]);
    // ASSERT rather than EXPECT, because the pointer is used right after.
    ASSERT_NE(c, nullptr) << names[i];
    // A class reference makes an entry of its own class, as the overview file needs.
    EXPECT_EQ(c->Create()->ClassName(), names[i]);
  }
  // The lookup is case-sensitive, and the common base class is as unknown to it as an invented
  // name; each answers null.
  EXPECT_EQ(FindOVEntryClass("tmeasentry"), nullptr);
  EXPECT_EQ(FindOVEntryClass("TBaseEntry"), nullptr);
  EXPECT_EQ(FindOVEntryClass("TNoSuchEntry"), nullptr);
  // Registering a class a second time appends another element and does not merge with the first,
  // yet the name still resolves to the same class. Nothing takes the extra element out again.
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
  // Neither setter may ask for a redraw while the entry has no place on screen. SetEnabled must
  // not fire OnChange either: the check after the first press expects exactly one change in total.
  e.SetEnabled(false);
  e.SetIsSelected(true);
  EXPECT_EQ(redraws, 0) << "never drawn";

  QImage img = test::Canvas(120, 150);
  {
    // The inner block ends the painter before the image is read.
    QPainter p(&img);
    p.setFont(test::TestFont());
    e.DrawToCanvas(p, QRect(0, 0, 120, 150));
  }
  // Of the 150 rows, the lowest 5 are the separator, so the clickable part is 145 high and row 147
  // below lies in the separator.
  EXPECT_EQ(e.ClickRect(), QRect(0, 0, 120, 145));
  // The separator to the next cell is white, the picture black with its white diagonal.
  EXPECT_EQ(test::PixelAt(img, 60, 147), clWhite);
  // The sum comes to 147 minus the bitmap's height, two rows below the top of a picture that ends
  // with the clickable part. Half-way across and this close to the top, a corner-to-corner
  // diagonal is far off, so the pixel is plain black.
  const QPoint pic(5 + e.Bitmap().width() / 2, 5 + (145 - 5 - e.Bitmap().height()) + 2);
  EXPECT_EQ(test::PixelAt(img, pic.x(), pic.y()), clBlack);

  // A press on the eye toggles the state, not the selection.
  bool handled = false;
  // The entry was disabled and selected above. The press on the eye enables it, reports through
  // OnChange and marks the event handled, while the selection stays and OnClick is silent.
  e.MouseDownEvent(Qt::LeftButton, e.EnabledRect().center(), handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(e.Enabled());
  EXPECT_TRUE(e.IsSelected());
  EXPECT_EQ(changes, 1);
  EXPECT_GE(redraws, 1);
  EXPECT_EQ(clicks, 0);
  // Reset, so that the second press does not start out as already handled.
  handled = false;
  // Inside the clickable part but off the eye: this press flips the selection, here from selected
  // to not selected, and fires OnClick.
  e.MouseDownEvent(Qt::LeftButton, QPoint(60, 100), handled);
  EXPECT_FALSE(e.IsSelected());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(e.IsCloseButtonHit(e.CloseRect().center()));
  EXPECT_FALSE(e.IsCloseButtonHit(e.EnabledRect().center()));
  // Without a click rectangle the entry counts as out of view. The selection really changes below,
  // from false to true, and still no redraw is requested.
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
  // Both entries get the same rectangle and font, so their bitmap heights differ by the star band
  // alone. They paint over each other, which is harmless because geometry is compared, not pixels.
  plain.DrawToCanvas(p, QRect(0, 0, 120, 150));
  measurement.DrawToCanvas(p, QRect(0, 0, 120, 150));
  EXPECT_EQ(plain.Bitmap().height() - measurement.Bitmap().height(), ScaleDimension(15));
  // QRect::bottom() is the last row inside the rectangle, so a band that ends with the 145
  // clickable rows has its bottom at 144.
  EXPECT_EQ(measurement.StarsClickRect().bottom(), 145 - 1);
}

TEST(OverviewBaseEntry, PopupCaptionsFollowTheState) {
  TBaseEntry e;
  // Refreshes the captions from the current state, so it has to run before each look at the text.
  // A plain entry starts enabled, hence "Hide" first.
  e.StartPopupMenu();
  EXPECT_EQ(e.MenuHide()->text(), "Hide group from overview");
  e.MenuHide()->trigger();
  EXPECT_FALSE(e.Enabled());
  e.StartPopupMenu();
  EXPECT_EQ(e.MenuHide()->text(), "Show group in overview");
}

TEST(OverviewBitmapEntry, ThePictureKeepsItsAspectAndNamesItsPlane) {
  // The picture is scaled by the tighter side and placed at the top left. 10 x 10 in 40 x 20 is
  // limited by the height, factor 2, giving 20 x 20; 40 x 10 is limited by the width, factor 1; 20
  // x 10 fills the rectangle exactly.
  struct {
    QSize Bitmap;
    int ScanDir;
    QRect Drawn;  // where the picture's red lands in a 40 x 20 rectangle
  } cases[] = {
      {{10, 10}, 0, {0, 0, 20, 20}},
      {{40, 10}, 0, {0, 0, 40, 10}},
      {{4, 0}, 0, {0, 0, 0, 0}},  // no height: aspect 1, nothing to draw
      {{20, 10}, 1, {0, 0, 40, 20}},
  };
  for (const auto& c : cases) {
    TBitmapEntry e;
    // A size without height gives a null QImage, on which fill does nothing, so the third case
    // draws from an empty picture.
    e.FullBitmap() = QImage(c.Bitmap, QImage::Format_ARGB32);
    e.FullBitmap().fill(Qt::red);
    e.SetScanDir(c.ScanDir);
    QImage img = test::Canvas(40, 20, clBlack);
    {
      QPainter p(&img);
      p.setFont(test::TestFont());
      e.DrawEntry(p, QRect(0, 0, 40, 20));
    }
    const QRect red = test::BoundsOf(img, TColor(0x0000FF));
    if (c.ScanDir == 0) {
      // QRect compares coordinates, so two empty rectangles can be unequal; an empty result is
      // brought to the one form the table uses.
      EXPECT_EQ(red.isEmpty() ? QRect(0, 0, 0, 0) : red, c.Drawn)
          << c.Bitmap.width() << "x" << c.Bitmap.height();
    } else {
      // "XZ" in black on yellow, ending at the bottom-right corner.
      const QRect yellow = test::BoundsOf(img, kYellow);
      ASSERT_FALSE(yellow.isEmpty());
      // QRect::right() and bottom() are the last pixels inside, 39 and 19 for the 40 x 20 canvas.
      EXPECT_EQ(yellow.right(), 39);
      EXPECT_EQ(yellow.bottom(), 19);
      // Yellow has a grey value of 215 and black 0, so the threshold of 100 tells the letters from
      // their background and still accepts smoothed edges.
      EXPECT_GT(
          test::CountPixelsIf(img, yellow,
                              [](TColor c) { return qGray(GetRValue(c), GetGValue(c), GetBValue(c)) < 100; }),
          0);
    }
  }
}

// --- the rating control ----------------------------------------------------------------------

TEST(RatingView, SetRatingClamps) {
  TRatingView v;
  // Input and expected rating: 7 is cut to 5, -1 is raised to 0, and values from 0 to 5 pass
  // unchanged.
  for (auto [in, out] : {std::pair{7, 5}, {-1, 0}, {3, 3}, {5, 5}}) {
    v.SetRating(in);
    EXPECT_EQ(v.Rating(), out) << in;
  }
}

TEST(RatingView, ThreeStarsAreYellowAndTheHoverProposesAnother) {
  auto host = test::ShownHost(200, 100);
  ASSERT_TRUE(host);
  // The host is the Qt parent and deletes the control, so the raw pointer needs no delete.
  auto* v = new TRatingView(host.get());
  v->move(0, 0);
  v->SetRating(3);
  v->show();
  // The pixel positions below rest on this size: five stars of 20 pixels, with centres at x = 10,
  // 30, 50, 70 and 90.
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
  // Stars are counted from 0: x = 10 falls into the first 20 pixels, star 0, which proposes a
  // rating of 1.
  EXPECT_EQ(v->HoverStar(), 0);
  img = test::Grab(*v);
  const TColor light = test::PixelAt(img, 10, 11);
  EXPECT_NE(light, kYellow);
  // 0x00B3B3 is the same yellow at 179 instead of 255 in red and green. The full yellow is 76 away
  // and so beyond the tolerance of 70.
  EXPECT_TRUE(test::Near(light, 0x00B3B3, 70)) << std::hex << light;
  // The second star is yellow at rating 3, but the proposal of one star replaces the rating on
  // screen, so it must have lost its colour.
  EXPECT_NE(test::PixelAt(img, 30, 11), kYellow);
  // Over the rated star the plain look stays.
  QTest::mouseMove(v, QPoint(50, 10));
  img = test::Grab(*v);
  // x = 50 is star 2, which proposes 3, the rating already set, so the second star is full yellow
  // again.
  EXPECT_EQ(test::PixelAt(img, 30, 11), kYellow);
  int changed = 0;
  v->OnRatingChanged = [&](TRatingView*) { ++changed; };
  // The move comes first because the click takes the star under the last hover; MouseClickEvent
  // itself has no position. x = 90 is star 4, so the rating becomes 5.
  QTest::mouseMove(v, QPoint(90, 10));
  QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(90, 10));
  EXPECT_EQ(v->Rating(), 5);
  EXPECT_EQ(changed, 1);
}

TEST(RatingView, StarsFitTheRectangle) {
  TRatingView v;
  QImage img = test::Canvas(300, 20);
  QPainter p(&img);
  // Drawing also lays out StarRect. The side is the smaller of the height and a fifth of the
  // width: 300 x 20 gives min(60, 20) = 20, so star 4 starts at 80; 50 x 20 gives min(10, 20) =
  // 10, so it starts at 40.
  v.DrawRatingToCanvas(p, QRect(0, 0, 300, 20), Qt::black);
  EXPECT_EQ(v.StarRect()[4], QRect(80, 0, 20, 20)) << "wide: full height from the left";
  v.DrawRatingToCanvas(p, QRect(0, 0, 50, 20), Qt::black);
  EXPECT_EQ(v.StarRect()[4], QRect(40, 0, 10, 10)) << "narrow: a fifth of the width from the top";
  // A read-only control proposes nothing, so a click changes nothing.
  v.SetReadOnly(true);
  v.MouseMoveEvent(5, 5);
  EXPECT_FALSE(v.MouseClickEvent());
}

// --- sub-entries from data objects -------------------------------------------------------------

struct TMapCase {
  // Serves both as the name of the added entry and as the label of a failed check.
  const char* Name;
  // Takes the catalog, because the objects are created in it through NewObject.
  std::function<TVMRObject*(TVMRCatalog&)> Make;
  const char* EntryClass;
};

// Wraps NewObject for one class in a function that returns the base pointer, so that different
// result classes fit into the same table column.
template <class T>
std::function<TVMRObject*(TVMRCatalog&)> Of() {
  return [](TVMRCatalog& c) -> TVMRObject* { return c.NewObject<T>(); };
}

TEST_F(EntryCatalog, EachDataObjectClassGetsItsEntryClass) {
  // A row belongs here whenever a class, a mark or an attached bitmap changes the entry class.
  // Rows that differ in one point, such as online and offline 1-D burst FRET, pin down that the
  // choice is not made by family alone.
  const TMapCase cases[] = {
      {"TCSPC result", Of<TVMRTCSPCResult>(), "THistogramEntry"},
      {"online TCSPC (a subclass)", Of<TVMROnlineTCSPC>(), "THistogramEntry"},
      {"bitmap", Of<TVMRBitmap>(), "TBitmapEntry"},
      {"camera bitmap marked as camera image",
       [](TVMRCatalog& c) -> TVMRObject* {
         // The mark decides, not the class: the same object without this parameter gives a plain
         // TBitmapEntry two rows on.
         auto* b = c.NewObject<TVMRCameraBitmap>();
         b->SetParameter("VMRIsCameraImage", -1, htBool8, true);
         return b;
       },
       "TCameraEntry"},
      {"camera bitmap without the mark", Of<TVMRCameraBitmap>(), "TBitmapEntry"},
      {"lifetime result", Of<TVMRFLIMResult>(), "TScalableEntry"},
      {"lifetime result with an overview bitmap",
       [](TVMRCatalog& c) -> TVMRObject* {
         // The attached bitmap turns a lifetime result into a bitmap entry, but the online
         // lifetime-FRET result below keeps its scalable entry with one.
         auto* r = c.NewObject<TVMRFLIMResult>();
         r->SetOverviewBmp(c.NewObject<TVMRBitmap>());
         return r;
       },
       "TBitmapEntry"},
      {"online lifetime-FRET with an overview bitmap stays scalable",
       [](TVMRCatalog& c) -> TVMRObject* {
         auto* r = c.NewObject<TVMROnlineFRETImg>();
         r->SetOverviewBmp(c.NewObject<TVMRBitmap>());
         return r;
       },
       "TScalableEntry"},
      {"anisotropy result", Of<TVMRAnisotropyResult>(), "TScalableEntry"},
      {"stoichiometry result", Of<TVMROnlineStoi>(), "TScalableEntry"},
      {"RGB result", Of<TVMRRGBResult>(), "TScalableEntry"},
      {"FCS result", Of<TVMRFCSResult>(), "TFCSEntry"},
      {"FCS fit result", Of<TVMRFCSFitResult>(), "TFCSEntry"},
      {"series result", Of<TVMRSeriesResult>(), "TTraceEntry"},
      {"intensity per frame", Of<TVMROnlineIntPerFrameResult>(), "TTraceEntry"},
      {"time trace", Of<TVMRTimeTraceResult>(), "TTraceEntry"},
      {"online burst FRET", Of<TVMROnlineBurstFRETResult>(), "TBitmapEntry"},
      {"online 1-D burst FRET", Of<TVMROnline1DBurstFRETResult>(), "THistogramEntry"},
      {"offline 1-D burst FRET", Of<TVMROffline1DBurstFRETResult>(), "TBitmapEntry"},
      {"online burst anisotropy", Of<TVMROnlineBurstAnisoResult>(), "THistogramEntry"},
      {"offline burst anisotropy", Of<TVMROfflineBurstAnisoResult>(), "TBitmapEntry"},
  };
  // Watches the whole loop, because a class that falls through to the default still yields an
  // entry and would otherwise betray itself only if the expected class differed.
  TLogWatch log;
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  for (const TMapCase& c : cases) {
    const int32_t idx = m.AddVMRObject(c.Make(*Catalog), c.Name, "");
    // One measurement entry collects all cases, so every new sub-entry must land at the end.
    // ASSERT, because the index is used next.
    ASSERT_EQ(idx, static_cast<int32_t>(m.Entries().size()) - 1);
    EXPECT_EQ(m.Entries()[idx]->ClassName(), c.EntryClass) << c.Name;
    EXPECT_EQ(m.Entries()[idx]->MeasEntry(), &m);
  }
  for (const auto& line : log.Lines) ADD_FAILURE() << "unexpected log line " << line.second;
  // A class the table does not name becomes its icon, with one error line.
  const int32_t raw = m.AddVMRObject(Catalog->NewObject<TVMRWJFFile>(), "raw");
  EXPECT_EQ(m.Entries()[raw]->ClassName(), "TBitmapEntry");
  // The count covers the loop as well, so exactly one line means that the known classes logged
  // nothing.
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].first, glsError);
  EXPECT_EQ(log.Lines[0].second, "not implemented VMRType: TVMRWJFFile use default");
}

TEST_F(EntryCatalog, ImagesArePlacedInMetresFromTheirHeader) {
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  // Header values are in micrometres and the map is in metres. The left edge is X0 plus the sample
  // position, 10 + 2.5 = 12.5 µm; the width is pixels times resolution, 100 * 0.5 = 50 µm.
  auto* xy = Catalog->NewObject<TVMRFLIMResult>();
  xy->SetParameter("ImgHdr_X0", -1, htFloat8, 10.0);
  xy->SetParameter("ImgHdr_Y0", -1, htFloat8, 0.0);
  xy->SetParameter("ImgSamplePosX", -1, htFloat8, 2.5);
  xy->SetParameter("ImgHdr_PixX", -1, htInt8, int64_t{100});
  xy->SetParameter("ImgHdr_PixResol", -1, htFloat8, 0.5);
  xy->SetGroupIndex(4);
  auto* xz = Catalog->NewObject<TVMRFLIMResult>();
  for (const char* id : {"ImgHdr_X0", "ImgHdr_Y0"}) xz->SetParameter(id, -1, htFloat8, 1.0);
  xz->SetParameter("ImgHdr_PixX", -1, htInt8, int64_t{20});
  xz->SetParameter("ImgHdr_PixY", -1, htInt8, int64_t{20});
  xz->SetParameter("ImgHdr_PixResol", -1, htFloat8, 1.0);
  // Scan direction 1 is the XZ plane. Its second axis is depth, so the rectangle on the map has
  // height 0 although PixY is 20.
  xz->SetParameter("ImgHdr_ScanDirection", -1, htInt8, int64_t{1});
  TObjectEntry* a = m.Entries()[m.AddVMRObject(xy, "xy")].get();
  EXPECT_NEAR(a->GetObjectRect().Left, 12.5e-6, 1e-9);
  EXPECT_NEAR(a->GetObjectRect().Width(), 50e-6, 1e-9);
  EXPECT_EQ(a->GroupIndex(), 4);
  EXPECT_EQ(a->VMRGUID(), xy->GUID());
  EXPECT_EQ(a->VMRPath(), Catalog->BaseFolder());
  // The cast is unchecked. A lifetime result without an overview bitmap becomes a TScalableEntry,
  // so this relies on that class deriving from TBitmapEntry.
  auto* b = static_cast<TBitmapEntry*>(m.Entries()[m.AddVMRObject(xz, "xz")].get());
  EXPECT_EQ(b->ScanDir(), 1);
  EXPECT_EQ(b->GetObjectRect().Height(), 0);
  // A bitmap keeps its own rectangle and is not stored in the overview file.
  auto* cam = Catalog->NewObject<TVMRCameraBitmap>();
  cam->SetParameter("VMRIsCameraImage", -1, htBool8, true);
  cam->SetBitmapRect({1e-6f, 2e-6f, 5e-6f, 9e-6f});
  // Three different colour bytes, so an exchange of red and blue on the way to the QImage would
  // show in the pixel check.
  cam->GetBitmap().SetSize(4, 2, 0xFF112233u);
  auto* c = static_cast<TCameraEntry*>(m.Entries()[m.AddVMRObject(cam, "cam")].get());
  EXPECT_EQ(c->GetObjectRect(), (TMapRect{1e-6f, 2e-6f, 5e-6f, 9e-6f}));
  EXPECT_FALSE(c->SaveOverview());
  EXPECT_TRUE(c->GetIsOverlay());
  ASSERT_EQ(c->FullBitmap().size(), QSize(4, 2));
  EXPECT_EQ(c->FullBitmap().pixel(3, 1), 0xFF112233u);
  // The union over the sub-entries: the left edge of 1 µm is shared by the XZ image and the camera
  // bitmap, the right edge is that of the XY image, 12.5 + 50 = 62.5 µm.
  const TMapRect all = m.GetEntryRect();
  EXPECT_NEAR(all.Left, 1e-6, 1e-9);
  EXPECT_NEAR(all.Right, 62.5e-6, 1e-9);
}

TEST_F(EntryCatalog, ATCSPCFitKeepsOnlyItsMaskedPointsLessOne) {
  // Number of masked points and the points expected in the entry: 3 gives 2, 1 gives 0, and 0
  // stays 0 instead of going to -1.
  for (auto [masked, expected] : {std::pair{3, 2}, {1, 0}, {0, 0}}) {
    auto* result = Catalog->NewObject<TVMRTCSPCResult>();
    auto* decay = Catalog->NewObject<TVMRTCSPCCurve>();
    std::vector<double> values(10, 5.0);
    decay->SetCurve(0.0, 1.0, values);
    result->SetTCSPCCurve(decay);
    auto* fit = Catalog->NewObject<TVMRFittedCurveIRF>();
    fit->SetCurve(0.0, 1.0, values);
    for (int32_t i = 0; i < 10; ++i) {
      // The masked run starts at point 4; with three points it covers 4, 5 and 6.
      fit->SetMaskPoint(i, i >= 4 && i < 4 + masked);
      // The same residual everywhere, so the check of the first kept value does not depend on
      // which points are kept.
      fit->SetResidualPoint(i, 0.5);
    }
    result->SetFitCurves(0, fit);
    result->SetSelectedFitCurve(0);
    result->SetHasFit(true);
    TMeasEntry m;
    m.AttatchCatalog(Catalog);
    auto* e = static_cast<THistogramEntry*>(m.Entries()[m.AddVMRObject(result, "decay")].get());
    // The measured decay comes first and the fit second. The fit curve and the residual exist even
    // when no point is left in them.
    ASSERT_EQ(e->Curves().size(), 2u) << masked;
    // The mask applies to the fit and its residual; the decay keeps all ten points.
    EXPECT_EQ(e->Curves()[0]->NumPoints(), 10);
    EXPECT_EQ(e->Curves()[1]->Name(), "Fit");
    EXPECT_EQ(e->Curves()[1]->NumPoints(), expected) << masked;
    ASSERT_NE(e->Residual(), nullptr);
    EXPECT_EQ(e->Residual()->NumPoints(), expected) << masked;
    if (expected > 0) {
      EXPECT_EQ(e->Residual()->GetY(0), 0.5);
    }
    // The curve icon is drawn at 128 x 128 when asked for before it has a size.
    EXPECT_EQ(e->GetIconBitmap()->size(), QSize(128, 128));
  }
}

TEST_F(EntryCatalog, AnRGBResultWithAYellowImageHasSixChannels) {
  auto image = [&](const char* name) {
    auto* img = Catalog->NewObject<TVMRIntensityImage>();
    img->SetName(name);
    return img;
  };
  auto* rgb = Catalog->NewObject<TVMRRGBResult>();
  rgb->SetRedImage(image("R"));
  rgb->SetGreenImage(image("G"));
  rgb->SetBlueImage(image("B"));
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  auto* three = static_cast<TScalableEntry*>(m.Entries()[m.AddVMRObject(rgb, "rgb")].get());
  EXPECT_EQ(three->NumChannels(), 3);
  EXPECT_EQ(three->ColorMode(), scmRGB);
  // The same result is added twice, and the yellow image set in between is what gives the second
  // entry six channels.
  rgb->SetYellowImage(image("Y"));
  auto* six = static_cast<TScalableEntry*>(m.Entries()[m.AddVMRObject(rgb, "rgbcmy")].get());
  ASSERT_EQ(six->NumChannels(), 6);
  EXPECT_EQ(six->ColorMode(), scmRGBCMY);
  // Six channels are laid out although four images exist: red, green and blue at 0 to 2 and yellow
  // at 5. Channels 3 and 4 have no image and stay invalid.
  const bool valid[] = {true, true, true, false, false, true};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(six->Channels()[i].Valid, valid[i]) << i;
  EXPECT_EQ(six->Channels()[5].Name, "Y");
}

// --- the measurement entry ---------------------------------------------------------------------

TEST_F(EntryCatalog, AnEntryWithoutSubEntries) {
  TMeasEntry m;
  // A measurement entry is enabled through its sub-entries, so an empty one is not; the first
  // sub-entry added below turns this to true.
  EXPECT_FALSE(m.Enabled());
  EXPECT_EQ(m.GetEntryRect(), TMapRect{});
  EXPECT_EQ(m.SelectedEntry(), nullptr);
  EXPECT_EQ(m.FrontEntry(), nullptr);
  EXPECT_EQ(m.MainIconBitmap(), nullptr);
  EXPECT_EQ(m.SelectedIndex(), -1);
  EXPECT_EQ(m.FrontItemIndex(), -1);
  m.AttatchCatalog(Catalog);
  EXPECT_EQ(m.Name(), "M1");
  EXPECT_EQ(m.HintText(), "Measurement M1|OVERVIEW_MeasurementEntry@@MAIN");
  m.AddVMRObject(Catalog->NewObject<TVMRBitmap>(), "b");
  EXPECT_TRUE(m.Enabled());
  // The first sub-entry becomes the selected one without any call to select it.
  EXPECT_EQ(m.SelectedEntry(), m.Entries()[0].get());
  EXPECT_EQ(m.SelectedIndex(), 0);
  EXPECT_EQ(m.Entries()[0]->HintText(), "Result \"b\" of Measurement \"M1\"|OVERVIEW_ResultEntry@@MAIN");
}

TEST_F(EntryCatalog, TheRatingComesFromTheCatalogAndOnlyAClickWritesIt) {
  // Set before the catalog is attached, because attaching reads the rating into the entry.
  Catalog->SetRating(2);
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  EXPECT_EQ(m.Rating(), 2);
  // The entry's copy is clamped to 5 while the catalog keeps 2. LoadRating reads the catalog again
  // and so drops whatever was set on the entry.
  m.SetRating(7);
  EXPECT_EQ(m.Rating(), 5);
  EXPECT_EQ(Catalog->Rating(), 2) << "setting the entry's rating leaves the catalog";
  m.SetRating(-3);
  EXPECT_EQ(m.Rating(), 0);
  m.LoadRating();
  EXPECT_EQ(m.Rating(), 2);
}

TEST_F(EntryCatalog, CheckDataAddsTheResultsTheEntryLacks) {
  auto* shown = Stored<TVMRTCSPCResult>("shown");
  auto* missing = Stored<TVMRFLIMResult>("missing");
  auto* camera = Stored<TVMRCameraBitmap>("camera");
  // These two are in the catalog but are not saved to a file here, and the check must not turn
  // them into entries.
  Stored<TVMRWJFFile>("raw");
  Stored<TVMRBitmap>("plain bitmap");
  // The list type is spelled out because the three pointers have different types, from which none
  // can be deduced.
  for (TVMRObject* o : std::initializer_list<TVMRObject*>{shown, missing, camera})
    ASSERT_TRUE(o->SaveToFile());
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  m.AddVMRObject(shown, "shown");
  int changes = 0;
  // Set after the first entry was added, so that the count starts with the check itself.
  m.OnChange = [&](TBaseEntry*) { ++changes; };
  m.MenuCheckEntries()->trigger();
  ASSERT_EQ(m.Entries().size(), 3u);
  EXPECT_EQ(m.Entries()[1]->VMRGUID(), missing->GUID());
  EXPECT_EQ(m.Entries()[1]->Name(), "missing");
  EXPECT_EQ(m.Entries()[2]->VMRGUID(), camera->GUID());
  // One report for the whole run, although two entries were added. The second run adds nothing and
  // reports once more.
  EXPECT_EQ(changes, 1);
  m.MenuCheckDataClick();
  EXPECT_EQ(m.Entries().size(), 3u) << "nothing more is missing";
  EXPECT_EQ(changes, 2);
}

TEST_F(EntryCatalog, OpenInExplorerAsksTheFileManagerForTheFolder) {
  std::vector<std::string> asked;
  OnShowFolderInFileManager = [&](const std::string& f) {
    asked.push_back(f);
    return true;
  };
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  m.MenuOpenInExplorer()->trigger();
  // Cleared before the assertions: a failing ASSERT returns at once and would leave a hook that
  // refers to the destroyed vector.
  OnShowFolderInFileManager = nullptr;
  ASSERT_EQ(asked.size(), 1u);
  // The folder is handed over without the trailing slash that BaseFolder carries.
  EXPECT_EQ(asked[0] + "/", Catalog->BaseFolder());
}

TEST_F(EntryCatalog, TheFrontPictureIsWrittenIntoTheMeasurementFolder) {
  auto* bmp = Catalog->NewObject<TVMRBitmap>();
  bmp->GetBitmap().SetSize(8, 6, 0xFF00FF00u);
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  m.AddVMRObject(bmp, "b");
  int redraws = 0;
  m.OnNeedRedraw = [&](TBaseEntry*) { ++redraws; };
  // Making the sub-entry the front one also writes its picture to index.png, which is read back
  // below.
  m.Entries()[0]->SelectAsFront();
  EXPECT_EQ(m.FrontItemIndex(), 0);
  const std::string png = Catalog->BaseFolder() + "index.png";
  QImage written(QString::fromStdString(png));
  ASSERT_FALSE(written.isNull()) << png;
  EXPECT_EQ(written.size(), QSize(8, 6));
  // The mask drops the alpha byte, so the check holds whether or not the file keeps an alpha
  // channel.
  EXPECT_EQ(written.pixel(2, 2) & 0xFFFFFFu, 0x00FF00u);
  // A folder that cannot take it leaves a log line, no exception.
  TLogWatch log;
  TMeasEntry lost;
  // This entry has no catalog, just a path to a folder that was never created, so the write must
  // fail.
  lost.SetPath(Folder.File("gone/"));
  lost.AddVMRObject(bmp, "b");
  lost.Entries()[0]->SelectAsFront();
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_NE(log.Lines[0].second.find("index.png"), std::string::npos);
}

TEST_F(EntryCatalog, TheFolderPictureIsNeverWrittenThroughAPlantedLink) {
  auto* bmp = Catalog->NewObject<TVMRBitmap>();
  QImage green(8, 6, QImage::Format_RGB32);
  green.fill(0xFF00FF00u);
  SetPicture(*bmp, green);
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  m.AddVMRObject(bmp, "b");
  struct Case {
    const char* what;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"front entry", [&] { m.Entries()[0]->SelectAsFront(); }},
      {"folder icon of a new picture", [&] { WriteFolderIconOnce(*bmp); }},
  };
  const std::filesystem::path folder(Catalog->BaseFolder());
  const std::filesystem::path victim = Folder.File("victim.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the second case would find the first one's picture, and reading it back would
    // prove nothing about the second save.
    std::filesystem::remove(folder / "index.png");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the save. Opening it also truncates, which resets the file for each case.
    std::ofstream(victim) << "somebody else's file";
    // Links on every name a save of that picture could ever have used for its temporary.
    for (const char* name : {".index.png.tmp", "index.png.tmp"}) {
      // The links of the first round are expected to survive it, and create_symlink throws if the
      // name exists. remove takes away the link, not the file it points to.
      std::filesystem::remove(folder / name);
      std::filesystem::create_symlink(victim, folder / name);
    }
    c.save();
    // A save that opened one of the links for writing would have replaced this text with picture
    // data.
    EXPECT_EQ(test::ReadFileText(victim), "somebody else's file");
    // Renaming a link onto index.png would leave index.png itself a link, even with the target's
    // text unchanged.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "index.png"));
    const QImage written(QString::fromStdString((folder / "index.png").string()));
    EXPECT_FALSE(written.isNull());
    for (const char* name : {".index.png.tmp", "index.png.tmp"})
      EXPECT_TRUE(std::filesystem::is_symlink(folder / name)) << name << " is left alone";
  }
}

TEST_F(EntryCatalog, TheExportItemsCountTheRawFiles) {
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  const char* single[] = {"Export WJF file", "Export WJF file as HDF5"};
  const char* multi[] = {"Export all WJF files", "Export all WJF files as HDF5"};
  // From the second round on, each round adds one raw file, so the catalog holds n. With 0 both
  // items are disabled and worded in the singular, with 1 they are enabled, and with 2 the
  // captions change to the plural.
  for (int n = 0; n <= 2; ++n) {
    if (n > 0) Stored<TVMRWJFFile>("raw");
    // The files are counted when the menu opens, so it has to be started anew after each addition.
    m.StartPopupMenu();
    EXPECT_EQ(m.MenuExportWJF()->isEnabled(), n > 0) << n;
    EXPECT_EQ(m.MenuExportHDF5()->isEnabled(), n > 0) << n;
    EXPECT_EQ(m.MenuExportWJF()->text(), (n >= 2 ? multi : single)[0]) << n;
    EXPECT_EQ(m.MenuExportHDF5()->text(), (n >= 2 ? multi : single)[1]) << n;
  }
  // A subclass of the raw file class does not count.
  TMeasEntry none;
  EXPECT_EQ(none.WJFsInCatalog(), 0) << "no catalog";
}

TEST_F(EntryCatalog, ClosingTheCommentWindowStoresTheComment) {
  Catalog->SetComment("old text");
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  QString caption;
  QSize size;
  // Arranged before the menu item is triggered, because trigger returns only when the modal window
  // has been closed.
  test::WhenModalShown([&](QWidget* w) {
    caption = w->windowTitle();
    size = w->size();
    auto* memo = w->findChild<QPlainTextEdit*>();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText(), "old text");
    memo->setPlainText("seen twice");
    w->close();  // the window's close button, not an OK
  });
  m.MenuComment()->trigger();
  EXPECT_EQ(caption, "Comment for M1");
  EXPECT_EQ(size, QSize(500, 400));
  EXPECT_EQ(Catalog->Comment(), "seen twice");
}

TEST_F(EntryCatalog, RenameAndMetaDataOfASubEntry) {
  auto* bmp = Stored<TVMRBitmap>("picture");
  ASSERT_TRUE(bmp->SaveToFile());
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  m.AddVMRObject(bmp, "picture");
  TObjectEntry* e = m.Entries()[0].get();
  int changes = 0;
  e->OnChange = [&](TBaseEntry*) { ++changes; };
  std::vector<std::string> asked;
  // A static hook shared by all sub-entries. It receives the current name as the default and
  // returns the new one.
  TObjectEntry::OnInputQuery = [&](const std::string& caption, const std::string& prompt,
                                   const std::string& def) {
    asked = {caption, prompt, def};
    return std::string("renamed");
  };
  e->RenameEvent();
  EXPECT_EQ(asked, (std::vector<std::string>{"Enter new Name", "Name", "picture"}));
  EXPECT_EQ(e->Name(), "renamed");
  EXPECT_EQ(e->HintText(), "Result \"renamed\" of Measurement \"M1\"|OVERVIEW_ResultEntry@@MAIN");
  // A cancelled box answers the current name; the change is reported all the same.
  TObjectEntry::OnInputQuery = [](const std::string&, const std::string&, const std::string& def) {
    return def;
  };
  // The answer equals the name, so nothing is renamed, but OnChange fires again and brings the
  // count to 2.
  e->RenameEvent();
  // Cleared before the test ends, since the hook is static and would otherwise answer for entries
  // of later tests.
  TObjectEntry::OnInputQuery = nullptr;
  EXPECT_EQ(e->Name(), "renamed");
  EXPECT_EQ(changes, 2);
  bool viewer = false;
  test::WhenModalShown([&](QWidget* w) {
    // Identifies the modal window by its class. Closing it lets ShowMetaData return.
    viewer = dynamic_cast<TVMRViewerWin*>(w) != nullptr;
    w->close();
  });
  e->ShowMetaData();
  EXPECT_TRUE(viewer);
}

TEST_F(EntryCatalog, HidingASubEntryHidesItsGroup) {
  TMeasEntry m;
  m.AttatchCatalog(Catalog);
  // Two sub-entries share group 1 and the third is alone in group 2, so hiding the first must take
  // the second along and leave the third.
  for (int64_t g : {1, 1, 2}) {
    auto* r = Catalog->NewObject<TVMRFLIMResult>();
    r->SetGroupIndex(g);
    m.AddVMRObject(r, "r");
  }
  m.Entries()[0]->StartPopupMenu();
  m.Entries()[0]->MenuHide()->trigger();
  EXPECT_FALSE(m.Entries()[0]->Enabled());
  EXPECT_FALSE(m.Entries()[1]->Enabled());
  EXPECT_TRUE(m.Entries()[2]->Enabled());
  EXPECT_TRUE(m.Enabled()) << "one sub-entry is still shown";
  // Hides group 2 as well. No sub-entry is shown any more, so the measurement entry itself counts
  // as disabled.
  m.EnableAllByGrpIdx(false, 2);
  EXPECT_FALSE(m.Enabled());
}

}  // namespace
}  // namespace vsk::overview
