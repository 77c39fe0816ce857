/*
 * Drawing and showing are split here: Redraw paints the plot into its own image and asks the host
 * to repaint, and Paint later copies that image without drawing anything anew. Mouse, click and
 * drop hooks do nothing or decline until a plot class overrides them.
 */
#include "ui/plot/VMRPlot.h"

#include <QAction>
#include <QActionGroup>
#include <QPainter>

#include "platform/TypeName.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

TVMRPlot::TVMRPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TPlotClientRect(ADrawRect), FInvalidateTHIS(std::move(AInvalidateTHIS)) {}

void TVMRPlot::ProcessContextMenu(int32_t) {}
void TVMRPlot::ProcessMouseLeftDown(int32_t, int32_t, double, double) {}
void TVMRPlot::ProcessMouseLeftUp(int32_t, int32_t, double, double) {}
void TVMRPlot::ProcessMouseLeave() {}
void TVMRPlot::PerformClick() {}
void TVMRPlot::PerformDblClick() {}

TAcceptStatus TVMRPlot::Accept(int32_t, int32_t, TVMRObject*) {
  return asDecline;
}

void TVMRPlot::UpdateDropTargets(IPlotDropTargets& VMRPlotPanel) {
  VMRPlotPanel.ClearDropRegions();
}

void TVMRPlot::Redraw() {
  BufferedRedraw(FDBBmp, true);
}

void TVMRPlot::BufferedRedraw(QImage& Bitmap, bool Resize) {
  if (Resize) ResizeMap(Bitmap);
  // A null image is left undrawn, yet the host is still asked to repaint. The inner block ends the
  // painter before that request.
  if (!Bitmap.isNull()) {
    QPainter painter(&Bitmap);
    TPlotCanvas canvas(painter, FTextMetrics);
    DoRedraw(canvas, true);
  }
  if (FInvalidateTHIS) FInvalidateTHIS();
}

void TVMRPlot::Paint(TPlotCanvas& Canvas) const {
  Canvas.Draw(FDrawRect.Left, FDrawRect.Top, FDBBmp);
}

bool TVMRPlot::IsAxesVisible() const {
  return FDrawRect.Width() >= 200 && FDrawRect.Height() >= 200 && !FForceNoAxis;
}

void TVMRPlot::ContextClick(QObject* Sender) {
  auto* item = qobject_cast<QAction*>(Sender);
  if (!item) return;
  const QActionGroup* group = item->actionGroup();
  const bool radio = item->isCheckable() && group && group->isExclusive();
  // Checking the entry ends the call, so its tag reaches ProcessContextMenu when a click finds it
  // already checked.
  if (radio && !item->isChecked()) {
    item->setChecked(true);
    return;
  }
  ProcessContextMenu(item->data().toInt());
}

std::string PlotClassName(const TVMRPlot& Plot) {
  const std::string name = DemangledTypeName(typeid(Plot));
  // Cuts at the last "::", so "vsk::TTimeTrace" gives "TTimeTrace".
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace vsk
