#pragma once
// What the analysis windows share without a window: the raw-data check of a data object before
// its windows open, the raw-data files it was computed from, the test for a measurement with the
// 23-element detector array, the area an image or line covers, the overview-update hook, the
// reason of the last failed start and the "Analyses" log source.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsk {

class TVMRAnalysisResult;
class TVMRObject;

// Set by the measurement GUI at start-up; empty until then.
using TUpdateOverviewProc = std::function<void(TVMRAnalysisResult* Result)>;
extern TUpdateOverviewProc OnUpdateOverview;
// Calls OnUpdateOverview with the result when it is set.
void DoUpdateOverview(TVMRAnalysisResult* Result);

// The reason of the last failed start, read after a start answered 2.
std::string& AnalysisStartError();

// The handle of the "Analyses" log source (registered on first use; 0 without the library).
uint64_t AnalysesLogSource();

// The raw-data files the object was computed from, depth first in list order, each once; the
// sources of a raw-data file are not searched.
std::vector<TVMRObject*> GetRawDataSources(TVMRObject* Obj);

// The raw-data check: the object's own raw-data files (itself when it is one, else its raw-data
// sources) each with a valid seal and written by this program. Empty when they pass, else the
// text of the first failure ("Invalid Data file (ErrorCode = n)"). A foreign raw file elsewhere
// in the catalog does not concern this object.
std::string RawDataFileProblem(TVMRObject* Obj);

// What the object and the objects it was computed from (each once) found damaged in their files
// while they loaded, each named by its file ("<file>: <damage>", joined by "; "); empty when
// every file was whole.
std::string StoredDataDamage(TVMRObject* Obj);

// Whether the object comes from a measurement with the 23-element detector array, with that
// detector's TCSPC channel (-1 whenever the answer is false).
bool IsISMMeasurement(TVMRObject* Obj, int32_t& DetectorChannel);

// The area an image or line object covers in sample coordinates (metres): left, top, right,
// bottom as 32-bit floats; Flag keeps the bottom of an XZ or YZ image at its top.
std::array<float, 4> RectFromVMR(TVMRObject* Obj, bool Flag);

}  // namespace vsk
