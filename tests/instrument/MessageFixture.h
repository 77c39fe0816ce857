#pragma once
// The fake device-control library of the message and safety-bus tests, bound for one test, with
// its scripted messages and the waits the tests need (each with a deadline).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/instrument/BoundFakeLibrary.h"
#include "tests/instrument/FakeMessageState.h"

namespace vsk::test {

// The cap of every wait: minutes, for a loaded machine; a wait ends as soon as its condition holds.
inline constexpr auto kTestDeadline = std::chrono::minutes(10);

class FakeMessageLibrary : public BoundFakeLibrary<FakeMessageState> {
 public:
  FakeMessageLibrary() : BoundFakeLibrary("fake_dvdc_messages", "Fake_MessageState"), FState(&State()) {
    Reset();
    Bind();
  }

  // A message waiting in the library, known by its request id.
  void Post(int32_t id, TMsgType type = mtFieldChange, const std::string& device = "Shutters",
            const std::string& field = "Excitation") {
    auto m = std::make_unique<FakeMessage>();
    m->Device = device;
    m->Field = field;
    m->Rec.MsgType = type;
    m->Rec.RequestID = id;
    m->Rec.Device = m->Device.data();
    m->Rec.Field = m->Field.data();
    std::lock_guard lock(FState->Lock);
    FState->Queue.push_back(std::move(m));
  }

  template <class T>
  T Read(const std::function<T(FakeMessageState&)>& read) {
    std::lock_guard lock(FState->Lock);
    return read(*FState);
  }
  std::vector<int32_t> Replied() {
    return Read<std::vector<int32_t>>([](FakeMessageState& s) { return s.Replied; });
  }
  size_t BoolWrites() {
    return Read<size_t>([](FakeMessageState& s) { return s.BoolWrites.size(); });
  }
  std::vector<std::string> LogLines() {
    return Read<std::vector<std::string>>([](FakeMessageState& s) { return s.LogLines; });
  }

  // Waits until `done` holds; false when the deadline passed first.
  bool WaitFor(const std::function<bool(FakeMessageState&)>& done) {
    std::unique_lock lock(FState->Lock);
    return FState->Changed.wait_for(lock, kTestDeadline, [&] { return done(*FState); });
  }

 private:
  void Reset() {
    std::lock_guard lock(FState->Lock);
    FState->Queue.clear();
    FState->Popped.clear();
    FState->Replied.clear();
    FState->StrayReplies = 0;
    FState->FailingPops = 0;
    FState->Pops = 0;
    FState->BoolWrites.clear();
    FState->LogLines.clear();
  }

  FakeMessageState* FState;
};

// Runs the GUI thread's events until `done` holds; false when the deadline passed first.
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kTestDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Waits, with the deadline, until `done` holds while other threads work.
inline bool PollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kTestDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vsk::test
