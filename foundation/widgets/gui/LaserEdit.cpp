/*
 * Draws the selected lasers as rows with a switch, a gauge, a slider and a power text, and turns
 * mouse and key input into changes of the laser list. DrawBK computes the geometry and paints the
 * gauges, Redraw puts the moving parts over them in a buffer, and paintEvent copies that buffer.
 * Moving the pointer records the target under it, and pressing, dragging and typing then act on
 * that record. FSliderFocusIndex names the active slider: -2 for none, -1 for the main attenuator,
 * otherwise a laser index. Outside display-only mode all editors work on one shared list, so
 * changes of the main controls invalidate every registered editor.
 */
#include "foundation/widgets/gui/LaserEdit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/SymbolDrawing.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"

namespace vsk {

namespace {

// An empty rectangle far outside the widget. Lasers without a row get it, so drawing and hit tests
// need no case of their own for them.
const QRect kNowhere = RectFromEdges(-1000, -1000, -1000, -1000);

}  // namespace

TLaserEdit::TLaserEdit(QWidget* AOwner, TOnGetNearestFreq AOnGetNearestFreq, bool HasDetailsButtons)
    : QWidget(AOwner),
      FPowerBtn(new QPushButton(QStringLiteral("Measure Power"), this)),
      FInplaceEdit(new QLineEdit(this)),
      FHasDetailsButtons(HasDetailsButtons),
      FOnGetNearestFreq(std::move(AOnGetNearestFreq)) {
  FBlinkTimer.setInterval(512);
  QObject::connect(&FBlinkTimer, &QTimer::timeout, this, [this] { Blink(); });
  LaserEdits().Add(this);
  if (AOwner) setFont(AOwner->font());
  FInplaceEdit->hide();
  FInplaceEdit->setFrame(false);
  FInplaceEdit->installEventFilter(this);
  // Hiding the field can end the editing once more, so only a visible field is taken over.
  QObject::connect(FInplaceEdit, &QLineEdit::editingFinished, this, [this] {
    if (FInplaceEdit->isVisible()) InplaceExit();
  });
  // Qt no longer clears the background, so paintEvent has to cover the whole widget; the buffer it
  // draws does so.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves must arrive without a button held, because mousePressEvent relies on the slider or
  // details button that the last move found.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  QObject::connect(FPowerBtn, &QPushButton::clicked, this, [this] { List().PowerClick(); });
  // A click on the button leaves the keyboard focus where it is, so the active slider is kept.
  FPowerBtn->setFocusPolicy(Qt::NoFocus);
}

TLaserEdit::~TLaserEdit() {
  // Leaves the registry first, then tells each linked channel table to drop its pointer, so that
  // none reaches a destroyed editor.
  LaserEdits().Remove(this);
  for (TAnalysisChannelEdit* edit : FDependentEdits)
    if (edit) edit->ForgetPIEControl(this);
}

void TLaserEdit::RequestRepaint() {
  FNeedsRedraw = true;
  FNeedsRedrawBK = true;
  update();
}

TLasers& TLaserEdit::List() const {
  // In display-only mode the editor works on its own list and cannot alter the shared one. The
  // const_cast lets const readers and writers share this one access path.
  return FDisplayOnly ? const_cast<TLasers&>(FLaserSwitch) : GLasers();
}

void TLaserEdit::SetDisplayOnly(bool Value) {
  FDisplayOnly = Value;
  // The list has just been switched and may have another length, so the flags are cut or extended
  // to fit it.
  FIsSelected.resize(static_cast<size_t>(NumLasers()), false);
  RequestRepaint();
}

void TLaserEdit::SetCustomizedMode(bool Value) {
  FCustomizedMode = Value;
  RequestRepaint();
}

void TLaserEdit::SetNumLasers(int32_t Value) {
  TLasers& list = List();
  Value = std::max(Value, 0);
  while (list.NumLasers() > Value) list.DeleteLast();
  while (list.NumLasers() < Value) list.Add();
  FIsSelected.resize(static_cast<size_t>(Value), false);
  MarkDependents();
  // A new count makes every laser internal again; external lasers have to be declared after this
  // call.
  list.FFirstExternalIndex = Value;
  FNeedsRedrawBK = true;
  FNeedsRedraw = true;
  update();
}

int32_t TLaserEdit::NumSelectedLasers() const {
  return static_cast<int32_t>(SelectedIndices().size());
}

int32_t TLaserEdit::NumSelectedInternalLasers() const {
  // Internal lasers come first in the list. The index can exceed the number of lasers, hence the
  // minimum.
  const int32_t internal = std::min(NumLasers(), List().FFirstExternalIndex);
  int32_t n = 0;
  for (int32_t i = 0; i < internal; ++i) n += IsSelected(i) ? 1 : 0;
  return n;
}

bool TLaserEdit::IsSelected(int32_t LaserIndex) const {
  // The flags can be longer than the list: with four lasers a flag set for index 7 is kept, but
  // reads as false until the list has grown to eight.
  return LaserIndex >= 0 && static_cast<size_t>(LaserIndex) < FIsSelected.size() &&
         FIsSelected[static_cast<size_t>(LaserIndex)] && LaserIndex < NumLasers();
}

void TLaserEdit::SetIsSelected(int32_t LaserIndex, bool Value) {
  if (LaserIndex < 0) return;
  if (static_cast<size_t>(LaserIndex) >= FIsSelected.size())
    FIsSelected.resize(static_cast<size_t>(LaserIndex) + 1);
  FIsSelected[static_cast<size_t>(LaserIndex)] = Value;
  RequestRepaint();
}

std::vector<int32_t> TLaserEdit::SelectedIndices() const {
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < NumLasers(); ++i)
    if (IsSelected(i)) indices.push_back(i);
  return indices;
}

