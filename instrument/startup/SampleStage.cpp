/*
 * Finds the sample stage through the system's microscope body, homes it, writes its travel range
 * and reads its position. Each function looks the stage and its fields up anew, so no pointer is
 * kept between calls, and a missing system, body or stage ends as a null field that the callers
 * test. Homing and resetting the range both judge the stage by its operation mode. The range is
 * written as one transaction with the joystick switched off around it. Questions and error texts
 * go out through two hooks that may be unset.
 */
#include "instrument/startup/SampleStage.h"

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/DVAI.h"

namespace vsk {

std::function<bool(const std::string&)> OnSampleStageRetryQuestion;
std::function<void(const std::string&)> OnSampleStageError;

namespace {

constexpr uint32_t kWaitMs = 60000;

TSystem* Root() {
  return DVAI() != nullptr ? &DVAI()->System() : nullptr;
}

TSampleStage* Stage() {
  TSystem* system = Root();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  return body != nullptr ? body->GetSampleStage() : nullptr;
}

// Compares the exact dynamic type, so a field of a class derived from T does not match. The first
// match wins; a null device or no match gives null, which lets callers pass Stage() unchecked.
template <class T>
TField* FieldOf(TDevice* Device) {
  if (Device == nullptr) return nullptr;
  for (int32_t i = 0; i < Device->FieldCount(); ++i)
    if (TField* field = Device->GetFieldByIdx(i); field != nullptr && typeid(*field) == typeid(T)) return field;
  return nullptr;
}

// A double is cut toward zero, so 2.9 becomes 2. A value of any other kind gives -1, which Ready
// and AsBool both take as a no.
int64_t AsInt(const TVariant& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return *i;
  if (const auto* d = std::get_if<double>(&Value)) return static_cast<int64_t>(*d);
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  return -1;
}

bool AsBool(const TVariant& Value) {
  if (const auto* b = std::get_if<bool>(&Value)) return *b;
  return AsInt(Value) > 0;
}

// Modes 2 and 3 count as homed; InitSampleStage treats 4 as a failed homing and any other value as
// unknown.
bool Ready(int64_t Mode) {
  return Mode == 2 || Mode == 3;
}

void ShowError(const std::string& Text) {
  if (OnSampleStageError) OnSampleStageError(Text);
}

}  // namespace

bool HasSampleStage() {
  return Stage() != nullptr;
}

bool InitSampleStage() {
  const uint64_t log = GUILogSource();
  TSystem* system = Root();
  TMicControl* control = system != nullptr ? system->GetMicControl() : nullptr;
  TSecureBox* box = control != nullptr ? control->GetSecureBox() : nullptr;
  if (box == nullptr) {
    LogError(log, "No Secure box found, no initalization of Sample Stage possible");
    return false;
  }
  // Stage() may be null here; FieldOf then returns null, and the test below covers a missing stage
  // and a missing field alike.
  TSampleStage* stage = Stage();
  TField* initCenter = FieldOf<TSampleStageInitCenter>(stage);
  TField* mode = FieldOf<TSampleStageOperationMode>(stage);
  if (initCenter == nullptr || mode == nullptr) {
    LogInfo(log, "No Sample Stage found, no initialization needed.");
    return false;
  }
  if (Ready(AsInt(mode->GetValue(-1)))) {
    LogInfo(log, "Sample Stage already initialized.");
    return false;
  }
  for (;;) {
    TEnabled* enabled = box->GetEnabled();
    // Read again in each pass, because the user may have retracted the objective while the
    // question was open. An unreadable value counts as not enabled, so the stage does not move.
    if (enabled != nullptr && AsBool(enabled->GetValue(-1))) {
      initCenter->SetValueAndWait(TVariant(true), kWaitMs);
      // The outcome is judged by the mode read back after the wait, not by the result of the wait.
      const int64_t n = AsInt(mode->GetValue(-1));
      if (Ready(n)) {
        LogInfo(log, "Initialization of Sample Stage successful");
        return true;
      }
      if (n == 4) {
        LogError(log, "Error initialization of Sample Stage.");
        ShowError("Initialization error of the sample stage.");
      } else {
        LogError(log, "Sample Stage is in an unknown state (" + std::to_string(n) + ") after initialization.");
        ShowError("The sample stage is in an unknown state (" + std::to_string(n) + ") after initialization.");
      }
      return false;
    }
    LogInfo(log, "Cannot init Sample Stage, objective is not retracted");
    const std::string question =
        "Sample stage initialization not possible:\r\nPlease fully retract the objective and release the focus lock "
        "if applicable.\r\nRetry the initialization process?";
    // An unset hook counts as a refusal; without this test a headless run would have nothing to
    // end the loop.
    if (!OnSampleStageRetryQuestion || !OnSampleStageRetryQuestion(question)) {
      LogWarn(log, "User canceled Sample Stage initialization after objective retract");
      return false;
    }
    LogInfo(log, "Retry Sample Stage initialization after objective retract");
  }
}

void SetSampleRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax) {
  TSampleStage* stage = Stage();
  TField* xMin = FieldOf<TSampleStageRangeXMin>(stage);
  TField* xMax = FieldOf<TSampleStageRangeXMax>(stage);
  TField* yMin = FieldOf<TSampleStageRangeYMin>(stage);
  TField* yMax = FieldOf<TSampleStageRangeYMax>(stage);
  // All four limits must be present before anything is written, so the stage is not given half a
  // range and the joystick is left alone.
  if (xMin == nullptr || xMax == nullptr || yMin == nullptr || yMax == nullptr) return;
  TField* joystick = FieldOf<TSampleStageJoystickMode>(stage);
  // Remembers whether the joystick was on, so that one the user had switched off stays off at the
  // end.
  const bool restoreJoystick = joystick != nullptr && AsBool(joystick->GetValue(-1));
  if (restoreJoystick) joystick->SetValueAndWait(TVariant(false), kWaitMs);
  uint64_t transaction = 0;
  // The four limits are collected under one transaction and start together with
  // DVDC_StartTransaction. If creating or starting it fails, the code still reaches the joystick
  // restore below.
  if (DVDC_CreateTransaction(transaction, false) == 0) {
    xMin->SetValue(TVariant(int64_t{XMin}), transaction);
    yMin->SetValue(TVariant(int64_t{YMin}), transaction);
    xMax->SetValue(TVariant(int64_t{XMax}), transaction);
    yMax->SetValue(TVariant(int64_t{YMax}), transaction);
    int32_t request = -1;
    if (DVDC_StartTransaction(transaction, request) == 0) {
      // Root() cannot be null here, since the fields above were found through it.
      Root()->AddBusyDevByID("", "", request);
      WaitForTransaction(request, kWaitMs);
    }
    DVDC_DestroyTransaction(transaction);
  }
  if (restoreJoystick) joystick->SetValueAndWait(TVariant(true), kWaitMs);
}

void ResetSampleStageRange() {
  TField* mode = FieldOf<TSampleStageOperationMode>(Stage());
  if (mode == nullptr) {
    LogInfo(GUILogSource(), "No Sample Stage found, resetting range not possible.");
    return;
  }
  if (Ready(AsInt(mode->GetValue(-1))))
    SetSampleRange(-1250, 1250, -1250, 1250);
  else
    LogInfo(GUILogSource(), "Sample Stage not initialized or in error state, resetting range not possible.");
}

std::optional<std::pair<int32_t, int32_t>> SampleStagePos() {
  // A missing stage is a valid answer of (0, 0), kept apart from a failed read, which gives an
  // empty result.
  if (!HasSampleStage()) return std::pair<int32_t, int32_t>{0, 0};
  int32_t x = 0, y = 0;
  if (!ReadSampleStagePosition(x, y)) {
    LogError(GUILogSource(), "Reading the position of the Sample Stage failed");
    return std::nullopt;
  }
  return std::pair<int32_t, int32_t>{x, y};
}

}  // namespace vsk
