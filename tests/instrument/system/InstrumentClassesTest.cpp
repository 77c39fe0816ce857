// The classes of the instrument tree: the class table, classes that keep their attributes, the
// laser head and attenuator, and the member lookups of the instrument's units.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "instrument/model/BDPainting.h"

#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

using InstrumentClasses = SystemTest;

// The class table and kInstrumentClassNames must agree: a name without a factory stops the test,
// and a factory registered under another class's name shows up in ClassName(). The count is
// written out as a number, so adding a class to the table means changing it here as well.
TEST_F(InstrumentClasses, EveryNameOfTheTableBuildsAnObjectOfThatClass) {
  const TBDClassTable& table = InstrumentClassTable();
  EXPECT_EQ(table.Count(), 139);
  auto root = MakeInstrument();
  pugi::xml_document doc;
  for (const char* name : kInstrumentClassNames) {
    SCOPED_TRACE(name);
    const TBDClassTable::TFactory factory = table.Find(name);
    ASSERT_NE(factory, nullptr);
    pugi::xml_node node = doc.append_child(name);
    // The element carries nothing but its name, so every class of the list has to build from an
    // element without fields, paths or a DBDeviceName.
    node.append_attribute("Name") = name;
    EXPECT_EQ(factory(*root, node)->ClassName(), name);
  }
  // Names that must have no factory. "tlcu" differs from the table's TLCU in case alone, so the
  // lookup has to be case-sensitive.
  for (const char* outside :
       {"TSystem", "TDVAI", "TPositionDevice", "TWheelDevice", "TDragFrameField", "tlcu"})
    EXPECT_EQ(table.Find(outside), nullptr) << outside;
}

TEST_F(InstrumentClasses, TheBeamPathNamesBuildTheBeamPathDevices) {
  auto root = MakeInstrument();
  pugi::xml_document doc;
  // The result of Find() is called without a null check, so this helper may be given only names
  // that are in the table.
  const auto make = [&](const char* name) {
    pugi::xml_node node = doc.append_child(name);
    node.append_attribute("Name") = name;
    return InstrumentClassTable().Find(name)(*root, node);
  };
  EXPECT_NE(dynamic_cast<TPinhole*>(make("TPinhole")), nullptr);
  EXPECT_NE(dynamic_cast<TIris*>(make("TIris")), nullptr);
  EXPECT_NE(dynamic_cast<TLockPinhole*>(make("TLockPinhole")), nullptr);
  EXPECT_NE(dynamic_cast<TSlipMirrorFB*>(make("TSlipMirrorFB")), nullptr);
  EXPECT_NE(dynamic_cast<TShutter*>(make("TShutter")), nullptr);
  EXPECT_NE(dynamic_cast<TMajorDichroic*>(make("TMajorDichroic")), nullptr);
  EXPECT_NE(dynamic_cast<TFilterTurret*>(make("TFilterTurret")), nullptr);
  EXPECT_NE(dynamic_cast<TBrightness*>(make("TBrightness")), nullptr);
  // The three splitters are cast to their shared base TDichroicWheel; their exact class is covered
  // by the ClassName() check of the test above.
  for (const char* splitter : {"TDichroicWheelExitPort", "TBeamsplitter12_34", "TBeamsplitter1234_56"})
    EXPECT_NE(dynamic_cast<TDichroicWheel*>(make(splitter)), nullptr) << splitter;
  EXPECT_NE(dynamic_cast<TIllumination*>(make("TAlignmentLED")), nullptr);
}

// The index is the position in kInstrumentClassNames, as the round trip through TPinhole shows. A
// name that does not match character for character gives -1, and so do the empty string and a name
// with a trailing space.
TEST_F(InstrumentClasses, FindsTheIndexOfAClassNameInExactCase) {
  EXPECT_EQ(GetBDObjClassIdx("TOpPath"), 0);
  EXPECT_EQ(GetBDObjClassIdx("TTCSPC"), 138);
  EXPECT_EQ(kInstrumentClassNames[GetBDObjClassIdx("TPinhole")], std::string("TPinhole"));
  for (const char* none : {"tpinhole", "TPINHOLE", "", "TSystem", "TPinhole "})
    EXPECT_EQ(GetBDObjClassIdx(none), -1) << none;
}

