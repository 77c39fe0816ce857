// The shared model of the excitation and detection editors: laser and detector settings with
// their events and repaints, the TCSPC mapping, the switching rule, the attenuator scales, the
// texts the editors show, the channel table's columns, and analysis channels.

#include "foundation/widgets/ExDetModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vsk {
namespace {

// An editor that records its repaint requests into a shared journal.
struct TFakeEditor : IRegisteredEditor {
  TFakeEditor(std::vector<std::string>& journal, bool displayOnly)
      : Journal(journal), DisplayOnly(displayOnly) {}
  bool IsDisplayOnly() const override { return DisplayOnly; }
  void RequestRepaint() override { Journal.push_back("repaint"); }
  std::vector<std::string>& Journal;
  bool DisplayOnly;
};

class LaserModel : public ::testing::Test {
 protected:
  // Lasers 0 and 1 are internal, 2 is external. The change call-back and the editors write to one
  // journal, so the order of its entries is the order of the calls.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) Lasers.Add();
    Lasers.FFirstExternalIndex = 2;
    Lasers.FOnLaserChange = [this](TLasers&, int32_t index) {
      Journal.push_back("change " + std::to_string(index));
    };
    LaserEdits().Add(&Editor);
    LaserEdits().Add(&Hidden);
  }
  // The registry behind LaserEdits() outlives this fixture, so both editors must leave it before
  // they are destroyed; otherwise a later test's repaint could reach dangling pointers.
  void TearDown() override {
    LaserEdits().Remove(&Editor);
    LaserEdits().Remove(&Hidden);
  }
  std::vector<std::string> Journal;
  TFakeEditor Editor{Journal, false};
  TFakeEditor Hidden{Journal, true};  // display-only: never repainted by the registry
  TLasers Lasers;
};

TEST_F(LaserModel, SwitchingTellsBeforeItRepaintsAndOnlyOnChange) {
  Lasers[1].SetIsOn(true);
  EXPECT_EQ(Journal, (std::vector<std::string>{"change 1", "repaint"}));
  Journal.clear();
  Lasers[1].SetIsOn(true);
  EXPECT_TRUE(Journal.empty());
  // Disabled events silence the call-back but not the repaint, and the state still changes.
  Lasers.FDisableEvents = true;
  Lasers[1].SetIsOn(false);
  EXPECT_FALSE(Lasers[1].IsOn());
  EXPECT_EQ(Journal, (std::vector<std::string>{"repaint"}));
}

TEST_F(LaserModel, AttenuatorsRepaintBeforeTheyTellAndObeyTheBlock) {
  Lasers[0].SetAttenuatorPos(40);
  EXPECT_EQ(Journal, (std::vector<std::string>{"repaint", "change 0"}));
  Journal.clear();
  // The block makes the plain setters do nothing, without an entry in the journal; the SafeSet
  // calls below go through in spite of it.
  Lasers.FBlockSetAttenuator = true;
  Lasers[0].SetAttenuatorPos(50);
  Lasers.SetMainAttenuatorPos(60);
  EXPECT_EQ(Lasers[0].AttenuatorPos(), 40);
  EXPECT_EQ(Lasers.MainAttenuatorPos(), 0);
  EXPECT_TRUE(Journal.empty());
  Lasers[0].SafeSetAttenuator(50);
  EXPECT_EQ(Lasers[0].AttenuatorPos(), 50);
  Lasers.SafeSetMainAttenuatorPos(60);
  EXPECT_EQ(Lasers.MainAttenuatorPos(), 60);

  // An entry no longer in its list reports index -1.
  TLaserSettings orphan(&Lasers);
  Journal.clear();
  Lasers.FBlockSetAttenuator = false;
  // The orphan names Lasers as its owner but was never added, so it has no index to report; the
  // change is still told through the owner's call-back.
  orphan.SetAttenuatorPos(3);
  EXPECT_EQ(Journal, (std::vector<std::string>{"repaint", "change -1"}));
  EXPECT_THROW(Lasers[3], std::out_of_range);
}

