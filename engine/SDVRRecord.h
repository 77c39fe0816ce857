#pragma once
// The 16-bit word of the per-pixel photon file (".sdvr"): either a photon (decay bin and channel)
// or a special word that opens the block of one pixel of the current scan line and says whether
// photon words or a histogram follow. Bit 0 is the least significant.
//
//   photon word   15: 0 | 14..8: decay bin (0..127) | 7..0: channel (0..255)
//   special word  15: 1 | 14: 1 histogram follows, 0 photons follow | 13..12: 0 | 11..0: pixel
//
// The word 0xFFFF ends the words of a scan line; neither kind can take that value.

#include <cstdint>

namespace vsk {

inline constexpr uint16_t kSDVREndOfLine = 0xFFFF;
// A photon word holds 7 bits of decay bin, a special word 12 bits of pixel index.
inline constexpr int32_t kSDVRMaxBins = 128;
inline constexpr int32_t kSDVRMaxPixels = 4096;

struct TSDVRRecord {
  uint16_t Data = 0;

  uint8_t GetChannel() const { return static_cast<uint8_t>(Data & 0xFF); }
  uint8_t GetDecayTime() const { return static_cast<uint8_t>((Data >> 8) & 0x7F); }
  bool GetIsSpecial() const { return (Data & 0x8000) != 0; }
  // Bit 14 means the one or the other for the two kinds; each is meaningful for its own kind.
  bool GetHistogramFollow() const { return (Data & 0x4000) != 0; }
  bool GetPhotonsFollow() const { return (Data & 0x4000) == 0; }
  uint16_t GetPixIdx() const { return static_cast<uint16_t>(Data & 0x0FFF); }

  // Keeps the low 7 bits of the bin: callers pass bins below 128.
  void SetAsPhoton(uint8_t DecayBin, uint8_t Channel) { Data = PhotonWord(DecayBin, Channel); }
  void SetAsSpecial(bool HistogramFollows, uint16_t PixIdx) { Data = SpecialWord(HistogramFollows, PixIdx); }

  static constexpr uint16_t PhotonWord(uint32_t DecayBin, uint32_t Channel) {
    return static_cast<uint16_t>(((DecayBin << 8) & 0x7F00) | (Channel & 0xFF));
  }
  static constexpr uint16_t SpecialWord(bool HistogramFollows, uint32_t PixIdx) {
    return static_cast<uint16_t>((HistogramFollows ? 0xC000 : 0x8000) | (PixIdx & 0x0FFF));
  }
};
static_assert(sizeof(TSDVRRecord) == 2);

}  // namespace vsk
