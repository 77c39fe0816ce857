/*
 * Keeps the shown view, its limits and the stage position consistent, and turns the view or a
 * selection into scan parameters. The view and the limits are in sample metres, the scan
 * parameters are relative to the stage, so the stage position is added on the way from the scanner
 * and subtracted on the way to it. Changes to the view pass through CheckViewRect before listeners
 * and the repaint see them, except where a caller assigns the view directly. A transfer reads the
 * stage first, moves it if needed and allowed, and reads it again before the final start point is
 * set.
 */
#include "overview/OverviewMap.h"

#include <chrono>
#include <cmath>
#include <string>

#include "overview/OverviewLog.h"

namespace vsk {

namespace {

// The 32-bit count wraps after about 49.7 days; the unsigned subtraction in ViewRangeFromScanner
// still gives the right difference across the wrap.
uint32_t SteadyTicks() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double v) {
  return static_cast<int32_t>(std::nearbyint(v));
}

// A range width to the picometre, so that a field of 100 µm is exactly that.
double FieldWidth(const TAxisRange& Axis) {
  return std::nearbyint((Axis.MaxV - Axis.MinV) * 1e12) / 1e12;
}

void Debug(const std::string& Text) {
  overview::LogDebug(glsDebug, Text);
}

}  // namespace

TOverviewMap::TOverviewMap()
    : TickCount(SteadyTicks),
      FPointSelections(std::make_unique<TSelectionEntries>(ssPoint)),
      FLineSelections(std::make_unique<TSelectionEntries>(ssLine)),
      FImageSelections(std::make_unique<TSelectionEntries>(ssImage)) {
  for (TSelectionEntries* list : {FPointSelections.get(), FLineSelections.get(), FImageSelections.get()})
    list->OnSelChanged = [this](TSelectionEntries*) {
      Repaint();
      if (OnSelectionChanged) OnSelectionChanged();
    };
}

// Scales the distance from the view's left edge: with a map 200 pixels wide and a view from -100
// to 100 µm, x = 0 lands 100 pixels right of the map's left edge. A view without width gives 0,
// not that edge.
int32_t TOverviewMap::RealToPixelX(float x) const {
  const double w = FViewRect.Width();
  if (w == 0) return 0;
  return OverviewRect.left() + RoundToInt(OverviewRect.width() / w * (double(x) - FViewRect.Left));
}

// Top maps to the upper pixel edge, so sample y grows downwards on the map.
int32_t TOverviewMap::RealToPixelY(float y) const {
  const double h = FViewRect.Height();
  if (h == 0) return 0;
  return OverviewRect.top() + RoundToInt(OverviewRect.height() / h * (double(y) - FViewRect.Top));
}

// The inverse of RealToPixelX, exact only to the pixel since that one rounds.
float TOverviewMap::PixelToRealX(int32_t px) const {
  if (OverviewRect.width() == 0) return 0;
  return float(FViewRect.Left +
               double(FViewRect.Width()) / OverviewRect.width() * (px - OverviewRect.left()));
}

float TOverviewMap::PixelToRealY(int32_t py) const {
  if (OverviewRect.height() == 0) return 0;
  return float(FViewRect.Top +
               double(FViewRect.Height()) / OverviewRect.height() * (py - OverviewRect.top()));
}

void TOverviewMap::CheckViewRect() {
  TMapRect& v = FViewRect;
  // An empty view is opened to 1 m a side, and the clamping below cuts it back to the limits.
  if (v.IsEmpty()) {
    v.SetHeight(1);
    v.SetWidth(1);
  }
  v.Left = std::max(v.Left, FMaxRect.Left);
  v.Top = std::max(v.Top, FMaxRect.Top);
  v.Right = std::min(v.Right, FMaxRect.Right);
  v.Bottom = std::min(v.Bottom, FMaxRect.Bottom);
  // Clamping may have changed the proportions, so the aspect is restored last. An aspect of 0 or
  // less leaves the view merely clamped.
  const double w = v.Width(), h = v.Height();
  if (h > 0 && w / h == FViewAspect) return;
  if (FViewAspect <= 0) return;
  // The height decides the width if that fits, else the width decides the height. With aspect 1
  // and the right limit at 100 µm, a view at Left 50, 50 wide and 100 high would reach 150, so its
  // height becomes 50.
  if (v.Left + h * FViewAspect > FMaxRect.Right)
    v.SetHeight(float(w / FViewAspect));
  else
    v.SetWidth(float(h * FViewAspect));
}

