/*
 * Reads and writes user settings as XML files, guards them with hashed passwords and keeps the
 * loaded ones in one list. A setting holds both plain fields and its whole XML document; saving
 * copies the fields into the document and writes that, so whatever was put under the "Settings"
 * element goes along. The store takes ownership of a setting only after its file is written, and
 * drops one only after its file is gone. Last-used times sit apart in the GUI settings, tied to a
 * setting by its GUID. A store must be loaded from a folder before it saves anything.
 */
#include "ui/measurement/UserSettings.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "data/TextFormats.h"
#include "foundation/Logging.h"
#include "foundation/NameHelpers.h"
#include "foundation/XMLHelper.h"
#include "instrument/startup/AccessCodes.h"
#include "platform/AtomicFile.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

constexpr char kRootName[] = "UserSettings";
constexpr char kSettingsName[] = "Settings";
constexpr char kNewDocument[] = "<?xml version=\"1.0\"?><UserSettings><Settings/></UserSettings>";
// Keeps the XML declaration as a node of the tree, which pugixml drops by default, so a loaded
// file's own declaration is written back.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;
constexpr int64_t kMSecsPerDay = 86400000;
// A name of at most this many bytes leaves room for "_<n>.xml" and the suffix of the temporary
// file it is written through within the 255 bytes a Linux file name may have.
constexpr size_t kMaxNameBytes = 200;

// Day 0 of the date-time numbers; both conversions below must count from the same date. The number
// 1.5 is 1899-12-31 at 12:00.
const QDate& DateTimeEpoch() {
  static const QDate epoch(1899, 12, 30);
  return epoch;
}

QDateTime ToQDateTime(double localDateTime) {
  // Rounds down, not towards zero, so that the fraction is never negative: -0.25 becomes day -1
  // and 0.75 of a day, 18:00 on 1899-12-29.
  const double days = std::floor(localDateTime);
  auto msecs = static_cast<int64_t>(std::llround((localDateTime - days) * kMSecsPerDay));
  auto day = static_cast<int64_t>(days);
  // Rounding can reach a full day: a fraction of 0.9999999999 gives 86400000 ms, which is no valid
  // QTime. It is carried over as midnight of the next day.
  if (msecs >= kMSecsPerDay) {
    msecs -= kMSecsPerDay;
    ++day;
  }
  return QDateTime(DateTimeEpoch().addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

// Uses the clock reading, not the time elapsed since midnight, so 18:00 is .75 even on a day when
// the clocks change.
double FromQDateTime(const QDateTime& local) {
  const double days = static_cast<double>(DateTimeEpoch().daysTo(local.date()));
  return days + static_cast<double>(local.time().msecsSinceStartOfDay()) / kMSecsPerDay;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The leading run of hexadecimal digit pairs as bytes.
QByteArray HexToBytes(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsHexDigit(text[n])) ++n;
  // The mask drops an odd last digit: "ABC" gives n = 3, cut to 2, and the single byte AB. The
  // text is cut beforehand because fromHex skips characters that are not digits instead of
  // stopping at them.
  return QByteArray::fromHex(QByteArray(text.data(), static_cast<qsizetype>(n & ~size_t{1})));
}

// Goes by the form alone, 32 hexadecimal digits in either case. A wrapped digest fails already at
// the "m" of its prefix.
bool IsLegacyDigest(std::string_view hash) {
  return hash.size() == 32 && std::all_of(hash.begin(), hash.end(), IsHexDigit);
}

// An earlier version's digest kept under a salted, slow hash until the password is next given:
// the prefix, then the hash of the digest's text.
constexpr std::string_view kWrappedDigest = "md5+";

bool IsWrappedDigest(std::string_view hash) {
  return hash.substr(0, kWrappedDigest.size()) == kWrappedDigest;
}

// Cut to whole UTF-8 characters of at most `limit` code points and `maxBytes` bytes.
std::string CutName(std::string_view name, size_t limit, size_t maxBytes) {
  // Both counters move by whole characters: `next` runs past the continuation bytes (10xxxxxx)
  // that follow a lead byte.
  size_t bytes = 0, points = 0;
  while (bytes < name.size() && points < limit) {
    size_t next = bytes + 1;
    while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
    // A character that would cross the byte limit is left out entirely. With "aé" (3 bytes) and a
    // limit of 2, "a" is taken, then `next` is 3 and the loop ends with "a".
    if (next > maxBytes) break;
    bytes = next;
    ++points;
  }
  return std::string(name.substr(0, bytes));
}

}  // namespace

// ---- date-times and digests ------------------------------------------------------------------

std::string DateTimeToXMLText(double LocalDateTime) {
  // NaN and infinity have no integer day number; they are written as midnight of day 0.
  if (!std::isfinite(LocalDateTime)) LocalDateTime = 0;
  const QDateTime local = ToQDateTime(LocalDateTime);
  std::string text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  const int offset = local.offsetFromUtc() / 60;
  if (offset == 0) return text + "Z";
  char zone[16];
  // The sign is printed apart from the hours, since an offset of -30 minutes has the hour 0 and
  // would lose it: -30 gives "-00:30", -210 gives "-03:30".
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text + zone;
}

// The output is assigned only on success; on false the caller's variable keeps what it held.
bool TryXMLTextToDateTime(std::string_view Text, double& LocalDateTime) {
  const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).trimmed();
  // The date, "T" and at least hours and minutes; the ISO reader would take a date alone.
  if (text.size() < 16 || text[10] != QLatin1Char('T')) return false;
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return false;
  // A text with an offset is moved to this machine's zone: "2024-03-05T12:00Z" becomes 13:00 where
  // local time is one hour ahead of UTC.
  LocalDateTime = FromQDateTime(parsed.toLocalTime());
  return true;
}

