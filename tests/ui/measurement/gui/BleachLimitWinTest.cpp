// The two stop-condition windows of the single-molecule frame: limits typed in percent and kcps,
// the enforced minimum of the integration time, the channel panel behind "All channels", and the
// analysis channel dropped from the arranger, named in the box or shown as unknown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QTest>

#include <memory>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/NumEdit.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/measurement/gui/BleachLimitWin.h"

namespace vsk {
namespace {

// Drives the stop-condition windows with key strokes, clicks and drag events, and checks both the
// values they return and the pixels they draw. The fixture gives each test a shown host and an
// arranger with four named analysis channels. A window can name a channel only after ShowWindow
// has handed it that arranger; before that its channel box stays empty. The typing helper selects
// the old text first, so the new characters replace it, and the drop helper plays a whole drag on
// the box.
void TypeInto(TParamEdit* edit, const QString& text) {
  edit->Editor()->setFocus();
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), text);
}

// Sends a drag of the object over the box and, when the box takes it, drops it there.
bool DropOn(QWidget* box, TControlDragObject& drag) {
  // The enter and the drop event both point to this data without owning it, so it has to live
  // until the function returns.
  std::unique_ptr<QMimeData> mime(drag.CreateMimeData());
  QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  // Qt drops only on a widget that accepted the enter event, so after a refusal no drop is sent
  // and false is returned.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(20, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  return true;
}

class BleachWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = test::ShownHost(600, 300);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null Host.
    ASSERT_NE(Host, nullptr);
    Arranger = new TExDetArranger(Host.get(), {}, false);
    Arranger->SetNumAnalysisChannels(4);
    // Names count from 1 and indices from 0: index 2 is "Ch3", as the tests below expect.
    for (int32_t i = 0; i < 4; ++i) Arranger->AnalysisChannels(i).SetName("Ch" + std::to_string(i + 1));
  }
  std::unique_ptr<QWidget> Host;
  TExDetArranger* Arranger = nullptr;
};

TEST_F(BleachWindows, TypedLimitsBecomeTheBleachValue) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TBleachLimitWin> Window;
    QString Typed;
    int32_t Value;
  };
  // kcps are multiplied by 1000, percent is taken as it stands: 33.6 gives 33600 and 75 gives 75.
  // 0.0005 kcps is half a count, which goes to the even neighbour 0 and not up to 1.
  TCase cases[] = {{"minimum intensity in kcps", std::make_unique<TBleachCountsWin>(), "33.6", 33600},
                   {"reduction in percent", std::make_unique<TBleachLimitWin>(), "75", 75},
                   {"counts halves to even", std::make_unique<TBleachCountsWin>(), "0.0005", 0}};
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBleachLimitWin& w = *c.Window;
    w.show();
    QObject* sender = nullptr;
    int events = 0;
    w.OnBleachValueChange = [&](QObject* s) {
      sender = s;
      ++events;
    };
    TypeInto(w.BleachLimitEditP, c.Typed);
    EXPECT_EQ(w.BleachValue(), c.Value);
    EXPECT_EQ(sender, w.BleachLimitEditP);
    // The text arrives key by key, so the test asks for at least one event and not for an exact
    // number.
    EXPECT_GT(events, 0);
    // The same value again leaves the edit as it is, without a change event.
    const QString text = w.BleachLimitEditP->Editor()->text();
    events = 0;
    w.SetBleachValue(c.Value);
    EXPECT_EQ(w.BleachLimitEditP->Editor()->text(), text);
    EXPECT_EQ(events, 0);
  }
  TBleachCountsWin counts;
  EXPECT_EQ(counts.BleachValue(), 8000) << "8 kcps at the start";
  counts.SetBleachValue(12000);
  EXPECT_DOUBLE_EQ(counts.BleachLimitEditP->Value(), 12);
  TBleachLimitWin percent;
  EXPECT_EQ(percent.BleachValue(), 80);
  EXPECT_EQ(percent.windowTitle(), "Reduced Intensity Settings");
  EXPECT_EQ(counts.windowTitle(), "Minimum Intensity Settings");
  EXPECT_EQ(counts.Label2->text(), "minimum intensity");
}

TEST_F(BleachWindows, TheIntegrationTimeKeepsItsMinimumAndTheDelayWholeSeconds) {
  TBleachCountsWin w;
  w.show();
  TypeInto(w.IntTimeEdit, "0.05");
  // 0.05 lies under the minimum, so the getter returns 0.1 although less was typed.
  EXPECT_DOUBLE_EQ(w.GetIntegrationTime(), 0.1);
  TypeInto(w.IntTimeEdit, "2.5");
  EXPECT_DOUBLE_EQ(w.GetIntegrationTime(), 2.5);
  EXPECT_EQ(w.GetDelayTime(), 10);
  TypeInto(w.DelayTimeEdit, "-3");
  EXPECT_EQ(w.GetDelayTime(), 0);
}

