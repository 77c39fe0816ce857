// The script editor on the installed CPython 3.11, driven by mouse and key events. CTest runs
// every test in a process of its own, so each connects an interpreter of its own.
#include "scripting/gui/FrmPyEdit.h"

#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "foundation/gui/Prompt.h"
#include "platform/FileRead.h"
#include "scripting/Py4DVUnit.h"
#include "scripting/gui/PageControlExt.h"
#include "scripting/gui/PyEditHook.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/scripting/ScriptingTestSupport.h"
#include "ui/measurement/gui/ConfigCustomWin.h"

namespace vsk {
namespace {

using test::TTempFolder;
using test::WriteText;

// Sends a real mouse press and release to the middle of the widget, so a disabled button ignores
// it just as it would ignore a user.
void Click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

QStringList Items(const QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}

// Gives each test a shown editor, a temporary folder and an answer for every prompt, so no message
// box waits for a user. The folder is declared before the editor and therefore outlives it.
class PyEditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Editor = std::make_unique<TPyEdit>();
    Editor->show();
    Editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor.get()));
    Editor->OnAfterScriptRun.RegisterEvent(MakeNotifyHandler<&PyEditWindow::Ran>(this));
  }
  // Counts finished runs, including those that end in an error or an abort.
  void Ran(void*) { ++Runs; }
  // Picks the system's Python 3.11 by its display name and presses the connect button, the way a
  // user would. Tests that need no interpreter leave this call out.
  void Connect() {
    const int index = Editor->cbx_PyVersions->findText("Python 3.11 (64bit)");
    if (index < 0) GTEST_SKIP() << "no python 3.11 runtime in the system's library folders";
    Editor->cbx_PyVersions->setCurrentIndex(index);
    Click(Editor->btn_LoadPythonDll);
    ASSERT_TRUE(Editor->IsConnected()) << Editor->Memo1->toPlainText().toStdString();
    QApplication::setActiveWindow(Editor.get());
  }
  void KeyCtrl(Qt::Key key) { QTest::keyClick(Editor->FSynEdit1, key, Qt::ControlModifier); }
  // Printed lines reach the pane only at the ticks of a timer. The refresh brings in those still
  // waiting, so a test can compare the text right after a run.
  QString Output() {
    Editor->RefreshOutput();
    return Editor->Memo1->toPlainText();
  }
  // A saved script, opened and selected.
  std::string Saved(const std::string& name, const std::string& text) {
    // The check on opening is an EXPECT, since an ASSERT returns without a value and cannot stand
    // in a function that returns the path.
    const auto file = T / name;
    WriteText(file, text);
    EXPECT_TRUE(Editor->OpenScript(file.string()));
    return file.string();
  }

  TTempFolder T;
  std::unique_ptr<TPyEdit> Editor;
  int Runs = 0;
  // The prompts shown so far, oldest first. Tests check its size to prove that a question was
  // asked, or that none was.
  std::vector<TPromptRequest> Asked;
  // Read at the moment of each prompt, so a test can change it between two steps, for example from
  // No to Yes.
  int32_t Answer = ModalResultOf(mbOK);
  TPromptAnswerScope Answerer{[this](const TPromptRequest& r) {
    Asked.push_back(r);
    return Answer;
  }};
};

