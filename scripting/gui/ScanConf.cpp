/*
 * Carries out script requests on the customized-mode frame and its docked overview by working the
 * controls a user would work, so no second copy of the settings is kept here. Requests on the
 * frame look it up anew, since the main window may show another one by then. Many methods store
 * the text of a possible refusal before the check it belongs to and clear it only at the end, so
 * an early return leaves the matching reason behind. The image part, the point part and the scan
 * configuration each keep their own last error.
 */
#include "scripting/gui/ScanConf.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <limits>

#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/startup/HardwareDevices.h"
#include "scripting/Py4DVUnit.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/MeasHeaderPanels.h"
#include "ui/measurement/gui/SpotSelection.h"

namespace vsk {

TMeasCustomizedModeFrame* ActiveCustomizedFrame() {
  // The cast gives null both when no frame is shown and when the shown one is of another kind;
  // callers treat the two alike.
  return dynamic_cast<TMeasCustomizedModeFrame*>(ActiveMeasFrame());
}

namespace {

// The first edit of that kind among the panel's children, in their order.
template <class E>
E* EditIn(QWidget* Panel) {
  // `children()` holds direct children only, so an edit nested deeper in the panel is not found.
  if (Panel == nullptr) return nullptr;
  for (QObject* child : Panel->children())
    if (auto* e = dynamic_cast<E*>(child)) return e;
  return nullptr;
}

// A check box set as a user's click sets it: its handlers run when the state changes.
bool SetCheck(QCheckBox* Box, bool Value) {
  if (Box == nullptr) return false;
  // `click()` toggles, so it may run only when the state differs; an unconditional click would
  // turn a box that is already right to the opposite.
  if (Box->isChecked() != Value) Box->click();
  return true;
}

uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// On success the last error stays as it was; clearing it is left to the caller once its whole
// request has worked.
TMeasCustomizedModeFrame* TBaseMeasurement::Frame() {
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) FLastError = kNotCustomizedMode;
  return f;
}

// ---- image part --------------------------------------------------------------------------------

int32_t TImgScan::GetScanSpeed() {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr || f->GetImgGUIHeader() == nullptr) return 0;
  FLastError.clear();
  return f->GetImgGUIHeader()->BarPosition();
}

bool TImgScan::SetScanSpeed(int32_t Value) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr || f->GetImgGUIHeader() == nullptr) return false;
  FLastError = kOutOfRange;
  // Both ends are allowed: with a `BarMax()` of 4, the values 0 to 4 pass and 5 is refused.
  if (Value < 0 || Value > f->GetImgGUIHeader()->BarMax()) return false;
  f->GetImgGUIHeader()->SetBarPosition(Value);
  // The frame's handler is called after the bar has moved, so it finds the new position there.
  f->SpeedBarChange(nullptr);
  FLastError.clear();
  return true;
}

std::pair<int32_t, int32_t> TImgScan::GetImageSize() {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return {0, 0};
  FLastError.clear();
  return f->GetImageSize();
}

bool TImgScan::SetImageSize(int32_t X, int32_t Y) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  FLastError = kOutOfRange;
  // Both sides are checked before either is set, so 512 by 9 changes nothing, while 10 and 4096
  // themselves are accepted.
  if (X < 10 || X > 4096 || Y < 10 || Y > 4096) return false;
  f->SetImageSize(X, Y);
  FLastError.clear();
  return true;
}

// The box is named by a pointer to member and resolved on the frame found in this call, so one
// function serves the image and the point conditions without holding a pointer to a widget.
bool TBaseMeasurement::CheckState(QCheckBox* TMeasBaseFrame::*Box) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr || f->*Box == nullptr) return false;
  FLastError.clear();
  return (f->*Box)->isChecked();
}

bool TBaseMeasurement::SetCheckState(QCheckBox* TMeasBaseFrame::*Box, bool Value) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr || !SetCheck(f->*Box, Value)) return false;
  FLastError.clear();
  return true;
}

