// The laser editor, its details dialog, the detector editor, the channel table and the arranger,
// driven by real mouse and key events on the offscreen platform and checked as pixels.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/NarrowScrollBar.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using test::Grab;
using test::PixelAt;
using test::WhenModalShown;

// QRect::width() counts pixels, so a 7 pixel wide rectangle at left 10 gives x = 13, its middle
// pixel. A part that is not shown is parked at top -1000, and its centre is then no usable click
// target.
QPoint Centre(const QRect& r) {
  return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
}

// The program's lists are shared: every test starts from empty ones.
class Editors : public ::testing::Test {
 protected:
  // Reset() runs here as well as in TearDown(), so a test does not depend on how the one before it
  // ended. A failed ASSERT_TRUE here makes the framework skip the test body, so the tests may use
  // Host unchecked.
  void SetUp() override {
    Reset();
    Host = test::ShownHost(900, 600);
    ASSERT_TRUE(Host);
  }
  // The host goes first: it owns the editors as child widgets, so they are gone before the lists
  // they show are emptied.
  void TearDown() override {
    Host.reset();
    Reset();
  }
  static void Reset() {
    while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
    while (GDetectors().Count() > 0) GDetectors().DeleteLast();
    // Handlers set by the tests capture locals of the test body by reference, so none may stay
    // installed for the next test.
    GLasers().FOnLaserChange = {};
    GLasers().FDisableEvents = false;
    GLasers().FBlockSetAttenuator = false;
    GLasers().SetMainShutterField(false);
    GLasers().SafeSetMainAttenuatorPos(0);
    GDetectors().OnDetectorChange = {};
  }
  // A laser editor of 4 lasers (0..2 internal, 3 external), all selected.
  TLaserEdit* MakeLaserEdit(bool details = false, int width = 500, int height = 220) {
    // The host owns the editor through Qt's parenthood, so tests need not delete it. The function
    // passed in rounds a repetition rate in Hz to whole MHz: 40012345 becomes 40000000, which the
    // details dialog test sees in the label.
    auto* edit = new TLaserEdit(
        Host.get(), [](float f) { return std::round(f / 1e6f) * 1e6f; }, details);
    edit->SetNumLasers(4);
    // Index 3 is the first external laser, which splits the four into three that may be on
    // together and one that excludes them.
    edit->SetFirstExternalIndex(3);
    const double wavelengths[] = {405, 488, 640, 780};
    for (int i = 0; i < 4; ++i) {
      edit->LaserData(i).SetWavelength(wavelengths[i]);
      edit->LaserData(i).SetName(std::to_string(static_cast<int>(wavelengths[i])) + " nm");
      edit->SetIsSelected(i, true);
    }
    edit->setGeometry(0, 0, width, height);
    edit->show();
    // Pending show and resize events are delivered first, then repaint() paints at once instead of
    // queueing it, so the rectangles that tests ask for next belong to this size and selection.
    QCoreApplication::processEvents();
    edit->repaint();
    return edit;
  }
  // The pointer is moved first so that the widget sees it over the spot before the press, as with
  // a real mouse. The point is in the widget's own coordinates.
  void Click(QWidget* w, QPoint p) {
    QTest::mouseMove(w, p);
    QTest::mouseClick(w, Qt::LeftButton, {}, p);
  }
  // Parent of all widgets the tests create without a parent of their own choosing; resetting it
  // destroys them.
  std::unique_ptr<QWidget> Host;
};

TEST_F(Editors, LaserLinesDivideTheHeightAndDetailsButtonsHighlight) {
  TLaserEdit* edit = MakeLaserEdit(true);
  edit->SetIsSelected(0, false);
  edit->repaint();
  // With laser 0 deselected only lasers 1 to 3 have lines. Their distances may differ by one pixel
  // because the height is divided in whole pixels.
  const QRect a = edit->SwitchRect(1), b = edit->SwitchRect(2), c = edit->SwitchRect(3);
  EXPECT_EQ(edit->SwitchRect(0).top(), -1000);
  EXPECT_NEAR((b.top() - a.top()), (c.top() - b.top()), 1);
  EXPECT_EQ(edit->NumSelectedLasers(), 3);
  // Lasers 1 and 2 are the internal ones left; laser 3 is selected but external and does not count
  // here.
  EXPECT_EQ(edit->NumSelectedInternalLasers(), 2);
  QTest::mouseMove(edit, Centre(edit->DetailsButtonRect(2)));
  EXPECT_EQ(edit->HoverOverBtn(), 1);                  // the second line
  EXPECT_EQ(edit->DetailsButtonRect(3).top(), -1000);  // external lasers have no details
}

