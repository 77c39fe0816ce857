// The frames' buttons that open the program's windows: "Define Grid" of FCS in cells opens the
// grid window on the frame's overview, the FCS settings window's "Fine Align GRX-23" shows the
// detector array's fine alignment modally, measuring at the frame's overview, and its "Edit
// Comment" the comment and rating of the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "calibration/gui/ISMFineAlignDlg.h"
#include "data/VMRCatalog.h"
#include "engine/CurrentMeasurement.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/ImageLive.h"
#include "liveview/LiveContext.h"
#include "liveview/gui/ValueEditForms.h"
#include "liveview/gui/WheelPaintBox.h"
#include "overview/gui/CommentRatingDlg.h"
#include "overview/gui/GridWin.h"
#include "overview/gui/RatingView.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasFCSInCellsFrame.h"

namespace vsk {
namespace {

constexpr float um = 1e-6f;

// A frame of the type on the docked overview map, whose view is a 40 µm square at (10, 20) µm.
template <class TFrame>
class FrameWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    SetGalvoScanner(std::move(scanner));
    SetCurrentScanner(GalvoScanner());
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TDockedOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string() + "/");
    Overview->Map().SetMaxRect({-100 * um, -100 * um, 100 * um, 100 * um});
    Overview->SetViewRect({10 * um, 20 * um, 50 * um, 60 * um});
    Frame = new TFrame(Host.get());
    Frame->Construct();
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    Frame->show();
    SetActiveMeasFrame(Frame);
    Frame->OpenMeasurementGUI();
  }
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    delete Frame;
    Host.reset();
    SetCurrentScanner(nullptr);
    SetGalvoScanner(nullptr);
  }

  test::TempFolder Folder;
  std::unique_ptr<QWidget> Host;
  TDockedOverview* Overview = nullptr;
  TFrame* Frame = nullptr;
  TPromptAnswerScope Answers{[](const TPromptRequest&) { return ModalResultOf(mbOK); }};
};

using FCSInCellsWindows = FrameWindows<TMeasFCSInCellsFrame>;

// The grid windows below the widget (the window has no meta object of its own to find it by).
std::vector<TGridWin*> GridWindows(QWidget& Parent) {
  std::vector<TGridWin*> found;
  for (QWidget* w : Parent.findChildren<QWidget*>())
    if (auto* grid = dynamic_cast<TGridWin*>(w)) found.push_back(grid);
  return found;
}

TEST_F(FCSInCellsWindows, DefineGridOpensTheGridWindowOnTheFramesOverview) {
  QTest::mouseClick(Frame->GridButton, Qt::LeftButton);
  std::vector<TGridWin*> grids = GridWindows(*Host);
  ASSERT_EQ(grids.size(), 1u) << "the window goes with the measurement page";
  TGridWin* grid = grids[0];
  EXPECT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->OverView(), Overview);
  // Start and size from the map's view (µm), pulled in by the margin.
  EXPECT_NEAR(grid->XStartEdit->Value(), 10, 0.01);
  EXPECT_NEAR(grid->YStartEdit->Value(), 20, 0.01);
  EXPECT_NEAR(grid->XWidthEdit->Value(), 40, 0.02);
  // The user closes it and asks again for another view: the same window, bound again.
  grid->close();
  Overview->SetViewRect({-30 * um, -30 * um, 0, 0});
  QTest::mouseClick(Frame->GridButton, Qt::LeftButton);
  EXPECT_EQ(GridWindows(*Host), grids);
  EXPECT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->OverView(), Overview);
  EXPECT_NEAR(grid->XStartEdit->Value(), -30, 0.01);
  grid->CreateGridButtonClick(grid->CreateGridButton);
  EXPECT_GT(Overview->Map().PointSelections().Count(), 1) << "the grid's points are the map's";
}

class TTimesFrame : public TMeasFCSInCellsFrame {
 public:
  using TMeasFCSInCellsFrame::RecalcTime;
  using TMeasFCSInCellsFrame::TMeasFCSInCellsFrame;
};
using LiveScanTimes = FrameWindows<TTimesFrame>;

// A live image that the user zooms with the wheel: the open frame's pixel size and times follow
// the new scan; a closed frame's no longer do.
TEST_F(LiveScanTimes, TheTimesFollowALiveImageZoomedWithTheWheel) {
  TScanParameter& p = GalvoScanner()->ScanParameter();
  p.StartPoint = {0, 0, 0};
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = p.SlowPixels = 100;
  p.FastLength = p.SlowLength = 20e-6f;
  Frame->RecalcTime();
  ASSERT_EQ(Frame->ImgGUIHdr->Values(3), "200 nm");
  // Earlier tests may leave the live views' globals naming their freed devices.
  SetLiveMeasurement(nullptr);
  SetLiveScanner(nullptr);
  SetLiveTCSPC(nullptr);
  InstallLiveViewEditors();
  TImageLive view;
  view.SetScanner(GalvoScanner());
  view.Restart();
  auto* box = new TWheelPaintBox(&view, Host.get());
  box->setGeometry(0, 0, 400, 400);
  box->show();
  test::RenderMain(view, box->size());
  const QRect image = view.ImageRectNow();
  ASSERT_GT(image.width(), 100);
  const QPoint at = image.center();
  auto wheel = [&] {
    QWheelEvent e(QPointF(at), QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &e);
  };
  wheel();
  ASSERT_NEAR(p.FastLength, 20e-6 / 1.1, 1e-12);
  EXPECT_EQ(Frame->ImgGUIHdr->Values(3), "182 nm");
  Frame->CloseMeasurementGUI();
  const QString shown = Frame->ImgGUIHdr->Values(3);
  wheel();
  EXPECT_EQ(Frame->ImgGUIHdr->Values(3), shown) << "a closed frame is not told";
  delete box;
}

