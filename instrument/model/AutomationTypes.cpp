/*
 * Holds the paths and background colour shared by the block-diagram model, and the waiting loop
 * that keeps windows responsive.
 */
#include "instrument/model/AutomationTypes.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace vsk {

std::string GConfigFilePath;
std::string GImagePath;
TColor BdBgColor = 0x808080;

void SetBdBgColor(TColor Color) {
  BdBgColor = Color;
}

void ClearModelPaths() {
  GConfigFilePath.clear();
  GImagePath.clear();
}

const TGUIWait& RealGUIWait() {
  static const TGUIWait wait{
      [] {
        using namespace std::chrono;
        // The steady clock does not jump when the system time is changed, so elapsed times stay
        // correct.
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
      },
      [](uint32_t ms) {
        // Without an application object the wait only sleeps.
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }};
  return wait;
}

void GUISleep(uint32_t Milliseconds, const TGUIWait& Wait) {
  const uint64_t start = Wait.TickCount();
  // With exact 25 ms rounds, a wait of 100 ms ends at 125, because 100 <= 100 still asks for
  // another round.
  do {
    Wait.ProcessAndSleep(25);
  } while (Wait.TickCount() - start <= Milliseconds);
}

}  // namespace vsk
