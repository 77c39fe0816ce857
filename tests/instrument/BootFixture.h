#pragma once
// The hardware start-up's surroundings for one test: the services it needs made before it and
// freed after it, with the sample instrument's folder and simulated CAN bus, and the program's
// simulated TCSPC unit and scanner registered for the switch "simulator".

#include <gtest/gtest.h>

#include <QTest>

#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorScanner.h"
#include "foundation/DVDCImport.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/BootupResults.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "tests/instrument/RealDeviceControl.h"

namespace vsk::test {

// The simulated units register themselves only under the switch "simulator".
inline void RegisterSimulatedUnits() {
  RegisterTCSPCClass(TCSPCClassOf<TSimulationTCSPC>());
  RegisterScannerClass(ScannerClassOf<TSimulatorScanner>("TSimulatorScanner"));
}

inline void PrepareSampleBoot() {
  ClearDataFolderCache();
  CreateSettingsManager();
  CreateTimerHold();
  CreateSecureBusMasterThread();
  InitDVAI();
  SetAnalysisOnly(false);
  SetBootSimulator(false);
  SetBootFolder(VSK_BIN_DIR);
  UseSampleCanBus();
}

// Starts the boot and waits (with a deadline) for its end, the completion step included. Use
// with ASSERT_NO_FATAL_FAILURE.
inline void RunBoot() {
  StartBootUpThread();
  ASSERT_TRUE(QTest::qWaitFor([] { return BootUpThread()->Finished(); }, 600000)) << "the boot did not end";
}

inline void EndSampleBoot() {
  EndBootUpThread();
  CloseAllHardware();
  OnBootupStatusChange = nullptr;
  OnAfterBootup = nullptr;
  OnBootMessageBox = nullptr;
  OnCompileGPU = nullptr;
  SetOpenedHardwareQuery(nullptr);
  GTCSPCTypeIdent = nullptr;
  FreeDVAI();
  FreeSecureBusMasterThread();
  FreeTimerHold();
  CloseLib();
  FreeSettingsManager();
  ClearDataFolderCache();
  SetAnalysisOnly(false);
  SetBootSimulator(false);
  SetBootFolder({});
  BootupResults().clear();
}

}  // namespace vsk::test
