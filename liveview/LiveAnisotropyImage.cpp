#include "liveview/LiveAnisotropyImage.h"

#include <QPainter>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

using namespace liveimg;

void AnisotropyImages(const TIntImage& Para, const TIntImage& Perp, double G, double L1, double L2,
                      TIntImage& Sum, TFLTImage& R) {
  const size_t nx = std::min(Para.size(), Perp.size());
  Sum.resize(nx);
  R.resize(nx);
  const double a = (1 - 3 * L2) * G, b = 2 - 3 * L1;
  for (size_t x = 0; x < nx; ++x) {
    const size_t ny = std::min(Para[x].size(), Perp[x].size());
    Sum[x].resize(ny);
    R[x].resize(ny);
    const int64_t* pa = Para[x].data();
    const int64_t* pe = Perp[x].data();
    for (size_t y = 0; y < ny; ++y) {
      const double par = double(pa[y]), per = double(pe[y]);
      Sum[x][y] = pa[y] + pe[y];
      const double d = a * par + b * per;
      R[x][y] = d == 0 ? -1 : (G * par - per) / d;
    }
  }
}

TLiveAnisotropyImage::TLiveAnisotropyImage() {
  FGrayName = "Intensity [counts]";
  FRainbowName = "Anisotropy";
  FWithColorScaler = true;
}

TLiveAnisotropyImage::~TLiveAnisotropyImage() {
  StopThreads();
}

bool TLiveAnisotropyImage::Compute(TIntImage& Para, TIntImage& Perp, TIntImage& Sum, TFLTImage& R,
                                   TImageProps& Props) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  if (!w) return false;
  w->GetIntImage(IdxPara, Para, Props);
  w->GetIntImage(IdxPerp, Perp, Props);
  std::lock_guard<std::mutex> g(FAnisoCorrFacCritSec);
  AnisotropyImages(Para, Perp, FGFactor, FL1, FL2, Sum, R);
  return true;
}

void TLiveAnisotropyImage::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  TIntImage para, perp, sum;
  TFLTImage aniso;
  TImageProps props;
  if (!Compute(para, perp, sum, aniso, props)) {
    SetDefaultEmptyPicture(picture);
  } else {
    const float f = ElapsedFraction(MainLastCall, 500);
    TImageMinMax fresh;
    GetMinMax(sum, aniso, props, fresh);
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    FollowCountsFixRainbow(MainMinMax, fresh.MaxC, f, -0.5, 1);
    if (FColorEnabled)
      DrawFLIMBitmapFixed(sum, aniso, props, MainMinMax, bitmap);
    else
      DrawGrayBitmapFixed(sum, props, bitmap, static_cast<float>(MainMinMax.MinC),
                          static_cast<float>(MainMinMax.MaxC));
    picture = AsImage(bitmap);
  }
  FinishScanPicture(Canvas, picture, props);
}

void TLiveAnisotropyImage::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!(FScanner || LiveScanner()) || !LiveSDVRWriter()) return;
  TImageLive::RedrawIcon(Canvas, Rect);
  TIntImage para, perp, sum;
  TFLTImage aniso;
  TImageProps props;
  if (!Compute(para, perp, sum, aniso, props)) return;
  TBitmap32 bitmap;
  DrawAnisoBitmap(sum, aniso, props, bitmap);
  if (props.PixX == 0 || props.PixY == 0) return;
  DrawStretched(Canvas, FitIntoIcon(Rect, props.PixX, props.PixY), AsImage(bitmap));
}

void TLiveAnisotropyImage::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TImageLive::StatusOut(Canvas, Rect);
  DrawFrameCount(Canvas, Rect);
}

void TLiveAnisotropyImage::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  static const char* const kTitles[4] = {"Min Intensity [count]", "Max Intensity [count]", "Min Anisotropy",
                                         "Max Anisotropy"};
  OpenValueEditor(ScaleEditRequest(Rect, Entry, MainLimits(), kTitles, 1));
}

void TLiveAnisotropyImage::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  StoreScaleEdit(Entry, Value, IsAuto, 1);
}

TVMRObject* TLiveAnisotropyImage::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                                   const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                                   TVMRObject* ParentSDVR, const std::string& SeriesAdd) {
  TIntImage para, perp, sum;
  TFLTImage aniso;
  TImageProps props;
  if (!Catalog || !Compute(para, perp, sum, aniso, props)) return nullptr;
  int64_t maxSum = 0;
  double minR = 0, maxR = 0;
  GetMinMax(sum, aniso, props, maxSum, minR, maxR);
  const TImageMinMax live = MainLimits();
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  const TFastAnalysis* faPara = FastOf(w, IdxPara);
  const TFastAnalysis* faPerp = FastOf(w, IdxPerp);
  auto* iPara = NewCountImage(Catalog, para, props, "Intensity parallel", faPara, {}, 0,
                              double(NinetyPercentOfPeak(para, props)));
  TagImage(iPara, AOnGetTags, ParentWJF, ParentSDVR);
  auto* iPerp = NewCountImage(Catalog, perp, props, "Intensity perpendicular", faPerp, {}, 0,
                              double(NinetyPercentOfPeak(perp, props)));
  TagImage(iPerp, AOnGetTags, ParentWJF, ParentSDVR);
  const TChannelSet both = iPara->LogChannels() | iPerp->LogChannels();
  auto* iSum = NewCountImage(Catalog, sum, props, "Intensity sum", nullptr, both,
                             live.MinCFixed ? double(live.MinC) : 0,
                             live.MaxCFixed ? double(live.MaxC) : double(maxSum));
  TagImage(iSum, AOnGetTags, ParentWJF, ParentSDVR);
  auto* iAniso = NewValueImage<TVMRFastLTImage>(Catalog, aniso, props, "Anisotropy", -1, both,
                                                live.MinFLTFixed ? live.MinFLT : -0.5,
                                                live.MaxFLTFixed ? live.MaxFLT : 1);
  TagImage(iAniso, AOnGetTags, ParentWJF, ParentSDVR);

  auto* result = Catalog->NewObject<TVMROnlineAnisotropy>();
  result->SetGroupIndex(LVIdx);
  result->SetName(SeriesAdd + Name() + " OnlineAnisotropy");
  result->SetIntensityPara(iPara);
  result->SetIntensityPerp(iPerp);
  result->SetIntensitySum(iSum);
  result->SetAnisotropy(iAniso);
  result->SetGFactor(GetGFac());
  result->SetCorrL1(GetL1());
  result->SetCorrL2(GetL2());
  TBitmap32 preview;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    TImageMinMax& l = MainMinMax;
    if (!l.MinCFixed) l.MinC = 0;
    if (!l.MaxCFixed) l.MaxC = maxSum;
    if (!l.MinFLTFixed) l.MinFLT = minR;
    if (!l.MaxFLTFixed) l.MaxFLT = maxR;
    DrawFLIMBitmapFixed(sum, aniso, props, l, preview);
  }
  StretchOntoIcon(result->IconBitmap(), preview);
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);
  if (DoAutoExpBmp()) SaveBmp(Catalog, result, AsImage(preview).copy());
  if (DoAutoExpTiff())
    ExportTiffLayers(*this, result, Catalog, props,
                     {{iPara->Name(), &para, nullptr},
                      {iPerp->Name(), &perp, nullptr},
                      {iSum->Name(), &sum, nullptr},
                      {iAniso->Name(), nullptr, &aniso}});
  return result;
}

}  // namespace vsk
