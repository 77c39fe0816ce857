/*
 * Fixes the binary contract with the camera library: packed records, status and access codes, and
 * a table of entry points with no code behind it. A user of VSK_PEAK_ENTRY_POINTS passes two
 * macros, one for rows with a signature and one for rows with a bare name; the parameter list sits
 * in its own parentheses so that its commas do not split the macro argument. By the signatures, a
 * camera ID is opened into a camera handle, waiting on that handle yields a frame handle, and
 * releasing a frame takes both handles. Statuses go through PeakFailed, while the calls returning
 * TPeak_Bool or TPeak_Access_Status need their own tests.
 */
#pragma once
// The calls of the camera maker's comfort library for its newer camera family
// ("libids_peak_comfort_c.so") that this program binds, declared here from what the program passes
// to them: the status and handle types, the records the driver reads, the values of the
// enumerations it relies on and one row per entry point. The rows of the calls the driver makes
// carry their parameters; the others are only looked up, as the binding requires every one of
// them. The binding (IDSPeakBinding.h) and our simulated library (camerasim/) both build on these
// rows, so the two never disagree about a signature.

#include <cstddef>
#include <cstdint>

// Signed 32 bits, though the codes below occupy only the low 16, so 0x8000 is a positive number
// here and a test for a negative value would find no error.
typedef int32_t TPeak_Status;
typedef uint8_t TPeak_Bool;
// Camera and frame handles are both plain void pointers, so the compiler accepts one in place of
// the other. In calls that take both, such as peak_Frame_Release, the order of the arguments has
// to be kept by hand.
typedef void* TPeak_Camera_Handle;
typedef void* TPeak_Frame_Handle;
typedef uint64_t TPeak_Camera_ID;
// Has the same underlying type as TPeak_Status but follows other rules: a nonzero value here
// grants access, so PeakFailed must not be applied to it.
typedef int32_t TPeak_Access_Status;
typedef int32_t TPeak_GFA_Module;
typedef uint32_t TPeak_Pixel_Format;

// The top digit of the low word gives the class: 0 for success, 4 for a warning, 8 for an error.
// The remaining digits tell the codes of one class apart.
inline constexpr TPeak_Status PEAK_STATUS_SUCCESS = 0x0000;
inline constexpr TPeak_Status PEAK_STATUS_WARNING = 0x4000;
// PeakFailed reports this as a failure, since 0x4001 & 0xF000 is 0x4000. A caller content with an
// adjusted value has to compare with this code before it asks PeakFailed.
inline constexpr TPeak_Status PEAK_STATUS_VALUE_ADJUSTED = 0x4001;
inline constexpr TPeak_Status PEAK_STATUS_ERROR = 0x8000;
inline constexpr TPeak_Status PEAK_STATUS_INVALID_PARAMETER = 0x8001;
inline constexpr TPeak_Status PEAK_STATUS_NOT_IMPLEMENTED = 0x8002;
inline constexpr TPeak_Status PEAK_STATUS_ACCESS_DENIED = 0x8004;
inline constexpr TPeak_Status PEAK_STATUS_INVALID_HANDLE = 0x8005;
inline constexpr TPeak_Status PEAK_STATUS_BUFFER_TOO_SMALL = 0x8008;
// Tells a wait that ran out of time from other errors; PeakFailed is true for both, so a polling
// loop has to compare with this code itself.
inline constexpr TPeak_Status PEAK_STATUS_TIMEOUT = 0x800B;
inline constexpr TPeak_Status PEAK_STATUS_OUT_OF_RANGE = 0x800C;

// A status fails when any of the top four bits of its low word is set: warnings count as failures.
inline constexpr bool PeakFailed(TPeak_Status Status) {
  // The mask keeps bits 12 to 15. PEAK_STATUS_TIMEOUT gives 0x800B & 0xF000 = 0x8000 and fails,
  // and PEAK_STATUS_SUCCESS gives 0 and passes.
  return (Status & 0xF000) != 0;
}

