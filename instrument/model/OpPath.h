#pragma once
// TOpPath: an optical path, a child of a device that names the device to which light goes on
// from there. System and fluorescence paths come from the configuration; the system root adds
// laser paths along the system paths, one set per laser head, whose visibility follows the
// shutters, mirrors and switches on the way.

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/model/BDObj.h"

namespace vsk {

class TDevice;
using TDeviceList = std::vector<TDevice*>;

enum TPathType : uint8_t { ptSystem, ptLaser, ptFluorescence, ptEmission };

class TOpPath : public TBDObj {
 public:
  explicit TOpPath(const TBDCreateArgs& Args);

  // A path never resizes its device and is drawn by the window as a line, not as a box.
  void UpdateParentBounds() override;
  void AddToParent() override;
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;

  // Appends "TOpPath" with "Name", "To" and, for a fluorescence path, "PathType" = "FL"; a
  // laser path writes nothing and answers null.
  pugi::xml_node PutToXML(pugi::xml_node xn);

  // The device the path belongs to; null when its parent is not a device.
  TDevice* GetDevice() const;
  TDevice* Dev() const { return GetDevice(); }
  TDevice* ToDev() const { return FToDev; }
  void SetToDev(TDevice* Value) { FToDev = Value; }
  TDevice* FromDev() const { return FFromDev; }
  void SetFromDev(TDevice* Value) { FFromDev = Value; }
  const std::string& ToDevName() const { return FToDevName; }
  TPathType PathType() const { return FPathType; }
  void SetPathType(TPathType Value) { FPathType = Value; }
  int32_t PathIdx() const { return FPathIdx; }
  void SetPathIdx(int32_t Value) { FPathIdx = Value; }
  TColor PathColor() const { return FPathColor; }
  void SetPathColor(TColor Value) { FPathColor = Value; }
  bool PathShow() const { return FPathShow; }
  void SetPathShow(bool Value) { FPathShow = Value; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

  std::string FToDevName;
  TDevice* FToDev = nullptr;
  TDevice* FFromDev = nullptr;  // a laser path's source device
  TPathType FPathType = ptSystem;
  int32_t FPathIdx = -1;
  TColor FPathColor = 0xFFFFFF;
  bool FPathShow = true;
};

// Whether light is followed along the path from device to device: every resolved path but the
// laser paths (which are built along the others) and the fluorescence paths (which only show
// where detected light goes back).
bool IsFollowedOpPath(const TOpPath& Path);

// The first cycle among the followed paths that leave `Devices` (and the devices they reach):
// the devices on it in path order, the first repeated at the end; empty when there is none.
// Walks that follow the paths (laser-path building, visibility) rely on there being none.
std::vector<TDevice*> FindOpPathCycle(const TDeviceList& Devices);
// "The optical paths form a cycle: A -> B -> A."
std::string OpPathCycleText(const std::vector<TDevice*>& Cycle);

}  // namespace vsk
