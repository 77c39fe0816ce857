/*
 * Checks the script list, the single script and the notify list, using real files in a temporary
 * folder. The list keeps its scripts sorted and holds the selection as an index, which has to move
 * when a script is put in before it. A script holds its lines in memory with a change flag; saving
 * and reloading carry them to and from its file and clear the flag when they succeed. The last
 * test registers, calls and removes event handlers.
 */
#include "scripting/ScriptList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileRead.h"
#include "tests/scripting/ScriptingTestSupport.h"

namespace vsk {
namespace {

using test::TTempFolder;
using test::WriteText;

std::vector<std::string> Names(const TScriptList& l) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < l.Count(); ++i) n.push_back(l[i].ScriptName());
  return n;
}

TEST(ScriptList, AddsOnlyExistingLowerCasePyFilesOnce) {
  TTempFolder t;
  WriteText(t / "b.py", "print(1)\r\nprint(2)\n");
  // This file and the next two exist, so it is the ending that gets them refused, and its case
  // counts.
  WriteText(t / "C.PY", "x");
  WriteText(t / "d.Py", "x");
  WriteText(t / "e.txt", "x");
  TScriptList list;
  EXPECT_TRUE(list.AddScript((t / "b.py").string()));
  EXPECT_FALSE(list.AddScript((t / "b.py").string()));
  for (const char* refused : {"C.PY", "d.Py", "e.txt", "missing.py"})
    EXPECT_FALSE(list.AddScript((t / refused).string())) << refused;
  // An existing path with the right ending is not enough: it must be a file.
  std::filesystem::create_directories(t / "folder.py");
  EXPECT_FALSE(list.AddScript((t / "folder.py").string()));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].ScriptName(), "b.py");
  // Both CR LF and LF end a line, and the last line end does not open an empty third line.
  EXPECT_EQ(list[0].Lines(), (std::vector<std::string>{"print(1)", "print(2)"}));
  EXPECT_FALSE(list[0].HasChanges());
}

TEST(ScriptList, SortsCaseInsensitivelyAndKeepsTheSelection) {
  TTempFolder t;
  for (const char* n : {"Beta.py", "alpha.py", "Gamma.py"}) WriteText(t / n, "");
  TScriptList list;
  ASSERT_TRUE(list.AddScript((t / "Beta.py").string()));
  list.SetIndexSelected(0);
  ASSERT_TRUE(list.AddScript((t / "alpha.py").string()));
  // Compared by bytes, Beta.py would come first, as capitals sort before small letters.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha.py", "Beta.py"}));
  // alpha.py went in before the selected script, so the index moves from 0 to 1 to stay on
  // Beta.py. Gamma.py lands behind it and leaves the index alone.
  EXPECT_EQ(list.IndexSelected(), 1);
  EXPECT_EQ(list.GetScriptSelected()->ScriptName(), "Beta.py");
  ASSERT_TRUE(list.AddScript((t / "Gamma.py").string()));
  EXPECT_EQ(list.IndexSelected(), 1);
  const std::string welcome = list.AddWelcomeScript("print('a')\r\nprint('b')");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"alpha.py", "Beta.py", "Gamma.py", "Untitled.py"}));
  EXPECT_EQ(list.GetScriptByName(welcome)->Lines(), (std::vector<std::string>{"print('a')", "print('b')"}));
  EXPECT_EQ(list.IndexSelected(), 1);
}

TEST(ScriptList, WelcomeScriptsTakeTheFirstFreeUntitledName) {
  TScriptList list;
  EXPECT_EQ(list.AddWelcomeScript(""), "Untitled.py");
  EXPECT_EQ(list.AddWelcomeScript(""), "Untitled_0.py");
  EXPECT_EQ(list.AddWelcomeScript(""), "Untitled_1.py");
  // The index is looked up by name each time, because the sorted order shifts with additions and
  // deletions. With Untitled_0.py and Untitled_1.py still taken, the plain name is the first free
  // one.
  list.Delete(list.GetScriptIdxByName("Untitled.py"));
  EXPECT_EQ(list.AddWelcomeScript(""), "Untitled.py");
  list.Delete(list.GetScriptIdxByName("Untitled_0.py"));
  EXPECT_EQ(list.AddWelcomeScript(""), "Untitled_0.py");
}

