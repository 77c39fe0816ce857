// The entry points of the simulated controller library: the maker's calls that the program binds,
// and the control calls of PIGCS2SimControl.h. Each one checks its arguments as a controller does,
// runs under the simulator's lock and never lets an exception out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "devices/PIGCS2Api.h"
#include "devices/pigcs2sim/Errors.h"
#include "devices/pigcs2sim/PIGCS2SimControl.h"
#include "devices/pigcs2sim/Simulator.h"

extern "C" {
// The entry point list is expanded twice in this file. This first pass only declares: a called
// entry gets its full result and parameter types, an unused one a bare int32_t name(). Because the
// declarations come before the definitions, a definition whose parameters differ from the list
// becomes a separate overload, which extern "C" does not allow, so the compiler reports it.
#define PIGCS2SIM_DECLARE_CALLED(name, result, params) PIGCS2SIM_EXPORT result name params;
#define PIGCS2SIM_DECLARE_UNUSED(name) PIGCS2SIM_EXPORT int32_t name();
VSK_PI_ENTRY_POINTS(PIGCS2SIM_DECLARE_CALLED, PIGCS2SIM_DECLARE_UNUSED)
#undef PIGCS2SIM_DECLARE_CALLED
#undef PIGCS2SIM_DECLARE_UNUSED
}

namespace {

using namespace pigcs2sim;

// Runs `body`; whatever it throws ends the call as failed.
template <typename R, typename Body>
R Guarded(R failed, Body body) {
  // The whole body, including the construction of the Call inside it, runs within this try. An
  // exception such as a failed allocation therefore becomes the entry point's own failure value
  // instead of crossing the C interface.
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// The axes of an axis text, as indexes 0 to 2; false (and the call failed) for an unknown axis or an
// empty text.
bool AxesOf(Call& call, const Controller& c, const char* text, std::vector<int>& axes) {
  // The list keeps the order and the duplicates of the text, so entry i always belongs to element
  // i of the caller's value array. After a failure it may hold the axes read so far and must not
  // be used.
  axes.clear();
  for (const std::string& item : Items(text)) {
    // Axis names are single digits counted from '1'. With an AxisCount of 2, "1" and "2" pass and
    // become 0 and 1, while "3" and "12" fail with kInvalidAxis.
    if (item.size() != 1 || item[0] < '1' || item[0] >= '1' + c.AxisCount) {
      call.Fail(kInvalidAxis);
      return false;
    }
    axes.push_back(item[0] - '1');
  }
  return true;
}

// A call on one connection that names axes and fills or reads one value per axis: `body` runs with
// the answering controller and the axes once the call has checked them and the array.
template <typename Body>
PIBOOL OnAxes(const char* function, int32_t id, const char* axes, const void* values, Body body) {
  // The order of the checks decides which error the caller sees: first the connection, then the
  // axis names, last the value array. The body can rely on all three, but it has to report its own
  // success with call.Ok().
  return Guarded<PIBOOL>(0, [&]() -> PIBOOL {
    Call call(Sim(), function, id);
    call.Text(axes);
    std::vector<int> list;
    Controller* c = call.Open();
    if (c == nullptr || !AxesOf(call, *c, axes, list)) return 0;
    // `values` stands for whatever array the entry point fills or reads, so one null check here
    // serves them all. An entry point with two arrays has to fold both into this argument, as
    // PI_ATZ does.
    if (values == nullptr) return call.Fail(kParameterSyntax);
    return body(call, *c, list);
  });
}

// A call on one connection with one parameter number per item ("1 2", "4", ""): `body` runs with
// the answering controller and the items once the call has checked the arrays.
template <typename Body>
PIBOOL OnParameters(const char* function, int32_t id, const char* items, const uint32_t* parameters,
                    const double* values, const char* strings, Body body) {
  // Parameter calls do not share the axis check of OnAxes, since an item may also be an input
  // channel or empty. The body has to check each item against its parameter number.
  return Guarded<PIBOOL>(0, [&]() -> PIBOOL {
    Call call(Sim(), function, id);
    const std::vector<std::string> list = Items(items);
    const auto n = static_cast<int32_t>(list.size());
    call.Text(items).Hexes(parameters, n);
    // The query calls pass null for `strings`, because their values are an output that holds
    // nothing meaningful yet. PI_SPA passes a text in every case, so its values are noted along
    // with the call.
    if (strings != nullptr) call.Reals(values, n).Text(strings);  // the values and texts written
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    if (parameters == nullptr || values == nullptr) return call.Fail(kParameterSyntax);
    return body(call, *c, list);
  });
}

// Numbers of generators, tables or lines, each 1 to `max`.
bool NumbersOf(Call& call, const int32_t* ids, int32_t count, int32_t max, int32_t maxCount = kMaxAxes) {
  // The count is checked before the first number is read, so a count of 0 or one above `maxCount`
  // never touches the array. Duplicates are accepted, and for the setters that store one value per
  // number the later entry wins.
  if (ids == nullptr || count < 1 || count > maxCount) {
    call.Fail(kParameterSyntax);
    return false;
  }
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] < 1 || ids[i] > max) {
      // A bad array or count is a syntax error, while a number outside 1 to `max` is a range
      // error. Callers subtract 1 from the numbers to index their arrays, which is only valid
      // after this check.
      call.Fail(kParameterOutOfRange);
      return false;
    }
  return true;
}