bool TLaserEdit::ShowsGauge(int32_t Index) const {
  // In customized mode a laser that is off loses its gauge, slider and power text; its name and
  // switch stay.
  return !FCustomizedMode || List()[Index].IsOn();
}

void TLaserEdit::SetMainAttenuatorPos(double Value) {
  // A pressed left button raises FBlockSetAttenuator, so a value set by code does not pull the
  // slider away during a drag. User input calls SafeSetMainAttenuatorPos directly and passes this
  // test.
  if (Value == List().MainAttenuatorPos() || List().FBlockSetAttenuator) return;
  SafeSetMainAttenuatorPos(Value);
}

void TLaserEdit::SafeSetMainAttenuatorPos(double Value) {
  List().SafeSetMainAttenuatorPos(Value);
  DoOnLaserChange(List(), -1);
  LaserEdits().InvalidateAll();
}

void TLaserEdit::SetMainShutterOpen(bool Value) {
  if (Value == List().MainShutterOpen()) return;
  List().SetMainShutterField(Value);
  DoOnLaserChange(List(), -1);
  LaserEdits().InvalidateAll();
}

void TLaserEdit::DoOnLaserChange(TLasers& Lasers, int32_t Index) {
  // Index -1 stands for the main attenuator or main shutter, any other value for one laser.
  if (Lasers.FOnLaserChange && !Lasers.FDisableEvents) Lasers.FOnLaserChange(Lasers, Index);
}

void TLaserEdit::RemoveDependent(TAnalysisChannelEdit* Edit) {
  // Entries are cleared, not erased, so a loop over the list stays valid when this is called from
  // inside it. The other loops skip null entries.
  for (auto& e : FDependentEdits)
    if (e == Edit) e = nullptr;
}

void TLaserEdit::MarkDependents() {
  for (TAnalysisChannelEdit* edit : FDependentEdits)
    if (edit) edit->ForceRedraw();
}

// ---- geometry --------------------------------------------------------------------------------

void TLaserEdit::SetGeometry() {
  const QFontMetrics fm(font());
  FMainClientRect = rect();
  FMainClientRect.setTop(RoundPx(1.2 * fm.height()) + 1);
  FTH = fm.height();
  // All names count, not only the selected ones, so the columns stay put when the selection
  // changes. With a widest name of 60, a text height of 16 and no details buttons, the gauges
  // start at 60 + 64 = 124.
  int32_t widest = 10;
  for (int32_t i = 0; i < NumLasers(); ++i)
    widest = std::max(widest,
                      static_cast<int32_t>(fm.horizontalAdvance(QString::fromStdString(List()[i].Name()))));
  FLabStop = widest + (FHasDetailsButtons ? RoundPx(FTH * 5.0) : RoundPx(FTH * 4.0));
  FPowerStart = width() - fm.horizontalAdvance(QString::fromUtf8("  888.8 \xC2\xB5W"));

  FLines.clear();
  const std::vector<int32_t> selected = SelectedIndices();
  const int32_t n = static_cast<int32_t>(selected.size());
  const int32_t T = FMainClientRect.top(), H = FMainClientRect.height();
  for (int32_t k = 0; k < n; ++k) {
    TLine line;
    line.Laser = selected[static_cast<size_t>(k)];
    // Both edges are rounded from the full height, so neighbouring rows share an edge and no error
    // adds up. For H = 110 and three lasers the edges lie 0, 33, 67 and 100 pixels below the first
    // row's top. With no laser selected the loop does not run and nothing is divided by zero.
    const int top = T + RoundPx(static_cast<double>(H - 10) / n * k) + 5;
    const int bottom = T + RoundPx(static_cast<double>(H - 10) / n * (k + 1)) + 5;
    line.Line = RectFromEdges(FMainClientRect.left(), top, width(), bottom);
    line.Label = RectFromEdges(RoundPx(FTH * 1.3) + 5, top, FLabStop - 5, bottom);
    const int mid = (top + bottom) / 2;
    const int reach = 2 * FTH < 6 ? FTH : 3;
    line.Switch = RectFromEdges(2, mid - reach, RoundPx(FTH * 1.3) + 2, mid + reach);
    const int labelMid = (top + bottom) / 2;
    const int buttonLeft = FLabStop - RoundPx(3.0 * FTH);
    line.Button = RectFromEdges(buttonLeft, labelMid - 7, buttonLeft + 14, labelMid + 7);
    line.Power = RectFromEdges(FPowerStart, top, width() - 3, bottom);
    FLines.push_back(line);
  }
}

