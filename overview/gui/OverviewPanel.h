#pragma once
// The overview map panel: the sample rectangle of the view drawn into the map area, with the
// scanner field, the sample-stage position and the user's selections on top, and the side panel
// for the entry lists. The coordinates, the scanner and stage links and the transfer into scan
// parameters are its TOverviewMap's; the panel adds the drawing, the mouse and the tiling
// preview.

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overview/OverviewMap.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

namespace vsk {

class TControlDragObject;
class TTrackEditForm;
class TValueEditForm;
class TTilingPreviewWin;
class TLiveViewBase;
class TOverviewLiveMenu;
class TWheelPaintBox;
namespace overview {
class TBaseEntry;
class TMeasEntry;
class TObjectEntry;
class TOverviewMenu;
class TScalableEntry;
}  // namespace overview

// Which entry images one painting pass of the map draws.
enum TDrawItem : uint8_t { diOverlayImages, diScanImages };
using TDrawItems = TEnumSet<TDrawItem, uint8_t>;
// The map border at which an out-of-view arrow stands.
enum TOverviewEdge : uint8_t { oeNone, oeBottom, oeTop, oeLeft, oeRight };
enum TLeftMouseFunction : uint8_t { lmfNone, lmfEditPoint, lmfEditScale, lmfEditScanner };

// The focusable client area: it takes arrow, Delete and Backspace keys for the panel.
class TKeyPanel : public QWidget {
 public:
  explicit TKeyPanel(QWidget* Parent);
  std::function<void(int Key)> OnKeyDown;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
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
  // The view around every entry's object; without any object it stays. Neither clamped to the
  // scanner's reach nor told to the frames: it only shows what is stored.
  void ResetViewRange();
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
  // Live display: on, the live images restart and the timer redraws them every 100 ms; off, one
  // last redraw with all icons.
  void SetLiveActive(bool Value);
  bool LiveActive() const { return FMap->LiveActive(); }

  // The live images of the last measurement: a visible one joins the icon list (answers its
  // index), a hidden one runs unlisted (answers -1); the panel or its list owns them.
  int32_t AddLiveImage(std::unique_ptr<TLiveViewBase> AImage, bool IsVisible);
  void ClearLiveImages();
  int32_t GetLiveItemIndex() const;
  void SetLiveItemIndex(int32_t Value);
  int32_t GetLiveImageCount() const;
  TLiveViewBase* GetLiveImage(int32_t Idx) const;
  int32_t GetHiddenImageCount() const { return int32_t(HiddenLiveList.size()); }
  TLiveViewBase* GetHiddenImage(int32_t Idx) const;
  bool IsLiveViewValid(const TLiveViewBase* AImage) const;
  // One tick of the live timer.
  void LiveTimerEvent();
  void LiveViewDblClicked(TLiveViewBase* Sender);
  void BackToLiveViewClick();
  void CheckBackToLiveView();
  // A live image asks to leave live display: back to the map, and the click that asked is
  // given to the map.
  void SwitchBackFromLiveView();
  TOverviewLiveMenu* LiveMenu() const { return FLiveMenu; }
  QPushButton* BackToLiveViewButton() const { return FBackToLiveView; }
  QLabel* MeasurementNameLabel() const { return FMeasurementNameLabel; }
  // The paint box placed in the map area while live display shows, or null.
  QWidget* CurLiveDraw() const { return FCurLiveDraw; }
  QTimer& LiveTimer() { return FLiveTimer; }
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode) {
    return FMap->CoordsToScanner(AStyle, ACoordMode);
  }
  // On stTile, Plan is the series the user accepted in the preview.
  TScanTransferResult CoordsToScanner(TSelectionStyle AStyle, TCoordsMode ACoordMode, TTilingPlan& Plan) {
    return FMap->CoordsToScanner(AStyle, ACoordMode, Plan);
  }
  void ViewRangeFromScanner() { FMap->ViewRangeFromScanner(); }
  void RedrawOverview();

