/*
 * Provides two windows for burst FRET measurements: the dialog for the live analyses and the
 * window with the measurement settings. The first adds burst histogram, FRET histogram, decay,
 * time trace and correction factor frames to the common base and carries their values through the
 * same cycle of registering, reloading, storing and resetting, calling the base before its own
 * part. InitConfig must run before a reload or store, as it supplies the handles. Its change
 * callbacks pass the window itself, so listeners read the new values from its frames. The second
 * takes the series frames off the inherited panel, adds an alignment button and is shared through
 * one accessor function.
 */
#include "ui/measurement/gui/OnlineConfigBurstFRETWin.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "foundation/HelpFeed.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"

namespace vsk {

namespace {

TDragCheckFrame* Check(QWidget* Parent, bool Checked) {
  auto* box = new TDragCheckFrame(Parent);
  box->SetIsChecked(Checked);
  return box;
}

// Burst lengths can't be negative, so these edits get a lower limit of 0. The limit is switched on
// before the value is set.
TDragFloatEditFrame* FloatEdit(QWidget* Parent, double Value, const QString& Unit) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(1);
  edit->SetValueUnit(Unit);
  edit->SetMin(0);
  edit->SetUseMin(true);
  edit->SetValue(Value);
  return edit;
}

TDragIntEditFrame* IntEdit(QWidget* Parent, int32_t Value, const QString& Unit) {
  auto* edit = new TDragIntEditFrame(Parent);
  edit->SetValueUnit(Unit);
  edit->SetValue(Value);
  return edit;
}

// Separate from IntEdit because the limit of 0 is meant for counts; the integration times use the
// plain edit and are bounded when they are reloaded.
TDragIntEditFrame* CountsEdit(QWidget* Parent, int32_t Value) {
  TDragIntEditFrame* edit = IntEdit(Parent, Value, "counts");
  edit->SetMin(0);
  edit->SetUseMin(true);
  return edit;
}

// Three decimals go with a step of 0.001, so one step changes the last digit kept. The factor
// starts as automatic, with the number ready for when the user turns that off.
TDragScalingFrame* Factor(QWidget* Parent, double Value) {
  auto* frame = new TDragScalingFrame(Parent);
  frame->SetDigits(3);
  frame->SetIncrement(0.001);
  frame->SetValue(Value);
  frame->SetIsAuto(true);
  return frame;
}

// The boxes are created from the items, so the selection comes last. Unlike the base's
// SetDefaultAnalyses it fills one group and takes the selected entry, because the two tabs differ
// here.
void Radio(TDragRadioGroupFrame* Group, const QStringList& Items, int32_t Selected) {
  Group->SetItems(Items);
  Group->SetEntriesPerLine(2);
  Group->CreateRadioBoxes();
  Group->SetItemIndex(Selected);
}

}  // namespace

