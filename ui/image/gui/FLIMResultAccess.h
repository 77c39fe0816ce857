#pragma once
// What the lifetime analysis window reads of a lifetime result. The result classes' headers
// share record names with the viewer's, so the window reaches them only through these calls.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vsk {

class TClusterResult;
class TVMRCatalog;
class TVMRImagePixValue;
class TVMRObject;

bool IsFLIMResult(TVMRObject* Obj);
// A result that this window stored (or the add-on's, which derives from it).
bool IsExtSWFLIMResult(TVMRObject* Obj);
// The linked intensity and fast-lifetime images; null for another class or a missing link.
TVMRImagePixValue* FLIMResultIntensity(TVMRObject* Obj);
TVMRImagePixValue* FLIMResultFastLT(TVMRObject* Obj);
// The 23 reassignment vectors of the detector array, (x, y) in pixels.
std::vector<std::pair<double, double>> FLIMResultReassignVector(TVMRObject* Obj);

// What saving the window writes; each does nothing for an object of another class.
TVMRObject* NewExtSWFLIMResult(TVMRCatalog& Catalog);
void SetExtSWFLIMFit(TVMRObject* Obj, const std::string& FitterMethod, bool PositiveAmps, bool FreeBackground);
void SetFLIMResultPhasor(TVMRObject* Obj, bool IntensWeighted, int32_t Harmonics);
// The stored cluster result of a frame and channel, null when none.
std::unique_ptr<TClusterResult> ExtSWFLIMClusterResult(TVMRObject* Obj, int32_t F, int32_t C);
bool SetExtSWFLIMClusterResult(TVMRObject* Obj, int32_t F, int32_t C, const TClusterResult& Result);
// The detector array's vectors (pixels) and the flag that the image is a reassigned one.
void SetFLIMResultReassignment(TVMRObject* Obj, const std::vector<std::pair<double, double>>& Vectors);
// Writes the result to its file and hands it to the overview; false (with the object's last
// error) when the file could not be written.
bool SaveAnalysisResult(TVMRObject* Obj);

}  // namespace vsk
