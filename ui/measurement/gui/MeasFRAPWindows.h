#pragma once
// The companion windows of the FRAP type: its online-analysis window, the imaging window with the
// FRAP trace's visibility and text export and a fifth default analysis "FRAP", and its settings
// window, the imaging one without the image direction (FRAP scans XY only).

#include <cstdint>
#include <string>

#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TOnlineConfigFRAPWin : public TOnlineConfigSMIWin {
 public:
  explicit TOnlineConfigFRAPWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  // The index of "FRAP" among the default analyses.
  static constexpr int32_t kFRAPAnalysis = 4;

  TDragCheckFrame* IsFRAPVisible = nullptr;
  TDragCheckFrame* DoFRAPAutoExportASCII = nullptr;
  uint64_t SettFRAPVis = kNoSetting, SettFRAPExportASCII = kNoSetting;
};

class TConfigFRAP : public TConfigFLIMWin {
 public:
  explicit TConfigFRAP(QWidget* Parent = nullptr);
};

// The program's one FRAP settings window, made on first use.
TConfigFRAP& ConfigFRAP();

}  // namespace vsk