TEST(ScriptList, FindsByFullPathFirstThenByName) {
  TTempFolder t;
  WriteText(t / "a.py", "");
  TScriptList list;
  ASSERT_TRUE(list.AddScript((t / "a.py").string()));
  list.AddWelcomeScript("");
  EXPECT_EQ(list.GetScriptIdxByName((t / "a.py").string()), 0);
  EXPECT_EQ(list.GetScriptIdxByName("a.py"), 0);  // a saved script through its name
  EXPECT_EQ(list.GetScriptIdxByName("Untitled.py"), 1);
  // Lookup minds the case, although sorting does not.
  EXPECT_EQ(list.GetScriptIdxByName("A.py"), -1);
  EXPECT_EQ(list.GetScriptByName("none"), nullptr);
  // Adding scripts does not select one.
  EXPECT_EQ(list.GetScriptSelected(), nullptr);
  // One past the end of the two scripts: the selection reads as null.
  list.SetIndexSelected(2);
  EXPECT_EQ(list.GetScriptSelected(), nullptr);
  // The key is the full path for a script with a file and the bare name for one without.
  EXPECT_EQ(list[0].Key(), (t / "a.py").string());
  EXPECT_EQ(list[1].Key(), "Untitled.py");
}

TEST(Script, SaveWritesCrLfAndReloadReadsBack) {
  TTempFolder t;
  TScript s("Untitled.py", {"a = 1", "print(a)"});
  std::string why;
  EXPECT_FALSE(s.SaveScript(&why));  // no file yet
  s.SetFullFileName((t / "x.py").string());
  // The name follows the file, so Untitled.py is gone.
  EXPECT_EQ(s.ScriptName(), "x.py");
  s.SetHasChanges(true);
  ASSERT_TRUE(s.SaveScript(&why)) << why;
  EXPECT_FALSE(s.HasChanges());
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(t / "x.py", bytes));
  // Lines are joined with CR LF, and the last one gets its line end too.
  EXPECT_EQ(bytes, "a = 1\r\nprint(a)\r\n");
  WriteText(t / "x.py", "changed\n");
  // Set again to show that reloading drops the flag along with the unsaved lines.
  s.SetHasChanges(true);
  s.Reload();
  EXPECT_EQ(s.Lines(), std::vector<std::string>{"changed"});
  EXPECT_FALSE(s.HasChanges());
  std::filesystem::remove(t / "x.py");
  // Reloading a script whose file is gone empties it and does not keep the old lines.
  s.Reload();
  EXPECT_TRUE(s.Lines().empty());
}

// A script whose name takes all 255 bytes a file name may have: the save's temporary file, named
// after it with a suffix, cannot be made, whoever the user is (root too, as in CI).
TEST(Script, FailedSaveKeepsTheFileAndTheChangeFlag) {
  TTempFolder t;
  // 252 letters and the three of ".py" make the 255 bytes.
  const std::filesystem::path file = t / (std::string(252, 'x') + ".py");
  WriteText(file, "old\r\n");
  TScript s(file.string());
  s.Lines() = {"new"};
  s.SetHasChanges(true);
  std::string why;
  EXPECT_FALSE(s.SaveScript(&why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(s.HasChanges());
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  // The old content is whole, so the failed save never opened the script's file for writing.
  EXPECT_EQ(bytes, "old\r\n");
}

TEST(Script, FailedSaveIntoAFolderInTheWayKeepsTheChangeFlag) {
  TTempFolder t;
  // A folder holds the target name, so no file can take its place.
  std::filesystem::create_directories(t / "x.py");
  TScript s("x.py", {"a"});
  s.SetFullFileName((t / "x.py").string());
  s.SetHasChanges(true);
  std::string why;
  EXPECT_FALSE(s.SaveScript(&why));
  EXPECT_TRUE(s.HasChanges());
  EXPECT_FALSE(why.empty());
}

// Counts its calls and keeps the last sender, to show who was called and with what.
struct Counter {
  int Calls = 0;
  void* LastSender = nullptr;
  void Hit(void* Sender) {
    ++Calls;
    LastSender = Sender;
  }
};

TEST(NotifyEventList, CallsEveryCopyAndRemovesOneAtATime) {
  Counter a, b;
  TNotifyEventList list;
  // A handler is a plain value made of object and method; registering it twice gives two entries
  // and two calls.
  const TNotifyHandler ea = MakeNotifyHandler<&Counter::Hit>(&a);
  list.RegisterEvent(ea);
  list.RegisterEvent(ea);
  list.RegisterEvent(MakeNotifyHandler<&Counter::Hit>(&b));
  list.RegisterEvent(TNotifyHandler{});  // no code: skipped
  int sender = 0;
  list.CallEvents(&sender);
  EXPECT_EQ(a.Calls, 2);
  EXPECT_EQ(b.Calls, 1);
  EXPECT_EQ(a.LastSender, &sender);
  list.UnregisterEvent(ea);
  // A handler built anew for the same object and method equals the registered one, so b gets no
  // further call and stays at 1.
  list.UnregisterEvent(MakeNotifyHandler<&Counter::Hit>(&b));  // already gone: nothing
  list.CallEvents(nullptr);
  EXPECT_EQ(a.Calls, 3);
  EXPECT_EQ(b.Calls, 1);
  // Four were registered and two removed. The entry without code is skipped in calls but still
  // counted.
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace vsk
