#pragma once
// The script module `orvel_dvvesk`: scripts drive the customized measurement mode as a user does
// at its window (user settings, scan range and stop conditions, start and stop, the live views'
// data), block the instrument's Airy adjustment for a run, and get the welcome script. GUI
// thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "scripting/PythonApi.h"
#include "scripting/gui/ScanConf.h"

namespace vsk {

class TCurveData4Py;
class TPyEdit;
class TPyModule;
class TPythonEngine;

class TVeskPy {
 public:
  TVeskPy();
  ~TVeskPy();
  TVeskPy(const TVeskPy&) = delete;
  TVeskPy& operator=(const TVeskPy&) = delete;

  // The editor's hooks: the module is made once the engine exists (before the runtime loads),
  // the welcome script opens once connected, the Airy block ends with every run.
  void AfterPyEngineCreate(TPythonEngine* Engine);
  void AfterPyConnect(TPyEdit* Editor);
  void AfterScriptRun(void* Sender);
  // The device-control module's wait for finished device changes: waits while the instrument
  // reports a busy device, at most BusyWaitLimitMs, and not past an abort of the script.
  void WaitForBusyDevices(void* Sender);

  TScanConf* ScanConf() const { return FScanConf.get(); }

  uint32_t BusyWaitLimitMs = 15000;
  // The packages that ship with the program (the welcome script's `dvvesk`, `dvtool`, ...), on the
  // search path after the data folder's "Scripts"; the program folder's "Scripts" unless replaced.
  std::filesystem::path PackagesFolder;
  // Whether a device of the instrument is busy; the instrument's system unless replaced.
  std::function<bool()> IsDevBusy;

 private:
  std::unique_ptr<TScanConf> FScanConf;
};

// The program's one holder, made on first use.
TVeskPy& VeskPy();
// Wires the holder into the editor (engine, connect and after-run events, the welcome text).
void ConnectVeskPy(TPyEdit& Editor);
void DisconnectVeskPy(TPyEdit& Editor);

// A live view's curve as the script's dictionary (new reference); null with the reason in Error
// when the curve's arrays do not fit together. With the instrument response when TCSPC is given.
PyObject* AnalysisCurveToPy(const TPythonApi& Api, const TCurveData4Py& Curve, bool IsTCSPC,
                            std::string& Error);

// The line that appends the folder to the interpreter's search path.
std::string SearchPathLine(const std::filesystem::path& Folder);
// The module's search path for the user's packages: the data folder's "Scripts".
std::string ScriptsSearchPathLine();

}  // namespace vsk
