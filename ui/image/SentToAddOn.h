#pragma once
// The hand-off of a stored data file to the add-on analysis programs installed apart from this
// system ("SelkFLIM" for lifetime images, "SelkFCS" for correlations): the program is found
// through the machine-wide registry, checked, and started on the file by the application's add-on
// transfer. Every failure is told to the user and answered with false.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/registry/Registry.h"

namespace vsk {

// What the hand-off needs from the layers above it; the application binds both at its start.
struct TAddOnHandOff {
  // Starts the program on the data file (the add-on transfer's StartAddOn); by default a process
  // with the file as its one argument, an argument list and never a shell.
  std::function<bool(const std::string& Program, const std::string& DataFile)> Start;
  // An error box with an OK button; by default the text goes to the log.
  std::function<void(const std::string& Text)> ShowError;
  // Hands a text to the running companion program `Companion` over the companion channel: 1 when
  // it was sent, 0 when no companion of that name is connected, -1 when the text did not reach it
  // (`Error` says why). Unbound, no companion is connected.
  std::function<int32_t(const std::string& Companion, const std::u16string& Text, std::string& Error)>
      SendToCompanion;
};
TAddOnHandOff& AddOnHandOff();

// The string value of an existing key, read only; empty when the key or the value is missing.
std::string GetRegistryValue(TRegistryRoot Root, const std::string& KeyPath, const std::string& ValueName);
// The program file of the add-on `Name` (its registered folder, a delimiter and the name); empty
// after telling the user that it is not installed.
std::string GetSelkPath(const std::string& Name);
// True when the program was started on the file, which must be a regular file (not a link).
bool SentToSelkFLIM(const std::string& FileName);
bool SentToSelkFCS(const std::string& FileName);

}  // namespace vsk
