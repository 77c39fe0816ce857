/*
 * Turns the count images of the running measurement into a FRET efficiency image, and for the
 * catalog also into a stoichiometry image. ComputeLive fetches the DD and AD images from the live
 * writer and passes them to FRETImages; the main view and the icon both draw its result.
 * AddDataToCatalog fetches the images itself, adds AA and stores the images with two result
 * objects that refer to them. The correction factors and the colour limits have a mutex each, as
 * drawing and storing share them.
 */
#include "liveview/LiveFRETImage.h"

#include <QPainter>

#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

using namespace liveimg;

// Per pixel, f is AD less direct excitation and crosstalk, and l is DD times gamma; E = f / (f +
// l) and S = (f + l) / (AA + f + l). With AD 120, DD 100, AA 200, direct excitation 10, crosstalk
// 0.1 and gamma 1, f and l are both 100, so E is 0.5 and S is 200 / 400 = 0.5. The sums hold raw
// counts, here 220 and 420.
void FRETImages(const TIntImage& AD, const TIntImage& DD, const TFRETFactors& K, const int32_t* Threshold,
                TIntImage& FRETSum, TFLTImage& E, const TIntImage* AA, TIntImage* StoiSum, TFLTImage* S) {
  // Stoichiometry needs all three pointers; if one is null, only the FRET part is computed.
  const bool stoi = AA && StoiSum && S;
  // Works on the area the images have in common, so inputs of different size are not read past
  // their end.
  size_t nx = std::min(AD.size(), DD.size());
  if (stoi) nx = std::min(nx, AA->size());
  FRETSum.resize(nx);
  E.resize(nx);
  if (stoi) StoiSum->resize(nx), S->resize(nx);
  for (size_t x = 0; x < nx; ++x) {
    size_t ny = std::min(AD[x].size(), DD[x].size());
    if (stoi) ny = std::min(ny, (*AA)[x].size());
    FRETSum[x].resize(ny);
    E[x].resize(ny);
    if (stoi) (*StoiSum)[x].resize(ny), (*S)[x].resize(ny);
    for (size_t y = 0; y < ny; ++y) {
      const int64_t ad = AD[x][y], dd = DD[x][y];
      // May fall below zero in dim pixels; the efficiency is then stored as it comes, not clamped
      // to 0..1.
      const double f = double(ad) - K.DirExc - K.CrossTalk * double(dd);
      const double l = K.Gamma * double(dd);
      const int64_t sum = ad + dd;
      FRETSum[x][y] = sum;
      // A zero denominator gives -0.1, which marks a pixel without a value and lies below the
      // scale of 0 to 1.
      E[x][y] = f + l == 0 ? -0.1 : f / (f + l);
      // The threshold looks at the raw sum, before correction: with 50, a sum of 49 gives -1 and a
      // sum of 50 keeps its efficiency. The sum image and the stoichiometry are not affected.
      if (Threshold && sum < *Threshold) E[x][y] = -1;
      if (stoi) {
        const int64_t aa = (*AA)[x][y];
        (*StoiSum)[x][y] = aa + sum;
        const double d = double(aa) + f + l;
        (*S)[x][y] = d == 0 ? -0.1 : (f + l) / d;
      }
    }
  }
}

TLiveFRETImage::TLiveFRETImage() {
  FGrayName = "Intensity [counts]";
  FRainbowName = "FRET Eff.";
  FWithColorScaler = true;
}

TLiveFRETImage::~TLiveFRETImage() {
  StopThreads();
}

// Copies the three factors under one lock, so a caller does not get a mix of old and new values.
TFRETFactors TLiveFRETImage::Factors() {
  std::lock_guard<std::mutex> g(FFRETCorrFacCritSec);
  return {FCrossTalk, FGamma_StSt, FDirExc};
}

bool TLiveFRETImage::ComputeLive(TIntImage& FRETSum, TFLTImage& E, TImageProps& Props) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  if (!w) return false;
  TIntImage dd, ad;
  w->GetIntImage(IdxDD, dd, Props);
  w->GetIntImage(IdxAD, ad, Props);
  // Taken after the images are fetched, so a change of the factors need not wait for that. The
  // lock also covers FThreshold. Factors() must not be called from here, as it would lock the same
  // non-recursive mutex again.
  std::lock_guard<std::mutex> g(FFRETCorrFacCritSec);
  FRETImages(ad, dd, {FCrossTalk, FGamma_StSt, FDirExc}, &FThreshold, FRETSum, E);
  return true;
}

