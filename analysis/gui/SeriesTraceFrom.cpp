/*
 * Builds an empty time-trace plot that fills the dialog and adds one curve named "Series"; the
 * caller fills it through the public SeriesPlot and Curve pointers, which are valid as soon as the
 * constructor returns.
 */
#include "analysis/gui/SeriesTraceFrom.h"

#include <QVBoxLayout>

#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

TSeriesTraceFrom::TSeriesTraceFrom(QWidget* AOwner) : QDialog(AOwner) {
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPanel = new TVMRPlotPanel(this, PlotClassOf<TTimeTrace>());
  FPanel->SetOnExportASCII([p = FPanel](QObject* s) { p->ExportASCIIDefault(s); });
  FPanel->SetExWJFDisused(true);
  FPanel->SetExHDF5Disused(true);
  layout->addWidget(FPanel);
  SeriesPlot = static_cast<TTimeTrace*>(FPanel->VMRPlot());
  Curve = SeriesPlot->NewCurve(0x008000, "Series", nullptr);
}

TSeriesTraceFrom::~TSeriesTraceFrom() = default;

}  // namespace vsk
