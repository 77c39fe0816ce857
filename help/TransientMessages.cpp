#include "help/TransientMessages.h"

#include <algorithm>
#include <cmath>

namespace vsk {

TTransientMessageStore::TTransientMessageStore(TClock clock) : FClock(std::move(clock)) {
  if (!FClock)
    FClock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

void TTransientMessageStore::Pass(THelpMessageType type, int32_t id, std::string text, float displaySeconds,
                                  std::span<const int32_t> clearIDs) {
  for (const int32_t clear : clearIDs) {
    const auto it = std::lower_bound(FMessages.begin(), FMessages.end(), clear,
                                     [](const TTransientMessage& m, int32_t v) { return m.ID < v; });
    if (it != FMessages.end() && it->ID == clear) it->ExpireAt = 0;
  }
  // IDs are unique, so the ordered place is found by bisection instead of sorting the list.
  auto it = std::lower_bound(FMessages.begin(), FMessages.end(), id,
                             [](const TTransientMessage& m, int32_t v) { return m.ID < v; });
  if (it == FMessages.end() || it->ID != id) it = FMessages.insert(it, TTransientMessage{});
  it->MessageType = type;
  it->MessageText = std::move(text);
  it->ExpireAt = Now() + static_cast<double>(displaySeconds);
  it->ID = id;
}

void TTransientMessageStore::RemoveExpired() {
  const double now = Now();
  std::erase_if(FMessages, [now](const TTransientMessage& m) { return m.ExpireAt < now; });
}

uint8_t FadeChannel(double remainingSeconds, uint8_t background, uint8_t text) {
  if (remainingSeconds < 0) return background;
  if (remainingSeconds > 1) return text;
  return static_cast<uint8_t>(
      std::nearbyint(text * remainingSeconds + background * (1.0 - remainingSeconds)));
}

namespace {
// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(uint8_t r, uint8_t g, uint8_t b) {
  auto linear = [](uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
}  // namespace

double ContrastRatio(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2) {
  const double a = Luminance(r1, g1, b1), b = Luminance(r2, g2, b2);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

uint8_t TextLevelOn(uint8_t red, uint8_t green, uint8_t blue) {
  return ContrastRatio(red, green, blue, 255, 255, 255) >= ContrastRatio(red, green, blue, 0, 0, 0) ? 255 : 0;
}

uint8_t LightStep(uint8_t current, uint8_t target) {
  const auto next = static_cast<uint8_t>(std::nearbyint(0.1 * target + 0.9 * current));
  // Rounding alone would stall a few steps short of the target (0.9 × 4 rounds back to 4), so a
  // light never went quite dark: the last steps move by one.
  if (next == current && current != target) return current < target ? current + 1 : current - 1;
  return next;
}

TMessagePlace MessagePlace(size_t k, int32_t width, int32_t height) {
  const auto column = static_cast<int32_t>(k / 4), row = static_cast<int32_t>(k % 4);
  return {width / 3 * column + 2, height / 4 * row};
}

}  // namespace vsk
