#pragma once
// The user's private runtime folder of the system, "$XDG_RUNTIME_DIR/Veskaron" (or
// "/tmp/Veskaron-<uid>" when the variable is not set): created with mode 0700, and used only
// when it is a real folder (no symbolic link) owned by this user and closed to everybody else.
// The shared blocks, locks and message sockets between the system's programs live there.

#include <string>

namespace vsk {

// The folder without a trailing separator; empty (with `error`) when it cannot be made safe.
std::string PrivateRuntimeFolder(std::string* error = nullptr);

}  // namespace vsk
