#pragma once
// One area of a script plot: four axes around a plot rectangle and what is drawn inside it:
// curves (lines with optional validity mask and error values, bars or point symbols), fields
// (value grids shown through a colour scheme, or masks that hatch or darken the plot where they
// are 0), and markers (lines at a value of one axis, optionally with range arrows; with a half
// width, tinted strips). The plot box lays its areas out and draws each; TBoxes holds the
// areas beside its main one.

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/plot/plotbox/Axis.h"
#include "ui/plot/plotbox/Canvas.h"
#include "ui/plot/plotbox/PlotBoxStyles.h"

namespace vsk::scriptplot {

class TBoxes;

// Passed as a colour that stays as it is.
inline constexpr TColor NoColor = 0x1FFFFFFF;

enum TRangeType : uint8_t { rtNone, rtLower, rtUpper };
enum TScatterStyle : uint8_t {
  scsNone,
  scsCross,
  scsPlus,
  scsCircle,
  scsCircleSolid,
  scsSquare,
  scsSquareSolid,
  scsBar
};

struct TMarker {
  TAxis* Axis = nullptr;  // one of the area's four
  double Value = 0;       // NaN hides the marker
  double ValueWidth = 0;  // half width of a strip; NaN for a plain marker
  TColor Color = clBlack;
  int32_t Width = 1;  // pen width of the line (of a strip: its centre line)
  bool Movable = false;
  int32_t Tag = 0;
  TRect MouseRect;  // grab area, written by every drawing of the marker
  TRangeType RangeType = rtNone;
};

struct TPlotBoxCurve {
  std::vector<double> x, y;
  std::vector<bool> Valid;  // per y value; false hides the point
  std::vector<float> yErr;  // per y value; empty without error values
  TAxisPosition XAxPos = apBottom, YAxPos = apLeft;
  TAxis* XAxis = nullptr;
  TAxis* YAxis = nullptr;
  TColor Color = clBlack;
  int32_t Width = 1;
  TScatterStyle ScatterStyle = scsNone;
  int32_t ScatterSize = 0;  // half the symbol size, in tenths of a tick-text height
  bool LinesOn = false;
  std::string Name;
};

// Values indexed [x][y].
using TExtField = std::vector<std::vector<double>>;

struct TPlotBoxField {
  TExtField z;  // DimX rows of DimY values
  int32_t DimX = 0, DimY = 0;
  // x0 and x1 at the left and right edge, y0 and y1 at the bottom and top edge.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The values of the first and the last scheme colour.
  double z0 = 0, z1 = 0;
  TAxis* XAxis = nullptr;  // the bottom axis
  TAxis* YAxis = nullptr;  // the left axis
  std::vector<TColor> Colors;
  bool IsMask = false, MaskOpaque = false;
  // DimX × DimY pixels, coloured once when the field is added; the first value of a row at the
  // bottom.
  QImage DrawBmp;
  std::string Name;
};

// Grid and tick settings imposed on the areas, and the colours the plot box itself uses.
struct TAxisOptionRecord {
  bool Grid = false, MinorGrid = false, Tics = false;
};
struct TCurveStyle {
  TColor Color = clBlack;
  TScatterStyle ScatterStyle = scsNone;
  bool ShowLines = true;
  int32_t LineWidth = 1, PointSize = 0;
};
struct TPOCurves {
  std::string Name;
  TCurveStyle CurveStyle;
};
struct TPlotOptionSet {
  TColor BackgroundColor = clWhite, FrameColor = clBlack, MajorColor = 0xC0C0C0, MinorColor = 0xF0F0F0;
  TAxisOptionRecord XAxis, YAxis;
  std::vector<TPOCurves> Curves;
};

class TBox {
 public:
  // DisplayFraction 20, visible; four axes on their sides.
  explicit TBox(TBoxes* Collection = nullptr);
  virtual ~TBox();
  TBox(const TBox&) = delete;
  TBox& operator=(const TBox&) = delete;

  // The settings of the four axes, DisplayFraction, LinkTo and Visible.
  void Assign(const TBox& Source);
  TBoxes* Collection() const { return FCollection; }

