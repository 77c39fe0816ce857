#pragma once
// The measurement type "ISM-FLIM": lifetime imaging with the 23-element detector array, every
// analysis channel imaged twice from the same photons (reassigned by the elements' pixel shifts,
// and summed), the optimised pixel size of about 20 nm, the start's lens check, the advice on
// scanner and objective, and the way to the array's fine alignment. GUI thread only.

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "data/ISMTypes.h"
#include "engine/CRMAnalysis.h"
#include "foundation/ColorHelper.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TGlowButton;

// The online-analysis window of the ISM type: the imaging window's controls and settings, and
// the user's own reassignment vectors preferred over the factory's.
class TOnlineConfigISMWin : public TOnlineConfigSMIWin {
 public:
  explicit TOnlineConfigISMWin(QWidget* Parent = nullptr);
  bool GetUserDefaultRA() const { return true; }
};

class TMeasISMFrame : public TMeasImagingFrame {
 public:
  explicit TMeasISMFrame(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TMeasISMFrame"; }

  void RecalcTime() override;
  void CheckNyquist() override;
  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void PrepareDevicefromChromophores() override;
  int32_t CreateTimeTrace(bool Visible, double IntegrationTime) override;
  int32_t CreateLiveTCSPC(bool Visible, bool DoFitting, const std::string& ExportPath) override;
  bool IsImageMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  void BlockGUIForMeas(bool Block) override;
  void CheckNeedAlignment() override;
  void StartAutoAlignClick(QObject* Sender) override;
  int32_t SetFastZStackAnalyses(TLiveFastFLIMImage* Image) override;

  // The optimised resolution switched on (the image size kept) or off (the kept size back).
  void ChooseOptimizedResClick();
  // The size that samples the scan at 20 nm, as a size button or a custom size.
  void ISMPxButtonClick();
  void ISMFineAlignButtonClick();
  // The advice on scanner and objective, asked once a session when the user says so; Yes opens
  // the configuration page.
  void CheckBestPerformance();

  // The 23 vectors (nm) of the present optical configuration; false (all zero) without one.
  bool GetISMCalibration(TReassignmentVector& Vectors);
  // The element shifts of fast analysis FastIdx at the scan's pixel size, and the image's
  // vectors in pixels; false when reassignment does not apply.
  bool SetRAVectorToFastAnalysis(int32_t FastIdx, TLiveFastFLIMImage* Image);

  // The lens check of a start (the detector-array settings' recommendation unless replaced):
  // false when the lookup failed, else whether the lens is the recommended one.
  std::function<bool(bool& IsRecommended)> ISMLensRecommended;
  // Runs once the advice's box is up (tests answer it).
  std::function<void(QMessageBox&)> OnBestPerformanceShown;

  QPushButton* ISMFineAlignButton = nullptr;
  TGlowButton* ISMFineAlignGlow = nullptr;
  QWidget* ISMPolPanel = nullptr;
  QPushButton* ISMPxButton = nullptr;
  QCheckBox* ChooseOptimizedRes = nullptr;
  // The remembered answer of the advice, -1: ask.
  int32_t FSavedBestPerformanceDlgResult = -1;
  // The image size (x, y) kept while the optimised resolution is on.
  std::pair<int32_t, int32_t> LastPxSetting{256, 256};

 protected:
  void PrepareVirtualChannels(TVirtualChannelSelector& Selector) override;
  bool PreparePolarisation(uint64_t Transaction) override;
  void SetImageAnalyses() override;
  void CreateConfigWindows() override;
  TOnlineConfigSMIWin* CreateOnlineWindow() override;

 private:
  void BuildISMControls();
  QToolButton* SizeButtonOf(int32_t Pixels) const;
  // The size button pressed with its glow button, as the frame's and the scan's image size.
  void PressSize(QToolButton* Button, int32_t X, int32_t Y);
  // A square custom size through the custom-size dialog (which makes it even).
  void ApplyCustomSize(int32_t Pixels, bool KeepAspect);
  // The record form (bit logical channel + 1) of a channel's active inputs in its PIE window, in
  // the colour of its last detector (its dye's without one); HasInput tells whether Input is one.
  TChannelSelection ChannelRecordSet(int32_t Channel, int32_t Window, TColor& Colour, int32_t Input, bool& HasInput);
  // The writer's element map of a reassigned fast analysis from the arranger's first array.
  void FillElementMap(int32_t FastIdx);
};

// Registers "TMeasISMFrame".
void RegisterISMFrame();

// The detector array's 23 vectors (nm) that the store holds for the instrument's present
// objective, array lens, polarisation and scanner, scaled to the motorized lens's position: the
// user's own first when UserVectors, else the factory's. False (all zero) without the array or
// a stored set.
bool ISMCalibrationOf(const std::vector<TDetectorAssembly*>& Detectors, bool UserVectors,
                      TReassignmentVector& Vectors);

}  // namespace vsk
