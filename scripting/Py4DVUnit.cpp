/*
 * Runs scripts and single commands in a CPython runtime that is mapped while the program runs.
 * CreatePyEngine picks a runtime, LoadPythonDll binds and starts it, and RunScript and RunCmd then
 * evaluate their text through ExecSource in the namespace of `__main__`, so names left by one run
 * are visible to the next. Output travels from `sys.stdout` through IOWrite, PyWrite and the line
 * splitter to OnPySendData; input is asked for through IOReadLine, PyReadLine and OnPyReceiveData.
 * GLiveHolder connects the plain C functions with the holder while its interpreter is up.
 */
#include "scripting/Py4DVUnit.h"

#include "foundation/Logging.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

// The holder whose interpreter is live: the I/O module's functions reach it through here.
TPy4DV* GLiveHolder = nullptr;
// CPython cannot be unloaded, nor a second runtime mapped beside it: the library that was once
// initialised in this process is the only one that may be initialised again.
fs::path& InitialisedLibrary() {
  // Stays empty until LoadPythonDll has started an interpreter. FreeEngine leaves it set, so the
  // restriction outlasts the engine.
  static fs::path path;
  return path;
}

const TPythonApi* LiveApi() {
  return GLiveHolder != nullptr ? GLiveHolder->Api() : nullptr;
}

PyObject* IOWrite(PyObject*, PyObject* args) {
  const TPythonApi* api = LiveApi();
  if (api == nullptr) return nullptr;
  const char* text = nullptr;
  // `text` points into the string object held by `args`, so it is valid for this call only. A
  // failed parse has already set the Python error that the null return passes on.
  if (!api->PyArg_ParseTuple(args, "s", &text)) return nullptr;
  GLiveHolder->PyWrite(text);
  // An abort raised while the output let the window work ends the script here.
  if (api->PyErr_Occurred() != nullptr) return nullptr;
  return api->NewNone();
}

PyObject* IOReadLine(PyObject*, PyObject*) {
  const TPythonApi* api = LiveApi();
  if (api == nullptr) return nullptr;
  const std::string line = GLiveHolder->PyReadLine();
  // An error set while waiting for the input must be answered with null: CPython treats a result
  // returned together with a pending error as a fault of its own.
  if (api->PyErr_Occurred() != nullptr) return nullptr;
  return api->PyUnicode_FromString(line.c_str());
}

// The streams of the interpreter, run once in the I/O module's own namespace.
constexpr const char* kStreamSetup =
    "import sys\n"
    "class _Out:\n"
    "    encoding = 'utf-8'\n"
    "    errors = 'replace'\n"
    "    def write(self, s):\n"
    "        write(str(s))\n"
    "        return len(s)\n"
    "    def flush(self): pass\n"
    "    def isatty(self): return False\n"
    "    def writable(self): return True\n"
    "class _In:\n"
    "    encoding = 'utf-8'\n"
    "    errors = 'replace'\n"
    "    def readline(self, size=-1): return readline()\n"
    "    def isatty(self): return False\n"
    "    def readable(self): return True\n"
    "sys.stdout = sys.stderr = _Out()\n"
    "sys.stdin = _In()\n"
    "if not hasattr(sys, 'argv'): sys.argv = ['']\n";

// Runs in `__main__`, so `sys`, `builtins` and `Py4DVinput` appear among the script's globals. The
// replaced `input` stores its prompt in `builtins._input_prompt`, where PyReadLine picks it up,
// because `readline` itself is given no prompt.
const std::vector<std::string>& StartupScript() {
  static const std::vector<std::string> lines = {
      "import sys",
      "print('Python version:')",
      "print(sys.version)",
      "print('Version info:')",
      "print(sys.version_info)",
      "",
      "import builtins",
      "def Py4DVinput(prompt):",
      "  builtins._input_prompt = prompt",
      "  return builtins._input(prompt)",
      "builtins._input = builtins.input",
      "builtins.input = Py4DVinput",
  };
  return lines;
}

// Ends each line with a newline, so {"a = 1", "b = 2"} becomes "a = 1\nb = 2\n" and entry i is
// line i + 1 in a traceback.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += '\n';
  }
  return text;
}

}  // namespace