// "Measure Power" sits right in the caption band at its full width where there is room, and on a
// narrow panel gives way to the caption rather than covering it: on the frames' 150 px panel it
// reads "Power" beside "Excitation" ("Excitat" stood under the button).
TEST_F(Editors, ThePowerButtonLeavesTheCaptionUncovered) {
  QFont bold = Host->font();
  bold.setBold(true);
  // The full button width is 15 times the point size, 135 pixels at 9 points. pointSize() is -1
  // for a font sized in pixels, hence the lower bound of 1.
  const int full = std::max(1, Host->font().pointSize()) * 15;
  const struct {
    int Width;
    const char* Caption;
    const char* Label;
  } cases[] = {{500, "Excitation Lasers", "Measure Power"},
               {320, "Excitation Lasers", "Measure Power"},
               {220, "Excitation Lasers", "Measure Power"},
               {150, "Excitation", "Power"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    TLaserEdit* edit = MakeLaserEdit(false, c.Width);
    // Grabbing renders the editor at its new width, so the caption, the button's text and its
    // geometry are read after they have been fitted.
    edit->grab();
    const int caption = QFontMetrics(bold).horizontalAdvance(edit->Caption());
    const QRect button = edit->PowerButton()->geometry();
    EXPECT_EQ(edit->Caption().toStdString(), c.Caption);
    EXPECT_EQ(edit->PowerButton()->text().toStdString(), c.Label);
    // QRect::right() is the last column inside the rectangle, so the button touching the edge ends
    // at width - 1.
    EXPECT_EQ(button.right(), edit->width() - 1);
    EXPECT_EQ(button.top(), 0);
    EXPECT_GT(button.left(), caption);
    EXPECT_GE(button.width(),
              edit->PowerButton()->fontMetrics().horizontalAdvance(edit->PowerButton()->text()));
    // The full width is demanded only where it leaves the caption more than 6 pixels to spare. At
    // 9 points a 150 pixel panel would keep 15 pixels beside a full button, too few for the
    // caption, so there only the checks above apply.
    if (c.Width - full > caption + 6) {
      EXPECT_EQ(button.width(), full);
    }
    // The next pass builds its own editor over the same shared laser list, so this one is removed
    // first. Deleting a child also takes it out of the host, which therefore does not delete it
    // again.
    delete edit;
  }
}

// A laser that is on without a power from its calibration says so in its power column, in words
// drawn inside that column (not over the gauge), beside a known power and a laser that is off.
TEST_F(Editors, AnUnknownPowerIsSaidInWordsInsideThePowerColumn) {
  for (const int width : {500, 360}) {
    SCOPED_TRACE(width);
    TLaserEdit* edit = MakeLaserEdit(false, width);
    // Lasers 0 and 1 are on and laser 2 is off. The three cases are then an unknown power, given
    // as NaN, a known one of 12.5 and a plain zero.
    for (int i = 0; i < 3; ++i) edit->LaserData(i).SetIsOn(i < 2);
    edit->LaserData(0).SetPower(std::nan(""));
    edit->LaserData(1).SetPower(12.5);
    edit->LaserData(2).SetPower(0);
    const QImage img = Grab(*edit);
    test::SaveRender(img, "laser_edit_unknown_power");
    // A pixel of text, antialiased: nearer the text's colour than the panel's in every channel.
    const auto ink = [](TColor c) {
      // The comparison is strict and made per channel. With a font value of 240 and a panel value
      // of 60, 160 counts as text (80 away against 100) and 150 does not. It works only while the
      // two colours differ in every channel.
      const TColor font = StyleColors().ButtonFont, panel = StyleColors().Panel;
      const auto nearer = [](int v, int a, int b) { return std::abs(v - a) < std::abs(v - b); };
      return nearer(GetRValue(c), GetRValue(font), GetRValue(panel)) &&
             nearer(GetGValue(c), GetGValue(font), GetGValue(panel)) &&
             nearer(GetBValue(c), GetBValue(font), GetBValue(panel));
    };
    // Counts text pixels in the laser's label row between two columns, both included, because
    // QRect built from two points contains both corners.
    const auto textPixels = [&](int laser, int left, int right) {
      const QRect label = edit->LabelRect(laser);
      return test::CountPixelsIf(img, QRect(QPoint(left, label.top()), QPoint(right, label.bottom())), ink);
    };
    // The power column starts 10 pixels right of the gauge's end. The nine columns between them
    // must stay free of text, which shows that long words do not run back over the gauge.
    const int column = edit->GaugeStop() + 10, right = edit->width() - 4;
    for (int laser = 0; laser < 3; ++laser) {
      SCOPED_TRACE(laser);
      EXPECT_GT(textPixels(laser, column, right), 10) << "the power text is drawn";
      EXPECT_EQ(textPixels(laser, edit->GaugeStop() + 1, column - 1), 0) << "and stays in its column";
    }
    // The words take more room than a plain "0 µW" and are drawn from further left.
    const auto leftmost = [&](int laser) {
      // Scans column by column, so the first hit is the leftmost text pixel. A row without text
      // gives right + 1, further right than any real text, so it cannot pass for a long label.
      const QRect label = edit->LabelRect(laser);
      for (int x = column; x <= right; ++x)
        for (int y = label.top(); y <= label.bottom(); ++y)
          if (ink(PixelAt(img, x, y))) return x;
      return right + 1;
    };
    EXPECT_LT(leftmost(0), leftmost(2));
    delete edit;
  }
}

TEST_F(Editors, SwitchingByClicksKeepsExternalLasersExclusive) {
  TLaserEdit* edit = MakeLaserEdit();
  int changes = 0;
  // Two notifications are watched: FOnChange carries no index and is counted, the laser change
  // event names the laser and is recorded.
  edit->FOnChange = [&](TLaserEdit*) { ++changes; };
  std::vector<int32_t> events;
  edit->SetOnLaserChange([&](TLasers&, int32_t i) { events.push_back(i); });
  Click(edit, Centre(edit->SwitchRect(0)));
  Click(edit, Centre(edit->SwitchRect(1)));
  // Internal lasers do not exclude each other; both stay on.
  EXPECT_TRUE(GLasers()[0].IsOn() && GLasers()[1].IsOn());
  // Switching the external laser on turns both internal ones off, and the click on laser 2 below
  // turns the external one off again.
  Click(edit, Centre(edit->SwitchRect(3)));
  EXPECT_FALSE(GLasers()[0].IsOn());
  EXPECT_FALSE(GLasers()[1].IsOn());
  EXPECT_TRUE(GLasers()[3].IsOn());
  Click(edit, Centre(edit->SwitchRect(2)));
  EXPECT_TRUE(GLasers()[2].IsOn());
  EXPECT_FALSE(GLasers()[3].IsOn());
  // Each of the four clicks reports one change, even the third, which alters three lasers. The
  // number of laser events is left open; only the first is checked.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(events.front(), 0);
  Click(edit, Centre(edit->MainShutterRect()));
  EXPECT_TRUE(GLasers().MainShutterOpen());
}

TEST_F(Editors, DraggingAnExternalSliderFollowsItsLogarithmicScale) {
  TLaserEdit* edit = MakeLaserEdit();
  // The drag starts from 1 %, away from both ends of the scale, so the first move must really
  // change the value.
  GLasers()[3].SafeSetAttenuator(1);
  edit->repaint();
  const QPoint start = Centre(edit->SliderRect(3));
  QTest::mouseMove(edit, start);
  QTest::mousePress(edit, Qt::LeftButton, {}, start);
  auto dragTo = [&](int x) {
    // The move is built by hand so that it carries the left button as held, which makes it a drag.
    // For a move the changed button is NoButton and the held ones go in the next argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()), edit->mapToGlobal(QPointF(x, start.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &move);
  };
  // The gauge runs from 0.01 % at its start to 100 % at its stop, four decades.
  dragTo(edit->GaugeStart());
  EXPECT_NEAR(GLasers()[3].AttenuatorPos(), 0.01, 1e-9);
  dragTo(edit->GaugeStop());
  EXPECT_NEAR(GLasers()[3].AttenuatorPos(), 100, 1e-9);
  // Beyond the left end the value goes on falling below 0.01 %, but the bar does not follow. It is
  // 7 pixels wide, so centred on the gauge's start its left edge is 3 pixels before it.
  dragTo(edit->GaugeStart() - 20);
  EXPECT_LT(GLasers()[3].AttenuatorPos(), 0.01);
  EXPECT_EQ(edit->SliderRect(3).left(), edit->GaugeStart() - 3);  // drawn at the left end
  QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(edit->GaugeStart() - 20, start.y()));
  // Attenuator setting must no longer be blocked once the button is up.
  EXPECT_FALSE(GLasers().FBlockSetAttenuator);

  // The arrow keys near 0.01 % step by 0.01.
  GLasers()[3].SafeSetAttenuator(0.02);
  // The keys act on the slider that was just dragged. The first press goes from 0.02 to 0.01 and
  // the second stays there: unlike the mouse, the keys stop at 0.01 %.
  QTest::keyClick(edit, Qt::Key_Left);
  EXPECT_NEAR(GLasers()[3].AttenuatorPos(), 0.01, 1e-9);
  QTest::keyClick(edit, Qt::Key_Left);
  EXPECT_NEAR(GLasers()[3].AttenuatorPos(), 0.01, 1e-9);
}

