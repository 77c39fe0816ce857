// The customized mode's live views composed from its templates, and its measurements: names and
// series, the checks before an image start, and the line measurements, previews and series it
// runs itself.

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "data/VMRCatalog.h"
#include "devices/ScannerInterface.h"
#include "devices/ScannerTovasel.h"
#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/ColorHelper.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/FrameIntensityTrace.h"
#include "liveview/LinePreviewAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveKymograph.h"
#include "liveview/LiveSlideDecay.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBase.h"
#include "liveview/gui/PreLiveCountRate.h"
#include "liveview/gui/PreLiveFrameIntTrace.h"
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveTraces.h"
#include "liveview/gui/PreLiveFRET.h"
#include "ui/measurement/MeasGUIRules.h"
#include "instrument/startup/BootUp.h"
#include "instrument/model/Field.h"
#include "calibration/ISMLensSelection.h"
#include "calibration/gui/ISMLensChangeDlg.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/MessageDialogs.h"
#include "instrument/devices/CalibPolController.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/BeamPathDevices.h"
#include "devices/ScannerHelper.h"
#include "instrument/system/System.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"

namespace vsk {

namespace {

// Yields null when there is no measurement or its writer is of another class, so callers test the
// result. FastAnalysisOf turns a null into -1, and the composing methods then add no view.
TSDVRWriterAnalysis* Writer() {
  return CurrentMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter()) : nullptr;
}

// Puts the same text into the log and the dialog, and logs before the dialog waits for the user. A
// message that needs different line breaks in the two places is written out by hand instead, as in
// the autofocus check of IsImageMeasurementAllowed.
void FailWith(const std::string& Text, QWidget* Parent) {
  LogError(GUILogSource(), Text);
  PromptMessage(mtError, QString::fromStdString(Text), Parent);
}


}  // namespace

// ---- links and names ---------------------------------------------------------------------------

TLiveViewBase* TMeasCustomizedModeFrame::GetLiveViewEvent(TLiveViewBase* Sender) const {
  // Compares Sender as an address and does not dereference it, so a pointer to a view that the
  // overview has already freed may be passed in. The result holds until the overview's list
  // changes, so fetch it again rather than storing it.
  IOverviewPanel* overview = OverView();
  if (Sender == nullptr || overview == nullptr) return nullptr;
  const std::vector<TLiveViewBase*> listed = overview->ListedLiveViews();
  return std::find(listed.begin(), listed.end(), Sender) != listed.end() ? Sender : nullptr;
}

TLiveViewBase* TMeasCustomizedModeFrame::GetOnlineLiveView(const std::string& Name) const {
  // With two templates of the same name the first link decides. If that link's view is gone the
  // answer is null, even when a later link of that name still has a listed view.
  for (int32_t i = 0; i < OnlineLiveViewLinks.Count(); ++i) {
    const TOnlineLiveViewLink& link = OnlineLiveViewLinks.Link(i);
    // A view the overview let go is freed: a script must not reach it.
    if (link.PreLiveView != nullptr && link.PreLiveView->LiveName() == Name) return GetLiveViewEvent(link.LiveView);
  }
  return nullptr;
}

std::string TMeasCustomizedModeFrame::GetLiveViewName(int32_t Index) const {
  // A bad index and a link without a template both give an empty string, so a caller that must
  // tell them apart checks GetLiveViewCount first.
  if (Index < 0 || Index >= OnlineLiveViewLinks.Count()) return {};
  const TPreLiveBase* t = OnlineLiveViewLinks.Link(Index).PreLiveView;
  return t != nullptr ? t->LiveName() : std::string();
}

void TMeasCustomizedModeFrame::UpdateExpPath() {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr || FSelector == nullptr) return;
  // The path goes to every view the overview lists, whether or not a template made it.
  // CreateLiveViews calls this last, which also reaches the views that AddAndLink was told not to
  // set up for export.
  for (TLiveViewBase* v : overview->ListedLiveViews()) v->SetExportPath(FSelector->ExportPath());
}

void TMeasCustomizedModeFrame::LiveAnalysesChange() {
  // Without a selector this counts as no burst analysis. The edit needs both conditions: with a
  // burst analysis chosen but the box unchecked, the box is enabled and the edit stays hidden.
  const bool burst = FSelector != nullptr && FSelector->HasBurstFinderAnalyse();
  UseBurstredlimitP->setEnabled(burst);
  BurstredlimitLabelP->setEnabled(burst);
  BurstRedLimitEditP->setVisible(burst && UseBurstredlimitP->isChecked());
  // An FCS entry came or went: the fit icon follows.
  if (OnX2MenuChange && ActiveMeasFrame() == this) OnX2MenuChange();
}

void TMeasCustomizedModeFrame::ClearOldAnalyses() {
  // These are borrowed pointers, so they are dropped and not deleted. Callers run this before the
  // overview clears its live images: AddFrameIntensityTrace looks into the linked views, and a
  // link left over from the last measurement would lead it to a freed one.
  BurstFinder = nullptr;
  LinePreview = nullptr;
  OnlineLiveViewLinks.Clear();
}

// ---- channel sets -------------------------------------------------------------------------------

std::bitset<256> TMeasCustomizedModeFrame::LogicalChannelSet(int32_t AnalysisIdx, int32_t Offset) const {
  // Collects the inputs of one analysis channel as they appear after PIE sorting. An index out of
  // range or a channel without a PIE window gives an empty set. Example: an active input that the
  // PIE maker maps to logical channel 4 sets bit 5 with Offset 1 and bit 4 with Offset 0. Logical
  // channel 255 still fits with Offset 0 but is dropped with Offset 1.
  std::bitset<256> set;
  if (AnalysisIdx < 0 || AnalysisIdx >= SetupArranger->NumAnalysisChannels()) return set;
  TAnalysisChannel& c = SetupArranger->AnalysisChannels(AnalysisIdx);
  const int32_t w = PIEIdxToRealPIE(c.PIEIndex());
  if (w < 0) return set;
  for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
    if (!c.TCSPCChnlActive(i)) continue;
    const int32_t l = PIEMaker().LogChannel(i, w);
    // An input the PIE maker does not map (-1) is no photon channel: in the record form its bit
    // would be 0 and count the sync channel's records into the view.
    if (l >= 0 && l + Offset <= 255) set.set(static_cast<size_t>(l + Offset));
  }
  return set;
}

std::bitset<256> TMeasCustomizedModeFrame::RecordChannelSet(int32_t AnalysisIdx) const {
  // Records count the sync channel as 0, so photon channels start at 1. Mixing this form up with
  // the writer form shifts a view to the neighbouring channel.
  return LogicalChannelSet(AnalysisIdx, 1);
}

std::bitset<256> TMeasCustomizedModeFrame::WriterChannelSet(int32_t AnalysisIdx) const {
  return LogicalChannelSet(AnalysisIdx, 0);
}

int32_t TMeasCustomizedModeFrame::FastAnalysisOf(int32_t AnalysisIdx, bool SumFrames) {
  // Views of the same channel and the same frame summing share one fast analysis, so the writer
  // does not accumulate the same photons twice. The channel set is taken when the entry is made,
  // so the PIE set-up has to be finished by then. Without a writer the result is -1.
  TSDVRWriterAnalysis* writer = Writer();
  if (writer == nullptr) return -1;
  const int32_t existing = writer->FastIdxbyAnalysisChannelIdx(AnalysisIdx, SumFrames);
  if (existing >= 0) return existing;
  const int32_t f = writer->AddFastAnalysis();
  TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(f)];
  fast.Channels.reset();
  fast.AnalysisChannelIdx = AnalysisIdx;
  fast.SumFrames = SumFrames;
  const std::bitset<256> set = WriterChannelSet(AnalysisIdx);
  for (size_t b = 0; b < set.size(); ++b)
    if (set.test(b)) fast.Channels.set(b);
  return f;
}

int32_t TMeasCustomizedModeFrame::FirstChannelOf(const TPreLiveBase& Template, bool Valid) const {
  // The lowest set index wins. Example: with channels 1 and 3 chosen and channel 1 lacking a PIE
  // window, Valid gives 3 and the call without the check gives 1. A template that is no
  // TPreLiveDetChan gives -1, as does one with no usable channel.
  const auto* det = dynamic_cast<const TPreLiveDetChan*>(&Template);
  if (det == nullptr) return -1;
  // The template's channel set is indexed up to 255, hence the cap; test() throws beyond the size
  // of a bitset.
  const int32_t n = std::min(SetupArranger->NumAnalysisChannels(), 256);
  for (int32_t c = 0; c < n; ++c) {
    if (!det->Channels.test(static_cast<size_t>(c))) continue;
    if (!Valid || PIEIdxToRealPIE(SetupArranger->AnalysisChannels(c).PIEIndex()) >= 0) return c;
  }
  return -1;
}

bool TMeasCustomizedModeFrame::ImageSumFrames(const TPreLiveBase& Template) const {
  // Frames are summed unless this is a preview run or the template asks for the last frame alone.
  // Template kinds not named here have no such choice and sum in a normal run. If a template
  // matches several of these casts, the last match decides.
  bool lastFrame = false;
  if (const auto* flim = dynamic_cast<const TPreLiveFLIM*>(&Template)) lastFrame = flim->OnlyLastFrame();
  if (const auto* lt = dynamic_cast<const TPreLiveLTFRET*>(&Template)) lastFrame = lt->OnlyLastFrame();
  if (const auto* fret = dynamic_cast<const TPreLiveStStFRET*>(&Template)) lastFrame = fret->OnlyLastFrame();
  if (const auto* aniso = dynamic_cast<const TPreLiveStStAniso*>(&Template)) lastFrame = aniso->OnlyLastFrame();
  if (const auto* rgb = dynamic_cast<const TPreLiveRGB*>(&Template)) lastFrame = rgb->OnlyLastFrame();
  if (const auto* calc = dynamic_cast<const TPreLiveCalc*>(&Template)) lastFrame = calc->OnlyLastFrame();
  return !IsOsciRun() && !lastFrame;
}

