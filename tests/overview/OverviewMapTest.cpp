// The overview's coordinate model: the view and its limits, the pixel mapping, the view that
// follows the scanner with its throttle, and the transfer of the view or a selection into the
// scanner's parameters, stage moves and tiling questions.

#include <gtest/gtest.h>

#include <optional>

#include "overview/OverviewMap.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"

namespace vsk::test {

TMapRect MaxScanRangeWithFieldOf50(TOverviewSampleStage& Stage) {
  TSizedScanner scanner;
  TOverviewMap map;
  map.SetSampleStageLink(&Stage);
  map.SetScanner(&scanner);
  return map.GetMaxScanRange();
}

namespace {

TEST(OverviewMap, ViewKeepsItsLimitsAndAspect) {
  struct Case {
    const char* Name;
    std::optional<TMapRect> Before;
    TMapRect Set;
    double L, T, R, B;  // µm
  } cases[] = {
      {"100 x 50 inside: width reduced", {}, {U(-50), U(-50), U(50), U(0)}, -50, -50, 0, 0},
      {"50 x 100 far from the right: width increased",
       {},
       {U(-100), U(-100), U(-50), U(0)},
       -100,
       -100,
       0,
       0},
      {"50 x 100 on the right edge: height reduced", {}, {U(50), U(-50), U(100), U(50)}, 50, -50, 100, 0},
      {"a point centres the view's size",
       TMapRect{U(0), U(0), U(40), U(40)},
       {U(10), U(20), U(10), U(20)},
       -10,
       0,
       30,
       40},
      {"width 0: a square around x", {}, {U(10), U(0), U(10), U(20)}, 0, 0, 20, 20},
      {"height 0: a square around y", {}, {U(-20), U(10), U(10), U(10)}, -20, -5, 10, 25},
      {"oversized shrinks to the largest", {}, {U(-500), U(-500), U(500), U(500)}, -100, -100, 100, 100},
      {"inverted becomes a metre, then clamped", {}, {U(10), U(10), U(5), U(20)}, 10, 10, 100, 100},
  };
  for (const Case& c : cases) {
    TOverviewMap map;
    ExpectRectUm(map.ViewRect(), -100, -100, 100, 100, "a new map");
    ExpectRectUm(map.MaxRect(), -100, -100, 100, 100, "a new map");
    if (c.Before) map.SetViewRect(*c.Before);
    int events = 0;
    map.OnScanRangeChange = [&] { ++events; };
    map.SetViewRect(c.Set);
    ExpectRectUm(map.ViewRect(), c.L, c.T, c.R, c.B, c.Name);
    EXPECT_EQ(events, 1) << c.Name;
  }
}

TEST(OverviewMap, PixelsAndMetresMapBothWays) {
  TOverviewMap map;
  EXPECT_EQ(map.PixelToRealX(50), 0) << "never painted";
  EXPECT_EQ(map.PixelToRealY(50), 0) << "never painted";
  map.OverviewRect = QRect(10, 20, 200, 100);
  map.SetViewAspect(2);
  ExpectRectUm(map.ViewRect(), -100, -100, 100, 0, "aspect 2");
  EXPECT_EQ(map.RealToPixelX(0), 110);
  EXPECT_EQ(map.RealToPixelY(U(-50)), 70);
  EXPECT_EQ(map.RealToPixelX(U(100)), 210);
  EXPECT_NEAR(map.PixelToRealX(110), 0, 1e-12);
  EXPECT_NEAR(map.PixelToRealY(20) * 1e6, -100, 1e-4);
  EXPECT_NEAR(map.PixelToRealX(160) * 1e6, 50, 1e-4);
  map.DisableEvents = true;
  int events = 0;
  map.OnScanRangeChange = [&] { ++events; };
  map.SetViewRect({U(0), U(0), U(10), U(5)});
  EXPECT_EQ(events, 0) << "events disabled";
}

TEST(OverviewMap, ScannerAndStageSetTheView) {
  TSizedScanner scanner;
  TOverviewMap map;
  map.SetScanner(&scanner);
  ExpectRectUm(map.ViewRect(), -50, -50, 50, 50, "without a stage");
  ExpectRectUm(map.MaxRect(), -50, -50, 50, 50, "without a stage");

  TMemoryStage stage;
  stage.Range = {-5e-3f, -5e-3f, 5e-3f, 5e-3f};
  stage.Pos = {1e-3f, 2e-3f};
  map.SetSampleStageLink(&stage);
  map.SetScanner(&scanner);
  ExpectRectUm(map.GetMaxScanRange(), 950, 1950, 1050, 2050, "scan range with the stage");
  ExpectRectUm(map.ViewRect(), 950, 1950, 1050, 2050, "the view with the stage");
  ExpectRectUm(map.MaxRect(), -5050, -5050, 5050, 5050, "the stage's range widened by the field");

  map.SetFollowSampleStage(true);
  stage.Pos = {U(-500), U(300)};
  ASSERT_TRUE(map.UpdateSampleStagePos());
  ExpectRectUm(map.ViewRect(), -550, 250, -450, 350, "following the stage");
  stage.ReadFails = true;
  EXPECT_FALSE(map.UpdateSampleStagePos());
  EXPECT_FLOAT_EQ(map.SampleStageX(), U(-500)) << "the last known position stays";
  EXPECT_FLOAT_EQ(map.SampleStageY(), U(300));
}

TEST(OverviewMap, ViewFollowsTheScannerOncePerThrottle) {
  TSizedScanner scanner;
  TLogLines log;
  TOverviewMap map;
  uint32_t now = 1000;
  map.TickCount = [&] { return now; };
  map.SetScanner(&scanner);
  TScanParameter& p = scanner.ScanParameter();
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.StartPoint = {U(-20), U(-10), U(7)};
  p.FastLength = U(40);
  p.FastPixels = 200;
  p.SlowPixels = 100;
  int events = 0;
  map.OnScanRangeChange = [&] { ++events; };
  map.ViewAspect();
  map.SetViewAspect(2);
  events = 0;
  map.ViewRangeFromScanner();
  ExpectRectUm(map.ViewRect(), -20, -10, 20, 10, "the scan's field");
  now += 50;
  map.ViewRangeFromScanner();
  EXPECT_EQ(events, 1) << "two calls 50 ms apart";
  EXPECT_EQ(log.Count(glsDebug, "Prevented calling of OnScanRangeEvent, too fast looping 50"), 1);
  now += 101;
  map.ViewRangeFromScanner();
  EXPECT_EQ(events, 2);

  // A handler that changes the scan and so asks again while it runs.
  map.OnScanRangeChange = [&] {
    ++events;
    now += 200;
    map.ViewRangeFromScanner();
  };
  now += 200;
  map.ViewRangeFromScanner();
  EXPECT_EQ(events, 3) << "no recursion";
  EXPECT_EQ(log.Count(glsWarn, "ViewRangeFromScanner: cycling loop"), 1);
  now += 200;
  map.OnScanRangeChange = [&] { ++events; };
  map.ViewRangeFromScanner();
  EXPECT_EQ(events, 4) << "the guard was cleared";

  // A line scan changes nothing.
  const TMapRect before = map.ViewRect();
  const float z = map.SaveZPos();
  p.SlowAxis = aiNone;
  p.StartPoint = {U(30), U(30), U(50)};
  now += 200;
  map.ViewRangeFromScanner();
  EXPECT_EQ(map.ViewRect(), before);
  EXPECT_EQ(map.SaveZPos(), z);
  EXPECT_EQ(events, 4);
}

// The transfers of an image start, preview, point and line.
class CoordsToScanner : public ::testing::Test {
 protected:
  void SetUp() override {
    Map.OnTilingPreview = [this](const TTilingQuestion& q, QPoint& Tiles) {
      Questions.push_back(q);
      Tiles = QPoint(3, 2);
      return Accept;
    };
  }
  void LinkStage(TMapPoint Pos) {
    Stage.Pos = Pos;
    Map.SetSampleStageLink(&Stage);
    Map.SetScanner(&Scanner);
  }
  // The scan parameters as they were before the transfer.
  void MarkParameters() {
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = {1, 2, 3};
    p.FastLength = 4;
    p.SlowLength = 5;
  }
  bool ParametersUntouched() {
    const TScanParameter& p = Scanner.ScanParameter();
    return p.StartPoint.x == 1 && p.StartPoint.y == 2 && p.FastLength == 4 && p.SlowLength == 5;
  }

