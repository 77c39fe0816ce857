/*
 * Lets a script steer the instrument's measurements: load settings, change scan properties, start
 * and stop a run and fetch its live analyses. A typical call parses its arguments, finds the scan
 * object through Conf or the measurement frame through ActiveCustomizedFrame, does its work and
 * answers with an error text, alone or paired with a value. ConnectVeskPy hooks the single TVeskPy
 * holder to an editor; the holder then registers the module when the engine is created, lifts the
 * airy block after a run and waits for busy devices. DisconnectVeskPy takes the hooks off again.
 */
#include "scripting/gui/DVVESKModule.h"

#include <QCoreApplication>
#include <QThread>

#include <execinfo.h>

#include <filesystem>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "foundation/SoftwareVersion.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveViewBase.h"
#include "platform/DynamicLibrary.h"
#include "platform/TypeName.h"
#include "scripting/DVDCClasses.h"
#include "scripting/Py4DVUnit.h"
#include "scripting/PyModule.h"
#include "scripting/ScriptCall.h"
#include "scripting/gui/FrmPyEdit.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/MeasHeaderPanels.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

namespace {

constexpr const char* kNoScanObject = "No orvel scan object assigned";

// Dereferenced without a test, so callers must run while the Python library is loaded.
// WaitForBusyDevices asks Py4DV itself and tests for null.
const TPythonApi& Api() {
  return *Py4DV().Api();
}

TScanConf* Conf() {
  // The holder exists for the whole run; the object only while it does.
  return VeskPy().ScanConf();
}

uint32_t TickCount() {
  using namespace std::chrono;
  // Keeps the low 32 bits, so the count wraps about every 49.7 days. Take differences in uint32_t,
  // as WaitForBusyDevices does.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void LogFailure(const char* Tag, const std::string& Err) {
  // A null tag keeps a failure out of the log, for instance one that was logged where it arose.
  if (Tag != nullptr && !Err.empty()) Py4DVLogOut(psError, std::string("DVVESK (") + Tag + "): " + Err);
}

// The message alone.
PyObject* Message(const char* Tag, const std::string& Err) {
  LogFailure(Tag, Err);
  return FinishScriptCall(Api(), PyStr(Api(), Err), false);
}

// The message and the value, which stays beside a failure (null stands for None).
PyObject* Pair(const char* Tag, const std::string& Err, PyObject* Value) {
  // Takes over the caller's reference to Value: the tuple steals it, and it is released here if
  // there is no tuple to hold it. Callers must not release it afterwards.
  const TPythonApi& api = Api();
  LogFailure(Tag, Err);
  PyObject* t = api.PyTuple_New(2);
  if (t == nullptr) {
    PyDecRef(api, Value);
    return nullptr;
  }
  api.PyTuple_SetItem(t, 0, PyStr(api, Err));
  api.PyTuple_SetItem(t, 1, Value != nullptr ? Value : api.NewNone());
  return FinishScriptCall(api, t, false);
}

// Clears the exception of a failed parse, because the script is to get an error text as a normal
// result. Strings and objects handed out stay owned by Args. It also reads tuples inside a written
// value, which must be known to be tuples first.
bool Parse(PyObject* Args, const char* Format, auto*... Out) {
  if (Api().PyArg_ParseTuple(Args, Format, Out...) != 0) return true;
  Api().PyErr_Clear();
  return false;
}

// A built-in of the interpreter (new reference), for the kind tests the bound API lacks.
PyObject* Builtin(const char* Name) {
  // PyImport_AddModule gives a borrowed reference, which is not released; the attribute is a new
  // one, which the caller has to release.
  PyObject* builtins = Api().PyImport_AddModule("builtins");
  return builtins != nullptr ? Api().PyObject_GetAttrString(builtins, Name) : nullptr;
}

// Goes through isinstance, so subclasses such as a named tuple count as tuples. An error during
// the test is cleared and means no.
bool IsTuple(PyObject* Object) {
  PyObject* tuple = Builtin("tuple");
  const bool is = tuple != nullptr && Api().PyObject_IsInstance(Object, tuple) == 1;
  PyDecRef(Api(), tuple);
  if (Api().PyErr_Occurred() != nullptr) Api().PyErr_Clear();
  return is;
}

// Uses the interpreter's own len, with -1 for a failure. ReadPointList compares the result with 2,
// so a failure counts as too short there.
int64_t TupleLength(PyObject* Tuple) {
  PyObject* len = Builtin("len");
  // The closing null ends the argument list of this variadic call.
  PyObject* n = len != nullptr ? Api().PyObject_CallFunctionObjArgs(len, Tuple, nullptr) : nullptr;
  const int64_t v = n != nullptr ? Api().PyLong_AsLongLong(n) : -1;
  PyDecRef(Api(), n);
  PyDecRef(Api(), len);
  if (Api().PyErr_Occurred() != nullptr) Api().PyErr_Clear();
  return v;
}

PyObject* Float(double V) {
  return Api().PyFloat_FromDouble(V);
}
PyObject* Int(int64_t V) {
  return Api().PyLong_FromLongLong(V);
}
PyObject* Bool(bool V) {
  return Api().PyBool_FromLong(V ? 1 : 0);
}

// Gives a new reference. The tuple takes over the two floats, so they are not released here.
PyObject* PointTuple(double X, double Y) {
  PyObject* t = Api().PyTuple_New(2);
  if (t == nullptr) return nullptr;
  Api().PyTuple_SetItem(t, 0, Float(X));
  Api().PyTuple_SetItem(t, 1, Float(Y));
  return t;
}

// Null means the mode is right; otherwise the result is a new string to be returned as it is. The
// two version calls use it and so answer with plain text, not with a pair.
PyObject* NotCustomized() {
  return ActiveCustomizedFrame() == nullptr ? PyStr(Api(), kNotCustomizedMode) : nullptr;
}

// ---- the functions -------------------------------------------------------------------------------

PyObject* py_get_version(PyObject*, PyObject*) {
  if (PyObject* refusal = NotCustomized()) return refusal;
  return PyStr(Api(), "1.0");
}

PyObject* py_get_veskaron_version(PyObject*, PyObject*) {
  if (PyObject* refusal = NotCustomized()) return refusal;
  return PyStr(Api(), kSoftwareVersion);
}

PyObject* py_load_user_setting(PyObject*, PyObject* Args) {
  constexpr const char* tag = "load_user_setting";
  const char* name = nullptr;
  // The checks go from the arguments to the scan object to the frame, and a call with several
  // faults reports the first of these.
  if (!Parse(Args, "s", &name)) return Message(tag, kWrongParameters);
  TScanConf* conf = Conf();
  if (conf == nullptr) return Message(tag, kNoScanObject);
  if (ActiveCustomizedFrame() == nullptr) return Message(tag, kNotCustomizedMode);
  return Message(tag, conf->LoadUserSetting(name) ? std::string() : conf->GetLastError());
}

PyObject* py_get_scan_range(PyObject*, PyObject* Args) {
  constexpr const char* tag = "get_scan_range";
  const char* name = nullptr;
  if (!Parse(Args, "s", &name)) return Pair(tag, kWrongParameters, nullptr);
  TScanConf* conf = Conf();
  if (conf == nullptr) return Pair(tag, kNoScanObject, nullptr);
  // The flag tells reading from writing; py_set_scan_range passes true in the same test. An
  // unknown name ends here with its own message and None.
  if (!TScanConf::IsRangeName(name, false)) return Pair(tag, "Parameter not implemented.", nullptr);
  double v = 0;
  // A failed read pairs the message with NaN, so a script that ignores the message goes on with
  // NaN and not with a plausible number.
  if (!conf->GetScanRange(name, v))
    return Pair(tag, conf->GetLastError(), Float(std::numeric_limits<double>::quiet_NaN()));
  return Pair(tag, "", Float(v));
}

PyObject* py_set_scan_range(PyObject*, PyObject* Args) {
  constexpr const char* tag = "set_scan_range";
  const char* name = nullptr;
  double v = 0;
  if (!Parse(Args, "sd", &name, &v)) return Message(tag, kWrongParameters);
  TScanConf* conf = Conf();
  if (conf == nullptr) return Message(tag, kNoScanObject);
  if (!TScanConf::IsRangeName(name, true)) return Message(tag, "Parameter not implemented.");
  return Message(tag, conf->SetScanRange(name, v) ? std::string() : conf->GetLastError());
}

// The conversions of a written value; nullopt when the interpreter cannot convert it.
std::optional<int64_t> AsInteger(PyObject* V) {
  // -1 is both a valid number and the mark of a failure, so a pending exception has to confirm the
  // failure: a written -1 passes. Clearing the exception lets the call go on and report the error
  // as text.
  const long long v = Api().PyLong_AsLongLong(V);
  if (v == -1 && Api().PyErr_Occurred() != nullptr) {
    Api().PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

std::optional<double> AsFloat(PyObject* V) {
  // The same double meaning as in AsInteger, here for -1.0.
  const double v = Api().PyFloat_AsDouble(V);
  if (v == -1.0 && Api().PyErr_Occurred() != nullptr) {
    Api().PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

std::optional<int32_t> AsInt32(PyObject* V) {
  const std::optional<int64_t> v = AsInteger(V);
  // 3000000000 fits 64 bits but exceeds 2147483647, so it is refused here instead of turning
  // negative in the cast.
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

// The outcome of one read or write of a property. The defaults stand for success, so a branch sets
// just what went wrong. Value is a new reference that ScanProperty must hand on or release.
struct TPropertyResult {
  bool Known = true;          // the name matched a property of the category
  bool Converted = true;      // the written value could be read as the property's type
  bool WrongShape = false;    // the value is not the tuple or list the property takes
  PyObject* Value = nullptr;  // a read's value
};

// A Python bool is an integer, so True and False arrive as 1 and 0; other nonzero numbers count as
// true.
std::optional<bool> AsFlag(PyObject* V) {
  const std::optional<int64_t> v = AsInteger(V);
  if (!v) return std::nullopt;
  return *v != 0;
}

// A plain property of a scan object: read through Get (a value only when the read succeeded),
// written through Set with what Read takes from the script's value.
template <typename TScan, typename TGet, typename TSet, typename TRead, typename TMake>
void ScalarProperty(TScan& Scan, PyObject* Write, TPropertyResult& R, TGet Get, TSet Set, TRead Read,
                    TMake Make) {
  if (Write == nullptr) {
    // GetSuccess tells about the read just made, so the value has to be fetched first and judged
    // afterwards.
    const auto v = (Scan.*Get)();
    R.Value = Scan.GetSuccess() ? Make(v) : nullptr;
  } else if (const auto v = Read(Write)) {
    (Scan.*Set)(*v);
  } else {
    // The setter has not been called, so the property keeps its value.
    R.Converted = false;
  }
}

// Maps a property name to its getter, setter and conversion; names must match exactly, case
// included. Failures inside the scan object are not reported here: ScanProperty asks it for its
// last error afterwards.
TPropertyResult ImgProperty(TImgScan& Img, const std::string& Name, PyObject* Write) {
  TPropertyResult r;
  if (Name == "ScanSpeed") {
    ScalarProperty(Img, Write, r, &TImgScan::GetScanSpeed, &TImgScan::SetScanSpeed, AsInt32, Int);
  } else if (Name == "ImageSize") {
    if (Write == nullptr) {
      const auto [x, y] = Img.GetImageSize();
      // The tuple is made after a successful read; otherwise Value stays null and the script gets
      // None.
      if (Img.GetSuccess() && (r.Value = Api().PyTuple_New(2)) != nullptr) {
        Api().PyTuple_SetItem(r.Value, 0, Int(x));
        Api().PyTuple_SetItem(r.Value, 1, Int(y));
      }
    } else {
      int x = 0, y = 0;
      // The written tuple is read like an argument tuple. PyArg_ParseTuple demands a real tuple,
      // hence the test before it, and "ii" takes exactly two integers: (512, 512) passes, while
      // (512,) and [512, 512] are a wrong shape.
      if (!IsTuple(Write) || !Parse(Write, "ii", &x, &y))
        r.WrongShape = true;
      else
        Img.SetImageSize(x, y);
    }
  } else if (Name == "StopOnNumFrames") {
    ScalarProperty(Img, Write, r, &TImgScan::GetStopOnNumFrames, &TImgScan::SetStopOnNumFrames, AsFlag, Bool);
  } else if (Name == "NumFrames") {
    ScalarProperty(Img, Write, r, &TImgScan::GetNumFrames, &TImgScan::SetNumFrames, AsInt32, Int);
  } else if (Name == "StopOnPhotonsInBrightestPx") {
    ScalarProperty(Img, Write, r, &TImgScan::GetStopOnPhotonsInBrightestPx,
                   &TImgScan::SetStopOnPhotonsInBrightestPx, AsFlag, Bool);
  } else if (Name == "PhotonsInBrightestPx") {
    ScalarProperty(Img, Write, r, &TImgScan::GetPhotonsInBrightestPx, &TImgScan::SetPhotonsInBrightestPx,
                   AsInteger, Int);
  } else if (Name == "StopOnMeasTime") {
    ScalarProperty(Img, Write, r, &TImgScan::GetStopOnMeasTime, &TImgScan::SetStopOnMeasTime, AsFlag, Bool);
  } else if (Name == "MeasTime") {
    ScalarProperty(Img, Write, r, &TImgScan::GetMeasTime, &TImgScan::SetMeasTime, AsFloat, Float);
  } else {
    r.Known = false;
  }
  return r;
}

// The items of a written point list, each read as two numbers or with the reason it is not.
bool ReadPointList(PyObject* List, std::vector<TScriptPoint>& Points, std::string& Error) {
  // Something other than a list fails the whole write. A bad item does not: it goes into Points
  // with its ParseError set, so the items keep their indices and SetPointSelections receives the
  // reasons.
  if (!IsPyList(Api(), List)) {
    Error = "Expected a python list.";
    return false;
  }
  const Py_ssize_t n = Api().PyList_Size(List);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Borrowed from the list, so it is not released.
    PyObject* item = Api().PyList_GetItem(List, i);
    TScriptPoint p;
    if (!IsTuple(item))
      p.ParseError = "Expected a python tuple.";
    else if (TupleLength(item) < 2)
      p.ParseError = "Tuple expected to have at least two items.";
    else if (!Parse(item, "dd", &p.X, &p.Y))
      p.ParseError = "Expected floats as point coordinates.";
    Points.push_back(std::move(p));
  }
  return true;
}

TPropertyResult PointProperty(TPointScan& Point, const std::string& Name, PyObject* Write) {
  TPropertyResult r;
  if (Name == "PointList") {
    if (Write == nullptr) {
      std::vector<std::pair<double, double>> points;
      // A failed read leaves Value null, which the script sees as None, while an empty selection
      // gives an empty list.
      if (Point.GetPointSelections(points)) {
        r.Value = Api().PyList_New(static_cast<Py_ssize_t>(points.size()));
        for (size_t i = 0; i < points.size() && r.Value != nullptr; ++i)
          Api().PyList_SetItem(r.Value, static_cast<Py_ssize_t>(i),
                               PointTuple(points[i].first, points[i].second));
      }
    } else {
      std::vector<TScriptPoint> points;
      std::string error;
      // For a value that is no list, no setter runs, so the reason is stored in the scan object by
      // hand and ScanProperty finds it there. Outside the customized mode the message about the
      // mode takes precedence.
      if (ReadPointList(Write, points, error))
        Point.SetPointSelections(points);
      else if (ActiveCustomizedFrame() == nullptr)
        Point.SetLastError(kNotCustomizedMode);
      else
        Point.SetLastError(error);
    }
  } else if (Name == "SelectedPoint") {
    if (Write == nullptr) {
      // Read without asking for success: the point goes out even beside an error, and ScanProperty
      // makes the matching exception for this name.
      const auto [x, y] = Point.GetSelectedPoint();
      r.Value = PointTuple(x, y);
    } else {
      double x = 0, y = 0;
      if (!IsTuple(Write) || !Parse(Write, "dd", &x, &y))
        r.WrongShape = true;
      else
        Point.SetSelectedPoint(x, y);
    }
  } else if (Name == "StopOnPhotons") {
    ScalarProperty(Point, Write, r, &TPointScan::GetStopOnPhotons, &TPointScan::SetStopOnPhotons, AsFlag,
                   Bool);
  } else if (Name == "NumPhotons") {
    ScalarProperty(Point, Write, r, &TPointScan::GetNumPhotons, &TPointScan::SetNumPhotons, AsInteger, Int);
  } else if (Name == "StopOnMeasTime") {
    ScalarProperty(Point, Write, r, &TPointScan::GetStopOnMeasTime, &TPointScan::SetStopOnMeasTime, AsFlag,
                   Bool);
  } else if (Name == "MeasTime") {
    ScalarProperty(Point, Write, r, &TPointScan::GetMeasTime, &TPointScan::SetMeasTime, AsFloat, Float);
  } else {
    r.Known = false;
  }
  return r;
}

// One property read (Write null) or write; the message and the value read.
PyObject* ScanProperty(const char* Tag, const std::string& Category, const std::string& Name,
                       PyObject* Write) {
  TScanConf* conf = Conf();
  if (conf == nullptr)
    return Write != nullptr ? Message(Tag, kNoScanObject) : Pair(Tag, kNoScanObject, nullptr);
  TBaseMeasurement* part = nullptr;
  TPropertyResult r;
  if (Category == "Img") {
    // Remembers which scan object did the work, so that its last error can be fetched below.
    part = &conf->GetImgConf();
    r = ImgProperty(conf->GetImgConf(), Name, Write);
  } else if (Category == "Point") {
    part = &conf->GetPointConf();
    r = PointProperty(conf->GetPointConf(), Name, Write);
  } else {
    const std::string err = "Unknown category \"" + Category + "\".";
    return Write != nullptr ? Message(Tag, err) : Pair(Tag, err, nullptr);
  }
  // The faults found here come before the scan object's own error: in those cases its getter or
  // setter was not called, and its last error may stem from an earlier call.
  std::string err;
  if (r.WrongShape)
    err = kWrongParameters;
  else if (!r.Known)
    err = "Unknown property \"" + Name + "\" of category \"" + Category + "\".";
  else if (!r.Converted)
    err = "Value of property \"" + Name + "\" has the wrong type.";
  else
    err = part->GetLastError();
  if (Write != nullptr) return Message(Tag, err);
  // A value beside an error is dropped, so a failed read gives None, except for SelectedPoint. The
  // reference still belongs to this function at this point and has to be released.
  if (!err.empty() && r.Value != nullptr && Name != "SelectedPoint") {
    Api().Py_DecRef(r.Value);
    r.Value = nullptr;
  }
  return Pair(Tag, err, r.Value);
}

PyObject* py_get_scan_property(PyObject*, PyObject* Args) {
  constexpr const char* tag = "get_scan_property";
  const char *category = nullptr, *name = nullptr;
  if (!Parse(Args, "ss", &category, &name)) return Pair(tag, kWrongParameters, nullptr);
  return ScanProperty(tag, category, name, nullptr);
}

PyObject* py_set_scan_property(PyObject*, PyObject* Args) {
  constexpr const char* tag = "set_scan_property";
  const char *category = nullptr, *name = nullptr;
  PyObject* value = nullptr;
  if (!Parse(Args, "ssO", &category, &name, &value)) return Message(tag, kWrongParameters);
  return ScanProperty(tag, category, name, value);
}

PyObject* py_run_vesk_finder(PyObject*, PyObject*) {
  constexpr const char* tag = "run_vesk_finder";
  TScanConf* conf = Conf();
  // The null tag leaves this failure out of the log, while one from VeskFinder itself is logged.
  if (conf == nullptr) return Message(nullptr, kNoScanObject);
  TPointScan& point = conf->GetPointConf();
  return Message(tag, point.VeskFinder() ? std::string() : point.GetLastError());
}

PyObject* py_set_next_measurement_name(PyObject*, PyObject* Args) {
  // Log lines carry this tag, which differs from the name that scripts call.
  constexpr const char* tag = "next_meas_name";
  // The scan object is tested before the arguments here, so a wrong argument list goes unreported
  // while there is no scan object.
  TScanConf* conf = Conf();
  if (conf == nullptr) return Message(tag, kNoScanObject);
  const char* name = nullptr;
  if (!Parse(Args, "s", &name)) return Message(tag, kWrongParameters);
  return Message(tag, conf->SetNextMeasurementName(name) ? std::string() : conf->GetLastError());
}

PyObject* py_get_write_wjf_file(PyObject*, PyObject*) {
  constexpr const char* tag = "get_write_wjf_file";
  if (Conf() == nullptr) return Pair(tag, kNoScanObject, nullptr);
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  // False goes beside the message when the frame is missing, None when the scan object is.
  if (f == nullptr) return Pair(tag, kNotCustomizedMode, Bool(false));
  return Pair(tag, "", Bool(f->GetWriteWJF()));
}

PyObject* py_set_write_wjf_file(PyObject*, PyObject* Args) {
  constexpr const char* tag = "set_write_wjf_file";
  int on = 0;
  // "i" also takes True and False, since a Python bool is an integer.
  if (!Parse(Args, "i", &on)) return Message(tag, kWrongParameters);
  if (Conf() == nullptr) return Message(tag, kNoScanObject);
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) return Message(tag, kNotCustomizedMode);
  f->SetWriteWJF(on != 0);
  return Message(tag, "");
}

PyObject* py_get_path_to_wjf(PyObject*, PyObject*) {
  constexpr const char* tag = "get_path_to_wjf";
  TScanConf* conf = Conf();
  if (conf == nullptr) return Pair(tag, kNoScanObject, nullptr);
  std::string path;
  const bool ok = conf->GetPathToWJF(path);
  // The path goes out in both cases; after a failure it is whatever GetPathToWJF left in it.
  return Pair(tag, ok ? std::string() : conf->GetLastError(), PyStr(Api(), path));
}

PyObject* py_block_airy_adjustment(PyObject*, PyObject* Args) {
  constexpr const char* tag = "block_airy_adjustment";
  int block = 0;
  if (!Parse(Args, "i", &block)) return Message(tag, kWrongParameters);
  // Without an instrument system nothing happens and the call reports no error. A block set here
  // stays until the script unblocks it or AfterScriptRun lifts it.
  if (TSystem* system = InstrumentSystem()) system->SetBlockAiryAdjustment(block != 0);
  return Message(tag, "");
}

// Starts a measurement through the frame's own start button handlers. The refusals go from the
// kind of measurement over the mode and the series setting to the running state and the scan
// range, and they all come before the started-externally flag is touched.
PyObject* py_start_meas(PyObject*, PyObject* Args) {
  constexpr const char* tag = "start_meas";
  const char* kind = nullptr;
  if (!Parse(Args, "s", &kind)) return Message(tag, "Not possible to parse measurement type.");
  const std::string k = kind;
  if (k != "point" && k != "line" && k != "image")
    return Message(tag, "Measurement type \"" + k + "\" not supported.");
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) return Message(tag, kNotCustomizedMode);
  // An index other than 0 counts as a series, which is refused; without a config window there is
  // nothing to test.
  if (f->ConfigWin() != nullptr && f->ConfigWin()->GetCSMIdx() != 0)
    return Message(tag, "Series measurement not supported.");
  // A missing header or a disabled start button gets the same message as a running measurement.
  if (f->GetImgGUIHeader() == nullptr || !f->GetImgGUIHeader()->StartEnabled() || f->IsMeasurementRunning())
    return Message(tag, "Measurement already running.");
  // A point measurement skips the range conversion. A line makes the same request as an image, and
  // stStart is the one result that lets either go on; stTile has its own message because a smaller
  // range helps there.
  if (k != "point") {
    IOverviewPanel* overview = f->OverView();
    if (overview == nullptr) return Message(tag, "Scan range can not be applied.");
    TTilingPlan plan;
    const TCoordsResult r = overview->CoordsToScanner(ssImage, TCoordsOptions{cmMoveSampleStage}, plan);
    if (r == stTile) return Message(tag, "Scan range not possible without tiling. Use a smaller scan range.");
    if (r != stStart) return Message(tag, "Scan range can not be applied.");
  }
  // Set before the click so that it already holds while the start handler runs. The running state
  // afterwards tells whether the start worked; if not, the flag is taken back.
  f->SetStartedExternally(true);
  if (k == "point")
    f->PointStartButtonClick(nullptr);
  else if (k == "line")
    f->LineStartButtonClick(nullptr);
  else
    f->ImageStartButtonClick(nullptr);
  if (!f->IsMeasurementRunning()) {
    f->SetStartedExternally(false);
    return Message(tag, "Error while starting measurement.");
  }
  return Message(tag, "");
}

PyObject* py_stop_meas(PyObject*, PyObject*) {
  constexpr const char* tag = "stop_meas";
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) return Message(tag, kNotCustomizedMode);
  // The frame's own stop: the unit ends on the run worker and the run is stored.
  f->StopAsTheRunsButton();
  return Message(tag, "");
}

PyObject* py_meas_status(PyObject*, PyObject*) {
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  // A bare bool without a message. A missing frame reads as not running, so a loop that polls
  // until the end does not hang on it.
  return FinishScriptCall(Api(), Bool(f != nullptr && f->IsMeasurementRunning()), false);
}

PyObject* py_get_elapsed_meas_time(PyObject*, PyObject*) {
  constexpr const char* tag = "get_elapsed_meas_time";
  TScanConf* conf = Conf();
  if (conf == nullptr) return Pair(tag, kNoScanObject, nullptr);
  // Preset because it also goes out beside the error text when the query fails.
  double s = 0;
  const bool ok = conf->GetElapsedMeasurementTime(s);
  return Pair(tag, ok ? std::string() : conf->GetLastError(), Float(s));
}

PyObject* py_get_analysis_names(PyObject*, PyObject*) {
  constexpr const char* tag = "get_analysis_names";
  if (Conf() == nullptr) return Pair(tag, kNoScanObject, nullptr);
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) return Pair(tag, kNotCustomizedMode, nullptr);
  std::vector<std::string> names;
  // Listed by index from 0, in the order of the frame's live views.
  for (int32_t i = 0; i < f->GetLiveViewCount(); ++i) names.push_back(f->GetLiveViewName(i));
  return Pair(tag, "", PyStrList(Api(), names));
}

enum TAnalysisKind { akCurve, akImage, akParam, akUnknown };

TAnalysisKind KindOf(const std::string& Kind) {
  // An exact match, case included: "Curve" is known, "curve" gives akUnknown.
  return Kind == "Curve" ? akCurve : Kind == "Image" ? akImage : Kind == "Param" ? akParam : akUnknown;
}

std::string UnknownKind(const std::string& Kind) {
  return "Analysis kind \"" + Kind + "\" not supported.";
}

PyObject* py_get_analysis_types(PyObject*, PyObject* Args) {
  constexpr const char* tag = "get_analysis_types";
  const char *name = nullptr, *kind = nullptr;
  if (!Parse(Args, "ss", &name, &kind)) return Pair(tag, kWrongParameters, nullptr);
  TScanConf* conf = Conf();
  if (conf == nullptr) return Pair(tag, kNoScanObject, nullptr);
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) {
    // Besides going to the script, the failure is left in the scan object as its last error.
    conf->SetLastError(kNotCustomizedMode);
    return Pair(tag, kNotCustomizedMode, nullptr);
  }
  TLiveViewBase* view = f->GetOnlineLiveView(name);
  if (view == nullptr) {
    conf->SetLastError("No live analysis with this name exists.");
    return Pair(tag, conf->GetLastError(), nullptr);
  }
  // An earlier error is cleared once the view is found. An unknown kind is reported to the script
  // below but does not enter the scan object.
  conf->SetLastError({});
  const TAnalysisKind k = KindOf(kind);
  if (k == akUnknown) return Pair(tag, UnknownKind(kind), nullptr);
  std::vector<std::string> names;
  // The count and the name getter in the loop must be chosen for the same kind, or the index would
  // run over the wrong set.
  const int32_t n = k == akCurve   ? view->GetNumCurves4Py()
                    : k == akImage ? view->GetNumImages4Py()
                                   : view->GetNumParams4Py();
  for (int32_t i = 0; i < n; ++i)
    names.push_back(k == akCurve   ? view->GetCurveName4Py(i)
                    : k == akImage ? view->GetImageName4Py(i)
                                   : view->GetParamName4Py(i));
  return Pair(tag, "", PyStrList(Api(), names));
}

