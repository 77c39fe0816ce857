// The focus and Airy preparation of the sample alignment on the simulated instrument: the focus
// camera sees the cover slip's reflection as Airy rings that grow with the distance of the main
// scanner's z from the slip's focus. The objective table, the focus search (and its mirror
// image), the defocus search with its crossing and its limit, and the shutter on every failure;
// then the whole sample sequence for two lasers in the wizard's order, its cycle limit and its
// failed saves.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/calibration/FocusFixture.h"

namespace vsk::test {
namespace {

// For air the magnification selects the steps, and one that is not in the table is unknown. Water
// gives the same steps at 60 and 25, and oil at 60 and 100. Lengths are in metres, so 5e-7 is half
// a micrometre.
TEST(ObjectiveZSteps, FollowTheMediumAndForAirTheMagnification) {
  struct Case {
    TObjectiveMedium Medium;
    int32_t Magnification;
    bool Known;
    double Focus, Defocus, Airy;
  } cases[] = {
      {omAir, 20, true, 1.5e-6, -2.5e-5, 3e-6},
      {omAir, 100, true, 5e-8, -1.5e-6, 1e-7},
      {omWater, 60, true, 5e-7, -8.5e-6, 1e-6},
      {omWater, 25, true, 5e-7, -8.5e-6, 1e-6},
      {omOil, 60, true, 5e-8, -1.5e-6, 1e-7},
      {omOil, 100, true, 5e-8, -1.5e-6, 1e-7},
      {omAir, 40, false, 0, 0, 0},
      {omSilicone, 60, false, 0, 0, 0},
      {omUnknown, 20, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TObjectiveZSteps s;
    ASSERT_EQ(ObjectiveZSteps(c.Medium, c.Magnification, s), c.Known)
        << int(c.Medium) << " " << c.Magnification;
    // For an unknown objective only the return value counts; the steps are not looked at.
    if (!c.Known) continue;
    EXPECT_DOUBLE_EQ(s.FocusStep, c.Focus);
    EXPECT_DOUBLE_EQ(s.DefocusOffset, c.Defocus);
    EXPECT_DOUBLE_EQ(s.AiryStep, c.Airy);
  }
}

// Prepare() has already run the focus preparation, so the first checks look at the state it leaves
// behind: focus camera selected, shutter open, z at 0 and the window's centre unchanged.
TEST_F(FocusPreparation, PreparationOpensTheLaserAndCentresTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  EXPECT_EQ(a.CameraSelected(), &FFocusCam);
  EXPECT_TRUE(ShutterOpen());
  EXPECT_FLOAT_EQ(FScanner->Z, 0);
  EXPECT_EQ(a.AiryCenter(), QPoint(64, 48));
  ASSERT_EQ(FFocusCam.Selections().Count(), 1);
  EXPECT_EQ(FFocusCam.OverlayFeatures(), TOverlayFeatures({ofSelection}));
  EXPECT_FLOAT_EQ(FFocusCam.Calibration().FResolution.x, 1);
  // The displaced beam: the window follows the spot, ten pixels a displacer unit.
  TBeamDisplacer& d = *a.InputChannelSelected()->GetBeamDisplacer();
  // The displacer and the picture run in opposite directions: -1 unit moves the spot by +10
  // pixels, so the window's centre goes from x = 64 to 74 while y stays at 48.
  ASSERT_TRUE(d.GetPositionX()->SetValueAndWait(TVariant(-1.0), 600000));
  for (int32_t calc : {0, 1}) {
    std::string msg;
    ASSERT_TRUE(a.DoSampleAlignment2_GetFocusProfiles(msg, calc)) << msg;
    EXPECT_NEAR(a.AiryCenter().x(), 74, 1) << calc;
    EXPECT_NEAR(a.AiryCenter().y(), 48, 1) << calc;
    EXPECT_GT(a.FocusIntensity(), 0);
  }
  EXPECT_EQ(FCommands.back(), acNone);
  // Only the beginning of the text is compared, as the intensity after it depends on the frame.
  EXPECT_EQ(FTexts.back().rfind("      Intensity (norm.): ", 0), 0u) << FTexts.back();
  a.Finish();
}

TEST_F(FocusPreparation, FocusSearchFindsTheSlipFromAGridOfDistances) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // The distances lie within the 6 µm that the search covers on either side of its centre (12
  // steps of 0.5 µm). Two of them fall between grid positions, so the result can be off by up to
  // half a step.
  for (double slip : {-4.2e-6, 0.0, 2.6e-6}) {
    SlipZ = slip;
    FScanner->Moves.clear();
    std::string msg;
    ASSERT_TRUE(a.DoSampleAlignment2_OptimizeFocus(msg, 0)) << msg;
    // Half a step is 0.25 µm, and the tolerance is just above it. For a slip at -4.2 µm the
    // nearest grid position is -4.0 µm, 0.2 µm away.
    EXPECT_NEAR(a.FocusMaxIntensityZPos(), slip, 0.26e-6) << slip;
    EXPECT_FLOAT_EQ(FScanner->Z, a.FocusMaxIntensityZPos());
    // The search visits 25 positions, from -12 to +12 steps, and then makes one more move back to
    // the best of them.
    ASSERT_EQ(FScanner->Moves.size(), 26u);
    EXPECT_NEAR(FScanner->Moves[1] - FScanner->Moves[0], 0.5e-6, 1e-9) << "water: half a micrometre";
    EXPECT_TRUE(ShutterOpen()) << "the laser stays on for the next step";
    // The next search starts from the last best position.
    const float found = a.FocusMaxIntensityZPos();
    // The slip returns to 0, which the second search still reaches from the position just found:
    // around -4.0 µm it covers -10 to +2 µm.
    SlipZ = 0;
    FScanner->Moves.clear();
    ASSERT_TRUE(a.DoSampleAlignment2_OptimizeFocus(msg, 1)) << msg;
    EXPECT_NEAR(FScanner->Moves.front(), found - 12 * 0.5e-6, 1e-9);
    EXPECT_NEAR(a.FocusMaxIntensityZPos(), 0, 0.26e-6);
  }
  a.Finish();
}

TEST_F(FocusPreparation, AnInvertedZAxisMirrorsBothSearches) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // The parameter starts out true. Setting it to false turns the sign reported by InvertZ() to -1,
  // and with it the direction of both searches.
  FScanner->Invert->SetValue(false);
  std::string msg;
  ASSERT_TRUE(a.DoSampleAlignment3_PrepareAiry(msg, 0)) << msg;
  EXPECT_EQ(a.InvertZ(), -1);
  ASSERT_FALSE(FScanner->Moves.empty());
  EXPECT_NEAR(FScanner->Moves.front(), 8.5e-6, 1e-9) << "the defocus goes up";
  // Only the order of the positions is mirrored. The z that is found remains the scanner's own
  // coordinate, so a slip at +1.5 µm is reported as +1.5 µm.
  SlipZ = 1.5e-6;
  FScanner->Moves.clear();
  ASSERT_TRUE(a.DoSampleAlignment2_OptimizeFocus(msg, 0)) << msg;
  EXPECT_NEAR(FScanner->Moves.front(), 6e-6, 1e-9) << "from +12 steps";
  EXPECT_NEAR(FScanner->Moves[24], -6e-6, 1e-9) << "to -12 steps";
  EXPECT_NEAR(a.FocusMaxIntensityZPos(), 1.5e-6, 0.26e-6);
  a.Finish();
}

TEST_F(FocusPreparation, AirySearchStopsAtTheFirstCrossingOfTheWindowEdge) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // Windows that the defocused rings overfill (the search goes back towards the focus) and
  // underfill (it goes further out).
  for (int32_t radius : {8, 30}) {
    // The round before leaves z defocused, so it goes back to 0 first. The moves are cleared
    // afterwards, which makes the first recorded one the defocus itself.
    ASSERT_TRUE(FScanner->GoToPos(aiZ, 0));
    a.SetAiryWindow({64, 48}, radius);
    FScanner->Moves.clear();
    std::string msg;
    ASSERT_TRUE(a.DoSampleAlignment3_PrepareAiry(msg, 0)) << radius << ": " << msg;
    const std::vector<float>& z = FScanner->Moves;
    ASSERT_GE(z.size(), 2u) << radius;
    EXPECT_NEAR(z.front(), -8.5e-6, 1e-9);
    // One direction only, one micrometre a step.
    const double step = z[1] - z[0];
    EXPECT_NEAR(std::fabs(step), 1e-6, 1e-9) << radius;
    for (size_t i = 1; i < z.size(); ++i) EXPECT_NEAR(z[i] - z[i - 1], step, 1e-9) << radius;
    // From -8.5 µm, a positive step leads back towards the slip at 0 and makes the rings smaller.
    // The window of radius 30 needs larger rings, so its steps are negative.
    EXPECT_EQ(step > 0, radius == 8) << "a small window: the rings shrink towards the focus";
    // The last frame has the edge at the window's edge or just past it.
    const int32_t target = a.AiryCenter().x() - radius;
    // The target is the window's left edge: with the centre at 64 it is column 56 for radius 8 and
    // column 34 for radius 30. Three pixels allow for what the rings grow or shrink in the last
    // step.
    EXPECT_NEAR(LeftEdge(), target, 3) << radius;
    EXPECT_EQ(FCommands.back(), acDisplayFocus);
    EXPECT_TRUE(ShutterOpen());
  }
  a.Finish();
}

