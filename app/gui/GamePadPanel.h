#pragma once
// The game-pad assignment panel of the cockpit: a drawing of a dual-stick game pad and, below
// it, one dock for every control of the pad that can operate a parameter frame, left of the
// drawing for the controls on the pad's left half and right of it for the others. The user
// drags a parameter frame from any configuration panel into a dock (or onto the control in the
// drawing); the dock then shows a linked copy of it, and the pad's control acts on that copy.
// The control under the mouse, or whose dock is under it, is joined to its dock by a connector
// line. Both triggers share one dock, shown across both columns. Controls the program uses
// itself are reserved: their docks are crossed out and take nothing. GUI thread only.

#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CockpitPad.h"
#include "foundation/gui/BasePathPanel.h"
#include "foundation/widgets/gui/CollectorPanel.h"

namespace vsk {

// The drawing of the pad: 31 named paths centred on the pad's middle, 18 of them active (they
// can be hovered and have a dock).
class THMIControllerPaths : public TBasePaths {
 public:
  THMIControllerPaths();
};

// A collector that holds one frame of one interaction type, shown filling the collector.
class TSingleCollectorPanel : public TCollectorPanel {
  Q_OBJECT
 public:
  using TAddEvent = std::function<void(QObject* sender, TDragFrame* frame)>;

  explicit TSingleCollectorPanel(QWidget* parent = nullptr);

  TDragFrameInteractionType AcceptedInteractionType() const { return FAcceptedInteractionType; }
  void SetAcceptedInteractionType(TDragFrameInteractionType t) { FAcceptedInteractionType = t; }
  bool AcceptInteractionType(TDragFrameInteractionType type) const override;
  // The frame shown; null when the collector is empty.
  TDragFrame* GetDockedFrame() const;
  // A frame was docked (by a drop or by loading an assignment); the collector is the sender.
  void SetOnAdd(TAddEvent e) { FOnAdd = std::move(e); }

  void InternAddDragFrame(TDragFrame* frame) override;
  // Only a single frame, and only while none is docked.
  bool DropTargetDragOver(TControlDragObject* source) override;
  void DropTargetDragDrop(TControlDragObject* source) override;
  // Puts the docked frame in front of the collector's own areas again (after a drag).
  void RaiseDockedFrame();

 private:
  TDragFrameInteractionType FAcceptedInteractionType = dfitNone;
  TAddEvent FOnAdd;
  bool FBlockReentryAdd = false;
};

// One dock: the control's path, its place beside the drawing and its collector.
class TDockSite {
 public:
  TPath* AssociatedPath() const { return FAssociatedPath; }
  std::string Ident() const { return FAssociatedPath ? FAssociatedPath->Name() : std::string(); }
  TDockPlace Place() const { return {FOrientation, FLine}; }
  TDockSiteOrientation Orientation() const { return FOrientation; }
  int32_t Line() const { return FLine; }
  const QString& Caption() const { return FCaption; }
  // In panel pixels.
  const QRect& BoundsRect() const { return FBoundsRect; }
  TSingleCollectorPanel* CollectorPanel() const { return FCollectorPanel; }
  bool IsReserved() const { return FIsReserved; }
  const QString& ReservedText() const { return FReservedText; }
  // The group name of the docked frame; empty when none is docked.
  QString GetGroupName() const;
  // A non-empty text reserves the dock and hides its collector.
  void SetReservedText(const QString& value);
  void SetIsReserved(bool value);

 private:
  friend class THMIPanel;
  TPath* FAssociatedPath = nullptr;
  TDockSiteOrientation FOrientation = dsoLeft;
  int32_t FLine = 0;
  QString FCaption;
  QRect FBoundsRect;
  QPointer<TSingleCollectorPanel> FCollectorPanel;
  bool FIsReserved = false;
  QString FReservedText;
};

// The drawing with its docks: captions, frames around the docks, the crossed reserved docks
// and the connector of the selected control; and the assignment text of the docks.
class THMIControllerInterface : public THMIControllerPaths {
 public:
  using TGetConnector = std::function<QPoint(std::string_view ident)>;

