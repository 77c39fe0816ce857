// The to-do list window: items as lines of "|"-separated parts filling the tree and the two
// memos, repeated paths adding no node, and the memos exported through the save dialogue.

#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

#include "analysis/gui/ListToDo.h"
#include "foundation/gui/Prompt.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// The tree as indented lines, two blanks per level.
std::string TreeText(const QTreeWidget& tree) {
  std::string out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* node, int depth) {
    out += std::string(static_cast<size_t>(2 * depth), ' ') + node->text(0).toStdString() + "\n";
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  // Nodes are written in tree order, so a comparison with the text checks the order of siblings as
  // well as their nesting.
  for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
  return out;
}

// Binary mode keeps "\r\n" as it stands in the file; a text-mode read on Windows would turn it
// into "\n" and hide the line ends the export tests compare. A file that cannot be opened also
// gives "", so a test expecting an empty file must check the export's return value too.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ToDoList : public ::testing::Test {
 protected:
  // The chooser is shared by the whole class and outlives a test. The replacements capture locals
  // of the test body by reference, so one left in place would refer to dead variables.
  void TearDown() override { TListToDo::ChooseExportFile() = Keep; }
  TListToDo List;
  // A copy taken while the fixture is constructed, before a test body can replace the chooser.
  std::function<std::string(QWidget*)> Keep = TListToDo::ChooseExportFile();
};

TEST_F(ToDoList, LinesFillTheTreeAndTheTwoMemos) {
  struct TCase {
    const char* Name;
    std::string List;
    std::string Tree;
    std::string ToDo, Done;
  };
  const TCase cases[] = {
      {"nothing", "", "TODO\nDONE\n", "", ""},
      {"a plain TODO matches the top node", "TODO\r\n", "TODO\nDONE\n", "TODO", ""},
      {"a done path, twice", "DONE|Export|TIFF\r\nDONE|Export|TIFF\r\n", "TODO\nDONE\n  Export\n    TIFF\n",
       "", "DONE|Export|TIFF\nDONE|Export|TIFF"},
      {"an empty line is done and adds no node", "TODO|A\n\nDONE|B", "TODO\n  A\nDONE\n  B\n", "TODO|A",
       "\nDONE|B"},
      {"paths share their nodes", "TODO|Main|Plot|ASCII\nTODO|Main|Plot|Bitmap\nTODO|Main|Image",
       "TODO\n  Main\n    Plot\n      ASCII\n      Bitmap\n    Image\nDONE\n",
       "TODO|Main|Plot|ASCII\nTODO|Main|Plot|Bitmap\nTODO|Main|Image", ""},
      {"any other first part is a top node of its own", "Other|x\rTODO|y", "TODO\n  y\nDONE\nOther\n  x\n",
       "TODO|y", "Other|x"},
      {"only the first part marks an item to do", "DONE|TODO", "TODO\nDONE\n  TODO\n", "", "DONE|TODO"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same window takes all cases in turn, so SetList must replace the tree and both memos;
    // nodes left from the case before would show up in TreeText.
    List.SetList(c.List);
    // The list comes back exactly as given, line ends included, although the memos show them
    // normalised.
    EXPECT_EQ(List.List(), c.List);
    EXPECT_EQ(TreeText(*List.Tree()), c.Tree);
    EXPECT_EQ(List.ToDoMemo()->toPlainText().toStdString(), c.ToDo);
    EXPECT_EQ(List.DoneMemo()->toPlainText().toStdString(), c.Done);
    EXPECT_TRUE(List.Tree()->topLevelItem(0)->isExpanded());
  }
}

TEST_F(ToDoList, TheWindowHasItsPagesAndMenu) {
  EXPECT_EQ(List.windowTitle(), "ToDo List Export");
  ASSERT_EQ(List.PageControl()->count(), 3);
  EXPECT_EQ(List.PageControl()->tabText(0), "Overview");
  EXPECT_EQ(List.PageControl()->tabText(1), "ToDo As Text");
  EXPECT_EQ(List.PageControl()->tabText(2), "Done As Text");
  EXPECT_EQ(List.ExportToDoAction()->text(), "Export ToDo as ASCII...");
  EXPECT_EQ(List.ExportDoneAction()->text(), "Export Done as ASCII...");
  // The first top node opens one level: its children show, theirs not.
  List.SetList("TODO|Main|Plot\r\nTODO|Help|Topics\r\nDONE|Export|TIFF\r\n");
  QTreeWidgetItem* todo = List.Tree()->topLevelItem(0);
  EXPECT_TRUE(todo->isExpanded());
  EXPECT_FALSE(todo->child(0)->isExpanded());
  EXPECT_FALSE(List.Tree()->topLevelItem(1)->isExpanded());
  List.show();
  // Handles the pending show and layout events, so that the grabbed picture has the final layout.
  QCoreApplication::processEvents();
  test::SaveRender(test::Grab(List), "todo_list_window");
}

TEST_F(ToDoList, EachMemoIsExportedAsTextWhereTheDialogueSays) {
  test::TempFolder folder;
  List.SetList("TODO|Main|Plot\r\nDONE|Export|TIFF\r\nDONE|Export|PNG\r\n");
  std::filesystem::path chosen = folder.Path() / "todo.txt";
  // The path is captured by reference: assigning a new one to chosen redirects the next export
  // without replacing the chooser again.
  TListToDo::ChooseExportFile() = [&](QWidget*) { return chosen.string(); };
  List.ExportToDoAction()->trigger();
  // The memo holds its lines with "\n" between them and none after the last, whereas the file ends
  // each line, the last one too, with "\r\n".
  EXPECT_EQ(FileText(chosen), "TODO|Main|Plot\r\n");
  chosen = folder.Path() / "done.txt";
  List.ExportDoneAction()->trigger();
  EXPECT_EQ(FileText(chosen), "DONE|Export|TIFF\r\nDONE|Export|PNG\r\n");
  // Cancelled: nothing written.
  TListToDo::ChooseExportFile() = [](QWidget*) { return std::string(); };
  // An empty path from the chooser stands for a cancelled dialogue; the export then returns false.
  EXPECT_FALSE(List.ExportDoneasASCII1Click());
  // A file that cannot be written is reported and the old one stays.
  std::vector<QString> said;
  // Answers the prompt from within the test and records its text, so no user is needed and the
  // number of messages can be checked.
  TPromptAnswerScope answer([&](const TPromptRequest& r) {
    said.push_back(r.Text);
    return 1;
  });
  // The folder "missing" is never created, so opening a file in it for writing fails.
  TListToDo::ChooseExportFile() = [&](QWidget*) { return (folder.Path() / "missing" / "x.txt").string(); };
  EXPECT_FALSE(List.ExportReportasASCII1Click());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].startsWith("The list could not be written: ")) << said[0].toStdString();
  // An empty memo writes an empty file.
  List.SetList("DONE|x");
  // The list has only a done item, which leaves the to-do memo empty. Its export still counts as a
  // success and writes no line end: the file is "" and not "\r\n".
  chosen = folder.Path() / "empty.txt";
  TListToDo::ChooseExportFile() = [&](QWidget*) { return chosen.string(); };
  EXPECT_TRUE(List.ExportReportasASCII1Click());
  EXPECT_EQ(FileText(chosen), "");
}

}  // namespace
}  // namespace vsk
