/*
 * Turns a scan program into output voltages, point by point, and into the high and low trigger
 * ticks of its lines. One period of the fast axis is a fixed table whose stretch from 0 to 1 is
 * the usable ramp; it is resampled to the needed number of points and scaled by the scan voltages.
 * MakeScanArray picks a builder by mode and direction, and that builder first stores the counts
 * per period in the program, then, if asked, sizes and fills the arrays from them. The rest writes
 * stack arrays to text files and hands messages to one registered log output.
 */
#include "devices/RAVOZCurve.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "devices/GalvoText.h"
#include "platform/AtomicFile.h"
#include "platform/FloatText.h"
#include "platform/Rounding.h"

namespace vsk::ni {

namespace {

double Round8(double x) {
  return std::round(x * 1e8) / 1e8;
}

// A monotone cubic through the nodes (x, y) with the slopes at both ends given, evaluated at every
// integer from x.front() to x.back(): smooth, and it never overshoots between the given rows.
std::vector<double> MonotoneCubic(const std::vector<double>& x, const std::vector<double>& y,
                                  double firstSlope, double lastSlope) {
  // x must rise strictly and hold at least two nodes: n - 1 sizes the vectors and each h is a
  // divisor.
  const size_t n = x.size();
  std::vector<double> h(n - 1), delta(n - 1), d(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = x[i + 1] - x[i];
    delta[i] = (y[i + 1] - y[i]) / h[i];
  }
  d.front() = firstSlope;
  d.back() = lastSlope;
  for (size_t i = 1; i + 1 < n; ++i) {
    // Where the chords change sign or one is flat, slope 0 keeps the curve from passing the node's
    // value. It also keeps zero out of the divisions below.
    if (delta[i - 1] * delta[i] <= 0) {
      d[i] = 0;
      continue;
    }
    // The weighted harmonic mean stays near the flatter chord, which keeps the curve monotone.
    // With both steps 5 and chord slopes 0.001 and 0.003, w1 = w2 = 15 and the slope is 30 /
    // (15000 + 5000) = 0.0015, not the plain mean 0.002.
    const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
    d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
  }
  std::vector<double> out;
  for (int k = static_cast<int>(x.front()); k <= static_cast<int>(x.back()); ++k) {
    size_t i = 0;
    while (i + 2 < n && k > x[i + 1]) ++i;
    const double t = (k - x[i]) / h[i], t2 = t * t, t3 = t2 * t;
    // Cubic Hermite form. The slopes are per unit of x while t runs from 0 to 1 inside an
    // interval, hence the factor h[i].
    out.push_back((2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h[i] * d[i] +
                  (-2 * t3 + 3 * t2) * y[i + 1] + (t3 - t2) * h[i] * d[i + 1]);
  }
  return out;
}

// The parts must be filled in this order, because each mirrored part reads entries written before
// it.
std::array<double, 1000> BuildMono() {
  std::array<double, 1000> p{};
  // Bottom turnaround through its rows of every fifth entry, meeting the ramp's slope at 65.
  const std::vector<double> bx{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65};
  const std::vector<double> by{-0.19061619, -0.18975891, -0.18742652, -0.18374820, -0.17885683,
                               -0.17288730, -0.16597504, -0.15825449, -0.14985754, -0.14091224,
                               -0.13154135, -0.12186124, -0.11198072, -0.10200001};
  const std::vector<double> bottom = MonotoneCubic(bx, by, 0.0, 0.002);
  for (int k = 0; k <= 65; ++k) p[k] = Round8(bottom[k]);
  p[66] = -0.10000001;
  // The ramp is 0 at entry 116 and 0.5 at 366; its mirrored half reaches 1 at 616. So 500 of the
  // 1000 entries are usable line, starting at 116. MonoCounts and BiCounts have these numbers
  // built in (0.232 = 116 / 500) and must change together with the table.
  for (int k = 67; k <= 366; ++k) p[k] = Round8((k - 116) * 0.002);
  // The top turnaround mirrors the bottom one.
  for (int k = 367; k <= 732; ++k) p[k] = Round8(1.0 - p[732 - k]);
  // The flyback from the maximum down to 0.5 at 866, point-symmetric about that entry.
  const std::vector<double> fx{732, 733, 740, 750, 760, 770, 780, 790,
                               800, 810, 820, 830, 840, 850, 860, 866};
  const std::vector<double> fy{1.19061619, 1.19059961, 1.18861257, 1.17964474, 1.16277341, 1.13740614,
                               1.10317589, 1.05996903, 1.00794311, 0.94753343, 0.87944808, 0.80465116,
                               0.72433493, 0.63988204, 0.55281928, 0.50000000};
  // The chord from entry 860 to its symmetric partner 872, whose value is 1 - 0.55281928, spans
  // twelve entries and gives about -0.0088 per entry. Using it as the end slope lets both halves
  // of the flyback meet at 866 without a kink.
  const double middleSlope = ((1.0 - 0.55281928) - 0.55281928) / 12.0;
  const std::vector<double> flyback = MonotoneCubic(fx, fy, 0.0, middleSlope);
  for (int k = 733; k <= 866; ++k) p[k] = Round8(flyback[k - 732]);
  // Entry 867 mirrors 865 and entry 999 mirrors 733, giving -0.19059961. That lies next to the
  // minimum in entry 0, so repeated periods join without a jump.
  for (int k = 867; k <= 999; ++k) p[k] = Round8(1.0 - p[1732 - k]);
  return p;
}

std::array<double, 1464> BuildBi() {
  const std::array<double, 1000>& mono = MonoScanProfile();
  std::array<double, 1464> p{};
  for (int k = 0; k <= 732; ++k) p[k] = mono[k];
  // The way back ends with the value of entry 1, not entry 0, so a repeated period does not put
  // out the minimum twice.
  for (int k = 1; k <= 731; ++k) p[732 + k] = p[732 - k];
  return p;
}

template <size_t S>
double Interpolate(const std::array<double, S>& table, int64_t k, int64_t n) {
  if (n <= 0) return table[0];
  // The factor is S, not S - 1, because the table is one period and point n would already be the
  // first of the next. Past the last entry both indices clamp to it: with S = 1000, k = 1999 and n
  // = 2000, u is 999.5 and the result is table[999].
  const double u = static_cast<double>(k) / static_cast<double>(n) * static_cast<double>(S);
  const int64_t last = static_cast<int64_t>(S) - 1;
  const int64_t lo = std::clamp<int64_t>(static_cast<int64_t>(std::floor(u)), 0, last);
  const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(u)), 0, last);
  if (lo == hi) return table[hi];
  return table[lo] + (table[hi] - table[lo]) / static_cast<double>(hi - lo) * (u - static_cast<double>(lo));
}

// The scan width and height in single precision, as the program's voltages are held.
double Width(const TScanPrg& p) {
  return static_cast<float>(p.ScanVoltage.Right - p.ScanVoltage.Left);
}
double Height(const TScanPrg& p) {
  return static_cast<float>(p.ScanVoltage.Bottom - p.ScanVoltage.Top);
}

// A negative count becomes 0; cast directly to size_t it would turn into an enormous array size.
size_t Count(int64_t n) {
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void MonoCounts(TScanPrg& p) {
  p.IsBi = false;
  const int32_t X = p.Pix.X;
  // The ramp fills half the table, so a period has twice the pixels. For 512 pixels: 1024 points,
  // 512 of them line and 512 turnaround and flyback, with the ramp starting at point 119 (118.784
  // rounded).
  const int32_t b = RoundToInt32(X / 500.0 * 1000.0);
  p.Offset = RoundToInt32(X * 0.232);
  p.LinePoints = X;
  p.NotLinePoints = b - X;
}

void BiCounts(TScanPrg& p) {
  p.IsBi = true;
  const int32_t X = p.Pix.X;
  // A period holds two lines, 1000 ramp entries out of 1464. Rounding up half a period and
  // doubling it keeps the total even, so the builders can split it exactly in the middle. For 512
  // pixels, 749.568 becomes 750, LinePoints 1024 and NotLinePoints 476.
  const int32_t b = static_cast<int32_t>(std::ceil(X * 2.0 / 1000.0 * 1464.0 / 2.0));
  p.Offset = RoundToInt32(X * 0.232);
  p.LinePoints = 2 * X;
  p.NotLinePoints = 2 * b - 2 * X;
}

// The plane's Z voltage; one plane has no plane distance.
double PlaneZ(const TScanPrg& p, int64_t g) {
  if (p.PixStack <= 1) return p.StackVoltage.cx;
  return static_cast<double>(g) / static_cast<double>(p.PixStack - 1) *
             (p.StackVoltage.cy - p.StackVoltage.cx) +
         p.StackVoltage.cx;
}

std::mutex GLogLock;
TCurveLogOutput GCurveLogOutput;

// "<Folder>/<prefix>yyyymmdd-hhnnss_<milliseconds since boot>.dat"
std::filesystem::path DumpName(const std::filesystem::path& folder, const char* prefix) {
  return folder / (std::string(prefix) + DumpTimeStamp() + ".dat");
}

}  // namespace

const std::array<double, 1000>& MonoScanProfile() {
  // Built on first use; the language makes the initialisation of a local static thread-safe, so
  // simultaneous first callers get the same finished table.
  static const std::array<double, 1000> table = BuildMono();
  return table;
}

const std::array<double, 1464>& BiScanProfile() {
  static const std::array<double, 1464> table = BuildBi();
  return table;
}

double InterPolMono(int64_t k, int64_t n) {
  return Interpolate(MonoScanProfile(), k, n);
}

double InterPolBi(int64_t k, int64_t n) {
  return Interpolate(BiScanProfile(), k, n);
}

// IsBi must be set before the call, as it selects the builder. With WithArrays false only the
// counts per period and the offset are renewed; the arrays, the trigger and NumEmptyLines keep
// their earlier contents.
void MakeScanArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays) {
  if (Prg.MeasMode == mmStack) {
    if (Prg.IsBi)
      MakeBiArray3D(Prg, WidthCorrection, WithArrays);
    else
      MakeMonoArray3D(Prg, WidthCorrection, WithArrays);
  } else if (Prg.IsBi) {
    MakeBiArray(Prg, WidthCorrection, WithArrays);
  } else {
    MakeMonoArray(Prg, WidthCorrection, WithArrays);
  }
}

void MakeMonoArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays) {
  MonoCounts(Prg);
  if (!WithArrays) return;
  const size_t b = Count(Prg.LinePoints + Prg.NotLinePoints), Y = Count(Prg.Pix.Y);
  // Table value 0 maps to Left and 1 to Left + A, so the correction widens the scan on the right
  // only. The turnarounds go about 19 % of A beyond both ends: Left = -1 V and A = 2 V swing from
  // about -1.381 V to 1.381 V.
  const double A = Width(Prg) + WidthCorrection, Left = Prg.ScanVoltage.Left, Top = Prg.ScanVoltage.Top;
  const double H = Height(Prg);
  Prg.GenArray.assign(b * Y, T2DPoint{});
  Prg.Trigger.Offset = Prg.Offset;
  Prg.Trigger.HighTicks.assign(Y, Prg.LinePoints);
  Prg.Trigger.LowTicks.assign(Y, Prg.NotLinePoints);
  T2DPoint* g = Prg.GenArray.data();
  for (size_t j = 0; j < Y; ++j) {
    // Rows advance by H / Y from Top, so Bottom itself is not reached: four rows from -1 V to 1 V
    // lie at -1, -0.5, 0 and 0.5. Outside image mode each row stays at Top.
    const double y =
        Prg.MeasMode == mmImage ? static_cast<double>(j) / static_cast<double>(Y) * H + Top : Top;
    T2DPoint* line = g + j * b;
    // Row 0 must come first: it alone is interpolated, and later rows copy their X from it.
    for (size_t k = 0; k < b; ++k)
      line[k] = T2DPoint{
          j == 0 ? InterPolMono(static_cast<int64_t>(k), static_cast<int64_t>(b)) * A + Left : g[k].X, y};
  }
}

