/*
 * Keeps one typed value of a device: reads its description and start value from XML, converts what
 * is assigned to the field's type and writes everything back as XML. LoadDescriptor gives a new
 * entry to the shared GArbFieldList and keeps a pointer to its descriptor, from which the
 * accessors at the end read. A change runs through SetValue: the parent device is told and may
 * refuse it, then the value is converted and stored, and SetDVDCValue marks it current. The state
 * goes from fsUpdating to fsCurrent with a repaint at each step, and derived fields extend the
 * write by overriding SetDVDCValue.
 */
#include "instrument/model/Field.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/XMLHelper.h"
#include "instrument/model/BDPainting.h"
#include "instrument/model/Container.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/model/Device.h"
#include "platform/Cp1252.h"
#include "platform/Rounding.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// Both tables follow the order of their enums, because EnumOf casts the index to the enum and the
// name functions index by it. A changed order would alter both reading and writing.
constexpr const char* kValueTypeNames[] = {"Int", "Float", "String", "Bool"};
constexpr const char* kFieldTypeNames[] = {"Main", "Function", "Hidden", "Internal"};
constexpr float kNoLimit = 1e38f;  // a limit of ±1e38 stands for none

// Case does not matter in the comparison; a text that matches no name gives the fallback.
template <class Enum, size_t N>
Enum EnumOf(std::string_view text, const char* const (&names)[N], Enum fallback) {
  for (size_t i = 0; i < N; ++i)
    if (EqualsIgnoreCase(text, names[i])) return static_cast<Enum>(i);
  return fallback;
}

// Fills a descriptor's text array with the Windows-1252 form of `utf8`: at most N characters,
// zero-terminated when shorter.
template <size_t N>
void SetDescriptorText(char (&array)[N], std::string_view utf8) {
  const std::string ansi = Utf8ToCp1252(utf8);
  std::memset(array, 0, N);
  // Windows-1252 has one byte per character, so the cut at N never splits one. A text that fills
  // the array has no terminating zero, so readers must stop at N.
  std::memcpy(array, ansi.data(), std::min(ansi.size(), N));
}

