/*
 * Builds the settings dialogs for the live analyses and moves their values between the edit frames
 * and the settings store. The constructors create the frames on a measurement panel and a preview
 * panel; InitConfig registers the settings and keeps their handles, ReloadSettings copies the
 * store into the frames, StoreConfig copies the frames back, and ResetAll puts defaults into the
 * frames alone. InitConfig has to come before a reload or store, because until then the handles
 * are kNoSetting. The imaging window runs the base step first in each of these and then handles
 * its own frames. The getters read straight from the frames, and changes go out through optional
 * callbacks.
 */
#include "ui/measurement/gui/OnlineConfigBase.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <filesystem>

#include "foundation/gui/ControlHint.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

namespace {

// A tab with a scroll box holding one configuration panel.
QScrollArea* MakeTab(QTabWidget* Tabs, const QString& Caption, const QString& Hint, TConfigPanel*& Panel) {
  // The scroll area is the result and the panel comes back through the reference. Qt's parenting
  // owns both: content belongs to the scroll area, and the scroll area to the tab widget once
  // addTab has run, so nothing here is deleted by hand.
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  scroll->setWidget(content);
  Panel = new TConfigPanel(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel);
  // The stretch takes up the spare height, so a panel shorter than the tab stays at the top
  // instead of being pulled apart.
  layout->addStretch(1);
  const int index = Tabs->addTab(scroll, Caption);
  // Hints have the form "text|topic"; a tooltip shows the part before the first bar. "Configure
  // Online Analyses for final measurements|ONLINECONFIG_Measurement@@MAIN" becomes "Configure
  // Online Analyses for final measurements".
  Tabs->setTabToolTip(index, Hint.section('|', 0, 0));
  return scroll;
}

// The parent passed in owns the box through Qt; the pointers the windows keep are plain references
// and must not be deleted through.
TDragCheckFrame* MakeCheck(QWidget* Parent, bool Checked) {
  auto* box = new TDragCheckFrame(Parent);
  box->SetIsChecked(Checked);
  return box;
}

TDragRadioGroupFrame* MakeGroup(QWidget* Parent) {
  return new TDragRadioGroupFrame(Parent);
}

// Starts as an automatic maximum with 10 ns as its number. The automatic flag and the number are
// separate values, and the imaging window registers a setting for each.
TDragScalingFrame* MakeMaximum(QWidget* Parent) {
  auto* frame = new TDragScalingFrame(Parent);
  frame->SetValueUnit("ns");
  frame->SetDigits(1);
  frame->SetValue(10);
  frame->SetIsAuto(true);
  return frame;
}

TDragIntEditFrame* MakeInt(QWidget* Parent, int32_t Value, const QString& Unit) {
  auto* edit = new TDragIntEditFrame(Parent);
  edit->SetValueUnit(Unit);
  edit->SetValue(Value);
  return edit;
}

// Sets no limits. A caller that needs one adds it afterwards, as the imaging window does for
// SeriesHistMaxLT.
TDragFloatEditFrame* MakeFloat(QWidget* Parent, double Value, const QString& Unit) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(1);
  edit->SetValueUnit(Unit);
  edit->SetValue(Value);
  return edit;
}

}  // namespace

// ---- the base ------------------------------------------------------------------------------

std::string TOnlineConfigBaseWin::DefaultExportPath() {
  // Qt returns an empty string when it can't determine the documents folder; the home folder then
  // takes its place. With documents in "/data/docs" the result is
  // "/data/docs/VeskaronMeasurements". The folder is named here, not created.
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) docs = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return (std::filesystem::path(docs.toStdString()) / "VeskaronMeasurements").string();
}

