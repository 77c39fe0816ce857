/*
 * Shows each channel's fitted curves in an inner plot, with a table of models, a channel strip and
 * range markers around it, and turns mouse hits into selections. SetLTFit copies a fit into its
 * channel's slot; DoRedraw then lays out the rectangles, picks the best-scored model, has Update
 * fill the curves and draws the inner plot and the table. Drawing the table records the hit areas
 * that ProcessMouseOver tests, and PerformClick acts on the hover indices left behind, so a click
 * needs a mouse-over first and that needs a drawing. A channel has to be added before a fit can be
 * stored for it. One re-entrant lock spans handover, drawing and hit tests, so these methods may
 * call each other while holding it.
 */
#include "ui/plot/fitvis/FittingVisualizer.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "data/FitRange.h"
#include "fitting/FCSFit.h"
#include "fitting/GaussFit.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/CommonFunctions.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/RichText.h"
#include "foundation/draw/SymbolDrawing.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TCSPCPatternPlot.h"

namespace vsk {

namespace {

QRect ToQRect(const TPlotRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) {
  return static_cast<int32_t>(std::lround(v));
}

}  // namespace

// ---- fit range ------------------------------------------------------------------------------

TFittingRange::TFittingRange(TBaseMonoPlot& Plot) {
  FMarkerLower = Plot.NewMarker(0);
  FMarkerUpper = Plot.NewMarker(1);
  for (TMarker* m : {FMarkerLower, FMarkerUpper}) {
    m->SetVisible(true);
    m->SetIsVertical(true);
    m->SetColor(clWhite);
    m->SetIsMovable(true);
    // Both markers wait at -1, so GetUpper answers -1 until a range is given, whereas GetLower
    // answers 0.
    m->SetX(-1);
  }
  FMarkerLower->SetStyle(msLower);
  FMarkerUpper->SetStyle(msUpper);
  // Both end up hidden to agree with FActive, which starts false; SetActive shows them.
  FMarkerLower->SetVisible(false);
  FMarkerUpper->SetVisible(false);
}

// Taking the smaller position makes the answer independent of which marker stands left: lower
// marker at 8 and upper at 3 give 3 here and 8 from GetUpper.
double TFittingRange::GetLower() const {
  return FIsSet ? std::min(FMarkerLower->X(), FMarkerUpper->X()) : 0;
}

double TFittingRange::GetUpper() const {
  return std::max(FMarkerLower->X(), FMarkerUpper->X());
}

// With the upper marker at 5, asking for 7 places the lower one at 5. The limit applies only once
// the range is set; before that the other marker still waits at -1 and would hold every positive
// lower end there.
void TFittingRange::SetLower(double x) {
  if (FIsSet) x = std::min(x, FMarkerUpper->X());
  FMarkerLower->SetX(x);
}

void TFittingRange::SetUpper(double x) {
  if (FIsSet) x = std::max(x, FMarkerLower->X());
  FMarkerUpper->SetX(x);
}

// Leaves the positions and the set flag alone, so a range hidden and shown again comes back where
// it was.
void TFittingRange::SetActive(bool Value) {
  FActive = Value;
  FMarkerLower->SetVisible(Value);
  FMarkerUpper->SetVisible(Value);
}

// ---- base -----------------------------------------------------------------------------------

TFittingVisualizerGPUBase::TFittingVisualizerGPUBase(int32_t NumModel, const TPlotRect& DrawRect,
                                                     TInvalidateEvent InvalidateControl)
    : TVMRPlot(DrawRect, std::move(InvalidateControl)) {
  FMaxModel = std::clamp(NumModel, 0, 5);
}

TFittingVisualizerGPUBase::~TFittingVisualizerGPUBase() {
  // The range's markers belong to the inner plot: the range goes first.
  FFittingRanges.reset();
  FPlot.reset();
}

// The three vectors grow together, so the returned index (0 for the first channel) is valid for
// name, colour and fit slot alike.
int32_t TFittingVisualizerGPUBase::AddChannel(TColor AColor, const std::string& AName) {
  FChanNames.push_back(AName);
  FChanColors.push_back(AColor);
  FLTFit.emplace_back();
  FNumChannel = static_cast<int32_t>(FLTFit.size());
  return FNumChannel - 1;
}

// The lock covers the lookup alone. The object returned is destroyed by the next SetLTFit for the
// same channel, so a caller on another thread has to hold Lock() for as long as it uses the
// pointer.
TFitBase* TFittingVisualizerGPUBase::GetLTFit(int32_t idx) const {
  std::lock_guard lock(FGlobalLock);
  if (idx < 0 || idx >= static_cast<int32_t>(FLTFit.size())) return nullptr;
  return FLTFit[static_cast<size_t>(idx)].get();
}

void TFittingVisualizerGPUBase::SetLTFit(int32_t idx, const TFitBase* Value) {
  std::lock_guard lock(FGlobalLock);
  if (idx < 0 || idx >= static_cast<int32_t>(FLTFit.size())) return;
  try {
    std::unique_ptr<TFitBase>& slot = FLTFit[static_cast<size_t>(idx)];
    // The old copy goes before the new one is made: after an exception, or for a fit that is
    // neither Gauss nor FCS, the slot stays empty instead of showing an outdated fit. Value must
    // therefore not be the slot's own object.
    slot.reset();
    if (!Value) return;
    if (dynamic_cast<const TGaussFit*>(Value)) {
      auto fit = std::make_unique<TGaussFit>();
      fit->Assign(Value);
      // The copy is moved in only after Assign has finished, so a half-filled fit never reaches
      // the slot.
      slot = std::move(fit);
    } else if (dynamic_cast<const TFCSFit*>(Value)) {
      auto fit = std::make_unique<TFCSFit>();
      fit->Assign(Value);
      // Pins the left edge of the x axis to the first time point. The inner plot is shared by the
      // channels, so the FCS fit handed over last decides the edge; front() needs the non-empty
      // axis tested here.
      if (FPlot && !fit->TimeAxis().empty()) {
        const double t0 = fit->TimeAxis().front();
        FPlot->SetXHasMinFixed(true);
        FPlot->SetXMinFixed(t0);
        FPlot->SetXMin(t0);
      }
      slot = std::move(fit);
    }
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception: SetLTFit ") + e.what());
  }
}

// With five models, 9 becomes 4 and -1 becomes 0. Passing -1 thus pins the first model and does
// not release the pin; clicking the pinned model does that, in PerformClick.
void TFittingVisualizerGPUBase::SetClickedModel(int32_t Value) {
  FClickedModel = std::max(std::min(Value, FMaxModel - 1), 0);
}

int32_t TFittingVisualizerGPUBase::GetFSelectedModel() const {
  return std::max(FClickedModel >= 0 ? FClickedModel : FRecommendedmodel, 0);
}

// With three channels, 7 becomes 2. Without channels the result is 0, which is then no valid slot,
// so users of the index still check it against the list or go through GetLTFit.
void TFittingVisualizerGPUBase::SetSelectedChannel(int32_t Value) {
  Fselectedchannel = std::max(std::min(Value, static_cast<int32_t>(FLTFit.size()) - 1), 0);
}

// Grows the list on demand: a first text at index 2 also creates empty entries 0 and 1, and the
// table leaves a line's room for each of them.
void TFittingVisualizerGPUBase::SetExceptionstr(int32_t idx, const std::string& Text) {
  if (idx < 0) return;
  if (static_cast<size_t>(idx) >= FFCSExceptionstr.size()) FFCSExceptionstr.resize(static_cast<size_t>(idx) + 1);
  FFCSExceptionstr[static_cast<size_t>(idx)] = Text;
}

std::string TFittingVisualizerGPUBase::GetExceptionstr(int32_t idx) const {
  return idx >= 0 && static_cast<size_t>(idx) < FFCSExceptionstr.size() ? FFCSExceptionstr[static_cast<size_t>(idx)]
                                                                        : std::string();
}

// With both indices at -1 a following PerformClick changes no selection.
void TFittingVisualizerGPUBase::MouseLeave() {
  FHoverOverModel = -1;
  FHoverOverEstim = -1;
}

// The range object is made by the concrete class's constructor, so the base copes with its absence
// here and in the three accessors below.
double TFittingVisualizerGPUBase::GetLower() const {
  return FFittingRanges ? FFittingRanges->GetLower() : 0;
}
double TFittingVisualizerGPUBase::GetUpper() const {
  return FFittingRanges ? FFittingRanges->GetUpper() : 0;
}
void TFittingVisualizerGPUBase::SetLower(double Value) {
  if (FFittingRanges) FFittingRanges->SetLower(Value);
}
void TFittingVisualizerGPUBase::SetUpper(double Value) {
  if (FFittingRanges) FFittingRanges->SetUpper(Value);
}

// Hidden markers leave the fit's mask as it is. The limits are narrowed to float, the type of the
// fit's time axis.
void TFittingVisualizerGPUBase::SetFitMaskfromPlotRange(int32_t idx) {
  std::lock_guard lock(FGlobalLock);
  if (!FFittingRanges || !FFittingRanges->Active()) return;
  TFitRange range;
  range.LowerLimit = static_cast<float>(GetLower());
  range.UpperLimit = static_cast<float>(GetUpper());
  if (TFitBase* fit = GetLTFit(idx)) fit->CalcMaskfromRange(range);
}

// Works with hidden markers too. If the channel has no fit, the limits are those of a default
// TFitRange.
void TFittingVisualizerGPUBase::SetPlotRangefromFitMask(int32_t idx) {
  std::lock_guard lock(FGlobalLock);
  TFitRange range;
  if (TFitBase* fit = GetLTFit(idx)) fit->CalcRangefromMask(range);
  SetLower(range.LowerLimit);
  SetUpper(range.UpperLimit);
}

void TFittingVisualizerGPUBase::RunOnMarkerMove(TMarker* Sender) {
  (void)Sender;
  // Pinning keeps the table and curves on the model being adjusted: the next redraw recomputes the
  // recommendation, which could otherwise switch models under a moving marker.
  FClickedModel = GetFSelectedModel();
  if (FOnMarkerMove) FOnMarkerMove(this);
}

TAcceptStatus TFittingVisualizerGPUBase::Accept(int32_t MouseX, int32_t MouseY, TVMRObject* VMRObject) {
  return FPlot ? FPlot->Accept(MouseX, MouseY, VMRObject) : TVMRPlot::Accept(MouseX, MouseY, VMRObject);
}

void TFittingVisualizerGPUBase::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  if (!FPlot) return;
  // The font has to be set before the layout, as the table's width is measured in digits of it.
  Canvas.SetBrush(StyleColors().Panel);
  Canvas.SetFont(PlotFontFamily, 10);
  Canvas.SetFontColor(StyleColors().ButtonFont);
  FOriginX = DoDirectPaint ? FDrawRect.Left : 0;
  FOriginY = DoDirectPaint ? FDrawRect.Top : 0;
  const TPlotRect draw{FOriginX, FOriginY, FOriginX + FDrawRect.Width(), FOriginY + FDrawRect.Height()};
  TPlotRect p = draw;
  FPlot->SetForceNoAxis(FForceNoAxis);
  FPlot->SetTextMetrics(FTextMetrics);
  // The table takes 40 digit widths: at 7 pixels a digit, a 600 pixel wide plot gives it 280 and
  // the inner plot 320. The unit column starts at digit 35, so five digits remain for units.
  if (draw.Width() > 500 && IsAxesVisible()) p.Left += 40 * Canvas.TextWidth("8");
  // The inner plot decides on its axes by its own size, as it draws.
  FPlot->SetDrawRect(p);
  if (FPlot->IsAxesVisible() && FPlotHeadLine) p.Top += 30;
  FEstimationRect = draw;
  FEstimationRect.Bottom = draw.Top + 30;
  FParamRect = draw;
  if (FPlotHeadLine) FParamRect.Top = FEstimationRect.Top + 30;
  // On a narrow plot p.Left is still the origin, so the table's width is zero, and DoRedraw skips
  // the table by the same comparison.
  FParamRect.Right = p.Left;
  // Second call: the first one settled whether axes are shown, and this one hands over the
  // rectangle reduced by the 30 pixel strip.
  FPlot->SetDrawRect(p);
  FPlot->SetGeometry(Canvas, true);
}

