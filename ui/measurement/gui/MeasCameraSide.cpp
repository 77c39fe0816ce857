// The frame's "  Sample  " and "^Control Pad" groups: the focus camera with its OD filters and
// intensity test, the focus snapshot, the irises of the focus control, the focal plane, the
// autofocus, the side-port buttons that open the find-sample window, and the control pad.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "data/VMRCatalog.h"
#include "devices/CameraInterface.h"
#include "devices/gui/CameraView.h"
#include "foundation/DVDCImport.h"
#include "foundation/HandOver.h"
#include "foundation/Logging.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ResizeWatch.h"
#include "foundation/gui/VirtualJoystick.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "overview/CameraImage.h"
#include "overview/FindSampleDevices.h"
#include "overview/gui/FindSampleWin.h"
#include "overview/gui/OverviewPanel.h"
#include "ui/measurement/gui/CameraSide.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/gui/BlockDiagramFrame.h"

namespace vsk {

// ---- without a frame ----------------------------------------------------------------------

int32_t ODGlowAdvice(const QImage& Picture, const std::array<bool, 4>& Down, bool LaserOn) {
  // In RGB32 a pixel is one 32-bit word with red, green and blue in the low 24 bits, so the mask
  // in the loop drops the top byte and white is exactly 0xFFFFFF.
  const QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);
  int64_t n = 0, saturated = 0;
  int32_t brightest = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const uint32_t p = row[x] & 0xFFFFFFu;
      ++n;
      // Only pixels with all three channels at 255 count as saturated; pure red (0xFF0000) does
      // not, and it enters the brightness below as 85.
      saturated += p == 0xFFFFFFu;
      // The brightness is the integer mean of the channels: (255, 40, 10) sums to 305 and gives
      // 101, just above the limit of 100 used below.
      brightest =
          std::max<int32_t>(brightest, int32_t(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }
  }
  // An empty picture gives no advice; this also keeps the division below from having a zero
  // divisor.
  if (n == 0) return -1;
  // From 20 % white pixels on, the next higher filter is advised. At 640 x 480 that is 61440 of
  // 307200 pixels. The loop ends before index 3, which has no higher neighbour.
  if (double(saturated) / double(n) >= 0.2) {
    for (int32_t k = 0; k < 3; ++k)
      if (Down[size_t(k)]) return k + 1;
    return -1;
  }
  // A dark picture only argues for a lower filter while a laser is on; with the lasers off,
  // darkness says nothing about the filter.
  if (brightest >= 100 || !LaserOn) return -1;
  // The first filter found down decides: 2 down advises 1, and 0 down advises nothing because
  // there is no lower one.
  for (int32_t k = 0; k < 4; ++k)
    if (Down[size_t(k)]) return k > 0 ? k - 1 : -1;
  return -1;
}

// The scale runs backwards: position 0 gives Max and position 1 gives Min. UpdateFocusPos holds
// the inverse, so a change here needs the same change there.
int32_t IrisTarget(double FocusPosition, double Min, double Max) {
  const double p = std::clamp(FocusPosition, 0.0, 1.0);
  // With Min 0 and Max 5, position 0.25 gives 3.75 and so 4, while position 0.5 gives 2.5 and so
  // 2.
  return int32_t(std::lrint(Min + (1 - p) * (Max - Min)));  // ties to even
}

// ---- the focus pictures' worker -----------------------------------------------------------

struct TFocusSnapWorker::TState {
  // Guards all the fields below; the worker thread and the callers touch them only while holding
  // it.
  std::mutex Lock;
  // Serves two waits: the worker's for a job or a stop, and Drain's for the end of the running
  // job. Hence notify_all, as notify_one could wake the wrong waiter.
  std::condition_variable Wake;
  std::deque<TJob> Jobs;
  bool Running = false;  // a job runs on the thread
  // Raised when a job is taken, and lowered just before its result is shown or when it has none.
  // It can therefore be above 0 with an empty queue and no job running.
  int32_t InFlight = 0;  // taken, their results not shown yet
  bool Stopped = false;
  // A drain drops the results of the jobs offered before it.
  uint64_t Generation = 0;
};

namespace {

// An exception leaving the thread's function would end the program, so it is logged here and
// turned into an empty show, which RunJobs treats as a job without a result.
TFocusSnapWorker::TShow RunSnapJob(const TFocusSnapWorker::TJob& Job) {
  try {
    return Job();
  } catch (const std::exception& e) {
    LogError(GUILogSource(), std::string("TFocusSnapWorker: ") + e.what());
  } catch (...) {
    LogError(GUILogSource(), "TFocusSnapWorker: unknown error");
  }
  return {};
}

}  // namespace