TEST_F(PyEditWindow, ConnectShowsTheVersionAndTheMainToolBar) {
  // The two tool bars take turns: the one for connecting is shown until an interpreter is loaded,
  // then the main one replaces it.
  EXPECT_TRUE(Editor->PnlTbConnect->isVisible());
  EXPECT_FALSE(Editor->PnlTbMain->isVisible());
  EXPECT_EQ(Editor->windowTitle(), "PyEdit: Select a python version and connect to it");
  Connect();
  EXPECT_TRUE(Editor->PnlTbMain->isVisible());
  EXPECT_FALSE(Editor->PnlTbConnect->isVisible());
  EXPECT_FALSE(Editor->btn_LoadPythonDll->isEnabled());
  EXPECT_EQ(Editor->windowTitle(), "PyEdit  -- Python 3.11 (64bit) --    ");
  EXPECT_TRUE(Output().startsWith("Python version:\n3.11")) << Output().toStdString();
  EXPECT_GT(Editor->ListView_Globals->topLevelItemCount(), 0);
  EXPECT_EQ(Editor->PlotViews().size(), 4u);
  // The text holds keywords such as import, def and return as well as a comment, which the colour
  // count further down needs.
  Saved("look.py",
        "import math\n\ndef area(r):\n    return math.pi * r ** 2  # a comment\n\nprint(area(2))\n");
  Click(Editor->btn_RunScript);
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    Editor->grab().save(QString(folder) + "/PyEditConnected.png");
  // The Python lexer colours keywords and comments in their own colours.
  const QImage shown = Editor->FSynEdit1->grab().toImage();
  QsciLexer* lexer = Editor->FSynEdit1->lexer();
  ASSERT_NE(lexer, nullptr);
  EXPECT_STREQ(lexer->language(), "Python");
  // Glyphs are smoothed: count the pixels of the colour's hue, not its exact value.
  auto pixelsOf = [&](const QColor& c) {
    int n = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor p = shown.pixelColor(x, y);
        const int channel[3] = {p.red(), p.green(), p.blue()};
        const int want[3] = {c.red(), c.green(), c.blue()};
        // Finds the strongest channel of the wanted colour. A pixel counts when that channel
        // exceeds both others by more than 40. For (0, 0, 127) the channel is blue: (90, 90, 200)
        // counts, as 200 > 130, while (200, 200, 230) does not, as 230 < 240. A white or grey
        // background never counts.
        const int top = int(std::max_element(want, want + 3) - want);
        bool dominant = true;
        for (int k = 0; k < 3; ++k) dominant = dominant && (k == top || channel[top] > channel[k] + 40);
        n += dominant;
      }
    return n;
  };
  EXPECT_GT(pixelsOf(lexer->color(QsciLexerPython::Keyword)), 10);
  EXPECT_GT(pixelsOf(lexer->color(QsciLexerPython::Comment)), 10);
}

TEST_F(PyEditWindow, AddedEnvironmentComesFirstAndIsSelected) {
  const int before = Editor->cbx_PyVersions->count();
  // These two files are enough for the folder to be taken as an environment. The test never
  // connects to it, so the interpreter file can be empty.
  WriteText(T / "env/pyvenv.cfg", "home = /usr/bin\nversion = 3.11.2\n");
  WriteText(T / "env/bin/python3", "");
  // Stands in for the folder dialog, which would otherwise block the test.
  Editor->ChooseEnvironmentFolder = [&] { return QString::fromStdString((T / "env").string()); };
  Click(Editor->BtnAddPyEnv);
  // An unchanged count means that no installed runtime matches the environment's version, so there
  // is nothing to check here.
  if (Editor->cbx_PyVersions->count() == before) GTEST_SKIP() << "no python 3.11 runtime under /usr";
  EXPECT_EQ(Editor->cbx_PyVersions->count(), before + 1);
  EXPECT_EQ(Editor->cbx_PyVersions->currentIndex(), 0);
  EXPECT_EQ(Editor->cbx_PyVersions->currentText(), "User Python (3.11)");
  Editor->ChooseEnvironmentFolder = [] { return QString(); };  // cancelled: nothing changes
  Click(Editor->BtnAddPyEnv);
  EXPECT_EQ(Editor->cbx_PyVersions->count(), before + 1);
}

