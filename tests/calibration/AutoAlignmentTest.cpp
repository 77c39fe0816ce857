// The auto-alignment object on the simulated instrument: its start texts, the laser and channel
// it chooses, the alignment state it puts the instrument in and takes back, the optimised
// snapshot's attenuator and gain steps, and the pinhole alignment from several offsets and with
// failures at its waits.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/AlignmentFile.h"
#include "instrument/system/FieldValues.h"
#include "tests/calibration/AutoAlignmentFixture.h"

namespace vsk::test {
namespace {

// Most tests here follow one flow: LoadInstrument starts the library and loads the model,
// MakeAlignment builds the alignment on the bench cameras, StartRun selects a laser and prepares
// the system, and Finish restores it. Put and Value go through the model's fields and wait for the
// library's confirmation, so an assertion sees settled values. Hooks such as OnMessage, OnRound
// and BeforeSnap act from inside a running alignment, which is how aborts and unusual scenes reach
// it. SetpointAlignment adds a stored set-point and the beam displacer, and the two plain tests at
// the end check the step arithmetic without an instrument.
class AutoAlignment : public AutoAlignmentTest {
 protected:
  // The piezo-only instrument, where a test asks for it: the sample without its galvo scanner
  // and slip mirror.
  std::string EditConfig(std::string Config) override {
    if (!FPiezoOnly) return Config;
    pugi::xml_document doc;
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    // After a failure the code runs on: pugixml turns calls on an empty node into no-ops, so a
    // missing container is reported without a crash.
    EXPECT_TRUE(doc.load_string(Config.c_str()));
    for (const char* name : {"SlipMirrorTovasel", "Tovasel"}) {
      pugi::xml_node node =
          doc.find_node([&](pugi::xml_node n) { return std::string(name) == n.attribute("Name").value(); });
      EXPECT_TRUE(node) << name;
      node.parent().remove_child(node);
    }
    std::ostringstream out;
    doc.save(out);
    return out.str();
  }
  // LoadInstrument calls EditConfig while it loads, so a test sets this before that call; a later
  // change has no effect on the loaded instrument.
  bool FPiezoOnly = false;
  // The library's value once the model has the library's confirmation of the last write (the
  // beam-path rules that follow a confirmation have run then).
  double Value(const std::string& device, const std::string& dbField) {
    // Waiting for fsCurrent pumps the library's messages through FDispatch. If the state never
    // arrives the failure is only recorded, and the value the model holds at that moment is still
    // returned.
    TField& field = FieldOf(device, dbField);
    EXPECT_TRUE(FDispatch->Until([&] { return field.FieldState() == fsCurrent; }))
        << device << "." << dbField;
    return Now(field);
  }
  // Writes through the model as the application would. A fatal failure in here returns from Put
  // only, so a caller that must stop at it wraps the call in ASSERT_NO_FATAL_FAILURE.
  void Put(const std::string& device, const std::string& dbField, const TVariant& v) {
    TField& field = FieldOf(device, dbField);
    ASSERT_TRUE(field.SetValueAndWait(v, 600000)) << device << "." << dbField;
    // Confirmed, so that what follows sees the new value in the model too.
    ASSERT_TRUE(FDispatch->Until([&] { return field.FieldState() == fsCurrent; }))
        << device << "." << dbField;
  }
  // The cast to a reference throws std::bad_cast when the named device is no detector, so a wrong
  // name ends the test instead of giving a null pointer.
  TDetector& Detector(const std::string& name) const { return dynamic_cast<TDetector&>(SysDev(name)); }
  // Counts the acDisplayLaser messages since FSpots was last cleared, one for each laser spot the
  // alignment reported. The list runs on across runs, so a test clears it before the part it wants
  // to count.
  int32_t LaserSpots() const { return static_cast<int32_t>(FSpots.size()); }
};

TEST_F(AutoAlignment, StartAnswersWhyItCannotRun) {
  FPiezoOnly = true;
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  std::string msg;
  {
    // The inner scope ends this reference before the second MakeAlignment, which replaces FAlign
    // and destroys the object it refers to.
    TAutoAlignment& a = MakeAlignment(false);
    EXPECT_FALSE(a.IsReady()) << "no pinhole camera";
    EXPECT_FALSE(a.Start(msg));
    EXPECT_EQ(msg, "Error while initializing autoalignment class");
    std::string pinhole;
    EXPECT_FALSE(a.AlignPinhole(pinhole));
    EXPECT_EQ(pinhole, "Error while initializing autoalignment class");
  }
  TAutoAlignment& a = MakeAlignment();
  ASSERT_TRUE(a.IsReady());
  // The rows walk through successive refusals of Start. With the side port at 0 the sample method
  // stops at the port; at 1 it gets past that check and stops at the scanner, since MakeAlignment
  // supplies scanner sources that return null. The set-point method fails because no set-point was
  // stored.
  struct Case {
    const char* Name;
    TAlignMethod Method;
    int64_t SidePort;
    const char* Expected;
  } cases[] = {
      {"sample method, side port not at the piezo scanner", amSample, 0,
       "Sideport needs to be in position \"PiezoScan\"."},
      {"sample method without a main scanner", amSample, 1, "Can not get z-pos from scanner"},
      {"set-point method without set-points", amSetpoint, 0,
       "Could not find a laser and/or setpoint for the selected major dichroic filter"},
  };
  for (const Case& c : cases) {
    Put("SidePort", "Position", TVariant(c.SidePort));
    a.SetAlignMethod(c.Method);
    EXPECT_FALSE(a.Start(msg)) << c.Name;
    // The first line; what to set follows on the next ones.
    EXPECT_EQ(msg.substr(0, msg.find(".\r\n")), c.Expected) << c.Name;
    // A refused start must leave no run behind, otherwise the next row would be answered with the
    // "already running" text instead of its own.
    EXPECT_FALSE(a.IsAlignmentRunning()) << c.Name;
  }
  // This method starts without a stored set-point, so the same instrument that refused the
  // set-point method above can run here.
  a.SetAlignMethod(amTestSetpoint);
  ASSERT_TRUE(a.Start(msg)) << msg;
  EXPECT_TRUE(msg.empty());
  EXPECT_EQ(a.LaserAssemblySelected()->Wavelength(wtNominal), 640) << "the longest wavelength";
  EXPECT_EQ(a.InputChannelSelected()->GetName(), "InputChannel1");
  // The second start is refused through msg alone: the last text sent is still the opening line of
  // the first run, which goes on.
  EXPECT_FALSE(a.Start(msg));
  EXPECT_EQ(msg, "Allignment already running");
  EXPECT_EQ(FTexts.back(), "======== Starting alignment procedure ========");

  // An opened interlock ends the run as an abort does.
  SetLiveInterlockCheck([](TSystem&, std::string& Reason) {
    Reason = "Door open";
    return false;
  });
  // Called directly, so the test does not depend on when a timer would fire. The check installed
  // above reports the interlock as open for this one call.
  a.OnInterlockTimer();
  // The check is set through a free function and not on this fixture, so it is taken out before
  // the assertions and cannot reach the calls that follow.
  SetLiveInterlockCheck(nullptr);
  EXPECT_FALSE(a.IsAlignmentRunning());
  std::string abort;
  EXPECT_TRUE(a.CheckUserAbort(abort));
  EXPECT_EQ(abort, "Alignment aborted by user");
  // The interlock stops the run but does not close it; the closing text is sent by Finish, which
  // is still due after an abort.
  a.Finish();
  EXPECT_EQ(FTexts.back(), "========== Alignment procedure done ==========");
}

TEST_F(AutoAlignment, TheSampleMethodNamesBothPositionsOfAMismatchedSidePort) {
  // The old instrument is released before the new one is made; a plain assignment would build the
  // second while the first still exists. LoadInstrument is not used here, so the configuration is
  // loaded without EditConfig and FExt stays null.
  FDVAI.reset();
  FDVAI = MakeInstrument();
  ASSERT_NO_FATAL_FAILURE(StartLibrary());
  // The sample instrument names the positions of both.
  FDVAI->LoadConfig(Write(SampleWithExternalLaser()));
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  TAutoAlignment& a = MakeAlignment();
  // The slip mirror is put in and confirmed first, then the side port is moved to 1. The two then
  // lead to different scanners, and Start has to name both positions in its refusal.
  Put("SlipMirrorTovasel", "Position", TVariant(int64_t{kSlipMirrorTovaselIn}));
  ASSERT_DOUBLE_EQ(Value("SlipMirrorTovasel", "Position"), kSlipMirrorTovaselIn)
      << "the galvo scanner in the beam";
  Put("SidePort", "Position", TVariant(int64_t{1}));
  a.SetAlignMethod(amSample);
  std::string msg;
  EXPECT_FALSE(a.Start(msg));
  // This message ends its first line with a bare line feed, so the cut is made there and not at a
  // carriage return as in the other texts.
  EXPECT_EQ(msg.substr(0, msg.find('\n')),
            "Position of sideport (\"Camera\") does not match position of SlipMirror Tovasel (\"Galvo scanner\")");
  EXPECT_NE(msg.find("\nHint: lead the side port and the slip mirror to the same scanner"), std::string::npos)
      << msg;
}

TEST_F(AutoAlignment, SystemRootMakesTheObjectWithTheFileOverItsDefaults) {
  // The factory has to be in place before the instrument loads, because the system makes its
  // alignment object through it. The parameter file is written before the load as well, so that it
  // can be read then.
  InstallAutoAlignment();
  std::ofstream(FData.Path() / kAlignmentFileName)
      << "<DVAutoAlignment Version=\"1.0\"><Parameter><NumFrames Value=\"3\"/></Parameter></DVAutoAlignment>";
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  auto* a = dynamic_cast<TAutoAlignment*>(Sys().AutoAlignment());
  TSystem::MakeAutoAlignment = nullptr;
  ASSERT_NE(a, nullptr);
  // The file sets only NumFrames, so the tilt mirror calibration and the pinhole parameters must
  // still equal the defaults. A partial file lies over the defaults and does not blank the rest.
  TAlignParams expected = AutoAlignmentDefaultParams();
  EXPECT_EQ(a->AlignParameter().CalibTM, expected.CalibTM);
  EXPECT_EQ(a->AlignParameter().Pinhole, expected.Pinhole);
  EXPECT_EQ(Sys().AlignParams(), a->AlignParameter());
  // The test has no cameras of the hardware start-up.
  std::string msg;
  EXPECT_FALSE(a->Start(msg));
  EXPECT_EQ(msg, "Error while initializing autoalignment class");
}

TEST_F(AutoAlignment, TheStoredDichroicAlignmentStopsTheReminderUntilARunClearsIt) {
  InstallAutoAlignment();
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TSystem::MakeAutoAlignment = nullptr;
  TAutoAlignment& a = MakeAlignment();
  auto& dichroic = dynamic_cast<TMajorDichroic&>(SysDev("MajorDichroic"));
  // SetFValue sets the field in the model without sending a write to the library. The reminder
  // then finds an enabled laser on channel 0 to care about.
  FieldOf("Morvi2", "OutputEnabled1").SetFValue(TVariant(true));  // the 640 nm laser on channel 0
  ASSERT_FALSE(dichroic.GetCurrentPositionString().empty());
  EXPECT_TRUE(dichroic.CheckNeedAlignment()) << "never aligned";
  // The record is kept for each input channel, and 0 is the channel of the laser switched on
  // above. It holds the name of the dichroic position, which is why that name is checked first.
  SetAlignedForDichroic(dichroic.GetCurrentPositionString(), 0);
  EXPECT_FALSE(dichroic.CheckNeedAlignment()) << "aligned for the position in place";
  ASSERT_NO_FATAL_FAILURE(StartRun());
  EXPECT_EQ(Sys().AlignedDichroicPosition(0), "") << "the run's preparation clears it";
  a.Finish();
}

// Without a set-point for a laser of the dichroic in place, the message says what to set: the
// position and its lasers, what the alignment file holds, and the alignment that records one.
TEST_F(AutoAlignment, AMissingSetPointNamesWhatToSet) {
  // The whole text is compared, so order matters: the lasers run by input channel, 0, 0, 1, 2, and
  // not by wavelength.
  const std::string lasers =
      "Major dichroic position 1 \"405/488/561/640\" passes 640 nm (input channel 0), 488 nm (input channel "
      "0), "
      "561 nm (input channel 1), 405 nm (input channel 2); ";
  const std::string file = (FData.Path() / kAlignmentFileName).string();
  struct Case {
    const char* Name;
    bool File;
    int32_t Wavelength;  // of the file's one set-point
    std::string Expected;
  } cases[] = {
      {"no alignment file", false, 0,
       lasers + "there is no alignment file (" + file +
           ").\r\nRun \"Autoalign system from sample...\" once to record the set-point of one of these "
           "lasers."},
      {"a set-point of a laser the dichroic does not pass", true, 780,
       lasers + "the alignment file (" + file +
           ") holds set-points for 780 nm with this dichroic position, scanner and objective.\r\nRun "
           "\"Autoalign "
           "system from sample...\" once to record the set-point of one of these lasers, or set the major "
           "dichroic, "
           "scanner and objective to those a set-point was recorded with."},
  };
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  ASSERT_NE(Sys().AlignmentFile(), nullptr);
  TAutoAlignment& a = MakeAlignment();
  a.SetAlignMethod(amSetpoint);
  // The order of the rows matters. The second one creates the alignment file, which then stays in
  // the data folder, so the row that needs no file has to come first.
  for (const Case& c : cases) {
    if (c.File) {
      std::ofstream(file) << "<DVAutoAlignment Version=\"1.0\"/>";
      TAlignParams params;
      std::string error;
      // The file was written after the instrument had loaded, so the system's alignment file
      // object has to read it explicitly before a set-point can be added.
      ASSERT_TRUE(Sys().AlignmentFile()->Load(params, error)) << error;
      ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(10, 20, c.Wavelength, -1, error)) << error;
    }
    std::string msg;
    EXPECT_FALSE(a.Start(msg)) << c.Name;
    EXPECT_EQ(msg, "Could not find a laser and/or setpoint for the selected major dichroic filter.\r\n" +
                       c.Expected)
        << c.Name;
  }
}

TEST_F(AutoAlignment, SetPointMethodChoosesTheLaserWithASetPoint) {
  std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  ASSERT_NE(Sys().AlignmentFile(), nullptr);
  std::string error;
  // Two candidates: 488 nm stored under channel -1, which is still found for the laser on channel
  // 0, and 640 nm stored for channel 1 although its laser sits on channel 0. The longer wavelength
  // would win otherwise, so choosing 488 nm shows that the channel takes part in the match.
  ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(10, 20, 488, -1, error)) << error;
  ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(30, 40, 640, 1, error)) << error;
  TAutoAlignment& a = MakeAlignment();
  a.SetAlignMethod(amSetpoint);
  std::string msg;
  ASSERT_TRUE(a.Start(msg)) << msg;
  EXPECT_EQ(a.LaserAssemblySelected()->GetLink()->GetName(), "Laser485") << "640 nm is on channel 0, not 1";
  EXPECT_EQ(a.SetPointLaserBeam(), QPointF(10, 20));
  // Entry 1 is the dichroic position in place. Just one of its lasers may be flagged as having a
  // set-point, so the mismatched 640 nm entry must not set a flag.
  TMDLaserListEntry* entry = a.MDLaserList().GetMDLaserListEntry(1);
  ASSERT_NE(entry, nullptr);
  for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k)
    EXPECT_EQ(entry->HasSetpoint(k), entry->LaserAssembly(k)->GetLink()->GetName() == "Laser485") << k;
  EXPECT_EQ(FCommands.front(), acInitLaser);
  a.Finish();

  // A forced laser the dichroic in place does not reflect.
  TLaserWithAux ext(FExt);
  // Saved while the dichroic is still at position 1, since set-points belong to a dichroic
  // position, scanner and objective. That is why it is found again once the dichroic has returned
  // there.
  ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(50, 60, 405, ext.GetInputChanIndex(), error)) << error;
  Put("MajorDichroic", "Position", TVariant(int64_t{2}));
  // Position 2 gets a set-point of its own, so that the refusal below is about the forced laser
  // and not about a position without set-points.
  ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(10, 20, 488, -1, error)) << error;
  EXPECT_FALSE(a.Start(msg, &ext));
  EXPECT_EQ(msg, "Selected laser is not supported by current major dichroic filter");
  // Where it is reflected, the forced laser itself is the one aligned.
  Put("MajorDichroic", "Position", TVariant(int64_t{1}));
  ASSERT_TRUE(a.Start(msg, &ext)) << msg << " " << ext.Wavelength(wtNominal) << " " << ext.GetInputChanIndex()
                                  << " " << ReadFileText(Sys().AlignmentFile()->Path());
  // The alignment keeps the caller's pointer and no copy, so ext has to live until the run is
  // finished.
  EXPECT_EQ(a.LaserAssemblySelected(), &ext);
  EXPECT_EQ(a.SetPointLaserBeam(), QPointF(50, 60));
  EXPECT_EQ(a.InputChannelSelected()->GetName(), "Aux1");
  a.Finish();
}

