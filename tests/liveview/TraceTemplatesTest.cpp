// The entries of the FCS, series-trace and lifetime-histogram views: defaults with and without
// frames, stored channel order, the series trace's brightness beside FCS entries, and the
// histogram ranges going into the view and coming back while "Auto" is on.

#include <gtest/gtest.h>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/gui/PreLiveTraces.h"
#include "tests/liveview/TemplateTestSupport.h"

namespace vsk {
namespace {

using TraceTemplates = test::TemplateFixture;

// The stored list has a fixed layout, B at position 0 and A at position 1, with -1 for an
// unassigned one. Without frames the entry answers with fixed values that differ from the frames'
// defaults, such as 100 curve points against 400.
TEST_F(TraceTemplates, FCSEntryKeepsItsChannelsBThenAAndAnswersWithoutFrames) {
  TPreLiveFCS palette;
  EXPECT_FALSE(palette.GetVisibleCurves(0));
  EXPECT_DOUBLE_EQ(palette.GetMaxLagTime(), 1.0);
  EXPECT_EQ(palette.GetCurvePoints(), 100);
  EXPECT_FALSE(palette.WithFitting());

  auto f = Entry<TPreLiveFCS>("FCS", nullptr, kPointChooserTag);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(f->GetVisibleCurves(i)) << i;
  EXPECT_FALSE(f->GetVisibleCurves(3));
  EXPECT_EQ(f->GetCurvePoints(), 400);
  EXPECT_TRUE(f->WithFitting());
  EXPECT_FALSE(f->GetFLCSBkgr());
  EXPECT_TRUE(f->DoExportASCII());
  // The frame counts in thousandths of the unit GetMaxLagTime returns, so 250 reads back as 0.25.
  f->MaxLagFrame()->SetValue(250);
  EXPECT_DOUBLE_EQ(f->GetMaxLagTime(), 0.25);

  f->DropOnRole(TPreLiveFCS::kChannelA, 2);
  TPreLiveBaseSetting s;
  f->SaveToSetting(s);
  EXPECT_EQ(s.Channels, (std::vector<int32_t>{-1, 2}));
  // A list that does not hold exactly two channels is not used in part: both roles stay
  // unassigned.
  for (const std::vector<int32_t>& odd : {std::vector<int32_t>{5}, std::vector<int32_t>{1, 2, 3}}) {
    auto g = Entry<TPreLiveFCS>("Other", nullptr, kPointChooserTag);
    TPreLiveBaseSetting t;
    t.Channels = odd;
    g->LoadFromSetting(t);
    EXPECT_EQ(g->ChannelA(), -1);
    EXPECT_EQ(g->ChannelB(), -1);
  }
  TPreLiveBaseSetting two;
  two.Channels = {7, 3};
  f->LoadFromSetting(two);
  EXPECT_EQ(f->ChannelB(), 7);
  EXPECT_EQ(f->ChannelA(), 3);
  EXPECT_EQ(f->RoleText(TPreLiveFCS::kChannelA), "<unknown Analysis Channel 4 >");

  f->VisibleCurvesFrame()->SetIsChecked(1, false);
  f->CurvePointsFrame()->SetValue(800);
  // Frame values reach the file only through the store, so they are stored before Reopen saves it
  // and builds a new one from the file.
  f->StoreSettings();
  f.reset();
  Reopen();
  f = Entry<TPreLiveFCS>("FCS", nullptr, kPointChooserTag);
  EXPECT_FALSE(f->GetVisibleCurves(1));
  EXPECT_EQ(f->GetCurvePoints(), 800);
  EXPECT_DOUBLE_EQ(f->GetMaxLagTime(), 0.25);
}

// The brightness depends on two things: the page's tag decides whether its frame and setting
// exist, and the number of FCS entries decides whether it is enabled.
TEST_F(TraceTemplates, SeriesTraceOffersTheBrightnessOnlyOnThePointPageBesideOneFCSEntry) {
  TPreLiveSeriesTrace palette;
  EXPECT_TRUE(palette.SeriesTrCustomIntensity());
  EXPECT_TRUE(palette.SeriesTrCustomFastLT());
  EXPECT_FALSE(palette.SeriesTrCustomMolBright());

  auto image = Entry<TPreLiveSeriesTrace>("Trace", nullptr, 3);
  EXPECT_EQ(image->MolBrightFrame(), nullptr);
  EXPECT_EQ(image->ConfigFrames().size(), 3u) << "ASCII export, intensity, lifetime";
  EXPECT_EQ(Settings->GetSettingsHandle("Custom3_Trace", "DoSeriesTrMolBright"), kNoSetting);
  EXPECT_NE(Settings->GetSettingsHandle("Custom3_Trace", "DoSeriesTrFastLT"), kNoSetting);

  auto point = Entry<TPreLiveSeriesTrace>("Trace", nullptr, kPointChooserTag);
  ASSERT_NE(point->MolBrightFrame(), nullptr);
  // While disabled the brightness reads false, but its checked state is kept aside and returns
  // once the count is exactly 1.
  point->FollowFCSEntries(0);
  EXPECT_FALSE(point->SeriesTrCustomMolBrightEnabled());
  EXPECT_FALSE(point->SeriesTrCustomMolBright());
  point->FollowFCSEntries(1);
  EXPECT_TRUE(point->SeriesTrCustomMolBrightEnabled());
  EXPECT_TRUE(point->SeriesTrCustomMolBright()) << "its earlier state comes back";
  // The click has to come while the frame is enabled; it changes the state that the later step
  // from 2 back to 1 must bring back.
  Click(point->MolBrightFrame());
  EXPECT_FALSE(point->SeriesTrCustomMolBright());
  point->FollowFCSEntries(2);  // two FCS entries: none is the one
  EXPECT_FALSE(point->SeriesTrCustomMolBrightEnabled());
  point->FollowFCSEntries(1);
  EXPECT_FALSE(point->SeriesTrCustomMolBright()) << "the user's choice was kept aside";
  Click(point->IntensityFrame());
  point->StoreSettings();
  point.reset();
  Reopen();
  point = Entry<TPreLiveSeriesTrace>("Trace", nullptr, kPointChooserTag);
  EXPECT_FALSE(point->SeriesTrCustomIntensity());
  EXPECT_TRUE(point->SeriesTrCustomFastLT());
}

// Values travel both ways: ProcessChanges brings the view's range into the ends that are
// automatic, and ContentChangeEvent sends the entry's own settings to the view.
TEST_F(TraceTemplates, HistogramRangesGoIntoTheViewAndFollowItWhileAutomatic) {
  // Declared before the entry, which holds a plain pointer to it, so the view outlives the entry.
  TImgHistoLiveView view;
  auto h = Entry<TPreLiveImgHisto>("LT", &view, 3);
  EXPECT_TRUE(h->MinLTAuto());
  EXPECT_FLOAT_EQ(h->MaxLT(), 100);
  view.SetMinLT(1.25f);
  view.SetMaxLT(4.5f);
  h->ProcessChanges(&view);
  EXPECT_FLOAT_EQ(h->MinLT(), 1.25f) << "the automatic end shows the range in use";
  h->SetMinLTAuto(false);
  h->SetMinLT(2.0f);
  h->ContentChangeEvent(nullptr);  // as the frame reports
  EXPECT_FALSE(view.MinLTAuto());
  EXPECT_FLOAT_EQ(view.MinLT(), 2.0f);
  // The view now differs from the entry, 0.5 against 2.0, so the next ProcessChanges would show if
  // a fixed end were overwritten.
  view.SetMinLT(0.5f);
  h->ProcessChanges(&view);
  EXPECT_FLOAT_EQ(h->MinLT(), 2.0f) << "a fixed end stays";
  // A view of another class is ignored: the upper end, still automatic, keeps the 4.5 taken from
  // the histogram view.
  TLiveFastFLIMImage other;
  h->ProcessChanges(&other);
  EXPECT_FLOAT_EQ(h->MaxLT(), 4.5f);

  TLTFRETHistoLiveView fret;
  auto l = Entry<TPreLiveLTFRETHisto>("LTFRET", &fret, 3);
  EXPECT_FLOAT_EQ(l->DonorOnlyLT(), 1e-9f);
  // The frame works in nanoseconds and the view in seconds: 4 becomes 4e-9, and the default of
  // 1e-9 is 1 in the frame.
  l->DonorOnlyFrame()->SetValue(4);
  l->SettingsToLiveView(&fret);
  EXPECT_NEAR(fret.DonorOnlyLT(), 4e-9, 1e-15);
  l->StoreSettings();
  l.reset();
  Reopen();
  l = Entry<TPreLiveLTFRETHisto>("LTFRET", &fret, 3);
  EXPECT_NEAR(l->DonorOnlyFrame()->Value(), 4.0, 1e-6);
  EXPECT_TRUE(l->MaxFRETEffAuto());
  EXPECT_FLOAT_EQ(l->MaxFRETEff(), 1.0f);
}

}  // namespace
}  // namespace vsk
