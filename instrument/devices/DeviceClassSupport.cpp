/*
 * Turns field values into numbers and text, and passes the device classes' questions, warnings and
 * log lines on to whatever has been installed at run time. The instrument context, the windows and
 * the log source sit in three globals that are set from outside; the two pointers are not owned
 * here. With nothing installed the calls still work: a context lookup gives null, a question gives
 * Ignore, and a warning falls through to the log, which drops it while the source is 0.
 */
#include "instrument/devices/DeviceClassSupport.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/model/Field.h"
#include "platform/Text.h"

namespace vsk {

namespace {

TInstrumentContext* GContext = nullptr;
TDeviceClassUI* GUI = nullptr;

uint64_t GLogSource = 0;

}  // namespace

double VariantNumber(const TVariant& Value) {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          double result = 0;
          const char* first = v.data();
          while (first != v.data() + v.size() && *first == ' ') ++first;
          // Parsing stops at the first character that cannot belong to the number and leaves 0
          // when nothing was read: " 12.5 nm" gives 12.5, "1,5" gives 1 and "abc" gives 0.
          std::from_chars(first, v.data() + v.size(), result);
          return result;
        } else {
          return static_cast<double>(v);
        }
      },
      Value);
}

double FieldNumber(const TField* Field) {
  return Field == nullptr ? 0 : VariantNumber(Field->Value());
}

double DeviceNumber(TField* Field) {
  return Field == nullptr ? 0 : VariantNumber(Field->GetValue(-1));
}

std::string PositionNameAt(TField* Names, int32_t Index) {
  if (Names == nullptr) return {};
  const TVariant name = Names->GetValue(Index);
  return std::holds_alternative<std::string>(name) ? std::string(Trimmed(std::get<std::string>(name)))
                                                   : std::string();
}

int32_t RoundEven(double Value) {
  // NaN and infinity have no integer value, so they become 0 before the cast; 2.5 gives 2 and 3.5
  // gives 4.
  if (!std::isfinite(Value)) return 0;
  return static_cast<int32_t>(std::nearbyint(Value));
}

std::string FixedText(double Value, int Decimals) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals);
  // A number too long for the buffer gives an empty text, not a shortened one.
  return error == std::errc() ? std::string(text, end) : std::string();
}

void SetInstrumentContext(TInstrumentContext* Context) {
  GContext = Context;
}
TInstrumentContext* InstrumentContext() {
  return GContext;
}
TInstrumentContext* SystemContextOf(const TBDObj& Obj) {
  return GContext != nullptr && GContext->InSystemTree(Obj) ? GContext : nullptr;
}

void SetDeviceClassUI(TDeviceClassUI* UI) {
  GUI = UI;
}
TDeviceClassUI* DeviceClassUI() {
  return GUI;
}
TQuestionAnswer AskDeviceWarning(const std::string& Text) {
  return GUI != nullptr ? GUI->AskWarning(Text) : qaIgnore;
}
void ShowDeviceWarning(const std::string& Text) {
  if (GUI != nullptr)
    GUI->ShowWarning(Text);
  else
    LogDVAIWarn(Text);
}

void ShowMainMessage(THelpMessageType Type, int32_t ID, std::string_view Text, float Seconds) {
  HelpPassTransientMessage(Type, ID, Text, Seconds, "MAIN");
}

void SetDeviceClassLogSource(uint64_t Source) {
  GLogSource = Source;
}

uint64_t DeviceClassLogSource() {
  // The stored source counts only while the device-control library is loaded, so both log
  // functions fall silent without it.
  return DVDCLoaded() ? GLogSource : 0;
}

void LogDVAIWarn(std::string_view Text) {
  if (const uint64_t source = DeviceClassLogSource(); source != 0) LogWarn(source, Text);
}
void LogDVAIDebug(std::string_view Text) {
  if (const uint64_t source = DeviceClassLogSource(); source != 0) LogDebug(source, Text);
}

}  // namespace vsk
