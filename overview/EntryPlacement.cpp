/*
 * Converts a stored object's image header into a rectangle on the map and composes names for
 * exported raw files. PlaceFromHeader takes the direction number that ScanDirectionOf reads as an
 * argument and does not look it up itself. It moves the rectangle first and sizes it afterwards,
 * so a header without size data still gives a placed rectangle.
 */
#include "overview/EntryPlacement.h"

#include "data/VMRObject.h"

namespace vsk {

int32_t ScanDirectionOf(TVMRObject& Object) {
  int64_t d = 0;
  if (!Object.GetParameterAsInt("ImgHdr_ScanDirection", d, -1, true)) return 0;
  return static_cast<int32_t>(d);
}

void PlaceFromHeader(TVMRObject& Object, int32_t ScanDir, TMapRect& Rect) {
  float x0 = 0, y0 = 0;
  if (!Object.GetParameterAsFloat("ImgHdr_X0", x0, -1, true) ||
      !Object.GetParameterAsFloat("ImgHdr_Y0", y0, -1, true))
    return;
  float posX = 0, posY = 0;
  if (!Object.GetParameterAsFloat("ImgSamplePosX", posX, -1, true)) posX = 0;
  if (!Object.GetParameterAsFloat("ImgSamplePosY", posY, -1, true)) posY = 0;
  // The old size is taken before the edges change and put back on the new corner, so it survives
  // when no size follows below.
  const float w = Rect.Width(), h = Rect.Height();
  Rect.Left = (x0 + posX) * 1e-6f;
  Rect.Top = (y0 + posY) * 1e-6f;
  Rect.Right = Rect.Left + w;
  Rect.Bottom = Rect.Top + h;

  int64_t pixX = 0, pixY = 0;
  float resol = 0;
  const bool hasPix = Object.GetParameterAsInt("ImgHdr_PixX", pixX, -1, true) &&
                      Object.GetParameterAsFloat("ImgHdr_PixResol", resol, -1, true);
  // For example, 512 pixels of 0.5 µm give 256 µm, which is 0.000256 on the map.
  const float extent = hasPix ? static_cast<float>(pixX) * resol * 1e-6f : 0;
  switch (ScanDir) {
    case 0:
      if (hasPix) {
        Rect.SetWidth(extent);
        if (Object.GetParameterAsInt("ImgHdr_PixY", pixY, -1, true))
          Rect.SetHeight(static_cast<float>(pixY) * resol * 1e-6f);
      } else {
        float x1 = 0, y1 = 0;
        if (Object.GetParameterAsFloat("ImgHdr_X1", x1, -1, true) &&
            Object.GetParameterAsFloat("ImgHdr_Y1", y1, -1, true)) {
          Rect.Right = (posX + x1) * 1e-6f;
          Rect.Bottom = (posY + y1) * 1e-6f;
        }
      }
      break;
    // Seen from above, an XZ scan is a line along X, hence the zero height.
    case 1:
      if (hasPix) {
        Rect.SetWidth(extent);
        Rect.SetHeight(0);
      }
      break;
    // In a YZ scan the count in the PixX tag runs along the map's Y, so it becomes the height.
    case 2:
      if (hasPix) {
        Rect.SetWidth(0);
        Rect.SetHeight(extent);
      }
      break;
    default:
      break;
  }
}

std::string_view ExportKindText(TOverviewExportFormat Format) {
  return Format == oeHDF5 ? "HDF5" : "WJF";
}
std::string_view ExportExtension(TOverviewExportFormat Format) {
  return Format == oeHDF5 ? "h5" : "wjf";
}

std::string SuggestedExportName(TOverviewExportFormat Format, const std::string& EntryName,
                                const std::string& FileName) {
  if (Format == oeWJF) return EntryName + "_" + FileName;
  // Three characters go and the dot stays: "cell.wjf" becomes "cell." and then "cell.h5".
  const std::string stem = FileName.size() >= 3 ? FileName.substr(0, FileName.size() - 3) : std::string();
  return EntryName + "_" + stem + "h5";
}

}  // namespace vsk
