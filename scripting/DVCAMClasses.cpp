/*
 * Keeps the opened cameras with their parameters and answers Python calls on them by name.
 * AddCamera queues a camera, Init turns the queue into entries, and CreatePyModule yields a module
 * once there are entries. A field caches the value last read and may own a place in the side bar,
 * through a frame pointer it does not delete. Scripts and frames write by the same path,
 * SetFieldValue, which converts, clamps, sends, reads back and compares. A change the camera
 * reports by itself arrives through its OnValueChange handler and refreshes the fields of its
 * entry.
 */
#include "scripting/DVCAMClasses.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "scripting/ScriptCall.h"

namespace vsk {

namespace {

constexpr const char* kDeviceNotFound = "Error: Device not found";
constexpr const char* kParameterNotFound = "Error: Parameter not found";

// The pointer is followed without a test, so a script API must be current whenever this is called.
const TPythonApi& Api() {
  return *CurrentScriptApi();
}

// A parameter's row of the module's table.
struct TCamParamSpec {
  TCamParameter Param;
  // A camera gets the field only if its property set contains this; both binning rows share one
  // capability.
  TCameraProperty Capability;
  const char* Name;
  const char* Label;
  TCamValueType Type;
  // Joined with Unit for display: "m" and "s" of the exposure row give "ms".
  const char* Prefix;
  const char* Unit;
  int32_t Digits;
  // When false, the limits stay at 0 and 0; the rows concerned are switches, which SetFieldValue
  // does not clamp.
  bool RangeFromCamera;
};

// In the order of the entries; the resolution comes last, always.
constexpr TCamParamSpec kParams[] = {
    {cpFramesPerSecond, caHasFPSSetting, "cpFramesPerSecond", "FrameRate", cvtFloat, "", "fps", 2, true},
    {cpAutoFramesPerSecond, caHasAutoFPS, "cpAutoFramesPerSecond", "Auto Fps", cvtBool, "", "", 0, false},
    {cpIntegrationTime, caHasIntegrationTime, "cpIntegrationTime", "Exposure", cvtFloat, "m", "s", 2, true},
    {cpAutoIntegrationTime, caHasAutoIntegrationTime, "cpAutoIntegrationTime", "Auto Exposure", cvtBool, "",
     "", 0, false},
    {cpGain, caHasGain, "cpGain", "Gain", cvtInt, "", "%", 0, true},
    {cpAutoGain, caHasAutoGain, "cpAutoGain", "Auto Gain", cvtBool, "", "", 0, false},
    {cpGainBoost, caHasGainBoost, "cpGainBoost", "Gain Boost", cvtBool, "", "", 0, false},
    {cpMirrorX, caHasMirrorX, "cpMirrorX", "Mirror X", cvtBool, "", "", 0, false},
    {cpMirrorY, caHasMirrorY, "cpMirrorY", "Mirror Y", cvtBool, "", "", 0, false},
    {cpTransferRate, caHasTransferRate, "cpTransferRate", "Transfer Rate", cvtFloat, "", "Mb/s", 1, true},
    {cpBinningX, caHasBinning, "cpBinningX", "Binning X", cvtFloat, "", "pix", 0, true},
    {cpBinningY, caHasBinning, "cpBinningY", "Binning Y", cvtFloat, "", "pix", 0, true},
};

// Null for cpHardwarePixelResolution, which has no row here; the field's constructor handles it
// before asking.
const TCamParamSpec* SpecOf(TCamParameter Param) {
  for (const TCamParamSpec& s : kParams)
    if (s.Param == Param) return &s;
  return nullptr;
}

const char* TypeName(TCamValueType Type) {
  switch (Type) {
    case cvtInt:
      return "cvtInt";
    case cvtFloat:
      return "cvtFloat";
    case cvtString:
      return "cvtString";
    case cvtBool:
      return "cvtBool";
  }
  return "";
}

// A script's value as the number the camera takes; false for a text that is no number.
bool AsNumber(const TScriptValue& Value, double& Number) {
  if (const auto* s = std::get_if<std::string>(&Value)) {
    std::string t = *s;
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // bytes above 127 would give with a signed char.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (t == "true" || t == "false") {
      Number = t == "true" ? 1 : 0;
      return true;
    }
    char* end = nullptr;
    Number = std::strtod(s->c_str(), &end);
    // The whole text must be a number: "12abc" stops at the "a" and is refused. The empty text has
    // to be tested apart, since strtod ends on its terminator as if all was read. "inf" and "nan"
    // do parse and are refused as not finite.
    return !s->empty() && end != nullptr && *end == '\0' && std::isfinite(Number);
  }
  Number = ScriptValueAsDouble(Value);
  return std::isfinite(Number);
}

// %g keeps six significant digits, so 33.3333333 reads 33.3333 in the error text.
std::string NumberText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

PyObject* py_get_version(PyObject*, PyObject*) {
  return PyStr(Api(), "1.0");
}
PyObject* py_get_device_names(PyObject*, PyObject*) {
  return DVCAMList().pyGetDeviceNames();
}
// The method table takes plain functions, not members, so these drop the self argument and pass
// the argument tuple to the one list.
#define DVCAM_FN(py, method)                \
  PyObject* py(PyObject*, PyObject* Args) { \
    return DVCAMList().method(Args);        \
  }
DVCAM_FN(py_get_param_names, pyGetParamNames)
DVCAM_FN(py_get_param_info, pyGetParamInfo)
DVCAM_FN(py_get_value, pyGetValue)
DVCAM_FN(py_set_value, pySetValue)
DVCAM_FN(py_get_image, pyGetImage)
#undef DVCAM_FN

}  // namespace

