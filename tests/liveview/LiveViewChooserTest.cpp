// The live-view choosers and the window "Configure Live Analyses": default and reset lists,
// entry names, the count-rate integration time, the one FCS entry and the series traces beside
// it, drags onto and within the list, and the list stored and rebuilt through the settings file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBursts.h"
#include "liveview/gui/PreLiveCountRate.h"
#include "liveview/gui/PreLiveFRET.h"
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveTraces.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/foundation/gui/SmallScreen.h"

namespace vsk {
namespace {

// Each window in this file that goes through the selector's own InitConfig passes this group, so
// the window built after a restart looks for its lists where the previous one stored them.
constexpr const char* kGroup = "TMeasCustomizedModeFrame";

// Keeps the order of PreLiveViews, so a comparison with an expected list checks the order of the
// entries as well as which ones exist.
std::vector<std::string> Names(const TLVChooser& c) {
  std::vector<std::string> names;
  for (TPreLiveBase* e : c.PreLiveViews()) names.push_back(e->LiveName());
  return names;
}

// The window as the customized frame sets it up at start: settings registered, lists rebuilt.
class LiveViewChooser : public ::testing::Test {
 protected:
  LiveViewChooser() { Start(); }
  // The window goes first, while the store it was built on still exists. The shared settings
  // pointer is then cleared before the member Settings is destroyed, so it never points to a dead
  // store.
  ~LiveViewChooser() override {
    Window.reset();
    SetPreLiveSettings(nullptr);
  }
  // The order matters: the store is published before the window is built, and the answers to
  // questions are hooked in before InitConfig and ReloadSettings build the lists. The first call
  // finds no settings file in the folder; a call from Restart finds the saved one.
  void Start() {
    Settings = std::make_unique<TSettingsManager>(Tmp.File("GUISettings.xml"));
    SetPreLiveSettings(Settings.get());
    Window = std::make_unique<TLiveViewSelectorWindow>();
    // Replaces the question box of all three choosers, so no modal dialog can stop the test. The
    // text is recorded in Asked and the reply is read from Answer at the moment of the question,
    // so a test can change it between two clicks.
    for (TLVChooser* c : {Window->ImageChoose(), Window->LineChoose(), Window->PointChoose()})
      c->AskUser = [this](const QString& Text, bool) {
        Asked.push_back(Text.toStdString());
        return Answer;
      };
    // On a restart the list still holds what the previous window's InitConfig left in it.
    Handles.clear();
    Window->InitConfig(kGroup, Handles);
    Window->ReloadSettings();
    Window->resize(1000, 800);
    Window->show();
    // Lets the show and layout events run, so that tests which click or map positions find the
    // widgets laid out.
    QApplication::processEvents();
  }
  // Stores, saves and starts again from the file, as the next program start does.
  void Restart() {
    // The window has to write its lists into the store while both exist, and the store has to
    // write its file before it is dropped. Pointers to choosers, entries or templates taken before
    // this call dangle afterwards, so tests fetch them again; Asked and Answer keep their values.
    Window->StoreConfig();
    Window.reset();
    SetPreLiveSettings(nullptr);
    Settings->SaveSettings();
    Settings.reset();
    Start();
  }
  // Looks a template up by its displayed name among those of one chooser and returns null when
  // none has that name.
  TPreLiveBase* Template(TLVChooser& c, const std::string& Name) {
    for (TPreLiveBase* t : c.Templates())
      if (t->LiveName() == Name) return t;
    return nullptr;
  }
  TLVChooser& Image() { return *Window->ImageChoose(); }
  TLVChooser& Point() { return *Window->PointChoose(); }

