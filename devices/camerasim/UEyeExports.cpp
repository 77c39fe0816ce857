// The entry points of our simulated uEye library ("uEyeSim.so"): the maker's calls that the program
// binds (devices/UEyeApi.h), acting like the cameras of the configuration. Each one runs under the
// simulator's lock, writes its journal line and never lets an exception out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "devices/UEyeApi.h"
#include "devices/camerasim/CameraSimControl.h"
#include "devices/camerasim/Simulator.h"

extern "C" {
// The entry point list is expanded three ways: bound calls, calls bound under another variable
// name (dropped here), and calls that are merely looked up, which take no parameters. These
// declarations give the names C linkage and the export mark before the definitions below. Two C
// functions cannot share a name, so a definition whose parameters differ from the list does not
// compile.
#define UEYESIM_DECLARE(name, params) CAMERASIM_EXPORT int32_t name params;
#define UEYESIM_DECLARE_RENAMED(name, variable, params) CAMERASIM_EXPORT int32_t name params;
#define UEYESIM_DECLARE_UNUSED(name) CAMERASIM_EXPORT int32_t name();
VSK_UEYE_ENTRY_POINTS(UEYESIM_DECLARE, UEYESIM_DECLARE_RENAMED, UEYESIM_DECLARE_UNUSED)
#undef UEYESIM_DECLARE
#undef UEYESIM_DECLARE_RENAMED
#undef UEYESIM_DECLARE_UNUSED
}

namespace camsim {

// Built on the first call; C++ makes sure that concurrent first calls build it once. The order of
// the cameras in the configuration matters, because a camera's handle and CameraId are its place
// in that list counted from 1: the first default camera is 1, the second is 2.
Simulator& Sim() {
  static Simulator sim(
      "Version = 4.80.7\n"
      "[Camera1]\nModel = UI-3240CP-M\nSerial = 4103000001\nSensor = SimSensor-1280\nBus = 3\n"
      "View = pinhole_camera\nBrightness = 100\n"
      "[Camera2]\nModel = UI-1240LE-M\nSerial = 4002000002\nSensor = SimSensor-1280\nBus = 2\n"
      "View = focus_camera\nBrightness = 100\n",
      "VESKARON_UEYE_SIM_CONFIG", true);
  return sim;
}

}  // namespace camsim

namespace {

using namespace camsim;

constexpr int32_t kTimeout = 122;      // a frame did not arrive in time
constexpr int32_t kCameraInUse = 128;  // another program holds the camera
constexpr int32_t kNoMemory = 2;

// One call: its journal line is written when it ends, with its result.
class Call {
 public:
  // Holds the simulator's lock from here until the Call is destroyed. The mutex is not recursive,
  // so no code may call another entry point or create a second Call while one is alive, or the
  // thread would block on itself.
  explicit Call(const char* name) : FName(name), FLine(name), FLock(Sim().Mutex()) {}
  // The destructor's body runs before the members are destroyed, so the line is still written
  // under the lock. The journal therefore shows calls in the order in which they held the lock. A
  // result of 0 is left out of the line.
  ~Call() { Sim().Journal(FLine.Text(FResult)); }
  template <typename T>
  Call& operator<<(const T& v) {
    FLine << v;
    return *this;
  }
  // Records the result for the journal and hands it back, so that `return call.Done(r)` does both.
  // Returning a code without it would leave the journal with the earlier result.
  int32_t Done(int32_t result) { return FResult = result; }
  // The injected result, when one is due.
  int32_t Injected() { return Sim().Injected(FName); }
  // The open camera of the handle, or null (the result is then set).
  Camera* Open(HIDS handle) {
    // The pointer refers into the simulator's list, so it may be used only while this Call holds
    // the lock. Handle 0 is refused because closed cameras carry it.
    for (Camera& c : Sim().Cameras())
      if (c.Open && c.Handle == handle && handle != 0) return &c;
    FResult = IS_INVALID_CAMERA_HANDLE;
    return nullptr;
  }
  int32_t Result() const { return FResult; }

 private:
  // Just the pointer is kept, so the name must outlive the call; the entry points pass string
  // literals.
  const char* FName;
  Line FLine;
  std::lock_guard<std::mutex> FLock;
  int32_t FResult = 0;
};

// Runs an entry point's body and turns exceptions into result codes, since none may cross the C
// boundary into the caller. A failed allocation gets its own code, and its handler has to stand
// before the catch-all one.
template <typename Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return IS_NO_SUCCESS;
  }
}

// A call on an open camera.
template <typename Body>
int32_t OnCamera(const char* name, HIDS handle, Body body) {
  // The frame of the calls that need a camera: lock, journal the handle, find the camera, apply an
  // injected fault, then run the body. The handle is checked first, so a call with a bad handle
  // does not use up an injected fault. With a fault due, the body does not run and the camera's
  // settings stay as they were, except for its error code and text.
  return Guarded([&] {
    Call call(name);
    call << handle;
    Camera* c = call.Open(handle);
    if (c == nullptr) return call.Result();
    if (const int32_t r = call.Injected()) {
      c->LastError = r;
      c->LastErrorText = std::string(name) + " failed (simulated)";
      return call.Done(r);
    }
    // The body's value is the result of the call. It is mostly a status, but some queries, such as
    // the master gain or the bus speed, return their answer this way.
    const int32_t r = body(call, *c);
    if (r != IS_SUCCESS && r != 0) c->LastError = r;
    return call.Done(r);
  });
}

