#pragma once
// The call stack of the caller as the image code logs it with a caught failure.

#include <execinfo.h>

#include <cstdlib>
#include <string>

namespace vsk {

// One frame a line (CR LF between them); empty when it cannot be read.
inline std::string StackText() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return {};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += "\r\n";
    text += symbols[i];
  }
  std::free(symbols);
  return text;
}

}  // namespace vsk
