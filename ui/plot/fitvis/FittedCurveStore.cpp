/*
 * Moves fits between the objects that compute them and the fitted curves that store them. Saving
 * writes the measured data, mask and x axis first, then lets each model put its parameters, fitted
 * points, residuals and icon on top. Loading goes the other way: the first entry leads to the raw
 * curve, a new fit is built from that curve's points, and each entry then fills the model it
 * belongs to. The decay functions add the IRF and the single components to the steps they share
 * with FCS and Gauss fits. Exceptions inside the per-model steps end as a log line and a false
 * result.
 */
#include "ui/plot/fitvis/FittedCurveStore.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>

#include "data/VMRCatalog.h"
#include "fitting/FCSFit.h"
#include "fitting/GaussFit.h"
#include "fitting/InitFLIM.h"
#include "foundation/Logging.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

void LogErr(const std::string& text) {
  if (IsErrorLevel()) LogError(GUILogSource(), text);
}
void LogInf(const std::string& text) {
  if (IsInfoLevel()) LogInfo(GUILogSource(), text);
}
void LogDbg(const std::string& text) {
  if (IsDebugLevel()) LogDebug(GUILogSource(), text);
}

// The prefix of an order of magnitude: 10^(3k) for k = -4 .. 6, no prefix for anything else.
TPrefix PrefixOfOOm(double oom) {
  if (!(oom > 0) || !std::isfinite(oom)) return pfNone;
  // The small addend keeps an exact power of 1000 from falling one step down through rounding. For
  // 0.002 the quotient is about -0.9, so k is -1 and the prefix is the one just below pfNone;
  // 50000 gives k = 1. This relies on the prefixes being numbered consecutively around pfNone.
  const double k = std::floor(std::log10(oom) / 3 + 1e-9);
  if (k >= -4 && k <= -1) return static_cast<TPrefix>(pfNone + static_cast<int>(k));
  if (k >= 1 && k <= 6) return static_cast<TPrefix>(pfNone + static_cast<int>(k));
  return pfNone;
}

// Compares names, not pointers, so two separate raw curves of the same name count as the same.
bool SameRawCurveName(TVMRFittedCurve* a, TVMRFittedCurve* b) {
  TVMRCurve* ra = a->RawCurve();
  TVMRCurve* rb = b->RawCurve();
  // A link that cannot be resolved matches nothing: the model keeps its defaults.
  return ra && rb && ra->Name() == rb->Name();
}

}  // namespace

