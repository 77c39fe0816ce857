// The kernel editor on a small table of three entries (a program built for this product, one
// not listed for it with its include file): the tree and its images, edits reaching the table,
// a failing compile, new, imported and removed entries, find, and the source module's export.

#include "fitting/gui/GPUEditor.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fitting/opencl/ProgramStore.h"
#include "foundation/HandOver.h"
#include "platform/Cp1252.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Runs `answer` on the next modal window that opens (a message box or a form), from the event
// loop that its exec() runs.
void OnNextModal(std::function<void(QWidget*)> answer) {
  // The timer has no parent and deletes itself once it has found a window. Call this before the
  // action that opens the window: the action blocks in exec(), and only the event loop running
  // there lets the timer fire.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before answering, because the answer may let events run and a second timeout would
      // then answer the same window again. deleteLater is needed since the timer is still emitting
      // the signal that runs this lambda; deleting it here would destroy the lambda and its
      // captured answer while in use.
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start(10);
}

// The text is copied before the click, because the click ends the box. A string passed in `text`
// must live until the triggered action has returned.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  OnNextModal([button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    if (text) *text = box->text();
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  });
}

// Binary mode keeps the bytes as they are stored, which the check of line ends and of the code
// page relies on. A file that can't be opened gives an empty string, so callers check for that
// first.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own table, cache folder and editor, so edits and removals don't reach the
// next test. The editor is built on a reference to Progs and must go before it; Editor is
// therefore declared last and also reset in TearDown.
class GPUEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(VSK_TSAN)
    // The editor runs on the GUI thread alone; the thread checker would see only Qt's own
    // uninstrumented pool under its drawing.
    GTEST_SKIP() << "GUI thread only";
