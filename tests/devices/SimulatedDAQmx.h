/*
 * Points the program's DAQmx binding at the simulation library, then opens the same file for its
 * control functions, so that a test can drive the program on one side and set inputs, inject
 * errors and inspect outputs, journal and recorded writes on the other. The constructor binds the
 * functions before it applies the default configuration, and the destructor applies that
 * configuration again. Since the state belongs to the library, two fixtures alive at once would
 * work on the same devices. Recorded writes are copied out into TRecordedWrite, which stays valid
 * after the library's state changes.
 */
#pragma once
// Binds the program's DAQmx binding to our simulated library and reaches the library's control
// calls (the same file opened again shares its state). Each fixture starts from the default device
// "Dev1" with the scan box, with every task finishing at once (time scale 0).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/NIDAQmxImport.h"
#include "devices/daqmxsim/DAQmxSimControl.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/SimJournal.h"

namespace vsk::test {

inline std::filesystem::path SimulatedDAQmxPath() {
  // VSK_BIN_DIR comes from the build and must name the directory that holds the simulation
  // library.
  return std::filesystem::path(VSK_BIN_DIR) / "DAQmxSim.so";
}

// One write that the library recorded, values grouped by channel.
struct TRecordedWrite {
  std::string Task;
  std::string Channels;
  int32_t Kind = 0;
  int32_t NumChannels = 0;
  int64_t SampsPerChan = 0;
  std::vector<double> Values;
  // Channels follow one another as whole blocks: with 2 channels of 100 samples, At(1, 5) reads
  // Values[105]. The product is computed in 64 bits because SampsPerChan is int64_t. An index past
  // the end throws std::out_of_range, but only the combined index is checked, so keep sample below
  // SampsPerChan: At(0, 105) would read channel 1.
  double At(int32_t channel, int64_t sample) const {
    return Values.at(static_cast<size_t>(channel * SampsPerChan + sample));
  }
};

class SimulatedDAQmx {
 public:
  SimulatedDAQmx() {
    // The binding outlives the fixture, so it is loaded only when none is there or when it came
    // from another file; later fixtures reuse it. The comparison is of path text, so the same file
    // spelled differently is loaded anew.
    if (!NILibLoaded() || NILibFileName() != SimulatedDAQmxPath().string())
      LoadNILibFrom(TNILibChoice{SimulatedDAQmxPath(), {}});
    std::string error;
    FLibrary = DynamicLibrary::Open(SimulatedDAQmxPath(), &error);
    if (!FLibrary) {
      ADD_FAILURE() << error;
      return;
    }
    Bind(FConfigure, "DAQmxSim_Configure");
    Bind(FSet, "DAQmxSim_Set");
    Bind(FGetAO, "DAQmxSim_GetAO");
    Bind(FGetLine, "DAQmxSim_GetLine");
    Bind(FSetLine, "DAQmxSim_SetLine");
    Bind(FSetAnalogInput, "DAQmxSim_SetAnalogInput");
    Bind(FGetBoxRegister, "DAQmxSim_GetBoxRegister");
    Bind(FSetBoxRegister, "DAQmxSim_SetBoxRegister");
    Bind(FBoxWriteCount, "DAQmxSim_BoxWriteCount");
    Bind(FInjectError, "DAQmxSim_InjectError");
    Bind(FClearFaults, "DAQmxSim_ClearFaults");
    Bind(FFailTask, "DAQmxSim_FailTask");
    Bind(FSetTimeScale, "DAQmxSim_SetTimeScale");
    Bind(FWaitIdle, "DAQmxSim_WaitIdle");
    Bind(FTaskCount, "DAQmxSim_TaskCount");
    Bind(FTaskState, "DAQmxSim_TaskState");
    Bind(FGetJournal, "DAQmxSim_GetJournal");
    Bind(FClearJournal, "DAQmxSim_ClearJournal");
    Bind(FWriteCount, "DAQmxSim_WriteCount");
    Bind(FWriteInfo, "DAQmxSim_WriteInfo");
    Bind(FWriteValues, "DAQmxSim_WriteValues");
    // Has to follow the Bind calls, as it goes through FConfigure. It clears the way for the test
    // whatever an earlier user of the library had configured.
    Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\n");
  }
  ~SimulatedDAQmx() {
    // Puts the defaults back for whoever uses the shared library next. FConfigure is null when the
    // library could not be opened, and then there is nothing to restore.
    if (FConfigure) Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\n");
  }
  SimulatedDAQmx(const SimulatedDAQmx&) = delete;
  SimulatedDAQmx& operator=(const SimulatedDAQmx&) = delete;