  // Declared first and so destroyed last: the folder outlives the store whose file lies in it.
  test::TTempFolder Tmp;
  std::unique_ptr<TSettingsManager> Settings;
  std::unique_ptr<TLiveViewSelectorWindow> Window;
  std::vector<uint64_t> Handles;
  std::vector<std::string> Asked;
  // The reply given to every question: true is Yes, false is No.
  bool Answer = true;
};

TEST_F(LiveViewChooser, FirstStartAndResetGiveTheDefaultListsOnTheFirstChannel) {
  EXPECT_EQ(Names(Image()), (std::vector<std::string>{"FLIM", "TCSPC histogram", "Time Trace"}));
  // The line list is where the first start and a reset differ: here it has two entries, and after
  // ResetAll below a Kymograph stands in front of them.
  EXPECT_EQ(Names(*Window->LineChoose()), (std::vector<std::string>{"TCSPC histogram", "Time Trace"}));
  EXPECT_EQ(Names(Point()), (std::vector<std::string>{"TCSPC histogram", "Time Trace"}));
  for (TPreLiveBase* e : Image().PreLiveViews()) {
    // The cast does two jobs: it proves that the entry takes detector channels, and it gives
    // access to them. Channels are counted from zero, so bit 0 is the first channel.
    auto* det = dynamic_cast<TPreLiveDetChan*>(e);
    ASSERT_NE(det, nullptr) << e->LiveName();
    EXPECT_EQ(det->NumChannels(), 1);
    EXPECT_TRUE(det->Channels.test(0));
    EXPECT_TRUE(e->ForPreview());
  }
  // Changes an option and a list first, so that the reset has something of each kind to undo.
  Window->ExportWJF()->SetIsChecked(true);
  Image().AddFromTemplate(Template(Image(), "Calc Image"), "");
  Window->ResetAll();
  EXPECT_EQ(Names(Image()), (std::vector<std::string>{"FLIM", "TCSPC histogram", "Time Trace"}));
  EXPECT_EQ(Names(*Window->LineChoose()), (std::vector<std::string>{"Kymograph", "TCSPC histogram", "Time Trace"}));
  EXPECT_EQ(Names(Point()), (std::vector<std::string>{"TCSPC histogram", "Time Trace"}));
  EXPECT_FALSE(Window->ExportWJFChecked());
  EXPECT_FALSE(Window->HasBurstFinderAnalyse());
  EXPECT_FALSE(Window->HasFCS());
}

TEST_F(LiveViewChooser, EntriesAreNumberedFromTheTemplatesNameAndNamesStayUnique) {
  TPreLiveBase* flim = Template(Image(), "FLIM");
  Image().RemoveAllPreLiveViews();
  // An empty name lets the chooser derive one from the template. The first entry gets the plain
  // name and the number starts at 1 with the second, so three calls give FLIM, FLIM 1 and FLIM 2.
  for (int i = 0; i < 3; ++i) Image().AddFromTemplate(flim, "");
  EXPECT_EQ(Names(Image()), (std::vector<std::string>{"FLIM", "FLIM 1", "FLIM 2"}));
  TPreLiveBase* third = Image().PreLiveViews()[2];
  // Stands in for the name dialog: it types the second entry's name and confirms. The rename is
  // refused with a message, and the third entry keeps FLIM 2.
  third->AskNewName = [](std::string& n) {
    n = "FLIM 1";
    return true;
  };
  third->RenameButtonClick();
  EXPECT_EQ(third->LiveName(), "FLIM 2");
  EXPECT_EQ(Asked, (std::vector<std::string>{"Error, Name already in use."}));
}

TEST_F(LiveViewChooser, TheIntegrationTimeSitsInTheFirstCountRateEntryAndMovesWhenItGoes) {
  TLVChooser& c = Image();
  c.RemoveAllPreLiveViews();
  // Without a count-rate entry there is no edit to read, and the chooser answers with 0.1.
  EXPECT_DOUBLE_EQ(c.CRMIntTime(), 0.1);
  c.AddFromTemplate(Template(c, "Time Trace"), "");
  c.AddFromTemplate(Template(c, "Time Trace"), "");
  ASSERT_NE(c.IntCrmTime(), nullptr);
  EXPECT_TRUE(c.PreLiveViews()[0]->ConfigPanel()->IsValidDragFrame(c.IntCrmTime()));
  // The edit counts in milliseconds and CRMIntTime in seconds: 250 becomes 0.25.
  c.IntCrmTime()->SetValue(250);
  EXPECT_DOUBLE_EQ(c.CRMIntTime(), 0.25);
  // Stored before the entry with the edit is removed, because the edit that appears in the
  // remaining entry takes its value from the store.
  c.StoreConfig();
  c.RemovePreLiveView(c.PreLiveViews()[0]);
  // The edit is asked for again instead of being kept in a variable, since removing its entry
  // replaces it.
  ASSERT_NE(c.IntCrmTime(), nullptr);
  EXPECT_TRUE(c.PreLiveViews()[0]->ConfigPanel()->IsValidDragFrame(c.IntCrmTime()));
  EXPECT_DOUBLE_EQ(c.CRMIntTime(), 0.25) << "the new edit starts with the stored value";
  // With the last count-rate entry gone the answer is 0.1 again, although 0.25 was stored.
  c.RemovePreLiveView(c.PreLiveViews()[0]);
  EXPECT_DOUBLE_EQ(c.CRMIntTime(), 0.1);
}

TEST_F(LiveViewChooser, OneFCSEntryPerPointListAndTheSeriesTracesFollowIt) {
  TLVChooser& p = Point();
  TPreLiveBase* fcs = Template(p, "FCS");
  // The trace is added while the list has no FCS entry, so its custom brightness starts disabled;
  // adding and removing the FCS entry below switches it.
  p.AddFromTemplate(Template(p, "Series Trace"), "");
  auto* trace = dynamic_cast<TPreLiveSeriesTrace*>(p.PreLiveViews().back());
  ASSERT_NE(trace, nullptr);
  EXPECT_FALSE(trace->SeriesTrCustomMolBrightEnabled());
  // AddRemButton works both ways: on a template it adds an entry, on an entry of the list it
  // removes that entry.
  QTest::mouseClick(fcs->AddRemButton(), Qt::LeftButton);
  EXPECT_TRUE(Window->HasFCS());
  EXPECT_TRUE(trace->SeriesTrCustomMolBright());
  QTest::mouseClick(fcs->AddRemButton(), Qt::LeftButton);
  EXPECT_EQ(Asked, (std::vector<std::string>{"Only one FCS analysis allowed."}));
  // Counts by type and not by name, so a second FCS entry under a numbered name would be found
  // too.
  int fcsEntries = 0;
  for (TPreLiveBase* e : p.PreLiveViews()) fcsEntries += dynamic_cast<TPreLiveFCS*>(e) != nullptr;
  EXPECT_EQ(fcsEntries, 1);
  // The remove arrow asks first; No keeps the entry.
  TPreLiveBase* entry = p.PreLiveViews().back();
  Answer = false;
  QTest::mouseClick(entry->AddRemButton(), Qt::LeftButton);
  EXPECT_EQ(p.PreLiveViews().back(), entry);
  Answer = true;
  QTest::mouseClick(entry->AddRemButton(), Qt::LeftButton);
  EXPECT_FALSE(Window->HasFCS());
  EXPECT_FALSE(trace->SeriesTrCustomMolBrightEnabled());
  EXPECT_EQ(Asked.back(), "Remove entry from list?");
}

// A template dragged onto the list becomes its last entry; an entry dropped on the lower half of
// the last entry goes after it, to the end.
TEST_F(LiveViewChooser, DragsAddTemplatesAndMoveEntries) {
  TLVChooser& c = Image();
  TPreLiveBase* calc = Template(c, "Calc Image");
  ASSERT_NE(calc, nullptr);
  // The template may lie below the visible part of the palette; it is scrolled into sight before
  // positions on it are used.
  c.FromBox()->ensureWidgetVisible(calc);
  QApplication::processEvents();
  const QPoint grab(60, 12);
  // The drop point is kept in screen coordinates, 20 pixels above the lower edge of the list,
  // because the mouse events go to the dragged widget and need it in that widget's own
  // coordinates.
  const QPoint over = c.ToBox()->mapToGlobal(QPoint(c.ToBox()->width() / 2, c.ToBox()->height() - 20));
  QTest::mousePress(calc, Qt::LeftButton, {}, grab);
  QTest::mouseMove(calc, grab + QPoint(40, 0));
  EXPECT_TRUE(c.DropTarget()->isVisible()) << "\"Drop to add\" while a template is dragged";
  // The release is sent to the template, which received the press, at a position that lies outside
  // it and over the list.
  QTest::mouseRelease(calc, Qt::LeftButton, {}, calc->mapFromGlobal(over));
  EXPECT_FALSE(c.DropTarget()->isVisible());
  EXPECT_EQ(Names(c), (std::vector<std::string>{"FLIM", "TCSPC histogram", "Time Trace", "Calc Image"}));

  TPreLiveBase* first = c.PreLiveViews()[0];
  QApplication::processEvents();
  // On the lower half of the last entry, scrolled into sight.
  TPreLiveBase* last = c.PreLiveViews().back();
  c.ToBox()->ensureWidgetVisible(last, 0, 0);
  QApplication::processEvents();
  // Three quarters of the height lies in the lower half, which means after this entry; a point in
  // the upper half would not test the move to the end.
  const QPoint lower = last->mapToGlobal(QPoint(last->width() / 2, last->height() * 3 / 4));
  // Checks that the drop point really is in the visible part of the list. Otherwise a wrong order
  // below could come from the scrolling and not from the drop.
  ASSERT_TRUE(QRect(c.ToBox()->viewport()->mapToGlobal(QPoint(0, 0)), c.ToBox()->viewport()->size()).contains(lower));
  const QPoint start(300, 8);
  QTest::mousePress(first, Qt::LeftButton, {}, start);
  QTest::mouseMove(first, start + QPoint(0, 30));
  QTest::mouseRelease(first, Qt::LeftButton, {}, first->mapFromGlobal(lower));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"TCSPC histogram", "Time Trace", "Calc Image", "FLIM"}));
  // The first argument is the entry dropped on, the second the one that moves, and the last tells
  // whether it goes before the target. Here Time Trace goes after FLIM to the end; the next call,
  // with true, puts it before TCSPC histogram at the front.
  c.SortDropEvent(c.PreLiveViews().back(), c.PreLiveViews()[1], false);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"TCSPC histogram", "Calc Image", "FLIM", "Time Trace"}));
  c.SortDropEvent(c.PreLiveViews()[0], c.PreLiveViews()[3], true);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"Time Trace", "TCSPC histogram", "Calc Image", "FLIM"}));
  test::SaveRender(Window->grab().toImage(), "live_view_selector");
}