// Built at the first call and destroyed at the end of the program, so its address holds for the
// callbacks that reach it.
TCamList& DVCAMList() {
  static TCamList list;
  return list;
}

// --- parameter entries -------------------------------------------------------------------------

TCamFieldEntry::TCamFieldEntry(TCamParameter Parameter, TCamListEntry* CamEntry)
    : FCamParam(Parameter), FDeviceLink(CamEntry) {
  // Without a camera entry the field keeps its defaults; Setup must be skipped, as it follows
  // FDeviceLink untested.
  if (CamEntry == nullptr) return;
  // The resolution's limits are fixed here and not asked of the camera; being read-only, it never
  // gets as far as the clamping in SetFieldValue.
  if (Parameter == cpHardwarePixelResolution) {
    FName = "cpHardwarePixelResolution";
    FDisplayName = "Resolution";
    FValueType = cvtFloat;
    FIsReadOnly = true;
    FPrefix = "\xC2\xB5";
    FVUnit = "m";
    FDigits = 1;
    FMinValue = 0;
    FMaxValue = 1000;
    FIncrement = 1;
    FOoM = 1e-6f;
  } else if (const TCamParamSpec* s = SpecOf(Parameter)) {
    FName = s->Name;
    FDisplayName = s->Label;
    FValueType = s->Type;
    FPrefix = s->Prefix;
    FVUnit = s->Unit;
    FDigits = s->Digits;
    // With no camera the limits stay 0 and 0, as there is nobody to ask.
    if (s->RangeFromCamera && CamEntry->Camera() != nullptr) {
      const cam::TValueRange r = CamEntry->Camera()->GetValueRange(Parameter);
      FMinValue = r.MinValue;
      FMaxValue = r.MaxValue;
      FIncrement = r.Increment;
    }
  }
  // Last, because the frame is created from the name, type and limits filled in above.
  Setup();
}

TCamFieldEntry::TCamFieldEntry(TCamListEntry* CamEntry) : FIsLive(true), FDeviceLink(CamEntry) {
  if (CamEntry == nullptr) return;
  FName = "IsLive";
  FDisplayName = "Is live";
  FValueType = cvtBool;
  Setup();
}

TValueProps TCamFieldEntry::Props() const {
  TValueProps p;
  // The number is taken over as it is, so TCamValueType and TValType must keep the same order.
  p.ValueType = static_cast<TValType>(FValueType);
  p.MinValue = FMinValue;
  p.MaxValue = FMaxValue;
  p.Increment = FIncrement;
  p.IsReadOnly = FIsReadOnly;
  p.VUnit = FPrefix + FVUnit;
  p.Digits = FDigits;
  p.OoM = FOoM;
  return p;
}

