// The live TCSPC view and the count-rate traces of a run, made from the arranger's analysis
// channels: one curve per detector channel and PIE window, named and coloured after its
// detector, handed to the overview.

#include <algorithm>

#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "foundation/ColorHelper.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveSlideDecay.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

std::string TMeasBaseFrame::LiveCurveName(const std::string& Prefix, const char* DetectorWord,
                                          int32_t Detector, int32_t TCSPCChannel) const {
  // Detectors count from 0 but are shown from 1, and an array detector also gets its channel
  // within the array. Prefix "A", word " Detector ", Detector 1, TCSPCChannel 6 and a first
  // channel of 4 give "A Detector 2 Channel: 3". A detector out of range keeps the plain name.
  // SetupArranger must not be null.
  std::string name = Prefix + DetectorWord + std::to_string(Detector + 1);
  if (Detector >= 0 && Detector < SetupArranger->NumDetectors()) {
    const TDetectorSettings& d = SetupArranger->Detectors(Detector);
    if (d.IsArray()) name += " Channel: " + std::to_string(TCSPCChannel - d.FirstTCSPCChnlIdx() + 1);
  }
  return name;
}

TColor TMeasBaseFrame::LiveCurveColor(int32_t PIEWindow, int32_t Detector) const {
  // An unknown detector counts as emission 0, so a curve still gets a colour. The PIE window then
  // varies the detector's colour, which keeps curves of one detector in different windows apart.
  const double emission = Detector >= 0 && Detector < SetupArranger->NumDetectors()
                              ? SetupArranger->Detectors(Detector).EmissionFluorophore()
                              : 0;
  return CalcPIEColor(PIEWindow, WLtoColor(static_cast<float>(emission)));
}

// Builds one of two views, a sliding decay for a preview or histograms for a measurement, and
// answers its index in the overview. Answers -1 when there is no device, overview or arranger, or
// when the device is not in T3 mode, whose records carry the photon's time after the sync that a
// decay needs. DoFitting, ExportPath and Visible have no effect in a preview.
int32_t TMeasBaseFrame::CreateLiveTCSPC(bool Visible, bool DoFitting, const std::string& ExportPath) {
  TTCSPCDevice* device = ActiveTCSPC();
  IOverviewPanel* overview = OverView();
  if (device == nullptr || device->MeasMode() != T3 || overview == nullptr || SetupArranger == nullptr)
    return -1;
  const TPIEMaker& pie = *FPIEMaker;
  std::unique_ptr<TLiveSlideDecay> slide;
  std::unique_ptr<TLiveHistograms> histograms;
  if (IsOsciMeasurement) {
    slide = std::make_unique<TLiveSlideDecay>();
    slide->SetName("TCSPC");
    slide->SetCountRateMeter(CountRateMeter);
    slide->SetNumPIEWindows(pie.NumPIEWindows());
    slide->PIEWindowNames().assign(9, " ");
  } else {
    histograms = std::make_unique<TLiveHistograms>();
    histograms->SetName("TCSPC");
    histograms->SetCountRateMeter(CountRateMeter);
    histograms->SetDoFitting(DoFitting);
    histograms->SetNumPIEWindows(pie.NumPIEWindows());
    histograms->PIEWindowNames().assign(9, " ");
  }
  // Exactly one of the two views exists. The reference points into it, so names must be written
  // before the view is handed over at the end.
  std::vector<std::string>& windowNames = slide ? slide->PIEWindowNames() : histograms->PIEWindowNames();
  const int32_t inputs = SetupArranger->NumTCSPCChannels();
  for (int32_t c = 0; c < SetupArranger->NumAnalysisChannels(); ++c) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(c);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    if (w < 0) continue;
    // The names are indexed by real window, the lasers by the channel's PIE index, and the two can
    // differ. A window that no channel names keeps its blank.
    if (w < static_cast<int32_t>(windowNames.size()) && channel.PIEIndex() < SetupArranger->NumLasers())
      windowNames[static_cast<size_t>(w)] = SetupArranger->Lasers(channel.PIEIndex()).Name();
    for (int32_t i = 0; i < inputs; ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      const int32_t d = channel.DetectorIndex(i);
      const std::string name = LiveCurveName(channel.Name(), " Detector ", d, i);
      const TColor color = LiveCurveColor(w, d);
      const int32_t number = pie.LogChannel(i, w) + 1;
      if (slide) {
        // A preview curve needs the count-rate meter, and its number must fit the channel set: a
        // LogChannel of 255 gives 256 and is left out. The histograms take their number without
        // this test.
        if (CountRateMeter == nullptr || number < 0 || number > 255) continue;
        auto decay = std::make_unique<TSlidingDecay>();
        TChannelSelection set;
        set.set(static_cast<size_t>(number));
        decay->SetChannels(set);
        decay->SetPIEIdx(w);
        // The meter takes the analysis over, so the slide is given the pointer that comes back and
        // does not own it.
        TSlidingDecay* registered = CountRateMeter->AddCRMAnalysis(std::move(decay));
        slide->AddSlidingDecayAnalysis(registered, name, color);
      } else {
        histograms->AddChannel(number, w, color, name);
      }
    }
  }
  if (histograms && !ExportPath.empty()) {
    histograms->SetExportPath(ExportPath);
    histograms->SetDoAutoExportASCII(true);
  }
  // A preview decay is shown whatever Visible says.
  if (slide) return overview->AddLiveImage(std::move(slide), true);
  return overview->AddLiveImage(std::move(histograms), Visible);
}

