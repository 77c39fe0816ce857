#pragma once
// A marker line that an owner puts on a grid at a data position: a threshold, a fit-range
// border with its parameter's value, a cursor the user drags. It only holds its settings; the
// grid that owns it draws it and lets the user drag it, widen it and click its pin.

#include <cstdint>
#include <string>

#include "foundation/ColorHelper.h"
#include "ui/plot/PlotBox.h"

namespace vsk {

// msNone: a line 3 pixels wide; msLower, msUpper, msUpperLower: with a zigzag hatch on the
// lower, upper or both sides; msParameter: a line up to the other coordinate with a bar of
// ±W and a pin; msDisplay: the same without a pin.
enum TMarkerStyle : uint8_t { msNone, msLower, msUpper, msUpperLower, msParameter, msDisplay };

class TMarker {
 public:
  TMarker() = default;
  TMarker(const TMarker&) = delete;
  TMarker& operator=(const TMarker&) = delete;

  double X() const { return FX; }
  void SetX(double Value) { FX = Value; }
  double Y() const { return FY; }
  void SetY(double Value) { FY = Value; }
  // Half width in data units of the bar of the parameter and display styles.
  double W() const { return FW; }
  void SetW(double Value) { FW = Value; }
  bool IsVertical() const { return FIsVertical; }
  void SetIsVertical(bool Value) { FIsVertical = Value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  // Shown beside a vertical marker while it is dragged.
  const std::string& Text() const { return FText; }
  void SetText(std::string Value) { FText = std::move(Value); }
  bool IsMovable() const { return FIsMovable; }
  void SetIsMovable(bool Value) { FIsMovable = Value; }
  TMarkerStyle Style() const { return FStyle; }
  void SetStyle(TMarkerStyle Value) { FStyle = Value; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  bool IsParFixed() const { return FIsParFixed; }
  void SetIsParFixed(bool Value) { FIsParFixed = Value; }
  bool FixerEnabled() const { return FFixerEnabled; }
  void SetFixerEnabled(bool Value) { FFixerEnabled = Value; }
  bool HideFixer() const { return FHideFixer; }
  void SetHideFixer(bool Value) { FHideFixer = Value; }

  // Set and cleared by the grid while the user drags the marker.
  bool IsDragging() const { return FIsDragging; }
  void SetIsDragging(bool Value) { FIsDragging = Value; }
  // Where the grid drew the pin last; empty for markers without one.
  const TPlotRect& FixRect() const { return FFixRect; }
  void SetFixRect(const TPlotRect& Value) { FFixRect = Value; }

 private:
  bool FIsMovable = false;
  TColor FColor = clBlack;
  bool FIsVertical = false;
  double FX = 0;
  double FY = 0;
  double FW = 0;
  int32_t FTag = 0;
  std::string FText;
  TMarkerStyle FStyle = msNone;
  bool FVisible = false;
  bool FIsDragging = false;
  bool FIsParFixed = false;
  TPlotRect FFixRect;
  bool FFixerEnabled = true;
  bool FHideFixer = false;
};

}  // namespace vsk
