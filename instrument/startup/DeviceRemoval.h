#pragma once
// Notices when one of the instrument's USB devices is unplugged while the program runs (the
// TCSPC unit, the USB-to-CAN bridge, the laser driver, the piezo controller) and calls the
// callbacks registered for its vendor id, product id and, optionally, serial number.
//
// On Linux the removals come from udev's monitor of the "usb" subsystem (whole devices only),
// read on the GUI thread when its socket becomes readable; tests inject removals through
// TDevRemoveClass::Deliver or the text form of a device path. A callback that throws is logged
// and the other callbacks still run. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// The maker's USB vendor id, shared by all of its own devices.
inline constexpr int32_t kMakerUSBVendorID = 0x2A1D;

enum TKnownDevices : uint8_t {
  kdAny,
  kdRelmvosk,
  kdGandevosk,
  kdMorvi2,
  kdQuennic,
  kdStrelvane,
  kdOstrel,
  kdZentavosk,
  kdBrinlok,
  kdPIE725,
  kdPIE727,
};

using TDeviceRemoveEvent = std::function<void(int32_t VID, int32_t PID, const std::string& Serial)>;

// One registration: -1 and an empty serial stand for any.
class TDeviceReg {
 public:
  TDeviceReg(int32_t VID, int32_t PID, std::string Serial, TDeviceRemoveEvent Event);
  // Calls the event when vendor, product and serial (exactly) fit.
  void CheckDevice(int32_t AVID, int32_t APID, const std::string& ASerial) const;
  int32_t VID() const { return FVID; }
  int32_t PID() const { return FPID; }
  const std::string& Serial() const { return FSerial; }

 private:
  int32_t FVID;
  int32_t FPID;
  std::string FSerial;  // upper case
  TDeviceRemoveEvent Event;
};

// Where removals come from; the listener owns it.
class TDeviceRemovalSource {
 public:
  virtual ~TDeviceRemovalSource() = default;
};

class TDevRemoveClass {
 public:
  TDevRemoveClass();
  ~TDevRemoveClass();
  void Add(std::unique_ptr<TDeviceReg> Reg) { DevList.push_back(std::move(Reg)); }
  const std::vector<std::unique_ptr<TDeviceReg>>& Registrations() const { return DevList; }
  // A removed device: every registration in order; the serial is taken upper case without "_".
  void Deliver(int32_t VID, int32_t PID, std::string_view Serial);
  // A removed device by its path "<bus>#VID_hhhh&PID_hhhh#<serial>#<class>"; ignored when the
  // path does not have that form.
  void DeliverPath(std::string_view DevicePath);
  // Whether removals of the system are being listened to (udev could be opened).
  bool Listening() const { return FSource != nullptr; }

 private:
  std::unique_ptr<TDeviceRemovalSource> FSource;
  std::vector<std::unique_ptr<TDeviceReg>> DevList;
};

// The system's source of removals for a listener; the program's default listens to udev. Tests
// replace it (null: none) before the first registration.
using TDeviceRemovalSourceFactory = std::function<std::unique_ptr<TDeviceRemovalSource>(TDevRemoveClass&)>;
void SetDeviceRemovalSourceFactory(TDeviceRemovalSourceFactory Factory);
std::unique_ptr<TDeviceRemovalSource> CreateUdevRemovalSource(TDevRemoveClass& Listener);

// Creates the listener when there is none (also for an unassigned event), then registers.
void RegisterDeviceRemoveEvent(TDeviceRemoveEvent Event, int32_t AVID, int32_t APID,
                               std::string_view ASerial);
// The vendor and product ids of the kind (two for kdGandevosk).
void RegisterDeviceRemoveEvent(TDeviceRemoveEvent Event, TKnownDevices Kind, std::string_view ASerial);
// Null before the first registration and after FreeDeviceRemoveListener.
TDevRemoveClass* DeviceRemoveListener();
// Module shutdown: the listener and its registrations go.
void FreeDeviceRemoveListener();

// "VID_hhhh&PID_hhhh": true only when both ids are valid and above 0.
bool ParseVIDPID(std::string_view Text, int32_t& VID, int32_t& PID);
// A removal as udev reports it: action "remove" of a "usb_device" with its hexadecimal ids and
// serial; false for anything else.
bool RemovalFromUdev(std::string_view Action, std::string_view DevType, std::string_view VendorID,
                     std::string_view ModelID, std::string_view Product, int32_t& VID, int32_t& PID);

}  // namespace vsk