bool TImgScan::GetStopOnNumFrames() {
  return CheckState(&TMeasBaseFrame::UseFrameLimit);
}
bool TImgScan::SetStopOnNumFrames(bool Value) {
  return SetCheckState(&TMeasBaseFrame::UseFrameLimit, Value);
}
bool TImgScan::GetStopOnPhotonsInBrightestPx() {
  return CheckState(&TMeasBaseFrame::UsePhotonLimit);
}
bool TImgScan::SetStopOnPhotonsInBrightestPx(bool Value) {
  return SetCheckState(&TMeasBaseFrame::UsePhotonLimit, Value);
}
bool TImgScan::GetStopOnMeasTime() {
  return CheckState(&TMeasBaseFrame::UseTimeLimit);
}
bool TImgScan::SetStopOnMeasTime(bool Value) {
  return SetCheckState(&TMeasBaseFrame::UseTimeLimit, Value);
}
bool TPointScan::GetStopOnPhotons() {
  return CheckState(&TMeasBaseFrame::UsePhotonLimitP);
}
bool TPointScan::SetStopOnPhotons(bool Value) {
  return SetCheckState(&TMeasBaseFrame::UsePhotonLimitP, Value);
}
bool TPointScan::GetStopOnMeasTime() {
  return CheckState(&TMeasBaseFrame::UseTimeLimitP);
}
bool TPointScan::SetStopOnMeasTime(bool Value) {
  return SetCheckState(&TMeasBaseFrame::UseTimeLimitP, Value);
}

namespace {

// The rounded value of the panel's integer edit; -1 with the error when there is none or the
// value is not positive.
int64_t PositiveCount(TBaseMeasurement& Part, QWidget* Panel, const char* Error) {
  auto* e = EditIn<TIntParamEdit>(Panel);
  // Rounding comes before the sign test: 2.6 counts as 3, whereas 0.4 becomes 0 and is reported as
  // -1 with the error.
  const int64_t v = e != nullptr ? std::llround(e->Value()) : -1;
  Part.SetLastError(v > 0 ? "" : Error);
  return v > 0 ? v : -1;
}

// The value through the edit's own setter, which holds it to the edit's limits.
template <class E>
bool SetEdit(TBaseMeasurement& Part, QWidget* Panel, double Value, const char* Error) {
  auto* e = EditIn<E>(Panel);
  Part.SetLastError(e != nullptr ? "" : Error);
  if (e != nullptr) e->SetValue(Value);
  // True means that an edit was found, not that it took Value unchanged; a script that needs the
  // effective number has to read it back.
  return e != nullptr;
}

double GetTime(TBaseMeasurement& Part, QWidget* Panel) {
  auto* e = EditIn<TFloatParamEdit>(Panel);
  Part.SetLastError(e != nullptr ? "" : "Cannot get measurement time limit.");
  // -1.0 stands for a missing edit; a value that was read is returned unrounded.
  return e != nullptr ? e->Value() : -1.0;
}

}  // namespace

int32_t TImgScan::GetNumFrames() {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr
             ? static_cast<int32_t>(PositiveCount(*this, f->FrameLimitPanel, "Cannot get number of frames."))
             : -1;
}

bool TImgScan::SetNumFrames(int32_t Value) {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr &&
         SetEdit<TIntParamEdit>(*this, f->FrameLimitPanel, Value, "Cannot set number of frames.");
}

int64_t TImgScan::GetPhotonsInBrightestPx() {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr ? PositiveCount(*this, f->PhotonLimitPanel, "Cannot get photon limit.") : -1;
}

bool TImgScan::SetPhotonsInBrightestPx(int64_t Value) {
  TMeasCustomizedModeFrame* f = Frame();
  // The edit takes a double, which holds whole numbers exactly up to 2^53.
  return f != nullptr && SetEdit<TIntParamEdit>(*this, f->PhotonLimitPanel, static_cast<double>(Value),
                                                "Cannot set photon limit.");
}

double TImgScan::GetMeasTime() {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr ? GetTime(*this, f->TimeLimitPanel) : -1.0;
}

bool TImgScan::SetMeasTime(double Value) {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr &&
         SetEdit<TFloatParamEdit>(*this, f->TimeLimitPanel, Value, "Cannot set measurement time limit");
}

// ---- point part --------------------------------------------------------------------------------

namespace {

TDockedOverview* DockedOf(TMeasCustomizedModeFrame& Frame) {
  // Null when the frame's overview panel is not a docked one; the point methods then refuse with
  // `kNoOverview`.
  return dynamic_cast<TDockedOverview*>(Frame.OverViewPanel());
}

constexpr const char* kNoOverview = "No overview map available.";

}  // namespace