TEST_F(Editors, TypedValuesGoToTheFocusedSlider) {
  TLaserEdit* edit = MakeLaserEdit();
  GLasers()[1].SafeSetAttenuator(40);
  edit->repaint();
  int changes = 0;
  edit->FOnChange = [&](TLaserEdit*) { ++changes; };
  // The click gives slider 1 the focus, and the typed number goes to whichever slider has it.
  Click(edit, Centre(edit->SliderRect(1)));
  ASSERT_EQ(edit->SliderFocusIndex(), 1);
  // The keys are sent to the laser editor, not to the field, so this also checks that typing opens
  // the in-place field and that no first character is lost. A decimal comma and a percent sign are
  // accepted.
  QTest::keyClicks(edit, QStringLiteral("12,5%"));
  ASSERT_TRUE(edit->InplaceEdit()->isVisible());
  QTest::keyClick(edit->InplaceEdit(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(GLasers()[1].AttenuatorPos(), 12.5);
  EXPECT_FALSE(edit->InplaceEdit()->isVisible());
  // The click and the first entry may already have reported changes, so the second entry is
  // measured against this count.
  const int afterNumber = changes;
  QTest::keyClicks(edit, QStringLiteral("abc"));
  QTest::keyClick(edit->InplaceEdit(), Qt::Key_Return);
  // Text that is not a number leaves the attenuator as it was.
  EXPECT_DOUBLE_EQ(GLasers()[1].AttenuatorPos(), 12.5);
  EXPECT_EQ(changes, afterNumber + 1);  // the change event fires all the same
  // The value is made whole before the step, so 12.5 ends at 14 and not at 13.5.
  QTest::keyClick(edit, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(GLasers()[1].AttenuatorPos(), 14);  // from the rounded value
}

TEST_F(Editors, WithoutInternalLasersTheMainSliderCannotBeHit) {
  TLaserEdit* edit = MakeLaserEdit();
  // Only the external laser stays selected, and the main slider belongs to the internal ones.
  for (int i = 0; i < 3; ++i) edit->SetIsSelected(i, false);
  edit->repaint();
  EXPECT_EQ(edit->MainSliderRect().top(), -1000);
  // The parked rectangle must not contain even the parking position, so no hit test can find the
  // slider there.
  EXPECT_FALSE(edit->MainSliderRect().contains(QPoint(-1000, -1000)));
}

TEST_F(Editors, CustomizedModeHidesTheSlidersOfLasersThatAreOff) {
  TLaserEdit* edit = MakeLaserEdit();
  // Both lasers get the same 50 %, so the switch is the only difference that can decide whether a
  // slider is drawn.
  GLasers()[0].SafeSetAttenuator(50);
  GLasers()[1].SafeSetAttenuator(50);
  GLasers()[1].SetIsOn(true);
  edit->SetCustomizedMode(true);
  const QImage img = Grab(*edit);
  test::SaveRender(img, "laser_edit_customized");
  // A slider is a black bar 7 pixels wide; the gauge area of laser 0 holds none.
  const QRect off = edit->SliderRect(0), on = edit->SliderRect(1);
  // SliderRect() still answers for the slider that is not drawn. The area is widened by a pixel on
  // each side and cut by 5 at top and bottom to keep neighbouring drawing out of the count.
  EXPECT_EQ(test::CountPixels(img, off.adjusted(-1, 5, 1, -5), clBlack), 0);
  EXPECT_GT(test::CountPixels(img, on.adjusted(-1, 5, 1, -5), clBlack), 10);
}

TEST_F(Editors, TheDetailsDialogStoresOnOkAndNothingOnCancel) {
  TLaserEdit* edit = MakeLaserEdit(true);
  GLasers().FRepRateInHz = 40012345;
  TLaserSettings& laser = GLasers()[1];
  // A laser without CW but with the CW flag set shows both states at once: the box is disabled,
  // yet still ticked.
  laser.SetHasCW(false);
  laser.SetCW(true);
  laser.SetIntensity(30);
  std::vector<int32_t> events;
  edit->SetOnLaserChange([&](TLasers&, int32_t i) { events.push_back(i); });

  // OK without touching the rate: the stored rate stays; the label names the nearest rate.
  edit->FOnDetailsShown = [&](QWidget* w) {
    // The hook runs while the dialog is open and ends it by clicking a button, found by its text;
    // the click that opened the dialog returns after that.
    auto* cw = w->findChild<QCheckBox*>();
    ASSERT_TRUE(cw);
    EXPECT_FALSE(cw->isEnabled());
    EXPECT_TRUE(cw->isChecked());
    EXPECT_EQ(edit->CurrentLabel()->text(), QStringLiteral("  40.0 MHz"));
    const QList<QRadioButton*> radios = w->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 3);
    radios[1]->setChecked(true);
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("OK")) QTest::mouseClick(b, Qt::LeftButton);
  };
  QTest::mouseMove(edit, Centre(edit->DetailsButtonRect(1)));
  QTest::mouseClick(edit, Qt::LeftButton, {}, Centre(edit->DetailsButtonRect(1)));
  // The rate is not replaced by the rounded 40000000 that the label stands for, since the user did
  // not edit it.
  EXPECT_EQ(GLasers().FRepRateInHz, 40012345);
  EXPECT_EQ(laser.IntensityLevel(), ilMaxPower);
  EXPECT_EQ(laser.Intensity(), 30);
  // One OK gives one event with the edited laser's index.
  EXPECT_EQ(events, (std::vector<int32_t>{1}));

  // A new rate is stored.
  edit->FOnDetailsShown = [&](QWidget* w) {
    QList<TFloatParamEdit*> rates = w->findChildren<TFloatParamEdit*>();
    ASSERT_EQ(rates.size(), 1);
    // The field is in MHz and the stored rate in Hz, so 40.2 becomes 40200000.
    rates[0]->SetValue(40.2);
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("OK")) QTest::mouseClick(b, Qt::LeftButton);
  };
  // EditDetails() opens the same dialog without the mouse and returns true for OK.
  EXPECT_TRUE(edit->EditDetails(1));
  EXPECT_EQ(GLasers().FRepRateInHz, 40200000);

  // Cancel leaves everything and fires nothing.
  events.clear();
  edit->FOnDetailsShown = [&](QWidget* w) {
    w->findChildren<QRadioButton*>()[2]->setChecked(true);
    // Both the power level and the intensity are altered before Cancel, so the old values below
    // prove that the dialog works on its own copies until OK.
    w->findChildren<TIntParamEdit*>()[0]->SetValue(90);
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Cancel")) QTest::mouseClick(b, Qt::LeftButton);
  };
  QTest::mouseMove(edit, Centre(edit->DetailsButtonRect(1)));
  QTest::mouseClick(edit, Qt::LeftButton, {}, Centre(edit->DetailsButtonRect(1)));
  EXPECT_EQ(laser.IntensityLevel(), ilMaxPower);
  EXPECT_EQ(laser.Intensity(), 30);
  EXPECT_TRUE(events.empty());
  // Index 9 lies outside the four lasers and is refused with an exception, not ignored.
  EXPECT_THROW(edit->EditDetails(9), std::out_of_range);
}