std::string LegacyPasswordDigest(std::string_view Password) {
  // The earlier versions hashed the UTF-16 text as 7-bit ASCII: every code unit above 127 as "?".
  QByteArray ascii;
  // Works on UTF-16 units, not characters: a character outside the basic plane is two units and so
  // gives two "?".
  for (char16_t unit : Utf8ToUtf16(Password)) ascii.append(unit < 128 ? static_cast<char>(unit) : '?');
  // The case of the digits counts, because a wrapped digest is verified against this text and not
  // against the 16 bytes.
  return QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toUpper().toStdString();
}

// ---- TUserSetting ----------------------------------------------------------------------------

TUserSetting::TUserSetting() : Icon(128, 128, QImage::Format_RGB32), FGUID(NewGUID()) {
  XMLFile.load_string(kNewDocument, kParseOptions);
  // QImage leaves the pixels of a new image uninitialised, so they must be filled before the icon
  // is shown or saved.
  Icon.fill(Qt::black);
}

pugi::xml_node TUserSetting::Root() {
  return XMLFile.child(kRootName);
}

pugi::xml_node TUserSetting::GetSettingsNode() {
  pugi::xml_node root = Root();
  if (!root) return {};
  pugi::xml_node settings = root.child(kSettingsName);
  return settings ? settings : root.append_child(kSettingsName);
}

