#pragma once
// The image display of the imaging analysis windows: one or more image sets shown as a grid of
// views (pictures with caption, legends, caption buttons and a scale bar), zoom, the in-place
// editor of legend limits, and the bitmap exports of the active view; beside the grid the
// parameter selector, above it the tool bar, below it the list of minimised views.

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ExportItems.h"
#include "foundation/gui/DragDrop.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImgParameterList.h"
#include "ui/image/Representation.h"

class QMenu;
class QScrollBar;

namespace vsk {

// One image set shown by the viewer; the frames belong to the owner.
class TImageData {
 public:
  TImageData(int32_t PixX, int32_t PixY, double APixResol) : FPixX(PixX), FPixY(PixY), FPixResol(APixResol) {}
  int32_t PixX() const { return FPixX; }
  int32_t PixY() const { return FPixY; }
  double PixResol() const { return FPixResol; }
  void SetPixResol(double v) { FPixResol = v; }
  TImageFrames* Frames() const { return FFrames; }
  void SetFrames(TImageFrames* v) { FFrames = v; }
  int32_t ActiveFrame() const { return FFrames ? FFrames->ActiveFrame() : -1; }
  void SetActiveFrame(int32_t v) {
    if (FFrames) FFrames->SetActiveFrame(v);
  }
  // A negative index gives the integrated frame, one beyond the frames null.
  TImageFrame* GetIndexedFrame(int32_t Index) const;
  // 0: same size; -1: same height, other width; -2: other height.
  int32_t IsCompatible(const TImageData& Other) const;

 private:
  int32_t FPixX, FPixY;
  TImageFrames* FFrames = nullptr;
  double FPixResol;
};

// A small button drawn inside a view's caption.
class TRepButton {
 public:
  virtual ~TRepButton() = default;
  virtual void Draw(QPainter& p);
  bool ProcessMouseDown(int32_t X, int32_t Y, Qt::MouseButtons buttons);
  bool ProcessMouseMove(int32_t X, int32_t Y);
  bool ProcessMouseUp(int32_t X, int32_t Y);
  bool Down() const { return FIsDown != FInvert; }
  bool Hot() const { return FHot; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  void SetButtonRect(const TRepRect& r) { FButtonRect = r; }
  const TRepRect& ButtonRect() const { return FButtonRect; }
  // The fill colour of the current state.
  QColor FillColor() const;

 protected:
  bool FInvert = false, FIsDown = false, FIsStatus = false, FEnabled = true, FHot = false;
  QColor FGlyphColor;
  TRepRect FButtonRect;
};

class TRepMin : public TRepButton {
 public:
  void Draw(QPainter& p) override;
};

class TRepClose : public TRepButton {
 public:
  void Draw(QPainter& p) override;
};

// The view's menu: three bars; enabled only where the view offers deconvolution settings.
class TRepMenu : public TRepButton {
 public:
  void Draw(QPainter& p) override;
};

// The scale lock of one legend: shows whether its output parameter keeps fixed limits.
class TRepLock : public TRepButton {
 public:
  void Draw(QPainter& p) override;
  const TOutputParam* OutputParam() const { return FOutputParam; }
  void SetOutputParam(const TOutputParam* v) { FOutputParam = v; }
  // Also without an output parameter.
  bool IsLocked() const;

 private:
  const TOutputParam* FOutputParam = nullptr;
};

// Borderless in-place number editor; every open one hears of presses elsewhere in the program.
class TSimpleValEdit : public QLineEdit {
 public:
  explicit TSimpleValEdit(QWidget* parent);
  ~TSimpleValEdit() override;
  void SetFloatValue(double x);
  double FloatValue() const { return FFloatValue; }
  // The user changed the text since the value was set.
  bool TextChanged() const { return FTextChanged; }
  void SetOnAcceptValue(std::function<void(TSimpleValEdit&)> f) { FOnAcceptValue = std::move(f); }
  void Accept();
  void Decline();
  // A press at global position `pos`: one outside the editor accepts it.
  void PressElsewhere(const QPoint& pos);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Finish(bool accept);
  double FFloatValue = 0, FOrgVal = 0;
  bool FTextChanged = false, FEditing = false;
  std::function<void(TSimpleValEdit&)> FOnAcceptValue;
};

class TImageViewer;
class TParameterSelector;
class TSelectableObject;
class TDVToolBar;
class TAlignedGlowButton;

// The panel the grid is painted on; it shows the drop regions while a parameter is dragged.
class TViewPanel : public TDropTargetPanel {
 public:
  TViewPanel(TImageViewer& viewer, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  TImageViewer& FViewer;
};

class TImageViewer : public QWidget, public TRepresentationHost, public IExportingControl {
 public:
  explicit TImageViewer(QWidget* parent = nullptr);
  ~TImageViewer() override;