// Models that are not plotted are passed over and a tie keeps the earlier one: scores 3, 5, 5
// recommend index 1. With no plotted model the answer is 0; with no fit the previous
// recommendation stays.
void TFittingVisualizerGPUBase::CalcRecommendedModel() {
  const TFitBase* fit = GetLTFit(Fselectedchannel);
  if (!fit) return;
  const int32_t n = std::min(FMaxModel, fit->Count());
  int32_t best = -1;
  for (int32_t i = 0; i < n; ++i) {
    const TModelDataBase* m = fit->Items(i);
    if (!m || !m->IsPlotted()) continue;
    if (best < 0 || m->Score() > fit->Items(best)->Score()) best = i;
  }
  FRecommendedmodel = std::max(best, 0);
}

void TFittingVisualizerGPUBase::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  if (!FPlot || FNumChannel == 0) return;
  std::lock_guard lock(FGlobalLock);
  try {
    SetGeometry(Canvas, !DrawBuffered);
    Canvas.FillRect({FOriginX, FOriginY, FOriginX + FDrawRect.Width(), FOriginY + FDrawRect.Height()},
                    StyleColors().Panel);
    // Has to precede Update, which draws the recommended model's curve when none is pinned.
    CalcRecommendedModel();
    Update();
    FPlot->DoRedraw(Canvas, false);
    if (FOriginX < FPlot->DrawRect().Left) {
      FNumSelectRect = 0;
      FNumEstimRect = 0;
      // Row heights and columns of the table are measured from the current font, so it is set
      // again after the inner plot has drawn on the same canvas.
      Canvas.SetFont(PlotFontFamily, 10);
      DrawParametersToCanvas(Canvas, FParamRect.Left, FParamRect.Top, FParamRect);
    }
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception FittingVisualizer ") + e.what());
  }
}

