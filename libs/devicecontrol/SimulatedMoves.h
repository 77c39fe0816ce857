#pragma once
// The moves of the devices without back-end (the simulated instrument's in-memory devices): a
// write to a field with a simulated speed ("SimSpeed", units per second) takes |new - old| /
// speed seconds, as a motor would, and its value, change message and the end of its request come
// after that. One thread serves all of them; it finds device and field again by name when the
// move ends, so a model freed meanwhile only ends the request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvdc {

class TSimulatedMoves {
 public:
  using Clock = std::chrono::steady_clock;

  TSimulatedMoves() = default;
  ~TSimulatedMoves();
  TSimulatedMoves(const TSimulatedMoves&) = delete;
  TSimulatedMoves& operator=(const TSimulatedMoves&) = delete;

  // Ends request `requestId` with `value` (byteCount bytes) stored at `done`.
  void Schedule(Clock::time_point done, std::string device, std::string field, const void* value,
                int32_t byteCount, int32_t arrayIdx, int32_t requestId);
  // Ends every pending move at once (the library's end, a database loaded afresh).
  void FinishAll();

 private:
  struct TMove {
    Clock::time_point Done;
    std::string Device, Field;
    std::vector<uint8_t> Value;
    int32_t ArrayIdx = -1;
    int32_t RequestId = 0;
  };
  void Run();
  static void Finish(const TMove& move);

  std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TMove> FMoves;  // under FLock
  bool FStop = false;         // under FLock
  std::thread FThread;        // started by the first move
};

}  // namespace dvdc
