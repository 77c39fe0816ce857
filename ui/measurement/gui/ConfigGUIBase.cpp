/*
 * Builds the scrolling dialog from which the measurement settings windows derive, with its frames
 * for instrument info, series progress, count rates, scanner position and measurement name. A
 * timer drives UpdateChannels, which fits the channel frames to the connected device and has the
 * rates read on another thread, for ShowCountRates to display. Device messages refresh the
 * objective and pinhole texts. InitConfig obtains the setting handles that ReloadSettings,
 * StoreConfig and ResetAll need. A plainer dialog for fitters and the helpers that place a window
 * near the mouse complete it.
 */
#include "ui/measurement/gui/ConfigGUIBase.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <variant>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/CameraSide.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {

// Enters the handle in the caller's list and gives back what AddHandle returns, so a registration
// can be listed and assigned to its member in one expression.
uint64_t AddSett(THandleList& List, uint64_t Handle) {
  return List.AddHandle(Handle);
}

TConfigGUIBaseWin::TConfigGUIBaseWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("measurement extension");
  resize(324, 728);
  // Only set up here. UpdateChannels starts it, and only while FEnableTimer is set, so a new
  // window does not poll the device.
  TCSPCTimer = new QTimer(this);
  TCSPCTimer->setInterval(1000);
  QObject::connect(TCSPCTimer, &QTimer::timeout, this, [this] { UpdateChannels(TCSPCTimer); });
  ScrollBox = new QScrollArea(this);
  ScrollBox->setWidgetResizable(true);
  ScrollBox->setGeometry(rect());
  // Made without a parent because setWidget hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  ScrollBox->setWidget(content);
  ConfigPanel = new TConfigPanel(content);
  ConfigPanel->SetBaseName("TConfigGUIBaseWin");
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ConfigPanel);
  // Takes up the spare height, so that the panel stays at the top of a tall window.
  layout->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(ScrollBox);

  InfoObjective = new TDragEditFrame(ConfigPanel);
  InfoObjective->SetReadOnly(true);
  AddFrame(InfoObjective, "General Info", "Objective", "");
  InfoPinhole = new TDragEditFrame(ConfigPanel);
  InfoPinhole->SetReadOnly(true);
  AddFrame(InfoPinhole, "General Info", "Pinhole", "");

  SeriesSkipButton = new TDragButtonFrame(ConfigPanel);
  SeriesSkipButton->Button1()->setText("Stop");
  SeriesSkipButton->SetOnButtonClick([this](QObject* s) { SeriesSkipEvent(s); });
  AddFrame(SeriesSkipButton, "Series measurement", "Stop this series point",
           "Stop the current measurement in a series measurement|MEASCONFIG_StopSeriesPoint@@MAIN");
  SeriesProgress = new TDragProgress(ConfigPanel);
  SeriesProgress->SetAutoText(true);
  AddFrame(SeriesProgress, "Series measurement", "Progress",
           "Progress for series measurements|MEASCONFIG_SeriesProgress@@MAIN");

  SyncEdit = new TDragEditFrame(ConfigPanel);
  SyncEdit->SetText("0");
  SyncEdit->SetReadOnly(true);
  AddFrame(SyncEdit, "TCSPC", "Sync rate",
           "Current Sync rate of the connected TCSPC|MEASCONFIG_SyncRate@@MAIN");
  ResEdit = new TDragComboFrame(ConfigPanel);
  // The list is still empty; UpdateChannels fills it once a device is connected. The choice stays
  // locked until SetResolutionSetable(true).
  ResEdit->SetItemIndex(0);
  ResEdit->SetReadOnly(true);
  ResEdit->SetOnContentChange([this](QObject* s) { ResolutionChange(s); });
  AddFrame(ResEdit, "TCSPC", "Resolution", "TCSPC Resolution|MEASCONFIG_Resolution@@MAIN");
  ChooseChanBlock = new TDragCheckFrame(ConfigPanel);
  ChooseChanBlock->SetIsChecked(true);
  AddFrame(ChooseChanBlock, "TCSPC", "Disable not used channels",
           "Disable additional TCSPC channels and detectors not in use|MEASCONFIG_ChanBlock@@MAIN");

  // Goes through the addresses of the two members, so one loop creates both edits with the same
  // settings. The move hangs on the apply event, not on the content change that ResEdit uses.
  for (TDragFloatEditFrame** edit : {&SetXPos, &SetYPos}) {
    *edit = new TDragFloatEditFrame(ConfigPanel);
    (*edit)->SetDigits(3);
    (*edit)->SetIncrement(0.01);
    (*edit)->SetValueUnit("µm");
    (*edit)->SetOnApply([this](QObject* s) { ApplyScannerPos(s); });
  }
  AddFrame(SetXPos, "Scanner", "Position X",
           "Set X Position of Sample Stage (if available)|MEASCONFIG_SampleStagePos@@MAIN");
  AddFrame(SetYPos, "Scanner", "Position Y",
           "Set Y Position of Sample Stage (if available)|MEASCONFIG_SampleStagePos@@MAIN");

  CommentEdit = new TDragButtonFrame(ConfigPanel);
  CommentEdit->Button1()->setText("Edit Comment");
  CommentEdit->SetOnButtonClick([this](QObject* s) { CommentEditEvent(s); });
  AddFrame(CommentEdit, "Current Measurement", "Comment",
           "Edit the comment of the currently running measurement|MEASCONFIG_EditComment@@MAIN");
  NameEdit = new TDragDefEditFrame(ConfigPanel);
  NameEdit->SetDefaultText("Meas");
  NameEdit->SetUseDefault(true);
  AddFrame(NameEdit, "Next Measurement", "Name", "Name of the next measurement|MEASCONFIG_MeasName@@MAIN");

  FEnableTimer = false;
  SumChannelEdit = nullptr;
  NumChannels = 0;
  // Asks for field changes of the objective's position only. The pinhole filter below is a copy in
  // which just the device name differs.
  TDVDCFilter objective;
  objective.MessageTypes = MessageTypesOf({mtFieldChange});
  objective.DeviceNamePattern = "Objective";
  objective.FieldNamePattern = "Position";
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TConfigGUIBaseWin::ProcessInfoObjMsg>(this), objective, nullptr,
                        0);
  TDVDCFilter pinhole = objective;
  pinhole.DeviceNamePattern = "Pinhole_LED";
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TConfigGUIBaseWin::ProcessInfoPHMsg>(this), pinhole, nullptr, 0);
  FMessagesRegistered = true;
}