// Errors that belong to no camera: is_GetNumberOfCameras and is_GetCameraList take no handle, so
// their injected failures are kept here and is_GetError reports them for handle 0. The simulator's
// lock guards all three variables.
std::string gLibraryError;  // text of the last error of the camera list
int32_t gLibraryErrorCode = 0;
// It outlives the call because the caller reads the text after the lock is released. The pointer
// holds until the next is_GetError that gets as far as setting a text, whichever camera that one
// asks about.
std::string gErrorText;  // the text that is_GetError points to

// Fills a fixed text field of a record: longer text is cut to room - 1 bytes, so a terminating
// zero remains, and the rest is zeroed. `room` must be at least 1, as 0 would wrap around in room
// - 1.
void CopyField(char* to, size_t room, const std::string& from) {
  std::memset(to, 0, room);
  std::memcpy(to, from.data(), std::min(room - 1, from.size()));
}

// Settings are kept in microseconds, the uEye calls speak milliseconds. The longest exposure is
// also bound by the frame period: at 25 frames a second that is 40 ms, even if the model allows
// 1000 ms. So the range changes with the frame rate and has to be worked out for each call.
Range ExposureRangeMs(const Camera& c) {
  const double periodMs = 1000.0 / c.FrameRate;
  Range r{c.M.ExposureRange.Min / 1000.0, std::min(c.M.ExposureRange.Max / 1000.0, periodMs),
          c.M.ExposureRange.Inc / 1000.0};
  // Without fine exposure the step is ten times coarser: a configured 10 µs becomes 0.1 ms instead
  // of 0.01 ms.
  if (!c.M.FineExposure) r.Inc *= 10;
  return r;
}

// Renders a frame with the current settings into the active memory and counts it as delivered. The
// caller must hold the lock. Nothing is drawn or counted when no memory is active or when the
// active one is not 32 bits a pixel.
void Grab(Camera& c) {
  auto it = c.Memories.find(c.ActiveMemory);
  if (it == c.Memories.end()) return;
  // The frame is cut to the smaller of memory and AOI, which keeps the rendering inside the
  // buffer. The row pitch follows the memory instead: a memory 1280 wide at 32 bits has rows of
  // 5120 bytes, even if the AOI fills only 640 pixels of each.
  const uint32_t w = std::min(c.MemoryWidths[c.ActiveMemory], c.AOIW);
  const uint32_t h = std::min(c.MemoryHeights[c.ActiveMemory], c.AOIH);
  const size_t pitch = size_t(c.MemoryWidths[c.ActiveMemory]) * c.MemoryBits[c.ActiveMemory] / 8;
  if (c.MemoryBits[c.ActiveMemory] != 32) return;
  // The master gain runs 0..100 % over a factor 1..4; the boost doubles it.
  const double gain = (1 + 3 * c.MasterGain / 100.0) * (c.GainBoostOn ? 2 : 1);
  // The light is the exposure in ms times the gain. A master gain of 50 gives the factor 2.5, or 5
  // with the boost, so an exposure of 10000 µs passes 25 or 50.
  RenderPattern(c.M, c.AOIX, c.AOIY, w, h, 1, 1, c.MirrorX, c.MirrorY, 4, it->second.get(), pitch,
                c.Exposure / 1000.0 * gain);
  ++Sim().Delivered();
}

}  // namespace

