/*
 * Converts between text in metres and reassignment vectors in image pixels, and judges whether a
 * set of vectors is plausible. Reading normalises each line to two tab-separated columns, parses
 * them and records problems as flags. The message step turns the flags into text and runs the grid
 * fit only when the count and the numbers are right. Writing applies the inverse scale.
 */
#include "calibration/RAVectorFile.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "calibration/RAVecFit.h"
#include "foundation/XMLHelper.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// from must not be empty, or the loop would not end. The search resumes behind the inserted text,
// so replacements are not scanned again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

bool ReadNumber(std::string_view text, double& value) {
  double v = 0;
  if (!TryParseXMLFloat(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

std::string NormalisedRAVectorLine(std::string_view line) {
  line = Trimmed(line);
  if (line.empty() || line.front() == '#') return {};
  std::string s(line);
  ReplaceAll(s, " ", "\t");
  // Quotes next to a separator go, so that quoted columns split like plain ones.
  ReplaceAll(s, "\"\t", "\t");
  ReplaceAll(s, "\t\"", "\t");
  // This has to come before all quotes are dropped: "1E-7","2E-7" becomes two columns here, while
  // a bare comma left over would make the line count as no data.
  ReplaceAll(s, "\",\"", "\t");
  ReplaceAll(s, "\"", "");
  return s.find('\t') == std::string::npos ? std::string() : s;
}

TRAVectorFileRead ReadRAVectorLines(std::string_view text, double resolutionNm) {
  TRAVectorFileRead read;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = NormalisedRAVectorLine(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const int32_t index = read.DataLines++;
    if (index >= kISMDetectorCount) continue;
    const size_t tab = line.find('\t');
    const std::string_view x = Trimmed(std::string_view(line).substr(0, tab));
    // Trimming takes the tabs of a run of separators too, as blanks between numbers do.
    const std::string_view y = Trimmed(std::string_view(line).substr(tab + 1));
    if (y.find('\t') != std::string_view::npos) {
      // DataLines stays at the count so far, so RAVectorReadMessage has to test this flag before
      // the count.
      read.TooManyColumns = true;
      return read;
    }
    TPointF& v = read.Vectors[static_cast<size_t>(index)];
    // A number too large for a vector in pixels counts as one that does not read.
    const auto take = [&](std::string_view text, float& into) {
      double metres = 0;
      // At 50 nm per pixel, 1.5E-7 m becomes 3 pixels. A resolution of 0 yields infinity or NaN,
      // which the check below turns into Faulty.
      const double pixels = ReadNumber(text, metres) ? metres / resolutionNm * 1e9 : NAN;
      if (std::isfinite(pixels) && std::fabs(pixels) <= std::numeric_limits<float>::max())
        into = static_cast<float>(pixels);
      else
        read.Faulty = true;
    };
    take(x, v.X);
    take(y, v.Y);
  }
  return read;
}

std::string RAVectorReadMessage(const TRAVectorFileRead& read) {
  if (read.TooManyColumns) return kRAFileColumnsError;
  if (read.DataLines != kISMDetectorCount)
    return "The File contains only " + std::to_string(read.DataLines) + " data sets";
  if (read.Faulty || !RAVectorsPlausible(read.Vectors)) return kRAFileDataError;
  return {};
}

std::string FormatRAVectorNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6E", value);
  return text;
}

std::string RAVectorFileText(const std::string& header, const TReassignmentVector& vectors,
                             double resolutionNm) {
  // A header that is no comment would read back as a vector line when it holds a blank.
  const bool comment = header.empty() || header.front() == '#';
  // An empty header leaves a blank first line, which the reader skips.
  std::string text = (comment ? header : "# " + header) + "\n# X[m]\tY[m]\n";
  for (const TPointF& v : vectors)
    text += FormatRAVectorNumber(v.X * resolutionNm / 1e9) + "\t" +
            FormatRAVectorNumber(v.Y * resolutionNm / 1e9) + "\n";
  return text;
}

bool RAVectorsPlausible(const TReassignmentVector& vectors) {
  try {
    TRAVecFit fit;
    for (int32_t k = 0; k < kRAPixelCount; ++k)
      fit.SetRHS(k, {vectors[static_cast<size_t>(k)].X, vectors[static_cast<size_t>(k)].Y});
    fit.FitVec();
    double distance = 0;
    for (int32_t k = 0; k < kRAPixelCount; ++k) {
      if (IsRACorner(k)) continue;
      const TDoublePoint m = fit.GetFitCurve(k), v = fit.GetRHS(k);
      distance += std::hypot(v.X - m.X, v.Y - m.Y);
    }
    const double sX = fit.GetFitParam(0).FittedValue, sY = fit.GetFitParam(1).FittedValue;
    // A sum of 46 over 19 pixels is an average of about 2.4 pixels each. The test of sX comes
    // before the division; stretches sX = 20 and sY = 5, for example, give a ratio of 0.25 and
    // fail.
    if (distance > 46 || sX < 1e-12) return false;
    const double ratio = sY / sX;
    return ratio >= 0.33 && ratio <= 3;
  } catch (const std::exception&) {
    // A fit that throws a standard exception counts as implausible vectors instead of reaching the
    // caller.
    return false;
  }
}

}  // namespace vsk
