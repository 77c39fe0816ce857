/*
 * Extends the imaging frame so that a pair of parallel and perpendicular detection channels yields
 * an anisotropy image and an anisotropy histogram. Before a run, IsImageMeasurementAllowed checks
 * that both channel types exist. SetImageAnalyses then registers a fast analysis per channel on
 * the pixel writer and builds the views on the resulting indices. While views are listed,
 * ProcessAnisoSettingsChanges copies the online window's values into them, called by that window
 * and by the measurement timer. The display lock FAnisoLock is shared by the anisotropy images, so
 * a change on one is carried to the others.
 */
#include "ui/measurement/gui/MeasAnisotropyFrame.h"

#include <QString>

#include <vector>

#include "data/VMRAnisotropyResult.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/Logging.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/OnlineConfigAnisoWin.h"
#include "ui/measurement/gui/StStSupport.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

// Removes just the word and leaves the blanks around it: "Ch1 Parallel" becomes "Ch1 ". A name
// without the word comes back unchanged.
std::string StripParallel(const std::string& Name) {
  return QString::fromStdString(Name).remove("parallel", Qt::CaseInsensitive).toStdString();
}

TMeasAnisotropyFrame::TMeasAnisotropyFrame(QWidget* Owner) : TMeasImagingFrame(Owner) {}

TMeasAnisotropyFrame::~TMeasAnisotropyFrame() = default;

TOnlineConfigSMIWin* TMeasAnisotropyFrame::CreateOnlineWindow() {
  // The typed pointer is kept beside the returned base pointer because CreateConfigWindows and the
  // view code need the anisotropy controls. CreateConfigWindows uses it without a null check, so
  // this method must have run by then.
  OnlineConfigAnisoWin = new TOnlineConfigAnisoWin(this);
  return OnlineConfigAnisoWin;
}

void TMeasAnisotropyFrame::CreateConfigWindows() {
  // The base step comes first: the handlers below are set on the online window, which has to
  // exist, and they replace whatever the base step assigned.
  TMeasImagingFrame::CreateConfigWindows();
  // The imaging timer re-applies the lifetime histograms' settings anyway.
  OnlineConfigAnisoWin->OnHistSettingsChange = nullptr;
  OnlineConfigAnisoWin->OnSaturationChange = nullptr;
  OnlineConfigAnisoWin->OnAnisoSettingsChanged = [this](QObject* s) { ProcessAnisoSettingsChanges(s); };
}

void TMeasAnisotropyFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::InitConfig(Category);
  // The lock belongs to the GUI settings, so it is registered once, for that category, and
  // ResetSettings resets it under the same category.
  if (Category == uscGUISetting) RegisterLockSlot("AnisoLock", FAnisoLock);
}

void TMeasAnisotropyFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasImagingFrame::ResetSettings(Category);
  if (Category == uscGUISetting) ResetLockSettings(*FAnisoLock.Lock);
}

void TMeasAnisotropyFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  MaxCount = 1;
  Mode = csmDefault;
}

void TMeasAnisotropyFrame::PrepareVirtualChannels(TVirtualChannelSelector& Selector) {
  TMeasImagingFrame::PrepareVirtualChannels(Selector);
  Selector.SetMode(vmAnisotropy);
}

void TMeasAnisotropyFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  // Links an online anisotropy result to the running series. Without an object or a current
  // series, or for results of another class, the base's tags are all that is added.
  if (VMRO != nullptr && CurrentSeries && VMRO->InheritsFrom(TVMROnlineAnisotropy::StaticClass()))
    CurrentSeries->AddResultLink(*VMRO);
}

std::string TMeasAnisotropyFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("AnisoImg");
}

bool TMeasAnisotropyFrame::IsImageMeasurementAllowed() {
  // A refusal by the imaging frame ends the check here, so the channel message below does not
  // follow it.
  if (!TMeasImagingFrame::IsImageMeasurementAllowed()) return false;
  bool parallel = false, perpendicular = false;
  // Without an arranger both flags stay false and the start is refused like one without suitable
  // channels.
  if (SetupArranger != nullptr)
    for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
      const TChannelType type = SetupArranger->AnalysisChannels(k).ChannelType();
      parallel = parallel || type == ctParallel;
      perpendicular = perpendicular || type == ctPerpendicular;
    }
  if (parallel && perpendicular) return true;
  const std::string text =
      "No suitable Fluorophore for Anisotropy selected, no Anisotropy measurement possible.";
  const std::string hint =
      "Select a different fluorophore create Analysis channels for Anisotropy measurement";
  // The first text has the hint on a line of its own; the second is a single line that also
  // records which of the two channel types was found.
  return ststsupport::RefuseStart(text + "\r\n" + hint,
                                  text + " " + hint + "  (Parallel: " + ststsupport::TrueFalse(parallel) +
                                      " Perpendicular: " + ststsupport::TrueFalse(perpendicular));
}

void TMeasAnisotropyFrame::MeasTimerTimer() {
  TMeasImagingFrame::MeasTimerTimer();
  if (TickDue(FLastLiveAnisoImgCall)) ProcessAnisoSettingsChanges(nullptr);
}

// ---- live views ----------------------------------------------------------------------------

void TMeasAnisotropyFrame::AnisoSettingstoLiveView(TLiveAnisotropyImage* Image) {
  if (Image == nullptr) return;
  ApplyLock(*FAnisoLock.Lock, *Image, false);
  // From here on a change made on this image comes back through AnisoSettingsChange, which spreads
  // it to the other images.
  Image->OnSettingsChange = [this](TLiveViewBase* s) { AnisoSettingsChange(s); };
}

