#pragma once
// The fit visualisers: plots that show the fitted curves of one or more data channels in an
// inner fitted-data plot, with a table of the fit's candidate models to its left (one button
// per model with a recommendation star, the shown model's parameters with errors and units), a
// strip of channel buttons along the top and two markers bounding the fit range. Each keeps its
// own copy of every channel's fit; windows and live views (also from their redraw threads) hand
// finished fits over with SetLTFit. One re-entrant lock guards the copies and the drawing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/VMRPlot.h"

namespace vsk {

class TFitBase;
class TMarker;
class TCurve;
struct TFitRange;

// The two markers that bound the fit range on the x axis of a plot (tags 0 and 1).
class TFittingRange {
 public:
  explicit TFittingRange(TBaseMonoPlot& Plot);

  // 0 while the range is not set, else the smaller marker position.
  double GetLower() const;
  // The larger marker position, also while the range is not set.
  double GetUpper() const;
  // While set, the lower end never passes the upper one and vice versa.
  void SetLower(double x);
  void SetUpper(double x);
  double Lower() const { return GetLower(); }
  double Upper() const { return GetUpper(); }
  bool IsSet() const { return FIsSet; }
  void SetIsSet(bool Value) { FIsSet = Value; }
  bool Active() const { return FActive; }
  // Shows or hides both markers.
  void SetActive(bool Value);
  TMarker* MarkerLower() const { return FMarkerLower; }
  TMarker* MarkerUpper() const { return FMarkerUpper; }

 private:
  TMarker* FMarkerLower = nullptr;  // owned by the plot
  TMarker* FMarkerUpper = nullptr;
  bool FIsSet = false;
  bool FActive = false;
};

class TFittingVisualizerGPUBase;
using TVisualizerEvent = std::function<void(TFittingVisualizerGPUBase* Sender)>;

// What the ASCII export writes; without the dialog every block for every model.
struct TFitExportOptions {
  bool OnlySelectedModel = false;
  bool DataCaption = true;
  bool FitParameters = true;
  bool ColumnHeaders = true;
  bool Curves = true;
};

class TFittingVisualizerGPUBase : public TVMRPlot {
 public:
  static constexpr int32_t kMaxHitAreas = 201;

  // NumModel is limited to 5 here; the concrete classes make the inner plot and set their own
  // limit.
  TFittingVisualizerGPUBase(int32_t NumModel, const TPlotRect& DrawRect, TInvalidateEvent InvalidateControl);
  ~TFittingVisualizerGPUBase() override;