TEST_F(AutoAlignment, PreparationIsOneTransactionAndFinishGivesEverythingBack) {
  // With the irises removed, preparation narrows the pinhole instead, here from 800 to 500. The
  // next test keeps the irises and expects the pinhole to stay as it was.
  ASSERT_NO_FATAL_FAILURE(LoadInstrument({"Iris1", "Iris2"}));
  TAutoAlignment& a = MakeAlignment();
  // The state before the run.
  Put("Pinhole", "Diameter", TVariant(800.0));
  Put("LaserShutters", "LCU1", TVariant(true));
  ASSERT_DOUBLE_EQ(Value("FilterWheelEmission", "Position"), 1);
  TField* frequency = a.GetVUXD()->GetLaserFrequency();
  ASSERT_NE(frequency, nullptr);
  ASSERT_TRUE(frequency->SetValueAndWait(TVariant(2e7), 600000));
  // One detector on and one off: preparation switches both off, and only the first may come back.
  // A restore that simply enabled them all would fail on the second.
  Detector("Detector1").SetGlobalState(true, 0);
  Detector("Detector2").SetGlobalState(false, 0);
  ASSERT_TRUE(FDispatch->Until([&] { return Detector("Detector1").GetGlobalState(); }));
  // Restoring is judged against the value read back here, not against the number written.
  const double before = Now(*frequency);

  ASSERT_NO_FATAL_FAILURE(StartRun());
  // One transaction through the prepare-system window (which does not show when the library
  // reports it done at once).
  EXPECT_LE(FView.Shown, 1);

  EXPECT_TRUE(a.IsPrepared());
  struct Expect {
    const char* Device;
    const char* Field;
    double Value;
  } prepared[] = {
      {"LaserShutters", "LCU1", 0},       {"LaserShutters", "LCU2", 0},
      {"Morvi2", "OutputEnabled1", 0},    {"Pinhole", "Diameter", 500},
      {"PinholeLED", "InPath", 1},        {"PinholeLED", "Brightness", 0},
      {"SlipMirrorCalib", "Position", 0}, {"FilterWheelEmission", "Position", 2},
  };
  // Values that differ from the state set up above show that preparation acted: LCU1 was open, the
  // pinhole stood at 800 and the emission wheel at 1. Value waits for each field, so late
  // confirmations do not disturb the comparison.
  for (const Expect& e : prepared)
    EXPECT_DOUBLE_EQ(Value(e.Device, e.Field), e.Value) << e.Device << "." << e.Field;
  EXPECT_DOUBLE_EQ(Now(*frequency), 4e7);
  EXPECT_FALSE(Detector("Detector1").GetGlobalState());
  EXPECT_FALSE(Detector("Detector2").GetGlobalState());
  EXPECT_EQ(a.ProfThreshold(), a.AlignParameter().FocSetPnt.ProfThres);

  a.Finish();
  EXPECT_FALSE(a.IsPrepared());
  EXPECT_DOUBLE_EQ(Value("Pinhole", "Diameter"), 800);
  EXPECT_DOUBLE_EQ(Value("LaserShutters", "LCU1"), 1);
  EXPECT_DOUBLE_EQ(Value("FilterWheelEmission", "Position"), 1);
  EXPECT_DOUBLE_EQ(Value("PinholeLED", "InPath"), 0);
  EXPECT_DOUBLE_EQ(Now(*frequency), before);
  EXPECT_TRUE(Detector("Detector1").GetGlobalState());
  EXPECT_FALSE(Detector("Detector2").GetGlobalState()) << "disabled before, disabled after";
  // Searched in the whole list, because Finish sends its closing line after this one and it is not
  // the last text.
  EXPECT_NE(std::find(FTexts.begin(), FTexts.end(), "  Restoring system state done"), FTexts.end())
      << ::testing::PrintToString(FTexts);
}

