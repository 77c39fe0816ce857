#pragma once
// The simulated cameras behind both simulated camera libraries: their configuration, settings and
// frames, the journal and the injected faults. One instance per library, guarded by one mutex;
// waits for frames sleep without it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

using Clock = std::chrono::steady_clock;

struct Range {
  double Min = 0, Max = 0, Inc = 0;
};

enum class AutoGainKind : uint8_t { None, Camera, Host };

// A camera as its configuration describes it.
struct Model {
  std::string ModelName = "SimCam";
  std::string Serial = "0";
  std::string Sensor;
  uint32_t DeviceId = 0;
  uint64_t Id = 0;
  int32_t Type = 0x2101;
  uint32_t Width = 1280, Height = 1024;
  double PixelSize = 5.3;
  int32_t Bus = 3;
  double PixelClock = 86;
  Range PixelClockRange{5, 160, 1};
  std::vector<double> PixelClockList;
  double OptimalPixelClock = 118;
  double MaxFrameRate = 200;
  double FrameRate = 25;
  Range ExposureRange{10, 1e6, 10};
  double Exposure = 10000;
  bool FineExposure = true;
  bool CombinedGain = true, AnalogGain = true, DigitalGain = true;
  Range GainRange{1, 16, 0.01}, AnalogGainRange{1, 4, 0.01}, DigitalGainRange{1, 4, 0.01};
  Range HostGainRange{1, 8, 0.01};
  AutoGainKind AutoGain = AutoGainKind::Camera;
  bool AutoFrameRate = true;
  bool GainBoost = true;
  bool Mirror = true;
  bool ShutterModes = true;
  uint32_t ShutterMode = 0;
  std::vector<uint32_t> Binning{1, 2, 4};
  bool BinningSymmetric = false;
  bool ROIWritable = true;
  uint32_t ROIOffsetStepX = 8, ROIOffsetStepY = 2;
  uint32_t ROISizeMinX = 256, ROISizeMinY = 128;
  uint32_t ROISizeStepX = 16, ROISizeStepY = 2;
  bool Frames = true;
  uint32_t IncompleteEvery = 0;
  bool InUse = false;
  // What the frames show: the test pattern, or through the simulated bench the planted sample
  // under the stage, the laser spot, the pinhole lit by its LED or the laser's Airy rings (at the
  // bench's alignment motors), or what an alignment camera sees of the lasers that shine as the
  // devices steer them: the pinhole camera, the laser-beam
  // camera or the focus camera (SimBench_View's kinds 0 to 6); `UmPerPixel` µm of the field a
  // sensor pixel.
  enum class ViewKind : uint8_t {
    Pattern,
    Sample,
    Spot,
    Led,
    Airy,
    PinholeCamera,
    BeamCamera,
    FocusCamera
  } View = ViewKind::Pattern;
  double UmPerPixel = 0.1;
  // For the spot, LED and Airy views: the grey level of the brightest point per millisecond of
  // exposure at gain factor 1, clipped at 255; 0 shows it at 255 whatever the exposure.
  double Brightness = 0;
};

// One delivered frame of the comfort library: its own copy of the pixels.
struct Frame {
  uint64_t Id = 0;
  uint64_t TimestampNs = 0;
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  uint32_t Format = 0;
  bool Complete = true;
  std::vector<uint8_t> Pixels;
};

// A camera with its current settings.
struct Camera {
  Model M;
  bool Open = false;
  uint32_t Handle = 0;  // uEye handle while open
  // Settings both libraries share.
  double PixelClock = 0, FrameRate = 0, Exposure = 0;
  bool MirrorX = false, MirrorY = false;
  // uEye.
  int32_t MasterGain = 0;
  bool GainBoostOn = false, AutoGainOn = false, AutoShutterOn = false, AutoFrameRateOn = false;
  uint32_t ShutterMode = 0;
  int32_t DisplayMode = 1;
  bool Capturing = false, TestImage = false;
  uint32_t AOIX = 0, AOIY = 0, AOIW = 0, AOIH = 0;
  std::map<int32_t, std::unique_ptr<uint8_t[]>> Memories;
  std::map<int32_t, size_t> MemorySizes;
  std::map<int32_t, uint32_t> MemoryWidths, MemoryHeights, MemoryBits;
  int32_t ActiveMemory = 0;
  int32_t LastError = 0;
  std::string LastErrorText;
  // IDS peak.
  uint32_t BinX = 1, BinY = 1;
  uint32_t RoiX = 0, RoiY = 0, RoiW = 0, RoiH = 0;
  double Gain = 1, Analog = 1, Digital = 1, HostGain = 1;
  int32_t CameraAutoGain = 1, HostAutoGain = 1, HostAutoExposure = 1;
  int32_t HostAutoROI = 0;
  uint32_t HostFormat = 0x01080001;
  bool Started = false;
  uint32_t FramesLeft = 0;
  uint64_t FrameCounter = 0;
  Clock::time_point NextDue{};

