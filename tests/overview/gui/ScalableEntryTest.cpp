// Colour-scaled result images of the overview: their channel images loaded from the catalog, the
// colour switch and the limit editors of their scale bars, and how a change spreads through a
// series group.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <filesystem>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "overview/gui/MeasEntry.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk::overview {
namespace {

// Builds result objects in a catalog under a temporary folder, adds them to a TMeasEntry and works
// on the TScalableEntry found at the returned index. Image makes a channel of one uniform value
// with its limits and factor, and Lifetime joins one or two such channels into an entry of a
// chosen series group. Tests that aim at the scale bars first call LoadPixValues and
// DrawColorScale, then read the rectangles to hit from the entry itself.
class ScalableEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog = NewVMRCatalog(Folder.File("M1"));
    std::filesystem::create_directories(Catalog->BaseFolder());
    Entry.AttatchCatalog(Catalog);
  }
  // The loop does not rely on one call being enough: it repeats until the catalog no longer counts
  // as valid. Members are destroyed only after TearDown, so Entry outlives the catalog it was
  // attached to.
  void TearDown() override {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
  }
  template <class T = TVMRIntensityImage>
  T* Image(double fill, double min, double max, float factor, int w = 4, int h = 3) {
    auto* img = Catalog->NewObject<T>();
    // Frames are indexed by column, then row: w vectors of h values each, so the defaults give an
    // image 4 wide and 3 high.
    img->SetFrame(TDoubleImage(static_cast<size_t>(w), std::vector<double>(static_cast<size_t>(h), fill)), 0);
    img->SetScaleMin(min);
    img->SetScaleMax(max);
    img->SetFactor(factor);
    return img;
  }
  // A lifetime image of the group; without a lifetime image it has one channel.
  TScalableEntry* Lifetime(int64_t group, bool withLifetime = true, double maxC = 100) {
    auto* r = Catalog->NewObject<TVMRFLIMResult>();
    r->SetIntensity(Image(50, 0, maxC, 1));
    if (withLifetime) r->SetFastLT(Image<TVMRFastLTImage>(2e-9, 1e-9, 3e-9, 1e-9f));
    r->SetGroupIndex(group);
    auto* e = dynamic_cast<TScalableEntry*>(Entry.Entries()[Entry.AddVMRObject(r, "img")].get());
    // An ASSERT macro cannot be used in a function that returns a value, so a wrong entry type is
    // only recorded here and the null pointer goes back to the caller.
    EXPECT_NE(e, nullptr);
    return e;
  }
  test::TTempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
  TMeasEntry Entry;
};

TEST_F(ScalableEntry, AnEmptyChannelLoadsAsZerosOfTheOtherChannelsSize) {
  auto* r = Catalog->NewObject<TVMROnlineFRETImg>();
  // Only the intensity is set, 5 columns by 2 rows. The second channel has no image of its own and
  // must take its size from this one.
  r->SetIntensity(Image(7, 0, 10, 1, 5, 2));
  auto* e = static_cast<TScalableEntry*>(Entry.Entries()[Entry.AddVMRObject(r, "fret")].get());
  ASSERT_EQ(e->NumChannels(), 2);
  EXPECT_FALSE(e->Channels()[1].Valid);
  ASSERT_TRUE(e->LoadPixValues());
  EXPECT_TRUE(e->IsLoaded());
  ASSERT_EQ(e->Channels()[1].Data.size(), 5u);
  EXPECT_EQ(e->Channels()[1].Data[4], std::vector<double>(2, 0.0));
  EXPECT_EQ(e->Channels()[0].Data[4][1], 7.0);
  e->UnloadPixValues();
  EXPECT_TRUE(e->Channels()[0].Data.empty());
  // A channel whose object is gone loads nothing.
  TScaleChannel& c = e->Channel(0);
  // The new GUID matches no object in the catalog. One such channel makes the whole load report
  // failure.
  c.GUID = NewGUID();
  EXPECT_FALSE(e->LoadPixValues());
  EXPECT_FALSE(e->IsLoaded());
}

