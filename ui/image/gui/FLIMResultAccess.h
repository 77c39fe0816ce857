#pragma once
// What the lifetime analysis window reads of a lifetime result. The result classes' headers
// share record names with the viewer's, so the window reaches them only through these calls.

#include <cstdint>
#include <utility>
#include <vector>

namespace vsk {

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

}  // namespace vsk
