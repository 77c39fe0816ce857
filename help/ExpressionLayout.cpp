// Measuring and drawing formulas: on a painter in the pixels of its font, and canvas-free in
// SVG units. Every node has a box and a centre line, on which a parent lines its children up.
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/SpecialTokens.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/Expression.h"
#include "help/ExpressionText.h"
#include "platform/Text.h"

namespace vsk {

// --- text rules ----------------------------------------------------------------------------------

bool IsFloatNumber(std::string_view t) {
  // Takes an optional sign, digits with at most one point, and an optional exponent. "+1.5e-3",
  // ".5" and "5." pass; ".", "1e" and "1 " do not. The decimal point is fixed, independent of the
  // locale.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  // The whole text must be used up, so a number followed by anything else does not count.
  return i == t.size();
}

// The comparison is exact: "sin" matches and "Sin" does not. The last two entries are single
// characters spelled as UTF-8 bytes.
bool IsFunctionName(std::string_view t) {
  return t == "e" || t == "exp" || t == "sin" || t == "cos" || t == "ln" || t == "log" ||
         t == "\xE2\x8A\xA5" || t == "\xE2\x88\xA5";
}

// Changes only a to z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// locale plays no part.
std::string UpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace {

// A pass of measuring or drawing: what nodes measure is kept for the pass, in which the tree
// does not change, so that the repeated measuring of children by their parents costs once.
thread_local int tPassDepth = 0;
// Number of the thread's current pass. Memos in the nodes carry the number they were made under,
// so a new number makes them all stale without visiting the tree.
thread_local uint64_t tPass = 0;
// Colour for DrawTextIn. The outermost Draw sets it, and LinkUnderline and LinkUnderlineOff switch
// it around linked nodes, so a linked node colours the text of its children too.
thread_local QColor tTextColor;
// Shared by all threads, so two threads never hold the same pass number and a memo made on one
// cannot look current on another. The first pass gets 1, which leaves 0 for "no pass".
std::atomic<uint64_t> gPassCounter{0};

int Rnd(double v) {
  return static_cast<int>(std::lround(v));
}

// The length is passed on explicitly, because a string_view need not end in a null character.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The font's height in pixels; the painter's fonts are set by pixel height, point sizes are
// taken at 96 dpi.
int FontHeight(const QFont& f) {
  // Qt reports a pixel size of -1 for a font that was set in points. Such a font is converted, so
  // 12 points become 16 pixels; the result is never below 1.
  if (f.pixelSize() > 0) return f.pixelSize();
  return std::max(1, Rnd(f.pointSizeF() * 96.0 / 72.0));
}
// Inverse of FontHeight: a font of 32 pixels counts as 24 points. A point size set as a whole
// number is returned as it is.
int FontPointSize(const QFont& f) {
  if (f.pixelSize() <= 0 && f.pointSize() > 0) return f.pointSize();
  return Rnd(FontHeight(f) * 72.0 / 96.0);
}

// The metrics of a font, upright or italic, with the widths of the texts measured so far: the
// same few texts are measured again and again, and shaping them costs more than the lookup.
struct TFontMetrics {
  // Base is the font as the caller had it and serves as the key; Font is what is really measured
  // and drawn, with italics added on request.
  QFont Base;
  bool Italic = false;
  QFont Font;
  QFontMetrics Metrics{QFont()};
  // Zero marks an entry not yet used; a filled one has at least 1.
  int Height = 0;
  QHash<QString, int> Widths;

  int Width(const QString& s) {
    const auto hit = Widths.constFind(s);
    if (hit != Widths.constEnd()) return *hit;
    const int w = Metrics.horizontalAdvance(s);
    // Once 4096 texts are stored, further ones are still measured but no longer kept, which bounds
    // the memory.
    if (Widths.size() < 4096) Widths.insert(s, w);
    return w;
  }
};

// Keeps eight fonts per thread and replaces them in turn. The returned reference stays valid, but
// the next miss may refill that very entry with another font, so finish with it before asking for
// other metrics.
TFontMetrics& MetricsOf(const QFont& font, bool italic) {
  thread_local std::array<TFontMetrics, 8> entries;
  thread_local size_t next = 0;
  for (TFontMetrics& e : entries)
    if (e.Height > 0 && e.Italic == italic && e.Base == font) return e;
  TFontMetrics& e = entries[next];
  next = (next + 1) % entries.size();
  e.Base = font;
  e.Italic = italic;
  e.Font = font;
  // Asking for italic adds the slant, but asking for upright does not remove one that the font
  // already has.
  if (italic) e.Font.setItalic(true);
  e.Metrics = QFontMetrics(e.Font);
  e.Height = std::max(1, e.Metrics.height());
  // The stored widths belong to the font that just lost this entry and would be wrong for the new
  // one.
  e.Widths.clear();
  return e;
}
// Passes the font's own italic flag along, so the canvas font is measured exactly as it is set.
TFontMetrics& Metrics(const QPainter& canvas) {
  return MetricsOf(canvas.font(), canvas.font().italic());
}
int TW(const QPainter& canvas, const QString& s) {
  return Metrics(canvas).Width(s);
}
int TH(const QPainter& canvas) {
  return Metrics(canvas).Height;
}

// Sets the font height for the life of the scope.
class TFontHeightScope {
 public:
  // Keeps the old font before changing it, so nested scopes unwind in order. The height is held at
  // 1 or more because Qt refuses a pixel size of zero or less.
  TFontHeightScope(QPainter& canvas, int height) : FCanvas(canvas), FOld(canvas.font()) {
    QFont f = FOld;
    f.setPixelSize(std::max(1, height));
    canvas.setFont(f);
  }
  ~TFontHeightScope() { FCanvas.setFont(FOld); }
  // A copy would set the old font back a second time, possibly over a font set in between.
  TFontHeightScope(const TFontHeightScope&) = delete;
  TFontHeightScope& operator=(const TFontHeightScope&) = delete;

 private:
  QPainter& FCanvas;
  QFont FOld;
};

// Text in the text colour, its top-left at (x, y), clipped to the right and bottom of `clip`.
void DrawTextIn(QPainter& canvas, const QRect& clip, int x, int y, const QString& text) {
  if (text.isEmpty()) return;
  const QPen old = canvas.pen();
  canvas.setPen(tTextColor);
  // The far edges are computed from left plus width, since QRect::right() and bottom() lie one
  // pixel short of that. A start beyond the edge gives an empty rectangle instead of a negative
  // one.
  const QRect r(x, y, std::max(0, clip.left() + clip.width() - x),
                std::max(0, clip.top() + clip.height() - y));
  canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  canvas.setPen(old);
}

bool IsRootText(std::string_view text) {
  return EqualsIgnoreCase(text, "SQRT") || EqualsIgnoreCase(text, "SQR");
}
// INT is left out on purpose of the callers' sizes: they test for it separately, as the integral
// sign is measured differently.
bool IsBigOperator(std::string_view text) {
  return EqualsIgnoreCase(text, "SUM") || EqualsIgnoreCase(text, "PROD");
}

// The canvas-free measuring font, "Times New Roman" at 24 points (32 pixels).
const QFontMetrics& FreeMetrics() {
  // Built on first use in each thread and kept. The factor 4/3 turns points into pixels at 96 dpi.
  thread_local QFontMetrics metrics([] {
    QFont f(QString::fromStdString(TExpression::GetFontName()));
    f.setPixelSize(TExpression::GetFontSize() * 4 / 3);
    return f;
  }());
  return metrics;
}

}  // namespace

// Only the outermost pass takes a new number. When Draw opens a pass and Measure opens another
// inside it, the number stays, and with it everything measured so far. Relaxed ordering is enough,
// as the counter only has to yield distinct values.
TExpressionPass::TExpressionPass() {
  if (tPassDepth++ == 0) tPass = gPassCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
TExpressionPass::~TExpressionPass() {
  --tPassDepth;
}

int32_t TExpression::TextWidth(std::string_view text) {
  // Scales pixels of the measuring font to SVG units: an advance of 100 pixels gives 63.75 and
  // thus 64.
  return Rnd(0.6375 * FreeMetrics().horizontalAdvance(Q(text)));
}

// --- the measuring passes -------------------------------------------------------------------------

TExpression::TCanvasMeasure TExpression::Measure(QPainter& canvas) const {
  // A call from outside any pass gets a number of its own and so measures afresh; within a pass it
  // reuses what is there.
  TExpressionPass pass;
  const QFont& f = canvas.font();
  const QString family = f.family();
  const int height = FontHeight(f);
  const bool italic = f.italic(), bold = f.bold();
  // One node can be measured in several fonts during a pass, since scripts are measured at the
  // parent's size and again at two thirds for drawing. The memo therefore holds several entries,
  // keyed by the font properties.
  for (const TCanvasMemo& m : FCanvasMemo)
    if (m.Pass == tPass && m.Height == height && m.Italic == italic && m.Bold == bold && m.Family == family)
      return m.Value;
  const TCanvasMeasure value = DoMeasure(canvas);
  TCanvasMemo& slot = FCanvasMemo[FCanvasMemoNext];
  // The entries are reused in turn; losing one costs only a new measurement.
  FCanvasMemoNext = static_cast<uint8_t>((FCanvasMemoNext + 1) % std::size(FCanvasMemo));
  slot = {tPass, family, height, italic, bold, value};
  return value;
}

TExpression::TFreeMeasure TExpression::FreeMeasure() const {
  TExpressionPass pass;
  // One entry is enough here, as the measuring font is fixed. The pass number is stored after the
  // result, so the memo counts as current only once it is filled.
  if (FFreePass != tPass) {
    FFreeMemo = DoFreeMeasure();
    FFreePass = tPass;
  }
  return FFreeMemo;
}

TExtent TExpression::MyGetExtent(QPainter& canvas) const {
  return Measure(canvas).Extent;
}
int32_t TExpression::GetCenterLinePos(QPainter& canvas) const {
  return Measure(canvas).Center;
}
TExtent TExpression::GetExtent() const {
  return FreeMeasure().Extent;
}
int32_t TExpression::GetCenterLinePos() const {
  return FreeMeasure().Center;
}
// By default a node is drawn exactly at its position. TOpText returns more for the large symbols.
int32_t TExpression::CharShift() const {
  return 0;
}

TExtent TExpression::GetExtent(QPainter& canvas) {
  const QFont& f = canvas.font();
  // The very font of the last measurement is checked first: a pointer comparison.
  if (FLastExtentMeasured && f.isCopyOf(FLastExtentFontCopy)) return FLastExtent;
  if (FLastExtentMeasured && f.family() == FLastExtentFontName && FontPointSize(f) == FLastExtentFontSize) {
    // Keeps the equal font as the new copy, so the next call with it already succeeds at the
    // cheaper test above.
    FLastExtentFontCopy = f;
    return FLastExtent;
  }
  FLastExtent = MyGetExtent(canvas);
  FLastExtentFontName = f.family();
  FLastExtentFontSize = FontPointSize(f);
  FLastExtentFontCopy = f;
  FLastExtentMeasured = true;
  return FLastExtent;
}

void TExpression::Draw(QPainter& canvas, const QRect& drawRect, TLinkRects& linkRects) {
  TExpressionPass pass;
  // A depth of 1 means that this is the outermost call. It sets the text colour and shields the
  // caller's painter; a Draw nested in another pass must leave the current colour alone.
  if (tPassDepth == 1) {
    tTextColor = FDefaultColor;
    canvas.save();
    DoDraw(canvas, drawRect, linkRects);
    canvas.restore();
    return;
  }
  DoDraw(canvas, drawRect, linkRects);
}

// --- shared drawing steps ---------------------------------------------------------------------------

void TExpression::Line(QPainter& canvas, int x1, int y1, int x2, int y2) const {
  // The thickness follows the default font, not the canvas font, so a bar inside a small script is
  // as thick as one outside: 120 pixels give 6. A result of 0 is Qt's cosmetic pen, one pixel
  // wide.
  const int width = Rnd(FontHeight(FDefaultFont) / 20.0);
  QPen pen = canvas.pen();
  if (width >= 0) pen.setWidth(width);
  // The widened pen stays on the canvas, which is why the callers save their pen and put it back.
  canvas.setPen(pen);
  canvas.drawLine(x1, y1, x2, y2);
}

// Must be paired with LinkUnderlineOff. In between, the text colour is that of links, and the
// rectangle is recorded so that the caller can find the link under a point.
void TExpression::LinkUnderline(QPainter& canvas, const QRect& rect, TLinkRects& linkRects) {
  if (FIsExport || FLinkText.empty()) return;
  tTextColor = ToQColor(clLinkColor());
  linkRects.push_back({rect, false, FLinkText});
  const QColor dots = ToQColor(IntermediateColor(clLinkColor(), StyleColors().Panel, 0.5));
  QPen pen(dots, 1);
  // Dash lengths count in pen widths, here one pixel on and four off; the flat cap keeps the dots
  // from growing into the gaps.
  pen.setDashPattern({1, 4});
  pen.setCapStyle(Qt::FlatCap);
  canvas.setPen(pen);
  const int y = rect.top() + rect.height() - Rnd(0.1 * TH(canvas));
  canvas.drawLine(rect.left(), y, rect.left() + rect.width(), y);
  canvas.setPen(QPen(FDefaultColor, 1));
}

void TExpression::LinkUnderlineOff(QPainter&) {
  // Repeats the condition of LinkUnderline, so that a node without a link does not reset the
  // colour its linked parent has set.
  if (FIsExport || FLinkText.empty()) return;
  tTextColor = FDefaultColor;
}

void TExpression::DrawOnCenterLine(QPainter& canvas, TExpression* child, const QRect& d, int32_t ownCenter,
                                   int x, TLinkRects& linkRects) {
  if (!child) return;
  // With an own centre of 30 and a child centre of 10 the child's box starts 20 below the top of
  // d. The child is measured with the font now on the canvas, so the font must be set before the
  // call.
  const TCanvasMeasure m = child->Measure(canvas);
  child->DoDraw(canvas, QRect(x, d.top() + ownCenter - m.Center, m.Extent.cx, m.Extent.cy), linkRects);
}

// --- leaves and rows ------------------------------------------------------------------------------------

// A row is a plain node with arguments: its arguments side by side, then its text as a leaf.
TExpression::TCanvasMeasure TExpression::DoMeasure(QPainter& canvas) const {
  if (!IsRow()) {
    const bool italic = !IsNumberFunc();
    TFontMetrics& m = MetricsOf(canvas.font(), italic);
    int cx = m.Width(Q(FTextWithSpecials));
    // Slanted letters lean out of their advance width, so the box gets the width of a point extra.
    // DoDraw puts half of it in front of the text.
    if (italic) cx += m.Width(QStringLiteral("."));
    return {{cx, m.Height}, TH(canvas) / 2};
  }
  const int gap = TW(canvas, QStringLiteral(" "));
  int cx = 0, center = 0, below = 0, items = 0;
  auto add = [&](const TExpression* e) {
    if (!e) return;
    const TCanvasMeasure m = e->Measure(canvas);
    // The gap is added before each item except the first, so n items have n - 1 gaps.
    cx += m.Extent.cx + (items++ ? gap : 0);
    // The parts above and below the centre line are maximised separately. Boxes 20 high with
    // centre 10 and 30 high with centre 8 give a row of 10 + 22 = 32, higher than either.
    center = std::max(center, m.Center);
    below = std::max(below, m.Extent.cy - m.Center);
  };
  for (const auto& a : FArguments) add(a.get());
  add(TrailingLeaf());
  return {{cx, center + below}, center};
}

void TExpression::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (!IsRow()) {
    // Runs before the font is changed, because the height of the dotted line is taken from the
    // canvas font.
    LinkUnderline(canvas, d, linkRects);
    const QFont base = canvas.font();
    const bool italic = !IsNumberFunc();
    TFontMetrics& m = MetricsOf(base, italic);
    if (m.Font != base) canvas.setFont(m.Font);
    const int x = italic ? d.left() + m.Width(QStringLiteral(".")) / 2 : d.left();
    DrawTextIn(canvas, d, x, d.top(), Q(FTextWithSpecials));
    // Italic is taken away again, also from a canvas font that had it.
    if (base.italic()) {
      QFont upright = base;
      upright.setItalic(false);
      canvas.setFont(upright);
    } else if (m.Font != base) {
      canvas.setFont(base);
    }
    LinkUnderlineOff(canvas);
    return;
  }
  const int gap = TW(canvas, QStringLiteral(" "));
  // The same centre and gap as in DoMeasure have to be used, or the items would not fit the box
  // the parent has reserved.
  const int32_t center = Measure(canvas).Center;
  int x = d.left();
  auto place = [&](TExpression* e) {
    if (!e) return;
    DrawOnCenterLine(canvas, e, d, center, x, linkRects);
    x += e->Measure(canvas).Extent.cx + gap;
  };
  for (auto& a : FArguments) place(a.get());
  place(TrailingLeaf());
}

std::string TExpression::MeasuringText() const {
  // In export mode the tokens appear as their characters, so the replaced text is already what
  // will be seen.
  if (FIsExport) return FTextWithSpecials;
  // Character entities of help pages count as one letter of about their width.
  std::string out;
  for (size_t i = 0; i < FPlainText.size(); ++i) {
    if (FPlainText[i] == '&') {
      const size_t end = FPlainText.find(';', i);
      // An "&" without a ";" behind it is no entity and is counted as an ordinary character.
      if (end != std::string::npos) {
        const std::string_view name = std::string_view(FPlainText).substr(i + 1, end - i - 1);
        // Names starting with g or i count as a narrow letter, and names like "omega", with o
        // first and e third, as two letters. "&alpha;+1" is thus measured as "a+1".
        if (!name.empty() && (name[0] == 'g' || name[0] == 'i'))
          out += 'i';
        else if (name.size() >= 3 && name[0] == 'o' && name[2] == 'e')
          out += "st";
        else
          out += 'a';
        // Jumps to the ";", which the loop's own increment then passes over.
        i = end;
        continue;
      }
    }
    out += FPlainText[i];
  }
  return out;
}

TExpression::TFreeMeasure TExpression::DoFreeMeasure() const {
  // Every leaf is 22 units high with its centre at 8, whatever its text; only the width depends on
  // the letters.
  if (!IsRow()) return {{TextWidth(MeasuringText()), 22}, 8};
  const int gap = TextWidth(" ");
  int w = 0, center = 0, below = 0, items = 0;
  auto add = [&](const TExpression* e) {
    if (!e) return;
    const TFreeMeasure m = e->FreeMeasure();
    w += m.Extent.cx + (items++ ? gap : 0);
    center = std::max(center, m.Center);
    below = std::max(below, m.Extent.cy - m.Center);
  };
  for (const auto& a : FArguments) add(a.get());
  add(TrailingLeaf());
  return {{w, center + below}, center};
}

// --- operator symbols ----------------------------------------------------------------------------------

bool TOpText::IsRoot() const {
  return IsRootText(FPlainText);
}
// Finds the expression under the root as the first argument of FArgument, so that the sign can
// take its height. The result is borrowed from that node's list; it is null without an argument
// node or without arguments.
const TExpression* TOpText::Radicand() const {
  if (!FArgument) return nullptr;
  const auto args = FArgument->Arguments();
  return args.empty() ? nullptr : args[0].get();
}

// Gives the characters that a painter draws, whereas the SVG form may use entities. A token text
// comes from FTextWithSpecials, where the tokens are already replaced.
std::string TOpText::Symbol() const {
  const std::string& p = FPlainText;
  if (p == "//") return "/";
  if (p == "-") return std::string(kMinusSign);
  if (p == "*") return {};
  if (p == "/*") return "*";
  if (p == ">=") return "\xE2\x89\xA5";
  if (p == "<=") return "\xE2\x89\xA4";
  if (p == "<>") return "\xE2\x89\xA0";
  if (EqualsIgnoreCase(p, "SUM")) return "\xE2\x88\x91";
  if (EqualsIgnoreCase(p, "PROD")) return "\xE2\x88\x8F";
  if (EqualsIgnoreCase(p, "INT")) return "\xE2\x88\xAB";
  if (p.find('%') != std::string::npos) return FTextWithSpecials;
  return p;
}

TExpression::TCanvasMeasure TOpText::DoMeasure(QPainter& canvas) const {
  const std::string& p = FPlainText;
  const int th = TH(canvas);
  // For a line height of 20, a sum or product sign is 24 high with its centre at 11, an integral
  // sign 32 high with its centre at 16, and an ordinary operator 20 high with its centre at 10.
  if (IsBigOperator(p)) return {{Rnd(1.4 * TW(canvas, "Z")), Rnd(1.2 * th)}, Rnd(0.55 * th)};
  if (EqualsIgnoreCase(p, "INT")) return {{Rnd(1.4 * TW(canvas, "Z")), Rnd(1.6 * th)}, Rnd(0.8 * th)};
  if (IsRoot()) {
    // The root sign is exactly as high as what stands under it and is centred at half that height.
    const int cy = CanvasOf(Radicand(), canvas).Extent.cy;
    return {{TW(canvas, "Z"), cy}, cy / 2};
  }
  // Symbols are measured by a plain character of like width: the minus sign by "+", the relations
  // by ">". The invisible "*" still takes half a point, which leaves a hair's breadth between the
  // factors.
  int w;
  if (p == "-")
    w = TW(canvas, "+");
  else if (p == "//")
    w = TW(canvas, "/");
  else if (p == "*")
    w = TW(canvas, ".") / 2;
  else if (p == "/*")
    w = TW(canvas, "*");
  else if (p == ">=" || p == "<=" || p == "<>")
    w = TW(canvas, ">");
  else if (p.find('%') != std::string::npos)
    w = TW(canvas, Q(FTextWithSpecials));
  else
    w = TW(canvas, Q(p));
  return {{w, th}, th / 2};
}

void TOpText::DrawRootSign(QPainter& canvas, const QRect& d) const {
  const int c = Measure(canvas).Center;
  const int t = Rnd(std::abs(FontHeight(FDefaultFont)) / 30.0);
  const TEdges e(d);
  const int xc = (e.L + e.R) / 2;
  const QPointF p0(e.L + d.width() / 4, e.T + c), p1(xc, e.B);
  const double len = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
  // The unit vector along the short downstroke. If both ends coincide it points straight down,
  // which avoids a division by zero.
  const QPointF u = len > 0 ? (p1 - p0) / len : QPointF(0, 1);
  // A point one seventh of the way up the long stroke, where the inner edge of the sign is
  // anchored.
  const QPoint q(xc + Rnd((e.R - xc) / 7.0), e.B + Rnd((e.T - e.B) / 7.0));
  const double m = p0.y() - t - q.y();
  // The sideways step that belongs to the vertical distance m along the downstroke, so the inner
  // edge runs parallel to the outer one. A horizontal stroke would divide by zero and gets no
  // step.
  const double slope = u.y() != 0 ? m * u.x() / u.y() : 0;
  // Goes along the outer edge to the top right and back along the inner one. With edges 0, 0, 28
  // and 42, centre 21 and t = 1, the outer edge is (7,21), (14,42), (28,0); the inner one returns
  // over (27,0), (15,34) and (11,20) to (0,20) and (0,21).
  const QPoint pts[8] = {
      p0.toPoint(),
      p1.toPoint(),
      QPoint(e.R, e.T),
      QPoint(e.R - t, e.T),
      QPoint(Rnd(q.x() - 2 * t * u.x()), Rnd(q.y() - 2 * t * u.y())),
      QPoint(q.x() + Rnd(slope), q.y() + Rnd(m)),
      QPoint(e.L, e.T + c - t),
      QPoint(e.L, e.T + c),
  };
  canvas.save();
  canvas.setPen(QPen(FDefaultColor, 1));
  canvas.setBrush(FDefaultColor);
  canvas.drawPolygon(pts, 8);
  canvas.restore();
}

void TOpText::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  LinkUnderline(canvas, d, linkRects);
  if (IsRoot()) {
    DrawRootSign(canvas, d);
  } else if (EqualsIgnoreCase(FPlainText, "INT")) {
    const QFont old = canvas.font();
    QFont f = old;
    // The integral sign is drawn half as large again as the text. Only the drawing font changes;
    // the box was measured by DoMeasure with the normal one.
    f.setPixelSize(std::max(1, Rnd(1.5 * FontHeight(old))));
    canvas.setFont(f);
    DrawTextIn(canvas, d, d.left() + Rnd(0.4 * d.width()), d.top() + Rnd(0.1 * d.height()), Q(Symbol()));
    canvas.setFont(old);
  } else {
    DrawTextIn(canvas, d, d.left(), d.top(), Q(Symbol()));
  }
  LinkUnderlineOff(canvas);
}

