/*
 * Runs steady-state FRET imaging on top of the imaging base frame: it gates the start, builds the
 * live efficiency image and histogram for a run, and keeps both in step with the online window.
 * SetImageAnalyses clears the overview, adds the FRET views, binds them to the analysis channels
 * by role and then hooks the window's controls to ProcessFRETSettingsChanges, which the timer
 * calls as well. Display settings take another path: a change in one FRET image goes into the
 * shared FFRETLock and from there to the other FRET images.
 */
#include "ui/measurement/gui/MeasFRETImgFrame.h"


#include "data/VMRFRETResult.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/Logging.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveFRETImage.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/OnlineConfigFRETImgWin.h"
#include "ui/measurement/gui/StStSupport.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

TMeasFRETImgFrame::TMeasFRETImgFrame(QWidget* Owner) : TMeasImagingFrame(Owner) {}

TMeasFRETImgFrame::~TMeasFRETImgFrame() = default;

// The window is kept under its derived type as well as returned as the base type, so the other
// methods can read the FRET controls without a cast.
TOnlineConfigSMIWin* TMeasFRETImgFrame::CreateOnlineWindow() {
  OnlineConfigFRETWin = new TOnlineConfigFRETImgWin(this);
  return OnlineConfigFRETWin;
}

void TMeasFRETImgFrame::CreateConfigWindows() {
  // The base call has to come first: OnlineConfigFRETWin is dereferenced below without a null
  // check, so CreateOnlineWindow must have run by the time it returns.
  TMeasImagingFrame::CreateConfigWindows();
  // Only the lifetime histograms follow the window at once; the FRET controls are taken over by
  // the first run's analyses.
  OnlineConfigFRETWin->OnSaturationChange = nullptr;
}

void TMeasFRETImgFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::InitConfig(Category);
  // The slot is bound to the GUI category alone; ResetSettings tests for the same category, so the
  // two must be changed together.
  if (Category == uscGUISetting) RegisterLockSlot("FRETLock", FFRETLock);
}

void TMeasFRETImgFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasImagingFrame::ResetSettings(Category);
  if (Category == uscGUISetting) ResetLockSettings(*FFRETLock.Lock);
}

void TMeasFRETImgFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  MaxCount = 1;
  Mode = csmFRETPair;
}

void TMeasFRETImgFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  // The null test must stay in front, since InheritsFrom is called on the object. Other result
  // types, and results that arrive without a current series, get only the tags of the base class.
  if (VMRO != nullptr && CurrentSeries && VMRO->InheritsFrom(TVMROnlineFRET::StaticClass()))
    CurrentSeries->AddResultLink(*VMRO);
}

std::string TMeasFRETImgFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("FRETImg");
}

// A refusal by the base class ends the check at once. After that all three roles must occur among
// the analysis channels, in whatever order: with a donor and a FRET channel but no acceptor, the
// flags are true, true, false and the call ends in RefuseStart. A null SetupArranger leaves all
// three false and ends the same way.
bool TMeasFRETImgFrame::IsImageMeasurementAllowed() {
  if (!TMeasImagingFrame::IsImageMeasurementAllowed()) return false;
  bool donor = false, fret = false, acceptor = false;
  if (SetupArranger != nullptr)
    for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
      const TChannelType type = SetupArranger->AnalysisChannels(k).ChannelType();
      donor = donor || type == ctDonorOnly;
      fret = fret || type == ctFRET;
      acceptor = acceptor || type == ctAcceptorOnly;
    }
  if (donor && fret && acceptor) return true;
  return ststsupport::RefuseStart(
      "No suitable FRET Pair defined as fluorophore, no FRET measurement possible.\r\nSelect FRET Pair to "
      "create Analysis channels for FRET",
      std::string("No FRET Pair defined as fluorophore, no FRET measurement possible. Select FRET Pair to "
                  "create Analysis channels for FRET (Donor: ") +
          ststsupport::TrueFalse(donor) + " FRET: " + ststsupport::TrueFalse(fret) +
          " Acceptor:" + ststsupport::TrueFalse(acceptor));
}

void TMeasFRETImgFrame::MeasTimerTimer() {
  TMeasImagingFrame::MeasTimerTimer();
  // A null sender is fine here because ProcessFRETSettingsChanges ignores its argument.
  if (TickDue(FLastLiveFRETImgCall)) ProcessFRETSettingsChanges(nullptr);
}

// ---- live views ----------------------------------------------------------------------------

void TMeasFRETImgFrame::FRETSettingstoLiveView(TLiveFRETImage* Image) {
  if (Image == nullptr) return;
  ApplyLock(*FFRETLock.Lock, *Image, true);
  // An image that receives the shared settings also reports its own changes back from here on. The
  // handler captures this frame, so the frame must outlive the image's notifications.
  Image->OnSettingsChange = [this](TLiveViewBase* s) { FRETSettingsChange(s); };
}

void TMeasFRETImgFrame::FRETSettingsChange(TLiveViewBase* Sender) {
  auto* image = dynamic_cast<TLiveFRETImage*>(Sender);
  if (image == nullptr) return;
  // The lock takes the sender's settings before they are spread; in the reverse order the other
  // images would get the old ones. The sender is skipped below because it already holds them.
  TakeLock(*FFRETLock.Lock, *image, true);
  for (TLiveFRETImage* other : ListedViewsOf<TLiveFRETImage>())
    if (other != image) FRETSettingstoLiveView(other);
}