  TSizedScanner Scanner;
  TMemoryStage Stage;
  TOverviewMap Map;
  std::vector<TTilingQuestion> Questions;
  bool Accept = true;
  TLogLines Log;
};

TEST_F(CoordsToScanner, WithoutAScannerNothingStarts) {
  MarkParameters();
  for (const TSelectionStyle style : {ssPoint, ssLine, ssImage})
    EXPECT_EQ(Map.CoordsToScanner(style, {cmAllowTiling, cmMoveSampleStage}), stError) << int(style);
  EXPECT_EQ(Map.PointSelections().Count(), 0);
}

TEST_F(CoordsToScanner, APointWithoutSelectionIsTheViewCentre) {
  Map.SetScanner(&Scanner);
  Map.SetViewRect({U(-30), U(-20), U(10), U(20)});
  EXPECT_EQ(Map.CoordsToScanner(ssPoint, {}), stStart);
  ASSERT_EQ(Map.PointSelections().Count(), 1);
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_EQ(p.FastAxis, aiNone);
  EXPECT_EQ(p.SlowAxis, aiNone);
  EXPECT_NEAR(p.StartPoint.x * 1e6, -10, 1e-4);
  EXPECT_NEAR(p.StartPoint.y * 1e6, 0, 1e-4);
}

TEST_F(CoordsToScanner, APointOutsideTheFieldMovesTheStageOrFails) {
  struct Case {
    const char* Name;
    bool WithStage;
    TCoordsMode Mode;
    bool MoveFails;
    TScanTransferResult Expected;
    bool Moved;
  } cases[] = {
      {"no stage", false, {cmMoveSampleStage}, false, stError, false},
      {"stage, moving not allowed", true, {}, false, stError, false},
      {"stage, moving allowed", true, {cmMoveSampleStage}, false, stStart, true},
      {"stage refuses the move", true, {cmMoveSampleStage}, true, stError, false},
  };
  for (const Case& c : cases) {
    TSizedScanner scanner;
    TMemoryStage stage;
    TOverviewMap map;
    stage.MoveFails = c.MoveFails;
    if (c.WithStage) map.SetSampleStageLink(&stage);
    map.SetScanner(&scanner);
    map.PointSelections().AddPoint(U(200), U(-80));
    scanner.ScanParameter().StartPoint = {1, 2, 3};
    EXPECT_EQ(map.CoordsToScanner(ssPoint, c.Mode), c.Expected) << c.Name;
    const T3DPoint& sp = scanner.ScanParameter().StartPoint;
    if (c.Moved) {
      ASSERT_EQ(stage.Moves.size(), 1u) << c.Name;
      EXPECT_NEAR(stage.Moves[0].X * 1e6, 200, 1e-3) << c.Name << ": the point is the field's centre";
      EXPECT_NEAR(stage.Moves[0].Y * 1e6, -80, 1e-3) << c.Name;
      EXPECT_NEAR(sp.x, 0, 1e-9) << c.Name;
      EXPECT_NEAR(sp.y, 0, 1e-9) << c.Name;
      EXPECT_FLOAT_EQ(map.SampleStageX(), U(200)) << c.Name << ": the stage marker follows";
    } else {
      EXPECT_EQ(sp.x, 1) << c.Name << ": nothing written";
      EXPECT_EQ(sp.y, 2) << c.Name;
    }
  }
}

TEST_F(CoordsToScanner, AnUnreadableStageRefusesTheStart) {
  LinkStage({U(100), U(0)});
  MarkParameters();
  Stage.ReadFails = true;
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmAllowTiling, cmMoveSampleStage}), stError);
  EXPECT_EQ(Map.CoordsToScanner(ssPoint, {cmMoveSampleStage}), stError);
  EXPECT_TRUE(ParametersUntouched());
  EXPECT_FLOAT_EQ(Map.SampleStageX(), U(100));
  EXPECT_TRUE(Stage.Moves.empty());
}