TEST_F(LiveViewChooser, TheListIsStoredAndRebuiltInItsOrderWithItsChannelsAndValues) {
  TLVChooser& c = Image();
  c.RemoveAllPreLiveViews();
  // The histogram comes before the FLIM entry, and the second entry has a name of its own, so
  // neither the default list nor names derived from the templates could pass for the stored list.
  c.AddFromTemplate(Template(c, "Lifetime histogram"), "");
  c.AddFromTemplate(Template(c, "FLIM"), "Mine");
  auto* histo = dynamic_cast<TPreLiveImgHisto*>(c.PreLiveViews()[0]);
  ASSERT_NE(histo, nullptr);
  histo->DropChannel(4);
  histo->SetMinLTAuto(false);
  histo->SetMinLT(1.5f);
  c.PreLiveViews()[1]->SetForPreview(false);
  Restart();
  TLVChooser& again = Image();
  EXPECT_EQ(Names(again), (std::vector<std::string>{"Lifetime histogram", "Mine"}));
  // A new lookup, since the entry behind histo was destroyed with the old window.
  auto* back = dynamic_cast<TPreLiveImgHisto*>(again.PreLiveViews()[0]);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Channels.test(4));
  EXPECT_FALSE(back->MinLTAuto());
  EXPECT_FLOAT_EQ(back->MinLT(), 1.5f);
  EXPECT_FALSE(again.PreLiveViews()[1]->ForPreview());
}

