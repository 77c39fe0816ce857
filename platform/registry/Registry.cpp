/*
 * Maps registry-style keys to groups of one INI file per root. OpenFile turns the key path into a
 * group and enters it, so that value names are relative to the key from then on. Reading needs a
 * key that already holds something, while writing needs only a file that can be written or
 * created. Writes change the QSettings object first and reach the disk through Flush or when the
 * object is destroyed.
 */
#include "platform/registry/Registry.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <charconv>

namespace vsk {
namespace {

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::unique_ptr<QSettings> OpenFile(TRegistryRoot root, std::string_view path) {
  auto settings =
      std::make_unique<QSettings>(QString::fromStdString(RegistryKey::RootFile(root)), QSettings::IniFormat);
  settings->setFallbacksEnabled(false);
  const std::string group = RegistryGroupPath(path);
  // A path of separators alone gives no group, and the key is then the top level of the file.
  if (!group.empty()) settings->beginGroup(Q(group));
  return settings;
}

// An INI group without entries leaves nothing to find, so an empty key counts as missing.
bool HoldsAnything(const QSettings& s) {
  return !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
}

// The file itself when it exists, otherwise the nearest folder above it that exists.
bool CanWrite(const QString& fileName) {
  QFileInfo info(fileName);
  while (!info.exists()) {
    const QString parent = info.absolutePath();
    // The root folder is its own parent; without this test the climb would not end.
    if (parent == info.absoluteFilePath()) return false;
    info = QFileInfo(parent);
  }
  return info.isWritable();
}

}  // namespace

std::string RegistryGroupPath(std::string_view keyPath) {
  std::string group;
  size_t i = 0;
  while (i < keyPath.size()) {
    size_t end = keyPath.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = keyPath.size();
    // Empty parts are dropped: "\A\\B/" gives "A/B", so leading, doubled and trailing separators
    // do not change the key.
    if (end > i) {
      if (!group.empty()) group.push_back('/');
      group.append(keyPath.substr(i, end - i));
    }
    i = end + 1;
  }
  return group;
}

std::string RegistryKey::RootFile(TRegistryRoot root) {
  QString folder;
  if (root == rrCurrentUser) {
    folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  } else {
    // The first location is the user's own folder; the system folders follow it.
    const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // With a single location there is no system folder in the list, hence the fixed default.
    folder = all.size() > 1 ? all.at(1) : QStringLiteral("/etc/xdg");
  }
  return (folder + QStringLiteral("/Dravelund/Registry.ini")).toStdString();
}

bool RegistryKey::KeyExists(TRegistryRoot root, std::string_view path) {
  return HoldsAnything(*OpenFile(root, path));
}

std::unique_ptr<RegistryKey> RegistryKey::OpenRead(TRegistryRoot root, std::string_view path) {
  auto settings = OpenFile(root, path);
  if (!HoldsAnything(*settings)) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(settings), false));
}

std::unique_ptr<RegistryKey> RegistryKey::OpenWrite(TRegistryRoot root, std::string_view path) {
  auto settings = OpenFile(root, path);
  // There is no test for content: a new key appears in the file with its first value.
  if (!CanWrite(settings->fileName())) return nullptr;
  return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(settings), true));
}

RegistryKey::RegistryKey(std::unique_ptr<QSettings> settings, bool writable)
    : FSettings(std::move(settings)), FWritable(writable) {}

RegistryKey::~RegistryKey() = default;

bool RegistryKey::ValueExists(std::string_view name) const {
  return FSettings->contains(Q(name));
}

std::optional<int32_t> RegistryKey::ReadInteger(std::string_view name) const {
  const QVariant v = FSettings->value(Q(name));
  if (!v.isValid()) return std::nullopt;
  const std::string text = v.toString().trimmed().toStdString();
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  // The whole trimmed text must be one number: "12" gives 12, while "12x", "+12" and 2147483648
  // give nothing.
  if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name) const {
  const QVariant v = FSettings->value(Q(name));
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

bool RegistryKey::WriteInteger(std::string_view name, int32_t value) {
  if (!FWritable) return false;
  FSettings->setValue(Q(name), value);
  return true;
}

bool RegistryKey::WriteString(std::string_view name, std::string_view value) {
  if (!FWritable) return false;
  FSettings->setValue(Q(name), Q(value));
  return true;
}

bool RegistryKey::DeleteValue(std::string_view name) {
  // False also when there was no such value to delete.
  if (!FWritable || !FSettings->contains(Q(name))) return false;
  FSettings->remove(Q(name));
  return true;
}

bool RegistryKey::Flush() {
  // sync also takes in changes that other programs made to the file.
  FSettings->sync();
  return FSettings->status() == QSettings::NoError;
}

}  // namespace vsk
