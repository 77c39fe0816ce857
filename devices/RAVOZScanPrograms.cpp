// The galvo scan programs: from the driver's settings to the scan program (geometry in volts, the
// channels of the scanned and the resting axis, the base clock and the dwell time within the axes'
// limits), the reuse of an unchanged program, the learning scan that corrects the line length, the
// move to the start and the task programs in their order.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "devices/GalvoText.h"
#include "devices/RAVOZ.h"
#include "devices/RAVOZCurve.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "platform/FloatText.h"
#include "platform/Rounding.h"

namespace vsk::ni {

namespace {

constexpr double kInternalClock = 20000000.0;
// Limits the sample rate in FindMinimalDwellTime. At 20 MHz it means a sample factor of at least
// 10.
constexpr double kMaxSampleRate = 2000000.0;
constexpr double kMaxCorrectedDwell = 0.0002;  // s; slower scans need no line correction
// Reaching this number of corrections is not an error: LearnLineLength then keeps the last curve
// it measured.
constexpr int kCorrectionPasses = 10;

// Rounds an odd count up, 511 to 512. Zero and negative counts come back unchanged.
int32_t Even(int32_t pixels) {
  return pixels > 0 && pixels % 2 != 0 ? pixels + 1 : pixels;
}

std::string Num(double v) {
  return FormatFloatGeneral(v, 7);
}

std::string Num(int32_t v) {
  return std::to_string(v);
}

std::string Num(int64_t v) {
  return std::to_string(v);
}

const char* TrueFalse(bool b) {
  return b ? "True" : "False";
}

std::string RectText(double left, double top, double width, double height) {
  return Num(left) + ", " + Num(top) + ", " + Num(width) + ", " + Num(height);
}

// An empty folder stays empty; adding the slash would turn it into the root directory.
std::string WithDelimiter(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// Exact comparison of the floating-point values works because both programs get them through the
// same steps: voltages narrowed to float by FillProgram, and IntTime as sample factor divided by
// clock. Frames, BiOffset and StaticPos are left out on purpose of the reuse, since ProgramScan
// refreshes them in a reused program. A new field that changes the curve or the trigger has to be
// added here, or an outdated curve would be put out.
bool SameProgram(const TScanPrg& a, const TScanPrg& b, bool line) {
  const bool common = a.ScanVoltage.Left == b.ScanVoltage.Left && a.ScanVoltage.Top == b.ScanVoltage.Top &&
                      a.ScanVoltage.Right == b.ScanVoltage.Right &&
                      a.ScanVoltage.Bottom == b.ScanVoltage.Bottom && a.Pix.X == b.Pix.X &&
                      a.Pix.Y == b.Pix.Y && a.ScanMode == b.ScanMode && a.IntTime == b.IntTime &&
                      a.IsBi == b.IsBi && a.SampFactor == b.SampFactor && a.DigitalShift == b.DigitalShift;
  if (line) return common;
  return common && a.StackVoltage.cx == b.StackVoltage.cx && a.StackVoltage.cy == b.StackVoltage.cy &&
         a.PixStack == b.PixStack && a.MeasMode == b.MeasMode;
}

}  // namespace

// ---- choosing and filling the program -------------------------------------------------------------

bool TDVLSMScanner::InitMeasurement(void* FileInst) {
  const TCalibrationPin pin(*this);
  (void)FileInst;
  if (!GetConnected()) {
    SetError("Device not connected.");
    return false;
  }
  if (GetIsRunning()) {
    SetError("Scan already running.");
    return false;
  }
  // Takes off the end callback of the previous scan; StartScan installs a new one with its own run
  // number.
  FScanPrg->Tasks.SetOnTaskDone(nullptr);
  switch (MeasMode) {
    case mmPoint:
      return ProgramPointScan();
    case mmLine:
      return ProgramLineScan();
    case mmImage:
    case mmStack:
      return ProgramImageScan();
    default:
      SetError("Unknown measurement mode: " + std::to_string(static_cast<int>(MeasMode)));
      return false;
  }
}

// Fills the geometry, channels and clock of Prg from the driver's settings; ProgramScan uses it
// for a trial copy as well as for the real program. Each step needs the ones before it: the
// corners need the plane, the stack's sample factor needs corners and clock, and the arrays come
// last. On failure Prg is left partly filled.
bool TDVLSMScanner::FillProgram(TFillKind Kind, bool NewClock, TScanPrg& Prg, bool WithArrays) {
  const TCalibrationPin pin(*this);
  const TScanCalibration& cal = Cal();
  const bool stack = Kind == fkStack, line = Kind == fkLine;
  Prg.MeasMode = stack ? mmStack : line ? mmLine : mmImage;
  // The rounding is written back to the driver's own settings, so callers see the even counts
  // afterwards, even when only a trial program is filled.
  PixX = Even(PixX);
  if (!line) PixY = Even(PixY);
  // A line scan has two rows. Its height is 0 further down, so both rows have the same slow-axis
  // position.
  Prg.Pix = {PixX, line ? 2 : PixY};
  Prg.PixStack = stack ? PixZ : 0;
  Prg.StackRange = {};
  Prg.StackVoltage = {};
  Prg.InOutFactor = cal.InOutFactor.X;
  Prg.DigitalShift = cal.DigitalDelay;
  Prg.IsBi = IsBidirectional;
  Prg.BiOffset = IsBidirectional ? BidirectionalOffset : 0;
  std::string pixels = "  Pixels: " + Num(Prg.Pix.X) + " x " + Num(Prg.Pix.Y);
  if (stack) pixels += " x " + Num(Prg.PixStack);
  LogOut(pixels + " " +
         (IsBidirectional ? "Bidirectional Offset:" + Num(BidirectionalOffset)
                          : std::string("Monodirectional")));

  // The plane: which axes scan, which rests, and the corner the scan starts from.
  const TTovScanMode plane = stack || line ? smXY : ScanMode;
  if (stack && ScanMode != smXY) {
    SetError("Scan mode is illegal. For fast z-scan, scan mode has to be XY.");
    LogOut(FLastError);
    return false;
  }
  // Must come before the switches on the plane: further down their default branches treat whatever
  // is not XZ or YZ as XY.
  if (plane > smYZ) {
    SetError("Unknown ScanMode " + Num(static_cast<int64_t>(plane)));
    LogOut(FLastError);
    return false;
  }
  if (plane != smXY && !WithZAxis) {
    SetError("No ZAxis Available.");
    LogOut(FLastError);
    return false;
  }
  Prg.ScanMode = plane;
  double left = StartPoint.X, top = StartPoint.Y;
  switch (plane) {
    case smXY:
      Prg.AxisMaxFreq = cal.MaxScanFreq.X;
      break;
    case smXZ:
      // Two different axes move in this plane, so the slower one sets the limit.
      Prg.AxisMaxFreq = std::min(cal.MaxScanFreq.X, cal.MaxScanFreq.Z);
      top = StartPoint.Z;
      break;
    case smYZ:
      Prg.AxisMaxFreq = std::min(cal.MaxScanFreq.Y, cal.MaxScanFreq.Z);
      left = StartPoint.Y;
      top = StartPoint.Z;
      break;
  }
  const double width = static_cast<double>(PixelResolution) * Prg.Pix.X;
  const double height = line ? 0.0 : static_cast<double>(PixelResolution) * Prg.Pix.Y;
  Prg.ScanRect = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + width),
                  static_cast<float>(top + height)};
  // Only the fast axis is checked; the height may be small or, for a line, 0.
  if (cal.MinScanSize > width) {
    SetError("Scansize is too small " + FixedText(width, 3) +
             " µm minimum: " + FixedText(cal.MinScanSize, 3) + " µm");
    LogOut(FLastError);
    return false;
  }