TEST_F(FocusPreparation, AirySearchEndsAtTheZLimit) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // A window wider than the rings can grow within 45 µm.
  a.SetAiryWindow({64, 48}, 63);
  std::string msg;
  ASSERT_TRUE(a.DoSampleAlignment3_PrepareAiry(msg, 0)) << msg;
  // The step that reached the limit is the last one.
  EXPECT_LE(FScanner->Z, -4.5e-5);
  EXPECT_GT(FScanner->Z, -4.5e-5 - 1e-6);
  // The rings have not reached the window's edge, so it was the limit that ended the search.
  EXPECT_GT(LeftEdge(), 1);
  a.Finish();
}

TEST_F(FocusPreparation, UnknownObjectivesFailBothSearchesAndCloseTheShutter) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // One objective has a medium without steps, the other a known medium with a magnification that
  // is not in the table.
  for (auto [medium, magnification] : {std::pair{"silicone", 60}, {"air", 40}}) {
    SetObjective(medium, magnification);
    std::string msg;
    // The focus preparation does not depend on the objective's steps, so it succeeds here and
    // opens the shutter for the search that follows.
    ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
    EXPECT_FALSE(a.DoSampleAlignment2_OptimizeFocus(msg, 0));
    EXPECT_EQ(msg, "  Objective unknown") << medium;
    EXPECT_FALSE(ShutterOpen());
    // The failed focus search has closed the shutter. Preparing again opens it, otherwise the last
    // check of this round would hold without the Airy search doing anything.
    ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
    FScanner->Moves.clear();
    EXPECT_FALSE(a.DoSampleAlignment3_PrepareAiry(msg, 0));
    EXPECT_EQ(msg, "  Unknown objective") << medium;
    EXPECT_TRUE(FScanner->Moves.empty()) << "nothing moved";
    EXPECT_FALSE(ShutterOpen());
  }
  a.Finish();
}

