/*
 * Keeps the installation's access codes as argon2 hashes in a text file and checks entered codes
 * against them. TAccessCodes reads, changes and writes the name-to-hash table; a single shared
 * instance, guarded by a mutex, is filled from the program folder at the first check unless one
 * was loaded before. A check copies the hash out under the lock, tests its form and cost, and only
 * then lets libsodium compute. A refused code ends in a pause, which runs outside the lock.
 */
#include "instrument/startup/AccessCodes.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// The static runs sodium_init once, even with several threads. It answers 0 at first success, 1
// when already initialised and -1 on failure, hence the test for not negative.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void DefaultPause() {
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Lock guards the other three members; take it before touching any of them.
struct TInstallationCodes {
  std::mutex Lock;
  bool Loaded = false;
  TAccessCodes Codes;
  std::function<void()> Pause = DefaultPause;
};

TInstallationCodes& Installation() {
  static TInstallationCodes codes;
  return codes;
}

// Accepts just the names that survive a round trip through the file: an equals sign would cut the
// name short, a leading '#' would make the line a comment, and outer blanks would be trimmed at
// loading.
bool ValidName(std::string_view name) {
  return !name.empty() && name.front() != '#' && name.find_first_of("=\r\n") == std::string_view::npos &&
         Trimmed(name) == name;
}

// The largest cost a stored hash may ask for: what HashAccessCode writes, and the interactive
// limits of the older argon2i form. Each check of a code pays it, so a hash that asks for more
// (gigabytes, minutes) is refused instead of being obeyed.
constexpr uint64_t kMaxHashMemoryKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
// The argon2i limit is used because it is the larger of the two: 4 passes against the 2 of
// argon2id.
constexpr uint64_t kMaxHashPasses = crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE;

// The number after `key` in "m=65536,t=2,p=1"; nullopt when it is missing or not a plain number.
std::optional<uint64_t> HashParameter(std::string_view parameters, std::string_view key) {
  // The last item has no comma, so min puts its end at the end of the text; at then becomes size +
  // 1 and the loop ends.
  for (size_t at = 0; at <= parameters.size();) {
    const size_t comma = std::min(parameters.find(',', at), parameters.size());
    const std::string_view item = parameters.substr(at, comma - at);
    // The longer-than test demands at least one character after the equals sign, so "t=" counts as
    // missing.
    if (item.size() > key.size() + 1 && item.substr(0, key.size()) == key && item[key.size()] == '=') {
      const std::string_view digits = item.substr(key.size() + 1);
      // Twelve digits fit easily into 64 bits, so the sum below cannot overflow.
      if (digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string_view::npos) return {};
      uint64_t value = 0;
      for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
      return value;
    }
    at = comma + 1;
  }
  return {};
}

// Every bad hash of the installation's file in the log, once, at its load.
void LogRefusedHashes(const TAccessCodes& codes, const std::filesystem::path& file) {
  codes.ForEach([&file](const std::string& name, const std::string& hash) {
    if (const std::string problem = AccessCodeHashProblem(hash); !problem.empty())
      LogError(GUILogSource(), "The access code " + name + " of " + file.string() + " is refused: " + problem +
                                   "; store it again with the program's tool");
  });
}

// The stored hash of `name`, read once from the installation's file unless a test loaded one.
std::string InstallationHash(std::string_view name) {
  TInstallationCodes& installation = Installation();
  // Held during the file read too, so threads that arrive together wait for one load instead of
  // starting their own.
  std::lock_guard lock(installation.Lock);
  if (!installation.Loaded) {
    const std::filesystem::path file = ProgramFolder() / kAccessCodeFile;
    installation.Codes.LoadFromFile(file, nullptr);
    LogRefusedHashes(installation.Codes, file);
    // Set whatever the load answered: an unreadable file is not tried again, and without hashes
    // codes are refused.
    installation.Loaded = true;
  }
  // The pointer leads into the shared table, which another thread may replace once the lock is
  // gone, so a copy is returned.
  const std::string* hash = installation.Codes.Hash(name);
  return hash == nullptr ? std::string() : *hash;
}

}  // namespace

void PauseAfterRefusedCode() {
  std::function<void()> pause;
  {
    // The function is copied under the lock and run after its release; otherwise a one-second
    // sleep would hold up the other threads' checks. An empty function means no pause.
    std::lock_guard lock(Installation().Lock);
    pause = Installation().Pause;
  }
  if (pause) pause();
}

// An empty result means failure: an empty code, libsodium not ready, or too little memory for the
// computation.
std::string HashAccessCode(std::string_view Code) {
  if (Code.empty() || !SodiumReady()) return {};
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), Code.data(), Code.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return std::string(out.data());
}

// Answers an empty text for an acceptable hash, otherwise the reason in words for the log. It
// reads just the head of the text and computes nothing, so it is cheap to call before a
// verification.
std::string AccessCodeHashProblem(std::string_view StoredHash) {
  // "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>" (or "$argon2i$…").
  std::string_view rest = StoredHash;
  if (rest.starts_with("$argon2id$"))
    rest.remove_prefix(10);
  else if (rest.starts_with("$argon2i$"))
    rest.remove_prefix(9);
  else
    return "not an argon2 hash";
  if (!rest.starts_with("v=19$")) return "an unknown argon2 version";
  rest.remove_prefix(5);
  // For the form above this leaves "m=65536,t=2,p=1"; the salt and the hash behind the next '$'
  // are not examined.
  const std::string_view parameters = rest.substr(0, rest.find('$'));
  const std::optional<uint64_t> memory = HashParameter(parameters, "m");
  const std::optional<uint64_t> passes = HashParameter(parameters, "t");
  const std::optional<uint64_t> lanes = HashParameter(parameters, "p");
  if (!memory || !passes || !lanes) return "its cost parameters cannot be read";
  // Memory is counted in KiB: 65536 is 64 MiB and just passes, 65537 is refused.
  if (*memory > kMaxHashMemoryKiB || *passes > kMaxHashPasses || *lanes != 1)
    return "it asks for " + std::to_string(*memory / 1024) + " MiB and " + std::to_string(*passes) +
           " passes in " + std::to_string(*lanes) + " lanes, more than the " + std::to_string(kMaxHashMemoryKiB / 1024) +
           " MiB and " + std::to_string(kMaxHashPasses) + " passes in 1 lane a code may cost";
  return {};
}

