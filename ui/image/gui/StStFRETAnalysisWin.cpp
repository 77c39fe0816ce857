/*
 * Fits the shared steady-state window to intensity FRET. A filled-in kind record gives the base
 * class its names, titles and limits, and the overrides move the correction settings between the
 * edit fields and a TStStFRET interface. Applying writes the edits into the interface and then
 * recalculates its FRET layer; taking settings goes the other way. Single pixel values pass the
 * ROI and the intensity thresholds before they are scaled.
 */
#include "ui/image/gui/StStFRETAnalysisWin.h"

#include <QGridLayout>

#include <cmath>
#include <limits>

#include "foundation/gui/ParamEdit.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {

namespace {

TStStWindowKind FRETKind() {
  TStStWindowKind k;
  k.FRET = true;
  k.ClassName = "TStStFRETAnalysisWin";
  k.ChannelsNeeded = 3;
  k.NotEnoughChannels = "Not enough analysis channels detected for a ststFRET analysis.";
  k.CaptionKind = "Intensity FRET Analysis";
  k.HelpFeed = "StStFRET";
  k.MethodNode = "StSt FRET";
  k.Item0 = "E_FRET";
  k.HistogrammerName = "Histogrammer";
  k.HistogrammerNameROI = "Histogrammer";
  k.HistoCaption = "Intensity Based FRET Histogram";
  k.Item0Min = 0;
  k.Item0Max = 1;
  k.Item0Floor = 0.001;
  k.MainTitle = "FRET Efficiency";
  k.IntensTitle = "Donor and acceptor intensities";
  k.DispName = "ststFRET";
  k.LayerDispName = "StStFRET";
  k.TypePrefix = "SteadyStateFRET";
  k.RangeName0 = "FRETEff";
  k.SavedLog = "Saved new ststFRET analysis.";
  k.SumImage = "IntensitySumFRET";
  k.MainImage = "FRET";
  k.SecondImage = "IntensityAD";
  k.ThirdImage = "IntensityDD";
  k.RoleImages = {"IntensityDD", "IntensityAD", "IntensityAA"};
  k.SettingsTitle = "FRET Settings";
  k.SettingsHint = "Shows the StStFRET settings.|StStFRETOfflineAnalysis_PanelFRETSettings";
  k.ApplyHint = "Updates the steady state FRET calculation.|StStFRETOfflineAnalysis_UpdateFRETSettings";
  k.HelpTopic = "StStFRETOfflineAnalysis_Thresholds";
  return k;
}

// A missing layer, or a pixel beyond its width or height, counts as 0. Negative coordinates are
// not tested, so callers must pass x and y from 0 upwards. Data is indexed by column first, then
// row.
double At(const TImageLayer* l, int32_t x, int32_t y) {
  return l && x < l->Width() && y < l->Height() ? l->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)]
                                                : 0.0;
}

}  // namespace

TStStFRETAnalysisWin::TStStFRETAnalysisWin(QWidget* Owner) : TStStAnalysisWin(FRETKind(), Owner) {
  setWindowTitle("Intensity FRET Analysis");
  // Called once the base part is complete: a virtual call made from the base constructor would not
  // reach the overrides of this class.
  FormCreate();
}

bool TStStFRETAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  // Online and offline results both qualify; null and anisotropy results give ssfNone and are
  // refused.
  return StStResultForm(VMR, true) != ssfNone;
}

void TStStFRETAnalysisWin::CreateSettingsEdits(QFrame* Panel, QGridLayout* Grid) {
  // Both pointers name the same edit, so a binning set through one is read through the other.
  FBins = FFRETBins = AddIntEdit(
      Panel, Grid, 0, "Binning:", true, 10, 1,
      "Pixel binning in x and y before calculating the FRET efficiency.|StStFRETOfflineAnalysis_PixelBinning",
      false);
  FBkgrAccEdit = AddIntEdit(Panel, Grid, 1, "Bkgr. I_Acc: ", false, 0, 0,
                            "Acceptor background intensity.|StStFRETOfflineAnalysis_BkgrInt", true);
  FBkgrDonEdit = AddIntEdit(Panel, Grid, 2, "Bkgr. I_Don: ", false, 0, 0,
                            "Donor background intensity.|StStFRETOfflineAnalysis_BkgrInt", true);
  FCrossTalkEdit = AddFloatEdit(Panel, Grid, 3, "Cross talk: ", -5, 5, 0,
                                "Cross talk correction factor.|StStFRETOfflineAnalysis_CrossTalkEdit");
  FDirExcEdit = AddFloatEdit(Panel, Grid, 4, "Direct exc.: ", -5, 5, 0,
                             "Direct excitation correction factor.|StStFRETOfflineAnalysis_DirExcEdit");
  FGamma_StStEdit = AddFloatEdit(Panel, Grid, 5, "Gamma_StSt:", -2, 10, 1,
                                 "Gamma correction factor.|StStFRETOfflineAnalysis_Gamma_StStEdit");
}

