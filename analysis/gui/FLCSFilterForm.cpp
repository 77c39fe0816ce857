/*
 * Shows one correlation channel's decay histogram beside the filter functions computed from it.
 * SetHisto hands new counts to FFLCSFilterCalculation, and TabControl1Change then computes the
 * filters for the chosen tab, refills the list of filter names and redraws both plots.
 * BtnFindLTClick repeats the fit within the current fitting range and goes through the same steps,
 * without telling the species handler. FNumExp is the separation last calculated with, so it can
 * lag behind the tab. Public actions clear FLastError when they start, and a later failing step
 * leaves its message there.
 */
#include "analysis/gui/FLCSFilterForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "fitting/InitFLIM.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {
// Filter curve i and pattern curve i share color i, so a species can be matched between the two
// plots.
constexpr std::array<TColor, 4> kSpeciesColors = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000};
constexpr TColor kDecayColor = 0x29A837;

QLabel* BoldLabel(const char* text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// A panel with a bold title above the plot panel.
QWidget* TitledPanel(const char* title, QWidget* parent, TVMRPlotPanel*& plot, TVMRPlotClass plotClass) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BoldLabel(title, panel));
  plot = new TVMRPlotPanel(panel, plotClass);
  // The handler keeps its own copy of the pointer, because plot is a reference to the caller's
  // variable.
  plot->SetOnExportASCII([p = plot](QObject* s) { p->ExportASCIIDefault(s); });
  plot->SetExHDF5Disused(true);
  plot->SetExWJFDisused(true);
  layout->addWidget(plot, 1);
  return panel;
}
}  // namespace

TTFLCSFilterForm::TTFLCSFilterForm(QWidget* AOwner) : QFrame(AOwner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // This panel has no layout. Its label and button are placed by hand in resizeEvent.
  FCaptionPanel = new QWidget(this);
  FCaptionPanel->setFixedHeight(30);
  FLblCaption = BoldLabel("Channel", FCaptionPanel);
  FButton1 = new QPushButton("New  TCSPC Fit", FCaptionPanel);
  FButton1->setToolTip("Fit Decay curve and calculate new filter|FCSAnalysis_NewFilter@@FCS");
  layout->addWidget(FCaptionPanel);

  // Tab index plus one is the number of components passed to CalcFilters, so the order of the tabs
  // matters: index 0 is the background correction and counts as one.
  FTabControl1 = new QTabBar(this);
  FTabControl1->addTab("Background Correction");
  FTabControl1->addTab("Separation 2 Expon.");
  FTabControl1->addTab("Separation 3 Expon.");
  FTabControl1->setCurrentIndex(0);
  FTabControl1->setDrawBase(true);
  layout->addWidget(FTabControl1);

  auto* panel1 = new QWidget(this);
  auto* plots = new QHBoxLayout(panel1);
  plots->setContentsMargins(0, 0, 0, 0);
  plots->addWidget(TitledPanel("TCSPC decays", panel1, Fppnl, PlotClassOf<TTCSPCPlot>()), 1);
  plots->addWidget(TitledPanel("FLCS-filter functions", panel1, FFilterPlotPanel, PlotClassOf<TSimple>()), 1);
  layout->addWidget(panel1, 1);
  Fppnl->setToolTip("TCSPC decay plot|FCS_Analysis_FittedDecay@@FCS");
  FFilterPlotPanel->setToolTip("Filter functions|FCSAnalysis_Filter@@FCS");

  FFilterPlot = static_cast<TSimple*>(FFilterPlotPanel->VMRPlot());
  FFilterPlot->SetXTitle("Time");
  FFilterPlot->SetXUnit("s");
  FFilterPlot->SetXPrefix(pfNano);
  // Four curves are the most that UpdatePlot needs: three components plus one.
  for (size_t i = 0; i < 4; ++i)
    FFilterCurve[i] = FFilterPlot->NewCurve(kSpeciesColors[i], "Filter", nullptr);

  FTCSPCPlotExp = static_cast<TTCSPCPlot*>(Fppnl->VMRPlot());
  FDecayCurve = FTCSPCPlotExp->NewCurve(kDecayColor, "Decay", nullptr);
  for (size_t i = 0; i < 4; ++i)
    FPatternCurve[i] = FTCSPCPlotExp->NewCurve(kSpeciesColors[i], "Pattern", nullptr);
  FIRFCurve = FTCSPCPlotExp->NewCurve(0x0000FF, "IRF", nullptr);
  FFitCurve = FTCSPCPlotExp->NewCurve(0xFFFFFF, "Fit", nullptr);
  FResidsCurve = FTCSPCPlotExp->NewResids(kDecayColor, "Residuals", nullptr);
  // The range refers to the decay plot, so the plot must be there first. It starts inactive and
  // unset, and UpdatePlot places it over the whole time axis once it is active and data is shown.
  FFittingRange = std::make_unique<TFittingRange>(*FTCSPCPlotExp);
  FFittingRange->SetActive(false);
  FFittingRange->SetIsSet(false);

  connect(FButton1, &QPushButton::clicked, this, [this] { BtnFindLTClick(); });
  // Connected only after the tabs are set up, so building them starts no calculation.
  // FBlockTabChange silences the handler while code, not the user, switches tabs.
  connect(FTabControl1, &QTabBar::currentChanged, this, [this](int) {
    if (!FBlockTabChange) TabControl1Change();
  });
  // No separation is chosen yet, so FNumExp is still -1 and the list of names holds just the "No
  // FLCS Filtering" entry.
  FFLCSFilterCalculation.CalcFilters(-1);
  FillAvailableFilter();
}

