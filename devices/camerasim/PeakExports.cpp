// The entry points of our simulated comfort library ("IDSPeakSim.so"): the maker's calls that the
// program binds (devices/PeakApi.h), acting like the cameras of the configuration. Each one runs
// under the simulator's lock (a wait for a frame sleeps without it), records the library's last
// error, writes its journal line and never lets an exception out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "devices/PeakApi.h"
#include "devices/camerasim/CameraSimControl.h"
#include "devices/camerasim/Simulator.h"

extern "C" {
// Serves the maker's camera interface from one shared Simulator: a handle or id is looked up among
// its cameras, the request is checked against the camera's model, and the camera's fields are read
// or changed. Settings run through OnCamera, yes/no and access questions through Query, and both
// rest on Call, which ties the lock, the journal line and the last error to one scope. A client
// opens a camera by its id, starts the acquisition, waits for frames, may have them processed and
// releases them before it closes the camera. Frames belong to the simulator's list, and their
// handles are plain addresses into it.
#define PEAKSIM_DECLARE(result, name, params) CAMERASIM_EXPORT result name params;
// C linkage exports the bare name, so an entry point that is only looked up can be declared
// without its parameters.
#define PEAKSIM_DECLARE_UNUSED(name) CAMERASIM_EXPORT TPeak_Status name();
// The definitions below carry no export attribute of their own; they take it from these
// declarations. A definition whose parameters differ from the table's no longer compiles, because
// two C functions cannot share a name.
VSK_PEAK_ENTRY_POINTS(PEAKSIM_DECLARE, PEAKSIM_DECLARE_UNUSED)
#undef PEAKSIM_DECLARE
#undef PEAKSIM_DECLARE_UNUSED
}

namespace camsim {

// Built on first use, which C++ makes thread-safe for a local static. The second default camera
// takes other branches than a camera with a clock range and combined gain: its clocks are a list,
// so peak_PixelClock_GetRange answers NOT_IMPLEMENTED, and so do the calls for the combined gain
// and for the camera's own automatic gain.
Simulator& Sim() {
  static Simulator sim(
      "Version = 2.8.0.0\n"
      "[Camera1]\nModel = U3-3800CP-M\nSerial = 4104000001\nType = 0x2101\nWidth = 1936\nHeight = 1216\n"
      "PixelSize = 2.74\nPixelClock = 120\n"
      "[Camera2]\nModel = U3-3060CP-M\nSerial = 4104000002\nType = 0x2101\nWidth = 1280\nHeight = 1024\n"
      "PixelClockList = 20, 40, 86, 200\nPixelClock = 200\nGainTypes = analog, digital\nAutoGain = host\n"
      "View = beam_camera\nBrightness = 100\n",
      "VESKARON_IDS_PEAK_SIM_CONFIG", false);
  return sim;
}

}  // namespace camsim

namespace {

using namespace camsim;

// The last error belongs to the whole library, not to a camera or thread. It is written and read
// under the simulator's lock, and a successful call leaves the older error standing.
TPeak_Status gLastStatus = PEAK_STATUS_SUCCESS;
std::string gLastText;

// One call: its journal line is written when it ends, with its result; a failed result becomes
// the library's last error.
class Call {
 public:
  // The lock is taken here and held until the object is destroyed. Since a destructor's body runs
  // before the members go, the journal line and the last error are still written under the lock.
  explicit Call(const char* name) : FName(name), FLine(name), FLock(Sim().Mutex()) {}
  // A failure without a text of its own gets one made from the name, such as "peak_ROI_Set
  // failed". That is the usual case for OnCamera bodies, which return only a status.
  ~Call() {
    Sim().Journal(FLine.Text(FResult));
    if (PeakFailed(FResult)) {
      gLastStatus = FResult;
      if (FText.empty()) FText = std::string(FName) + " failed";
      gLastText = FText;
    }
  }
  // Arguments appear in the journal in the order they are streamed, so that order is part of what
  // a test compares. Under OnCamera this happens in the body, so a call stopped by a bad handle or
  // an injected fault is journalled without them.
  template <typename T>
  Call& operator<<(const T& v) {
    FLine << v;
    return *this;
  }
  // Returns the status it stores, so that "return call.Done(...)" gives the caller and the journal
  // the same result. A call that never reaches Done counts as a success.
  TPeak_Status Done(TPeak_Status r, std::string text = {}) {
    FText = std::move(text);
    return FResult = r;
  }
  // Answers the status that a test has ordered for this entry point, or 0 to go on normally.
  TPeak_Status Injected() { return Sim().Injected(FName); }
  // Finds the open camera behind a handle. On failure the call's result is already set to
  // INVALID_HANDLE, so the caller only has to return. Zero is the handle of a closed camera and
  // never matches.
  Camera* Open(TPeak_Camera_Handle handle) {
    const auto h = reinterpret_cast<uintptr_t>(handle);
    for (Camera& c : Sim().Cameras())
      if (c.Open && c.Handle == h && h != 0) return &c;
    Done(PEAK_STATUS_INVALID_HANDLE, "invalid camera handle");
    return nullptr;
  }
  TPeak_Status Result() const { return FResult; }
  // Lets the wait for a frame hand the lock to the condition variable, which releases it while
  // sleeping.
  std::unique_lock<std::mutex>& Lock() { return FLock; }

 private:
  // Only the pointer is kept, so the name must outlive the call; the callers pass string literals.
  const char* FName;
  Line FLine;
  std::unique_lock<std::mutex> FLock;
  TPeak_Status FResult = PEAK_STATUS_SUCCESS;
  std::string FText;
};

// The Call object lives inside the body, so its destructor has written the journal and released
// the lock before a handler here runs.
template <typename Body>
TPeak_Status Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PEAK_STATUS_ERROR;
  } catch (...) {
    return PEAK_STATUS_ERROR;
  }
}

// The common path of the calls on a camera: handle first, then an injected fault, then the body. A
// bad handle therefore answers INVALID_HANDLE even when a fault is waiting, and a fault comes
// before the body's own checks of pointers and values.
template <typename Body>
TPeak_Status OnCamera(const char* name, TPeak_Camera_Handle handle, Body body) {
  return Guarded([&] {
    Call call(name);
    Camera* c = call.Open(handle);
    if (c == nullptr) return call.Result();
    // Success is the zero status, so only a real fault enters this branch.
    if (const TPeak_Status r = call.Injected())
      return call.Done(r, std::string(name) + " failed (simulated)");
    return call.Done(body(call, *c));
  });
}

// A query that answers a value (a Boolean or an access status) rather than a status.
template <typename Result, typename Body>
Result Query(const char* name, TPeak_Camera_Handle handle, Result none, Body body) {
  // Injected faults are not asked for here, and the body's answer does not pass through Done, so a
  // "no" is journalled as a success. A bad handle gives the caller just `none`, but the reason is
  // kept as the last error.
  try {
    Call call(name);
    Camera* c = call.Open(handle);
    if (c == nullptr) return none;
    return body(*c);
  } catch (...) {
    return none;
  }
}

