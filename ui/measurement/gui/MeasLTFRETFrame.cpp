/*
 * Builds the live views and settings of a lifetime-based FRET run on top of the imaging frame. The
 * donor-only lifetime reaches the online window from the FRET pair behind a donor-only channel,
 * and goes on from there to the image and the FRET histogram, either when the views are built or
 * through the window's change events. The views belong to the overview; this class keeps only a
 * raw pointer to the FRET image, renewed with each SetImageAnalyses. One colour-scale lock is
 * shared by the lifetime-FRET images: a change in one is taken into the lock and copied from there
 * to the others.
 */
#include "ui/measurement/gui/MeasLTFRETFrame.h"

#include "data/VMRFRETResult.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/Logging.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveLTFRETImage.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/OnlineConfigLTFRETWin.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

TMeasLTFRETFrame::TMeasLTFRETFrame(QWidget* Owner) : TMeasImagingFrame(Owner) {}

TMeasLTFRETFrame::~TMeasLTFRETFrame() = default;

TOnlineConfigSMIWin* TMeasLTFRETFrame::CreateOnlineWindow() {
  // The window is also kept under its own type, so that the handlers here reach the donor-only and
  // FRET histogram settings without a cast. The pointer is null until this has run, which is why
  // several methods test it first.
  OnlineConfigLTFRETWin = new TOnlineConfigLTFRETWin(this);
  return OnlineConfigLTFRETWin;
}

void TMeasLTFRETFrame::CreateConfigWindows() {
  // Must come first: the lines below use OnlineConfigLTFRETWin without a null test, so
  // CreateOnlineWindow has to have run by then.
  TMeasImagingFrame::CreateConfigWindows();
  // This type follows the saturation limit of its images only at the start.
  OnlineConfigLTFRETWin->OnSaturationChange = nullptr;
  OnlineConfigLTFRETWin->OnDonorOnlyChange = [this](QObject* s) { DonorOnlyLTEvent(s); };
  OnlineConfigLTFRETWin->OnFRETHistSettingsChange = [this](QObject* s) { FRETHistChangeEvent(s); };
}

void TMeasLTFRETFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::InitConfig(Category);
  // Only the GUI category holds the lock. Once registered it is owned by the store, so other code
  // must go through FLTFRETLock.Lock and not through Own.
  if (Category == uscGUISetting) RegisterLockSlot("LTFRETLock", FLTFRETLock);
}

void TMeasLTFRETFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasImagingFrame::ResetSettings(Category);
  if (Category == uscGUISetting) ResetLockSettings(*FLTFRETLock.Lock);
}

void TMeasLTFRETFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  MaxCount = 1;
  Mode = csmFRETPair;
}

void TMeasLTFRETFrame::PrepareVirtualChannels(TVirtualChannelSelector& Selector) {
  TMeasImagingFrame::PrepareVirtualChannels(Selector);
  // Set after the base call, so that this mode is the one that stands.
  Selector.SetMode(vmLTFRET);
}

void TMeasLTFRETFrame::PrepareDevicefromChromophores() {
  TMeasImagingFrame::PrepareDevicefromChromophores();
  // Runs after the base step, so the lifetimes are taken from the virtual channels as they stand
  // after it.
  DonorOnlyFromVirtualChannels();
}

void TMeasLTFRETFrame::DonorOnlyFromVirtualChannels() {
  if (SetupArranger == nullptr || OnlineConfigLTFRETWin == nullptr) return;
  const auto& channels = VCS().VirtualChannels;
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    if (SetupArranger->AnalysisChannels(k).ChannelType() != ctDonorOnly) continue;
    // Analysis channel k is paired with virtual channel k by position. The lists may differ in
    // length and entries may be null: with three analysis channels and two virtual channels, k = 2
    // is skipped.
    if (k >= static_cast<int32_t>(channels.size()) || !channels[static_cast<size_t>(k)]) continue;
    const auto* pair = dynamic_cast<const TFRETPairEntry*>(channels[static_cast<size_t>(k)]->CE.get());
    // An entry that is not a FRET pair leaves the window's value alone. With several donor-only
    // channels, the last one is written last.
    if (pair != nullptr) OnlineConfigLTFRETWin->SetDonorOnlyLT(false, pair->GetLT(0));
  }
}

void TMeasLTFRETFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  // Only FRET image results are linked, and only while a series runs; a single measurement has no
  // CurrentSeries and links nothing.
  if (VMRO != nullptr && CurrentSeries && VMRO->InheritsFrom(TVMROnlineFRETImg::StaticClass()))
    CurrentSeries->AddResultLink(*VMRO);
}

std::string TMeasLTFRETFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("FLIMFRET");
}

// ---- live views ----------------------------------------------------------------------------

void TMeasLTFRETFrame::LTFRETSettingstoLiveView(TLiveLTFRETImage* Image) {
  if (Image == nullptr) return;
  // This type keeps no colour flag.
  ApplyLock(*FLTFRETLock.Lock, *Image, false);
  // Set after ApplyLock, so applying the lock to a new image cannot call back into
  // LTFRETSettingsChange.
  Image->OnSettingsChange = [this](TLiveViewBase* s) { LTFRETSettingsChange(s); };
}

void TMeasLTFRETFrame::LTFRETSettingsChange(TLiveViewBase* Sender) {
  auto* image = dynamic_cast<TLiveLTFRETImage*>(Sender);
  if (image == nullptr) return;
  // The lock has to take the sender's choice before the loop, because the other images are set
  // from the lock and not from the sender. The sender itself is left out, as it already shows that
  // choice.
  TakeLock(*FLTFRETLock.Lock, *image, false);
  for (TLiveLTFRETImage* other : ListedViewsOf<TLiveLTFRETImage>())
    if (other != image) LTFRETSettingstoLiveView(other);
}

