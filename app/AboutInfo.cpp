#include "app/AboutInfo.h"

#include <QDateTime>

#include <zip.h>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <vector>

#include "instrument/startup/AccessCodes.h"
#include "platform/FileRead.h"

namespace vsk {

namespace fs = std::filesystem;

std::string SupportInformationText(const std::string& supportMail, const std::string& computerFacts) {
  std::string text;
  text +=
      "For Support emails copy this text together with your questions and sent it to " + supportMail + "\n";
  text += "\n";
  text += "Veskaron Support Information\n";
  text += std::string("  Version: ") + kSoftwareVersion + " (" + kSoftwareDate + ")\n";
  text += "\n";
  text += "Customer:\n";
  text += "\n";
  text += "Computer:\n";
  text += computerFacts;
  return text;
}

bool CheckServicePassword(const std::string& password) {
  return CheckAccessCode(kServicePasswordName, password);
}

std::string SuggestedBackupName(const std::string& serialNumber, const QDateTime& now) {
  std::string name = "BackupSystemConfig";
  if (!serialNumber.empty()) name += "_" + serialNumber;
  return name + "_" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

namespace {

bool IsXMLFile(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  std::string ext = entry.path().extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xml";
}

struct TEntry {
  fs::path Source;
  std::string Name;
};

bool ReadWhole(const fs::path& file, std::vector<char>& bytes, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    if (error) *error = "Cannot read \"" + file.string() + "\": it is no file";
    return false;
  }
  std::string read;
  if (!ReadFileBytes(file, read)) {
    if (error) *error = "Cannot read \"" + file.string() + "\"";
    return false;
  }
  bytes.assign(read.begin(), read.end());
  return true;
}

void AddFolder(const fs::path& folder, const std::string& prefix, std::vector<TEntry>& entries) {
  std::error_code ec;
  std::vector<TEntry> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (IsXMLFile(*it)) found.push_back({it->path(), prefix + it->path().filename().string()});
  std::sort(found.begin(), found.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
  entries.insert(entries.end(), found.begin(), found.end());
}

}  // namespace

bool WriteConfigBackup(const fs::path& zipFile, const fs::path& programFolder, const fs::path& dataFolder,
                       std::string* error) {
  std::vector<TEntry> entries;
  for (const char* name : {"DVDevice.db", "DVDevice.conf"}) {
    std::error_code ec;
    if (fs::exists(programFolder / name, ec)) entries.push_back({programFolder / name, name});
  }
  AddFolder(dataFolder, "Data/", entries);
  AddFolder(dataFolder / "UserSettings", "Data/UserSettings/", entries);

  const fs::path temp = zipFile.string() + ".partial";
  std::error_code ec;
  fs::remove(temp, ec);
  int zipError = 0;
  zip_t* archive = zip_open(temp.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, zipError);
    if (error) *error = "Cannot create \"" + zipFile.string() + "\": " + zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  auto fail = [&](const std::string& reason) {
    zip_discard(archive);
    std::error_code removeError;
    fs::remove(temp, removeError);
    if (error) *error = reason;
    return false;
  };
  for (const TEntry& entry : entries) {
    std::vector<char> bytes;
    if (!ReadWhole(entry.Source, bytes, error)) return fail(error ? *error : std::string());
    void* copy = std::malloc(std::max<size_t>(bytes.size(), 1));
    if (!copy) return fail("Out of memory");
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(copy));
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    if (!source) {
      std::free(copy);
      return fail(std::string("Cannot add \"") + entry.Name + "\": " + zip_strerror(archive));
    }
    const zip_int64_t index =
        zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return fail(std::string("Cannot add \"") + entry.Name + "\": " + zip_strerror(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive) != 0) {
    const std::string reason =
        std::string("Cannot write \"") + zipFile.string() + "\": " + zip_strerror(archive);
    return fail(reason);
  }
  fs::rename(temp, zipFile, ec);
  if (ec) {
    std::error_code removeError;
    fs::remove(temp, removeError);
    if (error) *error = "Cannot write \"" + zipFile.string() + "\": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace vsk