TEST_F(FocusPreparation, EveryFailureClosesTheShutterWithItsText) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // Break brings in one fault, Step runs the call that has to notice it, and Expected is the
  // complete text, including its indent or the lack of one.
  struct Case {
    const char* Name;
    std::function<void()> Break;
    std::function<bool(std::string&)> Step;
    std::string Expected;
  } cases[] = {
      {"a stuck z in the focus search", [&] { FScanner->FailFrom = 3; },
       [&](std::string& m) { return a.DoSampleAlignment2_OptimizeFocus(m, 0); }, "  Can not set z-Position"},
      {"a stuck z in the Airy search", [&] { FScanner->FailFrom = 1; },
       [&](std::string& m) { return a.DoSampleAlignment3_PrepareAiry(m, 0); }, "  Can not set z-Position"},
      {"a camera that gives no picture", [&] { FFocusCam.FailSnap = true; },
       [&](std::string& m) { return a.DoSampleAlignment2_OptimizeFocus(m, 0); },
       "  Could not get optimized snapshot: Error in snapshot"},
      {"the same in the live Airy frames, without indent", [&] { FFocusCam.FailSnap = true; },
       [&](std::string& m) { return a.DoSampleAlignment3_GetAiryProfiles(m); },
       "Could not get optimized snapshot: Error in snapshot"},
      {"an exception in the focus search", [&] { FScanner->ThrowInMove = true; },
       [&](std::string& m) { return a.DoSampleAlignment2_OptimizeFocus(m, 0); },
       "OptimizeFocus: cable pulled"},
      {"an exception in the Airy search", [&] { FScanner->ThrowInMove = true; },
       [&](std::string& m) { return a.DoSampleAlignment3_PrepareAiry(m, 0); }, "PrepareAiry: cable pulled"},
      {"a dark camera", [&] { LaserCounts = 0; },
       [&](std::string& m) { return a.DoSampleAlignment3_PrepareAiry(m, 0); },
       "  Error while normalizing profiles"},
  };
  for (const Case& c : cases) {
    std::string msg;
    // The preparation comes before the fault, because it moves z itself and would otherwise fail
    // in place of the step under test. It also reopens the shutter that the case before has
    // closed.
    ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
    ASSERT_TRUE(ShutterOpen());
    // FailFrom is compared with the number of recorded moves, so the count has to begin at 0 here.
    // A value of 3 then lets three moves pass and refuses the fourth; a value of 1 lets only the
    // defocus pass.
    FScanner->Moves.clear();
    c.Break();
    EXPECT_FALSE(c.Step(msg)) << c.Name;
    EXPECT_EQ(msg, c.Expected) << c.Name;
    EXPECT_FALSE(ShutterOpen()) << c.Name;
    // All faults are taken back whichever one was set, so that the next preparation finds a
    // working bench. 400 is the light level from SetUp.
    FScanner->FailFrom = -1;
    FScanner->ThrowInMove = false;
    FFocusCam.FailSnap = false;
    LaserCounts = 400;
  }
  a.Finish();
}

