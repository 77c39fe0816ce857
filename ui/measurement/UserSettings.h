#pragma once
// User settings: named, saved sets of measurement settings for one measurement type, each with
// a comment, a 128 × 128 icon, a creation time and an optional password that guards it against
// being overwritten or deleted by accident. Every setting is one XML file in the folder
// "UserSettings" of the data folder; the program loads them all at start-up into one list, and
// records in the GUI settings store when each was last used. GUI thread only.
//
// Passwords are kept as salted, deliberately slow hashes (libsodium's crypto_pwhash_str) in the
// file's "password" attribute, and the files are readable by their owner alone; a wrong password
// costs the pause of a refused access code. Files of earlier versions hold an unsalted MD5
// digest there: the first load that can rewrite the file puts the digest under such a hash
// ("md5+" and the hash), which the password verifies against until it is given once and hashed
// itself. A digest whose file cannot be rewritten is refused, and the setting asks for a new
// password.

#include <QImage>

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Guid.h"
#include "foundation/SettingsManager.h"
#include "ui/measurement/UserSettingsCategories.h"

namespace vsk {

// Date-times (days since 1899-12-30, local time) as XML Schema texts of local time with
// milliseconds and the offset from UTC, "2024-03-05T14:07:09.123+01:00" ("Z" for no offset).
std::string DateTimeToXMLText(double LocalDateTime);
// Reads such a text (milliseconds and offset optional; without an offset it is local time)
// into local time; false for anything else.
bool TryXMLTextToDateTime(std::string_view Text, double& LocalDateTime);

// The digest that earlier versions kept: MD5 of the text with every character outside 7-bit
// ASCII as "?", 32 upper-case hexadecimal digits.
std::string LegacyPasswordDigest(std::string_view Password);

class TUserSetting {
 public:
  // A new document with an empty "Settings" element, a black 128 × 128 icon and a new GUID.
  TUserSetting();

  // The "Settings" element, created when missing; null when the document has no root
  // "UserSettings".
  pugi::xml_node GetSettingsNode();
  // Reads the file; false (with the setting unusable) when it cannot be read or lacks "name"
  // or "type".
  bool LoadSettings(const std::string& FileName);
  // Writes the setting to the file (a full path; mode 0600) through a temporary file renamed
  // into place; the file name is taken only when that succeeds. False with the reason in
  // `Error`.
  bool SaveSettings(const std::string& FileName, std::string* Error = nullptr);

  bool GetHasPassword() const { return !PasswordHash.empty(); }
  // The file keeps an earlier version's digest that could not be renewed: the password is
  // refused until a new one is set.
  bool PasswordNeedsRenewal() const { return FPasswordNeedsRenewal; }
  // Stores a hash of the password (an empty password removes the protection) and saves the
  // setting to its file when it has one; false when hashing or saving fails (then the earlier
  // password stays).
  bool SetPassword(std::string_view NewPassword, std::string* Error = nullptr);
  // True when the password is the setting's; otherwise false after the pause of a refused
  // access code. A renewed earlier version's password that matches is replaced by a hash of
  // its own, which is saved.
  bool IsCorrectPassword(std::string_view PassToCheck);

  const TGUID& GUID() const { return FGUID; }
  const std::string& FileName() const { return FFilename; }

  pugi::xml_document XMLFile;
  std::string PasswordHash;
  std::string Name;
  std::string Comment;
  QImage Icon;
  std::string MeasMode;     // the measurement type (class name of the frame that saved it)
  std::string MeasGUIName;  // its display name
  double CreationTime = 0;  // local time; 0 when the file gave none

 private:
  pugi::xml_node Root();
  void RenewLegacyDigest();
  TGUID FGUID;
  bool FPasswordNeedsRenewal = false;
  std::string FFilename;
};

struct TGUIDDateTime {
  TGUID GUID;
  double DateTime = 0;
};

// When each user setting was last used, kept in the GUI settings store.
class TGUIDTimeSetting : public TSettingsClass {
 public:
  void SaveToXML(pugi::xml_node Node) override;
  bool LoadFromXML(pugi::xml_node Node, bool AsBase) override;
  const char* ClassName() const override { return "TGUIDTimeSetting"; }

  // 0 when the GUID has no entry.
  double GetDateTime(const TGUID& GUID) const;
  void SetDateTime(const TGUID& GUID, double Value);
  void DeleteEntry(const TGUID& GUID);
  const std::vector<TGUIDDateTime>& Entries() const { return FTimeList; }

 private:
  std::vector<TGUIDDateTime> FTimeList;
};

// The program's list of user settings and the operations on it.
class TUserSettingsStore {
 public:
  // Registers the last-used record in `GuiSettings` (group "UserSettings", name "LastUsed"),
  // creates `Folder` when missing and loads every file in it (in name order) that reads as a
  // setting; the others are skipped without a message. Nothing is loaded without a store.
  // `GuiSettings` must outlive this store.
  void LoadUserSettings(TSettingsManager* GuiSettings, const std::string& Folder);
  // Frees every setting and forgets the folder and the last-used record (the module's
  // shutdown): until the next load nothing is saved.
  void Clear();

  // A new setting with a new GUID, created now; not in the list and without a file.
  static std::unique_ptr<TUserSetting> NewUserSetting(const std::string& Name, const std::string& MeasMode);
  // The first setting of that name and type (exact comparisons); an empty type matches every type.
  TUserSetting* GetUserSettingsByName(std::string_view Name, std::string_view MeasMode) const;
  // Appends every setting of that type (all for an empty type), in list order.
  void GetUserSettingList(std::string_view MeasMode, std::vector<TUserSetting*>& List) const;
  // Stores a new setting: false when one of that name and type exists and overwriting is not
  // allowed or its password is not given, or when the file cannot be written (the reason in
  // LastError; a setting being replaced then stays as it was), or the store was loaded from no
  // folder. On success the store owns the
  // setting (`Setting` is left empty) and a replaced setting is freed.
  bool SaveUserSetting(std::unique_ptr<TUserSetting>& Setting, bool AllowOverwrite);
  // Deletes the setting's file, its last-used entry and the setting; false, keeping all of
  // them, when the file cannot be deleted (the reason in LastError).
  bool DeleteUserSetting(TUserSetting* Setting);

  const std::vector<std::unique_ptr<TUserSetting>>& Settings() const { return FSettings; }
  const std::string& UserSettingsFolder() const { return FFolder; }
  TGUIDTimeSetting* LastUsedTimes() const { return FLastUsedTimes; }
  const std::string& LastError() const { return FLastError; }

  // Fired after every save and delete, with the saved or the deleted (not yet freed) setting.
  std::function<void(TUserSetting* Sender)> OnUserSettingsChange;
  // Asks for the password of a protected setting that is to be replaced; true when it was
  // given. Without a prompt a protected setting cannot be replaced.
  std::function<bool(TUserSetting& Setting)> AskForPass;

  // The file name for a new setting of that name in the folder: the name cleaned of what a
  // file name cannot hold, then "_1", "_2", ... until no file of that name exists.
  std::string NewFileName(const std::string& Name) const;

 private:
  bool PasswordGiven(TUserSetting& Setting);
  std::vector<std::unique_ptr<TUserSetting>> FSettings;
  std::string FFolder;
  TGUIDTimeSetting* FLastUsedTimes = nullptr;  // owned by the GUI settings store
  std::string FLastError;
};

// The program's store.
TUserSettingsStore& UserSettings();

}  // namespace vsk
