/*
 * Paints an entry as one list cell, answers the mouse on it and keeps the registry that finds
 * entry classes by name. Painting records the click, eye and close areas, and the mouse handling
 * then tests against these, so an entry that was not drawn has nothing to hit. Changes of state
 * run through the setters, which ask the list for a repaint through OnNeedRedraw, while OnChange
 * and OnClick report what the user did. The picture is cached in FBitmap and painted again on a
 * new size or on RedrawImage.
 */
#include "overview/gui/BaseEntry.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"

namespace vsk::overview {

std::function<void(QMenu& Menu, const QPoint& ScreenPos)> TBaseEntry::OnPopupMenu;

const TBaseEntryClassInfo& TBaseEntry::EntryClass() const {
  // Create is null here, so a caller must not make an entry from the base's own class reference.
  static const TBaseEntryClassInfo info{"TBaseEntry", nullptr};
  return info;
}

TBaseEntry::TBaseEntry() : FActionOwner(std::make_unique<QObject>()) {
  FMenuHide = AddMenuItem(QStringLiteral("Hide"), [this] { MenuShowHideClick(); });
}

// Defined here, where QMenu and QObject are complete types; the header only declares them, and the
// unique_ptr members need the full types to delete.
TBaseEntry::~TBaseEntry() = default;

QAction* TBaseEntry::AddMenuItem(const QString& Caption, std::function<void()> Click) {
  auto* action = new QAction(Caption, FActionOwner.get());
  FActions.push_back(action);
  // A menu that was built already gets the new item at once; otherwise PopupMenu() adds it from
  // FActions on first use.
  if (FPopupMenu) FPopupMenu->addAction(action);
  // The caption "-" makes a separator, and its Click is dropped because the connection below is
  // not reached.
  if (Caption == QStringLiteral("-")) {
    action->setSeparator(true);
    return action;
  }
  QObject::connect(action, &QAction::triggered, FActionOwner.get(), [Click = std::move(Click)] { Click(); });
  return action;
}

QMenu* TBaseEntry::PopupMenu() {
  if (!FPopupMenu) {
    FPopupMenu = std::make_unique<QMenu>();
    for (QAction* action : FActions) FPopupMenu->addAction(action);
  }
  return FPopupMenu.get();
}

void TBaseEntry::DrawToCanvas(QPainter& Canvas, const QRect& Rect) {
  // Edges as the list gives them (right and bottom outside); QRect keeps them inclusive.
  int left = Rect.left(), top = Rect.top(), right = Rect.left() + Rect.width(),
      bottom = Rect.top() + Rect.height();
  // The lowest 5 pixels separate the cells and take no clicks: a cell with rows 0 to 99 gets a
  // click area of rows 0 to 94.
  bottom -= 5;
  FClickRect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
  const TStyleColors& style = StyleColors();
  Canvas.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                  ToQColor(FIsSelected ? style.ButtonHot : style.Panel));
  Canvas.fillRect(QRect(QPoint(left, bottom + 1), QPoint(right - 1, bottom + 5)), Qt::white);
  if (FHasStars) {
    const int s15 = ScaleDimension(15);
    DrawStars(Canvas, QRect(QPoint(left, bottom - s15), QPoint(right - 1, bottom - 1)));
    bottom -= s15;
  }
  left += 5;
  top += 5;
  right -= 5;
  bottom -= 5;
  // One and a half text heights, used as the title's height and as the side of both icons. Halves
  // round to the even number: a height of 15 gives 22.5 and so 22, a height of 16 gives 24.
  const int h = static_cast<int>(std::nearbyint(QFontMetrics(Canvas.font()).height() * 1.5));
  const QRect title(QPoint(left, top), QPoint(right - 1, top + h - 1));
  const int pw = right - left, ph = bottom - (top + h);
  RedrawBitmap(false, pw, ph);
  if (!FBitmap.isNull()) Canvas.drawImage(QPoint(left, top + h), FBitmap);

  FEnabledRect = QRect(title.left(), title.top(), h, h);
  DrawLockRect(Canvas, FEnabledRect, GetEnabled(), lsEye);
  FCloseRect = QRect(right - h, title.top(), h, h);
  DrawLockRect(Canvas, FCloseRect, GetEnabled(), lsClose);

  // QRect::right() is inclusive, hence the extra 1. With the eye at 5 and h = 24 it covers 5 to
  // 28, and the name starts at 34.
  const QRect nameRect(QPoint(FEnabledRect.right() + 1 + 5, title.top()),
                       QPoint(FCloseRect.left() - 5 - 1, title.bottom()));
  Canvas.save();
  Canvas.setBrush(Qt::NoBrush);
  Canvas.setPen(ToQColor(style.ButtonFont));
  QFont font = Canvas.font();
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  Canvas.setFont(font);
  // Intersecting keeps the clip the list has set, and a long name cannot run into the close icon;
  // restore() takes it back.
  Canvas.setClipRect(nameRect, Qt::IntersectClip);
  Canvas.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  QString::fromStdString(FName));
  Canvas.restore();
}

void TBaseEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  Canvas.fillRect(Rect, Qt::black);
  Canvas.setPen(Qt::white);
  Canvas.drawLine(Rect.topLeft(), Rect.bottomRight());
}

