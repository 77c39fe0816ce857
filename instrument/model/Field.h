#pragma once
// TField: one value of a device (a position, a power, a switch, a wavelength), a child of its
// device, described by a field descriptor of the device-control library's form. The base class
// takes its descriptor from its own element (an arbitrary field of the registry); the automation
// field binds it to a field of the library instead. Every change of a value goes through
// SetValue, which converts it to the field's type and hands it on through SetDVDCValue.

#include <QPointer>

#include <cstdint>
#include <string>

#include "instrument/model/BDObj.h"
#include "libs/devicecontrol/include/DVDCApi.h"

class QObject;

namespace vsk {

class TDevice;
class TDragFrame;

enum TFieldState : uint8_t {
  fsCurrent,   // the value is the device's
  fsChanged,   // being changed by the user on the device icon, not yet written
  fsUpdating,  // written, not yet confirmed by the device
};

// `Val` converted to a field of value type `Type`: integers saturate at 32 bits, floats are
// rounded to single precision, texts are parsed with the decimal point. Where a kind cannot
// become the type (an empty value into a text or Boolean field) the answer is `Previous`.
TVariant ConvertFieldValue(const TVariant& Val, TValueType Type, const TVariant& Previous);
// The start value of a field of that type: 0, 0.0, an empty text or false.
TVariant StartValueOf(TValueType Type);

// "Int", "Float", "String", "Bool" and "Main", "Function", "Hidden", "Internal", as the
// configuration names them.
const char* ValueTypeName(TValueType Type);
const char* FieldTypeName(TFieldType Type);

class TField : public TBDObj {
 public:
  explicit TField(const TBDCreateArgs& Args);

  // A field never resizes its device and is not drawn as a box.
  void UpdateParentBounds() override;
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;
  // The descriptor's field name, by which a field is found.
  std::string GetName() const override;

  // Called by SetValue once the new value is stored. The base marks the value current and
  // repaints; the automation field sends it to the device within the transaction (0: none).
  virtual void SetDVDCValue(uint64_t TransactionHandle);
  // Takes the descriptor from the element's attributes, as an arbitrary field of GArbFieldList.
  virtual void LoadDescriptor(pugi::xml_node xn);
  // The base sets the value and answers true at once; the automation field waits for the device.
  virtual bool SetValueAndWait(const TVariant& Value, uint32_t MaxWaitTime);
  // The value in the field's type; the automation field reads element `ArrayIndex` of an array
  // field from the device.
  virtual TVariant GetValue(int32_t ArrayIndex);
  // The field's parameter frame; the base has none and makes none.
  virtual TDragFrame* CreateDragFrame(QObject* AOwner);
  // Appends the field's element to the device's element and answers it.
  virtual pugi::xml_node PutToXML(pugi::xml_node xn);

  // The only way a value change enters the model. Nothing happens without a descriptor or when
  // the parent is not a device.
  void SetValue(const TVariant& Val, uint64_t TransactionHandle);
  // The value as display text: scaled by OoM, with its digits, prefix and unit (a position's
  // name for an integer position).
  std::string GetValueString();
  // Adds the field's line to its device's field tag (main fields only).
  void SetFieldTagBounds();
  // The painting of every open block diagram above the field.
  void DoPaint();

  // The parent when it is a device, else null.
  TDevice* ParentDevice() const;

  // Descriptor members, with the defaults of a field without descriptor.
  std::string FieldName() const;
  std::string FieldLabel() const;
  TFieldType FieldType() const;
  TValueType ValueType() const;
  bool IsReadOnly() const;
  bool IsArray() const;
  std::string ArrayIndex() const;
  float MinValue() const;
  float MaxValue() const;
  int32_t MinIndex() const;
  int32_t MaxIndex() const;
  std::string Prefix() const;
  std::string VUnit() const;
  // 1 without descriptor and for 0.
  float OoM() const;
  int32_t Digits() const;

  TFieldDescriptor* Descriptor() const { return FDescriptor; }
  void SetDescriptor(TFieldDescriptor* Value) { FDescriptor = Value; }
  TFieldState FieldState() const { return FFieldState; }
  // Devices that the user turns or slides mark their field changed while the button is held.
  void SetFieldState(TFieldState Value) { FFieldState = Value; }
  const TVariant& Value() const { return FValue; }
  // Stores a copy without conversion or notification.
  void SetFValue(const TVariant& Value) { FValue = Value; }
  // Null once the window that owns the frame has freed it.
  TDragFrame* DragFrame() const { return FDragFrameGuard ? FDragFrame : nullptr; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

  TVariant FValue;
  TFieldState FFieldState = fsCurrent;
  TFieldDescriptor* FDescriptor = nullptr;  // into the library or an arbitrary field entry
  TDragFrame* FDragFrame = nullptr;         // owned by the window that shows it
  QPointer<QObject> FDragFrameGuard;        // the frame as an object: empty once it is gone
};

}  // namespace vsk
