/*
 * Builds the parameter list of a multi-exponential decay model, computes its curves and fills in
 * the values derived from the fit. InitFitParams must run before the accessors and derived-value
 * methods have rows to work on; those find their rows by index or by ident and count on related
 * rows being adjacent. CalcCurvesFromParameters turns parameters and IRF into FDecayFit and one
 * row of FExpDecays per component, with row 0 for the background. CalcRelAmpl, CalcIntens and
 * CalcFRETPara read amplitudes and lifetimes and write back into the same list, and CalcVariance
 * adds deviations afterwards. FNumExp ties all of this together: it sets the row counts, the loop
 * bounds and the model's place in the bootstrap arrays.
 */
#include "fitting/ModelDataExp.h"

#include <algorithm>
#include <cmath>

#include "fitting/ExpConvolution.h"
#include "foundation/ColorHelper.h"

namespace vsk {
namespace {

// Gives the values shared by all parameters: no group index yet and an upper limit of 1e20, which
// is practically unbounded. Callers set LowerLimit, Index or a tighter UpperLimit on the returned
// copy before they pass it to Initialize.
TGPUFitParam Template(const std::string& name, const std::string& ident, const char* unit, TPrefix prefix,
                      int32_t digits, const std::string& group, bool fitted, bool plotted) {
  TGPUFitParam t;
  t.Name = name;
  t.Ident = ident;
  t.ParameterUnit = unit;
  t.SetPrefix(prefix);
  t.Digits = digits;
  t.Groupname = group;
  t.IsFitted = fitted;
  t.IsPlotted = plotted;
  t.GroupIdx = -1;
  t.UpperLimit = 1e20f;
  return t;
}

// Appended to a component's group name, so that its derived rows get a group of their own beside
// the fitted amplitude and lifetime.
const char* const kCalculated = "\\+Calculated";

}  // namespace

// An out-of-range count is logged and clamped, so construction still yields a usable object.
// During construction ClassName() resolves to this class, even when a derived model is being
// built. No parameters exist until InitFitParams runs.
TModelDataExp::TModelDataExp(std::string modelName, int32_t numExp) : TModelDataBase(std::move(modelName)) {
  if (numExp < 0 || numExp > kMaxExp) {
    GPULog(gsWarning, "TModelDataExp.Create: NumExp out of range");
    FErrorState.AddMessage(ClassName(), "Create", "NumExp out of range");
    numExp = std::clamp(numExp, 0, kMaxExp);
  }
  FNumExp = numExp;
  // One row more than there are components: row 0 is the background and row i + 1 is component i.
  // The rows stay empty until curves are computed or set.
  FExpDecays.assign(static_cast<size_t>(FNumExp) + 1, {});
}

// Reports to both the GPU log and the object's own error state, then returns normally. The caller
// has to leave the method or supply a fallback value itself.
void TModelDataExp::Fail(const char* method, const std::string& reason, TGPUSeverity severity) {
  GPULog(severity, std::string(method) + ": " + reason);
  FErrorState.AddMessage(ClassName(), method, reason);
}

TGPUFitParamObj* TModelDataExp::Param(int32_t i, const char* method, const char* reason) {
  TGPUFitParamObj* p = GetFitParam(i);
  if (!p) Fail(method, reason);
  return p;
}

// --- parameters -----------------------------------------------------------------------------

void TModelDataExp::InitFitParams() {
  // The order fixes the layout: the lifetime block sets the list to 13 entries, the virtual
  // InitIRFParams may append to it, and the derived rows go wherever the list then ends. Another
  // order would move the IRF parameters away from index 13.
  FFitParams.clear();
  InitLTParams();
  InitIRFParams();
  InitandCreatenonFitParams();
}

void TModelDataExp::InitLTParams() {
  // Slots for all six components are created whatever FNumExp is, so the indices of later
  // parameters don't depend on the number of components. Unused components differ only in that
  // they are not plotted.
  SetNumPar(kNumLTParams);
  FParamGroupNames.clear();
  for (int32_t k = 1; k <= kMaxExp; ++k) FParamGroupNames.push_back(" Exp. " + std::to_string(k));
  TGPUFitParam bkgr = Template("Bkgr", "Bkgr", "Cnts", pfNone, 2, "General", true, true);
  bkgr.LowerLimit = 0;
  FitParam(0)->Initialize(bkgr);
  for (int32_t i = 0; i < kMaxExp; ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string group = "Lifetime" + n;
    // Names count from one and idents from zero: component 0 is shown as "A_1" but is looked up as
    // "A[0]". The lifetime below follows the same scheme.
    TGPUFitParam a =
        Template("A_" + n, "A[" + std::to_string(i) + "]", "Cnts", pfKilo, 2, group, true, i < FNumExp);
    a.LowerLimit = 1e-9f;
    a.Index = i + 1;
    TGPUFitParam t =
        Template("%tau_" + n, "t[" + std::to_string(i) + "]", "s", pfNano, 3, group, true, i < FNumExp);
    // Lifetimes are stored in seconds, so this limit is 10 ps; the nano prefix concerns display
    // only.
    t.LowerLimit = 1e-11f;
    t.Index = i + 1;
    FitParam(2 * i + 1)->Initialize(a);
    FitParam(2 * i + 2)->Initialize(t);
  }
}

void TModelDataExp::InitIRFParams() {
  FNumIRFPara = 0;
}

void TModelDataExp::InitandCreatenonFitParams() {
  // Appends FNumExp relative amplitudes, two average lifetimes, the intensity sum and FNumExp
  // intensities. With two components and no IRF parameters these are 13-14, 15-16, 17 and 18-19,
  // giving 20 parameters. CalcRelAmpl, CalcIntens and CalcVariance look up only the first ident of
  // a block and step on from there, so the order within each block must stay.
  int32_t at = NumPar();
  SetNumPar(at + 2 * FNumExp + 3);
  for (int32_t k = 1; k <= FNumExp; ++k) {
    TGPUFitParam r = Template("A_Rel" + std::to_string(k), "A_Rel" + std::to_string(k), "%", pfNone, 2,
                              "Lifetime" + std::to_string(k) + kCalculated, false, true);
    r.UpperLimit = 110;
    r.Index = k;
    FitParam(at++)->Initialize(r);
  }
  FitParam(at++)->Initialize(Template("%tau_AvAmp", "%tau_AvAmp", "s", pfNano, 3, "General", false, true));
  FitParam(at++)->Initialize(Template("%tau_AvInt", "%tau_AvInt", "s", pfNano, 3, "General", false, true));
  TGPUFitParam sum = Template("I_sum", "Intens", "Cnts", pfKilo, 2, "General", false, false);
  sum.Index = 1;
  FitParam(at++)->Initialize(sum);
  for (int32_t j = 1; j <= FNumExp; ++j) {
    TGPUFitParam c = Template("I_" + std::to_string(j), "Intens_" + std::to_string(j), "Cnts", pfKilo, 2,
                              "Lifetime" + std::to_string(j) + kCalculated, false, false);
    c.Index = j + 1;
    FitParam(at++)->Initialize(c);
  }
}

void TModelDataExp::InitandCreateFretParams() {
  // The FRET rows take over the slots of the average lifetimes, so the list keeps its length and
  // later indices don't move. Afterwards "%tau_AvAmp" is no longer found: CalcRelAmpl then stops
  // after the relative amplitudes, and a second call here fails.
  const int32_t a = GetFitParamPerIdent("%tau_AvAmp");
  if (a < 0 || NumPar() < a + 2) return Fail("InitandCreateFretParams", "Invalid parameter range");
  for (int32_t k = 0; k < 2; ++k) {
    const char* name = k == 0 ? "FRET_Eff" : "FRET_Bind";
    TGPUFitParam t = Template(name, name, "%", pfNone, 3, "FRET", false, false);
    t.UpperLimit = 1;
    FitParam(a + k)->Initialize(t);
  }
}

void TModelDataExp::SetNumExp(int32_t value) {
  // Zero is refused here, although the constructor accepts it for a model with background only.
  if (value < 1 || value > kMaxExp) return Fail("SetNumExp", "Invalid value");
  FNumExp = value;
  FModelName = std::to_string(value) + " Exp";
  // Marks the background and the first `value` amplitude and lifetime pairs, for example indices 0
  // to 6 for three components. Flags of higher components are not cleared, and neither the
  // parameter list nor FExpDecays is resized. The bound also covers a list that is still empty.
  for (int32_t i = 0; i <= std::min(2 * value, NumPar() - 1); ++i) FitParam(i)->IsPlotted = true;
}

void TModelDataExp::SetNumPoints(int32_t value) {
  TModelDataBase::SetNumPoints(value);
  // Keeps the IRF points that still fit and fills new ones with zero, so FIRF matches the model's
  // point count.
  FIRF.resize(static_cast<size_t>(FNumPoints), 0.0f);
}

void TModelDataExp::SetIRF(const std::vector<float>& curve) {
  // A curve longer than the model is refused and leaves the old IRF in place; a shorter one is
  // padded with zeros at the end. SetNumPoints therefore has to come first.
  if (static_cast<int64_t>(curve.size()) > FNumPoints) return Fail("SetIRF", "Too many points");
  FIRF.assign(static_cast<size_t>(FNumPoints), 0.0f);
  std::copy(curve.begin(), curve.end(), FIRF.begin());
}

void TModelDataExp::SetExpDecays(const std::vector<std::vector<float>>& rows) {
  // The row count and every row length are checked before anything is stored, so a rejected call
  // leaves the previous curves untouched.
  if (static_cast<int64_t>(rows.size()) != FNumExp + 1) return Fail("SetExpDecays", "Row count mismatch");
  for (const auto& r : rows)
    if (static_cast<int64_t>(r.size()) != FNumPoints) return Fail("SetExpDecays", "Column count mismatch");
  FExpDecays = rows;
}

// --- accessors ------------------------------------------------------------------------------

float TModelDataExp::GetBkgr() {
  const TGPUFitParamObj* p = Param(0, "GetBkgr", "Parameter missing");
  return p ? p->FittedValue : 0;
}

void TModelDataExp::SetBgr(float value) {
  if (TGPUFitParamObj* p = Param(0, "SetBgr", "Missing parameter")) p->FittedValue = value;
}

double TModelDataExp::GetBkgrStd() {
  const TGPUFitParamObj* p = Param(0, "GetBkgrStd", "Parameter missing");
  return p ? p->StdDev : 0;
}

namespace {
// Zero or a negative value means that no deviation is known: it is stored as 0 and HasStd is
// cleared.
void StoreStd(TGPUFitParamObj* p, double value) {
  if (!p) return;
  p->StdDev = std::max(value, 0.0);
  p->HasStd = value > 0;
}
}  // namespace

void TModelDataExp::SetBgrStd(double value) {
  StoreStd(Param(0, "SetBgrStd", "Missing parameter"), value);
}

namespace {
// The amplitude (offset 1) or lifetime (offset 2) of component i; -1 (no parameter) for any other i.
constexpr int32_t Component(int32_t i, int32_t offset) {
  // The bound is kMaxExp, not FNumExp, so slots of unused components can be reached too. Without
  // it, component 6 would map to index 13 and an amplitude access would silently hit the first IRF
  // or derived parameter. The -1 makes Param log the failure instead.
  return i >= 0 && i < TModelDataExp::kMaxExp ? 2 * i + offset : -1;
}
}  // namespace

float TModelDataExp::GetFAmplitude(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 1), "GetFAmplitude", "Index out of range");
  return p ? p->FittedValue : 0;
}

