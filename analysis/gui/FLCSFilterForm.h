#pragma once
// The frame that shows one correlation channel set's FLCS filters: it fits the set's micro-time
// histogram, lets the user choose the separation (background correction, two or three
// exponential components) on its tabs, and shows the decay with its fit and species patterns
// beside the filter functions. The FCS window reads the filters by species name. GUI thread
// only; failures are left in LastError for the window to show.

#include <QFrame>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/FLCSFilterCalculation.h"

class QLabel;
class QPushButton;
class QTabBar;
class QWidget;

namespace vsk {

class TCurve;
class TFittingRange;
class TInitFLIM;
class TSimple;
class TTCSPCPlot;
class TVMRPlotPanel;

enum TCorrChannel : uint8_t { ccNone, ccA, ccB };

class TTFLCSFilterForm : public QFrame {
  Q_OBJECT

 public:
  static constexpr const char* kNoFiltering = "No FLCS Filtering";

  explicit TTFLCSFilterForm(QWidget* AOwner = nullptr);
  ~TTFLCSFilterForm() override;

  // New data: fits the histogram (counts per bin, Resolution s per bin) and computes the filters
  // of the current tab.
  bool SetHisto(const std::vector<int64_t>& Histo, double Resolution, TCorrChannel Corrchannel);
  // Restoring a stored analysis, after SetLoadedFit: the caption and the separation's tab.
  void SetChannelSpec(int32_t NumExp, TCorrChannel Corrchannel);
  void SetCorrelationChannel(TCorrChannel Corrchannel);

  // The filter named so; ones for "No FLCS Filtering" and any unknown name.
  std::vector<double> GetFiltersstr(const std::string& Speciesname) const;
  std::vector<double> Filter(const std::string& Speciesname) const { return GetFiltersstr(Speciesname); }
  const std::vector<std::string>& AvailableFilters() const { return FAvailableFilters; }
  void SetOnSpeciesChange(std::function<void(TTFLCSFilterForm*)> Value) {
    FOnSpeciesChange = std::move(Value);
  }
  bool GetUseRanges() const;
  void SetUseRanges(bool Value);
  TInitFLIM* GetLtFit() const { return FFLCSFilterCalculation.LTFit(); }
  TInitFLIM* InitFit() const { return GetLtFit(); }
  void SetLoadedFit(const TInitFLIM* Value) { FFLCSFilterCalculation.SetLTFit(Value); }
  const std::string& LastError() const { return FLastError; }
  int32_t GetFilterNumExp() const;
  // Selects tab Value − 1 for Value 1 .. 3, without recalculation.
  void SetFilterNumExp(int32_t Value);
  int32_t FilterNumExp() const { return GetFilterNumExp(); }
  const TFLCSFilterCalculation& Calculation() const { return FFLCSFilterCalculation; }

  // The species tab changed: new separation, new filters.
  void TabControl1Change();
  // "New  TCSPC Fit": refits the decay within the range and recomputes the filters.
  void BtnFindLTClick();

  QTabBar* TabControl1() const { return FTabControl1; }
  QPushButton* Button1() const { return FButton1; }
  QLabel* LblCaption() const { return FLblCaption; }
  TVMRPlotPanel* FilterPlotPanel() const { return FFilterPlotPanel; }
  TVMRPlotPanel* DecayPlotPanel() const { return Fppnl; }
  TTCSPCPlot* DecayPlot() const { return FTCSPCPlotExp; }
  TSimple* FilterPlot() const { return FFilterPlot; }
  const std::array<TCurve*, 4>& FilterCurves() const { return FFilterCurve; }
  const std::array<TCurve*, 4>& PatternCurves() const { return FPatternCurve; }
  TCurve* FitCurve() const { return FFitCurve; }
  TCurve* DecayCurve() const { return FDecayCurve; }
  TFittingRange& FittingRange() const { return *FFittingRange; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TFitRange Range() const;
  void SetHints();
  void FillAvailableFilter();
  void UpdatePlot();
  void ClearPlots();
  void Redraw();

  std::string FLastError;
  std::unique_ptr<TFittingRange> FFittingRange;
  std::function<void(TTFLCSFilterForm*)> FOnSpeciesChange;
  TTCSPCPlot* FTCSPCPlotExp = nullptr;
  TSimple* FFilterPlot = nullptr;
  TVMRPlotPanel* FFilterPlotPanel = nullptr;
  TVMRPlotPanel* Fppnl = nullptr;
  std::array<TCurve*, 4> FFilterCurve{};
  std::array<TCurve*, 4> FPatternCurve{};
  TCurve* FFitCurve = nullptr;
  TCurve* FIRFCurve = nullptr;
  TCurve* FDecayCurve = nullptr;
  TCurve* FResidsCurve = nullptr;
  TFLCSFilterCalculation FFLCSFilterCalculation;
  int32_t FNumExp = -1;
  std::vector<std::string> FAvailableFilters;

  QWidget* FCaptionPanel = nullptr;
  QLabel* FLblCaption = nullptr;
  QPushButton* FButton1 = nullptr;
  QTabBar* FTabControl1 = nullptr;
  bool FBlockTabChange = false;
};

}  // namespace vsk