TLiveViewBase* TMeasCustomizedModeFrame::AddAndLink(TPreLiveBase& Template, std::unique_ptr<TLiveViewBase> View,
                                                    bool Exports) {
  IOverviewPanel* overview = OverView();
  // Without an overview nobody could own the view, so it is destroyed with the unique_ptr and no
  // link is made. Callers that go on working with the view must test the returned pointer.
  if (overview == nullptr || !View) return nullptr;
  View->SetName(Template.LiveName());
  if (Exports) {
    View->SetDoAutoExportASCII(Template.DoExportASCII());
    if (FSelector != nullptr) View->SetExportPath(FSelector->ExportPath());
  }
  // The raw pointer is taken before the move, because View is empty afterwards. The overview owns
  // the view from here on, and the link keeps the bare address, which is why later access goes
  // through GetLiveViewEvent.
  TLiveViewBase* view = View.get();
  overview->AddLiveImage(std::move(View), true);
  OnlineLiveViewLinks.AddLive(&Template, view);
  return view;
}

// ---- composing ----------------------------------------------------------------------------------

void TMeasCustomizedModeFrame::CreateLiveViews(TLVChooser& Chooser) {
  // The meter's integration time comes from the chooser page and is set before any view is
  // attached to the meter.
  if (CountRateMeter != nullptr) CountRateMeter->SetIntegrationTime(Chooser.CRMIntTime());
  const bool preview = IsOsciRun();
  TTCSPCDevice* device = ActiveTCSPC();
  const bool t3 = device != nullptr && device->MeasMode() == T3;
  for (TPreLiveBase* t : Chooser.PreLiveViews()) {
    // A preview builds just the templates marked for it; in a normal run the mark plays no part.
    if (t == nullptr || (preview && !t->ForPreview())) continue;
    // The catch sits inside the loop, so a template that throws costs its own view and the
    // remaining ones are still composed.
    try {
      ComposeTemplate(*t, t3);
    } catch (const std::exception& e) {
      LogError(GUILogSource(), std::string("Exception on adding Preliveview ") + e.what() + " ");
    }
  }
  // Series traces attach to the correlations composed above.
  for (TPreLiveBase* t : Chooser.PreLiveViews()) {
    // These need a second pass over the page because a series trace may stand before its
    // correlation in the user's list, and in a single pass it would find nothing to attach to.
    if (dynamic_cast<TPreLiveSeriesTrace*>(t) == nullptr) continue;
    try {
      AddSeriesTrace(*t);
    } catch (const std::exception& e) {
      LogError(GUILogSource(), std::string("Exception on adding Preliveview ") + e.what() + " ");
    }
  }
  UpdateExpPath();
}

void TMeasCustomizedModeFrame::ComposeTemplate(TPreLiveBase& T, bool T3) {
  // The handler is chosen by the template's class and, where one class serves several views, by
  // the name of the live class. The order of the tests matters, since a template may match more
  // than one cast. A combination without a branch makes no view and reports nothing.
  const std::string& live = T.LiveClass();
  // A template with detector channels whose live class is neither of these two falls through to
  // the tests below.
  if (dynamic_cast<TPreLiveDetChan*>(&T) != nullptr) {
    if (live == "TLiveCountRates") return AddCountRateMeter(T);
    // Decays need the micro times of T3 records.
    if (live == "TLiveHistograms") return T3 ? AddTCSPCHistogram(T) : void();
  }
  // Tested ahead of the one-channel group, whose closing return would otherwise end the search for
  // a template that belongs to both.
  if (dynamic_cast<TPreLiveCalc*>(&T) != nullptr) return AddCalcImage(T);
  if (dynamic_cast<TPreLiveOneDetChan*>(&T) != nullptr) {
    if (live == "TLiveFastFLIMImage" && dynamic_cast<TPreLiveFLIM*>(&T) != nullptr) return AddFLIM(T);
    if (dynamic_cast<TPreLiveLTFRET*>(&T) != nullptr) return AddLTFRET(T);
    if (dynamic_cast<TPreLiveLTFRETHisto*>(&T) != nullptr) return AddLTFRETHisto(T);
    if (live == "TImgHistoLiveView") return AddImgLTHist(T);
    if (live == "TLiveBurstTrace") return AddBurstHisto(T);
    if (live == "TISMCountRates") return AddISMCountRates(T);
    if (dynamic_cast<TPreLiveKymograph*>(&T) != nullptr) return AddKymograph(T);
    return;
  }
  if (dynamic_cast<TPreLiveFCS*>(&T) != nullptr) return AddFCS(T);
  if (dynamic_cast<TPreLiveBurstFRET*>(&T) != nullptr) {
    if (live == "TLiveBurstAnalysis") return AddBurstFRET(T);
    if (live == "TLive1DBurstFRETAnalysis") return Add1DBurstFRET(T);
    if (live == "TLiveFRETImage") return AddStStFRET(T);
    if (live == "TLiveViewFRET") return AddStStFRETHisto(T);
    return;
  }
  if (dynamic_cast<TPreLiveStStAniso*>(&T) != nullptr) {
    if (live == "TLiveAnisotropyImage") return AddStStAniso(T);
    if (live == "TLiveViewAniso") return AddStStAnisoHisto(T);
    if (live == "TLiveBurstAnisoAnalysis") return AddBurstAniso(T);
    return;
  }
  if (dynamic_cast<TPreLiveRGB*>(&T) != nullptr) return AddRGBImage(T);
  if (dynamic_cast<TPreLiveFrameIntTrace*>(&T) != nullptr) return AddFrameIntensityTrace(T);
}

void TMeasCustomizedModeFrame::AddFLIM(TPreLiveBase& Template) {
  TSDVRWriterAnalysis* writer = Writer();
  if (writer == nullptr) return;
  // Without a channel that has a PIE window there are no photons to show, so the template is
  // skipped silently.
  const int32_t c = FirstChannelOf(Template, true);
  if (c < 0) return;
  const bool sum = ImageSumFrames(Template);
  auto image = std::make_unique<TLiveFastFLIMImage>();
  int32_t f = -1;
  // Reassignment shifts the pixels of the fast analysis itself, so sharing it through
  // FastAnalysisOf would shift the plain FLIM image of the same channel as well. The entry is
  // therefore filled by hand here, with the same channel set that FastAnalysisOf would use.
  if (dynamic_cast<TPreLiveISMFLIM*>(&Template) != nullptr) {
    // The reassigned image needs a fast analysis of its own.
    f = writer->AddFastAnalysis();
    TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(f)];
    fast.Channels.reset();
    fast.AnalysisChannelIdx = c;
    fast.SumFrames = sum;
    // Fills the shift vectors for both the analysis and the view, and its result says whether
    // reassignment applies. If it does not, the image is still made, without the shifts.
    fast.WithReAssignment = SetRAVectorToFastAnalysis(f, image.get());
    fast.ISMChannel.fill(-1);
    const std::bitset<256> set = WriterChannelSet(c);
    for (size_t b = 0; b < set.size(); ++b)
      if (set.test(b)) fast.Channels.set(b);
  } else {
    f = FastAnalysisOf(c, sum);
  }
  // The view reads its data through this index into the writer's list, so it belongs to this
  // measurement's writer and means nothing to the next one.
  image->SetFastAnalysisIdx(f);
  AddAndLink(Template, std::move(image), true);
}

void TMeasCustomizedModeFrame::AddImgLTHist(TPreLiveBase& Template) {
  TSDVRWriterAnalysis* writer = Writer();
  if (writer == nullptr) return;
  const int32_t c = FirstChannelOf(Template, true);
  if (c < 0) return;
  auto view = std::make_unique<TImgHistoLiveView>();
  view->SetSDVRWriter(writer);
  view->SetCountRateMeter(CountRateMeter);
  // Summing depends on the run alone here, not on a last-frame choice. In a normal run the
  // histogram therefore shares the fast analysis of a FLIM image of the channel that sums its
  // frames, while a FLIM image showing the last frame keeps a separate one.
  view->SetFastAnalysisIdx(FastAnalysisOf(c, !IsOsciRun()));
  view->SetMaxLT(-1.0f);
  AddAndLink(Template, std::move(view), true);
}

void TMeasCustomizedModeFrame::AddFrameIntensityTrace(TPreLiveBase& Template) {
  TSDVRWriterAnalysis* writer = Writer();
  if (writer == nullptr) return;
  // One trace of all channels serves every template of this kind.
  for (int32_t i = 0; i < OnlineLiveViewLinks.Count(); ++i)
    if (dynamic_cast<TFrameIntensityTrace*>(OnlineLiveViewLinks.Link(i).LiveView) != nullptr) return;
  // The writer gathers the intensity per frame over all channels on request, so this has to be
  // switched on for the trace to have data.
  writer->SetMakeFrIntArrAllCh(true);
  auto trace = std::make_unique<TFrameIntensityTrace>();
  // The trace covers all channels, so it is tied to no single fast analysis.
  trace->SetFastAnaIdx(-1);
  trace->SetSDVRWriter(writer);
  if (TScanner* scanner = CurrentScanner()) {
    const TScanParameter& p = scanner->ScanParameter();
    // The axis follows the scanner's z stack and is converted from metres to µm. Example: a start
    // at 10e-6 m and a length of 4e-6 m give an axis from 10 to 14 µm with StackPixels points. The
    // scan parameters must be final before the views are composed.
    trace->SetXAxis(p.StartPoint.z * 1e6, (p.StartPoint.z + p.StackLength) * 1e6, p.StackPixels, "Z Position", "µm");
  }
  trace->Restart();
  TLiveViewBase* view = AddAndLink(Template, std::move(trace), true);
  // Replaces the name that AddAndLink took from the template, since the trace stands for every
  // template of this kind. GetOnlineLiveView still finds it under the template's name because it
  // compares the template and not the view.
  if (view != nullptr) view->SetName("Intensity per Frame (all Channels)");
}

