/*
 * Keeps the finished plot in DbBmp, rendered when content, size or zoom changes, so that a paint
 * normally just copies an image and draws the drag overlay on top. The data and screen readers
 * compose their picture in Db2, which is shown instead while FShowOverlay is set. A mouse move
 * without the left button picks the area, the marker or the legend under the pointer; a press
 * starts the drag with that choice, and the release applies it and renders again. PlotData starts
 * a new zoom history unless NextPlotInCurrentZoomStage is set, whereas zooming in or out moves
 * ZoomIndex and calls RenderBuffer directly.
 */
#include "ui/plot/plotbox/gui/PlotBox.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>

#include "ui/plot/plotbox/PlotBoxHelpers.h"
#include "ui/plot/plotbox/gui/PlotBoxExportDialog.h"

namespace vsk::scriptplot {

TSaveFileChooser ChooseExportFile = [](QWidget* Parent, const QString& FileName, const QString& Filter,
                                       const QString& Suffix) {
  QFileDialog d(Parent, QString(), FileName, Filter);
  d.setAcceptMode(QFileDialog::AcceptSave);
  // The suffix is added to a name typed without one: "Plot" becomes "Plot.bmp" when Suffix is
  // "bmp".
  d.setDefaultSuffix(Suffix);
  d.selectFile(FileName);
  return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front()
                                                                       : QString();
};

TPlotMessage ShowPlotMessage = [](QWidget* Parent, const QString& Text) {
  QMessageBox::warning(Parent, QString(), Text);
};

namespace {

// Sets a flag for the time of a call, and clears it again also when the call throws.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  // Writes false whatever the flag held before, so scopes on the same flag do not nest: the inner
  // one clears it for the outer one too.
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

TRect ClientOf(const QWidget& w) {
  return TRect{0, 0, w.width(), w.height()};
}

}  // namespace

TPlotBox::TPlotBox(QWidget* Parent) : QWidget(Parent) {
  // Without tracking, Qt sends move events only while a button is held, and the search for the
  // area, marker and legend under the pointer needs them without one.
  setMouseTracking(true);
  // Qt then leaves out erasing the background, which works because paintEvent covers the whole
  // widget with the image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  BuildMenu();
}

TPlotBox::~TPlotBox() = default;

void TPlotBox::BuildMenu() {
  FMenu = new QMenu(this);
  FMenu->setProperty("HelpContext", PlotPopupHelpContext);
  auto* modes = new QActionGroup(FMenu);
  modes->setExclusive(true);
  auto radio = [&](const char* caption) {
    QAction* a = FMenu->addAction(QString::fromUtf8(caption));
    a->setCheckable(true);
    modes->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { DoZoom(a); });
    return a;
  };
  FZoom = radio("Zoom");
  // setChecked does not emit triggered, so DoZoom is not run while the menu is still being built.
  FZoom->setChecked(true);
  FDatRd = radio("Data reader");
  FScrRd = radio("Screen reader");
  FMenu->addSeparator();
  FZoomOut = FMenu->addAction(QStringLiteral("Zoom out"), this, [this] { DoZoomOut(); });
  FMenu->addAction(QStringLiteral("Rescale"), this, [this] { DoRescale(); });
  FMenu->addSeparator();
  QMenu* image = FMenu->addMenu(QStringLiteral("Export as Image"));
  image->addAction(QStringLiteral("Export as Windows Bitmap..."), this, [this] { ExToBmp(); });
  image->addAction(QStringLiteral("Export as Windows Metafile..."), this, [this] { ExToWMF(); });
  image->addAction(QStringLiteral("Export Bitmap to Clipboard"), this, [this] { ExToClip(); });
  image->addAction(QStringLiteral("Configured Export..."), this, [this] { cfgex(); });
  QMenu* text = FMenu->addMenu(QStringLiteral("Export as ASCII"));
  text->addAction(QStringLiteral("Visible Curves..."), this, [this] { ExpCurentCurves(); });
  text->addAction(QStringLiteral("Visible Curves to Clipboard"), this, [this] { ExpCurentCurvesClip(); });
  FExpAllCurves = text->addAction(QStringLiteral("All Curves..."), this, [this] {
    if (FOnASCIIExportAll) FOnASCIIExportAll(this);
  });
  // Stays hidden until SetOnASCIIExportAll supplies a handler, since the plot box has no export of
  // its own for this entry.
  FExpAllCurves->setVisible(false);
}

