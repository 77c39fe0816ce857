#include "instrument/system/Autofocus.h"

#include <cmath>

#include "foundation/Logging.h"

#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

int32_t AutofocusObjectiveFallback(const std::string& ObjectiveName, bool& Known) {
  Known = false;
  const TObjectiveParam* objective = ObjectiveParamOf(ObjectiveName);
  if (objective == nullptr) return -1;
  const long magnification = std::lround(objective->Magnification);
  switch (objective->Medium) {
    case omAir:
      Known = true;
      return magnification == 100 ? 2 : -1;
    case omWater:
      Known = true;
      return magnification == 60 ? 1 : -1;
    case omOil:
      Known = true;
      return magnification == 100 ? 0 : -1;
    default:
      return -1;
  }
}

void SetAutofocus(TSystem& System, TField* AFld) {
  if (AFld == nullptr || System.HasError()) return;
  auto* objective = dynamic_cast<TObjective*>(AFld->GetParent());
  if (objective == nullptr || objective->HasError() || dynamic_cast<TPosition*>(AFld) == nullptr) return;
  TMicBody* body = System.GetMicBody();
  TAutofocus* autofocus = body != nullptr ? body->GetAutofocus() : nullptr;
  if (autofocus == nullptr) return;
  TAutofocusObjective* list = autofocus->GetObjective();
  if (list == nullptr) return;

  const std::string name = objective->GetCurrentPositionString();
  int32_t index = -1;
  if (TField* names = autofocus->GetArrayField(list))
    for (int32_t i = 0; i <= names->MaxIndex() && index < 0; ++i) {
      const TVariant text = ConvertFieldValue(names->GetValue(i), vtString, std::string());
      if (std::get<std::string>(text) == name) index = i;
    }
  if (index < 0) {
    LogWarn(DVAILog(), "\"" + name + "\" not found in aufofocus objective list");
    bool known = false;
    index = AutofocusObjectiveFallback(name, known);
    if (!known) LogWarn(DVAILog(), "No matching Autofocus.Objective found for \"" + name + "\"");
    if (index < 0) return;
  }
  list->SetValue(TVariant(int64_t{index}), 0);
}

}  // namespace vsk
