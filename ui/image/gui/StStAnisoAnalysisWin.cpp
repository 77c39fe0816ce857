/*
 * Supplies the anisotropy side of the steady-state window: a descriptor of names and limits, the
 * settings edits, and the hooks through which the base class reaches both. Settings travel from
 * the edits into a TStStAnisotropy interface, whose layer is then computed again, and back into
 * the edits when an interface is restored. Pixel values for histograms and ranges are read
 * straight from the layers of a frame.
 */
#include "ui/image/gui/StStAnisoAnalysisWin.h"

#include <QGridLayout>

#include <cmath>
#include <limits>

#include "foundation/gui/ParamEdit.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {

namespace {

TStStWindowKind AnisoKind() {
  TStStWindowKind k;
  k.FRET = false;
  k.ClassName = "TStStAnisoAnalysisWin";
  k.ChannelsNeeded = 2;
  k.NotEnoughChannels = "Not enough analysis channels detected for an anisotropy analysis.";
  k.CaptionKind = "Anisotropy Analysis";
  k.HelpFeed = "StStAnisoOffl";
  k.MethodNode = "StSt ANISOTROPY";
  k.Item0 = "Anisotropy";
  k.HistogrammerName = "Anisotropy Histogram";
  k.HistogrammerNameROI = "LT Histogrammer";
  k.HistoCaption = "Histogram";
  // Uncorrected anisotropy, (para - perp) / (para + 2 perp), runs from -0.5 with no parallel light
  // to 1 with no perpendicular light. The floor lies just under the minimum, so a range starting
  // at -0.5 stays allowed.
  k.Item0Min = -0.5;
  k.Item0Max = 1;
  k.Item0Floor = -0.501;
  k.MainTitle = "Anisotropy";
  k.IntensTitle = "Intensities";
  k.DispName = "Anisotropy";
  k.LayerDispName = "StStAnisotropy";
  k.TypePrefix = "SteadyStateAnisotropy";
  k.RangeName0 = "Aniso";
  k.SavedLog = "Saved new ststAniso analysis.";
  k.SumImage = "IntensitySum";
  k.MainImage = "Anisotropy";
  k.SecondImage = "IntensityPara";
  k.ThirdImage = "IntensityPerp";
  // The position is the channel slot: 0 parallel, 1 perpendicular. The number of names agrees with
  // ChannelsNeeded.
  k.RoleImages = {"IntensityPara", "IntensityPerp"};
  k.SettingsTitle = "Anisotropy Settings";
  k.SettingsHint = "Shows the StStAnisotropy settings.|StStAnisoOfflineAnalysis_PanelAnisoSettings";
  k.ApplyHint =
      "Updates the steady state anisotropy calculation.|StStAnisoOfflineAnalysis_UpdateAnisoSettings";
  k.HelpTopic = "StStAnisoOfflineAnalysis_Thresholds";
  return k;
}

}  // namespace

TStStAnisoAnalysisWin::TStStAnisoAnalysisWin(QWidget* Owner) : TStStAnalysisWin(AnisoKind(), Owner) {
  setWindowTitle("Anisotropy Analysis");
  // Called from this body, where the object already has its final type, so virtual calls reach the
  // overrides below.
  FormCreate();
}

bool TStStAnisoAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return StStResultForm(VMR, false) != ssfNone;
}

void TStStAnisoAnalysisWin::CreateSettingsEdits(QFrame* Panel, QGridLayout* Grid) {
  // Both pointers name one edit, so the base can use it through FBins. Its last argument is false:
  // unlike the backgrounds, a confirmed binning does not apply itself.
  FBins = FAnisoBins = AddIntEdit(
      Panel, Grid, 0, "Binning:", true, 10, 1,
      "Pixel binning in x and y before calculating the anisotropy|StStAnisoOfflineAnalysis_PixelBinning",
      false);
  FBkgrParaEdit =
      AddIntEdit(Panel, Grid, 1, "Bkgr. I_para:", false, 0, 0,
                 "Background intensity in the parallel channel|StStAnisoOfflineAnalysis_BkgrInt", true);
  FBkgrPerpEdit =
      AddIntEdit(Panel, Grid, 2, "Bkgr. I_perp:", false, 0, 0,
                 "Background intensity in the perpendicular channel|StStAnisoOfflineAnalysis_BkgrInt", true);
  FGFactorEdit =
      AddFloatEdit(Panel, Grid, 3, "G-Factor:", -5, 5, 1, "G factor|StStAnisoOfflineAnalysis_Gfactor");
  FL1Edit = AddFloatEdit(Panel, Grid, 4, "L1: ", -5, 5, 0,
                         "High-NA correction factor 1|StStAnisoOfflineAnalysis_CorrHighNA");
  FL2Edit = AddFloatEdit(Panel, Grid, 5, "L2: ", -5, 5, 0,
                         "High-NA correction factor 2|StStAnisoOfflineAnalysis_CorrHighNA");
}

