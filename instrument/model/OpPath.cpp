/*
 * Holds the links by which light passes from device to device, and checks that they do not run in
 * a circle. A path loads the name of its target, registers with its parent device and writes
 * itself back to XML. FindOpPathCycle then walks the devices' path lists through the resolved
 * target pointers, so it sees a path only after SetToDev has been called.
 */
#include "instrument/model/OpPath.h"

#include <unordered_map>

#include "foundation/XMLHelper.h"
#include "instrument/model/Device.h"

namespace vsk {

TOpPath::TOpPath(const TBDCreateArgs& Args) : TBDObj(Args) {
  FShowBounds = false;
}

void TOpPath::LoadAttributes(pugi::xml_node xn) {
  TBDObj::LoadAttributes(xn);
  FToDevName = GetStringAttribute(xn, "To", "");
  // Exactly "FL" makes a fluorescence path; a missing attribute or another text gives a system
  // path.
  FPathType = GetStringAttribute(xn, "PathType", "") == "FL" ? ptFluorescence : ptSystem;
}

void TOpPath::UpdateParentBounds() {}

void TOpPath::AddToParent() {
  TBDObj::AddToParent();
  // A path whose parent is not a device is registered with none.
  if (TDevice* device = GetDevice()) device->AddOpPath(this);
}

void TOpPath::Draw(QPainter&, bool, int32_t, int32_t) {}

pugi::xml_node TOpPath::PutToXML(pugi::xml_node xn) {
  if (FPathType == ptLaser) return {};
  pugi::xml_node node = xn.append_child("TOpPath");
  SetAttribute(node, "Name", GetName());
  SetAttribute(node, "To", FToDevName);
  if (FPathType == ptFluorescence) SetAttribute(node, "PathType", "FL");
  return node;
}

TDevice* TOpPath::GetDevice() const {
  return dynamic_cast<TDevice*>(GetParent());
}

bool IsFollowedOpPath(const TOpPath& Path) {
  return Path.ToDev() != nullptr && Path.PathType() != ptLaser && Path.PathType() != ptFluorescence;
}

std::vector<TDevice*> FindOpPathCycle(const TDeviceList& Devices) {
  // Depth-first, without recursion: a device reached again while it is still on the way is
  // the start of a cycle.
  enum TMark : uint8_t { mOnTheWay = 1, mDone = 2 };
  // A device without a mark has not been reached yet. One marked mDone led to no cycle, so meeting
  // it again through another branch is harmless and it is not walked twice.
  std::unordered_map<const TDevice*, TMark> marks;
  struct TStep {
    TDevice* Device;
    size_t NextPath;
  };
  // The chain of devices from the start to the current one, each with the index of its next path
  // to try.
  std::vector<TStep> way;
  for (TDevice* start : Devices) {
    if (start == nullptr || marks.contains(start)) continue;
    marks[start] = mOnTheWay;
    way.push_back({start, 0});
    while (!way.empty()) {
      TStep& step = way.back();
      const TOpPathList& paths = step.Device->OpPathList();
      if (step.NextPath == paths.size()) {
        marks[step.Device] = mDone;
        way.pop_back();
        continue;
      }
      // The index advances before anything is pushed, because push_back may move the steps and
      // leave the reference dangling.
      const TOpPath* path = paths[step.NextPath++];
      if (!IsFollowedOpPath(*path)) continue;
      TDevice* next = path->ToDev();
      const auto mark = marks.find(next);
      if (mark == marks.end()) {
        marks[next] = mOnTheWay;
        way.push_back({next, 0});
      } else if (mark->second == mOnTheWay) {
        // The target is marked as on the way, so the backward search must find it. With A, B, C on
        // the way and a path from C to B, i stops at 2, is lowered to 1, and the result is B, C,
        // B; A only leads to the cycle and is left out.
        std::vector<TDevice*> cycle;
        size_t i = way.size();
        while (way[i - 1].Device != next) --i;
        for (--i; i < way.size(); ++i) cycle.push_back(way[i].Device);
        cycle.push_back(next);
        return cycle;
      }
    }
  }
  return {};
}

std::string OpPathCycleText(const std::vector<TDevice*>& Cycle) {
  std::string text = "The optical paths form a cycle: ";
  for (size_t i = 0; i < Cycle.size(); ++i) {
    if (i > 0) text += " -> ";
    text += Cycle[i]->GetName();
  }
  return text + ".";
}

}  // namespace vsk
