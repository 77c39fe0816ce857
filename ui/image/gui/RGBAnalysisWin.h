#pragma once
// The window of a stored multi-channel intensity result: up to six intensity images of one scan,
// one per display colour, overlaid in one colour view of the image viewer, with the viewer's
// section tool (its Gaussian fit starting from the window's resolution estimate), the OME-TIFF
// export of the layers and the metadata viewer. It never asks to save. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/gui/AnalysisBaseForm.h"
#include "foundation/ColorHelper.h"

class QPushButton;

namespace vsk {

class THelpFrame;
class TImageData;
class TImageFrame;
class TImageFrames;
class TImageLayer;
class TImageViewer;
class TSectionPanel;
class TVMRCatalog;
class TVMRIntensityImage;
class TVMRRGBResult;
struct TCurvesData;

// A layer of the frame, owned by it, made from a channel image drawn in the colour; none (and
// nothing added) for a missing image.
TImageLayer* CreateLayer(TVMRIntensityImage* AImage, TImageFrame* AFrame, TColor AColor);

class TRGBAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  explicit TRGBAnalysisWin(QWidget* Owner = nullptr);
  ~TRGBAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TRGBAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  bool AllowedToClose() override { return true; }

  // Before the viewer builds a section: whether it is fitted follows the panel's fit button.
  virtual void SectionPrep(QObject* Sender);
  void ViewSection(const TCurvesData& ACurves);
  // The resolution estimate from the sum of the first three layers; throws when there are fewer.
  void CalcResol(QObject* Sender);
  // The viewer's ".tif" export into its chosen file name.
  void ExportOMETIFF(QObject* Sender);
  void VMRBtnClick();

  double ResolX() const { return FResolX; }
  double ResolY() const { return FResolY; }
  TImageViewer* ImageViewer() const { return FImageViewer; }
  TImageFrames* Frames() const { return FFrames.get(); }
  TImageData* ImageData() const { return FImageData.get(); }
  TSectionPanel* SectionPanel() const { return FSectionPanel; }
  QWidget* PnlSec() const { return FPnlSec; }
  QPushButton* VMRBtn() const { return FVMRBtn; }

 private:
  void FormCreate();

  TSectionPanel* FSectionPanel = nullptr;
  TVMRRGBResult* FRGBFile = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  std::unique_ptr<TImageFrames> FFrames;
  std::unique_ptr<TImageData> FImageData;
  TImageViewer* FImageViewer = nullptr;
  double FResolX = 0;
  double FResolY = 0;

  QWidget* FTopPanel = nullptr;
  QWidget* FLeftPanel = nullptr;
  QWidget* FPnlSec = nullptr;
  QPushButton* FVMRBtn = nullptr;
  THelpFrame* FHelpFrame1 = nullptr;
};

// Makes the multi-channel intensity window known to the analysis registry (module start-up).
void RegisterRGBAnalysisWindow();

}  // namespace vsk