// The thread's loop. The lock is held except while a job runs or is destroyed and while a result
// is posted, so callers can queue further jobs during a slow picture.
void TFocusSnapWorker::RunJobs(const std::shared_ptr<TState>& State, QObject* Receiver) {
  std::unique_lock lock(State->Lock);
  for (;;) {
    State->Wake.wait(lock, [&] { return State->Stopped || !State->Jobs.empty(); });
    // Stopped is tested before the queue, so jobs still waiting at a stop are not run.
    if (State->Stopped) return;
    TJob job = std::move(State->Jobs.front());
    State->Jobs.pop_front();
    State->Running = true;
    // Remembered before the job starts, so that a drain arriving while it runs shows up as a
    // different number afterwards.
    const uint64_t generation = State->Generation;
    lock.unlock();
    TShow show = RunSnapJob(job);
    job = nullptr;  // what the job holds goes before a drain returns
    lock.lock();
    State->Running = false;
    State->Wake.notify_all();
    // A drain that came in the meantime sets InFlight to 0 itself, so the result is dropped
    // without counting down here.
    if (generation != State->Generation) continue;
    if (!show) {
      --State->InFlight;
      continue;
    }
    lock.unlock();
    // The show runs later in the receiver's thread, where widgets may be touched. It holds the
    // state by shared pointer, so the lock and the counter are still there even if the worker
    // object has gone.
    QMetaObject::invokeMethod(Receiver, HandedOver([State, generation, show = std::move(show)] {
                                {
                                  // The lock covers the bookkeeping only. It must be free again
                                  // before show() runs, since a show may queue a further job, as
                                  // the camera start-up does, and would otherwise block on this
                                  // same mutex.
                                  std::lock_guard hold(State->Lock);
                                  // Second test of the generation: a drain may also come between
                                  // the posting and the delivery, and the result must not be shown
                                  // then either.
                                  if (generation != State->Generation) return;
                                  --State->InFlight;
                                }
                                show();
                              }),
                              Qt::QueuedConnection);
    lock.lock();
  }
}

// No thread is started here; Take starts it with the first job.
TFocusSnapWorker::TFocusSnapWorker(QObject* Receiver)
    : FReceiver(Receiver), FState(std::make_shared<TState>()) {}

TFocusSnapWorker::~TFocusSnapWorker() {
  Stop();
}

// For pictures that may be skipped: refused while an earlier job is queued, running or has a
// result not yet shown, so that slow pictures do not pile up.
bool TFocusSnapWorker::Offer(TJob Job) {
  return Take(std::move(Job), true);
}

// For steps that must not be lost: the job waits behind those already taken and runs in the order
// of queuing.
bool TFocusSnapWorker::Queue(TJob Job) {
  return Take(std::move(Job), false);
}

// False means that the job was not taken: it was empty, the worker is stopped, or an idle worker
// was asked for and it is busy.
bool TFocusSnapWorker::Take(TJob Job, bool OnlyWhenIdle) {
  if (!Job) return false;
  {
    std::lock_guard lock(FState->Lock);
    if (FState->Stopped || (OnlyWhenIdle && FState->InFlight > 0)) return false;
    FState->Jobs.push_back(std::move(Job));
    ++FState->InFlight;
  }
  FState->Wake.notify_all();
  // The thread starts after the job is in the queue; its wait tests the queue first, so the
  // notification sent before it existed is not missed. FThread is used outside the lock, so Take
  // and Stop belong to one thread.
  if (!FThread.joinable()) FThread = std::thread(RunJobs, FState, FReceiver);
  return true;
}

bool TFocusSnapWorker::Busy() const {
  std::lock_guard lock(FState->Lock);
  return FState->InFlight > 0;
}

// On return no job is running and no result of an earlier job will be shown any more. It must not
// be called from inside a job, which would wait for its own end.
void TFocusSnapWorker::Drain() {
  std::deque<TJob> dropped;
  {
    std::lock_guard lock(FState->Lock);
    ++FState->Generation;
    dropped.swap(FState->Jobs);
  }
  // What the dropped jobs hold goes at once, not after the running one (which may wait for it).
  dropped.clear();
  std::unique_lock lock(FState->Lock);
  FState->Wake.wait(lock, [this] { return !FState->Running; });
  // Results already posted are discarded by their old generation without counting down, so the
  // counter has to be reset here; otherwise Offer would refuse from then on.
  FState->InFlight = 0;
}

// Stopped is set before the drain so that the worker takes no further job and the join can end. A
// second call finds nothing to join and returns.
void TFocusSnapWorker::Stop() {
  {
    std::lock_guard lock(FState->Lock);
    FState->Stopped = true;
  }
  FState->Wake.notify_all();
  Drain();
  if (FThread.joinable()) FThread.join();
}

namespace {

// A missing device or field gives an empty ident, so callers can pass the result of a getter on
// unchecked.
TDBIdent IdentOf(TAutomationDevice* Device, TField* Field) {
  if (Device == nullptr || Field == nullptr) return {};
  return {Device->GetDBDeviceName(), Field->FieldName()};
}

// Each part is looked up by itself: a part that the instrument lacks leaves its ident at the
// default and does not affect the others.
TFindSampleDevices FindSampleDevicesOfInstrument() {
  TFindSampleDevices d;
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  if (body == nullptr) return d;
  if (TSidePort* port = body->GetSidePort()) d.SidePort = IdentOf(port, port->GetPosition());
  if (TFilterTurret* turret = body->GetFilterTurret()) d.Turret = IdentOf(turret, turret->GetPosition());
  if (TIllumination* lamp = body->GetTransIllumination())
    d.TransLampBrightness = IdentOf(lamp, lamp->GetBrightness());
  if (TEpiIllumination* epi = body->GetEpiIllumination()) {
    d.EpiLampEnabled = IdentOf(epi, epi->GetEnabled());
    d.EpiLampDevice = epi->GetDBDeviceName();
  }
  if (TDicPrism* dic = body->GetDicPrism()) {
    d.DicEnabled = IdentOf(dic, dic->GetEnabled());
    d.DicRetardation = IdentOf(dic, dic->GetRetardation());
  }
  if (TShutter* shutter = body->GetShutterEpi()) d.EpiShutterState = IdentOf(shutter, shutter->GetState());
  TMOU* mou = system->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr)
    d.PinholeLEDInPath = IdentOf(led, led->GetInPath());
  return d;
}

