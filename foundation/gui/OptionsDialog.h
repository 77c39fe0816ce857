#pragma once
// The generic options dialog: a handful of named check boxes, integer and float values described
// by option lines (foundation/OptionsResults.h), with OK and Cancel.

#include <QString>

#include "foundation/OptionsResults.h"

class QWidget;

namespace vsk {

// Shows the dialog modally and returns true for OK. Results get one entry per line with caption
// and type before the dialog opens; the values only after OK (Cancel keeps the values held
// before, new entries stay empty). A line that cannot be read is logged and nothing is shown.
bool ExecuteOptionsDialog(const QString& title, const QStringList& options, TOptionsResults& results,
                          QWidget* popupParent = nullptr);

}  // namespace vsk
