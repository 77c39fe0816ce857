/*
 * Lays out and paints a main box with further boxes linked to its sides, plus a legend, an inset
 * picture and cursor read-outs. Draw first settles the ranges, from the zoom history or from the
 * curves, and then runs the same layout twice, once for scaling only and once to paint. It leaves
 * the resulting rectangles in each visible box's ClientRect, which AreaAt reads afterwards to find
 * the box under the cursor. The readers paint on an image that is passed in and change nothing in
 * the plot itself.
 */
#include "ui/plot/plotbox/PlotBoxCore.h"

#include <QPainter>

#include <algorithm>
#include <limits>

#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {

namespace {

// Fixes which axis each index of TZoom's Min and Max belongs to. MainRanges writes and Draw reads
// in this order, so both must go through this table.
constexpr TAxisPosition kZoomAxes[4] = {apTop, apBottom, apLeft, apRight};
constexpr TColor clSilver = 0xC0C0C0;

bool Horizontal(TAxisPosition p) {
  return p == apTop || p == apBottom;
}

// The two axes of an area that run along the side it is linked to, and the two across it.
std::pair<TAxisPosition, TAxisPosition> AlongAxes(TAxisPosition LinkTo) {
  return Horizontal(LinkTo) ? std::pair{apTop, apBottom} : std::pair{apLeft, apRight};
}
// The order within the pair matters: Draw matches the first axis with wL or wT and the second with
// wR or wB.
std::pair<TAxisPosition, TAxisPosition> AcrossAxes(TAxisPosition LinkTo) {
  return Horizontal(LinkTo) ? std::pair{apLeft, apRight} : std::pair{apTop, apBottom};
}

// Copies the limits only; a caller that also needs the same scale type must set it separately.
void TakeRange(TAxis& Axis, const TAxis& From) {
  Axis.SetMin(From.Min());
  Axis.SetMax(From.Max());
}

// The symbol of a curve at (cx, cy) with the half size s, as legend and reader show it.
void DrawSymbol(TCanvas& c, TScatterStyle Style, int32_t cx, int32_t cy, int32_t s, TColor Color,
                TColor Background) {
  // Pen and, for circles and squares, brush are left changed, so callers set their own again
  // afterwards. The open shapes are filled with Background, which hides the curve's line behind
  // them.
  c.SetPen(Color, 1);
  switch (Style) {
    case scsCross:
      // The extra 1 makes up for LineTo leaving out its end point: with cx = 10 and s = 3 the
      // stroke covers columns 7 to 13.
      c.MoveTo(cx - s, cy - s), c.LineTo(cx + s + 1, cy + s + 1);
      c.MoveTo(cx + s, cy - s), c.LineTo(cx - s - 1, cy + s + 1);
      break;
    case scsPlus:
      c.MoveTo(cx, cy - s), c.LineTo(cx, cy + s + 1);
      c.MoveTo(cx + s, cy), c.LineTo(cx - s - 1, cy);
      break;
    case scsCircle:
    case scsCircleSolid:
      c.SetBrush(Style == scsCircle ? Background : Color);
      c.Ellipse(cx - s, cy - s, cx + s, cy + s);
      break;
    case scsSquare:
    case scsSquareSolid:
      c.SetBrush(Style == scsSquare ? Background : Color);
      // The half-open corners cover 2·s pixels, 7 to 12 in the same case, one fewer than the
      // cross.
      c.Rectangle(cx - s, cy - s, cx + s, cy + s);
      break;
    case scsNone:
    // Bars have no symbol here; the legend and the data reader draw them on their own.
    case scsBar:
      break;
  }
}

// Each arm sets 11 pixels, centred on p: for x = 20, columns 15 to 25. The colour has red in its
// lowest byte.
void RedCross(TCanvas& c, QPoint p) {
  c.SetPen(0x0000FF, 1);
  c.MoveTo(p.x() - 5, p.y()), c.LineTo(p.x() + 6, p.y());
  c.MoveTo(p.x(), p.y() - 5), c.LineTo(p.x(), p.y() + 6);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

TPlotBoxCore::TPlotBoxCore()
    : FPlotBoxStyles(std::make_unique<TPlotBoxStyles>()),
      FBoxes(std::make_unique<TBoxes>(this)),
      FMainBox(std::make_unique<TBox>()) {
  const TAxisOptions o = AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle);
  FMainBox->AxisBottom().SetOptions(o);
  FMainBox->AxisLeft().SetOptions(o);
}

TPlotBoxCore::~TPlotBoxCore() = default;

// The linked boxes stay in the list and only their content is cleared. The zoom history and the
// styles are left alone, and so is the Inset image, which HasInset alone hides.
void TPlotBoxCore::Clear() {
  HasInset = false;
  FMainBox->Clear();
  for (int32_t i = 0; i < FBoxes->Count(); ++i) FBoxes->GetItem(i)->Clear();
}

void TPlotBoxCore::ClearMarkers() {
  FMainBox->ClearMarkers();
  for (int32_t i = 0; i < FBoxes->Count(); ++i) FBoxes->GetItem(i)->ClearMarkers();
}

// The styles belong to the plot as a whole and are set once, then each box takes its own part. The
// fonts are copied, recoloured and set back, so family and size survive, and tics and titles share
// the frame's colour.
void TPlotBoxCore::ImposeOptions(const TPlotOptionSet& PlotOptions) {
  TPlotBoxStyles& s = *FPlotBoxStyles;
  s.SetBackgroundColor(PlotOptions.BackgroundColor);
  s.SetFrameColor(PlotOptions.FrameColor);
  s.SetGridMajorColor(PlotOptions.MajorColor);
  s.SetGridMinorColor(PlotOptions.MinorColor);
  TFont tic = s.TicFont(), title = s.TitleFont();
  tic.Color = title.Color = PlotOptions.FrameColor;
  s.SetTicFont(tic);
  s.SetTitleFont(title);
  FMainBox->ImposeOptions(PlotOptions);
  for (int32_t i = 0; i < FBoxes->Count(); ++i) FBoxes->GetItem(i)->ImposeOptions(PlotOptions);
}

void TPlotBoxCore::AssignContent(const TPlotBoxCore& Source) {
  // Without this test, Clear below would wipe the source before anything could be transferred from
  // it.
  if (&Source == this) return;
  FMainBox->Assign(*Source.FMainBox);
  FBoxes->Assign(*Source.FBoxes);
  FPlotBoxStyles->Assign(*Source.FPlotBoxStyles);
  // Must come after the Assign calls and before the transfers, so that what is transferred is all
  // the content that remains. It also switches off HasInset; the zoom history is not copied.
  Clear();
  auto transfer = [](TBox& to, const TBox& from) {
    to.TransferCurves(from);
    to.TransferFields(from);
    to.TransferMarkers(from);
  };
  transfer(*FMainBox, *Source.FMainBox);
  // Pairs the boxes by index, which relies on FBoxes->Assign having given this plot the same boxes
  // in the same order.
  for (int32_t i = 0; i < FBoxes->Count(); ++i) transfer(*FBoxes->GetItem(i), *Source.FBoxes->GetItem(i));
}

TZoom TPlotBoxCore::MainRanges() const {
  TZoom z;
  for (int k = 0; k < 4; ++k) {
    z.Min[k] = FMainBox->Axis(kZoomAxes[k]).Min();
    z.Max[k] = FMainBox->Axis(kZoomAxes[k]).Max();
  }
  return z;
}

// Cuts off the steps beyond the new one: with ZoomIndex 1 and four entries stored, the index
// becomes 2, the history shrinks to three, and entry 2 is overwritten with the present ranges.
// ZoomIndex must be at least −1 on entry.
void TPlotBoxCore::AddZoom() {
  ++ZoomIndex;
  ZoomHistory.resize(static_cast<size_t>(ZoomIndex) + 1);
  ZoomHistory.back() = MainRanges();
}

// Ranges are settled once, but widths, spans and rectangles are computed in both passes, so the
// painting pass measures the axes as the scale-only pass left them. Boxes that are not visible
// take no part and keep the ClientRect they had.
void TPlotBoxCore::Draw(TCanvas& Canvas, const TRect& R, const TStyleRec& Styles, bool OwnBuffer,
                        QSize ClientSize) {
  TBox& main = *FMainBox;
  Canvas.SetBrush(Styles.BackgroundColor);
  Canvas.FillRect(R);
  // An index outside the history, such as −1, means no zoom, and the ranges then follow the
  // curves.
  if (ZoomIndex < 0 || ZoomIndex >= static_cast<int32_t>(ZoomHistory.size())) {
    main.RescaleByCurves();
  } else {
    const TZoom& z = ZoomHistory[static_cast<size_t>(ZoomIndex)];
    for (int k = 0; k < 4; ++k) {
      main.Axis(kZoomAxes[k]).SetMin(z.Min[k]);
      main.Axis(kZoomAxes[k]).SetMax(z.Max[k]);
    }
  }

  std::vector<TBox*> visible;
  for (int32_t i = 0; i < FBoxes->Count(); ++i)
    if (TBox* b = FBoxes->GetItem(i); b->Visible()) visible.push_back(b);
  // The axes that run along the link follow the main axis in range and scale before the box
  // rescales by its curves.
  for (TBox* b : visible) {
    const TAxis& link = main.Axis(b->LinkTo());
    for (TAxisPosition p : {AlongAxes(b->LinkTo()).first, AlongAxes(b->LinkTo()).second}) {
      TakeRange(b->Axis(p), link);
      b->Axis(p).SetScale(link.Scale());
    }
    b->RescaleByCurves();
  }

  // Runs parallel to visible: spans[i] is the thickness of visible[i], measured away from the side
  // of the main box it is linked to.
  std::vector<int32_t> spans(visible.size());
  for (const bool scaleOnly : {true, false}) {
    TRect work = R;
    Canvas.SetFont(*Styles.TicFont);
    const int32_t h = TH(Canvas, "|");
    // BorderWidth counts in eighths of the tic font's height: 4 at a height of 16 gives a margin
    // of 8 pixels.
    const int32_t m = GuardedRound(BorderWidth / 8.0 * h);
    work.Left += m, work.Top += m, work.Right -= m, work.Bottom -= m;
    // Taken from R and not from the shrinking work rectangle, so a box's share does not depend on
    // the margin or on the boxes handled before it.
    const int32_t W = R.Width(), H = R.Height();
    int32_t wL = main.AxisLeft().GetWidth(Canvas, Styles, false);
    int32_t wR = main.AxisRight().GetWidth(Canvas, Styles, false);
    int32_t wT = main.AxisTop().GetWidth(Canvas, Styles, false);
    int32_t wB = main.AxisBottom().GetWidth(Canvas, Styles, false);
    bool linkedTopBottom = false, linkedLeftRight = false;
    for (size_t i = 0; i < visible.size(); ++i) {
      TBox& b = *visible[i];
      const TAxisPosition link = b.LinkTo();
      const auto [a1, a2] = AcrossAxes(link);
      // The placement loop below switches this option on and leaves it on, so it has to come off
      // before the axis is measured again, in the second pass as in the next Draw.
      b.Axis(a1).Exclude(aoForceWidth);
      b.Axis(a2).Exclude(aoForceWidth);
      const int32_t w1 = b.Axis(a1).GetWidth(Canvas, Styles, false);
      const int32_t w2 = b.Axis(a2).GetWidth(Canvas, Styles, false);
      if (Horizontal(link)) {
        linkedTopBottom = true;
        // A box above or below the main one shares the widest left and right axes with it, so that
        // their plot areas line up. Boxes at the sides do the same with top and bottom.
        wL = std::max(wL, w1), wR = std::max(wR, w2);
      } else {
        linkedLeftRight = true;
        wT = std::max(wT, w1), wB = std::max(wB, w2);
      }
      const auto [l1, l2] = AlongAxes(link);
      // Repeated in each pass, so that these axes match the main one again even if a range has
      // moved since.
      TakeRange(b.Axis(l1), main.Axis(link));
      TakeRange(b.Axis(l2), main.Axis(link));
      // DisplayFraction is a percentage of the full height or width, and the axes along the link
      // are added on top: 25 percent of 400 with axes of 30 and 10 gives 140.
      spans[i] = GuardedRound((Horizontal(link) ? H : W) * b.DisplayFraction() / 100.0) +
                 b.Axis(l1).GetWidth(Canvas, Styles, true) + b.Axis(l2).GetWidth(Canvas, Styles, true);
      switch (link) {
        case apLeft:
          work.Left += spans[i];
          break;
        case apTop:
          work.Top += spans[i];
          break;
        case apRight:
          work.Right -= spans[i];
          break;
        case apBottom:
          work.Bottom -= spans[i];
          break;
      }
    }
    main.AxisLeft().SetForcedWidth(wL);
    main.AxisRight().SetForcedWidth(wR);
    main.AxisTop().SetForcedWidth(wT);
    main.AxisBottom().SetForcedWidth(wB);
    // The forced widths are switched on just for this drawing, and only for the pairs some linked
    // box lines up with. The saved options go back right after it, so the user's settings of the
    // main axes do not change.
    const TAxisOptions saved[4] = {main.AxisLeft().Options(), main.AxisRight().Options(),
                                   main.AxisTop().Options(), main.AxisBottom().Options()};
    if (linkedTopBottom) main.AxisLeft().Include(aoForceWidth), main.AxisRight().Include(aoForceWidth);
    if (linkedLeftRight) main.AxisTop().Include(aoForceWidth), main.AxisBottom().Include(aoForceWidth);
    main.ClientRect = work;
    main.Draw(Canvas, Styles, scaleOnly);
    main.AxisLeft().SetOptions(saved[0]);
    main.AxisRight().SetOptions(saved[1]);
    main.AxisTop().SetOptions(saved[2]);
    main.AxisBottom().SetOptions(saved[3]);

    int32_t edge[4] = {work.Bottom, work.Left, work.Top, work.Right};  // indexed by TAxisPosition
    for (size_t i = 0; i < visible.size(); ++i) {
      TBox& b = *visible[i];
      const TAxisPosition link = b.LinkTo();
      // A reference into edge, so several boxes on one side stack outwards. With the main box
      // ending at 300 and spans of 100 and 60 at the bottom, the first takes 300 to 400 and the
      // second 400 to 460, which is the room taken off work before.
      int32_t& e = edge[link];
      const int32_t s = spans[i];
      switch (link) {
        case apLeft:
          b.ClientRect = {e - s, work.Top, e, work.Bottom}, e -= s;
          break;
        case apRight:
          b.ClientRect = {e, work.Top, e + s, work.Bottom}, e += s;
          break;
        case apTop:
          b.ClientRect = {work.Left, e - s, work.Right, e}, e -= s;
          break;
        case apBottom:
          b.ClientRect = {work.Left, e, work.Right, e + s}, e += s;
          break;
      }
      const auto [a1, a2] = AcrossAxes(link);
      b.Axis(a1).Include(aoForceWidth);
      b.Axis(a2).Include(aoForceWidth);
      b.Axis(a1).SetForcedWidth(Horizontal(link) ? wL : wT);
      b.Axis(a2).SetForcedWidth(Horizontal(link) ? wR : wB);
      const auto [l1, l2] = AlongAxes(link);
      for (TAxisPosition p : {l1, l2}) {
        b.Axis(p).SetTitle(main.Axis(link).Title());
        b.Axis(p).SetAxUnit(main.Axis(link).AxUnit());
      }
    }
    for (TBox* b : visible) b->Draw(Canvas, Styles, scaleOnly);
  }

  if (ShowLegend) {
    TRect lr{LegendOrigin.x(), LegendOrigin.y(), R.Right, R.Bottom};
    // LegendOrigin is in client pixels. On a target of another size it is scaled: x = 100 in a
    // client 500 wide becomes 200 when R.Right is 1000.
    if (!OwnBuffer && ClientSize.width() > 0 && ClientSize.height() > 0) {
      lr.Left = GuardedRound(static_cast<double>(LegendOrigin.x()) / ClientSize.width() * R.Right);
      lr.Top = GuardedRound(static_cast<double>(LegendOrigin.y()) / ClientSize.height() * R.Bottom);
    }
    DrawLegendToCanvas(Canvas, lr);
  }
  if (HasInset && !Inset.isNull()) Canvas.DrawImage(R.Right - Inset.width() - 20, 20, Inset, Inset.rect());
  Canvas.Flush();
}

// Measures first, then draws. The counting loops and the drawing loops must agree on the rows: two
// for a field, one for a curve, one for the line that opens each linked box, visible or not. One
// field, two main curves and a box with one curve make 6 rows; at a text height of 10 the legend
// is 93 + 10 = 103 high. The size is kept in LegendWidth and LegendHeight.
void TPlotBoxCore::DrawLegendToCanvas(TCanvas& Canvas, const TRect& ClientRect) {
  const TBox& main = *FMainBox;
  const TStyleRec& st = FPlotBoxStyles->StyleRec();
  Canvas.SetFont(*st.LegFont);
  int32_t w = 10, n = 0;
  for (const TPlotBoxField& f : main.Fields) w = std::max(w, ParamNameWidth(f.Name, Canvas)), n += 2;
  for (const TPlotBoxCurve& c : main.Curves) w = std::max(w, ParamNameWidth(c.Name, Canvas)), ++n;
  for (int32_t i = 0; i < FBoxes->Count(); ++i) {
    ++n;
    for (const TPlotBoxCurve& c : FBoxes->GetItem(i)->Curves)
      w = std::max(w, ParamNameWidth(c.Name, Canvas)), ++n;
  }
  const int32_t L = ClientRect.Left, T = ClientRect.Top;
  const int32_t h = TH(Canvas, "|");
  // The 70 pixels are 5 to the left of the sample, 55 for the sample (LeftCol), 5 before the name
  // and 5 after it, which leaves exactly w for the widest name.
  LegendWidth = w + 70;
  LegendHeight = GuardedRound((n + 0.2) * 1.5 * h) + 10;
  Canvas.SetPen(clBlack, 1);
  Canvas.SetBrush(st.BackgroundColor);
  Canvas.Rectangle(L, T, L + LegendWidth, T + LegendHeight);
  const TRect rows{L + 5, T, L + LegendWidth - 5, T + LegendHeight};
  constexpr int32_t LeftCol = 55;
  int32_t i = 0;
  for (const TPlotBoxField& f : main.Fields) DrawFieldLegendToCanvas(f, i, rows, LeftCol, Canvas), i += 2;
  for (const TPlotBoxCurve& c : main.Curves) DrawCurveLegendToCanvas(c, i++, rows, LeftCol, Canvas);
  for (int32_t b = 0; b < FBoxes->Count(); ++b) {
    const int32_t y = T + GuardedRound((i + 0.5) * 1.5 * h);
    Canvas.SetPen(clSilver, 1);
    Canvas.MoveTo(rows.Left, y);
    Canvas.LineTo(rows.Right, y);
    ++i;
    for (const TPlotBoxCurve& c : FBoxes->GetItem(b)->Curves)
      DrawCurveLegendToCanvas(c, i++, rows, LeftCol, Canvas);
  }
  Canvas.Flush();
}

// Rows are 1.5 text heights tall, and y(f) gives the pixel at the fraction f of this row: index 2,
// f = 0.6 and h = 10 give 39 below the top. The height is measured in the canvas font, so the
// caller must have set the legend font already.
void TPlotBoxCore::DrawCurveLegendToCanvas(const TPlotBoxCurve& Curve, int32_t Index, const TRect& ClientRect,
                                           int32_t LeftCol, TCanvas& Canvas) const {
  const TStyleRec& st = FPlotBoxStyles->StyleRec();
  const int32_t h = TH(Canvas, "|");
  auto y = [&](double f) { return ClientRect.Top + GuardedRound((Index + f) * 1.5 * h); };
  const int32_t left = ClientRect.Left, e = left + LeftCol;
  if (Curve.LinesOn && Curve.ScatterStyle != scsBar) {
    Canvas.SetPen(Curve.Color, std::max(1, Curve.Width));
    Canvas.MoveTo(left, y(0.6));
    Canvas.LineTo(e, y(0.6));
  }
  if (Curve.ScatterStyle == scsBar) {
    Canvas.SetPen(st.FrameColor, 1);
    Canvas.SetBrush(Curve.Color);
    // Four bars that grow from right to left: with h = 16 their heights are 4, 8, 12 and 16. The x
    // corners are passed right to left, which Rectangle puts in order.
    const int32_t q = LeftCol / 4;
    for (int k = 0; k < 4; ++k)
      Canvas.Rectangle(e - k * q, y(0.7) + 6 - GuardedRound((k + 1) / 4.0 * h), e - (k + 1) * q, y(0.7) + 6);
  }
  // With LeftCol = 55 the step is 7, so the four symbols are centred 7, 21, 35 and 49 pixels left
  // of e.
  const int32_t s = h / 4, step = LeftCol / 7;
  for (int k = 1; k <= 4; ++k)
    DrawSymbol(Canvas, Curve.ScatterStyle, e - (2 * k - 1) * step, y(0.35) + 6, s, Curve.Color,
               st.BackgroundColor);
  // DrawSymbol may have left a solid brush, which would put a filled cell behind the name.
  Canvas.SetBrushClear();
  ParamNameOut(Curve.Name, Canvas, TRect{e + 5, y(0.3), ClientRect.Right, y(1.3)}, st.TitleFont->Color,
               false);
}

void TPlotBoxCore::DrawFieldLegendToCanvas(const TPlotBoxField& Field, int32_t Index, const TRect& ClientRect,
                                           int32_t LeftCol, TCanvas& Canvas) const {
  const TStyleRec& st = FPlotBoxStyles->StyleRec();
  const int32_t h = TH(Canvas, "|");
  const int32_t left = ClientRect.Left, right = ClientRect.Right;
  const int32_t ya = ClientRect.Top + GuardedRound((Index + 0.3) * 1.5 * h);
  const int32_t yb = ClientRect.Top + GuardedRound((Index + 2.3) * 1.5 * h);
  const TSchemeTable scheme(Field.Colors);
  // The fraction runs from 1 at the top to 0 at the bottom, matching the labels z1 above and z0
  // below. With ya = 10 and yb = 50, row 12 gives −36/−36 = 1, row 30 gives 0.5 and row 48 gives
  // 0.
  for (int32_t o = ya + 2; o <= yb - 2; ++o) {
    Canvas.SetPen(scheme(static_cast<float>(o - yb + 2) / static_cast<float>(ya - yb + 4)), 1);
    Canvas.MoveTo(left + 2, o);
    Canvas.LineTo(left + 12, o);
  }
  Canvas.SetPen(clBlack, 1);
  Canvas.SetBrushClear();
  Canvas.Rectangle(left + 2, ya + 2, left + 12, yb - 2);
  auto fixed = [](double v) { return RoundToStr(v, 3); };
  ParamNameOut(fixed(Field.z1), Canvas, TRect{left + 14, ya, right, yb}, st.TitleFont->Color, false);
  const int32_t th = TH(Canvas, "|");
  ParamNameOut(fixed(Field.z0), Canvas, TRect{left + 14, yb - th, right, yb}, st.TitleFont->Color, false);
  ParamNameOut(Field.Name, Canvas, TRect{left + LeftCol + 5, (ya + yb - th) / 2, right, yb},
               st.TitleFont->Color, false);
}

// Linked boxes are tested after the main one, and the last hit wins. The rectangles are those of
// the last Draw; right and bottom edges do not count. The result is null outside all of them and
// remains owned by the plot.
TBox* TPlotBoxCore::AreaAt(int32_t x, int32_t y) const {
  auto holds = [x, y](const TBox& b) {
    const TRect& r = b.ClientRect;
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
  };
  TBox* found = holds(*FMainBox) ? FMainBox.get() : nullptr;
  for (int32_t i = 0; i < FBoxes->Count(); ++i)
    if (TBox* b = FBoxes->GetItem(i); b->Visible() && holds(*b)) found = b;
  return found;
}

// Compares squared pixel distances, and of equally near points the first one found stays. The
// result points into Box.Curves, so it must not be used after that list changes; when no point is
// in range the caller sees a null Curve.
TNearestPoint TPlotBoxCore::NearestPoint(const TBox& Box, int32_t x, int32_t y) {
  TNearestPoint best;
  double bound = 1e20;
  for (const TPlotBoxCurve& c : Box.Curves) {
    // A curve may bring its own axis; otherwise the box's axis at the position it names is used.
    const TAxis& xa = c.XAxis ? *c.XAxis : Box.Axis(c.XAxPos);
    const TAxis& ya = c.YAxis ? *c.YAxis : Box.Axis(c.YAxPos);
    const TAxisMapping mx = xa.Mapping(), my = ya.Mapping();
    const size_t n = std::min(c.x.size(), c.y.size());
    for (size_t k = 0; k < n; ++k) {
      // Written as a negated range test so that NaN, which fails each comparison, is skipped as
      // well.
      if (!(c.x[k] >= xa.Min() && c.x[k] <= xa.Max() && c.y[k] >= ya.Min() && c.y[k] <= ya.Max())) continue;
      const QPoint p = my.Shift(mx.Place(c.x[k]), c.y[k]);
      const double dx = double(p.x()) - x, dy = double(p.y()) - y;
      const double d = dx * dx + dy * dy;
      if (d < bound) bound = d, best = {&c, k, p};
    }
  }
  return best;
}

// Turns the pixel into values with the bottom and left axes of the box and writes them in the
// corner of the image. The canvas is declared after the painter, so it is destroyed first and can
// still flush.
void TPlotBoxCore::DrawScreenReader(QImage& Image, const TBox& Box, int32_t x, int32_t y) const {
  const TStyleRec& st = FPlotBoxStyles->StyleRec();
  const TAxis& bottom = Box.AxisBottom();
  const TAxis& left = Box.AxisLeft();
  const QString tx = Q(bottom.GetOutTxt(bottom.PosToValue(x))), ty = Q(left.GetOutTxt(left.PosToValue(y)));
  QPainter p(&Image);
  TCanvas c(p);
  c.SetFont(*st.TicFont);
  c.SetPen(st.FrameColor, 1);
  c.SetBrush(st.BackgroundColor);
  const int32_t w = std::max(c.TextWidth(tx), c.TextWidth(ty)), h = c.TextHeight(QStringLiteral("|"));
  c.Rectangle(3, 3, w + 9, GuardedRound(2.4 * h) + 9);
  c.TextOut(6, 6, tx);
  c.TextOut(6, GuardedRound(1.2 * h) + 6, ty);
  RedCross(c, QPoint(x, y));
  c.Flush();
}

// Returns false and leaves the image untouched if no point is in range. Otherwise the tooltip is
// built on an image of its own, a red cross marks the point on the plot, and the tooltip is
// painted last, on top.
bool TPlotBoxCore::DrawDataReader(QImage& Image, const TBox& Box, int32_t x, int32_t y,
                                  const TRect& Client) const {
  const TNearestPoint near = NearestPoint(Box, x, y);
  if (!near.Curve) return false;
  const TPlotBoxCurve& curve = *near.Curve;
  const TStyleRec& st = FPlotBoxStyles->StyleRec();
  QImage tip;
  int32_t W = 0;
  {
    // Measured on the image itself, so that the tooltip matches the plot's fonts.
    QPainter mp(&Image);
    TCanvas m(mp);
    m.SetFont(*st.TicFont);
    const QString tx = Q(Box.AxisBottom().GetOutTxt(curve.x[near.Index]));
    const QString ty = Q(Box.AxisLeft().GetOutTxt(curve.y[near.Index]));
    const int32_t h = m.TextHeight(QStringLiteral("|"));
    const int32_t nw = ParamNameWidth(curve.Name, m);
    // The 100 pixels beside the name hold the sample: four symbols 17 apart, the leftmost at W −
    // 73, which is nw + 27 or more.
    W = std::max({m.TextWidth(tx), m.TextWidth(ty), nw + 100});
    tip = QImage(W + 9, GuardedRound(3.6 * h) + 9, QImage::Format_RGB32);
    tip.fill(Qt::white);
    QPainter tp(&tip);
    TCanvas c(tp);
    c.SetFont(*st.TicFont);
    c.SetPen(st.FrameColor, 1);
    c.SetBrush(st.BackgroundColor);
    c.FillRect(TRect{0, 0, tip.width(), tip.height()});
    c.Rectangle(3, 3, W + 9, GuardedRound(3.6 * h) + 9);
    const int32_t yc = GuardedRound(0.6 * h) + 6;
    if (curve.LinesOn && curve.ScatterStyle != scsBar) {
      c.SetPen(curve.Color, 2);
      c.MoveTo(nw + 11, yc);
      c.LineTo(W - 5, yc);
      c.SetPenWidth(1);
    }
    if (curve.ScatterStyle == scsBar) {
      c.SetPen(st.FrameColor, 1);
      c.SetBrush(curve.Color);
      const int32_t b = GuardedRound(1.2 * h) + 6;
      for (int k = 1; k <= 4; ++k)
        c.Rectangle(W - 17 * k - 5, b - GuardedRound(k / 25.0 * W), W - 17 * k - 22, b);
    }
    for (int k = 1; k <= 4; ++k)
      DrawSymbol(c, curve.ScatterStyle, W - 17 * k - 5, yc, h / 4, curve.Color, st.BackgroundColor);
    c.SetBrushClear();
    ParamNameOut(curve.Name, c, TRect{6, 6, nw + 6, h + 6}, st.TitleFont->Color, false);
    c.SetFont(*st.TicFont);
    // The name was written with a clear brush; the two values get their cells filled with the
    // background colour again.
    c.SetBrush(st.BackgroundColor);
    c.TextOut(6, GuardedRound(1.2 * h) + 6, tx);
    c.TextOut(6, GuardedRound(2.4 * h) + 6, ty);
    c.Flush();
    RedCross(m, near.Screen);
    m.Flush();
  }
  // The tooltip goes to the side away from the cursor. In a client from 0 to 600 with W = 150, a
  // cursor at 100 puts it at 438, and one at 400 puts it at 0.
  const int32_t x0 = x < (Client.Left + Client.Right) / 2 ? Client.Right - W - 12 : 0;
  // The block above had to end first: it closes the painter on the tooltip and the one on Image,
  // and Qt allows just one active painter per device.
  QPainter p(&Image);
  p.drawImage(x0, 0, tip);
  return true;
}

}  // namespace vsk::scriptplot