  // Reading gives the area's own axis; writing copies the settings into it.
  TAxis& AxisTop() const { return *FTopAxis; }
  TAxis& AxisLeft() const { return *FLeftAxis; }
  TAxis& AxisBottom() const { return *FBottomAxis; }
  TAxis& AxisRight() const { return *FRightAxis; }
  void SetAxisTop(const TAxis& Value) { FTopAxis->Assign(Value); }
  void SetAxisLeft(const TAxis& Value) { FLeftAxis->Assign(Value); }
  void SetAxisBottom(const TAxis& Value) { FBottomAxis->Assign(Value); }
  void SetAxisRight(const TAxis& Value) { FRightAxis->Assign(Value); }
  TAxis& Axis(TAxisPosition Position) const;

  // The percentage of the plot box's size that the layout gives to a further area.
  int32_t DisplayFraction() const { return FDisp; }
  void SetDisplayFraction(int32_t Value) { FDisp = Value; }
  // The side of the main area a further area is placed on.
  TAxisPosition LinkTo() const { return FLinkTo; }
  void SetLinkTo(TAxisPosition Value) { FLinkTo = Value; }
  bool Visible() const { return FVis; }
  void SetVisible(bool Value) { FVis = Value; }
  bool MarkersHidden() const { return FMarkersHidden; }
  void SetMarkersHidden(bool Value) { FMarkersHidden = Value; }
  // No marker of the area can be grabbed with the pointer.
  bool LockMarker() const { return FLockMarker; }
  void SetLockMarker(bool Value) { FLockMarker = Value; }

  int32_t GetNumCurves() const { return static_cast<int32_t>(Curves.size()); }
  int32_t NumCurves() const { return GetNumCurves(); }

  // Index −1 appends; an index at or beyond the count grows the curves to Index + 1 with empty
  // ones; otherwise the curve at Index is replaced. Valid takes the length of y, the mask's
  // flags while they last and true beyond; error values likewise, 0 beyond. Without error
  // values the curve's error values stay as they are.
  void AddCurve(std::span<const float> x, std::span<const float> y, const std::vector<bool>& Mask,
                std::span<const float> Errors, TAxisPosition XAxis, TAxisPosition YAxis, TColor Color,
                const std::string& Name, int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth,
                bool LinesOn, int32_t Index);
  void AddCurve(std::span<const float> x, std::span<const float> y, const std::vector<bool>& Mask,
                TAxisPosition XAxis, TAxisPosition YAxis, TColor Color, const std::string& Name,
                int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn, int32_t Index);
  void AddCurve(std::span<const float> x, std::span<const float> y, TAxisPosition XAxis, TAxisPosition YAxis,
                TColor Color, const std::string& Name, int32_t Width, TScatterStyle ScatterStyle,
                int32_t ScatterWidth, bool LinesOn, int32_t Index);
  // The 64-bit forms never touch the error values.
  void AddCurve(std::span<const double> x, std::span<const double> y, const std::vector<bool>& Mask,
                TAxisPosition XAxis, TAxisPosition YAxis, TColor Color, const std::string& Name,
                int32_t Width, TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn, int32_t Index);
  void AddCurve(std::span<const double> x, std::span<const double> y, TAxisPosition XAxis,
                TAxisPosition YAxis, TColor Color, const std::string& Name, int32_t Width,
                TScatterStyle ScatterStyle, int32_t ScatterWidth, bool LinesOn, int32_t Index);

  // Appends a field on the bottom and left axes and colours its bitmap once: a mask white where
  // |z| < 0.5 and black elsewhere, values through the scheme from z0 to z1.
  void AddField(const TExtField& z, double x0, double x1, double y0, double y1, double z0, double z1,
                std::span<const TColor> Colors, bool IsMask, bool MaskOpaque, const std::string& Name);
  void AddMarker(TAxisPosition Axis, double Value, TColor Color, int32_t Width, bool Movable, int32_t Tag,
                 TRangeType RangeType);
  // A marker with the half width Width, tinted across its band; BorderWidth is its line's width.
  void AddStrip(TAxisPosition Axis, double Value, double Width, TColor Color, int32_t BorderWidth,
                bool Movable, int32_t Tag, TRangeType RangeType);
  // The marker's value and, unless AColor is NoColor, its colour; nothing for an index outside.
  void ChangeMarker(int32_t Index, double AValue, TColor AColor);
  // A copy of the marker; a hidden default one for an index outside.
  TMarker GetMarker(int32_t Index) const;
  int32_t NoMarkers() const { return static_cast<int32_t>(Markers.size()); }
  void ClearMarkers() { Markers.clear(); }
  // Curves, fields, the inset text and all markers.
  void Clear();

