// The system root as the beam-path devices see it: the real device classes in the sample
// configuration, the rules run over its units, the safety check answered from its microscope
// control, the optical unit's outline and the usable external lasers.

#include <gtest/gtest.h>

#include "instrument/startup/SecureBusMasterThread.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/AlignmentFile.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Each test calls LoadSample before the two lookups, which search the loaded tree. What they
// return belongs to that tree and is valid only as long as the instrument lives.
class SystemBeamPath : public SystemTest {
 protected:
  // An empty text loads the sample file itself; other text is first written to a file, since
  // LoadConfig takes a path. A failed ASSERT leaves only this function, so callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE to stop as well.
  void LoadSample(const std::string& text = "") {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    FDVAI->LoadConfig(text.empty() ? SampleConfigPath() : Write(text));
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  }
  // Throws instead of returning null, so callers can use the reference unchecked: a missing field
  // or one of another class ends the test with an exception, which GoogleTest reports as a
  // failure.
  TAutomationField& FieldOf(const std::string& device, int32_t index = 0) const {
    TField* field = SysDev(device).GetMainField(index);
    if (field == nullptr) throw std::runtime_error("no field of " + device);
    return dynamic_cast<TAutomationField&>(*field);
  }
  // Finds a field by its class where its index among the main fields is not known. Only direct
  // children are searched, the first match wins, derived classes match too, and null means there
  // is none.
  template <class T>
  T* FieldOfClass(const std::string& device) const {
    for (const auto& child : SysDev(device).ChildList())
      if (auto* field = dynamic_cast<T*>(child.get())) return field;
    return nullptr;
  }
};

// The sample with the position names of its major dichroic and objective in the tree.
std::string SampleWithPositionNames() {
  pugi::xml_document doc;
  // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal form.
  EXPECT_TRUE(doc.load_file(SampleConfigPath().c_str()));
  for (const char* name : {"MajorDichroic", "Objective"}) {
    // The search takes the first node with that name. If there is none the node is empty, and
    // pugixml ignores the append below, so a renamed device shows as a failed expectation and not
    // as a crash.
    pugi::xml_node node =
        doc.find_node([&](pugi::xml_node n) { return std::string(n.attribute("Name").value()) == name; });
    EXPECT_TRUE(node) << name;
    node.append_child("TAutomationField").append_attribute("DBFieldName") = "FilterNames";
  }
  std::ostringstream out;
  doc.save(out);
  return out.str();
}

// Reads from the device library, past the fields of the tree, so it shows what a write really
// reached. The start value -99 keeps a failed read from passing for a 0.
float LibFloat(const char* device, const char* field) {
  float value = -99;
  EXPECT_EQ(DVDC_GetValueAsFloat(device, field, -1, value), 0) << device << "." << field;
  return value;
}

