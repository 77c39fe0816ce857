#include "libs/devicecontrol/DeviceDatabase/DeviceClasses.h"

#include <iterator>

#include "libs/devicecontrol/CANDevHandling.h"
#include "libs/devicecontrol/DeviceDatabase/ArrayFields.h"
#include "libs/devicecontrol/DeviceDatabase/CANCalculations.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/ScalarFields.h"
#include "libs/devicecontrol/PluginInterface.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

template <typename T>
std::unique_ptr<TDeviceEntry> MakeDevice() {
  return std::make_unique<T>();
}

template <typename T>
std::unique_ptr<TFieldEntry> MakeField(TDeviceEntry* parent) {
  return std::make_unique<T>(parent);
}

const TDeviceClass DeviceClasses[] = {
    {"TDeviceEntry", MakeDevice<TDeviceEntry>},
    {"TCANDeviceEntry", MakeDevice<TCANDeviceEntry>},
    {"TFakeCalcCAN", MakeDevice<TFakeCalcCAN>},
    {"TCANActuator", MakeDevice<TCANActuator>},
    {"TCANInvertActuator", MakeDevice<TCANInvertActuator>},
    {"TCANMultiActuator", MakeDevice<TCANMultiActuator>},
    {"TCANMultiInvertActuator", MakeDevice<TCANMultiInvertActuator>},
    {"TCANFreeStepActuator", MakeDevice<TCANFreeStepActuator>},
};

const TDeviceClass PluginDeviceClass = {"TPluginDevice", MakeDevice<TPluginDevice>};

const TFieldClass FieldClasses[] = {
    {"TIntField", "Int", false, MakeField<TIntField>},
    {"TFloatField", "Float", false, MakeField<TFloatField>},
    {"TBoolField", "Bool", false, MakeField<TBoolField>},
    {"TStringField", "String", false, MakeField<TStringField>},
    {"TStringArrayField", "String", true, MakeField<TStringArrayField>},
    {"TIntArrayField", "Int", true, MakeField<TIntArrayField>},
    {"TFloatArrayField", "Float", true, MakeField<TFloatArrayField>},
    {"TBoolArrayField", "Bool", true, MakeField<TBoolArrayField>},
};

}  // namespace

const TDeviceClass& DeviceClassOf(std::string_view deviceType) {
  for (const TDeviceClass& c : DeviceClasses)
    if (EqualsIgnoreCase(c.ClassName, deviceType)) return c;
  return PluginDeviceClass;
}

const TFieldClass* FieldClassOf(std::string_view typeText, bool isArray) {
  for (const TFieldClass& c : FieldClasses)
    if (c.IsArray == isArray && EqualsIgnoreCase(c.TypeText, typeText)) return &c;
  return nullptr;
}

}  // namespace dvdc
