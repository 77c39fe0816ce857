#pragma once
// The stored pictures of the find-sample window and of the frame's focus snapshot without a
// window: the folder of an images entry, the description tags of a picture and where it lies on
// the map (metres), from the camera's calibration, the galvo scan's field or the scanner's
// position, each moved by the sample stage when the stage's position reads.

#include <QPoint>
#include <QPointF>
#include <ctime>
#include <optional>
#include <string>

#include "data/VMRBitmap.h"

namespace vsk {

class TCameraCalibration;

// `BaseFolder` + `Prefix` ("Images_" or "SpiralScan_") + "yyyymmdd-hhnnss" of the local time,
// with a path delimiter at the end.
std::string CameraImagesFolder(const std::string& BaseFolder, const std::string& Prefix, std::time_t When);

// "Position_X" and "Position_Y" of "SampleStage" read as floats (µm); nothing when one fails.
std::optional<QPointF> ReadStagePositionUm();

// "MeasurementType", "VMRIsCameraImage", "VMRCamera" (only for a camera image) and "VMRDevice".
void TagCameraImage(TVMRBitmap& Image, const std::string& MeasurementType, bool IsCameraImage,
                    const std::string& Camera, const std::string& DeviceXML);

// A camera picture of Size pixels: with a valid calibration the rectangle lies at the
// calibration's offset (plus the stage position, which then goes into "ImgSamplePosX/Y") and the
// geometry tags are written; without one it is `ViewRect` and no geometry is written. True when
// the calibration was valid.
bool PlaceCameraImage(TVMRBitmap& Image, const TCameraCalibration& Calibration, QPoint Size,
                      const std::optional<QPointF>& StageUm, const TFloatRect& ViewRect);

// The field of a point-detector scan: StartX/StartY and the lengths in metres, `FastPixels`
// across; the bitmap's size is `Size`.
struct TScanImageField {
  double StartX = 0, StartY = 0, FastLength = 0, SlowLength = 0;
  int32_t FastPixels = 0;
};
void PlaceScanImage(TVMRBitmap& Image, const TScanImageField& Field, QPoint Size,
                    const std::optional<QPointF>& StageUm);

// A focus picture: a point (no size) at the scanner's position (metres), plus the stage.
void PlaceFocusImage(TVMRBitmap& Image, QPointF ScannerPos, QPoint Size,
                     const std::optional<QPointF>& StageUm);

}  // namespace vsk
