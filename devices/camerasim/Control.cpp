// The control calls of CameraSimControl.h, the same in both simulated libraries.

#include <algorithm>
#include <cstring>

#include "devices/camerasim/CameraSimControl.h"
#include "devices/camerasim/Simulator.h"
#include "libs/simbench/SimBench.h"

namespace {

// Hands the control calls to the library's one simulator: apart from the watch calls, which go to
// the bench, each takes the simulator's mutex, calls its counterpart there and returns the result,
// so that a test can steer the cameras while other threads use them. Texts leave through CopyOut,
// which counts the closing zero in the size ("86" needs 3 bytes) and writes nothing into a buffer
// that is too small; TextOut puts the journal's in-out length on top of it.
int32_t CopyOut(const std::string& text, char* buffer, int32_t size) {
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer == nullptr) return needed;
  if (size < needed) return -1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return needed;
}

// A text of the simulator, read under its lock, as the journal is read: with a null Buffer its
// size (closing zero included) in *Length, else copied into the *Length bytes (-1 when too small).
template <typename Read>
int32_t TextOut(Read read, char* Buffer, int32_t* Length) {
  if (Length == nullptr) return -1;
  try {
    // The whole text is built under this lock, so it is one consistent state; the journal may
    // still grow between asking for its size and fetching it.
    std::lock_guard lock(camsim::Sim().Mutex());
    const std::string text = read();
    if (Buffer == nullptr) {
      *Length = static_cast<int32_t>(text.size() + 1);
      return 0;
    }
    // The positive length from CopyOut becomes 0 here, and *Length keeps the caller's buffer size.
    return CopyOut(text, Buffer, *Length) < 0 ? -1 : 0;
  } catch (...) {
    return -1;
  }
}

// A std::string must not be built from a null pointer, so a null argument counts as an empty text.
std::string Str(const char* s) {
  return s == nullptr ? std::string() : std::string(s);
}

}  // namespace

extern "C" {

int32_t CameraSim_Configure(const char* Text, char* Error, int32_t ErrorSize) {
  try {
    std::lock_guard lock(camsim::Sim().Mutex());
    std::string error;
    const int32_t r = camsim::Sim().Configure(Str(Text), error);
    if (r != 0 && Error != nullptr && ErrorSize > 0) {
      // One byte stays free for the closing zero: an ErrorSize of 10 takes at most 9 characters,
      // and a longer message is cut.
      const size_t n = std::min<size_t>(error.size(), size_t(ErrorSize) - 1);
      std::memcpy(Error, error.data(), n);
      Error[n] = '\0';
    }
    return r;
  } catch (...) {
    return -1;
  }
}

int32_t CameraSim_Reset() {
  try {
    std::lock_guard lock(camsim::Sim().Mutex());
    return camsim::Sim().Reset();
  } catch (...) {
    return -1;
  }
}

int32_t CameraSim_Set(const char* Serial, const char* Key, const char* Value) {
  try {
    std::lock_guard lock(camsim::Sim().Mutex());
    return camsim::Sim().Set(Str(Serial), Str(Key), Str(Value));
  } catch (...) {
    return -1;
  }
}

int32_t CameraSim_Get(const char* Serial, const char* Key, char* Value, int32_t Size) {
  try {
    std::lock_guard lock(camsim::Sim().Mutex());
    std::string value;
    if (camsim::Sim().Get(Str(Serial), Str(Key), value) < 0) return -1;
    // Unlike the journal calls, success is the length including the closing zero, not 0.
    return CopyOut(value, Value, Size);
  } catch (...) {
    return -1;
  }
}

int32_t CameraSim_InjectError(const char* Function, int32_t Code, int32_t Skip, int32_t Count) {
  try {
    std::lock_guard lock(camsim::Sim().Mutex());
    return camsim::Sim().InjectError(Str(Function), Code, Skip, Count);
  } catch (...) {
    return -1;
  }
}

void CameraSim_ClearFaults() {
  std::lock_guard lock(camsim::Sim().Mutex());
  camsim::Sim().ClearFaults();
}

int32_t CameraSim_GetJournal(char* Buffer, int32_t* Length) {
  return TextOut([] { return camsim::Sim().JournalText(); }, Buffer, Length);
}

void CameraSim_ClearJournal() {
  std::lock_guard lock(camsim::Sim().Mutex());
  camsim::Sim().ClearJournal();
}

// The bench keeps the watch that every simulated library of the process reports to.
void CameraSim_WatchThread() {
  SimBench_WatchThread();
}

int32_t CameraSim_GetWatchedCalls(char* Buffer, int32_t* Length) {
  return SimBench_GetWatchedCalls(Buffer, Length);
}

int64_t CameraSim_FramesDelivered() {
  std::lock_guard lock(camsim::Sim().Mutex());
  return camsim::Sim().Delivered();
}

int32_t CameraSim_FramesHeld() {
  std::lock_guard lock(camsim::Sim().Mutex());
  return static_cast<int32_t>(camsim::Sim().Frames().size());
}

}  // extern "C"
