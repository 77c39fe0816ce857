#include "app/LoggingRegister.h"

#include "data/ROIElement.h"
#include "data/VMRObject.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/startup/HardwareDevices.h"
#include "scripting/ScriptCall.h"
#include "ui/plot/PlotBox.h"

namespace vsk {
namespace {

uint64_t GVMR = 0, GGPU = 0, GFCS = 0, GPy = 0;

// The level test of the log calls: error from -2, warning from -1, info from 0, debug from 1.
void Write(uint64_t source, int32_t librarySeverity, const std::string& text) {
  if (librarySeverity < -2 || librarySeverity > 1) return;
  if (CurrentSeverityLevel() < librarySeverity) return;
  DVDC_LogMessage(source, static_cast<TLogSeverity>(librarySeverity), text);
}

// 0 debug, 1 info, 2 warning, 3 error → the library's severities; -9 when outside.
int32_t FromAscending(int32_t s) {
  return s >= 0 && s <= 3 ? 1 - s : -9;
}
// 0 error, 1 warning, 2 info, 3 debug → the library's severities.
int32_t FromDescending(int32_t s) {
  return s >= 0 && s <= 3 ? s - 2 : -9;
}

}  // namespace

uint64_t VMRLogSource() {
  return GVMR;
}
uint64_t GPULogSource() {
  return GGPU;
}
uint64_t FCSLogSource() {
  return GFCS;
}
uint64_t PyLogSource() {
  return GPy;
}

void VMRLogEvent(int32_t severity, const std::string& text) {
  Write(GVMR, FromAscending(severity), text);
}
void GPULogEvent(int32_t severity, const std::string& text) {
  Write(GGPU, severity, text);
}
void FCSLogEvent(int32_t severity, const std::string& text) {
  Write(GFCS, severity, text);
}
void PlotBoxLogEvent(int32_t severity, const std::string& text) {
  Write(GUILogSource(), FromDescending(severity), text);
}
void Py4DVLogEvent(int32_t severity, const std::string& text) {
  Write(GPy, FromDescending(severity), text);
}

void RegisterMoreLogSources() {
  DVDC_RegisterLogSource("VMR", "VMR Objects", GVMR);
  OnVMRLog = VMRLogEvent;
  ConnectDeviceLogs();  // "TCSPC" and "Scanner", with the device layers' outputs
  DVDC_RegisterLogSource("GPU", "GPU Compiler", GGPU);
  SetOnGPULog([](TGPUSeverity s, const std::string& text) { GPULogEvent(s, text); });
  DVDC_RegisterLogSource("FCS", "FCS/FLCS Calculation", GFCS);
  // The GUI-side hooks write for the GUI source; the regions of interest build their debug
  // texts only when the level admits them.
  plotbox::OnLogOutput = PlotBoxLogEvent;
  OnROILog.IsEnabled = [] { return IsDebugLevel(); };
  OnROILog.Write = [](const std::string& text) { PlotBoxLogEvent(3, text); };
  DVDC_RegisterLogSource("Py", "Python scripting", GPy);
  RegisterPy4DVLogOutput([](TPy4DVSeverity s, const std::string& text) { Py4DVLogEvent(s, text); });
}

}  // namespace vsk
