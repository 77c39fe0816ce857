// The system's expert view on the sample configuration: built after the load with the frames of
// the instrument's fields, shown with its diagram, hidden when closed and shown again as it was.

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/gui/BDWindows.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

class ExpertView : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    InstallInstrumentGui();
    SetAutomationUI(&FUI);  // the messages of the load are kept, not shown
  }
  void TearDown() override {
    FDVAI.reset();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    SystemTest::TearDown();
  }
  TBDMainFrm* Window() const {
    auto* link = dynamic_cast<TBDDisplayLink*>(Sys().BDDisplay());
    return link != nullptr ? link->BDForm() : nullptr;
  }
};

TEST_F(ExpertView, IsBuiltAfterTheLoadAndReusedAfterItWasClosed) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  Sys().ShowBlockDiagram(nullptr);
  EXPECT_EQ(Sys().BDDisplay(), nullptr) << "nothing to show before a load";
  FDVAI->LoadConfig(SampleConfigPath());
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  TBDMainFrm* window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible()) << "built, not shown";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("System"));
  auto* panel = window->findChild<TConfigPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->BaseName(), QStringLiteral("Automation"));
  const QList<TDragFrame*> frames = panel->findChildren<TDragFrame*>();
  EXPECT_GT(frames.size(), 40) << "the frames of the instrument's fields";
  for (const TDragFrame* frame : frames) EXPECT_EQ(frame->BaseName(), QStringLiteral("Automation"));

  FDVAI->ShowExpertView();
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  auto* diagram = window->findChild<TBDDisplayFrame*>();
  ASSERT_NE(diagram, nullptr);
  EXPECT_EQ(diagram->Container(), &Sys());
  EXPECT_FALSE(diagram->BDPaintBox()->Picture.isNull()) << "the diagram was painted";
  EXPECT_GE(diagram->x(), panel->parentWidget()->x() + 1) << "the diagram beside the panel";
  SaveRender(window->grab().toImage(), "ExpertView");

  window->close();
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(Window(), window) << "closing hides the window";
  FDVAI->ShowExpertView();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->findChild<TConfigPanel*>(), panel) << "shown again with its panel";
  EXPECT_EQ(window->findChildren<TBDDisplayFrame*>().size(), 1);
}

// In a window smaller than the diagram (as on a 1280 x 800 screen) the panel's box scrolls to its
// last group: the groups place themselves, so the panel must grow with them.
TEST_F(ExpertView, ThePanelScrollsToItsLastGroupInASmallWindow) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  FDVAI->LoadConfig(SampleConfigPath());
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  TBDMainFrm* window = Window();
  ASSERT_NE(window, nullptr);
  FDVAI->ShowExpertView();
  window->resize(1272, 772);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 600000));
  auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("ExpertViewScrollBox"));
  ASSERT_NE(scroll, nullptr);
  QWidget* panel = scroll->widget();
  const auto lowest = [panel] {
    QWidget* low = nullptr;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isHidden() && (low == nullptr || child->geometry().bottom() > low->geometry().bottom()))
        low = child;
    return low;
  };
  ASSERT_NE(lowest(), nullptr);
  ASSERT_GT(lowest()->geometry().bottom(), scroll->viewport()->height()) << "more groups than the box shows";
  // The groups' moves are all posted by now; the panel follows them at once.
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents();
  ASSERT_GT(panel->height(), lowest()->geometry().bottom()) << "the panel ends above its last group";
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QWidget* last = lowest();
  const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
      << shown.y() << "+" << shown.height() << " in " << scroll->viewport()->height();
}

// The frames that belong to a device, not to one of its fields, sit in the panel beside the
// field frames: the detectors' global state, the autofocus switch and the pinhole's diameters.
TEST_F(ExpertView, HoldsTheDevicesOwnFramesAndTheyReachTheirDevices) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  FDVAI->LoadConfig(SampleConfigPath());
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  TBDMainFrm* window = Window();
  ASSERT_NE(window, nullptr);
  auto* panel = window->findChild<TConfigPanel*>();
  ASSERT_NE(panel, nullptr);
  auto framesNamed = [&](const QString& group, const QString& value) {
    QList<TDragFrame*> found;
    for (TDragFrame* frame : panel->findChildren<TDragFrame*>())
      if (frame->GroupName() == group && frame->ValueName() == value) found.append(frame);
    return found;
  };
  struct OwnFrame {
    const char* Group;
    const char* Value;
    int Count;
  };
  for (const OwnFrame& c : {OwnFrame{"Detector 1", "Global state", 1},
                            OwnFrame{"Detector 2", "Global state", 1}, OwnFrame{"Autofocus", "Turn on", 1}}) {
    const QList<TDragFrame*> found = framesNamed(QString::fromUtf8(c.Group), QString::fromUtf8(c.Value));
    ASSERT_EQ(found.size(), c.Count) << c.Group << "." << c.Value;
    EXPECT_NE(dynamic_cast<TDragCheckFrame*>(found.front()), nullptr) << c.Group;
  }
  auto& pinhole = dynamic_cast<TPinhole&>(SysDev("Pinhole"));
  for (TDragFrame* own : {pinhole.PositionInMuFrame(), pinhole.PositionInAUFrame()}) {
    ASSERT_NE(own, nullptr) << "the pinhole's diameter frames were made";
    EXPECT_TRUE(panel->isAncestorOf(own)) << "the pinhole's diameter frames sit in the panel";
  }

  // A click on the detector's box switches the detector on the bus.
  auto& detector = dynamic_cast<TDetector&>(SysDev("Detector1"));
  ASSERT_FALSE(detector.GetGlobalState());
  auto* box = dynamic_cast<TDragCheckFrame*>(framesNamed("Detector 1", "Global state").front());
  FDVAI->ShowExpertView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  MessageDispatch dispatch;
  QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
  EXPECT_TRUE(dispatch.Until([&] { return detector.GetGlobalState(); }))
      << "the detector was not switched on";
  EXPECT_TRUE(box->IsChecked());
}

}  // namespace
}  // namespace vsk::test
