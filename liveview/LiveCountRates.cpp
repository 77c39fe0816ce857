/*
 * Draws count-rate traces as curves over the last seconds, in one plot per trace or all in one.
 * Adding a trace appends an entry, a main curve and an icon curve at the same index; the main
 * drawing, the icon and the script accessor then read the bins through ReadTrace, each into its
 * own buffer. GlobalLock guards the main plots and FIconLock the icon plot; where both are needed,
 * GlobalLock comes first. Single or separate plots must be chosen before the first trace is added,
 * since the plot indices depend on it.
 */
#include "liveview/LiveCountRates.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "foundation/CommonFunctions.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/Marker.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

// An infinite FMaxTime sets no time limit: the point counts below then come out as kPoints.
TLiveCountRates::TLiveCountRates() : FMaxTime(std::numeric_limits<float>::infinity()) {
  SetName("Time Traces");
  IconPlot = NewIconPlot();
  // Room for the longest trace, so that refilling the curves on a redraw does not allocate again.
  for (auto* v : {&FMainX, &FMainY, &FIconX, &FIconY}) v->reserve(kPoints);
}

// The drawing threads use the plots and buffers of this class, so they have to end before these
// members are destroyed.
TLiveCountRates::~TLiveCountRates() { StopThreads(); }

std::unique_ptr<TTimeTrace> TLiveCountRates::NewIconPlot() const {
  auto p = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  p->SetForceNoAxis(true);
  p->SetHasGlidingMax(true);
  p->SetYMinFixed(0);
  p->SetYHasMinFixed(true);
  p->SetYHasMaxFixed(false);
  return p;
}

// Plain stands for a detector channel: only then does a new plot get the fixed maximum and the
// level marker. In single-plot mode the first trace creates the plot and settles these options;
// later traces just add a curve to it. Three traces give the indices 0, 1, 2 with separate plots
// and 0, 0, 0 with a single one.
int32_t TLiveCountRates::AddTrace(TLiveCRChannel Entry, bool Plain, TColor AColor, const std::string& AName) {
  std::lock_guard g(GlobalLock);
  FChannels.push_back(Entry);
  int32_t index = 0;
  if (!(FSinglePlot && !CrmPlots.empty())) {
    auto p = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
    p->SetXTitle("Time");
    p->SetXUnit("s");
    p->SetYTitle("Intensity");
    p->SetYUnit("kcps");
    p->SetHasGlidingMax(true);
    p->SetYMinFixed(0);
    p->SetYHasMinFixed(true);
    p->SetYHasMaxFixed(Plain && !FUseAutoScale);
    if (Plain && !FUseAutoScale) p->SetYMaxFixed(FYMaxValue);
    if (Plain && FWithYMarker) {
      // The level marker is created and looked up under -1, apart from the reference markers,
      // which are created under 0.
      TMarker* m = p->NewMarker(-1);
      m->SetColor(clYellow);
      m->SetIsVertical(false);
      m->SetIsMovable(true);
      m->SetY(FYMarkerValue);
      m->SetStyle(msNone);
      m->SetVisible(true);
    }
    index = static_cast<int32_t>(CrmPlots.size());
    // Only plot 0 reports a move. MarkerMoved writes to the plots after it, which have no such
    // handler, so the copying does not call itself again.
    if (index == 0 && Plain) p->SetOnMarkerMove([this](TMarker*) { MarkerMoved(); });
    CrmPlots.push_back(std::move(p));
  }
  MainCurves.push_back(CrmPlots[static_cast<size_t>(index)]->NewCurve(AColor, AName, nullptr));
  std::lock_guard<std::mutex> gi(FIconLock);
  IconCurves.push_back(IconPlot->NewCurve(AColor, AName, nullptr));
  return index;
}

// Adding a channel twice creates nothing new: with separate plots, channels 3, 5 and again 3
// return 0, 1 and 0. The position in FChannels serves as the plot index because each trace then
// has its own plot.
int32_t TLiveCountRates::AddChannel(int32_t ChannelIdx, TColor AColor, const std::string& AName) {
  if (ChannelIdx < 0) return 0;
  for (size_t i = 0; i < FChannels.size(); ++i)
    if (!FChannels[i].CT && FChannels[i].Channel == ChannelIdx) return FSinglePlot ? 0 : static_cast<int32_t>(i);
  return AddTrace({nullptr, ChannelIdx}, true, AColor, AName);
}

// A custom trace is recognised by its pointer, as its channel number is just -1. The trace is not
// owned and has to outlive its entry here.
int32_t TLiveCountRates::AddCustomChannel(TChannelCountRateTrace* ACR, TColor AColor, const std::string& AName) {
  if (!ACR) return 0;
  for (size_t i = 0; i < FChannels.size(); ++i)
    if (FChannels[i].CT == ACR) return FSinglePlot ? 0 : static_cast<int32_t>(i);
  return AddTrace({ACR, -1}, false, AColor, AName);
}

