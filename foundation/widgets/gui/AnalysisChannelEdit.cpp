/*
 * Shows and edits a table with one row per analysis channel: its name, a column for each visible
 * laser and the cells of its detectors. Redraw works out the column geometry and paints the table
 * into the image FDBBmp, which paintEvent copies to the screen; ForceRedraw only marks that image
 * stale. Mouse moves turn the pointer position into hit indices, and a left press acts on those
 * indices, not on its own position. Lasers and detectors come from two linked editors, either of
 * which may be absent. The cell rectangles rest on fields that SetGeometry sets, so hit tests
 * match the screen only after a Redraw.
 */
#include "foundation/widgets/gui/AnalysisChannelEdit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/RichText.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/draw/SymbolDrawing.h"
#include "foundation/gui/ArrayPixelSelector.h"
#include "foundation/gui/NarrowScrollBar.h"
#include "foundation/widgets/gui/DetectorEdit.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "foundation/widgets/gui/LaserEdit.h"

namespace vsk {

namespace {

// The exclusive right edge, one more than QRect::right(): left 10 and width 5 give 15. Bottom does
// the same vertically, and RectFromEdges is fed with such edges throughout.
int Right(const QRect& r) {
  return r.left() + r.width();
}

int Bottom(const QRect& r) {
  return r.top() + r.height();
}

TAnalysisChannel::TRect ToChannelRect(const QRect& r) {
  return {r.left(), r.top(), Right(r), Bottom(r)};
}

QRect FromChannelRect(const TAnalysisChannel::TRect& r) {
  return RectFromEdges(r.Left, r.Top, r.Right, r.Bottom);
}

}  // namespace

TAnalysisChannelEdit::TAnalysisChannelEdit(QWidget* AOwner)
    : QWidget(AOwner),
      FInplaceEdit(new QLineEdit(this)),
      FScrollBar(new TNarrowScrollBar(this)),
      FEditModeBtn(new QPushButton(QStringLiteral("Edit"), this)),
      FNewChannelBtn(new QPushButton(QStringLiteral("New"), this)) {
  // The timer repeats, so ShowPopup has to stop it to get one popup per rest of the pointer.
  FPopupTimer.setInterval(1000);
  FPopupTimer.setSingleShot(false);
  QObject::connect(&FPopupTimer, &QTimer::timeout, this, [this] { ShowPopup(); });
  if (AOwner) setFont(AOwner->font());
  // Qt then skips erasing the background, which is sound only because paintEvent covers the whole
  // widget with the image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and the hit indices that
  // mousePressEvent relies on would be out of date.
  setMouseTracking(true);
  FScrollBar->SetKind(sbVertical);
  FScrollBar->hide();
  QObject::connect(FScrollBar, &TNarrowScrollBar::OnChange, this, [this] {
    Redraw();
    update();
  });
  const int pt = std::max(1, font().pointSize());
  FEditModeBtn->setFixedWidth(pt * 6);
  QObject::connect(FEditModeBtn, &QPushButton::clicked, this, [this] { EditClick(); });
  FNewChannelBtn->setFixedWidth(pt * 4);
  FNewChannelBtn->move(3, 0);
  QObject::connect(FNewChannelBtn, &QPushButton::clicked, this,
                   [this] { SetNumChannels(NumAnalysisChannels() + 1); });
  // Clicking either button does not by itself move the keyboard focus, so it does not end a rename
  // through FocusOut.
  FEditModeBtn->setFocusPolicy(Qt::NoFocus);
  FNewChannelBtn->setFocusPolicy(Qt::NoFocus);
  FInplaceEdit->hide();
  FInplaceEdit->setFrame(false);
  // Routes Return, Escape and the loss of focus of the name field to eventFilter, which commits or
  // drops the rename.
  FInplaceEdit->installEventFilter(this);
}

// The linked editors know this one as a dependent and must drop it before it is gone. A link
// already cleared by ForgetPIEControl or ForgetDetectorControl is null and is skipped.
TAnalysisChannelEdit::~TAnalysisChannelEdit() {
  if (FDetectorControl) FDetectorControl->RemoveDependent(this);
  if (FPIEControl) FPIEControl->RemoveDependent(this);
}

const TDetectors* TAnalysisChannelEdit::HostDetectors() const {
  return FDetectorControl ? &FDetectorControl->List() : nullptr;
}

void TAnalysisChannelEdit::SetPIEControl(TLaserEdit* Value) {
  FPIEControl = Value;
  if (Value) Value->AddDependent(this);
  ForceRedraw();
}

void TAnalysisChannelEdit::SetDetectorControl(TDetectorEdit* Value) {
  FDetectorControl = Value;
  if (Value) Value->AddDependent(this);
  ForceRedraw();
}

// Clears the link without calling back into Edit, and only while it still points there; a call for
// an editor that has since been replaced changes nothing.
void TAnalysisChannelEdit::ForgetPIEControl(TLaserEdit* Edit) {
  if (FPIEControl == Edit) FPIEControl = nullptr;
}

void TAnalysisChannelEdit::ForgetDetectorControl(TDetectorEdit* Edit) {
  if (FDetectorControl == Edit) FDetectorControl = nullptr;
}

void TAnalysisChannelEdit::ForceRedraw() {
  FNeedsRedraw = true;
  update();
}

// ---- channel list ----------------------------------------------------------------------------

int32_t TAnalysisChannelEdit::NumLasers() const {
  return FPIEControl ? FPIEControl->NumLasers() : 0;
}

// A laser gets a column only when its index is valid, it is selected in the linked laser editor
// and it is switched on. Column numbers therefore differ from laser indices.
bool TAnalysisChannelEdit::LaserVisible(int32_t Index) const {
  return FPIEControl && Index >= 0 && Index < FPIEControl->NumLasers() && FPIEControl->IsSelected(Index) &&
         FPIEControl->LaserData(Index).IsOn();
}

int32_t TAnalysisChannelEdit::ActiveLasers() const {
  int32_t n = 0;
  for (int32_t i = 0; i < NumLasers(); ++i) n += LaserVisible(i) ? 1 : 0;
  return n;
}

// Translates a column into a laser index, -1 past the last column. Column counts down only at
// visible lasers, because && stops before the decrement for hidden ones: with lasers 0 and 2
// visible, column 1 gives 2 and column 2 gives -1.
int32_t TAnalysisChannelEdit::VisibleLaser(int32_t Column) const {
  for (int32_t i = 0; i < NumLasers(); ++i)
    if (LaserVisible(i) && Column-- == 0) return i;
  return -1;
}

// Call this after the number of rows has changed: AutoHeight also shows, places or hides the
// scroll bar. The event comes last, so its receiver sees the new height.
void TAnalysisChannelEdit::HeightChanged() {
  setFixedHeight(AutoHeight());
  if (FOnHeightChange) FOnHeightChange();
}

void TAnalysisChannelEdit::SetNumChannels(int32_t Value) {
  Value = std::max(Value, 0);
  if (static_cast<int32_t>(FChannels.size()) > Value) FChannels.resize(static_cast<size_t>(Value));
  // New channels start on the first visible laser, or on index 0 when no laser is visible.
  const int32_t first = std::max(VisibleLaser(0), 0);
  while (static_cast<int32_t>(FChannels.size()) < Value) {
    auto channel = std::make_unique<TAnalysisChannel>(this, static_cast<int32_t>(FChannels.size()));
    channel->SetPIEIndex(first);
    FChannels.push_back(std::move(channel));
  }
  FNeedsRedraw = true;
  if (Value > 0) HeightChanged();
  update();
}

// Builds new channels instead of sharing the old ones, because each channel keeps a pointer to the
// editor that owns it. Edit must be another editor, since the own list is emptied before copying.
// The widget's height is left alone; EditClick adjusts it afterwards.
void TAnalysisChannelEdit::AssignChannels(const TAnalysisChannelEdit& Edit) {
  FChannels.clear();
  for (int32_t i = 0; i < Edit.NumAnalysisChannels(); ++i) {
    auto channel = std::make_unique<TAnalysisChannel>(this, i);
    channel->Assign(Edit.Channels(i));
    FChannels.push_back(std::move(channel));
  }
  FSeparateArrayDetector = Edit.FSeparateArrayDetector;
  ForceRedraw();
}

void TAnalysisChannelEdit::DuplicateChannel(int32_t Index, const std::string& Suffix) {
  if (Index < 0 || Index >= NumAnalysisChannels()) return;
  FChannels.push_back(std::make_unique<TAnalysisChannel>(this, NumAnalysisChannels()));
  // Appending one entry and moving contents up by one opens a gap behind Index. The loop runs from
  // the end so that each entry is read before it is overwritten: with three channels and Index 0,
  // entry 3 takes 2, entry 2 takes 1, and then 1 takes the copy of 0.
  for (int32_t i = NumAnalysisChannels() - 1; i > Index + 1; --i) Channels(i).Assign(Channels(i - 1));
  Channels(Index + 1).Assign(Channels(Index));
  Channels(Index + 1).SetName(Channels(Index + 1).Name() + Suffix);
  ForceRedraw();
}

void TAnalysisChannelEdit::DeleteChannel(int32_t Index) {
  if (Index < 0 || Index >= NumAnalysisChannels()) return;
  FChannels.erase(FChannels.begin() + Index);
  HeightChanged();
  ForceRedraw();
}

// Resolves mixed channels in favour of single detectors: a channel with an active single detector
// loses its active arrays, while a channel with arrays only keeps them. DeactivateNonArrays is the
// mirror image, so a channel with both kinds active ends up with its arrays.
void TAnalysisChannelEdit::DeactivateArrays() {
  const TDetectors* detectors = HostDetectors();
  if (!detectors) return;
  for (auto& channel : FChannels) {
    bool single = false;
    for (int32_t d = 0; d < detectors->Count(); ++d)
      single |= channel->DetectorActive(d) && !(*detectors)[d].IsArray();
    if (!single) continue;
    for (int32_t d = 0; d < detectors->Count(); ++d)
      if ((*detectors)[d].IsArray()) channel->SetDetectorActive(d, false);
  }
  ForceRedraw();
}

void TAnalysisChannelEdit::DeactivateNonArrays() {
  const TDetectors* detectors = HostDetectors();
  if (!detectors) return;
  for (auto& channel : FChannels) {
    bool array = false;
    for (int32_t d = 0; d < detectors->Count(); ++d)
      array |= channel->DetectorActive(d) && (*detectors)[d].IsArray();
    if (!array) continue;
    for (int32_t d = 0; d < detectors->Count(); ++d)
      if (!(*detectors)[d].IsArray()) channel->SetDetectorActive(d, false);
  }
  ForceRedraw();
}

// The number of detector columns to reserve. An editable table shows each detector in its own
// column; a read-only one packs the active detectors to the left (see DetCell), so its fullest row
// decides, with at least one column kept.
int32_t TAnalysisChannelEdit::MaxActiveDetectors() {
  const int32_t detectors = HostDetectors() ? HostDetectors()->Count() : 0;
  if (!FReadOnly) return detectors;
  if (FChannels.empty()) return 0;
  int32_t most = 1;
  for (auto& channel : FChannels) {
    int32_t n = 0;
    for (int32_t d = 0; d < detectors; ++d) n += channel->DetectorActive(d) ? 1 : 0;
    most = std::max(most, n);
  }
  return most;
}

QString TAnalysisChannelEdit::Caption() const {
  return (FAllowEdit ? QStringLiteral("Assignment of ") : QString()) + QStringLiteral("Analysis Channels");
}

void TAnalysisChannelEdit::SetReadOnly(bool Value) {
  // An open rename is stored before the mode changes, so switching to read-only neither loses the
  // typed name nor leaves the field open.
  if (FInplaceEdit->isVisible()) CommitRename();
  FReadOnly = Value;
  ForceRedraw();
}

void TAnalysisChannelEdit::SetAllowEdit(bool Value) {
  FAllowEdit = Value;
  ForceRedraw();
}

void TAnalysisChannelEdit::SetSeparateArrayDetector(bool Value) {
  FSeparateArrayDetector = Value;
  // Only switching the rule on touches the channels; switching it off leaves their detectors as
  // they are.
  if (Value) DeactivateNonArrays();
}

void TAnalysisChannelEdit::SetMaxHeight(int32_t Value) {
  FMaxHeight = Value;
  setFixedHeight(AutoHeight());
  if (FOnHeightChange) FOnHeightChange();
  ForceRedraw();
}

// ---- heights and geometry --------------------------------------------------------------------

int32_t TAnalysisChannelEdit::LineHeight() {
  const QFontMetrics fm(font());
  FTH = fm.height();
  FFromTop = RoundPx(1.2 * FTH);
  const int32_t plain = RoundPx(FTH * 2.0) + 4;
  if (FMaxHeight <= 0) return plain;
  const int32_t rows = std::min(NumAnalysisChannels() + 1, 5);
  return std::min(plain, static_cast<int32_t>(std::floor(static_cast<double>(FMaxHeight - FFromTop) / rows)));
}

int32_t TAnalysisChannelEdit::Caption0() const {
  return const_cast<TAnalysisChannelEdit*>(this)->LineHeight() + FFromTop;
}

int32_t TAnalysisChannelEdit::AutoHeight() {
  // LineHeight has to run first because it sets the FFromTop used in the next statement. With a
  // height limit, up to four channels fit through smaller rows; a longer list gets the scroll bar
  // when it is still too tall. For a row height of 20, FFromTop 18 and six channels, h is 38 + 120
  // = 158, above a limit of 120.
  const int32_t L = LineHeight();
  const int32_t C = L + FFromTop;
  const int32_t h = C + NumAnalysisChannels() * L;
  if (FMaxHeight > 0 && FMaxHeight < h) {
    FScrollBar->SetMax(NumAnalysisChannels());
    FScrollBar->SetPageSize(4);
    FScrollBar->SetSmallChange(1);
    FScrollBar->SetLargeChange(2);
    FScrollBar->setGeometry(width() - FScrollBar->width() - 1, C, FScrollBar->width(), FMaxHeight - C - 2);
    FScrollBar->show();
    return FMaxHeight;
  }
  FScrollBar->hide();
  return h;
}

int32_t TAnalysisChannelEdit::ScrollPos() const {
  // isVisibleTo, unlike isVisible, is true for a bar that has been shown while this editor itself
  // is still hidden, so the position also counts before the first display.
  return FScrollBar->isVisibleTo(const_cast<TAnalysisChannelEdit*>(this)) ? FScrollBar->Position() : 0;
}

QRect TAnalysisChannelEdit::RowRect(int32_t k) const {
  const int32_t L = const_cast<TAnalysisChannelEdit*>(this)->LineHeight();
  const int32_t C = L + FFromTop, P = ScrollPos();
  // Rows scrolled out at the top are parked at -100, where Redraw skips them. Neighbouring rows
  // share one pixel so that their borders coincide: with C = 38 and L = 20, row 0 covers 37 up to
  // 58 and row 1 starts at 57.
  const int top = k < P ? -100 : C + (k - P) * L - 1;
  return RectFromEdges(0, top, width(), top + L + 1);
}

namespace {
// The strip for the cells of a row, 1.5 text heights tall and centred in it: a row from 51 to 86
// with th 15 gives 57 to 80.
QRect Band(const QRect& row, int th) {
  const int rt = row.top(), rb = Bottom(row);
  return RectFromEdges(row.left(), RoundPx((rt + rb - 1.5 * th) / 2), Right(row),
                       RoundPx((rt + rb + 1.5 * th) / 2));
}
}  // namespace

QRect TAnalysisChannelEdit::PIECell(int32_t k, int32_t Column) const {
  const QRect band = Band(RowRect(k), FTH);
  const int left = FPieStart + Column * FPIEButtonWidth;
  return RectFromEdges(left, band.top(), left + FPIEButtonWidth, Bottom(band));
}

// In a read-only table the column is the number of active detectors before this one: with 0 and 2
// active, detector 2 moves to column 1. An inactive detector is shifted 255 columns to the left,
// off the widget, so it is neither drawn nor hit.
QRect TAnalysisChannelEdit::DetCell(int32_t k, int32_t Detector) {
  const QRect band = Band(RowRect(k), FTH);
  int32_t column = Detector;
  if (FReadOnly) {
    TAnalysisChannel& channel = Channels(k);
    if (!channel.DetectorActive(Detector)) {
      column = Detector - 255;
    } else {
      column = 0;
      for (int32_t d = 0; d < Detector; ++d) column += channel.DetectorActive(d) ? 1 : 0;
    }
  }
  const int left = FDetStart + column * FDetButtonWidth;
  return RectFromEdges(left, band.top(), left + FDetButtonWidth, Bottom(band));
}

// Serves both as the hit area for renaming and as the place of the input field, so the two always
// agree. It is centred in the row and 1.2 text heights tall.
QRect TAnalysisChannelEdit::NameField(int32_t k) const {
  const int32_t L = const_cast<TAnalysisChannelEdit*>(this)->LineHeight();
  const int32_t C = L + FFromTop;
  const int top = C + RoundPx((k - ScrollPos() + 0.5) * L - 0.6 * FTH);
  return RectFromEdges(FDescrStart, top, FPieStart - 12, top + RoundPx(1.2 * FTH));
}

// A row that cannot be edited gets the empty rectangle, which contains no point, so its button
// cannot be hit. Otherwise it is a 15 × 15 square at the left edge.
QRect TAnalysisChannelEdit::DeleteButton(int32_t k) const {
  if (FReadOnly || Channels(k).ReadOnly()) return {};
  const QRect row = RowRect(k);
  const int mid = (row.top() + Bottom(row)) / 2;
  return RectFromEdges(3, mid - 7, 18, mid + 8);
}

// Needs the painter to carry the widget's font, since all widths are measured with it. The
// candidate widths are sample texts plus 20 % room, and ChooseChannelColumns picks among them.
void TAnalysisChannelEdit::SetGeometry(QPainter& p) {
  FMainClientRect = rect();
  FMainClientRect.setTop(FFromTop);
  FTH = TextHeight(p);
  const int nP = RoundPx(TextWidth(p, QStringLiteral("888")) * 1.2);
  const int wP = RoundPx(TextWidth(p, QStringLiteral("888 nm")) * 1.2);
  const int nD = RoundPx(TextWidth(p, QStringLiteral("850%")) * 1.2);
  const int wD = 2 * nD;
  int32_t N = TextWidth(p, QStringLiteral("    "));
  for (auto& channel : FChannels)
    N = std::max(N, static_cast<int32_t>(SimpleParseTextWidth(p, channel->Name())));
  const int32_t A = width() - 3 * FTH;
  const int32_t l = FHidePIEView ? 0 : ActiveLasers();
  const int32_t m = MaxActiveDetectors();
  const TChannelColumns columns = ChooseChannelColumns(N, A, l, m, nP, wP, nD, wD);
  FPIEButtonWidth = columns.PIEWidth;
  FDetButtonWidth = columns.DetWidth;
  FPIEWithNm = columns.WithNm;
  N = columns.NameWidth;
  // The detector area is never narrower than its heading, even with few or narrow columns.
  const int detWidth = std::max(TextWidth(p, QStringLiteral("Detector(s)")), m * FDetButtonWidth);
  // The width left over is split into four equal gaps: before the name, before the lasers, before
  // the detectors and at the right edge. Width 600 with a name of 100, two laser columns of 40 and
  // a detector area of 120 gives 75, so the columns start at 75, 250 and 405. When the columns do
  // not fit, the gap stays at 4.
  const int32_t g = std::max(4, (width() - N - l * FPIEButtonWidth - detWidth) / 4);
  FMyGap = FDescrStart = g;
  FPieStart = g + N + g;
  FDetStart = FHidePIEView ? FPieStart + g : FPieStart + l * FPIEButtonWidth + g;
}

// ---- drawing ---------------------------------------------------------------------------------

void TAnalysisChannelEdit::Redraw() {
  FNeedsRedraw = false;
  // At least 1 × 1 pixel, because a painter cannot work on a null image.
  if (FDBBmp.size() != size()) FDBBmp = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  const TStyleColors& style = StyleColors();
  FDBBmp.fill(ToQColor(style.Panel));
  QPainter p(&FDBBmp);
  p.setFont(font());
  FFromTop = GetClientAreaYOffset(p);
  const int32_t L = LineHeight();
  const int32_t C = L + FFromTop;
  // The two buttons exclude each other: "Edit" opens the edit window from a display, "New" adds
  // channels where editing is allowed.
  FEditModeBtn->setVisible(!FAllowEdit);
  FEditModeBtn->setGeometry(width() - FEditModeBtn->width(), 0, FEditModeBtn->width(),
                            std::max(1, FFromTop - 1));
  FNewChannelBtn->setVisible(FAllowEdit);
  const int newHeight = std::max(1, FFromTop - 1);
  FNewChannelBtn->setGeometry(3, (FFromTop + C - newHeight) / 2, FNewChannelBtn->width(), newHeight);
  DrawGroupFrame(p, rect(), Caption(), false, false, false);
  // Set again so that SetGeometry measures with the widget's font, whatever font the frame drawing
  // leaves in the painter.
  p.setFont(font());
  SetGeometry(p);

  SetPen(p, clButtonFont());
  if (FChannels.empty()) {
    p.save();
    p.setClipRect(FMainClientRect.adjusted(1, 1, -1, -1));
    TextOut(p, FMainClientRect.left() + 3, FMainClientRect.top() + 3,
            QStringLiteral("<no channels defined>"));
    p.restore();
    return;
  }
  TextOut(p, FDetStart, (FFromTop + C - FTH) / 2, QStringLiteral("Detector(s)"));
  if (!FHidePIEView)
    for (int32_t c = 0, laser; (laser = VisibleLaser(c)) >= 0; ++c) {
      const QString text = QString::number(RoundPx(FPIEControl->LaserData(laser).Wavelength())) +
                           (FPIEWithNm ? QStringLiteral(" nm") : QString());
      TextOut(p, FPieStart + c * FPIEButtonWidth, (FFromTop + C - FTH) / 2, text);
    }

  const TDetectors* detectors = HostDetectors();
  for (int32_t k = 0; k < NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = Channels(k);
    const QRect row = RowRect(k);
    // C - 1 is the top of the first row in view; rows scrolled out above it lie at -100 and are
    // skipped.
    if (row.top() < C - 1) continue;
    SetPen(p, style.Border);
    SetBrush(p, IntermediateColor(clWhite, style.Panel, k % 2 == 1 ? 0.1 : 0.25));
    Rectangle(p, row);
    const bool readOnly = FReadOnly || channel.ReadOnly();
    SetPen(p, readOnly ? clButtonFont() : clWhite);
    const QRect name =
        RectFromEdges(FDescrStart, row.top() + (row.height() - FTH) / 2, FPieStart - FMyGap, Bottom(row));
    SimpleParseTextOut(p, name, channel.Name());
    if (!FHidePIEView)
      for (int32_t c = 0, laser; (laser = VisibleLaser(c)) >= 0; ++c)
        DrawPIE(p, PIECell(k, c), laser == channel.PIEIndex(),
                static_cast<float>(FPIEControl->LaserData(laser).Wavelength()), readOnly);
    // Stricter than readOnly, which only looks at the two flags: a channel of another type than
    // ctUser gets no delete button either.
    const bool editable = !FReadOnly && !channel.ReadOnly() && channel.ChannelType() == ctUser;
    for (int32_t d = 0; detectors && d < detectors->Count(); ++d) {
      const TDetectorSettings& det = (*detectors)[d];
      const QRect cell = DetCell(k, d);
      // Skips the inactive detectors that DetCell moved off the left edge.
      if (cell.left() + cell.width() < 0) continue;
      // FMouseOverArray holds the detector as x and the channel row as y. It belongs to the
      // detector editor, so the highlight follows the value stored there.
      const bool highlighted = FDetectorControl && FDetectorControl->FMouseOverArray == QPoint(d, k);
      QRect arrayRect;
      // A detector looks active only while HasActiveLaser also holds for the channel; its stored
      // flag is not touched.
      DrawDetector(p, cell, channel.DetectorActive(d) && HasActiveLaser(channel),
                   static_cast<float>(det.EmissionFluorophore()), det.Polarization(), det.DetectorNumber(),
                   readOnly, det.IsArray(), editable, highlighted, arrayRect, det.FirstTCSPCChnlIdx(),
                   [&channel](int32_t input) { return channel.TCSPCChnlActive(input); });
      // Keeps the place where the pixel picture was drawn, because mouseMoveEvent tests the
      // pointer against it.
      channel.SetArrayRect(d, ToChannelRect(arrayRect));
    }
    if (editable) DrawDeleteButton(p, DeleteButton(k), k == FDeleteIndex);
    if (FReadOnly && k == FChannelDragDrop) p.drawImage(row.topLeft(), DragDropBitmap());
  }
}

void TAnalysisChannelEdit::paintEvent(QPaintEvent*) {
  if (FNeedsRedraw || FDBBmp.size() != size()) Redraw();
  QPainter p(this);
  p.drawImage(0, 0, FDBBmp);
}

void TAnalysisChannelEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the horizontal position follows a new width here; AutoHeight sets the rest of the bar's
  // geometry.
  if (FScrollBar->isVisibleTo(this)) FScrollBar->move(width() - FScrollBar->width() - 1, FScrollBar->y());
  Redraw();
  update();
}