void TModelDataExp::SetFAmplitude(int32_t i, float value) {
  if (i < 0) return Fail("SetFAmplitude", "Invalid index");
  if (TGPUFitParamObj* p = Param(Component(i, 1), "SetFAmplitude", "Index out of range"))
    p->FittedValue = value;
}

double TModelDataExp::GetFAmplitudeStd(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 1), "GetFAmplitudeStd", "Index out of range");
  return p ? p->StdDev : 0;
}

void TModelDataExp::SetFAmplitudeStd(int32_t i, double value) {
  StoreStd(Param(Component(i, 1), "SetFAmplitudeStd", "Index out of range"), value);
}

float TModelDataExp::GetFLifetime(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 2), "GetFLifetime", "Index out of range");
  return p ? p->FittedValue : 0;
}

void TModelDataExp::SetLifetime(int32_t i, float value) {
  if (TGPUFitParamObj* p = Param(Component(i, 2), "SetLifetime", "Index out of range"))
    p->FittedValue = value;
}

double TModelDataExp::GetFLifetimeStd(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 2), "GetFLifetimeStd", "Index out of range");
  return p ? p->StdDev : 0;
}

void TModelDataExp::SetLifetimeStd(int32_t i, double value) {
  StoreStd(Param(Component(i, 2), "SetLifetimeStd", "Index out of range"), value);
}

