/*
 * Lists, connects and runs the uEye cameras through the maker's library, and turns its calls into
 * the generic camera parameters of the base class. A handle of -1 means no camera, and the
 * parameter methods test for it before they call the library. While the camera is live, a ticker
 * thread copies the image memory into FLatestFrame and asks for a repaint, and PaintEvent only
 * draws that copy; FFrameLock guards the hand-over. The ticker has to be stopped before the
 * capture ends or the image memory is freed. Single pictures take another path: DoSnapBitmap has
 * the camera fill the image memory and copies it out at once.
 */
#include "devices/UEyeCamera.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "devices/UEyeAPIInterface.h"

namespace vsk {

using namespace ueye;

namespace {

// Registers the class as a side effect of initialising this constant; the comma expression then
// yields true.
const bool kRegistered = (RegisterCameraClass(CameraClassOf<TIDSuEyeCamera>()), true);

std::string Ident() {
  return TIDSuEyeCamera::GetCameraTypeIdent();
}

// The text fields of the library's structures have a fixed size, and a full one may lack a
// terminator, so the scan stops at the field's end.
std::string FixedText(const char* text, size_t room) {
  return std::string(text, strnlen(text, room));
}

// The library's text of the last error of the camera list; false when it gives none.
bool ListErrorText(std::string& Text) {
  int32_t code = 0;
  char* text = nullptr;
  if (is_GetError(0, &code, &text) != IS_SUCCESS || text == nullptr) return false;
  Text = text;
  return true;
}

// The cameras of the library, at most the list's room; false with the failing call's text.
bool CameraList(std::vector<UEYE_CAMERA_INFO>& Cameras, std::string& Error) {
  // Cleared first, so that a failing call leaves an empty list and never an old one. No connected
  // camera is a success with an empty list; both callers word that case themselves.
  Cameras.clear();
  int32_t count = 0;
  auto failed = [&](const char* call, int32_t r) {
    std::string text;
    Error = ListErrorText(text) ? Ident() + " " + call + " error: " + text
                                : Ident() + " " + call + " error:" + std::to_string(r);
    return false;
  };
  if (const int32_t r = is_GetNumberOfCameras(&count); r != IS_SUCCESS) return failed("GetNumCamera()", r);
  if (count <= 0) return true;
  auto list = std::make_unique<UEYE_CAMERA_LIST>();
  std::memset(list.get(), 0, sizeof *list);
  // Count goes in as the room of the list and comes back as the number of entries, hence the
  // second limit after the call: the copy never reads past Info, whatever the library reports.
  list->Count = static_cast<uint32_t>(std::min(count, kuEyeCameraListRoom));
  if (const int32_t r = is_GetCameraList(list.get()); r != IS_SUCCESS) return failed("GetCameraList()", r);
  const uint32_t got = std::min<uint32_t>(list->Count, kuEyeCameraListRoom);
  Cameras.assign(list->Info, list->Info + got);
  return true;
}

// The name of a camera in the program: DoGetAvailableDevices hands it out and DoConnect looks for
// it in the connect string. Changing the format changes what earlier connect strings match.
std::string EntryText(const UEYE_CAMERA_INFO& c) {
  return FixedText(c.Model, sizeof c.Model) + " " + FixedText(c.SerNo, sizeof c.SerNo);
}

}  // namespace

// Disconnects here because calls made from the base destructor no longer reach this class's
// overrides, and because destroying a std::thread that still runs ends the program.
TIDSuEyeCamera::~TIDSuEyeCamera() {
  Disconnect();
}

std::vector<std::string> TIDSuEyeCamera::DoGetAvailableDevices(std::string& InitError) {
  (void)kRegistered;
  std::vector<std::string> result;
  InitError.clear();
  // Has to come before any library call, as the list functions are called without a test of their
  // own.
  if (!uEyeImportOK()) {
    InitError =
        Ident() + " cannot load dll: " + uEyeLibFileName() + " please install latest IDS uEye driver.";
    return result;
  }
  std::vector<UEYE_CAMERA_INFO> cameras;
  if (!CameraList(cameras, InitError)) return result;
  if (cameras.empty()) InitError = Ident() + " no IDS uEye cameras found.";
  for (const auto& c : cameras) result.push_back(EntryText(c));
  return result;
}

// Prefers the library's own text for this handle; Code only matters when there is none. With code
// 5, no text and a handle other than 0, the result ends in "Unknown Error 5". The library keeps
// only the last error, so ask right after the failing call.
std::string TIDSuEyeCamera::GetErrorMessage(int32_t Code) {
  int32_t code = 0;
  char* text = nullptr;
  std::string message;
  if (is_GetError != nullptr && is_GetError(Handle(), &code, &text) == IS_SUCCESS && text != nullptr)
    message = text;
  else if (Code == IS_NO_CAMERA_FOUND)
    message = "No IDS uEye camera found.";
  else if (Handle() != 0)
    message = "Unknown Error " + std::to_string(Code);
  else
    message = "Invalid Camera Handle";
  return Ident() + " " + message;
}

// Text is joined straight to the type name, so it starts with its own space. Returns false so that
// a failing step can leave its method with one statement.
bool TIDSuEyeCamera::Fail(const std::string& Text, int32_t Code) {
  FLastError = Ident() + Text + GetErrorMessage(Code);
  return false;
}

bool TIDSuEyeCamera::DoConnect(const std::string& AConnectStr) {
  if (!uEyeImportOK()) {
    FLastError =
        Ident() + " cannot load dll: " + uEyeLibFileName() + " please install latest IDS uEye driver.";
    return false;
  }
  std::vector<UEYE_CAMERA_INFO> cameras;
  std::string error;
  if (!CameraList(cameras, error)) {
    FLastError = error;
    return false;
  }
  if (cameras.empty()) {
    FLastError = Ident() + ": No cameras found.";
    return false;
  }
  const UEYE_CAMERA_INFO* chosen = nullptr;
  // The connect string may hold more than the camera's entry: containing it is enough, and the
  // first camera in list order that matches is taken.
  for (const auto& c : cameras)
    if (AConnectStr.find(EntryText(c)) != std::string::npos) {
      chosen = &c;
      break;
    }
  if (chosen == nullptr) {
    FLastError = Ident() + " Camera \"" + AConnectStr + "\" not found.";
    return false;
  }
  is_SetErrorReport(0, 0);
  // The variable works both ways: the device ID with its flag goes in, the camera's handle comes
  // out.
  HIDS handle = chosen->DeviceId | IS_USE_DEVICE_ID;
  if (const int32_t c = is_InitCamera(&handle, nullptr); c != IS_SUCCESS) {
    // Stored only for a moment, because GetErrorMessage asks the library by Handle(). The -1
    // afterwards marks the camera as not connected again.
    FCameraHandle = handle;
    FLastError = Ident() + " InitCamera: " + GetErrorMessage(c);
    FCameraHandle = -1;
    return false;
  }
  FCameraHandle = handle;
  is_EnableAutoExit(Handle(), 1);
  if (const int32_t c = is_SetDisplayMode(Handle(), IS_DISPLAY_MODE_LIVE); c != IS_SUCCESS)
    return Fail(" Cannot set display mode: ", c);
  // Mirrors the display mode just set; SetIsLive and DoSnapBitmap switch the mode only when this
  // value differs from the one they need.
  FMode = 0;
  if (const int32_t c = is_DirectRenderer(Handle(), DR_ENABLE_SCALING, nullptr, 0); c != IS_SUCCESS)
    return Fail(" Cannot enable Scaling: ", c);
  if (const int32_t c = is_DirectRenderer(Handle(), DR_SHOW_OVERLAY, nullptr, 0); c != IS_SUCCESS)
    return Fail(" Cannot Show Overlay: ", c);

  // The pixel clock to set, in MHz. It stays 150 unless the bus reports USB 2, which lowers it to
  // 10, so it also holds when the camera's details cannot be read. Such a failure only goes into
  // the debug text and does not stop the connection.
  uint32_t target = 150;
  if (const int32_t c = is_GetCameraInfo(Handle(), &PInfo.Board); c != IS_SUCCESS) {
    FDebugInfo = "Cannot get Camera info: " + GetErrorMessage(c);
  } else if (const int32_t s = is_GetSensorInfo(Handle(), &PInfo.Sensor); s != IS_SUCCESS) {
    FDebugInfo = "Cannot get Sensor info: " + GetErrorMessage(s);
  } else {
    const std::string sensor = FixedText(PInfo.Sensor.SensorName, sizeof PInfo.Sensor.SensorName);
    SetExtWinName("External camera window - " + sensor);
    FDebugInfo = "uEye Camera info: \r\n  SerNo: " + FixedText(PInfo.Board.SerNo, sizeof PInfo.Board.SerNo) +
                 "\r\n  Type: " + sensor + "\r\n  Version: " + uEyeImportInfo() +
                 "\r\n  Date: " + FixedText(PInfo.Board.Date, sizeof PInfo.Board.Date) + "\r\n  ";
    // Read before the target is set below, so the debug text shows the clock found at connection
    // and not the one applied afterwards.
    uint32_t clock = 0;
    if (is_PixelClock(Handle(), PC_GET, &clock, sizeof clock) == IS_SUCCESS)
      FDebugInfo += "\r\n  PixelClock: " + std::to_string(clock) + " MHz";
    switch (is_GetBusSpeed(Handle())) {
      case BUS_USB_10:
        FDebugInfo += "\r\n  USB: Connected with USB 1.0";
        break;
      case BUS_USB_11:
        FDebugInfo += "\r\n  USB: Connected with USB 1.1";
        break;
      case BUS_USB_20:
        FDebugInfo += "\r\n  USB: Connected with USB 2";
        target = 10;
        break;
      case BUS_USB_30:
        FDebugInfo += "\r\n  USB: Connected with USB 3";
        target = 150;
        break;
    }
  }
  if (target > 0 && target < 160) is_PixelClock(Handle(), PC_SET, &target, sizeof target);
  ImageMemory = nullptr;
  // CopyImageMemory relies on the 32 bits per pixel and on the full sensor size. Without image
  // memory the connection still succeeds, but ImageMemory stays null: DoSnapBitmap then returns
  // false and PaintEvent draws nothing.
  if (PInfo.Sensor.MaxWidth > 0 && PInfo.Sensor.MaxHeight > 0 &&
      is_AllocImageMem(Handle(), int32_t(PInfo.Sensor.MaxWidth), int32_t(PInfo.Sensor.MaxHeight), 32,
                       &ImageMemory, &MemoryId) == IS_SUCCESS &&
      ImageMemory != nullptr)
    is_SetImageMem(Handle(), ImageMemory, MemoryId);
  else
    ImageMemory = nullptr;
  double speed = 80.0, skip = 1.0, unused = 0;
  if (const int32_t c = is_SetAutoParameter(Handle(), AP_SET_AUTO_SPEED, &speed, &unused); c != IS_SUCCESS)
    return Fail(" Cannot set auto speed: ", c);
  if (const int32_t c = is_SetAutoParameter(Handle(), AP_SET_AUTO_SKIPFRAMES, &skip, &unused);
      c != IS_SUCCESS)
    return Fail(" Cannot get skipframes: ", c);
  // Keeps the size of the area in force and moves its corner to 0, 0: a size of 1280 × 1024 gives
  // the rectangle 0, 0, 1280, 1024.
  int32_t size[2] = {0, 0};
  if (is_AOI(Handle(), AOI_GET_SIZE, size, sizeof size) == IS_SUCCESS) {
    int32_t rect[4] = {0, 0, size[0], size[1]};
    is_AOI(Handle(), AOI_SET_RECT, rect, sizeof rect);
  }
  // Asked once per connection; GetCameraProperties returns this copy without calling the camera.
  FSavedProperties = GetStartUpProperties();
  uint32_t features = 0;
  // Mode 1 is written only when the camera reports shutter modes and has another one in force. A
  // failure here leaves the connection standing.
  if (is_DeviceFeature(Handle(), DF_GET_SUPPORTED, &features, sizeof features) == IS_SUCCESS &&
      (features & DF_SHUTTER_MODES) == DF_SHUTTER_MODES) {
    uint32_t mode = 0;
    if (is_DeviceFeature(Handle(), DF_GET_SHUTTER_MODE, &mode, sizeof mode) == IS_SUCCESS && mode != 1) {
      mode = 1;
      is_DeviceFeature(Handle(), DF_SET_SHUTTER_MODE, &mode, sizeof mode);
    }
  }
  View().RepaintCamPanel();
  return true;
}

// Does nothing without a camera, so a second call is harmless.
void TIDSuEyeCamera::DoDisconnect() {
  if (FCameraHandle == -1) return;
  // First of all steps: the ticker copies from the image memory and must have ended before that is
  // freed. The memory in turn is freed while the handle is still valid.
  StopTicker();
  try {
    is_StopLiveVideo(Handle(), 1);
    if (ImageMemory != nullptr) is_FreeImageMem(Handle(), ImageMemory, MemoryId);
    is_ExitCamera(Handle());
  } catch (...) {
  }
  // Reset after the catch, so that the object counts as disconnected even if a call above throws.
  FCameraHandle = -1;
  FIsLive = false;
  ImageMemory = nullptr;
}

// Frame rate, gain and transfer rate are taken as given; the other properties are included only
// when the camera reports them. A query that fails through its result code leaves its property
// out.
TCameraProperties TIDSuEyeCamera::GetStartUpProperties() {
  TCameraProperties p{caHasFPSSetting, caHasGain, caHasTransferRate};
  UEYE_AUTO_INFO info{};
  if (is_GetAutoInfo(Handle(), &info) == IS_SUCCESS) {
    if (info.AutoAbility & AUTO_ABILITY_FRAMERATE) p.Include(caHasAutoFPS);
    if (info.AutoAbility & AUTO_ABILITY_GAIN) p.Include(caHasAutoGain);
  }
  uint32_t caps = 0;
  if (is_Exposure(Handle(), EXP_GET_CAPS, &caps, sizeof caps) == IS_SUCCESS && (caps & EXP_CAP_EXPOSURE)) {
    p.Include(caHasIntegrationTime);
    p.Include(caHasAutoIntegrationTime);
  }
  if (is_SetGainBoost(Handle(), GB_GET_SUPPORTED) == 1) p.Include(caHasGainBoost);
  const int32_t rop = is_SetRopEffect(Handle(), ROP_GET_SUPPORTED, 0, 0);
  if (rop & ROP_MIRROR_LEFTRIGHT) p.Include(caHasMirrorX);
  if (rop & ROP_MIRROR_UPDOWN) p.Include(caHasMirrorY);
  return p;
}

cam::TValueRange TIDSuEyeCamera::DoGetValueRange(TCamParameter DeviceParameter) {
  cam::TValueRange r;
  // Without a camera, and after a failing query, the range keeps its default values.
  if (FCameraHandle == -1) return r;
  switch (DeviceParameter) {
    case cpFramesPerSecond: {
      // The library gives frame times in seconds, so the limits swap: the longest time gives the
      // lowest rate. Times of 0.01 to 0.5 s become 2 to 100 frames per second with an increment of
      // 0.98. The lower bounds on the divisors prevent a division by 0.
      double mn = 0, mx = 0, interval = 0;
      if (is_GetFrameTimeRange(Handle(), &mn, &mx, &interval) == IS_SUCCESS) {
        r.MinValue = float(1 / std::max(mx, 0.0001));
        r.MaxValue = float(1 / std::max(mn, 0.00001));
        r.Increment = (r.MaxValue - r.MinValue) / 100;
      }
      break;
    }
    case cpIntegrationTime: {
      // Cameras with the fine increment have a range of their own, and all three queries must use
      // the same kind. If the capability query itself fails, the normal range is read.
      uint32_t caps = 0;
      const bool fine = is_Exposure(Handle(), EXP_GET_CAPS, &caps, sizeof caps) == IS_SUCCESS &&
                        (caps & EXP_CAP_FINE_INCREMENT) != 0;
      double v = 0;
      if (is_Exposure(Handle(), fine ? EXP_GET_FINE_RANGE_MIN : EXP_GET_RANGE_MIN, &v, sizeof v) ==
          IS_SUCCESS)
        r.MinValue = float(v);
      if (is_Exposure(Handle(), fine ? EXP_GET_FINE_RANGE_MAX : EXP_GET_RANGE_MAX, &v, sizeof v) ==
          IS_SUCCESS)
        r.MaxValue = float(v);
      if (is_Exposure(Handle(), fine ? EXP_GET_FINE_RANGE_INC : EXP_GET_RANGE_INC, &v, sizeof v) ==
          IS_SUCCESS)
        r.Increment = float(v);
      break;
    }
    case cpAutoIntegrationTime:
    case cpGainBoost:
    case cpAutoGain:
    case cpMirrorX:
    case cpMirrorY:
      r = {0, 1, 1};
      break;
    case cpGain:
      r = {0, 100, 1};
      break;
    case cpTransferRate: {
      // Filled in the order minimum, maximum, increment.
      uint32_t range[3] = {0, 0, 0};
      if (is_PixelClock(Handle(), PC_GET_RANGE, range, sizeof range) == IS_SUCCESS)
        r = {float(range[0]), float(range[1]), float(range[2])};
      break;
    }
    default:
      break;
  }
  return r;
}

float TIDSuEyeCamera::DoGetValue(TCamParameter DeviceParameter) {
  if (FCameraHandle == -1) return 0;
  // Reads an automatic function through the setter with a "get" code. A failing call counts as
  // switched off.
  auto autoSwitch = [&](int32_t code) -> float {
    double v[2] = {0, 0};
    return is_SetAutoParameter(Handle(), code, &v[0], &v[1]) == IS_SUCCESS && v[0] != 0 ? 1.0f : 0.0f;
  };
  switch (DeviceParameter) {
    case cpFramesPerSecond: {
      double fps = 0;
      return is_SetFrameRate(Handle(), FR_GET, &fps) == IS_SUCCESS ? float(fps) : 0.0f;
    }
    case cpAutoFramesPerSecond:
      return autoSwitch(AP_GET_AUTO_FRAMERATE);
    case cpIntegrationTime: {
      double ms = 0;
      return is_Exposure(Handle(), EXP_GET, &ms, sizeof ms) == IS_SUCCESS ? float(ms) : 0.0f;
    }
    case cpAutoIntegrationTime:
      return autoSwitch(AP_GET_AUTO_SHUTTER);
    case cpGain: {
      // The gain comes back as the return value itself, so anything outside 0 to 100 is no gain
      // and reads as 0.
      const int32_t g = is_SetHardwareGain(Handle(), GAIN_GET_MASTER, GAIN_IGNORE, GAIN_IGNORE, GAIN_IGNORE);
      return g >= 0 && g <= 100 ? float(g) : 0.0f;
    }
    case cpAutoGain:
      return autoSwitch(AP_GET_AUTO_GAIN);
    case cpGainBoost:
      return is_SetGainBoost(Handle(), GB_GET) == 1 ? 1.0f : 0.0f;
    case cpMirrorX:
      return (is_SetRopEffect(Handle(), ROP_GET, 0, 0) & ROP_MIRROR_LEFTRIGHT) ? 1.0f : 0.0f;
    case cpMirrorY:
      return (is_SetRopEffect(Handle(), ROP_GET, 0, 0) & ROP_MIRROR_UPDOWN) ? 1.0f : 0.0f;
    case cpHardwarePixelResolution:
      // The sensor reports hundredths of a micrometre and the result is in metres: 345 gives
      // 3.45e-6.
      return float(PInfo.Sensor.PixelSize / 100.0 * 1e-6);
    case cpTransferRate: {
      uint32_t clock = 0;
      return is_PixelClock(Handle(), PC_GET, &clock, sizeof clock) == IS_SUCCESS ? float(clock) : 0.0f;
    }
    default:
      return 0;
  }
}

void TIDSuEyeCamera::DoSetValue(TCamParameter DeviceParameter, float AValue) {
  if (FCameraHandle == -1) return;
  const bool on = AValue != 0;
  // The library takes addresses, so the switch value needs a variable; the second element is only
  // filler for the call.
  double v[2] = {on ? 1.0 : 0.0, 0};
  switch (DeviceParameter) {
    case cpFramesPerSecond: {
      // Receives the rate the camera really chose. It is dropped here, since DoGetValue asks the
      // camera afresh.
      double actual = 0;
      is_SetFrameRate(Handle(), AValue, &actual);
      break;
    }
    case cpAutoFramesPerSecond:
      is_SetAutoParameter(Handle(), AP_SET_AUTO_FRAMERATE, &v[0], &v[1]);
      break;
    case cpIntegrationTime: {
      double ms = AValue;
      is_Exposure(Handle(), EXP_SET, &ms, sizeof ms);
      break;
    }
    case cpAutoIntegrationTime:
      is_SetAutoParameter(Handle(), AP_SET_AUTO_SHUTTER, &v[0], &v[1]);
      // Remembered because SetIsLive sends the setting again at each start; FAutoGain works the
      // same way.
      FAutoInt = on;
      break;
    case cpGain: {
      // Rounded first and then limited: 63.6 becomes 64, 100.7 becomes 100 and -3 becomes 0.
      const auto gain = static_cast<int32_t>(std::clamp(std::lround(AValue), 0L, 100L));
      is_SetHardwareGain(Handle(), gain, GAIN_IGNORE, GAIN_IGNORE, GAIN_IGNORE);
      break;
    }
    case cpAutoGain:
      is_SetAutoParameter(Handle(), AP_SET_AUTO_GAIN, &v[0], &v[1]);
      FAutoGain = on;
      break;
    case cpGainBoost: {
      is_SetGainBoost(Handle(), on ? 1 : 0);
      int32_t mode = on ? DF_GAIN_BOOST_ON : 0;
      is_DeviceFeature(Handle(), DF_SET_GAIN_BOOST_MODE, &mode, sizeof mode);
      break;
    }
    case cpMirrorX:
      is_SetRopEffect(Handle(), ROP_MIRROR_LEFTRIGHT, on ? 1 : 0, 0);
      break;
    case cpMirrorY:
      is_SetRopEffect(Handle(), ROP_MIRROR_UPDOWN, on ? 1 : 0, 0);
      break;
    case cpTransferRate: {
      // Limited to 0 before the cast, as -1 would otherwise turn into 4294967295.
      auto clock = static_cast<uint32_t>(std::max(0L, std::lround(AValue)));
      is_PixelClock(Handle(), PC_SET, &clock, sizeof clock);
      break;
    }
    default:
      break;
  }
}

void TIDSuEyeCamera::StartTicker() {
  // Ends an earlier ticker first: assigning to a std::thread that still runs ends the program.
  // With no thread left, the flag below can be cleared without the lock.
  StopTicker();
  FTickerStop = false;
  // Limits the period to between 20 ms and 1 s; 30 frames per second give 33 ms. A rate that
  // cannot be read is 0 and becomes 1. The value is taken once, so a frame rate changed while live
  // reaches the ticker only at the next start.
  FTickerFps = std::clamp(DoGetValue(cpFramesPerSecond), 1.0f, 50.0f);
  FTicker = std::thread([this] {
    std::unique_lock lock(FTickerLock);
    const auto period = std::chrono::milliseconds(int(1000 / FTickerFps));
    // The wait returns false when the period has passed, which runs the body, and true once a stop
    // is requested, which ends the loop without another frame.
    while (!FTickerWake.wait_for(lock, period, [this] { return FTickerStop; })) {
      // Released during the copy and the repaint request, so that StopTicker can set its flag
      // meanwhile. It must be held again before the next wait.
      lock.unlock();
      QImage frame;
      CopyImageMemory(frame, true);
      if (!frame.isNull()) {
        // Held only for the move, not for the copy from the camera, so the paint hardly waits.
        std::lock_guard hold(FFrameLock);
        FLatestFrame = std::move(frame);
      }
      View().RepaintCamPanel();
      lock.lock();
    }
  });
}

// Returns only after the thread has ended, so it must not be called from the ticker itself. It
// does no harm when no ticker runs.
void TIDSuEyeCamera::StopTicker() {
  {
    // Setting the flag under the lock closes the gap between the ticker's test of it and its
    // falling asleep, in which a wake-up would be lost.
    std::lock_guard lock(FTickerLock);
    FTickerStop = true;
  }
  FTickerWake.notify_all();
  if (FTicker.joinable()) FTicker.join();
  std::lock_guard hold(FFrameLock);
  // Cleared after the join, when nothing can store a frame any more; the next live view therefore
  // does not open with an old picture.
  FLatestFrame = QImage();
}

void TIDSuEyeCamera::SetIsLive(bool Value) {
  if (FCameraHandle == -1) {
    FLastError = Ident() + " camera not connected.";
    return;
  }
  // Keeps a repeated request from starting a second capture.
  if (Value == FIsLive) return;
  if (Value) {
    // A snapshot may have left the camera in snapshot mode, which the capture cannot use as it is.
    if (FMode != 0) {
      is_SetDisplayMode(Handle(), IS_DISPLAY_MODE_LIVE);
      FMode = 0;
    }
    // The program paints the frames itself: the window handed over is none.
    is_DirectRenderer(Handle(), DR_SET_WINDOW, nullptr, 8);
    if (is_CaptureVideo(Handle(), 0) == IS_SUCCESS) {
      FIsLive = true;
      StartTicker();
    }
    // Sends the remembered switches again, after the capture call and whether or not that
    // succeeded.
    SetBoolValue(cpAutoGain, FAutoGain);
    SetBoolValue(cpAutoIntegrationTime, FAutoInt);
  } else {
    // The ticker ends before the capture does. FIsLive is still true at this point, but the frame
    // is already cleared, so a paint in between draws nothing.
    StopTicker();
    is_DirectRenderer(Handle(), DR_SET_WINDOW, nullptr, 8);
    is_StopLiveVideo(Handle(), 1);
    FIsLive = false;
  }
  View().RepaintMainPanel();
}

// With Grab the library copies the memory into a private buffer first, as a running capture may be
// writing to it. Without it the memory is read directly, which needs a camera that is not
// capturing.
void TIDSuEyeCamera::CopyImageMemory(QImage& Bitmap, bool Grab) {
  const int w = int(PInfo.Sensor.MaxWidth), h = int(PInfo.Sensor.MaxHeight);
  Bitmap = QImage(w, h, QImage::Format_RGB32);
  // A sensor size of 0 gives a null picture, which the callers test for.
  if (Bitmap.isNull()) return;
  std::vector<char> copy;
  const char* source = ImageMemory;
  if (Grab) {
    // Widened to size_t before multiplying, so large sensors do not overflow int. 1280 × 1024
    // pixels take 5242880 bytes.
    copy.resize(size_t(w) * h * 4);
    if (is_CopyImageMem(Handle(), ImageMemory, MemoryId, copy.data()) != IS_SUCCESS) return;
    source = copy.data();
  }
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(Bitmap.scanLine(y));
    // The rows of the source follow each other without gaps: at a width of 1280, row 2 starts at
    // byte 10240. Each row is placed through scanLine, which knows the picture's own layout.
    std::memcpy(row, source + size_t(y) * w * 4, size_t(w) * 4);
    // The memory's fourth byte is 0; the picture is opaque.
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
}

bool TIDSuEyeCamera::DoSnapBitmap(QImage& Bitmap) {
  if (ImageMemory == nullptr || FCameraHandle == -1) return false;
  // A snapshot the camera did not take is an error, never an empty or stale picture.
  if (FIsLive) {
    // While live the capture keeps running, and the renderer is told to put the snapshot into the
    // image memory. Both settings must succeed, or no picture is returned.
    int32_t off = 0, on = 1;
    if (const int32_t c = is_DirectRenderer(Handle(), DR_SNAPSHOT_MODE, &off, sizeof off); c != IS_SUCCESS)
      return Fail(" snapshot: ", c);
    if (const int32_t c = is_DirectRenderer(Handle(), DR_SNAPSHOT_TO_MEMORY, &on, sizeof on); c != IS_SUCCESS)
      return Fail(" snapshot: ", c);
  } else {
    // Switched only for the first of several snapshots; the mode then stays until SetIsLive turns
    // the live view on.
    if (FMode != 1) {
      is_SetColorMode(Handle(), 0);
      is_SetDisplayMode(Handle(), IS_DISPLAY_MODE_SNAPSHOT);
      FMode = 1;
    }
    if (const int32_t c = is_FreezeVideo(Handle(), 1); c != IS_SUCCESS) return Fail(" snapshot: ", c);
  }
  // While live the ticker copies frames from the same memory: the library's copy keeps them apart.
  CopyImageMemory(Bitmap, FIsLive);
  return !Bitmap.isNull();
}

// Aims at a bar of half the window, but at most 1000 pixels. With 800 pixels of 1e-7 m each the
// window spans 80 µm and the bar gets 40; with 3000 pixels it gets 100 of 300 µm. A width below 2
// returns 0 and avoids the division by 0.
float TIDSuEyeCamera::ScaleBarTarget(int w) {
  const float s = FCameraCalibration->FResolution.x;
  const float perWindow = float(std::min(w / 2, 1000));
  return perWindow > 0 ? (float(w) * s * 1e6f) / (float(w) / perWindow) : 0.0f;
}

QImage TIDSuEyeCamera::DrawLiveOverlay(int w, int h) {
  // At least 1 × 1, because QPainter cannot paint on a null image. The fill is needed too, as a
  // new QImage holds undefined pixels.
  QImage overlay(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  overlay.fill(Qt::transparent);
  QPainter p(&overlay);
  DrawOverlayFeatures(p, w, h, ScaleBarTarget(w));
  return overlay;
}

void TIDSuEyeCamera::PaintEvent(QPainter& Canvas, const QSize& ClientSize) {
  if (FCameraHandle == -1 || FCameraHandle == 0 || !FIsLive || ImageMemory == nullptr) return;
  // The ticker's latest copy: the paint itself calls no camera function.
  QImage frame;
  {
    std::lock_guard hold(FFrameLock);
    // Copying a QImage only shares its pixels, so the lock is brief. The ticker replaces
    // FLatestFrame instead of writing into it, which leaves the shared pixels unchanged.
    frame = FLatestFrame;
  }
  if (frame.isNull()) return;
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Stretches the frame over the whole client area without keeping its proportions. The overlay
  // follows unscaled, so that it lies on top and its lines stay sharp.
  Canvas.drawImage(QRect(QPoint(0, 0), ClientSize), frame);
  Canvas.drawImage(QPoint(0, 0), DrawLiveOverlay(ClientSize.width(), ClientSize.height()));
}

int32_t TIDSuEyeCamera::OptimalCameraTiming() {
  if (FCameraHandle == -1 || FCameraHandle == 0) return 0;
  const bool wasLive = FIsLive;
  // The measurement runs on a capturing camera, so a camera that is not live is started for it and
  // stopped again at the end.
  if (!wasLive) {
    is_DirectRenderer(Handle(), DR_SET_WINDOW, nullptr, 8);
    is_CaptureVideo(Handle(), 1);
  }
  // The state of the automatic exposure is saved here, switched off for the measurement and
  // written back before returning.
  double autoShutter[2] = {0, 0}, off[2] = {0, 0};
  is_SetAutoParameter(Handle(), AP_GET_AUTO_SHUTTER, &autoShutter[0], &autoShutter[1]);
  is_SetAutoParameter(Handle(), AP_SET_AUTO_SHUTTER, &off[0], &off[1]);
  is_SetSensorTestImage(Handle(), 1, 0);
  int32_t optimal = 0;
  double rate = 0;
  is_SetOptimalCameraTiming(Handle(), 0, 5000, &optimal, &rate);
  is_SetSensorTestImage(Handle(), 0, 0);
  // Stays the result when the list of clocks cannot be read.
  int32_t result = optimal;
  uint32_t n = 0;
  if (is_PixelClock(Handle(), PC_GET_NUMBER, &n, sizeof n) == IS_SUCCESS && n > 0) {
    std::vector<uint32_t> list(n);
    if (is_PixelClock(Handle(), PC_GET_LIST, list.data(), uint32_t(n * sizeof(uint32_t))) == IS_SUCCESS) {
      // 90 % of the optimum, at most 160: an optimum of 100 gives 90, one of 200 gives 160. If the
      // measurement leaves the optimum at 0, the target is 0 and no clock can lie below it.
      const auto target = static_cast<int32_t>(std::min<long>(std::lround(0.9 * optimal), 160));
      const uint32_t* best = nullptr;
      // Takes the largest clock strictly below the target: of 20, 43, 86 and 110 with a target of
      // 90 it is 86. The signed 64-bit difference avoids wrap-around. If none is below, the clock
      // stays unchanged and the target is returned.
      for (const uint32_t& c : list)
        if (int64_t(c) < target && (best == nullptr || target - int64_t(c) < target - int64_t(*best)))
          best = &c;
      if (best != nullptr) {
        uint32_t clock = *best;
        is_PixelClock(Handle(), PC_SET, &clock, sizeof clock);
        result = int32_t(clock);
      } else {
        result = target;
      }
    }
  }
  double restore[2] = {autoShutter[0], 0};
  is_SetAutoParameter(Handle(), AP_SET_AUTO_SHUTTER, &restore[0], &restore[1]);
  if (!wasLive) is_StopLiveVideo(Handle(), 1);
  return result;
}

}  // namespace vsk
