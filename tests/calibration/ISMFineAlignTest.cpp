// The detector array's fine alignment on a simulated spot: convergence from offsets on both
// axes, the count-rate bounds, the frame skipped after a galvo move, the stop rules over the
// recent moves, the ends that put the mirror back, and the starts that are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "instrument/devices/InstrumentUnits.h"
#include "tests/calibration/AutoAlignmentFixture.h"
#include "tests/calibration/SpotFineAlign.h"

namespace vsk {
// Mirror positions as gtest prints them in a failed comparison.
inline void PrintTo(const TMirrorMove& M, std::ostream* Os) { *Os << "(" << M.X << ", " << M.Y << ")"; }
}  // namespace vsk

namespace vsk::test {
namespace {

// Shown, started and iterated as the window's timers would: a frame, then an iteration.
struct FineRun {
  TSpotFineAlign F;
  std::vector<std::string> Lines;
  std::vector<std::string> Boxes;
  FineRun() {
    F.OnDebugLine = [this](const std::string& l) { Lines.push_back(l); };
    F.OnErrorBox = [this](const std::string& b) { Boxes.push_back(b); };
  }
  void Show() {
    F.StoreSystemState();
    F.LoadStepSizes();
  }
  // Iterations until a stop rule; the message of the last one.
  std::string Run(int32_t MaxTicks = 400) {
    std::string msg;
    for (int32_t i = 0; i < MaxTicks; ++i) {
      F.Frame();
      if (!F.UpdateCoM(msg)) return msg;
    }
    ADD_FAILURE() << "no stop rule within " << MaxTicks << " ticks";
    return msg;
  }
};

TEST(ISMFineAlign, ConvergesOnTheSpotFromOffsetsOnBothAxes) {
  struct TCase {
    const char* Name;
    TMirrorMove Start;
    bool InvertX, InvertY;
    bool Galvo;
  };
  const TCase cases[] = {
      {"off along x and y", {100, -20}, false, false, true},
      {"an axis reading 0 is moved as well", {0, 0}, false, false, true},
      {"inverted axes", {180, -100}, true, true, false},
      {"on the piezo scanner", {200, 0}, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FineRun r;
    r.F.Mirror = c.Start;
    r.F.Galvo = c.Galvo;
    r.F.InvertX = c.InvertX;
    r.F.InvertY = c.InvertY;
    // An inverted axis moves the spot the other way round.
    if (c.InvertX || c.InvertY) r.F.StepsPerPitch = -r.F.StepsPerPitch;
    r.Show();
    ASSERT_TRUE(r.F.Start());
    const double before = std::hypot(r.F.SpotX(), r.F.SpotY());
    const std::string msg = r.Run();
    EXPECT_TRUE(r.F.FIsConverged) << msg;
    EXPECT_LE(r.F.FIterationCount, TISMFineAlign::kMaxIterations);
    EXPECT_LT(std::hypot(r.F.SpotX(), r.F.SpotY()), 0.1) << "from " << before;
    EXPECT_EQ(msg.rfind("Iter=", 0), 0u) << msg;
    EXPECT_NE(r.F.Mirror.X, c.Start.X);
    EXPECT_NE(r.F.Mirror.Y, c.Start.Y);
    const TMirrorMove ended = r.F.Mirror;
    r.F.StopAlignMeasurement();
    r.F.EndAlignMeasurement();
    EXPECT_EQ(r.F.Mirror, ended) << "a converged run keeps the mirror where it ended";
    EXPECT_EQ(r.F.Calls.back(), "laser enabled");
  }
}

TEST(ISMFineAlign, TheCountRateBoundsStopOrWarn) {
  struct TCase {
    int32_t Photons;  // per frame of 1/32 s, beside 23 x Background
    bool GoesOn;
    bool Warned;
    const char* Warning;
  };
  // 20 Mcps over 1/32 s (a time the result keeps exactly) is 625,000 photons, 80 kcps 2,500.
  const TCase cases[] = {
      {625000 - 23, true, false, ""},
      {625000 - 23 + 1, false, true, "Countrate too high."},
      {2500 - 23, true, false, ""},
      {2500 - 23 - 1, true, true, "Countrate is below 80 kcps. Please increase the laser power."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Photons);
    FineRun r;
    r.F.Background = 1;
    r.F.FrameTicks = 31250;
    r.F.PhotonsPerFrame = c.Photons;
    r.F.Mirror = {110, -40};
    r.Show();
    ASSERT_TRUE(r.F.Start());
    r.F.Frame();
    std::string msg;
    EXPECT_EQ(r.F.UpdateCoM(msg), c.GoesOn) << msg;
    EXPECT_EQ(r.F.WarnVisible, c.Warned);
    if (c.Warned) {
      EXPECT_EQ(r.F.WarnText, c.Warning);
    }
    if (!c.GoesOn) {
      EXPECT_EQ(msg, "Alignment aborted: Countrate too high.");
      EXPECT_EQ(r.F.Moves, 0);
      r.F.StopAlignMeasurement();
      r.F.EndAlignMeasurement();
      EXPECT_EQ(r.F.Mirror, (TMirrorMove{110, -40}));
      EXPECT_EQ(r.Lines.back(), "Not converged. Tilt mirror reset to initial position");
    }
  }
}

TEST(ISMFineAlign, AGalvoImageScanSkipsTheFrameScannedDuringAMove) {
  struct TCase {
    bool Galvo, Homogeneous;
    int32_t Skip;
  };
  for (const TCase& c : {TCase{true, false, 2}, TCase{false, false, 1}, TCase{true, true, 1}}) {
    SCOPED_TRACE(testing::Message() << "galvo " << c.Galvo << ", homogeneous " << c.Homogeneous);
    FineRun r;
    r.F.Galvo = c.Galvo;
    r.F.FHomogeneous = c.Homogeneous;
    // A point run's result comes once per PointScanCounts photons: one per frame here.
    if (c.Homogeneous) r.F.PhotonsPerFrame = PointScanCounts - 23 * r.F.Background;
    r.F.Mirror = {60, 30};
    r.Show();
    ASSERT_TRUE(r.F.Start());
    r.F.Frame();
    std::string msg;
    ASSERT_TRUE(r.F.UpdateCoM(msg));
    ASSERT_EQ(r.F.Moves, 1);
    EXPECT_EQ(r.F.FWaitUntilIdx, c.Skip);
    // The results before it are not used.
    for (int32_t k = 1; k < c.Skip; ++k) {
      r.F.Frame();
      ASSERT_TRUE(r.F.UpdateCoM(msg));
      EXPECT_EQ(r.F.FIterationCount, 1);
      EXPECT_EQ(msg, "");
    }
    r.F.Frame();
    ASSERT_TRUE(r.F.UpdateCoM(msg));
    EXPECT_EQ(r.F.FIterationCount, 2);
    EXPECT_NE(msg.find("LastIdx=" + std::to_string(c.Skip)), std::string::npos) << msg;
  }
}

// An analysis that lags behind the reader still has frames of the light from before a move to
// take: the alignment counts the frames to skip from when it has taken them, so that it moves
// the mirror as it would with an analysis keeping up (and does not repeat a move on old light).
TEST(ISMFineAlign, ALaggingAnalysisMovesTheMirrorAsOneKeepingUp) {
  for (const bool galvo : {true, false}) {
    std::vector<TMirrorMove> keepingUp;
    for (const int32_t backlog : {0, 1, 3, 6}) {
      SCOPED_TRACE(testing::Message() << "galvo " << galvo << ", " << backlog << " frames behind");
      FineRun r;
      r.F.Galvo = galvo;
      r.F.Backlog = backlog;
      r.F.Mirror = {0, 0};
      r.Show();
      ASSERT_TRUE(r.F.Start());
      std::vector<TMirrorMove> path;  // where each iteration left the mirror
      std::string msg;
      bool going = true;
      for (int32_t tick = 0; going && tick < 400; ++tick) {
        r.F.Frame();
        going = r.F.UpdateCoM(msg);
        if (msg.rfind("Iter=", 0) == 0) path.push_back(r.F.Mirror);
      }
      EXPECT_TRUE(r.F.FIsConverged) << msg;
      EXPECT_LT(std::hypot(r.F.SpotX(), r.F.SpotY()), 0.1);
      if (backlog == 0) {
        keepingUp = path;
      } else {
        EXPECT_EQ(path, keepingUp);
      }
      r.F.StopAlignMeasurement();
      r.F.EndAlignMeasurement();
    }
  }
}

TEST(ISMFineAlign, TheMeanOfTheRecentMovesDecidesConvergence) {
  struct TCase {
    std::vector<TMirrorMove> Moves;
    bool Converged;
    size_t Kept;
  };
  const TCase cases[] = {
      {{{1, 0}, {-1, 0}, {1, 0}, {-1, 0}, {1, 0}}, true, 5},
      {{{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}}, false, 4},
      {{{2, 0}, {2, 0}, {2, 0}, {2, 0}}, false, 4},  // too few to judge
      {{{0, 3}, {1, -1}, {-1, -1}, {0, -1}, {1, 1}, {-1, 0}}, true, 6},
  };
  for (const TCase& c : cases) {
    std::vector<TMirrorMove> moves = c.Moves;
    EXPECT_EQ(TISMFineAlign::MovesConverged(moves), c.Converged);
    EXPECT_EQ(moves.size(), c.Kept);
    if (c.Kept == 4 && c.Moves.size() == 5) {
      EXPECT_TRUE(std::equal(moves.begin(), moves.end(), c.Moves.begin() + 1));
    }
  }
}

TEST(ISMFineAlign, ThreeResultsWithoutAMoveConverge) {
  FineRun r;
  // A spot 0.02 and 0.01 pitches off: 20 steps a pitch round both moves to 0.
  r.F.StepsPerPitch = 1000;
  r.F.Mirror = {r.F.Optimum.X - 10, r.F.Optimum.Y + 20};
  r.Show();
  ASSERT_TRUE(r.F.Start());
  std::string msg;
  for (int32_t i = 0; i < 2; ++i) {
    r.F.Frame();
    ASSERT_TRUE(r.F.UpdateCoM(msg)) << msg;
  }
  r.F.Frame();
  EXPECT_FALSE(r.F.UpdateCoM(msg));
  EXPECT_TRUE(r.F.FIsConverged);
  EXPECT_EQ(r.F.Moves, 0);
  EXPECT_EQ(r.F.FIterationCount, 3);
  EXPECT_NEAR(r.F.FCoM.X, 0.02, 0.01);
}

TEST(ISMFineAlign, RunsThatDoNotConvergeEndWithTheMirrorPutBack) {
  struct TCase {
    const char* Name;
    std::function<void(TSpotFineAlign&)> Set;
    const char* Msg;
  };
  const TCase cases[] = {
      {"a move that does not finish", [](TSpotFineAlign& f) { f.MoveTimesOut = true; },
       "Alignment aborted: The tilt mirror did not finish its move within 60 s."},
      // The spot stays a pitch off whatever the mirror does: it moves until the iterations or
      // the time are used up.
      {"too many iterations",
       [](TSpotFineAlign& f) {
         f.StepsPerPitch = 1e9;
         f.Optimum = {-1000000000, -1000000000};
       },
       "Alignment aborted. Max iterations exceeded."},
      {"too long on the galvo scanner",
       [](TSpotFineAlign& f) {
         f.StepsPerPitch = 1e9;
         f.Optimum = {-1000000000, -1000000000};
       },
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FineRun r;
    r.F.Mirror = {90, 10};
    c.Set(r.F);
    r.Show();
    ASSERT_TRUE(r.F.Start());
    std::string msg;
    if (c.Msg == nullptr) {
      // 45 s pass in 225 ticks of 200 ms; the limit comes before the 75 iterations when most
      // ticks find no new result.
      for (int32_t i = 0; i < 400 && msg.find("Took too long") == std::string::npos; ++i) {
        if (i % 4 == 0) r.F.Frame();
        if (!r.F.UpdateCoM(msg)) break;
      }
      EXPECT_EQ(msg, "Alignment aborted. Took too long.");
    } else {
      EXPECT_EQ(r.Run(), c.Msg);
    }
    EXPECT_FALSE(r.F.FIsConverged);
    r.F.StopAlignMeasurement();
    r.F.EndAlignMeasurement();
    EXPECT_EQ(r.F.Mirror, (TMirrorMove{90, 10}));
    EXPECT_FALSE(r.F.RunExists());
  }
}

TEST(ISMFineAlign, StartsThatCannotWorkAreRefusedAndGiveTheLightPathBack) {
  struct TCase {
    const char* Name;
    std::function<void(TSpotFineAlign&)> Set;
    std::string Box;
    std::vector<std::string> Calls;
  };
  const TCase cases[] = {
      {"unknown lens",
       [](TSpotFineAlign& f) { f.FocalLength = 0; },
       "The focal length of the ISM lens \"ISM lens 5\" is unknown.\r\nPlease select the ISM lens first.",
       {}},
      {"no tilt mirror",
       [](TSpotFineAlign& f) { f.MirrorPresent = false; },
       "The detector group of the GRX-23 has no tilt mirror.",
       {}},
      {"no array", [](TSpotFineAlign& f) { f.ArrayPresent = false; }, "", {}},
      {"the measurement does not start",
       [](TSpotFineAlign& f) { f.StartFails = true; },
       "Start measurement failed: no unit",
       {"array on", "laser disabled", "shutters open", "shutters closed", "laser enabled"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FineRun r;
    c.Set(r.F);
    r.Show();
    EXPECT_FALSE(r.F.Start());
    EXPECT_FALSE(r.F.FAlignRunning);
    EXPECT_FALSE(r.F.RunExists());
    EXPECT_EQ(r.Boxes.empty() ? "" : r.Boxes.back(), c.Box);
    EXPECT_EQ(r.F.Calls, c.Calls);
  }
}

TEST(ISMFineAlign, TheCentrePixelMustOutshineBothRings) {
  struct TCase {
    std::vector<int32_t> Skips;
    int32_t Center, Ring1, Ring2;
    bool Warned;
  };
  const TCase cases[] = {
      {{}, 121, 600, 1000, false},  // 121 > 1.2 x 100
      {{}, 119, 600, 1000, true},
      {{7, 17}, 121, 500, 1000, true},  // r1 = 4: 1.2 x 125 = 150
      {{7}, 121, 500, 1000, false},     // r1 = 5: 1.2 x 100
  };
  for (const TCase& c : cases) {
    TSpotFineAlign f;
    f.FSkipDetectorPixels = c.Skips;
    f.FCoM.CntsCenter = c.Center;
    f.FCoM.CntsRing1 = c.Ring1;
    f.FCoM.CntsRing2 = c.Ring2;
    EXPECT_EQ(f.CheckFinalAlignment(), c.Warned) << c.Center;
    EXPECT_EQ(f.WarnVisible, c.Warned);
    if (c.Warned) {
      EXPECT_EQ(f.WarnText, "PSF is broad or not centered.");
    }
  }
}

TEST(ISMFineAlign, TheCountRateSumsTheArrayChannelsLeavingOutSkippedPixels) {
  FineRun r;
  EXPECT_EQ(r.F.UpdateCountRate(), -1);
  r.F.HotPixels = {1, 23};
  r.Show();
  ASSERT_TRUE(r.F.Start());
  // Channels 2 to 24 at 1000 cps per channel number; pixels 1 and 23 (channels 2 and 24) left out.
  int64_t want = 0;
  for (int32_t ch = 3; ch <= 23; ++ch) want += 1000 * ch;
  EXPECT_EQ(r.F.UpdateCountRate(), want);
}

// The sample instrument's detector group: its tilt mirror read and moved through the
// device-control library in one transaction per iteration, the lens's focal length and the
// array's first channel from the tree; the spot follows the mirror's fields.
class ISMFineAlignOnTheInstrument : public AutoAlignmentTest {};

TEST_F(ISMFineAlignOnTheInstrument, TheArraysTiltMirrorIsMovedUntilTheSpotIsCentred) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TSpotFineAlign f;
  f.UseInstrument = true;
  f.SetSystem(&Sys());
  TTiltMirror* mirror = f.GetTiltMirror();
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->Name(), "TiltMirrorISM");
  // Where the mirror starts is where a run that does not converge puts it back.
  ASSERT_TRUE(mirror->GetPositionX()->SetValueAndWait(TVariant(40.0), 600000));
  ASSERT_TRUE(mirror->GetPositionY()->SetValueAndWait(TVariant(-30.0), 600000));
  f.Optimum = {100, 25};
  f.StoreSystemState();
  f.LoadStepSizes();
  ASSERT_EQ(f.LensError, "");
  ASSERT_TRUE(f.Start());
  EXPECT_GE(f.FFirstTCSPChan, 1);
  std::string msg;
  for (int32_t i = 0; i < 200; ++i) {
    f.Frame();
    if (!f.UpdateCoM(msg)) break;
  }
  EXPECT_TRUE(f.FIsConverged) << msg;
  EXPECT_GT(f.Moves, 0);
  const TMirrorMove at{align::ReadInt(mirror->GetPositionX()), align::ReadInt(mirror->GetPositionY())};
  EXPECT_LT(std::hypot(at.X - f.Optimum.X, at.Y - f.Optimum.Y), 3.5) << at.X << ", " << at.Y;

  // A run stopped before converging puts the fields back.
  f.StopAlignMeasurement();
  f.EndAlignMeasurement();
  ASSERT_TRUE(f.Start());
  f.Frame();
  f.StopAlignMeasurement();
  f.FIsConverged = false;
  f.EndAlignMeasurement();
  // The two fields come back one after the other.
  EventsUntil([&] {
    return align::ReadInt(mirror->GetPositionX()) == 40 && align::ReadInt(mirror->GetPositionY()) == -30;
  });
  EXPECT_EQ(align::ReadInt(mirror->GetPositionX()), 40);
  EXPECT_EQ(align::ReadInt(mirror->GetPositionY()), -30);
}

}  // namespace
}  // namespace vsk::test