  // --- the plot --------------------------------------------------------------------------
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override;
  bool ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                        bool PerformClick) override;
  // Room for the table left of the inner plot (wider than 500 pixels) and the channel strip.
  void SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) override;
  TAcceptStatus Accept(int32_t MouseX, int32_t MouseY, TVMRObject* VMRObject) override;
  void PerformClick() override;
  void ProcessMouseLeave() override { MouseLeave(); }

  // Draws the models' buttons and the shown model's parameters from (X, Y) down; the last drawing
  // ended above ParametersBottom().
  virtual void DrawParametersToCanvas(TPlotCanvas& Canvas, int32_t X, int32_t Y, const TPlotRect& Rect);
  int32_t ParametersBottom() const { return FParametersBottom; }
  // The inner plot's marker-move handler: pins the shown model and tells the owner.
  virtual void RunOnMarkerMove(TMarker* Sender);
  virtual void SetFitMaskfromPlotRange(int32_t idx);
  // Fills the curves from the selected channel's fit; runs inside the redraw, under the lock.
  virtual void Update() = 0;

  // --- channels and fits ----------------------------------------------------------------
  // GUI thread, while no fit is being handed over.
  int32_t AddChannel(TColor AColor, const std::string& AName);
  // The visualiser's own copy; null when idx is no channel or has no fit. Use it on the thread
  // that hands fits over, or under Lock().
  virtual TFitBase* GetLTFit(int32_t idx) const;
  // Stores a copy of Value (null empties the slot); the caller keeps Value.
  virtual void SetLTFit(int32_t idx, const TFitBase* Value);
  // The lock that guards the fits and the drawing; re-entrant.
  std::recursive_mutex& Lock() const { return FGlobalLock; }

  void SetClickedModel(int32_t Value);
  int32_t ClickedModel() const { return FClickedModel; }
  // The pinned model, else the recommended one; never below 0.
  int32_t GetFSelectedModel() const;
  int32_t Recommendedmodel() const { return FRecommendedmodel; }
  bool AutorecommendBlocked() const { return FAutorecommendBlocked; }
  int32_t SelectedChannel() const { return Fselectedchannel; }
  void SetSelectedChannel(int32_t Value);
  int32_t NumChannel() const { return FNumChannel; }
  void SetFNumChannel(int32_t Value) { FNumChannel = Value; }
  int32_t MaxModel() const { return FMaxModel; }
  const std::string& ChanName(int32_t i) const { return FChanNames[static_cast<size_t>(i)]; }
  void SetNotifyEvent(TVisualizerEvent Event) { FOnMarkerMove = std::move(Event); }
  void SetExceptionstr(int32_t idx, const std::string& Text);
  std::string GetExceptionstr(int32_t idx) const;
  bool FitnotAvailible() const { return FFitnotAvailible; }
  void SetFitnotAvailible(bool Value) { FFitnotAvailible = Value; }
  bool PlotHeadLine() const { return FPlotHeadLine; }
  void SetPlotHeadLine(bool Value) { FPlotHeadLine = Value; }
  // Both hover indices −1.
  void MouseLeave();
  int32_t HoverOverModel() const { return FHoverOverModel; }
  int32_t HoverOverEstim() const { return FHoverOverEstim; }

  // --- fit range ------------------------------------------------------------------------
  double GetLower() const;
  double GetUpper() const;
  void SetLower(double Value);
  void SetUpper(double Value);
  double RangeLower() const { return GetLower(); }
  double RangeUpper() const { return GetUpper(); }
  void SetPlotRangefromFitMask(int32_t idx);
  TFittingRange& FittingRanges() const { return *FFittingRanges; }

  // --- forwarded to the inner plot --------------------------------------------------------
  TBASEFitted* Plot() const { return FPlot.get(); }
  const std::string& XTitle() const { return FPlot->XTitle(); }
  void SetXTitle(std::string Value) { FPlot->SetXTitle(std::move(Value)); }
  const std::string& XUnit() const { return FPlot->XUnit(); }
  void SetXUnit(std::string Value) { FPlot->SetXUnit(std::move(Value)); }
  TPrefix XPrefix() const { return FPlot->XPrefix(); }
  void SetXPrefix(TPrefix Value) { FPlot->SetXPrefix(Value); }
  const std::string& YTitle() const { return FPlot->YTitle(); }
  void SetYTitle(std::string Value) { FPlot->SetYTitle(std::move(Value)); }
  const std::string& YUnit() const { return FPlot->YUnit(); }
  void SetYUnit(std::string Value) { FPlot->SetYUnit(std::move(Value)); }
  TPrefix YPrefix() const { return FPlot->YPrefix(); }
  void SetYPrefix(TPrefix Value) { FPlot->SetYPrefix(Value); }
  double YMinFixed() const { return FPlot->YMinFixed(); }
  void SetYMinFixed(double Value) { FPlot->SetYMinFixed(Value); }

  // --- hit areas, for the owner's and tests' eyes ----------------------------------------
  const TPlotRect& ParamRect() const { return FParamRect; }
  const TPlotRect& EstimationRect() const { return FEstimationRect; }
  int32_t NumSelectRect() const { return FNumSelectRect; }
  int32_t NumEstimRect() const { return FNumEstimRect; }
  const TPlotRect& ModelRect(int32_t i) const { return FSelectionRects[static_cast<size_t>(i)]; }
  const TPlotRect& ChannelRect(int32_t i) const { return FEstimRects[static_cast<size_t>(i)].ClickRect; }

  // --- the ASCII export -------------------------------------------------------------------
  // With ShowOptions the options dialog first (Cancel: nothing written) and problems in a
  // message box; without it every block and problems to the log only. True when written; a
  // text without any line (no channel has a fit) writes no file.
  bool ExportASCII(bool ShowOptions, const std::string& ExportFileName);
  // The text the export writes: lines ended by CR LF, UTF-8; problems of channels appended to
  // Problems.
  std::string ExportText(const TFitExportOptions& Options, std::string& Problems) const;

 protected:
  struct TEstimRect {
    TPlotRect ClickRect;
    int32_t Channel = 0;
  };
  // The recommended model of the selected channel's fit.
  void CalcRecommendedModel();

  TCurve* FCurve = nullptr;
  TCurve* FFit = nullptr;
  TCurve* FResids = nullptr;
  std::unique_ptr<TFittingRange> FFittingRanges;
  std::unique_ptr<TBASEFitted> FPlot;
  std::vector<std::unique_ptr<TFitBase>> FLTFit;
  TPlotRect FParamRect;
  TPlotRect FEstimationRect;
  int32_t FNumSelectRect = 0;
  std::array<TPlotRect, kMaxHitAreas> FSelectionRects{};
  int32_t FHoverOverModel = -1;
  int32_t FHoverOverEstim = -1;
  int32_t FNumEstimRect = 0;
  std::array<TEstimRect, kMaxHitAreas> FEstimRects{};
  int32_t FNumChannel = 0;
  int32_t FMaxModel = 0;
  int32_t Fselectedchannel = 0;
  int32_t FRecommendedmodel = 0;
  int32_t FClickedModel = -1;
  bool FPlotHeadLine = true;
  TVisualizerEvent FOnMarkerMove;
  bool FAutorecommendBlocked = false;
  mutable std::recursive_mutex FGlobalLock;
  bool FFitnotAvailible = false;
  std::vector<std::string> FFCSExceptionstr;
  std::vector<std::string> FChanNames;
  std::vector<TColor> FChanColors;
  bool DoUpdateMarker = false;
  // The canvas origin of the current drawing: the plot's own corner when buffered.
  int32_t FOriginX = 0, FOriginY = 0;
  int32_t FParametersBottom = 0;
};

// The visualiser of FCS correlation fits (five models and more) and Gaussian profile fits
// (fewer than two).
class TFittingVisualizerFCSGauss : public TFittingVisualizerGPUBase {
 public:
  TFittingVisualizerFCSGauss(int32_t NumModel, const TPlotRect& DrawRect, TInvalidateEvent InvalidateControl);
  void Update() override;
};

}  // namespace vsk