TEST_F(CoordsToScanner, AViewOfTheFieldIsScannedAsItIs) {
  Map.SetScanner(&Scanner);
  // Up to 0.1 µm wider than the field still is the field.
  Map.SetMaxRect({U(-60), U(-60), U(60), U(60)});
  Map.SetViewRect({U(-50), U(-50), U(50.05), U(50.05)});
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmAllowTiling, cmMoveSampleStage}), stStart);
  EXPECT_TRUE(Questions.empty());
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_EQ(p.FastAxis, aiX);
  EXPECT_EQ(p.SlowAxis, aiY);
  EXPECT_NEAR(p.FastLength * 1e6, 100, 1e-4);
  EXPECT_NEAR(p.SlowLength * 1e6, 100, 1e-4);
  EXPECT_NEAR(p.StartPoint.x * 1e6, -50, 1e-4);
  // What the scanner is set to scan comes back as the view.
  ASSERT_TRUE(Scanner.CheckScanParameter());
  Map.SetViewRect({U(0), U(0), U(10), U(10)});
  Map.ViewRangeFromScanner();
  ExpectRectUm(Map.ViewRect(), -50, -50, 50, 50, "the scanned field");
}

TEST_F(CoordsToScanner, AViewLargerThanTheFieldAsksForTiling) {
  struct Case {
    const char* Name;
    TCoordsMode Mode;
    bool Accept;
    TScanTransferResult Expected;
  } cases[] = {
      {"no tiling allowed", {cmMoveSampleStage}, true, stError},
      {"accepted", {cmAllowTiling, cmMoveSampleStage}, true, stTile},
      {"declined", {cmAllowTiling, cmMoveSampleStage}, false, stCancel},
  };
  LinkStage({0, 0});
  for (const Case& c : cases) {
    Questions.clear();
    Accept = c.Accept;
    Map.SetViewRect({U(-75), U(-75), U(75), U(75)});
    MarkParameters();
    TTilingPlan plan;
    plan.TilesX = -1;
    EXPECT_EQ(Map.CoordsToScanner(ssImage, c.Mode, plan), c.Expected) << c.Name;
    EXPECT_TRUE(ParametersUntouched()) << c.Name << ": the tiling series takes over";
    if (c.Expected == stTile) {
      EXPECT_TRUE(plan.IsTooBig);
      EXPECT_NEAR(plan.Left * 1e6, -75, 1e-3);
      EXPECT_NEAR(plan.Bottom * 1e6, 75, 1e-3);
      EXPECT_EQ(plan.TilesX, 3);
      EXPECT_EQ(plan.TilesY, 2);
    } else {
      EXPECT_EQ(plan.TilesX, -1) << c.Name << ": no plan";
    }
    EXPECT_TRUE(Stage.Moves.empty()) << c.Name;
    if (c.Mode.Contains(cmAllowTiling)) {
      ASSERT_EQ(Questions.size(), 1u) << c.Name;
      EXPECT_TRUE(Questions[0].IsTooBig);
      ExpectRectUm(Questions[0].Range, -75, -75, 75, 75, c.Name);
      EXPECT_NEAR(Questions[0].MinScannerSize.X * 1e6, 100, 1e-4);
    } else {
      EXPECT_TRUE(Questions.empty()) << c.Name;
    }
  }
  EXPECT_EQ(int(stTile), 1);
  EXPECT_EQ(int(stError), 3);
}

