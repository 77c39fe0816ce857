#pragma once
// The owner-drawn panel "Emission Detectors": a row per detector of the detector list with its
// number, detection band, symbol coloured by the assigned fluorophore and, for detectors with a
// fluorophore, an on/off switch. It also maps TCSPC inputs to detectors for the analysis
// channels.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

#include "foundation/widgets/ExDetModel.h"

namespace vsk {

class TAnalysisChannelEdit;

class TDetectorEdit : public QWidget, public IRegisteredEditor {
 public:
  explicit TDetectorEdit(QWidget* AOwner);
  ~TDetectorEdit() override;

  bool IsDisplayOnly() const override { return FDisplayOnly; }
  void RequestRepaint() override;

  TDetectors& List() const;
  int32_t NumDetectors() const { return List().Count(); }
  // Removes detectors from the end or appends new ones on consecutive inputs.
  void SetNumDetectors(int32_t Value);
  int32_t NumTCSPC() const { return List().GetNumTCSPC(); }
  TDetectorSettings& Detectors(int32_t Index) const { return List()[Index]; }
  int32_t DetectorIndex(int32_t TCSPCIndex) const { return List().GetDetectorIndex(TCSPCIndex); }
  int32_t DetectorFirstIndex(int32_t DetectorIndex) const {
    return List()[DetectorIndex].FirstTCSPCChnlIdx();
  }
  bool DisplayOnly() const { return FDisplayOnly; }
  void SetDisplayOnly(bool Value);
  void SetOnDetectorChange(std::function<void(TDetectors&)> Event) {
    List().OnDetectorChange = std::move(Event);
  }
  void DoDetectorChange();
  int32_t MaxVisibleIndex() const { return FMaxVisibleIndex; }
  void SetMaxVisibleIndex(int32_t Value) { FMaxVisibleIndex = Value; }
  std::function<void(TDetectorEdit*)> FOnChange;

  // The array cell under the pointer in a channel editor: X detector, Y channel; (-1, -1) none.
  QPoint FMouseOverArray{-1, -1};

  void AddDependent(TAnalysisChannelEdit* Edit) { FDependentEdits.push_back(Edit); }
  void RemoveDependent(TAnalysisChannelEdit* Edit);

  // Where row `d` and its parts are drawn (after a redraw).
  QRect RowRect(int32_t d) const;
  QRect LabelRect(int32_t d) const;
  QRect SymbolRect(int32_t d) const;
  QRect SwitchRect(int32_t d) const;
  int32_t RowHeight() const { return FLH; }
  void Redraw();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void MarkDependents();

  TDetectors FDetectorsSwitch;
  std::vector<TAnalysisChannelEdit*> FDependentEdits;
  QImage FDBBmp;
  bool FNeedsRedraw = true;
  int32_t FTH = 0;
  int32_t FLH = 1;
  int32_t FTextOffs = 0;
  QRect FMainClientRect;
  int32_t FLabelWidth = 0;
  bool FDisplayOnly = false;
  QRect FDummy;
  int32_t FMaxVisibleIndex = 0;
};

}  // namespace vsk