TPy4DV::TPy4DV() : TPy4DV(SystemLibraryFolders()) {}

TPy4DV::TPy4DV(std::vector<fs::path> SystemFolders) : FSystemFolders(std::move(SystemFolders)) {
  // Searches with the member, since the parameter has been moved from.
  FPyVersions = FindSystemRuntimes(FSystemFolders);
}

TPy4DV::~TPy4DV() {
  // The events go first, so that text sent while FreeEngine ends the interpreter finds no
  // listener.
  OnPySendData = nullptr;
  OnPyReceiveData = nullptr;
  FreeEngine();
}

// Must come before SetPythonEnvPath, which passes FEmbeddedFolder on to its own lookup. The folder
// is remembered even when no runtime is found in it; LoadPythonDll also looks there for the
// standard library of a virtual environment.
void TPy4DV::SetEmbeddedPythonPath(const fs::path& APath) {
  FEmbeddedFolder = APath;
  if (auto info = RuntimeInFolder(APath, "DV Python", true, FSystemFolders, {})) {
    FPyVersions.insert(FPyVersions.begin(), *info);
  }
}

void TPy4DV::SetPythonEnvPath(const fs::path& APath) {
  // A folder the user picks may only point at a runtime installed by the system or shipped
  // with the program: never a library that lies in that folder itself.
  if (auto info = RuntimeInFolder(APath, "User Python", false, FSystemFolders, FEmbeddedFolder)) {
    // Inserting at the front shifts the indices CreatePyEngine takes: with [A, B] listed, the new
    // entry becomes 0 and A moves from 0 to 1. An engine already created is not affected, as it
    // holds its own copy of the entry.
    FPyVersions.insert(FPyVersions.begin(), *info);
  }
}

const TPythonApi* TPy4DV::Api() const {
  return FMyPyEngine && FMyPyEngine->FLoaded ? &FMyPyEngine->FApi : nullptr;
}

// The order matters: the interpreter ends first, because until then it may still use the home and
// program strings and the method tables owned by the modules. Only after that are the strings
// freed and the modules dropped. PyMem_RawFree accepts null, so a string that was never set needs
// no test.
void TPy4DV::FreeEngine() {
  if (FMyPyEngine && FMyPyEngine->FLoaded) {
    TPythonApi& api = FMyPyEngine->FApi;
    GLiveHolder = nullptr;  // what the interpreter prints while it ends goes nowhere
    api.Py_FinalizeEx();
    api.PyMem_RawFree(FMyPyEngine->FHome);
    api.PyMem_RawFree(FMyPyEngine->FProgram);
    FMyPyEngine->FLoaded = false;
  }
  if (FMyPyEngine && FMyPyEngine->FLibrary) FMyPyEngine->FLibrary->KeepLoaded();
  FMyPyEngine.reset();
  FPyModules.clear();
  FIOModule.reset();
  FPyInputOutput.reset();
  FPyPathList.clear();
}

// Prepares an engine without loading its library. An index outside the list, such as -1 or 3 with
// three runtimes, is reported and leaves the present engine as it is. A valid one ends the present
// engine and drops its modules, so AddModule has to follow this call.
void TPy4DV::CreatePyEngine(int32_t VersIdx) {
  if (VersIdx < 0 || VersIdx >= static_cast<int32_t>(FPyVersions.size())) {
    SendText("No valid python version selected.");
    return;
  }
  FreeEngine();
  FPyInputOutput =
      std::make_unique<TOutputLineSplitter>([this](const std::string& line) { PySendData(line); });
  FMyPyEngine = std::make_unique<TPythonEngine>();
  FMyPyEngine->Runtime = FPyVersions[static_cast<size_t>(VersIdx)];
  FMyPyEngine->InitScript = StartupScript();
}

