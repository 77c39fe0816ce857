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
#include <utility>
#include <vector>

#include "data/ROIElement.h"
#include "foundation/ExportItems.h"
#include "foundation/gui/DragDrop.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImgParameterList.h"
#include "ui/image/Representation.h"
#include "ui/image/SectionData.h"
#include "ui/image/gui/ViewerFrame.h"

class QMenu;
class QScrollBar;
class QTimer;

namespace vsk {

// A representation's rectangle (right and bottom exclusive) as Qt's inclusive rectangle.
inline QRect ToQRect(const TRepRect& r) {
  return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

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

// The texts of a colour legend's lower and upper limit with `decimals` decimals, or with more
// (at most 6) where those round two different limits alike: a narrow legend of a lifetime
// range within one nanosecond would read "0" and "0".
std::pair<QString, QString> LegendLimitTexts(double lower, double upper, int32_t decimals);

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
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  TImageViewer& FViewer;
  bool FClickArmed = false;  // a single press whose release is a click
};

class TImageViewer : public QWidget,
                     public TRepresentationHost,
                     public TSectionViewer,
                     public IExportingControl {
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
  // Shows view `Index` alone at the viewer's full size, with its legends: every other view goes to
  // the minimise list below, from where a click brings it back.
  void ShowAlone(int32_t Index);
  // A new view of what the selector's object stands for, shown alone (a double click on its
  // thumbnail); a parameter layer on its own has its colours weighted by the image's intensity,
  // as the lifetime views of the fast FLIM are. Null when the object shows no layer.
  TRepresentation* EnlargeSelectable(const TSelectableObject* Selectable);
  // The intensity layer of an image's active frame that weights a parameter's colours (-1: none);
  // the owner knows which of its layers that is.
  void SetOnIntensityLayer(std::function<int32_t(int32_t Image)> f) { FOnIntensityLayer = std::move(f); }
  int32_t IntensityLayer(int32_t Image) const { return FOnIntensityLayer ? FOnIntensityLayer(Image) : -1; }
  // The view's picture at image resolution, a parameter layer alone weighted by the image's
  // intensity as the enlarged views are (alone, a lifetime map is a confetti of colours in which
  // the cells hardly show); what a stored analysis keeps as its preview.
  QImage IntensityWeightedPicture(const TRepresentation& View);
  // The view whose caption strip holds the view-panel point, -1 none.
  int32_t CaptionAt(int32_t X, int32_t Y) const;
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);

  void GetZoom(int32_t& cx, int32_t& cy, int32_t& vpx, int32_t& vpy, double& factor) const;
  void SetZoom(int32_t cx, int32_t cy, int32_t vpx, int32_t vpy, double factor);
  // One wheel step at a view-panel point, as the wheel handler takes it (zoom by 1.1 within
  // 1..10, or the section's width over the section).
  void WheelZoom(int32_t X, int32_t Y, int32_t steps) { ImgMouseWheel({}, steps * 120, X, Y); }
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