// Makes identifiers comparable despite differences in case, spaces and percent signs: "Tau 1 %"
// becomes "TAU1". LoadBaseModelData applies it to both sides of its comparison.
std::string NormalisedFitIdent(const std::string& ident) {
  std::string out;
  for (char ch : ident) {
    if (ch == '%' || ch == ' ') continue;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a char beyond ASCII can have.
    out += ch == '\b' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return out;
}

// --- one parameter and one model ------------------------------------------------------------

std::unique_ptr<TFitParam> FillVMRFitParam(const TGPUFitParamObj& p) {
  // The prefix is stored as its order of magnitude, and HasStd is not stored at all; LoadFitParam
  // derives both again. A negative colour means none is set, and the stored parameter then keeps
  // its default.
  auto f = std::make_unique<TFitParam>();
  f->Ident = p.Ident;
  f->Value = p.FittedValue;
  f->StdDev = p.StdDev;
  f->IsFixed = p.IsFixed;
  f->ISFitted = p.IsFitted;
  f->ISPlotted = p.IsPlotted;
  f->IsGlobal = p.IsGlobal;
  f->LowerRange = p.LowerLimit;
  f->UpperRange = p.UpperLimit;
  f->HasLowerRange = p.HasLowerLimit;
  f->HasUpperRange = p.HasUpperLimit;
  f->OOm = p.OOM();
  if (p.Color >= 0) f->Color = p.Color;
  return f;
}

void LoadFitParam(const TFitParam& s, TGPUFitParamObj& p, int32_t version) {
  p.FittedValue = static_cast<float>(s.Value);
  p.StdDev = s.StdDev;
  p.HasStd = s.StdDev > 0;
  // Entries up to version 1 give just the value, the deviation and the fixed flag, from which the
  // fitted flag is taken as its opposite. The model's limits, prefix, colour and other flags stay
  // as they were.
  if (version <= 1) {
    p.IsFitted = !s.IsFixed;
    return;
  }
  p.IsFitted = s.ISFitted;
  p.IsFixed = s.IsFixed;
  p.IsGlobal = s.IsGlobal;
  p.IsPlotted = s.ISPlotted;
  p.HasLowerLimit = s.HasLowerRange;
  p.HasUpperLimit = s.HasUpperRange;
  // A limit is copied when its flag is set; otherwise the model keeps its own number, ready if the
  // limit is switched on later.
  if (s.HasLowerRange) p.LowerLimit = static_cast<float>(s.LowerRange);
  if (s.HasUpperRange) p.UpperLimit = static_cast<float>(s.UpperRange);
  p.Prefix = PrefixOfOOm(s.OOm);
  if (s.Color >= 0) p.Color = s.Color;
}

// Draws the curve's stored points into its icon, so they must be written before the call. An empty
// mask means that every point counts. A curve without points leaves the icon untouched and still
// reports success.
bool CreateModelIcon(TVMRFittedCurve* curve, const std::vector<int32_t>& mask) {
  if (!curve || curve->IconBitmap().IsEmpty()) return false;
  // The plot measures its texts with the application's fonts: without an application (a tool or
  // a worker without one) there is no icon, and the object is stored all the same.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    LogErr("CreateIcon failed no application to draw with");
    return false;
  }
  try {
    const int32_t n = curve->NumPoints();
    if (n < 1) return true;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      x[static_cast<size_t>(i)] = curve->GetXPoint(i);
      // Points outside the mask are drawn as 0, including those past its end. With the mask {1, 0}
      // and three points, the first keeps its value and the other two become 0.
      const bool outside =
          !mask.empty() && (static_cast<size_t>(i) >= mask.size() || mask[static_cast<size_t>(i)] < 1);
      y[static_cast<size_t>(i)] = outside ? 0 : curve->GetCurvePoint(i);
    }
    TBitmap32& icon = curve->IconBitmap();
    // The image wraps the icon's own memory without copying it, at four bytes per pixel, so
    // painting on it changes the icon directly. The icon must not be resized while the image is in
    // use.
    QImage image(reinterpret_cast<uchar*>(icon.Bits()), icon.Width(), icon.Height(), icon.Width() * 4,
                 QImage::Format_ARGB32);
    // No control shows this plot, so it gets no repaint event; BufferedRedraw checks for that.
    TSimple plot({0, 0, icon.Width(), icon.Height()}, nullptr);
    TCurve* c = plot.NewCurve(clWhite, curve->Name(), curve);
    c->Update(x, y);
    plot.Rescale();
    plot.Redraw();
    QPainter painter(&image);
    TPlotCanvas canvas(painter);
    plot.Paint(canvas);
    return true;
  } catch (const std::exception& e) {
    LogErr(std::string("CreateIcon failed ") + e.what());
    return false;
  }
}

// Writes one model's result into the curve. The mask affects the icon and nothing else; the
// curve's stored mask is left to the callers. An exception returns false but leaves what was
// already written.
bool SaveFCSModelData(TVMRFittedCurve* curve, const TModelDataBase* model, const std::vector<int32_t>& mask) {
  if (!curve || !model) return false;
  try {
    const std::vector<float>& resids = model->Resids();
    const std::vector<float>& fitted = model->DecayFit();
    curve->SetNumPoints(static_cast<int32_t>(resids.size()));
    curve->SetModelIdent(model->ModelIdent());
    curve->SetChi2(model->Chi2());
    curve->SetIsPlotted(model->IsPlotted());
    for (int32_t i = 0; i < model->NumPar(); ++i) {
      const TGPUFitParamObj* p = model->FitParam(i);
      curve->SetFitParam(p->Ident, FillVMRFitParam(*p));
    }
    for (size_t i = 0; i < fitted.size(); ++i) {
      curve->SetCurvePoint(static_cast<int32_t>(i), fitted[i]);
      if (i < resids.size()) curve->SetResidualPoint(static_cast<int32_t>(i), resids[i]);
    }
  } catch (const std::exception& e) {
    LogErr(std::string("Saving model data failed: ") + e.what());
    return false;
  }
  // Comes last because the icon is drawn from the points stored above. A failed icon is logged
  // without making the save fail.
  if (!CreateModelIcon(curve, mask)) LogErr("Could not create icon for fitted curve");
  return true;
}