TEST_F(CoordsToScanner, ForcedTilingAsksAlthoughTheViewFits) {
  Map.SetScanner(&Scanner);
  Map.SetViewRect({U(-40), U(-40), U(40), U(40)});
  MarkParameters();
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmForceScannerTiling}), stTile);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_FALSE(Questions[0].IsTooBig);
  EXPECT_NEAR(Scanner.ScanParameter().FastLength * 1e6, 80, 1e-4) << "written for the tiles inside the field";
  Accept = false;
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmForceScannerTiling}), stStart) << "declined: a single scan";
}

TEST_F(CoordsToScanner, AnImageOutsideTheFieldMovesTheStageToCentreIt) {
  LinkStage({0, 0});
  Map.SetViewRect({U(300), U(200), U(380), U(280)});
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmAllowTiling, cmMoveSampleStage}), stStart);
  ASSERT_EQ(Stage.Moves.size(), 1u);
  EXPECT_NEAR(Stage.Moves[0].X * 1e6, 340, 1e-3);
  EXPECT_NEAR(Stage.Moves[0].Y * 1e6, 240, 1e-3);
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_NEAR(p.StartPoint.x * 1e6, -40, 1e-3);
  EXPECT_NEAR(p.StartPoint.y * 1e6, -40, 1e-3);
  Stage.MoveFails = true;
  Map.SetViewRect({U(-300), U(200), U(-220), U(280)});
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {cmAllowTiling, cmMoveSampleStage}), stError);
}

