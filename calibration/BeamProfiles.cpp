/*
 * Sums camera pictures into column and row profiles, turns those into positions, and keeps the
 * error chart of a running alignment loop. CalcHVProfiles adds onto vectors the caller owns, so
 * the frames are added first and NormalizeProfiles is called once with their count, before a
 * position is read from the result. InitCurves restarts the chart and sizes the member curves;
 * AddErrorToChart relies on the sizes it sets.
 */
#include "calibration/BeamProfiles.h"

#include <algorithm>

#include "devices/CameraProfiles.h"

namespace vsk {

TBeamProfiles::TBeamProfiles() {
  InitCurves(100, 100);
}

// QRect counts both corners, so the window is 2 × radius + 1 pixels wide: radius 5 around x = 100
// covers columns 95 to 105, 11 in all.
bool TBeamProfiles::CalcHVProfiles(QImage* Image, std::vector<double>& HProf, std::vector<double>& VProf,
                                   QImage* Background, float Threshold, TAlignThresholtMethod Method,
                                   bool Window) {
  // A negative radius is an empty window: nothing of the picture counts.
  const QRect window(QPoint(FAiryCenter.x() - FAiryRadius, FAiryCenter.y() - FAiryRadius),
                     QPoint(FAiryCenter.x() + FAiryRadius, FAiryCenter.y() + FAiryRadius));
  double maximum = 0;
  if (!alignhelper::CalcHVProfilesIn(Image, HProf, VProf, Background, Threshold, Method,
                                     Window ? &window : nullptr, maximum))
    return false;
  // Written only on success, so a refused picture leaves the maximum of the last accepted one.
  FImgMaxIntensity = maximum;
  return true;
}

namespace {

// Sums of 20, 60 and 100 over 2 frames become 10, 30 and 50, then 0, 0.5 and 1.
bool Normalize(std::vector<double>& Prof, int32_t NumFrames) {
  double largest = 0, smallest = 2147483647.0;
  for (double& v : Prof) {
    v /= NumFrames;
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
  }
  const double span = largest - smallest;
  // An empty profile fails here too: smallest keeps its start value and the span is negative. A
  // flat one is returned already divided by the frame count.
  if (!(span > 0)) return false;
  for (double& v : Prof) v = (v - smallest) / span;
  return true;
}

}  // namespace

bool TBeamProfiles::NormalizeProfiles(std::vector<double>& HProf, std::vector<double>& VProf,
                                      int32_t NumFrames) {
  if (NumFrames <= 0) return false;
  return Normalize(HProf, NumFrames) && Normalize(VProf, NumFrames);
}

double TBeamProfiles::CalcBarycenter(const std::vector<double>& Prof) {
  return alignhelper::CalcBarycenter(Prof);
}

int32_t TBeamProfiles::GetMaxPosition(const std::vector<double>& Prof) {
  int32_t best = 0;
  double value = 0;
  for (size_t i = 0; i < Prof.size(); ++i)
    if (Prof[i] > value) {
      value = Prof[i];
      best = static_cast<int32_t>(i);
    }
  return best;
}

void TBeamProfiles::InitProf(std::vector<double>& Prof, double Slope, double Offset) {
  // Without the qualifier the member of the same name would be found first and call itself.
  vsk::InitProf(Prof, Slope, Offset);
}

void TBeamProfiles::InitCurves(int32_t Width, int32_t Height) {
  for (std::vector<double>* x : {&FHErrX, &FVErrX}) {
    x->assign(kErrChartLength, 0);
    InitProf(*x, 1, 0);
  }
  FHErrY.assign(kErrChartLength, 0);
  FVErrY.assign(kErrChartLength, 0);
  FErrChartIdx = 0;
  FHProfX.assign(size_t(std::max(Width, 1)), 0);
  InitProf(FHProfX, 1, 0);
  FHProfY.assign(FHProfX.size(), 0);
  FVProfX.assign(size_t(std::max(Height, 1)), 0);
  InitProf(FVProfX, 1, 0);
  FVProfY.assign(FVProfX.size(), 0);
  if (OnInitCurves) OnInitCurves();
}

void TBeamProfiles::AddErrorToChart(double ErrH, double ErrV) {
  // A chart that InitCurves did not size takes no points, rather than writing outside it.
  if (FHErrX.size() != size_t(kErrChartLength) || FHErrY.size() != size_t(kErrChartLength) ||
      FVErrX.size() != size_t(kErrChartLength) || FVErrY.size() != size_t(kErrChartLength))
    return;
  if (FErrChartIdx < kErrChartLength) {
    FHErrY[size_t(FErrChartIdx)] = ErrH;
    FVErrY[size_t(FErrChartIdx)] = ErrV;
  } else {
    for (std::vector<double>* a : {&FHErrX, &FHErrY, &FVErrX, &FVErrY})
      std::rotate(a->begin(), a->begin() + 1, a->end());
    // The index counts on past the chart's length: the 101st point gets x = 100, and the axis then
    // runs from 1 to 100.
    FHErrX.back() = FVErrX.back() = FErrChartIdx;
    FHErrY.back() = ErrH;
    FVErrY.back() = ErrV;
  }
  ++FErrChartIdx;
}

}  // namespace vsk
