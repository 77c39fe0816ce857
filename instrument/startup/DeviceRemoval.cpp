/*
 * Tells registered callbacks when a USB device with a matching vendor ID, product ID and serial
 * number is unplugged. The first registration creates the single listener, whose constructor opens
 * an event source through the factory, so another factory has to be set before that. A udev event
 * then runs from the socket notifier through Receive and RemovalFromUdev to Deliver, which
 * normalizes the serial and offers the removal to each registration. DeliverPath feeds the same
 * route from a textual device path.
 */
#include "instrument/startup/DeviceRemoval.h"

#include <libudev.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "foundation/Logging.h"

namespace vsk {

namespace {

std::unique_ptr<TDevRemoveClass> GListener;
TDeviceRemovalSourceFactory GFactory = CreateUdevRemovalSource;

std::string Upper(std::string_view Text) {
  std::string result(Text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

// A hexadecimal number; -1 when the text is not one.
int32_t Hex(std::string_view Text) {
  if (Text.empty()) return -1;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value, 16);
  // The whole text has to be digits: "0x12" stops at the x and gives -1. Values above 0x7FFFFFFF
  // would turn negative in the cast and could pass for the -1 and -2 markers.
  if (error != std::errc() || end != Text.data() + Text.size() || value > 0x7FFFFFFFU) return -1;
  return static_cast<int32_t>(value);
}

// -1 matches any ID; -2 in the second PID slot means the kind has only one product ID.
struct TKindIDs {
  int32_t VID;
  int32_t PIDs[2];
};

TKindIDs IDsOf(TKnownDevices Kind) {
  constexpr int32_t v = kMakerUSBVendorID;
  switch (Kind) {
    case kdRelmvosk:
      return {v, {0x0003, -2}};
    case kdGandevosk:
      return {v, {0x0004, 0x0009}};
    case kdMorvi2:
      return {v, {0x0007, -2}};
    case kdQuennic:
      return {v, {0x0008, -2}};
    case kdStrelvane:
      return {v, {0x0011, -2}};
    case kdOstrel:
      return {v, {0x0012, -2}};
    case kdZentavosk:
      return {v, {0x0013, -2}};
    case kdBrinlok:
      return {v, {0x0014, -2}};
    case kdPIE725:
      return {0x1A72, {0x1003, -2}};
    case kdPIE727:
      return {0x1A72, {0x101E, -2}};
    case kdAny:
    default:
      return {-1, {-1, -2}};
  }
}

// udev's monitor of whole USB devices, read when its socket is readable.
class TUdevRemovalSource : public TDeviceRemovalSource {
 public:
  explicit TUdevRemovalSource(TDevRemoveClass& Listener) : FListener(Listener) {}
  ~TUdevRemovalSource() override {
    // The notifier watches the monitor's descriptor, so it goes before the unref that can close
    // it.
    FNotifier.reset();
    if (FMonitor != nullptr) udev_monitor_unref(FMonitor);
    if (FUdev != nullptr) udev_unref(FUdev);
  }
  // On failure the handles opened so far stay in the members, and the destructor releases them.
  bool Open() {
    FUdev = udev_new();
    if (FUdev == nullptr) return false;
    FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
    // The filter is installed before receiving starts, so that events of other subsystems or of
    // single USB interfaces don't get queued first.
    if (FMonitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(FMonitor) < 0)
      return false;
    const int fd = udev_monitor_get_fd(FMonitor);
    if (fd < 0) return false;
    FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Receive(); });
    return true;
  }

 private:
  static std::string_view Property(udev_device* Device, const char* Name) {
    const char* value = udev_device_get_property_value(Device, Name);
    return value != nullptr ? std::string_view(value) : std::string_view();
  }
  void Receive() {
    udev_device* device = udev_monitor_receive_device(FMonitor);
    if (device == nullptr) return;
    const char* action = udev_device_get_action(device);
    const char* devtype = udev_device_get_devtype(device);
    int32_t vid = -1;
    int32_t pid = -1;
    if (RemovalFromUdev(action != nullptr ? action : "", devtype != nullptr ? devtype : "",
                        Property(device, "ID_VENDOR_ID"), Property(device, "ID_MODEL_ID"),
                        Property(device, "PRODUCT"), vid, pid)) {
      // The property views point into the device record, so the serial is copied before the unref.
      const std::string serial(Property(device, "ID_SERIAL_SHORT"));
      udev_device_unref(device);
      FListener.Deliver(vid, pid, serial);
      return;
    }
    udev_device_unref(device);
  }

