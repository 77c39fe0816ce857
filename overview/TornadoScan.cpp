#include "overview/TornadoScan.h"

#include <algorithm>
#include <cmath>

namespace vsk {

namespace {
constexpr double kDegree = 0.017453292519943295;
constexpr double kTurn = 6.283185307179586;
}  // namespace

TTornadoScan::TTornadoScan(int32_t AMaxX, int32_t AMaxY)
    : FOffsetX(std::max(AMaxX, 1) / 2),
      FOffsetY(std::max(AMaxY, 1) / 2),
      FMaxX(std::max(AMaxX, 1)),
      FMaxY(std::max(AMaxY, 1)) {
  Clear();
}

void TTornadoScan::Clear() {
  FData.assign(static_cast<size_t>(FMaxX) * static_cast<size_t>(FMaxY), 0);
  FEmpty = FMaxX * FMaxY;
  FLeftOverSorted = false;
  FLeftOver.clear();
  FLeftOverNext = 0;
}

void TTornadoScan::Mark(int32_t X, int32_t Y) {
  uint8_t& cell = FData[static_cast<size_t>(X) * FMaxY + Y];
  if (cell == 0) {
    cell = 1;
    --FEmpty;
  }
}

bool TTornadoScan::GetIsSelected(int32_t X, int32_t Y) const {
  return Inside(X, Y) && FData[static_cast<size_t>(X) * FMaxY + Y] != 0;
}

QPoint TTornadoScan::StartTornado() {
  if (Inside(FOffsetX, FOffsetY)) Mark(FOffsetX, FOffsetY);
  FAngle = 0;
  FLeftOverSorted = false;
  FLeftOver.clear();
  FLeftOverNext = 0;
  // The farthest cell centre from the spiral's centre, plus one cell: beyond that radius no
  // rounded spiral point lands in the grid.
  double farthest = 0;
  for (const int32_t cx : {0, FMaxX - 1})
    for (const int32_t cy : {0, FMaxY - 1})
      farthest = std::max(farthest, std::hypot(double(cx - FOffsetX), double(cy - FOffsetY)));
  FEndAngle = (farthest + 1.0) * kTurn;
  return {0, 0};
}

QPoint TTornadoScan::NextLeftOver() {
  if (!FLeftOverSorted) {
    FLeftOverSorted = true;
    for (int32_t x = 0; x < FMaxX; ++x)
      for (int32_t y = 0; y < FMaxY; ++y)
        if (!GetIsSelected(x, y)) FLeftOver.emplace_back(x - FOffsetX, y - FOffsetY);
    // Nearest first; equal distances in the spiral's own sense of turning (from negative y
    // through negative x), so the order stays the same for the same grid and centre.
    auto key = [](const QPoint& p) {
      return std::pair(int64_t{p.x()} * p.x() + int64_t{p.y()} * p.y(),
                       std::atan2(-double(p.x()), double(p.y())));
    };
    std::stable_sort(FLeftOver.begin(), FLeftOver.end(),
                     [&](const QPoint& a, const QPoint& b) { return key(a) < key(b); });
  }
  while (FLeftOverNext < FLeftOver.size()) {
    const QPoint p = FLeftOver[FLeftOverNext++];
    if (!GetIsSelected(FOffsetX + p.x(), FOffsetY + p.y())) {
      Mark(FOffsetX + p.x(), FOffsetY + p.y());
      return p;
    }
  }
  return {0, 0};
}

QPoint TTornadoScan::GetNextPoint() {
  for (;;) {
    // Every cell handed out: the walk is over (the spiral would only sweep on outside).
    if (FEmpty == 0) return {0, 0};
    if (FAngle > FEndAngle) return NextLeftOver();
    FAngle += kDegree;
    const double r = FAngle / kTurn;
    const int32_t dx = static_cast<int32_t>(std::nearbyint(r * std::sin(FAngle)));
    const int32_t dy = static_cast<int32_t>(std::nearbyint(r * std::cos(FAngle)));
    const int32_t x = FOffsetX + dx;
    const int32_t y = FOffsetY + dy;
    if (Inside(x, y) && FData[static_cast<size_t>(x) * FMaxY + y] == 0) {
      Mark(x, y);
      return {dx, dy};
    }
  }
}

}  // namespace vsk
