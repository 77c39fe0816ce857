// The FRAP frame's stages: the stage change at the end of the pre-bleach measurement and of the
// bleach scan, the post-bleach start, the final stop and the pre-bleach reference traces.

#include <QLabel>

#include <chrono>
#include <filesystem>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "devices/ScannerInterface.h"
#include "devices/ScannerTovasel.h"
#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/System.h"
#include "liveview/FrameIntensityTrace.h"
#include "overview/gui/MeasEntry.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

namespace {

using TClock = std::chrono::steady_clock;

int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

// The FRAP start tick and the tick of the last timing line, for the whole process.
int64_t GFRAPStartTick = 0;
int64_t GFRAPLastTick = 0;

// Whole milliseconds between two date-times (days).
int64_t MillisecondsBetween(double From, double To) {
  return static_cast<int64_t>(std::llround((To - From) * 86400000.0));
}

const char* TrueFalse(bool Value) {
  return Value ? "True" : "False";
}

}  // namespace

void TMeasFRAPFrame::StartTiming() {
  GFRAPStartTick = GFRAPLastTick = TickCount();
}

void TMeasFRAPFrame::LogTime(const std::string& Text) {
  const int64_t tick = TickCount();
  LogInfo(GUILogSource(), FRAPTimingText(Text, tick, GFRAPStartTick, GFRAPLastTick));
  GFRAPLastTick = tick;
}

// ---- stop requests -----------------------------------------------------------------------------

void TMeasFRAPFrame::StopMeasurement() {
  if (FIsMeasurementRunning) {
    if (FFRAPState == fmsPreBleach || FFRAPState == fmsBleaching) {
      const int64_t stops = FFinalStops;
      if (NextFRAPStage()) return;
      // The stage change may have made the final stop already.
      if (FFinalStops != stops) return;
    } else if (FFRAPState == fmsNone) {
      LogInfo(
          GUILogSource(),
          "FRAP: Encountered FRAP state \"none\" in StopMeasurement; this indicates some irregular stop of "
          "the measurement.");
    }
  }
  FinalStop();
}

void TMeasFRAPFrame::FinalStop() {
  ++FFinalStops;
  TmrBleachingTimer->stop();
  if (TSystem* system = InstrumentSystem()) system->SetBlockAiryAdjustment(false);
  LogInfo(GUILogSource(), "Stop FRAP measurement");
  BlockGUIForMeas(true);
  SetLiveDisplay(false);
  StopCurrMeasurement();
  LogTime("StopMeasurement PostBleach");
  ParkScanner();
  StoreRunInCatalog();
  FCreatedFolder.clear();
  FinishMeasurement();
  ClearRefFRAPTraces();
  if (ConfigGUIWin != nullptr) ConfigGUIWin->StopProgress();
  LogDebug(GUILogSource(), "All done, unlock everything");
  FIsMeasurementRunning = false;
  SetStartedExternally(false);
  SetStartCaptions("Start");
  CurrentMeasMode = mmPoint;
  BlockGUIForMeas(false);
  SetStartButtonsEnabled(true);
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
  FFRAPState = fmsNone;
  LogDebug(GUILogSource(), "stop measurement done.");
  LogTime("StopMeasurement DONE");
}

void TMeasFRAPFrame::StoreRunInCatalog() {
  UpdateMeasEntry();
  if (CurrentCatalog != nullptr) {
    CurrentCatalog->SetBlockUpdate(true);
    LogDebug(GUILogSource(), "Calculate new smart bin width");
    CalculateNewBinWidth(CountRateMeter);
    if (FMeasEntry) {
      if (IOverviewPanel* overview = OverView()) overview->AddMeasEntry(std::move(FMeasEntry));
    }
    LogDebug(GUILogSource(), "Catalog update");
    CurrentCatalog->SetBlockUpdate(false);
    if (!CurrentCatalog->UpdateCatalog())
      LogError(GUILogSource(), "Catalog update failed: " + CurrentCatalog->LastError());
    ForgetVMRCatalog(CurrentCatalog);
  }
  FMeasEntry.reset();
  FRefWJFLink = nullptr;
  FRefSDVRLink = nullptr;
}

