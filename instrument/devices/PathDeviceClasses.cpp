/*
 * Turns the filter at a dichroic position into a sorted list of pass bands in whole nanometres.
 * The position number selects a name in the position's array field, and that name selects the
 * filter in the catalogue.
 */
#include "instrument/devices/PathDeviceClasses.h"

#include <algorithm>

#include "instrument/model/FilterList.h"

namespace vsk {

std::vector<TBandPassFilter> GetMajorDichroicFilter(TPositionDevice* MajorDichroic, int32_t APos) {
  std::vector<TBandPassFilter> filters;
  TPosition* position = MajorDichroic != nullptr ? MajorDichroic->GetPosition() : nullptr;
  TField* names = position != nullptr ? MajorDichroic->GetArrayField(position) : nullptr;
  if (names == nullptr || FilterList() == nullptr) return filters;
  // The bounds check below covers both a given index and the current position.
  const int32_t a = APos >= 0 ? APos : RoundEven(FieldNumber(position));
  if (a < names->MinIndex() || a > names->MaxIndex()) return filters;
  const TVariant name = names->GetValue(a);
  if (!std::holds_alternative<std::string>(name)) return filters;
  const TBaseFilter* filter = FilterList()->GetFilterByName(std::get<std::string>(name), ftUnknown);
  if (filter == nullptr) return filters;
  for (const auto& param : filter->Params)
    if (const auto* band = dynamic_cast<const TWLBand*>(param.get())) {
      // Catalogue bands are in metres: a centre of 525e-9 and a width of 50e-9 give 525, 500 and
      // 550.
      const int32_t center = RoundEven(double{band->CenterWL} * 1e9);
      const double halfWidth = double{band->Width} * 1e9 / 2;
      filters.push_back({center, RoundEven(center - halfWidth), RoundEven(center + halfWidth)});
    }
  std::stable_sort(filters.begin(), filters.end(), [](const TBandPassFilter& l, const TBandPassFilter& r) {
    return l.WLCenter < r.WLCenter;
  });
  return filters;
}

}  // namespace vsk
