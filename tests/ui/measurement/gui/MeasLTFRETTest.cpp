// The FLIM-FRET type without a run: its online window (the seven FRET settings stored and read
// back, preview and measurement apart, the donor-only edits and the events a real click or edit
// fires), and its frame (the colour lock kept as "LTFRETLock" and carried from image to image,
// the donor-only lifetime of the chosen FRET pair, the chooser's limits).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveLTFRETImage.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/MeasLTFRETFrame.h"
#include "ui/measurement/gui/OnlineConfigLTFRETWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {
namespace {

class OnlineConfigLTFRET : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void Open() {
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    Win = std::make_unique<TOnlineConfigLTFRETWin>();
    Win->SetSettingsStore(Store.get());
    Handles.clear();
    Win->InitConfig("TMeasLTFRETFrame", Handles);
  }
  // The window and its store are freed (the store writes its file) and made anew.
  void Reopen() {
    Win.reset();
    Store.reset();
    Open();
    Win->ReloadSettings();
  }
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<TOnlineConfigLTFRETWin> Win;
  THandleList Handles;
};

TEST_F(OnlineConfigLTFRET, TheSevenFRETSettingsComeBackWithPreviewAndMeasurementApart) {
  EXPECT_EQ(Handles.size(), 31u);  // 24 of the imaging window, 7 of its own
  Win->IsFRETHistogramVisible->SetIsChecked(false);
  Win->IsFRETHistIntensityWeighted->SetIsChecked(false);
  Win->FRETHistogramMaximum->SetIsAuto(false);
  Win->FRETHistogramMaximum->SetValue(0.75);
  // The preview keeps the other choices.
  Win->OsciIsFRETHistIntensityWeighted->SetIsChecked(true);
  Win->OsciFRETHistogramMaximum->SetIsAuto(true);
  Win->OsciFRETHistogramMaximum->SetValue(0.5);
  Win->StoreConfig();
  Reopen();
  EXPECT_FALSE(Win->IsFRETHistogramVisible->IsChecked());
  EXPECT_FALSE(Win->GetFRETHistIntensityWeighted(false));
  EXPECT_FALSE(Win->GetFRETHistAutoMaxLT(false));
  EXPECT_DOUBLE_EQ(Win->GetFRETHistMaxLT(false), 0.75);
  EXPECT_TRUE(Win->GetFRETHistIntensityWeighted(true));
  EXPECT_TRUE(Win->GetFRETHistAutoMaxLT(true));
  EXPECT_DOUBLE_EQ(Win->GetFRETHistMaxLT(true), 0.5);
  // A preview shows the histogram even when the measurement's box is off.
  EXPECT_FALSE(Win->GetFRETHistVis(false));
  EXPECT_TRUE(Win->GetFRETHistVis(true));
  // The keys as the file names them.
  std::ifstream in(Temp.Path() / "GUISettings.xml");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* key :
       {"FRETHistogramVisible", "FRETHistogramIntensityWeighted", "FRETHistogramMaxAuto", "FRETHistogramMax",
        "OsciFRETHistogramIntensityWeighted", "OsciFRETHistogramMaxAuto", "OsciFRETHistogramMax"})
    EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
  Win->ResetAll();
  for (bool preview : {false, true}) {
    EXPECT_TRUE(Win->GetFRETHistIntensityWeighted(preview));
    EXPECT_TRUE(Win->GetFRETHistAutoMaxLT(preview));
    EXPECT_DOUBLE_EQ(Win->GetFRETHistMaxLT(preview), 1);
  }
  EXPECT_TRUE(Win->GetFRETHistVis(false));
}

TEST_F(OnlineConfigLTFRET, TheDonorOnlyLifetimeIsOneForBothEditsAndNotStored) {
  EXPECT_FLOAT_EQ(Win->GetDonorOnlyLT(false), 1e-9f);
  Win->SetDonorOnlyLT(true, 3.2e-9);
  EXPECT_DOUBLE_EQ(Win->DonorOnlyLTEdit->Value(), 3.2);
  EXPECT_DOUBLE_EQ(Win->PreviewDonorOnlyLTEdit->Value(), 3.2);
  EXPECT_FLOAT_EQ(Win->GetDonorOnlyLT(true), 3.2e-9f);
  Win->StoreConfig();
  Reopen();
  EXPECT_FLOAT_EQ(Win->GetDonorOnlyLT(false), 1e-9f);
}