TEST_F(PyEditWindow, ARuntimeThatDoesNotLoadLeavesTheEditorUnconnected) {
  // The library's name and the os.py beside it get the folder listed as a runtime, but the library
  // itself cannot be loaded. The failure therefore comes only when connecting.
  test::WriteFakeLibrary(T / "PyEmbedded/lib/libpython3.11.so.1.0");
  WriteText(T / "PyEmbedded/lib/python3.11/os.py", "");
  Editor->SetEmbeddedPythonPath((T / "PyEmbedded").string());
  ASSERT_EQ(Editor->cbx_PyVersions->currentText(), "DV Python (3.11)");
  Click(Editor->btn_LoadPythonDll);
  EXPECT_FALSE(Editor->IsConnected());
  EXPECT_TRUE(Editor->Memo1->toPlainText().startsWith("Python dll could not be loaded: "))
      << Editor->Memo1->toPlainText().toStdString();
  // After a failed load both the button and the version list stay disabled, so this editor offers
  // no second attempt.
  EXPECT_FALSE(Editor->btn_LoadPythonDll->isEnabled());
  EXPECT_FALSE(Editor->cbx_PyVersions->isEnabled());
  EXPECT_TRUE(Editor->PnlTbConnect->isVisible());
  Click(Editor->btn_LoadPythonDll);  // disabled: nothing more
  EXPECT_EQ(Editor->Memo1->toPlainText().count("Python dll could not be loaded"), 1);
}

TEST_F(PyEditWindow, WithoutAVersionConnectSaysSo) {
  // An empty list has no current index, which is the state that connecting must report without
  // trying to load anything.
  Editor->cbx_PyVersions->clear();
  Click(Editor->btn_LoadPythonDll);
  EXPECT_EQ(Editor->Memo1->toPlainText(), "No valid python version selected");
  EXPECT_FALSE(Editor->IsConnected());
}

TEST_F(PyEditWindow, NewScriptsAreUntitledAndUnsavedOnesRunFromTheEditor) {
  Connect();
  Editor->WelcomeScript = "import sys\r\nprint('welcome', '' in sys.path)\r\nraise ValueError('cut')";
  // The first script has no number and the suffix then starts at 0, so three new scripts end at
  // Untitled_1.py.
  for (int i = 0; i < 3; ++i) KeyCtrl(Qt::Key_N);
  EXPECT_EQ(Items(Editor->cbx_ScriptSelected),
            (QStringList{"Untitled.py", "Untitled_0.py", "Untitled_1.py"}));
  EXPECT_EQ(Editor->FPageControl->count(), 3);
  EXPECT_EQ(Editor->cbx_ScriptSelected->currentText(), "Untitled_1.py");
  EXPECT_EQ(Editor->FSynEdit1->text(), QString::fromStdString(Editor->WelcomeScript) + "\r\n");
  // Reload has no file to read: the editor's text runs all the same, under the script's name, and
  // the working folder does not join the search path.
  Editor->cbx_ReloadScript->setChecked(true);
  Click(Editor->btn_RunScript);
  // No question about unsaved changes may appear, although reload is ticked. The message reads the
  // first prompt only if the check fails, and then there is one.
  EXPECT_TRUE(Asked.empty()) << Asked.front().Text.toStdString();
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(Output().contains("\nwelcome False\n")) << Output().toStdString();
  EXPECT_TRUE(Output().contains("File \"Untitled_1.py\", line 3")) << Output().toStdString();
}

TEST_F(PyEditWindow, DroppedFolderAddsItsPyFilesOnly) {
  // Of the folder, only alpha.py and b.py are expected. C.PY fails the match because letter case
  // counts, and sub/d.py is left out because subfolders are not searched. The single file is
  // dropped twice to show that it is listed once.
  WriteText(T / "scripts/b.py", "");
  WriteText(T / "scripts/alpha.py", "");
  WriteText(T / "scripts/C.PY", "");
  WriteText(T / "scripts/sub/d.py", "");
  WriteText(T / "single.py", "");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((T / "scripts").string())),
                QUrl::fromLocalFile(QString::fromStdString((T / "single.py").string())),
                QUrl::fromLocalFile(QString::fromStdString((T / "single.py").string()))});
  const QPoint at = Editor->rect().center();
  // The events are built and sent by hand, so no drag session of the window system is needed. The
  // enter event has to be accepted, or a real drag would never lead to a drop.
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Editor.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Editor.get(), &drop);  // taken before connecting too
  EXPECT_EQ(Items(Editor->cbx_ScriptSelected), (QStringList{"alpha.py", "b.py", "single.py"}));
  EXPECT_EQ(Editor->cbx_ScriptSelected->currentText(), "single.py");
}

