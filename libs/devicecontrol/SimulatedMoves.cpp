#include "libs/devicecontrol/SimulatedMoves.h"

#include <algorithm>
#include <shared_mutex>

#include "libs/devicecontrol/Library.h"

namespace dvdc {

TSimulatedMoves::~TSimulatedMoves() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
    FMoves.clear();  // the library ends: nobody waits for them any more
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TSimulatedMoves::Schedule(Clock::time_point done, std::string device, std::string field,
                               const void* value, int32_t byteCount, int32_t arrayIdx, int32_t requestId) {
  TMove move{done, std::move(device), std::move(field), {}, arrayIdx, requestId};
  const auto* bytes = static_cast<const uint8_t*>(value);
  move.Value.assign(bytes, bytes + std::max(byteCount, 0));
  {
    std::lock_guard lock(FLock);
    if (FStop) return;
    FMoves.push_back(std::move(move));
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  }
  FWake.notify_all();
}

void TSimulatedMoves::FinishAll() {
  std::vector<TMove> moves;
  {
    std::lock_guard lock(FLock);
    moves.swap(FMoves);
  }
  for (const TMove& move : moves) Finish(move);
}

void TSimulatedMoves::Run() {
  std::unique_lock lock(FLock);
  while (!FStop) {
    if (FMoves.empty()) {
      FWake.wait(lock);
      continue;
    }
    auto next = std::min_element(FMoves.begin(), FMoves.end(),
                                 [](const TMove& a, const TMove& b) { return a.Done < b.Done; });
    if (Clock::now() < next->Done) {
      // A copy: the wait lets Schedule in, whose push_back may move the list under `next`.
      const Clock::time_point due = next->Done;
      FWake.wait_until(lock, due);
      continue;
    }
    TMove move = std::move(*next);
    FMoves.erase(next);
    lock.unlock();
    Finish(move);
    lock.lock();
  }
}

void TSimulatedMoves::Finish(const TMove& move) {
  TLibrary& lib = Lib();
  std::shared_lock model(lib.Model.Lock());
  TDeviceEntry* device = lib.Model.List().GetDeviceByName(move.Device);
  TFieldEntry* field = device != nullptr ? device->GetFieldByName(move.Field) : nullptr;
  if (field == nullptr) {
    lib.Requests.FinishRequest(move.RequestId);
    return;
  }
  device->ValueFromDevice(*field, move.Value.data(), static_cast<int32_t>(move.Value.size()), move.ArrayIdx,
                          move.RequestId);
}

}  // namespace dvdc
