/*
 * Builds the focus slider's picture once, in its constructor, in two forms: the list of paths kept
 * by the base class and an SVG text written from that list. Small helpers compute the outlines in
 * relative coordinates, with y growing downwards and the picture spanning −0.5 to 0.5 by −0.315 to
 * 0.315. The constructor adds them in drawing order, so a later path covers an earlier one. It
 * then reads the finished list back to write the SVG, which therefore repeats the same shapes,
 * colours and widths.
 */
#include "foundation/draw/FocusPaths.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace vsk {

namespace {

using TPoints = std::vector<TPathPoint>;

// 64 points from the rightmost one, clockwise on the screen.
TPoints Ellipse(double cx, double cy, double rx, double ry) {
  TPoints p;
  for (int i = 0; i < 64; ++i) {
    // The angle stops one step short of the full turn, so the first point isn't repeated. Step 16
    // is a quarter turn and gives (cx, cy + ry), the lowest point on the screen.
    const double a = 2 * std::numbers::pi * i / 64;
    p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return p;
}

// Height shared by the knob and both end buttons, which keeps their centres on one horizontal
// line.
constexpr double kKnobY = -0.0583;
constexpr double kScaleTop = 0.261, kScaleBase = 0.268, kTickHalf = 0.004;

// The scale's base line with ticks hanging down at the given positions, outer ones first.
TPoints ScaleOutline(bool allTicks) {
  const double left = -0.418, right = 0.388, outerDepth = 0.315;
  TPoints p = {{left - kTickHalf, kScaleTop},
               {right + kTickHalf, kScaleTop},
               {right + kTickHalf, outerDepth},
               {right - kTickHalf, outerDepth},
               {right - kTickHalf, kScaleBase}};
  // The outline returns along the base from right to left, so the inner ticks must be listed in
  // falling x. Any other order would make the outline cross itself.
  if (allTicks) {
    const struct { double x, depth; } inner[] = {{0.188, 0.284}, {-0.015, 0.293}, {-0.218, 0.284}};
    for (const auto& t : inner) {
      p.push_back({t.x + kTickHalf, kScaleBase});
      p.push_back({t.x + kTickHalf, t.depth});
      p.push_back({t.x - kTickHalf, t.depth});
      p.push_back({t.x - kTickHalf, kScaleBase});
    }
  }
  p.push_back({left + kTickHalf, kScaleBase});
  p.push_back({left + kTickHalf, outerDepth});
  p.push_back({left - kTickHalf, outerDepth});
  return p;
}

// A horizontal arrow: tip, head corners and shaft; dir −1 points left.
TPoints HorizontalArrow(double tipX, double tailX, int dir) {
  // Multiplying by dir puts the head's back edge behind the tip on either side: tip −0.125 with
  // dir −1 gives −0.095, tip 0.033 with dir 1 gives 0.003.
  const double head = tipX - dir * 0.030, top = -0.098, bottom = -0.019, s0 = -0.0705, s1 = -0.0465;
  const double mid = (top + bottom) / 2;
  return {{tipX, mid}, {head, top}, {head, s0}, {tailX, s0}, {tailX, s1}, {head, s1}, {head, bottom}};
}

// A plus sign filling the box: the mark of the large end button.
TPoints Plus(double l, double r, double t, double b) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, h = 0.008;
  return {{cx - h, t}, {cx + h, t}, {cx + h, cy - h}, {r, cy - h}, {r, cy + h}, {cx + h, cy + h},
          {cx + h, b}, {cx - h, b}, {cx - h, cy + h}, {l, cy + h}, {l, cy - h}, {cx - h, cy - h}};
}

// A minus bar across the box, traced with the plus sign's twelve points.
TPoints Minus(double l, double r, double t, double b) {
  // Only the four corners shape the bar. The other eight points lie on its straight long edges,
  // six points running right along the top and six back along the bottom.
  const double cy = (t + b) / 2, h = 0.008, cx = (l + r) / 2;
  return {{l, cy - h}, {cx - h, cy - h}, {cx, cy - h},     {cx + h, cy - h}, {r - h, cy - h},  {r, cy - h},
          {r, cy + h}, {r - h, cy + h},  {cx + h, cy + h}, {cx, cy + h},     {cx - h, cy + h}, {l, cy + h}};
}

std::string Hex(TColor c) {
  // Eight bytes hold "#", six digits and the closing zero. The padding to two digits matters:
  // black must become "#000000".
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

}  // namespace

TFocusPaths::TFocusPaths() {
  // Pen widths use the same relative unit as the points. At the SVG's 1000 pixels per unit, kThin
  // is about 2.3 pixels and kBold about 3.5.
  constexpr float kThin = 0.0023330785f, kBold = 0.0034996176f, kMark = 0.0012576575f, kArrow = 0.0013973974f;
  const Qt::BrushStyle solid = Qt::SolidPattern;
  AddPath("noScale", kThin, 0x5D5D5D, solid, 0xFFFFFF, false, ScaleOutline(false));
  // The shaft starts at the knob's centre height. The slider, added later, covers it down to about
  // 0.151, and the tip at 0.250 stops just above the scale's top at 0.261.
  AddPath("Arrow_Down", kThin, 0x5D5D5D, solid, 0xFFFFFF, false,
          {{-0.052, kKnobY},
           {-0.040, kKnobY},
           {-0.040, 0.215},
           {-0.026, 0.215},
           {-0.046, 0.250},
           {-0.066, 0.215},
           {-0.052, 0.215}});
  AddPath("Bar", kBold, 0x5D5D5D, solid, 0x808080, false,
          {{-0.416, -0.066}, {0.387, -0.066}, {0.387, -0.051}, {-0.416, -0.051}});
  // The ellipse nearly touches the picture's edge: 0.386 + 0.1138 = 0.4998 on the right and
  // −0.0583 − 0.2563 = −0.3146 at the top. Larger radii would be cut off by the SVG's view box.
  AddPath("Large", kBold, 0x5D5D5D, solid, 0xE6E6E6, true, Ellipse(0.386, kKnobY, 0.1138, 0.2563));
  AddPath("Center_Large", kBold, 0x5D5D5D, solid, 0xB3B3B3, false, Ellipse(0.386, kKnobY, 0.1133, 0.0694));
  AddPath("Maximize", kMark, 0x000000, solid, 0x000000, false, Plus(0.344, 0.428, -0.094, -0.023));
  AddPath("Small", kBold, 0x5D5D5D, solid, 0xE6E6E6, true, Ellipse(-0.416, kKnobY, 0.0836, 0.1517));
  AddPath("Center_Small", kBold, 0x5D5D5D, solid, 0xB3B3B3, false, Ellipse(-0.416, kKnobY, 0.0829, 0.0508));
  AddPath("Minimize", kMark, 0x000000, solid, 0x000000, false, Minus(-0.458, -0.374, -0.094, -0.023));
  AddPath("Slider", kBold, 0x4A924B, solid, 0xAAFFA7, true, Ellipse(-0.046, kKnobY, 0.1034, 0.2092));
  AddPath("Center_Slider", kBold, 0x4A924B, solid, 0x7EBD7C, false, Ellipse(-0.046, kKnobY, 0.1028, 0.0630));
  AddPath("Arrow_Left", kArrow, 0x000000, solid, 0x000000, false, HorizontalArrow(-0.125, -0.039, -1));
  AddPath("Arrow_Right", kArrow, 0x000000, solid, 0x000000, false, HorizontalArrow(0.033, -0.052, 1));
  AddPath("Scale", kThin, 0x5D5D5D, solid, 0xFFFFFF, false, ScaleOutline(true));

  // The drawing as an SVG document, one path element per path in drawing order.
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"630\" viewBox=\"-0.5 -0.315 1 "
      "0.63\">\n";
  char number[32];
  // Must run after the last AddPath, because only paths already in the list reach the SVG.
  for (int32_t i = 0; i < Count(); ++i) {
    const TPath& p = *Items(i);
    svg += "  <path id=\"" + p.Name() + "\" style=\"fill:" + Hex(p.BrushColor()) +
           ";stroke:" + Hex(p.PenColor()) + ";stroke-width:";
    std::snprintf(number, sizeof number, "%.10g", p.RelPenWidth());
    svg += number;
    svg += "\" d=\"";
    // The first point moves the SVG pen, the others draw lines, and the final "Z" closes the
    // outline, which is why no helper repeats its starting point.
    for (size_t j = 0; j < p.Points().size(); ++j) {
      std::snprintf(number, sizeof number, "%s%.5f,%.5f ", j == 0 ? "M " : "L ", p.Points()[j].x,
                    p.Points()[j].y);
      svg += number;
    }
    svg += "Z\"/>\n";
  }
  svg += "</svg>\n";
  SetSourceText(std::move(svg));
}

}  // namespace vsk