TEST_F(BleachWindows, AllChannelsHidesTheChannelPanelAndKeepsTheChannel) {
  TBleachLimitWin w;
  w.ShowWindow(Arranger);
  // Differs from the start channel 0, so a reset by the check box would be noticed below.
  w.Channel = 2;
  ASSERT_TRUE(w.AnaChPanel->isVisible());
  QTest::mouseClick(w.UseAllChannels, Qt::LeftButton, {}, QPoint(8, w.UseAllChannels->height() / 2));
  EXPECT_TRUE(w.UseAllChannels->isChecked());
  EXPECT_FALSE(w.AnaChPanel->isVisible());
  QTest::mouseClick(w.UseAllChannels, Qt::LeftButton, {}, QPoint(8, w.UseAllChannels->height() / 2));
  EXPECT_TRUE(w.AnaChPanel->isVisible());
  EXPECT_EQ(w.Channel, 2);
  EXPECT_EQ(w.ShownText(), "Ch3");
}

TEST_F(BleachWindows, OnlyAnAnalysisChannelDropIsTaken) {
  TBleachLimitWin w;
  w.ShowWindow(Arranger);
  auto* source = new QWidget(Host.get());
  {
    // Another kind of drag: no drop hint, refused.
    auto other = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(source, 1, 1, nullptr);
    // ValidAim follows the life of the drag object: constructing one of the right type sets it
    // before any event reaches the box, and destroying it clears it.
    EXPECT_FALSE(w.ValidAim);
    EXPECT_FALSE(DropOn(w.PB, *other));
  }
  EXPECT_EQ(w.Channel, 0);
  {
    auto drag = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(source, 1, 1, nullptr);
    drag->AnalysisIdx = 3;
    EXPECT_TRUE(w.ValidAim);
    EXPECT_EQ(w.ShownText(), "Drop here to set");
    const QImage hint = test::Grab(*w.PB);
    EXPECT_GT(test::CountPixels(hint, clWhite), 20) << "the hint is written in white";
    EXPECT_TRUE(DropOn(w.PB, *drag));
    EXPECT_EQ(w.Channel, 3);
    EXPECT_EQ(w.ShownText(), "Drop here to set") << "until the drag ends";
  }
  EXPECT_FALSE(w.ValidAim);
  EXPECT_EQ(w.ShownText(), "Ch4");
  test::SaveRender(test::Grab(w), "reduced_intensity_window");
  // An odd channel index: its row 10 % white over the panel colour.
  const QImage box = test::Grab(*w.PB);
  // Channel 3 is an odd row and gets 10 % white; even rows get 25 %, as the next test checks for
  // channel 0.
  const TColor odd = IntermediateColor(clWhite, StyleColors().Panel, 0.1);
  EXPECT_EQ(box.pixelColor(box.width() - 6, 4), ToQColor(odd));
  // A drag that ends elsewhere takes the hint away as well.
  { auto drag = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(source, 1, 1, nullptr); }
  EXPECT_FALSE(w.ValidAim);
  EXPECT_EQ(w.Channel, 3);
}

TEST_F(BleachWindows, ChannelsTheArrangerDoesNotHaveAreShownAsUnknown) {
  struct TCase {
    int32_t Channel;
    QString Text;
  };
  TBleachLimitWin w;
  w.show();
  EXPECT_EQ(w.ShownText(), "") << "no arranger yet";
  const QImage empty = test::Grab(*w.PB);
  EXPECT_EQ(test::CountPixels(empty, StyleColors().WindowText), 0) << "nothing drawn without an arranger";
  w.ShowWindow(Arranger);
  const TColor even = IntermediateColor(clWhite, StyleColors().Panel, 0.25);
  // -1 and 256 both count as unassigned. 7 could be a channel, but the arranger has only four, so
  // the text names it by its number from 1, which is 8.
  for (const TCase& c : {TCase{-1, "<unassigned>"}, TCase{256, "<unassigned>"}, TCase{7, "<Unknown Analysis Channel 8>"},
                         TCase{0, "Ch1"}}) {
    w.Channel = c.Channel;
    EXPECT_EQ(w.ShownText(), c.Text) << c.Channel;
    const QImage box = test::Grab(*w.PB);
    // Compares two truth values: the even tint must be there for channel 0 and must be absent for
    // the three channels without a name.
    EXPECT_EQ(box.pixelColor(box.width() - 6, 4) == ToQColor(even), c.Channel == 0) << c.Channel;
    // The frame around the box in the style's text colour.
    EXPECT_EQ(box.pixelColor(0, box.height() / 2), ToQColor(StyleColors().WindowText)) << c.Channel;
  }
}

}  // namespace
}  // namespace vsk