extern "C" {

// Journals by itself instead of through Call, so the line holds the name alone and not the version
// word as a result.
int32_t is_GetDLLVersion() {
  std::lock_guard lock(Sim().Mutex());
  Sim().Journal("is_GetDLLVersion");
  return static_cast<int32_t>(Sim().VersionWord());
}

// Counts the configured cameras, open and in-use ones included. On a failure *Count is left
// untouched.
int32_t is_GetNumberOfCameras(int32_t* Count) {
  return Guarded([&] {
    Call call("is_GetNumberOfCameras");
    if (Count == nullptr) return call.Done(IS_INVALID_PARAMETER);
    if (const int32_t r = call.Injected()) {
      gLibraryErrorCode = r;
      gLibraryError = "camera count failed (simulated)";
      return call.Done(r);
    }
    *Count = static_cast<int32_t>(Sim().Cameras().size());
    return call.Done(IS_SUCCESS);
  });
}

int32_t is_GetCameraList(UEYE_CAMERA_LIST* List) {
  return Guarded([&] {
    Call call("is_GetCameraList");
    if (List == nullptr) return call.Done(IS_INVALID_PARAMETER);
    call << List->Count;
    if (const int32_t r = call.Injected()) {
      gLibraryErrorCode = r;
      gLibraryError = "camera list failed (simulated)";
      return call.Done(r);
    }
    // The caller's count tells how many records it has room for.
    const auto& cams = Sim().Cameras();
    // List->Count is read as the room and later overwritten with the number of records filled.
    // With room for 1 and two cameras, one record is written and Count stays 1; with room for 5,
    // Count becomes 2. The caller must have allocated the records it claims.
    const uint32_t n = std::min<uint32_t>(List->Count, static_cast<uint32_t>(cams.size()));
    for (uint32_t i = 0; i < n; ++i) {
      UEYE_CAMERA_INFO& info = List->Info[i];
      std::memset(&info, 0, sizeof info);
      // The same number that is_InitCamera accepts as a camera id and returns as the handle.
      info.CameraId = i + 1;
      info.DeviceId = cams[i].M.DeviceId;
      info.InUse = cams[i].Open || cams[i].M.InUse;
      CopyField(info.SerNo, sizeof info.SerNo, cams[i].M.Serial);
      CopyField(info.Model, sizeof info.Model, cams[i].M.ModelName);
    }
    List->Count = n;
    return call.Done(IS_SUCCESS);
  });
}

// Does not go through OnCamera, because handle 0 is valid here and asks for the library's own
// error, and because a fault injected into this call must not overwrite the error being asked for.
// Reading does not clear the error. Code and Text may each be null. The parameter hides the type
// Camera, hence camsim::Camera.
int32_t is_GetError(HIDS Camera, int32_t* Code, char** Text) {
  return Guarded([&] {
    Call call("is_GetError");
    call << Camera;
    if (const int32_t r = call.Injected()) return call.Done(r);
    if (Camera == 0) {
      if (Code) *Code = gLibraryErrorCode;
      gErrorText = gLibraryError.empty() ? "no error" : gLibraryError;
    } else {
      camsim::Camera* c = call.Open(Camera);
      if (c == nullptr) return call.Result();
      if (Code) *Code = c->LastError;
      gErrorText = c->LastErrorText.empty() ? "no error" : c->LastErrorText;
    }
    if (Text) *Text = gErrorText.data();
    return call.Done(IS_SUCCESS);
  });
}

// Accepts any handle, 0 included, without looking for a camera.
int32_t is_SetErrorReport(HIDS Camera, int32_t Mode) {
  return Guarded([&] {
    Call call("is_SetErrorReport");
    call << Camera << Mode;
    return call.Done(IS_SUCCESS);
  });
}

int32_t is_InitCamera(HIDS* Handle, void* Window) {
  return Guarded([&] {
    Call call("is_InitCamera");
    if (Handle == nullptr) return call.Done(IS_INVALID_PARAMETER);
    call << *Handle << (Window != nullptr);
    if (const int32_t r = call.Injected()) return call.Done(r);
    auto& cams = Sim().Cameras();
    camsim::Camera* chosen = nullptr;
    uint32_t place = 0;
    for (uint32_t i = 0; i < cams.size(); ++i) {
      // *Handle chooses the camera in one of three ways: with the IS_USE_DEVICE_ID bit the
      // remaining bits are a device id, 0 takes the first camera that is not open, and another
      // number is a place in the list. With camera 1 open, 0 picks camera 2, while 1 finds camera
      // 1 and ends with kCameraInUse.
      const bool wanted = (*Handle & IS_USE_DEVICE_ID) != 0
                              ? cams[i].M.DeviceId == (*Handle & ~IS_USE_DEVICE_ID)
                              : (*Handle == 0 ? !cams[i].Open : i + 1 == *Handle);
      if (wanted) {
        chosen = &cams[i];
        place = i + 1;
        break;
      }
    }
    if (chosen == nullptr) return call.Done(IS_NO_CAMERA_FOUND);
    if (chosen->Open || chosen->M.InUse) return call.Done(kCameraInUse);
    // Opening starts from power-up settings, so nothing set in an earlier session carries over.
    chosen->PowerUp();
    chosen->Open = true;
    chosen->Handle = place;
    chosen->LastError = 0;
    chosen->LastErrorText.clear();
    *Handle = place;
    return call.Done(IS_SUCCESS);
  });
}

int32_t is_ExitCamera(HIDS Camera) {
  return OnCamera("is_ExitCamera", Camera, [](Call&, camsim::Camera& c) {
    c.Open = false;
    c.Capturing = false;
    // Frees the image memories the caller has not freed. Pointers from is_AllocImageMem are
    // invalid from here on.
    c.Memories.clear();
    c.Handle = 0;
    return IS_SUCCESS;
  });
}

int32_t is_EnableAutoExit(HIDS Camera, int32_t Mode) {
  return OnCamera("is_EnableAutoExit", Camera, [&](Call& call, camsim::Camera&) {
    call << Mode;
    return IS_SUCCESS;
  });
}

int32_t is_SetDisplayMode(HIDS Camera, int32_t Mode) {
  return OnCamera("is_SetDisplayMode", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    if (Mode != IS_DISPLAY_MODE_LIVE && Mode != IS_DISPLAY_MODE_SNAPSHOT) return IS_INVALID_PARAMETER;
    c.DisplayMode = Mode;
    return IS_SUCCESS;
  });
}