void TLiveCountRates::AddCpsMarker(int32_t CrmIdx, double Value) {
  std::lock_guard g(GlobalLock);
  if (CrmIdx < 0 || CrmIdx >= NumPlots()) return;
  TMarker* m = CrmPlots[static_cast<size_t>(CrmIdx)]->NewMarker(0);
  m->SetIsVertical(false);
  m->SetColor(clRed);
  // The plots are scaled in kcps: 50000 counts per second put the line at 50.
  m->SetY(Value / 1000);
  m->SetIsMovable(false);
  m->SetStyle(msNone);
  m->SetVisible(true);
}

// Takes both locks, so neither drawing meets half-cleared lists. The curve pointers go before the
// plots they belong to.
void TLiveCountRates::ClearChannels() {
  std::lock_guard g(GlobalLock);
  std::lock_guard<std::mutex> gi(FIconLock);
  IconCurves.clear();
  IconPlot = NewIconPlot();
  MainCurves.clear();
  CrmPlots.clear();
  FChannels.clear();
}

void TLiveCountRates::SetUseAutoScale(bool Value) {
  if (Value == FUseAutoScale) return;
  {
    std::lock_guard g(GlobalLock);
    FUseAutoScale = Value;
    for (auto& p : CrmPlots) {
      p->SetYHasMaxFixed(!Value);
      if (!Value) p->SetYMaxFixed(FYMaxValue);
    }
  }
  ForceRedrawMain();
}

void TLiveCountRates::SetYMaxValue(double Value) {
  if (Value == FYMaxValue) return;
  {
    std::lock_guard g(GlobalLock);
    // Kept under auto scaling too, and used once SetUseAutoScale(false) fixes the maximum.
    FYMaxValue = Value;
    for (auto& p : CrmPlots) p->SetYMaxFixed(Value);
  }
  ForceRedrawMain();
}

// Dragging changes the marker but not FYMarkerValue, so the marker of plot 0 is asked first; the
// field serves when there is no marker, and as the start value of new ones.
double TLiveCountRates::GetYMarkerValue() {
  std::lock_guard g(GlobalLock);
  if (!CrmPlots.empty())
    if (TMarker* m = CrmPlots.front()->GetMarkers(-1)) return m->Y();
  return FYMarkerValue;
}

void TLiveCountRates::SetYMarkerValue(double Value) {
  {
    std::lock_guard g(GlobalLock);
    FYMarkerValue = Value;
    for (auto& p : CrmPlots)
      if (TMarker* m = p->GetMarkers(-1)) m->SetY(Value);
  }
  ForceRedrawMain();
}

// Called from within MouseMove while that holds GlobalLock, which is why the lock has to be
// re-entrant. Plots without a level marker are passed over.
void TLiveCountRates::MarkerMoved() {
  bool raise = false;
  {
    std::lock_guard g(GlobalLock);
    if (CrmPlots.size() > 1) {
      if (TMarker* m0 = CrmPlots.front()->GetMarkers(-1))
        for (size_t k = 1; k < CrmPlots.size(); ++k)
          if (TMarker* m = CrmPlots[k]->GetMarkers(-1)) m->SetY(m0->Y());
      raise = true;
    }
  }
  if (raise && OnMarkerValueChange) OnMarkerValueChange(this);
  ForceRedrawMain();
}

// Number of bins that span FMaxTime, both ends included. With 10 s and bins of 0.1 s, 1000 bins
// would cover 100 s, so 10 / 0.1 + 1 = 101 points are used, from -10 s to 0. With bins of 5 ms,
// 1000 bins cover just 5 s and all are shown. The upper clamp keeps the count within the buffers
// when rounding and the extra point would give 1001.
int32_t TLiveCountRates::MainPointCount(double IntegrationTime) const {
  if (!(IntegrationTime * kPoints > FMaxTime)) return kPoints;
  return static_cast<int32_t>(std::min(std::max(std::llround(FMaxTime / IntegrationTime) + 1, 2LL), 1000LL));
}

// As for the main view but without the extra end point: 10 s in bins of 0.1 s give 100 points, the
// oldest at -9.9 s.
int32_t TLiveCountRates::IconPointCount(double IntegrationTime) const {
  if (!(IntegrationTime * kPoints > FMaxTime)) return kPoints;
  return static_cast<int32_t>(std::min(std::max(std::llround(FMaxTime / IntegrationTime), 2LL), 1000LL));
}