TExpression::TFreeMeasure TOpText::DoFreeMeasure() const {
  const std::string& p = FPlainText;
  int w;
  if (IsBigOperator(p))
    w = Rnd(3.0 * TextWidth("Z"));
  else if (EqualsIgnoreCase(p, "INT"))
    w = Rnd(0.5 * TextWidth("Z"));
  else if (IsRoot())
    w = TextWidth("Z") / 2;
  else {
    if (p == "-")
      w = TextWidth("+");
    else if (p == "//")
      w = TextWidth(".");
    else if (p == "*")
      w = TextWidth(".") / 2;
    else if (p == "/*")
      w = TextWidth("*");
    else if (p == ">=" || p == "<=")
      w = TextWidth(">");
    else if (p.find('%') != std::string::npos)
      w = TextWidth(FTextWithSpecials);
    else
      w = TextWidth(p);
    w += TextWidth(" ");
  }
  // On help pages the box is twice as wide as the symbol and its space. The SVG methods count on
  // that when they shift the operator by a quarter of its box or halve it.
  if (!FIsExport) w *= 2;
  int h = 22, c = 8;
  if (IsBigOperator(p) || EqualsIgnoreCase(p, "INT")) h = 26, c = 14;
  // The root sign takes the height of its radicand but keeps the centre of a text line.
  if (IsRoot()) h = FreeOf(Radicand()).Extent.cy;
  return {{w, h}, c};
}