// Sets up only what the windows have in common. Both radio groups stay without entries here, since
// the analyses on offer differ by window: a derived constructor has to fill them before an index
// means anything.
TOnlineConfigBaseWin::TOnlineConfigBaseWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Configure Online Analyses");
  resize(314, 501);
  MeasurementModeTabs = new QTabWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MeasurementModeTabs);
  // The panels have to exist before the first AddFrame below, as they are both the parent and the
  // target of the frames. The order of the two calls also fixes the tab numbers: 0 is the
  // measurement, 1 the preview, and wheelEvent relies on that.
  ScrollBox = MakeTab(MeasurementModeTabs, "Measurement",
                      "Configure Online Analyses for final measurements|ONLINECONFIG_Measurement@@MAIN", ConfigPanel);
  OsciScrollBox = MakeTab(MeasurementModeTabs, "Preview",
                          "Configure Online Analyses for preview measurements|ONLINECONFIG_Preview@@MAIN",
                          OsciConfigPanel);
  MeasurementModeTabs->setCurrentIndex(0);

  ChooseDefaultAnalysis = MakeGroup(ConfigPanel);
  AddFrame(ConfigPanel, ChooseDefaultAnalysis, "Default Analysis", "Default",
           "Default visible online analysis when measurement is started|ONLINECONFIG_DefaultAnalysis@@MAIN");
  ExportPath = new TDragEditFPathFrame(ConfigPanel);
  ExportPath->SetText(QString::fromStdString(DefaultExportPath()));
  // Connected after the initial text is set, so filling in the default folder can't reach the
  // callback.
  ExportPath->SetOnContentChange([this](QObject* s) { ExportPathSettingsChange(s); });
  AddFrame(ConfigPanel, ExportPath, "Export path", "Export to",
           "Path where exports should be saved to.|ONLINECONFIG_ExportPath@@MAIN");
  ExportWJF = MakeCheck(ConfigPanel, false);
  AddFrame(ConfigPanel, ExportWJF, "Export path", "Export WJF",
           "Export a copy of the .wjf file to the location given by the export path.|ONLINECONFIG_ExportWJF@@MAIN");
  ChooseOsciDefaultAnalysis = MakeGroup(OsciConfigPanel);
  AddFrame(OsciConfigPanel, ChooseOsciDefaultAnalysis, "Default Preview Analysis", "Default",
           "Default visible online analysis when preview measurement is started|ONLINECONFIG_DefaultPreview@@MAIN");
}

// Frames that belong together carry the same group text, as ExportPath and ExportWJF do, so a
// typing difference would put them under different groups. Here the full hint with its topic goes
// to SetControlHint; an empty hint leaves the frame without one.
void TOnlineConfigBaseWin::AddFrame(TConfigPanel* Panel, TDragFrame* Frame, const QString& Group,
                                    const QString& Name, const QString& Hint) {
  Frame->SetGroupName(Group);
  Frame->SetValueName(Name);
  if (!Hint.isEmpty()) SetControlHint(Frame, Hint);
  Panel->AddDragFrame(Frame);
}

// Gives both tabs the same list. The radio boxes are created from the items and the entries per
// line, so those two come first, and an entry can be selected only once the boxes exist.
void TOnlineConfigBaseWin::SetDefaultAnalyses(const QStringList& Items) {
  for (TDragRadioGroupFrame* group : {ChooseDefaultAnalysis, ChooseOsciDefaultAnalysis}) {
    group->SetItems(Items);
    group->SetEntriesPerLine(2);
    group->CreateRadioBoxes();
    group->SetItemIndex(0);
  }
}

// A store set with SetSettingsStore wins over the program's own. The result can still be null, so
// callers test it before use.
TSettingsManager* TOnlineConfigBaseWin::SettingsStore() const {
  return FStore != nullptr ? FStore : GUISettings();
}

// A radio group without a selection reports a negative index; that becomes 0, so callers can use
// the result as a position in the list.
int32_t TOnlineConfigBaseWin::GetDefaultAnalysisIdx(bool Preview) const {
  const int32_t index = (Preview ? ChooseOsciDefaultAnalysis : ChooseDefaultAnalysis)->ItemIndex();
  return index >= 0 ? index : 0;
}

