/*
 * Exposes TCSPC units to Python scripts as named devices whose settings are read and written as
 * named parameters, and lets scripts run measurements and fetch histograms or time-tagged records.
 * Units are queued with AddVosk, Init turns the queue into device entries with their parameter
 * entries, and CreatePyModule then publishes the script functions. A typical script call lands in
 * a C callback, goes to the one list, finds its device by name, works on the unit and hands value
 * and error text to Answer. Units started by scripts are remembered until the run ends, so a
 * failed run can stop them.
 */
#include "scripting/DVVOSKClasses.h"

#include <cmath>

#include "scripting/Py4DVUnit.h"
#include "scripting/PyModule.h"
#include "scripting/ScriptCall.h"

namespace vsk {

namespace {

constexpr const char* kDeviceNotFound = "Error: Device not found";
constexpr const char* kParameterNotFound = "Error: Parameter not found";
constexpr const char* kWrongMeasMode = "Error: wrong meas mode";

// The properties of a parameter as the table of the module gives them.
struct TParamSpec {
  const char* Label;
  TDVBaseValueType Type;
  const char* Prefix;
  const char* Unit;
  float OoM;
};

TParamSpec DevSpec(TDevParameter p) {
  switch (p) {
    case dpBinning: return {"Binning", dvbInt, "", "", 1};
    case dpSyncDiv: return {"SyncDiv", dvbInt, "", "", 1};
    case dpOffset: return {"Offset", dvbInt, "n", "s", 1};
    case dpMarkerHoldOffTime: return {"MarkerHoldOffTime", dvbInt, "n", "s", 1};
    case dpTriggerOutPeriod: return {"TriggerOutPeriod", dvbInt, "\xC2\xB5", "s", 1};
    case dpAcqTime: return {"AcqTime", dvbInt, "m", "s", 0.001f};
    case dpOflCompression: return {"OflCompression", dvbInt, "m", "s", 1};
    case dpStopOnOverflow: return {"StopOnOverflow", dvbInt, "", "", 1};
  }
  // Reached for a value outside the cases above: an empty label and a plain integer type instead
  // of an undefined return.
  return {"", dvbInt, "", "", 1};
}

TParamSpec ChanSpec(TChanParameter p) {
  switch (p) {
    case paEnabled: return {"Enabled", dvbBool, "", "", 1};
    case paCFDLevel: return {"CFDLevel", dvbInt, "m", "V", 1};
    case paCFDZeroCross: return {"CFDZeroCross", dvbInt, "m", "V", 1};
    case paTriggerLevel: return {"TriggerLevel", dvbInt, "m", "V", 1};
    case paTriggerEdge: return {"TriggerEdge", dvbIndex, "", "", 1};
    case paChanOffset: return {"ChanOffset", dvbInt, "p", "s", 1};
    case paDeadTime: return {"DeadTime", dvbInt, "p", "s", 1};
  }
  return {"", dvbInt, "", "", 1};
}

// Channel 0 is the sync input, so the numbered channels begin at 1: index 0 with CFDLevel is shown
// as "Sync: CFDLevel", index 2 as "Chan 2: CFDLevel".
std::string ChannelPrefix(int32_t ChanIdx) {
  return ChanIdx == 0 ? "Sync: " : "Chan " + std::to_string(ChanIdx) + ": ";
}

// Dereferences the pointer unchecked, so the Python API must be loaded before the first call; the
// callbacks below meet this because the interpreter itself calls them.
const TPythonApi& Api() { return *Py4DV().Api(); }

// Steps 5 and 6 of every call: the error logged, the result built, the GUI's messages processed.
PyObject* Answer(const char* Label, const std::string& Err, PyObject* Value, bool Pair) {
  return ScriptAnswer("DVVOSK", Label, Err, Value, Pair);
}

// A call that takes the device name alone: Work gives the value (or null) and may set Err.
template <class Work>
PyObject* DeviceCall(TVoskList& List, PyObject* Args, const char* Label, bool Pair, Work work) {
  // The lookup treats an entry without a unit like an unknown name, which is why the second lambda
  // may dereference TCSPC() and Work can take the unit by reference.
  return DeviceNameCall(
      Args, "DVVOSK", Label, Pair,
      [&](const char* name) {
        TVoskListEntry* e = List.GetVoskEntryByName(name);
        return e != nullptr && e->TCSPC() != nullptr ? e : nullptr;
      },
      [&](TVoskListEntry& e, std::string& err) { return work(e, *e.TCSPC(), err); });
}

// The channel number chooses the search. With 4 channels, 0 to 3 look among that channel's entries
// alone, so "Binning" with channel 0 is not found; -1 or 4 searches by name without regard to a
// channel. The entry must have a unit, which ParamCall checks first.
TVoskFieldEntry* FindParam(TVoskListEntry& E, const std::string& Name, int32_t Chan) {
  if (Chan >= 0 && Chan < E.TCSPC()->GetNumChannels()) return E.GetChannelField(Name, Chan);
  return static_cast<TVoskFieldEntry*>(E.GetFieldByName(Name));
}

TVoskList* GList = nullptr;

// Makes a function with the signature Python expects of a C method: the module object is ignored
// and the argument tuple goes on unparsed to the list's method.
#define VOSK_FN(py, method) \
  PyObject* py(PyObject*, PyObject* Args) { return DVVOSKList().method(Args); }
PyObject* py_get_version(PyObject*, PyObject*) { return PyStr(Api(), "1.0"); }
PyObject* py_get_device_names(PyObject*, PyObject*) { return DVVOSKList().pyGetDeviceNames(); }
VOSK_FN(py_get_param_names, pyGetParamNames)
VOSK_FN(py_get_param_info, pyGetParamInfo)
VOSK_FN(py_get_value, pyGetValue)
VOSK_FN(py_set_value, pySetValue)
VOSK_FN(py_get_all_countrates, pyGetAllCountRates)
VOSK_FN(py_get_channel_count, pyGetChannelCount)
VOSK_FN(py_start_measurement, pyStartMeasurement)
VOSK_FN(py_measurement_running, pyMeasurementRunning)
VOSK_FN(py_end_measurement, pyEndMeasurement)
VOSK_FN(py_get_histogram, pyGetHistogram)
VOSK_FN(py_get_histo_length, pyGetHistoLength)
VOSK_FN(py_get_TTTRdata, pyGetTTTRData)
VOSK_FN(py_get_flags, pyGetFlags)
VOSK_FN(py_get_elapsed_measurement_time, pyGetElapsedMeasurementTime)
#undef VOSK_FN

}  // namespace

// Built on the first call and kept until the program exits, so the list's run-end hook is
// registered no earlier than that first use.
TVoskList& DVVOSKList() {
  static TVoskList list;
  return list;
}

// --- parameter entries -------------------------------------------------------------------------

TVoskFieldEntry::TVoskFieldEntry(TDevParameter Param, TVoskListEntry* Device)
    : FParamType(ptDev), FDevParam(Param) {
  // The device link has to come first: Unit() reads it, and without it the range below would not
  // be taken from the unit.
  FDeviceLink = Device;
  const TParamSpec s = DevSpec(Param);
  SetName(DevParameterName(Param));
  SetDisplayName(s.Label);
  SetValueType(s.Type);
  SetPrefix(s.Prefix);
  SetVUnit(s.Unit);
  SetOoM(s.OoM);
  if (Unit() != nullptr) SetRange(Unit()->GetValueRange(Param));
  Finish();
}

// Serves the three settings that are known by name and have no device or channel parameter number
// behind them. A name other than these gets no type or range here, and UpdateValueAndState leaves
// its value alone.
TVoskFieldEntry::TVoskFieldEntry(const std::string& Param, TVoskListEntry* Device)
    : FParamType(ptNone), FParam(Param) {
  FDeviceLink = Device;
  SetName(Param);
  SetDisplayName(Param);
  if (Param == "MeasMode") {
    SetValueType(dvbIndex);
    SetMinValue(0);
    SetMaxValue(3);
    SetHasArray(true);
    // The position in this array is the value sent to the unit, so the order must match
    // TTCSPCMeasMode: choosing index 2 selects T2.
    SetArrayValues({"HIST", "Rsrv1", "T2", "T3"});
  } else if (Param == "BaseResolution" || Param == "Resolution") {
    SetValueType(dvbFloat);
    SetIsReadOnly(true);
    SetPrefix("p");
    SetVUnit("s");
    SetMinValue(0);
    SetMaxValue(1e10f);
    SetOoM(1e-12f);
  }
  Finish();
}

TVoskFieldEntry::TVoskFieldEntry(TChanParameter Param, int32_t ChanIdx, TVoskListEntry* Device)
    : FParamType(ptChan), FChanParam(Param), FChanIdx(ChanIdx) {
  FDeviceLink = Device;
  const TParamSpec s = ChanSpec(Param);
  // The plain name is the same on every channel and only the display name tells them apart, so a
  // lookup by script name also needs the channel index.
  SetName(ChanParameterName(Param));
  SetDisplayName(ChannelPrefix(ChanIdx) + s.Label);
  SetValueType(s.Type);
  SetPrefix(s.Prefix);
  SetVUnit(s.Unit);
  if (Param == paTriggerEdge) {
    SetMinValue(0);
    SetMaxValue(1);
    SetHasArray(true);
    SetArrayValues({"falling", "rising"});
  } else if (s.Type == dvbInt && Unit() != nullptr && ChanIdx < Unit()->GetNumChannels()) {
    if (TTCSPCChannel* ch = Unit()->Channel(ChanIdx)) SetRange(ch->GetValueRange(Param));
  }
  Finish();
}

TTCSPCDevice* TVoskFieldEntry::Unit() const {
  return FDeviceLink != nullptr ? static_cast<TVoskListEntry*>(FDeviceLink)->TCSPC() : nullptr;
}

// Limits are kept as float, which holds whole numbers exactly up to 16777216; SetValueAndState
// rounds them back to integers before it clamps.
void TVoskFieldEntry::SetRange(TValueRange R) {
  SetMinValue(static_cast<float>(R.MinValue));
  SetMaxValue(static_cast<float>(R.MaxValue));
}

// Must be the last step of each constructor, since reading the value depends on the device link,
// the parameter kind and the value type being set.
void TVoskFieldEntry::Finish() {
  AddFieldFrame();
  UpdateFieldValue();
}

// Reads the unit and stores the result in the form the value type asks for. Without a unit, or
// when the channel is gone, the last value stays. Named settings and the enabled switch already
// have their final type and return early; the other numbers pass through the conversion at the
// end.
void TVoskFieldEntry::UpdateValueAndState() {
  TTCSPCDevice* u = Unit();
  if (u == nullptr) return;
  int64_t x = 0;
  switch (FParamType) {
    case ptNone:
      if (FParam == "MeasMode")
        FValue = static_cast<int64_t>(u->MeasMode());
      else if (FParam == "BaseResolution")
        FValue = u->BaseResolution();
      else if (FParam == "Resolution")
        FValue = u->GetResolution();
      return;
    case ptDev:
      x = u->GetValue(FDevParam);
      break;
    case ptChan: {
      TTCSPCChannel* ch = u->Channel(FChanIdx);
      if (ch == nullptr) return;
      // The switch has its own getter on the channel and does not go through GetValue as the other
      // channel parameters do.
      if (FChanParam == paEnabled) {
        FValue = ch->GetEnabled();
        return;
      }
      x = ch->GetValue(FChanParam);
      break;
    }
  }
  switch (FValueType) {
    case dvbFloat: FValue = static_cast<double>(static_cast<float>(x)); break;
    case dvbString: FValue = std::to_string(x); break;
    case dvbBool: FValue = x != 0; break;
    default: FValue = static_cast<int64_t>(static_cast<int32_t>(x)); break;
  }
}

// Brings the script's value into range, then applies it on the unit's thread through the setter
// that fits the parameter kind. False means that the setter failed, and Error then holds the
// unit's own text.
bool TVoskFieldEntry::SetValueAndState(const TScriptValue& AValue, std::string& Error) {
  TTCSPCDevice* u = Unit();
  if (u == nullptr) return true;
  const int64_t lo = std::llround(GetMinValue()), hi = std::llround(GetMaxValue());
  int64_t v = ScriptValueAsInt(AValue);
  // Narrowed to 32 bits first, then to the parameter's own limits: 9 for MeasMode, whose range is
  // 0 to 3, becomes 3 and so T3. The test for lo <= hi is needed because std::clamp is undefined
  // when the limits are reversed.
  v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
  if (lo <= hi) v = std::clamp(v, lo, hi);
  // The script hears what the unit made of its setting: the setting runs on the unit's thread,
  // the script's waiting on it answers the window meanwhile.
  bool ok = true;
  // The job captures locals by reference and ok is read after it, so this call has to wait for the
  // job to finish.
  u->RunOnUnit("Script setting", [&] {
    switch (FParamType) {
      case ptNone:
        // Resolution and BaseResolution share this kind but have no setter, and the reserved mode
        // is not passed to the unit.
        if (FParam != "MeasMode" || v == Rsrv1) break;
        ok = u->SetMeasMode(static_cast<TTCSPCMeasMode>(v));
        break;
      case ptDev:
        if (FValueType != dvbInt) break;
        ok = u->SetValue(FDevParam, v);
        break;
      case ptChan: {
        TTCSPCChannel* ch = u->Channel(FChanIdx);
        if (ch == nullptr) break;
        if (FValueType == dvbInt || FValueType == dvbIndex)
          ok = ch->SetValue(FChanParam, v);
        else if (FValueType == dvbBool && FChanParam == paEnabled)
          ok = ch->SetEnabled(ScriptValueAsBool(AValue));
        break;
      }
    }
    // Fetched inside the job, right after the setter, before a later job on the unit can replace
    // the text.
    if (!ok) Error = u->LastError();
    return ok;
  });
  // The time resolution depends on the binning, so its entry is read again here; otherwise it
  // would keep showing the value from before the change.
  if (FParamType == ptDev && FValueType == dvbInt && FDevParam == dpBinning)
    if (TVoskFieldEntry* r = static_cast<TVoskListEntry*>(FDeviceLink)->ResolutionEntry())
      r->UpdateFieldValue();
  return ok;
}

// --- device entries ----------------------------------------------------------------------------

TVoskListEntry::TVoskListEntry(int32_t AConnectIdx, const std::string& AConnectIdent, TTCSPCDevice* AVosk,
                               TMultiDevicesFrameView* AParent)
    : FConnectIdx(AConnectIdx), FTCSPC(AVosk) {
  FConnectIdent = AConnectIdent;
  CreateDeviceFrame(AParent);
  for (const char* name : {"MeasMode"}) FFieldList.push_back(std::make_unique<TVoskFieldEntry>(name, this));
  for (TDevParameter p : {dpMarkerHoldOffTime, dpTriggerOutPeriod, dpOflCompression})
    FFieldList.push_back(std::make_unique<TVoskFieldEntry>(p, this));
  for (const char* name : {"BaseResolution", "Resolution"})
    FFieldList.push_back(std::make_unique<TVoskFieldEntry>(name, this));
  for (TDevParameter p : {dpBinning, dpSyncDiv, dpOffset, dpAcqTime, dpStopOnOverflow})
    FFieldList.push_back(std::make_unique<TVoskFieldEntry>(p, this));
  // Index 0, the sync input, is included. Each channel gets just the parameters its hardware
  // reports: one with a level trigger and a dead time but no CFD gets Enabled, TriggerLevel,
  // TriggerEdge and DeadTime.
  for (int32_t i = 0; i < AVosk->GetNumChannels(); ++i) {
    const auto add = [&](TChanParameter p) { FFieldList.push_back(std::make_unique<TVoskFieldEntry>(p, i, this)); };
    add(paEnabled);
    const TChannelProperties props = AVosk->Channel(i)->ChannelProperties();
    // A switchable input can work either way, so it carries both sets of parameters whatever its
    // other properties say.
    if (props.Contains(cpCFDTriggerLevelSwitchable)) {
      for (TChanParameter p : {paCFDLevel, paCFDZeroCross, paTriggerLevel, paTriggerEdge}) add(p);
    } else {
      if (props.Contains(cpHasCFD)) add(paCFDLevel), add(paCFDZeroCross);
      if (props.Contains(cpHasLevelTrigger)) add(paTriggerLevel), add(paTriggerEdge);
    }
    if (props.Contains(cpHasDeadTime)) add(paDeadTime);
    if (props.Contains(cpHasOffset)) add(paChanOffset);
  }
  FinishDeviceFrame();
}

// The cast holds because the constructor puts nothing but TVoskFieldEntry objects into the list.
// Entries that belong to no channel carry index -1 and so cannot match a real channel.
TVoskFieldEntry* TVoskListEntry::GetChannelField(const std::string& Name, int32_t ChanIdx) const {
  for (const auto& f : FFieldList) {
    auto* v = static_cast<TVoskFieldEntry*>(f.get());
    if (v->GetName() == Name && v->ChanIdx() == ChanIdx) return v;
  }
  return nullptr;
}

TVoskFieldEntry* TVoskListEntry::ResolutionEntry() const {
  return static_cast<TVoskFieldEntry*>(GetFieldByName("Resolution"));
}

// --- the list ----------------------------------------------------------------------------------

TVoskList::TVoskList() {
  GList = this;
  // The hook captures this and is registered under the same pointer, so the destructor must remove
  // it before the list goes away. After a successful run the measurements go on and are merely
  // forgotten, which keeps a later failing script from stopping them.
  RegisterScriptRunEndHook(this, [this](bool failed) {
    if (failed) EndScriptRuns();
    FStartedByScript.clear();
  });
}

TVoskList::~TVoskList() {
  UnregisterScriptRunEndHook(this);
  if (GList == this) GList = nullptr;
}

// Queues a connected unit without taking ownership; the entry scripts see is made later by Init.
bool TVoskList::AddVosk(std::string& Msg, TTCSPCDevice* AVosk) {
  Msg.clear();
  if (AVosk == nullptr) {
    Msg = "No TCSPC device assigned";
    return false;
  }
  if (!AVosk->GetIsConnected()) {
    Msg = "TCSPC device is not connected";
    return false;
  }
  // Counts the units of the same type already queued: the first gets index 0, the second 1, the
  // third 2.
  int32_t same = 0;
  for (const TVoskInternal& r : FVosksInternal) same += r.Vosk->TCSPCTypeIdent() == AVosk->TCSPCTypeIdent();
  FVosksInternal.push_back({AVosk, same});
  return true;
}

// Turns the queue into entries once. After a success further calls return true with a message and
// rebuild nothing, so units must be queued before. With an empty queue it returns false and stays
// unconnected, so it can be called again once units are queued.
bool TVoskList::Init(std::string& Msg) {
  Msg = "Unknown error";
  if (FIsConnected) {
    Msg = "VoskList is already initialized";
    return true;
  }
  FDevicesFrame = nullptr;
  FEntries.clear();
  if (FFrameParent != nullptr) FDevicesFrame = FFrameParent->CreateMultiDevicesFrame("DVVOSKFrame");
  for (const TVoskInternal& r : FVosksInternal) {
    std::string name = r.Vosk->TCSPCTypeIdent();
    // Names must be unique because scripts address devices by them. The suffixes add up: three
    // units of type "X" become "X", "X_1" and "X_1_2", the last since both "X" and "X_1" were
    // taken. This works because each entry joins FEntries before the next name is chosen.
    for (int j = 1; GetVoskEntryByName(name) != nullptr; ++j) name += "_" + std::to_string(j);
    FEntries.push_back(std::make_unique<TVoskListEntry>(r.ConnectIdx, name, r.Vosk, FDevicesFrame));
    if (FDevicesFrame != nullptr) {
      FDevicesFrame->AddDeviceName(name);
      FDevicesFrame->SelectFirstDevice();
    }
  }
  if (FEntries.empty()) {
    Msg = "No Vosks found.";
    return false;
  }
  if (FDevicesFrame != nullptr) FDevicesFrame->SelectFirstDevice();
  FIsConnected = true;
  Msg.clear();
  return true;
}

// Gives null while there are no entries, so Init has to succeed first. The strings in the first
// column are the names scripts call.
std::unique_ptr<TPyModule> TVoskList::CreatePyModule() {
  if (FEntries.empty()) return nullptr;
  auto m = std::make_unique<TPyModule>("DVVOSKmodule", "orvel_dvvosk");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvvosk module");
  m->AddMethod("get_device_names", py_get_device_names, "Returns the names of all connected devices");
  m->AddMethod("get_param_names", py_get_param_names, "Returns the names of all parameters for the given devices");
  m->AddMethod("get_param_info", py_get_param_info, "Returns information of the given parameter as dict");
  m->AddMethod("get_value", py_get_value, "Returns the value of the given parameter name from the given device");
  m->AddMethod("set_value", py_set_value, "Sets the value of the given parameter name from the given device");
  m->AddMethod("get_all_countrates", py_get_all_countrates, "Gets countrates from all channels of the given device");
  m->AddMethod("get_channel_count", py_get_channel_count, "Gets number of TCSPC channels");
  m->AddMethod("start_measurement", py_start_measurement, "Starts a TCSPC measurement");
  m->AddMethod("measurement_running", py_measurement_running, "Returns the status of a TCSPC measurement");
  m->AddMethod("end_measurement", py_end_measurement, "Stops a TCSPC measurement");
  m->AddMethod("get_histogram", py_get_histogram, "Returns a histogram for the given device and channel index");
  m->AddMethod("get_histo_length", py_get_histo_length, "Returns the length of a histogram for the given device");
  m->AddMethod("get_TTTRdata", py_get_TTTRdata, "Returns TTTR data records for the given device");
  m->AddMethod("get_flags", py_get_flags, "Returns flags for the given device");
  m->AddMethod("get_elapsed_measurement_time", py_get_elapsed_measurement_time,
               "Returns measurement time for the given device");
  return m;
}

// The comparison is exact, including case. The pointer belongs to FEntries and must not be deleted
// by the caller.
TVoskListEntry* TVoskList::GetVoskEntryByName(const std::string& Name) const {
  for (const auto& e : FEntries)
    if (e->GetName() == Name) return e.get();
  return nullptr;
}

void TVoskList::EndScriptRuns() {
  for (TTCSPCDevice* u : FStartedByScript) {
    // A unit stays in the set after end_measurement, so those that have stopped in the meantime
    // are passed over without a log line.
    if (!u->GetIsRunning()) continue;
    const bool ok = u->EndMeasurement();
    Py4DVLogOut(ok ? psWarn : psError,
                "DVVOSK: the script ended without ending its measurement on " + u->TCSPCTypeIdent() +
                    (ok ? "; it was stopped" : "; stopping it failed: " + u->LastError()));
  }
  FStartedByScript.clear();
}

// Takes no arguments and cannot fail on a lookup, so it builds its pair of empty error text and
// names directly instead of going through Answer.
PyObject* TVoskList::pyGetDeviceNames() {
  std::vector<std::string> names;
  for (const auto& e : FEntries) names.push_back(e->GetName());
  return FinishScriptCall(Api(), PyPair(Api(), "", PyStrList(Api(), names)));
}

PyObject* TVoskList::pyGetParamNames(PyObject* Args) {
  return DeviceCall(*this, Args, "get_param_names", true, [](TVoskListEntry& e, TTCSPCDevice&, std::string&) {
    std::vector<std::string> names;
    // Channel parameters occur once per channel under the same name; each name is listed once, at
    // its first place. Three channels with Enabled give one "Enabled".
    for (const auto& f : e.FieldList())
      if (std::find(names.begin(), names.end(), f->GetName()) == names.end()) names.push_back(f->GetName());
    return PyStrList(Api(), names);
  });
}

namespace {
// get_param_info, get_value and set_value: device, parameter and channel (and the value).
template <class Work>
PyObject* ParamCall(TVoskList& List, PyObject* Args, const char* Label, bool WithValue, Work work) {
  const TPythonApi& api = Api();
  const char* name = nullptr;
  const char* param = nullptr;
  int chan = 0;
  PyObject* object = nullptr;
  std::string err;
  PyObject* value = nullptr;
  // The strings and the value object are borrowed from Args: they hold during this call and must
  // not be released here.
  const int parsed = WithValue ? api.PyArg_ParseTuple(Args, "ssiO", &name, &param, &chan, &object)
                               : api.PyArg_ParseTuple(Args, "ssi", &name, &param, &chan);
  if (parsed == 0) {
    // The failure is reported as an error text in a normal result. Python raises a SystemError
    // when a function returns a result with an exception still pending, so it is cleared.
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (TVoskListEntry* e = List.GetVoskEntryByName(name); e == nullptr || e->TCSPC() == nullptr) {
    err = kDeviceNotFound;
  } else if (TVoskFieldEntry* f = FindParam(*e, param, chan); f == nullptr) {
    err = kParameterNotFound;
  } else {
    value = work(*f, object, err);
  }
  // set_value has nothing to give back but the error text, so it alone asks for no pair.
  return Answer(Label, err, value, !WithValue);
}
}  // namespace

PyObject* TVoskList::pyGetParamInfo(PyObject* Args) {
  return ParamCall(*this, Args, "get_param_info", false,
                   [](TVoskFieldEntry& f, PyObject*, std::string&) { return ParamInfoDict(Api(), f); });
}

PyObject* TVoskList::pyGetValue(PyObject* Args) {
  return ParamCall(*this, Args, "get_value", false, [](TVoskFieldEntry& f, PyObject*, std::string&) {
    // Read from the unit again first, so the script does not get a value cached since an earlier
    // call or a change made elsewhere.
    f.UpdateFieldValue();
    return ScriptValueToPy(Api(), f.Value(), f.ValueType());
  });
}

PyObject* TVoskList::pySetValue(PyObject* Args) {
  return ParamCall(*this, Args, "set_value", true, [](TVoskFieldEntry& f, PyObject* object, std::string& err) {
    TScriptValue v;
    if (!PyToScriptValue(Api(), object, v)) {
      err = kWrongParameters;
    } else if (f.GetIsReadOnly()) {
      // Said, not swallowed: a script would otherwise go on with a setting it never made.
      err = "Error: Parameter is read-only";
    } else if (!f.SetFieldValue(v, err) && err.empty()) {
      err = "Error: the device refused the value";
    }
    return static_cast<PyObject*>(nullptr);
  });
}

PyObject* TVoskList::pyGetChannelCount(PyObject* Args) {
  // The count includes the sync input: an answer of 5 means channels 0 to 4, of which
  // get_histogram accepts 1 to 4.
  return DeviceCall(*this, Args, "get_channel_count", true, [](TVoskListEntry&, TTCSPCDevice& u, std::string&) {
    return Api().PyLong_FromLong(u.GetNumChannels());
  });
}

PyObject* TVoskList::pyGetAllCountRates(PyObject* Args) {
  return DeviceCall(*this, Args, "get_all_count_rates", true,
                    [](TVoskListEntry&, TTCSPCDevice& u, std::string& err) -> PyObject* {
                      std::vector<int32_t> rates;
                      // A script reads the unit as it counts now, not its last reading.
                      if (!u.GetCountRatesNow(rates)) {
                        err = u.LastError();
                        return nullptr;
                      }
                      if (rates.empty()) {
                        err = "Error: no counts detected";
                        return nullptr;
                      }
                      // Reading int32_t storage through its unsigned counterpart is allowed by the
                      // language, so no copy is made.
                      return PyIntList(Api(), reinterpret_cast<const uint32_t*>(rates.data()), rates.size());
                    });
}

PyObject* TVoskList::pyStartMeasurement(PyObject* Args) {
  return DeviceCall(*this, Args, "start_measurement", false,
                    [this](TVoskListEntry&, TTCSPCDevice& u, std::string& err) -> PyObject* {
                      // A running measurement is refused rather than restarted, whoever started
                      // it.
                      if (u.GetIsRunning()) {
                        err = "Error: TCSPC is already running";
                      } else if (!u.EndMeasurement() || (u.MeasMode() == HIST && !u.ClearHistogramMemory()) ||
                                 !u.PrepareMeasurement(nullptr) || !u.StartMeasurement()) {
                        err = u.LastError();
                      } else {
                        // Noted after a successful start only, so that EndScriptRuns does not stop
                        // runs begun outside scripts.
                        FStartedByScript.insert(&u);
                      }
                      return nullptr;
                    });
}

PyObject* TVoskList::pyMeasurementRunning(PyObject* Args) {
  return DeviceCall(*this, Args, "measurement_running", true, [](TVoskListEntry&, TTCSPCDevice& u, std::string&) {
    return Api().PyBool_FromLong(u.GetIsRunning() ? 1 : 0);
  });
}

PyObject* TVoskList::pyEndMeasurement(PyObject* Args) {
  return DeviceCall(*this, Args, "end_measurement", false,
                    [](TVoskListEntry&, TTCSPCDevice& u, std::string& err) -> PyObject* {
                      if (!u.EndMeasurement()) err = u.LastError();
                      return nullptr;
                    });
}

PyObject* TVoskList::pyGetHistoLength(PyObject* Args) {
  return DeviceCall(*this, Args, "get_histo_length", true, [](TVoskListEntry&, TTCSPCDevice& u, std::string&) {
    // The upper end of the range is the size get_histogram gives its buffer, so it is the most
    // bins a script can receive.
    return Api().PyLong_FromLong(static_cast<int32_t>(u.HistoLengthRange().MaxValue));
  });
}

PyObject* TVoskList::pyGetHistogram(PyObject* Args) {
  const TPythonApi& api = Api();
  const char* name = nullptr;
  int chan = 0;
  std::string err;
  PyObject* value = nullptr;
  if (api.PyArg_ParseTuple(Args, "si", &name, &chan) == 0) {
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (TVoskListEntry* e = GetVoskEntryByName(name); e == nullptr || e->TCSPC() == nullptr) {
    err = kDeviceNotFound;
  } else if (TTCSPCDevice& u = *e->TCSPC(); u.MeasMode() != HIST) {
    err = kWrongMeasMode;
  } else if (chan < 1 || chan > u.GetNumChannels() - 1) {
    err = kWrongParameters;
  } else {
    // The buffer stays with the device entry, so repeated calls at the same length need no new
    // allocation. The size is held within int32_t because length is passed in that type.
    e->FHist.resize(static_cast<size_t>(std::clamp<int64_t>(u.HistoLengthRange().MaxValue, 0, INT32_MAX)));
    // Goes in as the capacity and comes back as the number of bins filled; it is clamped to the
    // buffer again before the list is built, so that no read passes its end.
    int32_t length = static_cast<int32_t>(e->FHist.size());
    if (!u.GetHistogram(chan, e->FHist.data(), length))
      err = u.LastError();
    else
      value = PyIntList(api, e->FHist.data(), static_cast<size_t>(std::clamp<int32_t>(length, 0, static_cast<int32_t>(e->FHist.size()))));
  }
  return Answer("get_histogram", err, value, true);
}

PyObject* TVoskList::pyGetTTTRData(PyObject* Args) {
  return DeviceCall(*this, Args, "get_tttr_data", true,
                    [](TVoskListEntry& e, TTCSPCDevice& u, std::string& err) -> PyObject* {
                      // Time-tagged records exist in these two modes alone; in the others the unit
                      // is not asked.
                      if (u.MeasMode() != T2 && u.MeasMode() != T3) {
                        err = kWrongMeasMode;
                        return nullptr;
                      }
                      e.FTTTRData.resize(static_cast<size_t>(std::clamp<int64_t>(u.TTTRRange().MaxValue, 0, INT32_MAX)));
                      int32_t count = static_cast<int32_t>(e.FTTTRData.size());
                      if (!u.GetTTTRData(e.FTTTRData.data(), count)) {
                        err = u.LastError();
                        return nullptr;
                      }
                      // The count returned by the unit is limited to the buffer's size, so the
                      // list is built from memory that belongs to it.
                      count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(e.FTTTRData.size()));
                      return PyIntList(Api(), e.FTTTRData.data(), static_cast<size_t>(count));
                    });
}

PyObject* TVoskList::pyGetFlags(PyObject* Args) {
  return DeviceCall(*this, Args, "get_flags", true, [](TVoskListEntry&, TTCSPCDevice& u, std::string&) {
    const TPythonApi& api = Api();
    // Turns the flag word into the positions of its set bits: 0x0005 gives [0, 2]. A disconnected
    // unit is not asked and gives an empty list.
    const uint16_t w = u.GetIsConnected() ? u.GetFlags().ToBits() : 0;
    PyObject* list = api.PyList_New(0);
    for (int b = 0; b < 16; ++b) {
      if ((w >> b & 1) == 0) continue;
      PyObject* v = api.PyLong_FromLong(b);
      api.PyList_Append(list, v);
      // PyList_Append takes its own reference, so the one from PyLong_FromLong is released here;
      // without this each set flag would leak a reference.
      api.Py_DecRef(v);
    }
    return list;
  });
}

PyObject* TVoskList::pyGetElapsedMeasurementTime(PyObject* Args) {
  return DeviceCall(*this, Args, "get_elapsed_measurement_time", true,
                    [](TVoskListEntry&, TTCSPCDevice& u, std::string&) {
                      // A disconnected unit is not asked and counts as zero elapsed time, without
                      // an error.
                      return Api().PyFloat_FromDouble(u.GetIsConnected() ? u.GetElapsedTime() : 0.0);
                    });
}

}  // namespace vsk
