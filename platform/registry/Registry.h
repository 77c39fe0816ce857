#pragma once
// Keys and values that the Windows software keeps in the registry, kept on Linux in INI files
// through QSettings: the current user's in "Dravelund/Registry.ini" under the user's config folder
// ($XDG_CONFIG_HOME, default ~/.config), the machine's in the same file under the first system
// config folder ($XDG_CONFIG_DIRS, default /etc/xdg). A key path such as
// "\SOFTWARE\Dravelund\ColorSettings" becomes the group path "SOFTWARE/Dravelund/ColorSettings".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace vsk {

enum TRegistryRoot : uint8_t { rrCurrentUser = 0, rrLocalMachine = 1 };

// One opened key; values written through it reach its file when it is freed or flushed.
class RegistryKey {
 public:
  // The INI file that holds the keys of `root`.
  static std::string RootFile(TRegistryRoot root);

  // True when the key holds a value or a subkey.
  static bool KeyExists(TRegistryRoot root, std::string_view path);

  // Opens an existing key for reading; null when it does not exist.
  static std::unique_ptr<RegistryKey> OpenRead(TRegistryRoot root, std::string_view path);
  // Opens a key for reading and writing, creating it when missing; null when its file cannot
  // be written (the machine's file usually belongs to the administrator).
  static std::unique_ptr<RegistryKey> OpenWrite(TRegistryRoot root, std::string_view path);

  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool ValueExists(std::string_view name) const;
  // Empty when the value is missing or not a 32-bit decimal integer.
  std::optional<int32_t> ReadInteger(std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view name) const;

  // False for a key opened for reading only.
  bool WriteInteger(std::string_view name, int32_t value);
  bool WriteString(std::string_view name, std::string_view value);
  bool DeleteValue(std::string_view name);

  // Writes pending changes to the file; false when that failed.
  bool Flush();

 private:
  RegistryKey(std::unique_ptr<QSettings> settings, bool writable);
  std::unique_ptr<QSettings> FSettings;
  bool FWritable;
};

// "\SOFTWARE\Dravelund\ColorSettings\" -> "SOFTWARE/Dravelund/ColorSettings".
std::string RegistryGroupPath(std::string_view keyPath);

}  // namespace vsk
