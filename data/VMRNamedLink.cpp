/*
 * Turns a link name into a header parameter name, and stores or finds linked objects through it.
 * FitsUncut chooses between the plain and the checksummed form for writing and reading alike, so
 * both sides arrive at the same parameter. A lookup takes the GUID from that parameter and lets
 * the owner's catalog resolve it.
 */
#include "data/VMRNamedLink.h"

#include <zlib.h>

#include <cstdio>

namespace vsk {

namespace {

constexpr std::string_view kLinkPrefix = "VMRN_";
// "VMRN_", 17 characters of the name, "~" and 8 hexadecimal digits: 31 characters.
constexpr size_t kKeptCharacters = 17;

std::string LegacyIdent(std::string_view linkName) {
  return CutIdent(std::string(kLinkPrefix) + std::string(linkName));
}

bool FitsUncut(std::string_view linkName) {
  const std::string full = std::string(kLinkPrefix) + std::string(linkName);
  return CutIdent(full).size() == full.size();
}

}  // namespace

std::string NamedLinkIdent(std::string_view linkName) {
  if (FitsUncut(linkName)) return std::string(kLinkPrefix) + std::string(linkName);
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(linkName.data()), static_cast<uInt>(linkName.size())));
  char suffix[12];
  std::snprintf(suffix, sizeof suffix, "~%08X", crc);
  return std::string(kLinkPrefix) + CutToCharacters(linkName, kKeptCharacters) + suffix;
}

TVMRObject* GetNamedVMR(TVMRObject& owner, std::string_view linkName) {
  if (owner.DataStatus() == dsNotLoaded) owner.LoadFromFile();
  TGUID guid;
  bool found = owner.GetParameterAsGUID(NamedLinkIdent(linkName), guid, -1, true);
  // A name that fits has the same parameter name in both forms, so a second search could find
  // nothing new; the cut form is tried for longer names alone.
  if (!found && !FitsUncut(linkName)) found = owner.GetParameterAsGUID(LegacyIdent(linkName), guid, -1, true);
  if (!found || !owner.Catalog()) return nullptr;
  return owner.Catalog()->GetVMRObject(guid);
}

void SetNamedVMR(TVMRObject& owner, std::string_view linkName, TVMRObject* linked) {
  if (!linked) return;
  owner.SetParameter(NamedLinkIdent(linkName), -1, htWideString, GUIDToString(linked->GUID()));
  owner.AddNewSource(linked);
}

}  // namespace vsk
