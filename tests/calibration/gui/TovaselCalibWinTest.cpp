// The galvo scanner's calibration window on the offscreen platform: overview entries of a real
// measurement folder dropped on it, its lines and point moved with the mouse, and what its buttons
// write into the scanner calibration sets of the hardware settings store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <filesystem>

#include "calibration/gui/TovaselCalibWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "devices/ScanCamCalib.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using overview::TBitmapEntry;
using overview::TEntryDropObject;

struct TImageTags {
  bool HasIdent = true;
  int64_t Ident = 9;
  int64_t Direction = 0;
  double XCalib = 40000, YCalib = 40000;
  bool HasPixResol = true;
  double PixResol = 0.5;
  double X0 = -25, Y0 = -25;
  int W = 100, H = 100;
};

class TovaselCalibWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    InitCalibration();
    ASSERT_NE(ScannerCalibSetting(), nullptr);
    Catalog = NewVMRCatalog(Folder.File("M1"));
    std::filesystem::create_directories(Catalog->BaseFolder());
    Meas.AttatchCatalog(Catalog);
    Win = std::make_unique<TTovaselCalibWin>();
    Win->OnReadObjectives = [this](std::vector<TObjectiveItem>& Items, int32_t& Current) {
      Items = Objectives;
      Current = CurrentObjective;
      return !Objectives.empty();
    };
    Win->ShowError = [this](const std::string& t) { Errors.push_back(t); };
    Win->ShowInfo = [this](const std::string& t) { Infos.push_back(t); };
    Win->Confirm = [this](const std::string& t) {
      Questions.push_back(t);
      return Answer;
    };
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  void TearDown() override {
    Win.reset();
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    OnObjectiveChanged = nullptr;
    FreeSettingsManager();
    ClearDataFolderCache();
  }

  TBitmapEntry* Entry(const TImageTags& T) {
    auto* r = Catalog->NewObject<TVMRFLIMResult>();
    if (T.HasIdent) r->SetParameter("ImgHdr_Ident", -1, htInt8, T.Ident);
    r->SetParameter("ImgHdr_ScanDirection", -1, htInt8, T.Direction);
    r->SetParameter("ImgHdr_XCalibration", -1, htFloat8, T.XCalib);
    r->SetParameter("ImgHdr_YCalibration", -1, htFloat8, T.YCalib);
    r->SetParameter("ImgHdr_XCalibOffset", -1, htFloat8, 0.0);
    r->SetParameter("ImgHdr_YCalibOffset", -1, htFloat8, 0.0);
    r->SetParameter("ImgHdr_ZCalibration", -1, htFloat8, 200000.0);
    r->SetParameter("ImgHdr_ZCalibOffset", -1, htFloat8, 0.125);
    r->SetParameter("ImgHdr_X0", -1, htFloat8, T.X0);
    r->SetParameter("ImgHdr_Y0", -1, htFloat8, T.Y0);
    if (T.HasPixResol) r->SetParameter("ImgHdr_PixResol", -1, htFloat8, T.PixResol);
    r->SetParameter("ImgHdr_ObjectiveName", -1, htAnsiString, std::string("UPLSAPO 10X"));
    auto* intensity = Catalog->NewObject<TVMRIntensityImage>();
    intensity->SetFrame(Intensity.empty() ? TInt64Image(T.W, std::vector<int64_t>(T.H, 50)) : Intensity, 0);
    intensity->SetScaleMin(0);
    intensity->SetScaleMax(100);
    r->SetIntensity(intensity);
    auto* e = dynamic_cast<TBitmapEntry*>(Meas.Entries()[Meas.AddVMRObject(r, "img")].get());
    EXPECT_NE(e, nullptr);
    return e;
  }
  // Drops the entry's drag on the paint box as Qt delivers it.
  bool Drop(overview::TBaseEntry* E) {
    auto drag = TControlDragObject::CreateWithHotSpot<TEntryDropObject>(Win.get(), 0, 0, nullptr, E);
    std::unique_ptr<QMimeData> mime(drag->CreateMimeData());
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win->MainGFX(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Win->MainGFX(), &drop);
    return true;
  }
  QImage Painted() {
    Win->MainGFX()->repaint();
    return test::Grab(*Win->MainGFX());
  }
  QPoint Screen(TPixPos P) const {
    const TPixPos s = Win->ImgPxToScreen(P);
    return {s.x, s.y};
  }
  void SetEdit(const char* Name, const QString& Text) {
    QLineEdit* e = Win->Edit(Name);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, Text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  double EditValue(const char* Name) const { return QLocale().toDouble(Win->Edit(Name)->text()); }
  TScanCalib* Stored(const std::string& Name) const { return ScannerCalibSetting()->GetCalibByName(Name); }
  void Click(const std::string& Caption) {
    QPushButton* b = Win->Button(Caption);
    ASSERT_NE(b, nullptr) << Caption;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  test::TTempFolder Folder;
  test::ScopedEnv Data{"VESKARON_DATA", Folder.Path().c_str()};
  TVMRCatalog* Catalog = nullptr;
  overview::TMeasEntry Meas;
  TInt64Image Intensity;
  std::vector<TObjectiveItem> Objectives{{"UPLSAPO 10X", 10}, {"UPLSAPO 40X", 40}};
  int32_t CurrentObjective = 0;
  std::unique_ptr<TTovaselCalibWin> Win;
  std::vector<std::string> Errors, Infos, Questions;
  bool Answer = true;
};

TEST_F(TovaselCalibWinTest, RefusedDropsNameTheirFaultAndLeaveNoImage) {
  struct Case {
    const char* Name;
    void (*Edit)(TImageTags&);
    const char* Error;
  };
  const Case cases[] = {
      {"a piezo image", [](TImageTags& t) { t.Ident = 7; }, "This is not a Tovasel result."},
      {"no scanner tag", [](TImageTags& t) { t.HasIdent = false; }, "This is not a Tovasel result."},
      {"a line scan", [](TImageTags& t) { t.Direction = 1; }, "Calibration only possible with XY Scan"},
      {"no X calibration", [](TImageTags& t) { t.XCalib = 0; }, "Illegal X Scan calibration in this file"},
      {"no Y calibration", [](TImageTags& t) { t.YCalib = -1; }, "Illegal Y Scan calibration in this file"},
  };
  // A good image first, so each refusal is seen to empty the picture.
  ASSERT_TRUE(Drop(Entry({})));
  ASSERT_FALSE(Win->ScanBitmap().isNull());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageTags tags;
    c.Edit(tags);
    Errors.clear();
    ASSERT_TRUE(Drop(Entry(tags)));
    EXPECT_EQ(Errors, std::vector<std::string>{c.Error});
    EXPECT_TRUE(Win->ScanBitmap().isNull());
  }
  // Another kind of data object, and an entry whose folder holds no catalog.
  auto* bitmap = Catalog->NewObject<TVMRBitmap>();
  bitmap->GetBitmap().SetSize(4, 4, 0xFF000000u);
  Errors.clear();
  ASSERT_TRUE(Drop(Meas.Entries()[Meas.AddVMRObject(bitmap, "bmp")].get()));
  EXPECT_EQ(Errors, std::vector<std::string>{"Wrong type, must be a FLIM result"});
  TBitmapEntry lonely;
  Errors.clear();
  ASSERT_TRUE(Drop(&lonely));
  EXPECT_EQ(Errors, std::vector<std::string>{"Broken File Catalog not found."});
  // Only image entries are taken at all.
  EXPECT_FALSE(Drop(&Meas));
  EXPECT_EQ(IsValidCatalog(Catalog), true) << "the test's own use of the catalog stays";
}

