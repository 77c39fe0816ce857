/*
 * Builds two windows in which the user chooses what an FCS measurement and its preview show, fit
 * and export; the second window adds image export. The widgets hold the live state: constructors
 * create them with start values, and the getters read them afresh on each call. InitConfig
 * registers one settings key per choice and keeps the handles, so it has to run before
 * ReloadSettings, which copies stored values into the widgets, and StoreConfig, which copies them
 * back. These overrides call their parent class first, and with no settings store they leave this
 * file's widgets and handles untouched.
 */
#include "ui/measurement/gui/OnlineConfigFCSWin.h"

#include <QTabWidget>

#include <algorithm>
#include <utility>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"

namespace vsk {

namespace {

// The caller keeps a plain pointer to the new frame. Nothing in this file deletes it; Parent is
// passed on in the usual Qt manner of ownership.
TDragCheckFrame* Check(QWidget* Parent, bool Checked) {
  auto* box = new TDragCheckFrame(Parent);
  box->SetIsChecked(Checked);
  return box;
}

// Sets no limits of its own. A caller that needs a range uses LimitedEdit, and the integration
// times get their lower bound of 1 only when LoadInt reads them from the settings.
TDragIntEditFrame* IntEdit(QWidget* Parent, int32_t Value, const QString& Unit) {
  auto* edit = new TDragIntEditFrame(Parent);
  edit->SetValueUnit(Unit);
  edit->SetValue(Value);
  return edit;
}

// Min and Max are inclusive and are set before they are switched on, so the edit is not limited by
// a half-finished range on the way.
TDragIntEditFrame* LimitedEdit(QWidget* Parent, int32_t Value, const QString& Unit, int32_t Min, int32_t Max) {
  TDragIntEditFrame* edit = IntEdit(Parent, Value, Unit);
  edit->SetMin(Min);
  edit->SetMax(Max);
  edit->SetUseMin(true);
  edit->SetUseMax(true);
  // IntEdit has already set this value, but before the limits existed. Setting it again puts the
  // final value in under the range that now applies.
  edit->SetValue(Value);
  return edit;
}

// The position in names is the meaning of each box: 0 is A×A, 1 is B×B and 2 is A×B.
// FCSVisibleCurves, the load and store code and ResetAll all address the boxes by these numbers,
// so a new order here would have to be followed there.
TDrag3CheckFrame* Curves(QWidget* Parent) {
  auto* frame = new TDrag3CheckFrame(Parent);
  const char* names[3] = {"A×A", "B×B", "A×B"};
  for (int32_t i = 0; i < 3; ++i) {
    // The multiplication sign is not an ASCII character, so the bytes are decoded explicitly as
    // UTF-8.
    frame->SetCheckNames(i, QString::fromUtf8(names[i]));
    frame->SetIsChecked(i, true);
  }
  return frame;
}

// The order of the calls matters: the boxes are created from the items and the line length, and an
// entry can only be selected once its box exists. Calling it again on the same group gives it a
// new list, which the in-cells window uses to add a fourth entry.
void Radio(TDragRadioGroupFrame* Group, const QStringList& Items, int32_t EntriesPerLine, int32_t Selected) {
  Group->SetItems(Items);
  Group->SetEntriesPerLine(EntriesPerLine);
  Group->CreateRadioBoxes();
  Group->SetItemIndex(Selected);
}

// Shared by the measurement and the preview frame, so both curve choices show the same hint.
constexpr const char* kCurvesHint = "Which FCS curves will be visible in the FCS plot|ONLINECONFIG_FCSCurves@@MAIN";

}  // namespace

// The base constructor has to provide both radio groups and both panels, as they are used here at
// once. Each choice is then made in two steps: a helper creates the frame with its start value,
// and AddFrame puts it on a panel with heading, caption and hint. The start values stay in place
// until ReloadSettings or the user changes them.
TOnlineConfigFCSWin::TOnlineConfigFCSWin(QWidget* Parent) : TOnlineConfigBaseWin(Parent) {
  setWindowTitle("Configure FCS Online Analyses");
  resize(314, 858);
  Radio(ChooseDefaultAnalysis, {"FCS", "TCSPC", "Time Trace"}, 3, 0);
  // Four entries at two per line fill two lines. Index 2 selects "Time Trace", so a preview starts
  // on another analysis than the measurement, whose index 0 is "FCS".
  Radio(ChooseOsciDefaultAnalysis, {"FCS", "TCSPC", "Time Trace", "mol. Brightness"}, 2, 2);
  // m takes the choices for the measurement, p those for the preview. The preview has fewer: it
  // has no boxes for visibility, fitting or export, and OsciFCSVisibleCurves fills in the
  // visibility and fitting flags.
  TConfigPanel* m = ConfigPanel;
  TConfigPanel* p = OsciConfigPanel;
  IsFCSVisible = Check(m, true);
  AddFrame(m, IsFCSVisible, "Online FCS", "Visible", "Show the FCS in the next measurement|ONLINECONFIG_FCSVisible@@MAIN");
  VisibleFCSCurves = Curves(m);
  AddFrame(m, VisibleFCSCurves, "Online FCS", "Visible curves", kCurvesHint);
  // The start value is also the upper limit. The edit counts in milliseconds, so 1000 here is
  // reported by MaxLagTime as 1.0 second.
  MaxLag = LimitedEdit(m, 1000, "ms", 10, 1000);
  AddFrame(m, MaxLag, "Online FCS", "Max lag time",
           "Maximal correlation time for FCS calculated|ONLINECONFIG_FCSMaxLagTime@@MAIN");
  CurvePts = LimitedEdit(m, 400, "", 10, 7000);
  AddFrame(m, CurvePts, "Online FCS", "Number of curve points",
           "Number of curve points the FCS curve|ONLINECONFIG_FCSCurveLength@@MAIN");
  FLCSBkgr = Check(m, false);
  AddFrame(m, FLCSBkgr, "Online FCS", "FLCS background correction",
           "Use FLCS background correction|ONLINECONFIG_FLCSBackground@@MAIN");
  FCSChoosePerformFit = Check(m, true);
  AddFrame(m, FCSChoosePerformFit, "Online FCS", "Fitting", "Automtically fit the FCS curve|ONLINECONFIG_FCSFit@@MAIN");
  FCSAutoExportASCII = Check(m, false);
  AddFrame(m, FCSAutoExportASCII, "Online FCS", "Auto export ASCII",
           "Automatically export the FCS curve to a text file after the measurement|ONLINECONFIG_FCSExport@@MAIN");
  IsTCSPCVisible = Check(m, true);
  AddFrame(m, IsTCSPCVisible, "Online TCSPC", "Visible",
           "Show the TCSPC Decay in the next measurement|ONLINECONFIG_TCSPCVisible@@MAIN");
  DoTCSPCFitting = Check(m, true);
  AddFrame(m, DoTCSPCFitting, "Online TCSPC", "Fitting", "Fit the TCSPC Decay online.|ONLINECONFIG_TCSPCFit@@MAIN");
  TCSPCAutoExportASCII = Check(m, false);
  AddFrame(m, TCSPCAutoExportASCII, "Online TCSPC", "Auto export ASCII",
           "Automatically export the TCSPC Decay as Text after the measurement|ONLINECONFIG_TCSPCExport@@MAIN");
  IsCRMVisible = Check(m, true);
  AddFrame(m, IsCRMVisible, "Time Trace", "Visible", "Show a time trace in the next measurement|ONLINECONFIG_CRMVisible@@MAIN");
  IntCrmTime = IntEdit(m, 100, "ms");
  AddFrame(m, IntCrmTime, "Time Trace", "Integration time",
           "Integration time per point in the time trace for the next measurement|ONLINECONFIG_CRMIntTime@@MAIN");
  IsCPMVisible = Check(m, true);
  AddFrame(m, IsCPMVisible, "Molecular brightness", "Visible",
           "Show a molecular brightness trace in the next measurement|ONLINECONFIG_CPMVisible@@MAIN");
  CPMIntTime = IntEdit(m, 10, "ms");
  AddFrame(m, CPMIntTime, "Molecular brightness", "Integration time",
           "Integration time per point in the molecular brightness trace for the next "
           "measurement|ONLINECONFIG_CPMIntTime@@MAIN");
  // This window is counted in seconds, unlike the integration time just above it in milliseconds.
  // CPMFullTime therefore returns the number unscaled.
  CPMAllTime = IntEdit(m, 10, "s");
  AddFrame(m, CPMAllTime, "Molecular brightness", "Time window in plot",
           "Maximal visible time in the molecular brightness trace for the next "
           "measurement|ONLINECONFIG_CPMTimeWindow@@MAIN");
  DoSeriesTrFCSIntensity = Check(m, true);
  AddFrame(m, DoSeriesTrFCSIntensity, "Series trace", "Intensity",
           "Show a series trace for the next series measurement|ONLINECONFIG_SeriesVisible@@MAIN");
  DoSeriesTrFCSFastLT = Check(m, true);
  AddFrame(m, DoSeriesTrFCSFastLT, "Series trace", "Lifetime",
           "Show Fast Lifetime in series trace|ONLINECONFIG_SeriesFLT@@MAIN");
  DoSeriesTrFCSMolBright = Check(m, true);
  AddFrame(m, DoSeriesTrFCSMolBright, "Series trace", "Mol. brightness",
           "Show molecular brightness in series trace|ONLINECONFIG_SeriesCPM@@MAIN");
  SeriesTrAutoExportASCII = Check(m, false);
  AddFrame(m, SeriesTrAutoExportASCII, "Series trace", "Auto export ASCII",
           "Automatically export the series trace as text file after the series is "
           "complete|ONLINECONFIG_SeriesExport@@MAIN");

  // From here on the frames go to the preview panel. They have their own widgets and their own
  // settings keys, so changing a preview value does not alter the measurement value of the same
  // caption.
  OsciVisibleFCSCurves = Curves(p);
  AddFrame(p, OsciVisibleFCSCurves, "Preview FCS", "Visible curves", kCurvesHint);
  OsciMaxLag = LimitedEdit(p, 1000, "ms", 10, 1000);
  AddFrame(p, OsciMaxLag, "Preview FCS", "Max lag time",
           "Maximal correlation time for FCS calculated in next preview measurement|ONLINECONFIG_FCSMaxLagTime@@MAIN");
  OsciCurvePts = IntEdit(p, 100, "");
  AddFrame(p, OsciCurvePts, "Preview FCS", "Number of curve points",
           "Number of curve points the FCS curve in the next preview measurement|ONLINECONFIG_FCSCurveLength@@MAIN");
  OsciIntCrmTime = IntEdit(p, 10, "ms");
  AddFrame(p, OsciIntCrmTime, "Preview count rate meter", "Integration time",
           "Integration time per point in the time trace for the next preview measurement|ONLINECONFIG_CRMIntTime@@MAIN");
  OsciCPMIntTime = IntEdit(p, 10, "ms");
  AddFrame(p, OsciCPMIntTime, "Preview molecular brightness", "Integration time",
           "Integration time per point in the molecular brightness trace for the next preview "
           "measurement|ONLINECONFIG_CPMIntTime@@MAIN");
  OsciCPMAllTime = IntEdit(p, 10, "s");
  AddFrame(p, OsciCPMAllTime, "Preview molecular brightness", "Time window in plot",
           "Maximal visible time in the molecular brightness trace for the next preview "
           "measurement|ONLINECONFIG_CPMTimeWindow@@MAIN");
}

// The window opens on its first tab each time, whichever tab was in front when it was closed. Qt
// also sends a show event when a minimised window is restored, so the tab is set back then too.
void TOnlineConfigFCSWin::showEvent(QShowEvent* event) {
  MeasurementModeTabs->setCurrentIndex(0);
  TOnlineConfigBaseWin::showEvent(event);
}

// Takes a snapshot of the boxes; later clicks do not change an array already returned. The three
// curve flags are reported as ticked even when FCSVisible is false, so a reader has to look at
// both.
TFCSVisibleArray TOnlineConfigFCSWin::FCSVisibleCurves() const {
  TFCSVisibleArray v;
  v.FCSVisible = IsFCSVisible->IsChecked();
  v.TCSPCVisible = IsTCSPCVisible->IsChecked();
  v.TCSPCFitting = DoTCSPCFitting->IsChecked();
  v.TimeTraceVisible = IsCRMVisible->IsChecked();
  v.CPMVisible = IsCPMVisible->IsChecked();
  v.AutoA = VisibleFCSCurves->IsChecked(0);
  v.AutoB = VisibleFCSCurves->IsChecked(1);
  v.CrossAB = VisibleFCSCurves->IsChecked(2);
  return v;
}

// Starts from the measurement's choices because the preview panel has no boxes for TCSPC fitting
// and molecular brightness; those two carry over. FCS, TCSPC and time trace are forced on, and the
// curves come from the preview's own boxes. With time trace and brightness both unticked for the
// measurement, the preview still has the time trace but no brightness trace.
TFCSVisibleArray TOnlineConfigFCSWin::OsciFCSVisibleCurves() const {
  TFCSVisibleArray v = FCSVisibleCurves();
  v.FCSVisible = true;
  v.TCSPCVisible = true;
  v.TimeTraceVisible = true;
  v.AutoA = OsciVisibleFCSCurves->IsChecked(0);
  v.AutoB = OsciVisibleFCSCurves->IsChecked(1);
  v.CrossAB = OsciVisibleFCSCurves->IsChecked(2);
  return v;
}

// The edits hold whole milliseconds while callers get seconds, hence the factor 0.001 here and in
// the integration time getters below: 100 in IntCrmTime becomes 0.1.
double TOnlineConfigFCSWin::MaxLagTime() const { return MaxLag->Value() * 0.001; }
double TOnlineConfigFCSWin::OsciMaxLagTime() const { return OsciMaxLag->Value() * 0.001; }
int32_t TOnlineConfigFCSWin::CurvePoints() const { return CurvePts->Value(); }
int32_t TOnlineConfigFCSWin::OsciCurvePoints() const { return OsciCurvePts->Value(); }
bool TOnlineConfigFCSWin::FLCSBkgrCorr() const { return FLCSBkgr->IsChecked(); }
// Changes the box only. The settings store receives the new value at the next StoreConfig.
void TOnlineConfigFCSWin::SetFLCSBkgrCorr(bool Value) { FLCSBkgr->SetIsChecked(Value); }
bool TOnlineConfigFCSWin::FCSPerformFit() const { return FCSChoosePerformFit->IsChecked(); }
bool TOnlineConfigFCSWin::DoFCSAutoExportASCII() const { return FCSAutoExportASCII->IsChecked(); }
bool TOnlineConfigFCSWin::DoTCSPCAutoExportASCII() const { return TCSPCAutoExportASCII->IsChecked(); }
bool TOnlineConfigFCSWin::DoSeriesTrAutoExportASCII() const { return SeriesTrAutoExportASCII->IsChecked(); }
double TOnlineConfigFCSWin::TimeTraceIntTime() const { return IntCrmTime->Value() * 0.001; }
double TOnlineConfigFCSWin::OsciTimeTraceIntTime() const { return OsciIntCrmTime->Value() * 0.001; }
double TOnlineConfigFCSWin::CPMTime() const { return CPMIntTime->Value() * 0.001; }
double TOnlineConfigFCSWin::OsciCPMTime() const { return OsciCPMIntTime->Value() * 0.001; }
// Already in seconds, so the integer is only widened to double: 10 stays 10.0, whereas 10 in
// CPMIntTime becomes 0.01.
double TOnlineConfigFCSWin::CPMFullTime() const { return CPMAllTime->Value(); }
double TOnlineConfigFCSWin::OsciCPMFullTime() const { return OsciCPMAllTime->Value(); }
bool TOnlineConfigFCSWin::SeriesTrFCSIntensity() const { return DoSeriesTrFCSIntensity->IsChecked(); }
bool TOnlineConfigFCSWin::SeriesTrFCSFastLT() const { return DoSeriesTrFCSFastLT->IsChecked(); }
bool TOnlineConfigFCSWin::SeriesTrFCSMolBright() const { return DoSeriesTrFCSMolBright->IsChecked(); }

// Registers each key under Group with its default and keeps the handle that AddSett returns.
// Defaults are in the units of the edits, not in the seconds of the getters. Numeric defaults
// appear three times, here, in the constructor and in ResetAll: the 400 curve points, for example,
// have to be changed in all three places.
void TOnlineConfigFCSWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigBaseWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  SettFCSVis = AddSett(List, s->RegisterBool(g, "FCSVisible", true));
  SettFCSAA = AddSett(List, s->RegisterBool(g, "FCSAA", true));
  SettFCSBB = AddSett(List, s->RegisterBool(g, "FCSBB", true));
  SettFCSAB = AddSett(List, s->RegisterBool(g, "FCSAB", true));
  SettFCSMaxLag = AddSett(List, s->RegisterInteger(g, "MaxLagTime", 1000));
  SettFCSCurvePoints = AddSett(List, s->RegisterInteger(g, "CurvePoints", 400));
  SettFLCSBkgr = AddSett(List, s->RegisterBool(g, "FLCSBkgr", false));
  SettFCSPerformFit = AddSett(List, s->RegisterBool(g, "FCSPerformFit", true));
  SettFCSExportASCII = AddSett(List, s->RegisterBool(g, "FCSAutoExportASCII", false));
  SettTCSPCVis = AddSett(List, s->RegisterBool(g, "TCSPCVisible", true));
  SettTCSPCFit = AddSett(List, s->RegisterBool(g, "TCSPCFitting", false));
  SettTCSPCExportASCII = AddSett(List, s->RegisterBool(g, "TCSPCAutoExportASCII", false));
  SettCRMVis = AddSett(List, s->RegisterBool(g, "CRMVisible", true));
  SettCRMTime = AddSett(List, s->RegisterInteger(g, "CRMTime", 100));
  SettCPMVis = AddSett(List, s->RegisterBool(g, "CPMVisible", true));
  SettCPMTime = AddSett(List, s->RegisterInteger(g, "CPMTime", 10));
  SettCPMFullTime = AddSett(List, s->RegisterInteger(g, "CPMFullTime", 10));
  SettSeriesTrIntensity = AddSett(List, s->RegisterBool(g, "SeriesTrIntensity", true));
  SettSeriesTrFastLT = AddSett(List, s->RegisterBool(g, "SeriesTrFastLT", true));
  SettSeriesTrMolBright = AddSett(List, s->RegisterBool(g, "SeriesTrMolBright", true));
  SettSeriesTrExportASCII = AddSett(List, s->RegisterBool(g, "SeriesTrAutoExportASCII", false));
  // The preview keys share the group with the measurement keys. The prefix "Osci" keeps them
  // apart, as in "MaxLagTime" and "OsciMaxLagTime".
  SettOsciFCSAA = AddSett(List, s->RegisterBool(g, "OsciFCSAA", true));
  SettOsciFCSBB = AddSett(List, s->RegisterBool(g, "OsciFCSBB", true));
  SettOsciFCSAB = AddSett(List, s->RegisterBool(g, "OsciFCSAB", true));
  SettOsciFCSMaxLag = AddSett(List, s->RegisterInteger(g, "OsciMaxLagTime", 1000));
  SettOsciFCSCurvePoints = AddSett(List, s->RegisterInteger(g, "OsciCurvePoints", 100));
  SettOsciCRMTime = AddSett(List, s->RegisterInteger(g, "OsciCRMTime", 10));
  SettOsciCPMTime = AddSett(List, s->RegisterInteger(g, "OsciCPMTime", 10));
  SettOsciCPMFullTime = AddSett(List, s->RegisterInteger(g, "OsciCPMFullTime", 10));
}

