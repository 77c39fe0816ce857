#pragma once
// The measurement type "FCS in Cells": an image of the cells with the imaging frame, then point
// FCS measurements on points marked on it (one point or a multi-point series), correlated and
// shown as in vitro. Images scan unidirectionally with a learning time of 20. GUI thread only.

#include <memory>
#include <string>

#include <QPushButton>

#include "ui/measurement/gui/FCSCorrelation.h"
#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {

class TFCSTracer;
class TFitterConfigFCSWin;
class TOnlineConfigFCSInCellsWin;

class TMeasFCSInCellsFrame : public TMeasImagingFrame {
 public:
  static constexpr const char* kNoStopQuestion =
      "Attempt to start a series measurement, without a stop condition.\r\nEvery measurement will run for 100h\n\r"
      "Continue?";

  explicit TMeasFCSInCellsFrame(QWidget* Owner = nullptr);
  ~TMeasFCSInCellsFrame() override;
  std::string ClassName() const override { return "TMeasFCSInCellsFrame"; }

  void SetOverViewPanel(QWidget* Panel) override;
  void PrepareDevicefromChromophores() override;
  TSetLaserPower GetSetLaserPower() const override { return lpFullPower; }
  void GetSettingsForImageMeasurement() override;
  void ClearMeasurement(bool ClearSeriesAsWell) override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  bool IsPointMeasurementAllowed() override;
  std::string GetPointMeasurementName() override;
  void GetScannerOptions(TSelectionStyle Style) override;
  void OpenMeasurementGUI() override;
  void AutoExpSettingsChanged(QObject* Sender) override;

  void AutoAClick() { FCS.AutoAClick(); }
  void EnableTSEvent(QObject* Sender);
  void ISMFineAlignClick(QObject* Sender);
  // The grid window of the overview is not part of this program yet.
  void GridButtonClick(QObject* Sender);

  TFCSCorrelation& Correlation() { return FCS; }
  TFCSTracer* FCSTracer() const { return FCS.FCSTracer; }
  QComboBox* AutoA = nullptr;
  QComboBox* AutoB = nullptr;
  QLabel* ActiveCorrLabel = nullptr;
  QPushButton* GridButton = nullptr;
  TOnlineConfigFCSInCellsWin* OnlineConfigFCSInCellsWin = nullptr;
  TFitterConfigFCSWin* FitterConfigFCSWin = nullptr;

 protected:
  void CreateConfigWindows() override;
  void PrepareVirtualChannels(TVirtualChannelSelector& Selector) override;
  void SetPointAnalyses() override;
  // The point analyses' settings are those of the FCS window; the imaging online window keeps
  // its own values (both would name the same keys in the frame's group).
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  TFCSCorrelation FCS;
};

}  // namespace vsk
