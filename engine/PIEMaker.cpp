/*
 * Sorts photons into PIE windows: a lookup table indexed by channel and dtime gives each photon a
 * logical channel and the start of its window. MakePIESettings fills that table from sync rate,
 * resolution, channel count and window count, so it has to run again after one of these changes.
 * MakePIE then only reads the table, while LogChannel and RealChannel translate numbers through
 * the channel matrix. Saving writes counts and window starts; loading reads the inputs back and
 * rebuilds the rest.
 */
#include "engine/PIEMaker.h"

#include <cmath>

#include "data/HeaderEntries.h"
#include "data/VMRObject.h"

namespace vsk {

// Starts with every channel mapped to itself, so MakePIE keeps channel numbers until settings have
// been made.
TPIEMaker::TPIEMaker() : FPIESettings(std::make_unique<TPIEEntry[]>(size_t{kTableChannels} * kTableDTimes)) {
  for (int32_t c = 0; c < kTableChannels; ++c)
    for (int32_t d = 0; d < kTableDTimes; ++d)
      FPIESettings[static_cast<size_t>(c) * kTableDTimes + d].NewChannel = static_cast<int16_t>(c);
}

// The matrix is rebuilt before the checks, so channel translation follows the new counts even when
// this returns false; offsets and lookup table then keep their earlier content.
bool TPIEMaker::MakePIESettings() {
  const int32_t channels = FMaxTCSPCChannel;
  const int32_t windows = FNumPIEWindows;
  FChannelMatrix.assign(static_cast<size_t>(channels) * windows, 0);
  FMatrixWindows = FNumPIEWindows;
  // Logical numbers run through all channels of window 0 first: with 2 channels, channel 1 in
  // window 1 becomes 1 * 2 + 1 = 3.
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t w = 0; w < windows; ++w)
      FChannelMatrix[static_cast<size_t>(c) * windows + w] = static_cast<uint8_t>(w * channels + c);

  if (!(FSyncRate > 0) || !(FRes > 0) || !std::isfinite(FRes)) {
    FLastError = "Illegal settings: SyncRate and Resolution must not be 0.";
    return false;
  }
  // Sync period in dtime bins: 20 MHz at 4 ps gives 50 ns / 4 ps = 12500.
  const double period = std::nearbyint(1.0 / FSyncRate / FRes);
  if (period > 32767) {
    FLastError = "Sync length too long";
    return false;
  }
  // Must come before the division by the window count below.
  if (windows == 0) {
    FLastError = "No PIE Windows defined";
    return false;
  }
  // Integer division; with 12500 bins and 3 windows the starts are 0, 4166 and 8332, and the last
  // window takes the 2 left over.
  const int32_t width = static_cast<int32_t>(period) / windows;
  FOffsets.resize(static_cast<size_t>(windows));
  for (int32_t w = 0; w < windows; ++w) FOffsets[w] = static_cast<uint16_t>(w * width);

  for (int32_t c = 0; c < kTableChannels; ++c) {
    TPIEEntry* row = &FPIESettings[static_cast<size_t>(c) * kTableDTimes];
    // Window w covers [Offsets[w], Offsets[w + 1]), the last one everything from its start
    // upward; the offsets ascend, so the window only moves forward with d.
    int32_t next = 1;
    for (int32_t d = 0; d < kTableDTimes; ++d) {
      while (next < windows && d >= FOffsets[next]) ++next;
      const int32_t window = next - 1;
      row[d].NewChannel =
          static_cast<int16_t>(c < channels ? FChannelMatrix[static_cast<size_t>(c) * windows + window] : c);
      row[d].DTimeOffset = FOffsets[window];
    }
  }
  return true;
}

// Values outside the table pass unchanged. With 2 channels and starts 0 and 6250, channel 1 at
// dtime 7000 becomes channel 3 at 750.
void TPIEMaker::MakePIE(int32_t& Channel, int32_t& DTime) const {
  if (Channel < 0 || Channel >= kTableChannels || DTime < 0 || DTime >= kTableDTimes) return;
  const TPIEEntry& e = Entry(Channel, DTime);
  Channel = e.NewChannel;
  DTime -= e.DTimeOffset;
}

int32_t TPIEMaker::LogChannel(int32_t RealChannel, int32_t PIEWindow) const {
  if (RealChannel < 0 || RealChannel >= FMaxTCSPCChannel || PIEWindow < 0 || PIEWindow >= FMatrixWindows)
    return -1;
  // The stride is the window count the matrix was built with, since FNumPIEWindows may have
  // changed since.
  const size_t cell = static_cast<size_t>(RealChannel) * FMatrixWindows + PIEWindow;
  return cell < FChannelMatrix.size() ? FChannelMatrix[cell] : -1;
}

int32_t TPIEMaker::RealChannel(int32_t LogChannel, int32_t& PIEWindow) const {
  const size_t channels = FMatrixWindows ? FChannelMatrix.size() / FMatrixWindows : 0;
  for (size_t c = 0; c < channels; ++c) {
    for (int32_t w = 0; w < FMatrixWindows; ++w) {
      if (FChannelMatrix[c * FMatrixWindows + w] == LogChannel) {
        PIEWindow = w;
        return static_cast<int32_t>(c);
      }
    }
  }
  PIEWindow = 0;
  return -1;
}

namespace {

template <class TSetter>
void StoreSettings(const TPIEMaker& pie, TSetter set) {
  set("PIEMaxChannel", -1, int64_t{pie.MaxTCSPCChannel()});
  set("PIENumPIEWindows", -1, int64_t{pie.NumPIEWindows()});
  const auto& offsets = pie.PIEOffsets();
  // Writes one gate per window, 0 where no start has been computed yet.
  for (int32_t w = 0; w < pie.NumPIEWindows(); ++w)
    set("PIETimeGate", w, w < static_cast<int32_t>(offsets.size()) ? int64_t{offsets[w]} : int64_t{0});
}

}  // namespace

void TPIEMaker::SaveSettings(THeaderEntries& HES) const {
  StoreSettings(*this, [&HES](const char* ident, int32_t idx, int64_t value) {
    HES.SetHeaderValue(ident, idx, htInt8, value);
  });
}

void TPIEMaker::SaveSettings(TVMRObject& VMR) const {
  StoreSettings(*this, [&VMR](const char* ident, int32_t idx, int64_t value) {
    VMR.SetParameter(ident, idx, htInt8, value);
  });
}

// Stored gates are not read but recomputed; a missing entry returns false with the fields read
// before it already replaced.
bool TPIEMaker::LoadSettings(TVMRObject& VMR) {
  int64_t value = 0;
  if (!VMR.GetParameterAsInt("PIENumPIEWindows", value, -1, true)) {
    FLastError = "PIENumPIEWindows not found";
    return false;
  }
  FNumPIEWindows = static_cast<uint8_t>(value);
  if (!VMR.GetParameterAsInt("PIEMaxChannel", value, -1, true)) {
    FLastError = "PIEMaxChannel not found";
    return false;
  }
  FMaxTCSPCChannel = static_cast<uint8_t>(value);
  if (!VMR.GetParameterAsInt("TTResult_SyncRate", value, -1, true)) {
    FLastError = "TTResult_SyncRate not found";
    return false;
  }
  FSyncRate = static_cast<int32_t>(value);
  double resolution = 0;
  if (!VMR.GetParameterAsFloat("MeasDesc_Resolution", resolution, -1, true)) {
    FLastError = "MeasDesc_Resolution not found";
    return false;
  }
  FRes = resolution;
  return MakePIESettings();
}

}  // namespace vsk
