/*
 * Centres the light on the detector array by measuring its centre of mass again and again and
 * moving the tilt mirror against the offset. SetSystem, StoreSystemState and LoadStepSizes supply
 * what Start relies on; Start checks the preconditions, sets up the scanner and hands a
 * centre-of-mass analysis to a new measurement. UpdateCoM is then called repeatedly, does one
 * iteration when a fresh enough result exists, and returns false when the run is to end.
 * EndAlignMeasurement frees the measurement and gives back what the run took. The analysis belongs
 * to the measurement, so FCoMAnalysis has to be cleared whenever the measurement is freed.
 */
#include "calibration/ISMFineAlign.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/ISMLensSelection.h"
#include "devices/ScannerHelper.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/Measurement.h"
#include "foundation/Logging.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/HotPixels.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {
constexpr char kPrefix[] = "ISM fine align: ";

void Debug(const std::string& Text) {
  LogDebug(GUILogSource(), kPrefix + Text);
}
void Info(const std::string& Text) {
  LogInfo(GUILogSource(), kPrefix + Text);
}
void Warn(const std::string& Text) {
  LogWarn(GUILogSource(), kPrefix + Text);
}
void Error(const std::string& Text) {
  LogError(GUILogSource(), kPrefix + Text);
}

// The arguments pass through C varargs: they must match the conversions in Pattern, and a
// std::string has to be handed over as a C string. Text beyond 511 characters is cut off but still
// terminated.
template <class... TArgs>
std::string Format(const char* Pattern, TArgs... Args) {
  char text[512];
  std::snprintf(text, sizeof text, Pattern, Args...);
  return text;
}
}  // namespace

TISMFineAlign::TISMFineAlign() : FSaveSettScanner(std::make_unique<TScanParameter>()) {}

// Defined here because the header only forward-declares the types held by the unique_ptr members.
// A virtual call in a destructor does not reach a derived class, so it is this class's own FreeRun
// that runs.
TISMFineAlign::~TISMFineAlign() {
  // A window closed while a run stopped but was not yet ended still frees its measurement.
  if (FRunExists) FreeRun();
}

// ---- showing ------------------------------------------------------------------------------------

void TISMFineAlign::SetSystem(TSystem* System) {
  FSystem = System;
  // A null System clears the pointers. A detector of another type leaves FGRX23Array null too, and
  // Start then refuses to run because HasArray is false.
  FGRX23ArrayAssembly = System != nullptr ? GetGRX23ArrayAssembly(System) : nullptr;
  FGRX23Array = FGRX23ArrayAssembly != nullptr
                    ? dynamic_cast<TGRX23Array*>(FGRX23ArrayAssembly->GetDetector())
                    : nullptr;
}

// The mirror is looked up anew on each call instead of being kept, so callers test for null each
// time.
TTiltMirror* TISMFineAlign::GetTiltMirror() {
  if (FSystem == nullptr || FSystem->HasError()) return nullptr;
  TMOU* mou = FSystem->GetMOU();
  TDetectionUnit* unit = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (unit == nullptr) return nullptr;
  TTiltMirror* mirror = nullptr;
  // The loop does not end at the first hit: with several ISM groups the last one decides.
  for (int32_t g = 0; g < unit->GetDetectorGroupCount(); ++g)
    if (auto* ism = dynamic_cast<TDetectorGroupISM*>(unit->GetDetectorGroupByIdx(g)))
      mirror = ism->GetTiltMirror();
  return mirror;
}

// Has to be called before a run, since PrepareScanParameters overwrites the scanner's own
// parameters and UpdateCoM moves the mirror. If the mirror cannot be read, FHasSavedMirror is
// false and no reset is tried later.
void TISMFineAlign::StoreSystemState() {
  bool invertX = false, invertY = false;
  FHasSavedMirror = HasTiltMirror() && ReadTiltMirror(FSaveSettTiltM, invertX, invertY);
  if (TScanner* scanner = MainScanner()) {
    FSaveSettScanner->Assign(scanner->ScanParameter());
    FSaveSettScanner->TimePerLine = scanner->ScanParameter().TimePerLine;
    FSaveSettScanner->TimePerFrame = scanner->ScanParameter().TimePerFrame;
    FHasSavedScanner = true;
  }
}

