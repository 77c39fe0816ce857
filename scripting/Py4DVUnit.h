#pragma once
// The program's one embedded Python interpreter: the runtimes that can be used, the engine for
// the one the user picks, the script modules, running scripts and commands, aborting a run, the
// interpreter's output lines and its requests for input. The runtime is bound at run time and
// only when the user connects; everything runs on the GUI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripting/OutputLineSplitter.h"
#include "scripting/PyModule.h"
#include "scripting/PythonApi.h"
#include "scripting/PythonRuntimes.h"

namespace vsk {

class DynamicLibrary;

// The engine of one chosen runtime: its description, start-up script and, once loaded, the
// bound library. Hooks may append lines to the start-up script before loading.
class TPythonEngine {
 public:
  std::string Name = "PythonEngine";
  TPyVersionInfo Runtime;
  std::vector<std::string> InitScript;
  bool IsLoaded() const { return FLoaded; }

 private:
  friend class TPy4DV;
  std::unique_ptr<DynamicLibrary> FLibrary;
  TPythonApi FApi;
  bool FLoaded = false;
  wchar_t* FHome = nullptr;  // kept until the interpreter ends, as CPython asks
  wchar_t* FProgram = nullptr;
};

class TPy4DV {
 public:
  using TSendDataEvent = std::function<void(void* Sender, const std::string& Text)>;
  // Shows the prompt and gives back the line typed; false when none was given.
  using TReceiveDataEvent = std::function<bool(const std::string& Prompt, std::string& Line)>;

  // Lists the runtimes of the system's library folders; tests name folders of their own.
  TPy4DV();
  explicit TPy4DV(std::vector<std::filesystem::path> SystemFolders);
  ~TPy4DV();
  TPy4DV(const TPy4DV&) = delete;
  TPy4DV& operator=(const TPy4DV&) = delete;

  void SetEmbeddedPythonPath(const std::filesystem::path& APath);
  void SetPythonEnvPath(const std::filesystem::path& APath);
  void CreatePyEngine(int32_t VersIdx);
  bool LoadPythonDll(std::string& Err);
  // Takes ownership; null is ignored, and without an engine the module is dropped.
  void AddModule(std::unique_ptr<TPyModule>& AModule);
  void RunScript(const std::vector<std::string>& cmds, const std::string& Script);
  void RunCmd(const std::string& cmd);
  void AbortScript();
  void UpdateGlobals();

  TPythonEngine* PythonEngine() const { return FMyPyEngine.get(); }
  // The bound C API for the script modules' functions; null until loaded.
  const TPythonApi* Api() const;
  const std::vector<TPyVersionInfo>& PyVersions() const { return FPyVersions; }
  const std::vector<std::string>& PyPathList() const { return FPyPathList; }
  const std::vector<std::string>& PyMainKeys() const { return FPyMainKeys; }
  const std::vector<std::string>& PyMainValues() const { return FPyMainValues; }
  bool IsScriptRunning() const { return FIsScriptRunning; }
  // The last RunScript ended on an exception (an abort included).
  bool LastRunFailed() const { return FLastRunFailed; }
  const std::filesystem::path& EmbeddedFolder() const { return FEmbeddedFolder; }

  TSendDataEvent OnPySendData;
  TReceiveDataEvent OnPyReceiveData;

  // The interpreter's side of the redirected streams (called from the I/O module).
  void PyWrite(const char* Text);
  std::string PyReadLine();

 private:
  void PySendData(const std::string& Text);
  void SendText(const std::string& Text);
  // The pending interpreter error as text (class name and ": " in front when asked); clears it.
  std::string TakeError(bool WithClassName);
  bool ExecSource(const std::string& Source, const std::string& FileName, std::string* Error,
                  bool WithClassName);
  void InitialiseModule(TPyModule& Module);
  void FreeEngine();

  std::vector<std::filesystem::path> FSystemFolders;
  std::filesystem::path FEmbeddedFolder;
  std::unique_ptr<TPythonEngine> FMyPyEngine;
  std::vector<std::unique_ptr<TPyModule>> FPyModules;
  std::unique_ptr<TPyModule> FIOModule;
  std::unique_ptr<TOutputLineSplitter> FPyInputOutput;
  std::vector<TPyVersionInfo> FPyVersions;
  std::vector<std::string> FPyPathList;
  std::vector<std::string> FPyMainKeys;
  std::vector<std::string> FPyMainValues;
  bool FIsScriptRunning = false;
  bool FLastRunFailed = false;
  int32_t FRunDepth = 0;  // inside RunScript or RunCmd: only then may an abort set an error
};

// Whether an interpreter was started in this process before (a second one in the same process
// keeps some of the first one's state, so tests of a fresh start run in a process of their own).
bool PythonRanInThisProcess();

// The program's one holder, made on first use.
TPy4DV& Py4DV();

}  // namespace vsk
