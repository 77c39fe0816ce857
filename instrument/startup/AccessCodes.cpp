#include "instrument/startup/AccessCodes.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace vsk {
namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void DefaultPause() {
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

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

bool ValidName(std::string_view name) {
  return !name.empty() && name.front() != '#' && name.find_first_of("=\r\n") == std::string_view::npos &&
         Trimmed(name) == name;
}

// The stored hash of `name`, read once from the installation's file unless a test loaded one.
std::string InstallationHash(std::string_view name) {
  TInstallationCodes& installation = Installation();
  std::lock_guard lock(installation.Lock);
  if (!installation.Loaded) {
    installation.Codes.LoadFromFile(ProgramFolder() / kAccessCodeFile, nullptr);
    installation.Loaded = true;
  }
  const std::string* hash = installation.Codes.Hash(name);
  return hash == nullptr ? std::string() : *hash;
}

}  // namespace

void PauseAfterRefusedCode() {
  std::function<void()> pause;
  {
    std::lock_guard lock(Installation().Lock);
    pause = Installation().Pause;
  }
  if (pause) pause();
}

std::string HashAccessCode(std::string_view Code) {
  if (Code.empty() || !SodiumReady()) return {};
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), Code.data(), Code.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return std::string(out.data());
}

bool VerifyAccessCodeHash(std::string_view StoredHash, std::string_view Code) {
  if (Code.empty() || StoredHash.empty() || StoredHash.size() >= crypto_pwhash_STRBYTES || !SodiumReady())
    return false;
  // The verification wants a zero-terminated text of the full hash size.
  std::array<char, crypto_pwhash_STRBYTES> stored{};
  StoredHash.copy(stored.data(), StoredHash.size());
  return crypto_pwhash_str_verify(stored.data(), Code.data(), Code.size()) == 0;
}

bool TAccessCodes::LoadFromFile(const std::filesystem::path& File, std::string* Error) {
  FHashes.clear();
  std::error_code ec;
  if (!std::filesystem::exists(File, ec)) return true;
  std::ifstream in(File, std::ios::binary);
  if (!in) {
    if (Error != nullptr) *Error = "cannot read " + File.string();
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = Trimmed(text.substr(0, equals));
    const std::string_view hash = Trimmed(text.substr(equals + 1));
    if (name.empty() || hash.empty()) continue;
    FHashes.emplace(std::string(name), std::string(hash));  // the first line of a name counts
  }
  if (in.bad()) {
    FHashes.clear();
    if (Error != nullptr) *Error = "cannot read " + File.string();
    return false;
  }
  return true;
}

bool TAccessCodes::SaveToFile(const std::filesystem::path& File, std::string* Error) const {
  std::ostringstream out;
  out << "# Hashes of the access codes of this installation (written by SetAccessCode).\n";
  for (const auto& [name, hash] : FHashes) out << name << '=' << hash << '\n';
  // Readable by this user alone: the hashes are no secret to guess against offline.
  return WriteFileAtomically(File, out.str(), Error, 0600);
}

const std::string* TAccessCodes::Hash(std::string_view Name) const {
  auto it = FHashes.find(Name);
  return it == FHashes.end() ? nullptr : &it->second;
}

bool TAccessCodes::SetHash(const std::string& Name, const std::string& Hash) {
  if (!ValidName(Name) || Hash.empty() || Hash.find_first_of("\r\n") != std::string::npos) return false;
  FHashes[Name] = Hash;
  return true;
}

bool TAccessCodes::Matches(std::string_view Name, std::string_view Code) const {
  const std::string* hash = Hash(Name);
  return hash != nullptr && VerifyAccessCodeHash(*hash, Code);
}

void LoadInstallationAccessCodes(const std::filesystem::path& File) {
  TAccessCodes codes;
  codes.LoadFromFile(File, nullptr);
  std::lock_guard lock(Installation().Lock);
  Installation().Codes = std::move(codes);
  Installation().Loaded = true;
}

bool CheckAccessCode(std::string_view Name, std::string_view Code) {
  if (VerifyAccessCodeHash(InstallationHash(Name), Code)) return true;
  PauseAfterRefusedCode();
  return false;
}

TMaintenanceUnlock CheckMaintenanceAccessCode(std::string_view Code) {
  if (VerifyAccessCodeHash(InstallationHash(kSupportCodeName), Code)) return muSupport;
  if (VerifyAccessCodeHash(InstallationHash(kUserCodeName), Code)) return muUser;
  PauseAfterRefusedCode();
  return muNone;
}

void SetRefusedAccessCodePause(std::function<void()> Pause) {
  std::lock_guard lock(Installation().Lock);
  Installation().Pause = std::move(Pause);
}

void RestoreRefusedAccessCodePause() {
  SetRefusedAccessCodePause(DefaultPause);
}

}  // namespace vsk