// A longer focal length gives fewer steps per unit of offset: f = 60 gives a scale of 1 and 20
// steps, f = 120 a scale of 0.5 and 10 steps.
void TISMFineAlign::LoadStepSizes() {
  int32_t focal = -1;
  std::string lens;
  LensError.clear();
  if (LensFocalLength(focal, lens)) {
    Info("ISMLensFocalLength = " + std::to_string(focal));
  } else {
    // With a guessed focal length every move would be off by the guess: the run is refused.
    Info("Error getting ISM lens focal length.");
    LensError = lens.empty() ? "The focal length of the ISM lens is unknown (no ISM lens found)."
                             : "The focal length of the ISM lens \"" + lens + "\" is unknown.";
    // Only keeps the division below defined. The 1200 steps it yields are not used, because a run
    // does not start while LensError is set.
    focal = 1;
  }
  const float scale = 60.0f / static_cast<float>(focal);
  Debug(Format("ScaleFactor=%.2f", scale));
  FStepSizeX = FStepSizeY = scale * 20;
}

void TISMFineAlign::LoadSettingsFromXML() {
  const TGRX23SettingNode node = GetGRX23SettingNode("FineAlignment");
  if (!node) return;
  const pugi::xml_attribute value = node.Node.child("PointScanCounts").attribute("Value");
  if (!value) return;
  const std::string text = value.value();
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // The whole attribute has to be a decimal number: "5000" is taken, while "5000x" or an empty
  // text leaves PointScanCounts as it was.
  if (!text.empty() && end != nullptr && *end == 0 && n >= INT32_MIN && n <= INT32_MAX)
    PointScanCounts = static_cast<int32_t>(n);
}

// ---- a run --------------------------------------------------------------------------------------

bool TISMFineAlign::Start() {
  FLastDelta.clear();
  if (!StartAlignMeasurement()) {
    Info("StartAlignMeasurement failed.");
    // The start can fail before or after a measurement came into being, and FRunExists tells
    // which. Freeing it destroys the analysis as well, hence the cleared pointer.
    if (FRunExists) FreeRun();
    FRunExists = false;
    FCoMAnalysis = nullptr;
    return false;
  }
  FAlignRunning = true;
  WarnVisible = false;
  FIsConverged = false;
  // A wait index of 0 lets the very first result through.
  FIterationCount = FNoChangeCount = FWaitUntilIdx = 0;
  FWaitForBlocks = -1;
  FHasCoM = false;
  // Kept as a 32-bit tick. UpdateCoM takes the difference modulo 2^32, so a wrap does no harm: a
  // start at 4294967000 and a tick of 704 give 1000 ms.
  FStartTime = static_cast<uint32_t>(TickMs());
  return true;
}

// Writes straight into the scanner's live parameters. A missing scanner counts as success, and the
// caller merely logs a false result and goes on.
bool TISMFineAlign::PrepareScanParameters() {
  TScanner* scanner = MainScanner();
  if (scanner == nullptr) return true;
  TScanParameter& p = scanner->ScanParameter();
  if (FHomogeneous) {
    T3DPoint point{0, 0, p.StartPoint.z};
    if (PointFromOverview) PointFromOverview(point.x, point.y);
    p.FastAxis = aiNone;
    p.SlowAxis = aiNone;
    p.StartPoint.x = point.x;
    p.StartPoint.y = point.y;
  } else {
    // Grid and timing are replaced, but the x and y start point is left alone, so the image is
    // taken where the last scan was.
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastPixels = 128;
    p.SlowPixels = 128;
    p.IsBidirectional = true;
    p.NumberOfFrames = -1;
    p.TimePerPixel = 4e-6f;
  }
  // Takes the present z position as the start, so the run stays at the current height instead of
  // returning to that of the last scan.
  if (scanner->ScannerOptions().Contains(asUseZAxis)) {
    float z = 0;
    if (scanner->GetPos(aiZ, z)) p.StartPoint.z = z;
  }
  return scanner->CheckScanParameter();
}