TOnlineConfigBurstFRETWin::TOnlineConfigBurstFRETWin(QWidget* Parent) : TOnlineConfigBaseWin(Parent) {
  setWindowTitle("Configure Burst FRET Online Analyses");
  resize(314, 858);
  // The tabs offer different lists, so an index only has meaning together with its tab: 1 is "FRET
  // Hist." for a measurement but "TCSPC" for a preview. The selections made here also become the
  // registered defaults when the base's InitConfig runs.
  Radio(ChooseDefaultAnalysis, {"Burst Hist.", "FRET Hist.", "Time Trace", "TCSPC"}, 1);
  Radio(ChooseOsciDefaultAnalysis, {"Time Trace", "TCSPC"}, 0);
  TConfigPanel* m = ConfigPanel;
  IsHistogramVisible = Check(m, true);
  AddFrame(m, IsHistogramVisible, "Burst Histogram", "Visible",
           "Show the Burst Histogram Analyse in the next measurement|ONLINECONFIG_BurstHistVisible@@MAIN");
  BurstLengthMinEdit = FloatEdit(m, 0, "ms");
  // The minimum and maximum edits share one handler. It is connected after the edit has its start
  // value, so building the window tells nobody.
  BurstLengthMinEdit->SetOnContentChange([this](QObject* s) { BurstLengthChanged(s); });
  AddFrame(m, BurstLengthMinEdit, "Burst Histogram", "Burst length min",
           "Minimum for the burst length histogram|ONLINECONFIG_BurstLength@@MAIN");
  BurstLengthMaxEdit = FloatEdit(m, 10, "ms");
  BurstLengthMaxEdit->SetOnContentChange([this](QObject* s) { BurstLengthChanged(s); });
  AddFrame(m, BurstLengthMaxEdit, "Burst Histogram", "Burst length max",
           "Maximum for the burst length histogram|ONLINECONFIG_BurstLength@@MAIN");
  BurstIntMinEdit = CountsEdit(m, 0);
  BurstIntMinEdit->SetOnContentChange([this](QObject* s) { BurstIntChanged(s); });
  AddFrame(m, BurstIntMinEdit, "Burst Histogram", "Burst intensity min",
           "Minimum for the burst intensity histogram|ONLINECONFIG_BurstIntHist@@MAIN");
  BurstIntMaxEdit = CountsEdit(m, 1000);
  BurstIntMaxEdit->SetOnContentChange([this](QObject* s) { BurstIntChanged(s); });
  AddFrame(m, BurstIntMaxEdit, "Burst Histogram", "Burst intensity max",
           "Maximum for the burst intensity histogram|ONLINECONFIG_BurstIntHist@@MAIN");
  IsFRETHistogramVisible = Check(m, true);
  AddFrame(m, IsFRETHistogramVisible, "FRET Histogram", "Visible",
           "Show the FRET Histogram in the next measurement|ONLINECONFIG_BurstFRETVisible@@MAIN");
  IsCorrFRETHistogramVisible = Check(m, true);
  IsCorrFRETHistogramVisible->SetOnContentChange([this](QObject* s) { BurstVisibilityChanged(s); });
  AddFrame(m, IsCorrFRETHistogramVisible, "FRET Histogram", "Show corrected FRET",
           "Show the corrected FRET Histogram|ONLINECONFIG_BurstFRETCorrected@@MAIN");
  SmoothingFactorEdit = new TDragFloatEditFrame(m);
  SmoothingFactorEdit->SetDigits(1);
  SmoothingFactorEdit->SetIncrement(0.1);
  SmoothingFactorEdit->SetMin(0);
  SmoothingFactorEdit->SetMax(10);
  // The limits 0 and 10 take effect through these two switches, and they are on before 2.5 is set.
  SmoothingFactorEdit->SetUseMin(true);
  SmoothingFactorEdit->SetUseMax(true);
  SmoothingFactorEdit->SetValue(2.5);
  AddFrame(m, SmoothingFactorEdit, "FRET Histogram", "Smoothing Factor",
           "Smoothing factor for the 2-D FRET Histogram|ONLINECONFIG_BurstFRETSmooth@@MAIN");
  FRETMinCpBEdit = IntEdit(m, 100, "counts");
  FRETMinCpBEdit->SetMin(20);
  FRETMinCpBEdit->SetMax(1000);
  FRETMinCpBEdit->SetUseMin(true);
  FRETMinCpBEdit->SetUseMax(true);
  // IntEdit set the 100 before there were limits; this sets it again with 20 to 1000 in force.
  FRETMinCpBEdit->SetValue(100);
  // Connected last, so the warning can't appear while the window is being built. Later, a value
  // outside 20 to 1000 counts, such as 10, leads to WarnLimits.
  FRETMinCpBEdit->SetOnMinMaxViolation([this](QObject* s) { WarnLimits(s); });
  AddFrame(m, FRETMinCpBEdit, "FRET Histogram", "Min counts per burst",
           "Minimum intensity threshold for bursts.|ONLINECONFIG_BurstIntThres@@MAIN");
  DoFRETAutoExportASCII = Check(m, false);
  AddFrame(m, DoFRETAutoExportASCII, "FRET Histogram", "Auto export ASCII",
           "Automatically export the FRET Histogram as Text after the measurement|ONLINECONFIG_BurstFRETExport@@MAIN");
  IsTCSPCVisible = Check(m, true);
  AddFrame(m, IsTCSPCVisible, "Online TCSPC", "Visible",
           "Show the TCSPC Decay in the next measurement|ONLINECONFIG_TCSPCVisible@@MAIN");
  DoTCSPCFitting = Check(m, true);
  AddFrame(m, DoTCSPCFitting, "Online TCSPC", "Fitting", "Fit the TCSPC Decay online.|ONLINECONFIG_TCSPCFit@@MAIN");
  DoTCSPCAutoExportASCII = Check(m, false);
  AddFrame(m, DoTCSPCAutoExportASCII, "Online TCSPC", "Auto export ASCII",
           "Automatically export the TCSPC Decay as Text after the measurement|ONLINECONFIG_TCSPCExport@@MAIN");
  IsCRMVisible = Check(m, true);
  AddFrame(m, IsCRMVisible, "Time Trace", "Visible", "Show a time trace in the next measurement|ONLINECONFIG_CRMVisible@@MAIN");
  IntCrmTime = IntEdit(m, 100, "ms");
  AddFrame(m, IntCrmTime, "Time Trace", "Integration time",
           "Integration time per point in the time trace for the next measurement|ONLINECONFIG_CRMIntTime@@MAIN");
  Alpha = Factor(m, 0);
  AddFrame(m, Alpha, "Correction factors", "Alpha", "Alpha: Leakage correction factor|FRET_E_S@@MAIN");
  Beta = Factor(m, 1);
  AddFrame(m, Beta, "Correction factors", "Beta",
           "Beta: Normalization of excitation intensities and cross sections|FRET_E_S@@MAIN");
  Gamma = Factor(m, 1);
  AddFrame(m, Gamma, "Correction factors", "Gamma",
           "Gamma: Normalization of quantum yield and detector efficiency|FRET_E_S@@MAIN");
  Delta = Factor(m, 0);
  AddFrame(m, Delta, "Correction factors", "Delta", "Delta: Direct excitation correction factor|FRET_E_S@@MAIN");
  // Connected in one go after all four have their start values. The factors share a handler
  // because a corrected result depends on them together.
  for (TDragScalingFrame* f : {Alpha, Beta, Gamma, Delta})
    f->SetOnContentChange([this](QObject* s) { FRETFactorChanged(s); });
  OsciIntCrmTime = IntEdit(OsciConfigPanel, 10, "ms");
  AddFrame(OsciConfigPanel, OsciIntCrmTime, "Preview count rate meter", "Integration time",
           "Integration time per point in the time trace for the next preview|ONLINECONFIG_CRMIntTime@@MAIN");
}

