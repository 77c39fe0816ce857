/*
 * Lets scripts read, set and scan with the program's scanners. A script call enters through a
 * plain function, goes to the single list behind ZADIRUList, and DeviceCall or ParamCall turn the
 * names it passes into entries before the work runs; errors go back as text in the answer. Field
 * entries carry values between the script's units and the scanner's own, with a factor of 1e6 for
 * lengths, positions and times. Scanners are queued by AddScanner and become entries in Init,
 * after which CreatePyModule has something to offer. Scans started by scripts are remembered until
 * the run ends.
 */
#include "scripting/ZADIRUClasses.h"

#include <algorithm>
#include <cmath>

#include "scripting/Py4DVUnit.h"
#include "scripting/ScriptCall.h"

namespace vsk {

namespace {

constexpr const char* kDeviceNotFound = "Error: Device not found";
constexpr const char* kParameterNotFound = "Error: Parameter not found";
constexpr const char* kNotConnected = "Could not execute command: Scanner is not connected.";
constexpr const char* kMicro = "\xC2\xB5";

// Dereferences the function table without a test, so it may be called just where the Python
// library is known to be loaded, as in a call that comes from the interpreter.
const TPythonApi& Api() { return *Py4DV().Api(); }

PyObject* Answer(const char* Label, const std::string& Err, PyObject* Value, bool Pair) {
  return ScriptAnswer("ZADIRU", Label, Err, Value, Pair);
}

// A call that takes the device name alone: Work gives the value (or null) and may set Err.
template <class Work>
PyObject* DeviceCall(TScanList& List, PyObject* Args, const char* Label, bool Pair, Work work) {
  // The first lambda gives null both for an unknown name and for an entry without a scanner, which
  // lets the second one dereference e.Scanner() without a test of its own.
  return DeviceNameCall(
      Args, "ZADIRU", Label, Pair,
      [&](const char* name) {
        TScanListEntry* e = List.GetScannerEntryByName(name);
        return e != nullptr && e->Scanner() != nullptr ? e : nullptr;
      },
      [&](TScanListEntry& e, std::string& err) { return work(e, *e.Scanner(), err); });
}

// Serves calls that name a device and a parameter. WithValue switches two things together: a third
// argument is parsed, and the answer is the error text without a value; otherwise the answer is a
// pair. The checks run in order, so a call with an unknown device and an unknown parameter reports
// the device.
template <class Work>
PyObject* ParamCall(TScanList& List, PyObject* Args, const char* Label, bool WithValue, Work work) {
  const TPythonApi& api = Api();
  const char* name = nullptr;
  const char* param = nullptr;
  PyObject* object = nullptr;
  std::string err;
  PyObject* value = nullptr;
  // The strings and the object stay owned by Args: nothing obtained here is released, and none of
  // it may be kept past the call.
  const int parsed = WithValue ? api.PyArg_ParseTuple(Args, "ssO", &name, &param, &object)
                               : api.PyArg_ParseTuple(Args, "ss", &name, &param);
  if (parsed == 0) {
    // A failed parse leaves a Python exception pending. It has to go, since the script gets an
    // error text as a normal result, and the interpreter rejects a result that comes with an
    // exception set.
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (TScanListEntry* e = List.GetScannerEntryByName(name); e == nullptr || e->Scanner() == nullptr) {
    // The cast relies on TScanListEntry filling its field list with TScanFieldEntry objects.
    err = kDeviceNotFound;
  } else if (auto* f = static_cast<TScanFieldEntry*>(e->GetFieldByName(param)); f == nullptr) {
    err = kParameterNotFound;
  } else {
    value = work(*f, object, err);
  }
  return Answer(Label, err, value, !WithValue);
}

// The interpreter takes plain functions, so each of these drops the module object and passes the
// argument tuple on to a method of the one list.
#define ZADIRU_FN(py, method) \
  PyObject* py(PyObject*, PyObject* Args) { return ZADIRUList().method(Args); }
PyObject* py_get_version(PyObject*, PyObject*) { return PyStr(Api(), "1.0"); }
PyObject* py_get_device_names(PyObject*, PyObject*) { return ZADIRUList().pyGetDeviceNames(); }
ZADIRU_FN(py_get_param_names, pyGetParamNames)
ZADIRU_FN(py_get_param_info, pyGetParamInfo)
ZADIRU_FN(py_get_value, pyGetValue)
ZADIRU_FN(py_set_value, pySetValue)
ZADIRU_FN(py_scan_start, pyScanStart)
ZADIRU_FN(py_scan_stop, pyScanStop)
ZADIRU_FN(py_is_scanning, pyIsScanning)
ZADIRU_FN(py_is_moving, pyIsMoving)
#undef ZADIRU_FN

bool IsPosition(TScanParam p) { return p == spXPos || p == spYPos || p == spZPos; }

}  // namespace

// The table is indexed by the enum value, so its order has to follow TScanParam. The names are
// also what scripts use to address a parameter, since the field entry takes them as its name.
const char* ScanParamName(TScanParam P) {
  static const char* const kNames[] = {"spXPos",        "spYPos",        "spZPos",          "spFastAxis",
                                       "spFastPixels",  "spFastLength",  "spSlowAxis",      "spSlowPixels",
                                       "spSlowLength",  "spStackAxis",   "spStackPixels",   "spStackLength",
                                       "spIsBidirectional", "spNumberOfFrames", "spTimePerPixel"};
  return P <= spTimePerPixel ? kNames[P] : "";
}

TScanList& ZADIRUList() {
  static TScanList list;
  return list;
}

// --- parameter entries -------------------------------------------------------------------------

TScanFieldEntry::TScanFieldEntry(TScanParam Param, TScanListEntry* Device) : FParam(Param) {
  // Type, unit, limits and texts are set up first; the frame is added and the value fetched at the
  // end. Positions take their limits from the scanner's range, so Device must already hold its
  // scanner here.
  FDeviceLink = Device;
  SetName(ScanParamName(Param));
  // Skips the leading "sp", so spFastPixels is shown as FastPixels.
  SetDisplayName(ScanParamName(Param) + 2);
  // Shared by positions, lengths and the time per pixel: a float with three digits, in micrometres
  // or microseconds.
  const auto length = [&] {
    SetValueType(dvbFloat);
    SetPrefix(kMicro);
    SetVUnit(Param == spTimePerPixel ? "s" : "m");
    SetDigits(3);
  };
  switch (Param) {
    case spXPos:
    case spYPos:
    case spZPos: {
      length();
      const TScanRange r = Device->Scanner()->GetScanRange();
      const TAxisRange& a = Param == spXPos ? r.X : Param == spYPos ? r.Y : r.Z;
      // The range comes in metres and the field works in micrometres: a MaxV of 0.0001 gives a
      // maximum of 100.
      SetMinValue(static_cast<float>(a.MinV * 1e6));
      SetMaxValue(static_cast<float>(a.MaxV * 1e6));
      break;
    }
    case spFastAxis:
    case spSlowAxis:
    case spStackAxis:
      SetValueType(dvbIndex);
      SetMinValue(0);
      // Four texts, indices 0 to 3. SetValueAndState casts the index straight to TAxisIdent, so
      // the texts must stay in the order of that enum.
      SetMaxValue(3);
      SetHasArray(true);
      SetArrayValues({"None", "X", "Y", "Z"});
      break;
    case spFastPixels:
    case spSlowPixels:
    case spStackPixels:
      SetVUnit("pix");
      SetMaxValue(1e6f);
      break;
    case spNumberOfFrames:
      // With -1 as the lower limit a script can write -1 and it reaches NumberOfFrames as it is,
      // while -5 is clamped to -1.
      SetMinValue(-1);
      SetMaxValue(1e6f);
      break;
    case spIsBidirectional:
      SetValueType(dvbBool);
      break;
    default:  // lengths and the dwell time
      length();
      SetMaxValue(1e6f);
      break;
  }
  AddFieldFrame();
  UpdateFieldValue();
}

TScanner* TScanFieldEntry::Scanner() const {
  // The constructor stored a TScanListEntry in the link, which is what makes this cast valid.
  return FDeviceLink != nullptr ? static_cast<TScanListEntry*>(FDeviceLink)->Scanner() : nullptr;
}

// Refreshes FValue from the scanner. Positions are asked of the device and can fail; the scan
// settings come from the scanner's parameter block and leave FValueState untouched. The casts
// decide what FValue holds: whole numbers for axes, pixels and frames, floating point for lengths
// and times.
void TScanFieldEntry::UpdateValueAndState() {
  TScanner* s = Scanner();
  if (s == nullptr) return;
  if (IsPosition(FParam)) {
    float p[3] = {};
    if (!s->GetPos(p[0], p[1], p[2])) {
      // The old value stays, marked as not current, so the side bar and get_value can say so.
      FValueState = false;
      return;
    }
    // GetPos delivers the three axes together, and the subtraction picks one because spXPos,
    // spYPos and spZPos are consecutive. For spZPos the index is 2, and a position of 0.00002 m
    // becomes 20.
    FValue = static_cast<double>(p[FParam - spXPos]) * 1e6;
    FValueState = true;
    return;
  }
  const TScanParameter& sp = s->ScanParameter();
  switch (FParam) {
    case spFastAxis: FValue = static_cast<int64_t>(sp.FastAxis); break;
    case spSlowAxis: FValue = static_cast<int64_t>(sp.SlowAxis); break;
    case spStackAxis: FValue = static_cast<int64_t>(sp.StackAxis); break;
    case spFastPixels: FValue = static_cast<int64_t>(sp.FastPixels); break;
    case spSlowPixels: FValue = static_cast<int64_t>(sp.SlowPixels); break;
    case spStackPixels: FValue = static_cast<int64_t>(sp.StackPixels); break;
    case spNumberOfFrames: FValue = static_cast<int64_t>(sp.NumberOfFrames); break;
    // The inverse of the 1e-6 in SetValueAndState: a length of 0.00005 m reads as 50.
    case spFastLength: FValue = static_cast<double>(sp.FastLength) * 1e6; break;
    case spSlowLength: FValue = static_cast<double>(sp.SlowLength) * 1e6; break;
    case spStackLength: FValue = static_cast<double>(sp.StackLength) * 1e6; break;
    case spTimePerPixel: FValue = static_cast<double>(sp.TimePerPixel) * 1e6; break;
    case spIsBidirectional: FValue = sp.IsBidirectional; break;
    default: break;
  }
}

// Numbers outside the field's limits are clamped, not refused. A position moves the scanner at
// once and can fail; a scan setting is just stored in the scanner's parameters and is put to the
// test when pyScanStart calls CheckScanParameter.
bool TScanFieldEntry::SetValueAndState(const TScriptValue& AValue, std::string& Error) {
  TScanner* s = Scanner();
  if (s == nullptr) return true;
  const float f = std::clamp(static_cast<float>(ScriptValueAsDouble(AValue)), GetMinValue(), GetMaxValue());
  // Narrowed to 32 bits first, then to the field's limits: 5000000 pixels become 1000000, and an
  // axis index of 9 becomes 3.
  const int32_t i = static_cast<int32_t>(std::clamp<int64_t>(
      std::clamp<int64_t>(ScriptValueAsInt(AValue), INT32_MIN, INT32_MAX), std::llround(GetMinValue()),
      std::llround(GetMaxValue())));
  TScanParameter& sp = s->ScanParameter();
  switch (FParam) {
    case spXPos:
    case spYPos:
    case spZPos: {
      const TAxisIdent axis = FParam == spXPos ? aiX : FParam == spYPos ? aiY : aiZ;
      // With limits of 0 to 100, a request for 250 has been clamped to 100 by now, and the scanner
      // is sent to 0.0001 m.
      if (!s->GoToPos(axis, static_cast<float>(f * 1e-6))) {
        Error = "Could not move the scanner. Scanner error: " + s->LastError();
        return false;
      }
      return true;
    }
    case spFastAxis: sp.FastAxis = static_cast<TAxisIdent>(i); break;
    case spSlowAxis: sp.SlowAxis = static_cast<TAxisIdent>(i); break;
    case spStackAxis: sp.StackAxis = static_cast<TAxisIdent>(i); break;
    case spFastPixels: sp.FastPixels = i; break;
    case spSlowPixels: sp.SlowPixels = i; break;
    case spStackPixels: sp.StackPixels = i; break;
    case spNumberOfFrames: sp.NumberOfFrames = i; break;
    case spFastLength: sp.FastLength = static_cast<float>(f * 1e-6); break;
    case spSlowLength: sp.SlowLength = static_cast<float>(f * 1e-6); break;
    case spStackLength: sp.StackLength = static_cast<float>(f * 1e-6); break;
    case spTimePerPixel: sp.TimePerPixel = static_cast<float>(f * 1e-6); break;
    case spIsBidirectional: sp.IsBidirectional = ScriptValueAsBool(AValue); break;
  }
  return true;
}

// --- device entries ----------------------------------------------------------------------------

TScanListEntry::TScanListEntry(TScanner* AScanner, const std::string& AName, TMultiDevicesFrameView* AParent)
    : FScanner(AScanner) {
  FConnectIdent = AName;
  CreateDeviceFrame(AParent);
  // Scan settings get a field for any scanner, positions just for the axes it reports. A missing
  // axis is therefore absent from get_param_names, and asking for it gives the parameter-not-found
  // error.
  const TScannerProperties props = AScanner->ScannerProperties();
  for (int p = spXPos; p <= spTimePerPixel; ++p) {
    if ((p == spXPos && !props.Contains(apHasX)) || (p == spYPos && !props.Contains(apHasY)) ||
        (p == spZPos && !props.Contains(apHasZ)))
      continue;
    FFieldList.push_back(std::make_unique<TScanFieldEntry>(static_cast<TScanParam>(p), this));
  }
  FinishDeviceFrame();
}

// --- the list ----------------------------------------------------------------------------------

TScanList::TScanList() {
  // Runs at the end of a script run. A failed run has its scans stopped; after a good one they go
  // on and are merely forgotten, so a later run that fails does not stop them.
  RegisterScriptRunEndHook(this, [this](bool failed) {
    if (failed) StopScriptScans();
    FStartedByScript.clear();
  });
}

// The hook captured a pointer to this list and has to go with it.
TScanList::~TScanList() { UnregisterScriptRunEndHook(this); }

// Queues a scanner for Init; no entry is made yet. An empty AName means the connect string serves
// as the name. The pointer is stored as given, so the scanner has to outlive the entries built
// from it.
bool TScanList::AddScanner(std::string& Msg, TScanner* AScanner, const std::string& AName) {
  Msg.clear();
  if (AScanner == nullptr) {
    Msg = "No scanner assigned";
    return false;
  }
  if (GetScannerEntryByName(AName.empty() ? AScanner->ConnectStr() : AName) != nullptr) {
    Msg = "A Scanner with the same name already exists";
    return false;
  }
  if (!AScanner->GetIsConnected()) {
    Msg = "Scanner device is not connected";
    return false;
  }
  FScannerInternal.push_back({AScanner, AName});
  return true;
}

// Turns the queue into entries, once: after a success a further call just returns true with a
// message, so scanners queued later get no entry. An empty queue returns false and leaves the list
// open for another try.
bool TScanList::Init(std::string& Msg) {
  Msg.clear();
  if (FIsConnected) {
    Msg = "ScanList is already initialized";
    return true;
  }
  FDevicesFrame = nullptr;
  FEntries.clear();
  // Without a frame parent the frame stays null, and the entries are built with that null.
  if (FFrameParent != nullptr) FDevicesFrame = FFrameParent->CreateMultiDevicesFrame("ZADIRUFrame");
  for (const TScannerInternal& r : FScannerInternal) {
    const std::string name = r.Name.empty() ? r.Scanner->ConnectStr() : r.Name;
    FEntries.push_back(std::make_unique<TScanListEntry>(r.Scanner, name, FDevicesFrame));
    if (FDevicesFrame != nullptr) {
      FDevicesFrame->AddDeviceName(name);
      FDevicesFrame->SelectFirstDevice();
    }
  }
  if (FEntries.empty()) {
    Msg = "No scanner found.";
    return false;
  }
  if (FDevicesFrame != nullptr) FDevicesFrame->SelectFirstDevice();
  FIsConnected = true;
  return true;
}

std::unique_ptr<TPyModule> TScanList::CreatePyModule() {
  // With no entries there is no module, so Init has to succeed first.
  if (FEntries.empty()) return nullptr;
  auto m = std::make_unique<TPyModule>("ZADIRUmodule", "orvel_zadiru");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvscan module");
  m->AddMethod("get_device_names", py_get_device_names, "Returns the names of all connected devices");
  m->AddMethod("get_param_names", py_get_param_names, "Returns the names of all parameters for the given devices");
  m->AddMethod("get_param_info", py_get_param_info, "Returns information of the given parameter as dict");
  m->AddMethod("get_value", py_get_value, "Returns the value of the given parameter name from the given device");
  m->AddMethod("set_value", py_set_value, "Sets the value of the given parameter name from the given device");
  m->AddMethod("scan_start", py_scan_start, "Starts a scan for the given device");
  m->AddMethod("scan_stop", py_scan_stop, "Stops a scan for the given device");
  m->AddMethod("is_scanning", py_is_scanning, "Returns the status of a scan for the given device");
  m->AddMethod("is_moving", py_is_moving, "Returns the status of an axis move for the given device");
  return m;
}

// Linear search for an exact match, case included. The entry stays owned by the list, and the
// pointer is valid until Init clears the entries.
TScanListEntry* TScanList::GetScannerEntryByName(const std::string& Name) const {
  for (const auto& e : FEntries)
    if (e->GetName() == Name) return e.get();
  return nullptr;
}

void TScanList::StopScriptScans() {
  for (TScanner* s : FStartedByScript) {
    // The script may have stopped its scan, or the scan may have ended by itself. Such scanners
    // are still in the set and are passed over here.
    if (!s->GetIsConnected() || !s->GetIsScanning()) continue;
    const bool ok = s->ScanStop();
    Py4DVLogOut(ok ? psWarn : psError, "ZADIRU: the script ended without stopping its scan on " + s->ConnectStr() +
                                           (ok ? "; it was stopped" : "; stopping it failed: " + s->LastError()));
  }
  // Emptied after a failed stop too, so a failure is logged once and not tried again.
  FStartedByScript.clear();
}

PyObject* TScanList::pyGetDeviceNames() {
  std::vector<std::string> names;
  for (const auto& e : FEntries) names.push_back(e->GetName());
  return FinishScriptCall(Api(), PyPair(Api(), "", PyStrList(Api(), names)));
}

PyObject* TScanList::pyGetParamNames(PyObject* Args) {
  return DeviceCall(*this, Args, "get_param_names", true, [](TScanListEntry& e, TScanner&, std::string&) {
    std::vector<std::string> names;
    for (const auto& f : e.FieldList()) names.push_back(f->GetName());
    return PyStrList(Api(), names);
  });
}

PyObject* TScanList::pyGetParamInfo(PyObject* Args) {
  return ParamCall(*this, Args, "get_param_info", false,
                   [](TScanFieldEntry& f, PyObject*, std::string&) { return ParamInfoDict(Api(), f); });
}

PyObject* TScanList::pyGetValue(PyObject* Args) {
  return ParamCall(*this, Args, "get_value", false, [](TScanFieldEntry& f, PyObject*, std::string& err) -> PyObject* {
    // Reads the device now, so the script does not get the result of an earlier read. If the
    // position could not be read, the old value is held back and the error is given instead.
    f.UpdateFieldValue();
    if (!f.ValueState()) {
      err = "Could not read the scanner position. Scanner error: " +
            static_cast<TScanListEntry*>(f.DeviceLink())->Scanner()->LastError();
      return nullptr;
    }
    return ScriptValueToPy(Api(), f.Value(), f.ValueType());
  });
}

PyObject* TScanList::pySetValue(PyObject* Args) {
  return ParamCall(*this, Args, "set_value", true, [](TScanFieldEntry& f, PyObject* object, std::string& err) {
    // An object that has no script value is refused before the field is touched; a failure of the
    // write itself arrives through err.
    TScriptValue v;
    if (!PyToScriptValue(Api(), object, v))
      err = kWrongParameters;
    else
      f.SetFieldValue(v, err);
    return static_cast<PyObject*>(nullptr);
  });
}

PyObject* TScanList::pyScanStart(PyObject* Args) {
  // Each step needs the one before: connected, standing still, position known, parameters valid,
  // prepared, started. The first failure sets err and ends the chain, and a scan has to get
  // through all of it to be remembered for StopScriptScans.
  return DeviceCall(*this, Args, "scan_start", false, [this](TScanListEntry&, TScanner& s, std::string& err) {
    float x = 0, y = 0, z = 0;
    if (!s.GetIsConnected())
      err = kNotConnected;
    else if (s.GetIsMoving() || s.GetIsScanning())
      err = "Cannot start a scan as the scanner is still moving or scanning.";
    else if (!s.GetPos(x, y, z))
      err = "Invalid starting position.";
    else {
      // A scan starts where the scanner stands.
      s.ScanParameter().StartPoint = T3DPoint{x, y, z};
      // Checked after the start point is set, so that the check covers the point the scan will
      // use.
      if (!s.CheckScanParameter())
        err = "Could not apply scan parameters. Error: " + s.LastError();
      else if (!s.PrepareScan(nullptr))
        err = "Could not prepare the scanner for measurement. Scanner error: " + s.LastError();
      else if (!s.ScanStart())
        err = "Could not start the scan. Scanner error: " + s.LastError();
      else
        FStartedByScript.insert(&s);
    }
    return static_cast<PyObject*>(nullptr);
  });
}

PyObject* TScanList::pyScanStop(PyObject* Args) {
  // Stops whatever scan runs on the device, also one that no script began. The scanner stays in
  // FStartedByScript, where StopScriptScans passes it over once it no longer scans.
  return DeviceCall(*this, Args, "scan_stop", false, [](TScanListEntry&, TScanner& s, std::string& err) {
    if (!s.GetIsConnected())
      err = kNotConnected;
    else if (!s.ScanStop())
      err = "Error occurred when trying to stop the scan. Scanner error: " + s.LastError();
    return static_cast<PyObject*>(nullptr);
  });
}

PyObject* TScanList::pyIsScanning(PyObject* Args) {
  // The state at this moment, so a script that waits for the end of a scan has to ask repeatedly.
  return DeviceCall(*this, Args, "is_scanning", true, [](TScanListEntry&, TScanner& s, std::string& err) -> PyObject* {
    if (!s.GetIsConnected()) {
      err = kNotConnected;
      return nullptr;
    }
    return Api().PyBool_FromLong(s.GetIsScanning() ? 1 : 0);
  });
}

PyObject* TScanList::pyIsMoving(PyObject* Args) {
  // pyScanStart refuses while this is true, so a script that has just moved an axis can poll it
  // first.
  return DeviceCall(*this, Args, "is_moving", true, [](TScanListEntry&, TScanner& s, std::string& err) -> PyObject* {
    if (!s.GetIsConnected()) {
      err = kNotConnected;
      return nullptr;
    }
    return Api().PyBool_FromLong(s.GetIsMoving() ? 1 : 0);
  });
}

}  // namespace vsk
