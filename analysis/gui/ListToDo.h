#pragma once
// A status window of work items, each a line whose parts are separated by "|" and whose first
// part "TODO" marks it as still to do: the items as a tree of their parts, and as two plain
// lists (to do, done) that can be exported as text. The main window fills it with the state of
// the export handlers. GUI thread only.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TListToDo : public QDialog {
  Q_OBJECT

 public:
  explicit TListToDo(QWidget* Parent = nullptr);
  ~TListToDo() override;

  // Shows a list, one item per line.
  void SetList(const std::string& Value);
  const std::string& List() const { return FList; }
  // Adds one item to its memo and to the tree.
  void AddLineToTree(const std::string& Line);

  // "Export ToDo as ASCII..." and "Export Done as ASCII...": the memo's lines into the file the
  // save dialogue chose; false when cancelled or not written (the reason shown).
  bool ExportReportasASCII1Click();
  bool ExportDoneasASCII1Click();

  // The save dialogue (default extension "*.txt"): the chosen path, empty when cancelled.
  // Tests answer it themselves.
  static std::function<std::string(QWidget* Parent)>& ChooseExportFile();

  QTabWidget* PageControl() const { return FPages; }
  QTreeWidget* Tree() const { return FTree; }
  QPlainTextEdit* ToDoMemo() const { return FToDoMemo; }
  QPlainTextEdit* DoneMemo() const { return FDoneMemo; }
  QAction* ExportToDoAction() const { return FExportToDo; }
  QAction* ExportDoneAction() const { return FExportDone; }

 private:
  bool ExportMemo(QPlainTextEdit* Memo);

  std::string FList;
  int32_t FToDoLines = 0, FDoneLines = 0;  // lines added to each memo
  QTabWidget* FPages = nullptr;
  QTreeWidget* FTree = nullptr;
  QPlainTextEdit* FToDoMemo = nullptr;
  QPlainTextEdit* FDoneMemo = nullptr;
  QAction* FExportToDo = nullptr;
  QAction* FExportDone = nullptr;
};

}  // namespace vsk