void TMeasCustomizedModeFrame::AddTCSPCHistogram(TPreLiveBase& Template) {
  const auto* det = dynamic_cast<const TPreLiveDetChan*>(&Template);
  // May be null although det is not. The view is then made without channel summing, fitting or
  // export.
  const auto* tcspc = dynamic_cast<const TPreLiveTCSPC*>(&Template);
  if (det == nullptr) return;
  const TPIEMaker& pie = PIEMaker();
  const bool preview = IsOsciRun();
  const bool sum = tcspc != nullptr && tcspc->SumChannels();
  std::unique_ptr<TLiveSlideDecay> slide;
  std::unique_ptr<TLiveHistograms> histograms;
  // A preview gets sliding decays that follow the present signal, a normal run gets accumulating
  // histograms. Exactly one of the two pointers is set from here on, and the code below chooses by
  // testing slide.
  if (preview) {
    slide = std::make_unique<TLiveSlideDecay>();
    slide->SetCountRateMeter(CountRateMeter);
    slide->SetNumPIEWindows(pie.NumPIEWindows());
    slide->PIEWindowNames().assign(9, " ");
  } else {
    histograms = std::make_unique<TLiveHistograms>();
    histograms->SetCountRateMeter(CountRateMeter);
    histograms->SetNumPIEWindows(pie.NumPIEWindows());
    histograms->SetDoFitting(tcspc != nullptr && tcspc->WithFitting());
    histograms->PIEWindowNames().assign(9, " ");
  }
  std::vector<std::string>& names = slide ? slide->PIEWindowNames() : histograms->PIEWindowNames();
  const int32_t n = std::min(SetupArranger->NumAnalysisChannels(), 256);
  for (int32_t j = 0; j < n; ++j) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(j);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    if (w < 0) continue;
    // Stands before the test of the template's channels, so a window is labelled with its laser
    // even when the channel using it is not shown. When two channels share a window, the later one
    // writes the name again. An index that is no laser leaves the blank.
    if (w < static_cast<int32_t>(names.size()) && channel.PIEIndex() < SetupArranger->NumLasers())
      names[static_cast<size_t>(w)] = SetupArranger->Lasers(channel.PIEIndex()).Name();
    if (!det->Channels.test(static_cast<size_t>(j))) continue;
    // Adds one sliding curve for a set of record channels. Nothing happens without a count rate
    // meter or with an empty set, so an unmapped input leaves no dead curve. The decay is handed
    // over to the meter, and the slide view gets what AddCRMAnalysis returns for it.
    auto addSliding = [&](const std::bitset<256>& set, const std::string& name, TColor colour) {
      if (CountRateMeter == nullptr || set.none()) return;
      auto decay = std::make_unique<TSlidingDecay>();
      TChannelSelection selection;
      for (size_t b = 0; b < set.size(); ++b)
        if (set.test(b)) selection.set(b);
      decay->SetChannels(selection);
      decay->SetPIEIdx(w);
      slide->AddSlidingDecayAnalysis(CountRateMeter->AddCRMAnalysis(std::move(decay)), name, colour);
    };
    // Summing gives one curve per analysis channel. The sliding decay takes the whole set at once.
    // The histograms take one call per input, all with the same name and colour. Example: a
    // channel with inputs in record bits 2 and 3 makes one sliding curve but two AddChannel calls.
    if (sum) {
      const std::bitset<256> set = RecordChannelSet(j);
      if (slide) {
        addSliding(set, channel.Name(), channel.ChromophoreColor());
      } else {
        for (size_t b = 0; b < set.size(); ++b)
          if (set.test(b)) histograms->AddChannel(static_cast<int32_t>(b), w, channel.ChromophoreColor(), channel.Name());
      }
      continue;
    }
    for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      const int32_t l = pie.LogChannel(i, w);
      // The record form is l + 1 and has to stay within bits 1 to 255, so logical channel 254 is
      // the last one shown. An unmapped input is skipped; adding it would select bit 0, the sync
      // channel.
      if (l < 0 || l + 1 > 255) continue;
      const int32_t d = channel.DetectorIndex(i);
      // An input without a known detector gets an emission of 0 here, so it still receives a curve
      // and the detector list is not read out of range.
      const double emission =
          d >= 0 && d < SetupArranger->NumDetectors() ? SetupArranger->Detectors(d).EmissionFluorophore() : 0;
      const TColor colour = CalcPIEColor(w, WLtoColor(static_cast<float>(emission)));
      // Numbers in the name start at 1. Example: input 6 of an array whose first input is 4, on
      // detector index 1, reads "Detector 2 Channel 3" after the channel's name.
      std::string name = channel.Name() + " Detector " + std::to_string(d + 1);
      if (d >= 0 && d < SetupArranger->NumDetectors() && SetupArranger->Detectors(d).IsArray())
        name += " Channel " + std::to_string(i - SetupArranger->Detectors(d).FirstTCSPCChnlIdx() + 1);
      if (slide) {
        std::bitset<256> one;
        one.set(static_cast<size_t>(l + 1));
        addSliding(one, name, colour);
      } else {
        histograms->AddChannel(l + 1, w, colour, name);
      }
    }
  }
  if (slide)
    AddAndLink(Template, std::move(slide), false);
  else
    AddAndLink(Template, std::move(histograms), tcspc != nullptr);
}

void TMeasCustomizedModeFrame::AddCountRateMeter(TPreLiveBase& Template) {
  const auto* det = dynamic_cast<const TPreLiveDetChan*>(&Template);
  if (det == nullptr) return;
  auto view = std::make_unique<TLiveCountRates>();
  view->SetCountRateMeter(CountRateMeter);
  TTCSPCDevice* device = ActiveTCSPC();
  // The device holds the acquisition time in milliseconds and the view takes seconds: 30000
  // becomes 30. Without a device the time is 0.
  view->SetMaxTime(static_cast<float>(device != nullptr ? device->GetValue(dpAcqTime) * 0.001 : 0));
  const int32_t n = std::min(SetupArranger->NumAnalysisChannels(), 256);
  for (int32_t j = 0; j < n; ++j) {
    if (!det->Channels.test(static_cast<size_t>(j))) continue;
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(j);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    // A channel without a PIE window has no logical channels to count, so it adds no rates.
    if (w < 0) continue;
    for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      const int32_t d = channel.DetectorIndex(i);
      const int32_t l = PIEMaker().LogChannel(i, w);
      // Unlike the histograms, the rates also leave out inputs without a detector, since the label
      // is built from the detector number.
      if (d < 0 || l < 0 || l + 1 > 255) continue;
      const double emission = d < SetupArranger->NumDetectors() ? SetupArranger->Detectors(d).EmissionFluorophore() : 0;
      // The PIE index may name something other than a laser. The label then starts with the
      // separator instead of a laser name.
      const std::string laser = channel.PIEIndex() >= 0 && channel.PIEIndex() < SetupArranger->NumLasers()
                                    ? SetupArranger->Lasers(channel.PIEIndex()).Name()
                                    : std::string();
      std::string name = laser + "; Det. " + std::to_string(d + 1);
      if (d < SetupArranger->NumDetectors() && SetupArranger->Detectors(d).IsArray())
        name += " Ch. " + std::to_string(i - SetupArranger->Detectors(d).FirstTCSPCChnlIdx() + 1);
      view->AddChannel(l + 1, CalcPIEColor(w, WLtoColor(static_cast<float>(emission))), name);
    }
  }
  AddAndLink(Template, std::move(view), false);
}

void TMeasCustomizedModeFrame::AddKymograph(TPreLiveBase& Template) {
  // The kymograph reads its lines from the line preview analysis. The measurement must therefore
  // already be set to mmLine, and SetLineAnalyses must have stored LinePreview before it composes
  // the views.
  if (!CurrentMeasurement || CurrentMeasurement->MeasMode() != mmLine || LinePreview == nullptr) return;
  const auto* kymo = dynamic_cast<const TPreLiveKymograph*>(&Template);
  const int32_t c = FirstChannelOf(Template, false);
  if (kymo == nullptr || c < 0) return;
  const std::bitset<256> set = RecordChannelSet(c);
  TChannelSet channels;
  for (size_t b = 0; b < set.size(); ++b)
    if (set.test(b)) channels.set(b);
  auto view = std::make_unique<TLiveKymograph>();
  view->SetLinePreview(LinePreview);
  // Registers the channel set with the preview and gives the view the resulting index. Binning is
  // raised to at least 1, so a setting of 0 or less means single lines.
  view->SetFastAnalysisIdx(LinePreview->AddFastLineAnalysis(channels, std::max(1, kymo->LineBinning())));
  AddAndLink(Template, std::move(view), true);
}


void TMeasCustomizedModeFrame::SetImageAnalyses() {
  // The step count is compared with 1 because a fast z series of one step is run as an ordinary
  // image, as in MakeSeries.
  if (SeriesKind() == csFastZSeries && FConfigWin->ZSeriesNumSteps->Value() > 1)
    if (TSDVRWriterAnalysis* writer = Writer()) writer->SetCountsPerPixelLimit(0);
  // The links go before the overview frees the old views, and both steps come before the new
  // composition. In another order the links would point at freed views, or the new views would be
  // cleared at once.
  ClearOldAnalyses();
  if (IOverviewPanel* overview = OverView()) overview->ClearLiveImages();
  if (FSelector != nullptr) CreateLiveViews(*FSelector->ImageChoose());
}

void TMeasCustomizedModeFrame::SetPointAnalyses() {
  // Same order as for images: forget the links, let the overview free the views, then compose from
  // the page for points.
  ClearOldAnalyses();
  if (IOverviewPanel* overview = OverView()) overview->ClearLiveImages();
  if (FSelector != nullptr) CreateLiveViews(*FSelector->PointChoose());
}

void TMeasCustomizedModeFrame::SetLineAnalyses() {
  ClearOldAnalyses();
  auto preview = std::make_unique<TLinePreviewAnalysis>();
  // With a single PIE window there is nothing to sort, so the preview works without the PIE maker.
  // The measurement itself follows the same rule in PrepareLineRun.
  if (PIEMaker().NumPIEWindows() > 1) preview->SetPIEMaker(&PIEMaker());
  if (UseLineLimit->isChecked()) {
    const int64_t lines = std::llround(LineLimitEdit->Value());
    // The line limit is carried by the analysis that counts the lines, so it has to be set on each
    // new preview analysis, once per step of a series.
    preview->SetNumLinesStop(lines);
    LogDebug(GUILogSource(), "Measurement should stop after " + std::to_string(lines) + ".0 lines.");
  }
  // The measurement owns the analysis and LinePreview borrows it until ClearOldAnalyses. It must
  // be stored before CreateLiveViews, or AddKymograph would add nothing.
  LinePreview = CurrentMeasurement->AddAnalysis(std::move(preview));
  if (IOverviewPanel* overview = OverView()) overview->ClearLiveImages();
  if (FSelector != nullptr) CreateLiveViews(*FSelector->LineChoose());
}

