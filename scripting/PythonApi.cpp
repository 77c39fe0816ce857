#include "scripting/PythonApi.h"

#include <vector>

#include "platform/DynamicLibrary.h"

namespace vsk {

bool BindPythonApi(const DynamicLibrary& library, TPythonApi& api, std::string* missing) {
  api = TPythonApi{};
  void* keyboardInterrupt = nullptr;
  void* none = nullptr;
  const std::vector<EntryPoint> table = {
      Entry("Py_InitializeEx", api.Py_InitializeEx),
      Entry("Py_IsInitialized", api.Py_IsInitialized),
      Entry("Py_FinalizeEx", api.Py_FinalizeEx),
      Entry("Py_DecodeLocale", api.Py_DecodeLocale),
      Entry("PyMem_RawFree", api.PyMem_RawFree),
      Entry("PyImport_AddModule", api.PyImport_AddModule),
      Entry("PyImport_ImportModule", api.PyImport_ImportModule),
      Entry("PyImport_GetModuleDict", api.PyImport_GetModuleDict),
      Entry("PyModule_GetDict", api.PyModule_GetDict),
      Entry("PyModule_Create2", api.PyModule_Create2),
      Entry("Py_CompileStringExFlags", api.Py_CompileStringExFlags),
      Entry("PyEval_EvalCode", api.PyEval_EvalCode),
      Entry("PyDict_Keys", api.PyDict_Keys),
      Entry("PyDict_Values", api.PyDict_Values),
      Entry("PyDict_SetItemString", api.PyDict_SetItemString),
      Entry("PyList_Size", api.PyList_Size),
      Entry("PyList_GetItem", api.PyList_GetItem),
      Entry("PyList_Append", api.PyList_Append),
      Entry("PySys_GetObject", api.PySys_GetObject),
      Entry("PySys_SetObject", api.PySys_SetObject),
      Entry("PyErr_SetString", api.PyErr_SetString),
      Entry("PyErr_Occurred", api.PyErr_Occurred),
      Entry("PyErr_Fetch", api.PyErr_Fetch),
      Entry("PyErr_NormalizeException", api.PyErr_NormalizeException),
      Entry("PyErr_Clear", api.PyErr_Clear),
      Entry("PyUnicode_FromString", api.PyUnicode_FromString),
      Entry("PyUnicode_FromWideChar", api.PyUnicode_FromWideChar),
      Entry("PyUnicode_AsUTF8", api.PyUnicode_AsUTF8),
      Entry("PyObject_Str", api.PyObject_Str),
      Entry("PyObject_GetAttrString", api.PyObject_GetAttrString),
      Entry("PyObject_CallFunctionObjArgs", api.PyObject_CallFunctionObjArgs),
      Entry("PyArg_ParseTuple", api.PyArg_ParseTuple),
      Entry("Py_IncRef", api.Py_IncRef),
      Entry("Py_DecRef", api.Py_DecRef),
      EntryPoint{"PyExc_KeyboardInterrupt", &keyboardInterrupt},
      EntryPoint{"_Py_NoneStruct", &none},
  };
  if (!BindEntryPoints(library, table, missing)) {
    api = TPythonApi{};
    return false;
  }
  api.PyExc_KeyboardInterrupt = static_cast<PyObject**>(keyboardInterrupt);
  api.Py_None = static_cast<PyObject*>(none);
  api.Py_SetPythonHome = reinterpret_cast<void (*)(const wchar_t*)>(library.Symbol("Py_SetPythonHome"));
  api.Py_SetProgramName = reinterpret_cast<void (*)(const wchar_t*)>(library.Symbol("Py_SetProgramName"));
  return true;
}

}  // namespace vsk
