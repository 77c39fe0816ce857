/*
 * Follows the drawing resources through one life cycle: a colour scheme is stored, start-up reads
 * it and builds the scales and icons, and shut-down frees them and writes the settings back. The
 * settings lie in a temporary folder named by environment variables, and the state that the whole
 * process shares is put back after the test.
 */
#include "foundation/draw/SharedImages.h"

#include <gtest/gtest.h>

#include "foundation/ColorSchemes.h"
#include "platform/registry/Registry.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::PixelAt;

class SharedImages : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ended the test early, so later tests in this program find
  // scheme 0 and the default link colour.
  void TearDown() override {
    SetColorSchemeIndex(0);
    SetLinkColor(DefaultLinkColor);
    MakeColors(0);
  }
  // Must stay before the two variables: members are built in the order of declaration, and both
  // take their path from this folder.
  test::TempFolder FTemp;
  test::ScopedEnv FUser{"XDG_CONFIG_HOME", (FTemp / "user").c_str()};
  test::ScopedEnv FSystem{"XDG_CONFIG_DIRS", (FTemp / "system").c_str()};
};

TEST_F(SharedImages, StartUpMakesEveryResourceAndShutDownFreesThem) {
  {
    auto key = RegistryKey::OpenWrite(rrCurrentUser, ColorSettingsKey);
    // Scheme 1 and not 0, so that the index read at start-up differs from the one TearDown
    // restores. The block closes the key before start-up reads it.
    ASSERT_TRUE(key && key->WriteInteger("ColorSchemeIndex", 1));
  }
  // Puts in another value, so the next check shows that start-up set the colour and did not just
  // leave it.
  SetLinkColor(0);
  StartUpDrawingResources();
  EXPECT_EQ(clLinkColor(), DefaultLinkColor);  // no link colour stored: the default
  EXPECT_EQ(ColorSchemeIndex(), 1);
  EXPECT_EQ(Rainbow(), ColorSchemes()[1].FalseColor);

  // The table holds references to the shared strips, so it is filled after start-up and must not
  // be used after shut-down.
  struct Case {
    const char* name;
    const QImage& strip;
    TColor at0, at200;
  } cases[] = {
      {"grey", GrayScaleBitmap(), clBlack, RGBToColor(200, 200, 200)},
      {"red", RedScaleBitmap(), clBlack, RGBToColor(200, 0, 0)},
      {"green", GreenScaleBitmap(), clBlack, RGBToColor(0, 200, 0)},
      {"blue", BlueScaleBitmap(), clBlack, RGBToColor(0, 0, 200)},
      {"cyan", CyanScaleBitmap(), clBlack, RGBToColor(0, 200, 200)},
      {"magenta", MagentaScaleBitmap(), clBlack, RGBToColor(200, 0, 200)},
      {"yellow", YellowScaleBitmap(), clBlack, RGBToColor(200, 200, 0)},
      {"rainbow", RainbowScaleBitmap(), 0xFF8080, Colors()[200]},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.strip.size(), QSize(256, 1)) << c.name;
    EXPECT_EQ(PixelAt(c.strip, 0, 0), c.at0) << c.name;
    // In the single-colour scales the column number is the channel value: column 200 of the red
    // strip is (200, 0, 0).
    EXPECT_EQ(PixelAt(c.strip, 200, 0), c.at200) << c.name;
  }
  EXPECT_EQ(PixelAt(RainbowScaleBitmap(), 255, 0), 0x00FFFFu);  // scheme 1 ends yellow

  for (TLockStyle s : {lsLock, lsEye, lsPin, lsPinDisabled}) {
    EXPECT_EQ(LockStyleImage(s, true).size(), QSize(64, 64)) << int(s);
    EXPECT_NE(LockStyleImage(s, true), LockStyleImage(s, false)) << int(s);
  }
  // The close icon has a single look, unlike the lock, eye and pin icons above.
  EXPECT_EQ(LockStyleImage(lsClose, true), LockStyleImage(lsClose, false));
  EXPECT_EQ(LockStyleImage(lsSettings, false).size(), QSize(64, 64));
  EXPECT_NE(LockStyleImage(lsSettings, true), LockStyleImage(lsClose, true));
  EXPECT_EQ(DragDropBitmap().size(), QSize(32, 32));
  EXPECT_EQ(AddArrBitmap().size(), QSize(32, 32));
  EXPECT_EQ(RemArrBitmap().size(), QSize(32, 32));

  // Gives shut-down a link colour that was never stored before, so finding it under the key proves
  // that it was written.
  SetLinkColor(0x0000C0);
  ShutDownDrawingResources();
  EXPECT_TRUE(GrayScaleBitmap().isNull());
  EXPECT_TRUE(LockStyleImage(lsLock, true).isNull());
  EXPECT_TRUE(Rainbow().empty());
  auto key = RegistryKey::OpenRead(rrCurrentUser, ColorSettingsKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadInteger("ColorSchemeIndex"), 1);
  EXPECT_EQ(key->ReadInteger("LinkColor"), 0x0000C0);
}

}  // namespace
}  // namespace vsk