bool TModelDataExp::GetLTIsFitted(int32_t i) {
  // A missing parameter reads as not fitted, and in GetLTIsFixed as not fixed, so false from both
  // can also mean a bad index.
  const TGPUFitParamObj* p = Param(Component(i, 2), "GetLTIsFitted", "Index out of range");
  return p && p->IsFitted;
}

bool TModelDataExp::GetLTIsFixed(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 2), "GetLTIsFixed", "Index out of range");
  return p && p->IsFixed;
}

void TModelDataExp::SetLifetimeIsFixed(int32_t i, bool value) {
  if (TGPUFitParamObj* p = Param(Component(i, 2), "SetLifetimeIsFixed", "Index out of range"))
    p->IsFixed = value;
}

float TModelDataExp::GetLiftimeGPU(int32_t i) {
  const TGPUFitParamObj* p = Param(Component(i, 2), "GetLiftimeGPU", "Index out of range");
  if (!p) return 1.0f;
  // FLTFac starts at 0 and has to be set before binned curves are computed. With a factor of 2e-11
  // s, a lifetime of 4e-9 s becomes 200 unit bins. The fallback of 1 keeps callers from dividing
  // by zero or working with a zero lifetime.
  if (FLTFac == 0) {
    Fail("GetLiftimeGPU", "FLTFac = 0");
    return 1.0f;
  }
  return p->FittedValue / FLTFac;
}

