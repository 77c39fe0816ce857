// The image scan programming of the piezo scanner: the wave of one cycle for the fast and the slow
// axis, the learning scan that finds where the stage really passes the start and the end of a line,
// the trigger points of the line markers, and the test that lets a preparation reuse the last
// programming.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "devices/DeviceText.h"
#include "devices/GalvoText.h"
#include "devices/ScannerPI.h"
#include "devices/WaitWindow.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// Limit for GenLength * 4, so one cycle can have at most 15872 samples.
constexpr int32_t kMaxWaveWords = 63488;

void Step(int32_t step, const char* text) {
  if (TWaitWindow* w = WaitWindow()) w->SetStep(step, 4, text);
}

bool StopPressed() {
  TWaitWindow* w = WaitWindow();
  return w != nullptr && w->Stopped();
}

std::string ShortDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

// A real in scientific notation, as the learning files show their values.
std::string Scientific(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.14E", value);
  return text;
}

}  // namespace

// The numbers also serve as bits for x (1), y (2) and z (4), which DoLearnScan joins with OR. Mode
// 1 gives 1 and 4, mode 2 gives 2 and 4; without a z axis the pair stays 1 and 2 whatever ScanMode
// says.
void TPIScanner::FastSlow(int32_t& Fast, int32_t& Slow) const {
  Fast = 1;
  Slow = 2;
  if (!FPIScanner.WithzAxis) return;
  if (ScanMode == 1) Slow = 4;
  if (ScanMode == 2) {
    Fast = 2;
    Slow = 4;
  }
}

