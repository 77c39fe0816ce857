/*
 * Turns the section line into profile curves and lets the mouse grab and drag that line. Update
 * derives the unit direction and the number of steps from the end points and has SampleSection
 * fill the curves of each view. GetOverSectionInfo decides at the press which part of the line is
 * hit and records the line as it was then; SetNewScaleEndpoint combines that record with a later
 * mouse position into new end points and calls Update again. The hit test reads EX and EY, so
 * Update must have run on the current end points first.
 */
#include "ui/image/SectionData.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Rounding.h"

namespace vsk {

void TSectionData::Assign(const TSectionData& Src) {
  Width = Src.Width;
  X1 = Src.X1;
  Y1 = Src.Y1;
  X2 = Src.X2;
  Y2 = Src.Y2;
  EX = Src.EX;
  EY = Src.EY;
}

void TSectionData::Update() {
  if (!Viewer) return;
  const double d = std::hypot(X2 - X1, Y2 - Y1);
  // The negated test also stops NaN. The direction is set before the pixel checks below, so it
  // follows the line even while the viewer has no image.
  if (!(d > 0) || !std::isfinite(d)) return;
  EX = (X2 - X1) / d;
  EY = (Y2 - Y1) / d;
  const double resol = Viewer->PixResol();
  const int32_t W = Viewer->PixX(), H = Viewer->PixY();
  if (!(resol > 0) || W <= 0 || H <= 0) return;
  // A 10 µm line over 0.1 µm pixels gives N = 100 and so 101 points. The minimum of 1 keeps the
  // later divisions by N valid for a line shorter than half a pixel.
  const int32_t N = std::max(1, RoundToInt32(d / resol));
  for (int32_t v = 0; v < Viewer->SectionViewCount(); ++v)
    if (TRepresentation* view = Viewer->SectionView(v)) SampleSection(*view, *this, N, W, H);
}

void SampleSection(TRepresentation& View, const TSectionData& S, int32_t N, int32_t W, int32_t H) {
  TCurvesData& curves = View.SectionCurvesData();
  const int32_t layers = View.NumDataIndices();
  if (layers <= 0 || N <= 0) return;
  const double r = View.GetPixResol();
  if (!(r > 0)) return;
  const double d = std::hypot(S.X2 - S.X1, S.Y2 - S.Y1);
  const auto n = static_cast<size_t>(N) + 1;
  std::vector<const TSingleMatrix*> data(static_cast<size_t>(layers));
  std::vector<double> oom(static_cast<size_t>(layers));
  for (int32_t i = 0; i < layers; ++i) {
    const TImageLayer* layer = View.GetLayer(View.GetDataIndex(i));
    data[static_cast<size_t>(i)] = layer ? &layer->Data() : nullptr;
    const double m = layer ? layer->GetOoM() : 1;
    // A missing, zero or non-finite scale becomes 1, which leaves the mean value unchanged when it
    // is divided at the end.
    oom[static_cast<size_t>(i)] = m != 0 && std::isfinite(m) ? m : 1;
  }
  for (int32_t i = 0; i < layers && static_cast<size_t>(i) < curves.Curves.size(); ++i) {
    TCurveData& c = curves.Curves[static_cast<size_t>(i)];
    c.X.assign(n, 0);
    c.Y.assign(n, 0);
    c.clr.assign(n, 0);
    c.Xa = S.X1;
    c.Ya = S.Y1;
    c.Xb = S.X2;
    c.Yb = S.Y2;
  }
  const QImage& map = View.PixelMap();
  // The pixels are read as 32-bit QRgb for columns below W and rows below H, so a smaller map or
  // one of another depth is skipped and the curve colours become 0.
  const bool hasMap = map.width() >= W && map.height() >= H && map.depth() == 32;
  const auto valueAt = [&](size_t i, int32_t m, int32_t k) -> double {
    const TSingleMatrix* mat = data[i];
    if (!mat || static_cast<size_t>(m) >= mat->size()) return 0;
    const auto& col = (*mat)[static_cast<size_t>(m)];
    return static_cast<size_t>(k) < col.size() ? col[static_cast<size_t>(k)] : 0;
  };
  const auto point = [&](int32_t k, double& x, double& y) {
    const double t = static_cast<double>(k) / N;
    x = S.X1 * (1 - t) + S.X2 * t;
    y = S.Y1 * (1 - t) + S.Y2 * t;
  };
  const double w2 = S.Width * S.Width, reach = S.Width / r;
  std::vector<double> sum(static_cast<size_t>(layers));
  for (int32_t k = 0; k <= N; ++k) {
    double px[3], py[3];
    // At k = 0 and k = N one neighbour is extrapolated beyond the line (t = -1/N or 1 + 1/N). It
    // limits the end points' share of the band just as a real neighbour does for inner points.
    for (int32_t j = 0; j < 3; ++j) point(k - 1 + j, px[j], py[j]);
    const int32_t cx = std::clamp(RoundToInt32(px[1] / r), 0, W - 1);
    const int32_t cy = std::clamp(RoundToInt32(py[1] / r), 0, H - 1);
    // Scans just the square of half-width `reach` around the point's pixel, cut at the image
    // border, instead of the whole image for every point.
    const int32_t m0 = RoundToInt32(std::max(0.0, cx - reach)),
                  m1 = RoundToInt32(std::min(W - 1.0, cx + reach));
    const int32_t n0 = RoundToInt32(std::max(0.0, cy - reach)),
                  n1 = RoundToInt32(std::min(H - 1.0, cy + reach));
    std::fill(sum.begin(), sum.end(), 0.0);
    double bytes[3] = {0, 0, 0};
    int32_t count = 0;
    const auto add = [&](int32_t m, int32_t q) {
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += valueAt(i, m, q);
      if (hasMap) {
        const QRgb c = reinterpret_cast<const QRgb*>(map.constScanLine(q))[m];
        bytes[0] += qRed(c);
        bytes[1] += qGreen(c);
        bytes[2] += qBlue(c);
      }
      ++count;
    };
    for (int32_t m = m0; m <= m1; ++m)
      for (int32_t q = n0; q <= n1; ++q) {
        const double x = m * r, y = q * r;
        const auto D = [&](int32_t j) { return (x - px[j]) * (x - px[j]) + (y - py[j]) * (y - py[j]); };
        const double dk = D(1);
        // A pixel counts for the point it is nearest to. One halfway between k and k + 1 passes
        // `<=` at k and fails `<` at k + 1, so it is not added twice.
        if (dk <= w2 && dk <= D(2) && dk < D(0)) add(m, q);
      }
    // A band narrower than the pixel grid may catch no pixel centre; the point's own pixel then
    // stands in, which also keeps `count` from being 0 in the divisions below.
    if (count == 0) add(cx, cy);
    const auto kk = static_cast<size_t>(k);
    // A colour value holds red in its lowest byte.
    const TColor clr = static_cast<TColor>(RoundToInt32(bytes[0] / count)) +
                       256u * static_cast<TColor>(RoundToInt32(bytes[1] / count)) +
                       65536u * static_cast<TColor>(RoundToInt32(bytes[2] / count));
    for (int32_t i = 0; i < layers && static_cast<size_t>(i) < curves.Curves.size(); ++i) {
      TCurveData& c = curves.Curves[static_cast<size_t>(i)];
      // Positions go from micrometres to metres: with d = 10 and N = 100, point 50 lies at 5e-6.
      c.X[kk] = d / N * k * 1e-6;
      c.clr[kk] = clr;
      c.Y[kk] = sum[static_cast<size_t>(i)] / count / oom[static_cast<size_t>(i)];
    }
  }
}

}  // namespace vsk

