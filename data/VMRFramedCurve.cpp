/*
 * Holds a series of curves in one object, one entry per frame with its own list of fits, under tag
 * names built from the frame number and the fit index. LoadFromStream creates the entries with
 * nothing but their frame numbers; GetEntry fills an entry through ReadEntry and ReadFit when it
 * is first asked for. SaveToStream writes only filled entries, through WriteEntry and WriteFit,
 * whose tag names and conditions have to match those of the readers. FIsLoaded on each entry links
 * the two sides.
 */
#include "data/VMRFramedCurve.h"

#include <algorithm>
#include <limits>

#include "data/IndexedValues.h"

namespace vsk {

namespace {

using detail::InRange;
// The point accessors below get their index check from these two; reading outside an array gives
// NaN.
constexpr auto At = detail::ValueAt;
constexpr auto Put = detail::PutAt;

// A negative length counts as 0. Cast directly, -1 would become the largest size_t and the resize
// would fail.
size_t Length(int32_t length) {
  return static_cast<size_t>(std::max(length, 0));
}

// The name uses the frame number, not the position in the list: the y values of frame 12 are in
// "CE12_CurveY", wherever that entry stands.
std::string EntryPrefix(int32_t frame) {
  return "CE" + std::to_string(frame) + "_";
}
// Fit 0 of frame 12 gets "CE12_0_", so its curve is in "CE12_0_FCY". The closing underscore keeps
// the number apart from the name that follows.
std::string FitPrefix(const std::string& entryPrefix, size_t fit) {
  return entryPrefix + std::to_string(fit) + "_";
}

// Returns the first match; the list still owns it.
TFitParam* FindParam(const TFitParamList& list, std::string_view ident) {
  for (const auto& p : list)
    if (p->Ident == ident) return p.get();
  return nullptr;
}

}  // namespace

VSK_DEFINE_VMR_CLASS(TVMRFramedCurve, TVMRObject, "FramedCurve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRFramedTCSPCCurve, TVMRFramedCurve, "FramedTCSPCCurve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRFramedFCSCurve, TVMRFramedCurve, "FramedFCSCurve", ".dvdat", "DVDATA", "Curve")

// --- TFramedFitEntry ---------------------------------------------------------------------

void TFramedFitEntry::SetFitCurveLength(int32_t length) {
  // Curve and residuals share one length. Points added by growing are 0, and shrinking cuts off
  // the end.
  FFitCurveX.resize(Length(length));
  FFitCurveY.resize(Length(length));
  FResidual.resize(Length(length));
}

void TFramedFitEntry::SetIRFLength(int32_t length) {
  // The response has a length of its own and may differ from the fit curve in the number of
  // points.
  FIRFX.resize(Length(length));
  FIRFY.resize(Length(length));
}

double TFramedFitEntry::GetCurveX(int32_t idx) const {
  return At(FFitCurveX, idx);
}
double TFramedFitEntry::GetCurveY(int32_t idx) const {
  return At(FFitCurveY, idx);
}
void TFramedFitEntry::SetCurveX(int32_t idx, double value) {
  Put(FFitCurveX, idx, value);
}
void TFramedFitEntry::SetCurveY(int32_t idx, double value) {
  Put(FFitCurveY, idx, value);
}
double TFramedFitEntry::Residual(int32_t idx) const {
  return At(FResidual, idx);
}
void TFramedFitEntry::SetResidual(int32_t idx, double value) {
  Put(FResidual, idx, value);
}
double TFramedFitEntry::IRFX(int32_t idx) const {
  return At(FIRFX, idx);
}
double TFramedFitEntry::IRFY(int32_t idx) const {
  return At(FIRFY, idx);
}
void TFramedFitEntry::SetIRFX(int32_t idx, double value) {
  Put(FIRFX, idx, value);
}
void TFramedFitEntry::SetIRFY(int32_t idx, double value) {
  Put(FIRFY, idx, value);
}

int32_t TFramedFitEntry::GetFitModelParams(int32_t idx) const {
  // A parameter that was never set and one set to 0 read alike.
  return InRange(FFitModelParams, idx) ? FFitModelParams[static_cast<size_t>(idx)] : 0;
}

// The list grows to reach the index: setting index 3 in an empty list leaves four entries, the
// first three 0. A negative index is ignored.
void TFramedFitEntry::SetFitModelParams(int32_t idx, int32_t value) {
  if (idx < 0) return;
  if (static_cast<size_t>(idx) >= FFitModelParams.size())
    FFitModelParams.resize(static_cast<size_t>(idx) + 1);
  FFitModelParams[static_cast<size_t>(idx)] = value;
}

TFitParam* TFramedFitEntry::GetFitParam(std::string_view ident) const {
  return FindParam(FFitParams, ident);
}

// Differs from TVMRFittedCurve::SetFitParam in two ways: it removes all parameters with that
// identifier, not just the first, and it gives the new one the identifier passed in, so
// GetFitParam finds it under that name. The new parameter goes to the end, which shifts the
// indices of FitEntry. Pointers to removed parameters become invalid, and a null value only
// removes.
TFitParam* TFramedFitEntry::SetFitParam(std::string_view ident, std::unique_ptr<TFitParam> value) {
  std::erase_if(FFitParams, [&](const auto& p) { return p->Ident == ident; });
  if (!value) return nullptr;
  value->Ident = std::string(ident);
  FFitParams.push_back(std::move(value));
  return FFitParams.back().get();
}

TFitParam* TFramedFitEntry::FitEntry(int32_t idx) const {
  return InRange(FFitParams, idx) ? FFitParams[static_cast<size_t>(idx)].get() : nullptr;
}

// --- TFramedCurveEntry -------------------------------------------------------------------

void TFramedCurveEntry::SetCurveLength(int32_t length) {
  FCurveX.resize(Length(length));
  FCurveY.resize(Length(length));
  FDecayMask.resize(Length(length));
  // The two optional arrays follow the length only while their flag is set; otherwise they stay
  // empty.
  if (FHasWeighting) FWeighting.resize(Length(length));
  if (FIsSmartBinned) FBinWidths.resize(Length(length));
}

void TFramedCurveEntry::SetHasWeighting(bool value) {
  FHasWeighting = value;
  // Switching on sizes the array to the current x values, with new weights at 0, so weights are
  // set after this call. Switching off discards them.
  FWeighting.resize(value ? FCurveX.size() : 0);
}

void TFramedCurveEntry::SetIsSmartBinned(bool value) {
  FIsSmartBinned = value;
  // Works as for the weights: with 200 points, switching on gives 200 widths, and switching off
  // leaves none.
  FBinWidths.resize(value ? FCurveX.size() : 0);
}

double TFramedCurveEntry::GetCurveX(int32_t idx) const {
  return At(FCurveX, idx);
}
double TFramedCurveEntry::GetCurveY(int32_t idx) const {
  return At(FCurveY, idx);
}
void TFramedCurveEntry::SetCurveX(int32_t idx, double value) {
  Put(FCurveX, idx, value);
}
void TFramedCurveEntry::SetCurveY(int32_t idx, double value) {
  Put(FCurveY, idx, value);
}
double TFramedCurveEntry::Weight(int32_t idx) const {
  return At(FWeighting, idx);
}
void TFramedCurveEntry::SetWeight(int32_t idx, double value) {
  Put(FWeighting, idx, value);
}
double TFramedCurveEntry::BinWidth(int32_t idx) const {
  return At(FBinWidths, idx);
}
void TFramedCurveEntry::SetBinWidth(int32_t idx, double value) {
  Put(FBinWidths, idx, value);
}

bool TFramedCurveEntry::DecayMask(int32_t idx) const {
  // Outside the mask this is false, the opposite of TVMRFittedCurve::GetMaskPoint. An entry whose
  // mask was not stored therefore reads false at each point.
  return InRange(FDecayMask, idx) && FDecayMask[static_cast<size_t>(idx)] != 0;
}

void TFramedCurveEntry::SetDecayMask(int32_t idx, bool value) {
  // The mask is kept as doubles because it is stored as a float array like the other point data.
  Put(FDecayMask, idx, value ? 1.0 : 0.0);
}

int32_t TFramedCurveEntry::AddFitEntry(std::unique_ptr<TFramedFitEntry> fit) {
  FFitEntries.push_back(std::move(fit));
  // The index returned is the one GetFitEntry takes, and also the number used in the tag names on
  // the next save.
  return static_cast<int32_t>(FFitEntries.size()) - 1;
}

TFramedFitEntry* TFramedCurveEntry::GetFitEntry(int32_t fitIdx) const {
  return InRange(FFitEntries, fitIdx) ? FFitEntries[static_cast<size_t>(fitIdx)].get() : nullptr;
}

// --- TVMRFramedCurve ---------------------------------------------------------------------

int32_t TVMRFramedCurve::FrameIdxToEntryIdx(int32_t frameIdx) {
  // Translates a frame number into a list position. With frames 5, 9 and 12 stored, frame 9 gives
  // 1 and frame 7 gives -1. If a frame occurs twice, the first entry is found.
  EnsureLoaded();
  for (size_t i = 0; i < FCurveEntries.size(); ++i)
    if (FCurveEntries[i]->FFrameIdx == frameIdx) return static_cast<int32_t>(i);
  return -1;
}

TFramedCurveEntry* TVMRFramedCurve::GetCurveEntry(int32_t frameIdx, bool createIfNotExists) {
  const int32_t idx = FrameIdxToEntryIdx(frameIdx);
  if (idx >= 0) return GetEntry(idx);
  if (!createIfNotExists) return nullptr;
  auto entry = std::make_unique<TFramedCurveEntry>(frameIdx);
  // A new entry has nothing to read, and it must count as loaded: otherwise GetEntry would try to
  // fill it from tags and SaveToStream would leave its data out.
  entry->FIsLoaded = true;
  FCurveEntries.push_back(std::move(entry));
  // The pointer survives later additions, because the list holds pointers and growing it does not
  // move the entries themselves.
  return FCurveEntries.back().get();
}

// Takes a position in the list, whereas GetCurveEntry takes a frame number. The first call for an
// entry reads its points and fits; later calls return it as it is in memory, with changes made
// since.
TFramedCurveEntry* TVMRFramedCurve::GetEntry(int32_t entryIdx) {
  EnsureLoaded();
  if (!InRange(FCurveEntries, entryIdx)) return nullptr;
  TFramedCurveEntry& entry = *FCurveEntries[static_cast<size_t>(entryIdx)];
  ReadEntry(entry);
  return &entry;
}

int32_t TVMRFramedCurve::GetNumEntries() {
  EnsureLoaded();
  // Counts without filling any entry, so asking for the number stays cheap.
  return static_cast<int32_t>(FCurveEntries.size());
}

double TVMRFramedCurve::GetResolution() {
  EnsureLoaded();
  return ReadFloat("MeasDesc_Resolution", -1, true);
}

std::vector<double> TVMRFramedCurve::TagValues(const std::string& ident, bool& present) {
  auto* array = OwnTagAs<TFloatArray>(ident);
  // Lets the caller tell a missing tag from a stored array that is empty, as both return no
  // values.
  present = array != nullptr;
  // The entry keeps the values; the tag can read them again from the file.
  return array ? array->TakeValues() : std::vector<double>{};
}

void TVMRFramedCurve::ReadEntry(TFramedCurveEntry& entry) {
  // Without this check a second call would append the fits again and overwrite changes made in
  // memory.
  if (entry.FIsLoaded) return;
  const std::string p = EntryPrefix(entry.FFrameIdx);
  bool present = false;
  entry.FCurveX = TagValues(p + "CurveX", present);
  // The x values set the length for the other point arrays. If there are none, those arrays are
  // skipped, but the fits are still read.
  const size_t length = entry.FCurveX.size();
  if (length > 0) {
    auto fill = [&](const std::string& ident, std::vector<double>& target) {
      bool found = false;
      std::vector<double> values = TagValues(ident, found);
      if (found) {
        // Brings the array to the length of x: with 100 x values, 90 stored y values get ten zeros
        // at the end, and 110 lose the last ten.
        values.resize(length);
        target = std::move(values);
      }
      return found;
    };
    // Points without a stored y read NaN, as points out of range do; held as values, so that a
    // save writes them as they read instead of an empty array that reads back as zeros.
    if (!fill(p + "CurveY", entry.FCurveY))
      entry.FCurveY.assign(length, std::numeric_limits<double>::quiet_NaN());
    // The result is not needed here: a mask that is not stored stays empty, which DecayMask reads
    // as false.
    fill(p + "DecayMask", entry.FDecayMask);
    // There is no separate flag tag for weights or bin widths; finding the array is what sets the
    // flag.
    entry.FHasWeighting = fill(p + "Weight", entry.FWeighting);
    entry.FIsSmartBinned = fill(p + "BinWidth", entry.FBinWidths);
  }
  const int64_t count = BoundedCount(OwnInt(p + "Fits"));
  // Fits are numbered from 0 without gaps, as WriteEntry writes them.
  for (int64_t k = 0; k < count; ++k) {
    auto fit = std::make_unique<TFramedFitEntry>();
    ReadFit(FitPrefix(p, static_cast<size_t>(k)), *fit);
    entry.FFitEntries.push_back(std::move(fit));
  }
  entry.FIsLoaded = true;
}

void TVMRFramedCurve::ReadFit(const std::string& q, TFramedFitEntry& fit) {
  bool present = false;
  fit.FFitClassname = OwnString(q + "FCN");
  const int64_t modelParams = BoundedCount(OwnInt(q + "FMPC"));
  fit.FFitModelParams.assign(static_cast<size_t>(modelParams), 0);
  for (int64_t i = 0; i < modelParams; ++i)
    fit.FFitModelParams[static_cast<size_t>(i)] =
        static_cast<int32_t>(OwnInt(q + "FMP", static_cast<int32_t>(i)));
  // These arrays keep the lengths they were stored with and are not matched to one another, so
  // each accessor checks its index against its own array.
  fit.FFitCurveX = TagValues(q + "FCX", present);
  fit.FFitCurveY = TagValues(q + "FCY", present);
  fit.FIRFX = TagValues(q + "IRFX", present);
  fit.FIRFY = TagValues(q + "IRFY", present);
  fit.FResidual = TagValues(q + "Res", present);
  const int64_t params = BoundedCount(OwnInt(q + "FPC"));
  for (int64_t i = 0; i < params; ++i) {
    const auto k = static_cast<int32_t>(i);
    auto p = std::make_unique<TFitParam>();
    p->Ident = OwnString(q + "FP_Ident", k);
    p->VUnit = OwnString(q + "FP_Unit", k);
    p->VPrefix = OwnString(q + "FP_Prefix", k);
    p->Value = OwnFloat(q + "FP_Value", k);
    p->StdDev = OwnFloat(q + "FP_Stdev", k);
    p->OOm = OwnFloat(q + "FP_OOm", k, 1);
    if (p->OOm == 0) p->OOm = 1;
    p->Color = static_cast<int32_t>(OwnInt(q + "FP_Color", k));
    p->IsFixed = OwnBool(q + "FP_Fix", k);
    p->IsGlobal = OwnBool(q + "FP_Glob", k);
    // Limits depend on IsFixed here, while the fitted curve ties them to ISFitted. ISFitted and
    // ISPlotted have no tag in this format and stay false after a load.
    if (!p->IsFixed) {
      const TBaseHeaderEntry* low = OwnTag(q + "FP_Low", k);
      const TBaseHeaderEntry* high = OwnTag(q + "FP_High", k);
      p->HasLowerRange = low != nullptr;
      p->LowerRange = low ? low->GetAsFloat() : 0;
      p->HasUpperRange = high != nullptr;
      p->UpperRange = high ? high->GetAsFloat() : 0;
    }
    fit.FFitParams.push_back(std::move(p));
  }
  fit.FModelIdent = OwnString(q + "Model");
  fit.FChi2 = OwnFloat(q + "X2");
  fit.FIRFScale = OwnFloat(q + "IRFScale");
  fit.FIRFModel = static_cast<int32_t>(OwnInt(q + "IRFModel"));
}

bool TVMRFramedCurve::SaveToStream(TFile& file) {
  // Frames never looked at keep their tags as they are in the file, byte for byte.
  SetParameter("VMRNumCurves", -1, htInt8, static_cast<int64_t>(FCurveEntries.size()));
  for (size_t i = 0; i < FCurveEntries.size(); ++i) {
    const TFramedCurveEntry& entry = *FCurveEntries[i];
    // The tag index is the position and the value is the frame number: frames 5 and 9 are stored
    // as 5 at index 0 and 9 at index 1.
    SetParameter("VMRCurveIdx", static_cast<int32_t>(i), htInt8, entry.FFrameIdx);
    // An entry that was not filled has empty arrays in memory; writing it would replace its stored
    // points with nothing.
    if (entry.FIsLoaded && !WriteEntry(entry)) return false;
  }
  // Entries beyond the list (of a file that lacked some) are not left for the next load to count.
  RemoveOwnIndexedFrom("VMRCurveIdx", static_cast<int64_t>(FCurveEntries.size()));
  return TVMRObject::SaveToStream(file);
}

bool TVMRFramedCurve::WriteEntry(const TFramedCurveEntry& entry) {
  const std::string p = EntryPrefix(entry.FFrameIdx);
  // Optional tags that no longer apply are removed: reading takes their presence as the state.
  auto optional = [this](const std::string& ident, bool inUse, const std::vector<double>& values) {
    if (inUse) return StoreFloatArray(ident, -1, values);
    RemoveParameter(ident, -1);
    return true;
  };
  // The x values are treated as optional because the reader takes their absence to mean no points
  // at all. The y values and the mask are stored even when empty. The chain stops at the first
  // array that cannot be stored.
  if (!optional(p + "CurveX", !entry.FCurveX.empty(), entry.FCurveX) ||
      !StoreFloatArray(p + "CurveY", -1, entry.FCurveY) ||
      !StoreFloatArray(p + "DecayMask", -1, entry.FDecayMask) ||
      !optional(p + "Weight", entry.FHasWeighting, entry.FWeighting) ||
      !optional(p + "BinWidth", entry.FIsSmartBinned, entry.FBinWidths))
    return false;
  // Fits are written under their present position, so their numbers match the loop in ReadEntry.
  SetParameter(p + "Fits", -1, htInt8, static_cast<int64_t>(entry.FFitEntries.size()));
  for (size_t k = 0; k < entry.FFitEntries.size(); ++k)
    if (!WriteFit(FitPrefix(p, k), *entry.FFitEntries[k])) return false;
  return true;
}

bool TVMRFramedCurve::WriteFit(const std::string& q, const TFramedFitEntry& fit) {
  SetParameter(q + "FCN", -1, htAnsiString, fit.FFitClassname);
  // The reader relies on this count, not on the tags themselves, to know how many model parameters
  // to fetch.
  SetParameter(q + "FMPC", -1, htInt8, static_cast<int64_t>(fit.FFitModelParams.size()));
  for (size_t i = 0; i < fit.FFitModelParams.size(); ++i)
    SetParameter(q + "FMP", static_cast<int32_t>(i), htInt8, fit.FFitModelParams[i]);
  if (!StoreFloatArray(q + "FCX", -1, fit.FFitCurveX) || !StoreFloatArray(q + "FCY", -1, fit.FFitCurveY) ||
      !StoreFloatArray(q + "IRFX", -1, fit.FIRFX) || !StoreFloatArray(q + "IRFY", -1, fit.FIRFY) ||
      !StoreFloatArray(q + "Res", -1, fit.FResidual))
    return false;
  SetParameter(q + "FPC", -1, htInt8, static_cast<int64_t>(fit.FFitParams.size()));
  for (size_t i = 0; i < fit.FFitParams.size(); ++i) {
    const TFitParam& p = *fit.FFitParams[i];
    const auto k = static_cast<int32_t>(i);
    SetParameter(q + "FP_Ident", k, htAnsiString, p.Ident);
    SetParameter(q + "FP_Value", k, htFloat8, p.Value);
    SetParameter(q + "FP_Stdev", k, htFloat8, p.StdDev);
    SetParameter(q + "FP_Unit", k, htAnsiString, p.VUnit);
    SetParameter(q + "FP_Prefix", k, htAnsiString, p.VPrefix);
    SetParameter(q + "FP_OOm", k, htFloat8, p.OOm);
    SetParameter(q + "FP_Color", k, htInt8, p.Color);
    // A flag is written only when true, since a missing one reads as false. Limits on a fixed
    // parameter are dropped, so fixing a parameter, saving and loading loses its range.
    SetOrRemoveParameter(q + "FP_Fix", k, p.IsFixed, htBool8, true);
    SetOrRemoveParameter(q + "FP_Low", k, !p.IsFixed && p.HasLowerRange, htFloat8, p.LowerRange);
    SetOrRemoveParameter(q + "FP_High", k, !p.IsFixed && p.HasUpperRange, htFloat8, p.UpperRange);
    SetOrRemoveParameter(q + "FP_Glob", k, p.IsGlobal, htBool8, true);
  }
  SetParameter(q + "Model", -1, htAnsiString, fit.FModelIdent);
  SetParameter(q + "X2", -1, htFloat8, fit.FChi2);
  SetParameter(q + "IRFScale", -1, htFloat8, fit.FIRFScale);
  SetParameter(q + "IRFModel", -1, htInt8, fit.FIRFModel);
  return true;
}

bool TVMRFramedCurve::LoadFromStream(TFile& file) {
  // Cleared before the base class loads, so a repeated load does not append to the old entries and
  // a failed one leaves none behind.
  FCurveEntries.clear();
  if (!TVMRObject::LoadFromStream(file)) return false;
  // The entries are the frame tags the file holds; a count they contradict gives way to them.
  const int64_t stated = OwnInt("VMRNumCurves"), count = OwnIndexedCount("VMRCurveIdx");
  if (stated != count)
    NoteDamage("it counts " + std::to_string(stated) + " curves in \"VMRNumCurves\", but holds " +
               std::to_string(count) + " (\"VMRCurveIdx\"); the " + std::to_string(count) +
               " stored are read");
  // Only frame numbers are read here; points and fits wait for GetEntry. An index without a tag is
  // noted and skipped, so later entries move up: if index 1 of three is missing, the entry at
  // index 2 becomes entry 1, and the next save stores it there.
  for (int64_t i = 0; i < count; ++i)
    if (const TBaseHeaderEntry* frame = OwnTag("VMRCurveIdx", static_cast<int32_t>(i)))
      FCurveEntries.push_back(std::make_unique<TFramedCurveEntry>(static_cast<int32_t>(frame->GetAsInt())));
    else
      NoteDamage("the frame of curve " + std::to_string(i) + " (\"VMRCurveIdx\") is not stored");
  return true;
}

}  // namespace vsk
