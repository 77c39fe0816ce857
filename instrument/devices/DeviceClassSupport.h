#pragma once
// What the device classes of the detection path, the control and safety units, the external
// lasers, the stage, the ISM lens and the polarisation devices share: the cached lookups of
// their child devices and fields, the numbers of field values, the messages for the user
// (transient messages of the help feed "MAIN", questions and message boxes) and the log
// source "DVAI" of the instrument model.
//
// The classes see the instrument object and its system only through TInstrumentContext, which
// the instrument object installs once its tree is loaded; without one a device counts as lying
// outside a system tree. The questions and dialogs go through TDeviceClassUI, which the widget
// layer installs; without it (headless use) every question is answered "Ignore" and every
// access-code dialog counts as cancelled. GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/HelpFeed.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/model/Container.h"

class QWidget;

namespace vsk {

class TField;

// The first error-free device of exactly class T among the container's devices, cached in Cache
// (an empty cache is looked for again on the next call).
template <class T>
T* FirstExactDevice(const TContainer& Container, T*& Cache) {
  if (Cache != nullptr) return Cache;
  for (TDevice* device : Container.DeviceList())
    if (IsExactly<T>(device) && !device->HasError()) return Cache = static_cast<T*>(device);
  return nullptr;
}
// The same for class T or a class derived from it.
template <class T>
T* FirstKindDevice(const TContainer& Container, T*& Cache) {
  if (Cache != nullptr) return Cache;
  for (TDevice* device : Container.DeviceList())
    if (auto* found = dynamic_cast<T*>(device); found != nullptr && !device->HasError()) return Cache = found;
  return nullptr;
}
// The first field of exactly class T of the device, cached in Cache.
template <class T>
T* FirstExactField(const TDevice& Device, T*& Cache) {
  if (Cache != nullptr) return Cache;
  for (const auto& child : Device.ChildList())
    if (IsExactly<T>(child.get())) return Cache = static_cast<T*>(child.get());
  return nullptr;
}
// The device's fields of exactly the classes of `Caches` into them (the last of each class
// wins), and the configuration error "XML\r\nField\r\nmissing" unless every one was found. A
// device already in error keeps its error (and the caches stay empty). `HasError` and
// `ErrorString` are the device's own.
template <class... T>
void CheckExactFields(TAutomationDevice& Device, bool& HasError, std::string& ErrorString, T*&... Caches) {
  ((Caches = nullptr), ...);
  if (HasError) return;
  Device.SetConfigError(kErrFieldMissing);
  for (const auto& child : Device.ChildList())
    ((IsExactly<T>(child.get()) ? void(Caches = static_cast<T*>(child.get())) : void()), ...);
  if (((Caches != nullptr) && ...)) {
    HasError = false;
    ErrorString.clear();
  }
}
// The number of child containers of class T or derived, and the Idx-th of them in child order
// (null when out of range).
template <class T>
int32_t KindContainerCount(const TContainer& Container) {
  int32_t count = 0;
  for (TContainer* c : Container.ContainerList()) count += dynamic_cast<T*>(c) != nullptr ? 1 : 0;
  return count;
}
template <class T>
T* KindContainerByIdx(const TContainer& Container, int32_t Idx) {
  if (Idx < 0) return nullptr;
  for (TContainer* c : Container.ContainerList())
    if (auto* found = dynamic_cast<T*>(c); found != nullptr && Idx-- == 0) return found;
  return nullptr;
}

// A value as a number (false 0, true 1, texts parsed with the decimal point, 0 when empty).
double VariantNumber(const TVariant& Value);
// The field's local value as a number; 0 for a null field.
double FieldNumber(const TField* Field);
// The field's value read from the device-control library, as a number; 0 for a null field.
double DeviceNumber(TField* Field);
// The trimmed entry Index of a field of position names; empty for a null field or a non-text.
std::string PositionNameAt(TField* Names, int32_t Index);
// Round to nearest, halves to even.
int32_t RoundEven(double Value);
// The number with that many decimals and a full stop, whatever the user's locale.
std::string FixedText(double Value, int Decimals);

// The instrument object's answers that the device classes need.
class TInstrumentContext {
 public:
  virtual ~TInstrumentContext() = default;
  // Whether the object lies in the instrument object's system tree.
  virtual bool InSystemTree(const TBDObj& Obj) const = 0;
  // The sorted nominal wavelengths (nm) of the enabled lasers.
  virtual std::vector<int32_t> ActiveLaserWavelengths() const = 0;
  // "Tovasel" for the galvo scanner, else "Piezo".
  virtual std::string CurrentScanner() const = 0;
  // The current position text of the confocal unit's major dichroic; empty without one.
  virtual std::string MajorDichroicPosition() const = 0;
  // The current position text of the objective turret; empty without one.
  virtual std::string ObjectiveName() const = 0;
  // Switches the autofocus on or off; false with the reason in Msg.
  virtual bool EnableAutofocus(bool Enable, std::string& Msg) = 0;
  // Re-adjusts tube lens and pinhole after the set of lasers changed.
  virtual void SetTubeLensAndPinhole() = 0;
  // Whether an input channel of the excitation unit has an iris.
  virtual bool AnyInputChannelHasIris() const = 0;
  // The oscillator module's "external sync" and "synchronized" states; empty when the module or
  // one of its fields is missing.
  virtual std::optional<std::pair<bool, bool>> OscillatorSync() = 0;
  // The polarisation type name of the confocal unit's polarisation controller ("Undefined",
  // "Linear", "Circular"); empty without one.
  virtual std::string PolControllerPolarisation() = 0;
};
// The context stays the caller's; null removes it.
void SetInstrumentContext(TInstrumentContext* Context);
TInstrumentContext* InstrumentContext();
// The context when `Obj` lies in its system tree, else null.
TInstrumentContext* SystemContextOf(const TBDObj& Obj);

// The answers of a question with the buttons OK and Ignore.
enum TQuestionAnswer : uint8_t { qaOK, qaIgnore };

class TDeviceClassUI {
 public:
  virtual ~TDeviceClassUI() = default;
  // A warning question with the buttons OK and Ignore.
  virtual TQuestionAnswer AskWarning(const std::string& Text) = 0;
  // A warning message box with an OK button.
  virtual void ShowWarning(const std::string& Text) = 0;
  // The modal access-code dialog "Safety mode: Enter password"; the typed text when the user
  // confirmed it (button "Set" or Enter), empty when the dialog was cancelled or closed.
  virtual std::optional<std::string> AskAccessCode() = 0;
  // Widens the window to Round(width × Factor).
  virtual void WidenWindow(QWidget* Window, double Factor) = 0;
};
// The windows stay the caller's; null removes them.
void SetDeviceClassUI(TDeviceClassUI* UI);
TDeviceClassUI* DeviceClassUI();
// Ignore without windows.
TQuestionAnswer AskDeviceWarning(const std::string& Text);
// Without windows the text goes to the log.
void ShowDeviceWarning(const std::string& Text);

// A transient message of the feed "MAIN"; an empty text with a short time removes it.
void ShowMainMessage(THelpMessageType Type, int32_t ID, std::string_view Text, float Seconds);
inline constexpr int32_t kMsgLaserSafety = 5000;
inline constexpr int32_t kMsgMaintenanceMode = 5010;
inline constexpr int32_t kMsgBeamSwitch = 6000;
inline constexpr int32_t kMsgAutofocusAndSync = 9000;

// The instrument model's log source "DVAI" ("DVAutomationInterface"), which the instrument
// object registers with the device-control library and hands on here; 0 (nothing logged) before.
void SetDeviceClassLogSource(uint64_t Source);
uint64_t DeviceClassLogSource();
void LogDVAIWarn(std::string_view Text);
void LogDVAIDebug(std::string_view Text);

// The longest wait of the device classes for a field write.
inline constexpr uint32_t kFieldWaitMs = 60000;

}  // namespace vsk