// --- curves ---------------------------------------------------------------------------------

void TModelDataExp::CalcCurvesFromParameters(const std::vector<int32_t>& binning, double resolution,
                                             bool isSmartBinned) {
  // The length of `binning` decides the number of points on both axes; its values are used only
  // when isSmartBinned is set.
  const size_t n = binning.size();
  FDecayFit.assign(n, 0.0f);
  FResids.assign(n, 0.0f);
  FExpDecays.assign(static_cast<size_t>(FNumExp) + 1, std::vector<float>(n, 0.0f));
  // The kernels' own model on the model's points: on an unbinned axis every point is one bin.
  std::vector<float> widths(n, 1.0f), irf(n, 0.0f);
  if (isSmartBinned)
    for (size_t k = 0; k < n; ++k) widths[k] = static_cast<float>(binning[k]);
  // Copies only what both lengths allow: a shorter IRF is followed by zeros and a longer one is
  // cut, so the convolution never reads past the end.
  std::copy_n(FIRF.begin(), std::min(n, FIRF.size()), irf.begin());
  // The modelled IRF's shape within a point, on the kernels' own axis or the unbinned one.
  float shape[5];
  // When the model describes its IRF by parameters, the shape is handed to the convolution along
  // with the points; otherwise a null pointer is passed and the point values alone describe the
  // IRF.
  const bool shaped = IRFShape(shape, !isSmartBinned);
  const float bkgr = GetBkgr();
  for (size_t k = 0; k < n; ++k) {
    // The background is a level per unbinned bin, so a binned point collects it in proportion to
    // its width: 2 counts per bin over a width of 4 give 8. Row 0 leaves the level out and holds
    // the bare widths, or on the unbinned axis a flat curve that sums to one.
    FDecayFit[k] = isSmartBinned ? bkgr * widths[k] : bkgr;
    FExpDecays[0][k] = isSmartBinned ? widths[k] : 1.0f / static_cast<float>(std::max<size_t>(n, 1));
  }
  for (int32_t i = 0; i < FNumExp; ++i) {
    const double a = GetFAmplitude(i);
    // Lifetimes in unit bins: the width of point 2, or one bin of `resolution` seconds.
    const double tau = isSmartBinned ? GetLiftimeGPU(i) : GetFLifetime(i) / resolution;
    // Written as a negated comparison so that NaN is caught as well as zero and negative
    // lifetimes; a zero resolution also ends here. The component's row stays zero and adds nothing
    // to the fit.
    if (!(tau > 0) || !std::isfinite(tau)) continue;
    std::vector<float>& row = FExpDecays[static_cast<size_t>(i) + 1];
    tcspc_float::tcspc_component(irf.data(), widths.data(), static_cast<int>(n), kPeriodOfTheWindow, 1.0f,
                                 static_cast<float>(tau), row.data(), false, 0.0f, shaped ? shape : nullptr);
    // The rows in FExpDecays are left at unit amplitude; the amplitude is applied only while
    // summing into FDecayFit. Whoever plots a single component has to scale it.
    for (size_t k = 0; k < n; ++k) FDecayFit[k] += static_cast<float>(a) * row[k];
  }
}

