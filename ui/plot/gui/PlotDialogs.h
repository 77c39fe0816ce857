#pragma once
// The dialogs of the plots' exports, apart from the plot classes so that the program's start-up
// can install them without them.

namespace vsk {

// The options dialog and message box of the plots' exports (plotbox::OnExportOptionsDialog and
// OnShowMessage), unless others are installed; the first plot panel calls it, the program at its
// start.
void InstallPlotDialogs();

}  // namespace vsk