TEST_F(AutoAlignment, PreparationWithIrisesOpensThemAndLeavesThePinhole) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  Put("Pinhole", "Diameter", TVariant(800.0));
  ASSERT_NO_FATAL_FAILURE(StartRun());
  EXPECT_DOUBLE_EQ(Value("Pinhole", "Diameter"), 800);
  // Each iris is compared with its own maximum, as their ranges need not be equal.
  for (int32_t i = 0; i < a.GetIrisCount(); ++i)
    EXPECT_DOUBLE_EQ(Now(*a.GetIris(i)->GetPosition()), a.GetIris(i)->GetPosition()->MaxValue()) << i;
  a.Finish();
}

TEST_F(AutoAlignment, FinishSwitchesTheExternalLaserOffBesideAnInternalOne) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  // Finish does not switch the laser itself; it asks through this callback, which the test
  // answers. No run is started, so the rule holds for a bare Finish too.
  TCustomLaser* ext = FExt->GetCustomLaser();
  // What the block diagram does when it is told to disable the laser.
  ext->OnDisableFromDVAI = [](TCustomLaser& Laser) { Laser.SetEnabled(false); };
  struct Case {
    bool Internal;
    bool ExternalAfter;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    // The diagram's state of the laser's output (the simulated driver keeps it off without a
    // running safety bus).
    FieldOf("Morvi2", "OutputEnabled1").SetFValue(TVariant(c.Internal));
    // Enabled anew for each row, so that the result comes from this Finish. With no internal laser
    // on, the external one stays on; with one on, it goes off.
    ext->SetEnabled(true);
    ASSERT_TRUE(ext->Enabled());
    a.Finish();
    EXPECT_EQ(ext->Enabled(), c.ExternalAfter) << c.Internal;
  }
}

