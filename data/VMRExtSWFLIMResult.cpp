/*
 * Maps the analysis outcome onto named header parameters and linked images, and back again. An
 * entry's identifier is built from its indices, so a getter finds what its setter stored only
 * while both use the same stem, index list and parameter index. Float arrays and blobs go through
 * shared helpers that treat a missing entry and one of another type alike. SetClusterResult
 * spreads a clustering over multi-frame images, a mask blob and a flag, and GetClusterResult reads
 * the same layout back, giving up at the first piece it cannot load. Region matrices and decay
 * caches are stored without dimensions, so reading them depends on the linked intensity image.
 */
#include "data/VMRExtSWFLIMResult.h"

#include <algorithm>
#include <cstring>

#include "data/VMRRawDataFile.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRExtSWFLIMResult, TVMRFLIMResult, "ExtSWFLIM", ".dvdat", "DVDATA", "Analysis")

namespace {

// Writer and reader both derive frame numbers from these bounds, so changing them changes the
// stored layout. With a minimum of 2, frame 0 holds the 2-species model; with a minimum of 3, the
// same stored frame would be taken for the 3-species model.
constexpr int32_t kMinSpecies = TClusterResult::GetNumSpeciesMin();
constexpr int32_t kMaxSpecies = TClusterResult::GetNumSpeciesMax();
// The frames of one image share one size, so each has room for the largest model and smaller
// models leave rows at zero.
constexpr size_t kClusterRows = kMaxSpecies;  // rows of the pattern and amplitude frames

// A double represents every float value exactly, so a value widened here and narrowed again on
// reading comes back the same.
std::vector<double> Widened(const std::vector<float>& values) {
  return std::vector<double>(values.begin(), values.end());
}

std::vector<float> Narrowed(const std::vector<double>& values) {
  std::vector<float> narrow(values.size());
  std::transform(values.begin(), values.end(), narrow.begin(),
                 [](double v) { return static_cast<float>(v); });
  return narrow;
}

// A frame of `rows` rows of `columns` values, zero but for the first `kept` rows of `source`
// (each cut or padded to `columns`).
TSingleMatrix FittedRows(const TSingleMatrix& source, size_t kept, size_t rows, size_t columns) {
  TSingleMatrix frame(rows, std::vector<float>(columns, 0.0f));
  // All three limits are needed: `kept` drops rows that do not belong to the model, `rows`
  // protects the frame and the source size protects the read. With kept = 3 and rows = 5, rows 3
  // and 4 stay zero even if the source has five rows.
  for (size_t r = 0; r < kept && r < rows && r < source.size(); ++r)
    std::copy_n(source[r].begin(), std::min(columns, source[r].size()), frame[r].begin());
  return frame;
}

// Labels are stored as floats, so they are rounded rather than truncated. Clamping in 64 bits
// first keeps the cast to int32_t within range for a huge stored value.
int32_t RoundedLabel(float value) {
  return static_cast<int32_t>(std::clamp<int64_t>(SafeRound(value), INT32_MIN, INT32_MAX));
}

}  // namespace

// --- plain parameters --------------------------------------------------------------------

int32_t TVMRExtSWFLIMResult::GetFrameFitterMethod(int32_t frIdx, int32_t chIdx) {
  return ParamInt32(NumberedIdent("FrameFitterMethod_", {frIdx, chIdx}));
}

void TVMRExtSWFLIMResult::SetFrameFitterMethod(int32_t frIdx, int32_t chIdx, int32_t value) {
  SetParameter(NumberedIdent("FrameFitterMethod_", {frIdx, chIdx}), -1, htInt8, value);
}

// The analysis index is part of the identifier and is also the parameter index; the setter below
// has to repeat both.
int32_t TVMRExtSWFLIMResult::GetPatternSetIdx(int32_t frIdx, int32_t chIdx, int32_t anaIdx) {
  return ParamInt32(NumberedIdent("PatternSetIdx_", {frIdx, chIdx, anaIdx}), anaIdx);
}

