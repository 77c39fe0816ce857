#pragma once
// The find-sample window's spiral scan without a window: the tile grid over the stage's travel
// with the tile under the stage at its centre, each tile's stage position, and the stage move
// that waits for both axes with a limit of its own, so that a stage that never reports done or
// a "Stop" ends the wait instead of the window hanging.

#include <QPoint>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>

namespace vsk {

// Stage travel limits, µm.
struct TStageLimits {
  int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};
// "MinX", "MaxX", "MinY", "MaxY" of "SampleStage"; nothing when one of them fails to read.
std::optional<TStageLimits> ReadSpiralStageLimits();

struct TSpiralScanPlan {
  int32_t NX = 0, NY = 0;  // columns and rows
  int32_t IX = 0, IY = 0;  // the tile under the stage
  float W = 0, H = 0;      // tile size, µm
  float OX = 0, OY = 0;    // where tile (0, 0) lies, µm
  // The stage position (µm) of the tile at `Offset` from the centre tile.
  QPointF Position(const QPoint& Offset) const;
};
// Nothing when the tile has no size (the camera is not calibrated).
std::optional<TSpiralScanPlan> PlanSpiralScan(const TStageLimits& Limits, const QPoint& StagePos, float TileW,
                                              float TileH);

enum TStageWaitResult : uint8_t { swDone, swRefused, swTimedOut, swStopped };
// Writes "Position_X" and then "Position_Y" at once and waits until both requests are done.
// `KeepWaiting` is asked before every poll (the window lets the GUI run there and answers false
// once "Stop" was pressed); the wait ends after `TimeoutMs` in any case.
TStageWaitResult MoveStageAndWait(const QPointF& Position, uint32_t TimeoutMs,
                                  const std::function<bool()>& KeepWaiting);

}  // namespace vsk