TEST_F(AutoAlignment, OptimizedSnapshotRaisesAttenuatorsThenTheGainOnce) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TTestAlignment& a = MakeAlignment();
  ASSERT_NO_FATAL_FAILURE(StartRun());
  std::string msg;
  // An object without a system has no laser selected, so the call must answer with a text before
  // it touches a camera or device.
  EXPECT_FALSE(TAutoAlignment(nullptr).GetOptimizedSnapshot(msg, true, adPinhole));
  EXPECT_EQ(msg, "No laser assembly selected");

  ASSERT_TRUE(a.SetCameraSelected(&FPinholeCam));
  ASSERT_TRUE(a.PrepareCameraForOptimization());
  // Preparation leaves the pinhole LED in the beam path, and Scene shows the LED as soon as its
  // brightness is above 0. The open shutter and the dark LED together make the camera see the
  // laser spot.
  Put("LaserShutters", "LCU1", TVariant(true));
  Put("PinholeLED", "Brightness", TVariant(int64_t{0}));
  // Dark at full transmission: gain 100 once, then too low.
  Put("LaserAttenuator1", "Position", TVariant(int64_t{11}));
  Put("MainAttenuator1", "Position", TVariant(int64_t{11}));
  // Fully open, both attenuators contribute a factor of 1, so the spot reaches 0.01 grey levels
  // per ms. Gain 100 doubles that in the camera's formula and it is still far too dark.
  LaserCounts = 0.01;
  for (bool stop : {true, false}) {
    // Gain and remembered settings are cleared so that the second round has to raise the gain by
    // itself. The flag only decides the outcome: true turns a dark picture into a failure, false
    // accepts it with a softer text.
    FPinholeCam.Values[cpGain] = 0;
    a.PinholeSettings() = TAlignDeviceSettings();
    const bool ok = a.GetOptimizedSnapshot(msg, stop, adPinhole);
    EXPECT_EQ(ok, !stop);
    EXPECT_EQ(msg, stop ? "Laser intensity too low" : "Laser intensity low");
    EXPECT_EQ(FPinholeCam.Values[cpGain], 100);
    EXPECT_EQ(a.AlignPinholeSettings().CameraGain, 100);
  }
  // From the least transmission the laser attenuator opens first, by half its range a step,
  // then the main attenuator.
  LaserCounts = 0.5;
  // At position 0 of 11 each attenuator passes 1/12, so the start is 0.5 / 144, about 0.0035 grey
  // levels per ms. Opening the laser attenuator gives 0.5 / 12, about 0.042, and the main one at 6
  // gives 0.5 × 7 / 12, about 0.29, where the search ends.
  FPinholeCam.Values[cpGain] = 0;
  Put("LaserAttenuator1", "Position", TVariant(int64_t{0}));
  Put("MainAttenuator1", "Position", TVariant(int64_t{0}));
  ASSERT_TRUE(a.SetFpsAndExposure(-1, -1));
  ASSERT_TRUE(a.GetOptimizedSnapshot(msg, true, adPinhole)) << msg;
  EXPECT_EQ(a.AlignPinholeSettings().LaserAttenuatorPos, 11) << "0, 6, then the maximum";
  EXPECT_EQ(a.AlignPinholeSettings().MainAttenuatorPos, 6);
  EXPECT_DOUBLE_EQ(Value("LaserAttenuator1", "Position"), 11);
  EXPECT_DOUBLE_EQ(Value("MainAttenuator1", "Position"), 6);

  // An exposure search that runs out of rounds has no picture in the band: no snapshot.
  FPinholeCam.BeforeSnap = [](TBenchCamera& c) {
    // This scene replaces the usual one and fixes the spot in the middle. At gain 0 the exposure
    // cancels out, since 179 / e × e stays 179, so no exposure can bring the picture into the band
    // and only the round limit ends the search.
    SimBench_SetAlignment(0, 0);
    SimBench_SetAlignment(1, 0);
    c.Kind = 1;
    c.Peak = 179.0 / c.Values[cpIntegrationTime];  // just below the band at every exposure
  };
  ASSERT_TRUE(a.SetFpsAndExposure(-1, 1));
  EXPECT_FALSE(a.GetOptimizedSnapshot(msg, true, adPinhole));
  EXPECT_EQ(msg, "Maximum iterations!");
  a.Finish();
}

