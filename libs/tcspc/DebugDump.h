#pragma once
// The pieces of the debug dump that a reader of dump files needs as well: the Huffman code of a
// section, the scrambler and the header markers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

constexpr uint32_t kDumpMarker1 = 0x5A44424Du;  // "MBDZ"
constexpr uint32_t kDumpMarker2 = 0x564B4450u;  // "PDKV"

// The section's bytes (its text and terminator) as a pre-order code tree followed by the codes.
std::vector<uint8_t> HuffmanEncode(const uint8_t* input, size_t length);
// XORs the bytes with a key stream from a 32-bit shift register loaded with the section's seed;
// `reg` carries the stream on from the header to the section's bytes. Applying it twice with the
// same seed restores the bytes.
void Scramble(uint32_t& reg, uint8_t* bytes, size_t length);
// The report of ZV_GetDebugInfo, at most 16383 characters.
std::string DebugReportText(int index);

}  // namespace zv