// Puts the value into the dictionary under the key, dropping the reference; false when the
// interpreter could not make it.
bool Put(PyObject* Dict, const char* Key, PyObject* Value) {
  if (Value == nullptr) return false;
  // The dictionary takes a reference of its own, unlike the tuple and list setters, so the one
  // held here has to go whether or not the insert worked.
  const int r = Api().PyDict_SetItemString(Dict, Key, Value);
  Api().Py_DecRef(Value);
  return r == 0;
}

// The first Count values; an array shorter than that does not fit (std::out_of_range), and the
// list made so far is released.
PyObject* DoubleList(const std::vector<double>& Values, size_t Count) {
  PyObject* list = Api().PyList_New(static_cast<Py_ssize_t>(Count));
  // With a Count of 5 and 3 values, at(3) throws after three items are in place. The slots still
  // empty do not stop the list from being released.
  try {
    for (size_t i = 0; i < Count && list != nullptr; ++i)
      Api().PyList_SetItem(list, static_cast<Py_ssize_t>(i), Float(Values.at(i)));
  } catch (...) {
    PyDecRef(Api(), list);
    throw;
  }
  return list;
}

// M lists of L floats, L the first array's length; as DoubleList where one is shorter.
PyObject* FloatLists(const std::vector<std::vector<float>>& Arrays, size_t M, size_t L) {
  // L holds for all the arrays: with L at 100, an array of 120 values is cut to its first 100, and
  // one of 80 throws at index 80.
  PyObject* outer = Api().PyList_New(static_cast<Py_ssize_t>(M));
  try {
    for (size_t j = 0; j < M && outer != nullptr; ++j) {
      const std::vector<float>& a = Arrays.at(j);
      // In its place first, so that releasing the outer list releases it too.
      PyObject* inner = Api().PyList_New(static_cast<Py_ssize_t>(L));
      Api().PyList_SetItem(outer, static_cast<Py_ssize_t>(j), inner);
      for (size_t i = 0; i < L && inner != nullptr; ++i)
        Api().PyList_SetItem(inner, static_cast<Py_ssize_t>(i), Float(a.at(i)));
    }
  } catch (...) {
    PyDecRef(Api(), outer);
    throw;
  }
  return outer;
}

