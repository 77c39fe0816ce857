/*
 * Works out where a stored picture lies, from a camera calibration, a scan field or a scanner
 * position, and writes its rectangle and tags into the bitmap. The three placing functions share
 * two helpers: SetRect adds the stage position and sets the rectangle in metres, SetGeometry
 * writes resolution, size and origin in micrometres. The stage position comes in as an optional;
 * without it nothing is shifted and no position is tagged. No state is kept between calls.
 */
#include "overview/CameraImage.h"

#include <cstdio>

#include "devices/CameraOverlay.h"
#include "foundation/DVDCImport.h"

namespace vsk {

std::string CameraImagesFolder(const std::string& BaseFolder, const std::string& Prefix, std::time_t When) {
  std::tm local{};
  localtime_r(&When, &local);
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0: 5 March 2024, 09:07:02 gives "20240305-090702".
  // Two calls within one second give the same name.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string folder = BaseFolder;
  // An empty base stays empty, since a slash would turn the relative path into an absolute one.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + Prefix + stamp + "/";
}

std::optional<QPointF> ReadStagePositionUm() {
  if (!DVDCLoaded()) return std::nullopt;
  float x = 0, y = 0;
  // A nonzero return is a failure. Both axes must read, so a picture is never shifted along one
  // axis only.
  if (DVDC_GetValueAsFloat("SampleStage", "Position_X", -1, x) != 0) return std::nullopt;
  if (DVDC_GetValueAsFloat("SampleStage", "Position_Y", -1, y) != 0) return std::nullopt;
  return QPointF(x, y);
}

void TagCameraImage(TVMRBitmap& Image, const std::string& MeasurementType, bool IsCameraImage,
                    const std::string& Camera, const std::string& DeviceXML) {
  Image.SetParameter("MeasurementType", -1, htAnsiString, MeasurementType);
  Image.SetParameter("VMRIsCameraImage", -1, htBool8, IsCameraImage);
  if (IsCameraImage) Image.SetParameter("VMRCamera", -1, htAnsiString, Camera);
  Image.SetParameter("VMRDevice", -1, htAnsiString, DeviceXML);
}

namespace {

// The rectangle at (Left, Top) metres of that size, moved by the stage, whose position is
// then tagged.
void SetRect(TVMRBitmap& Image, double Left, double Top, double Width, double Height,
             const std::optional<QPointF>& StageUm) {
  // The stage reads in micrometres, the rectangle is in metres: Left 0.001 with a stage x of 250
  // gives 0.00125. The tags keep the micrometres.
  if (StageUm) {
    Left += StageUm->x() * 1e-6;
    Top += StageUm->y() * 1e-6;
    Image.SetParameter("ImgSamplePosX", -1, htFloat8, StageUm->x());
    Image.SetParameter("ImgSamplePosY", -1, htFloat8, StageUm->y());
  }
  Image.SetBitmapRect({float(Left), float(Top), float(Left + Width), float(Top + Height)});
}

// X0Um and Y0Um come without the stage shift, unlike the bitmap's rectangle.
void SetGeometry(TVMRBitmap& Image, double ResolUm, QPoint Size, double X0Um, double Y0Um) {
  Image.SetParameter("ImgHdr_PixResol", -1, htFloat8, ResolUm);
  Image.SetParameter("ImgHdr_PixX", -1, htInt8, int64_t{Size.x()});
  Image.SetParameter("ImgHdr_PixY", -1, htInt8, int64_t{Size.y()});
  Image.SetParameter("ImgHdr_X0", -1, htFloat8, X0Um);
  Image.SetParameter("ImgHdr_Y0", -1, htFloat8, Y0Um);
}

}  // namespace

bool PlaceCameraImage(TVMRBitmap& Image, const TCameraCalibration& Calibration, QPoint Size,
                      const std::optional<QPointF>& StageUm, const TFloatRect& ViewRect) {
  // ViewRect is taken as it is: the stage neither moves it nor gets tagged.
  if (!Calibration.Valid()) {
    Image.SetBitmapRect(ViewRect);
    return false;
  }
  const double offX = Calibration.FOffset.x, offY = Calibration.FOffset.y;
  SetRect(Image, offX, offY, double(Calibration.FResolution.x) * Size.x(),
          double(Calibration.FResolution.y) * Size.y(), StageUm);
  SetGeometry(Image, double(Calibration.FResolution.x) * 1e6, Size, offX * 1e6, offY * 1e6);
  return true;
}

void PlaceScanImage(TVMRBitmap& Image, const TScanImageField& Field, QPoint Size,
                    const std::optional<QPointF>& StageUm) {
  SetRect(Image, Field.StartX, Field.StartY, Field.FastLength, Field.SlowLength, StageUm);
  // Micrometres per pixel along the fast axis: 0.0001 m over 200 pixels gives 0.5. Without pixels
  // it is 0 instead of a division by zero.
  const double resol = Field.FastPixels > 0 ? Field.FastLength * 1e6 / Field.FastPixels : 0;
  SetGeometry(Image, resol, Size, Field.StartX * 1e6, Field.StartY * 1e6);
}

void PlaceFocusImage(TVMRBitmap& Image, QPointF ScannerPos, QPoint Size,
                     const std::optional<QPointF>& StageUm) {
  SetRect(Image, ScannerPos.x(), ScannerPos.y(), 0, 0, StageUm);
  SetGeometry(Image, 1, Size, ScannerPos.x() * 1e6, ScannerPos.y() * 1e6);
}

}  // namespace vsk
