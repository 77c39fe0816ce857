#pragma once
// The operations of the maker's laser-driver library that the plug-in calls, as the plug-in binds
// them at run time by name. Our simulated laser-driver library exports the same operations.
//
// Every operation returns 0 on success or one of the library's negative codes. The first argument
// is the laser driver's USB index (0..7) except for the few operations that need no device;
// module operations take the module's slot number next. Texts are zero-terminated Windows-1252
// in the caller's buffers of MORVI2_TEXT_SIZE bytes. Flags are bytes, non-zero for true.

#include <cstdint>

#define MORVI2_EXPORT extern "C" __attribute__((visibility("default")))

namespace morvi {
// Every text buffer handed to the library: 1024 characters and the terminating zero.
inline constexpr int32_t MORVI2_TEXT_SIZE = 1025;
// The oscillator's outputs, and the entries of its burst-length array.
inline constexpr int32_t MORVI2_OUTPUTS = 8;
}  // namespace morvi

MORVI2_EXPORT int32_t MORVI2_LIB_GetVersion(char* Text);
MORVI2_EXPORT int32_t MORVI2_LIB_GetLibUSBVersion(char* Text);
MORVI2_EXPORT int32_t MORVI2_LIB_DecodeError(int32_t ErrorCode, char* Text);

MORVI2_EXPORT int32_t MORVI2_USB_OpenDevice(int32_t USBIdx, char* ProductModel, char* SerialNumber);
MORVI2_EXPORT int32_t MORVI2_USB_CloseDevice(int32_t USBIdx);

MORVI2_EXPORT int32_t MORVI2_FWR_GetVersion(int32_t USBIdx, char* Text);
MORVI2_EXPORT int32_t MORVI2_FWR_GetModuleMap(int32_t USBIdx, uint8_t Refresh, int32_t* Count);
MORVI2_EXPORT int32_t MORVI2_FWR_GetModuleInfoByMapIdx(int32_t USBIdx, int32_t MapIdx, int32_t* Slot,
                                                       uint8_t* Flag1, uint8_t* Flag2, uint8_t* Flag3);

MORVI2_EXPORT int32_t MORVI2_COM_DecodeModuleType(int32_t ModuleType, char* Text);
MORVI2_EXPORT int32_t MORVI2_COM_GetModuleType(int32_t USBIdx, int32_t Slot, uint8_t Refresh,
                                               int32_t* ModuleType);

MORVI2_EXPORT int32_t MORVI2_VCY_GetLaserLocked(int32_t USBIdx, int32_t Slot, uint8_t* Locked);
MORVI2_EXPORT int32_t MORVI2_VCY_GetLaserSoftLock(int32_t USBIdx, int32_t Slot, uint8_t* SoftLock);
MORVI2_EXPORT int32_t MORVI2_VCY_SetLaserSoftLock(int32_t USBIdx, int32_t Slot, uint8_t SoftLock);

MORVI2_EXPORT int32_t MORVI2_VLY_GetIntensityFineStep(int32_t USBIdx, int32_t Slot, uint16_t* Intensity);
MORVI2_EXPORT int32_t MORVI2_VLY_SetIntensityFineStep(int32_t USBIdx, int32_t Slot, uint16_t Intensity);
MORVI2_EXPORT int32_t MORVI2_VLY_GetPulseParameters(int32_t USBIdx, int32_t Slot, uint8_t* FreqMode,
                                                    uint8_t* Pulsed, uint8_t* Reserved);
MORVI2_EXPORT int32_t MORVI2_VLY_SetPulseParameters(int32_t USBIdx, int32_t Slot, uint8_t FreqMode,
                                                    uint8_t Pulsed);

// The two oscillator variants. Trigger modes 0 and 1 follow the external trigger; 2, 3 and 4
// select an internal base clock, whose decoded text begins with its frequency in megahertz.
MORVI2_EXPORT int32_t MORVI2_VUX_DecodeFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                    char* Text);
MORVI2_EXPORT int32_t MORVI2_VUXD_DecodeFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                     char* Text);
MORVI2_EXPORT int32_t MORVI2_VUX_GetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t* TrigMode);
MORVI2_EXPORT int32_t MORVI2_VUX_SetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode);
MORVI2_EXPORT int32_t MORVI2_VUXD_GetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t* TrigMode,
                                                  uint8_t* Synchronize);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetFreqTrigMode(int32_t USBIdx, int32_t Slot, uint8_t TrigMode,
                                                  uint8_t Synchronize);