// ---- pointer ---------------------------------------------------------------------------------

void TAnalysisChannelEdit::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  // A press becomes a drag after 10 pixels of horizontal plus vertical travel, so (6, 4) is
  // enough. FPressed is cleared first, so one press starts one drag, and the row is looked up at
  // the place of the press.
  if (FPressed && (event->buttons() & Qt::LeftButton) && (pt - FPressAt).manhattanLength() >= 10) {
    FPressed = false;
    StartDragging(FPressAt);
    return;
  }
  Qt::CursorShape cursor = Qt::ArrowCursor;
  // All hit indices start over on each move; any that stayed set would make the next press act on
  // a cell the pointer has left.
  FChannelOver = FChannelDragDrop = FDetOver = FPIEOver = FEditIndex = FDeleteIndex = -1;
  QPoint arrayCell(-1, -1);
  bool popupWanted = false;
  const TDetectors* detectors = HostDetectors();
  // The first pass covers read-only rows too and serves the hints and the pixel popup. The second
  // pass below finds what a press would act on.
  for (int32_t k = 0; k < NumAnalysisChannels() && detectors; ++k) {
    TAnalysisChannel& channel = Channels(k);
    for (int32_t d = 0; d < detectors->Count(); ++d) {
      if (!DetCell(k, d).contains(pt)) continue;
      if (FromChannelRect(channel.ArrayRect(d)).contains(pt)) {
        arrayCell = QPoint(d, k);
        // The timed preview is for channels that are read-only or not of type ctUser.
        popupWanted = FReadOnly || channel.ReadOnly() || channel.ChannelType() != ctUser;
      }
      // The hint is renewed only on entering another cell; hiding the old text first keeps it from
      // lingering over the new one.
      if ((k != FHintI || d != FHintJ) && !FHideAutomationHints) {
        FHintI = k;
        FHintJ = d;
        QToolTip::hideText();
        const TDetectorSettings& det = (*detectors)[d];
        setToolTip(QString::fromStdString(DetectorBandHint(det.EmissionLower(), det.EmissionUpper())));
      }
      break;
    }
  }
  if (FDetectorControl) {
    // Entering another array cell restarts the one-second wait, while moves inside the same cell
    // let it run on.
    if (popupWanted && (arrayCell != FDetectorControl->FMouseOverArray || !FPopupTimer.isActive())) {
      FPopupTimer.stop();
      if (arrayCell.x() >= 0) FPopupTimer.start();
    }
    FDetectorControl->FMouseOverArray = arrayCell;
  }
  if (!popupWanted) FPopupTimer.stop();

  for (int32_t k = 0; k < NumAnalysisChannels(); ++k) {
    // Set before the read-only check, because the row badge is drawn in read-only tables. On the
    // pixel shared by two rows, the lower row wins.
    if (RowRect(k).contains(pt)) FChannelDragDrop = k;
    TAnalysisChannel& channel = Channels(k);
    if (FReadOnly || channel.ReadOnly()) continue;
    bool found = false;
    for (int32_t d = 0; detectors && d < detectors->Count(); ++d)
      if (DetCell(k, d).contains(pt)) {
        FChannelOver = k;
        FDetOver = d;
        cursor = Qt::PointingHandCursor;
        found = true;
      }
    if (found) continue;
    if (DeleteButton(k).contains(pt)) {
      FChannelOver = FDeleteIndex = k;
      break;
    }
    if (NameField(k).contains(pt)) {
      FChannelOver = FEditIndex = k;
      cursor = Qt::IBeamCursor;
      break;
    }
    if (!FHidePIEView)
      for (int32_t c = 0; c < ActiveLasers(); ++c)
        if (PIECell(k, c).contains(pt)) {
          FChannelOver = k;
          FPIEOver = c;
          cursor = Qt::PointingHandCursor;
        }
  }
  // Up to here FPIEOver is a column; the channel stores a laser index. With lasers 0 and 2
  // visible, column 1 becomes 2.
  if (FPIEOver >= 0) FPIEOver = VisibleLaser(FPIEOver);
  setCursor(cursor);
  Redraw();
  update();
}