std::string Backtrace() {
  void* frames[32];
  const int n = backtrace(frames, 32);
  // Allocates one block that holds the pointers and the texts, so a single free below releases it
  // all.
  char** symbols = backtrace_symbols(frames, n);
  if (symbols == nullptr) return {};
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(symbols[i]) + "\n";
  free(symbols);
  return text;
}

}  // namespace

// Builds the dictionary a script gets for one curve. The steps stop at the first failure, and both
// a failed interpreter call and an array that is too short end in the handler at the bottom, which
// releases the dictionary, fills Error and logs it. On success the caller receives a new
// reference.
PyObject* AnalysisCurveToPy(const TPythonApi& A, const TCurveData4Py& Curve, bool IsTCSPC,
                            std::string& Error) {
  PyObject* d = A.PyDict_New();
  if (d == nullptr) return nullptr;
  try {
    // DataX sets the length: a longer DataY or DataDY is cut, a shorter one throws.
    const size_t n = Curve.DataX.size();
    bool ok = Put(d, "name", PyStr(A, Curve.Name)) && Put(d, "data_x", DoubleList(Curve.DataX, n)) &&
              Put(d, "data_y", DoubleList(Curve.DataY, n));
    if (ok && Curve.HasDY()) ok = Put(d, "data_delta_y", DoubleList(Curve.DataDY, n));
    ok = ok && Put(d, "axis_title_x", PyStr(A, Curve.AxisTitleX)) &&
         Put(d, "axis_title_y", PyStr(A, Curve.AxisTitleY)) && Put(d, "unit_x", PyStr(A, Curve.UnitX)) &&
         Put(d, "unit_y", PyStr(A, Curve.UnitY));
    const size_t m = Curve.FitNames.size();
    if (ok && m > 0) {
      // Fit names without fit arrays make at(0) throw, which ends in the handler like the other
      // failures. The length of the first array then holds for the fits and the instrument
      // response.
      const size_t l = Curve.FitsX.at(0).size();
      // Does not go through Put, because the list is needed again as irf_x. The reference held
      // here is dropped after the insert; if the insert failed, ok is false and the pointer is not
      // used again.
      PyObject* fitsX = FloatLists(Curve.FitsX, m, l);
      ok = fitsX != nullptr && A.PyDict_SetItemString(d, "fits_x", fitsX) == 0;
      PyDecRef(A, fitsX);  // held by the dictionary from here on
      ok = ok && Put(d, "fit_names", PyStrList(A, Curve.FitNames)) &&
           Put(d, "fits_y", FloatLists(Curve.FitsY, m, l));
      // Null unless the curve object is of the TCSPC type, so the response is added when the flag
      // and the object agree.
      const auto* tcspc = dynamic_cast<const TCurveData4PyTCSPC*>(&Curve);
      if (ok && IsTCSPC && tcspc != nullptr)
        // The instrument response shares the fits' time axis: the very same list.
        ok = A.PyDict_SetItemString(d, "irf_x", fitsX) == 0 && Put(d, "irf_y", FloatLists(tcspc->IRF, m, l));
    }
    if (!ok) {
      // The interpreter's exception is exchanged for a C++ one, so that this failure takes the
      // same way out as a short array.
      A.PyErr_Clear();
      throw std::runtime_error("the interpreter could not hold the curve");
    }
    return d;
  } catch (const std::exception& e) {
    // What has already been placed in the dictionary is let go with it.
    A.Py_DecRef(d);
    Error = "GetAnalysisCurve raised exception: " + ExceptionClassName(e) + " " + e.what();
    Py4DVLogOut(psError, Error);
    // Where the failure arose is for the developers, not the script.
    Py4DVLogOut(psDebug, "GetAnalysisCurve stack trace:\n" + Backtrace());
    return nullptr;
  }
}

