#pragma once
// Our simulated laser-driver library: the maker's operations (Morvi2Api.h) on a rack of simulated
// laser drivers described by a small text file, plus these operations that load the rack and
// steer it from tests and the simulator. The plug-in uses it when the environment variable
// VESKARON_MORVI2_SIM names a rack file; it lies beside the plug-in as "Morvi2_SimLib.so".
//
// The rack file, one setting per line, "#" or ";" begins a comment:
//   LibVersion = 1.1.40.0        the library's version text ("none": the version read fails)
//   USBVersion = 1.0.26          the USB layer's version text ("none": that read fails)
//   [Driver 0]                   a laser driver at USB index 0..7
//   Serial = MV2-1001            its serial number
//   Product = Morvi II           its product model, Firmware = 2.3.1 its firmware version
//   Shared = no                  "yes": any number of handles may have it open at once
//   Trigger = 40000000           external trigger in hertz (0: none)
//   SyncDelay = 50               milliseconds from arming a synchronisation until the oscillator
//                                reports itself synchronised (-1: never)
//   Module 1 = VCY               the modules by slot: VCY, VUX, VUXD, VLY or a type number;
//   Module 2 = VUXD 80 40 20     an oscillator may give its three base clocks in megahertz
//                                (0: the trigger mode of that clock cannot be decoded)
//   Module 103 = VLY inactive    "inactive": listed in the map but not selectable
//
// Every state-changing call is written to a journal, one line per call: the operation's name, the
// USB index, the slot and the arguments, separated by blanks.

#include <cstdint>

#include "plugins/laser/Morvi2Api.h"

// Replaces the rack with the one in the file at Path. On an error nothing changes and Error
// (ErrorSize bytes) tells the line and the fault; the result is then -1.
MORVI2_EXPORT int32_t MORVI2_SIM_LoadRack(const char* Path, char* Error, int32_t ErrorSize);
// Unplugs (0) or plugs in (1) the laser driver at a USB index: while unplugged every call for it
// fails with the library's code of a lost USB connection, and its handles are gone.
MORVI2_EXPORT int32_t MORVI2_SIM_SetPlugged(int32_t USBIdx, int32_t Plugged);
// Sets the external trigger and the synchronisation delay of a laser driver (as in the rack file).
MORVI2_EXPORT int32_t MORVI2_SIM_SetTrigger(int32_t USBIdx, uint32_t FrequencyHz, int32_t SyncDelayMs);
// Sets the controller's laser-lock state, as its key switch would.
MORVI2_EXPORT int32_t MORVI2_SIM_SetLaserLocked(int32_t USBIdx, int32_t Locked);
// Switches a laser module between pulsed (1) and CW (0), as its front panel would.
MORVI2_EXPORT int32_t MORVI2_SIM_SetPulsed(int32_t USBIdx, int32_t Slot, int32_t Pulsed);
// The number of handles that have the laser driver open.
MORVI2_EXPORT int32_t MORVI2_SIM_OpenCount(int32_t USBIdx);
// The journal, lines ending in "\n". With Buffer null: *Length becomes the bytes it needs with
// its terminating zero. Otherwise copies it when *Length bytes hold it (else result -1).
MORVI2_EXPORT int32_t MORVI2_SIM_GetJournal(char* Buffer, int32_t* Length);
MORVI2_EXPORT void MORVI2_SIM_ClearJournal();

using TMORVI2_SIM_LoadRack = decltype(&MORVI2_SIM_LoadRack);
using TMORVI2_SIM_SetPlugged = decltype(&MORVI2_SIM_SetPlugged);
using TMORVI2_SIM_SetTrigger = decltype(&MORVI2_SIM_SetTrigger);
using TMORVI2_SIM_SetLaserLocked = decltype(&MORVI2_SIM_SetLaserLocked);
using TMORVI2_SIM_SetPulsed = decltype(&MORVI2_SIM_SetPulsed);
using TMORVI2_SIM_OpenCount = decltype(&MORVI2_SIM_OpenCount);
using TMORVI2_SIM_GetJournal = decltype(&MORVI2_SIM_GetJournal);
using TMORVI2_SIM_ClearJournal = decltype(&MORVI2_SIM_ClearJournal);