// --- derived values ---------------------------------------------------------------------------

void TModelDataExp::CalcRelAmpl() {
  const int32_t a = GetFitParamPerIdent("A_Rel1");
  if (a < 0) return;
  if (NumPar() < a + FNumExp) return Fail("CalcRelAmpl", "Invalid parameter range");
  // Sums of A, A·tau and A·tau² give all the averages. Amplitudes 300 and 100 with lifetimes of 1
  // and 5 ns give sums of 400, 800 and 2800, hence 75 % and 25 %, an amplitude average of 2 ns and
  // an intensity average of 3.5 ns.
  double sa = 0, sat = 0, sat2 = 0;
  for (int32_t i = 0; i < FNumExp; ++i) {
    const double amp = GetFAmplitude(i);
    // Summing in nanoseconds keeps the squared terms far above the small floors used as divisors
    // below; the results are scaled back to seconds when stored.
    const double tau = GetFLifetime(i) * 1e9;
    sa += amp;
    sat += amp * tau;
    sat2 += amp * tau * tau;
  }
  const auto store = [this](int32_t idx, double v) {
    TGPUFitParamObj* p = FitParam(idx);
    p->FittedValue = static_cast<float>(v);
    // A new value makes the old deviation meaningless, so it is dropped. Deviations for these rows
    // must be stored after this call, not before.
    p->HasStd = false;
    p->StdDev = 0;
  };
  for (int32_t k = 0; k < FNumExp; ++k)
    store(a + k, GetFAmplitude(k) / std::min(std::max(sa, 1e-20), 1e20) * 100);
  const int32_t b = GetFitParamPerIdent("%tau_AvAmp");
  // Not an error: the two average rows are absent once they have been turned into FRET rows.
  if (b < 0) return;
  if (b + 1 >= NumPar()) return Fail("CalcRelAmpl", "Invalid lifetime parameter range");
  store(b, sat / std::min(std::max(sa, 1e-30), 1e20) * 1e-9);
  store(b + 1, sat2 / std::min(std::max(sat, 1e-30), 1e20) * 1e-9);
}

void TModelDataExp::CalcIntens(double resolution) {
  if (!(resolution > 0)) return Fail("CalcIntens", "Invalid Resolution");
  const int32_t a = GetFitParamPerIdent("Intens");
  if (a < 0) return;
  if (a + FNumExp >= NumPar()) return Fail("CalcIntens", "Invalid parameter range");
  double sum = 0;
  for (int32_t i = 0; i < FNumExp; ++i) {
    // The area under an exponential is its amplitude times its lifetime in bins. An amplitude of
    // 100 with 4 ns at 20 ps per bin gives 100 · 200 = 20000 counts.
    const double v = static_cast<double>(GetFAmplitude(i)) * GetFLifetime(i) / resolution;
    FitParam(a + 1 + i)->FittedValue = static_cast<float>(v);
    sum += v;
  }
  FitParam(a)->FittedValue = static_cast<float>(sum);
}

