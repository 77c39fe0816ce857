#pragma once
// An editor connected to the installed CPython 3.11 for the script modules' tests: scripts run
// through its run button, and a table of calls gives one answer line per call.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripting/ScriptCall.h"
#include "scripting/gui/FrmPyEdit.h"
#include "tests/scripting/ScriptingTestSupport.h"

namespace vsk::test {

// A call as a script writes it and the answer's repr() it must give.
struct TScriptCall {
  std::string Call;
  std::string Answer;
};

class ScriptEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPy4DVLogOutput([this](TPy4DVSeverity s, const std::string& text) { Log.emplace_back(s, text); });
    Editor = std::make_unique<TPyEdit>();
    Editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor.get()));
  }
  void TearDown() override { RegisterPy4DVLogOutput(nullptr); }
  // Connects with the modules that BeforeConnect adds once the engine exists.
  void Connect() {
    const int index = Editor->cbx_PyVersions->findText("Python 3.11 (64bit)");
    if (index < 0) GTEST_SKIP() << "no python 3.11 runtime in the system's library folders";
    Editor->cbx_PyVersions->setCurrentIndex(index);
    QTest::mouseClick(Editor->btn_LoadPythonDll, Qt::LeftButton);
    ASSERT_TRUE(Editor->IsConnected()) << Editor->Memo1->toPlainText().toStdString();
  }
  // Runs the text as a saved script through the run button; the output lines it printed.
  QStringList Run(const std::string& Text) {
    Editor->RefreshOutput();
    const int before = Editor->Memo1->document()->blockCount();
    const auto file = T / ("s" + std::to_string(++FScripts) + ".py");
    WriteText(file, Text);
    EXPECT_TRUE(Editor->OpenScript(file.string()));
    QTest::mouseClick(Editor->btn_RunScript, Qt::LeftButton);
    Editor->RefreshOutput();
    QStringList lines = Editor->Memo1->toPlainText().split('\n');
    return lines.mid(before > 1 ? before : 0);
  }
  // Runs the calls after the preamble, one repr() line each, and checks every answer.
  void CheckCalls(const std::string& Preamble, const std::vector<TScriptCall>& Calls) {
    std::string text = Preamble + "\n";
    for (const auto& c : Calls) text += "print('>', repr(" + c.Call + "))\n";
    const QStringList lines = Run(text);
    QStringList answers;
    for (const QString& l : lines)
      if (l.startsWith("> ")) answers << l.mid(2);
    ASSERT_EQ(answers.size(), static_cast<qsizetype>(Calls.size())) << lines.join('\n').toStdString();
    for (size_t i = 0; i < Calls.size(); ++i)
      EXPECT_EQ(answers[static_cast<qsizetype>(i)].toStdString(), Calls[i].Answer) << Calls[i].Call;
  }

  TTempFolder T;
  std::unique_ptr<TPyEdit> Editor;
  std::vector<std::pair<TPy4DVSeverity, std::string>> Log;

 private:
  int FScripts = 0;
};

}  // namespace vsk::test
