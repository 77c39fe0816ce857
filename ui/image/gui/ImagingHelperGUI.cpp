/*
 * Copies histogram selector settings between a panel and a record, and paints a plot straight into
 * a bitmap's pixels.
 */
#include "ui/image/gui/ImagingHelperGUI.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "data/Bitmap32.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

void UpdateHistoSelData(bool panelToRecord, TImageHistoPanel* panel, THistoSelectorData& data) {
  if (!panel) return;
  const int32_t items = static_cast<int32_t>(panel->HistoItems().size());
  if (panelToRecord) {
    data.HistoMin = panel->HistoMin();
    data.HistoMax = panel->HistoMax();
    data.HistoBin = panel->HistoBin();
    data.IntWeighting = panel->ImageWeightingScheme() == iwsIntensity;
    data.Selected.assign(static_cast<size_t>(items), false);
    for (int32_t i = 0; i < items; ++i) data.Selected[static_cast<size_t>(i)] = panel->GetSelected(i);
    return;
  }
  panel->SetHistoMin(data.HistoMin);
  panel->SetHistoMax(data.HistoMax);
  panel->SetHistoBin(data.HistoBin);
  panel->SetImageWeightingScheme(data.IntWeighting ? iwsIntensity : iwsPixel);
  // The record may hold a different number of flags than the panel has items: with 2 flags and 3
  // items, item 2 keeps its state; with 5 flags, the last two are ignored.
  const int32_t n = std::min(static_cast<int32_t>(data.Selected.size()), items);
  for (int32_t i = 0; i < n; ++i) {
    panel->SetSelected(i, data.Selected[static_cast<size_t>(i)]);
    // With several items selected, the selector's index ends on the last of them.
    if (panel->GetSelected(i)) panel->HistoSelector()->SetItemIndex(i);
  }
}

void DrawPlotOnIcon(TBaseMonoPlot& plot, TBitmap32& icon) {
  if (icon.IsEmpty()) return;
  plot.Rescale();
  // The image wraps the icon's buffer without copying, at 4 bytes per pixel, so the buffer must
  // outlive the painter.
  QImage image(reinterpret_cast<uchar*>(icon.Bits()), icon.Width(), icon.Height(), icon.Width() * 4,
               QImage::Format_RGB32);
  QPainter painter(&image);
  TPlotCanvas canvas(painter, plot.TextMetrics());
  plot.DoRedraw(canvas, false);
}

}  // namespace vsk
