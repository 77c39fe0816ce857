/*
 * Builds a camera's nested panels and carries calls from other threads over to the GUI thread. The
 * main panel holds the draw panel, which holds the camera panel; opening the external window moves
 * the draw panel with its child there, and closing hands it back. Layout, repaint, title and close
 * requests pass through OnGuiThread and are queued from another thread, while opening the window
 * and building or freeing the widgets block the caller until done. Sizes and flags that other
 * threads read are kept in atomics beside the widgets.
 */
#include "devices/gui/CameraView.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "devices/gui/CameraExtWin.h"
#include "foundation/HandOver.h"
#include "foundation/gui/Align.h"

namespace vsk {

namespace {

// Without an application object the answer is false, so callers that must still act then test qApp
// themselves, as the destructor does.
bool OnGuiThreadNow() {
  return qApp != nullptr && QThread::currentThread() == qApp->thread();
}

// The double-click forwarding of the live view's inner panels: on to the parent panel's
// double-click event, when the parent is such a panel and has one.
void ForwardDblClick(QWidget* Sender) {
  auto* parent = qobject_cast<TCamViewPanel*>(Sender->parentWidget());
  if (parent != nullptr && parent->OnDblClick) parent->OnDblClick(parent);
}

// Keeps a flag in step with whether the watched widget has a parent.
class TParentWatcher : public QObject {
 public:
  // Being a child of the watched widget, the watcher is freed with it; the flag it refers to must
  // live at least as long as that widget.
  TParentWatcher(QWidget* watched, std::atomic<bool>& hasParent) : QObject(watched), FHasParent(hasParent) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ParentChange after the parent has changed, so parentWidget() already gives the new
    // one here.
    if (event->type() == QEvent::ParentChange)
      FHasParent = static_cast<QWidget*>(watched)->parentWidget() != nullptr;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::atomic<bool>& FHasParent;
};

TCamViewPanel* NewPanel(const char* name, QWidget* parent) {
  auto* panel = new TCamViewPanel(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

TCamViewPanel::TCamViewPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
}

void TCamViewPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // An ignored event goes on to the parent widget, so a double click without a handler here is not
  // lost.
  if (!OnDblClick) {
    event->ignore();
    return;
  }
  OnDblClick(this);
}

void TCamViewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize(this);
}

TCamPanel::TCamPanel(TCamera* ACamera, QWidget* parent) : TCamViewPanel(parent), Camera(ACamera) {
  setFocusPolicy(Qt::ClickFocus);
}

void TCamPanel::paintEvent(QPaintEvent* event) {
  if (Camera == nullptr || !Camera->GetIsLive()) {
    QWidget::paintEvent(event);  // the background alone
    return;
  }
  QPainter painter(this);
  Camera->PaintEvent(painter, size());
}

TCameraLiveView::TCameraLiveView(TCamera& Camera) : FCamera(Camera), FExtName("External camera window") {
  FMainPanel = NewPanel("pnlMainPanel", nullptr);
  FMainPanel->OnResize = [this](QWidget*) {
    // While the view sits in the external window the main panel has nothing to lay out.
    if (!FExtShown) LayoutCamPanel(nullptr);
  };
  new TParentWatcher(FMainPanel, FHasParent);

  FDrawPanel = NewPanel("pnlDrawPanel", FMainPanel);
  FDrawPanel->OnDblClick = ForwardDblClick;

  FCamPanel = new TCamPanel(&Camera, FDrawPanel);
  FCamPanel->setObjectName("pnlCamPanel");
  FCamPanel->OnDblClick = ForwardDblClick;
  FCamPanel->OnResize = [this](QWidget* panel) { SetCamPanelSize(panel->width(), panel->height()); };
  SetCamPanelSize(200, 100);
  FDrawPanel->resize(FCamPanel->size());

  FExtWin = new TCameraExtWin(*this, FMainPanel);
}

TCameraLiveView::~TCameraLiveView() {
  // A window that adopted the main panel may have freed it already together with its children; the
  // QPointer is null then and there is nothing left to delete.
  if (FMainPanel.isNull()) return;
  QPointer<TCamViewPanel> panel = FMainPanel;
  // The panels are widgets of the GUI thread; a camera freed elsewhere has them freed there.
  if (OnGuiThreadNow() || qApp == nullptr)
    delete panel.data();
  else
    RunHandedOver([panel] { delete panel.data(); },
                  [](auto&& call) { QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection); });
}

// The main panel is the context object of the queued call, so Qt discards the call if the panel is
// destroyed before it runs. The captured `this` is therefore not used after the panel has gone.
void TCameraLiveView::OnGuiThread(std::function<void()> f) {
  if (FMainPanel.isNull()) return;
  if (OnGuiThreadNow())
    f();
  else
    QMetaObject::invokeMethod(FMainPanel.data(), HandedOver(std::move(f)), Qt::QueuedConnection);
}

// A hidden widget gets its resize event only when shown: the size is kept here as well.
void TCameraLiveView::SetCamPanelSize(int w, int h) {
  // On a visible panel setGeometry raises a resize event, whose OnResize handler calls this method
  // again with the same size. The comparison ends that recursion after one round.
  if (FCamPanel->width() != w || FCamPanel->height() != h || FCamPanel->pos() != QPoint(0, 0))
    FCamPanel->setGeometry(0, 0, w, h);
  FCamPanelWidth = w;
  FCamPanelHeight = h;
}