void TVMRExtSWFLIMResult::SetPatternSetIdx(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t value) {
  SetParameter(NumberedIdent("PatternSetIdx_", {frIdx, chIdx, anaIdx}), anaIdx, htInt8, value);
}

// Here the region index is only the parameter index, so the names of one frame's regions share a
// single identifier.
std::string TVMRExtSWFLIMResult::GetROINames(int32_t frIdx, int32_t roiIdx) {
  return ReadString(NumberedIdent("ROINames_", {frIdx}), roiIdx, true);
}

void TVMRExtSWFLIMResult::SetROINames(int32_t frIdx, int32_t roiIdx, const std::string& value) {
  SetParameter(NumberedIdent("ROINames_", {frIdx}), roiIdx, htAnsiString, value);
}

// --- float arrays and blobs --------------------------------------------------------------

std::vector<double> TVMRExtSWFLIMResult::FloatArrayParam(const std::string& ident, int32_t idx,
                                                         bool searchSources, bool withWarning) {
  // dynamic_cast gives null for a null pointer as well as for a parameter of another type, so both
  // cases end in an empty vector.
  const auto* array = dynamic_cast<const TFloatArray*>(GetParameter(ident, idx, searchSources, withWarning));
  return array ? array->Values() : std::vector<double>();
}

void TVMRExtSWFLIMResult::SetFloatArrayParam(const std::string& ident, int32_t idx,
                                             std::vector<double> values) {
  auto* array = dynamic_cast<TFloatArray*>(AddParameter(ident, idx, htFloatArray));
  if (array && !values.empty()) array->SetValues(std::move(values));
}

const std::vector<uint8_t>* TVMRExtSWFLIMResult::BlobParam(const std::string& ident, int32_t idx,
                                                           bool searchSources, bool withWarning) {
  // The caller gets a pointer to the blob's own bytes, not a copy. Use it before anything replaces
  // or removes the parameter.
  const auto* blob = dynamic_cast<const TBinaryBlob*>(GetParameter(ident, idx, searchSources, withWarning));
  return blob ? &blob->Bytes() : nullptr;
}

void TVMRExtSWFLIMResult::SetBlobParam(const std::string& ident, int32_t idx, std::vector<uint8_t> bytes) {
  if (auto* blob = dynamic_cast<TBinaryBlob*>(AddParameter(ident, idx, htBinaryBlob)))
    blob->SetBytes(std::move(bytes));
}

std::vector<float> TVMRExtSWFLIMResult::GetGlobalPattern(int32_t frIdx, int32_t chIdx, int32_t anaIdx,
                                                         int32_t patIdx) {
  return Narrowed(
      FloatArrayParam(NumberedIdent("GlobalPattern_", {frIdx, chIdx, anaIdx}), patIdx, true, true));
}

void TVMRExtSWFLIMResult::SetGlobalPattern(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t patIdx,
                                           const std::vector<float>& value) {
  SetFloatArrayParam(NumberedIdent("GlobalPattern_", {frIdx, chIdx, anaIdx}), patIdx, Widened(value));
}

// The pattern index appears in the second half of the identifier and again as the parameter index.
// SetGlobalPatternSets composes the same pair.
std::vector<float> TVMRExtSWFLIMResult::GetGlobalPatternSets(int32_t setIdx, int32_t patIdx) {
  return Narrowed(
      FloatArrayParam(NumberedIdent("GlobalPattern_Set_", {setIdx}) + NumberedIdent("_Pattern_", {patIdx}),
                      patIdx, true, true));
}

void TVMRExtSWFLIMResult::SetGlobalPatternSets(int32_t setIdx, int32_t patIdx,
                                               const std::vector<float>& value) {
  SetFloatArrayParam(NumberedIdent("GlobalPattern_Set_", {setIdx}) + NumberedIdent("_Pattern_", {patIdx}),
                     patIdx, Widened(value));
}

std::vector<float> TVMRExtSWFLIMResult::GetUserDefReprs(int32_t frIdx, int32_t chIdx, int32_t reprIdx) {
  return Narrowed(
      FloatArrayParam(NumberedIdent("UserDefReprParams_", {frIdx, chIdx, reprIdx}), reprIdx, true, true));
}

