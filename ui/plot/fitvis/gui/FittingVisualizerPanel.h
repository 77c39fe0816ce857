#pragma once
// A fit visualiser in the plot panel that hosts it: the panel's ASCII export writes the
// visualiser's file, with its options dialog.

class QObject;

namespace vsk {

class TFittingVisualizerGPUBase;
class TVMRPlotPanel;

// The handler of the panel's ASCII export: a plot panel as sender writes its export file with
// the options dialog; any other sender is ignored.
void ExportASCIIHandler(TFittingVisualizerGPUBase& Visualizer, QObject* Sender);
// Sets the panel's ASCII export to the visualiser's.
void BindFitExport(TVMRPlotPanel& Panel, TFittingVisualizerGPUBase& Visualizer);

}  // namespace vsk
