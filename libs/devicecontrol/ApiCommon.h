#pragma once
// What every export shares: its entry line, the check for a finished start-up, the log lines
// of the two API sources, and the guard that keeps exceptions inside the library.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

// An export's name with its arguments: "DVDC_X(a, b, c)".
class TEntryLine {
 public:
  explicit TEntryLine(std::string_view name, std::string_view separator = ", ")
      : FText(name), FSeparator(separator) {
    FText += "(";
  }
  TEntryLine& Text(std::string_view s) { return Arg(s); }
  TEntryLine& Int(int64_t v) { return Arg(std::to_string(v)); }
  TEntryLine& Float(float v) { return Arg(FormatGeneral(v)); }
  TEntryLine& Bool(bool v) { return Arg(BoolText(v)); }
  TEntryLine& Ptr(const void* p) { return Arg(PointerText(p)); }
  TEntryLine& Handle(uint64_t h) { return Arg(Hex16(h)); }
  // The value behind an in/out pointer, or "nil" for a null pointer.
  TEntryLine& IntAt(const int32_t* p) { return Arg(p != nullptr ? std::to_string(*p) : "nil"); }
  std::string Str() const { return FText + ")"; }

 private:
  TEntryLine& Arg(std::string_view s) {
    if (FCount++ > 0) FText += FSeparator;
    FText += s;
    return *this;
  }
  std::string FText;
  std::string FSeparator;
  int FCount = 0;
};

inline bool LogPasses(int8_t severity) {
  return Lib().Log.Passes(severity);
}

// One line into "DVDC" (or "DVDCM"); callers that build costly texts test LogPasses first.
inline void LogDVDC(int8_t severity, const std::string& text) {
  if (LogPasses(severity)) Lib().Log.AddLogMessage(Lib().Api.DVDCLog, severity, text);
}
inline void LogDVDCM(int8_t severity, const std::string& text) {
  if (LogPasses(severity)) Lib().Log.AddLogMessage(Lib().Api.DVDCMLog, severity, text);
}

// True (with the error line) when the start-up has not reached isDone.
bool NeedsInit(const char* exportName);

// An unexpected failure inside an export (out of memory, say) is logged and answered with
// this code; it never crosses the boundary.
inline constexpr int32_t InternalFailureCode = -18;
void LogInternalFailure(const char* exportName, const std::exception* e) noexcept;

template <typename F>
int32_t Guarded(const char* exportName, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogInternalFailure(exportName, &e);
  } catch (...) {
    LogInternalFailure(exportName, nullptr);
  }
  return InternalFailureCode;
}

}  // namespace dvdc
