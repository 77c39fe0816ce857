/*
 * Builds a game pad out of computed polygons and surrounds it with docks, one per active path,
 * that take draggable frames. The polygon table feeds both the path list and an SVG text; the
 * panel then makes a dock with a collector for the active paths and places the docks from the
 * paths' centres. Hovering a path, a dock or a docked frame sets one selected ident, and the next
 * paint draws a connector from that dock to its path. Drags over a path are handed to the
 * collector of its dock. The docks "LT" and "RT" share one collector, which is why many methods
 * treat these two idents apart. The paths must have been plotted before a connector can be drawn.
 */
#include "app/gui/GamePadPanel.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"

namespace vsk {

namespace {

using TPoints = std::vector<TPathPoint>;

// Red sits in the lowest byte of a TColor, so this is an orange, #FFA020 as Hex would write it.
constexpr TColor kConnectorColor = 0x20A0FF;
constexpr const char* kFontFamily = "Liberation Sans";
// Marks the widgets of docked frames whose mouse entries the panel watches.
constexpr const char* kHookProperty = "vskPadDockHook";

// The points run once round without repeating the first one; the users of the list join the last
// point to the first.
TPoints Ellipse(double cx, double cy, double rx, double ry, int n = 48) {
  TPoints p;
  p.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return p;
}

TPoints Circle(double cx, double cy, double r) {
  return Ellipse(cx, cy, r, r);
}

// Corner cutting of a closed polygon: every pass replaces each edge by its points at one and
// three quarters.
TPoints Smooth(TPoints p, int passes) {
  for (int k = 0; k < passes; ++k) {
    TPoints q;
    q.reserve(2 * p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const TPathPoint& a = p[i];
      // The modulo joins the last point to the first. An edge from (0, 0) to (4, 0) gives (1, 0)
      // and (3, 0), so every pass doubles the number of points and the old corners vanish.
      const TPathPoint& b = p[(i + 1) % p.size()];
      q.push_back({0.75 * a.x + 0.25 * b.x, 0.75 * a.y + 0.25 * b.y});
      q.push_back({0.25 * a.x + 0.75 * b.x, 0.25 * a.y + 0.75 * b.y});
    }
    p = std::move(q);
  }
  return p;
}

// The rounding grows with the side instead of having a fixed radius: each pass leaves the middle
// half of a side straight, so after three passes an eighth remains. A side of 0.46 keeps about
// 0.06, and the four corners become 32 points.
TPoints RoundRect(double l, double t, double r, double b) {
  return Smooth({{l, t}, {r, t}, {r, b}, {l, b}}, 3);
}

// The same shape on the other half of the pad.
TPoints Mirrored(const TPoints& p) {
  // Negating x turns the direction of travel round; reading the points backwards turns it back, so
  // both halves run the same way.
  TPoints q(p.rbegin(), p.rend());
  for (TPathPoint& v : q) v.x = -v.x;
  return q;
}

// A double-headed arrow along x (horizontal) or y, centred on (cx, cy).
TPoints DoubleArrow(double cx, double cy, double half, bool horizontal) {
  // Half the thickness of the shaft, the length of a head and half the width of a head. A half
  // length must exceed the head length, or the two heads would overlap.
  const double w = 0.009, head = 0.028, hw = 0.026;
  const TPoints along = {{-half, 0},         {-half + head, -hw}, {-half + head, -w}, {half - head, -w},
                         {half - head, -hw}, {half, 0},           {half - head, hw},  {half - head, w},
                         {-half + head, w},  {-half + head, hw}};
  TPoints p;
  // The outline is laid out along x; swapping the two coordinates turns it upright.
  for (const TPathPoint& v : along)
    p.push_back(horizontal ? TPathPoint{cx + v.x, cy + v.y} : TPathPoint{cx + v.y, cy + v.x});
  return p;
}

// A triangle pointing from (cx, cy) in the direction (dx, dy).
TPoints Arrow(double cx, double cy, double dx, double dy, double size) {
  // The normal of the direction, which has to be a unit vector for the size to hold. With (0, -1)
  // and size 0.02 the tip lies 0.02 above the centre and the base 0.012 below it, reaching 0.016
  // to either side.
  const double nx = -dy, ny = dx;
  return {{cx + dx * size, cy + dy * size},
          {cx - dx * size * 0.6 + nx * size * 0.8, cy - dy * size * 0.6 + ny * size * 0.8},
          {cx - dx * size * 0.6 - nx * size * 0.8, cy - dy * size * 0.6 - ny * size * 0.8}};
}

TPoints BodyOutline() {
  // The right half from the top of the middle round to the bottom of it; the left half mirrors
  // it.
  const TPoints right = {{0.0, -0.42}, {0.3, -0.44}, {0.62, -0.46}, {0.82, -0.38}, {0.92, -0.2},
                         {0.98, 0.1},  {1.0, 0.42},  {0.95, 0.6},   {0.82, 0.66},  {0.68, 0.6},
                         {0.56, 0.42}, {0.44, 0.32}, {0.22, 0.3},   {0.0, 0.3}};
  TPoints all = right;
  // Both ends of the right half lie on the middle line and are left out here, as a mirrored copy
  // would double them. The 14 points get 12 mirrored ones, walked from the bottom back to the top
  // so that the outline stays one closed loop.
  for (size_t i = right.size() - 2; i >= 1; --i) all.push_back({-right[i].x, right[i].y});
  return Smooth(all, 3);
}

std::string Hex(TColor c) {
  char s[8];
  // SVG wants red first while a TColor has it in the low byte: 0x0095E4 becomes "#E49500". The
  // seven characters and the terminating null fill the buffer exactly.
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return s;
}

QString Q(const char* s) {
  return QString::fromUtf8(s);
}

// The dock's rectangle in buffer pixels.
QRect Scaled(const QRect& r, int aa) {
  // Scales the width and height rather than the right and bottom edges: QRect::right() is left +
  // width - 1, and multiplying that would lose pixels.
  return QRect(r.left() * aa, r.top() * aa, r.width() * aa, r.height() * aa);
}

// A small drawing can bring the computed height down to 0, so it is held at one pixel or more.
void SetFont(QPainter& canvas, int height, bool bold, TColor color) {
  canvas.setFont(FontOfCellHeight(Q(kFontFamily), std::max(1, height), bold));
  SetPen(canvas, color);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

THMIControllerPaths::THMIControllerPaths() {
  struct TDef {
    const char* Name;
    TColor Fill, PenColor;
    // The panel gives an active path a dock; the others are decoration such as the body and the
    // arrows on the direction pad.
    bool Active;
    float RelPenWidth;
    TPoints Points;
  };
  // Drawn in units of three path units: the pad comes out half a unit high and two thirds wide,
  // so that the captions (a thirtieth of a path unit high) read well beside it. The centres of
  // the left stick, the right stick, the direction pad and the face buttons, their distance
  // from the buttons' middle and their radius:
  const double lsx = -0.52, lsy = -0.14, rsx = 0.26, rsy = 0.1, dpx = -0.26, dpy = 0.1, bx = 0.52, by = -0.14;
  const double bd = 0.12, br = 0.07;
  const TPoints leftFront =
      Smooth({{-0.86, -0.3}, {-0.8, -0.5}, {-0.6, -0.58}, {-0.3, -0.54}, {-0.22, -0.4}}, 3);
  const TPoints lb = RoundRect(-0.8, -0.62, -0.34, -0.52);
  const TPoints lt = RoundRect(-0.72, -0.8, -0.44, -0.65);
  // Later polygons paint over earlier ones in the SVG, so the body comes before the disks and the
  // disks before the sticks and buttons on them. The names are the idents by which docks, captions
  // and glows are looked up.
  std::vector<TDef> defs = {
      {"LeftFront", 0x282828, 0x000000, false, 0.004f, leftFront},
      {"RightFront", 0x282828, 0x000000, false, 0.004f, Mirrored(leftFront)},
      {"Body", 0x1A1A1A, 0x000000, false, 0.004f, BodyOutline()},
      {"RightControls", 0x333333, 0x000000, false, 0.004f, Circle(bx, by, 0.22)},
      {"LeftControlsBK", 0x333333, 0x000000, false, 0.004f, Circle(lsx, lsy, 0.17)},
      {"POVDisk", 0x000000, 0x000000, false, 0.004f, Circle(dpx, dpy, 0.15)},
      {"LeftStick", 0x000000, 0x000000, true, 0.004f, Circle(lsx, lsy, 0.1)},
      {"LB", 0x000000, 0x646464, true, 0.003f, lb},
      {"LT", 0x000000, 0x646464, true, 0.003f, lt},
      {"Back", 0x000000, 0x646464, true, 0.003f, Circle(-0.15, -0.16, 0.04)},
      {"RightStick", 0x000000, 0x000000, true, 0.004f, Circle(rsx, rsy, 0.1)},
      {"RB", 0x000000, 0x646464, true, 0.003f, Mirrored(lb)},
      {"RT", 0x000000, 0x646464, true, 0.003f, Mirrored(lt)},
      {"Start", 0x000000, 0x646464, true, 0.003f, Circle(0.15, -0.16, 0.04)},
      {"POVNorthSouth", 0x1A1A1A, 0x646464, true, 0.003f,
       RoundRect(dpx - 0.036, dpy - 0.13, dpx + 0.036, dpy + 0.13)},
      {"NorthArrow", 0x999999, 0x000000, false, 0.002f, Arrow(dpx, dpy - 0.095, 0, -1, 0.02)},
      {"POVEastWest", 0x1A1A1A, 0x646464, true, 0.003f,
       RoundRect(dpx - 0.13, dpy - 0.036, dpx + 0.13, dpy + 0.036)},
      {"YButton", 0x0095E4, 0x000000, true, 0.003f, Circle(bx, by - bd, br)},
      {"BButton", 0x0000FF, 0x000000, true, 0.003f, Circle(bx + bd, by, br)},
      {"XButton", 0xFF0000, 0x000000, true, 0.003f, Circle(bx - bd, by, br)},
      {"Mode", 0x000000, 0x646464, false, 0.003f, Circle(0, -0.3, 0.055)},
      {"AButton", 0x00FF00, 0x000000, true, 0.003f, Circle(bx, by + bd, br)},
      {"BackArrow", 0x999999, 0x000000, false, 0.002f, Arrow(-0.155, -0.16, -1, 0, 0.02)},
      {"StartArrow", 0x999999, 0x000000, false, 0.002f, Arrow(0.155, -0.16, 1, 0, 0.02)},
      {"LeftLeftRight", 0x999999, 0x000000, true, 0.002f, DoubleArrow(lsx, lsy + 0.135, 0.08, true)},
      {"LeftUpDown", 0x999999, 0x000000, true, 0.002f, DoubleArrow(lsx - 0.135, lsy, 0.08, false)},
      {"RightLeftRight", 0x999999, 0x000000, true, 0.002f, DoubleArrow(rsx, rsy + 0.135, 0.08, true)},
      {"RightUpDown", 0x999999, 0x000000, true, 0.002f, DoubleArrow(rsx + 0.135, rsy, 0.08, false)},
      {"EastArrow", 0x999999, 0x000000, false, 0.002f, Arrow(dpx + 0.095, dpy, 1, 0, 0.02)},
      {"SouthArrow", 0x999999, 0x000000, false, 0.002f, Arrow(dpx, dpy + 0.095, 0, 1, 0.02)},
      {"WestArrow", 0x999999, 0x000000, false, 0.002f, Arrow(dpx - 0.095, dpy, -1, 0, 0.02)},
  };
  // The view box is in path units, after the division by three: the body reaches 1.0 / 3 = 0.333
  // sideways and the triggers -0.8 / 3 = -0.267 upwards, so both fit inside it.
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-0.35 -0.28 0.7 0.5\">\n";
  constexpr double kUnit = 1.0 / 3;
  for (TDef& d : defs) {
    // Scaled in place and before both uses, so that the path list and the SVG text get the same
    // coordinates. The pen width shrinks along with them, 0.004 to about 0.0013.
    for (TPathPoint& p : d.Points) p.x *= kUnit, p.y *= kUnit;
    d.RelPenWidth = static_cast<float>(d.RelPenWidth * kUnit);
    AddPath(d.Name, d.RelPenWidth, d.PenColor, Qt::SolidPattern, d.Fill, d.Active, d.Points);
    svg += "  <polygon id=\"" + std::string(d.Name) + "\" fill=\"" + Hex(d.Fill) + "\" stroke=\"" +
           Hex(d.PenColor) + "\" stroke-width=\"" + std::to_string(d.RelPenWidth) + "\" points=\"";
    for (size_t i = 0; i < d.Points.size(); ++i) {
      char xy[48];
      std::snprintf(xy, sizeof xy, "%s%.4f,%.4f", i ? " " : "", d.Points[i].x, d.Points[i].y);
      svg += xy;
    }
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  SetSourceText(std::move(svg));
}

// ---------------------------------------------------------------------------------------------

TSingleCollectorPanel::TSingleCollectorPanel(QWidget* parent) : TCollectorPanel(parent) {}

// An exact match is needed. The panel sets the type from the control's row, and a path without a
// row gets dfitNone.
bool TSingleCollectorPanel::AcceptInteractionType(TDragFrameInteractionType type) const {
  return type == FAcceptedInteractionType;
}

TDragFrame* TSingleCollectorPanel::GetDockedFrame() const {
  // The add method below lets in one frame at a time, so the first item is the docked frame.
  return FItems.empty() ? nullptr : FItems.front();
}

void TSingleCollectorPanel::InternAddDragFrame(TDragFrame* frame) {
  if (!frame) return;
  // The flag covers the time in which a frame is being added, when the item list may not show it
  // yet. A refused frame is taken over all the same: it is hidden and deleted later, from the
  // event loop, because callers further up may still be using it.
  if (FBlockReentryAdd || GetDockedFrame()) {
    // One frame only: a second copy (a layout string naming several frames) is let go.
    frame->hide();
    frame->deleteLater();
    return;
  }
  // Resets the flag on leaving the method, so the callback below runs under its protection too.
  const QScopedValueRollback block(FBlockReentryAdd, true);
  TCollectorPanel::InternAddDragFrame(frame);
  // Has to come before the alignment: the panel's handler reads the frame's height as the height
  // of the docks, and a frame that already fills the collector would report the collector's height
  // instead.
  if (FOnAdd) FOnAdd(this, frame);
  // The frame fills the collector, in front of the group that only names it.
  frame->setParent(this);
  // The frame paints its own background in the colour of the collector's view, which hides the
  // group lying behind it.
  QPalette pal = frame->palette();
  pal.setColor(QPalette::Window, MainTarget()->viewport()->palette().color(QPalette::Window));
  frame->setPalette(pal);
  frame->setAutoFillBackground(true);
  SetAlign(frame, alClient);
  // QWidget::setParent hides the widget, so it has to be shown again.
  frame->show();
  frame->raise();
  AlignControls(this);
}

// An occupied collector refuses before the base class is asked, and so does one that is offered
// something other than a frame.
bool TSingleCollectorPanel::DropTargetDragOver(TControlDragObject* source) {
  return !GetDockedFrame() && qobject_cast<TFrameDropObject*>(source) &&
         TCollectorPanel::DropTargetDragOver(source);
}

void TSingleCollectorPanel::DropTargetDragDrop(TControlDragObject* source) {
  // Tests again, so that a drop without a matching drag-over cannot bring in a second frame.
  if (!GetDockedFrame() && qobject_cast<TFrameDropObject*>(source))
    TCollectorPanel::DropTargetDragDrop(source);
}

// Puts the frame back above the group and lets it fill the collector again once a drag is over. An
// empty collector is left alone.
void TSingleCollectorPanel::RaiseDockedFrame() {
  if (TDragFrame* f = GetDockedFrame()) {
    f->raise();
    AlignControls(this);
  }
}

// ---------------------------------------------------------------------------------------------

QString TDockSite::GetGroupName() const {
  // A dock without a collector or without groups has an empty group name, which draws as nothing.
  if (!FCollectorPanel || FCollectorPanel->Groups().empty()) return {};
  return FCollectorPanel->Groups().front()->Caption();
}

void TDockSite::SetReservedText(const QString& value) {
  FReservedText = value;
  // The text itself is the switch: a non-empty one reserves the dock, an empty one frees it.
  SetIsReserved(!value.isEmpty());
}

void TDockSite::SetIsReserved(bool value) {
  FIsReserved = value;
  if (!FCollectorPanel) return;
  FCollectorPanel->setVisible(!value);
  // A reserved dock takes nothing, and shows no drop area during drags.
  FCollectorPanel->SetAllowDrop(!value);
}

// ---------------------------------------------------------------------------------------------

TDockSite* THMIControllerInterface::DockSite(std::string_view ident) const {
  // Returns null for an ident that no dock has, such as that of an inactive path; callers test for
  // it.
  for (const auto& d : FDockSites)
    if (d->AssociatedPath() && d->AssociatedPath()->Name() == ident) return d.get();
  return nullptr;
}

QString THMIControllerInterface::SaveCfgAsString() const {
  // One line per dock, in the order of the docks and without a name, so a dock lacking a collector
  // still writes an empty line to keep the later ones in place. "LT" and "RT" share a collector
  // and both write its configuration.
  std::vector<std::string> lines;
  for (const auto& d : FDockSites)
    lines.push_back(d->CollectorPanel() ? d->CollectorPanel()->SaveCfgAsString().toStdString()
                                        : std::string());
  return QString::fromStdString(JoinAssignmentLines(lines));
}

void THMIControllerInterface::LoadCfgFromString(const QString& config) {
  const std::vector<std::string> lines = SplitAssignmentLines(config.toStdString());
  // Lines are matched to docks by position alone. Surplus lines are ignored, and with 3 lines the
  // docks from the fourth on are not loaded.
  const size_t n = std::min(lines.size(), FDockSites.size());
  for (size_t i = 0; i < n; ++i)
    if (TSingleCollectorPanel* c = FDockSites[i]->CollectorPanel())
      c->LoadCfgFromString(QString::fromStdString(lines[i]));
}

void THMIControllerInterface::ClearDocks() {
  for (const auto& d : FDockSites)
    if (TSingleCollectorPanel* c = d->CollectorPanel()) c->LoadCfgFromString(QString());
}

void THMIControllerInterface::DrawToCanvas(QPainter& canvas, const QRect& drawRect, int antiAlias) {
  THMIControllerPaths::DrawToCanvas(canvas, drawRect, antiAlias);
  const int scale = Scale();
  // The font heights below are fractions of the scale, so without a positive one there is nothing
  // to draw.
  if (scale <= 0) return;
  for (const TPadControl& c : PadControls()) {
    // Also keeps a divisor of 0 away from the division below.
    if (!c.LabelOnPad || c.FontDivisor <= 0) continue;
    const TPath* p = ItemsByIdent(c.Ident);
    if (!p) continue;
    SetFont(canvas, scale / c.FontDivisor, c.Bold, IntermedCol(p->BrushColor(), c.LabelColor, 0.5f));
    DrawCenteredText(canvas, c.Ident, Q(c.Caption));
  }

  const int aa = antiAlias;
  // At a scale of 600 the captions are 20 buffer pixels high. The metrics below must be taken
  // after this call, as they measure the font it sets.
  SetFont(canvas, scale / 30, false, clWhite);
  SetPen(canvas, clWhite, aa);
  canvas.setBrush(Qt::NoBrush);
  const QFontMetrics fm(canvas.font());
  for (const auto& d : FDockSites) {
    // Dock rectangles are in widget pixels and the canvas is antiAlias times larger, so the
    // rectangle and all distances here are multiplied by that factor.
    const QRect r = Scaled(d->BoundsRect(), aa);
    const int textTop = r.top() - 4 * aa - fm.height();
    TextOut(canvas, r.left(), textTop, d->Caption());
    const QString group = d->GetGroupName();
    // The dock's caption starts at its left edge, and the group's name ends at its right edge.
    TextOut(canvas, r.left() + r.width() - fm.horizontalAdvance(group), textTop, group);
    if (d->Ident() == "RT") continue;  // its frame is the one of "LT", framed there
    canvas.setBrush(Qt::NoBrush);
    // The outline stands two widget pixels outside the dock. The -1 makes up for drawRect, which
    // draws a rectangle's right and bottom lines one pixel beyond it.
    canvas.drawRect(r.adjusted(-2 * aa, -2 * aa, 2 * aa - 1, 2 * aa - 1));
    if (d->IsReserved()) {
      canvas.drawLine(r.topLeft(), r.bottomRight());
      canvas.drawLine(r.bottomLeft(), r.topRight());
      canvas.drawText(r, Qt::AlignCenter | Qt::TextDontClip,
                      QStringLiteral("Reserved: ") + d->ReservedText());
    }
  }

  canvas.setBrush(Qt::SolidPattern);
  if (FSelectedIdent.empty()) return;
  ConnectSelected(canvas, drawRect, aa, FSelectedIdent);
  // The triggers share one dock frame, so selecting either connects both of them to it.
  if (FSelectedIdent == "RT") ConnectSelected(canvas, drawRect, aa, "LT");
  if (FSelectedIdent == "LT") ConnectSelected(canvas, drawRect, aa, "RT");
}

// Draws the line from the dock out to a vertical run near the edge of the drawing, along it to the
// height of the path, and back in to the path, with a disk at both ends. All coordinates are
// buffer pixels.
void THMIControllerInterface::ConnectSelected(QPainter& canvas, const QRect& drawRect, int aa,
                                              std::string_view ident) {
  const TDockSite* dock = DockSite(ident);
  const TPath* path = dock ? dock->AssociatedPath() : nullptr;
  // The plotted points come from drawing the pad, so a path that has not been drawn gets no
  // connector.
  if (!path || path->Plotted().empty() || !FOnGetConnector) return;
  const QPoint start = FOnGetConnector(ident);
  const bool right = dock->Orientation() == dsoRight;
  const int margin = right ? drawRect.left() + drawRect.width() - FConnectorMargin * aa
                           : drawRect.left() + FConnectorMargin * aa;
  int edge = path->Plotted().front().x();
  // Finds the path's outermost x on the side of its dock; the line ends 8 widget pixels short of
  // it and does not cover the control.
  for (const QPoint& q : path->Plotted()) edge = right ? std::max(edge, q.x()) : std::min(edge, q.x());
  const int endX = right ? edge + 8 * aa : edge - 8 * aa;
  const int endY = path->Center().y();
  // The corners are cut at 45° over a third of the horizontal run beside them, and never over
  // more than the vertical run allows.
  int c1 = std::abs(margin - start.x()) / 3, c2 = std::abs(endX - margin) / 3;
  const int rise = std::abs(endY - start.y());
  // Shrinks both cuts in proportion when they do not fit one above the other. Cuts of 100 and 200
  // with a rise of 150 give f = 0.5 and become 50 and 100. Limiting the second to what the first
  // leaves keeps the line from doubling back.
  if (c1 + c2 > rise) {
    const double f = c1 + c2 > 0 ? static_cast<double>(rise) / (c1 + c2) : 0;
    c1 = static_cast<int>(c1 * f);
    c2 = rise - c1 < static_cast<int>(c2 * f) ? rise - c1 : static_cast<int>(c2 * f);
  }
  const int out = right ? 1 : -1;            // from the dock towards the margin
  const int up = endY < start.y() ? -1 : 1;  // from the dock towards the path
  // For a left dock with start (360, 400), margin 60, end (660, 250) and cuts of 50 and 100, the
  // points are (360, 400), (110, 400), (60, 350), (60, 350), (160, 250) and (660, 250): here the
  // two cuts use up the whole vertical run.
  const std::vector<QPoint> line = {start,
                                    {margin - out * c1, start.y()},
                                    {margin, start.y() + up * c1},
                                    {margin, endY - up * c2},
                                    {margin - out * c2, endY},
                                    {endX, endY}};
  QPen pen(ToQColor(kConnectorColor));
  pen.setWidth(3 * aa);
  pen.setJoinStyle(Qt::RoundJoin);
  canvas.setPen(pen);
  canvas.setBrush(ToQColor(kConnectorColor));
  canvas.drawPolyline(line.data(), static_cast<int>(line.size()));
  const int r = 4 * aa;
  canvas.drawEllipse(start, r, r);
  canvas.drawEllipse(QPoint(endX, endY), r, r);
}

// The font follows the scale passed in, not the one of the whole pad. LabelOnPad is not asked, so
// a caption left off the pad does appear in the detail.
void THMIControllerInterface::DrawDetailToCanvas(QPainter& canvas, const QRect& drawRect,
                                                 std::string_view ident, double scale) {
  THMIControllerPaths::DrawDetailToCanvas(canvas, drawRect, ident, scale);
  const TPadControl* c = FindPadControl(ident);
  const TPath* p = ItemsByIdent(ident);
  if (!c || !p || c->FontDivisor <= 0) return;
  SetFont(canvas, static_cast<int>(scale / c->FontDivisor), c->Bold,
          IntermedCol(p->BrushColor(), c->LabelColor, 0.5f));
  DrawDetailCenteredText(canvas, ident, Q(c->Caption), drawRect);
}

// ---------------------------------------------------------------------------------------------

THMIPanel::THMIPanel(QWidget* parent, const TBasePathsClass& basePathsClass)
    : TBasePathPanel(parent, basePathsClass) {
  // Not aligned: the panel sizes itself to its docks instead of filling its parent.
  if (parent) parent->removeEventFilter(this);
  // Null when the paths class is not a controller one. The panel then has no docks, and its
  // methods test for that.
  FInterface = dynamic_cast<THMIControllerInterface*>(&BasePaths());
  FOldGlow.assign(static_cast<size_t>(Count()), 0.0f);
  setAcceptDrops(true);
  SetBackgroundColor(0x202020);
  SetOutlineColor(0xA0A0A0);
  if (!FInterface) return;
  FInterface->SetOnGetConnector([this](std::string_view ident) { return GetConnector(ident); });
  FInterface->SetConnectorMargin(30);

  // The two lists run in parallel, and so do the places worked out from them: index i is the same
  // control in all three.
  std::vector<TPath*> active;
  std::vector<double> centreX;
  for (int32_t i = 0; i < Count(); ++i)
    if (TPath* p = BasePaths().Items(i); p->Active()) {
      active.push_back(p);
      centreX.push_back(p->CX());
    }
  const std::vector<TDockPlace> places = DockPlaces(centreX);
  for (size_t i = 0; i < active.size(); ++i) {
    auto dock = std::make_unique<TDockSite>();
    dock->FAssociatedPath = active[i];
    dock->FOrientation = places[i].Orientation;
    dock->FLine = places[i].Line;
    (places[i].Orientation == dsoLeft ? FNumLeftPanels : FNumRightPanels)++;
    // The panel owns the collector as its parent, while the dock, owned by the interface, just
    // refers to it.
    auto* collector = new TSingleCollectorPanel(this);
    collector->setObjectName(QString::fromStdString(active[i]->Name()));
    dock->FCollectorPanel = collector;
    // A path without a row still gets a dock: it is captioned with the path's name, accepts
    // dfitNone and is not reserved.
    const TPadControl* row = FindPadControl(active[i]->Name());
    collector->SetAcceptedInteractionType(row ? row->InteractionType : dfitNone);
    dock->FCaption = row ? Q(row->Caption) : QString::fromStdString(active[i]->Name());
    // The mouse enters the collector's inner target as a widget of its own, so both are watched.
    collector->installEventFilter(this);
    collector->MainTarget()->installEventFilter(this);
    collector->SetOnAccept([this](QObject* s) { Accepted(s); });
    collector->SetOnAdd([this](QObject* s, TDragFrame* f) { Add(s, f); });
    collector->SetOnStartedDragging([this](QObject* s) { StartedDragging(s); });
    collector->SetOnStoppedDragging([this](QObject* s) { StoppedDragging(s); });
    collector->show();
    // Has to follow show(), since it hides the collector of a reserved dock.
    dock->SetReservedText(row ? Q(row->ReservedText) : QString());
    FInterface->FDockSites.push_back(std::move(dock));
  }
  FNumPanels = static_cast<int32_t>(FInterface->FDockSites.size());
  // Both triggers carry one frame: the right one's dock shows the left one's collector.
  TDockSite* lt = FInterface->DockSite("LT");
  TDockSite* rt = FInterface->DockSite("RT");
  if (lt && rt && rt->FCollectorPanel) {
    // The right dock's own collector is deleted before its pointer is replaced, or it would stay
    // behind as an unused child of the panel.
    delete rt->FCollectorPanel.data();
    rt->FCollectorPanel = lt->FCollectorPanel;
  }
  // Set before the docks are arranged, because their rectangles are computed from this height and
  // the margin.
  SetHeadRegionHeight(400);
  FDockPanelMargin = 15;
  ArrangeDocks();
}

// Left to the QWidget destructor, the collectors would go after this class's members, though their
// callbacks still point to the panel.
THMIPanel::~THMIPanel() {
  // The collectors go while the panel still answers their events.
  for (TSingleCollectorPanel* c : findChildren<TSingleCollectorPanel*>(Qt::FindDirectChildrenOnly)) delete c;
}

int32_t THMIPanel::TextHeight() const {
  return QFontMetrics(font()).height();
}

QRect THMIPanel::DockRect(TDockSiteOrientation orientation, int32_t line) const {
  TDockGeometry g;
  g.Margin = FDockPanelMargin;
  g.DockHeight = FDockPanelHeight;
  g.TextHeight = TextHeight();
  g.HeadRegionHeight = HeadRegionHeight();
  g.PanelWidth = width();
  g.ConnectorMargin = FInterface ? FInterface->ConnectorMargin() : 0;
  return vsk::DockRect(g, {orientation, line});
}

// Works out all rectangles first and moves the collectors afterwards. It runs again whenever the
// width or the height of a docked frame changes.
void THMIPanel::ArrangeDocks() {
  if (!FInterface) return;
  int bottom = 50;
  for (const auto& d : FInterface->FDockSites) {
    d->FBoundsRect = DockRect(d->FOrientation, d->FLine);
    if (d->Ident() == "LT") {
      const QRect l = DockRect(dsoLeft, d->FLine), r = DockRect(dsoRight, d->FLine);
      // The shared dock spans both columns. With 300 wide docks at x 50 and x 650 it runs from 50
      // to 949, which makes it 900 wide.
      d->FBoundsRect = QRect(QPoint(l.left(), l.top()), QPoint(r.right(), l.bottom()));
    }
    bottom = std::max(bottom, d->FBoundsRect.top() + d->FBoundsRect.height());
  }
  for (const auto& d : FInterface->FDockSites) {
    TSingleCollectorPanel* c = d->CollectorPanel();
    // "RT" holds the collector of "LT"; placing it here would squeeze the shared collector into
    // the right column.
    if (!c || d->Ident() == "RT") continue;
    if (d->IsReserved()) {
      c->hide();
      c->setGeometry(0, 0, 0, 0);
    } else {
      c->setGeometry(d->FBoundsRect);
    }
  }
  // A change of size brings a resize event, which arranges the docks once more with the new width.
  // That second pass asks for the same size, Qt sends no further event, and the recursion ends.
  resize(1000, bottom + 20);
  update();
}

TSingleCollectorPanel* THMIPanel::GetCollectorPanel(std::string_view ident) const {
  const TDockSite* d = FInterface ? FInterface->DockSite(ident) : nullptr;
  return d ? d->CollectorPanel() : nullptr;
}

QPoint THMIPanel::GetConnector(std::string_view ident) const {
  const TDockSite* d = FInterface ? FInterface->DockSite(ident) : nullptr;
  if (!d) return {0, 0};
  TDockGeometry g;
  g.ConnectorMargin = FInterface->ConnectorMargin();
  // The dock's stored bounds are passed in, so just the connector margin is filled in. The result
  // is scaled to buffer pixels, which ConnectSelected works in.
  const QPoint p = DockConnector(g, d->Place(), d->BoundsRect());
  return p * AntiAliasing();
}

TDockSite* THMIPanel::DockOfCollector(const QObject* collector) const {
  if (!FInterface || !collector) return nullptr;
  // For the shared collector this finds whichever trigger's dock comes first. The connectors come
  // out the same, as selecting one trigger draws both.
  for (const auto& d : FInterface->FDockSites)
    if (d->CollectorPanel() == collector) return d.get();
  return nullptr;
}

void THMIPanel::Select(std::string ident) {
  // An unchanged selection returns early, so the many mouse events over one control cause no
  // repaint. An empty ident means that nothing is selected.
  if (!FInterface || FInterface->SelectedIdent() == ident) return;
  FInterface->SetSelectedIdent(std::move(ident));
  update();
}

void THMIPanel::OverChanged() {
  Select(OverPath() ? OverPath()->Name() : std::string());
}

void THMIPanel::PnlMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y) {
  TBasePaths& paths = BasePaths();
  // The glows are saved before the base class handles the move, so that they can be put back
  // during a drag. Both bounds are tested because the list was sized once, in the constructor.
  for (int32_t i = 0; i < Count() && i < static_cast<int32_t>(FOldGlow.size()); ++i)
    FOldGlow[i] = paths.Items(i)->Glow();
  TBasePathPanel::PnlMouseMove(buttons, modifiers, x, y);
  // No hover glow while a frame is dragged: the docks that would take it glow instead.
  if (FIsDragging)
    for (int32_t i = 0; i < Count() && i < static_cast<int32_t>(FOldGlow.size()); ++i)
      paths.Items(i)->SetGlow(FOldGlow[i]);
  // Carries the glow of one trigger over to the other. If both glow, the right one wins: 0.2 on
  // "LT" and 0.8 on "RT" end as 0.8 on both.
  if (paths.GetGlow("RT") > 0) paths.SetGlow("LT", paths.GetGlow("RT"));
  if (paths.GetGlow("LT") > 0) paths.SetGlow("RT", paths.GetGlow("LT"));
}

void THMIPanel::resizeEvent(QResizeEvent* event) {
  TBasePathPanel::resizeEvent(event);
  ArrangeDocks();
}

void THMIPanel::enterEvent(QEnterEvent* event) {
  TBasePathPanel::enterEvent(event);
  Select({});
}

void THMIPanel::leaveEvent(QEvent* event) {
  TBasePathPanel::leaveEvent(event);
  Select({});
}

void THMIPanel::PnlMouseEnter(QObject* sender) {
  // The sender may lie deep inside a docked frame, so the parents are climbed up to the nearest
  // collector. Without one the selection stays as it is.
  for (QObject* o = sender; o; o = o->parent())
    if (auto* c = qobject_cast<TSingleCollectorPanel*>(o)) {
      if (const TDockSite* d = DockOfCollector(c)) Select(d->Ident());
      return;
    }
}

void THMIPanel::HookFrame(QWidget* w) {
  w->setProperty(kHookProperty, true);
  w->installEventFilter(this);
  // Reaches the children that exist when the frame is docked; a widget created in it later is not
  // watched.
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) HookFrame(child);
}

void THMIPanel::Add(QObject*, TDragFrame* frame) {
  // All docks share one height, that of the frame added last, so docking a frame can move the
  // docks below it.
  FDockPanelHeight = frame->height();
  HookFrame(frame);
  ArrangeDocks();
}

void THMIPanel::Accepted(QObject* sender) {
  if (const TDockSite* d = DockOfCollector(sender)) Select(d->Ident());
}

void THMIPanel::StartedDragging(QObject* sender) {
  if (!FInterface) return;
  // Lights the path of each dock with this collector, which means both triggers for the shared
  // one.
  for (const auto& d : FInterface->FDockSites)
    if (d->CollectorPanel() == sender && d->AssociatedPath()) d->AssociatedPath()->SetGlow(1);
  SetBlockBlink(false);
  FIsDragging = true;
  update();
}

void THMIPanel::StoppedDragging(QObject* sender) {
  // Cleared first, so that hover glows work again from the next mouse move on.
  FIsDragging = false;
  if (FInterface)
    for (const auto& d : FInterface->FDockSites)
      if (d->CollectorPanel() == sender && d->AssociatedPath()) d->AssociatedPath()->SetGlow(0);
  if (auto* c = qobject_cast<TSingleCollectorPanel*>(sender)) c->RaiseDockedFrame();
  Select({});
  update();
}

bool THMIPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t == QEvent::Enter || t == QEvent::Leave) {
    // Entering a dock selects its control and leaving it clears the selection; inside a
    // docked frame, moving between its controls keeps the dock's control selected.
    if (t == QEvent::Enter || watched->property(kHookProperty).toBool())
      PnlMouseEnter(watched);
    else
      Select({});
  }
  // The events are just observed here; whether they go on to the widget is up to the base class.
  return TBasePathPanel::eventFilter(watched, event);
}

