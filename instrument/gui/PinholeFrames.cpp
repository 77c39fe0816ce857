/*
 * Supplies the pinhole with edit frames for its diameter in µm and in Airy units. A value the user
 * applies travels from the frame to the pinhole through the apply handler, and the Write methods
 * carry the pinhole's own values and moving state back to the frame. The handlers hold plain
 * pointers to pinhole and frame, so ReleaseFrame has to cut them before the pinhole goes away.
 */
#include "instrument/gui/PinholeFrames.h"

#include "foundation/widgets/gui/NumericFrames.h"

namespace vsk {
namespace {

void Name(TDragFrame& Frame, const TPinhole& Pinhole) {
  Frame.SetGroupName(QString::fromStdString(Pinhole.DispName()));
  Frame.SetValueName("Position");
}

}  // namespace

TDragFrame* TPinholeFrames::CreateMuFrame(TPinhole& Pinhole, int32_t Value, QObject*& Guard) {
  auto* frame = new TDragIntEditFrame(nullptr);
  frame->SetValueUnit(QString::fromUtf8("\xC2\xB5m"));
  frame->SetMin(20);
  frame->SetMax(1000);
  frame->SetUseMin(true);
  frame->SetUseMax(true);
  frame->SetValue(Value);
  Name(*frame, Pinhole);
  TPinhole* pinhole = &Pinhole;
  // The value is read from the frame when the handler runs, not when it is set up.
  frame->SetOnApply([pinhole, frame](QObject*) { pinhole->OnChangePositionInMu(frame->Value()); });
  Guard = frame;
  return frame;
}

TDragFrame* TPinholeFrames::CreateAUFrame(TPinhole& Pinhole, double Value, QObject*& Guard) {
  auto* frame = new TDragFloatEditFrame(nullptr);
  frame->SetDigits(1);
  frame->SetIncrement(0.1);
  frame->SetValueUnit("AiryU.");
  frame->SetMin(0);
  frame->SetUseMin(true);
  // Only the lower limit of 0 applies here, whereas the µm frame is held between 20 and 1000.
  frame->SetUseMax(false);
  frame->SetValue(Value);
  Name(*frame, Pinhole);
  TPinhole* pinhole = &Pinhole;
  frame->SetOnApply([pinhole, frame](QObject*) { pinhole->OnChangePositionInAU(frame->Value()); });
  Guard = frame;
  return frame;
}

void TPinholeFrames::WriteMu(TDragFrame* Frame, int32_t Value) {
  // A null frame or one of another kind is ignored.
  if (auto* f = dynamic_cast<TDragIntEditFrame*>(Frame)) f->SetValue(Value);
}

void TPinholeFrames::WriteAU(TDragFrame* Frame, double Value, bool Enabled) {
  auto* f = dynamic_cast<TDragFloatEditFrame*>(Frame);
  if (f == nullptr) return;
  f->setEnabled(Enabled);
  f->SetValue(Value);
}

void TPinholeFrames::WriteMoving(TDragFrame* Frame, bool Moving) {
  Frame->SetStatus(Moving ? dfsMoving : dfsNone);
}

void TPinholeFrames::ReleaseFrame(TDragFrame* Frame) {
  // A frame that sits in a window lives on after this call, so its handler is removed first;
  // otherwise a later edit would reach a pinhole that may be gone.
  if (auto* f = dynamic_cast<TDragIntEditFrame*>(Frame)) f->SetOnApply(nullptr);
  if (auto* f = dynamic_cast<TDragFloatEditFrame*>(Frame)) f->SetOnApply(nullptr);
  if (Frame->parent() == nullptr) delete Frame;  // no window took it
}

TMainBDCollectorPanel* CreateSingleCollectorPanelPosMu(TPinhole& Pinhole, QWidget* AParent) {
  TDragFrame* frame = Pinhole.PositionInMuFrame();
  // The panel is built only when parent and frame exist and the pinhole has no error.
  return AParent == nullptr || frame == nullptr || Pinhole.HasError()
             ? nullptr
             : CreateSingleFramePanel(AParent, frame);
}

TMainBDCollectorPanel* CreateSingleCollectorPanelPosAU(TPinhole& Pinhole, QWidget* AParent) {
  TDragFrame* frame = Pinhole.PositionInAUFrame();
  return AParent == nullptr || frame == nullptr || Pinhole.HasError()
             ? nullptr
             : CreateSingleFramePanel(AParent, frame);
}

}  // namespace vsk