// The laser of the list that is enabled with an intensity above 0.
bool AnyLaserOn(const std::vector<TLaserAssembly*>& Lasers) {
  for (TLaserAssembly* laser : Lasers) {
    TLaserHead* head = laser != nullptr ? laser->GetLaserHead() : nullptr;
    // A head that lacks either field is passed over and does not count as on.
    if (head == nullptr || head->GetLaserEnabled() == nullptr || head->GetLaserIntensity() == nullptr)
      continue;
    // Both are needed: an enabled laser at intensity 0 does not count, nor does a disabled one
    // with an intensity set.
    if (FieldInt(head->GetLaserEnabled()->GetValue(-1)) != 0 && FieldNumber(head->GetLaserIntensity()) > 0)
      return true;
  }
  return false;
}

TSampleStage* InstrumentStage() {
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  return body != nullptr ? body->GetSampleStage() : nullptr;
}

// The link's handler may be unset; that counts as having no game pad.
bool HasGamePad() {
  return ControlPadLink().HasGamePad && ControlPadLink().HasGamePad();
}

// Used both before the pad takes over the stage and before joystick mode is left, so that no
// earlier speed stays in force. The return codes are not evaluated.
void WriteStageSpeedZero(const std::string& Stage) {
  int32_t request = 0;
  DVDC_SetValueAsInt(Stage, "SpeedVectorX", -1, 0, 0, request);
  DVDC_SetValueAsInt(Stage, "SpeedVectorY", -1, 0, 0, request);
}

// The scanner's z (metres) when it reports one.
std::optional<float> ScannerZ(TScanner* Scanner) {
  float z = 0;
  if (Scanner == nullptr || !Scanner->GetPos(aiZ, z)) return std::nullopt;
  return z;
}

}  // namespace

// The one link shared by the whole program, created at the first call. It is returned by reference
// so that its handlers can be set from outside.
TControlPadLink& ControlPadLink() {
  static TControlPadLink link;
  return link;
}

// Called by TransmissionButtonClick before each Execute, so that the window works with the
// devices, the camera and the detector as they are at that moment.
void PrepareFindSampleWin(TFindSampleWin& Win) {
  const TDetectionIdents& ids = DetectionIdents();
  TFindSampleBeamPath path;
  path.Devices = {ids.GroupDichroic1, ids.Beamsplitter12_34, ids.Beamsplitter1234_56, ids.DetectorFilter[0],
                  ids.FilterWheelEmission};
  Win.SetDevices(FindSampleDevicesOfInstrument(), path);
  Win.SetSidePortCamera(BootCameras().SideportCamera);
  // Detector 1: the first assembly of detector group 0 that has a detector.
  TDetector* first = nullptr;
  TDetectionUnit* detection = InstrumentMOU() != nullptr ? InstrumentMOU()->GetDetectionUnit() : nullptr;
  TDetectorGroup* group = detection != nullptr ? detection->GetDetectorGroupByIdx(0) : nullptr;
  for (int32_t i = 0; group != nullptr && first == nullptr && i < group->GetDetectorAssemblyCount(); ++i)
    if (TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(i)) first = assembly->GetDetector();
  // Without a detector the ident is emptied, so one from an earlier call does not remain.
  Win.OverloadField = first != nullptr ? IdentOf(first, first->GetOverloadError()) : TDBIdent{};
  // Holds the detector's pointer, not its ident, so the detector must live as long as this
  // callback can be called.
  Win.OnResetDetector = [first] {
    if (first != nullptr) first->SetGlobalState(true, 0);
  };
  TFindSamplePadLink link;
  link.HasGamePad = [] { return HasGamePad(); };
  // The handler is looked up at the time of the call, so one set in the link after this
  // preparation is used as well.
  link.SetJoyContext = [](int32_t c) {
    if (ControlPadLink().SetJoyContext) ControlPadLink().SetJoyContext(c);
  };
  link.RemoveLastJoyContext = [] {
    if (ControlPadLink().RemoveLastJoyContext) ControlPadLink().RemoveLastJoyContext();
  };
  link.FrameHasActive = [] {
    return ActiveMeasFrame() != nullptr && ActiveMeasFrame()->JoyEnabled != nullptr;
  };
  // This callback and the next two use the active frame without a test, so FrameHasActive has to
  // be asked first.
  link.FramePadEnabled = [] { return ActiveMeasFrame()->JoyEnabled->isChecked(); };
  link.FramePadTurbo = [] { return ActiveMeasFrame()->UseTurbo->isChecked(); };
  link.HandBackToFrame = [](bool Enabled, bool Turbo) {
    TMeasBaseFrame* frame = ActiveMeasFrame();
    // setChecked on a box that is already checked does nothing, so the handler is called directly;
    // it requests joystick mode again and zeroes the stage speeds.
    if (frame->JoyEnabled->isChecked() && Enabled)
      frame->JoyEnabledClick();
    else
      frame->JoyEnabled->setChecked(Enabled);
    frame->UseTurbo->setChecked(Turbo);
  };
  Win.SetPadLink(std::move(link));
  // The stage-range selector is the main block diagram's to lend.
  auto* diagram = DVAI() != nullptr ? dynamic_cast<TMainBDFrame*>(DVAI()->MainBlockDiagram()) : nullptr;
  // Without a main block diagram both pointers are null, which also replaces those of an earlier
  // call.
  Win.SetStageRangeSelector(diagram != nullptr ? diagram->CB_StageRange : nullptr,
                            diagram != nullptr ? diagram->Pnl_StageRange : nullptr);
  Win.FrameActionPanel = []() -> std::optional<QRect> {
    // Worked out at each call, in screen coordinates, so it follows the active frame and its
    // present place.
    const TMeasBaseFrame* frame = ActiveMeasFrame();
    if (frame == nullptr || frame->ActionPanel == nullptr) return std::nullopt;
    return QRect(frame->ActionPanel->mapToGlobal(QPoint(0, 0)), frame->ActionPanel->size());
  };
}

