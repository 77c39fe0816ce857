#include "foundation/ExportItems.h"

#include <algorithm>
#include <memory>

namespace vsk {

namespace {

std::unique_ptr<std::vector<IExportingControl*>>& List() {
  static std::unique_ptr<std::vector<IExportingControl*>> list;
  return list;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// ".ext" of the file's last name part, empty when it has none.
std::string_view FileExtension(std::string_view fileName) {
  const size_t slash = fileName.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

void InitExports(std::span<const TExportItemTemplate> templates, TExports& exports) {
  exports.clear();
  exports.reserve(templates.size());
  for (const TExportItemTemplate& t : templates) {
    TExportItem item;
    item.Ident = t.Ident ? t.Ident : "";
    item.Extension = t.Extension ? t.Extension : "";
    item.ExportFormat = t.ExportFormat;
    exports.push_back(std::move(item));
  }
}

void FreeExports(TExports& exports) {
  exports.clear();
}

TExportItem* ExportItemByExtension(std::string_view ext, IExportingControl& control) {
  TExportItem* found = nullptr;
  for (int32_t i = 0; i < control.ExportCount(); ++i)
    if (TExportItem* item = control.ExportDefinition(i); item && SameIgnoringCase(item->Extension, ext))
      found = item;
  return found;
}

std::string ExportFilter(IExportingControl& control) {
  std::string filter;
  for (int32_t i = 0; i < control.ExportCount(); ++i)
    if (const TExportItem* item = control.ExportDefinition(i); item && item->OnExport)
      filter += "|" + item->Ident + "|*." + item->Extension;
  return filter.empty() ? filter : filter.substr(1);
}

std::string ExportDefaultExtension(IExportingControl& control) {
  const TExportItem* first = control.ExportCount() > 0 ? control.ExportDefinition(0) : nullptr;
  return first ? first->Extension : std::string();
}

int32_t DispatchExport(IExportingControl& control, std::string_view fileName) {
  const std::string_view ext = FileExtension(fileName);
  int32_t called = 0;
  for (int32_t i = 0; i < control.ExportCount(); ++i) {
    const TExportItem* item = control.ExportDefinition(i);
    if (!item || !item->OnExport || ext.empty() || ext.substr(1) != item->Extension) continue;
    // A handler may change the items; call a copy.
    const TExportEvent handler = item->OnExport;
    handler(control.ExportControl());
    ++called;
  }
  return called;
}

void CreateExportingControls() {
  if (!List()) List() = std::make_unique<std::vector<IExportingControl*>>();
}

void FreeExportingControls() {
  List().reset();
}

void RegisterExportingControl(IExportingControl* control) {
  auto& list = List();
  if (!list || !control) return;
  if (std::find(list->begin(), list->end(), control) == list->end()) list->push_back(control);
}

void UnregisterExportingControl(IExportingControl* control) {
  if (auto& list = List()) std::erase(*list, control);
}

std::vector<IExportingControl*> ExportingControls() {
  return List() ? *List() : std::vector<IExportingControl*>();
}

}  // namespace vsk
