/*
 * Collects bytes into a pending line and hands it to the sink at a line feed or the length limit,
 * without cutting a UTF-8 character in two.
 */
#include "scripting/OutputLineSplitter.h"

namespace vsk {

void TOutputLineSplitter::Emit() {
  FSink(FPending);
  FPending.clear();
  FPendingChars = 0;
}

void TOutputLineSplitter::Feed(std::string_view Text) {
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    if (FContinuation > 0 && (c & 0xC0) == 0x80) {
      FPending.push_back(ch);
      if (--FContinuation == 0 && FPendingChars >= kMaxLineLength) Emit();
      continue;
    }
    // A character broken off by this byte may have left the line full.
    FContinuation = 0;
    if (FPendingChars >= kMaxLineLength) Emit();
    if (c == '\n') {
      Emit();
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
    FPending.push_back(ch);
    ++FPendingChars;
    // The lead byte tells how many bytes follow: 0xE2 leaves 2 owed, so a full line waits for
    // them.
    if (c >= 0xC0)
      FContinuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    else if (FPendingChars >= kMaxLineLength)
      Emit();
  }
}

}  // namespace vsk