// The frame's callback holds this, so the entry must not move; it cannot be copied and its owner
// keeps it behind a unique_ptr. The error text of SetFieldValue is dropped on this path, and the
// frame shows the value read back instead.
void TCamFieldEntry::Setup() {
  if (TDeviceFrameView* frame = FDeviceLink->DeviceFrame())
    FFieldFrame = frame->AddFieldFrame(FrameHelper().GetFieldFrameName(), FName, FDisplayName, Props(),
                                       [this](const TScriptValue& v) { SetFieldValue(v); });
  UpdateFieldValue();
}

// Reads only and sends nothing to the camera. Without a camera the cached value and its state stay
// as they were.
void TCamFieldEntry::UpdateFieldValue() {
  TCamera* camera = FDeviceLink != nullptr ? FDeviceLink->Camera() : nullptr;
  if (camera == nullptr) return;
  if (FIsLive) {
    FValue = camera->GetIsLive();
  } else {
    const float v = camera->GetValue(FCamParam);
    switch (FValueType) {
      case cvtInt:
        // llround has no defined result for NaN or infinity, so these count as 0. Otherwise it
        // rounds to the nearest: 2.6 becomes 3.
        FValue = static_cast<int64_t>(std::llround(std::isfinite(v) ? v : 0.0f));
        break;
      case cvtBool:
        // Rounded before the test, so 0.4 is false and 0.6 is true.
        FValue = std::lround(std::isfinite(v) ? v : 0.0f) != 0;
        break;
      default:
        FValue = static_cast<double>(v);
        break;
    }
  }
  FValueState = true;
  if (FFieldFrame != nullptr) FFieldFrame->SetValue(FValue, true);
}

// Meant for a field with a camera parameter: the live switch has none of its own, and FCamParam
// would name the frame rate there.
void TCamFieldEntry::UpdateRange() {
  TCamera* camera = FDeviceLink != nullptr ? FDeviceLink->Camera() : nullptr;
  if (camera == nullptr) return;
  const cam::TValueRange r = camera->GetValueRange(FCamParam);
  FMinValue = r.MinValue;
  FMaxValue = r.MaxValue;
  FIncrement = r.Increment;
  // The frame gets the new limits before the value that belongs to them.
  if (FFieldFrame != nullptr) FFieldFrame->SetValueProps(Props());
  UpdateFieldValue();
}

// An empty result also covers a missing camera and a read-only field, where nothing is written.
// FValue ends up as what the camera reports, not as what was asked for.
std::string TCamFieldEntry::SetFieldValue(const TScriptValue& Value) {
  TCamera* camera = FDeviceLink != nullptr ? FDeviceLink->Camera() : nullptr;
  if (camera == nullptr || FIsReadOnly) return {};
  double number = 0;
  if (!AsNumber(Value, number)) return "Error: Value is not a number: " + ScriptValueAsText(Value);
  double sent = number;
  if (FIsLive) {
    // Any number but 0 switches on, so 2 counts as 1 here and in the comparison below.
    sent = number != 0 ? 1 : 0;
    camera->SetIsLive(sent != 0);
  } else {
    switch (FValueType) {
      case cvtInt: {
        // The limits are rounded like the value, so a range of 0.4 to 99.6 allows 0 to 100.
        const double lo = std::round(FMinValue), hi = std::round(FMaxValue);
        sent = std::round(number);
        // std::clamp is undefined when the lower limit exceeds the upper one; such a range leaves
        // the value as it is.
        if (lo <= hi) sent = std::clamp(sent, lo, hi);
        break;
      }
      case cvtFloat:
        // The same guard as for integers; it also fails for a NaN limit, and the value then goes
        // out unclamped.
        if (FMinValue <= FMaxValue)
          sent = std::clamp(number, static_cast<double>(FMinValue), static_cast<double>(FMaxValue));
        break;
      default:
        break;
    }
    camera->SetValue(FCamParam, static_cast<float>(sent));
    // The exposure's limits follow the frame rate. Without this step the next exposure write would
    // be clamped to the old ones. A camera without an exposure field gives null and is passed
    // over.
    if (FCamParam == cpFramesPerSecond)
      if (TCamFieldEntry* exposure = FDeviceLink->GetFieldByCamParameter(cpIntegrationTime))
        exposure->UpdateRange();
  }
  // Must come before the comparison, which judges FValue as the camera's answer.
  UpdateFieldValue();
  // What the camera reports after the write tells whether it took the value: a driver may round
  // to its step, anything further off is a refusal the script must hear of.
  const double now = ScriptValueAsDouble(FValue);
  bool taken;
  switch (FValueType) {
    case cvtBool:
      taken = (now != 0) == (sent != 0);
      break;
    case cvtInt:
      taken = std::llround(now) == std::llround(sent);
      break;
    default: {
      // The widest of one step, a ten-thousandth of the value and a small floor. For 30 with a
      // step of 0.01 the second is 0.003, so the step decides: 30.005 counts as taken, 30.5 does
      // not.
      const double tolerance = std::max<double>({FIncrement, 1e-4 * std::max(1.0, std::fabs(sent)), 1e-6});
      // The value goes through float because that is what the camera was sent; 0.1 as a double
      // differs from it slightly. A reported NaN makes the comparison false and counts as a
      // refusal.
      taken = std::fabs(now - static_cast<double>(static_cast<float>(sent))) <= tolerance;
      break;
    }
  }
  if (taken) return {};
  return "Error: The camera did not take the value " + NumberText(sent) + " for " + FName + "; it reports " +
         ScriptValueAsText(FValue);
}