void TMeasAnisotropyFrame::AnisoSettingsChange(TLiveViewBase* Sender) {
  auto* image = dynamic_cast<TLiveAnisotropyImage*>(Sender);
  if (image == nullptr) return;
  // The sender's state goes into the shared lock first, since AnisoSettingstoLiveView reads that
  // lock for the other images. The sender itself is left out of the loop because it already shows
  // the change.
  TakeLock(*FAnisoLock.Lock, *image, false);
  for (TLiveAnisotropyImage* other : ListedViewsOf<TLiveAnisotropyImage>())
    if (other != image) AnisoSettingstoLiveView(other);
}

void TMeasAnisotropyFrame::ProcessAnisoSettingsChanges(QObject*) {
  // The timer can call this while no overview is docked; there are no views to update then.
  if (OverView() == nullptr || OnlineConfigAnisoWin == nullptr) return;
  const TOnlineConfigAnisoWin& win = *OnlineConfigAnisoWin;
  for (TLiveAnisotropyImage* image : ListedViewsOf<TLiveAnisotropyImage>()) {
    image->SetGFac(win.GetGFactor());
    image->SetL1(win.GetL1());
    image->SetL2(win.GetL2());
    image->SetThreshold(win.GetIntThreshold());
  }
  for (TLiveViewAniso* histogram : ListedViewsOf<TLiveViewAniso>()) {
    histogram->SetGFactor(win.GetGFactor());
    histogram->SetFL1(win.GetL1());
    histogram->SetFL2(win.GetL2());
    histogram->SetThreshold(win.GetIntThreshold());
    histogram->SetUseWeight(win.GetUseIntWeighting());
  }
}

void TMeasAnisotropyFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr || OnlineConfigAnisoWin == nullptr)
    return;
  TOnlineConfigAnisoWin& win = *OnlineConfigAnisoWin;
  const bool preview = IsOsciRun();
  const int32_t n = SetupArranger->NumAnalysisChannels();
  // View indices handed on to AddChannelViews and AddTraceDecayAndSelect. The anisotropy image
  // takes slot 0 and the histogram slot 1; -1 marks a slot without a view.
  int32_t first[4] = {-1, -1, -1, -1};
  // One entry per analysis channel, -1 until a fast analysis exists. The max keeps a negative
  // channel count from turning into a huge size_t.
  std::vector<int32_t> fast(static_cast<size_t>(std::max(n, 0)), -1);
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  // A stack of more than one step would otherwise end at the first step's photon limit.
  if (MultiStepFastZ()) writer->SetCountsPerPixelLimit(0);
  for (int32_t k = 0; k < n; ++k) {
    // A channel whose PIE index resolves to no real window gets no analysis and keeps -1, which
    // leaves it out of the channel views below.
    const int32_t pie = PIEIdxToRealPIE(SetupArranger->AnalysisChannels(k).PIEIndex());
    if (pie >= 0) fast[static_cast<size_t>(k)] = AddChannelFastAnalysis(k, pie);
  }
  // The last channel of a role wins; its name names the views.
  int32_t para = -1, perp = -1;
  std::string name;
  for (int32_t k = 0; k < n; ++k) {
    const TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    if (channel.ChannelType() == ctParallel) {
      para = fast[static_cast<size_t>(k)];
      name = StripParallel(channel.Name());
    } else if (channel.ChannelType() == ctPerpendicular) {
      perp = fast[static_cast<size_t>(k)];
    }
  }
  // Both roles need an analysis index, and 0 is a valid one. With parallel at 0 and perpendicular
  // at -1 the warning is logged, while the per-channel views are still built.
  if (para >= 0 && perp >= 0) {
    auto image = std::make_unique<TLiveAnisotropyImage>();
    AnisoSettingstoLiveView(image.get());
    image->SetDoAutoExpBmp(win.AutoExpBmpBox());
    image->SetDoAutoExpTiff(win.AutoExpTiffBox());
    image->SetExportPath(win.GetExportPath());
    image->SetGFac(win.GetGFactor());
    image->SetL1(win.GetL1());
    image->SetL2(win.GetL2());
    image->SetThreshold(win.GetIntThreshold());
    image->IdxPara = para;
    image->IdxPerp = perp;
    image->SetName(name + " Anisotropy");
    // A preview shows the image even if the online window has it switched off. The overview takes
    // ownership, so the image must be fully set up before the move.
    first[0] = overview->AddLiveImage(std::move(image), win.ImageVisible() || preview);
    auto histogram = std::make_unique<TLiveViewAniso>();
    histogram->SetSDVRWriter(writer);
    histogram->SetGFactor(win.GetGFactor());
    histogram->SetFL1(win.GetL1());
    histogram->SetFL2(win.GetL2());
    histogram->SetThreshold(win.GetIntThreshold());
    histogram->SetUseWeight(win.GetUseIntWeighting());
    histogram->SetIndexPara(para);
    histogram->SetIndexPerp(perp);
    histogram->SetName(name + " Anisotropy Histogram");
    first[1] = overview->AddLiveImage(std::move(histogram), win.GetAnisoHistVis(preview));
  } else {
    LogWarn(GUILogSource(), ClassName() +
                                ": no parallel or no perpendicular channel in a laser's window, no "
                                "anisotropy image and no anisotropy histogram");
  }
  const bool fastZViews = ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetCSMIdx() == 4;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t f = fast[static_cast<size_t>(k)];
    // Channels without a fast analysis have no data to show.
    if (f < 0) continue;
    AddChannelViews(k, f, win.ImageVisible() || preview, win.HistogramVisible() || preview, fastZViews,
                    first);
  }
  AddTraceDecayAndSelect(first);
}

}  // namespace vsk
