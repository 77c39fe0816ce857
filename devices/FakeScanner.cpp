/*
 * Offers up to eight recorded files as scanners. CheckForFakeScanner notes which recordings exist
 * and registers the class if it finds one; DoGetAvailableDevices lists their connect strings.
 * DoConnect turns such a string back into a file number and loads the image geometry from the
 * file's header. DoCheckScanParameter and DoGetMarkerConfig work on that geometry, so they need a
 * successful connect first. The list of recordings is shared by all instances and has no lock.
 */
#include "devices/FakeScanner.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "data/HeaderEntries.h"
#include "devices/WaitWindow.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

namespace {

struct Recordings {
  std::filesystem::path Folder;
  std::array<std::string, 8> ConnectStrings;
};

// A local static is built on first use, so it is ready even when CheckForFakeScanner runs during
// static initialisation.
Recordings& State() {
  static Recordings recordings;
  return recordings;
}

TScannerClass FakeScannerClass() {
  return ScannerClassOf<TFakeScanner>("TFakeScanner");
}

// Initialising this constant searches the program folder at start-up; the count itself is not
// needed.
[[maybe_unused]] const int32_t kFoundAtStart = CheckForFakeScanner(ProgramFolder());

constexpr const char* kConnectPrefix = "420";

}  // namespace

std::string FakeScannerFileName(int32_t n) {
  return "FAKETCSPC_" + std::to_string(n) + ".wjf";
}

// Each call rewrites all eight slots, so a recording that has gone loses its connect string. The
// class stays registered even if a later search finds nothing.
int32_t CheckForFakeScanner(const std::filesystem::path& Folder) {
  Recordings& r = State();
  r.Folder = Folder;
  int32_t found = 0;
  for (int32_t n = 0; n < 8; ++n) {
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(Folder / FakeScannerFileName(n), ec);
    // File 3 gets "4203", from which DoConnect subtracts 4200 to get 3 again.
    r.ConnectStrings[n] = exists ? kConnectPrefix + std::to_string(n) : std::string();
    found += exists ? 1 : 0;
  }
  if (found > 0) RegisterScannerClass(FakeScannerClass());
  return found;
}

const std::filesystem::path& FakeScannerFolder() {
  return State().Folder;
}

const std::array<std::string, 8>& FakeScannerConnectStrings() {
  return State().ConnectStrings;
}

// The folder is kept, and DoConnect looks at the disk rather than at these strings, so "4203"
// still connects while its file exists.
void ClearFakeScanner() {
  for (std::string& s : State().ConnectStrings) s.clear();
}

TFakeScanner::~TFakeScanner() {
  // Disconnecting here lets virtual calls still reach this class; in the base destructor they no
  // longer would.
  if (IsConnected()) Disconnect();
}

TScannerClass TFakeScanner::ClassType() const {
  return FakeScannerClass();
}

std::vector<std::string> TFakeScanner::DoGetAvailableDevices(std::string&) {
  std::vector<std::string> list;
  const Recordings& r = State();
  for (int32_t n = 0; n < 8; ++n) {
    if (r.ConnectStrings[n].empty()) continue;
    list.push_back(r.ConnectStrings[n]);
    ScanLogOut(ssWarn, GetScannerTypeIdent() + " offers the replay of " +
                           (r.Folder / FakeScannerFileName(n)).string() + " as scanner " +
                           r.ConnectStrings[n]);
  }
  return list;
}