TEST_F(FocusPreparation, PreparationFailsWithoutAUsableScanner) {
  // The focus preparation inside Prepare succeeds with this scanner; the InvertZ parameter is
  // first missed by the Airy search.
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  TAutoAlignment& a = *FAlign;
  std::string msg;
  EXPECT_FALSE(a.DoSampleAlignment3_PrepareAiry(msg, 0));
  EXPECT_EQ(msg, "  Scanner has no InvertZ parameter");
  EXPECT_FALSE(ShutterOpen());
  // With 0, even the first move is refused, so the preparation cannot bring z to 0.
  FScanner->FailFrom = 0;
  EXPECT_FALSE(a.DoSampleAlignment2_PrepareFocus(msg));
  EXPECT_EQ(msg, "Can not set scanner z-pos to 0");
  EXPECT_FALSE(ShutterOpen());
  a.Finish();
}

TEST_F(FocusPreparation, AnAbortInTheAirySearchSaysSoAndCloses) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // For this radius the search has to step further out from the defocus, so it is still under way
  // when the abort arrives.
  a.SetAiryWindow({64, 48}, 30);
  // The abort comes from inside the running search, at the first frame it announces for display.
  OnMessage = [&](TAlignCmd cmd) {
    if (cmd == acDisplayFocus) a.Abort();
  };
  // The old text shows that the call clears the message: an abort is reported through the message
  // texts and leaves this string empty.
  std::string msg = "stale";
  EXPECT_FALSE(a.DoSampleAlignment3_PrepareAiry(msg, 0));
  OnMessage = nullptr;
  EXPECT_TRUE(msg.empty());
  EXPECT_TRUE(Sent("  Alignment aborted by user")) << ::testing::PrintToString(FTexts);
  // The count also shows that z stays where the abort found it, with no move back to the focus.
  EXPECT_EQ(FScanner->Moves.size(), 2u) << "the defocus and one step";
  EXPECT_FALSE(ShutterOpen());
  a.Finish();
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The whole sample method on the same bench: every laser of the list ticked.
class SampleAlignment : public FocusPreparation {
 protected:
  // This hides the Prepare of the base fixture. It adds the instrument and the selection of
  // lasers, and it leaves out the focus preparation, so a test that does not go through Laser()
  // has to call that itself.
  void Prepare() {
    std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    FScanner = std::make_unique<TZScanner>();
    TAutoAlignment& a = MakeAlignment();
    a.SetScannerSource([this] { return FScanner.get(); }, [] { return nullptr; });
    a.SetInstrument(FDVAI.get());
    // Limits and steps for this small camera.
    a.AlignParameter().FocSample.ErrorParams = {0.3, 0.05, 0.5, 0.05};
    a.SetAlignMethod(amTestSample);
    std::string msg;
    ASSERT_TRUE(a.Start(msg)) << msg;
    // The chosen laser and the next one of the list.
    int32_t ticked = 0;
    // The walk ticks the chosen laser and then the assembly that follows it, which may belong to
    // the next entry of the list. If the chosen one were the last, only one would be ticked and
    // the check below would stop the test.
    for (int32_t e = 0; e < a.MDLaserList().Count() && ticked < 2; ++e) {
      TMDLaserListEntry* entry = a.MDLaserList().Items(e);
      for (int32_t k = 0; k < entry->LaserAssemblyCount() && ticked < 2; ++k)
        if (entry->LaserAssembly(k) == a.LaserAssemblySelected() || ticked == 1) {
          entry->SetIsSelectedByIdx(k, true);
          ++ticked;
        }
    }
    ASSERT_EQ(ticked, 2);
    // This has to follow the ticks, since it prepares the run for the lasers selected in the list.
    ASSERT_TRUE(a.PrepareAfterLaserSelect(msg)) << msg;
    a.SetAiryWindow({64, 48}, 20);
  }
  // The calls the wizard makes for a laser: `first` with the user's hand in between.
  bool Laser(bool first) {
    // With `first`, the focus is not searched: the preparation has put z at 0, where the slip is
    // by default, and a single frame stands for the user's adjustment. Later lasers go through the
    // search before that frame.
    TAutoAlignment& a = *FAlign;
    std::string msg;
    // The alignment call is evaluated as the argument, so `msg` already holds its text when the
    // failure is printed. The helper returns the result because an ASSERT cannot be used in a
    // function that returns bool.
    auto step = [&](bool ok, const char* name) {
      EXPECT_TRUE(ok) << name << ": " << msg << ::testing::PrintToString(FTexts);
      return ok;
    };
    if (!step(a.DoSampleAlignment1_InitialPinhole(msg), "pinhole") || !step(msg.empty(), "no text"))
      return false;
    if (!step(a.DoSampleAlignment2_PrepareFocus(msg), "prepare focus")) return false;
    if (first) {
      if (!step(a.DoSampleAlignment2_GetFocusProfiles(msg, 0), "focus frame")) return false;
    } else {
      if (!step(a.DoSampleAlignment2_OptimizeFocus(msg, 0), "focus search")) return false;
      if (!step(a.DoSampleAlignment2_GetFocusProfiles(msg, 0), "focus frame")) return false;
    }
    if (!step(a.DoSampleAlignment3_PrepareAiry(msg, 0), "defocus")) return false;
    if (first && !step(a.DoSampleAlignment3_GetAiryProfiles(msg), "Airy frame")) return false;
    return step(a.DoSampleAlignment(msg), "final") && step(msg.empty(), "no text");
  }
  std::filesystem::path LastKnownGood() const { return FData.Path() / kLastKnownGoodFileName; }
};