std::string TOnlineConfigBaseWin::GetExportPath() const {
  return ExportPath->Text().toStdString();
}

bool TOnlineConfigBaseWin::ExportWJFChecked() const {
  return ExportWJF->IsChecked();
}

void TOnlineConfigBaseWin::ShowConfigWindow() {
  ShowNearMouse(*this);
}

// The panels are fitted on every show, not once in the constructor, so the height follows the
// state the frames have when the window appears.
void TOnlineConfigBaseWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  for (TConfigPanel* panel : {ConfigPanel, OsciConfigPanel}) FitPanelHeight(*panel);
}

// Scrolls the visible tab wherever in the dialog the wheel event arrives, and accepts the event so
// it doesn't travel on to a parent.
void TOnlineConfigBaseWin::wheelEvent(QWheelEvent* event) {
  QScrollArea* scroll = MeasurementModeTabs->currentIndex() == 1 ? OsciScrollBox : ScrollBox;
  QScrollBar* bar = scroll->verticalScrollBar();
  // Qt reports 120 for one notch of a common mouse wheel, which moves the bar by 120 / 6 = 20.
  // Turning the wheel away from the user gives a positive delta, hence the subtraction: the
  // content scrolls towards the top.
  bar->setValue(bar->value() - event->angleDelta().y() / 6);
  event->accept();
}

// Passes the sender on unchanged; without a listener the change has no further effect here.
void TOnlineConfigBaseWin::ExportPathSettingsChange(QObject* Sender) {
  if (OnExportPathSettingsChange) OnExportPathSettingsChange(Sender);
}

// Registers the settings but doesn't load them into the frames; that takes a ReloadSettings
// afterwards. The panels get their base name even when there is no store, in which case the
// handles remain kNoSetting.
void TOnlineConfigBaseWin::InitConfig(const std::string& Group, THandleList& List) {
  ConfigPanel->SetBaseName(QString::fromStdString(Group));
  OsciConfigPanel->SetBaseName(QString::fromStdString(Group));
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  // The registered default is the entry selected at this moment, so the constructor's choice
  // becomes the default: 0 for the imaging window, 1 for the burst window. Called after the user
  // has chosen something else, it would register that choice instead.
  SettDefaultAna = AddSett(List, store->RegisterInteger(Group, "DefaultAnalysis", ChooseDefaultAnalysis->ItemIndex()));
  SettDefaultOsciAna =
      AddSett(List, store->RegisterInteger(Group, "OsciDefaultAnalysis", ChooseOsciDefaultAnalysis->ItemIndex()));
  SettExportPath = AddSett(List, store->RegisterString(Group, "ExportPath", DefaultExportPath()));
  SettExportWJF = AddSett(List, store->RegisterBool(Group, "ExportWJF", ExportWJF->IsChecked()));
}

// The frame's present state is passed as the fallback for the indices and the check box, while the
// path falls back to the default folder. Without a store the frames stay as they are.
void TOnlineConfigBaseWin::ReloadSettings() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  ChooseDefaultAnalysis->SetItemIndex(
      static_cast<int32_t>(store->GetInteger(SettDefaultAna, ChooseDefaultAnalysis->ItemIndex())));
  ChooseOsciDefaultAnalysis->SetItemIndex(
      static_cast<int32_t>(store->GetInteger(SettDefaultOsciAna, ChooseOsciDefaultAnalysis->ItemIndex())));
  ExportPath->SetText(QString::fromStdString(store->GetString(SettExportPath, DefaultExportPath())));
  ExportWJF->SetIsChecked(store->GetBool(SettExportWJF, ExportWJF->IsChecked()));
}