// A custom trace answers with its own bin time, which becomes the time step of its curve. A plain
// channel is read from FCRM, so callers check that for null first. Count stays at or below
// kPoints, which fits both the buffers and the 16-bit argument.
double TLiveCountRates::ReadTrace(size_t I, int64_t* Buffer, int32_t Count) const {
  const TLiveCRChannel& e = FChannels[I];
  if (e.CT) {
    e.CT->GetTrace(Buffer, static_cast<uint16_t>(Count));
    return e.CT->IntegrationTime();
  }
  FCRM->GetTrace(e.Channel, Buffer, static_cast<uint16_t>(Count));
  return FCRM->IntegrationTime();
}

void TLiveCountRates::FillTrace(TCurve& Curve, const int64_t* Buffer, int32_t Count, double Step, double Scale,
                                std::vector<double>& X, std::vector<double>& Y) {
  X.resize(static_cast<size_t>(Count));
  Y.resize(static_cast<size_t>(Count));
  for (int32_t k = 0; k < Count; ++k) {
    // The last bin lies at time 0 and the earlier ones at negative times: three bins of 0.1 s are
    // placed at -0.2, -0.1 and 0.
    X[static_cast<size_t>(k)] = (k - Count + 1) * Step;
    Y[static_cast<size_t>(k)] = static_cast<double>(Buffer[k]) * Scale;
  }
  Curve.Update(X, Y);
}

void TLiveCountRates::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) return;
  std::lock_guard g(GlobalLock);
  const double it = FCRM->IntegrationTime();
  // Leaves before the divisions below by the number of plots and by the bin time.
  if (CrmPlots.empty() || it == 0) return;
  const int h = Canvas.fontMetrics().height();
  const int32_t P = NumPlots();
  // Each plot gets a band with one text line free above and below it. With a height of 400, two
  // plots and a text height of 15, the bands are 200 high and the plots 170, starting at 15 and
  // 215.
  const int band = Rect.height() / P;
  std::vector<QRect> rects;
  for (int32_t k = 0; k < P; ++k)
    rects.emplace_back(QRect(Rect.left(), Rect.top() + k * band + h, Rect.width(), band - 2 * h));
  const int32_t count = MainPointCount(it);
  for (size_t i = 0; i < FChannels.size() && i < MainCurves.size(); ++i) {
    const double step = ReadTrace(i, MainCrmBuffer.data(), count);
    // Counts per bin become kcps: 50 counts in 0.1 s are 500 per second, drawn as 0.5.
    FillTrace(*MainCurves[i], MainCrmBuffer.data(), count, step, 1.0 / it / 1000, FMainX, FMainY);
  }
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  for (int32_t k = 0; k < P; ++k) {
    CrmPlots[static_cast<size_t>(k)]->Rescale();
    DrawPlotInto(Canvas, *CrmPlots[static_cast<size_t>(k)], rects[static_cast<size_t>(k)]);
  }
  Canvas.save();
  Canvas.setBrush(Qt::NoBrush);
  int x = 5;
  const int ascent = Canvas.fontMetrics().ascent();
  for (size_t i = 0; i < MainCurves.size(); ++i) {
    const QString name = QString::fromStdString(MainCurves[i]->Name());
    // In a single plot the names stand side by side in the colours of their curves; otherwise name
    // i goes above plot i.
    if (FSinglePlot) {
      Canvas.setPen(ToQColor(MainCurves[i]->Color()));
      Canvas.drawText(x, rects[0].top() - h + ascent, name);
      x += Canvas.fontMetrics().horizontalAdvance(name + "  ");
    } else if (i < rects.size()) {
      Canvas.drawText(5, rects[i].top() - h + ascent, name);
    }
  }
  Canvas.restore();
}

void TLiveCountRates::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) {
    Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
    return;
  }
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  const double it = FCRM->IntegrationTime();
  const int32_t count = IconPointCount(it);
  // The icon has its own plot, curves and buffer, so it need not wait for a main redraw that holds
  // GlobalLock.
  std::lock_guard<std::mutex> gi(FIconLock);
  for (size_t i = 0; i < FChannels.size() && i < IconCurves.size(); ++i) {
    const double step = ReadTrace(i, IconCrmBuffer.data(), count);
    // Scale 1 leaves plain counts per bin; the icon plot shows no axis on which a unit could be
    // read.
    FillTrace(*IconCurves[i], IconCrmBuffer.data(), count, step, 1.0, FIconX, FIconY);
  }
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  IconPlot->Rescale();
  DrawPlotInto(Canvas, *IconPlot, Rect);
}

void TLiveCountRates::StatusOut(QPainter& Canvas, const QRect& Rect) {
  if (!FCRM) return;
  // Starts at 0 so that a defined value is shown even if GetCps does not set one.
  float cps = 0;
  FCRM->GetCps(-1, cps);
  Canvas.save();
  Canvas.setBrush(Qt::NoBrush);
  Canvas.drawText(Rect.left(), Rect.top() + Canvas.fontMetrics().ascent(),
                  QString::fromStdString(FormatFloatFixed(cps / 1000.0, 8, 3) + " kcps"));
  Canvas.restore();
}