void TPlotBox::Assign(const TPlotBox& Source) {
  AssignContent(Source);
  PlotData();
}

// New images start with undefined pixels and the old ones are dropped, so RenderBuffer has to
// follow whenever this returns true.
bool TPlotBox::ResizeBuffers() {
  const QSize s(std::max(0, width()), std::max(0, height()));
  if (DbBmp.size() == s && Db2.size() == s) return false;
  DbBmp = QImage(s, QImage::Format_RGB32);
  Db2 = QImage(s, QImage::Format_RGB32);
  return true;
}

// Drops the reader picture and the drag overlay first, because both belong to the previous
// rendering. It does not schedule a paint; callers outside paintEvent call update() themselves.
void TPlotBox::RenderBuffer() {
  FShowOverlay = false;
  FOverlay = ovNone;
  // An empty widget has a null image, and a QPainter cannot be opened on that.
  if (DbBmp.isNull()) return;
  QPainter p(&DbBmp);
  TCanvas canvas(p);
  Draw(canvas, ClientOf(*this), Styles().StyleRec(), true, size());
}

void TPlotBox::DrawToCanvas(TCanvas& Canvas, const TRect& ClientRect) {
  Draw(Canvas, ClientRect, Styles().StyleRec(), false, size());
}

void TPlotBox::Changed() {
  if (OnChange) OnChange(this);
}

void TPlotBox::PlotData() {
  const bool resized = ResizeBuffers();
  // With the flag set, neither this reset nor AddZoom below runs, so the history and the current
  // stage survive the new rendering.
  if (!NextPlotInCurrentZoomStage) ZoomIndex = -1;
  RenderBuffer();
  if (!NextPlotInCurrentZoomStage) AddZoom();
  update();
  if (resized) Changed();
}

void TPlotBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  bool rendered = false;
  // A null buffer means that nothing has been plotted at a usable size, so PlotData also begins
  // the zoom history. An existing buffer of another size is only rendered again, which keeps the
  // zoom stage.
  if (DbBmp.size() != size()) {
    if (DbBmp.width() > 0 && DbBmp.height() > 0) {
      ResizeBuffers();
      RenderBuffer();
    } else {
      PlotData();
    }
    rendered = true;
  }
  p.drawImage(0, 0, ShownImage());
  if (FOverlay != ovNone) {
    // Inverted, as the overlays of a drag are drawn across whatever the plot shows.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    switch (FOverlay) {
      case ovRubberBand:
        // Normalized, because a drag to the left or upwards gives a rectangle with negative width
        // or height.
        p.drawRect(QRect(DownPos, CurPos).normalized());
        break;
      case ovMarkerLine:
        // A marker on the top or bottom axis moves sideways and gets a vertical line over the full
        // height; one on a side axis gets a horizontal line.
        if (MarkerOnHorizontalAxis(*DownMarkerBox, DownMarkerBox->Markers[DownMarker]))
          p.drawLine(CurPos.x(), 0, CurPos.x(), height());
        else
          p.drawLine(0, CurPos.y(), width(), CurPos.y());
        break;
      case ovLegendFrame:
        // The inverting operation ignores the pen colour, so the blue frame needs normal
        // composition.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(Qt::blue);
        p.drawRect(LegendOrigin.x(), LegendOrigin.y(), LegendWidth, LegendHeight);
        break;
      case ovNone:
        break;
    }
  }
  if (rendered) Changed();
}

void TPlotBox::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // Before the first plot there is nothing to adapt; the first paint event creates the buffers.
  if (DbBmp.isNull() && Db2.isNull()) return;
  if (DbBmp.size() == size()) return;
  if (DbBmp.width() <= 0 || DbBmp.height() <= 0) {
    PlotData();
  } else {
    // Not PlotData, as that would throw the zoom history away on a change of size.
    ResizeBuffers();
    RenderBuffer();
    update();
  }
  Changed();
}

void TPlotBox::SetShowLegend(bool Value) {
  if (Value == ShowLegend) return;
  // Each real change puts the legend back to (10, 10), so a caller that wants another origin must
  // set it after this call. An unchanged value returns above and leaves the origin alone.
  LegendOrigin = QPoint(10, 10);
  ShowLegend = Value;
  Rescale();
  PlotData();
}