// SetBeamAlign is called three times with the same file and tree. The first two calls each break
// one condition and must leave the mirror at 0; the third meets both and drives the set points.
TEST_F(SystemBeamPath, ANewConfigurationDrivesTiltMirrorsAndBeamDisplacersToTheirSetPoints) {
  TempFolder data;
  // The folder must be in place before the load, because the system's first update already reads
  // the alignment file from it.
  ScopedEnv folder("VESKARON_DATA", data.Path().c_str());
  ClearDataFolderCache();
  // The first input channel's set points for the sample's first dichroic and objective; the
  // beam displacer's Y lies within the tolerance of its current 0.
  std::ofstream(data / kAlignmentFileName)
      << "<DVAutoAlignment Version=\"1.0\"><MajorDichroic Type=\"405/488/561/640\">"
         "<Tiltmirror XValue=\"2\" YValue=\"0\" Index=\"0\"/><Scanner Type=\"Piezo\">"
         "<Objective Type=\"UPLSAPO 60XW\"><Beamdisplacer XValue=\"1.50\" YValue=\"0.00002\" Index=\"0\"/>"
         "</Objective></Scanner></MajorDichroic></DVAutoAlignment>";
  // The file lists its set points under the names of dichroic, scanner and objective, so the tree
  // needs the two position names that the plain sample does not carry.
  ASSERT_NO_FATAL_FAILURE(LoadSample(SampleWithPositionNames()));
  ClearDataFolderCache();
  ASSERT_NE(Sys().AlignmentFile(), nullptr);
  ASSERT_TRUE(Sys().AlignmentFile()->HasDocument()) << "the first update loads the file";
  TField* dichroic = dynamic_cast<TPositionDevice&>(SysDev("MajorDichroic")).GetPosition();

  // While the dichroic still moves nothing is driven.
  dichroic->SetFieldState(fsChanged);
  Sys().SetBeamAlign(dichroic);
  EXPECT_EQ(LibFloat("TiltMirror1", "X"), 0.0f);
  // Back to current, so that the next call differs from a valid one by its field alone.
  dichroic->SetFieldState(fsCurrent);
  // Another field than a position drives nothing either.
  Sys().SetBeamAlign(SysDev("MajorDichroic").GetFieldByIdx(1));
  EXPECT_EQ(LibFloat("TiltMirror1", "X"), 0.0f);

  Sys().SetBeamAlign(dichroic);
  // The tilt mirrors and displacers are nodes of the bus: their writes end in the bus's time.
  EXPECT_TRUE(EventsUntil([] { return LibFloat("TiltMirror1", "X") == 2.0f; }));
  // The set point for Y is the 0 it already had, so only X moves on this mirror.
  EXPECT_EQ(LibFloat("TiltMirror1", "Y"), 0.0f);
  EXPECT_TRUE(EventsUntil([] { return LibFloat("BeamDisplacer1", "X") == 1.5f; }));
  // Y is asked to go from 0 to 0.00002. A write would read back as that small number, so an exact
  // 0 shows that the axis was left out while X went to 1.5.
  EXPECT_EQ(LibFloat("BeamDisplacer1", "Y"), 0.0f) << "within the tolerance: not written";
  // The file holds entries for Index 0 only, which is the first channel and thus TiltMirror1 and
  // BeamDisplacer1.
  EXPECT_EQ(LibFloat("TiltMirror2", "X"), 0.0f) << "no set point for the second channel";
  // The transaction counts as busy until the library's message of its end arrives.
  ASSERT_EQ(Sys().BusyDevList().size(), 1u);
  // The entry stands for the transaction as a whole, which covers several devices, so it names
  // neither device nor field.
  EXPECT_EQ(Sys().BusyDevList()[0].DeviceName, "");
  EXPECT_EQ(Sys().BusyDevList()[0].FieldName, "");
}

