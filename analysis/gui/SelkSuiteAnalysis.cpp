#include "analysis/gui/SelkSuiteAnalysis.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRSelkFCSResult.h"
#include "data/VMRSelkFLIMResult.h"
#include "foundation/Logging.h"
#include "ui/image/SentToAddOn.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

void ShowAddOnError(const std::string& text) {
  if (AddOnHandOff().ShowError)
    AddOnHandOff().ShowError(text);
  else
    LogError(GUILogSource(), text);
}

// A stored file name that names a file of the measurement folder itself: no separator, no
// "..", no quote and no control character, as the catalog writes them.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == '"';
  });
}

// The object's data file in its measurement folder; empty after telling the user why there is
// none the add-on may be given.
std::string AddOnDataFile(TVMRObject* obj, const std::string& addOn) {
  const TVMRCatalog* catalog = obj->Catalog();
  const std::string& name = obj->FileName();
  std::string folder = catalog ? catalog->BaseFolder() : std::string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  bool inside = catalog && !folder.empty() && IsPlainFileName(name);
  if (inside) {
    // A link in the folder could lead anywhere: the file itself must lie there.
    std::error_code fileError, folderError;
    const fs::path real = fs::canonical(folder + name, fileError);
    const fs::path base = fs::canonical(folder, folderError);
    inside = !fileError && !folderError && real.parent_path() == base;
  }
  if (!inside) {
    LogError(GUILogSource(),
             "External analysis " + addOn + " refused the data file \"" + folder + name + "\"");
    ShowAddOnError("Unable to start " + addOn + "\r\n\r\n" + folder + name +
                   ": not a data file of its measurement");
    return {};
  }
  return folder + name;
}

template <const TVMRClassInfo& (*Accepted)(), bool (*Start)(const std::string&)>
bool LoadSelk(TVMRObject* obj, const char* addOn) {
  if (!obj || !obj->InheritsFrom(Accepted())) return false;
  const std::string file = AddOnDataFile(obj, addOn);
  return !file.empty() && Start(file);
}

}  // namespace

TExternalAnalysisBaseClass SelkFLIMAnalysisClass() {
  static const TExternalAnalysisBaseClassInfo info{
      "TSelkFLIMAnalysis",
      [](TVMRObject* obj) { return obj && obj->InheritsFrom(TVMRSelkFLIMResult::StaticClass()); },
      [](TVMRObject* obj) {
        return LoadSelk<&TVMRSelkFLIMResult::StaticClass, &SentToSelkFLIM>(obj, "SelkFLIM");
      }};
  return &info;
}

TExternalAnalysisBaseClass SelkFCSAnalysisClass() {
  static const TExternalAnalysisBaseClassInfo info{
      "TSelkFCSAnalysis",
      [](TVMRObject* obj) { return obj && obj->InheritsFrom(TVMRSelkFCSResult::StaticClass()); },
      [](TVMRObject* obj) {
        return LoadSelk<&TVMRSelkFCSResult::StaticClass, &SentToSelkFCS>(obj, "SelkFCS");
      }};
  return &info;
}

void RegisterSelkSuiteAnalyses() {
  RegisterExternalAnalysis(SelkFLIMAnalysisClass());
  RegisterExternalAnalysis(SelkFCSAnalysisClass());
}

}  // namespace vsk