TEST_F(PyEditWindow, RunShowsOutputGlobalsAndTracebacks) {
  Connect();
  // The micro sign is given as its two UTF-8 bytes. The blank after it also ends the hex escape,
  // which would otherwise take in any hex digits that follow.
  const std::string file = Saved("run.py", "x = 5\nprint('\xC2\xB5 run')\n");
  Click(Editor->btn_RunScript);
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(Output().endsWith("\xC2\xB5 run")) << Output().toStdString();
  // Column 0 holds the variable's name and column 1 its value as text.
  const auto found = Editor->ListView_Globals->findItems("x", Qt::MatchExactly, 0);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0]->text(1), "5");
  EXPECT_TRUE(Editor->btn_RunScript->isEnabled());
  // The editor's text runs, not the file.
  Editor->FSynEdit1->setText("raise RuntimeError('from editor')\r\n");
  EXPECT_TRUE(Editor->windowTitle().endsWith(QString::fromStdString(file) + "*"));
  Click(Editor->btn_RunScript);
  EXPECT_TRUE(Output().contains("RuntimeError: from editor")) << Output().toStdString();
  EXPECT_TRUE(Output().contains(QString::fromStdString("File \"" + file + "\", line 1")))
      << Output().toStdString();
  // A command typed into the command line.
  QTest::keyClicks(Editor->edt_PyCmd, "print(x * 2)");
  QTest::keyClick(Editor->edt_PyCmd, Qt::Key_Return);
  EXPECT_TRUE(Output().endsWith("\n10"));
  EXPECT_TRUE(Editor->edt_PyCmd->text().isEmpty());
}

TEST_F(PyEditWindow, InputOpensPythonInput) {
  Connect();
  Saved("ask.py", "v = input('Your name: ')\nprint('got', v)\n");
  QString caption, label;
  // Has to be set up before the click, because the click returns only when the script has ended,
  // and the script waits for this dialog.
  test::WhenModalShown([&](QWidget* w) {
    auto* dialog = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    caption = dialog->windowTitle();
    label = dialog->labelText();
    dialog->setTextValue("Ann");
    dialog->accept();
  });
  Click(Editor->btn_RunScript);
  EXPECT_EQ(caption, "Python Input");
  EXPECT_EQ(label, "Your name: ");
  // The prompt is written without a line end, so what the script prints next continues on the same
  // line.
  EXPECT_TRUE(Output().endsWith("Your name: got Ann")) << Output().toStdString();
}

