/*
 * Maps bit i of a channel set to character i and back, using the same marker both ways.
 */
#include "data/ChannelSet.h"

namespace vsk {

std::string ChannelSetToStr(const TChannelSet& set, char marker) {
  std::string text(256, '.');
  for (size_t i = 0; i < 256; ++i)
    if (set[i]) text[i] = marker;
  return text;
}

TChannelSet StrToChannelSet(std::string_view text, char marker) {
  TChannelSet set;
  // Without this cap, set.set(i) would throw std::out_of_range at i = 256.
  const size_t n = text.size() < 256 ? text.size() : 256;
  for (size_t i = 0; i < n; ++i)
    if (text[i] == marker) set.set(i);
  return set;
}

}  // namespace vsk