  // The measurement entries: the list owns them; the current one is drawn over a veil.
  int32_t GetMeasEntryCount() const;
  overview::TMeasEntry* GetMeasEntry(int32_t Idx) const;
  int32_t GetItemIndex() const;
  void SetItemIndex(int32_t Value);
  // Appends an entry read from the overview file and fits the view to it; answers its index.
  int32_t InternalAddMeasEntry(std::unique_ptr<overview::TMeasEntry> BE);
  // Adds a freshly stored measurement at the top, selects it as the live measurement, saves the
  // overview file and reloads the other panels of the workspace; answers 0.
  int32_t AddMeasEntry(std::unique_ptr<overview::TMeasEntry> AMeasEntry);
  // The first entry of exactly that name, else -1.
  int32_t IndexByName(const std::string& AName) const;
  // Adds the workspace's measurement folder unless it is listed already.
  bool CheckNewMeasurement(const std::string& ADirName);
  void SetCurrentMeasurement(overview::TMeasEntry* Value);
  void SelectEntry(overview::TBaseEntry* BE);
  void RefreshSubMenu();
  // Every other panel of the same workspace reloads the file.
  void UpdateOtherOverViews();
  // The close button of an entry of either list: asks, refuses or deletes with the files.
  void EntryClose(overview::TBaseEntry* Sender);
  // The overview file and its 128 x 128 picture; false when nothing was written.
  bool SaveToHD();
  void LoadFromHD();
  // The last load read only part of the file: saves are refused until the next full load.
  bool SavingBlockedByPartialLoad() const { return FPartialLoad; }
  overview::TMeasEntry* LiveMeasurement() const { return FLiveMeasurement; }

  std::string BaseFolder;
  bool BlockSaving = false;
  bool IsSaving = false;
  bool BlockSwitchMode = false;
  std::function<void(TOverviewPanel*)> OnActiveEntryChanged;
  std::function<void(TOverviewPanel*)> OnDeleteCurrentMeasurement;
  std::function<void(overview::TObjectEntry*)> OnAnalysisStart;

  overview::TOverviewMenu* MainMenu() const { return FMainMenu; }
  overview::TOverviewMenu* SubMenu() const { return FSubMenu; }
  // The colour-scaled result whose scale is drawn under the map and whose limits the user sets
  // there, or null.
  overview::TScalableEntry* ScaleEntry() const { return FScaleEntry; }
  // The previous one's pixel values are let go; the entry is taken only when it is enabled, is
  // colour-scaled and its pixel values load.
  void SetScaleEntry(overview::TObjectEntry* Entry);

  // Painting. The whole panel into the paint box's client area.
  void MainDrawEvent(QPainter& Canvas, const QRect& ClientRect);
  // Clears ARect, draws frame, ticks and labels; ARect becomes the map rectangle.
  void PaintAxisToCanvas(QPainter& Canvas, QRect& ARect);
  float CalcAxisIncrement(float Range) const;
  // The map of the view scaled to ARect, then ruler and cross-hair. The screen passes
  // SetClickRects, exports and previews do not.
  void DrawOverView(QPainter& Canvas, const QRect& ARect, bool SetClickRects);
  // The map of the area R drawn into Target over its full size (the tiling preview's picture).
  void DrawOverView(QImage& Target, const TMapRect& R);
  // One pass onto a canvas of Size pixels; true when an entry bitmap was painted.
  bool PaintToCanvas(QPainter& Canvas, QSize Size, TDrawItems Items, bool SetClickRects);
  void DrawOutOfViewMarker(QPainter& Canvas, QSize Size, int X, int Y, TOverviewEdge Edge);
  void DrawScaleBar(QPainter& Canvas, const QRect& ARect, bool SetClickRect);
  void DrawOverlayMarker(QPainter& Canvas);
  void DrawScalebars(QPainter& Canvas, const QRect& ARect);
  // "Save current view as Image".
  void SaveViewAsImageEvent();
  // The map only, at the size of the last drawing area.
  QImage RenderViewImage();
  // The save dialog of the view image; tests answer it. Empty: the standard dialog asks.
  static std::function<std::optional<std::string>()> OnSaveImageDialog;

