#pragma once
// The system's expert view: its own block-diagram window with the "Automation" configuration
// panel of the frames of every field of the instrument, built once after the first load that
// passes the checks. Closing it hides it; showing the system's diagram again reuses it.
// InstallInstrumentGui installs it into the system root. GUI thread only.

namespace vsk {

class TSystem;

// Builds the window and keeps it as the system root's block-diagram window, not shown yet.
void BuildExpertView(TSystem& System);

}  // namespace vsk