void TOnlineConfigBaseWin::StoreConfig() {
  TSettingsManager* store = SettingsStore();
  if (store == nullptr) return;
  store->SetInteger(SettDefaultAna, ChooseDefaultAnalysis->ItemIndex());
  store->SetInteger(SettDefaultOsciAna, ChooseOsciDefaultAnalysis->ItemIndex());
  store->SetString(SettExportPath, GetExportPath());
  store->SetBool(SettExportWJF, ExportWJF->IsChecked());
}

// Changes the frames and leaves the store alone; the defaults are kept only once StoreConfig runs.
// Unlike reload and store it also works without a settings store, from fixed fallbacks.
void TOnlineConfigBaseWin::ResetAll() {
  TSettingsManager* store = SettingsStore();
  // Tests the store inside the lambda, so the lines below can use it with or without one; without
  // a store the handle isn't looked at.
  const auto intDefault = [store](uint64_t h, int64_t fallback) {
    return store != nullptr ? store->GetIntegerDefault(h, fallback) : fallback;
  };
  ChooseDefaultAnalysis->SetItemIndex(static_cast<int32_t>(intDefault(SettDefaultAna, 0)));
  ChooseOsciDefaultAnalysis->SetItemIndex(static_cast<int32_t>(intDefault(SettDefaultOsciAna, 0)));
  ExportPath->SetText(QString::fromStdString(
      store != nullptr ? store->GetStringDefault(SettExportPath, DefaultExportPath()) : DefaultExportPath()));
  ExportWJF->SetIsChecked(store != nullptr ? store->GetBoolDefault(SettExportWJF, true) : true);
}

// ---- the imaging window --------------------------------------------------------------------

