#include "libs/devicecontrol/ApiCommon.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace dvdc {

bool NeedsInit(const char* exportName) {
  if (Lib().Api.InitStatus() == isDone) return false;
  LogDVDC(lsError, std::string(exportName) + "() called but no Init done.");
  return true;
}

void LogInternalFailure(const char* exportName, const std::exception* e) noexcept {
  try {
    std::string what = "unknown exception";
    if (e != nullptr) {
      int status = 0;
      std::unique_ptr<char, void (*)(void*)> name(
          abi::__cxa_demangle(typeid(*e).name(), nullptr, nullptr, &status), std::free);
      what = std::string(status == 0 && name ? name.get() : typeid(*e).name()) + ": " + e->what();
    }
    LogDVDC(lsError, std::string(exportName) + " failed: " + what);
  } catch (...) {
  }
}

}  // namespace dvdc