// --- camera entries ----------------------------------------------------------------------------

TCamListEntry::TCamListEntry(const std::string& ConnectIdent, TCamera* Camera, TMultiDevicesFrameView* Parent)
    : FConnectIdent(ConnectIdent), FCamera(Camera), FHookToken(std::make_shared<TCamListEntry*>(this)) {
  if (Parent != nullptr)
    FDeviceFrame = Parent->AddDeviceFrame(FrameHelper().GetDeviceFrameName(), ConnectIdent, ConnectIdent);
  // The live switch comes first, then the supported rows in the table's order, then the
  // resolution; get_param_names lists them in this order.
  FCamFieldList.push_back(std::make_unique<TCamFieldEntry>(this));
  // An entry without a camera has an empty property set and ends up with just the live switch and
  // the resolution.
  const TCameraProperties caps = Camera != nullptr ? Camera->GetCameraProperties() : TCameraProperties();
  for (const TCamParamSpec& s : kParams)
    if (caps.Contains(s.Capability)) FCamFieldList.push_back(std::make_unique<TCamFieldEntry>(s.Param, this));
  FCamFieldList.push_back(std::make_unique<TCamFieldEntry>(cpHardwarePixelResolution, this));
  // Set after the field list is complete, so UpdateFields never walks a list that is still
  // growing.
  if (Camera != nullptr) {
    // The handler reaches the entry only while it lives: at the end of the program the list may
    // go before the cameras, whose windows can still report changes.
    Camera->OnValueChange = [token = std::weak_ptr<TCamListEntry*>(FHookToken)](TCamera*) {
      // The lock fails once the entry is destroyed, and the report is then ignored.
      if (const auto entry = token.lock()) (*entry)->UpdateFields();
    };
  }
  if (FDeviceFrame != nullptr) {
    FDeviceFrame->Collapse();
    FDeviceFrame->ShowFrame();
  }
}

TCamListEntry::~TCamListEntry() {
  // Done before the members go, so a change reported during the destruction finds no entry.
  FHookToken.reset();
}