namespace {

// The box takes the stored value, or keeps its own when the key cannot be read.
void LoadBox(TSettingsManager& S, uint64_t H, TDragCheckFrame* Box) { Box->SetIsChecked(S.GetBool(H, Box->IsChecked())); }
// Each curve has its own key and falls back to its own box, so one unreadable key leaves the other
// two curves unaffected.
void LoadCurve(TSettingsManager& S, uint64_t H, TDrag3CheckFrame* Boxes, int32_t I) {
  Boxes->SetIsChecked(I, S.GetBool(H, Boxes->IsChecked(I)));
}
// The edit's present value is the fallback for a key that cannot be read. AtLeast is the lowest
// value let through, and INT32_MIN means no lower bound beyond the type.
void LoadInt(TSettingsManager& S, uint64_t H, TDragIntEditFrame* Edit, int32_t AtLeast) {
  const int64_t v = S.GetInteger(H, Edit->Value());
  // The clamp runs in 64 bits before the cast, so a stored number too large for the edit ends at
  // the limit instead of wrapping: 5000000000 becomes 2147483647. With AtLeast 1, a stored 0 or -5
  // becomes 1.
  Edit->SetValue(static_cast<int32_t>(std::clamp<int64_t>(v, AtLeast, INT32_MAX)));
}

}  // namespace

