// The engine holder on the installed CPython 3.11. CTest runs every test in a process of its
// own, so each has an interpreter of its own.
#include "scripting/Py4DVUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/scripting/ScriptingTestSupport.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::TTempFolder;
using test::WriteFakeLibrary;
using test::WriteText;

// Gives the runtime's index in the holder's list, as CreatePyEngine expects it, or -1 when it is
// not installed.
int32_t SystemPython311(const TPy4DV& holder) {
  for (size_t i = 0; i < holder.PyVersions().size(); ++i)
    if (holder.PyVersions()[i].DisplayName == "Python 3.11 (64bit)") return static_cast<int32_t>(i);
  return -1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Loads a real interpreter before each test and collects its output line by line. A test can set
// OnLine to act in the middle of a run.
class PythonEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    const int32_t index = SystemPython311(Holder);
    // Skipping here also skips the test's body, so no test has to check for the runtime itself.
    if (index < 0) GTEST_SKIP() << "no python 3.11 runtime in the system's library folders";
    // Set before the library is loaded, because the startup script prints while loading and the
    // first test reads those lines.
    Holder.OnPySendData = [this](void* sender, const std::string& s) {
      EXPECT_EQ(sender, &Holder);
      Lines.push_back(s);
      if (OnLine) OnLine(s);
    };
    // The engine has to be chosen before LoadPythonDll, which fails without one.
    Holder.CreatePyEngine(index);
    ASSERT_NE(Holder.PythonEngine(), nullptr);
    std::string err;
    ASSERT_TRUE(Holder.LoadPythonDll(err)) << err;
    EXPECT_TRUE(err.empty());
  }
  std::string Output() const {
    std::string all;
    for (const auto& l : Lines) all += l + "\n";
    return all;
  }
  // Only makes a path. No file is written, as RunScript gets the lines themselves and uses the
  // path for messages and the search path.
  std::string Script(const std::string& name) const { return (T / name).string(); }

  TTempFolder T;
  TPy4DV Holder;
  std::vector<std::string> Lines;
  std::function<void(const std::string&)> OnLine;
};

TEST_F(PythonEngine, ConnectRunsTheStartupScript) {
  ASSERT_GE(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], "Python version:");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the line begins with this text.
  EXPECT_EQ(Lines[1].rfind("3.11", 0), 0u) << Lines[1];
  EXPECT_EQ(Lines[2], "Version info:");
  EXPECT_EQ(Lines[3].rfind("sys.version_info(major=3, minor=11", 0), 0u) << Lines[3];
  EXPECT_FALSE(Holder.PyPathList().empty());
  const auto& keys = Holder.PyMainKeys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "Py4DVinput"), keys.end());
  // Names and values are two lists in step: the value of a name stands at the same index.
  EXPECT_EQ(keys.size(), Holder.PyMainValues().size());
}

TEST_F(PythonEngine, OutputLinesKeepTextAndAreCutAfter257Characters) {
  Lines.clear();
  Holder.RunCmd("print('\xC2\xB5 \xC3\xA4')");
  Holder.RunCmd("print('a' * 300)");
  // Text without a line end is held back until one arrives, so the two writes make a single line.
  Holder.RunCmd("import sys; sys.stdout.write('no end'); print(' here')");
  EXPECT_EQ(Lines, (std::vector<std::string>{"\xC2\xB5 \xC3\xA4", std::string(257, 'a'), std::string(43, 'a'),
                                             "no end here"}));
}

TEST_F(PythonEngine, GlobalsListAssignedValues) {
  Holder.RunScript({"x=5", "name = 'abc'"}, Script("g.py"));
  const auto& keys = Holder.PyMainKeys();
  const auto at = std::find(keys.begin(), keys.end(), "x");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(Holder.PyMainValues()[static_cast<size_t>(at - keys.begin())], "5");
  const auto n = std::find(keys.begin(), keys.end(), "name");
  ASSERT_NE(n, keys.end());
  EXPECT_EQ(Holder.PyMainValues()[static_cast<size_t>(n - keys.begin())], "abc");
}

TEST_F(PythonEngine, ScriptFolderJoinsTheSearchPathOnce) {
  fs::create_directories(T / "Mods");
  WriteText(T / "Mods/helper.py", "VALUE = 42\n");
  Holder.RunScript({"import helper", "print(helper.VALUE)"}, (T / "Mods/a.py").string());
  Holder.RunScript({"pass"}, (T / "Mods/b.py").string());
  Holder.RunScript({"pass"}, (T / "mods/c.py").string());  // other letter case: another folder
  Lines.clear();
  // Prints how often each folder is in the search path. Mods counts once although two scripts ran
  // from it, and mods counts once although the test never creates it.
  Holder.RunCmd("import sys; print(sys.path.count(r'" + (T / "Mods").string() + "'), sys.path.count(r'" +
                (T / "mods").string() + "'))");
  EXPECT_EQ(Lines, std::vector<std::string>{"1 1"});
  EXPECT_EQ(std::count(Holder.PyPathList().begin(), Holder.PyPathList().end(), (T / "Mods").string()), 1);
}