TEST_F(SampleAlignment, TwoLasersInTheWizardsOrderSaveBothChannels) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  std::vector<TLaserWithAux*> aligned;
  std::vector<float> thresholds;
  ASSERT_NO_FATAL_FAILURE(PutMirror(6, -4));
  aligned.push_back(a.LaserAssemblySelected());
  ASSERT_TRUE(Laser(true));
  std::string msg;
  bool selected = false;
  for (;;) {
    // The call may return false only when no laser is left, which is how the loop ends; a failure
    // with a laser selected stops the test.
    ASSERT_TRUE(a.DoSampleAlignment0_PrepareNextLaser(msg, selected) || !selected) << msg;
    if (!selected) break;
    // Recorded after the change of laser, so the first entry belongs to the second laser,
    // aligned[1].
    thresholds.push_back(a.ProfThreshold());
    EXPECT_EQ(a.AlignPinholeSettings().CameraExposure, -1) << "the previous laser's settings forgotten";
    EXPECT_FALSE(ShutterOpen()) << "dark before the next laser";
    aligned.push_back(a.LaserAssemblySelected());
    // The mirror starts from another position than for the first laser, so the second alignment
    // has work of its own to do.
    ASSERT_NO_FATAL_FAILURE(PutMirror(-5, 3));
    ASSERT_TRUE(Laser(false));
  }
  EXPECT_EQ(msg, "  No Laser selected.");
  ASSERT_EQ(aligned.size(), 2u);
  ASSERT_NE(aligned[0], aligned[1]);
  // The limit is strict: a laser of exactly 450 nm takes the normal threshold.
  const float expected = aligned[1]->Wavelength(wtNominal) < 450 ? a.AlignParameter().FocSample.ProfThres450
                                                                 : a.AlignParameter().FocSample.ProfThres;
  EXPECT_FLOAT_EQ(thresholds.at(0), expected);
  // Both channels and set-points, read back as the beam path reads them.
  TAlignmentFile reread(FData.Path().string() + "/", [this] { return CurrentAlignConfiguration(Sys()); });
  TAlignParams params;
  std::string error;
  ASSERT_TRUE(reread.Load(params, error)) << error;
  for (TLaserWithAux* la : aligned) {
    int32_t tx = 99, ty = 99;
    float x = 0, y = 0;
    EXPECT_TRUE(reread.GetAlignTiltmirror(tx, ty, la->GetInputChanIndex())) << la->Wavelength(wtNominal);
    EXPECT_TRUE(reread.GetAlignSetpoint(la->Wavelength(wtNominal), la->GetInputChanIndex(), x, y));
    // The set-point lies at the centre of the Airy window that Prepare placed at (64, 48).
    EXPECT_NEAR(x, 64, 2);
    EXPECT_NEAR(y, 48, 2);
  }
  EXPECT_TRUE(std::filesystem::exists(FData.Path() / kAlignmentBackupName));
  std::string loadMsg;
  EXPECT_TRUE(FDVAI->LoadAutomationValues(LastKnownGood().string(), loadMsg, false)) << loadMsg;
  a.Finish();
}

