#pragma once
// Sets of detector channel numbers 0 to 255 and their 256-character text form: one character
// per channel number from 0 upward, a marker letter where the channel is a member.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

using TChannelSet = std::bitset<256>;
using TChannelSetArray = std::vector<TChannelSet>;

// "V" for a member and "." elsewhere; exactly 256 characters.
std::string ChannelSetToStr(const TChannelSet& set, char marker = 'V');
// Channel i is a member where character i is `marker`; any other character, and every position
// beyond the text, means absent. Reads at most 256 characters.
TChannelSet StrToChannelSet(std::string_view text, char marker = 'V');

}  // namespace vsk
