#pragma once
// The help completeness check: a control that shows hints needs a hint, a hint needs to be shown,
// and its long part needs to name an existing topic file. The findings of the window check and of
// the project scan (which reads the program's project file and the text descriptions of its
// forms without running them), their order by severity and the report of the critical ones.

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum THelpCheckResult : uint8_t { hcrUntested, hcrOK, hcrHintMissing, hcrShowHintIsFalse, hcrHelpFileMissing };

std::string CheckResultAsString(THelpCheckResult result);
// The check of one hint; `LinkedFileName` gets the topic file of its long part (empty for an
// empty hint).
THelpCheckResult GenerateCheckResult(std::string_view Hint, std::string& LinkedFileName, bool ShowHint);

// One finding.
class THelpCheckItem {
 public:
  const std::string& ControlHint() const { return FControlHint; }
  const QImage& ControlView() const { return FControlView; }
  const std::string& ControlID() const { return FControlID; }
  THelpCheckResult CheckResult() const { return FCheckResult; }
  std::string GetCheckResultAsString() const { return CheckResultAsString(FCheckResult); }
  const std::string& LinkedFileName() const { return FLinkedFileName; }
  const std::string& FormName() const { return FFormName; }
  void SetControlHint(std::string_view v) { FControlHint = v; }
  void SetControlView(QImage v) { FControlView = std::move(v); }
  void SetControlID(std::string_view v) { FControlID = v; }
  void SetCheckResult(THelpCheckResult v) { FCheckResult = v; }
  void SetLinkedFileName(std::string_view v) { FLinkedFileName = v; }
  void SetFormName(std::string_view v) { FFormName = v; }
  // The control text, the linked file name, the hint and the result, tab-separated.
  std::string GetAsText() const;

 private:
  std::string FControlHint;
  QImage FControlView;
  std::string FControlID;
  THelpCheckResult FCheckResult = hcrUntested;
  std::string FLinkedFileName;
  std::string FFormName;
};

class THelpCheckItems {
 public:
  THelpCheckItem& New(std::string_view AFormName, std::string_view AControlHint, std::string_view ALinkedFileName,
                      std::string_view AControlID, THelpCheckResult ACheckResult);
  // Window names in descending order; within a window the higher results first.
  void SortBySeverity();
  // The hints that are not shown and the missing help files, each window named once before its
  // first such item; every line ended by CR LF.
  std::string CriticalReport() const;
  // The report as the clipboard's text.
  void CopyCriticalToClipboard() const;
  void Clear() { FItems.clear(); }
  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  THelpCheckItem& operator[](size_t i) const { return *FItems[i]; }

 private:
  std::vector<std::unique_ptr<THelpCheckItem>> FItems;
};

// One object of a scanned form description, owning its children.
class TLinearizedObject {
 public:
  TLinearizedObject() = default;
  TLinearizedObject(const TLinearizedObject&) = delete;
  TLinearizedObject& operator=(const TLinearizedObject&) = delete;

  TLinearizedObject* New();
  void SetName(std::string_view v) { FName = v; }
  void SetTypeName(std::string_view v) { FTypeName = v; }
  void SetCaption(std::string_view v) { FCaption = v; }
  // Trimmed; a hint that is not empty makes the check again.
  void SetHint(std::string_view Value);
  void SetShowHint(bool Value);
  void SetParentShowHint(bool Value) { FParentShowHint = Value; }
  bool GetShowHint() const { return FParentShowHint || FShowHint; }
  // The type name of the outermost object of the object's form description.
  std::string GetFormName() const;
  void CreateHelpCheck();
  void GetAllResults(THelpCheckItems& HelpCheckItems, bool DoClear) const;
  std::string AsText() const;

  const std::string& Name() const { return FName; }
  const std::string& TypeName() const { return FTypeName; }
  const std::string& Caption() const { return FCaption; }
  const std::string& Hint() const { return FHint; }
  bool ShowHint() const { return FShowHint; }
  bool ParentShowHint() const { return FParentShowHint; }
  TLinearizedObject* Parent() const { return FParent; }
  const THelpCheckItem* HelpCheck() const { return FHelpCheck.get(); }
  const std::vector<std::unique_ptr<TLinearizedObject>>& Children() const { return FChildren; }

 private:
  std::string FName, FHint, FCaption, FTypeName;
  bool FShowHint = false;
  TLinearizedObject* FParent = nullptr;
  std::unique_ptr<THelpCheckItem> FHelpCheck;
  bool FParentShowHint = true;
  std::vector<std::unique_ptr<TLinearizedObject>> FChildren;
};

// Reads the project file and the form descriptions of its modules and replaces `items` by the
// findings, sorted. False, `items` untouched, when the project cannot be read, its root is not
// "Project" or it has no item group; `error` then says why (empty for a missing item group).
bool ScanProject(const std::string& FileName, THelpCheckItems& items, std::string* error = nullptr);

}  // namespace vsk
