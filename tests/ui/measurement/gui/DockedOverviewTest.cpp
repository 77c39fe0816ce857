// The overview map panel as the measurement frames dock it: what they call through their
// interface reaches the map (its view, events, selections and scan transfer with its tiling
// question), the runs they hand over become its entries in the workspace's overview file, and the
// live views are kept beside it.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "foundation/gui/Prompt.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveViewBase.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/TilingPreviewWin.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "ui/measurement/gui/DockedOverview.h"

namespace vsk {
namespace {

using test::U;

class DockedOverview : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = test::ShownHost(900, 420);
    ASSERT_NE(Host, nullptr);
    Docked = new TDockedOverview(Host.get(), &Tiling);
    Docked->setGeometry(Host->rect());
    Docked->show();
  }

  std::unique_ptr<QWidget> Host;
  TTilingPreviewWin Tiling;
  TDockedOverview* Docked = nullptr;
  test::TSizedScanner Scanner;
};

TEST_F(DockedOverview, TheFramesEventsFollowTheMapUntilUnhooked) {
  IOverviewPanel* overview = OverviewOf(Docked);
  ASSERT_EQ(overview, static_cast<IOverviewPanel*>(Docked));
  int ranges = 0, selections = 0, deletes = 0;
  TOverviewEvents events;
  events.OnScanRangeChange = [&] { ++ranges; };
  events.OnSelectionChanged = [&] { ++selections; };
  events.OnDeleteCurrentMeasurement = [&] { ++deletes; };
  overview->SetOverviewEvents(std::move(events));
  overview->SetScanner(&Scanner);
  EXPECT_EQ(ranges, 1) << "a new scanner is a new view";
  test::ExpectRectUm(Docked->ViewRect(), -50, -50, 50, 50);
  Docked->SetViewRect({U(-10), U(-10), U(10), U(10)});
  EXPECT_EQ(ranges, 2);
  ASSERT_TRUE(Docked->Map().OnSelectionChanged);
  Docked->Map().OnSelectionChanged();
  EXPECT_EQ(selections, 1);
  ASSERT_TRUE(Docked->Events().OnDeleteCurrentMeasurement);
  Docked->Events().OnDeleteCurrentMeasurement();
  EXPECT_EQ(deletes, 1);

  // A frame that lets the panel go unhooks it: no event reaches the freed frame.
  overview->SetOverviewEvents({});
  Docked->SetViewRect({U(-20), U(-20), U(20), U(20)});
  EXPECT_EQ(ranges, 2);
  EXPECT_FALSE(Docked->Map().OnSelectionChanged);
  EXPECT_FALSE(Docked->Events().OnDeleteCurrentMeasurement);
}

TEST_F(DockedOverview, SelectionsAndTheViewGoToTheScannerThroughTheFramesCall) {
  IOverviewPanel* overview = Docked;
  TTilingPlan plan;
  EXPECT_EQ(overview->CoordsToScanner(ssImage, TCoordsOptions{}, plan), stError) << "no scanner";

  overview->SetScanner(&Scanner);
  overview->SetViewAspect(1);
  EXPECT_DOUBLE_EQ(overview->ViewAspect(), 1);
  Docked->SetViewRect({U(0), U(-30), U(40), U(10)});
  EXPECT_EQ(overview->CoordsToScanner(ssImage, TCoordsOptions{cmMoveSampleStage}, plan), stStart);
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_NEAR(p.StartPoint.x, U(0), 1e-9);
  EXPECT_NEAR(p.StartPoint.y, U(-30), 1e-9);
  EXPECT_NEAR(p.FastLength, U(40), 1e-9);

  // A point run without a selection measures the view's centre; the frame's clearing empties
  // the map's point list.
  EXPECT_EQ(overview->CoordsToScanner(ssPoint, TCoordsOptions{cmMoveSampleStage}, plan), stStart);
  EXPECT_NEAR(p.StartPoint.x, U(20), 1e-9);
  EXPECT_NEAR(p.StartPoint.y, U(-10), 1e-9);
  ASSERT_EQ(Docked->Map().PointSelections().Count(), 1);
  overview->ClearPointSelections();
  EXPECT_EQ(Docked->Map().PointSelections().Count(), 0);
  // Outside the field without a stage to move there: refused, the scanner keeps its point.
  Docked->Map().PointSelections().AddPoint(U(80), U(0));
  EXPECT_EQ(overview->CoordsToScanner(ssPoint, TCoordsOptions{cmMoveSampleStage}, plan), stError);
  EXPECT_NEAR(p.StartPoint.x, U(20), 1e-9);
}

