/*
 * Checks the tool that finds controls whose hints lead to no help topic. A single hint is first
 * judged against the topic files and the ShowHint setting. Findings made by hand then show the
 * sort order and the text of the report. Last, a small project is scanned, from the project file
 * through the form descriptions to the sorted findings. All of it depends on the process-wide help
 * folder, which holds one topic, so a hint naming any other topic counts as missing its file.
 */
#include "help/HelpCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include "help/HelpTopics.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// The help folder is a subfolder of the temporary one, so project files written beside it are not
// among the topics.
class HelpCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Temp / "Help");
    // The slash at the end matters, because the expected paths are made by appending a file name
    // directly.
    Help = (Temp / "Help").string() + "/";
    std::ofstream(Temp / "Help" / "Known.dvht") << "@TYPE\r\nText\r\n@TITLE\r\nKnown\r\n";
    SetHelpFolder(Help);
  }
  // The folder setting outlives the fixture, so it is emptied before the temporary folder goes
  // away.
  void TearDown() override { SetHelpFolder(""); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(Temp / name, std::ios::binary) << text; }
  test::TempFolder Temp;
  std::string Help;
};

TEST_F(HelpCheckTest, AHintIsCheckedAgainstTheTopicFilesAndTheShowHintSetting) {
  struct TCase {
    const char* Hint;
    bool ShowHint;
    THelpCheckResult Result;
    std::string Linked;
  };
  // The part behind the bar names the topic, and anything from "@@" on is left out of the file
  // name. The linked path is given even when the file is missing. An empty or blank hint counts as
  // missing only while ShowHint is on.
  const TCase cases[] = {
      {"Short|Known", true, hcrOK, Help + "Known.dvht"},
      {"Short|Missing", true, hcrHelpFileMissing, Help + "Missing.dvht"},
      {"Short|Known", false, hcrShowHintIsFalse, Help + "Known.dvht"},
      {"", true, hcrHintMissing, ""},
      {"  \t", true, hcrHintMissing, ""},
      {"", false, hcrOK, ""},
      // A long part that is plain text names no topic: a missing help file.
      {"Short|Note: plain text", true, hcrHelpFileMissing, ""},
      // No bar: the whole hint is the long part.
      {"Known", true, hcrOK, Help + "Known.dvht"},
      {"Short|Known@@MAIN", true, hcrOK, Help + "Known.dvht"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Hint);
    // Starts with other text to show that the path is overwritten in every case, also with an
    // empty one.
    std::string linked = "left over";
    EXPECT_EQ(GenerateCheckResult(c.Hint, linked, c.ShowHint), c.Result);
    EXPECT_EQ(linked, c.Linked);
  }
  EXPECT_EQ(CheckResultAsString(hcrShowHintIsFalse), "CONTEXT_BUT_SHOWHINT_FALSE");
  EXPECT_EQ(CheckResultAsString(hcrHelpFileMissing), "HELP_FILE_MISSING");
}

TEST_F(HelpCheckTest, FindingsSortByWindowThenSeverityAndTheReportNamesTheCriticalOnes) {
  THelpCheckItems items;
  // Added in mixed order, so that neither the windows nor the severities are sorted beforehand.
  items.New("FormA", "", "", "OkA [TButton]", hcrOK);
  items.New("FormB", "x|Gone", Help + "Gone.dvht", "GoneB [TEdit]", hcrHelpFileMissing);
  items.New("FormA", "x|Known", Help + "Known.dvht", "HiddenA [TLabel]", hcrShowHintIsFalse);
  items.New("FormA", "", "", "NoHintA [TPanel]", hcrHintMissing);
  items.New("FormB", "", "", "UntestedB [TPanel]", hcrUntested);
  items.New("FormA", "x|Gone", Help + "Gone.dvht", "GoneA [TEdit]", hcrHelpFileMissing);
  items.SortBySeverity();
  std::vector<std::string> order;
  for (size_t i = 0; i < items.size(); ++i) order.push_back(items[i].FormName() + " " + items[i].ControlID());
  // FormB stands before FormA. Within a window a missing help file comes first, and for FormA a
  // switched-off ShowHint, a missing hint and the good result follow.
  EXPECT_EQ(order, (std::vector<std::string>{"FormB GoneB [TEdit]", "FormB UntestedB [TPanel]", "FormA GoneA [TEdit]",
                                             "FormA HiddenA [TLabel]", "FormA NoHintA [TPanel]",
                                             "FormA OkA [TButton]"}));
  // Only missing help files and hints with ShowHint off are reported. Untested controls, missing
  // hints and good results do not appear, and each window is named once above its findings.
  EXPECT_EQ(items.CriticalReport(),
            "Window: FormB\r\n"
            "  ! GoneB [TEdit] missing help file for hint: x|Gone\r\n"
            "Window: FormA\r\n"
            "  ! GoneA [TEdit] missing help file for hint: x|Gone\r\n"
            "  ! HiddenA [TLabel] hint <> \"\" but ShowHint is False: x|Known\r\n");
  // The item is taken after sorting, so index 0 is the control of FormB and not the first one
  // added.
  EXPECT_EQ(items[0].GetAsText(), "GoneB [TEdit] \t" + Help + "Gone.dvht \tx|Gone \tHELP_FILE_MISSING");
  EXPECT_EQ(THelpCheckItems().CriticalReport(), "");
}