TEST_F(SampleAlignment, APinholeThatNeverSettlesFailsAfterFiveCyclesAndSavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  std::string msg;
  ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
  // Taken after the preparation, so that any later difference would come from the alignment
  // itself.
  const std::string before = ReadFileText(Sys().AlignmentFile()->Path());
  int32_t pinholeRuns = 0, focusRuns = 0;
  OnMessage = [&](TAlignCmd cmd) {
    if (cmd == acStepLaserBeamSample) ++focusRuns;
    if (cmd != acStepPinholeLED) return;
    // Every cycle finds the laser off the pinhole and the beam off the window's middle again.
    ++pinholeRuns;
    Mirror().GetPositionX()->SetValueAndWait(TVariant(5.0), 600000);
    // At ten pixels a displacer unit, 0.5 puts the beam five pixels off the window's centre.
    a.InputChannelSelected()->GetBeamDisplacer()->GetPositionX()->SetValueAndWait(TVariant(0.5), 600000);
  };
  EXPECT_FALSE(a.DoSampleAlignment(msg));
  OnMessage = nullptr;
  EXPECT_TRUE(msg.empty());
  // Equal counts mean that each cycle ran the pinhole and the focus step once, up to the limit.
  EXPECT_EQ(pinholeRuns, TAutoAlignment::kMaxSetpointCycles);
  EXPECT_EQ(focusRuns, TAutoAlignment::kMaxSetpointCycles);
  EXPECT_TRUE(Sent(std::string(54, '-') + "\r\nMaximum alignment cycles reached\r\n"));
  // The set-points are measured only once the cycles have settled, so this run ends before there
  // is anything to save.
  EXPECT_FALSE(Sent("Measuring setpoints..."));
  EXPECT_EQ(ReadFileText(Sys().AlignmentFile()->Path()), before);
  EXPECT_FALSE(std::filesystem::exists(LastKnownGood()));
  a.Finish();
}

