/*
 * Parses a rack file into simulated laser drivers and keeps their plug, open and synchronisation
 * state in memory. Load builds the new rack in local variables and swaps it in only after the last
 * line has parsed. Module and Close go through Usable, which turns a missing, unplugged or
 * unopened driver into an error code. Arm and Synchronized share one start time per driver, and
 * synchronisation follows from the time elapsed since then. Driver and module pointers handed out
 * point into FDrivers, so a successful Load invalidates them.
 */
#include "plugins/laser/simlib/SimulatedRack.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace morvi::sim {

namespace {

// Counts journal lines, not bytes.
constexpr size_t kJournalLimit = 100000;

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The whole text must be the number: "80" parses, while "80x", "+80" and an empty text fail, and
// so does a number too large for T. A minus sign fails for unsigned types, which keeps negative
// trigger frequencies out.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseYesNo(const std::string& text, bool& value) {
  // The comma expression stores the value and then returns true, so "no" also counts as parsed;
  // any other spelling leaves value untouched.
  if (text == "yes" || text == "true" || text == "1") return value = true, true;
  if (text == "no" || text == "false" || text == "0") return value = false, true;
  return false;
}

// "VLY", "VUXD 80 40 20", "99", each optionally followed by "inactive".
bool ParseModule(const std::string& text, SimModule& module, std::string& error) {
  // On failure the module may be half filled, so the caller must discard it.
  std::istringstream words(text);
  std::string type;
  words >> type;
  if (type == "VCY")
    module.Type = kTypeVCY;
  else if (type == "VUX")
    module.Type = kTypeVUX;
  else if (type == "VUXD")
    module.Type = kTypeVUXD;
  else if (type == "VLY")
    module.Type = kTypeVLY;
  else if (!ParseNumber(type, module.Type) || module.Type < 0) {
    error = "unknown module type \"" + type + "\"";
    return false;
  }
  std::vector<double> clocks;
  // The order after the type is free, so "VUXD inactive 80 40 20" equals "VUXD 80 40 20 inactive".
  // A clock on any other module type ends in the error branch.
  for (std::string word; words >> word;) {
    double clock = 0;
    if (word == "inactive") {
      module.Active = false;
    } else if ((module.Type == kTypeVUX || module.Type == kTypeVUXD) && ParseNumber(word, clock) &&
               clock >= 0) {
      clocks.push_back(clock);
    } else {
      error = "unexpected \"" + word + "\" after the module type";
      return false;
    }
  }
  // Without clocks the defaults of 80, 40 and 20 MHz stay; one or two clocks are refused rather
  // than filled up.
  if (!clocks.empty()) {
    if (clocks.size() != 3) {
      error = "an oscillator takes three base clocks";
      return false;
    }
    std::copy(clocks.begin(), clocks.end(), module.BaseClockMHz.begin());
  }
  return true;
}

}  // namespace

