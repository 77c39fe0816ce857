// The alignment file: parameters, set-point lookups for the configuration of the beam path, and
// saves that keep the previous file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "instrument/system/AlignmentFile.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// An alignment file is written to a temporary folder, loaded, queried and saved again, and the
// results are read back from the object or from the file on disk. TAlignmentFile gets the
// dichroic, scanner and objective through a callback, so a test changes FConfig and the next
// lookup or save follows without a reload. Load has to run first, because lookups and saves work
// on the document it keeps. Saves are checked by parsing the written file afresh, and failed ones
// by comparing its text with what was there before.
const char kFile[] = R"(<?xml version="1.0"?>
<DVAutoAlignment Version="1.0">
  <Parameter>
    <NumFrames Value="50"/>
    <Tiltmirror XValue="2.5" YValue="x"/>
    <FocusFromSample><AiryBinning Value="8"/><ErrorParams><ErrorLimFine Value="0.5"/></ErrorParams></FocusFromSample>
    <Pinhole><ErrorParams><StepIncCoarse Value="12"/><StepIncFine Value="1.5"/></ErrorParams></Pinhole>
  </Parameter>
  <MajorDichroic Type="DM488">
    <Tiltmirror XValue="12.5" YValue="7" Index="0"/>
    <Tiltmirror XValue="100" YValue="200" Index="1"/>
    <Scanner Type="Piezo">
      <Objective Type="Obj60x">
        <Setpoint Wavelength="487.6" Index="1" XValue="10.25" YValue="20.50"/>
        <Setpoint Wavelength="488" Index="0" XValue="1.00" YValue="2.00"/>
        <Setpoint Wavelength="640.5" XValue="3.00" YValue="-1.00"/>
        <Setpoint Wavelength="561" Index="0" XValue="5.00"/>
        <Beamdisplacer XValue="0.50" YValue="0.75" Index="1"/>
      </Objective>
      <Objective Type="Obj60x">
        <Setpoint Wavelength="405" Index="0" XValue="9.00" YValue="9.00"/>
      </Objective>
    </Scanner>
  </MajorDichroic>
</DVAutoAlignment>
)";

class AlignmentFile : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends as they are, so the file can later be compared with the text
  // character by character.
  void Write(const std::string& text) {
    std::ofstream(FFolder / kAlignmentFileName, std::ios::binary) << text;
  }
  // Writes and loads in one step. FParams receives the parameters, and a failed load is reported
  // with its error text.
  TAlignmentFile& Loaded(const std::string& text) {
    Write(text);
    std::string error;
    EXPECT_TRUE(FFile.Load(FParams, error)) << error;
    return FFile;
  }

  TempFolder FFolder;
  TAlignConfiguration FConfig{"DM488", "Piezo", "Obj60x", 2};
  // The callback reads FConfig at each call. FFolder and FConfig stand above this member because
  // its initialiser takes the folder's path and its callback refers to the configuration.
  TAlignmentFile FFile{FFolder.Path().string(), [this] { return FConfig; }};
  TAlignParams FParams;
};

TEST_F(AlignmentFile, ParametersAreClampedAndUnparsableOnesKeepTheirDefaults) {
  Loaded(kFile);
  // Starts from the defaults and changes only what the file should change, so comparing the whole
  // structure also shows that nothing else moved.
  TAlignParams expected;
  // The file says 50, which is clamped to 20; in the same way the fine error limit of 0.5 becomes
  // 0.1 below.
  expected.NumFrames = 20;
  // X and Y are read separately: XValue 2.5 is taken although YValue "x" cannot be parsed and
  // keeps its default.
  expected.CalibTM.X = 2.5f;
  expected.FocSample.AiryBinning = 8;
  expected.FocSample.ErrorParams.ErrorLimFine = 0.1;
  expected.Pinhole.ErrorParams.StepIncCoarse = 12;  // "1.5" is no integer: the default stays
  EXPECT_EQ(FParams, expected);
}

// One lookup and its outcome. X and Y are the values expected after the call, also when nothing is
// found.
struct SetpointCase {
  const char* Name;
  int32_t WL;
  int32_t Channel;
  bool Found;
  float X, Y;
};

class SetpointLookup : public AlignmentFile, public ::testing::WithParamInterface<SetpointCase> {};