TEST_F(SampleAlignment, ABeamAlreadyInPlaceInARepeatedCycleSkipsThePinhole) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  std::string msg;
  ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
  int32_t pinholeRuns = 0, focusRuns = 0;
  // The first cycle corrects the mirror and is therefore repeated. The second finds the laser on
  // the pinhole and goes straight to the focus step, which gives two focus runs but one pinhole
  // run.
  OnMessage = [&](TAlignCmd cmd) {
    if (cmd == acStepLaserBeamSample) ++focusRuns;
    // Only the first pinhole run finds the laser off the pinhole; the beam stays in place.
    if (cmd == acStepPinholeLED && ++pinholeRuns == 1)
      Mirror().GetPositionX()->SetValueAndWait(TVariant(5.0), 600000);
  };
  EXPECT_TRUE(a.DoSampleAlignment(msg)) << ::testing::PrintToString(FTexts);
  OnMessage = nullptr;
  EXPECT_EQ(focusRuns, 2);
  EXPECT_EQ(pinholeRuns, 1);
  EXPECT_TRUE(Sent(std::string(54, '-') + "\r\nRepeating alignment\r\n"));
  EXPECT_TRUE(Sent("Measuring setpoints..."));
  EXPECT_TRUE(std::filesystem::exists(LastKnownGood()));
  a.Finish();
}

