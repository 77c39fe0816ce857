#pragma once
// Readable names of C++ types, for log lines that name the class of a caught exception.

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace vsk {

// "std::runtime_error" for the type of a std::runtime_error; the raw name when it cannot be
// demangled.
inline std::string DemangledTypeName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(mangled);
}

// The class name without its namespaces ("TShutter" for vsk::TShutter), as configuration
// elements and log lines name classes; a template keeps its argument list whole.
inline std::string ClassNameOf(const std::type_info& type) {
  std::string name = DemangledTypeName(type);
  const size_t angle = name.find('<');
  const size_t colon = name.rfind("::", angle);
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

// The class name of a caught exception, as log lines give it.
inline std::string ExceptionClassName(const std::exception& e) {
  return DemangledTypeName(typeid(e));
}

}  // namespace vsk
