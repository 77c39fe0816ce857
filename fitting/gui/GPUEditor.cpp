/*
 * Edits the OpenCL sources of a program table that the window refers to but does not own. Tree
 * nodes carry table indices; choosing one loads its entry into the controls, and their change
 * handlers write each edit straight back to the table. RebuildTree replays the refresh step by
 * step, and ProgsRefresh adds one node per step. Two switches, one for edits and one for the tree,
 * keep changes made by the program from being taken for the user's. The refresh callback is set
 * when the window is shown and removed in its destructor.
 */
#include "fitting/gui/GPUEditor.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <array>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "fitting/opencl/ProgramStore.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace vsk {

namespace {

// The table keeps its source text and compiler messages in code page 1252 while the editor works
// in Unicode, so text is converted on the way in and, by ToAnsi, on the way back.
QString FromAnsi(const std::string& text) { return QString::fromStdString(Cp1252ToUtf8(text)); }
std::string ToAnsi(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

// The four node images: compiled (green), include file (grey page), failed although listed (red),
// not listed for this product (pale blue).
QIcon NodeIcon(int image) {
  // Drawn once, at the first call, since pixmaps need the running GUI application. The order must
  // match the image numbers used as index.
  static const std::array<QIcon, 4> all = [] {
    auto make = [](const QColor& fill, bool page) {
      QPixmap pixmap(16, 16);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setPen(fill.darker(150));
      p.setBrush(fill);
      if (page)
        p.drawRect(3, 1, 10, 13);
      else
        p.drawEllipse(2, 2, 12, 12);
      // The painter has to let go of the pixmap before the icon copies it.
      p.end();
      return QIcon(pixmap);
    };
    return std::array<QIcon, 4>{make(QColor(40, 170, 60), false), make(QColor(170, 170, 170), true),
                                make(QColor(210, 40, 40), false), make(QColor(150, 180, 220), false)};
  }();
  return all[static_cast<size_t>(image)];
}

QsciScintilla* MakeEditor(QWidget* parent, int pointSize) {
  auto* editor = new QsciScintilla(parent);
  auto* lexer = new QsciLexerCPP(editor);
  QFont font("DejaVu Sans Mono", pointSize);
  lexer->setDefaultFont(font);
  lexer->setFont(font);
  editor->setLexer(lexer);
  editor->setUtf8(true);
  editor->setAutoIndent(true);
  editor->setTabWidth(2);
  editor->setIndentationsUseTabs(false);  // tabs to spaces
  editor->setTabIndents(true);            // smart tabs
  editor->setMarginType(0, QsciScintilla::NumberMargin);
  editor->setMarginLineNumbers(0, true);
  // Room for line numbers of five digits.
  editor->setMarginWidth(0, QFontMetrics(font).horizontalAdvance("00000") + 6);
  editor->setMarginsBackgroundColor(QColor(235, 235, 245));
  // One selection at a time; dragging with Alt held selects a rectangle.
  editor->SendScintilla(QsciScintilla::SCI_SETMULTIPLESELECTION, 0);
  editor->SendScintilla(QsciScintilla::SCI_SETRECTANGULARSELECTIONMODIFIER, QsciScintilla::SCMOD_ALT);
  return editor;
}

// Every line end as CR LF.
std::string WithCRLF(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of an existing CR LF pair so that it is not doubled: "a\r\nb\rc\n" becomes
      // "a\r\nb\r\nc\r\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TGPU_Editor::TGPU_Editor(TProgs& progs, QWidget* parent) : QMainWindow(parent), FProgs(progs) {
  setObjectName("GPU_Editor");
  setWindowTitle("GPU_Editor");
  resize(1400, 800);

  FIndicator = menuBar()->addAction("Errors");
  FIndicator->setVisible(false);
  QMenu* file = menuBar()->addMenu("File");
  connect(file->addAction("New CL"), &QAction::triggered, this, [this] { NewCLClick(false); });
  connect(file->addAction("Import"), &QAction::triggered, this, [this] { NewCLClick(true); });
  connect(file->addAction("Remove"), &QAction::triggered, this, [this] { Remove1Click(); });
  QMenu* edit = menuBar()->addMenu("Edit");
  connect(edit->addAction("Find"), &QAction::triggered, this, [this] {
    // The menu entry only carries the selected text to the search field; Return, the button or
    // Find Next starts the search.
    FEdit3->setText(FSynEdit->selectedText());
    FEdit3->setFocus();
  });
  connect(edit->addAction("Find Next"), &QAction::triggered, this, [this] { Find(FEdit3->text()); });
  QMenu* project = menuBar()->addMenu("Project");
  connect(project->addAction("Compile"), &QAction::triggered, this, [this] { CompileClick(); });
  connect(project->addAction("Save to Unit"), &QAction::triggered, this, [this] { SaveClick(); });
  connect(project->addAction("View as Unit"), &QAction::triggered, this, [this] { ViewAsUnitClick(); });

  auto* split = new QSplitter(Qt::Horizontal, this);
  FDependencyViewer = new QTreeWidget(split);
  FDependencyViewer->setHeaderHidden(true);
  FDependencyViewer->setObjectName("DependencyViewer");

  auto* right = new QSplitter(Qt::Vertical, split);
  auto* panel2 = new QWidget(right);
  auto* panelLayout = new QVBoxLayout(panel2);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  auto* fields = new QHBoxLayout;
  FEdit1 = new QLineEdit(panel2);
  FEdit2 = new QLineEdit(panel2);
  FCBProdNames = new QListWidget(panel2);
  FCBProdNames->setFlow(QListView::LeftToRight);
  FCBProdNames->setWrapping(true);
  FCBProdNames->setFixedHeight(QFontMetrics(font()).height() * 2 + 8);
  for (const char* name : SWProducts) {
    auto* item = new QListWidgetItem(name, FCBProdNames);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  fields->addWidget(new QLabel("File", panel2));
  fields->addWidget(FEdit1, 2);
  fields->addWidget(new QLabel("Identifier", panel2));
  fields->addWidget(FEdit2, 2);
  fields->addWidget(FCBProdNames, 3);
  panelLayout->addLayout(fields);
  auto* search = new QHBoxLayout;
  FEdit3 = new QLineEdit(panel2);
  FButton1 = new QPushButton("Find", panel2);
  search->addWidget(FEdit3);
  search->addWidget(FButton1);
  panelLayout->addLayout(search);
  FSynEdit = MakeEditor(panel2, 12);
  panelLayout->addWidget(FSynEdit, 1);
  FMsgMemo = new QPlainTextEdit(right);
  FMsgMemo->setReadOnly(true);
  right->addWidget(panel2);
  right->addWidget(FMsgMemo);
  right->setStretchFactor(0, 4);
  right->setStretchFactor(1, 1);
  split->addWidget(FDependencyViewer);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 4);
  // Room for the longer file names of the table beside the editor.
  split->setSizes({280, 1120});
  setCentralWidget(split);

  // Connected after the controls are built, so that setting the initial check marks above does not
  // reach CBProdNamesClick.
  connect(FDependencyViewer, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node, QTreeWidgetItem*) { DependencyViewerChange(node); });
  connect(FSynEdit, &QsciScintilla::textChanged, this, [this] { CodeChange(); });
  connect(FEdit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(FEdit2, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(FCBProdNames, &QListWidget::itemChanged, this, [this] { CBProdNamesClick(); });
  connect(FButton1, &QPushButton::clicked, this, [this] { Find(FEdit3->text()); });
  connect(FEdit3, &QLineEdit::returnPressed, this, [this] { Find(FEdit3->text()); });

  // The file questions are replaceable functions; an empty path means that the user cancelled.
  AskImportFile = [this] { return QFileDialog::getOpenFileName(this, "Import", QString(), "*.cl (*.cl)"); };
  AskExportFile = [this] {
    return QFileDialog::getSaveFileName(this, "Export", QString(), "C++ source (*.cpp)");
  };
}

// The callback captures this window, while the table may live on, so it must not be called after
// this point.
TGPU_Editor::~TGPU_Editor() { FProgs.SetOnRefresh(nullptr); }

QAction* TGPU_Editor::Action(const QString& caption) const {
  // Looks at the captions in the menu bar first and then one level below each, which also finds
  // the bare "Errors" entry. Null if no caption is equal.
  for (QAction* menu : menuBar()->actions()) {
    if (menu->text() == caption) return menu;
    if (menu->menu() != nullptr)
      for (QAction* a : menu->menu()->actions())
        if (a->text() == caption) return a;
  }
  return nullptr;
}

void TGPU_Editor::showEvent(QShowEvent* event) {
  FProgs.SetOnRefresh([this](TProgs& progs) {
    // Tree items may be touched on the window's thread only; there each refresh step is shown as
    // it happens.
    if (QThread::currentThread() == thread()) {
      ProgsRefresh();
    } else if (progs.LastCompiled() == progs.Count() - 1) {
      // A compile on another thread: the tree is rebuilt once it is done, on this one.
      QMetaObject::invokeMethod(this, [this] { RebuildTree(); }, Qt::QueuedConnection);
    }
  });
  // Catches up on changes made to the table before the callback was set.
  RebuildTree();
  QMainWindow::showEvent(event);
}

void TGPU_Editor::RebuildTree() {
  // Starts at -1, the step that empties the tree. With three entries the steps are -1, 0, 1, 2,
  // and each from 0 on appends one node.
  for (int32_t i = -1; i < FProgs.Count(); ++i) {
    FProgs.SetLastCompiled(i);
    ProgsRefresh();
  }
}

void TGPU_Editor::ProgsRefresh() {
  // Clearing the tree and choosing a node change the current item; with the switch off this does
  // not reload the editor.
  DepChangeOff();
  const int32_t i = FProgs.LastCompiled();
  if (i < 0) {
    FDependencyViewer->clear();
    FLastUpdateIndex = -1;
    FIndicator->setVisible(false);
  } else if (i < FProgs.Count()) {
    const TProgEntry e = FProgs.ProgEntry(i);
    auto* node = new QTreeWidgetItem(FDependencyViewer, {QString::fromStdString(e.FileName)});
    node->setData(0, kIndexRole, i);
    // The tests below run in order of precedence: an include file is not compiled by itself, so it
    // is recognised before the compile result counts. What passes no test keeps this value.
    int image = niNotListed;
    if (e.Ident == PROG_NOCOMPILE)
      image = niInclude;
    else if (e.Compiled)
      image = niCompiled;
    else if (e.isListed)
      image = niFailed;
    // One failure is enough to show the indicator, and later good entries do not hide it; the -1
    // step does.
    if (image == niFailed) FIndicator->setVisible(true);
    node->setData(0, kImageRole, image);
    node->setIcon(0, NodeIcon(image));
    // The include list holds the indices of the last include resolution; a removal since then
    // may have moved them beyond the table.
    for (const int32_t j : e.Includes) {
      if (j < 0 || j >= FProgs.Count()) continue;
      auto* child = new QTreeWidgetItem(node, {QString::fromStdString(FProgs.FileName(j))});
      child->setData(0, kIndexRole, j);
      child->setData(0, kImageRole, static_cast<int>(niInclude));
      child->setIcon(0, NodeIcon(niInclude));
    }
    // The selection is restored by file name, because a removal shifts the indices.
    if (e.FileName == FSelectedFilename) FDependencyViewer->setCurrentItem(node);
    FDependencyViewer->viewport()->update();
    FLastUpdateIndex = FProgs.Count() - 1;
  }
  DepChangeOn();
}

int32_t TGPU_Editor::SelectedIndex() const {
  // The node below an entry carries the index of the include file itself, so edits made there go
  // to that file's own entry.
  QTreeWidgetItem* node = FDependencyViewer->currentItem();
  return node != nullptr ? node->data(0, kIndexRole).toInt() : -1;
}

void TGPU_Editor::DependencyViewerChange(QTreeWidgetItem* node) {
  if (!IsDepChangeOn() || node == nullptr) return;
  const int32_t n = node->data(0, kIndexRole).toInt();
  if (n < 0 || n >= FProgs.Count()) {
    FMsgMemo->clear();
    return;
  }
  const TProgEntry e = FProgs.ProgEntry(n);
  // Filling the controls fires their change handlers. Without the switch, setting the file name
  // would run Edit1Change, which would store the previous entry's identifier, still in FEdit2, in
  // the new one.
  EdChangeOff();
  FEdit1->setText(QString::fromStdString(e.FileName));
  FEdit2->setText(QString::fromStdString(e.IdentAsString));
  if (!e.SWProds.empty())
    for (int k = 0; k < FCBProdNames->count(); ++k) {
      QListWidgetItem* item = FCBProdNames->item(k);
      const bool listed = std::find(e.SWProds.begin(), e.SWProds.end(), item->text().toStdString()) != e.SWProds.end();
      item->setCheckState(listed ? Qt::Checked : Qt::Unchecked);
    }
  FMsgMemo->setPlainText(FromAnsi(e.CompilerMessages));
  FSynEdit->setText(FromAnsi(e.EditedCode));
  // Remembered so that ProgsRefresh can choose the same entry again after a rebuild.
  FSelectedFilename = e.FileName;
  EdChangeOn();
}

void TGPU_Editor::CodeChange() {
  const int32_t n = SelectedIndex();
  // Text loaded by DependencyViewerChange is ignored here, as is typing while no node is chosen.
  if (!IsEdChangeOn() || n < 0 || n >= FProgs.Count()) return;
  FProgs.SetEditedCode(n, ToAnsi(FSynEdit->text()));
}

void TGPU_Editor::Edit1Change() {
  const int32_t n = SelectedIndex();
  if (!IsEdChangeOn() || n < 0 || n >= FProgs.Count()) return;
  // The current item cannot be null here: n came from it, and SelectedIndex gives -1 without one.
  FDependencyViewer->currentItem()->setText(0, FEdit1->text());
  FProgs.SetFileName(n, FEdit1->text().toStdString());
  FProgs.SetIdentAsString(n, FEdit2->text().toStdString());
}

void TGPU_Editor::CBProdNamesClick() {
  const int32_t n = SelectedIndex();
  if (!IsEdChangeOn() || n < 0 || n >= FProgs.Count()) return;
  std::vector<std::string> products;
  // The list is collected anew from all check marks at each change, in the order of the list box.
  for (int k = 0; k < FCBProdNames->count(); ++k)
    if (FCBProdNames->item(k)->checkState() == Qt::Checked)
      products.push_back(FCBProdNames->item(k)->text().toStdString());
  FProgs.SetSWProds(n, std::move(products));
}

void TGPU_Editor::NewCLClick(bool import) {
  if (import) {
    const QString path = AskImportFile ? AskImportFile() : QString();
    // Cancelling the file dialog leaves the table and the tree untouched.
    if (path.isEmpty()) return;
    FProgs.New(path.toStdString());
  } else {
    FProgs.New();
  }
  RebuildTree();
}

void TGPU_Editor::Remove1Click() {
  const int32_t n = SelectedIndex();
  if (n < 0 || n >= FProgs.Count()) return;
  const QString question = "Remove \"" + QString::fromStdString(FProgs.FileName(n)) + "\"?";
  // Cancel is the default button, so pressing Return by habit removes nothing; only Yes goes on.
  if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                           QMessageBox::Cancel) != QMessageBox::Yes)
    return;
  FProgs.Remove(n);
  // The entries behind the removed one have moved up, so the indices stored in the nodes must be
  // renewed.
  RebuildTree();
}

void TGPU_Editor::CompileClick() {
  FMsgMemo->clear();
  if (OpenCLDevice() == nullptr) {
    FMsgMemo->setPlainText("No OpenCL device: nothing was compiled.");
    return;
  }
  FProgs.Refresh(false, "");
  // ProgsRefresh suppresses selection changes, so the new compiler messages have to be loaded
  // explicitly. With no node chosen the call returns at once.
  DependencyViewerChange(FDependencyViewer->currentItem());
}

void TGPU_Editor::SaveClick() {
  // Only the store writes the module, and only where a development build names it: never into
  // an installation.
  if (SourceUnitName.empty()) {
    QMessageBox::information(this, windowTitle(),
                             "This build names no source module of the program table: nothing was saved. "
                             "\"View as Unit\" shows the module and exports it to a file of your choice.");
    return;
  }
  // Notes whether the store put its question at all; if it did not, no error is reported below.
  bool asked = false;
  const bool saved = FProgs.Save([this, &asked](const std::string& question) {
    asked = true;
    return QMessageBox::question(this, windowTitle(), QString::fromStdString(question)) == QMessageBox::Yes;
  });
  if (!saved && asked && FProgs.HasFileListChange())
    QMessageBox::critical(this, windowTitle(),
                          "Could not write \"" + QString::fromStdString(SourceUnitName) + "\".");
}

void TGPU_Editor::ViewAsUnitClick() {
  // FUnitText is what Export writes. It starts as the generated module, made from the table as it
  // stands now.
  FUnitText = FProgs.MakeUnit();
  QDialog form(this);
  form.setObjectName("UnitForm");
  form.setWindowTitle("Source module");
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  auto* exportButton = new QPushButton("Export", &form);
  top->addWidget(exportButton);
  top->addStretch(1);
  layout->addLayout(top);
  QsciScintilla* editor = MakeEditor(&form, 16);
  editor->setObjectName("UnitEditor");
  editor->setText(FromAnsi(FUnitText));
  layout->addWidget(editor, 1);
  // Connected after the text is set, so an unedited module keeps its generated text without a
  // round trip through the editor. Edits made here change FUnitText only, not the program table.
  connect(editor, &QsciScintilla::textChanged, &form, [this, editor] { FUnitText = ToAnsi(editor->text()); });
  connect(exportButton, &QPushButton::clicked, &form, [this, &form] { ExClick(&form); });
  form.setWindowState(Qt::WindowMaximized);
  // Blocks until the form is closed, which keeps the local form valid for the handlers that refer
  // to it.
  form.exec();
}

void TGPU_Editor::ExClick(QWidget* parent) {
  const QString path = AskExportFile ? AskExportFile() : QString();
  if (path.isEmpty()) return;
  std::string error;
  // The editor may hold mixed line ends, so they are made uniform just before writing. The text is
  // already in code page 1252, and a failure is reported with its reason.
  if (!WriteFileAtomically(path.toStdString(), WithCRLF(FUnitText), &error))
    QMessageBox::critical(parent, windowTitle(), "Could not write \"" + path + "\": " + QString::fromStdString(error));
}

bool TGPU_Editor::Find(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  // Searches for plain text, ignoring case and accepting parts of words, forward from the cursor.
  // A repeated call therefore finds the next match, and it does not wrap round: after the last
  // match the result is false.
  const bool found = FSynEdit->findFirst(trimmed, false, false, false, false, true);
  FSynEdit->setFocus();
  return found;
}

namespace {
TGPU_Editor*& EditorSlot() {
  static TGPU_Editor* editor = nullptr;
  return editor;
}
}  // namespace

TGPU_Editor& GPUEditor() {
  // The single window works on the shared table from GPUProgs. It has no parent, so FreeGPUEditor
  // has to delete it.
  if (EditorSlot() == nullptr) EditorSlot() = new TGPU_Editor(GPUProgs());
  return *EditorSlot();
}

void FreeGPUEditor() {
  delete EditorSlot();
  // Reset so that a later GPUEditor call makes a new window instead of returning the deleted one.
  EditorSlot() = nullptr;
}

}  // namespace vsk