// ---- names and series -----------------------------------------------------------------------------

bool TMeasCustomizedModeFrame::MakeSeries(TCustomMeasKind Kind, std::string& Name) {
  // True means the start may go on under Name, whether or not a series was made. False means the
  // start is refused and the user has seen the reason. Settings that come to a single step return
  // true without creating a series object.
  IOverviewPanel* overview = OverView();
  const std::string base = overview != nullptr ? overview->BaseFolder() : std::string();
  const auto now = std::chrono::system_clock::now();
  // A second start within the same second gets a numbered folder of its own.
  auto folder = [&](const std::string& def) {
    return NewMeasurementFolder(base, ConfigGUIWin != nullptr ? ConfigGUIWin->GetMeasName(def) : def, now);
  };
  TCustomSeries kind = SeriesKind();
  // A fast z series is one stacked image scan, so points and lines run as single measurements
  // while it is selected.
  if (Kind != cmkImage && kind == csFastZSeries) kind = csNoSeries;
  // The name of a plain measurement is the default for every early return below. It is replaced
  // once a series has started or a fast z stack has been accepted. A name from the settings window
  // takes precedence over the default through GetMeasName.
  Name = folder(CustomDefaultMeasName(Kind, csNoSeries));
  TScanner* scanner = CurrentScanner();
  auto start = [&](std::unique_ptr<TSeriesMeasurement> series, TCustomSeries which, const char* failure) {
    series->SetCurrentScanner(scanner);
    if (!series->OnWait) series->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
    // The series becomes CurrentSeries before its first point is requested, because handlers such
    // as MultiLineEvent run during that request and read CurrentSeries.
    CurrentSeries = std::move(series);
    const TSeriesResult r = CurrentSeries->FirstMeasurementPoint();
    const bool prod = which == csTubeLens || which == csCorrCollar;
    // A production series must report srOK at its first point, since the tube lens or collar has
    // to be in place. The other kinds start with any result except srError.
    if (prod ? r != srOK : r == srError) {
      PromptMessage(mtError, failure, this);
      // Drops the series that could not start, so the rest of the frame does not take the next
      // measurement for one of its steps.
      CurrentSeries.reset();
      return false;
    }
    Name = folder(CustomDefaultMeasName(Kind, which));
    CurrentSeries->DirName = Name;
    return true;
  };
  switch (kind) {
    case csNoSeries:
      return true;
    case csTimeSeries:
      // A single repetition is no series and runs under the plain name.
      if (FConfigWin->NumTimeSeries->Value() > 1) {
        auto series = std::make_unique<TTimeSeries>();
        series->SetSteps(FConfigWin->NumTimeSeries->Value());
        // Seconds become whole milliseconds: 2.5 gives 2500. A negative entry is raised to 0
        // first, because converting it to the unsigned type would give no usable wait.
        series->WaitTime =
            static_cast<uint64_t>(std::nearbyint(std::max(0.0, FConfigWin->TimeSeriesWait->Value()) * 1000));
        return start(std::move(series), csTimeSeries, "Error - Unable to start Time Series");
      }
      return true;
    case csMultiSeries: {
      if (Kind == cmkImage) {
        FailWith("Multi Point measurement selected, no Image measurement possible.", this);
        return false;
      }
      ILineSelections* lines = LineSelections();
      // Lines are counted on the overview panel's line selections, points on the overview. With
      // none or one selected the measurement runs as a plain one, so the series setting alone does
      // not refuse it.
      const int32_t count = Kind == cmkLine ? (lines != nullptr ? lines->NumLineSelections() : 0)
                                            : (overview != nullptr ? overview->NumPointSelections() : 0);
      if (count <= 1) return true;
      auto series = std::make_unique<TMultiPointSeries>();
      series->SetSteps(count);
      if (Kind == cmkLine)
        series->OnNextOverViewPoint = [this](TSeriesMeasurement&) { MultiLineEvent(); };
      else
        series->OnNextOverViewPoint = [this](TSeriesMeasurement&) { MultiPointEvent(); };
      return start(std::move(series), csMultiSeries,
                   Kind == cmkLine ? "Error - Unable to start MultiLine Series" : "Error - Unable to start MultiPoint Series");
    }
    case csZSeries:
    case csFastZSeries: {
      const int32_t steps = FConfigWin->ZSeriesNumSteps->Value();
      // Tested before the autofocus, so a leftover z setting with one step does not refuse a start
      // while the autofocus is on.
      if (steps <= 1) return true;
      // The box counts only while it would be visible, so a checked box on an instrument where it
      // is hidden does not block the z scan. An active autofocus would work against the z steps.
      if (EnableAutoFocus != nullptr && EnableAutoFocus->isVisibleTo(this) && EnableAutoFocus->isChecked()) {
        FailWith("Auto focus is enabled, no z scan possible", this);
        return false;
      }
      // The settings hold µm and the scanner works in metres: 12 becomes 12e-6.
      const double zStart = FConfigWin->ZSeriesStartPos->Value() * 1e-6;
      const double zStop = FConfigWin->ZSeriesStopPos->Value() * 1e-6;
      // The scanner runs the whole stack within one measurement, so no series object is created
      // and CurrentSeries is left alone. The stack goes into the scan parameters, and the length
      // is signed: a stop below the start scans downwards.
      if (kind == csFastZSeries) {
        if (scanner == nullptr) return true;
        TScanParameter& p = scanner->ScanParameter();
        p.StartPoint.z = static_cast<float>(zStart);
        p.StackAxis = aiZ;
        p.StackPixels = steps;
        p.StackLength = static_cast<float>(zStop - zStart);
        p.NumberOfFrames = 1;
        // The name is set after this check, so a rejected stack leaves without a series folder
        // name.
        if (!scanner->CheckScanParameter()) {
          FailWith("Scan parameter are invalid, no fast z scan possible", this);
          return false;
        }
        Name = folder(CustomDefaultMeasName(Kind, csFastZSeries));
        return true;
      }
      auto series = std::make_unique<TZScanMeasurement>();
      series->zStart = zStart;
      series->zStop = zStop;
      series->SetSteps(steps);
      if (!start(std::move(series), csZSeries, "Error - Unable to start Z Series")) return false;
      // The first point has set the scanner's z, so the edit is brought in line with it. Otherwise
      // it would still show the position from before the series.
      if (EditZPos != nullptr && EditZPos->isEnabled() && scanner != nullptr)
        EditZPos->SetValue(scanner->ScanParameter().StartPoint.z * 1e6);
      return true;
    }
    case csTubeLens:
    case csCorrCollar: {
      // Production series exist for point measurements alone, so images and lines are refused here
      // instead of falling back to a plain measurement.
      if (Kind != cmkPoint) {
        PromptMessage(mtError,
                      Kind == cmkImage ? "Error - Unable to start PROD series for image measurement"
                                       : "Error - Unable to start PROD series for line measurement",
                      this);
        return false;
      }
      auto series = std::make_unique<TProdSeries>();
      if (kind == csTubeLens) {
        series->SetStart(FConfigWin->GetProdTLStart());
        series->SetStop(FConfigWin->GetProdTLStop());
        series->SetSteps(FConfigWin->GetProdTLSteps());
        series->SetSeriesLabel("Tube lens position");
        series->OnPrepNext = [this](TSeriesMeasurement& s) { ProdSeriesNextTLPos(static_cast<TProdSeries&>(s)); };
      } else {
        // The collar range is fixed: nine positions from 0.13 to 0.21 mm with both ends lie 0.01
        // mm apart, which fits the two decimals shown to the user in ProdSeriesNextCCPos.
        series->SetStart(0.13);
        series->SetStop(0.21);
        series->SetSteps(9);
        series->SetSeriesLabel("Correction collar position");
        series->OnPrepNext = [this](TSeriesMeasurement& s) { ProdSeriesNextCCPos(static_cast<TProdSeries&>(s)); };
      }
      series->SetSeriesUnit("mm");
      return start(std::move(series), kind, "Error - Unable to start PROD Series");
    }
  }
  return true;
}

void TMeasCustomizedModeFrame::ProdSeriesNextTLPos(TProdSeries& Series) {
  TSystem* system = InstrumentSystem();
  TField* position = system != nullptr ? system->TubeLensPosition() : nullptr;
  if (position == nullptr) {
    LogError(GUILogSource(), "Production series: no tube lens to move");
    return;
  }
  // Only a confirmed move lets the series measure; otherwise it stops at this point.
  const double p = Series.Start() + Series.CurrentMeasurement() * Series.Delta();
  // Waits for the move, so the measurement does not begin while the lens is still travelling. A
  // timeout or a refused value leaves the result without pnrOK.
  if (position->SetValueAndWait(TVariant(p), 60000)) Series.SetPrepNextResult(pnrOK);
}

void TMeasCustomizedModeFrame::ProdSeriesNextCCPos(TProdSeries& Series) {
  // The collar has no motor, so the position is shown to the user and OK stands for the finished
  // move. Abort or closing the prompt leaves the result unconfirmed, and an unconfirmed first
  // point makes MakeSeries refuse the start.
  const double p = Series.Start() + Series.CurrentMeasurement() * Series.Delta();
  char text[64];
  std::snprintf(text, sizeof text, "Move correction colar to %.2f", p);
  TPromptRequest request;
  request.Type = mtConfirmation;
  request.Text = text;
  request.Buttons = mbOK | mbAbort;
  request.Parent = this;
  if (Prompt(request) == ModalResultOf(mbOK)) Series.SetPrepNextResult(pnrOK);
}

std::string TMeasCustomizedModeFrame::GetImageMeasurementName() {
  if (TScanner* scanner = CurrentScanner()) {
    // Clears the stack of an earlier fast z scan before MakeSeries, which writes a new one if that
    // mode is chosen. Without this an ordinary image would still be scanned as a stack.
    scanner->ScanParameter().StackAxis = aiNone;
    scanner->ScanParameter().StackPixels = 0;
    scanner->ScanParameter().StackLength = 0;
  }
  std::string name;
  // An empty name tells the caller that the start is refused. The message has been shown by then,
  // so the caller adds none.
  return MakeSeries(cmkImage, name) ? name : std::string();
}

std::string TMeasCustomizedModeFrame::GetPointMeasurementName() {
  std::string name;
  return MakeSeries(cmkPoint, name) ? name : std::string();
}