// Copies an answer into the caller's buffer; false (and the call failed) when it does not fit.
bool CopyAnswer(Call& call, const std::string& text, char* buffer, int32_t size) {
  // The terminating zero needs a place too, hence >= and not >. A text of 5 characters fits a
  // buffer of 6 but not one of 5, and on failure the buffer is left untouched.
  if (buffer == nullptr || size < 1 || text.size() >= static_cast<size_t>(size)) {
    call.Fail(kBufferTooSmall);
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// A motion query of one axis; a query counts down the motion that a move or an auto zero left.
bool Moving(Controller& c, int a) {
  // A running generator answers at once and leaves the counter alone, so the reads left over from
  // a move are still due after the generator stops.
  if (c.Generators[a].Running) return true;
  Axis& axis = c.Axes[a];
  if (axis.MovingReads <= 0) return false;
  // With MovingReads at 2, the first query leaves 1 and the second leaves 0, and both still answer
  // true; the third answers false. The auto zero completes on the query that reaches 0, so PI_qATZ
  // sees it done one query before the axis reports standing still.
  if (--axis.MovingReads == 0 && axis.AutoZeroing) {
    axis.AutoZeroing = false;
    axis.AutoZeroed = true;
  }
  return true;
}

// Items "4" and "5" are the input channels, which carry the offset and gain parameters. They are
// told apart from axes by their text alone, whatever the AxisCount.
bool IsChannel(const std::string& item) {
  return item == "4" || item == "5";
}

// The same test as in AxesOf, but without failing the call, so that Writable and PI_DRC can choose
// their own error or accept other items as well.
bool IsAxis(const Controller& c, const std::string& item) {
  return item.size() == 1 && item[0] >= '1' && item[0] < '1' + c.AxisCount;
}

// The parameters the program writes: 0 when `item` may carry `parameter`, else the error code.
int32_t Writable(const Controller& c, const std::string& item, uint32_t parameter) {
  // The command level is looked at only after the parameter and the item have passed. PI_qSPA
  // depends on that order: when it gets kCommandLevelTooLow, it knows that everything else about
  // the pair is valid.
  switch (parameter) {
    case PI_PARAM_INPUT_OFFSET:
    case PI_PARAM_INPUT_GAIN:
      if (!IsChannel(item)) return kInvalidAxis;
      break;
    case PI_PARAM_CONTROL_INPUT:
    case PI_PARAM_GENERATOR_SETTING:
      if (!IsAxis(c, item)) return kInvalidAxis;
      break;
    case PI_PARAM_DDL_SETTING:
      // This parameter may also be addressed with an empty item, that is, without naming an axis.
      // The other parameters need an axis or a channel.
      if (!item.empty() && !IsAxis(c, item)) return kInvalidAxis;
      break;
    case PI_PARAM_SERVO_CYCLE_TIME:
    case PI_PARAM_FIRMWARE_VERSION:
      // These two are known but cannot be written. PI_qSPA answers the servo cycle time before it
      // comes here, and the firmware version is read through PI_qSEP.
      return kParameterOutOfRange;
    default:
      return kUnknownParameter;
  }
  return c.CommandLevel >= 1 ? kNoError : kCommandLevelTooLow;
}

// A configured password must match exactly. Without one, any eight capital letters from A to Z are
// accepted, so a null password, which counts as an empty text, is refused.
bool PasswordAccepted(const Controller& c, const char* password) {
  const std::string given = password != nullptr ? password : "";
  if (!c.Password.empty()) return given == c.Password;
  return given.size() == 8 &&
         std::all_of(given.begin(), given.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

// One segment of a linear wave: the offset up to `offset`, a line of `points` samples that speeds up
// and slows down over `speed` samples each with constant acceleration, then offset + amplitude.
std::vector<double> LinearSegment(int32_t offset, int32_t points, int32_t speed, double amplitude,
                                  double waveOffset, int32_t length) {
  // Samples before `offset` keep the value `waveOffset` from this initialisation; the loop below
  // only fills the rest.
  std::vector<double> segment(static_cast<size_t>(length), waveOffset);
  // The two ramps may not overlap, so each is cut to half the line. With 10 points and a speed of
  // 8 the ramps take 5 samples each and no constant part remains.
  const double su = std::min<double>(speed, points / 2.0);
  // The ramps together cover the distance of `su` samples at full speed, which leaves points - su
  // as the divisor. For 10 points, speed 2 and amplitude 8, v is 8 / (10 - 2) = 1. The line then
  // gives 0, 0.25 and 1 at t = 0, 1 and 2, 7 at t = 8, 7.75 at t = 9, and the full 8 from t = 10
  // on.
  const double v = amplitude / (points - su);  // the speed of the constant part, per sample
  for (int32_t i = offset; i < length; ++i) {
    const double t = i - offset;
    double p = amplitude;
    if (t < points) {
      if (su > 0 && t < su)
        p = v * t * t / (2 * su);
      else if (su > 0 && t > points - su)
        p = amplitude - v * (points - t) * (points - t) / (2 * su);
      else
        p = v * su / 2 + v * (t - su);
    }
    // The full amplitude is first reached at index offset + points. When that equals the segment
    // length, the segment ends one step short of it: 4 points without ramps and amplitude 8 give
    // 0, 2, 4, 6.
    segment[static_cast<size_t>(i)] = waveOffset + p;
  }
  return segment;
}

// Lets the callers pass C strings on as std::string, with null treated as an empty text; building
// a std::string from null directly is undefined.
std::string Str(const char* s) {
  return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

extern "C" {

// ---- connection and identity ----------------------------------------------------------------------

int32_t PI_EnumerateUSB(char* buffer, int32_t bufferSize, const char* filter) {
  // The answer is one description per line, and the result is the number of controllers found.
  // Zero or more therefore means success, and every failure has to come back negative.
  return Guarded<int32_t>(kBufferTooSmall, [&]() -> int32_t {
    Call call(Sim(), "PI_EnumerateUSB", -1, false);
    call.Int(bufferSize).Text(filter);
    if (const int32_t code = call.Injected()) {
      call.Fail(code);
      // An injected error may carry a positive controller code, which the caller would take for a
      // count. A code of 7 is returned as -7, while the call itself is failed with the original 7.
      return code < 0 ? code : -code;
    }
    std::string list;
    const std::vector<Controller*> found = call.Sim().Listed(Str(filter));
    for (const Controller* c : found) list += c->Description + "\n";
    if (!CopyAnswer(call, list, buffer, bufferSize)) return kBufferTooSmall;
    call.Ok();
    return static_cast<int32_t>(found.size());
  });
}

// Returns the new connection number, or -1 for any failure; the reason is only given to call.Fail.
int32_t PI_ConnectUSB(const char* description) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    Call call(Sim(), "PI_ConnectUSB", -1, false);
    call.Text(description);
    Controller* c = call.Sim().ByDescription(Str(description));
    int32_t code = call.Injected();
    // An injected code takes precedence. Otherwise an unknown description, a controller that is
    // not present and one that is already connected all give the same kNoConnection, so a second
    // connection to the same controller is refused until the first is closed.
    if (code == 0 && (c == nullptr || !c->Present || c->Id >= 0)) code = kNoConnection;
    if (code != 0) {
      call.Fail(code);
      return -1;
    }
    const int32_t id = call.Sim().Connect(*c);
    call.Word(("= " + std::to_string(id)).c_str());
    call.Ok();
    return id;
  });
}

// Closing an unknown or already closed number does nothing and is not an error. Id -1 marks the
// controller as free, which is what PI_ConnectUSB tests for.
void PI_CloseConnection(int32_t id) {
  Guarded<int32_t>(0, [&] {
    Call call(Sim(), "PI_CloseConnection", id);
    if (Controller* c = call.Sim().ById(id)) {
      c->Id = -1;
      // The command level ends with the connection, so PI_SPA is not allowed on the next one until
      // PI_CCL has raised it again. Servo states, parameters and wave tables are not reset here.
      c->CommandLevel = 0;
    }
    return call.Ok();
  });
}

// The result is the error code itself and not a success flag, so an exception is reported as
// kNoConnection rather than 0, which would read as no error.
int32_t PI_GetError(int32_t id) {
  return Guarded<int32_t>(kNoConnection, [&] {
    Call call(Sim(), "PI_GetError", id);
    return call.Sim().TakeError(id);
  });
}

// Needs no connection, as it only looks up a text. A code without a text is still a success: 99
// gives "Unknown error 99".
PIBOOL PI_TranslateError(int32_t errorCode, char* buffer, int32_t bufferSize) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_TranslateError", -1, false);
    call.Int(errorCode).Int(bufferSize);
    const char* known = ErrorText(errorCode);
    const std::string text = known != nullptr ? known : "Unknown error " + std::to_string(errorCode);
    if (!CopyAnswer(call, text, buffer, bufferSize)) return 0;
    return call.Ok();
  });
}

