#pragma once
// The export dialog of exporting controls (foundation/ExportItems.h) and the listing of every
// export handler of the program for diagnostics.

#include <string>

#include "foundation/ExportItems.h"

class QWidget;

namespace vsk {

// A save dialog offering the formats that have a handler (nothing happens when none has one),
// with the first item's extension as default and a question before overwriting. When the user
// confirms, `fileName` becomes the chosen name and every handler of an item with that very
// extension is called with the control as sender. True when the user confirmed.
bool ExportViaTExportItems(IExportingControl& control, std::string& fileName, QWidget* parent = nullptr);

// One line per item of every registered exporting control (lines separated by CR LF): the path
// of the control through its parents up to its window, and whether the item is implemented
// ("DONE|… (implemented)"), switched off ("DONE|… (disabled)") or still to do ("TODO|…").
std::string ListExportHandlers();

}  // namespace vsk