  const std::string ao0 = Short("ao0"), ao1 = Short("ao1"), ao2 = Short("ao2");
  Prg.ReadChannel = Short("ai0");
  Prg.StaticFactor = cal.ZFactor;
  if (stack) {
    Prg.ScanChannels = ao0 + ", " + ao1 + ", " + ao2;
    Prg.ScanFastFactor = cal.XFactor;
    Prg.ScanSlowFactor = cal.YFactor;
    Prg.ScanStackFactor = cal.ZFactor;
    // All three outputs belong to the stack, so no axis stays free and GotoPos refuses to move
    // while it runs.
    Prg.StaticAxis.clear();
  } else if (plane == smXY) {
    Prg.ScanChannels = ao0 + ", " + ao1;
    Prg.ScanFastFactor = cal.XFactor;
    Prg.ScanSlowFactor = cal.YFactor;
    // Without a Z axis the string is empty, which GotoPos reads as no axis free to move.
    Prg.StaticAxis = WithZAxis ? ao2 : std::string();
  } else if (plane == smXZ) {
    Prg.ScanChannels = ao0 + ", " + ao2;
    Prg.ScanFastFactor = cal.XFactor;
    Prg.ScanSlowFactor = cal.ZFactor;
    Prg.StaticAxis = ao1;
    Prg.StaticFactor = cal.YFactor;
  } else {
    Prg.ScanChannels = ao1 + ", " + ao2;
    Prg.ScanFastFactor = cal.YFactor;
    Prg.ScanSlowFactor = cal.ZFactor;
    Prg.ReadChannel = Short("ai4");
    Prg.StaticAxis = ao0;
    Prg.StaticFactor = cal.XFactor;
    Prg.InOutFactor = cal.InOutFactor.Y;
  }
  const char* prefix = stack           ? "  XYZ Scan: "
                       : line          ? "  X Line: "
                       : plane == smXY ? "  XY Scan: "
                       : plane == smXZ ? "  XZ Scan: "
                                       : "  YZ Scan: ";
  LogOut(prefix + RectText(left, top, width, height));