TConfigGUIBaseWin::~TConfigGUIBaseWin() {
  // A read in flight shows into this window and uses the device: it ends before either goes.
  if (FRateReader) FRateReader->Stop();
  // Names the same method and object pairs as the constructor. Without the removal, a later
  // message would call into a destroyed window.
  if (FMessagesRegistered) {
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TConfigGUIBaseWin::ProcessInfoObjMsg>(this), nullptr);
    RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TConfigGUIBaseWin::ProcessInfoPHMsg>(this), nullptr);
  }
}

// Gives the frame its group and name before it joins the panel. An empty hint sets none, as for
// the two info frames.
void TConfigGUIBaseWin::AddFrame(TDragFrame* Frame, const QString& Group, const QString& Name,
                                 const QString& Hint) {
  Frame->SetGroupName(Group);
  Frame->SetValueName(Name);
  if (!Hint.isEmpty()) SetControlHint(Frame, Hint);
  ConfigPanel->AddDragFrame(Frame);
}

// A store set in FStore takes precedence over the program's own. The result can be null, which is
// why each caller tests it before use.
TSettingsManager* TConfigGUIBaseWin::SettingsStore() const {
  return FStore != nullptr ? FStore : GUISettings();
}

// Names the panel after the group even without a store; in that case the handles stay as they
// were. Derived windows call this first and then register their own settings under the same group.
void TConfigGUIBaseWin::InitConfig(const std::string& Group, THandleList& List) {
  ConfigPanel->SetBaseName(QString::fromStdString(Group));
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  SettBlockTCSPCChan = AddSett(List, store->RegisterBool(Group, "BlockTCSPCChan", true));
  SettUseDefName = AddSett(List, store->RegisterBool(Group, "DefaultMeasName", true));
  SettMeasName = AddSett(List, store->RegisterString(Group, "MeasName", "Meas"));
}

