#pragma once
// The histogram settings of the imaging analysis windows, side by side (or stacked): which data
// sets enter the histogram, whether pixels count plainly or weighted by their intensity, and the
// lower bound, upper bound and number of bins. The colour-scale limit records the windows keep
// beside it are in foundation/ScaleLimits.h.

#include <QLabel>
#include <QWidget>

#include <cstdint>

#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

enum TImageWeightingScheme : uint8_t { iwsPixel, iwsIntensity };

class TImageHistoPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TImageHistoPanel(QWidget* parent);

  QStringList HistoItems() const { return FHistoSelector->Items(); }
  // Assigns the data sets (each unchecked) and lays the panel out again.
  void SetHistoItems(const QStringList& items);
  double HistoMin() const { return FMinEdit->Value(); }
  void SetHistoMin(double v) { FMinEdit->SetValue(v); }
  double HistoMax() const { return FMaxEdit->Value(); }
  void SetHistoMax(double v) { FMaxEdit->SetValue(v); }
  int32_t HistoBin() const;
  void SetHistoBin(int32_t bins) { FBinEdit->SetValue(bins); }
  // The range the bounds may take: read from the minimum edit, set on both bound edits.
  double HistoRangeMin() const { return FMinEdit->MinValue(); }
  void SetHistoRangeMin(double v);
  double HistoRangeMax() const { return FMinEdit->MaxValue(); }
  void SetHistoRangeMax(double v);
  uint32_t Digits() const { return FMinEdit->Digits(); }
  void SetDigits(uint32_t digits);
  double Increment() const { return FMinEdit->Increment(); }
  void SetIncrement(double increment);
  const QString& HistoUnit() const { return FHistoUnit; }
  void SetHistoUnit(const QString& unit);
  TImageWeightingScheme ImageWeightingScheme() const;
  void SetImageWeightingScheme(TImageWeightingScheme scheme);
  int32_t ItemIndex() const { return FHistoSelector->ItemIndex(); }
  bool VerticalAlignment() const { return FVerticalAlignment; }
  // Takes effect at the next layout.
  void SetVerticalAlignment(bool value) { FVerticalAlignment = value; }

  bool GetSelected(int32_t i) const { return FHistoSelector->GetSelected(i); }
  void SetSelected(int32_t i, bool value) { FHistoSelector->SetSelected(i, value); }
  TColor GetIndicatorColors(int32_t i) const { return FHistoSelector->GetIndicatorColors(i); }
  void SetIndicatorColors(int32_t i, TColor color);
  // By the first item of that text; false and white for a name that is no item.
  bool GetSelectedByItem(const QString& name) const;
  void SetSelectedByItem(const QString& name, bool value);
  TColor GetIndicatorColorsByItem(const QString& name) const;
  void SetIndicatorColorsByItem(const QString& name, TColor color);
  // The right edge of the rightmost selector plus 10.
  int GetSelectorWidth() const;

  // Lays the selectors and the settings box out again.
  void Relayout();
  // Side by side, the selectors' whole width: a layout gives the panel no less.
  QSize minimumSizeHint() const override;

  TBrightCheckboxGroup* HistoSelector() const { return FHistoSelector; }
  TBrightRadioGroup* WgtSelector() const { return FWgtSelector; }
  TBrightGroupBox* HistoSettings() const { return FHistoSettings; }
  TFloatParamEdit* MinEdit() const { return FMinEdit; }
  TFloatParamEdit* MaxEdit() const { return FMaxEdit; }
  TIntParamEdit* BinEdit() const { return FBinEdit; }

 signals:
  void OnChanged(QObject* sender);
  void OnSelectionChanging(QObject* sender);
  void OnSelectionChanged(QObject* sender);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int32_t IndexOf(const QString& name) const;

  TBrightCheckboxGroup* FHistoSelector = nullptr;
  TBrightRadioGroup* FWgtSelector = nullptr;
  TBrightGroupBox* FHistoSettings = nullptr;
  QLabel* FMinLabel = nullptr;
  QLabel* FMaxLabel = nullptr;
  QLabel* FBinLabel = nullptr;
  TFloatParamEdit* FMinEdit = nullptr;
  TFloatParamEdit* FMaxEdit = nullptr;
  TIntParamEdit* FBinEdit = nullptr;
  QString FHistoUnit;
  bool FVerticalAlignment = false;
  QSize FLaidOutHint;
};

}  // namespace vsk