TEST_F(SystemBeamPath, AnUnreadableAlignmentFileIsReportedAndGivesNoSetPoints) {
  TempFolder data;
  ScopedEnv folder("VESKARON_DATA", data.Path().c_str());
  ClearDataFolderCache();
  // Neither element is closed, so the parser must reject the text.
  std::ofstream(data / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"><Parameter>";
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  ClearDataFolderCache();
  const std::string prefix = "Cannot load " + (data / kAlignmentFileName).string() + ": ";
  // Only the start of the message is compared, as the reason after it is the parser's wording.
  // rfind with position 0 matches at the beginning or not at all. The count of 1 also rules out a
  // repeated report.
  EXPECT_EQ(std::count_if(FUI.Messages.begin(), FUI.Messages.end(),
                          [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }),
            1);
  ASSERT_NE(Sys().AlignmentFile(), nullptr);
  // The file object exists even after a failed load; having no document is what marks it, and the
  // parameters stay at their defaults.
  EXPECT_FALSE(Sys().AlignmentFile()->HasDocument());
  EXPECT_EQ(Sys().AlignParams(), TAlignParams());
}

TEST_F(SystemBeamPath, TheSampleBuildsTheRealBeamPathDevicesUnderTheRulesOfItsRoot) {
  TempFolder data;
  // The list of laser heads is written before the load so that the heads can take their
  // wavelengths from it.
  CreateSampleLaserHeadList(data);
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  EXPECT_NE(dynamic_cast<TPinhole*>(&SysDev("Pinhole")), nullptr);
  EXPECT_NE(dynamic_cast<TIris*>(&SysDev("Iris1")), nullptr);
  EXPECT_NE(dynamic_cast<TSidePort*>(&SysDev("SidePort")), nullptr);
  EXPECT_NE(dynamic_cast<TMajorDichroic*>(&SysDev("MajorDichroic")), nullptr);
  EXPECT_NE(dynamic_cast<TFilterWheelEmission*>(&SysDev("FilterWheelEmission")), nullptr);
  auto* splitter = dynamic_cast<TDichroicWheel*>(&SysDev("Beamsplitter12_34"));
  ASSERT_NE(splitter, nullptr) << "the beam splitters are dichroic wheels";
  // The cast above also accepts other kinds of dichroic wheel; this pins the exact class.
  EXPECT_TRUE(IsExactly<TBeamsplitter12_34>(splitter));

  // Every beam-path device finds the system root as its rules.
  for (const char* name : {"Pinhole", "Iris2", "SidePort", "MajorDichroic", "EmissionFilter1"})
    EXPECT_EQ(BeamPathSystemOf(SysDev(name)), static_cast<TBeamPathSystem*>(&Sys())) << name;

  // The rules see the units of the tree.
  const std::vector<TBeamPathTree::TChannelIris> irises = Sys().InputChannelIrises();
  ASSERT_EQ(irises.size(), 2u);
  EXPECT_EQ(irises[0].Iris, &SysDev("Iris1"));
  // Channels count from 0, so the second iris belongs to channel 1.
  EXPECT_EQ(irises[1].Channel, 1);
  EXPECT_FALSE(Sys().IsAuxChannel(0));
  // Auxiliary channels continue the numbering of the input channels: 0 and 1 are the two units, 2
  // is the first auxiliary one.
  EXPECT_TRUE(Sys().IsAuxChannel(2)) << "the external laser's channel";
  EXPECT_EQ(Sys().Pinhole(), &SysDev("Pinhole"));
  EXPECT_EQ(Sys().TubeLensPosition(), SysDev("TubeLens").GetMainField(0));
  EXPECT_EQ(Sys().SidePortPosition(), SysDev("SidePort").GetMainField(0));
  ASSERT_NE(Sys().PinholeLEDInPath(), nullptr);
  EXPECT_EQ(Sys().PinholeLEDInPath()->GetParent(), &SysDev("PinholeLED"));
  EXPECT_FALSE(Sys().IsISMDetectorActive());
  EXPECT_FALSE(Sys().IsTovaselInBeam());
  // Three laser heads and one external laser.
  EXPECT_EQ(Sys().AllLasers().size(), 4u) << "the external laser too";
  EXPECT_TRUE(Sys().ActiveLasers().empty());
  EXPECT_EQ(Sys().BeamPathAllLaserWavelengths(), Sys().GetAllLaserWavelengths(wtNominal));

  // With a laser on, a new alignment is needed unless the dichroic's position has no name: the
  // system keeps no alignment record.
  auto& dichroic = dynamic_cast<TMajorDichroic&>(SysDev("MajorDichroic"));
  EXPECT_FALSE(dichroic.CheckNeedAlignment());
  dynamic_cast<TLaserHead&>(SysDev("LaserHead561")).GetLaserEnabled()->SetFValue(true);
  EXPECT_EQ(Sys().ActiveLasers(), (std::vector<TBeamLaser>{{561, 1}}));
  // The expected value is taken from the dichroic's own position name, so the check holds whether
  // or not the sample gives that position a name.
  EXPECT_EQ(dichroic.CheckNeedAlignment(), !dichroic.GetCurrentPositionString().empty());
}

TEST_F(SystemBeamPath, BlockingTheAiryAdjustmentLivesInTheCoordinator) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  EXPECT_FALSE(Sys().BlockAiryAdjustment());
  Sys().SetBlockAiryAdjustment(true);
  // Set through the root and read through the coordinator: both must see one flag, not two copies.
  EXPECT_TRUE(Sys().BeamPath().BlockAiryAdjustment());
  Sys().SetBlockAiryAdjustment(false);
  EXPECT_FALSE(Sys().BlockAiryAdjustment());
}

