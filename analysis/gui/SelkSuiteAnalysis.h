#pragma once
// The two analyses done outside this program, by the maker's add-on programs: lifetime results
// prepared for the FLIM add-on ("SelkFLIM") and correlation results prepared for the FCS add-on
// ("SelkFCS"). Opening such a result opens no window: its data file is handed to the program.

#include "analysis/gui/AnalysisBaseForm.h"

namespace vsk {

// Class-level answers only; no instance exists.
TExternalAnalysisBaseClass SelkFLIMAnalysisClass();
TExternalAnalysisBaseClass SelkFCSAnalysisClass();

// Makes both known to the registry of external analyses, the FLIM one first (module start-up).
void RegisterSelkSuiteAnalyses();

}  // namespace vsk