// Each getter receives what the widget shows now as its fallback. The values come from the group
// whose handles the Sett members hold at the time.
void TConfigGUIBaseWin::ReloadSettings() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  ChooseChanBlock->SetIsChecked(store->GetBool(SettBlockTCSPCChan, ChooseChanBlock->IsChecked()));
  NameEdit->SetUseDefault(store->GetBool(SettUseDefName, NameEdit->UseDefault()));
  NameEdit->SetText(
      QString::fromStdString(store->GetString(SettMeasName, NameEdit->EditBox()->text().toStdString())));
}

void TConfigGUIBaseWin::StoreConfig() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  store->SetBool(SettBlockTCSPCChan, ChooseChanBlock->IsChecked());
  store->SetBool(SettUseDefName, NameEdit->UseDefault());
  store->SetString(SettMeasName, NameEdit->EditBox()->text().toStdString());
}

// Takes the defaults from the store, and the same values as InitConfig registers when there is
// none. Only the widgets change; StoreConfig has to follow to save them.
void TConfigGUIBaseWin::ResetAll() {
  TSettingsManager* store = SettingsStore();
  ChooseChanBlock->SetIsChecked(store != nullptr ? store->GetBoolDefault(SettBlockTCSPCChan, true) : true);
  NameEdit->SetUseDefault(store != nullptr ? store->GetBoolDefault(SettUseDefName, true) : true);
  NameEdit->SetText(
      QString::fromStdString(store != nullptr ? store->GetStringDefault(SettMeasName, "Meas") : "Meas"));
}

// Chooses between the caller's default and the typed name, then passes it through ValidFileName,
// so the result can serve as a file name. If that changed the name, the edit is updated too, and
// the user sees the name that is really used.
std::string TConfigGUIBaseWin::GetMeasName(const std::string& DefaultName) {
  const std::string name = NameEdit->UseDefault() ? DefaultName : NameEdit->Text().toStdString();
  const std::string clean = ValidFileName(name);
  if (clean != name) NameEdit->SetText(QString::fromStdString(clean));
  return clean;
}

// Switching on refreshes at once, and that call also starts the timer. Switching off closes the
// window; a timer still running fires at most once more, because UpdateChannels stops it and finds
// FEnableTimer cleared.
void TConfigGUIBaseWin::SetEnableTimer(bool Value) {
  FEnableTimer = Value;
  if (Value)
    UpdateChannels(nullptr);
  else
    close();
}

