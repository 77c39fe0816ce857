#pragma once
// The calls of the uEye camera maker's library ("libueye_api.so") that this program binds, declared
// here from what the program passes to them: the handle type, the records the driver reads, the
// request codes and one row per entry point. The rows of the calls the driver makes carry their
// parameters; the others are only looked up, as the binding requires every one of them. The
// binding (UEyeAPIInterface.h) and our simulated library (camerasim/) both build on these rows, so
// the two never disagree about a signature. The layouts of the board, sensor and auto-feature
// records are ours (each with room to spare); the camera list keeps the layout the driver reads.

#include <cstdint>

// A camera of the library; 0 addresses the library itself (errors of the camera list).
typedef uint32_t HIDS;

#pragma pack(push, 1)
// One camera of the camera list.
struct UEYE_CAMERA_INFO {
  uint32_t CameraId;
  uint32_t DeviceId;  // byte 4
  uint32_t SensorId;
  uint32_t InUse;
  char SerNo[16];  // byte 16, NUL-padded
  char Model[16];  // byte 32, NUL-padded
  uint32_t Status;
  uint8_t Reserved[60];
};
static_assert(sizeof(UEYE_CAMERA_INFO) == 112);

inline constexpr int kuEyeCameraListRoom = 101;
// The count, then room for 101 cameras; the caller sets Count to the number it has room for.
struct UEYE_CAMERA_LIST {
  uint32_t Count;
  UEYE_CAMERA_INFO Info[kuEyeCameraListRoom];
};
static_assert(sizeof(UEYE_CAMERA_LIST) == 4 + 101 * 112);

struct UEYE_BOARD_INFO {
  char SerNo[12];
  char Date[12];
  uint8_t Reserved[232];
};
static_assert(sizeof(UEYE_BOARD_INFO) == 256);

struct UEYE_SENSOR_INFO {
  char SensorName[32];
  uint32_t MaxWidth;
  uint32_t MaxHeight;
  uint16_t PixelSize;  // hundredths of a micrometre
  uint8_t Reserved[214];
};
static_assert(sizeof(UEYE_SENSOR_INFO) == 256);

// What the automatic features can do: the first word holds the ability bits.
struct UEYE_AUTO_INFO {
  uint32_t AutoAbility;
  uint8_t Reserved[252];
};
static_assert(sizeof(UEYE_AUTO_INFO) == 256);
#pragma pack(pop)

// Results.
inline constexpr int32_t IS_SUCCESS = 0;
inline constexpr int32_t IS_NO_SUCCESS = -1;
inline constexpr int32_t IS_INVALID_CAMERA_HANDLE = 1;
inline constexpr int32_t IS_NO_CAMERA_FOUND = 3;
inline constexpr int32_t IS_INVALID_PARAMETER = 125;

// is_InitCamera: the handle names a device id when this bit is set.
inline constexpr HIDS IS_USE_DEVICE_ID = 0x8000;

// is_SetDisplayMode.
inline constexpr int32_t IS_DISPLAY_MODE_LIVE = 0x804;
inline constexpr int32_t IS_DISPLAY_MODE_SNAPSHOT = 1;

// is_DirectRenderer commands.
inline constexpr uint32_t DR_GET_OVERLAY_DC = 1;
inline constexpr uint32_t DR_RELEASE_OVERLAY_DC = 4;
inline constexpr uint32_t DR_SHOW_OVERLAY = 5;
inline constexpr uint32_t DR_SET_WINDOW = 10;
inline constexpr uint32_t DR_ENABLE_SCALING = 11;
inline constexpr uint32_t DR_SNAPSHOT_TO_MEMORY = 22;
inline constexpr uint32_t DR_SNAPSHOT_MODE = 23;

// is_PixelClock commands (clocks in MHz, unsigned 32-bit).
inline constexpr uint32_t PC_GET_NUMBER = 1;
inline constexpr uint32_t PC_GET_LIST = 2;
inline constexpr uint32_t PC_GET_RANGE = 3;
inline constexpr uint32_t PC_GET = 5;
inline constexpr uint32_t PC_SET = 6;

// is_Exposure commands (doubles, milliseconds) and capability bits.
inline constexpr uint32_t EXP_GET_CAPS = 1;
inline constexpr uint32_t EXP_GET_RANGE_MIN = 3;
inline constexpr uint32_t EXP_GET_RANGE_MAX = 4;
inline constexpr uint32_t EXP_GET_RANGE_INC = 5;
inline constexpr uint32_t EXP_GET = 7;
inline constexpr uint32_t EXP_GET_FINE_RANGE_MIN = 8;
inline constexpr uint32_t EXP_GET_FINE_RANGE_MAX = 9;
inline constexpr uint32_t EXP_GET_FINE_RANGE_INC = 10;
inline constexpr uint32_t EXP_SET = 12;
inline constexpr uint32_t EXP_CAP_EXPOSURE = 0x1;
inline constexpr uint32_t EXP_CAP_FINE_INCREMENT = 0x2;

