#pragma once
// The travel ranges of the sample stage that the block diagram offers ("2.5 × 2.5 mm",
// "10 × 10 mm", "25 × 25 mm", "full Range"): which item a stage's range fields select, the range
// of each item, and whether the stage stands outside its range. Ranges are in µm. GUI thread.

#include <cstdint>
#include <optional>

namespace vsk {

class TSampleStage;

struct TStageRange {
  int32_t XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  bool operator==(const TStageRange&) const = default;
};

inline constexpr int32_t kStageRangeNone = -1;
inline constexpr int32_t kStageRangeFull = 3;
inline constexpr int32_t kStageRangeCount = 4;
extern const char* const kStageRangeItems[kStageRangeCount];

// The item the range selects: a symmetric square range of half width 1250, 5000 or 12500 gives
// item 0, 1 or 2, the default maxima give "full Range", anything else kStageRangeNone.
int32_t StageRangeItem(const TStageRange& Range, int32_t DefMaxX, int32_t DefMaxY);
// The fixed range of items 0 to 2; empty for any other item.
std::optional<TStageRange> StageRangeOfItem(int32_t Item);

// Whether the stage has its four range fields, and also its four default-range fields.
bool HasStageRangeFields(TSampleStage& Stage);
bool HasStageDefaultRangeFields(TSampleStage& Stage);
// The current range and the default range of the stage (zeros for missing fields).
TStageRange StageRangeOf(TSampleStage& Stage);
TStageRange StageDefaultRangeOf(TSampleStage& Stage);
// The item the stage's fields select (kStageRangeNone without the fields).
int32_t StageRangeItemOf(TSampleStage& Stage);
// Whether the stage's X or Y position lies outside its current range.
bool StageOutsideRange(TSampleStage& Stage);

}  // namespace vsk