void MakeBiArray(TScanPrg& Prg, double WidthCorrection, bool WithArrays) {
  BiCounts(Prg);
  if (!WithArrays) return;
  const size_t e = Count(Prg.LinePoints + Prg.NotLinePoints), b = e / 2, Y = Count(Prg.Pix.Y);
  const double A = Width(Prg) + WidthCorrection, Left = Prg.ScanVoltage.Left, Top = Prg.ScanVoltage.Top;
  const double H = Height(Prg);
  // One period serves a forward and a backward line, so there are Y / 2 periods here, while the
  // trigger arrays still have one entry per line.
  Prg.GenArray.assign(e * (Y / 2), T2DPoint{});
  Prg.Trigger.Offset = Prg.Offset;
  Prg.Trigger.HighTicks.assign(Y, Prg.LinePoints / 2);
  Prg.Trigger.LowTicks.resize(Y);
  T2DPoint* g = Prg.GenArray.data();
  for (size_t i = 0; i < Y / 2; ++i) {
    const bool image = Prg.MeasMode == mmImage;
    const double f = image ? static_cast<double>(2 * i) / static_cast<double>(Y) * H + Top : Top;
    const double s = image ? static_cast<double>(2 * i + 1) / static_cast<double>(Y) * H + Top : Top;
    T2DPoint* pair = g + i * e;
    // The slow axis steps at point b, the upper turning point of the fast axis, so the step falls
    // between the two lines.
    for (size_t k = 0; k < e; ++k)
      pair[k] =
          T2DPoint{i == 0 ? InterPolBi(static_cast<int64_t>(k), static_cast<int64_t>(e)) * A + Left : g[k].X,
                   k < b ? f : s};
  }
  // The extra tick lines up the way back with the way out. For 500 pixels the forward line covers
  // points 116 to 615; 232 + 1 low ticks later the backward line covers 849 to 1348, the exact
  // mirror about point 732. The odd line gives the tick back, so a pair keeps its length.
  for (size_t i = 0; i < Y; ++i) Prg.Trigger.LowTicks[i] = Prg.NotLinePoints / 2 + (i % 2 == 0 ? 1 : -1);
}