void TLiveFRETImage::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  TIntImage sum;
  TFLTImage eff;
  TImageProps props;
  if (!ComputeLive(sum, eff, props)) {
    SetDefaultEmptyPicture(picture);
  } else {
    const float f = ElapsedFraction(MainLastCall, 500);
    TImageMinMax fresh;
    GetMinMax(sum, eff, props, fresh);
    // Held until the bitmap is drawn, so the limits cannot change between their update and their
    // use.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // Of the fresh limits only the count maximum is passed on; the rainbow gets 0 and 1, the range
    // of an efficiency.
    FollowCountsFixRainbow(MainMinMax, fresh.MaxC, f, 0, 1);
    if (FColorEnabled)
      DrawFLIMBitmapFixed(sum, eff, props, MainMinMax, bitmap);
    else
      DrawGrayBitmapFixed(sum, props, bitmap, static_cast<float>(MainMinMax.MinC),
                          static_cast<float>(MainMinMax.MaxC));
    picture = AsImage(bitmap);
  }
  FinishScanPicture(Canvas, picture, props);
}

void TLiveFRETImage::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!(FScanner || LiveScanner()) || !LiveSDVRWriter()) return;
  TImageLive::RedrawIcon(Canvas, Rect);
  TIntImage sum;
  TFLTImage eff;
  TImageProps props;
  if (!ComputeLive(sum, eff, props)) return;
  QImage picture;
  DrawFLIMBitmap(sum, eff, props, picture);
  // Without pixels there is no aspect ratio to fit into the icon.
  if (props.PixX == 0 || props.PixY == 0) return;
  DrawStretched(Canvas, FitIntoIcon(Rect, props.PixX, props.PixY), picture);
}

void TLiveFRETImage::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TImageLive::StatusOut(Canvas, Rect);
  DrawFrameCount(Canvas, Rect);
}

void TLiveFRETImage::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  static const char* const kTitles[4] = {"Min Intensity [count]", "Max Intensity [count]",
                                         "Min FRET Efficiency", "Max FRET efficiency"};
  OpenValueEditor(ScaleEditRequest(Rect, Entry, MainLimits(), kTitles, 1));
}

void TLiveFRETImage::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  StoreScaleEdit(Entry, Value, IsAuto, 1);
}