void TFittingVisualizerGPUBase::DrawParametersToCanvas(TPlotCanvas& Canvas, int32_t X, int32_t Y,
                                                       const TPlotRect& Rect) {
  try {
    QPainter& painter = Canvas.Painter();
    const TStyleColors& style = StyleColors();
    const int32_t th = Canvas.TextHeight("|"), w8 = Canvas.TextWidth("8");
    TPlotRect r{X, Y, Rect.Right, Y + Round(1.2 * th)};
    FParametersBottom = Y;
    // r is the current row; moving it through this helper keeps FParametersBottom in step, so that
    // it is right after an early return as well.
    auto moveDown = [this, &r](int32_t dy) {
      r.Top += dy;
      r.Bottom += dy;
      FParametersBottom = r.Top;
    };
    Canvas.SetBrush(style.Panel);
    Canvas.SetFontColor(style.ButtonFont);
    // Set before the early return below because ProcessMouseOver does not even ask the inner plot
    // while both counts are zero.
    FNumSelectRect = FMaxModel;
    FNumEstimRect = FNumChannel;
    // Channel 0 gates the whole table, whichever channel is selected.
    const TFitBase* first = FLTFit.empty() ? nullptr : FLTFit[0].get();
    // Without a fit the channels' buttons still come with the lines that say why there is none.
    if (!first || !first->Items(0) || (!first->IsCalculated() && !FFitnotAvailible) ||
        Fselectedchannel >= static_cast<int32_t>(FLTFit.size())) {
      return;
    }

    if (!FPlotHeadLine) {
      FNumEstimRect = 0;
    } else {
      // Capped at the size of the hit array. Integer division leaves a rest at the right: 500
      // pixels for three channels make buttons of 166 and 2 unused pixels.
      const int32_t n = std::min(FNumChannel, kMaxHitAreas);
      FNumEstimRect = n;
      const int32_t b = n > 0 ? FEstimationRect.Width() / n : 0;
      for (int32_t i = 0; i < n; ++i) {
        TEstimRect& e = FEstimRects[static_cast<size_t>(i)];
        e.ClickRect = {FEstimationRect.Left + b * i, FEstimationRect.Top + 1, FEstimationRect.Left + b * (i + 1),
                       FEstimationRect.Bottom - 1};
        e.Channel = i;
        const TColor c = FChanColors[static_cast<size_t>(i)];
        DrawButton(painter, ToQRect(e.ClickRect), i == FHoverOverEstim, i == Fselectedchannel,
                   QString::fromStdString(FChanNames[static_cast<size_t>(i)]), false, c);
      }
    }

    // The rich text is drawn through the painter and not through the canvas, so font and pen are
    // put on the painter itself before such output.
    auto setTextPen = [&] {
      painter.setFont(Canvas.Font());
      painter.setPen(QColor(GetRValue(style.ButtonFont), GetGValue(style.ButtonFont), GetBValue(style.ButtonFont)));
    };
    if (FFitnotAvailible) {
      for (const std::string& line : FFCSExceptionstr) {
        setTextPen();
        SimpleParseTextOut(painter, ToQRect(r), line);
        moveDown(Round(2.8 * th));
      }
      return;
    }

    const TFitBase* fit = FLTFit[static_cast<size_t>(Fselectedchannel)].get();
    if (!fit || !fit->IsCalculated()) return;
    Canvas.SetBrush(style.Panel);
    // A heading appears when the group index rises above the highest seen so far: groups 0, 0, 1
    // give two headings. Starting at -1 lets group 0 have one.
    int32_t lastGroup = -1;
    const int32_t selected = GetFSelectedModel();
    const int32_t models = std::min({FMaxModel, fit->Count(), kMaxHitAreas});
    for (int32_t i = 0; i < models; ++i) {
      TModelDataBase* model = fit->Items(i);
      TPlotRect& hit = FSelectionRects[static_cast<size_t>(i)];
      if (!model || !model->IsPlotted()) {
        // Clears the area a previous drawing may have left, so a model no longer plotted cannot be
        // picked there.
        hit = {};
        continue;
      }
      hit = r;
      DrawButton(painter, ToQRect(r), i == FHoverOverModel, i == selected, QString::fromStdString(model->ModelName()),
                 FAutorecommendBlocked || i != selected, 0);
      // The star sits in a square at the button's right end: right edge 280 and row height 18 put
      // it between 262 and 279.
      DrawRecommender(painter, r.Right - r.Height(), r.Top + 1, r.Right - 1, r.Bottom - 1, model->Score());
      moveDown(Round(1.4 * th));
      if (model->DecayFit().empty() || i != selected) continue;
      // The "=" and the value move right as far as the widest name (a subscripted "FRET_Bind" is
      // wider than seven digits) needs to end half a digit before them; the room between the value
      // and its "±" takes up to three digits of that.
      setTextPen();
      int32_t names = 0;
      for (int32_t j = 0; j < model->NumPar(); ++j)
        if (const TGPUFitParamObj* p = model->GetFitParam(j); p && p->IsPlotted)
          names = std::max(names, SimpleParseTextWidth(painter, p->Name));
      // With 7 pixel digits a widest name of 60 gives 60 + 3 - 49 = 14; a name of 40 gives -6,
      // limited to 0, and the columns stay put.
      const int32_t shift = std::clamp(names + w8 / 2 - 7 * w8, 0, 3 * w8);
      for (int32_t j = 0; j < model->NumPar(); ++j) {
        const TGPUFitParamObj* p = model->GetFitParam(j);
        if (!p || !p->IsPlotted) continue;
        Canvas.SetBrush(style.Panel);
        Canvas.SetFontColor(style.ButtonFont);
        if (p->GroupIdx > lastGroup) {
          lastGroup = p->GroupIdx;
          moveDown(Round(0.6 * th));
          Canvas.TextOut(X, r.Top, QString::fromStdString(model->ParamGroupName(p->GroupIdx)));
          moveDown(Round(1.2 * th));
        }
        // Value and error are divided by the same factor so that both match the one unit shown: a
        // factor of 0.001 turns 0.0025 into 2.5.
        const double f = p->OOM(), v = p->FittedValue / f, s = p->StdDev / f;
        setTextPen();
        SimpleParseTextOut(painter, ToQRect(r), p->Name);
        Canvas.TextOut(X + 7 * w8 + shift, r.Top, "=");
        // The value is formatted against an error of at most 3, so a very large error does not
        // coarsen it further; the error's own text is not limited.
        const QString value = QString::fromStdString(FormatValueToError(v, std::min(s, 3.0)));
        // Right-aligned by subtracting the text width. Even with the full shift it ends at digit
        // 19, before the sign at 20.6.
        Canvas.TextOut(X + 16 * w8 + shift - Canvas.TextWidth(value), r.Top, value);
        if (p->HasStd) {
          Canvas.TextOut(X + Round(20.6 * w8), r.Top, QString::fromUtf8("\xC2\xB1"));
          // An error of zero, and also NaN, fails the comparison and shows dashes.
          const QString err = s > 0 ? QString::fromStdString(FormatValueToError(s, s)) : QStringLiteral("---");
          Canvas.TextOut(X + Round(28.6 * w8) - Canvas.TextWidth(err), r.Top, err);
        }
        Canvas.TextOut(X + 35 * w8, r.Top, QString::fromStdString(p->GetUnit()));
        moveDown(Round(1.2 * th));
      }
    }
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception FittingVisualizer: DrawParameters ") + e.what());
  }
}