TEST(LaserModelRules, SwitchingOnKeepsTheExclusivityOfExternalLasers) {
  struct TCase {
    const char* Before;  // '1' on, '0' off; lasers 0..2 internal, 3..4 external
    int32_t SwitchedOn;
    const char* After;
  };
  const TCase cases[] = {
      {"11000", 3, "00010"},  // external on: everything else off
      {"00010", 0, "10000"},  // internal on: externals off
      {"10010", 1, "11000"},  // other internals stay as they were
      {"01001", 3, "00010"}, {"11100", 2, "11100"},
  };
  for (const TCase& c : cases) {
    TLasers lasers;
    for (int i = 0; i < 5; ++i) lasers.Add();
    lasers.FFirstExternalIndex = 3;
    for (int i = 0; i < 5; ++i) lasers[i].SetIsOn(c.Before[i] == '1');
    // SetIsOn changes its own laser and no other, which lets a row start with an internal and an
    // external laser on together. The rule is a second step after it: "10010" with laser 1
    // switched on is "11010" until ApplyLaserExclusivity drops external 3, giving "11000".
    lasers[c.SwitchedOn].SetIsOn(true);
    ApplyLaserExclusivity(lasers, c.SwitchedOn);
    std::string after;
    for (int i = 0; i < 5; ++i) after += lasers[i].IsOn() ? '1' : '0';
    EXPECT_EQ(after, c.After) << c.Before << " +" << c.SwitchedOn;
  }
}

TEST(DetectorModel, SubChannelsNumbersAndTheInputMapping) {
  TDetectors detectors;
  for (int i = 0; i < 3; ++i) detectors.Add(detectors.Count());
  EXPECT_EQ(detectors[2].DetectorNumber(), 3);
  EXPECT_EQ(detectors[1].FirstTCSPCChnlIdx(), 1);
  EXPECT_EQ(detectors[0].NumSubChannels(), 1);  // stored 0 reads as 1
  EXPECT_FALSE(detectors[0].IsArray());
  // An array starting at input 24 has 23 channels and takes inputs 24 to 46; inputs 3 to 23 belong
  // to no detector. The input count below is therefore one past the last input, 24 + 23 = 47, and
  // not the number in use.
  detectors.Add(24);
  detectors[3].SetIsArray(true);
  EXPECT_TRUE(detectors[3].IsArray());
  EXPECT_EQ(detectors[3].NumSubChannels(), 23);
  EXPECT_EQ(detectors.GetNumTCSPC(), 47);
  struct TCase {
    int32_t Input, Detector;
  };
  for (const TCase c : {TCase{0, 0}, TCase{2, 2}, TCase{10, -1}, TCase{24, 3}, TCase{30, 3}, TCase{46, 3},
                        TCase{47, -1}, TCase{-1, -1}})
    EXPECT_EQ(detectors.GetDetectorIndex(c.Input), c.Detector) << c.Input;
  EXPECT_EQ(TDetectors().GetNumTCSPC(), 0);
}

TEST(AttenuatorScales, LinearAndLogarithmicGauges) {
  // The gauge runs from x = 100 to 300, so 50 lies at 100 + 0.5 × 200 = 200. Positions off either
  // end clamp to 0 or 100, and a gauge without width reads 0.
  EXPECT_EQ(LinearScaleX(50, 100, 300), 200);
  EXPECT_EQ(LinearScaleValue(250, 100, 300), 75);
  EXPECT_EQ(LinearScaleValue(50, 100, 300), 0);
  EXPECT_EQ(LinearScaleValue(400, 100, 300), 100);
  EXPECT_EQ(LinearScaleValue(120, 100, 100), 0);
  // Four decades, 0.01 to 100, share 200 pixels, 50 to a decade; 1 is two decades up, at 200.
  EXPECT_EQ(LogScaleX(0.01, 100, 300), 100);
  EXPECT_EQ(LogScaleX(100, 100, 300), 300);
  EXPECT_EQ(LogScaleX(1, 100, 300), 200);
  EXPECT_EQ(LogScaleX(0, 100, 300), 100);  // drawn at the left end
  EXPECT_NEAR(LogScaleValue(100, 100, 300), 0.01, 1e-12);
  EXPECT_NEAR(LogScaleValue(300, 100, 300), 100, 1e-9);
  EXPECT_LT(LogScaleValue(90, 100, 300), 0.01);  // beyond the left end
  EXPECT_EQ(LogScaleValue(400, 100, 300), 100);
  // An arrow step is the change that one pixel makes, held between 0.01 and 1. One pixel
  // multiplies by exp(ln(10000) / 200), about 1.047: at 10 the step is about 0.47, at 90 it would
  // be 4.2 and is cut to 1, and at 0.01 it would be 0.0005 and is raised to 0.01. Zero is a case
  // of its own and gets 1.
  EXPECT_EQ(LogScaleArrowStep(0.01, 100, 300), 0.01);
  EXPECT_NEAR(LogScaleArrowStep(10, 100, 300), 10 * (std::exp(std::log(1e4) / 200) - 1), 1e-12);
  EXPECT_EQ(LogScaleArrowStep(90, 100, 300), 1.0);
  EXPECT_EQ(LogScaleArrowStep(0, 100, 300), 1.0);
}