  // The corners in volts: the first with the start point's component on the resting axis, the
  // second with 0 there; a stack's second corner lies in its last plane.
  if (stack) {
    // The range runs from the first plane to the last, hence PixZ - 1 steps: 10 planes 1 µm apart
    // from 5 µm give 5 to 14.
    Prg.StackRange = {
        static_cast<float>(StartPoint.Z),
        static_cast<float>(StartPoint.Z + static_cast<double>(PixelStackResolution) * (PixZ - 1))};
  }
  auto place = [&](double fast, double slow, double rest) {
    switch (plane) {
      case smXZ:
        return T3DPoint{fast, rest, slow};
      case smYZ:
        return T3DPoint{rest, fast, slow};
      default:
        return T3DPoint{fast, slow, rest};
    }
  };
  // The inverse of place: for XZ, place(1, 2, 3) gives the point {1, 3, 2}, and this returns 1, 2,
  // 3 again. A change to one mapping needs the same change in the other.
  auto planeComponents = [&](const T3DPoint& v, double& fast, double& slow, double& rest) {
    switch (plane) {
      case smXZ:
        fast = v.X, slow = v.Z, rest = v.Y;
        break;
      case smYZ:
        fast = v.Y, slow = v.Z, rest = v.X;
        break;
      default:
        fast = v.X, slow = v.Y, rest = v.Z;
        break;
    }
  };
  const double restStart = plane == smXY ? StartPoint.Z : plane == smXZ ? StartPoint.Y : StartPoint.X;
  double fast1 = 0, slow1 = 0, rest1 = 0, fast2 = 0, slow2 = 0, rest2 = 0;
  // The conversion takes a whole point, so the corner is put together in X, Y, Z order first and
  // the voltages are then taken apart into fast, slow and resting parts.
  planeComponents(PosToVoltage(place(left, top, restStart)), fast1, slow1, rest1);
  planeComponents(PosToVoltage(place(left + width, top + height, stack ? Prg.StackRange.cy : 0.0)), fast2,
                  slow2, rest2);
  Prg.ScanVoltage = {static_cast<float>(fast1), static_cast<float>(slow1), static_cast<float>(fast2),
                     static_cast<float>(slow2)};
  if (stack) {
    // The resting components of the two corners are the voltages of the first and the last plane.
    // This relies on StackRange having been set before the second corner was converted.
    Prg.StackVoltage = {static_cast<float>(rest1), static_cast<float>(rest2)};
    Prg.StaticPos = 0.0;
  } else {
    Prg.StaticPos = rest1;
  }
  LogOut((line ? "  RAW Line: " : "  RAW Scan: ") + RectText(fast1, slow1, fast2 - fast1, slow2 - slow1));

  // A negative setting becomes 0. ProgramScan repeats this so that a reused program also gets the
  // current number.
  Prg.Frames = line ? 0 : std::max(NumFrames, 0);
  if (!line) LogOut("Frames to Scan " + Num(Prg.Frames));
  GetSyncToScanPrg(NewClock, Prg);
  if (stack) {
    // The empty planes between two levels are counted in curve periods: they need a sample factor.
    if (Prg.SampFactor == 0) {
      // FindMinimalDwellTime stores a sample factor before any of its checks can return 0, so a
      // factor exists afterwards even if the dwell time is not taken over.
      const double dwell = FindMinimalDwellTime(Prg, Prg.IntTime);
      if (dwell > 0) Prg.IntTime = dwell;
    }
    Prg.StackWaitingTime = cal.StackWaitingTime;
  }
  // A line gets its arrays even in a trial fill; images and stacks get them only on request, and
  // otherwise just the point counts that the dwell time calculation needs.
  MakeScanArray(Prg, 0.0, WithArrays || line);
  return true;
}

bool TDVLSMScanner::GetDataToScanPrg(bool NewClock, TScanPrg& Prg, bool WithArrays) {
  return FillProgram(fkImage, NewClock, Prg, WithArrays);
}

bool TDVLSMScanner::GetDataToStackPrg(bool NewClock, TScanPrg& Prg, bool WithArrays) {
  return FillProgram(fkStack, NewClock, Prg, WithArrays);
}

bool TDVLSMScanner::GetDataToLinePrg(bool NewClock, TScanPrg& Prg) {
  return FillProgram(fkLine, NewClock, Prg, true);
}