// Needs the handles from InitConfig. The handle, the widget and, for curves, the box index in each
// line must match those in StoreConfig, or a value would come back in another widget.
void TOnlineConfigFCSWin::ReloadSettings() {
  TOnlineConfigBaseWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  LoadBox(*s, SettFCSVis, IsFCSVisible);
  LoadCurve(*s, SettFCSAA, VisibleFCSCurves, 0);
  LoadCurve(*s, SettFCSBB, VisibleFCSCurves, 1);
  LoadCurve(*s, SettFCSAB, VisibleFCSCurves, 2);
  // The lag and length edits get no bound here beyond what the edit itself holds.
  LoadInt(*s, SettFCSMaxLag, MaxLag, INT32_MIN);
  LoadInt(*s, SettFCSCurvePoints, CurvePts, INT32_MIN);
  LoadBox(*s, SettFLCSBkgr, FLCSBkgr);
  LoadBox(*s, SettFCSPerformFit, FCSChoosePerformFit);
  LoadBox(*s, SettFCSExportASCII, FCSAutoExportASCII);
  LoadBox(*s, SettTCSPCVis, IsTCSPCVisible);
  LoadBox(*s, SettTCSPCFit, DoTCSPCFitting);
  LoadBox(*s, SettTCSPCExportASCII, TCSPCAutoExportASCII);
  LoadBox(*s, SettCRMVis, IsCRMVisible);
  // An integration time or time window of 0 would stall the traces: at least 1.
  LoadInt(*s, SettCRMTime, IntCrmTime, 1);
  LoadBox(*s, SettCPMVis, IsCPMVisible);
  LoadInt(*s, SettCPMTime, CPMIntTime, 1);
  LoadInt(*s, SettCPMFullTime, CPMAllTime, 1);
  LoadBox(*s, SettSeriesTrIntensity, DoSeriesTrFCSIntensity);
  LoadBox(*s, SettSeriesTrFastLT, DoSeriesTrFCSFastLT);
  LoadBox(*s, SettSeriesTrMolBright, DoSeriesTrFCSMolBright);
  LoadBox(*s, SettSeriesTrExportASCII, SeriesTrAutoExportASCII);
  // The same box numbers as for the measurement curves, but read into the preview's frame.
  LoadCurve(*s, SettOsciFCSAA, OsciVisibleFCSCurves, 0);
  LoadCurve(*s, SettOsciFCSBB, OsciVisibleFCSCurves, 1);
  LoadCurve(*s, SettOsciFCSAB, OsciVisibleFCSCurves, 2);
  LoadInt(*s, SettOsciFCSMaxLag, OsciMaxLag, INT32_MIN);
  LoadInt(*s, SettOsciFCSCurvePoints, OsciCurvePts, INT32_MIN);
  // The lower bound of 1 applies to the preview times as well, for the same reason as above.
  LoadInt(*s, SettOsciCRMTime, OsciIntCrmTime, 1);
  LoadInt(*s, SettOsciCPMTime, OsciCPMIntTime, 1);
  LoadInt(*s, SettOsciCPMFullTime, OsciCPMAllTime, 1);
}