TEST_F(AutoAlignment, AnExternalAttenuatorDoublesItsDistanceFromTheMinimum) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TTestAlignment& a = MakeAlignment();
  TLaserWithAux ext(FExt);
  Put("MajorDichroic", "Position", TVariant(int64_t{1}));
  std::string msg;
  a.SetAlignMethod(amTestSetpoint);
  ASSERT_TRUE(a.Start(msg)) << msg;
  // The laser of the run is the external one from here.
  ASSERT_TRUE(a.SetCameraSelected(&FPinholeCam));
  ASSERT_TRUE(a.PrepareCameraForOptimization());
  // The attenuator's own range is used instead of fixed numbers. Starting 3 above the minimum,
  // doubling the distance gives 6 above it, which the range has to allow.
  TPosition* att = ext.GetAttenuator()->GetPosition();
  ASSERT_NE(att, nullptr);
  const int32_t min = int32_t(std::lround(att->MinValue())), max = int32_t(std::lround(att->MaxValue()));
  ASSERT_GE(max, min + 6);
  ASSERT_TRUE(att->SetValueAndWait(TVariant(int64_t{min + 3}), 600000));
  // A black picture at any setting forces the search to keep opening the attenuator until nothing
  // is left to open.
  FPinholeCam.BeforeSnap = [](TBenchCamera& c) {
    c.Kind = 1;
    c.Peak = 0;
  };
  int32_t first = -1;
  // Later steps overwrite the remembered position, so the first one is caught during the waits.
  // For the external laser it is reported as the main attenuator's position, and -1 stands for not
  // seen yet.
  OnRound = [&] {
    if (first < 0 && a.AlignPinholeSettings().MainAttenuatorPos >= 0)
      first = a.AlignPinholeSettings().MainAttenuatorPos;
  };
  a.ForceLaser(&ext);
  EXPECT_FALSE(a.GetOptimizedSnapshot(msg, true, adPinhole));
  // The hook refers to local variables and would run at each later wait, including those of the
  // fixture's teardown, so it is removed at once.
  OnRound = nullptr;
  // ext is local to this test, while the alignment object lives until teardown; the pointer is
  // cleared before ext goes away.
  a.ForceLaser(nullptr);
  EXPECT_EQ(first, std::max(min + 6, 5)) << "twice the distance from the minimum, at least 5";
  EXPECT_EQ(msg, "Laser intensity too low");
  a.Finish();
}

TEST_F(AutoAlignment, PinholeAlignmentConvergesFromSeveralOffsets) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  // Offsets are in mirror steps, and one step moves the spot one pixel. They cover both axes, both
  // signs, a small offset and none. At the target from the start, a single spot is measured and
  // the result counts as optimal; a run that had to move the mirror does not.
  struct Case {
    double X, Y;
    int32_t MaxSpots;
    bool Optimal;
  } cases[] = {
      {40, 0, 10, false}, {0, -40, 10, false}, {-30, 25, 10, false}, {4, -3, 10, false}, {0, 0, 1, true}};
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    // The mirror belongs to the input channel that Start selects, so it can only be displaced
    // after StartRun.
    ASSERT_NO_FATAL_FAILURE(PutMirror(c.X, c.Y));
    FSpots.clear();
    std::string msg;
    EXPECT_TRUE(a.AlignPinhole(msg)) << c.X << ", " << c.Y << ": " << msg;
    EXPECT_LE(LaserSpots(), c.MaxSpots) << c.X << ", " << c.Y;
    EXPECT_EQ(a.PinholeIsOptimal(), c.Optimal) << c.X << ", " << c.Y;
    // Scene derives the spot from the mirror position, so 0 on both axes is the pinhole. The
    // tolerance of 1 is one step, or one pixel.
    EXPECT_NEAR(Now(*Mirror().GetPositionX()), 0, 1) << c.X << ", " << c.Y;
    EXPECT_NEAR(Now(*Mirror().GetPositionY()), 0, 1) << c.X << ", " << c.Y;
    EXPECT_DOUBLE_EQ(Value("LaserShutters", "LCU1"), 0) << "the shutter closed after the run";
    EXPECT_DOUBLE_EQ(Value("PinholeLED", "Brightness"), 0) << "the LED dark after the run";
    // The LED is dark again by now, but the brightness and exposure found for it must remain
    // readable as results of the run.
    EXPECT_GT(a.AlignPinholeLEDIntensity(), 0);
    EXPECT_GT(a.CameraExposureLED(), 0);
    a.Finish();
  }
}