// Checks what can be checked on disk and in this process before it maps the library, then binds,
// starts and sets up the interpreter in that order. A second call on a loaded engine returns true
// at once. On failure `Err` holds the reason.
bool TPy4DV::LoadPythonDll(std::string& Err) {
  Err.clear();
  if (!FMyPyEngine) {
    Err = "No python engine created.";
    return false;
  }
  if (FMyPyEngine->FLoaded) return true;
  TPythonEngine& engine = *FMyPyEngine;
  const TPyVersionInfo& rt = engine.Runtime;
  const fs::path& file = rt.LibraryFile;
  // The standard library must be there: without it the runtime ends the process at start-up.
  const fs::path home = rt.IsVirtualEnv() ? PrefixOfLibraryFolder(rt.DllPath) : rt.InstallPath;
  // `os.py` stands for the whole library. With home "/usr" and Version "3.11" the file looked for
  // is "/usr/lib/python3.11/os.py".
  fs::path stdlib = home / "lib" / ("python" + rt.Version) / "os.py";
  std::error_code ec;
  if (rt.IsVirtualEnv() && !fs::exists(stdlib, ec)) {
    // A venv on the embedded runtime has its standard library below that folder.
    const fs::path embedded = FEmbeddedFolder / "lib" / ("python" + rt.Version) / "os.py";
    if (fs::exists(embedded, ec)) stdlib = embedded;
  }
  if (!fs::exists(stdlib, ec)) {
    Err = "Python standard library not found: " + stdlib.parent_path().string();
    return false;
  }
  // The paths are compared as text, so a link to the same library counts as another runtime.
  if (!InitialisedLibrary().empty() && InitialisedLibrary() != file) {
    Err = "Another python runtime (" + InitialisedLibrary().string() +
          ") was loaded before; restart the program to use " + file.string();
    return false;
  }
  LogInfo(GUILogSource(), "TPy4DV: loading python runtime " + file.string());
  std::string why;
  engine.FLibrary = DynamicLibrary::Open(file, &why, true);
  if (!engine.FLibrary) {
    Err = "Dll " + file.string() + " could not be loaded: " + why;
    LogError(GUILogSource(), "TPy4DV: " + Err);
    return false;
  }
  engine.FLibrary->KeepLoaded();
  if (!BindPythonApi(*engine.FLibrary, engine.FApi, &why)) {
    Err = "Entry point " + why + " not found in " + file.string();
    LogError(GUILogSource(), "TPy4DV: " + Err);
    return false;
  }
  TPythonApi& api = engine.FApi;
  // CPython reads both settings during initialisation, so they must be made before
  // Py_InitializeEx. A virtual environment is found from its executable, through the configuration
  // file kept with it; another runtime is told its home folder directly. A runtime without the
  // setter goes on with its defaults.
  if (rt.IsVirtualEnv()) {
    if (api.Py_SetProgramName != nullptr) {
      engine.FProgram = api.Py_DecodeLocale(rt.Executable.c_str(), nullptr);
      if (engine.FProgram != nullptr) api.Py_SetProgramName(engine.FProgram);
    }
  } else if (api.Py_SetPythonHome != nullptr) {
    engine.FHome = api.Py_DecodeLocale(home.c_str(), nullptr);
    if (engine.FHome != nullptr) api.Py_SetPythonHome(engine.FHome);
  }
  // No signal handlers: the program's own terminate handling keeps SIGINT and SIGTERM.
  api.Py_InitializeEx(0);
  if (api.Py_IsInitialized() == 0) {
    Err = "An exception occured: EDLLLoadError: the python interpreter could not be initialised";
    return false;
  }
  InitialisedLibrary() = file;
  // Both must be set before the steps below: InitialiseModule, TakeError and ExecSource get
  // nothing from Api() until FLoaded is true, and the first `print` reaches the holder through
  // GLiveHolder.
  engine.FLoaded = true;
  GLiveHolder = this;

  FIOModule = std::make_unique<TPyModule>("PythonInputOutput", "_py4dv_io");
  FIOModule->AddMethod("write", IOWrite, "Writes text to the script editor's output.");
  FIOModule->AddMethod("readline", IOReadLine, "Reads one line typed by the user.");
  InitialiseModule(*FIOModule);
  // Modules added before loading are made here, ahead of the start-up script, so that script can
  // import them.
  for (auto& m : FPyModules) InitialiseModule(*m);

  std::string error;
  bool ok = FIOModule->Module() != nullptr;
  if (ok) {
    // Evaluated in the I/O module's dictionary, so that `write` and `readline` inside the classes
    // resolve to the two C functions and the class names stay out of `__main__`. The -1 keeps the
    // interpreter's own optimisation level.
    PyObject* code = api.Py_CompileStringExFlags(kStreamSetup, "<string>", Py_file_input, nullptr, -1);
    PyObject* result = code != nullptr ? api.PyEval_EvalCode(code, api.PyModule_GetDict(FIOModule->Module()),
                                                             api.PyModule_GetDict(FIOModule->Module()))
                                       : nullptr;
    PyDecRef(api, code);
    ok = result != nullptr;
    PyDecRef(api, result);
    if (!ok) error = TakeError(true);
  } else {
    error = TakeError(true);
  }
  if (ok) ok = ExecSource(Joined(engine.InitScript), "<string>", &error, true);
  if (!ok) {
    Err = "An exception occured: " + error;
    return false;
  }
  // Copied after the start-up script, so that folders it added to `sys.path` are included.
  // RunScript compares against this copy.
  FPyPathList.clear();
  if (PyObject* path = api.PySys_GetObject("path")) {
    const Py_ssize_t n = api.PyList_Size(path);
    for (Py_ssize_t i = 0; i < n; ++i) {
      // PyList_GetItem lends its item while PyObject_Str returns a new reference, so only `s` is
      // released.
      PyObject* s = api.PyObject_Str(api.PyList_GetItem(path, i));
      const char* u = s != nullptr ? api.PyUnicode_AsUTF8(s) : nullptr;
      FPyPathList.emplace_back(u != nullptr ? u : "");
      PyDecRef(api, s);
    }
    if (api.PyErr_Occurred() != nullptr) api.PyErr_Clear();
  }
  UpdateGlobals();
  return true;
}