// ---- wiring -------------------------------------------------------------------------------

void TMeasBaseFrame::WireCameraSide() {
  QObject::connect(CameraStartupTimer, &QTimer::timeout, this, [this] { CameraStartupTimerTimer(); });
  QObject::connect(CamIntTestTimer, &QTimer::timeout, this, [this] { CamIntTestTimerTimer(); });
  for (QToolButton* b : CamOD) QObject::connect(b, &QToolButton::clicked, this, [this, b] { CamODClick(b); });
  QObject::connect(Snapshot, &QPushButton::clicked, this, [this] { SnapshotClick(); });
  // clicked, unlike toggled, is not emitted by setChecked. The handlers of this box and of
  // JoyEnabled can therefore take back the check without being called again.
  QObject::connect(EnableAutoFocus, &QCheckBox::clicked, this, [this] { EnableAutoFocusClick(); });
  for (QPushButton* b : {TransmissionButton, EpiButton, DICButton})
    QObject::connect(b, &QPushButton::clicked, this, [this, b] { TransmissionButtonClick(b); });
  // TransmissionButtonClick turns these tags into the mode of the window: 1 is epi, 2 is DIC and
  // any other value is transmission.
  TransmissionButton->setProperty("Tag", 0);
  EpiButton->setProperty("Tag", 1);
  DICButton->setProperty("Tag", 2);
  QObject::connect(EditFocus, &TFocusControl::OnPositionChanged, this, [this] { OnFocusPosChanged(); });
  QObject::connect(JoyEnabled, &QCheckBox::clicked, this, [this] { JoyEnabledClick(); });
  new TResizeWatch(FocalPlanePanel, [this] { FocalPlanePanelResize(); });
  new TResizeWatch(FocusGUIPanel, [this] { FocusGUIPanelResize(); });
  // Lays the panel out once now, without waiting for a first resize.
  FocusGUIPanelResize();
  Snapshot->setToolTip("Make a snapshot of the current focus|MEASGUI_FocusSnap");
  CamPanel->setToolTip("Camera image of the focal spot|MEASGUI_FocusCam");
  // Stores in each OD button's Tag the wheel position of its filter; GetCamFilterPos and
  // CamODClick depend on these tags.
  GetCamFilter();
}

// ---- focus camera -------------------------------------------------------------------------

void TMeasBaseFrame::SetFocusCamera(TCamera* Camera) {
  // The picture in flight was the old camera's: it is taken before the camera goes.
  if (FSnapWorker) FSnapWorker->Drain();
  // From here on the jobs capture the new pointer. The drain has to come first because queued and
  // running jobs hold the old one.
  FFocusCamera = Camera;
  if (CameraStartupTimer == nullptr) return;
  // Starting a running timer sets it back, so several changes in quick succession lead to one
  // start-up, with the last camera.
  if (Camera != nullptr)
    CameraStartupTimer->start();
  else
    CameraStartupTimer->stop();
}

void TMeasBaseFrame::CameraStartupTimerTimer() {
  // Makes the timer fire once for each start, however it is configured.
  CameraStartupTimer->stop();
  if (CollectorPanel != nullptr) CollectorPanel->update();
  if (parentWidget() == nullptr || FFocusCamera == nullptr) return;
  TCamera* camera = FFocusCamera;
  // Shared by both branches below, and run on the GUI thread in both, since it moves widgets.
  auto takePanel = [this, camera] {
    camera->View().SetMainPanelParent(CamPanel);
    if (auto* live = dynamic_cast<TCameraLiveView*>(&camera->View()); live != nullptr && live->MainPanel())
      live->MainPanel()->OnDblClick = [this](QWidget*) { CamPanelDblClick(); };
  };
  // Both branches keep the same order: live off, panel handed over, live on. They differ in the
  // thread that switches the live state.
  if (!camera->SwitchesLiveOffGuiThread()) {
    // The driver's live state is the GUI thread's: no picture of the worker runs while it changes.
    if (FSnapWorker) FSnapWorker->Drain();
    camera->SetIsLive(false);
    takePanel();
    // The local loop lets events through for 25 ms, so that what the change of parent has posted
    // is handled before live mode comes back; a plain sleep would hold it up.
    QEventLoop wait;
    QTimer::singleShot(25, &wait, &QEventLoop::quit);
    wait.exec();
    QCoreApplication::processEvents();
    camera->SetIsLive(true);
    return;
  }
  // The camera's library is the worker's: the live state changes there, one step after the
  // picture in flight, and the frame hands the camera its panel between the two steps. A
  // change of camera drains the worker, which drops the steps still queued for the old one.
  if (!FSnapWorker) FSnapWorker = std::make_unique<TFocusSnapWorker>(this);
  // Queue and not Offer, since the switch must also happen when a picture is in flight.
  FSnapWorker->Queue([this, camera, takePanel]() -> TFocusSnapWorker::TShow {
    camera->SetIsLive(false);
    return [this, camera, takePanel] {
      // This runs later on the GUI thread, when the frame may have lost its parent; live mode then
      // stays off and the panel is not moved.
      if (FFocusCamera != camera || parentWidget() == nullptr) return;
      takePanel();
      FSnapWorker->Queue([camera]() -> TFocusSnapWorker::TShow {
        camera->SetIsLive(true);
        return {};
      });
    };
  });
}

