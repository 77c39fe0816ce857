#pragma once
// The live view of count rates: per detector channel (or summed channel set) the rate of the
// last seconds in kcps, each trace in a plot of its own stacked vertically or all in one plot,
// with an optional movable level marker shared by the plots, fixed reference markers, auto or
// fixed scaling and the total rate in the status line. It stores nothing.
//
// Creation (the measurement road): construct, set CountRateMeter, MaxTime, the scaling and
// marker options, then AddChannel / AddCustomChannel (AddSummedTrace for a channel set) per
// trace and AddCpsMarker where a reference is wanted; list it. GlobalLock keeps the main
// drawing, the setters and the mouse apart; the icon and the script accessor use their own
// buffers and plot.

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TChannelCountRateTrace;
class TCurve;
class TTimeTrace;

struct TLiveCRChannel {
  TChannelCountRateTrace* CT = nullptr;  // not owned; null for a plain channel
  int32_t Channel = -1;                  // -1 for a plug-in trace
};

class TLiveCountRates : public TLiveViewBase {
 public:
  static constexpr int32_t kPoints = 1000;

  TLiveCountRates();
  ~TLiveCountRates() override;
  std::string ClassName() const override { return "TLiveCountRates"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseClick(QPoint P) override;
  void MouseDblClick(QPoint P) override;
  int32_t GetNumCurves4Py() override { return GetNumChannels(); }
  std::string GetCurveName4Py(int32_t Idx) override;
  bool GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) override;

  // The index of the plot that shows the trace; 0 for a negative channel.
  int32_t AddChannel(int32_t ChannelIdx, TColor AColor, const std::string& AName);
  int32_t AddCustomChannel(TChannelCountRateTrace* ACR, TColor AColor, const std::string& AName);
  // A red reference line at Value counts per second on plot CrmIdx.
  void AddCpsMarker(int32_t CrmIdx, double Value);
  void ClearChannels();

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  float MaxTime() const { return FMaxTime; }
  void SetMaxTime(float Value) { FMaxTime = Value; }
  bool SinglePlot() const { return FSinglePlot; }
  void SetSinglePlot(bool Value) { FSinglePlot = Value; }
  double YMaxValue() const { return FYMaxValue; }
  void SetYMaxValue(double Value);
  bool UseAutoScale() const { return FUseAutoScale; }
  void SetUseAutoScale(bool Value);
  bool WithYMarker() const { return FWithYMarker; }
  void SetWithYMarker(bool Value) { FWithYMarker = Value; }
  double GetYMarkerValue();
  void SetYMarkerValue(double Value);
  int32_t GetNumChannels() const { return static_cast<int32_t>(FChannels.size()); }
  TLiveViewEvent OnMarkerValueChange;

  // Points of the main view (and scripts) and of the icon for a bin time.
  int32_t MainPointCount(double IntegrationTime) const;
  int32_t IconPointCount(double IntegrationTime) const;

  int32_t NumPlots() const { return static_cast<int32_t>(CrmPlots.size()); }
  TTimeTrace* Plot(int32_t k) const { return CrmPlots[static_cast<size_t>(k)].get(); }
  TCurve* MainCurve(int32_t i) const { return MainCurves[static_cast<size_t>(i)]; }
  TCurve* IconCurve(int32_t i) const { return IconCurves[static_cast<size_t>(i)]; }
  // Plot 0's marker moved (its marker-move event).
  void MarkerMoved();

 private:
  int32_t AddTrace(TLiveCRChannel Entry, bool Plain, TColor AColor, const std::string& AName);
  std::unique_ptr<TTimeTrace> NewIconPlot() const;
  // Trace i's last Count bins into Buffer; the bin time in seconds.
  double ReadTrace(size_t I, int64_t* Buffer, int32_t Count) const;
  // Fills the curve with Count bins of the buffer; y = counts × Scale.
  static void FillTrace(TCurve& Curve, const int64_t* Buffer, int32_t Count, double Step, double Scale,
                        std::vector<double>& X, std::vector<double>& Y);

  std::vector<TLiveCRChannel> FChannels;
  std::vector<std::unique_ptr<TTimeTrace>> CrmPlots;
  std::vector<TCurve*> MainCurves;
  std::unique_ptr<TTimeTrace> IconPlot;
  std::vector<TCurve*> IconCurves;
  // Re-entrant: plot 0 reports its marker move from inside the mouse handling that holds it.
  std::recursive_mutex GlobalLock;
  TCountRateAnalysis* FCRM = nullptr;
  float FMaxTime;
  bool FSinglePlot = false;
  bool FLeftDown = false;
  bool FLeftHeld = false;  // the left button is held over the main view (the event's shift state)
  double FYMaxValue = 0;
  bool FUseAutoScale = true;
  bool FWithYMarker = false;
  double FYMarkerValue = 0;
  std::array<int64_t, kPoints> MainCrmBuffer{}, IconCrmBuffer{}, PyCrmBuffer{};
  std::vector<double> FMainX, FMainY, FIconX, FIconY;
  // The icon plot and its curves: the icon thread's, apart from the main drawing's lock.
  std::mutex FIconLock;
};

// A trace of the channel set summed by a new count-rate-trace plug-in with the analysis' bin
// time, added to the analysis and to the view (the count-rate template's "Sum Channels").
TChannelCountRateTrace* AddSummedTrace(TLiveCountRates& View, TCountRateAnalysis& Analysis,
                                       const TChannelSet& Channels, TColor AColor, const std::string& AName);

}  // namespace vsk
