// Fields: the descriptor an element gives, the element written back, the conversion of values
// into a field's type, the order of the change hooks, display texts and field-tag lines.

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <cmath>
#include <cstring>

#include "instrument/model/BDPainting.h"
#include "tests/instrument/model/ModelFixture.h"

namespace vsk {
namespace {

using test::ModelTest;

struct DescriptorCase {
  const char* Name;
  const char* Element;
  TValueType Type;
  TFieldType Kind;
  bool ReadOnly;
  float Min;
  float Max;
  float RawOoM;
  int32_t Digits;
  const char* Label;
  TVariant Value;
  const char* Unit = "";
  const char* Prefix = "";
};

class FieldDescriptors : public ModelTest, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(FieldDescriptors, ComeFromTheElement) {
  const DescriptorCase& c = GetParam();
  Load(std::string("<TDevice Name='dev'>") + c.Element + "</TDevice>");
  TField& field = Fld("dev", 0);
  const TFieldDescriptor* d = field.Descriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ValueType, c.Type);
  EXPECT_EQ(d->FieldType, c.Kind);
  EXPECT_EQ(d->IsReadOnly != 0, c.ReadOnly);
  EXPECT_EQ(float{d->MinValue}, c.Min);
  EXPECT_EQ(float{d->MaxValue}, c.Max);
  EXPECT_EQ(float{d->OoM}, c.RawOoM);
  EXPECT_EQ(int32_t{d->Digits}, c.Digits);
  EXPECT_EQ(field.FieldLabel(), c.Label);
  EXPECT_EQ(field.VUnit(), c.Unit);
  EXPECT_EQ(field.Prefix(), c.Prefix);
  EXPECT_EQ(field.Value(), c.Value);
  EXPECT_EQ(field.FieldState(), fsCurrent);
  // The descriptor is that of an arbitrary field of the device.
  TArbFieldEntry* entry = GArbFieldList.GetFieldByName("dev", field.GetName());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(&entry->Descriptor(), d);
  EXPECT_EQ(entry->Value(), c.Value);
}

const DescriptorCase kDescriptorCases[] = {
    {"Defaults", "<TField Name='f'/>", vtInt, ftHidden, false, 0, 0, 1, 0, "f", int64_t{0}},
    {"FloatValueIsBothLimits", "<TField Name='f' type='Float' Value='2.5'/>", vtFloat, ftHidden, false, 2.5f,
     2.5f, 1, 0, "f", 2.5},
    {"IntValueMeansNoLimits", "<TField Name='f' Value='3'/>", vtInt, ftHidden, false, -1e38f, 1e38f, 1, 0,
     "f", int64_t{3}},
    {"LimitsThatAreNoNumberTakeTheValue", "<TField Name='f' Value='3' MinValue='-5' MaxValue='x'/>", vtInt,
     ftHidden, false, -5, 3, 1, 0, "f", int64_t{3}},
    {"LimitsWithoutValue", "<TField Name='f' type='Float' MinValue='1' MaxValue='2'/>", vtFloat, ftHidden,
     false, 1, 2, 1, 0, "f", 0.0},
    {"TextHasNoLimits", "<TField Name='f' type='String' Value='abc' MinValue='1'/>", vtString, ftHidden,
     false, 0, 0, 1, 0, "f", std::string("abc")},
    {"Boolean", "<TField Name='f' Label='On' type='Bool' Value='True' ftype='Main'/>", vtBool, ftMain, false,
     0, 0, 1, 0, "On", true},
    {"BooleanThatIsNoBoolean", "<TField Name='f' type='Bool' Value='yes'/>", vtBool, ftHidden, false, 0, 0, 1,
     0, "f", false},
    {"IntThatIsNoInt", "<TField Name='f' Value='1.5'/>", vtInt, ftHidden, false, -1e38f, 1e38f, 1, 0, "f",
     int64_t{0}},
    {"ScaleAndDigits", "<TField Name='f' type='float' ftype='Function' OoM='1E-3' Digits='2' ReadOnly='1'/>",
     vtFloat, ftFunction, true, 0, 0, 1e-3f, 2, "f", 0.0},
    {"ScaleAndDigitsThatAreNoNumbers", "<TField Name='f' OoM='x' Digits='2.5'/>", vtInt, ftHidden, false, 0,
     0, 1, 0, "f", int64_t{0}},
    {"UnitAndPrefixAreCut",
     "<TField Name='f' Unit='0123456789ABCDEFGH' Prefix='\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5'/>", vtInt,
     ftHidden, false, 0, 0, 1, 0, "f", int64_t{0}, "0123456789ABCDEF", "\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5"},
};
INSTANTIATE_TEST_SUITE_P(Elements, FieldDescriptors, ::testing::ValuesIn(kDescriptorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class FieldTest : public ModelTest {};

TEST_F(FieldTest, ALongNameIsCutTo256Characters) {
  const std::string name(300, 'x');
  Load("<TDevice Name='dev'><TField Name='" + name + "'/></TDevice>");
  EXPECT_EQ(Fld("dev", 0).GetName(), name.substr(0, 256));
}

struct WrittenCase {
  const char* Name;
  const char* Element;
  const char* Written;
};

class FieldElements : public ModelTest, public ::testing::WithParamInterface<WrittenCase> {};

TEST_P(FieldElements, AreWrittenBackAndReadAgainAlike) {
  Load(std::string("<TDevice Name='dev'>") + GetParam().Element + "</TDevice>");
  pugi::xml_document out;
  Fld("dev", 0).PutToXML(out);
  const std::string written = test::Compact(out);
  EXPECT_EQ(written, GetParam().Written);
  Load("<TDevice Name='dev'>" + written + "</TDevice>");
  pugi::xml_document again;
  Fld("dev", 0).PutToXML(again);
  EXPECT_EQ(test::Compact(again), written);
}

const WrittenCase kWrittenCases[] = {
    {"Float",
     "<TField Name='Power' Label='P' type='Float' ftype='Main' Value='2.5' MinValue='0' MaxValue='10' "
     "Unit='W' "
     "Prefix='m' OoM='0.5' Digits='1'/>",
     "<TField Name=\"Power\" Label=\"P\" type=\"Float\" ftype=\"Main\" Value=\"2.5\" MinValue=\"0\" "
     "MaxValue=\"10\" "
     "Unit=\"W\" Prefix=\"m\" OoM=\"0.5\" Digits=\"1\"/>"},
    {"UnboundedLimitsAreLeftOut", "<TField Name='n' Value='3'/>",
     "<TField Name=\"n\" Label=\"\" type=\"Int\" ftype=\"Hidden\" Value=\"3\" OoM=\"1\" Digits=\"0\"/>"},
    {"OneUnboundedLimit", "<TField Name='n' Value='3' MinValue='0'/>",
     "<TField Name=\"n\" Label=\"\" type=\"Int\" ftype=\"Hidden\" Value=\"3\" MinValue=\"0\" OoM=\"1\" "
     "Digits=\"0\"/>"},
    {"SinglePrecision", "<TField Name='f' type='Float' Value='0.1' OoM='0'/>",
     "<TField Name=\"f\" Label=\"\" type=\"Float\" ftype=\"Hidden\" Value=\"0.100000001490116\" "
     "MinValue=\"0.100000001490116\" MaxValue=\"0.100000001490116\" OoM=\"1\" Digits=\"0\"/>"},
    {"TextWritesNoNumbers", "<TField Name='s' type='String' Value='abc' Unit='x' OoM='2' Digits='3'/>",
     "<TField Name=\"s\" Label=\"\" type=\"String\" ftype=\"Hidden\" Value=\"abc\"/>"},
    {"ReadOnlyBoolean", "<TField Name='b' Label='B' type='Bool' ReadOnly='True' Value='True' ftype='Main'/>",
     "<TField Name=\"b\" Label=\"B\" type=\"Bool\" ftype=\"Main\" ReadOnly=\"True\" Value=\"True\"/>"},
    {"WritableIsNotWritten", "<TField Name='b' type='Bool' ReadOnly='False'/>",
     "<TField Name=\"b\" Label=\"\" type=\"Bool\" ftype=\"Hidden\" Value=\"False\"/>"},
};
INSTANTIATE_TEST_SUITE_P(Elements, FieldElements, ::testing::ValuesIn(kWrittenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct ConversionCase {
  const char* Name;
  TValueType Type;
  TVariant Input;
  TVariant Expected;
};

const TVariant kPrevious = std::string("previous");

class ValueConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversion, IntoTheFieldsType) {
  EXPECT_EQ(ConvertFieldValue(GetParam().Input, GetParam().Type, kPrevious), GetParam().Expected);
}

const ConversionCase kConversionCases[] = {
    {"IntFromInteger", vtInt, int64_t{7}, int64_t{7}},
    {"IntSaturates", vtInt, int64_t{5000000000}, int64_t{2147483647}},
    {"IntRoundsHalfDown", vtInt, 2.5, int64_t{2}},
    {"IntRoundsHalfUp", vtInt, 3.5, int64_t{4}},
    {"IntRoundsNegativeHalf", vtInt, -2.5, int64_t{-2}},
    {"IntFromTrue", vtInt, true, int64_t{-1}},
    {"IntFromFalse", vtInt, false, int64_t{0}},
    {"IntFromDecimalText", vtInt, std::string(" 42 "), int64_t{42}},
    {"IntFromFractionText", vtInt, std::string("1.5"), int64_t{0}},
    {"IntFromOtherText", vtInt, std::string("abc"), int64_t{0}},
    {"IntFromNothing", vtInt, std::monostate{}, int64_t{0}},
    {"FloatFromInteger", vtFloat, int64_t{3}, 3.0},
    {"FloatIsSinglePrecision", vtFloat, 0.1, double{0.1f}},
    {"FloatFromTrue", vtFloat, true, -1.0},
    {"FloatFromText", vtFloat, std::string("2.5"), 2.5},
    {"FloatFromOtherText", vtFloat, std::string("2,5"), 0.0},
    {"FloatBeyondSingle", vtFloat, 1e300, HUGE_VAL},
    {"FloatFromNothing", vtFloat, std::monostate{}, 0.0},
    {"TextFromInteger", vtString, int64_t{-5000000000}, std::string("-5000000000")},
    {"TextFromFloat", vtString, 1.0, std::string("1.00")},
    {"TextFromFraction", vtString, 1.005, std::string("1.00")},
    {"TextFromBoolean", vtString, true, std::string("True")},
    {"TextStaysText", vtString, std::string("x y"), std::string("x y")},
    {"TextFromNothingKeepsTheValue", vtString, std::monostate{}, kPrevious},
    {"BoolFromZero", vtBool, int64_t{0}, false},
    {"BoolFromInteger", vtBool, int64_t{2}, true},
    {"BoolFromFraction", vtBool, 0.5, true},
    {"BoolFromTrueInCapitals", vtBool, std::string("TRUE"), true},
    {"BoolFromNumberText", vtBool, std::string("2"), true},
    {"BoolFromZeroText", vtBool, std::string("0"), false},
    {"BoolFromOtherText", vtBool, std::string("yes"), false},
    {"BoolStaysBool", vtBool, false, false},
    {"BoolFromNothingKeepsTheValue", vtBool, std::monostate{}, kPrevious},
};
INSTANTIATE_TEST_SUITE_P(Values, ValueConversion, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Records what the hooks see while a value changes.
class TRecordingDevice : public TDevice {
 public:
  using TDevice::TDevice;
  void BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) override {
    Seen.push_back({"before", Val, Fld->Value(), Fld->FieldState(), TransactionHandle});
  }
  struct Step {
    std::string Hook;
    TVariant Given;
    TVariant Stored;
    TFieldState State;
    uint64_t Transaction;
  };
  std::vector<Step> Seen;
};

class TRecordingField : public TField {
 public:
  using TField::TField;
  void SetDVDCValue(uint64_t TransactionHandle) override {
    static_cast<TRecordingDevice*>(ParentDevice())
        ->Seen.push_back({"send", {}, FValue, FFieldState, TransactionHandle});
    TField::SetDVDCValue(TransactionHandle);
  }
};

TEST_F(FieldTest, AChangePassesTheDevicesHookThenGoesOutConverted) {
  FTable.Add<TRecordingDevice>();
  FTable.Add<TRecordingField>();
  Load("<TRecordingDevice Name='dev'><TRecordingField Name='n' Value='1'/></TRecordingDevice>");
  auto& device = static_cast<TRecordingDevice&>(Dev("dev"));
  device.Seen.clear();
  Fld("dev", 0).SetValue(2.5, 77);
  ASSERT_EQ(device.Seen.size(), 2u);
  EXPECT_EQ(device.Seen[0].Hook, "before");
  EXPECT_EQ(device.Seen[0].Given, TVariant(2.5));
  EXPECT_EQ(device.Seen[0].Stored, TVariant(int64_t{1}));
  EXPECT_EQ(device.Seen[0].State, fsCurrent);
  EXPECT_EQ(device.Seen[1].Hook, "send");
  EXPECT_EQ(device.Seen[1].Stored, TVariant(int64_t{2}));
  EXPECT_EQ(device.Seen[1].State, fsUpdating);
  EXPECT_EQ(device.Seen[1].Transaction, 77u);
  EXPECT_EQ(Fld("dev", 0).FieldState(), fsCurrent) << "a field without device answers at once";
  EXPECT_TRUE(Fld("dev", 0).SetValueAndWait(std::string("8"), 1000));
  EXPECT_EQ(Fld("dev", 0).GetValue(-1), TVariant(int64_t{8}));
}

TEST_F(FieldTest, AFieldOutsideADeviceIgnoresChanges) {
  Load("<TField Name='loose' Value='5'/>");
  TField& field = *static_cast<TField*>(FRoot->GetChildByIdx(0));
  field.SetValue(int64_t{7}, 0);
  EXPECT_EQ(field.Value(), TVariant()) << "not even the element's value reached it";
  EXPECT_EQ(field.GetValue(-1), TVariant(int64_t{0}));
  EXPECT_NE(GArbFieldList.GetFieldByName("System", "loose"), nullptr);
}

struct DisplayCase {
  const char* Name;
  const char* Element;
  const char* Shown;
};

class FieldDisplayTexts : public ModelTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(FieldDisplayTexts, ScaleAndAddPrefixAndUnit) {
  Load(std::string("<TDevice Name='dev'>") + GetParam().Element + "</TDevice>");
  EXPECT_EQ(Fld("dev", 0).GetValueString(), GetParam().Shown);
}

const DisplayCase kDisplayCases[] = {
    {"ScaledFloat",
     "<TField Name='p' type='Float' Value='0.0125' OoM='0.001' Digits='1' Prefix='m' Unit='W'/>", "12.5 mW"},
    {"BooleanWithoutUnit", "<TField Name='b' type='Bool' Value='True'/>", "True "},
    {"IntIsNotScaled", "<TField Name='x' Value='-3' OoM='1E-6' Prefix='\xC2\xB5' Unit='m'/>", "-3 \xC2\xB5m"},
    {"Text", "<TField Name='s' type='String' Value='abc' Unit='x'/>", "abc x"},
    {"NegativeDigitsShowNone", "<TField Name='p' type='Float' Value='2.6' Digits='-2'/>", "3 "},
};
INSTANTIATE_TEST_SUITE_P(Fields, FieldDisplayTexts, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The position names of a wheel, one per index, as the library serves an array field.
class TNamesField : public TField {
 public:
  using TField::TField;
  TVariant GetValue(int32_t ArrayIndex) override {
    static const char* const names[] = {"Open", "Longest name", "Mid", "Z"};
    return std::string(ArrayIndex >= 0 && ArrayIndex < 4 ? names[ArrayIndex] : "");
  }
};

class FieldTagLines : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    FTable.Add<TNamesField>();
  }
  // The tag of a device with the one field `element` (and a names field for "Position").
  TRect TagOf(const std::string& element) {
    Load("<TDevice Name='dev'>" + element + "<TNamesField Name='Names' type='String'/></TDevice>");
    TFieldDescriptor& names = *Fld("dev", 1).Descriptor();
    names.IsArray = 1;
    names.MinIndex = 0;
    names.MaxIndex = 3;
    std::strcpy(names.ArrayIndex, "Position");
    FRoot->UpdateFieldTagBounds();
    return Dev("dev").FieldTagBounds();
  }
  static int32_t WidthOf(const std::string& text) {
    return QFontMetrics(DiagramFont()).horizontalAdvance(QString::fromStdString(text)) + 7;
  }
};

TEST_F(FieldTagLines, TakeTheWidestTextTheFieldCanShow) {
  const struct {
    const char* Element;
    const char* Widest;
  } cases[] = {
      {"<TField Name='x' Label='X' ftype='Main' Value='0' MinValue='-1250' MaxValue='125' Prefix='\xC2\xB5' "
       "Unit='m'/>",
       "  -1250 \xC2\xB5m"},
      {"<TField Name='Position' Label='Pos' ftype='Main' Value='1'/>", "  Longest name"},
      {"<TField Name='b' Label='A rather long label' ftype='Main' type='Bool'/>", "A rather long label:"},
      {"<TField Name='b' Label='On' ftype='Main' type='Bool'/>", "  False"},
      {"<TField Name='p' Label='P' ftype='Main' type='Float' MinValue='0' MaxValue='0.25' OoM='0.001' "
       "Digits='1' "
       "Prefix='m' Unit='W'/>",
       "  250.0 mW"},
      {"<TField Name='s' Label='S' ftype='Main' type='String' Value='hello'/>", "  hello"},
  };
  const int32_t height = 2 * QFontMetrics(DiagramFont()).height() + 3;
  for (const auto& c : cases) {
    const TRect tag = TagOf(c.Element);
    EXPECT_EQ(tag.Width(), WidthOf(c.Widest)) << c.Element;
    EXPECT_EQ(tag.Height(), height) << c.Element;
  }
  EXPECT_EQ(TagOf("<TField Name='h' ftype='Hidden' Value='1'/>").Width(), 0) << "main fields only";
}

TEST_F(FieldTagLines, AnIntegerPositionShowsItsName) {
  TagOf("<TField Name='Position' Label='Pos' ftype='Main' Value='1'/>");
  EXPECT_EQ(Fld("dev", 0).GetValueString(), "Longest name ");
}

}  // namespace
}  // namespace vsk
