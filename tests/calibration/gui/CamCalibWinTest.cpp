// The camera-to-scanner calibration window on the offscreen platform: a scanned image and a
// camera picture dragged from the overview of a real measurement folder, line and point marked
// with the mouse, the overlay's keys, drags and blend, and the result written to a camera.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "calibration/gui/CamCalibWin.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "devices/FakeCamera.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using overview::TBaseEntry;
using overview::TEntryDropObject;

class CamCalibWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog = NewVMRCatalog(Folder.File("M1"));
    std::filesystem::create_directories(Catalog->BaseFolder());
    Meas.AttatchCatalog(Catalog);
    ASSERT_TRUE(Camera.Connect("fake"));
    Win = std::make_unique<TCamCalibWin>();
    Win->OnSidePortCamera = [this]() -> TCamera* { return HasCamera ? &Camera : nullptr; };
    Win->OnSaveCalibration = [this] { ++Saved; };
    Win->ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  void TearDown() override {
    Win.reset();
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
  }
  // A scanned image of 100 x 100 pixels of 0.5 um at (10, 20) um.
  TBaseEntry* ScanEntry() {
    auto* r = Catalog->NewObject<TVMRFLIMResult>();
    r->SetParameter("ImgHdr_X0", -1, htFloat8, 10.0);
    r->SetParameter("ImgHdr_Y0", -1, htFloat8, 20.0);
    r->SetParameter("ImgHdr_PixResol", -1, htFloat8, 0.5);
    auto* intensity = Catalog->NewObject<TVMRIntensityImage>();
    intensity->SetFrame(TInt64Image(100, std::vector<int64_t>(100, 50)), 0);
    intensity->SetScaleMax(100);
    r->SetIntensity(intensity);
    return Meas.Entries()[Meas.AddVMRObject(r, "scan")].get();
  }
  // A camera picture of 200 x 100 pixels, without calibration tags unless given.
  TBaseEntry* CameraEntry(bool Tags = false) {
    auto* cam = Catalog->NewObject<TVMRCameraBitmap>();
    cam->SetParameter("VMRIsCameraImage", -1, htBool8, true);
    cam->GetBitmap().SetSize(200, 100, 0xFF00FF00u);
    if (Tags) {
      cam->SetParameter("ImgHdr_X0", -1, htFloat8, 1.0);
      cam->SetParameter("ImgHdr_PixResol", -1, htFloat8, 0.25);
    }
    return Meas.Entries()[Meas.AddVMRObject(cam, "cam")].get();
  }
  void Drop(TBaseEntry* E) {
    auto drag = TControlDragObject::CreateWithHotSpot<TEntryDropObject>(Win.get(), 0, 0, nullptr, E);
    std::unique_ptr<QMimeData> mime(drag->CreateMimeData());
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win->MainGFX(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win->MainGFX(), &drop);
  }
  QImage Painted() {
    Win->MainGFX()->repaint();
    return test::Grab(*Win->MainGFX());
  }
  // Types the value and applies it with Return, as the user does.
  void SetEdit(const char* Name, double V) {
    QDoubleSpinBox* e = Win->Edit(Name);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QLocale().toString(V, 'f', e->decimals()));
    QTest::keyClick(e, Qt::Key_Return);
  }

  test::TTempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
  overview::TMeasEntry Meas;
  TFakeCamera Camera;
  bool HasCamera = true;
  int Saved = 0;
  std::vector<std::string> Messages;
  std::unique_ptr<TCamCalibWin> Win;
};

TEST_F(CamCalibWinTest, ScanThenCameraDropsOpenTheOverlay) {
  EXPECT_FALSE(Win->ChooseCameraImage()->isEnabled());
  EXPECT_TRUE(Win->ChooseCameraImage()->isChecked());
  ASSERT_NO_FATAL_FAILURE(Drop(ScanEntry()));
  EXPECT_TRUE(Win->ChooseScanImage()->isChecked());
  EXPECT_EQ(Win->ScanOffset(), QPointF(10, 20));
  EXPECT_FLOAT_EQ(Win->ScanRes(), 0.5f);
  EXPECT_EQ(Win->Label("ScanImageLabel")->text(), "scan loaded");
  EXPECT_FALSE(Win->ChooseOverlay()->isEnabled());
  EXPECT_TRUE(Win->UseLiveCam()->isHidden());
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry(true)));
  EXPECT_TRUE(Win->ChooseCameraImage()->isChecked());
  EXPECT_EQ(Win->CamBitmap().size(), QSize(200, 100));
  EXPECT_EQ(Win->Offset(), QPointF(1, 0)) << "only the tags present";
  EXPECT_DOUBLE_EQ(Win->Resolution(), 0.25);
  EXPECT_TRUE(Win->ChooseOverlay()->isEnabled());
  EXPECT_FALSE(Win->UseLiveCam()->isHidden());
  EXPECT_EQ(Win->Label("CamImageLabel")->text(), "cam loaded");
}