TEST_F(HelpCheckTest, TheProjectScanChecksEveryObjectOfTheFormDescriptions) {
  // Only references with a Form element are scanned. Tools.pas has none, so the bad hint in its
  // form description must not appear. Missing.pas has one but no form description, which must not
  // make the scan fail.
  Write("Project.dproj",
        "<?xml version=\"1.0\"?>\n<Project>\n <PropertyGroup/>\n <ItemGroup>\n"
        "  <DCCReference Include=\"Main.pas\"><Form>MainForm</Form></DCCReference>\n"
        "  <DCCReference Include=\"Tools.pas\"/>\n"
        "  <DCCReference Include=\"Sub\\..\\Missing.pas\"><Form>Gone</Form></DCCReference>\n"
        "  <DCCReference Include=\"Frame.pas\"><Form>Frame</Form></DCCReference>\n"
        " </ItemGroup>\n</Project>\n");
  // Each object covers one order of the hint lines. The hint of Edit1 is split over two strings
  // that have to be joined to "Split|Known" before the topic can be found. Panel2 turns hints on
  // without having one, and Plain has neither, so it gives no finding.
  Write("Main.dfm",
        "object MainForm: TMainForm\r\n"
        "  Caption = 'Main'\r\n"
        "  object Button1: TButton\r\n"
        "    Hint = 'Start|Known'\r\n"
        "    ShowHint = True\r\n"
        "  end\r\n"
        "  object Label1: TLabel\r\n"  // a hint and no ShowHint line: the parent's setting shows it
        "    Hint = 'Long|Gone'\r\n"
        "    ParentShowHint = False\r\n"  // after the hint: the result made stays
        "  end\r\n"
        "  object Edit1: TEdit\r\n"
        "    Hint = \r\n"
        "      'Split|Kn'\r\n"
        "      'own'\r\n"
        "    ParentShowHint = False\r\n"
        "  end\r\n"
        "  object Panel2: TPanel\r\n"
        "    ParentShowHint = False\r\n"
        "    ShowHint = True\r\n"
        "  end\r\n"
        "  object Plain: TPanel\r\n"
        "  end\r\n"
        "end\r\n");
  Write("Tools.dfm", "object Tools: TTools\r\n  object X: TButton\r\n    Hint = 'x|Gone'\r\n  end\r\nend\r\n");
  // A byte order mark at the start and the word "inherited" in place of "object" must both be
  // understood.
  Write("Frame.dfm", "\xEF\xBB\xBFinherited Frame: TFrame\r\n  inherited Panel1: TPanel\r\n    Hint = 'a|Gone'\r\n"
                     "    ShowHint = False\r\n  end\r\nend\r\n");

  THelpCheckItems items;
  std::string error = "left over";
  ASSERT_TRUE(ScanProject((Temp / "Project.dproj").string(), items, &error)) << error;
  std::vector<std::string> found;
  for (size_t i = 0; i < items.size(); ++i)
    found.push_back(items[i].FormName() + "|" + items[i].ControlID() + "|" + items[i].ControlHint() + "|" +
                    items[i].GetCheckResultAsString());
  // The window is named by the class of the form, not by its object name, and the blank behind the
  // colon is kept in both names. The findings come out sorted already, since the test does not
  // sort them.
  EXPECT_EQ(found, (std::vector<std::string>{
                       " TMainForm|Label1 [ TLabel] ()|Long|Gone|HELP_FILE_MISSING",
                       " TMainForm|Panel2 [ TPanel] ()||HINT_MISSING",
                       " TMainForm|Button1 [ TButton] ()|Start|Known|OK",
                       " TMainForm|Edit1 [ TEdit] ()|Split|Known|OK",
                       // ShowHint False alone makes no check: the parent's setting still shows it.
                       " TFrame|Panel1 [ TPanel] ()|a|Gone|HELP_FILE_MISSING",
                   }));
  EXPECT_EQ(items.CriticalReport(),
            "Window:  TMainForm\r\n"
            "  ! Label1 [ TLabel] () missing help file for hint: Long|Gone\r\n"
            "Window:  TFrame\r\n"
            "  ! Panel1 [ TPanel] () missing help file for hint: a|Gone\r\n");

  // Projects that give no findings leave the items as they were.
  Write("NoGroup.dproj", "<Project><PropertyGroup/></Project>");
  Write("Other.xml", "<Other><ItemGroup/></Other>");
  Write("Broken.dproj", "<Project><ItemGroup>");
  // No item group, another root element, XML that ends too early, and a file that does not exist.
  // The call also shows that the error text may be left out.
  for (const char* name : {"NoGroup.dproj", "Other.xml", "Broken.dproj", "Absent.dproj"}) {
    EXPECT_FALSE(ScanProject((Temp / name).string(), items)) << name;
    // The five findings of the good project are still there, so a failed scan neither clears the
    // items nor adds to them.
    EXPECT_EQ(items.size(), 5u) << name;
  }
}

}  // namespace
}  // namespace vsk
