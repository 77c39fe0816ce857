/*
 * Tests points against a polygon by counting the edges that a ray towards smaller x crosses, and
 * edits, thins out, copies and stores that polygon. Small loops are scanned edge by edge; larger
 * ones go through an index of horizontal bands that the first test builds and later tests share.
 * Code that alters FLoopPoints must call Changed afterwards, or tests would go on using the edges
 * of the old shape. The bounding box is widened as points are set; it rejects far points early and
 * sets the scale for simplification.
 */
#include "data/ROILoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <queue>

#include "data/ROISupport.h"

namespace vsk {

namespace {

constexpr double kMaxSingle = 3.4028234663852886E+38;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Below this many points the edges are scanned one by one.
constexpr size_t kBandsFromPoints = 32;
constexpr int32_t kMaxBands = 1 << 16;

struct TEdge {
  double xa, ya, xb, yb;
};

// Whether the edge crosses the ray from (x, y) towards smaller x. An edge with a NaN coordinate
// never does.
inline bool HasNaN(const TEdge& e) {
  return std::isnan(e.xa) || std::isnan(e.ya) || std::isnan(e.xb) || std::isnan(e.yb);
}

// The sign of t tells on which side of the edge the point lies, and the edge's direction tells
// which sign means a crossing. For the edge (0, 0) to (10, 10) and the point (8, 4), t = -8 * 6 +
// 4 * 2 = -40 on a rising edge, so it counts. NaN is tested separately because std::min and
// std::max can hide it.
inline bool Crosses(const TEdge& e, double x, double y) {
  const double ylo = std::min(e.ya, e.yb), yhi = std::max(e.ya, e.yb);
  if (!(ylo <= y && y <= yhi) || HasNaN(e)) return false;
  if (std::min(e.xa, e.xb) > x) return false;
  // Right of both ends and below the upper one the edge must cross, so the product is spared. At y
  // == yhi the last line answers false, which keeps a vertex shared by two edges from counting
  // twice.
  if (x > std::max(e.xa, e.xb) && y != yhi) return true;
  const double t = (e.xa - x) * (e.yb - y) - (e.ya - y) * (e.xb - x);
  return e.ya <= y ? e.yb > y && t < 0 : e.yb <= y && t > 0;
}

// Twice the area of the triangle of three points, as single precision holds it.
float TriangleWeight(const TLoopPoint& a, const TLoopPoint& b, const TLoopPoint& c) {
  return static_cast<float>(
      std::fabs(a.x1 * b.x2 + b.x1 * c.x2 + c.x1 * a.x2 - a.x1 * c.x2 - b.x1 * a.x2 - c.x1 * b.x2));
}

}  // namespace

// The loop's edges by horizontal band: the band of a height is monotonic in it, so an edge
// stored in every band from that of its lower to that of its upper end is found by any point
// whose height the edge spans. Horizontal edges never count a crossing and are left out.
struct TROILoop::TEdgeBands {
  double YLow = 0, YHigh = -1;  // the heights that any stored edge spans
  double Scale = 0;
  int32_t Count = 0;
  std::vector<uint32_t> Start;  // the edges of band b: Start[b] to Start[b + 1]
  std::vector<TEdge> Edges;

  // Heights outside the stored range are clamped to the first or last band. With YLow 0, YHigh 100
  // and 50 bands, Scale is 0.5: height 30 falls in band 15, while height 100 gives 50 and is
  // clamped to 49.
  int32_t Band(double y) const {
    const double t = (y - YLow) * Scale;
    if (!(t > 0)) return 0;
    if (t >= Count) return Count - 1;
    return static_cast<int32_t>(t);
  }