  // Lays the axes out in ClientRect (three passes, as the steps depend on the axis lengths) and
  // draws the area unless ScaleOnly.
  void Draw(TCanvas& Canvas, const TStyleRec& Styles, bool ScaleOnly);
  // The canvas point of a value pair on the axes at those positions.
  QPoint GetScreen(float x, float y, TAxisPosition XAxis, TAxisPosition YAxis) const;
  // Ticks and grids of the bottom and left axes from the option set.
  void ImposeOptions(const TPlotOptionSet& PlotOptions);
  // Limits of the axes not fixed from the fields' corners and the curves' valid points (with
  // their errors); values that are not finite, and on a logarithmic axis lower values of 1e-10
  // or less, are not taken.
  void RescaleByCurves();
  // The smallest and largest value of the curves on the axis at the position; 0 without any.
  double inf(TAxisPosition Axis) const;
  double Sup(TAxisPosition Axis) const;
  // Copies appended from another area: curves without mask and error values, markers as plain
  // markers, fields without their names.
  void TransferCurves(const TBox& Box);
  void TransferMarkers(const TBox& Box);
  void TransferFields(const TBox& Box);

  std::vector<TMarker> Markers;
  std::vector<TPlotBoxField> Fields;
  std::vector<TPlotBoxCurve> Curves;
  // The whole area with its axis bands; set by the plot box.
  TRect ClientRect;
  // Short text in a framed box inside the top right corner.
  std::string Inset;

 private:
  TPlotBoxCurve& CurveAt(int32_t Index);
  void SetCurveSettings(TPlotBoxCurve& Curve, TAxisPosition XAxis, TAxisPosition YAxis, TColor Color,
                        const std::string& Name, int32_t Width, TScatterStyle ScatterStyle,
                        int32_t ScatterWidth, bool LinesOn);
  void DrawStrips(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot);
  void DrawFields(TCanvas& Canvas, const TRect& Plot);
  void DrawCurves(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot);
  void DrawMarkers(TCanvas& Canvas, const TStyleRec& Styles, const TRect& Plot);
  double Extreme(TAxisPosition Axis, bool Largest) const;

  TBoxes* FCollection;
  std::unique_ptr<TAxis> FTopAxis, FLeftAxis, FBottomAxis, FRightAxis;
  int32_t FDisp = 20;
  TAxisPosition FLinkTo = apBottom;
  bool FVis = true;
  // Composes the fields at the size of the plot rectangle; reused from drawing to drawing.
  QImage ClipMap;
  bool FMarkersHidden = false;
  bool FLockMarker = false;
};

// What a collection of areas needs of the plot box that owns it.
class TBoxesOwner {
 public:
  virtual ~TBoxesOwner() = default;
  // A new area of the class the plot box draws with.
  virtual std::unique_ptr<TBox> GetBoxClass(TBoxes& Collection) = 0;
};

// The areas of a plot box beside its main one.
class TBoxes {
 public:
  // Areas are made by the plot box, or plain TBox areas without one.
  explicit TBoxes(TBoxesOwner* PlotBox = nullptr);
  TBoxes(const TBoxes&) = delete;
  TBoxes& operator=(const TBoxes&) = delete;

  TBoxesOwner* GetOwner() const { return FPlotBox; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TBox* Add();
  // Null for an index outside.
  TBox* GetItem(int32_t Index) const;
  // The settings of Value into the area at Index.
  void SetItem(int32_t Index, const TBox& Value);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  // As many areas as the source, each taking the settings of its counterpart.
  void Assign(const TBoxes& Source);

 private:
  TBoxesOwner* FPlotBox;
  std::vector<std::unique_ptr<TBox>> FItems;
};

}  // namespace vsk::scriptplot