TEST_F(AutoAlignment, PinholeAlignmentEndsDarkOnEveryFailure) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  // Each row arranges one failure through state shared by the fixture. The hooks run synchronously
  // inside AlignPinhole, so an abort or an exception hits the alignment exactly at the step that
  // sent the message.
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    const char* Expected;
  } cases[] = {
      {"an abort while the mirror steps",
       [&] {
         OnMessage = [&](TAlignCmd cmd) {
           if (cmd == acDisplayLaser) a.Abort();
         };
       },
       "Alignment aborted by user"},
      {"an abort during the LED measurement",
       [&] {
         OnMessage = [&](TAlignCmd cmd) {
           if (cmd == acStepPinholeLED) a.Abort();
         };
       },
       "Alignment aborted by user"},
      {"a window that throws while the mirror steps",
       [&] {
         // The exception passes through the alignment's own message call. It has to be caught
         // there and returned as text after the method's name, with laser and LED closed as for
         // other failures.
         OnMessage = [&](TAlignCmd cmd) {
           if (cmd == acDisplayLaser) throw std::runtime_error("window gone");
         };
       },
       "AlignPinhole: window gone"},
      {"a snapshot that fails", [&] { FPinholeCam.FailSnap = true; }, "Error in snapshot"},
      {"a mirror that does not move the spot",
       [&] {
         // Scene stops passing the mirror on to the bench, so the spot stays at the offset of 20
         // set here whatever the mirror does, and only the iteration limit can end the loop.
         MirrorFollows = false;
         SimBench_SetAlignment(0, 20);
       },
       "Pinhole alignment did not converge within 100 iterations"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(PutMirror(20, 0));
    // Arranged after preparation, so that the hooks and the failing camera strike in AlignPinhole
    // and not in StartRun.
    c.Arrange();
    std::string msg;
    EXPECT_FALSE(a.AlignPinhole(msg)) << c.Name;
    EXPECT_EQ(msg, c.Expected) << c.Name;
    // A failed run closes without waiting: the nodes take the closing writes a moment later.
    EXPECT_TRUE(FDispatch->Until([&] { return Value("LaserShutters", "LCU1") == 0; })) << c.Name;
    EXPECT_TRUE(FDispatch->Until([&] { return Value("PinholeLED", "Brightness") == 0; })) << c.Name;
    // The rows share one fixture, so each disturbance is undone before the next. The message hook
    // goes first because Finish sends messages as well.
    OnMessage = nullptr;
    FPinholeCam.BeforeSnap = [this](TBenchCamera& cam) { Scene(cam); };
    FPinholeCam.FailSnap = false;
    MirrorFollows = true;
    a.Finish();
  }
}

TEST_F(AutoAlignment, PinholeAlignmentMendsItsDeadSteps) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  // A fine step of 0.5 rounds to no move at all; it moves one step.
  a.AlignParameter().Pinhole.ErrorParams.StepIncFine = 0.5;
  ASSERT_NO_FATAL_FAILURE(StartRun());
  // Only the horizontal axis is off, by 5 pixels, so a step that rounded to nothing would leave
  // the spot there and the run would not converge.
  ASSERT_NO_FATAL_FAILURE(PutMirror(5, 0));
  std::string msg;
  EXPECT_TRUE(a.AlignPinhole(msg)) << msg;
  EXPECT_NEAR(Now(*Mirror().GetPositionX()), 0, 1);
  a.Finish();

  // An LED that starts dark is lit from 1 up, not doubled from 0 for ever.
  a.AlignParameter().Pinhole.LEDIntensity = 0;
  ASSERT_NO_FATAL_FAILURE(StartRun());
  // The mirror is already on target, so the run depends on finding a usable LED brightness. The
  // fine step of 0.5 is still set from above.
  ASSERT_NO_FATAL_FAILURE(PutMirror(0, 0));
  EXPECT_TRUE(a.AlignPinhole(msg)) << msg;
  EXPECT_GT(a.AlignPinholeLEDIntensity(), 0);
  a.Finish();
}

// Inherits the helpers of AutoAlignment, but not its tests, which GoogleTest ties to the fixture
// they name. The set-point lies at (64, 48), the middle of the 128 × 96 camera, where the beam
// falls with the displacer at 0; success can therefore be read as a displacer close to 0.
class SetpointAlignment : public AutoAlignment {
 protected:
  // The sample with an alignment file holding the beam's set-point for the 640 nm laser at the
  // laser-beam camera's middle, the run started and prepared.
  void Prepare() {
    std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    std::string error;
    ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(64, 48, 640, 0, error)) << error;
    // Read after the set-point is stored, so a later comparison shows only what the alignment
    // itself wrote.
    FFileBefore = ReadFileText(Sys().AlignmentFile()->Path());
    // The alignment gets a plain pointer and does not own the instrument; the fixture's teardown
    // destroys the alignment first.
    MakeAlignment().SetInstrument(FDVAI.get());
    ASSERT_NO_FATAL_FAILURE(StartRun(amSetpoint));
    ASSERT_EQ(FAlign->LaserAssemblySelected()->Wavelength(wtNominal), 640);
  }
  // Valid only once a run has selected an input channel, so Prepare comes first.
  TBeamDisplacer& Displacer() const { return *FAlign->InputChannelSelected()->GetBeamDisplacer(); }
  void PutDisplacer(double x, double y) {
    ASSERT_TRUE(Displacer().GetPositionX()->SetValueAndWait(TVariant(x), 600000));
    ASSERT_TRUE(Displacer().GetPositionY()->SetValueAndWait(TVariant(y), 600000));
  }
  // Compares whole texts, so leading spaces, rules of dashes and line ends must match exactly.
  bool Sent(const std::string& text) const {
    return std::find(FTexts.begin(), FTexts.end(), text) != FTexts.end();
  }
  std::filesystem::path LastKnownGood() const { return FData.Path() / kLastKnownGoodFileName; }
  std::string FFileBefore;
};

