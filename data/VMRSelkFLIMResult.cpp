/*
 * Stores the settings and results of a FLIM cluster analysis as named parameters, blobs and linked
 * images, and rebuilds them from there. Getters and setters work in pairs that build the same
 * name, with some indices inside the name and one passed as the parameter's index; changing one
 * side alone loses the stored data. Cluster settings go into blobs whose dimensions are stored
 * beside them. Cluster results go into five framed images per prefix and channel, where the models
 * for the different species counts share one frame, plus parameters per frame and channel. The row
 * layout constants at the top therefore bind both the writer and the reader.
 */
#include "data/VMRSelkFLIMResult.h"

#include <algorithm>
#include <cstring>

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRSelkFLIMResult, TVMRExtSWFLIMResult, "SelkFLIM", ".dvdat", "DVDATA", "Analysis")

namespace {

constexpr int32_t kMinSpecies = TClusterResult::GetNumSpeciesMin();
constexpr int32_t kMaxSpecies = TClusterResult::GetNumSpeciesMax();
// One model per species count; for counts 2 to 5 that makes 4.
constexpr int32_t kModels = kMaxSpecies - kMinSpecies + 1;
// The rows of all models one above the other: model S from row O(S) = 0, 2, 5, 9.
constexpr int32_t kStackedRows = 14;
// Sums the rows of all smaller models, 2 + 3 + ... + (S - 1). For S = 4 this is 2 * 5 / 2 = 5, the
// two rows of model 2 and the three of model 3.
constexpr int32_t RowOffset(int32_t numSpecies) {
  return (numSpecies - 2) * (numSpecies + 1) / 2;
}
// The last model has to end exactly at the stack's height: 9 + 5 = 14. A changed maximum stops the
// build here until the row count follows.
static_assert(RowOffset(kMaxSpecies) + kMaxSpecies == kStackedRows);
// Species and lifetime components an interface can state: far beyond any model, and small
// enough that the blobs sized by them stay small.
constexpr int64_t kMaxInterfaceCount = 1024;

// Only the frame goes into the name; the channel is passed separately as the parameter's index, so
// one name serves all channels of a frame.
std::string ClusterItfIdent(const char* item, int32_t frIdx) {
  return std::string("ClustITF_") + item + "_" + std::to_string(frIdx);
}

template <class T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
  // The values are copied as they lie in memory, so the blob has the byte order of the machine and
  // no header; the reader must know type and count.
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// `count` values of T from the first bytes of a blob, zeros where it is shorter.
template <class T>
std::vector<T> Values(const std::vector<uint8_t>& bytes, size_t count) {
  // The caller's count alone sets the length. An 8-byte blob asked for three floats gives its two
  // values and a 0, and surplus bytes are ignored.
  std::vector<T> values(count, T{});
  std::memcpy(values.data(), bytes.data(), std::min(bytes.size(), count * sizeof(T)));
  return values;
}

// `rows` rows of `columns` values, row by row, cut or padded with zeros.
std::vector<float> Flattened(const TSingleMatrix& matrix, size_t rows, size_t columns) {
  // Value c of row r lands at r * columns + c, so with 3 columns row 1 starts at 3. Short rows
  // keep their zeros at the end, which holds later rows in place.
  std::vector<float> flat(rows * columns, 0.0f);
  for (size_t r = 0; r < rows && r < matrix.size(); ++r)
    std::copy_n(matrix[r].begin(), std::min(columns, matrix[r].size()), flat.begin() + r * columns);
  return flat;
}

TSingleMatrix Unflattened(const std::vector<float>& flat, size_t rows, size_t columns) {
  // Needs at least rows * columns values in flat, as nothing is checked here; the callers get that
  // length from Values.
  TSingleMatrix matrix(rows, std::vector<float>(columns));
  for (size_t r = 0; r < rows; ++r) std::copy_n(flat.begin() + r * columns, columns, matrix[r].begin());
  return matrix;
}

std::vector<int32_t> First(const std::vector<int32_t>& values, size_t count) {
  // Fixes the length of a mask: a longer one is cut, a shorter one ends in zeros.
  std::vector<int32_t> first(count, 0);
  std::copy_n(values.begin(), std::min(count, values.size()), first.begin());
  return first;
}

int32_t Rounded(double value) {
  // Clamped while still 64 bits wide, because narrowing first would wrap: a rounded 3000000000
  // becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(SafeRound(value), INT32_MIN, INT32_MAX));
}

}  // namespace

