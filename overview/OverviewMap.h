#pragma once
// The overview panel's coordinate model: the view (the rectangle of the sample shown) and its
// limits, the mapping between map pixels and sample metres, the links to the scanner and the
// sample stage, the selections, and the transfer of the view or a selection into the scanner's
// scan parameters, a stage move or a tiling series. The panel widget draws it and feeds it the
// map's pixel rectangle; everything here runs on the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>

#include <QRect>

#include "devices/ScannerInterface.h"
#include "overview/OverviewSampleStage.h"
#include "overview/OverviewTypes.h"
#include "overview/Selections.h"

namespace vsk {

// What the tiling preview is asked; answers true when the user accepts the series.
struct TTilingQuestion {
  bool IsTooBig = false;
  TMapRect Range;
  TMapPoint MinScannerSize;
};

// The tiling series the user accepted: the area (metres), whether it exceeds the scanner's
// range (the stage moves from tile to tile) and the tile counts.
struct TTilingPlan {
  bool IsTooBig = false;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t TilesX = 1, TilesY = 1;
};

class TOverviewMap {
 public:
  TOverviewMap();
  TOverviewMap(const TOverviewMap&) = delete;
  TOverviewMap& operator=(const TOverviewMap&) = delete;

  // Sample metres and map pixels; 0 while the map or the view has no extent.
  int32_t RealToPixelX(float x) const;
  int32_t RealToPixelY(float y) const;
  float PixelToRealX(int32_t px) const;
  float PixelToRealY(int32_t py) const;

  const TMapRect& ViewRect() const { return FViewRect; }
  // A point keeps the view's size, a zero width or height becomes a square around the edge.
  void SetViewRect(TMapRect Value);
  // Without checks, event or repaint: the painting of another area maps through it for a moment.
  void AssignViewRect(const TMapRect& Value) { FViewRect = Value; }
  const TMapRect& MaxRect() const { return FMaxRect; }
  void SetMaxRect(const TMapRect& Value) { FMaxRect = Value; }
  double ViewAspect() const { return FViewAspect; }
  void SetViewAspect(double Value);
  // Keeps the view inside the largest rectangle, not empty and at the aspect.
  void CheckViewRect();
  // The sample area the scanner reaches without moving the stage.
  TMapRect GetMaxScanRange() const;

  TScanner* ScannerLink() const { return FScanner; }
  void SetScanner(TScanner* Value);
  bool ScannerAssigned() const { return FScanner != nullptr; }
  // The view follows the scanner's scan parameters (events throttled to one per 101 ms).
  void ViewRangeFromScanner();
  void DoScanRangeChange();

  TOverviewSampleStage* SampleStageLink() const { return FSampleStageLink; }
  void SetSampleStageLink(TOverviewSampleStage* Value) { FSampleStageLink = Value; }
  bool HasSampleStage() const { return FSampleStageLink != nullptr && FSampleStageLink->HasSampleStage(); }
  float SampleStageX() const { return FSampleStageX; }
  float SampleStageY() const { return FSampleStageY; }
  void SetSampleStageX(float Value);
  void SetSampleStageY(float Value);
  bool FollowSampleStage() const { return FFollowSampleStage; }
  void SetFollowSampleStage(bool Value);
  // Reads the stage's position into SampleStageX/Y; false (the last known one kept) when the
  // read fails.
  bool UpdateSampleStagePos();

  float GetZFromScanner() const;
  float GetScannerZ();
  float SaveZPos() const { return FSaveZPos; }
  int32_t ImageScanDirection() const { return FImageScanDir; }
  void SetImageScanDir(int32_t Value);
  float XZCut = 0.5f;
  float YZCut = 0.5f;

  TOverviewMode OverviewMode() const { return FOverviewMode; }
  // The panel switches its controls through OnOverviewModeChange; headless only the mode changes.
  void SetOverviewMode(TOverviewMode Value);
  bool LiveActive() const { return FLiveActive; }
  void SetLiveActive(bool Value) { FLiveActive = Value; }

  // The pixel rectangle of the map inside the drawing area, as last painted.
  QRect OverviewRect;
  QRect ActualClientRect;
  bool DisableEvents = false;
  TMapRect CameraRect;

  // Selections.
  TSelectionEntries& PointSelections() { return *FPointSelections; }
  TSelectionEntries& LineSelections() { return *FLineSelections; }
  TSelectionEntries& ImageSelections() { return *FImageSelections; }
  // Bounds included; scanner coordinates. False without a scanner.
  bool PointInScanner(float x, float y) const;
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode);
  // As above; on stTile, Plan is the series the user accepted.
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode, TTilingPlan& Plan);

  std::function<void()> OnScanRangeChange;
  std::function<void()> OnSelectionChanged;
  // Repaint of the map.
  std::function<void()> OnRepaint;
  std::function<void(TOverviewMode Previous)> OnOverviewModeChange;
  // The tiling preview, modal: true with the chosen tile counts when the user accepts; unset, a
  // tiling is declined.
  std::function<bool(const TTilingQuestion&, QPoint& Tiles)> OnTilingPreview;
  // Milliseconds of a steady clock (the throttle's); tests set their own.
  std::function<uint32_t()> TickCount;

 private:
  void Repaint() {
    if (OnRepaint) OnRepaint();
  }
  void CentreOnStage();
  // The stage move of a transfer: true when the stage went there and its position was read.
  bool MoveStage(const TMapPoint& Target);

  TMapRect FViewRect{-1e-4f, -1e-4f, 1e-4f, 1e-4f};
  TMapRect FMaxRect{-1e-4f, -1e-4f, 1e-4f, 1e-4f};
  double FViewAspect = 1;
  TScanner* FScanner = nullptr;
  TOverviewSampleStage* FSampleStageLink = nullptr;
  float FSampleStageX = 0;
  float FSampleStageY = 0;
  bool FFollowSampleStage = false;
  float FSaveZPos = 0;
  int32_t FImageScanDir = 0;
  TOverviewMode FOverviewMode = omDisplay;
  bool FLiveActive = false;
  TTilingPlan FLastPlan;
  uint32_t LastViewRangeTime = 0;
  bool InSideViewTimeRange = false;
  std::unique_ptr<TSelectionEntries> FPointSelections;
  std::unique_ptr<TSelectionEntries> FLineSelections;
  std::unique_ptr<TSelectionEntries> FImageSelections;
};

}  // namespace vsk
