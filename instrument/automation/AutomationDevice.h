#pragma once
// TAutomationDevice: a device of the block diagram bound by its "DBDeviceName" to a device of
// the device-control library, looked up in the registry read before the configuration. It shows
// the library's device status (an error box in the diagram), toggles a writable Boolean main
// field on a click, offers the library device's re-initialisation in its popup menu, opens the
// dialog with the frames of its fields and writes its field values to the values file.
//
// Three small bases find their main field by exact class: TPositionDevice (a position),
// TEnabledDevice (a switch) and TPositionXYDevice (two positions). GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/automation/AutomationField.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/model/BDClassTable.h"
#include "instrument/model/Device.h"

class QTimer;
class QWidget;

namespace vsk {

class TDVDCDeviceEntry;

class TAutomationDevice : public TDevice {
 public:
  explicit TAutomationDevice(const TBDCreateArgs& Args);
  ~TAutomationDevice() override;

  void SetHighlight(bool Value) override;
  // Toggles a writable Boolean first main field, written at once.
  void LeftMouseDown(TPoint ClickPnt) override;
  void LeftMouseUp() override;
  // Pops the device's menu up at the point (screen coordinates).
  void RightMouseDown(TPoint ClickPnt) override;
  void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff) override;
  // The error box, or the icon that shows the first main field's value.
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // The device's element with "DBDeviceName".
  pugi::xml_node PutToXML(pugi::xml_node xn) override;
  // Opens the dialog with the frames of the device's fields, or brings it to the front.
  void ShowFieldDialog() override;

  // A hook of device classes, called while the field dialog is built; nothing here.
  virtual void AdjustFieldDialogWidth(QWidget* Dialog);
  // Writes "Name", "DBDeviceName" and a "Field" element for each automation field that is not
  // an array field into the device's element of the values file.
  virtual void PutValuesToXML(pugi::xml_node xDev);

  // FHasError and FErrorString from the library's device status.
  void SetErrorFromDescriptor();
  PDeviceDescriptor Descriptor() const { return FDescriptor; }
  // Empty, dsMissing and 0 without a bound library device.
  std::string GetDBDeviceName() const;
  std::string GetDBDeviceLabel() const;
  TDeviceStatus GetDeviceStatus() const;
  int32_t GetLastErrorCode() const;
  // Whether the library device's name is `Name`, given as the library's records give it.
  bool HasDBDeviceName(const char* Name) const;

  // The entries of the popup menu ("Reinit"); empty for a device that is not bound.
  const std::vector<TDeviceMenuItem>& PopupMenu() const { return FPopupMenu; }
  // The menu's "Reinit": initialises the library device again, keeping the field values.
  void OnReinitClick();
  // The field dialog was closed: it is freed.
  void OnClose();
  TDeviceWindow* FieldDialog() const { return FFieldDialog.get(); }
  // Repaints for field messages: at once unless the last one was less than kPaintInterval ms
  // ago, else once more when the paint timer fires.
  void PaintForMessage();
  void OnPaintTimer();
  uint32_t LastPaintEvent() const { return FLastPaintEvent; }
  QTimer* PaintTimer() const { return FPaintTimer.get(); }
  static constexpr uint32_t kPaintInterval = 500;

  // "XML\r\nNo field" and the other error texts of the configuration.
  void SetConfigError(const char* Text);

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  // The red box with the error text, stretched onto the device's place.
  void DrawErrorBox(QPainter& ACanvas, int32_t xOff, int32_t yOff);
  // The first field of exactly class T, or null.
  template <class T>
  T* FirstFieldOfClass() const {
    for (const auto& child : FChildList)
      if (IsExactly<T>(child.get())) return static_cast<T*>(child.get());
    return nullptr;
  }
  TDVDCDeviceEntry* RegistryEntry() const;

  PDeviceDescriptor FDescriptor = nullptr;  // the library's, valid while it runs
  std::vector<TDeviceMenuItem> FPopupMenu;
  uint32_t FLastPaintEvent = 0;
  std::unique_ptr<QTimer> FPaintTimer;
  std::unique_ptr<TDeviceWindow> FFieldDialog;
  // "DBDeviceName" as configured, written back also when the library does not know it.
  std::string FConfiguredName;
  bool FHasConfiguredName = false;
  // The registry entry this device is bound to.
  std::string FBoundName;
};

class TPositionDevice : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  // "XML\r\nField\r\nmissing" unless the device has a TPosition field.
  void Check() override;
  TPosition* GetPosition();
  // The name of the current position, blanks removed; empty without names.
  std::string GetCurrentPositionString();

 protected:
  TPosition* FPosition = nullptr;
};

class TEnabledDevice : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  void Check() override;
  TEnabled* GetEnabled();

 protected:
  TEnabled* FEnabled = nullptr;
};

class TPositionXYDevice : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  // Clears the configuration error only when both a TPositionX and a TPositionY field exist.
  void Check() override;
  TPositionX* GetPositionX();
  TPositionY* GetPositionY();

 protected:
  TPositionX* FPositionX = nullptr;
  TPositionY* FPositionY = nullptr;
};

// The configuration errors an automation device shows.
inline constexpr char kErrNoDevice[] = "XML\r\nNo device";
inline constexpr char kErrUnknownDevice[] = "XML\r\nUnknown\r\ndevice";
inline constexpr char kErrNoField[] = "XML\r\nNo field";
inline constexpr char kErrUnknownField[] = "XML\r\nUnknown\r\nfield";
inline constexpr char kErrFieldMissing[] = "XML\r\nField\r\nmissing";

// Adds the automation classes: the drag-frame field, the automation device and field, the
// position and switch fields and devices, and the wheel, slide and two-axis devices.
void AddAutomationClasses(TBDClassTable& Table);

}  // namespace vsk