// Stops the timer first and starts it again as the last step, so the interval counts from the end
// of one update to the start of the next. Without a connected device the edits keep their last
// values, but the timer goes on and so notices a device that connects later.
void TConfigGUIBaseWin::UpdateChannels(QObject*) {
  TCSPCTimer->stop();
  TTCSPCDevice* device = ActiveTCSPC();
  if (device != nullptr && device->IsConnected()) {
    // One channel of the device's count is the sync, which has its own edit. A count of 5
    // therefore means 4 inputs.
    const int32_t inputs = device->NumChannels() - 1;
    if (inputs != NumChannels) {
      // Binning m itself is a setting of the device too: all m + 1 resolutions are offered.
      const std::vector<std::string> choices =
          ResolutionChoices(device->BaseResolution(), device->GetValueRange(dpBinning).MaxValue);
      // The list is rebuilt so that the position of an entry equals its binning. ResolutionChange
      // and the comparison further down both rely on this.
      ResEdit->ComboBox()->clear();
      for (const std::string& c : choices) ResEdit->ComboBox()->addItem(QString::fromStdString(c));
      ResEdit->ItemStringsChanged();
      ResEdit->SetItemIndex(0);

      // At least four edits are kept: a device with 2 inputs still shows 4, one with 8 shows 8.
      const size_t wanted = static_cast<size_t>(std::max(inputs, 4));
      // Edits beyond the inputs of a smaller device leave the panel with their place.
      while (ChanEdits.size() > wanted) {
        ConfigPanel->RemoveDragFrame(ChanEdits.back());
        ChanEdits.pop_back();
      }
      for (size_t p = ChanEdits.size(); p < wanted; ++p) {
        auto* edit = new TDragEditFrame(ConfigPanel);
        edit->SetReadOnly(true);
        edit->SetText("0");
        // Inputs are numbered from 1 for the user, so ChanEdits[0] is TCSPC Channel 1.
        const QString n = QString::number(p + 1);
        AddFrame(edit, "TCSPC", "TCSPC Channel " + n,
                 "Current count rate on TCSPC input number " + n + "|MEASCONFIG_CountRate@@MAIN");
        ChanEdits.push_back(edit);
      }
      NumChannels = inputs;
      // Created once, after the first channel edits, and kept when the number of inputs changes
      // later.
      if (SumChannelEdit == nullptr) {
        SumChannelEdit = new TDragEditFrame(ConfigPanel);
        SumChannelEdit->SetReadOnly(true);
        SumChannelEdit->SetText("0");
        AddFrame(SumChannelEdit, "TCSPC", "Sum",
                 "Current count rate on all Inputs together|MEASCONFIG_CountRate@@MAIN");
      }
      // Has to follow the loops above, since it renames edits that must already exist.
      NameChannelEdits();
    }
    // The rates come from the unit itself: read on the reader's thread, shown here once read.
    if (!FRateReader) FRateReader = std::make_unique<TFocusSnapWorker>(this);
    FRateReader->Offer([this]() -> TFocusSnapWorker::TShow {
      std::vector<int32_t> rates;
      UseActiveTCSPC([&](TTCSPCDevice& unit) { unit.GetAllCountRates(rates); });
      // With no rates there is nothing to show: the edits keep their last texts, and
      // ShowCountRates can count on Rates[0] being there.
      if (rates.empty()) return {};
      return [this, rates = std::move(rates)] { ShowCountRates(rates); };
    });
    // The binning can also change from elsewhere, so the choice follows the device on each update.
    // It is set only on a difference, which leaves an unchanged choice alone.
    const int64_t binning = device->Binning();
    if (binning != ResEdit->ItemIndex()) ResEdit->SetItemIndex(static_cast<int32_t>(binning));
  }
  if (FEnableTimer) TCSPCTimer->start();
}

// Rates must not be empty: entry 0 is the sync rate and entry k the rate of input k, shown in
// ChanEdits[k - 1]. For rates of 40000000, 1500000 and 500000 the first goes to SyncEdit, the
// others to the first two channel edits, and their sum of 2000000 is shown as 2 million counts.
void TConfigGUIBaseWin::ShowCountRates(const std::vector<int32_t>& Rates) {
  if (SyncEdit == nullptr || SumChannelEdit == nullptr) return;
  SyncEdit->SetText(QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(Rates[0]), 1, "Hz")));
  // A double, because the sum of many 32-bit rates can exceed the integer range: 23 inputs at 100
  // million each give 2.3 billion, above the limit of 2147483647.
  double sum = 0;
  for (size_t k = 1; k < Rates.size(); ++k) {
    // An input without an edit is not shown but still counts in the sum.
    if (k - 1 < ChanEdits.size())
      ChanEdits[k - 1]->SetText(QString::fromStdString(FormatCountRate(Rates[k]) + " Counts/s"));
    sum += Rates[k];
  }
  SumChannelEdit->SetText(
      QString::fromStdString(FormatFixedFloat(static_cast<float>(sum / 1e6), 1) + " MCounts/s"));
}

