// The entry points of the simulated polarimeter library: the maker's calls that the program binds
// (TLPAXApi.h) and the control calls of TLPAXSimControl.h. One polarimeter, one lock; no call lets
// an exception out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "devices/TLPAXApi.h"
#include "devices/tlpaxsim/TLPAXSimControl.h"
#include "libs/simbench/SimBench.h"

// Entry points need this when the library is built with hidden symbols as the default; a
// definition takes it over from an earlier declaration.
#define TLPAXSIM_EXPORT __attribute__((visibility("default")))

// A test build leaves one entry point out, as an older library would lack it: under another name
// that the export list keeps inside the library.
#ifdef TLPAXSIM_WITHOUT_DOP
#define TLPAX_getDOP tlpaxsim_left_out_getDOP
#endif

extern "C" {
// Both macros are fed by the one entry point list. Under C linkage, a definition below whose
// parameters differ from its declaration here is a compile error and not a second overload.
#define TLPAXSIM_DECLARE_CALLED(name, params) TLPAXSIM_EXPORT TLPAXStatus name params;
#define TLPAXSIM_DECLARE_UNUSED(name) TLPAXSIM_EXPORT TLPAXStatus name();
VSK_TLPAX_ENTRY_POINTS(TLPAXSIM_DECLARE_CALLED, TLPAXSIM_DECLARE_UNUSED)
#undef TLPAXSIM_DECLARE_CALLED
#undef TLPAXSIM_DECLARE_UNUSED
}

namespace {

constexpr uint32_t kInvalidSession = 0xBFFF000E;
constexpr uint32_t kOutOfRange = 0xBFFC0003;
constexpr uint32_t kNoScan = 0xBFFC0901;
constexpr uint32_t kSimulatedFailure = 0xBFFC0800;
constexpr uint32_t kNullPointer = 0xBFFC0004;
constexpr TLPAXSession kSession = 0x5A01;
// 10000 motor steps turn a plate by 90 degrees, so one step is 0.009 degrees.
constexpr double kDegreesPerStep = 90.0 / 10000.0;
constexpr double kPi = 3.14159265358979323846;

// One measurement frozen when it was taken: the normalised Stokes components and the beam power.
// Reading the same scan again gives the same numbers, noise included.
struct TScan {
  double S1, S2, S3, Total;
};

// The methods here take no lock; callers hold Lock first. The mutex is not recursive, so code that
// runs under it must not call another entry point.
struct TSim {
  std::mutex Lock;
  // The keys put in by Defaults() are the only ones TLPAXSim_Set accepts, so a new setting must be
  // added there before a test can change it.
  std::map<std::string, double> Settings;
  // The sessions open on the one polarimeter; they share its mode and scans.
  std::set<TLPAXSession> Sessions;
  // Counts up at each init and is left alone by TLPAXSim_Reset, so a handle from before a reset
  // does not match a session opened after it.
  TLPAXSession NextSession = kSession;
  uint32_t Mode = 0;
  double WavelengthNm = 633;
  double ModeStart = 0;       // bench time of the last mode change
  uint32_t CountBase = 0;     // waveplate count at that change
  uint32_t NextScanId = 1;
  uint32_t LatestCount = 0;   // the waveplate count when the latest scan was taken
  // Scans by id, kept until released, until the last session closes or until a reset.
  std::map<uint32_t, TScan> Held;
  // Counts calls that run through Guarded, failed ones too; the TLPAXSim_ calls are left out.
  uint64_t Calls = 0;
  // The fixed seed makes the noise the same in each run that makes the same calls.
  std::mt19937_64 Random{20261220};

  TSim() { Defaults(); }
  void Defaults() {
    Settings = {{"connected", 1},    {"in_path", 1},     {"angle_deg", 12}, {"angle_per_nm", 0.02},
                {"l4_zero_deg", 0},  {"l2_zero_deg", -10}, {"noise", 0.0002}, {"scan_ms", 50},
                {"warn_count", 0},   {"warn_scan", 0}};
    // A call's `Fails` check can only be switched on if its name is listed here, since that is
    // what creates its "fail." key.
    for (const char* call : {"close", "getStokesNormalized", "getPower", "getLatestScan", "setWavelength",
                             "setPowerAutoRange", "init"})
      Settings[std::string("fail.") + call] = 0;
  }
  // Looks up without inserting, so asking for an unknown key gives 0 and does not make that key
  // settable.
  double Get(const std::string& key) const {
    auto it = Settings.find(key);
    return it == Settings.end() ? 0 : it->second;
  }
  bool Fails(const char* call) const { return Get(std::string("fail.") + call) != 0; }

