#pragma once
// Controls aligned inside their parent as the program's forms arrange them, without a layout:
// top and bottom controls stretch across the parent and stack from its edges (in the order of
// their positions), left and right ones fill the height between them, and a client control
// takes the rest. The parent's border width leaves an even margin, and a parent with automatic
// height follows its top and bottom controls. Re-arranged at once by these calls, and whenever
// the parent or an aligned control changes size or is shown or hidden (a window not yet shown
// gets its resize events when it is shown). The control that changed goes first among controls
// at the same position. GUI thread only.

#include <QWidget>

#include <cstdint>

namespace vsk {

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

void SetAlign(QWidget* control, TAlign align);
TAlign GetAlign(const QWidget* control);
// The margin between the parent's edges and its aligned controls; 0 by default.
void SetAlignBorderWidth(QWidget* parent, int width);
int AlignBorderWidth(const QWidget* parent);
// The parent's height becomes its border widths plus the heights of its shown top and bottom
// controls.
void SetAutoHeight(QWidget* parent, bool on);
bool AutoHeight(const QWidget* parent);
// Arranges the aligned controls of the parent now.
void AlignControls(QWidget* parent);

// Hidden by hide() or setVisible(false), not merely not yet shown: such a control stays hidden
// when its parent is shown, every other one appears with it.
inline bool IsExplicitlyHidden(const QWidget* w) {
  return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

}  // namespace vsk