// --- indexed parameters ------------------------------------------------------------------

TChannelSet TVMRSelkFLIMResult::GetAvailAnaChLogChSet(int32_t idx) {
  return StrToChannelSet(ReadString("AvailAnaChLogChSet", idx, true));
}

void TVMRSelkFLIMResult::SetAvailAnaChLogChSet(int32_t idx, const TChannelSet& value) {
  SetParameter("AvailAnaChLogChSet", idx, htAnsiString, ChannelSetToStr(value));
}

std::vector<int32_t> TVMRSelkFLIMResult::IntArrayParam(const std::string& ident, int32_t idx) {
  // Integer lists share the storage of floating-point arrays. A double holds every 32-bit integer
  // exactly, so rounding returns the numbers that were written.
  const std::vector<double> values = FloatArrayParam(ident, idx, true, true);
  std::vector<int32_t> rounded(values.size());
  std::transform(values.begin(), values.end(), rounded.begin(), Rounded);
  return rounded;
}

std::vector<int32_t> TVMRSelkFLIMResult::GetImgAnaITFAnaChs(int32_t idx) {
  return IntArrayParam("ImgAnaITFAnaChs", idx);
}

void TVMRSelkFLIMResult::SetImgAnaITFAnaChs(int32_t idx, const std::vector<int32_t>& value) {
  SetFloatArrayParam("ImgAnaITFAnaChs", idx, std::vector<double>(value.begin(), value.end()));
}

std::string TVMRSelkFLIMResult::GetImgAnaITFRAVecName(int32_t idx, int32_t raIdx) {
  // Two indices are needed but a parameter has one, so raIdx becomes part of the name and idx
  // stays the index. The X and Y vectors below follow the same scheme.
  return ReadString(NumberedIdent("ImgAnaITFRAVecName_", {raIdx}), idx, true);
}

void TVMRSelkFLIMResult::SetImgAnaITFRAVecName(int32_t idx, int32_t raIdx, const std::string& value) {
  SetParameter(NumberedIdent("ImgAnaITFRAVecName_", {raIdx}), idx, htAnsiString, value);
}

std::vector<double> TVMRSelkFLIMResult::GetImgAnaITFRAVecX(int32_t idx, int32_t raIdx) {
  return FloatArrayParam(NumberedIdent("ImgAnaITFRAVecX_", {raIdx}), idx, true, true);
}

void TVMRSelkFLIMResult::SetImgAnaITFRAVecX(int32_t idx, int32_t raIdx, const std::vector<double>& value) {
  // X and Y are stored as separate parameters, and their lengths are not compared here; a caller
  // that needs pairs must supply equal lengths.
  SetFloatArrayParam(NumberedIdent("ImgAnaITFRAVecX_", {raIdx}), idx, value);
}

std::vector<double> TVMRSelkFLIMResult::GetImgAnaITFRAVecY(int32_t idx, int32_t raIdx) {
  return FloatArrayParam(NumberedIdent("ImgAnaITFRAVecY_", {raIdx}), idx, true, true);
}

void TVMRSelkFLIMResult::SetImgAnaITFRAVecY(int32_t idx, int32_t raIdx, const std::vector<double>& value) {
  SetFloatArrayParam(NumberedIdent("ImgAnaITFRAVecY_", {raIdx}), idx, value);
}

std::string TVMRSelkFLIMResult::GetFramedImgAnaITFName(int32_t frIdx, int32_t chIdx, int32_t anaIdx) {
  // Frame and channel are in the name and the analysis is the index, the same split as for
  // OPIndices below.
  return ReadString(NumberedIdent("FramedImgAnaITFName_", {frIdx, chIdx}), anaIdx, false);
}

void TVMRSelkFLIMResult::SetFramedImgAnaITFName(int32_t frIdx, int32_t chIdx, int32_t anaIdx,
                                                const std::string& value) {
  SetParameter(NumberedIdent("FramedImgAnaITFName_", {frIdx, chIdx}), anaIdx, htAnsiString, value);
}

