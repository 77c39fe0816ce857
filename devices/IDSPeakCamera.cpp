/*
 * Drives one camera through the bound library functions, from listing and opening it to
 * parameters, single pictures and live view. Connecting opens the handle FHdlCam, and the
 * parameter methods translate between the program's units and the library's on it. Live view runs
 * a TIDSPeakAcqThread on the same handle: it copies finished frames and hands them over under
 * FLock to PaintEvent() and DoSnapBitmap(). Without the thread DoSnapBitmap() runs an acquisition
 * of its own. The thread has to be joined before the handle is closed, which StopLive() does for
 * DoDisconnect(). SizeInfo is the image size that region, scale bar and snapshots share.
 */
#include "devices/IDSPeakCamera.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "devices/IDSPeakBinding.h"

namespace vsk {

using namespace peak;

namespace {

const bool kRegistered = (RegisterCameraClass(CameraClassOf<TIDSpeakCamera>()), true);

std::string Ident() {
  return TIDSpeakCamera::GetCameraTypeIdent();
}

// The fields are fixed arrays that may be filled to the last byte without a terminator, so the
// copy ends at the first zero or at the field's size.
std::string FixedText(const char* text, size_t room) {
  return std::string(text, strnlen(text, room));
}

// Model and serial number joined by one space, as in "ABC 123". DoGetAvailableDevices() lists this
// text and DoConnect() searches for it, so both have to build it here or a chosen camera is no
// longer found.
std::string EntryText(const TPeak_Camera_Descriptor& d) {
  return FixedText(d.ModelName, sizeof d.ModelName) + " " + FixedText(d.SerialNumber, sizeof d.SerialNumber);
}

// The library's last error text.
std::string LibraryLastError() {
  // The pointer is null when the binding failed. The text takes two calls: a null buffer asks for
  // the size, then the second call fills a buffer one byte larger, and resize() cuts it at the
  // first zero. A failure in here gives an empty text rather than another report.
  if (peak_Library_GetLastError == nullptr) return {};
  TPeak_Status last = 0;
  size_t size = 0;
  if (PeakFailed(peak_Library_GetLastError(&last, nullptr, &size)) || size == 0) return {};
  std::string text(size + 1, '\0');
  size_t room = size + 1;
  if (PeakFailed(peak_Library_GetLastError(&last, text.data(), &room))) return {};
  text.resize(strnlen(text.c_str(), size + 1));
  return text;
}

// A grey picture of 8-bit rows, in 32 bits a pixel.
QImage GreyToRGB32(const uint8_t* data, uint32_t w, uint32_t h, size_t size) {
  QImage image(int(w), int(h), QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (uint32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(int(y)));
    for (uint32_t x = 0; x < w; ++x) {
      const size_t at = size_t(y) * w + x;
      // A pixel beyond the buffer's end comes out black instead of being read. The factor copies
      // the grey value to all three colours: 0x80 becomes 0xFF808080.
      const uint32_t b = at < size ? data[at] : 0;
      row[x] = 0xFF000000u | b * 0x010101u;
    }
  }
  return image;
}

QImage CopyGrey(const uint8_t* data, uint32_t w, uint32_t h, size_t size) {
  // A buffer smaller than width times height is refused, since the copy below relies on packed
  // rows. The result owns its pixels, so it outlives the release of the library's frame.
  if (data == nullptr || size_t(w) * h > size || w == 0 || h == 0) return {};
  QImage image(int(w), int(h), QImage::Format_Grayscale8);
  // Copied row by row because QImage pads its lines to 4 bytes: a width of 10 takes 12 bytes there
  // but 10 in the source.
  for (uint32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(int(y)), data + size_t(y) * w, w);
  return image;
}

}  // namespace

// Snaps Value to the grid that starts at Min and rises by Inc, not beyond Max. With Min 16, Inc 8
// and Max 100 the last grid point is 96; 45 lies between 40 and 48 and gives 48, while 44 is a tie
// and gives the lower 40. Values outside the range take the nearest end. Best stays untouched when
// the function returns false.
bool FindClosest(uint32_t Value, uint32_t Min, uint32_t Inc, uint32_t Max, uint32_t& Best) {
  if (Min > Max || Inc == 0) return false;
  const uint64_t last = Min + uint64_t(Max - Min) / Inc * Inc;
  if (Value <= Min) {
    Best = Min;
    return true;
  }
  const uint64_t lo = Min + uint64_t(Value - Min) / Inc * Inc;
  if (lo >= last) {
    Best = static_cast<uint32_t>(last);
    return true;
  }
  const uint64_t hi = lo + Inc;
  Best = static_cast<uint32_t>(hi - Value < Value - lo ? hi : lo);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Acquisition thread

TIDSPeakAcqThread::TIDSPeakAcqThread(TIDSpeakCamera& Camera, TPeak_Camera_Handle CamHdl)
    : FIDSpeakCamera(Camera), FHdlCam(CamHdl) {
  FThread = std::thread([this] { Execute(); });
}

TIDSPeakAcqThread::~TIDSPeakAcqThread() {
  Terminate();
}

void TIDSPeakAcqThread::Terminate() {
  {
    // The flag changes under the lock because otherwise the notification could fall between a
    // waiter's test of the flag and its sleep, and be lost.
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FWake.notify_all();
  // May take as long as the running frame wait, about 500 ms. It must not run on the acquisition
  // thread, which cannot join itself. A second call, such as the destructor's after StopLive(),
  // finds nothing to join.
  if (FThread.joinable()) FThread.join();
}

std::string TIDSPeakAcqThread::Failure() {
  std::lock_guard lock(FLock);
  return FFailure;
}

QImage TIDSPeakAcqThread::LatestFrame() {
  std::lock_guard lock(FLock);
  return FLatest;
}

// The caller sets the request with SetSnapBitmapFrame(1) beforehand; Execute() stores the next
// frame in FSnapshot and sets the request back to 0, which ends the wait. A timeout or a
// terminated thread with the request still open gives false, and so does a frame that could not be
// copied and is null.
bool TIDSPeakAcqThread::WaitForSnapshot(int TimeoutMs, QImage& Frame) {
  std::unique_lock lock(FLock);
  const bool served = FWake.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                                     [this] { return GetSnapBitmapFrame() == 0 || FTerminated.load(); });
  if (!served || GetSnapBitmapFrame() != 0) {
    // Withdraw the request, so that a late frame is not copied for nobody.
    SetSnapBitmapFrame(0);
    FSnapshot = QImage();
    return false;
  }
  Frame = std::move(FSnapshot);
  FSnapshot = QImage();
  return !Frame.isNull();
}

void TIDSPeakAcqThread::Report(const char* Where) {
  CamErrorOut(Ident() + ": IDSPeakAcqThread.Execute: " + Where + " " + LibraryLastError());
}

void TIDSPeakAcqThread::Execute() {
  // Stays 42 if the handle is null or an exception ends the loop; 0 is set after the loop has
  // ended in the regular way and the stop was tried.
  FReturnValue = 42;
  if (FHdlCam == nullptr) return;
  try {
    TPeak_ROI roi{};
    if (PeakFailed(peak_ROI_Get(FHdlCam, &roi))) Report("peak_ROI_Get()");
    // CopyGrey() expects one byte per pixel, hence the 8-bit grey format.
    if (PeakFailed(peak_IPL_PixelFormat_Set(FHdlCam, PEAK_PIXEL_FORMAT_MONO8)))
      Report("peak_IPL_PixelFormat_Set()");
    if (PeakFailed(peak_Acquisition_Start(FHdlCam, PEAK_INFINITE_NUMBER))) Report("peak_Acquisition_Start()");
    using Ms = std::chrono::milliseconds;
    auto tick = [] {
      return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    while (!Terminated()) {
      FHdlFrm = nullptr;
      if (!peak_Acquisition_IsStarted(FHdlCam)) {
        // Nothing to wait for: ask again after a pause instead of spinning on the library.
        std::unique_lock lock(FLock);
        FWake.wait_for(lock, Ms(kIdlePollMs), [this] { return FTerminated.load(); });
        continue;
      }
      const auto t0 = tick();
      // The 500 ms limit lets the loop look at the termination flag regularly, so Terminate() is
      // not held up by a camera that sends nothing. A timeout is an ordinary result and is not
      // logged.
      const TPeak_Status status = peak_Acquisition_WaitForFrame(FHdlCam, 500, &FHdlFrm);
      const auto t1 = tick();
      if (PeakFailed(status) && status != PEAK_STATUS_TIMEOUT) Report("peak_Acquisition_WaitForFrame()");
      // Without a frame, with an incomplete one, or when the wait ended within the millisecond it
      // began, the round is given up. A handle that did arrive goes back to the library first.
      if (t1 == t0 || FHdlFrm == nullptr || !peak_Frame_IsComplete(FHdlFrm)) {
        if (FHdlFrm != nullptr && PeakFailed(peak_Frame_Release(FHdlCam, FHdlFrm)))
          Report("peak_Frame_Release()");
        continue;
      }
      if (Terminated()) {
        peak_Frame_Release(FHdlCam, FHdlFrm);
        break;
      }
      try {
        if (PeakFailed(peak_IPL_ProcessFrameInplace(FHdlCam, FHdlFrm)))
          Report("peak_IPL_ProcessFrameInplace()");
        TPeak_Frame_Info info{};
        if (PeakFailed(peak_Frame_GetInfo(FHdlFrm, &info))) {
          Report("peak_Frame_GetInfo()");
        } else {
          // Copied before the lock is taken, so readers are held up just for the assignments;
          // QImage shares its pixels, and snapshot and live picture refer to the same copy.
          QImage frame = CopyGrey(info.Buffer.MemoryAddress, info.ROI.Size.Width, info.ROI.Size.Height,
                                  info.Buffer.MemorySize);
          {
            std::lock_guard lock(FLock);
            if (GetSnapBitmapFrame() != 0) {
              FSnapshot = frame;
              SetSnapBitmapFrame(0);
            }
            FLatest = frame;
          }
          FWake.notify_all();
          // Requested after the lock is released, because painting calls LatestFrame(), which
          // takes the same lock.
          if (!Terminated()) FIDSpeakCamera.View().RepaintCamPanel();
        }
      } catch (...) {
        peak_Frame_Release(FHdlCam, FHdlFrm);
        throw;
      }
      if (PeakFailed(peak_Frame_Release(FHdlCam, FHdlFrm))) Report("peak_Frame_Release()");
    }
    if (PeakFailed(peak_Acquisition_Stop(FHdlCam)))
      CamErrorOut(Ident() + ":  ********** ERROR **********   AcqThread.Execute: peak_Acquisition_Stop() " +
                  LibraryLastError());
    FReturnValue = 0;
  } catch (const std::exception& e) {
    // StopLive() reads this text after the join and passes it on as FLastError.
    std::lock_guard lock(FLock);
    FFailure = Ident() + " Exception in acquisition thread: " + e.what();
  }
  FWake.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Driver

TIDSpeakCamera::TIDSpeakCamera() {
  (void)kRegistered;
}

TIDSpeakCamera::~TIDSpeakCamera() {
  Disconnect();
}

std::string TIDSpeakCamera::GetErrorMessage(TPeak_Status Status) {
  (void)Status;  // the library reports its last error, whichever call it belonged to
  return LibraryLastError();
}

void TIDSpeakCamera::PeakLastError(const std::string& Where, TPeak_Status Status) {
  if (Status != 0) {
    FLastError = Where + " " + GetErrorMessage(Status);
    CamErrorOut(Ident() + ": " + FLastError);
  } else {
    CamWarnOut(Ident() + ": " + Where);
  }
}

std::vector<std::string> TIDSpeakCamera::DoGetAvailableDevices(std::string& InitError) {
  (void)kRegistered;
  std::vector<std::string> result;
  InitError.clear();
  if (!PeakBindingOK()) {
    InitError =
        Ident() + " cannot load dll: " + PeakLibFileName() + " please install latest IDS peak driver.";
    return result;
  }
  std::vector<TPeak_Camera_Descriptor> cameras;
  std::string error;
  if (!CameraList(cameras, error)) {
    InitError = Ident() + " " + error;
  } else if (cameras.empty()) {
    InitError = Ident() + " No IDS peak cameras found.";
  }
  for (const auto& d : cameras) result.push_back(EntryText(d));
  return result;
}

bool TIDSpeakCamera::CameraList(std::vector<TPeak_Camera_Descriptor>& Cameras, std::string& Error) {
  Cameras.clear();
  size_t count = 0;
  if (PeakFailed(peak_CameraList_Update(&count))) {
    Error = "GetNumCamera() error: " + LibraryLastError();
    return false;
  }
  if (count == 0) return true;
  // The list has room for a fixed number of cameras: ask for no more than that, however many the
  // library counts.
  auto list = std::make_unique<TPeak_Camera_List>();
  std::memset(list.get(), 0, sizeof *list);
  size_t asked = std::min<size_t>(count, kPeakCameraListRoom);
  list->Count = asked;
  if (PeakFailed(peak_CameraList_Get(list->Pcd, &asked))) {
    Error = "GetCameraList() error: " + LibraryLastError();
    return false;
  }
  const size_t got = std::min<size_t>(asked, kPeakCameraListRoom);
  Cameras.assign(list->Pcd, list->Pcd + got);
  return true;
}

void TIDSpeakCamera::ROIRectFromPeakROI(const TPeak_ROI& ROI) {
  FROIRect = QRect(int(ROI.Offset.X), int(ROI.Offset.Y), int(ROI.Size.Width), int(ROI.Size.Height));
}

// SetROI() snaps to these minimums and increments, and the cpROI case builds the full image from
// them, so they have to be read again after a change that moves the limits.
void TIDSpeakCamera::ReadROIRanges() {
  peak_ROI_Offset_GetRange(FHdlCam, &ROIOffsMin, &ROIOffsMax, &ROIOffsInc);
  peak_ROI_Size_GetRange(FHdlCam, &ROISizeMin, &ROISizeMax, &ROISizeInc);
}

bool TIDSpeakCamera::DoConnect(const std::string& AConnectStr) {
  if (!PeakBindingOK()) {
    FLastError =
        Ident() + " cannot load dll: " + PeakLibFileName() + " please install latest IDS peak driver.";
    return false;
  }
  std::vector<TPeak_Camera_Descriptor> cameras;
  std::string error;
  if (!CameraList(cameras, error)) {
    FLastError = Ident() + " " + error;
    return false;
  }
  if (cameras.empty()) {
    FLastError = Ident() + ": No cameras found.";
    return false;
  }
  const TPeak_Camera_Descriptor* chosen = nullptr;
  // The connect text may hold more than the entry: "x ABC 123" selects the camera listed as "ABC
  // 123". The first match in list order wins.
  for (const auto& d : cameras)
    if (AConnectStr.find(EntryText(d)) != std::string::npos) {
      chosen = &d;
      break;
    }
  if (chosen == nullptr) {
    FLastError = Ident() + " Camera \"" + AConnectStr + "\" not found.";
    return false;
  }
  const TPeak_Camera_ID id = chosen->CameraID;
  FHdlCam = nullptr;
  const TPeak_Status status = peak_Camera_Open(id, &FHdlCam);
  if (PeakFailed(status) || FHdlCam == nullptr) {
    FLastError =
        Ident() + " InitCamera" +
        (PeakFailed(status) ? ":\r\n" + GetErrorMessage(status) : std::string(" returns invalid handle"));
    FHdlCam = nullptr;
    FCameraHandle = -1;
    return false;
  }
  // The pointer as a number, where -1 means not connected; SetIsLive() and DoDisconnect() test for
  // that.
  FCameraHandle = static_cast<int64_t>(reinterpret_cast<intptr_t>(FHdlCam));
  peak_Camera_ResetToDefaultSettings(FHdlCam);
  peak_Binning_Set(FHdlCam, 1, 1);

  // The smallest size first lets the offset range open fully before the full size is set.
  ReadROIRanges();
  peak_ROI_Set(FHdlCam, TPeak_ROI{ROIOffsMin, ROISizeMin});
  ReadROIRanges();
  const TPeak_ROI full{ROIOffsMin, ROISizeMax};
  peak_ROI_Set(FHdlCam, full);
  SizeInfo = ROISizeMax;
  ROIRectFromPeakROI(full);

  double clock = 0;
  bool clockRead = false;
  if (PeakFailed(peak_Camera_GetDescriptor(id, &PInfo))) {
    FDebugInfo = "Cannot get Camera info: " + GetErrorMessage(0);
  } else {
    const std::string model = FixedText(PInfo.ModelName, sizeof PInfo.ModelName);
    SetExtWinName("External camera window - " + model);
    FDebugInfo =
        "peak Camera info: \r\n  SerNo: " + FixedText(PInfo.SerialNumber, sizeof PInfo.SerialNumber) +
        "\r\n  Type: " + Peak_CameraType_Decode(PInfo.CameraType) + "\r\n  Model: " + model + "\r\n  ";
    if (!PeakFailed(peak_PixelClock_Get(FHdlCam, &clock))) {
      clockRead = true;
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", clock);
      FDebugInfo += "\r\n  PixelClock: " + std::string(text) + " MHz";
    }
  }
  // A camera clocked at or below 150 MHz runs at 150 MHz; a faster one keeps its clock.
  if (clockRead && clock > 0 && clock <= 160) peak_PixelClock_Set(FHdlCam, std::max(clock, 150.0));

  // Has to come before the gain is set: the probe settles GainHardwareMode, which decides whether
  // cpGain goes to the camera or to the library's software gain. Gain 0 is 0 percent, the bottom
  // of the raw range.
  FSavedProperties = GetStartUpProperties();
  SetValue(cpGain, 0);
  SetValue(cpIntegrationTime, 0);
  AcqThread.reset();
  View().RepaintCamPanel();
  return true;
}

void TIDSpeakCamera::StopLive() {
  if (!AcqThread) return;
  // Joined first, so that the thread can no longer use the handle or write its failure while the
  // text is read and the object destroyed.
  AcqThread->Terminate();
  const std::string failure = AcqThread->Failure();
  if (!failure.empty()) FLastError = failure;
  AcqThread.reset();
}

void TIDSpeakCamera::DoDisconnect() {
  if (FCameraHandle == -1 && FHdlCam == nullptr) return;
  try {
    // The order matters: the thread works on FHdlCam, so it ends before the handle closes. An
    // acquisition can still be running if the thread left through an exception, hence the further
    // stop below.
    StopLive();
    if (FHdlCam != nullptr) {
      if (peak_Acquisition_IsStarted(FHdlCam)) peak_Acquisition_Stop(FHdlCam);
      peak_Camera_Close(FHdlCam);
    }
  } catch (...) {
  }
  FHdlCam = nullptr;
  FCameraHandle = -1;
}

TCameraProperties TIDSpeakCamera::GetStartUpProperties() {
  TCameraProperties p{caHasFPSSetting, caHasIntegrationTime, caHasGain};
  double rate = 0;
  if (!PeakFailed(peak_FrameRate_Get(FHdlCam, &rate))) SetValue(cpFramesPerSecond, float(rate));
  TPeak_Auto_Feature_Mode mode{};
  // The camera's own automatic gain is tried first, then the library's software version; the one
  // that answers with a non-zero mode settles GainHardwareMode. If neither does, the flag keeps
  // its value.
  if (!PeakFailed(peak_AutoBrightness_Gain_Mode_Get(FHdlCam, &mode)) && mode != 0) {
    GainHardwareMode = true;
    p.Include(caHasAutoGain);
  } else if (!PeakFailed(peak_IPL_AutoBrightness_Gain_Mode_Get(FHdlCam, &mode)) && mode != 0) {
    GainHardwareMode = false;
    p.Include(caHasAutoGain);
  }
  if (GainHardwareMode) p.Include(caHasGainBoost);
  if (!PeakFailed(peak_IPL_AutoBrightness_Exposure_Mode_Get(FHdlCam, &mode)) && mode != 0)
    p.Include(caHasAutoIntegrationTime);
  // Mirrors: switch to the other state and back; the camera has the mirror when enabling worked.
  auto mirror = [&](auto isEnabled, auto enable, TCameraProperty property) {
    const bool was = isEnabled(FHdlCam) != 0;
    const TPeak_Status first = enable(FHdlCam, was ? PEAK_FALSE : PEAK_TRUE);
    const TPeak_Status second = enable(FHdlCam, was ? PEAK_TRUE : PEAK_FALSE);
    // Picks the call that switched the mirror on: the first when it was off, the second when it
    // was on.
    if (!PeakFailed(was ? second : first)) p.Include(property);
  };
  mirror(peak_IPL_Mirror_LeftRight_IsEnabled, peak_IPL_Mirror_LeftRight_Enable, caHasMirrorX);
  mirror(peak_IPL_Mirror_UpDown_IsEnabled, peak_IPL_Mirror_UpDown_Enable, caHasMirrorY);
  if (peak_Binning_GetAccessStatus(FHdlCam) == PEAK_ACCESS_READWRITE) p.Include(caHasBinning);
  if ((peak_ROI_GetAccessStatus(FHdlCam) & PEAK_ACCESS_WRITABLE_BIT) != 0) p.Include(caHasROI);
  return p;
}

// In hardware mode this looks for a gain type that the camera supports, beginning with the current
// one: combined, then analogue, then digital. Each failure sets the gains to 1.0 and moves on, and
// the loop ends with a range or with PEAK_GAIN_TYPE_INVALID. Starting from combined, a camera with
// digital gain alone is found in the third round.
TPeak_Status TIDSpeakCamera::GainRange(cam::TValueRange& Range) {
  TPeak_Status status = PEAK_STATUS_NOT_IMPLEMENTED;
  double mn = 0, mx = 0, inc = 0;
  do {
    status = GainHardwareMode ? peak_Gain_GetRange(FHdlCam, peak_gain_type_Choosen, PEAK_GAIN_CHANNEL_MASTER,
                                                   &mn, &mx, &inc)
                              : peak_IPL_Gain_GetRange(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, &mn, &mx, &inc);
    if (PeakFailed(status)) {
      switch (peak_gain_type_Choosen) {
        case PEAK_GAIN_TYPE_COMBINED:
          peak_gain_type_Choosen = PEAK_GAIN_TYPE_ANALOG;
          break;
        case PEAK_GAIN_TYPE_ANALOG:
          peak_gain_type_Choosen = PEAK_GAIN_TYPE_DIGITAL;
          break;
        default:
          peak_gain_type_Choosen = PEAK_GAIN_TYPE_INVALID;
      }
      peak_Gain_Set(FHdlCam, PEAK_GAIN_TYPE_DIGITAL, PEAK_GAIN_CHANNEL_MASTER, 1.0);
      peak_Gain_Set(FHdlCam, PEAK_GAIN_TYPE_ANALOG, PEAK_GAIN_CHANNEL_MASTER, 1.0);
      peak_IPL_Gain_Set(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, 1.0);
    }
  } while (PeakFailed(status) && peak_gain_type_Choosen != PEAK_GAIN_TYPE_INVALID);
  // FGainRangeRaw keeps the raw limits for the conversions in DoGetValue() and DoSetValue(), while
  // callers see percent. Raw 1.0 to 5.0 in steps of 0.1 gives 0 to 100 in steps of 0.1 * 100 / 4 =
  // 2.5.
  if (!PeakFailed(status)) {
    FGainRangeRaw = TPeak_Range{mn, mx, inc};
    Range.MinValue = 0;
    Range.MaxValue = 100;
    Range.Increment = mx - mn != 0 ? float(inc * 100 / (mx - mn)) : 0.0f;
  }
  return status;
}

cam::TValueRange TIDSpeakCamera::DoGetValueRange(TCamParameter DeviceParameter) {
  cam::TValueRange r;
  if (FHdlCam == nullptr) return r;
  TPeak_Status status = PEAK_STATUS_NOT_IMPLEMENTED;
  try {
    double mn = 0, mx = 0, inc = 0;
    switch (DeviceParameter) {
      case cpFramesPerSecond:
        status = peak_FrameRate_GetRange(FHdlCam, &mn, &mx, &inc);
        if (!PeakFailed(status)) r = {float(mn), float(mx), float(inc)};
        break;
      case cpIntegrationTime: {
        status = peak_ExposureTime_GetRange(FHdlCam, &mn, &mx, &inc);
        if (!PeakFailed(status)) r = {float(mn / 1000), float(mx / 1000), float(inc / 1000)};
        // Replaces the camera's own maximum. At 20 frames per second the limit is 1000 / 22 =
        // 45.45 ms, less the step; with a step of 0.05 ms that is 45.4 ms.
        double f = 0;
        // The frame period with a margin of 10 %, less one step.
        if (!PeakFailed(status) && !PeakFailed(peak_FrameRate_Get(FHdlCam, &f)) && f * 1.1 > 0)
          r.MaxValue = float(1 / (f * 1.1) * 1000 - r.Increment);
        break;
      }
      case cpAutoIntegrationTime:
      case cpAutoGain:
      case cpGainBoost:
      case cpMirrorX:
      case cpMirrorY:
      case cpROI:
        r = {0, 1, 1};
        status = PEAK_STATUS_SUCCESS;
        break;
      case cpGain:
        status = GainRange(r);
        break;
      case cpTransferRate:
        // A clock without a continuous range offers a list of values. Its two ends serve as
        // limits, compared because the order may be rising or falling, and the increment -1 tells
        // such a list from a range with steps.
        if (peak_PixelClock_HasRange(FHdlCam)) {
          status = peak_PixelClock_GetRange(FHdlCam, &mn, &mx, &inc);
          if (!PeakFailed(status)) r = {float(mn), float(mx), float(inc)};
        } else {
          size_t count = 0;
          status = peak_PixelClock_GetList(FHdlCam, nullptr, &count);
          if (!PeakFailed(status)) {
            PixelClockList.assign(count, 0.0);
            status = count == 0 ? PEAK_STATUS_ERROR
                                : peak_PixelClock_GetList(FHdlCam, PixelClockList.data(), &count);
          }
          if (!PeakFailed(status) && !PixelClockList.empty())
            r = {float(std::min(PixelClockList.front(), PixelClockList.back())),
                 float(std::max(PixelClockList.front(), PixelClockList.back())), -1.0f};
        }
        break;
      case cpBinningX:
      case cpBinningY: {
        auto getList =
            DeviceParameter == cpBinningX ? peak_Binning_FactorX_GetList : peak_Binning_FactorY_GetList;
        size_t count = 0;
        status = getList(FHdlCam, nullptr, &count);
        std::vector<uint32_t> list(count);
        if (!PeakFailed(status) && count > 0) status = getList(FHdlCam, list.data(), &count);
        if (!PeakFailed(status) && count > 0) r = {float(list.front()), float(list[count - 1]), 1.0f};
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    FLastError = Ident() + ": DoGetValueRange() Exception " + e.what();
    return r;
  }
  if (PeakFailed(status)) PeakLastError("DoGetValueRange() ", status);
  return r;
}

float TIDSpeakCamera::DoGetValue(TCamParameter DeviceParameter) {
  double v = 0;
  if (FHdlCam == nullptr) return 0;
  TPeak_Status status = PEAK_STATUS_NOT_IMPLEMENTED;
  try {
    TPeak_Auto_Feature_Mode mode{};
    switch (DeviceParameter) {
      case cpFramesPerSecond:
        status = peak_FrameRate_Get(FHdlCam, &v);
        break;
      case cpIntegrationTime:
        status = peak_ExposureTime_Get(FHdlCam, &v);
        v /= 1000;
        break;
      case cpAutoIntegrationTime:
        status = peak_IPL_AutoBrightness_Exposure_Mode_Get(FHdlCam, &mode);
        v = !PeakFailed(status) && mode != PEAK_AUTO_FEATURE_MODE_OFF && mode != 0 ? 1 : 0;
        break;
      case cpGain: {
        status = PEAK_STATUS_SUCCESS;
        cam::TValueRange unused;
        if (FGainRangeRaw.MaxValue - FGainRangeRaw.MinValue == 0) status = GainRange(unused);
        double raw = 0;
        if (!PeakFailed(status))
          status = GainHardwareMode
                       ? peak_Gain_Get(FHdlCam, peak_gain_type_Choosen, PEAK_GAIN_CHANNEL_MASTER, &raw)
                       : peak_IPL_Gain_Get(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, &raw);
        if (!PeakFailed(status)) {
          const float boost = GetValue(cpGainBoost);
          // FOldGainRaw follows the gain while boost is off; with boost on it keeps the earlier
          // value, unless that lies outside the raw range.
          if (boost == 0 || FOldGainRaw < FGainRangeRaw.MinValue || FOldGainRaw > FGainRangeRaw.MaxValue)
            FOldGainRaw = raw;
          // Raw 3 in a range of 1 to 5 gives (3 - 1) * 100 / 4 = 50 percent; a zero width gives 0
          // rather than a division by zero.
          const double span = FGainRangeRaw.MaxValue - FGainRangeRaw.MinValue;
          v = span != 0 ? (raw - FGainRangeRaw.MinValue) * 100 / span : 0;
        }
        break;
      }
      case cpAutoGain:
        status = GainHardwareMode ? peak_AutoBrightness_Gain_Mode_Get(FHdlCam, &mode)
                                  : peak_IPL_AutoBrightness_Gain_Mode_Get(FHdlCam, &mode);
        v = !PeakFailed(status) && mode != PEAK_AUTO_FEATURE_MODE_OFF && mode != 0 ? 1 : 0;
        break;
      case cpGainBoost:
        if (GainHardwareMode) {
          // Boost is the software gain on top of the camera's: DoSetValue() writes its maximum or
          // minimum, so equality with the maximum reads as switched on.
          double mn = 0, mx = 0, inc = 0, g = 0;
          status = peak_IPL_Gain_GetRange(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, &mn, &mx, &inc);
          if (!PeakFailed(status)) status = peak_IPL_Gain_Get(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, &g);
          v = !PeakFailed(status) && g == mx ? 1 : 0;
        }
        break;
      case cpMirrorX:
        v = peak_IPL_Mirror_LeftRight_IsEnabled(FHdlCam) ? 1 : 0;
        status = PEAK_STATUS_SUCCESS;
        break;
      case cpMirrorY:
        v = peak_IPL_Mirror_UpDown_IsEnabled(FHdlCam) ? 1 : 0;
        status = PEAK_STATUS_SUCCESS;
        break;
      case cpHardwarePixelResolution:
        if ((peak_GFA_Feature_GetAccessStatus(FHdlCam, PEAK_GFA_MODULE_REMOTE_DEVICE, "SensorPixelWidth") &
             PEAK_ACCESS_READABLE_BIT) != 0) {
          status = peak_GFA_Float_Get(FHdlCam, PEAK_GFA_MODULE_REMOTE_DEVICE, "SensorPixelWidth", &v);
          // Micrometres to metres: 3.45 becomes 3.45e-6.
          v = PeakFailed(status) ? 0 : v * 1e-6;
        }
        break;
      case cpTransferRate:
        status = peak_PixelClock_Get(FHdlCam, &v);
        if (PeakFailed(status)) v = 0;
        break;
      case cpBinningX:
      case cpBinningY: {
        uint32_t x = 0, y = 0;
        status = peak_Binning_Get(FHdlCam, &x, &y);
        v = PeakFailed(status) ? 0 : (DeviceParameter == cpBinningX ? x : y);
        break;
      }
      case cpROI:
        v = SizeInfo == ROISizeMax ? 0 : 1;
        status = PEAK_STATUS_SUCCESS;
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    FLastError = Ident() + ": DoGetValue() Exception " + e.what();
    return float(v);
  }
  if (PeakFailed(status)) {
    PeakLastError("DoGetValue()", status);
    // The four exceptions already leave v at 0 in their own cases when the call fails; for the
    // rest a getter may have left something in v.
    if (DeviceParameter != cpGain && DeviceParameter != cpAutoGain &&
        DeviceParameter != cpAutoIntegrationTime && DeviceParameter != cpGainBoost)
      v = 0;
  }
  return float(v);
}

void TIDSpeakCamera::DoSetValue(TCamParameter DeviceParameter, float AValue) {
  if (FHdlCam == nullptr) return;
  TPeak_Status status = PEAK_STATUS_SUCCESS;
  const double value = AValue;
  try {
    switch (DeviceParameter) {
      case cpFramesPerSecond: {
        // For 25 frames per second and an exposure of 50000 microseconds: 25 exceeds 1 / (50000 *
        // 1.1e-6) = 18.2, so the exposure drops to 1 / 27.5 s, about 36364 microseconds, before
        // the rate is set.
        double t = 0;
        // An exposure longer than the new frame period is shortened first.
        if (!PeakFailed(peak_ExposureTime_Get(FHdlCam, &t)) && value > 0 && t > 0 && value > 1 / (t * 1.1e-6))
          peak_ExposureTime_Set(FHdlCam, 1 / (value * 1.1) * 1e6);
        status = peak_FrameRate_Set(FHdlCam, value);
        break;
      }
      case cpAutoFramesPerSecond:
        status = PEAK_STATUS_NOT_IMPLEMENTED;
        break;
      case cpIntegrationTime:
        status = peak_ExposureTime_Set(FHdlCam, value * 1000);
        break;
      case cpAutoIntegrationTime:
        status = peak_IPL_AutoBrightness_Exposure_Mode_Set(
            FHdlCam, value == 0 ? PEAK_AUTO_FEATURE_MODE_OFF : PEAK_AUTO_FEATURE_MODE_CONTINUOUS);
        break;
      case cpGain: {
        cam::TValueRange unused;
        if (FGainRangeRaw.MaxValue - FGainRangeRaw.MinValue == 0) status = GainRange(unused);
        if (!PeakFailed(status)) {
          // The reverse of the percent conversion in DoGetValue(): 25 percent of a raw range from
          // 1 to 5 is 2.
          const double raw =
              value / 100 * (FGainRangeRaw.MaxValue - FGainRangeRaw.MinValue) + FGainRangeRaw.MinValue;
          status = GainHardwareMode
                       ? peak_Gain_Set(FHdlCam, peak_gain_type_Choosen, PEAK_GAIN_CHANNEL_MASTER, raw)
                       : peak_IPL_Gain_Set(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, raw);
        }
        break;
      }
      case cpAutoGain: {
        const TPeak_Auto_Feature_Mode mode =
            value == 0 ? PEAK_AUTO_FEATURE_MODE_OFF : PEAK_AUTO_FEATURE_MODE_CONTINUOUS;
        status = GainHardwareMode ? peak_AutoBrightness_Gain_Mode_Set(FHdlCam, mode)
                                  : peak_IPL_AutoBrightness_Gain_Mode_Set(FHdlCam, mode);
        break;
      }
      case cpGainBoost:
        if (GainHardwareMode) {
          double mn = 0, mx = 0, inc = 0;
          status = peak_IPL_Gain_GetRange(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, &mn, &mx, &inc);
          if (!PeakFailed(status))
            status = peak_IPL_Gain_Set(FHdlCam, PEAK_GAIN_CHANNEL_MASTER, value == 0 ? mn : mx);
        }
        break;
      case cpMirrorX:
        status = peak_IPL_Mirror_LeftRight_Enable(FHdlCam, value != 0 ? PEAK_TRUE : PEAK_FALSE);
        break;
      case cpMirrorY:
        status = peak_IPL_Mirror_UpDown_Enable(FHdlCam, value != 0 ? PEAK_TRUE : PEAK_FALSE);
        break;
      case cpTransferRate:
        status = peak_PixelClock_Set(FHdlCam, value);
        break;
      case cpBinningX:
      case cpBinningY: {
        const bool isX = DeviceParameter == cpBinningX;
        auto getList = isX ? peak_Binning_FactorX_GetList : peak_Binning_FactorY_GetList;
        size_t count = 0;
        status = getList(FHdlCam, nullptr, &count);
        std::vector<uint32_t> list(count);
        if (!PeakFailed(status) && count > 0) status = getList(FHdlCam, list.data(), &count);
        if (PeakFailed(status) || count == 0) break;
        // Takes the nearest factor offered, the earlier one on a tie: from 1, 2 and 4 a wish for 3
        // gives 2.
        uint32_t chosen = list[0];
        for (size_t i = 1; i < count; ++i)
          if (std::fabs(double(list[i]) - value) < std::fabs(double(chosen) - value)) chosen = list[i];
        // The library sets both factors in one call, so the other axis is read and passed back
        // unchanged. If the library reports that it adjusted the pair, the second attempt uses the
        // same factor for both axes.
        const auto other = static_cast<uint32_t>(std::lround(DoGetValue(isX ? cpBinningY : cpBinningX)));
        status = isX ? peak_Binning_Set(FHdlCam, chosen, other) : peak_Binning_Set(FHdlCam, other, chosen);
        if (status == PEAK_STATUS_VALUE_ADJUSTED) status = peak_Binning_Set(FHdlCam, chosen, chosen);
        // Binning changes the size limits, so they are read again and the region goes back to the
        // full image; the read-back then updates SizeInfo and FROIRect to what the camera took.
        peak_ROI_Size_GetRange(FHdlCam, &ROISizeMin, &ROISizeMax, &ROISizeInc);
        TPeak_ROI roi{{0, 0}, ROISizeMax};
        peak_ROI_Set(FHdlCam, roi);
        if (!PeakFailed(peak_ROI_Get(FHdlCam, &roi))) {
          SizeInfo = roi.Size;
          ROIRectFromPeakROI(roi);
        }
        break;
      }
      case cpROI: {
        // 0 asks for the full image, another value for the rectangle that SetROI() stored.
        // Negative numbers are raised to 0 first, since -1 would turn into 4294967295 as uint32_t.
        TPeak_ROI roi =
            value == 0
                ? TPeak_ROI{ROIOffsMin, ROISizeMax}
                : TPeak_ROI{
                      {uint32_t(std::max(0, FROIRect.left())), uint32_t(std::max(0, FROIRect.top()))},
                      {uint32_t(std::max(0, FROIRect.width())), uint32_t(std::max(0, FROIRect.height()))}};
        const bool wasLive = GetIsLive();
        // Ending the live view joins the thread, which stops the acquisition on its way out, so
        // the region changes while nothing is being captured. The thread started afterwards
        // delivers frames of the new size.
        SetIsLive(false);
        status = peak_ROI_Set(FHdlCam, roi);
        if (!PeakFailed(peak_ROI_Get(FHdlCam, &roi))) SizeInfo = roi.Size;
        if (wasLive) SetIsLive(true);
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    FLastError = Ident() + ": DoSetValue() Exception " + e.what();
    return;
  }
  if (PeakFailed(status)) PeakLastError("DoSetValue()", status);
}

// Stores a rectangle fitted to the camera's grid; the camera itself changes with the cpROI case of
// DoSetValue().
void TIDSpeakCamera::SetROI(const QRect& Value) {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  // Clamped at 0 before the unsigned conversion. The rounding below counts a row in bits, in units
  // of 32: a width of 101 gives (808 + 31) & ~31 = 832 bits, or 104 pixels.
  const auto w = static_cast<uint32_t>(std::max(0, Value.width()));
  const auto h = static_cast<uint32_t>(std::max(0, Value.height()));
  // The width to a multiple of 4 first, as rows of the display are.
  const uint32_t w4 = ((w * 8 + 31) & ~31u) / 8;
  const bool ok =
      FindClosest(uint32_t(std::max(0, Value.left())), ROIOffsMin.X, ROIOffsInc.X, SizeInfo.Width, left) &&
      FindClosest(uint32_t(std::max(0, Value.top())), ROIOffsMin.Y, ROIOffsInc.Y, SizeInfo.Height, top) &&
      FindClosest(w4, ROISizeMin.Width, ROISizeInc.Width, SizeInfo.Width, width) &&
      FindClosest(h, ROISizeMin.Height, ROISizeInc.Height, SizeInfo.Height, height);
  if (!ok) {
    FLastError = "ROI offset or size not possible.";
    return;
  }
  FROIRect = QRect(int(left), int(top), int(width), int(height));
}

bool TIDSpeakCamera::OptimalCameraTiming() {
  FLastError = "Not implemented";
  return false;
}

bool TIDSpeakCamera::DoSnapBitmap(QImage& Bitmap) {
  if (FHdlCam == nullptr) {
    FLastError = Ident() + " camera not connected.";
    return false;
  }
  if (AcqThread) {
    // Set before the wait, since WaitForSnapshot() takes a request of 0 as already served.
    AcqThread->SetSnapBitmapFrame(1);
    QImage grey;
    if (!AcqThread->WaitForSnapshot(int(FSnapTimeoutMs), grey)) {
      FLastError = "Snap bitmap exceeded timeout. Image will be empty";
      CamErrorOut(FLastError);
      return false;
    }
    SizeInfo = TPeak_Size{uint32_t(grey.width()), uint32_t(grey.height())};
    Bitmap = GreyToRGB32(grey.constBits(), SizeInfo.Width, SizeInfo.Height, size_t(grey.sizeInBytes()));
    // GreyToRGB32() reads packed rows, but QImage lines are multiples of 4 bytes; at a width of 10
    // a line has 12, so Qt converts the picture instead.
    if (grey.bytesPerLine() != grey.width()) Bitmap = grey.convertToFormat(QImage::Format_RGB32);
    return true;
  }
  // Without live view one frame is captured at full size. Failures of these settings are logged
  // and the capture goes on; a failed start ends it.
  TPeak_Status status = peak_ROI_Set(FHdlCam, TPeak_ROI{{0, 0}, ROISizeMax});
  if (PeakFailed(status)) PeakLastError("DoSnapBitmap() peak_ROI_Set", status);
  status = peak_IPL_PixelFormat_Set(FHdlCam, PEAK_PIXEL_FORMAT_RGBA8);
  if (PeakFailed(status)) PeakLastError("DoSnapBitmap: peak_IPL_PixelFormat_Set", status);
  status = peak_IPL_AutoBrightness_ROI_Mode_Set(FHdlCam, PEAK_AUTO_FEATURE_ROI_MODE_FULL_IMAGE);
  if (PeakFailed(status)) PeakLastError("DoSnapBitmap: peak_IPL_AutoBrightness_ROI_Mode_Set", status);
  status = peak_Acquisition_Start(FHdlCam, 1);
  if (PeakFailed(status)) {
    PeakLastError("DoSnapBitmap: peak_Acquisition_Start", status);
    return false;
  }
  bool got = false;
  if (peak_Acquisition_IsStarted(FHdlCam)) {
    TPeak_Frame_Handle raw = nullptr, converted = nullptr;
    // A camera that delivers nothing must not hold the program for ever.
    status = peak_Acquisition_WaitForFrame(FHdlCam, FSnapTimeoutMs, &raw);
    if (PeakFailed(status)) PeakLastError("DoSnapBitmap: peak_Acquisition_WaitForFrame", status);
    if (raw != nullptr) {
      status = peak_IPL_ProcessFrame(FHdlCam, raw, &converted);
      if (PeakFailed(status)) PeakLastError("DoSnapBitmap: peak_IPL_ProcessFrame", status);
    }
    TPeak_Frame_Info info{};
    if (converted != nullptr) {
      status = peak_Frame_GetInfo(converted, &info);
      if (PeakFailed(status)) {
        PeakLastError("DoSnapBitmap: peak_Frame_GetInfo", status);
      } else {
        SizeInfo = info.ROI.Size;
        const uint32_t w = SizeInfo.Width, h = SizeInfo.Height;
        const uint8_t* data = info.Buffer.MemoryAddress;
        const size_t size = info.Buffer.MemorySize;
        if (info.PixelFormat == PEAK_PIXEL_FORMAT_MONO8) {
          Bitmap = GreyToRGB32(data, w, h, size);
          got = !Bitmap.isNull();
        } else if ((info.PixelFormat == PEAK_PIXEL_FORMAT_RGBA8 ||
                    info.PixelFormat == PEAK_PIXEL_FORMAT_BGRA8) &&
                   data != nullptr && size >= size_t(w) * h * 4) {
          Bitmap = QImage(int(w), int(h), QImage::Format_RGB32);
          for (uint32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(Bitmap.scanLine(int(y)));
            const uint8_t* src = data + size_t(y) * w * 4;
            for (uint32_t x = 0; x < w; ++x) {
              // The bytes 0x10, 0x20, 0x30 become 0xFF102030 from RGBA and 0xFF302010 from BGRA;
              // the alpha byte is replaced by 0xFF.
              const uint8_t* p = src + size_t(x) * 4;
              // The rows as they are: 4 bytes a pixel, the colour order of the format.
              row[x] = info.PixelFormat == PEAK_PIXEL_FORMAT_BGRA8
                           ? 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]
                           : 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
            }
          }
          got = true;
        }
      }
    }
    // Runs also when the conversion or the frame info failed; a null handle marks a frame that was
    // not obtained.
    for (TPeak_Frame_Handle f : {converted, raw})
      if (f != nullptr && PeakFailed(status = peak_Frame_Release(FHdlCam, f)))
        PeakLastError("DoSnapBitmap: peak_Frame_Release", status);
    status = peak_Acquisition_Stop(FHdlCam);
    if (PeakFailed(status)) PeakLastError("DoSnapBitmap: peak_Acquisition_Stop", status);
  }
  // No picture is no success: the caller would otherwise show an empty image as taken.
  if (!got && FLastError.empty()) FLastError = Ident() + " DoSnapBitmap: no frame received";
  return got;
}

// ---------------------------------------------------------------------------------------------
// Live view

void TIDSpeakCamera::SetIsLive(bool Value) {
  if (FCameraHandle == -1) {
    FLastError = Ident() + " camera not connected.";
    return;
  }
  if (Value && !View().MainPanelHasParent()) {
    FLastError = Ident() + " MainPanel.Parent not assigned.";
    return;
  }
  // Keeps a second thread from being started on a handle that already has one.
  if (Value == GetIsLive()) return;
  FOverlayDirty = true;
  if (Value) {
    AcqThread = std::make_unique<TIDSPeakAcqThread>(*this, FHdlCam);
    ForceResize();
  } else {
    StopLive();
  }
  View().RepaintMainPanel();
}

void TIDSpeakCamera::ForceRedrawOverlay() {
  FOverlayDirty = true;
  TCamera::ForceRedrawOverlay();
}

float TIDSpeakCamera::ScaleBarTarget(int w) {
  const float imageMicrons = float(SizeInfo.Width) * FCameraCalibration->FResolution.x * 1e6f;
  const float d = std::min(float(w) / 3.0f, 1000.0f);
  return d > 0 ? imageMicrons / (float(w) / d) : 0.0f;
}

QImage TIDSpeakCamera::RedrawOverlay(int w, int h) {
  // At least 1 by 1 pixel, because a size of 0 would give a null image that QPainter cannot paint
  // on.
  QImage overlay(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  overlay.fill(Qt::transparent);
  QPainter p(&overlay);
  DrawOverlayFeatures(p, w, h, ScaleBarTarget(w));
  return overlay;
}

void TIDSpeakCamera::PaintEvent(QPainter& Canvas, const QSize& ClientSize) {
  if (!AcqThread) {
    TCamera::PaintEvent(Canvas, ClientSize);
    return;
  }
  const QImage frame = AcqThread->LatestFrame();
  if (frame.isNull()) return;
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
  Canvas.drawImage(QRect(QPoint(0, 0), ClientSize), frame);
  // The overlay is kept between frames and drawn anew when it was marked or the panel's size has
  // changed, which spares the work on the frames in between.
  if (FOverlayDirty || FOverlay.size() != ClientSize) {
    FOverlay = RedrawOverlay(ClientSize.width(), ClientSize.height());
    FOverlayDirty = false;
  }
  Canvas.drawImage(QPoint(0, 0), FOverlay);
}

}  // namespace vsk
