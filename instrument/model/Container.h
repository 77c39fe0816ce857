#pragma once
// TContainer: a box of the block diagram that holds devices and further containers (the
// instrument object and its root, the optical units, laser coupling units, assemblies). It keeps
// typed lists of its direct devices and containers and flattened lists of everything below it,
// resolves the optical paths between its devices by name, writes itself and its contents back
// to XML, draws itself as a titled box and owns the window that shows its own block diagram.

#include <QPoint>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/model/BDObj.h"

class QImage;
class QTimer;
class QWidget;

namespace vsk {

class TContainer;
class TDevice;
using TDeviceList = std::vector<TDevice*>;
using TContainerList = std::vector<TContainer*>;

// The mouse buttons and cursors of a block diagram.
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TBDCursor : uint8_t { crDefault, crHandPoint };

// A container's open block diagram: its own window, or its frame in a panel of a caller. The
// widget layer makes it; the container owns it, and freeing it closes the window.
class TBDDisplay {
 public:
  virtual ~TBDDisplay() = default;
  // Paints the diagram anew (ComposeDiagram), when the diagram is visible.
  virtual void Paint() = 0;
  // The cursor over the diagram.
  virtual void SetCursor(TBDCursor) {}
};

// Shows a container's block diagram in `Parent`, or in a window of its own for none. The widget
// layer sets it at start-up; without it (headless use) nothing is shown.
using TShowBlockDiagramHook = std::function<void(TContainer& Container, QWidget* Parent)>;
extern TShowBlockDiagramHook GShowBlockDiagram;

// OnPaint of every container above the object: repaints each open block diagram that shows it.
void PaintContainersAbove(const TBDObj& Obj);

class TContainer : public TBDObj {
 public:
  explicit TContainer(const TBDCreateArgs& Args);
  ~TContainer() override;

  void AddToParent() override;
  void ClearChilds() override;
  void SetHighlight(bool Value) override;
  // Clicking a container's title opens its own block diagram.
  void LeftMouseDown(TPoint ClickPnt) override;
  void RightMouseDown(TPoint ClickPnt) override;
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;

  // The bounds with a height of 24: the title bar of the box.
  virtual TRect GetTitleRect() const;
  // Fills the title bar (GetTitleRect, placed at the container's absolute position moved by the
  // offsets when it has a parent) in the frame colour and writes the label in white.
  void DrawTitleBar(QPainter& ACanvas, int32_t xOff, int32_t yOff) const;
  // Resolves the targets of paths not resolved yet, by name among the devices below, then looks
  // for a cycle among the paths (OpPathError).
  virtual void UpdateOpPahts();
  // After a load: rebuilds the flattened lists of this container and all below it, resolves the
  // optical paths, lays out the field tags and runs every device's Check.
  virtual void Update();
  // Writes the container's element, then its containers, then its devices.
  virtual pugi::xml_node PutToXML(pugi::xml_node xn);
  virtual void ShowBlockDiagram(QWidget* Parent);
  virtual void Reinit();

  void AddContainer(TContainer* Container) { FContainerList.push_back(Container); }
  void AddDevice(TDevice* Device) { FDeviceList.push_back(Device); }
  // Null when out of range.
  TContainer* GetContainerByIdx(int32_t Idx) const;
  TDevice* GetDeviceByIdx(int32_t Idx) const;
  TDevice* GetAllDeviceByIdx(int32_t Idx) const;
  int32_t ContainerCount() const { return static_cast<int32_t>(FContainerList.size()); }
  int32_t DeviceCount() const { return static_cast<int32_t>(FDeviceList.size()); }
  int32_t AllDeviceCount() const { return static_cast<int32_t>(FAllDeviceList.size()); }
  const TDeviceList& DeviceList() const { return FDeviceList; }
  const TContainerList& ContainerList() const { return FContainerList; }
  const TDeviceList& AllDeviceList() const { return FAllDeviceList; }
  const TContainerList& AllContainerList() const { return FAllContainerList; }
  // The first device below the container of exactly that name, in the order of the flattened
  // list; null before the first Update.
  TDevice* GetDeviceByName(std::string_view Name) const;
  // Lays out the field tag of every device below.
  void UpdateFieldTagBounds();

  // Empty unless the last UpdateOpPahts found the optical paths forming a cycle: then the text
  // that says where. A configuration with such a cycle cannot be used.
  const std::string& OpPathError() const { return FOpPathError; }