// is_AOI commands.
inline constexpr uint32_t AOI_SET_RECT = 1;
inline constexpr uint32_t AOI_GET_SIZE = 6;

// is_DeviceFeature commands and the shutter-mode bits of the supported features.
inline constexpr uint32_t DF_GET_SUPPORTED = 1;
inline constexpr uint32_t DF_SET_SHUTTER_MODE = 6;
inline constexpr uint32_t DF_GET_SHUTTER_MODE = 7;
inline constexpr uint32_t DF_SET_GAIN_BOOST_MODE = 35;
inline constexpr uint32_t DF_SHUTTER_MODES = 0x1 | 0x2;
inline constexpr int32_t DF_GAIN_BOOST_ON = 4;

// is_SetAutoParameter codes.
inline constexpr int32_t AP_SET_AUTO_GAIN = 0x8800;
inline constexpr int32_t AP_GET_AUTO_GAIN = 0x8801;
inline constexpr int32_t AP_SET_AUTO_SHUTTER = 0x8802;
inline constexpr int32_t AP_GET_AUTO_SHUTTER = 0x8803;
inline constexpr int32_t AP_SET_AUTO_FRAMERATE = 0x8806;
inline constexpr int32_t AP_GET_AUTO_FRAMERATE = 0x8807;
inline constexpr int32_t AP_SET_AUTO_SPEED = 0x8006;
inline constexpr int32_t AP_SET_AUTO_SKIPFRAMES = 0x8018;
// Bits of UEYE_AUTO_INFO::AutoAbility.
inline constexpr uint32_t AUTO_ABILITY_GAIN = 0x2;
inline constexpr uint32_t AUTO_ABILITY_FRAMERATE = 0x40;

// Queries of is_SetFrameRate, is_SetHardwareGain, is_SetGainBoost and is_SetRopEffect.
inline constexpr double FR_GET = 0x8000;
inline constexpr int32_t GAIN_GET_MASTER = 0x8000;
inline constexpr int32_t GAIN_IGNORE = -1;
inline constexpr int32_t GB_GET = 0x8008;
inline constexpr int32_t GB_GET_SUPPORTED = 2;
inline constexpr int32_t ROP_GET = 0x8000;
inline constexpr int32_t ROP_GET_SUPPORTED = 0x8001;
inline constexpr int32_t ROP_MIRROR_LEFTRIGHT = 0x40;
inline constexpr int32_t ROP_MIRROR_UPDOWN = 0x8;

// is_GetBusSpeed.
inline constexpr int32_t BUS_USB_10 = 1;
inline constexpr int32_t BUS_USB_11 = 2;
inline constexpr int32_t BUS_USB_20 = 4;
inline constexpr int32_t BUS_USB_30 = 8;

