#pragma once
// TISMAlign: the procedure behind the lens-change and array-alignment window. It brings the
// instrument into the state in which the pinhole camera looks at the detector array through the
// ISM lens, lit by the pinhole LED and the array's alignment LED (detectors off, shutters closed,
// mirrors, splitters and wheels on their alignment positions, pinhole wide open), optimises the
// camera by stepping an LED's brightness, measures the pinhole centre and the distance of two
// array features that rates the lens position, and gives every changed device back afterwards.
// GUI thread only; the waits keep the windows alive.

#include <QImage>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "calibration/AutoAlignmentBase.h"
#include "instrument/automation/Transactions.h"

namespace vsk {

class TBrightness;
class TDichroicWheel;
class TDeviceFilterList;
class TFilterWheel;
class TGRX23ArrayAssembly;
class TISMLensBase;
class TIris;
class TPositionDevice;
class TTiltMirror;

// How the lens-focus indicator shows a measured lens distance.
enum TIndicatorStyle : uint8_t { isOK, isArrowYellow, isArrowRed };

// Where the two array features are searched for, in camera pixels: their expected distance and
// the half-width of the square searched around each.
struct TSpotSearch {
  float Expected = 0;
  int32_t HalfWidth = 0;
};
TSpotSearch ISMSpotSearch(float PixelResolution, int32_t FocalLength);

// A measured feature distance rated: micrometres on the array, the ratio to the expected 250 µm,
// whether it lies in the text's tolerance, the indicator and its direction (ratio above 1).
struct TLensDistanceRating {
  float Um = 0;
  float Ratio = 0;
  bool InTolerance = false;
  TIndicatorStyle Style = isArrowRed;
  bool Direction = false;
};
TLensDistanceRating RateLensDistance(float DistancePixels, float PixelResolution, int32_t FocalLength);

// The brightest (red byte) pixel of the square of half-width HalfWidth around Center of a 32-bit
// picture, the first in row order among equals; false (Point (-1, -1)) when the square reaches
// outside the picture.
bool FindLocalMax(const QImage& Bitmap, QPoint Center, int32_t HalfWidth, QPoint& Point);

// The position of the first mounted filter whose first parameter is a reflector with the wanted
// reflection (or transmission) in whole percent, or an optical density of ODPct hundredths;
// -1 for none. Positions count from the list's first index.
int32_t DichroicPositionIn(const TDeviceFilterList& Filters, int32_t ReflectedPct, int32_t TransmittedPct);
int32_t ODFilterPositionIn(const TDeviceFilterList& Filters, int32_t ODPct);

// What the procedure tells its window: the debug list, the indicator and an error box.
struct TISMAlignView {
  std::function<void()> ClearDebug;
  std::function<void(const std::string&)> AddDebug;
  std::function<void(TIndicatorStyle, bool)> DrawArrow;
  std::function<void(const std::string&)> ShowError;
};

class TISMAlign : public TAutoAlignmentBase {
 public:
  static constexpr float kDefaultPixelResolution = 1.377f;
  static constexpr int32_t kMaxOptimizeIterations = 20;

  // The cameras by role come from `Cameras` (the hardware start-up's when not given).
  explicit TISMAlign(TSystem* Sys, std::function<TCameraRoles()> Cameras = {});
  ~TISMAlign() override;

  // Instrument prepared and the pinhole camera bound to the window's panel. On false nothing
  // stays changed: the cameras are given back and the devices restored.
  bool Init(QWidget* CameraPanel);
  bool PreAlign();
  bool PreProcess() override;
  bool PostProcess() override;
  bool ResetPinholeWithWait();
  // Camera and instrument given back as they were; always true.
  bool CloseForm();
  // The exposure optimisation with the LED brightness as the outer control; on failure Msg ends
  // with ": " and the reason.
  bool IterateOptimizeCamera(TBrightness* Brightness, std::string& Msg);
  void LoadSettingsFromXML();
  void WriteMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Off, double X0, double X1,
                double Y0, double Y1) override;

  // The pinhole measurement and the lens distance.
  bool GetPinholeCenter(std::string& Msg, bool WithBackground);
  bool CalcCenterOfMass(bool WithBackground);
  void FindBrightSpots(std::string& Msg);
  void StartLensAdjust(std::string& Msg);

  // Device look-ups, without side effects.
  TBrightness* GetAlignBrightness() const;
  TTiltMirror* GetTiltMirror() const;
  TFilterWheel* GetFilterWheelISM() const;
  TPositionDevice* GetDichroicDetGroup12_3() const;
  TPositionDevice* GetDichroicWheelExitPort() const;
  TDichroicWheel* GetDichroicDetGroupISM() const;
  TISMLensBase* GetISMLens() const;
  bool GetFocalLength(int32_t& F) const;
  bool GetLongestWL(int32_t& WL, TIris*& Iris) const;
  static int32_t GetDichroic(TPositionDevice* Wheel, int32_t ReflectedPct, int32_t TransmittedPct);
  static int32_t GetODFilter(TPositionDevice* Wheel, int32_t ODPct);

  TGRX23ArrayAssembly* ArrayAssembly() const { return FGRX23ArrayAssembly; }
  bool ForMotorizedLens() const { return FForMotorizedLens; }
  float PixelResolution() const { return FPixelResolution; }
  int32_t SensorVersion() const { return FSensorVersion; }
  QPointF PinholeCenter() const { return FPinholeCenter; }
  void SetPinholeCenter(QPointF Center) { FPinholeCenter = Center; }
  bool IsPHCenterSet() const { return FIsPHCenterSet; }
  void SetAlignmentRunning(bool Value) { FIsAlignmentRunning = Value; }
  TFieldValueList& OptionalFieldValueList() { return FOptionalFieldValueList; }
  void SetView(TISMAlignView View) { FView = std::move(View); }
  // Takes every selection off the pinhole camera's picture (a new showing starts clean).
  void RemoveAllSelections();
  // The clock of the procedure's waits, for the window's own device writes.
  const TGUIWait& Clock() const { return GUIWait(); }

 protected:
  // One exposure optimisation of the selected camera (the base's closed loop).
  virtual TAlignLaserLevel RunOptimizeCamera(std::string& Msg);

 private:
  void AddDebug(const std::string& Text) const {
    if (FView.AddDebug) FView.AddDebug(Text);
  }
  void RemoveSelections(const std::string& Caption);
  TDetectionUnit* Detection() const;

  TGRX23ArrayAssembly* FGRX23ArrayAssembly = nullptr;
  bool FForMotorizedLens = false;
  TFieldValueList FOptionalFieldValueList;
  TFloatPoint FCamResSave{1, 1};
  QImage FSnapshot_PH;
  QImage FSnapshot_PH_Bkgrd;
  QPointF FPinholeCenter{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  bool FIsPHCenterSet = false;
  float FPixelResolution = kDefaultPixelResolution;
  int32_t FSensorVersion = 1;
  TISMAlignView FView;
};

}  // namespace vsk
