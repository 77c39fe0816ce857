// The frame base on the offscreen platform: its groups and the "Imaging" and "Point" headers,
// the block of the start controls during a run, the overview it docks and gives back, the
// overview's aspect when it opens, and a frame whose construction fails.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/GlowButton.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

struct TFrameFixture : ::testing::Test {
  void SetUp() override {
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
  }
  // Runs before the Host member is destroyed, so the program-wide pointer is cleared while the
  // widgets still exist.
  void TearDown() override { SetActiveMeasFrame(nullptr); }
  std::unique_ptr<QWidget> Host;
};

TEST_F(TFrameFixture, BuildsItsGroupsAndTheImagingAndPointHeaders) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  frame->setGeometry(Host->rect());
  frame->SetOverViewPanel(new TStandInOverview(Host.get()));
  frame->show();
  QCoreApplication::processEvents();
  std::vector<QString> captions;
  // findChildren searches recursively, so a box is found however deeply the layout nests it;
  // further boxes do not fail the test.
  for (TBrightGroupBox* box : frame->findChildren<TBrightGroupBox*>()) captions.push_back(box->Caption());
  for (const char* caption : {"Fluorophores", "Sample", "User Settings", "Application", "Measurement"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), caption), captions.end()) << caption;

  ASSERT_NE(frame->ImgGUIHdr, nullptr);
  ASSERT_NE(frame->PointGUIHdr, nullptr);
  EXPECT_EQ(frame->ImgGUIHdr->MeasCaption(), "Imaging");
  EXPECT_EQ(frame->PointGUIHdr->MeasCaption(), "Point");
  // The cast gives both list elements one pointer type, without which the braced list would not
  // compile.
  for (TMeasGUIHeaderPnl* h : {static_cast<TMeasGUIHeaderPnl*>(frame->ImgGUIHdr), frame->PointGUIHdr}) {
    EXPECT_EQ(h->StartCaption(), "Start");
    EXPECT_EQ(h->PreviewButton()->text(), "Preview");
    EXPECT_TRUE(h->isVisible());
    EXPECT_FALSE(h->HideVisible());
  }
  EXPECT_EQ(frame->ImgGUIHdr->ScanSpeedHeight(), 80);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->ImgGUIHdr->Values(i), "---");
  EXPECT_EQ(frame->ImgGUIHdr->ScanSpeed()->Indicator(3)->Ident(), "Px Size:");
  // The stop-limit captions are whole and their edits stand beside them.
  for (const auto& [box, panel] : {std::pair{frame->UseFrameLimit, frame->FrameLimitPanel},
                                   std::pair{frame->UsePhotonLimit, frame->PhotonLimitPanel},
                                   std::pair{frame->UseTimeLimit, frame->TimeLimitPanel}}) {
    EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
    // QRect::right() is the last column inside the box: at x 10 and width 100 it is 109, so a
    // panel starting at 110 touches the box without covering it.
    EXPECT_LT(box->geometry().right(), panel->x()) << box->text().toStdString();
    EXPECT_LE(panel->geometry().right(), frame->ImagingPanel->width()) << box->text().toStdString();
  }
  // The point header stands under the imaging header, the content inside each.
  const QPoint imgBottom = frame->ImgGUIHdr->mapTo(frame, QPoint(0, frame->ImgGUIHdr->height()));
  // Both positions are mapped into the frame, because the y of a nested widget counts from its own
  // parent and could not be compared directly.
  EXPECT_GE(frame->PointGUIHdr->mapTo(frame, QPoint(0, 0)).y(), imgBottom.y());
  EXPECT_TRUE(frame->ImagingPanel->isVisible());
  EXPECT_TRUE(frame->ImgGUIHdr->isAncestorOf(frame->SizePanel));
  const QPoint pointBottom = frame->PointGUIHdr->mapTo(frame, QPoint(0, frame->PointGUIHdr->height()));
  EXPECT_GE(frame->UserPanel->mapTo(frame, QPoint(0, 0)).y(), pointBottom.y());
  // The start area's box begins with the imaging header.
  EXPECT_LT(frame->ImgGUIHdr->mapTo(frame, QPoint(0, 0)).y(), 40);
  EXPECT_EQ(frame->FSizeGlowButtons.size(), 6u);
  EXPECT_TRUE(frame->FSizeGlowButtons[2]->Glowing());  // 256
  EXPECT_TRUE(frame->FODGlowButtons.empty());          // no focus-camera filter without an instrument

  // The start buttons start, by a real click.
  QTest::mouseClick(frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  QTest::mouseClick(frame->PointGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_EQ(frame->ImageStarts, 1);
  EXPECT_EQ(frame->PointStarts, 1);
  // "Auto Align" runs the set-point alignment the main window installs.
  int32_t aligns = 0;
  // The callback returns true on each call, as the count is raised before the comparison. It holds
  // a reference to a local, so it must not stay installed after this test.
  OnStartAutoAlign = [&aligns] { return ++aligns > 0; };
  frame->ChromophoreBox->show();
  QWidget* align = frame->AutoAlignGlow;
  ASSERT_TRUE(align->isVisible());
  QTest::mouseMove(align);
  QTest::mouseClick(align, Qt::LeftButton);
  // With the callback removed the second click must start nothing: the count stays 1.
  OnStartAutoAlign = nullptr;
  QTest::mouseClick(align, Qt::LeftButton);
  EXPECT_EQ(aligns, 1);

  // What the imaging header draws: its white stripe, across the header.
  const QImage img = test::Grab(*frame);
  // The middle of the header, 5 pixels below its top, converted to frame coordinates because the
  // grabbed image is of the whole frame.
  const QPoint stripe = frame->ImgGUIHdr->mapTo(frame, QPoint(frame->ImgGUIHdr->width() / 2, 5));
  EXPECT_EQ(test::PixelAt(img, stripe.x(), stripe.y()), clWhite);
  test::SaveRender(img, "measurement_base_frame");
}

TEST_F(TFrameFixture, BlockingDisablesTheStartControlsAndUnblockingFreesTheJoystickBox) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  frame->show();
  frame->JoyEnabled->setChecked(true);
  // Disabled before the block, so that finding the box enabled at the end shows that unblocking
  // enables it and does not merely restore its earlier state.
  frame->JoyEnabled->setEnabled(false);
  frame->BlockGUIForMeas(true);
  std::vector<QWidget*> blocked = {frame->ImgGUIHdr->StartButton(),
                                   frame->ImgGUIHdr->PreviewButton(),
                                   frame->PointGUIHdr->StartButton(),
                                   frame->PointGUIHdr->PreviewButton(),
                                   frame->AppCbx,
                                   frame->ChromophoreList,
                                   frame->AutoAlignGlow,
                                   frame->EnableAutoFocus,
                                   frame->TransmissionButton,
                                   frame->EpiButton,
                                   frame->DICButton,
                                   frame->ResetUserSettings};
  for (TGlowButton* g : frame->FSizeGlowButtons) blocked.push_back(g);
  for (QWidget* w : blocked) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_FALSE(frame->JoyEnabled->isEnabled());
  // The click goes to a disabled button, so the start counter must stay at 0.
  QTest::mouseClick(frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_EQ(frame->ImageStarts, 0);

  frame->BlockGUIForMeas(false);
  // The same list is checked again, so each control the block disabled must come back. The
  // joystick box differs: it also loses the check mark set above.
  for (QWidget* w : blocked) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(frame->JoyEnabled->isEnabled());
  EXPECT_FALSE(frame->JoyEnabled->isChecked());
}

TEST_F(TFrameFixture, ADestroyedFrameLeavesTheOverviewToTheNext) {
  auto* overview = new TStandInOverview(Host.get());
  auto* first = test::MakeTestFrame(Host.get());
  first->SetOverViewPanel(overview);
  EXPECT_EQ(overview->parentWidget(), first->OVSpace);
  EXPECT_EQ(first->OverView(), overview);
  ASSERT_TRUE(overview->Events().OnScanRangeChange);
  // A QPointer becomes null when its object is destroyed, so the test can tell whether the
  // overview died with the frame without touching freed memory.
  QPointer<TStandInOverview> alive(overview);
  delete first;
  ASSERT_FALSE(alive.isNull());
  EXPECT_EQ(overview->parentWidget(), Host.get());
  // The handler was bound while the first frame held the overview; left in place, it could call
  // into the deleted frame.
  EXPECT_FALSE(overview->Events().OnScanRangeChange);

  auto* second = test::MakeTestFrame(Host.get());
  second->show();
  second->SetOverViewPanel(overview);
  EXPECT_EQ(overview->parentWidget(), second->OVSpace);
  EXPECT_TRUE(overview->isVisible());
  // From one frame to another, and home again when that one goes.
  auto* third = test::MakeTestFrame(Host.get());
  // The overview is taken straight from the second frame. Deleting the third must send it to the
  // host, not back to the second.
  third->SetOverViewPanel(overview);
  EXPECT_EQ(overview->parentWidget(), third->OVSpace);
  delete third;
  EXPECT_EQ(overview->parentWidget(), Host.get());
  // The second frame no longer holds the overview, so its end must leave it alone.
  delete second;
  EXPECT_FALSE(alive.isNull());
}

TEST_F(TFrameFixture, OpeningSetsTheOverviewAspectFromTheImageSize) {
  auto* overview = new TStandInOverview(Host.get());
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  frame->SetOverViewPanel(overview);
  struct TCase {
    int32_t X, Y;
    double Aspect;
  };
  // The expected aspect is width over height, 256 / 128 = 2 and 100 / 400 = 0.25. A height of zero
  // or below gives 1, as for 128 by 0 and 64 by -3.
  for (const TCase c : {TCase{256, 128, 2}, TCase{128, 0, 1}, TCase{64, -3, 1}, TCase{100, 400, 0.25}}) {
    frame->SetImageSize(c.X, c.Y);
    frame->OpenMeasurementGUI();
    EXPECT_DOUBLE_EQ(overview->ViewAspect(), c.Aspect) << c.X << "x" << c.Y;
    frame->CloseMeasurementGUI();
  }
  // A type without settings window opens and closes without one.
  EXPECT_EQ(frame->ConfigGUIWin, nullptr);
  // These calls have no expectation of their own: they pass by returning although there is no
  // window to show.
  frame->ExternalButtonClick(ebMeasSettings);
  frame->ExternalButtonClick(ebFIT);
  frame->ExternalButtonClick(ebLiveConfig);
}

// The overview's stand-in: an empty map whose view is the scanner's field, recording its calls.
TEST_F(TFrameFixture, TheStandInMapShowsTheScannersField) {
  auto* overview = new TStandInOverview(Host.get());
  overview->setGeometry(0, 0, 300, 200);
  overview->show();
  EXPECT_TRUE(overview->FieldRect().isEmpty());
  test::TMeasTestScanner scanner;  // a square field of 100 µm
  overview->SetScanner(&scanner);
  // The square field is centred with a margin of 10 on the shorter side: 200 - 2 * 10 = 180 for
  // the edge, and (300 - 180) / 2 = 60 for the left.
  EXPECT_EQ(overview->FieldRect(), QRect(60, 10, 180, 180));
  const QImage img = test::Grab(*overview);
  // Three points on one row: the middle of the field, its left border at x 60, and the
  // surroundings at x 30.
  EXPECT_EQ(test::PixelAt(img, 150, 100), clBlack);
  EXPECT_EQ(test::PixelAt(img, 60, 100), RGBToColor(0x80, 0x80, 0x80));
  EXPECT_EQ(test::PixelAt(img, 30, 100), RGBToColor(0x20, 0x20, 0x20));
  auto* frame = test::MakeTestFrame(Host.get());
  frame->SetOverViewPanel(overview);
  SetGalvoScanner(std::make_unique<test::TMeasTestScanner>());
  frame->ScannerChanged();
  EXPECT_EQ(overview->Scanner(), CurrentScanner());
  SetGalvoScanner(nullptr);
  // The first and last calls come from two different scanner objects of one class, hence the same
  // text.
  EXPECT_EQ(overview->Calls().front(), "SetScanner Measurement Test Scanner");
  EXPECT_EQ(overview->Calls().back(), "SetScanner Measurement Test Scanner");
  // The overview lives on with the host after this test body, so it must not keep a scanner
  // pointer.
  overview->SetScanner(nullptr);
  delete frame;
}

TEST_F(TFrameFixture, NamesAndAFailedConstruction) {
  RegisterMeasTypeName("TMeasTestFrame", "Test Mode");
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  EXPECT_EQ(frame->MeasGUIName(), "Test Mode");
  // A class without a registered name gets the general caption.
  EXPECT_EQ(MeasGUIName("TNoSuchFrame"), "Measurement GUI");
  EXPECT_TRUE(frame->HasX2Menu());

  bool destroyed = false;
  RegisterMeasFrameClass("TMeasTestFrame", [&destroyed](QWidget* owner) {
    auto* f = new test::TMeasTestFrame(owner);
    // Set after the constructor has finished, so the failure comes while CreateMeasFrame builds
    // the frame, when there is already an object to clean up.
    f->FailInWindows = true;
    f->Destroyed = &destroyed;
    return f;
  });
  EXPECT_THROW(CreateMeasFrame("TMeasTestFrame", "Test Mode", Host.get()), std::runtime_error);
  // The caller never receives a pointer when creation throws, so the half-built frame must be
  // deleted on the way out.
  EXPECT_TRUE(destroyed);
  // Also drops the factory, which refers to the local flag.
  UnregisterMeasFrameClass("TMeasTestFrame");
  // An unregistered class yields a placeholder frame instead of null or an exception, and it must
  // accept the ordinary calls below.
  TMeasBaseFrame* placeholder = CreateMeasFrame("TMeasTestFrame", "Test Mode", Host.get());
  EXPECT_NE(dynamic_cast<TUnavailableMeasFrame*>(placeholder), nullptr);
  placeholder->BlockGUIForMeas(true);
  placeholder->OpenMeasurementGUI();
  delete placeholder;
}

}  // namespace
}  // namespace vsk