void TDVLSMScanner::GetSyncToScanPrg(bool NewClock, TScanPrg& Prg) {
  const TCalibrationPin pin(*this);
  if (!NewClock) {
    // Takes over the clock frequency of the current program without measuring. It may still be 0
    // if nothing was programmed yet, which CheckDwellTime handles.
    Prg.BaseClock = FScanPrg->BaseClock;
    return;
  }
  if (Cal().ExternalSync) {
    std::string error;
    const double f = GetExtFreq(FDeviceName, error);
    // A missing external clock does not stop the programming: the error is recorded and logged,
    // and the internal clock takes its place.
    if (f <= 0) {
      if (!error.empty())
        OutErrorMsg("Error reading external frequency: " + error);
      else
        SetError("No useable Baseclock found at Input PFI0");
      LogOut(LastError());
      LogOut("Use internal 20 Mhz clock instead");
      Prg.BaseClock = kInternalClock;
      Prg.BaseSource = "20MHzTimeBase";
      return;
    }
    Prg.BaseClock = f;
    LogOut("Measured Frequency = " + Num(f) + "Hz  = " + Num(f / 1000) + " kHz = " + Num(f / 1e6) + " MHz");
    if (FIsMaster) LogOut("Ext. Scan Frequency: " + Num(f / 1000) + " kHz = " + Num(f / 1e6) + " MHz");
    // Frequency and source are set together, since the sample factor is computed from the one and
    // counts ticks of the other.
    Prg.BaseSource = "PFI0";
    return;
  }
  LogOut("Use internal 20 Mhz clock");
  Prg.BaseClock = kInternalClock;
  Prg.BaseSource = "20MHzTimeBase";
}

// Turns a wished dwell time into a whole number of clock ticks per sample, lengthened where the
// rate or line frequency limit demands it. SampFactor and SampRate are stored in Prg and the dwell
// time in seconds is returned, 0 when none fits. ScanVoltage, LinePoints and NotLinePoints must be
// filled in before.
double TDVLSMScanner::FindMinimalDwellTime(TScanPrg& Prg, double DwellTime) {
  const TCalibrationPin pin(*this);
  const double clock = Prg.BaseClock;
  // At least 4 ticks per sample, also for a wished time of 0. At 20 MHz a dwell time of 1 µs gives
  // 20 ticks.
  Prg.SampFactor = std::max(4, RoundToInt32(DwellTime * clock));
  Prg.SampRate = clock / Prg.SampFactor;
  // Four ticks at 20 MHz would be 5 MHz; the cap makes it 10 ticks and 2 MHz.
  if (Prg.SampRate > kMaxSampleRate) {
    Prg.SampRate = kMaxSampleRate;
    Prg.SampFactor = RoundToInt32(clock / kMaxSampleRate);
  }
  double limit = Prg.AxisMaxFreq;
  const TScanCalibration& cal = Cal();
  if (std::fabs(static_cast<double>(Prg.ScanVoltage.Right) - Prg.ScanVoltage.Left) > cal.LimitedSize)
    limit = cal.LimitedSizeFreq;
  // The period covers the turnaround and flyback points too, not just the visible pixels. The cast
  // comes before the sum so that it is done in 64 bits.
  const int64_t points = static_cast<int64_t>(Prg.LinePoints) + Prg.NotLinePoints;
  double dwell = Prg.SampFactor / clock;
  double period = dwell * static_cast<double>(points);
  // Catches a program without points and a clock of 0, before the division by the period.
  if (period == 0 || !std::isfinite(period)) {
    LogOut("error cycle time is 0");
    return 0.0;
  }
  // Example: 20 ticks at 20 MHz and 1000 points give a 1 ms period, or 1000 Hz. With a limit of
  // 500 Hz the search below ends at 40 ticks, a dwell time of 2 µs.
  if (1.0 / period <= limit) return dwell;
  // A limit of 0 Hz (a setting left empty) can never be met: refused instead of searched for ever.
  if (!(limit > 0)) {
    LogOut("error line frequency limit is " + Num(limit) + " Hz");
    return 0.0;
  }
  // The smallest sample factor whose line frequency keeps to the limit.
  double factor = std::ceil(clock / (limit * static_cast<double>(points)));
  while (factor > 1 && 1.0 / ((factor - 1) / clock * points) <= limit) factor -= 1;
  while (1.0 / (factor / clock * points) > limit) factor += 1;
  // The factor is still a double here and is tested before the cast, because a value beyond the
  // 32-bit range must not be converted.
  if (factor > 2147483647.0) {
    LogOut("error line frequency limit is " + Num(limit) + " Hz");
    return 0.0;
  }
  Prg.SampFactor = static_cast<int32_t>(factor);
  dwell = Prg.SampFactor / clock;
  // The second call rounds back to the factor just found, sets the matching SampRate and then
  // meets the limit.
  return FindMinimalDwellTime(Prg, dwell);
}

