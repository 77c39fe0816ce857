/*
 * Packs return codes of several sources into one int32_t and turns such a code back into text.
 * CANCode and PluginCode shift foreign codes into their ranges; ErrorCodeToText undoes the shift
 * and asks the owning unit, or uses the table here.
 */
#include "libs/devicecontrol/ErrorText.h"

#include <cstdlib>

#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

const char* CodeTableText(int32_t code) {
  switch (code) {
    case 0:
      return "No error.";
    case -1:
      return "Function needs init.";
    case -2:
      return "Unknown device device.";
    case -3:
      return "Unknown field.";
    case -4:
      return "Device is missing.";
    case -5:
      return "Device ran into an error on init.";
    case -6:
      return "Not enough memory supplied for parameter.";
    case -7:
      return "Wrong Format.";
    case -8:
      return "Index out of bounds.";
    case -9:
      return "Unknown RequestID.";
    case -10:
      return "Field is locked by a transaction.";
    case -11:
      return "Field is read only.";
    case -12:
      return "Unable to open database.";
    case -14:
      return "A transaction is running.";
    case -15:
      return "Error creating file.";
    case -16:
      return "Timeout.";
    case -17:
      return "Request stopped by user.";
    case -2147483647:
      return "Function is not implemented.";
    default:
      return "Unknown Error number.";
  }
}

}  // namespace

// The subtraction runs in 64 bits, so no e can overflow it.
int32_t CANCode(int32_t e) {
  return e == 0 ? 0 : SaturateCode(-10000LL - e);
}

// The sign is lost: 5 and -5 both become -20005.
int32_t PluginCode(int32_t c) {
  return c == 0 ? 0 : SaturateCode(-20000LL - std::llabs(c));
}

std::string ErrorCodeToText(int32_t code) {
  // The "not implemented" code lies in the CAN-internal range but has a text of its own.
  if (code <= -29999 && code != -2147483647)
    return "CANIntern: " + Lib().CAN.CANInternalErrorText(SaturateCode(-30000LL - code));
  // -20005 is looked up as plug-in code -5.
  if (code >= -29998 && code <= -19999) return "Plugin: " + Lib().Plugins.PluginErrorText(code + 20000);
  // The range ends at -9999, not -10000, because CANCode(-1) gives -10000 + 1 = -9999, which turns
  // back into -1 here.
  if (code >= -19998 && code <= -9999) return "CANManagement: " + Lib().CAN.Halvern.ErrorText(-10000 - code);
  return std::string(CodeTableText(code)) + " (" + std::to_string(code) + ")";
}

}  // namespace dvdc