void TVMRExtSWFLIMResult::SetUserDefReprs(int32_t frIdx, int32_t chIdx, int32_t reprIdx,
                                          const std::vector<float>& value) {
  SetFloatArrayParam(NumberedIdent("UserDefReprParams_", {frIdx, chIdx, reprIdx}), reprIdx, Widened(value));
}

// --- region matrices and decay caches ----------------------------------------------------

TUInt64Matrix TVMRExtSWFLIMResult::GetROIs(int32_t frIdx, int32_t roiIdx) {
  TVMRIntensityImage* intensity = GetIntensity();
  // The blob holds no dimensions, so without an image of positive size the bytes could not be
  // assigned to pixels.
  if (!intensity || intensity->PixX() <= 0 || intensity->PixY() <= 0) return {};
  const std::vector<uint8_t>* bytes = BlobParam(NumberedIdent("ROI_", {frIdx, roiIdx}), roiIdx, true, true);
  if (!bytes) return {};
  const auto width = static_cast<size_t>(intensity->PixX()), height = static_cast<size_t>(intensity->PixY());
  TUInt64Matrix matrix(width, std::vector<uint64_t>(height, 0));
  // Whole values only: a blob that ends inside a value leaves that value 0 too.
  const size_t stored = std::min(bytes->size() / sizeof(uint64_t), width * height);
  // Values lie column after column, with y running fastest. For height 4, value 6 goes to x = 6 /
  // 4 = 1 and y = 6 % 4 = 2. memcpy avoids reading 8-byte values through a byte pointer.
  for (size_t i = 0; i < stored; ++i)
    std::memcpy(&matrix[i / height][i % height], bytes->data() + i * sizeof(uint64_t), sizeof(uint64_t));
  return matrix;
}

// The first column sets the height: shorter columns are padded with zeros and longer ones cut.
// GetROIs splits the bytes by the intensity image's height, so the matrix must have that image's
// dimensions for values to return to their pixels. An empty matrix leaves a stored blob as it was.
void TVMRExtSWFLIMResult::SetROIs(int32_t frIdx, int32_t roiIdx, const TUInt64Matrix& value) {
  const size_t width = value.size(), height = value.empty() ? 0 : value[0].size();
  if (width == 0 || height == 0) return;
  std::vector<uint8_t> bytes(width * height * sizeof(uint64_t), 0);
  for (size_t x = 0; x < width; ++x)
    for (size_t y = 0; y < height && y < value[x].size(); ++y)
      std::memcpy(bytes.data() + (x * height + y) * sizeof(uint64_t), &value[x][y], sizeof(uint64_t));
  SetBlobParam(NumberedIdent("ROI_", {frIdx, roiIdx}), roiIdx, std::move(bytes));
}

TUInt16Cube TVMRExtSWFLIMResult::GetIntegrPxlDecayCaches(int32_t chIdx) {
  TVMRIntensityImage* intensity = GetIntensity();
  TVMRTCSPCCurve* decay = GetTimeAndDecay(chIdx);
  // The decay supplies the number of time bins, which the blob does not record either.
  if (!intensity || !decay || intensity->PixX() <= 0 || intensity->PixY() <= 0 || decay->NumPoints() <= 0)
    return {};
  const std::vector<uint8_t>* bytes =
      BlobParam(NumberedIdent("IntegrPxlDecayCache_", {chIdx}), chIdx, true, true);
  if (!bytes) return {};
  const auto width = static_cast<size_t>(intensity->PixX()), height = static_cast<size_t>(intensity->PixY()),
             bins = static_cast<size_t>(decay->NumPoints());
  TUInt16Cube cube(width, std::vector<std::vector<uint16_t>>(height, std::vector<uint16_t>(bins, 0)));
  const size_t stored = std::min(bytes->size() / sizeof(uint16_t), width * height * bins);
  for (size_t i = 0; i < stored; ++i) {
    // Time bins run fastest, then y, then x. With height 3 and 4 bins, value 30 belongs to pixel
    // 30 / 4 = 7, which is x = 2 and y = 1, and to bin 30 % 4 = 2.
    const size_t pixel = i / bins;
    std::memcpy(&cube[pixel / height][pixel % height][i % bins], bytes->data() + i * sizeof(uint16_t),
                sizeof(uint16_t));
  }
  return cube;
}

