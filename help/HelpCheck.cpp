/*
 * Checks whether hints are shown and lead to existing topic files, and collects the findings.
 * ScanProject walks the project's form files, ScanForm turns their lines into a tree of
 * TLinearizedObject, and the setters of hint and ShowHint attach a finding to an object through
 * GenerateCheckResult. GetAllResults then copies the findings out of the tree into a sorted
 * THelpCheckItems, from which the critical report is built. The tree lives only as long as the
 * scan.
 */
#include "help/HelpCheck.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <system_error>

#include "help/HelpTopics.h"
#include "platform/Text.h"

namespace vsk {

std::string CheckResultAsString(THelpCheckResult result) {
  switch (result) {
    case hcrUntested:
      return "UNTESTED";
    case hcrOK:
      return "OK";
    case hcrHintMissing:
      return "HINT_MISSING";
    case hcrShowHintIsFalse:
      return "CONTEXT_BUT_SHOWHINT_FALSE";
    case hcrHelpFileMissing:
      return "HELP_FILE_MISSING";
  }
  return "UNTESTED";
}

// The file is looked up from the part behind the first "|", or from the whole hint when there is
// none: "Open|open.dvht" passes "open.dvht" to GetHelpURL. `LinkedFileName` is written before the
// results are told apart, so a hint that is not shown carries its file too.
THelpCheckResult GenerateCheckResult(std::string_view Hint, std::string& LinkedFileName, bool ShowHint) {
  const std::string_view trimmed = Trimmed(Hint);
  if (!trimmed.empty()) {
    const size_t bar = Hint.find('|');
    LinkedFileName = GetHelpURL(bar == std::string_view::npos ? Hint : Hint.substr(bar + 1));
  } else {
    LinkedFileName.clear();
  }
  if (ShowHint && trimmed.empty()) return hcrHintMissing;
  if (!ShowHint && !trimmed.empty()) return hcrShowHintIsFalse;
  std::error_code ec;
  // An empty hint arrives here only when hints are off, which is fine. An error while testing the
  // file counts as a missing file.
  if (trimmed.empty() || (!LinkedFileName.empty() && std::filesystem::exists(LinkedFileName, ec))) return hcrOK;
  return hcrHelpFileMissing;
}

std::string THelpCheckItem::GetAsText() const {
  return FControlID + " \t" + FLinkedFileName + " \t" + FControlHint + " \t" + GetCheckResultAsString();
}

THelpCheckItem& THelpCheckItems::New(std::string_view AFormName, std::string_view AControlHint,
                                     std::string_view ALinkedFileName, std::string_view AControlID,
                                     THelpCheckResult ACheckResult) {
  auto item = std::make_unique<THelpCheckItem>();
  item->SetFormName(AFormName);
  item->SetControlHint(AControlHint);
  item->SetLinkedFileName(ALinkedFileName);
  item->SetControlID(AControlID);
  item->SetCheckResult(ACheckResult);
  FItems.push_back(std::move(item));
  // The items are held by pointer, so this reference survives later additions; Clear ends it.
  return *FItems.back();
}

void THelpCheckItems::SortBySeverity() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& l, const auto& r) {
    // Severity is the declaration order of THelpCheckResult, so reordering that enum changes this
    // sort. Equal items keep the order in which they were added.
    if (l->FormName() == r->FormName()) return l->CheckResult() > r->CheckResult();
    return l->FormName() > r->FormName();
  });
}

std::string THelpCheckItems::CriticalReport() const {
  std::string report, window;
  for (const auto& item : FItems) {
    const THelpCheckResult r = item->CheckResult();
    if (r != hcrShowHintIsFalse && r != hcrHelpFileMissing) continue;
    // Compares with the previous reported window only. The list must be grouped by form name, as
    // SortBySeverity leaves it, or a window is named several times.
    if (item->FormName() != window) {
      window = item->FormName();
      report += "Window: " + window + "\r\n";
    }
    report += "  ! " + item->ControlID() +
              (r == hcrShowHintIsFalse ? " hint <> \"\" but ShowHint is False: " : " missing help file for hint: ") +
              item->ControlHint() + "\r\n";
  }
  return report;
}

void THelpCheckItems::CopyCriticalToClipboard() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(CriticalReport()));
}

TLinearizedObject* TLinearizedObject::New() {
  auto child = std::make_unique<TLinearizedObject>();
  // The child points back to its parent without owning it; the parent owns the child and must
  // outlive it.
  child->FParent = this;
  FChildren.push_back(std::move(child));
  return FChildren.back().get();
}

void TLinearizedObject::SetHint(std::string_view Value) {
  // An empty hint is stored without touching an existing finding.
  FHint = std::string(Trimmed(Value));
  if (!FHint.empty()) CreateHelpCheck();
}

void TLinearizedObject::SetShowHint(bool Value) {
  FShowHint = Value;
  if (Value) CreateHelpCheck();
}

// Climbs until the parent is the object without a parent. For root > form > panel > button, the
// button asks the panel, the panel asks the form, and the form returns its own type name.
std::string TLinearizedObject::GetFormName() const {
  if (FParent && FParent->FParent) return FParent->GetFormName();
  return FTypeName;
}

