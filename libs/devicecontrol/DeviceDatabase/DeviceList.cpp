#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"

#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/devicecontrol/DeviceDatabase/DeviceClasses.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace dvdc {

namespace {

constexpr char RootName[] = "DVDCDatabase";

// The encoding named by the XML declaration at the start of the file, or empty.
std::string DeclaredEncoding(const std::string& bytes) {
  size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  if (bytes.compare(start, 5, "<?xml") != 0) return {};
  size_t end = bytes.find("?>", start);
  if (end == std::string::npos) return {};
  std::string decl = bytes.substr(start, end - start);
  size_t e = decl.find("encoding");
  if (e == std::string::npos) return {};
  size_t q = decl.find_first_of("\"'", e);
  if (q == std::string::npos) return {};
  size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string::npos) return {};
  return LowerAscii(decl.substr(q + 1, q2 - q - 1));
}

// Reads and parses the file; pugixml knows the Unicode encodings and Latin-1 itself, the
// Windows code page the instrument's own tools write is converted first.
bool ParseFile(const std::string& fileName, pugi::xml_document& doc, std::string& error) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    error = "File was not found or cannot be read: " + fileName;
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  std::string bytes = content.str();
  std::string enc = DeclaredEncoding(bytes);
  pugi::xml_parse_result r;
  if (enc == "windows-1252" || enc == "cp1252") {
    bytes = vsk::Cp1252ToUtf8(bytes);
    r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  } else {
    r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  }
  if (!r) {
    error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
    return false;
  }
  return true;
}

}  // namespace

TDeviceList::TDeviceList() = default;
TDeviceList::~TDeviceList() = default;

TDeviceEntry* TDeviceList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

TDeviceEntry* TDeviceList::GetDeviceByName(std::string_view name) const {
  const auto it = FByName.find(name);
  return it != FByName.end() ? it->second : nullptr;
}

std::string TDeviceList::FreeName(const std::string& name) const {
  if (GetDeviceByName(name) == nullptr) return name;
  // Every suffix below the remembered one is taken, so the search resumes there.
  int& suffix = FFreeSuffixFrom[name];
  if (suffix < 1) suffix = 1;
  for (;; ++suffix) {
    std::string candidate = name + "_" + std::to_string(suffix);
    if (GetDeviceByName(candidate) == nullptr) return candidate;
  }
}

TFieldEntry* TDeviceList::GetFieldByName(std::string_view device, std::string_view field) const {
  TDeviceEntry* d = GetDeviceByName(device);
  return d != nullptr ? d->GetFieldByName(field) : nullptr;
}

void TDeviceList::Add(std::unique_ptr<TDeviceEntry> device) {
  FByName.emplace(device->Name(), device.get());
  FItems.push_back(std::move(device));
}

void TDeviceList::Clear() {
  FByName.clear();
  FFreeSuffixFrom.clear();
  FItems.clear();
}

bool TDeviceList::LoadFromXML(const std::string& fileName, std::string& messages, TLoadMode mode) {
  TLog& log = Lib().Log;
  const uint64_t db = Lib().Model.DBLog();
  messages.clear();
  if (log.Passes(lsInfo)) log.AddLogMessage(db, lsInfo, "Database file: " + fileName);
  if (mode == lmCreate) Clear();

  pugi::xml_document doc;
  std::string parseError;
  if (!ParseFile(fileName, doc, parseError)) {
    messages = "Cannot open DataBase file. " + parseError + "\r\n";
    return false;
  }
  bool result = false;
  try {
    if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "Database loaded.");
    pugi::xml_node root;
    for (pugi::xml_node n : doc.children())
      if (n.type() == pugi::node_element && std::string_view(n.name()) == RootName) {
        root = n;
        break;
      }
    if (!root) {
      messages = "This is not a Dravelund Device Control Database.\r\n";
      return false;
    }
    const std::string version = GetXMLAttr(root, "Version", "");
    if (version.empty()) {
      messages = "No Version number found in Database\r\n";
      return false;
    }
    if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "DB Version: " + version);
    if (version.compare(0, 2, "1.") != 0) {
      messages = "Wrong Database version found (DB: \"" + version + "\", we expect: \"1.x\").";
      return false;
    }
    int n = 0;
    for (pugi::xml_node xdev : root.children("Device")) {
      if (xdev.type() != pugi::node_element) continue;
      ++n;
      if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "Device number: " + std::to_string(n));
      if (xdev.attribute("Deactivated") && TextToBoolAttribute(xdev.attribute("Deactivated").value())) {
        if (log.Passes(lsInfo))
          log.AddLogMessage(db, lsInfo,
                            "Info: Device \"" + GetXMLAttr(xdev, "Name", "-") + "\" deactivated.");
        continue;
      }
      try {
        const TDeviceClass& cls = DeviceClassOf(GetXMLAttr(xdev, "DeviceType", ""));
        if (log.Passes(lsDebug))
          log.AddLogMessage(db, lsDebug, std::string("  found Class: ") + cls.ClassName);
        std::unique_ptr<TDeviceEntry> device = cls.Create();
        if (!device->GetFromXML(xdev, messages, *this)) continue;
        TDeviceEntry* listed = device.get();
        Add(std::move(device));
        listed->FieldsFromXML(xdev, messages);
      } catch (const std::exception& e) {
        messages += "Error: Reading device \"" + GetXMLAttr(xdev, "Name", "") +
                    "\" Error message: " + e.what() + "\r\n";
      }
    }
    result = true;
  } catch (const std::exception& e) {
    messages += std::string("Error: Reading Database ") + e.what();
    result = false;
  }
  messages = OneLineText(messages);
  return result;
}

bool TDeviceList::SaveToXML(const std::string& fileName) {
  try {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child(RootName);
    root.append_attribute("Version") = "1.0";
    for (const auto& d : FItems) d->PutToXML(root.append_child("Device"), true);

    // Written beside the target under a name of its own, created exclusively (never through a
    // file or link planted at a fixed name), and renamed into place: a failure leaves the old
    // file whole.
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return vsk::WriteFileAtomically(fileName, out.str(), nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dvdc
