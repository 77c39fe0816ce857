// The learning scan of the galvo scan programs: plays the first curve periods through the galvos,
// reads the fast mirror's position feedback on the same clock, finds where the mirror really enters
// and leaves the scan area and rewrites the program's line trigger from that.

#include <cmath>
#include <cstdio>

#include "devices/GalvoText.h"
#include "devices/NIControl.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "platform/FloatText.h"
#include "platform/Rounding.h"

namespace vsk::ni {

namespace {

std::string Num(int64_t v) {
  return std::to_string(v);
}

// The curve's first point on the outputs, the static axis placed by the scan plane.
T3DPoint StartPoint(const TScanPrg& p) {
  // An empty curve gives the origin, which also keeps front() from being called on an empty array.
  if (p.GenArray.empty()) return {};
  const T2DPoint& first = p.GenArray.front();
  const double fast = p.ScanFastFactor * first.X, slow = p.ScanSlowFactor * first.Y;
  if (p.MeasMode == mmStack) {
    // A stack takes its third coordinate from the separate 3D curve, or 0 when there is none, and
    // ignores StaticPos.
    const double z = p.GenArray3D.empty() ? 0.0 : p.GenArray3D.front().Z;
    return N3DPoint(fast, slow, p.ScanStackFactor * z);
  }
  // The axis that is not scanned stands at one fixed voltage, and the plane decides which output
  // gets it. With StaticFactor 0.5 and StaticPos 4 it is 2: smXZ puts 2 on the second output and
  // moves the slow axis to the third, smYZ puts 2 on the first.
  const double s = p.StaticFactor * p.StaticPos;
  switch (p.ScanMode) {
    case smXZ:
      return N3DPoint(fast, s, slow);
    case smYZ:
      return N3DPoint(s, fast, slow);
    default:
      return N3DPoint(fast, slow, s);
  }
}

// The learned trigger is refused when an offset or a tick count is out of what the counters can
// put out: it would make the line trigger start before the output or wrap to a huge count.
bool Plausible(const TTrigger& t, std::string& ErrText) {
  if (t.Offset < 0) {
    ErrText = "Error learned line trigger: offset " + Num(t.Offset) +
              " lies before the first sample (the feedback enters the scan area earlier than the digital "
              "delay allows) ";
    return false;
  }
  // HighTicks and LowTicks must have the same length, since one index reads both. The first line
  // with a count below 1 ends the check and is the one named in the text.
  for (size_t i = 0; i < t.HighTicks.size(); ++i) {
    if (t.HighTicks[i] >= 1 && t.LowTicks[i] >= 1) continue;
    ErrText = "Error learned line trigger: line " + Num(static_cast<int64_t>(i)) + " would get " +
              Num(t.HighTicks[i]) + " high and " + Num(t.LowTicks[i]) + " low ticks ";
    return false;
  }
  return true;
}

}  // namespace

// Blocks while four curve periods are played and read back. The trigger in Prg is replaced only
// after the learned one has passed Plausible, so every false return leaves the old trigger in
// place. Round only labels the log and the data file.
bool ReadScanParameter(const std::string& D, int32_t Round, bool WriteFile, const std::string& FileName,
                       TScanPrg* Prg, std::string& ErrText) {
  ErrText.clear();
  // This refusal leaves ErrText empty. Past it the curve has at least one point, which the modulo
  // by m below relies on.
  if (Prg == nullptr || Prg->GenArray.empty()) return false;
  TScanPrg& p = *Prg;
  const int64_t c = static_cast<int64_t>(p.LinePoints) + p.NotLinePoints;
  const size_t m = p.GenArray.size();
  // The searches below need Left to be smaller than Right: a sweep counts as forward when the
  // feedback goes from under Left to over Right.
  const double Left = p.ScanVoltage.Left, Right = p.ScanVoltage.Right;
  // The driver takes sample counts as 32-bit integers, so four periods have to fit into one.
  if (c < 1 || 4 * c > INT32_MAX) {
    ErrText = "Error curve period: " + Num(c) + " samples ";
    return false;
  }
  const int64_t n = 4 * c;
  const std::string channels = p.MeasMode == mmStack ? D + "/ao0, " + D + "/ao1" : p.ScanChannels;
  TScanPrg::DebugOut("Enter learning loop " + Num(Round));
  GotoXYZ(D, StartPoint(p));

  TaskHandle write = p.Tasks.CreateTask("WriteTask");
  TaskHandle read = write != nullptr ? p.Tasks.CreateTask("ReadTask") : nullptr;
  auto destroy = [&] {
    TScanPrg::DebugOut("Destroy Read Task");
    p.Tasks.DestroyTask(read);
    TScanPrg::DebugOut("Destroy Write Task");
    p.Tasks.DestroyTask(write);
    TScanPrg::DebugOut("Task Destroyed");
  };
  // Every failure from here on must leave through this helper, as it destroys both tasks before
  // returning.
  auto fail = [&](const std::string& message) {
    ErrText = message;
    destroy();
    return false;
  };
  if (write == nullptr) return fail("Error Creating Write Task: ");
  if (read == nullptr) return fail("Error Creating Read Task: ");
  if (DAQmxCreateAOVoltageChan(write, channels.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, "") < 0)
    return fail("Error Output channel: ");
  if (DAQmxCreateAIVoltageChan(read, p.ReadChannel.c_str(), "", DAQmx_Val_Cfg_Default, -10.0, 10.0,
                               DAQmx_Val_Volts, "") < 0)
    return fail("Error Create Input Channel: ");
  // Both tasks sample on the rising edges of the same external clock, so feedback sample k belongs
  // to output sample k. SampRate does not generate that clock, it only tells the driver what rate
  // to expect.
  const std::string clock = FullName(D, "PFI2");
  if (DAQmxCfgSampClkTiming(write, clock.c_str(), p.SampRate, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps,
                            static_cast<uint64_t>(n)) < 0 ||
      DAQmxCfgSampClkTiming(read, clock.c_str(), p.SampRate, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps,
                            static_cast<uint64_t>(n)) < 0)
    return fail("Error Set Timing: ");
  if (DAQmxSetAOTermCfg(write, channels.c_str(), DAQmx_Val_RSE) < 0)
    return fail("Error set output channel RSE: ");
  // Two channels; a channel list of another width would make the write read past the samples.
  uint32_t width = 0;
  // If the query fails, width stays 0 and the check before the write refuses the task.
  DAQmxGetTaskAttribute(write, DAQmx_Task_NumChans, &width);
  std::vector<double> out(static_cast<size_t>(2 * n));
  for (int64_t k = 0; k < n; ++k) {
    // A curve shorter than four periods is repeated from its start; of a longer one only the first
    // n points are played.
    const T2DPoint& g = p.GenArray[static_cast<size_t>(k) % m];
    out[2 * k] = p.ScanFastFactor * g.X;
    out[2 * k + 1] = p.ScanSlowFactor * g.Y;
  }
  int32_t written = 0;
  // Auto-start is off, so the samples only wait in the buffer. Grouping by scan number matches the
  // fast, slow, fast, slow order of the array.
  if (width != 2 || DAQmxWriteAnalogF64(write, static_cast<int32_t>(n), 0, 10.0, DAQmx_Val_GroupByScanNumber,
                                        out.data(), &written, nullptr) < 0)
    return fail("Error Output channel: ");
  if (DAQmxSetAITermCfg(read, p.ReadChannel.c_str(), DAQmx_Val_RSE) < 0)
    return fail("Error set input channel RSE: ");
  if (DAQmxTaskControl(write, DAQmx_Val_Task_Commit) < 0) return fail("Error Commit Task: ");
  if (DAQmxCfgDigEdgeStartTrig(read, FullName(D, "ao/StartTrigger").c_str(), DAQmx_Val_Rising) < 0)
    return fail("Error set start trigger: ");
  // The read task starts first so that it is already armed when the output's start trigger fires.
  // In the other order it could miss the edge and wait until the read times out.
  if (DAQmxStartTask(read) < 0) return fail("Error Starting Task: ");
  // The output's start trigger starts the pixel clock and with it both tasks.
  if (DAQmxTaskControl(write, DAQmx_Val_Task_Start) < 0) return fail("Error Start Task: ");
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  int32_t got = 0;
  if (DAQmxReadAnalogF64(read, static_cast<int32_t>(n), 100.0, DAQmx_Val_GroupByChannel, v.data(),
                         static_cast<uint32_t>(n), &got, nullptr) < 0)
    return fail("Error Reading Values: ");
  TScanPrg::DebugOut("ReadBack: " + Num(got));
  // Brings the feedback to the scale of Left and Right. A negative fast factor flips its sign,
  // just as it did for the output.
  for (double& x : v) x = x * p.InOutFactor * p.ScanFastFactor;
  TScanPrg::DebugOut("Add In out Factor: " + FormatFloatGeneral(p.InOutFactor, 15));

  if (WriteFile) {
    // Round 3 gives the suffix "_03".
    char round[16];
    std::snprintf(round, sizeof round, "%2.2d", Round);
    const std::string name = FileName + "_" + round + ".txt";
    TScanPrg::DebugOut("Write To File " + name);
    std::string text;
    text.reserve(static_cast<size_t>(n) * 40);
    for (int64_t k = 0; k < n; ++k)
      text +=
          Num(k) + "\t" + FixedText(p.GenArray[static_cast<size_t>(k) % m].X, 8) + "\t" + FixedText(v[k], 8) + "\r\n";
    // A failed write is only logged; learning goes on without the file.
    if (!WriteFileAtomically(name, Utf8ToCp1252(text), nullptr))
      TScanPrg::DebugOut("Error writing Datafile \"" + name + "\"");
  }

  // This is a reference, not a copy: once the learned trigger is assigned, it shows the new
  // values.
  const TTrigger& old = p.Trigger;
  auto tick = [](const std::vector<int32_t>& a, size_t i) { return i < a.size() ? a[i] : 0; };
  TScanPrg::DebugOut("Old Offset: " + Num(old.Offset));
  TScanPrg::DebugOut("  1. HighTicks: " + Num(tick(old.HighTicks, 0)) +
                     " LowTicks: " + Num(tick(old.LowTicks, 0)));
  TScanPrg::DebugOut("  2. HighTicks: " + Num(tick(old.HighTicks, 1)) +
                     " LowTicks: " + Num(tick(old.LowTicks, 1)));

  // The forward sweep, skipping the first period so that the mirror has settled.
  int64_t i = c;
  while (v[i] >= Left) {
    ++i;
    if (i >= n - 1) return fail("Error finding begin of ScanArea ");
  }
  // The lowest sample before the feedback passes Right marks the turning point where the forward
  // sweep begins.
  double vmin = v[i];
  int64_t iMin = i;
  while (v[i] <= Right) {
    if (v[i] < vmin) vmin = v[i], iMin = i;
    ++i;
    if (i >= n - 1) return fail("Error finding End of ScanArea ");
  }
  double vmax = v[i];
  int64_t iMax = i;
  // Running out of samples is no error here, because a maximum beyond Right is already known.
  while (true) {
    if (v[i] < Left) break;
    if (v[i] > vmax) vmax = v[i], iMax = i;
    ++i;
    if (i >= n - 1) break;
  }
  TScanPrg::DebugOut("Found minimum at: " + Num(iMin) + " maximum found at " + Num(iMax));
  int64_t s = iMin, e = iMax;
  for (int64_t j = iMin; j <= iMax; ++j) {
    // A border candidate moves only to a sample that lies nearer to the border than to the present
    // candidate. With Left at -1 and samples -1.5, -1.2, -0.9, s moves to -1.2 (0.3 from -1.5, 0.2
    // from Left) and stays there, as -0.9 is already inside.
    if (v[j] < Left && std::fabs(v[j] - v[s]) > std::fabs(v[j] - Left)) s = j;
    if (v[j] < Right && std::fabs(v[j] - v[e]) > std::fabs(v[j] - Right)) e = j;
  }
  // IntTime times 1e6 is the sample time in microseconds: a shift of 10 us at 2 us per sample
  // gives 5 samples.
  const int32_t shift = RoundToInt32(p.DigitalShift / (p.IntTime * 1e6));
  TScanPrg::DebugOut("Calculated Nicard Shift " + FixedText(p.DigitalShift, 1) + " us -> PixShift:" + Num(shift) +
                     " px");

  TTrigger learned = p.Trigger;
  const bool stack = p.MeasMode == mmStack;
  if (stack) {
    const size_t lines =
        static_cast<size_t>(std::max(p.PixStack, 0)) * static_cast<size_t>(std::max(p.Pix.Y, 0));
    // A stack gets one entry per line of every plane; otherwise the line count of the present
    // trigger is kept.
    learned.HighTicks.assign(lines, 0);
    learned.LowTicks.assign(lines, 0);
  }
  // The last line of every plane of a stack also waits out the empty lines.
  auto extra = [&](size_t line) -> int64_t {
    return stack && p.Pix.Y > 0 && line % static_cast<size_t>(p.Pix.Y) == static_cast<size_t>(p.Pix.Y) - 1
               ? c * p.NumEmptyLines
               : 0;
  };
  auto clamp32 = [](int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
  // The search began one period in, so c is taken off again. With c = 500, s = 540, e = 940 and
  // shift 5 the offset is 35, and a one-way line gets 400 high and 100 low ticks.
  learned.Offset = clamp32(s - c - shift);
  if (!p.IsBi) {
    for (size_t k = 0; k < learned.HighTicks.size(); ++k) {
      learned.HighTicks[k] = clamp32(e - s);
      learned.LowTicks[k] = clamp32(c + s - e + extra(k));
    }
    if (!Plausible(learned, ErrText)) return fail(ErrText);
    p.Trigger = learned;
    TScanPrg::DebugOut("New Offset: " + Num(learned.Offset));
    TScanPrg::DebugOut("New Start:" + Num(s) + " Stop:" + Num(e));
    // Unlike the offset logged above, this one is without the digital shift.
    TScanPrg::DebugOut("New Offset: " + Num(s - c) + " HighTicks: " + Num(e - s) +
                       " LowTicks: " + Num(c + s - e));
  } else {
    while (v[i] >= Left && i < n - 1) ++i;
    // The minimum after the return sweep closes the range in which the backward borders are
    // searched.
    double vmin2 = v[i];
    int64_t iMin2 = i;
    while (true) {
      if (v[i] > Right) break;
      if (v[i] < vmin2) vmin2 = v[i], iMin2 = i;
      ++i;
      if (i >= n - 1) break;
    }
    int64_t bs = iMax, be = iMin2;
    for (int64_t j = iMax; j <= iMin2; ++j) {
      if (v[j] < Right && std::fabs(v[j] - v[bs]) > std::fabs(v[j] - Right)) bs = j;
      if (v[j] < Left && std::fabs(v[j] - v[be]) > std::fabs(v[j] - Left)) be = j;
    }
    for (size_t k = 0; k < learned.HighTicks.size(); ++k) {
      const bool forward = k % 2 == 0;
      learned.HighTicks[k] = clamp32(forward ? e - s : be - bs);
      // A forward and a backward line together fill one period. With c = 1000, s = 1040, e = 1440,
      // bs = 1540 and be = 1940 the ticks are 400 high, 100 low, 400 high, 100 low.
      learned.LowTicks[k] = clamp32((forward ? bs - e : s + c - be) + extra(k));
    }
    if (!Plausible(learned, ErrText)) return fail(ErrText);
    p.Trigger = learned;
    TScanPrg::DebugOut("New Start Forward:" + Num(s) + " Stop:" + Num(e));
    TScanPrg::DebugOut("New Start Backward:" + Num(bs) + " Stop:" + Num(be));
    TScanPrg::DebugOut("New Offset: " + Num(learned.Offset));
    TScanPrg::DebugOut("  Forward HighTicks: " + Num(tick(learned.HighTicks, 0)) +
                       " LowTicks: " + Num(tick(learned.LowTicks, 0)));
    TScanPrg::DebugOut("  Backward HighTicks: " + Num(tick(learned.HighTicks, 1)) +
                       " LowTicks: " + Num(tick(learned.LowTicks, 1)));
  }
  // The tasks go first, since the write task holds the analog outputs until it is destroyed.
  destroy();
  TScanPrg::DebugOut("Go To Start Position");
  GotoXYZ(D, StartPoint(p));
  TScanPrg::DebugOut("Leave learning loop " + Num(Round));
  return true;
}

}  // namespace vsk::ni