// Programs the waves of one cycle, plans the trigger samples and moves to the start position. It
// must succeed before LearningCycles and DoLearnScan, which rely on the FEstimatedScanTime,
// FSensTime, GenLength and Numberarray set here. A false return can leave some of these already
// changed.
bool TPIScanner::CalculateImgScan() {
  if (TWaitWindow* w = WaitWindow()) w->ClearStopped();
  const TScanParameter& p = *FScanParameter;
  int32_t fast = 1, slow = 2;
  FastSlow(fast, slow);
  if (!GCS_InitDDL(Handle(), fast, slow)) {
    SetError("Error init DDL", true);
    return false;
  }
  DebugOut(ssInfo, "New Scan: " + ShortDate() + " ScanMode: " + std::to_string(ScanMode));
  DebugOut(ssInfo, "  PixX: " + std::to_string(p.FastPixels) + " IntTime: " + ni::FixedText(TimePerPixel, 1) +
                       " ms Res:" + ni::FixedText(PixelResolution, 3) + " um");

  // The wave sample lasts the servo cycle or a 3000th of the line, whichever is longer, in whole
  // servo cycles.
  const double lineTime = double(TimePerPixel) * p.FastPixels / 1000;
  const double sensor = GCS_GetSensorTime(Handle());
  // Written this way the test also rejects a NaN; the value is a divisor below.
  if (!(sensor > 0)) {
    SetError("Error get servo cycle time", true);
    return false;
  }
  // Example: 600 pixels of 1 ms make a line of 0.6 s, whose 3000th is 0.2 ms; with a servo cycle
  // of 0.05 ms, mult becomes 4 and FSensTime 0.2 ms.
  const double t = sensor > lineTime / 3000 ? sensor : lineTime / 3000;
  const int32_t mult = std::max(RoundToInt32(t / sensor), 1);
  FSensTime = sensor * mult;
  if (!GCS_SetSensMult(Handle(), fast, slow, mult)) {
    SetError("Error to set Generator Multiplicator (SensMult) to " + std::to_string(mult), true);
    return false;
  }
  // Samples in one speed-up or slow-down ramp, at least 100; the pauses and the return are
  // multiples of it too.
  const int32_t s = std::max(GCS_GetMinimalWaveSize(Handle()) / mult, 100);

  const double fastLen = double(PixelResolution) * p.FastPixels;
  const double slowLen = double(PixelResolution) * p.SlowPixels;
  if (fast == 1)
    x1 = static_cast<float>(x0 + fastLen);
  else
    y1 = static_cast<float>(y0 + fastLen);
  if (slow == 2)
    y1 = static_cast<float>(y0 + slowLen);
  else
    z1 = static_cast<float>(z0 + slowLen);

  const bool bidirectional = p.IsBidirectional;
  // n samples run at constant speed and a adds a ramp at each end. b is the length of the first
  // fast segment including its pauses: with s = 100 and n = 3000, a is 3200 and b is 3300 one way
  // or 3600 bidirectional.
  const int32_t n = RoundToInt32(lineTime / FSensTime);
  const int32_t a = 2 * s + n;
  const int32_t b = bidirectional ? a + 4 * s : a + s;
  // The ramps cover distance too, so the amplitude exceeds the line by the factor (n + s) / n and
  // the n middle samples cover exactly fastLen. In the example a 30 um line needs 31 um.
  const double amp = fastLen * (a - s) / (a - 2 * s);
  // The example gives 3800 samples one way and 7200 bidirectional. The segments of each axis below
  // must add up to this length, or the two waves would drift apart from cycle to cycle.
  FPIScanner.GenLength = bidirectional ? 2 * b : b + 5 * s;
  const int32_t genLength = FPIScanner.GenLength;
  if (int64_t(genLength) * 4 > kMaxWaveWords) {
    SetError("Error scan program too complex (GenLength * 4 > 63488 -> GenLength:" +
                 std::to_string(genLength) + ")",
             false);
    return false;
  }
  if (!GCS_PrepareWave(Handle(), 0, 0, 0)) {
    SetError("Error Prepare Wave " + std::to_string(genLength), true);
    return false;
  }

  const bool fastInv = fast == 2 && FPIScanner.YInverse;
  const bool slowInv = (slow == 2 && FPIScanner.YInverse) || (slow == 4 && FPIScanner.ZInverse);
  const double pixRes = PixelResolution;
  // The arguments of one GCS_WAV_LIN call. Append 0 starts the wave table afresh and 2 adds to its
  // end, so the rows of an axis must keep their order.
  struct TRow {
    int32_t Table, Offset, Points, Append;
    double Amplitude, WaveOffset;
    int32_t Segment;
    const char* Error;
  };
  std::vector<TRow> rows;
  rows.push_back({fast, s, a, 0, fastInv ? -amp : amp, 0, b,
                  fastInv ? "Error Wave lin Fastaxis 1a" : "Error Wave lin Fastaxis 1b"});
  if (bidirectional) {
    rows.push_back({fast, 0, a, 2, fastInv ? amp : -amp, fastInv ? -amp : amp, b,
                    fastInv ? "Error Wave lin Fastaxis 2a" : "Error Wave lin Fastaxis 2b"});
    // The slow axis steps one pixel from sample a, where the constant-speed part of the forward
    // line ends, so it rests during the line. The second row adds another pixel after the backward
    // line.
    rows.push_back({slow, a, s, 0, slowInv ? -pixRes : pixRes, 0, b + s,
                    slowInv ? "Error Wave lin Fastaxis 3a" : "Error Wave lin Slow 1a"});
    rows.push_back({slow, a - 2 * s, s, 2, slowInv ? -pixRes : pixRes, slowInv ? -pixRes : pixRes, b - s,
                    slowInv ? "Error Wave lin Fastaxis 3b" : "Error Wave lin Slow 1b"});
  } else {
    rows.push_back({fast, 0, 4 * s, 2, fastInv ? amp : -amp, fastInv ? -amp : amp, 5 * s,
                    fastInv ? "Error Wave lin fast 1c" : "Error Wave lin fast 1d"});
    // The single step begins together with the return of the fast axis at sample b and, with 3 * s
    // against 4 * s samples, ends before it.
    rows.push_back({slow, b, 3 * s, 0, slowInv ? -pixRes : pixRes, 0, genLength,
                    slowInv ? "Error Wave lin slow 1c" : "Error Wave lin slow 1d"});
  }
  for (const TRow& r : rows)
    if (GCS_WAV_LIN(Handle(), r.Table, r.Offset, r.Points, r.Append, s, r.Amplitude, r.WaveOffset,
                    r.Segment) == 0) {
      SetError(r.Error, true);
      return false;
    }
  // A bidirectional cycle makes two lines, and an odd count is rounded up: 511 lines take 256
  // cycles.
  FPIScanner.ScanRepeat = bidirectional ? (p.SlowPixels + 1) / 2 : p.SlowPixels;

  FEstimatedScanTime =
      static_cast<float>(double(genLength) * sensor * 1000 * mult * FPIScanner.ScanRepeat / 1000);
  DebugOut(ssDebug, "Info Size: " + std::to_string(genLength) + " Time " +
                        ni::FixedText(FEstimatedScanTime, 1) + " s");

  // The forward line follows s resting and s ramp samples, so it spans 200 to 3200 in the example.
  // These are planned values that MoveTrigger later replaces with measured ones.
  FPIScanner.Numberarray = {2 * s, 2 * s + n};
  if (bidirectional) {
    FPIScanner.Numberarray.push_back(b + 2 * s);
    FPIScanner.Numberarray.push_back(b + s + n);
  }

  // The fast axis starts earlier by half the travel of its speed-up and slow-down.
  double* start = FPIScanner.StartPosition;
  start[0] = x0 + FPosOffset[0];
  start[1] = FPIScanner.YInverse ? FPosOffset[1] - y0 : y0 + FPosOffset[1];
  start[2] = FPIScanner.ZInverse ? FPosOffset[2] - z0 : z0 + FPosOffset[2];
  // In the example (31 - 30) / 2 = 0.5 um. On an inverted axis the lead is added, because the line
  // runs towards smaller positions.
  const double d = (amp - fastLen) / 2;
  if (fast == 1) start[0] = x0 + FPosOffset[0] - d;
  if (fast == 2) start[1] = FPIScanner.YInverse ? FPosOffset[1] - y0 + d : y0 + FPosOffset[1] - d;
  return GoToStart();
}