  // The count is worked out from bench time when asked: with scan_ms 50 and 0.12 s since the mode
  // change, 120 / 50 = 2.4 gives CountBase + 2. In mode 0 it stands still.
  uint32_t Count() const {
    if (Mode == 0) return CountBase;
    // The lower bound keeps a zero or negative scan_ms from reaching the division.
    const double ms = std::max(Get("scan_ms"), 0.001);
    const double scans = std::floor((SimBench_Now() - ModeStart) * 1000.0 / ms);
    return CountBase + static_cast<uint32_t>(std::max(scans, 0.0));
  }

  // The light at the polarimeter: linear at the laser's angle, then through the half-wave plate,
  // which turns it, and the quarter-wave plate.
  TScan Measure() {
    // With the defaults the angle at 633 nm is 12 + 0.02 * 133 = 14.66 degrees.
    const double theta = (Get("angle_deg") + Get("angle_per_nm") * (WavelengthNm - 500)) * kPi / 180;
    double s[3] = {std::cos(2 * theta), std::sin(2 * theta), 0};
    if (Get("in_path") != 0) {
      // The order matters, as two retarders do not commute. Bench plate 1 is the half-wave plate
      // and comes first; at step 0 its axis is at -10 degrees, which turns light at 14.66 degrees
      // to 2 * -10 - 14.66 = -34.66.
      Retard(s, (Get("l2_zero_deg") + SimBench_Waveplate(1) * kDegreesPerStep) * kPi / 180, kPi);
      Retard(s, (Get("l4_zero_deg") + SimBench_Waveplate(0) * kDegreesPerStep) * kPi / 180, kPi / 2);
    }
    const double sigma = Get("noise");
    // A normal distribution needs a positive width, so 0 means no noise and draws nothing from
    // Random.
    if (sigma > 0) {
      std::normal_distribution<double> noise(0, sigma);
      // Each component gets its own noise, so the vector's length may stray slightly from 1
      // although each component stays within -1 to 1.
      for (double& v : s) v = std::clamp(v + noise(Random), -1.0, 1.0);
    }
    return TScan{s[0], s[1], s[2], SimBench_BeamPower()};
  }

