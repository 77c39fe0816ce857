#pragma once
// The part of the CPython C API that the script host calls, declared here and bound at run time
// from the runtime library the user picked: the program never links a Python library and starts
// without one. Only layouts that CPython keeps stable across 3.8 to 3.14 are written out.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vsk {

class DynamicLibrary;

struct PyObject;  // opaque: reached only through the API
using Py_ssize_t = ssize_t;
using PyCFunction = PyObject* (*)(PyObject* Self, PyObject* Args);

// A row of a module's method table.
struct PyMethodDef {
  const char* ml_name;
  PyCFunction ml_meth;
  int ml_flags;
  const char* ml_doc;
};
inline constexpr int METH_VARARGS = 0x0001;

// The head every module definition starts with (a statically allocated object).
struct PyModuleDef_Base {
  Py_ssize_t ob_refcnt = 1;
  void* ob_type = nullptr;
  PyObject* (*m_init)() = nullptr;
  Py_ssize_t m_index = 0;
  PyObject* m_copy = nullptr;
};

struct PyModuleDef {
  PyModuleDef_Base m_base;
  const char* m_name = nullptr;
  const char* m_doc = nullptr;
  Py_ssize_t m_size = -1;  // no per-module state
  PyMethodDef* m_methods = nullptr;
  void* m_slots = nullptr;
  void* m_traverse = nullptr;
  void* m_clear = nullptr;
  void* m_free = nullptr;
};

inline constexpr int Py_file_input = 257;
inline constexpr int PYTHON_API_VERSION = 1013;

// The bound entry points. Every slot is set or none (BindPythonApi); the optional ones may stay
// empty where a runtime dropped them.
struct TPythonApi {
  void (*Py_InitializeEx)(int) = nullptr;
  int (*Py_IsInitialized)() = nullptr;
  int (*Py_FinalizeEx)() = nullptr;
  wchar_t* (*Py_DecodeLocale)(const char*, size_t*) = nullptr;
  void (*PyMem_RawFree)(void*) = nullptr;
  PyObject* (*PyImport_AddModule)(const char*) = nullptr;
  PyObject* (*PyImport_ImportModule)(const char*) = nullptr;
  PyObject* (*PyImport_GetModuleDict)() = nullptr;
  PyObject* (*PyModule_GetDict)(PyObject*) = nullptr;
  PyObject* (*PyModule_Create2)(PyModuleDef*, int) = nullptr;
  PyObject* (*Py_CompileStringExFlags)(const char*, const char*, int, void*, int) = nullptr;
  PyObject* (*PyEval_EvalCode)(PyObject*, PyObject*, PyObject*) = nullptr;
  PyObject* (*PyDict_Keys)(PyObject*) = nullptr;
  PyObject* (*PyDict_Values)(PyObject*) = nullptr;
  int (*PyDict_SetItemString)(PyObject*, const char*, PyObject*) = nullptr;
  Py_ssize_t (*PyList_Size)(PyObject*) = nullptr;
  PyObject* (*PyList_GetItem)(PyObject*, Py_ssize_t) = nullptr;
  int (*PyList_Append)(PyObject*, PyObject*) = nullptr;
  PyObject* (*PySys_GetObject)(const char*) = nullptr;
  int (*PySys_SetObject)(const char*, PyObject*) = nullptr;
  void (*PyErr_SetString)(PyObject*, const char*) = nullptr;
  PyObject* (*PyErr_Occurred)() = nullptr;
  void (*PyErr_Fetch)(PyObject**, PyObject**, PyObject**) = nullptr;
  void (*PyErr_NormalizeException)(PyObject**, PyObject**, PyObject**) = nullptr;
  void (*PyErr_Clear)() = nullptr;
  PyObject* (*PyUnicode_FromString)(const char*) = nullptr;
  PyObject* (*PyUnicode_FromWideChar)(const wchar_t*, Py_ssize_t) = nullptr;
  const char* (*PyUnicode_AsUTF8)(PyObject*) = nullptr;
  PyObject* (*PyObject_Str)(PyObject*) = nullptr;
  PyObject* (*PyObject_GetAttrString)(PyObject*, const char*) = nullptr;
  PyObject* (*PyObject_CallFunctionObjArgs)(PyObject*, ...) = nullptr;
  int (*PyArg_ParseTuple)(PyObject*, const char*, ...) = nullptr;
  PyObject* (*PyList_New)(Py_ssize_t) = nullptr;
  int (*PyList_SetItem)(PyObject*, Py_ssize_t, PyObject*) = nullptr;  // steals the item
  PyObject* (*PyTuple_New)(Py_ssize_t) = nullptr;
  int (*PyTuple_SetItem)(PyObject*, Py_ssize_t, PyObject*) = nullptr;  // steals the item
  PyObject* (*PyDict_New)() = nullptr;
  PyObject* (*PyLong_FromLong)(long) = nullptr;
  PyObject* (*PyLong_FromLongLong)(long long) = nullptr;
  long long (*PyLong_AsLongLong)(PyObject*) = nullptr;
  PyObject* (*PyFloat_FromDouble)(double) = nullptr;
  double (*PyFloat_AsDouble)(PyObject*) = nullptr;
  PyObject* (*PyBool_FromLong)(long) = nullptr;
  int (*PyObject_IsTrue)(PyObject*) = nullptr;
  int (*PyObject_IsInstance)(PyObject*, PyObject*) = nullptr;
  void (*Py_IncRef)(PyObject*) = nullptr;
  void (*Py_DecRef)(PyObject*) = nullptr;
  PyObject** PyExc_KeyboardInterrupt = nullptr;  // data: the address of the type pointer
  PyObject* Py_None = nullptr;                   // data: the None object itself
  // data: the built-in types, for the kind tests of script arguments
  PyObject* PyList_Type = nullptr;
  PyObject* PyLong_Type = nullptr;
  PyObject* PyFloat_Type = nullptr;
  PyObject* PyBool_Type = nullptr;
  PyObject* PyUnicode_Type = nullptr;
  // Optional: gone from some runtimes; without them the runtime's own defaults hold.
  void (*Py_SetPythonHome)(const wchar_t*) = nullptr;
  void (*Py_SetProgramName)(const wchar_t*) = nullptr;

  // A new reference to None.
  PyObject* NewNone() const {
    Py_IncRef(Py_None);
    return Py_None;
  }
};

// Binds every required entry point of `library` into `api`; false with the first missing name in
// `missing`, and `api` cleared.
bool BindPythonApi(const DynamicLibrary& library, TPythonApi& api, std::string* missing);

// Drops a reference when `o` is not null.
inline void PyDecRef(const TPythonApi& api, PyObject* o) {
  if (o != nullptr) api.Py_DecRef(o);
}

}  // namespace vsk