  // 0, or the compatibility code against the first image (the viewer stays unchanged).
  int32_t AddImage(TImageData* ImageData);
  void RemoveImage(TImageData* ImageData);
  void Clear();
  TRepresentation* NewRepresentation(const std::string& Title, bool IsFixed);
  TRepresentation* NewSingleParRepresentation(TImageLayer* ALayer);
  TRepresentation* GetRespresentation(int32_t Idx) const;
  int32_t NumRepresentations() const { return static_cast<int32_t>(FRepresentations.size()); }
  int32_t NumSingleParRepresentations() const {
    return static_cast<int32_t>(FSingleParRepresentations.size());
  }
  TRepresentation* GetActiveRepresentation() const { return GetRespresentation(FActiveRep); }
  TImageData* GetImage(int32_t Idx) const;
  int32_t GetPixX() const;
  int32_t GetPixY() const;
  double GetPixResol() const;
  void UpdateRepresentations(const TOutputParam* OutputParam);
  void DoPaint();
  void Minimize(int32_t Index, bool Minimized);
  void MinAll() { SetAllMinimized(true); }
  void MaxAll() { SetAllMinimized(false); }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);

  void GetZoom(int32_t& cx, int32_t& cy, int32_t& vpx, int32_t& vpy, double& factor) const;
  void SetZoom(int32_t cx, int32_t cy, int32_t vpx, int32_t vpy, double factor);
  // One wheel step at a view-panel point: in (>0) or out (<0) by 1.1, kept within 1..10.
  void WheelZoom(int32_t X, int32_t Y, int32_t steps);
  double ZoomFactor() const { return FZoomFactor; }
  double ScaleBarUm() const { return FScaleBar_um; }
  int32_t ScalebarWidth() const { return FScalebarWidth; }
  bool IsIconMode() const { return FIsIconMode; }
  int32_t WidthViewport() const { return FWidthViewport; }
  int32_t HeightViewport() const { return FHeightViewport; }

  // Exports of the view last pressed (or the first shown); false, with a message in `error`,
  // when there is no view.
  bool ExportBmp(const QString& fileName, QString* error = nullptr);
  bool ExportBmpToClip(QString* error = nullptr);
  // The picture the exports take, null without a view.
  const QImage* ExportPixelMap() const;

  void SetOnIsChanged(std::function<void()> f) { FOnIsChanged = std::move(f); }
  void SetOnLogOutput(std::function<void(uint8_t, const std::string&)> f) { FOnLogOutput = std::move(f); }
  TViewPanel* View() const { return FView; }
  TSimpleValEdit* LegendEdit() const { return FEdit; }
  // Lays the grid out again (usually left to painting).
  void Scale();