std::string TMeasCustomizedModeFrame::GetLineMeasurementName() {
  std::string name;
  return MakeSeries(cmkLine, name) ? name : std::string();
}

// ---- checks, options and stop conditions --------------------------------------------------------

bool TMeasCustomizedModeFrame::PIESetUpAllowsStart() {
  // The start would sort the photons into the wrong channels.
  if (ConfigPIEMaker()) return true;
  FailWith("PIE settings failed: " + PIEMaker().LastError(), this);
  return false;
}

bool TMeasCustomizedModeFrame::IsPointMeasurementAllowed() {
  // The base checks come first, and the PIE maker is not configured when they already refuse.
  return TMeasBaseFrame::IsPointMeasurementAllowed() && PIESetUpAllowsStart();
}

bool TMeasCustomizedModeFrame::IsImageMeasurementAllowed() {
  if (!TMeasBaseFrame::IsImageMeasurementAllowed() || !PIESetUpAllowsStart()) return false;
  TScanner* scanner = CurrentScanner();
  // The scanner class is tested against the selected series, since the scanner can be changed
  // after the series was chosen.
  if (SeriesKind() == csFastZSeries && (scanner == nullptr || dynamic_cast<TTovaselScanner*>(scanner) == nullptr)) {
    FailWith("Fast Z-Scans are only supported with the Tovasel scanner.\nPlease switch to the Tovasel to perform a "
             "Fast Z-Scan.",
             this);
    return false;
  }
  // Scanner direction 0 is the XY scan, the one the autofocus can work with. The text is logged
  // and shown separately because its line breaks differ.
  if (EnableAutoFocus != nullptr && EnableAutoFocus->isVisibleTo(this) && EnableAutoFocus->isChecked() &&
      FConfigWin->GetScannerDir() != 0) {
    LogError(GUILogSource(),
             "Autofocus only works with XY scans.\r\nPlease change your acquisition settings in the \"gear\" menu.");
    PromptMessage(mtError,
                  "Autofocus only works with XY scans.\nPlease change your acquisition settings in the \"gear\" menu.",
                  this);
    return false;
  }
  // Comes last because it asks the user questions, which would be pointless for a start that one
  // of the checks above refuses.
  return BestISMPerformanceAllows();
}

namespace {

// The switched-on 23-element arrays of the detection unit.
bool HasActiveISMArray(TDetectionUnit* Unit) {
  if (Unit == nullptr) return false;
  for (int32_t g = 0; g < Unit->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = Unit->GetDetectorGroupByIdx(g);
    // The null test stands in the loop condition, so a missing group is passed over and the search
    // goes on with the next one.
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      auto* array = assembly != nullptr ? dynamic_cast<TGRX23Array*>(assembly->GetDetector()) : nullptr;
      if (array != nullptr && array->GetGlobalState()) return true;
    }
  }
  return false;
}

}  // namespace

std::string TMeasCustomizedModeFrame::ISMRecommendationsFromInstrument() const {
  // No array that is on gives an empty text, and so does an array with every recommendation met.
  // BestISMPerformanceAllows therefore asks for the array separately.
  if (!HasActiveISMArray(InstrumentDetectionUnit())) return {};
  std::string lines;
  TScanner* current = CurrentScanner();
  // The hint appears only when there is a galvo scanner to switch to.
  if (current != nullptr && current == PiezoScanner() && GalvoScanner() != nullptr)
    lines += "- Tovasel Scanner (currently Piezo Scanner)\r\n";
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  if (TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
      objective != nullptr && objective->GetPosition() != nullptr) {
    const auto idx = static_cast<int32_t>(FieldInt(objective->GetPosition()->Value()));
    if (idx >= 0 && idx < objective->GetObjectiveCount()) {
      const int32_t m = objective->GetMagnification(idx);
      const TObjectiveMedium medium = objective->GetMedium(idx);
      // Two objectives pass: 100x oil and 60x water. A 60x oil objective gets the line, since
      // magnification and medium must match together.
      if (!(m == 100 && medium == omOil) && !(m == 60 && medium == omWater))
        lines += "- oil objective (100x, NA1.45) (currently " + objective->GetObjectiveName(idx) + ")\r\n";
    }
  }
  if (TPinhole* pinhole = system != nullptr ? system->Pinhole() : nullptr;
      pinhole != nullptr && pinhole->GetPosition() != nullptr) {
    double um = 0;
    const TVariant& v = pinhole->GetPosition()->Value();
    // The position field may hold a floating-point or an integer value, and reading it as the
    // wrong type would lose it.
    if (const auto* d = std::get_if<double>(&v))
      um = *d;
    else
      um = static_cast<double>(FieldInt(v));
    // The comparison uses the exact value and the text a rounded one, so 149.6 is listed and shown
    // as 150 µm.
    if (um < 150) lines += "- Pinhole to 500 µm (currently " + std::to_string(std::lround(um)) + " µm)\r\n";
  }
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (TPolController* pol = confocal != nullptr ? confocal->GetPolController() : nullptr) {
    const TPolType type = pol->GetCurrentPolarization();
    if (type != ptCircularR) lines += "- Circular Polarisation (currently " + PolTypeAsString(type, false) + ")\r\n";
  }
  // The focus edit counts only while its panel belongs to the visible form. Position 0 is the
  // smallest focus.
  if (FocusGUIPanel != nullptr && FocusGUIPanel->isVisibleTo(this) && EditFocus != nullptr && EditFocus->Position() > 0)
    lines += "- Variable PSF to smallest focus (currently focus is extented)\r\n";
  return lines;
}

bool TMeasCustomizedModeFrame::BestISMPerformanceAllows() {
  const std::string lines = ReadISMRecommendations ? ReadISMRecommendations() : ISMRecommendationsFromInstrument();
  // A replaced ReadISMRecommendations stands for an array that is on, so the lens check below
  // still runs when it returns no lines.
  const bool array = ReadISMRecommendations ? true : HasActiveISMArray(InstrumentDetectionUnit());
  if (!array) return true;
  // Without a handler that opens the configuration the question would offer a step that cannot be
  // taken, so it is skipped and the lens check follows.
  if (!lines.empty() && OnSwitchToConfiguration) {
    // -1 means that no answer is stored. Whatever answer the user ticks "Don't show again" with is
    // reused for later starts, so a remembered Abort goes on refusing while recommendations are
    // unmet.
    int32_t answer = FSavedBestPerformanceDlgResult;
    if (answer == -1) {
      bool remember = false;
      const QString text = QString::fromStdString("For best ISM performance: \r\n" + lines +
                                                  "\r\nGo to Configuration in order to change settings?");
      answer = AskBestISMPerformance ? AskBestISMPerformance(text, remember)
                                     : MessageDlgVerification("", "", text, "Don't show again during this session",
                                                              mtWarning, mbYes | mbAbort | mbIgnore, mbYes, 0,
                                                              remember);
      if (remember) FSavedBestPerformanceDlgResult = answer;
    }
    if (answer == ModalResultOf(mbAbort)) return false;
    // Yes refuses this start because the settings are about to change, and the user starts again
    // afterwards. Ignore is the answer that goes on to the lens check.
    if (answer == ModalResultOf(mbYes)) {
      OnSwitchToConfiguration();
      return false;
    }
  }
  // The lens in front of the array must suit this objective and scanner.
  bool recommended = false;
  // The return value says whether the question could be decided, and recommended holds the answer.
  // The two must not be confused: false here leads to the error prompt at the end, not to the
  // offer to change the lens.
  const bool decided = CheckISMLens ? CheckISMLens(recommended) : ISMLensIsRecommended(InstrumentSystem(), recommended);
  TPromptRequest request;
  request.Type = mtError;
  request.Parent = this;
  if (decided) {
    if (recommended) return true;
    request.Text =
        "The current lens in front of SPD23 detector is not optimal for this objective and scanner combination.\r\n"
        "Do you want to change the lens now?";
    request.Buttons = mbYes | mbAbort | mbIgnore;
    const int32_t answer = Prompt(request);
    // After the lens dialog the start is refused in any case, so the next start checks the new
    // lens afresh. Ignore starts with the present lens; Abort and a closed prompt do not.
    if (answer == ModalResultOf(mbYes)) {
      TISMLensChangeDlg dialog(this);
      dialog.ShowAlignmentDlg(InstrumentSystem());
      return false;
    }
    return answer == ModalResultOf(mbIgnore);
  }
  request.Text = "Error Checking for ISM Lens";
  request.Buttons = mbAbort | mbIgnore;
  return Prompt(request) == ModalResultOf(mbIgnore);
}

void TMeasCustomizedModeFrame::GetScannerOptions(TSelectionStyle Style) {
  TMeasBaseFrame::GetScannerOptions(Style);
  TScanner* scanner = CurrentScanner();
  // Points do not scan, so the direction and line settings below do not concern them.
  if (scanner == nullptr || Style == ssPoint) return;
  TScanParameter& p = scanner->ScanParameter();
  p.IsBidirectional = FConfigWin->GetIsBidir();
  // Does nothing when the scanner is absent or has no integer parameter of that name. Both
  // scanners get their own value no matter which one is current, so a later switch finds it
  // already set.
  auto setInt = [](TScanner* s, const char* param, int64_t value) {
    if (s == nullptr) return;
    if (auto* v = dynamic_cast<TIntParam*>(s->ConfigParameter().ParamByName(param))) v->SetValue(value);
  };
  setInt(PiezoScanner(), "LearningTime", FConfigWin->GetLearnTime());
  setInt(GalvoScanner(), "BidirectionalOffset", FConfigWin->GetBiDirOffset());
  // A line stops here, so its z position and stack stay as they are. PrepareLineRun relies on
  // this, since it has already put the measured z into the start point.
  if (Style != ssImage) return;
  // A preview skips the stack and shows the plane of the z edit. Example for a run: start 10 µm,
  // stop 14 µm and 5 steps give a start of 10e-6 m, a length of 4e-6 m and 5 stack pixels.
  if (!IsOsciRun() && SeriesKind() == csFastZSeries) {
    const double zStart = FConfigWin->ZSeriesStartPos->Value() * 1e-6;
    p.StartPoint.z = static_cast<float>(zStart);
    p.StackAxis = aiZ;
    p.StackPixels = FConfigWin->ZSeriesNumSteps->Value();
    p.StackLength = static_cast<float>(FConfigWin->ZSeriesStopPos->Value() * 1e-6 - zStart);
    return;
  }
  // The z edit holds µm; the scanner takes metres.
  if (p.SlowAxis != aiZ && EditZPos != nullptr) p.StartPoint.z = static_cast<float>(EditZPos->Value() * 1e-6);
  // Takes back the stack of an earlier fast z scan, which would otherwise stay in the scan
  // parameters.
  p.StackAxis = aiNone;
  p.StackPixels = 0;
  p.StackLength = 0;
}