void TMeasBaseFrame::CamPanelDblClick() {
  if (FFocusCamera != nullptr) FFocusCamera->OpenExternalWindow();
}

// ---- OD filters ---------------------------------------------------------------------------

void TMeasBaseFrame::GetCamFilter() {
  // Without the wheel, its position field or the filter list, the buttons keep the tags they have.
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TFilterWheel* wheel = confocal != nullptr ? confocal->GetFilterFocusCamera() : nullptr;
  if (wheel == nullptr || wheel->GetPosition() == nullptr || FilterList() == nullptr) return;
  TField* position = wheel->GetPosition();
  const int32_t from = int32_t(std::lround(position->MinValue()));
  const int32_t to = int32_t(std::lround(position->MaxValue()));
  for (int32_t i = from; i <= to; ++i) {
    std::string name;
    // A position whose name cannot be read is skipped; the rest are still assigned.
    if (DVDC_GetValueAsString(wheel->GetDBDeviceName(), "PositionNames", i, name) != 0) continue;
    const TBaseFilter* filter = FilterList()->GetFilterByName(name, ftFilter);
    // Only the filter's first parameter is looked at; a filter whose first parameter is no OD
    // value gets no button.
    const auto* od = filter != nullptr && !filter->Params.empty()
                         ? dynamic_cast<const TODParam*>(filter->Params[0].get())
                         : nullptr;
    if (od == nullptr) continue;
    // The rounded OD value is the index of the button: 1.9 gives button 2, and 4 or more has none.
    // ODGlowAdvice relies on this order when it moves one index up or down.
    const int32_t k = int32_t(std::lround(od->ODValue));
    if (k < 0 || k >= 4) continue;
    // If two positions have the same rounded OD value, the later one is kept.
    CamOD[size_t(k)]->setProperty("Tag", i);
  }
}

void TMeasBaseFrame::GetCamFilterPos() {
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TFilterWheel* wheel = confocal != nullptr ? confocal->GetFilterFocusCamera() : nullptr;
  if (wheel == nullptr || wheel->GetPosition() == nullptr) return;
  // Takes the wheel's position as the truth, whoever moved it, and brings each button and its glow
  // button into line with it.
  const int64_t position = FieldInt(wheel->GetPosition()->GetValue(-1));
  for (QToolButton* b : CamOD) {
    const bool down = b->property("Tag").toLongLong() == position;
    b->setChecked(down);
    if (TGlowButton* glow = GetPlastered(b)) glow->SetDown(down);
  }
}

void TMeasBaseFrame::CamODClick(QToolButton* Button) {
  if (Button == nullptr) return;
  // The buttons act as a group by hand: the clicked one goes down and the others up, before the
  // wheel is asked to move.
  for (QToolButton* b : CamOD) {
    b->setChecked(b == Button);
    if (TGlowButton* glow = GetPlastered(b)) glow->SetDown(b == Button);
  }
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TFilterWheel* wheel = confocal != nullptr ? confocal->GetFilterFocusCamera() : nullptr;
  if (wheel == nullptr || wheel->GetPosition() == nullptr) return;
  const int64_t tag = Button->property("Tag").toLongLong();
  // A wheel already in this position gets no new request.
  if (FieldInt(wheel->GetPosition()->GetValue(-1)) != tag) wheel->GetPosition()->SetValue(TVariant(tag), 0);
}

void TMeasBaseFrame::SetODGlow(QToolButton* Button) {
  // A null Button puts the glow out. A button that is down does not glow, which also covers a
  // filter chosen while the picture was being examined.
  for (TGlowButton* glow : FODGlowButtons)
    if (glow != nullptr) glow->SetGlowing(glow->SpeedButton() == Button && !glow->Down());
}