  // ---- parameter selector, tool bar, minimise list, drags, exports (ViewerFrame.cpp) ----
  TParameterSelector* ParameterSelector() const { return FParameterSelector; }
  void ExpandAnalysis(const std::string& AnalysisName);
  bool GetSuppressParSelUpd() const;
  void SetSuppressParSelUpd(bool v);
  // The single-layer view `i` (the selector's thumbnails), null outside.
  TRepresentation* GetSingleParRepresentation(int32_t i) const;
  QWidget* ClientPanel() const { return FClientPnl; }
  TDVToolBar* ToolBar() const { return FToolBar; }
  TAlignedGlowButton* SecBtn() const { return FSecBtn; }
  TAlignedGlowButton* ROIBtn() const { return FROIBtn; }
  TAlignedGlowButton* AdvancedBtn() const { return FAdvancedBtn; }
  TAlignedGlowButton* ReassignBtn() const { return FReassignBtn; }
  TAlignedGlowButton* MinAllBtn() const { return FMinAll; }
  TAlignedGlowButton* MaxAllBtn() const { return FMaxAll; }
  // The ROI tools' menu: its actions carry the TROISelectionMode as data (0: not a tool).
  QMenu* ROIPopup() const { return FROIPopup; }
  QMenu* ExportMenu() const { return FExportMenu; }
  QWidget* MinimizeList() const { return FMinimizeList; }
  QScrollBar* ScrollVert() const { return FScrollVert; }
  void SetAdvancedVisible(bool v);
  void SetReassingmentVisible(bool v);
  void SetHideROIBtn(bool v);
  bool IsDataSource() const { return FIsDataSource; }
  // A viewer that is only a source of drags shows neither tool bar nor minimise list.
  void SetIsDataSource(bool v);
  bool HasLockButtons() const { return FHasLockButtons; }
  void SetHasLockButtons(bool v);
  bool GetSecBtnDown() const;
  void SetSecBtnDown(bool v);
  void SetOnAdvanced(std::function<void(TImageViewer&)> f) { FOnAdvanced = std::move(f); }
  void SetOnReassign(std::function<void(TImageViewer&)> f) { FOnReassign = std::move(f); }
  // The caption buttons of view `Idx`: minimise, close, menu, then one lock per layer.
  std::vector<TRepButton*> RepButtons(int32_t Idx) const;

  // What the next drag carries (not owned); the selector and a press on a view set it, the end
  // of the drag forgets it.
  TSelectableObject* DraggedSelectable() const { return FDraggedSelectable; }
  void SetDraggedSelectable(TSelectableObject* v) { FDraggedSelectable = v; }
  // Drags the layers of a view: they can make a new view or join another.
  void DragRepresentation(TRepresentation* rep);
  // Sets up the drop regions and runs the drag of DraggedSelectable.
  void ViewStartDrag();
  void ViewEndDrag();
  // The drag image: the thumbnails of the dragged parameters, stacked.
  void GetDragBitmap(QImage& bitmap) const;

  // Values of every layer of every view at image pixel (X, Y), handed to the owner with the
  // pixel.
  void SetScreenReaderParameters(int32_t X, int32_t Y);
  const TImgParameterList& ScreenReadList() const { return FScreenReadList; }

  // The export dialog for this viewer.
  void ExportClick();
  const std::string& ExportFileName() const { return FExportFileName; }
  void SetExportFileName(std::string v) { FExportFileName = std::move(v); }
  TExportEvent OnExportBitmap() const { return ExportHandler("bmp"); }
  void SetOnExportBitmap(TExportEvent f) { SetExportHandler("bmp", std::move(f)); }
  TExportEvent OnExportSvg() const { return ExportHandler("svg"); }
  void SetOnExportSvg(TExportEvent f) { SetExportHandler("svg", std::move(f)); }
  TExportEvent OnExportPNG() const { return ExportHandler("png"); }
  void SetOnExportPNG(TExportEvent f) { SetExportHandler("png", std::move(f)); }
  TExportEvent OnExportOMETiff() const { return ExportHandler("tif"); }
  void SetOnExportOMETiff(TExportEvent f) { SetExportHandler("tif", std::move(f)); }
  TExportEvent OnExportVadavavev() const { return {}; }
  void SetOnExportVadavavev(TExportEvent) {}
  bool ExBitmapDisused() const;
  void SetExBitmapDisused(bool v);
  bool ExOMETiffDisused() const;
  void SetExOMETiffDisused(bool v);
  // IExportingControl
  QObject* ExportControl() override { return this; }
  int32_t ExportCount() override { return static_cast<int32_t>(FExports.size()); }
  TExportItem* ExportDefinition(int32_t index) override;
  std::string ExportControlIdent() override { return "TImageViewer"; }

