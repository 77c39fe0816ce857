// Stores the hash of an access code in the installation's configuration: the code is read from
// standard input (without echo on a terminal), only its salted hash is written. This is how an
// installation gets its codes; the program itself has none built in.
//
//   SetAccessCode <name> [<file>]     e.g. SetAccessCode SupportCode
//
// The file defaults to AccessCodes.conf beside this program; other codes in it are kept.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "instrument/startup/AccessCodes.h"

namespace {

std::string ReadCode() {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::cerr << "Access code: " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::string code;
  std::getline(std::cin, code);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!code.empty() && code.back() == '\r') code.pop_back();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: SetAccessCode <name> [<file>]\n"
                 "Reads the code from standard input and stores its hash under <name>\n"
                 "(\""
              << vsk::kSupportCodeName << "\", \"" << vsk::kUserCodeName << "\", ...).\n";
    return 2;
  }
  const std::string name = argv[1];
  const std::filesystem::path file =
      argc == 3 ? std::filesystem::path(argv[2]) : vsk::ProgramFolder() / vsk::kAccessCodeFile;
  vsk::TAccessCodes codes;
  std::string error;
  if (!codes.LoadFromFile(file, &error)) {
    std::cerr << "SetAccessCode: " << error << "\n";
    return 1;
  }
  const std::string code = ReadCode();
  if (code.empty()) {
    std::cerr << "SetAccessCode: no code given, nothing changed\n";
    return 1;
  }
  const std::string hash = vsk::HashAccessCode(code);
  if (hash.empty() || !codes.SetHash(name, hash)) {
    std::cerr << "SetAccessCode: cannot store a code under \"" << name << "\"\n";
    return 1;
  }
  if (!codes.SaveToFile(file, &error)) {
    std::cerr << "SetAccessCode: " << error << "\n";
    return 1;
  }
  std::cerr << "SetAccessCode: stored the hash of \"" << name << "\" in " << file.string() << "\n";
  return 0;
}