TEST_F(TovaselCalibWinTest, ADroppedImageGetsItsDefaultLinesPointAndFileValues) {
  for (const char* g : {"Objective", "Offset", "Resolution"}) EXPECT_FALSE(Win->Group(g)->isEnabled());
  // Before a drop the paint box asks for one, in grey text across its middle.
  const QImage empty = Painted();
  const TColor background = test::PixelAt(empty, 0, 0);
  const QRect text = test::BoundsOf(empty, [background](TColor c) { return c != background; });
  ASSERT_FALSE(text.isNull());
  EXPECT_NEAR(text.center().x(), empty.width() / 2, 3);
  EXPECT_NEAR(text.center().y(), empty.height() / 2, 3);
  EXPECT_GT(text.width(), empty.width() / 3) << "in 30 pt";
  TImageTags tags;
  tags.HasPixResol = false;  // a pixel of 1 um
  tags.X0 = tags.Y0 = -50;
  ASSERT_TRUE(Drop(Entry(tags)));
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  ASSERT_EQ(Win->ScanBitmap().size(), QSize(100, 100));
  EXPECT_EQ(Win->DrawLineStart(), (TPixPos{10, 50}));
  EXPECT_EQ(Win->DrawLineEnd(), (TPixPos{90, 50}));
  EXPECT_EQ(Win->DrawLineYStart(), (TPixPos{50, 10}));
  EXPECT_EQ(Win->DrawLineYEnd(), (TPixPos{50, 90}));
  EXPECT_EQ(Win->DrawPoint(), (TPixPos{50, 50})) << "offset 0 V lies at the image's centre";
  for (const char* g : {"Objective", "Offset", "Resolution"}) EXPECT_TRUE(Win->Group(g)->isEnabled());
  EXPECT_EQ(Win->Label("FileResLabel")->text(), QLocale().toString(40000.0, 'f', 1) + " V/m");
  EXPECT_EQ(Win->Label("FileZOffset")->text(), QLocale().toString(0.125, 'f', 4) + " V");
  EXPECT_EQ(Win->Label("FileObj")->text(), "UPLSAPO 10X");
  // 80 pixels of 1 um at 40000 V/m: 3.2 V; the stored set of the 10x objective is the default.
  EXPECT_EQ(Win->Label("LineLengthVolt")->text(), QLocale().toString(3.2, 'f', 3));
  EXPECT_DOUBLE_EQ(EditValue("PixResEdit"), 41740.0);
  EXPECT_NEAR(EditValue("LineLenEdit"), 3.2 / 41740.0 * 1e6, 1e-3);
  EXPECT_EQ(Win->ObjList()->currentText(), "UPLSAPO 10X");

  // The red X line with its ticks; the yellow Y line only once "Separate Y Resolution" is ticked.
  const auto red = [](TColor c) { return c == RGBToColor(255, 0, 0); };
  const auto yellow = [](TColor c) { return c == RGBToColor(255, 255, 0); };
  QImage img = Painted();
  const QPoint onX = Screen({30, 50}), onY = Screen({50, 30});
  EXPECT_GT(test::CountPixelsIf(img, QRect(onX - QPoint(1, 1), QSize(3, 3)), red), 0);
  EXPECT_EQ(test::CountPixelsIf(img, img.rect(), yellow), 0);
  QTest::mouseClick(Win->ChooseUseYRes(), Qt::LeftButton);
  EXPECT_EQ(Win->Label("XResLabel")->text(), "X Resolution:");
  img = Painted();
  test::SaveRender(test::Grab(*Win), "TovaselCalibWin");
  EXPECT_GT(test::CountPixelsIf(img, QRect(onY - QPoint(1, 1), QSize(3, 3)), yellow), 0);
  // The tick at the X line's far end stands GrabLen above and below it.
  const QPoint end = Screen({90, 50});
  EXPECT_TRUE(red(test::PixelAt(img, end.x(), end.y() - Win->GrabLen() + 2)));
}