TEST_F(Editors, DetectorRowsShowTheVisibleDetectorsAndTheirSwitches) {
  auto* edit = new TDetectorEdit(Host.get());
  edit->SetNumDetectors(8);
  // The limit is an index, not a count: 5 means rows 0 to 5, six of the eight detectors.
  edit->SetMaxVisibleIndex(5);
  edit->setGeometry(0, 0, 400, 300);
  edit->show();
  edit->Redraw();
  // The caption band above the first row is not shared out. With a band of 20 pixels, (300 - 20 -
  // 1) / 6 gives rows of 46 pixels, and the remainder of 3 stays unused.
  const int band = edit->RowRect(0).top() - 1;
  EXPECT_EQ(edit->RowHeight(), (300 - band - 1) / 6);
  // Detector 0 gets a fluorophore, which gives its row a switch; the redraw below follows so that
  // the click meets the new layout. Detector 1 keeps none.
  GDetectors()[0].SetEmissionFluorophore(520);
  GDetectors()[0].SetEmissionLower(500);
  GDetectors()[0].SetEmissionUpper(550);
  edit->Redraw();
  int changes = 0;
  GDetectors().OnDetectorChange = [&](TDetectors&) { ++changes; };
  Click(edit, Centre(edit->SwitchRect(0)));
  EXPECT_TRUE(GDetectors()[0].IsOn());
  EXPECT_EQ(changes, 1);
  Click(edit, Centre(edit->SwitchRect(1)));  // no fluorophore: no switch
  EXPECT_FALSE(GDetectors()[1].IsOn());
  // A click where no switch is shown fires no event either.
  EXPECT_EQ(changes, 1);
  const QImage img = Grab(*edit);
  test::SaveRender(img, "detector_edit");
  // Six rows share the height; the seventh would lie below the control.
  EXPECT_LE(edit->RowRect(5).bottom(), edit->height() - 1);
  EXPECT_GE(edit->RowRect(6).top(), edit->height() - 1);
  // Detector 0 is on: its symbol is coloured with the fluorophore's colour.
  EXPECT_GT(test::CountPixels(img, edit->SymbolRect(0), WLtoColor(520)), 20);
}