// Gives the channel edits the names of the detectors behind them. Detectors are numbered across
// all groups in the order found, and an array does not take a number. Edits that no detector
// reaches keep the name they had.
void TConfigGUIBaseWin::NameChannelEdits() {
  TDetectionUnit* unit = InstrumentDetectionUnit();
  if (unit == nullptr) return;
  int32_t count = 0;
  for (int32_t g = 0; g < unit->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = unit->GetDetectorGroupByIdx(g);
    if (group == nullptr) continue;
    for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      if (assembly == nullptr) continue;
      if (dynamic_cast<TGRX23ArrayAssembly*>(assembly) != nullptr) {
        // The array's 23 elements lie on the inputs from its first TCSPC channel (counted from 1)
        // on; each edit of them is named after its element.
        auto* array = dynamic_cast<TGRX23Array*>(assembly->GetDetector());
        if (array == nullptr || array->GetFirstTCSPCChan() == nullptr) continue;
        // The instrument counts channels from 1, the list from 0. With a first channel of 5, first
        // is 4, so element 1 names ChanEdits[4] and element 23 names ChanEdits[26]. With only 8
        // edits the range test lets elements 1 to 4 through and skips the others.
        const int64_t first = FieldInt(array->GetFirstTCSPCChan()->GetValue(-1)) - 1;
        for (int64_t pixel = 0; pixel < 23; ++pixel)
          if (first + pixel >= 0 && first + pixel < static_cast<int64_t>(ChanEdits.size()))
            ChanEdits[static_cast<size_t>(first + pixel)]->SetValueName("GRX-23 Pixel " +
                                                                        QString::number(pixel + 1));
        continue;
      }
      if (assembly->GetDetector() == nullptr) continue;
      ++count;
      if (count - 1 < static_cast<int32_t>(ChanEdits.size()))
        ChanEdits[static_cast<size_t>(count - 1)]->SetValueName("Detector " + QString::number(count));
    }
  }
}

// The binning is queued for the unit's thread: the choice does not wait for the unit.
void TConfigGUIBaseWin::ResolutionChange(QObject*) {
  // The position in the list is the binning itself, so entry 3 sets binning 3. A negative index,
  // which means no entry is chosen, is not sent to the device.
  TTCSPCDevice* device = ActiveTCSPC();
  if (device != nullptr && device->IsConnected() && ResEdit->ItemIndex() >= 0)
    device->SetBinning(ResEdit->ItemIndex());
}

// A click without a running measurement does nothing, so nothing is queued or logged for a point
// that has already ended.
void TConfigGUIBaseWin::SeriesSkipEvent(QObject*) {
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr || !device->GetIsRunning()) return;
  LogInfo(GUILogSource(), "Measurement stopped because Series Skip Button pressed by user");
  LogInfo(GUILogSource(), "TCSPC End Measurement in SeriesSkipEvent");
  // The unit's end waits for its turn: it runs on the run worker, as a stop does, and the frame's
  // timer finds the point ended and goes on to the series' next one.
  PostDeviceWork("series skip", [device] { device->EndMeasurement(); });
}

// Prepares the bar for a new series, from 0 to Maximum. With AutoText the frame makes its own
// text; otherwise the text starts empty and UpdateProgress supplies it.
void TConfigGUIBaseWin::ConfigProgress(int32_t Maximum, bool AutoText) {
  if (SeriesProgress == nullptr) return;
  SeriesProgress->SetMin(0);
  SeriesProgress->SetPosition(0);
  SeriesProgress->SetMax(Maximum);
  SeriesProgress->SetText("");
  SeriesProgress->SetAutoText(AutoText);
}

