/*
 * Plots the trace of a series result as one curve and takes the x axis from the raw data sources
 * when they give a value for every step. Construction builds the panel and its plot once.
 * LoadByVMR then checks the result, gathers the x values, takes a use count on the curve's catalog
 * and fills the plot. The destructor gives that use count back, as does a second load before it
 * takes its own.
 */
#include "analysis/gui/SeriesTraceAnalysisWin.h"

#include <QVBoxLayout>

#include <vector>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisCaption.h"
#include "data/VMRCatalog.h"
#include "data/VMRSeriesResult.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

void RegisterSeriesTraceAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TSeriesTraceAnalysisWin>("TSeriesTraceAnalysisWin"));
}

TSeriesTraceAnalysisWin::TSeriesTraceAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("Series Trace Analysis");
  resize(800, 500);
  setToolTip("Series trace|SeriesTrace_Analysis");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPlotPanel = new TVMRPlotPanel(this, PlotClassOf<TSimple>());
  FPlotPanel->SetOnExportASCII([p = FPlotPanel](QObject* s) { p->ExportASCIIDefault(s); });
  FPlotPanel->SetExHDF5Disused(true);
  FPlotPanel->SetExWJFDisused(true);
  layout->addWidget(FPlotPanel);
  FTTplot = static_cast<TSimple*>(FPlotPanel->VMRPlot());
  FTTplot->Redraw();
}

TSeriesTraceAnalysisWin::~TSeriesTraceAnalysisWin() {
  FVMRCurve = nullptr;
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

bool TSeriesTraceAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && (VMR->InheritsFrom(TVMROnlineTimeSeriesResult::StaticClass()) ||
                 VMR->InheritsFrom(TVMROnlineMultiPointResult::StaticClass()));
}

bool TSeriesTraceAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  if (!CanHandleThisType(Analyse)) {
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  auto* result = static_cast<TVMRSeriesResult*>(Analyse);
  SetAnalysedObject(result);
  FVMRCurve = result->SeriesTrace();
  // The trace is all the window shows.
  if (!FVMRCurve) {
    SetLastError("Series trace not available");
    return false;
  }
  const std::vector<TVMRObject*> sources = GetRawDataSources(result);

  int64_t dimension = 0, steps = 0;
  result->GetParameterAsInt("SeriesDimension", dimension, -1, true);
  if (!result->GetParameterAsInt("SeriesSteps", steps, 0, true)) steps = 0;
  std::vector<double> x;
  bool useParameter = false;
  std::string label, unit;
  // The parameter axis needs a one-dimensional series with at least as many raw data sources as
  // steps. Otherwise x stays empty and the x values stored with the trace are plotted.
  if (dimension == 1 && steps > 0 && static_cast<int64_t>(sources.size()) >= steps) {
    std::string ident;
    result->GetParameterAsString("SeriesIdent", ident, 0, true);
    result->GetParameterAsString("SeriesLabel", label, 0, true);
    result->GetParameterAsString("SeriesIdentUnit", unit, 0, true);
    x.assign(static_cast<size_t>(steps), 0.0);
    std::vector<bool> found(static_cast<size_t>(steps), false);
    for (TVMRObject* source : sources) {
      int64_t s = -1;
      // SeriesCurrent is the step of this source, counted from 0. A source without it, or with a
      // step outside 0 to steps - 1, is skipped because s indexes both x and found.
      if (!source->GetParameterAsInt("SeriesCurrent", s, 0, true) || s < 0 || s >= steps) continue;
      double value = 0;
      if (source->GetParameterAsFloat(ident, value, 0, true) ||
          source->GetParameterAsFloat(ident, value, -1, true)) {
        x[static_cast<size_t>(s)] = value;
        found[static_cast<size_t>(s)] = true;
      }
    }
    // One missing step drops the parameter axis: with 5 steps and no value for step 3, x[3] would
    // still hold its initial 0 and show a point at a false position.
    useParameter = std::find(found.begin(), found.end(), false) == found.end();
  }
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(FVMRCurve->Catalog());
  const int32_t n = std::max(FVMRCurve->NumPoints(), 0);
  // x has exactly as many entries as there are steps, but is read below by the point number of the
  // curve. A curve of 6 points over 5 steps would read past its end, so unequal counts also switch
  // to the stored x values.
  if (n != steps) useParameter = false;
  FUsesSeriesParameter = useParameter;

  FTTplot->ClearData();
  FCurve = FTTplot->NewCurve(0x008000, "Series Trace", nullptr);
  std::vector<double> px(static_cast<size_t>(n)), py(px.size());
  for (int32_t p = 0; p < n; ++p) {
    px[static_cast<size_t>(p)] = useParameter ? x[static_cast<size_t>(p)] : FVMRCurve->GetXPoint(p);
    py[static_cast<size_t>(p)] = FVMRCurve->GetCurvePoint(p);
  }
  FCurve->Update(px, py);
  FCurve->RecalcStatistics();
  if (useParameter) {
    FTTplot->SetXTitle("Series " + label);
    FTTplot->SetXUnit(unit);
  } else if (const std::string title = result->XTitle(); !title.empty()) {
    FTTplot->SetXTitle(title);
    FTTplot->SetXUnit(result->XUnit());
  } else {
    FTTplot->SetXTitle("Measurement in series");
  }
  FTTplot->SetYTitle(result->YTitle());
  FTTplot->SetYUnit(result->YUnit());
  FTTplot->Rescale();
  FTTplot->Redraw();
  setWindowTitle(QString::fromStdString(AnalysisCaption("Series Trace Analysis", result->Name(), FCatalog)));
  return true;
}

}  // namespace vsk