TEST_P(SetpointLookup, FindsTheFirstMatchOfTheRoundedWavelength) {
  Loaded(kFile);
  const SetpointCase& c = GetParam();
  // Starting at 0 shows that a failed lookup writes -1 to both outputs instead of leaving them
  // alone.
  float x = 0, y = 0;
  EXPECT_EQ(FFile.GetAlignSetpoint(c.WL, c.Channel, x, y), c.Found);
  EXPECT_FLOAT_EQ(x, c.X);
  EXPECT_FLOAT_EQ(y, c.Y);
}

// Wavelengths in the file are rounded before they are compared, so 487.6 answers to 488, and
// channel -1 accepts any Index. The first match in file order wins: 488 with -1 gives the element
// of channel 1, which stands before that of channel 0. 405 exists only below the second "Obj60x",
// and only the first objective of a type is searched.
const SetpointCase kSetpoints[] = {
    {"RoundedWavelengthOfItsChannel", 488, 1, true, 10.25f, 20.5f},
    {"OtherChannel", 488, 0, true, 1, 2},
    {"AnyChannelTakesTheFirst", 488, -1, true, 10.25f, 20.5f},
    {"HalfwayRoundsToEven", 640, -1, false, -1, -1},  // found, but Y is negative
    {"WithoutYValueIsNoSetpoint", 561, 0, false, -1, -1},
    {"LaterDuplicateObjectiveIgnored", 405, 0, false, -1, -1},
    {"MissingChannel", 488, 3, false, -1, -1},
};
// The case names become part of the test names, so they have to be unique and may hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SetpointLookup, ::testing::ValuesIn(kSetpoints),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AlignmentFile, ListsAndOtherSetPointsFollowTheConfiguration) {
  Loaded(kFile);
  // The list starts with an entry to show that the call appends and does not clear.
  std::vector<TSetpointInfo> list{{1, 1}};
  FFile.GetAlignSetPointWLs(list);
  // Entries come in file order with rounded wavelengths. 561 is left out because it has no YValue.
  // 640 is listed, with -1 for its absent Index, although a lookup of it fails on the negative Y:
  // being listed does not promise a usable set point.
  EXPECT_EQ(list, (std::vector<TSetpointInfo>{{1, 1}, {488, 1}, {488, 0}, {640, -1}}));

  int32_t tx = 0, ty = 0;
  // The failed read also sets the output to -1, which the next line checks after the start value
  // of 0.
  EXPECT_FALSE(FFile.GetAlignTiltmirror(tx, ty, 0)) << "12.5 is no step count";
  EXPECT_EQ(tx, -1);
  EXPECT_TRUE(FFile.GetAlignTiltmirror(tx, ty, 1));
  EXPECT_EQ(std::pair(tx, ty), std::pair(100, 200));
  float bx = 0, by = 0;
  EXPECT_TRUE(FFile.GetAlignBeamdisplacer(bx, by, 1));
  EXPECT_FLOAT_EQ(bx, 0.5f);

  // No scanner of this type is in the file, so everything stored below a scanner is out of reach
  // at once.
  FConfig.Scanner = "Tovasel";
  float x = 0, y = 0;
  EXPECT_FALSE(FFile.GetAlignSetpoint(488, -1, x, y));
  EXPECT_TRUE(FFile.GetAlignTiltmirror(tx, ty, 1)) << "tilt mirrors depend on the dichroic only";
  FConfig.MajorDichroic.clear();
  EXPECT_FALSE(FFile.GetAlignTiltmirror(tx, ty, 1));
}

