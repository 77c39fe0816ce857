// The overview file ".Overview.dvov" of a workspace with two measurement folders: a file that
// reads is saved again and reads back with the same entries; no count read from it sizes an
// allocation the file does not back, and nothing escapes as an exception.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "data/VMRCatalog.h"
#include "fuzz/FuzzSupport.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"

namespace vsk::fuzz {

namespace {

std::string Describe(const std::vector<std::unique_ptr<overview::TMeasEntry>>& entries) {
  std::ostringstream out;
  for (const auto& m : entries) {
    out << m->Name() << " " << m->Path() << " " << GUIDToString(m->GUID()) << " rating " << m->Rating()
        << " index " << m->SelectedIndex() << " front " << m->FrontItemIndex() << "\n";
    for (const auto& e : m->Entries()) {
      const TMapRect r = e->GetObjectRect();
      out << "  " << e->ClassName() << " \"" << e->Name() << "\" " << GUIDToString(e->VMRGUID()) << " group "
          << e->GroupIndex() << " " << r.Left << " " << r.Top << " " << r.Right << " " << r.Bottom << "\n";
    }
  }
  return out.str();
}

}  // namespace

int FuzzOverviewFile(const uint8_t* data, size_t size) {
  EnsureGuiApplication();
  SetCatalogWriting(false);
  ScratchFolder scratch;
  const std::string base = scratch.Folder();
  for (const char* folder : {"M1", "M2"}) {
    std::filesystem::create_directories(base + folder);
    std::ofstream(base + folder + "/" + std::string(kCatalogFileName));
  }
  std::ofstream(overview::OverviewFileName(base), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  AllocationBound bound(size);
  std::vector<std::unique_ptr<overview::TMeasEntry>> entries;
  const auto status =
      NoThrow("reading an overview file", [&] { return overview::LoadOverviewFile(base, entries); });
  if (status != overview::olsOK) return 0;
  const std::string read = Describe(entries);
  std::vector<overview::TMeasEntry*> raw;
  for (const auto& e : entries) raw.push_back(e.get());
  // What reads is saved again (unless its names would pass the header's limit) and reads back.
  if (!NoThrow("saving an overview file", [&] { return overview::SaveOverviewFile(base, raw); })) return 0;
  std::vector<std::unique_ptr<overview::TMeasEntry>> again;
  Check(NoThrow("reading a saved overview file", [&] { return overview::LoadOverviewFile(base, again); }) ==
            overview::olsOK,
        "a saved overview file reads back");
  CheckEqual(read, Describe(again), "a saved overview file reads back with the same entries");
  return 0;
}

}  // namespace vsk::fuzz
