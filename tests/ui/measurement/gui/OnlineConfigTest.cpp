// The online-analysis windows: what a reload makes of stored integration times, the auto
// exports a preview never gets, the reset's automatic maxima, and the change events a real click
// on the window's boxes fires.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/OnlineConfigLTFRETWin.h"

namespace vsk {
namespace {

class OnlineConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    Win = std::make_unique<TOnlineConfigSMIWin>();
    Win->SetSettingsStore(Store.get());
    Win->InitConfig("TMeasFLIMFrame", Handles);
  }
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<TOnlineConfigSMIWin> Win;
  THandleList Handles;
};

TEST_F(OnlineConfig, AStoredIntegrationTimeOfZeroOrLessIsShownAsOneMillisecond) {
  EXPECT_EQ(Handles.size(), 24u);  // 4 of the base, 20 of the imaging window
  struct TCase {
    int64_t Stored;
    int32_t Shown;
  };
  for (const TCase& c : {TCase{250, 250}, TCase{0, 1}, TCase{-5, 1}, TCase{int64_t{1} << 40, 1}}) {
    Store->SetInteger(Win->SettCRMTime, c.Stored);
    Store->SetInteger(Win->SettOsciCRMTime, c.Stored);
    Win->ReloadSettings();
    EXPECT_EQ(Win->IntCrmTime->Value(), c.Shown) << c.Stored;
    EXPECT_EQ(Win->OsciIntCrmTime->Value(), c.Shown) << c.Stored;
    EXPECT_EQ(Win->GetIntegrationTime(false), c.Shown);
  }
  // Stored, written at the store's end and read back by a new window on a new store.
  Win->SaturationEdit->SetValue(2.5);
  Win->DoAutoExpTiff->SetIsChecked(true);
  Win->StoreConfig();
  Win.reset();
  Store.reset();
  Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
  TOnlineConfigSMIWin other;
  other.SetSettingsStore(Store.get());
  THandleList handles;
  other.InitConfig("TMeasFLIMFrame", handles);
  other.ReloadSettings();
  EXPECT_DOUBLE_EQ(other.GetSaturation(), 2.5e6);
  EXPECT_TRUE(other.AutoExpTiffBox());
}

TEST_F(OnlineConfig, APreviewNeverExportsAndAResetLeavesBothMaximaAutomaticAtZero) {
  Win->DoAutoExpBmp->SetIsChecked(true);
  Win->DoAutoExpTiff->SetIsChecked(true);
  EXPECT_FALSE(Win->GetAutoExpBmp(true));
  EXPECT_FALSE(Win->GetAutoExpTiff(true));
  EXPECT_TRUE(Win->GetAutoExpBmp(false));
  EXPECT_TRUE(Win->GetAutoExpTiff(false));
  Win->HistogramMaximum->SetIsAuto(false);
  Win->HistogramMaximum->SetValue(4);
  Win->OsciHistogramMaximum->SetIsAuto(false);
  Win->ChooseDefaultAnalysis->SetItemIndex(3);
  Win->ResetAll();
  for (bool preview : {false, true}) {
    EXPECT_TRUE(Win->GetHistAutoMaxLT(preview));
    EXPECT_EQ(Win->GetHistMaxLT(preview), 0);
    EXPECT_FALSE(Win->GetAutoExpBmp(preview));
    EXPECT_EQ(Win->GetDefaultAnalysisIdx(preview), 0);
  }
  EXPECT_DOUBLE_EQ(Win->GetSaturation(), 5e6);
  EXPECT_EQ(Win->GetIntegrationTime(true), 10);
}

TEST_F(OnlineConfig, ClickingTheWeightingBoxTellsTheFrame) {
  int changes = 0;
  Win->OnHistSettingsChange = [&](QObject*) { ++changes; };
  Win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  QCheckBox* box = Win->IsHistIntensityWeighted->findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_FALSE(Win->GetHistIntensityWeighted(false));
  EXPECT_TRUE(Win->GetHistIntensityWeighted(true)) << "the preview has a box of its own";
  // The frame reports its change after a short delay.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes >= 1; }, 600000));
}

// The settings windows show their groups: the panel in the scroll box takes the height of its
// groups (dark faces) instead of none (the window's light ground).
TEST(ConfigWindowsDraw, TheirPanelsShowTheGroups) {
  TOnlineConfigSMIWin online;
  TConfigFLIMWin imaging;
  TOnlineConfigLTFRETWin fret;
  for (QDialog* w : std::initializer_list<QDialog*>{&online, &imaging, &fret}) {
    w->resize(314, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    const QImage shot = w->grab().toImage();
    // Inside the second group, below the first group's caption.
    const QColor inside = shot.pixelColor(120, 160);
    EXPECT_LT(inside.lightness(), 128)
        << w->windowTitle().toStdString() << " " << inside.name().toStdString();
  }
}

}  // namespace
}  // namespace vsk
