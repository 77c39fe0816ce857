/*
 * Computes a ratio for each pixel from two intensity images and draws the ratios as a histogram. A
 * redraw enters Draw, which lets the derived class fill the value and weight images through
 * CalcImages; the histogrammer then pulls them back by pixel number through the callbacks set up
 * in the constructor. The main view and the icon each have their own set of images, histogrammer
 * and plot, so neither overwrites the other's data.
 */
#include "liveview/LiveAnisoFRETHisto.h"

#include <QPainter>

#include <cmath>
#include <limits>

#include "ui/plot/Histogrammer.h"
#include "engine/SDVRWriterAnalysis.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr TColor kRatioCurveColor = 0x29A837;

// The image entry at pixel i of the properties; Outside when it lies beyond the image.
double PixelOf(const TFLTImage& Image, const TImageProps& Props, int32_t I, double Outside) {
  // Also keeps the division below from running with a zero width.
  if (Props.PixX <= 0 || I < 0) return Outside;
  // Pixel numbers run along x first: with PixX = 4, number 6 is x = 2, y = 1.
  const int32_t x = I % Props.PixX, y = I / Props.PixX;
  if (x >= static_cast<int32_t>(Image.size())) return Outside;
  const auto& column = Image[static_cast<size_t>(x)];
  return y < static_cast<int32_t>(column.size()) ? column[static_cast<size_t>(y)] : Outside;
}
}  // namespace

// The threshold tests the raw sum, and a sum equal to it passes. With G = 1, L1 = L2 = 0, P = 300
// and S = 100 the value is 200 / 500 = 0.4 and the weight 400.
TRatioPixel AnisotropyPixel(double P, double S, double G, double L1, double L2, int32_t Threshold) {
  if (P + S < Threshold) return {kNaN, kNaN};
  const double d = (1 - 3 * L2) * G * P + (2 - 3 * L1) * S;
  return {d == 0 ? kNaN : (G * P - S) / d, P + S};
}

// With D = 100, A = 140, CrossTalk = 0.1, DirExc = 10 and Gamma = 0.8, f is 120 and the value 120
// / 200 = 0.6. The value turns negative when the corrections exceed A by less than Gamma * D.
TRatioPixel StStFRETPixel(double D, double A, double CrossTalk, double Gamma, double DirExc,
                          int32_t Threshold) {
  if (D + A < Threshold) return {kNaN, kNaN};
  const double f = A - DirExc - CrossTalk * D;
  const double d = f + Gamma * D;
  return {d == 0 ? kNaN : f / d, D + A};
}

// Defined here because the header only forward-declares the histogrammer and plot, and unique_ptr
// needs the full types to delete them.
TRatioHistoSet::~TRatioHistoSet() = default;

// ---- base ----

TLiveViewAnisoFRETBase::TLiveViewAnisoFRETBase(const std::string& Title, double From, double To,
                                               int32_t Bins) {
  for (TRatioHistoSet* s : {&FMain, &FIcon}) {
    const bool isMain = s == &FMain;
    s->Hist = std::make_unique<THistogrammer>(isMain ? "Main Histogrammer" : "Icon Histogrammer");
    s->Hist->SetSmoothingInChannels(0);
    s->Plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 10, 10}, nullptr);
    if (isMain)
      s->Plot->SetXTitle(Title);
    else
      s->Plot->SetForceNoAxis(true);
    // The callbacks keep this pointer and this view's own, so the view must stay at its address as
    // long as they can run.
    const TRatioHistoSet* set = s;
    // For the FRET view, 0 to 1.025 in 41 bins makes each 0.025 wide, which leaves room for an
    // efficiency of exactly 1.
    s->Hist->AddParameter(
        Title, 0, From, To, Bins,
        [set](THistogrammer*, int32_t, int32_t Idx, double& V) {
          V = PixelOf(set->FLT, set->Props, Idx, kNaN);
        },
        axX, false, false, "", 0xFFFFFF, false);
    s->Hist->AddWeighting(0, [this, set](THistogrammer*, int32_t, int32_t Idx, double& V) {
      V = FUseWeight ? PixelOf(set->Sum, set->Props, Idx, 1) : 1;
    });
  }
}

TLiveViewAnisoFRETBase::~TLiveViewAnisoFRETBase() = default;

