// The log exports: usable from load to unload, without a finished start-up.

#include <algorithm>
#include <cstring>

#include "libs/devicecontrol/ApiCommon.h"

using namespace dvdc;

int32_t DVDC_RegisterLogSource(const char* Name, const char* Description, uint64_t* Handle) {
  return Guarded("DVDC_RegisterLogSource", [&] {
    if (Handle == nullptr) return -6;
    *Handle = Lib().Log.AddLogSource(FromAnsi(Name), FromAnsi(Description));
    return 0;
  });
}

int32_t DVDC_ConfigureLog(TLogSeverity Level, uint32_t Options, const char* FileName) {
  return Guarded("DVDC_ConfigureLog", [&] {
    const std::string file = FromAnsi(FileName);
    const int32_t r = Lib().Log.Configure(static_cast<int8_t>(Level), Options, file);
    if (r != 0) LogDVDC(lsError, "Unable to write LogFile " + file);
    return r;
  });
}

int32_t DVDC_LogMessage(uint64_t Handle, TLogSeverity Severity, const char* Text) {
  return Guarded("DVDC_LogMessage", [&] {
    if (LogPasses(Severity)) Lib().Log.AddLogMessage(Handle, Severity, FromAnsi(Text));
    // The line is held; the file it would go into was cut by a failed write.
    return Lib().Log.FileCut() ? -15 : 0;
  });
}

int32_t DVDC_GetLogMessages(char* Buffer, int32_t* BufferSize, int32_t* Index) {
  return Guarded("DVDC_GetLogMessages", [&] {
    if (BufferSize == nullptr || Index == nullptr || (Buffer == nullptr && *BufferSize > 0)) return -6;
    const std::string text = Lib().Log.CollectLogMessages(*Index, *BufferSize, lsDebug);
    if (*BufferSize > 0) {
      const size_t n = std::min(text.size() + 1, static_cast<size_t>(*BufferSize));
      std::memcpy(Buffer, text.c_str(), n);
    }
    return 0;
  });
}
