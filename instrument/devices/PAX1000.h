#pragma once
// The polarimeter that the polarisation calibration reads the excitation light with, mounted in
// place of the objective. The calibration knows it only as TPAXBase; TPAX1000 drives the maker's
// polarimeter through the library binding (TLPAXImport.h). Operations never raise: they return
// false and leave a text in LastError. GUI thread only: the scan wait processes window messages.

#include <cstdint>
#include <string>

#include "instrument/model/AutomationTypes.h"

namespace vsk {

// Normalised Stokes parameters of one measurement; (-1, -1, -1) marks a failed reading.
struct TNormalizedStokes {
  double s1 = 0, s2 = 0, s3 = 0;
  void Put(double S1, double S2, double S3) { s1 = S1, s2 = S2, s3 = S3; }
};

// Powers of one measurement in watts; (-1, -1, -1) marks a failed reading.
struct TPolPower {
  double TotalPower = 0, PolarizedPower = 0, UnPolarizedPower = 0;
  void Put(double Total, double Polarized, double UnPolarized) {
    TotalPower = Total, PolarizedPower = Polarized, UnPolarizedPower = UnPolarized;
  }
};

class TPAXBase {
 public:
  virtual ~TPAXBase() = default;
  virtual bool Connect() = 0;
  virtual bool Deconnect() = 0;
  virtual bool SetWavelength(int32_t WL) = 0;
  virtual bool SetMeasMode(int32_t Mode) = 0;
  virtual bool GetMeasMode(int32_t& Mode) = 0;
  // Waits for a scan finished after the one returned before, and reads it.
  virtual bool GetLatestScan(TNormalizedStokes& NormStokes, TPolPower& PolPower) = 0;

  const std::string& LastError() const { return FLastError; }
  const std::string& LastWarning() const { return FLastWarning; }

 protected:
  std::string FLastError;
  std::string FLastWarning;
};

class TPAX1000 : public TPAXBase {
 public:
  // `Wait` processes the window messages and sleeps between the polls of a scan.
  explicit TPAX1000(const TGUIWait& Wait = RealGUIWait());
  ~TPAX1000() override;
  TPAX1000(const TPAX1000&) = delete;
  TPAX1000& operator=(const TPAX1000&) = delete;

  // Opens the first polarimeter when none is open, and leaves it idle (mode 0).
  bool Connect() override;
  // Idles and closes the polarimeter; false with LastError when closing failed (the instance is
  // unconnected afterwards all the same).
  bool Deconnect() override;
  bool SetWavelength(int32_t WL) override;
  bool SetMeasMode(int32_t Mode) override;
  bool GetMeasMode(int32_t& Mode) override;
  bool GetLatestScan(TNormalizedStokes& NormStokes, TPolPower& PolPower) override;

  bool Connected() const { return FInstrHdl != 0; }
  std::string GetErrorMsg(int32_t Status) const;

 private:
  bool InitTLPAX();

  TGUIWait FWait;
  uint32_t FInstrHdl = 0;
  uint32_t FLastWPCount = 0;
};

}  // namespace vsk