void TMeasLTFRETFrame::DonorOnlyLTEvent(QObject*) {
  if (OverView() == nullptr || OnlineConfigLTFRETWin == nullptr) return;
  // Read once for the kind of run in progress, so that image and histogram compare with the same
  // donor lifetime.
  const double donor = OnlineConfigLTFRETWin->GetDonorOnlyLT(IsOsciRun());
  for (TLiveLTFRETImage* image : ListedViewsOf<TLiveLTFRETImage>()) image->SetDonorOnlyLT(donor);
  for (TLTFRETHistoLiveView* histogram : ListedViewsOf<TLTFRETHistoLiveView>())
    histogram->SetDonorOnlyLT(donor);
}

void TMeasLTFRETFrame::FRETHistChangeEvent(QObject*) {
  if (OverView() == nullptr || OnlineConfigLTFRETWin == nullptr) return;
  TOnlineConfigLTFRETWin& win = *OnlineConfigLTFRETWin;
  const bool m = IsOsciRun();
  for (TLTFRETHistoLiveView* view : ListedViewsOf<TLTFRETHistoLiveView>()) {
    view->SetMaxFRETEffAuto(win.GetFRETHistAutoMaxLT(m));
    // The maximum flows in one of two directions. In automatic mode the view's own value is
    // written to the window for display; otherwise the window's value is forced on the view. With
    // several listed views in automatic mode, the last one's value stays in the window.
    if (view->MaxFRETEffAuto())
      win.SetFRETHistMaxLT(m, view->MaxFRETEff());
    else
      view->SetMaxFRETEff(static_cast<float>(win.GetFRETHistMaxLT(m)));
    view->SetIntensityWeighted(win.GetFRETHistIntensityWeighted(m));
  }
}

void TMeasLTFRETFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr ||
      OnlineConfigLTFRETWin == nullptr)
    return;
  TOnlineConfigLTFRETWin& win = *OnlineConfigLTFRETWin;
  const bool preview = IsOsciRun();
  const bool fastZ = MultiStepFastZ();
  int32_t first[4] = {-1, -1, -1, -1};
  // Cleared before the overview drops its images, since the overview owns the object and the
  // pointer would otherwise dangle, also when the new run has no FRET channel.
  LTFRET = nullptr;
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  // A stack of more than one step would otherwise end at the first step's photon limit.
  if (fastZ) writer->SetCountsPerPixelLimit(0);
  // Without a FRET channel there is no lifetime to compare with the donor's: no FRET views, rather
  // than views of whichever channel happens to come first.
  bool hasFRET = false;
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    // The same window test as in the channel loop below, so a FRET channel counted here is sure to
    // get a fast analysis there.
    if (channel.ChannelType() == ctFRET && PIEIdxToRealPIE(channel.PIEIndex()) >= 0) hasFRET = true;
  }
  TLTFRETHistoLiveView* fretHistogram = nullptr;
  const double donor = win.GetDonorOnlyLT(preview);
  if (hasFRET) {
    auto image = std::make_unique<TLiveLTFRETImage>();
    LTFRET = image.get();
    LTFRETSettingstoLiveView(LTFRET);
    // Index 0 is only a start value, here and for the histogram; the channel loop replaces it with
    // the analysis of a FRET channel.
    LTFRET->SetFastAnalysisIdx(0);
    LTFRET->SetName("Lifetime FRET");
    LTFRET->SetDonorOnlyLT(donor);
    LTFRET->SetDoAutoExpBmp(win.AutoExpBmpBox());
    LTFRET->SetDoAutoExpTiff(win.AutoExpTiffBox());
    LTFRET->SetExportPath(win.GetExportPath());
    // Added before the channel views, which fill only entries still at -1. The FRET image and the
    // FRET histogram thus stay the first image and first histogram from which the default view is
    // selected. The raw pointers stay usable after the move because the object itself does not
    // move.
    first[0] = overview->AddLiveImage(std::move(image), win.ImageVisible() || preview);
    auto histogram = std::make_unique<TLTFRETHistoLiveView>();
    fretHistogram = histogram.get();
    histogram->SetName("FRET Efficiency");
    histogram->FastAnalysisIdx = 0;
    histogram->SetDonorOnlyLT(donor);
    histogram->SetIntensityWeighted(win.GetFRETHistIntensityWeighted(preview));
    histogram->SetMaxFRETEffAuto(win.GetFRETHistAutoMaxLT(preview));
    histogram->SetMaxFRETEff(static_cast<float>(win.GetFRETHistMaxLT(preview)));
    first[1] = overview->AddLiveImage(std::move(histogram), win.GetFRETHistVis(preview));
  } else {
    LogWarn(GUILogSource(), ClassName() + ": no FRET channel, no lifetime-FRET image and no FRET histogram");
  }
  const bool fastZViews = ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetCSMIdx() == 4;
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
    // A channel without a PIE window in this run gets neither a fast analysis nor views.
    if (pie < 0) continue;
    const int32_t f = AddChannelFastAnalysis(k, pie);
    // The last FRET channel gives the FRET views their analysis.
    if (channel.ChannelType() == ctFRET && LTFRET != nullptr) {
      LTFRET->SetFastAnalysisIdx(f);
      fretHistogram->FastAnalysisIdx = f;
    }
    AddChannelViews(k, f, win.ImageVisible() || preview, win.HistogramVisible() || preview, fastZViews,
                    first);
  }
  // Comes last, when the image and histogram entries of `first` are settled; the trace and decay
  // are added and the default view is chosen from all four.
  AddTraceDecayAndSelect(first);
}

}  // namespace vsk