  TDevRemoveClass& FListener;
  udev* FUdev = nullptr;
  udev_monitor* FMonitor = nullptr;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace

TDeviceReg::TDeviceReg(int32_t VID, int32_t PID, std::string Serial, TDeviceRemoveEvent Event)
    : FVID(VID), FPID(PID), FSerial(Upper(Serial)), Event(std::move(Event)) {}

// A registered -1 or empty serial matches everything. The serial comparison is exact and relies on
// both sides being upper case: the constructor converts one, Deliver the other.
void TDeviceReg::CheckDevice(int32_t AVID, int32_t APID, const std::string& ASerial) const {
  if ((FVID == -1 || FVID == AVID) && (FPID == -1 || FPID == APID) && (FSerial.empty() || FSerial == ASerial))
    Event(AVID, APID, ASerial);
}

TDevRemoveClass::TDevRemoveClass() {
  // Without a factory, or when it returns null, the listener still accepts registrations and
  // direct Deliver calls.
  if (GFactory) FSource = GFactory(*this);
}

TDevRemoveClass::~TDevRemoveClass() = default;

void TDevRemoveClass::Deliver(int32_t VID, int32_t PID, std::string_view Serial) {
  std::string serial = Upper(Serial);
  std::erase(serial, '_');
  // Registrations made by a callback take part from the next removal on.
  const size_t count = DevList.size();
  // Indexing stays valid when a callback's registration makes the list grow; an iterator might
  // not.
  for (size_t i = 0; i < count; ++i) {
    // Catching per registration lets the remaining callbacks hear of the removal after one has
    // thrown.
    try {
      DevList[i]->CheckDevice(VID, PID, serial);
    } catch (const std::exception& e) {
      ExceptionToLog("Device removal handler", e);
    } catch (...) {
      LogError(GUILogSource(), "Device removal handler: unknown exception");
    }
  }
}

// Splits at '#' and drops empty pieces: "usb#VID_1A72&PID_1003#AB12#x" yields VID 0x1A72, PID
// 0x1003 and serial "AB12". Paths with fewer than three pieces or unreadable IDs are ignored.
void TDevRemoveClass::DeliverPath(std::string_view DevicePath) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= DevicePath.size()) {
    size_t end = DevicePath.find('#', start);
    if (end == std::string_view::npos) end = DevicePath.size();
    if (end > start) parts.push_back(DevicePath.substr(start, end - start));
    start = end + 1;
  }
  int32_t vid = -1;
  int32_t pid = -1;
  if (parts.size() < 3 || !ParseVIDPID(parts[1], vid, pid)) return;
  Deliver(vid, pid, parts[2]);
}

void SetDeviceRemovalSourceFactory(TDeviceRemovalSourceFactory Factory) {
  GFactory = std::move(Factory);
}

std::unique_ptr<TDeviceRemovalSource> CreateUdevRemovalSource(TDevRemoveClass& Listener) {
  auto source = std::make_unique<TUdevRemovalSource>(Listener);
  if (!source->Open()) {
    LogWarn(GUILogSource(), "USB device removal: udev monitor could not be opened; removals go unnoticed.");
    return nullptr;
  }
  return source;
}

void RegisterDeviceRemoveEvent(TDeviceRemoveEvent Event, int32_t AVID, int32_t APID,
                               std::string_view ASerial) {
  // Done before the check of the callback, so even an empty one starts the listening.
  if (GListener == nullptr) GListener = std::make_unique<TDevRemoveClass>();
  if (!Event) return;
  GListener->Add(std::make_unique<TDeviceReg>(AVID, APID, std::string(ASerial), std::move(Event)));
}

void RegisterDeviceRemoveEvent(TDeviceRemoveEvent Event, TKnownDevices Kind, std::string_view ASerial) {
  const TKindIDs ids = IDsOf(Kind);
  // Event is passed as a copy because a kind with two product IDs needs it again: kdGandevosk
  // registers once for 0x0004 and once for 0x0009.
  RegisterDeviceRemoveEvent(Event, ids.VID, ids.PIDs[0], ASerial);
  if (ids.PIDs[1] != -2) RegisterDeviceRemoveEvent(Event, ids.VID, ids.PIDs[1], ASerial);
}

TDevRemoveClass* DeviceRemoveListener() {
  return GListener.get();
}

// Pointers obtained from DeviceRemoveListener dangle after this; a later registration builds a new
// listener with an empty list.
void FreeDeviceRemoveListener() {
  GListener.reset();
}

// The prefixes are case-sensitive and nothing may follow the PID digits: "VID_1A72&PID_1003&MI_00"
// fails because Hex rejects "1003&MI_00". After false the outputs may hold one parsed value, so
// only the result counts.
bool ParseVIDPID(std::string_view Text, int32_t& VID, int32_t& PID) {
  VID = -1;
  PID = -1;
  const size_t amp = Text.find('&');
  if (amp == std::string_view::npos) return false;
  const std::string_view left = Text.substr(0, amp);
  const std::string_view right = Text.substr(amp + 1);
  const size_t l = left.find('_');
  if (l == std::string_view::npos || left.substr(0, l) != "VID") return false;
  VID = Hex(left.substr(l + 1));
  const size_t r = right.find('_');
  if (r == std::string_view::npos || right.substr(0, r) != "PID") return false;
  PID = Hex(right.substr(r + 1));
  return VID > 0 && PID > 0;
}

bool RemovalFromUdev(std::string_view Action, std::string_view DevType, std::string_view VendorID,
                     std::string_view ModelID, std::string_view Product, int32_t& VID, int32_t& PID) {
  VID = -1;
  PID = -1;
  if (Action != "remove" || DevType != "usb_device") return false;
  if (!VendorID.empty() && !ModelID.empty()) {
    VID = Hex(VendorID);
    PID = Hex(ModelID);
  } else {
    // "PRODUCT" = "vid/pid/bcdDevice", hexadecimal without leading zeros.
    const size_t first = Product.find('/');
    // Both slashes are required: in "1a72/1003/100" they sit at 4 and 9, so the PID is the four
    // characters from 5.
    const size_t second = first == std::string_view::npos ? first : Product.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    VID = Hex(Product.substr(0, first));
    PID = Hex(Product.substr(first + 1, second - first - 1));
  }
  // Rejects Hex's -1 as well as an ID of zero.
  return VID > 0 && PID > 0;
}

}  // namespace vsk