bool TUserSetting::LoadSettings(const std::string& FileName) {
  // Taken before anything is read, since RenewLegacyDigest rewrites the file under this name.
  FFilename = FileName;
  // Parsed into a document of its own; XMLFile is replaced only once the root, "name" and "type"
  // have been found.
  pugi::xml_document doc;
  if (!doc.load_file(FileName.c_str(), kParseOptions)) return false;
  const pugi::xml_node root = doc.child(kRootName);
  if (!root) return false;

  TGUID guid;
  // A missing or unreadable GUID leaves the one the object already has, for a new object the one
  // made by the constructor.
  if (TryStringToGUID(root.attribute("GUID").value(), guid)) FGUID = guid;
  const pugi::xml_attribute name = root.attribute("name");
  const pugi::xml_attribute type = root.attribute("type");
  if (!name || !type) return false;
  Name = name.value();
  MeasMode = type.value();
  const pugi::xml_attribute label = root.attribute("typelabel");
  MeasGUIName = label ? label.value() : MeasMode;
  // Without the attribute the creation time stays as it is, 0 in a new object; a text that cannot
  // be read gives the current time instead.
  if (const pugi::xml_attribute creation = root.attribute("creation")) {
    if (!TryXMLTextToDateTime(creation.value(), CreationTime)) CreationTime = NowAsDateTime();
  }
  // A missing attribute reads as an empty text, which means no password.
  PasswordHash = root.attribute("password").value();
  if (const pugi::xml_node comment = root.child("Comment")) Comment = comment.text().get();
  // The icon is a PNG file in hexadecimal digits. One that cannot be decoded keeps the present
  // image and does not fail the load.
  if (const pugi::xml_node icon = root.child("Icon")) {
    QImage image;
    if (image.loadFromData(HexToBytes(icon.text().get()), "PNG"))
      Icon = image.convertToFormat(QImage::Format_RGB32);
  }
  // Must come before the renewal below: that saves XMLFile, and with the old document still in
  // place the file's "Settings" would be overwritten.
  XMLFile.reset(doc);
  FPasswordNeedsRenewal = false;
  if (IsLegacyDigest(PasswordHash)) RenewLegacyDigest();
  return true;
}

void TUserSetting::RenewLegacyDigest() {
  // An unsalted MD5 digest can be guessed against at a hundred thousand tries in a blink; it is
  // put under a salted, slow hash at once, and the file rewritten. Where that cannot be done
  // the digest is refused and the setting asks for a new password.
  const std::string legacy = PasswordHash;
  std::string wrapped = HashAccessCode(legacy);
  if (!wrapped.empty()) {
    // SaveSettings writes the member, so the wrapped hash has to be in place before the call; if
    // hashing or saving fails, the digest is put back below.
    PasswordHash = std::string(kWrappedDigest) + wrapped;
    std::string error;
    if (SaveSettings(FFilename, &error)) return;
  }
  PasswordHash = legacy;
  // With the plain digest back in PasswordHash, IsCorrectPassword refuses every password until
  // SetPassword succeeds.
  FPasswordNeedsRenewal = true;
  LogWarn(GUILogSource(),
          "The password of the user setting \"" + Name + "\" (" + FFilename +
              ") is kept in the form of an earlier version, which is no longer accepted, and the "
              "file cannot be rewritten: please give the setting a new password.");
}

bool TUserSetting::SaveSettings(const std::string& FileName, std::string* Error) {
  // The fields are copied into the document before the file name is checked, so a failed save
  // leaves the document updated but the file and FFilename as they were. The next save sets the
  // same attributes and elements again.
  pugi::xml_node root = Root();
  if (!root) {
    if (Error) *Error = "the setting's document has no element \"UserSettings\"";
    return false;
  }
  SetAttribute(root, "name", Name);
  SetAttribute(root, "type", MeasMode);
  SetAttribute(root, "typelabel", MeasGUIName);
  SetAttribute(root, "GUID", GUIDToString(FGUID));
  SetAttribute(root, "creation", DateTimeToXMLText(CreationTime));
  SetAttribute(root, "password", PasswordHash);

  pugi::xml_node comment = root.child("Comment");
  // An existing element is reused, so repeated saves do not pile up copies; the icon below is
  // handled alike.
  if (!comment) comment = root.append_child("Comment");
  comment.text().set(Comment.c_str());

  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A null icon leaves the buffer empty and is stored as an empty text, which a later load
  // ignores.
  if (!Icon.isNull()) Icon.save(&buffer, "PNG");
  pugi::xml_node icon = root.child("Icon");
  if (!icon) icon = root.append_child("Icon");
  icon.text().set(png.toHex().toUpper().constData());

  // The complete text is built in memory first, so the file is written in one call.
  std::ostringstream out;
  XMLFile.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  // Only ever into a folder named in full, never wherever the program happens to run; and
  // readable by this user alone, since the password's hash is in it.
  if (FileName.empty() || !fs::path(FileName).is_absolute()) {
    if (Error) *Error = "no full file name for the user setting (\"" + FileName + "\")";
    return false;
  }
  if (!WriteFileAtomically(FileName, out.str(), Error, 0600)) return false;
  FFilename = FileName;
  return true;
}

