/*
 * Drives a histogram settings panel through its setters, simulated clicks and typed text, and
 * checks its defaults, layout, lookup by item name, signals and the limits on typed bounds. The
 * fixture puts a fresh panel into a shown 700 x 160 host for each test that uses it; the test with
 * a greedy neighbour builds its own window, since it needs the state before the first show. Input
 * goes to the inner buttons and editors, while the outcome is read back from the panel, so the
 * wiring between them is tested too.
 */
#include "foundation/gui/ImageHistoPanel.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/ScaleLimits.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// The host is the panel's Qt parent and deletes it, so FPanel is a plain pointer that a test must
// neither delete nor use once FHost is gone.
class ImageHistoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(700, 160);
    // ShownHost returns null when the window is not exposed within 5 seconds. A fatal failure in
    // SetUp keeps the test body from running with a null FPanel.
    ASSERT_NE(FHost, nullptr);
    FPanel = new TImageHistoPanel(FHost.get());
    // A child created after its parent was shown stays hidden until it is shown itself.
    FPanel->show();
  }
  std::unique_ptr<QWidget> FHost;
  TImageHistoPanel* FPanel = nullptr;
};

TEST_F(ImageHistoPanel, StartsWithItsThreeChoices) {
  EXPECT_EQ(FPanel->geometry(), FHost->rect());  // fills its parent
  EXPECT_EQ(FPanel->HistoSelector()->Caption(), "Data");
  EXPECT_EQ(FPanel->WgtSelector()->Caption(), "Weight");
  EXPECT_EQ(FPanel->HistoSettings()->Caption(), "Settings");
  EXPECT_EQ(FPanel->WgtSelector()->Items(), (QStringList{"Pixel", "Intensity"}));
  EXPECT_EQ(FPanel->HistoSelector()->toolTip(), "Select which data sets to display in the histogram.");
  EXPECT_EQ(FPanel->WgtSelector()->property("hint").toString(),
            "Choose the weighting for the histogram.|ImageHistoPanel_WgtSelector");
  EXPECT_EQ(FPanel->ImageWeightingScheme(), iwsPixel);
  EXPECT_EQ(FPanel->HistoRangeMin(), 0);
  EXPECT_EQ(FPanel->HistoRangeMax(), 1);
  EXPECT_EQ(FPanel->MaxEdit()->MaxValue(), 1);
  EXPECT_EQ(FPanel->HistoBin(), 40);
  EXPECT_EQ(FPanel->BinEdit()->MinValue(), 20);
  EXPECT_EQ(FPanel->BinEdit()->MaxValue(), 1000);
  EXPECT_EQ(FPanel->Digits(), 1u);
  EXPECT_EQ(FPanel->MaxEdit()->Digits(), 1u);
  // The edits stand a quarter of the panel's height apart.
  const int h = FPanel->height();
  EXPECT_EQ(FPanel->MinEdit()->pos(), QPoint(60, 0));
  // With the host's height of 160 the integer divisions give 150 / 4 = 37 here and 300 / 4 = 75
  // for the bin edit.
  EXPECT_EQ(FPanel->MaxEdit()->pos(), QPoint(60, (h - 10) / 4));
  EXPECT_EQ(FPanel->BinEdit()->pos(), QPoint(60, (2 * h - 20) / 4));
  EXPECT_EQ(FPanel->BinEdit()->width(), 110);
}