  // ---- parameter selector, the frame's tool bar and minimise list (ViewerFrame.h), drags
  // (ViewerDrags.cpp), exports ----
  TParameterSelector* ParameterSelector() const { return FParameterSelector; }
  void ExpandAnalysis(const std::string& AnalysisName);
  bool GetSuppressParSelUpd() const;
  void SetSuppressParSelUpd(bool v);
  // The single-layer view `i` (the selector's thumbnails), null outside.
  TRepresentation* GetSingleParRepresentation(int32_t i) const;
  QWidget* ClientPanel() const { return FFrame->ClientPanel(); }
  TDVToolBar* ToolBar() const { return FFrame->ToolBar(); }
  TAlignedGlowButton* SecBtn() const { return FFrame->SecBtn(); }
  TAlignedGlowButton* ROIBtn() const { return FFrame->ROIBtn(); }
  TAlignedGlowButton* AdvancedBtn() const { return FFrame->AdvancedBtn(); }
  TAlignedGlowButton* ReassignBtn() const { return FFrame->ReassignBtn(); }
  TAlignedGlowButton* MinAllBtn() const { return FFrame->MinAllBtn(); }
  TAlignedGlowButton* MaxAllBtn() const { return FFrame->MaxAllBtn(); }
  // The ROI tools' menu: its actions carry the TROISelectionMode as data (0: not a tool).
  QMenu* ROIPopup() const { return FFrame->ROIPopup(); }
  QMenu* ExportMenu() const { return FFrame->ExportMenu(); }
  QWidget* MinimizeList() const { return FFrame->MinimizeList(); }
  QScrollBar* ScrollVert() const { return FFrame->ScrollVert(); }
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
  // ---- mouse, ROI tools and section (ViewerMouse.cpp, ViewerROIs.cpp, ViewerSection.cpp) ----
  // The view panel's mouse: X and Y are view-panel pixels; `Held` the buttons held after the
  // event, `Mods` the keys.
  void ImgMouseDown(Qt::MouseButton Button, Qt::MouseButtons Held, Qt::KeyboardModifiers Mods, int32_t X,
                    int32_t Y);
  void ImgMouseMove(Qt::MouseButtons Held, Qt::KeyboardModifiers Mods, int32_t X, int32_t Y);
  void ImgMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Mods, int32_t X, int32_t Y);
  void ImgClick();
  void ImgDblClick();
  void ImgMouseLeave();
  // True when handled.
  bool ImgMouseWheel(Qt::KeyboardModifiers Mods, int32_t WheelDelta, int32_t X, int32_t Y);
  // The 20 ms tick of the emphasis and of deferred view removal.
  void ImgTimer();
  QTimer* Timer() const { return FTimer; }

  // ROI slots: one element per slot, the active slot takes the next drawn ROI (its index equal
  // to the count appends one); the mask of the active slot, indexed [x][y].
  TROIElementList& VectorROI() { return FVectorROI; }
  int32_t ActiveROIIdx() const { return FActiveROIIdx; }
  void SetActiveROIIdx(int32_t Value);
  const std::vector<std::vector<bool>>& ROIMask() const { return FROI; }
  std::vector<std::vector<bool>>& ROIMask() { return FROI; }
  const TROIElement* NewROI() const { return FNewROI.get(); }
  void CalcFullBoolMap();
  void UpdateROIsMap();
  const QImage& ROIsMap() const { return FROIsMap; }
  // The tools: the ROI menu's checked entry while the ROI button is down, else rsmNone.
  QMenu* ROIMenu() const { return FROIMenu; }
  TROISelectionMode GetROISelectionMode() const;
  std::string GetROISelectionModeStr() const;
  void SetROISelectionModeStr(const std::string& Value);
  // A tool chosen from the menu (null: the button itself, pressed or released to ButtonDown).
  void ROIClick(QAction* Item, bool ButtonDown = true);
  void ExtROIClick() { ROIClick(nullptr, FROIBtnDown); }
  bool ROIBtnDown() const { return FROIBtnDown; }
  const std::string& ROIButtonCaption() const { return FROIButtonCaption; }
  void SetROIBtnDown(bool Value);
  void ActivateROI(bool Active);
  void InvertROIClick();
  void ClearROIClick() { ClearAllROIs(false, true, false); }
  void ClearAllROIs(bool DoRedraw, bool DoNotify, bool DoResetChecked);
  // A copy of a parameter's thumbnail with the pixels of the ROI in slot ROIIndex tinted red
  // (none for a negative index or an empty slot).
  QImage CreateROIPreview(int32_t ROIIndex, const QImage& Thumbnail) const;
  // The same of the selector's parameter named AParamName, else of its first parameter (an
  // empty picture without parameters).
  QImage CreateROIPreview(int32_t ROIIndex, const std::string& AParamName) const;
  // The magic wand at image pixel (X, Y) of a view into `Map`.
  void MakeROI(TRepresentation& ARepresentation, int32_t X, int32_t Y, TROIMap& Map);

  // The section: the "Section" button's new state; the section line and width.
  void SectionClick(bool ButtonDown);
  bool HasSection() const { return FHasSection; }
  // Whether the section about to be computed is fitted (the window's section preparation).
  bool HasSectionFit() const override { return FHasSectionFit; }
  void SetHasSectionFit(bool Value) { FHasSectionFit = Value; }
  TSectionData& Section() { return FSectionData; }
  const TOverSectionInfo& OverSectionInfo() const { return FOverSectionInfo; }
  int32_t ActiveSecRep() const { return FActiveSecRep; }
  // Makes view Index the one whose section is shown, as a report of its section does, without
  // reporting it (the caller shows the curves itself).
  void SetActiveSecRep(int32_t Index);
  // The curves of the view whose section was reported last.
  void SetOnSection(std::function<void(const TCurvesData&)> f) { FOnSection = std::move(f); }
  // Before a view builds its section curves (the owner sets HasSectionFit there).
  void SetOnSectionPrep(std::function<void(TRepresentation&)> f) { FOnSectionPrep = std::move(f); }
  void SectionPrep(TRepresentation& View) override {
    if (FOnSectionPrep) FOnSectionPrep(View);
  }

  // Read-out: the image pixel under the mouse (-1, -1 off the pictures).
  void SetOnOverPixel(std::function<void(int32_t, int32_t)> f) { FOnOverPixel = std::move(f); }
  void SetOnROIChange(std::function<void()> f) { FOnROIChange = std::move(f); }
  void SetOnROIClick(std::function<void()> f) { FOnROIClick = std::move(f); }
  // A press on a picture without an ROI tool, then a move: the view is dragged.
  void SetOnStartDrag(std::function<void(TRepresentation&)> f) { FOnStartDrag = std::move(f); }
  bool Nailed() const { return FNailed; }
  int32_t DataX() const { return FDataX; }
  int32_t DataY() const { return FDataY; }
  int32_t ActiveRep() const { return FActiveRep; }
  const TOverLegendInfo& OverLegendInfo() const { return FOverLegendInfo; }
  const std::string& SelfHintText() const { return FSelfHintText; }
  void SetDefaultPSF(const TDoublePoint& v) { FDefaultPSF = v; }
  // The caption buttons' clicks: the deconvolution settings of view `Index` (when a default
  // point-spread function is set), and the scale lock of its layer j.
  void DeconvolutionMenuClick(int32_t Index);
  void LockClick(int32_t Index, int32_t j);

  // TSectionViewer
  int32_t SectionViewCount() const override { return NumRepresentations(); }
  void SectionChanged() override { FSectionData.Update(); }
  TRepresentation* SectionView(int32_t Index) const override { return GetRespresentation(Index); }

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
  void OpenLegendEditor(const TOverLegendEditInfo& info);
  void AcceptValue(TSimpleValEdit& edit);
  void SetAllMinimized(bool v);
  void RemoveRep(int32_t index);
  void IsChanged() {
    if (FOnIsChanged) FOnIsChanged();
  }
  // The frame and what it reports.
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

  // ---- mouse, ROI tools and section ----
  void BuildMouseTools();
  bool AnyCaptionButtonChanged(bool (TRepButton::*op)(int32_t, int32_t), int32_t X, int32_t Y);
  // The first shown view whose picture holds the point; -1 for none.
  int32_t RepAt(int32_t X, int32_t Y) const;
  void SetMousePixels(const TRepresentation& rep, int32_t X, int32_t Y);
  void LegendDrag(int32_t X);
  void ReportSection(TRepresentation& rep, int32_t index);
  void FinishROI(int32_t X, int32_t Y);
  void PlaceNewROI();
  void OutlineNewROI(QPainter& p);
  void PaintSection(QPainter& vp, TRepresentation& rep, int32_t index);
  void PaintSectionLetters(QPainter& p, TRepresentation& rep);
  void PaintCrossHair(QPainter& p, TRepresentation& rep);
  void CaptionButtonClick(int32_t index, TRepEntry& e);
  // Whether the view is one of the grid's.
  bool KnowsRep(const TRepresentation* rep) const;
  // Every view showing the output parameter of the view's layer `index` recolours (the view
  // alone when the layer has none).
  void RecolourParameterOf(TRepresentation& rep, int32_t index);
  // The pixel under the mouse anchors the zoom (the viewport anchor alone while panning).
  void AnchorZoomAt(int32_t X, int32_t Y, bool imageToo);
  void SetHint(const std::string& text);
  void LogDebug(const std::string& text);

  QTimer* FTimer = nullptr;
  int32_t FMouseXDown = 0, FMouseYDown = 0;
  int32_t FXInVP = 0, FYInVP = 0, FXInRep = 0, FYInRep = 0;
  int32_t FDataX = 0, FDataY = 0, Fpx = 0, Fpy = 0;
  bool FNailed = false, FDragPending = false, FMouseOverPicture = false;
  int32_t FRepDestroyIdx = -1;
  TOverLegendInfo FOverLegendInfo;
  TOverSectionInfo FOverSectionInfo;
  std::string FSelfHintText = "Image viewer|ImageViewer_Main";
  std::string FHintText;
  TDoublePoint FDefaultPSF{-1, -1};
  // ROIs
  TROIElementList FVectorROI;
  int32_t FActiveROIIdx = 0;
  std::vector<std::vector<bool>> FROI;
  std::unique_ptr<TROIElement> FNewROI;
  int32_t FROIStartX = 0, FROIStartY = 0, FROIStopX = 0, FROIStopY = 0, FROIActiveRep = -1;
  bool FReplaceOldROI = true, FROIBtnDown = false;
  TROISelectionMode FROISelectionMode = rsmRectangle;
  int32_t FPrevROIBtnItem = 0;
  std::string FROIButtonCaption = "ROI";
  QMenu* FROIMenu = nullptr;
  QImage FHache, FROIsMap;
  // section
  TSectionData FSectionData{this};
  bool FHasSection = false;
  bool FHasSectionFit = false;
  int32_t FActiveSecRep = -1;
  TRepresentation* FOnSectionRep = nullptr;
  std::function<void(const TCurvesData&)> FOnSection;
  std::function<void(TRepresentation&)> FOnSectionPrep;
  std::function<void(int32_t, int32_t)> FOnOverPixel;
  std::function<void()> FOnROIChange, FOnROIClick;
  std::function<void(TRepresentation&)> FOnStartDrag;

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
  std::function<int32_t(int32_t)> FOnIntensityLayer;
  // The views minimised when one was last shown alone (compared, never dereferenced).
  std::vector<const TRepresentation*> FMinimizedBeforeAlone;
  std::function<void(uint8_t, const std::string&)> FOnLogOutput;
  // frame, selector, drags and exports
  TViewerFrame* FFrame = nullptr;  // a child of the viewer
  TParameterSelector* FParameterSelector = nullptr;
  bool FIsDataSource = false, FHasLockButtons = false;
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
