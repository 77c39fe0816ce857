/*
 * Holds small conversions for the measurement page: bounded rounding, aspect ratios, resolution
 * labels, and the names of files and folders. The functions share no state. NewMeasurementFolder
 * and WJFExportTarget look at the disk for a free name but create nothing, so a repeated call can
 * return the same path until something exists there.
 */
#include "ui/measurement/MeasGUIRules.h"

#include <ctime>
#include <filesystem>

#include <QString>

#include <cmath>
#include <limits>

#include "foundation/CommonFunctions.h"

namespace vsk {

int32_t RoundEvenInt(double Value) {
  if (!std::isfinite(Value)) return 0;
  const double r = std::nearbyint(Value);
  // Limited before the cast, because converting a double outside the integer's range is undefined.
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

double AspectRatioOf(int32_t Index) {
  switch (Index) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 0.5;
    case 4:
      return 0.25;
    default:
      return 1;
  }
}

int32_t NearestAspectIndex(double Aspect) {
  int32_t best = 0;
  double bestDistance = std::abs(Aspect - AspectRatioOf(0));
  for (int32_t i = 1; i < kAspectChoices; ++i) {
    const double d = std::abs(Aspect - AspectRatioOf(i));
    // The strict comparison keeps the earlier index on a tie: 3 is 1 away from both 2 and 4 and
    // gives index 1. NaN never compares smaller and stays at index 0.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

std::vector<std::string> ResolutionChoices(double BaseResolution, int64_t MaxBinning) {
  // Base 250 ps with MaxBinning 2 gives 250 ps, 500 ps and 1 ns; the loop's own limit ends the
  // list at 63 entries however large MaxBinning is.
  std::vector<std::string> choices;
  // Binning m itself is a setting of the device: it is offered with the others.
  for (int64_t b = 0; b <= MaxBinning && b < 63; ++b)
    choices.push_back(FormatFixedFloatWithUnit(
        static_cast<float>(BaseResolution * std::ldexp(1.0, static_cast<int>(b))), 2, "s"));
  return choices;
}

bool IsValidFileNameChar(char32_t C) {
  if (C < 32) return false;
  switch (C) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return false;
    default:
      return true;
  }
}

std::string ValidFileName(const std::string& Name) {
  // Filtered by whole code points, not UTF-8 bytes. The result can be empty, and different names
  // can become equal: "a:b" and "ab" both give "ab".
  const std::u32string text = QString::fromStdString(Name).toStdU32String();
  std::u32string kept;
  kept.reserve(text.size());
  for (char32_t c : text)
    if (IsValidFileNameChar(c)) kept.push_back(c);
  return QString::fromStdU32String(kept).toStdString();
}

std::string NewMeasurementFolder(const std::string& BaseFolder, const std::string& Name,
                                 std::chrono::system_clock::time_point Time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(Time);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path base(BaseFolder);
  const std::string stem = Name + "_" + stamp;
  std::filesystem::path folder = base / stem;
  std::error_code ec;
  // The suffix is added to the unchanged stem, so names run _1, _2 and not _1_2. With the error
  // code, a failing lookup counts as "does not exist" and ends the loop instead of throwing.
  for (int32_t i = 1; std::filesystem::exists(folder, ec); ++i) folder = base / (stem + "_" + std::to_string(i));
  return folder.string();
}

std::string SeriesNamePrefix(int32_t Current, int32_t Count) {
  if (Count <= 0) return {};
  const size_t digits = std::to_string(Count).size();
  std::string number = std::to_string(Current + 1);
  // The test keeps the unsigned subtraction from wrapping when the step number has more digits
  // than Count.
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return number + ". ";
}

std::string WJFExportTarget(const std::string& ExportPath, const std::string& FolderName) {
  const std::filesystem::path path(ExportPath);
  std::filesystem::path target = path / (FolderName + ".wjf");
  std::error_code ec;
  for (int32_t i = 1; std::filesystem::exists(target, ec); ++i)
    target = path / (FolderName + "_" + std::to_string(i) + ".wjf");
  return target.string();
}

}  // namespace vsk