// Answers with the dwell time the device can really do, replacing the wish in TimePerPixelUs, and
// with the time for one line. It works on a temporary program, so the programmed scan keeps its
// values.
bool TDVLSMScanner::CheckDwellTime(double& TimePerPixelUs, double& ALineTime) {
  const TCalibrationPin pin(*this);
  auto temp = std::make_unique<TScanPrg>();
  temp->BaseClock = FScanPrg->BaseClock;
  // A failure here is reported again when the scan is programmed.
  if (MeasMode == mmStack)
    GetDataToStackPrg(false, *temp, false);
  else
    GetDataToScanPrg(false, *temp, false);
  // Before the first programming no clock is known, and the internal 20 MHz serves for the
  // estimate.
  if (temp->BaseClock == 0) temp->BaseClock = kInternalClock;
  TimePerPixelUs = FindMinimalDwellTime(*temp, TimePerPixelUs * 1e-6) * 1e6;
  ALineTime =
      temp->SampFactor / temp->BaseClock * (static_cast<double>(temp->LinePoints) + temp->NotLinePoints);
  // A bidirectional period holds a forward and a backward line, so one line takes half of it.
  if (temp->IsBi) ALineTime /= 2;
  return true;
}

// ---- programming ----------------------------------------------------------------------------------

bool TDVLSMScanner::ProgramImageScan() {
  return ProgramScan(false);
}

bool TDVLSMScanner::ProgramLineScan() {
  return ProgramScan(true);
}