void TLiveCountRates::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) {
  if (Button == Qt::LeftButton) FLeftHeld = true;
  if (Button == Qt::LeftButton && FSinglePlot) {
    FLeftDown = true;
    // In single-plot mode the press is handled as a move at once, so the marker reacts before the
    // mouse has moved.
    MouseMove(Shift, P);
  }
}

void TLiveCountRates::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  if (Button == Qt::LeftButton) FLeftDown = FLeftHeld = false;
}

void TLiveCountRates::MouseMove(Qt::KeyboardModifiers, QPoint P) {
  {
    std::lock_guard g(GlobalLock);
    if (CrmPlots.empty()) return;
    TMouseOver over;
    // The held button drags a marker; in single-plot mode a press alone already counts as held.
    const bool left = FLeftDown || FLeftHeld;
    // Only plot 0 receives the mouse. Its marker is the one to drag, and MarkerMoved carries the
    // level to the others.
    CrmPlots.front()->ProcessMouseOver(P.x(), P.y(), left ? ShiftBit(ssLeft) : TShiftState{0}, over, false);
  }
  ForceRedrawMain();
}

void TLiveCountRates::MouseClick(QPoint) {
  {
    std::lock_guard g(GlobalLock);
    if (CrmPlots.empty()) return;
    CrmPlots.front()->PerformClick();
  }
  ForceRedrawMain();
}

// Puts the level markers at the highest point found over all main curves, in kcps like the curves
// themselves.
void TLiveCountRates::MouseDblClick(QPoint) {
  {
    // The curves are refilled by the redraw thread: read them under its lock.
    std::lock_guard g(GlobalLock);
    double top = -std::numeric_limits<double>::infinity();
    for (const TCurve* c : MainCurves) top = std::max(top, c->GetYMax(false));
    // Without curves, top is still minus infinity and must not reach a marker.
    if (MainCurves.empty()) return;
    for (auto& p : CrmPlots)
      if (TMarker* m = p->GetMarkers(-1)) m->SetY(top);
  }
  ForceRedrawMain();
}

std::string TLiveCountRates::GetCurveName4Py(int32_t Idx) {
  std::lock_guard g(GlobalLock);
  return Idx >= 0 && Idx < static_cast<int32_t>(MainCurves.size()) ? MainCurves[static_cast<size_t>(Idx)]->Name()
                                                                      : std::string();
}

// The bins go through PyCrmBuffer without GlobalLock; the lock is taken only for the names and
// axis titles. False means no analysis, a zero bin time or an index out of range, and Data is then
// left untouched.
bool TLiveCountRates::GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) {
  if (!FCRM || FCRM->IntegrationTime() == 0 || Idx < 0 || Idx >= GetNumChannels()) return false;
  const double it = FCRM->IntegrationTime();
  const int32_t count = MainPointCount(it);
  const double step = ReadTrace(static_cast<size_t>(Idx), PyCrmBuffer.data(), count);
  Data.SetNumPoints(count);
  for (int32_t k = 0; k < count; ++k) {
    Data.DataX[static_cast<size_t>(k)] = (k - count + 1) * step;
    // Scripts get counts per second, not the kcps of the plot: 50 counts in 0.1 s give 500. The
    // unit is therefore set by hand below instead of being taken from the plot.
    Data.DataY[static_cast<size_t>(k)] = static_cast<double>(PyCrmBuffer[static_cast<size_t>(k)]) / it;
  }
  std::lock_guard g(GlobalLock);
  Data.Name = MainCurves[static_cast<size_t>(Idx)]->Name();
  const TTimeTrace& p = *CrmPlots[static_cast<size_t>(FSinglePlot ? 0 : std::min(Idx, NumPlots() - 1))];
  Data.AxisTitleX = p.XTitle();
  Data.AxisTitleY = p.YTitle();
  Data.UnitX = p.XUnit();
  Data.UnitY = "cps";
  Data.DispPrefixX = pfNone;
  Data.DispPrefixY = pfNone;
  return true;
}

// Bin time and channels are set before the trace is handed over. The analysis then owns it, while
// the view and the caller keep plain pointers, so the view's traces must be cleared before the
// analysis is freed.
TChannelCountRateTrace* AddSummedTrace(TLiveCountRates& View, TCountRateAnalysis& Analysis,
                                       const TChannelSet& Channels, TColor AColor, const std::string& AName) {
  auto trace = std::make_unique<TChannelCountRateTrace>();
  trace->SetIntegrationTime(static_cast<float>(Analysis.IntegrationTime()));
  trace->SetChannels(Channels);
  TChannelCountRateTrace* t = Analysis.AddCRMAnalysis(std::move(trace));
  View.AddCustomChannel(t, AColor, AName);
  return t;
}

}  // namespace vsk