// The checks come first and change nothing on the instrument, so they can simply return false.
// Once the array, laser and shutters have been touched, a failure has to go through fail().
bool TISMFineAlign::StartAlignMeasurement() {
  TScanner* scanner = MainScanner();
  if (scanner != nullptr && (scanner->IsMoving() || scanner->IsScanning())) {
    Warn("MainScanner is still moving or scanning. Abort starting alignment.");
    return false;
  }
  // A point measurement skips this check because it sets both axes to aiNone itself. For an image
  // run the scan area is inherited, which needs an XY scan to inherit from.
  if (!FHomogeneous && scanner != nullptr &&
      (scanner->ScanParameter().FastAxis != aiX || scanner->ScanParameter().SlowAxis != aiY)) {
    if (OnErrorBox)
      OnErrorBox(
          "Please make sure the last measurement is an XY scan.\r\nThe sample area for fine alignment is "
          "taken "
          "from the last measurement settings.");
    Warn("Last scan was not XY. Abort starting alignment.");
    return false;
  }
  if (!LensError.empty()) {
    if (OnErrorBox) OnErrorBox(LensError + "\r\nPlease select the ISM lens first.");
    Warn("Unknown ISM lens focal length. Abort starting alignment.");
    return false;
  }
  if (!HasArray()) {
    Error("Error setting block analysis for ISM alignment");
    return false;
  }
  // The iteration moves the array's tilt mirror; without one there is nothing to align with.
  if (!HasTiltMirror()) {
    if (OnErrorBox) OnErrorBox("The detector group of the GRX-23 has no tilt mirror.");
    Warn("No tilt mirror of the GRX-23 found. Abort starting alignment.");
    return false;
  }
  Info("Start ISM alignment.");
  SwitchArrayOn();
  EnableLaserAtScanner(false);
  OpenLCUShutters(true);
  // From here on a failure must give the laser and the shutters back.
  auto fail = [this] {
    OpenLCUShutters(false);
    EnableLaserAtScanner(true);
    return false;
  };
  if (!PrepareScanParameters()) Debug("The scanner changed the scan parameters.");

  auto analysis = std::make_unique<TCoMAnalysis>();
  FFirstTCSPChan = ArrayFirstChannel();
  analysis->SetFirstTCSPChan(FFirstTCSPChan);
  FSkipDetectorPixels.clear();
  std::string omitted;
  // The same pixels go to two places: the analysis leaves them out of the centre of mass, and
  // FSkipDetectorPixels leaves them out of UpdateCountRate and CheckFinalAlignment. Both have to
  // hold the same set, or the figures would not belong together.
  for (int32_t p : ArrayHotPixelsForCoM()) {
    FSkipDetectorPixels.push_back(p);
    analysis->SkipDetectorPixel(p);
    omitted += (omitted.empty() ? "" : ", ") + std::to_string(p);
  }
  Info(omitted.empty() ? "No detector pixel omitted" : "Omitting detector pixels " + omitted);
  // Taken before the std::move below empties the unique_ptr.
  FCoMAnalysis = analysis.get();
  std::string logText, boxText;
  // Set before StartRun, so that Start also frees a measurement that was created but could not be
  // prepared or started.
  FRunExists = true;
  if (!StartRun(std::move(analysis), FHomogeneous, logText, boxText)) {
    Error(logText);
    if (OnErrorBox) OnErrorBox(boxText);
    return fail();
  }
  return true;
}