bool SimulatedRack::Load(const std::string& path, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string libVersion = "1.1.40.0";
  std::optional<std::string> usbVersion = std::string("1.0.26");
  std::vector<SimDriver> drivers;
  int32_t number = 0;
  // Captures number by reference, so the message names the line being read at the time of the
  // call. It returns false so that callers can report and leave in one statement.
  const auto fail = [&](const std::string& message) {
    error = path + " line " + std::to_string(number) + ": " + message;
    return false;
  };

  for (std::string raw; std::getline(file, raw);) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      int32_t usb = -1;
      // The 9 is the eight characters of "[Driver " plus the closing bracket: "[Driver 0]" has 10
      // characters, which leaves one for the index. The prefix test must come first, as it
      // guarantees that substr starts within the line.
      if (line.back() != ']' || line.compare(0, 8, "[Driver ") != 0 ||
          !ParseNumber(Trim(line.substr(8, line.size() - 9)), usb) || usb < 0 || usb > 7)
        return fail("expected [Driver 0] to [Driver 7]");
      if (std::any_of(drivers.begin(), drivers.end(), [&](const SimDriver& d) { return d.USBIdx == usb; }))
        return fail("USB index " + std::to_string(usb) + " given twice");
      drivers.push_back(SimDriver{});
      drivers.back().USBIdx = usb;
      continue;
    }
    // Splits at the first "=", so a value may itself contain one.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected Key = Value");
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));

    // The version settings are accepted only here; after the first driver section they are unknown
    // settings.
    if (drivers.empty()) {
      if (key == "LibVersion") {
        libVersion = value;
      } else if (key == "USBVersion") {
        usbVersion = value == "none" ? std::nullopt : std::optional<std::string>(value);
      } else {
        return fail("unknown setting \"" + key + "\" before the first [Driver]");
      }
      continue;
    }
    // Fetched anew for each line, because push_back may move the drivers to other memory.
    SimDriver& driver = drivers.back();
    if (key == "Serial") {
      driver.Serial = value;
    } else if (key == "Product") {
      driver.Product = value;
    } else if (key == "Firmware") {
      driver.Firmware = value;
    } else if (key == "Shared") {
      if (!ParseYesNo(value, driver.Shared)) return fail("Shared is yes or no");
    } else if (key == "Trigger") {
      if (!ParseNumber(value, driver.TriggerHz)) return fail("Trigger is a frequency in hertz");
    } else if (key == "SyncDelay") {
      if (!ParseNumber(value, driver.SyncDelayMs) || driver.SyncDelayMs < -1)
        return fail("SyncDelay is milliseconds or -1");
    } else if (key.compare(0, 7, "Module ") == 0) {
      SimModule module;
      if (!ParseNumber(Trim(key.substr(7)), module.Slot) || module.Slot < 0)
        return fail("bad slot in \"" + key + "\"");
      // Slots must be unique, since Module stops at the first match.
      if (std::any_of(driver.Modules.begin(), driver.Modules.end(),
                      [&](const SimModule& m) { return m.Slot == module.Slot; }))
        return fail("slot " + std::to_string(module.Slot) + " given twice");
      std::string message;
      if (!ParseModule(value, module, message)) return fail(message);
      driver.Modules.push_back(module);
    } else {
      return fail("unknown setting \"" + key + "\"");
    }
  }
  // Nothing can be refused from here on, which is why a failed load leaves the old rack and
  // journal intact. The new drivers start plugged in, with no open handles and not armed.
  LibVersion = libVersion;
  USBVersion = usbVersion;
  FDrivers = std::move(drivers);
  FJournal.clear();
  return true;
}

SimDriver* SimulatedRack::Driver(int32_t usb) {
  for (SimDriver& driver : FDrivers) {
    if (driver.USBIdx == usb) return &driver;
  }
  return nullptr;
}

// The pointer is set even when the result is kConnectionLost or kNotOpen, so callers must go by
// the code. Plugged is tested before OpenCount because unplugging zeroes the count; the other way
// round, a lost connection would be reported as not open.
int32_t SimulatedRack::Usable(int32_t usb, SimDriver*& driver) {
  driver = Driver(usb);
  if (driver == nullptr) return kNoDevice;
  if (!driver->Plugged) return kConnectionLost;
  if (driver->OpenCount == 0) return kNotOpen;
  return 0;
}

int32_t SimulatedRack::Module(int32_t usb, int32_t slot, SimModule*& module, int32_t type,
                              int32_t otherType) {
  SimDriver* driver = nullptr;
  if (const int32_t r = Usable(usb, driver); r != 0) return r;
  for (SimModule& m : driver->Modules) {
    if (m.Slot != slot) continue;
    // A second type lets one call accept two kinds, such as VUX or VUXD. A mismatch ends the
    // search at once, and module stays unset on every error.
    if (type != 0 && m.Type != type && m.Type != otherType) return kWrongModule;
    module = &m;
    return 0;
  }
  // Modules marked inactive are found as well; the caller has to look at Active where it matters.
  return kNoModule;
}

