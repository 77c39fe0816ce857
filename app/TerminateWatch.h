#pragma once
// The terminate signals (SIGTERM, SIGINT, SIGHUP: the session or the service manager ends the
// program) caught from the first line of the program on, and a thread of their own that waits
// for them: what must happen at once (the instrument made safe) runs there, whatever the GUI
// thread is doing, and the rest of the end is handed to the GUI thread. A signal that comes
// before the thread starts waits for it.

#include <chrono>
#include <functional>
#include <thread>

namespace vsk {

class TTerminateWatch {
 public:
  TTerminateWatch() = default;
  ~TTerminateWatch();
  TTerminateWatch(const TTerminateWatch&) = delete;
  TTerminateWatch& operator=(const TTerminateWatch&) = delete;

  // Installs the handlers (they only write the signal's number into a pipe). False when the
  // pipe could not be made; the signals then end the program as they do any other.
  static bool CatchSignals();
  // The program's end has begun (its saves are still to come): from now on a signal ends
  // nothing, unless the end has already taken `Patience`; then it ends the program at once (the
  // first signal made the instrument safe, and every save replaces its file whole or not at all).
  static void EnterEnd(std::chrono::milliseconds Patience);
  // Gives the signals their default action back.
  static void ReleaseSignals();

  // Starts the thread; OnSignal runs on it for every signal, with its number.
  void Start(std::function<void(int Signal)> OnSignal);
  // Ends and joins the thread (a signal being handled is handled to its end first).
  void Stop();

 private:
  std::thread FThread;
  int FStop[2] = {-1, -1};
};

}  // namespace vsk
