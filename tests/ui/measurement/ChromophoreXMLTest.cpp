// The fluorophore selection written into a user setting and read back over the channels the
// preparation made.
#include <gtest/gtest.h>

#include <sstream>

#include "ui/measurement/ChromophoreXML.h"

namespace vsk {
namespace {

// Each field differs between the two channels, so a value written to or read from the wrong
// channel shows up. The flag lists match the counts, two detectors and three TCSPC entries, and
// the ampersand in a name makes the text round trip depend on escaping.
TChromophoreSelection TwoChannels() {
  TChromophoreSelection s;
  s.NumDetectors = 2;
  s.NumTCSPC = 3;
  s.Names = {"Atto 488", "Cy5 & Cy3"};
  s.Channels = {{"Donor", 1, true, 0, {true, false}, {true, false, false}},
                {"FRET", 2, false, 1, {false, true}, {false, true, true}}};
  s.ExtLaserOn = {false, true};
  return s;
}

// The returned node is only a handle into doc, so the caller must keep the document alive while
// using it. The check is an EXPECT because gtest's ASSERT macros need a function that returns
// void.
pugi::xml_node Parse(pugi::xml_document& doc, const char* Text) {
  EXPECT_TRUE(doc.load_string(Text));
  return doc.child("Chromophores");
}

TEST(ChromophoreXML, WritesTheSelectionAndReadsItBackUnchanged) {
  const TChromophoreSelection s = TwoChannels();
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("Chromophores");
  ChromophoreToXML(node, s);

  // Collecting the names of the direct children pins both their order and their number: one
  // Chromophore per name, a single AnalysisChannel holding the channels, and one ExtLaserState per
  // laser.
  std::vector<std::string> order;
  for (pugi::xml_node c : node.children()) order.emplace_back(c.name());
  EXPECT_EQ(order, (std::vector<std::string>{"Chromophore", "Chromophore", "AnalysisChannel", "ExtLaserState",
                                             "ExtLaserState"}));
  pugi::xml_node ch1 = node.child("AnalysisChannel").child("Channel").next_sibling("Channel");
  EXPECT_STREQ(ch1.attribute("index").value(), "1");
  EXPECT_STREQ(ch1.attribute("type").value(), "2");
  EXPECT_STREQ(ch1.attribute("readonly").value(), "false");
  EXPECT_STREQ(ch1.attribute("PIE").value(), "1");
  // Flags that are off are written too. This channel has one detector and two TCSPC entries
  // switched on, yet two and three elements are expected, one for each flag.
  EXPECT_EQ(std::distance(ch1.children("Detector").begin(), ch1.children("Detector").end()), 2);
  EXPECT_EQ(std::distance(ch1.children("TCSPCChan").begin(), ch1.children("TCSPCChan").end()), 3);

  // Through a file's text, as a user setting stores it.
  std::ostringstream text;
  doc.save(text);
  pugi::xml_document back;
  pugi::xml_node read = Parse(back, text.str().c_str());
  EXPECT_EQ(StoredChromophoreNames(read), s.Names);
  TChromophoreSelection target;
  // The counts are set up front, as they would be for a prepared measurement, while Channels
  // starts empty and has to grow. ExtLaserOn starts as the inverse of the stored states, so the
  // final comparison passes only if both the true and the false were applied.
  target.NumDetectors = 2;
  target.NumTCSPC = 3;
  target.ExtLaserOn = {true, false};
  std::vector<std::string> warnings;
  ApplyStoredChannels(read, target, warnings);
  EXPECT_TRUE(warnings.empty());
  // This has to be fatal, because the loop below indexes two channels.
  ASSERT_EQ(target.Channels.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(target.Channels[i].Name, s.Channels[i].Name);
    EXPECT_EQ(target.Channels[i].Type, s.Channels[i].Type);
    EXPECT_EQ(target.Channels[i].ReadOnly, s.Channels[i].ReadOnly);
    EXPECT_EQ(target.Channels[i].PIE, s.Channels[i].PIE);
    EXPECT_EQ(target.Channels[i].Detectors, s.Channels[i].Detectors);
    EXPECT_EQ(target.Channels[i].TCSPC, s.Channels[i].TCSPC);
  }
  EXPECT_EQ(target.ExtLaserOn, s.ExtLaserOn);
}

// Index 5 over two channels gives six; the ones between keep the defaults of a new channel.
TEST(ChromophoreXML, AChannelBeyondTheCountGrowsItAndOutOfRangeFlagsAreSkipped) {
  pugi::xml_document doc;
  pugi::xml_node node = Parse(doc, R"(<Chromophores>
      <AnalysisChannel>
        <Channel index="5" name="Late" type="3" PIE="2">
          <Detector index="1" status="True"/><Detector index="2" status="true"/>
          <Detector index="-1" status="true"/>
          <TCSPCChan index="0" status="1"/><TCSPCChan index="9" status="1"/>
        </Channel>
        <Channel name="no index"/>
        <Channel index="0" type="77" readonly="yes"/>
      </AnalysisChannel>
      <ExtLaserState index="0" status="true"/><ExtLaserState index="0" status="false"/>
      <ExtLaserState index="4" status="true"/>
    </Chromophores>)");
  // The text holds no Chromophore element, which must give an empty list and not stop the channels
  // from being applied.
  EXPECT_TRUE(StoredChromophoreNames(node).empty());
  TChromophoreSelection s = TwoChannels();
  s.ExtLaserOn = {true, false};
  std::vector<std::string> warnings;
  ApplyStoredChannels(node, s, warnings);
  ASSERT_EQ(s.Channels.size(), 6u);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(s.Channels[i].Name, "<new>");
    EXPECT_EQ(s.Channels[i].Detectors, (std::vector<bool>{false, false}));
  }
  // With two detectors only index 1 is valid, so 2 and -1 are dropped, and of the three TCSPC
  // entries 0 is set while 9 is dropped. The states "True" and "1" both count as on.
  EXPECT_EQ(s.Channels[5].Name, "Late");
  EXPECT_EQ(s.Channels[5].Type, 3);
  EXPECT_EQ(s.Channels[5].PIE, 2);
  EXPECT_EQ(s.Channels[5].Detectors, (std::vector<bool>{false, true}));
  EXPECT_EQ(s.Channels[5].TCSPC, (std::vector<bool>{true, false, false}));
  // An unknown type keeps the channel's; a read-only text that is no Boolean falls back to false.
  EXPECT_EQ(s.Channels[0].Name, "Donor");
  EXPECT_EQ(s.Channels[0].Type, 1);
  EXPECT_FALSE(s.Channels[0].ReadOnly);
  // The last of several states for one laser wins.
  EXPECT_EQ(s.ExtLaserOn, (std::vector<bool>{false, false}));
  // Missing indices, unknown types and flags outside the counts are all passed over silently.
  EXPECT_TRUE(warnings.empty());
}

TEST(ChromophoreXML, HostileChannelIndicesAreSkippedWithAWarning) {
  pugi::xml_document doc;
  pugi::xml_node node = Parse(doc, R"(<Chromophores>
      <Chromophore/><Chromophore name="Alexa 647"/><chromophore name="case"/>
      <AnalysisChannel>
        <Channel index="2147483647" name="huge"/><Channel index="256" name="just over"/>
        <Channel index="255" name="last allowed"/><Channel index="99999999999" name="not an int32"/>
      </AnalysisChannel>
    </Chromophores>)");
  // Element names are case sensitive and a Chromophore without a name is left out, so one of the
  // three candidates remains.
  EXPECT_EQ(StoredChromophoreNames(node), (std::vector<std::string>{"Alexa 647"}));
  TChromophoreSelection s;
  std::vector<std::string> warnings;
  ApplyStoredChannels(node, s, warnings);
  // Index 255 is the highest accepted and gives 255 + 1 = 256 channels; 256 is already refused.
  // The refused entries must not resize the list, even though they come first.
  ASSERT_EQ(s.Channels.size(), 256u);
  EXPECT_EQ(s.Channels[255].Name, "last allowed");
  // Of the four channels one is applied and two are refused with a warning, in document order. The
  // index that does not fit 32 bits is skipped without one.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("2147483647"), std::string::npos);
  EXPECT_NE(warnings[1].find("256"), std::string::npos);
}

}  // namespace
}  // namespace vsk