void TAnalysisChannelEdit::mousePressEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  bool hit = false;
  if (!FReadOnly && event->button() == Qt::LeftButton) {
    // Commits the open rename before anything else, since it refers to its channel by index and a
    // deletion would shift the rows behind it.
    if (FInplaceEdit->isVisible()) CommitRename();
    // The branches run in the order delete, rename, detector, laser. Each checks its index against
    // the current count, because the indices date from the last mouse move and the list may have
    // become shorter.
    if (FDeleteIndex >= 0 && FDeleteIndex < NumAnalysisChannels()) {
      hit = true;
      if (Channels(FDeleteIndex).ChannelType() == ctUser) {
        // The event is sent while the channel is still in the list. The index is copied so that
        // FDeleteIndex can be reset before DeleteChannel, whose height change may already redraw
        // the table.
        const int32_t index = FDeleteIndex;
        if (FOnDeleteChan) FOnDeleteChan(this, index);
        FDeleteIndex = -1;
        DeleteChannel(index);
      }
    } else if (FEditIndex >= 0 && FEditIndex < NumAnalysisChannels()) {
      hit = true;
      // The row is stored on the input field itself, because FEditIndex changes with the next
      // mouse move.
      FInplaceEdit->setProperty("channel", FEditIndex);
      FInplaceEdit->setGeometry(NameField(FEditIndex));
      FInplaceEdit->setText(QString::fromStdString(Channels(FEditIndex).Name()));
      FInplaceEdit->show();
      FInplaceEdit->selectAll();
      FInplaceEdit->setFocus();
    } else if (FChannelOver >= 0 && FDetOver >= 0 && FChannelOver < NumAnalysisChannels()) {
      hit = true;
      // Over the pixel picture of an array the press opens the pixel map, and the detector is not
      // toggled, even if the map is cancelled. Elsewhere in the cell it toggles the detector.
      if (!PopUpArrayEdit(false)) {
        // Assigning keeps the rule on array and single detectors (the channel applies it).
        TAnalysisChannel& channel = Channels(FChannelOver);
        channel.SetDetectorActive(FDetOver, !channel.DetectorActive(FDetOver));
        if (FOnDetChanged) FOnDetChanged(this);
        ForceRedraw();
      }
    } else if (FChannelOver >= 0 && FPIEOver >= 0 && FChannelOver < NumAnalysisChannels()) {
      hit = true;
      Channels(FChannelOver).SetPIEIndex(FPIEOver);
      ForceRedraw();
    }
  }
  // A press that hit nothing only arms a drag; mouseMoveEvent decides whether one starts and
  // requires the left button.
  if (!hit && (FReadOnly || FAllowDrag)) {
    FPressed = true;
    FPressAt = pt;
  }
}