void TVMRExtSWFLIMResult::SetIntegrPxlDecayCaches(int32_t chIdx, const TUInt16Cube& value) {
  const size_t width = value.size(), height = value.empty() ? 0 : value[0].size();
  // The height is tested first because value[0][0] exists only when the first column has a pixel.
  // That pixel's bin count then applies to the whole cube.
  const size_t bins = height == 0 ? 0 : value[0][0].size();
  if (width == 0 || height == 0 || bins == 0) return;
  std::vector<uint8_t> bytes(width * height * bins * sizeof(uint16_t), 0);
  for (size_t x = 0; x < width; ++x)
    for (size_t y = 0; y < height && y < value[x].size(); ++y) {
      const std::vector<uint16_t>& pixel = value[x][y];
      // Each pixel starts at its own fixed offset, so a pixel with fewer bins leaves zeros behind
      // it and does not shift the pixels that follow.
      std::memcpy(bytes.data() + (x * height + y) * bins * sizeof(uint16_t), pixel.data(),
                  std::min(bins, pixel.size()) * sizeof(uint16_t));
    }
  SetBlobParam(NumberedIdent("IntegrPxlDecayCache_", {chIdx}), chIdx, std::move(bytes));
}

TVMRImagePixValue* TVMRExtSWFLIMResult::GetFSBitmap(int32_t chIdx) {
  return LinkAs<TVMRImagePixValue>(NumberedIdent("FSBitmaps_", {chIdx}));
}

void TVMRExtSWFLIMResult::SetFSBitmap(int32_t chIdx, TVMRImagePixValue* value) {
  SetNamedVMR(NumberedIdent("FSBitmaps_", {chIdx}), value);
}

// --- cluster results ---------------------------------------------------------------------

void TVMRExtSWFLIMResult::SetMaskParam(const std::string& ident, const std::vector<int32_t>& mask) {
  auto* blob = dynamic_cast<TBinaryBlob*>(AddParameter(ident, -1, htBinaryBlob));
  if (!blob || mask.empty()) return;
  std::vector<uint8_t> bytes(mask.size());
  // Any nonzero element becomes 1, so the original values are not kept: a mask of 0, 7, -1 is
  // stored as 0, 1, 1.
  std::transform(mask.begin(), mask.end(), bytes.begin(),
                 [](int32_t element) { return element != 0 ? 1 : 0; });
  blob->SetBytes(std::move(bytes));
}

bool TVMRExtSWFLIMResult::FinishClusterImage(TVMRPixelatedValue* image, const std::string& name,
                                             bool reused) {
  image->SetName(name);
  // The loop walks a copy of the source list, so it stays valid even if a call inside it changes
  // that list.
  for (TVMRObject* source : std::vector<TVMRObject*>(Sources()))
    if (source->InheritsFrom(TVMRRawDataFile::StaticClass())) image->AddNewSource(source);
  // The link is set before saving, so the image stays linked under its name even when the save
  // below fails.
  SetNamedVMR(name, image);
  // A new image, or a reused one that was never saved, is only linked here and counts as success.
  if (!reused || !image->IsSaved()) return true;
  if (image->SaveToFile()) return true;
  Fail(3, ".SetClusterResult: ", "cannot save " + name + ": " + image->LastError());
  return false;
}