bool TFittingVisualizerGPUBase::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                                 bool PerformClick) {
  std::lock_guard lock(FGlobalLock);
  FHoverOverModel = -1;
  FHoverOverEstim = -1;
  // No hit areas exist before the table has been drawn; the event then counts as handled.
  if (FNumSelectRect == 0 && FNumEstimRect == 0) return true;
  const bool inner = FPlot && FPlot->ProcessMouseOver(MouseX, MouseY, Shift, Over, PerformClick);
  // The inner plot has precedence. Its data position and nearest point are copied so that they can
  // be read from this object; the table and strip are tested only when it declines.
  if (inner) {
    FDataX = FPlot->DataX();
    FDataY = FPlot->DataY();
    FNearest = FPlot->Nearest();
    return true;
  }
  bool matched = false;
  for (int32_t i = 0; i < std::min(FNumSelectRect, kMaxHitAreas); ++i)
    if (FSelectionRects[static_cast<size_t>(i)].Contains(MouseX, MouseY)) {
      FHoverOverModel = i;
      matched = true;
      break;
    }
  // The limit matters here: if the table's drawing returned early, the count is still the full
  // number of channels, not the capped one.
  for (int32_t i = 0; i < std::min(FNumEstimRect, kMaxHitAreas); ++i)
    if (FEstimRects[static_cast<size_t>(i)].ClickRect.Contains(MouseX, MouseY)) {
      FHoverOverEstim = FEstimRects[static_cast<size_t>(i)].Channel;
      matched = true;
      break;
    }
  return matched;
}