  explicit TEdgeBands(const std::vector<TLoopPoint>& points) {
    std::vector<TEdge> edges;
    edges.reserve(points.size());
    for (size_t i = 1; i < points.size(); ++i) {
      const TEdge e{points[i - 1].x1, points[i - 1].x2, points[i].x1, points[i].x2};
      if (HasNaN(e) || e.ya == e.yb) continue;
      if (edges.empty()) YLow = YHigh = e.ya;
      YLow = std::min({YLow, e.ya, e.yb});
      YHigh = std::max({YHigh, e.ya, e.yb});
      edges.push_back(e);
    }
    if (edges.empty()) return;
    const double span = YHigh - YLow;
    // One band per edge, up to kMaxBands; an infinite span cannot be scaled and gets a single
    // band.
    Count = std::isfinite(span) && span > 0
                ? static_cast<int32_t>(std::min<size_t>(edges.size(), static_cast<size_t>(kMaxBands)))
                : 1;
    // Fewer bands while long edges would be stored in too many of them.
    for (;;) {
      // Halving stops once edges take up at most eight bands on average. 64 edges that each span
      // the full height need 4096 entries at 64 bands and 512 at 8 bands, where the loop ends.
      Scale = Count > 1 ? Count / span : 0;
      size_t stored = 0;
      for (const TEdge& e : edges) stored += Band(std::max(e.ya, e.yb)) - Band(std::min(e.ya, e.yb)) + 1;
      if (Count == 1 || stored <= 8 * edges.size()) break;
      Count /= 2;
    }
    Start.assign(static_cast<size_t>(Count) + 1, 0);
    // Counting sort: sizes are gathered one slot ahead, so that the running sum turns them into
    // start offsets. Sizes 2, 0, 3 become Start = 0, 2, 2, 5. The filling pass must visit the same
    // bands as this one.
    for (const TEdge& e : edges)
      for (int32_t b = Band(std::min(e.ya, e.yb)), last = Band(std::max(e.ya, e.yb)); b <= last; ++b)
        ++Start[b + 1];
    for (int32_t b = 0; b < Count; ++b) Start[b + 1] += Start[b];
    Edges.resize(Start[Count]);
    std::vector<uint32_t> next(Start.begin(), Start.end() - 1);
    for (const TEdge& e : edges)
      for (int32_t b = Band(std::min(e.ya, e.yb)), last = Band(std::max(e.ya, e.yb)); b <= last; ++b)
        Edges[next[b]++] = e;
  }
};

TROILoop::TROILoop() {
  FXMin = FYMin = kMaxSingle;
  FXMax = FYMax = -kMaxSingle;
}

TROILoop::~TROILoop() = default;

// Frees the index that Bands hands out by reference, so a change must not overlap with a test
// running on another thread.
void TROILoop::Changed() {
  if (!FBands.load(std::memory_order_relaxed)) return;
  const std::lock_guard lock(FBandsLock);
  FBands.store(nullptr, std::memory_order_relaxed);
  FBandsStore.reset();
}

// The acquire load pairs with the release store, so a thread that sees the pointer also sees the
// finished index. Threads that arrive during the build wait for the lock and then find FBandsStore
// filled.
const TROILoop::TEdgeBands& TROILoop::Bands() const {
  if (const TEdgeBands* bands = FBands.load(std::memory_order_acquire)) return *bands;
  const std::lock_guard lock(FBandsLock);
  if (!FBandsStore) FBandsStore = std::make_unique<TEdgeBands>(FLoopPoints);
  FBands.store(FBandsStore.get(), std::memory_order_release);
  return *FBandsStore;
}

// The tests are independent because the first point of an empty box must set both the minimum and
// the maximum. NaN fails each comparison and leaves the box alone.
void TROILoop::Widen(double x, double y) {
  if (x < FXMin) FXMin = x;
  if (x > FXMax) FXMax = x;
  if (y < FYMin) FYMin = y;
  if (y > FYMax) FYMax = y;
}

TLoopPoint TROILoop::GetPoints(int32_t pointIndex) const {
  if (pointIndex < 0 || pointIndex >= GetNumLoopPoints()) return {kNaN, kNaN};
  return FLoopPoints[static_cast<size_t>(pointIndex)];
}

void TROILoop::SetPoints(int32_t pointIndex, TLoopPoint value) {
  if (pointIndex < 0 || pointIndex >= GetNumLoopPoints()) return;
  FLoopPoints[static_cast<size_t>(pointIndex)] = value;
  Widen(value.x1, value.x2);
  Changed();
}

void TROILoop::SetNumLoopPoints(int32_t count) {
  FLoopPoints.resize(static_cast<size_t>(std::max(count, 0)));
  Changed();
}

void TROILoop::AddPoint(double x, double y) {
  FLoopPoints.emplace_back();
  const size_t n = FLoopPoints.size();
  if (n == 1) {
    FLoopPoints[0] = {x, y};
  } else {
    FLoopPoints[n - 2] = {x, y};
    FLoopPoints[n - 1] = FLoopPoints[0];
  }
  // The box has to include the new point before SimplifyROILoop derives its area limit from it.
  Widen(x, y);
  Changed();
  SimplifyROILoop();
}

int32_t TROILoop::CrossingsThrough(double x, double y) const {
  int32_t crossings = 0;
  if (FLoopPoints.size() < kBandsFromPoints) {
    for (size_t i = 1; i < FLoopPoints.size(); ++i) {
      const TEdge e{FLoopPoints[i - 1].x1, FLoopPoints[i - 1].x2, FLoopPoints[i].x1, FLoopPoints[i].x2};
      crossings += Crosses(e, x, y) ? 1 : 0;
    }
    return crossings;
  }
  const TEdgeBands& bands = Bands();
  // Without stored edges Start is empty and must not be indexed. The negated range test also turns
  // away a NaN height.
  if (bands.Count == 0 || !(y >= bands.YLow && y <= bands.YHigh)) return 0;
  const int32_t band = bands.Band(y);
  for (uint32_t k = bands.Start[band], end = bands.Start[band + 1]; k < end; ++k)
    crossings += Crosses(bands.Edges[k], x, y) ? 1 : 0;
  return crossings;
}

bool TROILoop::IsInROI(double x, double y) const {
  const size_t n = FLoopPoints.size();
  if (n < 3) {
    if (roi::DebugLogging()) roi::DebugLog("NumLoopPoints < 3");
    return false;
  }
  if (!(FLoopPoints.front() == FLoopPoints.back())) {
    if (roi::DebugLogging()) roi::DebugLog("First and last point in loop do not have equal coordinates.");
    return false;
  }
  bool inside = false;
  // Outside the box the point counts as not inside, which an inverted loop then turns into true.
  if (x >= FXMin && x <= FXMax && y >= FYMin && y <= FYMax) inside = CrossingsThrough(x, y) % 2 == 1;
  return inside != IsInverted();
}

void TROILoop::SimplifyROILoop() {
  const bool logging = roi::DebugLogging();
  if (logging) roi::DebugLog("SimplifyROILoop: OldNP = " + std::to_string(FLoopPoints.size()));
  if (FLoopPoints.size() < 3) return;

  const size_t before = FLoopPoints.size();
  // Compacts in place: kept never passes i, so point i - 1 still holds its old value when it is
  // compared. A, A, B, A becomes A, B, A. Points with a NaN coordinate never compare equal and
  // stay.
  size_t kept = 1;
  for (size_t i = 1; i < before; ++i)
    if (!(FLoopPoints[i] == FLoopPoints[i - 1])) FLoopPoints[kept++] = FLoopPoints[i];
  FLoopPoints.resize(kept);
  Changed();
  if (logging)
    roi::DebugLog("SimplifyROILoop: removed " + std::to_string(before - kept) + " duplicate points");
  const auto started = std::chrono::steady_clock::now();

  const size_t m = FLoopPoints.size();
  if (m < 10) {
    if (logging) roi::DebugLog("SimplifyROILoop not enough LoopPoints.");
    return;
  }
  const float area = static_cast<float>(std::fabs((FXMax - FXMin) * (FYMax - FYMin)));
  if (area == 0) {
    if (logging) roi::DebugLog("SimplifyROILoop area of bounding box is zero.");
    return;
  }
  // A box of 100 by 50 gives a limit of 0.005.
  const double limit = static_cast<double>(area) * 1E-6;

  // Repeatedly removes the inner point of smallest weight (the first of equal ones), each point
  // knowing its current neighbours; a heap of weights replaces the scan over all points, entries
  // that a recomputed weight outdated being skipped when they come up.
  std::vector<float> weight(m, std::numeric_limits<float>::max());
  std::vector<uint32_t> version(m, 0), prev(m), next(m);
  std::vector<uint8_t> removed(m, 0);
  for (size_t k = 0; k < m; ++k) {
    prev[k] = static_cast<uint32_t>(k == 0 ? 0 : k - 1);
    next[k] = static_cast<uint32_t>(k + 1 < m ? k + 1 : k);
  }
  struct TCandidate {
    float Weight;
    uint32_t Index, Version;
  };
  // NaN weights count as the largest; equal weights go by position.
  const auto later = [](const TCandidate& a, const TCandidate& b) {
    // The queue serves the element that sorts last, so returning true for the larger weight brings
    // the smallest to the top.
    const bool aNaN = std::isnan(a.Weight), bNaN = std::isnan(b.Weight);
    if (aNaN != bNaN) return aNaN;
    if (!aNaN && a.Weight != b.Weight) return a.Weight > b.Weight;
    return a.Index > b.Index;
  };
  std::priority_queue<TCandidate, std::vector<TCandidate>, decltype(later)> heap(later);
  const auto reweigh = [&](uint32_t k) {
    weight[k] = TriangleWeight(FLoopPoints[prev[k]], FLoopPoints[k], FLoopPoints[next[k]]);
    // Raising the version invalidates the point's earlier heap entries, which cannot be taken out
    // of the queue directly. After a second weighing, the entry with version 1 no longer matches
    // and is skipped.
    heap.push({weight[k], k, ++version[k]});
  };
  for (uint32_t k = 1; k + 1 < m; ++k) reweigh(k);
  while (!heap.empty()) {
    const TCandidate top = heap.top();
    heap.pop();
    if (removed[top.Index] || top.Version != version[top.Index]) continue;
    // The weight is twice the area, hence the half. As the smallest current weight is on top, the
    // remaining ones exceed the limit too.
    if (static_cast<double>(top.Weight) / 2 > limit) break;
    removed[top.Index] = 1;
    const uint32_t p = prev[top.Index], q = next[top.Index];
    next[p] = q;
    prev[q] = p;
    // The end points are never weighed, so they never enter the heap and cannot be removed.
    if (p != 0) reweigh(p);
    if (q != m - 1) reweigh(q);
  }

  size_t count = 0;
  for (size_t k = 0; k < m; ++k)
    if (!removed[k]) FLoopPoints[count++] = FLoopPoints[k];
  FLoopPoints.resize(count);
  Changed();
  if (logging) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    roi::DebugLog("SimplifyROILoop: " + std::to_string(ms) + " ms");
    roi::DebugLog("SimplifyROILoop: OldNP=" + std::to_string(m) + ", NP=" + std::to_string(count));
  }
}

