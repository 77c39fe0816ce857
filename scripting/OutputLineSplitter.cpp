#include "scripting/OutputLineSplitter.h"

namespace vsk {

void TOutputLineSplitter::Feed(std::string_view Text) {
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    if (FContinuation > 0 && (c & 0xC0) == 0x80) {
      FPending.push_back(ch);
      if (--FContinuation == 0 && FPendingChars >= kMaxLineLength) {
        FSink(FPending);
        FPending.clear();
        FPendingChars = 0;
      }
      continue;
    }
    FContinuation = 0;
    if (c == '\n') {
      FSink(FPending);
      FPending.clear();
      FPendingChars = 0;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
    FPending.push_back(ch);
    ++FPendingChars;
    if (c >= 0xC0) FContinuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    if (FContinuation == 0 && FPendingChars >= kMaxLineLength) {
      FSink(FPending);
      FPending.clear();
      FPendingChars = 0;
    }
  }
}

}  // namespace vsk
