#pragma once
// The beam profiles of the auto-alignment: a camera picture reduced to its column profile
// (horizontal) and row profile (vertical), their averaging and scaling to 0..1, the barycentre
// and maximum position taken from them, and the error chart of the last 100 iterations of an
// alignment loop. The auto-alignment object holds one and feeds it one snapshot after another.
// GUI thread only.

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <vector>

#include "calibration/AlignmentHelper.h"

namespace vsk {

class TBeamProfiles {
 public:
  static constexpr int32_t kErrChartLength = 100;

  TBeamProfiles();

  // Adds the picture (32 bits a pixel) to the profiles, which must have its width and height;
  // with Window only the square of FAiryRadius around FAiryCenter, clipped to the picture. The
  // rules of alignhelper::CalcHVProfiles; the maximum found lands in FImgMaxIntensity. False,
  // profiles untouched, as there.
  bool CalcHVProfiles(QImage* Image, std::vector<double>& HProf, std::vector<double>& VProf,
                      QImage* Background, float Threshold, TAlignThresholtMethod Method, bool Window);
  // Averages the sums of NumFrames frames and scales each profile to 0..1; false for no frames
  // or a flat profile (a flat vertical one leaves the horizontal one already scaled).
  static bool NormalizeProfiles(std::vector<double>& HProf, std::vector<double>& VProf, int32_t NumFrames);
  // Σ i × value / Σ value; NaN for a profile without light.
  static double CalcBarycenter(const std::vector<double>& Prof);
  // The index of the first largest element; 0 when none is above 0.
  static int32_t GetMaxPosition(const std::vector<double>& Prof);
  // Element i becomes Slope × i + Offset (every element Offset for slope 0).
  static void InitProf(std::vector<double>& Prof, double Slope, double Offset);
  // Sizes the chart to 100 points and the profiles to Width and Height (at least 1), fills the
  // x axes 0, 1, 2 ..., clears the rest and tells OnInitCurves.
  void InitCurves(int32_t Width, int32_t Height);
  // One point of the chart; from the 101st on the oldest drops out.
  void AddErrorToChart(double ErrH, double ErrV);

  std::vector<double> FHProfX, FHProfY, FVProfX, FVProfY;
  std::vector<double> FHErrX, FHErrY, FVErrX, FVErrY;
  int32_t FErrChartIdx = 0;
  QPoint FAiryCenter;
  int32_t FAiryRadius = 0;
  double FImgMaxIntensity = 0;

  // The alignment window rebuilds its curves (the acInitCurves message).
  std::function<void()> OnInitCurves;
};

}  // namespace vsk