// In an editor too narrow for the symbols an array's row reads like a plain detector's: its band
// text is not covered by the array's grid.
TEST_F(Editors, ANarrowEditorDrawsTheArraysBandUncovered) {
  auto* edit = new TDetectorEdit(Host.get());
  edit->SetNumDetectors(2);
  edit->SetMaxVisibleIndex(5);
  // The two detectors are made equal in everything that is drawn, so that the array flag set
  // afterwards is the only difference between the rows.
  for (int32_t d = 0; d < 2; ++d) {
    GDetectors()[d].SetIsArray(false);
    GDetectors()[d].SetEmissionFluorophore(0);
    GDetectors()[d].SetIsOn(false);
    GDetectors()[d].SetEmissionLower(574);
    GDetectors()[d].SetEmissionUpper(619);
  }
  GDetectors()[1].SetIsArray(true);
  edit->setGeometry(0, 0, 125, 200);  // as beside the laser editor on the measurement page
  edit->show();
  edit->Redraw();
  ASSERT_LE(edit->SymbolRect(1).width(), 0) << "the case needs an editor without room for the symbol";
  const QImage img = Grab(*edit);
  // The band's part of the label, right of the detector numbers and above the rows' rules.
  const int numbers = 20;
  // The first 20 pixels hold the detector numbers, which differ between the rows by nature, and
  // the last line may hold a rule; both are left out.
  const QRect plain = edit->LabelRect(0).adjusted(numbers, 0, 0, -1);
  const QRect array = edit->LabelRect(1).adjusted(numbers, 0, 0, -1);
  // The pixels are compared at equal offsets within each label, which needs labels of the same
  // size.
  ASSERT_EQ(plain.size(), array.size());
  int differing = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (img.pixel(plain.left() + x, plain.top() + y) != img.pixel(array.left() + x, array.top() + y))
        ++differing;
  EXPECT_EQ(differing, 0);
}

// ---- the channel table -----------------------------------------------------------------------

class Channels : public Editors {
 protected:
  // The base class comes first because it empties the lists and creates the host that the three
  // widgets are put into.
  void SetUp() override {
    Editors::SetUp();
    Lasers = MakeLaserEdit();
    // The laser editor is hidden but stays in use: the table takes its laser columns from it.
    Lasers->hide();
    // Lasers 2 and 3 are on, so the table has two laser columns. They are switched in the list
    // directly; a click would have let only one of them stay on.
    for (int i = 0; i < 4; ++i) GLasers()[i].SetIsOn(i >= 2);
    Detectors = new TDetectorEdit(Host.get());
    Detectors->SetNumDetectors(3);
    Detectors->List().Add(3);
    Detectors->Detectors(3).SetIsArray(true);
    Table = new TAnalysisChannelEdit(Host.get());
    // The table has to know both editors before it is laid out, as its laser and detector columns
    // come from them.
    Table->SetPIEControl(Lasers);
    Table->SetDetectorControl(Detectors);
    Table->setGeometry(0, 0, 800, 200);
    Table->show();
  }
  // The host owns all three; the pointers are only for access and are valid until TearDown().
  TLaserEdit* Lasers = nullptr;
  TDetectorEdit* Detectors = nullptr;
  TAnalysisChannelEdit* Table = nullptr;
};

TEST_F(Channels, APIEClickTakesTheColumnsVisibleLaser) {
  Table->SetNumChannels(2);
  Table->Redraw();
  EXPECT_EQ(Table->ActiveLasers(), 2);
  // The cells below are addressed by channel and column, and columns count visible lasers: column
  // 0 is laser 2, column 1 is laser 3.
  EXPECT_EQ(Table->Channels(0).PIEIndex(), 2);  // the first visible laser
  // Channel 1 starts on the other laser, so the click on column 0 has something to change.
  Table->Channels(1).SetPIEIndex(3);
  Table->Redraw();
  Click(Table, Centre(Table->PIECell(1, 0)));
  EXPECT_EQ(Table->Channels(1).PIEIndex(), 2);
  Click(Table, Centre(Table->PIECell(0, 1)));
  EXPECT_EQ(Table->Channels(0).PIEIndex(), 3);
}