// Spreads the count-rate traces over one or more views and answers the index of the first one
// added, or -1 without an overview or arranger. Unlike the decay it needs no T3 mode, and it runs
// without a device too.
int32_t TMeasBaseFrame::CreateTimeTrace(bool Visible, double TraceBinWidth) {
  IOverviewPanel* overview = OverView();
  TTCSPCDevice* device = ActiveTCSPC();
  if (overview == nullptr || SetupArranger == nullptr) return -1;
  // Scaled by a thousandth: an acquisition time of 60000 gives 60. Without a device the value is
  // 0.
  const double maxTime = device != nullptr ? device->GetValue(dpAcqTime) * 0.001 : 0;
  auto makeView = [&] {
    auto view = std::make_unique<TLiveCountRates>();
    view->SetName("Time Traces");
    view->SetCountRateMeter(CountRateMeter);
    // The integration time belongs to the meter, which all views share; repeating it for each new
    // view sets the same value again.
    if (CountRateMeter != nullptr) CountRateMeter->SetIntegrationTime(TraceBinWidth);
    view->SetMaxTime(static_cast<float>(maxTime));
    return view;
  };
  std::unique_ptr<TLiveCountRates> view = makeView();
  int32_t first = -1;
  // Numbers of the traces added so far, across all views and not just the current one.
  std::vector<int32_t> used;
  const int32_t inputs = SetupArranger->NumTCSPCChannels();
  for (int32_t c = 0; c < SetupArranger->NumAnalysisChannels(); ++c) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(c);
    for (int32_t i = 0; i < inputs; ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      const int32_t d = channel.DetectorIndex(i);
      // A count-rate view shows at most four traces.
      if (d >= 0 && !used.empty() && used.size() % 4 == 0) {
        const int32_t index = overview->AddLiveImage(std::move(view), Visible);
        if (first < 0) first = index;
        view = makeView();
      }
      const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
      // A channel whose laser is off has no window and shows no trace.
      if (w < 0) continue;
      const int32_t number = FPIEMaker->LogChannel(i, w) + 1;
      // Analysis channels that share an input and a window lead to the same number. The trace is
      // drawn once, with the name and colour from the first of them: a second channel with input 2
      // in window 0 adds nothing.
      if (std::find(used.begin(), used.end(), number) != used.end()) continue;
      const std::string laser = channel.PIEIndex() >= 0 && channel.PIEIndex() < SetupArranger->NumLasers()
                                    ? SetupArranger->Lasers(channel.PIEIndex()).Name()
                                    : std::string();
      std::string name = laser + "; Detector " + std::to_string(i + 1);
      if (d >= 0 && d < SetupArranger->NumDetectors() && SetupArranger->Detectors(d).IsArray())
        name += " Channel: " + std::to_string(i - SetupArranger->Detectors(d).FirstTCSPCChnlIdx() + 1);
      view->AddChannel(number, LiveCurveColor(w, d), name);
      used.push_back(number);
    }
  }
  // The view still being filled is handed over here, even if it holds no trace, so a run always
  // gets a trace view. Its index is the answer only when no earlier view was added.
  const int32_t last = overview->AddLiveImage(std::move(view), Visible);
  return first >= 0 ? first : last;
}

}  // namespace vsk