  // The text of the map's labels; the default follows the screen's height.
  QFont LabelFont;
  uint32_t FOverlay = 127;
  bool FDrawGrayLayer = true;
  bool FScannerChangesCameraRect = false;
  bool FDrawCameraPosAsCross = false;
  bool FShowLineal = false;
  bool FShowCoords = false;
  bool IsDragging = false;
  QImage FDragBackBitmap;
  TLeftMouseFunction FLeftMouseDown = lmfNone;
  QPoint FCurCoord, FStartMouse;
  TMapRect FStartReal;
  QPointF FScalePos{0.1, 0.9};
  QAction* MenuShowBorders() const { return FMenuShowBorders; }
  QAction* MenuSaveViewAsImage() const { return FMenuSaveViewAsImage; }

  // Written by the painting: the hit areas of the mouse handling (panel pixels).
  int32_t TH = 0;
  float XIncrement = 0, YIncrement = 0;
  QRect LeftRect, TopRect, WidthRect, HeightRect, OverlayRect{QPoint(-1, -1), QPoint(-1, -1)}, FScaleRect,
      FCameraClickRect;
  bool FOverlayVisible = false;

  // The drawing surface.
  QWidget* MapArea() const { return FMain; }

  // The user's mouse, wheel and keys on the map (paint-box pixels).
  void MainMouseWheel(QPoint Pos, int Delta);
  // Delete and Backspace delete the current selection of the last used kind unless
  // OnSelectionDelete clears AllowDelete; Up and Down step through that kind's list.
  void MainKeyDownEvent(int Key);
  std::function<void(TSelectionStyle Style, bool& AllowDelete)> OnSelectionDelete;
  // Ctrl and the left button: true creates a point, false starts the ruler.
  void SetAllowCtrlPointCreate(bool Value) { FAllowCtrlPointCreate = Value; }
  int32_t NumScrollSnaps() const { return FNumScrollSnaps; }
  bool Panning() const { return FMiddleMouseDown; }

  // The map's pop-up menu: its commands act at FCurCoord, where the right click happened.
  // The editor of a view label or of a selection's size label clicked last, while it is open;
  // its value applies to the view or to that selection.
  TValueEditForm* PositionValueEditor() const;
  // The overlay's transparency track, while it is open.
  TTrackEditForm* OverlayEditor() const;
  // A double click on the camera marker while the scanner moves it.
  std::function<void(TOverviewPanel*)> OnCameraDblClick;
  // The relative place of the XZ cut across the view's height and of the YZ cut across its width.
  float XZCut() const { return FMap->XZCut; }
  float YZCut() const { return FMap->YZCut; }
  // Any drag of the program begins or ends: an entry's drag shows the drop hint over the map.
  void StartedDragging(TControlDragObject* Sender);
  void StoppDragging(TControlDragObject* Sender);
  // An entry dropped on the map: the view zooms to it.
  bool AcceptsDrop(const TControlDragObject* Source) const;
  void MainDragDropEvent(TControlDragObject* Source);
  QMenu* PopupMenu() const { return FPopupMenu; }
  // Screen position of the cursor when the pop-up menu opened: "What is here?" opens there.
  QPoint PopupMouse;
  void MainPopupEvent();
  void WhatsHereClick();
  void GoHereClick();
  void CenterOnSelPntClick();
  void MoveSelPntHere();
  void CenterOnSelRectClick();
  void MoveSelRectHere();
  QAction *MenuWhatsHere = nullptr, *MenuGoHere = nullptr, *MenuCenterOnSelPnt = nullptr,
          *MenuMoveSelPntHere = nullptr, *MenuCenterOnSelRect = nullptr, *MenuMoveSelRectHere = nullptr;

  // Colours of the map.
  static constexpr QRgb kStageRange = 0xff008000;
  static constexpr QRgb kMarkerOrange = 0xffff5616;

 private:
  class TMapArea;
  enum TLeftMouseMode : uint8_t { lmNone, lmSelectPoint, lmSelectLine, lmSelectImage, lmXZCut, lmYZCut };