bool TPointScan::GetPointSelections(std::vector<std::pair<double, double>>& Points) {
  // Emptied before the first check, so a refused call never leaves the caller with points from an
  // earlier one.
  Points.clear();
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  TDockedOverview* o = DockedOf(*f);
  if (o == nullptr) {
    FLastError = kNoOverview;
    return false;
  }
  TSelectionEntries& list = o->Map().PointSelections();
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Points are kept as rectangles. `SetSelectedPoint` stores equal corners, so the centre is the
    // point itself.
    const TMapPoint c = list[i]->SelectionRect.Centre();
    Points.emplace_back(c.X, c.Y);
  }
  FLastError.clear();
  return true;
}

bool TPointScan::SetPointSelections(const std::vector<TScriptPoint>& Points) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  TDockedOverview* o = DockedOf(*f);
  if (o == nullptr) {
    FLastError = kNoOverview;
    return false;
  }
  const TMapRect max = o->Map().MaxRect();
  // Points are collected here first and the map's list is touched only after the last one has
  // passed. If the third of three lies too far right, the error names index 2 and the previous
  // selections stay.
  std::vector<std::pair<float, float>> accepted;
  for (size_t i = 0; i < Points.size(); ++i) {
    if (!Points[i].ParseError.empty()) {
      FLastError = Points[i].ParseError;
      return false;
    }
    const double x = Points[i].X, y = Points[i].Y;
    // Written as a negated "inside" test so that NaN is refused too: comparisons with NaN are
    // false, and a plain "outside" test would let it through. The edges themselves are allowed.
    if (!(x >= max.Left && x <= max.Right)) {
      FLastError = "X coordinate out of range for index " + std::to_string(i);
      return false;
    }
    if (!(y >= max.Top && y <= max.Bottom)) {
      FLastError = "Y coordinate out of range for index " + std::to_string(i);
      return false;
    }
    accepted.emplace_back(static_cast<float>(x), static_cast<float>(y));
  }
  TSelectionEntries& list = o->Map().PointSelections();
  // The new points replace the old ones; an empty script list therefore removes all point
  // selections.
  list.Clear();
  for (const auto& [x, y] : accepted) list.AddPoint(x, y);
  o->RedrawOverview();
  FLastError.clear();
  return true;
}

std::pair<double, double> TPointScan::GetSelectedPoint() {
  // A pair of NaNs marks a refusal, since an ordinary number such as 0 or -1 could be a real map
  // coordinate.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return {nan, nan};
  TDockedOverview* o = DockedOf(*f);
  if (o == nullptr) {
    FLastError = kNoOverview;
    return {nan, nan};
  }
  TSelectionEntries& list = o->Map().PointSelections();
  FLastError = "No point selected.";
  if (list.Count() == 0) return {nan, nan};
  FLastError = "Index of selected point out of range.";
  // A filled list may still have no valid current entry, so the index is checked at both ends
  // before it is used.
  if (list.ItemIndex() < 0 || list.ItemIndex() >= list.Count()) return {nan, nan};
  const TMapPoint c = list[list.ItemIndex()]->SelectionRect.Centre();
  FLastError.clear();
  return {c.X, c.Y};
}

bool TPointScan::SetSelectedPoint(double X, double Y) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  TDockedOverview* o = DockedOf(*f);
  if (o == nullptr) {
    FLastError = kNoOverview;
    return false;
  }
  const TMapRect max = o->Map().MaxRect();
  // Narrowed to float before the range check, so the numbers tested are exactly the ones stored.
  const auto x = static_cast<float>(X), y = static_cast<float>(Y);
  FLastError = "X coordinate out of range.";
  if (!(x >= max.Left && x <= max.Right)) return false;
  FLastError = "Y coordinate out of range.";
  if (!(y >= max.Top && y <= max.Bottom)) return false;
  TSelectionEntries& list = o->Map().PointSelections();
  // With points present, the current one is moved and the count stays the same; an empty list gets
  // its first point instead. A filled list without a valid current entry is refused, not extended.
  if (list.Count() > 0) {
    FLastError = "Index of selected point out of range.";
    if (list.ItemIndex() < 0 || list.ItemIndex() >= list.Count()) return false;
    list.Current()->SelectionRect = {x, y, x, y};
    o->RedrawOverview();
  } else {
    list.AddPoint(x, y);
    o->RedrawOverview();
  }
  FLastError.clear();
  return true;
}

