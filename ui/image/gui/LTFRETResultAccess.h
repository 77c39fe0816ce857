#pragma once
// What the lifetime-FRET analysis window reads and writes of a lifetime-FRET result. The result
// classes' headers share record names with the viewer's, so the window reaches them only through
// these calls.

#include <cstdint>
#include <string>

namespace vsk {

class TVMRCatalog;
class TVMRImagePixValue;
class TVMRObject;

// A lifetime-FRET result of any kind (the live one and the stored analysis).
bool IsLTFRETResult(TVMRObject* Obj);
// An analysis this window stored.
bool IsOfflineLTFRETResult(TVMRObject* Obj);
// The linked intensity and FRET-efficiency images; null for another class or a missing link.
TVMRImagePixValue* LTFRETResultIntensity(TVMRObject* Obj);
TVMRImagePixValue* LTFRETResultEfficiency(TVMRObject* Obj);

// A new stored analysis of the catalog.
TVMRObject* NewOfflineLTFRETResult(TVMRCatalog& Catalog);
// The fit settings of a stored analysis; nothing for an object of another class.
void SetOfflineLTFRETFit(TVMRObject* Obj, const std::string& FitterMethod, int32_t DonorIdx, bool LTOn,
                         int32_t QuDonorIdx, bool PositiveAmps);
// A histogram range of a stored analysis; false for another class or a range never stored.
bool OfflineLTFRETRange(TVMRObject* Obj, const std::string& Name, double& Lower, double& Upper);
void SetOfflineLTFRETRange(TVMRObject* Obj, const std::string& Name, double Lower, double Upper);
void SetLTFRETResultPhasor(TVMRObject* Obj, bool IntensWeighted, int32_t Harmonics);
// Writes the result to its file and hands it to the overview; false (with the object's last
// error) when the file could not be written.
bool SaveLTFRETResult(TVMRObject* Obj);

}  // namespace vsk
