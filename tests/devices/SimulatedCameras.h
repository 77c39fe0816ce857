/*
 * Opens a camera simulation library by path, looks up its C control functions by name and wraps
 * them in C++ calls, next to helpers that give two library paths and check a picture of the test
 * pattern. The constructor fills a table of function pointers, and the methods call straight
 * through them without a null check, so a test asks Ok() first. Settings, faults and journal live
 * in the library rather than in the object, and the object neither configures nor resets them by
 * itself: what one test leaves stays until Configure, Reset or a Clear call.
 */
#pragma once
// Reaches the control calls of our simulated camera libraries (the same file opened again shares
// its state with the one the program's binding loaded).

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

#include "devices/camerasim/CameraSimControl.h"
#include "platform/DynamicLibrary.h"

namespace vsk::test {

inline std::filesystem::path SimulatedUEyePath() {
  return std::filesystem::path(VSK_BIN_DIR) / "uEyeSim.so";
}
inline std::filesystem::path SimulatedPeakPath() {
  return std::filesystem::path(VSK_BIN_DIR) / "IDSPeakSim.so";
}

// The test pattern: the sensor's quadrants in four grey levels.
inline void ExpectQuadrants(const QImage& image, bool mirrorX = false) {
  // A fatal assertion returns from this helper only; the calling test goes on after it.
  ASSERT_FALSE(image.isNull());
  const int w = image.width(), h = image.height();
  const int left = mirrorX ? 1 : 0, right = mirrorX ? 0 : 1;
  // The middle of each quadrant, well away from the borders between them, in the order top left,
  // top right, bottom left, bottom right. A 640 x 480 image is read at (160,120), (480,120),
  // (160,360) and (480,360).
  const QPoint at[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  // Mirroring swaps the columns and leaves the rows: the expected indices are 0, 1, 2, 3 normally
  // and 1, 0, 3, 2 with mirrorX.
  const int level[4] = {kCameraSimLevels[left], kCameraSimLevels[right], kCameraSimLevels[2 + left],
                        kCameraSimLevels[2 + right]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixel(at[i]), qRgb(level[i], level[i], level[i])) << i;
}

class CameraSimControl {
 public:
  explicit CameraSimControl(const std::filesystem::path& library) {
    std::string error;
    FLibrary = DynamicLibrary::Open(library, &error);
    if (!FLibrary) {
      ADD_FAILURE() << error;
      return;
    }
    Bind(FConfigure, "CameraSim_Configure");
    Bind(FReset, "CameraSim_Reset");
    Bind(FSet, "CameraSim_Set");
    Bind(FGet, "CameraSim_Get");
    Bind(FInject, "CameraSim_InjectError");
    Bind(FClearFaults, "CameraSim_ClearFaults");
    Bind(FJournal, "CameraSim_GetJournal");
    Bind(FClearJournal, "CameraSim_ClearJournal");
    Bind(FHeld, "CameraSim_FramesHeld");
    Bind(FDelivered, "CameraSim_FramesDelivered");
    Bind(FWatch, "CameraSim_WatchThread");
    Bind(FWatched, "CameraSim_GetWatchedCalls");
  }
  // False after a failed open, when every pointer is still null. Of the functions only Configure
  // and the journal are looked at; another missing export shows just as the failure that Bind
  // reported.
  bool Ok() const { return FLibrary && FConfigure && FJournal; }

  // Replaces the cameras; fails the test on a configuration error.
  void Configure(const std::string& text) {
    char error[256] = {};
    if (FConfigure(text.c_str(), error, sizeof error) != 0) ADD_FAILURE() << "configuration: " << error;
  }
  // The configuration's error text, empty when it was taken.
  std::string TryConfigure(const std::string& text) {
    char error[256] = {};
    return FConfigure(text.c_str(), error, sizeof error) == 0 ? std::string() : std::string(error);
  }
  void Reset() { FReset(); }
  bool Set(const std::string& serial, const std::string& key, const std::string& value) {
    return FSet(serial.c_str(), key.c_str(), value.c_str()) == 0;
  }
  // Asks for the size first, then fetches the text. The size counts the terminating zero, which is
  // cut off again: "12" gives n = 3 and a string of 2 characters. An empty value has n = 1 and
  // returns "", while "?" stands for a size of zero or less.
  std::string Get(const std::string& serial, const std::string& key) {
    const int32_t n = FGet(serial.c_str(), key.c_str(), nullptr, 0);
    if (n <= 0) return "?";
    std::string value(static_cast<size_t>(n), '\0');
    FGet(serial.c_str(), key.c_str(), value.data(), n);
    value.resize(static_cast<size_t>(n - 1));
    return value;
  }
  // The default count differs from that of SimulatedDAQmx::InjectError: -1 here, 1 there.
  void Inject(const std::string& function, int32_t code, int32_t skip = 0, int32_t count = -1) {
    FInject(function.c_str(), code, skip, count);
  }
  void ClearFaults() { FClearFaults(); }
  std::string Journal() { return Text(FJournal); }
  // The calling thread is watched from now on; the entry points it called since, a name a line.
  void WatchThread() { FWatch(); }
  std::string WatchedCalls() { return Text(FWatched); }
  void ClearJournal() { FClearJournal(); }
  int32_t FramesHeld() { return FHeld(); }
  int64_t FramesDelivered() { return FDelivered(); }
  // How often the journal holds a line that begins with `call`.
  int Calls(const std::string& call) {
    // The newline put in front lets the first line match like the others. The match is by prefix,
    // so in a journal of "Open 1", "OpenAll" and "Close" the call "Open" counts 2; a longer prefix
    // narrows it.
    const std::string j = "\n" + Journal();
    int n = 0;
    for (size_t at = j.find("\n" + call); at != std::string::npos; at = j.find("\n" + call, at + 1)) ++n;
    return n;
  }

 private:
  // Serves both the journal and the watched calls, whose getters share one signature. The reported
  // length includes the terminating zero, hence the cut by one; a getter that fails gives an empty
  // string.
  static std::string Text(decltype(&CameraSim_GetJournal) Read) {
    int32_t length = 0;
    Read(nullptr, &length);
    std::string text(static_cast<size_t>(length), '\0');
    if (Read(text.data(), &length) != 0) return {};
    text.resize(static_cast<size_t>(length - 1));
    return text;
  }
  template <typename Fn>
  void Bind(Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(FLibrary->Symbol(name));
    if (fn == nullptr) ADD_FAILURE() << name << " not exported";
  }
  // Kept for the object's whole life, because the pointers below lead into this library.
  std::unique_ptr<DynamicLibrary> FLibrary;
  decltype(&CameraSim_Configure) FConfigure = nullptr;
  decltype(&CameraSim_Reset) FReset = nullptr;
  decltype(&CameraSim_Set) FSet = nullptr;
  decltype(&CameraSim_Get) FGet = nullptr;
  decltype(&CameraSim_InjectError) FInject = nullptr;
  decltype(&CameraSim_ClearFaults) FClearFaults = nullptr;
  decltype(&CameraSim_GetJournal) FJournal = nullptr;
  decltype(&CameraSim_ClearJournal) FClearJournal = nullptr;
  decltype(&CameraSim_FramesHeld) FHeld = nullptr;
  decltype(&CameraSim_FramesDelivered) FDelivered = nullptr;
  decltype(&CameraSim_WatchThread) FWatch = nullptr;
  decltype(&CameraSim_GetWatchedCalls) FWatched = nullptr;
};

}  // namespace vsk::test
