#pragma once
// The imaging helper that fills a widget: the transfer of histogram selector settings between a
// histogram panel and their stored record. GUI thread only.

#include "ui/image/OutputParams.h"

namespace vsk {

class TBaseMonoPlot;
class TBitmap32;
class TImageHistoPanel;

// panelToRecord true: the panel's settings into the record; false: the record's into the panel.
void UpdateHistoSelData(bool panelToRecord, TImageHistoPanel* panel, THistoSelectorData& data);

// Draws the plot, rescaled, over the whole icon; nothing on an empty icon.
void DrawPlotOnIcon(TBaseMonoPlot& plot, TBitmap32& icon);

}  // namespace vsk