// The listener gets this window and not the edit, so it can't tell whether the minimum or the
// maximum changed and should read both.
void TOnlineConfigBurstFRETWin::BurstIntChanged(QObject*) {
  if (OnBurstIntChanged) OnBurstIntChanged(this);
}
void TOnlineConfigBurstFRETWin::BurstLengthChanged(QObject*) {
  if (OnBurstLengthChanged) OnBurstLengthChanged(this);
}
// Raised by the box for the corrected FRET histogram alone; the "Visible" boxes have no change
// callback and are read when needed.
void TOnlineConfigBurstFRETWin::BurstVisibilityChanged(QObject*) {
  if (OnBurstVisibilityChanged) OnBurstVisibilityChanged(this);
}
void TOnlineConfigBurstFRETWin::FRETFactorChanged(QObject*) {
  if (OnFRETFactorsChanged) OnFRETFactorsChanged(this);
}

// Only informs the user. It changes no value, so keeping within the limits is left to the edit
// itself.
void TOnlineConfigBurstFRETWin::WarnLimits(QObject*) {
  HelpPassTransientMessage(hmtWarning, 13, kThresholdWarning, 4, "MAIN");
}

// Adds the burst settings after the common ones, in the same group and handle list. Without a
// store the handles stay kNoSetting, and reload and store return early in that case too.
void TOnlineConfigBurstFRETWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigBaseWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  SettHistVis = AddSett(List, s->RegisterBool(g, "HistogramVisible", true));
  SettBurstLenMin = AddSett(List, s->RegisterFloat(g, "BurstLenMin", 0));
  SettBurstLenMax = AddSett(List, s->RegisterFloat(g, "BurstLenMax", 10));
  SettBurstIntMin = AddSett(List, s->RegisterInteger(g, "BurstIntMin", 100));
  SettBurstIntMax = AddSett(List, s->RegisterInteger(g, "BurstIntMax", 1000));
  SettFRETVis = AddSett(List, s->RegisterBool(g, "FRETVisible", true));
  SettCorrFRETVis = AddSett(List, s->RegisterBool(g, "CorrFRETVisible", true));
  SettSmoothingFactor = AddSett(List, s->RegisterFloat(g, "SmoothingFactor", 2.5));
  SettFretMinCpB = AddSett(List, s->RegisterInteger(g, "MinCountsPerBurst", 100));
  SettFRETExportASCII = AddSett(List, s->RegisterBool(g, "FRETExportASCII", false));
  SettTCSPCVis = AddSett(List, s->RegisterBool(g, "TCSPCVisible", true));
  SettTCSPCFit = AddSett(List, s->RegisterBool(g, "TCSPCFitting", true));
  SettTCSPCExportASCII = AddSett(List, s->RegisterBool(g, "TCSPCExportASCII", false));
  SettCRMVis = AddSett(List, s->RegisterBool(g, "CRMVisible", true));
  SettCRMTime = AddSett(List, s->RegisterInteger(g, "CRMTime", 100));
  // A correction factor has two settings, the automatic flag and the number, so a manual value
  // survives while automatic is on.
  SettAlphaAuto = AddSett(List, s->RegisterBool(g, "AlphaAuto", true));
  SettAlpha = AddSett(List, s->RegisterFloat(g, "Alpha", 0));
  SettBetaAuto = AddSett(List, s->RegisterBool(g, "BetaAuto", true));
  // A manual beta or gamma of 0 would null every corrected efficiency: both start at 1, as in
  // the burst analysis windows.
  SettBeta = AddSett(List, s->RegisterFloat(g, "Beta", 1));
  SettGammaAuto = AddSett(List, s->RegisterBool(g, "GammaAuto", true));
  SettGamma = AddSett(List, s->RegisterFloat(g, "Gamma", 1));
  SettDeltaAuto = AddSett(List, s->RegisterBool(g, "DeltaAuto", true));
  SettDelta = AddSett(List, s->RegisterFloat(g, "Delta", 0));
  SettOsciCRMTime = AddSett(List, s->RegisterInteger(g, "OsciCRMTime", 10));
}

