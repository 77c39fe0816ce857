/*
 * Builds the frames for a measurement series, the fine alignment button and the raw file choice,
 * and moves their values between the widgets and the settings store. InitConfig registers a
 * group's settings, or finds them again, and remembers their handles in FGroups. BindGroup makes a
 * remembered group current by copying its handles into the Sett members, through which
 * ReloadSettings reads and StoreConfig writes. A group therefore has to pass InitConfig before it
 * can be bound, and be bound before its values are loaded or stored.
 */
#include "ui/measurement/gui/ConfigFCSWin.h"

#include <QPointer>
#include <QPushButton>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"

namespace vsk {

namespace {

// The position of a key is the slot of its handle in THandles::Base, so the order has to match
// Current and Apply. The names are those the base window's InitConfig registers; a different
// spelling here would miss them when a group is taken up again.
constexpr const char* kBaseKeys[3] = {"BlockTCSPCChan", "DefaultMeasName", "MeasName"};
// The same pairing holds for THandles::Own: entry 4, ZSeriesNumPoints, belongs to Own[4] and so to
// SettZSeriesNumPoints. The first key also serves InitConfig as the test for whether a group is
// registered.
constexpr const char* kOwnKeys[6] = {"TSeriesNumPoints", "TSeriesWaitTime", "ZSeriesStartPos",
                                     "ZSeriesStopPos",   "ZSeriesNumPoints", "WriteWJF"};

TDragFloatEditFrame* FloatEdit(QWidget* Parent, double Value, int32_t Digits, const QString& Unit) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(Digits);
  edit->SetValueUnit(Unit);
  edit->SetValue(Value);
  return edit;
}

// Used for both point counts. The lower limit of 2 gives a series at least a first and a last
// point, and it is in force before the value is set.
TDragIntEditFrame* StepsEdit(QWidget* Parent, int32_t Value) {
  auto* edit = new TDragIntEditFrame(Parent);
  edit->SetMin(2);
  edit->SetUseMin(true);
  edit->SetValue(Value);
  return edit;
}

}  // namespace

TConfigFCSWin::TConfigFCSWin(QWidget* Parent) : TConfigGUIBaseWin(Parent) {
  setWindowTitle("FCS measurement extension");
  // Holds until the base window's InitConfig puts the group's name in its place.
  ConfigPanel->SetBaseName("TConfigFCSWin");
  ChooseSeriesMeasurement = new TDragRadioGroupFrame(ConfigPanel);
  // GetCSMIdx returns the position of the chosen entry as the series code, so moving an entry
  // changes what callers receive: Z Series is at position 3 and gives 3.
  ChooseSeriesMeasurement->SetItems({"None", "Time Series", "Multi Point", "Z Series"});
  ChooseSeriesMeasurement->SetEntriesPerLine(2);
  ChooseSeriesMeasurement->CreateRadioBoxes();
  ChooseSeriesMeasurement->SetItemIndex(0);
  AddFrame(ChooseSeriesMeasurement, "Series measurement", "Type",
           "Choose type of series measurement to perform on next start|MEASCONFIG_SeriesType@@MAIN");
  NumTimeSeries = StepsEdit(ConfigPanel, 10);
  AddFrame(NumTimeSeries, "Time Series", "Number of time points",
           "Number of time points for time series|MEASCONFIG_SeriesTimePoints@@MAIN");
  TimeSeriesWait = FloatEdit(ConfigPanel, 5, 1, "s");
  AddFrame(TimeSeriesWait, "Time Series", "Wait between measurements",
           "Wait time between time series points|MEASCONFIG_SeriesWaitTime@@MAIN");
  ZSeriesStartPos = FloatEdit(ConfigPanel, 0, 3, "µm");
  ZSeriesStartPos->SetIncrement(0.1);
  AddFrame(ZSeriesStartPos, "Z Series", "Z Position Start",
           "Start point (z position) for z Series|MEASCONFIG_SeriesZPos@@MAIN");
  ZSeriesStopPos = FloatEdit(ConfigPanel, 10, 3, "µm");
  ZSeriesStopPos->SetIncrement(0.1);
  AddFrame(ZSeriesStopPos, "Z Series", "Z Position Stop",
           "End point (z position) for z Series|MEASCONFIG_SeriesZPos@@MAIN");
  ZSeriesNumSteps = StepsEdit(ConfigPanel, 11);
  AddFrame(ZSeriesNumSteps, "Z Series", "Number of z steps",
           "Number of points between start and end for z Series|MEASCONFIG_SeriesZPoints@@MAIN");
  FISMFineAlignDrag = new TDragButtonFrame(ConfigPanel);
  FISMFineAlignDrag->Button1()->setText("Fine Align GRX-23");
  FISMFineAlignDrag->SetOnButtonClick([this](QObject* s) { FineAlignClick(s); });
  AddFrame(FISMFineAlignDrag, "ISM", "GRX-23", "Start GRX-23 automatic alignment procedure|MEASGUI_FineAlignGRX23@@MAIN");
  ChooseWriteWJF = new TDragCheckFrame(ConfigPanel);
  ChooseWriteWJF->SetIsChecked(false);
  AddFrame(ChooseWriteWJF, "Data export", "Write WJF file",
           "Save the raw WJF file in next image measurement for external programs|MEASCONFIG_WriteWJF@@MAIN");
}

