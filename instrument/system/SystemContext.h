#pragma once
// The instrument object's answers to the device classes (TInstrumentContext): whether an object
// lies in its system tree, the active lasers, the scanner, the major dichroic, objective, iris,
// oscillator module and polarisation controller of the tree. The instrument object installs one
// for its system while it lives. GUI thread only.

#include "instrument/devices/DeviceClassSupport.h"

namespace vsk {

class TSystem;

class TSystemContext : public TInstrumentContext {
 public:
  explicit TSystemContext(TSystem& System) : FSystem(System) {}
  bool InSystemTree(const TBDObj& Obj) const override;
  std::vector<int32_t> ActiveLaserWavelengths() const override;
  std::string CurrentScanner() const override;
  std::string MajorDichroicPosition() const override;
  std::string ObjectiveName() const override;
  bool EnableAutofocus(bool Enable, std::string& Msg) override;
  void SetTubeLensAndPinhole() override;
  bool AnyInputChannelHasIris() const override;
  std::optional<std::pair<bool, bool>> OscillatorSync() override;
  std::string PolControllerPolarisation() override;

 private:
  TSystem& FSystem;
};

// The trimmed name of the device's current position; empty without position or names.
std::string CurrentPositionText(TPositionDevice* Device);

}  // namespace vsk