using FCSWindows = FrameWindows<TMeasFCSFrame>;

TEST_F(FCSWindows, FineAlignGRX23ShowsTheFineAlignmentModallyAtTheFramesOverview) {
  ASSERT_FALSE(OnShowFineAlignment()) << "no main window here";
  TISMFineAlignDlg* shown = nullptr;
  TOverviewPanel* panel = nullptr;
  // Closes the dialog once it runs modally, as the user does.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TISMFineAlignDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    watch.stop();
    shown = dialog;
    panel = dialog->OverViewPanel();
    dialog->close();
  });
  watch.start(10);
  QPushButton* button = ConfigFCSWin().FISMFineAlignDrag->Button1();
  ConfigFCSWin().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ConfigFCSWin(), 600000));
  QTest::mouseClick(button, Qt::LeftButton);
  ConfigFCSWin().hide();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "GRX-23 Fine Alignment");
  EXPECT_EQ(panel, Overview);
  EXPECT_FALSE(shown->isVisible());
}

// "Edit Comment" of the settings window: the running measurement's comment and rating, written to
// its catalog by "Ok" only; without a measurement an error box.
TEST_F(FCSWindows, EditCommentWritesTheCommentAndRatingToTheRunsCatalog) {
  SetCatalogWriting(true);
  const std::string folder = (Folder.Path() / "Point_001").string() + "/";
  CurrentCatalog = NewVMRCatalog(folder);
  ASSERT_NE(CurrentCatalog, nullptr);
  CurrentCatalog->SetComment("bright cell");
  CurrentCatalog->SetRating(1);
  QPushButton* button = ConfigFCSWin().CommentEdit->Button1();
  ConfigFCSWin().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ConfigFCSWin(), 600000));
  struct TCase {
    const char* Button;
    const char* Comment;
    int32_t Rating;
  } cases[] = {{"Cancel", "bright cell", 1}, {"Ok", "bright cell, nucleus", 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    QString title, shown;
    int32_t rating = -1;
    // The user types, chooses the fourth star and leaves through the button.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<TCommentRatingDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || !dialog->windowHandle()->isExposed()) return;
      watch.stop();
      title = dialog->windowTitle();
      shown = dialog->Memo->toPlainText();
      rating = dialog->Rating->Rating();
      dialog->Memo->moveCursor(QTextCursor::End);
      QTest::keyClicks(dialog->Memo, ", nucleus");
      TRatingView* stars = dialog->Rating;
      stars->grab();  // lays the stars out
      const QPoint fourth = stars->StarRect()[3].center();
      // The pointer over the star, told to the control (the nested modal loop of the test does
      // not route QTest's moves to it).
      QMouseEvent over(QEvent::MouseMove, fourth, stars->mapToGlobal(fourth), Qt::NoButton, Qt::NoButton, {});
      QCoreApplication::sendEvent(stars, &over);
      QTest::mouseClick(stars, Qt::LeftButton, {}, fourth);
      QTest::mouseClick(std::string(c.Button) == "Ok" ? dialog->OkButton : dialog->CancelButton,
                        Qt::LeftButton);
    });
    watch.start(10);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(title, "Comment for Point_001");
    EXPECT_EQ(shown, "bright cell");
    EXPECT_EQ(rating, 1);
    EXPECT_EQ(CurrentCatalog->Comment(), c.Comment);
    EXPECT_EQ(CurrentCatalog->Rating(), c.Rating);
    TVMRCatalog stored;
    ASSERT_TRUE(stored.LoadFolder(folder));
    EXPECT_EQ(stored.Comment(), c.Comment);
    EXPECT_EQ(stored.Rating(), c.Rating);
  }
  EXPECT_EQ(CurrentCatalog->UseCounter(), 1) << "the dialog's use released";
  ForgetVMRCatalog(CurrentCatalog);
  CurrentCatalog = nullptr;

  std::vector<std::string> errors;
  TPromptAnswerScope answers([&](const TPromptRequest& R) {
    if (R.Type == mtError) errors.push_back(R.Text.toStdString());
    return ModalResultOf(mbOK);
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(errors, std::vector<std::string>{"No measurement running."});
  ConfigFCSWin().hide();
}

}  // namespace
}  // namespace vsk