// Passes the click on with this window as the sender. Without a handler the click does nothing.
void TConfigFCSWin::FineAlignClick(QObject*) {
  if (FOnISMFineAlignClick) FOnISMFineAlignClick(this);
}

// Positions 0 to 3 are returned as they are. Anything else, such as -1 or 4, becomes 0 and so
// means no series, as does a choice that does not exist yet.
int32_t TConfigFCSWin::GetCSMIdx() const {
  if (ChooseSeriesMeasurement == nullptr) return 0;
  const int32_t index = ChooseSeriesMeasurement->ItemIndex();
  return index >= 0 && index < 4 ? index : 0;
}

bool TConfigFCSWin::GetWriteWJF() const {
  return ChooseWriteWJF->IsChecked();
}

void TConfigFCSWin::SetWriteWJF(bool Value) {
  ChooseWriteWJF->SetIsChecked(Value);
}

// Packs the Sett members in the order of the key tables, and Apply unpacks them in the same order.
// A setting added to one has to be added to the other and to its key table, or a bound group would
// read and write through the wrong handle.
TConfigFCSWin::THandles TConfigFCSWin::Current() const {
  THandles h;
  h.Base[0] = SettBlockTCSPCChan;
  h.Base[1] = SettUseDefName;
  h.Base[2] = SettMeasName;
  h.Own[0] = SettTSeriesNumPoints;
  h.Own[1] = SettTSeriesWaitTime;
  h.Own[2] = SettZSeriesStartPos;
  h.Own[3] = SettZSeriesStopPos;
  h.Own[4] = SettZSeriesNumPoints;
  h.Own[5] = SettWriteWJF;
  return h;
}

void TConfigFCSWin::Apply(const THandles& h) {
  SettBlockTCSPCChan = h.Base[0];
  SettUseDefName = h.Base[1];
  SettMeasName = h.Base[2];
  SettTSeriesNumPoints = h.Own[0];
  SettTSeriesWaitTime = h.Own[1];
  SettZSeriesStartPos = h.Own[2];
  SettZSeriesStopPos = h.Own[3];
  SettZSeriesNumPoints = h.Own[4];
  SettWriteWJF = h.Own[5];
}