// Defined here because the header only declares TFittingRange, and unique_ptr needs the complete
// type to delete it.
TTFLCSFilterForm::~TTFLCSFilterForm() = default;

void TTFLCSFilterForm::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The caption sits vertically centred, the button at the right.
  const int h = FCaptionPanel->height();
  FLblCaption->adjustSize();
  FLblCaption->move(8, (h - FLblCaption->height()) / 2);
  FButton1->adjustSize();
  FButton1->move(FCaptionPanel->width() - FButton1->width() - 4, (h - FButton1->height()) / 2);
}

// Without an active and placed range the limits come back inverted, the lower one at the largest
// float and the upper one at 0. Both fits, in SetHisto and BtnFindLTClick, take their limits from
// here.
TFitRange TTFLCSFilterForm::Range() const {
  TFitRange r{std::numeric_limits<float>::max(), 0};
  if (FFittingRange->Active() && FFittingRange->IsSet()) {
    r.LowerLimit = static_cast<float>(FFittingRange->GetLower());
    r.UpperLimit = static_cast<float>(FFittingRange->GetUpper());
  }
  return r;
}

void TTFLCSFilterForm::SetCorrelationChannel(TCorrChannel Corrchannel) {
  FLblCaption->setText(Corrchannel == ccA   ? "FCS Correlation Channel A"
                       : Corrchannel == ccB ? "FCS Correlation Channel B"
                                            : "");
  // The label is in no layout, so it must be resized by hand whenever its text changes. With
  // ccNone the caption is empty.
  FLblCaption->adjustSize();
}

bool TTFLCSFilterForm::SetHisto(const std::vector<int64_t>& Histo, double Resolution,
                                TCorrChannel Corrchannel) {
  FLastError.clear();
  SetCorrelationChannel(Corrchannel);
  // The first test rejects NaN and infinity, the second zero and negative values, before the
  // calculation sees them.
  if (!std::isfinite(Resolution) || !(Resolution > 0)) {
    FLastError = "TTFLCSFilterForm.SetHisto: Invalid histogram resolution.";
    ClearPlots();
    return false;
  }
  if (!FFLCSFilterCalculation.InitializeInitFit(Histo, Resolution, Range())) {
    FLastError = "TTFLCSFilterForm.SetHisto: " + FFLCSFilterCalculation.LastError();
    ClearPlots();
    return false;
  }
  // TabControl1Change clears FLastError and sets it again if the filters or the plot fail, so the
  // return value covers those steps as well as the fit.
  TabControl1Change();
  return FLastError.empty();
}

void TTFLCSFilterForm::SetChannelSpec(int32_t NumExp, TCorrChannel Corrchannel) {
  SetCorrelationChannel(Corrchannel);
  if (NumExp >= 1 && NumExp <= FTabControl1->count()) {
    // setCurrentIndex emits currentChanged at once if the index changes, which would calculate a
    // second time. The explicit call below is still needed, since an unchanged index emits
    // nothing. NumExp 2 selects index 1; a number without a tab keeps the current one and still
    // recalculates.
    FBlockTabChange = true;
    FTabControl1->setCurrentIndex(NumExp - 1);
    FBlockTabChange = false;
  }
  TabControl1Change();
}

void TTFLCSFilterForm::TabControl1Change() {
  FLastError.clear();
  // FNumExp must be set first: the hints, the filter calculation, the list of names and the plot
  // all depend on it.
  FNumExp = FTabControl1->currentIndex() + 1;
  SetHints();
  if (FFLCSFilterCalculation.CalcFilters(FNumExp)) {
    FillAvailableFilter();
    UpdatePlot();
    // Called last, so that the handler already finds the new filters and names. It is not called
    // when the calculation fails.
    if (FOnSpeciesChange) FOnSpeciesChange(this);
  } else {
    FLastError = "TTFLCSFilterForm.TabControl1Change: " + FFLCSFilterCalculation.LastError();
    FillAvailableFilter();
  }
}