bool TISMFineAlign::MeasurementRunning() {
  return FRunExists && RunRunning();
}

// Only tells the devices to stop. The measurement object stays, and FRunExists stays true, until
// EndAlignMeasurement is called; MeasurementRunning shows when it has come to rest.
void TISMFineAlign::StopAlignMeasurement() {
  FAlignRunning = false;
  if (FRunExists) StopRun();
}

// Without a run nothing happens, so a second call neither moves the mirror nor switches laser and
// shutters again.
void TISMFineAlign::EndAlignMeasurement() {
  if (!FRunExists) return;
  Debug("End scan measurement.");
  FAlignRunning = false;
  // An exception from freeing or restoring is logged and goes no further, so the shutters are
  // still closed and the laser enabled afterwards.
  try {
    FreeRun();
    FRunExists = false;
    FCoMAnalysis = nullptr;
    if (!FIsConverged) {
      // Comes after FreeRun, so the mirror does not move back while the measurement is still
      // taking data.
      if (FHasSavedMirror) SetTiltMirror(FSaveSettTiltM);
      if (OnDebugLine) OnDebugLine("Not converged. Tilt mirror reset to initial position");
      Warn("not converged. Tilt mirror reset to initial position");
    }
    RestoreScanParameters();
  } catch (const std::exception& e) {
    ExceptionToLog("TISMFineAlignDlg.EndAlignMeasurement", e);
  }
  // Repeated because an exception in FreeRun skips the same assignments inside the try block.
  FRunExists = false;
  FCoMAnalysis = nullptr;
  Debug("Close LCU Shutter");
  OpenLCUShutters(false);
  Debug("Enable Laser at Scanner");
  EnableLaserAtScanner(true);
}

void TISMFineAlign::RestoreScanParameters() {
  if (TScanner* scanner = MainScanner(); scanner != nullptr && FHasSavedScanner)
    scanner->ScanParameter().Assign(*FSaveSettScanner);
}

int64_t TISMFineAlign::UpdateCountRate() {
  if (FFirstTCSPChan < 0) return -1;
  int64_t sum = 0;
  for (int32_t ch = FFirstTCSPChan; ch <= FFirstTCSPChan + kISMDetectorCount - 1; ++ch) {
    // With a first channel of 0 the loop begins at channel 0, which is not counted.
    if (ch == 0) continue;
    // Detector pixels count from 1: with a first channel of 5, channel 5 is pixel 1 and channel 7
    // is pixel 3. The skip list uses this numbering.
    const int32_t pixel = ch - FFirstTCSPChan + 1;
    if (std::find(FSkipDetectorPixels.begin(), FSkipDetectorPixels.end(), pixel) != FSkipDetectorPixels.end())
      continue;
    bool valid = false;
    const int32_t rate = ChannelCountRate(ch, valid);
    // A channel without a valid rate adds nothing; it does not spoil the sum of the others.
    if (valid) sum += rate;
  }
  return sum;
}

// Averages the signed moves, so steps that swing to and fro around the target cancel out. X moves
// of 3, -2, 1, -1 and 0 with no Y move sum to 1, and 1 / 5 = 0.2 is below 0.5: converged.
bool TISMFineAlign::MovesConverged(std::vector<TMirrorMove>& LastDelta) {
  if (LastDelta.size() < 5) return false;
  int32_t sx = 0, sy = 0;
  for (const TMirrorMove& m : LastDelta) {
    sx += m.X;
    sy += m.Y;
  }
  if (std::hypot(double(sx), double(sy)) / static_cast<double>(LastDelta.size()) < 0.5) return true;
  // Keeps the last four moves, so the next one completes a window of five again. The size check
  // above guarantees that there are enough entries.
  LastDelta.erase(LastDelta.begin(), LastDelta.end() - 4);
  return false;
}