// Lowers the large symbols when MakeSVGGroup writes their position. Neither the box nor the centre
// line changes, so the neighbours stay where they are.
int32_t TOpText::CharShift() const {
  if (EqualsIgnoreCase(FPlainText, "INT")) return 10;
  if (IsBigOperator(FPlainText)) return 6;
  return 0;
}

// --- brackets ----------------------------------------------------------------------------------------------

TExpression::TCanvasMeasure TBracket::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas);
  // The factor applies to both brackets together and includes their spacing. With an argument 100
  // wide and round brackets 10 wide each, the box is 126: the argument starts at 12 and the
  // closing bracket at 112.
  const double f = FBracketType == btAngle ? 0.8 : 1.3;
  // Height and centre are those of the argument, so brackets never move a formula off its line.
  return {{a.Extent.cx + Rnd(f * TW(canvas, Q(BraChar() + CketChar()))), a.Extent.cy}, a.Center};
}

void TBracket::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return;
  }
  const double k = FBracketType == btAngle ? 0.7 : 1.2;
  const int x = d.left() + Rnd(k * TW(canvas, Q(BraChar())));
  const int32_t center = Measure(canvas).Center;
  DrawOnCenterLine(canvas, Arg(0), d, center, x, linkRects);
  // Taken before the larger font is set below, since the argument was drawn in the normal one and
  // must be measured in it.
  const int right = x + CanvasOf(Arg(0), canvas).Extent.cx;
  const TEdges e(d);
  TFontHeightScope big(canvas, Rnd(1.1 * FontHeight(canvas.font())));
  if (FBracketType == btRound) {
    // The glyphs are stretched to 1.2 times the box and start a fifth above it, so they overshoot
    // at the top and end level with the bottom.
    const int h = Rnd(1.2 * d.height()), top = e.T - Rnd(0.2 * d.height());
    const QPen old = canvas.pen();
    canvas.setPen(tTextColor);
    StretchOut(canvas, e.L, top, h, QStringLiteral("("));
    StretchOut(canvas, right, top, h, QStringLiteral(")"));
    canvas.setPen(old);
    return;
  }
  // The other types are drawn as lines scaled to the enlarged font. For a height of 40 the pen is
  // 2 wide, the arms are 8 long and the inset at top and bottom is 4.
  const int p = TH(canvas) / 20;
  const int ch = TH(canvas);
  const int a = Rnd(0.2 * ch), v = Rnd(0.1 * ch);
  const int xl = e.L + p / 2 + 1;
  const QPen old = canvas.pen();
  canvas.setPen(QPen(FDefaultColor, p));
  if (FBracketType == btSquare) {
    const QPoint left[4] = {{xl + a, e.T + v}, {xl, e.T + v}, {xl, e.B - v - p}, {xl + a, e.B - v - p}};
    const QPoint rightPts[4] = {
        {right, e.T + v}, {right + a, e.T + v}, {right + a, e.B - v - p}, {right, e.B - v - p}};
    canvas.drawPolyline(left, 4);
    canvas.drawPolyline(rightPts, 4);
  } else {
    const int yc = (e.T + e.B) / 2;
    const QPoint left[3] = {{xl + a, e.T + v}, {xl, yc}, {xl + a, e.B - v}};
    const QPoint rightPts[3] = {{right, e.T + v}, {right + a, yc}, {right, e.B - v}};
    canvas.drawPolyline(left, 3);
    canvas.drawPolyline(rightPts, 3);
  }
  canvas.setPen(old);
}