  void Configure(const std::string& text) {
    char error[256] = {};
    // The fatal assertion leaves only this method, so a test continues after a refused
    // configuration unless it checks HasFatalFailure(). The same holds for the setters below that
    // use ASSERT_EQ.
    ASSERT_EQ(FConfigure(text.c_str(), error, sizeof error), 0) << error;
  }
  // Hands the library's result code back unchecked, unlike SetLine or SetBoxRegister, so the
  // caller has to look at it; FailTask does the same.
  int32_t Set(const char* device, const char* key, const char* value) { return FSet(device, key, value); }
  double AO(const char* channel) { return FGetAO(channel); }
  int32_t Line(const char* line) { return FGetLine(line); }
  void SetLine(const char* line, int32_t level) { ASSERT_EQ(FSetLine(line, level), 0) << line; }
  void SetAnalogInput(const char* channel, const std::vector<double>& values) {
    ASSERT_EQ(FSetAnalogInput(channel, values.data(), static_cast<int32_t>(values.size())), 0);
  }
  int32_t BoxRegister(int bank, int reg, const char* device = "Dev1") {
    return FGetBoxRegister(device, bank, reg);
  }
  void SetBoxRegister(int bank, int reg, int value, const char* device = "Dev1") {
    ASSERT_EQ(FSetBoxRegister(device, bank, reg, value), 0);
  }
  int32_t BoxWriteCount(const char* device = "Dev1") { return FBoxWriteCount(device); }
  // The next calls of `function` fail with `code` (after `skip` good ones; `count` -1: all).
  void InjectError(const char* function, int32_t code, int32_t skip = 0, int32_t count = 1) {
    ASSERT_EQ(FInjectError(function, code, skip, count), 0);
  }
  void ClearFaults() { FClearFaults(); }
  int32_t FailTask(const char* name, int32_t code) { return FFailTask(name, code); }
  void SetTimeScale(double scale) { FSetTimeScale(scale); }
  // Every due done event delivered (bounded by a deadline).
  bool WaitIdle(double timeoutSeconds = 10.0) { return FWaitIdle(timeoutSeconds) == 0; }
  int32_t TaskCount() { return FTaskCount(); }
  int32_t TaskState(const char* name) { return FTaskState(name); }

  std::string Journal() { return ReadJournal(FGetJournal); }
  // The journal's lines that begin with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) { return JournalLines(Journal(), prefix); }
  void ClearJournal() { FClearJournal(); }

  int64_t WriteCount() { return FWriteCount(); }
  // Copies record `index`, counted from 0 up to WriteCount() - 1. Without such a record the test
  // fails and the result keeps its defaults: empty texts, zero counts and no values.
  TRecordedWrite Write(int64_t index) {
    TRecordedWrite w;
    char task[256] = {}, channels[1024] = {};
    if (FWriteInfo(index, task, sizeof task, channels, sizeof channels, &w.Kind, &w.NumChannels,
                   &w.SampsPerChan) != 0) {
      ADD_FAILURE() << "no write record " << index;
      return w;
    }
    w.Task = task;
    w.Channels = channels;
    // The call without a buffer returns the number of values over all channels; the second call
    // fills the vector sized from it.
    w.Values.resize(static_cast<size_t>(FWriteValues(index, nullptr, 0)));
    FWriteValues(index, w.Values.data(), static_cast<int64_t>(w.Values.size()));
    return w;
  }
  // The last write to the task named `task`.
  TRecordedWrite LastWriteTo(const std::string& task) {
    // Walks from the newest record back, so the first match is the latest: after writes to A, B, A
    // it returns index 2 for A and index 1 for B. The task name must match exactly. If none does,
    // the test fails and gets an empty record, on which At() throws.
    for (int64_t i = WriteCount() - 1; i >= 0; --i) {
      TRecordedWrite w = Write(i);
      if (w.Task == task) return w;
    }
    ADD_FAILURE() << "nothing written to " << task;
    return {};
  }

 private:
  // Fn is deduced from the slot, so each pointer takes its type from the control header while the
  // address is looked up by name at run time. Nothing checks that the two agree: the string must
  // name the function in the slot's decltype. A missing export leaves the slot null and the
  // binding goes on, so one run reports every missing name.
  template <typename Fn>
  void Bind(Fn*& slot, const char* name) {
    slot = reinterpret_cast<Fn*>(FLibrary->Symbol(name));
    if (slot == nullptr) ADD_FAILURE() << "missing " << name;
  }

  std::unique_ptr<DynamicLibrary> FLibrary;
  // decltype does not evaluate its operand, so these declarations take the signatures from the
  // header without linking the test against the library.
  decltype(&DAQmxSim_Configure) FConfigure = nullptr;
  decltype(&DAQmxSim_Set) FSet = nullptr;
  decltype(&DAQmxSim_GetAO) FGetAO = nullptr;
  decltype(&DAQmxSim_GetLine) FGetLine = nullptr;
  decltype(&DAQmxSim_SetLine) FSetLine = nullptr;
  decltype(&DAQmxSim_SetAnalogInput) FSetAnalogInput = nullptr;
  decltype(&DAQmxSim_GetBoxRegister) FGetBoxRegister = nullptr;
  decltype(&DAQmxSim_SetBoxRegister) FSetBoxRegister = nullptr;
  decltype(&DAQmxSim_BoxWriteCount) FBoxWriteCount = nullptr;
  decltype(&DAQmxSim_InjectError) FInjectError = nullptr;
  decltype(&DAQmxSim_ClearFaults) FClearFaults = nullptr;
  decltype(&DAQmxSim_FailTask) FFailTask = nullptr;
  decltype(&DAQmxSim_SetTimeScale) FSetTimeScale = nullptr;
  decltype(&DAQmxSim_WaitIdle) FWaitIdle = nullptr;
  decltype(&DAQmxSim_TaskCount) FTaskCount = nullptr;
  decltype(&DAQmxSim_TaskState) FTaskState = nullptr;
  decltype(&DAQmxSim_GetJournal) FGetJournal = nullptr;
  decltype(&DAQmxSim_ClearJournal) FClearJournal = nullptr;
  decltype(&DAQmxSim_WriteCount) FWriteCount = nullptr;
  decltype(&DAQmxSim_WriteInfo) FWriteInfo = nullptr;
  decltype(&DAQmxSim_WriteValues) FWriteValues = nullptr;
};

}  // namespace vsk::test