// Creates the module object and enters it in `sys.modules`, where `import` looks before it
// searches the path. Does nothing without a running interpreter or when the object already exists.
// On an error the text goes to the output and Module() stays null.
void TPy4DV::InitialiseModule(TPyModule& Module) {
  const TPythonApi* api = Api();
  if (api == nullptr || Module.Module() != nullptr) return;
  PyObject* m = api->PyModule_Create2(Module.Definition(), PYTHON_API_VERSION);
  if (m == nullptr) {
    SendText(TakeError(true));
    return;
  }
  // `sys.modules` keeps the module alive; the component borrows it from there.
  if (api->PyDict_SetItemString(api->PyImport_GetModuleDict(), Module.ModuleName().c_str(), m) != 0) {
    SendText(TakeError(true));
    api->Py_DecRef(m);
    return;
  }
  api->Py_DecRef(m);
  Module.SetModule(m);
}

void TPy4DV::AddModule(std::unique_ptr<TPyModule>& AModule) {
  if (!AModule) return;
  if (!FMyPyEngine) {
    AModule.reset();
    return;
  }
  // Taken before the move empties AModule. It stays valid when the vector grows, since the vector
  // holds pointers and the module itself does not move.
  TPyModule& m = *AModule;
  FPyModules.push_back(std::move(AModule));
  // Added before loading, the module is made when the runtime starts.
  if (FMyPyEngine->FLoaded) InitialiseModule(m);
}

// Takes the pending error out of the interpreter, which leaves it ready for the next call. For
// `1/0` the text is "ZeroDivisionError: division by zero", or "division by zero" without the class
// name; a traceback, if there is one, follows in both forms. With nothing pending the result is
// empty.
std::string TPy4DV::TakeError(bool WithClassName) {
  const TPythonApi* api = Api();
  if (api == nullptr) return {};
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  api->PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) return {};
  // A fetched value may still be null or a bare argument; normalising makes it an instance of the
  // exception class, whose text is the message.
  api->PyErr_NormalizeException(&type, &value, &tb);
  auto text = [&](PyObject* o) {
    std::string s;
    if (o == nullptr) return s;
    PyObject* str = api->PyObject_Str(o);
    const char* u = str != nullptr ? api->PyUnicode_AsUTF8(str) : nullptr;
    if (u != nullptr) s = u;
    PyDecRef(*api, str);
    return s;
  };
  std::string className;
  if (PyObject* name = api->PyObject_GetAttrString(type, "__name__")) {
    className = text(name);
    api->Py_DecRef(name);
  }
  std::string message = text(value);
  if (tb != nullptr) {
    // The traceback names the script file and line of every frame.
    PyObject* module = api->PyImport_ImportModule("traceback");
    PyObject* format = module != nullptr ? api->PyObject_GetAttrString(module, "format_tb") : nullptr;
    // The closing null ends the variable argument list.
    PyObject* lines = format != nullptr ? api->PyObject_CallFunctionObjArgs(format, tb, nullptr) : nullptr;
    if (lines != nullptr) {
      std::string trace = "Traceback (most recent call last):\n";
      const Py_ssize_t n = api->PyList_Size(lines);
      for (Py_ssize_t i = 0; i < n; ++i) trace += text(api->PyList_GetItem(lines, i));
      while (!trace.empty() && trace.back() == '\n') trace.pop_back();
      message += "\n" + trace;
    }
    PyDecRef(*api, lines);
    PyDecRef(*api, format);
    PyDecRef(*api, module);
  }
  // An error raised while the text was being built is dropped, so that it does not surface in a
  // later call.
  if (api->PyErr_Occurred() != nullptr) api->PyErr_Clear();
  PyDecRef(*api, type);
  PyDecRef(*api, value);
  PyDecRef(*api, tb);
  return WithClassName ? className + ": " + message : message;
}