TEST_F(LiveViewChooser, StoredListsAreReadOnlyWhenValidAndSkipWhatNoTemplateMakes) {
  struct TCase {
    const char* Name;
    const char* Xml;
    std::vector<std::string> Expect;
  } cases[] = {
      {"not valid: the defaults", R"(<S><LiveTemplate type="TPreLiveBaseSetting" preliveclass="TPreLiveCalc" name="C"/></S>)",
       {"Time Trace"}},
      {"unknown template and type skipped",
       R"(<S valid="-1"><LiveTemplate type="TPreLiveBaseSetting" preliveclass="TPreLiveNothing" name="X"/><LiveTemplate type="TOther" preliveclass="TPreLiveCalc" name="Y"/><LiveTemplate type="TPreLiveBaseSetting" preliveclass="TPreLiveCalc" name="C"/><Other/></S>)",
       {"C"}},
      {"stored order, not the palette's",
       R"(<S valid="true"><LiveTemplate type="TPreLiveBaseSetting" preliveclass="TPreLiveCountRate" liveclass="TLiveCountRates" name="T"/><LiveTemplate type="TPreLiveBaseSetting" preliveclass="TPreLiveKymograph" liveclass="TLiveKymograph" name="K"/></S>)",
       {"T", "K"}},
  };
  // The attribute decides whether the list is used: -1 and true both count as valid, while a list
  // without it gives way to the defaults. The loop variable has to stay a reference, because its
  // address gives the case number for the file name.
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    // The list as the settings file holds it, read by a store of its own.
    std::string setting = t.Xml;
    // Swaps the short outer tag for the real one. The first two characters become the longer
    // opening, so <S valid="-1"> turns into <Setting name="LiveTemplates" valid="-1">, and the
    // last four, </S>, become the closing tag.
    setting.replace(0, 2, "<Setting name=\"LiveTemplates\"");
    setting.replace(setting.size() - 4, 4, "</Setting>");
    const std::string file = Tmp.File(std::string("Case") + std::to_string(&t - cases) + ".xml");
    std::ofstream(file) << "<SettingsList><Group name=\"Line\">" << setting << "</Group></SettingsList>";
    TSettingsManager store(file);
    SetPreLiveSettings(&store);
    {
      // The chooser lives in a block of its own, so it is gone before the settings pointer changes
      // back and before its store is destroyed at the end of the round.
      TLVChooser line(2);
      // The palette has Kymograph before Time Trace, the reverse of the stored list in the third
      // case, which shows that the order comes from the file.
      line.AddPreLiveTemplate<TPreLiveKymograph>("Kymograph", "TLiveKymograph");
      line.AddPreLiveTemplate<TPreLiveCountRate>("Time Trace", "TLiveCountRates");
      line.AddPreLiveTemplate<TPreLiveCalc>("Calc Image", "");
      // Supplies the defaults for the case that is not valid. It names two entries, but only Time
      // Trace has a template in this palette, so one entry is built.
      line.OnSettingsGetDefault = [](TLVChooser*, TLVSetting& s) {
        for (const char* n : {"TCSPC histogram", "Time Trace"}) {
          auto e = std::make_unique<TPreLiveBaseSetting>();
          e->PreLiveClass = std::string(n) == "Time Trace" ? "TPreLiveCountRate" : "TPreLiveTCSPC";
          e->LiveClass = std::string(n) == "Time Trace" ? "TLiveCountRates" : "TLiveHistograms";
          e->LiveName = n;
          s.PreSettings.push_back(std::move(e));
        }
      };
      std::vector<uint64_t> handles;
      line.InitConfig("Line", handles);
      line.ReloadSettings();
      EXPECT_EQ(Names(line), t.Expect) << "the entries built (this palette has no TCSPC histogram)";
    }
    // Points back to the fixture's store before the local one goes out of scope.
    SetPreLiveSettings(Settings.get());
  }
}