TEST_F(SystemBeamPath, TheSafetyCheckReadsTheMicroscopeControlOfTheSystem) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  auto* mode = FieldOfClass<TSafetyMode>("SecureBusMaster");
  auto* mask = FieldOfClass<TCombiEventMask>("SecureBusMaster");
  auto* water = FieldOfClass<TWaterError>("Watermonitor");
  ASSERT_TRUE(mode != nullptr && mask != nullptr && water != nullptr);
  // Mode, event mask and water error all start without a fault, so the heartbeat alone decides the
  // first checks.
  mode->SetFValue(int64_t{0});
  mask->SetFValue(int64_t{0});
  water->SetFValue(int64_t{0});
  // A leftover text shows that a passing check empties the message instead of leaving it alone.
  std::string msg = "stale";
  // The sample's master is a real one: without a recent heartbeat normal operation is refused.
  ResetHeartbeatTime();
  EXPECT_FALSE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg.rfind("Interlock system malfunction", 0), 0u) << msg;
  // The time is set back rather than waited for: 500 ms beyond the timeout makes the 10.5 s named
  // below.
  StoreHeartbeatTime(MonotonicMs() - kHeartbeatTimeoutMs - 500);
  EXPECT_FALSE(CheckLiveInterlock(msg)) << "a heartbeat 10.5 s old";
  // This heartbeat has to stay recent for the checks that follow, which each change one other
  // input.
  StoreHeartbeatTime(MonotonicMs());
  EXPECT_TRUE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg, "");
  // 0xC0000000 sets bits 31 and 30. Cast to int32_t it becomes -1073741824, and widening keeps the
  // sign, so the field holds the mask as a signed 32-bit number.
  mask->SetFValue(int64_t{static_cast<int32_t>(0xC0000000u)});
  EXPECT_TRUE(CheckLiveInterlock(msg)) << "the two top bits are no interlock events";
  // Cleared again so that the refusals below come from the mode alone.
  mask->SetFValue(int64_t{0});
  mode->SetFValue(int64_t{1});
  EXPECT_FALSE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg, "Maintenance mode activated: lasers deactivated.");
  mode->SetFValue(int64_t{7});
  EXPECT_FALSE(CheckLiveInterlock(msg)) << "an unknown mode fails closed";
  EXPECT_FALSE(msg.empty());

  // Without instrument the check fails as without master.
  FDVAI.reset();
  EXPECT_FALSE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg, "Secure bus master not available");
}

TEST_F(SystemBeamPath, AMasterWithoutItsEventMaskFailsClosed) {
  // LoadSample expects no system error, so a configuration without this field still loads, and the
  // refusal has to come from the check itself.
  ASSERT_NO_FATAL_FAILURE(
      LoadSample(SampleReplaced("<TCombiEventMask DBFieldName=\"CombiEventMask\"/>", "")));
  FieldOfClass<TSafetyMode>("SecureBusMaster")->SetFValue(int64_t{0});
  FieldOfClass<TWaterError>("Watermonitor")->SetFValue(int64_t{0});
  std::string msg;
  EXPECT_FALSE(CheckLiveInterlock(msg));
  EXPECT_FALSE(msg.empty());
}