#endif
    test::StartOpenCL();
    ASSERT_NE(OpenCLDevice(), nullptr);
    Progs.SetUseProgCache(true);
    Progs.SetProgCacheFolder((Folder.Path() / "cache").string());
    ASSERT_TRUE(Progs.Refresh(true, "no product"));
    // Runs from the end, since removing an entry moves the later ones down by one. Going up, the
    // entry after a removed one would be skipped: with 2 removed, the old 3 becomes 2 while the
    // loop goes on to 3.
    for (int32_t i = Progs.Count() - 1; i >= 0; --i) {
      const std::string& name = Progs.FileName(i);
      if (name != "gputest.cl" && name != "TEST_cholesky.cl" && name != "cholesky.cl") Progs.Remove(i);
    }
    ASSERT_EQ(Progs.Count(), 3);
    // With false the removals stay in force: the tree test still finds three entries after this
    // call. The editor is created only now, so that its first tree shows the trimmed table.
    Progs.Refresh(false, "");
    Editor = std::make_unique<TGPU_Editor>(Progs);
    Editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor.get()));
  }
  void TearDown() override { Editor.reset(); }

  // Gives -1 for a name that is not in the table, which the removal test uses as its proof. An
  // index is good only until an entry before it is removed.
  int32_t IndexOf(const std::string& name) const {
    for (int32_t i = 0; i < Progs.Count(); ++i)
      if (Progs.FileName(i) == name) return i;
    return -1;
  }
  // Without the recursive flag findItems looks at top-level nodes alone, so "cholesky.cl" gives
  // the entry itself and not the child of the same name under "TEST_cholesky.cl". Tests look a
  // node up again after an action that rebuilds the tree instead of keeping the old pointer.
  QTreeWidgetItem* Node(const QString& caption) const {
    const auto found = Editor->DependencyViewer()->findItems(caption, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  void ClickNode(QTreeWidgetItem* node) {
    QTreeWidget* tree = Editor->DependencyViewer();
    // The click goes to the viewport because visualItemRect is given in its coordinates and a
    // scroll area takes its mouse events there.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
  }
  static int Image(QTreeWidgetItem* node) { return node->data(0, TGPU_Editor::kImageRole).toInt(); }

  test::TempFolder Folder;
  TProgs Progs;
  std::unique_ptr<TGPU_Editor> Editor;
};

TEST_F(GPUEditorTest, TheTreeShowsEveryEntryWithItsIncludesAndCompileState) {
  QTreeWidget* tree = Editor->DependencyViewer();
  EXPECT_EQ(Editor->windowTitle(), "GPU_Editor");
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  QTreeWidgetItem* built = Node("gputest.cl");
  QTreeWidgetItem* unlisted = Node("TEST_cholesky.cl");
  QTreeWidgetItem* include = Node("cholesky.cl");
  // The three nodes are dereferenced from here on, so a missing one has to end the test.
  ASSERT_TRUE(built && unlisted && include);
  EXPECT_EQ(Image(built), TGPU_Editor::niCompiled);
  EXPECT_EQ(Image(unlisted), TGPU_Editor::niNotListed);
  EXPECT_EQ(Image(include), TGPU_Editor::niInclude);
  ASSERT_EQ(unlisted->childCount(), 1);
  EXPECT_EQ(unlisted->child(0)->text(0), "cholesky.cl");
  EXPECT_EQ(Image(unlisted->child(0)), TGPU_Editor::niInclude);
  // A child carries the table index of the included entry, not its position below the parent, so
  // the child and the top-level node of an include lead to the same source.
  EXPECT_EQ(unlisted->child(0)->data(0, TGPU_Editor::kIndexRole).toInt(), IndexOf("cholesky.cl"));
  // A program not listed for this product raises no error.
  EXPECT_FALSE(Editor->ErrorsIndicator()->isVisible());

  ClickNode(built);
  const int32_t n = IndexOf("gputest.cl");
  EXPECT_EQ(Editor->Edit1()->text(), "gputest.cl");
  EXPECT_EQ(Editor->Edit2()->text(), "PROG_GPUTEST");
  // The table holds Windows-1252 bytes and the editor Unicode text; both sides are brought to
  // UTF-8 to be comparable.
  EXPECT_EQ(Editor->SynEdit()->text().toStdString(), Cp1252ToUtf8(Progs.EditedCode(n)));
  EXPECT_EQ(Editor->MsgMemo()->toPlainText().toStdString(), Progs.ProgEntry(n).CompilerMessages);
  QListWidget* products = Editor->CBProdNames();
  ASSERT_EQ(products->count(), 4);
  const char* names[4] = {"Veskaron", "SelkFlim", "SelkISM", "SelkFCS"};
  const Qt::CheckState states[4] = {Qt::Checked, Qt::Checked, Qt::Unchecked, Qt::Unchecked};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(products->item(k)->text(), names[k]);
    EXPECT_EQ(products->item(k)->checkState(), states[k]) << names[k];
  }

  // The nodes' images are drawn in their own colours: green for a built program.
  const QImage picture = tree->viewport()->grab().toImage();
  const QRect icon = tree->visualItemRect(built);
  bool green = false;
  // Walks along the middle of the row and stops at the first green pixel within 40, so the exact
  // place of the icon doesn't matter. The limits allow for shades at its edges: (0, 160, 0)
  // passes, while a white background (255, 255, 255) fails on red and blue.
  for (int x = icon.left(); x < icon.left() + 40 && !green; ++x) {
    const QColor c = picture.pixelColor(x, icon.center().y());
    green = c.green() > 140 && c.red() < 90 && c.blue() < 110;
  }
  EXPECT_TRUE(green);
  test::SaveRender(Editor->grab().toImage(), "gpu_editor");
}

TEST_F(GPUEditorTest, EditsOfSourceNameIdentifierAndProductsChangeTheTable) {
  const int32_t n = IndexOf("gputest.cl");
  ClickNode(Node("gputest.cl"));
  QsciScintilla* code = Editor->SynEdit();
  code->setFocus();
  // The caret goes to the start so that the typed characters become the first bytes of the stored
  // source, where the check looks for them.
  code->SendScintilla(QsciScintilla::SCI_DOCUMENTSTART);
  QTest::keyClicks(code, "//µ");
  EXPECT_EQ(Progs.EditedCode(n).rfind("//\xB5", 0), 0u) << "stored in the 8-bit code page";

  QLineEdit* name = Editor->Edit1();
  // With everything selected the first key replaces the old name; otherwise the typed text would
  // be added to it.
  name->selectAll();
  QTest::keyClicks(name, "renamed.cl");
  EXPECT_EQ(Progs.FileName(n), "renamed.cl");
  ASSERT_NE(Node("renamed.cl"), nullptr) << "the node is renamed at once";
  QLineEdit* ident = Editor->Edit2();
  ident->selectAll();
  QTest::keyClicks(ident, "PROG_FFT");
  EXPECT_EQ(Progs.IdentAsString(n), "PROG_FFT");

  QListWidget* products = Editor->CBProdNames();
  products->setFocus();
  // Setting the current row only moves the focus within the list; the space key toggles the check
  // mark of that row. From on, on, off, off, toggling rows 0 and 3 gives off, on, off, on, hence
  // SelkFlim and SelkFCS.
  products->setCurrentRow(0);
  QTest::keyClick(products, Qt::Key_Space);  // Veskaron off
  products->setCurrentRow(3);
  QTest::keyClick(products, Qt::Key_Space);  // SelkFCS on
  EXPECT_EQ(Progs.ProgEntry(n).SWProds, (std::vector<std::string>{"SelkFlim", "SelkFCS"}));

  // The next rebuild does not reselect the renamed node: the remembered name is the old one.
  Editor->RebuildTree();
  EXPECT_EQ(Editor->DependencyViewer()->currentItem(), nullptr);
}