// The small lambdas pair a handle with its frame and pass the frame's present value as the
// fallback. The store was tested above, so they use it directly.
void TOnlineConfigBurstFRETWin::ReloadSettings() {
  TOnlineConfigBaseWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const auto box = [s](uint64_t h, TDragCheckFrame* b) { b->SetIsChecked(s->GetBool(h, b->IsChecked())); };
  const auto real = [s](uint64_t h, TDragFloatEditFrame* e) { e->SetValue(s->GetFloat(h, e->Value())); };
  // Clamps in 64 bits before narrowing. A stored 5000000000 becomes 2147483647; cast directly it
  // would wrap to 705032704. The lower bound is given by the caller, so with atLeast 1 a stored 0
  // becomes 1.
  const auto integer = [s](uint64_t h, TDragIntEditFrame* e, int64_t atLeast) {
    e->SetValue(static_cast<int32_t>(std::clamp<int64_t>(s->GetInteger(h, e->Value()), atLeast, INT32_MAX)));
  };
  // Takes both handles of a factor in the order flag, number; they have the same type, so the
  // compiler wouldn't notice if they were swapped.
  const auto factor = [s](uint64_t autoH, uint64_t valueH, TDragScalingFrame* f) {
    f->SetIsAuto(s->GetBool(autoH, f->UseAuto()));
    f->SetValue(s->GetFloat(valueH, f->Value()));
  };
  box(SettHistVis, IsHistogramVisible);
  real(SettBurstLenMin, BurstLengthMinEdit);
  real(SettBurstLenMax, BurstLengthMaxEdit);
  // INT32_MIN means no lower bound beyond the range of the type. The counts edits have their own
  // limit of 0.
  integer(SettBurstIntMin, BurstIntMinEdit, INT32_MIN);
  integer(SettBurstIntMax, BurstIntMaxEdit, INT32_MIN);
  box(SettFRETVis, IsFRETHistogramVisible);
  box(SettCorrFRETVis, IsCorrFRETHistogramVisible);
  real(SettSmoothingFactor, SmoothingFactorEdit);
  integer(SettFretMinCpB, FRETMinCpBEdit, INT32_MIN);
  box(SettFRETExportASCII, DoFRETAutoExportASCII);
  box(SettTCSPCVis, IsTCSPCVisible);
  box(SettTCSPCFit, DoTCSPCFitting);
  box(SettTCSPCExportASCII, DoTCSPCAutoExportASCII);
  box(SettCRMVis, IsCRMVisible);
  // Integration times of 0 or less would stall the trace.
  integer(SettCRMTime, IntCrmTime, 1);
  factor(SettAlphaAuto, SettAlpha, Alpha);
  factor(SettBetaAuto, SettBeta, Beta);
  factor(SettGammaAuto, SettGamma, Gamma);
  factor(SettDeltaAuto, SettDelta, Delta);
  // The preview's time trace needs the same minimum of 1 ms as that of the measurement.
  integer(SettOsciCRMTime, OsciIntCrmTime, 1);
}