const TLaserEdit::TLine* TLaserEdit::LineOf(int32_t LaserIndex) const {
  // A row number is not a laser index: with lasers 0 and 2 selected, laser 2 is in row 1. The
  // pointer is good only until SetGeometry rebuilds the rows.
  for (const TLine& line : FLines)
    if (line.Laser == LaserIndex) return &line;
  return nullptr;
}

QRect TLaserEdit::LabelRect(int32_t LaserIndex) {
  if (LaserIndex < 0 || static_cast<size_t>(LaserIndex) >= FLines.size()) return {};
  return FLines[static_cast<size_t>(LaserIndex)].Label;
}

QRect TLaserEdit::SwitchRect(int32_t LaserIndex) {
  const TLine* line = LineOf(LaserIndex);
  return line ? line->Switch : kNowhere;
}

QRect TLaserEdit::DetailsButtonRect(int32_t LaserIndex) {
  const TLine* line = LineOf(LaserIndex);
  return line && FHasDetailsButtons && !IsExternal(LaserIndex) ? line->Button : kNowhere;
}

double TLaserEdit::PositionAt(int32_t Index, int32_t X) const {
  // External lasers use a logarithmic scale, internal ones and the main slider (index -1) a linear
  // one. XOfPosition is the way back and must keep the same ends, or the handle would leave the
  // pointer during a drag.
  return Index >= 0 && IsExternal(Index) ? LogScaleValue(X, FLabStop, FPowerStart - 10)
                                         : LinearScaleValue(X, FLabStop, FPowerStart - 10);
}

int32_t TLaserEdit::XOfPosition(int32_t Index, double Percent) const {
  return Index >= 0 && IsExternal(Index) ? LogScaleX(Percent, FLabStop, FPowerStart - 10)
                                         : LinearScaleX(Percent, FLabStop, FPowerStart - 10);
}

QRect TLaserEdit::SliderRect(int32_t LaserIndex) {
  const TLine* line = LineOf(LaserIndex);
  if (!line) return kNowhere;
  const int x = XOfPosition(LaserIndex, List()[LaserIndex].AttenuatorPos());
  int top = line->Line.top(), bottom = line->Line.top() + line->Line.height();
  // In tall rows the handle is limited to two text heights: a row from 0 to 60 with a text height
  // of 16 gives a handle from 14 to 46.
  if (bottom - top > 2 * FTH) {
    const int mid = (top + bottom) / 2;
    top = mid - FTH;
    bottom = mid + FTH;
  }
  return RectFromEdges(x - 3, top, x + 3, bottom);
}

QRect TLaserEdit::MainSliderRect() {
  // The main handle spans the rows of the selected internal lasers, from the first to the last.
  // With only external lasers selected it lies nowhere and cannot be grabbed.
  const int32_t internal = List().FFirstExternalIndex;
  const TLine* first = nullptr;
  const TLine* last = nullptr;
  for (const TLine& line : FLines)
    if (line.Laser < internal) {
      if (!first) first = &line;
      last = &line;
    }
  if (!first) return kNowhere;
  const int x = LinearScaleX(List().MainAttenuatorPos(), FLabStop, FPowerStart - 10);
  const QRect a = SliderRect(first->Laser), b = SliderRect(last->Laser);
  return RectFromEdges(x - 3, a.top() - 2, x + 3, b.top() + b.height() + 2);
}

QRect TLaserEdit::MainShutterRect() {
  const int left = FLabStop - RoundPx(FTH * 1.3) - 8, right = FLabStop - 8;
  if (FLines.empty()) return RectFromEdges(left, -1000, right, -1000);
  const auto middle = [](const QRect& r) { return r.top() + r.height() / 2; };
  // One row has no distance between a first and a last switch, so the shutter gets one text height
  // around that switch.
  if (FLines.size() == 1) {
    const int m = middle(FLines[0].Switch);
    return RectFromEdges(left, m - FTH / 2, right, m - FTH / 2 + FTH);
  }
  return RectFromEdges(left, middle(FLines.front().Switch), right, middle(FLines.back().Switch));
}

QRect TLaserEdit::ValueFieldRect() {
  // An empty rectangle contains no point, so a press never opens the entry field while no slider
  // is active.
  if (FSliderFocusIndex == -2) return RectFromEdges(-1, -1, -1, -1);
  const QRect s = FSliderFocusIndex == -1 ? MainSliderRect() : SliderRect(FSliderFocusIndex);
  const int left = s.left() + s.width() + 2, top = s.top() - 5;
  return RectFromEdges(left, top, left + RoundPx(FTH * 2.5), top + FTH);
}

// ---- drawing ---------------------------------------------------------------------------------

