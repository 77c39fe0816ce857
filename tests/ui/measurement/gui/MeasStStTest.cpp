// The intensity-FRET and anisotropy types without a run: their online windows (the six settings of
// each stored and read back in a new store, reset, the default analysis named after the type, the
// events that a real edit or click fires), their frames (the colour lock kept as "FRETLock" or
// "AnisoLock" and carried from image to image, the chooser's limits, the listed views that the
// window's values reach) and the registry that makes them by the launcher's class names.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <functional>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveLTFRETImage.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/MeasAnisotropyFrame.h"
#include "ui/measurement/gui/MeasFRETImgFrame.h"
#include "ui/measurement/gui/MeasLTFRETFrame.h"
#include "ui/measurement/gui/OnlineConfigAnisoWin.h"
#include "ui/measurement/gui/OnlineConfigFRETImgWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {
namespace {

std::string ReadText(const std::filesystem::path& File) {
  std::ifstream in(File);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One window on a store of its own in a temporary folder; reopened as a new process would.
// One online window on a store of its own in a temporary folder; reopened as a new process would.
class StStWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    Win.reset();
    Store.reset();
  }
  void Open(const std::string& Group, std::function<TOnlineConfigSMIWin*()> Make) {
    FGroup = Group;
    FMake = std::move(Make);
    Win.reset();
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    Win.reset(FMake());
    Win->SetSettingsStore(Store.get());
    Handles.clear();
    Win->InitConfig(FGroup, Handles);
  }
  void Reopen() {
    Win.reset();
    Store.reset();
    Open(FGroup, FMake);
    Win->ReloadSettings();
  }
  template <class T>
  T& As() {
    return *dynamic_cast<T*>(Win.get());
  }
  static std::vector<std::string> DefaultChoices(TDragRadioGroupFrame* Group) {
    std::vector<std::string> texts;
    for (QRadioButton* b : Group->findChildren<QRadioButton*>()) texts.push_back(b->text().toStdString());
    return texts;
  }
  // Types a value into a numeric frame's edit and applies it, as the user does.
  static void TypeInto(QWidget* Frame, const char* Text) {
    QLineEdit* edit = Frame->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, Text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  static void ClickBox(QWidget* Frame) {
    QCheckBox* box = Frame->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  // Shown as the user sees it; its render kept when VSK_SAVE_RENDERS asks for it.
  void Show(const std::string& Name) {
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
    test::SaveRender(Win->grab().toImage(), Name);
  }
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<TOnlineConfigSMIWin> Win;
  THandleList Handles;

 private:
  std::string FGroup;
  std::function<TOnlineConfigSMIWin*()> FMake;
};

// The six settings of either window: three factors, the threshold, the weighting and the
// histogram's visibility, with the value the test stores and the table's default.
struct TWindowCase {
  std::string Group, Title, FirstChoice;
  std::function<TOnlineConfigSMIWin*()> Make;
  std::vector<const char*> Keys;
  // The factor edits with their defaults, the threshold, the weighting and the visibility box.
  std::function<std::vector<std::pair<TDragFloatEditFrame*, double>>(TOnlineConfigSMIWin&)> Factors;
  std::function<TDragIntEditFrame*(TOnlineConfigSMIWin&)> Threshold;
  std::function<TDragCheckFrame*(TOnlineConfigSMIWin&)> Weighting, Visible;
  std::function<bool(TOnlineConfigSMIWin&, bool)> HistVis;
};

std::vector<TWindowCase> WindowCases() {
  const auto fret = [](TOnlineConfigSMIWin& w) -> TOnlineConfigFRETImgWin& {
    return dynamic_cast<TOnlineConfigFRETImgWin&>(w);
  };
  const auto aniso = [](TOnlineConfigSMIWin& w) -> TOnlineConfigAnisoWin& {
    return dynamic_cast<TOnlineConfigAnisoWin&>(w);
  };
  return {
      {"TMeasFRETImgFrame",
       "Configure Imaging Online Analyses",
       "FRET",
       [] { return new TOnlineConfigFRETImgWin; },
       {"CrossTalk", "Gamma_StSt", "DirectExcitation", "IntThreshold", "UseIntWeighting",
        "FRETHistogramVisible"},
       [=](TOnlineConfigSMIWin& w) {
         auto& f = fret(w);
         return std::vector<std::pair<TDragFloatEditFrame*, double>>{
             {f.CrossTalk, 0}, {f.Gamma_StSt, 1}, {f.DirExc, 0}};
       },
       [=](TOnlineConfigSMIWin& w) { return fret(w).IntThresholdEdit; },
       [=](TOnlineConfigSMIWin& w) { return fret(w).UseIntWeighting; },
       [=](TOnlineConfigSMIWin& w) { return fret(w).IsFRETHistogramVisible; },
       [=](TOnlineConfigSMIWin& w, bool p) { return fret(w).GetFRETHistVis(p); }},
      {"TMeasAnisotropyFrame",
       "OnlineConfigAnisoWin",
       "Anisotropy",
       [] { return new TOnlineConfigAnisoWin; },
       {"G-Factor", "L1", "L2", "IntThreshold", "UseIntWeighting", "AnisoHistogramVisible"},
       [=](TOnlineConfigSMIWin& w) {
         auto& a = aniso(w);
         return std::vector<std::pair<TDragFloatEditFrame*, double>>{{a.GFactor, 1}, {a.L1, 0}, {a.L2, 0}};
       },
       [=](TOnlineConfigSMIWin& w) { return aniso(w).IntThresholdEdit; },
       [=](TOnlineConfigSMIWin& w) { return aniso(w).UseIntWeighting; },
       [=](TOnlineConfigSMIWin& w) { return aniso(w).IsAnisotropyHistogramVisible; },
       [=](TOnlineConfigSMIWin& w, bool p) { return aniso(w).GetAnisoHistVis(p); }},
  };
}

TEST_F(StStWindow, TheSixSettingsComeBackUnderTheirKeysAndResetToTheTable) {
  for (const TWindowCase& c : WindowCases()) {
    SCOPED_TRACE(c.Group);
    std::filesystem::remove(Temp.Path() / "GUISettings.xml");
    Open(c.Group, c.Make);
    EXPECT_EQ(Handles.size(), 30u);  // 24 of the imaging window, 6 of its own
    EXPECT_EQ(Win->windowTitle().toStdString(), c.Title);
    for (TDragRadioGroupFrame* group : {Win->ChooseDefaultAnalysis, Win->ChooseOsciDefaultAnalysis})
      EXPECT_EQ(DefaultChoices(group),
                (std::vector<std::string>{c.FirstChoice, "Histogram", "Time Trace", "TCSPC"}));
    // The table's initial values, then values of the test's own.
    const auto defaults = [&] {
      for (const auto& [edit, value] : c.Factors(*Win)) EXPECT_EQ(edit->Value(), value);
      EXPECT_EQ(c.Threshold(*Win)->Value(), 1);
      EXPECT_FALSE(c.Weighting(*Win)->IsChecked());
      EXPECT_TRUE(c.HistVis(*Win, false));
    };
    defaults();
    double stored = 0.125;
    for (const auto& [edit, value] : c.Factors(*Win)) edit->SetValue(stored += 0.25);
    c.Threshold(*Win)->SetValue(7);
    c.Weighting(*Win)->SetIsChecked(true);
    c.Visible(*Win)->SetIsChecked(false);
    Win->StoreConfig();
    Reopen();
    stored = 0.125;
    for (const auto& [edit, value] : c.Factors(*Win)) EXPECT_DOUBLE_EQ(edit->Value(), stored += 0.25);
    EXPECT_EQ(c.Threshold(*Win)->Value(), 7);
    EXPECT_TRUE(c.Weighting(*Win)->IsChecked());
    EXPECT_FALSE(c.HistVis(*Win, false));
    EXPECT_TRUE(c.HistVis(*Win, true)) << "a preview always shows the histogram";
    const std::string text = ReadText(Temp.Path() / "GUISettings.xml");
    EXPECT_NE(text.find(c.Group), std::string::npos);
    for (const char* key : c.Keys)
      EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
    Win->ResetAll();
    defaults();
  }
}

// Before a run takes the controls over, only the threshold and the weighting tell anybody.
TEST_F(StStWindow, AnIntensityFRETThresholdEditAndWeightingClickRaiseTheirEventsAFactorEditNothing) {
  Open("TMeasFRETImgFrame", [] { return new TOnlineConfigFRETImgWin; });
  auto& win = As<TOnlineConfigFRETImgWin>();
  int threshold = 0, weighting = 0;
  QObject* sender = nullptr;
  win.OnIntThresholdChanged = [&](QObject* s) { ++threshold, sender = s; };
  win.OnUseIntWeightingChanged = [&](QObject*) { ++weighting; };
  Show("OnlineConfigFRETImgWin");
  TypeInto(win.CrossTalk, "0.2");
  EXPECT_NEAR(win.GetCrossTalk(), 0.2, 1e-9);
  TypeInto(win.IntThresholdEdit, "5");
  EXPECT_TRUE(QTest::qWaitFor([&] { return threshold >= 1; }, 600000));
  EXPECT_EQ(win.GetIntThreshold(), 5);
  EXPECT_EQ(sender, &win) << "raised with the window as sender";
  EXPECT_EQ(weighting, 0);
  ClickBox(win.UseIntWeighting);
  EXPECT_TRUE(win.GetUseIntWeighting());
  EXPECT_TRUE(QTest::qWaitFor([&] { return weighting >= 1; }, 600000));
}

// The five settings of the analysis tell the frame, with the changed frame as sender; the
// histogram's visibility does not.
TEST_F(StStWindow, AnAnisotropyEditOrClickOfTheFiveAnalysisSettingsRaisesTheEventTheVisibilityNot) {
  Open("TMeasAnisotropyFrame", [] { return new TOnlineConfigAnisoWin; });
  auto& win = As<TOnlineConfigAnisoWin>();
  std::vector<QObject*> senders;
  win.OnAnisoSettingsChanged = [&](QObject* s) { senders.push_back(s); };
  Show("OnlineConfigAnisoWin");
  ClickBox(win.IsAnisotropyHistogramVisible);
  EXPECT_FALSE(win.GetAnisoHistVis(false));
  QTest::qWait(200);
  EXPECT_TRUE(senders.empty());
  TypeInto(win.GFactor, "1.1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return senders.size() >= 1; }, 600000));
  EXPECT_NEAR(win.GetGFactor(), 1.1, 1e-9);
  EXPECT_EQ(senders.back(), win.GFactor);
  TypeInto(win.L2, "0.05");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !senders.empty() && senders.back() == win.L2; }, 600000));
  ClickBox(win.UseIntWeighting);
  EXPECT_TRUE(QTest::qWaitFor([&] { return senders.back() == win.UseIntWeighting; }, 600000));
}