// The finding is a snapshot of name, type, caption, hint and flags, so name and type must be set
// before the hint. A repeated call refreshes the same item instead of adding a second one.
void TLinearizedObject::CreateHelpCheck() {
  if (!FHelpCheck) FHelpCheck = std::make_unique<THelpCheckItem>();
  FHelpCheck->SetControlHint(FHint);
  FHelpCheck->SetControlID(FName + " [" + FTypeName + "] (" + FCaption + ")");
  std::string linked;
  FHelpCheck->SetCheckResult(GenerateCheckResult(FHint, linked, GetShowHint()));
  FHelpCheck->SetFormName(GetFormName());
  FHelpCheck->SetLinkedFileName(linked);
}

void TLinearizedObject::GetAllResults(THelpCheckItems& HelpCheckItems, bool DoClear) const {
  // `DoClear` marks the outermost call: the children get false, so the list is emptied once before
  // the walk and sorted once after it.
  if (DoClear) HelpCheckItems.Clear();
  if (FHelpCheck)
    HelpCheckItems.New(FHelpCheck->FormName(), FHelpCheck->ControlHint(), FHelpCheck->LinkedFileName(),
                       FHelpCheck->ControlID(), FHelpCheck->CheckResult());
  for (const auto& child : FChildren) child->GetAllResults(HelpCheckItems, false);
  if (DoClear) HelpCheckItems.SortBySeverity();
}

std::string TLinearizedObject::AsText() const {
  return "Name: " + FName + "\r\nHint: " + FHint + "\r\nCaption: " + FCaption + "\r\nType: " + FTypeName +
         "\r\nShowHint: " + (FShowHint ? "True" : "False") + "\r\nParent: " + (FParent ? FParent->FName : "");
}

namespace {

// The lines of a text file (UTF-8 or UTF-16 by byte-order mark, else Windows-1252).
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  if (!ReadTopicFile(path, text)) return false;
  lines.clear();
  size_t start = 0;
  // Text behind the last line break becomes a line of its own, even when empty: "a\r\nb\r\n" gives
  // "a", "b" and "".
  for (;;) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return true;
}

// Reads one form description into the tree, from and to the current object.
void ScanForm(const std::vector<std::string>& lines, TLinearizedObject*& current) {
  // True while quoted lines belong to the current hint. "Hint =" followed by the lines "'abc' +"
  // and "'def'" gives "abcdef"; the first line that does not start with a quote ends it.
  bool hintGoesOn = false;
  for (const std::string& line : lines) {
    const std::string_view t = Trimmed(line);
    if (hintGoesOn && !t.starts_with("'")) hintGoesOn = false;
    for (std::string_view keyword : {"object", "item", "inherited"}) {
      if (!t.starts_with(keyword)) continue;
      // Steps down into the new object, so the property lines that follow apply to it until its
      // "end".
      current = current->New();
      const std::string_view text = Trimmed(t.substr(keyword.size()));
      const size_t colon = text.find(':');
      current->SetName(text.substr(0, colon));
      current->SetTypeName(colon == std::string_view::npos ? text : text.substr(colon + 1));
      hintGoesOn = false;
      break;
    }
    if (t.starts_with("Hint =")) hintGoesOn = true;
    if (t.starts_with("ShowHint =")) {
      current->SetShowHint(line.find("True") != std::string::npos);
      hintGoesOn = true;
    }
    if (t.starts_with("ParentShowHint =")) {
      current->SetParentShowHint(line.find("True") != std::string::npos);
      hintGoesOn = true;
    }
    if (hintGoesOn) {
      const size_t open = line.find('\'');
      if (open != std::string::npos) {
        // Takes the text between the first two quotes, or up to the line's end when the second is
        // absent.
        const size_t close = line.find('\'', open + 1);
        current->SetHint(current->Hint() +
                         line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
      }
    }
    // The prefix test also accepts "end>", which closes the last item of a collection. The root
    // has no parent, so a surplus "end" leaves `current` there.
    if (t.starts_with("end") && current->Parent()) {
      current = current->Parent();
      hintGoesOn = false;
    }
  }
}

}  // namespace

bool ScanProject(const std::string& FileName, THelpCheckItems& items, std::string* error) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(FileName.c_str());
  if (!parsed) {
    if (error) *error = std::string("cannot read the project: ") + parsed.description();
    return false;
  }
  const pugi::xml_node project = doc.document_element();
  if (std::string_view(project.name()) != "Project") {
    if (error) *error = "not a project file";
    return false;
  }
  const pugi::xml_node group = project.child("ItemGroup");
  if (!group) {
    if (error) error->clear();
    return false;
  }
  // The references are relative to the project file; for a bare file name the folder is empty and
  // the current directory applies.
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  TLinearizedObject root;
  // The nameless root stands above the forms. GetFormName relies on this level to recognise a form
  // as the outermost object.
  TLinearizedObject* current = &root;
  std::vector<std::string> lines;
  for (const pugi::xml_node unit : group.children("DCCReference")) {
    if (!unit.child("Form")) continue;
    std::filesystem::path form = folder / unit.attribute("Include").as_string();
    form.replace_extension(".dfm");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(form, ec)) continue;
    // Stops at the first form that cannot be read. The findings so far still replace `items` and
    // the result is true, so `error` alone tells of it.
    if (!ReadLines(form.string(), lines)) {
      if (error) *error = "cannot read " + form.string();
      break;
    }
    ScanForm(lines, current);
  }
  root.GetAllResults(items, true);
  return true;
}

}  // namespace vsk