void TMeasCustomizedModeFrame::GetSettingsForImageMeasurement() {
  TMeasBaseFrame::GetSettingsForImageMeasurement();
  // Either setting is enough to keep the raw WJF file: the frame's own or the box in the selector
  // window.
  if (CurrentMeasurement)
    CurrentMeasurement->SetWriteWJF(GetWriteWJF() || (FSelector != nullptr && FSelector->ExportWJFChecked()));
  // The stack is one pass, so a frame count has no meaning for it. The acquisition time is raised
  // to the device's maximum so that no time limit cuts the stack short. This runs after the base
  // has applied its settings, or those would stand instead.
  if (SeriesKind() == csFastZSeries && FConfigWin->ZSeriesNumSteps->Value() >= 2) {
    if (TScanner* scanner = CurrentScanner()) scanner->ScanParameter().NumberOfFrames = 1;
    if (TTCSPCDevice* device = ActiveTCSPC()) device->SetValue(dpAcqTime, device->GetValueRange(dpAcqTime).MaxValue);
  }
}

bool TMeasCustomizedModeFrame::CheckScanDirForTiling() {
  // Tiles are laid side by side in XY, so a permitted other scan direction refuses tiling before
  // the base looks at it.
  if (FConfigWin->GetAllowScanDirChange() && FConfigWin->GetScannerDir() != 0) return false;
  return TMeasBaseFrame::CheckScanDirForTiling();
}

void TMeasCustomizedModeFrame::InitMeasurement() {
  TMeasBaseFrame::InitMeasurement();
  // External lasers have no driver pulse: their light passes only while the shutter is open.
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) {
    // Both tests matter: a laser that is on but not selected for this measurement keeps its
    // shutter as it is.
    if (!SetupArranger->Lasers(i).IsOn() || !SetupArranger->LasersSelected(i)) continue;
    // Any missing link from the laser to its shutter means that there is nothing to open. A
    // shutter that does not confirm within the wait is logged, and the measurement goes on.
    TCustomLaser* external = ArrangerExternalLaser(i);
    TAuxChannel* channel = external != nullptr ? external->AuxCh() : nullptr;
    TShutter* shutter = channel != nullptr ? channel->GetShutter() : nullptr;
    if (shutter != nullptr && shutter->GetState() != nullptr &&
        !shutter->GetState()->SetValueAndWait(TVariant(true), 60000))
      LogError(GUILogSource(), ClassName() + ": the shutter of " + SetupArranger->Lasers(i).Name() + " did not open");
  }
}

void TMeasCustomizedModeFrame::FinishMeasurement() {
  TMeasBaseFrame::FinishMeasurement();
  LineNumLabel->hide();
  MeasTimeLabelL->hide();
}

void TMeasCustomizedModeFrame::FillMeasEntry(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR) {
  TMeasBaseFrame::FillMeasEntry(Entry, RawWJF, RawSDVR);
  // The base has filled the entry by now. Within a series both raw results are linked to it, so
  // that the steps can be found together; a result that was not written is null and is skipped.
  if (!CurrentSeries) return;
  for (TVMRObject* result : {RawWJF, RawSDVR})
    if (result != nullptr) CurrentSeries->AddResultLink(*result);
}

void TMeasCustomizedModeFrame::MeasTimerTimer() {
  TMeasBaseFrame::MeasTimerTimer();
  // Carries changes the user makes to a template during the run into its view on each tick. The
  // view is looked up again every time because the user may have closed it since the last tick.
  for (int32_t i = 0; i < OnlineLiveViewLinks.Count(); ++i) {
    const TOnlineLiveViewLink& link = OnlineLiveViewLinks.Link(i);
    if (link.PreLiveView == nullptr) continue;
    if (TLiveViewBase* view = GetLiveViewEvent(link.LiveView)) link.PreLiveView->ProcessChanges(view);
  }
  if (BurstRedLabelP->isVisible()) UpdateBurstReduction();
}

void TMeasCustomizedModeFrame::StopMeasurement() {
  // Read before the base stops the run, since CurrentMeasMode may have changed when that call
  // returns.
  const bool line = CurrentMeasMode == mmLine;
  TMeasBaseFrame::StopMeasurement();
  BurstRedLabelP->hide();
  BurstRedLabelP->clear();
  if (!line) return;
  if (TScanner* scanner = CurrentScanner()) scanner->SecurityScan();
  SetLineSeriesStatus("Series done");
  LineGUIHdr->SetStartCaption("Start");
  LineGUIHdr->SetStartEnabled(true);
  // mmPoint is the idle value, which LineCleanUp and a failed preview also restore. Left at
  // mmLine, the next stop or series step would be treated as one of a line.
  CurrentMeasMode = mmPoint;
}

void TMeasCustomizedModeFrame::StopOscilloscopeMeasurement() {
  TMeasBaseFrame::StopOscilloscopeMeasurement();
  // The links and LinePreview belong to the preview that has just ended and must not be used by
  // the next start.
  ClearOldAnalyses();
  LineGUIHdr->SetStartCaption("Start");
  if (TScanner* scanner = CurrentScanner()) scanner->SecurityScan();
}

void TMeasCustomizedModeFrame::StopAndNextMeasurement() {
  // The status is written before the base call, because that call moves the series on and the
  // counter would then name the next step. The counter starts at 0: the second of five steps reads
  // "done  2/5".
  if (CurrentMeasMode == mmLine && CurrentSeries)
    SetLineSeriesStatus(QString::fromStdString("done  " + std::to_string(CurrentSeries->CurrentMeasurement() + 1) + "/" +
                                               std::to_string(CurrentSeries->NumberOfMeasurements())));
  // The base stores the step and asks the series for the next point; a line step goes on
  // through StartNextImageSeriesMeasurement below.
  TMeasBaseFrame::StopAndNextMeasurement();
  LineGUIHdr->SetStartEnabled(true);
}

void TMeasCustomizedModeFrame::StartNextImageSeriesMeasurement() {
  // The base goes on to its next step through this one method, so the line series has to be
  // branched off here. Without the branch a line series would continue with an image step.
  if (CurrentMeasMode == mmLine)
    StartNextLineSeriesMeasurement();
  else
    TMeasBaseFrame::StartNextImageSeriesMeasurement();
}

void TMeasCustomizedModeFrame::WaitSeries() {
  TMeasBaseFrame::WaitSeries();
  // The base may have ended the series by now, so it is tested again before its counters are read.
  if (!CurrentSeries || CurrentMeasMode != mmLine) return;
  SetLineSeriesStatus(QString::fromStdString("wait for " + std::to_string(CurrentSeries->CurrentMeasurement() + 1) + "/" +
                                             std::to_string(CurrentSeries->NumberOfMeasurements())));
  LineGUIHdr->SetStartEnabled(true);
}

void TMeasCustomizedModeFrame::UpdateMeasTime(bool Point) {
  TMeasBaseFrame::UpdateMeasTime(Point);
  // The time label belongs to a line measurement that is really running. A preview has no duration
  // worth showing, and the other kinds have their own labels.
  const bool line = CurrentMeasurement && CurrentMeasurement->IsMeasurementRunning() && !IsOsciRun() &&
                    CurrentMeasurement->MeasMode() == mmLine;
  if (!line) {
    MeasTimeLabelL->hide();
    return;
  }
  TTCSPCDevice* device = ActiveTCSPC();
  MeasTimeLabelL->setText(QString::fromStdString(FormatTimeWithDots(device != nullptr ? device->GetElapsedTime() : 0)));
  MeasTimeLabelL->show();
  if (LinePreview != nullptr) {
    LineNumLabel->setText(QString::fromStdString(LineCountText(LinePreview->NumLines())));
    LineNumLabel->show();
  }
}

void TMeasCustomizedModeFrame::BlockGUIForMeas(bool Block) {
  TMeasBaseFrame::BlockGUIForMeas(Block);
  // The header pointer starts out null, so a call during construction must not reach it.
  if (LineGUIHdr == nullptr) return;
  LineGUIHdr->SetPrevEnabled(!Block);
  LineGUIHdr->SetStartEnabled(!Block);
}

void TMeasCustomizedModeFrame::ScanRangeEvent() {
  // Recalculating would write into the scan parameters, so a range change is ignored while a
  // measurement uses them.
  if (IsMeasurementRunning() || OverView() == nullptr) return;
  TMeasBaseFrame::ScanRangeEvent();
  if (!LineGUIHdr->Hidden()) SpeedTrackLChange(nullptr);
  CheckNyquist();
}

void TMeasCustomizedModeFrame::SelectionChanged() {
  TMeasBaseFrame::SelectionChanged();
  // The new selection may have another length, which changes the line time. The hidden header is
  // left alone, because the update would also load line settings into the scanner.
  if (!LineGUIHdr->Hidden()) SpeedTrackLChange(nullptr);
}

void TMeasCustomizedModeFrame::SetImageSize(int32_t X, int32_t Y) {
  if (X < 10 || X > 4096 || Y < 10 || Y > 4096) return;
  // A square size with a button of its own acts like a click on that button. Another square size,
  // such as 300, goes on to the custom size below.
  if (X == Y) {
    for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024})
      if (b != nullptr && b->text().toInt() == X) {
        b->setChecked(true);
        SizeButtonClick(b);
        return;
      }
  }
  // Rounds the side ratio to a power of two between 1:4 and 4:1. Example: 512 x 256 has log2 1 and
  // takes table entry 1; 256 x 512 has -1 and takes entry 3; 1000 x 300 has about 1.74, is rounded
  // to 2 and takes entry 2.
  const int32_t aspectLog = std::clamp(RoundEvenInt(std::log2(static_cast<double>(X) / Y)), -2, 2);
  static const int32_t kEntry[5] = {4, 3, 0, 1, 2};  // log2 -2, -1, 0, 1, 2
  const int32_t entry = kEntry[aspectLog + 2];
  // The width is made even, and the height is computed from that width and the chosen ratio. The
  // requested Y thus selects the ratio but is not itself used as the height.
  TMeasBaseFrame::SetImageSize(2 * RoundEvenInt(X / 2.0), static_cast<int32_t>(std::lround(2 * RoundEvenInt(X / 2.0) / AspectRatioOf(entry))));
  if (SizeCustomButton != nullptr) SizeCustomButton->setChecked(true);
}