MORVI2_EXPORT int32_t MORVI2_VUX_GetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t* LevelMilliVolt);
MORVI2_EXPORT int32_t MORVI2_VUX_SetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t LevelMilliVolt);
MORVI2_EXPORT int32_t MORVI2_VUXD_GetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t* LevelMilliVolt);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetTriggerLevel(int32_t USBIdx, int32_t Slot, int32_t LevelMilliVolt);
MORVI2_EXPORT int32_t MORVI2_VUX_GetBurstValues(int32_t USBIdx, int32_t Slot, uint8_t* Divider,
                                                uint8_t* PreSync, uint8_t* MaskSync);
MORVI2_EXPORT int32_t MORVI2_VUX_SetBurstValues(int32_t USBIdx, int32_t Slot, uint8_t Divider,
                                                uint8_t PreSync, uint8_t MaskSync);
MORVI2_EXPORT int32_t MORVI2_VUXD_GetBurstValues(int32_t USBIdx, int32_t Slot, uint16_t* Divider,
                                                 uint8_t* PreSync, uint8_t* MaskSync);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetBurstValues(int32_t USBIdx, int32_t Slot, uint16_t Divider,
                                                 uint8_t PreSync, uint8_t MaskSync);
// Lengths: MORVI2_OUTPUTS entries, one per output.
MORVI2_EXPORT int32_t MORVI2_VUX_SetBurstLengthArray(int32_t USBIdx, int32_t Slot, const uint32_t* Lengths);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetBurstLengthArray(int32_t USBIdx, int32_t Slot, const uint32_t* Lengths);
MORVI2_EXPORT int32_t MORVI2_VUX_GetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t* OutputMask,
                                                   uint8_t* SyncEnable, uint8_t* SyncInvert);
MORVI2_EXPORT int32_t MORVI2_VUX_SetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t OutputMask,
                                                   uint8_t SyncEnable, uint8_t SyncInvert);
MORVI2_EXPORT int32_t MORVI2_VUXD_GetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t* OutputMask,
                                                    uint8_t* SyncEnable, uint8_t* SyncInvert);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetOutNSyncEnable(int32_t USBIdx, int32_t Slot, uint8_t OutputMask,
                                                    uint8_t SyncEnable, uint8_t SyncInvert);
MORVI2_EXPORT int32_t MORVI2_VUX_SetAUXIOSequencerCtrl(int32_t USBIdx, int32_t Slot, uint8_t Enable,
                                                       uint8_t Control);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetAUXIOSequencerCtrl(int32_t USBIdx, int32_t Slot, uint8_t Enable,
                                                        uint8_t Control);
// Output: 0..7. The read gives two flags, a byte, a third flag and the delays; the write takes a
// flag, the byte, a flag and the delays.
MORVI2_EXPORT int32_t MORVI2_VUXD_GetSeqOutputInfos(int32_t USBIdx, int32_t Slot, int32_t Output,
                                                    uint8_t* Flag1, uint8_t* Flag2, uint8_t* Control,
                                                    uint8_t* Flag3, double* CoarseDelay, int32_t* FineDelay);
MORVI2_EXPORT int32_t MORVI2_VUXD_SetSeqOutputInfos(int32_t USBIdx, int32_t Slot, int32_t Output,
                                                    uint8_t Flag1, uint8_t Control, uint8_t Flag2,
                                                    double CoarseDelay, uint8_t FineDelay);
MORVI2_EXPORT int32_t MORVI2_VUXD_SynchronizeNow(int32_t USBIdx, int32_t Slot);
MORVI2_EXPORT int32_t MORVI2_VUXD_GetTrigSyncFreq(int32_t USBIdx, int32_t Slot, uint8_t* Synchronized,
                                                  uint32_t* FrequencyHz);