// With a store, List receives the group's nine handles on either path, three of the base window
// and six of this one. The group is the bound one afterwards.
void TConfigFCSWin::InitConfig(const std::string& Group, THandleList& List) {
  TSettingsManager* s = SettingsStore();
  // A group registered before keeps its handles: registering again would be refused.
  if (s != nullptr && s->GetSettingsHandle(Group, kOwnKeys[0]) != kNoSetting) {
    THandles h;
    // The handles are looked up by key instead of being registered, but still go through AddSett,
    // so the list of this call is filled as on a first registration.
    for (int i = 0; i < 3; ++i) h.Base[i] = AddSett(List, s->GetSettingsHandle(Group, kBaseKeys[i]));
    for (int i = 0; i < 6; ++i) h.Own[i] = AddSett(List, s->GetSettingsHandle(Group, kOwnKeys[i]));
    FGroups[Group] = h;
    Apply(h);
    FBoundGroup = Group;
    return;
  }
  // Sets the three base handles, which Current needs below to record the group as a whole.
  TConfigGUIBaseWin::InitConfig(Group, List);
  if (s != nullptr) {
    SettTSeriesNumPoints = AddSett(List, s->RegisterInteger(Group, kOwnKeys[0], 10));
    SettTSeriesWaitTime = AddSett(List, s->RegisterFloat(Group, kOwnKeys[1], 5.0));
    SettZSeriesStartPos = AddSett(List, s->RegisterFloat(Group, kOwnKeys[2], 0.0));
    SettZSeriesStopPos = AddSett(List, s->RegisterFloat(Group, kOwnKeys[3], 10.0));
    SettZSeriesNumPoints = AddSett(List, s->RegisterInteger(Group, kOwnKeys[4], 11));
    SettWriteWJF = AddSett(List, s->RegisterBool(Group, kOwnKeys[5], true));
  }
  // Taken after the registrations, so that the map holds the handles just made.
  FGroups[Group] = Current();
  FBoundGroup = Group;
}

// Swaps handles only. The widgets go on showing the former values until ReloadSettings runs, and a
// StoreConfig before that would write them into the group just bound. An unknown group leaves the
// handles and FBoundGroup as they were.
bool TConfigFCSWin::BindGroup(const std::string& Group) {
  const auto it = FGroups.find(Group);
  if (it == FGroups.end()) return false;
  Apply(it->second);
  FBoundGroup = Group;
  return true;
}

// Reads through the handles of the bound group and hands each getter the widget's present value as
// the fallback. The series type has no setting, so the choice is left alone.
void TConfigFCSWin::ReloadSettings() {
  TConfigGUIBaseWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  NumTimeSeries->SetValue(static_cast<int32_t>(s->GetInteger(SettTSeriesNumPoints, NumTimeSeries->Value())));
  TimeSeriesWait->SetValue(s->GetFloat(SettTSeriesWaitTime, TimeSeriesWait->Value()));
  ZSeriesStartPos->SetValue(s->GetFloat(SettZSeriesStartPos, ZSeriesStartPos->Value()));
  ZSeriesStopPos->SetValue(s->GetFloat(SettZSeriesStopPos, ZSeriesStopPos->Value()));
  ZSeriesNumSteps->SetValue(static_cast<int32_t>(s->GetInteger(SettZSeriesNumPoints, ZSeriesNumSteps->Value())));
  ChooseWriteWJF->SetIsChecked(s->GetBool(SettWriteWJF, ChooseWriteWJF->IsChecked()));
}

// Writes to whichever group is bound, so BindGroup decides whose settings change. Without a store
// the values stay in the widgets.
void TConfigFCSWin::StoreConfig() {
  TConfigGUIBaseWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetInteger(SettTSeriesNumPoints, NumTimeSeries->Value());
  s->SetFloat(SettTSeriesWaitTime, TimeSeriesWait->Value());
  s->SetFloat(SettZSeriesStartPos, ZSeriesStartPos->Value());
  s->SetFloat(SettZSeriesStopPos, ZSeriesStopPos->Value());
  s->SetInteger(SettZSeriesNumPoints, ZSeriesNumSteps->Value());
  s->SetBool(SettWriteWJF, ChooseWriteWJF->IsChecked());
}

// Changes the widgets alone; the store keeps its values until StoreConfig is called. The figures
// equal the defaults registered in InitConfig, so a change in one place calls for the same change
// in the other.
void TConfigFCSWin::ResetAll() {
  TConfigGUIBaseWin::ResetAll();
  ChooseSeriesMeasurement->SetItemIndex(0);
  NumTimeSeries->SetValue(10);
  TimeSeriesWait->SetValue(5);
  ZSeriesStartPos->SetValue(0);
  ZSeriesStopPos->SetValue(10);
  ZSeriesNumSteps->SetValue(11);
  ChooseWriteWJF->SetIsChecked(true);
}

// The QPointer turns null when the window is destroyed, so a later call makes a new window instead
// of returning a dead one. Ask again rather than keep the reference for long.
TConfigFCSWin& ConfigFCSWin() {
  // Qt frees it with the application.
  static QPointer<TConfigFCSWin> win;
  if (!win) win = new TConfigFCSWin;
  return *win;
}

}  // namespace vsk
