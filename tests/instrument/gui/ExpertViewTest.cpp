// The system's expert view on the sample configuration: built after the load with the frames of
// the instrument's fields, shown with its diagram, hidden when closed and shown again as it was.

#include <gtest/gtest.h>

#include <QScrollArea>

#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/DragFrame.h"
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

}  // namespace
}  // namespace vsk::test