// Counts the bytes that do not continue a UTF-8 sequence, so an accented letter of two bytes
// counts once.
size_t Utf8Length(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Out-of-range values become infinities rather than undefined conversions.
double ToSingle(double value) {
  // 1e39 becomes infinity. Infinities and NaN skip this line, as their conversion to float is
  // defined.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value > 0 ? HUGE_VAL : -HUGE_VAL;
  return static_cast<float>(value);
}

// The result is stored in 64 bits but stays in the 32-bit range: 3000000000 becomes 2147483647.
// Text that is not an integer gives 0.
int64_t AsInteger(const TVariant& value) {
  struct {
    int64_t operator()(std::monostate) const { return 0; }
    int64_t operator()(int64_t v) const { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
    int64_t operator()(double v) const { return RoundToInt32(v); }
    // True counts as -1 here and in AsSingle; AsBoolean takes any nonzero number as true, so the
    // value survives the way back.
    int64_t operator()(bool v) const { return v ? -1 : 0; }
    int64_t operator()(const std::string& v) const {
      int32_t parsed = 0;
      return TryParseInt32(v, parsed) ? parsed : 0;
    }
  } visitor;
  return std::visit(visitor, value);
}

// The result is a double with single precision only: 0.1 comes out as about 0.1000000015.
double AsSingle(const TVariant& value) {
  struct {
    double operator()(std::monostate) const { return 0.0; }
    double operator()(int64_t v) const { return ToSingle(static_cast<double>(v)); }
    double operator()(double v) const { return ToSingle(v); }
    double operator()(bool v) const { return v ? -1.0 : 0.0; }
    double operator()(const std::string& v) const {
      double parsed = 0;
      return TryParseXMLFloat(v, parsed) ? ToSingle(parsed) : 0.0;
    }
  } visitor;
  return std::visit(visitor, value);
}

// An empty value keeps the previous one, so the result is a string only if `previous` holds one.
// Floats are formatted with fixed arguments, whatever the field's Digits say.
TVariant AsText(const TVariant& value, const TVariant& previous) {
  struct {
    const TVariant& Previous;
    TVariant operator()(std::monostate) const { return Previous; }
    TVariant operator()(int64_t v) const { return std::to_string(v); }
    TVariant operator()(double v) const { return FormatFloatFixed(v, 8, 2); }
    TVariant operator()(bool v) const { return std::string(v ? "True" : "False"); }
    TVariant operator()(const std::string& v) const { return v; }
  } visitor{previous};
  return std::visit(visitor, value);
}

// As text, "true" in any case and nonzero integers count as true: " TRUE " and "-1" do, "0" and
// "yes" do not. An empty value keeps the previous one.
TVariant AsBoolean(const TVariant& value, const TVariant& previous) {
  struct {
    const TVariant& Previous;
    TVariant operator()(std::monostate) const { return Previous; }
    TVariant operator()(int64_t v) const { return v != 0; }
    TVariant operator()(double v) const { return v != 0; }
    TVariant operator()(bool v) const { return v; }
    TVariant operator()(const std::string& v) const {
      if (EqualsIgnoreCase(Trimmed(v), "true")) return true;
      int64_t number = 0;
      return TryParseInt64(v, number) && number != 0;
    }
  } visitor{previous};
  return std::visit(visitor, value);
}

// The value of a typed field as text, for position names and display.
std::string TextOf(const TVariant& value) {
  // The empty string as previous value guarantees that std::get finds a string, even for an empty
  // variant.
  const TVariant text = AsText(value, std::string());
  return std::get<std::string>(text);
}

}  // namespace

// Yields the alternative that belongs to Type, provided that Previous holds it too. Previous
// matters only for text and bool; an empty value becomes 0 for the numeric types.
TVariant ConvertFieldValue(const TVariant& Val, TValueType Type, const TVariant& Previous) {
  switch (Type) {
    case vtInt:
      return AsInteger(Val);
    case vtFloat:
      return AsSingle(Val);
    case vtString:
      return AsText(Val, Previous);
    case vtBool:
      return AsBoolean(Val, Previous);
  }
  return Previous;
}

// These are the same alternatives that ConvertFieldValue produces, so std::get by value type works
// on either result.
TVariant StartValueOf(TValueType Type) {
  switch (Type) {
    case vtInt:
      return int64_t{0};
    case vtFloat:
      return 0.0;
    case vtString:
      return std::string();
    case vtBool:
      return false;
  }
  return int64_t{0};
}

// A type past the end of the table is named like the fallback LoadDescriptor uses, Int here and
// Hidden in FieldTypeName, which also keeps the index inside the table.
const char* ValueTypeName(TValueType Type) {
  return Type <= vtBool ? kValueTypeNames[Type] : kValueTypeNames[vtInt];
}

const char* FieldTypeName(TFieldType Type) {
  return Type <= ftInternal ? kFieldTypeNames[Type] : kFieldTypeNames[ftHidden];
}

TField::TField(const TBDCreateArgs& Args) : TBDObj(Args) {
  FShowBounds = false;
}

void TField::LoadAttributes(pugi::xml_node xn) {
  TBDObj::LoadAttributes(xn);
  LoadDescriptor(xn);
}

// A field adds nothing to its parent's bounds and draws nothing itself; DoPaint has the containers
// above it painted instead.
void TField::UpdateParentBounds() {}

void TField::Draw(QPainter&, bool, int32_t, int32_t) {}

std::string TField::GetName() const {
  return FieldName();
}

TDevice* TField::ParentDevice() const {
  // Null when there is no parent or it is not a device, so callers must test the result.
  return dynamic_cast<TDevice*>(GetParent());
}

// The parent must be set before this runs, since the entry takes the parent's name and the closing
// SetValue needs a parent device. A missing type reads as Int and a missing ftype as Hidden.
void TField::LoadDescriptor(pugi::xml_node xn) {
  auto entry = std::make_unique<TArbFieldEntry>();
  TFieldDescriptor& d = entry->Descriptor();
  const std::string name = GetStringAttribute(xn, "Name", "");
  SetDescriptorText(d.Name, name);
  SetDescriptorText(d.FLabel, GetStringAttribute(xn, "Label", name));
  d.ValueType = EnumOf(GetStringAttribute(xn, "type", "Int"), kValueTypeNames, vtInt);
  // Stays the field's value when the element has no Value attribute.
  TVariant value = StartValueOf(d.ValueType);
  d.FieldType = EnumOf(GetStringAttribute(xn, "ftype", "Hidden"), kFieldTypeNames, ftHidden);
  d.IsReadOnly = GetBoolAttribute(xn, "ReadOnly", false) ? 1 : 0;
  if (xn.attribute("Value")) {
    switch (d.ValueType) {
      case vtInt:
        value = GetIntAttribute(xn, "Value", 0);
        // An Int with a Value is unlimited unless the element names limits.
        d.MinValue = -kNoLimit;
        d.MaxValue = kNoLimit;
        break;
      case vtFloat: {
        const float v = GetFloatAttribute(xn, "Value", 0.0f);
        value = static_cast<double>(v);
        // A float's limits both start at its value: 2.5 gives the range 2.5 to 2.5 until MinValue
        // or MaxValue widens it.
        d.MinValue = d.MaxValue = v;
        break;
      }
      case vtString:
        value = GetStringAttribute(xn, "Value", "");
        break;
      case vtBool:
        value = GetBoolAttribute(xn, "Value", false);
        break;
    }
  }
  if (d.ValueType == vtInt || d.ValueType == vtFloat) {
    // A limit that is not a number takes the field's value.
    const auto fieldValue = static_cast<float>(
        d.ValueType == vtInt ? static_cast<double>(std::get<int64_t>(value)) : std::get<double>(value));
    // Must follow the switch, so that a named limit replaces the preset one. Each end stands
    // alone: an Int with Value 5 and only MinValue 0 keeps its open upper end.
    if (xn.attribute("MinValue")) d.MinValue = GetFloatAttribute(xn, "MinValue", fieldValue);
    if (xn.attribute("MaxValue")) d.MaxValue = GetFloatAttribute(xn, "MaxValue", fieldValue);
  }
  SetDescriptorText(d.VUnit, GetStringAttribute(xn, "Unit", ""));
  SetDescriptorText(d.Prefix, GetStringAttribute(xn, "Prefix", ""));
  d.OoM = GetFloatAttribute(xn, "OoM", 1.0f);
  d.Digits = static_cast<int32_t>(GetIntAttribute(xn, "Digits", 0));
  entry->SetValue(value);
  if (const TBDObj* parent = GetParent()) entry->SetParentDeviceName(parent->GetName());

  // The list takes ownership and `entry` is null afterwards, so the rest works through the
  // returned pointer. FDescriptor points into that entry, which must therefore outlive its use by
  // the field.
  TArbFieldEntry* added = GArbFieldList.Add(std::move(entry));
  FDescriptor = &added->Descriptor();
  // Takes the usual path of a change, which returns at once while FDescriptor is null; hence the
  // assignment before it.
  SetValue(added->Value(), 0);
}

void TField::SetValue(const TVariant& Val, uint64_t TransactionHandle) {
  TDevice* device = ParentDevice();
  if (FDescriptor == nullptr || device == nullptr) return;
  // The device sees the value as passed in, not yet converted, while FValue still holds the old
  // one.
  device->BeforeFieldChange(this, Val, TransactionHandle);
  // A refused change leaves value and state as they were and paints nothing.
  if (!device->AcceptFieldChange(this, Val)) return;
  FFieldState = fsUpdating;
  // With the old value as fallback, an empty variant keeps a text or bool but sets a number to 0.
  FValue = ConvertFieldValue(Val, ValueType(), FValue);
  DoPaint();
  // Comes last, because overrides show the FValue stored above.
  SetDVDCValue(TransactionHandle);
}

// The base has nothing to send, so the value is current at once. TDragFrameField calls this before
// it updates its frame.
void TField::SetDVDCValue(uint64_t) {
  FFieldState = fsCurrent;
  DoPaint();
}

// The base write is complete when SetValue returns, so there is nothing to wait for and the second
// parameter goes unused.
bool TField::SetValueAndWait(const TVariant& Value, uint32_t) {
  SetValue(Value, 0);
  return true;
}

// The index is ignored here, though readers of position names pass one. A field without a value
// yet gives the start value of its type.
TVariant TField::GetValue(int32_t) {
  return ConvertFieldValue(FValue, ValueType(), StartValueOf(ValueType()));
}

// The base makes no frame and only returns one that already exists.
TDragFrame* TField::CreateDragFrame(QObject*) {
  return DragFrame();
}

void TField::DoPaint() {
  PaintContainersAbove(*this);
}

// An integer is treated as a position and shown by name or unscaled, while a float is divided by
// OoM: 0.0025 with OoM 0.001, one digit, prefix "m" and unit "V" reads "2.5 mV".
std::string TField::GetValueString() {
  if (FDescriptor == nullptr) return {};
  const TVariant value = ConvertFieldValue(FValue, ValueType(), StartValueOf(ValueType()));
  std::string text;
  switch (ValueType()) {
    case vtInt: {
      const int64_t position = std::get<int64_t>(value);
      TDevice* device = ParentDevice();
      TField* names = device != nullptr ? device->GetArrayField(this) : nullptr;
      text = names != nullptr ? TextOf(names->GetValue(static_cast<int32_t>(position)))
                              : std::to_string(position);
      break;
    }
    case vtFloat:
      text = FormatFixedFloat(static_cast<float>(std::get<double>(value) / OoM()),
                              static_cast<uint32_t>(std::max(Digits(), 0)));
      break;
    default:
      text = TextOf(value);
      break;
  }
  return text + " " + Prefix() + VUnit();
}

// Reserves room on the device for the longest text the field is expected to show, so that the tag
// need not follow each numeric change. Only main fields count, and without fonts nothing can be
// measured.
void TField::SetFieldTagBounds() {
  if (FDescriptor == nullptr || FieldType() != ftMain || !FontsAvailable()) return;
  TDevice* device = ParentDevice();
  std::string lower;
  std::string upper;
  switch (ValueType()) {
    case vtInt: {
      lower = std::to_string(RoundToInt32(MinValue()));
      upper = std::to_string(RoundToInt32(MaxValue()));
      if (TField* names = device != nullptr ? device->GetArrayField(this) : nullptr) {
        // The longest position name, and the last one (the rounded minimum without names).
        upper.clear();
        // The counter has 64 bits, so the loop ends even when MaxIndex is the largest 32-bit
        // integer.
        for (int64_t i = names->MinIndex(); i <= names->MaxIndex(); ++i) {
          const std::string entry = TextOf(names->GetValue(static_cast<int32_t>(i)));
          if (Utf8Length(entry) > Utf8Length(upper)) upper = entry;
          lower = entry;
        }
      }
      break;
    }
    case vtFloat: {
      // The limits as the value shows them: scaled by OoM, like GetValueString.
      const auto digits = static_cast<uint32_t>(std::max(Digits(), 0));
      lower = FormatFixedFloat(static_cast<float>(MinValue() / OoM()), digits);
      upper = FormatFixedFloat(static_cast<float>(MaxValue() / OoM()), digits);
      break;
    }
    case vtString:
      // A text has no limits to go by, so the size follows the value held at the time of the call.
      lower = upper = TextOf(FValue);
      break;
    case vtBool:
      lower = "False";
      upper = "True";
      break;
  }
  // Candidates are compared by character count and only the winner is measured: of the limits -5
  // and 100, "100" is taken.
  std::string text = "  " + (Utf8Length(upper) > Utf8Length(lower) ? upper : lower);
  if (!Prefix().empty() || !VUnit().empty()) text += " " + Prefix() + VUnit();
  const std::string label = FieldLabel() + ":";
  // The width has to hold the label as well, so a longer label replaces the value text.
  if (Utf8Length(label) > Utf8Length(text)) text = label;
  const QFont font = DiagramFont();
  const int32_t width = TextExtent(font, text).X + 7;
  // Room for two lines of text, plus a small margin.
  const int32_t height = 2 * TextExtent(font, "h").Y + 3;
  if (device != nullptr) device->SetFieldTagBounds({0, 0, width, height});
}

// Writes the attributes that LoadDescriptor reads, so a change to a name or default in one must be
// made in the other.
pugi::xml_node TField::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = xn.append_child(ClassName().c_str());
  SetAttribute(node, "Name", GetName());
  SetAttribute(node, "Label", FLabel);
  const TValueType type = ValueType();
  SetAttribute(node, "type", ValueTypeName(type));
  SetAttribute(node, "ftype", FieldTypeName(FieldType()));
  // Left out when false, which is how a missing attribute is read.
  if (IsReadOnly()) SetAttribute(node, "ReadOnly", "True");
  const TVariant value = ConvertFieldValue(FValue, type, StartValueOf(type));
  // Floats do not go through TextOf, whose fixed format would lose decimals.
  if (type == vtFloat)
    SetFloatAttribute(node, "Value", static_cast<float>(std::get<double>(value)));
  else
    SetAttribute(node, "Value", TextOf(value));
  if (type != vtInt && type != vtFloat) return node;
  // The factor tells an open limit from a real one: -1e38 becomes -1.1e38 and is left out, while
  // -100 becomes -110 and is written. The upper limit works the same way.
  if (MinValue() * 1.1 >= -kNoLimit) SetFloatAttribute(node, "MinValue", MinValue());
  if (MaxValue() * 1.1 <= kNoLimit) SetFloatAttribute(node, "MaxValue", MaxValue());
  if (!VUnit().empty()) SetAttribute(node, "Unit", VUnit());
  if (!Prefix().empty()) SetAttribute(node, "Prefix", Prefix());
  SetFloatAttribute(node, "OoM", OoM());
  SetAttribute(node, "Digits", std::to_string(Digits()));
  return node;
}