bool TUserSetting::SetPassword(std::string_view NewPassword, std::string* Error) {
  std::string hash;
  // An empty password skips hashing and leaves `hash` empty, the form GetHasPassword takes as
  // unprotected. A hash that fails returns before any member is changed.
  if (!NewPassword.empty()) {
    hash = HashAccessCode(NewPassword);
    if (hash.empty()) {
      if (Error) *Error = "the password could not be hashed";
      return false;
    }
  }
  // The new hash must be in the member while SaveSettings runs; the old one is kept to undo that
  // when the file cannot be written, so memory and file agree.
  const std::string old = PasswordHash;
  PasswordHash = std::move(hash);
  // A setting without a file yet keeps the hash until the store saves it.
  if (FFilename.empty()) {
    FPasswordNeedsRenewal = false;
    return true;
  }
  if (!SaveSettings(FFilename, Error)) {
    PasswordHash = old;
    return false;
  }
  FPasswordNeedsRenewal = false;
  return true;
}

bool TUserSetting::IsCorrectPassword(std::string_view PassToCheck) {
  // A setting without a password returns false here and without the pause, so callers must test
  // GetHasPassword first, as PasswordGiven does.
  if (PasswordHash.empty()) return false;
  // The form of the stored hash picks the check. After "md5+" the rest is a hash of the old
  // digest's text, so the given password is first turned into that digest; any other form is
  // checked against the password itself.
  bool correct;
  if (IsLegacyDigest(PasswordHash))
    correct = false;  // not renewed at its load: refused, a new password is asked for
  else if (IsWrappedDigest(PasswordHash))
    correct = VerifyAccessCodeHash(std::string_view(PasswordHash).substr(kWrappedDigest.size()),
                                   LegacyPasswordDigest(PassToCheck));
  else
    correct = VerifyAccessCodeHash(PasswordHash, PassToCheck);
  // A miss costs what a refused access code costs, so passwords cannot be tried in quick
  // succession.
  if (!correct) {
    PauseAfterRefusedCode();
    return false;
  }
  if (IsWrappedDigest(PasswordHash)) {
    // The earlier version's password was given: from now on it is kept as a hash of its own.
    if (std::string hash = HashAccessCode(PassToCheck); !hash.empty()) {
      // If hashing or saving fails, the wrapped form stays and still accepts the password; the
      // answer is true either way, and the change is tried again next time.
      const std::string old = PasswordHash;
      PasswordHash = std::move(hash);
      if (!SaveSettings(FFilename)) PasswordHash = old;
    }
  }
  return true;
}

// ---- TGUIDTimeSetting ------------------------------------------------------------------------

void TGUIDTimeSetting::SaveToXML(pugi::xml_node Node) {
  pugi::xml_node node = Target(Node);
  if (!node) return;
  SetAttribute(node, "type", "GUIDDateTime");
  pugi::xml_node values = node.child("Values");
  // The list is written afresh into the same element, so entries deleted since the last save
  // disappear from it.
  if (!values) values = node.append_child("Values");
  while (values.first_child()) values.remove_child(values.first_child());
  for (const TGUIDDateTime& entry : FTimeList) {
    pugi::xml_node value = values.append_child("Value");
    value.append_attribute("GUID") = GUIDToString(entry.GUID).c_str();
    value.append_attribute("time") = DateTimeToXMLText(entry.DateTime).c_str();
  }
}

bool TGUIDTimeSetting::LoadFromXML(pugi::xml_node Node, bool AsBase) {
  Bind(Node, AsBase);
  if (!Node) return false;
  const pugi::xml_node values = Node.child("Values");
  if (!values) return false;
  // An entry that cannot be read is skipped without failing the load. A GUID listed twice ends up
  // with its later time, as SetDateTime replaces.
  for (const pugi::xml_node value : values.children("Value")) {
    const std::string_view text = value.attribute("GUID").value();
    if (text.empty()) continue;
    TGUID guid;
    // Needs no start value: it is read only after TryXMLTextToDateTime has succeeded and set it.
    double time;
    if (!TryStringToGUID(text, guid) || !TryXMLTextToDateTime(value.attribute("time").value(), time))
      continue;
    SetDateTime(guid, time);
  }
  return true;
}

