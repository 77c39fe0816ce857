// The spot finder's settings in the single-molecule and customized settings windows: what a
// reload corrects, what is stored rounded, the reset, the attenuator change of a tiling's points,
// the series choice of the customized mode, its parking switch and its script-editor controls.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "foundation/gui/ControlHint.h"
#include "foundation/gui/NumEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/ParkTimer.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/ConfigSMImageWin.h"

namespace vsk {
namespace {

// Runs the settings windows against a real settings file in a temporary folder and checks the way
// of a value from edit to store and back. StoreConfig writes the edits, ReloadSettings reads them
// and corrects what is out of range, and ResetAll sets the defaults. The handles held by the
// window lead to the same entries in the store, so a test can plant or inspect a value behind the
// window's back. The script tests put a fake editor behind the global PyEdit and raise its events
// by hand. This group name has to be the same in InitConfig and in the key lookups.
constexpr const char* kGroup = "TMeasSingleMolFrame";

// Sends key events instead of calling SetValue, so the edit's own limits and change handling take
// part as they do for a user.
void TypeInto(TParamEdit* edit, const QString& text) {
  edit->Editor()->setFocus();
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), text);
}

// Hits the left end at half height, where check boxes and radio buttons have their indicator; a
// click in the middle of a wide one could land beside its text.
void Click(QAbstractButton* b) {
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// One fixture for both windows. The aliases below give each window its own suite name, which
// TEST_F needs since it takes no template arguments.
template <class W>
class SettingsWindow : public ::testing::Test {
 protected:
  // The store is handed over before InitConfig, and the tests use the window's setting handles
  // only after that call.
  void SetUp() override {
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    Win = std::make_unique<W>();
    Win->SetSettingsStore(Store.get());
    Win->InitConfig(kGroup, List);
    Win->resize(500, 900);
    Win->show();
  }
  // Destroys the window before anything it was given. Left to the members' reverse order, List
  // would go before Win.
  void TearDown() override { Win.reset(); }

  // Declared first and so destroyed last: the file of Store lies in this folder.
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<W> Win;
  THandleList List;
};

using SMImageWin = SettingsWindow<TConfigSMImageWin>;
using CustomWin = SettingsWindow<TConfigCustomWin>;

TEST_F(SMImageWin, AReloadCorrectsWhatNoSpotCouldPass) {
  struct TCase {
    const char* Name;
    // A pointer to member, because the handle's value is known only once the fixture has set up
    // its window; the loop reads it from Win.
    uint64_t TConfigSMImageWin::*Handle;
    double Stored;
    std::function<double(TConfigSMImageWin&)> Shown;
    double Expected;
  };
  const std::vector<TCase> cases = {
      {"FRET maximum below 0", &TConfigSMImageWin::SettFindSpotFRETMax, -0.2,
       [](auto& w) { return w.FindSpotFRETEffMax->Value(); }, 0},
      {"FRET minimum above 1", &TConfigSMImageWin::SettFindSpotFRETMin, 1.5,
       [](auto& w) { return w.FindSpotFRETEffMin->Value(); }, 1},
      {"stoichiometry maximum below 0", &TConfigSMImageWin::SettFindSpotStoiMax, -3,
       [](auto& w) { return w.FindSpotFRETStoiMax->Value(); }, 0},
      {"FRET maximum beyond the edit", &TConfigSMImageWin::SettFindSpotFRETMax, 12,
       [](auto& w) { return w.FindSpotFRETEffMax->Value(); }, 10},
      {"percent minimum 0", &TConfigSMImageWin::SettFindSpotIntensPercentMin, 0,
       [](auto& w) { return w.FindSpotIntensPercentMin->Value(); }, 1},
      {"percent maximum 0", &TConfigSMImageWin::SettFindSpotIntensPercentMax, 0,
       [](auto& w) { return w.FindSpotIntensPercentMax->Value(); }, 1},
      {"percent maximum beyond 100", &TConfigSMImageWin::SettFindSpotIntensPercentMax, 250,
       [](auto& w) { return w.FindSpotIntensPercentMax->Value(); }, 100},
      {"count minimum 0", &TConfigSMImageWin::SettFindSpotIntensCountMin, 0,
       [](auto& w) { return w.FindSpotIntensCountMin->Value(); }, 1},
      {"diameter 0", &TConfigSMImageWin::SettFindSpotSize, 0, [](auto& w) { return w.FindSpotSize->Value(); },
       1},
      {"distance -4", &TConfigSMImageWin::SettFindSpotDistance, -4,
       [](auto& w) { return w.FindSpotDistance->Value(); }, 1},
  };
  for (const TCase& c : cases) {
    const uint64_t h = (*Win).*(c.Handle);
    // The table does not say whether a handle holds a float or an integer, so the value is written
    // both ways. The cast cuts toward zero: -0.2 becomes 0 and 1.5 becomes 1.
    Store->SetFloat(h, c.Stored);
    Store->SetInteger(h, static_cast<int64_t>(c.Stored));
    Win->ReloadSettings();
    EXPECT_DOUBLE_EQ(c.Shown(*Win), c.Expected) << c.Name;
  }
}

TEST_F(SMImageWin, ValuesComeBackAsStoredAndSizesInWholeMicrometres) {
  // Typed as a user would: "Auto" off, then the diameter.
  Click(Win->FindSpotSize->AutoMode());
  // With "Auto" still on, the typed diameter would not be the value under test, so the test stops
  // here if the click missed.
  ASSERT_FALSE(Win->GetFSSizeAuto());
  TypeInto(Win->FindSpotSize->NonAutoValue(), "2.6");
  Win->FindSpotFRETEffMin->SetValue(0.35);
  Win->StoreConfig();
  // The diameter is stored as a whole number: 2.6 is rounded to 3, not cut to 2.
  EXPECT_EQ(Store->GetInteger(Win->SettFindSpotSize, -1), 3);
  EXPECT_FALSE(Store->GetBool(Win->SettFindSpotSizeAuto, true));
  // Moves the edits away from what was stored, the diameter to 7 with "Auto" on, so the values
  // checked next can come only from the store.
  Win->ResetAll();
  Win->ReloadSettings();
  EXPECT_DOUBLE_EQ(Win->FindSpotSize->Value(), 3);
  EXPECT_FALSE(Win->GetFSSizeAuto());
  EXPECT_DOUBLE_EQ(Win->FindSpotFRETEffMin->Value(), 0.35);
  // 0.4 µm is stored as 0 and comes back as the smallest diameter.
  TypeInto(Win->FindSpotSize->NonAutoValue(), "0.4");
  Win->StoreConfig();
  EXPECT_EQ(Store->GetInteger(Win->SettFindSpotSize, -1), 0);
  Win->ReloadSettings();
  EXPECT_DOUBLE_EQ(Win->FindSpotSize->Value(), 1);
  // The spot selection reads and writes them in metres.
  EXPECT_DOUBLE_EQ(Win->GetFSSize(), 1e-6);
  // 2.5e-6 m is shown as 2.5 µm. Setting a value does not round it; that happens when it is
  // stored.
  Win->SetFSDistance(2.5e-6);
  EXPECT_NEAR(Win->FindSpotDistance->Value(), 2.5, 1e-9);
}

TEST_F(SMImageWin, ResetAllGivesTheResetColumn) {
  // Each of these differs from its default, so a value that the reset skips would be seen.
  Win->FindSpotIntensPercentMin->SetValue(55);
  Win->FindSpotSize->SetIsAuto(false);
  Win->UseAttforPoint->SetIsChecked(true);
  Win->ChangeAttenuationforPoint->SetValue(40);
  Win->ResetAll();
  EXPECT_EQ(Win->GetFSIntensPercentMax(), 100);
  EXPECT_EQ(Win->GetFSIntensPercentMin(), 30);
  EXPECT_EQ(Win->GetFSIntensCountMax(), 100000);
  EXPECT_EQ(Win->GetFSIntensCountMin(), 1) << "the edit's lower limit, not the 0 of the column";
  // The visible text is checked besides the getter, because the limit has to correct both.
  EXPECT_EQ(Win->FindSpotIntensCountMin->findChild<TNumEdit*>()->text(), "1");
  EXPECT_TRUE(Win->GetFSSizeAuto());
  EXPECT_TRUE(Win->GetFSDistanceAuto());
  EXPECT_DOUBLE_EQ(Win->FindSpotSize->Value(), 7);
  EXPECT_DOUBLE_EQ(Win->FindSpotDistance->Value(), 10);
  EXPECT_EQ(Win->AttenuatorDelta(), 0);
  // The delta above is 0 for an unticked box too, so the number in the edit is checked by itself.
  EXPECT_EQ(Win->ChangeAttenuationforPoint->Value(), 0);
}

TEST_F(SMImageWin, TheAttenuatorDeltaCountsOnlyWhenTicked) {
  struct TCase {
    bool Tick;
    QString Typed;
    int32_t Delta;
  };
  // The typed number is limited to -100 at the lower end, so -150 gives -100. Unticked, the delta
  // is 0 whatever the edit holds.
  for (const TCase& c : {TCase{false, "30", 0}, TCase{true, "30", 30}, TCase{true, "-150", -100}}) {
    // A click toggles the box, so it is sent only when the state has to change; the third case
    // finds it ticked already.
    if (Win->UseAttforPoint->IsChecked() != c.Tick) Click(Win->UseAttforPoint->CheckBox());
    ASSERT_EQ(Win->UseAttforPoint->IsChecked(), c.Tick);
    TypeInto(Win->ChangeAttenuationforPoint->findChild<TParamEdit*>(), c.Typed);
    EXPECT_EQ(Win->GetAttenuatorDelta(), c.Delta) << c.Typed.toStdString() << " " << c.Tick;
  }
  Win->StoreConfig();
  EXPECT_TRUE(Store->GetBool(Win->SettUseAttChange, false));
  // The limited number from the last case is stored, not the typed -150.
  EXPECT_EQ(Store->GetInteger(Win->SettAttChange, 0), -100);
}

TEST_F(SMImageWin, TheFilterEditsWaitForFRETDataAndTheScanDirectionIsGone) {
  for (TDragFloatEditFrame* f :
       {Win->FindSpotFRETEffMax, Win->FindSpotFRETEffMin, Win->FindSpotFRETStoiMax, Win->FindSpotFRETStoiMin})
    EXPECT_FALSE(f->IsEnabled());
  // Each filter has its own switch: two are turned on here, and the FRET minimum has to stay
  // disabled.
  Win->SetHasFSFRETEffMax(true);
  Win->SetHasFSFRETStoiMin(true);
  EXPECT_TRUE(Win->FindSpotFRETEffMax->IsEnabled());
  EXPECT_TRUE(Win->FindSpotFRETStoiMin->IsEnabled());
  EXPECT_FALSE(Win->FindSpotFRETEffMin->IsEnabled());
  EXPECT_FALSE(Win->GetAllowScanDirChange());
  EXPECT_EQ(Win->GetScannerDir(), 0);
  EXPECT_EQ(Win->windowTitle(), "smImaging measurement extension");
  // The finder's frames in their panel order, one under the other.
  const std::vector<TDragFrame*> order = {Win->FindSpotIntensPercentMax, Win->FindSpotIntensPercentMin,
                                          Win->FindSpotIntensCountMax,   Win->FindSpotIntensCountMin,
                                          Win->FindSpotDistance,         Win->FindSpotSize,
                                          Win->FindSpotFRETEffMax,       Win->FindSpotFRETEffMin,
                                          Win->FindSpotFRETStoiMax,      Win->FindSpotFRETStoiMin};
  for (size_t i = 1; i < order.size(); ++i) {
    // y() is relative to the parent, so the positions can be compared only between frames of one
    // parent.
    EXPECT_EQ(order[i]->parentWidget(), order[0]->parentWidget());
    EXPECT_GT(order[i]->y(), order[i - 1]->y()) << order[i]->ValueName().toStdString();
  }
  EXPECT_EQ(order[0]->ValueName(), "Maximum rel. Intensity");
  EXPECT_EQ(ControlHint(Win->FindSpotSize), "Diameter of a spots for VeskFinder|VESKFINDER_SpotSize@@MAIN");
  test::SaveRender(test::Grab(*Win), "smimaging_settings");
}

TEST_F(CustomWin, TheSeriesChoiceHoldsMultiPointAndNoProductionSeries) {
  const QStringList expected = {"None", "Time Series", "Multi Point/Line", "Z Series", "Fast Z-Scan"};
  EXPECT_EQ(Win->ChooseSeriesMeasurement->Items(), expected);
  // -1 means that the list has no such entry, which agrees with the five items above.
  EXPECT_EQ(Win->ProdTLIndex(), -1);
  EXPECT_EQ(Win->ProdCCIndex(), -1);
  // In this list the code of each entry equals its position; the clicks go through all five.
  const int32_t codes[] = {0, 1, 2, 3, 4};
  for (int32_t i = 0; i < 5; ++i) {
    Click(Win->ChooseSeriesMeasurement->RadioBoxList()[static_cast<size_t>(i)]);
    EXPECT_EQ(Win->GetCSMIdx(), codes[i]) << i;
  }
  EXPECT_EQ(Win->GetProdTLSteps(), 0);
  Win->SetProdTLStart(5);  // no edit outside production mode
  EXPECT_EQ(Win->GetProdTLStart(), 0);
  // Its own keys for the percent limits and its count maximum.
  EXPECT_NE(Store->GetSettingsHandle(kGroup, "FindSpotIntensMax"), kNoSetting);
  EXPECT_NE(Store->GetSettingsHandle(kGroup, "DisableParking"), kNoSetting);
  EXPECT_EQ(Win->GetFSIntensCountMax(), 100000);
}

TEST_F(CustomWin, DisableParkingKeepsThePiezoScannerUnparked) {
  TParkTimer timer;
  // True lets the parking go on. Ticking the box turns the answer to false at once, before
  // anything is stored, and the reset turns it back.
  EXPECT_TRUE(Win->ParkEvent(timer));
  Click(Win->DisableParkingCheck->CheckBox());
  EXPECT_FALSE(Win->ParkEvent(timer));
  Win->StoreConfig();
  EXPECT_TRUE(Store->GetBool(Win->SettDisableParking, false));
  Win->ResetAll();
  EXPECT_TRUE(Win->ParkEvent(timer));
}

// A script editor with two scripts, the second one changed on disk.
class TFakeEditor : public IPyScriptEditor {
 public:
  QStringList ScriptNames() const override { return {"align", "scan"}; }
  int32_t SelectedScript() const override { return Selected; }
  void SelectScript(int32_t Index) override { Selected = Index; }
  std::string ScriptFile(int32_t Index) const override { return Index == 1 ? "/s/scan.py" : "/s/align.py"; }
  // Script 1 counts as changed for good, even after a run, so the hints below depend only on the
  // selection and the reload flag.
  bool ScriptFileChanged(int32_t Index) const override { return Index == 1; }
  bool ReloadScript() const override { return Reload; }
  void SetReloadScript(bool Value) override { Reload = Value; }
  void RunScript() override { ++Runs; }
  void AbortScript() override { ++Aborts; }
  void ShowEditor() override { ++Shows; }
  // Public, so a test can act as the editor's user: writing Selected or Reload raises no event,
  // and the test then calls the matching handler itself.
  int32_t Selected = 0, Runs = 0, Aborts = 0, Shows = 0;
  bool Reload = false;
};

// The run and abort buttons show their glyphs: a green triangle and a red square, each a solid
// shape in the middle of its button, not a box of a missing glyph.
TEST_F(CustomWin, TheRunAndAbortButtonsShowTheirGlyphs) {
  // The limits leave a gap between the two colours, so smoothed edge pixels and the button's grey
  // do not count as ink.
  struct TCase {
    QPushButton* Button;
    std::function<bool(TColor)> Ink;
  } cases[] = {{Win->PyEditButtons->Button1(), [](TColor c) { return GetGValue(c) > 100 && GetRValue(c) < 60; }},
               {Win->PyEditButtons->Button2(), [](TColor c) { return GetRValue(c) > 200 && GetGValue(c) < 60; }}};
  for (const TCase& c : cases) {
    const QImage img = test::Grab(*c.Button);
    const QRect ink = test::BoundsOf(img, c.Ink);
    ASSERT_FALSE(ink.isEmpty()) << c.Button->text().toStdString();
    // A triangle fills about half of its bounds and a square all of them, while a thin outline
    // stays under a third: in 12 x 12 pixels that is about 72, 144 and 44 against a limit of 48.
    EXPECT_GT(test::CountPixelsIf(img, ink, c.Ink), ink.width() * ink.height() / 3) << "a solid shape";
    EXPECT_TRUE(img.rect().adjusted(2, 2, -2, -2).contains(ink.center())) << "in the button";
    EXPECT_FALSE(c.Button->toolTip().isEmpty());
    test::SaveRender(img, "custom_script_button_" + c.Button->objectName().toStdString());
  }
}

TEST_F(CustomWin, TheScriptControlsDriveTheEditorOnceItExists) {
  // PyEdit and OnConnectPyEdit are global and would keep pointing to this test's locals. A
  // destructor clears them even when an ASSERT leaves the test early, and it runs before TearDown
  // destroys the window.
  struct TReset {
    ~TReset() {
      PyEdit() = nullptr;
      OnConnectPyEdit = nullptr;
    }
  } reset;
  // Before the editor was ever opened the buttons do nothing.
  Click(Win->PyEditButtons->Button1());
  Click(Win->PyEditShow->Button1());
  EXPECT_EQ(PyEdit(), nullptr);
  TFakeEditor editor;
  int32_t connects = 0;
  // Stands for the opening of the editor. The window calls it only while PyEdit is null, so the
  // second click below finds the editor and just shows it.
  OnConnectPyEdit = [&]() -> IPyScriptEditor* {
    ++connects;
    return &editor;
  };
  Click(Win->PyEditShow->Button1());
  Click(Win->PyEditShow->Button1());
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(editor.Shows, 2) << "shown again, not hooked again";
  // One entry proves that the window hooked itself in once; a second one would handle the end of
  // each run twice.
  EXPECT_EQ(editor.OnAfterScriptRun.size(), 1u);
  ASSERT_EQ(Win->PyScriptCombo->ComboBox()->count(), 2);
  // The window's choice switches the editor; the editor's switches the window.
  Win->PyScriptCombo->ComboBox()->setCurrentIndex(1);
  // setCurrentIndex alone does not count as a choice by the user in Qt, so the click handler is
  // called directly to pass index 1 on to the editor.
  Win->PyScriptCombo->ComboBoxClick();
  EXPECT_EQ(editor.Selected, 1);
  editor.Selected = 0;
  editor.OnScriptSelectedChange();
  EXPECT_EQ(Win->PyScriptCombo->ItemIndex(), 0);
  // A run names the script and its file; a changed file is taken only with "Reload".
  Click(Win->PyEditButtons->Button1());
  EXPECT_EQ(editor.Runs, 1);
  // Script 0 is unchanged on disk, so the hint carries no remark about its file.
  EXPECT_TRUE(ControlHint(Win->PyEditButtons).startsWith("Running python script \"align\" (/s/align.py)|"));
  editor.Selected = 1;
  Click(Win->PyEditButtons->Button1());
  EXPECT_TRUE(ControlHint(Win->PyEditButtons).contains("as loaded: its file changed, tick \"Reload\""));
  Click(Win->PyEditButtons->CheckBox1());
  // The tick reaches the editor with a delay, so the test polls for it. The wait ends as soon as
  // the flag is set; the long limit only matters on failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.Reload; }, 600000)) << "the box reaches the editor";
  Click(Win->PyEditButtons->Button1());
  EXPECT_TRUE(ControlHint(Win->PyEditButtons).contains("re-read from its changed file"));
  // All three clicks ran a script, also the one whose file had changed without "Reload" being
  // ticked.
  EXPECT_EQ(editor.Runs, 3);
  editor.Reload = false;
  // The other direction: the flag was cleared in the editor, and this event makes the window's box
  // follow.
  editor.OnReloadScriptClick();
  EXPECT_FALSE(Win->PyEditButtons->CheckBox1IsChecked());
  // The run button rests while a script runs.
  editor.OnBeforeScriptRun();
  // The fake's RunScript raises no events, so the button goes to rest only through the handler
  // called here and wakes through the one the window added to the list.
  EXPECT_FALSE(Win->PyEditButtons->Button1Enabled());
  editor.OnAfterScriptRun[0]();
  EXPECT_TRUE(Win->PyEditButtons->Button1Enabled());
  Click(Win->PyEditButtons->Button2());
  EXPECT_EQ(editor.Aborts, 1);
}

}  // namespace
}  // namespace vsk
