#include "ui/plot/fitvis/FittingVisualizerGPU.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "fitting/InitFLIM.h"
#include "fitting/pixel/SinglePixelFit.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/CommonFunctions.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

// value / prefix factor with two decimals, then prefix letter and unit: "2.50ns".
std::string ParamText(const TGPUFitParamObj* p) {
  if (!p) return {};
  return FormatFloatFixed(p->FittedValue / p->OOM(), 5, 2) + p->GetUnit();
}

bool IsDecayFitter(const TFitBase* fit) {
  return dynamic_cast<const TInitFLIM*>(fit) || dynamic_cast<const TInitFLIMTail*>(fit);
}

}  // namespace

TFittingVisualizerGPU::TFittingVisualizerGPU(int32_t NumModel, const TPlotRect& DrawRect,
                                             TInvalidateEvent InvalidateControl)
    : TFittingVisualizerGPUBase(NumModel, DrawRect, std::move(InvalidateControl)) {
  FClickedModel = -1;
  FPlotHeadLine = true;
  FNumChannel = 0;
  FMaxModel = std::clamp(NumModel, 0, 6);
  FPlot = std::make_unique<TTCSPCPlot>(DrawRect, nullptr);
  FFittingRanges = std::make_unique<TFittingRange>(*FPlot);
  FResids = FPlot->NewResids(0x008000, "Resids", nullptr);
  FCurve = FPlot->NewCurve(0x008000, "Decay", nullptr);
  FFit = FPlot->NewCurve(0xFFFFFF, "Fit", nullptr);
  FPlot->SetOnMarkerMove([this](TMarker* m) { RunOnMarkerMove(m); });
  FIRF = FPlot->NewCurve(0x0000FF, "IRF", nullptr);
  FOrgCurve = FPlot->NewCurve(0x808080, "Org. Decay", nullptr);
  for (int32_t i = 0; i < kMarkers; ++i) {
    TMarker* m = FPlot->NewMarker(i + 2);
    m->SetStyle(msParameter);
    m->SetVisible(false);
    m->SetIsVertical(true);
    m->SetText("Expon. " + std::to_string(i));
    m->SetIsMovable(true);
    m->SetFixerEnabled(false);
    FMarkers[static_cast<size_t>(i)] = m;
  }
  FPlot->SetOnMarkerFixed([this](TCoordinateGrid*) { VizMarkerFixed(); });
}

TFitBase* TFittingVisualizerGPU::GetLTFit(int32_t idx) const {
  std::lock_guard lock(FGlobalLock);
  TFitBase* fit = TFittingVisualizerGPUBase::GetLTFit(idx);
  return IsDecayFitter(fit) ? fit : nullptr;
}

TInitFLIMBase* TFittingVisualizerGPU::GetDecayFit(int32_t idx) const {
  return static_cast<TInitFLIMBase*>(GetLTFit(idx));
}

void TFittingVisualizerGPU::SetLTFit(int32_t idx, const TFitBase* Value) {
  std::lock_guard lock(FGlobalLock);
  if (idx < 0 || idx >= static_cast<int32_t>(FLTFit.size())) return;
  try {
    std::unique_ptr<TFitBase>& slot = FLTFit[static_cast<size_t>(idx)];
    if (Value) DoUpdateMarker = true;
    slot.reset();
    if (const auto* decay = dynamic_cast<const TInitFLIMBase*>(Value)) slot = decay->Copy();
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception: SetLTFit ") + e.what());
  }
}