void TFittingVisualizerGPUBase::PerformClick() {
  TVMRPlot::PerformClick();
  bool changed = false;
  if (FHoverOverModel >= 0) {
    // Clicking the pinned model releases it and the recommendation rules again; clicking another
    // pins that one. If 2 is recommended and nothing pinned, the first click on 2 pins it and the
    // second releases it. A pin set by a marker move is released by the first click.
    if (FHoverOverModel == FClickedModel) {
      FClickedModel = -1;
      FAutorecommendBlocked = false;
    } else {
      FClickedModel = FHoverOverModel;
      FAutorecommendBlocked = true;
      DoUpdateMarker = true;
    }
    changed = true;
  }
  // Changing the channel keeps a pinned model index.
  if (FHoverOverEstim >= 0 && FHoverOverEstim != Fselectedchannel) {
    Fselectedchannel = FHoverOverEstim;
    changed = true;
  }
  if (changed) Redraw();
}

// ---- FCS and Gauss --------------------------------------------------------------------------

TFittingVisualizerFCSGauss::TFittingVisualizerFCSGauss(int32_t NumModel, const TPlotRect& DrawRect,
                                                       TInvalidateEvent InvalidateControl)
    : TFittingVisualizerGPUBase(NumModel, DrawRect, std::move(InvalidateControl)) {
  if (NumModel < 2)
    FPlot = std::make_unique<TGaussianPlot>(DrawRect, nullptr);
  else
    FPlot = std::make_unique<TFCSPlot>(DrawRect, nullptr);
  // Needs the inner plot, in which it creates its markers.
  FFittingRanges = std::make_unique<TFittingRange>(*FPlot);
  FResids = FPlot->NewResids(0x008000, "Resids", nullptr);
  FCurve = FPlot->NewCurve(0x008000, "Decay", nullptr);
  FFit = FPlot->NewCurve(0xFFFFFF, "Fit", nullptr);
  FPlot->SetOnMarkerMove([this](TMarker* m) { RunOnMarkerMove(m); });
  FPlotHeadLine = true;
  FNumChannel = 0;
  // Replaces the base's limit of 5: ten models were cut to 5 there and become 10 again here, up to
  // the size of the hit arrays.
  FMaxModel = std::clamp(NumModel, 0, kMaxHitAreas);
}

