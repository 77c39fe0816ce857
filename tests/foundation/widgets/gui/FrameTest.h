#pragma once
// Helpers of the frame kit's tests: a shown window with a configuration panel and a collector
// panel, frames registered there and copied into the collector, a record of content changes,
// drags run by the test instead of Qt's drag and drop, and answers to the kit's questions.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {

// Frees what deleteLater scheduled.
inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits until the condition holds; false when it did not within the deadline.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 600000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// The senders of a frame's content changes, in order.
struct TChanges {
  std::vector<QObject*> Senders;
  void Watch(TDragFrame* frame) {
    frame->SetOnContentChange([this](QObject* sender) { Senders.push_back(sender); });
  }
  size_t Count() const { return Senders.size(); }
};

// While it lives, every message box shown is recorded and answered with `answer`.
class TModalAnswers : public QObject {
 public:
  explicit TModalAnswers(QMessageBox::StandardButton answer) : FAnswer(answer) {
    connect(&FTimer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == FLast) return;
      FLast = box;
      Asked.push_back(box->text().toStdString());
      if (QAbstractButton* b = box->button(FAnswer)) b->click();
    });
    FTimer.start(5);
  }
  std::vector<std::string> Asked;

 private:
  QMessageBox::StandardButton FAnswer;
  QTimer FTimer;
  QPointer<QMessageBox> FLast;
};

// A shown window with a configuration panel (base name "TTestWindow") above a collector.
class FrameKit : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = ShownHost(700, 720);
    ASSERT_NE(Host, nullptr);
    Config = new TConfigPanel(Host.get());
    Config->SetBaseName(QStringLiteral("TTestWindow"));
    Config->setGeometry(0, 0, 700, 400);
    Config->show();
    Collector = new TCollectorPanel(Host.get());
    Collector->setGeometry(0, 420, 700, 300);
    Collector->show();
  }
  void TearDown() override {
    Host.reset();
    FlushDeletes();
  }

  // A frame of class T shown on the configuration panel.
  template <class T>
  T* NewFrame(const QString& group, const QString& value) {
    auto* f = new T(Host.get());
    f->SetGroupName(group);
    f->SetValueName(value);
    Config->AddDragFrame(f);
    return f;
  }
  // A copy of the frame in the collector.
  template <class T>
  T* CopyOf(T* frame) {
    auto* copy = dynamic_cast<T*>(Collector->AddChildFrame(frame));
    EXPECT_NE(copy, nullptr);
    QCoreApplication::processEvents();
    return copy;
  }

  std::unique_ptr<QWidget> Host;
  TConfigPanel* Config = nullptr;
  TCollectorPanel* Collector = nullptr;
};

// The centre of a widget, in its own coordinates.
inline QPoint Centre(const QWidget* w) {
  return w->rect().center();
}

}  // namespace vsk::test
