/*
 * Wraps a stored image result so that callers can read and write its counts, layers, models,
 * display states and section through plain structs. A constructor argument that is no image result
 * leaves FRes null; readers then answer with a default and writers do nothing. Values found in
 * just some kinds of result are reached by testing the class with Is and casting afterwards.
 * Frame, channel, ROI, layer and analysis counts are bounded by the number of stored tags when
 * read, and CountDisagreement compares the stated counts with the items that are really there.
 */
#include "ui/image/StoredAnalysis.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "data/HeaderEntries.h"
#include "data/SourceHeaders.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRExtSWFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRImageResult.h"

namespace vsk {

namespace {

// Accepts null and derived classes, so one call serves as both the null check and the type check
// that the static_casts after it rely on.
template <class T>
bool Is(const TVMRImageResult* res) {
  return res && res->InheritsFrom(T::StaticClass());
}

// How a restored layer is created: its class, and the setter that also makes it a named image of
// the result. The defaults describe a plain layer that is reached by its index alone.
struct TLayerKind {
  TVMRClass Class = &TVMRImagePixValue::StaticClass();
  std::function<void(TVMRImageResult&, TVMRImagePixValue*)> Link;
};

template <class R, class I>
std::function<void(TVMRImageResult&, TVMRImagePixValue*)> Linker(void (R::*setter)(I*)) {
  return [setter](TVMRImageResult& res, TVMRImagePixValue* image) {
    (static_cast<R&>(res).*setter)(static_cast<I*>(image));
  };
}

// Chooses by the kind of result, the name of the analysis and the layer's position within that
// analysis. For a FRET result, "SteadyStateFRET" at position 2 gives an intensity image that is
// linked as IntensityDD. A null link means that the class matters but the result gets no named
// reference, as for the second "FastFLIM" layer of the FRET and anisotropy kinds. A combination
// not listed falls through to the plain layer.
TLayerKind LayerKind(TVMRImageResult& res, const std::string& ana, int32_t pos) {
  const bool fast = ana == "FastFLIM";
  const TVMRClass intensity = &TVMRIntensityImage::StaticClass();
  const TVMRClass fastLT = &TVMRFastLTImage::StaticClass();
  if (Is<TVMRExtSWFLIMResult>(&res)) {
    if (fast && pos == 0) return {intensity, Linker(&TVMRFLIMResult::SetIntensity)};
    if (fast && pos == 1) return {fastLT, Linker(&TVMRFLIMResult::SetFastLT)};
  } else if (Is<TVMROfflineLTFRETResult>(&res)) {
    if (fast && pos == 0) return {intensity, Linker(&TVMRLTFRETResult::SetIntensity)};
    if (fast && pos == 1) return {fastLT, nullptr};
    if (ana == "LTFRET" && pos == 0)
      return {&TVMRLTFRETEffImage::StaticClass(), Linker(&TVMRLTFRETResult::SetLTFRET)};
  } else if (Is<TVMROfflineFRETResult>(&res)) {
    if (fast && pos == 0) return {intensity, Linker(&TVMRFRETResult::SetIntensitySumFRET)};
    if (fast && pos == 1) return {fastLT, nullptr};
    if (ana == "SteadyStateFRET") {
      if (pos == 0) return {fastLT, Linker(&TVMRFRETResult::SetFRET)};
      if (pos == 1) return {intensity, Linker(&TVMRFRETResult::SetIntensityAD)};
      if (pos == 2) return {intensity, Linker(&TVMRFRETResult::SetIntensityDD)};
    }
  } else if (Is<TVMROfflineAnisotropyResult>(&res)) {
    if (fast && pos == 0) return {intensity, Linker(&TVMRAnisotropyResult::SetIntensitySum)};
    if (fast && pos == 1) return {fastLT, nullptr};
    if (ana == "SteadyStateAnisotropy") {
      if (pos == 0) return {fastLT, Linker(&TVMRAnisotropyResult::SetAnisotropy)};
      if (pos == 1) return {intensity, Linker(&TVMRAnisotropyResult::SetIntensityPara)};
      if (pos == 2) return {intensity, Linker(&TVMRAnisotropyResult::SetIntensityPerp)};
    }
  }
  return {};
}

// A count read from a stored file, bounded by the tags that could describe its items (each needs
// one): a broken count then costs no more than the file holds.
int32_t Bounded(TVMRImageResult* res, int64_t count) {
  int64_t tags = 0;
  ForEachReadHeader(*res, [&](const THeaderEntries& header) { tags += header.GetCount(); });
  // A count of 2000000 in a result with 300 tags becomes 300, and a negative one becomes 0, so
  // loops and allocations based on it stay small.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, tags));
}

}  // namespace

// Keeps the pointer just when it is an image result; Object then returns null for an object of
// another class, not the object that was passed in.
TStoredAnalysis::TStoredAnalysis(TVMRObject* Result)
    : FRes(Result && Result->InheritsFrom(TVMRImageResult::StaticClass())
               ? static_cast<TVMRImageResult*>(Result)
               : nullptr) {}

TVMRObject* TStoredAnalysis::Object() const {
  return FRes;
}
TVMRCatalog* TStoredAnalysis::Catalog() const {
  return FRes ? FRes->Catalog() : nullptr;
}

// Tests the same four classes in the same order as LayerKind, so both agree on what a result is.
// Null gives srkOther.
TStoredResultKind TStoredAnalysis::Kind() const {
  if (Is<TVMRExtSWFLIMResult>(FRes)) return srkExtSWFLIM;
  if (Is<TVMROfflineLTFRETResult>(FRes)) return srkLTFRET;
  if (Is<TVMROfflineFRETResult>(FRes)) return srkFRET;
  if (Is<TVMROfflineAnisotropyResult>(FRes)) return srkAnisotropy;
  return srkOther;
}

// The expression stands in the taken branch of a conditional, so FRes is not dereferenced when it
// is null. Both macros are undefined at the end of the file.
#define VSK_STORED_GET(Expr, Default) return FRes ? (Expr) : (Default)
// Expands to a bare `if`, so it must stay the sole statement of its method: an `else` written
// after it would attach to this hidden `if`.
#define VSK_STORED_SET(Expr) \
  if (FRes) Expr

// The bounded value can be smaller than the one in the file. Code that must see the stated number,
// such as CountDisagreement, asks FRes directly.
int32_t TStoredAnalysis::NumFrames() const {
  VSK_STORED_GET(Bounded(FRes, FRes->GetNumFrames()), 0);
}
void TStoredAnalysis::SetNumFrames(int32_t Value) {
  VSK_STORED_SET(FRes->SetNumFrames(Value));
}
int32_t TStoredAnalysis::NumChannels() const {
  VSK_STORED_GET(Bounded(FRes, FRes->GetNumChannels()), 0);
}
void TStoredAnalysis::SetNumChannels(int32_t Value) {
  VSK_STORED_SET(FRes->SetNumChannels(Value));
}
void TStoredAnalysis::SetNumROIs(int32_t Value) {
  VSK_STORED_SET(FRes->SetNumROIs(Value));
}
int32_t TStoredAnalysis::NumROIs() const {
  VSK_STORED_GET(Bounded(FRes, FRes->GetNumROIs()), 0);
}
int32_t TStoredAnalysis::NumLayer(int32_t F, int32_t C) const {
  VSK_STORED_GET(Bounded(FRes, FRes->GetNumLayer(F, C)), 0);
}
void TStoredAnalysis::SetNumLayer(int32_t F, int32_t C, int32_t Value) {
  VSK_STORED_SET(FRes->SetNumLayer(F, C, Value));
}
int32_t TStoredAnalysis::NumAnalyses(int32_t F, int32_t C) const {
  VSK_STORED_GET(Bounded(FRes, FRes->GetNumAnalyses(F, C)), 0);
}
void TStoredAnalysis::SetNumAnalyses(int32_t F, int32_t C, int32_t Value) {
  VSK_STORED_SET(FRes->SetNumAnalyses(F, C, Value));
}
// The fallback is 1, not 0, unlike that of the counts above.
int32_t TStoredAnalysis::PhasorBinning(int32_t F, int32_t C) const {
  VSK_STORED_GET(FRes->GetPhasorBinning(F, C), 1);
}
void TStoredAnalysis::SetPhasorBinning(int32_t F, int32_t C, int32_t Value) {
  VSK_STORED_SET(FRes->SetPhasorBinning(F, C, Value));
}
int32_t TStoredAnalysis::AnalysisLayers(int32_t F, int32_t C, int32_t A) const {
  VSK_STORED_GET(FRes->GetAnalysisLayers(F, C, A), 0);
}
void TStoredAnalysis::SetAnalysisLayers(int32_t F, int32_t C, int32_t A, int32_t Value) {
  VSK_STORED_SET(FRes->SetAnalysisLayers(F, C, A, Value));
}
std::string TStoredAnalysis::AnalysisTypes(int32_t F, int32_t C, int32_t A) const {
  VSK_STORED_GET(FRes->GetAnalysisTypes(F, C, A), std::string());
}
void TStoredAnalysis::SetAnalysisTypes(int32_t F, int32_t C, int32_t A, const std::string& Value) {
  VSK_STORED_SET(FRes->SetAnalysisTypes(F, C, A, Value));
}

// Returns the first disagreement as a sentence for the user, or an empty string when the counts
// fit. The order matters: negative counts are ruled out first because the later steps use them as
// limits and in index arithmetic, then come channels and frames beyond the counts, then the ROIs,
// and last the layers and analyses of each frame and channel.
std::string TStoredAnalysis::CountDisagreement() const {
  if (!FRes) return {};
  const std::string object = "The stored analysis \"" + FRes->Name() + "\" (" + FRes->FileName() + ")";
  const int32_t statedFrames = FRes->GetNumFrames(), statedChannels = FRes->GetNumChannels();
  if (statedFrames < 0)
    return object + " counts " + std::to_string(statedFrames) + " frames in \"NumFrames\".";
  if (statedChannels < 0)
    return object + " counts " + std::to_string(statedChannels) + " channels in \"NumChannels\".";
  // These are the bounded counts, so a huge stated number cannot make the loops below run longer
  // than the tags justify. At least one channel is examined even if none is stated.
  const int32_t frames = NumFrames(), channels = std::max(1, NumChannels());
  // Every frame (0 to NumFrames) and channel keeps its layer count, under the index the counts
  // give it; one beyond them is not restored.
  auto counted = [&](int32_t f, int32_t c) {
    // Computed in 64 bits because the product of two stored counts can exceed 32 bits; such an
    // index counts as not stored. With 2 channels, frame 3 and channel 1 give 1 + 3 * 2 = 7.
    // Channel 2 of frame 0 and channel 0 of frame 1 both give 2, so the ident passed along has to
    // tell them apart.
    const int64_t index = c + int64_t{f} * statedChannels;
    return index <= INT32_MAX &&
           FRes->GetParameter(NumberedIdent("NumLayer_", {f, c}), static_cast<int32_t>(index), true, false);
  };
  const std::string counts = object + " counts " + std::to_string(statedFrames) +
                             " frames in \"NumFrames\" and " + std::to_string(statedChannels) +
                             " channels in \"NumChannels\"";
  // Channels are numbered from 0, so number `channels` is the first one beyond the count. Frames
  // run from 0 to `frames` inclusive, which is why the next test asks for frames + 1.
  if (counted(0, channels))
    return counts + ", but holds more channels (\"NumLayer_0_" + std::to_string(channels) + "\").";
  if (counted(frames + 1, 0))
    return counts + ", but holds more frames (\"NumLayer_" + std::to_string(frames + 1) + "_0\").";
  if (std::string e = ROIDisagreement(object); !e.empty()) return e;
  for (int32_t f = 0; f <= frames; ++f)
    for (int32_t c = 0; c < channels; ++c) {
      const std::string where = "_" + std::to_string(f) + "_" + std::to_string(c);
      // The pair 0, 0 is exempt: its missing layer count is not reported here.
      if ((f > 0 || c > 0) && !counted(f, c))
        return counts + ", but \"NumLayer" + where + "\" is not stored.";
      // An item i of a count n is there for i < n and not for i = n (the first `first` need not
      // be); a negative count, a missing item or one beyond the count disagree.
      auto check = [&](const char* count, int32_t n, int32_t first, const char* item, const char* items,
                       const std::function<bool(int32_t)>& stored) -> std::string {
        const std::string counts =
            object + " counts " + std::to_string(n) + " " + items + " in \"" + count + where + "\"";
        auto name = [&](int32_t i) {
          return "\"" + std::string(item) + where + "_" + std::to_string(i) + "\"";
        };
        if (n < 0) return counts + ".";
        // For a stated 1000 items and 40 tags the loop looks at 40 at most. If those are all
        // found, the test after the loop still reports that fewer are held than stated.
        const int32_t holds = Bounded(FRes, n);
        for (int32_t i = first; i < holds; ++i)
          if (!stored(i)) return counts + ", but " + name(i) + " is not stored.";
        if (holds < n) return counts + ", but holds fewer.";
        if (stored(n)) return counts + ", but holds more (" + name(n) + ").";
        return {};
      };
      int32_t first = 0;
      const int32_t analyses = FRes->GetNumAnalyses(f, c);
      // In frame 0, channel 0 the first two layers may be absent, unless one of the analyses there
      // has a type text beginning with "FastFLIM"; then they are required too. `rfind` with
      // position 0 compares the beginning of the text only, so longer texts match as well.
      if (f == 0 && c == 0) {
        first = 2;
        for (int32_t a = 0; a < Bounded(FRes, analyses); ++a)
          if (FRes->GetAnalysisTypes(0, 0, a).rfind("FastFLIM", 0) == 0) first = 0;
      }
      if (std::string e = check("NumLayer", FRes->GetNumLayer(f, c), first, "ImageLayer", "layers",
                                [&](int32_t l) { return FRes->GetImageLayer(f, c, l) != nullptr; });
          !e.empty())
        return e;
      // An analysis counts as stored when its type text is not empty, so one saved with an empty
      // text is reported as missing.
      if (std::string e = check("NumAnalyses", analyses, 0, "AnalysisTypes", "analyses",
                                [&](int32_t a) { return !FRes->GetAnalysisTypes(f, c, a).empty(); });
          !e.empty())
        return e;
    }
  return {};
}

// Uses FRes without a check; CountDisagreement calls it after its own null test. The text is empty
// when the ROI count fits the stored elements.
std::string TStoredAnalysis::ROIDisagreement(const std::string& Object) const {
  const int32_t stated = FRes->GetNumROIs();
  const std::string counts = Object + " counts " + std::to_string(stated) + " ROIs in \"NumROIs\"";
  if (stated < 0) return counts + ".";
  // The ROIs whose elements the result keeps: the index of each element's count tag.
  std::vector<int32_t> kept;
  if (const THeaderEntries* header = FRes->HeaderEntries())
    for (int32_t i = 0; i < header->GetCount(); ++i) {
      const TBaseHeaderEntry* entry = header->GetEntry(i);
      if (entry->Idx() >= 0 && entry->Ident().starts_with("ROIElem_N_")) kept.push_back(entry->Idx());
    }
  // One ROI can have several count tags with the same index. Sorting and removing duplicates
  // leaves one entry per ROI, which the reading of the last entry, the binary search and the
  // counting below need.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  // ROI indices start at 0, so with 3 stated ROIs an index of 3 is already one too many.
  if (!kept.empty() && kept.back() >= stated)
    return counts + ", but holds elements of ROI " + std::to_string(kept.back()) + ".";
  // The first ROI's mask may outlive its elements; every further ROI exists only through its own,
  // so the ROIs from 1 on are the kept ones from 1 on.
  const auto fromOne = kept.end() - std::lower_bound(kept.begin(), kept.end(), 1);
  // The entries are distinct and below `stated`, so a full set from 1 on has exactly stated - 1 of
  // them. With 4 stated and 0, 1, 3 kept there are 2 instead of 3; the walk passes 1, stops at 3
  // and names ROI 2.
  if (stated > 1 && fromOne < stated - 1) {
    int32_t r = 1;
    for (auto it = std::lower_bound(kept.begin(), kept.end(), 1); it != kept.end() && *it == r; ++it) ++r;
    return counts + ", but holds no element of ROI " + std::to_string(r) + ".";
  }
  return {};
}

// Creates the layer in the result's catalog, enters it at F, C, L and then links it as a named
// image where LayerKind gives a setter. Without `First` the analysis name and position are ignored
// and the layer is a plain one, so it does not replace a named image. Null means that there is no
// result or no catalog. The cast needs every class LayerKind returns to descend from
// TVMRImagePixValue.
TVMRImagePixValue* TStoredAnalysis::NewStoredLayer(int32_t F, int32_t C, int32_t L,
                                                   const std::string& AnaType, int32_t Pos, bool First) {
  if (!FRes || !FRes->Catalog()) return nullptr;
  const TLayerKind kind = First ? LayerKind(*FRes, AnaType, Pos) : TLayerKind{};
  auto* image = static_cast<TVMRImagePixValue*>(FRes->Catalog()->NewObject(kind.Class));
  FRes->SetImageLayer(F, C, L, image);
  if (kind.Link) kind.Link(*FRes, image);
  return image;
}

TVMRImagePixValue* TStoredAnalysis::StoredLayer(int32_t F, int32_t C, int32_t L) const {
  VSK_STORED_GET(FRes->GetImageLayer(F, C, L), nullptr);
}

// Hands over the three references that LayerKind does not set when layers are restored. The target
// must be an offline FRET result, while the source may be any FRET result; otherwise nothing
// changes.
void TStoredAnalysis::TakeFRETSourceLinks(TVMRObject* Source) {
  if (!Is<TVMROfflineFRETResult>(FRes) || !Source || !Source->InheritsFrom(TVMRFRETResult::StaticClass()))
    return;
  auto& to = static_cast<TVMRFRETResult&>(*FRes);
  auto& from = static_cast<TVMRFRETResult&>(*Source);
  to.SetIntensityAA(from.GetIntensityAA());
  to.SetIntensitySumStoi(from.GetIntensitySumStoi());
  to.SetStoi(from.GetStoi());
}

// Takes the channels from the image that holds the total intensity, which has a different getter
// in each kind of result. The tests name the more general classes rather than the offline ones
// used by Kind. The set is empty when the kind does not match or the image is missing.
TChannelSet TStoredAnalysis::IntensityChannels() const {
  TVMRPixelatedValue* image = nullptr;
  if (Is<TVMRFLIMResult>(FRes))
    image = static_cast<TVMRFLIMResult*>(FRes)->GetIntensity();
  else if (Is<TVMRLTFRETResult>(FRes))
    image = static_cast<TVMRLTFRETResult*>(FRes)->GetIntensity();
  else if (Is<TVMRFRETResult>(FRes))
    image = static_cast<TVMRFRETResult*>(FRes)->GetIntensitySumFRET();
  else if (Is<TVMRAnisotropyResult>(FRes))
    image = static_cast<TVMRAnisotropyResult*>(FRes)->GetIntensitySum();
  return image ? image->GetLogChannels() : TChannelSet{};
}

bool TStoredAnalysis::PhasorIntensWeighted() const {
  VSK_STORED_GET(FRes->GetPhasorIntensWeighted(), false);
}
int32_t TStoredAnalysis::PhasorHarmonics() const {
  VSK_STORED_GET(FRes->GetPhasorHarmonics(), 0);
}
// Answers for the SWFLIM kind alone; the setting of the same name in an LTFRET result is returned
// by LTFRETSettings.
bool TStoredAnalysis::HasPositiveAmps() const {
  return Is<TVMRExtSWFLIMResult>(FRes) && static_cast<TVMRExtSWFLIMResult*>(FRes)->GetHasPositiveAmps();
}

bool TStoredAnalysis::FreeBackground() const {
  return Is<TVMRExtSWFLIMResult>(FRes) && static_cast<TVMRExtSWFLIMResult*>(FRes)->GetFreeBackground();
}
// Packs two kinds of result into one struct, so the meaning of its fields depends on Kind. A
// missing image gives channel -1 and an empty name, and other kinds return the struct's defaults.
TStoredSteadyState TStoredAnalysis::SteadyState() const {
  TStoredSteadyState out;
  auto channel = [](TVMRPixelatedValue* image) { return image ? image->AnalysisChannel() : int64_t{-1}; };
  auto name = [](TVMRObject* image) { return image ? image->Name() : std::string(); };
  if (Is<TVMROfflineFRETResult>(FRes)) {
    auto* r = static_cast<TVMROfflineFRETResult*>(FRes);
    // The two lists are ordered differently: channels go DD, AD, AA, while names follow the layer
    // positions in LayerKind, that is FRET, AD, DD. Callers index into them, so neither order may
    // be changed alone.
    out.Channels = {channel(r->GetIntensityDD()), channel(r->GetIntensityAD()), channel(r->GetIntensityAA())};
    out.Names = {name(r->GetFRET()), name(r->GetIntensityAD()), name(r->GetIntensityDD())};
    // Background 1 belongs to the acceptor here and background 2 to the donor.
    out.Bkgr1 = r->GetBkgrIntensAcc();
    out.Bkgr2 = r->GetBkgrIntensDon();
    out.Value1 = r->GetCrossTalk();
    out.Value2 = r->GetDirectExc();
    out.Value3 = r->GetGammaStSt();
  } else if (Is<TVMROfflineAnisotropyResult>(FRes)) {
    auto* r = static_cast<TVMROfflineAnisotropyResult*>(FRes);
    out.Channels = {channel(r->GetIntensityPara()), channel(r->GetIntensityPerp())};
    out.Names = {name(r->GetAnisotropy()), name(r->GetIntensityPara()), name(r->GetIntensityPerp())};
    out.Bkgr1 = r->GetBkgrIntensPara();
    out.Bkgr2 = r->GetBkgrIntensPerp();
    out.Value1 = r->GetGFactor();
    out.Value2 = r->GetCorrL1();
    out.Value3 = r->GetCorrL2();
  }
  return out;
}

// The values are matched to the fields of TStoredLTFRET by position, so a field added or moved
// there must be followed here.
TStoredLTFRET TStoredAnalysis::LTFRETSettings() const {
  if (!Is<TVMROfflineLTFRETResult>(FRes)) return {};
  auto* r = static_cast<TVMROfflineLTFRETResult*>(FRes);
  return {r->GetFitterMethod(), r->GetDonorIdx(), r->GetQuDonorIdx(), r->GetLTOn(), r->GetHasPositiveAmps()};
}

std::string TStoredAnalysis::FitterMethodText() const {
  return Is<TVMRExtSWFLIMResult>(FRes) ? static_cast<TVMRExtSWFLIMResult*>(FRes)->GetFitterMethod()
                                       : std::string();
}

// The `ROI` flag chooses between two separate sets in the result, one for the ROI and one for the
// other data. The setter and the decay accessors below use the flag in the same way, so a value
// written with one flag is read back with that flag.
TVMRFittedCurveIRF* TStoredAnalysis::ModelData(int32_t F, int32_t C, int32_t Type, int32_t A,
                                               bool ROI) const {
  if (!FRes) return nullptr;
  return ROI ? FRes->GetROIModel(F, C, Type, A) : FRes->GetModelData(F, C, Type, A);
}
void TStoredAnalysis::SetModelData(int32_t F, int32_t C, int32_t Type, int32_t A, bool ROI,
                                   TVMRFittedCurveIRF* Value) {
  if (!FRes) return;
  if (ROI)
    FRes->SetROIModel(F, C, Type, A, Value);
  else
    FRes->SetModelData(F, C, Type, A, Value);
}
TVMRTCSPCCurve* TStoredAnalysis::TimeAndDecay(int32_t C, bool ROI) const {
  if (!FRes) return nullptr;
  return ROI ? FRes->GetTimeAndDecayROI(C) : FRes->GetTimeAndDecay(C);
}
void TStoredAnalysis::SetTimeAndDecay(int32_t C, bool ROI, TVMRTCSPCCurve* Value) {
  if (!FRes) return;
  if (ROI)
    FRes->SetTimeAndDecayROI(C, Value);
  else
    FRes->SetTimeAndDecay(C, Value);
}
TVMRTCSPCCurve* TStoredAnalysis::OrgTimeAndDecay(int32_t C, bool ROI) const {
  if (!FRes) return nullptr;
  return ROI ? FRes->GetOrgTimeAndDecayROI(C) : FRes->GetOrgTimeAndDecay(C);
}
void TStoredAnalysis::SetOrgTimeAndDecay(int32_t C, bool ROI, TVMRTCSPCCurve* Value) {
  if (!FRes) return;
  if (ROI)
    FRes->SetOrgTimeAndDecayROI(C, Value);
  else
    FRes->SetOrgTimeAndDecay(C, Value);
}
bool TStoredAnalysis::ShowFullStats(bool ROI) const {
  VSK_STORED_GET(FRes->GetShowFullStats(ROI), false);
}
void TStoredAnalysis::SetShowFullStats(bool ROI, bool Value) {
  VSK_STORED_SET(FRes->SetShowFullStats(ROI, Value));
}
// The fallback is -1, so that a missing result is not taken for a selection of model 0.
int32_t TStoredAnalysis::SelectedModelIdx(bool ROI) const {
  VSK_STORED_GET(FRes->GetSelectedModelIdx(ROI), -1);
}
void TStoredAnalysis::SetSelectedModelIdx(bool ROI, int32_t Value) {
  VSK_STORED_SET(FRes->SetSelectedModelIdx(ROI, Value));
}

void TStoredAnalysis::SetHistoSel(int32_t F, int32_t C, const TStoredHistoSel& Value) {
  if (!FRes) return;
  THistoSelectorData data;
  data.HistoMin = Value.Min;
  data.HistoMax = Value.Max;
  data.HistoBin = Value.Bin;
  data.Selected = Value.Selected;
  data.IntWeighting = Value.IntWeighting;
  FRes->SetHistoSelData(F, C, data);
}

// Reads the stored selection and fills gaps from `Defaults`. The result expects a histogram panel
// to ask, so a small local panel answers with those values; it holds them by reference, which is
// fine because it lives no longer than this call.
TStoredHistoSel TStoredAnalysis::HistoSel(int32_t F, int32_t C, const TStoredHistoSel& Defaults) const {
  if (!FRes) return Defaults;
  // The result asks a panel for what it does not hold.
  struct TDefaults : IImageHistoPanel {
    const TStoredHistoSel& D;
    explicit TDefaults(const TStoredHistoSel& d) : D(d) {}
    double LowerBound() const override { return D.Min; }
    double UpperBound() const override { return D.Max; }
    int32_t BinCount() const override { return D.Bin; }
    int32_t ImageWeightingScheme() const override { return D.IntWeighting ? 1 : 0; }
    bool SelectionFlag(int32_t idx) const override {
      // An index outside the list counts as not selected, so the list may be shorter than the
      // number of flags asked for.
      return idx >= 0 && static_cast<size_t>(idx) < D.Selected.size() && D.Selected[static_cast<size_t>(idx)];
    }
  } panel(Defaults);
  THistoSelectorData data;
  // The flags start from the defaults before the result is asked to fill `data`.
  data.Selected = Defaults.Selected;
  FRes->GetHistoSelData(F, C, data, &panel);
  return {data.HistoMin, data.HistoMax, data.HistoBin, data.Selected, data.IntWeighting};
}

void TStoredAnalysis::ImageResolution(double& X, double& Y) const {
  const TImageResolution r = FRes ? FRes->GetImageResolution() : TImageResolution{};
  X = r.ResolX;
  Y = r.ResolY;
}
void TStoredAnalysis::SetImageResolution(double X, double Y) {
  VSK_STORED_SET(FRes->SetImageResolution({X, Y}));
}
double TStoredAnalysis::ThresholdMin() const {
  VSK_STORED_GET(FRes->GetThresholdMin(), 0.0);
}
double TStoredAnalysis::ThresholdMax() const {
  VSK_STORED_GET(FRes->GetThresholdMax(), 0.0);
}
void TStoredAnalysis::SetThresholds(double Min, double Max) {
  if (!FRes) return;
  FRes->SetThresholdMin(Min);
  FRes->SetThresholdMax(Max);
}
// All five outputs are set first, so without a result the caller gets offsets of 0 and a factor of
// 1 rather than its old values.
void TStoredAnalysis::Zoom(int64_t& CX, int64_t& CY, int64_t& VPX, int64_t& VPY, double& Factor) const {
  CX = CY = VPX = VPY = 0;
  Factor = 1;
  if (FRes) FRes->GetImageViewerZoom(CX, CY, VPX, VPY, Factor);
}
void TStoredAnalysis::SetZoom(int32_t CX, int32_t CY, int32_t VPX, int32_t VPY, double Factor) {
  VSK_STORED_SET(FRes->SetImageViewerZoom(CX, CY, VPX, VPY, Factor));
}

// Converts the plain structs into the objects the result works with, in the same order. The list
// is local and passed by address: whatever the result does not move out of it is destroyed on
// return. An empty `List` is still passed on as an empty list, not as null.
void TStoredAnalysis::SetUserDefReprs(int32_t F, int32_t C, const std::vector<TStoredUserRepr>& List) {
  if (!FRes) return;
  std::vector<std::unique_ptr<TUserDefRepr>> list;
  for (const TStoredUserRepr& r : List) {
    auto repr = std::make_unique<TUserDefRepr>();
    repr->FAnalysisChannel = r.Channel;
    repr->FMinimized = r.Minimized;
    for (const TStoredReprLayer& l : r.Layers) {
      TDataIndexRecord record;
      record.Image = l.Image;
      record.Layer = l.Layer;
      record.BaryPrc = l.BaryPrc;
      record.FScaleMin = l.ScaleMin;
      record.FScaleMax = l.ScaleMax;
      repr->FDataIndices.push_back(record);
    }
    list.push_back(std::move(repr));
  }
  FRes->SetUserDefRepr(F, C, &list);
}

std::vector<TStoredUserRepr> TStoredAnalysis::UserDefReprs(int32_t F, int32_t C) const {
  std::vector<TStoredUserRepr> out;
  if (!FRes) return out;
  std::vector<std::unique_ptr<TUserDefRepr>> list;
  FRes->GetUserDefRepr(F, C, list);
  for (const auto& r : list) {
    // Empty slots are dropped, so positions in the returned list can differ from those in the
    // result's list.
    if (!r) continue;
    TStoredUserRepr repr{r->FAnalysisChannel, r->FMinimized, {}};
    for (const TDataIndexRecord& d : r->FDataIndices)
      repr.Layers.push_back({d.Image, d.Layer, d.BaryPrc, d.FScaleMin, d.FScaleMax});
    out.push_back(std::move(repr));
  }
  return out;
}

void TStoredAnalysis::SetFixedReprStates(int32_t F, int32_t C, const std::vector<TStoredFixedState>& List) {
  if (!FRes) return;
  std::vector<std::unique_ptr<TFixedReprState>> list;
  for (const TStoredFixedState& s : List) {
    auto state = std::make_unique<TFixedReprState>();
    state->FAnalysisChannel = s.Channel;
    state->FTitle = s.Title;
    state->FMinimized = s.Minimized;
    state->FScaleLowerArr = s.Lower;
    state->FScaleUpperArr = s.Upper;
    list.push_back(std::move(state));
  }
  FRes->SetFixedReprState(F, C, &list);
}

// Skips empty slots like UserDefReprs. The values are listed in the field order of
// TStoredFixedState.
std::vector<TStoredFixedState> TStoredAnalysis::FixedReprStates(int32_t F, int32_t C) const {
  std::vector<TStoredFixedState> out;
  if (!FRes) return out;
  std::vector<std::unique_ptr<TFixedReprState>> list;
  FRes->GetFixedReprState(F, C, list);
  for (const auto& s : list)
    if (s)
      out.push_back({s->FAnalysisChannel, s->FTitle, s->FMinimized, s->FScaleLowerArr, s->FScaleUpperArr});
  return out;
}

void TStoredAnalysis::SetROIElement(int32_t F, int32_t Plot, int32_t R, const TROIElement* Element) {
  VSK_STORED_SET(FRes->SetROIElements(F, Plot, R, Element));
}
// The caller owns the returned element, whereas SetROIElement takes a plain pointer to a const
// element. Null comes back without a result.
std::unique_ptr<TROIElement> TStoredAnalysis::ROIElement(int32_t F, int32_t Plot, int32_t R) const {
  return FRes ? FRes->GetROIElements(F, Plot, R) : nullptr;
}

// The selection and the pressed state are two separate entries in the result; writing them
// together keeps them from describing different buttons.
void TStoredAnalysis::SetROIButton(const std::string& Selection, bool Down) {
  if (!FRes) return;
  FRes->SetROIBtnSelection(Selection);
  FRes->SetROIBtnState(Down);
}
std::string TStoredAnalysis::ROIButtonSelection() const {
  VSK_STORED_GET(FRes->GetROIBtnSelection(), std::string());
}
bool TStoredAnalysis::ROIButtonDown() const {
  VSK_STORED_GET(FRes->GetROIBtnState(), false);
}
void TStoredAnalysis::SetTabIndex(int32_t Value) {
  VSK_STORED_SET(FRes->SetTabIndex(Value));
}
int32_t TStoredAnalysis::TabIndex() const {
  VSK_STORED_GET(FRes->GetTabIndex(), 0);
}

void TStoredAnalysis::SetSection(const TStoredSection& Value) {
  if (!FRes) return;
  TSectionDataSave save;
  save.Width = Value.Width;
  save.X1 = Value.X1;
  save.Y1 = Value.Y1;
  save.X2 = Value.X2;
  save.Y2 = Value.Y2;
  save.EX = Value.EX;
  save.EY = Value.EY;
  save.ActiveSecRepr = Value.ActiveSecRepr;
  save.HasFit = Value.HasFit;
  save.ImageLayer = Value.ImageLayer;
  FRes->SetSectionData(save);
}

// Returns false and leaves `Value` untouched when no section is stored, so a caller can fill in
// its own values beforehand. The list follows the field order of TStoredSection and must match
// what SetSection writes.
bool TStoredAnalysis::Section(TStoredSection& Value) const {
  const TSectionDataSave* save = FRes ? FRes->GetSectionData() : nullptr;
  if (!save) return false;
  Value = {save->Width,         save->X1,     save->Y1,        save->X2, save->Y2, save->EX, save->EY,
           save->ActiveSecRepr, save->HasFit, save->ImageLayer};
  return true;
}

TVMRFCSFitResult* TStoredAnalysis::SectionDataSet() const {
  VSK_STORED_GET(FRes->GetSectionDataSet(), nullptr);
}
void TStoredAnalysis::SetSectionDataSet(TVMRFCSFitResult* Value) {
  VSK_STORED_SET(FRes->SetSectionDataSet(Value));
}

TVMRHistogrammerResult* TStoredAnalysis::Histos(int32_t Frame, int32_t Hist) const {
  VSK_STORED_GET(FRes->GetVMRHistos(Frame, Hist), nullptr);
}

void TStoredAnalysis::SetHistos(int32_t Frame, int32_t Hist, TVMRHistogrammerResult* Value) {
  VSK_STORED_SET(FRes->SetVMRHistos(Frame, Hist, Value));
}

#undef VSK_STORED_GET
#undef VSK_STORED_SET

}  // namespace vsk