void TLaserEdit::DrawBK() {
  // The rows are rebuilt only here. Whatever alters the selection, the names or the number of
  // lasers must therefore set FNeedsRedrawBK, not just FNeedsRedraw, or Redraw works with old
  // rows.
  FNeedsRedrawBK = false;
  SetGeometry();
  const int w = std::max(0, FPowerStart - 10 + 10 - FLabStop);
  const int h = std::max(0, FMainClientRect.top() + FMainClientRect.height() - FMainClientRect.top() - 2);
  const TColor back = IntermediateColor(clWhite, StyleColors().Panel, 0.1);
  // The image is at least one pixel in each direction because QPainter cannot draw on a null
  // image.
  FBKMap = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
  FBKMap.fill(ToQColor(back));
  if (w == 0 || h == 0) return;
  QPainter p(&FBKMap);
  const int ox = FLabStop - 5, oy = FMainClientRect.top() + 1;
  for (const TLine& line : FLines) {
    if (!ShowsGauge(line.Laser)) continue;
    const int mid = line.Line.top() + line.Line.height() / 2;
    const int bottom = mid + RoundPx(FTH * 0.5) - 1;
    const int top = bottom - FTH + 1;
    // Redraw places this image at FLabStop - 5, so x = 5 in it is FLabStop, the start of the
    // slider scale. The width likewise ends at FPowerStart - 10, where the scale ends.
    const QRect gauge(5, top - oy, FPowerStart - 10 - FLabStop, bottom - top + 1);
    const TLaserSettings& laser = List()[line.Laser];
    DrawGauge(p, gauge, static_cast<float>(laser.Wavelength()), List().MainShutterOpen() && laser.IsOn(),
              back);
  }
  (void)ox;
}

std::string TLaserEdit::ValueText() const {
  if (FSliderFocusIndex == -1) return SliderValueText(List().MainAttenuatorPos(), true, false);
  // The focus can point past the end after the list has shrunk; the text is then empty.
  if (FSliderFocusIndex < 0 || FSliderFocusIndex >= NumLasers()) return {};
  return SliderValueText(List()[FSliderFocusIndex].AttenuatorPos(), false, IsExternal(FSliderFocusIndex));
}

void TLaserEdit::Redraw() {
  FNeedsRedraw = false;
  if (FDBBmp.size() != size()) FDBBmp = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter p(&FDBBmp);
  p.setFont(font());
  const int band = GetClientAreaYOffset(p);
  // The button sits right in the caption band; on a narrow panel it gives way to the caption
  // (drawn bold from the left edge) down to the width of its own text, then takes the short
  // label "Power", then the caption drops its second word: neither covers the other.
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics captionMetrics(bold);
  QString caption = QStringLiteral("Excitation Lasers");
  QString label = QStringLiteral("Measure Power");
  // Called again after each shortening, since it reads the current caption and label.
  const auto fits = [&] {
    return captionMetrics.horizontalAdvance(caption) + 6 + FPowerBtn->fontMetrics().horizontalAdvance(label) +
               12 <=
           width();
  };
  if (!fits()) label = QStringLiteral("Power");
  if (!fits()) caption = QStringLiteral("Excitation");
  if (FPowerBtn->text() != label) FPowerBtn->setText(label);
  FCaption = caption;
  const int captionRight = captionMetrics.horizontalAdvance(caption) + 6;
  const int textWidth = FPowerBtn->fontMetrics().horizontalAdvance(label) + 12;
  // The button takes 15 pixels per point of font size as far as the caption leaves room, but never
  // less than its text. With 9 points, a caption ending at 130 and a text width of 90, it is 135
  // wide in a 300-pixel panel and 110 in a 240-pixel one.
  const int buttonWidth =
      std::max(textWidth, std::min(std::max(1, font().pointSize()) * 15, width() - captionRight));
  FPowerBtn->setGeometry(width() - buttonWidth, 0, buttonWidth, std::max(1, band - 1));
  FDBBmp.fill(ToQColor(StyleColors().Panel));
  DrawGroupFrame(p, rect(), caption, false, false, false);
  p.setFont(font());
  SetPen(p, StyleColors().ButtonFont);
  if (FLines.empty()) {
    p.save();
    p.setClipRect(FMainClientRect.adjusted(1, 1, -1, -1));
    TextOut(p, FMainClientRect.left() + 3, FMainClientRect.top() + 3, QStringLiteral("<no lasers selected>"));
    p.restore();
    // The linked tables are told here as well, because this branch leaves before the call at the
    // end.
    MarkDependents();
    return;
  }
  p.drawImage(FLabStop - 5, FMainClientRect.top() + 1, FBKMap);
  for (const TLine& line : FLines) {
    const TLaserSettings& laser = List()[line.Laser];
    SetPen(p, StyleColors().ButtonFont);
    TextOut(p, line.Label.left(), (line.Label.top() + line.Label.bottom() + 1 - FTH) / 2,
            QString::fromStdString(laser.Name()));
    if (ShowsGauge(line.Laser)) {
      const QString power = QString::fromStdString(LaserPowerText(laser.Power(), IsExternal(line.Laser)));
      // The text is right-aligned, with the width of a full stop kept free at the edge.
      const int x = line.Power.left() + line.Power.width() - TextWidth(p, power + QLatin1Char('.'));
      TextOut(p, x, (line.Power.top() + line.Power.bottom() + 1 - FTH) / 2, power);
    }
    DrawSwitch(p, line.Switch, laser.IsOn(), WLtoColor(static_cast<float>(laser.Wavelength())));
    if (FHasDetailsButtons && !IsExternal(line.Laser)) {
      // FHoverOverBtn counts rows while FDownIndex holds a laser index, so the row number is taken
      // from the position in FLines.
      const int k = static_cast<int>(&line - FLines.data());
      DrawButton(p, line.Button, k == FHoverOverBtn, line.Laser == FDownIndex, QStringLiteral("..."), false);
    }
  }
  const bool blink = hasFocus() && FBlinkOn;
  DrawSlider(p, MainSliderRect(), blink && FSliderFocusIndex == -1, true);
  for (const TLine& line : FLines)
    if (ShowsGauge(line.Laser))
      DrawSlider(p, SliderRect(line.Laser), blink && FSliderFocusIndex == line.Laser, false);
  if (FSliderFocusIndex != -2) {
    SetPen(p, clWhite);
    const QRect field = ValueFieldRect();
    TextOut(p, field.left(), field.top(), QString::fromStdString(ValueText()));
  }
  DrawSwitch(p, MainShutterRect(), List().MainShutterOpen(), clWhite, FTH);
  MarkDependents();
}