// Each burst entry needs the burst finder, whatever else the point list holds; the FRET entries
// of the image page are built from the palette as well.
TEST_F(LiveViewChooser, EveryBurstEntryAsksForTheBurstFinder) {
  for (const char* name : {"Burst FRET", "1D Burst FRET", "Burst Anisotropy", "Burst Histograms"}) {
    SCOPED_TRACE(name);
    // Emptied in each round, so that the one entry added below is alone responsible for the
    // request.
    Point().RemoveAllPreLiveViews();
    EXPECT_FALSE(Window->HasBurstFinderAnalyse());
    TPreLiveBase* t = Template(Point(), name);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Point().AddFromTemplate(t, ""), 0);
    EXPECT_TRUE(Window->HasBurstFinderAnalyse());
  }
  Point().RemoveAllPreLiveViews();
  // The counter-check: a list filled with other analyses must not ask for the burst finder.
  for (const char* name : {"FCS", "TCSPC histogram", "Time Trace"}) Point().AddFromTemplate(Template(Point(), name), "");
  EXPECT_FALSE(Window->HasBurstFinderAnalyse());
  struct TCase {
    TLVChooser* Chooser;
    const char* Name;
    const char* LiveClass;
  } rows[] = {{&Image(), "ststFRET", "TLiveFRETImage"},
              {&Image(), "ststFRET histogram", "TLiveViewFRET"},
              {&Point(), "Burst FRET", "TLiveBurstAnalysis"},
              {&Point(), "1D Burst FRET", "TLive1DBurstFRETAnalysis"},
              {&Point(), "Burst Anisotropy", "TLiveBurstAnisoAnalysis"},
              {&Point(), "Burst Histograms", "TLiveBurstTrace"}};
  for (const TCase& r : rows) {
    // Only the palette is looked at here; no entry is added to either list.
    TPreLiveBase* t = Template(*r.Chooser, r.Name);
    ASSERT_NE(t, nullptr) << r.Name;
    EXPECT_EQ(t->LiveClass(), r.LiveClass);
  }
}

