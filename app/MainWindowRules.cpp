/*
 * Answers the main window's questions from two constant tables, the arguments and, for saved files
 * and fake names, the disk; nothing is remembered between calls. The lookups by class and by
 * column hand out the tables or an index into them. A reported file passes a chain of checks that
 * stops at the first failure and leaves its reason in `Why`; the last check resolves the path and
 * compares it with the allowed folders through `Inside`. The text functions report "nothing to
 * show" as an empty optional, and "no better name" as the unchanged input.
 */
#include "app/MainWindowRules.h"
#include "platform/FileRead.h"

#include <sstream>
#include <system_error>

namespace vsk {

namespace {

// The order is fixed, since the row number is the measurement type. The icon tags repeat the row
// number, but the launcher images do so only up to row 7: rows 8, 9 and 10 use images 10, 8 and 9.
// A row left out would still compile and leave null pointers at the end, which `MeasTypeOfClass`
// would then compare.
constexpr std::array<TMeasTypeRow, kMeasTypeCount> kTable = {{
    {"smFRET", "SMD FRET", 0, "TMeasFRETBurstFrame", "smFRET", 0, 0,
     "Single-molecule FRET: the photon bursts of molecules diffusing through the focus give their FRET efficiency "
     "and stoichiometry"},
    {"smImaging", "SMD Imaging", 0, "TMeasSingleMolFrame", "smImaging", 1, 1,
     "Single-molecule imaging: images of immobilised molecules, with the photons of each molecule found in them"},
    {"FCS in Vitro", "FCS in vitro", 1, "TMeasFCSFrame", "FCS in Vitro", 2, 2,
     "FCS in solution: the correlation of the intensity at one point gives diffusion times and concentrations"},
    {"FCS in Cells", "FCS in cells", 1, "TMeasFCSInCellsFrame", "FCS in Cells", 3, 3,
     "FCS in cells: the correlation at points chosen in an image of the cells"},
    {"FLIM", "FLIM", 2, "TMeasFLIMFrame", "FLIM", 4, 4,
     "Fluorescence lifetime imaging: a scan whose every pixel shows its intensity and lifetime"},
    {"FLIM-FRET", "FLIM-FRET", 2, "TMeasLTFRETFrame", "FLIM-FRET", 5, 5,
     "FRET from the donor's lifetime: a lifetime image of the donor and acceptor channels"},
    {"Intensity FRET", "Intensity FRET", 2, "TMeasFRETImgFrame", "Intensity FRET", 6, 6,
     "FRET from the intensities of the donor and acceptor channels of an image"},
    {"Anisotropy", "Anisotropy", 2, "TMeasAnisotropyFrame", "Anisotropy", 7, 7,
     "Anisotropy images from the parallel and perpendicular polarisation channels"},
    {"Customized Mode", "Customized Mode", 3, "TMeasCustomizedModeFrame", "Customized", 8, 10,
     "A measurement of the live views you choose, for point, line and image scans"},
    {"ISM-FLIM", "ISM-FLIM", 2, "TMeasISMFrame", "ISM-FLIM", 9, 8,
     "Image scanning microscopy with the detector array: the reassigned image of finer resolution, with lifetimes"},
    {"FRAP", "FRAP", 2, "TMeasFRAPFrame", "FRAP", 10, 9,
     "Fluorescence recovery after photobleaching: a region is bleached and images follow its recovery"},
}};

constexpr std::array<const char*, 4> kColumns = {"Single Molecule Detection",
                                                 "Fluorescence Correlation Spectroscopy",
                                                 "Time Resolved Imaging", "User Defined"};

// Strips control characters as well as blanks, so the '\r' of a CRLF line goes too. The unsigned
// casts keep UTF-8 bytes from counting as negative and being stripped where char is signed.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// `inner` lies in `folder` (both existing, compared as canonical paths).
bool Inside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  std::error_code ec;
  // Only the folder is resolved here; the caller must pass `inner` already canonical. A folder
  // that cannot be resolved contains nothing.
  const std::filesystem::path base = std::filesystem::canonical(folder, ec);
  if (ec || base.empty()) return false;
  // Compares whole path components, not characters: /data2/a.dvdat is not inside /data, although
  // the string begins with it.
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i)
    if (i == inner.end() || *i != *b) return false;
  // Something must remain after the folder's own components, so a folder does not lie inside
  // itself.
  return i != inner.end();
}

}  // namespace