// "Cam-1 A" becomes "Cam_1_A". The lookups compare ConnectIdent, so this form does not find the
// camera where the two differ.
std::string TCamListEntry::Name() const {
  std::string n = FConnectIdent;
  std::replace_if(
      n.begin(), n.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  return n;
}

TCamFieldEntry* TCamListEntry::GetFieldByName(const std::string& Name) const {
  for (const auto& f : FCamFieldList)
    if (f->Name() == Name) return f.get();
  return nullptr;
}

// The live switch must be skipped: its FCamParam holds the default, cpFramesPerSecond, and as the
// first field it would be found in place of the real frame rate.
TCamFieldEntry* TCamListEntry::GetFieldByCamParameter(TCamParameter Parameter) const {
  for (const auto& f : FCamFieldList)
    if (!f->IsLive() && f->CamParam() == Parameter) return f.get();
  return nullptr;
}

// A result may still hold a null image or another depth; pyGetImage tests for both.
std::optional<QImage> TCamListEntry::SnapImage() {
  if (FCamera == nullptr) return std::nullopt;
  try {
    return FCamera->SnapImage();
  } catch (...) {
    // Caught here because pyGetImage is called from the interpreter's C code, through which no C++
    // exception may pass.
    return std::nullopt;
  }
}

void TCamListEntry::UpdateFields() {
  for (const auto& f : FCamFieldList) f->UpdateFieldValue();
}

// Both levels drop their pointers, since the frames are destroyed with the side bar. Later updates
// then change just the cached values.
void TCamListEntry::ForgetFrames() {
  FDeviceFrame = nullptr;
  for (const auto& f : FCamFieldList) f->ForgetFrame();
}

// --- the list ----------------------------------------------------------------------------------

bool TCamList::AddCamera(std::string& Msg, TCamera* Camera) {
  Msg.clear();
  if (Camera == nullptr) {
    Msg = "No camera assigned";
    return false;
  }
  // Against the cameras added so far: the entries are made only by Init, after every add.
  for (const TCamInternal& c : FCamsInternal)
    if (c.ConnectIdent == Camera->ConnectStr()) {
      Msg = "A camera with the same name already exists";
      return false;
    }
  if (!Camera->IsConnected()) {
    Msg = "Camera is not connected";
    return false;
  }
  // The identifier is copied, so the entry made by Init keeps the name that was checked here. The
  // camera is not owned and must outlive its use by the list.
  FCamsInternal.push_back({Camera, Camera->ConnectStr()});
  return true;
}

bool TCamList::Init(std::string& Msg) {
  // Stands until the outcome is known.
  Msg = "Unknown error";
  // A repeated call succeeds although Msg is filled, so callers must go by the result and not by
  // the text.
  if (FIsConnected) {
    Msg = "CamList is already initialized";
    return true;
  }
  FDevicesFrame = nullptr;
  FEntries.clear();
  if (FFrameParent != nullptr) FDevicesFrame = FFrameParent->CreateMultiDevicesFrame("DVCAMFrame");
  for (const TCamInternal& c : FCamsInternal) {
    FEntries.push_back(std::make_unique<TCamListEntry>(c.ConnectIdent, c.Camera, FDevicesFrame));
    if (FDevicesFrame != nullptr) {
      FDevicesFrame->AddDeviceName(c.ConnectIdent);
      FDevicesFrame->SelectFirstDevice();
    }
  }
  // FIsConnected stays false, so cameras can still be added and Init called again.
  if (FEntries.empty()) {
    Msg = "No cameras found.";
    return false;
  }
  if (FDevicesFrame != nullptr) FDevicesFrame->SelectFirstDevice();
  FIsConnected = true;
  Msg.clear();
  return true;
}

// The functions registered here go to DVCAMList() and not to this object, so the module serves
// that one list. Without entries there is no module.
std::unique_ptr<TPyModule> TCamList::CreatePyModule() {
  if (FEntries.empty()) return nullptr;
  auto m = std::make_unique<TPyModule>("DVCAMmodule", "orvel_dvcam");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvcam module");
  m->AddMethod("get_device_names", py_get_device_names, "Returns the names of all connected devices");
  m->AddMethod("get_param_names", py_get_param_names,
               "Returns the names of all parameters for the given devices");
  m->AddMethod("get_param_info", py_get_param_info, "Returns information of the given parameter as dict");
  m->AddMethod("get_value", py_get_value, "Returns the value of the given property from the given device");
  m->AddMethod("set_value", py_set_value, "Sets the value of the given property from the given device");
  m->AddMethod("get_image", py_get_image, "Gets a snapshot from the stream of the given camera device");
  return m;
}

// Entries without a camera are passed over, so callers may use Camera() of the result untested.
TCamListEntry* TCamList::GetCameraEntryByName(const std::string& Name) const {
  for (const auto& e : FEntries)
    if (e->ConnectIdent() == Name && e->Camera() != nullptr) return e.get();
  return nullptr;
}

TCamFieldEntry* TCamList::GetFieldByName(const std::string& Camera, const std::string& Parameter) const {
  TCamListEntry* e = GetCameraEntryByName(Camera);
  return e != nullptr ? e->GetFieldByName(Parameter) : nullptr;
}

void TCamList::ForgetFrames() {
  // With the parent gone too, a later Init builds no frames until SetFrameParent is called again.
  FFrameParent = nullptr;
  FDevicesFrame = nullptr;
  for (const auto& e : FEntries) e->ForgetFrames();
}

PyObject* TCamList::pyGetDeviceNames() {
  std::vector<std::string> names;
  for (const auto& e : FEntries) names.push_back(e->ConnectIdent());
  return FinishScriptCall(Api(), PyPair(Api(), "", PyStrList(Api(), names)));
}

PyObject* TCamList::pyGetParamNames(PyObject* Args) {
  return DeviceNameCall(
      Args, "DVCAM", "get_param_names", true, [this](const char* name) { return GetCameraEntryByName(name); },
      [](TCamListEntry& e, std::string&) {
        std::vector<std::string> names;
        for (const auto& f : e.FieldList()) names.push_back(f->Name());
        return PyStrList(Api(), names);
      });
}

namespace {
// get_param_info, get_value and set_value: camera and parameter (and the value).
template <class Work>
PyObject* CamParamCall(TCamList& List, PyObject* Args, const char* Label, bool WithValue, Work work) {
  // The two texts and the object are borrowed from the argument tuple: they hold for the length of
  // the call and are not released here.
  const TPythonApi& api = Api();
  const char* camera = nullptr;
  const char* param = nullptr;
  PyObject* object = nullptr;
  std::string err;
  PyObject* value = nullptr;
  const int parsed = WithValue ? api.PyArg_ParseTuple(Args, "ssO", &camera, &param, &object)
                               : api.PyArg_ParseTuple(Args, "ss", &camera, &param);
  if (parsed == 0) {
    // The failure is reported as text, so the parser's exception must not stay pending beside a
    // normal result.
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (TCamListEntry* e = List.GetCameraEntryByName(camera); e == nullptr) {
    err = kDeviceNotFound;
  } else if (TCamFieldEntry* f = e->GetFieldByName(param); f == nullptr) {
    err = kParameterNotFound;
  } else {
    // The work either returns a new reference or fills err.
    value = work(*f, object, err);
  }
  return ScriptAnswer("DVCAM", Label, err, value, !WithValue);
}
}  // namespace

PyObject* TCamList::pyGetParamInfo(PyObject* Args) {
  return CamParamCall(*this, Args, "get_param_info", false, [](TCamFieldEntry& f, PyObject*, std::string&) {
    const TPythonApi& api = Api();
    PyObject* d = api.PyDict_New();
    const auto put = [&](const char* key, PyObject* v) {
      if (v == nullptr) return;
      // The dictionary takes its own reference, so the one from the creation must be given back or
      // each call would leak it.
      api.PyDict_SetItemString(d, key, v);
      api.Py_DecRef(v);
    };
    put("name", PyStr(api, f.Name()));
    put("label", PyStr(api, f.DisplayName()));
    put("type", PyStr(api, TypeName(f.ValueType())));
    put("read_only", api.PyBool_FromLong(f.IsReadOnly() ? 1 : 0));
    put("min", api.PyFloat_FromDouble(f.MinValue()));
    put("max", api.PyFloat_FromDouble(f.MaxValue()));
    put("unit", PyStr(api, f.Prefix() + f.VUnit()));
    return d;
  });
}

PyObject* TCamList::pyGetValue(PyObject* Args) {
  return CamParamCall(*this, Args, "get_value", false, [](TCamFieldEntry& f, PyObject*, std::string&) {
    const TPythonApi& api = Api();
    // Asks the camera first, so a script gets the present value and not the cached one.
    f.UpdateFieldValue();
    switch (f.ValueType()) {
      case cvtInt:
        return api.PyLong_FromLongLong(ScriptValueAsInt(f.Value()));
      case cvtBool:
        return api.PyBool_FromLong(ScriptValueAsInt(f.Value()) != 0 ? 1 : 0);
      case cvtString:
        return PyStr(api, ScriptValueAsText(f.Value()));
      default:
        return api.PyFloat_FromDouble(ScriptValueAsDouble(f.Value()));
    }
  });
}

PyObject* TCamList::pySetValue(PyObject* Args) {
  return CamParamCall(*this, Args, "set_value", true,
                      [](TCamFieldEntry& f, PyObject* object, std::string& err) {
                        TScriptValue v;
                        if (!PyToScriptValue(Api(), object, v))
                          err = "Error: Value is not a number";
                        else
                          err = f.SetFieldValue(v);
                        return static_cast<PyObject*>(nullptr);
                      });
}

PyObject* TCamList::pyGetImage(PyObject* Args) {
  // Answers with four items: error text, pixel list, width and height. On an error the last three
  // are 0.
  const TPythonApi& api = Api();
  const char* camera = nullptr;
  std::string err;
  PyObject* pixels = nullptr;
  int32_t width = 0, height = 0;
  if (api.PyArg_ParseTuple(Args, "s", &camera) == 0) {
    api.PyErr_Clear();
    err = kWrongParameters;
  } else if (TCamListEntry* e = GetCameraEntryByName(camera); e == nullptr) {
    err = kDeviceNotFound;
  } else if (std::optional<QImage> image = e->SnapImage();
             !image || image->isNull() || image->depth() != 32) {
    // Camera() cannot be null here, as the lookup skips entries without one.
    err = "Error: Can not get a snapshot from camera " + e->Camera()->LastError();
  } else {
    width = image->width();
    height = image->height();
    // Rows top to bottom, each pixel's 32 bits as the bitmap holds them (blue in the lowest byte).
    pixels = api.PyList_New(static_cast<Py_ssize_t>(width) * height);
    // Pixel x of row y has index y * width + x: with a width of 640, x = 3 in row 2 is item 1283.
    // The test of pixels ends the outer loop after a failure in the inner one.
    for (int32_t y = 0; pixels != nullptr && y < height; ++y) {
      // Fetched per row, so nothing is assumed about the distance between rows in memory.
      const auto* row = reinterpret_cast<const uint32_t*>(image->constScanLine(y));
      for (int32_t x = 0; x < width; ++x) {
        // Read as signed 32 bits: a pixel 0xFF000000 reaches the script as -16777216.
        PyObject* v = api.PyLong_FromLong(static_cast<int32_t>(row[x]));
        if (v == nullptr) {
          // Releases the numbers stored so far as well; slots not yet filled are allowed in a list
          // being freed.
          api.Py_DecRef(pixels);
          pixels = nullptr;
          break;
        }
        // The list takes over the reference, so v is not released.
        api.PyList_SetItem(pixels, static_cast<Py_ssize_t>(y) * width + x, v);
      }
    }
    if (pixels == nullptr) return FinishScriptCall(api, nullptr);
  }
  if (!err.empty()) Py4DVLogOut(psError, "DVCAM (get_image): " + err);
  PyObject* t = api.PyTuple_New(4);
  if (t == nullptr) {
    // The tuple would have taken over the list; without a tuple it must be released here.
    PyDecRef(api, pixels);
    return FinishScriptCall(api, nullptr);
  }
  api.PyTuple_SetItem(t, 0, PyStr(api, err));
  api.PyTuple_SetItem(t, 1, pixels != nullptr ? pixels : api.PyLong_FromLong(0));
  api.PyTuple_SetItem(t, 2, api.PyLong_FromLong(err.empty() ? width : 0));
  api.PyTuple_SetItem(t, 3, api.PyLong_FromLong(err.empty() ? height : 0));
  return FinishScriptCall(api, t);
}

}  // namespace vsk