// The options of an image start ({cmAllowTiling, cmMoveSampleStage}) reach the map as they are
// meant: a view beyond the scanner's field asks through the manager's preview.
TEST_F(DockedOverview, AViewBeyondTheFieldBecomesTheTilingTheUserAccepts) {
  test::TMemoryStage stage;
  Docked->SetSampleStageLink(&stage);
  IOverviewPanel* overview = Docked;
  overview->SetScanner(&Scanner);
  struct TCase {
    bool Start;
    TCoordsOptions Options;
    TCoordsResult Expected;
  };
  for (const TCase& c : {TCase{true, {cmAllowTiling, cmMoveSampleStage}, stTile},
                         TCase{false, {cmAllowTiling, cmMoveSampleStage}, stCancel},
                         TCase{true, {cmMoveSampleStage}, stError}}) {
    Docked->SetViewRect({U(-75), U(-75), U(75), U(75)});
    bool asked = false;
    if (c.Options.Contains(cmAllowTiling))
      test::WhenModalShown([&](QWidget*) {
        asked = true;
        QTest::mouseClick(c.Start ? Tiling.StartButton() : Tiling.CancelButton(), Qt::LeftButton);
      });
    TTilingPlan plan;
    EXPECT_EQ(overview->CoordsToScanner(ssImage, c.Options, plan), c.Expected) << int(c.Options.ToBits());
    EXPECT_EQ(asked, c.Options.Contains(cmAllowTiling));
    if (c.Expected == stTile) {
      EXPECT_TRUE(plan.IsTooBig);
      EXPECT_EQ(plan.TilesX, 2);
      EXPECT_EQ(plan.TilesY, 2);
      EXPECT_NEAR(plan.Left, U(-75), 1e-9);
      EXPECT_NEAR(plan.Bottom, U(75), 1e-9);
    }
  }
  Docked->SetSampleStageLink(nullptr);
}

TEST_F(DockedOverview, TheFramesRunsBecomeItsEntriesInTheWorkspacesFile) {
  SetCatalogWriting(true);
  test::TTempFolder folder;
  const std::string ws = folder.Folder() + "WS_1/";
  std::filesystem::create_directories(ws);
  TVMRCatalog* catalog = NewVMRCatalog(ws + "M1");
  ASSERT_NE(catalog, nullptr);
  auto* picture = catalog->NewObject<TVMRBitmap>();
  picture->GetBitmap().SetSize(4, 4, 0xFF20A040u);
  ASSERT_TRUE(picture->SaveToFile());
  int changes = 0, deletes = 0;
  TOverviewEvents events;
  events.OnActiveEntryChanged = [&] { ++changes; };
  events.OnDeleteCurrentMeasurement = [&] { ++deletes; };
  IOverviewPanel* overview = Docked;
  overview->SetOverviewEvents(std::move(events));
  Docked->SetBaseFolder(ws);

  // What a frame does when a run is stored.
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  entry->AddVMRObject(picture, "picture");
  entry->Entries()[0]->ObjectRect() = {U(-20), U(-20), U(20), U(20)};
  overview::TMeasEntry* run = entry.get();
  overview->AddMeasEntry(std::move(entry));
  ASSERT_EQ(overview->GetMeasEntryCount(), 1);
  EXPECT_EQ(overview->GetMeasEntry(0), run);
  EXPECT_EQ(Docked->MainMenu()->EntryCount(), 1) << "listed by the panel itself";
  EXPECT_EQ(overview->GetItemIndex(), 0);
  EXPECT_EQ(Docked->LiveMeasurement(), run);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(Docked->SubMenu()->EntryCount(), 1);
  overview->ShowEntryArea(run);
  test::ExpectRectUm(Docked->ViewRect(), -20, -20, 20, 20);
  ASSERT_TRUE(std::filesystem::exists(overview::OverviewFileName(ws)));

  // Another docked panel opening the workspace reads the run back.
  TDockedOverview other;
  other.SetBaseFolder(ws);
  ASSERT_EQ(other.GetMeasEntryCount(), 1);
  EXPECT_EQ(other.GetMeasEntry(0)->Name(), "M1");
  ASSERT_EQ(other.GetMeasEntry(0)->Entries().size(), 1u);
  EXPECT_EQ(other.GetMeasEntry(0)->Entries()[0]->Name(), "picture");

  // Deleting the run through the panel tells the frame first.
  ForgetVMRCatalog(catalog);
  {
    TPromptAnswerScope yes(
        [](const TPromptRequest& r) { return r.Buttons & mbYes ? ModalResultOf(mbYes) : 1; });
    Docked->EntryClose(run);
  }
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(overview->GetMeasEntryCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(ws + "M1"));
  EXPECT_EQ(other.GetMeasEntryCount(), 0) << "the other panel reloaded";
  overview->SetOverviewEvents({});
  SetCatalogWriting(false);
}