namespace vsk {

TOverSectionInfo GetOverSectionInfo(TRepresentation& View, const TSectionData& S, int32_t X, int32_t Y) {
  TOverSectionInfo info;
  info.DownXScreen = X;
  info.DownYScreen = Y;
  info.DownX1_um = S.X1;
  info.DownY1_um = S.Y1;
  info.DownX2_um = S.X2;
  info.DownY2_um = S.Y2;
  info.DownX_um = View.ScreenTo_uX(X);
  info.DownY_um = View.ScreenTo_uY(Y);
  const double a = X - View.uXToScreen(S.X1), b = Y - View.uYToScreen(S.Y1);
  const double a2 = X - View.uXToScreen(S.X2), b2 = Y - View.uYToScreen(S.Y2);
  const double d1 = std::hypot(a, b), d2 = std::hypot(a2, b2);
  const double w = View.uXToScreen(S.Width) - View.uXToScreen(0);
  // With a unit direction the cross product is the mouse's distance from the line in screen
  // pixels; the band's half-width plus 5 pixels still hits.
  if (!(w + 5 > std::fabs(a * S.EY - b * S.EX))) return info;
  // A point on an end point grabs that end point.
  if (d1 == 0) {
    info.Representation = &View;
    info.IsLeftBorder = true;
    return info;
  }
  if (d2 == 0) {
    info.Representation = &View;
    return info;
  }
  // The dot product is negative between the ends. For ends at 0 and 100 on a horizontal line, a
  // mouse at 50 gives -50 and -50 (whole line), at 3 gives -97 and -3 (end 1), at 98 gives -2 and
  // -98 (end 2).
  const double m = a * a2 + b * b2;
  if (m / d1 < -5 && m / d2 < -5) {
    info.Representation = &View;
    info.IsInbetween = true;
  } else if (std::fabs(m / d1) < 5) {
    info.Representation = &View;
  } else if (std::fabs(m / d2) < 5) {
    info.Representation = &View;
    info.IsLeftBorder = true;
  }
  return info;
}

namespace {

// Moves one end point to (f, g), snapping to the other end's axis within `bound`; false when
// the two ends would nearly meet.
bool MoveEnd(double& x, double& y, double ox, double oy, double f, double g, double bound) {
  // With the other end at 10, a drag from 12 to 9.8 with bound 0.5 lands on 10. From then on the
  // product is 0, so the end stays on the axis until the mouse is at least `bound` away.
  if ((x - ox) * (f - ox) <= 0 && std::fabs(f - ox) < bound) f = ox;
  if ((y - oy) * (g - oy) <= 0 && std::fabs(g - oy) < bound) g = oy;
  if ((f - ox) * (f - ox) + (g - oy) * (g - oy) < 0.05) return false;
  x = f;
  y = g;
  return true;
}

// Keeps a coordinate inside 0 .. limit by shifting its partner by the same amount.
void Confine(double& v, double& partner, double limit) {
  if (v < 0) {
    partner -= v;
    v = 0;
  } else if (v > limit) {
    partner += limit - v;
    v = limit;
  }
}

}  // namespace

bool SetNewScaleEndpoint(const TRepresentation& View, TSectionData& S, int32_t X, int32_t Y,
                         const TOverSectionInfo& Info, double Zoom) {
  const TSectionViewer* viewer = S.Viewer;
  const double resol = View.GetPixResol();
  const double Wd = (viewer ? viewer->PixX() : 0) * resol, Ht = (viewer ? viewer->PixY() : 0) * resol;
  const double Z = Zoom > 0 ? Zoom : 1;
  const double f = View.ScreenTo_uX(View.ClipScreenX(X)), g = View.ScreenTo_uY(View.ClipScreenY(Y));
  if (Info.IsLeftBorder) {
    if (!MoveEnd(S.X1, S.Y1, S.X2, S.Y2, f, g, 0.05 * std::min(Wd / Z, Ht / Z))) return false;
  } else if (Info.IsInbetween) {
    // Offsets are taken from the press, not from the last move, so repeated moves add up no error
    // and the line keeps its length and angle.
    double x1 = Info.DownX1_um + f - Info.DownX_um, x2 = Info.DownX2_um + f - Info.DownX_um;
    double y1 = Info.DownY1_um + g - Info.DownY_um, y2 = Info.DownY2_um + g - Info.DownY_um;
    Confine(x1, x2, Wd);
    Confine(y1, y2, Ht);
    // The second end may push the first one out again when the line does not fit the image; the
    // check below then leaves the old end points in place.
    Confine(x2, x1, Wd);
    Confine(y2, y1, Ht);
    const auto inside = [](double v, double limit) { return v >= 0 && v <= limit; };
    if (inside(x1, Wd) && inside(x2, Wd) && inside(y1, Ht) && inside(y2, Ht)) {
      S.X1 = x1;
      S.X2 = x2;
      S.Y1 = y1;
      S.Y2 = y2;
    }
  } else if (!MoveEnd(S.X2, S.Y2, S.X1, S.Y1, f, g, 0.05 * std::min(Wd, Ht))) {
    return false;
  }
  S.Update();
  return true;
}

}  // namespace vsk