void TModelDataExp::CalcFRETPara(int32_t donoridx, int32_t quDonoridx) {
  if (donoridx < 0 || donoridx >= FNumExp || quDonoridx < 0 || quDonoridx >= FNumExp)
    return Fail("CalcFRETPara", "Invalid donor index");
  // The rows exist only after InitandCreateFretParams has run; without them the call fails.
  const int32_t a = GetFitParamPerIdent("FRET_Eff");
  if (a < 0 || a + 1 >= NumPar()) return Fail("CalcFRETPara", "Invalid parameter range");
  const double tauD = GetFLifetime(donoridx), tauQ = GetFLifetime(quDonoridx);
  const double aD = GetFAmplitude(donoridx), aQ = GetFAmplitude(quDonoridx);
  const double sum = aQ + aD;
  // Keeps the sign of the amplitude sum while holding its magnitude at 1e-6 or more, so amplitudes
  // that cancel don't cause a division by zero.
  const double sign = sum < 0 ? -1 : 1;
  // Both results are percentages. Lifetimes of 4 ns for donoridx and 1 ns for quDonoridx give 75;
  // amplitudes of 300 and 100 in the same order give 25 in the next row.
  FitParam(a)->FittedValue = static_cast<float>((1 - tauQ / std::max(tauD, 1e-12)) * 100);
  FitParam(a + 1)->FittedValue = static_cast<float>(100 * aQ / (sign * std::max(std::fabs(sum), 1e-6)));
}

void TModelDataExp::CalcVariance(const std::vector<float>& outputLT, const std::vector<float>& outputChi,
                                 int32_t numShots, int32_t numPar, const std::string& firstIdent) {
  const int32_t a = GetFitParamPerIdent(firstIdent);
  if (a < 0) return;
  if (FNumExp <= 0) {
    GPULog(gsInfo, "NumExp < 1");
    return;
  }
  if (numShots <= 0 || numPar <= 0) return Fail("CalcVariance", "Invalid dimensions");
  // Held in 64 bits so that the flat indices built from it below are computed in 64 bits as well
  // and can't overflow for large shot counts.
  const int64_t m = FNumExp - 1;
  // The ident selects how many consecutive rows are covered: the relative amplitudes, the
  // intensity sum plus one intensity per component, or the full numPar values. Value 0 of a shot
  // belongs to the row of firstIdent, so outputLT must start with that quantity.
  const int32_t n = firstIdent == "A_Rel1" ? FNumExp : firstIdent == "Intens" ? FNumExp + 1 : numPar;
  if (n <= 0 || n > numPar) return Fail("CalcVariance", "Invalid parameter count");
  std::vector<double> sum(static_cast<size_t>(n), 0), sumSq(static_cast<size_t>(n), 0);
  int64_t counted = 0;
  if (!outputLT.empty())
    for (int64_t s = 0; s < numShots; ++s) {
      const int64_t c = m * numShots + s;
      // Leaves out shots without a chi-square or with one that is NaN or above 1e35, so that
      // failed fits don't widen the deviation.
      if (c >= static_cast<int64_t>(outputChi.size()) || !(outputChi[static_cast<size_t>(c)] <= 1e35f))
        continue;
      for (int32_t k = 0; k < n; ++k) {
        // The flat index is value + numPar · (shot + numShots · model). With two components, 100
        // shots and 20 values, value 3 of shot 5 lies at 3 + 20 · 105 = 2103. The clamp keeps the
        // read inside a buffer that is shorter than expected.
        const int64_t at = std::clamp<int64_t>(k + numPar * (s + numShots * m), 0,
                                               static_cast<int64_t>(outputLT.size()) - 1);
        const double v = outputLT[static_cast<size_t>(at)];
        sum[static_cast<size_t>(k)] += v;
        sumSq[static_cast<size_t>(k)] += v * v;
      }
      ++counted;
    }
  for (int32_t k = 0; k < n; ++k) {
    TGPUFitParamObj* p = GetFitParam(a + k);
    // numPar may exceed the rows left after firstIdent; the surplus values are ignored.
    if (!p) break;
    double std = 0;
    if (counted > 0) {
      const double mean = sum[static_cast<size_t>(k)] / static_cast<double>(counted);
      // This is the population deviation, the mean square minus the squared mean. Rounding can
      // push that difference slightly below zero when all shots agree, and the square root would
      // then be NaN. With no usable shot the deviation is 0, yet HasStd is still set.
      std = std::sqrt(
          std::max(sumSq[static_cast<size_t>(k)] / static_cast<double>(counted) - mean * mean, 0.0));
    }
    p->StdDev = std;
    p->HasStd = true;
  }
}