// One byte wide, as TPeak_Bool is, so that flags have a fixed size in the packed records and in
// the calls.
inline constexpr TPeak_Bool PEAK_TRUE = 1;
inline constexpr TPeak_Bool PEAK_FALSE = 0;

// The fixed underlying type makes the enumeration exactly four bytes, which the size of
// TPeak_Camera_Descriptor depends on. Zero is the invalid type, so a zeroed descriptor names no
// camera family.
enum TPeak_Camera_Type : int32_t {
  PEAK_CAMERA_TYPE_INVALID = 0,
  PEAK_CAMERA_TYPE_UEYE_USB = 0x1101,
  PEAK_CAMERA_TYPE_UEYE_ETH = 0x1202,
  PEAK_CAMERA_TYPE_UEYE_PLUS_U3V = 0x2101,
  PEAK_CAMERA_TYPE_UEYE_PLUS_GEV = 0x2202
};

// The values combine as bits: 0x1001 | 0x2001 is 0x3001, the combined type. They are passed to the
// peak_Gain calls; the peak_IPL_Gain calls take a channel but no type.
enum TPeak_Gain_Type : int32_t {
  PEAK_GAIN_TYPE_INVALID = 0,
  PEAK_GAIN_TYPE_ANALOG = 0x1001,
  PEAK_GAIN_TYPE_DIGITAL = 0x2001,
  PEAK_GAIN_TYPE_COMBINED = 0x3001
};

enum TPeak_Gain_Channel : int32_t { PEAK_GAIN_CHANNEL_MASTER = 7 };

// Off is 1 and not 0, so a variable that was merely zeroed holds none of the named modes. The
// getters write through a pointer to this type, which is why its width is fixed at four bytes.
enum TPeak_Auto_Feature_Mode : int32_t {
  PEAK_AUTO_FEATURE_MODE_OFF = 1,
  PEAK_AUTO_FEATURE_MODE_ONCE = 0x1001,
  PEAK_AUTO_FEATURE_MODE_CONTINUOUS = 0x1002
};

enum TPeak_Auto_Feature_ROI_Mode : int32_t { PEAK_AUTO_FEATURE_ROI_MODE_FULL_IMAGE = 0x1001 };

// Both values contain the readable bit: 0x1001 & 0x1000 and 0x3101 & 0x1000 are each 0x1000.
// Comparing with one of them would miss the other, so a question about reading is better put to
// the bit.
inline constexpr TPeak_Access_Status PEAK_ACCESS_READONLY = 0x1001;
inline constexpr TPeak_Access_Status PEAK_ACCESS_READWRITE = 0x3101;
inline constexpr TPeak_Access_Status PEAK_ACCESS_NOT_AVAILABLE = 0;
inline constexpr TPeak_Access_Status PEAK_ACCESS_READABLE_BIT = 0x1000;
// Separates the two access levels: 0x3101 & 0x2000 is 0x2000, while 0x1001 & 0x2000 is 0.
// PEAK_ACCESS_NOT_AVAILABLE has neither bit and fails both tests.
inline constexpr TPeak_Access_Status PEAK_ACCESS_WRITABLE_BIT = 0x2000;

inline constexpr TPeak_GFA_Module PEAK_GFA_MODULE_REMOTE_DEVICE = 0x1003;

inline constexpr TPeak_Pixel_Format PEAK_PIXEL_FORMAT_MONO8 = 0x01080001;
// The two colour formats use four bytes per pixel and differ in the order of red and blue.
// Confusing them leaves the frame size right and swaps those two colours.
inline constexpr TPeak_Pixel_Format PEAK_PIXEL_FORMAT_RGBA8 = 0x02200016;
inline constexpr TPeak_Pixel_Format PEAK_PIXEL_FORMAT_BGRA8 = 0x02200017;

// peak_Acquisition_Start without an end, and peak_Acquisition_WaitForFrame without a time-out.
inline constexpr uint32_t PEAK_INFINITE_NUMBER = 0xFFFFFFFF;
// Equal in value to PEAK_INFINITE_NUMBER but meant for a parameter in milliseconds, not for a
// frame count. With it a wait has no time-out to end it when no frame comes.
inline constexpr uint32_t PEAK_INFINITE_TIMEOUT = 0xFFFFFFFF;

