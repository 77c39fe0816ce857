#include "app/StartupSequence.h"

#include <exception>

#include "foundation/Logging.h"

namespace vsk {

void TStartupSequence::Add(std::string Name, std::function<void()> Start, TStop Stop) {
  AddChecked(
      std::move(Name),
      [s = std::move(Start)] {
        if (s) s();
        return true;
      },
      std::move(Stop));
}

void TStartupSequence::AddChecked(std::string Name, TStart Start, TStop Stop) {
  FModules.push_back({std::move(Name), std::move(Start), std::move(Stop)});
}

bool TStartupSequence::StartAll() {
  FFailed.clear();
  while (FStarted < FModules.size()) {
    TModule& m = FModules[FStarted];
    if (OnStep) OnStep(m.Name, true);
    if (m.Start && !m.Start()) {
      FFailed = m.Name;
      return false;
    }
    ++FStarted;
  }
  return true;
}

void TStartupSequence::StopAll() {
  while (FStarted > 0) {
    TModule& m = FModules[--FStarted];
    if (OnStep) OnStep(m.Name, false);
    try {
      if (m.Stop) m.Stop();
    } catch (const std::exception& e) {
      ExceptionToLog("Shutdown of " + m.Name, e);
    }
  }
}

}  // namespace vsk