TEST_F(PyEditWindow, AbortEndsARunAndCtrlRDuringItDoesNothing) {
  Connect();
  Saved("loop.py", "import time\nwhile True:\n    print('tick')\n    time.sleep(0.01)\n");
  int keyed = 0;
  // The timer is started first, since the click below does not return while the endless script
  // runs. It can fire because the script's output lets the window handle events.
  QTimer::singleShot(100, Editor.get(), [&] {
    KeyCtrl(Qt::Key_R);  // refused: a script runs
    ++keyed;
    Click(Editor->btn_Abort);
  });
  Click(Editor->btn_RunScript);
  // Proves that the handler ran during the script. Together with one finished run it shows that
  // Ctrl+R neither started a second run nor queued one.
  EXPECT_EQ(keyed, 1);
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(Output().contains("KeyboardInterrupt: Terminated")) << Output().toStdString();
  EXPECT_TRUE(Editor->btn_RunScript->isEnabled());
  EXPECT_FALSE(Py4DV().IsScriptRunning());
  Editor->AbortScriptRun();  // no run: nothing
  // The main window's close query ends a run the same way, also in loop mode.
  Click(Editor->cbx_RunInLoop);
  QTimer::singleShot(100, Editor.get(), [&] { Editor->AbortScriptRun(); });
  Click(Editor->btn_RunScript);
  EXPECT_EQ(Runs, 2);
  // The pane keeps the output of earlier runs, so the message of the first abort is counted again.
  EXPECT_EQ(Output().count("KeyboardInterrupt: Terminated"), 2);
  EXPECT_TRUE(Editor->LoopTimer->isActive());  // the loop goes on: only the run ended
  // Without stopping the timer and unticking the loop, another run could start by itself and spoil
  // the count of three below.
  Editor->LoopTimer->stop();
  Click(Editor->cbx_RunInLoop);
  Editor->FSynEdit1->setText("print('after')\r\n");
  Click(Editor->btn_RunScript);
  EXPECT_TRUE(Output().endsWith("\nafter"));
  EXPECT_EQ(Runs, 3);
}

TEST_F(PyEditWindow, LoopRestartsAfterItsDelayUntilAbortUnticksIt) {
  Connect();
  Saved("again.py", "print('run')\n");
  EXPECT_FALSE(Editor->cbx_RunDelay->isVisible());
  Click(Editor->cbx_RunInLoop);
  EXPECT_TRUE(Editor->cbx_RunDelay->isVisible());
  // A rate of 0.2 Hz means one run every 1 / 0.2 = 5 seconds, hence the interval of 5000 ms below.
  Editor->cbx_RunDelay->setCurrentIndex(Editor->cbx_RunDelay->findText("0.2 Hz"));
  Click(Editor->btn_RunScript);
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(Editor->LoopTimer->isActive());
  EXPECT_EQ(Editor->LoopTimer->interval(), 5000);
  EXPECT_GT(Editor->LoopTimer->remainingTime(), 4500);
  // The button stays disabled during the pause as well, as the loop still has a run to come.
  EXPECT_FALSE(Editor->btn_RunScript->isEnabled());
  // The pause is the timer's: shortened here so that the test need not wait five seconds.
  Editor->LoopTimer->start(20);
  // The wait ends as soon as the second run is counted. The ten minutes are only a limit for a
  // very slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Runs == 2; }, 600000));
  EXPECT_TRUE(Editor->LoopTimer->isActive());
  Click(Editor->btn_Abort);  // unticks the loop; the run already scheduled still happens
  EXPECT_FALSE(Editor->cbx_RunInLoop->isChecked());
  EXPECT_FALSE(Editor->cbx_RunDelay->isVisible());
  // The second run had armed the timer again, so the pause is shortened once more. This last run
  // finds the loop unticked and does not arm it.
  Editor->LoopTimer->start(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Runs == 3; }, 600000));
  EXPECT_FALSE(Editor->LoopTimer->isActive());
  EXPECT_TRUE(Editor->btn_RunScript->isEnabled());
  // Waits five times the shortened pause, so a fourth run would show up if one were still
  // scheduled.
  QTest::qWait(100);
  EXPECT_EQ(Runs, 3);
}

TEST_F(PyEditWindow, ReloadRunsTheFilesNewText) {
  Connect();
  const std::string file = Saved("reload.py", "print('old')\n");
  Click(Editor->cbx_ReloadScript);
  // The file changes behind the editor's back while the editor still shows the old text. With
  // reload ticked, the run has to read the file first.
  WriteText(file, "print('new')\n");
  Click(Editor->btn_RunScript);
  EXPECT_TRUE(Output().endsWith("\nnew")) << Output().toStdString();
  // The editor takes over the new text and turns the file's line feeds into CR LF.
  EXPECT_EQ(Editor->FSynEdit1->text(), "print('new')\r\n");
  // With unsaved changes it asks first; No keeps the editor's text and runs nothing.
  QTest::keyClicks(Editor->FSynEdit1, "#");
  Answer = ModalResultOf(mbNo);
  Click(Editor->btn_RunScript);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Text, "Script has unsaved changes. Continue anyway?");
  // No is the default button, so pressing Enter at once cannot throw away the unsaved text.
  EXPECT_EQ(Asked[0].DefaultButton, mbNo);
  EXPECT_EQ(Runs, 1);
}

