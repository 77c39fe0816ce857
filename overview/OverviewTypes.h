#pragma once
// The overview's sample coordinates: single-precision metres in one frame for the whole sample,
// X to the right and Y downward (the sense of pixel rows). A sample position is the scanner
// position plus the sample-stage position; the user sees micrometres.

#include <algorithm>
#include <cstdint>
#include <string>

#include "devices/EnumSet.h"

namespace vsk {

struct TMapPoint {
  float X = 0;
  float Y = 0;
  bool operator==(const TMapPoint&) const = default;
};

// A rectangle by its edges, metres.
struct TMapRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  void SetWidth(float W) { Right = Left + W; }
  void SetHeight(float H) { Bottom = Top + H; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Widened to hold R as well (an empty rectangle counts with its corners).
  void Unite(const TMapRect& R) {
    Left = std::min(Left, R.Left);
    Top = std::min(Top, R.Top);
    Right = std::max(Right, R.Right);
    Bottom = std::max(Bottom, R.Bottom);
  }
  TMapPoint Centre() const { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
  void Offset(float DX, float DY) {
    Left += DX;
    Right += DX;
    Top += DY;
    Bottom += DY;
  }
  bool operator==(const TMapRect&) const = default;
};

enum TOverviewMode : uint8_t { omDisplay, omLiveView };

enum TSelectionStyle : uint8_t { ssPoint, ssLine, ssImage };
enum THitResult : uint8_t { hrNone, hrTopLeft, hrTopRight, hrBottomLeft, hrBottomRight, hrSelValEntry };
enum TSelectionValueEntry : uint8_t { sveNone, sveWidth, sveHeight };

// What a transfer of the view or a selection to the scanner answers; callers read the codes.
enum TScanTransferResult : uint8_t { stStart = 0, stTile = 1, stCancel = 2, stError = 3 };
enum TCoordsModeFlag : uint8_t { cmAllowTiling = 0, cmForceScannerTiling = 1, cmMoveSampleStage = 2 };
using TCoordsMode = TEnumSet<TCoordsModeFlag, uint8_t>;

// Metres in fixed notation with one decimal, as the stage-move log lines give them.
std::string StageMoveText(double Metres);

}  // namespace vsk