bool TDVLSMScanner::ProgramScan(bool Line) {
  const TCalibrationPin pin(*this);
  const bool stack = !Line && MeasMode == mmStack;
  const TFillKind kind = Line ? fkLine : stack ? fkStack : fkImage;
  LogOut(Line ? "Program Line Scan" : "Program Image Scan");
  // Removes the tasks of the previous scan but not the geometry, curve and trigger in p, which the
  // comparison below still needs.
  ClearAllTasks();
  TScanPrg& p = *FScanPrg;

  // An unchanged scan skips the curve and the learning scan.
  bool same = false;
  {
    auto temp = std::make_unique<TScanPrg>();
    LogOut("Test if ScanParameter are unchanged");
    // The trial goes into a temporary program, so a refused setting leaves the previous program's
    // values as they were.
    if (!FillProgram(kind, true, *temp, false)) return false;
    LogOut("  Baseclock");
    if (temp->BaseClock != 0) {
      LogOut("Dwelltime");
      // Has to run before the comparison: it sets the SampFactor that SameProgram looks at, along
      // with IntTime.
      temp->IntTime = FindMinimalDwellTime(*temp, TimePerPixel * 1e-6);
      LogOut("Make comparison");
      // An IntTime of 0 marks a program that was never finished or failed, and such a program is
      // not reused.
      same = p.IntTime > 0 && SameProgram(*temp, p, Line);
    }
    if (same) {
      // The setting gets the dwell time really used, as it does after a full calculation.
      TimePerPixel = static_cast<float>(p.IntTime * 1e6);
      // A point measurement or the laser release has emptied both strings in the meantime, while
      // the curve itself is still valid.
      if (p.ScanChannels.empty()) {
        p.ScanChannels = temp->ScanChannels;
        p.StaticAxis = temp->StaticAxis;
      }
      // The resting position is not part of the comparison, so a scan moved only along its resting
      // axis reuses the curve and still goes to the new position.
      p.StaticPos = temp->StaticPos;
    }
    LogOut(std::string("Test if ScanParameter are unchanged finished = ") + TrueFalse(same));
  }
  p.Frames = Line ? 0 : std::max(NumFrames, 0);
  p.BiOffset = p.IsBi ? BidirectionalOffset : 0;
  if (p.IsBi) LogOut("BidirectOffset = " + Num(p.BiOffset));
  LogOut(std::string("SameScan = ") + TrueFalse(same));

  // A program that fails from here on is marked so that it is never taken as unchanged.
  auto fail = [&p] {
    p.IntTime = 0;
    return false;
  };
  if (same) {
    LogOut("Scanparameter the same, skipping calculating and learning.");
  } else {
    if (!FillProgram(kind, true, p, true)) return fail();
    // Start values beyond any voltage, so that the first point of the curve replaces them.
    double fastMin = 2147483647.0, fastMax = -2147483647.0, slowMin = 2147483647.0, slowMax = -2147483647.0;
    for (const T2DPoint& g : p.GenArray) {
      fastMin = std::min(fastMin, g.X), fastMax = std::max(fastMax, g.X);
      slowMin = std::min(slowMin, g.Y), slowMax = std::max(slowMax, g.Y);
    }
    double stackMin = 0, stackMax = 0;
    if (stack && !p.GenArray3D.empty()) {
      stackMin = 2147483647.0, stackMax = -2147483647.0;
      for (const T3DPoint& g : p.GenArray3D)
        stackMin = std::min(stackMin, g.Z), stackMax = std::max(stackMax, g.Z);
    }
    LogOut("MinMax Fast: " + FormatVoltageOut(fastMin) + " : " + FormatVoltageOut(fastMax) +
           " Slow: " + FormatVoltageOut(slowMin) + " : " + FormatVoltageOut(slowMax));
    if (stack) LogOut("MinMax Stack: " + FormatVoltageOut(stackMin) + " : " + FormatVoltageOut(stackMax));
    // Puts fast and slow back on the axes they drive. The resting axis gets 0, so this check
    // covers the scanned axes only.
    auto extreme = [&](double fast, double slow, double z) {
      switch (p.ScanMode) {
        case smXZ:
          return T3DPoint{fast, 0.0, slow};
        case smYZ:
          return T3DPoint{0.0, fast, slow};
        default:
          return T3DPoint{fast, slow, z};
      }
    };
    std::string message;
    if (!CheckVoltage(extreme(fastMin, slowMin, stackMin), message)) {
      SetError("Startpoint out of range: " + message);
      LogOut(FLastError);
      return fail();
    }
    if (!CheckVoltage(extreme(fastMax, slowMax, stackMax), message)) {
      SetError("Endpoint out of range: " + message);
      LogOut(FLastError);
      return fail();
    }

    // FillProgram has just set the real point counts, on which the line frequency depends, so the
    // dwell time can be fitted only now.
    p.IntTime = FindMinimalDwellTime(p, TimePerPixel * 1e-6);
    TimePerPixel = static_cast<float>(p.IntTime * 1e6);
    const double lineFrequency =
        p.IntTime > 0 ? 1.0 / (p.IntTime * (static_cast<double>(p.LinePoints) + p.NotLinePoints)) : 0.0;
    if (Line) {
      LogOut("ScanFreq: " + FixedText(lineFrequency, 3) + " Hz");
    } else {
      LogOut("Integration Time: " + FixedText(p.IntTime * 1e6, 3) + " µs");
      LogOut("Scan Frequency: " + FixedText(lineFrequency, 3) + " Hz");
    }
    // The dwell time could not be fitted to the clock and the axes' limits: nothing could be scanned.
    if (p.IntTime <= 0) {
      SetError("No dwell time fits the base clock and the line frequency limit.");
      LogOut(FLastError);
      return fail();
    }
    if ((!Line && p.ScanMode == smYZ) || p.IntTime > kMaxCorrectedDwell) UseScanCorrection = false;
    if (!UseScanCorrection) {
      // Without learning the calculated curve and trigger are used as they are.
      LogOut("Skip scan correction");
    } else if (!LearnLineLength(Line, p)) {
      return fail();
    }
  }

  // What is put out: the curve with its axis directions, the trigger with the bidirectional shift.
  p.RealGenArray = p.GenArray;
  // The factors go into a copy, so GenArray stays unscaled and a reused program can be scaled
  // afresh each time.
  for (T2DPoint& g : p.RealGenArray) {
    g.X *= p.ScanFastFactor;
    g.Y *= p.ScanSlowFactor;
  }
  // The stack curve is scaled in place, so it must happen once per calculated curve. For a reused
  // stack a second pass would flip an axis with factor -1 back to the wrong direction.
  if (stack && !same) {
    for (T3DPoint& g : p.GenArray3D) {
      g.X *= p.ScanFastFactor;
      g.Y *= p.ScanSlowFactor;
      g.Z *= p.ScanStackFactor;
    }
  }
  // The shift is applied to a copy too, so a new offset can be used with an old program. With an
  // offset of 3, low times of 100 and 100 become 103 and 97: the sum of the pair, and with it the
  // period, stays the same.
  p.RealTrigger = p.Trigger;
  LogOut((Line ? "Using Offset:" : "Using bidirectional offset [px]: ") + Num(p.BiOffset));
  if (p.IsBi && p.BiOffset != 0) {
    for (size_t i = 0; i < p.RealTrigger.LowTicks.size(); ++i)
      p.RealTrigger.LowTicks[i] += i % 2 == 0 ? p.BiOffset : -p.BiOffset;
  }

  // Moves to the first point of the curve before the output is created, so that the scan does not
  // begin with a jump.
  if (!GotoStartPosition(p)) return fail();

  // The builders share one signature and run in the order of the table. The first failure ends the
  // programming, with the builder's own text added to the message.
  struct TStep {
    const char* Before;
    bool (*Build)(const std::string&, TScanPrg&, std::string&);
    const char* Failed;
  };
  const TStep steps[] = {
      {"Create Pixelclock ...", &CreatePixelClock, "CreatePixelClock failed "},
      {"Create Line Trigger ...", &CreateLineTrigger, "CreateLineTrigger failed "},
      {"Create Frame Trigger ...", &CreateFrameTrigger, "CreateFrameTrigger failed "},
      {"Create Frame Trigger 2 ...", &CreateLineFrameTrigger, "CreateLineFrameTrigger failed "},
  };
  std::string text;
  for (const TStep& s : steps) {
    // A line scan has no use for the combined line and frame trigger, the last entry.
    if (!Line && s.Build == &CreateLineFrameTrigger) continue;
    LogOut(s.Before);
    if (!s.Build(FDeviceName, p, text)) {
      OutErrorMsg(s.Failed + text);
      return fail();
    }
    LogOut(" ... OK");
  }

  if (!Line) WriteCurveDump(p);
  LogOut("Create Scan Pattern ...");
  if (!CreateScanOutput(FDeviceName, p, text)) {
    OutErrorMsg("CreateScanOutput failed " + text);
    return fail();
  }
  // On success the text holds the parameters used, not an error.
  if (!Line) LogOut("CreateScanOutput parameters: " + text);
  LogOut(" ... OK");
  if (stack && FWriteStackFile) WriteStackArrays(&p, FStackFilePath);
  return true;
}