TEST_F(SetpointAlignment, WithoutALaserNothingIsTouched) {
  // Prepare is left out on purpose: with no run started, an untouched state can be seen from the
  // window count, the prepared flag and the empty message list.
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  TAutoAlignment& a = MakeAlignment();
  std::string msg;
  EXPECT_FALSE(a.SetpointAlignmentNoGui(msg, nullptr));
  EXPECT_EQ(msg, "  LaserAssembly is not assigned");
  EXPECT_EQ(FView.Shown, 0);
  EXPECT_FALSE(a.IsPrepared());
  EXPECT_TRUE(FTexts.empty());
}

TEST_F(SetpointAlignment, AlignsBothMirrorsAndSavesTheChannelAndTheDeviceState) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // Both rows run within one prepared run. Ten pixels a displacer unit means the first puts the
  // beam 20 and 15 pixels off, the second 6 and 4.
  struct Case {
    double TiltX, TiltY, DispX, DispY;
  } cases[] = {{20, -10, 2, -1.5}, {0, 0, -0.6, 0.4}};
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(PutMirror(c.TiltX, c.TiltY));
    ASSERT_NO_FATAL_FAILURE(PutDisplacer(c.DispX, c.DispY));
    // Removed before each row, so that finding the file afterwards proves this pass wrote it.
    std::filesystem::remove(LastKnownGood());
    FTexts.clear();
    std::string msg;
    EXPECT_TRUE(a.DoSetpointAlignment(msg)) << ::testing::PrintToString(FTexts);
    EXPECT_TRUE(msg.empty());
    // 0.15 displacer units correspond to 1.5 pixels on the laser-beam camera.
    EXPECT_NEAR(Now(*Displacer().GetPositionX()), 0, 0.15) << c.DispX;
    EXPECT_NEAR(Now(*Displacer().GetPositionY()), 0, 0.15) << c.DispY;
    EXPECT_NEAR(Now(*Mirror().GetPositionX()), 0, 1);
    EXPECT_TRUE(Sent("Repeating alignment") || Sent(std::string(54, '-') + "\r\nRepeating alignment\r\n"));
    EXPECT_FALSE(Sent(std::string(54, '-') + "\r\nMaximum alignment cycles reached\r\n"));
    // The saved positions, read back as the beam path reads them.
    int32_t tx = 99, ty = 99;
    // 99 lies far from the positions expected, so a read that left the variables alone would show.
    float bx = 99, by = 99;
    // A second file object reads from disk, so the check covers what was written and not what the
    // system's own object still holds in memory.
    TAlignmentFile reread(FData.Path().string() + "/", [this] { return CurrentAlignConfiguration(Sys()); });
    TAlignParams params;
    std::string error;
    ASSERT_TRUE(reread.Load(params, error)) << error;
    ASSERT_TRUE(reread.GetAlignTiltmirror(tx, ty, 0));
    ASSERT_TRUE(reread.GetAlignBeamdisplacer(bx, by, 0));
    // Tilt positions are stored as whole steps and compared after rounding; displacer positions
    // are stored as fractions and need a small tolerance.
    EXPECT_EQ(tx, std::lround(Now(*Mirror().GetPositionX())));
    EXPECT_NEAR(bx, Now(*Displacer().GetPositionX()), 1e-3);
    EXPECT_TRUE(std::filesystem::exists(FData.Path() / kAlignmentBackupName));
    ASSERT_TRUE(std::filesystem::exists(LastKnownGood()));
    std::string loadMsg;
    EXPECT_TRUE(FDVAI->LoadAutomationValues(LastKnownGood().string(), loadMsg, false)) << loadMsg;
    EXPECT_EQ(AlignedDichroic(0),
              dynamic_cast<TMajorDichroic&>(SysDev("MajorDichroic")).GetCurrentPositionString());
  }
  a.Finish();
}

TEST_F(SetpointAlignment, CyclesThatNeverSettleFailAndSaveNothing) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  ASSERT_NO_FATAL_FAILURE(PutDisplacer(1, 0));
  // Every cycle finds the laser off the pinhole and the beam off its set-point again.
  int32_t pinholeSteps = 0;
  // The LED step comes once a cycle, at its pinhole part, so it serves both as the counter and as
  // the place to undo the previous cycle: 5 pixels on the tilt mirror and 10 on the displacer.
  OnMessage = [&](TAlignCmd cmd) {
    if (cmd != acStepPinholeLED) return;
    ++pinholeSteps;
    Mirror().GetPositionX()->SetValueAndWait(TVariant(5.0), 600000);
    Displacer().GetPositionX()->SetValueAndWait(TVariant(1.0), 600000);
  };
  std::string msg;
  EXPECT_FALSE(a.DoSetpointAlignment(msg));
  // The hook counts into a local variable and would move the mirrors again, so it is gone before
  // Finish.
  OnMessage = nullptr;
  EXPECT_EQ(pinholeSteps, TAutoAlignment::kMaxSetpointCycles);
  EXPECT_TRUE(Sent(std::string(54, '-') + "\r\nMaximum alignment cycles reached\r\n"));
  EXPECT_EQ(ReadFileText(Sys().AlignmentFile()->Path()), FFileBefore) << "nothing saved";
  EXPECT_FALSE(std::filesystem::exists(LastKnownGood()));
  a.Finish();
}

TEST_F(SetpointAlignment, AnAbortAfterThePinholeStepSavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  ASSERT_NO_FATAL_FAILURE(PutMirror(0, 0));  // one measurement, then the pinhole step is done
  OnMessage = [&](TAlignCmd cmd) {
    // This message follows the measurement of the spot, so the abort falls between a finished
    // pinhole step and the focus step, which must then not begin.
    if (cmd == acDisplayError) a.Abort();
  };
  std::string msg;
  EXPECT_FALSE(a.DoSetpointAlignment(msg));
  OnMessage = nullptr;
  EXPECT_TRUE(Sent("  Alignment aborted by user")) << ::testing::PrintToString(FTexts);
  EXPECT_FALSE(Sent("Starting focus alignment..."));
  EXPECT_EQ(ReadFileText(Sys().AlignmentFile()->Path()), FFileBefore);
  EXPECT_FALSE(std::filesystem::exists(LastKnownGood()));
  a.Finish();
}