std::vector<int32_t> TVMRSelkFLIMResult::GetOPIndices(int32_t frIdx, int32_t chIdx, int32_t anaIdx) {
  return IntArrayParam(NumberedIdent("OPIndices_", {frIdx, chIdx}), anaIdx);
}

void TVMRSelkFLIMResult::SetOPIndices(int32_t frIdx, int32_t chIdx, int32_t anaIdx,
                                      const std::vector<int32_t>& value) {
  SetFloatArrayParam(NumberedIdent("OPIndices_", {frIdx, chIdx}), anaIdx,
                     std::vector<double>(value.begin(), value.end()));
}

float TVMRSelkFLIMResult::Scale(std::string_view stem, int32_t frIdx, int32_t laIdx) {
  // The stem comes from the caller, so several kinds of scale share this pair. Values are stored
  // as 8-byte floats, which hold a float exactly, so narrowing on reading loses nothing.
  return static_cast<float>(ReadFloat(NumberedIdent(stem, {frIdx}), laIdx, false));
}

void TVMRSelkFLIMResult::SetScale(std::string_view stem, int32_t frIdx, int32_t laIdx, float value) {
  SetParameter(NumberedIdent(stem, {frIdx}), laIdx, htFloat8, value);
}

// --- links -------------------------------------------------------------------------------

namespace {

std::string FramedCurveName(int32_t chIdx, int32_t roiIdx) {
  // A negative roiIdx stands for the curve without a region and leaves out the ROI part; region 0
  // is a region of its own with its own name.
  return roiIdx < 0 ? NumberedIdent("FramedFitResult_", {chIdx})
                    : NumberedIdent("FramedFitResult_", {chIdx}) + NumberedIdent("_ROI_", {roiIdx});
}

// Longer than a parameter name holds for most interface names: the collision-safe link names
// keep the channels of one interface apart.
std::string FramedCurveIFName(int32_t chIdx, const std::string& ifName) {
  return "FramedFitResult_" + ifName + NumberedIdent("_", {chIdx});
}

}  // namespace

TVMRFramedCurve* TVMRSelkFLIMResult::GetFramedCurve(int32_t chIdx, int32_t roiIdx) {
  // Reader and writer both take the link name from FramedCurveName, so they cannot drift apart.
  return LinkAs<TVMRFramedCurve>(FramedCurveName(chIdx, roiIdx));
}

void TVMRSelkFLIMResult::SetFramedCurve(int32_t chIdx, int32_t roiIdx, TVMRFramedCurve* value) {
  SetNamedVMR(FramedCurveName(chIdx, roiIdx), value);
}

TVMRFramedCurve* TVMRSelkFLIMResult::GetFramedCurveIF(int32_t chIdx, const std::string& ifName) {
  // Links by interface name share the "FramedFitResult_" stem with the links by channel and
  // region, but put the interface name before the channel.
  return LinkAs<TVMRFramedCurve>(FramedCurveIFName(chIdx, ifName));
}

void TVMRSelkFLIMResult::SetFramedCurveIF(int32_t chIdx, const std::string& ifName, TVMRFramedCurve* value) {
  SetNamedVMR(FramedCurveIFName(chIdx, ifName), value);
}

TVMRFramedImagePixValue* TVMRSelkFLIMResult::GetFramedImageLayer(int32_t idx) {
  return LinkAs<TVMRFramedImagePixValue>(NumberedIdent("FramedIL_", {idx}));
}

void TVMRSelkFLIMResult::SetFramedImageLayer(int32_t idx, TVMRFramedImagePixValue* value) {
  SetNamedVMR(NumberedIdent("FramedIL_", {idx}), value);
}

// --- cluster-analysis interface ----------------------------------------------------------