void TOverviewMap::SetViewRect(TMapRect Value) {
  const float w = Value.Width(), h = Value.Height();
  if (w == 0 && h == 0) {
    const float vw = FViewRect.Width(), vh = FViewRect.Height();
    Value = {Value.Left - vw / 2, Value.Top - vh / 2, Value.Left + vw / 2, Value.Top + vh / 2};
  } else if (w == 0) {
    // A vertical edge at x = 50 µm and 20 µm high becomes a square from 40 to 60.
    Value.Left -= h / 2;
    Value.Right = Value.Left + h;
  } else if (h == 0) {
    Value.Top -= w / 2;
    Value.Bottom = Value.Top + w;
  }
  FViewRect = Value;
  // The check comes before the event so that listeners read the final view, which may differ from
  // the value passed in.
  CheckViewRect();
  DoScanRangeChange();
  Repaint();
}

void TOverviewMap::SetViewAspect(double Value) {
  FViewAspect = Value;
  CheckViewRect();
  DoScanRangeChange();
  Repaint();
}

// The scanner's range is relative to the stage, so the stage position shifts it into sample
// coordinates. Without a scanner or stage the map's own limits are the answer.
TMapRect TOverviewMap::GetMaxScanRange() const {
  if (FScanner == nullptr || !HasSampleStage()) return FMaxRect;
  const TScanRange r = FScanner->GetScanRange();
  return {float(r.X.MinV + FSampleStageX), float(r.Y.MinV + FSampleStageY), float(r.X.MaxV + FSampleStageX),
          float(r.Y.MaxV + FSampleStageY)};
}

// Takes view and limits from the scanner's range. The stage link must be set before this call, as
// setting it later does not recompute the limits. A null scanner leaves both rectangles as they
// were, apart from the check.
void TOverviewMap::SetScanner(TScanner* Value) {
  FScanner = Value;
  if (Value != nullptr) {
    const TScanRange r = Value->GetScanRange();
    FViewRect = {float(r.X.MinV), float(r.Y.MinV), float(r.X.MaxV), float(r.Y.MaxV)};
    if (HasSampleStage()) {
      const TMapRect stage = FSampleStageLink->GetMaxRange();
      // Stage travel and scan field add up: travel of ±10 mm with a field of ±50 µm gives limits
      // of ±10.05 mm. They must stand before the position is read, because a view that follows the
      // stage is clamped to them.
      FMaxRect = {float(stage.Left + r.X.MinV), float(stage.Top + r.Y.MinV), float(stage.Right + r.X.MaxV),
                  float(stage.Bottom + r.Y.MaxV)};
      UpdateSampleStagePos();
      FViewRect.Offset(FSampleStageX, FSampleStageY);
    } else {
      FMaxRect = FViewRect;
    }
  }
  CheckViewRect();
  DoScanRangeChange();
}

void TOverviewMap::DoScanRangeChange() {
  if (!DisableEvents && OnScanRangeChange) OnScanRangeChange();
}

