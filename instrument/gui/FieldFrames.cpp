/*
 * Makes the widgets that show and edit model fields, and the panels that show one such widget in
 * place. CreateFrame picks the widget by kind, connects its change or apply event to the field and
 * writes the first value; later values and states come in through WriteValue and WriteState. User
 * input travels the other way as a TFieldFrameInput in which just the member of that kind is
 * filled. The event handlers hold plain pointers to the field, so ReleaseFrame has to cut them
 * before the field goes away.
 */
#include "instrument/gui/FieldFrames.h"

#include <QComboBox>
#include <QEvent>
#include <QPushButton>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/automation/AutomationDevice.h"

namespace vsk {

TDragFrame* TFieldFrames::CreateFrame(TDragFrameField& Field, TFieldFrameKind Kind,
                                      const TFieldFrameContent& Content, QObject* Owner, QObject*& Guard) {
  // An owner that is null or not a widget gives a frame without parent, which ReleaseFrame later
  // deletes itself.
  QWidget* parent = qobject_cast<QWidget*>(Owner);
  TDragFrameField* field = &Field;
  TDragFrame* frame = nullptr;
  switch (Kind) {
    // Leaves before Guard is written, so the caller's guard keeps its former value.
    case ffkNone:
      return nullptr;
    // Shows only a text and reports nothing back to the field; WriteValue has no case that changes
    // it later.
    case ffkDeviceMissing: {
      auto* f = new TDragButtonFrame(parent);
      f->Button1()->setText(QString::fromStdString(Content.Text));
      frame = f;
      break;
    }
    case ffkText: {
      auto* f = new TDragEditFrame(parent);
      f->SetReadOnly(Content.ReadOnly);
      frame = f;
      break;
    }
    case ffkCombo: {
      auto* f = new TDragComboFrame(parent);
      // The items have to be in the box before WriteValue below selects one by its index.
      for (const std::string& item : Content.Items) f->ComboBox()->addItem(QString::fromStdString(item));
      f->ItemStringsChanged();
      f->SetOnContentChange([field, f](QObject*) {
        TFieldFrameInput input;
        input.ItemIndex = f->ItemIndex();
        field->OnDragFrameValueChange(input);
      });
      frame = f;
      break;
    }
    case ffkIntEdit: {
      auto* f = new TDragIntEditFrame(parent);
      f->SetValueUnit(QString::fromStdString(Content.Unit));
      // Number edits report on apply rather than on each content change, so the field does not
      // receive half-typed numbers.
      f->SetOnApply([field, f](QObject*) {
        TFieldFrameInput input;
        input.IntValue = f->Value();
        field->OnDragFrameValueChange(input);
      });
      frame = f;
      break;
    }
    case ffkFloatEdit: {
      auto* f = new TDragFloatEditFrame(parent);
      f->SetDigits(Content.Digits);
      f->SetIncrement(Content.Increment);
      f->SetValueUnit(QString::fromStdString(Content.Unit));
      f->SetOnApply([field, f](QObject*) {
        TFieldFrameInput input;
        input.FloatValue = f->Value();
        field->OnDragFrameValueChange(input);
      });
      frame = f;
      break;
    }
    case ffkCheck: {
      auto* f = new TDragCheckFrame(parent);
      f->SetOnContentChange([field, f](QObject*) {
        TFieldFrameInput input;
        input.Checked = f->IsChecked();
        field->OnDragFrameValueChange(input);
      });
      frame = f;
      break;
    }
  }
  frame->SetGroupName(QString::fromStdString(Content.GroupName));
  frame->SetValueName(QString::fromStdString(Content.ValueName));
  // Uses the same kind that chose the widget, so the cast inside WriteValue matches the frame just
  // made.
  WriteValue(frame, Kind, Content);
  Guard = frame;
  return frame;
}

// A frame whose type does not fit the kind is left untouched, because each cast is checked.
void TFieldFrames::WriteValue(TDragFrame* Frame, TFieldFrameKind Kind, const TFieldFrameContent& Content) {
  switch (Kind) {
    case ffkText:
      if (auto* f = dynamic_cast<TDragEditFrame*>(Frame)) f->SetText(QString::fromStdString(Content.Text));
      break;
    case ffkCombo:
      if (auto* f = dynamic_cast<TDragComboFrame*>(Frame)) f->SetItemIndex(Content.ItemIndex);
      break;
    case ffkIntEdit:
      if (auto* f = dynamic_cast<TDragIntEditFrame*>(Frame)) f->SetValue(Content.IntValue);
      break;
    case ffkFloatEdit:
      if (auto* f = dynamic_cast<TDragFloatEditFrame*>(Frame)) f->SetValue(Content.FloatValue);
      break;
    case ffkCheck:
      if (auto* f = dynamic_cast<TDragCheckFrame*>(Frame)) f->SetIsChecked(Content.Checked);
      break;
    case ffkNone:
    case ffkDeviceMissing:
      break;
  }
}

void TFieldFrames::WriteState(TDragFrame* Frame, TFieldState State) {
  // Every state other than fsChanged and fsUpdating clears the mark.
  Frame->SetStatus(State == fsChanged ? dfsChanged : State == fsUpdating ? dfsMoving : dfsNone);
}

void TFieldFrames::ReleaseFrame(TDragFrame* Frame) {
  // A frame with a parent lives on after this call. Its handlers capture the field, so they are
  // removed first; number edits keep theirs in the separate apply slot.
  Frame->SetOnContentChange(nullptr);
  if (auto* f = dynamic_cast<TDragIntEditFrame*>(Frame)) f->SetOnApply(nullptr);
  if (auto* f = dynamic_cast<TDragFloatEditFrame*>(Frame)) f->SetOnApply(nullptr);
  if (Frame->parent() == nullptr) delete Frame;  // no window took it
}

namespace {
// Puts the widget it watches back beneath its siblings whenever something raises it.
class TKeepBeneath : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    auto* w = qobject_cast<QWidget*>(Watched);
    // lower() itself sends another ZOrderChange. The test for the first child, which is the bottom
    // of the stacking order, ends that recursion once the widget lies lowest.
    if (Event->type() == QEvent::ZOrderChange && w != nullptr && w->parentWidget() != nullptr &&
        w->parentWidget()->children().constFirst() != w)
      w->lower();
    // The event is only observed and still reaches the widget.
    return false;
  }
};
}  // namespace

