/*
 * Holds what all plotted data shares and gives default answers that derived classes can override:
 * no data, an extent read straight from the stored limits (0 until set), and a caption of "#" plus
 * the name.
 */
#include "ui/plot/PlotData.h"

namespace vsk {

TPlotData::TPlotData(TColor AColor, std::string AName, TVMRObject* AVMRObject, TCoordinateGrid* AClient,
                     TVMRPlot* AVMRPlot, TColor AWhiteColor)
    : FColor(AColor),
      FWhiteColor(AWhiteColor),
      FName(std::move(AName)),
      FClient(AClient),
      FVMRPlot(AVMRPlot),
      FVMRObject(AVMRObject) {}

bool TPlotData::GetHasData() const {
  return false;
}

double TPlotData::GetXMax(bool) const {
  return FMaxX;
}
double TPlotData::GetXMin(bool) const {
  return FMinX;
}
double TPlotData::GetYMax(bool) const {
  return FMaxY;
}
double TPlotData::GetYMin(bool) const {
  return FMinY;
}

std::string TPlotData::GetAsText(bool DoDataCaptions, bool) const {
  return DoDataCaptions ? "#" + FName : std::string();
}

}  // namespace vsk