#pragma pack(push, 1)
// One-byte packing holds from here to the pop, so fields follow each other without padding. Any
// record moved out of this block may change its layout and stop matching the library's memory.
struct TPeak_Version {
  uint32_t Major, Minor, SubMinor, Patch;
};
struct TPeak_Size {
  uint32_t Width, Height;
  // The defaulted comparison goes member by member, so two sizes are equal when width and height
  // both match.
  bool operator==(const TPeak_Size&) const = default;
};
struct TPeak_Position {
  uint32_t X, Y;
  bool operator==(const TPeak_Position&) const = default;
};
// Sixteen bytes, offset first and size second. peak_ROI_Set takes the record by value, so the
// order of the members is part of that call's signature.
struct TPeak_ROI {
  TPeak_Position Offset;
  TPeak_Size Size;
  bool operator==(const TPeak_ROI&) const = default;
};
// Gathers minimum, maximum and step in one value. The range calls do not take this record; they
// fill three separate doubles.
struct TPeak_Range {
  double MinValue, MaxValue, IncValue;
};
// Its size follows the pointer width: 8 + 8 + 8 = 24 bytes on a 64-bit platform. The record holds
// only an address and does not own the memory.
struct TPeak_Buffer {
  uint8_t* MemoryAddress;
  uint64_t MemorySize;
  void* UserContext;
};
// Packing leaves members unaligned: FType takes four bytes, so Buffer begins at offset 4 where
// natural alignment would give 8 on a 64-bit platform. Copy members out by value instead of
// keeping pointers or references to them.
struct TPeak_Frame_Info {
  int32_t FType;
  TPeak_Buffer Buffer;
  uint64_t FrameID;
  uint64_t Timestamp_ns;
  TPeak_ROI ROI;
  TPeak_Pixel_Format PixelFormat;
  TPeak_Bool IsComplete;
  // On a 64-bit platform this sits at offset 65, straight after the one-byte IsComplete at 64.
  // Widening that flag would shift this and every later member.
  uint64_t BytesExpected;
  uint64_t BytesWritten;
  uint64_t ProcessingTime_ms;
  // Counts toward the size of the record, so it has to stay even though it carries no named value.
  uint8_t Reserved[32];
};
// The library fills this record both singly, through peak_Camera_GetDescriptor, and as an array,
// through peak_CameraList_Get. A wrong size would therefore shift each array element after the
// first.
struct TPeak_Camera_Descriptor {
  TPeak_Camera_ID CameraID;
  TPeak_Camera_Type CameraType;
  char ModelName[64];     // NUL-terminated
  char SerialNumber[64];  // NUL-terminated
  uint8_t Reserved[512];
};
// The sum is 8 + 4 + 64 + 64 + 512 = 652. Since 652 is no multiple of 8, losing the packing would
// pad the record to 656 on a platform with 8-byte alignment, and the build stops here.
static_assert(sizeof(TPeak_Camera_Descriptor) == 652);

// The array has a fixed length, so this is the largest count that may be offered to
// peak_CameraList_Get for Pcd. The whole list record takes 8 + 101 * 652 = 65860 bytes.
inline constexpr int kPeakCameraListRoom = 101;
// The program's own record for the camera list.
struct TPeak_Camera_List {
  // Always 64 bits wide, whereas the list calls count through a pointer to size_t. A separate
  // size_t variable avoids depending on both types being the same.
  uint64_t Count;
  TPeak_Camera_Descriptor Pcd[kPeakCameraListRoom];
};
#pragma pack(pop)