TExpression::TFreeMeasure TBracket::DoFreeMeasure() const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  const TFreeMeasure a = FreeOf(Arg(0));
  // Both sides are given the width of the opening bracket. DoSVGGroup starts the argument after
  // that same width.
  return {{a.Extent.cx + 2 * TextWidth(BraChar()), a.Extent.cy}, a.Center};
}

// --- binary operators -------------------------------------------------------------------------------------

TExpression::TCanvasMeasure TBinaryOp::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBinary Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas),
                       o = CanvasOf(OpExp(), canvas);
  int cx = a.Extent.cx + o.Extent.cx + b.Extent.cx;
  // An unwritten multiplication sets its factors close together; the other operators get a space
  // on both sides. DoDraw must choose its gap by the same test.
  if (FOperator != "*") cx += 2 * TW(canvas, QStringLiteral(" "));
  // Only the operands decide height and centre. An operator taller than both would reach beyond
  // the box.
  const int c = std::max(a.Center, b.Center);
  return {{cx, c + std::max(a.Extent.cy - a.Center, b.Extent.cy - b.Center)}, c};
}

void TBinaryOp::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBinary Compiling Error");
    return;
  }
  LinkUnderline(canvas, d, linkRects);
  const int gap = FOperator == "*" ? 0 : TW(canvas, QStringLiteral(" "));
  const int32_t center = Measure(canvas).Center;
  int x = d.left();
  DrawOnCenterLine(canvas, Arg(0), d, center, x, linkRects);
  x += CanvasOf(Arg(0), canvas).Extent.cx + gap;
  DrawOnCenterLine(canvas, OpExp(), d, center, x, linkRects);
  x += CanvasOf(OpExp(), canvas).Extent.cx + gap;
  DrawOnCenterLine(canvas, Arg(1), d, center, x, linkRects);
  LinkUnderlineOff(canvas);
}