TEST_F(TovaselCalibWinTest, TheMouseMovesLinesAndPoint) {
  ASSERT_TRUE(Drop(Entry({})));
  Painted();
  QWidget* gfx = Win->MainGFX();
  // Picking the X line up at its start moves its far end: the old end becomes the start.
  test::DragInSteps(gfx, Screen({10, 50}), Screen({20, 70}));
  EXPECT_EQ(Win->DrawLineStart(), (TPixPos{90, 50}));
  EXPECT_EQ(Win->DrawLineEnd(), (TPixPos{20, 70}));
  EXPECT_EQ(Win->MouseMode(), TTovaselCalibWin::mmNone);
  // A line let go shorter than 5 pixels is 5 pixels long to the right of its start.
  test::DragInSteps(gfx, Screen({20, 70}), Screen({88, 51}));
  EXPECT_EQ(Win->DrawLineEnd(), (TPixPos{95, 50}));
  // The Y line's is 5 pixels downwards.
  QTest::mouseClick(Win->ChooseUseYRes(), Qt::LeftButton);
  test::DragInSteps(gfx, Screen({50, 90}), Screen({51, 12}));
  EXPECT_EQ(Win->DrawLineYEnd(), (TPixPos{50, 15}));
  // The point follows the pointer; its offset is the voltage there.
  test::DragInSteps(gfx, Screen({50, 50}), Screen({60, 40}));
  EXPECT_EQ(Win->DrawPoint(), (TPixPos{60, 40}));
  // x: (60 * 0.5 - 25) um * 40000 V/m * -1 = -0.2 V; y: (40 * 0.5 - 25) um * 40000 = -0.2 V.
  EXPECT_NEAR(EditValue("XOffsetEdit"), -0.2, 1e-4);
  EXPECT_NEAR(EditValue("YOffsetEdit"), -0.2, 1e-4);
  EXPECT_TRUE(Win->StatusBar()->currentMessage().startsWith("X: "));
  // An edited offset moves the point back.
  SetEdit("XOffsetEdit", QLocale().toString(0.0, 'f', 1));
  EXPECT_EQ(Win->DrawPoint(), (TPixPos{50, 40}));
}