  // A retarder with its fast axis at `axis` (rad) and retardance `delta` acting on (s1, s2, s3).
  static void Retard(double s[3], double axis, double delta) {
    // Angles double in Stokes space. For a quarter-wave plate with its axis at 0, c = 1, n = 0, cd
    // = 0 and sd = 1, so linear light at 45 degrees (0, 1, 0) becomes circular (0, 0, -1).
    const double c = std::cos(2 * axis), n = std::sin(2 * axis), cd = std::cos(delta), sd = std::sin(delta);
    // The old components are copied first because each new one needs all three.
    const double a = s[0], b = s[1], d = s[2];
    s[0] = (c * c + n * n * cd) * a + c * n * (1 - cd) * b - n * sd * d;
    s[1] = c * n * (1 - cd) * a + (n * n + c * c * cd) * b + c * sd * d;
    s[2] = n * sd * a - c * sd * b + cd * d;
  }
};

TSim& Sim() {
  static TSim sim;
  return sim;
}

// Runs `body` under the lock with the call counted and told to the bench's watch under the
// name of the entry point that runs it; whatever it throws fails the call.
template <typename Body>
TLPAXStatus Guarded(Body body, const char* entryPoint = __builtin_FUNCTION()) {
  // The default argument is evaluated where Guarded is called, so it names the entry point. The
  // bench is told before the lock is taken, so a call that has to wait is already reported.
  SimBench_Entered(entryPoint);
  try {
    TSim& s = Sim();
    std::lock_guard lock(s.Lock);
    ++s.Calls;
    return body(s);
  } catch (...) {
    return static_cast<TLPAXStatus>(kSimulatedFailure);
  }
}

// The bodies given to Guarded have deduced return types, so an error code must have the same type
// as their plain `return 0`; returning the unsigned constant directly would not compile.
TLPAXStatus Status(uint32_t code) {
  return static_cast<TLPAXStatus>(code);
}

// Null marks an unknown code, which TLPAX_errorMessage answers with kOutOfRange.
const char* Text(uint32_t status) {
  switch (status) {
    case 0: return "Operation completed successfully.";
    case kTLPAXNoInstrument: return "Insufficient location information or the resource is not present.";
    case kInvalidSession: return "Invalid session handle.";
    case kTLPAXCountNotReady: return "Waveplate count not available yet.";
    case kTLPAXScanWarning: return "The scan may be inaccurate.";
    case kOutOfRange: return "Parameter out of range.";
    case kNoScan: return "No scan available.";
    case kNullPointer: return "Null pointer argument.";
    case kSimulatedFailure: return "Simulated instrument failure.";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

TLPAXStatus TLPAX_findRsrc(TLPAXSession, uint32_t* count) {
  return Guarded([&](TSim& s) {
    if (count == nullptr) return Status(kNullPointer);
    *count = s.Get("connected") != 0 ? 1 : 0;
    return 0;
  });
}

TLPAXStatus TLPAX_getRsrcName(TLPAXSession, uint32_t index, char* name) {
  return Guarded([&](TSim& s) {
    if (name == nullptr) return Status(kNullPointer);
    if (index != 0 || s.Get("connected") == 0) return Status(kTLPAXNoInstrument);
    std::strcpy(name, "USB0::0x1313::0x8031::M00000001::0::INSTR");
    return 0;
  });
}

TLPAXStatus TLPAX_init(const char* resource, uint16_t, uint16_t, TLPAXSession* vi) {
  return Guarded([&](TSim& s) {
    if (resource == nullptr || vi == nullptr) return Status(kNullPointer);
    // The resource is matched by a part of its name, which the name from TLPAX_getRsrcName
    // contains.
    if (s.Get("connected") == 0 || std::strstr(resource, "M00000001") == nullptr) return Status(kTLPAXNoInstrument);
    if (s.Fails("init")) return Status(kSimulatedFailure);
    // Only the first session starts from mode 0; a further one joins the mode already running.
    if (s.Sessions.empty()) s.Mode = 0;
    *vi = s.NextSession++;
    s.Sessions.insert(*vi);
    return 0;
  });
}

TLPAXStatus TLPAX_close(TLPAXSession vi) {
  return Guarded([&](TSim& s) {
    if (s.Sessions.erase(vi) == 0) return Status(kInvalidSession);
    if (s.Sessions.empty()) {
      // The count must be taken while the mode still runs, because Count() gives just CountBase
      // once Mode is 0.
      s.CountBase = s.Count();
      s.Mode = 0;
      s.Held.clear();
    }
    // An injected failure is reported after the session is gone, so closing the same handle again
    // gives kInvalidSession.
    return s.Fails("close") ? Status(kSimulatedFailure) : 0;
  });
}

TLPAXStatus TLPAX_errorMessage(TLPAXSession, TLPAXStatus status, char* text) {
  return Guarded([&](TSim&) {
    const char* known = Text(static_cast<uint32_t>(status));
    if (text == nullptr) return Status(kNullPointer);
    if (known == nullptr) return Status(kOutOfRange);
    std::strncpy(text, known, kTLPAXBufferSize - 1);
    // strncpy adds no terminator when the text fills the buffer.
    text[kTLPAXBufferSize - 1] = '\0';
    return 0;
  });
}

// Works only inside a body whose TSim is named `s`; its return leaves that body and becomes the
// call's status.
#define TLPAXSIM_ON_SESSION(vi) \
  if (s.Sessions.count(vi) == 0) return Status(kInvalidSession)

TLPAXStatus TLPAX_getMeasurementMode(TLPAXSession vi, uint32_t* mode) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (mode == nullptr) return Status(kNullPointer);
    *mode = s.Mode;
    return 0;
  });
}

TLPAXStatus TLPAX_setMeasurementMode(TLPAXSession vi, uint32_t mode) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (mode > 9) return Status(kOutOfRange);
    // Count first, while the old mode and start time still apply. The started scan is dropped: a
    // change after 120 ms at 50 ms a scan keeps 2 and loses 20 ms.
    s.CountBase = s.Count();
    s.ModeStart = SimBench_Now();
    s.Mode = mode;
    return 0;
  });
}

TLPAXStatus TLPAX_setPowerAutoRange(TLPAXSession vi, uint16_t) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    return s.Fails("setPowerAutoRange") ? Status(kSimulatedFailure) : 0;
  });
}

TLPAXStatus TLPAX_setWavelength(TLPAXSession vi, double metres) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (s.Fails("setWavelength")) return Status(kSimulatedFailure);
    // Written as a negated range so that NaN is refused too.
    if (!(metres >= 400e-9 && metres <= 1700e-9)) return Status(kOutOfRange);
    s.WavelengthNm = metres * 1e9;
    return 0;
  });
}

TLPAXStatus TLPAX_getWaveplateCount(TLPAXSession vi, uint32_t, uint32_t* count) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (count == nullptr) return Status(kNullPointer);
    // The setting is a countdown: at 2, the next two calls report the count as not ready and leave
    // `count` untouched, and the third delivers it.
    if (s.Settings["warn_count"] > 0) {
      s.Settings["warn_count"] -= 1;
      return Status(kTLPAXCountNotReady);
    }
    *count = s.Count();
    return 0;
  });
}