// This and the following accessors also answer without a descriptor: texts are empty, flags false,
// numbers 0 and the type Int.
std::string TField::FieldName() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->Name) : std::string();
}
std::string TField::FieldLabel() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->FLabel) : std::string();
}
TFieldType TField::FieldType() const {
  return FDescriptor != nullptr ? FDescriptor->FieldType : ftInternal;
}
TValueType TField::ValueType() const {
  return FDescriptor != nullptr ? FDescriptor->ValueType : vtInt;
}
bool TField::IsReadOnly() const {
  return FDescriptor != nullptr && FDescriptor->IsReadOnly != 0;
}
bool TField::IsArray() const {
  return FDescriptor != nullptr && FDescriptor->IsArray != 0;
}
std::string TField::ArrayIndex() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->ArrayIndex) : std::string();
}
float TField::MinValue() const {
  return FDescriptor != nullptr ? FDescriptor->MinValue : 0.0f;
}
float TField::MaxValue() const {
  return FDescriptor != nullptr ? FDescriptor->MaxValue : 0.0f;
}
int32_t TField::MinIndex() const {
  return FDescriptor != nullptr ? FDescriptor->MinIndex : 0;
}
int32_t TField::MaxIndex() const {
  return FDescriptor != nullptr ? FDescriptor->MaxIndex : 0;
}
std::string TField::Prefix() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->Prefix) : std::string();
}
std::string TField::VUnit() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->VUnit) : std::string();
}
float TField::OoM() const {
  const float oom = FDescriptor != nullptr ? FDescriptor->OoM : 1.0f;
  // Displayed values are divided by this factor, so a stored 0 counts as 1.
  return oom == 0 ? 1.0f : oom;
}
int32_t TField::Digits() const {
  return FDescriptor != nullptr ? FDescriptor->Digits : 0;
}

}  // namespace vsk
