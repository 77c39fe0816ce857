// The customized mode's template kinds beyond images and traces: correlation, bursts, the FRET
// and anisotropy images and histograms, the multi-channel and calculated images, series traces
// and the detector array's view. Each makes its online analysis and its view for one start.

#include <algorithm>

#include "analysis/BurstFinder.h"
#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/CalcImageLive.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/FCSLiveView.h"
#include "liveview/ISMCountRates.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/LiveRGBImage.h"
#include "liveview/SeriesTraceFCS.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBursts.h"
#include "liveview/gui/PreLiveFRET.h"
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveTraces.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"

namespace vsk {

namespace {

// Builds live views from templates: an Add method casts the template to its own kind, turns the
// chosen analysis channels into indices or record channel sets, configures a view and hands it to
// AddAndLink. A template of another kind, or one whose preconditions fail, gets no view. Image and
// pixel histogram kinds depend on the current measurement's SDVR writer, which is looked up anew
// for each of them, while correlation and burst kinds add an analysis to the measurement. The
// burst kinds share one BurstFinder, made by the first that needs it. Series traces read the
// correlation views already listed in the overview, so those have to exist first.
TSDVRWriterAnalysis* PixelWriter() {
  return CurrentMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter()) : nullptr;
}

}  // namespace

// Guards the calls to SetupArranger->AnalysisChannels, since a template's role may hold a negative
// index or one beyond the channels the arranger has now. With 4 channels, 0 to 3 pass and -1 and 4
// fail.
bool TMeasCustomizedModeFrame::IsAnalysisChannel(int32_t AnalysisIdx) const {
  return AnalysisIdx >= 0 && AnalysisIdx < SetupArranger->NumAnalysisChannels();
}

// Gives -1 for a role without a valid channel, so FastAnalysisOf is not asked for it and callers
// can test the result for being negative.
int32_t TMeasCustomizedModeFrame::RoleFastAnalysis(int32_t AnalysisIdx, bool SumFrames) {
  return IsAnalysisChannel(AnalysisIdx) ? FastAnalysisOf(AnalysisIdx, SumFrames) : -1;
}

std::bitset<256> TMeasCustomizedModeFrame::RecordSetOfAllInputs(int32_t AnalysisIdx) const {
  // Without the window check: the photons of an input outside every window still count.
  std::bitset<256> set;
  // An invalid index yields the empty set, which BurstRole turns into its own "no channel" value.
  if (!IsAnalysisChannel(AnalysisIdx)) return set;
  TAnalysisChannel& c = SetupArranger->AnalysisChannels(AnalysisIdx);
  // The window belongs to the analysis channel, so one value serves the whole loop over its
  // inputs.
  const int32_t w = PIEIdxToRealPIE(c.PIEIndex());
  for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
    if (!c.TCSPCChnlActive(i)) continue;
    const int32_t l = PIEMaker().LogChannel(i, w);
    // Record channel numbers are the logical channel plus one, so logical channel 4 sets bit 5 and
    // bit 0 stays clear. The upper test keeps the index inside the 256 bits: 254 sets bit 255, and
    // 255 is left out.
    if (l >= 0 && l + 1 <= 255) set.set(static_cast<size_t>(l + 1));
  }
  return set;
}

// ---- images and histograms of the per-pixel writer ---------------------------------------------