void TStStAnisoAnalysisWin::ApplyEditsTo(TImgAnaITF* Itf) {
  auto* aniso = dynamic_cast<TStStAnisotropy*>(Itf);
  if (!aniso) return;
  // Rounds to the nearest integer; in the default rounding mode ties go to the even one, so 2.5
  // gives 2.
  aniso->BkgrIntensPara = static_cast<int32_t>(std::nearbyint(FBkgrParaEdit->Value()));
  aniso->BkgrIntensPerp = static_cast<int32_t>(std::nearbyint(FBkgrPerpEdit->Value()));
  aniso->GFactor = FGFactorEdit->Value();
  aniso->CorrL1 = FL1Edit->Value();
  aniso->CorrL2 = FL2Edit->Value();
  aniso->SetPixBinning(static_cast<int32_t>(std::nearbyint(FAnisoBins->Value())));
  // Must come last, after all settings are stored, since the layer is computed from them.
  CalcAnisoLayer(aniso);
}

void TStStAnisoAnalysisWin::TakeInterfaceSettings(const TImgAnaITF* Itf) {
  const auto* aniso = dynamic_cast<const TStStAnisotropy*>(Itf);
  // A null or foreign interface leaves the edits as they are.
  if (!aniso) return;
  FBkgrParaEdit->SetValue(aniso->BkgrIntensPara);
  FBkgrPerpEdit->SetValue(aniso->BkgrIntensPerp);
  FGFactorEdit->SetValue(aniso->GFactor);
  FL1Edit->SetValue(aniso->CorrL1);
  FL2Edit->SetValue(aniso->CorrL2);
  FAnisoBins->SetValue(aniso->PixBinning());
}

TStStCorrections TStStAnisoAnalysisWin::InterfaceCorrections(const TImgAnaITF* Itf) const {
  const auto* aniso = dynamic_cast<const TStStAnisotropy*>(Itf);
  if (!aniso) return {};
  // Filled by position, so the order must follow the members of TStStCorrections. Binning is not
  // part of it.
  return {aniso->BkgrIntensPara, aniso->BkgrIntensPerp, aniso->GFactor, aniso->CorrL1, aniso->CorrL2};
}

double TStStAnisoAnalysisWin::GetValue(int32_t Layer, int32_t Pixel) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || Layer < 0 || Layer >= frame->Count()) return kNaN;
  const TImageLayer* layer = frame->Items(Layer);
  const int32_t h = layer->Height();
  if (h <= 0 || Pixel < 0) return kNaN;
  // Pixels count down the columns: with height 4, pixel 9 is x = 2, y = 1. The remainder is always
  // below the height, so only x needs a check.
  const int32_t x = Pixel / h, y = Pixel % h;
  if (x >= layer->Width() || OutsideROI(x, y)) return kNaN;
  return GetValXY(layer, x, y);
}

double TStStAnisoAnalysisWin::RangeValue(const TImageLayer* Layer, int32_t X, int32_t Y) const {
  // Adds no bounds or ROI test of its own, unlike GetValue.
  return GetValXY(Layer, X, Y);
}

void RegisterStStAnisoAnalysisWindow() {
  // The same string as ClassName in AnisoKind, which AnalysisClassName returns; change both
  // together.
  RegisterAnalysis(AnalysisClassOf<TStStAnisoAnalysisWin>("TStStAnisoAnalysisWin"));
}

}  // namespace vsk
