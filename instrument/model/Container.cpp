/*
 * Maintains a container's typed lists, paints its title bar, resolves its optical paths and writes
 * its contents to XML. The typed lists hold plain pointers, while the child list of the base owns
 * the objects. Attaching a container enters it in its parent's direct list; the flattened lists,
 * path targets and field tags come from Update, which has to run after a load before anything that
 * reads them. Repaint requests end at the display object, if one is open.
 */
#include "instrument/model/Container.h"

#include <QPainter>
#include <QString>
#include <QTimer>

#include "instrument/model/BDPainting.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"
#include "instrument/model/OpPath.h"

namespace vsk {

TShowBlockDiagramHook GShowBlockDiagram;

void PaintContainersAbove(const TBDObj& Obj) {
  for (TBDObj* ancestor : Obj.ParentList())
    if (auto* container = dynamic_cast<TContainer*>(ancestor)) container->OnPaint();
}

TContainer::TContainer(const TBDCreateArgs& Args) : TBDObj(Args) {}

TContainer::~TContainer() {
  FBDDisplay.reset();  // closes the window before the objects it shows go
}

void TContainer::AddToParent() {
  TBDObj::AddToParent();
  if (auto* container = dynamic_cast<TContainer*>(GetParent())) container->AddContainer(this);
}

void TContainer::ClearChilds() {
  // This container's lists of plain pointers are emptied before the base destroys the objects, so
  // none of them outlives its targets.
  FDeviceList.clear();
  FContainerList.clear();
  FAllDeviceList.clear();
  FAllContainerList.clear();
  // The mouse state must not keep pointing at objects that are about to go.
  ForgetMouseState();
  FOpPathError.clear();
  TBDObj::ClearChilds();
}

void TContainer::SetHighlight(bool Value) {
  FIsHighlight = Value;
}

void TContainer::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  ShowBlockDiagram(nullptr);
}

void TContainer::RightMouseDown(TPoint) {}

void TContainer::Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) {
  DrawTitleBar(ACanvas, xOff, yOff);
  TBDObj::Draw(ACanvas, IncludeChilds, xOff, yOff);
}

void TContainer::DrawTitleBar(QPainter& ACanvas, int32_t xOff, int32_t yOff) const {
  TRect title = GetTitleRect();
  // Bounds are relative to the parent, so a nested bar has to be moved to its absolute position.
  // The root's bar stays at its own bounds and ignores both offsets.
  if (GetParent() != nullptr) {
    const TPoint abs = GetLocAbs();
    title = title.PlacedAt(int64_t{abs.X} + xOff, int64_t{abs.Y} + yOff);
  }
  // A bar whose right edge lies left of its left edge is empty, as a Windows rectangle is.
  if (title.Width() <= 0 || title.Height() <= 0) return;
  FillRect(ACanvas, ToQRect(title), FBoundsColor);
  ACanvas.setFont(DiagramFont());
  ACanvas.setPen(Qt::white);
  ACanvas.drawText(QRect(ClampToInt32(int64_t{title.Left} + 4), title.Top,
                         ClampToInt32(int64_t{title.Width()} - 4), title.Height()),
                   Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(FLabel));
}

TRect TContainer::GetTitleRect() const {
  return {FBounds.Left, FBounds.Top, FBounds.Right, ClampToInt32(int64_t{FBounds.Top} + 24)};
}

void TContainer::RebuildFlatLists() {
  FAllDeviceList.clear();
  FAllContainerList.clear();
  // Containers below come first, depth first, then the direct entries: device R here and device D
  // in a sub-container give D, R. Painting, hit tests and name lookup follow this order.
  for (TContainer* container : FContainerList) {
    container->RebuildFlatLists();
    FAllDeviceList.insert(FAllDeviceList.end(), container->FAllDeviceList.begin(),
                          container->FAllDeviceList.end());
    FAllContainerList.insert(FAllContainerList.end(), container->FAllContainerList.begin(),
                             container->FAllContainerList.end());
  }
  FAllDeviceList.insert(FAllDeviceList.end(), FDeviceList.begin(), FDeviceList.end());
  FAllContainerList.insert(FAllContainerList.end(), FContainerList.begin(), FContainerList.end());
}

void TContainer::UpdateOpPahts() {
  // GetDeviceByName for every path, without a walk through all devices for each.
  TNameIndex<TDevice> byName;
  // try_emplace keeps the first device of a duplicated name, the same one GetDeviceByName returns.
  for (TDevice* device : FAllDeviceList) byName.try_emplace(device->GetName(), device);
  for (TDevice* device : FAllDeviceList)
    for (TOpPath* path : device->OpPathList())
      if (path->ToDev() == nullptr) {
        const auto target = byName.find(path->ToDevName());
        // An unknown name leaves the target null, so a later call, perhaps from a container with
        // more devices below it, tries again.
        if (target != byName.end()) path->SetToDev(target->second);
      }
  const std::vector<TDevice*> cycle = FindOpPathCycle(FAllDeviceList);
  // Finding no cycle also clears the text left by an earlier call.
  FOpPathError = cycle.empty() ? std::string() : OpPathCycleText(cycle);
}

void TContainer::Update() {
  // Must run first: the steps after it all walk FAllDeviceList.
  RebuildFlatLists();
  UpdateOpPahts();
  UpdateFieldTagBounds();
  for (TDevice* device : FAllDeviceList) device->Check();
}

void TContainer::UpdateFieldTagBounds() {
  for (TDevice* device : FAllDeviceList) {
    device->ClearFieldTagSize();
    for (const auto& child : device->ChildList())
      if (auto* field = dynamic_cast<TField*>(child.get())) field->SetFieldTagBounds();
  }
}

pugi::xml_node TContainer::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = CreateXMLNode(xn);
  // Only the direct lists are walked, since each container writes its own contents; the flattened
  // lists would write nested devices again at every level.
  for (TContainer* container : FContainerList) container->PutToXML(node);
  for (TDevice* device : FDeviceList) device->PutToXML(node);
  return node;
}

void TContainer::ShowBlockDiagram(QWidget* Parent) {
  if (GShowBlockDiagram) GShowBlockDiagram(*this, Parent);
}

void TContainer::Reinit() {}

TContainer* TContainer::GetContainerByIdx(int32_t Idx) const {
  // The negative test comes before the cast, which would turn -1 into a huge index.
  return Idx < 0 || Idx >= ContainerCount() ? nullptr : FContainerList[static_cast<size_t>(Idx)];
}

TDevice* TContainer::GetDeviceByIdx(int32_t Idx) const {
  return Idx < 0 || Idx >= DeviceCount() ? nullptr : FDeviceList[static_cast<size_t>(Idx)];
}

TDevice* TContainer::GetAllDeviceByIdx(int32_t Idx) const {
  return Idx < 0 || Idx >= AllDeviceCount() ? nullptr : FAllDeviceList[static_cast<size_t>(Idx)];
}

TDevice* TContainer::GetDeviceByName(std::string_view Name) const {
  for (TDevice* device : FAllDeviceList)
    if (device->GetName() == Name) return device;
  return nullptr;
}

void TContainer::OnPaint() {
  // FRefreshDisplay starts false, so an open diagram is not repainted through here until
  // SetRefreshDisplay(true).
  if (FBDDisplay != nullptr && FRefreshDisplay) FBDDisplay->Paint();
}

}  // namespace vsk
