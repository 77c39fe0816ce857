/*
 * Turns the fast analysis's mean arrival bins into FRET efficiencies and uses them for the main
 * picture, the icon, script access and the stored results. All of these go through
 * ReadEfficiencies, which needs a running measurement with a writer and a donor-only lifetime
 * other than zero. That lifetime is kept in seconds and also in decay bins, because the pixel
 * means are in bins. The main limits are shared between threads under MainMinMaxLock, while the
 * icon follows limits of its own.
 */
#include "liveview/LiveLTFRETImage.h"

#include <QPainter>

#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "devices/TCSPCInterface.h"
#include "engine/Measurement.h"
#include "foundation/Logging.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

using namespace liveimg;

// All three quantities are in decay bins, so the resolution cancels out. With a time zero of 20
// and a DLT of 100, a mean bin of 70 gives 1 - 50 / 100 = 0.5. Results are not clamped: a mean
// before the time zero gives more than 1, a lifetime longer than the donor's gives less than 0.
// DLT must not be 0; ReadEfficiencies checks that first.
void LTFRETEfficiencies(TFLTImage& Bins, double TimeZero, double DLT) {
  for (auto& column : Bins)
    for (double& v : column) v = 1 - (v - TimeZero) / DLT;
}

TLiveLTFRETImage::TLiveLTFRETImage() {
  SetName("LT FRET");
  FGrayName = "Intensity [counts]";
  FRainbowName = "FRET Eff.";
}

// The drawing threads call this class's overrides and read its members, so they have to end before
// those members are destroyed.
TLiveLTFRETImage::~TLiveLTFRETImage() {
  StopThreads();
}

void TLiveLTFRETImage::SetDonorOnlyLT(double Value) {
  FDonorOnlyLT = Value;
  // Seconds become bins here: 4 ns at 16 ps per bin is 250. While the resolution is still unknown
  // FDLT keeps its old value, and Restart makes up for the conversion.
  if (DecayResolution() > 0) FDLT = Value / DecayResolution();
  ForceRedrawMain();
}

void TLiveLTFRETImage::Restart() {
  TLiveFastFLIMImage::Restart();
  EffIconLastCall = 0;
  if (DecayResolution() > 0) FDLT = FDonorOnlyLT / DecayResolution();
}

bool TLiveLTFRETImage::ReadEfficiencies(TIntImage& Counts, TFLTImage& Eff, TImageProps& Props, double& Zero) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  // One copy serves both the zero test and the division, as the GUI thread may change FDLT in
  // between.
  const double dlt = FDLT;
  if (!w || dlt == 0) return false;
  // The pixels' means hold the photons of all the image's channels, and so does the zero's decay.
  Zero = GetTimeZero(LiveCountRate(), Channels());
  // Eff arrives holding mean arrival bins and is turned into efficiencies in place by the next
  // call.
  w->GetImages(FastAnalysisIdx(), Counts, Eff, Props);
  LTFRETEfficiencies(Eff, Zero, dlt);
  return true;
}

void TLiveLTFRETImage::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  TIntImage counts;
  TFLTImage eff;
  TImageProps props;
  double zero = 0;
  // On failure props keeps its defaults, and the empty picture still goes through
  // FinishScanPicture.
  if (!ReadEfficiencies(counts, eff, props, zero)) {
    SetDefaultEmptyPicture(picture);
  } else {
    MainTimeZero = zero;
    TImageMinMax fresh;
    GetMinMax(counts, eff, props, fresh);
    const float f = ElapsedFraction(MainLastCall, 500);
    // l refers to the shared limits, so the lock is held until the bitmap has been drawn with
    // them.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    TImageMinMax& l = MainMinMax;
    // The count maximum comes from the data, whereas the colour range is given as the constants 0
    // and 1, so a colour keeps its meaning from frame to frame.
    FollowCountsFixRainbow(l, fresh.MaxC, f, 0, 1);
    if (FColorEnabled)
      DrawFLIMBitmapFixed(counts, eff, props, l, bitmap);
    else
      DrawGrayBitmapFixed(counts, props, bitmap, static_cast<float>(l.MinC), static_cast<float>(l.MaxC));
    picture = AsImage(bitmap);
  }
  FinishScanPicture(Canvas, picture, props);
}

void TLiveLTFRETImage::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!(FScanner || LiveScanner()) || !LiveSDVRWriter() || FDLT == 0) return;
  // The inherited icon is painted first and stays visible if the efficiencies cannot be read or
  // the image has no pixels.
  TLiveFastFLIMImage::RedrawIcon(Canvas, Rect);
  TIntImage counts;
  TFLTImage eff;
  TImageProps props;
  double zero = 0;
  if (!ReadEfficiencies(counts, eff, props, zero)) return;
  IconTimeZero = zero;
  TImageMinMax fresh;
  GetMinMax(counts, eff, props, fresh);
  const float f = ElapsedFraction(EffIconLastCall, 1500);
  // After a full time constant the old limits count for nothing and are replaced outright. The
  // fixed flags are cleared because the icon's limits are not open to user edits.
  if (f >= 1) {
    EffIconMinMax = fresh;
    EffIconMinMax.MinCFixed = EffIconMinMax.MaxCFixed = EffIconMinMax.MinFLTFixed =
        EffIconMinMax.MaxFLTFixed = false;
  } else {
    SmoothLimits(EffIconMinMax, fresh, f);
  }
  TBitmap32 bitmap;
  DrawFLIMBitmapFixed(counts, eff, props, EffIconMinMax, bitmap);
  if (props.PixX == 0 || props.PixY == 0) return;
  DrawStretched(Canvas, FitIntoIcon(Rect, props.PixX, props.PixY), AsImage(bitmap));
}

