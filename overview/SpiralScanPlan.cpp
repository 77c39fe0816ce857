/*
 * Lays a grid of camera tiles over the stage travel, shifted so that one tile falls exactly on the
 * present stage position, and drives the stage to a tile. The limits read from the device feed
 * PlanSpiralScan, whose plan turns tile offsets into positions for MoveStageAndWait. All lengths
 * are micrometres, rounded to whole ones only when written to the device.
 */
#include "overview/SpiralScanPlan.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/startup/SampleStage.h"

namespace vsk {

std::optional<TStageLimits> ReadSpiralStageLimits() {
  TStageLimits l;
  for (auto [field, value] : {std::pair{"MinX", &l.MinX}, std::pair{"MaxX", &l.MaxX},
                              std::pair{"MinY", &l.MinY}, std::pair{"MaxY", &l.MaxY}})
    if (DVDC_GetValueAsInt(kSampleStageDevice, field, -1, *value) != 0) return std::nullopt;
  return l;
}

QPointF TSpiralScanPlan::Position(const QPoint& Offset) const {
  // Offset (0, 0) gives back the stage position the plan was made from, up to float rounding.
  return {float(Offset.x() + IX) * W + OX, float(Offset.y() + IY) * H + OY};
}

std::optional<TSpiralScanPlan> PlanSpiralScan(const TStageLimits& L, const QPoint& P, float W, float H) {
  if (W == 0 || H == 0) return std::nullopt;
  TSpiralScanPlan plan;
  plan.W = W;
  plan.H = H;
  plan.NX = static_cast<int32_t>(std::ceil(float(L.MaxX - L.MinX) / W));
  plan.NY = static_cast<int32_t>(std::ceil(float(L.MaxY - L.MinY) / H));
  plan.IX = static_cast<int32_t>(std::floor(float(P.x() - L.MinX) / W));
  plan.IY = static_cast<int32_t>(std::floor(float(P.y() - L.MinY) / H));
  // Shifts the grid so that tile IX lies on P. With travel 0 to 1000, W 300 and P.x 500, NX is 4,
  // IX is 1 and OX is 200.
  plan.OX = float(P.x()) - float(plan.IX) * W;
  plan.OY = float(P.y()) - float(plan.IY) * H;
  // The shift can push the last column past the limit: in that example 200 + 3 * 300 = 1100
  // exceeds 1000, so NX drops to 3 and the columns lie at 200, 500 and 800.
  if (plan.OX + float(plan.NX - 1) * W > float(L.MaxX)) --plan.NX;
  if (plan.OY + float(plan.NY - 1) * H > float(L.MaxY)) --plan.NY;
  return plan;
}

TStageWaitResult MoveStageAndWait(const QPointF& Position, uint32_t TimeoutMs,
                                  const std::function<bool()>& KeepWaiting) {
  int32_t requestX = 0, requestY = 0;
  // Y is written only if X was accepted; when Y is refused, the X move may already be under way.
  if (DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionX, -1,
                         static_cast<int32_t>(std::lround(Position.x())), 0, requestX) != 0 ||
      DVDC_SetValueAsInt(kSampleStageDevice, kSampleStagePositionY, -1,
                         static_cast<int32_t>(std::lround(Position.y())), 0, requestY) != 0)
    return swRefused;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  auto done = [](int32_t Request) {
    TRequestStatus status{};
    // A request the library no longer knows has ended.
    return DVDC_GetRequestStatus(Request, status) != 0 || status != rsRunning;
  };
  while (true) {
    // Asked first, so a stop wins even over a finished move; an empty function means keep waiting.
    if (KeepWaiting && !KeepWaiting()) return swStopped;
    // Checked before the deadline, so a move that has ended counts as done even with a timeout of
    // 0.
    if (done(requestX) && done(requestY)) return swDone;
    if (std::chrono::steady_clock::now() >= deadline) return swTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace vsk