// The answer ends with a newline, as controller answers do, so the buffer needs room for the
// identification plus two characters.
PIBOOL PI_qIDN(int32_t id, char* buffer, int32_t bufferSize) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_qIDN", id);
    call.Int(bufferSize);
    Controller* c = call.Open();
    if (c == nullptr || !CopyAnswer(call, c->Identification + "\n", buffer, bufferSize)) return 0;
    return call.Ok();
  });
}

// Gives one line per axis, such as "1=name", in the order asked for. A null buffer is already
// refused by OnAxes with kParameterSyntax; one that is too short gives kBufferTooSmall.
PIBOOL PI_qCST(int32_t id, const char* axes, char* names, int32_t bufferSize) {
  return OnAxes("PI_qCST", id, axes, names, [&](Call& call, Controller& c, const std::vector<int>& list) {
    std::string text;
    for (int a : list) text += std::to_string(a + 1) + "=" + c.Axes[a].StageName + "\n";
    if (!CopyAnswer(call, text, names, bufferSize)) return 0;
    return call.Ok();
  });
}

// ---- axes -----------------------------------------------------------------------------------------

PIBOOL PI_qTMN(int32_t id, const char* axes, double* limits) {
  return OnAxes("PI_qTMN", id, axes, limits, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) limits[i] = c.Axes[list[i]].Min;
    return call.Ok();
  });
}

PIBOOL PI_qTMX(int32_t id, const char* axes, double* limits) {
  return OnAxes("PI_qTMX", id, axes, limits, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) limits[i] = c.Axes[list[i]].Max;
    return call.Ok();
  });
}

// Any value other than 0 switches the servo on. PI_MOV refuses an axis whose servo is off, so this
// call has to come before the first move.
PIBOOL PI_SVO(int32_t id, const char* axes, const PIBOOL* servoOn) {
  return OnAxes("PI_SVO", id, axes, servoOn, [&](Call& call, Controller& c, const std::vector<int>& list) {
    call.Ints(servoOn, static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) c.Axes[list[i]].Servo = servoOn[i] != 0;
    return call.Ok();
  });
}

PIBOOL PI_ATZ(int32_t id, const char* axes, const double* lowVoltages, const PIBOOL* useDefaults) {
  // OnAxes can check only one array, so a null in either of the two is passed on as null and
  // refused there.
  return OnAxes("PI_ATZ", id, axes, lowVoltages != nullptr && useDefaults != nullptr ? lowVoltages : nullptr,
                [&](Call& call, Controller& c, const std::vector<int>& list) {
                  const auto n = static_cast<int32_t>(list.size());
                  call.Reals(lowVoltages, n).Ints(useDefaults, n);
                  for (int a : list) {
                    Axis& axis = c.Axes[a];
                    // With AutoZeroReads at 0 the axis is zeroed at once. Otherwise AutoZeroed
                    // goes back to false, even after an earlier auto zero, and Moving sets it when
                    // the reads are used up.
                    axis.AutoZeroing = c.AutoZeroReads > 0;
                    axis.AutoZeroed = c.AutoZeroReads == 0;
                    axis.MovingReads = c.AutoZeroReads;
                  }
                  return call.Ok();
                });
}

// Reads the flag without counting anything down. The auto zero advances through PI_IsMoving or
// PI_qONT, so a caller has to poll one of those before it asks here.
PIBOOL PI_qATZ(int32_t id, const char* axes, int32_t* zeroed) {
  return OnAxes("PI_qATZ", id, axes, zeroed, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) zeroed[i] = c.Axes[list[i]].AutoZeroed ? 1 : 0;
    return call.Ok();
  });
}

