// The optical unit's drawing: the title bar ends at its first extra corner (and is empty without
// one), the outline runs through both extra corners instead of the box's top-right corner.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/XMLHelper.h"
#include "instrument/devices/OpticalUnitDrawing.h"
#include "tests/instrument/model/ModelFixture.h"

namespace vsk {
namespace {

// An optical unit as the instrument's unit class draws it.
class TTestOpticalUnit : public TContainer {
 public:
  using TContainer::TContainer;
  TRect GetTitleRect() const override {
    // The right edge works out to X1 itself, summed in 64 bits and clamped so that extreme
    // coordinates cannot overflow int32_t. With Left 10 and X1 100 the bar spans 10 to 100; with
    // X1 0 the right edge lies left of the left one, which makes the rectangle empty.
    return {FBounds.Left, FBounds.Top, ClampToInt32(int64_t{FBounds.Left} + FP1.X - FBounds.Left),
            ClampToInt32(int64_t{FBounds.Top} + 24)};
  }
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override {
    DrawOpticalUnit(*this, ACanvas, IncludeChilds, xOff, yOff, FP1, FP2);
  }

 protected:
  void LoadAttributes(pugi::xml_node xn) override {
    // The base class reads the bounds; a corner attribute that is absent counts as 0, so an
    // element without corners has both at the origin.
    TContainer::LoadAttributes(xn);
    FP1 = {static_cast<int32_t>(GetIntAttribute(xn, "X1", 0)),
           static_cast<int32_t>(GetIntAttribute(xn, "Y1", 0))};
    FP2 = {static_cast<int32_t>(GetIntAttribute(xn, "X2", 0)),
           static_cast<int32_t>(GetIntAttribute(xn, "Y2", 0))};
  }
  TPoint FP1, FP2;
};

constexpr QRgb kRed = qRgb(255, 0, 0);

class OpticalUnitDrawing : public test::ModelTest {
 protected:
  QImage Drawn(const std::string& corners) {
    FTable.Add<TTestOpticalUnit>();
    // Left 10 and Width 200 put the right edge at 210, Top 10 and Height 150 the bottom edge at
    // 160; the probe points in the tests rest on these numbers.
    Load("<TTestOpticalUnit Name='MOU' Label='Optical unit' Left='10' Top='10' Width='200' Height='150' " +
         corners + "/>");
    TContainer* unit = FRoot->GetContainerByIdx(0);
    // The colour value holds red in its low byte, so 0x0000FF is what kRed matches on the image.
    unit->SetBoundsColor(0x0000FF);
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    unit->Draw(painter, true, 0, 0);
    return image;
  }
};

TEST_F(OpticalUnitDrawing, TheOutlineRunsThroughBothExtraCorners) {
  const QImage image = Drawn("X1='100' Y1='10' X2='150' Y2='60'");
  EXPECT_EQ(image.pixel(95, 31), kRed) << "title bar";
  EXPECT_NE(image.pixel(120, 20), kRed) << "the bar ends at X1";
  // The slanted edge from (100, 10) to (150, 60) drops one pixel per column, so at x 125 it is at
  // y 35.
  EXPECT_EQ(image.pixel(125, 35), kRed) << "from (X1, Y1) to (X2, Y2)";
  EXPECT_EQ(image.pixel(180, 60), kRed) << "from (X2, Y2) to the right edge";
  EXPECT_EQ(image.pixel(210, 100), kRed) << "right edge below Y2";
  EXPECT_EQ(image.pixel(100, 160), kRed) << "bottom edge";
  EXPECT_EQ(image.pixel(10, 100), kRed) << "left edge";
  EXPECT_NE(image.pixel(200, 10), kRed) << "no top-right corner";
  EXPECT_NE(image.pixel(210, 30), kRed) << "no right edge above Y2";
}

TEST_F(OpticalUnitDrawing, WithoutCornersTheBarIsEmptyAndTheOutlineGoesThroughTheOrigin) {
  const QImage image = Drawn("");
  EXPECT_NE(image.pixel(50, 20), kRed) << "the bar of width -left edge is empty";
  EXPECT_EQ(image.pixel(5, 5), kRed) << "from (left, top) to (0, 0)";
  // The second corner is at (0, 0) too, yet below it the right edge stays at x 210.
  EXPECT_EQ(image.pixel(210, 100), kRed);
}

}  // namespace
}  // namespace vsk