int32_t CalcNumEmptyLines3D(const TScanPrg* Prg) {
  if (Prg == nullptr || Prg->BaseClock == 0) return 0;
  // Uses the counts per period, so MonoCounts or BiCounts must have run before.
  double t = Prg->SampFactor * (1.0 / Prg->BaseClock) * (Prg->LinePoints + Prg->NotLinePoints);
  if (Prg->IsBi) t /= 2;
  // Written as a negation so that NaN is rejected too.
  if (!(t > 0)) {
    ScanLogOut("Calculated line time [s] is invalid: " + FormatFloatGeneral(t, 15));
    return 0;
  }
  if (!(Prg->StackWaitingTime > 0)) return 0;
  // A waiting time of whole line times gets no extra line from the rounding of the division.
  const double lines = Prg->StackWaitingTime / t;
  // A quotient such as 30.000000000000004 would be rounded up to 31; the tiny reduction brings it
  // back to 30, while a real fraction such as 30.2 still gives 31.
  const int32_t E = RoundToInt32(std::ceil(lines * (1.0 - 1e-12)));
  ScanLogOut("Calculated line time [s]: " + FormatFloatGeneral(t, 15));
  ScanLogOut("Calculated NumEmptyLines: " + std::to_string(E));
  return E;
}

void MakeMonoArray3D(TScanPrg& Prg, double WidthCorrection, bool WithArrays) {
  MonoCounts(Prg);
  if (!WithArrays) return;
  const int32_t E = CalcNumEmptyLines3D(&Prg);
  Prg.NumEmptyLines = E;
  const size_t b = Count(Prg.LinePoints + Prg.NotLinePoints), Y = Count(Prg.Pix.Y),
               planes = Count(Prg.PixStack);
  // p is the number of points in one plane, pause included. GenArray holds one plane, GenArray3D
  // all of them: b = 1024, Y = 512 and E = 30 give 1024 * 542 = 555008 points.
  const size_t empty = b * Count(E), p = b * Y + empty;
  const double A = Width(Prg) + WidthCorrection, Left = Prg.ScanVoltage.Left, Top = Prg.ScanVoltage.Top;
  const double H = Height(Prg);
  Prg.GenArray.assign(p, T2DPoint{});
  Prg.GenArray3D.assign(p * planes, T3DPoint{});
  Prg.Trigger.Offset = Prg.Offset;
  Prg.Trigger.HighTicks.assign(Y * planes, Prg.LinePoints);
  Prg.Trigger.LowTicks.assign(Y * planes, Prg.NotLinePoints);
  // Added to the low ticks of each plane's last line: the trigger stays low through the pause, and
  // the ticks of a plane still add up to its p points.
  const int32_t rest = E * (Prg.NotLinePoints + Prg.LinePoints);
  T2DPoint* g = Prg.GenArray.data();
  for (size_t plane = 0; plane < planes; ++plane) {
    const double z = PlaneZ(Prg, static_cast<int64_t>(plane));
    T3DPoint* g3 = Prg.GenArray3D.data() + plane * p;
    for (size_t k = 0; k < Y; ++k) {
      if (k == Y - 1) Prg.Trigger.LowTicks[plane * Y + k] += rest;
      const double y = plane == 0 ? static_cast<double>(k) / static_cast<double>(Y) * H + Top : g[b * k].Y;
      for (size_t m = 0; m < b; ++m) {
        if (plane == 0)
          g[k * b + m] = T2DPoint{
              k == 0 ? InterPolMono(static_cast<int64_t>(m), static_cast<int64_t>(b)) * A + Left : g[m].X, y};
        g3[k * b + m] = T3DPoint{g[m].X, y, z};
      }
    }
    // The beam rests at the scan's first point while Z already moves to the next plane.
    const double next = PlaneZ(Prg, static_cast<int64_t>(plane) + 1);
    // X and Y wait at the point where each plane begins, so the return from the last row to the
    // first happens in the pause.
    for (size_t q = 0; q < empty; ++q) {
      if (plane == 0) g[Y * b + q] = g[0];
      g3[Y * b + q] = T3DPoint{g[0].X, g[0].Y, next};
    }
  }
}