void TConfigGUIBaseWin::UpdateProgress(int32_t Position, const std::string& Text) {
  if (SeriesProgress == nullptr) return;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. With a range of 0 to 10 a position of 12 is shown as 10.
  SeriesProgress->SetPosition(
      std::clamp(Position, SeriesProgress->Min(), std::max(SeriesProgress->Min(), SeriesProgress->Max())));
  // An empty text leaves the last one standing.
  if (!SeriesProgress->AutoText() && !Text.empty()) SeriesProgress->SetText(QString::fromStdString(Text));
}

void TConfigGUIBaseWin::StopProgress() {
  if (SeriesProgress == nullptr) return;
  SeriesProgress->SetPosition(0);
  SeriesProgress->SetText("");
}

// Shows where the scanner is and limits both edits to the range it can reach. If the position
// cannot be read, values and limits stay as they were.
void TConfigGUIBaseWin::UpdateScannerPos() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  float x = 0, y = 0, z = 0;
  if (!scanner->GetPos(x, y, z)) return;
  // The scanner works in metres and the edits show µm, so 0.000025 is shown as 25. ApplyScannerPos
  // converts back with 1e-6.
  SetXPos->SetValue(x * 1e6);
  SetYPos->SetValue(y * 1e6);
  const TScanRange range = scanner->GetScanRange();
  SetXPos->SetUseMin(true);
  SetXPos->SetUseMax(true);
  SetXPos->SetMin(range.X.MinV * 1e6);
  SetXPos->SetMax(range.X.MaxV * 1e6);
  SetYPos->SetUseMin(true);
  SetYPos->SetUseMax(true);
  SetYPos->SetMin(range.Y.MinV * 1e6);
  SetYPos->SetMax(range.Y.MaxV * 1e6);
}

// Moves the scanner to the typed position and waits for it on the calling thread, so the window
// does not react meanwhile. A refused move leaves the edits as typed and reports the scanner's
// last error.
void TConfigGUIBaseWin::ApplyScannerPos(QObject*) {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  float x = 0, y = 0, z = 0;
  scanner->GetPos(x, y, z);
  // Only x and y are replaced by the typed values; z goes back to the scanner as GetPos delivered
  // it.
  x = static_cast<float>(SetXPos->Value() * 1e-6);
  y = static_cast<float>(SetYPos->Value() * 1e-6);
  if (scanner->GotoPos(x, y, z)) {
    // The move is short; a scanner that keeps moving is waited for about 5 s at most.
    for (int step = 0; step < 501 && scanner->IsMoving(); ++step) QThread::msleep(10);
    QThread::msleep(25);
    // Reads the position back, so the edits show where the scanner really is and not what was
    // typed.
    UpdateScannerPos();
    return;
  }
  const std::string text = "Error set Scanner position " + scanner->LastError();
  LogError(GUILogSource(), text);
  // A handler in FShowError takes the place of the message box, which would wait for the user.
  if (FShowError)
    FShowError(text);
  else
    PromptMessage(mtError, QString::fromStdString(text), this);
}

void TConfigGUIBaseWin::CommentEditEvent(QObject* Sender) {
  if (FOnCommentEdit) FOnCommentEdit(Sender);
}

// The message serves only as a signal: its content is ignored and the position is read from the
// instrument. Each unit on the way there can be absent, and then the old text stays.
void TConfigGUIBaseWin::ProcessInfoObjMsg(void*, PDVDCMessage) {
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
  if (objective == nullptr || objective->GetPosition() == nullptr) return;
  const int32_t position = static_cast<int32_t>(FieldInt(objective->GetPosition()->GetValue(-1)));
  InfoObjective->SetText(QString::fromStdString(objective->GetObjectiveName(position)));
}