TOnlineConfigSMIWin::TOnlineConfigSMIWin(QWidget* Parent) : TOnlineConfigBaseWin(Parent) {
  setWindowTitle("Configure Imaging Online Analyses");
  resize(314, 858);
  // Possible only now, because the base constructor has created the two groups. The order of the
  // names defines the index that GetDefaultAnalysisIdx returns: 0 is "Image", 3 is "TCSPC".
  // Reordering them would change the meaning of indices already stored.
  SetDefaultAnalyses({"Image", "Histogram", "Time Trace", "TCSPC"});
  TConfigPanel* m = ConfigPanel;
  IsImageVisible = MakeCheck(m, true);
  AddFrame(m, IsImageVisible, "Online Image", "Visible",
           "Show the image analyse in the next measurement|ONLINECONFIG_ImgVisible@@MAIN");
  SaturationEdit = MakeFloat(m, 5, "Mcps");
  // The edit holds millions of counts per second, while GetSaturation returns counts per second; a
  // listener should read the limit through the getter.
  SaturationEdit->SetOnContentChange([this](QObject* s) { SaturationEditChange(s); });
  AddFrame(m, SaturationEdit, "Online Image", "Saturation Limit",
           "System emits a warning when the countrate in a pixel is over the saturation "
           "limit|ONLINECONFIG_SaturationLimit@@MAIN");
  DoAutoExpBmp = MakeCheck(m, false);
  AddFrame(m, DoAutoExpBmp, "Online Image", "Auto Export Bitmap",
           "Automatically export the Image to a Bitmap file after the measurement|ONLINECONFIG_ImgBmpExport@@MAIN");
  DoAutoExpTiff = MakeCheck(m, false);
  AddFrame(m, DoAutoExpTiff, "Online Image", "Auto Export OME-Tiff",
           "Automatically export the Images to a OME-TIFF file after the measurement|ONLINECONFIG_ImgTiffExport@@MAIN");
  IsHistogramVisible = MakeCheck(m, true);
  AddFrame(m, IsHistogramVisible, "Online Lifetime Histogram", "Visible",
           "Show the life time histogram in the next measurement|ONLINECONFIG_ImgHistVisible@@MAIN");
  IsHistIntensityWeighted = MakeCheck(m, true);
  IsHistIntensityWeighted->SetOnContentChange([this](QObject* s) { HistSettingsChange(s); });
  AddFrame(m, IsHistIntensityWeighted, "Online Lifetime Histogram", "Intensity Weighted",
           "Show the life time histogram weighted with the intensity|ONLINECONFIG_ImgHistWeighted@@MAIN");
  HistogramMaximum = MakeMaximum(m);
  HistogramMaximum->SetOnContentChange([this](QObject* s) { HistSettingsChange(s); });
  AddFrame(m, HistogramMaximum, "Online Lifetime Histogram", "Maximum Lifetime",
           "Maximum life time for the life time histogram|ONLINECONFIG_ImgHistScaling@@MAIN");
  IsTCSPCVisible = MakeCheck(m, true);
  AddFrame(m, IsTCSPCVisible, "Online TCSPC", "Visible",
           "Show the TCSPC Decay in the next measurement|ONLINECONFIG_TCSPCVisible@@MAIN");
  DoTCSPCFitting = MakeCheck(m, true);
  AddFrame(m, DoTCSPCFitting, "Online TCSPC", "Fitting", "Fit the TCSPC Decay online.|ONLINECONFIG_TCSPCFit@@MAIN");
  DoTCSPCAutoExportASCII = MakeCheck(m, false);
  AddFrame(m, DoTCSPCAutoExportASCII, "Online TCSPC", "Auto export ASCII",
           "Automatically export the TCSPC Decay as Text after the measurement|ONLINECONFIG_TCSPCExport@@MAIN");
  IsCRMVisible = MakeCheck(m, true);
  AddFrame(m, IsCRMVisible, "Time Trace", "Visible",
           "Show a time trace in the next measurement|ONLINECONFIG_CRMVisible@@MAIN");
  IntCrmTime = MakeInt(m, 100, "ms");
  AddFrame(m, IntCrmTime, "Time Trace", "Integration time",
           "Integration time per point in the time trace for the next measurement|ONLINECONFIG_CRMIntTime@@MAIN");
  SeriesHistIntWeight = MakeCheck(m, true);
  AddFrame(m, SeriesHistIntWeight, "Series Trace", "Histogram Intensity Weighted",
           "Show the life time histogram weighted with the intensity for the next "
           "series|ONLINECONFIG_SerieHistWeighted@@MAIN");
  SeriesHistMaxLT = MakeFloat(m, 10, "ns");
  // SetMin only gives the limit and SetUseMin switches it on; both are needed to keep the
  // histogram's upper end above 0 ns.
  SeriesHistMaxLT->SetMin(0.1);
  SeriesHistMaxLT->SetUseMin(true);
  AddFrame(m, SeriesHistMaxLT, "Series Trace", "Histogram Max. Lifetime",
           "Maximum life time for the next series life time histogram|ONLINECONFIG_ImgHistScaling@@MAIN");
  SeriesHistAutoExportASCII = MakeCheck(m, false);
  AddFrame(m, SeriesHistAutoExportASCII, "Series Trace", "Auto export ASCII",
           "Automatically export the series trace as text file after the series is "
           "complete|ONLINECONFIG_SeriesExport@@MAIN");

  // The preview has its own copies of the histogram and integration time frames. Its histogram
  // frames report to the same HistSettingsChange as those of the measurement tab, so a listener
  // tells them apart by the sender.
  TConfigPanel* p = OsciConfigPanel;
  OsciIsHistIntensityWeighted = MakeCheck(p, true);
  OsciIsHistIntensityWeighted->SetOnContentChange([this](QObject* s) { HistSettingsChange(s); });
  AddFrame(p, OsciIsHistIntensityWeighted, "Preview Lifetime Histogram", "Intensity Weighted",
           "Show the life time histogram weighted with the intensity|ONLINECONFIG_ImgHistWeighted@@MAIN");
  OsciHistogramMaximum = MakeMaximum(p);
  OsciHistogramMaximum->SetOnContentChange([this](QObject* s) { HistSettingsChange(s); });
  AddFrame(p, OsciHistogramMaximum, "Preview Lifetime Histogram", "Maximum Lifetime",
           "Maximum life time for the life time histogram|ONLINECONFIG_ImgHistScaling@@MAIN");
  OsciIntCrmTime = MakeInt(p, 10, "ms");
  AddFrame(p, OsciIntCrmTime, "Preview count rate meter", "Integration time",
           "Integration time per point in the time trace for the next preview measurement|ONLINECONFIG_CRMIntTime@@MAIN");
}