int64_t TPointScan::GetNumPhotons() {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return -1;
  auto* e = EditIn<TFloatParamEdit>(f->PhotonLimitPanelP);
  if (e == nullptr) {
    FLastError = "Cannot get photon limit.";
    return -1;
  }
  FLastError.clear();
  // The edit counts in millions: 2.5 in the window is returned as 2500000. Unlike the image part's
  // photon limit, a zero is passed on as 0 and not turned into -1.
  return std::llround(e->Value() * 1e6);
}

bool TPointScan::SetNumPhotons(int64_t Value) {
  TMeasCustomizedModeFrame* f = Frame();
  // The reverse of `GetNumPhotons`: 2500000 is entered as 2.5. Dividing by a floating-point number
  // keeps the fraction.
  return f != nullptr &&
         SetEdit<TFloatParamEdit>(*this, f->PhotonLimitPanelP, static_cast<double>(Value) / 1e6,
                                  "Cannot set photon limit.");
}

double TPointScan::GetMeasTime() {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr ? GetTime(*this, f->TimeLimitPanelP) : -1.0;
}

bool TPointScan::SetMeasTime(double Value) {
  TMeasCustomizedModeFrame* f = Frame();
  return f != nullptr &&
         SetEdit<TFloatParamEdit>(*this, f->TimeLimitPanelP, Value, "Cannot set measurement time limit.");
}

bool TPointScan::VeskFinder() {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  // The flag sends the finder's outcome to the log instead of a message box.
  f->SetStartedExternally(true);
  std::string reason;
  try {
    reason = AutoSpotButtonClick(dynamic_cast<TOverviewHostParts*>(f->OverViewPanel()), f->ConfigWin());
  } catch (...) {
    // The flag has to be taken back on an exception as well, or later runs started by hand would
    // keep reporting to the log. The exception itself goes on to the caller.
    f->SetStartedExternally(false);
    throw;
  }
  f->SetStartedExternally(false);
  FLastError = reason;
  // The finder answers with a reason only when it has selected nothing, so an empty text means
  // success and also clears the last error.
  return reason.empty();
}

// ---- scan range and the frame's other operations ----------------------------------------------

TMeasCustomizedModeFrame* TScanConf::Frame() {
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) FLastError = kNotCustomizedMode;
  return f;
}

TDockedOverview* TScanConf::Overview(TMeasCustomizedModeFrame& Frame) {
  TDockedOverview* o = DockedOf(Frame);
  if (o == nullptr) FLastError = kNoOverview;
  return o;
}

bool TScanConf::IsRangeName(const std::string& Name, bool Writable) {
  for (const char* n : {"Left", "Top", "Width", "Height"})
    if (Name == n) return true;
  // The limits of the map can be read but not set: "MinX" is a range name for Writable false and
  // not for true, while "Left" is one for both.
  if (Writable) return false;
  for (const char* n : {"MinX", "MaxX", "MinY", "MaxY"})
    if (Name == n) return true;
  return false;
}

bool TScanConf::GetScanRange(const std::string& Name, double& Value) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  TDockedOverview* o = Overview(*f);
  if (o == nullptr) return false;
  TOverviewMap& map = o->Map();
  const TMapRect& max = map.MaxRect();
  // The limits are answered before the running check, so a script can ask for them during a
  // measurement; the view's position and size cannot be read then.
  if (Name == "MinX" || Name == "MaxX" || Name == "MinY" || Name == "MaxY") {
    Value = Name == "MinX" ? max.Left : Name == "MaxX" ? max.Right : Name == "MinY" ? max.Top : max.Bottom;
    FLastError.clear();
    return true;
  }
  FLastError = kMeasurementRunning;
  if (f->IsMeasurementRunning()) return false;
  // Reading the view has a side effect: a live overview is switched to display mode first, and the
  // rectangle is taken only after that.
  if (map.OverviewMode() == omLiveView) o->SetOverviewMode(omDisplay);
  const TMapRect& view = map.ViewRect();
  if (Name == "Left")
    Value = view.Left;
  else if (Name == "Top")
    Value = view.Top;
  else if (Name == "Width")
    Value = view.Width();
  else if (Name == "Height")
    Value = view.Height();
  else
    return false;
  FLastError.clear();
  return true;
}