void TFittingVisualizerGPU::Update() {
  try {
    for (TCurve* c : {FCurve, FFit, FResids, FIRF}) c->Clear();
    FPlot->SetChiSquare(std::numeric_limits<double>::quiet_NaN());
    TInitFLIMBase* f = GetDecayFit(Fselectedchannel);
    bool taken = false;
    if (f && !f->Decays().empty() && !f->Decays()[0].empty()) {
      const std::vector<float>& t = f->TimeAxis();
      const std::vector<float>& d = f->Decays()[0];
      const std::vector<int32_t>& binning = f->Binning();
      const std::vector<int32_t>& mask = f->DecayMask();
      const auto width = [&binning](size_t k) -> double {
        return k < binning.size() && binning[k] >= 2 ? binning[k] : 1;
      };
      const size_t n = std::min(t.size(), d.size());
      std::vector<double> x(n), y(n);
      for (size_t k = 0; k < n; ++k) {
        x[k] = t[k];
        y[k] = d[k] / width(k);
      }
      FCurve->SetColor(FChanColors[static_cast<size_t>(Fselectedchannel)]);
      FCurve->Update(x, y);
      const int32_t sel = GetFSelectedModel();
      TModelDataExp* m = f->IsCalculated() ? f->GetModelData(sel) : nullptr;
      if (m && m->NumPoints() > 0 && n > 0) {
        FResids->SetColor(FCurve->Color());
        if (!dynamic_cast<const TInitFLIMTail*>(f)) {
          const size_t ni = std::min(m->IRF().size(), n);
          std::vector<double> ix(x.begin(), x.begin() + static_cast<ptrdiff_t>(ni)), iy(ni);
          for (size_t k = 0; k < ni; ++k) iy[k] = m->IRF()[k] * m->IRFScaleforPlot();
          FIRF->Update(ix, iy);
        }
        std::vector<double> fx, fy, ry;
        double sum = 0;
        for (size_t k = 0; k < n && k < m->DecayFit().size(); ++k) {
          if (k >= mask.size() || mask[k] <= 0) continue;
          const double r = k < m->Resids().size() ? m->Resids()[k] : 0.0;
          fx.push_back(x[k]);
          fy.push_back(m->DecayFit()[k] / width(k));
          ry.push_back(r);
          sum += r * r;
        }
        if (!fx.empty()) {
          taken = true;
          FFit->Update(fx, fy);
          FResids->Update(fx, ry);
          if (FFittingRanges->Active() && !FFittingRanges->IsSet()) {
            FFittingRanges->SetLower(fx.front());
            FFittingRanges->SetUpper(fx.back());
            FFittingRanges->SetIsSet(true);
          }
          const int32_t free = m->NumPar() - m->NumIrfParams();
          FPlot->SetChiSquare(sum / std::max(static_cast<double>(fx.size()) - free, 1.0));
          if (DoUpdateMarker) {
            const double c = m->CalcIRFCP(t);
            const int32_t comps = m->NumExp();
            for (int32_t i = 0; i < kMarkers; ++i) {
              TMarker* mk = FMarkers[static_cast<size_t>(i)];
              mk->SetVisible(i < comps);
              if (i >= comps) continue;
              mk->SetX(std::min(c + m->GetFLifetime(i), x[n - 1]));
              mk->SetY(m->GetFAmplitude(i));
              mk->SetColor(LTToColor(static_cast<float>(i), static_cast<float>(std::max(comps - 1, 1))));
              mk->SetText("Exp. " + std::to_string(i + 1) + " (" + ParamText(m->GetFitParam(2 * i + 2)) + " | " +
                          ParamText(m->GetFitParam(2 * i + 1)) + ")");
              mk->SetIsParFixed(mk->FixerEnabled() && !m->GetLTIsFitted(i));
            }
          }
        }
      }
    }
    if (FFit->NumPoints() < 3 || !taken)
      for (TMarker* mk : FMarkers) mk->SetVisible(false);
    for (TCurve* c : {FCurve, FFit, FResids, FIRF}) c->RecalcStatistics();
    FPlot->Rescale();
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception FittingVisualizerTCSPC: draw curves ") + e.what());
  }
}

void TFittingVisualizerGPU::DrawParametersToCanvas(TPlotCanvas& Canvas, int32_t X, int32_t Y, const TPlotRect& Rect) {
  FResolution = 0;
  if (FLTFit.empty()) return;
  TFittingVisualizerGPUBase::DrawParametersToCanvas(Canvas, X, Y, Rect);
  const int32_t th = Canvas.TextHeight("|");
  const TPlotRect r{X, Y, Rect.Right, Y + static_cast<int32_t>(std::lround(1.2 * th))};
  size_t points = 0;
  if (const TInitFLIMBase* f = GetDecayFit(Fselectedchannel)) {
    const std::vector<int32_t>& bins = f->SmartBinning().empty() ? f->Binning() : f->SmartBinning();
    points = bins.size();
    // Without a third point no bin width is known: one time bin is the bound then.
    FResolution = points > 3 ? std::max(bins[2], 1) * f->Resolution() : f->Resolution();
  }
  const TStyleColors& style = StyleColors();
  // The box of the decay's points and resolution lies at the bottom, or below the parameters
  // where they reach further down: it never covers their last rows.
  const int32_t w = Canvas.TextWidth("888"), c = (r.Left + r.Right) / 2,
                bot = std::max(Rect.Bottom, ParametersBottom() + th / 2 + 3 * th);
  Canvas.SetPen(style.ButtonFont, 1);
  Canvas.SetBrush(IntermediateColor(clWhite, style.Panel, 0.1));
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t top = bot - (j + 2) * th, bottom = bot - (j + 1) * th + 1;
    Canvas.Rectangle({X + w - 5, top, c + 1, bottom});
    Canvas.Rectangle({c + 1, top, r.Right - w + 5, bottom});
  }
  Canvas.SetBrushClear();
  Canvas.SetFontColor(style.ButtonFont);
  const QString pts = QString::number(points);
  const QString res = QString::number(std::llround(FResolution * 1e12)) + " ps";
  Canvas.TextOut(X + w, bot - 3 * th, "Pts. in Decay");
  Canvas.TextOut(r.Right - w - Canvas.TextWidth(pts), bot - 3 * th, pts);
  Canvas.TextOut(X + w, bot - 2 * th, "Decay Resol.");
  Canvas.TextOut(r.Right - w - Canvas.TextWidth(res), bot - 2 * th, res);
  Canvas.SetBrush(style.Panel);
}