// Works like ProcessInfoObjMsg, with a longer way to the unit. The size is shown in µm with one
// decimal.
void TConfigGUIBaseWin::ProcessInfoPHMsg(void*, PDVDCMessage) {
  TSystem* system = InstrumentSystem();
  TMOU* mou = system != nullptr ? system->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TPinhole* pinhole = confocal != nullptr ? confocal->GetPinhole() : nullptr;
  if (pinhole == nullptr) return;
  InfoPinhole->SetText(QString::fromStdString(
      FormatFixedFloat(static_cast<float>(pinhole->PositionGetValueInMu(-1)), 1) + " µm"));
}

// The read-only state of ResEdit is the only record of this, so there is no second flag to keep in
// step.
bool TConfigGUIBaseWin::ResolutionSetable() const {
  return !ResEdit->ReadOnly();
}

void TConfigGUIBaseWin::SetResolutionSetable(bool Value) {
  ResEdit->SetReadOnly(!Value);
}

// Gives the panel a minimum height that holds its visible frames, so the scroll area scrolls
// instead of squeezing them. The layout has to be brought up to date first, because the height is
// measured from it.
void FitPanelHeight(TConfigPanel& Panel) {
  Panel.ForceResize();
  // The bottom of a QRect is its last row, one less than top plus height: frames from row 0 to 699
  // need a height of 700.
  Panel.setMinimumHeight(std::max(0, Panel.childrenRect().bottom() + 1));
}

// The height is fitted at each show, since frames may have been added, removed or hidden while the
// window was closed.
void TConfigGUIBaseWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitPanelHeight(*ConfigPanel);
}

void TConfigGUIBaseWin::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = ScrollBox->verticalScrollBar();
  // A usual wheel notch reports 120, which moves the bar by 20. Turning the wheel away from the
  // user gives a positive delta and scrolls up, and the bar keeps itself within its range.
  bar->setValue(bar->value() - event->angleDelta().y() / 6);
  event->accept();
}

TFitterConfigBaseWin::TFitterConfigBaseWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Fitter Configurations");
  resize(314, 537);
  ConfigPanel = new TConfigPanel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ConfigPanel);
  layout->addStretch(1);
}

// Only names the panel. The list stays untouched, as no settings are registered here.
void TFitterConfigBaseWin::InitConfig(const std::string& Group, THandleList&) {
  ConfigPanel->SetBaseName(QString::fromStdString(Group));
}

// Centres a window of the given size on the mouse and then shifts it so that it lies within the
// screen. For a 324 by 728 window, the mouse at (100, 500) and a 1920 by 1080 screen at the
// origin, left would be -62 and becomes 0, while top is 136 and fits below its limit of 352.
QPoint PlaceCentredOn(const QPoint& Mouse, const QSize& Size, const QRect& Screen) {
  const int left = std::clamp(Mouse.x() - Size.width() / 2, Screen.left(),
                              std::max(Screen.left(), Screen.left() + Screen.width() - Size.width()));
  // If the window is taller than the screen, the inner max makes both bounds the screen's top. The
  // title bar then stays in reach and the excess runs off below.
  const int top = std::clamp(Mouse.y() - Size.height() / 2, Screen.top(),
                             std::max(Screen.top(), Screen.top() + Screen.height() - Size.height()));
  return {left, top};
}

// Moves the window before showing it, so that it does not appear elsewhere first. Returns at once
// and does not wait for the window to be closed.
void ShowNearMouse(QWidget& Window) {
  const QPoint mouse = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(mouse);
  // The mouse can be at a point that belongs to no screen; the primary one is used then. Without
  // any screen the window is shown where it is.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) Window.move(PlaceCentredOn(mouse, Window.size(), screen->geometry()));
  // Other widgets have no such property, so it is cleared for dialogs only. The rest of the
  // program stays usable while the window is open.
  if (auto* dialog = qobject_cast<QDialog*>(&Window)) dialog->setModal(false);
  Window.show();
}

void TFitterConfigBaseWin::ShowConfigWindow() {
  ShowNearMouse(*this);
}

}  // namespace vsk