double TGUIDTimeSetting::GetDateTime(const TGUID& GUID) const {
  for (const TGUIDDateTime& entry : FTimeList)
    if (entry.GUID == GUID) return entry.DateTime;
  return 0;
}

// Replaces before it appends, which keeps at most one entry per GUID; GetDateTime and DeleteEntry
// rely on that by stopping at the first match.
void TGUIDTimeSetting::SetDateTime(const TGUID& GUID, double Value) {
  for (TGUIDDateTime& entry : FTimeList)
    if (entry.GUID == GUID) {
      entry.DateTime = Value;
      return;
    }
  FTimeList.push_back({GUID, Value});
}

void TGUIDTimeSetting::DeleteEntry(const TGUID& GUID) {
  const auto it = std::find_if(FTimeList.begin(), FTimeList.end(),
                               [&](const TGUIDDateTime& entry) { return entry.GUID == GUID; });
  if (it != FTimeList.end()) FTimeList.erase(it);
}

// ---- TUserSettingsStore ----------------------------------------------------------------------

void TUserSettingsStore::LoadUserSettings(TSettingsManager* GuiSettings, const std::string& Folder) {
  if (!GuiSettings) return;
  std::unique_ptr<TSettingsClass> record = std::make_unique<TGUIDTimeSetting>();
  // The plain pointer is taken before registration, which may take the object out of `record`. It
  // is used only when registration succeeded.
  auto* times = static_cast<TGUIDTimeSetting*>(record.get());
  if (GuiSettings->RegisterSettingsObject(kRootName, "LastUsed", record) != kNoSetting) {
    FLastUsedTimes = times;
  } else {
    // Registered before (a second load): use the one the store has.
    FLastUsedTimes = dynamic_cast<TGUIDTimeSetting*>(
        GuiSettings->GetSettingsObject(GuiSettings->GetSettingsHandle(kRootName, "LastUsed")));
  }

  FFolder = Folder;
  std::error_code ec;
  fs::create_directories(FFolder, ec);
  std::vector<fs::path> files;
  // An error, such as a folder that could not be created, ends the listing quietly; the files
  // found until then are still loaded.
  for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) files.push_back(it->path());
  }
  // A directory is listed in no fixed order. Sorting makes the list, and with it the first match
  // of GetUserSettingsByName, the same at each start.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto setting = std::make_unique<TUserSetting>();
    if (setting->LoadSettings(file.string())) FSettings.push_back(std::move(setting));
  }
}

void TUserSettingsStore::Clear() {
  // Pointers handed out by GetUserSettingsByName or GetUserSettingList are invalid from here on.
  FSettings.clear();
  // Without a folder the store saves nothing until it is loaded again.
  FFolder.clear();
  // Only forgotten, not freed: the record belongs to the GUI settings store.
  FLastUsedTimes = nullptr;
}

std::unique_ptr<TUserSetting> TUserSettingsStore::NewUserSetting(const std::string& Name,
                                                                 const std::string& MeasMode) {
  auto setting = std::make_unique<TUserSetting>();
  setting->Name = Name;
  setting->MeasMode = MeasMode;
  setting->CreationTime = NowAsDateTime();
  return setting;
}

TUserSetting* TUserSettingsStore::GetUserSettingsByName(std::string_view Name,
                                                        std::string_view MeasMode) const {
  for (const auto& setting : FSettings)
    if (setting->Name == Name && (MeasMode.empty() || setting->MeasMode == MeasMode)) return setting.get();
  return nullptr;
}

void TUserSettingsStore::GetUserSettingList(std::string_view MeasMode,
                                            std::vector<TUserSetting*>& List) const {
  for (const auto& setting : FSettings)
    if (MeasMode.empty() || setting->MeasMode == MeasMode) List.push_back(setting.get());
}