TEST_F(InstrumentClasses, ClassesWithoutBehaviourOfTheirOwnWriteBackEveryAttribute) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  // The empty library has no device called Absent, yet the attribute has to survive the load and
  // the save, as do Custom, Note and Extra. Y2 is no number: it is read as 0 and therefore saved
  // as 0, not as the text it had.
  LoadSystem(
      "<TMicControl Name=\"MC\"><TSecureBusMaster Name=\"SBM\" DBDeviceName=\"Absent\" Custom=\"7\">"
      "<TSafetyMode DBFieldName=\"SafetyMode\" Note=\"kept\"/></TSecureBusMaster>"
      "<TTCSPC Name=\"T\" Serial=\"SN-1\" Extra=\"x\"/></TMicControl>"
      "<TMOU Name=\"MOU\" X1=\"40\" Y1=\"2\" X2=\"50\" Y2=\"oops\"/>");
  const std::string saved = (FFolder / "saved.conf").string();
  ASSERT_TRUE(FDVAI->SaveConfig(saved));
  const std::string text = ReadFileText(saved);
  for (const char* kept :
       {"Custom=\"7\"", "DBDeviceName=\"Absent\"", "Note=\"kept\"", "DBFieldName=\"SafetyMode\"",
        "Serial=\"SN-1\"", "Extra=\"x\"", "X1=\"40\"", "Y2=\"0\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
  auto* mou = dynamic_cast<TMOU*>(Sys().GetMOU());
  ASSERT_NE(mou, nullptr);
  // The title ends at X1, so its width is 40 less the unit's left bound.
  EXPECT_EQ(mou->GetTitleRect().Width(), 40 - mou->Bounds().Left);
}

// A laser head, its attenuator and the next device, on the fake library.
class LaserHeadTest : public SystemTest {
 protected:
  // Loads a beam path Head, Att, Next that crosses from the laser unit into another container.
  // headFields is pasted inside the TLaserHead element and headAttributes into its opening tag, so
  // each test chooses what the head is given. The assembly's attenuator and the main attenuator
  // both sit on the device Wheel.
  void LoadLaser(const std::string& headFields, const std::string& wavelength = "640",
                 const std::string& headAttributes = "") {
    // The devices and their fields are added first, then bound, and the configuration comes last,
    // because its DBDeviceName and DBFieldName attributes refer to what the library holds by then.
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& driver = library.AddDevice("Driver");
    FakeAutomationLibrary::AddField(driver, "Intensity", vtFloat, 0, 100);
    FakeAutomationLibrary::AddField(driver, "Output", vtBool);
    FakeAutomationLibrary::AddField(driver, "CW", vtBool);
    // The driver offers this field, but kAllFields has no element for it, and with those fields
    // GetOffsetCoarse() is null.
    FakeAutomationLibrary::AddField(driver, "Offset", vtFloat);
    FakeAutoDevice& wheel = library.AddDevice("Wheel");
    FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 0, 11);
    library.Bind();
    LoadSystem("<TLCU Name=\"L\"><TLaserAssembly Name=\"LA\" Wavelength=\"" + wavelength +
               "\"><TLaserHead Name=\"Head\" DBDeviceName=\"Driver\" HeadName=\"LDH 640\" " + headAttributes +
               "><TOpPath To=\"Att\"/>" + headFields +
               "</TLaserHead><TAttenuator Name=\"Att\" Label=\"Attenuator\" DBDeviceName=\"Wheel\"><TOpPath "
               "To=\"Next\"/>"
               "<TPosition DBFieldName=\"Position\"/></TAttenuator></TLaserAssembly>"
               "<TMainAttenuator Name=\"Main\" DBDeviceName=\"Wheel\"><TPosition DBFieldName=\"Position\"/>"
               "</TMainAttenuator></TLCU><TContainer Name=\"U\"><TDevice Name=\"Next\"/></TContainer>");
  }
  // The cast to a reference throws std::bad_cast when the device is of another class, so callers
  // need no null check.
  TLaserHead& Head() const { return dynamic_cast<TLaserHead&>(SysDev("Head")); }
  // Returns the device's first path of type ptLaser, or null when it has none. The configuration
  // holds plain TOpPath elements; the laser paths are built from them during the load.
  TOpPath* LaserPathOf(const std::string& device) const {
    for (TOpPath* path : SysDev(device).OpPathList())
      if (path->PathType() == ptLaser) return path;
    return nullptr;
  }
  // With these three fields the head loads without error; leaving out TLaserCW, as the next test
  // does, puts it in error.
  static constexpr char kAllFields[] =
      "<TLaserIntensity DBFieldName=\"Intensity\"/><TLaserEnabled DBFieldName=\"Output\"/>"
      "<TLaserCW DBFieldName=\"CW\"/>";
};