TEST_F(ImageHistoPanel, LaysTheChoicesOutSideBySideOrStacked) {
  FPanel->SetHistoItems({"Channel 1", "Channel 2", "Sum"});
  FPanel->SetIndicatorColors(0, clRed);
  TBrightCheckboxGroup* data = FPanel->HistoSelector();
  EXPECT_EQ(data->geometry(), QRect(5, 0, data->MinWidth(), FPanel->height() - 5));
  const QRect settings = FPanel->HistoSettings()->geometry();
  // QRect::right() is the last column inside the rectangle, so adding 11 leaves a gap of 10
  // pixels: a data box 100 wide would cover columns 5 to 104, and the settings would start at 115.
  EXPECT_EQ(settings, QRect(data->geometry().right() + 11, 0, 180, FPanel->height() - 5));
  const QRect weight = FPanel->WgtSelector()->geometry();
  EXPECT_EQ(weight.left(), settings.right() + 11);
  // right() + 1 is the first column past the weight box, and 10 more are the margin after it.
  EXPECT_EQ(FPanel->GetSelectorWidth(), weight.right() + 1 + 10);
  test::SaveRender(test::Grab(*FPanel), "ImageHistoPanel");
  FPanel->SetVerticalAlignment(true);
  // The panel has to follow its host to 300 pixels, which leaves 300 - 2 * 5 = 290 for the width
  // of both stacked boxes.
  FHost->resize(300, 400);
  EXPECT_TRUE(FPanel->HistoSettings()->isHidden());
  EXPECT_EQ(data->geometry(), QRect(5, 0, 290, data->AutoHgt()));
  EXPECT_EQ(FPanel->WgtSelector()->geometry(),
            QRect(5, data->AutoHgt() + 5, 290, FPanel->WgtSelector()->AutoHgt()));
  test::SaveRender(test::Grab(*FPanel), "ImageHistoPanelStacked");
}

// Set up before its window shows, in a container laid out beside a plot that takes what it can,
// as the analysis windows place it: the weight choice was covered down to "Intensit", as the
// layout knew nothing of the width the choices need.
TEST(ImageHistoPanelInLayout, KeepsTheWidthOfItsChoicesBesideAGreedyNeighbour) {
  // The root of the widget tree lives on the stack; the widgets made with new below are parented
  // under it by the layouts and go with it.
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* container = new QWidget;
  auto* column = new QVBoxLayout(container);
  auto* panel = new TImageHistoPanel(container);
  column->addWidget(panel);
  row->addWidget(container, 1);
  auto* plot = new QWidget;
  plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Both cells have stretch 1, so the row does not favour the container: the width that the panel
  // asks for has to hold the expanding plot back.
  row->addWidget(plot, 1);
  panel->SetHistoItems({"fast FLIM LT", "LT_AV_Amp", "LT_AV_Int", "fitted LTs"});
  // Laid out again and again while hidden, the weight box keeps its width: it measured itself
  // against a client panel that follows only once shown, and grew with every layout.
  const int hidden = panel->WgtSelector()->width();
  for (int k = 0; k < 3; ++k) panel->Relayout();
  EXPECT_EQ(panel->WgtSelector()->width(), hidden);
  window.resize(600, 160);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  TBrightRadioGroup& weight = *panel->WgtSelector();
  // Both sides name a last column, so at least 5 free columns remain between the weight box and
  // the panel's right edge.
  EXPECT_LE(weight.geometry().right() + 5, panel->width() - 1);
  EXPECT_LT(container->geometry().right(), plot->geometry().left());
  for (int32_t i = 0; i < weight.Count(); ++i) {
    SCOPED_TRACE(weight.Items()[i].toStdString());
    const QWidget& button = *weight.ItemButton(i);
    EXPECT_GE(button.width(), weight.ItemButton(i)->MinWidth());
    // The mapped point is the column just past the button, so a button ending on the container's
    // last column gives exactly the container's width and still passes.
    EXPECT_LE(button.mapTo(container, QPoint(button.width(), 0)).x(), container->width());
  }
}

TEST_F(ImageHistoPanel, ChoicesByItemName) {
  // "Green" comes twice, so that a lookup by name has to choose between items 0 and 2.
  FPanel->SetHistoItems({"Green", "Red", "Green"});
  EXPECT_FALSE(FPanel->GetSelectedByItem("Red"));
  FPanel->SetSelectedByItem("Red", true);
  EXPECT_TRUE(FPanel->GetSelected(1));
  FPanel->SetIndicatorColorsByItem("Green", 0x00FF00);
  EXPECT_EQ(FPanel->GetIndicatorColors(0), 0x00FF00u);  // the first of that name
  EXPECT_EQ(FPanel->GetIndicatorColorsByItem("Green"), 0x00FF00u);
  EXPECT_NE(FPanel->GetIndicatorColors(2), 0x00FF00u);
  // A name that no item has reads as not selected and as white, and setting it must pass without
  // effect.
  EXPECT_FALSE(FPanel->GetSelectedByItem("Blue"));
  EXPECT_EQ(FPanel->GetIndicatorColorsByItem("Blue"), clWhite);
  FPanel->SetSelectedByItem("Blue", true);  // nothing to set
  FPanel->SetImageWeightingScheme(iwsIntensity);
  EXPECT_EQ(FPanel->WgtSelector()->ItemIndex(), 1);
  EXPECT_EQ(FPanel->ImageWeightingScheme(), iwsIntensity);
}