void TCameraLiveView::LayoutCamPanel(QWidget* Container) {
  if (FMainPanel.isNull()) return;
  QWidget* container = Container != nullptr ? Container : FMainPanel.data();
  QSize panel;
  if (!FitCamPanel(FCamera.GetImageSize(), container->size(), panel)) return;
  SetCamPanelSize(panel.width(), panel.height());
  // In the external window the draw panel is client-aligned and acts as the container itself.
  // Resizing it there to the fitted size would fight the alignment and start another layout
  // through its OnResize.
  if (FDrawPanel->parentWidget() == FMainPanel) FDrawPanel->setGeometry(0, 0, panel.width(), panel.height());
  FCamera.RedrawSelection();
}

void TCameraLiveView::DrawPanelToExtWin(QWidget* LowerPanel) {
  // setParent hides a widget, hence the show() at the end. OnResize is set before the alignment,
  // so a resize caused by aligning already fits the camera panel into its new container.
  FDrawPanel->setParent(LowerPanel);
  FDrawPanel->OnResize = [this](QWidget* panel) { LayoutCamPanel(panel); };
  SetAlign(FDrawPanel, alClient);
  FDrawPanel->show();
}

void TCameraLiveView::DrawPanelToMainPanel() {
  // Alignment and resize handler are taken off before the move, so that setGeometry can give the
  // draw panel the camera panel's size without a further layout. Main panel resizes reach it
  // through LayoutCamPanel again once FExtShown is false.
  SetAlign(FDrawPanel, alNone);
  FDrawPanel->OnResize = nullptr;
  FDrawPanel->setParent(FMainPanel);
  FDrawPanel->setGeometry(0, 0, FCamPanel->width(), FCamPanel->height());
  FDrawPanel->show();
  FDrawPanel->update();
}

QSize TCameraLiveView::CamPanelSize() const {
  return {FCamPanelWidth, FCamPanelHeight};
}

void TCameraLiveView::LayOut() {
  OnGuiThread([this] { LayoutCamPanel(FExtShown ? FDrawPanel : nullptr); });
}

QWidget* TCameraLiveView::MainPanelParent() const {
  return FMainPanel.isNull() ? nullptr : FMainPanel->parentWidget();
}

void TCameraLiveView::SetMainPanelParent(QWidget* Parent) {
  // Adopting under the same parent again does nothing. With a null parent the panel is just
  // detached, and setParent leaves it hidden until the next adoption shows it.
  if (FMainPanel.isNull() || FMainPanel->parentWidget() == Parent) return;
  FMainPanel->setParent(Parent);
  if (Parent == nullptr) return;
  SetAlign(FMainPanel, alClient);
  AlignControls(Parent);
  FMainPanel->show();
}

void TCameraLiveView::RepaintMainPanel() {
  OnGuiThread([this] {
    FMainPanel->update();
    FCamPanel->update();
  });
}

void TCameraLiveView::RepaintCamPanel() {
  OnGuiThread([this] { FCamPanel->update(); });
}

bool TCameraLiveView::OpenExternalWindow() {
  if (FMainPanel.isNull()) return false;
  if (OnGuiThreadNow()) {
    FExtWin->Open();
  } else {
    // The caller waits until the window is open, so true means Open has run. The GUI thread must
    // be processing events meanwhile, or the wait does not end.
    RunHandedOver([this] { FExtWin->Open(); },
                  [this](auto&& call) {
                    QMetaObject::invokeMethod(FMainPanel.data(), call, Qt::BlockingQueuedConnection);
                  });
  }
  return true;
}

void TCameraLiveView::CloseExternalWindow() {
  OnGuiThread([this] {
    if (FExtWin->isVisible()) FExtWin->close();
  });
}

void TCameraLiveView::CheckExtWinParameter() {
  OnGuiThread([this] { FExtWin->CheckExtWinParameter(); });
}

std::string TCameraLiveView::ExtWindowName() const {
  std::lock_guard lock(FNameLock);
  return FExtName;
}

void TCameraLiveView::SetExtWindowName(const std::string& Name) {
  {
    // The lock covers just the string and is released before the title change, which may run at
    // once on this thread. The lambda holds its own copy of the title.
    std::lock_guard lock(FNameLock);
    FExtName = Name;
  }
  OnGuiThread([this, title = QString::fromStdString(Name)] { FExtWin->setWindowTitle(title); });
}

TCameraLiveView* LiveViewOf(TCamera& Camera) {
  return dynamic_cast<TCameraLiveView*>(&Camera.View());
}

void InstallCameraViews() {
  SetCameraViewFactory([](TCamera& camera) -> std::unique_ptr<TCameraView> {
    // A plain QCoreApplication cannot have widgets, so the camera gets no view from this factory.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
    if (OnGuiThreadNow()) return std::make_unique<TCameraLiveView>(camera);
    std::unique_ptr<TCameraView> view;
    // Capturing by reference is sound because the blocking call returns after the lambda has run,
    // so `view` and `camera` outlive it.
    RunHandedOver([&] { view = std::make_unique<TCameraLiveView>(camera); },
                  [](auto&& call) { QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection); });
    return view;
  });
}

}  // namespace vsk
