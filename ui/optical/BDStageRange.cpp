/*
 * Translates between the stage's range limits and the items of the range list. StageRangeItemOf
 * reads the limits from the device fields and leaves the choice to StageRangeItem;
 * StageRangeOfItem goes the other way for the three fixed items, as the full range depends on the
 * stage's own defaults.
 */
#include "ui/optical/BDStageRange.h"

#include <cstdlib>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/StageDevices.h"

namespace vsk {

const char* const kStageRangeItems[kStageRangeCount] = {"2.5 × 2.5 mm", "10 × 10 mm", "25 × 25 mm",
                                                        "full Range"};

namespace {
// Half of each fixed item's width in µm, in the order of kStageRangeItems: 10 mm is -5000 to 5000.
constexpr int32_t kHalfWidths[3] = {1250, 5000, 12500};

int32_t IntOf(TField* Field) {
  return Field != nullptr ? static_cast<int32_t>(FieldNumber(Field)) : 0;
}
}  // namespace

int32_t StageRangeItem(const TStageRange& R, int32_t DefMaxX, int32_t DefMaxY) {
  if (std::abs(R.XMin) != std::abs(R.XMax) || std::abs(R.YMin) != std::abs(R.YMax)) return kStageRangeNone;
  if (R.YMax == R.XMax) {
    // The fixed widths are tried before the default, so a stage whose default maxima are both
    // 12500 shows item 2 and not the full range.
    for (int32_t i = 0; i < 3; ++i)
      if (R.XMax == kHalfWidths[i]) return i;
    return R.XMax == DefMaxX ? kStageRangeFull : kStageRangeNone;
  }
  // A range that is not square can only be the full one, for instance maxima of 60000 and 40000
  // that equal the defaults.
  return R.XMax == DefMaxX && R.YMax == DefMaxY ? kStageRangeFull : kStageRangeNone;
}

std::optional<TStageRange> StageRangeOfItem(int32_t Item) {
  if (Item < 0 || Item >= 3) return std::nullopt;
  const int32_t w = kHalfWidths[Item];
  return TStageRange{-w, w, -w, w};
}

bool HasStageRangeFields(TSampleStage& S) {
  return S.GetSampleStageRangeXMin() != nullptr && S.GetSampleStageRangeXMax() != nullptr &&
         S.GetSampleStageRangeYMin() != nullptr && S.GetSampleStageRangeYMax() != nullptr;
}
bool HasStageDefaultRangeFields(TSampleStage& S) {
  return S.GetSampleStageRangeDefMinX() != nullptr && S.GetSampleStageRangeDefMaxX() != nullptr &&
         S.GetSampleStageRangeDefMinY() != nullptr && S.GetSampleStageRangeDefMaxY() != nullptr;
}
TStageRange StageRangeOf(TSampleStage& S) {
  return {IntOf(S.GetSampleStageRangeXMin()), IntOf(S.GetSampleStageRangeXMax()),
          IntOf(S.GetSampleStageRangeYMin()), IntOf(S.GetSampleStageRangeYMax())};
}
TStageRange StageDefaultRangeOf(TSampleStage& S) {
  return {IntOf(S.GetSampleStageRangeDefMinX()), IntOf(S.GetSampleStageRangeDefMaxX()),
          IntOf(S.GetSampleStageRangeDefMinY()), IntOf(S.GetSampleStageRangeDefMaxY())};
}
int32_t StageRangeItemOf(TSampleStage& S) {
  if (!HasStageRangeFields(S)) return kStageRangeNone;
  const TStageRange def = StageDefaultRangeOf(S);
  return StageRangeItem(StageRangeOf(S), def.XMax, def.YMax);
}
bool StageOutsideRange(TSampleStage& S) {
  // Missing limits would read as 0 and put every position but the origin outside, so such a stage
  // counts as inside.
  if (!HasStageRangeFields(S)) return false;
  const TStageRange r = StageRangeOf(S);
  const int32_t x = IntOf(S.GetPositionX());
  const int32_t y = IntOf(S.GetPositionY());
  return x < r.XMin || x > r.XMax || y < r.YMin || y > r.YMax;
}

}  // namespace vsk