PIBOOL PI_MOV(int32_t id, const char* axes, const double* targets) {
  return OnAxes("PI_MOV", id, axes, targets, [&](Call& call, Controller& c, const std::vector<int>& list) {
    call.Reals(targets, static_cast<int32_t>(list.size()));
    // All or nothing: every target is checked before any axis moves.
    for (size_t i = 0; i < list.size(); ++i) {
      const Axis& axis = c.Axes[list[i]];
      // The first axis that fails decides the error, and for each axis the servo is looked at
      // before the limits.
      if (!axis.Servo) return call.Fail(kServoOff);
      // Written as a negated range test so that NaN, for which every comparison is false, is
      // refused as well. Targets exactly on Min or Max are allowed.
      if (!(targets[i] >= axis.Min && targets[i] <= axis.Max)) return call.Fail(kPositionOutOfLimits);
    }
    for (size_t i = 0; i < list.size(); ++i) {
      Axis& axis = c.Axes[list[i]];
      axis.Position = targets[i];
      // The target is stored at once; the travel is simulated only by the number of motion queries
      // that still answer "moving". A SettleReads of 0 makes the axis arrive immediately.
      axis.MovingReads = c.SettleReads;
      // A move on an axis without a stage raises the overflow flag that PI_qOVF reports; a move on
      // one with a stage clears it.
      axis.Overflow = !axis.Stage;
    }
    return call.Ok();
  });
}

// Asks the simulator for the momentary position instead of reading the stored target, so the value
// need not be the last one given to PI_MOV.
PIBOOL PI_qPOS(int32_t id, const char* axes, double* positions) {
  return OnAxes("PI_qPOS", id, axes, positions, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) positions[i] = call.Sim().PositionNow(c, list[i]);
    return call.Ok();
  });
}

PIBOOL PI_qOVF(int32_t id, const char* axes, PIBOOL* overflow) {
  return OnAxes("PI_qOVF", id, axes, overflow, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) overflow[i] = c.Axes[list[i]].Overflow ? 1 : 0;
    return call.Ok();
  });
}

// Each query uses up one of the axis's remaining motion reads, so asking has an effect. An axis
// named twice in the text is counted down twice.
PIBOOL PI_IsMoving(int32_t id, const char* axes, PIBOOL* moving) {
  return OnAxes("PI_IsMoving", id, axes, moving,
                [&](Call& call, Controller& c, const std::vector<int>& list) {
                  for (size_t i = 0; i < list.size(); ++i) moving[i] = Moving(c, list[i]) ? 1 : 0;
                  return call.Ok();
                });
}

// The inverse of PI_IsMoving over the same counter. A caller that polls both calls in turn sees
// the motion end after half as many rounds.
PIBOOL PI_qONT(int32_t id, const char* axes, PIBOOL* onTarget) {
  return OnAxes("PI_qONT", id, axes, onTarget, [&](Call& call, Controller& c, const std::vector<int>& list) {
    for (size_t i = 0; i < list.size(); ++i) onTarget[i] = Moving(c, list[i]) ? 0 : 1;
    return call.Ok();
  });
}

// ---- parameters and command levels ----------------------------------------------------------------

PIBOOL PI_CCL(int32_t id, int32_t commandLevel, const char* password) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_CCL", id);
    // The password is not handed to the call; Hidden() takes its place among the arguments.
    call.Int(commandLevel).Hidden();
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    // Going down to level 0 needs no password, level 1 does, and there are no higher levels. A
    // refused password leaves the current level as it was.
    if (commandLevel == 0) {
      c->CommandLevel = 0;
    } else if (commandLevel == 1) {
      if (!PasswordAccepted(*c, password)) return call.Fail(kInvalidPassword);
      c->CommandLevel = 1;
    } else {
      return call.Fail(kParameterOutOfRange);
    }
    return call.Ok();
  });
}

PIBOOL PI_SPA(int32_t id, const char* items, const uint32_t* parameters, const double* values,
              const char* strings) {
  // A null `strings` becomes an empty text here, because OnParameters takes null as the sign of a
  // query and would not note the values.
  return OnParameters("PI_SPA", id, items, parameters, values, strings != nullptr ? strings : "",
                      [&](Call& call, Controller& c, const std::vector<std::string>& list) {
                        // Every pair is checked before the first is stored, so a refused call
                        // changes nothing, even when only its last parameter is bad.
                        for (size_t i = 0; i < list.size(); ++i)
                          if (const int32_t code = Writable(c, list[i], parameters[i]))
                            return call.Fail(code);
                        for (size_t i = 0; i < list.size(); ++i)
                          c.Parameters[{list[i], parameters[i]}] = values[i];
                        return call.Ok();
                      });
}

PIBOOL PI_qSPA(int32_t id, const char* items, uint32_t* parameters, double* values, char* strings,
               int32_t stringsSize) {
  // Reads the parameters that PI_SPA writes, and the servo cycle time. Values are filled in one by
  // one, so after a failure the entries before the bad one have already been overwritten.
  return OnParameters("PI_qSPA", id, items, parameters, values, nullptr,
                      [&](Call& call, Controller& c, const std::vector<std::string>& list) {
                        for (size_t i = 0; i < list.size(); ++i) {
                          const std::string& item = list[i];
                          // This has to be handled before Writable, which refuses the parameter as
                          // read-only. The value comes from the controller and not from the
                          // parameter map.
                          if (parameters[i] == PI_PARAM_SERVO_CYCLE_TIME) {
                            if (!IsAxis(c, item)) return call.Fail(kInvalidAxis);
                            values[i] = c.ServoCycle;
                            continue;
                          }
                          // Writable is used here for its checks of parameter and item. Reading
                          // needs no command level, so kCommandLevelTooLow is let through.
                          if (const int32_t code = Writable(c, item, parameters[i]);
                              code != kNoError && code != kCommandLevelTooLow)
                            return call.Fail(code);
                          const auto it = c.Parameters.find({item, parameters[i]});
                          // A parameter that has not been stored yet reads as 0 and is not an
                          // error. PIGCS2Sim_Parameter does tell the two cases apart.
                          values[i] = it != c.Parameters.end() ? it->second : 0.0;
                        }
                        // No parameter here has a text value, so the text answer is just a
                        // terminated empty string, and only if there is room for it.
                        if (strings != nullptr && stringsSize > 0) strings[0] = '\0';
                        return call.Ok();
                      });
}