TEST_F(SystemBeamPath, ShuttersCloseAndDetectorsSwitchOffInOneTransactionOfTheLibrary) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  MessageDispatch dispatch;
  // Asks the library for the value and converts it to bool first, because std::get throws when the
  // variant holds another type.
  const auto libraryBool = [](TField& field) {
    return std::get<bool>(ConvertFieldValue(field.GetValue(-1), vtBool, false));
  };
  const std::vector<std::string> shutters = {"LaserShutter1", "LaserShutter2"};
  const std::vector<std::string> detectors = {"Detector1", "Detector2"};
  // Everything is switched on and confirmed first; otherwise the later checks for off would pass
  // without anything having happened. The list holds pointers to avoid copying the vectors.
  for (const std::vector<std::string>* names : {&shutters, &detectors})
    for (const std::string& name : *names) {
      // The detectors are nodes of the bus: their writes end in the bus's time, not at once.
      TAutomationField& field = FieldOf(name);
      field.SetValue(TVariant(true), 0);
      ASSERT_TRUE(dispatch.Until([&] { return libraryBool(field); })) << name;
    }
  PrepareSystemWin().RegisterDVDCMsgHandler();
  Sys().DisableDetectors(nullptr);
  for (const std::string& name : detectors)
    EXPECT_TRUE(dispatch.Until([&] { return !libraryBool(FieldOf(name)); })) << name;
  // Checked before CloseShutter, the only moment that shows that switching off the detectors
  // leaves the shutters alone.
  for (const std::string& name : shutters) EXPECT_TRUE(libraryBool(FieldOf(name))) << name << " stays open";
  Sys().CloseShutter(nullptr);
  PrepareSystemWin().UnregisterDVDCMsgHandler();
  for (const std::string& name : shutters)
    EXPECT_TRUE(dispatch.Until([&] { return !libraryBool(FieldOf(name)); })) << name;
}

TEST_F(SystemBeamPath, TheOpticalUnitDrawsItsTitleBarUpToTheFirstCorner) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  TMOU* mou = Sys().GetMOU();
  ASSERT_NE(mou, nullptr);
  const TRect bounds = mou->Bounds();
  // The margin of 40 pixels keeps the box's right and bottom edges inside the image.
  QImage image(bounds.Right + 40, bounds.Bottom + 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter, so the drawing is complete before the pixels are read.
    QPainter painter(&image);
    mou->Draw(painter, false, 0, 0);
  }
  // The sample's first corner is at x 720: the bar ends there, the box goes on to its right edge.
  const int y = bounds.Top + 12;
  EXPECT_NE(image.pixelColor(bounds.Left + 2, y), QColor(Qt::white)) << "inside the bar";
  EXPECT_NE(image.pixelColor(700, y), QColor(Qt::white)) << "inside the bar";
  // Makes sure that x 740 still lies within the box; beyond its edge a white pixel would prove
  // nothing about the bar.
  ASSERT_GT(bounds.Right, 740);
  EXPECT_EQ(image.pixelColor(740, y), QColor(Qt::white)) << "beyond the first corner";
}

// The usable external lasers: auxiliary channel i with attenuator and shutter, and external
// laser i with its wavelength field.
class ExternalLasers : public SystemTest {
 protected:
  // The fake library has just one attenuator and one shutter device. The channels built by Aux
  // share them, as the tests look at which elements exist and not at their values.
  void SetUp() override {
    SystemTest::SetUp();
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& attenuator = library.AddDevice("Att");
    FakeAutomationLibrary::AddField(attenuator, "Position", vtInt, 0, 11);
    FakeAutomationLibrary::AddField(attenuator, "Steps", vtInt, 0, 1000);
    FakeAutomationLibrary::AddField(attenuator, "Intensity", vtFloat, 0, 100);
    FakeAutomationLibrary::AddField(library.AddDevice("Shut"), "Enabled", vtBool);
    library.Bind();
  }
  // Builds the XML of one auxiliary channel, leaving out the attenuator or the shutter on request.
  // With i = 1, true and false give Aux1 holding A1 and no shutter.
  static std::string Aux(int i, bool attenuator, bool shutter) {
    const std::string n = std::to_string(i);
    return "<TAuxChannel Name=\"Aux" + n + "\">" +
           (attenuator ? "<TPolAttenuator Name=\"A" + n +
                             "\" DBDeviceName=\"Att\"><TPosition DBFieldName=\"Position\"/><TPositionSteps "
                             "DBFieldName=\"Steps\"/><TPositionIntensity "
                             "DBFieldName=\"Intensity\"/></TPolAttenuator>"
                       : "") +
           (shutter ? "<TShutter Name=\"S" + n +
                          "\" DBDeviceName=\"Shut\"><TEnabled DBFieldName=\"Enabled\"/></TShutter>"
                    : "") +
           "</TAuxChannel>";
  }
  // The wavelength element names no database device or field, unlike those of the channel, so the
  // fake library needs no entry for it.
  static std::string Laser(int i, bool wavelength) {
    const std::string n = std::to_string(i);
    return "<TCustomLaserContainer Name=\"Ext" + n + "\"><TCustomLaser Name=\"X" + n + "\">" +
           (wavelength ? "<TAUXWavelength Name=\"W" + n + "\"/>" : "") +
           "</TCustomLaser></TCustomLaserContainer>";
  }
};