namespace {

// Transposes the image: the outer index of Img becomes the inner one of img_data. Two arrays of
// three values give three lists of two, and Img[1][2] ends up at img_data[2][1].
PyObject* ImageDict(const TImageData4Py& Image) {
  PyObject* d = Api().PyDict_New();
  if (d == nullptr) return nullptr;
  const size_t r = Image.Img.size();
  const size_t c = r > 0 ? Image.Img[0].size() : 0;
  PyObject* rows = Api().PyList_New(static_cast<Py_ssize_t>(c));
  for (size_t j = 0; j < c && rows != nullptr; ++j) {
    PyObject* row = Api().PyList_New(static_cast<Py_ssize_t>(r));
    for (size_t i = 0; i < r && row != nullptr; ++i) {
      // The first array sets the number of rows. Where a later one is shorter, 0.0 fills the gap;
      // surplus values of a longer one are left out.
      const std::vector<double>& a = Image.Img[i];
      Api().PyList_SetItem(row, static_cast<Py_ssize_t>(i), Float(j < a.size() ? a[j] : 0.0));
    }
    Api().PyList_SetItem(rows, static_cast<Py_ssize_t>(j), row);
  }
  // Builds a tuple from make(0), make(1) and make(2). It takes over the items, so they are not
  // released here.
  const auto triple = [](auto make) {
    PyObject* t = Api().PyTuple_New(3);
    for (int i = 0; i < 3 && t != nullptr; ++i) Api().PyTuple_SetItem(t, i, make(i));
    return t;
  };
  Put(d, "img_name", PyStr(Api(), Image.ImgName));
  Put(d, "img_data", rows);
  Put(d, "img_unit", PyStr(Api(), Image.ImgUnit));
  Put(d, "pos_min", triple([&](int i) { return Float(Image.PositionMin[i]); }));
  Put(d, "pos_max", triple([&](int i) { return Float(Image.PositionMax[i]); }));
  Put(d, "pos_title", triple([&](int i) { return PyStr(Api(), Image.PositionTitle[i]); }));
  Put(d, "pos_unit", triple([&](int i) { return PyStr(Api(), Image.PositionUnit[i]); }));
  return d;
}

PyObject* ParamList(const TParamSets4Py& Sets) {
  // One dictionary for each parameter set, in order, with a parameter stored under its name as a
  // tuple of value, error and unit. If two parameters of a set share a name, the later one
  // remains.
  PyObject* list = Api().PyList_New(static_cast<Py_ssize_t>(Sets.size()));
  for (size_t s = 0; s < Sets.size() && list != nullptr; ++s) {
    PyObject* d = Api().PyDict_New();
    // A set without a name gets no such key, so a script has to allow for its absence.
    if (!Sets[s]->ParamSetName.empty()) Put(d, "parameter_set_name", PyStr(Api(), Sets[s]->ParamSetName));
    for (const TParam4Py& p : Sets[s]->Parameters) {
      PyObject* t = Api().PyTuple_New(3);
      Api().PyTuple_SetItem(t, 0, Float(p.ParamValue));
      Api().PyTuple_SetItem(t, 1, Float(p.ParamError));
      Api().PyTuple_SetItem(t, 2, PyStr(Api(), p.ParamUnit));
      Put(d, p.ParamName.c_str(), t);
    }
    // The list takes over the dictionary here, whereas the references to the tuples were dropped
    // inside Put.
    Api().PyList_SetItem(list, static_cast<Py_ssize_t>(s), d);
  }
  return list;
}

PyObject* py_get_analysis(PyObject*, PyObject* Args) {
  constexpr const char* tag = "get_analysis";
  const char *name = nullptr, *type = nullptr, *kind = nullptr;
  if (!Parse(Args, "sss", &name, &type, &kind)) return Pair(tag, kWrongParameters, nullptr);
  TScanConf* conf = Conf();
  if (conf == nullptr) return Pair(tag, kNoScanObject, nullptr);
  TMeasCustomizedModeFrame* f = ActiveCustomizedFrame();
  if (f == nullptr) {
    conf->SetLastError(kNotCustomizedMode);
    return Pair(tag, kNotCustomizedMode, nullptr);
  }
  constexpr const char* kNoSuch = "No live analysis with this name and type exists.";
  TLiveViewBase* view = f->GetOnlineLiveView(name);
  if (view == nullptr) {
    conf->SetLastError(kNoSuch);
    return Pair(tag, kNoSuch, nullptr);
  }
  conf->SetLastError({});
  const TAnalysisKind k = KindOf(kind);
  if (k == akUnknown) return Pair(tag, UnknownKind(kind), nullptr);
  const std::string t = type;
  PyObject* value = nullptr;
  // Stands until a value exists. An unknown type and a known one whose data could not be read
  // therefore give the same text.
  std::string err = kNoSuch;
  if (k == akCurve) {
    for (int32_t i = 0; i < view->GetNumCurves4Py(); ++i) {
      if (view->GetCurveName4Py(i) != t) continue;
      // The data object must be of the TCSPC type before the view fills it, since that type has
      // the place for the instrument response. The same flag then tells AnalysisCurveToPy to look
      // for it.
      const bool tcspc = dynamic_cast<TLiveHistograms*>(view) != nullptr;
      std::unique_ptr<TCurveData4Py> data =
          tcspc ? std::make_unique<TCurveData4PyTCSPC>() : std::make_unique<TCurveData4Py>();
      if (view->GetCurveData4Py(i, *data)) {
        std::string curveErr;
        value = AnalysisCurveToPy(Api(), *data, tcspc, curveErr);
        if (value == nullptr) {
          conf->SetLastError(curveErr);
          return Pair(nullptr, curveErr, nullptr);  // logged as it arose
        }
      }
      // The first curve with the name decides, whether or not its data could be read.
      break;
    }
  } else if (k == akImage) {
    for (int32_t i = 0; i < view->GetNumImages4Py(); ++i) {
      if (view->GetImageName4Py(i) != t) continue;
      TImageData4Py data;
      if (view->GetImageData4Py(i, data)) value = ImageDict(data);
      break;
    }
  } else {
    for (int32_t i = 0; i < view->GetNumParams4Py(); ++i) {
      if (view->GetParamName4Py(i) != t) continue;
      TParamSets4Py data;
      if (view->GetParamData4Py(i, data)) value = ParamList(data);
      break;
    }
  }
  if (value != nullptr) err.clear();
  return Pair(tag, err, value);
}

}  // namespace