TEST_F(AlignmentFile, ASetPointForANewObjectiveGoesBelowTheExistingScanner) {
  Loaded(kFile);
  FConfig.Objective = "Obj100x";
  std::string error;
  ASSERT_TRUE(FFile.SaveAlignSetPoint(1.234f, 5.678f, 488, 1, error)) << error;
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file((FFolder / kAlignmentFileName).c_str()));
  const pugi::xml_node scanners = saved.document_element().child("MajorDichroic");
  // The existing scanner element is reused; a second one of the same type would be hidden from
  // lookups that take the first match.
  ASSERT_EQ(std::distance(scanners.children("Scanner").begin(), scanners.children("Scanner").end()), 1);
  const pugi::xml_node objective =
      scanners.child("Scanner").find_child_by_attribute("Objective", "Type", "Obj100x");
  const pugi::xml_node sp = objective.child("Setpoint");
  EXPECT_STREQ(sp.attribute("Wavelength").value(), "488");
  EXPECT_STREQ(sp.attribute("Index").value(), "1");
  // Values are written with two decimals: 1.234 becomes 1.23 and 5.678 becomes 5.68.
  EXPECT_STREQ(sp.attribute("XValue").value(), "1.23");
  EXPECT_STREQ(sp.attribute("YValue").value(), "5.68");
  // The date has milliseconds and ends in Z or in an offset from UTC, so it can be read without
  // knowing the time zone.
  EXPECT_TRUE(std::regex_match(sp.attribute("Date").value(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
      << sp.attribute("Date").value();
  // Back to the first objective without a reload: its set points must have survived the save.
  FConfig.Objective = "Obj60x";
  float x = 0, y = 0;
  EXPECT_TRUE(FFile.GetAlignSetpoint(488, 0, x, y)) << "the other set points are kept";
  // Saving a set point makes no backup, unlike saving an input channel.
  EXPECT_FALSE(std::filesystem::exists(FFolder / kAlignmentBackupName));
  // The configuration gives 2 input channels, so only 0 and 1 are accepted.
  EXPECT_FALSE(FFile.SaveAlignSetPoint(1, 1, 488, 2, error)) << "only two input channels";
}

TEST_F(AlignmentFile, SavingAChannelTwiceKeepsOneElementEachAndTheBackupHoldsThePreviousFile) {
  Loaded(kFile);
  std::string error;
  // The first two values are the tilt mirror's X and Y, the last two the beam displacer's. The
  // file already has a tilt mirror with Index 0, which is replaced, but no beam displacer with
  // Index 0, which is added.
  ASSERT_TRUE(FFile.SaveAlignInputChannel(0, {11, 12, 1.5f, 2.25f}, error)) << error;
  // The backup is the previous file character for character, not the document written out again.
  EXPECT_EQ(ReadFileText(FFolder / kAlignmentBackupName), kFile);
  const std::string first = ReadFileText(FFolder / kAlignmentFileName);
  ASSERT_TRUE(FFile.SaveAlignInputChannel(0, {21, 22, 3.5f, 4.25f}, error)) << error;
  // Only one generation is kept: the second save replaces the original text in the backup with the
  // result of the first.
  EXPECT_EQ(ReadFileText(FFolder / kAlignmentBackupName), first);

  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file((FFolder / kAlignmentFileName).c_str()));
  const pugi::xml_node md = saved.document_element().child("MajorDichroic");
  // Counts the elements of channel 0, because a second one appended after the old one could go
  // unnoticed in a lookup that stops at the first.
  int tilts = 0;
  for (pugi::xml_node tm : md.children("Tiltmirror"))
    if (std::string_view(tm.attribute("Index").value()) == "0") {
      ++tilts;
      EXPECT_STREQ(tm.attribute("XValue").value(), "21");
    }
  EXPECT_EQ(tilts, 1);
  // The first of the two "Obj60x" elements, the one that lookups use as well.
  const pugi::xml_node objective = md.child("Scanner").child("Objective");
  int beams = 0;
  for (pugi::xml_node bd : objective.children("Beamdisplacer"))
    if (std::string_view(bd.attribute("Index").value()) == "0") {
      ++beams;
      EXPECT_STREQ(bd.attribute("YValue").value(), "4.25");
    }
  EXPECT_EQ(beams, 1);
  // Two spaces before a child of the root show that the document is written indented.
  EXPECT_NE(ReadFileText(FFolder / kAlignmentFileName).find("\n  <MajorDichroic"), std::string::npos)
      << "indented";
}

TEST_F(AlignmentFile, AFailedWriteKeepsTheFileAndTheBackup) {
  Loaded(kFile);
  std::string error;
  ASSERT_TRUE(FFile.SaveAlignInputChannel(1, {1, 2, 3, 4}, error));
  const std::string file = ReadFileText(FFolder / kAlignmentFileName);
  const std::string backup = ReadFileText(FFolder / kAlignmentBackupName);
  // A folder in the place of the backup: the copy fails, and nothing is written.
  std::filesystem::remove(FFolder / kAlignmentBackupName);
  std::filesystem::create_directory(FFolder / kAlignmentBackupName);
  // With something inside it the folder cannot be removed or replaced like a file, so the copy is
  // bound to fail.
  std::filesystem::create_directory(FFolder / kAlignmentBackupName / "x");
  EXPECT_FALSE(FFile.SaveAlignInputChannel(1, {5, 6, 7, 8}, error));
  // rfind with position 0 tests whether the message begins with this text; the reason after the
  // colon is left open.
  EXPECT_EQ(error.rfind("Cannot save " + FFile.Path() + ": ", 0), 0u) << error;
  // The backup is made before the file is written, so a failed backup leaves the file as it was.
  EXPECT_EQ(ReadFileText(FFolder / kAlignmentFileName), file);
  std::filesystem::remove_all(FFolder / kAlignmentBackupName);
  // Puts the saved text back so that the second half starts with a whole backup.
  std::ofstream(FFolder / kAlignmentBackupName, std::ios::binary) << backup;
  // A folder in the place of the file itself: the save fails and the backup stays whole.
  std::filesystem::remove(FFolder / kAlignmentFileName);
  std::filesystem::create_directory(FFolder / kAlignmentFileName);
  std::filesystem::create_directory(FFolder / kAlignmentFileName / "x");
  EXPECT_FALSE(FFile.SaveAlignSetPoint(1, 1, 488, 0, error));
  EXPECT_EQ(ReadFileText(FFolder / kAlignmentBackupName), backup);
}

struct RefusedCase {
  const char* Name;
  const char* Text;
};

class RefusedAlignmentFile : public AlignmentFile, public ::testing::WithParamInterface<RefusedCase> {};

// The result of Load is not checked here, only the state it leaves: default parameters, no
// document, no set points and an untouched file.
TEST_P(RefusedAlignmentFile, GivesDefaultsNoSetPointsAndRefusesSaves) {
  Write(GetParam().Text);
  std::string error;
  FFile.Load(FParams, error);
  EXPECT_EQ(FParams, TAlignParams());
  EXPECT_FALSE(FFile.HasDocument());
  float x = 0, y = 0;
  EXPECT_FALSE(FFile.GetAlignSetpoint(488, -1, x, y));
  EXPECT_FALSE(FFile.SaveAlignSetPoint(1, 1, 488, 0, error));
  EXPECT_FALSE(FFile.SaveAlignInputChannel(0, {}, error));
  EXPECT_EQ(ReadFileText(FFolder / kAlignmentFileName), GetParam().Text) << "the file is left alone";
}

// "WrongVersion" is complete apart from its version and holds a set point for 488 that matches the
// configuration, so the lookup fails because of the version alone. "Broken" has the right version
// but lacks its closing tags. Three of the cases carry NumFrames 5, which must not reach the
// parameters.
const RefusedCase kRefused[] = {
    {"WrongVersion",
     "<DVAutoAlignment Version=\"2.0\"><Parameter><NumFrames Value=\"5\"/></Parameter>"
     "<MajorDichroic Type=\"DM488\"><Scanner Type=\"Piezo\"><Objective Type=\"Obj60x\">"
     "<Setpoint Wavelength=\"488\" Index=\"0\" XValue=\"1\" YValue=\"1\"/></Objective></Scanner>"
     "</MajorDichroic></DVAutoAlignment>"},
    {"NoVersion", "<DVAutoAlignment><Parameter><NumFrames Value=\"5\"/></Parameter></DVAutoAlignment>"},
    {"OtherRoot", "<Alignment Version=\"1.0\"/>"},
    {"Broken", "<DVAutoAlignment Version=\"1.0\"><Parameter><NumFrames Value=\"5\"/>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedAlignmentFile, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AlignmentFile, WithoutAFileNothingCanBeSaved) {
  std::string error;
  // A missing file is no error for Load, yet there is no document to save into, and the refused
  // save must not create the file.
  EXPECT_TRUE(FFile.Load(FParams, error));
  EXPECT_FALSE(FFile.SaveAlignSetPoint(1, 1, 488, 0, error));
  EXPECT_FALSE(std::filesystem::exists(FFolder / kAlignmentFileName));
}

}  // namespace
}  // namespace vsk::test