bool VerifyAccessCodeHash(std::string_view StoredHash, std::string_view Code) {
  if (Code.empty() || StoredHash.empty() || StoredHash.size() >= crypto_pwhash_STRBYTES || !SodiumReady())
    return false;
  // A hash is obeyed only within the cost the program itself writes.
  if (!AccessCodeHashProblem(StoredHash).empty()) return false;
  // The verification wants a zero-terminated text of the full hash size.
  std::array<char, crypto_pwhash_STRBYTES> stored{};
  // The copy adds no terminator. The array starts zero-filled and the size check above keeps the
  // text shorter than it, so at least one zero remains.
  StoredHash.copy(stored.data(), StoredHash.size());
  return crypto_pwhash_str_verify(stored.data(), Code.data(), Code.size()) == 0;
}

// The old table is dropped first, so a failed load leaves it empty. A file that does not exist is
// a success without codes; Error may be null.
bool TAccessCodes::LoadFromFile(const std::filesystem::path& File, std::string* Error) {
  FHashes.clear();
  std::error_code ec;
  if (!std::filesystem::exists(File, ec)) return true;
  std::istringstream in = RegularFileStream(File);
  if (!in) {
    if (Error != nullptr) *Error = "cannot read " + File.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    // The split must be at the first equals sign, because the hash contains more of them, as in
    // "m=65536".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = Trimmed(text.substr(0, equals));
    const std::string_view hash = Trimmed(text.substr(equals + 1));
    if (name.empty() || hash.empty()) continue;
    FHashes.emplace(std::string(name), std::string(hash));  // the first line of a name counts
  }
  // Reaching the end of the text does not set bad(), a real read error does. The table is cleared
  // so that a partly read file is not taken for the whole.
  if (in.bad()) {
    FHashes.clear();
    if (Error != nullptr) *Error = "cannot read " + File.string();
    return false;
  }
  return true;
}

bool TAccessCodes::SaveToFile(const std::filesystem::path& File, std::string* Error) const {
  std::ostringstream out;
  // Starts with '#', so LoadFromFile skips the line.
  out << "# Hashes of the access codes of this installation (written by SetAccessCode).\n";
  for (const auto& [name, hash] : FHashes) out << name << '=' << hash << '\n';
  // Readable by this user alone: the hashes are no secret to guess against offline.
  return WriteFileAtomically(File, out.str(), Error, 0600);
}

// The pointer leads into the table and ends with the entry, for instance at the next LoadFromFile.
// Null means the name has no code.
const std::string* TAccessCodes::Hash(std::string_view Name) const {
  auto it = FHashes.find(Name);
  return it == FHashes.end() ? nullptr : &it->second;
}

bool TAccessCodes::SetHash(const std::string& Name, const std::string& Hash) {
  // A line break in the hash would split the entry in two when the file is read back.
  if (!ValidName(Name) || Hash.empty() || Hash.find_first_of("\r\n") != std::string::npos) return false;
  FHashes[Name] = Hash;
  return true;
}

// Unlike CheckAccessCode, this does not pause after a refusal. An unknown name is refused without
// computing anything.
bool TAccessCodes::Matches(std::string_view Name, std::string_view Code) const {
  const std::string* hash = Hash(Name);
  return hash != nullptr && VerifyAccessCodeHash(*hash, Code);
}

void LoadInstallationAccessCodes(const std::filesystem::path& File) {
  TAccessCodes codes;
  codes.LoadFromFile(File, nullptr);
  LogRefusedHashes(codes, File);
  // The file is read before the lock is taken, so checks meanwhile go on with the old table, which
  // is then replaced in one step.
  std::lock_guard lock(Installation().Lock);
  Installation().Codes = std::move(codes);
  // Keeps InstallationHash from reading the program folder's file over this table.
  Installation().Loaded = true;
}

bool CheckAccessCode(std::string_view Name, std::string_view Code) {
  // An unknown name yields an empty hash, which the verification refuses, so it ends in the same
  // pause as a wrong code.
  if (VerifyAccessCodeHash(InstallationHash(Name), Code)) return true;
  PauseAfterRefusedCode();
  return false;
}

// Support is tried first, so a code stored under both names unlocks as muSupport. The pause comes
// once, after both have refused; calling CheckAccessCode twice would already pause before the user
// code is tried.
TMaintenanceUnlock CheckMaintenanceAccessCode(std::string_view Code) {
  if (VerifyAccessCodeHash(InstallationHash(kSupportCodeName), Code)) return muSupport;
  if (VerifyAccessCodeHash(InstallationHash(kUserCodeName), Code)) return muUser;
  PauseAfterRefusedCode();
  return muNone;
}

// Takes effect from the next refusal; a pause already running goes on with its own copy.
void SetRefusedAccessCodePause(std::function<void()> Pause) {
  std::lock_guard lock(Installation().Lock);
  Installation().Pause = std::move(Pause);
}

void RestoreRefusedAccessCodePause() {
  SetRefusedAccessCodePause(DefaultPause);
}

}  // namespace vsk