bool THMIPanel::DropTargetDragOver(const QPoint& pos, TControlDragObject* source) {
  // Qt sends no mouse moves during a drag, so the position is fed in by hand to find the path
  // under it. It has to be in the panel's coordinates.
  PnlMouseMove(Qt::NoButton, Qt::NoModifier, pos.x(), pos.y());
  // Reset first, so that no dock from an earlier position remains as the target. It may be set
  // even when the answer is false; it counts only after a true one.
  FDropTo = nullptr;
  const TPath* over = OverPath();
  if (const TDockSite* d = over && FInterface ? FInterface->DockSite(over->Name()) : nullptr)
    FDropTo = d->CollectorPanel();
  auto* fd = qobject_cast<TFrameDropObject*>(source);
  // The dock must be empty with its drop area showing, and the dragged object must be a main
  // frame.
  return FDropTo && !FDropTo->GetDockedFrame() && FDropTo->DropTarget()->isVisible() && fd && fd->Frame() &&
         fd->Frame()->IsMain();
}

void THMIPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Taking the entry keeps the move events coming; they decide.
  if (TControlDragObject::FromMimeData(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void THMIPanel::dragMoveEvent(QDragMoveEvent* event) {
  TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
  if (source && DropTargetDragOver(event->position().toPoint(), source))
    event->acceptProposedAction();
  else
    event->ignore();
}

void THMIPanel::dragLeaveEvent(QDragLeaveEvent* event) {
  FDropTo = nullptr;
  TBasePathPanel::dragLeaveEvent(event);
}

void THMIPanel::dropEvent(QDropEvent* event) {
  TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
  // Asks again for the place of the drop itself. This call also sets FDropTo, and a true result
  // guarantees that it is not null below.
  if (!source || !DropTargetDragOver(event->position().toPoint(), source)) {
    event->ignore();
    return;
  }
  FDropTo->DropTargetDragDrop(source);
  event->acceptProposedAction();
}

}  // namespace vsk