void TVMRSelkFLIMResult::SetClusterAnaITF(int32_t frIdx, int32_t chIdx, const TClusterSettings& value) {
  // A negative species count is stored as 0, which makes the amplitude and pattern blobs empty.
  const auto species = static_cast<size_t>(std::max(value.NumSpecies(), 0));
  const auto components = static_cast<size_t>(value.NumExp());
  // Patterns and both masks always have this fixed length, so unlike species and components it
  // needs no stored count.
  constexpr auto bins = static_cast<size_t>(TClusterSettings::kPatternLength);
  // The size comes from the two counts, not from the matrix: 3 species with 2 components give 6
  // floats, 24 bytes. The reader computes the same product from NumSp and NumExp.
  SetBlobParam(ClusterItfIdent("Amp", frIdx), chIdx,
               Bytes(Flattened(value.ClusterAmp(), species, components)));
  SetBlobParam(ClusterItfIdent("LTs", frIdx), chIdx, Bytes(Flattened({value.ClusterLTs()}, 1, components)));
  SetBlobParam(ClusterItfIdent("Pat", frIdx), chIdx, Bytes(Flattened(value.Patterns(), species, bins)));
  SetBlobParam(ClusterItfIdent("DcyM", frIdx), chIdx, Bytes(First(value.DecayMask(), bins)));
  SetBlobParam(ClusterItfIdent("DcyMF", frIdx), chIdx, Bytes(First(value.DecayMaskFLIM(), bins)));
  SetParameter(ClusterItfIdent("Drop", frIdx), chIdx, htBool8, value.DropLowestIntensCluster());
  // The blobs carry no dimensions, so without the two counts they could not be cut into rows
  // again.
  SetParameter(ClusterItfIdent("NumExp", frIdx), chIdx, htInt8, static_cast<int64_t>(components));
  SetParameter(ClusterItfIdent("NumSp", frIdx), chIdx, htInt8, static_cast<int64_t>(species));
  SetParameter(ClusterItfIdent("IsCust", frIdx), chIdx, htBool8, value.IsCustomPrototype);
}

// Rebuilds what SetClusterAnaITF stored, or gives null when a count, a blob or the drop flag is
// missing. The custom-prototype flag is the one entry that may be absent.
std::unique_ptr<TClusterSettings> TVMRSelkFLIMResult::GetClusterAnaITF(int32_t frIdx, int32_t chIdx) {
  auto cluster = std::make_unique<TClusterSettings>(-1);
  int64_t components = 0, species = 0;
  if (!GetParameterAsInt(ClusterItfIdent("NumExp", frIdx), components, chIdx, false) ||
      !GetParameterAsInt(ClusterItfIdent("NumSp", frIdx), species, chIdx, false))
    return nullptr;
  // Must come before the casts to size_t: -1 would turn into a huge size. At the limit of 1024 by
  // 1024 the amplitudes take 4 MiB.
  if (components < 0 || species < 0 || components > kMaxInterfaceCount || species > kMaxInterfaceCount) {
    Fail(0, ".GetClusterAnaITF: ",
         "NumSp " + std::to_string(species) + " or NumExp " + std::to_string(components) + " is impossible");
    return nullptr;
  }
  cluster->SetNumSpecies(static_cast<int32_t>(species));
  const auto s = static_cast<size_t>(species), k = static_cast<size_t>(components);
  constexpr auto bins = static_cast<size_t>(TClusterSettings::kPatternLength);
  const std::vector<uint8_t>* amps = BlobParam(ClusterItfIdent("Amp", frIdx), chIdx, false, true);
  const std::vector<uint8_t>* lifetimes = BlobParam(ClusterItfIdent("LTs", frIdx), chIdx, false, true);
  const std::vector<uint8_t>* patterns = BlobParam(ClusterItfIdent("Pat", frIdx), chIdx, false, true);
  const std::vector<uint8_t>* mask = BlobParam(ClusterItfIdent("DcyM", frIdx), chIdx, false, true);
  const std::vector<uint8_t>* maskFLIM = BlobParam(ClusterItfIdent("DcyMF", frIdx), chIdx, false, true);
  bool drop = false;
  // A missing blob ends the reading, while a blob that is merely too short is filled up with zeros
  // by Values.
  if (!amps || !lifetimes || !patterns || !mask || !maskFLIM ||
      !GetParameterAsBool(ClusterItfIdent("Drop", frIdx), drop, chIdx, false))
    return nullptr;
  // Cuts the flat values by the stored counts: with 3 species and 2 components, species 1 gets
  // values 2 and 3.
  cluster->SetClusterAmp(Unflattened(Values<float>(*amps, s * k), s, k));
  cluster->SetClusterLTs(Values<float>(*lifetimes, k));
  cluster->SetPatterns(Unflattened(Values<float>(*patterns, s * bins), s, bins));
  cluster->SetDecayMask(Values<int32_t>(*mask, bins));
  cluster->SetDecayMaskFLIM(Values<int32_t>(*maskFLIM, bins));
  cluster->SetDropLowestIntensCluster(drop);
  // Read into a local first, so an absent entry leaves the value set by the constructor.
  bool custom = false;
  if (GetParameterAsBool(ClusterItfIdent("IsCust", frIdx), custom, chIdx, false))
    cluster->IsCustomPrototype = custom;
  return cluster;
}

