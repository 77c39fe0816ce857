/*
 * Builds a module definition for CPython whose method table stays closed by an empty row after
 * each function added.
 */
#include "scripting/PyModule.h"

namespace vsk {

TPyModule::TPyModule(std::string ComponentName, std::string ModuleName)
    : FComponentName(std::move(ComponentName)), FModuleName(std::move(ModuleName)) {
  FMethods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  FDefinition.m_name = FModuleName.c_str();
  FDefinition.m_methods = FMethods.data();
}

void TPyModule::AddMethod(const std::string& Name, PyCFunction Function, const std::string& Doc) {
  // A deque does not move its elements when it grows at the end, so the pointers stored in earlier
  // rows stay valid.
  const char* name = FTexts.emplace_back(Name).c_str();
  const char* doc = FTexts.emplace_back(Doc).c_str();
  FMethods.back() = PyMethodDef{name, Function, METH_VARARGS, doc};
  FMethods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  // The vector may have moved its rows while growing, so the definition is pointed at them again.
  FDefinition.m_methods = FMethods.data();
}

}  // namespace vsk