TEST_F(LiveViewChooser, BurstAndFRETEntriesAreRebuiltWithTheirChannelsAndValues) {
  Point().RemoveAllPreLiveViews();
  Point().AddFromTemplate(Template(Point(), "Burst Histograms"), "");
  Point().AddFromTemplate(Template(Point(), "1D Burst FRET"), "");
  auto* oneD = dynamic_cast<TPreLive1DBurstFRET*>(Point().PreLiveViews()[1]);
  ASSERT_NE(oneD, nullptr);
  EXPECT_EQ(oneD->SettingsGroup(), "Custom1_1D Burst FRET");
  // The roles are places in Channels: donor 0, FRET 1 and acceptor 2, with -1 for a role without a
  // channel. Donor 2 and FRET 3 therefore come back as 2, 3, -1, and the ststFRET entry with only
  // acceptor 1 as -1, -1, 1.
  oneD->DropOnRole(TPreLiveBurstFRET::fcDonor, 2);
  oneD->DropOnRole(TPreLiveBurstFRET::fcFRET, 3);
  oneD->MinCpBEdit()->SetValue(80);
  Image().AddFromTemplate(Template(Image(), "ststFRET"), "");
  // The image list still holds its default entries, so the new one is found at the end, both here
  // and after the restart.
  auto* fret = dynamic_cast<TPreLiveStStFRET*>(Image().PreLiveViews().back());
  ASSERT_NE(fret, nullptr);
  fret->DropOnRole(TPreLiveBurstFRET::fcAcceptor, 1);
  fret->ThresholdEdit()->SetValue(9);
  Restart();
  EXPECT_EQ(Names(Point()), (std::vector<std::string>{"Burst Histograms", "1D Burst FRET"}));
  EXPECT_TRUE(Window->HasBurstFinderAnalyse());
  oneD = dynamic_cast<TPreLive1DBurstFRET*>(Point().PreLiveViews()[1]);
  ASSERT_NE(oneD, nullptr);
  EXPECT_EQ(oneD->Channels, (std::vector<int32_t>{2, 3, -1}));
  EXPECT_EQ(oneD->MinCpB(), 80);
  fret = dynamic_cast<TPreLiveStStFRET*>(Image().PreLiveViews().back());
  ASSERT_NE(fret, nullptr);
  EXPECT_EQ(fret->Channels, (std::vector<int32_t>{-1, -1, 1}));
  EXPECT_EQ(fret->Threshold(), 9);
  auto* pages = Window->findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  // Only the current page of a tab widget is drawn, so the point page has to be in front before
  // the picture is taken.
  pages->setCurrentWidget(&Point());
  QApplication::processEvents();
  test::SaveRender(Window->grab().toImage(), "live_view_selector_bursts");
}

