/*
 * Builds the overview panel and links its parts: the map on the left, and on the right the
 * measurement list, the list of that measurement's entries and the live view icons. User input on
 * the map goes through TMapArea to the panel, which changes the TOverviewMap or its own state and
 * schedules a repaint. Selecting a measurement refills the second list with borrowed entries, and
 * either selection decides which entry keeps its pixel values loaded for the scale. The
 * TOverviewMap calls back for repaints, mode changes and the tiling preview; the constructor
 * creates the widgets before it sets these callbacks.
 */
#include "overview/gui/OverviewPanel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "foundation/gui/DragDrop.h"
#include "liveview/gui/OverviewLiveMenu.h"
#include "liveview/gui/WheelPaintBox.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/TilingPreviewWin.h"

namespace vsk {

// The list is created on the first call, so it exists before the first panel registers, whatever
// the order of static initialisation.
std::vector<TOverviewPanel*>& OverViewlist() {
  static std::vector<TOverviewPanel*> list;
  return list;
}

TKeyPanel::TKeyPanel(QWidget* Parent) : QWidget(Parent) {
  // A plain QWidget takes no keyboard focus; with this policy a click or the Tab key gives it, and
  // keyPressEvent starts to receive keys.
  setFocusPolicy(Qt::StrongFocus);
}

void TKeyPanel::keyPressEvent(QKeyEvent* Event) {
  if (OnKeyDown) OnKeyDown(Event->key());
  // Not consumed: the parents see the key too.
  QWidget::keyPressEvent(Event);
}

namespace {

// The splitter between the map and the entry lists. The lists keep their width while the panel
// is wide, but never more than a third of it: on a narrow screen the map, and the live image shown
// in its place, would otherwise be squeezed to nothing.
class TMapSideSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  // The base class shares out the new width first, then the lists are cut back if needed: with 900
  // pixels and lists of 400, side is 300 and the sizes become 600 and 300. Dragging the handle
  // does not resize the splitter, so the user may widen the lists until the next resize.
  void resizeEvent(QResizeEvent* Event) override {
    QSplitter::resizeEvent(Event);
    const QList<int> sizes = this->sizes();
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    const int side = total / 3;
    if (sizes[1] > side) setSizes({total - side, side});
  }
};

}  // namespace

// Being nested in the panel, this class may call its private mouse handlers and set its private
// members; it keeps no map state of its own.
class TOverviewPanel::TMapArea : public QWidget {
 public:
  TMapArea(TOverviewPanel* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
    // The coordinates and the ruler follow the mouse with no button held.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so MainDrawEvent has to fill the whole
    // rectangle or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FOwner->MainDrawEvent(p, rect());
  }
  void mousePressEvent(QMouseEvent* e) override {
    FOwner->MousePress(e->position().toPoint(), e->button(), e->modifiers());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    FOwner->MouseMove(e->position().toPoint(), e->buttons(), e->modifiers());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    FOwner->MouseRelease(e->position().toPoint(), e->button());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // The second press of a double click still presses, as a single one does.
    FOwner->MousePress(e->position().toPoint(), e->button(), e->modifiers());
    // This comes after the press, so MainDblClick finds the state which that press has just set.
    if (e->button() == Qt::LeftButton) FOwner->MainDblClick(e->position().toPoint());
  }
  void leaveEvent(QEvent*) override { FOwner->MouseLeave(); }
  void wheelEvent(QWheelEvent* e) override {
    // An accepted wheel event does not travel on to the parent widgets. The delta is in eighths of
    // a degree, 120 for one notch of a common wheel.
    e->accept();
    FOwner->MainMouseWheel(e->position().toPoint(), e->angleDelta().y());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (FOwner->AcceptsDrop(TControlDragObject::FromMimeData(e->mimeData()))) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    // Qt asks again while the drag moves, so the same test as on entering is repeated here.
    if (FOwner->AcceptsDrop(TControlDragObject::FromMimeData(e->mimeData()))) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    TControlDragObject* source = TControlDragObject::FromMimeData(e->mimeData());
    if (!FOwner->AcceptsDrop(source)) return;
    e->acceptProposedAction();
    FOwner->MainDragDropEvent(source);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    // popup() returns at once and the chosen command runs later, so the click position has to be
    // kept before the menu opens.
    FOwner->FCurCoord = e->pos();
    FOwner->MainPopupEvent();
    FOwner->FPopupMenu->popup(e->globalPos());
  }

 private:
  TOverviewPanel* FOwner;
};

