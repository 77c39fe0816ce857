#pragma once
// The transient messages of one help frame: short texts with a type that expire after their
// display time. One message per ID, kept in ascending ID order; the frame shows the first twelve
// and fades a message out during its last second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/HelpFeed.h"

namespace vsk {

struct TTransientMessage {
  THelpMessageType MessageType = hmtNone;
  std::string MessageText;
  double ExpireAt = 0;  // seconds of the store's clock
  int32_t ID = 0;
};

// Not locked: the frame guards it with its own lock.
class TTransientMessageStore {
 public:
  static constexpr size_t kShown = 12;
  using TClock = std::function<double()>;  // seconds, monotonic

  // The steady clock of the process unless another is given (tests).
  explicit TTransientMessageStore(TClock clock = {});

  double Now() const { return FClock(); }

  // Expires the messages of `clearIDs` at once, then stores the message under its ID (replacing
  // one with that ID in place, with a new expiry) and keeps the list in ascending ID order.
  void Pass(THelpMessageType type, int32_t id, std::string text, float displaySeconds,
            std::span<const int32_t> clearIDs);
  // Removes every message whose expiry lies before now.
  void RemoveExpired();
  void Clear() { FMessages.clear(); }

  const std::vector<TTransientMessage>& Messages() const { return FMessages; }
  size_t Count() const { return FMessages.size(); }
  // The messages shown: the first kShown.
  std::span<const TTransientMessage> Shown() const {
    return std::span(FMessages).first(std::min(FMessages.size(), kShown));
  }
  // Seconds left of a message (negative once it is due).
  double Remaining(const TTransientMessage& m) const { return m.ExpireAt - Now(); }

 private:
  TClock FClock;
  std::vector<TTransientMessage> FMessages;
};

// A message's text colour channel: the background once due, the text's own channel (white
// unless given) with more than a second left, in between a blend rounded to the nearest
// integer.
uint8_t FadeChannel(double remainingSeconds, uint8_t background, uint8_t text = 255);

// The grey level of texts drawn on a ground of red, green and blue: white (255) or black (0),
// whichever stands out more from it, so that messages stay legible on the program's dark style
// and on a light system palette alike.
uint8_t TextLevelOn(uint8_t red, uint8_t green, uint8_t blue);

// The contrast ratio of two colours as the accessibility guidelines define it: (L1 + 0.05) /
// (L2 + 0.05) of their relative luminances, the lighter over the darker; 1 to 21.
double ContrastRatio(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2);

// One step of a status light's fade: a tenth of the way to the target, and at least one unit,
// so that it arrives.
uint8_t LightStep(uint8_t current, uint8_t target);

// Where message k of the frame's area of `width` × `height` pixels goes: column k div 4, row k
// mod 4.
struct TMessagePlace {
  int32_t X, Y;
};
TMessagePlace MessagePlace(size_t k, int32_t width, int32_t height);

}  // namespace vsk