void TTFLCSFilterForm::BtnFindLTClick() {
  FLastError.clear();
  if (!FFLCSFilterCalculation.FindInit(Range()))
    FLastError = "TTFLCSFilterForm.BtnFindLTClick: " + FFLCSFilterCalculation.LastError();
  // The filters are recomputed even after a failed fit, for the separation in FNumExp. If this
  // fails too, its message replaces the one from the fit.
  if (FFLCSFilterCalculation.CalcFilters(FNumExp)) {
    FillAvailableFilter();
    if (FFLCSFilterCalculation.LTFit())
      UpdatePlot();
    else
      ClearPlots();
  } else {
    FLastError = "TTFLCSFilterForm.BtnFindLTClick: " + FFLCSFilterCalculation.LastError();
    FillAvailableFilter();
    ClearPlots();
  }
}

// The first entry with the name wins. The result is a copy, so a later calculation does not change
// it under the caller.
std::vector<double> TTFLCSFilterForm::GetFiltersstr(const std::string& Speciesname) const {
  for (const TFLCSFilterEntry& e : FFLCSFilterCalculation.FLCSFilter().Filterlist())
    if (e.Name == Speciesname) return e.Filter;
  return FFLCSFilterCalculation.CreateConstantFilter();
}

bool TTFLCSFilterForm::GetUseRanges() const {
  return FFittingRange->Active();
}

// Only switches and redraws the range. The new limits take effect at the next fit, and a range not
// yet placed gets its position in the next UpdatePlot.
void TTFLCSFilterForm::SetUseRanges(bool Value) {
  FFittingRange->SetActive(Value);
  Redraw();
}

// Reads the tab rather than FNumExp, so it gives 1 for the first tab even before anything was
// calculated, while FNumExp is still -1.
int32_t TTFLCSFilterForm::GetFilterNumExp() const {
  return FTabControl1->currentIndex() + 1;
}

void TTFLCSFilterForm::SetFilterNumExp(int32_t Value) {
  if (Value < 1 || Value > FTabControl1->count()) return;
  // The blocked handler leaves FNumExp, the hints and the filters as they were until
  // TabControl1Change runs.
  FBlockTabChange = true;
  FTabControl1->setCurrentIndex(Value - 1);
  FBlockTabChange = false;
}

void TTFLCSFilterForm::SetHints() {
  static const char* const decay[] = {"TCSPC decay plot|FCS_Analysis_FittedDecay@@FCS",
                                      "TCSPC decay plot|FCS_Analysis_FittedDecay_Spec2@@FCS",
                                      "TCSPC decay plot|FCS_Analysis_FittedDecay_Spec3@@FCS"};
  static const char* const filter[] = {"Filter functions|FCSAnalysis_Filter@@FCS",
                                       "Filter functions|FCSAnalysis_Filter_Spec2@@FCS",
                                       "Filter functions|FCSAnalysis_Filter_Spec3@@FCS"};
  // The tables have one entry per tab. A further tab would need further entries, or it would keep
  // the hints of the tab shown before.
  if (FNumExp < 1 || FNumExp > 3) return;
  Fppnl->setToolTip(decay[FNumExp - 1]);
  FFilterPlotPanel->setToolTip(filter[FNumExp - 1]);
}

// The list starts with kNoFiltering each time and so is never empty. With FNumExp 2 and three
// filters it gets four names; with FNumExp 1 and two filters it gets two.
void TTFLCSFilterForm::FillAvailableFilter() {
  FAvailableFilters = {kNoFiltering};
  if (FNumExp < 1) return;
  const auto& list = FFLCSFilterCalculation.FLCSFilter().Filterlist();
  if (FNumExp == 1) {
    // Only the background-corrected species is worth correlating.
    if (list.size() >= 2) FAvailableFilters.push_back(list[1].Name);
    return;
  }
  for (const TFLCSFilterEntry& e : list) FAvailableFilters.push_back(e.Name);
}

