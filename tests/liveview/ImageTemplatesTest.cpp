// The entries of the image live views: what a fresh entry shows and passes to its view, the
// last-frame rule of the exports driven by clicks, the colour lock remembered across runs and
// files, the role drops and stored channels, the calculated image's operation and the
// kymograph's time in view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <memory>

#include "foundation/SettingsManager.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/ColorHelper.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "liveview/CalcImageLive.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveViewBase.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/LiveRGBImage.h"
#include "liveview/gui/PreLiveImages.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/TemplateTestSupport.h"
#include "liveview/RainbowLockSettings.h"

namespace vsk {
namespace {

using ImageTemplates = test::TemplateFixture;

TEST_F(ImageTemplates, FreshEntriesShowTheirDefaultsAndPassThemToTheirViews) {
  // The views here are declared before the entries that get their addresses. Locals are destroyed
  // in reverse order, so each view outlives its entry.
  TLiveFastFLIMImage flim;
  auto f = Entry<TPreLiveFLIM>("FLIM", &flim);
  EXPECT_DOUBLE_EQ(f->SaturationEdit()->Value(), 5.0);
  EXPECT_FALSE(f->Checks().AutoExpBmp()->IsChecked());
  EXPECT_FALSE(f->OnlyLastFrame());
  EXPECT_TRUE(f->ForPreview());
  f->SettingsToLiveView(&flim);
  // The edit counts in millions: 5.0 becomes a limit of 5e6 in the view.
  EXPECT_DOUBLE_EQ(flim.SaturationLimit(), 5e6);

  TLiveLTFRETImage ltfret;
  auto l = Entry<TPreLiveLTFRET>("LTFRET", &ltfret);
  EXPECT_DOUBLE_EQ(l->DonorOnlyEdit()->Value(), 1.0);
  l->StoreSettings();
  // The edit shows nanoseconds while the setting and the view hold seconds, so 1.0 is stored as
  // 1e-9. The fallback of 0 makes a setting that was never stored fail the comparison.
  EXPECT_DOUBLE_EQ(Settings->GetFloat(Settings->GetSettingsHandle("Custom2_LTFRET", "Donor-only LT"), 0), 1e-9);
  l->DonorOnlyEdit()->SetValue(2.5);
  // This entry knows its view from its creation, so the reported change reaches ltfret without a
  // call of SettingsToLiveView.
  l->ContentChangeEvent(nullptr);  // as the edit reports
  EXPECT_DOUBLE_EQ(ltfret.DonorOnlyLT(), 2.5e-9);
  ltfret.SetDonorOnlyLT(3e-9);  // changed in the view: the entry follows on the next tick
  l->ProcessChanges(&ltfret);
  EXPECT_DOUBLE_EQ(l->DonorOnlyLT(), 3e-9);

  TLiveAnisotropyImage aniso;
  auto a = Entry<TPreLiveStStAniso>("Aniso", &aniso);
  EXPECT_EQ(a->Threshold(), 1) << "the registered default, not the 100 it is built with";
  EXPECT_DOUBLE_EQ(a->GFactor(), 1);
  EXPECT_DOUBLE_EQ(a->L1(), 0);
  EXPECT_EQ(a->ThresholdEdit()->ValueUnit(), "counts");
  a->GFactorEdit()->SetValue(1.25);
  // Hands over the whole set of values: the G factor just typed and the threshold that was left at
  // its default of 1.
  a->SettingsToLiveView(&aniso);
  EXPECT_DOUBLE_EQ(aniso.GetGFac(), 1.25);
  EXPECT_EQ(aniso.GetThreshold(), 1);

  TLiveViewAniso histo;
  auto h = Entry<TPreLiveStStAnisoHisto>("AnisoHisto", &histo);
  EXPECT_EQ(h->Checks().AutoExpBmp(), nullptr) << "the histogram has no image exports";
  EXPECT_TRUE(h->IntensityWeighted());
  h->SettingsToLiveView(&histo);
  EXPECT_TRUE(histo.UseWeight());
  EXPECT_EQ(Settings->GetSettingsHandle("Custom2_AnisoHisto", "AutoExpBmp") == kNoSetting, false)
      << "the exports' settings stay registered";
}

// "Show only last frame" switches the exports off in the view and disables their checks; off
// again, the checks pass their states.
TEST_F(ImageTemplates, OnlyTheLastFrameTurnsTheExportsOffForEveryImageEntry) {
  TLiveFastFLIMImage flim;
  TLiveLTFRETImage ltfret;
  TLiveRGBImage rgb;
  TLiveAnisotropyImage aniso;
  auto f = Entry<TPreLiveFLIM>("F", &flim);
  auto l = Entry<TPreLiveLTFRET>("L", &ltfret);
  auto r = Entry<TPreLiveRGB>("R", &rgb);
  auto a = Entry<TPreLiveStStAniso>("A", &aniso);
  struct TCase {
    const char* Name;
    TPreLiveBase& Entry;
    const TImageEntryChecks& Checks;
    // The common base lets one loop check the export flags of four different view classes.
    TImageLive& View;
  } cases[] = {{"FLIM", *f, f->Checks(), flim},
               {"LTFRET", *l, l->Checks(), ltfret},
               {"RGB", *r, r->Checks(), rgb},
               {"Aniso", *a, a->Checks(), aniso}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Click(c.Checks.AutoExpBmp());
    Click(c.Checks.AutoExpTiff());
    EXPECT_TRUE(c.View.DoAutoExpBmp());
    EXPECT_TRUE(c.View.DoAutoExpTiff());
    // Both exports are on at this point, so the flags read as false below can come only from this
    // click. The checks stay ticked, because they hold the states that the second click has to
    // bring back.
    Click(c.Checks.OnlyLast());
    EXPECT_FALSE(c.Checks.AutoExpBmp()->IsEnabled());
    EXPECT_FALSE(c.View.DoAutoExpBmp());
    EXPECT_FALSE(c.View.DoAutoExpTiff());
    EXPECT_TRUE(c.Checks.AutoExpBmp()->IsChecked()) << "the check keeps its state";
    Click(c.Checks.OnlyLast());
    EXPECT_TRUE(c.Checks.AutoExpTiff()->IsEnabled());
    EXPECT_TRUE(c.View.DoAutoExpBmp());
    EXPECT_TRUE(c.View.DoAutoExpTiff());
    // A reset while only the last frame is shown leaves no export disabled.
    Click(c.Checks.OnlyLast());
    // Here both exports are ticked and disabled. The reset has to clear the last-frame check and
    // also enable the two export checks again, or the user could no longer reach them.
    c.Entry.ResetSettings();
    EXPECT_FALSE(c.Checks.OnlyLastFrame());
    EXPECT_TRUE(c.Checks.AutoExpBmp()->IsEnabled());
    EXPECT_TRUE(c.Checks.AutoExpTiff()->IsEnabled());
  }
}

TEST_F(ImageTemplates, ALockedColourScaleStartsTheNextRunAndSurvivesTheSettingsFile) {
  TLiveFastFLIMImage first;
  auto f = Entry<TPreLiveFLIM>("FLIM", &first);
  // The first entry of a settings group gets the lock settings; a null pointer here would mean
  // that the group's lock was already taken.
  ASSERT_NE(f->FLIMLockSettings(), nullptr);
  f->SettingsToLiveView(&first);
  first.SetColorEnabled(false);
  first.SetMinRainbow(1.5);
  first.SetMaxRainbow(3.5);
  first.SetRainbowLocked(true);
  ASSERT_TRUE(first.OnSettingsChange);
  // Called by hand in place of the view. It carries the lock, the colour switch and both limits
  // from the view into the entry, from where SettingsToLiveView gives them to the next run's view.
  first.OnSettingsChange(&first);
  TLiveFastFLIMImage next;
  f->SettingsToLiveView(&next);
  EXPECT_TRUE(next.RainbowLocked());
  EXPECT_FALSE(next.ColorEnabled());
  EXPECT_DOUBLE_EQ(next.MinRainbow(), 1.5);
  EXPECT_DOUBLE_EQ(next.MaxRainbow(), 3.5);

  // A second entry of the same group finds the lock taken and leaves the scale alone.
  auto other = std::make_unique<TPreLiveISMFLIM>(Host.get());
  // The tag and the name are set before the frames are created, so that this entry lands in the
  // group of the first one although it is of another class.
  other->SetChooserTag(2);
  other->SetLiveName("FLIM");
  other->SetIsTemplate(false);
  other->CreateConfigFrames();
  EXPECT_EQ(other->FLIMLockSettings(), nullptr);
  other.reset();

  f->StoreSettings();
  // The entry has to be gone before the settings are reopened. What the new entry shows then comes
  // from the stored file and not from an object still alive, and the group's lock is free to be
  // taken again.
  f.reset();
  Reopen();
  auto again = Entry<TPreLiveFLIM>("FLIM");
  ASSERT_NE(again->FLIMLockSettings(), nullptr);
  EXPECT_TRUE(again->FLIMLockSettings()->Locked);
  EXPECT_FALSE(again->FLIMLockSettings()->WithRainbowColors);
  EXPECT_DOUBLE_EQ(again->FLIMLockSettings()->MaxValue, 3.5);
  again->ResetSettings();
  EXPECT_FALSE(again->FLIMLockSettings()->Locked);
  EXPECT_DOUBLE_EQ(again->SaturationEdit()->Value(), 5.0);
}

TEST_F(ImageTemplates, RolesTakeDropsAndStoredChannelsOfTheirLength) {
  auto r = Entry<TPreLiveRGB>("RGB");
  // The callback checks the prompt that the box shows while the channel is dragged over it; after
  // the drop ValidAim() is false again.
  DropChannel(*r, TPreLiveRGB::kYellow, 2,
              [&] { EXPECT_EQ(r->RoleText(TPreLiveRGB::kYellow), "Drop \"Yellow\" ch."); });
  EXPECT_FALSE(r->ValidAim());
  // Yellow is the last of six roles, and -1 marks a role without a channel. Channels are stored
  // from 0 but shown from 1, so the stored 2 reads as channel 3 in the text.
  EXPECT_EQ(r->Channels, (std::vector<int32_t>{-1, -1, -1, -1, -1, 2}));
  EXPECT_EQ(r->RoleText(TPreLiveRGB::kYellow), "<unknown 3 >") << "no arranger knows channel 3";
  EXPECT_EQ(r->RoleText(TPreLiveRGB::kRed), "<unassigned>");

  // The cases build on each other, as they load into the same entry. Three stored channels replace
  // the first three roles and keep the dropped 2 at the end, six replace the whole list, and two
  // fit neither length and change nothing.
  struct TCase {
    std::vector<int32_t> Stored, Expect;
  } cases[] = {
      {{0, 1, 4}, {0, 1, 4, -1, -1, 2}},
      {{5, 4, 3, 2, 1, 0}, {5, 4, 3, 2, 1, 0}},
      {{7, 8}, {5, 4, 3, 2, 1, 0}},
  };
  for (const TCase& c : cases) {
    TPreLiveBaseSetting s;
    s.Channels = c.Stored;
    r->LoadFromSetting(s);
    EXPECT_EQ(r->Channels, c.Expect) << c.Stored.size() << " stored";
  }
  TPreLiveBaseSetting saved;
  r->SaveToSetting(saved);
  EXPECT_EQ(saved.Channels, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
  r->ClearButtonClick();
  EXPECT_EQ(r->Channels, std::vector<int32_t>(6, -1));

  auto a = Entry<TPreLiveStStAniso>("Aniso");
  TPreLiveBaseSetting three;
  three.Channels = {1, 2, 3};
  a->LoadFromSetting(three);
  // This entry has two roles, so a list of three channels is ignored as a whole rather than cut to
  // its first two.
  EXPECT_EQ(a->Channels, (std::vector<int32_t>{-1, -1}));
  a->DropOnRole(TPreLiveStStAniso::acPerp, 4);
  a->DropOnRole(7, 1);  // no such role
  EXPECT_EQ(a->Channels, (std::vector<int32_t>{-1, 4}));
}

// Converts a pixel to TColor through RGBToColor, so that it can be compared with the panel and
// text colours whatever their byte order.
TColor ColorAt(const QImage& Img, int X, int Y) {
  const QColor c = Img.pixelColor(X, Y);
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// With the arranger a box shows its channel's name on a lighter panel: 25 % white for an even
// channel index, 10 % for an odd one; without a channel only the outline.
TEST_F(ImageTemplates, RoleBoxesPaintTheArrangersChannelsInTheirShades) {
  // The host widget is the parent and owns the arranger, so the test does not delete it.
  auto* arranger = new TExDetArranger(Host.get(), {}, false);
  arranger->SetNumAnalysisChannels(2);
  arranger->AnalysisChannels(0).SetName("Green");
  arranger->AnalysisChannels(1).SetName("Red");
  SetOnGetSetupArranger([arranger] { return arranger; });
  auto r = Entry<TPreLiveRGB>("RGB");
  // The roles are crossed with the channel indices on purpose: red takes the odd channel 1 and so
  // the 10 % shade, green the even channel 0 and the 25 % shade. The shade follows the channel and
  // not the role.
  r->DropOnRole(TPreLiveRGB::kRed, 1);
  r->DropOnRole(TPreLiveRGB::kGreen, 0);
  EXPECT_EQ(r->RoleText(TPreLiveRGB::kRed), "Red");
  const TColor panel = kLivePanelColor;
  struct TCase {
    int32_t Role;
    TColor Fill;
  } cases[] = {{TPreLiveRGB::kRed, IntermediateColor(0xFFFFFF, panel, 0.10)},
               {TPreLiveRGB::kGreen, IntermediateColor(0xFFFFFF, panel, 0.25)}};
  for (const TCase& c : cases) {
    const QImage img = test::Grab(*r->RoleBox(c.Role));
    // Near the right edge at half height the fill is probed clear of the outline and of the short
    // channel names.
    const QPoint inside(img.width() - 6, img.height() / 2);
    EXPECT_EQ(ColorAt(img, inside.x(), inside.y()), c.Fill) << c.Role;
    EXPECT_EQ(ColorAt(img, 0, img.height() / 2), kLiveTextColor) << "outline";
  }
  test::SaveRender(test::Grab(*r), "rgb_entry");
  const QImage blue = test::Grab(*r->RoleBox(TPreLiveRGB::kBlue));
  EXPECT_NE(ColorAt(blue, blue.width() - 6, blue.height() / 2), cases[1].Fill);
  // The hook is global and its lambda holds a pointer to this test's arranger, so it has to be
  // cleared before the host frees the arranger.
  SetOnGetSetupArranger(nullptr);
}

TEST_F(ImageTemplates, TheCalculatedImageTakesItsOperationOnlyAtTheStart) {
  TCalcImageLive view;
  auto c = Entry<TPreLiveCalc>("Calc", &view);
  EXPECT_EQ(c->Operation(), 0);
  c->OperationCombo()->SetItemIndex(3);
  c->StoreSettings();
  c.reset();
  Reopen();
  c = Entry<TPreLiveCalc>("Calc", &view);
  EXPECT_EQ(c->Operation(), 3);
  c->SettingsToLiveView(&view);
  EXPECT_EQ(view.Operation(), 3);
  // The user picks another operation during the run: it stays in the entry.
  QComboBox* combo = c->OperationCombo()->ComboBox();
  // Setting the index on the inner combo box signals a change as a user's pick does. Events are
  // processed before the check, so that a queued update of the view would show up; the view has to
  // keep operation 3.
  combo->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_EQ(view.Operation(), 3);
  c->ResetSettings();
  EXPECT_EQ(c->Operation(), 0);
}

TEST_F(ImageTemplates, TheKymographShowsTheTimeItsWindowCovers) {
  TPreLiveKymograph palette;
  EXPECT_EQ(palette.LineBinning(), 100) << "a template without frames";
  auto k = Entry<TPreLiveKymograph>("Kymo");
  EXPECT_EQ(k->LineBinTime()->Text(), "1.0 s") << "no scanner: unchanged";
  test::TTestScanner scanner;
  scanner.ScanParameter().TimePerLine = 0.002f;
  scanner.ScanParameter().FastPixels = 256;
  SetLiveScanner(&scanner);
  // Installing the scanner leaves the text as it is, so the entry is asked to recompute it. The
  // window covers FastPixels lines, each made of LineBinning scan lines: 256 * 100 * 0.002 s =
  // 51.2 s.
  k->UpdateLineTimeView();
  EXPECT_EQ(k->LineBinTime()->Text(), "51.2 s");
  k->SetLineBinning(10);
  k->StoreSettings();
  k.reset();
  Reopen();
  k = Entry<TPreLiveKymograph>("Kymo");
  EXPECT_EQ(k->LineBinning(), 10);
  // The new entry finds the scanner in place and works out the time while it is created: 256 * 10
  // * 0.002 s = 5.12 s, shown with one decimal.
  EXPECT_EQ(k->LineBinTime()->Text(), "5.1 s");
  // The scanner is a local declared after k and so is destroyed before it. Clearing the global
  // pointer first keeps the entry and later tests from reaching a dead scanner.
  SetLiveScanner(nullptr);
}

}  // namespace
}  // namespace vsk