void TLaserEdit::paintEvent(QPaintEvent*) {
  // The order matters: DrawBK sets the rows and columns that Redraw draws from. A slider move
  // needs only the second step, which is what RedrawAndPaint asks for.
  if (FNeedsRedrawBK) DrawBK();
  if (FNeedsRedraw || FDBBmp.size() != size()) Redraw();
  QPainter p(this);
  p.drawImage(0, 0, FDBBmp);
}

void TLaserEdit::RedrawAndPaint() {
  FNeedsRedraw = true;
  update();
}

void TLaserEdit::resizeEvent(QResizeEvent* event) {
  // Drawn at once instead of at the next paint, so the rectangles already match the new size when
  // the pointer or a caller asks for them.
  DrawBK();
  Redraw();
  update();
  QWidget::resizeEvent(event);
}

// ---- pointer and keys ------------------------------------------------------------------------

void TLaserEdit::SetSliderFocus(int32_t Value) {
  if (Value == FSliderFocusIndex) return;
  // An open entry belongs to the old slider. It must be applied before the index changes, or its
  // value would go to the new one.
  if (FInplaceEdit->isVisible()) InplaceExit();
  FSliderFocusIndex = Value;
  if (Value >= 0) {
    int32_t n = 0;
    // Counts the selected lasers up to this one: with 0, 2 and 3 selected, laser 3 gets the focus
    // index 2.
    for (int32_t i = 0; i <= Value; ++i) n += IsSelected(i) ? 1 : 0;
    FLaserFocusIndex = n - 1;
  }
}

void TLaserEdit::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  const bool held = event->buttons() & Qt::LeftButton;
  // The target is looked up only while the left button is up. During a drag it stays as it was,
  // even when the pointer leaves the handle.
  if (!held) {
    Qt::CursorShape cursor = Qt::ArrowCursor;
    if (MainShutterRect().contains(pt)) cursor = Qt::PointingHandCursor;
    for (const TLine& line : FLines)
      if (ShowsGauge(line.Laser) && line.Switch.contains(pt)) cursor = Qt::PointingHandCursor;
    if (FHasDetailsButtons) {
      const int32_t old = FHoverOverBtn;
      FHoverOverBtn = -1;
      FNextDownIndex = -1;
      for (size_t k = 0; k < FLines.size(); ++k)
        if (!IsExternal(FLines[k].Laser) && FLines[k].Button.contains(pt)) {
          FHoverOverBtn = static_cast<int32_t>(k);
          FNextDownIndex = FLines[k].Laser;
          cursor = Qt::PointingHandCursor;
        }
      if (FHoverOverBtn != old) RedrawAndPaint();
    }
    FMoveMainSlider = MainSliderRect().contains(pt);
    if (FMoveMainSlider) cursor = Qt::SizeHorCursor;
    FMoveLaserIdx = -1;
    // The main handle covers several rows and overlaps the lasers' own handles. Where both lie
    // under the pointer, the laser's handle wins.
    for (const TLine& line : FLines)
      if (ShowsGauge(line.Laser) && SliderRect(line.Laser).contains(pt)) {
        FMoveLaserIdx = line.Laser;
        FMoveMainSlider = false;
        cursor = Qt::SizeHorCursor;
      }
    setCursor(cursor);
  }
  if (FMoveMainSlider) {
    // Hovering alone makes a slider active and shows its value; the value changes only while the
    // button is held.
    SetSliderFocus(-1);
    if (held) SafeSetMainAttenuatorPos(LinearScaleValue(pt.x(), FLabStop, FPowerStart - 10));
  } else if (FMoveLaserIdx >= 0) {
    SetSliderFocus(FMoveLaserIdx);
    if (held) List()[FMoveLaserIdx].SafeSetAttenuator(PositionAt(FMoveLaserIdx, pt.x()));
  } else {
    return;
  }
  RedrawAndPaint();
  if (held && FOnChange) FOnChange(this);
}

void TLaserEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FLeftDown = true;
  const QPoint pt = event->position().toPoint();
  TLasers& list = List();
  // Holds off attenuator values from code until the button is released or the pointer leaves.
  list.FBlockSetAttenuator = true;
  // Tested first, because the value field lies over the rows and a press on it must not reach what
  // is beneath.
  if (ValueFieldRect().contains(pt)) {
    OpenInplaceEdit();
    return;
  }
  if (FHoverOverBtn >= 0) {
    FDownIndex = FNextDownIndex;
    RedrawAndPaint();
    // Paints immediately, so that the button is seen pressed before the modal window opens.
    repaint();
    const int32_t laser = FDownIndex;
    if (EditDetails(laser)) {
      DoOnLaserChange(list, laser);
      if (FOnChange) FOnChange(this);
    }
    FDownIndex = -1;
    RedrawAndPaint();
    return;
  }
  int32_t focus = -2;
  if (FMoveMainSlider) focus = -1;
  if (FMoveLaserIdx >= 0) focus = FMoveLaserIdx;
  SetSliderFocus(focus);
  RedrawAndPaint();
  if (MainShutterRect().contains(pt)) {
    list.SetMainShutterOpen(!list.MainShutterOpen());
    if (FOnChange) FOnChange(this);
  }
  bool hit = false;
  int32_t switchedOn = -1;
  for (const TLine& line : FLines) {
    if (!line.Switch.contains(pt)) continue;
    hit = true;
    TLaserSettings& laser = list[line.Laser];
    laser.SetIsOn(!laser.IsOn());
    if (laser.IsOn()) switchedOn = line.Laser;
  }
  // Exclusivity is applied after the toggling and only for a laser that was switched on; switching
  // one off cannot create a conflict.
  if (switchedOn >= 0) ApplyLaserExclusivity(list, switchedOn);
  if (hit) {
    // The gauges show whether a laser is on and are part of the background image, so that has to
    // be drawn again too.
    FNeedsRedrawBK = true;
    if (FOnChange) FOnChange(this);
  }
  // An active slider takes the keyboard focus, so the arrow keys and typed digits reach it.
  if (FSliderFocusIndex != -2) {
    FBlinkTimer.start();
    setFocus();
  }
}

void TLaserEdit::mouseReleaseEvent(QMouseEvent* event) {
  // On a release, buttons() holds the buttons still down. Letting go of the right button during a
  // left drag therefore does not end the drag.
  if (!(event->buttons() & Qt::LeftButton)) {
    FLeftDown = false;
    List().FBlockSetAttenuator = false;
  }
}

void TLaserEdit::leaveEvent(QEvent*) {
  // An open entry still needs its slider, because InplaceExit writes to FSliderFocusIndex.
  if (FInplaceEdit->isVisible()) return;
  List().FBlockSetAttenuator = false;
  FHoverOverBtn = -1;
  // With the keyboard focus here, the slider stays active for the arrow keys after the pointer has
  // gone.
  if (!hasFocus()) SetSliderFocus(-2);
  RedrawAndPaint();
}

void TLaserEdit::focusOutEvent(QFocusEvent*) {
  // Focus that moves into the entry field stays within the editor, so the slider is kept.
  if (FInplaceEdit->hasFocus()) return;
  SetSliderFocus(-2);
  RedrawAndPaint();
}

bool TLaserEdit::focusNextPrevChild(bool) {
  // The editor wants every key, the tab key included.
  return false;
}