TLPAXStatus TLPAX_getLatestScan(TLPAXSession vi, uint32_t* scan) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (scan == nullptr) return Status(kNullPointer);
    // No scan exists until one full scan time has passed in a running mode. CountBase survives a
    // mode change, so scans stay available afterwards, even in mode 0.
    if (s.Fails("getLatestScan") || s.Count() == 0) return Status(kNoScan);
    // Each successful call measures afresh under a new id, even if the count has not moved, and
    // the caller has to release each one.
    const uint32_t id = s.NextScanId++;
    s.LatestCount = s.Count();
    s.Held[id] = s.Measure();
    *scan = id;
    // With the warning the scan is still stored and its id is valid, so it needs releasing as
    // well.
    return s.Get("warn_scan") != 0 ? Status(kTLPAXScanWarning) : 0;
  });
}

TLPAXStatus TLPAX_releaseScan(TLPAXSession vi, uint32_t scan) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    return s.Held.erase(scan) == 1 ? 0 : Status(kNoScan);
  });
}

TLPAXStatus TLPAX_getStokesNormalized(TLPAXSession vi, uint32_t scan, double* s1, double* s2, double* s3) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (s1 == nullptr || s2 == nullptr || s3 == nullptr) return Status(kNullPointer);
    // Held scans are shared, so a scan taken through one session can be read through another.
    auto it = s.Held.find(scan);
    if (it == s.Held.end()) return Status(kNoScan);
    if (s.Fails("getStokesNormalized")) return Status(kSimulatedFailure);
    *s1 = it->second.S1, *s2 = it->second.S2, *s3 = it->second.S3;
    return 0;
  });
}

// The simulated light counts as fully polarised: the polarised part equals the total and the
// unpolarised part is 0.
TLPAXStatus TLPAX_getPower(TLPAXSession vi, uint32_t scan, double* total, double* polarised, double* unpolarised) {
  return Guarded([&](TSim& s) {
    TLPAXSIM_ON_SESSION(vi);
    if (total == nullptr || polarised == nullptr || unpolarised == nullptr) return Status(kNullPointer);
    auto it = s.Held.find(scan);
    if (it == s.Held.end()) return Status(kNoScan);
    if (s.Fails("getPower")) return Status(kSimulatedFailure);
    *total = it->second.Total, *polarised = it->second.Total, *unpolarised = 0;
    return 0;
  });
}

// The calls the program never makes answer as a polarimeter without that function would.
#define TLPAXSIM_DEFINE_UNUSED(name) \
  TLPAXStatus name() { return Guarded([](TSim&) { return Status(kSimulatedFailure); }); }
// Called entry points expand to nothing here because they are defined above.
#define TLPAXSIM_SKIP_CALLED(name, params)
VSK_TLPAX_ENTRY_POINTS(TLPAXSIM_SKIP_CALLED, TLPAXSIM_DEFINE_UNUSED)

TLPAXSIM_EXPORT int TLPAXSim_Set(const char* key, double value) {
  if (key == nullptr) return -1;
  TSim& s = Sim();
  std::lock_guard lock(s.Lock);
  const std::string name(key);
  // Handled ahead of the lookup because the seed is not kept in Settings, where it would be
  // refused as unknown.
  if (name == "seed") {
    s.Random.seed(static_cast<uint64_t>(value));
    return 0;
  }
  auto it = s.Settings.find(name);
  if (it == s.Settings.end() || !std::isfinite(value)) return -1;
  it->second = value;
  return 0;
}

TLPAXSIM_EXPORT double TLPAXSim_Get(const char* key) {
  if (key == nullptr) return std::numeric_limits<double>::quiet_NaN();
  TSim& s = Sim();
  std::lock_guard lock(s.Lock);
  const std::string name(key);
  // These names report state and are not in Settings, so TLPAXSim_Set refuses them.
  if (name == "mode") return s.Mode;
  if (name == "wavelength_nm") return s.WavelengthNm;
  if (name == "open") return static_cast<double>(s.Sessions.size());
  if (name == "held_scans") return static_cast<double>(s.Held.size());
  if (name == "calls") return static_cast<double>(s.Calls);
  if (name == "latest_count") return s.LatestCount;
  auto it = s.Settings.find(name);
  return it == s.Settings.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

TLPAXSIM_EXPORT void TLPAXSim_Reset(void) {
  TSim& s = Sim();
  std::lock_guard lock(s.Lock);
  s.Defaults();
  s.Sessions.clear();
  s.Mode = 0;
  s.WavelengthNm = 633;
  // With Mode at 0 this brings Count() back to 0, so TLPAX_getLatestScan has no scan until a mode
  // has run for one scan time.
  s.CountBase = 0;
  s.Held.clear();
  s.Calls = 0;
  s.LatestCount = 0;
  // Must equal the seed Random starts with, so that a reset repeats the noise of a freshly loaded
  // library.
  s.Random.seed(20261220);
}

}  // extern "C"