TEST_F(Channels, DetectorsToggleDeletesAskFirstAndRenamesCommit) {
  Table->SetNumChannels(3);
  // Channel 2 becomes a FRET channel, which the user cannot delete; channels 0 and 1 stay user
  // channels.
  Table->Channels(2).SetChannelType(ctFRET);
  Table->Redraw();
  int detChanges = 0;
  Table->FOnDetChanged = [&](TAnalysisChannelEdit*) { ++detChanges; };
  Click(Table, Centre(Table->DetCell(0, 1)));
  EXPECT_TRUE(Table->Channels(0).DetectorActive(1));
  EXPECT_EQ(detChanges, 1);

  // Only user channels have a delete button; the event comes before the channel goes.
  std::vector<int32_t> deleted;
  Table->FOnDeleteChan = [&](TAnalysisChannelEdit* t, int32_t i) {
    deleted.push_back(i);
    // All three channels still exist while the event runs, so a handler can look at the one that
    // is about to go.
    EXPECT_EQ(t->NumAnalysisChannels(), 3);
  };
  Click(Table, Centre(Table->DeleteButton(2)));
  EXPECT_TRUE(deleted.empty());
  Click(Table, Centre(Table->DeleteButton(1)));
  EXPECT_EQ(deleted, (std::vector<int32_t>{1}));
  EXPECT_EQ(Table->NumAnalysisChannels(), 2);

  // The deletion moved the rows, so the table is drawn again before a field is looked up.
  Table->Redraw();
  Click(Table, Centre(Table->NameField(0)));
  ASSERT_TRUE(Table->InplaceEdit()->isVisible());
  // Selecting everything makes the typed name replace the old one instead of adding to it.
  Table->InplaceEdit()->selectAll();
  QTest::keyClicks(Table->InplaceEdit(), QStringLiteral("Donor"));
  QTest::keyClick(Table->InplaceEdit(), Qt::Key_Return);
  EXPECT_EQ(Table->Channels(0).Name(), "Donor");
}

TEST_F(Channels, SeparateArraysLeaveNoMixedChannel) {
  Table->SetNumChannels(1);
  // The channel starts with two plain detectors, so taking the array detector has to drop both for
  // the channel not to be mixed.
  Table->Channels(0).SetDetectorActive(0, true);
  Table->Channels(0).SetDetectorActive(2, true);
  Table->SetSeparateArrayDetector(true);
  Table->Redraw();
  // The array detector's cell, left of its array icon (which opens the pixel map instead).
  const QRect cell = Table->DetCell(0, 3);
  const QPoint at(cell.left() + 2, cell.top() + cell.height() / 2);
  TAnalysisChannel& channel = Table->Channels(0);
  const TAnalysisChannel::TRect icon = channel.ArrayRect(3);
  // The point must miss the icon or the click would test something else. Right and Bottom are
  // taken as exclusive here, unlike those of QRect.
  ASSERT_FALSE(at.x() >= icon.Left && at.x() < icon.Right && at.y() >= icon.Top && at.y() < icon.Bottom);
  Click(Table, at);
  EXPECT_TRUE(channel.DetectorActive(3));
  EXPECT_FALSE(channel.DetectorActive(0));
  EXPECT_FALSE(channel.DetectorActive(2));
}

TEST_F(Channels, HintsNameTheDetectionBand) {
  GDetectors()[0].SetEmissionLower(500);
  GDetectors()[0].SetEmissionUpper(550);
  // Limits of 0 and 2000 are shown as dots, meaning no limit worth naming. Detector 2 gets no band
  // at all and reads as blocked.
  GDetectors()[1].SetEmissionLower(0);
  GDetectors()[1].SetEmissionUpper(2000);
  Table->SetNumChannels(1);
  Table->Redraw();
  QTest::mouseMove(Table, Centre(Table->DetCell(0, 0)));
  // The tooltip is read from the widget's property right after the move, so the test need not wait
  // for a popup.
  EXPECT_EQ(Table->toolTip(), QStringLiteral("Emission: 500 nm - 550 nm"));
  QTest::mouseMove(Table, Centre(Table->DetCell(0, 1)));
  EXPECT_EQ(Table->toolTip(), QStringLiteral("Emission: ... nm - ... nm"));
  QTest::mouseMove(Table, Centre(Table->DetCell(0, 2)));
  EXPECT_EQ(Table->toolTip(), QStringLiteral("Emission: blocked"));
}

TEST_F(Channels, AHeightLimitScrollsAndTheWheelStopsAtTheLastPage) {
  Table->SetMaxHeight(160);
  Table->SetNumChannels(8);
  // The height below the header must hold at least five lines. With a header of 30 pixels a line
  // may be at most 26 high.
  EXPECT_LE(Table->LineHeight(), (160 - Table->FromTop()) / 5);
  EXPECT_EQ(Table->height(), 160);
  ASSERT_TRUE(Table->ScrollBar()->isVisible());
  const QPoint inside(400, 150);
  for (int i = 0; i < 10; ++i) {
    // An angle of 120 is one notch of the wheel, and negative scrolls down. Ten notches are more
    // than the range of 0 to 4, so the position must stop at the end.
    QWheelEvent wheel(inside, Table->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Table, &wheel);
  }
  // Eight channels, four to a page: the last page starts at channel 4.
  EXPECT_EQ(Table->ScrollBar()->Position(), 4);
  for (int i = 0; i < 10; ++i) {
    QWheelEvent wheel(inside, Table->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Table, &wheel);
  }
  EXPECT_EQ(Table->ScrollBar()->Position(), 0);
}