std::string TUserSettingsStore::NewFileName(const std::string& Name) const {
  std::string cleaned = SanitizeFileNameStr(CutName(Name, 259, kMaxNameBytes));
  // A name of which nothing is left after cleaning still gets a file, "_.xml".
  if (cleaned.empty()) cleaned = "_";
  const fs::path folder(FFolder);
  fs::path path = folder / (cleaned + ".xml");
  std::error_code ec;
  // With "A.xml" and "A_1.xml" present the result is "A_2.xml". Settings of one name but different
  // types meet here. The name is only looked up, not reserved, so it holds until another file is
  // created.
  for (int n = 1; fs::exists(path, ec); ++n) path = folder / (cleaned + "_" + std::to_string(n) + ".xml");
  return path.string();
}

bool TUserSettingsStore::PasswordGiven(TUserSetting& Setting) {
  // The prompt is not shown for an unprotected setting.
  return !Setting.GetHasPassword() || (AskForPass && AskForPass(Setting));
}

bool TUserSettingsStore::SaveUserSetting(std::unique_ptr<TUserSetting>& Setting, bool AllowOverwrite) {
  FLastError.clear();
  // A null setting fails with an empty LastError.
  if (!Setting) return false;
  if (FFolder.empty()) {
    FLastError = "Cannot save the user setting \"" + Setting->Name +
                 "\": the user settings were not loaded from a folder";
    return false;
  }
  TUserSetting* existing = GetUserSettingsByName(Setting->Name, Setting->MeasMode);
  if (existing && !AllowOverwrite) {
    FLastError = "A user setting \"" + Setting->Name + "\" exists already";
    return false;
  }
  if (existing && !PasswordGiven(*existing)) {
    FLastError = "The user setting \"" + Setting->Name + "\" is protected";
    return false;
  }
  // A replacement is written over the file of the setting it replaces, so no second file is left
  // behind to be loaded at the next start.
  const std::string path =
      existing && !existing->FileName().empty() ? existing->FileName() : NewFileName(Setting->Name);
  std::string error;
  if (!Setting->SaveSettings(path, &error)) {
    FLastError = "Cannot save the user setting \"" + Setting->Name + "\": " + error;
    return false;
  }
  // The new file is in place: only now does the replaced setting go.
  if (existing) {
    const auto it = std::find_if(FSettings.begin(), FSettings.end(),
                                 [&](const std::unique_ptr<TUserSetting>& s) { return s.get() == existing; });
    if (it != FSettings.end()) FSettings.erase(it);
  }
  FSettings.push_back(std::move(Setting));
  // Called last, when the replaced setting is gone and the new one is in the list. `Setting` is
  // empty by now, hence the access through the list.
  if (OnUserSettingsChange) OnUserSettingsChange(FSettings.back().get());
  return true;
}

bool TUserSettingsStore::DeleteUserSetting(TUserSetting* Setting) {
  FLastError.clear();
  // Compares addresses without following `Setting`, so a pointer that is not in the list, or null,
  // is turned down before it is used.
  const auto it = std::find_if(FSettings.begin(), FSettings.end(),
                               [&](const std::unique_ptr<TUserSetting>& s) { return s.get() == Setting; });
  if (!Setting || it == FSettings.end()) return false;
  if (!Setting->FileName().empty()) {
    std::error_code ec;
    // A file that is already missing counts as deleted, so its setting can still be removed.
    if (fs::exists(Setting->FileName(), ec) && !fs::remove(Setting->FileName(), ec)) {
      FLastError = "Cannot delete \"" + Setting->FileName() + "\": " + ec.message();
      return false;
    }
  }
  if (FLastUsedTimes) FLastUsedTimes->DeleteEntry(Setting->GUID());
  // Taken out of the list but kept alive until the function returns, so the listener can read the
  // deleted setting while the list no longer holds it. Afterwards the caller's pointer is invalid.
  std::unique_ptr<TUserSetting> gone = std::move(*it);
  FSettings.erase(it);
  if (OnUserSettingsChange) OnUserSettingsChange(gone.get());
  return true;
}

TUserSettingsStore& UserSettings() {
  // Created at the first call and kept until the program ends, so references to it stay valid.
  static TUserSettingsStore store;
  return store;
}

}  // namespace vsk
