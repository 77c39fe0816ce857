#pragma once
// The editor of the HTML help pages: the pages of the help folder in a tree, the source of the
// page of one help key, its preview, and the pages made from the sources. A developer's tool;
// no control of the program opens it.

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QPushButton>
#include <chrono>
#include <string>

namespace vsk {

class TEditHelpPage : public QDialog {
  Q_OBJECT

 public:
  // The tree's pictures by state.
  enum TNodeImage { niGroup, niNotMade, niCurrent, niOutdated, niToDo };

  TEditHelpPage(QWidget* parent = nullptr);

  // Reads the folder's pages into the tree (groups by the part of a name before its first "_").
  void SetPath(const std::string& Value);
  void SetHelpKW(const std::string& Value);
  void SelectKeyword();
  // Shows the page of the help key and its source; a key without a page has no source.
  void LoadHint();
  void LoadTemplate(const std::string& FileName);
  // Writes the page of the source and its parameter pages: 0 current, 1 outdated, 2 to do;
  // -1 when it could not be written.
  int MakeCurrent();
  void UpdatePreview();
  // The preview's link under the mouse: a parameter link shows that parameter's preview page in
  // the parameter pop-up beside the pointer; any other link, or none, hides the pop-up.
  void PreviewLinkHovered(const QUrl& Link);
  // "Make All": every page of the tree made again from its source.
  void MakeAllClick();
  void Save2Click();
  void AddRevisionTag(bool toDo);
  void NewPage(bool equation);
  static int ImageOfState(int state) { return state == 2 ? niToDo : state == 1 ? niOutdated : niCurrent; }
  static int ImageOf(const QTreeWidgetItem* node);
  bool SourceChanged() const;

  const std::string& HelpKW() const { return FHelpKW; }
  const std::string& Path() const { return FPath; }
  const std::string& OldText() const { return FOldText; }
  // The time revision tags are measured against and dated with (tests).
  std::chrono::system_clock::time_point Now = {};

  QLineEdit* Edit1;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* Memo2;
  QTreeWidget* TreeView1;
  QPushButton* MakeAll;
  QTextBrowser* WebBrowser1;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void LoadPage(const std::string& FileName, bool always);
  // Asks whether to save a changed source; false when the user cancels.
  bool AskSave(QTreeWidgetItem* node);
  std::chrono::system_clock::time_point Time() const;

  std::string FHelpKW;
  std::string FPath;
  std::string FOldText;
  bool FBlockTreeChange = false;
};

}  // namespace vsk