bool TFakeScanner::DoConnect(const std::string& AConnectStr) {
  int32_t value = 0;
  const char* end = AConnectStr.data() + AConnectStr.size();
  // Parsing stops at the first character that is no digit, so the end must be compared too:
  // "4203x" is refused. A number too large for 32 bits sets ec.
  const auto [ptr, ec] = std::from_chars(AConnectStr.data(), end, value);
  if (AConnectStr.empty() || ec != std::errc() || ptr != end) {
    FLastError = "Device not found. (Illegal connect string)";
    return false;
  }
  const int32_t n = value - 4200;
  if (n < 0 || n > 7) {
    FLastError = "Device not found (Number out of range)";
    return false;
  }
  const std::filesystem::path file = FakeScannerFolder() / FakeScannerFileName(n);
  std::error_code fileError;
  if (!std::filesystem::is_regular_file(file, fileError)) {
    FLastError = "Device not found (File not found)";
    return false;
  }
  THeaderEntries header(file.string());
  const int32_t rc = header.LoadHeader("DVTTTR", false);
  if (rc != 0) {
    FLastError = "Error load Header Data " + std::to_string(rc);
    return false;
  }
  auto integer = [&](const char* ident, int64_t fallback) {
    return static_cast<int32_t>(header.GetEntryValueAsInt(ident, -1, fallback));
  };
  // Each connect takes the geometry of its recording alone.
  FLineStart = integer("ImgHdr_LineStart", 0);
  FLineStop = integer("ImgHdr_LineStop", 0);
  FFrameChange = integer("ImgHdr_Frame", 0);
  FPixX = integer("ImgHdr_PixX", 0);
  FPixY = integer("ImgHdr_PixY", 0);
  FScannerIdent = integer("ImgHdr_Ident", 9);
  IsBiDir = header.GetEntryValueAsBool("ImgHdr_BiDirect", -1, false);
  // The header holds micrometres; the scanner works in metres.
  const char* const position[] = {"ImgHdr_X0", "ImgHdr_Y0", "ImgHdr_Z0"};
  // An entry of 250 becomes 0.00025.
  for (int i = 0; i < 3; ++i)
    FPos[i] = static_cast<float>(header.GetEntryValueAsFloat(position[i], -1, 0) * 1e-6);
  SetConnectValues();
  Log(ssWarn, " replays the scan of " + file.string() + "; no scanner hardware is used");
  return true;
}

bool TFakeScanner::DoCheckScanParameter() {
  // Only when both markers are unset are 3 and 2 assumed. With just one set, the check below
  // refuses an image scan.
  if (FLineStart <= 0 && FLineStop <= 0) {
    FLineStart = 3;
    FLineStop = 2;
  }
  TScanParameter& p = *FScanParameter;
  // Without a fast axis no line is scanned, so missing markers or pixels are accepted.
  if ((FLineStart <= 0 || FLineStop <= 0 || FPixX == 0) && p.FastAxis != aiNone) {
    FLastError = "Fake file is not an image file";
    return false;
  }
  p.FastPixels = FPixX;
  p.SlowPixels = FPixY;
  // A line lasts twice its pixel time: 100 pixels of 0.001 s give 0.2 s, and 50 such lines a frame
  // of 10 s.
  p.TimePerLine = p.TimePerPixel * static_cast<float>(FPixX) * 2.0f;
  p.TimePerFrame = p.TimePerLine * static_cast<float>(FPixY);
  return true;
}

bool TFakeScanner::DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  // Set before CheckScanParameter, so the check already sees the recording's direction.
  FScanParameter->IsBidirectional = IsBiDir;
  if (OnAddHeaderEntry) {
    OnAddHeaderEntry(this, "FakeScanner", -1, vtBoolean, true);
    OnAddHeaderEntry(this, "ImgHdr_Ident", -1, vtInteger, int64_t{FScannerIdent});
  }
  const bool result = CheckScanParameter();
  if (FConfigParameter->GetBoolValue("FakeLearning", false)) {
    const TWaitWindowCloser closer;
    // Seconds become whole milliseconds: 2.5 gives 2500.
    const auto ms =
        static_cast<int64_t>(std::lround(FConfigParameter->GetFloatValue("LearningTime", 0) * 1000.0));
    WaitInSteps(ms, [] {
      if (TWaitWindow* w = WaitWindow()) w->SetStep(2, 4, "Do Learning Scan");
    });
  }
  return result;
}

// After DoCheckScanParameter these may be the assumed markers 3 and 2 instead of the recording's.
bool TFakeScanner::DoGetMarkerConfig(TMarkerConfig& Config) {
  Config = {FLineStart, 1, FLineStop, 0, FFrameChange, 0};
  return true;
}

}  // namespace vsk