// Fills the model from the entry. The model must already have its points and parameters, since the
// loops run over what the model lists, not over what is stored; a parameter without a stored match
// keeps its present value.
bool LoadBaseModelData(TVMRFittedCurve* curve, TModelDataBase* model) {
  if (!curve || !model) return false;
  if (model->NumPoints() <= 0) {
    LogDbg("Loading model data: CurvesLength is <= 0");
    return false;
  }
  try {
    const bool fcs = dynamic_cast<const TFCSData*>(model) != nullptr;
    const int32_t version = curve->FitterVersion();
    for (int32_t i = 0; i < model->NumPar(); ++i) {
      TGPUFitParamObj* p = model->FitParam(i);
      const TFitParam* stored = curve->FitParam(p->Ident);
      // An FCS parameter without an exact match takes the first stored entry whose normalised name
      // contains its own. A wanted "Tau" thus matches a stored "tau 1", as "TAU1" contains "TAU".
      // The order of the stored entries decides between several matches.
      if (!stored && fcs) {
        const std::string wanted = NormalisedFitIdent(p->Ident);
        for (int32_t k = 0; k < curve->FitEntryCount() && !stored; ++k) {
          const TFitParam* candidate = curve->FitEntry(k);
          if (NormalisedFitIdent(candidate->Ident).find(wanted) != std::string::npos) stored = candidate;
        }
      }
      if (stored) LoadFitParam(*stored, *p, version);
    }
    model->SetIsPlotted(curve->IsPlotted());
    model->SetChi2(static_cast<float>(curve->Chi2()));
    model->CalcScore();
    std::vector<float> fitted(model->DecayFit().size()), resids(fitted.size());
    for (size_t i = 0; i < fitted.size(); ++i) {
      fitted[i] = static_cast<float>(curve->GetCurvePoint(static_cast<int32_t>(i)));
      resids[i] = static_cast<float>(curve->GetResidualPoint(static_cast<int32_t>(i)));
    }
    model->SetDecayFit(fitted);
    model->SetResids(resids);
    return true;
  } catch (const std::exception& e) {
    LogErr(std::string("Loading model data failed: ") + e.what());
    return false;
  }
}

// Stores what all models of a fit have in common, with the first decay as the curve's points.
// SaveModelData later replaces those points with the fitted ones, so this has to run first. The
// class name written here is what LoadInitFLIMfromFittedCurve uses to choose the type of fit to
// build.
void SaveInitFitBase(TVMRFittedCurve* curve, const TFitBase* fit) {
  if (!curve || !fit) return;
  curve->SetFitClassName(fit->FitClassName());
  curve->SetFitterVersion(kFitterVersion);
  // A named empty vector lets the reference below bind without a copy when there are no decays; it
  // must live as long as that reference.
  const std::vector<float> none;
  const std::vector<float>& data = fit->Decays().empty() ? none : fit->Decays()[0];
  curve->SetNumPoints(static_cast<int32_t>(data.size()));
  const std::vector<int32_t>& mask = fit->DecayMask();
  for (size_t i = 0; i < mask.size(); ++i) curve->SetMaskPoint(static_cast<int32_t>(i), mask[i] != 0);
  const size_t n = std::min(data.size(), fit->TimeAxis().size());
  for (size_t i = 0; i < n; ++i) {
    curve->SetCurvePoint(static_cast<int32_t>(i), data[i]);
    curve->SetXPoint(static_cast<int32_t>(i), fit->TimeAxis()[i]);
  }
}

// --- FCS and Gauss fits ---------------------------------------------------------------------