void TMeasCustomizedModeFrame::AddLTFRET(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  const auto* lt = dynamic_cast<const TPreLiveLTFRET*>(&Template);
  // The view works on one analysis channel, the one FirstChannelOf picks. A negative result ends
  // the method before a view is made, which is why FastAnalysisOf can be called below without the
  // guard in RoleFastAnalysis.
  const int32_t c = FirstChannelOf(Template, true);
  if (lt == nullptr || c < 0) return;
  auto view = std::make_unique<TLiveLTFRETImage>();
  view->SetDonorOnlyLT(lt->DonorOnlyLT());
  view->SetFastAnalysisIdx(FastAnalysisOf(c, ImageSumFrames(Template)));
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddLTFRETHisto(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  const auto* lt = dynamic_cast<const TPreLiveLTFRETHisto*>(&Template);
  const int32_t c = FirstChannelOf(Template, true);
  if (lt == nullptr || c < 0) return;
  auto view = std::make_unique<TLTFRETHistoLiveView>();
  view->SetDonorOnlyLT(lt->DonorOnlyLT());
  // Unlike the image kinds, which ask ImageSumFrames about the template, the histogram kinds sum
  // frames in every run that is not a preview.
  view->FastAnalysisIdx = FastAnalysisOf(c, !IsOsciRun());
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddRGBImage(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  auto* rgb = dynamic_cast<TPreLiveRGB*>(&Template);
  if (rgb == nullptr) return;
  const bool sum = ImageSumFrames(Template);
  auto view = std::make_unique<TLiveRGBImage>();
  static const TRGBColor kColours[6] = {rcRed, rcGreen, rcBlue, rcCyan, rcMagenta, rcYellow};
  // Colours follow the order of the template's roles and stop at whichever is smaller, six or the
  // number of roles. A template with three roles sets red, green and blue and leaves the other
  // three colours untouched. A role without a valid channel is set to -1 with an empty name, and
  // the image is linked even if no role has a channel.
  for (int32_t k = 0; k < 6 && k < rgb->NumRoles(); ++k) {
    const int32_t c = rgb->Channels[static_cast<size_t>(k)];
    if (IsAnalysisChannel(c))
      view->SetChannel(kColours[k], FastAnalysisOf(c, sum), SetupArranger->AnalysisChannels(c).Name());
    else
      view->SetChannel(kColours[k], -1, std::string());
  }
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddCalcImage(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  auto* calc = dynamic_cast<TPreLiveCalc*>(&Template);
  // Both operands are read by position below, so a template with fewer than two roles has to be
  // turned away first. An operand without a valid channel is still passed on as -1 and does not
  // prevent the view.
  if (calc == nullptr || calc->NumRoles() < 2) return;
  const bool sum = ImageSumFrames(Template);
  auto view = std::make_unique<TCalcImageLive>();
  view->SetFastAnalysisIdx1(RoleFastAnalysis(calc->Channels[0], sum));
  view->SetFastAnalysisIdx2(RoleFastAnalysis(calc->Channels[1], sum));
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddStStFRET(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  auto* fret = dynamic_cast<TPreLiveStStFRET*>(&Template);
  if (fret == nullptr) return;
  const bool sum = ImageSumFrames(Template);
  auto view = std::make_unique<TLiveFRETImage>();
  view->SetCrossTalk(fret->Alpha());
  view->SetGamma_StSt(fret->Gamma());
  view->SetDirExc(fret->Delta());
  view->SetThreshold(fret->Threshold());
  // The roles are indexed with the burst FRET template's enumerators, so this template must keep
  // its donor, FRET and acceptor channels in the same order.
  view->IdxDD = RoleFastAnalysis(fret->Channels[TPreLiveBurstFRET::fcDonor], sum);
  view->IdxAD = RoleFastAnalysis(fret->Channels[TPreLiveBurstFRET::fcFRET], sum);
  // The acceptor is optional: without a channel it becomes -1 and the image is still shown.
  view->IdxAA = RoleFastAnalysis(fret->Channels[TPreLiveBurstFRET::fcAcceptor], sum);
  // The efficiency needs the donor and the FRET channel.
  if (view->IdxAD < 0 || view->IdxDD < 0) return;
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddStStFRETHisto(TPreLiveBase& Template) {
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (writer == nullptr) return;
  auto* fret = dynamic_cast<TPreLiveStStFRETHisto*>(&Template);
  if (fret == nullptr) return;
  const bool sum = !IsOsciRun();
  auto view = std::make_unique<TLiveViewFRET>();
  view->SetCrossTalk(fret->Alpha());
  view->SetGamma_StSt(fret->Gamma());
  view->SetDirExc(fret->Delta());
  view->SetThreshold(fret->Threshold());
  view->SetSDVRWriter(writer);
  view->SetIdxDD(RoleFastAnalysis(fret->Channels[TPreLiveBurstFRET::fcDonor], sum));
  view->SetIdxAD(RoleFastAnalysis(fret->Channels[TPreLiveBurstFRET::fcFRET], sum));
  // The histogram works from the donor and FRET channels alone. It gets no acceptor index,
  // whatever the template's acceptor role holds, whereas the image above passes that role on.
  view->SetIdxAA(-1);
  // Returning here destroys the view, which nothing else refers to yet. The indices are read back
  // from the view, so they must be set before this test.
  if (view->IdxAD() < 0 || view->IdxDD() < 0) return;
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddStStAniso(TPreLiveBase& Template) {
  if (PixelWriter() == nullptr) return;
  auto* aniso = dynamic_cast<TPreLiveStStAniso*>(&Template);
  if (aniso == nullptr) return;
  const bool sum = ImageSumFrames(Template);
  auto view = std::make_unique<TLiveAnisotropyImage>();
  view->SetGFac(aniso->GFactor());
  view->SetL1(aniso->L1());
  view->SetL2(aniso->L2());
  view->SetThreshold(aniso->Threshold());
  view->IdxPara = RoleFastAnalysis(aniso->Channels[TPreLiveStStAniso::acPara], sum);
  view->IdxPerp = RoleFastAnalysis(aniso->Channels[TPreLiveStStAniso::acPerp], sum);
  // Anisotropy compares two polarisations, so unlike the optional acceptor of the FRET image, both
  // roles must have a channel.
  if (view->IdxPara < 0 || view->IdxPerp < 0) return;
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddStStAnisoHisto(TPreLiveBase& Template) {
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (writer == nullptr) return;
  // The histogram's template is accepted through the image template's type and shares its
  // parameters and its order of roles.
  auto* aniso = dynamic_cast<TPreLiveStStAniso*>(&Template);
  if (aniso == nullptr) return;
  const bool sum = !IsOsciRun();
  auto view = std::make_unique<TLiveViewAniso>();
  view->SetGFactor(aniso->GFactor());
  view->SetFL1(aniso->L1());
  view->SetFL2(aniso->L2());
  view->SetThreshold(aniso->Threshold());
  view->SetSDVRWriter(writer);
  view->SetIndexPara(RoleFastAnalysis(aniso->Channels[TPreLiveStStAniso::acPara], sum));
  view->SetIndexPerp(RoleFastAnalysis(aniso->Channels[TPreLiveStStAniso::acPerp], sum));
  if (view->IndexPara() < 0 || view->IndexPerp() < 0) return;
  AddAndLink(Template, std::move(view), true);
}

// ---- correlation ---------------------------------------------------------------------------------

void TMeasCustomizedModeFrame::AddFCS(TPreLiveBase& Template) {
  // The order matters here: the kernel is loaded before the measurement receives the tracer, the
  // view is linked before InitFCS runs, and the view restarts last, once the tracer has been
  // initialised.
  auto* fcs = dynamic_cast<TPreLiveFCS*>(&Template);
  if (fcs == nullptr || !CurrentMeasurement) return;
  int32_t a = fcs->ChannelA(), b = fcs->ChannelB();
  // One valid channel is enough and is then correlated with itself. With A = 1 and B = -1, B
  // becomes 1; with A = -1 and B = 2, A becomes 2. If neither is valid, both tests leave an
  // invalid index and the next one ends the method.
  if (!IsAnalysisChannel(b)) b = a;
  if (!IsAnalysisChannel(a)) a = b;
  if (!IsAnalysisChannel(a)) {
    LogWarn(GUILogSource(), "Customized FCS Analysis without any channels");
    return;
  }
  const bool preview = IsOsciRun();
  TTCSPCDevice* device = ActiveTCSPC();
  auto owned = std::make_unique<TFCSTracer>();
  // The PIE maker is handed over only if there is more than one window to tell apart.
  if (PIEMaker().NumPIEWindows() > 1) owned->SetPIEMaker(&PIEMaker());
  owned->SetIntegrationTime(1.0f);
  owned->ChannelA = RecordChannelSet(a);
  owned->ChannelB = RecordChannelSet(b);
  // FLCS filters need the micro times of T3 records.
  const bool flcs = fcs->GetFLCSBkgr() && !preview && device != nullptr && device->MeasMode() == T3;
  std::string message;
  // On failure the tracer is still owned by this method and is freed on return, so the measurement
  // carries no half-prepared analysis.
  if (!owned->OFR()->LoadKernel(message, flcs)) {
    LogError(GUILogSource(), "Error Load FCS Analyse:" + message);
    PromptMessage(mtError, QString::fromStdString("Error Load FCS Analyse:" + message), this);
    return;
  }
  // Ownership passes to the measurement here. From now on the tracer is a plain pointer that the
  // views share without owning it, so it must not be used beyond the measurement's life.
  TFCSTracer* tracer = CurrentMeasurement->AddAnalysis(std::move(owned));
  const std::string nameA = SetupArranger->AnalysisChannels(a).Name();
  const std::string nameB = SetupArranger->AnalysisChannels(b).Name();
  tracer->SetCurveLength(fcs->GetCurvePoints());
  // A lag of 0 leaves the correlator without a single lag bin.
  tracer->SetMaxLagTime(std::max(fcs->GetMaxLagTime(), 0.001));
  // Shared by the fitting and the plain branch, which both run it between linking and restarting
  // the view. A failed InitFCS is logged and the view stays linked; without a device the step is
  // skipped.
  auto init = [&] {
    if (device != nullptr && !tracer->InitFCS(*device))
      LogError(GUILogSource(), "Error Init FCS Analyse: " + tracer->LastError());
  };
  // A preview takes the plain branch below even if the template asks for fitting.
  if (!preview && fcs->WithFitting()) {
    tracer->FDoFitting = true;
    tracer->SetUseFLCS(flcs);
    auto view = std::make_unique<TFCSFitLiveView>();
    // The three flags serve twice: they choose the curves the view shows and, further down, the
    // curves the GPU fit uses.
    const bool showA = fcs->GetVisibleCurves(0), showB = fcs->GetVisibleCurves(1), showAB = fcs->GetVisibleCurves(2);
    view->SetShowA(showA);
    view->SetShowB(showB);
    view->SetShowAB(showAB);
    view->SetFCSTracer(tracer);
    view->SetNameA(nameA);
    view->SetNameB(nameB);
    // GPUFit may give null, in which case the view is still shown and these settings are skipped.
    if (TFCSGPUFitResult* fit = tracer->GPUFit()) {
      fit->UseA = showA;
      fit->UseB = showB;
      fit->UseAB = showAB;
      // The effective volumes and the plotted model come from the fit configuration window. As
      // long as that window has not been created, the fit result keeps the values it already has.
      if (FitterConfigFCSWin != nullptr) {
        fit->VEffAA = FitterConfigFCSWin->VEffAA();
        fit->VEffBB = FitterConfigFCSWin->VEffBB();
        fit->VEffAB = FitterConfigFCSWin->VEffAB();
        fit->PlottedFitModel = FitterConfigFCSWin->SelectedFCSModesGPU();
      }
    }
    TLiveViewBase* shown = AddAndLink(Template, std::move(view), true);
    if (shown != nullptr) shown->SetName("FCS");
    // This runs even if AddAndLink gave no view, because the tracer already belongs to the
    // measurement and has to be ready for it.
    init();
    if (shown != nullptr) shown->Restart();
    return;
  }
  tracer->FDoFitting = false;
  tracer->SetUseFLCS(preview ? false : flcs);
  auto view = std::make_unique<TFCSLiveView>();
  view->SetFCSTracer(tracer);
  view->SetAsOszi(preview);
  view->SetShowA(fcs->GetVisibleCurves(0));
  // One channel correlated with itself has no second curve and no cross curve.
  view->SetShowB(b != a && fcs->GetVisibleCurves(1));
  view->SetShowAB(b != a && fcs->GetVisibleCurves(2));
  view->SetNameA(nameA);
  view->SetNameB(nameB);
  TLiveViewBase* shown = AddAndLink(Template, std::move(view), !preview);
  if (shown != nullptr) shown->SetName("FCS");
  init();
  if (shown != nullptr) shown->Restart();
}

// ---- bursts --------------------------------------------------------------------------------------

void TMeasCustomizedModeFrame::CreateBurstFinder() {
  // Safe to call repeatedly: the first burst template of a measurement makes the finder and later
  // ones reuse it, so the label and the limit are set once. Without a measurement BurstFinder
  // stays null, and callers must test for that afterwards.
  if (BurstFinder != nullptr || !CurrentMeasurement) return;
  BurstRedLabelP->clear();
  BurstRedLabelP->show();
  auto finder = std::make_unique<TBurstFinder>();
  if (PIEMaker().NumPIEWindows() > 1) finder->SetPIEMaker(&PIEMaker());
  BurstFinder = CurrentMeasurement->AddAnalysis(std::move(finder));
  // isVisibleTo asks whether the box would show if the frame did, so a frame that is itself hidden
  // at the start does not cancel the limit. A box hidden within the frame does, even if it is
  // ticked.
  if (UseBurstredlimitP->isVisibleTo(this) && UseBurstredlimitP->isChecked()) {
    // The limit is a whole percentage, rounded to the nearest: 49.6 becomes 50.
    BurstFinder->BurstReductionLimit = static_cast<int32_t>(std::lround(BurstRedLimitEditP->Value()));
    LogInfo(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(BurstRedLimitEditP->Value(), 0) +
                                "% Burst reduction.");
  } else {
    // A negative limit marks that no stop by burst reduction was asked for.
    BurstFinder->BurstReductionLimit = -1;
  }
}

int32_t TMeasCustomizedModeFrame::BurstRole(int32_t AnalysisIdx) {
  // A missing role is 0 here, not the -1 that RoleFastAnalysis gives. An index beyond the
  // arranger's channels passes this test but produces an empty set below, so it ends as 0 too.
  if (AnalysisIdx < 0 || BurstFinder == nullptr) return 0;
  const std::bitset<256> set = RecordSetOfAllInputs(AnalysisIdx);
  return set.none() ? 0 : BurstFinder->AddFastAnalysis(set, AnalysisIdx);
}

void TMeasCustomizedModeFrame::AddBurstFRET(TPreLiveBase& Template) {
  auto* fret = dynamic_cast<TPreLiveBurstFRET*>(&Template);
  // These tests come before CreateBurstFinder, so a preview or a template of another kind adds no
  // finder to the measurement and leaves the reduction label alone.
  if (fret == nullptr || IsOsciRun()) return;
  CreateBurstFinder();
  if (BurstFinder == nullptr) return;
  auto view = std::make_unique<TLiveBurstAnalysis>();
  view->SetBurstFinder(BurstFinder);
  // BurstRole registers the channel's record set with the shared finder and gives the index under
  // which the view reads it. Roles without a channel become 0 and do not stop the view from being
  // linked.
  view->SetDemDexIdx(BurstRole(fret->Channels[TPreLiveBurstFRET::fcDonor]));
  view->SetAemDexIdx(BurstRole(fret->Channels[TPreLiveBurstFRET::fcFRET]));
  view->SetAemAexIdx(BurstRole(fret->Channels[TPreLiveBurstFRET::fcAcceptor]));
  view->SetCorrHistVisible(fret->IsVisibleCorrFRET());
  view->SetSmoothingFactor(static_cast<float>(fret->SmoothingFactor()));
  view->SetMinNumPhotons(fret->MinCpB());
  view->SetCountRateMeter(CountRateMeter);
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::Add1DBurstFRET(TPreLiveBase& Template) {
  auto* fret = dynamic_cast<TPreLive1DBurstFRET*>(&Template);
  if (fret == nullptr || IsOsciRun()) return;
  CreateBurstFinder();
  if (BurstFinder == nullptr) return;
  auto view = std::make_unique<TLive1DBurstFRETAnalysis>();
  view->SetBurstFinder(BurstFinder);
  // This kind uses the donor and FRET roles; the acceptor role is not registered for it.
  view->SetDemDexIdx(BurstRole(fret->Channels[TPreLiveBurstFRET::fcDonor]));
  view->SetAemDexIdx(BurstRole(fret->Channels[TPreLiveBurstFRET::fcFRET]));
  view->SetMinNumPhotons(fret->MinCpB());
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddBurstAniso(TPreLiveBase& Template) {
  auto* aniso = dynamic_cast<TPreLiveBurstAniso*>(&Template);
  if (aniso == nullptr || IsOsciRun()) return;
  CreateBurstFinder();
  if (BurstFinder == nullptr) return;
  auto view = std::make_unique<TLiveBurstAnisoAnalysis>();
  view->SetBurstFinder(BurstFinder);
  // The roles are indexed with the steady-state anisotropy template's enumerators, so both
  // templates must keep the parallel and perpendicular channels in the same order.
  view->SetParaIdx(BurstRole(aniso->Channels[TPreLiveStStAniso::acPara]));
  view->SetPerpIdx(BurstRole(aniso->Channels[TPreLiveStStAniso::acPerp]));
  view->SetGFactor(aniso->GFactor());
  view->SetL1(aniso->L1());
  view->SetL2(aniso->L2());
  // The template's threshold serves as the minimum number of photons of a burst here, whereas the
  // anisotropy image and histogram receive it as their own threshold.
  view->SetMinNumPhot(aniso->Threshold());
  view->SetCountRateMeter(CountRateMeter);
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddBurstHisto(TPreLiveBase& Template) {
  // The template's type is not checked because nothing is read from it; it is merely passed on to
  // AddAndLink.
  if (IsOsciRun()) return;
  CreateBurstFinder();
  if (BurstFinder == nullptr) return;
  auto view = std::make_unique<TLiveBurstTrace>();
  view->SetBurstFinder(BurstFinder);
  // The trace covers the full channel set and is handed to the count rate meter, with the view
  // keeping the returned pointer. Without a meter the view has the burst finder alone.
  if (CountRateMeter != nullptr) {
    auto rates = std::make_unique<TChannelCountRateTrace>();
    TChannelSet all;
    all.set();
    rates->SetChannels(all);
    rates->SetIntegrationTime(0.001f);
    view->SetCRMAnalysis(CountRateMeter->AddCRMAnalysis(std::move(rates)));
  }
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::UpdateBurstReduction() {
  if (BurstFinder == nullptr) return;
  const int32_t r = BurstFinder->GetBurstReduction();
  // A reduction of zero or less blanks the label instead of showing 0%, and a value above 100 is
  // shown as 100%.
  BurstRedLabelP->setText(r <= 0 ? QString() : QString::number(std::clamp(r, 0, 100)) + "%");
}

// ---- series and the detector array ---------------------------------------------------------------

void TMeasCustomizedModeFrame::AddSeriesTrace(TPreLiveBase& Template) {
  const auto* trace = dynamic_cast<const TPreLiveSeriesTrace*>(&Template);
  if (trace == nullptr || !CurrentSeries || IsOsciRun()) return;
  IOverviewPanel* overview = OverView();
  // k is the slot in the series' value list for the next trace. It starts at the number of series
  // traces already linked, so a second template continues the numbering: with two linked, its
  // first trace takes slot 2.
  int32_t k = 0;
  for (int32_t i = 0; i < OnlineLiveViewLinks.Count(); ++i)
    if (dynamic_cast<TSeriesTraceFCS*>(OnlineLiveViewLinks.Link(i).LiveView) != nullptr) ++k;
  // The cap keeps j at 255 or below, the highest bit tested in the template's channel set.
  const int32_t n = std::min(SetupArranger->NumAnalysisChannels(), 256);
  for (int32_t j = 0; j < n; ++j) {
    if (!trace->Channels.test(static_cast<size_t>(j))) continue;
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(j);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    if (w < 0) continue;
    // One trace is made per active input, not per analysis channel, so a channel that combines two
    // inputs can give two traces, each with its own value slot.
    for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      const int32_t l = PIEMaker().LogChannel(i, w);
      if (l < 0) continue;
      std::vector<std::unique_ptr<TSeriesValue>>& values = CurrentSeries->SeriesValues;
      // Appending one value is normal: with 2 values and k = 2 nothing is logged. With k = 3 a
      // slot is missing in between, so the warning appears and the loop below fills slots 2 and 3.
      if (k - 1 >= static_cast<int32_t>(values.size()))
        LogWarn(GUILogSource(), "SeriesTrace. Unexpected number of new values.");
      while (static_cast<int32_t>(values.size()) <= k) {
        auto value = std::make_unique<TSeriesFCSValue>();
        // A value is sized for the number of measurements in the series, and the series owns it;
        // the view receives a plain pointer.
        value->SetSeriesSize(CurrentSeries->NumberOfMeasurements());
        values.push_back(std::move(value));
      }
      // Value k belongs to this trace; one of another kind cannot be drawn as one.
      auto* fcsValue = dynamic_cast<TSeriesFCSValue*>(values[static_cast<size_t>(k)].get());
      if (fcsValue == nullptr) {
        LogWarn(GUILogSource(), "SeriesTrace. Unexpected number of new values.");
        // The slot is passed over rather than replaced, because the value in it belongs to
        // something else.
        ++k;
        continue;
      }
      auto view = std::make_unique<TSeriesTraceFCS>();
      view->SetSeriesValue(fcsValue);
      // The same shift by one as in RecordSetOfAllInputs, from logical channel to record channel
      // number.
      view->SetChannel(l + 1);
      view->SetCountRateMeter(CountRateMeter);
      view->SetShowIntensity(trace->SeriesTrCustomIntensity());
      view->SetShowFastLT(trace->SeriesTrCustomFastLT());
      view->SetShowMolBright(trace->SeriesTrCustomMolBright());
      if (overview != nullptr)
        for (TLiveViewBase* listed : overview->ListedLiveViews()) {
          TFCSTracer* tracer = nullptr;
          bool useA = false, useB = false;
          if (auto* fit = dynamic_cast<TFCSFitLiveView*>(listed)) {
            tracer = fit->FCSTracer();
            useA = fit->ShowA();
            useB = fit->ShowB();
          } else if (auto* plain = dynamic_cast<TFCSLiveView*>(listed)) {
            tracer = plain->FCSTracer();
            useA = plain->ShowA();
            useB = plain->ShowB();
          }
          if (tracer == nullptr) continue;
          view->SetFCSTracer(tracer);
          view->SetUseA(useA);
          // If both sides of the tracer have the same channel set, curve B would repeat curve A,
          // so it is left out even when the listed view shows it.
          view->SetUseB(useB && tracer->ChannelA != tracer->ChannelB);
        }
      // Restart has to come after the settings above and before NumSubplots is read below.
      view->Restart();
      ++k;
      // A trace with nothing to draw is dropped here. Its slot has already been counted and its
      // value stays in the series, so the next trace in this call takes the following slot.
      if (view->NumSubplots() < 1) continue;
      AddAndLink(Template, std::move(view), true);
    }
  }
}

void TMeasCustomizedModeFrame::AddISMCountRates(TPreLiveBase& Template) {
  const auto* det = dynamic_cast<const TPreLiveDetChan*>(&Template);
  if (det == nullptr) return;
  auto view = std::make_unique<TISMCountRates>();
  view->SetCountRateMeter(CountRateMeter);
  int32_t first = -1;
  // The search ends at the first array detector with a non-negative first input; further arrays
  // are not considered.
  for (int32_t d = 0; d < SetupArranger->NumDetectors() && first < 0; ++d)
    if (SetupArranger->Detectors(d).IsArray()) first = SetupArranger->Detectors(d).FirstTCSPCChnlIdx();
  // Maps record channel numbers to array elements, undoing the shift by one. With the array
  // starting at input 2, record channel 5 asks for logical channel 4; if that is real input 4, the
  // element is 2. Record channel 0 has no logical channel and gets -1.
  for (int32_t n = 0; n < 256; ++n) {
    int32_t element = -1;
    if (first >= 0 && n >= 1) {
      int32_t window = 0;
      const int32_t real = PIEMaker().RealChannel(n - 1, window);
      // Elements run from 0 to 22, so inputs before the array or past its 23rd element are marked
      // -1. The window that RealChannel reports is not used, so photons of one input count for the
      // same element in whichever window they fall.
      if (real >= 0 && real - first >= 0 && real - first <= 22) element = real - first;
    }
    view->SetISMChannels(n, element);
  }
  const int32_t count = std::min(SetupArranger->NumAnalysisChannels(), 256);
  // The view's channels are the union of the record sets of the chosen analysis channels, so an
  // input shared by two of them is included once.
  for (int32_t c = 0; c < count; ++c)
    if (det->Channels.test(static_cast<size_t>(c))) view->Channels |= RecordChannelSet(c);
  AddAndLink(Template, std::move(view), false);
}

}  // namespace vsk
