#pragma once
// Reads a per-pixel photon file back for the tests: its header, its seal, its directory, the
// words of each line, the pixel blocks of a line (checked strictly against the format) and the
// photons of the whole file tallied by frame, line, pixel, channel and decay bin.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "engine/DataDirectory.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

// One pixel block of a line.
struct TSDVRPixel {
  int32_t Pixel = -1;
  bool Histogram = false;
  bool ChannelList = false;  // the sorters' form, with its list of channels
  std::vector<uint8_t> ListedChannels;
  std::vector<uint16_t> PhotonWords;                // photon form
  std::map<uint8_t, std::vector<uint16_t>> Counts;  // histogram form: counts per bin of each channel
};

struct TSDVRLine {
  std::vector<TSDVRPixel> Pixels;
  bool Ended = false;  // the end word was found
  std::string Error;   // what broke the format; empty when the line is well-formed
};

// (frame, line, pixel, stored channel, decay bin)
using TPhotonKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
using TPhotonTally = std::map<TPhotonKey, int64_t>;

struct TSDVRContents {
  int32_t LoadResult = lhCannotOpen;
  THeaderEntries Header;
  int64_t HeaderSize = 0;
  std::vector<uint8_t> Bytes;
  TCRCStatus Seal = csUnknown;
  int64_t DirectoryPos = 0;
  std::unique_ptr<TDataDirectory> Dir = std::make_unique<TDataDirectory>();
  bool DirectoryRead = false;
  std::string DirectoryError;
  int32_t Bins = 0;

  int64_t FileSize() const { return static_cast<int64_t>(Bytes.size()); }
  int64_t Int(const char* ident) const { return Header.GetEntryValueAsInt(ident, -1, -999); }
  std::string Text(const char* ident) const { return Header.GetEntryValueAsString(ident, -1, "?"); }

  // The whole words of a line.
  std::vector<uint16_t> LineWords(int32_t frame, int32_t line) const {
    const int64_t offset = Dir->GetLineOffset(frame, line);
    const int64_t length = Dir->GetLineLength(frame, line);
    std::vector<uint16_t> words;
    if (offset < 0 || length <= 0 || HeaderSize + offset + length / 2 * 2 > FileSize()) return words;
    words.resize(static_cast<size_t>(length / 2));
    if (!words.empty()) std::memcpy(words.data(), Bytes.data() + HeaderSize + offset, words.size() * 2);
    return words;
  }

  TSDVRLine Line(int32_t frame, int32_t line) const { return ParseLine(LineWords(frame, line)); }

  TSDVRLine ParseLine(const std::vector<uint16_t>& w) const {
    TSDVRLine l;
    size_t i = 0;
    auto need = [&](size_t n) {
      if (i + n <= w.size()) return true;
      l.Error = "block runs past the line";
      return false;
    };
    while (i < w.size()) {
      if (w[i] == 0xFFFF) {
        l.Ended = true;
        if (i + 1 != w.size()) l.Error = "words after the end word";
        return l;
      }
      if (!(w[i] & 0x8000)) {
        l.Error = "photon word outside a pixel block";
        return l;
      }
      TSDVRPixel p;
      p.Pixel = w[i] & 0x0FFF;
      p.Histogram = (w[i] & 0x4000) != 0;
      if (w[i] & 0x3000) l.Error = "special word with bits 13..12 set";
      ++i;
      if (!need(2)) return l;
      const uint16_t channels = w[i++];
      if (channels == 0) {
        if (w[i++] != 0) l.Error = "no 0x0000 after a channel count of 0";
      } else {
        p.ChannelList = true;
        if (!need(size_t{3} * channels)) return l;
        for (uint16_t c = 0; c < channels; ++c, i += 3) {
          p.ListedChannels.push_back(static_cast<uint8_t>(w[i]));
          if (w[i + 1] != 0 || w[i + 2] != 0) l.Error = "channel list float is not 0.0";
        }
      }
      if (p.Histogram) {
        if (!need(1)) return l;
        const uint16_t blocks = w[i++];
        for (uint16_t b = 0; b < blocks; ++b) {
          if (!need(1 + static_cast<size_t>(Bins))) return l;
          auto& counts = p.Counts[static_cast<uint8_t>(w[i++])];
          counts.assign(w.begin() + static_cast<ptrdiff_t>(i), w.begin() + static_cast<ptrdiff_t>(i) + Bins);
          i += static_cast<size_t>(Bins);
        }
      } else {
        while (i < w.size() && !(w[i] & 0x8000)) p.PhotonWords.push_back(w[i++]);
      }
      if (!l.Pixels.empty() && l.Pixels.back().Pixel >= p.Pixel) l.Error = "pixels not in ascending order";
      l.Pixels.push_back(std::move(p));
    }
    return l;
  }

  // Every photon of the file; a histogram count stands for that many photons. Frame -1 for
  // every frame.
  TPhotonTally Tally(std::string* Errors = nullptr) const {
    TPhotonTally tally;
    for (int32_t f = 0; f < Dir->FrameCount(); ++f)
      for (int32_t y = 0; y < Dir->GetNumLines(f); ++y) {
        const TSDVRLine line = Line(f, y);
        if (Errors && !line.Error.empty())
          *Errors += "frame " + std::to_string(f) + " line " + std::to_string(y) + ": " + line.Error + "\n";
        for (const TSDVRPixel& p : line.Pixels) {
          for (uint16_t word : p.PhotonWords) ++tally[{f, y, p.Pixel, word & 0xFF, (word >> 8) & 0x7F}];
          for (const auto& [channel, counts] : p.Counts)
            for (size_t bin = 0; bin < counts.size(); ++bin)
              if (counts[bin] > 0) tally[{f, y, p.Pixel, channel, static_cast<int32_t>(bin)}] += counts[bin];
        }
      }
    return tally;
  }
};

inline TSDVRContents ReadSDVR(const std::string& path) {
  TSDVRContents c;
  c.Header = THeaderEntries(path);
  c.LoadResult = c.Header.LoadHeader("DVSDVR", false);
  c.HeaderSize = c.Header.Offset();
  c.Bytes = ReadBytes(path);
  if (c.LoadResult != lhOK) return c;
  c.Seal = CheckHeaderSeal(path, c.HeaderSize);
  c.DirectoryPos = c.Int("SDVRDirectoryPosition");
  if (const auto* widths = c.Header.GetEntryAs<TFloatArray>("SDVRBinWidths", -1))
    c.Bins = static_cast<int32_t>(widths->Count());
  if (c.DirectoryPos >= c.HeaderSize && c.DirectoryPos <= c.FileSize())
    c.DirectoryRead = c.Dir->LoadFromStream(c.Bytes.data() + c.DirectoryPos,
                                            static_cast<size_t>(c.FileSize() - c.DirectoryPos),
                                            c.DirectoryPos, c.HeaderSize, &c.DirectoryError);
  return c;
}

}  // namespace vsk::test
