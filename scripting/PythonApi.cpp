/*
 * Fills the table of CPython functions and objects from a library opened at run time. The required
 * names are bound in one pass, and a miss among them empties the table again, so that a caller
 * never works with a partly bound interface. Two optional functions are looked up afterwards and
 * may stay null.
 */
#include "scripting/PythonApi.h"

#include <vector>

#include "platform/DynamicLibrary.h"

namespace vsk {

// The bound pointers lead into `library`, so `api` is usable only while that library stays mapped.
bool BindPythonApi(const DynamicLibrary& library, TPythonApi& api, std::string* missing) {
  // Starts from empty slots, so that nothing bound from an earlier library remains.
  api = TPythonApi{};
  // Symbols that name data rather than functions are received as plain addresses here and given
  // their types once the whole table is bound.
  void* keyboardInterrupt = nullptr;
  void* none = nullptr;
  void *listType = nullptr, *longType = nullptr, *floatType = nullptr, *boolType = nullptr,
       *unicodeType = nullptr;
  // The rows for data hold the addresses of the locals above, which therefore have to live until
  // BindEntryPoints returns.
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
      Entry("PyList_New", api.PyList_New),
      Entry("PyList_SetItem", api.PyList_SetItem),
      Entry("PyTuple_New", api.PyTuple_New),
      Entry("PyTuple_SetItem", api.PyTuple_SetItem),
      Entry("PyDict_New", api.PyDict_New),
      Entry("PyLong_FromLong", api.PyLong_FromLong),
      Entry("PyLong_FromLongLong", api.PyLong_FromLongLong),
      Entry("PyLong_AsLongLong", api.PyLong_AsLongLong),
      Entry("PyFloat_FromDouble", api.PyFloat_FromDouble),
      Entry("PyFloat_AsDouble", api.PyFloat_AsDouble),
      Entry("PyBool_FromLong", api.PyBool_FromLong),
      Entry("PyObject_IsTrue", api.PyObject_IsTrue),
      Entry("PyObject_IsInstance", api.PyObject_IsInstance),
      Entry("Py_IncRef", api.Py_IncRef),
      Entry("Py_DecRef", api.Py_DecRef),
      EntryPoint{"PyExc_KeyboardInterrupt", &keyboardInterrupt},
      EntryPoint{"_Py_NoneStruct", &none},
      EntryPoint{"PyList_Type", &listType},
      EntryPoint{"PyLong_Type", &longType},
      EntryPoint{"PyFloat_Type", &floatType},
      EntryPoint{"PyBool_Type", &boolType},
      EntryPoint{"PyUnicode_Type", &unicodeType},
  };
  // Slots may already be filled when a later name turns out to be missing, hence the clearing.
  if (!BindEntryPoints(library, table, missing)) {
    api = TPythonApi{};
    return false;
  }
  // This symbol is a variable that holds a pointer to the exception type, so its address is a
  // pointer to a pointer. `_Py_NoneStruct` and the type symbols are the objects themselves, so
  // their addresses serve directly as object pointers.
  api.PyExc_KeyboardInterrupt = static_cast<PyObject**>(keyboardInterrupt);
  api.Py_None = static_cast<PyObject*>(none);
  api.PyList_Type = static_cast<PyObject*>(listType);
  api.PyLong_Type = static_cast<PyObject*>(longType);
  api.PyFloat_Type = static_cast<PyObject*>(floatType);
  api.PyBool_Type = static_cast<PyObject*>(boolType);
  api.PyUnicode_Type = static_cast<PyObject*>(unicodeType);
  // Looked up outside the table because a runtime without these two is still accepted;
  // LoadPythonDll tests each for null before calling it.
  api.Py_SetPythonHome = reinterpret_cast<void (*)(const wchar_t*)>(library.Symbol("Py_SetPythonHome"));
  api.Py_SetProgramName = reinterpret_cast<void (*)(const wchar_t*)>(library.Symbol("Py_SetProgramName"));
  return true;
}

}  // namespace vsk
