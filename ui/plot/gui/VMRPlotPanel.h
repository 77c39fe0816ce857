#pragma once
// The control that hosts one plot in a window: it makes the plot from a plot class (or takes
// one over), shows the plot's buffer with an optional caption above it, reads out the data under
// the pointer in a status bar, zooms with the wheel and pans with the middle button, lets the
// user drag curves between fitted plots or off into a floating window, offers an export menu
// (text, bitmap and the two photon formats whose handlers the owner supplies), and shows the
// plot's drop regions while something is dragged over it. GUI thread only.

#include <QMenu>
#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/ExportItems.h"
#include "foundation/UnitPrefix.h"
#include "foundation/gui/DragDrop.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/VMRPlot.h"

class QAction;

namespace vsk {

class TCoordinateGrid;
class TMarker;
class TPlotData;
class TVMRObject;

// An event of the panel; the sender is the panel, or the menu entry clicked.
using TPlotPanelEvent = std::function<void(QObject* Sender)>;

// A value in the units of an axis: divided by the prefix factor, two decimals, a blank, then the
// prefix and the unit ("3.00 ns", "1500.00 Cnts"); without a unit the prefix is written as a
// power of ten ("1.50 10^3"). The decimal separator is always a full stop.
std::string PlotValueText(double Value, TPrefix Prefix, const std::string& Unit);

// Appends entries built from a definition to a menu: entries separated by CR (quotes keep a CR
// inside an entry; empty entries are dropped); "o_" starts a radio entry, "x_" a check entry,
// anything else is a plain entry. Runs of radio entries and single check entries get a group
// of their own, with a separator before them unless they open the menu; the first entry of a
// radio run is checked. Entry i gets the tag (the action's data) count + i, count being the
// entries in the menu before; its click handler is OnClick[0] when there is only one, else
// OnClick[i] while there is one. Returns the last group used (0 for an empty definition).
int32_t ExtendMenu(QMenu& Menu, const std::string& Definition, const std::vector<TPlotPanelEvent>& OnClick);
// The group of a menu entry (0 for plain entries and separators).
int32_t MenuGroupIndex(const QAction& Action);

// One line of the status bar: five panels side by side, the last one taking the rest.
class TPlotStatusBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int32_t kPanels = 5;
  explicit TPlotStatusBar(QWidget* parent = nullptr);