// ---- the holder ------------------------------------------------------------------------------------

TVeskPy::TVeskPy() : PackagesFolder(ProgramFolder() / "Scripts"), FScanConf(std::make_unique<TScanConf>()) {
  // Asks for the system at each call and not once here; while there is none, the devices count as
  // not busy.
  IsDevBusy = [] {
    TSystem* system = InstrumentSystem();
    return system != nullptr && system->GetIsDevBusy();
  };
}

TVeskPy::~TVeskPy() = default;

std::string SearchPathLine(const std::filesystem::path& Folder) {
  // The folder as a Python string literal: every character escaped that could end or change it.
  const std::string folder = Folder.string();
  // The folder /data/it's gives sys.path.append('/data/it\'s'), where the inner quote no longer
  // ends the literal.
  std::string literal = "'";
  // Unsigned, because bytes from 0x80 up, as in UTF-8 names, would be negative in a signed char
  // and fall into the branch for control characters. This way they pass through unchanged.
  for (const unsigned char c : folder) {
    if (c == '\\' || c == '\'') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      // Two hex digits, from the upper and the lower four bits: a line feed, 0x0a, is written as
      // \x0a and does not break the line.
      literal += "\\x";
      literal += hex[c >> 4];
      literal += hex[c & 15];
    } else {
      literal += static_cast<char>(c);
    }
  }
  return "sys.path.append(" + literal + "')";
}