// Writes the widget values as they stand, in the units of the edits. The lower bounds of LoadInt
// act on reading only, so a time edit that holds 0 is stored as 0 and comes back as 1.
void TOnlineConfigFCSWin::StoreConfig() {
  TOnlineConfigBaseWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettFCSVis, IsFCSVisible->IsChecked());
  s->SetBool(SettFCSAA, VisibleFCSCurves->IsChecked(0));
  s->SetBool(SettFCSBB, VisibleFCSCurves->IsChecked(1));
  s->SetBool(SettFCSAB, VisibleFCSCurves->IsChecked(2));
  s->SetInteger(SettFCSMaxLag, MaxLag->Value());
  s->SetInteger(SettFCSCurvePoints, CurvePts->Value());
  s->SetBool(SettFLCSBkgr, FLCSBkgr->IsChecked());
  s->SetBool(SettFCSPerformFit, FCSChoosePerformFit->IsChecked());
  s->SetBool(SettFCSExportASCII, FCSAutoExportASCII->IsChecked());
  s->SetBool(SettTCSPCVis, IsTCSPCVisible->IsChecked());
  s->SetBool(SettTCSPCFit, DoTCSPCFitting->IsChecked());
  s->SetBool(SettTCSPCExportASCII, TCSPCAutoExportASCII->IsChecked());
  s->SetBool(SettCRMVis, IsCRMVisible->IsChecked());
  s->SetInteger(SettCRMTime, IntCrmTime->Value());
  s->SetBool(SettCPMVis, IsCPMVisible->IsChecked());
  s->SetInteger(SettCPMTime, CPMIntTime->Value());
  s->SetInteger(SettCPMFullTime, CPMAllTime->Value());
  s->SetBool(SettSeriesTrIntensity, DoSeriesTrFCSIntensity->IsChecked());
  s->SetBool(SettSeriesTrFastLT, DoSeriesTrFCSFastLT->IsChecked());
  s->SetBool(SettSeriesTrMolBright, DoSeriesTrFCSMolBright->IsChecked());
  s->SetBool(SettSeriesTrExportASCII, SeriesTrAutoExportASCII->IsChecked());
  s->SetBool(SettOsciFCSAA, OsciVisibleFCSCurves->IsChecked(0));
  s->SetBool(SettOsciFCSBB, OsciVisibleFCSCurves->IsChecked(1));
  s->SetBool(SettOsciFCSAB, OsciVisibleFCSCurves->IsChecked(2));
  s->SetInteger(SettOsciFCSMaxLag, OsciMaxLag->Value());
  s->SetInteger(SettOsciFCSCurvePoints, OsciCurvePts->Value());
  s->SetInteger(SettOsciCRMTime, OsciIntCrmTime->Value());
  s->SetInteger(SettOsciCPMTime, OsciCPMIntTime->Value());
  s->SetInteger(SettOsciCPMFullTime, OsciCPMAllTime->Value());
}