// The base goes first: it names the panels and registers the common settings. The keys share one
// group with those, so each has to be unique in it; the preview's keys carry the prefix "Osci" for
// that reason.
void TOnlineConfigSMIWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigBaseWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  SettImgVis = AddSett(List, s->RegisterBool(g, "ImageVisible", true));
  SettAutoExpBmp = AddSett(List, s->RegisterBool(g, "AutoExpBmp", false));
  SettAutoExpTiff = AddSett(List, s->RegisterBool(g, "AutoExpTiff", false));
  SettHistVis = AddSett(List, s->RegisterBool(g, "HistogramVisible", true));
  SettHistIntWeight = AddSett(List, s->RegisterBool(g, "HistogramIntensityWeighted", true));
  // A lifetime maximum takes two settings, the automatic flag and the number, so switching to
  // automatic doesn't lose the value typed in.
  SettHistAuto = AddSett(List, s->RegisterBool(g, "HistogramMaxAuto", true));
  SettHist = AddSett(List, s->RegisterFloat(g, "HistogramMax", 10));
  SettTCSPCVis = AddSett(List, s->RegisterBool(g, "TCSPCVisible", true));
  SettTCSPCFit = AddSett(List, s->RegisterBool(g, "TCSPCFitting", true));
  SettTCSPCExportASCII = AddSett(List, s->RegisterBool(g, "TCSPCExportASCII", false));
  SettCRMVis = AddSett(List, s->RegisterBool(g, "CRMVisible", true));
  SettCRMTime = AddSett(List, s->RegisterInteger(g, "CRMTime", 100));
  SettSeriesHistIntWeight = AddSett(List, s->RegisterBool(g, "SeriesHistIntWeight", true));
  SettSeriesHistMaxLT = AddSett(List, s->RegisterFloat(g, "SeriesHistMaxLT", 10));
  SettSeriesHistExportASCII = AddSett(List, s->RegisterBool(g, "SeriesHistExportASCII", false));
  SettSaturation = AddSett(List, s->RegisterFloat(g, "SaturationLimit", 5));
  SettOsciCRMTime = AddSett(List, s->RegisterInteger(g, "OsciCRMTime", 10));
  SettOsciHistAuto = AddSett(List, s->RegisterBool(g, "OsciHistogramMaxAuto", true));
  SettOsciHist = AddSett(List, s->RegisterFloat(g, "OsciHistogramMax", 10));
  SettOsciHistIntWeight = AddSett(List, s->RegisterBool(g, "OsciHistogramIntensityWeighted", true));
}

// Built anew on each call, as the handles are copied into the pairs: a list taken before
// InitConfig would hold kNoSetting throughout. A new plain check box needs a line here to be
// reloaded and stored, and separately a registration in InitConfig and a default in ResetAll.
std::vector<std::pair<TDragCheckFrame*, uint64_t>> TOnlineConfigSMIWin::CheckBoxSettings() const {
  return {std::pair{IsImageVisible, SettImgVis}, {DoAutoExpBmp, SettAutoExpBmp}, {DoAutoExpTiff, SettAutoExpTiff},
          {IsHistogramVisible, SettHistVis}, {IsHistIntensityWeighted, SettHistIntWeight},
          {IsTCSPCVisible, SettTCSPCVis}, {DoTCSPCFitting, SettTCSPCFit},
          {DoTCSPCAutoExportASCII, SettTCSPCExportASCII}, {IsCRMVisible, SettCRMVis},
          {SeriesHistIntWeight, SettSeriesHistIntWeight}, {SeriesHistAutoExportASCII, SettSeriesHistExportASCII},
          {OsciIsHistIntensityWeighted, SettOsciHistIntWeight}};
}

