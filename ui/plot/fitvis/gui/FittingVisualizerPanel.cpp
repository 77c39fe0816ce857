#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"

#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

void ExportASCIIHandler(TFittingVisualizerGPUBase& Visualizer, QObject* Sender) {
  if (auto* panel = qobject_cast<TVMRPlotPanel*>(Sender)) Visualizer.ExportASCII(true, panel->ExportFileName());
}

void BindFitExport(TVMRPlotPanel& Panel, TFittingVisualizerGPUBase& Visualizer) {
  Panel.SetOnExportASCII([&Visualizer](QObject* sender) { ExportASCIIHandler(Visualizer, sender); });
}

}  // namespace vsk