TEST_F(CoordsToScanner, DepthScansKeepTheSavedPlaneInsideZ) {
  struct Case {
    const char* Name;
    int32_t Direction;
    float SavedZ;  // µm
    double StartZ;
    TAxisIdent Fast;
  } cases[] = {
      {"XZ, 2 µm above the top", 1, 102, 20, aiX},
      {"XZ, in the middle", 1, 10, -30, aiX},
      {"YZ, below the bottom", 2, -120, -100, aiY},
  };
  for (const Case& c : cases) {
    TSizedScanner scanner;
    TOverviewMap map;
    map.SetScanner(&scanner);
    map.SetViewRect({U(-40), U(-40), U(40), U(40)});
    scanner.GotoPos(0, 0, U(c.SavedZ));
    map.GetScannerZ();
    map.SetImageScanDir(c.Direction);
    EXPECT_EQ(map.CoordsToScanner(ssImage, {cmAllowTiling, cmForceScannerTiling}), stStart) << c.Name;
    EXPECT_TRUE(Questions.empty()) << c.Name << ": no tiling of a depth scan";
    const TScanParameter& p = scanner.ScanParameter();
    EXPECT_EQ(p.FastAxis, c.Fast) << c.Name;
    EXPECT_EQ(p.SlowAxis, aiZ) << c.Name;
    EXPECT_NEAR(p.SlowLength * 1e6, 80, 1e-3) << c.Name;
    EXPECT_NEAR(p.StartPoint.z * 1e6, c.StartZ, 1e-3) << c.Name;
    // The cut line through the middle of the view.
    EXPECT_NEAR((c.Direction == 1 ? p.StartPoint.y : p.StartPoint.x) * 1e6, 0, 1e-3) << c.Name;
  }
}

