// The instrument object's field values: the document "DVAutomationValues" that holds the
// current value of every device field, its application to the devices in one transaction, the
// start-up from "LastKnownGood.xml" and the shut-down into the idle state.

#include <QCoreApplication>

#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/automation/Transactions.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/FieldValues.h"
#include "instrument/system/SystemContext.h"
#include "platform/AtomicFile.h"

namespace vsk {
namespace {

template <class T>
bool Is(const TBDObj* Object) {
  return dynamic_cast<const T*>(Object) != nullptr;
}

struct TClassPair {
  bool (*Device)(const TBDObj*);
  bool (*Field)(const TBDObj*);
  bool FromNodeApplies;  // values from user settings set such a field all the same
};

template <class D, class F>
constexpr TClassPair Pair(bool FromNodeApplies = false) {
  return {&Is<D>, &Is<F>, FromNodeApplies};
}

// What a load leaves alone: lasers, shutters, safety devices, alignment actuators and others.
const TClassPair kExcluded[] = {
    Pair<TLaserHead, TLaserIntensity>(true),
    Pair<TLaserHead, TLaserEnabled>(true),
    Pair<TLaserHead, TLaserCW>(true),
    Pair<TLaserHead, TLaserOffsetCoarse>(),
    Pair<TShutter, TEnabled>(),
    Pair<TPinholeLED, TEnabled>(true),
    Pair<TTiltMirror, TPosition>(),
    Pair<TBeamDisplacer, TPosition>(),
    Pair<TObjective, TPosition>(),
    Pair<TAutofocus, TAutomationField>(),
    Pair<TSampleStage, TAutomationField>(),
    Pair<TDicPrism, TDICRetardation>(),
    Pair<TMarkerSwitch, TAutomationField>(true),
    Pair<TWatermonitor, TAutomationField>(),
    Pair<TSecureBox, TAutomationField>(),
    Pair<TMicController, TAutomationField>(),
    Pair<TSecureBusMaster, TAutomationField>(),
    Pair<TTubeLens, TPosition>(true),
    Pair<TPinhole, TLockPinhole>(true),
    Pair<TDetector, TEnabled>(true),
    Pair<THPDDetector, TShutterState>(true),
    Pair<TGRX23Array, TSensorTempSetpoint>(),
    Pair<TISMLens, TPosition>(),
    Pair<TPolController, TPositionDef>(),
};

// What a load after the hardware was initialised applies, and nothing else.
const TClassPair kExclusive[] = {
    Pair<TSidePort, TPosition>(),
    Pair<TSlipMirror, TPosition>(),
    Pair<TVUXD, TExternSync>(),
    Pair<TPolAttenuator, TPositionIntensity>(),
};

struct TShutDownRow {
  TClassPair Classes;
  const char* Value;
};

// The idle state of the instrument, set in this order.
const TShutDownRow kShutDown[] = {
    {Pair<TLaserHead, TLaserEnabled>(), "False"},   {Pair<TLaserHead, TLaserIntensity>(), "0"},
    {Pair<TShutter, TEnabled>(), "False"},          {Pair<TPinholeLED, TEnabled>(), "True"},
    {Pair<TPinholeLED, TBrightness>(), "0"},        {Pair<TIllumination, TBrightness>(), "0"},
    {Pair<TEpiIllumination, TEnabled>(), "False"},  {Pair<TDetector, TEnabled>(), "False"},
    {Pair<THPDDetector, TShutterState>(), "False"}, {Pair<TSidePort, TPosition>(), "1"},
    {Pair<TSlipMirror, TPosition>(), "1"},
};

bool Matches(const TClassPair& Pair, const TBDObj* Device, const TBDObj* Field) {
  return Pair.Device(Device) && Pair.Field(Field);
}

bool Truthy(const TVariant& Value) {
  if (const auto* b = std::get_if<bool>(&Value)) return *b;
  if (const auto* i = std::get_if<int64_t>(&Value)) return *i != 0;
  if (const auto* d = std::get_if<double>(&Value)) return *d != 0;
  return false;
}

TField* FirstFieldWhere(TBDObj* Device, bool (*IsField)(const TBDObj*)) {
  for (int32_t i = 0; i < Device->ChildCount(); ++i) {
    TBDObj* child = Device->GetChildByIdx(i);
    if (IsField(child))
      if (auto* field = dynamic_cast<TField*>(child)) return field;
  }
  return nullptr;
}

TConfocalUnit* ConfocalUnit(TSystem& System) {
  TMOU* mou = System.GetMOU();
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

// The pinhole LED's in-path field; null without one.
TEnabled* PinholeLEDInPath(TSystem& System) {
  TConfocalUnit* confocal = ConfocalUnit(System);
  TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
  return led != nullptr ? led->GetEnabled() : nullptr;
}

std::string DataFile(const char* Name) {
  return (std::filesystem::path(GetDataFolder()) / Name).string();
}

}  // namespace

bool ExcludedFromLoad(const TBDObj& Device, const TBDObj& Field, bool FromNode) {
  for (const TClassPair& pair : kExcluded)
    if (Matches(pair, &Device, &Field) && !(FromNode && pair.FromNodeApplies)) return true;
  return false;
}

bool AppliedByExclusiveLoad(const TBDObj& Device, const TBDObj& Field) {
  for (const TClassPair& pair : kExclusive)
    if (Matches(pair, &Device, &Field)) return true;
  return false;
}

bool TDVAI::SaveAutomationValues(pugi::xml_node BaseNode) {
  try {
    pugi::xml_node values = BaseNode.append_child("DVAutomationValues");
    if (!values) return false;
    values.append_attribute("Version") = "1.0";
    for (TDevice* device : FSystem->AllDeviceList())
      if (auto* automation = dynamic_cast<TAutomationDevice*>(device))
        automation->PutValuesToXML(values.append_child("Device"));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TDVAI::SaveAutomationValues(std::ostream& AStream) {
  try {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    if (!SaveAutomationValues(pugi::xml_node(doc))) return false;
    doc.save(AStream, "  ", pugi::format_indent, pugi::encoding_utf8);
    return static_cast<bool>(AStream);
  } catch (const std::exception&) {
    return false;
  }
}

bool TDVAI::SaveAutomationValues(const std::string& FName) {
  // Written beside the file and renamed into place: a crash or a full disk during the save
  // leaves the last good state ("LastKnownGood.xml") as it was.
  std::ostringstream out;
  if (!SaveAutomationValues(static_cast<std::ostream&>(out))) return false;
  return WriteFileAtomically(FName, out.str(), nullptr);
}

bool TDVAI::LoadAutomationValues(pugi::xml_node BaseNode, std::string& Msg, bool LoadExclusive) {
  if (!BaseNode) {
    Msg = "No BASE-Node assigned in LoadAutomationValues(...)";
    return false;
  }
  return SetAutomationValues(BaseNode.child("DVAutomationValues"), Msg, LoadExclusive, true);
}

bool TDVAI::LoadAutomationValues(const std::string& FName, std::string& Msg, bool LoadExclusive) {
  std::error_code ec;
  if (!std::filesystem::exists(FName, ec)) {
    Msg = FName + " does not exist";
    return false;
  }
  pugi::xml_document doc;
  std::string error;
  if (!LoadXMLFile(FName, doc, error)) {
    Msg = "An exception occured during loading of " + FName + "; Message: " + error;
    return false;
  }
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "DVAutomationValues") root = {};
  return SetAutomationValues(root, Msg, LoadExclusive, false);
}

bool TDVAI::SetAutomationValues(pugi::xml_node Node, std::string& Msg, bool LoadExclusive, bool FromNode) {
  Msg.clear();
  if (!Node) {
    Msg = "No BASE-Node assigned in SetAutomationValues(...)";
    return false;
  }
  const pugi::xml_attribute version = Node.attribute("Version");
  if (!version) {
    Msg = "Version information missing in file to load automation values from";
    return false;
  }
  if (std::string_view(version.value()) != "1.0") {
    Msg = "Wrong version in file to load automation values from";
    return false;
  }
  TSystem& system = *FSystem;
  try {
    // The LED stays in the beam path while the values are applied.
    TEnabled* ledInPath = PinholeLEDInPath(system);
    bool ledWasIn = true;
    if (ledInPath != nullptr) {
      ledWasIn = Truthy(ledInPath->GetValue(-1));
      if (!ledWasIn) ledInPath->SetValueAndWait(true, kTransactionTimeoutMs);
    }
    system.SetRefreshDisplay(false);
    TPrepareSystem& window = PrepareSystemWin();
    window.CreateTransaction();
    std::optional<std::string> ledValue;
    for (pugi::xml_node device = Node.child("Device"); device; device = device.next_sibling("Device")) {
      const pugi::xml_attribute dbDevice = device.attribute("DBDeviceName");
      if (!device.attribute("Name") || !dbDevice) continue;
      for (pugi::xml_node xField = device.child("Field"); xField; xField = xField.next_sibling("Field")) {
        const pugi::xml_attribute dbField = xField.attribute("DBFieldName");
        const pugi::xml_attribute value = xField.attribute("Value");
        if (!dbField || !value) continue;
        TDVDCFieldEntry* entry = GDVDCDeviceList.GetFieldByName(dbDevice.value(), dbField.value());
        TAutomationField* field = entry != nullptr ? entry->AutomationField() : nullptr;
        if (field == nullptr) continue;
        auto* parent = dynamic_cast<TAutomationDevice*>(field->GetParent());
        if (parent == nullptr || field->IsReadOnly()) continue;
        if (Is<TPinholeLED>(parent) && Is<TEnabled>(field)) {
          ledValue = value.value();
          continue;
        }
        if (LoadExclusive ? !AppliedByExclusiveLoad(*parent, *field)
                          : ExcludedFromLoad(*parent, *field, FromNode))
          continue;
        field->SetValue(TVariant(std::string(value.value())), window.TransactionHandle);
      }
    }
    if (!FromNode) {
      // Without irises nothing else places the tube lens: it goes to its optimal position.
      TConfocalUnit* confocal = ConfocalUnit(system);
      TTubeLens* tubeLens = confocal != nullptr ? confocal->GetTubeLens() : nullptr;
      TOptimalPosition* optimal = FirstFieldOf<TOptimalPosition>(tubeLens);
      if (optimal != nullptr && tubeLens->GetPosition() != nullptr &&
          !TSystemContext(system).AnyInputChannelHasIris())
        tubeLens->GetPosition()->SetValue(optimal->GetValue(-1), window.TransactionHandle);
    }
    system.SetRefreshDisplay(true);
    const bool result = window.Execute();
    if (!result) Msg = window.ErrMsg();
    QCoreApplication::processEvents();
    if (ledInPath != nullptr) {
      if (ledValue) {
        ledInPath->SetValueAndWait(TVariant(*ledValue), kTransactionTimeoutMs);
      } else if (!ledWasIn) {
        ledInPath->SetValueAndWait(false, kTransactionTimeoutMs);
      }
    }
    return result;
  } catch (const std::exception& e) {
    system.SetRefreshDisplay(true);
    Msg = std::string("An exception occured in SetAutomationValues(...) with message: ") + e.what();
    return false;
  }
}

bool TDVAI::StartUp(std::string& Msg) {
  Msg.clear();
  // The keep-alive thread waits for the start-up values; it runs whatever became of them, also
  // when there were none to apply (the first start of an installation).
  struct TReleaseSafetyBus {
    ~TReleaseSafetyBus() {
      if (TSecureBusMasterThread* keepAlive = SecureBusMasterThread()) keepAlive->SetStartEvent();
    }
  } release;
  if (FSystem == nullptr) {
    Msg = "System is not assigned";
    return false;
  }
  const std::string fileName = DataFile(kLastKnownGoodFileName);
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) {
    Msg = std::string(kLastKnownGoodFileName) + " does not exist.";
    return false;
  }
  if (FSystem->GetHWInitStatus()) return LoadAutomationValues(fileName, Msg, true);
  const bool result = LoadAutomationValues(fileName, Msg, false);
  if (result) FSystem->SetHWInitStatus(true);
  return result;
}

bool TDVAI::ShutDown(bool Unattended) {
  if (FSystem == nullptr) return false;
  TSystem& system = *FSystem;
  std::vector<std::string> failures;
  // The working state, before the shut-down values below replace it; only held in memory here,
  // so that nothing slow or failing stands between the close and a safe instrument.
  std::ostringstream workingState;
  const bool haveState = SaveAutomationValues(static_cast<std::ostream&>(workingState));
  // The autofocus lets go of the Z axis before the scanners go idle.
  if (TMicBody* body = system.GetMicBody(); body != nullptr && body->GetAutofocus() != nullptr) {
    std::string reason;
    if (!system.EnableAutofocus(false, reason)) failures.push_back("Could not disable autofocus: " + reason);
  }
  if (TLaserDriver* driver = system.GetLaserDriver()) {
    if (TVCY* controller = driver->GetVCY())
      if (TEnabled* enabled = controller->GetEnabled()) enabled->SetValueAndWait(true, kTransactionTimeoutMs);
    if (TExternSync* sync = FirstFieldOf<TExternSync>(driver->GetVUXD()))
      sync->SetValueAndWait(false, kTransactionTimeoutMs);
  }
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  const TDeviceList& devices = system.AllDeviceList();
  for (const TShutDownRow& row : kShutDown)
    for (TDevice* device : devices) {
      if (!row.Classes.Device(device)) continue;
      if (TField* field = FirstFieldWhere(device, row.Classes.Field))
        field->SetValue(TVariant(std::string(row.Value)), window.TransactionHandle);
    }
  const bool result = window.Execute();
  if (!result) LogError(DVAILog(), "Shut-down values not set: " + window.ErrMsg());

  const std::string fileName = DataFile(kLastKnownGoodFileName);
  std::string error = haveState ? std::string() : "the field values could not be collected";
  if (haveState && !WriteFileAtomically(fileName, workingState.str(), &error) && error.empty())
    error = "the file could not be written";
  if (!error.empty()) {
    LogError(DVAILog(),
             std::string("Could not save ") + kLastKnownGoodFileName + " (" + fileName + "): " + error);
    failures.insert(failures.begin(), std::string("Could not save ") + kLastKnownGoodFileName);
  }
  for (const std::string& text : failures)
    Unattended ? LogError(DVAILog(), text) : ShowAutomationMessage(text);
  return result;
}

}  // namespace vsk