void TPlotBox::SetLegendOrigin(QPoint Value) {
  // With the legend hidden the origin is only remembered, and nothing is rendered.
  LegendOrigin = Value;
  if (ShowLegend) {
    Rescale();
    PlotData();
  }
}

void TPlotBox::SetInset(const QImage& Value) {
  // A deep copy, so the inset does not depend on a pixel buffer the caller may own. It appears
  // with the next rendering, as none is started here.
  Inset = Value.copy();
  HasInset = true;
}

void TPlotBox::SetZoomModeManual(bool Value) {
  FZoomModeManual = Value;
  // In manual mode a finished rubber band is only reported through OnManZoom and adds no stage to
  // ZoomHistory, so zooming out is not offered.
  FZoomOut->setVisible(!Value);
}

void TPlotBox::SetEventsOff(bool Value) {
  FEventsOff = Value;
  // Reaches the top-level entries only. Entries inside the two export submenus keep their own
  // visibility, so "All Curves..." stays hidden without a handler.
  for (QAction* a : FMenu->actions()) a->setVisible(!Value);
}

void TPlotBox::SetOnASCIIExportAll(std::function<void(TPlotBox*)> Value) {
  FOnASCIIExportAll = std::move(Value);
  FExpAllCurves->setVisible(static_cast<bool>(FOnASCIIExportAll));
}

void TPlotBox::DoZoom(QAction* Item) {
  // Checking one mode unchecks the others through the exclusive group. A null Item keeps the mode
  // and just removes what a reader or a drag has drawn.
  if (Item) Item->setChecked(true);
  FShowOverlay = false;
  FOverlay = ovNone;
  update();
}