// Pixel receives the count from IdxA first and from IdxB second. The size comes from the
// properties left by the second GetIntImage call.
template <class TPixelFn>
void TLiveViewAnisoFRETBase::CalcImages(TRatioHistoSet& Set, int32_t IdxA, int32_t IdxB, TPixelFn&& Pixel) {
  if (!FSDVRWriter) return;
  TIntImage a, b;
  FSDVRWriter->GetIntImage(IdxA, a, Set.Props);
  FSDVRWriter->GetIntImage(IdxB, b, Set.Props);
  const int32_t nx = std::max(Set.Props.PixX, 0), ny = std::max(Set.Props.PixY, 0);
  Set.FLT.assign(static_cast<size_t>(nx), std::vector<double>(static_cast<size_t>(ny), kNaN));
  Set.Sum.assign(static_cast<size_t>(nx), std::vector<double>(static_cast<size_t>(ny), kNaN));
  // The callbacks are asked by pixel number, so this count must match the images just sized.
  Set.Hist->SetNumValues(nx * ny);
  auto at = [](const TIntImage& img, size_t x, size_t y) {
    // A pixel missing from one image counts as 0 photons.
    return x < img.size() && y < img[x].size() ? static_cast<double>(img[x][y]) : 0.0;
  };
  for (size_t x = 0; x < static_cast<size_t>(nx); ++x)
    for (size_t y = 0; y < static_cast<size_t>(ny); ++y) {
      const TRatioPixel p = Pixel(at(a, x, y), at(b, x, y));
      Set.FLT[x][y] = p.Value;
      Set.Sum[x][y] = p.Weight;
    }
}

void TLiveViewAnisoFRETBase::Draw(TRatioHistoSet& S, QPainter& Canvas, const QRect& Rect, bool IsMain) {
  if (!FSDVRWriter) return;
  QRect area = Rect;
  // The qualified call avoids endless recursion, since this class's RedrawIcon leads back here. It
  // may change area, which the rest of the drawing uses.
  if (!IsMain) TLiveViewBase::RedrawIcon(Canvas, area);
  Canvas.fillRect(area, ToQColor(StyleColors().Panel));
  if (area.isEmpty()) return;
  if (IsMain)
    CalcMainImage();
  else
    CalcIconImage();
  // Must follow the image calculation, because the histogrammer reads its values from those
  // images.
  S.Hist->RecalcHistogram();
  try {
    S.Plot->SetDrawRect(ToPlotRect(area));
    PlotHistogrammer(*S.Hist, *S.Plot, kRatioCurveColor, true, true, 0, 0);
    DrawPlotInto(Canvas, *S.Plot, area);
  } catch (const std::exception&) {
    // A plot that cannot be drawn leaves the panel empty until the next redraw.
  }
}

void TLiveViewAnisoFRETBase::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  Draw(FMain, Canvas, Rect, true);
}

void TLiveViewAnisoFRETBase::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  Draw(FIcon, Canvas, Rect, false);
}

// ---- anisotropy ----

TLiveViewAniso::TLiveViewAniso() : TLiveViewAnisoFRETBase("Anisotropy", -0.5, 1.0, 40) {}
// The threads must end while this class's overrides still exist, as the base declares the image
// calculations pure virtual.
TLiveViewAniso::~TLiveViewAniso() {
  StopThreads();
}

void TLiveViewAniso::Calc(TRatioHistoSet& Set) {
  // Copied once, so that a setter called meanwhile cannot give pixels of one image different
  // factors.
  const double g = FGFactor, l1 = FL1, l2 = FL2;
  const int32_t threshold = FThreshold;
  CalcImages(Set, FIndexPara, FIndexPerp,
             [&](double P, double S) { return AnisotropyPixel(P, S, g, l1, l2, threshold); });
}
void TLiveViewAniso::CalcMainImage() {
  Calc(MainSet());
}
void TLiveViewAniso::CalcIconImage() {
  Calc(IconSet());
}

// ---- intensity FRET ----

TLiveViewFRET::TLiveViewFRET() : TLiveViewAnisoFRETBase("FRET Efficiency", 0, 1.025, 41) {}
TLiveViewFRET::~TLiveViewFRET() {
  StopThreads();
}

void TLiveViewFRET::Calc(TRatioHistoSet& Set) {
  const double ct = FCrossTalk, gamma = FGamma_StSt, dir = FDirExc;
  const int32_t threshold = FThreshold;
  // The donor image goes first, matching D in the lambda; swapping the indexes would exchange
  // donor and acceptor. FIdxAA plays no part.
  CalcImages(Set, FIdxDD, FIdxAD,
             [&](double D, double A) { return StStFRETPixel(D, A, ct, gamma, dir, threshold); });
}
void TLiveViewFRET::CalcMainImage() {
  Calc(MainSet());
}
void TLiveViewFRET::CalcIconImage() {
  Calc(IconSet());
}

}  // namespace vsk