  // Resets every setting to power-up.
  void PowerUp();
  uint32_t BinnedWidth() const { return M.Width / BinX; }
  uint32_t BinnedHeight() const { return M.Height / BinY; }
  // The highest frame rate the pixel clock, the region and the configuration allow.
  double FrameRateLimit(uint32_t pixelsPerFrame) const;
};

// The grey level of sensor pixel (sx, sy): the level of its quadrant.
uint8_t PatternLevel(const Model& m, uint64_t sx, uint64_t sy);
// A region of the sensor in grey, one byte a pixel (bytesPerPixel 1) or blue, green, red, 0
// (bytesPerPixel 4), rows `pitch` bytes apart; each output pixel stands for bin × bin sensor
// pixels; mirrors flip within the region.
// `light` is the camera's exposure in ms times its gain factor: with a Brightness, the bench's
// brightest point is Brightness × light grey levels.
void RenderPattern(const Model& m, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t binX,
                   uint32_t binY, bool mirrorX, bool mirrorY, int bytesPerPixel, uint8_t* out, size_t pitch,
                   double light = 0);

class Simulator {
 public:
  // uEye: the settings that Get reports are those of the uEye library.
  Simulator(const char* defaultConfiguration, const char* configVariable, bool uEye);

  std::mutex& Mutex() { return FMutex; }
  std::condition_variable& Wake() { return FWake; }

  // Under the lock.
  std::vector<Camera>& Cameras() { return FCameras; }
  Camera* BySerial(const std::string& serial);
  uint32_t VersionWord() const { return FVersionWord; }
  const std::vector<uint32_t>& VersionParts() const { return FVersionParts; }
  int32_t InitStatus() const { return FInitStatus; }
  // The injected result of this call of `function` (0 when none), counting the call.
  int32_t Injected(const std::string& function);
  void Journal(std::string line);
  int64_t& Delivered() { return FDelivered; }
  std::vector<std::unique_ptr<Frame>>& Frames() { return FFrames; }

  int32_t Configure(const std::string& text, std::string& error);
  int32_t Reset();
  int32_t Set(const std::string& serial, const std::string& key, const std::string& value);
  int32_t Get(const std::string& serial, const std::string& key, std::string& value);
  int32_t InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count);
  void ClearFaults();
  std::string JournalText();
  void ClearJournal();

 private:
  struct Fault {
    int32_t Code = 0;
    int32_t Skip = 0;
    int32_t Count = 0;
  };
  bool SetGlobal(const std::string& key, const std::string& value, std::string& error);

  std::mutex FMutex;
  std::condition_variable FWake;
  const char* FDefault;
  bool FUEye;
  std::vector<Camera> FCameras;
  uint32_t FVersionWord = 0;
  std::vector<uint32_t> FVersionParts;
  int32_t FInitStatus = 0;
  std::map<std::string, Fault> FFaults;
  std::deque<std::string> FJournal;
  int64_t FDelivered = 0;
  std::vector<std::unique_ptr<Frame>> FFrames;
};

// The library's one simulator (each library defines it with its own default configuration).
Simulator& Sim();

// Builds a journal line: the function's name and its arguments separated by blanks.
class Line {
 public:
  explicit Line(const char* function) { FText << function; }
  template <typename T>
  Line& operator<<(const T& value) {
    FText << ' ' << value;
    return *this;
  }
  std::string Text(long long result) const {
    std::string text = FText.str();
    if (result != 0) text += " -> " + std::to_string(result);
    return text;
  }

 private:
  std::ostringstream FText;
};

}  // namespace camsim
