// The centre of light on the detector array: the weighted centre of the elements' count rates,
// and its picture of three circles and a red dot.

#include <gtest/gtest.h>

#include <QPainter>

#include "engine/CountRateAnalysis.h"
#include "foundation/ColorHelper.h"
#include "liveview/ISMCountRates.h"
#include "tests/engine/ImageStream.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/PlotViewTestSupport.h"

namespace vsk {
namespace {

// A count-rate analysis with Photons[d] photons on detector d (channel d + 1).
struct TRates {
  // Writes the whole recording as one block: the photons of detector 0 first, then those of
  // detector 1 and so on, at consecutive times from 10. Their total has to stay below the closing
  // photon's time of 100000 to keep the times ascending; the largest case has 1300.
  explicit TRates(const std::vector<int32_t>& Photons) {
    Crm.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
    Crm.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 5e-12);
    Crm.PrepareRecording();
    std::vector<uint32_t> r;
    test::TT3Encoder e(r);
    uint64_t t = 10;
    for (size_t d = 0; d < Photons.size(); ++d)
      for (int32_t k = 0; k < Photons[d]; ++k) e.Photon(t++, static_cast<uint32_t>(d), 5);
    e.Photon(100000, 20, 5);  // the same run time for every channel
    // The block points into r, which dies with the constructor, so the data has to be consumed
    // within GotBlock.
    TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
    Crm.GotBlock(&block);
  }
  ~TRates() { Crm.FinishRecording(srEnded); }
  TCountRateAnalysis Crm;
};

// Limits instead of an exact colour leave room for blended pixels at the dot's edge. A grey never
// passes, as its green is as high as its red.
bool IsRed(TColor c) {
  return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60;
}

TEST(ISMCountRates, TheCentreOfTheElementsLight) {
  struct Case {
    const char* What;
    std::vector<int32_t> Photons;   // per detector
    std::vector<int32_t> Elements;  // element of channel 1, 2, …
    // The unit is the distance between neighbours in a row: element 9 lies at x = 2 and element 10
    // at x = 1, so 300 and 100 photons give (300 * 2 + 100 * 1) / 400 = 1.75. Element 13 balances
    // element 9 and so lies at x = -2.
    double X, Y;
  } cases[] = {
      {"element 11 alone: the middle", {500}, {11}, 0, 0},
      {"9 and 13 alike", {300, 300}, {9, 13}, 0, 0},
      {"9 alone", {300}, {9}, 2, 0},
      {"weighted by the rates", {300, 100}, {9, 10}, 1.75, 0},
      {"a lower row", {200, 200}, {0, 4}, 0, -1.732},
      {"no light", {0, 0}, {9, 13}, 0, 0},
      {"channels mapped outside the array count nowhere", {300, 500, 500}, {9, 23, -1}, 2, 0},
      {"no mapped channel", {300}, {-1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRates rates(c.Photons);
    TISMCountRates v;
    EXPECT_EQ(v.Center(), QPointF(0, 0)) << "without a count-rate analysis";
    v.SetCountRateMeter(&rates.Crm);
    for (size_t i = 0; i < c.Elements.size(); ++i) {
      // Detectors count from 0 but channels from 1, in the element map as well as in the channel
      // set.
      v.SetISMChannels(static_cast<int32_t>(i) + 1, c.Elements[i]);
      v.Channels.set(i + 1);
    }
    const QPointF p = v.Center();
    EXPECT_NEAR(p.x(), c.X, 1e-5);
    EXPECT_NEAR(p.y(), c.Y, 1e-5);
  }
  // A channel outside the view's channel set does not count.
  TRates rates({300, 300});
  TISMCountRates v;
  v.SetCountRateMeter(&rates.Crm);
  v.SetISMChannels(1, 9);
  v.SetISMChannels(2, 13);
  // Channel 2 is mapped but stays out of the set. If it counted, elements 9 and 13 would cancel to
  // 0 instead of leaving 2.
  v.Channels.set(1);
  EXPECT_NEAR(v.Center().x(), 2, 1e-5);
  // The map's own range.
  EXPECT_EQ(v.GetISMChannels(1), 9);
  EXPECT_EQ(v.GetISMChannels(0), -1);
  EXPECT_EQ(v.GetISMChannels(256), -1);
  EXPECT_EQ(v.GetISMChannels(-1), -1);
  v.SetISMChannels(300, 5);  // ignored
  EXPECT_EQ(v.GetISMChannels(300), -1);
}

TEST(ISMCountRates, TheViewDrawsItsCentreInTheLeftSquare) {
  TRates rates({300});
  TISMCountRates v;
  QImage img = test::RenderView(v, QSize(300, 200));
  EXPECT_EQ(test::CountPixelsIf(img, img.rect(), IsRed), 0) << "nothing without a count-rate analysis";
  v.SetCountRateMeter(&rates.Crm);
  v.SetISMChannels(1, 9);
  v.Channels.set(1);
  img = test::RenderView(v, QSize(300, 200));
  const QRect dot = test::BoundsOf(img, IsRed);
  // The square's side is 200 and its middle 100. One unit is a fifth of the side, 40 pixels, so
  // element 9 at x = 2 lands on 100 + 2 * 40 = 180.
  EXPECT_NEAR(dot.center().x(), 180, 1);
  EXPECT_NEAR(dot.center().y(), 100, 1);
}

TEST(ISMCountRates, ThePictureOfTheArray) {
  struct Case {
    int W, H;
    // Given in the units of Center(). For y = 1.732 the dot's row is 100 - 1.732 * 40 = 30.7,
    // hence 31.
    QPointF At;
    QPoint Dot;
    int Radius;
  } cases[] = {
      {300, 200, {0, 0}, {100, 100}, 8},  // the left square of 200, circles 100, 50 and 10
      {300, 200, {2, 0}, {180, 100}, 8},
      {300, 200, {0, 1.732}, {100, 31}, 8},  // y grows upwards
      {60, 60, {0, 0}, {30, 30}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.At.x() << "," << c.At.y());
    const int side = std::min(c.W, c.H);
    const QImage img = test::Render(c.W, c.H, [&](QPainter& p) {
      DrawISMCenter(p, QRect(0, 0, side, side), static_cast<float>(c.At.x()), static_cast<float>(c.At.y()));
    });
    const QRect dot = test::BoundsOf(img, IsRed);
    EXPECT_NEAR(dot.center().x(), c.Dot.x(), 1);
    EXPECT_NEAR(dot.center().y(), c.Dot.y(), 1);
    EXPECT_NEAR(dot.width(), 2 * c.Radius + 1, 1);
    const TColor ring = StyleColors().GrayText;
    // Looks for the ring's colour in a 5 x 5 window, so that rounding of the radius or a softened
    // line does not fail the check.
    auto ringNear = [&](int x, int y) {
      return test::CountPixelsIf(img, QRect(x - 2, y - 2, 5, 5),
                                 [&](TColor p) { return test::Near(p, ring, 40); }) > 0;
    };
    const int mid = side / 2;
    for (int r : {side / 2, side / 4, side / 20})
      EXPECT_TRUE(ringNear(mid, mid - r)) << "circle of radius " << r;
    // The square's top right corner lies outside the largest circle and so gives the background
    // colour to compare with. For the 60 x 60 picture the rectangle is empty and nothing is
    // compared.
    EXPECT_EQ(
        test::CountPixels(img, QRect(side + 1, 0, c.W - side - 1, c.H), test::PixelAt(img, side - 1, 0)), 0)
        << "nothing beside the square";
  }
}

}  // namespace
}  // namespace vsk
