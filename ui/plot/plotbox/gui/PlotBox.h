#pragma once
// The plot control of the script plot windows and of the export dialog's preview: it renders
// its plot areas into a double buffer once per change and copies that to the screen, and
// offers a pop-up menu with three pointer modes (rubber-band zoom, data reader, screen reader),
// zoom out, rescale, image exports and text exports; the dragging of movable markers and of
// the legend; and events for read-outs, zooms, marker moves and rescales.

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/plot/plotbox/PlotBoxCore.h"
#include "ui/plot/plotbox/PlotBoxText.h"

namespace vsk::scriptplot {

// Asks for the file of an export: the proposed name, a Qt filter and the default suffix; empty
// when cancelled. The default is the platform's save dialog that asks before overwriting; tests
// replace it.
using TSaveFileChooser = std::function<QString(QWidget* Parent, const QString& FileName,
                                               const QString& Filter, const QString& Suffix)>;
extern TSaveFileChooser ChooseExportFile;
// Tells the user of a failure (an export that could not be written, a refused file); the
// default is a warning box; tests replace it.
using TPlotMessage = std::function<void(QWidget* Parent, const QString& Text)>;
extern TPlotMessage ShowPlotMessage;

class TPlotBox : public QWidget, public TPlotBoxCore {
  Q_OBJECT

 public:
  explicit TPlotBox(QWidget* Parent = nullptr);
  ~TPlotBox() override;

  // The areas, styles and contents of another plot box, then a new rendering.
  void Assign(const TPlotBox& Source);

  // Renders anew; a new zoom history unless NextPlotInCurrentZoomStage.
  void PlotData();
  // As "Rescale" of the menu.
  void Rescale() { DoRescale(); }
  // The finished plot at the control's size.
  const QImage& GetBMP() const { return DbBmp; }
  // What the screen shows: the plot, or the plot with a reader's tooltip.
  const QImage& ShownImage() const { return FShowOverlay ? Db2 : DbBmp; }
  // The whole plot into a rectangle of any canvas, with the own styles.
  void DrawToCanvas(TCanvas& Canvas, const TRect& ClientRect);

  void SetShowLegend(bool Value);
  void SetLegendOrigin(QPoint Value);
  void SetInset(const QImage& Value);
  bool ZoomModeManual() const { return FZoomModeManual; }
  void SetZoomModeManual(bool Value);
  bool EventsOff() const { return FEventsOff; }
  void SetEventsOff(bool Value);
  void SetOnASCIIExportAll(std::function<void(TPlotBox* Sender)> Value);
  // The area under the pointer.
  TBox* SelectedBox() const { return DoBox; }

  QMenu* PopupMenu() const { return FMenu; }
  QAction* ZoomItem() const { return FZoom; }
  QAction* DataReaderItem() const { return FDatRd; }
  QAction* ScreenReaderItem() const { return FScrRd; }
  QAction* ZoomOutItem() const { return FZoomOut; }
  QAction* AllCurvesItem() const { return FExpAllCurves; }

  // Menu handlers.
  void DoZoom(QAction* Item);
  void DoZoomOut();
  void DoRescale();
  void ExToBmp();
  void ExToWMF();
  void ExToClip();
  void cfgex();
  void ExpCurentCurves();
  void ExpCurentCurvesClip();

  // What the exports write, without asking; false with a message for the user on failure.
  bool SaveBitmap(const QString& FileName, QString& Error) const;
  bool SaveMetafile(const QString& FileName, QString& Error);
  bool SaveCurvesText(const QString& FileName, QString& Error) const;
  // The lines of the text exports ("PlotBox Export" first for a file).
  std::vector<std::string> CurvesTextLines(bool ForFile) const;

  std::function<void(float x, float y, const std::string& XUnit, const std::string& YUnit)> OnScreenRead;
  std::function<void(float x0, float y0, float x1, float y1)> OnManZoom;
  std::function<void(TPlotBox* Sender)> OnPlotRescale;
  std::function<void(TPlotBox* Sender, bool ScreenReaderEnabled)> OnScreenReader;
  TASCIIExportHandler OnASCIIExport;
  std::function<void(int32_t Tag, double NewVal)> OnMarkerMove;
  std::function<void(TPlotBox* Sender)> OnChange;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  enum TCursorKind : uint8_t { ckCross, ckSizeAll, ckSizeWE, ckSizeNS };
  enum TOverlay : uint8_t { ovNone, ovRubberBand, ovMarkerLine, ovLegendFrame };

  void BuildMenu();
  // Both buffers at the control's size; true when that changed them.
  bool ResizeBuffers();
  void RenderBuffer();
  void SetCursorKind(TCursorKind Kind);
  void ScreenRead(int32_t x, int32_t y);
  void DatRead(TBox* Box, int32_t x, int32_t y);
  void Changed();
  void ReportManZoom(double x0, double y0, double x1, double y1);
  bool MarkerOnHorizontalAxis(const TBox& Box, const TMarker& Marker) const;
  void Export(const QString& Filter, const QString& Suffix,
              const std::function<bool(const QString&, QString&)>& Write);

  QImage DbBmp, Db2;
  bool FShowOverlay = false;
  TOverlay FOverlay = ovNone;
  bool LeftIsDown = false;
  QPoint DownPos, CurPos;
  TBox* DoBox = nullptr;
  bool HasDownMarker = false;
  TBox* DownMarkerBox = nullptr;
  size_t DownMarker = 0;
  QPoint OldLegOrg;
  TCursorKind FCursor = ckCross;
  bool FZoomModeManual = false;
  bool FEventsOff = false;
  std::function<void(TPlotBox*)> FOnASCIIExportAll;

  QMenu* FMenu = nullptr;
  QAction *FZoom = nullptr, *FDatRd = nullptr, *FScrRd = nullptr, *FZoomOut = nullptr,
          *FExpAllCurves = nullptr;
};

}  // namespace vsk::scriptplot