void TROILoop::Assign(const TROIElement& source) {
  TROIRubber::Assign(source);
  const auto* loop = dynamic_cast<const TROILoop*>(&source);
  if (!loop || loop == this) return;
  // Going through SetPoints widens this loop's box to the copied points.
  SetNumLoopPoints(loop->GetNumLoopPoints());
  for (int32_t i = 0; i < loop->GetNumLoopPoints(); ++i)
    SetPoints(i, loop->FLoopPoints[static_cast<size_t>(i)]);
}

void TROILoop::DoSaveToXML(pugi::xml_node node) const {
  TROIRubber::DoSaveToXML(node);
  std::string text;
  for (const TLoopPoint& p : FLoopPoints) text += roi::LoopPointText(p.x1, p.x2) + "\r\n";
  if (!text.empty()) node.text().set(text.c_str());
}

void TROILoop::DoLoadFromXML(pugi::xml_node node) {
  TROIRubber::DoLoadFromXML(node);
  // Lines end with CR LF or LF alone; a line that is not two numbers is left out.
  const std::string_view text = node.text().get();
  std::vector<TLoopPoint> points;
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a last line without a line feed this lies past the end of the text, which ends the
    // loop.
    start = end + 1;
    ++lineNumber;
    // A carriage return left here would become part of the second number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    TLoopPoint p;
    if (roi::ParseLoopPoint(line, p.x1, p.x2)) {
      points.push_back(p);
    } else if (roi::DebugLogging()) {
      roi::DebugLog("TROILoop.LoadFromXML: line " + std::to_string(lineNumber) +
                    " is no loop point, skipped");
    }
  }
  SetNumLoopPoints(static_cast<int32_t>(std::min<size_t>(points.size(), INT32_MAX)));
  for (int32_t i = 0; i < GetNumLoopPoints(); ++i) SetPoints(i, points[static_cast<size_t>(i)]);
}

}  // namespace vsk