TEST(EditorTexts, TypedPercentages) {
  struct TCase {
    const char* Text;
    bool Valid;
    double Value;
  };
  // Comma and point both serve as the decimal sign, the percent sign may be missing, and text
  // after it is ignored. "0x10" and "nan" are refused although the C library's strtod accepts
  // them, so plain strtod would not pass here.
  const TCase cases[] = {{"12,5%", true, 12.5}, {" 12.5 % more", true, 12.5},
                         {"7", true, 7},        {"abc", false, 0},
                         {"", false, 0},        {"%", false, 0},
                         {"0x10", false, 0},    {"nan", false, 0},
                         {"1e1", true, 10}};
  for (const TCase& c : cases) {
    double value = -1;
    EXPECT_EQ(ParsePercentText(c.Text, value), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
}

TEST(EditorTexts, PowerSliderAndBandTexts) {
  const std::string space = "\xE2\x80\x88";
  struct TCase {
    double Power;
    bool External;
    std::string Text;
  };
  // The powers above a thousand keep four significant digits and get a separator: 123456 becomes
  // 123 500. A NaN power reads as uncalibrated with either unit.
  const TCase powers[] = {
      {0.0345, false, "0.035 \xC2\xB5W"}, {1234.5, false, "1" + space + "235 \xC2\xB5W"},
      {0, false, "0 \xC2\xB5W"},          {0, true, "0 a.u."},
      {12.345, true, "12.3 a.u."},        {123456.0, false, "123" + space + "500 \xC2\xB5W"},
      {5.5, false, "5.50 \xC2\xB5W"},     {std::nan(""), false, "no calib."},
      {std::nan(""), true, "no calib."}};
  for (const TCase& c : powers) EXPECT_EQ(LaserPowerText(c.Power, c.External), c.Text) << c.Power;

  struct TSlider {
    double Position;
    bool Main, External;
    const char* Text;
  };
  // Main and internal positions round to a whole percent, external ones to three significant
  // digits without trailing zeros. A laser's own slider at zero shows a least value instead, 1%
  // internal or 0.01% external.
  for (const TSlider s :
       {TSlider{33.6, true, false, "34%"}, TSlider{12.4, false, false, "12%"}, TSlider{0, false, false, "1%"},
        TSlider{25, false, true, "25%"}, TSlider{12.34, false, true, "12.3%"},
        TSlider{3.456, false, true, "3.46%"}, TSlider{0, false, true, "0.01%"}})
    EXPECT_EQ(SliderValueText(s.Position, s.Main, s.External), s.Text) << s.Position;

  EXPECT_EQ(DetectorBandText(500, 550), "500 - 550 nm ");
  // Limits of 0 and 2000 count as open and print as dots; with both limits at or below 0 the band
  // is blocked.
  EXPECT_EQ(DetectorBandText(0, 2000), "... - ... nm ");
  EXPECT_EQ(DetectorBandText(0, 0), "blocked");
  EXPECT_EQ(DetectorBandHint(500, 550), "Emission: 500 nm - 550 nm");
  EXPECT_EQ(DetectorBandHint(0.2, 2000), "Emission: ... nm - ... nm");
  EXPECT_EQ(DetectorBandHint(-1, 0), "Emission: blocked");
}

TEST(ChannelColumns, TheFirstLayoutThatFits) {
  // Candidates: narrow PIE 20, wide 40; narrow detector 30, wide 60.
  EXPECT_EQ(ChooseChannelColumns(100, 1000, 2, 4, 20, 40, 30, 60).DetWidth, 60);
  // Wide columns need 100 + 2 × 40 + 4 × 60 = 420, more than the 400 there are. The detectors then
  // share what the name and PIE columns leave: (400 - 100 - 80) / 4 = 55.
  const TChannelColumns shared = ChooseChannelColumns(100, 400, 2, 4, 20, 40, 30, 60);
  EXPECT_EQ(shared.PIEWidth, 40);
  EXPECT_EQ(shared.DetWidth, 55);
  EXPECT_TRUE(shared.WithNm);
  // A long name: narrow PIE columns without " nm", then a smaller name column.
  const TChannelColumns narrow = ChooseChannelColumns(300, 340, 2, 4, 20, 40, 30, 60);
  EXPECT_EQ(narrow.PIEWidth, 20);
  EXPECT_FALSE(narrow.WithNm);
  const TChannelColumns squeezed = ChooseChannelColumns(500, 300, 2, 4, 20, 40, 30, 60);
  EXPECT_EQ(squeezed.PIEWidth, 20);
  EXPECT_EQ(squeezed.DetWidth, 30);
  EXPECT_EQ(squeezed.NameWidth, 300 - 40 - 120);
  // No detector columns (a read-only table without channels): nothing is divided by zero.
  const TChannelColumns none = ChooseChannelColumns(500, 300, 2, 0, 20, 40, 30, 60);
  EXPECT_EQ(none.PIEWidth, 20);
  EXPECT_EQ(none.NameWidth, 260);
  EXPECT_EQ(ChooseChannelColumns(100, 300, 0, 0, 20, 40, 30, 60).PIEWidth, 40);
}

// ---- analysis channels ----------------------------------------------------------------------

struct TFakeHost : IAnalysisChannelHost {
  // Hands out the live list, so channels already made see detectors that a test adds later.
  const TDetectors* HostDetectors() const override { return &Detectors; }
  int32_t HostNumLasers() const override { return Lasers; }
  bool SeparateArrayDetector() const override { return Separate; }
  void DeactivateArrays() override { Calls.push_back("arrays off"); }
  void DeactivateNonArrays() override { Calls.push_back("singles off"); }
  void ChannelChanged() override { ++Changes; }
  TDetectors Detectors;
  int32_t Lasers = 3;
  bool Separate = false;
  std::vector<std::string> Calls;
  int Changes = 0;
};

TEST(AnalysisChannel, GrowsWithTheDetectorsAndDescribesItself) {
  TFakeHost host;
  for (int i = 0; i < 2; ++i) host.Detectors.Add(host.Detectors.Count());
  TAnalysisChannel channel(&host, 0);
  EXPECT_EQ(channel.Name(), "<new>");
  EXPECT_EQ(channel.ChannelType(), ctUser);
  channel.SetDetectorActive(1, true);
  // The channel was made with two detectors and the list now has six. A detector assigned to
  // nothing yet reads as off, and so does an index outside the list.
  for (int i = 0; i < 4; ++i) host.Detectors.Add(host.Detectors.Count());
  EXPECT_FALSE(channel.DetectorActive(5));
  channel.SetDetectorActive(5, true);
  EXPECT_TRUE(channel.DetectorActive(5));
  EXPECT_FALSE(channel.DetectorActive(6));
  EXPECT_FALSE(channel.DetectorActive(-1));

  TFakeHost three;
  for (int i = 0; i < 3; ++i) three.Detectors.Add(three.Detectors.Count());
  three.Detectors.Add(3);  // four inputs
  TAnalysisChannel donor(&three, 0);
  donor.SetName("Donor");
  donor.SetPIEIndex(1);
  donor.SetDetectorActive(0, true);
  donor.SetDetectorActive(2, true);
  // One sign for each laser, detector and input, with a bar where it is assigned. PIE index 1 is
  // the second of three lasers; detectors 0 and 2 of four give "|.|.".
  EXPECT_EQ(donor.AsString(), "Donor; PIE: .|.; Detectors: |.|.; TCSPC: |.|.");
  EXPECT_EQ(three.Changes, 2);
}

TEST(AnalysisChannel, ArrayPixelsAndInputsOutsideTheRange) {
  TFakeHost host;
  for (int i = 0; i < 4; ++i) host.Detectors.Add(host.Detectors.Count());
  host.Detectors.Add(24);
  host.Detectors[4].SetIsArray(true);
  TAnalysisChannel channel(&host, 0);
  channel.SetDetectorActive(4, true);
  channel.SetDetectorActive(3, true);
  // Input 30 is one pixel of the array, which covers 24 to 46; switching it off leaves its
  // neighbour 29 on.
  channel.SetTCSPCChnlActive(30, false);
  EXPECT_FALSE(channel.TCSPCChnlActive(30));
  EXPECT_FALSE(channel.TCSPCChnlSelected(30));
  EXPECT_TRUE(channel.TCSPCChnlActive(29));
  channel.SetTCSPCChnlActive(3, false);  // a single detector ignores its pixel flag
  EXPECT_TRUE(channel.TCSPCChnlActive(3));
  EXPECT_TRUE(channel.TCSPCChnlSelected(3));
  EXPECT_FALSE(channel.TCSPCChnlActive(2));  // detector not assigned
  // Selected reports the input's own choice, on from the start, while Active also needs its
  // detector assigned.
  EXPECT_TRUE(channel.TCSPCChnlSelected(2));
  // Below the range, one past its end, and in the gap between the singles and the array: the write
  // is dropped.
  for (int32_t input : {-1, 47, 10}) {
    channel.SetTCSPCChnlActive(input, true);
    EXPECT_FALSE(channel.TCSPCChnlActive(input)) << input;
    EXPECT_FALSE(channel.TCSPCChnlSelected(input)) << input;
  }
}

TEST(AnalysisChannel, AssigningKeepsArraysAndSinglesApart) {
  TFakeHost host;
  host.Detectors.Add(0);
  host.Detectors.Add(1);
  host.Detectors[1].SetIsArray(true);
  host.Separate = true;
  TAnalysisChannel channel(&host, 0);
  // Assigning an array asks the host to switch the singles off, and assigning a single the arrays;
  // taking one away asks nothing. The fake host records the request and changes no channel.
  channel.SetDetectorActive(1, true);
  channel.SetDetectorActive(0, true);
  channel.SetDetectorActive(0, false);
  EXPECT_EQ(host.Calls, (std::vector<std::string>{"singles off", "arrays off"}));
}

TEST(AnalysisChannel, ColourMixesByListPosition) {
  TFakeHost host;
  for (int i = 0; i < 4; ++i) host.Detectors.Add(host.Detectors.Count());
  host.Detectors[0].SetEmissionFluorophore(450);
  host.Detectors[3].SetEmissionFluorophore(650);
  TAnalysisChannel channel(&host, 0);
  EXPECT_EQ(channel.ChromophoreColor(), 0u);
  channel.SetDetectorActive(0, true);
  EXPECT_EQ(channel.ChromophoreColor(), WLtoColor(450));
  channel.SetDetectorActive(3, true);
  const TColor a = WLtoColor(450), b = WLtoColor(650), mix = channel.ChromophoreColor();
  // The later detector counts a quarter and the earlier one three quarters: colour parts of 200
  // and 100 mix to 100 × 0.25 + 200 × 0.75 = 175. The tolerance of 1 below allows for rounding.
  auto expected = [](uint8_t first, uint8_t second) { return std::lround(second * 0.25 + first * 0.75); };
  EXPECT_NEAR(GetRValue(mix), expected(GetRValue(a), GetRValue(b)), 1);
  EXPECT_NEAR(GetGValue(mix), expected(GetGValue(a), GetGValue(b)), 1);
  EXPECT_NEAR(GetBValue(mix), expected(GetBValue(a), GetBValue(b)), 1);
}

TEST(AnalysisChannel, AssignCopiesShorterArraysThatGrowAgain) {
  TFakeHost small, large;
  small.Detectors.Add(0);
  for (int i = 0; i < 3; ++i) large.Detectors.Add(large.Detectors.Count());
  TAnalysisChannel source(&small, 4);
  source.SetName("Src");
  source.SetDetectorActive(0, true);
  source.SetReadOnly(true);
  source.SetChannelType(ctFRET);
  TAnalysisChannel copy(&large, 0);
  // Set beforehand to show that Assign replaces the target's flags and does not merge them: the
  // source knows one detector, and index 2 reads as off afterwards.
  copy.SetDetectorActive(2, true);
  copy.Assign(source);
  EXPECT_EQ(copy.Index(), 4);
  EXPECT_EQ(copy.Name(), "Src");
  EXPECT_TRUE(copy.ReadOnly());
  EXPECT_EQ(copy.ChannelType(), ctFRET);
  EXPECT_TRUE(copy.DetectorActive(0));
  EXPECT_FALSE(copy.DetectorActive(2));  // grown again, unassigned
}

}  // namespace
}  // namespace vsk
