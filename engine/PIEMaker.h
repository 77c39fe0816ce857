#pragma once
// Pulsed interleaved excitation: the lasers fire in turn within one sync period, and each photon
// belongs to the virtual channel that combines its detector channel with the time window (laser)
// in which it arrived; its decay time then counts from the start of that window. One lookup in a
// table built once per configuration does both, so decoding spends no division or search per
// photon (the table takes 17 MB).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

class THeaderEntries;
class TVMRObject;

// One cell of the lookup: the virtual channel and the start of the window in decay-time bins.
struct TPIEEntry {
  int16_t NewChannel = 0;
  uint16_t DTimeOffset = 0;
};

class TPIEMaker {
 public:
  // Channel numbers 0 to 64 (sync and 64 detector inputs) and decay times 0 to 65535.
  static constexpr int32_t kTableChannels = 65;
  static constexpr int32_t kTableDTimes = 65536;

  // Until MakePIESettings succeeds, every channel maps to itself with no decay-time shift.
  TPIEMaker();
  TPIEMaker(const TPIEMaker&) = delete;
  TPIEMaker& operator=(const TPIEMaker&) = delete;

  const std::string& LastError() const { return FLastError; }
  uint8_t NumPIEWindows() const { return FNumPIEWindows; }
  void SetNumPIEWindows(uint8_t Value) { FNumPIEWindows = Value; }
  // Channel numbers mapped, the sync channel 0 included (the device's inputs + 1). The product
  // with NumPIEWindows must not exceed 256, the number of virtual channel numbers.
  uint8_t MaxTCSPCChannel() const { return FMaxTCSPCChannel; }
  void SetMaxTCSPCChannel(uint8_t Value) { FMaxTCSPCChannel = Value; }
  int32_t SyncRate() const { return FSyncRate; }  // Hz
  void SetSyncRate(int32_t Value) { FSyncRate = Value; }
  double Resolution() const { return FRes; }  // seconds per decay-time bin
  void SetResolution(double Value) { FRes = Value; }
  // The start of each window in decay-time bins.
  const std::vector<uint16_t>& PIEOffsets() const { return FOffsets; }

  // Builds the matrix and the table from the settings; false with LastError (the table and the
  // offsets keep their previous state).
  bool MakePIESettings();

  // The table step for users outside the decoders; channels and decay times outside the table
  // stay unchanged.
  void MakePIE(int32_t& Channel, int32_t& DTime) const;
  // The table cell of the decoders: Channel 0 to 64, DTime 0 to 65535, unchecked.
  const TPIEEntry& Entry(int32_t Channel, int32_t DTime) const {
    return FPIESettings[static_cast<size_t>(Channel) * kTableDTimes + static_cast<size_t>(DTime)];
  }

  // The virtual channel of a channel in a window; -1 outside the matrix.
  int32_t LogChannel(int32_t RealChannel, int32_t PIEWindow) const;
  // The channel and window of a virtual channel (first match, channel by channel, window by
  // window); -1 and window 0 when none matches.
  int32_t RealChannel(int32_t LogChannel, int32_t& PIEWindow) const;

  // "PIEMaxChannel", "PIENumPIEWindows" and one "PIETimeGate" per window (index = window).
  void SaveSettings(THeaderEntries& HES) const;
  // The same as parameters of a data object.
  void SaveSettings(TVMRObject& VMR) const;
  // Reads the settings back from a data object (or its sources) and builds the tables; false
  // with LastError when a setting is missing or the tables cannot be built.
  bool LoadSettings(TVMRObject& VMR);

 private:
  std::string FLastError;
  std::vector<uint8_t> FChannelMatrix;  // [MaxTCSPCChannel][NumPIEWindows], row by channel
  std::vector<uint16_t> FOffsets;
  uint8_t FNumPIEWindows = 0;
  uint8_t FMaxTCSPCChannel = 0;
  uint8_t FMatrixWindows = 0;  // the window count the matrix was sized for
  int32_t FSyncRate = 0;
  double FRes = 0;
  std::unique_ptr<TPIEEntry[]> FPIESettings;
};

}  // namespace vsk