TExpression::TFreeMeasure TBinaryOp::DoFreeMeasure() const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBinary Compiling Error");
    return {};
  }
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1)), o = FreeOf(OpExp());
  const int c = std::max(a.Center, b.Center);
  // A single space covers both sides here, because DoSVGGroup puts half of it before the operator
  // and half behind.
  return {{a.Extent.cx + o.Extent.cx + b.Extent.cx + TextWidth(" "),
           c + std::max(a.Extent.cy - a.Center, b.Extent.cy - b.Center)},
          c};
}

// --- scripts
// -------------------------------------------------------------------------------------------------

TExpression::TCanvasMeasure TSubSup::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSup Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  const int cx = a.Extent.cx + Rnd(2.0 / 3 * b.Extent.cx);
  // The script counts at two thirds of its size and starts from half the height of the base. For
  // base and script 30 high that is max(30, 20 + 15) = 35; a superscript lowers the centre by 30 /
  // 6 = 5, so the base ends exactly at the bottom of the box.
  const int cy = std::max(a.Extent.cy, Rnd(2.0 / 3 * b.Extent.cy) + a.Extent.cy / 2);
  return {{cx, cy}, a.Center + (FOperator == "^" ? Rnd(b.Extent.cy / 6.0) : 0)};
}

void TSubSup::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSup Compiling Error");
    return;
  }
  LinkUnderline(canvas, d, linkRects);
  // Centre and base are measured before the font shrinks, because the box in d was computed with
  // the normal font.
  const int32_t center = Measure(canvas).Center;
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas);
  const int baseTop = d.top() + center - a.Center;
  DrawOnCenterLine(canvas, Arg(0), d, center, d.left(), linkRects);
  if (Arg(1)) {
    TFontHeightScope small(canvas, Rnd(2.0 / 3 * FontHeight(canvas.font())));
    // Measured anew in the small font: glyph widths do not shrink by exactly two thirds, and this
    // is the size actually drawn.
    const TExtent s = CanvasOf(Arg(1), canvas).Extent;
    // A superscript sits at the top of the box, while a subscript ends level with the bottom of
    // the base.
    const int top = FOperator == "^" ? d.top() : baseTop + a.Extent.cy - s.cy;
    DrawAt(Arg(1), canvas, QRect(d.left() + a.Extent.cx, top, s.cx, s.cy), linkRects);
  }
  LinkUnderlineOff(canvas);
}