TEST_F(LaserHeadTest, NeedsItsIntensityOutputAndContinuousWaveFields) {
  LoadLaser("<TLaserIntensity DBFieldName=\"Intensity\"/><TLaserEnabled DBFieldName=\"Output\"/>");
  EXPECT_TRUE(Head().HasError());
  EXPECT_EQ(Head().ErrorString(), kErrFieldMissing);
  auto* assembly = dynamic_cast<TLaserAssembly*>(Head().GetParent());
  ASSERT_NE(assembly, nullptr);
  EXPECT_EQ(assembly->GetLaserHead(), nullptr) << "a head in error is no member";
  EXPECT_EQ(assembly->GetLaserHead(), nullptr) << "and is not cached";
}

// The path is visible while the output is on and the intensity is above 0, but an output still in
// fsUpdating leaves the last visibility standing. The steps are: on at 50, off but pending, off
// and confirmed, then on again at intensity 0.
TEST_F(LaserHeadTest, TheLaserPathShowsOnlyWhileTheLaserShinesAsConfirmed) {
  LoadLaser(kAllFields);
  ASSERT_FALSE(Head().HasError()) << Head().ErrorString();
  EXPECT_EQ(Head().GetOffsetCoarse(), nullptr) << "the coarse offset is optional";
  TOpPath* own = LaserPathOf("Head");
  TOpPath* downstream = LaserPathOf("Att");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(downstream, nullptr);
  // The laser path listed at Att starts at the head, not at Att: FromDev() is the source of the
  // light, while ToDev() is the device that follows Att.
  EXPECT_EQ(downstream->FromDev(), &Head());
  EXPECT_EQ(downstream->ToDev(), &SysDev("Next"));

  TField* intensity = Head().GetLaserIntensity();
  TField* output = Head().GetLaserEnabled();
  intensity->SetFValue(50.0);
  output->SetFValue(true);
  // The values were set directly on the fields, so the test asks for the refresh itself. Further
  // down, AfterFieldChange() brings it about for the field that changed.
  Head().UpdateOpPaths();
  EXPECT_TRUE(own->PathShow());
  EXPECT_TRUE(downstream->PathShow());

  // Switched off but not yet confirmed: the path keeps its visibility.
  output->SetFValue(false);
  output->SetFieldState(fsUpdating);
  Head().UpdateOpPaths();
  EXPECT_TRUE(own->PathShow());
  output->SetFieldState(fsCurrent);
  // Between the two checks only the field's state has changed, not its value. The confirmed state
  // is what lets the path go dark now.
  Head().AfterFieldChange(output);
  EXPECT_FALSE(own->PathShow());
  EXPECT_FALSE(downstream->PathShow()) << "the paths downstream copy the visibility";

  // An intensity of 0 hides the path with the output on.
  output->SetFValue(true);
  intensity->SetFValue(0.0);
  Head().AfterFieldChange(intensity);
  EXPECT_FALSE(own->PathShow());
}