// --- framed cluster results --------------------------------------------------------------

namespace {

// The failed flags of every species count 0 ... 5. The first stored flags are those of counts 0
// to 3 only (4 bytes, as readers of older files expect); the flags of 4 and 5 species follow in
// the second blob, which holds the whole set.
constexpr const char* kFailStem = "Clust_Fail_";
constexpr const char* kFailAllStem = "Clust_FailAll_";
// The reader accepts this blob only at exactly this size, so it cannot grow; further flags belong
// in the second blob.
constexpr size_t kFailBytes = 4;
// The flag's position is the species count itself, so counts 0 to 5 need 6 bytes, and the flags
// below the smallest model stay 0.
constexpr size_t kFailAllBytes = kMaxSpecies + 1;

// The dimensions of one result, taken from a single model and applied to all of them.
struct TFramedClusterSizes {
  size_t Bins = 0, Components = 0, Width = 0, Height = 0;
};

}  // namespace

bool TVMRSelkFLIMResult::SetFramedClusterResult(const std::string& prefix, int32_t frIdx, int32_t chIdx,
                                                const TClusterResult& value) {
  // Parameters are named by frame and channel, images by channel only, because one image holds the
  // frames of all frIdx.
  auto frameName = [&](const char* stem) { return prefix + NumberedIdent(stem, {frIdx, chIdx}); };
  auto imageName = [&](const char* stem) { return prefix + NumberedIdent(stem, {chIdx}); };

  bool found = false;
  TFramedClusterSizes sizes;
  // The first model that has not failed and has labels sets the sizes for all models. If none
  // qualifies there is nothing to size the images by, and nothing is stored.
  for (int32_t s = kMinSpecies; s <= kMaxSpecies && !found; ++s) {
    const TClusterLabels labels = value.GetLabels(s);
    if (value.GetFailed(s) || labels.empty()) continue;
    const TSingleMatrix patterns = value.GetPatterns(s), amps = value.GetClusterAmps(s);
    // Labels are indexed [x][y], so the outer length is the width and the inner one the height.
    sizes = {patterns.empty() ? 0 : patterns[0].size(), amps.empty() ? 0 : amps[0].size(), labels.size(),
             labels[0].size()};
    found = true;
  }
  if (!found) {
    Fail(3, ": ", "ClusterResult: error looking up base parameters.");
    return false;
  }
  if (!Catalog()) {
    Fail(3, ".SetFramedClusterResult: ", "the result belongs to no catalog");
    return false;
  }

  // Pairs each image with its expected size, its frame buffer and, if one can be reused, the
  // existing object. The code below addresses the entries by position, so their order in the array
  // is fixed.
  struct TImage {
    const char* Stem;
    size_t PixX, PixY;
    TSingleMatrix Frame;
    TVMRFramedImagePixValue* Image = nullptr;
  };
  // Patterns and amplitudes have a row per species of every model, lifetimes one row per model.
  // The label images put the models side by side along x: labels of 256 x 256 with 4 models make
  // 1024 x 256.
  TImage images[] = {
      {"Clust_Patterns_", kStackedRows, sizes.Bins, {}},
      {"Clust_Amps_", kStackedRows, sizes.Components, {}},
      {"Clust_LTs_", kModels, sizes.Components, {}},
      {"Clust_Dmin_", kModels * sizes.Width, sizes.Height, {}},
      {"Clust_kmin_", kModels * sizes.Width, sizes.Height, {}},
  };
  // Every image that holds frames already must hold them in this size: a frame of another size
  // would be cut to fit. Checked before anything is written.
  for (TImage& image : images) {
    // The pointer is kept for the storing loop; null there means that a new image is needed. An
    // image without blocks has no frames to protect and passes at any size.
    image.Image = ReusableImage<TVMRFramedImagePixValue>(imageName(image.Stem));
    if (!image.Image || image.Image->BlockCount() == 0) continue;
    const auto pixX = static_cast<size_t>(image.Image->PixX()),
               pixY = static_cast<size_t>(image.Image->PixY());
    if (pixX != image.PixX || pixY != image.PixY) {
      Fail(3, ".SetFramedClusterResult: ",
           "ClusterResult: the frames of " + imageName(image.Stem) + " are " + std::to_string(pixX) + " x " +
               std::to_string(pixY) + " values, frame " + std::to_string(frIdx) + " would be " +
               std::to_string(image.PixX) + " x " + std::to_string(image.PixY) + "; nothing stored.");
      return false;
    }
  }

  // Starts from zeros, so the rows or columns of a model without data read back as 0 rather than
  // as leftovers.
  for (TImage& image : images) image.Frame.assign(image.PixX, std::vector<float>(image.PixY, 0.0f));
  // Copies no more than both sides hold. A model with fewer components than the frame is wide
  // keeps zeros at the row's end, and a longer row is cut.
  auto copyRows = [](const TSingleMatrix& rows, size_t count, TSingleMatrix& frame, size_t offset) {
    for (size_t r = 0; r < count && r < rows.size() && offset + r < frame.size(); ++r)
      std::copy_n(rows[r].begin(), std::min(rows[r].size(), frame[offset + r].size()),
                  frame[offset + r].begin());
  };
  // Every model is copied, including those marked as failed; the failed flags stored further down
  // tell the reader which ones count.
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    const auto count = static_cast<size_t>(s), offset = static_cast<size_t>(RowOffset(s));
    copyRows(value.GetPatterns(s), count, images[0].Frame, offset);
    copyRows(value.GetClusterAmps(s), count, images[1].Frame, offset);
    copyRows({value.GetClusterLTs(s)}, 1, images[2].Frame, static_cast<size_t>(s - kMinSpecies));
    const TClusterLabels labels = value.GetLabels(s);
    // Model 4 starts at x = (4 - 2) * Width, so at 512 for a width of 256.
    const size_t base = static_cast<size_t>(s - kMinSpecies) * sizes.Width;
    for (size_t x = 0; x < sizes.Width && x < labels.size(); ++x)
      for (size_t y = 0; y < sizes.Height && y < labels[x].size(); ++y) {
        images[3].Frame[base + x][y] = labels[x][y].Dmin;
        // The cluster index travels as a float, since the image holds floats, and is rounded back
        // on reading.
        images[4].Frame[base + x][y] = static_cast<float>(labels[x][y].kmin);
      }
  }
  bool ok = true;
  for (TImage& image : images) {
    // Noted before the next line fills the pointer, as FinishClusterImage has to know whether the
    // image is new.
    const bool reused = image.Image != nullptr;
    if (!reused) image.Image = Catalog()->NewObject<TVMRFramedImagePixValue>();
    if (image.Image->BlockCount() == 0)
      image.Image->SetSize(static_cast<int32_t>(image.PixX), static_cast<int32_t>(image.PixY));
    // Writes only the frame frIdx; the size check above made sure that it fits beside the frames
    // already there.
    image.Image->SetFrame(image.Frame, frIdx);
    // The call stands before "&& ok", so that the remaining images are still finished after one
    // has failed.
    ok = FinishClusterImage(image.Image, imageName(image.Stem), reused) && ok;
  }

  // These parameters are written even if an image could not be finished; the return value reports
  // that failure.
  SetMaskParam(frameName("Clust_Mask_"), value.FDecayMask.Mask);
  SetParameter(frameName("Clust_Drop_"), -1, htBool8, value.FDropLowestIntensCluster);
  std::vector<uint8_t> failed(kFailAllBytes, 0);
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s)
    failed[static_cast<size_t>(s)] = value.GetFailed(s) ? 1 : 0;
  // Copies the first four flags before the next line moves the vector away, so the two calls
  // cannot be swapped.
  SetBlobParam(frameName(kFailStem), -1, std::vector<uint8_t>(failed.begin(), failed.begin() + kFailBytes));
  SetBlobParam(frameName(kFailAllStem), -1, std::move(failed));
  SetParameter(frameName("Clust_FPath_"), -1, htWideString, value.FilePath);
  return ok;
}

