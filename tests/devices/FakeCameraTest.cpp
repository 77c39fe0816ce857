// The camera without hardware: always listed, connects with any string, draws its test pictures.

#include "devices/FakeCamera.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace vsk {
namespace {

TEST(FakeCamera, IsAlwaysListedAndConnectsWithAnyString) {
  // Stays false when no registered class has this ident, so an empty registry fails the test
  // instead of skipping the loop's checks.
  bool listed = false;
  for (TCameraClass c : RegisteredCameraClasses())
    if (c->CameraTypeIdent() == "FakeCamera") {
      // Starts non-empty, so the check below proves that a successful listing clears the text.
      std::string error = "x";
      EXPECT_EQ(c->GetAvailableDevices(error), std::vector<std::string>{"FakeCamera"});
      EXPECT_EQ(error, "");
      listed = true;
    }
  EXPECT_TRUE(listed);

  TFakeCamera cam;
  EXPECT_FALSE(cam.IsConnected());
  EXPECT_TRUE(cam.Connect("anything at all"));
  EXPECT_TRUE(cam.IsConnected());
  EXPECT_EQ(cam.DebugText(), "Fake Camera");
  EXPECT_EQ(cam.ImageSize(), QPoint(1024, 1024));
  cam.Disconnect();
  EXPECT_FALSE(cam.IsConnected());
}

TEST(FakeCamera, FixedValuesRangesAndProperties) {
  TFakeCamera cam;
  cam.Connect("");
  const std::pair<TCamParameter, float> values[] = {{cpFramesPerSecond, 10.0f},
                                                    {cpAutoFramesPerSecond, 1},
                                                    {cpIntegrationTime, 1},
                                                    {cpAutoIntegrationTime, 1},
                                                    {cpGain, 1},
                                                    {cpAutoGain, 1},
                                                    {cpGainBoost, 0},
                                                    {cpMirrorX, 0},
                                                    {cpMirrorY, 0},
                                                    {cpROI, 0},
                                                    {cpTransferRate, 1},
                                                    {cpBinningX, 1},
                                                    {cpBinningY, 1},
                                                    {cpHardwarePixelResolution, 2.5e-5f}};
  for (const auto& [p, v] : values) {
    // 7 lies inside the reported range and differs from every expected value, so a setter that
    // stored it would be noticed.
    cam.SetValue(p, 7);  // ignored
    EXPECT_FLOAT_EQ(cam.GetValue(p), v) << int(p);
    EXPECT_EQ(cam.GetValueRange(p), (cam::TValueRange{0, 10, 1})) << int(p);
  }
  TCameraProperties expected;
  // 0x9FF has bits 0 to 8 and bit 11 set, so the properties with ordinals 9 and 10 must be absent.
  for (int bit = 0; bit < 12; ++bit)
    if ((0x9FF >> bit) & 1) expected.Include(static_cast<TCameraProperty>(bit));
  EXPECT_EQ(cam.CameraProperties(), expected);
  // Unlike the parameters above, the rectangle is kept, although cpROI itself reads 0.
  cam.SetROI(QRect(10, 20, 30, 40));
  EXPECT_EQ(cam.ROI(), QRect(10, 20, 30, 40));
}

TEST(FakeCamera, SnapshotIsGreyWithABlackX) {
  TFakeCamera cam;
  cam.Connect("");
  const auto image = cam.SnapImage();
  // Stops here without a picture, because the lines below dereference the optional.
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size(), QSize(1024, 1024));
  EXPECT_EQ(image->depth(), 32);
  const QRgb grey = qRgb(128, 128, 128), black = qRgb(0, 0, 0);
  // This point is off both diagonals: at x = 100 they pass through y = 100 and y = 923.
  EXPECT_EQ(image->pixel(100, 500), grey);
  // Both ends and one inner point of each diagonal; 300 tests (300, 300) and (723, 300).
  for (int i : {0, 300, 1023}) {
    EXPECT_EQ(image->pixel(i, i), black) << i;
    EXPECT_EQ(image->pixel(1023 - i, i), black) << i;
  }
}

TEST(FakeCamera, LiveViewShowsAWhiteXOnlyWhileLiveAndConnected) {
  struct Case {
    bool connected, live, cross;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    // A new camera for each case, so no connection or live state carries over.
    TFakeCamera cam;
    if (c.connected) cam.Connect("");
    cam.SetIsLive(c.live);
    QImage panel(256, 256, QImage::Format_RGB32);
    // Red is never an expected colour, so black below proves that the camera painted the panel
    // even when it shows no cross.
    panel.fill(Qt::red);
    {
      // The inner block destroys the painter, which ends the painting before the pixels are read.
      QPainter p(&panel);
      cam.PaintEvent(p, panel.size());
    }
    // (128, 128) is on the main diagonal; at x = 40 the diagonals pass through y = 40 and y = 215,
    // so (40, 200) shows the background.
    const QRgb centre = panel.pixel(128, 128), off = panel.pixel(40, 200);
    EXPECT_EQ(off, qRgb(0, 0, 0)) << c.connected << c.live;
    EXPECT_EQ(centre, c.cross ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << c.connected << c.live;
  }
}

}  // namespace
}  // namespace vsk