// ---- lines ----------------------------------------------------------------------------------------

ILineSelections* TMeasCustomizedModeFrame::LineSelections() const {
  // Null without a panel and also when the panel has no line selections, so callers check it
  // before any line operation.
  return dynamic_cast<ILineSelections*>(OverViewPanel());
}

double TMeasCustomizedModeFrame::LineScanSpeed() const {
  TScanner* scanner = CurrentScanner();
  return CustomLineScanSpeed(LineGUIHdr->BarPosition(), scanner != nullptr ? scanner->GetScanSpeed() : 0);
}

void TMeasCustomizedModeFrame::SpeedTrackLChange(QObject*) {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  // The options and the line's coordinates go into the scanner first, because the time per pixel
  // is then checked together with them. The check may adjust the value, so the log line and
  // RecalcTimeL read it back from the scanner.
  GetScannerOptions(ssLine);
  if (IOverviewPanel* overview = OverView()) {
    TTilingPlan plan;
    overview->CoordsToScanner(ssLine, TCoordsOptions{}, plan);
  }
  LogDebug(GUILogSource(), "Speed Trackbar Line changed to " + std::to_string(LineGUIHdr->BarPosition()));
  scanner->ScanParameter().TimePerPixel = static_cast<float>(LineScanSpeed());
  scanner->CheckScanParameter();
  LogInfo(GUILogSource(), "Integration time per pixel changed to " +
                              FormatFixedFloatWithUnit(scanner->ScanParameter().TimePerPixel, 1, "s"));
  RecalcTimeL();
}

void TMeasCustomizedModeFrame::RecalcTimeL() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  scanner->CheckScanParameter();
  // Read after the check, which brings the time per line up to date. The rate is its reciprocal:
  // 0.002 s per line gives 500 Hz. A time of 0 is shown as "0 Hz" to avoid the division.
  const double line = scanner->ScanParameter().TimePerLine;
  LineGUIHdr->SetValues(0, QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(line), 1, "s")));
  LineGUIHdr->SetValues(1, line > 0 ? QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(1 / line), 1, "Hz"))
                                    : QString("0 Hz"));
}

void TMeasCustomizedModeFrame::GetSettingsForLineMeasurement() {
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr) return;
  const auto range = device->GetValueRange(dpAcqTime);
  if (UseTimeLimitL->isChecked()) {
    // The edit holds seconds and the device takes milliseconds: 2.5 becomes 2500. The value is
    // then kept within the device's range, so the actual stop can differ from the time that is
    // logged below.
    const double ms = std::clamp(static_cast<double>(std::llround(TimeLimitEditL->Value() * 1000)),
                                 static_cast<double>(range.MinValue), static_cast<double>(range.MaxValue));
    device->SetValue(dpAcqTime, ms);
    LogDebug(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(static_cast<float>(TimeLimitEditL->Value()), 1) + " s.");
  } else {
    // Without a time limit the device gets its longest time, so that the line limit or the user's
    // Stop ends the measurement first.
    device->SetValue(dpAcqTime, range.MaxValue);
  }
}

void TMeasCustomizedModeFrame::LineCleanUp() {
  // The timer is the last thing a successful start switches on. If it is active a measurement is
  // running, and the clean-up must not take that away.
  if (MeasTimer->isActive()) return;
  ClearMeasurement(true);
  FIsMeasurementRunning = false;
  LineGUIHdr->SetStartCaption("Start");
  for (TMeasGUIHeaderPnl* h : {static_cast<TMeasGUIHeaderPnl*>(ImgGUIHdr),
                               static_cast<TMeasGUIHeaderPnl*>(LineGUIHdr), PointGUIHdr})
    h->SetStartEnabled(true);
  CurrentMeasMode = mmPoint;
  BlockGUIForMeas(false);
}

void TMeasCustomizedModeFrame::StopAsTheRunsButton() {
  if (!IsMeasurementRunning() && !RunStartUnderWay()) return;
  // While running, each kind's start button is its Stop; during a start both ask the start to stop.
  if (CurrentMeasMode == mmLine)
    LineStartButtonClick(nullptr);
  else if (CurrentMeasMode == mmImage || RunStartUnderWay())
    ImageStartButtonClick(nullptr);
  else
    PointStartButtonClick(nullptr);
}

void TMeasCustomizedModeFrame::LineStartButtonClick(QObject*) {
  // The same button stops a running measurement. Clearing the flag is the request; this handler
  // does not stop the devices itself. The other start buttons are disabled so that nothing new
  // begins meanwhile, and the series is interrupted so that no further step follows.
  if (FIsMeasurementRunning) {
    ImgGUIHdr->SetStartEnabled(false);
    PointGUIHdr->SetStartEnabled(false);
    FIsMeasurementRunning = false;
    if (CurrentSeries) CurrentSeries->InterruptSeries();
    return;
  }
  if (!CheckInterlockStatus()) return;
  if (SetupArranger->NumAnalysisChannels() == 0) {
    FailWith("No analysis channels defined. Nothing to measure", this);
    return;
  }
  ILineSelections* lines = LineSelections();
  // Everything that can refuse without touching the hardware is checked first. The steps below
  // move the sample stage and block channels.
  if (lines == nullptr || lines->SelectedLineIndex() < 0) {
    LogError(GUILogSource(), "No line selected to measure");
    PromptMessage(mtError, "No Line Selected to measure", this);
    return;
  }
  if (!lines->SelectedIsLine()) {
    FailWith("Selection is not a line.", this);
    return;
  }
  if (!CheckDeviceBusy() || !SystemSetUpForMeasurement()) return;
  IOverviewPanel* overview = OverView();
  overview->SetOverviewMode(omDisplay);
  JoystickAvail(false);
  TTilingPlan plan;
  // Only stStart lets the start go on. A line has no tiling, so a plan that would need tiles is
  // reported as too long, and stCancel leaves without a message because the user chose it.
  switch (overview->CoordsToScanner(ssLine, TCoordsOptions{cmMoveSampleStage}, plan)) {
    case stStart:
      break;
    case stTile:
      PromptMessage(mtError, "Line is too long", this);
      return;
    case stCancel:
      return;
    default:
      PromptMessage(mtError, "Transfer Parameter failed", this);
      return;
  }
  // From here on a refusal has to unblock the channels again, as the PIE check below does.
  BlockNotUsedTCSPCChannels();
  // A PIE set-up that failed would sort the photons into the wrong channels.
  if (!PIESetUpAllowsStart()) {
    UnBlockAllTCSPCChannels();
    return;
  }
  IsImageMeasurement = false;
  LineGUIHdr->SetStartCaption("Stop");
  // Turns the next click of this button into a Stop. It is set before PrepareLineRun, so a failure
  // there has to be undone through LineCleanUp, which also restores the caption, the mode and the
  // controls.
  FIsMeasurementRunning = true;
  IsOsciMeasurement = false;
  CurrentMeasMode = mmLine;
  BlockGUIForMeas(true);
  LogDebug(GUILogSource(), "Starting Line measurement...");
  if (!PrepareLineRun()) LineCleanUp();
}

bool TMeasCustomizedModeFrame::PrepareLineRun() {
  TScanner* scanner = CurrentScanner();
  if (scanner != nullptr && scanner->ScannerOptions().Contains(asUseZAxis)) {
    float z = 0;
    // The line is measured at the height where the scanner stands now, not at a start point left
    // from an earlier scan. If the position cannot be read, the stored z stays.
    if (scanner->GetPos(aiZ, z)) {
      scanner->ScanParameter().StartPoint.z = z;
      LogDebug(GUILogSource(), "Scanner has z axis, take z as from current position: " + FormatFixedFloatWithUnit(z, 3, "m"));
    }
  }
  ClearMeasurement(true);
  if (IOverviewPanel* overview = OverView()) overview->SetLiveActive(false);
  const auto watch = std::chrono::steady_clock::now();
  if (scanner == nullptr) {
    FailWith("Scanner check parameter failed: no scanner", this);
    return false;
  }
  // Comes before the axis settings, which then describe a single line: 256 pixels along the fast
  // axis and no slow axis. LineScanSpeed is read after these settings.
  GetScannerOptions(ssLine);
  TScanParameter& p = scanner->ScanParameter();
  p.FastAxis = aiX;
  p.FastPixels = 256;
  p.SlowAxis = aiNone;
  p.SlowPixels = 0;
  p.TimePerPixel = static_cast<float>(LineScanSpeed());
  LogDebug(GUILogSource(), "Last Check on Parameter");
  // Checked before the name is made, so invalid parameters create neither a series nor a
  // measurement folder.
  if (!scanner->CheckScanParameter()) {
    PromptMessage(mtError, QString::fromStdString("Scanner check parameter failed: " + scanner->LastError()), this);
    return false;
  }
  const std::string name = GetLineMeasurementName();
  if (name.empty()) return false;
  // A step of a series ends by its line or time limit. With neither set the first step would run
  // on until it is stopped by hand, so the user is asked to confirm.
  if (CurrentSeries && !ContinueWithoutStopCondition({UseLineLimit->isChecked(), UseTimeLimitL->isChecked()}))
    return false;
  LogInfo(GUILogSource(), "New Measurement name: " + name);
  CurrentCatalog = NewVMRCatalog(name);
  if (CurrentCatalog == nullptr) {
    FailWith("Unable to create the measurement folder " + name, this);
    return false;
  }
  // InitMeasurement comes first because every setting below is made on CurrentMeasurement.
  InitMeasurement();
  GetSettingsForLineMeasurement();
  CurrentMeasurement->SetMeasMode(mmLine);
  CurrentMeasurement->SetWriteWJF(true);
  // Each step of a series gets its own file name from the series. A single measurement writes
  // "RawLine.wjf" into its folder.
  CurrentMeasurement->SetWJFFilename(CurrentSeries ? CurrentSeries->GetRawFileName() + ".wjf"
                                                   : (std::filesystem::path(name) / "RawLine.wjf").string());
  CurrentMeasurement->SetAnalyseSDVR(false);
  LogDebug(GUILogSource(), "Create Line WJF True");
  // Has to follow SetMeasMode, which AddKymograph checks, and precede PrepareMeasurement, so that
  // the analyses are part of what is prepared.
  SetLineAnalyses();
  if (!CurrentMeasurement->PrepareMeasurement()) {
    FailWith("Prepare measurement failed: " + CurrentMeasurement->LastError(), this);
    return false;
  }
  AddTagsToRawData(*CurrentMeasurement);
  if (PIEMaker().NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(&PIEMaker());
  if (CurrentSeries) {
    CurrentSeries->AddTags(*CurrentMeasurement);
    SetLineSeriesStatus(QString::fromStdString("measure " + std::to_string(CurrentSeries->CurrentMeasurement() + 1) +
                                               "/" + std::to_string(CurrentSeries->NumberOfMeasurements())));
    SetLineSeriesStatusVisible(true);
    FConfigWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
    FConfigWin->UpdateProgress(CurrentSeries->CurrentMeasurement(), std::string());
  }
  // The live context is set before the start, so the views find the meter, measurement, scanner
  // and device of this run when the first data arrive.
  SetLiveCountRate(CountRateMeter);
  SetLiveMeasurement(CurrentMeasurement.get());
  SetLiveScanner(scanner);
  SetLiveTCSPC(ActiveTCSPC());
  if (!CurrentMeasurement->StartMeasurement()) {
    FailWith("Start measurement failed: " + CurrentMeasurement->LastError(), this);
    return false;
  }
  if (IOverviewPanel* overview = OverView()) {
    overview->SetOverviewMode(omLiveView);
    overview->SetLiveActive(true);
  }
  LineGUIHdr->SetStartEnabled(true);
  // Started last, after every step that can fail. LineCleanUp takes an active timer as the sign of
  // a running measurement.
  MeasTimer->start();
  LogDebug(GUILogSource(), "Measurement Started in " +
                               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - watch)
                                                  .count()) +
                               " ms");
  return true;
}

