#pragma once
// What the About box and the hardware status window tell and keep: the program's version, the
// support text, the service password check and the configuration backup.

#include <filesystem>
#include <string>

#include "foundation/SoftwareVersion.h"

class QDateTime;

namespace vsk {

// The support mailbox until the installation names another (GUI settings, "About"/"SupportMail").
inline constexpr char kDefaultSupportMail[] = "support@dravelund.example";
// The name of the service password among the installation's access codes.
inline constexpr char kServicePasswordName[] = "ServicePassword";

// The text a user copies into a support e-mail: the address, the version and this machine's
// facts (`computerFacts`, several lines).
std::string SupportInformationText(const std::string& supportMail, const std::string& computerFacts);

// True when `password` is the installation's service password (a refused one costs a pause).
bool CheckServicePassword(const std::string& password);

// "BackupSystemConfig", "_" and the serial number when it is known, "_" and the local time
// `now` as "YYYYMMDDhhmmss".
std::string SuggestedBackupName(const std::string& serialNumber, const QDateTime& now);

// Writes the configuration backup, a zip archive (deflate) holding "DVDevice.db" and
// "DVDevice.conf" of the program's folder, every "*.xml" of the data folder as "Data/<name>"
// and every "*.xml" of its folder "UserSettings" as "Data/UserSettings/<name>". The archive is
// built under a temporary name and renamed into place: when a file cannot be read or the
// archive cannot be written, no archive is left (an older file of that name stays) and the
// reason goes to `error`. A program file that does not exist is left out.
bool WriteConfigBackup(const std::filesystem::path& zipFile, const std::filesystem::path& programFolder,
                       const std::filesystem::path& dataFolder, std::string* error);

}  // namespace vsk