const std::array<TMeasTypeRow, kMeasTypeCount>& MeasTypeTable() {
  return kTable;
}

const std::array<const char*, 4>& LauncherColumns() {
  return kColumns;
}

std::optional<int32_t> MeasTypeOfClass(std::string_view ClassName) {
  for (int32_t i = 0; i < kMeasTypeCount; ++i)
    if (ClassName == kTable[static_cast<size_t>(i)].FrameClass) return i;
  return std::nullopt;
}

bool PageChangeAllowed(int32_t CurrentPageIdx, int32_t OverviewPageIdx, bool MeasurementRunning,
                       bool FrameMeasuring) {
  if (CurrentPageIdx == OverviewPageIdx && MeasurementRunning) return false;
  return !FrameMeasuring;
}

std::optional<std::string> AlarmText(TMsgType Type, int32_t RequestID, int32_t Code,
                                     const std::string& Device, const std::string& Field,
                                     const std::string& ErrorText) {
  // Tested before the type, so this code silences errors and alarms alike.
  if (Code == kSilentCode) return std::nullopt;
  std::string text;
  // Only errors carry the request number: request 7 with code -5 on field "Power" of "Laser" gives
  // "Request (7) error from Device: Laser.Power Code: -5".
  if (Type == mtError)
    text = "Request (" + std::to_string(RequestID) + ") error from Device: " + Device + "." + Field +
           " Code: " + std::to_string(Code);
  else if (Type == mtAlarm)
    text = "Alarm from Device " + Device + "." + Field + " Code: " + std::to_string(Code);
  else
    return std::nullopt;
  if (!ErrorText.empty()) text += " (" + ErrorText + ")";
  return text;
}

bool AcceptSavedDataFile(const std::filesystem::path& File, const std::vector<std::filesystem::path>& Folders,
                         std::string& Why) {
  std::error_code ec;
  // The system's calls end a path at its first NUL: what they would check is not the path given.
  if (File.native().find('\0') != std::string::npos) {
    // Built from the C string, so the reason shows the path only up to the NUL.
    Why = "a path that holds U+0000: " + std::string(File.native().c_str());
    return false;
  }
  if (File.empty() || !File.is_absolute()) {
    Why = "not a full path: " + File.string();
    return false;
  }
  // Looks at the entry itself without following it, so a link to a data file is refused here;
  // after `canonical` the link could no longer be seen.
  const std::filesystem::file_status st = std::filesystem::symlink_status(File, ec);
  if (ec || !std::filesystem::is_regular_file(st)) {
    Why = "not a regular file: " + File.string();
    return false;
  }
  if (File.extension() != ".dvdat") {
    Why = "not a data file: " + File.string();
    return false;
  }
  // A parent folder may still be a link, so the real location is what gets compared: if /data/x
  // points to /tmp, /data/x/a.dvdat becomes /tmp/a.dvdat and is outside /data.
  const std::filesystem::path real = std::filesystem::canonical(File, ec);
  if (ec) {
    Why = "cannot resolve " + File.string();
    return false;
  }
  for (const std::filesystem::path& folder : Folders)
    if (!folder.empty() && Inside(real, folder)) return true;
  Why = "outside the data and workspace folders: " + File.string();
  return false;
}

std::string FakePrefix(std::string_view Serial) {
  return Serial.substr(0, 2) == "42" ? "Fake " : "";
}

std::string LookUpFake(const std::string& Text, const std::filesystem::path& FakesFile) {
  std::istringstream in = RegularFileStream(FakesFile);
  // The length check protects the access to the fourth character below.
  if (!in || Text.size() < 4) return Text;
  const char key = Text[3];
  for (std::string line; std::getline(in, line);) {
    const std::string t = Trim(line);
    // For "4207" the key is '7', and the line "7 Laser" gives "Laser". The second character is
    // skipped unseen, and a line of one or two characters gives an empty name rather than `Text`.
    if (!t.empty() && t[0] == key) return t.size() > 2 ? t.substr(2) : std::string();
  }
  return Text;
}

}  // namespace vsk
