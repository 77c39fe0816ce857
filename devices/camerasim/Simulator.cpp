#include "devices/camerasim/Simulator.h"

#include "devices/camerasim/CameraSimControl.h"
#include "libs/simbench/SimBench.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace camsim {

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    parts.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool ParseDouble(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(v);
}

bool ParseInt(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoll(s.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

bool ParseBool(const std::string& s, bool& v) {
  const std::string l = Lower(s);
  if (l == "yes" || l == "true" || l == "1" || l == "on") return v = true, true;
  if (l == "no" || l == "false" || l == "0" || l == "off") return v = false, true;
  return false;
}

bool ParseRange(const std::string& s, Range& r) {
  const auto p = SplitList(s);
  return p.size() == 3 && ParseDouble(p[0], r.Min) && ParseDouble(p[1], r.Max) && ParseDouble(p[2], r.Inc) &&
         r.Min <= r.Max && r.Inc >= 0;
}

template <typename T>
bool ParseUInt(const std::string& s, T& v) {
  int64_t i = 0;
  if (!ParseInt(s, i) || i < 0 || i > int64_t(UINT32_MAX)) return false;
  v = static_cast<T>(i);
  return true;
}

bool ParsePair(const std::string& s, uint32_t& a, uint32_t& b) {
  const auto p = SplitList(s);
  return p.size() == 2 && ParseUInt(p[0], a) && ParseUInt(p[1], b);
}

// One key of a camera's section.
bool SetModelKey(Model& m, const std::string& key, const std::string& value) {
  const std::string k = Lower(key);
  double d = 0;
  int64_t i = 0;
  if (k == "model") return m.ModelName = value, !value.empty();
  if (k == "serial") return m.Serial = value, !value.empty();
  if (k == "sensor") return m.Sensor = value, true;
  if (k == "deviceid") return ParseUInt(value, m.DeviceId);
  if (k == "id") return ParseInt(value, i) && i > 0 && (m.Id = static_cast<uint64_t>(i), true);
  if (k == "type") return ParseInt(value, i) && (m.Type = static_cast<int32_t>(i), true);
  if (k == "width") return ParseUInt(value, m.Width) && m.Width > 0 && m.Width <= 16384;
  if (k == "height") return ParseUInt(value, m.Height) && m.Height > 0 && m.Height <= 16384;
  if (k == "pixelsize") return ParseDouble(value, m.PixelSize) && m.PixelSize > 0;
  if (k == "umperpixel") return ParseDouble(value, m.UmPerPixel) && m.UmPerPixel > 0;
  if (k == "view") {
    const std::string v = Lower(value);
    if (v == "pattern") return m.View = Model::ViewKind::Pattern, true;
    if (v == "sample") return m.View = Model::ViewKind::Sample, true;
    if (v == "spot") return m.View = Model::ViewKind::Spot, true;
    if (v == "led") return m.View = Model::ViewKind::Led, true;
    if (v == "airy") return m.View = Model::ViewKind::Airy, true;
    if (v == "pinhole_camera") return m.View = Model::ViewKind::PinholeCamera, true;
    if (v == "beam_camera") return m.View = Model::ViewKind::BeamCamera, true;
    if (v == "focus_camera") return m.View = Model::ViewKind::FocusCamera, true;
    return false;
  }
  if (k == "brightness") return ParseDouble(value, m.Brightness) && m.Brightness >= 0;
  if (k == "bus") return ParseInt(value, i) && (m.Bus = static_cast<int32_t>(i), true);
  if (k == "pixelclock") return ParseDouble(value, m.PixelClock) && m.PixelClock > 0;
  if (k == "pixelclockrange") return ParseRange(value, m.PixelClockRange) && (m.PixelClockList.clear(), true);
  if (k == "pixelclocklist") {
    m.PixelClockList.clear();
    for (const auto& p : SplitList(value)) {
      if (!ParseDouble(p, d) || d <= 0) return false;
      m.PixelClockList.push_back(d);
    }
    return !m.PixelClockList.empty();
  }
  if (k == "optimalpixelclock") return ParseDouble(value, m.OptimalPixelClock);
  if (k == "maxframerate") return ParseDouble(value, m.MaxFrameRate) && m.MaxFrameRate > 0;
  if (k == "framerate") return ParseDouble(value, m.FrameRate) && m.FrameRate > 0;
  if (k == "exposurerange") return ParseRange(value, m.ExposureRange);
  if (k == "exposure") return ParseDouble(value, m.Exposure) && m.Exposure > 0;
  if (k == "fineexposure") return ParseBool(value, m.FineExposure);
  if (k == "gaintypes") {
    m.CombinedGain = m.AnalogGain = m.DigitalGain = false;
    for (const auto& p : SplitList(Lower(value))) {
      if (p == "combined")
        m.CombinedGain = true;
      else if (p == "analog")
        m.AnalogGain = true;
      else if (p == "digital")
        m.DigitalGain = true;
      else if (!p.empty())
        return false;
    }
    return true;
  }
  if (k == "gainrange") return ParseRange(value, m.GainRange);
  if (k == "analoggainrange") return ParseRange(value, m.AnalogGainRange);
  if (k == "digitalgainrange") return ParseRange(value, m.DigitalGainRange);
  if (k == "iplgainrange") return ParseRange(value, m.HostGainRange);
  if (k == "autogain") {
    const std::string l = Lower(value);
    bool b = false;
    if (l == "camera" || (ParseBool(l, b) && b)) return m.AutoGain = AutoGainKind::Camera, true;
    if (l == "host") return m.AutoGain = AutoGainKind::Host, true;
    if (l == "none" || ParseBool(l, b)) return m.AutoGain = AutoGainKind::None, true;
    return false;
  }
  if (k == "autoframerate") return ParseBool(value, m.AutoFrameRate);
  if (k == "gainboost") return ParseBool(value, m.GainBoost);
  if (k == "mirror") return ParseBool(value, m.Mirror);
  if (k == "shuttermodes") return ParseBool(value, m.ShutterModes);
  if (k == "shuttermode") return ParseUInt(value, m.ShutterMode);
  if (k == "binning") {
    m.Binning.clear();
    for (const auto& p : SplitList(value)) {
      uint32_t f = 0;
      if (!ParseUInt(p, f) || f == 0 || f > 16) return false;
      m.Binning.push_back(f);
    }
    return true;
  }
  if (k == "binningsymmetric") return ParseBool(value, m.BinningSymmetric);
  if (k == "roi") return ParseBool(value, m.ROIWritable);
  if (k == "roioffsetstep") return ParsePair(value, m.ROIOffsetStepX, m.ROIOffsetStepY);
  if (k == "roisizemin") return ParsePair(value, m.ROISizeMinX, m.ROISizeMinY);
  if (k == "roisizestep") return ParsePair(value, m.ROISizeStepX, m.ROISizeStepY);
  if (k == "frames") return ParseBool(value, m.Frames);
  if (k == "incompleteevery") return ParseUInt(value, m.IncompleteEvery);
  if (k == "inuse") return ParseBool(value, m.InUse);
  return false;
}

std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

void Camera::PowerUp() {
  PixelClock = M.PixelClock;
  FrameRate = M.FrameRate;
  Exposure = M.Exposure;
  MirrorX = MirrorY = false;
  MasterGain = 0;
  GainBoostOn = AutoGainOn = AutoShutterOn = AutoFrameRateOn = false;
  ShutterMode = M.ShutterMode;
  DisplayMode = 1;
  Capturing = TestImage = false;
  AOIX = AOIY = 0;
  AOIW = M.Width;
  AOIH = M.Height;
  BinX = BinY = 1;
  RoiX = RoiY = 0;
  RoiW = M.Width;
  RoiH = M.Height;
  Gain = M.GainRange.Min;
  Analog = M.AnalogGainRange.Min;
  Digital = M.DigitalGainRange.Min;
  HostGain = M.HostGainRange.Min;
  CameraAutoGain = HostAutoGain = HostAutoExposure = 1;  // off
  HostAutoROI = 0;
  HostFormat = 0x01080001;
  Started = false;
  FramesLeft = 0;
}

double Camera::FrameRateLimit(uint32_t pixelsPerFrame) const {
  // A row readout of one pixel per clock tick, with a little overhead per frame.
  const double byClock = pixelsPerFrame == 0 ? M.MaxFrameRate : PixelClock * 1e6 / (pixelsPerFrame * 1.05);
  return std::max(0.1, std::min(M.MaxFrameRate, byClock));
}

uint8_t PatternLevel(const Model& m, uint64_t sx, uint64_t sy) {
  const int quadrant = (sx >= m.Width / 2 ? 1 : 0) + (sy >= m.Height / 2 ? 2 : 0);
  return kCameraSimLevels[quadrant];
}

void RenderPattern(const Model& m, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t binX,
                   uint32_t binY, bool mirrorX, bool mirrorY, int bytesPerPixel, uint8_t* out, size_t pitch,
                   double light) {
  // The bench's view of the region, centred on the sensor's middle: a sample of 1 M counts/s is
  // white over a dark grey background; the spot is white at its centre.
  std::vector<float> view;
  if (m.View != Model::ViewKind::Pattern && w > 0 && h > 0) {
    view.resize(size_t(w) * h);
    const double step = m.UmPerPixel;
    const double fx = (static_cast<double>(x0) * binX - m.Width / 2.0) * step;
    const double fy = (static_cast<double>(y0) * binY - m.Height / 2.0) * step;
    // The kinds in the order of the enumeration, after the pattern.
    const int kind = static_cast<int>(m.View) - static_cast<int>(Model::ViewKind::Sample);
    if (SimBench_View(kind, fx, fy, step * binX, step * binY, static_cast<int>(w), static_cast<int>(h),
                      view.data()) != 0)
      view.clear();
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t ry = mirrorY ? h - 1 - y : y;
    uint8_t* row = out + size_t(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t rx = mirrorX ? w - 1 - x : x;
      uint8_t level = 0;
      if (view.empty()) {
        level = PatternLevel(m, uint64_t(x0 + rx) * binX, uint64_t(y0 + ry) * binY);
      } else {
        const double v = view[size_t(ry) * w + rx];
        const double peak = m.Brightness > 0 ? m.Brightness * light : 255;
        const double scaled = m.View == Model::ViewKind::Sample ? 16 + 239 * v / 1e6 : peak * v;
        level = static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
      }
      if (bytesPerPixel == 1) {
        row[x] = level;
      } else {
        uint8_t* p = row + size_t(x) * 4;
        p[0] = p[1] = p[2] = level;
        p[3] = 0;
      }
    }
  }
}

Simulator::Simulator(const char* defaultConfiguration, const char* configVariable, bool uEye)
    : FDefault(defaultConfiguration), FUEye(uEye) {
  std::string error;
  std::string text = FDefault;
  bool fromFile = false;
  if (const char* file = std::getenv(configVariable); file != nullptr && *file != '\0') {
    if (std::filesystem::path(file).is_absolute()) {
      std::ifstream in(file);
      if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        fromFile = true;
      }
    }
  }
  if (Configure(text, error) != 0 && fromFile) Configure(FDefault, error);
}

Camera* Simulator::BySerial(const std::string& serial) {
  for (Camera& c : FCameras)
    if (c.M.Serial == serial) return &c;
  return nullptr;
}

int32_t Simulator::Injected(const std::string& function) {
  auto it = FFaults.find(function);
  if (it == FFaults.end()) return 0;
  Fault& f = it->second;
  if (f.Skip > 0) {
    --f.Skip;
    return 0;
  }
  if (f.Count == 0) return 0;
  if (f.Count > 0) --f.Count;
  return f.Code;
}

void Simulator::Journal(std::string line) {
  SimBench_Entered(line.substr(0, line.find(' ')).c_str());
  FJournal.push_back(std::move(line));
  // A live view runs for long: keep the recent calls only.
  while (FJournal.size() > 20000) FJournal.pop_front();
}

bool Simulator::SetGlobal(const std::string& key, const std::string& value, std::string& error) {
  const std::string k = Lower(key);
  if (k == "version") {
    std::vector<uint32_t> parts;
    size_t start = 0;
    while (true) {
      const size_t dot = value.find('.', start);
      uint32_t part = 0;
      if (!ParseUInt(Trim(value.substr(start, dot == std::string::npos ? std::string::npos : dot - start)),
                     part))
        return error = "bad version", false;
      parts.push_back(part);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    FVersionParts = parts;
    parts.resize(4, 0);
    FVersionWord = (parts[0] & 255) << 24 | (parts[1] & 255) << 16 | (parts[2] & 65535);
    return true;
  }
  if (k == "initstatus") {
    int64_t i = 0;
    if (!ParseInt(value, i)) return error = "bad status", false;
    FInitStatus = static_cast<int32_t>(i);
    return true;
  }
  return error = "unknown key " + key, false;
}

int32_t Simulator::Configure(const std::string& text, std::string& error) {
  std::vector<Camera> cameras;
  const auto oldWord = FVersionWord;
  const auto oldParts = FVersionParts;
  const auto oldInit = FInitStatus;
  FVersionWord = 0;
  FVersionParts.clear();
  FInitStatus = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    FVersionWord = oldWord;
    FVersionParts = oldParts;
    FInitStatus = oldInit;
    return -1;
  };
  while (std::getline(in, line)) {
    ++number;
    const size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("bad section");
      Camera c;
      const size_t place = cameras.size() + 1;
      c.M.Serial = "410300000" + std::to_string(place);
      c.M.DeviceId = static_cast<uint32_t>(place);
      c.M.Id = 4096 + place;
      cameras.push_back(std::move(c));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("no '='");
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    std::string why;
    if (cameras.empty()) {
      if (!SetGlobal(key, value, why)) return fail(why);
    } else if (!SetModelKey(cameras.back().M, key, value)) {
      return fail("bad " + key + " = " + value);
    }
  }
  for (Camera& c : cameras) {
    if (c.M.Sensor.empty()) c.M.Sensor = c.M.ModelName;
    c.PowerUp();
  }
  FCameras = std::move(cameras);
  FFaults.clear();
  FJournal.clear();
  FFrames.clear();
  FDelivered = 0;
  FWake.notify_all();
  return 0;
}

int32_t Simulator::Reset() {
  std::string error;
  return Configure(FDefault, error);
}

int32_t Simulator::Set(const std::string& serial, const std::string& key, const std::string& value) {
  std::string why;
  if (serial.empty()) return SetGlobal(key, value, why) ? 0 : -1;
  Camera* c = BySerial(serial);
  if (c == nullptr) return -1;
  Model m = c->M;
  if (!SetModelKey(m, key, value)) return -1;
  c->M = m;
  // Power-up values that are set while running take effect at once.
  const std::string k = Lower(key);
  if (k == "pixelclock") c->PixelClock = m.PixelClock;
  if (k == "framerate") c->FrameRate = m.FrameRate;
  if (k == "exposure") c->Exposure = m.Exposure;
  if (k == "shuttermode") c->ShutterMode = m.ShutterMode;
  FWake.notify_all();
  return 0;
}

int32_t Simulator::Get(const std::string& serial, const std::string& key, std::string& value) {
  Camera* c = BySerial(serial);
  if (c == nullptr) return -1;
  const std::string k = Lower(key);
  if (k == "pixelclock")
    value = Num(c->PixelClock);
  else if (k == "framerate")
    value = Num(c->FrameRate);
  else if (k == "exposure")
    value = Num(c->Exposure);
  else if (k == "gain")
    value = FUEye ? std::to_string(c->MasterGain) : Num(c->Gain);
  else if (k == "analoggain")
    value = Num(c->Analog);
  else if (k == "digitalgain")
    value = Num(c->Digital);
  else if (k == "hostgain")
    value = Num(c->HostGain);
  else if (k == "binningx")
    value = std::to_string(c->BinX);
  else if (k == "binningy")
    value = std::to_string(c->BinY);
  else if (k == "roi")
    value = FUEye ? std::to_string(c->AOIX) + "," + std::to_string(c->AOIY) + "," + std::to_string(c->AOIW) +
                        "," + std::to_string(c->AOIH)
                  : std::to_string(c->RoiX) + "," + std::to_string(c->RoiY) + "," + std::to_string(c->RoiW) +
                        "," + std::to_string(c->RoiH);
  else if (k == "mirrorx")
    value = std::to_string(int(c->MirrorX));
  else if (k == "mirrory")
    value = std::to_string(int(c->MirrorY));
  else if (k == "autogain")
    value = FUEye ? std::to_string(int(c->AutoGainOn))
                  : std::to_string(c->CameraAutoGain != 1 || c->HostAutoGain != 1 ? 1 : 0);
  else if (k == "autoexposure")
    value = FUEye ? std::to_string(int(c->AutoShutterOn)) : std::to_string(c->HostAutoExposure != 1 ? 1 : 0);
  else if (k == "gainboost")
    value = std::to_string(int(c->GainBoostOn));
  else if (k == "shuttermode")
    value = std::to_string(c->ShutterMode);
  else if (k == "displaymode")
    value = std::to_string(c->DisplayMode);
  else if (k == "capturing")
    value = std::to_string(int(c->Capturing || c->Started));
  else if (k == "open")
    value = std::to_string(int(c->Open));
  else if (k == "pixelformat")
    value = std::to_string(c->HostFormat);
  else
    return -1;
  return static_cast<int32_t>(value.size() + 1);
}

int32_t Simulator::InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count) {
  if (function.empty() || skip < 0 || count < -1) return -1;
  FFaults[function] = Fault{code, skip, count};
  return 0;
}

void Simulator::ClearFaults() {
  FFaults.clear();
}

std::string Simulator::JournalText() {
  std::string text;
  for (const auto& l : FJournal) text += l + "\n";
  return text;
}

void Simulator::ClearJournal() {
  FJournal.clear();
}

}  // namespace camsim