TExpression::TFreeMeasure TSubSup::DoFreeMeasure() const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSup Compiling Error");
    return {};
  }
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1));
  const bool sup = FOperator == "^";
  // Scripts are half size in SVG, so half the width and a quarter of the height are added. For two
  // parts 22 high the box is 27 high, and the centre of a superscripted base drops by 5.
  return {{a.Extent.cx + b.Extent.cx / 2 + (sup ? TextWidth(".") / 2 : 0), a.Extent.cy + b.Extent.cy / 4},
          a.Center + (sup ? b.Extent.cy / 4 : 0)};
}

TExpression::TCanvasMeasure TSubSupRev::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSupRev Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  const int cx = a.Extent.cx + Rnd(2.0 / 3 * b.Extent.cx);
  const int cy = std::max(a.Extent.cy, Rnd(2.0 / 3 * b.Extent.cy) + a.Extent.cy / 2);
  // The centre comes from the font's line height and not from the base, as it does in TSubSup.
  return {{cx, cy}, TH(canvas) / 2 + (FOperator == "!^" ? Rnd(b.Extent.cy / 6.0) : 0)};
}

void TSubSupRev::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSupRev Compiling Error");
    return;
  }
  LinkUnderline(canvas, d, linkRects);
  const int32_t center = Measure(canvas).Center;
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), s = CanvasOf(Arg(1), canvas);
  DrawOnCenterLine(canvas, Arg(0), d, center, d.left() + Rnd(2.0 / 3 * s.Extent.cx), linkRects);
  // The vertical middle of the base as drawn. A left superscript's rectangle ends there and a left
  // subscript's begins there.
  const int yc = d.top() + center - a.Center + a.Extent.cy / 2;
  if (Arg(1)) {
    TFontHeightScope small(canvas, Rnd(2.0 / 3 * FontHeight(canvas.font())));
    const int top = FOperator == "!^" ? yc - s.Extent.cy : yc;
    DrawAt(Arg(1), canvas, QRect(d.left(), top, s.Extent.cx, s.Extent.cy), linkRects);
  }
  LinkUnderlineOff(canvas);
}