// Every entry point, in the binding's lookup order: X(result type, name, parameters) for the calls
// the driver makes, U(name) for the ones that are only looked up.
#define VSK_PEAK_ENTRY_POINTS(X, U) \
  X(TPeak_Status, peak_Library_Init, ()) \
  X(TPeak_Status, peak_Library_Exit, ()) \
  X(TPeak_Status, peak_Library_GetVersion, (uint32_t* Major, uint32_t* Minor, uint32_t* SubMinor, uint32_t* Patch)) \
  X(TPeak_Status, peak_Library_GetLastError, (TPeak_Status* LastError, char* Text, size_t* TextSize)) \
  X(TPeak_Status, peak_CameraList_Update, (size_t* Count)) \
  X(TPeak_Status, peak_CameraList_Get, (TPeak_Camera_Descriptor* List, size_t* Count)) \
  U(peak_Camera_ID_FromHandle) \
  U(peak_Camera_ID_FromSerialNumber) \
  U(peak_Camera_GetAccessStatus) \
  X(TPeak_Status, peak_Camera_GetDescriptor, (TPeak_Camera_ID Id, TPeak_Camera_Descriptor* Descriptor)) \
  X(TPeak_Status, peak_Camera_Open, (TPeak_Camera_ID Id, TPeak_Camera_Handle* Camera)) \
  U(peak_Camera_OpenFirstAvailable) \
  X(TPeak_Status, peak_Camera_Close, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_Camera_ResetToDefaultSettings, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_Acquisition_Start, (TPeak_Camera_Handle Camera, uint32_t NumFrames)) \
  X(TPeak_Status, peak_Acquisition_Stop, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Bool, peak_Acquisition_IsStarted, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_Acquisition_WaitForFrame, (TPeak_Camera_Handle Camera, uint32_t TimeoutMs, TPeak_Frame_Handle* Frame)) \
  U(peak_Acquisition_GetInfo) \
  U(peak_Acquisition_Buffer_GetRequiredSize) \
  U(peak_Acquisition_Buffer_GetRequiredCount) \
  U(peak_Acquisition_Buffer_Announce) \
  U(peak_Acquisition_Buffer_Revoke) \
  U(peak_Acquisition_Buffer_RevokeAll) \
  U(peak_PixelFormat_GetInfo) \
  X(TPeak_Status, peak_Frame_Release, (TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame)) \
  X(TPeak_Status, peak_Frame_GetInfo, (TPeak_Frame_Handle Frame, TPeak_Frame_Info* Info)) \
  U(peak_Frame_Type_Get) \
  U(peak_Frame_Buffer_Get) \
  U(peak_Frame_ID_Get) \
  U(peak_Frame_Timestamp_Get) \
  U(peak_Frame_ROI_Get) \
  U(peak_Frame_PixelFormat_Get) \
  X(TPeak_Bool, peak_Frame_IsComplete, (TPeak_Frame_Handle Frame)) \
  U(peak_Frame_BytesExpected_Get) \
  U(peak_Frame_BytesWritten_Get) \
  U(peak_Frame_ProcessingTime_Get) \
  U(peak_FrameRate_GetAccessStatus) \
  X(TPeak_Status, peak_FrameRate_GetRange, (TPeak_Camera_Handle Camera, double* Min, double* Max, double* Inc)) \
  X(TPeak_Status, peak_FrameRate_Set, (TPeak_Camera_Handle Camera, double FramesPerSecond)) \
  X(TPeak_Status, peak_FrameRate_Get, (TPeak_Camera_Handle Camera, double* FramesPerSecond)) \
  U(peak_ExposureTime_GetAccessStatus) \
  X(TPeak_Status, peak_ExposureTime_GetRange, (TPeak_Camera_Handle Camera, double* MinUs, double* MaxUs, double* IncUs)) \
  X(TPeak_Status, peak_ExposureTime_Set, (TPeak_Camera_Handle Camera, double Us)) \
  X(TPeak_Status, peak_ExposureTime_Get, (TPeak_Camera_Handle Camera, double* Us)) \
  U(peak_PixelClock_GetAccessStatus) \
  X(TPeak_Bool, peak_PixelClock_HasRange, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_PixelClock_GetRange, (TPeak_Camera_Handle Camera, double* MinMHz, double* MaxMHz, double* IncMHz)) \
  X(TPeak_Status, peak_PixelClock_GetList, (TPeak_Camera_Handle Camera, double* List, size_t* Count)) \
  X(TPeak_Status, peak_PixelClock_Set, (TPeak_Camera_Handle Camera, double MHz)) \
  X(TPeak_Status, peak_PixelClock_Get, (TPeak_Camera_Handle Camera, double* MHz)) \
  U(peak_PixelFormat_GetAccessStatus) \
  U(peak_PixelFormat_GetList) \
  U(peak_PixelFormat_Set) \
  U(peak_PixelFormat_Get) \
  U(peak_Gain_GetAccessStatus) \
  X(TPeak_Status, peak_Gain_GetRange, (TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel, double* Min, double* Max, double* Inc)) \
  X(TPeak_Status, peak_Gain_Set, (TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel, double Value)) \
  X(TPeak_Status, peak_Gain_Get, (TPeak_Camera_Handle Camera, TPeak_Gain_Type Type, TPeak_Gain_Channel Channel, double* Value)) \
  U(peak_AutoBrightness_GetAccessStatus) \
  U(peak_AutoBrightness_ROI_Mode_Set) \
  U(peak_AutoBrightness_ROI_Mode_Get) \
  U(peak_AutoBrightness_ROI_Set) \
  U(peak_AutoBrightness_ROI_Get) \
  U(peak_AutoBrightness_Exposure_GetAccessStatus) \
  U(peak_AutoBrightness_Exposure_Mode_Set) \
  U(peak_AutoBrightness_Exposure_Mode_Get) \
  U(peak_AutoBrightness_Gain_GetAccessStatus) \
  X(TPeak_Status, peak_AutoBrightness_Gain_Mode_Set, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode Mode)) \
  X(TPeak_Status, peak_AutoBrightness_Gain_Mode_Get, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode* Mode)) \
  X(TPeak_Access_Status, peak_ROI_GetAccessStatus, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_ROI_Offset_GetRange, (TPeak_Camera_Handle Camera, TPeak_Position* Min, TPeak_Position* Max, TPeak_Position* Inc)) \
  X(TPeak_Status, peak_ROI_Size_GetRange, (TPeak_Camera_Handle Camera, TPeak_Size* Min, TPeak_Size* Max, TPeak_Size* Inc)) \
  X(TPeak_Status, peak_ROI_Set, (TPeak_Camera_Handle Camera, TPeak_ROI Roi)) \
  X(TPeak_Status, peak_ROI_Get, (TPeak_Camera_Handle Camera, TPeak_ROI* Roi)) \
  U(peak_Mirror_LeftRight_GetAccessStatus) \
  U(peak_Mirror_LeftRight_Enable) \
  U(peak_Mirror_LeftRight_IsEnabled) \
  U(peak_Mirror_UpDown_GetAccessStatus) \
  U(peak_Mirror_UpDown_Enable) \
  U(peak_Mirror_UpDown_IsEnabled) \
  U(peak_IPL_PixelFormat_GetList) \
  X(TPeak_Status, peak_IPL_PixelFormat_Set, (TPeak_Camera_Handle Camera, TPeak_Pixel_Format Format)) \
  U(peak_IPL_PixelFormat_Get) \
  X(TPeak_Status, peak_IPL_Gain_GetRange, (TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double* Min, double* Max, double* Inc)) \
  X(TPeak_Status, peak_IPL_Gain_Set, (TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double Value)) \
  X(TPeak_Status, peak_IPL_Gain_Get, (TPeak_Camera_Handle Camera, TPeak_Gain_Channel Channel, double* Value)) \
  U(peak_IPL_Gamma_GetRange) \
  U(peak_IPL_Gamma_Set) \
  U(peak_IPL_Gamma_Get) \
  U(peak_IPL_ColorCorrection_Matrix_Get) \
  U(peak_IPL_ColorCorrection_Matrix_Set) \
  U(peak_IPL_ColorCorrection_Enable) \
  U(peak_IPL_ColorCorrection_IsEnabled) \
  U(peak_IPL_AutoBrightness_Target_GetRange) \
  U(peak_IPL_AutoBrightness_Target_Set) \
  U(peak_IPL_AutoBrightness_Target_Get) \
  U(peak_IPL_AutoBrightness_TargetTolerance_GetRange) \
  U(peak_IPL_AutoBrightness_TargetTolerance_Get) \
  U(peak_IPL_AutoBrightness_TargetTolerance_Set) \
  U(peak_IPL_AutoBrightness_TargetPercentile_GetRange) \
  U(peak_IPL_AutoBrightness_TargetPercentile_Set) \
  U(peak_IPL_AutoBrightness_TargetPercentile_Get) \
  X(TPeak_Status, peak_IPL_AutoBrightness_ROI_Mode_Set, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_ROI_Mode Mode)) \
  U(peak_IPL_AutoBrightness_ROI_Mode_Get) \
  U(peak_IPL_AutoBrightness_ROI_Set) \
  U(peak_IPL_AutoBrightness_ROI_Get) \
  X(TPeak_Status, peak_IPL_AutoBrightness_Exposure_Mode_Set, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode Mode)) \
  X(TPeak_Status, peak_IPL_AutoBrightness_Exposure_Mode_Get, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode* Mode)) \
  X(TPeak_Status, peak_IPL_AutoBrightness_Gain_Mode_Set, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode Mode)) \
  X(TPeak_Status, peak_IPL_AutoBrightness_Gain_Mode_Get, (TPeak_Camera_Handle Camera, TPeak_Auto_Feature_Mode* Mode)) \
  U(peak_IPL_AutoWhiteBalance_ROI_Mode_Set) \
  U(peak_IPL_AutoWhiteBalance_ROI_Mode_Get) \
  U(peak_IPL_AutoWhiteBalance_ROI_Set) \
  U(peak_IPL_AutoWhiteBalance_ROI_Get) \
  U(peak_IPL_AutoWhiteBalance_Mode_Set) \
  U(peak_IPL_AutoWhiteBalance_Mode_Get) \
  X(TPeak_Status, peak_IPL_Mirror_UpDown_Enable, (TPeak_Camera_Handle Camera, TPeak_Bool Enabled)) \
  X(TPeak_Bool, peak_IPL_Mirror_UpDown_IsEnabled, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_IPL_Mirror_LeftRight_Enable, (TPeak_Camera_Handle Camera, TPeak_Bool Enabled)) \
  X(TPeak_Bool, peak_IPL_Mirror_LeftRight_IsEnabled, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_IPL_ProcessFrame, (TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame, TPeak_Frame_Handle* Processed)) \
  X(TPeak_Status, peak_IPL_ProcessFrameInplace, (TPeak_Camera_Handle Camera, TPeak_Frame_Handle Frame)) \
  X(TPeak_Access_Status, peak_Binning_GetAccessStatus, (TPeak_Camera_Handle Camera)) \
  X(TPeak_Status, peak_Binning_FactorX_GetList, (TPeak_Camera_Handle Camera, uint32_t* List, size_t* Count)) \
  X(TPeak_Status, peak_Binning_FactorY_GetList, (TPeak_Camera_Handle Camera, uint32_t* List, size_t* Count)) \
  X(TPeak_Status, peak_Binning_Set, (TPeak_Camera_Handle Camera, uint32_t FactorX, uint32_t FactorY)) \
  X(TPeak_Status, peak_Binning_Get, (TPeak_Camera_Handle Camera, uint32_t* FactorX, uint32_t* FactorY)) \
  X(TPeak_Access_Status, peak_GFA_Feature_GetAccessStatus, (TPeak_Camera_Handle Camera, TPeak_GFA_Module Module, const char* Feature)) \
  X(TPeak_Status, peak_GFA_Float_Get, (TPeak_Camera_Handle Camera, TPeak_GFA_Module Module, const char* Feature, double* Value))

