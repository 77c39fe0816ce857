#include "scripting/ScriptCall.h"

#include <QCoreApplication>
#include <cmath>

#include "scripting/Py4DVUnit.h"

namespace vsk {

namespace {
TPy4DVLogOutput& LogOutput() {
  static TPy4DVLogOutput output;
  return output;
}
}  // namespace

void RegisterPy4DVLogOutput(TPy4DVLogOutput Callback) { LogOutput() = std::move(Callback); }

void Py4DVLogOut(TPy4DVSeverity Severity, const std::string& Text) {
  if (LogOutput()) LogOutput()(Severity, Text);
}

namespace {
std::vector<std::pair<void*, std::function<void(bool)>>>& RunEndHooks() {
  static std::vector<std::pair<void*, std::function<void(bool)>>> hooks;
  return hooks;
}
}  // namespace

void RegisterScriptRunEndHook(void* Owner, std::function<void(bool Failed)> Hook) {
  UnregisterScriptRunEndHook(Owner);
  RunEndHooks().emplace_back(Owner, std::move(Hook));
}

void UnregisterScriptRunEndHook(void* Owner) {
  auto& hooks = RunEndHooks();
  std::erase_if(hooks, [Owner](const auto& h) { return h.first == Owner; });
}

void ScriptRunEnded(bool Failed) {
  const auto hooks = RunEndHooks();  // a hook may unregister
  for (const auto& h : hooks) h.second(Failed);
}

void ProcessScriptMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

PyObject* PyStr(const TPythonApi& Api, const std::string& Text) {
  PyObject* s = Api.PyUnicode_FromString(Text.c_str());
  if (s == nullptr) {
    // Not UTF-8 (a device's text): hand over what can be shown rather than fail the call.
    Api.PyErr_Clear();
    std::string ascii;
    for (unsigned char c : Text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    s = Api.PyUnicode_FromString(ascii.c_str());
  }
  return s;
}

PyObject* PyPair(const TPythonApi& Api, const std::string& Error, PyObject* Value) {
  if (!Error.empty() && Value != nullptr) {
    Api.Py_DecRef(Value);
    Value = nullptr;
  }
  PyObject* t = Api.PyTuple_New(2);
  if (t == nullptr) {
    PyDecRef(Api, Value);
    return nullptr;
  }
  Api.PyTuple_SetItem(t, 0, PyStr(Api, Error));
  Api.PyTuple_SetItem(t, 1, Value != nullptr ? Value : Api.NewNone());
  return t;
}

PyObject* PyStrList(const TPythonApi& Api, const std::vector<std::string>& Texts) {
  PyObject* list = Api.PyList_New(static_cast<Py_ssize_t>(Texts.size()));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < Texts.size(); ++i) Api.PyList_SetItem(list, static_cast<Py_ssize_t>(i), PyStr(Api, Texts[i]));
  return list;
}

PyObject* PyIntList(const TPythonApi& Api, const uint32_t* Values, size_t Count) {
  PyObject* list = Api.PyList_New(static_cast<Py_ssize_t>(Count));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < Count; ++i) {
    PyObject* v = Api.PyLong_FromLong(static_cast<int32_t>(Values[i]));
    if (v == nullptr) {
      Api.Py_DecRef(list);
      return nullptr;
    }
    Api.PyList_SetItem(list, static_cast<Py_ssize_t>(i), v);
  }
  return list;
}

bool IsPyList(const TPythonApi& Api, PyObject* Object) {
  return Object != nullptr && Api.PyObject_IsInstance(Object, Api.PyList_Type) == 1;
}

bool ListToDoubles(const TPythonApi& Api, PyObject* List, std::vector<double>& Values) {
  const Py_ssize_t n = Api.PyList_Size(List);
  Values.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (Py_ssize_t i = 0; i < n; ++i) {
    const double v = Api.PyFloat_AsDouble(Api.PyList_GetItem(List, i));
    if (v == -1.0 && Api.PyErr_Occurred() != nullptr) {
      Api.PyErr_Clear();
      return false;
    }
    Values[static_cast<size_t>(i)] = v;
  }
  return true;
}

bool ListToIntegers(const TPythonApi& Api, PyObject* List, std::vector<int64_t>& Values) {
  const Py_ssize_t n = Api.PyList_Size(List);
  Values.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = Api.PyList_GetItem(List, i);
    long long v = Api.PyLong_AsLongLong(item);
    if (v == -1 && Api.PyErr_Occurred() != nullptr) {
      // A float or an int beyond 64 bits: through the float conversion, truncated.
      Api.PyErr_Clear();
      const double d = Api.PyFloat_AsDouble(item);
      if ((d == -1.0 && Api.PyErr_Occurred() != nullptr) || !std::isfinite(d)) {
        Api.PyErr_Clear();
        return false;
      }
      // Beyond 64 bits only the low bits matter to the callers; a double that large has its
      // low bits zero, as the wrap modulo 2^64 of an integer conversion would give them.
      v = std::fabs(d) < 9.2e18 ? static_cast<long long>(std::trunc(d)) : 0;
    }
    Values[static_cast<size_t>(i)] = v;
  }
  return true;
}

