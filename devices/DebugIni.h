#pragma once
// The debug settings files of the scanner drivers ("Scanner_..._Debug.ini"): found beside the
// executable or, failing that, in the data folder, never in the working folder; read one section at
// a time, keys and section names in any case.

#include <QSettings>
#include <QString>

#include <cstdint>
#include <string>

namespace vsk {

// The path of the debug settings file `FileName`, or "" when there is none.
std::string FindDebugIni(const char* FileName);

// The keys of one section of a debug settings file.
class TIniSection {
 public:
  TIniSection(const std::string& Path, const char* Section);
  // "1"/"0" (any number) or "true"/"false"; the default for anything else.
  bool ReadBool(const char* Key, bool Default);
  int32_t ReadInt(const char* Key, int32_t Default);
  std::string ReadString(const char* Key);

 private:
  QString Read(const char* Key);

  QSettings FSettings;
  QString FGroup;
};

}  // namespace vsk