void SaveInitFCSGauss(TFittype fitType, std::vector<TVMRFittedCurve*>& curves, TVMRFCSCurve* rawCurve,
                      TFitBase* fit, TVMRCatalog* catalog) {
  // Emptied before the checks, so a call without a fit or catalog does not hand back old entries.
  curves.clear();
  if (!fit || !catalog) return;
  // The models stored, in order, with the species and triplet counts of an FCS candidate.
  std::vector<std::pair<const TModelDataBase*, int32_t>> models;
  const int32_t candidates =
      fitType == ftFCS ? std::min(fit->Count(), TFCSFit::kModelsPerCurve) : fit->Count();
  // The index is kept beside the model because hidden models are skipped, and the position in this
  // list therefore no longer tells which FCS candidate it was.
  for (int32_t k = 0; k < candidates; ++k)
    if (fit->Items(k)->IsPlotted()) models.emplace_back(fit->Items(k), k);
  const std::vector<int32_t>& mask = fit->DecayMask();
  const std::vector<float> none;
  const std::vector<float>& data = fit->Decays().empty() ? none : fit->Decays()[0];
  for (const auto& [model, k] : models) {
    auto* curve = catalog->NewObject<TVMRFittedCurve>();
    if (!curve) continue;
    curves.push_back(curve);
    if (fitType == ftFCS) {
      // These two counts identify the candidate. The loader turns them back into its index with
      // FCSCandidateOf, so the slots 0 and 1 must keep their meaning.
      const TFCSModelParams params = FCSCandidateParams(k);
      curve->SetFitModelParams(0, params.Species);
      curve->SetFitModelParams(1, params.Triplets);
    }
    // Stored as decay fits are, so that the flags and limits of the parameters come back.
    curve->SetFitterVersion(kFitterVersion);
    curve->SetIsCalculated(fit->IsCalculated());
    curve->SetNumPoints(fit->NumPoints());
    curve->SetRawCurve(rawCurve);
    for (size_t i = 0; i < mask.size() && i < data.size(); ++i) {
      curve->SetMaskPoint(static_cast<int32_t>(i), mask[i] > 0);
      curve->SetCurvePoint(static_cast<int32_t>(i), data[i]);
    }
    for (size_t i = 0; i < fit->TimeAxis().size(); ++i)
      curve->SetXPoint(static_cast<int32_t>(i), fit->TimeAxis()[i]);
    // The empty mask makes the icon show the whole fitted curve. The call also replaces the
    // measured points written above with the model's.
    SaveFCSModelData(curve, model, {});
  }
}

