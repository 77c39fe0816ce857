/*
 * Holds the working state of the image analyses: their channels, output parameters, fit models and
 * patterns, and the rules that place amplitudes and lifetimes among numbered parameters. The base
 * class keeps plain pointers to channels and output parameters and caches the union of the logical
 * channels, which has to be reset whenever the channel list changes. The fitting kinds extend
 * Clear by calling their base first. GetAna finds an interface by class and index, and
 * ExtractAnaChs builds channel descriptions from file tags.
 */
#include "ui/image/ImgAnaITF.h"

#include <algorithm>

#include "ui/image/deconv/DecParSett.h"
#include "data/VMRObject.h"
#include "fitting/ModelData.h"
#include "ui/image/OutputParams.h"

namespace vsk {

namespace {

// More analysis channels than a file header can sensibly describe: a count beyond it is a
// broken header, read only this far.
constexpr int64_t kMaxAnaChannels = 1024;

}  // namespace

TImageLayer* GetParLayer(const TAnalysisIndex* analysisIndex, int32_t index) {
  // An index of -1, which GetAmpIdx and GetLTIdx return for a component without a place, gives
  // null here as well.
  if (!analysisIndex || index < 0 || index >= static_cast<int32_t>(analysisIndex->FParameterLayers.size()))
    return nullptr;
  return analysisIndex->FParameterLayers[static_cast<size_t>(index)];
}

// --- base ---------------------------------------------------------------------------------

std::unique_ptr<TImgAnaITF> TImgAnaITF::Create(TImgAnaITFClass cls, int32_t anaIdx) {
  return cls && cls->Create ? cls->Create(anaIdx) : nullptr;
}

void TImgAnaITF::Clear() {
  FAnaChs.clear();
  FLogChSum.reset();
  FOutputParams.clear();
}

// An index outside the list appends instead of failing: index 7 in a list of two puts the channel
// at position 2. SetOutputParam does the same.
void TImgAnaITF::SetAnaCh(int32_t index, TImgAnaCh* value) {
  if (index >= 0 && index < NumAnaCh())
    FAnaChs[static_cast<size_t>(index)] = value;
  else
    FAnaChs.push_back(value);
  FLogChSum.reset();
}

const TChannelSet& TImgAnaITF::GetLgChSum() {
  // An empty set doubles as the sign that nothing is cached yet, so SetAnaCh and Clear only need
  // to reset it. Null channels are skipped.
  if (FLogChSum.none())
    for (const TImgAnaCh* ch : FAnaChs)
      if (ch) FLogChSum |= ch->FLogChSet;
  return FLogChSum;
}

void TImgAnaITF::SetOutputParam(int32_t index, TOutputParam* value) {
  if (index >= 0 && index < NumOutputParam())
    FOutputParams[static_cast<size_t>(index)] = value;
  else
    FOutputParams.push_back(value);
}

void TImgAnaITF::MoveOP(TOutputParam* aop, int32_t newIdx) {
  if (newIdx < 0 || newIdx >= NumOutputParam()) return;
  // The search runs from the back, so of several equal pointers the last one moves.
  const auto last = std::find(FOutputParams.rbegin(), FOutputParams.rend(), aop);
  if (last == FOutputParams.rend()) return;
  // The distance to rend is one more than the forward index: the last of 4 entries has distance 4
  // and index 3.
  const auto oldIdx = static_cast<int32_t>(FOutputParams.rend() - last) - 1;
  const auto at = [this](int32_t i) { return FOutputParams.begin() + i; };
  // The rotation shifts only the entries between both places. In A B C D, moving A to 2 gives B C
  // A D, and moving D to 1 gives A D B C.
  if (oldIdx < newIdx)
    std::rotate(at(oldIdx), at(oldIdx + 1), at(newIdx + 1));
  else
    std::rotate(at(newIdx), at(oldIdx), at(oldIdx + 1));
}

void TImgAnaITF::SetRAVector(const TRAVecEnty* value) {
  if (!value) {
    FRAVector.reset();
    return;
  }
  if (!FRAVector) FRAVector = std::make_unique<TRAVecEnty>();
  FRAVector->Assign(value);
}

// --- kinds --------------------------------------------------------------------------------

TPhasor2Img::TPhasor2Img(int32_t anaIdx) : TImgAnaITF(anaIdx) {
  for (auto& row : FSavedPhasorROI)
    for (auto& cell : row) {
      // Each cell owns a list that starts with a single null entry, so no cell is null and index 0
      // exists from the start.
      cell = std::make_unique<TROIElementList>();
      cell->Add(nullptr);
    }
}

int32_t TRGB::GetNumOutputParam() const {
  int32_t set = 0;
  // NumOutputParam also counts empty slots; this counts the slots in use.
  for (int32_t i = 0; i < NumOutputParam(); ++i)
    if (GetOutputParam(i)) ++set;
  return set;
}

int32_t TRGB::ChannelColor(int32_t channel) {
  // GetLayer recognises a channel's layer by this colour alone, so the values must stay distinct
  // and agree with the colours set on the layers.
  switch (channel) {
    case rchRed:
      return 0x0000FF;
    case rchGreen:
      return 0x008000;
    case rchBlue:
      return 0xFF0000;
    case rchCyan:
      return 0xFFFF00;
    case rchMagenta:
      return 0xFF00FF;
    case rchYellow:
      return 0x00FFFF;
    default:
      return 0xFFFFFF;
  }
}

TImageLayer* TRGB::GetLayer(int32_t channel) const {
  if (!LayerIndex()) return nullptr;
  const int32_t color = ChannelColor(channel);
  for (TImageLayer* layer : LayerIndex()->FParameterLayers)
    if (layer && layer->Color() == color) return layer;
  return nullptr;
}

TDeconvInt::TDeconvInt(int32_t anaIdx)
    : TImgAnaITF(anaIdx), FDeconvPar(std::make_unique<TDeconvParIAI>(-1, -1)) {}

// Defined here because destroying the deconvolution parameters needs their full type, which
// DecParSett.h provides.
TDeconvInt::~TDeconvInt() = default;

bool TDeconvInt::Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) {
  return obj && FDeconvPar->Load(obj, frIdx, chIdx, anaIdx);
}

