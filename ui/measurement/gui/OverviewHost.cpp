#include "ui/measurement/gui/OverviewHost.h"

#include <QPainter>

#include <algorithm>

#include "devices/ScannerInterface.h"
#include "foundation/CommonFunctions.h"

namespace vsk {

TStandInOverview::TStandInOverview(QWidget* Parent) : QWidget(Parent) {
  setObjectName("OverviewTopPanel");
  setMinimumSize(200, 200);
}

void TStandInOverview::SetScanner(TScanner* Scanner) {
  FScanner = Scanner;
  FCalls.push_back(std::string("SetScanner ") + (Scanner != nullptr ? Scanner->ScannerTypeIdent() : "none"));
  update();
}

void TStandInOverview::SetViewAspect(double Aspect) {
  FViewAspect = Aspect;
  FCalls.push_back("SetViewAspect " + SafeFloatToStr(Aspect));
  update();
}

void TStandInOverview::SetLiveActive(bool Active) {
  FCalls.push_back(std::string("SetLiveActive ") + (Active ? "true" : "false"));
}

void TStandInOverview::SetOverviewEvents(TOverviewEvents Events) {
  FEvents = std::move(Events);
  FCalls.push_back(FEvents.OnScanRangeChange ? "SetOverviewEvents" : "SetOverviewEvents none");
}

void TStandInOverview::SetSelectionsEnabled(bool Point, bool Line, bool Image) {
  FEnablePointSelection = Point;
  FEnableLineSelection = Line;
  FEnableImageSelection = Image;
}

void TStandInOverview::StartMouseSelect(TSelectionStyle Style) {
  FCalls.push_back("StartMouseSelect " + std::to_string(static_cast<int>(Style)));
}

QRect TStandInOverview::FieldRect() const {
  if (FScanner == nullptr) return {};
  const TScanRange range = FScanner->GetScanRange();
  const double w = range.X.MaxV - range.X.MinV;
  const double h = range.Y.MaxV - range.Y.MinV;
  if (!(w > 0) || !(h > 0)) return {};
  const QRect area = rect().adjusted(10, 10, -10, -10);
  if (area.width() <= 0 || area.height() <= 0) return {};
  const double scale = std::min(area.width() / w, area.height() / h);
  const int fw = static_cast<int>(w * scale);
  const int fh = static_cast<int>(h * scale);
  return QRect(area.x() + (area.width() - fw) / 2, area.y() + (area.height() - fh) / 2, fw, fh);
}

void TStandInOverview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
  const QRect field = FieldRect();
  if (field.isEmpty()) return;
  p.fillRect(field, Qt::black);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(field.adjusted(0, 0, -1, -1));
}

}  // namespace vsk