TEST_F(TovaselCalibWinTest, TheLineAndItsRealLengthGiveTheResolution) {
  ASSERT_TRUE(Drop(Entry({})));
  // 80 pixels of 0.5 um at 40000 V/m: 1.6 V over the line; said to be 20 um: 80000 V/m.
  SetEdit("LineLenEdit", "20");
  EXPECT_NEAR(EditValue("PixResEdit"), 80000, 0.05);
  // A length of 0 gives no resolution: the last one stays.
  SetEdit("LineLenEdit", "0");
  EXPECT_NEAR(EditValue("PixResEdit"), 80000, 0.05);
}

TEST_F(TovaselCalibWinTest, TheResolutionIsCarriedToEveryObjectiveByMagnification) {
  ASSERT_TRUE(Drop(Entry({})));
  SetEdit("PixResEdit", "2000");
  Click("Calculate Resolution for all Objectives");
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(
      Questions[0],
      "Set new resolution for all objectives?\r\nWarning! This will overwrite settigns for all objectives.");
  ASSERT_NE(Stored("UPLSAPO 10X"), nullptr);
  ASSERT_NE(Stored("UPLSAPO 40X"), nullptr);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 10X")->Calib.X, 2000);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 40X")->Calib.X, 8000);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 40X")->Calib.Y, 8000);
  EXPECT_EQ(Win->Label("CurrentResLabel")->text(), QLocale().toString(2000.0, 'f', 1) + " V/m");
}

TEST_F(TovaselCalibWinTest, AnObjectiveWithoutMagnificationStopsTheScaling) {
  struct Case {
    const char* Name;
    int32_t Selected;
  };
  for (const Case c : {Case{"selected", 1}, Case{"another", 0}}) {
    SCOPED_TRACE(c.Name);
    Objectives = {{"UPLSAPO 10X", 10}, {"Mystery", 0}};
    CurrentObjective = c.Selected;
    Errors.clear();
    ASSERT_TRUE(Drop(Entry({})));
    SetEdit("PixResEdit", "2000");
    Click("Calculate Resolution for all Objectives");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("\"Mystery\""), std::string::npos) << Errors[0];
    EXPECT_EQ(ScannerCalibSetting()->GetNumObjectives(), 0) << "nothing stored, nothing made";
  }
}