void TMeasFRAPFrame::FinishMeasurement() {
  TMeasImagingFrame::FinishMeasurement();
  for (QLabel* l : {LblPostBlFramLim, LblPostBlTimeLim, LblPostBlPhotLim}) l->setVisible(false);
}

void TMeasFRAPFrame::StopCurrMeasurement() {
  if (!CurrentMeasurement) return;
  StopRunAndWait(false);
}

void TMeasFRAPFrame::UpdateMeasEntry() {
  if (CurrentCatalog == nullptr) return;
  CurrentCatalog->SetBlockUpdate(true);
  TVMRWJFFile* wjf = nullptr;
  TVMRSDVRFile* sdvr = nullptr;
  GetWJFSDVRLinks(wjf, sdvr);
  // The pre-bleach files' objects are the ones the FRAP curves link (made once, not twice).
  if (FFRAPState == fmsPreBleach) {
    FRefWJFLink = wjf;
    FRefSDVRLink = sdvr;
  }
  LogDebug(GUILogSource(), "Create Measurement entry");
  if (!FMeasEntry) FMeasEntry = std::make_unique<overview::TMeasEntry>();
  FMeasEntry->AttatchCatalog(CurrentCatalog);
  if (CurrentMeasurement) {
    LogDebug(GUILogSource(), "Fill Measurement entry");
    if (!FillMeasEntryChecked(FMeasEntry.get(), wjf, sdvr)) FMeasEntry.reset();
  }
  LogDebug(GUILogSource(), "Add measurement entry to Overview");
  CurrentCatalog->SetBlockUpdate(false);
}

// ---- stage changes -----------------------------------------------------------------------------

bool TMeasFRAPFrame::NextFRAPStage() {
  LogInfo(GUILogSource(), std::string("Inititating next FRAP stage: ") + FRAPStateName(FFRAPState));
  // The stage change waits for its device work with the window answering: a tick of the run's
  // timer meanwhile (started again when the pre-bleach stage ended) belongs to no stage and must
  // not change the stage once more, and a click on Stop is a stop asked during a start.
  const TStartUnderWay underWay(*this);
  BlockGUIForMeas(true);
  const TFRAPMeasState from = FFRAPState;
  bool started = false;
  switch (from) {
    case fmsPreBleach: {
      SetLiveDisplay(false);
      StopCurrMeasurement();
      LogTime("NextFRAPStage - PreBleach: StopMeasurement DONE");
      UpdateMeasEntry();
      BackupRefScanPar();
      BackupRefScanPrg();
      BackupRefFRAPTraces();
      FFRAPTraces.clear();
      FPreBleachTraces.clear();
      ClearMeasurement(false);
      if (!FIsMeasurementRunning) {
        FFRAPState = fmsNone;
        FinalStop();
        return false;
      }
      started = StartBleaching();
      if (!started) UndoBleachingSetUp();
      break;
    }
    case fmsBleaching: {
      FBleachStopTime = NowAsDateTime();
      LogTime("NextFRAPStage - Bleaching: StopScan DONE");
      RestoreRefScanPar();
      RestoreRefScanPrg();
      FLasersTouched = false;
      if (!RestoreLaserSetup()) return false;
      if (!FIsMeasurementRunning) {
        FFRAPState = fmsNone;
        FinalStop();
        return false;
      }
      started = StartPostBleachMeasurement();
      break;
    }
    case fmsPostBleach:
      LogWarn(GUILogSource(),
              "FRAP: Encountered FRAP state \"post bleach\" in NextFRAPStage; this is unexpected behavior. "
              "Stopping measurement.");
      return false;
    case fmsNone:
      LogWarn(GUILogSource(),
              "FRAP: Encountered FRAP state \"none\" in NextFRAPStage; this is unexpected behavior. Stopping "
              "measurement.");
      return false;
  }
  if (!started) return false;
  // A stop asked while the stage started ends its run at the run's next tick: until then the
  // controls stay blocked and the button disabled, since a click there would start a run over
  // the ending one.
  if (!FIsMeasurementRunning) {
    LogDebug(GUILogSource(), std::string("FRAP stage ") + FRAPStateName(FFRAPState) +
                                 " started with a stop asked: it ends at the next tick.");
    return true;
  }
  BlockGUIForMeas(false);
  // The stop button stays the only way out while the stages run.
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartEnabled(true);
  LogDebug(GUILogSource(), std::string("Inititation of FRAP stage") + FRAPStateName(FFRAPState) + " done.");
  return true;
}