// Divides the LearningTime setting by the duration of one cycle: 1 s with cycles of 0.25 s gives
// 4. The result is at least 1.
int32_t TPIScanner::LearningCycles() const {
  const TScanParameter& p = *FScanParameter;
  const double lines = p.IsBidirectional ? p.SlowPixels / 2.0 : double(p.SlowPixels);
  const double cycleTime = FEstimatedScanTime / lines;
  const double learning = FConfigParameter->GetFloatValue("LearningTime", 1.0f);
  return std::max(RoundToInt32(learning / cycleTime), 1);
}

// Returns true when the generators have finished and also when Stop was pressed. Only IsStopped
// tells the two apart, and after a stop the generators are still running, so the caller must halt
// them.
bool TPIScanner::PlayLearningCycles(int32_t Generators, bool Stoppable, const char* Error) {
  for (;;) {
    GCSSleep(25);
    Step(2, "Do Learning Scan");
    if (Stoppable && StopPressed()) {
      FPIScanner.IsStopped = true;
      return true;
    }
    int32_t running = 0;
    if (!GCS_IsGeneratorRunning(Handle(), Generators, running)) {
      SetError(Error, true);
      return false;
    }
    if (running == 0) return true;
  }
}

// Plays Count - 1 cycles to let the motion settle, records one more and moves the trigger points
// to where the stage really passed the line ends; a Count of 4 means three cycles plus one. On
// success the repeat count is set for the image scan and the stage is sent back to the start.
bool TPIScanner::DoLearnScan(int32_t Count) {
  int32_t fast = 1, slow = 2;
  FastSlow(fast, slow);
  const int32_t both = fast | slow;
  GCS_TWC(Handle());
  Step(2, "Do Learning Scan");
  if (GCS_SetRepeats(Handle(), both, Count - 1) == 0) {
    SetError("Error set repeats to " + std::to_string(Count - 1), true);
    return false;
  }
  const int32_t table = ScanMode == 2 ? 2 : 1;
  if (GCS_DRC(Handle(), {table}, fast, {2}, {0}) == 0) {
    SetError("Error set DRC", true);
    return false;
  }
  GoToStart();
  GCSSleep(200);

  // First phase: the wave runs its cycles; the Stop button ends it.
  const int32_t learningModes[3] = {449, 449, 0};
  if (!GCS_WGO(Handle(), both, learningModes)) {
    SetError("Error WGO Learning scan", true);
    return false;
  }
  if (!PlayLearningCycles(both, true, "Error Generator running")) return false;
  if (FPIScanner.IsStopped) {
    const int32_t stop[3] = {0, 0, 0};
    GCS_WGO(Handle(), both, stop);
    SetError("Stopped by user", false);
    return false;
  }

  // Second phase: exactly one recorded cycle of the settled motion.
  if (Count >= 2) {
    if (GCS_SetRepeats(Handle(), both, 1) == 0) {
      SetError("Error set repeats back to 1", true);
      return false;
    }
    if (GCS_DRC(Handle(), {table}, fast, {2}, {0}) == 0) {
      SetError("Error set DRC", true);
      return false;
    }
    const int32_t modes[3] = {385, 385, 0};
    if (!GCS_WGO(Handle(), both, modes)) {
      SetError("Error start 2. phase learning scan", true);
      return false;
    }
    // Stop is not polled here, since MoveTrigger needs the recording of a whole cycle.
    if (!PlayLearningCycles(both, false, "Error Generator Running")) return false;
  }

  const int32_t genLength = FPIScanner.GenLength;
  Step(3, "Gather real Movement");
  // Holds one value per wave sample, so an index is also a position in the cycle and can be used
  // directly as a trigger point.
  std::vector<double> recorded(static_cast<size_t>(genLength), 0.0);
  if (GCS_qDRR_SYNC(Handle(), table, genLength, recorded.data()) == 0) {
    SetError("Error get Movement data", true);
    return false;
  }
  if (FWriteLearnFile) {
    WriteLearnFile("Real_", recorded);
    Step(3, "Gather real Movement");
    std::vector<double> programmed(static_cast<size_t>(genLength), 0.0);
    if (GCS_qGWD_SYNC(Handle(), table, genLength, programmed.data()) != 0)
      WriteLearnFile("Programmed_", programmed);
  }

  Step(3, "Set Trigger");
  std::vector<double> targets;
  if (fast == 2) {
    const double o = FPosOffset[1];
    // The order matches Numberarray: start and end of the forward line, then start and end of the
    // backward line, which runs from the far end back. One-way scans use the first two.
    targets = FPIScanner.YInverse ? std::vector<double>{o - y0, o - y1, o - y1, o - y0}
                                  : std::vector<double>{y0 + o, y1 + o, y1 + o, y0 + o};
  } else {
    const double o = FPosOffset[0];
    targets = {x0 + o, x1 + o, x1 + o, x0 + o};
  }
  const int32_t points = FPIScanner.Numberarray.size() == 4 ? 4 : 2;
  for (int32_t i = 0; i < points; ++i) MoveTrigger(i, targets[static_cast<size_t>(i)], recorded);
  if (!SetTrigger()) return false;
  Step(4, "Finished");
  GCS_SetRepeats(Handle(), both, FPIScanner.ScanRepeat);
  GoToStart();
  return true;
}