// Mirrors ReloadSettings handle by handle; a setting added to one needs its line in the other.
// Numbers are written whether or not their factor is automatic.
void TOnlineConfigBurstFRETWin::StoreConfig() {
  TOnlineConfigBaseWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettHistVis, IsHistogramVisible->IsChecked());
  s->SetFloat(SettBurstLenMin, BurstLengthMinEdit->Value());
  s->SetFloat(SettBurstLenMax, BurstLengthMaxEdit->Value());
  s->SetInteger(SettBurstIntMin, BurstIntMinEdit->Value());
  s->SetInteger(SettBurstIntMax, BurstIntMaxEdit->Value());
  s->SetBool(SettFRETVis, IsFRETHistogramVisible->IsChecked());
  s->SetBool(SettCorrFRETVis, IsCorrFRETHistogramVisible->IsChecked());
  s->SetFloat(SettSmoothingFactor, SmoothingFactorEdit->Value());
  s->SetInteger(SettFretMinCpB, FRETMinCpBEdit->Value());
  s->SetBool(SettFRETExportASCII, DoFRETAutoExportASCII->IsChecked());
  s->SetBool(SettTCSPCVis, IsTCSPCVisible->IsChecked());
  s->SetBool(SettTCSPCFit, DoTCSPCFitting->IsChecked());
  s->SetBool(SettTCSPCExportASCII, DoTCSPCAutoExportASCII->IsChecked());
  s->SetBool(SettCRMVis, IsCRMVisible->IsChecked());
  s->SetInteger(SettCRMTime, IntCrmTime->Value());
  s->SetBool(SettAlphaAuto, Alpha->UseAuto());
  s->SetFloat(SettAlpha, Alpha->Value());
  s->SetBool(SettBetaAuto, Beta->UseAuto());
  s->SetFloat(SettBeta, Beta->Value());
  s->SetBool(SettGammaAuto, Gamma->UseAuto());
  s->SetFloat(SettGamma, Gamma->Value());
  s->SetBool(SettDeltaAuto, Delta->UseAuto());
  s->SetFloat(SettDelta, Delta->Value());
  s->SetInteger(SettOsciCRMTime, OsciIntCrmTime->Value());
}