void TOverviewMap::ViewRangeFromScanner() {
  TMapPoint p;
  if (HasSampleStage()) p = {FSampleStageX, FSampleStageY};
  if (FScanner != nullptr) {
    const TScanParameter& s = FScanner->ScanParameter();
    // A line scan has no second extent to show, so the view stays and neither event nor repaint
    // follows.
    if (s.FastAxis == aiX && s.SlowAxis == aiNone) return;
    // Pixels are taken as square: 100 µm over 512 fast pixels with 256 slow ones gives 50 µm.
    const double slowFromFast =
        s.FastPixels != 0 ? std::fabs(double(s.FastLength) / s.FastPixels * s.SlowPixels) : 0;
    if (s.FastAxis == aiX) {
      FViewRect.Left = s.StartPoint.x + p.X;
      FViewRect.SetWidth(std::fabs(s.FastLength));
      Debug("ViewRangeFromScanner: Set Fast as X: " + MetresToMicrons(s.StartPoint.x) + " length " +
            MetresToMicrons(s.FastLength));
    }
    if (s.FastAxis == aiY) {
      FViewRect.Top = s.StartPoint.y + p.Y;
      FViewRect.SetHeight(std::fabs(s.FastLength));
    }
    if (s.SlowAxis == aiY) {
      FViewRect.Top = s.StartPoint.y + p.Y;
      if (s.FastPixels != 0) FViewRect.SetHeight(float(slowFromFast));
    }
    if (s.SlowAxis == aiZ) {
      if (s.FastPixels != 0) FViewRect.SetHeight(float(slowFromFast));
      // The middle of the z range is kept: a start at -10 µm with a length of 40 µm gives 10.
      // CoordsToScanner subtracts half the length again for its start.
      FSaveZPos = s.StartPoint.z + s.SlowLength / 2;
      Debug("ViewRangeFromScanner: ZSave set from ScanParameter to " + MetresToMicrons(FSaveZPos));
      Debug("  orig values: " + MetresToMicrons(s.StartPoint.z) + " length " + MetresToMicrons(s.SlowLength));
    } else {
      FSaveZPos = GetZFromScanner();
      Debug("ViewRangeFromScanner: ZSave set from Z Position to " + MetresToMicrons(FSaveZPos));
    }
  }
  CheckViewRect();
  const uint32_t now = TickCount();
  // Only the event is throttled; view and repaint are updated on each pass. The time is stored
  // just when a call gets through, so a steady stream of calls cannot hold the event back for
  // good.
  const uint32_t dt = now - LastViewRangeTime;
  if (dt < 101) {
    Debug("ViewRangeFromScanner: Prevented calling of OnScanRangeEvent, too fast looping " +
          std::to_string(dt));
  } else {
    Debug("ViewRangeFromScanner: OnScanRangeChange is ok to call, TimeDiff is " + std::to_string(dt));
    LastViewRangeTime = now;
    // A handler that takes longer than the throttle and calls back into here would otherwise
    // recurse.
    if (InSideViewTimeRange) {
      overview::LogDebug(glsWarn, "ViewRangeFromScanner: cycling loop");
    } else {
      InSideViewTimeRange = true;
      // The destructor clears the flag even when a handler throws; left set, it would block later
      // events.
      struct Clear {
        bool& Flag;
        ~Clear() { Flag = false; }
      } clear{InSideViewTimeRange};
      DoScanRangeChange();
    }
  }
  Repaint();
}

// Keeps the view's size around the stage. Near the limits the check cuts the view, which can then
// end up smaller and off centre.
void TOverviewMap::CentreOnStage() {
  const float w = FViewRect.Width(), h = FViewRect.Height();
  FViewRect = {FSampleStageX - w / 2, FSampleStageY - h / 2, FSampleStageX + w / 2, FSampleStageY + h / 2};
  CheckViewRect();
}

void TOverviewMap::SetSampleStageX(float Value) {
  FSampleStageX = Value;
  if (FFollowSampleStage) CentreOnStage();
  Repaint();
}

void TOverviewMap::SetSampleStageY(float Value) {
  FSampleStageY = Value;
  if (FFollowSampleStage) CentreOnStage();
  Repaint();
}

bool TOverviewMap::UpdateSampleStagePos() {
  if (FSampleStageLink == nullptr) return false;
  // Both coordinates change only after a successful read. The setters run one after the other, so
  // the first repaint sees the new X with the old Y.
  TMapPoint pos{FSampleStageX, FSampleStageY};
  if (!FSampleStageLink->GetPosition(pos)) return false;
  SetSampleStageX(pos.X);
  SetSampleStageY(pos.Y);
  return true;
}

void TOverviewMap::SetFollowSampleStage(bool Value) {
  if (!HasSampleStage()) return;
  FFollowSampleStage = Value;
  if (Value) UpdateSampleStagePos();
  Repaint();
}

// Gives 0 when there is no scanner or its read fails, which looks the same as a true position of
// 0.
float TOverviewMap::GetZFromScanner() const {
  float z = 0;
  if (FScanner != nullptr && !FScanner->GetPos(aiZ, z)) z = 0;
  return z;
}