std::unique_ptr<TClusterResult> TVMRSelkFLIMResult::GetFramedClusterResult(const std::string& prefix,
                                                                           int32_t frIdx, int32_t chIdx) {
  // The same two naming rules as in SetFramedClusterResult; they have to stay equal.
  auto frameName = [&](const char* stem) { return prefix + NumberedIdent(stem, {frIdx, chIdx}); };
  auto imageName = [&](const char* stem) { return prefix + NumberedIdent(stem, {chIdx}); };
  // Filled step by step and returned only at the end; a failure on the way reports its reason and
  // gives null, never a half-filled result.
  auto result = std::make_unique<TClusterResult>();
  auto fail = [&](const std::string& message) {
    ClusterFail(message);
    return nullptr;
  };
  // Cuts one model's rows out of the stack. Model 3 gets rows 2 to 4; a frame that ends earlier
  // gives fewer rows instead of an error.
  auto rowsOf = [](const TSingleMatrix& frame, size_t offset, size_t count) {
    TSingleMatrix rows;
    for (size_t r = offset; r < offset + count && r < frame.size(); ++r) rows.push_back(frame[r]);
    return rows;
  };

  // One buffer serves patterns, amplitudes and lifetimes in turn, so each model's rows must be
  // taken out before the next GetFrame.
  TSingleMatrix frame;
  auto* patterns = LinkAs<TVMRFramedImagePixValue>(imageName("Clust_Patterns_"));
  if (!patterns) return fail("GetClusterResult: failed to load Clust_Patterns");
  if (!patterns->GetFrame(frame, frIdx)) return fail("GetClusterResult: failed to GetFrame for Patterns");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s)
    result->SetPatterns(s, rowsOf(frame, static_cast<size_t>(RowOffset(s)), static_cast<size_t>(s)));

  auto* amps = LinkAs<TVMRFramedImagePixValue>(imageName("Clust_Amps_"));
  if (!amps) return fail("GetClusterResult: failed to load Clust_Amps");
  // Reading also changes this object: its number of components is set from the width of the
  // amplitude rows, and stays set if a later step fails.
  SetNumExp(amps->PixY());
  if (!amps->GetFrame(frame, frIdx)) return fail("GetClusterResult: failed to GetFrame for ClusterAmps");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s)
    result->SetClusterAmps(s, rowsOf(frame, static_cast<size_t>(RowOffset(s)), static_cast<size_t>(s)));

  auto* lifetimes = LinkAs<TVMRFramedImagePixValue>(imageName("Clust_LTs_"));
  if (!lifetimes) return fail("GetClusterResult: failed to load Clust_LTs");
  if (!lifetimes->GetFrame(frame, frIdx)) return fail("GetClusterResult: failed to GetFrame for ClusterLTs");
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    // Lifetimes have a single row per model, so the row is S minus the smallest count and not
    // RowOffset(S).
    const TSingleMatrix row = rowsOf(frame, static_cast<size_t>(s - kMinSpecies), 1);
    result->SetClusterLTs(s, row.empty() ? std::vector<float>() : row[0]);
  }

  auto* distances = LinkAs<TVMRFramedImagePixValue>(imageName("Clust_Dmin_"));
  if (!distances) return fail("GetClusterResult: failed to load Clust_Labels Dmin");
  // Undoes the side-by-side layout: 1024 / 4 gives a width of 256. The 4 is the number of models
  // and must agree with kModels, which the writer multiplies by.
  const auto width = static_cast<size_t>(std::max<int64_t>(SafeRound(distances->PixX() / 4.0), 0));
  const auto height = static_cast<size_t>(std::max(distances->PixY(), 0));
  TSingleMatrix dmin, kmin;
  if (!distances->GetFrame(dmin, frIdx))
    return fail("GetClusterResult: failed to GetFrame for Clust_Labels Dmin");
  auto* clusters = LinkAs<TVMRFramedImagePixValue>(imageName("Clust_kmin_"));
  if (!clusters) return fail("GetClusterResult: failed to load Clust_Labels kmin");
  if (!clusters->GetFrame(kmin, frIdx))
    return fail("GetClusterResult: failed to GetFrame for Clust_Labels kmin");
  // The width and height come from the Dmin image alone, so a kmin frame of another size could be
  // read past its end; such positions give 0.
  auto at = [](const TSingleMatrix& m, size_t x, size_t y) {
    return x < m.size() && y < m[x].size() ? m[x][y] : 0.0f;
  };
  for (int32_t s = kMinSpecies; s <= kMaxSpecies; ++s) {
    const size_t base = static_cast<size_t>(s - kMinSpecies) * width;
    // Builds a full width by height grid for every model, also for one that had no labels when
    // stored; its entries are then zeros.
    TClusterLabels labels(width, std::vector<TClusterLabel>(height));
    for (size_t x = 0; x < width; ++x)
      for (size_t y = 0; y < height; ++y)
        labels[x][y] = {Rounded(at(kmin, base + x, y)), at(dmin, base + x, y)};
    result->SetLabels(s, labels);
  }

  // The mask has one byte per bin, and its length is the decay length; an empty one is refused.
  const std::vector<uint8_t>* mask = BlobParam(frameName("Clust_Mask_"), -1, true, true);
  if (!mask) return fail("GetClusterResult: failed to load Clust_Mask");
  if (mask->empty()) return fail("GetClusterResult: DecayLen < 1");
  // Each byte is widened to one integer, unlike the masks of the cluster interface, which are
  // stored as 4-byte values.
  result->SetDecayMask(std::vector<int32_t>(mask->begin(), mask->end()));
  if (!GetParameterAsBool(frameName("Clust_Drop_"), result->FDropLowestIntensCluster, -1, true))
    return fail("GetClusterResult: failed to load Clust_Drop");
  const std::vector<uint8_t>* failed = BlobParam(frameName(kFailStem), -1, true, true);
  if (!failed || failed->size() != kFailBytes) return fail("GetClusterResult: failed to load Clust_Fail");
  // The longer blob may be missing. With it, flags for 2 to 5 species are read; with the four-byte
  // one only those for 2 and 3, and the other models keep the state a new TClusterResult gives
  // them.
  const std::vector<uint8_t>* allFailed = BlobParam(frameName(kFailAllStem), -1, true, false);
  if (allFailed && allFailed->size() == kFailAllBytes) failed = allFailed;
  for (int32_t s = kMinSpecies; s < static_cast<int32_t>(failed->size()); ++s)
    result->SetFailed(s, (*failed)[static_cast<size_t>(s)] != 0);
  std::string path;
  // The path is not essential: without it the result is still returned, with its FilePath
  // untouched.
  if (GetParameterAsString(frameName("Clust_FPath_"), path, -1, true)) result->FilePath = path;
  return result;
}

