#pragma once
// The widgets every camera owns: its live view, a main panel that any window can adopt as a
// child, holding the draw panel with the camera panel on which the driver paints frames, and its
// external camera window, into which the live view moves (devices/gui/CameraExtWin.h).
//
// The camera reaches them through TCameraView from any thread (the start-up connects cameras on
// its camera thread); everything that touches a widget runs on the GUI thread, queued there
// when called from another one.

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "devices/CameraInterface.h"

namespace vsk {

class TCameraExtWin;

// A plain panel of the live view: double clicks go to OnDblClick (none: the panel ignores
// them), size changes to OnResize.
class TCamViewPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TCamViewPanel(QWidget* parent = nullptr);
  std::function<void(QWidget* Sender)> OnDblClick;
  std::function<void(QWidget* Sender)> OnResize;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

// The panel on which frames are painted: a plain panel while the camera is not live; while it
// is, the driver's PaintEvent paints it. It takes the focus on a click, so the arrow keys reach
// it.
class TCamPanel : public TCamViewPanel {
  Q_OBJECT
 public:
  explicit TCamPanel(TCamera* ACamera, QWidget* parent = nullptr);
  TCamera* Camera;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TCameraLiveView : public TCameraView {
 public:
  // On the GUI thread.
  explicit TCameraLiveView(TCamera& Camera);
  ~TCameraLiveView() override;

  TCamera& Camera() const { return FCamera; }
  // The panel adopting windows place; its OnDblClick is theirs to set (most open the external
  // window there). None once a window that adopted it has freed it.
  TCamViewPanel* MainPanel() const { return FMainPanel.data(); }
  TCamViewPanel* DrawPanel() const { return FDrawPanel; }
  TCamPanel* CamPanel() const { return FCamPanel; }
  TCameraExtWin* ExtWin() const { return FExtWin; }

  // Fits the camera panel into the container (the main panel when none), keeping the image's
  // aspect ratio; the draw panel follows it while it sits in the main panel.
  void LayoutCamPanel(QWidget* Container);
  // The external window moves the draw panel in and hands it back.
  void DrawPanelToExtWin(QWidget* LowerPanel);
  void DrawPanelToMainPanel();
  void SetExtWinShown(bool Shown) { FExtShown = Shown; }

  QSize CamPanelSize() const override;
  bool MainPanelHasParent() const override { return FHasParent; }
  // On the GUI thread.
  QWidget* MainPanelParent() const override;
  void SetMainPanelParent(QWidget* Parent) override;
  bool ExtWinVisible() const override { return FExtShown; }
  void LayOut() override;
  void RepaintMainPanel() override;
  void RepaintCamPanel() override;
  bool OpenExternalWindow() override;
  void CloseExternalWindow() override;
  void CheckExtWinParameter() override;
  std::string ExtWindowName() const override;
  void SetExtWindowName(const std::string& Name) override;

 private:
  void SetCamPanelSize(int w, int h);
  // Runs `f` now on the GUI thread, else queued to it (dropped once the main panel is gone).
  void OnGuiThread(std::function<void()> f);

  TCamera& FCamera;
  QPointer<TCamViewPanel> FMainPanel;
  TCamViewPanel* FDrawPanel = nullptr;
  TCamPanel* FCamPanel = nullptr;
  TCameraExtWin* FExtWin = nullptr;
  std::atomic<int> FCamPanelWidth{0};
  std::atomic<int> FCamPanelHeight{0};
  std::atomic<bool> FHasParent{false};
  std::atomic<bool> FExtShown{false};
  mutable std::mutex FNameLock;
  std::string FExtName;
};

// The live view of a camera created after InstallCameraViews; none for a headless camera.
TCameraLiveView* LiveViewOf(TCamera& Camera);

// Gives every camera created from now on its live view and external window; needs the Qt
// application. A camera created on another thread gets its widgets built on the GUI thread,
// which must be running its event loop then.
void InstallCameraViews();

}  // namespace vsk