// On the smallest screen the window opens inside it with every entry's drop box, buttons and
// configuration frames whole and in reach, also under a title bar (in a process of its own, which
// the screen needs); the drop boxes name the channels of the measurement's analysis channels.
TEST(LiveViewSelectorScreen, OpensInsideASmallScreenWithEveryEntryWhole) {
  test::TTempFolder folder;
  // The child gets the folder and the screen through its environment, because Qt reads the
  // platform when the application object is created, which in this process has already happened.
  test::RunTestInChild({{"VSK_LIVE_SELECTOR_SMALL_SCREEN", folder.Path().string()},
                        {"QT_QPA_PLATFORM", test::SmallScreenPlatform(folder.Path())}},
                       "LiveViewSelectorOnASmallScreen.*", 600000);
}

// Runs only in the child process of the test above.
TEST(LiveViewSelectorOnASmallScreen, OpensInsideItWithEveryEntryWhole) {
  const char* folder = std::getenv("VSK_LIVE_SELECTOR_SMALL_SCREEN");
  // In an ordinary run the variable is not set and the test skips itself instead of failing on a
  // screen of normal size.
  if (!folder) GTEST_SKIP() << "runs in the child process of the small screen's test";
  // Stops at once if the platform setting did not take effect; on a larger screen the checks below
  // would prove little.
  ASSERT_TRUE(test::OnASmallScreen());
  TSettingsManager settings(std::string(folder) + "/GUISettings.xml");
  SetPreLiveSettings(&settings);
  QWidget host;
  auto* arranger = new TExDetArranger(&host, {}, false);
  // Two named channels, of which the default entries use the first, so each drop box must show
  // A488 and not a number or the other name.
  arranger->SetNumAnalysisChannels(2);
  arranger->AnalysisChannels(0).SetName("A488");
  arranger->AnalysisChannels(1).SetName("A647");
  SetOnGetSetupArranger([arranger] { return arranger; });
  {
    TLiveViewSelectorWindow w;
    std::vector<uint64_t> handles;
    w.InitConfig(kGroup, handles);
    w.ReloadSettings();
    test::ExpectInReachWhenPlaced(w, [] {}, "live_view_selector_small_screen");
    for (TPreLiveBase* e : w.ImageChoose()->PreLiveViews()) {
      auto* det = dynamic_cast<TPreLiveDetChan*>(e);
      ASSERT_NE(det, nullptr);
      EXPECT_EQ(det->DropBox()->text().toStdString(), "A488") << e->LiveName();
      // Every configuration frame lies whole inside the entry, the panel of the list's width.
      for (QWidget* frame : e->ConfigPanel()->findChildren<QWidget*>()) {
        // Asks for visibility relative to the entry, which leaves out frames that are hidden on
        // purpose but does not depend on the window being shown at this moment.
        if (!frame->isVisibleTo(e)) continue;
        // The frame's rectangle is moved into the entry's coordinates, and contains demands all of
        // it: a frame that sticks out by one pixel fails.
        EXPECT_TRUE(e->rect().contains(QRect(frame->mapTo(e, QPoint(0, 0)), frame->size())))
            << e->LiveName() << " " << frame->metaObject()->className();
      }
    }
  }
  // The window is gone by now. The callback and the settings pointer are cleared before the local
  // objects they refer to are destroyed, since both would outlive this test.
  SetOnGetSetupArranger(nullptr);
  SetPreLiveSettings(nullptr);
}

}  // namespace
}  // namespace vsk
