#pragma once
// The window "Configure Live Analyses" of the customized mode: one chooser per scan kind on the
// pages "  Imaging  ", "  Line  " and "  Point  ", their palettes and default lists, and the
// export settings all live views of the mode share (the export folder and the copy of the
// time-tagged photon file).

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/SettingsManager.h"

class QTabWidget;

namespace vsk {

class TConfigPanel;
class TDragCheckFrame;
class TDragEditFPathFrame;
class TLVChooser;
class TLVSetting;
class TPreLiveBase;

class TLiveViewSelectorWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TLiveViewSelectorWindow(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, std::vector<uint64_t>& Handles);
  void ReloadSettings(pugi::xml_node UserSetting = {});
  void StoreConfig();
  void ResetAll();
  void GetSettingsList(std::vector<uint64_t>& Handles) const;
  // Repaints the channel areas of the active page's entries.
  void ChannelsChange();

  std::string ExportPath() const;
  bool ExportWJFChecked() const;
  bool HasFCS() const;
  // An entry of the point list needs the burst finder.
  bool HasBurstFinderAnalyse() const;

  TLVChooser* ImageChoose() const { return FImageChoose; }
  TLVChooser* LineChoose() const { return FLineChoose; }
  TLVChooser* PointChoose() const { return FPointChoose; }
  QTabWidget* Pages() const { return FPG; }
  TDragEditFPathFrame* ExportPathEdit() const { return FExportPathEdit; }
  TDragCheckFrame* ExportWJF() const { return FExportWJF; }
  // The documents folder's "VeskaronMeasurements", with a trailing separator before it.
  static std::string DefaultExportPath();

  std::function<void(TLVChooser* Sender)> OnAnalysesChange;
  std::function<void(TLiveViewSelectorWindow* Sender)> OnExportPathChanged;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void SettingsDefaultEvent(TLVChooser* Sender, TLVSetting& Setting);

  QTabWidget* FPG;
  TLVChooser* FImageChoose;
  TLVChooser* FLineChoose;
  TLVChooser* FPointChoose;
  TConfigPanel* FConfigPanel;
  TDragEditFPathFrame* FExportPathEdit;
  TDragCheckFrame* FExportWJF;
  uint64_t SettExportPath = kNoSetting, SettExportWJF = kNoSetting;
  TPreLiveBase* FFLIMTemplate = nullptr;
  TPreLiveBase* FTCSPCTemplate = nullptr;
  TPreLiveBase* FKymographTemplate = nullptr;
  TPreLiveBase* FCountRateTemplate = nullptr;
  std::vector<TPreLiveBase*> FResetTCSPC, FResetCountRate;  // per chooser: image, line, point
};

}  // namespace vsk