void TFittingVisualizerGPU::RunOnMarkerMove(TMarker* Sender) {
  if (!Sender || Sender->Tag() < 2) return;
  std::lock_guard lock(FGlobalLock);
  TInitFLIMBase* f = GetDecayFit(Fselectedchannel);
  const int32_t sel = GetFSelectedModel();
  if (!f) return;
  FClickedModel = sel;
  TModelDataExp* m = f->GetModelData(sel);
  if (!m) return;
  const int32_t i = Sender->Tag() - 2;
  if (i >= m->NumExp()) return;
  try {
    const double c = m->CalcIRFCP(f->TimeAxis());
    m->SetLifetime(i, static_cast<float>(std::max(Sender->X() - c, FResolution)));
    TSinglePixelFit spf(m, f->DecayBinned(), f->SmartBinning(), f->MaskBinned(), f->Resolution(), f->IsSmartBinned(),
                        FSingleFitAllowNegAmpl);
    TCLContext* ctx = FGPUContext;
    if (!ctx && OpenCLDevice()) ctx = &OpenCLDevice()->DefaultContext();
    if (!spf.InitFailed() && ctx) {
      spf.SetGPUContext(ctx);
      spf.Fitdirect();
    }
    if (!f->IsSmartBinned()) f->CalcIRFfromParameters(sel + 1);
    f->CalcCurvesFromParameters(sel + 1);
    Sender->SetX(c + m->GetFLifetime(i));
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception FittingVisualizerTCSPC: marker move ") + e.what());
  }
  Redraw();
  if (FOnMarkerMove) FOnMarkerMove(this);
}

void TFittingVisualizerGPU::SetFitMaskfromPlotRange(int32_t idx) {
  std::lock_guard lock(FGlobalLock);
  TFittingVisualizerGPUBase::SetFitMaskfromPlotRange(idx);
  TInitFLIMBase* f = GetDecayFit(idx);
  if (!f) return;
  // A decay binned before it came here goes to the card point for point: preparing it again
  // copies the mask over as it is.
  if (f->IsSmartBinned())
    f->PrepareDecay();
  else
    f->CalcBinnedDecayMask(f->DecayMask());
}

void TFittingVisualizerGPU::EnableFixers(bool DoEnable) {
  for (TMarker* m : FMarkers) m->SetFixerEnabled(DoEnable);
}

void TFittingVisualizerGPU::SetAcceptorIndex(int32_t Index, bool AcceptorFixed) {
  for (int32_t i = 0; i < kMarkers; ++i) {
    TMarker* m = FMarkers[static_cast<size_t>(i)];
    m->SetFixerEnabled(i == Index);
    m->SetIsParFixed(i == Index ? AcceptorFixed : true);
  }
}

void TFittingVisualizerGPU::SetDisablemarkermove(bool Value) {
  FDisableMarkerMove = Value;
  if (Value)
    FPlot->SetOnMarkerMove(nullptr);
  else
    FPlot->SetOnMarkerMove([this](TMarker* m) { RunOnMarkerMove(m); });
  for (TMarker* m : FMarkers) m->SetIsMovable(!Value);
}

void TFittingVisualizerGPU::VizMarkerFixed() {
  std::lock_guard lock(FGlobalLock);
  TInitFLIMBase* f = GetDecayFit(Fselectedchannel);
  TModelDataExp* m = f ? f->GetModelData(GetFSelectedModel()) : nullptr;
  if (!m) return;
  for (int32_t i = 0; i < std::min(m->NumExp(), kMarkers); ++i)
    m->SetLifetimeIsFixed(i, FMarkers[static_cast<size_t>(i)]->IsParFixed());
  if (FOnMarkerFixed) FOnMarkerFixed();
}

void TFittingVisualizerGPU::RecalcSingle() {
  RunOnMarkerMove(FMarkers[2]);
}

}  // namespace vsk