int32_t is_SetColorMode(HIDS Camera, int32_t Mode) {
  return OnCamera("is_SetColorMode", Camera, [&](Call& call, camsim::Camera&) {
    call << Mode;
    return IS_SUCCESS;
  });
}

// The display commands are accepted without effect. Only the snapshot into memory does something,
// and it needs a running capture and a camera that delivers frames; otherwise it reports the
// timeout at once, without waiting.
int32_t is_DirectRenderer(HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize) {
  return OnCamera("is_DirectRenderer", Camera, [&](Call& call, camsim::Camera& c) {
    call << Command << ParamSize;
    switch (Command) {
      case DR_ENABLE_SCALING:
      case DR_SHOW_OVERLAY:
      case DR_SET_WINDOW:
      case DR_SNAPSHOT_MODE:
      case DR_GET_OVERLAY_DC:
      case DR_RELEASE_OVERLAY_DC:
        return IS_SUCCESS;
      case DR_SNAPSHOT_TO_MEMORY:
        if (!c.Capturing || !c.M.Frames) return kTimeout;
        Grab(c);
        return IS_SUCCESS;
    }
    (void)Param;
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_GetCameraInfo(HIDS Camera, UEYE_BOARD_INFO* Info) {
  return OnCamera("is_GetCameraInfo", Camera, [&](Call&, camsim::Camera& c) {
    if (Info == nullptr) return IS_INVALID_PARAMETER;
    std::memset(Info, 0, sizeof *Info);
    CopyField(Info->SerNo, sizeof Info->SerNo, c.M.Serial);
    CopyField(Info->Date, sizeof Info->Date, "18.12.2026");
    return IS_SUCCESS;
  });
}

int32_t is_GetSensorInfo(HIDS Camera, UEYE_SENSOR_INFO* Info) {
  return OnCamera("is_GetSensorInfo", Camera, [&](Call&, camsim::Camera& c) {
    if (Info == nullptr) return IS_INVALID_PARAMETER;
    std::memset(Info, 0, sizeof *Info);
    CopyField(Info->SensorName, sizeof Info->SensorName, c.M.Sensor);
    Info->MaxWidth = c.M.Width;
    Info->MaxHeight = c.M.Height;
    // Reported as a whole number of hundredths, so 5.3 becomes 530. Rounding matters, since the
    // product may fall just below the whole number and a plain cast would lose one.
    Info->PixelSize = static_cast<uint16_t>(std::lround(c.M.PixelSize * 100));
    return IS_SUCCESS;
  });
}

// A model offers its pixel clocks either as a list or, when that is empty, as a range with a step.
// PC_GET_NUMBER tells which: 0 means a range, and PC_GET_LIST then fails. Param is an array of
// 32-bit words, and the size is checked before the words are touched.
int32_t is_PixelClock(HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize) {
  return OnCamera("is_PixelClock", Camera, [&](Call& call, camsim::Camera& c) {
    call << Command << ParamSize;
    if (Param == nullptr) return IS_INVALID_PARAMETER;
    auto* words = static_cast<uint32_t*>(Param);
    const auto& list = c.M.PixelClockList;
    switch (Command) {
      case PC_GET_NUMBER:
        if (ParamSize < 4) return IS_INVALID_PARAMETER;
        words[0] = static_cast<uint32_t>(list.size());
        return IS_SUCCESS;
      case PC_GET_LIST:
        if (list.empty()) return IS_NO_SUCCESS;
        if (ParamSize < 4 * list.size()) return IS_INVALID_PARAMETER;
        for (size_t i = 0; i < list.size(); ++i) words[i] = static_cast<uint32_t>(std::lround(list[i]));
        return IS_SUCCESS;
      case PC_GET_RANGE: {
        if (ParamSize < 12) return IS_INVALID_PARAMETER;
        // For a list the range is its smallest and largest entry. The step 0 says that the values
        // between them follow no fixed step.
        const Range r = list.empty() ? c.M.PixelClockRange
                                     : Range{*std::min_element(list.begin(), list.end()),
                                             *std::max_element(list.begin(), list.end()), 0};
        words[0] = static_cast<uint32_t>(std::lround(r.Min));
        words[1] = static_cast<uint32_t>(std::lround(r.Max));
        words[2] = static_cast<uint32_t>(std::lround(r.Inc));
        return IS_SUCCESS;
      }
      case PC_GET:
        if (ParamSize < 4) return IS_INVALID_PARAMETER;
        words[0] = static_cast<uint32_t>(std::lround(c.PixelClock));
        return IS_SUCCESS;
      case PC_SET: {
        if (ParamSize < 4) return IS_INVALID_PARAMETER;
        const double v = words[0];
        call << words[0];
        if (!list.empty()) {
          if (std::find(list.begin(), list.end(), v) == list.end()) return IS_INVALID_PARAMETER;
        } else {
          const Range& r = c.M.PixelClockRange;
          // With the default range of 5 to 160 and step 1, 86 passes while 4 and 161 are refused.
          // The small tolerance absorbs rounding in the remainder.
          if (v < r.Min || v > r.Max) return IS_INVALID_PARAMETER;
          if (r.Inc > 0 && std::fmod(v - r.Min, r.Inc) > 1e-9) return IS_INVALID_PARAMETER;
        }
        // The new clock must be stored first, because the frame rate limit depends on it. The
        // frame rate is only ever lowered here: going back to a faster clock does not bring the
        // earlier rate back.
        c.PixelClock = v;
        c.FrameRate = std::min(c.FrameRate, c.FrameRateLimit(c.AOIW * c.AOIH));
        return IS_SUCCESS;
      }
    }
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_GetBusSpeed(HIDS Camera) {
  return OnCamera("is_GetBusSpeed", Camera, [](Call&, camsim::Camera& c) {
    switch (c.M.Bus) {
      case 1:
        return BUS_USB_10;
      case 11:
        return BUS_USB_11;
      case 2:
        return BUS_USB_20;
      default:
        return BUS_USB_30;
    }
  });
}

int32_t is_AllocImageMem(HIDS Camera, int32_t Width, int32_t Height, int32_t BitsPerPixel, char** Memory,
                         int32_t* MemoryId) {
  return OnCamera("is_AllocImageMem", Camera, [&](Call& call, camsim::Camera& c) {
    call << Width << Height << BitsPerPixel;
    // The limits keep the size in range: at most 16384 × 16384 × 4 bytes, which is 1 GiB.
    if (Memory == nullptr || MemoryId == nullptr || Width <= 0 || Height <= 0 || Width > 16384 ||
        Height > 16384 || (BitsPerPixel != 8 && BitsPerPixel != 32))
      return IS_INVALID_PARAMETER;
    const size_t size = size_t(Width) * size_t(Height) * size_t(BitsPerPixel / 8);
    // One more than the highest id in use, starting at 1, because ActiveMemory 0 stands for no
    // memory. With 1 and 3 allocated the next is 4; an id can come back once the highest memory is
    // freed.
    const int32_t id = c.Memories.empty() ? 1 : c.Memories.rbegin()->first + 1;
    auto memory = std::make_unique<uint8_t[]>(size);
    std::memset(memory.get(), 0, size);
    *Memory = reinterpret_cast<char*>(memory.get());
    *MemoryId = id;
    // The camera keeps ownership; the caller has a plain pointer until is_FreeImageMem or
    // is_ExitCamera. The new memory receives no frames until is_SetImageMem makes it the active
    // one.
    c.Memories[id] = std::move(memory);
    c.MemorySizes[id] = size;
    c.MemoryWidths[id] = static_cast<uint32_t>(Width);
    c.MemoryHeights[id] = static_cast<uint32_t>(Height);
    c.MemoryBits[id] = static_cast<uint32_t>(BitsPerPixel);
    return IS_SUCCESS;
  });
}

int32_t is_SetImageMem(HIDS Camera, char* Memory, int32_t MemoryId) {
  return OnCamera("is_SetImageMem", Camera, [&](Call& call, camsim::Camera& c) {
    call << MemoryId;
    auto it = c.Memories.find(MemoryId);
    // Id and pointer must belong together; a valid id with another memory's pointer is refused.
    // Freeing and copying check the same.
    if (it == c.Memories.end() || reinterpret_cast<char*>(it->second.get()) != Memory)
      return IS_INVALID_PARAMETER;
    c.ActiveMemory = MemoryId;
    return IS_SUCCESS;
  });
}

int32_t is_FreeImageMem(HIDS Camera, char* Memory, int32_t MemoryId) {
  return OnCamera("is_FreeImageMem", Camera, [&](Call& call, camsim::Camera& c) {
    call << MemoryId;
    auto it = c.Memories.find(MemoryId);
    if (it == c.Memories.end() || reinterpret_cast<char*>(it->second.get()) != Memory)
      return IS_INVALID_PARAMETER;
    c.Memories.erase(it);
    // Forgets a freed active memory, so that a later memory given the same id does not become the
    // target unasked.
    if (c.ActiveMemory == MemoryId) c.ActiveMemory = 0;
    return IS_SUCCESS;
  });
}

int32_t is_CopyImageMem(HIDS Camera, char* Memory, int32_t MemoryId, char* Destination) {
  return OnCamera("is_CopyImageMem", Camera, [&](Call& call, camsim::Camera& c) {
    call << MemoryId;
    auto it = c.Memories.find(MemoryId);
    if (it == c.Memories.end() || reinterpret_cast<char*>(it->second.get()) != Memory ||
        Destination == nullptr)
      return IS_INVALID_PARAMETER;
    // During a live capture the active memory is drawn anew just before the copy, so each copy
    // shows the current settings. Another memory, or a stopped camera, gives what the memory last
    // held.
    if (c.Capturing && c.M.Frames && MemoryId == c.ActiveMemory) Grab(c);
    // Copies the whole memory, not just the AOI, so Destination must have room for width × height
    // × bytes per pixel as given to is_AllocImageMem.
    std::memcpy(Destination, Memory, c.MemorySizes[MemoryId]);
    return IS_SUCCESS;
  });
}

// Takes one frame without a running capture. The frame is ready on return whatever Wait says, and
// a camera without frames reports the timeout immediately.
int32_t is_FreezeVideo(HIDS Camera, int32_t Wait) {
  return OnCamera("is_FreezeVideo", Camera, [&](Call& call, camsim::Camera& c) {
    call << Wait;
    if (!c.M.Frames) return kTimeout;
    Grab(c);
    return IS_SUCCESS;
  });
}

// Just marks the camera as live. No thread produces frames; they are drawn when is_CopyImageMem or
// is_DirectRenderer asks for one.
int32_t is_CaptureVideo(HIDS Camera, int32_t Wait) {
  return OnCamera("is_CaptureVideo", Camera, [&](Call& call, camsim::Camera& c) {
    call << Wait;
    c.Capturing = true;
    return IS_SUCCESS;
  });
}

int32_t is_StopLiveVideo(HIDS Camera, int32_t Wait) {
  return OnCamera("is_StopLiveVideo", Camera, [&](Call& call, camsim::Camera& c) {
    call << Wait;
    c.Capturing = false;
    return IS_SUCCESS;
  });
}

// Value1 carries the switch both ways: any value but 0 turns a function on, and the queries answer
// 1 or 0. The switches are stored and reported, while auto speed and frame skipping are accepted
// without being stored.
int32_t is_SetAutoParameter(HIDS Camera, int32_t Parameter, double* Value1, double* Value2) {
  return OnCamera("is_SetAutoParameter", Camera, [&](Call& call, camsim::Camera& c) {
    call << Parameter << (Value1 ? *Value1 : 0.0);
    (void)Value2;
    if (Value1 == nullptr) return IS_INVALID_PARAMETER;
    switch (Parameter) {
      case AP_SET_AUTO_GAIN:
        if (c.M.AutoGain == AutoGainKind::None) return IS_NO_SUCCESS;
        c.AutoGainOn = *Value1 != 0;
        return IS_SUCCESS;
      case AP_GET_AUTO_GAIN:
        *Value1 = c.AutoGainOn ? 1 : 0;
        return IS_SUCCESS;
      case AP_SET_AUTO_SHUTTER:
        c.AutoShutterOn = *Value1 != 0;
        return IS_SUCCESS;
      case AP_GET_AUTO_SHUTTER:
        *Value1 = c.AutoShutterOn ? 1 : 0;
        return IS_SUCCESS;
      case AP_SET_AUTO_FRAMERATE:
        if (!c.M.AutoFrameRate) return IS_NO_SUCCESS;
        c.AutoFrameRateOn = *Value1 != 0;
        return IS_SUCCESS;
      case AP_GET_AUTO_FRAMERATE:
        *Value1 = c.AutoFrameRateOn ? 1 : 0;
        return IS_SUCCESS;
      case AP_SET_AUTO_SPEED:
      case AP_SET_AUTO_SKIPFRAMES:
        return IS_SUCCESS;
    }
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_GetAutoInfo(HIDS Camera, UEYE_AUTO_INFO* Info) {
  return OnCamera("is_GetAutoInfo", Camera, [&](Call&, camsim::Camera& c) {
    if (Info == nullptr) return IS_INVALID_PARAMETER;
    std::memset(Info, 0, sizeof *Info);
    // The bits follow the model, not the current switches. Auto gain counts as available for any
    // kind but None, the same test that AP_SET_AUTO_GAIN applies.
    Info->AutoAbility = (c.M.AutoGain != AutoGainKind::None ? AUTO_ABILITY_GAIN : 0) |
                        (c.M.AutoFrameRate ? AUTO_ABILITY_FRAMERATE : 0) | 0x1;
    return IS_SUCCESS;
  });
}

int32_t is_AOI(HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize) {
  return OnCamera("is_AOI", Camera, [&](Call& call, camsim::Camera& c) {
    call << Command << ParamSize;
    if (Param == nullptr) return IS_INVALID_PARAMETER;
    auto* v = static_cast<int32_t*>(Param);
    // The size is tested together with the command, so a known command with too small a buffer
    // falls through to IS_INVALID_PARAMETER. The size query fills two 32-bit numbers, the
    // rectangle needs four: x, y, width, height.
    if (Command == AOI_GET_SIZE && ParamSize >= 8) {
      v[0] = static_cast<int32_t>(c.AOIW);
      v[1] = static_cast<int32_t>(c.AOIH);
      return IS_SUCCESS;
    }
    if (Command == AOI_SET_RECT && ParamSize >= 16) {
      call << v[0] << v[1] << v[2] << v[3];
      // On a sensor 1280 wide, x 640 with width 640 is accepted and width 641 refused. A refused
      // rectangle leaves the AOI as it was.
      if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0 || uint32_t(v[0] + v[2]) > c.M.Width ||
          uint32_t(v[1] + v[3]) > c.M.Height)
        return IS_INVALID_PARAMETER;
      c.AOIX = uint32_t(v[0]);
      c.AOIY = uint32_t(v[1]);
      c.AOIW = uint32_t(v[2]);
      c.AOIH = uint32_t(v[3]);
      return IS_SUCCESS;
    }
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_DeviceFeature(HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize) {
  return OnCamera("is_DeviceFeature", Camera, [&](Call& call, camsim::Camera& c) {
    call << Command << ParamSize;
    if (Param == nullptr || ParamSize < 4) return IS_INVALID_PARAMETER;
    auto* v = static_cast<uint32_t*>(Param);
    switch (Command) {
      case DF_GET_SUPPORTED:
        v[0] = c.M.ShutterModes ? DF_SHUTTER_MODES : 0;
        return IS_SUCCESS;
      case DF_GET_SHUTTER_MODE:
        if (!c.M.ShutterModes) return IS_NO_SUCCESS;
        v[0] = c.ShutterMode;
        return IS_SUCCESS;
      case DF_SET_SHUTTER_MODE:
        call << v[0];
        if (!c.M.ShutterModes) return IS_NO_SUCCESS;
        c.ShutterMode = v[0];
        return IS_SUCCESS;
      case DF_SET_GAIN_BOOST_MODE:
        call << v[0];
        return c.M.GainBoost ? IS_SUCCESS : IS_NO_SUCCESS;
    }
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_SetSensorTestImage(HIDS Camera, int32_t Param1, int32_t Param2) {
  return OnCamera("is_SetSensorTestImage", Camera, [&](Call& call, camsim::Camera& c) {
    call << Param1 << Param2;
    c.TestImage = Param1 != 0;
    return IS_SUCCESS;
  });
}

// Reports the model's configured optimum without applying it; the caller sets the clock and the
// rate itself. It works only while capturing.
int32_t is_SetOptimalCameraTiming(HIDS Camera, int32_t Mode, int32_t TimeoutMs, int32_t* PixelClock,
                                  double* FrameRate) {
  return OnCamera("is_SetOptimalCameraTiming", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode << TimeoutMs;
    if (PixelClock == nullptr || FrameRate == nullptr) return IS_INVALID_PARAMETER;
    if (!c.Capturing) return IS_NO_SUCCESS;
    *PixelClock = static_cast<int32_t>(std::lround(c.M.OptimalPixelClock));
    *FrameRate = c.M.MaxFrameRate;
    return IS_SUCCESS;
  });
}

int32_t is_GetFrameTimeRange(HIDS Camera, double* MinTime, double* MaxTime, double* Interval) {
  return OnCamera("is_GetFrameTimeRange", Camera, [&](Call&, camsim::Camera& c) {
    if (MinTime == nullptr || MaxTime == nullptr || Interval == nullptr) return IS_INVALID_PARAMETER;
    *MinTime = 1.0 / c.FrameRateLimit(c.AOIW * c.AOIH);
    *MaxTime = 10.0;
    *Interval = 1e-5;
    return IS_SUCCESS;
  });
}

int32_t is_SetFrameRate(HIDS Camera, double FramesPerSecond, double* NewFramesPerSecond) {
  return OnCamera("is_SetFrameRate", Camera, [&](Call& call, camsim::Camera& c) {
    call << FramesPerSecond;
    if (NewFramesPerSecond == nullptr) return IS_INVALID_PARAMETER;
    if (FramesPerSecond != FR_GET) {
      // Written as a negated comparison so that NaN is refused along with 0 and negative rates.
      if (!(FramesPerSecond > 0)) return IS_INVALID_PARAMETER;
      c.FrameRate = std::clamp(FramesPerSecond, 0.1, c.FrameRateLimit(c.AOIW * c.AOIH));
      // An exposure cannot outlast its frame: at 50 frames a second it is cut to 20000 µs. A
      // slower rate later does not lengthen it again.
      c.Exposure = std::min(c.Exposure, 1e6 / c.FrameRate);
    }
    *NewFramesPerSecond = c.FrameRate;
    return IS_SUCCESS;
  });
}

int32_t is_Exposure(HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize) {
  return OnCamera("is_Exposure", Camera, [&](Call& call, camsim::Camera& c) {
    call << Command << ParamSize;
    if (Param == nullptr) return IS_INVALID_PARAMETER;
    if (Command == EXP_GET_CAPS) {
      if (ParamSize < 4) return IS_INVALID_PARAMETER;
      *static_cast<uint32_t*>(Param) = EXP_CAP_EXPOSURE | (c.M.FineExposure ? EXP_CAP_FINE_INCREMENT : 0);
      return IS_SUCCESS;
    }
    if (ParamSize < 8) return IS_INVALID_PARAMETER;
    double& v = *static_cast<double*>(Param);
    const Range r = ExposureRangeMs(c);
    // Relies on the codes of the fine range queries lying next to each other, from MIN to INC.
    const bool fine = Command >= EXP_GET_FINE_RANGE_MIN && Command <= EXP_GET_FINE_RANGE_INC;
    if (fine && !c.M.FineExposure) return IS_NO_SUCCESS;
    switch (Command) {
      case EXP_GET_RANGE_MIN:
      case EXP_GET_FINE_RANGE_MIN:
        v = r.Min;
        return IS_SUCCESS;
      case EXP_GET_RANGE_MAX:
      case EXP_GET_FINE_RANGE_MAX:
        v = r.Max;
        return IS_SUCCESS;
      case EXP_GET_RANGE_INC:
      case EXP_GET_FINE_RANGE_INC:
        v = r.Inc;
        return IS_SUCCESS;
      case EXP_GET:
        v = c.Exposure / 1000.0;
        return IS_SUCCESS;
      case EXP_SET:
        call << v;
        // The request is clamped rather than refused, and the value in force is written back to
        // the caller: 100 ms at 25 frames a second becomes 40 ms. It is not rounded to the step.
        c.Exposure = std::clamp(v, r.Min, r.Max) * 1000.0;
        v = c.Exposure / 1000.0;
        return IS_SUCCESS;
    }
    return IS_INVALID_PARAMETER;
  });
}

int32_t is_SetHardwareGain(HIDS Camera, int32_t Master, int32_t Red, int32_t Green, int32_t Blue) {
  return OnCamera("is_SetHardwareGain", Camera, [&](Call& call, camsim::Camera& c) {
    call << Master << Red << Green << Blue;
    // The query returns the gain itself, 0 to 100, in place of a status.
    if (Master == GAIN_GET_MASTER) return c.MasterGain;
    if (Master < 0 || Master > 100) return IS_INVALID_PARAMETER;
    c.MasterGain = Master;
    return IS_SUCCESS;
  });
}

int32_t is_SetGainBoost(HIDS Camera, int32_t Mode) {
  return OnCamera("is_SetGainBoost", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    // The two queries come before the support check, so they also answer on a model without boost.
    if (Mode == GB_GET) return c.GainBoostOn ? 1 : 0;
    if (Mode == GB_GET_SUPPORTED) return c.M.GainBoost ? 1 : 0;
    if (!c.M.GainBoost) return IS_NO_SUCCESS;
    if (Mode != 0 && Mode != 1) return IS_INVALID_PARAMETER;
    c.GainBoostOn = Mode == 1;
    return IS_SUCCESS;
  });
}

int32_t is_SetRopEffect(HIDS Camera, int32_t Effect, int32_t Param, int32_t Reserved) {
  return OnCamera("is_SetRopEffect", Camera, [&](Call& call, camsim::Camera& c) {
    call << Effect << Param << Reserved;
    // Both queries return a combination of mirror bits instead of a status, and 0 means no mirror.
    // Setting takes one direction per call and leaves the other as it was.
    if (Effect == ROP_GET)
      return (c.MirrorX ? ROP_MIRROR_LEFTRIGHT : 0) | (c.MirrorY ? ROP_MIRROR_UPDOWN : 0);
    if (Effect == ROP_GET_SUPPORTED) return c.M.Mirror ? ROP_MIRROR_LEFTRIGHT | ROP_MIRROR_UPDOWN : 0;
    if (!c.M.Mirror) return IS_NO_SUCCESS;
    if (Effect == ROP_MIRROR_LEFTRIGHT) return c.MirrorX = Param != 0, IS_SUCCESS;
    if (Effect == ROP_MIRROR_UPDOWN) return c.MirrorY = Param != 0, IS_SUCCESS;
    return IS_INVALID_PARAMETER;
  });
}

// The calls the program only looks up.
#ifdef UEYESIM_WITHOUT_MEMORY
// This variant lacks the last entry point of the lookup order, as an older library would: its
// stub gets a name of its own and stays hidden.
#define is_Memory CameraSimAbsent_is_Memory
#endif
// These stubs take no lock and write no journal line. They exist so that looking up their names
// succeeds.
#define UEYESIM_UNUSED_BODY(name) \
  int32_t name() {                \
    return IS_NO_SUCCESS;         \
  }
// Swallows the entries that are defined above. It is variadic because the two kinds of entry pass
// different numbers of arguments.
#define UEYESIM_NOTHING(...)
// Here is_Memory may already be a macro, so its stub takes the substitute name. The declarations
// at the top were expanded before that and keep the real name, which then has no definition in
// this variant.
VSK_UEYE_ENTRY_POINTS(UEYESIM_NOTHING, UEYESIM_NOTHING, UEYESIM_UNUSED_BODY)

}  // extern "C"
