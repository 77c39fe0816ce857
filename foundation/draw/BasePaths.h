#pragma once
// Drawings made of named filled polygons (traced from an SVG drawing) that scale into any
// rectangle and paint with an outline pass and a fill pass in which each path can glow towards
// the highlight colour, pulse, or show white. The focus slider and the hardware controller's
// cockpit are such drawings; subclasses add their paths in their constructors.

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk {

// The glow colour of paths under the mouse (RGB 255, 160, 32).
constexpr TColor PathHighlightColor = 0x20A0FF;

// Each of the four bytes mixed as a × x + b × (1 − x).
TColor IntermedCol(TColor a, TColor b, float x);

struct TPathPoint {
  double x = 0, y = 0;
};

// One filled polygon of a drawing, in path units (all within −10..10).
class TPath {
 public:
  const std::string& Name() const { return FName; }
  float RelPenWidth() const { return FRelPenWidth; }
  void SetRelPenWidth(float v) { FRelPenWidth = v; }
  TColor PenColor() const { return FPenColor; }
  void SetPenColor(TColor c) { FPenColor = c; }
  Qt::BrushStyle BrushStyle() const { return FBrushStyle; }
  void SetBrushStyle(Qt::BrushStyle s) { FBrushStyle = s; }
  TColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(TColor c) { FBrushColor = c; }
  float Glow() const { return FGlow; }
  void SetGlow(float g) { FGlow = g; }
  float CurrGlow() const { return FCurrGlow; }
  bool Highlight() const { return FHighlight; }
  void SetHighlight(bool h) { FHighlight = h; }
  bool Active() const { return FActive; }
  void SetActive(bool a) { FActive = a; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  // Mean of the plotted points of the last drawing, in buffer pixels.
  QPoint Center() const { return FCenter; }
  double CX() const { return FCX; }
  double CY() const { return FCY; }
  double DX() const { return FDX; }
  double DY() const { return FDY; }
  const std::vector<TPathPoint>& Points() const { return FPoints; }
  const std::vector<QPoint>& Plotted() const { return FPlotted; }

  // Scales about the mean point.
  void Scale(double s);
  // Stretches the x extent to newDX about the mean point; nothing while the extent is 0.
  void ScaleDX(double newDX);
  void ScaleDY(double newDY);
  // Scales both axes so the x (y) extent becomes newDX (newDY); nothing while it is 0.
  void ScaleToDX(double newDX);
  void ScaleToDY(double newDY);
  // Moves the mean point.
  void SetCX(double x);
  void SetCY(double y);
  // Moves the plotted centre to p (buffer pixels); nothing before the first drawing.
  void SetCenter(const QPoint& p);

 private:
  friend class TBasePaths;
  double FLastSCL = 0;
  float FCurrGlow = 0;
  std::vector<TPathPoint> FPoints;
  std::vector<QPoint> FPlotted;
  TColor FBrushColor = clWhite;
  std::string FName;
  Qt::BrushStyle FBrushStyle = Qt::SolidPattern;
  float FGlow = 0;
  TColor FPenColor = clBlack;
  bool FActive = false;
  float FRelPenWidth = 0;
  QPoint FCenter;
  double FCX = 0, FCY = 0;
  double FDX = 0, FDY = 0;
  bool FVisible = true;
  bool FHighlight = false;
};

// A set of paths sharing one coordinate system centred on the origin.
class TBasePaths {
 public:
  TBasePaths();
  virtual ~TBasePaths();
  TBasePaths(const TBasePaths&) = delete;
  TBasePaths& operator=(const TBasePaths&) = delete;

  void AddPath(std::string_view name, float relPenWidth, TColor penColor, Qt::BrushStyle brushStyle,
               TColor brushColor, bool active, const std::vector<TPathPoint>& points);

  int32_t Count() const { return static_cast<int32_t>(FPathData.size()); }
  // Null when out of range.
  TPath* Items(int32_t i) const;
  // The last path of that name; null when there is none.
  TPath* ItemsByIdent(std::string_view ident) const;
  int32_t IdentToIndex(std::string_view ident) const;
  std::string IndexToIdent(int32_t i) const;

  void SetGlow(std::string_view ident, float value);
  // −1 when there is no such path.
  float GetGlow(std::string_view ident) const;
  void SetHighlight(std::string_view ident, bool value);
  bool GetHighlight(std::string_view ident) const;

  // The topmost path (with activeOnly: of the active ones) whose plotted polygon holds the
  // point; −1 when none.
  int32_t OverIndex(int x, int y, bool activeOnly) const;

  // Scales every path into the rectangle, leaving 10 × antiAlias pixels free on each side.
  virtual void DrawToCanvas(QPainter& canvas, const QRect& drawRect, int antiAlias);
  // Every path at `scale` pixels per unit with the named one centred and picked out.
  virtual void DrawDetailToCanvas(QPainter& canvas, const QRect& drawRect, std::string_view ident,
                                  double scale);
  void DrawCenteredText(QPainter& canvas, std::string_view ident, const QString& text) const;
  void DrawDetailCenteredText(QPainter& canvas, std::string_view ident, const QString& text,
                              const QRect& drawRect) const;

  // The SVG document the paths were taken from.
  const std::string& SourceText() const { return FSourceText; }
  bool SaveSVGToFile(const std::string& fileName) const;

  int32_t Scale() const { return FScl; }
  QRect DrawRect() const { return FDrawRect; }
  float DX() const { return FDX; }
  float DY() const { return FDY; }
  // Some path still shows a glow above 0.01.
  bool HasBlinker() const;
  bool BlockBlink() const { return FBlockBlink; }
  void SetBlockBlink(bool v) { FBlockBlink = v; }
  bool TimerBlocked() const { return FTimerBlocked; }
  void SetTimerBlocked(bool v) { FTimerBlocked = v; }
  TColor OutLineColor() const { return FOutlineColor; }
  void SetOutLineColor(TColor c) { FOutlineColor = c; }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor c) { FBackgroundColor = c; }

  // The milliseconds that time the pulse of glowing paths (the system's tick count).
  void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }

 protected:
  void SetSourceText(std::string text) { FSourceText = std::move(text); }

 private:
  std::vector<std::unique_ptr<TPath>> FPathData;
  int32_t FScl = 0;
  QRect FDrawRect;
  std::string FSourceText;
  TColor FOutlineColor = clBlack;
  float FDX = 0, FDY = 0;
  bool FBlockBlink = false;
  bool FTimerBlocked = false;
  TColor FBackgroundColor = clBlack;
  std::function<int64_t()> FClock;
};

// Makes a path set of one class: what the panel that shows it is created with.
using TBasePathsClass = std::function<std::unique_ptr<TBasePaths>()>;
template <class T>
TBasePathsClass PathsClass() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace vsk