void TAnalysisChannelEdit::mouseReleaseEvent(QMouseEvent*) {
  FPressed = false;
}

void TAnalysisChannelEdit::leaveEvent(QEvent*) {
  FChannelDragDrop = -1;
  Redraw();
  update();
}

void TAnalysisChannelEdit::wheelEvent(QWheelEvent* event) {
  const int32_t C = Caption0();
  // Over the heading the event is ignored and so passes on to the parent. Over the rows it is
  // accepted even without a scroll bar, which keeps the surroundings from scrolling.
  if (event->position().y() < C) {
    event->ignore();
    return;
  }
  event->accept();
  if (!FScrollBar->isVisibleTo(this)) return;
  const int32_t pos = FScrollBar->Position();
  if (event->angleDelta().y() < 0)
    FScrollBar->SetPosition(std::min(pos + 1, FScrollBar->Max() - FScrollBar->PageSize() + 1));
  else if (event->angleDelta().y() > 0)
    FScrollBar->SetPosition(std::max(pos - 1, 0));
  FScrollBar->update();
}

// ---- rename, pixel map, drag, edit window ----------------------------------------------------

void TAnalysisChannelEdit::CommitRename() {
  const int32_t index = FInplaceEdit->property("channel").toInt();
  // Hidden before the name is stored, so that the loss of focus this causes fails the visibility
  // test in eventFilter and does not commit a second time.
  FInplaceEdit->hide();
  // The channel may have been removed while the field was open; the typed text is then dropped.
  if (index < 0 || index >= NumAnalysisChannels()) return;
  Channels(index).SetName(FInplaceEdit->text().toStdString());
  if (FOnNameEdited) FOnNameEdited(this);
  Redraw();
  update();
}