void MakeBiArray3D(TScanPrg& Prg, double WidthCorrection, bool WithArrays) {
  BiCounts(Prg);
  if (!WithArrays) return;
  const int32_t E = CalcNumEmptyLines3D(&Prg);
  Prg.NumEmptyLines = E;
  const size_t c = Count(Prg.LinePoints + Prg.NotLinePoints), b = c / 2, Y = Count(Prg.Pix.Y);
  const size_t planes = Count(Prg.PixStack), empty = c * Count(E), p = c * (Y / 2) + empty;
  const double A = Width(Prg) + WidthCorrection, Left = Prg.ScanVoltage.Left, Top = Prg.ScanVoltage.Top;
  const double H = Height(Prg);
  Prg.GenArray.assign(p, T2DPoint{});
  Prg.GenArray3D.assign(p * planes, T3DPoint{});
  Prg.Trigger.Offset = Prg.Offset;
  Prg.Trigger.HighTicks.assign(Y * planes, Prg.LinePoints / 2);
  Prg.Trigger.LowTicks.assign(Y * planes, 0);
  const int32_t rest = E * (Prg.NotLinePoints + Prg.LinePoints);
  T2DPoint* g = Prg.GenArray.data();
  for (size_t plane = 0; plane < planes; ++plane) {
    const double z = PlaneZ(Prg, static_cast<int64_t>(plane));
    T3DPoint* g3 = Prg.GenArray3D.data() + plane * p;
    for (size_t l = 0; l < Y / 2; ++l) {
      const double F =
          plane == 0 ? static_cast<double>(2 * l) / static_cast<double>(Y) * H + Top : g[l * c].Y;
      const double G =
          plane == 0 ? static_cast<double>(2 * l + 1) / static_cast<double>(Y) * H + Top : g[l * c + b].Y;
      // As in the flat scan, the slow axis changes at the middle of the period. Plane 0 fills
      // GenArray, and later planes take X and the row voltages from it.
      for (size_t m = 0; m < c; ++m) {
        const double slow = m < b ? F : G;
        if (plane == 0)
          g[l * c + m] = T2DPoint{
              l == 0 ? InterPolBi(static_cast<int64_t>(m), static_cast<int64_t>(c)) * A + Left : g[m].X,
              slow};
        g3[l * c + m] = T3DPoint{g[m].X, slow, z};
      }
    }
    // The single-tick shift per line is the one of the flat scan; the last line also takes the
    // pause, so for an even Y the ticks of a plane match its points.
    for (size_t l = 0; l < Y; ++l)
      Prg.Trigger.LowTicks[plane * Y + l] =
          Prg.NotLinePoints / 2 + (l % 2 == 0 ? 1 : -1) + (l == Y - 1 ? rest : 0);
    const double next = PlaneZ(Prg, static_cast<int64_t>(plane) + 1);
    const size_t begin = c * (Y / 2);
    for (size_t q = 0; q < empty; ++q) {
      if (plane == 0) g[begin + q] = g[0];
      g3[begin + q] = T3DPoint{g[0].X, g[0].Y, next};
    }
  }
}

// ---- Dumps and log --------------------------------------------------------------------------------