PIBOOL PI_qSEP(int32_t id, const char* items, uint32_t* parameters, double* values, char* strings,
               int32_t stringsSize) {
  return OnParameters("PI_qSEP", id, items, parameters, values, nullptr,
                      [&](Call& call, Controller& c, const std::vector<std::string>& list) {
                        for (size_t i = 0; i < list.size(); ++i) {
                          // The firmware version is the single parameter this call knows, and only
                          // under item "1". FirmwareQueryFails makes the controller answer as if
                          // it did not know the parameter at all.
                          if (parameters[i] != PI_PARAM_FIRMWARE_VERSION || c.FirmwareQueryFails)
                            return call.Fail(kUnknownParameter);
                          if (list[i] != "1") return call.Fail(kInvalidAxis);
                          values[i] = c.Firmware;
                        }
                        if (strings != nullptr && stringsSize > 0) strings[0] = '\0';
                        return call.Ok();
                      });
}

// ---- wave tables and generators -------------------------------------------------------------------

PIBOOL PI_WAV_LIN(int32_t id, int32_t table, int32_t offset, int32_t points, int32_t appendMode,
                  int32_t speedUpDown, double amplitude, double waveOffset, int32_t segmentLength) {
  // Builds the segment first and then combines it with the table: mode 0 replaces the content,
  // mode 1 adds sample by sample, mode 2 appends at the end.
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WAV_LIN", id);
    call.Int(table)
        .Int(offset)
        .Int(points)
        .Int(appendMode)
        .Int(speedUpDown)
        .Real(amplitude)
        .Real(waveOffset)
        .Int(segmentLength);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    if (table < 1 || table > kMaxAxes || appendMode < 0 || appendMode > 2)
      return call.Fail(kParameterOutOfRange);
    if (segmentLength < 1 || offset < 0 || points < 1 || speedUpDown < 0 || offset + points > segmentLength ||
        !std::isfinite(amplitude) || !std::isfinite(waveOffset))
      return call.Fail(kParameterOutOfRange);
    std::vector<double>& wave = c->Tables[table - 1];
    const std::vector<double> segment =
        LinearSegment(offset, points, speedUpDown, amplitude, waveOffset, segmentLength);
    if (appendMode == 0) {
      wave = segment;
    } else if (appendMode == 1) {
      // Adding never shortens the table. A shorter one is first extended with zeros, so samples
      // beyond its old end become the plain segment; samples beyond the segment keep their value.
      if (wave.size() < segment.size()) wave.resize(segment.size(), 0.0);
      for (size_t i = 0; i < segment.size(); ++i) wave[i] += segment[i];
    } else {
      // Appending is checked beforehand, so a segment that does not fit leaves the table as it
      // was. The other two modes are checked after the change and leave an empty table.
      if (wave.size() + segment.size() > static_cast<size_t>(kWaveTableCapacity))
        return call.Fail(kParameterOutOfRange);
      wave.insert(wave.end(), segment.begin(), segment.end());
    }
    if (wave.size() > static_cast<size_t>(kWaveTableCapacity)) {
      wave.clear();
      return call.Fail(kParameterOutOfRange);
    }
    return call.Ok();
  });
}

// The tables are emptied but the generators keep their table numbers, so a new PI_WAV_LIN is
// enough and PI_WSL need not be repeated.
PIBOOL PI_WCL(int32_t id, const int32_t* tables, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WCL", id);
    call.Ints(tables, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, tables, count, kMaxAxes)) return 0;
    for (int32_t i = 0; i < count; ++i) c->Tables[tables[i] - 1].clear();
    return call.Ok();
  });
}

// Checks the connection and the table numbers; the controller's wave tables are not changed by
// this call.
PIBOOL PI_DTC(int32_t id, const int32_t* tables, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_DTC", id);
    call.Ints(tables, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, tables, count, kMaxAxes)) return 0;
    return call.Ok();
  });
}

PIBOOL PI_DPO(int32_t id, const char* axes) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_DPO", id);
    call.Text(axes);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    std::vector<int> list;
    // Here a null or empty text is valid and names no axis, so AxesOf, which refuses an empty
    // item, is asked only when there is something to check.
    if (axes != nullptr && *axes != '\0' && !AxesOf(call, *c, axes, list)) return 0;
    return call.Ok();
  });
}

PIBOOL PI_WSL(int32_t id, const int32_t* generators, const int32_t* tables, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WSL", id);
    call.Ints(generators, count).Ints(tables, count);
    Controller* c = call.Open();
    // Generators go up to the controller's AxisCount, tables up to kMaxAxes, so a controller with
    // fewer axes can still use all the tables. The table number is stored counted from 1.
    if (c == nullptr || !NumbersOf(call, generators, count, c->AxisCount) ||
        !NumbersOf(call, tables, count, kMaxAxes))
      return 0;
    for (int32_t i = 0; i < count; ++i) c->Generators[generators[i] - 1].Table = tables[i];
    return call.Ok();
  });
}

PIBOOL PI_WGC(int32_t id, const int32_t* generators, const int32_t* cycles, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WGC", id);
    call.Ints(generators, count).Ints(cycles, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, generators, count, c->AxisCount)) return 0;
    if (cycles == nullptr) return call.Fail(kParameterSyntax);
    // Checked in a loop of its own so that a bad count leaves the cycles of every generator
    // unchanged. A cycle count of 0 is refused.
    for (int32_t i = 0; i < count; ++i)
      if (cycles[i] < 1) return call.Fail(kParameterOutOfRange);
    for (int32_t i = 0; i < count; ++i) c->Generators[generators[i] - 1].Cycles = cycles[i];
    return call.Ok();
  });
}

