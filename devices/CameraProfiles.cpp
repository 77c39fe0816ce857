#include "devices/CameraProfiles.h"

#include <algorithm>
#include <cstdint>

namespace vsk {

namespace {

// (e - min) / (max - min) for every element; false for a flat profile, which that would turn
// into NaN.
bool Scale(std::vector<double>& P) {
  double maximum = 0;
  double minimum = 2147483647;
  for (double e : P) {
    maximum = std::max(maximum, e);
    minimum = std::min(minimum, e);
  }
  const double span = maximum - minimum;
  if (span == 0) return false;
  for (double& e : P) e = (e - minimum) / span;
  return true;
}

}  // namespace

void InitProf(std::vector<double>& Prof, double Slope, double Offset) {
  for (size_t i = 0; i < Prof.size(); ++i) Prof[i] = Slope * static_cast<double>(i) + Offset;
}

bool CalcHVProfiles(const QImage& BP, std::vector<double>& H, std::vector<double>& V, std::string& Error) {
  Error.clear();
  if (BP.isNull() || H.size() != static_cast<size_t>(BP.width()) ||
      V.size() != static_cast<size_t>(BP.height()))
    return true;
  const QImage image = BP.depth() == 32 ? BP : BP.convertToFormat(QImage::Format_RGB32);
  for (int r = 0; r < image.height(); ++r) {
    // Byte 2 of each 4-byte pixel: the red channel of a 32-bit picture.
    const uint8_t* row = image.constScanLine(r);
    double sum = 0;
    for (int c = 0; c < image.width(); ++c) {
      const double red = row[4 * c + 2];
      H[static_cast<size_t>(c)] += red;
      sum += red;
    }
    V[static_cast<size_t>(r)] += sum;
  }
  if (!Scale(H)) {
    Error = "The horizontal profile is flat (maximum equals minimum)";
    return false;
  }
  if (!Scale(V)) {
    Error = "The vertical profile is flat (maximum equals minimum)";
    return false;
  }
  return true;
}

}  // namespace vsk
