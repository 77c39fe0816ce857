#pragma once
// The modal question before a tiling series: the area as the map draws it, the number of tiles
// in X the user chooses, the tile grid over the picture and the number of measurements. Made
// once and reused; the caller sets the area and renders the map into Bitmap() before Execute.

#include <QDialog>
#include <QImage>

#include "overview/OverviewTypes.h"
#include "overview/TilingGrid.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace vsk {

class TTilingPreviewWin : public QDialog {
 public:
  explicit TTilingPreviewWin(QWidget* Parent = nullptr);

  // Offers enough tiles for the width (at least 2) and shows the window modally; true for Start.
  bool Execute();
  // Tiles in X and Y; sets ScanSize.
  QPoint GetNumTiles();
  void SetIsTooBig(bool Value);
  bool IsTooBig() const { return FIsTooBig; }

  // The pre-rendered map of Range, of the preview's size.
  QImage& Bitmap() { return FBitmap; }
  TMapRect Range;
  TMapPoint MinScannerSize;
  TMapPoint ScanSize() const { return FScanSize; }

  QWidget* PB() const { return FPB; }
  QSpinBox* XTilenum() const { return FXTilenum; }
  QLabel* NumMeas() const { return FNumMeas; }
  QLabel* TopLabel() const { return FTopLabel; }
  QPushButton* StartButton() const { return FStartButton; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // The preview as shown: the map, and the grid unless it has more than 1000 tiles.
  QImage RenderPreview();

 private:
  void XTilenumChange();

  QImage FBitmap;
  TMapPoint FScanSize;
  bool FIsTooBig = false;
  QWidget* FPB = nullptr;
  QLabel* FTopLabel = nullptr;
  QSpinBox* FXTilenum = nullptr;
  QLabel* FNumMeas = nullptr;
  QPushButton* FStartButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};

}  // namespace vsk