void TOnlineConfigSMIWin::ReloadSettings() {
  TOnlineConfigBaseWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  for (const auto& [box, handle] : CheckBoxSettings())
    box->SetIsChecked(s->GetBool(handle, box->IsChecked()));
  // The scaling frames carry a flag and a number, so they don't fit the check box list and are
  // handled one by one, here and in StoreConfig.
  HistogramMaximum->SetIsAuto(s->GetBool(SettHistAuto, true));
  HistogramMaximum->SetValue(s->GetFloat(SettHist, 10));
  OsciHistogramMaximum->SetIsAuto(s->GetBool(SettOsciHistAuto, true));
  OsciHistogramMaximum->SetValue(s->GetFloat(SettOsciHist, 10));
  // An integration time of 0 or less would stall the trace: 1 ms at least.
  const int64_t crm = s->GetInteger(SettCRMTime, 100);
  // The range is tested on the 64-bit value before it is narrowed. A stored 250 stays 250; 0, -5
  // and 3000000000 all become 1, so a number too large for the edit also ends at the minimum, not
  // at the largest value.
  IntCrmTime->SetValue(crm > 0 && crm <= INT32_MAX ? static_cast<int32_t>(crm) : 1);
  const int64_t osci = s->GetInteger(SettOsciCRMTime, 10);
  OsciIntCrmTime->SetValue(osci > 0 && osci <= INT32_MAX ? static_cast<int32_t>(osci) : 1);
  SeriesHistMaxLT->SetValue(s->GetFloat(SettSeriesHistMaxLT, 10));
  SaturationEdit->SetValue(s->GetFloat(SettSaturation, 5));
}

// Walks the same list as ReloadSettings, so a box is written under the handle it is read from. The
// remaining values need a line in both methods.
void TOnlineConfigSMIWin::StoreConfig() {
  TOnlineConfigBaseWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  for (const auto& [box, handle] : CheckBoxSettings())
    s->SetBool(handle, box->IsChecked());
  s->SetBool(SettHistAuto, HistogramMaximum->UseAuto());
  s->SetFloat(SettHist, HistogramMaximum->Value());
  s->SetBool(SettOsciHistAuto, OsciHistogramMaximum->UseAuto());
  s->SetFloat(SettOsciHist, OsciHistogramMaximum->Value());
  s->SetInteger(SettCRMTime, IntCrmTime->Value());
  s->SetInteger(SettOsciCRMTime, OsciIntCrmTime->Value());
  s->SetFloat(SettSeriesHistMaxLT, SeriesHistMaxLT->Value());
  s->SetFloat(SettSaturation, SaturationEdit->Value());
}

// Most frames get fixed values written out here. Changing a default in InitConfig therefore
// doesn't change what a reset gives, except where the store is asked for its default, as in the
// preview weighting and the saturation limit.
void TOnlineConfigSMIWin::ResetAll() {
  TOnlineConfigBaseWin::ResetAll();
  TSettingsManager* s = SettingsStore();
  DoAutoExpBmp->SetIsChecked(false);
  DoAutoExpTiff->SetIsChecked(false);
  for (TDragCheckFrame* box : {IsImageVisible, IsHistogramVisible, IsTCSPCVisible, IsCRMVisible,
                               IsHistIntensityWeighted, DoTCSPCFitting, SeriesHistIntWeight})
    box->SetIsChecked(true);
  for (TDragScalingFrame* maximum : {HistogramMaximum, OsciHistogramMaximum}) {
    maximum->SetIsAuto(true);
    maximum->SetValue(0);
  }
  DoTCSPCAutoExportASCII->SetIsChecked(false);
  IntCrmTime->SetValue(100);
  SeriesHistAutoExportASCII->SetIsChecked(false);
  SeriesHistMaxLT->SetValue(10);
  OsciIntCrmTime->SetValue(10);
  OsciIsHistIntensityWeighted->SetIsChecked(s != nullptr ? s->GetBoolDefault(SettOsciHistIntWeight, true) : true);
  SaturationEdit->SetValue(s != nullptr ? s->GetFloatDefault(SettSaturation, 5) : 5);
}