std::string ScriptsSearchPathLine() {
  return SearchPathLine(std::filesystem::path(GetDataFolder()) / "Scripts");
}

void TVeskPy::AfterPyEngineCreate(TPythonEngine* Engine) {
  if (Engine == nullptr) return;
  // Comes before the path lines, which use sys. The lines are just queued here and have to run
  // after this method, because the version line imports orvel_dvvesk, which is registered at its
  // end.
  Engine->InitScript.push_back("import sys, os");
  // The user's packages first, so that one of the data folder may replace a shipped one.
  Engine->InitScript.push_back(ScriptsSearchPathLine());
  Engine->InitScript.push_back(SearchPathLine(PackagesFolder));
  // The program's version as a constant of the module: unlike its functions it answers in every
  // measurement mode, so the welcome script prints it wherever it runs.
  Engine->InitScript.push_back(std::string("__import__('orvel_dvvesk').VESKARON_VERSION = '") +
                               kSoftwareVersion + "'");
  auto m = std::make_unique<TPyModule>("DVVESKmodule", "orvel_dvvesk");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvvesk module");
  m->AddMethod("get_veskaron_version", py_get_veskaron_version, "Returns the version of the Veskaron SW");
  m->AddMethod("load_user_setting", py_load_user_setting, "Loads Veskaron user settings");
  m->AddMethod("get_scan_range", py_get_scan_range, "Returns the current range parameter");
  m->AddMethod("set_scan_range", py_set_scan_range, "Sets the given range parameter");
  m->AddMethod("get_scan_property", py_get_scan_property, "Returns a scan parameter");
  m->AddMethod("set_scan_property", py_set_scan_property, "Sets a scan parameter");
  m->AddMethod("run_vesk_finder", py_run_vesk_finder,
               "Use the \"VeskFinder\" to select points based on a previous image measurement.");
  m->AddMethod("set_next_measurement_name", py_set_next_measurement_name,
               "Sets the name for the next measurement.");
  m->AddMethod("get_write_wjf_file", py_get_write_wjf_file,
               "Returns if user writes measurement also to a wjf file.");
  m->AddMethod("set_write_wjf_file", py_set_write_wjf_file, "Writes measurement also to a wjf file if true.");
  m->AddMethod("get_path_to_wjf", py_get_path_to_wjf, "Returns the path to the wjf file (if selected).");
  m->AddMethod("block_airy_adjustment", py_block_airy_adjustment,
               "Blocks or unblocks the airy adjustment of the Veskaron system.");
  m->AddMethod("start_meas", py_start_meas, "Start a measurement");
  m->AddMethod("stop_meas", py_stop_meas, "Stop the current measurement");
  m->AddMethod("meas_status", py_meas_status,
               "Returns the measurement status. True if a measurement is currently running.");
  m->AddMethod("get_elapsed_meas_time", py_get_elapsed_meas_time, "Returns the elapsed measurement time.");
  m->AddMethod("get_analysis_names", py_get_analysis_names,
               "Returns a list of all LiveViews that are available");
  m->AddMethod("get_analysis_types", py_get_analysis_types,
               "Returns a string list of types of curves / images / parameter for the given analysis.");
  m->AddMethod("get_analysis", py_get_analysis,
               "Returns a dict with curves / images / parameter for the given analysis.");
  std::unique_ptr<TPyModule> module = std::move(m);
  Py4DV().AddModule(module);
}

