/*
 * Drives a polarimeter through the library binding, turning status codes into a Boolean result and
 * an error text. Connect opens a session, whose nonzero handle marks the instance as connected and
 * is used by the later calls. Reading a scan waits until the waveplate count passes the last one
 * seen, then fetches Stokes parameters and powers from the same scan and releases it.
 */
#include "instrument/devices/PAX1000.h"

#include "instrument/devices/TLPAXImport.h"

namespace vsk {

namespace {
// The first poll is number 0, so up to 11 polls are made with 10 pauses of 100 ms between them,
// about one second in all.
constexpr int kMaxPollAttempts = 10;
constexpr uint32_t kPollMs = 100;
}  // namespace

TPAX1000::TPAX1000(const TGUIWait& Wait) : FWait(Wait) {}

TPAX1000::~TPAX1000() {
  if (FInstrHdl != 0) Deconnect();
}

std::string TPAX1000::GetErrorMsg(int32_t Status) const {
  return TLPAX_GetErrorMessage(FInstrHdl, Status);
}

bool TPAX1000::Connect() {
  if (FInstrHdl == 0) {
    if (!TLPAXIsLoaded()) {
      FLastError = "DLL not loaded";
      const std::string missing = TLPAXInitError();
      if (!missing.empty()) FLastError += "\r\n" + missing;
      return false;
    }
    if (!InitTLPAX()) return false;
  }
  // An open session is not initialised again, only idled. The result is not checked: if idling
  // fails, Connect still returns true and the reason is in FLastError.
  SetMeasMode(0);
  return true;
}

bool TPAX1000::InitTLPAX() {
  std::string name;
  TLPAXStatus status = FindInstrument(name);
  if (status != 0) {
    FLastError = "FindInstrument finished with: " + GetErrorMsg(status);
    return false;
  }
  TLPAXSession handle = 0;
  status = TLPAX_init(name.c_str(), 0, 1, &handle);
  if (status != 0) {
    FLastError = "Init finished with: " + GetErrorMsg(status);
    return false;
  }
  // Stored before the next call, so that a failure text is looked up with this handle and the
  // destructor closes the session.
  FInstrHdl = handle;
  status = TLPAX_setPowerAutoRange(FInstrHdl, 1);
  if (status != 0) {
    FLastError = "setPowerAutoRange finished with: " + GetErrorMsg(status);
    return false;
  }
  return true;
}

bool TPAX1000::Deconnect() {
  if (FInstrHdl == 0) return true;
  // Idling comes first because it needs the open handle; a failure here does not stop the close.
  SetMeasMode(0);
  const TLPAXStatus status = TLPAX_close(FInstrHdl);
  // The text needs the handle the close was asked for.
  if (status != 0) FLastError = "close finished with: " + GetErrorMsg(status);
  FInstrHdl = 0;
  return status == 0;
}

bool TPAX1000::SetWavelength(int32_t WL) {
  if (!TLPAXIsLoaded()) {
    FLastError = "DLL not loaded";
    return false;
  }
  // The library takes metres: 488 nm is passed as 4.88e-7.
  const TLPAXStatus status = TLPAX_setWavelength(FInstrHdl, WL * 1e-9);
  if (status != 0) {
    FLastError = "setWavelength finished with: " + GetErrorMsg(status);
    return false;
  }
  return true;
}

bool TPAX1000::SetMeasMode(int32_t Mode) {
  if (Mode < 0 || Mode > 9) {
    FLastError = "MeasMode out of range";
    return false;
  }
  if (FInstrHdl == 0) {
    FLastError = "Instrument not initialized";
    return false;
  }
  const TLPAXStatus status = TLPAX_setMeasurementMode(FInstrHdl, static_cast<uint32_t>(Mode));
  if (status != 0) {
    FLastError = "setMeasurementMode finished with: " + GetErrorMsg(status);
    return false;
  }
  return true;
}

bool TPAX1000::GetMeasMode(int32_t& Mode) {
  if (!TLPAXIsLoaded()) {
    FLastError = "DLL not loaded";
    return false;
  }
  uint32_t mode = 0;
  const TLPAXStatus status = TLPAX_getMeasurementMode(FInstrHdl, &mode);
  if (status != 0) {
    FLastError = "getMeasurementMode finished with: " + GetErrorMsg(status);
    return false;
  }
  // Written only on success, so the caller's value survives a failed call.
  Mode = static_cast<int32_t>(mode);
  return true;
}

bool TPAX1000::GetLatestScan(TNormalizedStokes& NormStokes, TPolPower& PolPower) {
  FLastWarning.clear();
  if (!TLPAXIsLoaded()) {
    FLastError = "DLL not loaded";
    return false;
  }
  for (int attempt = 0;; ++attempt) {
    // Handles waiting window messages before each poll, so the GUI also gets a turn when the first
    // poll succeeds.
    FWait.ProcessAndSleep(0);
    uint32_t count = 0;
    const TLPAXStatus status = TLPAX_getWaveplateCount(FInstrHdl, 0, &count);
    if (static_cast<uint32_t>(status) == kTLPAXCountNotReady)
      FLastWarning += "    ignoring getWaveplateCount: " + GetErrorMsg(status) + "\r\n";
    // Only a count above the remembered one means a new scan: after 7, another 7 keeps waiting and
    // 8 is accepted. Other statuses are polled again too, but only the not-ready status leaves a
    // warning.
    if (status == 0 && count > FLastWPCount) {
      FLastWPCount = count;
      break;
    }
    if (attempt >= kMaxPollAttempts) {
      FLastError = "Could not get a WaveplateCount";
      return false;
    }
    FWait.ProcessAndSleep(kPollMs);
  }
  uint32_t scan = 0;
  TLPAXStatus status = TLPAX_getLatestScan(FInstrHdl, &scan);
  // This status is only a warning: its text is noted and the scan is read as usual. The cast is
  // needed to compare the signed status with the unsigned constant.
  if (static_cast<uint32_t>(status) == kTLPAXScanWarning) {
    FLastWarning += "    ignoring getLatestScan: " + GetErrorMsg(status) + "\r\n";
  } else if (status != 0) {
    FLastError = "getLatestScan finished with: " + GetErrorMsg(status);
    // From here on each way out releases the scan, and a new early return must do the same.
    TLPAX_releaseScan(FInstrHdl, scan);
    return false;
  }
  double a = 0, b = 0, c = 0;
  status = TLPAX_getStokesNormalized(FInstrHdl, scan, &a, &b, &c);
  if (status != 0) {
    FLastError = "getStokesNormalized finished with: " + GetErrorMsg(status);
    // Marks the Stokes parameters as failed; PolPower is not touched on this path and keeps what
    // the caller had in it.
    NormStokes.Put(-1, -1, -1);
    TLPAX_releaseScan(FInstrHdl, scan);
    return false;
  }
  NormStokes.Put(a, b, c);
  status = TLPAX_getPower(FInstrHdl, scan, &a, &b, &c);
  if (status != 0) {
    FLastError = "getPower finished with: " + GetErrorMsg(status);
    // The Stokes parameters were already stored and stay valid, although the call returns false.
    PolPower.Put(-1, -1, -1);
    TLPAX_releaseScan(FInstrHdl, scan);
    return false;
  }
  PolPower.Put(a, b, c);
  TLPAX_releaseScan(FInstrHdl, scan);
  return true;
}

}  // namespace vsk
