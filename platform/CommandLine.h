#pragma once
// The program's command line and the switch test that every start-up module uses.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// The arguments of the running process, without the program's own name.
std::vector<std::string> CommandLineArguments();

// True when one argument is `name` introduced by '-' or '/', compared without regard to case
// ("-log=debug", "/LOG=DEBUG"). The folder after "open" and any argument that names an existing
// file or folder are no switches, so "-open /a" does not mean "a".
bool FindCmdLineSwitch(std::span<const std::string> args, std::string_view name);

// The argument after the switch "open"; empty without one.
std::string CmdLineOpenFolder(std::span<const std::string> args);

}  // namespace vsk
