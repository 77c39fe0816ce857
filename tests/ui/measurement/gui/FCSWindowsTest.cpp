// The windows of the FCS and smFRET types without a run, driven by real clicks and keys: the FCS
// online windows (defaults, reset, stored times of 0, the preview's fixed views, the image
// exports), the shared FCS settings window (series codes, the raw file, one group per frame), the
// fitter window (its model tree and selection text) and the burst FRET online and settings
// windows (registered defaults, reset, the threshold warning).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <mutex>

#include "foundation/HelpFeed.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/OnlineConfigBurstFRETWin.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"

namespace vsk {
namespace {

// A window on a store of its own in a temporary folder, made anew as a new process would.
template <class W>
class WindowOnStore : public ::testing::Test {
 protected:
  // Tests start on created values: Open registers the settings but doesn't load them, so a test
  // calls ReloadSettings itself when it wants the stored or registered ones.
  void SetUp() override { Open(); }
  // The store has to exist before the window is given its raw pointer, and the window needs that
  // pointer before InitConfig registers its settings under Group. Handles is emptied first, so its
  // size afterwards counts one registration only.
  void Open() {
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    Win = std::make_unique<W>();
    Win->SetSettingsStore(Store.get());
    Handles.clear();
    Win->InitConfig(Group, Handles);
  }
  // The window goes before the store it points to. The new store is built on the same path, so
  // whatever a test finds afterwards has travelled through the file and not through an object
  // still in memory.
  void Reopen() {
    Win.reset();
    Store.reset();
    Open();
    Win->ReloadSettings();
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
  // with a window that may not be exposed.
  void Show() {
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  uint64_t Handle(const char* Key) { return Store->GetSettingsHandle(Group, Key); }
  // The point lies 6 pixels from the left edge at half height, on the indicator. The middle of a
  // button wider than its label could fall on blank space, where Qt check boxes and radio buttons
  // take no click.
  static void Click(QAbstractButton* Button) {
    ASSERT_NE(Button, nullptr);
    QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(6, Button->height() / 2));
  }
  // Selecting the whole text first makes the typed text replace the old value instead of joining
  // it. Each character is a key event of its own, so a handler may run several times before Return
  // ends the edit.
  static void Type(TDragFrame* Frame, const QString& Text) {
    QLineEdit* edit = Frame->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Open and Handle both read this, so a fixture for another frame must change it before SetUp
  // runs.
  std::string Group = "TMeasFCSFrame";
  // Members are destroyed in reverse order: the window first, then the store it points to, then
  // the folder holding the store's file. Keep this order of declaration.
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<W> Win;
  THandleList Handles;
};

// ---- the FCS online windows ----------------------------------------------------------------

using OnlineConfigFCS = WindowOnStore<TOnlineConfigFCSWin>;

TEST_F(OnlineConfigFCS, CreatedRegisteredAndResetValuesDifferWhereTheWindowSaysSo) {
  // Created: online TCSPC fitting on; registered default and reset: off.
  Win.reset();
  // The window of SetUp is already gone, so replacing the store leaves nobody holding the old
  // pointer. The new file name keeps this store apart from the one SetUp opened.
  Store = std::make_unique<TSettingsManager>((Temp.Path() / "Fresh.xml").string());
  Win = std::make_unique<TOnlineConfigFCSWin>();
  EXPECT_TRUE(Win->DoTCSPCFitting->IsChecked());
  EXPECT_EQ(Win->ChooseDefaultAnalysis->Items(), QStringList({"FCS", "TCSPC", "Time Trace"}));
  EXPECT_EQ(Win->ChooseOsciDefaultAnalysis->Items(),
            QStringList({"FCS", "TCSPC", "Time Trace", "mol. Brightness"}));
  // Index 2 is "Time Trace"; after the reset below the same call gives 0, "FCS".
  EXPECT_EQ(Win->GetDefaultAnalysisIdx(true), 2);
  Win->SetSettingsStore(Store.get());
  Handles.clear();
  Win->InitConfig(Group, Handles);
  // The total is exact, so a setting added to the window's registration or dropped from it has to
  // be counted here too.
  EXPECT_EQ(Handles.size(), 4u + 29u);
  Win->ReloadSettings();
  EXPECT_FALSE(Win->FCSVisibleCurves().TCSPCFitting);
  // These three values are moved away from what the reset gives; otherwise the checks after
  // ResetAll would pass even if it did nothing.
  Win->DoTCSPCFitting->SetIsChecked(true);
  Win->MaxLag->SetValue(20);
  Win->ChooseOsciDefaultAnalysis->SetItemIndex(3);
  Win->ResetAll();
  EXPECT_FALSE(Win->DoTCSPCFitting->IsChecked());
  EXPECT_DOUBLE_EQ(Win->MaxLagTime(), 1.0);
  EXPECT_EQ(Win->GetDefaultAnalysisIdx(true), 0);
  EXPECT_EQ(Win->CurvePoints(), 400);
  EXPECT_EQ(Win->OsciCurvePoints(), 100);
  // The hints as the help knows them, spelling and all.
  EXPECT_EQ(ControlHint(Win->FCSChoosePerformFit),
            "Automtically fit the FCS curve|ONLINECONFIG_FCSFit@@MAIN");
}

TEST_F(OnlineConfigFCS, StoredTimesOfZeroOrLessReloadAsOneAndTheLagIsGivenInSeconds) {
  // Each stored key is paired with the edit it feeds through a pointer to member, so one table
  // serves both the writing loop and the checking loop.
  struct TCase {
    const char* Key;
    TDragIntEditFrame* TOnlineConfigFCSWin::*Edit;
  };
  const TCase cases[] = {{"CRMTime", &TOnlineConfigFCSWin::IntCrmTime},
                         {"CPMTime", &TOnlineConfigFCSWin::CPMIntTime},
                         {"CPMFullTime", &TOnlineConfigFCSWin::CPMAllTime},
                         {"OsciCRMTime", &TOnlineConfigFCSWin::OsciIntCrmTime},
                         {"OsciCPMTime", &TOnlineConfigFCSWin::OsciCPMIntTime},
                         {"OsciCPMFullTime", &TOnlineConfigFCSWin::OsciCPMAllTime}};
  int64_t stored = 0;
  // The post-decrement stores 0, -1, -2, -3, -4 and -5 in the order of the table, so the lower
  // bound is tried with zero and with negative numbers.
  for (const TCase& c : cases) Store->SetInteger(Handle(c.Key), stored--);
  Store->SetInteger(Handle("MaxLagTime"), 250);
  Win->ReloadSettings();
  // A unique_ptr offers no ->* operator, hence the dereference first; the outer parentheses are
  // needed because .* binds more weakly than ->.
  for (const TCase& c : cases) EXPECT_EQ(((*Win).*(c.Edit))->Value(), 1) << c.Key;
  // The stored lag counts milliseconds: 250 / 1000 = 0.25 s. The next two lines show that the
  // units differ between times: an edit at 1 reads as 0.001 from TimeTraceIntTime but as 1.0 from
  // CPMFullTime.
  EXPECT_DOUBLE_EQ(Win->MaxLagTime(), 0.25);
  EXPECT_DOUBLE_EQ(Win->TimeTraceIntTime(), 0.001);
  EXPECT_DOUBLE_EQ(Win->CPMFullTime(), 1.0);
}

TEST_F(OnlineConfigFCS, ClickedCurvesAndViewsComeBackAndThePreviewAlwaysShowsItsThreeViews) {
  Show();
  // Clicks toggle, so the checks below rely on the boxes being checked in a newly created window.
  // The box numbers count from 0: 1 is AutoB and 2 is CrossAB.
  Click(Win->VisibleFCSCurves->CheckBoxN(1));
  Click(Win->IsFCSVisible->CheckBox());
  Click(Win->IsCRMVisible->CheckBox());
  Click(Win->IsTCSPCVisible->CheckBox());
  // The boxes with the Osci prefix sit on the second tab, which must be in front before one of
  // them can be clicked.
  Win->MeasurementModeTabs->setCurrentIndex(1);
  Click(Win->OsciVisibleFCSCurves->CheckBoxN(2));
  const TFCSVisibleArray v = Win->FCSVisibleCurves();
  EXPECT_FALSE(v.FCSVisible);
  EXPECT_FALSE(v.TimeTraceVisible);
  EXPECT_TRUE(v.AutoA);
  EXPECT_FALSE(v.AutoB);
  EXPECT_TRUE(v.CrossAB);
  // The view boxes were clicked off for the measurement, yet all three views still read as shown
  // here; only the curves follow clicks on this tab.
  const TFCSVisibleArray o = Win->OsciFCSVisibleCurves();
  EXPECT_TRUE(o.FCSVisible && o.TCSPCVisible && o.TimeTraceVisible);
  EXPECT_TRUE(o.AutoA && o.AutoB);
  EXPECT_FALSE(o.CrossAB);
  Win->StoreConfig();
  Reopen();
  EXPECT_FALSE(Win->FCSVisibleCurves().AutoB);
  EXPECT_FALSE(Win->FCSVisibleCurves().FCSVisible);
  EXPECT_FALSE(Win->OsciFCSVisibleCurves().CrossAB);
  // A new showing starts on the measurement tab.
  Win->MeasurementModeTabs->setCurrentIndex(1);
  Win->hide();
  Show();
  EXPECT_EQ(Win->MeasurementModeTabs->currentIndex(), 0);
}

using OnlineConfigFCSInCells = WindowOnStore<TOnlineConfigFCSInCellsWin>;

TEST_F(OnlineConfigFCSInCells, TheImageExportsAreOffForAPreviewAndEachClickTellsTheFrame) {
  EXPECT_EQ(Win->ChooseDefaultAnalysis->Items(), QStringList({"FCS", "TCSPC", "Time Trace", "Image"}));
  int told = 0;
  Win->OnAutoExpSettingsChange = [&](QObject*) { ++told; };
  Show();
  Click(Win->DoAutoExpBmp->CheckBox());
  Click(Win->DoAutoExpTiff->CheckBox());
  // qWaitFor runs the event loop, so notifications delivered after the clicks have returned still
  // count. It ends as soon as the condition holds; the ten minutes are only the upper limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return told >= 2; }, 600000));
  EXPECT_TRUE(Win->GetAutoExpBmp(false));
  EXPECT_TRUE(Win->GetAutoExpTiff(false));
  // The argument asks for a preview: both boxes are on at this point, and the answer is still off.
  EXPECT_FALSE(Win->GetAutoExpBmp(true));
  EXPECT_FALSE(Win->GetAutoExpTiff(true));
  Win->StoreConfig();
  Reopen();
  EXPECT_TRUE(Win->GetAutoExpBmp(false));
  Win->ResetAll();
  EXPECT_FALSE(Win->GetAutoExpTiff(false));
}

// ---- the FCS settings window ---------------------------------------------------------------

using ConfigFCS = WindowOnStore<TConfigFCSWin>;

TEST_F(ConfigFCS, EachSeriesButtonGivesItsCodeAndTheRawFileStartsOffButDefaultsOn) {
  EXPECT_EQ(Win->windowTitle(), "FCS measurement extension");
  // This replaces the registered window by one that has no store yet, so the next checks see
  // purely created values.
  Win = std::make_unique<TConfigFCSWin>();
  EXPECT_FALSE(Win->GetWriteWJF());
  // With nothing selected the code is 0, the same as for the first button, so a caller cannot tell
  // the two cases apart.
  Win->ChooseSeriesMeasurement->SetItemIndex(-1);
  EXPECT_EQ(Win->GetCSMIdx(), 0) << "no selection";
  Win->SetSettingsStore(Store.get());
  Win->InitConfig(Group, Handles);
  Show();
  const auto& buttons = Win->ChooseSeriesMeasurement->RadioBoxList();
  ASSERT_EQ(buttons.size(), 4u);
  // Each click in this order changes the selection, and 0 comes last, so it cannot pass merely as
  // the value the window started with.
  for (int32_t code : {2, 3, 1, 0}) {
    Click(buttons[static_cast<size_t>(code)]);
    EXPECT_EQ(Win->GetCSMIdx(), code);
  }
  Win->ReloadSettings();
  EXPECT_TRUE(Win->GetWriteWJF());
  // Both values are moved off their defaults, so that the reset has something to undo.
  Win->SetWriteWJF(false);
  Click(buttons[3]);
  Win->ResetAll();
  EXPECT_TRUE(Win->GetWriteWJF());
  EXPECT_EQ(Win->GetCSMIdx(), 0);
}

TEST_F(ConfigFCS, TheFineAlignButtonTellsTheFrameWithTheWindow) {
  QObject* sender = nullptr;
  Win->FOnISMFineAlignClick = [&](QObject* s) { sender = s; };
  Show();
  // The click lands on a button inside the frame, but the handler must receive the window itself.
  QTest::mouseClick(Win->FISMFineAlignDrag->Button1(), Qt::LeftButton);
  EXPECT_EQ(sender, Win.get());
}

// The window is shared by both FCS frames: each stores and reloads under its own group, whichever
// registered last, once its group is bound again.
TEST_F(ConfigFCS, TwoFramesKeepTheirSeriesUnderTheirOwnGroups) {
  THandleList cells;
  // Registering a second group also binds the window to it, so the test has to bind the first
  // group again before it enters that group's values.
  Win->InitConfig("TMeasFCSInCellsFrame", cells);
  EXPECT_EQ(Win->BoundGroup(), "TMeasFCSInCellsFrame");
  ASSERT_TRUE(Win->BindGroup(Group));
  // The two frames get different numbers, 4 and 7, so a value stored under the wrong group would
  // show in the checks below.
  Win->NumTimeSeries->SetValue(4);
  Win->ZSeriesStartPos->SetValue(12.5);
  Win->StoreConfig();
  ASSERT_TRUE(Win->BindGroup("TMeasFCSInCellsFrame"));
  Win->NumTimeSeries->SetValue(7);
  Win->StoreConfig();
  // A group that was never registered is refused with false.
  EXPECT_FALSE(Win->BindGroup("TMeasNoSuchFrame"));
  // These checks read the store directly, so they do not depend on what the shared edits happen to
  // show.
  EXPECT_EQ(Store->GetInteger(Handle("TSeriesNumPoints"), 0), 4);
  EXPECT_DOUBLE_EQ(Store->GetFloat(Handle("ZSeriesStartPos"), 0), 12.5);
  EXPECT_EQ(Store->GetInteger(Store->GetSettingsHandle("TMeasFCSInCellsFrame", "TSeriesNumPoints"), 0), 7);
  // Registering a group again (a frame made anew) takes the handles it had.
  THandleList again;
  Win->InitConfig(Group, again);
  EXPECT_EQ(again.size(), 9u);
  // The edit was last set to 7 for the other frame; the reload has to bring back the 4 stored
  // under Group.
  Win->ReloadSettings();
  EXPECT_EQ(Win->NumTimeSeries->Value(), 4);
}

// ---- the fitter window ---------------------------------------------------------------------

using FitterConfigFCS = WindowOnStore<TFitterConfigFCSWin>;

TEST(FCSFitModels, SelectionTextsAndImageIndices) {
  struct TCase {
    const char* Text;
    std::vector<int32_t> Numbers;
  };
  // Entries are split at semicolons, and empty or non-numeric ones are dropped. Leading blanks are
  // accepted, as in "  102", but a blank inside or after the digits drops the entry, as in "21 2"
  // and "212 ". Negative numbers are dropped as well. The parser does not ask whether a model
  // exists, so 999 stays in its result.
  const TCase cases[] = {{"101; 211;abc;;999", {101, 211, 999}},
                         {"", {}},
                         {"  102;-5;21 2;212 ", {102}},
                         {"300;400", {300, 400}}};
  for (const TCase& c : cases) EXPECT_EQ(ParseFCSFitModels(c.Text), c.Numbers) << c.Text;
  struct TModel {
    int32_t Index;
    bool Offered;
    TFCSFitModel Model;
    std::vector<int32_t> Params;
  };
  // 100 and 200 are group nodes and give no model, while 300 and 400 are models without
  // parameters. In the others the last digit is the first parameter and the middle digit the
  // second: 212 gives {2, 1} and 102 gives {2, 0}.
  const TModel models[] = {{100, false, ffmDiffusionTriplet, {}},    {102, true, ffmDiffusionTriplet, {2, 0}},
                           {200, false, ffmDiffusionTriplet, {}},    {212, true, ffmDiffusionTriplet, {2, 1}},
                           {222, true, ffmDiffusionTriplet, {2, 2}}, {300, true, ffmConformational, {}},
                           {400, true, ffmProtonation, {}}};
  for (const TModel& m : models) {
    TFCSFitConfig config;
    ASSERT_EQ(FCSFitConfigOfIndex(m.Index, config), m.Offered) << m.Index;
    if (!m.Offered) continue;
    EXPECT_EQ(config.Model, m.Model) << m.Index;
    EXPECT_EQ(config.Params, m.Params) << m.Index;
  }
}

TEST_F(FitterConfigFCS, ATextWithBlanksLettersAndUnknownNumbersChecksOnlyTheKnownModels) {
  ASSERT_EQ(Win->AllModels().size(), 5u);
  Win->SetFCSFitModels("101; 211;abc;;999");
  // 999 passes the parser but matches no node of the tree, so it is missing from the text the
  // window gives back.
  EXPECT_EQ(Win->GetFCSFitModels(), "101;211");
  std::vector<std::string> captions;
  for (TFCSFitConfig* m : Win->GetSelFCSFitModels()) captions.push_back(NodeItem(*m)->text(0).toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Species: 1", "Species: 1; Triplet: 1 "}));
  // One flag per model in the tree's order, 101, 102, 211, 212, 222, and not one per selected
  // model: 101 and 211 are set.
  EXPECT_EQ(Win->GetFCSFitModelsGPU(), (std::vector<bool>{true, false, true, false, false}));
  // Both groups have one of their models: partial.
  EXPECT_EQ(Win->NodeOf(100)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(Win->NodeOf(200)->checkState(0), Qt::PartiallyChecked);
  // The fresh store gives the registered selection; an empty stored text checks nothing.
  Win->ReloadSettings();
  // The registered selection leaves out 222. Group 100 therefore has both its models and is fully
  // checked.
  EXPECT_EQ(Win->GetFCSFitModels(), "101;102;211;212");
  EXPECT_EQ(Win->NodeOf(100)->checkState(0), Qt::Checked);
  Win->SetFCSFitModels("");
  // Only one of the volumes is changed, so the check of VEffAA below would notice the two being
  // mixed up.
  Win->SetVEffAB(2.5f);
  Win->StoreConfig();
  Reopen();
  // A stored empty selection must be told apart from one that was never stored, which would bring
  // back the registered models.
  EXPECT_EQ(Win->GetFCSFitModels(), "");
  EXPECT_FLOAT_EQ(Win->VEffAB(), 2.5f);
  EXPECT_FLOAT_EQ(Win->VEffAA(), 0.5f);
  Win->ResetAll();
  EXPECT_EQ(Win->GetFCSFitModels(), "101;102;211;212");
  EXPECT_FLOAT_EQ(Win->VEffAB(), 0.5f);
}

TEST_F(FitterConfigFCS, ClicksOnTheTreeCheckGroupsWholeAndLeavesAGroupPartial) {
  Win->SetFCSFitModels("");
  Show();
  QTreeWidget* tree = Win->FitModelConfig;
  // The space key toggles the current item, so the item has to be made current before the key is
  // sent.
  const auto click = [tree](int32_t Index, TFitterConfigFCSWin& W) {
    QTreeWidgetItem* item = W.NodeOf(Index);
    ASSERT_NE(item, nullptr);
    tree->setCurrentItem(item);
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
  };
  tree->setFocus();
  click(200, *Win);
  // Checking a group takes in all its models, including 222, which the registered selection leaves
  // out.
  EXPECT_EQ(Win->GetFCSFitModels(), "211;212;222");
  click(212, *Win);
  EXPECT_EQ(Win->NodeOf(200)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(Win->GetFCSFitModels(), "211;222");
  // A partial group clicked goes off, not on.
  click(200, *Win);
  EXPECT_EQ(Win->GetFCSFitModels(), "");
  EXPECT_EQ(Win->NodeOf(200)->checkState(0), Qt::Unchecked);
  // A mouse click on a model's box.
  QTreeWidgetItem* species = Win->NodeOf(101);
  // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
  // the tree. Ten pixels in from the item's left edge lies the check box.
  const QRect r = tree->visualItemRect(species);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
  EXPECT_EQ(Win->GetFCSFitModels(), "101");
  EXPECT_EQ(Win->NodeOf(100)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(species->toolTip(0), "Diffusion fit model for FCS");
}

TEST_F(FitterConfigFCS, TheTreeDrawsItsModelsOnABackgroundATenthTowardsThePanelColour) {
  // The fixed size is meant to leave free background below the last node, which the colour check
  // needs.
  Win->resize(314, 537);
  Show();
  // Grabbing the viewport alone makes the image's coordinates those of visualItemRect, used below
  // to find the free area.
  const QImage image = Win->FitModelConfig->viewport()->grab().toImage();
  test::SaveRender(Win->grab().toImage(), "FitterConfigFCSWin");
  const QColor panel = Win->palette().color(QPalette::Window);
  // Nine parts white to one part panel colour, in integers that round down: a panel channel of 240
  // gives (2295 + 240) / 10 = 253.
  const QColor expected((255 * 9 + panel.red()) / 10, (255 * 9 + panel.green()) / 10,
                        (255 * 9 + panel.blue()) / 10);
  // Below the last of the seven nodes the tree shows only its background.
  const QRect last = Win->FitModelConfig->visualItemRect(Win->NodeOf(222));
  // Without this bound the pixel read below could fall outside the image.
  ASSERT_LT(last.bottom() + 10, image.height());
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, last.bottom() + 10)).rgb(), expected.rgb());
  // The volumes' panel below the tree shows its three edits.
  EXPECT_GT(Win->VEffABEdit->height(), 0);
  EXPECT_TRUE(Win->VEffABEdit->isVisible());
  // The edit and the tree have their own coordinates, so both origins are mapped to the window
  // before they are compared.
  EXPECT_GT(Win->VEffAAEdit->mapTo(Win.get(), QPoint()).y(),
            Win->FitModelConfig->mapTo(Win.get(), QPoint()).y());
  // Every node is shown, one under the other.
  int previous = -1;
  // Tops must strictly increase. Starting from -1 lets the first node lie at 0, while a node
  // hidden in a collapsed group has an empty rectangle with top 0 and fails.
  for (int32_t index : {100, 101, 102, 200, 211, 212, 222}) {
    const QRect r = Win->FitModelConfig->visualItemRect(Win->NodeOf(index));
    EXPECT_GT(r.top(), previous) << index;
    previous = r.top();
  }
}

// ---- the burst FRET windows ----------------------------------------------------------------

class OnlineConfigBurstFRET : public WindowOnStore<TOnlineConfigBurstFRETWin> {
 protected:
  void SetUp() override {
    // This must come before the base SetUp, which registers the window's settings under Group.
    Group = "TMeasFRETBurstFrame";
    WindowOnStore::SetUp();
  }
};

TEST_F(OnlineConfigBurstFRET, AFreshInstallationReadsTheRegisteredDefaults) {
  EXPECT_EQ(Win->BurstIntMinEdit->Value(), 0) << "the created value";
  EXPECT_EQ(Win->GetDefaultAnalysisIdx(false), 1);
  EXPECT_EQ(Handles.size(), 4u + 24u);
  // Switching one factor to manual gives the reload something to turn back; the loop below then
  // expects all four on automatic.
  Win->Alpha->SetIsAuto(false);
  Win->ReloadSettings();
  EXPECT_EQ(Win->BurstIntMinEdit->Value(), 100);
  EXPECT_EQ(Win->BurstIntMaxEdit->Value(), 1000);
  for (TDragScalingFrame* f : {Win->Alpha, Win->Beta, Win->Gamma, Win->Delta}) EXPECT_TRUE(f->UseAuto());
  // Manual beta and gamma are 1, as in the burst analysis windows: 0 would null every efficiency.
  EXPECT_DOUBLE_EQ(Win->Beta->Value(), 1);
  EXPECT_DOUBLE_EQ(Win->Gamma->Value(), 1);
  // The fallback of -1 differs from the expected 1, so a missing default could not pass for the
  // registered one.
  EXPECT_DOUBLE_EQ(Store->GetFloatDefault(Handle("Beta"), -1), 1);
  EXPECT_DOUBLE_EQ(Store->GetFloatDefault(Handle("Gamma"), -1), 1);
  EXPECT_DOUBLE_EQ(Win->Alpha->Value(), 0);
  EXPECT_TRUE(Win->DoTCSPCFitting->IsChecked());
}

TEST_F(OnlineConfigBurstFRET, ResetSwitchesFittingOffKeepsTheThresholdAndAStoredTimeOfZeroIsOne) {
  Win->ReloadSettings();
  // The reset treats these differently: the threshold of 250 outlasts it, while gamma goes back
  // from a manual 0.7 to automatic and 1.
  Win->FRETMinCpBEdit->SetValue(250);
  Win->Gamma->SetIsAuto(false);
  Win->Gamma->SetValue(0.7);
  Win->ResetAll();
  EXPECT_FALSE(Win->DoTCSPCFitting->IsChecked());
  EXPECT_EQ(Win->FRETMinCpBEdit->Value(), 250);
  EXPECT_TRUE(Win->Gamma->UseAuto());
  EXPECT_DOUBLE_EQ(Win->Gamma->Value(), 1);
  Store->SetInteger(Handle("CRMTime"), 0);
  Store->SetInteger(Handle("OsciCRMTime"), -4);
  Win->Delta->SetIsAuto(false);
  Win->Delta->SetValue(0.125);
  Win->StoreConfig();
  // StoreConfig has just written the window's own values over the 0 and -4 set above. Only CRMTime
  // is made 0 again, so after reopening it is raised to 1, while OsciCRMTime returns as the 10 the
  // window held.
  Store->SetInteger(Handle("CRMTime"), 0);
  Reopen();
  EXPECT_EQ(Win->IntCrmTime->Value(), 1);
  EXPECT_EQ(Win->OsciIntCrmTime->Value(), 10);
  EXPECT_FALSE(Win->Delta->UseAuto());
  EXPECT_DOUBLE_EQ(Win->Delta->Value(), 0.125);
}

// Collects the transient messages of the main help feed.
class TFeedSpy : public IHelpFeedReceiver {
 public:
  // The name decides which feed's messages this receiver stands for.
  std::string Feed() const override { return "MAIN"; }
  void SetStatus(TStatus) override {}
  void SetHasWarnings(bool) override {}
  void SetStatusMessage(const std::string&) override {}
  void PassTransientMessage(THelpMessageType Type, int32_t Id, const std::string& Text, float Seconds,
                            std::span<const int32_t>) override {
    // The test polls Messages while it waits, so both sides take the lock around each access.
    std::lock_guard lock(Lock);
    Messages.push_back({Type, Id, Text, Seconds});
  }
  struct TMessage {
    THelpMessageType Type;
    int32_t Id;
    std::string Text;
    float Seconds;
  };
  std::mutex Lock;
  std::vector<TMessage> Messages;
};

TEST_F(OnlineConfigBurstFRET, ATypedThresholdOutsideItsRangeWarnsThroughTheHelpAndTheEventsNameTheWindow) {
  TFeedSpy spy;
  RegisterHelpFeedReceiver(&spy);
  std::vector<std::string> events;
  QObject* sender = nullptr;
  // Each kind once in a row, however many keys an edit took.
  const auto note = [&](const char* Kind) {
    // Repeats in a row collapse into one entry: the three keys of "800" may raise the same event
    // several times and still leave a single "int".
    if (events.empty() || events.back() != Kind) events.push_back(Kind);
  };
  Win->OnBurstIntChanged = [&](QObject* s) { note("int"), sender = s; };
  Win->OnBurstLengthChanged = [&](QObject*) { note("length"); };
  Win->OnBurstVisibilityChanged = [&](QObject*) { note("visibility"); };
  Win->OnFRETFactorsChanged = [&](QObject*) { note("factors"); };
  Show();
  Type(Win->FRETMinCpBEdit, "5");
  // The condition takes the spy's lock for each look, as a message may be arriving at that moment.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lock(spy.Lock);
        return !spy.Messages.empty();
      },
      600000));
  // The feed holds a pointer to a local object, so it is unregistered before the next ASSERT,
  // which could leave the test early.
  UnregisterHelpFeedReceiver(&spy);
  ASSERT_FALSE(spy.Messages.empty());
  EXPECT_EQ(spy.Messages[0].Type, hmtWarning);
  EXPECT_EQ(spy.Messages[0].Id, 13);
  EXPECT_EQ(spy.Messages[0].Text, TOnlineConfigBurstFRETWin::kThresholdWarning);
  EXPECT_FLOAT_EQ(spy.Messages[0].Seconds, 4);
  Type(Win->BurstIntMaxEdit, "800");
  Type(Win->BurstLengthMaxEdit, "5");
  // Two clicks on different histograms must leave only one "visibility" entry.
  Click(Win->IsCorrFRETHistogramVisible->CheckBox());
  Click(Win->IsFRETHistogramVisible->CheckBox());
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 600000));
  // Late repeats of the earlier events get time to arrive before the factors change. One that came
  // after "factors" would add a fifth entry and break the exact comparison below.
  QTest::qWait(200);
  Win->Beta->SetIsAuto(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.back() == "factors"; }, 600000));
  EXPECT_EQ(events, (std::vector<std::string>{"int", "length", "visibility", "factors"}));
  EXPECT_EQ(sender, Win.get());
}

TEST(ConfigFRETBurst, NoSeriesControlsAndTheFineAlignButton) {
  TConfigFRETBurstWin win;
  EXPECT_EQ(win.windowTitle(), "FRET Burst measurement settings");
  // This window has no series measurement, so both pointers stay null, and code that serves
  // several settings windows has to check them before use.
  EXPECT_EQ(win.SeriesSkipButton, nullptr);
  EXPECT_EQ(win.SeriesProgress, nullptr);
  // findChildren searches all levels below the panel, so a series frame nested inside another
  // frame would be found too.
  for (TDragFrame* f : win.ConfigPanel->findChildren<TDragFrame*>())
    EXPECT_NE(f->GroupName(), "Series measurement") << f->ValueName().toStdString();
  QObject* sender = nullptr;
  win.FOnISMFineAlignClick = [&](QObject* s) { sender = s; };
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win, 5000));
  QTest::mouseClick(win.FISMFineAlignDrag->Button1(), Qt::LeftButton);
  EXPECT_EQ(sender, &win);
}

}  // namespace
}  // namespace vsk