TEST_F(ExternalLasers, PairsChannelAndLaserByIndexAndSkipsIncompleteOnes) {
  // 0: complete; 1: channel without shutter; 2: laser without wavelength; 3: channel without
  // attenuator; 4: complete; 5: channel without laser.
  LoadSystem("<TMOU Name=\"MOU\"><TExcitationUnit Name=\"E\"><TInputChannel Name=\"I0\"/>" +
             Aux(0, true, true) + Aux(1, true, false) + Aux(2, true, true) + Aux(3, false, true) +
             Aux(4, true, true) + Aux(5, true, true) + "</TExcitationUnit></TMOU>" + Laser(0, true) +
             Laser(1, true) + Laser(2, false) + Laser(3, true) + Laser(4, true));
  TExtLasWrapper lasers;
  ASSERT_TRUE(GetValidExtLasers(&Sys(), &lasers));
  // Of the six indexes only 0 and 4 have all parts. Index 5 has a complete channel, but the laser
  // list ends at 4.
  ASSERT_EQ(lasers.ExtLas.size(), 2u);
  ASSERT_EQ(lasers.AuxChan.size(), 2u);
  EXPECT_EQ(lasers.ExtLas[0]->GetName(), "X0");
  EXPECT_EQ(lasers.AuxChan[0]->GetName(), "Aux0");
  // The two lists stay in step: slot 1 holds laser 4 and channel 4, because a skipped index leaves
  // no gap in either list.
  EXPECT_EQ(lasers.ExtLas[1]->GetName(), "X4");
  EXPECT_EQ(lasers.AuxChan[1]->GetName(), "Aux4");

  // Appends to what the wrapper holds.
  ASSERT_TRUE(GetValidExtLasers(&Sys(), &lasers));
  // The second call finds the same two pairs and adds them again without looking for duplicates: 2
  // + 2 = 4. A caller who wants a fresh list passes an empty wrapper.
  EXPECT_EQ(lasers.ExtLas.size(), 4u);
  EXPECT_FALSE(GetValidExtLasers(&Sys(), nullptr));
  EXPECT_FALSE(GetValidExtLasers(nullptr, &lasers));
}

TEST_F(ExternalLasers, NoneWithoutExcitationUnitOrUsablePair) {
  // A complete laser, but no optical unit and so no channel to pair it with.
  LoadSystem(Laser(0, true));
  TExtLasWrapper lasers;
  EXPECT_FALSE(GetValidExtLasers(&Sys(), &lasers));
  // Now the unit exists, but its only channel has no shutter, so index 0 fails although the laser
  // is complete.
  LoadSystem("<TMOU Name=\"MOU\"><TExcitationUnit Name=\"E\">" + Aux(0, true, false) +
             "</TExcitationUnit></TMOU>" + Laser(0, true));
  EXPECT_FALSE(GetValidExtLasers(&Sys(), &lasers));
  // The same wrapper went through both calls, so neither failure left half a pair behind.
  EXPECT_TRUE(lasers.ExtLas.empty());
}

}  // namespace
}  // namespace vsk::test