// Finds closed cameras too, since ids are used before opening. If two cameras share an id, the
// first one wins.
Camera* ById(TPeak_Camera_ID id) {
  for (Camera& c : Sim().Cameras())
    if (c.M.Id == id) return &c;
  return nullptr;
}

void Describe(const Camera& c, TPeak_Camera_Descriptor& d) {
  // Clearing first supplies the zero that ends the names, as at most 63 bytes are copied without
  // one; longer names are cut.
  std::memset(&d, 0, sizeof d);
  d.CameraID = c.M.Id;
  d.CameraType = static_cast<TPeak_Camera_Type>(c.M.Type);
  std::memcpy(d.ModelName, c.M.ModelName.data(), std::min<size_t>(63, c.M.ModelName.size()));
  std::memcpy(d.SerialNumber, c.M.Serial.data(), std::min<size_t>(63, c.M.Serial.size()));
}

// Checks all three pointers before writing, so a failing call leaves the caller's values as they
// were.
TPeak_Status OutRange(double* a, double* b, double* c, const Range& r) {
  if (a == nullptr || b == nullptr || c == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
  *a = r.Min;
  *b = r.Max;
  *c = r.Inc;
  return PEAK_STATUS_SUCCESS;
}

// Tells whether v is a whole number of steps above the minimum. With a range of 5 to 160 in steps
// of 1, 86 lies 81 steps up and passes, while 86.5 gives 81.5 and fails. The small tolerances
// absorb floating-point rounding.
bool OnGrid(double v, const Range& r) {
  if (v < r.Min - 1e-9 || v > r.Max + 1e-9) return false;
  // A range without a step takes any value between its ends, and returning here avoids a division
  // by zero.
  if (r.Inc <= 0) return true;
  const double steps = (v - r.Min) / r.Inc;
  return std::fabs(steps - std::round(steps)) < 1e-6;
}

// Worked out anew for each call, because the upper end depends on the size of the current region.
Range FrameRateRange(const Camera& c) {
  return Range{0.5, c.FrameRateLimit(c.RoiW * c.RoiH), 0.01};
}

// An exposure cannot outlast its frame, so the period caps the model's maximum: at 25 frames per
// second that is 1e6 / 25 = 40000 microseconds. The range therefore changes with every new frame
// rate.
Range ExposureRangeUs(const Camera& c) {
  return Range{c.M.ExposureRange.Min, std::min(c.M.ExposureRange.Max, 1e6 / c.FrameRate),
               c.M.ExposureRange.Inc};
}

// A null result means that the camera lacks this gain type, which the callers answer with
// NOT_IMPLEMENTED. The pointer leads into the model, so use it only under the lock.
const Range* GainRangeOf(const Model& m, TPeak_Gain_Type type) {
  if (type == PEAK_GAIN_TYPE_COMBINED && m.CombinedGain) return &m.GainRange;
  if (type == PEAK_GAIN_TYPE_ANALOG && m.AnalogGain) return &m.AnalogGainRange;
  if (type == PEAK_GAIN_TYPE_DIGITAL && m.DigitalGain) return &m.DigitalGainRange;
  return nullptr;
}

// Every type other than combined and analog ends at the digital gain, so call GainRangeOf first to
// refuse unknown types.
double* GainOf(Camera& c, TPeak_Gain_Type type) {
  if (type == PEAK_GAIN_TYPE_COMBINED) return &c.Gain;
  if (type == PEAK_GAIN_TYPE_ANALOG) return &c.Analog;
  return &c.Digital;
}

// A C caller can pass any integer as the enumeration, so the setters let only these three values
// through.
bool IsMode(TPeak_Auto_Feature_Mode m) {
  return m == PEAK_AUTO_FEATURE_MODE_OFF || m == PEAK_AUTO_FEATURE_MODE_ONCE ||
         m == PEAK_AUTO_FEATURE_MODE_CONTINUOUS;
}

// The handle is compared but never dereferenced, so a handle that is not in the list simply gives
// null.
Frame* FindFrame(TPeak_Frame_Handle handle) {
  for (auto& f : Sim().Frames())
    if (f.get() == handle) return f.get();
  return nullptr;
}

// The image processing of the host: the wanted output format and the host's mirrors.
void Process(const Camera& c, const Frame& raw, Frame& out) {
  // The processed frame keeps the raw frame's id, time and place, so both can be matched to the
  // same exposure.
  out.Id = raw.Id;
  out.TimestampNs = raw.TimestampNs;
  out.X = raw.X;
  out.Y = raw.Y;
  out.Width = raw.Width;
  out.Height = raw.Height;
  out.Complete = raw.Complete;
  out.Format = c.HostFormat;
  // peak_IPL_PixelFormat_Set lets in one format of 1 byte and two of 4 bytes, so anything but
  // MONO8 means 4 here. A new format needs a change in both places.
  const int bpp = c.HostFormat == PEAK_PIXEL_FORMAT_MONO8 ? 1 : 4;
  // The result is built in a buffer of its own, because a mirrored row or column is read from the
  // far side, which writing in place would already have overwritten.
  std::vector<uint8_t> pixels(size_t(raw.Width) * raw.Height * bpp);
  for (uint32_t y = 0; y < raw.Height; ++y) {
    // With 4 rows and the mirror on, output row 0 reads row 3 and row 3 reads row 0; columns work
    // the same way.
    const uint32_t sy = c.MirrorY ? raw.Height - 1 - y : y;
    for (uint32_t x = 0; x < raw.Width; ++x) {
      const uint32_t sx = c.MirrorX ? raw.Width - 1 - x : x;
      // The source is read as one byte per pixel, the layout in which
      // peak_Acquisition_WaitForFrame creates frames.
      const uint8_t v = raw.Pixels[size_t(sy) * raw.Width + sx];
      if (bpp == 1) {
        pixels[size_t(y) * raw.Width + x] = v;
      } else {
        // In a frame 2 pixels wide, pixel (1, 1) begins at byte (1 * 2 + 1) * 4 = 12.
        uint8_t* p = &pixels[(size_t(y) * raw.Width + x) * 4];
        // The three colours are equal, so RGBA8 and BGRA8 give the same bytes; the fourth byte is
        // full opacity.
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  }
  out.Pixels = std::move(pixels);
}

}  // namespace

extern "C" {

TPeak_Status peak_Library_Init() {
  return Guarded([&] {
    Call call("peak_Library_Init");
    // The outcome comes from the configuration's InitStatus rather than from an injected fault.
    // The text is kept only if that status is a failure.
    return call.Done(Sim().InitStatus(), "library initialisation failed (simulated)");
  });
}

TPeak_Status peak_Library_Exit() {
  return Guarded([&] {
    Call call("peak_Library_Exit");
    // Open cameras and held frames stay as they are; the call leaves just its journal line.
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Status peak_Library_GetVersion(uint32_t* Major, uint32_t* Minor, uint32_t* SubMinor, uint32_t* Patch) {
  return Guarded([&] {
    Call call("peak_Library_GetVersion");
    if (!Major || !Minor || !SubMinor || !Patch) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    if (const TPeak_Status r = call.Injected()) return call.Done(r);
    // This is a copy, so filling it up to four parts does not touch the simulator's version. A
    // version given as 2.8 is reported as 2, 8, 0, 0.
    auto parts = Sim().VersionParts();
    parts.resize(4, 0);
    *Major = parts[0];
    *Minor = parts[1];
    *SubMinor = parts[2];
    *Patch = parts[3];
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Status peak_Library_GetLastError(TPeak_Status* LastError, char* Text, size_t* TextSize) {
  try {
    // Takes the lock directly instead of through Call, whose destructor would overwrite the stored
    // error with a failure of this very query.
    std::lock_guard lock(Sim().Mutex());
    Sim().Journal("peak_Library_GetLastError");
    if (TextSize == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    if (LastError) *LastError = gLastStatus;
    // The size counts the closing zero: "camera in use" has 13 characters and needs 14. Before any
    // failure the text is empty and needs 1.
    const size_t needed = gLastText.size() + 1;
    if (Text == nullptr) {
      *TextSize = needed;
      return PEAK_STATUS_SUCCESS;
    }
    // The needed size goes back with the refusal, so the caller can enlarge its buffer and ask
    // again.
    if (*TextSize < needed) {
      *TextSize = needed;
      return PEAK_STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(Text, gLastText.c_str(), needed);
    *TextSize = needed;
    return PEAK_STATUS_SUCCESS;
  } catch (...) {
    return PEAK_STATUS_ERROR;
  }
}

// The cameras come from the configuration, so there is nothing to search for; the call reports how
// many there are. On a failure *Count is left alone.
TPeak_Status peak_CameraList_Update(size_t* Count) {
  return Guarded([&] {
    Call call("peak_CameraList_Update");
    if (Count == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    if (const TPeak_Status r = call.Injected()) return call.Done(r, "camera list update failed (simulated)");
    *Count = Sim().Cameras().size();
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Status peak_CameraList_Get(TPeak_Camera_Descriptor* List, size_t* Count) {
  return Guarded([&] {
    Call call("peak_CameraList_Get");
    if (Count == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    // Streamed before *Count is overwritten, so the journal shows the room that the caller
    // offered.
    call << *Count;
    if (const TPeak_Status r = call.Injected()) return call.Done(r, "camera list failed (simulated)");
    const auto& cams = Sim().Cameras();
    if (List == nullptr) {
      *Count = cams.size();
      return call.Done(PEAK_STATUS_SUCCESS);
    }
    // The caller's count tells how many descriptors it has room for; it receives as many as are
    // written.
    const size_t n = std::min(*Count, cams.size());
    for (size_t i = 0; i < n; ++i) Describe(cams[i], List[i]);
    *Count = n;
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

// Takes an id, not a handle, so a camera can be described without being opened.
TPeak_Status peak_Camera_GetDescriptor(TPeak_Camera_ID Id, TPeak_Camera_Descriptor* Descriptor) {
  return Guarded([&] {
    Call call("peak_Camera_GetDescriptor");
    call << Id;
    if (Descriptor == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    if (const TPeak_Status r = call.Injected()) return call.Done(r, "descriptor not readable (simulated)");
    const Camera* c = ById(Id);
    if (c == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER, "unknown camera id");
    Describe(*c, *Descriptor);
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Status peak_Camera_Open(TPeak_Camera_ID Id, TPeak_Camera_Handle* Handle) {
  return Guarded([&] {
    Call call("peak_Camera_Open");
    call << Id;
    if (Handle == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    *Handle = nullptr;
    if (const TPeak_Status r = call.Injected()) return call.Done(r, "camera cannot be opened (simulated)");
    auto& cams = Sim().Cameras();
    // The loop counts by index because the camera's place in the list becomes part of its handle.
    for (size_t i = 0; i < cams.size(); ++i) {
      if (cams[i].M.Id != Id) continue;
      // A camera has one user at a time: a second opening is refused until the first handle is
      // closed, just as when the configuration says that another program holds it.
      if (cams[i].Open || cams[i].M.InUse) return call.Done(PEAK_STATUS_ACCESS_DENIED, "camera in use");
      // Each opening begins with the power-up settings instead of those left by the previous user.
      cams[i].PowerUp();
      cams[i].Open = true;
      // The first camera gets 0x100, the second 0x101. The offset keeps the handle of the first
      // one different from null, and a camera that is opened again gets the same handle.
      cams[i].Handle = static_cast<uint32_t>(0x100 + i);
      *Handle = reinterpret_cast<TPeak_Camera_Handle>(uintptr_t(cams[i].Handle));
      return call.Done(PEAK_STATUS_SUCCESS);
    }
    return call.Done(PEAK_STATUS_INVALID_PARAMETER, "unknown camera id");
  });
}

TPeak_Status peak_Camera_Close(TPeak_Camera_Handle Camera) {
  // The parameter named Camera hides the type of that name, hence the qualified camsim::Camera in
  // these bodies.
  return OnCamera("peak_Camera_Close", Camera, [&](Call&, camsim::Camera& c) {
    c.Open = false;
    c.Started = false;
    c.Handle = 0;
    // Wakes a thread that sleeps in peak_Acquisition_WaitForFrame; it no longer finds the camera
    // and returns an error instead of sleeping on. Frames still held are not freed here, and
    // peak_Frame_Release needs an open camera, so release them before closing.
    Sim().Wake().notify_all();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Camera_ResetToDefaultSettings(TPeak_Camera_Handle Camera) {
  return OnCamera("peak_Camera_ResetToDefaultSettings", Camera, [&](Call&, camsim::Camera& c) {
    // Power-up values would change region and binning under a running acquisition, so it must be
    // stopped first.
    if (c.Started) return PEAK_STATUS_ACCESS_DENIED;
    c.PowerUp();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Acquisition_Start(TPeak_Camera_Handle Camera, uint32_t NumFrames) {
  return OnCamera("peak_Acquisition_Start", Camera, [&](Call& call, camsim::Camera& c) {
    call << NumFrames;
    if (c.Started) return PEAK_STATUS_ACCESS_DENIED;
    if (NumFrames == 0) return PEAK_STATUS_INVALID_PARAMETER;
    c.Started = true;
    // Either a number of frames to deliver or PEAK_INFINITE_NUMBER, which the wait does not count
    // down.
    c.FramesLeft = NumFrames;
    // The first frame is due at once, not after one frame period.
    c.NextDue = Clock::now();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Acquisition_Stop(TPeak_Camera_Handle Camera) {
  return OnCamera("peak_Acquisition_Stop", Camera, [&](Call&, camsim::Camera& c) {
    // Stopping a camera that is not running is an error, so a client has to keep track of its
    // starts and stops.
    if (!c.Started) return PEAK_STATUS_ERROR;
    c.Started = false;
    // A waiting thread would otherwise sleep until its frame or its timeout, or for ever with an
    // infinite one.
    Sim().Wake().notify_all();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Bool peak_Acquisition_IsStarted(TPeak_Camera_Handle Camera) {
  return Query("peak_Acquisition_IsStarted", Camera, PEAK_FALSE,
               [](camsim::Camera& c) { return c.Started ? PEAK_TRUE : PEAK_FALSE; });
}

TPeak_Status peak_Acquisition_WaitForFrame(TPeak_Camera_Handle Camera, uint32_t TimeoutMs,
                                           TPeak_Frame_Handle* Frame) {
  return Guarded([&] {
    Call call("peak_Acquisition_WaitForFrame");
    call << TimeoutMs;
    if (Frame == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    *Frame = nullptr;
    const auto h = reinterpret_cast<uintptr_t>(Camera);
    // The lookup is repeated after every sleep: while the lock was released another thread may
    // have closed the camera or replaced the whole list, and a pointer from before could be stale.
    auto find = [&]() -> camsim::Camera* {
      for (camsim::Camera& c : Sim().Cameras())
        if (c.Open && c.Handle == h && h != 0) return &c;
      return nullptr;
    };
    camsim::Camera* c = find();
    if (c == nullptr) return call.Done(PEAK_STATUS_INVALID_HANDLE, "invalid camera handle");
    if (const TPeak_Status r = call.Injected()) return call.Done(r, "wait failed (simulated)");
    // The infinite timeout becomes the latest time point there is, so that taking the earlier of
    // two times below needs no special case.
    const auto deadline = TimeoutMs == PEAK_INFINITE_TIMEOUT
                              ? Clock::time_point::max()
                              : Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (true) {
      c = find();
      if (c == nullptr || !c->Started) return call.Done(PEAK_STATUS_ERROR, "acquisition not started");
      // A camera that delivers no frames, or has used up its count, is never due; the caller then
      // sleeps until the timeout, a stop or a close.
      const bool able = c->M.Frames && c->FramesLeft > 0;
      const auto due = able ? c->NextDue : Clock::time_point::max();
      // Tested before any sleep, so a timeout of 0 still fetches a frame that is already due.
      if (able && Clock::now() >= due) break;
      // Sleeps until the frame or the deadline, whichever is earlier. A frame due in 40 ms with a
      // timeout of 100 ms wakes at 40 and is delivered; with a timeout of 10 ms the wait ends at
      // 10 with TIMEOUT. A frame that falls due just as the deadline passes is still delivered.
      const auto until = std::min(due, deadline);
      // With neither a due time nor a deadline, only a notification can end the sleep.
      if (until == Clock::time_point::max())
        Sim().Wake().wait(call.Lock());
      else if (Sim().Wake().wait_until(call.Lock(), until) == std::cv_status::timeout &&
               Clock::now() >= deadline && !(able && Clock::now() >= due))
        return call.Done(PEAK_STATUS_TIMEOUT, "timeout while waiting for a frame");
    }
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / c->FrameRate));
    // Counts on from the planned time, not from now, so small delays do not add up. At 25 frames
    // per second, a frame due at 0 ms and fetched at 10 ms is followed by one due at 40 ms.
    c->NextDue += period;
    // A client that falls behind by more than a period gets one frame at once, and the schedule
    // restarts from now. The missed frames are dropped rather than delivered in a burst.
    if (c->NextDue < Clock::now()) c->NextDue = Clock::now();
    if (c->FramesLeft != PEAK_INFINITE_NUMBER) --c->FramesLeft;
    auto f = std::make_unique<camsim::Frame>();
    f->Id = ++c->FrameCounter;
    f->TimestampNs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    f->X = c->RoiX;
    f->Y = c->RoiY;
    f->Width = c->RoiW;
    f->Height = c->RoiH;
    f->Format = PEAK_PIXEL_FORMAT_MONO8;
    // With IncompleteEvery = 3 the frames 3, 6 and 9 arrive incomplete. The test for 0 must come
    // first, as it keeps the remainder from dividing by zero.
    f->Complete = c->M.IncompleteEvery == 0 || f->Id % c->M.IncompleteEvery != 0;
    f->Pixels.resize(size_t(f->Width) * f->Height);
    // The last argument is the exposure in milliseconds times both gains: 10000 microseconds with
    // a gain of 2 and a host gain of 1.5 give 10 * 2 * 1.5 = 30. The camera's mirror settings are
    // not passed on, because Process applies them later.
    RenderPattern(c->M, f->X, f->Y, f->Width, f->Height, c->BinX, c->BinY, false, false, 1, f->Pixels.data(),
                  f->Width, c->Exposure / 1000.0 * c->Gain * c->HostGain);
    *Frame = f.get();
    // The list takes ownership, and moving the unique_ptr does not move the frame, so the handle
    // stays valid while the list grows. The address had to be taken before the move, which empties
    // f.
    Sim().Frames().push_back(std::move(f));
    // Counts camera frames only; the copies made by peak_IPL_ProcessFrame are not added.
    ++Sim().Delivered();
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Status peak_Frame_Release(TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame) {
  return OnCamera("peak_Frame_Release", Camera, [&](Call&, camsim::Camera&) {
    auto& frames = Sim().Frames();
    // Raw and processed frames share this list, so both kinds are released here. The camera handle
    // has to be open, but it is not compared with the camera that took the frame.
    auto it = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.get() == Frame; });
    if (it == frames.end()) return PEAK_STATUS_INVALID_HANDLE;
    // Erasing frees the pixels too, so an address obtained from peak_Frame_GetInfo must not be
    // used afterwards.
    frames.erase(it);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Frame_GetInfo(TPeak_Frame_Handle Frame, TPeak_Frame_Info* Info) {
  return Guarded([&] {
    Call call("peak_Frame_GetInfo");
    if (Info == nullptr) return call.Done(PEAK_STATUS_INVALID_PARAMETER);
    camsim::Frame* f = FindFrame(Frame);
    if (f == nullptr) return call.Done(PEAK_STATUS_INVALID_HANDLE, "invalid frame handle");
    if (const TPeak_Status r = call.Injected()) return call.Done(r);
    // Fields that are not set below read as zero.
    std::memset(Info, 0, sizeof *Info);
    Info->FType = 1;
    // The caller gets the frame's own memory, not a copy; it is valid until the frame is released
    // or processed in place.
    Info->Buffer.MemoryAddress = f->Pixels.data();
    Info->Buffer.MemorySize = f->Pixels.size();
    Info->FrameID = f->Id;
    Info->Timestamp_ns = f->TimestampNs;
    Info->ROI = TPeak_ROI{{f->X, f->Y}, {f->Width, f->Height}};
    Info->PixelFormat = f->Format;
    Info->IsComplete = f->Complete ? PEAK_TRUE : PEAK_FALSE;
    Info->BytesExpected = f->Pixels.size();
    // An incomplete frame reports half its bytes: for 1280 x 1024 in MONO8, 655360 of 1310720. The
    // pixels themselves are all present.
    Info->BytesWritten = f->Complete ? f->Pixels.size() : f->Pixels.size() / 2;
    return call.Done(PEAK_STATUS_SUCCESS);
  });
}

TPeak_Bool peak_Frame_IsComplete(TPeak_Frame_Handle Frame) {
  try {
    Call call("peak_Frame_IsComplete");
    camsim::Frame* f = FindFrame(Frame);
    // An unknown handle answers the same as an incomplete frame and sets no last error.
    return f != nullptr && f->Complete ? PEAK_TRUE : PEAK_FALSE;
  } catch (...) {
    return PEAK_FALSE;
  }
}

TPeak_Status peak_FrameRate_GetRange(TPeak_Camera_Handle Camera, double* Min, double* Max, double* Inc) {
  return OnCamera("peak_FrameRate_GetRange", Camera,
                  [&](Call&, camsim::Camera& c) { return OutRange(Min, Max, Inc, FrameRateRange(c)); });
}

TPeak_Status peak_FrameRate_Set(TPeak_Camera_Handle Camera, double FramesPerSecond) {
  return OnCamera("peak_FrameRate_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << FramesPerSecond;
    const Range r = FrameRateRange(c);
    // Written as a negated "inside" test so that NaN, which fails every comparison, is refused
    // too. Below, an exposure of 50000 microseconds allows at most 20 frames per second; a client
    // that wants 25 has to shorten the exposure to 40000 first.
    if (!(FramesPerSecond >= r.Min && FramesPerSecond <= r.Max)) return PEAK_STATUS_OUT_OF_RANGE;
    // The exposure must fit into the frame period.
    if (c.Exposure > 1e6 / FramesPerSecond) return PEAK_STATUS_OUT_OF_RANGE;
    c.FrameRate = FramesPerSecond;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_FrameRate_Get(TPeak_Camera_Handle Camera, double* FramesPerSecond) {
  return OnCamera("peak_FrameRate_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (FramesPerSecond == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *FramesPerSecond = c.FrameRate;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_ExposureTime_GetRange(TPeak_Camera_Handle Camera, double* MinUs, double* MaxUs,
                                        double* IncUs) {
  return OnCamera("peak_ExposureTime_GetRange", Camera, [&](Call&, camsim::Camera& c) {
    // The upper end follows the current frame rate, so a range read before peak_FrameRate_Set is
    // out of date after it.
    return OutRange(MinUs, MaxUs, IncUs, ExposureRangeUs(c));
  });
}

TPeak_Status peak_ExposureTime_Set(TPeak_Camera_Handle Camera, double Us) {
  return OnCamera("peak_ExposureTime_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Us;
    // Infinity and NaN have no nearest valid exposure, and std::clamp would hand NaN straight
    // through.
    if (!std::isfinite(Us)) return PEAK_STATUS_INVALID_PARAMETER;
    // The library takes the nearest exposure it can make.
    const Range r = ExposureRangeUs(c);
    // A value outside the range still succeeds: at 25 frames per second a request for 50000
    // microseconds is stored as 40000. peak_ExposureTime_Get tells what was really taken.
    c.Exposure = std::clamp(Us, r.Min, r.Max);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_ExposureTime_Get(TPeak_Camera_Handle Camera, double* Us) {
  return OnCamera("peak_ExposureTime_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (Us == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Us = c.Exposure;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Bool peak_PixelClock_HasRange(TPeak_Camera_Handle Camera) {
  // A camera has either a list of clocks or a range. An empty list means the range, and the query
  // for the other form answers NOT_IMPLEMENTED.
  return Query("peak_PixelClock_HasRange", Camera, PEAK_FALSE,
               [](camsim::Camera& c) { return c.M.PixelClockList.empty() ? PEAK_TRUE : PEAK_FALSE; });
}

TPeak_Status peak_PixelClock_GetRange(TPeak_Camera_Handle Camera, double* MinMHz, double* MaxMHz,
                                      double* IncMHz) {
  return OnCamera("peak_PixelClock_GetRange", Camera, [&](Call&, camsim::Camera& c) {
    if (!c.M.PixelClockList.empty()) return PEAK_STATUS_NOT_IMPLEMENTED;
    return OutRange(MinMHz, MaxMHz, IncMHz, c.M.PixelClockRange);
  });
}

TPeak_Status peak_PixelClock_GetList(TPeak_Camera_Handle Camera, double* List, size_t* Count) {
  return OnCamera("peak_PixelClock_GetList", Camera, [&](Call&, camsim::Camera& c) {
    if (Count == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    const auto& list = c.M.PixelClockList;
    if (list.empty()) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (List == nullptr) {
      *Count = list.size();
      return PEAK_STATUS_SUCCESS;
    }
    // Unlike peak_CameraList_Get, which fills the room there is, a short buffer gets nothing here
    // and *Count stays unchanged.
    if (*Count < list.size()) return PEAK_STATUS_BUFFER_TOO_SMALL;
    std::copy(list.begin(), list.end(), List);
    *Count = list.size();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_PixelClock_Set(TPeak_Camera_Handle Camera, double MHz) {
  return OnCamera("peak_PixelClock_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << MHz;
    const auto& list = c.M.PixelClockList;
    // A listed clock must match exactly: with 20, 40, 86, 200 the value 86 is taken and 87
    // refused. Without a list the value must lie on the steps of the range.
    if (!list.empty() ? std::find(list.begin(), list.end(), MHz) == list.end()
                      : !OnGrid(MHz, c.M.PixelClockRange))
      return PEAK_STATUS_OUT_OF_RANGE;
    c.PixelClock = MHz;
    // A slower clock can lower the highest frame rate, so the current rate is brought down to the
    // new limit. It is never raised here, and as a lower rate only lengthens the period, an
    // exposure that fitted before still fits.
    c.FrameRate = std::min(c.FrameRate, c.FrameRateLimit(c.RoiW * c.RoiH));
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_PixelClock_Get(TPeak_Camera_Handle Camera, double* MHz) {
  return OnCamera("peak_PixelClock_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (MHz == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *MHz = c.PixelClock;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Gain_GetRange(TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel,
                                double* Min, double* Max, double* Inc) {
  return OnCamera("peak_Gain_GetRange", Camera, [&](Call& call, camsim::Camera& c) {
    call << Type << Channel;
    const Range* r = GainRangeOf(c.M, Type);
    // Gain exists for the master channel alone; a colour channel is refused like a missing gain
    // type.
    if (r == nullptr || Channel != PEAK_GAIN_CHANNEL_MASTER) return PEAK_STATUS_NOT_IMPLEMENTED;
    return OutRange(Min, Max, Inc, *r);
  });
}

TPeak_Status peak_Gain_Set(TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel,
                           double Value) {
  return OnCamera("peak_Gain_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Type << Channel << Value;
    const Range* r = GainRangeOf(c.M, Type);
    if (r == nullptr || Channel != PEAK_GAIN_CHANNEL_MASTER) return PEAK_STATUS_NOT_IMPLEMENTED;
    // The slack of 1e-9 lets through a limit that was rounded on its way through the caller, and
    // the negated form refuses NaN. The range's step is not checked.
    if (!(Value >= r->Min - 1e-9 && Value <= r->Max + 1e-9)) return PEAK_STATUS_OUT_OF_RANGE;
    *GainOf(c, Type) = Value;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Gain_Get(TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel,
                           double* Value) {
  return OnCamera("peak_Gain_Get", Camera, [&](Call& call, camsim::Camera& c) {
    call << Type << Channel;
    // This check has to precede GainOf, which would answer an unsupported type with the digital
    // gain.
    if (GainRangeOf(c.M, Type) == nullptr || Channel != PEAK_GAIN_CHANNEL_MASTER)
      return PEAK_STATUS_NOT_IMPLEMENTED;
    if (Value == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Value = *GainOf(c, Type);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_AutoBrightness_Gain_Mode_Set(TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode Mode) {
  return OnCamera("peak_AutoBrightness_Gain_Mode_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    // Cameras whose automatic gain runs on the host refuse this call; their clients use
    // peak_IPL_AutoBrightness_Gain_Mode_Set, which keeps its mode in a separate field.
    if (c.M.AutoGain != AutoGainKind::Camera) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (!IsMode(Mode)) return PEAK_STATUS_INVALID_PARAMETER;
    c.CameraAutoGain = Mode;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_AutoBrightness_Gain_Mode_Get(TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode* Mode) {
  return OnCamera("peak_AutoBrightness_Gain_Mode_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (c.M.AutoGain != AutoGainKind::Camera) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (Mode == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Mode = static_cast<TPeak_Auto_Feature_Mode>(c.CameraAutoGain);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Access_Status peak_ROI_GetAccessStatus(TPeak_Camera_Handle Camera) {
  return Query("peak_ROI_GetAccessStatus", Camera, PEAK_ACCESS_NOT_AVAILABLE, [](camsim::Camera& c) {
    // Read-only still lets the client ask for the region; peak_ROI_Set then answers ACCESS_DENIED.
    return c.M.ROIWritable ? PEAK_ACCESS_READWRITE : PEAK_ACCESS_READONLY;
  });
}

TPeak_Status peak_ROI_Offset_GetRange(TPeak_Camera_Handle Camera, TPeak_Position* Min, TPeak_Position* Max,
                                      TPeak_Position* Inc) {
  return OnCamera("peak_ROI_Offset_GetRange", Camera, [&](Call&, camsim::Camera& c) {
    // A region 1280 wide on a sensor of 1936 columns can start at 656 at most, and a full-width
    // region only at 0. The subtraction cannot wrap as long as the region lies inside the binned
    // sensor, which peak_ROI_Set and peak_Binning_Set see to.
    if (!Min || !Max || !Inc) return PEAK_STATUS_INVALID_PARAMETER;
    // The offset can move as far as the current size leaves room.
    *Min = {0, 0};
    *Max = {c.BinnedWidth() - c.RoiW, c.BinnedHeight() - c.RoiH};
    *Inc = {c.M.ROIOffsetStepX, c.M.ROIOffsetStepY};
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_ROI_Size_GetRange(TPeak_Camera_Handle Camera, TPeak_Size* Min, TPeak_Size* Max,
                                    TPeak_Size* Inc) {
  return OnCamera("peak_ROI_Size_GetRange", Camera, [&](Call&, camsim::Camera& c) {
    // Mirrors the offset query: an offset of 656 on 1936 columns leaves a width of up to 1280. The
    // minimum is capped by the binned sensor, so a smallest width of 256 becomes 160 when binning
    // leaves only 160 columns.
    if (!Min || !Max || !Inc) return PEAK_STATUS_INVALID_PARAMETER;
    // The size can grow as far as the current offset leaves room.
    *Min = {std::min(c.M.ROISizeMinX, c.BinnedWidth()), std::min(c.M.ROISizeMinY, c.BinnedHeight())};
    *Max = {c.BinnedWidth() - c.RoiX, c.BinnedHeight() - c.RoiY};
    *Inc = {c.M.ROISizeStepX, c.M.ROISizeStepY};
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_ROI_Set(TPeak_Camera_Handle Camera, TPeak_ROI Roi) {
  return OnCamera("peak_ROI_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Roi.Offset.X << Roi.Offset.Y << Roi.Size.Width << Roi.Size.Height;
    if (!c.M.ROIWritable) return PEAK_STATUS_ACCESS_DENIED;
    // Frames take their size from the region when they are made, so it stays fixed while the
    // acquisition runs.
    if (c.Started) return PEAK_STATUS_ACCESS_DENIED;
    const uint32_t minW = std::min(c.M.ROISizeMinX, c.BinnedWidth()),
                   minH = std::min(c.M.ROISizeMinY, c.BinnedHeight());
    // A step of 0 means the value cannot vary. With base 256 and step 16, a width of 272 passes
    // and 264, with a remainder of 8, does not. v must not be below base, or the unsigned
    // difference would wrap.
    auto onStep = [](uint32_t v, uint32_t base, uint32_t step) {
      return step == 0 ? v == base : (v - base) % step == 0;
    };
    // The minimum is tested first, which protects the subtraction in onStep. The sums are made in
    // 64 bits, since an offset of 4294967295 plus a width of 16 would come out as 15 in 32 bits.
    // The full binned size is accepted even if it is off the step.
    const bool fits =
        Roi.Size.Width >= minW && Roi.Size.Height >= minH &&
        uint64_t(Roi.Offset.X) + Roi.Size.Width <= c.BinnedWidth() &&
        uint64_t(Roi.Offset.Y) + Roi.Size.Height <= c.BinnedHeight() &&
        (Roi.Size.Width == c.BinnedWidth() || onStep(Roi.Size.Width, minW, c.M.ROISizeStepX)) &&
        (Roi.Size.Height == c.BinnedHeight() || onStep(Roi.Size.Height, minH, c.M.ROISizeStepY)) &&
        onStep(Roi.Offset.X, 0, c.M.ROIOffsetStepX) && onStep(Roi.Offset.Y, 0, c.M.ROIOffsetStepY);
    if (!fits) return PEAK_STATUS_OUT_OF_RANGE;
    // Size and offset are checked as one region and stored together, so a refused region changes
    // nothing.
    c.RoiX = Roi.Offset.X;
    c.RoiY = Roi.Offset.Y;
    c.RoiW = Roi.Size.Width;
    c.RoiH = Roi.Size.Height;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_ROI_Get(TPeak_Camera_Handle Camera, TPeak_ROI* Roi) {
  return OnCamera("peak_ROI_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (Roi == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Roi = TPeak_ROI{{c.RoiX, c.RoiY}, {c.RoiW, c.RoiH}};
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_PixelFormat_Set(TPeak_Camera_Handle Camera, TPeak_Pixel_Format Format) {
  return OnCamera("peak_IPL_PixelFormat_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Format;
    if (Format != PEAK_PIXEL_FORMAT_MONO8 && Format != PEAK_PIXEL_FORMAT_RGBA8 &&
        Format != PEAK_PIXEL_FORMAT_BGRA8)
      return PEAK_STATUS_INVALID_PARAMETER;
    // Applies to frames processed from now on; the camera itself goes on delivering MONO8.
    c.HostFormat = Format;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_Gain_GetRange(TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double* Min,
                                    double* Max, double* Inc) {
  return OnCamera("peak_IPL_Gain_GetRange", Camera, [&](Call& call, camsim::Camera& c) {
    call << Channel;
    if (Channel != PEAK_GAIN_CHANNEL_MASTER) return PEAK_STATUS_NOT_IMPLEMENTED;
    return OutRange(Min, Max, Inc, c.M.HostGainRange);
  });
}

TPeak_Status peak_IPL_Gain_Set(TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double Value) {
  return OnCamera("peak_IPL_Gain_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Channel << Value;
    if (Channel != PEAK_GAIN_CHANNEL_MASTER) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (!(Value >= c.M.HostGainRange.Min - 1e-9 && Value <= c.M.HostGainRange.Max + 1e-9))
      return PEAK_STATUS_OUT_OF_RANGE;
    // The host's gain enters when a frame is rendered in peak_Acquisition_WaitForFrame, not in
    // Process, so frames already fetched keep their brightness.
    c.HostGain = Value;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_Gain_Get(TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double* Value) {
  return OnCamera("peak_IPL_Gain_Get", Camera, [&](Call& call, camsim::Camera& c) {
    call << Channel;
    if (Channel != PEAK_GAIN_CHANNEL_MASTER) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (Value == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Value = c.HostGain;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_AutoBrightness_ROI_Mode_Set(TPeak_Camera_Handle Camera,
                                                  TPeak_Auto_Feature_ROI_Mode Mode) {
  return OnCamera("peak_IPL_AutoBrightness_ROI_Mode_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    c.HostAutoROI = Mode;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_AutoBrightness_Exposure_Mode_Set(TPeak_Camera_Handle Camera,
                                                       TPeak_Auto_Feature_Mode Mode) {
  return OnCamera("peak_IPL_AutoBrightness_Exposure_Mode_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    // No model setting is asked, so automatic exposure on the host is offered by every camera,
    // unlike automatic gain.
    if (!IsMode(Mode)) return PEAK_STATUS_INVALID_PARAMETER;
    c.HostAutoExposure = Mode;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_AutoBrightness_Exposure_Mode_Get(TPeak_Camera_Handle Camera,
                                                       TPeak_Auto_Feature_Mode* Mode) {
  return OnCamera("peak_IPL_AutoBrightness_Exposure_Mode_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (Mode == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Mode = static_cast<TPeak_Auto_Feature_Mode>(c.HostAutoExposure);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_AutoBrightness_Gain_Mode_Set(TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode Mode) {
  return OnCamera("peak_IPL_AutoBrightness_Gain_Mode_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << Mode;
    // Only a camera without any automatic gain refuses. One with its own automatic gain accepts
    // the host's as well, and both modes can be set side by side.
    if (c.M.AutoGain == AutoGainKind::None) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (!IsMode(Mode)) return PEAK_STATUS_INVALID_PARAMETER;
    c.HostAutoGain = Mode;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_AutoBrightness_Gain_Mode_Get(TPeak_Camera_Handle Camera,
                                                   TPeak_Auto_Feature_Mode* Mode) {
  return OnCamera("peak_IPL_AutoBrightness_Gain_Mode_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (c.M.AutoGain == AutoGainKind::None) return PEAK_STATUS_NOT_IMPLEMENTED;
    if (Mode == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Mode = static_cast<TPeak_Auto_Feature_Mode>(c.HostAutoGain);
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_IPL_Mirror_UpDown_Enable(TPeak_Camera_Handle Camera, TPeak_Bool Enabled) {
  return OnCamera("peak_IPL_Mirror_UpDown_Enable", Camera, [&](Call& call, camsim::Camera& c) {
    // The cast makes the journal show a number whatever type stands behind TPeak_Bool.
    call << int(Enabled);
    if (!c.M.Mirror) return PEAK_STATUS_NOT_IMPLEMENTED;
    // Any value other than 0 switches the mirror on. It shows in frames processed afterwards; raw
    // frames stay unmirrored.
    c.MirrorY = Enabled != 0;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Bool peak_IPL_Mirror_UpDown_IsEnabled(TPeak_Camera_Handle Camera) {
  return Query("peak_IPL_Mirror_UpDown_IsEnabled", Camera, PEAK_FALSE,
               [](camsim::Camera& c) { return c.MirrorY ? PEAK_TRUE : PEAK_FALSE; });
}

TPeak_Status peak_IPL_Mirror_LeftRight_Enable(TPeak_Camera_Handle Camera, TPeak_Bool Enabled) {
  return OnCamera("peak_IPL_Mirror_LeftRight_Enable", Camera, [&](Call& call, camsim::Camera& c) {
    call << int(Enabled);
    if (!c.M.Mirror) return PEAK_STATUS_NOT_IMPLEMENTED;
    // Left-right swaps columns and so sets MirrorX, while up-down swaps rows and sets MirrorY.
    c.MirrorX = Enabled != 0;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Bool peak_IPL_Mirror_LeftRight_IsEnabled(TPeak_Camera_Handle Camera) {
  return Query("peak_IPL_Mirror_LeftRight_IsEnabled", Camera, PEAK_FALSE,
               [](camsim::Camera& c) { return c.MirrorX ? PEAK_TRUE : PEAK_FALSE; });
}

TPeak_Status peak_IPL_ProcessFrame(TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame,
                                   TPeak_Frame_Handle* Processed) {
  return OnCamera("peak_IPL_ProcessFrame", Camera, [&](Call&, camsim::Camera& c) {
    if (Processed == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *Processed = nullptr;
    camsim::Frame* raw = FindFrame(Frame);
    if (raw == nullptr) return PEAK_STATUS_INVALID_HANDLE;
    // The result is a second frame beside the raw one, and the client has to release both.
    auto out = std::make_unique<camsim::Frame>();
    Process(c, *raw, *out);
    *Processed = out.get();
    // The list owns the new frame from here on; until then a failing allocation frees it by
    // itself.
    Sim().Frames().push_back(std::move(out));
    return PEAK_STATUS_SUCCESS;
  });
}

#ifndef PEAKSIM_WITHOUT_PROCESS_INPLACE
// Defining PEAKSIM_WITHOUT_PROCESS_INPLACE leaves this entry point out of the library.
TPeak_Status peak_IPL_ProcessFrameInplace(TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame) {
  return OnCamera("peak_IPL_ProcessFrameInplace", Camera, [&](Call&, camsim::Camera& c) {
    camsim::Frame* f = FindFrame(Frame);
    if (f == nullptr) return PEAK_STATUS_INVALID_HANDLE;
    // Process reads the old pixels while it writes the new ones, so it needs a separate target.
    // Moving the result into the same Frame object keeps the caller's handle valid, but the pixel
    // address and size change: 1280 x 1024 grows from 1310720 to 5242880 bytes in a 4-byte format.
    // Ask peak_Frame_GetInfo again afterwards.
    camsim::Frame out;
    Process(c, *f, out);
    *f = std::move(out);
    return PEAK_STATUS_SUCCESS;
  });
}
#endif

TPeak_Access_Status peak_Binning_GetAccessStatus(TPeak_Camera_Handle Camera) {
  return Query("peak_Binning_GetAccessStatus", Camera, PEAK_ACCESS_NOT_AVAILABLE, [](camsim::Camera& c) {
    // A single factor leaves nothing to choose, so binning is then reported as read-only.
    return c.M.Binning.size() > 1 ? PEAK_ACCESS_READWRITE : PEAK_ACCESS_READONLY;
  });
}

// Both axes share the model's one list; the name is passed in so that the journal and the faults
// still tell the two entry points apart.
static TPeak_Status BinningList(const char* name, TPeak_Camera_Handle Camera, uint32_t* List, size_t* Count) {
  return OnCamera(name, Camera, [&](Call&, camsim::Camera& c) {
    if (Count == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    const auto& list = c.M.Binning;
    if (List == nullptr) {
      *Count = list.size();
      return PEAK_STATUS_SUCCESS;
    }
    if (*Count < list.size()) return PEAK_STATUS_BUFFER_TOO_SMALL;
    std::copy(list.begin(), list.end(), List);
    *Count = list.size();
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Status peak_Binning_FactorX_GetList(TPeak_Camera_Handle Camera, uint32_t* List, size_t* Count) {
  return BinningList("peak_Binning_FactorX_GetList", Camera, List, Count);
}

TPeak_Status peak_Binning_FactorY_GetList(TPeak_Camera_Handle Camera, uint32_t* List, size_t* Count) {
  return BinningList("peak_Binning_FactorY_GetList", Camera, List, Count);
}

TPeak_Status peak_Binning_Set(TPeak_Camera_Handle Camera, uint32_t FactorX, uint32_t FactorY) {
  return OnCamera("peak_Binning_Set", Camera, [&](Call& call, camsim::Camera& c) {
    call << FactorX << FactorY;
    const auto& list = c.M.Binning;
    // Both factors must be in the list before any adjustment, so an unknown Y factor is refused
    // even where it would be replaced by the X factor.
    if (std::find(list.begin(), list.end(), FactorX) == list.end() ||
        std::find(list.begin(), list.end(), FactorY) == list.end())
      return PEAK_STATUS_OUT_OF_RANGE;
    if (c.Started) return PEAK_STATUS_ACCESS_DENIED;
    TPeak_Status status = PEAK_STATUS_SUCCESS;
    // On such a camera a request for 2 and 4 becomes 2 and 2, and the status tells the client to
    // read the factors back.
    if (c.M.BinningSymmetric && FactorX != FactorY) {
      FactorY = FactorX;
      status = PEAK_STATUS_VALUE_ADJUSTED;
    }
    c.BinX = FactorX;
    c.BinY = FactorY;
    // A new binning gives the whole sensor again.
    c.RoiX = c.RoiY = 0;
    // The binned size follows from the factors, so these lines must come after BinX and BinY are
    // set. A client that wants a smaller region has to set it again after each change of binning.
    c.RoiW = c.BinnedWidth();
    c.RoiH = c.BinnedHeight();
    return status;
  });
}

TPeak_Status peak_Binning_Get(TPeak_Camera_Handle Camera, uint32_t* FactorX, uint32_t* FactorY) {
  return OnCamera("peak_Binning_Get", Camera, [&](Call&, camsim::Camera& c) {
    if (FactorX == nullptr || FactorY == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    *FactorX = c.BinX;
    *FactorY = c.BinY;
    return PEAK_STATUS_SUCCESS;
  });
}

TPeak_Access_Status peak_GFA_Feature_GetAccessStatus(TPeak_Camera_Handle Camera, TPeak_GFA_Module Module,
                                                     const char* Feature) {
  return Query("peak_GFA_Feature_GetAccessStatus", Camera, PEAK_ACCESS_NOT_AVAILABLE, [&](camsim::Camera&) {
    // One feature of the remote device is known, and its name must match in case as well.
    // peak_GFA_Float_Get tests the same pair, so extend both together.
    return Module == PEAK_GFA_MODULE_REMOTE_DEVICE && Feature != nullptr &&
                   std::strcmp(Feature, "SensorPixelWidth") == 0
               ? PEAK_ACCESS_READONLY
               : PEAK_ACCESS_NOT_AVAILABLE;
  });
}

TPeak_Status peak_GFA_Float_Get(TPeak_Camera_Handle Camera, TPeak_GFA_Module Module, const char* Feature,
                                double* Value) {
  return OnCamera("peak_GFA_Float_Get", Camera, [&](Call& call, camsim::Camera& c) {
    // Streamed before the null check below, so a null name is replaced by an empty text for the
    // journal.
    call << (Feature ? Feature : "");
    if (Value == nullptr || Feature == nullptr) return PEAK_STATUS_INVALID_PARAMETER;
    if (Module != PEAK_GFA_MODULE_REMOTE_DEVICE || std::strcmp(Feature, "SensorPixelWidth") != 0)
      return PEAK_STATUS_NOT_IMPLEMENTED;
    *Value = c.M.PixelSize;
    return PEAK_STATUS_SUCCESS;
  });
}

// The calls the program only looks up.
#define PEAKSIM_UNUSED_BODY(name)       \
  TPeak_Status name() {                 \
    return PEAK_STATUS_NOT_IMPLEMENTED; \
  }
// The entry points with real bodies above expand to nothing in this second pass over the table.
#define PEAKSIM_NOTHING(...)
// Each entry point that is only looked up gets a body, so that the binding finds its name. These
// bodies take no lock and leave neither a journal line nor a last error.
VSK_PEAK_ENTRY_POINTS(PEAKSIM_NOTHING, PEAKSIM_UNUSED_BODY)

}  // extern "C"