// The first argument is the base here too, as on a canvas.
TExpression::TFreeMeasure TSubSupRev::DoFreeMeasure() const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TSubSupRev Compiling Error");
    return {};
  }
  const TFreeMeasure base = FreeOf(Arg(0)), s = FreeOf(Arg(1));
  const bool sup = FOperator == "!^";
  // The 8 is the centre of a text line as leaves report it, regardless of the base.
  return {
      {base.Extent.cx + s.Extent.cx / 2 + (sup ? 0 : TextWidth(".") / 2), base.Extent.cy + s.Extent.cy / 4},
      8 + (sup ? s.Extent.cy / 4 : 0)};
}

// --- integrals, sums and products
// ----------------------------------------------------------------------------

TExpression::TCanvasMeasure TIntSum::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 3) return {};
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas),
                       c = CanvasOf(Arg(2), canvas), o = CanvasOf(OpExp(), canvas);
  // The limits are counted at full width here, although they are drawn at two thirds, so the
  // column has some room to spare.
  const int cx = std::max({o.Extent.cx, a.Extent.cx, b.Extent.cx}) + c.Extent.cx;
  // For a line height of 20 throughout and a sum sign of 24 with centre 11, the limits take 27
  // together and the box is 51 high. The centre is 13 + 11 = 24, below the upper limit and in the
  // middle of the sign.
  const int cy = std::max(c.Extent.cy, Rnd(2.0 * (a.Extent.cy + b.Extent.cy) / 3) + o.Extent.cy);
  return {{cx, cy}, std::max(c.Center, Rnd(2.0 * b.Extent.cy / 3) + o.Center)};
}

void TIntSum::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 3) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return;
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas),
                       o = CanvasOf(OpExp(), canvas);
  const int32_t center = Measure(canvas).Center;
  const int g = o.Extent.cx;
  const int la = Rnd(2.0 / 3 * a.Extent.cx), lb = Rnd(2.0 / 3 * b.Extent.cx);
  // Half the width of the column, with the limits at their drawn size. For a sign 30 wide and
  // limits of 40 below and 20 above, l is 20: the sign starts at 5, the lower limit at 0, the
  // upper at 10 and the body at 40.
  const int l = std::max({la, lb, g}) / 2;
  DrawOnCenterLine(canvas, OpExp(), d, center, d.left() + l - g / 2, linkRects);
  {
    // The block ends the small font before the body is drawn, which has to be in the normal size
    // again.
    TFontHeightScope small(canvas, Rnd(2.0 / 3 * FontHeight(canvas.font())));
    if (Arg(0))
      DrawAt(Arg(0), canvas,
             QRect(d.left() + l - la / 2, d.top() + center - o.Center + o.Extent.cy, la,
                   Rnd(2.0 / 3 * a.Extent.cy)),
             linkRects);
    if (Arg(1)) {
      const int hb = Rnd(2.0 / 3 * b.Extent.cy);
      // The integral sign leans to the right, so its upper limit is moved along by 0.4 of the
      // sign's width.
      const int shift = EqualsIgnoreCase(FOperator, "INT") ? Rnd(0.4 * g) : 0;
      DrawAt(Arg(1), canvas, QRect(d.left() + l - lb / 2 + shift, d.top() + center - o.Center - hb, lb, hb),
             linkRects);
    }
  }
  DrawOnCenterLine(canvas, Arg(2), d, center, d.left() + 2 * l, linkRects);
}

TExpression::TFreeMeasure TIntSum::DoFreeMeasure() const {
  if (ArgCount() != 3) return {};
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1)), c = FreeOf(Arg(2)), o = FreeOf(OpExp());
  // The centre is pushed down by half the height of the upper limit, since that is drawn at half
  // size above the sign.
  return {{std::max({o.Extent.cx, a.Extent.cx, b.Extent.cx}) + c.Extent.cx,
           std::max(c.Extent.cy, Rnd(2.0 * (a.Extent.cy + b.Extent.cy + o.Extent.cy) / 3))},
          std::max(o.Center, c.Center) + b.Extent.cy / 2};
}

// --- fractions
// ------------------------------------------------------------------------------------------------------

TExpression::TCanvasMeasure TOverOp::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TOverOp Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  const int th = TH(canvas);
  // A quarter of a line separates the parts, half of it above the bar and half below. With a line
  // height of 32 the bar lies 4 under the numerator, and that is also the centre, so the bar meets
  // the signs beside the fraction.
  return {{std::max(a.Extent.cx, b.Extent.cx) + TW(canvas, QStringLiteral(" ")),
           a.Extent.cy + b.Extent.cy + th / 4},
          a.Extent.cy + th / 8};
}

void TOverOp::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return;
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  const int th = TH(canvas);
  if (Arg(0))
    DrawAt(Arg(0), canvas, QRect(d.left() + (d.width() - a.Extent.cx) / 2, d.top(), a.Extent.cx, a.Extent.cy),
           linkRects);
  const int y = d.top() + a.Extent.cy + th / 8;
  // The pen is saved here because Line leaves its own width on the canvas.
  const QPen old = canvas.pen();
  canvas.setPen(QPen(FDefaultColor, 1));
  Line(canvas, d.left(), y, d.left() + d.width(), y);
  canvas.setPen(old);
  if (Arg(1))
    DrawAt(Arg(1), canvas,
           QRect(d.left() + (d.width() - b.Extent.cx) / 2, y + th / 8, b.Extent.cx, b.Extent.cy), linkRects);
}

TExpression::TFreeMeasure TOverOp::DoFreeMeasure() const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TOverOp Compiling Error");
    return {};
  }
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1));
  // The extra 5 and the bar at 2 are the distances that DoSVGGroup uses to place the parts.
  return {{std::max(a.Extent.cx, b.Extent.cx) + TextWidth(" "), a.Extent.cy + b.Extent.cy + 5},
          a.Extent.cy + 2};
}

// --- functions, prefixes and roots
// -------------------------------------------------------------------------------

