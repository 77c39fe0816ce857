#pragma once
// The per-pixel photon file (".sdvr", magic "DVSDVR"): the tagged header (sealed like every
// photon file), the record area of 16-bit words (engine/SDVRRecord.h), one scan line after the
// other, and at the end the data directory (engine/DataDirectory.h) that says where each line
// of each frame begins.
//
// Line data: for each pixel with photons, in ascending pixel index, one block, then the end word
// 0xFFFF. A block is the special word (pixel index, photons or histogram follow), a channel word
// and then
//   lines sorted during the run: n (distinct channels) and n triples (channel, float 0.0 in two
//     words, low word first);
//   lines of an accumulated image: 0 and a 0x0000 word (no channel list);
// followed by one photon word per photon in arrival order, or by n and n channel blocks of
// (channel, one count per decay bin, bin 0 first, each at most 65,535).
// Channels are the decoded channel numbers minus 1 in 8 bits; only bins below 128 are stored.

#include <cstdint>
#include <string_view>

namespace vsk {

inline constexpr const char* kSDVRFileMagic = "DVSDVR";

inline constexpr std::string_view kSDVRRecordFormat = "SDVRRecordFormat";
inline constexpr std::string_view kSDVRDirectoryPosition = "SDVRDirectoryPosition";
inline constexpr std::string_view kSDVRChannels = "SDVRChannels";
inline constexpr std::string_view kSDVRPrevImageLink = "SDVRPrevImageLink";
inline constexpr std::string_view kSDVRPrevImage = "SDVRPrevImage";
inline constexpr std::string_view kSDVRBinWidths = "SDVRBinWidths";

// The preview: 128 x 128 pixels of 4 bytes (blue, green, red, unused), top row first.
inline constexpr int32_t kSDVRPreviewSize = 128;
inline constexpr int32_t kSDVRPreviewBytes = kSDVRPreviewSize * kSDVRPreviewSize * 4;
// "SDVRChannels": one character per stored channel number and one more, "V" where the channel
// occurred, "." elsewhere.
inline constexpr int32_t kSDVRChannelMapLength = 257;

// Makes "SDVRPrevImageLink" a fast-load tag of every header; once per process, any thread.
void RegisterSDVRFastLoadTags();

}  // namespace vsk