void TPlotBox::ReportManZoom(double x0, double y0, double x1, double y1) {
  if (!OnManZoom) return;
  // A handler may answer by calling PlotData on this plot; the flag keeps that call from starting
  // a new zoom history.
  TFlagScope flag(NextPlotInCurrentZoomStage);
  OnManZoom(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}

void TPlotBox::DoZoomOut() {
  if (ZoomIndex <= 0) return;
  // Going from stage 2 to stage 1 leaves entry 2 in ZoomHistory until the next zoom cuts it off or
  // overwrites it. Stage 0 is the lowest this can reach.
  ZoomIndex = std::max(0, ZoomIndex - 1);
  ResizeBuffers();
  RenderBuffer();
  update();
  Changed();
  const TZoom& z = ZoomHistory[static_cast<size_t>(ZoomIndex)];
  // Index 1 holds the bottom axis and index 2 the left one, as filled in mouseReleaseEvent.
  ReportManZoom(z.Min[1], z.Min[2], z.Max[1], z.Max[2]);
}

void TPlotBox::DoRescale() {
  // Called even when the plot is not zoomed; the rest is skipped in that case.
  if (OnPlotRescale) OnPlotRescale(this);
  if (ZoomIndex <= 0) return;
  ZoomIndex = 0;
  ResizeBuffers();
  RenderBuffer();
  update();
  Changed();
  const TBox& m = MainBox();
  ReportManZoom(m.AxisBottom().Min(), m.AxisLeft().Min(), m.AxisBottom().Max(), m.AxisLeft().Max());
}

void TPlotBox::SetCursorKind(TCursorKind Kind) {
  FCursor = Kind;
  // Indexed by TCursorKind, so the order must match that enum. FCursor is also state: ckSizeAll is
  // how the mouse handlers recognise a legend drag.
  static constexpr Qt::CursorShape kShapes[] = {Qt::CrossCursor, Qt::SizeAllCursor, Qt::SizeHorCursor,
                                                Qt::SizeVerCursor};
  setCursor(kShapes[Kind]);
}

bool TPlotBox::MarkerOnHorizontalAxis(const TBox& Box, const TMarker& Marker) const {
  // Compares addresses, so Marker.Axis must point to an axis of this very Box. Any other pointer,
  // null included, counts as a side axis.
  return Marker.Axis == &Box.AxisTop() || Marker.Axis == &Box.AxisBottom();
}

void TPlotBox::ScreenRead(int32_t x, int32_t y) {
  TBox* box = AreaAt(x, y);
  if (!box) return;
  // Starts from the clean plot each time, otherwise the readings of earlier positions would pile
  // up.
  Db2 = DbBmp.copy();
  DrawScreenReader(Db2, *box, x, y);
  FShowOverlay = true;
  update();
}

void TPlotBox::DatRead(TBox* Box, int32_t x, int32_t y) {
  if (!Box) return;
  // Composed aside, so that when DrawDataReader returns false the last reading stays on the
  // screen.
  QImage composed = DbBmp.copy();
  if (!DrawDataReader(composed, *Box, x, y, ClientOf(*this))) return;
  Db2 = std::move(composed);
  FShowOverlay = true;
  update();
}

void TPlotBox::mousePressEvent(QMouseEvent* Event) {
  QWidget::mousePressEvent(Event);
  if (QWidget* w = window(); w && w != this) w->setFocus();
  if (FEventsOff) return;
  LeftIsDown = Event->buttons().testFlag(Qt::LeftButton);
  if (!LeftIsDown) return;
  const QPoint pos = Event->position().toPoint();
  DownPos = CurPos = pos;
  // The cursor kind, DoBox and the marker hit come from the last move without the button; the
  // press does not look them up again, except that ScreenRead finds its own area.
  if (FCursor == ckSizeAll) {
    OldLegOrg = LegendOrigin;
    FOverlay = ovLegendFrame;
    update();
    return;
  }
  FOverlay = ovNone;
  const bool reader = FDatRd->isChecked() || FScrRd->isChecked();
  if (reader && OnScreenReader) OnScreenReader(this, true);
  if (FScrRd->isChecked()) ScreenRead(pos.x(), pos.y());
  if (FDatRd->isChecked()) DatRead(DoBox, pos.x(), pos.y());
}

void TPlotBox::mouseMoveEvent(QMouseEvent* Event) {
  QWidget::mouseMoveEvent(Event);
  const int32_t X = static_cast<int32_t>(Event->position().x()),
                Y = static_cast<int32_t>(Event->position().y());
  // While the button is held, DoBox stays the area in which the drag began, even when the pointer
  // leaves it.
  if (!LeftIsDown) {
    DoBox = nullptr;
    if (ShowLegend && X >= LegendOrigin.x() && X <= LegendOrigin.x() + LegendWidth && Y >= LegendOrigin.y() &&
        Y <= LegendOrigin.y() + LegendHeight) {
      SetCursorKind(ckSizeAll);
    } else {
      SetCursorKind(ckCross);
      DoBox = AreaAt(X, Y);
    }
  }
  // Placed before the FEventsOff check, so the read-out goes on when the other mouse functions are
  // off. An axis whose OOM() is 0 gives none.
  if (DoBox && DoBox->AxisBottom().OOM() != 0 && DoBox->AxisLeft().OOM() != 0 && OnScreenRead) {
    const TAxis& b = DoBox->AxisBottom();
    const TAxis& l = DoBox->AxisLeft();
    OnScreenRead(static_cast<float>(b.PosToValue(X)), static_cast<float>(l.PosToValue(Y)),
                 b.Prefix + b.AxUnit(), l.Prefix + l.AxUnit());
  }
  if (FEventsOff) return;
  if (!LeftIsDown) {
    if (FCursor != ckSizeAll) SetCursorKind(ckCross);
    HasDownMarker = false;
    DoBox = AreaAt(X, Y);
    if (DoBox && !DoBox->LockMarker()) {
      for (size_t i = 0; i < DoBox->Markers.size(); ++i) {
        const TMarker& m = DoBox->Markers[i];
        const TRect& r = m.MouseRect;
        // Right and Bottom are exclusive: a MouseRect from 10 to 20 takes X from 10 to 19. The
        // loop does not stop at a hit, so of overlapping markers the last one wins, and a marker
        // also wins over the legend.
        if (m.Movable && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) {
          HasDownMarker = true;
          DownMarkerBox = DoBox;
          DownMarker = i;
          SetCursorKind(MarkerOnHorizontalAxis(*DoBox, m) ? ckSizeWE : ckSizeNS);
        }
      }
    }
    return;
  }
  if (FCursor == ckSizeAll) {
    // Measured from the press, not from the last move, so no rounding adds up: origin (10, 10),
    // pressed at (15, 20) and now at (45, 25) gives (40, 15). Only the frame follows; the plot is
    // rendered on release.
    LegendOrigin = OldLegOrg + QPoint(X - DownPos.x(), Y - DownPos.y());
    FOverlay = ovLegendFrame;
    update();
    return;
  }
  // A grabbed marker goes first, in whichever pointer mode the menu stands.
  if (HasDownMarker) {
    FOverlay = ovMarkerLine;
  } else if (DoBox == &MainBox() && FZoom->isChecked()) {
    FOverlay = ovRubberBand;
  } else if (FScrRd->isChecked()) {
    ScreenRead(X, Y);
  } else if (FDatRd->isChecked()) {
    DatRead(DoBox, X, Y);
  }
  CurPos = QPoint(X, Y);
  update();
}

void TPlotBox::mouseReleaseEvent(QMouseEvent* Event) {
  QWidget::mouseReleaseEvent(Event);
  if (FEventsOff) return;
  // On a release, buttons() no longer contains the released button. Letting go of another one
  // while the left is held therefore does not end the drag.
  const bool leftNow = Event->buttons().testFlag(Qt::LeftButton);
  const int32_t X = static_cast<int32_t>(Event->position().x()),
                Y = static_cast<int32_t>(Event->position().y());
  bool zoomed = false;
  if (LeftIsDown && !leftNow) {
    if (HasDownMarker && DownMarkerBox) {
      TMarker& m = DownMarkerBox->Markers[DownMarker];
      const bool horizontal = MarkerOnHorizontalAxis(*DownMarkerBox, m);
      if (m.Axis) m.Value = m.Axis->PosToValue(horizontal ? X : Y);
      // Copied out before PlotData and the handler run, so the report does not depend on the
      // marker still being in place.
      const int32_t tag = m.Tag;
      const double value = m.Value;
      FOverlay = ovNone;
      // Covers both the redraw and the handler, so moving a marker keeps the zoom stage.
      TFlagScope flag(NextPlotInCurrentZoomStage);
      PlotData();
      if (OnMarkerMove) OnMarkerMove(tag, value);
    } else {
      if (FCursor != ckSizeAll) {
        FOverlay = ovNone;
        if ((FDatRd->isChecked() || FScrRd->isChecked()) && OnScreenReader) OnScreenReader(this, false);
        // Both sides must exceed 5 pixels, so that a click is no zoom: from (100, 100) to (106,
        // 105) is 6 by 5 and is ignored.
        if (DoBox == &MainBox() && std::abs(DownPos.x() - X) > 5 && std::abs(DownPos.y() - Y) > 5 &&
            FZoom->isChecked()) {
          zoomed = true;
          TBox& main = MainBox();
          if (!FZoomModeManual) {
            ++ZoomIndex;
            // Cuts off the stages left from zooming out: at stage 1 of four entries the index
            // becomes 2 and the size 3, so entry 3 goes and entry 2 is filled anew below.
            ZoomHistory.resize(static_cast<size_t>(ZoomIndex) + 1);
          }
          // Sorted by value, since a drag can run either way and values need not rise with the
          // pixel position.
          auto ordered = [](TAxis& a, int32_t p0, int32_t p1) {
            const double v0 = a.PosToValue(p0), v1 = a.PosToValue(p1);
            return std::pair{std::min(v0, v1), std::max(v0, v1)};
          };
          const auto top = ordered(main.AxisTop(), DownPos.x(), X);
          const auto bottom = ordered(main.AxisBottom(), DownPos.x(), X);
          const auto left = ordered(main.AxisLeft(), DownPos.y(), Y);
          const auto right = ordered(main.AxisRight(), DownPos.y(), Y);
          if (!FZoomModeManual) {
            TZoom& z = ZoomHistory.back();
            z.Min[0] = top.first, z.Max[0] = top.second;
            z.Min[1] = bottom.first, z.Max[1] = bottom.second;
            z.Min[2] = left.first, z.Max[2] = left.second;
            z.Min[3] = right.first, z.Max[3] = right.second;
            ResizeBuffers();
          }
          ReportManZoom(bottom.first, left.first, bottom.second, left.second);
        }
      } else {
        FOverlay = ovNone;
      }
      // Also reached when a reader or legend drag ends: it removes the reader's picture and draws
      // the legend at its new origin.
      RenderBuffer();
      update();
    }
  }
  if (zoomed) Changed();
  LeftIsDown = leftNow;
}

void TPlotBox::contextMenuEvent(QContextMenuEvent* Event) {
  FMenu->popup(Event->globalPos());
}

std::vector<std::string> TPlotBox::CurvesTextLines(bool ForFile) const {
  std::vector<std::string> lines = VisibleDataLines(MainBox(), Boxes(), OnASCIIExport);
  if (ForFile) lines.insert(lines.begin(), "PlotBox Export");
  return lines;
}

bool TPlotBox::SaveBitmap(const QString& FileName, QString& Error) const {
  // QSaveFile replaces the target only in commit(), so a failure before that leaves an existing
  // file as it was.
  QSaveFile f(FileName);
  if (!f.open(QIODevice::WriteOnly) || !DbBmp.save(&f, "BMP") || !f.commit()) {
    Error = QStringLiteral("The plot could not be written to \"%1\": %2").arg(FileName, f.errorString());
    return false;
  }
  return true;
}

bool TPlotBox::SaveMetafile(const QString& FileName, QString& Error) {
  QSaveFile f(FileName);
  if (!f.open(QIODevice::WriteOnly)) {
    Error = QStringLiteral("The plot could not be written to \"%1\": %2").arg(FileName, f.errorString());
    return false;
  }
  {
    // The inner block ends the painter before the commit, because the generator writes its
    // document out when painting ends.
    QSvgGenerator svg;
    svg.setOutputDevice(&f);
    svg.setSize(size());
    svg.setViewBox(QRect(QPoint(0, 0), size()));
    QPainter p(&svg);
    TCanvas canvas(p);
    // Draws the plot again as vector commands instead of embedding the pixels of DbBmp.
    DrawToCanvas(canvas, ClientOf(*this));
  }
  if (!f.commit()) {
    Error = QStringLiteral("The plot could not be written to \"%1\": %2").arg(FileName, f.errorString());
    return false;
  }
  return true;
}

bool TPlotBox::SaveCurvesText(const QString& FileName, QString& Error) const {
  const std::string text = JoinLinesCrLf(CurvesTextLines(true));
  QSaveFile f(FileName);
  // A short write counts as a failure, and the commit is then not reached.
  if (!f.open(QIODevice::WriteOnly) ||
      f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !f.commit()) {
    Error = QStringLiteral("The curves could not be written to \"%1\": %2").arg(FileName, f.errorString());
    return false;
  }
  return true;
}

void TPlotBox::Export(const QString& Filter, const QString& Suffix,
                      const std::function<bool(const QString&, QString&)>& Write) {
  const QString file =
      ChooseExportFile ? ChooseExportFile(this, QStringLiteral("Plot"), Filter, Suffix) : QString();
  // An empty name means cancelled, which ends without a message.
  if (file.isEmpty()) return;
  QString error;
  if (!Write(file, error) && ShowPlotMessage) ShowPlotMessage(this, error);
}

void TPlotBox::ExToBmp() {
  Export(QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("bmp"),
         [this](const QString& f, QString& e) { return SaveBitmap(f, e); });
}

void TPlotBox::ExToWMF() {
  Export(QStringLiteral("Scalable Vector Graphics (*.svg)"), QStringLiteral("svg"),
         [this](const QString& f, QString& e) { return SaveMetafile(f, e); });
}

void TPlotBox::ExToClip() {
  // Takes the plain plot, without a reader's picture that may be on the screen.
  QApplication::clipboard()->setImage(DbBmp);
}

void TPlotBox::cfgex() {
  TF_PlotBoxExportDialog dialog(QApplication::activeWindow());
  // The dialog works on a plot box of its own, filled from this one by Assign.
  dialog.SetPlotBox(*this);
  dialog.exec();
}

void TPlotBox::ExpCurentCurves() {
  Export(QStringLiteral("ASCII File (*.dat)"), QStringLiteral("dat"),
         [this](const QString& f, QString& e) { return SaveCurvesText(f, e); });
}

void TPlotBox::ExpCurentCurvesClip() {
  QApplication::clipboard()->setText(QString::fromStdString(JoinLinesCrLf(CurvesTextLines(false))));
}

}  // namespace vsk::scriptplot
