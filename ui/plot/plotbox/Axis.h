#pragma once
// One axis of a script plot area: its limits and scale, options, title and unit, and the
// mapping between values and canvas pixels along the line from Start to Stop that the area lays
// out. Before each drawing the area asks it for the room it needs (which also picks the tick
// step and the order-of-magnitude prefix), then it draws its grid inside the plot rectangle and
// its line, ticks, labels and title outside.

#include <QPoint>

#include <cmath>
#include <cstdint>
#include <string>

#include "ui/plot/plotbox/Canvas.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"
#include "ui/plot/plotbox/PlotBoxStyles.h"

namespace vsk::scriptplot {

enum TAxisScale : uint8_t { atLin, atLog };
enum TAxisPosition : uint8_t { apBottom, apLeft, apTop, apRight };

enum TAxisOption : uint8_t {
  aoMinFixed,
  aoMaxFixed,
  aoShowTics,
  aoShowLabels,
  aoShowTitle,
  aoMajorGrid,
  aoMinorGrid,
  aoForceWidth,
  aoForceNoExp,
  aoForceInteger
};
// A set of TAxisOption, one bit per option.
using TAxisOptions = uint16_t;
constexpr TAxisOptions AxisOptionBit(TAxisOption Option) {
  return static_cast<TAxisOptions>(1u << Option);
}

// The step mantissas an axis chooses from, with the minor lines between two major ones.
struct TIncrementStep {
  double Mantissa;
  int32_t MinorNo;
  bool NotInteger;  // never chosen with aoForceInteger
};
// Rows 1 to 18 at indices 1 to 18 (index 0 unused).
extern const TIncrementStep IncrementSteps[19];
// The prefix characters of the orders of magnitude -8 … 8 (UTF-8; index 0 a blank).
const char* PrefixChar(int32_t k);
// The units that take a prefix character: m, s, A, K, mol, Hz, N, Pa, J, W, C, V, F, T, H, l,
// g, Cnts, cps.
extern const char* const PrefixableUnits[19];

// The value-to-pixel mapping of an axis as it stands, for many points at a time.
class TAxisMapping {
 public:
  TAxisMapping() = default;
  // Canvas point of a value on the axis line.
  QPoint Place(double Value) const;
  // The point moved by the axis offset of the value.
  QPoint Shift(QPoint Position, double Value) const;

 private:
  friend class TAxis;
  bool FEqual = true, FLog = false, FLogValid = false;
  double FMin = 0, FMax = 0;
  QPoint FStart, FStop;
  double FFactorX = 0, FFactorY = 0;  // pixels per unit, or per unit of ln on a log axis
};

class TAxis {
 public:
  // Every field zero or empty: no options, linear, both limits 0, both points at the origin.
  TAxis() = default;

  // Every setting and the layout state except Increment.
  void Assign(const TAxis& Axis);

  TAxisOptions Options() const { return FOptions; }
  void SetOptions(TAxisOptions Value) { FOptions = Value; }
  bool HasOption(TAxisOption Option) const { return (FOptions & AxisOptionBit(Option)) != 0; }
  void Include(TAxisOption Option) { FOptions |= AxisOptionBit(Option); }
  void Exclude(TAxisOption Option) { FOptions &= static_cast<TAxisOptions>(~AxisOptionBit(Option)); }
  TAxisScale Scale() const { return FAxisScale; }
  void SetScale(TAxisScale Value) { FAxisScale = Value; }
  // The values at Start and at Stop.
  double Min() const { return FMin; }
  void SetMin(double Value) { FMin = Value; }
  double Max() const { return FMax; }
  void SetMax(double Value) { FMax = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }
  const std::string& AxUnit() const { return FaxUnit; }
  void SetAxUnit(std::string Value) { FaxUnit = std::move(Value); }
  // The side of the plot rectangle the axis belongs to.
  TAxisPosition TextPosition() const { return FTextPosition; }
  void SetTextPosition(TAxisPosition Value) { FTextPosition = Value; }
  bool IsHorizontal() const { return FTextPosition == apBottom || FTextPosition == apTop; }
  int32_t ForcedWidth() const { return FForcedWidth; }
  void SetForcedWidth(int32_t Value) { FForcedWidth = Value; }
  // Label values are divided by it.
  double OOM() const { return DivideFac; }

  QPoint Place(double Value) const { return Mapping().Place(Value); }
  QPoint Shift(QPoint Position, double Value) const { return Mapping().Shift(Position, Value); }
  TAxisMapping Mapping() const;
  // The value under a pointer coordinate (x of a horizontal axis, y of a vertical one), rounded
  // one decade finer than half a pixel's worth.
  double PosToValue(int32_t Pos) const;
  // Chooses Increment, MinorNo, Prefix and DivideFac for major steps at least MinDist pixels
  // apart.
  void SetIncrement(int32_t MinDist);
  // Runs the step choice and returns the room the axis needs outside the plot rectangle; sets
  // VertTextShift.
  int32_t GetWidth(TCanvas& Canvas, const TStyleRec& Styles, bool GetForced);
  // Line, ticks, labels and title.
  void Draw(TCanvas& Canvas, const TStyleRec& Styles);
  // Grid lines across the rectangle.
  void DrawGrid(TCanvas& Canvas, const TRect& ClipRect, const TStyleRec& Styles);
  // The read-out text with prefix and unit; empty on a linear axis whose step was never chosen.
  std::string GetOutTxt(double Value) const;
  void GetOrderOfMagnitude(double& Fac, std::string& APrefix) const;
  // Equal limits spread around their value, NaN or infinite ones replaced.
  void ValidateMinMax();
  bool HasPrefixableUnit() const;