// Needs a loaded runtime, as Api() is dereferenced untested; the callers make sure of it.
// `FileName` is not opened: it is the name shown in tracebacks. `Error` is written on failure
// only.
bool TPy4DV::ExecSource(const std::string& Source, const std::string& FileName, std::string* Error,
                        bool WithClassName) {
  const TPythonApi& api = *Api();
  PyObject* main = api.PyImport_AddModule("__main__");
  PyObject* globals = main != nullptr ? api.PyModule_GetDict(main) : nullptr;
  PyObject* code = globals != nullptr ? api.Py_CompileStringExFlags(Source.c_str(), FileName.c_str(),
                                                                    Py_file_input, nullptr, -1)
                                      : nullptr;
  // One dictionary serves as globals and locals, as for a module, so functions defined by the
  // script can see its top-level names. Compiled as file input, an expression such as `1 + 1`
  // yields None and shows nothing unless printed.
  PyObject* result = code != nullptr ? api.PyEval_EvalCode(code, globals, globals) : nullptr;
  PyDecRef(api, code);
  if (result != nullptr) {
    api.Py_DecRef(result);
    return true;
  }
  *Error = TakeError(WithClassName);
  return false;
}

// Runs the text in `cmds`; the file `Script` is not read. Its path gives the name for tracebacks
// and the folder for imports: "/data/scripts/a.py" adds "/data/scripts" to the search path, once,
// as long as the spelling is the same.
void TPy4DV::RunScript(const std::vector<std::string>& cmds, const std::string& Script) {
  const TPythonApi* api = Api();
  if (api == nullptr) return;
  const std::string folder = fs::path(Script).parent_path().string();
  // A script that was never saved has no folder; an empty entry would put the working folder on
  // the search path.
  bool listed = folder.empty();
  for (const std::string& p : FPyPathList) listed = listed || p == folder;
  if (!listed) {
    FPyPathList.push_back(folder);
    if (PyObject* path = api->PySys_GetObject("path")) {
      PyObject* s = api->PyUnicode_FromString(folder.c_str());
      if (s != nullptr) {
        // Appended at the end, so a module found in an earlier folder wins over one of the same
        // name beside the script. The list takes its own reference, hence the release of `s`.
        api->PyList_Append(path, s);
        api->Py_DecRef(s);
      }
      api->PySys_SetObject("path", path);
    }
    if (api->PyErr_Occurred() != nullptr) api->PyErr_Clear();
  }
  FIsScriptRunning = true;
  // A counter, so that a run started inside another one leaves the outer run open to AbortScript
  // when it ends.
  ++FRunDepth;
  std::string error;
  const bool ok = ExecSource(Joined(cmds), Script, &error, true);
  --FRunDepth;
  FIsScriptRunning = false;
  FLastRunFailed = !ok;
  if (!ok) {
    SendText(error);
    return;
  }
  UpdateGlobals();
}