TEST_F(PythonEngine, InputAsksWithThePrompt) {
  std::string asked;
  // Stands in for the input dialog: it notes the prompt and fills in the line that input()
  // returns. The micro sign checks that UTF-8 survives the way into Python and back.
  Holder.OnPyReceiveData = [&](const std::string& prompt, std::string& line) {
    asked = prompt;
    line = "Bob \xC2\xB5";
    return true;
  };
  Lines.clear();
  Holder.RunScript({"n = input('Name? ')", "print('hello', n)"}, Script("in.py"));
  EXPECT_EQ(asked, "Name? ");
  EXPECT_EQ(Lines, std::vector<std::string>{"Name? hello Bob \xC2\xB5"});
}

TEST_F(PythonEngine, ErrorsBecomeOutputAndTheHolderStaysUsable) {
  const std::string file = Script("fails.py");
  Lines.clear();
  Holder.RunScript({"def f():", "    raise ValueError('bad value')", "f()"}, file);
  // The whole error is one entry, with the message first and the traceback behind it, so the start
  // of the entry can be tested for the type.
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind("ValueError: bad value", 0), 0u) << Lines[0];
  EXPECT_TRUE(Contains(Lines[0], "File \"" + file + "\", line 2")) << Lines[0];
  EXPECT_FALSE(Holder.IsScriptRunning());
  Lines.clear();
  // This script fails while it is compiled, before any line of it runs. That error has to end up
  // in the output in the same way.
  Holder.RunScript({"x = (", ""}, file);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind("SyntaxError: ", 0), 0u) << Lines[0];
  EXPECT_TRUE(Contains(Lines[0], "fails.py")) << Lines[0];
  // A command's error is its message alone.
  Lines.clear();
  Holder.RunCmd("1/0");
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].rfind("division by zero", 0), 0u) << Lines[0];
  Lines.clear();
  Holder.RunCmd("print('still here')");
  EXPECT_EQ(Lines, std::vector<std::string>{"still here"});
}

TEST_F(PythonEngine, AbortEndsTheRunWithKeyboardInterrupt) {
  // The abort comes from a GUI handler while the script's output lets the window work.
  int ticks = 0;
  // Called from inside RunScript, so the abort comes while the script runs. The counter moves only
  // on a tick and the abort is sent once, at the third.
  OnLine = [&](const std::string& s) {
    if (s == "tick" && ++ticks == 3) {
      EXPECT_TRUE(Holder.IsScriptRunning());
      Holder.AbortScript();
    }
  };
  Lines.clear();
  Holder.RunScript({"while True:", "    print('tick')"}, Script("loop.py"));
  // The handler refers to the local counter, so it is removed before that goes out of scope.
  OnLine = nullptr;
  EXPECT_EQ(ticks, 3);
  // Three ticks and one entry for the error: nothing was printed after the abort.
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[3].rfind("KeyboardInterrupt: Terminated", 0), 0u) << Lines[3];
  EXPECT_TRUE(Contains(Lines[3], "loop.py")) << Lines[3];
  EXPECT_FALSE(Holder.IsScriptRunning());
}

TEST_F(PythonEngine, AbortOutsideARunLeavesTheNextRunAlone) {
  // An abort without a run must not be kept, or it would interrupt the next script at its start.
  Holder.AbortScript();
  Lines.clear();
  Holder.RunScript({"print('runs')"}, Script("next.py"));
  EXPECT_EQ(Lines, std::vector<std::string>{"runs"});
}