// True means call again, even when Msg reports a result that could not be fetched. False ends the
// run; FIsConverged then tells success from an abort, as Msg holds the iteration's line on
// convergence.
bool TISMFineAlign::UpdateCoM(std::string& Msg) {
  Msg.clear();
  const uint64_t now = static_cast<uint32_t>(TickMs());
  const uint32_t elapsed = static_cast<uint32_t>(now - FStartTime);
  uint32_t limit = kGalvoTimeLimitMs;
  const bool galvo = MainScannerIsGalvo();
  if (!galvo) {
    limit = kPiezoTimeLimitMs;
    Debug("Using Piezo");
  }
  // The limit is 45 s with the galvo scanner and 50 minutes otherwise, which includes the case of
  // no scanner at all.
  if (elapsed > limit) {
    Msg = "Alignment aborted. Took too long.";
    return false;
  }
  if (FCoMAnalysis == nullptr) {
    Msg = "Alignment stopped.";
    return false;
  }
  if (FWaitForBlocks >= 0) {
    // Once the run has stopped, the awaited block count might never be reached, so the wait is
    // given up then.
    if (RunBlocksAnalysed() < FWaitForBlocks && RunRunning()) return true;
    // A wait is armed only after a move, hence the fixed true. The maximum keeps the index from
    // falling behind the one set right after that move.
    FWaitUntilIdx = std::max(FWaitUntilIdx, FCoMAnalysis->LastIdx() + FramesToSkip(true));
    FWaitForBlocks = -1;
  }
  const int32_t last = FCoMAnalysis->LastIdx();
  // Until a result with the wanted index exists, the call returns without counting an iteration.
  if (!FCoMAnalysis->Started() || last < FWaitUntilIdx) return true;
  TCoM c;
  if (!FCoMAnalysis->GetCoM(last, c)) {
    Msg = "Error getting CoM";
    return true;
  }
  // A measuring time of 0 would make any count look too high. The limits scale with the time: for
  // 0.1 s the run aborts above 2,000,000 counts and warns below 8,000.
  if (c.MeasTime > 0) {
    if (static_cast<double>(c.CntsTot) > static_cast<double>(c.MeasTime) * kMaxCountRate) {
      WarnText = "Countrate too high.";
      WarnVisible = true;
      Msg = "Alignment aborted: Countrate too high.";
      return false;
    }
    // Too little light only shows the warning, and the iteration goes on; the warning disappears
    // once the rate is high enough.
    if (static_cast<double>(c.CntsTot) < static_cast<double>(c.MeasTime) * kMinCountRate) {
      WarnText = Format("Countrate is below %d kcps. Please increase the laser power.", 80);
      WarnVisible = true;
    } else {
      WarnVisible = false;
    }
  }

  // The mirror's X axis follows the centre of mass along the array's y axis, its Y axis the one
  // along x. An axis at 0 is moved like any other.
  TMirrorMove position, move;
  bool invertX = false, invertY = false;
  // The position is read anew in each iteration, because the computed move is relative while the
  // mirror is given an absolute target.
  if (!ReadTiltMirror(position, invertX, invertY)) {
    Msg = "Alignment aborted: Tilt mirror position could not be read.";
    return false;
  }
  // The minus sign moves against the offset: with a step size of 20, a centre of mass at Y = 0.3
  // gives -6 steps, or +6 on an inverted axis. Offsets that round to 0 steps leave the axis where
  // it is.
  move.X = align::Round(-c.Y * FStepSizeX);
  if (invertX) move.X = -move.X;
  move.Y = align::Round(-c.X * FStepSizeY);
  if (invertY) move.Y = -move.Y;
  if (move.X != 0 || move.Y != 0) {
    const TMirrorMove to{position.X + move.X, position.Y + move.Y};
    // Only an axis that has to change is written. The call waits for the move, so what follows
    // sees the mirror at its new place.
    if (!MoveTiltMirror(to, move.X != 0, move.Y != 0)) {
      // The mirror may be anywhere now: the run ends without converging, which puts it back.
      Msg = "Alignment aborted: The tilt mirror did not finish its move within 60 s.";
      return false;
    }
  }
  ++FIterationCount;
  // Counts consecutive iterations without a move; a single step on either axis starts it again at
  // 0.
  FNoChangeCount = move.X != 0 || move.Y != 0 ? 0 : FNoChangeCount + 1;
  FLastDelta.push_back(move);
  Msg = Format("Iter=%d: CoM X=%.3f, Y=%.3f, sum cnts=%d, Min=%d, Max=%d, t=%.1fs, LastIdx=%d",
               FIterationCount, double(c.X), double(c.Y), static_cast<int32_t>(c.CntsTot), c.CntsMin,
               c.CntsMax, elapsed / 1000.0, last);
  const bool moved = move.X != 0 || move.Y != 0;
  // LastIdx is asked again because results may have arrived during the move. With 7 as the newest
  // index, a skip of 2 waits for result 9 and a skip of 1 for result 8.
  FWaitUntilIdx = FCoMAnalysis->LastIdx() + FramesToSkip(moved);
  // An analysis lagging behind the reader has records of the light before the move still to
  // take: then the frames to skip count from when it has taken them.
  const int64_t read = RunBlocksRead();
  // The block count was taken after the move had ended, so blocks up to it may hold light from
  // before or during the move. Without a move there is nothing stale to wait for.
  FWaitForBlocks = moved && RunBlocksAnalysed() < read ? read : -1;
  FCoM = c;
  FHasCoM = true;
  if (OnRepaint) OnRepaint();

  // Tested before convergence, so the last permitted iteration ends the run as not converged
  // whatever its move was.
  if (FIterationCount >= kMaxIterations) {
    Msg = "Alignment aborted. Max iterations exceeded.";
    return false;
  }
  // Three iterations in a row without a move are enough, even before MovesConverged has its five
  // entries. Otherwise that call also trims FLastDelta.
  if (FNoChangeCount >= 3 || MovesConverged(FLastDelta)) {
    FIsConverged = true;
    return false;
  }
  return true;
}