void TMeasBaseFrame::CamIntTestTimerTimer() {
  // During a measurement no picture is taken, and the timer is neither stopped nor set anew.
  if (CurrentMeasurementRunning()) return;
  CamIntTestTimer->stop();
  if (FFocusCamera != nullptr && FFocusCamera->IsLive()) {
    std::array<bool, 4> down{};
    for (size_t k = 0; k < 4; ++k) {
      TGlowButton* glow = k < FODGlowButtons.size() ? FODGlowButtons[k] : nullptr;
      // Falls back on the tool button's own state where it has no glow button.
      down[k] = glow != nullptr ? glow->Down() : CamOD[k]->isChecked();
    }
    // Read here and captured by value, so that the worker touches neither the buttons nor the
    // laser list.
    const bool laserOn = AnyLaserOn(LaserList);
    // The picture and its advice are the worker's; the glow is shown here.
    if (!FSnapWorker) FSnapWorker = std::make_unique<TFocusSnapWorker>(this);
    // A test that finds the worker busy is dropped; the timer brings the next one.
    FSnapWorker->Offer([this, camera = FFocusCamera, down, laserOn]() -> TFocusSnapWorker::TShow {
      const std::optional<QImage> picture = camera->SnapImage();
      // Without a picture there is no show, so the present glow stays as it is. Advice of -1, by
      // contrast, puts it out.
      if (!picture) return {};
      const int32_t advice = ODGlowAdvice(*picture, down, laserOn);
      return [this, advice] { SetODGlow(advice >= 0 ? CamOD[size_t(advice)] : nullptr); };
    });
  }
  // Ten seconds to the next test, whatever the interval was before. The timer also restarts
  // without a live camera, so one that goes live later is picked up.
  CamIntTestTimer->setInterval(10000);
  CamIntTestTimer->start();
}

void TMeasBaseFrame::StopFocusPictures() {
  // The worker itself stays usable: later pictures can be offered or queued as before.
  if (FSnapWorker) FSnapWorker->Drain();
}

// ---- focus snapshot -----------------------------------------------------------------------

void TMeasBaseFrame::SnapshotClick() {
  if (FFocusCamera == nullptr || dynamic_cast<TOverviewPanel*>(FOverViewPanel) == nullptr) return;
  // The picture is the worker's, after the one in flight; the overview takes it here.
  if (!FSnapWorker) FSnapWorker = std::make_unique<TFocusSnapWorker>(this);
  // Queued, so a click during a running intensity test is not lost.
  FSnapWorker->Queue([this, camera = FFocusCamera]() -> TFocusSnapWorker::TShow {
    std::optional<QImage> picture = camera->SnapImage();
    // A missing picture is passed on too, because StoreFocusSnapshot has to tell the user; the
    // intensity test drops it silently.
    return [this, picture = std::move(picture)] { StoreFocusSnapshot(picture); };
  });
}

void TMeasBaseFrame::StoreFocusSnapshot(const std::optional<QImage>& Picture) {
  auto* overview = dynamic_cast<TOverviewPanel*>(FOverViewPanel);
  // Tested again because this runs after the click, when the camera or the overview may have gone.
  if (FFocusCamera == nullptr || overview == nullptr) return;
  if (!Picture || Picture->isNull()) {
    // A camera without a picture stores nothing.
    const std::string text = "The focus camera delivered no picture: no snapshot was taken";
    LogWarn(GUILogSource(), text);
    QMessageBox::warning(this, "Snapshot", QString::fromStdString(text));
    return;
  }
  // Made with the first snapshot and kept, so later ones go through the same entry.
  if (!FFocusImages) FFocusImages = std::make_unique<TImagesEntry>();
  TVMRCameraBitmap* image = FFocusImages->NewImage(*overview, "Images_");
  if (image == nullptr) {
    LogError(GUILogSource(), "Unable to create the folder of the focus images");
    return;
  }
  // The number is the catalogue's count after NewImage: with a count of 3 the name is "Focus 3".
  image->SetName("Focus " + std::to_string(FFocusImages->Catalog()->Count()));
  SetPicture(*image, *Picture);
  std::ostringstream xml;
  if (DVAI() != nullptr) DVAI()->SaveAutomationValues(xml);
  TagCameraImage(*image, "Focus", true, FFocusCamera->DebugText(), xml.str());
  // Without a scanner the image is placed with scan position 0, 0.
  float x = 0, y = 0, z = 0;
  if (TScanner* scanner = CurrentScanner()) scanner->GetPos(x, y, z);
  PlaceFocusImage(*image, QPointF(x, y), QPoint(Picture->width(), Picture->height()), ReadStagePositionUm());
  // A failed save is only logged; the image still goes to the overview.
  if (!image->SaveToFile()) LogError(GUILogSource(), "Unable to save the focus image");
  WriteFolderIconOnce(*image);
  FFocusImages->AddToOverview(*overview, image, false);
  FFocusImages->Release();
}

// ---- irises and focal plane ---------------------------------------------------------------

namespace {

// Leaves out channels without an iris and irises without a position field, so callers can use the
// entries without a null test.
std::vector<TPosition*> FrameIrises() {
  std::vector<TPosition*> result;
  TMOU* mou = InstrumentMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; excitation != nullptr && i < excitation->GetInputChannelCount(); ++i)
    if (TInputChannel* channel = excitation->GetInputChannelByIdx(i))
      if (TIris* iris = channel->GetIris(); iris != nullptr && iris->GetPosition() != nullptr)
        result.push_back(iris->GetPosition());
  return result;
}

}  // namespace

