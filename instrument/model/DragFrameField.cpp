/*
 * Chooses the parameter frame a field gets, turns the field's value into what that frame shows and
 * turns a user's entry back into a value. CreateDragFrame takes the kind from FrameKindFor and the
 * content from FrameContent, has the installed factory build the frame and keeps the kind, so that
 * later writes and entries are read the same way. An entry runs through OnDragFrameValueChange and
 * ValueFromFrame into SetValue, and the result returns to the frame through SetDVDCValue and
 * UpdateDragFrame. FBlockEvent is set during writes into the frame, so this return path does not
 * count as a new entry.
 */
#include "instrument/model/DragFrameField.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/model/Device.h"
#include "platform/Rounding.h"

namespace vsk {
namespace {

// Shared by all fields and not owned here; each use below tests it for null first.
IFieldFrameFactory* GFactory = nullptr;

// The empty string passed as the previous value makes even an empty variant come out as a string,
// so std::get finds one.
std::string TextOf(const TVariant& value) {
  return std::get<std::string>(ConvertFieldValue(value, vtString, std::string()));
}

// A scaled integer as a frame shows it: rounded, within ±2147483647.
int32_t ScaledInt(double value) {
  // Clamping before rounding makes an overlarge quotient end at the limit: 5e9 becomes 2147483647.
  return RoundToInt32(std::clamp(value, -2147483647.0, 2147483647.0));
}

// The names of the field's positions that the library holds where the configuration names no
// field for them (the filter wheels of the configuration list their position field alone).
bool NamesFromLibrary(const TField& Field, TLibraryPositionNames& Names) {
  const TDVDCDeviceEntry* device = GDVDCDeviceList.GetDeviceOfField(Field.Descriptor());
  return device != nullptr && LibraryPositionNames(*device, Field.FieldName(), Names);
}

}  // namespace

void SetFieldFrameFactory(IFieldFrameFactory* Factory) {
  GFactory = Factory;
}

IFieldFrameFactory* FieldFrameFactory() {
  return GFactory;
}

TDragFrameField::TDragFrameField(const TBDCreateArgs& Args) : TField(Args) {}

TDragFrameField::~TDragFrameField() {
  // The factory has to detach the frame now, or a later user change would be reported to a
  // destroyed field.
  if (TDragFrame* frame = DragFrame(); frame != nullptr && GFactory != nullptr) GFactory->ReleaseFrame(frame);
}

// The tests run in order: a hidden field gets no frame even when its device is missing. Being
// read-only turns each editable kind into text; a string gets ffkText either way, and FrameContent
// then decides whether it can be edited.
TFieldFrameKind TDragFrameField::FrameKindFor() const {
  const TDevice* device = ParentDevice();
  if (IsArray() || device == nullptr || device->Status() == dsError || FieldType() == ftHidden)
    return ffkNone;
  if (device->Status() == dsMissing) return ffkDeviceMissing;
  const bool readOnly = IsReadOnly();
  switch (ValueType()) {
    case vtInt:
      if (TLibraryPositionNames names;
          device->GetArrayField(this) != nullptr || NamesFromLibrary(*this, names))
        return readOnly ? ffkText : ffkCombo;
      return readOnly ? ffkText : ffkIntEdit;
    case vtFloat:
      return readOnly ? ffkText : ffkFloatEdit;
    case vtString:
      return ffkText;
    case vtBool:
      return readOnly ? ffkText : ffkCheck;
  }
  return ffkNone;
}

// The value is a parameter rather than FValue, so that WriteFrameValue can show a value the field
// does not hold.
TFieldFrameContent TDragFrameField::FrameContent(TFieldFrameKind Kind, const TVariant& Value) const {
  TFieldFrameContent content;
  const TDevice* device = ParentDevice();
  if (device != nullptr) content.GroupName = device->DispName();
  content.ValueName = FieldLabel();
  // From here the variant holds the alternative that matches ValueType(), which the std::get calls
  // below rely on. An empty value becomes zero, an empty text or false.
  const TVariant value = ConvertFieldValue(Value, ValueType(), StartValueOf(ValueType()));
  const std::string unit = Prefix() + VUnit();
  TField* names = device != nullptr && ValueType() == vtInt ? device->GetArrayField(this) : nullptr;
  TLibraryPositionNames libraryNames;
  // The library is asked only when the configuration has no names field, so the configuration's
  // names win.
  const bool fromLibrary = names == nullptr && ValueType() == vtInt && NamesFromLibrary(*this, libraryNames);
  // The name of position p, from the configuration's names field or else the library's.
  const auto nameAt = [&](int64_t p) -> std::string {
    if (names != nullptr) return TextOf(names->GetValue(static_cast<int32_t>(p)));
    // With First 1, position 3 reads entry 2. A position outside the list shows its number
    // instead.
    const int64_t k = p - libraryNames.First;
    return k >= 0 && k < static_cast<int64_t>(libraryNames.Names.size())
               ? libraryNames.Names[static_cast<size_t>(k)]
               : std::to_string(p);
  };
  // Text and check values count as 0.0, so no case below reads the wrong alternative.
  const auto number = [&] {
    return ValueType() == vtInt     ? static_cast<double>(std::get<int64_t>(value))
           : ValueType() == vtFloat ? std::get<double>(value)
                                    : 0.0;
  };
  switch (Kind) {
    case ffkNone:
      break;
    case ffkDeviceMissing:
      content.ValueName = "Device missing.";
      content.Text = "Help";
      break;
    case ffkText:
      content.ReadOnly = ValueType() != vtString || IsReadOnly();
      switch (ValueType()) {
        case vtInt:
          // A named position is looked up unscaled; a plain integer is divided by OoM, so 5000
          // with OoM 1000 shows 5. OoM() is never 0.
          content.Text = names != nullptr || fromLibrary
                             ? nameAt(std::get<int64_t>(value))
                             : std::to_string(ScaledInt(number() / OoM())) + " " + unit;
          break;
        case vtFloat:
          content.Text =
              FormatFloatFixed(static_cast<float>(number()) / OoM(), 8, std::max(Digits(), 0)) + unit;
          break;
        case vtString:
          content.Text = std::get<std::string>(value);
          break;
        case vtBool:
          content.Text = std::get<bool>(value) ? "True" : "False";
          break;
      }
      break;
    case ffkCombo:
      // The 64-bit counters let both loops end even when the last position is the largest 32-bit
      // integer.
      if (names != nullptr)
        for (int64_t i = names->MinIndex(); i <= names->MaxIndex(); ++i)
          content.Items.push_back(TextOf(names->GetValue(static_cast<int32_t>(i))));
      else if (fromLibrary)  // one item per position, as the item index counts them
        for (int64_t p = RoundToInt32(MinValue()); p <= RoundToInt32(MaxValue()); ++p)
          content.Items.push_back(nameAt(p));
      // Items count from zero: position 3 with a minimum of 1 selects item 2, and a position below
      // the minimum selects item 0.
      content.ItemIndex = std::max(0, RoundToInt32(number() - MinValue()));
      break;
    case ffkIntEdit:
      content.Unit = unit;
      content.IntValue = ScaledInt(number() / OoM());
      break;
    case ffkFloatEdit:
      content.Unit = unit;
      content.Digits = Digits();
      content.Increment = 0.1;
      content.FloatValue = static_cast<float>(number()) / OoM();
      break;
    case ffkCheck:
      content.Checked = ValueType() == vtBool && std::get<bool>(value);
      break;
  }
  return content;
}

// Reverses the scaling and offset of FrameContent, so the two must change together.
TVariant TDragFrameField::ValueFromFrame(TFieldFrameKind Kind, const TFieldFrameInput& Input) const {
  switch (Kind) {
    case ffkCombo:
      // The sum is formed in 64 bits and cannot overflow: minimum 1 and item 2 give position 3.
      return int64_t{RoundToInt32(MinValue())} + Input.ItemIndex;
    case ffkIntEdit: {
      // An entry of 5 with OoM 1000 gives 5000. The clamp keeps the product inside the 64-bit
      // range before the cast, which would be undefined beyond it.
      const double scaled = std::nearbyint(static_cast<double>(Input.IntValue) * OoM());
      return std::isfinite(scaled) ? static_cast<int64_t>(std::clamp(scaled, -9.2e18, 9.2e18)) : int64_t{0};
    }
    case ffkFloatEdit:
      return static_cast<double>(static_cast<float>(Input.FloatValue)) * OoM();
    case ffkCheck:
      return Input.Checked;
    // The empty variant tells OnDragFrameValueChange that this kind takes no entry.
    default:
      return {};
  }
}

TDragFrame* TDragFrameField::CreateDragFrame(QObject* AOwner) {
  const TFieldFrameKind kind = FrameKindFor();
  if (kind == ffkNone) return nullptr;
  // An existing frame is returned as it is, with the kind it was made with.
  if (TDragFrame* frame = DragFrame()) return frame;
  if (GFactory == nullptr) return nullptr;
  QObject* guard = nullptr;
  TDragFrame* frame = GFactory->CreateFrame(*this, kind, FrameContent(kind, FValue), AOwner, guard);
  if (frame == nullptr) return nullptr;
  // Set only after the factory has delivered, so a failed attempt leaves the field without a frame
  // and the next call tries again.
  FDragFrame = frame;
  FDragFrameGuard = guard;
  FFrameKind = kind;
  return frame;
}

void TDragFrameField::OnDragFrameValueChange(const TFieldFrameInput& Input) {
  if (DragFrame() == nullptr || FBlockEvent) return;
  const TVariant value = ValueFromFrame(FFrameKind, Input);
  if (std::holds_alternative<std::monostate>(value)) {
    UpdateDragFrame();  // a read-only frame only shows the field's value again
    return;
  }
  SetValue(value, 0);
}

void TDragFrameField::WriteFrameValue(const TVariant& Value) {
  TDragFrame* frame = DragFrame();
  if (frame == nullptr || GFactory == nullptr) return;
  // The earlier flag is restored rather than cleared, so a nested write does not lift the block of
  // the outer one.
  const bool blocked = FBlockEvent;
  FBlockEvent = true;
  GFactory->WriteValue(frame, FFrameKind, FrameContent(FFrameKind, Value));
  FBlockEvent = blocked;
}

void TDragFrameField::UpdateDragFrame() {
  TDragFrame* frame = DragFrame();
  if (frame == nullptr || GFactory == nullptr) return;
  const bool blocked = FBlockEvent;
  FBlockEvent = true;
  GFactory->WriteValue(frame, FFrameKind, FrameContent(FFrameKind, FValue));
  GFactory->WriteState(frame, FFieldState);
  FBlockEvent = blocked;
}

void TDragFrameField::SetDVDCValue(uint64_t TransactionHandle) {
  // The base call sets the state to current; updating the frame first would leave its light
  // showing a value still on its way.
  TField::SetDVDCValue(TransactionHandle);
  UpdateDragFrame();
}

}  // namespace vsk