// Runs the scan and measures it, then widens or narrows the sweep until the measured line has as
// many points as it has pixels. Each ReadScanParameter call is expected to leave its result in
// Prg.Trigger, where the loop reads it. A line scan gets the first pass only.
bool TDVLSMScanner::LearnLineLength(bool Line, TScanPrg& Prg) {
  LogOut("Perform scan correction");
  LogOut("Create Pixelclock for learning scan ...");
  std::string text;
  // Done before the reservation is lifted, so this failure can return without restoring anything.
  if (!CreatePixelClock(FDeviceName, Prg, text)) {
    OutErrorMsg("CreatePixelClock failed " + text);
    return false;
  }
  // The device reservation is lifted for the learning scan only, and restored on every path.
  DAQmxTaskControl(FKeeperTask, DAQmx_Val_Task_Unreserve);
  auto reserveAgain = [this] { DAQmxTaskControl(FKeeperTask, DAQmx_Val_Task_Reserve); };
  const std::string nameBase =
      FWriteLearnFile ? WithDelimiter(FLearnFilePath) + "Data_" + DumpTimeStamp() : "";
  auto learn = [&](int32_t pass) {
    if (ReadScanParameter(FDeviceName, pass, FWriteLearnFile, nameBase, &Prg, text)) return true;
    OutErrorMsg("ReadScanParameter failed " + text);
    reserveAgain();
    return false;
  };
  // Pass 0 measures the uncorrected curve; the loop starts from its result.
  if (!learn(0)) return false;
  if (!Line) {
    const int32_t fast = Prg.Pix.X;
    double correction = 0.0;
    for (int32_t pass = 1;; ++pass) {
      const std::vector<int32_t>& high = Prg.Trigger.HighTicks;
      const int32_t first = high.empty() ? 0 : high[0];
      const int32_t second = high.size() > 1 ? high[1] : 0;
      // A bidirectional period has two lines, so both are added up and compared with twice the
      // pixel count.
      const int32_t measured = first + (Prg.IsBi ? second : 0);
      LogOut("After Optimize: LinePoints: " + Num(measured) + " should be " + Num(fast));
      // For 512 pixels the two lines must have 512 each. A pair of 514 and 510 has the right sum
      // but does not count as converged.
      const bool converged = Prg.IsBi ? measured == 2 * fast && second * 2 == measured : measured == fast;
      // A pixel count of 0 ends the loop here, before it is used as a divisor.
      if (converged || pass > kCorrectionPasses || fast == 0) break;
      const int32_t diff = measured - (Prg.IsBi ? 2 * fast : fast);
      const double width = static_cast<double>(Prg.ScanVoltage.Right) - Prg.ScanVoltage.Left;
      // Converts the pixel error into volts by the present width: 8 points too many with 512
      // pixels over 4 V give 0.0625 V.
      const double step = diff * (width + correction) / fast;
      LogOut("  Diff: " + Num(diff) + " px -> " + Num(step) + " V");
      // Only half of the step is applied, here 0.03125 V, which damps the approach. The sum is
      // kept because MakeScanArray starts from the nominal width each time and needs the whole
      // correction, not the last change.
      correction += step / 2;
      MakeScanArray(Prg, correction, true);
      if (!learn(pass)) return false;
    }
  }
  reserveAgain();
  // Removes the pixel clock of the learning scan; ProgramScan creates its own set of tasks
  // afterwards.
  ClearAllTasks();
  LogOut(" ... OK");
  return true;
}