TEST_F(ScalableEntry, TheColourSwitchOfOneImageSwitchesItsGroup) {
  TScalableEntry* a = Lifetime(1);
  TScalableEntry* b = Lifetime(1);
  TScalableEntry* other = Lifetime(2);
  ASSERT_TRUE(a && b && other);
  // Only a is loaded. b stays unloaded, so the later check can tell that the switch did not leave
  // its pixel values in memory.
  ASSERT_TRUE(a->LoadPixValues());
  QImage bars = test::Canvas(300, 120);
  {
    QPainter p(&bars);
    p.setFont(test::TestFont());
    a->DrawColorScale(p, QRect(0, 0, 300, 120));
  }
  ASSERT_FALSE(a->ColorEnableRect.isEmpty());
  EXPECT_TRUE(
      a->DoesMouseHitValue(a->Channels()[0].MaxRect.center().x(), a->Channels()[0].MaxRect.center().y()));
  int changes = 0;
  a->OnChange = [&](TBaseEntry*) { ++changes; };
  // Deep copies hold the pictures from before the click, independent of what the entries do to
  // their own bitmaps.
  const QImage otherBefore = other->FullBitmap().copy();
  const QImage bBefore = b->FullBitmap().copy();
  ASSERT_TRUE(a->ClickValue(nullptr, a->ColorEnableRect.center()));
  EXPECT_FALSE(a->ColorEnabled);
  EXPECT_FALSE(b->ColorEnabled);
  EXPECT_TRUE(other->ColorEnabled);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(b->IsLoaded()) << "loaded only for the change";
  // The group's pictures are grey now, the other group's stays as it was.
  const auto grey = [](const QImage& img) {
    // One pixel is enough, since Lifetime fills each channel with a single value.
    const QRgb p = img.pixel(1, 1);
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
  };
  EXPECT_TRUE(grey(b->FullBitmap()));
  // QImage compares images of different formats as unequal, so both are brought to one format and
  // the difference must lie in the pixels.
  EXPECT_NE(b->FullBitmap().convertToFormat(QImage::Format_RGB32),
            bBefore.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(other->FullBitmap(), otherBefore);
  // Unloaded, the scale bars take no clicks.
  a->UnloadPixValues();
  EXPECT_FALSE(a->ClickValue(nullptr, a->ColorEnableRect.center()));
}

TEST_F(ScalableEntry, TheLimitEditorTakesDisplayedValues) {
  TScalableEntry* a = Lifetime(3);
  TScalableEntry* b = Lifetime(3);
  ASSERT_TRUE(a && b);
  // A channel without a factor gets no editor.
  a->Channel(0).OOM = 0;
  a->OpenSetting(QPoint(10, 10), 0, false);
  EXPECT_EQ(a->SettingForm(), nullptr);
  // This entry has two channels, so index 5 is out of range and must open nothing.
  a->OpenSetting(QPoint(10, 10), 5, false);
  EXPECT_EQ(a->SettingForm(), nullptr);
  a->OpenSetting(QPoint(10, 10), 1, false);
  TValueEditCheckForm* form = a->SettingForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Title(), "Max ");
  // The editor shows the stored limit divided by the channel's factor: 3e-9 / 1e-9 = 3. The typed
  // 2 goes the other way and is stored as 2e-9.
  EXPECT_NEAR(form->Value(), 3.0, 1e-6);
  EXPECT_EQ(form->Entry, 2);
  int changes = 0;
  a->OnChange = [&](TBaseEntry*) { ++changes; };
  form->Edit()->setText("2");
  QTest::keyClick(form->Edit(), Qt::Key_Return);
  EXPECT_NEAR(a->Channels()[1].MaxV, 2e-9, 1e-15);
  EXPECT_NEAR(b->Channels()[1].MaxV, 2e-9, 1e-15) << "the group follows";
  // Two entries changed, but the callback of the edited one ran just once.
  EXPECT_EQ(changes, 1);
  // The form may already be gone after Return, hence the check before closing it.
  if (a->SettingForm()) a->SettingForm()->close();
}

TEST_F(ScalableEntry, SeriesRescalingTouchesOnlyTheChannelsBothHave) {
  TScalableEntry* two = Lifetime(1, true, 100);
  TScalableEntry* one = Lifetime(1, false, 400);
  TScalableEntry* apart = Lifetime(2, true, 50);
  ASSERT_EQ(one->NumChannels(), 1);
  // With this the two group members differ at both ends, 0 to 100 against 10 to 400. The shared
  // range takes the lowest minimum and the highest maximum, 0 to 400.
  one->Channel(0).MinV = 10;
  Entry.RescaleSeriesImages();
  EXPECT_EQ(two->Channels()[0].MinV, 0);
  EXPECT_EQ(two->Channels()[0].MaxV, 400);
  EXPECT_EQ(one->Channels()[0].MinV, 0);
  EXPECT_EQ(one->Channels()[0].MaxV, 400);
  // The other member has no second channel, so this limit keeps its own value.
  EXPECT_DOUBLE_EQ(two->Channels()[1].MaxV, 3e-9);
  EXPECT_EQ(apart->Channels()[0].MaxV, 50);
  EXPECT_FALSE(two->IsLoaded());
}

TEST_F(ScalableEntry, HintsOfTheScaleBars) {
  TScalableEntry* a = Lifetime(1);
  ASSERT_TRUE(a->LoadPixValues());
  QImage bars = test::Canvas(300, 120);
  {
    QPainter p(&bars);
    a->DrawColorScale(p, QRect(0, 0, 300, 120));
  }
  QWidget box;
  a->UpdateHint(&box, a->Channels()[0].MinRect.center());
  EXPECT_EQ(box.toolTip(), "Click to set the lower scale limit.");
  EXPECT_EQ(a->LastHelpCode(), 0);
  a->UpdateHint(&box, a->ColorEnableRect.center());
  EXPECT_EQ(box.toolTip(), "Click to switch between rainbow and grayscale.");
  EXPECT_EQ(a->LastHelpCode(), 2);
  // A point outside the bars resets the help code, so the one from the previous hint does not
  // linger.
  a->UpdateHint(&box, QPoint(-50, -50));
  EXPECT_EQ(a->LastHelpCode(), -1);
}

}  // namespace
}  // namespace vsk::overview
