#pragma once
// The reassignment vectors of an ISM image as a table and as a scatter plot over the detector
// array, with the pixels to show chosen in the array's selector; the actions (identify from the
// data, factory default, apply, revert, user default) are the owning analysis window's. Two sets
// are held in image pixels, the correlation set and the grid-fit set (the one applied); the
// window shows nanometres. In the add-on mode the vectors are also saved to and loaded from text
// files.

#include <QDialog>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

#include "data/ISMTypes.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace vsk {

class TArrayPixelSelector;
class TIndicatorRadioButton;
class TVMRPlotPanel;
class TSimple;
class TCurve;

class TReassignmentInputWin : public QDialog {
  Q_OBJECT

 public:
  using THandler = std::function<void(TReassignmentInputWin* sender)>;
  // Asks for a file to save (true) or to open; empty when cancelled. The default asks with the
  // program's file dialogs.
  using TFileChooser = std::function<std::string(bool save)>;

  explicit TReassignmentInputWin(QWidget* parent = nullptr);
  ~TReassignmentInputWin() override;

  // Pixels 1 to 23, in image pixels; no refresh.
  void SetRAGridFitVal(int32_t pixel, TPointF value);
  TPointF GetRAGridFitVal(int32_t pixel) const;
  void SetRACorrVal(int32_t pixel, TPointF value);
  TPointF GetRACorrVal(int32_t pixel) const;
  const TReassignmentVector& RAVecGridFit() const { return FRAVecGridFit; }
  const TReassignmentVector& RAVecCorrelation() const { return FRAVecCorrelation; }

  // In nanometres; refreshes.
  void SetCenter(TPointF center);
  TPointF Center() const { return FCenter; }
  // Deselects the listed pixel indices in the selector.
  void SetHotPixels(const std::bitset<kISMDetectorCount>& hot);
  const std::bitset<kISMDetectorCount>& HotPixels() const { return FHotPixels; }

  void SetRecalc(THandler h) { FOnRecalc = std::move(h); }
  void SetApply(THandler h) { FOnApply = std::move(h); }
  void SetOnLoadFacDef(THandler h) { FOnLoadFacDef = std::move(h); }
  void SetRevertRA(THandler h) { FOnRevert = std::move(h); }
  void SetSaveRA(THandler h) { FonSaveRA = std::move(h); }
  void SetSavetoFile(THandler h) { FOnSavetoFile = std::move(h); }
  void SetFileChooser(TFileChooser chooser);

  // Pixel size of the image in nm.
  double Resolution() const { return FResolution; }
  void SetResolution(double nm) { FResolution = nm; }
  const std::string& ASCIIFileHeader() const { return FASCIIFileHeader; }
  void SetASCIIFileHeader(std::string header) { FASCIIFileHeader = std::move(header); }
  const std::string& RAName() const { return FOutFileName; }
  void SetRAName(std::string name) { FOutFileName = std::move(name); }

  // Refreshes table and plot; a first channel of 0 or more is remembered.
  void UpdateEntries(int32_t firstChannel);
  // The plausibility check of 23 vectors in image pixels.
  static bool RunGridFit(const TReassignmentVector& vectors);
  // The add-on mode: revert, save and load; apply captioned "Apply"; no factory default.
  void prepareforSelkISM();
  // Shows the window modally; true when it was closed with OK.
  bool Execute();

  // The button handlers.
  void RecalcButtonClick();
  void LoadFactoryDefaultBtnClick();
  void OKButtonClick();
  void BtnRevertClick();
  void SaveUserDefClick();
  void SaveBtnClick();
  void LoadfromFileClick();
  void LegendChange();

  // The controls, for the owner's layout and the tests.
  QTableWidget* InputVector() const { return FInputVector; }
  TArrayPixelSelector* ArrayEdit() const { return FArrayEdit; }
  TVMRPlotPanel* PlotPanel() const { return FVMRPlotPanel; }
  TSimple* Plot() const { return FSimpleScatter; }
  TCurve* ScatterCurve(int32_t i) const { return FScatterCurve[static_cast<size_t>(i)]; }
  TCurve* Connector(int32_t pixelIndex) const { return FConnectors[static_cast<size_t>(pixelIndex)]; }
  TIndicatorRadioButton* RadioCorr() const { return FRadioCorr; }
  TIndicatorRadioButton* RadioRegular() const { return FRadioRegular; }
  TIndicatorRadioButton* RadioBoth() const { return FRadioBoth; }
  QLabel* SourceLabel() const { return FLabel3; }
  QLabel* CaptionPanel() const { return FRAPnl; }
  QLabel* VecCaption() const { return FVecCaptLbl; }
  QPushButton* RecalcButton() const { return FRecalcButton; }
  QPushButton* LoadFactoryDefaultBtn() const { return FLoadFactoryDefaultBtn; }
  QPushButton* OKButton() const { return FOKButton; }
  QPushButton* CancelButton() const { return FCancelButton; }
  QPushButton* RevertButton() const { return FBtnRevert; }
  QPushButton* SaveButton() const { return FSaveBtn; }
  QPushButton* LoadFromFileButton() const { return FLoadfromFileBtn; }
  QPushButton* SaveUserDefaultButton() const { return FButton2; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetCaptionsSingleRA();
  void ShowSource();
  void Call(const THandler& handler) {
    if (handler) handler(this);
  }

  TReassignmentVector FRAVecCorrelation{};
  TReassignmentVector FRAVecGridFit{};
  double FResolution = 0;
  TPointF FCenter{};
  std::bitset<kISMDetectorCount> FHotPixels;
  int32_t FFirstISMChannel = -1;
  THandler FOnRecalc, FOnApply, FonSaveRA, FOnRevert, FOnSavetoFile, FOnLoadFacDef;
  TFileChooser FFileChooser;
  std::string FASCIIFileHeader;
  std::string FOutFileName;

  QLabel* FLabel1 = nullptr;
  QLabel* FLabel2 = nullptr;
  QLabel* FLabel3 = nullptr;
  QLabel* FRAPnl = nullptr;
  QLabel* FVecCaptLbl = nullptr;
  QPushButton* FRecalcButton = nullptr;
  QPushButton* FLoadFactoryDefaultBtn = nullptr;
  QPushButton* FOKButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  QPushButton* FBtnRevert = nullptr;
  QPushButton* FSaveBtn = nullptr;
  QPushButton* FLoadfromFileBtn = nullptr;
  QPushButton* FButton2 = nullptr;
  QTableWidget* FInputVector = nullptr;
  TArrayPixelSelector* FArrayEdit = nullptr;
  TIndicatorRadioButton* FRadioCorr = nullptr;
  TIndicatorRadioButton* FRadioRegular = nullptr;
  TIndicatorRadioButton* FRadioBoth = nullptr;
  TVMRPlotPanel* FVMRPlotPanel = nullptr;
  TSimple* FSimpleScatter = nullptr;
  std::array<TCurve*, 3> FScatterCurve{};
  std::array<TCurve*, kISMDetectorCount> FConnectors{};
};

}  // namespace vsk