TEST_F(GPUEditorTest, AFailingKernelShowsItsErrorsAfterCompile) {
  const int32_t n = IndexOf("gputest.cl");
  ClickNode(Node("gputest.cl"));
  // The missing operand after the equals sign is a syntax error whatever the device. The text
  // reaches the table through setText alone, without a key being pressed.
  Editor->SynEdit()->setText("__kernel void broken(__global float* a) { a[0] = ; }");
  EXPECT_EQ(Progs.EditedCode(n), "__kernel void broken(__global float* a) { a[0] = ; }");
  Editor->Action("Compile")->trigger();
  // Looked up anew, since compiling may have replaced the nodes of the tree.
  QTreeWidgetItem* node = Node("gputest.cl");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Image(node), TGPU_Editor::niFailed);
  EXPECT_TRUE(Editor->ErrorsIndicator()->isVisible());
  EXPECT_EQ(Editor->DependencyViewer()->currentItem(), node) << "the shown entry stays selected";
  EXPECT_FALSE(Editor->MsgMemo()->toPlainText().trimmed().isEmpty()) << "its compiler messages";
  EXPECT_FALSE(Progs.ProgEntry(n).Compiled);

  // Mended, it builds again and the indicator goes.
  Editor->SynEdit()->setText("__kernel void mended(__global float* a) { a[0] = 1.0f; }");
  Editor->Action("Compile")->trigger();
  EXPECT_EQ(Image(Node("gputest.cl")), TGPU_Editor::niCompiled);
  EXPECT_FALSE(Editor->ErrorsIndicator()->isVisible());
}

TEST_F(GPUEditorTest, NewImportAndRemoveRebuildTheTree) {
  QTreeWidget* tree = Editor->DependencyViewer();
  Editor->Action("New CL")->trigger();
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  ASSERT_NE(Node("new.cl"), nullptr);
  // A new entry has the identifier PROG_NOCOMPILE and is shown with the image of an include, not
  // as a failed program.
  EXPECT_EQ(Image(Node("new.cl")), TGPU_Editor::niInclude);
  EXPECT_EQ(Progs.IdentAsString(Progs.Count() - 1), "PROG_NOCOMPILE");

  const std::filesystem::path file = Folder.Path() / "mine.cl";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the import reads it.
  std::ofstream(file) << "__kernel void k() {}\n";
  Editor->AskImportFile = [] { return QString(); };  // cancelled
  Editor->Action("Import")->trigger();
  EXPECT_EQ(tree->topLevelItemCount(), 4);
  // Replacing this function keeps a file dialog from opening, which would block the test.
  Editor->AskImportFile = [file] { return QString::fromStdString(file.string()); };
  Editor->Action("Import")->trigger();
  ASSERT_NE(Node("mine.cl"), nullptr);
  EXPECT_EQ(Progs.EditedCode(Progs.Count() - 1), "__kernel void k() {}\n");

  // Removing asks; only Yes removes.
  ClickNode(Node("mine.cl"));
  QString question;
  // The answer has to be set up before the trigger, because the trigger returns only when the box
  // has been closed.
  AnswerNextBox(QMessageBox::No, &question);
  Editor->Action("Remove")->trigger();
  EXPECT_EQ(question, "Remove \"mine.cl\"?");
  // Three entries from the set-up, new.cl and mine.cl make five; the answer No leaves them all.
  EXPECT_EQ(tree->topLevelItemCount(), 5);
  AnswerNextBox(QMessageBox::Yes);
  Editor->Action("Remove")->trigger();
  EXPECT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(Node("mine.cl"), nullptr);
  EXPECT_EQ(IndexOf("mine.cl"), -1);
  // The editor keeps its text, but no node is selected: typing changes no entry.
  EXPECT_EQ(Editor->SynEdit()->text(), "__kernel void k() {}\n");
  EXPECT_EQ(tree->currentItem(), nullptr);
  // The sources of all entries are kept, not just one, because a stray edit could land in
  // whichever entry a stale index points to.
  std::vector<std::string> before;
  for (int32_t i = 0; i < Progs.Count(); ++i) before.push_back(Progs.EditedCode(i));
  QTest::keyClicks(Editor->SynEdit(), "x");
  for (int32_t i = 0; i < Progs.Count(); ++i) EXPECT_EQ(Progs.EditedCode(i), before[static_cast<size_t>(i)]);

  // Removing an entry others include leaves no child pointing beyond the table.
  ClickNode(Node("cholesky.cl"));
  AnswerNextBox(QMessageBox::Yes);
  Editor->Action("Remove")->trigger();
  // Of the four entries three are left, so a child may carry 2 at most. An index kept from before
  // the removal could be 3 and would read past the end.
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
      EXPECT_LT(tree->topLevelItem(i)->child(c)->data(0, TGPU_Editor::kIndexRole).toInt(), Progs.Count());
}