void TModelDataExp::ClearStd() {
  for (auto& p : FFitParams) {
    p->HasStd = false;
    p->StdDev = 0;
  }
}

void TModelDataExp::CalcScore() {
  // The score falls with chi-square and with each extra component. At a chi-square of 1, two
  // components score about 8.15 and three score 7.0, so an added component must lower chi-square
  // noticeably to win. Values below 1 count as 1, so overfitting earns nothing, and negative
  // scores become 0.
  const double s = (2.5 / std::max(static_cast<double>(FChi2), 1.0)) * 45.0 / (2 * FNumExp + 9) - 0.5;
  FScore = static_cast<float>(std::max(0.0, s));
}

void TModelDataExp::AutoPrefix() {
  for (auto& p : FFitParams) {
    const double v = p->FittedValue;
    // Zero, negative and NaN values have no usable logarithm and keep their present prefix, as do
    // units other than seconds and counts.
    if (!(v > 0)) continue;
    if (p->ParameterUnit == "s") {
      if (std::isinf(v)) {
        p->Prefix = pfNone;
        continue;
      }
      static const TPrefix byThousands[] = {pfPico, pfNano, pfMikro, pfMilli, pfNone, pfKilo,
                                            pfMega, pfGiga, pfTera,  pfPeta,  pfExa};
      // The power of a thousand, offset by 4, indexes the table. For 3e-9 s the logarithm is about
      // -8.5, so k is -3 and entry 1, nano, is chosen. Values beyond the table get no prefix.
      const double k = std::floor(std::log10(v) / 3);
      p->Prefix = k >= -4 && k <= 6 && k != 0 ? byThousands[static_cast<int>(k) + 4] : pfNone;
    } else if (p->ParameterUnit == "Cnts") {
      const double e = std::floor(std::log10(v));
      // Goes by the decimal exponent: 25000 has exponent 4 and is shown in kilo, while counts
      // below a thousand or from 1e12 upwards stay without a prefix.
      p->Prefix = e >= 3 && e <= 5 ? pfKilo : e >= 6 && e <= 8 ? pfMega : e >= 9 && e <= 11 ? pfGiga : pfNone;
    }
  }
}

void TModelDataExp::MakeLTColor() {
  const int32_t count = NumPar();
  // The highest index coloured below is 2 · FNumExp, the last lifetime. When the list is too short
  // for that, the existing parameters are coloured by position and the error is logged.
  if (2 * FNumExp >= count) {
    for (int32_t i = 0; i < count; ++i)
      FitParam(i)->Color = static_cast<int32_t>(LTToColor(static_cast<float>(i), static_cast<float>(count)));
    return Fail("MakeLTColor", "Invalid parameter range");
  }
  std::vector<int32_t> order(static_cast<size_t>(FNumExp));
  std::vector<float> lifetimes(static_cast<size_t>(FNumExp));
  for (int32_t i = 0; i < FNumExp; ++i) {
    order[static_cast<size_t>(i)] = i;
    lifetimes[static_cast<size_t>(i)] = GetFLifetime(i);
  }
  // An exchange sort that swaps only on strictly greater keeps equal lifetimes in index order.
  for (size_t pass = 0; pass + 1 < order.size(); ++pass)
    for (size_t j = 0; j + 1 < order.size() - pass; ++j)
      if (lifetimes[static_cast<size_t>(order[j])] > lifetimes[static_cast<size_t>(order[j + 1])])
        std::swap(order[j], order[j + 1]);
  // Colours follow the rank of the lifetime, not its size. With a single component the scale stays
  // at 1, so it isn't zero.
  const float fullScale = static_cast<float>(std::max(FNumExp - 1, 1));
  for (size_t r = 0; r < order.size(); ++r) {
    const auto colour = static_cast<int32_t>(LTToColor(static_cast<float>(r), fullScale));
    // Amplitude and lifetime of a component share one colour. For lifetimes of 4 and 1 ns,
    // component 1 has rank 0 and component 0 has rank 1.
    FitParam(2 * order[r] + 2)->Color = colour;
    FitParam(2 * order[r] + 1)->Color = colour;
  }
}

