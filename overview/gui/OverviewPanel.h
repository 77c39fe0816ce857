#pragma once
// The overview map panel: the sample rectangle of the view drawn into the map area, with the
// scanner field, the sample-stage position and the user's selections on top, and the side panel
// for the entry lists. The coordinates, the scanner and stage links and the transfer into scan
// parameters are its TOverviewMap's; the panel adds the drawing, the mouse and the tiling
// preview.

#include <QWidget>

#include <memory>
#include <vector>

#include "overview/OverviewMap.h"

namespace vsk {

class TTilingPreviewWin;

// The focusable client area: it takes arrow, Delete and Backspace keys for the panel.
class TKeyPanel : public QWidget {
 public:
  explicit TKeyPanel(QWidget* Parent);
};

class TOverviewPanel;
// Every living panel, in the order of construction (the list owns none of them): a save by one
// panel reloads the others that show the same workspace.
std::vector<TOverviewPanel*>& OverViewlist();

class TOverviewPanel : public QWidget {
 public:
  // The tiling preview shared by every panel; null: each transfer that asks declines.
  explicit TOverviewPanel(QWidget* Parent = nullptr, TTilingPreviewWin* TilingPreview = nullptr);
  ~TOverviewPanel() override;

  TOverviewMap& Map() { return *FMap; }

  // The operations the measurement frames call.
  void SetScanner(TScanner* Scanner);
  TScanner* ScannerLink() const { return FMap->ScannerLink(); }
  void SetSampleStageLink(TOverviewSampleStage* Link) { FMap->SetSampleStageLink(Link); }
  void SetViewAspect(double Aspect) { FMap->SetViewAspect(Aspect); }
  double ViewAspect() const { return FMap->ViewAspect(); }
  void SetViewRect(const TMapRect& R) { FMap->SetViewRect(R); }
  const TMapRect& ViewRect() const { return FMap->ViewRect(); }
  void SetImageScanDirection(int32_t Direction) { FMap->SetImageScanDir(Direction); }
  int32_t ImageScanDirection() const { return FMap->ImageScanDirection(); }
  void SetSelectionsEnabled(bool Point, bool Line, bool Image);
  bool EnablePointSelection = true;
  bool EnableLineSelection = true;
  bool EnableImageSelection = true;
  // Arms the left mouse button to create a selection of that kind.
  void StartMouseSelect(TSelectionStyle ASelStyle);
  TSelectionStyle LastUsedSelectionStyle() const { return FLastUsedSelectionStyle; }
  void SetOverviewMode(TOverviewMode Mode) { FMap->SetOverviewMode(Mode); }
  void SetLiveActive(bool Active) { FMap->SetLiveActive(Active); }
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode) {
    return FMap->CoordsToScanner(AStyle, ACoordMode);
  }
  // On stTile, Plan is the series the user accepted in the preview.
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode, TTilingPlan& Plan) {
    return FMap->CoordsToScanner(AStyle, ACoordMode, Plan);
  }
  void ViewRangeFromScanner() { FMap->ViewRangeFromScanner(); }
  void RedrawOverview();
  // The map of the area R drawn into Target over its full size (the tiling preview's picture).
  void DrawOverView(QImage& Target, const TMapRect& R);

  // The drawing surface.
  QWidget* MapArea() const { return FMain; }

  // Colours of the map.
  static constexpr QRgb kBackground = 0xff202020;
  static constexpr QRgb kScannerField = 0xff00c000;
  static constexpr QRgb kStageMarker = 0xffff4040;
  static constexpr QRgb kSelection = 0xff00c0ff;

 private:
  class TMapArea;
  enum TLeftMouseMode : uint8_t { lmNone, lmSelectPoint, lmSelectLine, lmSelectImage };

  void Paint(QPainter& P, const QRect& Area, const TMapRect& View, bool Current);
  void MousePress(QPoint Pos, Qt::KeyboardModifiers Mods);
  void MouseMove(QPoint Pos);
  void MouseRelease(QPoint Pos);

  std::unique_ptr<TOverviewMap> FMap;
  TTilingPreviewWin* FTilingPreview;
  TKeyPanel* FMainPanel = nullptr;
  QWidget* FMain = nullptr;
  QWidget* FBigSidePanel = nullptr;
  TLeftMouseMode FLeftMouseMode = lmNone;
  TSelectionStyle FLastUsedSelectionStyle = ssPoint;
  bool FAllowCtrlPointCreate = true;
  // The selection being drawn by a drag, or null.
  TSelectionEntry* FDragging = nullptr;
};

}  // namespace vsk