void TLaserEdit::keyPressEvent(QKeyEvent* event) {
  if (FInplaceEdit->isVisible()) {
    // An entry is under way: the key belongs to it.
    QApplication::sendEvent(FInplaceEdit, event);
    return;
  }
  if (FSliderFocusIndex == -2 && event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
    if (event->text().isEmpty()) return;
    OpenInplaceEdit();
    QApplication::sendEvent(FInplaceEdit, event);
    return;
  }
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    if (FSliderFocusIndex == -2) return;
    const int dir = event->key() == Qt::Key_Left ? -1 : 1;
    TLasers& list = List();
    if (FSliderFocusIndex == -1) {
      // Arrow keys step to whole percents: from 37.4 the right key gives 38 and the left key 36.
      SafeSetMainAttenuatorPos(std::clamp(std::round(list.MainAttenuatorPos()) + dir, 0.0, 100.0));
    } else if (!IsExternal(FSliderFocusIndex)) {
      TLaserSettings& laser = list[FSliderFocusIndex];
      laser.SetAttenuatorPos(std::clamp(std::round(laser.AttenuatorPos()) + dir, 0.0, 100.0));
    } else {
      TLaserSettings& laser = list[FSliderFocusIndex];
      const double step = LogScaleArrowStep(laser.AttenuatorPos(), FLabStop, FPowerStart - 10);
      // The step is derived from the logarithmic scale at the current position. The lower limit is
      // 0.01 because such a scale has no zero.
      laser.SetAttenuatorPos(std::clamp(laser.AttenuatorPos() + dir * step, 0.01, 100.0));
    }
    RedrawAndPaint();
    if (FOnChange) FOnChange(this);
    return;
  }
  if (event->text().isEmpty()) return;
  OpenInplaceEdit();
  // The key that opened the field is passed on. OpenInplaceEdit has selected the old text, so the
  // first character replaces it.
  QApplication::sendEvent(FInplaceEdit, event);
}

// ---- in-place edit ---------------------------------------------------------------------------

void TLaserEdit::OpenInplaceEdit() {
  const QRect field = ValueFieldRect();
  FInplaceEdit->setGeometry(field.isValid() ? field : QRect(-1, -1, 0, 0));
  FInplaceEdit->setText(QString::fromStdString(ValueText()));
  FInplaceEdit->show();
  FInplaceEdit->selectAll();
  FInplaceEdit->setFocus();
}

void TLaserEdit::InplaceExit() {
  // Hiding the field takes its focus away, which would call this method again from the event
  // filter or from editingFinished.
  if (FBlockEditExit) return;
  FBlockEditExit = true;
  double value;
  // Text that is no number leaves the value alone; a number outside the range is limited, so 150
  // becomes 100.
  if (ParsePercentText(FInplaceEdit->text().toStdString(), value)) {
    value = std::clamp(value, 0.0, 100.0);
    if (FSliderFocusIndex < 0)
      SafeSetMainAttenuatorPos(value);
    else
      List()[FSliderFocusIndex].SetAttenuatorPos(value);
    RedrawAndPaint();
  }
  FInplaceEdit->hide();
  FBlockEditExit = false;
  if (FOnChange) FOnChange(this);
}

bool TLaserEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FInplaceEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      InplaceExit();
      // The focus returns to the editor so that the arrow keys go on working; the key itself is
      // consumed.
      setFocus();
      return true;
    }
    if (key == Qt::Key_Escape) {
      // The block makes Escape discard the entry: without it, the loss of focus caused by hiding
      // the field would apply the text.
      FBlockEditExit = true;
      FInplaceEdit->clear();
      FInplaceEdit->hide();
      FBlockEditExit = false;
      setFocus();
      return true;
    }
  }
  if (watched == FInplaceEdit && event->type() == QEvent::FocusOut && FInplaceEdit->isVisible())
    InplaceExit();
  return QWidget::eventFilter(watched, event);
}

void TLaserEdit::Blink() {
  FBlinkOn = !FBlinkOn;
  // The timer stops only in the dark phase, so that the highlight is never left on. While a slider
  // is active it keeps running.
  if (!FBlinkOn && FSliderFocusIndex == -2) FBlinkTimer.stop();
  RedrawAndPaint();
}

// ---- details dialog --------------------------------------------------------------------------

namespace {

// The details window paints its own frame.
class TDetailsWindow : public QDialog {
 public:
  explicit TDetailsWindow(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    SetBrush(p, StyleColors().ButtonPressed);
    SetPen(p, clBlack);
    Rectangle(p, rect());
    FillRect(p, rect().adjusted(4, 4, -4, -4), StyleColors().Panel);
  }
};

}  // namespace

void TLaserEdit::FreqChanged(double ValueMHz) {
  // The label exists only while the details window is open.
  if (!FCurrentLabel) return;
  const int32_t stored = List().FRepRateInHz;
  // The rate field works with one decimal, so a stored rate of 39,960,000 Hz appears as 40.0. An
  // entry less than 100,000 Hz away counts as unchanged, and the exact stored rate is looked up in
  // its place.
  const double asked =
      std::abs(RoundPx(ValueMHz * 1e6) - static_cast<double>(stored)) < 100000 ? stored : ValueMHz * 1e6;
  const float nearest = GetNearestFreq(static_cast<float>(asked));
  FCurrentLabel->setText(
      QStringLiteral("  %1 MHz").arg(QString::number(static_cast<double>(nearest) / 1e6, 'f', 1)));
}