TEST_F(PyEditWindow, SavingUnderAnotherNameWritesACopy) {
  Connect();
  const std::string first = Saved("first.py", "a = 1\n");
  QTest::keyClicks(Editor->FSynEdit1, "#");
  // Stands in for the save dialog. It gets the path the editor proposes and returns the one the
  // user would choose.
  Editor->ChooseSaveFile = [&](const QString& proposed) {
    EXPECT_TRUE(proposed.endsWith("/first.py")) << proposed.toStdString();
    return QString::fromStdString((T / "copy.py").string());
  };
  Editor->SaveFileClick();
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(T / "copy.py", bytes));
  // The cursor of a freshly opened script is at its start, so the typed sign comes first. The file
  // is written with the editor's CR LF line ends.
  EXPECT_EQ(bytes, "#a = 1\r\n");
  // A script that already has a file keeps it: the list and the tab still name first.py, and only
  // the copy's text went elsewhere.
  EXPECT_EQ(Editor->ScriptList().GetScriptSelected()->FullFileName(), first);
  EXPECT_EQ(Editor->FPageControl->ActiveTab()->TabName().toStdString(), first);
  // A new script takes the chosen path; Ctrl+S then saves it in place.
  Editor->WelcomeScript = "b = 2";
  KeyCtrl(Qt::Key_N);
  Editor->ChooseSaveFile = [&](const QString& proposed) {
    EXPECT_EQ(proposed.toStdString(), (T / "Untitled.py").string());  // where the last save went
    return QString::fromStdString((T / "second.py").string());
  };
  Editor->SaveFileClick();
  // Unlike the copy above, a script without a file adopts the chosen path, and so do its entry in
  // the list and its tab.
  EXPECT_EQ(Editor->cbx_ScriptSelected->currentText(), "second.py");
  EXPECT_EQ(Editor->FPageControl->ActiveTab()->TabName().toStdString(), (T / "second.py").string());
  QTest::keyClicks(Editor->FSynEdit1, "#");
  KeyCtrl(Qt::Key_S);
  ASSERT_TRUE(ReadFileBytes(T / "second.py", bytes));
  EXPECT_EQ(bytes, "#b = 2\r\n");
  EXPECT_FALSE(Editor->ScriptHasChanges());
  // Saving onto a file that is listed already is refused.
  Editor->ChooseSaveFile = [&](const QString&) { return QString::fromStdString(first); };
  // The selected script is second.py while first.py is still in the list. Accepting the name would
  // give two scripts the same file.
  Editor->SaveFileClick();
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked.back().Text, "Can not save script. File is already loaded.");
}

TEST_F(PyEditWindow, AFailedSaveIsReportedAndKeepsTheChange) {
  Connect();
  const std::string file = Saved("kept.py", "a = 1\n");
  // A folder of the same name makes the write fail whatever rights the user running the tests has,
  // which a read-only file would not.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);  // a folder in the way
  QTest::keyClicks(Editor->FSynEdit1, "#");
  KeyCtrl(Qt::Key_S);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Type, mtError);
  // The change mark has to survive the failure, or the editor would let the script be closed
  // without asking although nothing was written.
  EXPECT_TRUE(Editor->ScriptHasChanges());
  EXPECT_TRUE(Editor->windowTitle().endsWith("*"));
}