bool TScanConf::SetScanRange(const std::string& Name, double Value) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  TDockedOverview* o = Overview(*f);
  if (o == nullptr) return false;
  FLastError = kMeasurementRunning;
  if (f->IsMeasurementRunning()) return false;
  TOverviewMap& map = o->Map();
  const TMapRect& max = map.MaxRect();
  // Left and Width lie along X, Top and Height along Y: each is held to its own axis's extent.
  const bool alongY = Name == "Top" || Name == "Height";
  const double lo = alongY ? max.Top : max.Left, hi = alongY ? max.Bottom : max.Right;
  FLastError = kOutOfRange;
  if (!(Value >= lo && Value <= hi)) return false;
  if (map.OverviewMode() == omLiveView) o->SetOverviewMode(omDisplay);
  // A copy is changed and handed over whole by `SetViewRect`, so the map never shows a
  // half-updated rectangle and an unknown name leaves the view as it was.
  TMapRect r = map.ViewRect();
  const auto v = static_cast<float>(Value);
  const auto aspect = map.ViewAspect();
  if (Name == "Left") {
    // Moves by the difference to the old edge: going from Left 10 to 25 shifts the rectangle by
    // 15, and the other axis is left alone.
    r.Offset(v - r.Left, 0);
  } else if (Name == "Top") {
    r.Offset(0, v - r.Top);
  } else if (Name == "Width") {
    r.SetWidth(v);
    // The aspect is width over height, and the other side follows it: with an aspect of 2, Width
    // 100 gives Height 50, and Height 100 gives Width 200. Setting both in turn therefore keeps
    // only the last one as given.
    r.SetHeight(static_cast<float>(v / aspect));
  } else if (Name == "Height") {
    r.SetHeight(v);
    r.SetWidth(static_cast<float>(v * aspect));
  } else {
    return false;
  }
  o->SetViewRect(r);
  FLastError.clear();
  return true;
}

bool TScanConf::LoadUserSetting(const std::string& Name) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  FLastError = "Looking up user setting failed.";
  TUserSetting* setting = UserSettings().GetUserSettingsByName(Name, "TMeasCustomizedModeFrame");
  if (setting == nullptr) return false;
  FLastError = "Loading user setting failed.";
  // Loading may leave the devices at work, so a successful load is followed by a wait until the
  // instrument is no longer busy. Without an instrument system there is nothing to wait for.
  if (!f->LoadUserSettings(setting)) return false;
  bool ok = true;
  const uint32_t start = TickCount();
  TSystem* system = InstrumentSystem();
  while (system != nullptr && system->GetIsDevBusy()) {
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 it gives
    // 16. The limit applies to the whole wait, not to one round.
    if (static_cast<uint32_t>(TickCount() - start) > kUserSettingWaitMs) {
      FLastError = "Timeout while applying user setting.";
      ok = false;
      break;
    }
    // Once no script is running, the wait ends early and counts as success, since `ok` is still
    // true.
    if (!Py4DV().IsScriptRunning()) break;
    // This loop holds up the GUI thread, so pending events are handled here to keep the window
    // responsive. Other handlers can thus run in the middle of this call. The short sleep keeps
    // the loop from using a full processor core.
    QCoreApplication::processEvents();
    QThread::msleep(25);
  }
  // Redrawn after a timeout too, because the setting has been loaded by then. A missing docked
  // overview is no error here.
  if (auto* o = DockedOf(*f)) o->RedrawOverview();
  if (ok) FLastError.clear();
  return ok;
}

bool TScanConf::GetPathToWJF(std::string& Path) {
  Path.clear();
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  FLastError = kMeasurementRunning;
  if (f->IsMeasurementRunning()) return false;
  // With no current measurement, or one that writes no WJF, the path stays empty and ends in the
  // refusal below, the same as an empty file name.
  if (CurrentMeasurement && CurrentMeasurement->WriteWJF()) Path = CurrentMeasurement->WJFFilename();
  FLastError = "Path to WJF empty.";
  if (Path.empty()) return false;
  FLastError.clear();
  return true;
}

bool TScanConf::SetNextMeasurementName(const std::string& Name) {
  TMeasCustomizedModeFrame* f = Frame();
  if (f == nullptr) return false;
  FLastError = kMeasurementRunning;
  if (f->IsMeasurementRunning()) return false;
  f->SetNextMeasurementName(Name);
  FLastError.clear();
  return true;
}

// The only request here that needs no customized-mode frame: it asks the active TCSPC device
// directly and so works whichever frame is shown. On a refusal Seconds is 0, not left unwritten.
bool TScanConf::GetElapsedMeasurementTime(double& Seconds) {
  Seconds = 0;
  FLastError = "No TCSPC available.";
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr) return false;
  Seconds = device->GetElapsedTime();
  FLastError.clear();
  return true;
}

}  // namespace vsk
