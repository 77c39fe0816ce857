/*
 * Locates a debug settings file and reads typed values from one of its sections. The TIniSection
 * constructor resolves the section name once; each typed read then goes through Read, which
 * searches the keys and returns plain text. A missing section or key yields empty text, which the
 * callers turn into their default.
 */
#include "devices/DebugIni.h"

#include <QStringList>
#include <QVariant>

#include <filesystem>

#include "platform/DataFolder.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

std::string FindDebugIni(const char* FileName) {
  std::error_code ec;
  const std::filesystem::path program = ProgramFolder();
  // An empty program folder would leave a relative path, which means the working folder. The error
  // code keeps a failed check from throwing.
  if (!program.empty() && std::filesystem::is_regular_file(program / FileName, ec))
    return (program / FileName).string();
  const std::filesystem::path data = std::filesystem::path(FindDataFolder(program)) / FileName;
  if (std::filesystem::is_regular_file(data, ec)) return data.string();
  return {};
}

TIniSection::TIniSection(const std::string& Path, const char* Section)
    : FSettings(QString::fromStdString(Path), QSettings::IniFormat) {
  // Keeps the file's own spelling for beginGroup; without a match FGroup stays empty.
  for (const QString& group : FSettings.childGroups())
    if (group.compare(QString::fromLatin1(Section), Qt::CaseInsensitive) == 0) FGroup = group;
}

bool TIniSection::ReadBool(const char* Key, bool Default) {
  const QString text = Read(Key).trimmed();
  if (text.isEmpty()) return Default;
  bool ok = false;
  const int value = text.toInt(&ok);
  // "2" and "-1" count as true, while "yes" falls through to the default.
  if (ok) return value != 0;
  if (text.compare("true", Qt::CaseInsensitive) == 0) return true;
  if (text.compare("false", Qt::CaseInsensitive) == 0) return false;
  return Default;
}

int32_t TIniSection::ReadInt(const char* Key, int32_t Default) {
  bool ok = false;
  const int value = Read(Key).trimmed().toInt(&ok);
  return ok ? value : Default;
}

std::string TIniSection::ReadString(const char* Key) {
  return Read(Key).trimmed().toStdString();
}

QString TIniSection::Read(const char* Key) {
  if (FGroup.isEmpty()) return {};
  FSettings.beginGroup(FGroup);
  QString value;
  for (const QString& k : FSettings.childKeys())
    if (k.compare(QString::fromLatin1(Key), Qt::CaseInsensitive) == 0) {
      // The text "a,b" therefore reads as "a, b".
      const QVariant v = FSettings.value(k);
      // A value with commas comes back as a list; the file means the text as it stands.
      value = v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString();
    }
  FSettings.endGroup();
  return value;
}

}  // namespace vsk
