#pragma once
// What the steady-state image windows read and write of intensity-FRET and anisotropy results.
// The result classes' headers share record names with the image viewer's, so the windows reach
// them only through these calls.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TVMRCatalog;
class TVMRImagePixValue;
class TVMRObject;

enum TStStResultForm : uint8_t { ssfNone, ssfOnline, ssfOffline };

// The form of a FRET (FRET true) or anisotropy result; ssfNone for any other object, also for
// a result of the family that is neither the online nor the offline form.
TStStResultForm StStResultForm(TVMRObject* Obj, bool FRET);
// The object is a FRET (or anisotropy) result of any form.
bool IsStStResult(TVMRObject* Obj, bool FRET);
// The image linked under the name; null when missing or not an image.
TVMRImagePixValue* StStImage(TVMRObject* Obj, const std::string& Link);
// Links the image under the name (nothing for a null image).
void SetStStImage(TVMRObject* Obj, const std::string& Link, TVMRObject* Image);
// A new offline result of the catalog.
TVMRObject* NewStStOfflineResult(TVMRCatalog& Catalog, bool FRET);
// Writes a result of the family to its file and hands it to the overview; false (with the
// object's last error) when the file could not be written.
bool SaveStStResult(TVMRObject* Obj, bool FRET);

// The correction settings of a saved result: backgrounds 1 and 2 (acceptor and donor, or
// parallel and perpendicular) and values 1 to 3 (cross talk, direct excitation and gamma, or G,
// L1 and L2). Setting does nothing for an object that is not the offline form.
struct TStStCorrections {
  int32_t Bkgr1 = 0, Bkgr2 = 0;
  double Value1 = 0, Value2 = 0, Value3 = 0;
};
void SetStStCorrections(TVMRObject* Obj, bool FRET, const TStStCorrections& Values);
TStStCorrections StStCorrections(TVMRObject* Obj, bool FRET);

// "HistSel_" + name with index 0 the minimum and 1 the maximum, per name.
void SetStStHistoRanges(TVMRObject* Obj, const std::vector<std::string>& Names,
                        const std::vector<double>& Values);
// The stored values go into the targets; targets of ranges never stored keep theirs.
void StStHistoRanges(TVMRObject* Obj, const std::vector<std::string>& Names,
                     const std::vector<double*>& Targets);

}  // namespace vsk