// Each row holds the time in seconds since the start of the cycle and the value, separated by a
// tab. The tick count in the name tells successive files apart.
void TPIScanner::WriteLearnFile(const std::string& Prefix, const std::vector<double>& Values) const {
  const std::string tick = std::to_string(GCSTickMs());
  DebugOut(ssInfo, "Write " + std::string(Prefix == "Real_" ? "Learn" : "Programmed") + " File to " +
                       FLearnFilePath + Prefix + tick + ".txt");
  // Errors while writing are ignored: the learning scan goes on.
  try {
    const std::filesystem::path name = std::filesystem::path(FLearnFilePath) / (Prefix + tick + ".txt");
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < Values.size() && out; ++i)
      out << Scientific(double(i) * FSensTime) << '\t' << Scientific(Values[i]) << "\r\n";
  } catch (...) {
  }
}

// Replaces the planned sample of Point with the one whose recorded position is closest to Target.
// On a tie the planned sample stays, and it also stays, even outside the searched half, when
// nothing there is closer. An empty recording leaves the plan unchanged.
void TPIScanner::MoveTrigger(int32_t Point, double Target, const std::vector<double>& Recorded) {
  if (Recorded.empty()) return;
  // The turning point of the fast axis separates the forward from the backward line.
  const bool minimum = ScanMode == 2 && FPIScanner.YInverse;
  size_t cut = 0;
  for (size_t i = 1; i < Recorded.size(); ++i)
    if (minimum ? Recorded[i] < Recorded[cut] : Recorded[i] > Recorded[cut]) cut = i;
  DebugOut(ssDebug, std::string(minimum ? "Trigger cut at Minimum: " : "Trigger cut at Maximum: ") +
                        std::to_string(cut));
  // The stage passes the same position once in each direction, so points 0 and 1 are sought up to
  // the turning point and points 2 and 3 from it onwards.
  const size_t first = Point < 2 ? 0 : cut;
  const size_t last = Point < 2 ? cut : Recorded.size() - 1;
  DebugOut(ssDebug, "Search from " + std::to_string(first) + " to " + std::to_string(last));
  int32_t& planned = FPIScanner.Numberarray[static_cast<size_t>(Point)];
  size_t best = static_cast<size_t>(std::clamp<int64_t>(planned, 0, int64_t(Recorded.size()) - 1));
  for (size_t i = first; i <= last; ++i)
    if (std::abs(Recorded[best] - Target) > std::abs(Recorded[i] - Target)) best = i;
  planned = static_cast<int32_t>(best);
  DebugOut(ssDebug, "Info Trigger " + std::to_string(Point) + " at " + FloatToStrG(Recorded[best]) +
                        " pos: " + std::to_string(best) + " (" + FloatToStrG(Target) + ")");
  // A chosen sample at either end of the cycle has no neighbour there; that side stays empty.
  const std::string before = best > 0 ? FloatToStrG(Recorded[best - 1]) : std::string();
  const std::string after = best + 1 < Recorded.size() ? FloatToStrG(Recorded[best + 1]) : std::string();
  DebugOut(ssDebug, "Info             " + before + " , " + after);
}