TOverviewPanel::TOverviewPanel(QWidget* Parent, TTilingPreviewWin* TilingPreview)
    : QWidget(Parent), FMap(std::make_unique<TOverviewMap>()), FTilingPreview(TilingPreview) {
  OverViewlist().push_back(this);
  setMinimumSize(200, 200);
  auto* splitter = new TMapSideSplitter(Qt::Horizontal, this);
  splitter->setHandleWidth(20);
  FMainPanel = new TKeyPanel(splitter);
  auto* inner = new QHBoxLayout(FMainPanel);
  inner->setContentsMargins(0, 0, 0, 0);
  FMain = new TMapArea(this, FMainPanel);
  inner->addWidget(FMain);
  FBigSidePanel = new QWidget(splitter);
  auto* lists = new QVBoxLayout(FBigSidePanel);
  lists->setContentsMargins(0, 0, 0, 0);
  FMainMenu = new overview::TOverviewMenu(FBigSidePanel);
  FSubMenu = new overview::TOverviewMenu(FBigSidePanel);
  // The entries belong to the current measurement. If this list owned them too, clearing it on a
  // change of measurement would delete them under their owner.
  FSubMenu->SetOwnsEntries(false);
  FLiveMenu = new TOverviewLiveMenu(FBigSidePanel);
  FBackToLiveView = new QPushButton(QStringLiteral("Live View"), FBigSidePanel);
  FMeasurementNameLabel = new QLabel(FBigSidePanel);
  // The live views' icons and the results' list share the last place, one of them shown: the
  // measurement list above them stays where it is when the mode changes.
  lists->addWidget(FBackToLiveView);
  lists->addWidget(FMainMenu);
  lists->addWidget(FMeasurementNameLabel);
  lists->addWidget(FSubMenu);
  lists->addWidget(FLiveMenu);
  // This sets only the interval of 100 ms; the timer is not started here.
  FLiveTimer.setInterval(100);
  connect(&FLiveTimer, &QTimer::timeout, this, [this] { LiveTimerEvent(); });
  connect(FLiveMenu, &TOverviewLiveMenu::OnItemIndexChange, this, [this] { LiveItemIndexChange(); });
  connect(FLiveMenu, &TOverviewLiveMenu::OnDblClickLiveView, this,
          [this](TLiveViewBase* v) { LiveViewDblClicked(v); });
  connect(FBackToLiveView, &QPushButton::clicked, this, [this] { BackToLiveViewClick(); });
  FMainMenu->OnItemIndexChange = [this](overview::TOverviewMenu*) { MeasIndexChange(); };
  FSubMenu->OnItemIndexChange = [this](overview::TOverviewMenu*) { SubIndexChange(); };
  // Both lists share these two handlers, so EntryClose receives measurements and single results
  // alike and has to tell them apart by type.
  for (overview::TOverviewMenu* list : {FMainMenu, FSubMenu}) {
    list->OnItemClose = [this](overview::TBaseEntry* e) { EntryClose(e); };
    list->OnEntryChange = [this](overview::TBaseEntry*) { EntryChanged(); };
  }
  FSubMenu->OnDblClickEntry = [this](overview::TBaseEntry* e) { EntryDblClicked(e); };
  // A double click on a measurement acts on its front entry, and does nothing when there is none.
  FMainMenu->OnDblClickEntry = [this](overview::TBaseEntry* e) {
    if (auto* m = dynamic_cast<overview::TMeasEntry*>(e))
      if (overview::TObjectEntry* front = m->GetFrontEntry()) EntryDblClicked(front);
  };
  FMenuShowBorders = new QAction(QStringLiteral("Show Entry Border"), this);
  FMenuShowBorders->setCheckable(true);
  FMenuShowBorders->setChecked(true);
  // The triggered signal comes from a user's action or trigger(), not from setChecked(), so code
  // that sets the check mark itself must also repaint.
  connect(FMenuShowBorders, &QAction::triggered, this, [this] { FMain->update(); });
  FMenuSaveViewAsImage = new QAction(QStringLiteral("Save current view as Image"), this);
  connect(FMenuSaveViewAsImage, &QAction::triggered, this, [this] { SaveViewAsImageEvent(); });
  // The point size grows slowly with the screen height, in whole numbers: 1080 pixels give 3080 /
  // 300 = 10, and 2160 give 4160 / 300 = 13.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    LabelFont = QFont(QStringLiteral("Liberation Sans"), (screen->geometry().height() + 2000) / 300);
  else
    LabelFont = QFont(QStringLiteral("Liberation Sans"), 10);
  // The map must be the first widget and the lists the second: the stretch factor below and
  // TMapSideSplitter both rely on these positions.
  splitter->addWidget(FMainPanel);
  splitter->addWidget(FBigSidePanel);
  splitter->setStretchFactor(0, 1);
  // These are starting wishes only. A resize limits the lists to a third, for example to 340 of
  // 1020 pixels.
  splitter->setSizes({400, 620});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  FMainPanel->OnKeyDown = [this](int Key) { MainKeyDownEvent(Key); };
  // The registration holds a pointer to this panel, so the destructor has to undo it with the same
  // two methods.
  RegisterDragEvents(this, &TOverviewPanel::StartedDragging, &TOverviewPanel::StoppDragging);
  BuildPopupMenu();
  FMap->OnRepaint = [this] { FMain->update(); };
  FMap->OnOverviewModeChange = [this](TOverviewMode) {
    ShowModeArea();
    CheckBackToLiveView();
  };
  // The callback above reports changes only, so the first state of the map area and the button is
  // set by hand.
  ShowModeArea();
  CheckBackToLiveView();
  // Answers whether the user accepted a tiling. The picture and the ranges are handed over before
  // Execute, which shows them; Tiles is written only after acceptance, so a refusal leaves the
  // caller's value as it was.
  FMap->OnTilingPreview = [this](const TTilingQuestion& Q, QPoint& Tiles) {
    if (FTilingPreview == nullptr) return false;
    FTilingPreview->SetIsTooBig(Q.IsTooBig);
    DrawOverView(FTilingPreview->Bitmap(), Q.Range);
    FTilingPreview->Range = Q.Range;
    FTilingPreview->MinScannerSize = Q.MinScannerSize;
    if (!FTilingPreview->Execute()) return false;
    Tiles = FTilingPreview->GetNumTiles();
    return true;
  };
}