void TMeasCustomizedModeFrame::StartNextLineSeriesMeasurement() {
  LogDebug(GUILogSource(), "Enter StartNextLineSeriesMeasurement");
  if (!CurrentSeries) return;
  // Builds the text anew on each call, so both uses show the counter as it stands at that moment.
  // Counting starts at 0 in the series and at 1 for the user.
  auto status = [](const char* What) {
    return QString::fromStdString(What + std::to_string(CurrentSeries->CurrentMeasurement() + 1) + "/" +
                                  std::to_string(CurrentSeries->NumberOfMeasurements()));
  };
  SetLineSeriesStatus(status("starting "));
  FConfigWin->UpdateProgress(CurrentSeries->CurrentMeasurement(), std::string());
  IOverviewPanel* overview = OverView();
  // SetLineAnalyses below clears the live images, and with them the page the user was looking at.
  // Its index is kept here and set again once the new views exist.
  const int32_t liveIndex = overview != nullptr ? overview->LiveViewIndex() : -1;
  // The PIE set-up of the series' start still holds; the new measurement takes it over.
  InitMeasurement();
  // The steps repeat those of PrepareLineRun without the name, the folder and the scanner checks,
  // which hold for the whole series. A setting added there for the measurement itself is needed
  // here too, or it would reach the first step alone.
  GetSettingsForLineMeasurement();
  CurrentMeasurement->SetMeasMode(mmLine);
  CurrentMeasurement->SetWriteWJF(true);
  CurrentMeasurement->SetWJFFilename(CurrentSeries->GetRawFileName() + ".wjf");
  CurrentMeasurement->SetAnalyseSDVR(false);
  LogDebug(GUILogSource(), "Create Line WJF True");
  SetLineAnalyses();
  // A step that does not start leaves the timer off: the base then ends the series.
  if (!CurrentMeasurement->PrepareMeasurement()) {
    FailWith("Prepare measurement failed: " + CurrentMeasurement->LastError(), this);
    return;
  }
  if (overview != nullptr) overview->SetLiveViewIndex(liveIndex);
  AddTagsToRawData(*CurrentMeasurement);
  if (PIEMaker().NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(&PIEMaker());
  CurrentSeries->AddTags(*CurrentMeasurement);
  SetLiveCountRate(CountRateMeter);
  SetLiveMeasurement(CurrentMeasurement.get());
  SetLiveScanner(CurrentScanner());
  SetLiveTCSPC(ActiveTCSPC());
  if (!CurrentMeasurement->StartMeasurement()) {
    FailWith("Start measurement failed: " + CurrentMeasurement->LastError(), this);
    return;
  }
  if (overview != nullptr) {
    overview->SetOverviewMode(omLiveView);
    overview->SetLiveActive(true);
  }
  MeasTimer->start();
  LogDebug(GUILogSource(), "Next Line Measurement Started");
  SetLineSeriesStatus(status("measure "));
  LogDebug(GUILogSource(), "Leave StartNextLineSeriesMeasurement");
}

void TMeasCustomizedModeFrame::LinePreviewButtonClick(QObject*) {
  // During a normal run the click is ignored. During a preview it ends the preview by clearing the
  // flag below, like the Stop of the line button.
  if (FIsMeasurementRunning && !IsOsciMeasurement) return;
  LineGUIHdr->SetPrevEnabled(false);
  if (FIsMeasurementRunning) {
    FIsMeasurementRunning = false;
    return;
  }
  BlockGUIForMeas(true);
  JoystickAvail(false);
  IsOsciMeasurement = true;
  IsImageMeasurement = false;
  IOverviewPanel* overview = OverView();
  TTilingPlan plan;
  if (overview != nullptr) overview->SetOverviewMode(omDisplay);
  bool started = false;
  // The order of the tests matters: the stage is moved by the last one, so it happens only with an
  // overview and a selected line.
  if (overview == nullptr || LineSelections() == nullptr || LineSelections()->SelectedLineIndex() < 0 ||
      overview->CoordsToScanner(ssLine, TCoordsOptions{cmMoveSampleStage}, plan) != stStart) {
    PromptMessage(mtError, "No Line defined", this);
  } else if (CheckInterlockStatus() && PIESetUpAllowsStart()) {
    InitMeasurement();
    CurrentMeasMode = mmLine;
    CurrentMeasurement->SetMeasMode(mmLine);
    // A preview keeps no data, so both raw files are switched off before PrepareMeasurement.
    CurrentMeasurement->SetWriteWJF(false);
    CurrentMeasurement->SetAnalyseSDVR(false);
    CurrentMeasurement->SetWriteSDVR(false);
    // Uses the same composition as a run, where CreateLiveViews leaves out the templates not meant
    // for a preview. The mode must already be mmLine at this point.
    SetLineAnalyses();
    if (!CurrentMeasurement->PrepareMeasurement()) {
      LogError(GUILogSource(), "Prepare oszi measurement failed: " + CurrentMeasurement->LastError());
      PromptMessage(mtError, QString::fromStdString("Prepare measurement failed: " + CurrentMeasurement->LastError()), this);
    } else {
      AddTagsToRawData(*CurrentMeasurement);
      SetLiveCountRate(CountRateMeter);
      SetLiveMeasurement(CurrentMeasurement.get());
      SetLiveScanner(CurrentScanner());
      SetLiveTCSPC(ActiveTCSPC());
      if (!CurrentMeasurement->StartMeasurement()) {
        LogError(GUILogSource(), "Start oszi measurement failed: " + CurrentMeasurement->LastError());
        PromptMessage(mtError, QString::fromStdString("Start measurement failed: " + CurrentMeasurement->LastError()), this);
      } else {
        overview->SetOverviewMode(omLiveView);
        overview->SetLiveActive(true);
        LogDebug(GUILogSource(), "Oszi Measurement Started");
        FIsMeasurementRunning = true;
        LineGUIHdr->SetStartCaption("Stop");
        MeasTimer->start();
        started = true;
      }
    }
  }
  // Every failure above ends here with started still false, so the controls, the caption and the
  // mode are restored in one place. A new way to fail needs no clean-up of its own.
  if (!started) {
    ClearMeasurement(true);
    FIsMeasurementRunning = false;
    LineGUIHdr->SetStartCaption("Start");
    CurrentMeasMode = mmPoint;
    BlockGUIForMeas(false);
  }
  // BlockGUIForMeas(true) has disabled the line's start button. It is enabled again after success
  // too, because it now reads "Stop" and ends the preview.
  LineGUIHdr->SetStartEnabled(true);
}

void TMeasCustomizedModeFrame::MultiLineEvent() {
  // The cast also covers a missing series, since casting a null pointer gives null. The handler
  // thus does nothing outside a multi-point series.
  if (dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()) == nullptr) return;
  ILineSelections* lines = LineSelections();
  if (lines == nullptr) return;
  // The step counter and the line index both start at 0, so step 2 measures the third line.
  lines->SetSelectedLineIndex(CurrentSeries->CurrentMeasurement());
  // The next step scans the newly selected line, not the previous one.
  if (IOverviewPanel* overview = OverView()) {
    TTilingPlan plan;
    overview->CoordsToScanner(ssLine, TCoordsOptions{}, plan);
  }
}

void TMeasCustomizedModeFrame::AddLineButtonClick() {
  // Starts drawing with the mouse; the line exists once the user has finished, so nothing can be
  // read from the selection right after this call.
  if (IOverviewPanel* overview = OverView()) overview->StartMouseSelect(ssLine);
}

void TMeasCustomizedModeFrame::ClearLinesButtonClick() {
  if (ILineSelections* lines = LineSelections()) lines->ClearLineSelections();
  // Repaints the panel so that the removed lines also disappear from the screen.
  if (QWidget* panel = OverViewPanel()) panel->update();
}

void TMeasCustomizedModeFrame::UseLineLimitClick() { LineLimitEdit->setVisible(UseLineLimit->isChecked()); }
void TMeasCustomizedModeFrame::UseTimeLimitLClick() { TimeLimitEditL->setVisible(UseTimeLimitL->isChecked()); }

}  // namespace vsk