void TMeasBaseFrame::OnFocusPosChanged() {
  // The flag is set while UpdateFocusPos moves the control, so that this change is not written
  // back to the irises.
  if (FDisableFocusPosEvent || EditFocus == nullptr) return;
  const std::vector<TPosition*> irises = FrameIrises();
  if (irises.empty()) return;
  // The range of the first iris sets the target for all of them.
  const int32_t target =
      IrisTarget(EditFocus->Position(), irises.front()->MinValue(), irises.front()->MaxValue());
  bool written = false;
  for (TPosition* iris : irises)
    if (FieldInt(iris->GetValue(-1)) != target) {
      iris->SetValue(TVariant(int64_t{target}), 0);
      written = true;
    }
  // If every iris was already at the target, nothing moves, so neither the moving display nor the
  // timer is started.
  if (!written) return;
  EditFocus->SetMoving(true);
  IrisTimer->start();
}

void TMeasBaseFrame::UpdateFocusPos() {
  const std::vector<TPosition*> irises = FrameIrises();
  if (irises.empty() || EditFocus == nullptr) return;
  TPosition* first = irises.front();
  const double minimum = first->MinValue(), maximum = first->MaxValue();
  const double value = FieldNumber(first);
  // Equal limits would divide by zero; g is then 1 and the control goes to 0. Otherwise, with
  // limits 0 and 8, a value of 2 gives g 0.25 and position 0.75, which IrisTarget turns back into
  // 2.
  const double g = minimum == maximum ? 1.0 : (value - minimum) / (maximum - minimum);
  // SetPosition may report a change, and OnFocusPosChanged would answer it with a rounded target
  // while the irises are only being read.
  FDisableFocusPosEvent = true;
  EditFocus->SetPosition(1 - g);
  if (VarPSF != nullptr) VarPSF->SetValue(value);
  FDisableFocusPosEvent = false;
}