std::unique_ptr<TFitBase> LoadInitFCSGaussfromFittedCurve(TFittype fitType,
                                                          const std::vector<TVMRFittedCurve*>& curves) {
  // The first entry supplies the raw curve, the mask and the calculated flag for the whole fit, so
  // without it or its raw curve there is no result. Later entries may be null and are skipped.
  if (curves.empty() || !curves[0]) return nullptr;
  TVMRFittedCurve* first = curves[0];
  TVMRCurve* raw = first->RawCurve();
  if (!raw) return nullptr;
  const int32_t n = std::max(raw->NumPoints(), 0);
  std::vector<float> values(static_cast<size_t>(n)), positions(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    values[static_cast<size_t>(i)] = static_cast<float>(raw->GetCurvePoint(i));
    positions[static_cast<size_t>(i)] = static_cast<float>(raw->GetXPoint(i));
  }
  std::vector<int32_t> mask(static_cast<size_t>(n), 0);
  const int32_t stored = first->NumPoints();
  bool anySet = false;
  // The stored mask is used when the stored points and the mask are both as long as the raw curve
  // and at least one point is set. Otherwise the window below replaces it.
  if (stored == n && first->MaskPoints() == n)
    for (int32_t i = 0; i < n; ++i) {
      mask[static_cast<size_t>(i)] = first->DecayMask(i) ? 1 : 0;
      anySet = anySet || mask[static_cast<size_t>(i)] != 0;
    }
  if (!anySet) {
    // A window of ones as long as the stored curve, from the raw point where the stored x axis
    // begins (the start of the raw curve when it begins before it).
    int32_t start = 0;
    if (stored > 0) {
      const double x0 = first->GetXPoint(0);
      while (start < n && positions[static_cast<size_t>(start)] < static_cast<float>(x0)) ++start;
      // Moves the window back when it would run past the end. With 100 raw points, 80 stored ones
      // and a start at 30, the start becomes 20 and the points 20 to 99 are set.
      if (start + stored > n) start = std::max(0, n - stored);
    }
    std::fill(mask.begin(), mask.end(), 0);
    for (int32_t i = start; i < n && i < start + stored; ++i) mask[static_cast<size_t>(i)] = 1;
  }
  std::unique_ptr<TFitBase> fit;
  if (fitType == ftFCS) {
    std::vector<float> std(static_cast<size_t>(n), 0.0f);
    // The weights stay 0 for a raw curve that is not an FCS curve.
    if (auto* fcs = dynamic_cast<TVMRFCSCurve*>(raw))
      for (int32_t i = 0; i < n; ++i)
        std[static_cast<size_t>(i)] = static_cast<float>(fcs->GetWeightPoint(i));
    fit = std::make_unique<TFCSFit>(values, positions, std);
    // All candidates start hidden, so that afterwards the ones with a stored entry are shown.
    for (int32_t k = 0; k < fit->Count(); ++k) fit->Items(k)->SetIsPlotted(false);
  } else {
    fit = std::make_unique<TGaussFit>(values, positions);
  }
  fit->SetDecayMask(mask);
  for (size_t k = 0; k < curves.size(); ++k) {
    TVMRFittedCurve* entry = curves[k];
    if (!entry) continue;
    // FCS entries find their model through the stored counts, whatever their order in the list;
    // Gauss entries go by position.
    const int32_t index = fitType == ftFCS
                              ? FCSCandidateOf(entry->GetFitModelParams(0), entry->GetFitModelParams(1))
                              : static_cast<int32_t>(k);
    TModelDataBase* model = fit->Items(index);
    if (!model) continue;  // more Gauss entries than the fit has models
    model->SetIsPlotted(true);
    // An entry of another raw curve makes its model visible but loads no values into it. If an
    // entry that should load fails, the whole fit is given up.
    if (!SameRawCurveName(entry, first)) continue;
    if (!LoadBaseModelData(entry, model)) {
      LogInf("LoadModelData failed");
      return nullptr;
    }
  }
  fit->SetIsCalculated(first->IsCalculated());
  return fit;
}

// --- decay fits -----------------------------------------------------------------------------

bool SaveModelData(TVMRFittedCurveIRF* curve, const TModelDataExp* model, const std::vector<int32_t>& mask) {
  // This step also refuses a null curve or model, so the lines after it can use both.
  if (!SaveFCSModelData(curve, model, mask)) return false;
  curve->SetIRFScale(model->IRFScaleforPlot());
  curve->SetNumExponent(model->NumExp());
  curve->SetIRFModel(model->IRFModel());
  const std::vector<float>& irf = model->IRF();
  for (size_t i = 0; i < irf.size(); ++i) curve->SetIRFPoint(static_cast<int32_t>(i), irf[i]);
  const auto& rows = model->ExpDecays();
  // The rows are stored one after another: with 100 columns, column 5 of row 2 goes to index 205.
  // LoadModelData reads them back with the length of the model's fit as the row length. Fewer than
  // two rows are not stored.
  if (rows.size() >= 2) {
    try {
      const size_t columns = rows[0].size();
      curve->SetNPSingComp(static_cast<int32_t>(rows.size() * columns));
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < columns && j < rows[i].size(); ++j)
          curve->SetSingComp(static_cast<int32_t>(j + i * columns), rows[i][j]);
    } catch (const std::exception& e) {
      LogErr(std::string("Saving model data failed: ") + e.what());
      return false;
    }
  }
  return true;
}