PIBOOL PI_WTR(int32_t id, const int32_t* generators, const int32_t* tableRates, const int32_t* interpolations,
              int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WTR", id);
    call.Ints(generators, count).Ints(tableRates, count).Ints(interpolations, count);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    // NumbersOf cannot be used here because it refuses the number 0, which this call allows.
    if (generators == nullptr || tableRates == nullptr || interpolations == nullptr || count < 1 ||
        count > kMaxAxes)
      return call.Fail(kParameterSyntax);
    for (int32_t i = 0; i < count; ++i)
      if (generators[i] < 0 || generators[i] > c->AxisCount || tableRates[i] < 1)
        return call.Fail(kParameterOutOfRange);
    // Generator 0 stands for all of them.
    for (int32_t i = 0; i < count; ++i)
      for (int g = 0; g < c->AxisCount; ++g)
        if (generators[i] == 0 || generators[i] == g + 1) {
          c->Generators[g].Rate = tableRates[i];
          c->Generators[g].Interpolation = interpolations[i];
        }
    return call.Ok();
  });
}

PIBOOL PI_WOS(int32_t id, const int32_t* generators, const double* offsets, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WOS", id);
    call.Ints(generators, count).Reals(offsets, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, generators, count, c->AxisCount)) return 0;
    if (offsets == nullptr) return call.Fail(kParameterSyntax);
    // Unlike the cycles and rates, the offset is stored without a range check.
    for (int32_t i = 0; i < count; ++i) c->Generators[generators[i] - 1].Offset = offsets[i];
    return call.Ok();
  });
}

PIBOOL PI_WGO(int32_t id, const int32_t* generators, const int32_t* startModes, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_WGO", id);
    call.Ints(generators, count).Ints(startModes, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, generators, count, c->AxisCount)) return 0;
    if (startModes == nullptr) return call.Fail(kParameterSyntax);
    const std::vector<int32_t> ids(generators, generators + count), modes(startModes, startModes + count);
    // The entry point only checks the arrays. Whether the generators may start is decided by
    // StartStop, which sees all numbers and modes together; any code other than 0 fails the call.
    if (const int32_t code = call.Sim().StartStop(*c, ids, modes)) return call.Fail(code);
    return call.Ok();
  });
}

// Only reads the Running flags. In contrast to PI_IsMoving it uses up no motion reads and can be
// polled freely.
PIBOOL PI_IsGeneratorRunning(int32_t id, const int32_t* generators, PIBOOL* running, int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_IsGeneratorRunning", id);
    call.Ints(generators, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, generators, count, c->AxisCount)) return 0;
    if (running == nullptr) return call.Fail(kParameterSyntax);
    for (int32_t i = 0; i < count; ++i) running[i] = c->Generators[generators[i] - 1].Running ? 1 : 0;
    return call.Ok();
  });
}

PIBOOL PI_qGWD_SYNC(int32_t id, int32_t table, int32_t firstPoint, int32_t count, double* values) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_qGWD_SYNC", id);
    call.Int(table).Int(firstPoint).Int(count);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    if (table < 1 || table > kMaxAxes || values == nullptr) return call.Fail(kParameterOutOfRange);
    const std::vector<double>& wave = c->Tables[table - 1];
    // Points count from 1. In a table of 100, first point 91 with count 10 is the last valid
    // block, as 90 + 10 = 100; starting at 92 fails. The sum is formed in size_t so that large
    // arguments cannot overflow an int.
    if (firstPoint < 1 || count < 1 ||
        static_cast<size_t>(firstPoint - 1) + static_cast<size_t>(count) > wave.size())
      return call.Fail(kParameterOutOfRange);
    std::copy_n(wave.begin() + (firstPoint - 1), count, values);
    return call.Ok();
  });
}

// ---- data recorder --------------------------------------------------------------------------------

PIBOOL PI_DRC(int32_t id, const int32_t* tables, const char* sources, const int32_t* options) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_DRC", id);
    const std::vector<std::string> list = Items(sources);
    // There is no count argument: the number of items in `sources` tells how many entries `tables`
    // and `options` must have.
    const auto n = static_cast<int32_t>(list.size());
    call.Ints(tables, n).Text(sources).Ints(options, n);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, tables, n, kMaxAxes)) return 0;
    if (options == nullptr) return call.Fail(kParameterSyntax);
    for (int32_t i = 0; i < n; ++i) {
      const std::string& item = list[static_cast<size_t>(i)];
      // Source "0" is accepted next to the axes. Both are a single digit, which is what allows the
      // conversion by subtracting '0' further down.
      if (item != "0" && !IsAxis(*c, item)) return call.Fail(kInvalidAxis);
      if (options[i] < 0 || options[i] > 2) return call.Fail(kParameterOutOfRange);
    }
    for (int32_t i = 0; i < n; ++i) {
      RecordTable& r = c->Records[tables[i] - 1];
      r.Source = list[static_cast<size_t>(i)][0] - '0';
      r.Option = options[i];
      // Values recorded under the old source are dropped, so PI_qDRR_SYNC fails for this table
      // until something new has been recorded.
      r.Values.clear();
    }
    return call.Ok();
  });
}

PIBOOL PI_RTR(int32_t id, int32_t recordRate) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_RTR", id);
    call.Int(recordRate);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    // Rate 1 is the smallest allowed. The stored rate applies to the whole controller and not to a
    // single record table.
    if (recordRate < 1) return call.Fail(kParameterOutOfRange);
    c->RecordRate = recordRate;
    return call.Ok();
  });
}

