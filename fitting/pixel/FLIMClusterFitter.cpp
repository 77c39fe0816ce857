/*
 * Prepares two per-pixel fitters that describe a decay as a weighted sum of fixed patterns. In
 * both, the constructor does the whole setup: it takes bins and resolution from the decay buffer,
 * creates the input and output handlers, puts the patterns in place and registers the output
 * parameters. The cluster fitter takes its patterns from a shared cluster result, writes them back
 * normalised, and before a fit also turns the cluster labels into image layers. The ISM fitter
 * gets one ready-made pattern array and yields two intensities and a chi2. Parameter order ties it
 * all together, since the output layouts address parameters by offset.
 */
#include "fitting/pixel/FLIMClusterFitter.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "ui/image/Cluster.h"

namespace vsk {

namespace {

// The constructor reports this text for whichever reason CreatePattern returned false, in place of
// the more specific message set there.
constexpr char kPatternFailed[] =
    "CreatePattern failed: Fitting is not possible. Please reduce the number of fit parameters.";

}  // namespace

TFLIMClusterFitter::TFLIMClusterFitter(std::string progBarTitle, const TOneFrameBuffer* aDecayCache,
                                       TClusterResult* clusterRes, int32_t numSpec, int32_t pixBinning,
                                       bool withStopBtn, int32_t progPnlOpenAfter, bool /*isCustom*/)
    : TPixelatedBaseFitter(std::move(progBarTitle), true, withStopBtn, progPnlOpenAfter) {
  // Set first and cleared only by the last statement, so each early return leaves the object
  // marked as unusable, with the reason in FErrorMessage.
  FInitFailed = true;
  if (!aDecayCache || !clusterRes || numSpec <= 0 || pixBinning <= 0) {
    FErrorMessage = "TFLIMClusterFitter.Create: Invalid input parameters";
    return;
  }
  // Written as a negated comparison so that a NaN resolution is rejected along with zero and
  // negative ones.
  if (!(aDecayCache->DecayResolution() > 0)) {
    FErrorMessage = "TFLIMClusterFitter.Create: Invalid decay resolution";
    return;
  }
  if (aDecayCache->Binning().empty()) {
    FErrorMessage = "TFLIMClusterFitter.Create: Empty decay binning";
    return;
  }
  FFitterLimits.FResolution = aDecayCache->DecayResolution();
  SetNumBin(static_cast<int32_t>(aDecayCache->Binning().size()));
  SetBinning(aDecayCache->Binning());
  auto in = std::make_unique<THandlerOFB>(aDecayCache);
  if (!in->SetBasics(aDecayCache->PixX(), aDecayCache->PixY(), pixBinning)) {
    FErrorMessage = in->ErrorMessage();
    return;
  }
  // Copied out before the handler is moved into the member, because the output handler needs the
  // same pixel properties further down and the local pointer is empty by then.
  const TImgFitProps props = in->PixData();
  FInPutHandler = std::move(in);
  FClusterRes = clusterRes;
  SetNumExp(numSpec);
  // A dropped lowest-intensity cluster still gets an output of its own, on top of one per species.
  // CreatePattern below relies on the bins, the species count and FClusterRes set up to this
  // point.
  FNumCluster = numSpec + (clusterRes->DropLowestIntensCluster() ? 1 : 0);
  if (!CreatePattern()) {
    FErrorMessage = kPatternFailed;
    return;
  }
  auto out = std::make_unique<THandlerImgLayer>();
  // Outputs are the clusters, one background, one amplitude per pattern and the chi2. With 3
  // species and a dropped cluster that is 4 + 1 + 3 + 1 = 9, which equals 3 + 4 + 2.
  // FillFitParlist compares its list with this number, so it must be set before that call.
  out->SetNumOutStructs(numSpec + FNumCluster + 2);
  out->SetPixData(props);
  FOutHandler = std::move(out);
  if (!FillFitParlist()) return;
  SetPosAmps(true);
  for (size_t i = 0; i < FStartValues.size(); ++i)
    FStartValues[i] = {static_cast<int32_t>(i), 1.0f, 1e20f, 0.0f};
  FInitFailed = false;
}

// Fills FIRForPattern as consecutive rows of NumBin values: row 0 is the background, row j + 1 is
// cluster pattern j, and rows up to FNumMaxFitPar stay zero. Every row in use is scaled to sum 1.
// On failure the array is emptied, so a half-filled one is never left behind.
bool TFLIMClusterFitter::CreatePattern() {
  const auto fail = [this](const std::string& text) {
    FErrorMessage = text;
    FIRForPattern.clear();
    return false;
  };
  try {
    if (!FClusterRes) return fail("CreatePattern failed: Cluster result not assigned");
    const int32_t n = FFitterLimits.NumBin;
    const int32_t s = FFitterLimits.NumExp;
    if (n <= 0 || static_cast<int32_t>(FDecayHandling.size()) != n)
      return fail("CreatePattern failed: Invalid DecayLength or DecayBinning length");
    TSingleMatrix patterns = FClusterRes->GetPatterns(s);
    // The background takes one fit parameter besides the s patterns, hence s + 1.
    if (s < 1 || FNumMaxFitPar < s + 1) return fail("CreatePattern failed: Invalid number of fit parameters");
    // A prototype of another length cannot be laid over the decays.
    if (static_cast<int32_t>(patterns.size()) < s ||
        std::any_of(patterns.begin(), patterns.begin() + s,
                    [n](const std::vector<float>& row) { return static_cast<int32_t>(row.size()) != n; }))
      return fail("CreatePattern failed: Invalid DecayLength or DecayBinning length");
    const auto un = static_cast<size_t>(n);
    FIRForPattern.assign(static_cast<size_t>(FNumMaxFitPar) * un, 0.0f);
    // A constant background collects counts in proportion to bin width, so each bin gets its share
    // of the total width: widths 1, 1, 2 give 0.25, 0.25, 0.5.
    double widths = 0;
    for (const TFLIMDecayHandling& h : FDecayHandling) widths += h.DecayBinning;
    if (!(widths > 0)) return fail("CreatePattern failed: BG pattern not valid, wrong Binning");
    std::vector<float> bg(un);
    for (size_t k = 0; k < un; ++k)
      bg[k] = FIRForPattern[k] = static_cast<float>(FDecayHandling[k].DecayBinning / widths);
    for (int32_t j = 0; j < s; ++j) {
      std::vector<float>& row = patterns[static_cast<size_t>(j)];
      double sum = 0;
      for (float v : row) sum += v;
      // An all-zero pattern cannot be scaled to sum 1. The index in this message counts from 0,
      // whereas the output names count from 1, so pattern 0 here is "Pattern[1]" there.
      if (sum == 0) {
        FErrorMessage += "CreatePattern failed: Cluster pattern " + std::to_string(j) + " has zero norm";
        FIRForPattern.clear();
        return false;
      }
      for (size_t k = 0; k < un; ++k) {
        row[k] = static_cast<float>(row[k] / sum);
        FIRForPattern[static_cast<size_t>(j + 1) * un + k] = row[k];
      }
    }
    // Rows beyond the species count were neither checked nor normalised, so they are cut off
    // before the patterns go back. From here on the cluster result holds the normalised patterns,
    // which FillITF later hands out.
    patterns.resize(static_cast<size_t>(s));
    FClusterRes->SetPatterns(s, patterns);
    FClusterRes->SetBGPattern(bg);
    return true;
  } catch (const std::exception& e) {
    FErrorMessage += std::string("CreatePattern failed: ") + typeid(e).name() + ": " + e.what();
    GPULog(gsError, FErrorMessage);
    FIRForPattern.clear();
    return false;
  }
}

// Registers the outputs in the order clusters, background, patterns, chi2. FillClusterLayer uses a
// cluster index directly as a layer index, so the clusters must stay first.
bool TFLIMClusterFitter::FillFitParlist() {
  THandlerImgLayer* out = GetOutHandl();
  if (!out) {
    FErrorMessage += " FillFitParlist failed: OutputHandler not assigned.";
    return false;
  }
  if (!FClusterRes) {
    FErrorMessage += " FillFitParlist failed: Cluster result not assigned.";
    return false;
  }
  const int32_t s = FFitterLimits.NumExp, c = FNumCluster;
  // With a dropped cluster the names start at "Cluster[0]", so that the remaining species keep the
  // numbers from 1 that they have without it.
  const int32_t first = FClusterRes->DropLowestIntensCluster() ? 0 : 1;
  for (int32_t k = 0; k < c; ++k) {
    auto p = NewPixFitParam(kPixFitAmplitude, "Cluster[" + std::to_string(first + k) + "]");
    p->FParUnit.clear();
    out->AddPixFitParam(std::move(p));
  }
  out->AddPixFitParam(NewPixFitParam(kPixFitBkgr, "Pattern Bkgr"));
  for (int32_t j = 1; j <= s; ++j)
    out->AddPixFitParam(NewPixFitParam(kPixFitAmplitude, "Pattern[" + std::to_string(j) + "]"));
  out->AddPixFitParam(NewPixFitParam(kPixFitChi2, "Pattern Chi2"));
  // The fitted values start right after the c cluster layers, background first, and the chi2
  // follows them. For s = 3 and c = 4 the fit fills 4 to 7 and the chi2 goes to 8.
  out->AddOutputLayout(fbLT, s + 1, c);
  out->AddOutputLayout(fbChi2, 1, c + s + 1);
  if (out->GetPFPcount() != out->NumOutStructs()) {
    FErrorMessage += " FillFitParlist failed: Number of fit parameters incorrect.";
    return false;
  }
  return true;
}

// Writes for each labelled pixel a closeness value into the layer of its nearest cluster only; the
// pixel's other cluster layers are not touched. The loops cover the overlap of image and label
// matrix. A label without a matching layer ends the run with false, and pixels written before it
// keep their values.
bool TFLIMClusterFitter::FillClusterLayer() {
  try {
    THandlerImgLayer* out = GetOutHandl();
    if (!out || !FClusterRes) return false;
    TImageLayer* first = out->GetOutputLayer(0);
    if (!first) return false;
    const TClusterLabels labels = FClusterRes->GetLabels(FFitterLimits.NumExp);
    const int32_t layers = std::min(FNumCluster, out->LayerCount());
    for (int32_t x = 0; x < first->Width() && x < static_cast<int32_t>(labels.size()); ++x) {
      const auto& col = labels[static_cast<size_t>(x)];
      for (int32_t y = 0; y < first->Height() && y < static_cast<int32_t>(col.size()); ++y) {
        const TClusterLabel& l = col[static_cast<size_t>(y)];
        TImageLayer* layer = l.kmin >= 0 && l.kmin < layers ? out->GetOutputLayer(l.kmin) : nullptr;
        if (!layer) {
          GPULog(gsError, "FillClusterLayer: LayerList too short");
          return false;
        }
        // Maps distance to the range above 0 up to 1: Dmin 0 gives 1, Dmin 3 gives 0.25. The cap
        // at 1e20 keeps an infinite distance from becoming exactly 0.
        TSingleMatrix& data = layer->Data();
        if (static_cast<size_t>(x) < data.size() &&
            static_cast<size_t>(y) < data[static_cast<size_t>(x)].size())
          data[static_cast<size_t>(x)][static_cast<size_t>(y)] =
              static_cast<float>(1.0 / (std::min<double>(l.Dmin, 1e20) + 1.0));
      }
    }
    return true;
  } catch (const std::exception&) {
    GPULog(gsError, "Exception in FillClusterLayer");
    return false;
  }
}

// Both the inherited check and the layer filling run, whatever the first returns, and both must
// succeed. Start values and the parameter mapping are reset here too, so each fit begins from 1
// with every parameter mapped to itself.
bool TFLIMClusterFitter::CheckDataforFit() {
  const bool inherited = TPixelatedBaseFitter::CheckDataforFit();
  const bool filled = FillClusterLayer();
  for (size_t i = 0; i < FStartValues.size(); ++i) {
    FStartValues[i].StartValues = 1.0f;
    FStartValues[i].ParamIsFittedMap = static_cast<int32_t>(i);
  }
  return filled && inherited;
}

void TFLIMClusterFitter::FillITF(TCluster* anaITF) const {
  if (!anaITF || !FClusterRes) return;
  const int32_t s = FFitterLimits.NumExp;
  anaITF->SetPixBinning(FFitterLimits.FPixBinning);
  anaITF->SetDropLowestIntensCluster(FClusterRes->DropLowestIntensCluster());
  anaITF->SetNumSpecies(s);
  const TSingleMatrix amps = FClusterRes->GetClusterAmps(s);
  // Without amplitudes the target keeps those it already has.
  if (!amps.empty()) anaITF->SetClusterAmp(amps);
  anaITF->SetClusterLTs(FClusterRes->GetClusterLTs(s));
  anaITF->SetPatterns(FClusterRes->GetPatterns(s));
  anaITF->SetDecayMaskFLIM(FClusterRes->DecayMask());
  anaITF->SetDecayMask(GetDecayMask());
}

// --- ISM split ------------------------------------------------------------------------------------

TFLIMIntISMFitter::TFLIMIntISMFitter(std::string progBarTitle, const TOneFrameBuffer* aDecayCache,
                                     const std::vector<float>& aPattern, int32_t pixBinning, bool withStopBtn,
                                     int32_t progPnlOpenAfter)
    : TPixelatedBaseFitter(std::move(progBarTitle), true, withStopBtn, progPnlOpenAfter) {
  TPixelatedBaseFitter::SetDefaults();
  auto in = std::make_unique<THandlerOFB>(aDecayCache);
  auto out = std::make_unique<THandlerImgLayer>();
  if (aDecayCache) (void)in->SetBasics(aDecayCache->PixX(), aDecayCache->PixY(), pixBinning);
  // The handlers are stored before the buffer is checked, so both exist even when the constructor
  // returns early on a missing buffer or a wrong bin count.
  const TImgFitProps props = in->PixData();
  FInPutHandler = std::move(in);
  FOutHandler = std::move(out);
  if (!LoadBasicsfromHistoCache(aDecayCache)) return;
  // This fit works with exactly kISMBins bins; any other count is reported and leaves the pattern
  // and the outputs unset.
  if (FFitterLimits.NumBin != kISMBins) {
    FErrorMessage = "Wrong Binning Length";
    ReportErrorMessage();
    return;
  }
  SetIRForPattern(aPattern);
  GetOutHandl()->SetNumOutStructs(3);
  GetOutHandl()->SetPixData(props);
  SetNumExp(1);
  SetPosAmps(true);
  for (size_t i = 0; i < FStartValues.size(); ++i) {
    FStartValues[i].StartValues = 1.0f;
    FStartValues[i].ParamIsFittedMap = static_cast<int32_t>(i);
    FStartValues[i].SVLowerLimit = 0.0f;
  }
  if (!FillFitParlist()) {
    FErrorMessage = "Number of FitParams not Correct";
    ReportErrorMessage();
  }
}

bool TFLIMIntISMFitter::LoadBasicsfromHistoCache(const TOneFrameBuffer* buffer) {
  if (!buffer) {
    FErrorMessage = "Decay Data not found.";
    ReportErrorMessage();
    return false;
  }
  // Unlike the cluster fitter, which refuses such a buffer, this one goes on with a resolution of
  // 1 when the stored one is not positive.
  FFitterLimits.FResolution = buffer->DecayResolution() > 0 ? buffer->DecayResolution() : 1.0f;
  SetNumBin(static_cast<int32_t>(buffer->Binning().size()));
  SetBinning(buffer->Binning());
  return true;
}

// Outputs 0 and 1 are the in-focus and out-of-focus intensities, 2 is the chi2, as the two layouts
// state. Parameters are appended, so a second call on the same handler would raise the count to 6
// and return false.
bool TFLIMIntISMFitter::FillFitParlist() {
  THandlerImgLayer* out = GetOutHandl();
  if (!out) return false;
  auto inFocus = NewPixFitParam(kPixFitInFocus);
  inFocus->FName = "Int " + inFocus->FName;
  inFocus->FIdent = "Int " + inFocus->FIdent;
  auto outOfFocus = NewPixFitParam(kPixFitOutOfFocus);
  outOfFocus->FName = "Int " + outOfFocus->FName;
  outOfFocus->FIdent = "Int " + outOfFocus->FIdent;
  out->AddPixFitParam(std::move(inFocus));
  out->AddPixFitParam(std::move(outOfFocus));
  out->AddPixFitParam(NewPixFitParam(kPixFitChi2));
  out->AddOutputLayout(fbLT, 2, 0);
  out->AddOutputLayout(fbChi2, 1, 2);
  return out->GetPFPcount() == 3;
}

// Returns null when there is no output handler. The handler keeps ownership of its parameters, so
// callers must not delete the result.
TPixFitParamObj* TFLIMIntISMFitter::GetFlimOutPar(int32_t idx) const {
  THandlerImgLayer* out = GetOutHandl();
  return out ? out->GetFitPar(idx) : nullptr;
}

}  // namespace vsk