TEST_F(PyEditWindow, RemovingAChangedScriptAsksFirst) {
  Connect();
  Saved("a.py", "");
  Saved("b.py", "");
  const std::string c = Saved("c.py", "");
  QTest::keyClicks(Editor->FSynEdit1, "x");
  // The same close is tried twice: No leaves all three scripts in place, Yes then removes the
  // changed one.
  Answer = ModalResultOf(mbNo);
  Editor->CloseScriptClick();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Type, mtConfirmation);
  EXPECT_EQ(Editor->ScriptList().Count(), 3);
  Answer = ModalResultOf(mbYes);
  Editor->CloseScriptClick();
  EXPECT_EQ(Items(Editor->cbx_ScriptSelected), (QStringList{"a.py", "b.py"}));
  // The tab that became active selects its script.
  EXPECT_EQ(Editor->cbx_ScriptSelected->currentText(), "b.py");
  EXPECT_EQ(Editor->FPageControl->count(), 2);
}

TEST_F(PyEditWindow, RemovingTheLastScriptWithoutTabsSelectsTheOneBefore) {
  Connect();
  Saved("a.py", "");
  Saved("b.py", "");
  while (Editor->FPageControl->count() > 0) Click(Editor->FPageControl->CloseButton());
  // Closing the tabs leaves the scripts in the list. With no tab to activate, the second script
  // has to be selected by hand in both the combo box and the list.
  Editor->cbx_ScriptSelected->setCurrentIndex(1);
  Editor->ScriptList().SetIndexSelected(1);
  Editor->CloseScriptClick();
  EXPECT_EQ(Items(Editor->cbx_ScriptSelected), QStringList{"a.py"});
  // The removed script was the last one, so its index 1 no longer exists and the selection moves
  // back to 0.
  EXPECT_EQ(Editor->ScriptList().IndexSelected(), 0);
}

TEST_F(PyEditWindow, TheCustomizedModesViewDrivesTheEditor) {
  Connect();
  // The view works on the fixture's editor and is a local variable, so it is gone before that
  // editor is destroyed.
  std::unique_ptr<IPyScriptEditor> view(NewPyScriptEditor(*Editor));
  int selected = 0, before = 0, after = 0, reload = 0;
  view->OnScriptSelectedChange = [&] { ++selected; };
  view->OnBeforeScriptRun = [&] { ++before; };
  view->OnAfterScriptRun.push_back([&] { ++after; });
  view->OnReloadScriptClick = [&] { ++reload; };
  const std::string a = Saved("a.py", "print('a')\n");
  const std::string b = Saved("b.py", "print('b')\n");
  EXPECT_EQ(view->ScriptNames(), (QStringList{"a.py", "b.py"}));
  EXPECT_EQ(view->SelectedScript(), 1);
  view->SelectScript(0);
  EXPECT_EQ(Editor->FPageControl->ActiveTab()->TabName().toStdString(), a);
  EXPECT_EQ(view->ScriptFile(0), a);
  EXPECT_FALSE(view->ScriptFileChanged(0));
  // Moving the write time by two seconds is enough for the file to count as changed. Rewriting it
  // at once might leave the time the same on a file system with coarse times.
  std::filesystem::last_write_time(a, std::filesystem::last_write_time(a) + std::chrono::seconds(2));
  EXPECT_TRUE(view->ScriptFileChanged(0));
  view->RunScript();
  EXPECT_TRUE(Output().endsWith("\na"));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // Two opened scripts and one explicit selection give at least three calls. The check leaves room
  // for more, as one action may report twice.
  EXPECT_GE(selected, 3);
  Click(Editor->cbx_ReloadScript);
  EXPECT_EQ(reload, 1);
  EXPECT_TRUE(view->ReloadScript());
  // The view and the check box share one state: a click shows in the view, and a change through
  // the view shows in the box.
  view->SetReloadScript(false);
  EXPECT_FALSE(Editor->cbx_ReloadScript->isChecked());
}