PIBOOL PI_qDRR_SYNC(int32_t id, int32_t table, int32_t firstPoint, int32_t count, double* values) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_qDRR_SYNC", id);
    call.Int(table).Int(firstPoint).Int(count);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    if (table < 1 || table > kMaxAxes || values == nullptr) return call.Fail(kParameterOutOfRange);
    const std::vector<double>& recorded = c->Records[table - 1].Values;
    // The same block check as in PI_qGWD_SYNC, against what has been recorded so far. Asking for
    // more points than exist fails and copies nothing, instead of giving a shorter answer.
    if (firstPoint < 1 || count < 1 ||
        static_cast<size_t>(firstPoint - 1) + static_cast<size_t>(count) > recorded.size())
      return call.Fail(kParameterOutOfRange);
    std::copy_n(recorded.begin() + (firstPoint - 1), count, values);
    return call.Ok();
  });
}

// ---- trigger outputs ------------------------------------------------------------------------------

PIBOOL PI_TWC(int32_t id) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_TWC", id);
    Controller* c = call.Open();
    if (c == nullptr) return 0;
    // Only the trigger points go. The parameters set by PI_CTO, the polarity among them, and the
    // count of polarity rises stay.
    for (TriggerLine& line : c->Lines) line.Points.clear();
    return call.Ok();
  });
}

PIBOOL PI_TWS(int32_t id, const int32_t* lines, const int32_t* points, const int32_t* switches,
              int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_TWS", id);
    call.Ints(lines, count).Ints(points, count).Ints(switches, count);
    Controller* c = call.Open();
    // One line usually gets several points in one call, each as its own entry with the line number
    // repeated, so up to 16 entries are allowed here rather than kMaxAxes.
    if (c == nullptr || !NumbersOf(call, lines, count, kMaxAxes, 16)) return 0;
    if (points == nullptr || switches == nullptr) return call.Fail(kParameterSyntax);
    for (int32_t i = 0; i < count; ++i)
      if (points[i] < 0 || points[i] >= kWaveTableCapacity || switches[i] < 0 || switches[i] > 1)
        return call.Fail(kParameterOutOfRange);
    for (int32_t i = 0; i < count; ++i) {
      // Points already set on the line stay, so calls add up until PI_TWC. Setting a point twice
      // or clearing one that is not set has no effect.
      std::set<int32_t>& set = c->Lines[lines[i] - 1].Points;
      if (switches[i] != 0)
        set.insert(points[i]);
      else
        set.erase(points[i]);
    }
    return call.Ok();
  });
}

PIBOOL PI_CTO(int32_t id, const int32_t* lines, const int32_t* parameters, const double* values,
              int32_t count) {
  return Guarded<PIBOOL>(0, [&] {
    Call call(Sim(), "PI_CTO", id);
    call.Ints(lines, count).Ints(parameters, count).Reals(values, count);
    Controller* c = call.Open();
    if (c == nullptr || !NumbersOf(call, lines, count, kMaxAxes)) return 0;
    if (parameters == nullptr || values == nullptr) return call.Fail(kParameterSyntax);
    // All entries are checked first, since the loop below has effects beyond the stored values: it
    // counts rises and reports frame markers.
    for (int32_t i = 0; i < count; ++i)
      if (parameters[i] < 1 || !std::isfinite(values[i])) return call.Fail(kParameterOutOfRange);
    for (int32_t i = 0; i < count; ++i) {
      TriggerLine& line = c->Lines[lines[i] - 1];
      const auto old = line.Parameters.find(parameters[i]);
      // The polarity stands high until it is first set.
      const double before = old != line.Parameters.end() ? old->second : 1.0;
      // Only a change from 0 to another value counts as a rise. A line that was never set counts
      // as high, so setting it to 1 first adds nothing.
      if (parameters[i] == PI_CTO_POLARITY && before == 0.0 && values[i] != 0.0) ++line.PolarityRises;
      if (parameters[i] == PI_CTO_POLARITY && lines[i] == 3 && before != 0.0 && values[i] == 0.0)
        call.Sim().FrameMarker();
      line.Parameters[parameters[i]] = values[i];
    }
    return call.Ok();
  });
}

// ---- the calls the program never makes ------------------------------------------------------------

#define PIGCS2SIM_DEFINE_CALLED(name, result, params)
// The second pass over the list. Called entries expand to nothing, as they are written out above;
// each unused one becomes a function that fails with kUnknownCommand. A new entry in the called
// part of the list therefore needs a definition of its own in this file.
#define PIGCS2SIM_DEFINE_UNUSED(name)     \
  int32_t name() {                        \
    return Guarded<int32_t>(0, [] {       \
      Call call(Sim(), #name, -1, false); \
      return call.Fail(kUnknownCommand);  \
    });                                   \
  }
#ifdef PIGCS2SIM_WITHOUT_STAGES_DIALOG
// Has to stand after the declarations and before the list is expanded again. The function body is
// then defined under the other name, so the library has no definition under the real one, while
// #name still gives the real name because the operand of # is not expanded.
#define PI_OpenPiStagesEditDialog LeftOut_OpenPiStagesEditDialog
#endif
VSK_PI_ENTRY_POINTS(PIGCS2SIM_DEFINE_CALLED, PIGCS2SIM_DEFINE_UNUSED)
#undef PIGCS2SIM_DEFINE_CALLED
#undef PIGCS2SIM_DEFINE_UNUSED

// ---- control --------------------------------------------------------------------------------------

int32_t PIGCS2Sim_Configure(const char* Text, char* Error, int32_t ErrorSize) {
  // The result of the simulator is passed on, and the error text is only written when that result
  // is not 0.
  return Guarded<int32_t>(-1, [&] {
    std::string error;
    const int32_t r = Sim().Configure(Str(Text), error);
    if (r != 0 && Error != nullptr && ErrorSize > 0) {
      // A text that is too long is cut and not refused: with an ErrorSize of 8, seven characters
      // and the terminating zero are written.
      const size_t n = std::min<size_t>(error.size(), static_cast<size_t>(ErrorSize) - 1);
      std::memcpy(Error, error.data(), n);
      Error[n] = '\0';
    }
    return r;
  });
}

// Takes the same path as PIGCS2Sim_Configure, without a place for an error text.
int32_t PIGCS2Sim_Reset() {
  return PIGCS2Sim_Configure("", nullptr, 0);
}

int32_t PIGCS2Sim_Set(const char* Serial, const char* Key, const char* Value) {
  return Guarded<int32_t>(-1, [&] { return Sim().Set(Str(Serial), Str(Key), Str(Value)); });
}

void PIGCS2Sim_SetTimeScale(double WallSecondsPerControllerSecond) {
  Sim().SetTimeScale(WallSecondsPerControllerSecond);
}

int32_t PIGCS2Sim_InjectError(const char* Function, int32_t Code, int32_t Skip, int32_t Count) {
  return Guarded<int32_t>(-1, [&] { return Sim().InjectError(Str(Function), Code, Skip, Count); });
}

void PIGCS2Sim_ClearFaults() {
  Sim().ClearFaults();
}

int32_t PIGCS2Sim_IsConnected(const char* Serial) {
  // The -1 is the fallback handed to With, kept apart from the 0 and 1 of a controller that was
  // found.
  return Sim().With(Str(Serial), -1, [](Controller& c) { return c.Id >= 0 ? 1 : 0; });
}

int32_t PIGCS2Sim_CommandLevel(const char* Serial) {
  return Sim().With(Str(Serial), -1, [](Controller& c) { return c.CommandLevel; });
}

double PIGCS2Sim_Position(const char* Serial, int32_t Axis) {
  // Every ordinary number could be a real position, so NaN serves as the answer for an axis out of
  // range. Callers have to test it with isnan, as it compares unequal even to itself.
  const double none = std::numeric_limits<double>::quiet_NaN();
  return Sim().With(Str(Serial), none, [&](Controller& c) {
    return Axis >= 1 && Axis <= c.AxisCount ? Sim().PositionNow(c, Axis - 1) : none;
  });
}

int32_t PIGCS2Sim_Servo(const char* Serial, int32_t Axis) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    return Axis >= 1 && Axis <= c.AxisCount ? (c.Axes[Axis - 1].Servo ? 1 : 0) : -1;
  });
}