void TMeasBaseFrame::ZPosChanged(QObject* Sender) {
  (void)Sender;
  TScanner* scanner = CurrentScanner();
  // A scanner that reports no z is not moved.
  if (!ScannerZ(scanner)) return;
  // The edit shows micrometres and the scanner takes metres: 12.5 becomes 0.0000125.
  scanner->GoToPos(aiZ, float(EditZPos->Value() * 1e-6));
  // Waits for at most 501 steps of 10 ms, about 5 s, and blocks the calling thread meanwhile. A
  // scanner still moving after that is read where it is.
  for (int i = 0; i < 501 && scanner->IsMoving(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Shows the position the scanner reports, which may differ from the one asked for.
  if (const std::optional<float> z = ScannerZ(scanner)) EditZPos->SetValue(*z * 1e6);
  if (auto* overview = dynamic_cast<TOverviewPanel*>(FOverViewPanel)) overview->RedrawOverview();
}

// ---- autofocus ----------------------------------------------------------------------------

void TMeasBaseFrame::EnableAutoFocusClick() {
  TSystem* system = InstrumentSystem();
  const bool on = EnableAutoFocus->isChecked();
  std::string message;
  // A refusal matters only when switching on: the message appears and the check is taken back. A
  // failure to switch off is passed over.
  if (system != nullptr && !system->EnableAutofocus(on, message) && on) {
    QMessageBox::critical(this, "Auto focus",
                          QString::fromStdString("Error enabling autofocus. \r\n" + message));
    EnableAutoFocus->setChecked(false);
  }
  // The box is read again because the refusal above may have cleared it. The z field is locked
  // while the autofocus is on, and shows the actual z once it is free.
  EditZPos->setEnabled(!EnableAutoFocus->isChecked());
  if (EditZPos->isEnabled()) ShowFocalPlane();
}

void TMeasBaseFrame::ShowFocalPlane() {
  // The piezo comes first and the current scanner is the fallback, whereas ZPosChanged moves the
  // current scanner.
  TScanner* scanner = PiezoScanner() != nullptr ? PiezoScanner() : CurrentScanner();
  if (const std::optional<float> z = ScannerZ(scanner)) EditZPos->SetValue(*z * 1e6);
}

// ---- side-port buttons --------------------------------------------------------------------

void TMeasBaseFrame::TransmissionButtonClick(QObject* Sender) {
  auto* button = qobject_cast<QPushButton*>(Sender);
  TFindSampleWin* win = FindSampleWin();
  if (button == nullptr || win == nullptr) return;
  const int tag = button->property("Tag").toInt();
  // Has to come before Execute, which uses the devices and callbacks set there.
  PrepareFindSampleWin(*win);
  win->Execute(dynamic_cast<TOverviewPanel*>(FOverViewPanel), tag == 1   ? smEpi
                                                              : tag == 2 ? smDIC
                                                                         : smTransmission);
  // The window may have changed z, so the field and the configuration window are brought up to
  // date after Execute.
  if (const std::optional<float> z = ScannerZ(CurrentScanner())) EditZPos->SetValue(*z * 1e6);
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
}

// ---- panel resizes ------------------------------------------------------------------------

void TMeasBaseFrame::FocalPlanePanelResize() {
  if (EditZPos != nullptr) EditZPos->setGeometry(0, 0, FocalPlanePanel->width(), EditZPos->height());
}

void TMeasBaseFrame::FocusGUIPanelResize() {
  if (ConfigPanel == nullptr) return;
  QWidget* holder = ConfigPanel->parentWidget();
  // The holder spans the panel's width once the panel's aligned controls have followed it.
  AlignControls(FocusGUIPanel);
  // At most the fixed width, and less when the panel is narrower.
  const int width = std::min(kFocusConfigWidth, FocusGUIPanel->width());
  // Centred in FocusGUIPanel but given in the holder's coordinates, hence the subtraction: a panel
  // of 500, a width of 300 and a holder at x 10 give 100 - 10 = 90.
  ConfigPanel->setGeometry((FocusGUIPanel->width() - width) / 2 - holder->x(), 0, width, holder->height());
  ConfigPanel->ForceRecalcSize();
}

// ---- control pad --------------------------------------------------------------------------

void TMeasBaseFrame::JoyEnabledClick() {
  TSampleStage* stage = InstrumentStage();
  auto* overview = dynamic_cast<TOverviewPanel*>(FOverViewPanel);
  // The box already carries the new state here, so it is read as the request; callers that set it
  // themselves must do so before the call.
  if (JoyEnabled->isChecked()) {
    bool active = false;
    if (stage != nullptr && HasGamePad() && stage->GetSampleStageJoystickMode() != nullptr) {
      TField* mode = stage->GetSampleStageJoystickMode();
      mode->SetValueAndWait(TVariant(true), 2000);
      // The mode is read back after the wait of up to 2 s; only a stage that reports the mode as
      // on counts as activated.
      if (FieldInt(mode->GetValue(-1)) != 0) {
        WriteStageSpeedZero(stage->GetDBDeviceName());
        if (overview != nullptr) overview->Map().SetFollowSampleStage(true);
        LogDebug(GUILogSource(), ClassName() + " GamePad activated");
        active = true;
      }
    }
    if (!active) {
      // Covers a missing stage, pad or mode field as well as a mode that did not switch on.
      JoyEnabled->setChecked(false);
      LogDebug(GUILogSource(), ClassName() + " GamePad activation not possible");
    }
  } else {
    LogDebug(GUILogSource(), ClassName() + " GamePad deactivated");
    if (Joy != nullptr) {
      Joy->SetRelPos(QPointF(0, 0));
      Joy->update();
    }
    if (overview != nullptr) overview->Map().SetFollowSampleStage(false);
    if (stage != nullptr && stage->GetSampleStageJoystickMode() != nullptr) {
      TField* mode = stage->GetSampleStageJoystickMode();
      bool on = false;
      // Speeds are zeroed and the mode is left only if it can be read as on; otherwise the stage
      // is not written to. The speeds go first, while the mode still holds.
      if (ReadLibraryBool(mode, on) && on) {
        WriteStageSpeedZero(stage->GetDBDeviceName());
        mode->SetValue(TVariant(false), 0);
      }
    }
  }
  // Passes on the state reached, not the one requested: a failed activation arrives here as false.
  AfterJoyEnabled(JoyEnabled->isChecked());
}

void TMeasBaseFrame::JoyPosition(double X, double Y, double Z, double R, double U) {
  (void)Z, (void)R, (void)U;
  // Pad input is ignored while the control is off or disabled, and while the on-screen stick
  // reports that it is moving.
  if (Joy == nullptr || !JoyEnabled->isChecked() || !JoyEnabled->isEnabled() || Joy->IsMoving()) return;
  TSampleStage* stage = InstrumentStage();
  if (stage == nullptr) return;
  Joy->SetRelPos(QPointF(X, Y));
  Joy->update();
  // The find-sample window's "Invert" boxes, read the other way round here.
  TFindSampleWin* win = FindSampleWin();
  const bool invertX = win != nullptr && win->InvertX->isChecked();
  const bool invertY = win != nullptr && win->InvertY->isChecked();
  // Read back from the stick, so the speed belongs to the deflection that is displayed.
  const QPointF rel = Joy->RelPos();
  const TStageSpeed speed = StageSpeedOf(rel.x(), rel.y(), UseTurbo->isChecked(), !invertX, !invertY);
  const std::string device = stage->GetDBDeviceName();
  int32_t x = 0, y = 0;
  const bool read = DVDC_GetValueAsInt(device, "SpeedVectorX", -1, x) == 0 &&
                    DVDC_GetValueAsInt(device, "SpeedVectorY", -1, y) == 0;
  // Repeated reports of the same deflection cause no new writes. If either speed cannot be read,
  // both are written.
  if (read && x == speed.X && y == speed.Y) return;
  int32_t request = 0;
  DVDC_SetValueAsInt(device, "SpeedVectorX", -1, speed.X, 0, request);
  DVDC_SetValueAsInt(device, "SpeedVectorY", -1, speed.Y, 0, request);
}

void TMeasBaseFrame::JoyButtons(uint32_t Buttons) {
  if (Joy == nullptr || !JoyEnabled->isEnabled()) return;
  // setChecked does not emit clicked, so the handler is called by hand after the change. A hidden
  // frame does not react to this button.
  if ((Buttons & 0x80) != 0 && isVisible()) {
    JoyEnabled->setChecked(!JoyEnabled->isChecked());
    JoyEnabledClick();
  }
  // Tested after the toggle above: with 0x88 and the box off, the pad is activated first, and
  // turbo changes only if that succeeded.
  if ((Buttons & 0x08) != 0 && JoyEnabled->isChecked()) UseTurbo->setChecked(!UseTurbo->isChecked());
}

}  // namespace vsk