TEST(StripParallel, TakesTheWordOutInAnyCaseWhereverItStands) {
  struct TCase {
    const char* Name;
    const char* Stripped;
  };
  for (const TCase& c : {TCase{"GFP parallel", "GFP "}, TCase{"Parallel GFP", " GFP"},
                         TCase{"GFP PARALLEL x parallel", "GFP  x "}, TCase{"GFP", "GFP"},
                         TCase{"ParallelParallel", ""}, TCase{"antiparallelism", "antiism"}})
    EXPECT_EQ(StripParallel(c.Name), c.Stripped) << c.Name;
}

// The two frames on the program's GUI settings store in a data folder of the test's own.
class MeasStStFrames : public ::testing::Test {
 public:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
  }
  void TearDown() override {
    for (TMeasImagingFrame* f : Frames) delete f;
    Frames.clear();
    CurrentSeries.reset();
    Host.reset();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  template <class T>
  T* New() {
    auto* frame = new T(Host.get());
    frame->Construct();
    frame->SetOverViewPanel(Overview);
    Frames.push_back(frame);
    return frame;
  }
  // A new process: the frames go, the store is saved and made anew.
  void Restart() {
    for (TMeasImagingFrame* f : Frames) delete f;
    Frames.clear();
    FreeSettingsManager();
    CreateSettingsManager();
  }
  test::TempFolder Data;
  test::ScopedEnv DataEnv{"VESKARON_DATA", Data.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  std::vector<TMeasImagingFrame*> Frames;
};

// What the tests do with either frame's lock.
struct TLockCase {
  std::string Group, Lock;
  bool KeepsColour;  // the intensity-FRET lock keeps the colour flag, the anisotropy lock not
  std::function<TMeasImagingFrame*(MeasStStFrames&)> Make;
  std::function<TRainbowLockSettings&(TMeasImagingFrame&)> LockOf;
  std::function<std::unique_ptr<TImageLive>()> NewImage;
  std::function<void(TMeasImagingFrame&, TImageLive&)> ToView;
  std::function<void(TMeasImagingFrame&)> Reset;
};

class TResettableFRET : public TMeasFRETImgFrame {
 public:
  using TMeasFRETImgFrame::PrepareVirtualChannels;
  using TMeasFRETImgFrame::ResetSettings;
  using TMeasFRETImgFrame::TMeasFRETImgFrame;
};
class TResettableAniso : public TMeasAnisotropyFrame {
 public:
  using TMeasAnisotropyFrame::ResetSettings;
  using TMeasAnisotropyFrame::TMeasAnisotropyFrame;
};

std::vector<TLockCase> LockCases() {
  return {
      {"TMeasFRETImgFrame", "FRETLock", true,
       [](MeasStStFrames& t) -> TMeasImagingFrame* { return t.New<TResettableFRET>(); },
       [](TMeasImagingFrame& f) -> TRainbowLockSettings& {
         return static_cast<TMeasFRETImgFrame&>(f).FRETLockSettings();
       },
       [] { return std::unique_ptr<TImageLive>(new TLiveFRETImage); },
       [](TMeasImagingFrame& f, TImageLive& i) {
         static_cast<TMeasFRETImgFrame&>(f).FRETSettingstoLiveView(static_cast<TLiveFRETImage*>(&i));
       },
       [](TMeasImagingFrame& f) { static_cast<TResettableFRET&>(f).ResetSettings(uscGUISetting); }},
      {"TMeasAnisotropyFrame", "AnisoLock", false,
       [](MeasStStFrames& t) -> TMeasImagingFrame* { return t.New<TResettableAniso>(); },
       [](TMeasImagingFrame& f) -> TRainbowLockSettings& {
         return static_cast<TMeasAnisotropyFrame&>(f).AnisoLockSettings();
       },
       [] { return std::unique_ptr<TImageLive>(new TLiveAnisotropyImage); },
       [](TMeasImagingFrame& f, TImageLive& i) {
         static_cast<TMeasAnisotropyFrame&>(f).AnisoSettingstoLiveView(
             static_cast<TLiveAnisotropyImage*>(&i));
       },
       [](TMeasImagingFrame& f) { static_cast<TResettableAniso&>(f).ResetSettings(uscGUISetting); }},
  };
}

// A lock set on one image starts the next image, in a new process, locked at its range (with
// the colour flag where the type keeps it); a fast-lifetime image's change does not touch it;
// reset gives Locked false, rainbow true, 0 … 0.
TEST_F(MeasStStFrames, ALockSetOnOneImageStartsTheNextLockedAtItsRangeInANewProcess) {
  for (const TLockCase& c : LockCases()) {
    SCOPED_TRACE(c.Group);
    TMeasImagingFrame* frame = c.Make(*this);
    std::unique_ptr<TImageLive> first = c.NewImage();
    c.ToView(*frame, *first);
    EXPECT_FALSE(first->RainbowLocked());
    first->SetRainbowLocked(true);
    first->SetColorEnabled(false);
    first->SetMinRainbow(0.1);
    first->SetMaxRainbow(0.6);
    ASSERT_TRUE(first->OnSettingsChange) << "the frame hears the image's changes";
    first->OnSettingsChange(first.get());
    TLiveFastFLIMImage other;
    frame->FLIMSettingsChange(&other);
    Restart();
    frame = c.Make(*this);
    const TRainbowLockSettings& lock = c.LockOf(*frame);
    EXPECT_TRUE(lock.Locked);
    EXPECT_DOUBLE_EQ(lock.MinValue, 0.1);
    EXPECT_DOUBLE_EQ(lock.MaxValue, 0.6);
    EXPECT_EQ(lock.WithRainbowColors, !c.KeepsColour);
    std::unique_ptr<TImageLive> next = c.NewImage();
    c.ToView(*frame, *next);
    EXPECT_TRUE(next->RainbowLocked());
    EXPECT_DOUBLE_EQ(next->MinRainbow(), 0.1);
    EXPECT_DOUBLE_EQ(next->MaxRainbow(), 0.6);
    EXPECT_EQ(next->ColorEnabled(), !c.KeepsColour);
    EXPECT_FALSE(frame->FLIMLockSettings().Locked) << "the fast-lifetime lock is a lock of its own";
    const std::string text = ReadText(Data.Path() / "GUISettings.xml");
    EXPECT_NE(text.find(c.Group), std::string::npos);
    EXPECT_NE(text.find(c.Lock), std::string::npos);
    c.Reset(*frame);
    EXPECT_FALSE(lock.Locked);
    EXPECT_TRUE(lock.WithRainbowColors);
    EXPECT_EQ(lock.MinValue, 0);
    EXPECT_EQ(lock.MaxValue, 0);
  }
}

TEST_F(MeasStStFrames, TheChooserTakesOneEntryOfEachTypesKindAndTheFitIconIsHidden) {
  TResettableFRET* fret = New<TResettableFRET>();
  TMeasAnisotropyFrame* aniso = New<TMeasAnisotropyFrame>();
  struct TCase {
    TMeasImagingFrame* Frame;
    int32_t Mode;
    TVCSMode Channels;
    std::function<void(TVirtualChannelSelector&)> Prepare;
  };
  for (const TCase& c : {TCase{fret, csmFRETPair, vmDefault,
                               [&](TVirtualChannelSelector& s) { fret->PrepareVirtualChannels(s); }},
                         TCase{aniso, csmDefault, vmAnisotropy,
                               [&](TVirtualChannelSelector& s) { aniso->PrepareVirtualChannels(s); }}}) {
    SCOPED_TRACE(c.Frame->ClassName());
    int32_t count = 0, mode = -1;
    c.Frame->GetChromophoreLimits(count, mode);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(mode, c.Mode);
    TVirtualChannelSelector selector;
    c.Prepare(selector);
    EXPECT_EQ(selector.Mode(), c.Channels);
    EXPECT_FALSE(c.Frame->HasX2Menu());
  }
}

// Each type links only its own result into a running series, and nothing without one.
TEST_F(MeasStStFrames, EachTypeLinksOnlyItsOwnResultIntoARunningSeries) {
  TMeasImagingFrame* fret = New<TMeasFRETImgFrame>();
  TMeasImagingFrame* aniso = New<TMeasAnisotropyFrame>();
  TVMRCatalog* catalog = NewVMRCatalog((Data.Path() / "Links").string());
  ASSERT_NE(catalog, nullptr);
  TVMRObject* fastFLIM = catalog->NewObject<TVMROnlineFastFLIM>();
  TVMRObject* stst = catalog->NewObject<TVMROnlineFRET>();
  TVMRObject* anisotropy = catalog->NewObject<TVMROnlineAnisotropy>();
  TVMRObject* ltfret = catalog->NewObject<TVMROnlineFRETImg>();
  for (auto [frame, own] : {std::pair{fret, stst}, std::pair{aniso, anisotropy}}) {
    SCOPED_TRACE(frame->ClassName());
    for (bool series : {true, false}) {
      CurrentSeries.reset();
      if (series) CurrentSeries = std::make_unique<TTimeSeries>();
      for (TVMRObject* object : {fastFLIM, stst, anisotropy, ltfret}) frame->AddTagsToVMR(nullptr, object);
      frame->AddTagsToVMR(nullptr, nullptr);
      if (series) {
        EXPECT_EQ(CurrentSeries->VMRFileList, std::vector<TGUID>{own->GUID()});
      }
    }
  }
  CurrentSeries.reset();
  ForgetVMRCatalog(catalog);
}

// The window's values reach the listed FRET views when asked; hidden views are not walked.
TEST_F(MeasStStFrames, TheFRETValuesReachTheListedViewsOnly) {
  auto* frame = New<TMeasFRETImgFrame>();
  auto image = std::make_unique<TLiveFRETImage>();
  auto histogram = std::make_unique<TLiveViewFRET>();
  auto hidden = std::make_unique<TLiveViewFRET>();
  TLiveFRETImage* i = image.get();
  TLiveViewFRET* h = histogram.get();
  TLiveViewFRET* x = hidden.get();
  Overview->AddLiveImage(std::move(image), true);
  Overview->AddLiveImage(std::move(histogram), true);
  Overview->AddLiveImage(std::move(hidden), false);
  TOnlineConfigFRETImgWin& win = *frame->OnlineConfigFRETWin;
  win.CrossTalk->SetValue(0.1);
  win.Gamma_StSt->SetValue(0.8);
  win.DirExc->SetValue(3);
  win.IntThresholdEdit->SetValue(4);
  win.UseIntWeighting->SetIsChecked(true);
  frame->ProcessFRETSettingsChanges(nullptr);
  EXPECT_DOUBLE_EQ(i->GetCrossTalk(), 0.1);
  EXPECT_DOUBLE_EQ(i->GetGamma_StSt(), 0.8);
  EXPECT_DOUBLE_EQ(i->GetDirExc(), 3);
  EXPECT_EQ(i->GetThreshold(), 4);
  EXPECT_DOUBLE_EQ(h->CrossTalk(), 0.1);
  EXPECT_DOUBLE_EQ(h->Gamma_StSt(), 0.8);
  EXPECT_DOUBLE_EQ(h->DirExc(), 3);
  EXPECT_EQ(h->Threshold(), 4);
  EXPECT_TRUE(h->UseWeight());
  EXPECT_DOUBLE_EQ(x->Gamma_StSt(), 1) << "hidden views are not walked";
  EXPECT_FALSE(x->UseWeight());
}

// The launcher's class names make the frames, not the placeholder.
TEST_F(MeasStStFrames, TheRegistryMakesBothFramesByTheLaunchersClassNames) {
  RegisterImagingFrames();
  for (const char* name :
       {"TMeasFRETImgFrame", "TMeasAnisotropyFrame", "TMeasLTFRETFrame", "TMeasFLIMFrame"}) {
    TMeasBaseFrame* frame = CreateMeasFrame(name, name, Host.get());
    ASSERT_NE(frame, nullptr) << name;
    EXPECT_EQ(frame->ClassName(), name);
    EXPECT_EQ(dynamic_cast<TUnavailableMeasFrame*>(frame), nullptr) << name;
    EXPECT_NE(dynamic_cast<TMeasImagingFrame*>(frame), nullptr) << name;
    delete frame;
  }
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The lifetime-FRET image is a fast-lifetime image too, but keeps its type's lock: a lock set on
// a channel's lifetime image neither rescales it nor takes its changes over.
TEST_F(MeasStStFrames, ALifetimeLockLeavesTheLifetimeFRETImageWithItsOwnLock) {
  auto* frame = New<TMeasLTFRETFrame>();
  auto fret = std::make_unique<TLiveLTFRETImage>();
  auto lifetime = std::make_unique<TLiveFastFLIMImage>();
  TLiveLTFRETImage* f = fret.get();
  TLiveFastFLIMImage* l = lifetime.get();
  frame->LTFRETSettingstoLiveView(f);
  frame->FLIMSettingstoLiveView(l);
  Overview->AddLiveImage(std::move(fret), true);
  Overview->AddLiveImage(std::move(lifetime), true);
  l->SetRainbowLocked(true);
  l->SetMinRainbow(1);
  l->SetMaxRainbow(4);
  l->OnSettingsChange(l);
  EXPECT_TRUE(frame->FLIMLockSettings().Locked);
  EXPECT_FALSE(f->RainbowLocked()) << "the efficiency scale is not a lifetime scale";
  // The lifetime-FRET image's own change still reaches its own lock.
  f->SetRainbowLocked(true);
  f->SetMinRainbow(0.1);
  f->SetMaxRainbow(0.6);
  f->OnSettingsChange(f);
  EXPECT_TRUE(frame->LTFRETLockSettings().Locked);
  EXPECT_DOUBLE_EQ(frame->LTFRETLockSettings().MaxValue, 0.6);
  EXPECT_DOUBLE_EQ(frame->FLIMLockSettings().MaxValue, 4);
}

}  // namespace
}  // namespace vsk
