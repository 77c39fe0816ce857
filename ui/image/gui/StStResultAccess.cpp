/*
 * Gives the steady-state windows one set of calls for two result families, with the FRET flag
 * choosing the family each time. The object's runtime class is tested first, and the static casts
 * to the concrete offline classes depend on that test. Objects that do not fit are passed over
 * quietly, with null, false or default values as the answer.
 */
#include "ui/image/gui/StStResultAccess.h"

#include "analysis/AnalysisSupport.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

// Classes derived from the online or offline form count as that form, since the test is
// InheritsFrom and not an exact match.
TStStResultForm StStResultForm(TVMRObject* Obj, bool FRET) {
  if (!Obj) return ssfNone;
  if (FRET) {
    if (Obj->InheritsFrom(TVMROnlineFRET::StaticClass())) return ssfOnline;
    if (Obj->InheritsFrom(TVMROfflineFRETResult::StaticClass())) return ssfOffline;
    return ssfNone;
  }
  if (Obj->InheritsFrom(TVMROnlineAnisotropy::StaticClass())) return ssfOnline;
  if (Obj->InheritsFrom(TVMROfflineAnisotropyResult::StaticClass())) return ssfOffline;
  return ssfNone;
}

bool IsStStResult(TVMRObject* Obj, bool FRET) {
  return Obj && Obj->InheritsFrom(FRET ? TVMRFRETResult::StaticClass() : TVMRAnisotropyResult::StaticClass());
}

TVMRImagePixValue* StStImage(TVMRObject* Obj, const std::string& Link) {
  if (!Obj) return nullptr;
  // The cast turns a link to some other kind of object into null.
  return dynamic_cast<TVMRImagePixValue*>(GetNamedVMR(*Obj, Link));
}

void SetStStImage(TVMRObject* Obj, const std::string& Link, TVMRObject* Image) {
  // As a null image is ignored, an existing link cannot be removed this way.
  if (Obj && Image) SetNamedVMR(*Obj, Link, Image);
}

TVMRObject* NewStStOfflineResult(TVMRCatalog& Catalog, bool FRET) {
  if (FRET) return Catalog.NewObject<TVMROfflineFRETResult>();
  return Catalog.NewObject<TVMROfflineAnisotropyResult>();
}

bool SaveStStResult(TVMRObject* Obj, bool FRET) {
  // The family test also rejects null before the object is used, and the overview hears of the
  // result only after its file is written.
  if (!IsStStResult(Obj, FRET) || !Obj->SaveToFile()) return false;
  DoUpdateOverview(static_cast<TVMRAnalysisResult*>(Obj));
  return true;
}

void SetStStCorrections(TVMRObject* Obj, bool FRET, const TStStCorrections& V) {
  // The casts below are valid only because this test used the same FRET flag.
  if (StStResultForm(Obj, FRET) != ssfOffline) return;
  if (FRET) {
    auto* r = static_cast<TVMROfflineFRETResult*>(Obj);
    r->SetBkgrIntensAcc(V.Bkgr1);
    r->SetBkgrIntensDon(V.Bkgr2);
    r->SetCrossTalk(V.Value1);
    r->SetDirectExc(V.Value2);
    r->SetGammaStSt(V.Value3);
  } else {
    auto* r = static_cast<TVMROfflineAnisotropyResult*>(Obj);
    r->SetBkgrIntensPara(V.Bkgr1);
    r->SetBkgrIntensPerp(V.Bkgr2);
    r->SetGFactor(V.Value1);
    r->SetCorrL1(V.Value2);
    r->SetCorrL2(V.Value3);
  }
}

TStStCorrections StStCorrections(TVMRObject* Obj, bool FRET) {
  TStStCorrections v;
  // The zeros returned here look the same as a result that stores zeros, so callers who must tell
  // them apart should ask StStResultForm.
  if (StStResultForm(Obj, FRET) != ssfOffline) return v;
  if (FRET) {
    auto* r = static_cast<TVMROfflineFRETResult*>(Obj);
    // Positional, and the mirror of SetStStCorrections: change the order in both or in neither.
    v = {r->GetBkgrIntensAcc(), r->GetBkgrIntensDon(), r->GetCrossTalk(), r->GetDirectExc(),
         r->GetGammaStSt()};
  } else {
    auto* r = static_cast<TVMROfflineAnisotropyResult*>(Obj);
    v = {r->GetBkgrIntensPara(), r->GetBkgrIntensPerp(), r->GetGFactor(), r->GetCorrL1(), r->GetCorrL2()};
  }
  return v;
}

void SetStStHistoRanges(TVMRObject* Obj, const std::vector<std::string>& Names,
                        const std::vector<double>& Values) {
  if (auto* r = dynamic_cast<TVMRImageResult*>(Obj)) r->SetHistoSelMinMax(Names, Values);
}

void StStHistoRanges(TVMRObject* Obj, const std::vector<std::string>& Names,
                     const std::vector<double*>& Targets) {
  // For an object that is not an image result the targets keep what the caller put there, so set
  // defaults before calling.
  if (auto* r = dynamic_cast<TVMRImageResult*>(Obj)) r->GetHistoSelMinMax(Names, Targets);
}

}  // namespace vsk