TEST_F(ImageHistoPanel, UserChoicesRaiseItsEvents) {
  FPanel->SetHistoItems({"A", "B"});
  QSignalSpy changed(FPanel, &TImageHistoPanel::OnChanged);
  QSignalSpy selection(FPanel, &TImageHistoPanel::OnSelectionChanged);
  TIndicatorChecker* intensity = FPanel->WgtSelector()->ItemButton(1);
  QTest::mouseClick(intensity, Qt::LeftButton, Qt::NoModifier, QPoint(5, intensity->height() / 2));
  EXPECT_EQ(FPanel->ImageWeightingScheme(), iwsIntensity);
  // One click raises both signals once, and their argument is checked to be the panel rather than
  // the button clicked.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_EQ(changed[0][0].value<QObject*>(), FPanel);
  TIndicatorChecker* b = FPanel->HistoSelector()->ItemButton(1);
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, b->height() / 2));
  EXPECT_TRUE(FPanel->GetSelected(1));
  EXPECT_EQ(changed.count(), 2);
  // With everything selected, the typed digits replace the initial 40 instead of being added to
  // it.
  FPanel->BinEdit()->Editor()->selectAll();
  QTest::keyClicks(FPanel->BinEdit()->Editor(), "64");
  QTest::keyClick(FPanel->BinEdit()->Editor(), Qt::Key_Return);
  EXPECT_EQ(FPanel->HistoBin(), 64);
  // Two typed digits and Return together add a single signal, from 2 to 3.
  EXPECT_EQ(changed.count(), 3);
}

// The bounds of a real image: its range becomes the range of both bound edits, which then hold
// typed bounds inside it.
TEST_F(ImageHistoPanel, BoundsStayInsideTheRangeOfAnImage) {
  std::vector<uint16_t> image(64 * 64);
  // The smallest value is 100 at x = y = 0 and the largest 100 + 441 + 693 = 1234 at x = y = 63,
  // well within uint16_t.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image[y * 64 + x] = static_cast<uint16_t>(100 + 7 * x + 11 * y);
  const auto [lo, hi] = std::minmax_element(image.begin(), image.end());
  TOneMinMax limits;
  limits.Clear();
  limits.SetAutoWithDist(*lo, *hi, 0.1f);
  const TMinMaxSet scale = limits.MinMaxSet();
  EXPECT_EQ(scale.IMin, 100);
  EXPECT_EQ(scale.IMax, 100 + 7 * 63 + 11 * 63);
  FPanel->SetDigits(0);
  // The range moves from its initial 0 to 1 to the image's 100 to 1234 before the two bounds are
  // placed at its ends.
  FPanel->SetHistoRangeMin(scale.DMin);
  FPanel->SetHistoRangeMax(scale.DMax);
  FPanel->SetHistoUnit("counts");
  FPanel->SetHistoMin(scale.DMin);
  FPanel->SetHistoMax(scale.DMax);
  EXPECT_EQ(FPanel->HistoRangeMin(), 100);
  EXPECT_EQ(FPanel->HistoRangeMax(), 1234);
  EXPECT_EQ(FPanel->MaxEdit()->ParamUnit(), "counts");
  EXPECT_EQ(FPanel->MinEdit()->ParamUnit(), "counts");
  FPanel->MaxEdit()->Editor()->selectAll();
  QTest::keyClicks(FPanel->MaxEdit()->Editor(), "5000");
  // No Return was sent: the typed 5000 must already read as the limit 1234 while it is being
  // edited.
  EXPECT_EQ(FPanel->HistoMax(), 1234);
  FPanel->MinEdit()->Editor()->selectAll();
  QTest::keyClicks(FPanel->MinEdit()->Editor(), "50");
  EXPECT_EQ(FPanel->HistoMin(), 100);
  // The value is held at 100, yet the editor still reports that the typed 50 lies below its range.
  EXPECT_EQ(FPanel->MinEdit()->Editor()->RangeState(), -1);
}

}  // namespace
}  // namespace vsk