bool TDeconvInt::Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const {
  return obj && FDeconvPar->Save(obj, frIdx, chIdx, anaIdx);
}

void TLifetimeFitITF::Clear() {
  TFitterAnaITF::Clear();
  FLTOn = false;
  FFreeBkgr = false;
  FNumExp = 0;
  FModelData.reset();
}

void TLifetimeFitITF::SetModelData(const TModelDataExp* value) {
  // Null leaves the present model and its number of components alone; only Clear removes them.
  if (!value) return;
  FModelData = NewModelOfClass(*value, value->NumExp());
  FModelData->Assign(value);
  FNumExp = value->NumExp();
}

int32_t TFLIM::GetAmpIdx(int32_t index) const {
  if (index < 0 || index >= NumExp()) return -1;
  // With lifetimes on, amplitude and lifetime alternate: component 0 has 1 and 2, component 1 has
  // 3 and 4. Without them the amplitudes are 1, 2 and so on. Index 0 is never returned.
  return LTOn() ? 2 * index + 1 : index + 1;
}

int32_t TFLIM::GetLTIdx(int32_t index) const {
  if (!LTOn() || index < 0 || index >= NumExp()) return -1;
  return 2 * index + 2;
}

int32_t TLTFRET::GetAmpIdx(int32_t index) const {
  if (index < 0 || index >= NumExp()) return -1;
  // One place after the amplitude of QuDonorIdx is kept free for the lifetime. If QuDonorIdx were
  // 0, the amplitudes would lie at 3, 5 and 6, and a fixed lifetime of component 0 at 4.
  return index + 3 + (LTOn() && index > QuDonorIdx ? 1 : 0);
}