bool TVMRExtSWFLIMResult::SetClusterResult(int32_t frIdx, int32_t chIdx, const TClusterResult& value) {
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  // The smallest model fixes the number of bins, components and label pixels for all models.
  // Larger models are cut or padded to these sizes, so the models are expected to agree in them.
  const TSingleMatrix patterns2 = value.GetPatterns(kMinSpecies);
  const TSingleMatrix amps2 = value.GetClusterAmps(kMinSpecies);
  const TClusterLabels labels2 = value.GetLabels(kMinSpecies);
  const size_t bins = patterns2.empty() ? 0 : patterns2[0].size();
  const size_t components = amps2.empty() ? 0 : amps2[0].size();
  const size_t rows = labels2.size(), columns = labels2.empty() ? 0 : labels2[0].size();
  // Checked before the first write, because new images are created through the catalog; on this
  // failure no image, mask or flag has been changed.
  if (!Catalog()) {
    Fail(3, ".SetClusterResult: ", "the result belongs to no catalog");
    return false;
  }
  bool ok = true;
  // One image per kind, reused when linked before, so that writing a frame and channel again
  // leaves no image of an earlier call behind.
  auto write = [&](std::string_view stem, size_t pixX, size_t pixY, int32_t frames, auto frameOf) {
    const std::string ident = name(stem);
    TVMRImagePixValue* image = ReusableImage<TVMRImagePixValue>(ident);
    const bool reused = image != nullptr;
    // This also covers a linked image that cannot be loaded: the new one then takes over its name
    // in FinishClusterImage.
    if (!reused) image = Catalog()->NewObject<TVMRImagePixValue>();
    // A reused image may have other dimensions from an earlier call, so size and frame count are
    // set before the frames are filled.
    image->SetSize(static_cast<int32_t>(pixX), static_cast<int32_t>(pixY), frames);
    for (int32_t f = 0; f < frames; ++f) image->SetFrame(frameOf(f), f);
    // The call stands left of && so that it runs even after an earlier failure. In the other
    // order, one failed save would leave the later images unnamed and unlinked.
    ok = FinishClusterImage(image, ident, reused) && ok;
  };
  // For models of 2 to 5 species this gives 5 - 2 + 1 = 4 frames, and frame 3 holds the 5-species
  // model.
  constexpr int32_t kModels = kMaxSpecies - kMinSpecies + 1;
  auto species = [](int32_t frame) { return kMinSpecies + frame; };
  write("Clust_Patterns_", kClusterRows, bins, kModels, [&](int32_t f) {
    return FittedRows(value.GetPatterns(species(f)), static_cast<size_t>(species(f)), kClusterRows, bins);
  });
  write("Clust_Amps_", kClusterRows, components, kModels, [&](int32_t f) {
    return FittedRows(value.GetClusterAmps(species(f)), static_cast<size_t>(species(f)), kClusterRows,
                      components);
  });
  // A model has one row of lifetimes, as wide as the amplitudes' component count.
  write("Clust_LTs_", 1, components, kModels,
        [&](int32_t f) { return FittedRows({value.GetClusterLTs(species(f))}, 1, 1, components); });
  // Two frames per model: the distances, then the clusters as float values.
  write("Clust_Labels_", rows, columns, 2 * kModels, [&](int32_t f) {
    // Integer division pairs the frames: frames 4 and 5 both give 4 / 2 = 2, the 4-species model,
    // with Dmin in frame 4 and kmin in frame 5.
    const TClusterLabels labels = value.GetLabels(species(f / 2));
    TSingleMatrix frame(rows, std::vector<float>(columns, 0.0f));
    for (size_t x = 0; x < rows && x < labels.size(); ++x)
      for (size_t y = 0; y < columns && y < labels[x].size(); ++y)
        frame[x][y] = f % 2 == 0 ? labels[x][y].Dmin : static_cast<float>(labels[x][y].kmin);
    return frame;
  });

  // Mask and flag are written even if an image could not be saved; the return value still reports
  // that failure.
  SetMaskParam(name("Clust_Mask_"), value.FDecayMask.Mask);
  SetParameter(name("Clust_Drop_"), -1, htBool8, value.FDropLowestIntensCluster);
  return ok;
}

