// The frame base on the program's instrument object (the block diagram tests' instrument on the
// fake device-control library: two coupling units of two lasers, an input channel with an iris,
// a microscope body with side port, DIC prism and lamps): its lists of laser and detector
// assemblies, the controls that follow the instrument when it opens, and its block.
#include <gtest/gtest.h>

#include <QTest>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/startup/BeamPath.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/optical/BDFixture.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

class MeasFrameOnInstrument : public test::BDLogicTest {};

TEST_F(MeasFrameOnInstrument, BuildsFromTheInstrumentAndOpensWithItsControls) {
  ASSERT_NO_FATAL_FAILURE(Build(2));
  ASSERT_NE(DVAI(), nullptr);
  auto host = test::ShownHost(1300, 1000);
  ASSERT_NE(host, nullptr);
  test::TMeasTestFrame* frame = test::MakeTestFrame(host.get());
  frame->setGeometry(host->rect());
  frame->show();
  EXPECT_EQ(frame->LaserList.size(), 4u);
  EXPECT_TRUE(frame->DetectorList.empty());
  ASSERT_NE(frame->ImgGUIHdr, nullptr);
  EXPECT_EQ(frame->ImgGUIHdr->StartCaption(), "Start");
  EXPECT_EQ(frame->PointGUIHdr->PreviewButton()->text(), "Preview");

  ClearWrites();
  frame->OpenMeasurementGUI();
  QCoreApplication::processEvents();
  // The oscillator module measures in laser mode 1, written at once.
  const std::vector<std::string> writes = Writes(0);
  EXPECT_NE(std::find(writes.begin(), writes.end(), "Osc.LaserMode=1"), writes.end());
  // The input channel's iris brings the focus controls; the body's devices its observation modes.
  EXPECT_TRUE(frame->FocusGUIPanel->isVisible());
  EXPECT_EQ(frame->TransmissionButton->isVisible(), IsSidePortModeAvailable(smTransmission));
  EXPECT_EQ(frame->DICButton->isVisible(), IsSidePortModeAvailable(smDIC));
  EXPECT_TRUE(frame->TransmissionButton->isVisible() || frame->EpiButton->isVisible() ||
              frame->DICButton->isVisible());
  frame->BlockGUIForMeas(true);
  EXPECT_FALSE(frame->ImgGUIHdr->StartButton()->isEnabled());
  frame->BlockGUIForMeas(false);
  EXPECT_TRUE(frame->JoyEnabled->isEnabled());
  frame->CloseMeasurementGUI();
  delete frame;
}

}  // namespace
}  // namespace vsk