float TOverviewMap::GetScannerZ() {
  FSaveZPos = GetZFromScanner();
  Debug("GetScannerZ: Get z from Scanner " + MetresToMicrons(FSaveZPos));
  return FSaveZPos;
}

void TOverviewMap::SetImageScanDir(int32_t Value) {
  FImageScanDir = Value;
  // Choosing a section while the live view is idle returns to display mode, and with it the view
  // is taken from the scan parameters again.
  if (FOverviewMode == omLiveView && !FLiveActive && Value != 0) SetOverviewMode(omDisplay);
  Repaint();
}

// The mode is stored before the callback runs, so a handler already reads the new one and gets the
// old as its argument.
void TOverviewMap::SetOverviewMode(TOverviewMode Value) {
  const TOverviewMode previous = FOverviewMode;
  FOverviewMode = Value;
  if (OnOverviewModeChange) OnOverviewModeChange(previous);
  if (Value == omDisplay && previous == omLiveView) ViewRangeFromScanner();
}

bool TOverviewMap::PointInScanner(float x, float y) const {
  if (FScanner == nullptr) return false;
  const TScanRange r = FScanner->GetScanRange();
  return r.X.MinV <= x && x <= r.X.MaxV && r.Y.MinV <= y && y <= r.Y.MaxV;
}

// Needs a linked stage, which the callers check. Reading the position back makes later start
// points relative to where the stage really stands.
bool TOverviewMap::MoveStage(const TMapPoint& Target) {
  if (!FSampleStageLink->SetPosition(Target, true, false)) return false;
  return UpdateSampleStagePos();
}

TScanTransferResult TOverviewMap::CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode,
                                                  TTilingPlan& Plan) {
  const TScanTransferResult result = CoordsToScanner(AStyle, ACoordMode);
  // With other results Plan keeps what the caller had in it.
  if (result == stTile) Plan = FLastPlan;
  return result;
}

