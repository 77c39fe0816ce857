#pragma once
// The internal repetition frequencies an oscillator can make: every base clock divided by every
// divider, sorted by falling frequency so that a request is a binary search.

#include <cstdint>
#include <vector>

namespace morvi {

// One selectable internal repetition frequency.
struct TLaserDriverClock {
  double MainClock;    // hertz: the base clock divided by the divider
  bool IsInteger;      // within 0.001 Hz of a whole number of hertz
  uint8_t BaseClkIdx;  // the oscillator's trigger mode that selects the base clock (2, 3 or 4)
  uint16_t Divider;    // 1..255 on a VUX, 1..65535 on a VUXD
  int32_t Index;       // position before sorting
};

using TLaserDriverClockList = std::vector<TLaserDriverClock>;

// Orders clock entries. Mode 0: falling frequency, equal frequencies by rising Index; mode 1 is
// the reverse of mode 0.
class TLaserDriverClockListComparer {
 public:
  explicit TLaserDriverClockListComparer(int32_t mode = 0) { SetMode(mode); }
  int32_t Mode() const { return FMode; }
  void SetMode(int32_t value);  // a value outside 0..1 is ignored
  // Negative when Left comes first; for different frequencies the magnitude is the rounded
  // difference in hertz, at least 1.
  int32_t Compare(const TLaserDriverClock& Left, const TLaserDriverClock& Right) const;
  // Compare(Left, Right) < 0, without the rounding: sorting and searching call it most.
  bool operator()(const TLaserDriverClock& Left, const TLaserDriverClock& Right) const {
    const bool before =
        Left.MainClock != Right.MainClock ? Left.MainClock > Right.MainClock : Left.Index < Right.Index;
    const bool equal = Left.MainClock == Right.MainClock && Left.Index == Right.Index;
    return FMode == 0 ? before : !before && !equal;
  }

 private:
  int32_t FMode = 0;
};

// Adds the entries of one base clock to a sorted list and keeps it sorted (comparer mode 0):
// `baseClock` hertz divided by 1..`dividers`, with the Index of their position in a list that
// holds `dividers` entries per trigger mode from mode 2 on. The entries of one base clock already
// fall in frequency, so they are merged in rather than sorted.
void AddBaseClock(TLaserDriverClockList& list, uint8_t trigMode, double baseClock, uint16_t dividers);

// The entry a request of `frequency` hertz selects in a sorted list: the first whose frequency is
// not above the request, the first entry for a request above all, the last for one below all.
// Null for an empty list.
const TLaserDriverClock* FindClock(const TLaserDriverClockList& list, double frequency);

// The divider of an external trigger of `external` hertz that a request of `frequency` hertz
// selects: the smallest of 1..`maxDivider` whose result, in whole hertz, is not above the request
// in whole hertz; `maxDivider` when none is.
uint16_t ExternalDivider(double external, double frequency, uint16_t maxDivider);

}  // namespace morvi