void TMainBDCollectorPanel::InternAddDragFrame(TDragFrame* frame) {
  // The base class runs first, also for null; the parent, handle and alignment set below then have
  // the last word.
  TCollectorPanel::InternAddDragFrame(frame);
  if (frame == nullptr) return;
  frame->setParent(this);
  frame->LabelPanel()->hide();
  QWidget* handle = frame->DragIconPanel();
  handle->setParent(frame->ValuePanel());
  handle->move(0, handle->y());
  // setParent() hides a widget, so the handle has to be shown again explicitly.
  handle->show();
  // Beneath the value's own controls, also when the pointer's entering raises it: in a box as
  // small as the block diagram's, the handle would otherwise lie over a check box and take its
  // clicks.
  handle->lower();
  // The filter is a child of the handle and is deleted with it.
  handle->installEventFilter(new TKeepBeneath(handle));
  SetAlign(frame, alClient);
  frame->show();
  frame->raise();
}

TMainBDCollectorPanel* CreateSingleCollectorPanel(TAutomationDevice& Device, QWidget* AParent, TField* AFld) {
  // The null tests stand before the calls on the field. The field must already have its frame, as
  // none is created here.
  if (AParent == nullptr || AFld == nullptr || Device.HasError() || AFld->GetParent() != &Device ||
      AFld->DragFrame() == nullptr)
    return nullptr;
  return CreateSingleFramePanel(AParent, AFld->DragFrame());
}

TMainBDCollectorPanel* CreateSingleFramePanel(QWidget* AParent, TDragFrame* Frame) {
  auto* panel = new TMainBDCollectorPanel(AParent);
  panel->setAutoFillBackground(false);
  SetAlign(panel, alClient);
  panel->SetAllowDrop(false);
  panel->SetCollapseInitially(false);
  panel->AddChildFrame(Frame);
  panel->show();
  return panel;
}

}  // namespace vsk
