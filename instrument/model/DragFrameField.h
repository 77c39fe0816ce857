#pragma once
// TDragFrameField: a field that shows itself as a parameter frame of the configuration kit: an
// edit box, a selection list of position names, a check box or a read-only text, chosen from
// its value type, read-only flag and position names. A user change in the frame becomes a
// SetValue of the field; every new value of the field is written back into the frame, whose
// status light shows whether the value is current, changed or on its way to the device.
//
// The model decides what a frame shows and what an entry in it means; the widget layer makes
// and fills the frames through the factory it installs (SetFieldFrameFactory). Without one (the
// headless program, tests of the model) fields get no frames. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/model/Field.h"

namespace vsk {

class TDragFrameField;

// The kinds of frame a field can get.
enum TFieldFrameKind : uint8_t {
  ffkNone,           // none: an array field, a hidden field, a device in error or not a device
  ffkDeviceMissing,  // a button "Help" with the value name "Device missing."
  ffkText,           // a text, read-only unless the field is a writable text
  ffkCombo,          // a selection list of the position names
  ffkIntEdit,        // an integer edit box
  ffkFloatEdit,      // a floating-point edit box
  ffkCheck,          // a check box
};

// What a frame shows. The names, items, unit, digits and increment are written once, when the
// frame is made; the value part (text, item index, number, check) whenever the field changes.
struct TFieldFrameContent {
  std::string GroupName;
  std::string ValueName;
  std::string Text;                // ffkText; the button's caption for ffkDeviceMissing
  bool ReadOnly = true;            // ffkText
  std::vector<std::string> Items;  // ffkCombo
  int32_t ItemIndex = 0;           // ffkCombo
  int32_t IntValue = 0;            // ffkIntEdit
  double FloatValue = 0;           // ffkFloatEdit
  bool Checked = false;            // ffkCheck
  std::string Unit;                // the edit boxes: prefix and unit
  int32_t Digits = 0;              // ffkFloatEdit
  double Increment = 0.1;          // ffkFloatEdit
};

// What the user left in a frame.
struct TFieldFrameInput {
  int32_t ItemIndex = 0;  // ffkCombo
  int32_t IntValue = 0;   // ffkIntEdit
  double FloatValue = 0;  // ffkFloatEdit
  bool Checked = false;   // ffkCheck
};

// The widget layer's side.
class IFieldFrameFactory {
 public:
  virtual ~IFieldFrameFactory() = default;
  // A new frame of `Kind` showing `Content`, owned by `Owner` (a widget; none: by nobody until a
  // window takes it). Its user changes reach Field.OnDragFrameValueChange. `Guard` receives the
  // frame as an object, whose end tells the field that the frame is gone.
  virtual TDragFrame* CreateFrame(TDragFrameField& Field, TFieldFrameKind Kind,
                                  const TFieldFrameContent& Content, QObject* Owner, QObject*& Guard) = 0;
  // Writes the value part of `Content` into the frame.
  virtual void WriteValue(TDragFrame* Frame, TFieldFrameKind Kind, const TFieldFrameContent& Content) = 0;
  // Lights the frame by the field's state: none when current, yellow when changed, red while
  // the value is on its way.
  virtual void WriteState(TDragFrame* Frame, TFieldState State) = 0;
  // The field goes: its frame no longer reports to it, and is freed when no window took it.
  virtual void ReleaseFrame(TDragFrame* Frame) = 0;
};
// The factory stays the caller's; null removes it.
void SetFieldFrameFactory(IFieldFrameFactory* Factory);
IFieldFrameFactory* FieldFrameFactory();

class TDragFrameField : public TField {
 public:
  explicit TDragFrameField(const TBDCreateArgs& Args);
  ~TDragFrameField() override;

  // The base write, then the frame shows the new value and state.
  void SetDVDCValue(uint64_t TransactionHandle) override;
  // The field's frame, made on the first call; null for fields that get none (or without a
  // factory). `AOwner` owns the frame.
  TDragFrame* CreateDragFrame(QObject* AOwner) override;

  // The change handler of editable frames: the frame's entry becomes the field's value, written
  // at once. Ignored without a frame and while the field writes into its frame.
  void OnDragFrameValueChange(const TFieldFrameInput& Input);
  // Writes the value and state into the frame, without its change events reaching the field.
  void UpdateDragFrame();

  // The frame the field gets now (what CreateDragFrame would make).
  TFieldFrameKind FrameKindFor() const;
  // What a frame of `Kind` shows for `Value` (a value of the field's type).
  TFieldFrameContent FrameContent(TFieldFrameKind Kind, const TVariant& Value) const;
  // The value an entry in a frame of `Kind` stands for; empty for read-only kinds.
  TVariant ValueFromFrame(TFieldFrameKind Kind, const TFieldFrameInput& Input) const;
  // The kind of the frame made; ffkNone before.
  TFieldFrameKind FrameKind() const { return FFrameKind; }

 protected:
  // Writes the value part for `Value` into the frame, when there is one.
  void WriteFrameValue(const TVariant& Value);

  bool FBlockEvent = false;
  TFieldFrameKind FFrameKind = ffkNone;
};

}  // namespace vsk