TEST_F(LaserHeadTest, OutputChangesAreReportedToTheSystem) {
  LoadLaser(kAllFields);
  std::vector<TField*> reported;
  // The hook is global and its lambda refers to the local vector, so it has to be cleared before
  // the test returns; a later report would otherwise write into a vector that no longer exists.
  GOnLaserOutputChange = [&](TLaserHead&, TField& field) { reported.push_back(&field); };
  Head().AfterFieldChange(Head().GetLaserIntensity());
  Head().AfterFieldChange(Head().GetLaserEnabled());
  GOnLaserOutputChange = nullptr;
  EXPECT_EQ(reported, (std::vector<TField*>{Head().GetLaserEnabled()}));
}

TEST_F(LaserHeadTest, WavelengthAndCatalogueValuesComeFromTheHeadName) {
  // The wavelength must be a plain number: "640nm" counts as 0, not as 640, and this 0 is what
  // SaveConfig() writes back at the end.
  LoadLaser(kAllFields, "640nm");
  EXPECT_EQ(Head().Wavelength(wtReal), 0) << "a unit behind the number is no wavelength";
  EXPECT_EQ(Head().Wavelength(wtNominal), 0) << "no catalogue";
  EXPECT_EQ(Head().GetMaxFrequency(), 0);
  EXPECT_FALSE(Head().GetHasCW());
  TempFolder data;
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the catalogue is read.
  std::ofstream(data / kLaserHeadListFileName)
      << "<LaserHeadList><LaserHead name=\"LDH 640\" wl=\"638\" maxfrequency=\"80000000\" extrawarmup=\"30\" "
         "hascw=\"True\"/></LaserHeadList>";
  CreateLaserHeadList(data.Path().string() + "/");
  // The head was loaded before the catalogue existed and finds its entry all the same, so these
  // values are looked up when asked for and not fixed at load time.
  EXPECT_EQ(Head().Wavelength(wtNominal), 638);
  EXPECT_EQ(Head().GetMaxFrequency(), 80000000);
  EXPECT_EQ(Head().GetExtraWarmup(), 30);
  EXPECT_TRUE(Head().GetHasCW());
  const std::string saved = (FFolder / "saved.conf").string();
  ASSERT_TRUE(FDVAI->SaveConfig(saved));
  EXPECT_NE(ReadFileText(saved).find("HeadName=\"LDH 640\""), std::string::npos);
  EXPECT_NE(ReadFileText(saved).find("Wavelength=\"0\""), std::string::npos);
}

TEST_F(LaserHeadTest, WithTheAdjustmentBlockedASwitchedLaserIsOnlyLogged) {
  LoadLaser(kAllFields);
  const char* line = "Position of tube lens and pinhole not adjusted. BlockAiryAdjustment = true.";
  // Counts the exact line among all the logged ones, so the checks below can tell a second entry
  // from the first.
  const auto logged = [&] {
    return FFake->Read<size_t>(
        [&](FakeAutomationState& s) { return std::count(s.LogLines.begin(), s.LogLines.end(), line); });
  };
  Head().AfterFieldChange(Head().GetLaserEnabled());
  EXPECT_EQ(logged(), 0u);
  Sys().SetBlockAiryAdjustment(true);
  Head().AfterFieldChange(Head().GetLaserEnabled());
  EXPECT_EQ(logged(), 1u);
  Head().AfterFieldChange(Head().GetLaserIntensity());
  EXPECT_EQ(logged(), 1u) << "only the output switch concerns the beam path";
}