bool TDVLSMScanner::GotoStartPosition(TScanPrg& Prg) {
  // Stays negative when the curve is empty, so a program without points is reported as a failed
  // move.
  int32_t status = -1;
  if (Prg.MeasMode == mmStack) {
    // ProgramScan has already applied the axis factors to the stack points, and to RealGenArray
    // below, so they go out unchanged.
    const T3DPoint first = Prg.GenArray3D.empty() ? T3DPoint{} : Prg.GenArray3D.front();
    LogOut("Goto Start Position: Scan:" + Num(first.X) + ", " + Num(first.Y) + " Stack: " + Num(first.Z));
    if (!Prg.GenArray3D.empty()) status = GotoXYZ(FDeviceName, first);
  } else if (!Prg.RealGenArray.empty()) {
    const double fast = Prg.RealGenArray.front().X, slow = Prg.RealGenArray.front().Y;
    // The resting position is the one value still without its axis factor at this point.
    const double rest = Prg.StaticPos * Prg.StaticFactor;
    LogOut("Goto Start Position: Scan:" + Num(fast) + ", " + Num(slow) + " Static: " + Num(Prg.StaticPos));
    switch (Prg.ScanMode) {
      case smXZ:
        status = GotoXYZ(FDeviceName, T3DPoint{fast, rest, slow});
        break;
      case smYZ:
        status = GotoXYZ(FDeviceName, T3DPoint{rest, fast, slow});
        break;
      default:
        status = WithZAxis ? GotoXYZ(FDeviceName, T3DPoint{fast, slow, rest})
                           : GotoXY(FDeviceName, T3DPoint{fast, slow, 0.0});
        break;
    }
  }
  if (status == 0) return true;
  OutErrorMsg("Error Goto StartPosition");
  return false;
}

void TDVLSMScanner::WriteCurveDump(const TScanPrg& Prg) {
  // Only into a folder that the debug settings name: never into a folder picked by default.
  if (!FUseIniFile || FLearnFilePath.empty()) return;
  const std::string name = WithDelimiter(FLearnFilePath) + "Data_" + DumpTimeStamp() + "_GenArr.txt";
  const int64_t n = static_cast<int64_t>(Prg.GenArray.size());
  std::string text;
  auto add = [&](int64_t i) {
    const T2DPoint& g = Prg.GenArray[static_cast<size_t>(i)];
    text += Num(i) + "\t" + FixedText(g.X, 8, 8) + "\t" + FixedText(g.Y, 8, 8) + "\r\n";
  };
  // Writes the first 10001 points, and the second loop the last 10001. A shorter curve appears in
  // full on both sides of the mark, and an empty one leaves just the mark.
  for (int64_t i = 0; i <= std::min<int64_t>(n - 1, 10000); ++i) add(i);
  text += "#### CUT OUT ####\r\n";
  for (int64_t i = std::max<int64_t>(n - 10001, 0); i <= n - 1; ++i) add(i);
  TScanPrg::DebugOut("Write To File " + name);
  // A failed dump is only noted in the debug output; the scan goes on.
  if (!WriteFileAtomically(name, Utf8ToCp1252(text), nullptr))
    TScanPrg::DebugOut("Error writing Datafile \"" + name + "\"");
}

bool TDVLSMScanner::ProgramPointScan() {
  const TCalibrationPin pin(*this);
  // Clearing first also ends a running scan, so that GotoPos can move all axes and not just the
  // resting one.
  ClearAllTasks();
  LogOut("Program Point Scan");
  if (!GotoPos(StartPoint)) return false;
  // The gates are prepared but not started; StartScan opens them.
  if (!MakeGateTasks("Pixel Task", "Frame Task", "PointMeasurement")) return false;
  FScanPrg->ScanChannels.clear();
  FScanPrg->StaticAxis.clear();
  return true;
}

// ---- saving and restoring -------------------------------------------------------------------------

void TDVLSMScanner::BackupScanPrg() {
  // The copy is complete before it replaces the previous backup.
  auto copy = std::make_unique<TScanPrg>();
  copy->Assign(FScanPrg.get());
  FScanPrgBackup = std::move(copy);
}

void TDVLSMScanner::RestoreScanPrg() {
  // Without a backup nothing happens. The backup is kept, so it can be restored again until
  // DeleteBackupScanPrg drops it.
  if (FScanPrgBackup) FScanPrg->Assign(FScanPrgBackup.get());
}

void TDVLSMScanner::DeleteBackupScanPrg() {
  FScanPrgBackup.reset();
}

}  // namespace vsk::ni