// Every entry point, in the binding's lookup order: X(name, parameters) for the calls the driver
// makes (each returns a 32-bit result), R(name, variable, parameters) for one whose procedure
// variable has a name of its own, U(name) for the ones that are only looked up. Only the driver's
// live view copies the image memory (is_CopyImageMem): on this platform the program draws the
// frames itself.
#define VSK_UEYE_ENTRY_POINTS(X, R, U) \
  U(is_SetVideoInput) \
  U(is_SetHue) \
  U(is_SetVideoMode) \
  U(is_SetAGC) \
  U(is_SetSyncLevel) \
  U(is_ShowColorBars) \
  U(is_SetScaler) \
  U(is_SetCaptureMode) \
  U(is_SetHorFilter) \
  U(is_SetVertFilter) \
  U(is_EnableDDOverlay) \
  U(is_DisableDDOverlay) \
  U(is_ShowDDOverlay) \
  U(is_HideDDOverlay) \
  U(is_ScaleDDOverlay) \
  U(is_SetDDUpdateTime) \
  U(is_GetCurrentField) \
  U(is_SetVideoSize) \
  U(is_SetKeyOffset) \
  U(is_PrepareStealVideo) \
  U(is_SetParentHwnd) \
  U(is_SetUpdateMode) \
  U(is_OvlSurfaceOffWhileMove) \
  U(is_GetPciSlot) \
  U(is_GetIRQ) \
  U(is_SetToggleMode) \
  U(is_SetSync) \
  U(is_InitBoard) \
  U(is_ExitBoard) \
  U(is_InitFalcon) \
  U(is_ExitFalcon) \
  U(is_GetBoardType) \
  U(is_GetBoardInfo) \
  U(is_BoardStatus) \
  U(is_GetNumberOfDevices) \
  X(is_StopLiveVideo, (HIDS Camera, int32_t Wait)) \
  X(is_FreezeVideo, (HIDS Camera, int32_t Wait)) \
  X(is_CaptureVideo, (HIDS Camera, int32_t Wait)) \
  U(is_IsVideoFinish) \
  U(is_HasVideoStarted) \
  U(is_SetSaturation) \
  U(is_SetBrightness) \
  U(is_SetContrast) \
  U(is_SetGamma) \
  X(is_AllocImageMem, (HIDS Camera, int32_t Width, int32_t Height, int32_t BitsPerPixel, char** Memory, int32_t* MemoryId)) \
  X(is_SetImageMem, (HIDS Camera, char* Memory, int32_t MemoryId)) \
  X(is_FreeImageMem, (HIDS Camera, char* Memory, int32_t MemoryId)) \
  U(is_GetImageMem) \
  U(is_GetActiveImageMem) \
  U(is_InquireImageMem) \
  U(is_GetImageMemPitch) \
  U(is_SetAllocatedImageMem) \
  X(is_CopyImageMem, (HIDS Camera, char* Memory, int32_t MemoryId, char* Destination)) \
  U(is_CopyImageMemLines) \
  U(is_AddToSequence) \
  U(is_ClearSequence) \
  U(is_GetActSeqBuf) \
  U(is_LockSeqBuf) \
  U(is_UnlockSeqBuf) \
  U(is_SetImageSize) \
  U(is_SetImagePos) \
  X(is_GetError, (HIDS Camera, int32_t* Code, char** Text)) \
  X(is_SetErrorReport, (HIDS Camera, int32_t Mode)) \
  U(is_ReadEEPROM) \
  U(is_WriteEEPROM) \
  U(is_SaveImage) \
  X(is_SetColorMode, (HIDS Camera, int32_t Mode)) \
  U(is_GetColorDepth) \
  U(is_RenderBitmap) \
  X(is_SetDisplayMode, (HIDS Camera, int32_t Mode)) \
  U(is_GetDC) \
  U(is_ReleaseDC) \
  U(is_UpdateDisplay) \
  U(is_SetDisplaySize) \
  U(is_SetDisplayPos) \
  U(is_LockDDOverlayMem) \
  U(is_UnlockDDOverlayMem) \
  U(is_LockDDMem) \
  U(is_UnlockDDMem) \
  U(is_GetDDOvlSurface) \
  U(is_SetKeyColor) \
  U(is_StealVideo) \
  U(is_SetHwnd) \
  U(is_GetVsyncCount) \
  U(is_GetOsVersion) \
  R(is_GetDLLVersion, is_GetDllVersion, ()) \
  U(is_InitEvent) \
  U(is_ExitEvent) \
  U(is_EnableEvent) \
  U(is_DisableEvent) \
  U(is_SetIO) \
  U(is_SetFlashStrobe) \
  U(is_SetExternalTrigger) \
  X(is_SetRopEffect, (HIDS Camera, int32_t Effect, int32_t Param, int32_t Reserved)) \
  X(is_InitCamera, (HIDS* Camera, void* Window)) \
  X(is_ExitCamera, (HIDS Camera)) \
  X(is_GetCameraInfo, (HIDS Camera, UEYE_BOARD_INFO* Info)) \
  U(is_CameraStatus) \
  U(is_GetCameraType) \
  X(is_GetNumberOfCameras, (int32_t* Count)) \
  U(is_GetPixelClockRange) \
  U(is_SetPixelClock) \
  U(is_GetUsedBandwidth) \
  X(is_GetFrameTimeRange, (HIDS Camera, double* MinTime, double* MaxTime, double* Interval)) \
  X(is_SetFrameRate, (HIDS Camera, double FramesPerSecond, double* NewFramesPerSecond)) \
  U(is_GetExposureRange) \
  U(is_SetExposureTime) \
  U(is_GetFramesPerSecond) \
  U(is_SetIOMask) \
  X(is_GetSensorInfo, (HIDS Camera, UEYE_SENSOR_INFO* Info)) \
  U(is_GetRevisionInfo) \
  X(is_EnableAutoExit, (HIDS Camera, int32_t Mode)) \
  U(is_EnableMessage) \
  X(is_SetHardwareGain, (HIDS Camera, int32_t Master, int32_t Red, int32_t Green, int32_t Blue)) \
  U(is_SetRenderMode) \
  U(is_SetWhiteBalance) \
  U(is_SetWhiteBalanceMultipliers) \
  U(is_GetWhiteBalanceMultipliers) \
  U(is_SetEdgeEnhancement) \
  U(is_SetColorCorrection) \
  U(is_SetBlCompensation) \
  U(is_SetBadPixelCorrection) \
  U(is_LoadBadPixelCorrectionTable) \
  U(is_SaveBadPixelCorrectionTable) \
  U(is_SetBadPixelCorrectionTable) \
  U(is_SetMemoryMode) \
  U(is_TransferImage) \
  U(is_TransferMemorySequence) \
  U(is_MemoryFreezeVideo) \
  U(is_GetLastMemorySequence) \
  U(is_GetNumberOfMemoryImages) \
  U(is_GetMemorySequenceWindow) \
  U(is_IsMemoryBoardConnected) \
  U(is_ResetMemory) \
  U(is_SetSubSampling) \
  U(is_ForceTrigger) \
  X(is_GetBusSpeed, (HIDS Camera)) \
  U(is_SetBinning) \
  U(is_ResetToDefault) \
  U(is_LoadParameters) \
  U(is_SaveParameters) \
  U(is_GetGlobalFlashDelays) \
  U(is_SetFlashDelay) \
  U(is_LoadImage) \
  U(is_SetImageAOI) \
  U(is_SetCameraID) \
  U(is_SetBayerConversion) \
  X(is_SetSensorTestImage, (HIDS Camera, int32_t Param1, int32_t Param2)) \
  U(is_SetHardwareGamma) \
  X(is_GetCameraList, (UEYE_CAMERA_LIST* List)) \
  U(is_SetAOI) \
  X(is_SetAutoParameter, (HIDS Camera, int32_t Parameter, double* Value1, double* Value2)) \
  X(is_GetAutoInfo, (HIDS Camera, UEYE_AUTO_INFO* Info)) \
  U(is_ConvertImage) \
  U(is_SetConvertParam) \
  U(is_SaveImageEx) \
  U(is_SaveImageMemEx) \
  U(is_LoadImageMem) \
  U(is_SetTriggerDelay) \
  X(is_SetGainBoost, (HIDS Camera, int32_t Mode)) \
  U(is_SetLED) \
  U(is_SetGlobalShutter) \
  U(is_SetExtendedRegister) \
  U(is_SetHWGainFactor) \
  U(is_Renumerate) \
  U(is_GetExtendedRegister) \
  U(is_WriteI2C) \
  U(is_ReadI2C) \
  U(is_GetImageHistogram) \
  U(is_WaitForNextImage) \
  U(is_InitImageQueue) \
  U(is_ExitImageQueue) \
  U(is_GetHdrMode) \
  U(is_EnableHdr) \
  X(is_SetOptimalCameraTiming, (HIDS Camera, int32_t Mode, int32_t TimeoutMs, int32_t* PixelClock, double* FrameRate)) \
  U(is_SetTimeout) \
  U(is_GetTimeout) \
  U(is_GetDuration) \
  U(is_SetSensorScaler) \
  X(is_DirectRenderer, (HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize)) \
  U(is_ImageFormat) \
  U(is_FaceDetection) \
  U(is_Focus) \
  U(is_ImageStabilization) \
  U(is_ScenePreset) \
  U(is_Zoom) \
  U(is_Sharpness) \
  U(is_Saturation) \
  U(is_TriggerDebounce) \
  U(is_ColorTemperature) \
  U(is_HotPixel) \
  X(is_AOI, (HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize)) \
  U(is_Transfer) \
  X(is_DeviceFeature, (HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize)) \
  X(is_Exposure, (HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize)) \
  U(is_Configuration) \
  U(is_Trigger) \
  U(is_IO) \
  U(is_CaptureStatus) \
  U(is_BootBoost) \
  X(is_PixelClock, (HIDS Camera, uint32_t Command, void* Param, uint32_t ParamSize)) \
  U(is_DeviceInfo) \
  U(is_ImageFile) \
  U(is_ParameterSet) \
  U(is_EdgeEnhancement) \
  U(is_AutoParameter) \
  U(is_Convert) \
  U(is_Blacklevel) \
  U(is_Measure) \
  U(is_ImageBuffer) \
  U(is_OptimalCameraTiming) \
  U(is_LUT) \
  U(is_Gamma) \
  U(is_Memory)