// The steps below set widgets only; the registered settings keep their old values until
// StoreConfig is called. The in-cells window runs this too, and index 0 is "FCS" in its longer
// list as well.
void TOnlineConfigFCSWin::ResetAll() {
  TOnlineConfigBaseWin::ResetAll();
  // Both default analyses go to their first entry, whatever was registered.
  ChooseDefaultAnalysis->SetItemIndex(0);
  ChooseOsciDefaultAnalysis->SetItemIndex(0);
  // The two lists name the check boxes to be ticked and those to be cleared. A box added to this
  // window has to be put in one of them, or a reset would leave it as the user set it.
  for (TDragCheckFrame* box : {IsFCSVisible, FCSChoosePerformFit, IsTCSPCVisible, IsCRMVisible, IsCPMVisible,
                               DoSeriesTrFCSIntensity, DoSeriesTrFCSFastLT, DoSeriesTrFCSMolBright})
    box->SetIsChecked(true);
  for (TDragCheckFrame* box : {FLCSBkgr, FCSAutoExportASCII, DoTCSPCFitting, TCSPCAutoExportASCII,
                               SeriesTrAutoExportASCII})
    box->SetIsChecked(false);
  // One loop serves both frames, since Curves gives each of them the same three boxes.
  for (int32_t i = 0; i < 3; ++i) {
    VisibleFCSCurves->SetIsChecked(i, true);
    OsciVisibleFCSCurves->SetIsChecked(i, true);
  }
  // The numbers are in the units shown beside the edits: milliseconds for lag and integration
  // times, seconds for CPMAllTime and OsciCPMAllTime.
  MaxLag->SetValue(1000);
  CurvePts->SetValue(400);
  IntCrmTime->SetValue(100);
  CPMIntTime->SetValue(10);
  CPMAllTime->SetValue(10);
  OsciMaxLag->SetValue(1000);
  OsciCurvePts->SetValue(100);
  OsciIntCrmTime->SetValue(10);
  OsciCPMIntTime->SetValue(10);
  OsciCPMAllTime->SetValue(10);
}