TEST_F(GPUEditorTest, FindIgnoresCaseAndDoesNothingForBlanks) {
  ClickNode(Node("gputest.cl"));
  QsciScintilla* code = Editor->SynEdit();
  code->setText("alpha\nBeta\nbeta\n");
  code->setCursorPosition(0, 0);
  QLineEdit* what = Editor->Edit3();
  what->setText("   ");
  QTest::mouseClick(Editor->FindButton(), Qt::LeftButton);
  EXPECT_FALSE(code->hasSelectedText());
  what->setText(" beta ");
  QTest::mouseClick(Editor->FindButton(), Qt::LeftButton);
  int line = -1, index = -1, lineTo = -1, indexTo = -1;
  code->getSelection(&line, &index, &lineTo, &indexTo);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(code->selectedText(), "Beta");
  // Enter in the search field finds the next one.
  what->setFocus();
  QTest::keyClick(what, Qt::Key_Return);
  code->getSelection(&line, &index, &lineTo, &indexTo);
  EXPECT_EQ(line, 2);
  // A search without a match returns false and leaves the selection on "beta", which the next step
  // takes over.
  EXPECT_FALSE(Editor->Find("gamma"));
  // "Find" takes the selection into the search field.
  Editor->Action("Find")->trigger();
  EXPECT_EQ(what->text(), "beta");
}

TEST_F(GPUEditorTest, TheSourceModuleIsShownAndExportedWithCRLFInTheCodePage) {
  const std::filesystem::path out = Folder.Path() / "unit.cpp";
  Editor->AskExportFile = [out] { return QString::fromStdString(out.string()); };
  QString shown;
  // Runs while the trigger below is blocked in the form's exec(), so `shown` can be captured by
  // reference and is filled by the time the trigger returns.
  OnNextModal([&shown](QWidget* form) {
    auto* editor = form->findChild<QsciScintilla*>("UnitEditor");
    ASSERT_NE(editor, nullptr);
    shown = editor->text();
    // An edit of the shown module is what is exported.
    editor->setCursorPosition(0, 0);
    QTest::keyClicks(editor, "// µs");
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    QPushButton* button = form->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Export");
    QTest::mouseClick(button, Qt::LeftButton);
    // Exporting doesn't end the form; without this accept the trigger would never return.
    static_cast<QDialog*>(form)->accept();
  });
  Editor->Action("View as Unit")->trigger();
  // `shown` was read before the typing, so it equals the generated module, whereas UnitText holds
  // the typed characters as well.
  EXPECT_EQ(shown.toStdString(), Cp1252ToUtf8(Progs.MakeUnit()));
  EXPECT_EQ(Editor->UnitText(), "// \xB5s" + Progs.MakeUnit());
  const std::string written = ReadAll(out);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.rfind("// \xB5s", 0), 0u) << "Windows-1252, not UTF-8";
  size_t bare = 0;
  // Counts line feeds without a carriage return before them: "a\r\nb\n" would give 1. The test for
  // i == 0 comes first, so a leading line feed is counted and nothing before the string is read.
  for (size_t i = 0; i < written.size(); ++i) bare += written[i] == '\n' && (i == 0 || written[i - 1] != '\r');
  EXPECT_EQ(bare, 0u) << "every line ends with CR LF";
}

TEST_F(GPUEditorTest, SaveToUnitWithoutAModuleOfThisBuildSaysSoAndWritesNothing) {
  // The message is expected only when no source module is known, so this is checked before the
  // action is triggered.
  ASSERT_TRUE(SourceUnitName.empty());
  QString text;
  AnswerNextBox(QMessageBox::Ok, &text);
  Editor->Action("Save to Unit")->trigger();
  EXPECT_TRUE(text.contains("nothing was saved")) << text.toStdString();
}

}  // namespace
}  // namespace vsk
