#pragma once
// Cuts the interpreter's output text into the lines the editor shows: at every line feed, and
// after 257 characters when a line grows longer; control characters other than the tab are
// dropped; text without a final line feed waits for more.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vsk {

class TOutputLineSplitter {
 public:
  static constexpr size_t kMaxLineLength = 257;  // characters, not bytes
  using TLineSink = std::function<void(const std::string& Line)>;

  explicit TOutputLineSplitter(TLineSink Sink) : FSink(std::move(Sink)) {}

  // UTF-8 text; a character split between two calls is kept whole.
  void Feed(std::string_view Text);
  const std::string& Pending() const { return FPending; }

 private:
  void Emit();

  TLineSink FSink;
  std::string FPending;
  size_t FPendingChars = 0;
  size_t FContinuation = 0;  // bytes still owed to the character being read
};

}  // namespace vsk
