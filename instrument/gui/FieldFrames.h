#pragma once
// The parameter frames of the instrument's fields: the frame factory that the model's drag-frame
// fields make their frames with (an edit frame, a selection, a check box, an integer or float
// edit, or the "Device missing." button), the one-frame collector panel that shows a single
// value in place, and the single-value panels that windows build from a device's field.
// GUI thread only.

#include <QWidget>

#include "foundation/widgets/gui/CollectorPanel.h"
#include "instrument/model/DragFrameField.h"

namespace vsk {

class TAutomationDevice;

class TFieldFrames : public IFieldFrameFactory {
 public:
  TDragFrame* CreateFrame(TDragFrameField& Field, TFieldFrameKind Kind, const TFieldFrameContent& Content,
                          QObject* Owner, QObject*& Guard) override;
  void WriteValue(TDragFrame* Frame, TFieldFrameKind Kind, const TFieldFrameContent& Content) override;
  void WriteState(TDragFrame* Frame, TFieldState State) override;
  void ReleaseFrame(TDragFrame* Frame) override;
};

// A collector panel that shows exactly one frame, without its label: the frame fills the panel,
// its drag handle at the left of its value.
class TMainBDCollectorPanel : public TCollectorPanel {
  Q_OBJECT
 public:
  using TCollectorPanel::TCollectorPanel;
  void InternAddDragFrame(TDragFrame* frame) override;
};

// A panel filling `AParent` with a copy of the frame of `AFld`, a field of `Device`; owned by
// `AParent`. Null without parent or field, for a device in error, a field of another device or
// one without frame.
TMainBDCollectorPanel* CreateSingleCollectorPanel(TAutomationDevice& Device, QWidget* AParent, TField* AFld);
// A panel filling `AParent` with a copy of `Frame`; owned by `AParent`.
TMainBDCollectorPanel* CreateSingleFramePanel(QWidget* AParent, TDragFrame* Frame);

}  // namespace vsk