TEST_F(DockedOverview, KeepsTheRunsLiveViewsAndTheWorkspaceFolder) {
  IOverviewPanel* overview = Docked;
  Docked->SetBaseFolder("/data/WS_1/");
  EXPECT_EQ(overview->BaseFolder(), "/data/WS_1/");
  EXPECT_EQ(overview->LiveViewIndex(), -1);
  EXPECT_EQ(overview->AddLiveImage(std::make_unique<TLiveViewBase>(), false), -1)
      << "a hidden view has no place in the list";
  EXPECT_EQ(overview->LiveViewIndex(), -1) << "a hidden view is not shown";
  EXPECT_EQ(overview->AddLiveImage(std::make_unique<TLiveViewBase>(), true), 0);
  EXPECT_EQ(overview->AddLiveImage(std::make_unique<TLiveViewBase>(), true), 1);
  EXPECT_EQ(overview->LiveViewIndex(), 0);
  EXPECT_EQ(overview->ListedLiveViews().size(), 2u);
  EXPECT_EQ(overview->HiddenLiveViews().size(), 1u);
  EXPECT_EQ(overview->AddLiveImage(nullptr, true), -1);
  EXPECT_NE(std::find(OverviewHosts().begin(), OverviewHosts().end(), Docked), OverviewHosts().end());
}

// The customized mode's line runs find the map's lines through the panel: the selected one, a
// series' move to the next, and the frame's clearing, which the selection's followers hear.
TEST_F(DockedOverview, OffersTheMapsLineSelectionsToTheLineRuns) {
  ILineSelections* lines = dynamic_cast<ILineSelections*>(static_cast<QWidget*>(Docked));
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->NumLineSelections(), 0);
  EXPECT_EQ(lines->SelectedLineIndex(), -1);
  EXPECT_FALSE(lines->SelectedIsLine());
  Docked->SetScanner(&Scanner);
  Docked->Map().LineSelections().AddLine(U(-10), U(0), U(10), U(0));
  Docked->Map().LineSelections().AddLine(U(-10), U(5), U(10), U(5));
  EXPECT_EQ(lines->NumLineSelections(), 2);
  EXPECT_EQ(lines->SelectedLineIndex(), 1);
  EXPECT_TRUE(lines->SelectedIsLine());
  lines->SetSelectedLineIndex(0);
  TTilingPlan plan;
  EXPECT_EQ(Docked->CoordsToScanner(ssLine, TCoordsOptions{}, plan), stStart);
  EXPECT_NEAR(Scanner.ScanParameter().StartPoint.y, U(0), 1e-9);
  lines->SetSelectedLineIndex(1);
  EXPECT_EQ(Docked->CoordsToScanner(ssLine, TCoordsOptions{}, plan), stStart);
  EXPECT_NEAR(Scanner.ScanParameter().StartPoint.y, U(5), 1e-9);
  int changes = 0;
  Docked->Map().LineSelections().OnSelChanged = [&](TSelectionEntries*) { ++changes; };
  lines->ClearLineSelections();
  EXPECT_EQ(lines->NumLineSelections(), 0);
  EXPECT_EQ(lines->SelectedLineIndex(), -1);
  EXPECT_FALSE(lines->SelectedIsLine());
  EXPECT_GE(changes, 1);
}