TEST_F(PythonEngine, ModulesAreImportableByName) {
  // Python calls the method through a plain function pointer, so the lambda cannot capture
  // anything. A static variable can be reached without a capture.
  static TPy4DV* holder = nullptr;
  holder = &Holder;
  auto module = std::make_unique<TPyModule>("TESTmodule", "orvel_test");
  module->AddMethod(
      "echo",
      [](PyObject*, PyObject* args) -> PyObject* {
        const TPythonApi& api = *holder->Api();
        const char* text = nullptr;
        if (!api.PyArg_ParseTuple(args, "s", &text)) {
          // A function that returns a value must not leave an exception set, as Python would
          // report a SystemError instead of using the result.
          api.PyErr_Clear();
          return api.PyUnicode_FromString("Error: Wrong parameters in function call");
        }
        // The text points into the argument and is copied here. The new string belongs to the
        // interpreter once it is returned.
        return api.PyUnicode_FromString((std::string("echo ") + text).c_str());
      },
      "Gives its text back.");
  EXPECT_EQ(module->MethodCount(), 1u);
  Holder.AddModule(module);
  // The holder has taken the module over and left the caller's pointer empty. Passing an empty
  // one, as at the end of this test, is allowed and adds nothing.
  EXPECT_EQ(module, nullptr);
  Lines.clear();
  Holder.RunScript({"import orvel_test", "print(orvel_test.echo('\xC2\xB5'))", "print(orvel_test.echo(1))",
                    "print(orvel_test.echo.__doc__)"},
                   Script("mod.py"));
  EXPECT_EQ(Lines, (std::vector<std::string>{"echo \xC2\xB5", "Error: Wrong parameters in function call",
                                             "Gives its text back."}));
  std::unique_ptr<TPyModule> none;
  Holder.AddModule(none);  // nothing
}

TEST(PythonEngineLoad, AVirtualEnvironmentRunsOnItsBase) {
  TTempFolder t;
  std::error_code ec;
  if (!fs::exists("/usr/bin/python3.11", ec)) GTEST_SKIP() << "no /usr/bin/python3.11";
  // The environment has to be known when the interpreter starts, so one already started in this
  // process would spoil the result.
  if (PythonRanInThisProcess()) GTEST_SKIP() << "needs a process of its own, as CTest runs it";
  const fs::path env = t / "venv";
  WriteText(env / "pyvenv.cfg", "home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.11.2\n");
  fs::create_directories(env / "bin");
  fs::create_symlink("/usr/bin/python3.11", env / "bin/python3");
  fs::create_directories(env / "lib/python3.11/site-packages");
  // This module exists only in the environment's own package folder, so importing it proves that
  // the folder is in the search path.
  WriteText(env / "lib/python3.11/site-packages/venvonly.py", "WHERE = 'venv'\n");
  TPy4DV holder;
  holder.SetPythonEnvPath(env);
  ASSERT_FALSE(holder.PyVersions().empty());
  // The added environment comes first in the list, which is why index 0 is used below.
  ASSERT_EQ(holder.PyVersions()[0].DisplayName, "User Python (3.11)");
  std::vector<std::string> lines;
  holder.OnPySendData = [&](void*, const std::string& s) { lines.push_back(s); };
  holder.CreatePyEngine(0);
  std::string err;
  ASSERT_TRUE(holder.LoadPythonDll(err)) << err;
  lines.clear();
  holder.RunCmd("import sys, venvonly; print(sys.prefix, sys.base_prefix, venvonly.WHERE)");
  // The prefix is the environment while the base prefix stays /usr, where the standard library
  // comes from.
  EXPECT_EQ(lines, std::vector<std::string>{env.string() + " /usr venv"});
}

TEST(PythonEngineLoad, ALibraryThatDoesNotLoadIsAnErrorNotAnExit) {
  TTempFolder t;
  const fs::path lib = t / "usr/lib/x86_64-linux-gnu";
  WriteFakeLibrary(lib / "libpython3.11.so.1.0");
  // With os.py in place the standard library is found, so the failure left to test is that of the
  // library itself.
  WriteText(t / "usr/lib/python3.11/os.py", "");
  TPy4DV holder({lib});
  ASSERT_EQ(holder.PyVersions().size(), 1u);
  holder.CreatePyEngine(0);
  std::string err;
  EXPECT_FALSE(holder.LoadPythonDll(err));
  // If a real interpreter was loaded earlier in this process, the holder gives another error and
  // the one expected here cannot occur.
  if (Contains(err, "was loaded before")) GTEST_SKIP() << "an interpreter ran earlier in this process";
  EXPECT_TRUE(Contains(err, "libpython3.11.so.1.0 could not be loaded")) << err;
  EXPECT_EQ(holder.Api(), nullptr);
}

TEST(PythonEngineLoad, AMissingStandardLibraryIsAnError) {
  TTempFolder t;
  const fs::path lib = t / "usr/lib/x86_64-linux-gnu";
  // Here os.py is left out. The library could not be loaded either, yet the error names the
  // standard library, so that check comes first.
  WriteFakeLibrary(lib / "libpython3.12.so.1.0");
  TPy4DV holder({lib});
  holder.CreatePyEngine(0);
  std::string err;
  EXPECT_FALSE(holder.LoadPythonDll(err));
  EXPECT_TRUE(Contains(err, "standard library not found")) << err;
  // The folder itself holds no library and no engine is created, so loading has to fail with an
  // error and not crash.
  TPy4DV none({t.Path()});
  EXPECT_FALSE(none.LoadPythonDll(err));  // no engine
}

}  // namespace
}  // namespace vsk