void TMeasFRAPFrame::UndoBleachingSetUp() {
  // The bleach scan did not start: the instrument is given back as the pre-bleach stage left it,
  // so that the stored pre-bleach data are followed by a usable instrument.
  TmrBleachingTimer->stop();
  RestoreRefScanPar();
  RestoreRefScanPrg();
  // A set-up that failed half-way may have switched lasers already.
  if (FLasersTouched) RestoreLaserSetup();
  FLasersTouched = false;
}

void TMeasFRAPFrame::TmrBleachingTimerTimer() {
  TmrBleachingTimer->stop();
  TScanner* scanner = CurrentScanner();
  if (!FIsMeasurementRunning) {
    if (CurrentMeasurement) {
      StopMeasurement();
      return;
    }
    if (scanner != nullptr && scanner->IsScanning()) scanner->ScanStop();
  }
  if (scanner != nullptr && scanner->IsScanning()) {
    TmrBleachingTimer->start();
    return;
  }
  // A stage that does not follow (the lasers not restored, the post-bleach measurement not
  // started) leaves the frame idle with the pre-bleach data stored.
  const int64_t stops = FFinalStops;
  if (!NextFRAPStage() && FFinalStops == stops) FinalStop();
}

bool TMeasFRAPFrame::StartPostBleachMeasurement() {
  LogDebug(GUILogSource(), "Start post-bleaching measurement");
  FStopwatch = TClock::now();
  InitMeasurement();
  GetSettingsForImageMeasurement();
  CurrentMeasurement->SetMeasMode(mmImage);
  CurrentMeasurement->SetAnalyseSDVR(true);
  CurrentMeasurement->SetWriteSDVR(true);
  const std::filesystem::path folder(CurrentCatalog != nullptr ? CurrentCatalog->BaseFolder()
                                                               : std::string());
  CurrentMeasurement->SetWJFFilename((folder / "RawImageFRAP.wjf").string());
  CurrentMeasurement->SetSDVRFilename((folder / "RawImageFRAP.sdvr").string());
  LogDebug(GUILogSource(), std::string("Create Image WJF ") + TrueFalse(CurrentMeasurement->WriteWJF()) +
                               " Create Image SDVR " + TrueFalse(CurrentMeasurement->WriteSDVR()));
  // A post-bleach stage that does not start ends in the final stop: the pre-bleach data reach the
  // overview and the catalog is written; nothing of the post-bleach stage is stored.
  auto failed = [this] {
    if (IOverviewPanel* overview = OverView()) overview->ClearLiveImages();
    FFRAPTraces.clear();
    ClearMeasurement(false);
    return false;
  };
  if (!PrepareRun("Prepare measurement failed: ")) return failed();
  if (TSDVRWriterAnalysis* writer = PixelWriter(); writer != nullptr && ChbxPostBlPhotLim->isChecked()) {
    const auto n = std::llround(PostBleachPhotLimitEdit->Value());
    writer->SetCountsPerPixelLimit(n);
    LogDebug(GUILogSource(), "Post-bleaching measurement should stop after " + std::to_string(n) +
                                 " photons in brightest pixel.");
  }
  AddTagsToRawData(*CurrentMeasurement);
  if (PIEMaker().NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(&PIEMaker());
  try {
    SetImageAnalyses();
    PrependRefFRAPTraces();
  } catch (const std::exception& e) {
    LogError(GUILogSource(), std::string("SetImageAnalyses: ") + e.what());
  }
  if (CurrentMeasurement->WriteSDVR()) ApplyFrameAccumulation(0);
  LastImageScanner = CurrentScanner();
  if (!StartRun("Start measurement failed: ")) return failed();
  // The frames' times count from the unit's start, which came after the traces were set up: a
  // start that takes long (a loaded machine, a slow device) would otherwise shift every
  // post-bleach point towards the bleach.
  SetPostBleachTimeOffset(CurrentMeasurement->TCSPCStartedAt());
  LogTime("StartPostBleachMeas");
  for (QLabel* l : {MeasTimeLabel, MaxCountsPerPix, FrameNum})
    if (l != nullptr) l->setVisible(false);
  LblPostBlFramLim->setVisible(true);
  LblPostBlTimeLim->setVisible(true);
  LblPostBlPhotLim->setVisible(false);
  GoLive();
  FFRAPState = fmsPostBleach;
  LogDebug(
      GUILogSource(),
      "FRAP measurement started in " +
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FStopwatch).count()) +
          " ms");
  return MeasTimerRunning();
}