TEST_F(Channels, TheReadOnlyTablePacksAssignedDetectors) {
  Table->SetNumChannels(2);
  Table->Channels(0).SetDetectorActive(2, true);
  Table->Channels(1).SetDetectorActive(0, true);
  Table->Channels(1).SetDetectorActive(1, true);
  Table->SetReadOnly(true);
  Table->Redraw();
  // The number of detector columns follows the channel with the most detectors: channel 0 has one,
  // channel 1 has two.
  EXPECT_EQ(Table->MaxActiveDetectors(), 2);
  // Each row is packed on its own: detector 2 takes the first place in channel 0, where it stands
  // alone, and detector 1 the second in channel 1. Unassigned detectors are parked left of the
  // table.
  EXPECT_EQ(Table->DetCell(0, 2).left(), Table->DetStart());
  EXPECT_LT(Table->DetCell(0, 0).right(), 0);
  EXPECT_EQ(Table->DetCell(1, 1).left(), Table->DetStart() + Table->DetButtonWidth());
}

TEST_F(Channels, TheConfigurationWindowEditsACopy) {
  Table->SetNumChannels(1);
  Table->SetReadOnly(true);
  int edited = 0;
  Table->FOnEdited = [&](TAnalysisChannelEdit*) { ++edited; };
  Table->FOnConfigurationShown = [&](QDialog* w, TAnalysisChannelEdit* copy) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Detection Configuration"));
    EXPECT_EQ(copy->Caption(), QStringLiteral("Assignment of Analysis Channels"));
    // The added channel exists in the copy only. Rejecting the window throws it away, so the table
    // keeps one channel and reports no edit.
    QTest::mouseClick(copy->NewChannelBtn(), Qt::LeftButton);
    EXPECT_EQ(copy->NumAnalysisChannels(), 2);
    w->reject();
  };
  QTest::mouseClick(Table->EditModeBtn(), Qt::LeftButton);
  EXPECT_EQ(Table->NumAnalysisChannels(), 1);
  EXPECT_EQ(edited, 0);
  Table->FOnConfigurationShown = [&](QDialog* w, TAnalysisChannelEdit* copy) {
    // Accepting takes over the channel count as well as the names, and reports a single edit for
    // the whole window.
    copy->SetNumChannels(3);
    copy->Channels(2).SetName("third");
    w->accept();
  };
  QTest::mouseClick(Table->EditModeBtn(), Qt::LeftButton);
  EXPECT_EQ(Table->NumAnalysisChannels(), 3);
  EXPECT_EQ(Table->Channels(2).Name(), "third");
  EXPECT_EQ(edited, 1);
}

// The read-only table deletes through its configuration window: the delete button of a user
// channel in the copy, then OK, and the table has lost the channel without anyone listening.
TEST_F(Channels, AChannelDeletedInTheConfigurationWindowLeavesTheTable) {
  // Each channel has its own name, so the result shows which one was deleted and not only that one
  // is missing.
  Table->SetNumChannels(3);
  Table->Channels(0).SetName("kept");
  Table->Channels(1).SetName("deleted");
  Table->Channels(2).SetName("kept too");
  Table->SetReadOnly(true);
  Table->Redraw();
  Table->FOnConfigurationShown = [&](QDialog* w, TAnalysisChannelEdit* copy) {
    // Mouse events need a window that is really on screen. On failure the window is closed before
    // returning, which an ASSERT would not do, so the modal loop ends.
    if (!QTest::qWaitForWindowExposed(w)) {
      ADD_FAILURE() << "the window was not shown";
      w->reject();
      return;
    }
    // The button's rectangle is valid only after the copy has been drawn at its size in the
    // window.
    copy->Redraw();
    Click(copy, Centre(copy->DeleteButton(1)));
    EXPECT_EQ(copy->NumAnalysisChannels(), 2);
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("OK")) QTest::mouseClick(b, Qt::LeftButton);
  };
  QTest::mouseClick(Table->EditModeBtn(), Qt::LeftButton);
  // A fatal check, because channel 1 is read right after it.
  ASSERT_EQ(Table->NumAnalysisChannels(), 2);
  EXPECT_EQ(Table->Channels(0).Name(), "kept");
  EXPECT_EQ(Table->Channels(1).Name(), "kept too");
}

// ---- the arranger ----------------------------------------------------------------------------

