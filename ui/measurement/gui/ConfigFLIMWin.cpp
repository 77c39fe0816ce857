/*
 * Builds the imaging settings frames and links them to the settings store, the scanners and two
 * change events. InitConfig has to run first, because ReloadSettings and StoreConfig work through
 * the handles it obtains. There is one set of handles, so both work on the group given to
 * InitConfig last. The learning time and the line shift also take a direct path: a change of
 * either is written to the connected piezo or galvo scanner at once, without waiting for
 * StoreConfig.
 */
#include "ui/measurement/gui/ConfigFLIMWin.h"

#include <QPointer>

#include <algorithm>
#include <array>

#include "devices/ScannerInterface.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"

namespace vsk {
namespace {

// Uses the number of items as the entries per line, so the choices lie in one row: three items
// give 3 per line. Items and line length are set before the boxes are created from them, and the
// first entry is chosen last.
TDragRadioGroupFrame* MakeRadioGroup(QWidget* parent, const QStringList& items) {
  auto* group = new TDragRadioGroupFrame(parent);
  group->SetItems(items);
  group->SetEntriesPerLine(static_cast<int32_t>(items.size()));
  group->CreateRadioBoxes();
  group->SetItemIndex(0);
  return group;
}

TDragIntEditFrame* MakeIntEdit(QWidget* parent, int32_t value, const QString& unit) {
  auto* edit = new TDragIntEditFrame(parent);
  edit->SetValueUnit(unit);
  edit->SetValue(value);
  return edit;
}

// Digits and unit are in place before the value is set, so the value is first shown in its final
// form.
TDragFloatEditFrame* MakeFloatEdit(QWidget* parent, double value, int32_t digits, const QString& unit) {
  auto* edit = new TDragFloatEditFrame(parent);
  edit->SetDigits(digits);
  edit->SetValueUnit(unit);
  edit->SetValue(value);
  return edit;
}

}  // namespace

TConfigFLIMWin::TConfigFLIMWin(QWidget* Parent) : TConfigGUIBaseWin(Parent) {
  setWindowTitle("Imaging measurement settings");
  ConfigPanel->SetBaseName("TConfigFLIMWin");

  // The order of the entries is tied to FSeriesTags, which holds the code for each position: 0, 1,
  // 3, 4. An entry added or moved here needs the same change there.
  ChooseSeriesMeasurement = MakeRadioGroup(ConfigPanel, {"None", "Time Series", "Z Series", "Fast Z-Scan"});
  // The helper asked for all four entries in one row. Two per line give two rows, so the boxes are
  // created and the first entry is chosen again after the change.
  ChooseSeriesMeasurement->SetEntriesPerLine(2);
  ChooseSeriesMeasurement->CreateRadioBoxes();
  ChooseSeriesMeasurement->SetItemIndex(0);
  AddFrame(ChooseSeriesMeasurement, "Series measurement", "Type",
           "Choose type of series measurement to perform on next start|MEASCONFIG_SeriesTypeImg@@MAIN");
  NumTimeSeries = MakeIntEdit(ConfigPanel, 10, "");
  // SetMin gives the limit and SetUseMin turns it on; both are needed. Two is the least number of
  // points that has a wait between them.
  NumTimeSeries->SetMin(2);
  NumTimeSeries->SetUseMin(true);
  AddFrame(NumTimeSeries, "Time Series", "Number of time points",
           "Number of time points for time series|MEASCONFIG_SeriesTimePoints@@MAIN");
  TimeSeriesWait = MakeFloatEdit(ConfigPanel, 1, 1, "s");
  // A wait of 0 is allowed, so that points can follow each other directly; a negative wait is not.
  TimeSeriesWait->SetMin(0);
  TimeSeriesWait->SetUseMin(true);
  AddFrame(TimeSeriesWait, "Time Series", "Wait between measurements",
           "Wait time between time series points|MEASCONFIG_SeriesWaitTime@@MAIN");
  ZSeriesStartPos = MakeFloatEdit(ConfigPanel, 0, 3, "µm");
  ZSeriesStartPos->SetIncrement(0.1);
  AddFrame(ZSeriesStartPos, "Z Series", "Z Position Start",
           "Start point (z position) for z Series|MEASCONFIG_SeriesZPos@@MAIN");
  ZSeriesStopPos = MakeFloatEdit(ConfigPanel, 10, 3, "µm");
  ZSeriesStopPos->SetIncrement(0.1);
  AddFrame(ZSeriesStopPos, "Z Series", "Z Position Stop",
           "End point (z position) for z Series|MEASCONFIG_SeriesZPos@@MAIN");
  ZSeriesNumSteps = MakeIntEdit(ConfigPanel, 11, "");
  ZSeriesNumSteps->SetMin(2);
  ZSeriesNumSteps->SetUseMin(true);
  AddFrame(ZSeriesNumSteps, "Z Series", "Number of z steps",
           "Number of points between start and end for z Series|MEASCONFIG_SeriesZPoints@@MAIN");
  ChooseBidir = new TDragCheckFrame(ConfigPanel);
  ChooseBidir->SetOnContentChange([this](QObject* s) { BidirEvent(s); });
  AddFrame(ChooseBidir, "Scanner", "Bidirectional scanning",
           "Scanning pattern for next image scan|MEASCONFIG_BiDir@@MAIN");
  ChooseWriteWJF = new TDragCheckFrame(ConfigPanel);
  AddFrame(ChooseWriteWJF, "Data export", "Write WJF file",
           "Save the raw WJF file in next image measurement for external programs|MEASCONFIG_WriteWJF@@MAIN");
  ChooseSumFrames = new TDragCheckFrame(ConfigPanel);
  AddFrame(ChooseSumFrames, "Raw Image File", "Sum Frames",
           "Add all measured frames to a single frame together in next image "
           "measurement.|MEASCONFIG_SumFrames@@MAIN");
  LearningTime = MakeIntEdit(ConfigPanel, 10, "s");
  LearningTime->SetOnContentChange([this](QObject* s) { LearningTimeChanged(s); });
  AddFrame(LearningTime, "Scanner", "Learning Time",
           "Learning time for Piezo Scanner.|MEASCONFIG_LearnTime@@MAIN");
  BiDirOffset = MakeIntEdit(ConfigPanel, 0, "px");
  BiDirOffset->SetOnContentChange([this](QObject* s) { BidirOffsetChanged(s); });
  AddFrame(BiDirOffset, "Scanner", "Bidirectional Offset",
           "Number of pixels to shift the scan line in bidirectional scanning.|MEASCONFIG_BiDirShift@@MAIN");
  // The position of an entry is the direction number GetScannerDir returns, so XY, XZ and YZ have
  // to stay in this order.
  ChooseScannerDir = MakeRadioGroup(ConfigPanel, {"XY", "XZ", "YZ"});
  ChooseScannerDir->SetOnContentChange([this](QObject* s) { ScanDirChange(s); });
  AddFrame(ChooseScannerDir, "Image direction", "ScannerDir",
           "Direction of image measurements|MEASCONFIG_ImageDirection@@MAIN");
}

// Asks the current scanner's parameters for each of the two names and shows or hides the frame
// accordingly. Without a scanner it returns early and the frames keep the visibility they had. The
// answer holds for the scanner of the moment, so a change of scanner needs a new call.
void TConfigFLIMWin::MakeHardwareSettings() {
  TConfigGUIBaseWin::MakeHardwareSettings();
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  LearningTime->SetIsVisible(scanner->ConfigParameter().HasParameter("LearningTime"));
  BiDirOffset->SetIsVisible(scanner->ConfigParameter().HasParameter("BidirectionalOffset"));
  // Comes last, so that one resize takes in both changes of visibility.
  ConfigPanel->ForceResize();
}

// The base part runs even without a store, since it also names the panel after the group. Image
// direction, line shift and series type are not registered here, so StoreConfig does not save them
// and ReloadSettings does not bring them back.
void TConfigFLIMWin::InitConfig(const std::string& Group, THandleList& List) {
  TConfigGUIBaseWin::InitConfig(Group, List);
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  SettIsBiDir = AddSett(List, store->RegisterBool(Group, "ScannerBiDir", false));
  SettWriteWJF = AddSett(List, store->RegisterBool(Group, "WriteWJF", true));
  SettSumFrames = AddSett(List, store->RegisterBool(Group, "SumFrames", false));
  SettLearningTime = AddSett(List, store->RegisterInteger(Group, "ScannerLearningTime", 10));
  SettTSeriesNumPoints = AddSett(List, store->RegisterInteger(Group, "TSeriesNumPoints", 10));
  SettTSeriesWaitTime = AddSett(List, store->RegisterFloat(Group, "TSeriesWaitTime", 5));
  SettZSeriesStartPos = AddSett(List, store->RegisterFloat(Group, "ZSeriesStartPos", 0));
  SettZSeriesStopPos = AddSett(List, store->RegisterFloat(Group, "ZSeriesStopPos", 10));
  SettZSeriesNumPoints = AddSett(List, store->RegisterInteger(Group, "ZSeriesNumPoints", 11));
}

// Each getter is handed the widget's present value as the fallback. Integers are narrowed to the
// 32 bits the edits take.
void TConfigFLIMWin::ReloadSettings() {
  TConfigGUIBaseWin::ReloadSettings();
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  ChooseBidir->SetIsChecked(store->GetBool(SettIsBiDir, ChooseBidir->IsChecked()));
  ChooseWriteWJF->SetIsChecked(store->GetBool(SettWriteWJF, ChooseWriteWJF->IsChecked()));
  ChooseSumFrames->SetIsChecked(store->GetBool(SettSumFrames, ChooseSumFrames->IsChecked()));
  LearningTime->SetValue(static_cast<int32_t>(store->GetInteger(SettLearningTime, LearningTime->Value())));
  NumTimeSeries->SetValue(
      static_cast<int32_t>(store->GetInteger(SettTSeriesNumPoints, NumTimeSeries->Value())));
  TimeSeriesWait->SetValue(store->GetFloat(SettTSeriesWaitTime, TimeSeriesWait->Value()));
  ZSeriesStartPos->SetValue(store->GetFloat(SettZSeriesStartPos, ZSeriesStartPos->Value()));
  ZSeriesStopPos->SetValue(store->GetFloat(SettZSeriesStopPos, ZSeriesStopPos->Value()));
  ZSeriesNumSteps->SetValue(
      static_cast<int32_t>(store->GetInteger(SettZSeriesNumPoints, ZSeriesNumSteps->Value())));
}

// Mirrors ReloadSettings setting by setting. A value written here but not read there would be
// saved and yet never shown again, so a new setting belongs in both and in InitConfig.
void TConfigFLIMWin::StoreConfig() {
  TConfigGUIBaseWin::StoreConfig();
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  store->SetBool(SettIsBiDir, ChooseBidir->IsChecked());
  store->SetBool(SettWriteWJF, ChooseWriteWJF->IsChecked());
  store->SetBool(SettSumFrames, ChooseSumFrames->IsChecked());
  store->SetInteger(SettLearningTime, LearningTime->Value());
  store->SetInteger(SettTSeriesNumPoints, NumTimeSeries->Value());
  store->SetFloat(SettTSeriesWaitTime, TimeSeriesWait->Value());
  store->SetFloat(SettZSeriesStartPos, ZSeriesStartPos->Value());
  store->SetFloat(SettZSeriesStopPos, ZSeriesStopPos->Value());
  store->SetInteger(SettZSeriesNumPoints, ZSeriesNumSteps->Value());
}

// Sets the widgets only, and StoreConfig has to follow for the values to reach the store. The line
// shift is not part of the reset and stays as it is.
void TConfigFLIMWin::ResetAll() {
  TConfigGUIBaseWin::ResetAll();
  // Fixed values, not the registered defaults.
  ChooseBidir->SetIsChecked(false);
  ChooseWriteWJF->SetIsChecked(true);
  ChooseSumFrames->SetIsChecked(false);
  LearningTime->SetValue(20);
  ChooseScannerDir->SetItemIndex(0);
  ChooseSeriesMeasurement->SetItemIndex(0);
  NumTimeSeries->SetValue(10);
  TimeSeriesWait->SetValue(5);
  ZSeriesStartPos->SetValue(0);
  ZSeriesStopPos->SetValue(10);
  ZSeriesNumSteps->SetValue(11);
}

// Turns the position in the list into the series code through FSeriesTags. Position 2, Z Series,
// gives 3 and position 3, Fast Z-Scan, gives 4. A position of -1 or 4 lies outside the table and
// gives 0, as does a choice not yet created.
int32_t TConfigFLIMWin::GetCSMIdx() const {
  if (ChooseSeriesMeasurement == nullptr) return 0;
  const int32_t index = ChooseSeriesMeasurement->ItemIndex();
  return index >= 0 && index < static_cast<int32_t>(FSeriesTags.size()) ? FSeriesTags[static_cast<size_t>(index)]
                                                                        : 0;
}

// Gives 0 for XY, 1 for XZ and 2 for YZ. The clamp keeps the result in that range: an index of -1
// comes back as 0, the XY direction.
int32_t TConfigFLIMWin::GetScannerDir() const {
  return std::clamp(ChooseScannerDir->ItemIndex(), 0, 2);
}

// The visibility of the frame stands for the permission, so hiding ChooseScannerDir also tells
// callers that the direction is fixed.
bool TConfigFLIMWin::GetAllowScanDirChange() const {
  return ChooseScannerDir->IsVisible();
}

bool TConfigFLIMWin::GetIsBidir() const {
  return ChooseBidir->IsChecked();
}
void TConfigFLIMWin::SetIsBidir(bool Value) {
  ChooseBidir->SetIsChecked(Value);
}
bool TConfigFLIMWin::GetWriteWJF() const {
  return ChooseWriteWJF->IsChecked();
}
void TConfigFLIMWin::SetWriteWJF(bool Value) {
  ChooseWriteWJF->SetIsChecked(Value);
}
bool TConfigFLIMWin::GetSumFrames() const {
  return ChooseSumFrames->IsChecked();
}
void TConfigFLIMWin::SetSumFrames(bool Value) {
  ChooseSumFrames->SetIsChecked(Value);
}
// Seconds, or 0 while the frame does not exist.
int32_t TConfigFLIMWin::GetLearnTime() const {
  return LearningTime != nullptr ? LearningTime->Value() : 0;
}
void TConfigFLIMWin::SetLearnTime(int32_t Value) {
  LearningTime->SetValue(Value);
}
int32_t TConfigFLIMWin::GetBiDirOffset() const {
  return BiDirOffset->Value();
}
void TConfigFLIMWin::SetBiDirOffset(int32_t Value) {
  BiDirOffset->SetValue(Value);
}

// The window itself is the sender, so a handler can read the new state from it with GetIsBidir. An
// unset handler is skipped.
void TConfigFLIMWin::BidirEvent(QObject*) {
  if (FOnBidirChange) FOnBidirChange(this);
}

// Here the sender is the direction choice, not the window as in BidirEvent. A handler that casts
// its argument depends on the difference.
void TConfigFLIMWin::ScanDirChange(QObject*) {
  if (FOnScanDirChange) FOnScanDirChange(ChooseScannerDir);
}

// Goes to the piezo scanner, whichever scanner is current, and only while it is connected. A
// change made without a connection stays in the widget; this method does not send it later. The
// parameter is a float, so a value of 10 goes out as 10.0.
void TConfigFLIMWin::LearningTimeChanged(QObject*) {
  TScanner* piezo = PiezoScanner();
  if (piezo != nullptr && piezo->IsConnected())
    piezo->ConfigParameter().SetFloatValue("LearningTime", static_cast<float>(LearningTime->Value()));
}

// The counterpart for the galvo scanner: the shift is passed as a whole number of pixels, under
// the same condition that the scanner is there and connected.
void TConfigFLIMWin::BidirOffsetChanged(QObject*) {
  TScanner* galvo = GalvoScanner();
  if (galvo != nullptr && galvo->IsConnected())
    galvo->ConfigParameter().SetIntValue("BidirectionalOffset", BiDirOffset->Value());
}

// Calls share one window until it is destroyed; the QPointer then reads as null and the next call
// builds another. The window is a widget, so the first call has to come after the application
// object exists.
TConfigFLIMWin& ConfigFLIMWin() {
  // Qt frees it with the application.
  static QPointer<TConfigFLIMWin> win;
  if (!win) win = new TConfigFLIMWin;
  return *win;
}

}  // namespace vsk
