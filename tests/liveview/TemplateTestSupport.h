#pragma once
// The fixture of the live-view entry tests: a GUI settings store of the test's own, entries made
// as the chooser makes them (chosen, frames created, settings restored, linked to a view), and a
// click on a check frame that waits for the frame's report.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "foundation/SettingsManager.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "liveview/gui/PreLiveBase.h"
#include "liveview/gui/PreLiveRoles.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {

// A GUI settings store in a folder of the test's own, and chosen entries linked to a view.
class TemplateFixture : public ::testing::Test {
 protected:
  TemplateFixture() { SetPreLiveSettings(Settings.get()); }
  ~TemplateFixture() override { SetPreLiveSettings(nullptr); }
  template <class T>
  std::unique_ptr<T> Entry(const std::string& Name, TLiveViewBase* View = nullptr, int32_t Tag = 2) {
    auto e = std::make_unique<T>(Host.get());
    e->SetChooserTag(Tag);
    e->SetLiveName(Name);
    e->SetIsTemplate(false);
    e->CreateConfigFrames();
    e->RestoreSettings();
    e->OnGetLiveView = [View](TPreLiveBase*) { return View; };
    e->setFixedWidth(660);
    e->SetOptHeight();
    e->show();
    return e;
  }
  // Reopens the store from its file, as the next start of the program does.
  void Reopen() {
    SetPreLiveSettings(nullptr);
    Settings->SaveSettings();
    Settings.reset();
    Settings = std::make_unique<TSettingsManager>(Tmp.File("GUISettings.xml"));
    SetPreLiveSettings(Settings.get());
  }
  static void Click(TDragCheckFrame* f) {
    ASSERT_NE(f, nullptr);
    QTest::mouseClick(f->CheckBox(), Qt::LeftButton, Qt::NoModifier, QPoint(6, f->CheckBox()->height() / 2));
    // The frame reports a click after its short delay.
    (void)QTest::qWaitFor([&] { return !f->EventTimer()->isActive(); }, 600000);
    ASSERT_FALSE(f->EventTimer()->isActive());
  }

  // An analysis channel dragged from the arranger and let go over a role box; WhileDragged runs
  // once the drag has started.
  void DropChannel(TPreLiveRoles& Entry, int32_t Role, int32_t Idx, const std::function<void()>& WhileDragged = {}) {
    auto d = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(DragSource, 1, 1, nullptr);
    d->AnalysisIdx = Idx;
    EXPECT_TRUE(Entry.ValidAim());
    if (WhileDragged) WhileDragged();
    std::unique_ptr<QMimeData> mime(d->CreateMimeData());
    TRoleBox* box = Entry.RoleBox(Role);
    const QPoint at = box->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
  }

  TTempFolder Tmp;
  std::unique_ptr<TSettingsManager> Settings = std::make_unique<TSettingsManager>(Tmp.File("GUISettings.xml"));
  std::unique_ptr<QWidget> Host = ShownHost(700, 900);
  QWidget* DragSource = new QWidget(Host.get());
};

}  // namespace vsk::test
