#pragma once
// The fluorophore selection of a measurement frame as the "Chromophores" element of a user
// setting: the chosen dyes by name, the analysis channels with their detectors and TCSPC inputs,
// and the on/off state of the external lasers. The frame copies its arranger into
// TChromophoreSelection and back; the XML rules live here without a window.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

struct TStoredAnalysisChannel {
  std::string Name;
  int32_t Type = 0;  // 0 default, 1 donor only, 2 FRET, 3 acceptor only, 4 parallel, 5 perpendicular
  bool ReadOnly = false;
  int32_t PIE = 0;
  std::vector<bool> Detectors;  // one per arranger detector
  std::vector<bool> TCSPC;      // one per TCSPC channel of the arranger
};

struct TChromophoreSelection {
  std::vector<std::string> Names;  // the chosen dyes in list order
  std::vector<TStoredAnalysisChannel> Channels;
  int32_t NumDetectors = 0;
  int32_t NumTCSPC = 0;
  std::vector<bool> ExtLaserOn;  // from the first external laser on
  // A channel the reading adds: its defaults, sized to the detectors and TCSPC inputs.
  TStoredAnalysisChannel NewChannel() const;
};

// Stored channel indices above this are refused: a file must not make the frame build millions
// of channels.
inline constexpr int32_t kMaxStoredChannelIndex = 255;
// The highest channel type (the user's own channel).
inline constexpr int32_t kMaxChannelType = 6;

// Appends "Chromophore", "AnalysisChannel" and "ExtLaserState" elements to `Node`.
void ChromophoreToXML(pugi::xml_node Node, const TChromophoreSelection& Selection);
// The "name" of every direct "Chromophore" child, in document order.
std::vector<std::string> StoredChromophoreNames(pugi::xml_node Node);
// The stored analysis channels and external laser states over `Selection` (whose channels are
// the ones the preparation made): a channel index beyond the count grows it, indices of
// detectors and TCSPC inputs out of range are skipped; each skipped channel index adds a line to
// `Warnings`.
void ApplyStoredChannels(pugi::xml_node Node, TChromophoreSelection& Selection,
                         std::vector<std::string>& Warnings);

}  // namespace vsk