// Compares the centre pixel with the mean pixel of each ring. A ring with 600 counts on 6 used
// pixels has a mean of 100, so the centre needs at least 120.
bool TISMFineAlign::CheckFinalAlignment() {
  auto used = [this](const auto& Ring) {
    int32_t n = 0;
    for (int32_t p : Ring)
      if (std::find(FSkipDetectorPixels.begin(), FSkipDetectorPixels.end(), p) == FSkipDetectorPixels.end())
        ++n;
    // A ring whose pixels are all skipped would otherwise lead to a division by zero.
    return std::max(n, 1);
  };
  const int32_t r1 = used(kISMRing1Pixels), r2 = used(kISMRing2Pixels);
  if (FCoM.CntsCenter < 1.2 * FCoM.CntsRing1 / r1 || FCoM.CntsCenter < 1.2 * FCoM.CntsRing2 / r2) {
    WarnText = "PSF is broad or not centered.";
    WarnVisible = true;
    return true;
  }
  return false;
}

std::string TISMFineAlign::StartHeaderText() {
  std::string text = "Starting alignment ...\r\n";
  // A point measurement has no scan timing to show, so the number of counts per result is given,
  // in thousands: 25000 becomes 25.
  if (FHomogeneous) {
    return text + "New CoM after " + std::to_string(align::Round(PointScanCounts.load() / 1000.0)) +
           " kcounts";
  }
  const TScanner* scanner = MainScanner();
  if (scanner == nullptr) return text;
  const TScanParameter& p = const_cast<TScanner*>(scanner)->ScanParameter();
  return text + Format("TimePerPixel: %.2f \xC2\xB5s\r\n", double(p.TimePerPixel) * 1e6) +
         Format("TimePerLine:  %.2f ms\r\n", double(p.TimePerLine) * 1000) +
         Format("TimePerFrame: %.0f ms\r\n", double(p.TimePerFrame) * 1000);
}

