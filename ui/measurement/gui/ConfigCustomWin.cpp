/*
 * Builds the settings window of the customized mode and links its controls to the park timer, the
 * settings store and the Python script editor. The script controls work on the one editor behind
 * PyEdit(), which PyOpenEvent creates on first use; until then they do nothing. After that, calls
 * go both ways: the window's controls drive the editor, and the editor's events refresh the script
 * list, the run button and the reload tick. The parking switch is registered in InitConfig, whose
 * handle ReloadSettings and StoreConfig then use.
 */
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ParkTimer.h"

namespace vsk {

std::function<IPyScriptEditor*()> OnConnectPyEdit;

// Returns a reference to the pointer, so that PyOpenEvent can fill it for all callers. Nothing
// here deletes the editor.
IPyScriptEditor*& PyEdit() {
  static IPyScriptEditor* editor = nullptr;
  return editor;
}

namespace {
constexpr const char* kPython = "Python Scripting";
}  // namespace

TConfigCustomWin::TConfigCustomWin(QWidget* Parent)
    : TSpotFinderConfigWin(Parent, {"FindSpotIntensMax", "FindSpotIntensMin"}, 100000) {
  setWindowTitle("Custom measurement extension");
  // "Multi Point/Line" (code 2) between the time series and the z series; the production series
  // after them.
  QStringList items = {"None", "Time Series", "Multi Point/Line", "Z Series", "Fast Z-Scan"};
  // Entry i is the series code of item i, so both lists must grow together and in the same order.
  FSeriesTags = {0, 1, 2, 3, 4};
  if (IsProdMode()) {
    // Taken before the item is appended, the size is the position the item will get: 5 here and 6
    // for the next. Outside production mode both indices stay -1.
    FProdTLIndex = static_cast<int32_t>(items.size());
    items << "PROD: Tube lens";
    FProdCCIndex = static_cast<int32_t>(items.size());
    items << "PROD: Correction collar";
    FSeriesTags.push_back(5);
    FSeriesTags.push_back(6);
  }
  ChooseSeriesMeasurement->SetItems(items);
  ChooseSeriesMeasurement->SetEntriesPerLine(2);
  ChooseSeriesMeasurement->CreateRadioBoxes();
  ChooseSeriesMeasurement->SetItemIndex(0);
  SetControlHint(ChooseSeriesMeasurement,
                 "Choose type of series measurement to perform on next start|MEASCONFIG_SeriesTypeCustom@@MAIN");

  DisableParkingCheck = new TDragCheckFrame(ConfigPanel);
  AddFrame(DisableParkingCheck, "Scanner", "Disable Parking",
           "Disable Parking of Piezo scanner|MEASCONFIG_DisableParking@@MAIN");
  // The park timer may call after this window is gone. The guarded pointer is null by then, and
  // the answer is true, so a closed-down window cannot block parking.
  QPointer<TConfigCustomWin> self(this);
  RegisterParkEvent({this, [self](TParkTimer& timer) { return !self || self->ParkEvent(timer); }});

  CreateSpotFinderFrames();

  FineAlignmentButton = new TDragButtonFrame(ConfigPanel);
  FineAlignmentButton->Button1()->setText("Fine Align GRX-23");
  FineAlignmentButton->SetOnButtonClick([this](QObject*) { FineAlignmentClick(); });
  AddFrame(FineAlignmentButton, "ISM", "GRX-23", "Start GRX-23 automatic alignment procedure|MEASGUI_FineAlignGRX23@@MAIN");
  PyEditShow = new TDragButtonFrame(ConfigPanel);
  PyEditShow->Button1()->setText("Show");
  PyEditShow->SetOnButtonClick([this](QObject*) { PyOpenEvent(); });
  AddFrame(PyEditShow, kPython, "Python editor", "Opens the Veskaron python editor");
  PyScriptCombo = new TDragComboFrame(ConfigPanel);
  PyScriptCombo->SetOnContentChange([this](QObject*) { PyScriptChangeEvent(); });
  AddFrame(PyScriptCombo, kPython, "Script selected", "Select a python script");
  PyEditButtons = new TDragPyButtonFrame(ConfigPanel);
  PyEditButtons->Button1()->setText("▶");
  // A stop square that every font of the program has (an emoji glyph left an empty box).
  PyEditButtons->Button2()->setText(QString(QChar(0x25A0)));
  PyEditButtons->Button1()->setToolTip("Runs the selected script");
  PyEditButtons->Button2()->setToolTip("Aborts the running script");
  PyEditButtons->CheckBox1()->setText("Reload");
  PyEditButtons->SetOnButton1Click([this](QObject*) { PyRunButtonEvent(); });
  PyEditButtons->SetOnButton2Click([this](QObject*) { PyAbortButtonEvent(); });
  PyEditButtons->SetOnCheckBox1Click([this](QObject*) { PyReloadCbxEvent(); });
  AddFrame(PyEditButtons, kPython, "Execute script", "Start / abort a python script");

  // Outside production mode these three pointers stay null, which is why the getters and setters
  // below test them.
  if (IsProdMode()) {
    ProdTLStartEdit = LimitedIntFrame(ConfigPanel, 0, "mm", 0, 21, true);
    AddFrame(ProdTLStartEdit, "PROD: Tube Lens", "Position Start", "");
    ProdTLStopEdit = LimitedIntFrame(ConfigPanel, 20, "mm", 0, 21, true);
    AddFrame(ProdTLStopEdit, "PROD: Tube Lens", "Position End", "");
    ProdTLStepsEdit = LimitedIntFrame(ConfigPanel, 11, "", 2, 100, true);
    AddFrame(ProdTLStepsEdit, "PROD: Tube Lens", "Number of Steps", "");
  }
}

// Reads the check box itself and not the stored setting, so a tick counts from the timer's next
// question on, even before StoreConfig. Each refusal is logged.
bool TConfigCustomWin::ParkEvent(TParkTimer&) {
  if (!DisableParkingCheck->IsChecked()) return true;
  LogWarn(GUILogSource(), "PI Scanner parking prevented by User Setting");
  return false;
}

void TConfigCustomWin::FineAlignmentClick() {
  ShowFineAlignment("TConfigCustomWin");
}

void TConfigCustomWin::PyOpenEvent() {
  // A reference to the shared pointer: the assignment in the condition below publishes the new
  // editor to the other handlers.
  IPyScriptEditor*& editor = PyEdit();
  if (editor == nullptr) {
    // With no connector, or one that gives null, the pointer stays null and the next click tries
    // again.
    if (!OnConnectPyEdit || (editor = OnConnectPyEdit()) == nullptr) {
      LogInfo(GUILogSource(), "Python editor not available");
      return;
    }
    // Only the call that creates the editor hooks its events.
    QPointer<TConfigCustomWin> self(this);
    // The editor can outlive the window, so its events hold a guarded pointer and do nothing once
    // the window is destroyed.
    editor->OnScriptSelectedChange = [self] {
      if (self) self->PyScriptSelectedChange();
    };
    editor->OnBeforeScriptRun = [self] {
      if (self) self->PyBeforeScriptRun();
    };
    // This event is a list, unlike the other three: appending keeps the handlers that others have
    // added, where an assignment would drop them.
    editor->OnAfterScriptRun.push_back([self] {
      if (self) self->PyAfterScriptRun();
    });
    editor->OnReloadScriptClick = [self] {
      if (self) self->PyReloadScriptClick();
    };
    // The list is filled by hand once, since a selection made while the editor was being created
    // came before the hooks.
    PyScriptSelectedChange();
  }
  editor->ShowEditor();
}

void TConfigCustomWin::PyScriptSelectedChange() {
  IPyScriptEditor* editor = PyEdit();
  if (editor == nullptr) return;
  QComboBox* combo = PyScriptCombo->ComboBox();
  // Silences the combo box until the function returns. Otherwise clearing and refilling it would
  // change its current entry, and PyScriptChangeEvent could send that passing index back to the
  // editor as the user's choice.
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItems(editor->ScriptNames());
  PyScriptCombo->ItemStringsChanged();
  // Set after the entries, since the index refers to the new list.
  PyScriptCombo->SetItemIndex(editor->SelectedScript());
}

// Takes the user's choice to the editor. If the counts differ, say 3 entries here and 4 scripts
// there, the list is out of date and the index could mean another script, so the choice is
// ignored.
void TConfigCustomWin::PyScriptChangeEvent() {
  IPyScriptEditor* editor = PyEdit();
  if (editor == nullptr || editor->ScriptNames().size() != PyScriptCombo->ComboBox()->count()) return;
  editor->SelectScript(PyScriptCombo->ItemIndex());
}

void TConfigCustomWin::PyRunButtonEvent() {
  IPyScriptEditor* editor = PyEdit();
  if (editor == nullptr) return;
  // The editor runs its own selection: say which script and file that is, and whether a file
  // changed on disk is taken, so that the user is not left guessing which version ran.
  const int32_t index = editor->SelectedScript();
  const QStringList names = editor->ScriptNames();
  const std::string name = index >= 0 && index < names.size() ? names[index].toStdString() : std::string("<none>");
  const std::string file = editor->ScriptFile(index);
  std::string text = "Running python script \"" + name + "\" (" + file + ")";
  // An unchanged file adds nothing to the text. For a changed one the reload flag only picks the
  // wording here; the flag itself is set through PyReloadCbxEvent.
  if (editor->ScriptFileChanged(index))
    text += editor->ReloadScript() ? ", re-read from its changed file (\"Reload\" ticked)"
                                   : ", as loaded: its file changed, tick \"Reload\" to take the changes";
  LogInfo(GUILogSource(), text);
  SetControlHint(PyEditButtons, QString::fromStdString(text) + "|Start / abort a python script");
  // Runs last, so the log already names the script before the editor reports the start or the
  // script writes anything.
  editor->RunScript();
}

void TConfigCustomWin::PyAbortButtonEvent() {
  if (IPyScriptEditor* editor = PyEdit()) editor->AbortScript();
}

// The run button is off from here until PyAfterScriptRun, so it cannot start a second run
// meanwhile; the abort button is left alone. An editor that reports a start must therefore also
// report the end, even after an abort.
void TConfigCustomWin::PyBeforeScriptRun() {
  PyEditButtons->SetButton1Enabled(false);
}

void TConfigCustomWin::PyAfterScriptRun() {
  PyEditButtons->SetButton1Enabled(true);
}

// Carries the tick from the window to the editor; PyReloadScriptClick carries it the other way
// when the flag is changed in the editor.
void TConfigCustomWin::PyReloadCbxEvent() {
  if (IPyScriptEditor* editor = PyEdit()) editor->SetReloadScript(PyEditButtons->CheckBox1IsChecked());
}

void TConfigCustomWin::PyReloadScriptClick() {
  if (IPyScriptEditor* editor = PyEdit()) PyEditButtons->SetCheckBox1IsChecked(editor->ReloadScript());
}

int32_t TConfigCustomWin::GetProdTLStart() const {
  return ProdTLStartEdit != nullptr ? ProdTLStartEdit->Value() : 0;
}
int32_t TConfigCustomWin::GetProdTLStop() const {
  return ProdTLStopEdit != nullptr ? ProdTLStopEdit->Value() : 0;
}
int32_t TConfigCustomWin::GetProdTLSteps() const {
  return ProdTLStepsEdit != nullptr ? ProdTLStepsEdit->Value() : 0;
}
void TConfigCustomWin::SetProdTLStart(int32_t Value) {
  if (ProdTLStartEdit != nullptr) ProdTLStartEdit->SetValue(Value);
}
void TConfigCustomWin::SetProdTLStop(int32_t Value) {
  if (ProdTLStopEdit != nullptr) ProdTLStopEdit->SetValue(Value);
}
void TConfigCustomWin::SetProdTLSteps(int32_t Value) {
  if (ProdTLStepsEdit != nullptr) ProdTLStepsEdit->SetValue(Value);
}

// Must run before ReloadSettings and StoreConfig, which need the handle registered here. Without a
// settings store the handle stays kNoSetting, and those two skip the parking switch as long as
// there is no store. The spot finder's settings are registered separately, after the imaging ones.
void TConfigCustomWin::InitConfig(const std::string& Group, THandleList& List) {
  TConfigFLIMWin::InitConfig(Group, List);
  if (TSettingsManager* store = SettingsStore())
    SettDisableParking = AddSett(List, store->RegisterBool(Group, "DisableParking", false));
  InitSpotFinderConfig(Group, List);
}

// The box's present state goes along as the fallback value; without a store the box is left as it
// is.
void TConfigCustomWin::ReloadSettings() {
  TConfigFLIMWin::ReloadSettings();
  if (TSettingsManager* store = SettingsStore())
    DisableParkingCheck->SetIsChecked(store->GetBool(SettDisableParking, DisableParkingCheck->IsChecked()));
  ReloadSpotFinderSettings();
}

void TConfigCustomWin::StoreConfig() {
  TConfigFLIMWin::StoreConfig();
  if (TSettingsManager* store = SettingsStore()) store->SetBool(SettDisableParking, DisableParkingCheck->IsChecked());
  StoreSpotFinderConfig();
}

// Resets the controls; the parking flag in the store is written only by StoreConfig.
void TConfigCustomWin::ResetAll() {
  // The imaging window's reset already gives 10 time points, 5 s, z from 0 to 10 µm in 11 steps.
  TConfigFLIMWin::ResetAll();
  DisableParkingCheck->SetIsChecked(false);
  ResetSpotFinder();
}

TConfigCustomWin& ConfigCustomWin() {
  // Qt frees it with the application.
  static QPointer<TConfigCustomWin> win;
  // Made again if the earlier window was destroyed, since QPointer is null by then.
  if (!win) win = new TConfigCustomWin;
  return *win;
}

}  // namespace vsk