std::unique_ptr<TClusterResult> TVMRExtSWFLIMResult::GetClusterResult(int32_t frIdx, int32_t chIdx) {
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  auto result = std::make_unique<TClusterResult>();
  // Returning nullptr lets each step leave with `return fail(...)`, which converts to an empty
  // unique_ptr. The partly filled result is destroyed on the way out, so callers get a complete
  // result or none.
  auto fail = [&](const std::string& message) {
    ClusterFail(message);
    return nullptr;
  };
  TSingleMatrix frame;
  auto* patterns = LinkAs<TVMRImagePixValue>(name("Clust_Patterns_"));
  if (!patterns) return fail("GetClusterResult: failed to load Clust_Patterns");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    if (!patterns->GetFrame(frame, s - kMinSpecies))
      return fail("GetClusterResult: failed to GetFrame for Patterns");
    // Removes the zero rows that pad smaller models: the 3-species model keeps 3 of the 5 stored
    // rows. Without this, the padding would pass for extra species.
    frame.resize(std::min(frame.size(), static_cast<size_t>(s)));
    result->SetPatterns(s, frame);
  }
  auto* amps = LinkAs<TVMRImagePixValue>(name("Clust_Amps_"));
  if (!amps) return fail("GetClusterResult: failed to load Clust_Amps");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    if (!amps->GetFrame(frame, s - kMinSpecies))
      return fail("GetClusterResult: failed to GetFrame for ClusterAmps");
    frame.resize(std::min(frame.size(), static_cast<size_t>(s)));
    result->SetClusterAmps(s, frame);
  }
  auto* lifetimes = LinkAs<TVMRImagePixValue>(name("Clust_LTs_"));
  if (!lifetimes) return fail("GetClusterResult: failed to load Clust_LTs");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    // The emptiness test protects frame[0] below, the single row in which the lifetimes are
    // stored.
    if (!lifetimes->GetFrame(frame, s - kMinSpecies) || frame.empty())
      return fail("GetClusterResult: failed to GetFrame for ClusterLTs");
    result->SetClusterLTs(s, frame[0]);
  }
  auto* labels = LinkAs<TVMRImagePixValue>(name("Clust_Labels_"));
  if (!labels || !labels->GetFrame(frame, 0)) return fail("GetClusterResult: failed to load Clust_Labels");
  // Frame 0 sets the label dimensions for every model, as all frames belong to the same image.
  const size_t rows = frame.size(), columns = frame.empty() ? 0 : frame[0].size();
  TSingleMatrix clusters;
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    // `frame` takes the distances from the even frame and `clusters` the cluster numbers from the
    // odd one; for 3 species these are frames 2 and 3.
    if (!labels->GetFrame(frame, 2 * (s - kMinSpecies)))
      return fail("GetClusterResult: failed to load Clust_Labels, FrameNum=" + std::to_string(2 * s));
    if (!labels->GetFrame(clusters, 2 * (s - kMinSpecies) + 1))
      return fail("GetClusterResult: failed to load Clust_Labels, FrameNum=" + std::to_string(2 * s + 1));
    TClusterLabels model(rows, std::vector<TClusterLabel>(columns));
    for (size_t x = 0; x < rows; ++x)
      for (size_t y = 0; y < columns; ++y) model[x][y] = {RoundedLabel(clusters[x][y]), frame[x][y]};
    result->SetLabels(s, model);
  }
  const std::vector<uint8_t>* mask = BlobParam(name("Clust_Mask_"), -1, true, true);
  if (!mask) return fail("GetClusterResult: failed to load Clust_Mask");
  // An empty mask is refused because it describes no decay bins. SetMaskParam can leave such a
  // blob when it adds one for an empty mask.
  if (mask->empty()) return fail("GetClusterResult: DecayLen < 1");
  result->SetDecayMask(std::vector<int32_t>(mask->begin(), mask->end()));
  // The flag is read straight into the result, and a failed read rejects the whole result instead
  // of assuming a default.
  if (!GetParameterAsBool(name("Clust_Drop_"), result->FDropLowestIntensCluster, -1, true))
    return fail("GetClusterResult: failed to load Clust_Drop");
  return result;
}

}  // namespace vsk