  // Paints the open block diagram, when there is one and painting is allowed; every model
  // change that repaints ends here.
  void OnPaint();
  TBDDisplay* BDDisplay() const { return FBDDisplay.get(); }
  void SetBDDisplay(std::unique_ptr<TBDDisplay> Display) { FBDDisplay = std::move(Display); }

  // The block diagram. Its widgets (the widget layer) hand their events to the handlers below;
  // everything the mouse does to the tree happens here. Points are paint-box coordinates.
  //
  // The diagram's window was closed: the container forgets it, so the next ShowBlockDiagram
  // opens a new one.
  virtual void OnCloseBD();
  // Draws the diagram in the container's own coordinates: system and fluorescence paths, laser
  // paths side by side, the boxes of the containers below, then the devices.
  void PaintDiagram(QPainter& Canvas);
  // The diagram as a picture of Width × Height on BdBgColor.
  QImage ComposeDiagram(int32_t Width, int32_t Height);
  // The object at a point, with (xOff, yOff) = minus the container's absolute position: the
  // container itself on its own title, a device on its box or its shown field tag (then
  // IsTagSelected), a container below on its title; null elsewhere. Edges count as inside.
  TBDObj* GetChildByLocAbs(int32_t X, int32_t Y, bool& IsTagSelected, int32_t xOff, int32_t yOff);
  void OnMouseMove(int32_t X, int32_t Y);
  // `ScreenPnt` is the point in screen coordinates, which menus open at.
  void OnMouseDown(TMouseButton Button, int32_t X, int32_t Y, TPoint ScreenPnt);
  void OnMouseUp(TMouseButton Button, int32_t X, int32_t Y);
  // Hides the shown field tag; runs kFieldTagDelayMs after the mouse left the device.
  void OnFldTagTimer();
  TBDObj* SelectedObject() const { return FBDObjSelected; }
  TDevice* FieldTagDevice() const { return FFieldTagDevice; }
  bool FieldTagTimerActive() const;
  static constexpr int32_t kFieldTagDelayMs = 3000;
  // Dragged objects snap to this grid.
  static constexpr int32_t kDiagramGrid = 12;

  const std::string& GlobalFontName() const { return FGlobalFontName; }
  void SetGlobalFontName(const std::string& Value) { FGlobalFontName = Value; }
  int32_t GlobalFontHeight() const { return FGlobalFontHeight; }
  void SetGlobalFontHeight(int32_t Value) { FGlobalFontHeight = Value; }
  bool RefreshDisplay() const { return FRefreshDisplay; }
  void SetRefreshDisplay(bool Value) { FRefreshDisplay = Value; }
  bool IsEditMode() const { return FIsEditMode; }
  void SetIsEditMode(bool Value) { FIsEditMode = Value; }
  // Called with the object under the mouse on a right click in edit mode.
  std::function<void(TBDObj* Sender)> OnEditModeDeviceRightClick;

 protected:
  // Rebuilds FAllDeviceList and FAllContainerList here and in every container below.
  void RebuildFlatLists();
  void StartFieldTagTimer();
  void StopFieldTagTimer();
  // Forgets the mouse state that points into the tree.
  void ForgetMouseState();

  std::string FGlobalFontName = "Tahoma";
  int32_t FGlobalFontHeight = -17;
  TDeviceList FDeviceList;
  TContainerList FContainerList;
  TDeviceList FAllDeviceList;
  TContainerList FAllContainerList;
  std::unique_ptr<TBDDisplay> FBDDisplay;
  bool FRefreshDisplay = false;
  // State of the mouse in the container's block diagram.
  TBDObj* FBDObjSelected = nullptr;
  bool FIsTagSelected = false;
  TDevice* FFieldTagDevice = nullptr;
  bool FIsEditMode = false;
  bool FIgnoreMouseMove = false;
  bool FIsSelectedDrag = false;
  bool FIsSelectedDeviceAction = false;
  TPoint FMouseDownPoint{-1, -1};
  std::unique_ptr<QTimer> FFldTagTimer;  // made when first started
  std::string FOpPathError;
};

// The colour a path is drawn in on the diagram's ground: its own where it stands out from the
// ground (3:1), else moved towards black on a light ground and towards white on a dark one.
TColor ReadablePathColor(TColor Path, TColor Ground);
// The route of a path between two device centres: legs along and across the diagram only.
std::array<QPoint, 4> PathRoute(QPoint From, QPoint To);

}  // namespace vsk
