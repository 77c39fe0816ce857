#pragma once
// A script module as its owner builds it: a component name, the module name scripts import and
// the method table in the order the functions were added. The engine holder turns it into a
// module of the interpreter and owns it from then on.

#include <deque>
#include <string>
#include <vector>

#include "scripting/PythonApi.h"

namespace vsk {

class TPyModule {
 public:
  TPyModule(std::string ComponentName, std::string ModuleName);
  TPyModule(const TPyModule&) = delete;
  TPyModule& operator=(const TPyModule&) = delete;

  // A variable-argument function (module, argument tuple); keyword arguments are not taken.
  void AddMethod(const std::string& Name, PyCFunction Function, const std::string& Doc);

  const std::string& ComponentName() const { return FComponentName; }
  const std::string& ModuleName() const { return FModuleName; }
  size_t MethodCount() const { return FMethods.size() - 1; }
  // The definition handed to the interpreter; lives as long as this component.
  PyModuleDef* Definition() { return &FDefinition; }
  // The interpreter's module object once initialised (borrowed from `sys.modules`).
  PyObject* Module() const { return FModule; }
  void SetModule(PyObject* Module) { FModule = Module; }

 private:
  std::string FComponentName;
  std::string FModuleName;
  std::deque<std::string> FTexts;     // stable storage of the table's names and documentation
  std::vector<PyMethodDef> FMethods;  // ends with an empty row
  PyModuleDef FDefinition;
  PyObject* FModule = nullptr;
};

}  // namespace vsk