TEST_F(Editors, TheArrangerShowsEditorsSideBySideAboveTheChannels) {
  auto* frame = new QWidget(Host.get());
  frame->setGeometry(0, 0, 900, 600);
  // An ordinary group box whose title starts with "^" marks itself for the arranger, which is
  // built after it. The title turns up further down on a TBrightGroupBox inside the arranger.
  auto* group = new QGroupBox(QStringLiteral("^Hatted"), frame);
  group->setGeometry(0, 0, 900, 60);
  auto* arranger = new TExDetArranger(frame, {}, true);
  arranger->SetNumLasers(4);
  arranger->SetFirstExternalIndex(3);
  arranger->SetNumDetectors(8);
  for (int i = 0; i < 4; ++i) {
    arranger->SetLasersSelected(i, true);
    // The wavelengths are 405, 505, 605 and 705 nm; laser 1, switched on below, gives the 505 nm
    // colour looked for in the image.
    arranger->Lasers(i).SetWavelength(405 + 100 * i);
    arranger->Lasers(i).SetName(std::to_string(405 + 100 * i) + " nm");
  }
  arranger->Lasers(1).SetIsOn(true);
  frame->show();
  QCoreApplication::processEvents();
  arranger->Arrange();
  QCoreApplication::processEvents();
  const QImage img = Grab(*frame);
  test::SaveRender(img, "exdet_arranger");

  TLaserEdit* lasers = arranger->LaserEdit();
  TDetectorEdit* detectors = arranger->DetectorEdit();
  TAnalysisChannelEdit* table = arranger->ChannelEdit();
  // The three editors are mapped to the frame, so that they can be compared with each other and
  // looked up in the frame's image.
  const QRect lr(lasers->mapTo(frame, QPoint(0, 0)), lasers->size());
  const QRect dr(detectors->mapTo(frame, QPoint(0, 0)), detectors->size());
  const QRect tr(table->mapTo(frame, QPoint(0, 0)), table->size());
  EXPECT_EQ(lr.top(), dr.top());
  EXPECT_LT(lr.right(), dr.left());
  EXPECT_GE(tr.top(), lr.bottom());
  // The table ends one border width above the arranger's last pixel row, so it fills the height
  // that the editors leave.
  EXPECT_EQ(tr.bottom(),
            arranger->mapTo(frame, QPoint(0, arranger->height() - 1)).y() - arranger->BorderWidth());
  // The hatted box lost its "^" and sits directly above the editors' block.
  TBrightGroupBox* hatted = nullptr;
  for (auto* box : arranger->findChildren<TBrightGroupBox*>())
    if (box->IsHatted()) hatted = box;
  ASSERT_TRUE(hatted);
  EXPECT_EQ(hatted->Caption(), QStringLiteral("Hatted"));
  EXPECT_LE(hatted->geometry().bottom(), arranger->ExDetPanel()->geometry().top());
  // Six detector rows until the limit is raised.
  EXPECT_EQ(detectors->MaxVisibleIndex(), 5);
  // The laser editor draws its four lines; the table its one channel.
  EXPECT_EQ(lasers->NumSelectedLasers(), 4);
  EXPECT_EQ(table->NumAnalysisChannels(), 1);
  EXPECT_TRUE(table->isVisible());
  // The switch of the laser that is on shows its colour on its right half.
  const QRect sw = lasers->SwitchRect(1).translated(lr.topLeft());
  auto lit = [&](const QRect& r) {
    return test::CountPixelsIf(img, r, [](TColor c) { return test::Near(c, WLtoColor(505), 40); });
  };
  const QRect left(sw.left(), sw.top(), sw.width() / 2, sw.height());
  // The halves are compared with each other instead of with a fixed number, as the tolerance of 40
  // can also accept some pixels outside the lit part.
  EXPECT_GT(lit(left.translated(sw.width() / 2, 0)), lit(left));  // the switch of the laser that is on

  // Zero and -1 differ: zero channels leave an empty table on screen, a negative number hides it,
  // and the count then reads 0.
  arranger->SetNumAnalysisChannels(0);
  EXPECT_TRUE(table->isVisible());
  arranger->SetNumAnalysisChannels(-1);
  EXPECT_FALSE(table->isVisible());
  EXPECT_EQ(table->NumAnalysisChannels(), 0);

  // The same shutter state twice fires nothing; a new one fires the change twice with -1.
  std::vector<int32_t> events;
  arranger->SetOnLaserChange([&](TLasers&, int32_t i) { events.push_back(i); });
  // Reset() left the shutter closed, so this sets the state it already has.
  arranger->SetMainShutterOpen(false);
  EXPECT_TRUE(events.empty());
  arranger->SetMainShutterOpen(true);
  // The index -1 stands for no single laser, as the main shutter concerns them all.
  EXPECT_EQ(events, (std::vector<int32_t>{-1, -1}));
}

TEST_F(Editors, AnEmptyArrangerSaysWhatIsMissing) {
  auto* arranger = new TExDetArranger(Host.get(), {}, false);
  arranger->setGeometry(0, 0, 700, 400);
  // Zero keeps the channel table visible, so that it has a place to show its text.
  arranger->SetNumAnalysisChannels(0);
  arranger->show();
  QCoreApplication::processEvents();
  arranger->ForceRedraw();
  const QImage img = Grab(*arranger);
  test::SaveRender(img, "exdet_arranger_empty");
  EXPECT_EQ(arranger->NumLasers(), 0);
  EXPECT_EQ(arranger->NumDetectors(), 0);
  EXPECT_EQ(arranger->NumTCSPCChannels(), 0);
  // The texts in place of lines, rows and channels are drawn (light text on the panel).
  for (QWidget* w :
       {static_cast<QWidget*>(arranger->LaserEdit()), static_cast<QWidget*>(arranger->DetectorEdit()),
        static_cast<QWidget*>(arranger->ChannelEdit())}) {
    // The strip looked at lies 20 to 39 pixels below each editor's top, in its left half, to stay
    // clear of the caption. Any colour but the panel's counts, and the class name tells which
    // editor failed.
    const QRect r(w->mapTo(arranger, QPoint(0, 0)), w->size());
    EXPECT_GT(test::CountPixelsIf(img, QRect(r.left() + 2, r.top() + 20, r.width() / 2, 20),
                                  [](TColor c) { return c != StyleColors().Panel; }),
              5)
        << w->metaObject()->className();
  }
}

}  // namespace
}  // namespace vsk
