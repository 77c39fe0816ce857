#pragma once
// The instrument's widget layer installed into the model for one test, on a tree of automation
// devices (AutomationFixture.h); the tree goes before the widget layer does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "instrument/gui/AutomationWindows.h"
#include "instrument/gui/PrepareSystemWin.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

// Frees what deleteLater scheduled.
inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class InstrumentGuiTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    FPrepareWin = InstallInstrumentGui();
  }
  void TearDown() override {
    FRoot.reset();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    AutomationTest::TearDown();
  }
  TPrepareSystemWin* FPrepareWin = nullptr;
};

// Runs `step` with the first modal window of that object name once it is shown (call it before
// the call that opens it); a failure when none comes within the deadline.
inline void WhenModalNamed(const QString& name, std::function<void(QWidget*)> step, int timeoutMs = 600000) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool found = modal != nullptr && modal->objectName() == name && modal->isVisible();
    if (!found && (*waited += 10) <= timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (!found) {
      ADD_FAILURE() << "no modal " << name.toStdString() << " within " << timeoutMs << " ms";
      return;
    }
    step(modal);
  });
  timer->start(10);
}

// Accepts the next message box of the automation layer and keeps its text.
inline void AcceptMessage(std::string& text) {
  WhenModalNamed(QStringLiteral("AutomationMessage"), [&text](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      text = box->text().toStdString();
      box->accept();
    }
  });
}

}  // namespace vsk::test