// Works like RunScript but touches neither the search path nor LastRunFailed, and reports errors
// without the class name.
void TPy4DV::RunCmd(const std::string& cmd) {
  if (Api() == nullptr) return;
  ++FRunDepth;
  std::string error;
  const bool ok = ExecSource(cmd, "<string>", &error, false);
  --FRunDepth;
  if (!ok) SendText(error);
  // Done after a failure too: in `a = 1; b = c` with `c` undefined, `a` has already been assigned.
  UpdateGlobals();
}

void TPy4DV::AbortScript() {
  const TPythonApi* api = Api();
  if (api == nullptr) return;
  // Outside a run the error would be left pending and break the next one.
  if (FRunDepth == 0) return;
  // Only marks the error as pending. The script ends when the C function that let the window work
  // returns null, as IOWrite and IOReadLine do after their callbacks. The bound symbol is the
  // address of the type pointer, hence the dereference.
  api->PyErr_SetString(*api->PyExc_KeyboardInterrupt, "Terminated");
}

// Rebuilds two parallel lists of texts, in which entry i of the keys belongs to entry i of the
// values: after `x = 5` one index holds "x" and "5".
void TPy4DV::UpdateGlobals() {
  const TPythonApi* api = Api();
  if (api == nullptr) return;
  FPyMainKeys.clear();
  FPyMainValues.clear();
  PyObject* main = api->PyImport_AddModule("__main__");
  PyObject* dict = main != nullptr ? api->PyModule_GetDict(main) : nullptr;
  if (dict == nullptr) return;
  // Both lists are taken before any text is made, because the `__str__` of a value may run script
  // code that changes the dictionary.
  PyObject* values = api->PyDict_Values(dict);
  PyObject* keys = api->PyDict_Keys(dict);
  auto copy = [&](PyObject* list, std::vector<std::string>& into) {
    if (list == nullptr) return;
    const Py_ssize_t n = api->PyList_Size(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* s = api->PyObject_Str(api->PyList_GetItem(list, i));
      const char* u = s != nullptr ? api->PyUnicode_AsUTF8(s) : nullptr;
      // A value that cannot be turned into text still gets an empty entry; leaving it out would
      // pair later keys with the wrong values.
      into.emplace_back(u != nullptr ? u : "");
      PyDecRef(*api, s);
      if (u == nullptr && api->PyErr_Occurred() != nullptr) api->PyErr_Clear();
    }
  };
  copy(keys, FPyMainKeys);
  copy(values, FPyMainValues);
  PyDecRef(*api, keys);
  PyDecRef(*api, values);
}

void TPy4DV::PyWrite(const char* Text) {
  // `print('a')` arrives as two writes, "a" and "\n"; the splitter passes its lines on to
  // PySendData.
  if (FPyInputOutput) FPyInputOutput->Feed(Text);
}

std::string TPy4DV::PyReadLine() {
  std::string prompt;
  if (const TPythonApi* api = Api()) {
    PyObject* builtins = api->PyImport_AddModule("builtins");
    PyObject* p = builtins != nullptr ? api->PyObject_GetAttrString(builtins, "_input_prompt") : nullptr;
    PyObject* s = p != nullptr ? api->PyObject_Str(p) : nullptr;
    const char* u = s != nullptr ? api->PyUnicode_AsUTF8(s) : nullptr;
    if (u != nullptr) prompt = u;
    PyDecRef(*api, s);
    PyDecRef(*api, p);
    // Before the first `input` the attribute is missing and the lookup fails; IOReadLine would
    // take that error for an abort. It is cleared before the callback runs, so that an abort
    // raised during the callback stays pending.
    if (api->PyErr_Occurred() != nullptr) api->PyErr_Clear();
  }
  std::string line;
  if (OnPyReceiveData) OnPyReceiveData(prompt, line);
  // The newline tells an empty line from the end of input, for which `input` would raise EOFError.
  // The callback's result is not consulted: with no listener the script receives "\n".
  return line + "\n";
}

void TPy4DV::PySendData(const std::string& Text) {
  if (OnPySendData) OnPySendData(this, Text);
}

void TPy4DV::SendText(const std::string& Text) {
  PySendData(Text);
}

bool PythonRanInThisProcess() { return !InitialisedLibrary().empty(); }

TPy4DV& Py4DV() {
  // Destroyed at normal program exit, which ends a running interpreter through FreeEngine.
  static TPy4DV holder;
  return holder;
}

}  // namespace vsk