// The dial of a laser head: a disc in the laser's colour whose size follows the intensity.
TEST_F(LaserHeadTest, TheDialGrowsWithTheIntensity) {
  std::filesystem::create_directories(FFolder / "Images");
  QImage icon(48, 48, QImage::Format_ARGB32);
  // A fully transparent icon leaves the dial as the only thing the pixel checks can meet besides
  // the green canvas.
  icon.fill(Qt::transparent);
  ASSERT_TRUE(icon.save(QString::fromStdString((FFolder / "Images" / "Dial.png").string())));
  TempFolder data;
  std::ofstream(data / kLaserHeadListFileName)
      << "<LaserHeadList><LaserHead name=\"LDH 640\" wl=\"640\"/></LaserHeadList>";
  // The catalogue says 640 nm just as the configuration does, so the expected colour is the same
  // whichever of the two the dial goes by.
  CreateLaserHeadList(data.Path().string() + "/");
  LoadLaser(kAllFields, "640", "Image=\"Dial.png\"");
  ASSERT_FALSE(Head().HasError()) << Head().ErrorString();
  ASSERT_EQ(Head().IconList().size(), 1u);
  const QColor laser = ToQColor(WLtoColor(640));
  const auto draw = [&](double intensity) {
    Head().GetLaserIntensity()->SetFValue(intensity);
    QImage canvas(48, 48, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    QPainter painter(&canvas);
    // The offset cancels the head's absolute position in the diagram. Its icon then falls on the
    // origin of the canvas, with the centre of the dial at 24, 24.
    Head().DrawIcon(painter, -Head().GetLocAbs().X, -Head().GetLocAbs().Y);
    return canvas;
  };
  // A pixel matches when each colour channel differs by less than 40, so it need not have the
  // exact shade.
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
  };
  struct Probe {
    double Intensity;
    int Offset;  // from the centre, to the right
    bool Laser;  // in the laser's colour, else white
  };
  // At 50 the coloured disc is 32 wide, a radius of 16: offset 12 lies inside it and 19 on the
  // white around it. At 0 the radius is 8, so 12 is already white, and at 100 it is 24, so 20 is
  // still coloured.
  for (const Probe probe :
       {Probe{50, 12, true}, Probe{50, 19, false}, Probe{0, 12, false}, Probe{100, 20, true}}) {
    SCOPED_TRACE(std::to_string(probe.Intensity) + "% at +" + std::to_string(probe.Offset));
    const QImage picture = draw(probe.Intensity);
    const QColor pixel = picture.pixelColor(24 + probe.Offset, 24);
    EXPECT_TRUE(near(pixel, probe.Laser ? laser : QColor(Qt::white))) << pixel.name().toStdString();
  }
  // The corner is about 34 pixels from the centre, beyond the radius of 24 that the dial has at
  // full intensity.
  EXPECT_EQ(draw(50).pixelColor(0, 0), QColor(Qt::green)) << "the corners let the diagram through";
}

struct DialCase {
  double Intensity;
  int32_t Diameter;
};
// DialDiameter() is static and needs no loaded instrument, so this suite does without the
// SystemTest fixture.
class DialDiameter : public ::testing::TestWithParam<DialCase> {};
TEST_P(DialDiameter, GrowsWithTheIntensity) {
  EXPECT_EQ(TLaserHead::DialDiameter(GetParam().Intensity), GetParam().Diameter);
}
// The diameter grows in a straight line from 16 at 0 to 48 at 100, that is by 0.32 per percent.
// 76.5625 gives exactly 40.5 and must come out as 40, so a half is not rounded up.
INSTANTIATE_TEST_SUITE_P(Intensities, DialDiameter,
                         ::testing::Values(DialCase{0, 16}, DialCase{50, 32}, DialCase{100, 48},
                                           DialCase{25, 24}, DialCase{76.5625, 40}),
                         [](const ::testing::TestParamInfo<DialCase>& info) {
                           // A test name may not contain a decimal point, so the intensity is
                           // scaled by 100 first: 76.5625 becomes Percent7656 and 50 becomes
                           // Percent5000.
                           return "Percent" + std::to_string(static_cast<int>(info.param.Intensity * 100));
                         });

