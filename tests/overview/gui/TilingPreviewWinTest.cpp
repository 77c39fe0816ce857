// The tiling preview: the tiles it offers for an area, the count of measurements, the grid it
// draws over the map's picture, and its answer.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "overview/gui/TilingPreviewWin.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

// Drives the preview window in two ways: through its modal Execute, with a callback that reads the
// widgets and presses a button, and directly through RenderPreview without showing it. The map
// picture is filled with black beforehand, so yellow pixels can only come from the grid. Areas and
// field sizes are given to the window in metres.
constexpr QRgb kYellow = 0xffffff00;

int CountColour(const QImage& img, QRgb c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
  return n;
}

TEST(TilingPreviewWin, OffersTilesAndCountsTheMeasurements) {
  struct Case {
    const char* Name;
    float W, H;    // µm
    int SetTiles;  // 0: keep the offered count
    // Also expected as the spin box's minimum. It is the width divided by the field, rounded up,
    // but at least 2: 250 / 100 gives 3, and 60 / 100 still gives 2.
    int Offered;
    // Tiles are square, so the rows follow from the tile width. 250 µm in 3 tiles is 83.3 µm each,
    // 100 µm then needs 2 rows, and 3 x 2 = 6.
    const char* Count;
    bool Grid;
    bool Start;
  } cases[] = {
      {"250 x 100 µm, offered", 250, 100, 0, 3, "6", true, true},
      {"250 x 100 µm, 5 tiles", 250, 100, 5, 3, "10", true, false},
      {"narrower than a field", 60, 80, 0, 2, "6", true, true},
      {"40 x 30 tiles: count, no grid", 4000, 3000, 40, 40, "1200", false, true},
  };
  TTilingPreviewWin win;
  for (const Case& c : cases) {
    win.Bitmap().fill(Qt::black);
    win.SetIsTooBig(true);
    win.Range = {0, 0, c.W * 1e-6f, c.H * 1e-6f};
    win.MinScannerSize = {100e-6f, 100e-6f};
    int offered = 0;
    QString count;
    QImage preview;
    // Has to be set up before Execute, which returns only after the callback has clicked a button.
    WhenModalShown([&](QWidget*) {
      // Read before the case sets its own number, while the count and the preview are taken after
      // it.
      offered = win.XTilenum()->value();
      EXPECT_EQ(win.XTilenum()->minimum(), c.Offered) << c.Name;
      if (c.SetTiles > 0) win.XTilenum()->setValue(c.SetTiles);
      count = win.NumMeas()->text();
      preview = Grab(*win.PB());
      SaveRender(Grab(win), std::string("tiling_preview_") + std::to_string(c.Offered));
      QTest::mouseClick(c.Start ? win.StartButton() : win.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(win.Execute(), c.Start) << c.Name;
    EXPECT_EQ(offered, c.Offered) << c.Name;
    EXPECT_EQ(count, c.Count) << c.Name;
    EXPECT_EQ(CountColour(preview, kYellow) > 0, c.Grid) << c.Name;
  }
  // The flag is still true from the last case.
  EXPECT_EQ(win.TopLabel()->text(),
            "Selected area bigger than maximum range of scanner. Measure this area as tiling series?");
  win.SetIsTooBig(false);
  EXPECT_EQ(win.TopLabel()->text(), "Measure this area as tiling series?");
  EXPECT_EQ(win.XTilenum()->maximum(), 1000);
  EXPECT_EQ(win.windowTitle(), "Tile measurement preview");
}

TEST(TilingPreviewWin, DrawsTheGridOfTheChosenTiles) {
  TTilingPreviewWin win;
  win.Bitmap().fill(Qt::black);
  // 300 x 100 µm in 3 tiles of 100 µm, the area squeezed into the square picture: tiles of
  // 123 x 369 pixels side by side.
  win.Range = {0, 0, 300e-6f, 100e-6f};
  win.MinScannerSize = {100e-6f, 100e-6f};
  win.XTilenum()->setValue(3);
  // The height is exactly one tile, so float rounding must not add a second row.
  EXPECT_EQ(win.GetNumTiles(), QPoint(3, 1));
  EXPECT_NEAR(win.ScanSize().X * 1e6, 100, 1e-3);
  const QImage img = win.RenderPreview();
  EXPECT_EQ(img.pixel(60, 1), kYellow) << "top edge of the first tile";
  EXPECT_EQ(img.pixel(123, 100), kYellow) << "right edge of the first tile";
  EXPECT_EQ(img.pixel(124, 100), kYellow) << "left edge of the second tile";
  EXPECT_EQ(img.pixel(60, 100), qRgb(0, 0, 0)) << "inside a tile the map shows";
  // Inside the third tile, which starts at x = 246.
  EXPECT_EQ(img.pixel(300, 200), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace vsk::test
