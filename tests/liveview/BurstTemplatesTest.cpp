// The entries of the FRET and burst live views: the defaults of fresh entries and of palette
// templates, the correction factors going into the burst view by their "Auto" and coming back
// while the view finds them, the donor/FRET/acceptor drops and stored channel lists, the image
// exports under "Show only last frame", the burst anisotropy's photon threshold and the burst
// trace's threshold and histogram ranges; settings renamed, removed, saved and reloaded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/HelpFeed.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/gui/PreLiveBursts.h"
#include "liveview/gui/PreLiveFRET.h"
#include "liveview/gui/PreLiveTraces.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/liveview/TemplateTestSupport.h"

namespace vsk {
namespace {

// Drives the entries with real mouse and key events, so that a test covers the way from the widget
// through the entry to a running view and not just the stored value.
class BurstTemplates : public test::TemplateFixture {
 protected:
  // A click on a factor's "Auto" (the frame reports it at once).
  static void ClickAuto(TDragScalingFrame* f) {
    // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the
    // calling test goes on with the box not clicked.
    ASSERT_NE(f, nullptr);
    QCheckBox* box = f->AutoMode();
    // The point lies 6 pixels from the left edge at mid height, on the check mark itself. A click
    // in the middle of a wide check box can fall beside its text, where Qt does not toggle it.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    QApplication::processEvents();
  }
  // Types a number into an edit and applies it with Return.
  static void Type(TParamEdit* Edit, const char* Text) {
    // With the old number selected the first key replaces it; otherwise the typed digits would be
    // added to the text already there.
    Edit->Editor()->selectAll();
    QTest::keyClicks(Edit->Editor(), Text);
    QTest::keyClick(Edit->Editor(), Qt::Key_Return);
    QApplication::processEvents();
  }
};

// Collects the captions in the order of the frames, so that comparing the list checks which frames
// an entry has and also their order.
std::vector<QString> ValueNames(const TPreLiveBase& E) {
  std::vector<QString> names;
  for (TDragFrame* f : E.ConfigFrames()) names.push_back(f->ValueName());
  return names;
}

// ---- burst FRET and 1-D burst FRET ----

TEST_F(BurstTemplates, FreshBurstFRETEntriesShowTheRegisteredDefaults) {
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  // The prefix goes with the third argument of Entry: kPointChooserTag gives "Custom1_", while the
  // entry made with 3 further down is looked up under "Custom3_".
  EXPECT_EQ(b->SettingsGroup(), "Custom1_Burst FRET");
  EXPECT_NE(Settings->GetSettingsHandle("Custom1_Burst FRET", "MinBurstCounts"), kNoSetting);
  EXPECT_EQ(ValueNames(*b),
            (std::vector<QString>{"Auto export ASCII", "Show corrected FRET", "Smoothing Factor",
                                  "Min counts per burst", "Alpha", "Beta", "Gamma", "Delta"}));
  // The entry is tall enough to show its last frame whole, inside the frames' panel.
  QApplication::processEvents();
  // The point at y = height() lies just below the last pixel row of the frame, so a frame that
  // ends exactly at the lower edge still passes the two comparisons.
  TDragFrame* last = b->ConfigFrames().back();
  EXPECT_LE(last->mapTo(b.get(), QPoint(0, last->height())).y(), b->height());
  EXPECT_LE(last->mapTo(b->ConfigPanel(), QPoint(0, last->height())).y(), b->ConfigPanel()->height());
  EXPECT_TRUE(b->DoExportASCII()) << "the registered default, not the unchecked frame it is built with";
  EXPECT_TRUE(b->IsVisibleCorrFRET());
  EXPECT_DOUBLE_EQ(b->SmoothingFactor(), 2.5);
  EXPECT_EQ(b->MinCpB(), 100);
  EXPECT_EQ(b->MinCpBEdit()->ValueUnit(), "counts");
  // These four are the neutral factors: with alpha 0, beta 1, gamma 1 and delta 0 the corrected E
  // and S of a burst equal the raw ones.
  EXPECT_FLOAT_EQ(b->Alpha(), 0);
  EXPECT_FLOAT_EQ(b->Beta(), 1);
  EXPECT_FLOAT_EQ(b->Gamma(), 1);
  EXPECT_FLOAT_EQ(b->Delta(), 0);
  EXPECT_TRUE(b->AlphaAuto() && b->BetaAuto() && b->GammaAuto() && b->DeltaAuto());
  EXPECT_FALSE(b->ForPreview());
  EXPECT_FALSE(b->ForPreviewAlso()->isEnabled());
  TPreLiveBaseSetting wantsPreview;
  wantsPreview.LiveName = "Burst FRET";
  wantsPreview.ForPreViewAlso = true;
  b->LoadFromSetting(wantsPreview);
  EXPECT_FALSE(b->ForPreview()) << "a stored preview flag does not switch a burst view on";

  auto d = Entry<TPreLive1DBurstFRET>("1D Burst FRET", nullptr, kPointChooserTag);
  EXPECT_EQ(ValueNames(*d),
            (std::vector<QString>{"Auto export ASCII", "Min counts per burst", "Alpha", "Gamma"}));
  EXPECT_EQ(d->MinCpB(), 100);
  EXPECT_FLOAT_EQ(d->Alpha(), 0);
  EXPECT_FLOAT_EQ(d->Gamma(), 1);
  // Unlike the entry with three roles, this one starts with both factors set by hand, and its
  // switches are hidden so that a user cannot turn "Auto" on.
  EXPECT_FALSE(d->AlphaAuto());
  EXPECT_FALSE(d->GammaAuto());
  EXPECT_FALSE(d->AlphaFrame()->AutoMode()->isVisible());
  EXPECT_FALSE(d->GammaFrame()->AutoMode()->isVisible());
  // isVisible() is true only when all parents are shown too. This check therefore also proves that
  // the entry is on screen, which gives the two "not visible" checks before it their meaning.
  EXPECT_TRUE(d->AlphaFrame()->NonAutoValue()->isVisible()) << "manual: the edit shows";
  EXPECT_EQ(d->AlphaFrame()->NonAutoValue()->x(), 0) << "the edit takes the hidden switch's room";
  EXPECT_EQ(d->AlphaFrame()->NonAutoValue()->width(), d->MinCpBEdit()->ValueEdit()->width());
  // The frames this entry does without are null, not hidden, so code shared with the three-role
  // entry has to test the pointer before using it.
  EXPECT_EQ(d->BetaFrame(), nullptr);
  EXPECT_EQ(d->CorrFRETCheck(), nullptr);
  EXPECT_FALSE(d->RoleBox(TPreLiveBurstFRET::fcAcceptor)->isVisible());
  EXPECT_TRUE(d->RoleBox(TPreLiveBurstFRET::fcFRET)->isVisible());
  EXPECT_EQ(d->toolTip(), b->toolTip());

  // Stored "Auto" states do not bring the 1-D entry's switches back, nor does a reset.
  d->StoreSettings();
  // Written straight into the settings after the entry has stored its own state, because a later
  // store would replace the value before the restore could read it.
  Settings->SetBool(Settings->GetSettingsHandle("Custom1_1D Burst FRET", "AlphaAuto"), true);
  d->RestoreSettings();
  EXPECT_FALSE(d->AlphaAuto());
  d->ResetSettings();
  EXPECT_FALSE(d->GammaAuto());
}

TEST_F(BurstTemplates, PaletteTemplatesAnswerTheirDefaultsWithoutFrames) {
  TPreLiveBurstFRET b;
  // No Entry call here: the object has no frames and no settings group, and each getter answers
  // from a fixed fallback.
  EXPECT_EQ(b.MinCpB(), 100);
  EXPECT_DOUBLE_EQ(b.SmoothingFactor(), 2.5);
  EXPECT_TRUE(b.IsVisibleCorrFRET());
  EXPECT_FLOAT_EQ(b.Alpha(), 0);
  // The fallbacks for beta and gamma are 0, not the 1 a fresh entry shows, so a template's answers
  // are no neutral set. With gamma 0 a burst of 60 FRET and 40 donor photons would get E = 60 /
  // (60 + 0 · 40) = 1.
  EXPECT_FLOAT_EQ(b.Beta(), 0);
  EXPECT_FLOAT_EQ(b.Gamma(), 0);
  EXPECT_FLOAT_EQ(b.Delta(), 0);
  EXPECT_TRUE(b.AlphaAuto() && b.BetaAuto() && b.GammaAuto() && b.DeltaAuto());
  b.SetAlpha(3);  // no frame: nothing to change
  EXPECT_FLOAT_EQ(b.Alpha(), 0);
  // No expectation follows these two calls: the test is that they return although there are no
  // frames to read from or write to.
  b.StoreSettings();
  b.ResetSettings();

  TPreLiveStStFRET s;
  // Here too the fallback differs from the registered default: an entry with frames starts at a
  // threshold of 1.
  EXPECT_EQ(s.Threshold(), 0);
  EXPECT_FALSE(s.OnlyLastFrame());
  TPreLiveStStFRETHisto h;
  EXPECT_TRUE(h.IntensityWeighted());
  TPreLiveBurstHist hist;
  EXPECT_EQ(hist.MinCountsPerBurst(), 0) << "although the setting's default is 100";
  EXPECT_FLOAT_EQ(hist.BurstLengthMin(), 0);
  EXPECT_FLOAT_EQ(hist.BurstLengthMax(), 10);
  EXPECT_EQ(hist.BurstIntensityMin(), 100);
  EXPECT_EQ(hist.BurstIntensityMax(), 1000);
  TPreLiveBurstAniso aniso;
  EXPECT_EQ(aniso.Threshold(), 0);
  EXPECT_TRUE(aniso.toolTip().endsWith("|LIVEVIEW_TLiveBurstAnisoAnalysis@@MAIN"));
}

TEST_F(BurstTemplates, ARenameMovesTheGroupAndARemovalDeletesItFromTheSavedFile) {
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  b->SmoothingEdit()->SetValue(3.5);
  b->StoreSettings();
  // Takes the place of the question for a new name: the callback writes the name into its
  // argument, and true accepts it.
  b->AskNewName = [](std::string& n) {
    n = "Bursts";
    return true;
  };
  b->RenameButtonClick();
  EXPECT_EQ(b->LiveName(), "Bursts");
  // The rename moves the group as a whole. The old path finds nothing afterwards, and the value
  // has to be looked up again under the new one.
  EXPECT_EQ(Settings->GetSettingsHandle("Custom1_Burst FRET", "SmoothingFactor"), kNoSetting);
  const uint64_t moved = Settings->GetSettingsHandle("Custom1_Bursts", "SmoothingFactor");
  ASSERT_NE(moved, kNoSetting);
  EXPECT_DOUBLE_EQ(Settings->GetFloat(moved, 0), 3.5);
  // Saves before it reads, so each call sees the settings as they are at that moment. The check
  // inside is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  auto fileText = [this] {
    Settings->SaveSettings();
    QFile f(QString::fromStdString(Tmp.File("GUISettings.xml")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
  };
  EXPECT_TRUE(fileText().contains("Custom1_Bursts"));
  // The old group name is not contained in the new one, as it has a space where "Custom1_Bursts"
  // has an "s", so the search cannot hit the renamed group by accident.
  EXPECT_FALSE(fileText().contains("Custom1_Burst FRET"));
  // Takes away the frames and the registered settings together. From here on the entry answers
  // like a palette template.
  b->DestroyConfigFrames();
  EXPECT_TRUE(b->ConfigFrames().empty());
  EXPECT_EQ(b->SmoothingEdit(), nullptr);
  EXPECT_DOUBLE_EQ(b->SmoothingFactor(), 2.5) << "without frames the getters answer their defaults";
  // The names are searched for in the whole file, whatever the group. A second entry with the same
  // settings in this test would make the check fail.
  for (const char* name : {"AutoExportASCII", "SmoothingFactor", "MinBurstCounts", "DeltaAuto"})
    EXPECT_FALSE(fileText().contains(name)) << name << " left in the file";
}

TEST_F(BurstTemplates, EditedValuesSurviveTheSettingsFile) {
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  // Each value set here differs from its default (4.0 against 2.5, 250 against 100, 0.75 against
  // 1), so an entry that merely started afresh could not pass the checks after the reload.
  b->SetIsVisibleCorrFRET(false);
  b->SmoothingEdit()->SetValue(4.0);
  b->MinCpBEdit()->SetValue(250);
  b->SetBeta(0.75);
  b->BetaFrame()->SetIsAuto(false);
  b->SetDoExportASCII(false);
  b->StoreSettings();
  // The first entry goes before the settings are reopened, so that what is compared below can only
  // have come from the file and not from a frame still alive.
  b.reset();
  Reopen();
  b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  EXPECT_FALSE(b->IsVisibleCorrFRET());
  EXPECT_DOUBLE_EQ(b->SmoothingFactor(), 4.0);
  EXPECT_EQ(b->MinCpB(), 250);
  EXPECT_FLOAT_EQ(b->Beta(), 0.75f);
  EXPECT_FALSE(b->BetaAuto());
  EXPECT_TRUE(b->AlphaAuto());
  EXPECT_FALSE(b->DoExportASCII());
  // A reset covers the "Auto" states as well as the numbers: beta goes back to 1 and to "Auto" in
  // one step.
  b->ResetSettings();
  EXPECT_TRUE(b->BetaAuto());
  EXPECT_FLOAT_EQ(b->Beta(), 1);
  EXPECT_EQ(b->MinCpB(), 100);
  EXPECT_TRUE(b->IsVisibleCorrFRET());
}

// "Auto" on for beta only: the view finds beta itself and takes the other three as fixed.
TEST_F(BurstTemplates, TheViewFindsOnlyTheFactorsLeftOnAuto) {
  // Declared before the entry that is given its address: locals are destroyed in reverse order, so
  // the view outlives the entry.
  TLiveBurstAnalysis view;
  view.SetBeta(1.7);
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", &view, kPointChooserTag);
  // The three numbers are set while their factors are still on "Auto". The click that follows
  // makes each one fixed and hands the number to the view.
  b->SetAlpha(0.05);
  b->SetGamma(0.8);
  b->SetDelta(0.02);
  ClickAuto(b->AlphaFrame());
  ClickAuto(b->GammaFrame());
  ClickAuto(b->DeltaFrame());
  EXPECT_FALSE(b->AlphaAuto());
  EXPECT_TRUE(b->BetaAuto());
  // Each fixed flag is the opposite of the entry's "Auto" for the same factor: fixed means that
  // the view takes the number and does not search for it.
  TBurstFRETCorrections& c = view.Corrections();
  EXPECT_TRUE(c.FAlphaFixed);
  EXPECT_FALSE(c.FBetaFixed);
  EXPECT_TRUE(c.FGammaFixed);
  EXPECT_TRUE(c.FDeltaFixed);
  EXPECT_NEAR(view.GetAlpha(), 0.05, 1e-6);
  EXPECT_NEAR(view.GetGamma(), 0.8, 1e-6);
  EXPECT_NEAR(view.GetDelta(), 0.02, 1e-6);
  // Compared as an exact double because beta never passed through the entry. The three handed-over
  // factors are allowed a deviation of 1e-6.
  EXPECT_DOUBLE_EQ(view.GetBeta(), 1.7) << "beta stays the view's own";

  // At the start of the next run the view gets the same.
  TLiveBurstAnalysis next;
  // 1.2 differs from the entry's own beta of 1, so a hand-over that wrote a factor on "Auto" into
  // the view would show.
  next.SetBeta(1.2);
  b->MinCpBEdit()->SetValue(60);
  b->SettingsToLiveView(&next);
  EXPECT_FALSE(next.Corrections().FBetaFixed);
  EXPECT_TRUE(next.Corrections().FAlphaFixed);
  EXPECT_DOUBLE_EQ(next.GetBeta(), 1.2);
  EXPECT_NEAR(next.GetGamma(), 0.8, 1e-6);
  EXPECT_EQ(next.MinNumPhotons(), 60);
  EXPECT_FLOAT_EQ(next.SmoothingFactor(), 2.5f);
  EXPECT_TRUE(next.CorrHistVisible());

  // While it runs, what it finds comes back into the entry; the fixed factors stay.
  next.SetBeta(1.35);
  // Alpha is fixed in the entry, so this value must not come back: the entry keeps 0.05, while
  // beta, on "Auto", takes over 1.35.
  next.SetAlpha(0.3);
  // Whether the corrected histogram is shown also travels back, so hiding it in the view clears
  // the check in the entry.
  next.SetCorrHistVisible(false);
  b->ProcessChanges(&next);
  EXPECT_NEAR(b->Beta(), 1.35, 1e-6);
  EXPECT_NEAR(b->Alpha(), 0.05, 1e-6);
  EXPECT_FALSE(b->IsVisibleCorrFRET());
  EXPECT_NEAR(b->BetaFrame()->ValueLabel()->text().toDouble(), 1.35, 1e-3) << "shown as text while on Auto";
}

// Views of another class are left alone by every hand-over.
TEST_F(BurstTemplates, ViewsOfAnotherClassAreIgnored) {
  TLive1DBurstFRETAnalysis oneD;
  TLiveBurstAnalysis burst;
  TLiveFRETImage image;
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  auto d = Entry<TPreLive1DBurstFRET>("1D", nullptr, kPointChooserTag);
  auto s = Entry<TPreLiveStStFRET>("FRET", nullptr, 3);
  // 300 instead of the default 100, so that a threshold handed to the wrong view would be seen in
  // the comparisons after the loop.
  b->MinCpBEdit()->SetValue(300);
  d->MinCpBEdit()->SetValue(300);
  s->SetAlpha(0.4);
  struct TCase {
    const char* Name;
    TPreLiveBase* Entry;
    TLiveViewBase* View;
  } cases[] = {{"burst on 1-D", b.get(), &oneD},
               {"burst on image", b.get(), &image},
               {"1-D on burst", d.get(), &burst},
               {"image on burst", s.get(), &burst}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both directions are run for each pair: the first call must leave the view alone, the second
    // one the entry.
    c.Entry->SettingsToLiveView(c.View);
    c.Entry->ProcessChanges(c.View);
  }
  EXPECT_EQ(oneD.MinNumPhotons(), 100);
  EXPECT_EQ(burst.MinNumPhotons(), 100);
  EXPECT_DOUBLE_EQ(image.GetCrossTalk(), 0);
  EXPECT_FALSE(burst.Corrections().FAlphaFixed);
  // The other direction: the burst view's own alpha did not replace the 0.4 set in the image
  // entry, although that factor is on "Auto".
  EXPECT_NEAR(s->Alpha(), 0.4, 1e-6);
}

TEST_F(BurstTemplates, TheOneDimensionalViewTakesItsThresholdAlphaAndGamma) {
  TLive1DBurstFRETAnalysis view;
  auto d = Entry<TPreLive1DBurstFRET>("1D Burst FRET", &view, kPointChooserTag);
  d->SetAlpha(0.07);
  d->SetGamma(0.9);
  d->SettingsToLiveView(&view);
  EXPECT_EQ(view.MinNumPhotons(), 100);
  EXPECT_NEAR(view.GetAlpha(), 0.07, 1e-6);
  EXPECT_NEAR(view.GetGamma(), 0.9, 1e-6);
  // No SettingsToLiveView follows the typing. The entry was made with this view and passes the
  // edit on by itself.
  Type(d->MinCpBEdit()->ValueEdit(), "150");
  EXPECT_EQ(view.MinNumPhotons(), 150) << "an edit reaches the running view at once";
  Type(d->GammaFrame()->NonAutoValue(), "1.1");
  EXPECT_NEAR(view.GetGamma(), 1.1, 1e-6);
  view.SetAlpha(0.5);
  d->ProcessChanges(&view);
  EXPECT_NEAR(d->Alpha(), 0.07, 1e-6) << "nothing comes back from a 1-D view";
}

// A help frame of the feed "MAIN" as the warnings see it.
class TMainFeed : public IHelpFeedReceiver {
 public:
  // The object registers its own address, so the destructor has to withdraw it; a warning sent
  // later would otherwise reach a destroyed receiver.
  TMainFeed() { RegisterHelpFeedReceiver(this); }
  ~TMainFeed() override { UnregisterHelpFeedReceiver(this); }
  std::string Feed() const override { return "MAIN"; }
  void SetStatus(TStatus) override {}
  void SetHasWarnings(bool) override {}
  void SetStatusMessage(const std::string&) override {}
  void PassTransientMessage(THelpMessageType Type, int32_t Id, const std::string& Text, float Seconds,
                            std::span<const int32_t> Clear) override {
    std::lock_guard lock(FLock);
    // Only the number of messages to clear is kept. The span merely refers to the caller's array,
    // which need not exist after the call.
    Messages.push_back({Type, Id, Text, Seconds, Clear.size()});
  }
  struct TMessage {
    THelpMessageType Type;
    int32_t Id;
    std::string Text;
    float Seconds;
    size_t Cleared;
  };
  std::vector<TMessage> Messages;

 private:
  std::mutex FLock;
};

TEST_F(BurstTemplates, AMinimumOutsideItsRangeWarnsInTheHelpFrames) {
  // Registered before the entry is made and destroyed after it, so the feed is there for every
  // warning the entry sends.
  TMainFeed feed;
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  // The edit checks each keystroke's text: "5000" passes through "500" on its way.
  for (const char* typed : {"5", "5000"}) {
    SCOPED_TRACE(typed);
    feed.Messages.clear();
    Type(b->MinCpBEdit()->ValueEdit(), typed);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(feed.Messages.empty());
    // The last message counts, since one typed text can cause several: on the way to "5000" the
    // text "5" is below 20, "50" and "500" are in range and "5000" is above 1000.
    const TMainFeed::TMessage& m = feed.Messages.back();
    EXPECT_EQ(m.Type, hmtWarning);
    // BurstHintText answers an empty text for 13, so this number does not collide with the hints
    // about the sample.
    EXPECT_EQ(m.Id, 13);
    EXPECT_EQ(m.Text,
              "The threshold for the minimum number of photons is too high or too low: The valid range is 20 "
              "- 1000 "
              "photons/burst.");
    EXPECT_FLOAT_EQ(m.Seconds, 4);
    EXPECT_EQ(m.Cleared, 0u);
  }
  EXPECT_EQ(b->MinCpB(), 1000) << "kept in range";
  feed.Messages.clear();
  // The value stands at the upper limit of 1000 after the last round, so one step down stays
  // inside the range.
  QTest::keyClick(b->MinCpBEdit()->ValueEdit()->Editor(), Qt::Key_Down);
  EXPECT_TRUE(feed.Messages.empty()) << "a step inside the range does not warn";
}

// ---- the roles ----

TEST_F(BurstTemplates, OneChannelMayServeSeveralRolesAndStoredListsFitTheirTemplate) {
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  DropChannel(*b, TPreLiveBurstFRET::fcDonor, 1);
  DropChannel(*b, TPreLiveBurstFRET::fcFRET, 1);
  // The list is indexed by role: donor, FRET, acceptor. -1 marks a role without a channel, and the
  // same channel may stand in two places.
  EXPECT_EQ(b->Channels, (std::vector<int32_t>{1, 1, -1}));
  DropChannel(*b, TPreLiveBurstFRET::fcFRET, 2);
  EXPECT_EQ(b->Channels, (std::vector<int32_t>{1, 2, -1})) << "a new drop replaces the role's channel";
  TPreLiveBaseSetting saved;
  b->SaveToSetting(saved);
  EXPECT_EQ(saved.Channels, (std::vector<int32_t>{1, 2, -1}));
  EXPECT_EQ(saved.PreLiveClass, "TPreLiveBurstFRET");

  auto d = Entry<TPreLive1DBurstFRET>("1D", nullptr, kPointChooserTag);
  d->DropOnRole(TPreLiveBurstFRET::fcDonor, 3);
  d->DropOnRole(TPreLiveBurstFRET::fcFRET, 4);
  d->SaveToSetting(saved);
  // This entry also keeps three places but stores only the two roles it shows. The setting used
  // before is filled again, so the list of three saved there has to be replaced, not extended.
  EXPECT_EQ(saved.Channels, (std::vector<int32_t>{3, 4}));

  auto s = Entry<TPreLiveStStFRETHisto>("Histo", nullptr, 3);
  s->SaveToSetting(saved);
  EXPECT_EQ(saved.Channels.size(), 3u) << "the histogram stores its hidden acceptor too";

  struct TCase {
    const char* Name;
    TPreLiveRoles* Entry;
    std::vector<int32_t> Stored, Expect;
  } cases[] = {
      {"burst, two", nullptr, {5, 6}, {-1, -1, -1}},     {"burst, three", nullptr, {5, 6, 7}, {5, 6, 7}},
      {"burst, four", nullptr, {1, 2, 3, 4}, {5, 6, 7}}, {"1-D, two", nullptr, {5, 6}, {5, 6, -1}},
      {"1-D, three", nullptr, {7, 8, 9}, {7, 8, 9}},     {"1-D, one", nullptr, {1}, {7, 8, 9}},
  };
  auto fresh = Entry<TPreLiveBurstFRET>("Fresh", nullptr, kPointChooserTag);
  auto freshD = Entry<TPreLive1DBurstFRET>("Fresh 1D", nullptr, kPointChooserTag);
  // The table is written before the entries exist, so the pointers are filled in afterwards: the
  // first three cases share one entry and the last three the other.
  for (int i = 0; i < 3; ++i) cases[i].Entry = fresh.get();
  for (int i = 3; i < 6; ++i) cases[i].Entry = freshD.get();
  // The order of the cases matters because each starts from what the one before left. A list of
  // the wrong length changes nothing: after {5, 6, 7} the four channels are refused and {5, 6, 7}
  // stays, and the 1-D entry keeps {7, 8, 9} when offered {1}. Two channels suit only the 1-D
  // entry, whose acceptor then becomes -1.
  for (const TCase& c : cases) {
    TPreLiveBaseSetting t;
    t.LiveName = c.Entry->LiveName();
    t.Channels = c.Stored;
    c.Entry->LoadFromSetting(t);
    EXPECT_EQ(c.Entry->Channels, c.Expect) << c.Name;
  }
  fresh->ClearButtonClick();
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(fresh->RoleText(r), "<unassigned>") << r;
}

TEST_F(BurstTemplates, TheBoxesNameTheArrangersChannelsOrAnUnknownIndex) {
  auto* arranger = new TExDetArranger(Host.get(), {}, false);
  arranger->SetNumAnalysisChannels(4);
  for (int32_t i = 0; i < 4; ++i) arranger->AnalysisChannels(i).SetName("Ch" + std::to_string(i + 1));
  SetOnGetSetupArranger([arranger] { return arranger; });
  auto b = Entry<TPreLiveBurstFRET>("Burst FRET", nullptr, kPointChooserTag);
  // Channels are counted from 0 and only 0 to 3 exist here. The box shows the number counted from
  // 1, so index 7 reads "8" and index 2 is the channel named "Ch3".
  b->DropOnRole(TPreLiveBurstFRET::fcDonor, 7);
  b->DropOnRole(TPreLiveBurstFRET::fcFRET, 2);
  EXPECT_EQ(b->RoleText(TPreLiveBurstFRET::fcDonor), "<unknown Analysis Channel 8 >");
  EXPECT_EQ(b->RoleText(TPreLiveBurstFRET::fcFRET), "Ch3");
  EXPECT_EQ(b->RoleText(TPreLiveBurstFRET::fcAcceptor), "<unassigned>");
  // The known channel's box is filled (25 % white for an even index), the others are not.
  const QImage fret = test::Grab(*b->RoleBox(TPreLiveBurstFRET::fcFRET));
  const QImage donor = test::Grab(*b->RoleBox(TPreLiveBurstFRET::fcDonor));
  const QColor filled = ToQColor(IntermediateColor(0xFFFFFF, kLivePanelColor, 0.25));
  // Sampled 6 pixels from the right edge at mid height, where the short text of the box does not
  // reach.
  EXPECT_EQ(fret.pixelColor(fret.width() - 6, fret.height() / 2), filled);
  EXPECT_NE(donor.pixelColor(donor.width() - 6, donor.height() / 2), filled);
  test::SaveRender(test::Grab(*b), "burst_fret_entry");
  auto d1 = Entry<TPreLive1DBurstFRET>("1D", nullptr, kPointChooserTag);
  test::SaveRender(test::Grab(*d1), "burst_fret_1d_entry");
  auto s = Entry<TPreLiveStStFRET>("ststFRET", nullptr, 3);
  test::SaveRender(test::Grab(*s), "ststfret_entry");
  // While a channel is dragged every box invites the drop with its role.
  auto d = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(DragSource, 1, 1, nullptr);
  EXPECT_EQ(b->RoleText(TPreLiveBurstFRET::fcDonor), "Drop \"Donor only\"");
  EXPECT_EQ(b->RoleText(TPreLiveBurstFRET::fcAcceptor), "Drop \"Acceptor only\"");
  // Ends the drag while the arranger can still be asked.
  d.reset();
  // The callback holds a pointer to this test's arranger and is set globally, so it has to be
  // taken away before another test builds its entries.
  SetOnGetSetupArranger(nullptr);
}

// ---- steady-state FRET image and histogram ----

TEST_F(BurstTemplates, AFreshFRETImageEntryShowsItsFactorsAndChecks) {
  auto s = Entry<TPreLiveStStFRET>("ststFRET", nullptr, 3);
  EXPECT_EQ(ValueNames(*s),
            (std::vector<QString>{"Auto Export Bitmap", "Auto Export OME-Tiff", "Show only last frame",
                                  "Cross Talk", "Gamma_StSt", "Direct Excitation", "Intensity threshold"}));
  EXPECT_FLOAT_EQ(s->Alpha(), 0);
  EXPECT_FLOAT_EQ(s->Gamma(), 1);
  EXPECT_FLOAT_EQ(s->Delta(), 0);
  EXPECT_TRUE(s->AlphaAuto() && s->GammaAuto() && s->DeltaAuto());
  EXPECT_EQ(s->Threshold(), 1);
  EXPECT_FALSE(s->Checks().AutoExpBmp()->IsChecked());
  EXPECT_FALSE(s->Checks().AutoExpTiff()->IsChecked());
  EXPECT_FALSE(s->OnlyLastFrame());
  // Image entries may serve the preview; the burst FRET entry answers false here and has the
  // switch disabled.
  EXPECT_TRUE(s->ForPreview());
  EXPECT_TRUE(s->ForPreviewAlso()->isEnabled());
  EXPECT_FALSE(s->DoExportASCII());
  EXPECT_DOUBLE_EQ(s->DeltaFrame()->Increment(), 0.005) << "direct excitation is edited as a factor";
  EXPECT_TRUE(s->RoleBox(TPreLiveBurstFRET::fcAcceptor)->isVisible());
  EXPECT_NE(Settings->GetSettingsHandle("Custom3_ststFRET", "IsVisibleCorrFRET"), kNoSetting)
      << "the burst settings stay registered";

  auto h = Entry<TPreLiveStStFRETHisto>("ststFRET histogram", nullptr, 3);
  EXPECT_EQ(ValueNames(*h),
            (std::vector<QString>{"Show only last frame", "Cross Talk", "Gamma_StSt", "Direct Excitation",
                                  "Intensity threshold", "Intensity Weighted"}));
  // A histogram has no bitmap to export, so the check is null and not just hidden.
  EXPECT_EQ(h->Checks().AutoExpBmp(), nullptr);
  EXPECT_TRUE(h->IntensityWeighted());
  EXPECT_FALSE(h->RoleBox(TPreLiveBurstFRET::fcAcceptor)->isVisible());
  EXPECT_FALSE(h->RoleLabel(TPreLiveBurstFRET::fcAcceptor)->isVisible());
}

TEST_F(BurstTemplates, OnlyTheLastFrameTurnsTheFRETImageExportsOff) {
  TLiveFRETImage image;
  auto s = Entry<TPreLiveStStFRET>("ststFRET", &image, 3);
  const TImageEntryChecks& c = s->Checks();
  Click(c.AutoExpBmp());
  Click(c.AutoExpTiff());
  EXPECT_TRUE(image.DoAutoExpBmp());
  EXPECT_TRUE(image.DoAutoExpTiff());
  Click(c.OnlyLast());
  EXPECT_FALSE(c.AutoExpBmp()->IsEnabled());
  EXPECT_FALSE(c.AutoExpTiff()->IsEnabled());
  // The view's export flags need both: the ticked check and "Show only last frame" off. The ticks
  // themselves stay, so they can take effect again later.
  EXPECT_FALSE(image.DoAutoExpBmp());
  EXPECT_FALSE(image.DoAutoExpTiff());
  TLiveFRETImage next;
  s->SettingsToLiveView(&next);
  EXPECT_FALSE(next.DoAutoExpBmp()) << "also at the start, with both checks ticked";
  s->StoreSettings();
  s.reset();
  Reopen();
  s = Entry<TPreLiveStStFRET>("ststFRET", &image, 3);
  EXPECT_TRUE(s->OnlyLastFrame());
  EXPECT_TRUE(s->Checks().AutoExpBmp()->IsChecked());
  EXPECT_FALSE(s->Checks().AutoExpBmp()->IsEnabled()) << "the rule runs after a restore";
  s->ResetSettings();
  EXPECT_FALSE(s->OnlyLastFrame());
  EXPECT_FALSE(s->Checks().AutoExpBmp()->IsChecked());
  EXPECT_TRUE(s->Checks().AutoExpBmp()->IsEnabled()) << "a reset leaves no export disabled";
  // The reset changed only the frames. The state stored earlier is still in the settings, and the
  // restore brings the three ticks back.
  s->RestoreSettings();
  // Fatal, because the click below only toggles: from an unticked box it would switch the rule on
  // instead of off.
  ASSERT_TRUE(s->OnlyLastFrame());
  Click(s->Checks().OnlyLast());
  EXPECT_TRUE(s->Checks().AutoExpTiff()->IsEnabled());
  EXPECT_TRUE(image.DoAutoExpBmp());
  EXPECT_TRUE(image.DoAutoExpTiff());
}

// The image starts from the entry's cross talk although it is on Auto; the entry then shows
// what the image uses, tick by tick. A factor set by hand stays.
TEST_F(BurstTemplates, FRETViewsStartFromTheEntryAndReportTheirAutoFactors) {
  TLiveFRETImage image;
  auto s = Entry<TPreLiveStStFRET>("ststFRET", &image, 3);
  s->SetAlpha(0.1);
  s->SetGamma(1.4);
  // Gamma is the one factor set by hand here; cross talk and direct excitation stay on "Auto" and
  // follow the image below.
  s->GammaFrame()->SetIsAuto(false);
  s->ThresholdEdit()->SetValue(12);
  s->SettingsToLiveView(&image);
  EXPECT_NEAR(image.GetCrossTalk(), 0.1, 1e-6);
  EXPECT_NEAR(image.GetGamma_StSt(), 1.4, 1e-6);
  EXPECT_DOUBLE_EQ(image.GetDirExc(), 0);
  EXPECT_EQ(image.GetThreshold(), 12);
  // Two rounds show that the values are taken over each time and not just once: cross talk 0.2 and
  // then 0.25, direct excitation 0.02 and then 0.025, while the image's gamma of 2 is ignored both
  // times.
  for (double v : {0.2, 0.25}) {
    image.SetCrossTalk(v);
    image.SetGamma_StSt(2);
    image.SetDirExc(v / 10);
    s->ProcessChanges(&image);
    EXPECT_NEAR(s->Alpha(), v, 1e-6);
    EXPECT_NEAR(s->Delta(), v / 10, 1e-6);
    EXPECT_NEAR(s->Gamma(), 1.4, 1e-6);
  }
  Type(s->ThresholdEdit()->ValueEdit(), "30");
  EXPECT_EQ(image.GetThreshold(), 30);

  TLiveViewFRET histo;
  auto h = Entry<TPreLiveStStFRETHisto>("ststFRET histogram", &histo, 3);
  h->SetAlpha(0.15);
  h->SetDelta(0.05);
  h->ThresholdEdit()->SetValue(8);
  h->SettingsToLiveView(&histo);
  EXPECT_NEAR(histo.CrossTalk(), 0.15, 1e-6);
  EXPECT_NEAR(histo.DirExc(), 0.05, 1e-6);
  EXPECT_NEAR(histo.Gamma_StSt(), 1, 1e-6);
  EXPECT_EQ(histo.Threshold(), 8);
  EXPECT_TRUE(histo.UseWeight());
  Click(h->IntWeightCheck());
  EXPECT_FALSE(histo.UseWeight());
  // Gamma is still on "Auto" in this entry, so the histogram's 0.6 comes back, is stored with the
  // other values and is found again after the reload.
  histo.SetGamma_StSt(0.6);
  h->ProcessChanges(&histo);
  EXPECT_NEAR(h->Gamma(), 0.6, 1e-6);
  h->StoreSettings();
  h.reset();
  Reopen();
  h = Entry<TPreLiveStStFRETHisto>("ststFRET histogram", nullptr, 3);
  EXPECT_FALSE(h->IntensityWeighted());
  EXPECT_EQ(h->Threshold(), 8);
  EXPECT_NEAR(h->Gamma(), 0.6, 1e-6);
  h->ResetSettings();
  EXPECT_TRUE(h->IntensityWeighted());
  EXPECT_EQ(h->Threshold(), 1);
}

// ---- burst anisotropy ----

TEST_F(BurstTemplates, TheBurstAnisotropyThresholdIsTheLeastNumberOfPhotons) {
  TLiveBurstAnisoAnalysis view;
  auto a = Entry<TPreLiveBurstAniso>("Burst Anisotropy", &view, kPointChooserTag);
  EXPECT_EQ(ValueNames(*a), (std::vector<QString>{"Auto export ASCII", "Show only last frame",
                                                  "Intensity threshold", "G-Factor", "L1", "L2"}));
  EXPECT_TRUE(a->DoExportASCII());
  EXPECT_EQ(a->Threshold(), 1);
  EXPECT_EQ(a->Checks().AutoExpBmp(), nullptr);
  EXPECT_TRUE(a->ForPreview());
  // The frames are set from code, and the explicit hand-over afterwards brings both values into
  // the view; typing further down needs no such call.
  a->ThresholdEdit()->SetValue(50);
  a->GFactorEdit()->SetValue(1.1);
  a->SettingsToLiveView(&view);
  EXPECT_EQ(view.MinNumPhot(), 50);
  EXPECT_DOUBLE_EQ(view.GFactor(), 1.1);
  Type(a->ThresholdEdit()->ValueEdit(), "75");
  EXPECT_EQ(view.MinNumPhot(), 75) << "an edit reaches the running view at once";
  a->StoreSettings();
  a.reset();
  Reopen();
  a = Entry<TPreLiveBurstAniso>("Burst Anisotropy", nullptr, kPointChooserTag);
  EXPECT_EQ(a->Threshold(), 75);
  EXPECT_DOUBLE_EQ(a->GFactor(), 1.1);
}

// ---- burst histograms ----

TEST_F(BurstTemplates, BurstHistogramsStartAtTheirDefaultsAndSteerTheRunningTrace) {
  TLiveBurstTrace view;
  auto h = Entry<TPreLiveBurstHist>("Burst Histograms", &view, kPointChooserTag);
  EXPECT_EQ(ValueNames(*h),
            (std::vector<QString>{"Min counts per burst", "Burst length min", "Burst length max",
                                  "Burst intensity min", "Burst intensity max"}));
  EXPECT_EQ(h->MinCountsPerBurst(), 100);
  EXPECT_FLOAT_EQ(h->BurstLengthMin(), 0);
  EXPECT_FLOAT_EQ(h->BurstLengthMax(), 10);
  EXPECT_EQ(h->BurstIntensityMin(), 100) << "the stored default, not the 0 it is built with";
  EXPECT_EQ(h->BurstIntensityMax(), 1000);
  EXPECT_EQ(h->BurstLengthMaxEdit()->ValueUnit(), "ms");
  EXPECT_FALSE(h->DoExportASCII());
  EXPECT_TRUE(h->toolTip().startsWith("A live view showing various properties of the measured bursts."));
  h->SettingsToLiveView(&view);
  EXPECT_EQ(view.BurstThreshold(), 100);
  // Both start at 0, which is neither limit, so a call that left them unwritten would fail the
  // comparisons.
  float lo = 0, hi = 0;
  view.BurstIntensityRange(lo, hi);
  EXPECT_FLOAT_EQ(lo, 100);
  EXPECT_FLOAT_EQ(hi, 1000);

  Type(h->MinCpBEdit()->ValueEdit(), "250");
  EXPECT_EQ(view.BurstThreshold(), 250);
  Type(h->BurstIntMaxEdit()->ValueEdit(), "2000");
  view.BurstIntensityRange(lo, hi);
  EXPECT_FLOAT_EQ(hi, 2000);
  // Editing one limit must leave the other alone: the range goes from 100 to 1000 to 100 to 2000.
  EXPECT_FLOAT_EQ(lo, 100);
}

TEST_F(BurstTemplates, ABurstLengthMinimumSurvivesStoringApartFromTheIntensityMinimum) {
  auto h = Entry<TPreLiveBurstHist>("Burst Histograms", nullptr, kPointChooserTag);
  // 0.5 and 40 differ from each other and from the defaults 0 and 100, so two minimums stored
  // under one name would show after the reload.
  h->BurstLengthMinEdit()->SetValue(0.5);
  h->BurstIntMinEdit()->SetValue(40);
  h->StoreSettings();
  h.reset();
  Reopen();
  h = Entry<TPreLiveBurstHist>("Burst Histograms", nullptr, kPointChooserTag);
  EXPECT_FLOAT_EQ(h->BurstLengthMin(), 0.5f);
  EXPECT_EQ(h->BurstIntensityMin(), 40);
  EXPECT_FLOAT_EQ(h->BurstLengthMax(), 10);
  h->ResetSettings();
  EXPECT_FLOAT_EQ(h->BurstLengthMin(), 0);
  EXPECT_EQ(h->BurstIntensityMin(), 100);
  h->DestroyConfigFrames();
  // With the frames gone the getter falls back to the template's 0, although the reset had just
  // put the threshold at its registered default.
  EXPECT_EQ(h->MinCountsPerBurst(), 0);
}

}  // namespace
}  // namespace vsk