bool TOnlineConfigSMIWin::ImageVisible() const { return IsImageVisible->IsChecked(); }
bool TOnlineConfigSMIWin::HistogramVisible() const { return IsHistogramVisible->IsChecked(); }
bool TOnlineConfigSMIWin::TimeTraceVisible() const { return IsCRMVisible->IsChecked(); }
bool TOnlineConfigSMIWin::TCSPCVisible() const { return IsTCSPCVisible->IsChecked(); }
bool TOnlineConfigSMIWin::TCSPCFitting() const { return DoTCSPCFitting->IsChecked(); }
bool TOnlineConfigSMIWin::TCSPCAutoExportASCII() const { return DoTCSPCAutoExportASCII->IsChecked(); }
bool TOnlineConfigSMIWin::SeriesAutoExportASCII() const { return SeriesHistAutoExportASCII->IsChecked(); }
bool TOnlineConfigSMIWin::AutoExpBmpBox() const { return DoAutoExpBmp->IsChecked(); }
bool TOnlineConfigSMIWin::AutoExpTiffBox() const { return DoAutoExpTiff->IsChecked(); }

// A preview never exports, whatever the box says. AutoExpBmpBox gives the bare state of the box
// for callers that need it.
bool TOnlineConfigSMIWin::GetAutoExpBmp(bool Preview) const {
  return !Preview && DoAutoExpBmp->IsChecked();
}

bool TOnlineConfigSMIWin::GetAutoExpTiff(bool Preview) const {
  return !Preview && DoAutoExpTiff->IsChecked();
}

// Converts from Mcps to counts per second: the default of 5 gives 5000000.
double TOnlineConfigSMIWin::GetSaturation() const {
  return SaturationEdit->Value() * 1e6;
}

bool TOnlineConfigSMIWin::GetHistIntensityWeighted(bool Preview) const {
  return (Preview ? OsciIsHistIntensityWeighted : IsHistIntensityWeighted)->IsChecked();
}

bool TOnlineConfigSMIWin::GetHistAutoMaxLT(bool Preview) const {
  return (Preview ? OsciHistogramMaximum : HistogramMaximum)->UseAuto();
}

// Returns the number alone; whether the maximum is automatic has to be asked with
// GetHistAutoMaxLT.
double TOnlineConfigSMIWin::GetHistMaxLT(bool Preview) const {
  return (Preview ? OsciHistogramMaximum : HistogramMaximum)->Value();
}

// Sets the number and leaves the automatic flag to the frame. The frame's change callback was
// connected in the constructor, so a listener of OnHistSettingsChange that calls this should
// expect that it may be called again.
void TOnlineConfigSMIWin::SetHistMaxLT(bool Preview, double Value) {
  (Preview ? OsciHistogramMaximum : HistogramMaximum)->SetValue(Value);
}

// In milliseconds, the unit of both edits; the whole number is widened to double.
double TOnlineConfigSMIWin::GetIntegrationTime(bool Preview) const {
  return (Preview ? OsciIntCrmTime : IntCrmTime)->Value();
}

// Serves the weighting boxes and the maxima of both tabs, and hands on the frame that changed.
void TOnlineConfigSMIWin::HistSettingsChange(QObject* Sender) {
  if (OnHistSettingsChange) OnHistSettingsChange(Sender);
}

void TOnlineConfigSMIWin::SaturationEditChange(QObject* Sender) {
  if (OnSaturationChange) OnSaturationChange(Sender);
}

}  // namespace vsk