bool TAnalysisChannelEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FInplaceEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Both keys are consumed here. Passed on, they could reach a surrounding dialog, which may
      // take them as its default button or as a cancel.
      CommitRename();
      return true;
    }
    if (key == Qt::Key_Escape) {
      // Escape puts the stored name back before hiding, so the typed text is gone and nothing is
      // committed.
      const int32_t index = FInplaceEdit->property("channel").toInt();
      if (index >= 0 && index < NumAnalysisChannels())
        FInplaceEdit->setText(QString::fromStdString(Channels(index).Name()));
      FInplaceEdit->hide();
      return true;
    }
  }
  if (watched == FInplaceEdit && event->type() == QEvent::FocusOut && FInplaceEdit->isVisible())
    CommitRename();
  return QWidget::eventFilter(watched, event);
}

// Returns false when the pointer is over no array picture, which lets mousePressEvent toggle the
// detector instead. True means the map was opened, whatever its outcome.
bool TAnalysisChannelEdit::PopUpArrayEdit(bool AReadOnly) {
  if (!FDetectorControl) return false;
  const QPoint cell = FDetectorControl->FMouseOverArray;
  if (cell.y() < 0 || cell.y() >= NumAnalysisChannels() || cell.x() < 0 ||
      cell.x() >= FDetectorControl->NumDetectors())
    return false;
  TAnalysisChannel& channel = Channels(cell.y());
  const TDetectorSettings& det = FDetectorControl->Detectors(cell.x());
  TArrayPixelEdit edit(this);
  // Pixel i of the map stands for input FirstTCSPCChnlIdx + i: a first input of 4 with 23
  // sub-channels covers inputs 4 to 26. The same offset is used when writing back, which happens
  // only if Execute returns true.
  for (int32_t i = 0; i < det.NumSubChannels(); ++i)
    edit.SetChannelSelected(i, channel.TCSPCChnlSelected(det.FirstTCSPCChnlIdx() + i));
  const QPoint at = QCursor::pos();
  if (edit.Execute(at.x(), at.y(), det.EmissionFluorophore(), AReadOnly)) {
    for (int32_t i = 0; i < det.NumSubChannels(); ++i)
      channel.SetTCSPCChnlActive(det.FirstTCSPCChnlIdx() + i, edit.GetChannelSelected(i));
    ForceRedraw();
  }
  return true;
}