void TStStFRETAnalysisWin::ApplyEditsTo(TImgAnaITF* Itf) {
  auto* fret = dynamic_cast<TStStFRET*>(Itf);
  // An interface of another type, or null, is left untouched. Below, nearbyint rounds to whole
  // numbers, with halves going to the even neighbour in the default rounding mode.
  if (!fret) return;
  fret->BkgrAcc = static_cast<int32_t>(std::nearbyint(FBkgrAccEdit->Value()));
  fret->BkgrDon = static_cast<int32_t>(std::nearbyint(FBkgrDonEdit->Value()));
  fret->CrossTalk = FCrossTalkEdit->Value();
  fret->DirExc = FDirExcEdit->Value();
  fret->GammaStSt = FGamma_StStEdit->Value();
  fret->SetPixBinning(static_cast<int32_t>(std::nearbyint(FFRETBins->Value())));
  // Has to come last: run earlier, it would calculate with the previous corrections or binning.
  CalcFRETLayer(fret);
}

void TStStFRETAnalysisWin::TakeInterfaceSettings(const TImgAnaITF* Itf) {
  const auto* fret = dynamic_cast<const TStStFRET*>(Itf);
  // The edits keep their contents when the interface is not a FRET one.
  if (!fret) return;
  FBkgrAccEdit->SetValue(fret->BkgrAcc);
  FBkgrDonEdit->SetValue(fret->BkgrDon);
  FCrossTalkEdit->SetValue(fret->CrossTalk);
  FDirExcEdit->SetValue(fret->DirExc);
  FGamma_StStEdit->SetValue(fret->GammaStSt);
  FFRETBins->SetValue(fret->PixBinning());
}

TStStCorrections TStStFRETAnalysisWin::InterfaceCorrections(const TImgAnaITF* Itf) const {
  const auto* fret = dynamic_cast<const TStStFRET*>(Itf);
  if (!fret) return {};
  // Filled by position, so the order must stay acceptor, donor, cross talk, direct excitation,
  // gamma, as SetStStCorrections reads it. The empty return above means zeros throughout,
  // including a gamma of 0 and not the edit's default of 1.
  return {fret->BkgrAcc, fret->BkgrDon, fret->CrossTalk, fret->DirExc, fret->GammaStSt};
}

double TStStFRETAnalysisWin::GetValue(int32_t Layer, int32_t Pixel) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || Layer < 0 || Layer >= frame->Count() || !FChLayer1 || !FChLayer2) return kNaN;
  const TImageLayer* layer = frame->Items(Layer);
  const int32_t h = layer->Height();
  // Also keeps the division below from a zero height.
  if (h <= 0 || Pixel < 0) return kNaN;
  // Pixels are numbered down the columns: with a height of 100, pixel 250 is x = 2, y = 50.
  const int32_t x = Pixel / h, y = Pixel % h;
  if (x >= layer->Width() || OutsideROI(x, y)) return kNaN;
  const double sum = At(FChLayer1, x, y) + At(FChLayer2, x, y);
  // Both limits are inclusive. With a minimum of 50, intensities of 20 and 25 add up to 45 and
  // give NaN, while a sum of exactly 50 is kept.
  if (sum < FThresholdMin || sum > FThresholdMax) return kNaN;
  return RangeValue(layer, x, y);
}

double TStStFRETAnalysisWin::RangeValue(const TImageLayer* Layer, int32_t X, int32_t Y) const {
  const double v = At(Layer, X, Y);
  // The unit is chosen by the layer's name, case-sensitively: a stored 2.5e-9 with an OoM of 1e-9
  // becomes 2.5. Layer is dereferenced here, so it must not be null even though At accepts that.
  return Layer->Name().find("Fast") != std::string::npos ? v / Layer->GetOoM() : v;
}

void TStStFRETAnalysisWin::HistoSettUpdateClick(QObject* Sender) {
  UpdateThresholds(Sender);
  ApplyFRETSettings(Sender);
}

void RegisterStStFRETAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TStStFRETAnalysisWin>("TStStFRETAnalysisWin"));
}

}  // namespace vsk
