/*
 * Asks how many tiles in X a series should have and previews the grid over the map picture. Range
 * and MinScannerSize have to be set before Execute, which derives the smallest allowed count from
 * them. A changed count repaints the preview and updates the number of measurements. Both go
 * through GetNumTiles, which computes the grid anew from the spin box and refreshes FScanSize on
 * the way.
 */
#include "overview/gui/TilingPreviewWin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace vsk {

namespace {

constexpr int kPreviewSize = 369;

// Asks its owner for a fresh picture on each paint, so update() is enough to show a changed grid.
class TPreviewBox : public QWidget {
 public:
  TPreviewBox(TTilingPreviewWin* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
    setFixedSize(kPreviewSize, kPreviewSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, FOwner->RenderPreview());
  }

 private:
  TTilingPreviewWin* FOwner;
};

}  // namespace

TTilingPreviewWin::TTilingPreviewWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Tile measurement preview");
  resize(650, 422);
  FPB = new TPreviewBox(this, this);
  // Takes the box's size so that the picture is drawn unscaled; it stays black until the caller
  // renders into it.
  FBitmap = QImage(FPB->width(), FPB->height(), QImage::Format_RGB32);
  FBitmap.fill(Qt::black);
  FTopLabel = new QLabel(this);
  FTopLabel->setWordWrap(true);
  auto* label2 = new QLabel("Tiles in X direction: ", this);
  FXTilenum = new QSpinBox(this);
  FXTilenum->setRange(2, 1000);
  FXTilenum->setValue(2);
  auto* label3 = new QLabel("Number of Measurements:", this);
  FNumMeas = new QLabel("4", this);
  FStartButton = new QPushButton("Start", this);
  FCancelButton = new QPushButton("Cancel", this);
  FStartButton->setDefault(true);
  connect(FStartButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after FNumMeas exists, because the handler writes to it.
  connect(FXTilenum, &QSpinBox::valueChanged, this, [this] { XTilenumChange(); });

  auto* side = new QVBoxLayout;
  side->addWidget(FTopLabel);
  auto* tiles = new QHBoxLayout;
  tiles->addWidget(label2);
  tiles->addWidget(FXTilenum);
  side->addLayout(tiles);
  auto* count = new QHBoxLayout;
  count->addWidget(label3);
  count->addWidget(FNumMeas);
  side->addLayout(count);
  side->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FStartButton);
  buttons->addWidget(FCancelButton);
  side->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(FPB, 0, Qt::AlignTop);
  layout->addLayout(side, 1);
  SetIsTooBig(false);
}

void TTilingPreviewWin::SetIsTooBig(bool Value) {
  FIsTooBig = Value;
  FTopLabel->setText(
      Value ? "Selected area bigger than maximum range of scanner. Measure this area as tiling series?"
            : "Measure this area as tiling series?");
}

QPoint TTilingPreviewWin::GetNumTiles() {
  const TTilingGrid grid = TilingGridFor(Range, MinScannerSize, FXTilenum->value());
  // Tiles are square: one edge length serves both directions.
  FScanSize = {grid.Tile, grid.Tile};
  return {grid.NX, grid.NY};
}

void TTilingPreviewWin::XTilenumChange() {
  FPB->update();
  const QPoint n = GetNumTiles();
  // Widened before multiplying, since the product of two ints can exceed the int range.
  FNumMeas->setText(QString::number(qint64(n.x()) * n.y()));
}

bool TTilingPreviewWin::Execute() {
  const int nx0 = MinTilesX(Range, MinScannerSize);
  // The minimum goes first because setValue clamps to the current range, and a reused window may
  // still hold a larger minimum. The cap of 1000 is the spin box's maximum.
  FXTilenum->setMinimum(std::min(nx0, 1000));
  FXTilenum->setValue(std::min(nx0, 1000));
  // Called directly because setValue sends no signal when the number stays the same, although
  // Range may have changed since the last time.
  XTilenumChange();
  return exec() == QDialog::Accepted;
}

QImage TTilingPreviewWin::RenderPreview() {
  // Painting goes to this copy, so FBitmap keeps the map without a grid.
  QImage out = FBitmap.convertToFormat(QImage::Format_RGB32);
  // Has to come before the scaling below, which uses the FScanSize it sets.
  const QPoint n = GetNumTiles();
  // An empty Range would lead to a division by zero below.
  if (qint64(n.x()) * n.y() > 1000 || Range.Width() <= 0 || Range.Height() <= 0) return out;
  const double sx = FPB->width() / double(Range.Width());
  const double sy = FPB->height() / double(Range.Height());
  const int tw = int(std::nearbyint(sx * FScanSize.X));
  const int th = int(std::nearbyint(sy * FScanSize.Y));
  QPainter painter(&out);
  // Yellow drawn by XOR stays visible on any map and can be told from it.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(QColor(255, 255, 0), 1, Qt::SolidLine));
  for (int r = 0; r < n.y(); ++r)
    for (int c = 0; c < n.x(); ++c) {
      // Neighbouring tiles share no line, as a second XOR would erase the first. With tw = 148 the
      // first tile spans x 1 to 148 and the next starts at 149.
      const int x = c * tw + 1, y = r * th + 1, w = tw - 1, h = th - 1;
      painter.drawLine(x, y, x + w, y);
      painter.drawLine(x + w, y, x + w, y + h);
      painter.drawLine(x + w, y + h, x, y + h);
      painter.drawLine(x, y + h, x, y);
    }
  return out;
}

}  // namespace vsk
