/*
 * Keeps a fitted curve in memory as arrays and fields and moves them to and from named tags when
 * the object is saved or loaded. Getters of loaded state call EnsureLoaded first, while the point
 * setters write straight to memory. Saving turns the fields into tags and calls the base class
 * last; loading calls the base class first, because the residuals, the mask and the instrument
 * response must match its point count. The model data container follows the same order with a mask
 * of its own and a link to a fitted curve.
 */
#include "data/VMRFittedCurve.h"

#include <algorithm>
#include <cmath>

#include "data/IndexedValues.h"

namespace vsk {

using detail::InRange;
using detail::PutAt;
using detail::ValueAt;

VSK_DEFINE_VMR_CLASS(TVMRFittedCurve, TVMRCurve, "FittedCurve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRFittedCurveIRF, TVMRFittedCurve, "FittedCurveIRF", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRModelDataContainer, TVMRObject, "ModelDataContainer", ".dvdat", "DVDATA", "Object")

// --- TVMRFittedCurve ---------------------------------------------------------------------

void TVMRFittedCurve::SetNumPoints(int32_t value) {
  // The base call has to come first, since the residuals and the mask take their length from
  // FCurveData. Mask points added here start at 0, so they count as left out of the fit until
  // SetMaskPoint sets them.
  TVMRCurve::SetNumPoints(value);
  FResidual.resize(FCurveData.size());
  FDecayMask.resize(FCurveData.size());
}

// The list keeps ownership: the pointer is valid only until SetFitParam replaces or removes that
// parameter. If two parameters share an identifier, the earlier one is returned.
TFitParam* TVMRFittedCurve::GetFitParam(std::string_view ident) {
  EnsureLoaded();
  for (const auto& param : FFitParams)
    if (param->Ident == ident) return param.get();
  return nullptr;
}

// Replacing a parameter changes the indices GetFitEntry uses: replacing A in A, B, C leaves B, C,
// A. A null value only removes the match and returns null. Later lookups go by the identifier
// inside the new value, not by the one passed here.
TFitParam* TVMRFittedCurve::SetFitParam(std::string_view ident, std::unique_ptr<TFitParam> value) {
  const auto found =
      std::find_if(FFitParams.begin(), FFitParams.end(), [&](const auto& p) { return p->Ident == ident; });
  if (found != FFitParams.end()) FFitParams.erase(found);
  if (!value) return nullptr;
  FFitParams.push_back(std::move(value));
  return FFitParams.back().get();
}

TFitParam* TVMRFittedCurve::GetFitEntry(int32_t idx) {
  EnsureLoaded();
  return InRange(FFitParams, idx) ? FFitParams[static_cast<size_t>(idx)].get() : nullptr;
}

int32_t TVMRFittedCurve::GetFitParamCount() {
  EnsureLoaded();
  return static_cast<int32_t>(FFitParams.size());
}

double TVMRFittedCurve::GetResidualPoint(int32_t idx) {
  EnsureLoaded();
  return ValueAt(FResidual, idx);
}

void TVMRFittedCurve::SetResidualPoint(int32_t idx, double value) {
  PutAt(FResidual, idx, value);
}

bool TVMRFittedCurve::GetMaskPoint(int32_t idx) {
  EnsureLoaded();
  // The range test comes first, so an empty mask is never indexed and each of its points reads as
  // used.
  return !InRange(FDecayMask, idx) || FDecayMask[static_cast<size_t>(idx)] != 0;
}

void TVMRFittedCurve::SetMaskPoint(int32_t idx, bool value) {
  // An index outside the mask is ignored; the mask grows only through SetNumPoints or a load.
  if (InRange(FDecayMask, idx)) FDecayMask[static_cast<size_t>(idx)] = value ? 1 : 0;
}

TVMRCurve* TVMRFittedCurve::GetRawCurve() {
  EnsureLoaded();
  if (!Catalog()) return nullptr;
  // The curve is looked up again on each call, by the cached GUID first and then by the one in the
  // stored parameter. The cache is filled only after a successful lookup, so a curve the catalog
  // cannot deliver now is tried again next time.
  if (!FRawCurve.IsNull())
    if (TVMRCurve* cached = Catalog()->GetVMRObjectAs<TVMRCurve>(FRawCurve)) return cached;
  TGUID guid;
  if (!GetParameterAsGUID("VMRFitRawCurve", guid)) return nullptr;
  TVMRCurve* curve = Catalog()->GetVMRObjectAs<TVMRCurve>(guid);
  if (curve) FRawCurve = guid;
  return curve;
}

void TVMRFittedCurve::SetRawCurve(TVMRCurve* curve) {
  // Passing null leaves an existing link as it is; it does not clear it.
  if (!curve) return;
  SetParameter("VMRFitRawCurve", -1, htWideString, GUIDToString(curve->GUID()));
  AddNewSource(curve);
  FRawCurve = curve->GUID();
}

int32_t TVMRFittedCurve::GetFitModelParams(int32_t idx) {
  // Model parameters have no field in this class. Each is a tag with its own index, read and
  // written directly, so SaveToStream does not handle them.
  return static_cast<int32_t>(ReadInt("VMRModelParameter", idx, false));
}

void TVMRFittedCurve::SetFitModelParams(int32_t idx, int32_t value) {
  SetParameter("VMRModelParameter", idx, htInt8, value);
}

double TVMRFittedCurve::GetChi2() {
  EnsureLoaded();
  return FChi2;
}

bool TVMRFittedCurve::GetIsCalculated() {
  EnsureLoaded();
  return FIsCalculated;
}

bool TVMRFittedCurve::GetIsPlotted() {
  EnsureLoaded();
  return FIsPlotted;
}

int32_t TVMRFittedCurve::GetFVersion() {
  EnsureLoaded();
  return FFitterVersion;
}

bool TVMRFittedCurve::SaveToStream(TFile& file) {
  SetParameter("VMRFitVersion", -1, htInt8, FFitterVersion);
  // A failure here ends the save before the base class is reached.
  if (!StoreFloatArray("VMRCurveResidual", -1, FResidual) || !StoreBlob("VMRCurveIRFMask", -1, FDecayMask))
    return false;
  SetParameter("VMRFitChi2", -1, htFloat8, FChi2);
  // The load compares this number with the count of stored "VMRFitValue" tags and follows the tags
  // if they disagree.
  SetParameter("VMRFitParamCount", -1, htInt8, static_cast<int64_t>(FFitParams.size()));
  SetParameter("VMRFitCurveIsCalculated", -1, htBool8, FIsCalculated);
  SetParameter("VMRFitCurveIsPlotted", -1, htBool8, FIsPlotted);
  // Flags and limits are stored only where they hold.
  for (size_t i = 0; i < FFitParams.size(); ++i) {
    const TFitParam& p = *FFitParams[i];
    const auto k = static_cast<int32_t>(i);
    SetParameter("VMRFitIdent", k, htWideString, p.Ident);
    SetParameter("VMRFitUnit", k, htWideString, p.VUnit);
    SetParameter("VMRFitPrefix", k, htWideString, p.VPrefix);
    SetParameter("VMRFitOOm", k, htFloat8, p.OOm);
    SetParameter("VMRFitValue", k, htFloat8, p.Value);
    SetParameter("VMRFitColor", k, htInt8, p.Color);
    SetParameter("VMRFitStDev", k, htFloat8, p.StdDev);
    // Stored when false as well, unlike the flags below. A missing tag loads with the value of
    // ISFitted, so a fitted parameter that is free would come back as fixed if its false were left
    // out.
    SetParameter("VMRFitIsFixed", k, htBool8, p.IsFixed);
    SetOrRemoveParameter("VMRFitIsFitted", k, p.ISFitted, htBool8, true);
    SetOrRemoveParameter("VMRFitIsGlobal", k, p.IsGlobal, htBool8, true);
    SetOrRemoveParameter("VMRFitIsPlotted", k, p.ISPlotted, htBool8, true);
    // A limit survives a save only on a fitted parameter, and the load reads limits under the same
    // condition. Dropping the tag matters because its mere presence is what sets HasLowerRange or
    // HasUpperRange.
    SetOrRemoveParameter("VMRFitLowerRange", k, p.ISFitted && p.HasLowerRange, htFloat8, p.LowerRange);
    SetOrRemoveParameter("VMRFitUpperRange", k, p.ISFitted && p.HasUpperRange, htFloat8, p.UpperRange);
  }
  return TVMRCurve::SaveToStream(file);
}

bool TVMRFittedCurve::LoadFromStream(TFile& file) {
  // The base class restores the points, and their number n decides how many residuals and mask
  // values are required below.
  if (!TVMRCurve::LoadFromStream(file)) return false;
  const auto n = static_cast<int64_t>(FCurveData.size());
  FFitterVersion = static_cast<int32_t>(OwnInt("VMRFitVersion"));
  if (n > 0 && !ReadFloatArray("VMRCurveResidual", -1, n, FResidual)) return false;
  // Missing residuals end the load at once, but a bad mask does not: the parameters are still read
  // and only the result becomes false.
  bool ok = true;
  if (n > 0) {
    const auto* mask = OwnTagAs<TBinaryBlob>("VMRCurveIRFMask");
    if (!mask) {
      Fail(3, ".LoadFromStream: ", "Tag \"VMRCurveIRFMask\" not found");
      ok = false;
    } else if (mask->Count() < n || static_cast<int64_t>(mask->Bytes().size()) < n) {
      Fail(3,
           ".LoadFromStream: ", "Tag \"VMRCurveIRFMask\" holds fewer than " + std::to_string(n) + " values");
      ok = false;
    } else {
      // Too many values are tolerated, too few are not. For a curve of 1000 points, 1200 mask
      // values are noted as damage and the first 1000 used, while 900 make the load return false.
      if (mask->Count() > n)
        NoteDamage("\"VMRCurveIRFMask\" holds " + std::to_string(mask->Count()) + " values, more than the " +
                   std::to_string(n) + " points of the curve; the first " + std::to_string(n) + " are read");
      FDecayMask.assign(mask->Bytes().begin(), mask->Bytes().begin() + n);
    }
  }
  // Without a stored value the present chi-square is kept.
  FChi2 = OwnFloat("VMRFitChi2", -1, FChi2);
  // Every parameter keeps its value: a count the values contradict gives way to them.
  const int64_t stated = OwnInt("VMRFitParamCount"), count = OwnIndexedCount("VMRFitValue");
  if (stated != count)
    NoteDamage("it counts " + std::to_string(stated) + " fit parameters in \"VMRFitParamCount\", but holds " +
               std::to_string(count) + " (\"VMRFitValue\"); the " + std::to_string(count) +
               " stored are read");
  FIsCalculated = OwnBool("VMRFitCurveIsCalculated", -1, true);
  FIsPlotted = OwnBool("VMRFitCurveIsPlotted", -1, true);
  for (int32_t k = 0; k < count; ++k) {
    // A missing value inside the counted range still produces a parameter, so those after it keep
    // their index.
    if (!OwnTag("VMRFitValue", k))
      NoteDamage("fit parameter " + std::to_string(k) + " is not stored (\"VMRFitValue\"); it reads as 0");
    auto p = std::make_unique<TFitParam>();
    p->Ident = OwnString("VMRFitIdent", k);
    p->VUnit = OwnString("VMRFitUnit", k);
    p->VPrefix = OwnString("VMRFitPrefix", k);
    p->OOm = OwnFloat("VMRFitOOm", k, 1);
    if (p->OOm == 0) p->OOm = 1;
    p->Value = OwnFloat("VMRFitValue", k);
    p->Color = static_cast<int32_t>(OwnInt("VMRFitColor", k, -1));
    p->StdDev = OwnFloat("VMRFitStDev", k);
    p->ISPlotted = OwnBool("VMRFitIsPlotted", k);
    p->ISFitted = OwnBool("VMRFitIsFitted", k);
    p->IsGlobal = OwnBool("VMRFitIsGlobal", k);
    // ISFitted must have been read by now, because it is the default here.
    p->IsFixed = OwnBool("VMRFitIsFixed", k, p->ISFitted);
    // The limits are told apart from absent ones by their tags, not by their value, so a stored
    // limit of 0 remains a limit.
    if (p->ISFitted) {
      const TBaseHeaderEntry* lower = OwnTag("VMRFitLowerRange", k);
      const TBaseHeaderEntry* upper = OwnTag("VMRFitUpperRange", k);
      p->HasLowerRange = lower != nullptr;
      p->LowerRange = lower ? lower->GetAsFloat() : 0;
      p->HasUpperRange = upper != nullptr;
      p->UpperRange = upper ? upper->GetAsFloat() : 0;
    }
    FFitParams.push_back(std::move(p));
  }
  return ok;
}

// --- TVMRFittedCurveIRF ------------------------------------------------------------------

void TVMRFittedCurveIRF::SetNumPoints(int32_t value) {
  // Only the response follows the point count here. The component array keeps its length until
  // SetNPSingComp or a load changes it.
  TVMRFittedCurve::SetNumPoints(value);
  FIRF.resize(FCurveData.size());
}

double TVMRFittedCurveIRF::GetIRFPoint(int32_t idx) {
  EnsureLoaded();
  return ValueAt(FIRF, idx);
}

void TVMRFittedCurveIRF::SetIRFPoint(int32_t idx, double value) {
  PutAt(FIRF, idx, value);
}

double TVMRFittedCurveIRF::GetSingComp(int32_t idx) {
  EnsureLoaded();
  return ValueAt(FSingComp, idx);
}

void TVMRFittedCurveIRF::SetSingComp(int32_t idx, double value) {
  PutAt(FSingComp, idx, value);
}

void TVMRFittedCurveIRF::SetNPSingComp(int32_t value) {
  // Takes the total over all components, not the points of one; a negative value empties the
  // array.
  FSingComp.resize(static_cast<size_t>(std::max(value, 0)));
}

int32_t TVMRFittedCurveIRF::GetNumExponent() {
  EnsureLoaded();
  return FNumExponent;
}

int32_t TVMRFittedCurveIRF::GetIRFModel() {
  EnsureLoaded();
  return FIRFModel;
}

double TVMRFittedCurveIRF::GetIRFScale() {
  EnsureLoaded();
  return FIRFScale;
}

double TVMRFittedCurveIRF::GetResolution() {
  EnsureLoaded();
  return ReadFloat("MeasDesc_Resolution", -1, true);
}

bool TVMRFittedCurveIRF::SaveToStream(TFile& file) {
  // These tags are set before the base call because that call goes on to write the object.
  if (!StoreFloatArray("VMRCurveIRF", -1, FIRF) || !StoreFloatArray("VMRCurveSingComp", -1, FSingComp))
    return false;
  SetParameter("VMRIRFModel", -1, htInt8, FIRFModel);
  SetParameter("VMRIRFScale", -1, htFloat8, FIRFScale);
  SetParameter("VMRIRFNumExponent", -1, htInt8, FNumExponent);
  return TVMRFittedCurve::SaveToStream(file);
}

bool TVMRFittedCurveIRF::LoadFromStream(TFile& file) {
  if (!TVMRFittedCurve::LoadFromStream(file)) return false;
  const auto n = static_cast<int64_t>(FCurveData.size());
  if (n > 0 && !ReadFloatArray("VMRCurveIRF", -1, n, FIRF)) return false;
  const int64_t numExponent = OwnInt("VMRIRFNumExponent");
  // The upper bound keeps the number of exponents plus one within 32 bits, and the lower one keeps
  // the component count from going negative.
  if (numExponent < 0 || numExponent > INT32_MAX - 1) {
    Fail(3, ".LoadFromStream: ", "Number of exponents " + std::to_string(numExponent) + " is impossible");
    return false;
  }
  FNumExponent = static_cast<int32_t>(numExponent);
  // There is one block of n values more than there are exponents: 256 points and 3 exponents take
  // 4 × 256 = 1024 values, with the last block starting at index 768.
  const int64_t components = n * (numExponent + 1);
  if (n > 0 && FNumExponent > 0) {
    if (!ReadFloatArray("VMRCurveSingComp", -1, components, FSingComp)) return false;
  } else {
    // Without exponents the array is still sized and filled with zeros, one block of n values, so
    // GetSingComp has points to return. Stored values are not required in this case.
    FSingComp.assign(static_cast<size_t>(components), 0.0);
    if (const auto* stored = OwnTagAs<TFloatArray>("VMRCurveSingComp");
        stored && stored->Count() > components)
      NoteDamage("\"VMRCurveSingComp\" holds " + std::to_string(stored->Count()) + " values, but the " +
                 std::to_string(numExponent) + " exponents of \"VMRIRFNumExponent\" take none of them");
  }
  // A missing tag gives -1, the same value a new object starts with.
  FIRFModel = static_cast<int32_t>(OwnInt("VMRIRFModel", -1, -1));
  FIRFScale = OwnFloat("VMRIRFScale");
  return true;
}

// --- TVMRModelDataContainer --------------------------------------------------------------

std::vector<int32_t> TVMRModelDataContainer::GetDecayMask() {
  EnsureLoaded();
  // The mask is held as doubles, the form in which it is stored. Each call builds a new rounded
  // copy, so a loop over the points should fetch it once.
  std::vector<int32_t> mask(FDecayMask.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<int32_t>(SafeRound(FDecayMask[i]));
  return mask;
}

void TVMRModelDataContainer::SetDecayMask(std::span<const double> values) {
  // Without this, the EnsureLoaded in GetDecayMask could read the stored mask over the one set
  // here.
  SetDataStatus(dsLoaded);
  FDecayMask.assign(values.begin(), values.end());
}

bool TVMRModelDataContainer::HasFixedLT() {
  EnsureLoaded();
  return ReadBool("HasFixedLT", -1, true);
}

int32_t TVMRModelDataContainer::PixelBinning() {
  EnsureLoaded();
  return static_cast<int32_t>(ReadInt("PixelBinning", -1, true));
}

int32_t TVMRModelDataContainer::SmallAnaID() {
  EnsureLoaded();
  return static_cast<int32_t>(ReadInt("SmallAnaID", -1, true));
}

TVMRFittedCurveIRF* TVMRModelDataContainer::GetFitCurve() {
  return FVMRFittedCurveIRF.Get(*this, "FittedCurveIRF");
}

void TVMRModelDataContainer::SetFitCurve(TVMRFittedCurveIRF* curve) {
  FVMRFittedCurveIRF.Set(*this, "FittedCurveIRF", curve);
}

bool TVMRModelDataContainer::SaveToStream(TFile& file) {
  // The mask is stored under curve tag names: its size in "VMRCurveLength" and its values in
  // "VMRCurveX". The size is written even when it is 0, because the load refuses an object without
  // it; the values are then left out, and the load does not ask for them.
  SetParameter("VMRCurveLength", -1, htInt8, static_cast<int64_t>(FDecayMask.size()));
  if (!FDecayMask.empty() && !StoreFloatArray("VMRCurveX", -1, FDecayMask)) return false;
  return TVMRObject::SaveToStream(file);
}

bool TVMRModelDataContainer::LoadFromStream(TFile& file) {
  if (!TVMRObject::LoadFromStream(file)) return false;
  const TBaseHeaderEntry* length = OwnTag("VMRCurveLength");
  if (!length || length->GetAsInt() < 0) {
    Fail(3, ".LoadFromStream: ", "Tag \"VMRCurveLength\" not found");
    return false;
  }
  const int64_t n = length->GetAsInt();
  return n == 0 || ReadFloatArray("VMRCurveX", -1, n, FDecayMask);
}

}  // namespace vsk