TEST_F(OnlineConfigLTFRET, AnAppliedDonorEditAndAWeightingClickTellTheFrameTheVisibilityBoxNothing) {
  int donor = 0, histogram = 0;
  Win->OnDonorOnlyChange = [&](QObject*) { ++donor; };
  Win->OnFRETHistSettingsChange = [&](QObject*) { ++histogram; };
  Win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  QLineEdit* edit = Win->DonorOnlyLTEdit->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "2.5");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return donor >= 1; }, 600000));
  EXPECT_FLOAT_EQ(Win->GetDonorOnlyLT(false), 2.5e-9f);
  QCheckBox* visible = Win->IsFRETHistogramVisible->findChild<QCheckBox*>();
  QCheckBox* weighted = Win->IsFRETHistIntensityWeighted->findChild<QCheckBox*>();
  ASSERT_NE(visible, nullptr);
  ASSERT_NE(weighted, nullptr);
  QTest::mouseClick(visible, Qt::LeftButton, {}, QPoint(6, visible->height() / 2));
  EXPECT_FALSE(Win->GetFRETHistVis(false));
  QTest::qWait(300);
  EXPECT_EQ(histogram, 0);
  QTest::mouseClick(weighted, Qt::LeftButton, {}, QPoint(6, weighted->height() / 2));
  EXPECT_FALSE(Win->GetFRETHistIntensityWeighted(false));
  EXPECT_TRUE(QTest::qWaitFor([&] { return histogram >= 1; }, 600000));
}

class TTestLTFRETFrame : public TMeasLTFRETFrame {
 public:
  using TMeasLTFRETFrame::ResetSettings;
  using TMeasLTFRETFrame::TMeasLTFRETFrame;
};

// The frame on the program's GUI settings store in a data folder of the test's own.
class MeasLTFRET : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Frame = NewFrame();
  }
  void TearDown() override {
    for (TTestLTFRETFrame* f : Frames) delete f;
    Host.reset();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  TTestLTFRETFrame* NewFrame() {
    auto* frame = new TTestLTFRETFrame(Host.get());
    frame->Construct();
    frame->SetOverViewPanel(Overview);
    Frames.push_back(frame);
    return frame;
  }
  // A new process: the store saved and made anew, a new frame on it.
  void Restart() {
    for (TTestLTFRETFrame* f : Frames) delete f;
    Frames.clear();
    FreeSettingsManager();
    CreateSettingsManager();
    Frame = NewFrame();
  }
  test::TempFolder Data;
  test::ScopedEnv DataEnv{"VESKARON_DATA", Data.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TTestLTFRETFrame* Frame = nullptr;
  std::vector<TTestLTFRETFrame*> Frames;
};

TEST_F(MeasLTFRET, AColourLockSetOnOneImageStartsTheNextLockedAtItsRangeAndComesBackAsLTFRETLock) {
  auto first = std::make_unique<TLiveLTFRETImage>();
  Frame->LTFRETSettingstoLiveView(first.get());
  EXPECT_FALSE(first->RainbowLocked());
  // The user locks the scale of this image at 0.1 … 0.6.
  first->SetRainbowLocked(true);
  first->SetMinRainbow(0.1);
  first->SetMaxRainbow(0.6);
  ASSERT_TRUE(first->OnSettingsChange) << "the frame hears the image's changes";
  first->OnSettingsChange(first.get());
  // A fast-lifetime image is not this type's image: the lock stays.
  TLiveFastFLIMImage other;
  other.SetRainbowLocked(false);
  Frame->LTFRETSettingsChange(&other);
  EXPECT_TRUE(Frame->LTFRETLockSettings().Locked);
  Restart();
  const TRainbowLockSettings& lock = Frame->LTFRETLockSettings();
  EXPECT_TRUE(lock.Locked);
  EXPECT_DOUBLE_EQ(lock.MinValue, 0.1);
  EXPECT_DOUBLE_EQ(lock.MaxValue, 0.6);
  TLiveLTFRETImage next;
  Frame->LTFRETSettingstoLiveView(&next);
  EXPECT_TRUE(next.RainbowLocked());
  EXPECT_DOUBLE_EQ(next.MinRainbow(), 0.1);
  EXPECT_DOUBLE_EQ(next.MaxRainbow(), 0.6);
  std::ifstream in(Data.Path() / "GUISettings.xml");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("TMeasLTFRETFrame"), std::string::npos);
  EXPECT_NE(text.find("LTFRETLock"), std::string::npos);
  // The imaging lock of the same frame is a lock of its own.
  EXPECT_FALSE(Frame->FLIMLockSettings().Locked);

  Frame->ResetSettings(uscGUISetting);
  EXPECT_FALSE(lock.Locked);
  EXPECT_TRUE(lock.WithRainbowColors);
  EXPECT_EQ(lock.MinValue, 0);
  EXPECT_EQ(lock.MaxValue, 0);
}