TEST_F(CoordsToScanner, LinesAndLiveMode) {
  LinkStage({0, 0});
  EXPECT_EQ(Map.CoordsToScanner(ssLine, {cmMoveSampleStage}), stError) << "no line";
  Map.LineSelections().AddLine(U(-70), U(10), U(70), U(10));
  EXPECT_EQ(Map.CoordsToScanner(ssLine, {cmMoveSampleStage}), stError) << "longer than the field";
  Map.LineSelections().AddLine(U(100), U(10), U(160), U(10));
  EXPECT_EQ(Map.CoordsToScanner(ssLine, {cmMoveSampleStage}), stStart);
  ASSERT_EQ(Stage.Moves.size(), 1u);
  const TScanParameter& p = Scanner.ScanParameter();
  EXPECT_EQ(p.FastAxis, aiX);
  EXPECT_EQ(p.SlowAxis, aiNone);
  EXPECT_NEAR(p.FastLength * 1e6, 60, 1e-3);
  EXPECT_NEAR(p.StartPoint.x * 1e6, -30, 1e-3) << "centred";
  EXPECT_NEAR(p.StartPoint.y * 1e6, 0, 1e-3);

  Map.SetOverviewMode(omLiveView);
  Map.SetLiveActive(true);
  Map.SetImageScanDir(2);
  MarkParameters();
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {}), stStart);
  EXPECT_EQ(Map.OverviewMode(), omLiveView);
  EXPECT_TRUE(ParametersUntouched());
  Map.SetImageScanDir(0);
  EXPECT_EQ(Map.CoordsToScanner(ssImage, {}), stStart);
  EXPECT_EQ(Map.OverviewMode(), omDisplay);
}

TEST(Selections, ListsKeepACurrentEntry) {
  TSelectionEntries list(ssLine);
  int changed = 0;
  list.OnSelChanged = [&](TSelectionEntries*) { ++changed; };
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.AddLine(U(0), U(5), U(10), U(8)), 0);
  EXPECT_EQ(list.AddLine({U(1), U(2), U(3), U(4)}), 1);
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(list[0]->SelectionRect.Bottom, U(8)) << "not forced horizontal when added";
  list[0]->CheckSelection();
  EXPECT_EQ(list[0]->SelectionRect.Bottom, U(5)) << "horizontal on its first edit";
  list.DeleteCurrentEntry();
  EXPECT_EQ(list.ItemIndex(), 0);
  changed = 0;
  list.DeleteCurrentEntry();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(changed, 2) << "the removal's notice and the clamp";
  list.DeleteCurrentEntry();
  EXPECT_EQ(changed, 2) << "nothing to delete";
}

TEST(Selections, HitTestsFindHandlesAndLabels) {
  struct Case {
    TSelectionStyle Style;
    int X, Y;
    THitResult Expected;
  } cases[] = {
      {ssPoint, 52, 48, hrTopLeft},    {ssPoint, 100, 80, hrNone},        {ssLine, 100, 89, hrBottomRight},
      {ssLine, 75, 45, hrTopLeft},     {ssLine, 40, 60, hrNone},          {ssImage, 98, 52, hrTopRight},
      {ssImage, 51, 79, hrBottomLeft}, {ssImage, 109, 81, hrBottomRight}, {ssImage, 60, 60, hrNone},
      {ssImage, 41, 50, hrTopLeft},    {ssImage, 40, 50, hrNone},
  };
  for (const Case& c : cases) {
    TSelectionEntry e(nullptr, c.Style);
    e.PixelRect = QRect(QPoint(50, 50), QPoint(99, 79));  // edges 50, 50, 100, 80
    EXPECT_EQ(e.MousePos(c.X, c.Y), c.Expected) << int(c.Style) << " at " << c.X << ", " << c.Y;
  }
  TSelectionEntry e(nullptr, ssImage);
  e.SetSelValueRects(sveHeight, QRect(0, 0, 20, 10));
  e.SetSelValueRects(sveNone, QRect(0, 0, 5, 5));
  e.SetSelValueRects(7, QRect(0, 0, 5, 5));
  EXPECT_TRUE(e.GetSelValueRects(sveNone).isNull());
  EXPECT_TRUE(e.GetSelValueRects(-1).isNull());
  TSelectionValueEntry sve = sveWidth;
  EXPECT_EQ(e.MousePos(5, 5, sve), hrSelValEntry);
  EXPECT_EQ(sve, sveHeight);
  EXPECT_EQ(e.MousePos(500, 500, sve), hrNone);
  EXPECT_EQ(sve, sveNone);
}

}  // namespace
}  // namespace vsk::test
