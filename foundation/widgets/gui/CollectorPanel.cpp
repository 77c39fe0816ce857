/*
 * Lets a panel collect linked copies of drag frames, dropped by the user, added through
 * AddChildFrame or rebuilt from a layout string. All three ways end in AddCopy, and a copy's
 * destroy callback leads to FrameDeleted, which also removes a group left empty. Two children fill
 * the same area in turn: the scroll box with the groups and, during a drag, a drop area that hands
 * its paint and drag events to the panel. StartedDragging and StoppDragging swap them.
 */
#include "foundation/widgets/gui/CollectorPanel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/widgets/LayoutString.h"

namespace vsk {

namespace {

constexpr int kResizeRedrawMs = 50;
constexpr int kDropHintMaxPoints = 25;

TColor CollectorTone() {
  return IntermediateColor(clWhite, StyleColors().Panel, 0.1);
}

// The drop area: paints what the panel draws and hands it the drag events.
class TCollectorDropArea : public QWidget {
 public:
  // Qt delivers drag events only to widgets that accept drops, so the three drag handlers depend
  // on this call.
  TCollectorDropArea(TCollectorPanel* panel) : QWidget(panel), FPanel(panel) { setAcceptDrops(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FPanel->DropTargetPaint(p);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Accepting the entry keeps the move events coming; they decide.
    if (TControlDragObject::FromMimeData(event->mimeData()))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  // Asks the panel anew on each move, so the answer follows the current AllowDrop state and the
  // copies shown at that moment.
  void dragMoveEvent(QDragMoveEvent* event) override {
    TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
    if (source && FPanel->DropTargetDragOver(source))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
    if (!source) {
      event->ignore();
      return;
    }
    FPanel->DropTargetDragDrop(source);
    event->acceptProposedAction();
  }

 private:
  TCollectorPanel* FPanel;
};

// Maps a copy to its main frame and returns a main frame or null unchanged. Callers test the
// result, or have tested the frame, before passing it to AddCopy, which dereferences it at once.
TDragFrame* MainOf(TDragFrame* frame) {
  return frame && !frame->IsMain() ? frame->MainFrame() : frame;
}

}  // namespace

TCollectorPanel::TCollectorPanel(QWidget* parent) : TDragFramePanel(parent) {
  SetBackground(false);
  FDropTarget = new TCollectorDropArea(this);
  FDropTarget->setObjectName(QStringLiteral("DropTarget"));
  FDropTarget->hide();
  SetAlign(FDropTarget, alClient);
  FMainTarget = new QScrollArea(this);
  FMainTarget->setObjectName(QStringLiteral("MainTarget"));
  FMainTarget->setFrameShape(QFrame::NoFrame);
  FMainTarget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area leaves the host's size alone: eventFilter sets the width from the viewport,
  // and auto height takes care of the height.
  FMainTarget->setWidgetResizable(false);
  auto* host = new TClientPanel;
  host->setObjectName(QStringLiteral("GroupHost"));
  host->SetBackground(false);
  FMainTarget->setWidget(host);
  SetAutoHeight(host, true);
  QPalette pal = FMainTarget->viewport()->palette();
  pal.setColor(QPalette::Window, ToQColor(CollectorTone()));
  FMainTarget->viewport()->setPalette(pal);
  FMainTarget->viewport()->setAutoFillBackground(true);
  FMainTarget->viewport()->installEventFilter(this);
  SetAlign(FMainTarget, alClient);
  FResizeTime = new QTimer(this);
  FResizeTime->setInterval(kResizeRedrawMs);
  connect(FResizeTime, &QTimer::timeout, this, &TCollectorPanel::OnResizeTimer);
  // The destructor unregisters this same pair of methods; both places must name the same ones.
  RegisterDragEvents(this, &TCollectorPanel::StartedDragging, &TCollectorPanel::StoppDragging);
  FMainTarget->show();
  FMainTarget->raise();
  AlignControls(this);
}

TCollectorPanel::~TCollectorPanel() {
  UnRegisterDragEvents(this, &TCollectorPanel::StartedDragging, &TCollectorPanel::StoppDragging);
  // The copies are freed with the panel's children, after its own part is gone.
  FDestroying = true;
  // The callbacks capture this panel, and the copies outlive its own part, so they are detached
  // before the base destructors free the children.
  for (TDragFrame* f : FItems) f->SetOnDestroy(nullptr);
}

// Expects a non-null main frame and does not look for duplicates; callers that want one copy per
// main frame check first. The group is looked up by name and made before the copy is added. The
// copy takes over the main frame's content before it is linked as a child.
TDragFrame* TCollectorPanel::AddCopy(TDragFrame* main) {
  TConfigGroup* g = GetGroupbyName(main->GroupName());
  if (!g) MakeNewGroup(main->GroupName(), GroupHost());
  TDragFrame* copy = main->CreateEmpty(this);
  copy->Assign(main);
  InternAddDragFrame(copy);
  main->AddChild(copy);
  copy->SetOnDestroy([this](QObject* sender) { FrameDeleted(sender); });
  return copy;
}

// Returns null when there is no main frame. Unlike a drop, it adds a second copy if one is already
// shown.
TDragFrame* TCollectorPanel::AddChildFrame(TDragFrame* mainFrame) {
  TDragFrame* main = MainOf(mainFrame);
  if (!main) return nullptr;
  TDragFrame* copy = AddCopy(main);
  copy->SetForbidRemove(!FAllowDrop);
  return copy;
}

QString TCollectorPanel::SaveCfgAsString() const {
  std::vector<TFrameIdentity> entries;
  entries.reserve(FItems.size());
  for (const TDragFrame* f : FItems)
    entries.push_back(
        {f->BaseName().toStdString(), f->GroupName().toStdString(), f->ValueName().toStdString()});
  return QString::fromStdString(FormatLayoutString(entries));
}

void TCollectorPanel::LoadCfgFromString(const QString& config) {
  setUpdatesEnabled(false);
  // Deleting a frame runs FrameDeleted, which erases it from FItems, so the loop walks a separate
  // list.
  const std::vector<TDragFrame*> shown = FItems;
  for (TDragFrame* f : shown) delete f;
  for (const TFrameIdentity& e : ParseLayoutString(config.toStdString())) {
    const QString base = QString::fromStdString(e.Base), group = QString::fromStdString(e.Group),
                  value = QString::fromStdString(e.Value);
    // Checked against the copies added so far, so of two equal entries only the first makes a
    // copy.
    if (FrameByGrpName(base, group, value)) continue;
    if (TDragFrame* main = MainOf(GlobFrameByGrpName(base, group, value))) AddCopy(main);
  }
  setUpdatesEnabled(true);
  AlignControls(GroupHost());
  update();
}

void TCollectorPanel::SetAllowDrop(bool value) {
  FAllowDrop = value;
  for (TDragFrame* f : FItems) f->SetForbidRemove(!value);
}

bool TCollectorPanel::AcceptInteractionType(TDragFrameInteractionType) const {
  return true;
}

int TCollectorPanel::DropHintFontSize() const {
  // A height of 60 gives 20 points and 90 gives 25 instead of 30. The lower bound matters below a
  // height of 3, where the division yields 0, which QFont does not take as a point size.
  return std::clamp(height() / 3, 1, kDropHintMaxPoints);
}

// Compares main frames, so a copy dragged from another panel counts as the same frame as its
// original. Shown frames without a main frame never match, not even when the argument is null.
bool TCollectorPanel::HoldsCopyOf(const TDragFrame* frame) const {
  const TDragFrame* main = frame && !frame->IsMain() ? frame->MainFrame() : frame;
  return std::any_of(FItems.begin(), FItems.end(),
                     [main](const TDragFrame* f) { return f->MainFrame() && f->MainFrame() == main; });
}

void TCollectorPanel::FrameDeleted(QObject* sender) {
  if (FDestroying) return;
  auto* frame = dynamic_cast<TDragFrame*>(sender);
  if (!frame) return;
  FItems.erase(std::remove(FItems.begin(), FItems.end(), frame), FItems.end());
  TConfigGroup* g = GetGroupbyName(frame->GroupName());
  if (!g) return;
  g->RemoveEntry(frame);
  if (g->NumItems() > 0) return;
  // The frame being freed still sits in the group, and the group may be handling its own drag:
  // it goes once both are done.
  FGroups.erase(std::remove(FGroups.begin(), FGroups.end(), g), FGroups.end());
  g->hide();
  g->deleteLater();
}

void TCollectorPanel::StartedDragging(TControlDragObject* sender) {
  if (!FAllowDrop) return;
  // A group is taken here without a look at its frames or at IsMain; DropTargetDragOver decides
  // that later. A single frame must be of an accepted interaction type.
  bool take = qobject_cast<TGroupDropObject*>(sender) != nullptr;
  if (auto* fd = qobject_cast<TFrameDropObject*>(sender))
    take = fd->Frame() && AcceptInteractionType(fd->Frame()->GetInteractionType());
  if (!take) return;
  // The picture must be taken while the scroll box is still shown, before it gives way to the drop
  // area.
  FBackBitmap = FMainTarget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  {
    QPainter p(&FBackBitmap);
    // 204/255 is 0.8, so the panel colour covers the picture by four fifths and a fifth of the
    // content still shows through.
    p.setOpacity(204.0 / 255.0);
    p.fillRect(FBackBitmap.rect(), ToQColor(StyleColors().Panel));
  }
  FMainTarget->hide();
  FMainTarget->lower();
  FDropTarget->show();
  FDropTarget->raise();
  FDropTarget->update();
  if (FOnStartedDragging) FOnStartedDragging(this);
}

// Runs at the end of any drag, including one StartedDragging ignored, so FOnStoppedDragging can
// fire without a preceding FOnStartedDragging.
void TCollectorPanel::StoppDragging(TControlDragObject*) {
  FDropTarget->hide();
  FMainTarget->show();
  FMainTarget->raise();
  AlignControls(this);
  if (FOnStoppedDragging) FOnStoppedDragging(this);
}

void TCollectorPanel::DropTargetPaint(QPainter& p) {
  p.drawImage(0, 0, FBackBitmap);
  const QRect r = FDropTarget->rect().adjusted(1, 1, -1, -1);
  const TColor text = StyleColors().WindowText;
  SetPen(p, text, 1, Qt::DotLine);
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen draws one pixel past the rectangle's width and height. For an area 100 wide, r
  // covers columns 1 to 98, and the width reduced to 97 puts the right line on column 98.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(DropHintFontSize());
  p.setFont(f);
  SetPen(p, text, 1);
  p.drawText(r, Qt::AlignCenter, QStringLiteral("Drop here to add"));
}

bool TCollectorPanel::DropTargetDragOver(TControlDragObject* source) {
  bool accept = false;
  if (FAllowDrop) {
    if (auto* fd = qobject_cast<TFrameDropObject*>(source))
      accept = fd->Frame() && AcceptInteractionType(fd->Frame()->GetInteractionType()) &&
               !HoldsCopyOf(fd->Frame());
    else if (auto* gd = qobject_cast<TGroupDropObject*>(source))
      accept = gd->IsMain && gd->Group();
  }
  // Fires on each accepted move, so a handler can be called many times during one drag.
  if (accept && FOnAccept) FOnAccept(this);
  return accept;
}

// Repeats the conditions of DropTargetDragOver, since it can be called directly and is virtual
// separately from it.
void TCollectorPanel::DropTargetDragDrop(TControlDragObject* source) {
  if (!FAllowDrop) return;
  if (auto* fd = qobject_cast<TFrameDropObject*>(source)) {
    TDragFrame* frame = fd->Frame();
    if (frame && AcceptInteractionType(frame->GetInteractionType()) && !HoldsCopyOf(frame))
      AddCopy(MainOf(frame));
  } else if (auto* gd = qobject_cast<TGroupDropObject*>(source)) {
    TConfigGroup* group = gd->Group();
    if (!group || !gd->IsMain) return;
    std::vector<TDragFrame*> frames;
    for (int32_t i = 0; i < group->NumItems(); ++i) frames.push_back(group->Items(i));
    // Frames already shown are passed over one by one, so dropping a partly collected group adds
    // just the missing ones.
    for (TDragFrame* f : frames)
      if (!HoldsCopyOf(f)) AddCopy(MainOf(f));
  }
}

void TCollectorPanel::MouseWheelEvent(QWheelEvent* event) {
  QScrollBar* bar = FMainTarget->verticalScrollBar();
  // A usual wheel notch is 120 units, which moves the content by 20 pixels; turning up gives a
  // positive delta and lowers the value. The scroll bar clamps the result to its range.
  bar->setValue(bar->value() - event->angleDelta().y() / 6);
  event->accept();
}

void TCollectorPanel::OnResizeTimer() {
  // The timer repeats by default; stopping it here makes it fire once per start.
  FResizeTime->stop();
  FMainTarget->update();
}

void TCollectorPanel::resizeEvent(QResizeEvent* event) {
  // Stopped here and started again at the end, the timer fires only once resizing has paused for
  // kResizeRedrawMs.
  FResizeTime->stop();
  TDragFramePanel::resizeEvent(event);
  AlignControls(this);
  if (FDropTarget->isVisible())
    FBackBitmap = FMainTarget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (TConfigGroup* g : FGroups) g->RecalcSize();
  FResizeTime->start();
}

void TCollectorPanel::wheelEvent(QWheelEvent* event) {
  MouseWheelEvent(event);
}

// A resize is passed on after the host's width is set, so the scroll area still handles it. A
// wheel event is consumed, otherwise the scroll area would scroll a second time.
bool TCollectorPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FMainTarget->viewport()) {
    if (event->type() == QEvent::Resize)
      GroupHost()->resize(FMainTarget->viewport()->width(), GroupHost()->height());
    if (event->type() == QEvent::Wheel) {
      MouseWheelEvent(static_cast<QWheelEvent*>(event));
      return true;
    }
  }
  return TDragFramePanel::eventFilter(watched, event);
}

}  // namespace vsk