// ---- in cells ------------------------------------------------------------------------------

TOnlineConfigFCSInCellsWin::TOnlineConfigFCSInCellsWin(QWidget* Parent) : TOnlineConfigFCSWin(Parent) {
  setWindowTitle("OnlineConfigFCSInCellsWin");
  // The parent constructor has already filled this group with three entries. The longer list
  // replaces them and puts "Image" last, so indices 0 to 2 keep their meaning. At three per line,
  // the fourth entry starts a second line.
  Radio(ChooseDefaultAnalysis, {"FCS", "TCSPC", "Time Trace", "Image"}, 3, 0);
  DoAutoExpBmp = Check(ConfigPanel, false);
  // The handler is attached after Check has set the start state, so building the window does not
  // report a change. The lambda holds this window's pointer, so the box must not outlive the
  // window.
  DoAutoExpBmp->SetOnContentChange([this](QObject* s) { AutoExpSettingsChange(s); });
  AddFrame(ConfigPanel, DoAutoExpBmp, "Online Image", "Auto Export Bitmap",
           "Automatically export the Images to a Bitmap file after the measurement|ONLINECONFIG_ImgBmpExport@@MAIN");
  DoAutoExpTiff = Check(ConfigPanel, false);
  DoAutoExpTiff->SetOnContentChange([this](QObject* s) { AutoExpSettingsChange(s); });
  AddFrame(ConfigPanel, DoAutoExpTiff, "Online Image", "Auto Export OME-Tiff",
           "Automatically export the Images to a OME-TIFF file after the measurement|ONLINECONFIG_ImgTiffExport@@MAIN");
}