TEST_F(MeasLTFRET, TheFRETPairsDonorLifetimeGoesToBothEditsAndTheChooserTakesOnePair) {
  int32_t count = 0, mode = 0;
  Frame->GetChromophoreLimits(count, mode);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(mode, csmFRETPair);
  TVirtualChannelSelector selector;
  Frame->PrepareVirtualChannels(selector);
  EXPECT_EQ(selector.Mode(), vmLTFRET);

  auto pair = std::make_shared<TFRETPairEntry>();
  pair->AddParameter().LifeTime = 2.5e-9f;
  pair->AddParameter().LifeTime = 0.9e-9f;
  auto dye = std::make_shared<TChromophoreEntry>();
  dye->AddParameter().LifeTime = 4e-9f;
  // Channel 0 a donor of a plain dye, channel 1 the FRET channel, channel 2 the donor of the pair,
  // channel 3 a donor without a virtual channel.
  auto& channels = Frame->VCS().VirtualChannels;
  channels.clear();
  for (const PChromophoreEntry& entry :
       {PChromophoreEntry(dye), PChromophoreEntry(pair), PChromophoreEntry(pair)}) {
    channels.push_back(std::make_unique<TVirtualChannel>());
    channels.back()->CE = entry;
  }
  Frame->SetupArranger->SetNumAnalysisChannels(4);
  const TChannelType types[4] = {ctDonorOnly, ctFRET, ctDonorOnly, ctDonorOnly};
  for (int32_t k = 0; k < 4; ++k) Frame->SetupArranger->AnalysisChannels(k).SetChannelType(types[k]);
  Frame->DonorOnlyFromVirtualChannels();
  EXPECT_DOUBLE_EQ(Frame->OnlineConfigLTFRETWin->DonorOnlyLTEdit->Value(), 2.5);
  EXPECT_DOUBLE_EQ(Frame->OnlineConfigLTFRETWin->PreviewDonorOnlyLTEdit->Value(), 2.5);
}

TEST_F(MeasLTFRET, TheWindowsDonorAndHistogramChangesReachTheListedViews) {
  auto image = std::make_unique<TLiveLTFRETImage>();
  auto histogram = std::make_unique<TLTFRETHistoLiveView>();
  auto hidden = std::make_unique<TLTFRETHistoLiveView>();
  TLiveLTFRETImage* i = image.get();
  TLTFRETHistoLiveView* h = histogram.get();
  TLTFRETHistoLiveView* x = hidden.get();
  Overview->AddLiveImage(std::move(image), true);
  Overview->AddLiveImage(std::move(histogram), true);
  Overview->AddLiveImage(std::move(hidden), false);
  TOnlineConfigLTFRETWin& win = *Frame->OnlineConfigLTFRETWin;
  win.SetDonorOnlyLT(false, 3e-9);
  win.DonorOnlyChange(nullptr);
  EXPECT_NEAR(i->DonorOnlyLT(), 3e-9, 1e-15);
  EXPECT_NEAR(h->DonorOnlyLT(), 3e-9, 1e-15);
  EXPECT_EQ(x->DonorOnlyLT(), 0) << "hidden views are not walked";
  // A manual maximum goes to the view; with Auto the window shows the view's maximum.
  win.FRETHistogramMaximum->SetIsAuto(false);
  win.FRETHistogramMaximum->SetValue(0.4);
  win.IsFRETHistIntensityWeighted->SetIsChecked(false);
  win.FRETHistSettingsChange(nullptr);
  EXPECT_FALSE(h->MaxFRETEffAuto());
  EXPECT_FLOAT_EQ(h->MaxFRETEff(), 0.4f);
  EXPECT_FALSE(h->IntensityWeighted());
  h->SetMaxFRETEff(0.8f);
  win.FRETHistogramMaximum->SetIsAuto(true);
  win.FRETHistSettingsChange(nullptr);
  EXPECT_TRUE(h->MaxFRETEffAuto());
  EXPECT_NEAR(win.GetFRETHistMaxLT(false), 0.8, 1e-6);
}

// Each type links its own result class into a running series, and nothing without one.
TEST_F(MeasLTFRET, EachTypeLinksOnlyItsOwnResultIntoARunningSeries) {
  auto* flim = new TMeasFLIMFrame(Host.get());
  flim->Construct();
  TVMRCatalog* catalog = NewVMRCatalog((Data.Path() / "Links").string());
  ASSERT_NE(catalog, nullptr);
  TVMRObject* fastFLIM = catalog->NewObject<TVMROnlineFastFLIM>();
  TVMRObject* fret = catalog->NewObject<TVMROnlineFRETImg>();
  TVMRObject* intensity = catalog->NewObject<TVMRIntensityImage>();
  struct TCase {
    TMeasImagingFrame* Frame;
    bool Series;
    std::vector<TGUID> Linked;
  };
  for (const TCase& c : {TCase{flim, true, {fastFLIM->GUID()}}, TCase{Frame, true, {fret->GUID()}},
                         TCase{flim, false, {}}, TCase{Frame, false, {}}}) {
    SCOPED_TRACE(c.Frame->ClassName() + (c.Series ? " in a series" : " alone"));
    CurrentSeries.reset();
    if (c.Series) CurrentSeries = std::make_unique<TTimeSeries>();
    for (TVMRObject* object : {fastFLIM, fret, intensity}) c.Frame->AddTagsToVMR(nullptr, object);
    c.Frame->AddTagsToVMR(nullptr, nullptr);
    if (c.Series) {
      EXPECT_EQ(CurrentSeries->VMRFileList, c.Linked);
    }
  }
  CurrentSeries.reset();
  ForgetVMRCatalog(catalog);
  delete flim;
}

}  // namespace
}  // namespace vsk