  // Major step in axis units; 0 until the first step choice.
  double Increment = 0;
  // A limit has already been taken while rescaling to the data.
  bool MinSet = false, MaxSet = false;
  // A prefix character, a power of ten ("10^6|"), a single blank, or empty.
  std::string Prefix;
  double DivideFac = 0;
  // The distance between the line of a side axis and its title.
  int32_t VertTextShift = 0;
  int32_t MinorNo = 0;
  // The canvas points of the axis ends, set by the area's layout.
  QPoint Start, Stop;

 private:
  bool SquaredUnit() const;
  void DrawLabels(TCanvas& Canvas, int32_t& LabelHeight);
  void DrawTitle(TCanvas& Canvas, const TStyleRec& Styles, int32_t LabelHeight);

  TAxisOptions FOptions = 0;
  TAxisScale FAxisScale = atLin;
  double FMin = 0, FMax = 0;
  std::string FTitle, FaxUnit;
  TAxisPosition FTextPosition = apBottom;
  int32_t FForcedWidth = 0;
};

// Inline, as curves map every point through them.

namespace axis_detail {

// Pixel coordinates saturate here, half of the 32-bit range, so that sums of two stay in range.
inline constexpr double kSaturated = 1073741823.0;

inline bool Fits(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

inline int32_t Saturated(double v) {
  return v > 0 ? static_cast<int32_t>(kSaturated) : -static_cast<int32_t>(kSaturated);
}

// The coordinate at an offset from a start, saturated for far-away offsets; false when the sum
// leaves the 32-bit range.
inline bool OffsetCoordinate(int32_t start, double offset, int32_t& c) {
  if (offset > kSaturated + 0.5 || offset < -kSaturated - 0.5) {
    c = Saturated(offset);
    return true;
  }
  const int64_t v = int64_t{start} + GuardedRound(offset);
  c = static_cast<int32_t>(v);
  return Fits(v);
}

}  // namespace axis_detail

inline QPoint TAxisMapping::Place(double Value) const {
  using namespace axis_detail;
  if (FEqual) return QPoint(0, 0);
  int32_t x = 0, y = 0;
  if (!FLog) {
    if (!OffsetCoordinate(FStart.x(), FFactorX * (Value - FMin), x) ||
        !OffsetCoordinate(FStart.y(), FFactorY * (Value - FMin), y))
      return QPoint(0, 0);
    return QPoint(x, y);
  }
  if (Value > 0 && FLogValid) {
    const double l = std::log(Value / FMin);
    const int64_t vx = int64_t{FStart.x()} + GuardedRound(FFactorX * l),
                  vy = int64_t{FStart.y()} + GuardedRound(FFactorY * l);
    if (!Fits(vx) || !Fits(vy)) return QPoint(0, 0);
    return QPoint(static_cast<int32_t>(vx), static_cast<int32_t>(vy));
  }
  // Zero or below on a logarithmic axis: one axis length before the start.
  const int64_t mx = 2 * int64_t{FStart.x()} - FStop.x(), my = 2 * int64_t{FStart.y()} - FStop.y();
  if (!Fits(mx) || !Fits(my)) return QPoint(0, 0);
  return QPoint(static_cast<int32_t>(mx), static_cast<int32_t>(my));
}

inline QPoint TAxisMapping::Shift(QPoint Position, double Value) const {
  using namespace axis_detail;
  if (FEqual) return Position;
  int32_t x = 0, y = 0;
  if (!FLog) {
    // Far-away offsets saturate as in Place, so that a point far beyond the limits still lies
    // beyond them.
    if (!OffsetCoordinate(Position.x(), FFactorX * (Value - FMin), x) ||
        !OffsetCoordinate(Position.y(), FFactorY * (Value - FMin), y))
      return Position;
    return QPoint(x, y);
  }
  if (Value > 0 && FLogValid) {
    const double l = std::log(Value / FMin);
    auto coordinate = [](int32_t p, double offset) {
      const double v = p + offset;
      return v > kSaturated + 0.5 || v < -kSaturated - 0.5 ? Saturated(v) : GuardedRound(v);
    };
    return QPoint(coordinate(Position.x(), FFactorX * l), coordinate(Position.y(), FFactorY * l));
  }
  const int64_t mx = int64_t{Position.x()} + FStart.x() - FStop.x(),
                my = int64_t{Position.y()} + FStart.y() - FStop.y();
  if (!Fits(mx) || !Fits(my)) return Position;
  return QPoint(static_cast<int32_t>(mx), static_cast<int32_t>(my));
}

}  // namespace vsk::scriptplot
