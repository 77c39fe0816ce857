#pragma once
// The plot layer's dialogs, installed by the program: the options dialog of the text export and
// the message box of failed exports.

namespace vsk {

void InstallPlotDialogs();
void RemovePlotDialogs();

}  // namespace vsk
