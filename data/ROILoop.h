#pragma once
// A free-hand region: a polygon of loop points, closed when its first and last points are equal.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "data/ROIElement.h"

namespace vsk {

struct TLoopPoint {
  double x1 = 0;  // x
  double x2 = 0;  // y
  bool operator==(const TLoopPoint&) const = default;
};

// Only a closed loop of three or more points selects anything. The bounding box covers every
// point ever set and never shrinks; a new loop's box is empty (it starts at plus and minus the
// largest single-precision value).
class TROILoop : public TROIRubber {
  VSK_ROI_KIND(TROILoop, "TROILoop")

 public:
  TROILoop();
  ~TROILoop() override;

  // A point outside the loop reads as (NaN, NaN).
  TLoopPoint GetPoints(int32_t pointIndex) const;
  // Stores the point and widens the box to it; outside the loop: nothing.
  void SetPoints(int32_t pointIndex, TLoopPoint value);
  int32_t GetNumLoopPoints() const { return static_cast<int32_t>(FLoopPoints.size()); }
  int32_t NumLoopPoints() const { return GetNumLoopPoints(); }
  // New points are (0, 0) and leave the box as it is; a negative count empties the loop.
  void SetNumLoopPoints(int32_t count);
  const std::vector<TLoopPoint>& Points() const { return FLoopPoints; }

  // Adds a point while keeping the loop closed: the new point goes before the last one, which
  // repeats the first; then the loop is simplified.
  void AddPoint(double x, double y);
  // Drops repeated points, then (from ten points on) every point whose triangle with its
  // neighbours is at most a millionth of the box's area, smallest first. The first and last
  // points stay, so a closed loop stays closed.
  void SimplifyROILoop();

  // Crossings of a ray towards smaller x: each edge covers its lower end, not its upper one,
  // and a point on an edge adds no crossing. An open or too short loop answers false, also
  // when inverted.
  bool IsInROI(double x, double y) const override;
  void Assign(const TROIElement& source) override;

 protected:
  void DoSaveToXML(pugi::xml_node node) const override;
  void DoLoadFromXML(pugi::xml_node node) override;

 private:
  struct TEdgeBands;

  void Widen(double x, double y);
  // The loop's edges sorted into horizontal bands, built on the first test after a change (by
  // whichever thread comes first) and dropped by every change.
  const TEdgeBands& Bands() const;
  void Changed();
  int32_t CrossingsThrough(double x, double y) const;

  std::vector<TLoopPoint> FLoopPoints;
  mutable std::atomic<const TEdgeBands*> FBands{nullptr};
  mutable std::unique_ptr<TEdgeBands> FBandsStore;
  mutable std::mutex FBandsLock;
};

}  // namespace vsk