bool TLaserEdit::EditDetails(int32_t Index) {
  // The reference is used again after the window closes, so the laser must stay in the list until
  // then. Settings are written only on OK, and reporting them is left to the caller, which gets
  // true for OK and false for Cancel.
  TLaserSettings& laser = List()[Index];  // throws for an index outside the list
  TDetailsWindow window(this);
  window.setWindowTitle(QStringLiteral("Laser Settings"));
  window.setFont(font());
  auto* panel = new QWidget(&window);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(8, 8, 8, 8);
  auto* group = new TBrightGroupBox(panel);
  group->SetCaption(QString::fromStdString(laser.Name()));
  QWidget* client = group->ClientPanel();

  const int h = 2 * QRadioButton().sizeHint().height();
  const int w = 20 * QFontMetrics(font()).horizontalAdvance(QLatin1Char('_'));
  auto* shortest = new QRadioButton(QStringLiteral("shortest pulse"), client);
  shortest->setGeometry(0, 0, w, h);
  shortest->setChecked(laser.IntensityLevel() == ilShortest);
  auto* maxPower = new QRadioButton(QStringLiteral("max. power"), client);
  maxPower->setGeometry(0, h, w, h);
  maxPower->setChecked(laser.IntensityLevel() == ilMaxPower);
  auto* userDefined = new QRadioButton(QStringLiteral("user defined:"), client);
  userDefined->setGeometry(0, 2 * h, w, h);
  userDefined->setChecked(laser.IntensityLevel() == ilVariable);
  auto* intensity = new TIntParamEdit(client);
  intensity->setGeometry(w + 5, 2 * h, 110, h);
  intensity->SetMinValue(0);
  intensity->SetMaxValue(100);
  intensity->SetUseMin(true);
  intensity->SetUseMax(true);
  intensity->SetParamUnit(QStringLiteral("%"));
  intensity->SetUnitWidth(35);
  intensity->SetValue(laser.Intensity());
  auto* rateLabel = new QLabel(QStringLiteral("Rep. Rate:"), client);
  rateLabel->setGeometry(0, 3 * h, w, h);
  auto* rate = new TFloatParamEdit(client);
  rate->SetDigits(1);
  rate->setGeometry(w + 5, 3 * h, 110, h);
  rate->SetMinValue(1);
  rate->SetMaxValue(80);
  rate->SetUseMin(true);
  rate->SetUseMax(true);
  rate->SetParamUnit(QStringLiteral("MHz"));
  rate->SetUnitWidth(35);
  rate->SetValue(List().FRepRateInHz / 1e6);
  FCurrentLabel = new QLabel(QStringLiteral("---"), client);
  FCurrentLabel->setGeometry(w + 5, 4 * h, w, h);
  QObject::connect(rate, &TParamEdit::OnValue, this, [this](QObject*, double v) { FreqChanged(v); });
  // The value was set before the signal was connected, so the label needs this first call to show
  // a rate.
  FreqChanged(rate->Value());
  auto* cw = new QCheckBox(QStringLiteral("cw"), client);
  cw->setGeometry(0, 5 * h, w, h);
  cw->setChecked(laser.CW());
  cw->setEnabled(laser.HasCW());
  const int groupWidth = w + 5 + 110 + 5;
  // The box's client panel starts below its caption and ends above its frame (as its resize
  // lays it out): six rows of controls inside it, the "cw" box of the last one included.
  group->setFixedSize(groupWidth, group->TopClientArea() + 3 + 6 * h + group->BorderWidth() + 2);
  panelLayout->addWidget(group);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
  auto* ok = new QPushButton(QStringLiteral("OK"), panel);
  buttons->addWidget(cancel);
  buttons->addStretch();
  buttons->addWidget(ok);
  panelLayout->addSpacing(8 - panelLayout->spacing());
  panelLayout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
  ok->setDefault(true);
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  window.adjustSize();

  // The window opens at the button's top right corner and is moved up only if it would pass the
  // bottom of the screen: at y = 900 with a height of 300 on a 1080-pixel screen it moves to 780.
  QPoint at = mapToGlobal(DetailsButtonRect(Index).topRight());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    if (at.y() + window.height() > screen->geometry().height())
      at.setY(screen->geometry().height() - window.height());
  window.move(at);
  // The timer fires inside the event loop of exec, when the window is already up. With the window
  // as context, the call is dropped if the window is gone first.
  if (FOnDetailsShown) QTimer::singleShot(0, &window, [this, &window] { FOnDetailsShown(&window); });
  const bool accepted = window.exec() == QDialog::Accepted;
  // The label is destroyed with the window at the end of this method, so FreqChanged must no
  // longer find it.
  FCurrentLabel = nullptr;
  if (!accepted) return false;
  laser.SetIntensityLevel(shortest->isChecked()   ? ilShortest
                          : maxPower->isChecked() ? ilMaxPower
                                                  : ilVariable);
  laser.SetIntensity(intensity->Value());
  const int32_t asked = RoundPx(rate->Value() * 1e6);
  // Counterpart of the test in FreqChanged: 40.0 over a stored 39,960,000 Hz differs by 40,000 and
  // keeps the exact rate, while 41.0 replaces it. The rate belongs to the list, so it applies to
  // all its lasers.
  if (std::abs(static_cast<double>(asked) - List().FRepRateInHz) > 99999) List().FRepRateInHz = asked;
  laser.SetCW(cw->isChecked());
  return true;
}

}  // namespace vsk