int32_t TLTFRET::GetLTIdx() const {
  if (!LTOn() || !ModelData()) return -1;
  // If several lifetimes are fixed, the last one counts; if none is, the result is -1.
  int32_t fixed = -1;
  for (int32_t i = 0; i < NumExp(); ++i)
    if (ModelData()->GetLTIsFixed(i)) fixed = i;
  return fixed < 0 ? -1 : fixed + 4;
}

void TPatternMatching::Clear() {
  TFitterAnaITF::Clear();
  FNumPattern = 0;
  FGlobalPatternSet.reset();
}

void TPatternMatching::AddPattern(const std::vector<float>& pattern) {
  if (!FGlobalPatternSet) FGlobalPatternSet = std::make_unique<std::vector<std::vector<float>>>();
  FGlobalPatternSet->push_back(pattern);
  // The count is taken from the set, so both stay equal after each addition.
  FNumPattern = static_cast<int32_t>(FGlobalPatternSet->size());
}

// --- helpers ------------------------------------------------------------------------------

TImgAnaITF* GetAna(const std::vector<std::unique_ptr<TImgAnaITF>>* list, TImgAnaITFClass cls,
                   int32_t anaIdx) {
  if (!list) return nullptr;
  // Derived classes match too, so asking for a base class returns the first entry of that family
  // with the index.
  for (const auto& itf : *list)
    if (itf && itf->ClassType()->InheritsFrom(cls) && itf->AnalysisIdx() == anaIdx) return itf.get();
  return nullptr;
}

bool AnaChsEqual(const TImgAnaCh* a, const TImgAnaCh* b) {
  return a && b && a->FAnaChIdx == b->FAnaChIdx && a->FLogChSet == b->FLogChSet && a->FName == b->FName;
}

// Appends the channels a file describes to the list. The result tells whether the file described
// any, and is true even if all of them were listed already.
bool ExtractAnaChs(TVMRObject* file, std::vector<std::unique_ptr<TImgAnaCh>>* list) {
  if (!file || !list) return false;
  auto addUnlessListed = [list](std::unique_ptr<TImgAnaCh> ch) {
    for (const auto& listed : *list)
      if (AnaChsEqual(listed.get(), ch.get())) return;
    list->push_back(std::move(ch));
  };
  auto make = [](int32_t idx, std::string name, const std::string& channels) {
    auto ch = std::make_unique<TImgAnaCh>();
    ch->FAnaChIdx = idx;
    ch->FName = std::move(name);
    ch->FLogChSet = StrToChannelSet(channels);
    return ch;
  };

  bool described = false;
  std::string sumChannels;
  const bool hasSum = file->GetParameterAsString("SDVRChannels", sumChannels, -1, true);
  int64_t count = 0;
  if (file->GetParameterAsInt("AnaChCount", count, -1, true)) {
    // A negative count simply skips the loop. The sum channel below is used only when the count
    // tag is missing altogether.
    count = std::min(count, kMaxAnaChannels);
    for (int32_t i = 0; i < count; ++i) {
      std::string channels;
      if (!file->GetParameterAsString("AnaChLgChannel", channels, i, true)) {
        // A channel without its own tag borrows the sum's channels, whereas a tag that is present
        // but empty drops the channel.
        if (!hasSum) continue;
        channels = sumChannels;
      }
      if (channels.empty()) continue;
      std::string name;
      if (!file->GetParameterAsString("AnaChName", name, i, true))
        name = "AnalysisChannel_" + std::to_string(i);
      // The file's index is kept, so skipping channel 1 of three leaves the indices 0 and 2.
      addUnlessListed(make(i, std::move(name), channels));
      described = true;
    }
  } else if (hasSum && !sumChannels.empty()) {
    addUnlessListed(make(0, "AnalysisChannel_Sum", sumChannels));
    described = true;
  }
  return described;
}

}  // namespace vsk