// Line and point marked on the scan are taken over by the camera picture: the camera's line of
// 50 pixels is said to be the scan line's real length, which sets the resolution; the point's
// real position sets the offset.
TEST_F(CamCalibWinTest, GetFromScanSetsResolutionAndOffset) {
  ASSERT_NO_FATAL_FAILURE(Drop(ScanEntry()));
  Win->ResetLineClick();   // (25, 50) - (75, 50): 50 pixels of 0.5 um
  Win->ResetPointClick();  // (50, 50): (35, 45) um
  EXPECT_EQ(Win->ScanLineStart(), QPointF(22.5, 45));
  EXPECT_EQ(Win->ScanLineEnd(), QPointF(47.5, 45));
  EXPECT_EQ(Win->ScanPoint(), QPointF(35, 45));
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry()));
  Painted();
  // The camera picture's line from (20, 50) to (120, 50), dragged at its end.
  Win->ResetLineClick();  // (50, 50) - (150, 50)
  const QPoint end = Win->ImgPxToScreen({150, 50});
  test::DragInSteps(Win->MainGFX(), end, Win->ImgPxToScreen({100, 50}));
  EXPECT_EQ(Win->DrawLineEnd(), QPoint(100, 50));
  QTest::mouseClick(Win->Button("GetScanLine"), Qt::LeftButton);
  EXPECT_NEAR(Win->Resolution(), 25.0 / 50, 1e-4) << "um per camera pixel";
  Win->ResetPointClick();  // (100, 50)
  QTest::mouseClick(Win->Button("GetScanPoint"), Qt::LeftButton);
  EXPECT_NEAR(Win->Offset().x(), 35 - 100 * 0.5, 1e-3);
  EXPECT_NEAR(Win->Offset().y(), 45 - 50 * 0.5, 1e-3);
  EXPECT_NEAR(Win->ImgPxToReal({100, 50}).x(), 35, 1e-3);
}

TEST_F(CamCalibWinTest, TheLineIsGrabbedAtItsStartAndKeptFiveLong) {
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry(true)));
  Painted();
  QWidget* gfx = Win->MainGFX();
  // A calibrated picture places the line from real space; start from known places.
  Win->ResetLineClick();  // (50, 50) - (150, 50)
  // Near the start (20 screen pixels across): the former end stays fixed as the new start.
  const QPoint start = Win->ImgPxToScreen({50, 50});
  test::DragInSteps(gfx, start + QPoint(12, 0), Win->ImgPxToScreen({60, 80}));
  EXPECT_EQ(Win->DrawLineStart(), QPoint(150, 50)) << "the old end";
  EXPECT_EQ(Win->DrawLineEnd(), QPoint(60, 80));
  struct Case {
    const char* Name;
    QPoint To;
    QPoint Expected;
  };
  const Case cases[] = {
      {"short and slanted", {148, 52}, {155, 55}},
      {"short and vertical", {150, 47}, {155, 55}},
      {"long and vertical", {150, 20}, {150, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::DragInSteps(gfx, Win->ImgPxToScreen(Win->DrawLineEnd()), Win->ImgPxToScreen(c.To));
    EXPECT_EQ(Win->DrawLineEnd(), c.Expected);
    EXPECT_EQ(Win->DrawLineStart(), QPoint(150, 50));
  }
}

TEST_F(CamCalibWinTest, OverlayKeysMoveAndScaleTheCameraPicture) {
  ASSERT_NO_FATAL_FAILURE(Drop(ScanEntry()));
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry(true)));
  QTest::mouseClick(Win->ChooseOverlay(), Qt::LeftButton, {}, QPoint(6, 10));  // on its indicator
  ASSERT_TRUE(Win->ChooseOverlay()->isChecked());
  QTest::mouseClick(Win->MainGFX(), Qt::LeftButton, {}, QPoint(1, 1));
  Win->MainGFX()->setFocus();
  struct Case {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Mods;
    QPointF Offset;
    double Resolution;
  };
  const Case cases[] = {
      {"right: one camera pixel", Qt::Key_Right, {}, {1.25, 0}, 0.25},
      {"down", Qt::Key_Down, {}, {1.25, 0.25}, 0.25},
      {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, {1.25, 0.25}, 0.251},
      {"keypad minus with shift",
       Qt::Key_Minus,
       Qt::KeypadModifier | Qt::ShiftModifier,
       {1.25, 0.25},
       0.2509},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QTest::keyClick(Win->MainGFX(), static_cast<Qt::Key>(c.Key), c.Mods);
    EXPECT_NEAR(Win->Offset().x(), c.Offset.x(), 1e-9);
    EXPECT_NEAR(Win->Offset().y(), c.Offset.y(), 1e-9);
    EXPECT_NEAR(Win->Resolution(), c.Resolution, 1e-9);
  }
  // Never below 0.001 um/px.
  SetEdit("PixResEdit", 0.0015);
  for (int i = 0; i < 3; ++i) QTest::keyClick(Win->MainGFX(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_NEAR(Win->Resolution(), 0.001, 1e-9);
  // The arrows reach the form even from a radio button that would take them.
  Win->ChooseOverlay()->setFocus();
  const double x = Win->Offset().x();
  QTest::keyClick(Win->ChooseOverlay(), Qt::Key_Left);
  EXPECT_NEAR(Win->Offset().x(), x - 0.001, 1e-9);
  EXPECT_TRUE(Win->ChooseOverlay()->isChecked());
}

TEST_F(CamCalibWinTest, DraggingTheOverlayCountsScreenPixelsAtTheImageScale) {
  ASSERT_NO_FATAL_FAILURE(Drop(ScanEntry()));
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry(true)));
  QTest::mouseClick(Win->ChooseOverlay(), Qt::LeftButton, {}, QPoint(6, 10));  // on its indicator
  Painted();
  const double screenPerScanPixel = Win->ImgRect().width() / 100.0;
  ASSERT_GT(screenPerScanPixel, 2) << "the scan is shown enlarged";
  const QPoint from(100, 100);
  test::DragInSteps(Win->MainGFX(), from,
                    from + QPoint(static_cast<int>(std::lround(10 * screenPerScanPixel)), 0));
  // Ten scan pixels of 0.5 um.
  EXPECT_NEAR(Win->Offset().x(), 1 + 5, 0.5 * 0.5 / screenPerScanPixel + 1e-3);
  EXPECT_NEAR(Win->Offset().y(), 0, 1e-9);
}