  void MeasIndexChange();
  void SubIndexChange();
  void LiveItemIndexChange();
  // Shows the map or the selected live image in the map area, as the mode says.
  void ShowModeArea();
  void EntryChanged();
  void EntryDblClicked(overview::TBaseEntry* Sender);
  void DeleteMeasurement(overview::TMeasEntry* E);
  void DeleteAnalysis(overview::TObjectEntry* O);
  // After a change of the lists: repaint, save and reload the other panels.
  void ListsChanged();
  void DrawXAxis(QPainter& Canvas);
  void DrawYAxis(QPainter& Canvas);
  void DrawAxis(QPainter& Canvas, bool X);
  // The arrow towards a selection at panel pixel A outside the view.
  void DrawArrowTowards(QPainter& Canvas, QSize Size, QPoint A);
  void MousePress(QPoint Pos, Qt::MouseButton Button, Qt::KeyboardModifiers Mods);
  void MouseMove(QPoint Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods);
  void MouseRelease(QPoint Pos, Qt::MouseButton Button);
  void MouseLeave();
  void BuildPopupMenu();
  // The label editors: V is the TValueEntry the label shows.
  void ClickToPositionValue(const QRect& Label, int V);
  void PositionValueApplied(TValueEditForm* Sender);
  // The size editor of the rectangle's width or height label, at the click.
  void ClickToPositionValueSVE(QPoint Pt, TSelectionValueEntry SVE, TSelectionEntry* Entry);
  void PositionValueAppliedSVE(TValueEditForm* Sender);
  void OverlayOpenClick(const QRect& Label);
  void MainDblClick(QPoint Pos);
  // The cursor the mouse shows over the map with no button held.
  Qt::CursorShape CursorAt(QPoint Pos) const;
  // The cut line's pixel row (XZ) or column (YZ) on the map.
  int32_t CutLinePixel(bool XZ) const;
  // Moves the stage there, or without a stage the linked scanner at its current Z (waiting up
  // to 10 s for it), then repaints.
  void MoveToSamplePosition(TMapPoint Target, bool ReenableJoystick);

  std::unique_ptr<TOverviewMap> FMap;
  overview::TOverviewMenu* FMainMenu = nullptr;
  overview::TOverviewMenu* FSubMenu = nullptr;
  overview::TScalableEntry* FScaleEntry = nullptr;
  QAction* FMenuShowBorders = nullptr;
  QAction* FMenuSaveViewAsImage = nullptr;
  overview::TMeasEntry* FLiveMeasurement = nullptr;
  TOverviewLiveMenu* FLiveMenu = nullptr;
  std::vector<std::unique_ptr<TLiveViewBase>> HiddenLiveList;
  std::map<TLiveViewBase*, TWheelPaintBox*> FLiveBoxes;
  QTimer FLiveTimer;
  uint32_t LastIconUpdate = 0;
  QPushButton* FBackToLiveView = nullptr;
  QLabel* FMeasurementNameLabel = nullptr;
  QWidget* FCurLiveDraw = nullptr;
  bool FPartialLoad = false;
  TTilingPreviewWin* FTilingPreview;
  TKeyPanel* FMainPanel = nullptr;
  QWidget* FMain = nullptr;
  QWidget* FBigSidePanel = nullptr;
  TLeftMouseMode FLeftMouseMode = lmNone;
  TSelectionStyle FLastUsedSelectionStyle = ssPoint;
  bool FAllowCtrlPointCreate = true;
  // The selection being drawn by a drag, or null.
  TSelectionEntry* FDragging = nullptr;
  bool FMiddleMouseDown = false;
  int32_t FNumScrollSnaps = 0;
  QMenu* FPopupMenu = nullptr;
  QPointer<QWidget> FValueEdit;    // a TValueEditForm
  QPointer<QWidget> FOverlayEdit;  // a TTrackEditForm
  // The selection whose size the open size editor sets.
  TSelectionEntry* FValueEditEntry = nullptr;
  // Where in the scale bar the left button took it.
  QPoint FScaleGrabPt;
  // The selection whose handle the left button holds, the handle, and the pixels between the
  // click and the selection's left edge.
  TSelectionEntry* FGrabbed = nullptr;
  THitResult FEditBorder = hrNone;
  int32_t FLeftMouseOffset = 0;
  // True when the press was taken: a handle grabbed, or a size label's editor opened.
  bool GrabSelection(QPoint Pos);
  void MoveGrabbed(QPoint Pos);
};

}  // namespace vsk