// Returns the FRET result, or null with nothing created when there is no catalog or no live
// writer. The images are fetched once, so the stored objects, previews and exports come from the
// same counts.
TVMRObject* TLiveFRETImage::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                             const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                             TVMRObject* ParentSDVR, const std::string& SeriesAdd) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  if (!Catalog || !w) return nullptr;
  TIntImage ad, dd, aa, fretSum, stoiSum;
  TFLTImage eff, stoi;
  TImageProps props;
  w->GetIntImage(IdxAD, ad, props);
  w->GetIntImage(IdxDD, dd, props);
  if (IdxAA >= 0)
    w->GetIntImage(IdxAA, aa, props);
  else
    aa = ZeroImage(props);
  // The null threshold keeps the efficiency of dim pixels in the stored image, unlike in the live
  // view.
  FRETImages(ad, dd, Factors(), nullptr, fretSum, eff, &aa, &stoiSum, &stoi);
  int64_t maxFRET = 0, maxStoi = 0;
  double minE = 0, maxE = 0, minS = 0, maxS = 0;
  GetMinMax(fretSum, eff, props, maxFRET, minE, maxE);
  GetMinMax(stoiSum, stoi, props, maxStoi, minS, maxS);
  const TImageMinMax live = MainLimits();

  auto channel = [&](const TIntImage& img, int32_t idx, const char* name) {
    const TFastAnalysis* fa = idx >= 0 ? FastOf(w, idx) : nullptr;
    auto* o = NewCountImage(Catalog, img, props, name, fa, {}, 0, double(NinetyPercentOfPeak(img, props)));
    TagImage(o, AOnGetTags, ParentWJF, ParentSDVR);
    return o;
  };
  // Limits the user has fixed in the view are carried over; otherwise the range runs from 0 to the
  // peak of the image.
  auto summed = [&](const TIntImage& img, const TChannelSet& set, int64_t peak, const char* name) {
    auto* o = NewCountImage(Catalog, img, props, name, nullptr, set, live.MinCFixed ? double(live.MinC) : 0,
                            live.MaxCFixed ? double(live.MaxC) : double(peak));
    TagImage(o, AOnGetTags, ParentWJF, ParentSDVR);
    return o;
  };
  // Takes channel and log channels from the intensity image it belongs to, so that one has to be
  // created first.
  auto value = [&](const TFLTImage& img, TVMRIntensityImage* of, const char* name) {
    auto* o = NewValueImage<TVMRFastLTImage>(Catalog, img, props, name, of->AnalysisChannel(),
                                             of->LogChannels(), live.MinFLTFixed ? live.MinFLT : 0,
                                             live.MaxFLTFixed ? live.MaxFLT : 1);
    TagImage(o, AOnGetTags, ParentWJF, ParentSDVR);
    return o;
  };
  TVMRIntensityImage* iAA = channel(aa, IdxAA, "Intensity AemAex");
  TVMRIntensityImage* iAD = channel(ad, IdxAD, "Intensity AemDex");
  TVMRIntensityImage* iDD = channel(dd, IdxDD, "Intensity DemDex");
  TVMRIntensityImage* iFRET =
      summed(fretSum, iAD->LogChannels() | iDD->LogChannels(), maxFRET, "Intensity sum FRET");
  TVMRIntensityImage* iStoi = summed(stoiSum, iAA->LogChannels() | iAD->LogChannels() | iDD->LogChannels(),
                                     maxStoi, "Intensity sum stoichiometry");
  TVMRFastLTImage* iE = value(eff, iFRET, "FRET efficiency");
  TVMRFastLTImage* iS = value(stoi, iStoi, "Stoichiometry");

  auto* result = Catalog->NewObject<TVMROnlineFRET>();
  result->SetGroupIndex(LVIdx);
  result->SetName(SeriesAdd + Name() + " OnlineFRET");
  result->SetIntensityAA(iAA);
  result->SetIntensityAD(iAD);
  result->SetIntensityDD(iDD);
  result->SetIntensitySumFRET(iFRET);
  result->SetIntensitySumStoi(iStoi);
  result->SetFRET(iE);
  result->SetStoi(iS);
  TBitmap32 preview;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // A reference, not a copy: limits that are not fixed are overwritten in the view itself, and
    // the next main redraw goes on from them.
    TImageMinMax& l = MainMinMax;
    if (!l.MinCFixed) l.MinC = 0;
    if (!l.MaxCFixed) l.MaxC = maxFRET;
    if (!l.MinFLTFixed) l.MinFLT = minE;
    if (!l.MaxFLTFixed) l.MaxFLT = maxE;
    DrawFLIMBitmapFixed(fretSum, eff, props, l, preview);
  }
  StretchOntoIcon(result->IconBitmap(), preview);
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);

  // The stoichiometry gets an object of its own that points to the FRET result.
  auto* stoiResult = Catalog->NewObject<TVMROnlineStoi>();
  stoiResult->SetGroupIndex(LVIdx);
  stoiResult->SetName(SeriesAdd + Name() + " OnlineStoi");
  stoiResult->SetFRETRes(result);
  if (props.PixX > 0 && props.PixY > 0) {
    // Fresh limits from the stoichiometry data; those of the view belong to the efficiency.
    TImageMinMax sl;
    sl.MaxC = maxStoi;
    sl.MinFLT = minS;
    sl.MaxFLT = maxS;
    TBitmap32 picture;
    DrawFLIMBitmapFixed(stoiSum, stoi, props, sl, picture);
    TBitmap32& icon = stoiResult->IconBitmap();
    FitOntoIcon(icon, picture, props.PixX, props.PixY);
    // Wraps the icon's own memory, four bytes per pixel, so the text is painted straight into the
    // icon. Painter and wrapper end with this block, before the object is saved.
    QImage on(reinterpret_cast<uchar*>(icon.Bits()), icon.Width(), icon.Height(), icon.Width() * 4,
              QImage::Format_ARGB32);
    QPainter p(&on);
    p.setPen(Qt::white);
    p.drawText(3, on.height() - p.fontMetrics().height() + p.fontMetrics().ascent(),
               QString::number(w->GetNumFrames()) + " Frames");
  }
  stoiResult->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, stoiResult);

  // The copy has its own pixels and no longer depends on the preview's buffer.
  if (DoAutoExpBmp()) SaveBmp(Catalog, result, AsImage(preview).copy());
  if (DoAutoExpTiff())
    ExportTiffLayers(*this, result, Catalog, props,
                     {{iDD->Name(), &dd, nullptr},
                      {iAD->Name(), &ad, nullptr},
                      {iAA->Name(), &aa, nullptr},
                      {iFRET->Name(), &fretSum, nullptr},
                      {iStoi->Name(), &stoiSum, nullptr},
                      {iE->Name(), nullptr, &eff},
                      {iS->Name(), nullptr, &stoi}});
  return result;
}

}  // namespace vsk