// Sets both trigger lines at each sample from the start of a line up to, but not including, its
// end: 200 to 3200 writes 3000 samples. Earlier points are cleared first; a stop or an error
// leaves those written so far.
bool TPIScanner::SetTrigger() {
  GCS_TWC(Handle());
  int64_t lastUpdate = GCSTickMs();
  const std::vector<int32_t> lines = {GCS_GetStartTrigger(Handle()), GCS_GetStopTrigger(Handle())};
  auto writeLine = [&](int32_t from, int32_t to) {
    for (int32_t p = from; p < to; ++p) {
      // Limits window updates and Stop checks to about one per 25 ms, as this loop can make
      // thousands of controller calls.
      if (GCSTickMs() - lastUpdate > 25) {
        Step(3, "Set Trigger");
        lastUpdate = GCSTickMs();
        if (StopPressed()) {
          FPIScanner.IsStopped = true;
          SetError("Stopped by user", false);
          return false;
        }
      }
      if (GCS_TWS(Handle(), {p, p}, lines, 2) == 0) {
        SetError("Error set trigger", true);
        return false;
      }
    }
    return true;
  };
  std::vector<int32_t>& n = FPIScanner.Numberarray;
  if (!writeLine(n[0], n[1])) return false;
  if (n.size() == 4) {
    // The shift counts samples, while FOffsetNum counts steps of 0.1 ms. With samples of 0.2 ms an
    // FOffsetNum of 10 is 5 samples, so an offset of 8 becomes 3. A controller offset of zero
    // skips this correction as well.
    int32_t shift = GCS_GetTriggerOffset(Handle());
    if (shift != 0) shift -= RoundToInt32(FOffsetNum * 1e-4 / FSensTime);
    DebugOut(ssDebug, "Info Backward Offset: " + std::to_string(shift) + " = " +
                          ni::FixedText(shift * FSensTime * 1000, 2) + " ms");
    // The shift goes into the stored points, so calling this again without placing them anew would
    // shift them twice.
    n[2] += shift;
    n[3] += shift;
    if (!writeLine(n[2], n[3])) return false;
  }
  return true;
}

// True means the programmed waves and trigger points still fit; the start position of the axis
// outside the scan plane is then updated, so this is more than a query. The comparisons are exact,
// and the smallest change in the plane asks for new programming. False changes nothing.
bool TPIScanner::ReuseProgramming() {
  const TLearnedParams& l = FPIScanner.LearnedParams;
  const TScanParameter& p = *FScanParameter;
  const bool same = l.MeasMode == MeasMode && l.IsBidirect == p.IsBidirectional &&
                    l.TimePerPix == double(TimePerPixel) && l.ScanMode == ScanMode &&
                    l.PixX == p.FastPixels && l.PixY == p.SlowPixels && l.PixRes == double(PixelResolution);
  if (!same) return false;
  bool plane = false;
  switch (ScanMode) {
    case 0:
      plane = l.X0 == double(x0) && l.Y0 == double(y0);
      break;
    case 1:
      plane = l.X0 == double(x0) && l.Z0 == double(z0);
      break;
    default:
      plane = l.Z0 == double(z0) && l.Y0 == double(y0);
      break;
  }
  if (!plane) return false;
  // The third axis may move freely.
  switch (ScanMode) {
    case 0:
      FPIScanner.StartPosition[2] = (FPIScanner.ZInverse ? -z0 : z0) + FPosOffset[2];
      break;
    case 1:
      FPIScanner.StartPosition[1] = (FPIScanner.YInverse ? -y0 : y0) + FPosOffset[1];
      break;
    default:
      FPIScanner.StartPosition[0] = x0 + FPosOffset[0];
      FPIScanner.LearnedParams.X0 = x0;
      break;
  }
  return true;
}

}  // namespace vsk