TEST_F(TovaselCalibWinTest, ASingleObjectivesSetIsMadeOnlyWhenTheUserAgrees) {
  ASSERT_TRUE(Drop(Entry({})));
  SetEdit("PixResEdit", "3000");
  Answer = false;
  Click("Set Resolution for this Objective");
  EXPECT_EQ(Questions, std::vector<std::string>{"Set new resolution for objective \"UPLSAPO 10X\"?"});
  EXPECT_EQ(Stored("UPLSAPO 10X"), nullptr);
  Answer = true;
  Click("Set Resolution for this Objective");
  ASSERT_NE(Stored("UPLSAPO 10X"), nullptr);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 10X")->Calib.X, 3000);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 10X")->Calib.Y, 3000) << "Y follows X unless separate";
  // A resolution that is no positive number is refused.
  SetEdit("PixResEdit", "0");
  Click("Set Resolution for this Objective");
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 10X")->Calib.X, 3000);
  // Offsets for all objectives make the missing 40x set with defaults and the new offsets.
  Questions.clear();
  Click("Set Offsets for all Objectives");
  EXPECT_EQ(
      Questions,
      std::vector<std::string>{
          "Set new offset for all objectives?\r\nWarning! This will overwrite settigns for all objectives."});
  ASSERT_NE(Stored("UPLSAPO 40X"), nullptr);
  EXPECT_NEAR(Stored("UPLSAPO 40X")->Offset.X, EditValue("XOffsetEdit"), 1e-12);
  EXPECT_DOUBLE_EQ(Stored("UPLSAPO 40X")->Calib.X, TScanCalib().Calib.X);
}

TEST_F(TovaselCalibWinTest, LimitsFromTheImageProposeTheSmallestCornerVoltage) {
  // Not square: said so.
  Intensity = TInt64Image(100, std::vector<int64_t>(80, 1));
  TImageTags oblong;
  oblong.H = 80;
  ASSERT_TRUE(Drop(Entry(oblong)));
  Click("Get Limits from Image");
  EXPECT_EQ(Infos, std::vector<std::string>{"This only works with square images at the moment"});
  // Dark everywhere: every corner half-way in, at the centre of a centred image.
  Intensity = TInt64Image(100, std::vector<int64_t>(100, 0));
  ASSERT_TRUE(Drop(Entry({})));
  EXPECT_EQ(Win->Label("TLLabel")->text(), "0 (0%)");
  EXPECT_EQ(Win->Label("MaxCntsLabel")->text(), "1 -> 1 (60%)");
  Click("Get Limits from Image");
  EXPECT_EQ(Win->LimitRect(), QRect(QPoint(50, 50), QPoint(50, 50)));
  // Lit from pixel 22 to 79 with its centre shifted: the left corners are nearest the centre.
  Intensity = TInt64Image(100, std::vector<int64_t>(100, 0));
  for (int x = 22; x < 80; ++x)
    for (int y = 22; y < 80; ++y) Intensity[x][y] = 100;
  TImageTags shifted;
  shifted.X0 = -15;
  ASSERT_TRUE(Drop(Entry(shifted)));
  Click("Get Limits from Image");
  const double expected = 4 * 2 * 40000 * 1.38123238 / 2000000 + 0.19061619;
  EXPECT_NEAR(EditValue("XMaxEdit"), expected, 0.005);
  EXPECT_NEAR(EditValue("YMaxEdit"), expected, 0.005);
  EXPECT_EQ(Win->LimitRect(), QRect(QPoint(22, 22), QPoint(78, 78)));
  EXPECT_TRUE(Win->Label("TRLabel")->text().startsWith(QLocale().toString(24.0, 'f', 2) +
                                                       QString::fromUtf8(" µm -> ")))
      << Win->Label("TRLabel")->text().toStdString();
  // Stored only on "Set Max Voltages for this Objective".
  EXPECT_EQ(Stored("UPLSAPO 10X"), nullptr);
  Click("Set Max Voltages for this Objective");
  ASSERT_NE(Stored("UPLSAPO 10X"), nullptr);
  EXPECT_NEAR(Stored("UPLSAPO 10X")->MaxVoltage.X, expected, 0.005);
  // The blue square is drawn.
  const QImage img = Painted();
  test::SaveRender(img, "TovaselLimits");
  const QPoint corner = Screen({22, 35});  // off the X line
  EXPECT_GT(test::CountPixelsIf(img, QRect(corner - QPoint(2, 0), QSize(5, 1)),
                                [](TColor c) { return c == RGBToColor(0, 0, 255); }),
            0);
}

}  // namespace
}  // namespace vsk