void TTFLCSFilterForm::UpdatePlot() {
  FLastError.clear();
  TInitFLIM* fit = FFLCSFilterCalculation.LTFit();
  if (!fit || fit->NumPoints() <= 0) return ClearPlots();
  const auto& filters = FFLCSFilterCalculation.FLCSFilter().Filterlist();
  const TMatrix& patterns = FFLCSFilterCalculation.FilterPattern();
  // Each separation needs one filter and one pattern more than it has components: 2 for the first
  // tab, 4 for the third, which is also the size of the curve arrays. Both lists are checked
  // before any curve changes.
  const size_t need = static_cast<size_t>(std::max(FNumExp, 0)) + 1;
  if (filters.size() < need) {
    FLastError = "TTFLCSFilterForm.UpdatePlot: Insufficient number of filter patterns.";
    return;
  }
  if (patterns.size() < need) {
    FLastError = "TTFLCSFilterForm.UpdatePlot: Insufficient number of pattern arrays.";
    return;
  }
  const size_t np = static_cast<size_t>(fit->NumPoints());
  std::vector<double> x(np), y(np);
  for (size_t i = 0; i < np; ++i) {
    x[i] = i < fit->TimeAxis().size() ? fit->TimeAxis()[i] : 0.0;
    y[i] = fit->Decays()[0][i];
  }
  FDecayCurve->Update(x, y);
  // Cuts or pads a column to np values, so that every curve is as long as the time axis. With np
  // 1000 and 990 values, the last 10 points are zero.
  const auto column = [np](const std::vector<double>& v) {
    std::vector<double> out(np, 0.0);
    std::copy_n(v.begin(), std::min(np, v.size()), out.begin());
    return out;
  };
  for (size_t i = 0; i < 4; ++i) {
    if (i < need) {
      FPatternCurve[i]->SetName(filters[i].Name);
      FPatternCurve[i]->Update(x, column(patterns[i]));
      FFilterCurve[i]->SetName("Filter " + filters[i].Name);
      FFilterCurve[i]->Update(x, column(filters[i].Filter));
    } else {
      // Curves beyond the current separation are emptied; otherwise going from three components
      // back to one would leave two old species on display.
      FPatternCurve[i]->Clear();
      FFilterCurve[i]->Clear();
    }
  }
  // Models are addressed by FNumExp - 1, so two components read model 1. The background correction
  // has none, and its fit, IRF and residuals stay empty.
  TModelDataExp* model = FNumExp >= 2 ? fit->GetModelData(FNumExp - 1) : nullptr;
  if (model) {
    const auto floats = [&column](const std::vector<float>& v) {
      return column(std::vector<double>(v.begin(), v.end()));
    };
    std::vector<double> irf = floats(model->IRF());
    // Scales only the local copy for display; the IRF in the model is unchanged.
    for (double& v : irf) v *= model->IRFScaleforPlot();
    FFitCurve->Update(x, floats(model->DecayFit()));
    FIRFCurve->Update(x, irf);
    FResidsCurve->Update(x, floats(model->Resids()));
    FTCSPCPlotExp->SetChiSquare(model->Chi2());
  } else {
    FFitCurve->Clear();
    FIRFCurve->Clear();
    FResidsCurve->Clear();
    FTCSPCPlotExp->SetChiSquare(std::numeric_limits<double>::quiet_NaN());
  }
  // Runs once per range: after IsSet is true, later updates keep the position the user chose.
  if (FFittingRange->Active() && !FFittingRange->IsSet() && np > 0) {
    // Placed while unset, so that neither end is held back by the other's old position.
    FFittingRange->SetUpper(x.back());
    FFittingRange->SetLower(x.front());
    FFittingRange->SetIsSet(true);
  }
  Redraw();
}

// Leaves FLastError alone, so a caller can record its message first and clear the plots
// afterwards.
void TTFLCSFilterForm::ClearPlots() {
  for (TCurve* c : {FDecayCurve, FFitCurve, FIRFCurve, FResidsCurve}) c->Clear();
  for (size_t i = 0; i < 4; ++i) {
    FPatternCurve[i]->Clear();
    FFilterCurve[i]->Clear();
  }
  FTCSPCPlotExp->SetChiSquare(std::numeric_limits<double>::quiet_NaN());
  Redraw();
}

// Last step of UpdatePlot, ClearPlots and SetUseRanges. Change all the curves first and call it
// once, since it recalculates and repaints both plots in full.
void TTFLCSFilterForm::Redraw() {
  for (TCurve* c : {FDecayCurve, FFitCurve, FIRFCurve, FResidsCurve}) c->RecalcStatistics();
  for (size_t i = 0; i < 4; ++i) {
    FPatternCurve[i]->RecalcStatistics();
    FFilterCurve[i]->RecalcStatistics();
  }
  FTCSPCPlotExp->Rescale();
  FTCSPCPlotExp->Redraw();
  FFilterPlot->Rescale();
  FFilterPlot->Redraw();
}

}  // namespace vsk