TScanTransferResult TOverviewMap::CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode) {
  if (FOverviewMode == omLiveView) {
    // A section in live view starts with the scan parameters untouched. Otherwise the switch to
    // display mode resets the view from the scanner, and the transfer below works on that view.
    if (FImageScanDir == 1 || FImageScanDir == 2) return stStart;
    SetOverviewMode(omDisplay);
  }
  // Nothing to write into: a start without a scanner would run on parameters nobody set.
  if (FScanner == nullptr) {
    overview::LogDebug(glsError, "CoordsToScanner: no scanner linked");
    return stError;
  }
  const bool stage = HasSampleStage();
  // A stage whose position cannot be read would place the scan relative to a wrong origin.
  if (stage && !UpdateSampleStagePos()) {
    overview::LogDebug(glsError, "CoordsToScanner: the position of the Sample Stage is unknown");
    return stError;
  }
  TMapPoint s;
  if (stage) {
    s = {FSampleStageX, FSampleStageY};
    Debug("Sample Stage position " + StageMoveText(s.X) + ", " + StageMoveText(s.Y));
  }
  const TScanRange range = FScanner->GetScanRange();
  const double xr = FieldWidth(range.X), yr = FieldWidth(range.Y);
  // Takes sample coordinates. It captures s by reference, so after a move it tests against the new
  // stage position.
  auto inside = [&](double x, double y) { return PointInScanner(float(x - s.X), float(y - s.Y)); };
  TScanParameter& param = FScanner->ScanParameter();
  TScanTransferResult result = stStart;

  if (AStyle == ssPoint) {
    if (FPointSelections->Count() == 0) {
      // Without a selected point the view's centre is added as one and then measured.
      const TMapPoint c = FViewRect.Centre();
      FPointSelections->AddPoint(c.X, c.Y);
    }
    const TMapRect p = FPointSelections->Current()->SelectionRect;
    if (!inside(p.Left, p.Top)) {
      // Written anyway, the point would be clamped to the field's edge and measured elsewhere.
      if (!stage || !ACoordMode.Contains(cmMoveSampleStage)) return stError;
      Debug("Point: we need to move the Sample Stage " + StageMoveText(p.Left - s.X) + " " +
            StageMoveText(p.Top - s.Y));
      // Puts the point at the centre of the field. For a field from 0 to 100 µm and a point at 300
      // the stage goes to 250, and the start point becomes 50.
      if (!MoveStage({float(p.Left - (range.X.MinV + xr / 2)), float(p.Top - (range.Y.MinV + yr / 2))}))
        return stError;
      s = {FSampleStageX, FSampleStageY};
    }
    param.FastAxis = aiNone;
    param.SlowAxis = aiNone;
    param.StartPoint.x = p.Left - s.X;
    param.StartPoint.y = p.Top - s.Y;
    return result;
  }

  if (AStyle == ssLine) {
    if (FLineSelections->Count() == 0) return stError;
    const TMapRect l = FLineSelections->Current()->SelectionRect;
    // No stage move can make a line fit that is longer than the field.
    if (stage && l.Width() > xr) return stError;
    param.FastAxis = aiX;
    param.SlowAxis = aiNone;
    param.StartPoint.x = l.Left - s.X;
    param.StartPoint.y = l.Top - s.Y;
    param.FastLength = l.Width();
    param.SlowLength = 0;
    if (stage && ACoordMode.Contains(cmMoveSampleStage) &&
        !(inside(l.Left, l.Top) && inside(l.Right, l.Top))) {
      Debug("Line: we need to move the Sample Stage " + StageMoveText(l.Left - s.X) + " " +
            StageMoveText(l.Top - s.Y));
      // Centres the line in X: for a field of ±50 µm and a line from 200 to 240 the stage goes to
      // 220, and the line then runs from -20 to 20.
      if (!MoveStage({float(l.Left - (range.X.MinV + xr / 2 - param.FastLength / 2)),
                      float(l.Top - (range.Y.MinV + yr / 2))}))
        return stError;
      s = {FSampleStageX, FSampleStageY};
      param.StartPoint.x = l.Left - s.X;
      param.StartPoint.y = l.Top - s.Y;
    }
    return result;
  }

  // An image scans the view itself.
  TMapRect r = FViewRect;
  if (FImageScanDir == 1 || FImageScanDir == 2) {
    param.FastAxis = FImageScanDir == 1 ? aiX : aiY;
    param.SlowAxis = aiZ;
    // A section through z is made as a single scan, so both tiling requests are dropped.
    ACoordMode.Exclude(cmAllowTiling);
    ACoordMode.Exclude(cmForceScannerTiling);
  } else {
    param.FastAxis = aiX;
    param.SlowAxis = aiY;
  }
  bool isTooBig = false;
  const double dw = r.Width() - xr, dh = r.Height() - yr;
  // A view up to 0.1 µm larger than the field counts as the whole field, so that rounding does not
  // turn a full-field image into a tiling.
  if ((dw >= 0 && dw <= 1e-7) || (dh >= 0 && dh <= 1e-7)) {
    r.SetWidth(float(xr));
    r.SetHeight(float(yr));
  } else {
    isTooBig = stage && (r.Width() > xr || r.Height() > yr);
  }
  if (isTooBig || ACoordMode.Contains(cmForceScannerTiling)) {
    // A view beyond the field can be covered just by tiling; without leave for that the transfer
    // fails.
    if (!ACoordMode.Contains(cmAllowTiling) && !ACoordMode.Contains(cmForceScannerTiling)) return stError;
    QPoint tiles(1, 1);
    // Without a preview callback the question counts as declined.
    const bool accepted = OnTilingPreview && OnTilingPreview({isTooBig, r, {float(xr), float(yr)}}, tiles);
    if (accepted) {
      FLastPlan = {isTooBig, r.Left, r.Top, r.Right, r.Bottom, tiles.x(), tiles.y()};
      result = stTile;
      // The series places its own tiles, so no start point or length is written. A forced tiling
      // inside the field goes on instead: its parameters are written below and stTile is returned
      // at the end. If declined, it becomes a plain scan.
      if (isTooBig) return stTile;
    } else if (isTooBig) {
      return stCancel;
    }
  }
  // Square pixels; before the frame set its pixel counts the slow side is the view's.
  auto slowLength = [&](float Fast) {
    return param.FastPixels > 0 ? Fast / param.FastPixels * param.SlowPixels
                                : (FImageScanDir == 2 ? r.Width() : r.Height());
  };
  // Without leave to move, this just reads the position again. Callers make sure that a stage is
  // linked.
  auto moveAndRead = [&](const TMapPoint& Target) {
    if (ACoordMode.Contains(cmMoveSampleStage) && !FSampleStageLink->SetPosition(Target, true, false))
      return false;
    if (!UpdateSampleStagePos()) return false;
    s = {FSampleStageX, FSampleStageY};
    return true;
  };
  if (FImageScanDir == 0) {
    param.StartPoint.x = r.Left - s.X;
    param.StartPoint.y = r.Top - s.Y;
    param.FastLength = r.Width();
    param.SlowLength = slowLength(r.Width());
    // Two opposite corners suffice, as the image is a rectangle along the axes.
    if (stage && !(inside(r.Left, r.Top) && inside(r.Right, r.Bottom))) {
      Debug("Imaging: We need to move the Sample Stage " + StageMoveText(r.Left - s.X) + " " +
            StageMoveText(r.Top - s.Y) + " or " + StageMoveText(r.Right - s.X) + " " +
            StageMoveText(r.Bottom - s.Y));
      // Aims the stage so that the image's centre meets the centre of the field in both axes.
      const TMapPoint t{float(r.Left - (range.X.MinV + xr / 2 - param.FastLength / 2)),
                        float(r.Top - (range.Y.MinV + yr / 2 - param.SlowLength / 2))};
      if (!moveAndRead(t)) return stError;
      param.StartPoint.x = r.Left - s.X;
      param.StartPoint.y = r.Top - s.Y;
    }
    return result;
  }
  const bool xz = FImageScanDir == 1;
  // The cut is a fraction of the view: with Top 0, a height of 100 µm and XZCut 0.25 the XZ
  // section lies at y = 25.
  const float x0 = xz ? r.Left : r.Left + r.Width() * YZCut;
  const float y0 = xz ? r.Top + r.Height() * XZCut : r.Top;
  param.StartPoint.x = x0 - s.X;
  param.StartPoint.y = y0 - s.Y;
  param.FastLength = xz ? r.Width() : r.Height();
  param.SlowLength = slowLength(param.FastLength);
  const double zOrig = FSaveZPos - param.SlowLength / 2;
  // Centres the section on the saved z, then keeps it within range: for 0 to 100 µm, a length of
  // 40 and z = 90, the start 70 is lowered to 60. The lower limit is applied last, so a section
  // longer than the range starts at its minimum.
  param.StartPoint.z = float(std::max(range.Z.MinV, std::min(zOrig, range.Z.MaxV - param.SlowLength)));
  Debug(std::string(xz ? "Start XZ" : "Start YZ") + " measurement with " + MetresToMicrons(FSaveZPos) +
        " results in start: " + MetresToMicrons(param.StartPoint.z));
  Debug("  orig values: " + MetresToMicrons(zOrig) + " length " + MetresToMicrons(param.SlowLength));
  if (stage) {
    // In the sample plane a section is just a line, so its two ends decide whether the stage must
    // move. Both are already relative to the stage.
    const double endX = param.StartPoint.x + (xz ? param.FastLength : 0);
    const double endY = param.StartPoint.y + (xz ? 0 : param.FastLength);
    const bool fits =
        PointInScanner(param.StartPoint.x, param.StartPoint.y) && PointInScanner(float(endX), float(endY));
    if (!fits) {
      // Along the fast axis the section is centred in the field; across it the cut itself goes to
      // the centre.
      const TMapPoint t = xz ? TMapPoint{float(r.Left - (range.X.MinV + xr / 2 - param.FastLength / 2)),
                                         float(y0 - (range.Y.MinV + yr / 2))}
                             : TMapPoint{float(x0 - (range.X.MinV + xr / 2)),
                                         float(r.Top - (range.Y.MinV + yr / 2 - param.FastLength / 2))};
      if (!moveAndRead(t)) return stError;
      param.StartPoint.x = x0 - s.X;
      param.StartPoint.y = y0 - s.Y;
    }
  }
  return result;
}

}  // namespace vsk
