/*
 * Builds the sorted list of selectable frequencies and answers requests from it. AddBaseClock and
 * FindClock must use the same comparer mode, since the binary search relies on the order that the
 * merge kept. ExternalDivider needs no list and tries the dividers in turn.
 */
#include "plugins/laser/LaserDriverClock.h"

#include <algorithm>
#include <cmath>

namespace morvi {

void TLaserDriverClockListComparer::SetMode(int32_t value) {
  if (value >= 0 && value <= 1) FMode = value;
}

int32_t TLaserDriverClockListComparer::Compare(const TLaserDriverClock& Left,
                                               const TLaserDriverClock& Right) const {
  int32_t result;
  if (Left.MainClock != Right.MainClock) {
    // A gap of 0.3 Hz rounds to 0, which would read as equal, so 1 is the least magnitude.
    const double difference = std::nearbyint(std::fabs(Left.MainClock - Right.MainClock));
    const int32_t magnitude =
        difference >= 1.0 ? static_cast<int32_t>(std::min(difference, 2147483647.0)) : 1;
    result = Left.MainClock > Right.MainClock ? -magnitude : magnitude;
  } else if (Left.Index != Right.Index) {
    result = Left.Index < Right.Index ? -1 : 1;
  } else {
    result = 0;
  }
  return FMode == 0 ? result : -result;
}

void AddBaseClock(TLaserDriverClockList& list, uint8_t trigMode, double baseClock, uint16_t dividers) {
  const size_t sorted = list.size();
  // With 255 dividers, mode 3 starts at 255 and its entries get Index 255 to 509.
  const int32_t first = (trigMode - 2) * static_cast<int32_t>(dividers);
  for (int32_t d = 1; d <= dividers; ++d) {
    const double f = baseClock / d;
    list.push_back(TLaserDriverClock{f, std::fabs(f - std::nearbyint(f)) < 0.001, trigMode,
                                     static_cast<uint16_t>(d), first + d - 1});
  }
  std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(sorted), list.end(),
                     TLaserDriverClockListComparer(0));
}

const TLaserDriverClock* FindClock(const TLaserDriverClockList& list, double frequency) {
  if (list.empty()) return nullptr;
  // NaN has no place in the order; as 0 it selects the lowest frequency.
  if (std::isnan(frequency)) frequency = 0.0;
  const TLaserDriverClock key{frequency, false, 0, 0, 0};
  auto it = std::lower_bound(list.begin(), list.end(), key, TLaserDriverClockListComparer(0));
  if (it == list.end()) --it;
  return &*it;
}

uint16_t ExternalDivider(double external, double frequency, uint16_t maxDivider) {
  const double request = std::nearbyint(frequency);
  // A 16-bit counter would wrap at a maxDivider of 65535 and never end the loop.
  for (uint32_t k = 1; k <= maxDivider; ++k) {
    // For 10 MHz and a request of 3333333 Hz, divider 3 fits only because 3333333.33 is rounded
    // first.
    if (request >= std::nearbyint(external / k)) return static_cast<uint16_t>(k);
  }
  return maxDivider;
}

}  // namespace morvi