  // TRepresentationHost
  int32_t ImageCount() const override { return static_cast<int32_t>(FImages.size()); }
  TImageFrames& Image(int32_t index) const override;
  int32_t PixX() const override { return GetPixX(); }
  int32_t PixY() const override { return GetPixY(); }
  double PixResol() const override { return GetPixResol(); }
  TRepRect GetZoomedRect() const override;
  int32_t TextHeight() const override;
  void UpdateScaleBar() override;
  void LogError(const std::string& text) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class TViewPanel;
  struct TRepEntry {
    std::unique_ptr<TRepresentation> Rep;
    std::vector<std::unique_ptr<TRepButton>> Buttons;  // minimise, close, menu, one lock per layer
  };
  static TRepEntry MakeEntry(std::unique_ptr<TRepresentation> rep);
  void ViewPaint(QPainter& canvas);
  void PaintRepresentation(QPainter& p, TRepEntry& e);
  void MousePress(QMouseEvent* e);
  void MouseMove(QMouseEvent* e);
  // Buttons, view and legend limit under a view-panel point; true when a button changed.
  bool Hover(const QPoint& pos);
  void MouseRelease(QMouseEvent* e);
  void OpenLegendEditor(const TOverLegendEditInfo& info);
  void AcceptValue(TSimpleValEdit& edit);
  void SetAllMinimized(bool v);
  void RemoveRep(int32_t index);
  void IsChanged() {
    if (FOnIsChanged) FOnIsChanged();
  }
  // ViewerFrame.cpp
  void BuildFrame();
  void FreeFrame();
  void LayOutButtons(TRepEntry& e, const TRepRect& cap, int32_t TH);
  void UpdateMinimizeList();
  // A thumbnail of the layer's single-layer view in the selector.
  void AddSelectorEntry(const TImageLayer& layer, TRepresentation& rep);
  TExportEvent ExportHandler(const char* ext) const;
  void SetExportHandler(const char* ext, TExportEvent f);
  bool DropRegionAccept(TRepresentation* target);
  bool DropRegionAcceptMain();
  void AddLayer(TRepresentation& rep, int32_t image, int32_t layer);

  int32_t FZoomCenterX = 0, FZoomCenterY = 0, FZoomCenterVPX = 0, FZoomCenterVPY = 0;
  double FZoomFactor = 1;
  std::vector<TImageData*> FImages;
  std::vector<TRepEntry> FRepresentations;
  std::vector<std::unique_ptr<TRepresentation>> FSingleParRepresentations;
  double FScl = 1;
  int32_t Fdx = 0, Fdy = 0, Fhy = 0, FTH = 0, FBW = 0;
  int32_t FActiveRep = -1, FLastActiveRep = -1;
  QImage FDbbmp, FViewPortBmp;
  bool FIsIconMode = false;
  int32_t FOrgColumns = 2, FColumns = 2;
  TOverLegendEditInfo FOverLegendEditInfo, FLegendEditInfo;
  double FScaleBar_um = 0;
  int32_t FScalebarWidth = 0;
  TViewPanel* FView = nullptr;
  TSimpleValEdit* FEdit = nullptr;
  bool FNeedsRescale = false, FNeedsDraw = false;
  int32_t FWidthViewport = 1, FHeightViewport = 1;
  std::function<void()> FOnIsChanged;
  std::function<void(uint8_t, const std::string&)> FOnLogOutput;
  // frame, tool bar, selector, drags and exports
  QWidget* FLeftPanel = nullptr;
  TParameterSelector* FParameterSelector = nullptr;
  QWidget* FClientPnl = nullptr;
  TDVToolBar* FToolBar = nullptr;
  TAlignedGlowButton *FMinAll = nullptr, *FMaxAll = nullptr, *FSecBtn = nullptr, *FROIBtn = nullptr;
  TAlignedGlowButton *FAdvancedBtn = nullptr, *FReassignBtn = nullptr;
  QMenu* FROIPopup = nullptr;
  QMenu* FExportMenu = nullptr;
  QWidget* FMinimizeList = nullptr;
  // The views the list has buttons for, with their titles.
  std::vector<std::pair<TRepresentation*, std::string>> FMinimizedShown;
  QScrollBar* FScrollVert = nullptr;
  bool FIsDataSource = false, FHasLockButtons = false, FAdvancedVisible = false, FReasignmentVisible = false;
  bool FHideROIBtn = false;
  std::function<void(TImageViewer&)> FOnAdvanced, FOnReassign;
  TSelectableObject* FDraggedSelectable = nullptr;
  std::unique_ptr<TSelectableObject> FViewDragSelectable;
  std::unique_ptr<TParDefDragObject> FDragObject;
  TImgParameterList FScreenReadList;
  TExports FExports;
  std::string FExportFileName;
};

// The scale-bar length in micrometres for a visible width of `visibleUm` (a fifth of it, rounded
// down to one significant digit); 0 when there is no image to measure.
double ScaleBarLength(double pixResol, int32_t pixX, int32_t pixY, double zoom);

}  // namespace vsk
