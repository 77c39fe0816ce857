#pragma once
// The section panel: the profiles of the viewer's section in a plot, and the Gaussian fit of
// one chosen profile (its position, width and FWHM: the lateral resolution) in a fit
// visualiser with data, fit, residuals, the fit's parameters and fitting-range markers. GUI
// thread only.

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/image/SectionCurves.h"
#include "ui/image/SectionFit.h"

class QPushButton;
class QRadioButton;
class QToolButton;
class QHBoxLayout;

namespace vsk {

class TCurve;
class TSimple;
class TVMRPlotPanel;
class TFitBase;
class TFittingVisualizerFCSGauss;

class TSectionPanel : public QWidget {
 public:
  static constexpr int32_t kCurves = 10;
  explicit TSectionPanel(QWidget* AOwner);
  ~TSectionPanel() override;

  void SetSectionCurves(const TCurvesData& Value);
  const TCurvesData& SectionCurves() const { return FSectionCurves; }
  double Resolution() const { return FResolution; }
  void SetResolution(double Value) { FResolution = Value; }
  // The fit button, the update button and a change of the curve choice.
  void GaussFitClick();
  void FitGauss();
  bool GetFitBtnState() const;
  // The chosen curve's name; empty without a choice.
  std::string GetSelImageLayer() const;
  void SetSelImageLayer(const std::string& Value);
  // Shows the last fit again, as a restored state with fitting on needs it.
  void ReInit();
  const TFitBase* GaussFit() const;
  // A fit rebuilt from a stored analysis; null drops the panel's fit.
  void SetGaussFit(std::unique_ptr<TGaussFit> Value);

  // The parts, for the owner and tests.
  QToolButton* FitBtn() const { return FFitBtn; }
  QPushButton* UpdateBtn() const { return FUpdateBtn; }
  QWidget* CurveBtns() const { return FCurveBtns; }
  int32_t CurveItemCount() const { return static_cast<int32_t>(FItems.size()); }
  std::string CurveItemName(int32_t i) const;
  // -2 rainbow view, -1 modulated view, else the curve's colour.
  int64_t CurveItemIndicator(int32_t i) const;
  int32_t ItemIndex() const;
  TVMRPlotPanel* SectionPlotPanel() const { return FSectionPlotPanel; }
  // The fit visualiser and the plot panel that hosts it.
  TFittingVisualizerFCSGauss* SectionFit() const { return FSectionFit; }
  TVMRPlotPanel* SectionFitPanel() const { return FSectionFitPanel; }
  TSimple* SectionPlot() const { return FSectionPlot; }
  TCurve* SectionCurve(int32_t i) const { return FSectionCurve[static_cast<size_t>(i)]; }
  const TGFDataCurve& GaussianFitData(int32_t i) const { return FGaussianFitData[static_cast<size_t>(i)]; }

 private:
  struct TItem {
    QRadioButton* Button = nullptr;
    int32_t Curve = 0;
    int64_t Indicator = 0;
  };
  void ReplaceItems(const std::vector<std::string>& names, const std::vector<int64_t>& indicators,
                    const std::vector<int32_t>& curves);

  QWidget* FTopPnl = nullptr;
  QToolButton* FFitBtn = nullptr;
  QPushButton* FUpdateBtn = nullptr;
  QWidget* FCurveBtns = nullptr;
  QHBoxLayout* FCurveLayout = nullptr;
  TVMRPlotPanel* FSectionPlotPanel = nullptr;
  TVMRPlotPanel* FSectionFitPanel = nullptr;
  TFittingVisualizerFCSGauss* FSectionFit = nullptr;  // owned by its panel
  TSimple* FSectionPlot = nullptr;
  std::array<TCurve*, kCurves> FSectionCurve{};
  std::array<TGFDataCurve, kCurves> FGaussianFitData;
  std::unique_ptr<TGaussFit> FGaussFit;
  double FResolution = 0.3;
  TCurvesData FSectionCurves;
  std::vector<TItem> FItems;
  bool FUpdating = false;
};

}  // namespace vsk