TEST(PyEditOutput, ThePaneFollowsOncePerTickWhileAScriptPrints) {
  // No interpreter is connected: the pane takes lines without one.
  TPyEdit editor;
  QElapsedTimer clock;
  clock.start();
  int64_t printed = 0;
  // Nothing in this loop handles events except PyOutput itself, so the refreshes prove that it
  // lets the timer fire while lines keep coming.
  while (editor.OutputRefreshes() < 2 && clock.elapsed() < 600000)
    editor.PyOutput("line " + std::to_string(printed++));
  // A timer restarted by every line would never fire until the printing stops.
  EXPECT_EQ(editor.OutputRefreshes(), 2);
  // Two refreshes in less than 200 ms would mean that the pane is redrawn more often than once in
  // 100 ms.
  EXPECT_GE(clock.elapsed(), 200);
  EXPECT_GT(editor.OutputLineCount(), 0);
  // Lines printed since the last tick are still waiting, so the counts agree only after this call.
  editor.RefreshOutput();
  EXPECT_EQ(editor.OutputLineCount(), printed);
  const QStringList shown = editor.Memo1->toPlainText().split('\n');
  ASSERT_EQ(shown.size(), printed);
  EXPECT_EQ(shown.last().toStdString(), "line " + std::to_string(printed - 1));
  Click(editor.btn_ClearOutput);
  EXPECT_TRUE(editor.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(editor.OutputLineCount(), 0);
}

TEST(PageControlExt, ClosingATabActivatesItsNeighbourAndMovesTheEditor) {
  TPageControlExt tabs;
  auto* child = new QWidget;
  tabs.SetChildControl(child);
  tabs.resize(600, 300);
  tabs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
  int closed = 0;
  tabs.OnTabClose = [&] { ++closed; };
  tabs.AddTabSheet("/s/one.py", "one.py");
  tabs.AddTabSheet("/s/two.py", "two.py");
  tabs.AddTabSheet("/s/three.py", "three.py");
  // The first argument identifies a tab. Adding a known one returns the existing tab and leaves
  // its caption alone.
  EXPECT_EQ(tabs.AddTabSheet("/s/one.py", "ignored")->TabName(), "/s/one.py");
  EXPECT_EQ(tabs.count(), 3);
  // The trailing blanks widen the tab, which leaves room for the close button lying over it.
  EXPECT_EQ(tabs.tabText(0), "one.py            ");
  EXPECT_EQ(child->parentWidget(), tabs.ActiveTab());
  tabs.setCurrentIndex(2);
  // Lets the pending layout work happen first, as the button's position is measured next.
  QApplication::processEvents();
  ASSERT_TRUE(tabs.CloseButton()->isVisible());
  const QRect tabRect = tabs.tabBar()->tabRect(2);
  const QPoint button = tabs.CloseButton()->geometry().center();
  EXPECT_TRUE(tabs.tabBar()->geometry().contains(button));
  // The button's centre is expected 8 + 12 = 20 pixels left of the tab's right edge, give or take
  // 2. With the edge at 300 it may lie from 278 to 282.
  EXPECT_NEAR(button.x(), tabs.tabBar()->mapTo(&tabs, tabRect.topRight()).x() - 8 - 12, 2);
  Click(tabs.CloseButton());
  // Closing the last tab activates the one to its left. Closing the first, further down, activates
  // the one that moves into its place.
  EXPECT_EQ(tabs.ActiveTab()->TabName(), "/s/two.py");
  EXPECT_EQ(child->parentWidget(), tabs.ActiveTab());
  tabs.setCurrentIndex(0);
  Click(tabs.CloseButton());
  EXPECT_EQ(tabs.ActiveTab()->TabName(), "/s/two.py");
  Click(tabs.CloseButton());
  EXPECT_EQ(tabs.count(), 0);
  EXPECT_FALSE(tabs.CloseButton()->isVisible());
  EXPECT_EQ(closed, 3);
  // The child must survive the closing of the sheet that held it, or this would delete it a second
  // time.
  delete child;
}

}  // namespace
}  // namespace vsk