void TModelDataExp::EmptyModelData() {
  // Only values and curves are reset. The parameter list with its limits and flags, the
  // deviations, FLTFac and the component count remain, so the model can be filled again without
  // InitFitParams.
  for (auto& p : FFitParams) p->FittedValue = 0;
  FScore = 0;
  FChi2 = 0;
  FIRFScaleforPlot = 0;
  FIRFModel = 0;
  FNumPoints = 0;
  FIRF.clear();
  FDecayFit.clear();
  FResids.clear();
  FExpDecays.assign(static_cast<size_t>(FNumExp) + 1, {});
}

void TModelDataExp::Assign(const TFitModelData* source) {
  // The base part is assigned before the source type is checked, so a source of another class has
  // already gone through that step when the error is reported.
  TModelDataBase::Assign(source);
  const auto* src = dynamic_cast<const TModelDataExp*>(source);
  if (!src) return Fail("Assign", "Invalid source type");
  FModelName = src->FModelName;
  SetNumExp(src->FNumExp);
  FLTFac = src->FLTFac;
  FIRFScaleforPlot = src->FIRFScaleforPlot;
  FIRFModel = src->FIRFModel;
  FNumIRFPara = src->FNumIRFPara;
  FIRF = src->FIRF;
  // The background row sets the common length. Shorter rows are padded with zeros; a longer one
  // discards all component curves and ends with an error.
  const size_t len = src->FExpDecays.empty() ? 0 : src->FExpDecays[0].size();
  FExpDecays.assign(src->FExpDecays.size(), std::vector<float>(len, 0.0f));
  for (size_t r = 0; r < FExpDecays.size(); ++r) {
    if (src->FExpDecays[r].size() > FExpDecays[r].size()) {
      FExpDecays.clear();
      return Fail("Assign", "FExpDecays length mismatch");
    }
    std::copy(src->FExpDecays[r].begin(), src->FExpDecays[r].end(), FExpDecays[r].begin());
  }
}

void TModelDataExp::CopyVar(const TFitModelData* source) {
  if (!source) return Fail("CopyVar", "Source is nil");
  const auto* src = dynamic_cast<const TModelDataExp*>(source);
  if (!src) return Fail("CopyVar", "Invalid source type");
  // Takes over the component count and scaling settings only, without parameters, IRF points or
  // curves. SetNumExp also renames the model after the new count.
  SetNumExp(src->FNumExp);
  FLTFac = src->FLTFac;
  FIRFScaleforPlot = src->FIRFScaleforPlot;
  FIRFModel = src->FIRFModel;
}

double TModelDataExp::CalcIRFCP(const std::vector<float>& xAxis) {
  if (xAxis.size() < FIRF.size()) {
    Fail("CalcIRFCP", "XAxis length mismatch");
    return 0;
  }
  // The mean of the axis weighted by the IRF: positions 0, 1, 2 with weights 0, 1, 3 give 7 / 4 =
  // 1.75. An empty or all-zero IRF gives 0 because of the floor on the divisor. The axis may be
  // longer than the IRF, but not shorter.
  double sx = 0, s = 0;
  for (size_t i = 0; i < FIRF.size(); ++i) {
    sx += static_cast<double>(xAxis[i]) * FIRF[i];
    s += FIRF[i];
  }
  return sx / std::max(s, 1e-6);
}

// Does nothing because this class has no IRF parameters; its IRF is the one given through SetIRF.
// Models with a parametrised IRF override this and the unbinned variant.
void TModelDataExp::CalcIRFfromParametersBinned(const std::vector<float>&, const std::vector<int32_t>&) {}

void TModelDataExp::CalcIRFfromParametersunbinned(const std::vector<float>&, int32_t, int32_t) {}

}  // namespace vsk