void TMeasFRETImgFrame::ProcessFRETSettingsChanges(QObject*) {
  // The timer may fire before the overview or the window exists; the call then does nothing.
  if (OverView() == nullptr || OnlineConfigFRETWin == nullptr) return;
  const TOnlineConfigFRETImgWin& win = *OnlineConfigFRETWin;
  for (TLiveFRETImage* image : ListedViewsOf<TLiveFRETImage>()) {
    image->SetCrossTalk(win.GetCrossTalk());
    image->SetGamma_StSt(win.GetGamma_StSt());
    image->SetDirExc(win.GetDirExc());
    image->SetThreshold(win.GetIntThreshold());
  }
  for (TLiveViewFRET* histogram : ListedViewsOf<TLiveViewFRET>()) {
    histogram->SetCrossTalk(win.GetCrossTalk());
    histogram->SetGamma_StSt(win.GetGamma_StSt());
    histogram->SetDirExc(win.GetDirExc());
    histogram->SetThreshold(win.GetIntThreshold());
    histogram->SetUseWeight(win.GetUseIntWeighting());
  }
}

void TMeasFRETImgFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  // This return comes before ClearLiveImages, so a missing prerequisite leaves the existing views
  // in place.
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr || OnlineConfigFRETWin == nullptr)
    return;
  TOnlineConfigFRETImgWin& win = *OnlineConfigFRETWin;
  const bool preview = IsOsciRun();
  // List indices of views, with -1 for none yet. Slots 0 and 1 take the FRET image and its
  // histogram; the array then goes on to the channel views and to AddTraceDecayAndSelect.
  int32_t first[4] = {-1, -1, -1, -1};
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  // A stack of more than one step would otherwise end at the first step's photon limit.
  if (MultiStepFastZ()) writer->SetCountsPerPixelLimit(0);
  // Both pointers are set in the same branch, so the loop below tests only fretImage for the two.
  // They are taken before std::move hands ownership to the overview.
  TLiveFRETImage* fretImage = nullptr;
  TLiveViewFRET* fretHistogram = nullptr;
  if (HasFRETChannels) {
    auto image = std::make_unique<TLiveFRETImage>();
    fretImage = image.get();
    FRETSettingstoLiveView(fretImage);
    // Starting values in the order donor 0, FRET 1, acceptor 2; the channel loop replaces them
    // with the real indices.
    fretImage->IdxAD = 1;
    fretImage->IdxDD = 0;
    fretImage->IdxAA = 2;
    fretImage->SetCrossTalk(win.GetCrossTalk());
    fretImage->SetGamma_StSt(win.GetGamma_StSt());
    fretImage->SetDirExc(win.GetDirExc());
    fretImage->SetThreshold(win.GetIntThreshold());
    fretImage->SetName("FRET Efficiency");
    fretImage->SetDoAutoExpBmp(win.AutoExpBmpBox());
    fretImage->SetDoAutoExpTiff(win.AutoExpTiffBox());
    fretImage->SetExportPath(win.GetExportPath());
    // The first FRET pair found names the image: a short name "A-B" gives "A-B FRET Efficiency".
    // Without a pair the general name stays.
    for (const auto& channel : VCS().VirtualChannels)
      if (channel && channel->CE && channel->CE->IsFRETPair()) {
        fretImage->SetName(channel->CE->FShortName + " FRET Efficiency");
        break;
      }
    first[0] = overview->AddLiveImage(std::move(image), win.ImageVisible() || preview);
    auto histogram = std::make_unique<TLiveViewFRET>();
    fretHistogram = histogram.get();
    histogram->SetSDVRWriter(writer);
    histogram->SetIdxAD(1);
    histogram->SetIdxDD(0);
    histogram->SetCrossTalk(win.GetCrossTalk());
    histogram->SetGamma_StSt(win.GetGamma_StSt());
    histogram->SetDirExc(win.GetDirExc());
    histogram->SetThreshold(win.GetIntThreshold());
    histogram->SetUseWeight(win.GetUseIntWeighting());
    histogram->SetName("FRET Efficiency Histogram");
    first[1] = overview->AddLiveImage(std::move(histogram), win.GetFRETHistVis(preview));
  } else {
    LogWarn(GUILogSource(), ClassName() + ": no FRET channels, no FRET image and no FRET histogram");
  }
  const bool fastZViews = ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetCSMIdx() == 4;
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    const TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
    // A channel without a real PIE index gets neither a fast analysis nor views, and its role
    // keeps the index it had.
    if (pie < 0) continue;
    const int32_t f = AddChannelFastAnalysis(k, pie);
    // The last channel of a role gives the FRET views its intensity.
    if (fretImage != nullptr) {
      // With two donor channels whose f is 0 and then 3, IdxDD ends at 3. The views take f rather
      // than k, as the two need not match once a channel has been skipped.
      switch (channel.ChannelType()) {
        case ctDonorOnly:
          fretImage->IdxDD = f;
          fretHistogram->SetIdxDD(f);
          break;
        case ctFRET:
          fretImage->IdxAD = f;
          fretHistogram->SetIdxAD(f);
          break;
        case ctAcceptorOnly:
          fretImage->IdxAA = f;
          fretHistogram->SetIdxAA(f);
          break;
        default:
          break;
      }
    }
    AddChannelViews(k, f, win.ImageVisible(), win.HistogramVisible() || preview, fastZViews, first);
  }
  AddTraceDecayAndSelect(first);
  // From now on the five FRET controls act on the running views directly.
  for (TDragFrame* control : std::initializer_list<TDragFrame*>{win.CrossTalk, win.Gamma_StSt, win.DirExc,
                                                                win.IntThresholdEdit, win.UseIntWeighting}) {
    control->setVisible(true);
    // The handler looks up the listed views at each call and holds no view pointer, so it stays
    // valid after a later set-up has replaced the views.
    control->SetOnContentChange([this](QObject* s) { ProcessFRETSettingsChanges(s); });
  }
}

}  // namespace vsk