TEST_F(CamCalibWinTest, TheOverlayBlendsTheCameraPictureWhereItLies) {
  ASSERT_NO_FATAL_FAILURE(Drop(ScanEntry()));
  ASSERT_NO_FATAL_FAILURE(Drop(CameraEntry(true)));
  // The camera picture (200 x 100 at 0.25 um from x = 1 um) covers scan pixels from (-18, -40)
  // to (82, 10).
  QTest::mouseClick(Win->ChooseOverlay(), Qt::LeftButton, {}, QPoint(6, 10));  // on its indicator
  Win->TrackBar1()->setValue(255);
  const QImage scanOnly = Painted();
  const QPoint inside = Win->ImgPxToScreen({40, 5}), outside = Win->ImgPxToScreen({40, 60});
  EXPECT_EQ(scanOnly.pixel(inside), scanOnly.pixel(outside)) << "all scan at 255";
  Win->TrackBar1()->setValue(0);
  const QImage cameraOnly = Painted();
  EXPECT_EQ(cameraOnly.pixel(inside), 0xFF00FF00u) << "the camera's green";
  EXPECT_EQ(cameraOnly.pixel(outside), scanOnly.pixel(outside)) << "no camera there";
  test::SaveRender(cameraOnly, "CamCalibOverlay");
}

TEST_F(CamCalibWinTest, SnapAndSaveGoThroughTheSidePortCamera) {
  Camera.Calibration().FOffset = {2e-6f, 3e-6f};
  Camera.Calibration().FResolution = {0.5e-6f, 0.5e-6f};
  QTest::mouseClick(Win->Button("SnapImage"), Qt::LeftButton);
  EXPECT_EQ(Win->CamBitmap().size(), QSize(TFakeCamera::kImageSize, TFakeCamera::kImageSize));
  EXPECT_EQ(Win->Label("CamImageLabel")->text(), "Live image loaded");
  EXPECT_NEAR(Win->Resolution(), 0.5, 1e-6) << "the camera's calibration, in um";
  EXPECT_NEAR(Win->Offset().y(), 3, 1e-5);
  EXPECT_TRUE(Messages.empty());
  // A resolution already set is kept.
  SetEdit("PixResEdit", 0.75);
  QTest::mouseClick(Win->Button("SnapImage"), Qt::LeftButton);
  EXPECT_NEAR(Win->Resolution(), 0.75, 1e-9);
  // Saved in metres, the one resolution on both axes, and stored for the objective.
  QTest::mouseClick(Win->Button("SaveCalibration"), Qt::LeftButton);
  EXPECT_FLOAT_EQ(Camera.Calibration().FResolution.x, 0.75e-6f);
  EXPECT_FLOAT_EQ(Camera.Calibration().FResolution.y, 0.75e-6f);
  EXPECT_FLOAT_EQ(Camera.Calibration().FOffset.x, 2e-6f);
  EXPECT_EQ(Saved, 1);
  // A stored calibration with two resolutions is adopted by its X one, and said so.
  Win->close();
  EXPECT_EQ(Win->Resolution(), 0);
  Camera.Calibration().FResolution = {0.5e-6f, 0.4e-6f};
  QTest::mouseClick(Win->Button("SnapImage"), Qt::LeftButton);
  EXPECT_NEAR(Win->Resolution(), 0.5, 1e-6);
  ASSERT_EQ(Messages.size(), 1u);
  // Without a camera nothing happens.
  HasCamera = false;
  QTest::mouseClick(Win->Button("SaveCalibration"), Qt::LeftButton);
  EXPECT_EQ(Saved, 1);
}

}  // namespace
}  // namespace vsk
