#pragma once
// The access codes that unlock protected operations, such as the maintenance modes of the
// laser-safety bus. Only salted, deliberately slow hashes of the codes are kept (libsodium's
// crypto_pwhash_str), in the installation's configuration file beside the executable and never
// in the user's data folder, whose files are backed up and sent to support. No code is built
// in: without the file, or without a hash under a name, every code is refused. A code is
// compared only through its hash, in constant time, is never logged, and a refused code costs a
// pause so that codes cannot be tried in quick succession.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/DynamicLibrary.h"

namespace vsk {

// The installation's configuration file of the access codes, in the program's folder.
inline constexpr char kAccessCodeFile[] = "AccessCodes.conf";
// The names of the two codes that unlock the maintenance mode with laser.
inline constexpr char kSupportCodeName[] = "SupportCode";
inline constexpr char kUserCodeName[] = "UserCode";

// The text to store for `Code`: a fresh salt and the hash with libsodium's interactive limits.
// Empty when the code is empty or hashing failed (out of memory).
std::string HashAccessCode(std::string_view Code);
// True when `Code` is the code that `StoredHash` was made from; false for an empty code, for an
// empty or malformed hash and for a hash that asks for more memory or passes than the program
// writes (see AccessCodeHashProblem). The time taken depends on the hash's limits, not on the code.
bool VerifyAccessCodeHash(std::string_view StoredHash, std::string_view Code);
// Why a stored hash is refused before any check (not argon2, an unknown version, unreadable
// parameters, or a cost beyond the interactive limits); empty for a hash the checks obey.
std::string AccessCodeHashProblem(std::string_view StoredHash);

// The hashes of one configuration file: lines "Name=hash"; blank lines and lines beginning
// with '#' are skipped, the first line of a name counts.
class TAccessCodes {
 public:
  // Replaces the hashes by those of the file. A file that does not exist holds none (and is no
  // error); false with the reason in `Error` when it exists but cannot be read.
  bool LoadFromFile(const std::filesystem::path& File, std::string* Error);
  // Writes all hashes through a temporary file renamed into place, readable by its owner alone.
  bool SaveToFile(const std::filesystem::path& File, std::string* Error) const;
  // Null when there is no hash under that name.
  const std::string* Hash(std::string_view Name) const;
  // A name must be a non-empty text without '=', '#' at its start or line breaks; false otherwise.
  bool SetHash(const std::string& Name, const std::string& Hash);
  // True when `Code` is the code stored under `Name` (no pause).
  bool Matches(std::string_view Name, std::string_view Code) const;
  bool Empty() const { return FHashes.empty(); }
  template <class F>
  void ForEach(F&& Visit) const {
    for (const auto& [name, hash] : FHashes) Visit(name, hash);
  }

 private:
  std::map<std::string, std::string, std::less<>> FHashes;
};

// Reads the installation's access codes; done by the first check when nobody did it before.
// Tests name a file of their own.
void LoadInstallationAccessCodes(const std::filesystem::path& File = ProgramFolder() / kAccessCodeFile);

// The check of every protected operation: true when `Code` is the installation's code `Name`.
// A refused code pauses (see SetRefusedAccessCodePause) before the answer.
bool CheckAccessCode(std::string_view Name, std::string_view Code);

// Who a maintenance access code belongs to.
enum TMaintenanceUnlock : uint8_t { muNone, muSupport, muUser };
// The support code first, then the user code; muNone (after the pause) for any other code.
TMaintenanceUnlock CheckMaintenanceAccessCode(std::string_view Code);

// The pause a refused code costs, also for the other secrets checked against such hashes (the
// passwords of user settings).
void PauseAfterRefusedCode();
// What a refused code costs; by default a pause of one second. Tests replace it.
void SetRefusedAccessCodePause(std::function<void()> Pause);
void RestoreRefusedAccessCodePause();

}  // namespace vsk