int32_t PIGCS2Sim_Parameter(const char* Serial, const char* Item, uint32_t Parameter, double* Value) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    const auto it = c.Parameters.find({Str(Item), Parameter});
    // A parameter that was never written gives -1 and leaves *Value alone, where PI_qSPA would
    // answer 0. This lets a caller check that a write has really taken place.
    if (it == c.Parameters.end() || Value == nullptr) return -1;
    *Value = it->second;
    return 0;
  });
}

int32_t PIGCS2Sim_WaveTable(const char* Serial, int32_t Table, double* Values, int32_t Count) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    if (Table < 1 || Table > kMaxAxes) return -1;
    const std::vector<double>& wave = c.Tables[Table - 1];
    // The result is the full length of the table, however many samples were copied. A caller can
    // ask with null Values first and then supply an array of that size; a negative Count copies
    // nothing.
    if (Values != nullptr)
      std::copy_n(wave.begin(), std::min<size_t>(wave.size(), static_cast<size_t>(std::max(Count, 0))),
                  Values);
    return static_cast<int32_t>(wave.size());
  });
}

int32_t PIGCS2Sim_GeneratorCycles(const char* Serial, int32_t Generator) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    // Accepts numbers up to kMaxAxes, so generators beyond the controller's AxisCount can be read
    // too, although PI_WGC cannot set them.
    return Generator >= 1 && Generator <= kMaxAxes ? c.Generators[Generator - 1].Cycles : -1;
  });
}

int32_t PIGCS2Sim_GeneratorRate(const char* Serial, int32_t Generator) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    return Generator >= 1 && Generator <= kMaxAxes ? c.Generators[Generator - 1].Rate : -1;
  });
}

int32_t PIGCS2Sim_TriggerPoints(const char* Serial, int32_t Line, int32_t* Points, int32_t Count) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    if (Line < 1 || Line > kMaxAxes) return -1;
    const std::set<int32_t>& set = c.Lines[Line - 1].Points;
    int32_t i = 0;
    // The points come in ascending order, whatever order they were set in, because the set is
    // sorted. As with the wave table, the result is the full number even if Count is smaller.
    for (auto it = set.begin(); it != set.end() && Points != nullptr && i < Count; ++it) Points[i++] = *it;
    return static_cast<int32_t>(set.size());
  });
}

int32_t PIGCS2Sim_TriggerParameter(const char* Serial, int32_t Line, int32_t Parameter, double* Value) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    if (Line < 1 || Line > kMaxAxes || Value == nullptr) return -1;
    const auto it = c.Lines[Line - 1].Parameters.find(Parameter);
    // A polarity that was never set gives -1 here, although PI_CTO treats it as high.
    if (it == c.Lines[Line - 1].Parameters.end()) return -1;
    *Value = it->second;
    return 0;
  });
}

int32_t PIGCS2Sim_PolarityRises(const char* Serial, int32_t Line) {
  return Sim().With(Str(Serial), -1, [&](Controller& c) {
    return Line >= 1 && Line <= kMaxAxes ? c.Lines[Line - 1].PolarityRises : -1;
  });
}

int32_t PIGCS2Sim_GetJournal(char* Buffer, int32_t* Length) {
  return Guarded<int32_t>(-1, [&] {
    if (Length == nullptr) return -1;
    const std::string text = Sim().Journal();
    // The length includes the terminating zero, so an empty journal needs 1 and not 0.
    const auto needed = static_cast<int32_t>(std::min<size_t>(text.size() + 1, INT32_MAX));
    if (Buffer == nullptr) {
      *Length = needed;
      return 0;
    }
    // Meant for two calls: the first with a null Buffer to learn the length, the second to fetch
    // the text. If the journal grows in between, the second call fails with -1 and writes nothing,
    // and the length has to be asked for again.
    if (*Length < needed) return -1;
    std::memcpy(Buffer, text.c_str(), static_cast<size_t>(needed));
    return 0;
  });
}

void PIGCS2Sim_ClearJournal() {
  Sim().ClearJournal();
}

}  // extern "C"