PyObject* FinishScriptCall(const TPythonApi& Api, PyObject* Result, bool ProcessMessages) {
  if (ProcessMessages) ProcessScriptMessages();
  if (Api.PyErr_Occurred() != nullptr) {
    PyDecRef(Api, Result);
    return nullptr;
  }
  return Result;
}

}  // namespace vsk

namespace vsk {

bool PyToScriptValue(const TPythonApi& Api, PyObject* Object, TScriptValue& Value) {
  if (Api.PyObject_IsInstance(Object, Api.PyBool_Type) == 1) {
    Value = Api.PyObject_IsTrue(Object) == 1;
  } else if (Api.PyObject_IsInstance(Object, Api.PyLong_Type) == 1) {
    const long long v = Api.PyLong_AsLongLong(Object);
    if (v == -1 && Api.PyErr_Occurred() != nullptr) {
      Api.PyErr_Clear();
      Value = Api.PyFloat_AsDouble(Object);
      if (Api.PyErr_Occurred() != nullptr) Api.PyErr_Clear();
    } else {
      Value = static_cast<int64_t>(v);
    }
  } else if (Api.PyObject_IsInstance(Object, Api.PyFloat_Type) == 1) {
    Value = Api.PyFloat_AsDouble(Object);
  } else if (Api.PyObject_IsInstance(Object, Api.PyUnicode_Type) == 1) {
    const char* s = Api.PyUnicode_AsUTF8(Object);
    if (s == nullptr) {
      Api.PyErr_Clear();
      return false;
    }
    Value = std::string(s);
  } else {
    if (Api.PyErr_Occurred() != nullptr) Api.PyErr_Clear();
    return false;
  }
  return true;
}

PyObject* ScriptValueToPy(const TPythonApi& Api, const TScriptValue& Value, TDVBaseValueType Type) {
  switch (Type) {
    case dvbFloat:
      return Api.PyFloat_FromDouble(ScriptValueAsDouble(Value));
    case dvbString:
      return PyStr(Api, ScriptValueAsText(Value));
    case dvbBool:
      return Api.PyBool_FromLong(ScriptValueAsInt(Value) != 0 ? 1 : 0);
    default:
      return Api.PyLong_FromLong(static_cast<int32_t>(ScriptValueAsInt(Value)));
  }
}

PyObject* ParamInfoDict(const TPythonApi& Api, const TBaseFieldEntry& Entry) {
  static const char* const kTypes[] = {"vtInteger", "vtDouble", "vtString", "vtBoolean", "vtIndex"};
  PyObject* d = Api.PyDict_New();
  if (d == nullptr) return nullptr;
  const auto put = [&](const char* key, PyObject* v) {
    if (v == nullptr) return;
    Api.PyDict_SetItemString(d, key, v);
    Api.Py_DecRef(v);
  };
  put("name", PyStr(Api, Entry.GetName()));
  put("label", PyStr(Api, Entry.GetDisplayName()));
  put("type", PyStr(Api, kTypes[Entry.ValueType() <= dvbIndex ? Entry.ValueType() : 0]));
  put("read_only", Api.PyBool_FromLong(Entry.GetIsReadOnly() ? 1 : 0));
  put("min", Api.PyFloat_FromDouble(Entry.GetMinValue()));
  put("max", Api.PyFloat_FromDouble(Entry.GetMaxValue()));
  put("unit", PyStr(Api, Entry.GetPrefix() + Entry.GetVUnit()));
  return d;
}

}  // namespace vsk

namespace vsk {

const TPythonApi* CurrentScriptApi() { return Py4DV().Api(); }

PyObject* ScriptAnswer(const char* Tag, const char* Label, const std::string& Err, PyObject* Value, bool Pair) {
  const TPythonApi& api = *CurrentScriptApi();
  if (!Err.empty()) Py4DVLogOut(psError, std::string(Tag) + " (" + Label + "): " + Err);
  PyObject* result;
  if (Pair) {
    result = PyPair(api, Err, Value);
  } else {
    PyDecRef(api, Value);
    result = PyStr(api, Err);
  }
  return FinishScriptCall(api, result);
}

}  // namespace vsk