void TVeskPy::AfterPyConnect(TPyEdit* Editor) {
  if (Editor != nullptr) Editor->NewScriptClick();
}

void TVeskPy::AfterScriptRun(void*) {
  // Undoes block_airy_adjustment, so that a script which ended early or did not unblock leaves no
  // block behind.
  if (TSystem* system = InstrumentSystem()) system->SetBlockAiryAdjustment(false);
}

// Ends when the devices are idle, the script no longer runs, the limit has passed or a Python
// exception is pending. Each round sleeps 25 ms and then handles messages, so the window keeps
// responding and an abort can get through.
void TVeskPy::WaitForBusyDevices(void*) {
  if (!IsDevBusy) return;
  const TPythonApi* api = Py4DV().Api();
  const uint32_t start = TickCount();
  while (IsDevBusy()) {
    if (!Py4DV().IsScriptRunning()) return;
    // The unsigned difference stays right when the tick count wraps: from 4294967290 to 10 gives
    // 16 ms.
    if (static_cast<uint32_t>(TickCount() - start) > BusyWaitLimitMs) {
      Py4DVLogOut(psWarn, "DVVESK (WaitForBusyDevices): devices still busy after " +
                              std::to_string(BusyWaitLimitMs) + " ms, waiting ended");
      return;
    }
    QThread::msleep(25);
    ProcessScriptMessages();
    // An abort raises its interrupt while the GUI works: the script must get it now.
    if (api != nullptr && api->PyErr_Occurred() != nullptr) return;
  }
}