void TLiveLTFRETImage::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  static const char* const kTitles[4] = {"Min Intensity [count]", "Max Intensity [count]",
                                         "Min FRET Efficiency", "Max FRET efficiency"};
  OpenValueEditor(ScaleEditRequest(Rect, Entry, MainLimits(), kTitles, 1));
}

void TLiveLTFRETImage::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  StoreScaleEdit(Entry, Value, IsAuto, 1);
}

std::string TLiveLTFRETImage::GetImageName4Py(int32_t Idx) {
  return Idx == 0 ? "Intensity" : Idx == 1 ? "FRET Efficiency" : "";
}

bool TLiveLTFRETImage::GetImageData4Py(int32_t Idx, TImageData4Py& Data) {
  // Index 0, the intensity, is left to the base class; the efficiencies are index 1.
  if (Idx != 1) return TLiveFastFLIMImage::GetImageData4Py(Idx, Data);
  // Without a donor-only lifetime every efficiency would be a division by zero.
  if (FDLT == 0 || !TLiveFastFLIMImage::GetImageData4Py(0, Data)) return false;
  TIntImage counts;
  TFLTImage eff;
  TImageProps props;
  double zero = 0;
  if (!ReadEfficiencies(counts, eff, props, zero)) return false;
  MainTimeZero = zero;
  // The counts and the efficiencies come from two separate reads, so the loops stop at the smaller
  // of the two sizes.
  for (size_t x = 0; x < Data.Img.size() && x < eff.size(); ++x)
    for (size_t y = 0; y < Data.Img[x].size() && y < eff[x].size(); ++y) Data.Img[x][y] = eff[x][y];
  Data.ImgName = "FRET Efficiency";
  Data.ImgUnit.clear();
  Data.ImgDispPrefix = pfNone;
  return true;
}

bool TLiveLTFRETImage::GetParamData4Py(int32_t Idx, TParamSets4Py& Data) {
  if (Idx != 0) return false;
  Data.clear();
  auto set = std::make_unique<TParamSet4Py>();
  set->ParamSetName = "LT-FRET";
  // The lifetime is passed in seconds with a nano prefix for display, not in the bins of FDLT.
  set->Parameters.push_back({"DonorOnlyLT", FDonorOnlyLT, 0, "s", pfNano});
  Data.push_back(std::move(set));
  return true;
}

TVMRObject* TLiveLTFRETImage::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                               const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                               TVMRObject* ParentSDVR, const std::string& SeriesAdd) {
  TIntImage counts;
  TFLTImage eff;
  TImageProps props;
  double zero = 0;
  // This single read feeds the stored images, the preview and the TIFF export, so they all show
  // the same state of the data. On failure nothing has been created in the catalog yet.
  if (!Catalog || !ReadEfficiencies(counts, eff, props, zero)) return nullptr;
  MainTimeZero = zero;
  TImageMinMax computed;
  GetMinMax(counts, eff, props, computed);
  const TImageMinMax live = MainLimits();
  const TFastAnalysis* fa = FastOf(LiveSDVRWriter(), FastAnalysisIdx());

  // Limits fixed by the user are stored as they are. Automatic ones come from the final data, not
  // from the smoothed live limits, which may still lag behind.
  const double minC = live.MinCFixed ? double(live.MinC) : 0;
  const double maxC = live.MaxCFixed ? double(live.MaxC) : double(computed.MaxC);
  TVMRIntensityImage* intensity = NewCountImage(Catalog, counts, props, "Intensity", fa, {}, minC, maxC);
  TagImage(intensity, AOnGetTags, ParentWJF, ParentSDVR);
  // The intensity image has to exist first, since the efficiency image takes over its channel
  // information.
  auto* efficiency = NewValueImage<TVMRLTFRETEffImage>(
      Catalog, eff, props, "FRET Efficiency", intensity->AnalysisChannel(), intensity->LogChannels(),
      live.MinFLTFixed ? live.MinFLT : 0, live.MaxFLTFixed ? live.MaxFLT : 1);
  efficiency->SetDonorOnlyLT(static_cast<float>(FDonorOnlyLT.load()));
  TagImage(efficiency, AOnGetTags, ParentWJF, ParentSDVR);

  auto* result = Catalog->NewObject<TVMROnlineFRETImg>();
  result->SetGroupIndex(LVIdx);
  result->SetName(SeriesAdd + Name() + " OnlineFRETEff");
  result->SetIntensity(intensity);
  result->SetLTFRET(efficiency);
  TBitmap32 preview;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // The final limits are written into the view's own ones through this reference, hence the lock
    // around both the update and the drawing.
    TImageMinMax& l = MainMinMax;
    if (!l.MinCFixed) l.MinC = 0;
    if (!l.MaxCFixed) l.MaxC = computed.MaxC;
    if (!l.MinFLTFixed) l.MinFLT = computed.MinFLT;
    if (!l.MaxFLTFixed) l.MaxFLT = computed.MaxFLT;
    DrawFLIMBitmapFixed(counts, eff, props, l, preview);
  }
  StretchOntoIcon(result->IconBitmap(), preview);
  // Saving comes after the links, the name and the icon are set, so that the file contains them.
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);

  if (DoAutoExpBmp()) SaveBmp(Catalog, result, AsImage(preview).copy());
  if (DoAutoExpTiff()) {
    try {
      ExportTiff(result, counts, eff, props, intensity->Name(), efficiency->Name(), Catalog);
    } catch (const std::exception& e) {
      ExceptionToLog("AutoExport ome-tiff failed:", e);
    }
  }
  return result;
}

}  // namespace vsk
