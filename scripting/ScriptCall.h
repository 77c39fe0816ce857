#pragma once
// What every script function of the script modules shares: the common error text, the Python
// values it hands back (new references), the conversion of list arguments, the log hook of the
// script modules, and the end of a call that lets the GUI process its pending messages.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scripting/PythonApi.h"

namespace vsk {

inline constexpr const char* kWrongParameters = "Error: Wrong parameters in function call";

enum TPy4DVSeverity : uint8_t { psError, psWarn, psInfo, psDebug };

using TPy4DVLogOutput = std::function<void(TPy4DVSeverity, const std::string&)>;
// Stores the one log callback of the script modules; a later call replaces it, null removes it.
void RegisterPy4DVLogOutput(TPy4DVLogOutput Callback);
// Hands a line to the stored callback; nothing without one.
void Py4DVLogOut(TPy4DVSeverity Severity, const std::string& Text);

// The device lists hear of the end of every run: after a failed or aborted one they stop what the
// script started on their devices.
void RegisterScriptRunEndHook(void* Owner, std::function<void(bool Failed)> Hook);
void UnregisterScriptRunEndHook(void* Owner);
void ScriptRunEnded(bool Failed);

// Lets the GUI process its pending messages once (the Qt event loop of the calling thread).
void ProcessScriptMessages();

// The API of the interpreter the scripts run in (the engine holder's).
const TPythonApi* CurrentScriptApi();

PyObject* PyStr(const TPythonApi& Api, const std::string& Text);
// A tuple of the error text and the value (stolen; null stands for None). None replaces the
// value when the error is not empty.
PyObject* PyPair(const TPythonApi& Api, const std::string& Error, PyObject* Value);
// A list of str.
PyObject* PyStrList(const TPythonApi& Api, const std::vector<std::string>& Texts);
// A list of ints from 32-bit values read as signed; null when the interpreter refuses.
PyObject* PyIntList(const TPythonApi& Api, const uint32_t* Values, size_t Count);

bool IsPyList(const TPythonApi& Api, PyObject* Object);
// The items of a list as doubles or integers; false (and the interpreter's error cleared) when
// an item is no number.
bool ListToDoubles(const TPythonApi& Api, PyObject* List, std::vector<double>& Values);
bool ListToIntegers(const TPythonApi& Api, PyObject* List, std::vector<int64_t>& Values);

// Ends a script function: the GUI processes its messages once; when that raised an abort in the
// interpreter, the result is dropped so that the abort reaches the script (a result beside a
// pending error would turn it into a SystemError).
PyObject* FinishScriptCall(const TPythonApi& Api, PyObject* Result, bool ProcessMessages = true);

}  // namespace vsk

#include "scripting/DVBaseClasses.h"

namespace vsk {

// A Python bool, int, float or str as a script value; false for other kinds.
bool PyToScriptValue(const TPythonApi& Api, PyObject* Object, TScriptValue& Value);
// A parameter's value as Python hands it over by its value type.
PyObject* ScriptValueToPy(const TPythonApi& Api, const TScriptValue& Value, TDVBaseValueType Type);
// The dictionary of get_param_info.
PyObject* ParamInfoDict(const TPythonApi& Api, const TBaseFieldEntry& Entry);

}  // namespace vsk

namespace vsk {

// Steps that end every device-module call: a non-empty error logged as the module's tag, the
// label in parentheses and the text; the result built as a pair or the text alone; the GUI's
// messages processed once. Takes the value.
PyObject* ScriptAnswer(const char* Tag, const char* Label, const std::string& Err, PyObject* Value, bool Pair);

// A device-module call on the device name alone: Find gives the device (null for none) and
// Work its value (or null), setting the error text where it fails.
template <class Find, class Work>
PyObject* DeviceNameCall(PyObject* Args, const char* Tag, const char* Label, bool Pair, Find find, Work work) {
  const TPythonApi& api = *CurrentScriptApi();
  const char* name = nullptr;
  std::string err;
  PyObject* value = nullptr;
  if (api.PyArg_ParseTuple(Args, "s", &name) == 0) {
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (auto* device = find(name); device == nullptr) {
    err = "Error: Device not found";
  } else {
    value = work(*device, err);
  }
  return ScriptAnswer(Tag, Label, err, value, Pair);
}

}  // namespace vsk
