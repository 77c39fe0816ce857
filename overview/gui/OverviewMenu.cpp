/*
 * Shows a vertical list of overview entries in equal cells, with scrolling, single selection,
 * hover hints, closing and dragging. A child paint box forwards its mouse and paint events to the
 * PB methods, which find the entry under the cursor by the click rectangles and pass the event on.
 * Entries report back through three callbacks set in AddEntry and removed before an entry leaves
 * the list. FItemIndex, FCurrentEntry and the entries' own selected flags describe one selection
 * and have to change together. Geometry comes from UpdateScrollBar, whose cell size painting and
 * scrolling share.
 */
#include "overview/gui/OverviewMenu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"

namespace vsk::overview {

namespace {

// The paint box: all mouse and paint events of the list arrive here.
class TMenuPaintBox : public QWidget {
 public:
  // Without mouse tracking Qt sends moves only while a button is held, and hover and hints would
  // not work.
  explicit TMenuPaintBox(TOverviewMenu* menu) : QWidget(menu), FMenu(menu) { setMouseTracking(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FMenu->PaintMainPB(p);
  }
  void mousePressEvent(QMouseEvent* e) override { FMenu->PBMouseDown(e->button(), e->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    FMenu->PBMouseMove(e->position().toPoint(), e->globalPosition().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* e) override { FMenu->PBMouseUp(e->button()); }
  void mouseDoubleClickEvent(QMouseEvent*) override { FMenu->PBDblClick(); }
  void leaveEvent(QEvent*) override { FMenu->PBMouseLeave(); }
  void wheelEvent(QWheelEvent* e) override { FMenu->PBWheel(*e); }

 private:
  TOverviewMenu* FMenu;
};

}  // namespace

TOverviewMenu::TOverviewMenu(QWidget* Owner)
    : QWidget(Owner), FScrollBar(new QScrollBar(Qt::Vertical, this)), FMainPB(new TMenuPaintBox(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(StyleColors().Panel));
  setPalette(pal);
  FScrollBar->setRange(0, 0);
  FScrollBar->setPageStep(100);
  // Scrolling needs no code of its own: each change of the bar's value repaints, and PaintMainPB
  // reads the value as its offset.
  connect(FScrollBar, &QScrollBar::valueChanged, this, [this] { RedrawMain(); });
  UpdateScrollBar();
}

TOverviewMenu::~TOverviewMenu() {
  std::vector<TBaseEntry*> entries;
  // The list is emptied before the entries go, so anything that runs during their deletion finds
  // no half-deleted list. Entries are deleted only if the menu owns them; otherwise they are just
  // unhooked and live on.
  entries.swap(FEntryList);
  for (TBaseEntry* e : entries) {
    Unhook(e);
    if (FOwnsEntries) delete e;
  }
}

// The scroll range is the list's: max = count × cy, the thumb one page; Qt's maximum is the
// largest position, max − page.
void TOverviewMenu::UpdateScrollBar() {
  // While updates are blocked the cell size and range stay as they were; SetBlockUpdate(false)
  // catches up through UpdateList.
  if (FBlockUpdate) return;
  const int cx = FMainPB->width();
  // A cell is a square as wide as the paint box plus two and a half text lines and 2 pixels: width
  // 200 and font height 16 give 242.
  const int cy = cx + static_cast<int>(std::nearbyint(2.5 * fontMetrics().height())) + 2;
  FEntrySize = QSize(cx, cy);
  if (!FEntryList.empty()) {
    const int max = static_cast<int>(FEntryList.size()) * cy;
    const int page = std::min(FMainPB->height(), max);
    FScrollBar->setPageStep(std::max(page, 1));
    FScrollBar->setSingleStep(std::max(cy, 1));
    // Five cells of 242 make 1210; in a box 600 high the page is 600 and the largest position 610.
    // A list shorter than the box gets the range 0 to 0.
    FScrollBar->setRange(0, std::max(max - page, 0));
  } else {
    FScrollBar->setValue(0);
    FScrollBar->setPageStep(100);
    FScrollBar->setRange(0, 0);
  }
  FScrollBar->update();
}

void TOverviewMenu::resizeEvent(QResizeEvent*) {
  const int sw = FScrollBar->sizeHint().width();
  FScrollBar->setGeometry(width() - sw, 0, sw, height());
  // The paint box gets its new size before UpdateScrollBar, which derives the cell size and page
  // from it.
  FMainPB->setGeometry(0, 0, std::max(width() - sw, 0), height());
  UpdateScrollBar();
}

// An index outside the list appends: with three entries, -1 and 3 both append and return 3, while
// 1 inserts and returns 1. The callbacks capture this menu, so an entry that outlives its place in
// the list must pass through Unhook.
int32_t TOverviewMenu::AddEntry(int32_t Index, TBaseEntry* BE) {
  if (!BE) return -1;
  int32_t idx;
  if (Index < 0 || Index >= EntryCount()) {
    FEntryList.push_back(BE);
    idx = EntryCount() - 1;
  } else {
    FEntryList.insert(FEntryList.begin() + Index, BE);
    idx = Index;
  }
  UpdateList();
  BE->OnNeedRedraw = [this](TBaseEntry* e) { NeedRedrawEvent(e); };
  BE->OnClick = [this](TBaseEntry* e) { ClickEntry(e); };
  BE->OnChange = [this](TBaseEntry* e) {
    if (OnEntryChange) OnEntryChange(e);
  };
  return idx;
}

void TOverviewMenu::Unhook(TBaseEntry* Entry) {
  Entry->OnNeedRedraw = nullptr;
  Entry->OnClick = nullptr;
  Entry->OnChange = nullptr;
}

// Resets hover and selection along with the list, since both point at entries that may be deleted
// here. Unlike RemoveAt, it does not fire OnItemIndexChange.
void TOverviewMenu::ClearList() {
  std::vector<TBaseEntry*> entries;
  entries.swap(FEntryList);
  for (TBaseEntry* e : entries) {
    Unhook(e);
    if (FOwnsEntries) delete e;
  }
  FEntryOver = nullptr;
  FCurrentEntry = nullptr;
  FItemIndex = -1;
  UpdateList();
}

// Needs a valid index; DeleteEntry checks it. Pointers to the entry are cleared before it is
// unhooked and possibly deleted.
void TOverviewMenu::RemoveAt(int32_t Idx) {
  TBaseEntry* e = FEntryList[static_cast<size_t>(Idx)];
  if (FEntryOver == e) FEntryOver = nullptr;
  if (FCurrentEntry == e) {
    FCurrentEntry = nullptr;
    FItemIndex = -1;
  }
  FEntryList.erase(FEntryList.begin() + Idx);
  Unhook(e);
  if (FOwnsEntries) delete e;
  // Finds the selection's new place: with entry 4 selected, removing entry 1 makes it 3. If the
  // selected entry itself went, the lookup of null gives -1. OnItemIndexChange fires in both
  // cases.
  SetItemIndex(IndexOf(FCurrentEntry));
  UpdateList();
}

void TOverviewMenu::DeleteEntry(int32_t Idx) {
  if (Idx < 0 || Idx >= EntryCount()) return;
  RemoveAt(Idx);
}

void TOverviewMenu::DeleteEntry(TBaseEntry* AEntry) {
  DeleteEntry(IndexOf(AEntry));
}

TBaseEntry* TOverviewMenu::GetEntry(int32_t Idx) const {
  return Idx >= 0 && Idx < EntryCount() ? FEntryList[static_cast<size_t>(Idx)] : nullptr;
}

int32_t TOverviewMenu::IndexOf(const TBaseEntry* AEntry) const {
  if (!AEntry) return -1;
  const auto it = std::find(FEntryList.begin(), FEntryList.end(), AEntry);
  return it == FEntryList.end() ? -1 : static_cast<int32_t>(it - FEntryList.begin());
}

// The central way to select from code: it sets the index, every entry's flag and the current
// entry, then scrolls and notifies, even if the value is unchanged. An index without an entry
// leaves nothing selected.
void TOverviewMenu::SetItemIndex(int32_t Value) {
  FItemIndex = Value;
  for (int32_t i = 0; i < EntryCount(); ++i) FEntryList[static_cast<size_t>(i)]->SetIsSelected(i == Value);
  FCurrentEntry = GetEntry(Value);
  if (Value != -1) ScrollIdxToView(Value);
  if (OnItemIndexChange) OnItemIndexChange(this);
  RedrawMain();
}

void TOverviewMenu::SetCurrentEntry(TBaseEntry* Value) {
  FCurrentEntry = Value;
  // An entry that is not in the list yields -1, and SetItemIndex then resets the current entry to
  // null.
  SetItemIndex(IndexOf(Value));
}

void TOverviewMenu::SetBlockUpdate(bool Value) {
  FBlockUpdate = Value;
  if (!Value) UpdateList();
}

void TOverviewMenu::UpdateList() {
  UpdateScrollBar();
  RedrawMain();
}

void TOverviewMenu::RedrawMain() {
  if (!FBlockUpdate) FMainPB->update();
}

// Works on the click rectangles, which PaintMainPB clears for cells out of view, so an entry
// scrolled away cannot catch a click.
TBaseEntry* TOverviewMenu::EntryByPos(const QPoint& Point) const {
  for (TBaseEntry* e : FEntryList)
    if (e->ClickRect().contains(Point)) return e;
  return nullptr;
}

void TOverviewMenu::CloseEvent(TBaseEntry* Entry) {
  if (OnItemClose) OnItemClose(Entry);
}

// Moves as little as needed, and not at all for a cell fully in view. With cells of 242, a page of
// 600 and position 0, entry 3 ends at 968, so the position becomes 368.
void TOverviewMenu::ScrollIdxToView(int32_t Idx) {
  if (Idx < 0 || Idx >= EntryCount()) return;
  const int cy = FEntrySize.height();
  const int top = Idx * cy;
  const int pos = FScrollBar->value(), page = FScrollBar->pageStep();
  const int max = FScrollBar->maximum() + page;
  if (top < pos)
    FScrollBar->setValue(std::min(top, max - page));
  else if (pos + page < top + cy)
    FScrollBar->setValue(std::max(top + cy - page, 0));
}

void TOverviewMenu::PaintMainPB(QPainter& Canvas) {
  const int cx = FEntrySize.width(), cy = FEntrySize.height();
  const QRect client = FMainPB->rect();
  // Cells start above the box by the scroll position: at 368 the first begins at -368, the second
  // at -126 and the third at 116.
  int top = -FScrollBar->value();
  for (TBaseEntry* e : FEntryList) {
    const QRect cell(0, top, cx, cy);
    if (client.contains(client.left() + 1, top) || client.contains(client.left() + 1, top + cy - 1)) {
      // Saving and restoring keeps one entry's pen, clipping or transform from reaching the next.
      Canvas.save();
      e->DrawToCanvas(Canvas, cell);
      Canvas.restore();
    } else {
      e->ClearClickRect();
    }
    top += cy;
  }
}

// Runs when an entry reports a click. The entry's own flag decides: if it is now unselected, the
// list has no selection. The others are deselected, and unlike SetItemIndex the list does not
// scroll.
void TOverviewMenu::ClickEntry(TBaseEntry* Entry) {
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TBaseEntry* e = FEntryList[static_cast<size_t>(i)];
    if (e == Entry) {
      if (e->IsSelected()) {
        FItemIndex = i;
        FCurrentEntry = e;
      } else {
        FItemIndex = -1;
        FCurrentEntry = nullptr;
      }
    } else if (e->IsSelected()) {
      e->SetIsSelected(false);
    }
  }
  if (OnItemIndexChange) OnItemIndexChange(this);
  RedrawMain();
}

void TOverviewMenu::NeedRedrawEvent(TBaseEntry*) {
  RedrawMain();
}

void TOverviewMenu::PBMouseDown(Qt::MouseButton Button, const QPoint& P) {
  if (FDblClicked) {
    FDblClicked = false;
    return;
  }
  setFocus(Qt::MouseFocusReason);
  if (TBaseEntry* entry = EntryByPos(P)) {
    if (Button == Qt::LeftButton && entry->IsCloseButtonHit(P)) {
      CloseEvent(entry);
      // Returns at once, as the close handler may have deleted the entry.
      return;
    }
    bool handled = false;
    entry->MouseDownEvent(Button, P, handled);
    // An entry that handles the press itself also keeps a drag from being prepared.
    if (handled) return;
  }
  if (Button == Qt::LeftButton) {
    FLeftDown = true;
    FMouseDownPos = P;
  }
}

void TOverviewMenu::PBMouseMove(const QPoint& P, const QPoint& GlobalPos) {
  FMousePos = P;
  if (FLeftDown) {
    const QPoint d = P - FMouseDownPos;
    // A drag needs more than 10 pixels of travel: an offset of (6, 8) is exactly 10 and does not
    // start one, (7, 8) does. It starts from the point of the press, so the entry pressed is
    // dragged even if the cursor has already left it.
    if (std::hypot(d.x(), d.y()) > 10) {
      FLeftDown = false;
      StartEntryDrag(FMouseDownPos);
    }
    return;
  }
  TBaseEntry* entry = EntryByPos(FMousePos);
  if (entry) {
    if (FEntryOver && FEntryOver != entry) FEntryOver->MouseLeaveEvent();
    FEntryOver = entry;
    entry->MouseMoveEvent(FMousePos);
  }
  const int32_t idx = IndexOf(entry);
  if (!entry) {
    QToolTip::hideText();
    FMainPB->setToolTip(QString());
  } else {
    if (idx != LastHintIdx) QToolTip::hideText();
    // Only the part of the hint before the first bar is shown: "Name|Details" gives "Name". The
    // index comparison makes the hint pop up once on entering an entry, not on every move.
    const QString hint = QString::fromStdString(entry->HintText()).section(QLatin1Char('|'), 0, 0);
    FMainPB->setToolTip(hint);
    if (idx != LastHintIdx) QToolTip::showText(GlobalPos, hint, FMainPB);
  }
  LastHintIdx = idx;
}

void TOverviewMenu::PBMouseUp(Qt::MouseButton Button) {
  if (Button == Qt::LeftButton) FLeftDown = false;
}

void TOverviewMenu::PBMouseLeave() {
  if (FEntryOver) FEntryOver->MouseLeaveEvent();
}

void TOverviewMenu::PBDblClick() {
  // Disarms the drag, so a small movement after the double click does not start one.
  FLeftDown = false;
  FDblClicked = true;
  // The list's empty area answers too: the panel then shows every entry and selects none.
  if (OnDblClickEntry) OnDblClickEntry(EntryByPos(FMousePos));
}

void TOverviewMenu::StartEntryDrag(const QPoint& P) {
  TBaseEntry* entry = EntryByPos(P);
  if (!entry) return;
  // Cells begin at the left edge, so x serves unchanged as the hot spot, while y is counted from
  // the cell's top: a press at 130 in a cell starting at 116 gives 14.
  FDragObject = TControlDragObject::CreateWithHotSpot<TEntryDropObject>(
      FMainPB, P.x(), P.y() - entry->ClickRect().top(), nullptr, entry);
  const QSize cell = FEntrySize;
  FDragObject->SetOnDrawBitmap([entry, cell](TControlDragObject*, QImage& bitmap) {
    bitmap = QImage(cell, QImage::Format_ARGB32);
    bitmap.fill(ToQColor(StyleColors().Panel));
    QPainter p(&bitmap);
    const QRect keep = entry->ClickRect();
    entry->DrawToCanvas(p, QRect(0, 0, cell.width(), cell.height()));
    (void)keep;
  });
  RunDrag(*FDragObject);
  FDragObject.reset();
  UpdateList();
}

// Needs a current entry. Up and Down wrap around: with five entries, Down on index 4 goes to 0.
void TOverviewMenu::keyPressEvent(QKeyEvent* event) {
  QWidget::keyPressEvent(event);
  if (!FCurrentEntry || FItemIndex < 0 || FItemIndex >= EntryCount()) return;
  const int32_t last = EntryCount() - 1;
  switch (event->key()) {
    case Qt::Key_End:
      SetItemIndex(last);
      break;
    case Qt::Key_Home:
      SetItemIndex(0);
      break;
    case Qt::Key_Up:
      SetItemIndex(FItemIndex == 0 ? last : FItemIndex - 1);
      break;
    case Qt::Key_Down:
      SetItemIndex(FItemIndex >= last ? 0 : FItemIndex + 1);
      break;
    default:
      break;
  }
}

void TOverviewMenu::wheelEvent(QWheelEvent* event) {
  if (rect().contains(event->position().toPoint())) PBWheel(*event);
}

void TOverviewMenu::PBWheel(QWheelEvent& Event) {
  // A usual wheel notch reports 120, which moves the list 120 pixels; at position 50 a notch
  // upwards stops at 0. Accepting the event keeps it from scrolling a parent too.
  FScrollBar->setValue(std::clamp(FScrollBar->value() - Event.angleDelta().y(), 0, FScrollBar->maximum()));
  Event.accept();
}

}  // namespace vsk::overview