TEST_F(SampleAlignment, TheNextLasersThresholdChangesBelow450Nanometres) {
  // A dichroic band wide enough for the external laser at either wavelength.
  FreeFilterList();
  std::string filters = kFilters;
  const std::string band = "value=\"405\" width=\"10\"";
  filters.replace(filters.find(band), band.size(), "value=\"430\" width=\"100\"");
  std::ofstream(FData.Path() / kFilterListFileName) << filters;
  CreateFilterList(FData.Path().string() + "/");
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // The two thresholds are set apart so that the value in use tells which one was chosen.
  a.AlignParameter().FocSample.ProfThres = 0.3f;
  a.AlignParameter().FocSample.ProfThres450 = 0.6f;
  // The two wavelengths sit on either side of the limit: 450 nm still has the normal threshold,
  // 449 nm the one for short wavelengths.
  for (auto [wl, below] : {std::pair{450.0, false}, {449.0, true}}) {
    ASSERT_NE(LinkExternalLaser(Sys(), wl), nullptr);
    // The list is built again after the laser has been linked, so that its entries refer to the
    // laser at the new wavelength.
    a.InitLaserAssemblyListByMajorDic();
    TMDLaserListEntry* entry = a.MDLaserList().GetMDLaserListEntry(a.MDLaserList().CurrentMajDicIdx());
    ASSERT_NE(entry, nullptr);
    bool found = false;
    // The assignment in the argument ticks the external laser and records in the same call that
    // there was one.
    for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k)
      if (entry->LaserAssembly(k)->IsAuxLaser()) entry->SetIsSelectedByIdx(k, found = true);
    ASSERT_TRUE(found) << wl;
    // The walk through the ticked lasers starts from the beginning again, so that the next call
    // can return the one ticked just now.
    a.MDLaserList().InitNextGetter();
    std::string msg;
    bool selected = false;
    ASSERT_TRUE(a.DoSampleAlignment0_PrepareNextLaser(msg, selected)) << wl << ": " << msg;
    ASSERT_TRUE(selected);
    EXPECT_EQ(a.LaserAssemblySelected()->Wavelength(wtNominal), int32_t(wl));
    EXPECT_FLOAT_EQ(a.ProfThreshold(), below ? 0.6f : 0.3f) << wl;
  }
  a.Finish();
}

TEST_F(SampleAlignment, AFailedChannelSaveLeavesTheLastKnownGoodStateAlone) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // This content serves as a marker: if the file were written again, the comparison at the end
  // would fail.
  std::ofstream(LastKnownGood()) << "<old/>";
  // A backup that cannot be replaced stops the channel's save.
  std::filesystem::create_directories(FData.Path() / kAlignmentBackupName / "x");
  std::string msg;
  ASSERT_TRUE(a.DoSampleAlignment2_PrepareFocus(msg)) << msg;
  EXPECT_FALSE(a.DoSampleAlignment(msg));
  EXPECT_TRUE(msg.empty());
  // The set-points were measured, so the run got as far as saving before it failed.
  EXPECT_TRUE(Sent("  Measuring setpoints done")) << ::testing::PrintToString(FTexts);
  EXPECT_TRUE(Sent("  Saving values for input channel failed\r\n  Aborting alignment procedure"));
  // The last known good state is written only after the channel has been saved, so a failed save
  // leaves the earlier one in place.
  EXPECT_EQ(ReadFileText(LastKnownGood().string()), "<old/>");
  std::filesystem::remove_all(FData.Path() / kAlignmentBackupName);
  a.Finish();
}

TEST_F(SampleAlignment, AFailedInitialPinholeSaysWhyOnlyInTheMessages) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  FPinholeCam.FailSnap = true;
  std::string msg = "stale";
  EXPECT_FALSE(a.DoSampleAlignment1_InitialPinhole(msg));
  // The caller's string is cleared even on failure; the reason appears only in the message texts.
  EXPECT_TRUE(msg.empty());
  ASSERT_FALSE(FTexts.empty());
  // The match at position 0 checks how the text begins. The camera's own reason follows, so the
  // remaining parts are searched for separately.
  EXPECT_EQ(FTexts.back().rfind("  Pinhole alignment failed:\r\n    ", 0), 0u) << FTexts.back();
  EXPECT_NE(FTexts.back().find("\r\n  Aborting alignment procedure"), std::string::npos);
  // Under it what to do about a camera without pictures.
  EXPECT_NE(FTexts.back().find("\r\n  Hint: the camera gives no pictures."), std::string::npos) << FTexts.back();
  FPinholeCam.FailSnap = false;
  a.Finish();
}

}  // namespace
}  // namespace vsk::test