TOverviewPanel::~TOverviewPanel() {
  UnRegisterDragEvents(this, &TOverviewPanel::StartedDragging, &TOverviewPanel::StoppDragging);
  std::erase(OverViewlist(), this);
  // Callbacks are emptied before the teardown goes on, so that neither the outside handler nor
  // ShowModeArea is called for a half-destroyed panel.
  OnActiveEntryChanged = nullptr;
  FLiveTimer.stop();
  FMap->OnOverviewModeChange = nullptr;
  // The sub-entry list shows entries the measurement list owns: it lets go of them first.
  FSubMenu->ClearList();
  // The paint boxes go before the live images they show.
  for (auto& [view, box] : FLiveBoxes) delete box;
  FLiveBoxes.clear();
}

int32_t TOverviewPanel::GetMeasEntryCount() const {
  return FMainMenu->EntryCount();
}

overview::TMeasEntry* TOverviewPanel::GetMeasEntry(int32_t Idx) const {
  // The result is null when the row holds no measurement, so callers have to test it.
  return dynamic_cast<overview::TMeasEntry*>(FMainMenu->GetEntry(Idx));
}

int32_t TOverviewPanel::GetItemIndex() const {
  return FMainMenu->ItemIndex();
}

void TOverviewPanel::SetItemIndex(int32_t Value) {
  // An unchanged index ends here without a repaint, so setting the same value again cannot serve
  // as a refresh.
  if (Value == FMainMenu->ItemIndex()) return;
  FMainMenu->SetItemIndex(Value);
  FMain->update();
  FSubMenu->RedrawMain();
}

void TOverviewPanel::MeasIndexChange() {
  // The rows point into the previous measurement, so they go before the new one is read.
  FSubMenu->ClearList();
  overview::TMeasEntry* m = dynamic_cast<overview::TMeasEntry*>(FMainMenu->CurrentEntry());
  if (m != nullptr) {
    // Updates are held back while the rows are added, so the list is not refreshed for each of
    // them.
    FSubMenu->SetBlockUpdate(true);
    for (const auto& e : m->Entries()) FSubMenu->AddEntry(-1, e.get());
    FSubMenu->SetBlockUpdate(false);
    FSubMenu->SetItemIndex(m->SelectedIndex());
    FMeasurementNameLabel->setText(QString::fromStdString(m->Name()));
    // Read without GetSelectedEntry, which would also move an unset selection to the first entry.
    const int32_t sel = m->SelectedIndex();
    // An index outside the entries gives no scale: with three entries, both -1 and 3 lead to null.
    SetScaleEntry(sel >= 0 && size_t(sel) < m->Entries().size() ? m->Entries()[size_t(sel)].get() : nullptr);
  } else {
    FMeasurementNameLabel->clear();
    SetScaleEntry(nullptr);
  }
  FSubMenu->RedrawMain();
  FMain->update();
  if (OnActiveEntryChanged) OnActiveEntryChanged(this);
  // Choosing a measurement brings the map back, unless live display is running or the switch is
  // blocked. The test follows OnActiveEntryChanged, so a block set by that handler still counts.
  if (!FMap->LiveActive() && !BlockSwitchMode) FMap->SetOverviewMode(omDisplay);
  CheckBackToLiveView();
}