bool SaveInitFLIM(const std::vector<TVMRFittedCurveIRF*>& curves, TVMRTCSPCCurve* decayCurve,
                  TInitFLIMBase* fit) {
  if (!fit) return false;
  // A model without its object would be written past the caller's array.
  const size_t models = static_cast<size_t>(fit->Count());
  // Checked before anything is written, so a list that is too short or has a gap leaves every
  // curve unchanged. Entries beyond the number of models are ignored.
  if (curves.size() < models ||
      std::any_of(curves.begin(), curves.begin() + static_cast<std::ptrdiff_t>(models),
                  [](const TVMRFittedCurveIRF* c) { return c == nullptr; })) {
    LogErr("Saving initial fit data failed: " + std::to_string(models) +
           " models need as many fitted curves, " + std::to_string(curves.size()) + " given");
    return false;
  }
  bool ok = true;
  try {
    for (size_t i = 0; i < models; ++i) {
      TVMRFittedCurveIRF* curve = curves[i];
      // Must come before SaveModelData: both write the curve's points, and the fitted ones have to
      // win over the measured decay.
      SaveInitFitBase(curve, fit);
      curve->SetRawCurve(decayCurve);
      curve->SetIsCalculated(fit->IsCalculated());
      if (!SaveModelData(curve, fit->GetModelData(static_cast<int32_t>(i)), fit->DecayMask())) {
        LogErr("Saving initial fit data failed");
        // One model that cannot be saved does not stop the others, but the result is false.
        ok = false;
      }
    }
  } catch (const std::exception& e) {
    LogErr(std::string("Saving initial fit data failed: ") + e.what());
    return false;
  }
  return ok;
}

bool LoadModelData(TVMRFittedCurveIRF* curve, TModelDataExp* model) {
  if (!curve || !model) return false;
  if (model->NumPoints() <= 0) {
    LogDbg("Loading model data: CurvesLength is <= 0");
    return false;
  }
  try {
    // The exponents and parameters have to be set up before LoadBaseModelData, which fills just
    // the parameters the model already lists. The FRET parameters are created when the entry holds
    // "FRET_Eff", for the same reason.
    model->SetNumExp(curve->NumExponent());
    model->InitFitParams();
    if (curve->FitParam("FRET_Eff")) model->InitandCreateFretParams();
    if (!LoadBaseModelData(curve, model)) return false;
    const size_t n = model->DecayFit().size();
    std::vector<float> irf(n);
    for (size_t i = 0; i < n; ++i) {
      const double v = curve->GetIRFPoint(static_cast<int32_t>(i));
      // A NaN in the stored IRF becomes 0, so it cannot spread into the peak search or later sums.
      irf[i] = std::isnan(v) ? 0.0f : static_cast<float>(v);
    }
    model->SetIRF(irf);
    model->SetIRFScaleforPlot(static_cast<float>(curve->IRFScale()));
    const int32_t numExp = model->NumExp();
    if (n > 0 && numExp >= 1) {
      // One row more than there are exponents, in the layout SaveModelData writes: two exponents
      // and 100 points take 300 stored values.
      std::vector<std::vector<float>> rows(static_cast<size_t>(numExp + 1), std::vector<float>(n, 0.0f));
      bool nan = false, nonZero = false;
      for (size_t r = 0; r < rows.size() && !nan; ++r)
        for (size_t i = 0; i < n; ++i) {
          const double v = curve->GetSingComp(static_cast<int32_t>(r * n + i));
          if (std::isnan(v)) {
            nan = true;
            break;
          }
          rows[r][i] = static_cast<float>(v);
          nonZero = nonZero || v != 0;
        }
      // Complete components are taken over. When no value other than 0 was read, with or without a
      // NaN, they are calculated again; a NaN after a real value leaves the model's components as
      // they are.
      if (!nan && nonZero) {
        model->SetExpDecays(rows);
      } else if (!nonZero) {
        // A store without components: they are computed again from the decay's binning.
        if (auto* raw = dynamic_cast<TVMRTCSPCCurve*>(curve->RawCurve())) {
          std::vector<int32_t> binning(static_cast<size_t>(std::max(raw->NumPoints(), 0)));
          for (size_t i = 0; i < binning.size(); ++i) binning[i] = raw->DecayBinning(static_cast<int32_t>(i));
          model->CalcCurvesFromParameters(binning, raw->Resolution(), raw->IsSmartBinned());
        }
      }
    }
    model->AutoPrefix();
    return true;
  } catch (const std::exception& e) {
    LogErr(std::string("Loading model data failed: ") + e.what());
    return false;
  }
}