bool TMonaryOp::IsRoot() const {
  // The operator has to be a real operator node: a plain leaf that happens to contain "sqrt" is
  // not a root and gets no bar.
  return OpExp() && dynamic_cast<const TOpText*>(OpExp()) && IsRootText(OpExp()->PlainText());
}

TExpression::TCanvasMeasure TMonaryOp::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TMonary Compiling Error");
    return {};
  }
  const TCanvasMeasure o = CanvasOf(OpExp(), canvas), a = CanvasOf(Arg(0), canvas);
  const int space = TW(canvas, QStringLiteral(" "));
  int cx = o.Extent.cx + a.Extent.cx + space;
  int cy = std::max(o.Center, a.Center) + std::max(o.Extent.cy - o.Center, a.Extent.cy - a.Center);
  if (IsRoot()) {
    // A root is a fifth higher and one space wider. The centre is not changed, so the added height
    // lies at the bottom of the box.
    cy = Rnd(1.2 * cy);
    cx += space;
  }
  return {{cx, cy}, std::max(a.Center, o.Center)};
}

void TMonaryOp::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return;
  }
  const int32_t center = Measure(canvas).Center;
  const TCanvasMeasure o = CanvasOf(OpExp(), canvas);
  DrawOnCenterLine(canvas, OpExp(), d, center, d.left(), linkRects);
  DrawOnCenterLine(canvas, Arg(0), d, center, d.left() + o.Extent.cx + TW(canvas, QStringLiteral(" ")),
                   linkRects);
  if (IsRoot()) {
    const QPen old = canvas.pen();
    canvas.setPen(QPen(FDefaultColor, 1));
    // The bar runs along the top of the box from the right edge of the sign to the end.
    Line(canvas, d.left() + o.Extent.cx, d.top(), d.left() + d.width(), d.top());
    canvas.setPen(old);
  }
}

TExpression::TFreeMeasure TMonaryOp::DoFreeMeasure() const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TMonary Compiling Error");
    return {};
  }
  const TFreeMeasure o = FreeOf(OpExp()), a = FreeOf(Arg(0));
  int h = std::max(o.Center, a.Center) + std::max(o.Extent.cy - o.Center, a.Extent.cy - a.Center);
  if (IsRoot()) h = Rnd(1.2 * h);
  // The half space matches the offset at which DoSVGGroup places the argument.
  return {{a.Extent.cx + o.Extent.cx + TextWidth(" ") / 2, h}, std::max(a.Center, o.Center)};
}

// --- line breaks
// ------------------------------------------------------------------------------------------------------

TExpression::TCanvasMeasure TNewLine::DoMeasure(QPainter& canvas) const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TNewLine Compiling Error");
    return {};
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  const int th = TH(canvas);
  // Half a line separates the two lines, and the centre lies in the middle of that gap: for a line
  // height of 32 the gap is 16 and the centre is 8 below the first line.
  return {{std::max(a.Extent.cx, b.Extent.cx) + TW(canvas, QStringLiteral(" ")),
           a.Extent.cy + b.Extent.cy + th / 2},
          a.Extent.cy + th / 4};
}

void TNewLine::DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TNewLine Compiling Error");
    return;
  }
  const TCanvasMeasure a = CanvasOf(Arg(0), canvas), b = CanvasOf(Arg(1), canvas);
  if (Arg(0))
    DrawAt(Arg(0), canvas, QRect(d.left() + (d.width() - a.Extent.cx) / 2, d.top(), a.Extent.cx, a.Extent.cy),
           linkRects);
  if (Arg(1))
    DrawAt(Arg(1), canvas,
           QRect(d.left() + (d.width() - b.Extent.cx) / 2, d.top() + a.Extent.cy + TH(canvas) / 2,
                 b.Extent.cx, b.Extent.cy),
           linkRects);
}

TExpression::TFreeMeasure TNewLine::DoFreeMeasure() const {
  if (ArgCount() != 2) {
    ShowErrorMessageHack("TNewLine Compiling Error");
    return {};
  }
  const TFreeMeasure a = FreeOf(Arg(0)), b = FreeOf(Arg(1));
  // The 11 units are the line distance in DoSVGGroup, and the centre at 5 is about the middle of
  // them.
  return {{std::max(a.Extent.cx, b.Extent.cx) + TextWidth(" "), a.Extent.cy + b.Extent.cy + 11},
          a.Extent.cy + 5};
}

// --- the bitmap export
// ----------------------------------------------------------------------------------------------

QImage TExpression::GetAsBitmap() {
  // Export mode keeps link colours, dotted lines and link rectangles out of the picture, and it
  // ends with the scope even if drawing throws.
  struct TExportScope {
    TExpression& Root;
    explicit TExportScope(TExpression& root) : Root(root) { Root.SetIsExport(true); }
    ~TExportScope() { Root.SetIsExport(false); }
  } exportMode(*this);
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(120);
  // The thickness of bars and root signs comes from the default font and not from the painter, so
  // both need the same 120 pixels; bars are then 6 wide.
  SetDefaultFont(font, Qt::black);
  // Measuring needs a painter and a painter needs a device, but the size of the real bitmap is
  // known only after measuring. One pixel will do, and the block ends this painter before the next
  // begins.
  QImage probe(1, 1, QImage::Format_RGB32);
  TExtent extent;
  {
    QPainter p(&probe);
    p.setFont(font);
    // Measures directly and passes by the extent kept by GetExtent, which may stem from another
    // mode.
    extent = MyGetExtent(p);
  }
  // An empty formula still gives one pixel, since an image of size zero is null and cannot be
  // painted on.
  QImage bitmap(std::max(1, extent.cx), std::max(1, extent.cy), QImage::Format_RGB32);
  // A new QImage has undefined contents, so the background must be filled before anything is
  // drawn.
  bitmap.fill(Qt::white);
  QPainter p(&bitmap);
  p.setFont(font);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  TLinkRects discarded;
  Draw(p, QRect(0, 0, extent.cx, extent.cy), discarded);
  return bitmap;
}

}  // namespace vsk