// A FLIM preview on the measurement page of a 1280 × 800 screen: the live image takes the map's
// place, wide enough to show the whole scan scaled to the space, and follows the page when the
// window grows. A scan of 256 rows whose first and last eight rows are bright shows both bands.
TEST(DockedLiveImage, APreviewShowsEveryRowOfTheScanScaledToThePanel) {
  // The page between the title bar and the help line of the program's window.
  std::unique_ptr<QWidget> host = test::ShownHost(1280, 617);
  ASSERT_NE(host, nullptr);
  test::TMeasTestFrame* frame = test::MakeTestFrame(host.get());
  frame->setGeometry(host->rect());
  TTilingPreviewWin tiling;
  auto* docked = new TDockedOverview(host.get(), &tiling);
  frame->SetOverViewPanel(docked);
  frame->show();
  test::TFastFLIMRun run(256, 256, 64, false);
  ASSERT_TRUE(run.Frame([](int32_t, int32_t y) {
    const bool band = y < 8 || y >= 248;
    return test::TPixelPhotons{band ? 20 : 0, y < 8 ? 10u : 40u};
  }));
  // The scan the picture shows: 256 × 256 pixels of 0.1 µm, as the writer has them.
  test::TTestScanner scanner;
  TScanParameter& scan = scanner.ScanParameter();
  scan.FastPixels = scan.SlowPixels = 256;
  scan.FastLength = scan.SlowLength = 25.6e-6f;
  auto image = std::make_unique<TLiveFastFLIMImage>();
  image->SetScanner(&scanner);
  image->SetFastAnalysisIdx(run.Fast);
  image->SetName("A568");
  image->SetColorEnabled(false);  // the counts in grey
  TLiveFastFLIMImage* view = image.get();
  ASSERT_EQ(docked->AddLiveImage(std::move(image), true), 0);
  QTest::mouseClick(docked->BackToLiveViewButton(), Qt::LeftButton);
  ASSERT_EQ(docked->Map().OverviewMode(), omLiveView);
  QWidget* box = docked->CurLiveDraw();
  ASSERT_NE(box, nullptr);

  for (const QSize page : {QSize(1280, 617), QSize(1920, 897)}) {
    SCOPED_TRACE(page.width());
    host->resize(page);
    frame->setGeometry(host->rect());
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->isVisible());
    // The lists beside the picture take a third of the overview at most.
    ASSERT_GE(box->width(), docked->width() * 3 / 5);
    ASSERT_GE(box->height(), docked->height() * 9 / 10);
    // The picture drawn for the box's size, square and filling its narrower side, with both bands
    // inside the box.
    QRect drawn;
    QImage shot;
    auto bright = [&](int Row) {
      for (int x = drawn.left(); x <= drawn.right(); ++x)
        if (QColor(shot.pixel(x, Row)).value() > 60) return true;
      return false;
    };
    auto bandAt = [&](double From, double To) {
      for (int y = drawn.top() + int(From * drawn.height()); y < drawn.top() + int(To * drawn.height()); ++y)
        if (y >= 0 && y < shot.height() && bright(y)) return true;
      return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          drawn = view->ImageRectNow();
          if (std::min(drawn.width(), drawn.height()) < std::min(box->width(), box->height()) * 4 / 5)
            return false;
          shot = box->grab().toImage();
          // Until the box shows the picture of its new size (the old one stretched meanwhile).
          return box->rect().contains(drawn) && bandAt(0, 0.04) && bandAt(0.96, 1) && !bandAt(0.1, 0.9);
        },
        600000));
    // Scaled to the space: no row is lost to a smaller picture.
    EXPECT_GE(drawn.height(), 256);
  }
  delete frame;
}

}  // namespace
}  // namespace vsk
