#pragma once
// What the benchmarks of the imaging analysis windows (FLIM, lifetime FRET) share: the program's
// colour tables and the GUI thread as the fitters' end events expect it, and a wait until the
// window takes input again.

#include <QApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <string>

#include "analysis/gui/AnalysisBaseForm.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/ProgressPanel.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"

namespace vsk::bench {

inline void ReadyImagingWindows() {
  static const bool ready = [] {
    MakeColors(0);
    // The fits' ends on the GUI thread, as the program's start hands them over.
    InstallWorkerHandOver();
    TAnalysisImagingBaseForm::ShowMessage() = [](const std::string&) {};
    return true;
  }();
  (void)ready;
}

// The GUI thread runs until the window takes input again; false after ten minutes. TWindow has
// the imaging windows' fitter starter and node states.
template <class TWindow>
bool WaitIdle(TWindow& w) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  auto idle = [&w] {
    return w.isEnabled() && w.FFitterStarter->GetIsFinished() && w.NodeStatus("PHASOR") != csRunning &&
           ProgressThreadList().empty();
  };
  while (!idle() && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents();
    TGlobalProgTimer::Instance().Tick();
    QThread::msleep(1);
  }
  return idle();
}

}  // namespace vsk::bench