void TFittingVisualizerFCSGauss::Update() {
  try {
    // Emptying everything first means that a missing fit leaves no curve of the previous channel
    // or model, and NaN stands for no chi-square.
    FCurve->Clear();
    FFit->Clear();
    FResids->Clear();
    FPlot->SetChiSquare(std::numeric_limits<double>::quiet_NaN());
    TFitBase* fit = GetLTFit(Fselectedchannel);
    if (fit && !fit->Decays().empty()) {
      const std::vector<float>& t = fit->TimeAxis();
      const std::vector<float>& d = fit->Decays()[0];
      // Uses the shortest of the three lengths. A negative point count is raised to 0 before the
      // cast, which would otherwise turn it into a huge number.
      const size_t n = std::min({static_cast<size_t>(std::max(fit->NumPoints(), 0)), t.size(), d.size()});
      if (n > 0) {
        FCurve->SetColor(FChanColors[static_cast<size_t>(Fselectedchannel)]);
        std::vector<double> x(t.begin(), t.begin() + static_cast<ptrdiff_t>(n));
        std::vector<double> y(d.begin(), d.begin() + static_cast<ptrdiff_t>(n));
        std::vector<float> sd;
        if (auto* fcs = dynamic_cast<TFCSFit*>(fit)) sd = fcs->GetStd();
        // Error bars need exactly one deviation per drawn point; otherwise the curve is drawn
        // without them.
        if (!sd.empty() && sd.size() == n) {
          std::vector<double> dy(sd.begin(), sd.end());
          FCurve->Update(x, y, dy);
          FCurve->SetHasDY(true);
        } else {
          FCurve->Update(x, y);
        }
        const int32_t sel = GetFSelectedModel();
        // The selected index may lie beyond this fit's models; then the measured curve appears
        // alone.
        const TModelDataBase* m = sel < fit->Count() ? fit->Items(sel) : nullptr;
        if (fit->IsCalculated() && m) {
          FResids->SetColor(FCurve->Color());
          const std::vector<int32_t>& mask = fit->DecayMask();
          std::vector<double> fx, fy, ry;
          for (size_t k = 0; k < n && k < m->DecayFit().size(); ++k) {
            // Fit and residuals cover the fitted points only, while the data curve stays whole:
            // times 1, 2, 3, 4 with mask 0, 1, 1, 0 draw the fit from 2 to 3. Points beyond the
            // mask's end count as excluded, so an empty mask draws no fit.
            if (k >= mask.size() || mask[k] <= 0) continue;
            fx.push_back(x[k]);
            fy.push_back(m->DecayFit()[k]);
            ry.push_back(k < m->Resids().size() ? m->Resids()[k] : 0.0);
          }
          if (!fx.empty()) {
            FFit->Update(fx, fy);
            FResids->Update(fx, ry);
            FPlot->SetChiSquare(m->Chi2());
            // The first drawn fit supplies the starting range, and later ones leave it alone. The
            // flag is set last because a set range limits each end by the other marker, which may
            // still be at -1.
            if (FFittingRanges->Active() && !FFittingRanges->IsSet()) {
              FFittingRanges->SetLower(fx.front());
              FFittingRanges->SetUpper(fx.back());
              FFittingRanges->SetIsSet(true);
            }
          }
        }
      }
    }
    // Also reached without a fit, so the emptied curves are taken into account too.
    for (TCurve* c : {FCurve, FFit, FResids}) c->RecalcStatistics();
    FPlot->Rescale();
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception FittingVisualizer: draw curves ") + e.what());
  }
}

}  // namespace vsk