// ---- the instrument -----------------------------------------------------------------------------

uint64_t TISMFineAlign::TickMs() {
  // The steady clock does not jump when the system time is set, so a run's time limit stays right.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TScanner* TISMFineAlign::MainScanner() {
  return CurrentScanner();
}

bool TISMFineAlign::MainScannerIsGalvo() {
  TScanner* s = MainScanner();
  return s != nullptr && s == GalvoScanner();
}

TTCSPCDevice* TISMFineAlign::TCSPC() {
  return ActiveTCSPC();
}

bool TISMFineAlign::HasArray() {
  return FGRX23Array != nullptr;
}

int32_t TISMFineAlign::ArrayFirstChannel() {
  return FGRX23Array != nullptr ? align::ReadInt(FGRX23Array->GetFirstTCSPCChan()) : -1;
}

std::vector<int32_t> TISMFineAlign::ArrayHotPixelsForCoM() {
  std::vector<int32_t> pixels;
  THotPixels* hot = FGRX23Array != nullptr ? FGRX23Array->GetHotPixels() : nullptr;
  if (hot == nullptr) return pixels;
  for (int32_t i = 0; i < hot->GetHotPixelForCoMCount(); ++i) pixels.push_back(hot->GetHotPixelForCoM(i));
  return pixels;
}

void TISMFineAlign::SwitchArrayOn() {
  if (FGRX23Array != nullptr && !FGRX23Array->GetGlobalState()) FGRX23Array->SetGlobalState(true, 0);
}

// LensName is filled only on failure, for the error text: first the name of the current position,
// then the lens's own name if that is empty or cannot be read.
bool TISMFineAlign::LensFocalLength(int32_t& FocalLength, std::string& LensName) {
  LensName.clear();
  if (ISMLensFocalLength(FGRX23ArrayAssembly, FocalLength)) return true;
  TISMLensBase* lens = FGRX23ArrayAssembly != nullptr ? FGRX23ArrayAssembly->GetISMLens() : nullptr;
  if (lens != nullptr) {
    try {
      LensName = lens->GetLensName(align::ReadInt(lens->GetPosition()));
    } catch (const std::exception&) {
    }
    if (LensName.empty()) LensName = lens->Name();
  }
  return false;
}

void TISMFineAlign::EnableLaserAtScanner(bool Enable) {
  vsk::EnableLaseratScanner(Enable);
}

void TISMFineAlign::OpenLCUShutters(bool Open) {
  LCUShutterOperation(Open);
}

// Both axes have to exist, since UpdateCoM may need to move either of them.
bool TISMFineAlign::HasTiltMirror() {
  TTiltMirror* m = GetTiltMirror();
  return m != nullptr && m->GetPositionX() != nullptr && m->GetPositionY() != nullptr;
}

bool TISMFineAlign::ReadTiltMirror(TMirrorMove& Position, bool& InvertX, bool& InvertY) {
  TTiltMirror* m = GetTiltMirror();
  if (m == nullptr || m->GetPositionX() == nullptr || m->GetPositionY() == nullptr) return false;
  Position = {align::ReadInt(m->GetPositionX()), align::ReadInt(m->GetPositionY())};
  InvertX = m->InvertX();
  InvertY = m->InvertY();
  return true;
}

// An axis whose flag is false is not part of the transaction and keeps its position.
bool TISMFineAlign::MoveTiltMirror(const TMirrorMove& To, bool MoveX, bool MoveY) {
  TTiltMirror* m = GetTiltMirror();
  if (m == nullptr) return false;
  align::TStepTransaction t;
  if (MoveX) t.Set(m->GetPositionX(), TVariant(double(To.X)));
  if (MoveY) t.Set(m->GetPositionY(), TVariant(double(To.Y)));
  return t.Run(AutomationWait());
}

