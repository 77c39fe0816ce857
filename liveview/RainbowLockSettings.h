#pragma once
// The remembered colour-scale lock of an image: whether the scale is locked, with rainbow colours
// or grey, and its limits. Kept as a settings object of the GUI settings store ("FLIMLock" and its
// kin), so that a scale the user locks in one measurement's live image starts the next one.

#include "foundation/SettingsManager.h"

namespace vsk {

class TRainbowLockSettings : public TSettingsClass {
 public:
  // The attributes "locked", "rainbow", "minvalue", "maxvalue"; absent ones (and limits that are
  // no finite number) read false, true, 0, 0. False without a node.
  void SaveToXML(pugi::xml_node node) override;
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TRainbowLockSettings"; }
  // Unlocked, rainbow colours, limits 0.
  void Reset();

  bool Locked = false;
  bool WithRainbowColors = true;
  double MinValue = 0;
  double MaxValue = 0;
};

}  // namespace vsk