void TOverviewPanel::SubIndexChange() {
  overview::TObjectEntry* candidate = nullptr;
  if (auto* m = dynamic_cast<overview::TMeasEntry*>(FMainMenu->CurrentEntry())) {
    // The choice is stored in the measurement as well, since MeasIndexChange takes the selection
    // from there when the measurement is shown again.
    m->SetItemIndex(FSubMenu->ItemIndex());
    candidate = dynamic_cast<overview::TObjectEntry*>(FSubMenu->CurrentEntry());
  }
  SetScaleEntry(candidate);
  FMain->update();
}

void TOverviewPanel::SetScaleEntry(overview::TObjectEntry* Entry) {
  // The old entry is used here, so it must still be alive: call this with null before deleting the
  // entry that holds the scale. Passing the same entry again unloads and reloads its values.
  if (FScaleEntry != nullptr) FScaleEntry->UnloadPixValues();
  FScaleEntry = nullptr;
  auto* scalable = dynamic_cast<overview::TScalableEntry*>(Entry);
  // The enabled state is tested before loading, so a disabled entry loads nothing. If loading
  // fails, FScaleEntry stays null.
  if (scalable != nullptr && scalable->GetEnabled() && scalable->LoadPixValues()) FScaleEntry = scalable;
}

int32_t TOverviewPanel::InternalAddMeasEntry(std::unique_ptr<overview::TMeasEntry> BE) {
  overview::TMeasEntry* e = BE.get();
  // The list takes ownership here; e stays usable because the list keeps the object alive.
  const int32_t idx = FMainMenu->AddEntry(-1, BE.release());
  const TMapRect r = e->GetEntryRect();
  // Without a scanner the entries themselves set the limits: MaxRect grows to enclose the new one
  // and is then made square by its longer side. A limit of 100 x 100 that has to reach 150 to the
  // right becomes 150 x 150. This precedes SetViewRect so that the new limit is already in force.
  if (!FMap->ScannerAssigned()) {
    TMapRect m = FMap->MaxRect();
    m.Left = std::min(m.Left, r.Left);
    m.Top = std::min(m.Top, r.Top);
    m.Right = std::max(m.Right, r.Right);
    m.Bottom = std::max(m.Bottom, r.Bottom);
    if (m.Width() > m.Height())
      m.SetHeight(m.Width());
    else
      m.SetWidth(m.Height());
    FMap->SetMaxRect(m);
  }
  FMap->SetViewRect(r);
  return idx;
}

void TOverviewPanel::SetScanner(TScanner* Scanner) {
  FMap->SetScanner(Scanner);
  RedrawOverview();
}

void TOverviewPanel::SetSelectionsEnabled(bool Point, bool Line, bool Image) {
  EnablePointSelection = Point;
  EnableLineSelection = Line;
  EnableImageSelection = Image;
}

void TOverviewPanel::StartMouseSelect(TSelectionStyle ASelStyle) {
  if (FMap->OverviewMode() == omLiveView) {
    // While live display runs, the request is dropped and nothing is armed; a stopped live view
    // gives way to the map.
    if (FMap->LiveActive()) return;
    FMap->SetOverviewMode(omDisplay);
  }
  const bool enabled = ASelStyle == ssPoint  ? EnablePointSelection
                       : ASelStyle == ssLine ? EnableLineSelection
                                             : EnableImageSelection;
  // A disabled kind leaves both the mouse mode armed earlier and the last used style unchanged.
  if (!enabled) return;
  FLeftMouseMode = ASelStyle == ssPoint ? lmSelectPoint : ASelStyle == ssLine ? lmSelectLine : lmSelectImage;
  FLastUsedSelectionStyle = ASelStyle;
}

void TOverviewPanel::RedrawOverview() {
  FMap->CheckViewRect();
  FMain->update();
}

void TOverviewPanel::DrawOverView(QImage& Target, const TMapRect& R) {
  if (Target.isNull()) return;
  // Drawing reads the map's own view rectangle, so R is put in its place for the time of the
  // drawing and the user's view is restored afterwards.
  const TMapRect saved = FMap->ViewRect();
  FMap->AssignViewRect(R);
  {
    // The inner block ends the painter before the view is restored and the caller uses the image.
    // Passing false keeps the mouse hit areas of the screen from being overwritten with positions
    // in this picture.
    QPainter p(&Target);
    p.setFont(LabelFont);
    DrawOverView(p, Target.rect(), false);
  }
  FMap->AssignViewRect(saved);
}

}  // namespace vsk
