#pragma once
// The pinhole's diameter frames (µm and Airy units) as the configuration kit's edit frames, and
// the one-frame panels that windows place them in. GUI thread only.

#include <QWidget>

#include "instrument/devices/PinholeIris.h"
#include "instrument/gui/FieldFrames.h"

namespace vsk {

class TPinholeFrames : public IPinholeFrameFactory {
 public:
  TDragFrame* CreateMuFrame(TPinhole& Pinhole, int32_t Value, QObject*& Guard) override;
  TDragFrame* CreateAUFrame(TPinhole& Pinhole, double Value, QObject*& Guard) override;
  void WriteMu(TDragFrame* Frame, int32_t Value) override;
  void WriteAU(TDragFrame* Frame, double Value, bool Enabled) override;
  void WriteMoving(TDragFrame* Frame, bool Moving) override;
  void ReleaseFrame(TDragFrame* Frame) override;
};

// A panel filling `AParent` with a copy of the pinhole's µm or Airy-unit frame; owned by
// `AParent`. Null without parent, before the frame was made, or for a pinhole in error.
TMainBDCollectorPanel* CreateSingleCollectorPanelPosMu(TPinhole& Pinhole, QWidget* AParent);
TMainBDCollectorPanel* CreateSingleCollectorPanelPosAU(TPinhole& Pinhole, QWidget* AParent);

}  // namespace vsk