// A preview never exports: with ForPreview true the result is false whatever the box says. With
// false, the box decides.
bool TOnlineConfigFCSInCellsWin::GetAutoExpBmp(bool ForPreview) const {
  return !ForPreview && DoAutoExpBmp->IsChecked();
}

bool TOnlineConfigFCSInCellsWin::GetAutoExpTiff(bool ForPreview) const {
  return !ForPreview && DoAutoExpTiff->IsChecked();
}

// Both export boxes report here, and the event is passed on with the box as Sender. With no
// listener set, the change is simply dropped; the test is needed because calling an empty
// std::function-like event would fail.
void TOnlineConfigFCSInCellsWin::AutoExpSettingsChange(QObject* Sender) {
  if (OnAutoExpSettingsChange) OnAutoExpSettingsChange(Sender);
}

// The parent registers the FCS keys first, in the same group, so the two key names added here must
// differ from all of those. The store is tested again because the parent returns nothing that
// tells whether it found one.
void TOnlineConfigFCSInCellsWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigFCSWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  SettAutoExpBmp = AddSett(List, s->RegisterBool(Group, "AutoExpBmp", false));
  SettAutoExpTiff = AddSett(List, s->RegisterBool(Group, "AutoExpTiff", false));
}

// Uses the same rule as the FCS boxes: a key that cannot be read leaves the box as it is.
void TOnlineConfigFCSInCellsWin::ReloadSettings() {
  TOnlineConfigFCSWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  LoadBox(*s, SettAutoExpBmp, DoAutoExpBmp);
  LoadBox(*s, SettAutoExpTiff, DoAutoExpTiff);
}

void TOnlineConfigFCSInCellsWin::StoreConfig() {
  TOnlineConfigFCSWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettAutoExpBmp, DoAutoExpBmp->IsChecked());
  s->SetBool(SettAutoExpTiff, DoAutoExpTiff->IsChecked());
}

// Both image exports are off after a reset, matching the defaults registered in InitConfig.
void TOnlineConfigFCSInCellsWin::ResetAll() {
  TOnlineConfigFCSWin::ResetAll();
  DoAutoExpBmp->SetIsChecked(false);
  DoAutoExpTiff->SetIsChecked(false);
}

}  // namespace vsk