// --- phasor-to-image regions ------------------------------------------------------------

namespace {

constexpr const char* kP2IPrefix = "P2IROI";

}  // namespace

void TVMRSelkFLIMResult::SetPhasor2ImgROI(int32_t frIdx, int32_t chIdx, const TROIElementList* value) {
  // Null leaves a stored list as it is; an empty list is what sets the count to 0.
  if (!value) return;
  // The count entry holds the number of entries at index -1, and the kind of entry a at index a.
  SetParameter(std::string(kP2IPrefix) + "_N_" + ROIEntryKey({frIdx, chIdx}), -1, htInt8, value->Count());
  // Entries of an earlier, longer list are not removed here. The new count keeps the reader from
  // reaching them.
  for (int32_t a = 0; a < value->Count(); ++a)
    StoreROIElements(*this, ROIEntryNames(kP2IPrefix, frIdx, chIdx, a), a, value->Items(a));
}

std::unique_ptr<TROIElementList> TVMRSelkFLIMResult::GetPhasor2ImgROI(int32_t frIdx, int32_t chIdx) {
  int64_t count = 0;
  // A missing count and a count of 0 or less both give null, so a caller cannot tell an empty list
  // from one never stored.
  if (!GetParameterAsInt(std::string(kP2IPrefix) + "_N_" + ROIEntryKey({frIdx, chIdx}), count, -1, true) ||
      count <= 0)
    return nullptr;
  auto list = std::make_unique<TROIElementList>();
  // The count comes from the file and drives the loop, so it goes through BoundedSearchedCount
  // first.
  count = BoundedSearchedCount(count);
  // An entry is added for each index, which keeps the order in which SetPhasor2ImgROI stored them.
  for (int32_t a = 0; a < count; ++a)
    list->Add(
        ReadROIElements(*this, ROIEntryNames(kP2IPrefix, frIdx, chIdx, a), a, TUnreadableROIPart::KeepEmpty));
  return list;
}

}  // namespace vsk
