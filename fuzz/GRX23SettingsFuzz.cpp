// The detector-array settings file "DVGRX23Settings.xml" in the data folder: whatever it holds,
// its readers (node lookup, lens table, pixel size, hot pixels, the motorized lens's
// calibrations) take it without throwing, give the same answers when they read it again, and
// keep only what they promise (hot pixels of the array, complete calibrations).

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/HotPixels.h"
#include "instrument/devices/ISMMotorizedLensCalib.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk::fuzz {

namespace {

// The scratch folder as the data folder while it lives; the one before afterwards.
class TDataFolderScope {
 public:
  explicit TDataFolderScope(const std::string& Folder) {
    if (const char* was = std::getenv("VESKARON_DATA")) FWas = was;
    ::setenv("VESKARON_DATA", Folder.c_str(), 1);
    ClearDataFolderCache();
  }
  ~TDataFolderScope() {
    if (FWas)
      ::setenv("VESKARON_DATA", FWas->c_str(), 1);
    else
      ::unsetenv("VESKARON_DATA");
    ClearDataFolderCache();
  }
  TDataFolderScope(const TDataFolderScope&) = delete;
  TDataFolderScope& operator=(const TDataFolderScope&) = delete;

 private:
  std::optional<std::string> FWas;
};

// Everything the readers answer, as one text.
std::string Answers() {
  std::string text;
  for (const char* node : {"Sensor", "PinholeCamera", "FineAlignment", "OptimalISMLens", "HotPixels"})
    text += GetGRX23SettingNode(node) ? "1" : "0";
  const std::string names[] = {"Type"};
  const std::string values[] = {"ISMLensPosition"};
  text += GetGRX23SettingNode("Calibration", names, values) ? "1;" : "0;";
  for (const char* scanner : {"Piezo", "Tovasel"}) {
    TISMLensQuery query;
    query.HasLens = true;
    query.Scanner = scanner;
    query.Objective = "60 x Water (NA: 1.2)";
    query.FocalLength = 140;
    query.Wavelengths = {485};
    bool recommended = false;
    const bool searched = ISMLensIsRecommended(query, recommended);
    text += std::string(searched ? "1" : "0") + (recommended ? "1" : "0") + ";";
  }
  double pixel = 0;
  if (GetGRX23PixelResolution(pixel)) {
    Check(std::isfinite(pixel), "a pixel size read is a number");
    text += std::to_string(pixel) + ";";
  }
  THotPixelsGRX23 hot("GRX23");
  for (int32_t i = 0; i < hot.GetHotPixelCount(); ++i) {
    const int32_t p = hot.GetHotPixel(i);
    Check(p >= 1 && p <= THotPixelsGRX23::kPixelCount, "a hot pixel is one of the array's");
    text += std::to_string(p) + ",";
  }
  for (int32_t i = 0; i < hot.GetHotPixelForCoMCount(); ++i) {
    const int32_t p = hot.GetHotPixelForCoM(i);
    Check(p >= 1 && p <= THotPixelsGRX23::kPixelCount, "a hot pixel for the centre of mass is the array's");
  }
  text += hot.GetHotPixelAsString() + ";";
  TISMMotorizedLensCalibList calibrations;
  calibrations.LoadCalib();
  text += std::to_string(calibrations.Count()) + (calibrations.GetHasError() ? "e" : "") + ";";
  text += std::to_string(calibrations.LensDefaultPosition("Piezo", "UPLSAPO 60XW", "ISMMotorizedLens")) + ";";
  return text;
}

}  // namespace

int FuzzGRX23Settings(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  ScratchFolder folder;
  folder.Write(kGRX23SettingsFileName, data, size);
  TDataFolderScope scope(folder.Folder());
  const std::string first = NoThrow("reading the settings file", [] { return Answers(); });
  const std::string again = NoThrow("reading the settings file again", [] { return Answers(); });
  CheckEqual(first, again, "the settings file reads the same twice");
  return 0;
}

}  // namespace vsk::fuzz