// ---- reference traces --------------------------------------------------------------------------

void TMeasFRAPFrame::BackupRefFRAPTraces() {
  if (FFRAPTraces.empty()) return;
  FRefFRAPTracesX.assign(FFRAPTraces.size(), {});
  FRefFRAPTracesY.assign(FFRAPTraces.size(), {});
  for (size_t i = 0; i < FFRAPTraces.size(); ++i)
    FFRAPTraces[i]->GetCurve(FRefFRAPTracesX[i], FRefFRAPTracesY[i]);
}

double TMeasFRAPFrame::FRAPTimeZero() const {
  double t0 = FBleachStartTime;
  if (FRefSDVRLink == nullptr || !FRefSDVRLink->GetParameterAsFloat("File_CreatingTime", t0))
    t0 = FBleachStartTime;
  return t0;
}

void TMeasFRAPFrame::SetPostBleachTimeOffset(double StartedAt) {
  if (!(StartedAt > 0)) return;
  const double offset = static_cast<double>(MillisecondsBetween(FRAPTimeZero(), StartedAt)) / 1000;
  for (TFRAPTrace* trace : FFRAPTraces) trace->SetXAxisOffset(offset);
}

void TMeasFRAPFrame::PrependRefFRAPTraces() {
  const double t0 = FRAPTimeZero();
  const size_t n = std::min(FFRAPTraces.size(), FRefFRAPTracesX.size());
  for (size_t i = 0; i < n; ++i) {
    std::vector<double> x = FRefFRAPTracesX[i];
    std::vector<int64_t> y = FRefFRAPTracesY[i];
    const auto pre = static_cast<int32_t>(x.size());
    x.push_back(static_cast<double>(MillisecondsBetween(t0, FBleachStartTime)) / 1000);
    y.push_back(0);
    x.push_back(static_cast<double>(MillisecondsBetween(t0, FBleachStopTime)) / 1000);
    y.push_back(0);
    TFRAPTrace* trace = FFRAPTraces[i];
    trace->SetPreVals(x, y);
    trace->SetPreBleachingPnts(pre);
    trace->SetBleachingPnts(2);
    trace->SetXAxisOffset(static_cast<double>(MillisecondsBetween(t0, NowAsDateTime())) / 1000);
  }
}

void TMeasFRAPFrame::ClearRefFRAPTraces() {
  FFRAPTraces.clear();
  FPreBleachTraces.clear();
  FRefFRAPTracesX.clear();
  FRefFRAPTracesY.clear();
}

// ---- read-outs ---------------------------------------------------------------------------------

void TMeasFRAPFrame::UpdateMeasTime(bool Point) {
  if (FFRAPState != fmsPostBleach) {
    TMeasImagingFrame::UpdateMeasTime(Point);
    return;
  }
  QLabel* post[] = {LblPostBlFramLim, LblPostBlTimeLim, LblPostBlPhotLim};
  if (!CurrentMeasurement || !CurrentMeasurement->IsMeasurementRunning() || IsOsciRun()) {
    for (QLabel* l : post) l->setVisible(false);
    return;
  }
  if (CurrentMeasMode != mmImage) return;
  TTCSPCDevice* device = ActiveTCSPC();
  const long long seconds = device != nullptr ? static_cast<long long>(device->GetElapsedTime()) : 0;
  LblPostBlTimeLim->setText(
      QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60));
  LblPostBlTimeLim->setVisible(true);
  if (MeasTimeLabel != nullptr) MeasTimeLabel->setVisible(false);
  if (TSDVRWriterAnalysis* writer = PixelWriter()) {
    LblPostBlFramLim->setText(QString::number(writer->NumFrames()));
    LblPostBlFramLim->setVisible(true);
  } else {
    LblPostBlFramLim->setVisible(false);
  }
}

}  // namespace vsk