void TISMFineAlign::SetTiltMirror(const TMirrorMove& To) {
  TTiltMirror* m = GetTiltMirror();
  if (m == nullptr) return;
  if (m->GetPositionX() != nullptr) m->GetPositionX()->SetValue(TVariant(double(To.X)), 0);
  if (m->GetPositionY() != nullptr) m->GetPositionY()->SetValue(TVariant(double(To.Y)), 0);
}

bool TISMFineAlign::StartRun(std::unique_ptr<TCoMAnalysis> Analysis, bool Point, std::string& LogText,
                             std::string& BoxText) {
  // Frees a measurement left from before, so two never exist at once.
  FAlignMeasurement.reset();
  auto m = std::make_unique<TMeasurement>();
  TTCSPCDevice* tcspc = TCSPC();
  m->SetTCSPC(tcspc);
  m->SetScanner(MainScanner());
  // With the longest acquisition time the device allows, it is normally UpdateCoM's stop rules
  // that end the run and not the end of the acquisition.
  if (tcspc != nullptr) tcspc->SetAcqTime(tcspc->GetValueRange(dpAcqTime).MaxValue);
  m->AddAnalysis(std::move(Analysis));
  m->SetMeasMode(Point ? mmPoint : mmImage);
  m->SetWriteWJF(false);
  m->SetWriteSDVR(false);
  m->SetAnalyseSDVR(false);
  // Stored before preparing, so that after a failure LastError can still be read and FreeRun finds
  // the object to stop.
  FAlignMeasurement = std::move(m);
  if (!FAlignMeasurement->PrepareMeasurement()) {
    LogText = "Prepare measurement of ISM alignment failed: " + FAlignMeasurement->LastError();
    BoxText = "Prepare measurement failed: " + FAlignMeasurement->LastError();
    return false;
  }
  if (!FAlignMeasurement->StartMeasurement()) {
    LogText = "Start measurement failed: " + FAlignMeasurement->LastError();
    BoxText = "Start measurement failed: " + FAlignMeasurement->LastError();
    return false;
  }
  return true;
}

bool TISMFineAlign::RunRunning() {
  return FAlignMeasurement != nullptr && FAlignMeasurement->IsMeasurementRunning();
}

int32_t TISMFineAlign::FramesToSkip(bool Moved) {
  // A galvo image scan goes on during a move: the frame it scanned then is skipped too.
  return Moved && MainScannerIsGalvo() && !FHomogeneous ? 2 : 1;
}

int64_t TISMFineAlign::RunBlocksRead() {
  return FAlignMeasurement != nullptr ? FAlignMeasurement->BlocksRead() : 0;
}

int64_t TISMFineAlign::RunBlocksAnalysed() {
  return FAlignMeasurement != nullptr ? FAlignMeasurement->BlocksAnalysed() : 0;
}

void TISMFineAlign::StopRun() {
  if (TScanner* s = MainScanner()) s->ScanStop();
  if (TTCSPCDevice* t = TCSPC()) t->EndMeasurement();
}

// Also handles a measurement that failed to start. LastError is logged first because the object is
// gone afterwards.
void TISMFineAlign::FreeRun() {
  if (FAlignMeasurement == nullptr) return;
  Debug("End scan measurement. LastError = " + FAlignMeasurement->LastError());
  FAlignMeasurement->StopMeasurement(false);
  FAlignMeasurement.reset();
}

int32_t TISMFineAlign::ChannelCountRate(int32_t Channel, bool& Valid) {
  Valid = false;
  TTCSPCDevice* t = TCSPC();
  // The array's channel numbers count from 1 for the unit's first input.
  if (t == nullptr || Channel > t->NumChannels() - 1) return 0;
  int32_t rate = 0;
  Valid = t->GetCountRate(Channel, rate);
  return rate;
}

}  // namespace vsk