std::unique_ptr<TInitFLIMBase> LoadInitFLIMfromFittedCurve(const std::vector<TVMRFittedCurveIRF*>& curves) {
  if (curves.empty() || !curves[0]) return nullptr;
  TVMRFittedCurveIRF* first = curves[0];
  auto* raw = dynamic_cast<TVMRTCSPCCurve*>(first->RawCurve());
  if (!raw) return nullptr;
  const int32_t n = raw->NumPoints();
  if (n <= 0) return nullptr;
  std::vector<float> decay(static_cast<size_t>(n)), axis(static_cast<size_t>(n));
  std::vector<int32_t> binning(static_cast<size_t>(n)), mask(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    decay[k] = static_cast<float>(raw->GetCurvePoint(i));
    axis[k] = static_cast<float>(raw->GetXPoint(i));
    binning[k] = raw->DecayBinning(i);
    mask[k] = first->DecayMask(i) ? 1 : 0;  // a point beyond the stored mask counts as inside
  }
  // Every position up to the last present one has its model, so a gap drops none.
  int32_t m = 0;
  // For the entries {a, null, b} this gives 3 models. The middle one stays as the fit made it, and
  // b keeps position 2.
  for (size_t j = 0; j < curves.size(); ++j)
    if (curves[j]) m = static_cast<int32_t>(j) + 1;
  const std::string kind = first->FitClassName();
  std::unique_ptr<TInitFLIMBase> fit;
  // A name that matches neither string, an empty one included, gives the plain TInitFLIM.
  if (kind == "InitFlimTail")
    fit = std::make_unique<TInitFLIMTail>(m, decay, binning, axis, raw->Resolution(), raw->IsSmartBinned());
  else if (kind == "InitFLIMPLspec")
    fit = std::make_unique<TInitFLIMshiftTRES>(m, decay, binning, axis, raw->Resolution(),
                                               raw->IsSmartBinned());
  else
    fit = std::make_unique<TInitFLIM>(m, decay, binning, axis, raw->Resolution(), raw->IsSmartBinned());
  fit->SetDecayMask(mask);
  fit->PrepareDecay();
  const bool withIRFScale = dynamic_cast<TInitFLIMTail*>(fit.get()) == nullptr;
  // The first highest point of the decay, divided by its binning, or by 1 if that is smaller. A
  // height of 4000 with binning 4 gives a peak of 1000. The raw curve has at least one point here,
  // so the index is valid.
  const size_t top = static_cast<size_t>(std::max_element(decay.begin(), decay.end()) - decay.begin());
  const float decayPeak = decay[top] / static_cast<float>(std::max(binning[top], 1));
  int32_t best = 0;
  float bestChi = 0;
  for (int32_t j = 0; j < m; ++j) {
    TVMRFittedCurveIRF* entry = curves[static_cast<size_t>(j)];
    if (!entry) continue;
    TModelDataExp* model = fit->GetModelData(j);
    if (!LoadModelData(entry, model)) {
      LogInf("LoadModelData failed");
      return nullptr;
    }
    // A scale of 0 counts as not stored and is set so that the IRF's peak reaches the decay's:
    // 1000 over an IRF maximum of 0.5 gives 2000. The tiny lower bound prevents a division by zero
    // for an IRF of zeros. Tail fits skip this.
    if (withIRFScale && model->IRFScaleforPlot() == 0) {
      float g = 0;
      for (float v : model->IRF()) g = std::max(g, v);
      model->SetIRFScaleforPlot(decayPeak / std::max(g, 1e-10f));
    }
    // The first three positions compete for the smallest chi-square. The result counts from 1, and
    // 0 means none was loaded: 1.4, 1.1 and 1.2 give 2. On a tie the earlier model stays.
    if (j < 3 && (best == 0 || model->Chi2() < bestChi)) {
      best = j + 1;
      bestChi = model->Chi2();
    }
  }
  fit->SetModelSmallestChi2(best);
  fit->SetIsCalculated(first->IsCalculated());
  return fit;
}

}  // namespace vsk
