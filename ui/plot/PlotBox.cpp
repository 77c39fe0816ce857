/*
 * Holds the state that all plots share, the log hook and the colouring lock, beside the background
 * colour.
 */
#include "ui/plot/PlotBox.h"

namespace vsk {

TColor PlotBackgroundColor() {
  return IntermediateColor(clBlack, StyleColors().Panel, 0.35);
}

namespace plotbox {

TPlotLogOutput OnLogOutput;

void LogOutput(int32_t Level, std::string_view Text) {
  // An unset hook is an empty std::function, and calling that would throw.
  if (OnLogOutput) OnLogOutput(Level, std::string(Text));
}

void LogDebug(std::string_view Text) {
  LogOutput(3, Text);
}

void LogWarning(std::string_view Text) {
  LogOutput(1, Text);
}

std::mutex& GPUClrCritSec() {
  static std::mutex lock;
  return lock;
}

}  // namespace plotbox

}  // namespace vsk