  void DrawToCanvas(QPainter& canvas, const QRect& drawRect, int antiAlias) override;
  void DrawDetailToCanvas(QPainter& canvas, const QRect& drawRect, std::string_view ident,
                          double scale) override;

  // One line per dock in dock order, each the layout string of its collector and CR LF.
  QString SaveCfgAsString() const;
  // Line i to dock i, as far as both go; an empty text changes nothing.
  void LoadCfgFromString(const QString& config);
  // Every dock becomes empty.
  void ClearDocks();

  const std::string& SelectedIdent() const { return FSelectedIdent; }
  void SetSelectedIdent(std::string ident) { FSelectedIdent = std::move(ident); }
  int32_t ConnectorMargin() const { return FConnectorMargin; }
  void SetConnectorMargin(int32_t value) { FConnectorMargin = value; }
  void SetOnGetConnector(TGetConnector e) { FOnGetConnector = std::move(e); }

  const std::vector<std::unique_ptr<TDockSite>>& DockSites() const { return FDockSites; }
  // The dock of the control; null when none.
  TDockSite* DockSite(std::string_view ident) const;

 private:
  friend class THMIPanel;
  void ConnectSelected(QPainter& canvas, const QRect& drawRect, int antiAlias, std::string_view ident);

  std::string FSelectedIdent;
  int32_t FConnectorMargin = 30;
  std::vector<std::unique_ptr<TDockSite>> FDockSites;
  TGetConnector FOnGetConnector;
};

// The panel that shows the drawing with its docks; 1000 pixels wide, as high as its docks.
class THMIPanel : public TBasePathPanel {
  Q_OBJECT
 public:
  // The drawing should be a THMIControllerInterface; of any other class it gets no docks.
  explicit THMIPanel(QWidget* parent,
                     const TBasePathsClass& basePathsClass = PathsClass<THMIControllerInterface>());
  ~THMIPanel() override;

  // Null when the drawing is of another class.
  THMIControllerInterface* Interface() const { return FInterface; }
  // The collector of the control's dock; null when none.
  TSingleCollectorPanel* GetCollectorPanel(std::string_view ident) const;
  // The start of the dock's connector in buffer pixels; (0, 0) for an unknown control.
  QPoint GetConnector(std::string_view ident) const;
  // The dock's rectangle in panel pixels.
  QRect DockRect(TDockSiteOrientation orientation, int32_t line) const;
  // Places every dock and collector, then sizes the panel.
  void ArrangeDocks();

  int32_t DockPanelHeight() const { return FDockPanelHeight; }
  void SetDockPanelHeight(int32_t value) { FDockPanelHeight = value; }
  int32_t DockPanelMargin() const { return FDockPanelMargin; }
  void SetDockPanelMargin(int32_t value) { FDockPanelMargin = value; }
  int32_t NumPanels() const { return FNumPanels; }
  int32_t NumLeftPanels() const { return FNumLeftPanels; }
  int32_t NumRightPanels() const { return FNumRightPanels; }
  bool IsDragging() const { return FIsDragging; }
  std::string SelectedIdent() const { return FInterface ? FInterface->SelectedIdent() : std::string(); }

 protected:
  void OverChanged() override;
  void PnlMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Select(std::string ident);
  TDockSite* DockOfCollector(const QObject* collector) const;
  void PnlMouseEnter(QObject* sender);
  void Add(QObject* sender, TDragFrame* frame);
  void Accepted(QObject* sender);
  void StartedDragging(QObject* sender);
  void StoppedDragging(QObject* sender);
  bool DropTargetDragOver(const QPoint& pos, TControlDragObject* source);
  void HookFrame(QWidget* w);
  int32_t TextHeight() const;

  THMIControllerInterface* FInterface = nullptr;
  int32_t FNumPanels = 0, FNumLeftPanels = 0, FNumRightPanels = 0;
  int32_t FDockPanelHeight = 40;
  int32_t FDockPanelMargin = 15;
  bool FIsDragging = false;
  std::vector<float> FOldGlow;
  QPointer<TSingleCollectorPanel> FDropTo;
};

}  // namespace vsk