bool WriteDumpFile(const std::filesystem::path& Path, const std::string& Text) {
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  // A zero byte after each character yields UTF-16 little-endian without a byte order mark. This
  // holds for ASCII text only; UTF-8 sequences would come out as separate wrong characters.
  for (const char ch : Text) {
    bytes.push_back(ch);
    bytes.push_back('\0');
  }
  return WriteFileAtomically(Path, bytes, nullptr);
}

void WriteGenArrayToFile(const TGenArray3& Points, int64_t Count, const std::filesystem::path& Folder) {
  ScanLogOut("Stack scan: Writing GenArray3D.");
  if (Points.empty()) {
    ScanLogOut("Stack scan: GenArray is empty.");
    return;
  }
  std::string text = " Line \t X \t Y \t Z \r\n";
  // The parameter Count hides the helper of the same name, hence the qualified call. A count of
  // zero or below writes the heading alone.
  const size_t rows = std::min(Points.size(), ni::Count(Count));
  text.reserve(rows * 40);
  for (size_t i = 0; i < rows; ++i) {
    const T3DPoint& q = Points[i];
    text += std::to_string(i) + "\t" + FixedText(q.X, 5) + "\t" + FixedText(q.Y, 5) + "\t" + FixedText(q.Z, 5) + "\r\n";
  }
  if (!WriteDumpFile(DumpName(Folder, "GenArray3D_"), text))
    ScanLogOut("Stack scan: Could not create file to write GenArray.");
}

void WriteTriggerToFile(const TTrigger& Trigger, int64_t Count, const std::filesystem::path& Folder) {
  ScanLogOut("Stack scan: Writing Trigger.");
  if (Trigger.HighTicks.empty() || Trigger.LowTicks.empty()) {
    ScanLogOut("Stack scan: Trigger is empty.");
    return;
  }
  if (Trigger.HighTicks.size() != Trigger.LowTicks.size()) {
    ScanLogOut("Stack scan: There is a mismatch between the number of Trigger high and low ticks.");
    return;
  }
  std::string text = " Line \t TrigLvl \r\n";
  const size_t lines = std::min(Trigger.HighTicks.size(), ni::Count(Count));
  // Numbers the ticks through all lines, one row per tick: a line with 2 high and 1 low gives rows
  // 0 and 1 at level 1 and row 2 at level 0. Count limits lines, not ticks.
  uint64_t tick = 0;
  for (size_t i = 0; i < lines; ++i) {
    for (int32_t h = 0; h < Trigger.HighTicks[i]; ++h) text += std::to_string(tick++) + "\t1\r\n";
    for (int32_t l = 0; l < Trigger.LowTicks[i]; ++l) text += std::to_string(tick++) + "\t0\r\n";
  }
  if (!WriteDumpFile(DumpName(Folder, "Trigger_"), text))
    ScanLogOut("Stack scan: Could not create file to write Trigger.");
}

void WriteStackArrays(const TScanPrg* Prg, const std::filesystem::path& Folder) {
  if (Prg == nullptr) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(Folder, ec)) {
    ScanLogOut("Stack scan: Directory for scan array files does not exist: \"" + Folder.string() + "\"");
    return;
  }
  const int64_t a = std::min(Prg->PixStack, MaxStackDumpPlanes);
  // Widened before adding and multiplying, since the points of a large stack can exceed 32 bits.
  const int64_t period = static_cast<int64_t>(Prg->LinePoints) + Prg->NotLinePoints;
  WriteGenArrayToFile(Prg->GenArray3D, period * (static_cast<int64_t>(Prg->Pix.Y) + Prg->NumEmptyLines) * a,
                      Folder);
  // Dumps RealTrigger, not the Trigger filled by the builders above, so it must have been set
  // before this call.
  WriteTriggerToFile(Prg->RealTrigger, a * Prg->Pix.Y, Folder);
}

void RegisterRAVOZCurveLogOutput(TCurveLogOutput Proc) {
  std::lock_guard<std::mutex> lock(GLogLock);
  GCurveLogOutput = std::move(Proc);
}

void ScanLogOut(const std::string& Msg) {
  // The output is copied under the lock but called outside it, so it may itself log or register
  // another output without a deadlock. A call already under way can therefore still reach an
  // output that has just been replaced.
  TCurveLogOutput output;
  {
    std::lock_guard<std::mutex> lock(GLogLock);
    output = GCurveLogOutput;
  }
  if (output) output(Msg);
}

}  // namespace vsk::ni