void TAnalysisChannelEdit::ShowPopup() {
  FPopupTimer.stop();
  PopUpArrayEdit(true);
}

void TAnalysisChannelEdit::StartDragging(const QPoint& At) {
  int32_t channel = -1;
  for (int32_t k = 0; k < NumAnalysisChannels() && channel < 0; ++k)
    if (RowRect(k).contains(At)) channel = k;
  if (channel < 0) return;
  const QRect row = RowRect(channel);
  // The grab point is measured from the row's corner because the drag picture is cropped to that
  // row below.
  auto drag = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(this, At.x() - row.left(),
                                                                             At.y() - row.top(), nullptr);
  drag->AnalysisIdx = channel;
  drag->SetOnDrawBitmap([row](TControlDragObject*, QImage& bitmap) { bitmap = bitmap.copy(row); });
  RunDrag(*drag);
}

// Edits a copy in a modal window. The inner editor shares the linked laser and detector editors
// but has its own channels, so Cancel leaves this editor's channels as they were. The inner editor
// is a child of the window and unregisters itself from the linked editors when the window ends.
void TAnalysisChannelEdit::EditClick() {
  QDialog window(this);
  window.setWindowTitle(QStringLiteral("Detection Configuration"));
  window.setFont(font());
  window.resize(1200, 700);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - QPoint(600, 350));
  auto* layout = new QVBoxLayout(&window);
  auto* editor = new TAnalysisChannelEdit(&window);
  editor->setMinimumHeight(100);
  editor->SetHidePIEView(FHidePIEView);
  editor->SetPIEControl(FPIEControl);
  editor->SetDetectorControl(FDetectorControl);
  editor->AssignChannels(*this);
  editor->SetAllowEdit(true);
  editor->SetReadOnly(false);
  layout->addWidget(editor, 1);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
  auto* ok = new QPushButton(QStringLiteral("OK"), &window);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  buttons->addStretch();
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
  // The zero timer defers the call until exec() runs its event loop, so the receiver gets a window
  // that is already open. Capturing the window by reference holds because exec() blocks until it
  // closes.
  if (FOnConfigurationShown)
    QTimer::singleShot(0, &window, [this, &window, editor] { FOnConfigurationShown(&window, editor); });
  if (window.exec() != QDialog::Accepted) return;
  AssignChannels(*editor);
  Redraw();
  update();
  // The accepted list may have another number of rows, and AssignChannels does not adjust the
  // height. FOnEdited follows last, when channels and height are both up to date.
  HeightChanged();
  if (FOnEdited) FOnEdited(this);
}

}  // namespace vsk