  const QString& PanelText(int32_t Index) const;
  void SetPanelText(int32_t Index, const QString& Text);
  int32_t PanelWidth(int32_t Index) const;
  void SetPanelWidth(int32_t Index, int32_t Width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QString, kPanels> FTexts;
  std::array<int32_t, kPanels> FWidths;
};

// Makes plots of the registered class for panels that must make another plot like theirs (the
// floating window of a curve dragged off); the plot classes of this component are registered.
void RegisterPlotClass(const std::type_info& Type, TVMRPlotClass Make);
template <class TPlot>
void RegisterPlotClass() {
  RegisterPlotClass(typeid(TPlot), PlotClassOf<TPlot>());
}

class TVMRPlotPanel : public TDropTargetPanel,
                      public IExportingControl,
                      public IPlotDropTargets,
                      public IHistogramPlotPanel {
  Q_OBJECT
 public:
  // The plot is made through the class on the panel's client rectangle and repaints the panel.
  TVMRPlotPanel(QWidget* AParent, TVMRPlotClass AVMRPlotClass);
  // Takes the plot over (the panel frees it); its control to invalidate stays as it is.
  TVMRPlotPanel(QWidget* AParent, std::unique_ptr<TVMRPlot> AVMRPlot);
  ~TVMRPlotPanel() override;

  TVMRPlot* VMRPlot() const { return FVMRPlot.get(); }
  // The plot when it is a histogram plot.
  THistogramPlot* Histogram() const { return dynamic_cast<THistogramPlot*>(FVMRPlot.get()); }

  // --- exports ----------------------------------------------------------------------------
  // The handlers of the four formats ("dat", "bmp", "wjf", "hdf5"); "Export..." shows while one
  // of them has a handler.
  TPlotPanelEvent OnExportASCII() const { return Handler("dat"); }
  void SetOnExportASCII(TPlotPanelEvent Value) { SetHandler("dat", std::move(Value)); }
  TPlotPanelEvent OnExportBitmap() const { return Handler("bmp"); }
  void SetOnExportBitmap(TPlotPanelEvent Value) { SetHandler("bmp", std::move(Value)); }
  TPlotPanelEvent OnExportWJF() const { return Handler("wjf"); }
  void SetOnExportWJF(TPlotPanelEvent Value) { SetHandler("wjf", std::move(Value)); }
  TPlotPanelEvent OnExportHDF5() const { return Handler("hdf5"); }
  void SetOnExportHDF5(TPlotPanelEvent Value) { SetHandler("hdf5", std::move(Value)); }
  // A disused format is listed as switched off for this panel.
  bool ExASCIIDisused() const { return Disused("dat"); }
  void SetExASCIIDisused(bool Value) { SetDisused("dat", Value); }
  bool ExBitmapDisused() const { return Disused("bmp"); }
  void SetExBitmapDisused(bool Value) { SetDisused("bmp", Value); }
  bool ExWJFDisused() const { return Disused("wjf"); }
  void SetExWJFDisused(bool Value) { SetDisused("wjf", Value); }
  bool ExHDF5Disused() const { return Disused("hdf5"); }
  void SetExHDF5Disused(bool Value) { SetDisused("hdf5", Value); }
  void DisuseAllExports();
  void UpdateExportMenus();
  // The export dialog of the formats with a handler; the chosen file becomes ExportFileName.
  void ExportClick(QObject* Sender);
  // The plot's text export with its options dialog into ExportFileName.
  void ExportASCIIDefault(QObject* Sender);
  // Asks for the size (1000 × 720 preset), draws the plot at that size and saves it as a
  // Windows bitmap under ExportFileName. Bad sizes and failed saves are reported to the user.
  virtual void ExportBitmap(QObject* Sender);
  const std::string& ExportFileName() const { return FExportFileName; }
  void SetExportFileName(std::string Value) { FExportFileName = std::move(Value); }

  // IExportingControl
  QObject* ExportControl() override { return this; }
  int32_t ExportCount() override { return static_cast<int32_t>(FExports.size()); }
  TExportItem* ExportDefinition(int32_t Index) override;
  std::string ExportControlIdent() override;

  // --- menu -------------------------------------------------------------------------------
  QMenu* PopupMenu() const { return FPopupMenu; }
  // Entries of a definition appended to the popup menu (ExtendMenu); the last group used.
  int32_t ExtendPopupMenu(const std::string& AContextMenuEntries,
                          const std::vector<TPlotPanelEvent>& AOnClick);
  // Checks the first entry and passes its tag to the plot's menu hook.
  void ResetPopupMenu(QObject* Sender);
  QAction* ExportMenuItem() const { return FExMen; }
  QAction* ExportMenuSeparator() const { return FExMenSep; }

  // --- display and state -----------------------------------------------------------------
  // Written bold above the plot (when captions are shown and it is not blank); also the name of
  // the main grid of a one-dimensional plot.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool Value);
  // A live view redraws the plot from its own thread: pointer moves and the wheel then neither
  // redraw nor zoom it.
  bool IsLive() const { return FIsLive; }
  void SetIsLive(bool Value) { FIsLive = Value; }
  // Never shows the status bar.
  bool HideStatusBar() const { return FHideStatusBar; }
  void SetHideStatusBar(bool Value);
  // Rebuilds the drop regions after every paint.
  bool DropEnabled() const { return FDropEnabled; }
  void SetDropEnabled(bool Value) { FDropEnabled = Value; }
  const TPlotPanelEvent& OnZoomed() const { return FOnZoomed; }
  void SetOnZoomed(TPlotPanelEvent Value) { FOnZoomed = std::move(Value); }
  const TPlotPanelEvent& OnGraphMoved() const { return FOnGraphMoved; }
  void SetOnGraphMoved(TPlotPanelEvent Value) { FOnGraphMoved = std::move(Value); }
  // Kept for the owner; the panel does not call it.
  const TPlotPanelEvent& OnSettingsClick() const { return FOnSettingsClick; }
  void SetOnSettingsClick(TPlotPanelEvent Value) { FOnSettingsClick = std::move(Value); }
  // The drop events of a hosted histogram plot.
  const TOnDropAccept& OnXParDropAccept() const { return FOnXParDropAccept; }
  void SetOnXParDropAccept(TOnDropAccept Value) {
    FOnXParDropAccept = std::move(Value);
    if (THistogramPlot* plot = Histogram()) plot->SetOnXParDropAccept(FOnXParDropAccept);
  }
  const TOnDropAccept& OnYParDropAccept() const { return FOnYParDropAccept; }
  void SetOnYParDropAccept(TOnDropAccept Value) {
    FOnYParDropAccept = std::move(Value);
    if (THistogramPlot* plot = Histogram()) plot->SetOnYParDropAccept(FOnYParDropAccept);
  }
  const TOnDropAccept& OnMainDropParAccept() const { return FOnMainDropParAccept; }
  void SetOnMainDropParAccept(TOnDropAccept Value) {
    FOnMainDropParAccept = std::move(Value);
    if (THistogramPlot* plot = Histogram()) plot->SetOnMainDropParAccept(FOnMainDropParAccept);
  }
  const TOnDropAccept& OnMainDropROIAccept() const { return FOnMainDropROIAccept; }
  void SetOnMainDropROIAccept(TOnDropAccept Value) {
    FOnMainDropROIAccept = std::move(Value);
    if (THistogramPlot* plot = Histogram()) plot->SetOnMainDropROIAccept(FOnMainDropROIAccept);
  }
  const TOnDropAccept& OnMainDropFrameAccept() const { return FOnMainDropFrameAccept; }
  void SetOnMainDropFrameAccept(TOnDropAccept Value) {
    FOnMainDropFrameAccept = std::move(Value);
    if (THistogramPlot* plot = Histogram()) plot->SetOnMainDropFrameAccept(FOnMainDropFrameAccept);
  }

  // The plot redraws, then the panel repaints at once.
  void Repaint();
  // Moves the zoom range of the grid under the pointer with a middle-button drag, within the
  // axes' ranges; true when it moved. MiddleDown: the middle button is still held.
  bool MoveGraph(QPoint Pos, bool MiddleDown);

  // What the last pointer move found.
  TCoordinateGrid* GridOver() const { return FGridOver; }
  TMarker* MarkerOver() const { return FMarkerOver; }
  double ScreenX() const { return FScreenX; }
  double ScreenY() const { return FScreenY; }
  double ObjectX() const { return FObjectX; }
  double ObjectY() const { return FObjectY; }
  const std::string& CurveName() const { return FCurvename; }
  TVMRObject* VMRObjectOver() const { return FVMRObject; }
  // The curve or field picked for the last drag out of this panel.
  TPlotData* DragObject() const { return FDragObject; }
  bool IsMiddleDown() const { return FIsMiddleDown; }
  QWidget* StatusBarHolder() const { return FStatusBar; }
  TPlotStatusBar* StatusBarScreen() const { return FStatusBarScreen; }
  TPlotStatusBar* StatusBarData() const { return FStatusBarData; }

  // IHistogramPlotPanel
  std::vector<QAction*> PopupGroupItems(int32_t Group) const override;

  // IPlotDropTargets
  void ClearDropRegions() override;
  void AddDropRegion(TPlotDropRegion Region) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void AfterCreation();
  void AutoconnectExports();
  TExportItem* Item(const char* Extension) const;
  TPlotPanelEvent Handler(const char* Extension) const;
  void SetHandler(const char* Extension, TPlotPanelEvent Value);
  bool Disused(const char* Extension) const;
  void SetDisused(const char* Extension, bool Value);
  // The height of the caption row above the plot; 0 while none is shown.
  int32_t CaptionHeight() const;
  int32_t PlotTop() const;
  // The plot's answer for a pointer position of the panel, kept in the fields below.
  void MouseOver(QPoint Pos, TShiftState Shift, bool PerformClick);
  void ShowPointer();
  void Click(QPoint Pos);
  void StartCurveDrag(QPoint Pos);
  void EndCurveDrag(const TDragEnd& End);
  void DropCurve(TVMRPlotPanel& Source);
  // The source's curve or field still in its plot; none otherwise.
  TPlotData* LiveDragObject() const;

  std::unique_ptr<TVMRPlot> FVMRPlot;
  TVMRPlotClass FPlotClass;
  QPoint FStartMouse;
  QPointF FStartZoomMin, FStartZoomMax;  // single precision, as the pan takes them
  bool FIsMiddleDown = false;
  bool FDestroying = false;
  bool FNoClick = false;      // the left button's release ends a drag or a double click
  bool FDragPending = false;  // a press on a curve that becomes a drag once the pointer moves
  QPoint FDragStart;
  QWidget* FStatusBar = nullptr;
  TPlotStatusBar* FStatusBarScreen = nullptr;
  TPlotStatusBar* FStatusBarData = nullptr;
  double FScreenX = 0, FScreenY = 0, FObjectX = 0, FObjectY = 0;
  std::string FXUnit, FYUnit;
  TCoordinateGrid* FGridOver = nullptr;
  TMarker* FMarkerOver = nullptr;
  std::string FBoxName, FCurvename;
  TPrefix FXPrefix = pfNone, FYPrefix = pfNone;
  TVMRObject* FVMRObject = nullptr;
  bool FIsLive = false;
  bool FHideStatusBar = false;
  TPlotData* FDragObject = nullptr;
  TPlotPanelEvent FOnZoomed, FOnGraphMoved, FOnSettingsClick;
  std::string FCaption;
  bool FShowCaption = true;
  TExports FExports;
  QMenu* FPopupMenu = nullptr;
  QAction* FExMen = nullptr;
  QAction* FExMenSep = nullptr;
  QPoint FPopupPoint;  // where the popup menu was asked for, in the panel's coordinates
  std::string FExportFileName;
  bool FDropEnabled = false;
  TOnDropAccept FOnXParDropAccept, FOnYParDropAccept, FOnMainDropParAccept, FOnMainDropROIAccept,
      FOnMainDropFrameAccept;
};

}  // namespace vsk