// Works on the frames and doesn't write the burst settings to the store; that needs a StoreConfig.
// The burst values are written out here and not taken from the registered defaults, so a changed
// default has to be changed in both places.
void TOnlineConfigBurstFRETWin::ResetAll() {
  TOnlineConfigBaseWin::ResetAll();
  IsHistogramVisible->SetIsChecked(true);
  BurstLengthMinEdit->SetValue(0);
  BurstLengthMaxEdit->SetValue(10);
  BurstIntMinEdit->SetValue(100);
  BurstIntMaxEdit->SetValue(1000);
  IsFRETHistogramVisible->SetIsChecked(true);
  IsCorrFRETHistogramVisible->SetIsChecked(true);
  SmoothingFactorEdit->SetValue(2.5);
  // "Min counts per burst" keeps the user's threshold.
  DoFRETAutoExportASCII->SetIsChecked(false);
  IsTCSPCVisible->SetIsChecked(true);
  DoTCSPCFitting->SetIsChecked(false);
  DoTCSPCAutoExportASCII->SetIsChecked(false);
  IsCRMVisible->SetIsChecked(true);
  IntCrmTime->SetValue(100);
  // All four go back to automatic, and the numbers below are the neutral ones: no leakage and no
  // direct excitation (0), and normalisations that scale by 1.
  for (TDragScalingFrame* f : {Alpha, Beta, Gamma, Delta}) f->SetIsAuto(true);
  Alpha->SetValue(0);
  Beta->SetValue(1);
  Gamma->SetValue(1);
  Delta->SetValue(0);
  OsciIntCrmTime->SetValue(10);
}

// ---- the settings window -------------------------------------------------------------------

TConfigFRETBurstWin::TConfigFRETBurstWin(QWidget* Parent) : TConfigGUIBaseWin(Parent) {
  setWindowTitle("FRET Burst measurement settings");
  ConfigPanel->SetBaseName("TConfigFRETBurstWin");
  // A burst measurement runs no series: no skip button, no progress (the panel frees them).
  for (TDragFrame* frame : {static_cast<TDragFrame*>(SeriesSkipButton), static_cast<TDragFrame*>(SeriesProgress)})
    if (frame != nullptr) ConfigPanel->RemoveDragFrame(frame);
  // The pointers are cleared because the frames behind them are gone; the null test in the loop
  // also allows for a base that never made them.
  SeriesSkipButton = nullptr;
  SeriesProgress = nullptr;
  FOnISMFineAlignClick = nullptr;
  FISMFineAlignDrag = new TDragButtonFrame(ConfigPanel);
  FISMFineAlignDrag->Button1()->setText("Fine Align GRX-23");
  // Goes through FineAlignClick instead of binding the callback directly, so a listener set after
  // construction is still found at the time of the click.
  FISMFineAlignDrag->SetOnButtonClick([this](QObject* s) { FineAlignClick(s); });
  AddFrame(FISMFineAlignDrag, "ISM", "GRX-23", "Start GRX-23 automatic alignment procedure|MEASGUI_FineAlignGRX23@@MAIN");
}

// Does nothing until a listener is set; the listener receives the window, not the button.
void TConfigFRETBurstWin::FineAlignClick(QObject*) {
  if (FOnISMFineAlignClick) FOnISMFineAlignClick(this);
}

// The one shared window, created on first use and without a parent. Being a widget, it may be used
// from the GUI thread only and needs the QApplication to exist before the first call.
TConfigFRETBurstWin& ConfigFRETBurstWin() {
  static QPointer<TConfigFRETBurstWin> win;
  // QPointer turns null by itself when the window is destroyed, so the next call makes a new one
  // instead of returning a dangling reference. For the same reason callers shouldn't keep the
  // reference beyond the window's life.
  if (!win) win = new TConfigFRETBurstWin;
  return *win;
}

}  // namespace vsk
