/*
 * Splits a text into lines and each line at its bars, then feeds every line to two views at once:
 * a text memo and a tree in which lines with the same leading parts share their nodes. SetList
 * empties both views and refills them through AddLineToTree, which can also be called alone to
 * append one item. A line counter per memo is kept along the way, because an empty memo can't tell
 * "no line" from "one empty line". Export reads the memo as it stands, so text edited by hand is
 * written too.
 */
#include "analysis/gui/ListToDo.h"

#include <QFileDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "foundation/gui/Prompt.h"
#include "platform/AtomicFile.h"

namespace vsk {

namespace {

// The lines of a text as a list of lines reads them: CR LF, LF or CR end a line, and a text that
// ends with a line end has no empty line after it.
std::vector<std::string> SplitLines(const std::string& text) {
  // For example "a\r\n\r\nb\n" gives "a", "" and "b": each CR LF pair counts once, and the empty
  // line between is kept.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Only a last line without a line end is still pending here.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> SplitParts(const std::string& line) {
  std::vector<std::string> parts;
  if (line.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    parts.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

// Returns a reference to one function shared by all windows, so assigning to it replaces the
// dialogue everywhere until it is assigned again.
std::function<std::string(QWidget*)>& TListToDo::ChooseExportFile() {
  static std::function<std::string(QWidget*)> choose = [](QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("*.txt");
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  return choose;
}

TListToDo::TListToDo(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("ToDo List Export");
  resize(600, 500);
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu("File");
  FExportToDo = file->addAction("Export ToDo as ASCII...");
  FExportDone = file->addAction("Export Done as ASCII...");
  layout->setMenuBar(menu);
  connect(FExportToDo, &QAction::triggered, this, [this] { ExportReportasASCII1Click(); });
  connect(FExportDone, &QAction::triggered, this, [this] { ExportDoneasASCII1Click(); });

  FPages = new QTabWidget(this);
  FTree = new QTreeWidget;
  FTree->setHeaderHidden(true);
  FPages->addTab(FTree, "Overview");
  FToDoMemo = new QPlainTextEdit;
  FToDoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FPages->addTab(FToDoMemo, "ToDo As Text");
  FDoneMemo = new QPlainTextEdit;
  FDoneMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FPages->addTab(FDoneMemo, "Done As Text");
  layout->addWidget(FPages);
}

TListToDo::~TListToDo() = default;

void TListToDo::SetList(const std::string& Value) {
  FList = Value;
  FToDoMemo->clear();
  FDoneMemo->clear();
  FToDoLines = FDoneLines = 0;
  FTree->clear();
  new QTreeWidgetItem(FTree, QStringList{"TODO"});
  new QTreeWidgetItem(FTree, QStringList{"DONE"});
  for (const std::string& line : SplitLines(Value)) AddLineToTree(line);
  FTree->topLevelItem(0)->setExpanded(true);
}

void TListToDo::AddLineToTree(const std::string& Line) {
  const std::vector<std::string> parts = SplitParts(Line);
  const bool toDo = !parts.empty() && parts.front() == "TODO";
  QPlainTextEdit* memo = toDo ? FToDoMemo : FDoneMemo;
  int32_t& lines = toDo ? FToDoLines : FDoneLines;
  // An edit's own append puts an empty first line into the empty first block, so that it would
  // be lost: every line after the first starts a line of its own.
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText((lines++ > 0 ? QString("\n") : QString()) + QString::fromStdString(Line));
  QTreeWidgetItem* current = nullptr;
  for (const std::string& part : parts) {
    const QString text = QString::fromStdString(part);
    const int count = current ? current->childCount() : FTree->topLevelItemCount();
    QTreeWidgetItem* match = nullptr;
    for (int i = count - 1; i >= 0 && !match; --i) {
      QTreeWidgetItem* node = current ? current->child(i) : FTree->topLevelItem(i);
      if (node->text(0) == text) match = node;
    }
    if (!match)
      match = current ? new QTreeWidgetItem(current, QStringList{text})
                      : new QTreeWidgetItem(FTree, QStringList{text});
    current = match;
  }
}

bool TListToDo::ExportMemo(QPlainTextEdit* Memo) {
  // An unset function counts as a cancelled dialogue.
  const std::string path = ChooseExportFile() ? ChooseExportFile()(this) : std::string();
  if (path.empty()) return false;
  std::string text;
  const QString shown = Memo->toPlainText();
  // Splitting an empty text still yields one empty line. The counter tells whether that line was
  // really added and is written as a bare line end, or the memo is empty and the file gets no
  // content.
  const bool none = shown.isEmpty() && (Memo == FToDoMemo ? FToDoLines : FDoneLines) == 0;
  if (!none)
    for (const QString& line : shown.split('\n')) text += line.toStdString() + "\r\n";
  std::string error;
  if (!WriteFileAtomically(path, text, &error)) {
    PromptMessage(mtError, QString::fromStdString("The list could not be written: " + error), this);
    return false;
  }
  return true;
}

bool TListToDo::ExportReportasASCII1Click() {
  return ExportMemo(FToDoMemo);
}

bool TListToDo::ExportDoneasASCII1Click() {
  return ExportMemo(FDoneMemo);
}

}  // namespace vsk