TVeskPy& VeskPy() {
  // Made at the first call and kept until the program ends, which the handlers rely on that
  // ConnectVeskPy registers with its address.
  static TVeskPy holder;
  return holder;
}

void ConnectVeskPy(TPyEdit& Editor) {
  // The engine, connect and busy hooks hold one handler each, so connecting replaces what was
  // there. The run-end event takes a registration instead, which has to be undone separately.
  Editor.OnAfterPyEngineCreate = [](TPythonEngine* Engine) { VeskPy().AfterPyEngineCreate(Engine); };
  TPyEdit* editor = &Editor;
  Editor.OnAfterPyConnect = [editor] { VeskPy().AfterPyConnect(editor); };
  Editor.OnAfterScriptRun.RegisterEvent(MakeNotifyHandler<&TVeskPy::AfterScriptRun>(&VeskPy()));
  // A device-control wait that ended also waits for the frame's devices to settle.
  dvdcscript::DVDCList().OnDeviceBusy = [](dvdcscript::TDVDCDeviceList* Sender) {
    VeskPy().WaitForBusyDevices(Sender);
  };
}

void DisconnectVeskPy(TPyEdit& Editor) {
  Editor.OnAfterPyEngineCreate = nullptr;
  Editor.OnAfterPyConnect = nullptr;
  // Built again from the same method and object, so that it names the handler ConnectVeskPy
  // registered.
  Editor.OnAfterScriptRun.UnregisterEvent(MakeNotifyHandler<&TVeskPy::AfterScriptRun>(&VeskPy()));
  // This hook sits in the device list, not in the editor, so clearing it ends the busy wait for
  // other connected editors as well.
  dvdcscript::DVDCList().OnDeviceBusy = nullptr;
}

}  // namespace vsk
