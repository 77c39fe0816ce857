#pragma once
// The measurement type "FCS in Vitro": point measurements only, on the piezo scanner's light
// path, with the photons of two chosen analysis channels correlated online, fitted, and shown
// beside the TCSPC decay, the count-rate trace and the molecular brightness; a start may expand
// into a time, multi-point or z series. GUI thread only.

#include <functional>
#include <memory>
#include <string>

#include "ui/measurement/gui/FCSCorrelation.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

class TFCSTracer;
class TFitterConfigFCSWin;
class TOnlineConfigFCSWin;

class TMeasFCSFrame : public TMeasBaseFrame {
 public:
  explicit TMeasFCSFrame(QWidget* Owner = nullptr);
  ~TMeasFCSFrame() override;
  std::string ClassName() const override { return "TMeasFCSFrame"; }

  void OpenMeasurementGUI() override;
  void PrepareDevicefromChromophores() override;
  void ClearMeasurement(bool ClearSeriesAsWell) override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  bool IsPointMeasurementAllowed() override;
  std::string GetPointMeasurementName() override;

  void AutoAClick() { FCS.AutoAClick(); }
  // The series status of the point header follows the chosen series type.
  void EnableTSEvent(QObject* Sender);
  // The detector array's fine alignment is not part of this program yet.
  void ISMFineAlignClick(QObject* Sender);

  TFCSCorrelation& Correlation() { return FCS; }
  TFCSTracer* FCSTracer() const { return FCS.FCSTracer; }
  QComboBox* AutoA = nullptr;
  QComboBox* AutoB = nullptr;
  QLabel* ActiveCorrLabel = nullptr;
  TOnlineConfigFCSWin* OnlineConfigFCSWin = nullptr;
  TFitterConfigFCSWin* FitterConfigFCSWin = nullptr;

 protected:
  void CreateConfigWindows() override;
  void AnalysisChannelsChanged() override;
  void PrepareVirtualChannels(TVirtualChannelSelector& Selector) override;
  void PrepareSystemScanner(uint64_t Transaction) override;
  void SetPointAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  TFCSCorrelation FCS;
};

// The window of the detector array's fine alignment, installed by the main window; the frames'
// and configuration windows' "Fine Align GRX-23" buttons show it modally through
// ShowFineAlignment, which makes one of its own while nothing is installed.
std::function<void()>& OnShowFineAlignment();
void ShowFineAlignment(const std::string& FrameClass);
// The settings window of an FCS frame is shared: before a category step of one frame its group
// is bound, afterwards the shown frame's again.
class TFCSGroupBinding {
 public:
  explicit TFCSGroupBinding(const std::string& Group);
  ~TFCSGroupBinding();
};

// Registers the point-measurement frame classes built here ("TMeasFCSFrame",
// "TMeasFCSInCellsFrame", "TMeasFRETBurstFrame").
void RegisterPointFrames();

}  // namespace vsk