TEST_F(SetpointAlignment, MeasuresTheBeamAsTheNewSetPoint) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  ASSERT_NO_FATAL_FAILURE(PutDisplacer(1, -0.5));  // 10 px left, 5 px down of the middle
  std::string msg;
  ASSERT_TRUE(a.MeasSetpoints(msg)) << msg;
  // The beam moves against the displacer: 64 - 10 × 1 = 54 and 48 + 10 × 0.5 = 53. The new values
  // replace the stored (64, 48) for this laser and channel.
  float x = 0, y = 0;
  ASSERT_TRUE(Sys().AlignmentFile()->GetAlignSetpoint(640, 0, x, y));
  EXPECT_NEAR(x, 54, 0.5);
  EXPECT_NEAR(y, 53, 0.5);
  EXPECT_DOUBLE_EQ(Value("LaserShutters", "LCU1"), 0) << "the shutter closed after the measurement";
  a.Finish();
}

TEST_F(SetpointAlignment, TheSampleVariantBalancesTheAiryPatternInItsWindow) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TAutoAlignment& a = *FAlign;
  // Limits and steps for this small camera: a window of 30 px around the sensor's middle.
  a.AlignParameter().FocSample.ErrorParams = {0.3, 0.05, 0.5, 0.05};
  a.SetAiryWindow({64, 48}, 30);
  // The starts lie on either side of the middle, with the vertical offset half as large and
  // opposite. The farther one, -1.4, shifts the pattern by 14 pixels across and 7 down or up.
  for (double start : {0.93, -1.4}) {
    ASSERT_NO_FATAL_FAILURE(PutDisplacer(start, -start / 2));
    std::string msg;
    EXPECT_TRUE(a.AlignFocusFromSample(msg)) << start << ": " << msg;
    EXPECT_NEAR(Now(*Displacer().GetPositionX()), 0, 0.1) << start;
    EXPECT_NEAR(Now(*Displacer().GetPositionY()), 0, 0.1) << start;
    // Preparation leaves this mirror at 0, so position 1 shows that the sample variant brought it
    // in itself.
    EXPECT_DOUBLE_EQ(Value("SlipMirrorCalib", "Position"), 1) << "the calibration mirror in the beam";
    EXPECT_DOUBLE_EQ(Value("LaserShutters", "LCU1"), 0) << "the shutter closed afterwards";
  }
  a.Finish();
}

TEST(BeamDisplacerStep, ProportionalFineAndSecantToATenth) {
  bool coarse = false;
  // Beyond the coarse limit of 13 the step is the error times the calibration: 1 - 20 × 0.1 = -1.
  // The last argument reports back whether the step was coarse.
  EXPECT_FLOAT_EQ(BeamDisplacerStep(1.0f, 0, 20, 0, true, 0.1, 0.2, false, 1.3, 13, coarse), -1.0f);
  EXPECT_TRUE(coarse);
  // An error of 5 lies between the limits 1.3 and 13, so the fixed fine step applies: 1 - 0.2 =
  // 0.8. The flag is cleared as well as set, so the earlier true does not linger.
  EXPECT_FLOAT_EQ(BeamDisplacerStep(1.0f, 0, 5, 0, false, 0.1, 0.2, false, 1.3, 13, coarse), 0.8f);
  EXPECT_FALSE(coarse);
  // The negative error alone would give 1.2; the inverted direction turns it back to 0.8.
  EXPECT_FLOAT_EQ(BeamDisplacerStep(1.0f, 0, -5, 0, false, 0.1, 0.2, true, 1.3, 13, coarse), 0.8f);
  // The sign changed between two coarse steps: 2 − 20 × (2 − 1) / (20 + 15) = 1.43 → 1.4.
  EXPECT_FLOAT_EQ(BeamDisplacerStep(1.0f, 2.0f, -15, 20, false, 0.1, 0.2, false, 1.3, 13, coarse), 1.4f);
  EXPECT_TRUE(coarse) << "a secant step pauses as a coarse one";
}

TEST(PinholeTiltStep, MovesEachAxisByItsErrorAndCrossesZeroBySecant) {
  // Limits of 1 and 10 px, 0.4 steps a pixel, fine steps of 1.
  struct Case {
    const char* Name;
    // Positions are whole mirror steps. In the secant rows the new position is P - Err × (P -
    // PPrev) / (Err - ErrPrev): 84 + 192 / 52 = 87.7, rounded to 88, and 110 - 150 / 40 = 106.25,
    // rounded to 106.
    int32_t P, PPrev;
    double Err, ErrPrev;
    // On a first step there is no earlier position or error to use. Invert and Reversed each flip
    // the direction, so 100 - 40 × 0.4 = 84 becomes 116 with either of them.
    bool First, Invert, Reversed;
    int32_t Expected;
  } cases[] = {
      {"beyond the coarse limit: proportional, against the error", 100, 0, 40, 0, true, false, false, 84},
      {"the same inverted", 100, 0, 40, 0, true, true, false, 116},
      {"the vertical axis goes the other way", 100, 0, 40, 0, true, false, true, 116},
      {"negative beyond the limit", 100, 0, -25, 0, true, false, false, 110},
      {"between the limits: one fine step", 100, 0, 5, 0, false, false, false, 99},
      {"exactly at the coarse limit is still fine", 100, 0, 10, 0, false, false, false, 99},
      {"between the limits, negative", 100, 0, -5, 0, false, false, false, 101},
      {"a sign change between coarse steps: the secant", 84, 100, -12, 40, false, false, false, 88},
      {"the other way round", 110, 100, 15, -25, false, false, false, 106},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PinholeTiltStep(c.P, c.PPrev, c.Err, c.ErrPrev, c.First, 0.4, 1.0, c.Invert, c.Reversed, 1, 10),
              c.Expected)
        << c.Name;
  // A fine step of 0.5 or less still moves one step (it would round to none).
  for (double fine : {0.5, 0.2, 0.0})
    EXPECT_EQ(PinholeTiltStep(100, 0, 5, 0, false, 0.4, fine, false, false, 1, 10), 99);
  // Halves round to the even neighbour, so 2.5 gives 2 steps and 0.5 would give 0, which is why
  // the step has a minimum of one.
  EXPECT_EQ(PinholeTiltStep(100, 0, 5, 0, false, 0.4, 2.5, false, false, 1, 10), 98) << "2.5 rounds to 2";
}

}  // namespace
}  // namespace vsk::test