// An empty serial accepts whichever driver sits at the index, otherwise it must match exactly.
// Both texts are overwritten only on success.
int32_t SimulatedRack::Open(int32_t usb, std::string& product, std::string& serial) {
  SimDriver* driver = Driver(usb);
  if (driver == nullptr || !driver->Plugged) return kNoDevice;
  if (!serial.empty() && serial != driver->Serial) return kNoDevice;
  // An unshared driver can only go from 0 to 1 handles, a shared one counts up without limit.
  if (driver->OpenCount > 0 && !driver->Shared) return kAlreadyOpen;
  ++driver->OpenCount;
  product = driver->Product;
  serial = driver->Serial;
  return 0;
}

int32_t SimulatedRack::Close(int32_t usb) {
  SimDriver* driver = nullptr;
  if (const int32_t r = Usable(usb, driver); r != 0) return r;
  // Usable has ensured a count of at least 1, so it cannot drop below zero. The arming time stays,
  // even when the last handle closes.
  --driver->OpenCount;
  return 0;
}

int32_t SimulatedRack::SetPlugged(int32_t usb, bool plugged) {
  SimDriver* driver = Driver(usb);
  if (driver == nullptr) return kNoDevice;
  // Plugging in again restores only this flag: the driver must be opened and armed anew, while its
  // module settings are kept.
  driver->Plugged = plugged;
  // A driver that was pulled out has lost every connection to it.
  if (!plugged) {
    driver->OpenCount = 0;
    driver->SyncArmedAt.reset();
  }
  return 0;
}

void SimulatedRack::Arm(SimDriver& driver) {
  // Keeps the first start time, so repeated calls don't postpone synchronisation: with a delay of
  // 50 ms, arming at 0 and again at 40 still synchronises at 50.
  if (!driver.SyncArmedAt) driver.SyncArmedAt = std::chrono::steady_clock::now();
}

bool SimulatedRack::Synchronized(const SimDriver& driver, const SimModule& oscillator) const {
  // Modes 0 and 1 are the external ones; a new oscillator has mode 2 and thus never counts as
  // synchronised. A negative delay must be caught here, since any elapsed time would exceed it.
  if (oscillator.TrigMode > 1 || driver.TriggerHz == 0 || !driver.SyncArmedAt || driver.SyncDelayMs < 0)
    return false;
  // The steady clock keeps the delay independent of changes to the system time. A delay of 0 holds
  // as soon as the driver is armed.
  return std::chrono::steady_clock::now() - *driver.SyncArmedAt >=
         std::chrono::milliseconds(driver.SyncDelayMs);
}

void SimulatedRack::Record(std::string line) {
  // Drops the oldest 50000 lines in one go, so a full journal isn't trimmed again on every call.
  if (FJournal.size() >= kJournalLimit)
    FJournal.erase(FJournal.begin(), FJournal.begin() + kJournalLimit / 2);
  FJournal.push_back(std::move(line));
}

std::string SimulatedRack::Journal() const {
  std::string text;
  for (const std::string& line : FJournal) text += line + "\n";
  return text;
}

std::string ErrorText(int32_t code) {
  switch (code) {
    case 0:
      return "No error";
    case kNoDevice:
      return "No laser driver found at this USB index";
    case kAlreadyOpen:
      return "The laser driver is already open";
    case kNotOpen:
      return "The laser driver is not open";
    case kConnectionLost:
      return "USB connection to the laser driver lost";
    case kNoModule:
      return "No module in this slot";
    case kWrongModule:
      return "The module in this slot does not support the operation";
    case kOutOfRange:
      return "Value out of range";
    case kNotExternal:
      return "The oscillator does not follow the external trigger";
    case kNoVersion:
      return "Version unknown";
    case -9008:
      return "No laser module on this channel";
    case -9011:
      return "VUX function called for a VUX-D module";
    case -9019:
      return "VUX-D function called for a VUX module";
    case -9910:
      return "Sequencer output number out of range";
    case -5009:
      return "Burst divider out of range";
    case -5107:
      return "External trigger is not synchronized";
    case -3201:
      return "Descriptor field number out of range";
    case -2002:
      return "Laser-driver library not usable";
    case -2003:
      return "Device handle is already open";
    // The number goes into the text, so a code without an entry here can still be identified.
    default:
      return "Unknown error code " + std::to_string(code);
  }
}

}  // namespace morvi::sim