void TBaseEntry::DrawStars(QPainter&, const QRect&) {}

void TBaseEntry::RedrawBitmap(bool Force, int Width, int Height) {
  // A cell smaller than its margins gives negative sizes; they become 0, which leaves a null image
  // that DrawToCanvas does not paint.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (!Force && FBitmap.width() == Width && FBitmap.height() == Height && !(Width == 0 && FBitmap.isNull()))
    return;
  FBitmap = QImage();
  if (Width == 0 || Height == 0) return;
  FBitmap = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
  FBitmap.fill(ToQColor(StyleColors().Panel));
  QPainter p(&FBitmap);
  DrawEntry(p, QRect(0, 0, Width, Height));
}

void TBaseEntry::RedrawImage() {
  // Before the first drawing there is no size to redraw at; DrawToCanvas makes the picture then.
  if (FBitmap.width() > 0) RedrawBitmap(true, FBitmap.width(), FBitmap.height());
}

// A left press on the eye toggles the entry and ends there, any other left press is a click; both
// are passed over when Handled came in true. The right button opens the menu whatever Handled
// says.
void TBaseEntry::MouseDownEvent(Qt::MouseButton Button, const QPoint& Point, bool& Handled) {
  if (Button == Qt::LeftButton) {
    if (!Handled && FEnabledRect.contains(Point)) {
      SetEnabled(!GetEnabled());
      Handled = true;
      DoOnChange();
      DoNeedRedraw();
      return;
    }
    if (!Handled) ClickEvent(this);
  } else if (Button == Qt::RightButton) {
    // The caption depends on the present state, so it is set before the menu opens.
    StartPopupMenu();
    if (OnPopupMenu)
      OnPopupMenu(*PopupMenu(), QCursor::pos());
    else
      PopupMenu()->popup(QCursor::pos());
  }
}

void TBaseEntry::MouseMoveEvent(const QPoint&) {}
void TBaseEntry::MouseLeaveEvent() {}

void TBaseEntry::ClickEvent(TBaseEntry*) {
  // The selection changes first, so OnClick sees the new state.
  SetIsSelected(!FIsSelected);
  if (OnClick) OnClick(this);
}

void TBaseEntry::SetName(const std::string& Value) {
  FName = Value;
  FHintText = "Result \"" + Value + "\"|OVERVIEW_ResultEntry@@MAIN";
}

bool TBaseEntry::GetEnabled() const {
  return FIsEnabled;
}

void TBaseEntry::SetEnabled(bool Value) {
  FIsEnabled = Value;
  DoNeedRedraw();
}

void TBaseEntry::SetIsSelected(bool Value) {
  if (FIsSelected == Value) return;
  FIsSelected = Value;
  DoNeedRedraw();
}

void TBaseEntry::StartPopupMenu() {
  FMenuHide->setText(GetEnabled() ? QStringLiteral("Hide group from overview")
                                  : QStringLiteral("Show group in overview"));
}

void TBaseEntry::MenuShowHideClick() {
  SetEnabled(!GetEnabled());
  DoOnChange();
  DoNeedRedraw();
}

void TBaseEntry::DoNeedRedraw() {
  // FClickRect is empty before the first drawing and after ClearClickRect(), so entries out of
  // view cause no repaint.
  if (!FClickRect.isEmpty() && OnNeedRedraw) OnNeedRedraw(this);
}

void TBaseEntry::DoOnChange() {
  if (OnChange) OnChange(this);
}

// --- the registry -------------------------------------------------------------------------

namespace {

std::vector<TBaseEntryClass> BuiltInClasses() {
  return {&TObjectEntry::StaticClass(), &TMeasEntry::StaticClass(),  &TBitmapEntry::StaticClass(),
          &TCameraEntry::StaticClass(), &TCurveEntry::StaticClass(), &THistogramEntry::StaticClass(),
          &TFCSEntry::StaticClass(),    &TTraceEntry::StaticClass(), &TScalableEntry::StaticClass()};
}

std::vector<TBaseEntryClass>& Registry() {
  // Filled on the first call, so registering from another file's static initialisation finds the
  // built-in classes in place already.
  static std::vector<TBaseEntryClass> registry = BuiltInClasses();
  return registry;
}

}  // namespace

void RegisterOVEntryClass(TBaseEntryClass Class) {
  if (Class) Registry().push_back(Class);
}

void RegisterOverviewEntryClasses() {
  for (TBaseEntryClass c : BuiltInClasses()) RegisterOVEntryClass(c);
}

const std::vector<TBaseEntryClass>& RegisteredOVEntryClasses() {
  return Registry();
}

TBaseEntryClass FindOVEntryClass(std::string_view Name) {
  // The first match wins, and the built-in classes come first: a class registered later under one
  // of their names is not found by it.
  for (TBaseEntryClass c : Registry())
    if (c->ClassName == Name) return c;
  // The program-wide lookup knows the entry module's classes by their exact names.
  for (TBaseEntryClass c : BuiltInClasses())
    if (c->ClassName == Name) return c;
  return nullptr;
}

}  // namespace vsk::overview
