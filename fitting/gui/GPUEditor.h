#pragma once
// The developer's window over the table of OpenCL programs: every source entry as a tree with
// its included files and its compile state, the entry's source, file name, identifier and
// products to edit, new and imported sources, removal, a recompile with the selected entry's
// compiler messages, and the source module that embeds the table. Edits change the table at
// once, so the next compile or fit uses them.

#include <QMainWindow>
#include <functional>
#include <string>

class QAction;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;

namespace vsk {

class TProgs;

class TGPU_Editor : public QMainWindow {
  Q_OBJECT

 public:
  explicit TGPU_Editor(TProgs& progs, QWidget* parent = nullptr);
  ~TGPU_Editor() override;

  // The node images.
  enum TNodeImage { niCompiled = 0, niInclude = 1, niFailed = 2, niNotListed = 3 };
  static constexpr int kImageRole = Qt::UserRole + 1;
  static constexpr int kIndexRole = Qt::UserRole;

  // The file dialogs, replaceable for tests: an empty answer is a cancel.
  std::function<QString()> AskImportFile;
  std::function<QString()> AskExportFile;

  QTreeWidget* DependencyViewer() const { return FDependencyViewer; }
  QsciScintilla* SynEdit() const { return FSynEdit; }
  QPlainTextEdit* MsgMemo() const { return FMsgMemo; }
  QLineEdit* Edit1() const { return FEdit1; }
  QLineEdit* Edit2() const { return FEdit2; }
  QLineEdit* Edit3() const { return FEdit3; }
  QListWidget* CBProdNames() const { return FCBProdNames; }
  QPushButton* FindButton() const { return FButton1; }
  QAction* ErrorsIndicator() const { return FIndicator; }
  QAction* Action(const QString& caption) const;
  const std::string& UnitText() const { return FUnitText; }

  // The table's refresh event: the tree follows the table's current entry.
  void ProgsRefresh();
  // The tree rebuilt by replaying the refresh event over the whole table.
  void RebuildTree();
  bool Find(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void DependencyViewerChange(QTreeWidgetItem* node);
  void CodeChange();
  void Edit1Change();
  void CBProdNamesClick();
  void NewCLClick(bool import);
  void Remove1Click();
  void CompileClick();
  void SaveClick();
  void ViewAsUnitClick();
  void ExClick(QWidget* parent);
  int32_t SelectedIndex() const;

  void EdChangeOff() { ++FEdOff; }
  void EdChangeOn() { --FEdOff; }
  bool IsEdChangeOn() const { return FEdOff == 0; }
  void DepChangeOff() { ++FDepOff; }
  void DepChangeOn() { --FDepOff; }
  bool IsDepChangeOn() const { return FDepOff == 0; }

  TProgs& FProgs;
  QsciScintilla* FSynEdit = nullptr;
  QTreeWidget* FDependencyViewer = nullptr;
  QPlainTextEdit* FMsgMemo = nullptr;
  QLineEdit* FEdit1 = nullptr;
  QLineEdit* FEdit2 = nullptr;
  QLineEdit* FEdit3 = nullptr;
  QListWidget* FCBProdNames = nullptr;
  QPushButton* FButton1 = nullptr;
  QAction* FIndicator = nullptr;
  int32_t FLastUpdateIndex = -1;
  std::string FUnitText;
  std::string FSelectedFilename;
  int32_t FEdOff = 0;
  int32_t FDepOff = 0;
};

// The one editor of the run, over the program's table; made on first use, freed at shutdown
// while the application still runs.
TGPU_Editor& GPUEditor();
void FreeGPUEditor();

}  // namespace vsk