TEST_F(LaserHeadTest, AnAttenuatorWithoutCalibrationSaysSoAndTransmitsEverything) {
  LoadLaser(kAllFields);
  // The attenuator of the laser assembly asks for its laser's nominal wavelength (0 without a
  // catalogue), naming its label; the main attenuator for those of its unit's lasers, naming
  // itself.
  ASSERT_EQ(FUI.Messages.size(), 2u);
  EXPECT_EQ(FUI.Messages[0], "No calibration found for Attenuator\r\n  Missing wavelength: 0 nm");
  EXPECT_EQ(FUI.Messages[1], "No calibration found for Main\r\n  Missing wavelengths: 0 nm");
  auto& attenuator = dynamic_cast<TAttenuator&>(SysDev("Att"));
  // Starts at 0.5 so that the 1 expected below must come from the call: without a calibration
  // GetTransmission() returns false but still writes full transmission.
  float trans = 0.5f;
  EXPECT_FALSE(attenuator.GetTransmission(640, trans));
  EXPECT_EQ(trans, 1.0f);
  auto* lcu = dynamic_cast<TLCU*>(Sys().GetLCUByIdx(0));
  ASSERT_NE(lcu, nullptr);
  EXPECT_EQ(lcu->GetAttenuatorCount(), 0)
      << "the attenuator is the assembly's, the main one is no TAttenuator";
  EXPECT_NE(lcu->GetMainAttenuator(), nullptr);
  // The assembly contains no main attenuator itself and hands out that of its unit.
  EXPECT_EQ(lcu->GetLaserAssemblyByIdx(0)->GetMainAttenuator(), lcu->GetMainAttenuator());
}

TEST_F(InstrumentClasses, UnitsFindTheirMembersByClass) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  LoadSystem(
      "<TMOU Name=\"MOU\"><TExcitationUnit Name=\"E\"><TInputChannel Name=\"I0\"/><TAuxChannel Name=\"Aux\"/>"
      "<TInputChannel Name=\"I2\"/></TExcitationUnit></TMOU>"
      "<TContainer Name=\"Other\"><TLCU Name=\"Nested\"/></TContainer><TLCU Name=\"Top\"/>"
      "<TCustomLaserContainer Name=\"Ext\"><TCustomLaser Name=\"X\" Serial=\"1\"><TAUXWavelength Name=\"W\"/>"
      "</TCustomLaser></TCustomLaserContainer>");
  TExcitationUnit* excitation = Sys().GetMOU()->GetExcitationUnit();
  ASSERT_NE(excitation, nullptr);
  // An auxiliary channel counts as an input channel too, hence three inputs with one auxiliary
  // among them. Its input index of 1 is its place among all three.
  EXPECT_EQ(excitation->GetInputChannelCount(), 3);
  EXPECT_EQ(excitation->GetAUXChannelCount(), 1);
  EXPECT_EQ(excitation->GetAUXChannelByIdx(0)->GetInputChannelIndex(), 1);
  EXPECT_EQ(excitation->GetInputChannelByIdx(3), nullptr);
  EXPECT_EQ(Sys().GetLCUCount(), 1) << "only units directly below the root";
  EXPECT_EQ(Sys().GetLCUByIdx(0)->GetLCUIndex(), 0);
  // The MOU is container 0 of the root, which makes Other container 1. The unit inside Other is
  // left out of the system's count and reports -1 as its index.
  auto* nested =
      dynamic_cast<TLCU*>(static_cast<TContainer*>(Sys().GetContainerByIdx(1))->GetContainerByIdx(0));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetLCUIndex(), -1);
  EXPECT_EQ(Sys().GetCustomLaserCount(), 1);
  TCustomLaser* laser = Sys().GetCustomLaserByIdx(0)->GetCustomLaser();
  ASSERT_NE(laser, nullptr);
  EXPECT_NE(laser->GetWavelength(), nullptr);
  // The external laser feeds the auxiliary channel of its index: channel 1.
  laser->GetWavelength()->SetFValue(int64_t{0});
  // The pair is the wavelength 0 just set and the input channel 1, where Aux sits. A laser that is
  // not enabled belongs to the list of all lasers but not to the active ones.
  EXPECT_EQ(Sys().GetAllLaserWavelengthsAndIndex(wtReal), (std::vector<TSetpointInfo>{{0, 1}}));
  EXPECT_TRUE(Sys().GetActiveLaserWavelengthsAndIndex(wtReal).empty());
  laser->SetEnabled(true);
  EXPECT_EQ(Sys().GetActiveLaserWavelengthsAndIndex(wtReal).size(), 1u);
}

}  // namespace
}  // namespace vsk::test
