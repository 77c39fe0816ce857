/*
 * Keeps per-pixel values as a list of blocks of doubles, each stored under its index in a
 * float-array tag, and hands them out as single values, whole blocks or column-major image frames.
 * Loading builds block records without values and checks the stated counts against the tags;
 * ReadBlock later moves one tag's values into its block, and saving lends them back to the tags
 * while the base writes. FNumPixel, FBlockSize and the block list describe one layout and have to
 * change together. The image classes add a width and a height and treat a block as one row-major
 * frame, found by block index in one class and by the block's Tag in the other. Their loading runs
 * the base first, then validates the size, and only then replaces the block size by width times
 * height.
 */
#include "data/VMRPixelatedValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "data/FileIO.h"
#include "data/TextFormats.h"

namespace vsk {

// Default file names and base types are not unique: TVMRPointPixValue uses the same
// "PixelatedValue" as its parent, so neither tells the class of an object.
VSK_DEFINE_VMR_CLASS(TVMRPixelatedValue, TVMRObject, "PixelatedValue", ".dvdat", "DVDATA", "PixelatedValue")
VSK_DEFINE_VMR_CLASS(TVMRBurstFRETIntensityValue, TVMRPixelatedValue, "BurstFRETIntensityValue", ".dvdat",
                     "DVDATA", "PixelatedValue")
VSK_DEFINE_VMR_CLASS(TVMRBurstAnisoIntensityValue, TVMRPixelatedValue, "BurstAnisoIntensityValue", ".dvdat",
                     "DVDATA", "PixelatedValue")
VSK_DEFINE_VMR_CLASS(TVMRImagePixValue, TVMRPixelatedValue, "ImageValue", ".dvdat", "DVDATA", "Image")
VSK_DEFINE_VMR_CLASS(TVMRFramedImagePixValue, TVMRPixelatedValue, "ImagePixValue", ".dvdat", "DVDATA",
                     "Image")
VSK_DEFINE_VMR_CLASS(TVMRPointPixValue, TVMRPixelatedValue, "PixelatedValue", ".dvdat", "DVDATA",
                     "PixelatedValue")
VSK_DEFINE_VMR_CLASS(TVMRIntensityImage, TVMRImagePixValue, "IntensityImage", ".dvdat", "DVDATA", "Image")
VSK_DEFINE_VMR_CLASS(TVMRFastLTImage, TVMRImagePixValue, "FastLTImage", ".dvdat", "DVDATA", "Image")
VSK_DEFINE_VMR_CLASS(TVMRFRETEffImage, TVMRImagePixValue, "FERTEffImg", ".dvdat", "DVDATA", "Image")
VSK_DEFINE_VMR_CLASS(TVMRLTFRETEffImage, TVMRFRETEffImage, "LTFERTEffImg", ".dvdat", "DVDATA", "Image")
VSK_DEFINE_VMR_CLASS(TVMRImageFitValue, TVMRImagePixValue, "FitValueImage", ".dvdat", "DVDATA", "Image")

namespace {

// An int64 target goes through SafeRound, because a plain cast would cut 2.7 to 2 and is undefined
// for NaN or for values out of range. Float and double targets are simply cast.
template <class T>
T FromValue(double value) {
  if constexpr (std::is_same_v<T, int64_t>)
    return SafeRound(value);
  else
    return static_cast<T>(value);
}

// Width and height of an incoming matrix: its first length and the length of its first column.
template <class T>
void MatrixSize(const std::vector<std::vector<T>>& image, int64_t& width, int64_t& height) {
  // Only the first column is measured, so the other columns may be shorter or longer;
  // MatrixToBlock checks for that before it reads them.
  width = static_cast<int64_t>(image.size());
  height = image.empty() ? 0 : static_cast<int64_t>(image[0].size());
}

}  // namespace

// --- TVMRPixelatedValue ------------------------------------------------------------------

void TVMRPixelatedValue::ResizeBlocks(int64_t count, int32_t blockSize) {
  while (static_cast<int64_t>(FDataBlocks.size()) > count) FDataBlocks.pop_back();
  // Added blocks are marked as loaded and filled with zeros, so they count as holding data of
  // their own rather than values waiting in a tag.
  while (static_cast<int64_t>(FDataBlocks.size()) < count) {
    auto block = std::make_unique<TDataBlock>();
    block->Loaded = true;
    block->Data.assign(static_cast<size_t>(blockSize), 0.0);
    FDataBlocks.push_back(std::move(block));
  }
  // Kept blocks are cut or extended with zeros to the new size. When the size is unchanged no
  // length is touched, which is why SetSize makes a pass of its own afterwards.
  if (blockSize != FBlockSize) {
    FBlockSize = blockSize;
    // Blocks still in the file keep what the file holds.
    for (auto& block : FDataBlocks)
      if (block->Loaded) block->Data.resize(static_cast<size_t>(blockSize));
  }
}

// Lays the values out in full blocks, the last one padded with zeros: 2500 values in blocks of
// 1000 give (2500 + 999) / 1000 = 3 blocks, each 1000 long, while FNumPixel stays 2500.
void TVMRPixelatedValue::SetSize(int64_t numPPixel, int32_t blockSize) {
  FNumPixel = std::max<int64_t>(numPPixel, 0);
  if (blockSize <= 0) blockSize = kDefaultBlockSize;
  // Fewer values than one block shrink the block: 300 values at block size 1000 become one block
  // of 300. No values give block size 0, which the next line has to keep out of the division.
  if (FNumPixel < blockSize) blockSize = static_cast<int32_t>(FNumPixel);
  const int64_t count = blockSize > 0 ? (FNumPixel + blockSize - 1) / blockSize : 0;
  ResizeBlocks(count, blockSize);
  // ResizeBlocks adjusts lengths only when the block size changes; this also brings a loaded block
  // of another length, such as a short last one, to full size.
  for (auto& block : FDataBlocks)
    if (block->Loaded) block->Data.resize(static_cast<size_t>(blockSize));
}

// Moves the values of one tag into its block. Success sets Loaded; a missing tag, an empty one or
// a failed read sets Unreadable and leaves the block without values.
void TVMRPixelatedValue::ReadBlock(int64_t num, TDataBlock& block) {
  auto* tag = OwnTagAs<TFloatArray>("VMRPixelatedValue", static_cast<int32_t>(num));
  if (!tag || tag->Count() < 1) {
    block.Unreadable = true;
    return;
  }
  // The block takes the values over; the tag reads them again from the file when asked.
  block.Data = tag->TakeValues();
  // Count() was positive above, so an empty result here means the values could not be fetched, and
  // the block must not pass as loaded.
  if (block.Data.empty()) {
    block.Unreadable = true;
    return;
  }
  block.Loaded = true;
}

// Gives 0 for a pixel outside the object, for a block that cannot be had and for a position past
// the end of a short block, so a result of 0 does not prove that a zero is stored.
double TVMRPixelatedValue::GetPPixelValue(int64_t pixel) {
  EnsureLoaded();
  int64_t number = 0;
  size_t pos = 0;
  if (!Locate(pixel, number, pos)) return 0;
  const TDataBlock* block = Block(number);
  return block && pos < block->Data.size() ? block->Data[pos] : 0;
}

// A write outside the object or past the end of a short block is dropped silently. The range in
// FAbsMin and FAbsMax is not widened here; only MatrixToBlock does that.
void TVMRPixelatedValue::SetPPixelValue(int64_t pixel, double value) {
  EnsureLoaded();
  int64_t number = 0;
  size_t pos = 0;
  if (!Locate(pixel, number, pos)) return;
  TDataBlock* block = Block(number);
  if (block && pos < block->Data.size()) block->Data[pos] = value;
}

// Splits a pixel number into block and position: with blocks of 1000, pixel 2345 is position 345
// of block 2. Outside the object the result is -1 with position 0.
int32_t TVMRPixelatedValue::GetBlockByPixelNum(int64_t pixel, int32_t& posInBlock) {
  EnsureLoaded();
  posInBlock = 0;
  if (FBlockSize <= 0 || pixel < 0 || pixel >= FNumPixel) return -1;
  posInBlock = static_cast<int32_t>(pixel % FBlockSize);
  return static_cast<int32_t>(pixel / FBlockSize);
}

// The pointer leads into the block's own vector, so writes through it change the object, and a
// resize or reload ends its validity. The length is that of this block, which can be below the
// block size for a short last one.
double* TVMRPixelatedValue::GetPixelBlock(int32_t num, int32_t& length) {
  length = 0;
  TDataBlock* block = Block(num);
  if (!block || block->Data.empty()) return nullptr;
  length = static_cast<int32_t>(block->Data.size());
  return block->Data.data();
}

// The block records exist only after LoadFromStream has counted the tags, so the object is loaded
// before it is asked; the getters below do the same for their fields.
int64_t TVMRPixelatedValue::GetBlockCount() {
  EnsureLoaded();
  return static_cast<int64_t>(FDataBlocks.size());
}

int64_t TVMRPixelatedValue::GetNumPixel() {
  EnsureLoaded();
  return FNumPixel;
}

// The outcome of the load is not looked at: after a failed one the field is returned as it stands.
double TVMRPixelatedValue::GetScaleMin() {
  EnsureLoaded();
  return FScaleMin;
}

double TVMRPixelatedValue::GetScaleMax() {
  EnsureLoaded();
  return FScaleMax;
}

double TVMRPixelatedValue::GetScaleMean() {
  EnsureLoaded();
  return FScaleMean;
}

double TVMRPixelatedValue::GetScaleStdDev() {
  EnsureLoaded();
  return FScaleStdDev;
}

// Looks for "VMRChannel" in the object and then in its sources. Text that is empty or starts with
// '.' or 'V' is parsed as a channel set; other text is taken as one decimal number, so "7" gives
// the set holding only channel 7.
TChannelSet TVMRPixelatedValue::GetLogChannels() {
  if (const TBaseHeaderEntry* channel = GetParameter("VMRChannel", -1, true, true)) {
    const std::string text = channel->GetAsString();
    if (text.empty() || text[0] == '.' || text[0] == 'V') return StrToChannelSet(text);
    int64_t number = 0;
    TChannelSet set;
    // The bounds are tested before the cast to size_t, where -1 would turn into a huge index. Text
    // that is no number in 0 to 255 yields an empty set, without trying the fallback below.
    if (TryStrToInt64(text, number) && number >= 0 && number <= 255) set.set(static_cast<size_t>(number));
    return set;
  }
  // Reached only when neither the object nor its sources have "VMRChannel"; the tag index is then
  // the analysis channel.
  std::string text;
  if (GetParameterAsString("AnaChLgChannel", text, static_cast<int32_t>(AnalysisChannel()), true))
    return StrToChannelSet(text);
  return {};
}

// Writes the object's own tag, which from then on hides a "VMRChannel" of the sources, since
// GetParameter looks in the own header first.
void TVMRPixelatedValue::SetLogChannels(const TChannelSet& channels) {
  SetParameter("VMRChannel", -1, htAnsiString, ChannelSetToStr(channels));
}

// The first value sets both bounds. Without the flag the starting 0 would count as a value, and
// data from 5 to 9 would report a range of 0 to 9.
void TVMRPixelatedValue::WidenRange(double value) {
  if (!FRangeSet) {
    FAbsMin = FAbsMax = value;
    FRangeSet = true;
  } else {
    // The order of arguments matters: std::min and std::max return the first one on a tie or when
    // the comparison involves NaN, so the present bound stays.
    FAbsMin = std::min(FAbsMin, value);
    FAbsMax = std::max(FAbsMax, value);
  }
}

namespace {

// Rows y0 up to y0 + rows - 1 of a row-major frame, `in` at row y0, into the column-major matrix.
// A band of 16 rows is read row by row in step, and each column takes its 16 values as one run.
template <class T>
void RowsToColumns(const double* in, size_t width, size_t y0, size_t rows,
                   std::vector<std::vector<T>>& image) {
  // The matrix must already have `width` columns of at least y0 + rows values; nothing is resized
  // here.
  constexpr size_t kBand = 16;
  size_t done = 0;
  for (; done + kBand <= rows; done += kBand, in += kBand * width)
    for (size_t x = 0; x < width; ++x) {
      // Within a band, in[k * width + x] is row k of column x: with width 4, k = 2 and x = 1 it is
      // in[9]. `in` moves on by whole bands, so the index stays relative to the band.
      T* out = image[x].data() + y0 + done;
      for (size_t k = 0; k < kBand; ++k) out[k] = FromValue<T>(in[k * width + x]);
    }
  // Takes the rows left over after the full bands: of 40 rows the bands cover 32, this loop the
  // last 8.
  for (; done < rows; ++done, in += width)
    for (size_t x = 0; x < width; ++x) image[x][y0 + done] = FromValue<T>(in[x]);
}

}  // namespace

// Turns a row-major block into FPixX columns of FPixY values. A null block gives false; a block
// with too few values, even none, still gives true, with zeros for what it lacks.
template <class T>
bool TVMRPixelatedValue::BlockToMatrix(TDataBlock* block, std::vector<std::vector<T>>& image) {
  if (!block) return false;
  const auto width = static_cast<size_t>(FPixX), height = static_cast<size_t>(FPixY);
  try {
    // Filling with T{} first matters for short blocks, whose remaining pixels are not written
    // again.
    image.assign(width, std::vector<T>(height, T{}));
  } catch (const std::bad_alloc&) {
    // Swapping with an empty matrix gives back the memory of the columns already built, so the
    // caller gets an empty image rather than half of one.
    std::vector<std::vector<T>>().swap(image);
    Fail(3, ".GetFrame: ",
         "Not enough memory for a frame of " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  const std::vector<double>& data = block->Data;
  if (data.size() < width * height) {
    // A short block fills the rows while its values last.
    for (size_t y = 0, i = 0; y < height; ++y)
      for (size_t x = 0; x < width && i < data.size(); ++x, ++i) image[x][y] = FromValue<T>(data[i]);
    return true;
  }
  RowsToColumns(data.data(), width, 0, height, image);
  return true;
}

namespace {

// The running range as WidenRange folds it: a value replaces the minimum only when it is
// smaller, the maximum only when it is larger, so NaN never enters (unless it came first) and
// of equal values (+0 and -0) the first one stays.
template <class V>
inline V FoldMin(V current, V value) {
  return value < current ? value : current;
}
template <class V>
inline V FoldMax(V current, V value) {
  return current < value ? value : current;
}

}  // namespace

// Copies the part that matrix and object share into the block and widens the range by it. A matrix
// of 3 x 2 put into a 4 x 4 object writes positions 0 to 2 and 4 to 6; the other pixels keep their
// values. The range only grows: overwriting a frame with smaller values does not narrow it.
template <class T>
void TVMRPixelatedValue::MatrixToBlock(const std::vector<std::vector<T>>& image, TDataBlock& block) {
  int64_t width = 0, height = 0;
  MatrixSize(image, width, height);
  const auto objectWidth = static_cast<size_t>(FPixX), objectHeight = static_cast<size_t>(FPixY);
  // Values already in the block survive the resize, and added ones are zero. The flags are set
  // even for an empty matrix, so the block then counts as loaded.
  block.Data.resize(objectWidth * objectHeight);
  block.Loaded = true;
  block.Unreadable = false;
  const size_t rows = std::min(objectHeight, static_cast<size_t>(height));
  const size_t columns = std::min(objectWidth, static_cast<size_t>(width));
  // Also guards the read of image[0][0] further down, which needs at least one row and one column.
  if (rows == 0 || columns == 0) return;
  // The row count comes from column 0 alone, and the banded loop below reads 16 values at a time
  // from each column, so a single shorter column forces the checked path.
  const bool ragged = std::any_of(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(columns),
                                  [&](const std::vector<T>& column) { return column.size() < rows; });
  if (ragged) {
    // Short columns leave their pixels as they were and out of the range.
    for (size_t y = 0; y < rows; ++y) {
      double* row = block.Data.data() + y * objectWidth;
      for (size_t x = 0; x < columns; ++x) {
        if (y >= image[x].size()) continue;
        row[x] = static_cast<double>(image[x][y]);
        WidenRange(row[x]);
      }
    }
    return;
  }
  // Seeds the range with a real pixel, so that the lanes do not start from the meaningless 0 of an
  // unset range.
  if (!FRangeSet) WidenRange(static_cast<double>(image[0][0]));
  const double startMin = FAbsMin, startMax = FAbsMax;
  // A NaN taken first holds the range for good.
  const bool fold = !std::isnan(startMin);
  constexpr size_t kLanes = 8, kBand = 16;
  double lo[kLanes], hi[kLanes];
  // Each lane begins at the range known so far, so the merged result covers earlier frames too.
  std::fill(lo, lo + kLanes, startMin);
  std::fill(hi, hi + kLanes, startMax);
  // The matrix is column-major, the block row-major: a band of 16 rows is filled column after
  // column, one cache line read from each column and written into 16 rows that each run on.
  // The lanes fold the values in another order than row by row, which only the sign of a zero
  // bound can tell apart; that is mended below.
  size_t y0 = 0;
  for (; y0 + kBand <= rows; y0 += kBand) {
    double* out = block.Data.data() + y0 * objectWidth;
    for (size_t x = 0; x < columns; ++x) {
      const T* col = image[x].data() + y0;
      // A band is two halves of eight values, one per lane, and the lanes do not depend on each
      // other. With y0 = 16, half = 8 and k = 3, image[x][27] goes to row 11 of the band, which is
      // row 27 of the frame.
      for (size_t half = 0; half < kBand; half += kLanes) {
        double v[kLanes];
        for (size_t k = 0; k < kLanes; ++k) v[k] = static_cast<double>(col[half + k]);
        for (size_t k = 0; k < kLanes; ++k) out[(half + k) * objectWidth + x] = v[k];
        for (size_t k = 0; k < kLanes; ++k) lo[k] = FoldMin(lo[k], v[k]);
        for (size_t k = 0; k < kLanes; ++k) hi[k] = FoldMax(hi[k], v[k]);
      }
    }
  }
  // The last rows, fewer than 16, are folded into lane 0 alone; the merge below treats it like the
  // others.
  for (size_t y = y0; y < rows; ++y) {
    double* out = block.Data.data() + y * objectWidth;
    for (size_t x = 0; x < columns; ++x) {
      const double v = static_cast<double>(image[x][y]);
      out[x] = v;
      lo[0] = FoldMin(lo[0], v);
      hi[0] = FoldMax(hi[0], v);
    }
  }
  // The pixels are already stored by now; only the range is left untouched when it began with NaN.
  if (!fold) return;
  double newMin = startMin, newMax = startMax;
  for (size_t k = 0; k < kLanes; ++k) newMin = FoldMin(newMin, lo[k]), newMax = FoldMax(newMax, hi[k]);
  // A zero bound keeps the sign of the first zero in row order, as the fold in that order does.
  auto firstEqual = [&](double bound) {
    // Searches the block just written, limited to the copied rows and columns, so that untouched
    // pixels cannot supply the bound.
    for (size_t y = 0; y < rows; ++y) {
      const double* row = block.Data.data() + y * objectWidth;
      for (size_t x = 0; x < columns; ++x)
        if (row[x] == bound) return row[x];
    }
    return bound;
  };
  // Needed only when this frame brought the zero. If the range already began at zero, FoldMin and
  // FoldMax have kept that earlier one with its sign.
  if (newMin == 0 && startMin != 0) newMin = firstEqual(newMin);
  if (newMax == 0 && startMax != 0) newMax = firstEqual(newMax);
  FAbsMin = newMin;
  FAbsMax = newMax;
}

// Turns the fields and blocks into tags and then lets the base stream the header, so each tag has
// to be set before the base call.
bool TVMRPixelatedValue::SaveToStream(TFile& file) {
  SetParameter("VMRScaleMin", -1, htFloat8, FScaleMin);
  SetParameter("VMRScaleMax", -1, htFloat8, FScaleMax);
  SetParameter("VMRScaleMean", -1, htFloat8, FScaleMean);
  SetParameter("VMRScaleStdDev", -1, htFloat8, FScaleStdDev);
  // The number of values is kept as a float, which is exact for whole numbers up to 2^53; loading
  // rounds it back.
  SetParameter("VMRNumPPixel", -1, htFloat8, static_cast<double>(FNumPixel));
  SetParameter("VMRBlockSize", -1, htInt8, FBlockSize);
  SetParameter("VMRBlockCount", -1, htInt8, static_cast<int64_t>(FDataBlocks.size()));
  // The values are lent to their tags for the write, not copied, and taken back afterwards.
  std::vector<std::pair<TDataBlock*, TFloatArray*>> lent;
  bool ok = true;
  for (size_t i = 0; i < FDataBlocks.size() && ok; ++i) {
    TDataBlock& block = *FDataBlocks[i];
    const auto idx = static_cast<int32_t>(i);
    SetParameter("VMRBlockTag", idx, htInt8, static_cast<int64_t>(block.Tag));
    // A block that is neither loaded nor unreadable matches none of the branches with SetValues:
    // its tag is left as it is, because the block itself has no values to give.
    auto* tag = dynamic_cast<TFloatArray*>(AddParameter("VMRPixelatedValue", idx, htFloatArray));
    if (!tag) {
      Fail(3, ".SaveToStream: ",
           "Tag \"VMRPixelatedValue\" of block " + std::to_string(i) + " is not a float array");
      ok = false;
    } else if (block.Loaded && !block.Data.empty()) {
      // From here until the values are taken back the block is empty, so nothing may read pixels
      // in between.
      tag->SetValues(std::move(block.Data));
      lent.emplace_back(&block, tag);
    } else if (block.Loaded || block.Unreadable) {
      // Holds no values (a block that read as zeros): saved so, not with whatever the file holds
      // under its number, which the next load would take.
      tag->SetValues({});
    }
  }
  // Blocks of an earlier, larger layout are not left behind for the next load to count.
  RemoveOwnIndexedFrom("VMRPixelatedValue", static_cast<int64_t>(FDataBlocks.size()));
  RemoveOwnIndexedFrom("VMRBlockTag", static_cast<int64_t>(FDataBlocks.size()));
  if (ok) ok = TVMRObject::SaveToStream(file);
  // Runs after a failure as well; otherwise the lent blocks would stay marked as loaded but hold
  // no values.
  for (auto& [block, tag] : lent) block->Data = tag->TakeValues();
  return ok;
}

// Clears the old state first, so a failed header read leaves no blocks of earlier contents. On
// success the blocks carry only their Tag; their values are not taken yet.
bool TVMRPixelatedValue::LoadFromStream(TFile& file) {
  FDataBlocks.clear();
  FScaleMin = FScaleMax = FScaleMean = FScaleStdDev = 0;
  FNumPixel = 0;
  FBlockSize = 0;
  if (!TVMRObject::LoadFromStream(file)) return false;
  FScaleMin = OwnFloat("VMRScaleMin");
  FScaleMax = OwnFloat("VMRScaleMax");
  FScaleMean = OwnFloat("VMRScaleMean");
  FScaleStdDev = OwnFloat("VMRScaleStdDev");
  FNumPixel = SafeRound(OwnFloat("VMRNumPPixel"));
  const int64_t blockSize = OwnInt("VMRBlockSize");
  // The upper bound makes the cast to int32_t below lossless, and a negative size or number of
  // values would break the block arithmetic in CheckStoredBlocks.
  if (blockSize < 0 || blockSize > INT32_MAX || FNumPixel < 0) {
    Fail(3, ".LoadFromStream: ",
         "Block size " + std::to_string(blockSize) + " or number of values " + std::to_string(FNumPixel) +
             " is impossible");
    return false;
  }
  FBlockSize = static_cast<int32_t>(blockSize);
  // The blocks are the tags the file holds, and the counts that describe them must agree with
  // them: a count the blocks contradict is told, and what the blocks hold is read (so that no
  // reader walks values that are not there).
  const int64_t stated = OwnInt("VMRBlockCount"), count = OwnIndexedCount("VMRPixelatedValue");
  if (stated != count)
    NoteDamage("it counts " + std::to_string(stated) + " blocks in \"VMRBlockCount\", but holds " +
               std::to_string(count) + " (\"VMRPixelatedValue\"); the " + std::to_string(count) +
               " stored are read");
  // Works on the tags alone and may correct FNumPixel, so it comes before the block records are
  // made.
  CheckStoredBlocks(count);
  FDataBlocks.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    auto block = std::make_unique<TDataBlock>();
    // A block without a "VMRBlockTag" gets Tag 0, the fallback of OwnInt.
    block->Tag = static_cast<uint64_t>(OwnInt("VMRBlockTag", static_cast<int32_t>(i)));
    FDataBlocks.push_back(std::move(block));
  }
  return true;
}

// Compares each stored length with the expected one, notes differences as damage and corrects
// FNumPixel. Where the last block may be short, 2500 values in 3 blocks of 1000 expect 500 in the
// last. If it holds 300, that is noted, `held` becomes 2300, and FNumPixel follows.
void TVMRPixelatedValue::CheckStoredBlocks(int64_t count) {
  const int64_t size = FBlockSize;
  // Every block holds the block size of values; a trace's last one holds what is left of them.
  // Blocks of no size (an image of no pixels) hold nothing.
  const int64_t last = FillsLastBlock() || count == 0 ? size : FNumPixel - (count - 1) * size;
  int64_t held = 0;
  for (int64_t i = 0; i < count; ++i) {
    const auto* tag = OwnTagAs<TFloatArray>("VMRPixelatedValue", static_cast<int32_t>(i));
    const int64_t values = tag ? tag->Count() : 0, expected = i + 1 == count ? last : size;
    // Capped at the block size, so an overlong block cannot make up for a short one: 1200 and 800
    // values at size 1000 count as 1800.
    held += std::min(values, size);
    if (values == expected) continue;
    const std::string block = "block " + std::to_string(i);
    if (!tag)
      NoteDamage(block + " is not stored; it reads as zeros");
    else if (values == 0)
      NoteDamage(block + " holds no values; it reads as zeros");
    else if (values < expected)
      NoteDamage(block + " holds " + std::to_string(values) + " of its " + std::to_string(expected) +
                 " values; the rest reads as zeros");
    else
      NoteDamage(block + " holds " + std::to_string(values) + " values, more than its " +
                 std::to_string(expected) + "; the first " + std::to_string(size) + " are read");
  }
  // The values fill every block but the last, and that one in part at least; all of it, but in
  // a trace.
  const bool fits = size == 0 ? FNumPixel == 0
                              : FNumPixel > (count - 1) * size && FNumPixel <= count * size &&
                                    (!FillsLastBlock() || FNumPixel >= size || count == 0);
  // The stated number is replaced in both directions. With 3 full blocks of 1000, anything from
  // 2001 to 3000 fits where the last block may be short; a stated 1500 does not and is raised to
  // 3000, and 3500 is lowered to it.
  if (!fits || FNumPixel > held) {
    NoteDamage("it counts " + std::to_string(FNumPixel) + " values in \"VMRNumPPixel\" in blocks of " +
               std::to_string(size) + ", but its " + std::to_string(count) + " blocks hold " +
               std::to_string(held) + "; the " + std::to_string(held) + " stored are read");
    FNumPixel = held;
  }
}

// For a load refused after the base has built its block records: without them no frame of a
// rejected size can be reached. FBlockSize is left alone.
void TVMRPixelatedValue::DropBlocks() {
  FDataBlocks.clear();
  FNumPixel = 0;
}

// Sets pixX and pixY only on success. A file of 8000 bytes has room for at most 1000 values, so
// with frames present 50 x 20 passes and 50 x 21 is refused. Width and height are also tested
// singly, because a size such as 2000000000 x 0 has no pixels but would still ask for two billion
// columns.
bool TVMRPixelatedValue::ReadImageSize(int32_t& pixX, int32_t& pixY, int64_t frames, int64_t fileBytes) {
  const int64_t x = OwnInt("VMRPixelX"), y = OwnInt("VMRPixelY");
  const std::string size = std::to_string(x) + " x " + std::to_string(y);
  // Each side is checked before the product, so x * y is computed only for sides up to INT32_MAX
  // and cannot overflow 64 bits.
  if (x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX || x * y > INT32_MAX) {
    Fail(3, ".LoadFromStream: ", "Image size " + size + " is impossible");
    return false;
  }
  // A frame is handed out as x columns of y values, and every stored frame holds x × y values
  // of 8 bytes: an image with frames whose size its file cannot hold is damage, and is not
  // allocated.
  if (frames > 0 && std::max({x, y, x * y}) > fileBytes / static_cast<int64_t>(sizeof(double))) {
    Fail(3, ".LoadFromStream: ",
         "Image size " + size + " is larger than the file of " + std::to_string(fileBytes) + " bytes holds");
    return false;
  }
  pixX = static_cast<int32_t>(x);
  pixY = static_cast<int32_t>(y);
  return true;
}

// Only reports; the callers replace the block size and the value count right afterwards, so it has
// to run while FBlockSize still holds what the file states. The count is read from the tag again
// because CheckStoredBlocks may have changed FNumPixel. Two frames of 64 x 64 should state 4096
// and 8192.
void TVMRPixelatedValue::NoteFrameSize(int32_t pixX, int32_t pixY) {
  const int64_t frame = int64_t{pixX} * pixY, frames = static_cast<int64_t>(FDataBlocks.size());
  if (frame != FBlockSize)
    NoteDamage("its blocks of " + std::to_string(FBlockSize) +
               " values (\"VMRBlockSize\") disagree with its size of " + std::to_string(pixX) + " x " +
               std::to_string(pixY) + "; frames of " + std::to_string(frame) + " values are read");
  else if (const int64_t stated = SafeRound(OwnFloat("VMRNumPPixel")); stated != frame * frames)
    NoteDamage("it counts " + std::to_string(stated) + " values in \"VMRNumPPixel\", but its " +
               std::to_string(frames) + " frames of " + std::to_string(pixX) + " x " + std::to_string(pixY) +
               " hold " + std::to_string(frame * frames));
}

// Accepts frames that are absent or empty, which read as zeros, and frames of exactly the right
// length. For 10 x 10 that is 0 or 100 values; a block of 99 refuses the whole object, as its rows
// could not be matched to the width.
bool TVMRPixelatedValue::StoredFramesFit(int32_t pixX, int32_t pixY) {
  const int64_t values = int64_t{pixX} * pixY;
  for (size_t i = 0; i < FDataBlocks.size(); ++i) {
    const auto* tag = OwnTagAs<TFloatArray>("VMRPixelatedValue", static_cast<int32_t>(i));
    const int64_t stored = tag ? tag->Count() : 0;
    if (stored == 0 || stored == values) continue;
    Fail(3, ".LoadFromStream: ",
         "Image size " + std::to_string(pixX) + " x " + std::to_string(pixY) + " (" + std::to_string(values) +
             " values) disagrees with the " + std::to_string(stored) + " values stored in block " +
             std::to_string(i) + " of " + FullPath());
    return false;
  }
  return true;
}

// --- TVMRImagePixValue -------------------------------------------------------------------

void TVMRImagePixValue::Layout(int32_t pixX, int32_t pixY, int32_t numFrames, bool allocateNewBlocks) {
  // Negative sizes count as 0. For 4 x 3 pixels and 2 frames the block size becomes 12 and
  // FNumPixel 24, one block per frame.
  FPixX = std::max(pixX, 0);
  FPixY = std::max(pixY, 0);
  FFrames = std::max(numFrames, 0);
  const int64_t frameSize = static_cast<int64_t>(FPixX) * FPixY;
  FNumPixel = frameSize * FFrames;
  const auto blockSize = static_cast<int32_t>(std::min<int64_t>(frameSize, INT32_MAX));
  if (allocateNewBlocks) {
    // ResizeBlocks also sets FBlockSize, so this branch can return; the loading branch has to set
    // it itself at the end.
    ResizeBlocks(FFrames, blockSize);
    return;
  }
  // While loading, frames without a stored block read as zeros and allocate nothing.
  while (static_cast<int64_t>(FDataBlocks.size()) > FFrames) FDataBlocks.pop_back();
  while (static_cast<int64_t>(FDataBlocks.size()) < FFrames) {
    auto block = std::make_unique<TDataBlock>();
    block->Unreadable = true;
    FDataBlocks.push_back(std::move(block));
  }
  FBlockSize = blockSize;
}

// A frame of more than INT32_MAX pixels is replaced by size 0 x 0: 46341 x 46341 is 2147488281,
// just above the limit of 2147483647. The frame count is kept, with blocks that hold nothing.
void TVMRImagePixValue::SetSize(int32_t pixX, int32_t pixY, int32_t numFrames) {
  if (static_cast<int64_t>(std::max(pixX, 0)) * std::max(pixY, 0) > INT32_MAX) pixX = pixY = 0;
  Layout(pixX, pixY, numFrames, true);
}

// GetFrameAs and ReadFrame rely on this call to load the object before they look at its blocks.
int32_t TVMRImagePixValue::Frames() {
  EnsureLoaded();
  return FFrames;
}

int32_t TVMRImagePixValue::PixX() {
  EnsureLoaded();
  return FPixX;
}

int32_t TVMRImagePixValue::PixY() {
  EnsureLoaded();
  return FPixY;
}

// Returns 1 when neither the object nor its sources have the tag, and that default is not
// multiplied by the binning. A stored 0.05 with a binning of 2 gives 0.1.
float TVMRImagePixValue::PixelResolution() {
  double resolution = 0;
  if (!GetParameterAsFloat("ImgHdr_PixResol", resolution, -1, true)) return 1.0f;
  return static_cast<float>(resolution * PixelBinning());
}

template <class T>
bool TVMRImagePixValue::GetFrameAs(std::vector<std::vector<T>>& image, int32_t frameNum) {
  // Cleared before the checks, so a refused frame number leaves an empty image and not the
  // caller's previous one.
  image.clear();
  if (frameNum < 0 || frameNum >= Frames()) return false;
  return BlockToMatrix(Block(frameNum), image);
}

// Reads a frame straight from its file into floats, without filling the block, so viewing many
// frames does not keep them all in memory as doubles. Where that is not possible, the work goes to
// GetFrameAs.
bool TVMRImagePixValue::ReadFrame(TSingleMatrix& image, int32_t frameNum) {
  image.clear();
  if (frameNum < 0 || frameNum >= Frames() || static_cast<size_t>(frameNum) >= FDataBlocks.size())
    return false;
  const TDataBlock& block = *FDataBlocks[static_cast<size_t>(frameNum)];
  const auto* tag =
      block.Loaded || block.Unreadable ? nullptr : OwnTagAs<TFloatArray>("VMRPixelatedValue", frameNum);
  const auto width = static_cast<size_t>(FPixX), height = static_cast<size_t>(FPixY);
  // Everything but a whole frame that only its file holds takes the usual way.
  const bool inFile =
      tag && !tag->IsLoaded() && !tag->IsModified() && !tag->FileName().empty() && tag->DataOffset() > 0 &&
      width > 0 && height > 0 &&
      tag->Size() / static_cast<int64_t>(sizeof(double)) >= static_cast<int64_t>(width * height);
  TFile file;
  // The file must reach to the end of the tag's data; a shorter one is left to GetFrameAs instead
  // of being read partly.
  if (!inFile || !file.OpenRead(tag->FileName()) || file.Size() < tag->DataOffset() ||
      file.Size() - tag->DataOffset() < tag->Size())
    return GetFrameAs(image, frameNum);
  try {
    image.assign(width, std::vector<float>(height, 0.0f));
  } catch (const std::bad_alloc&) {
    TSingleMatrix().swap(image);
    Fail(3, ".GetFrame: ",
         "Not enough memory for a frame of " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  // Bands of rows small enough to stay in the cache while they are turned into columns.
  const size_t band =
      std::min(std::max<size_t>((size_t{1} << 16) / sizeof(double) / width / 16 * 16, 16), height);
  // A band aims at 8192 doubles, rounded down to a multiple of 16 rows, at least 16 and at most
  // the height: width 100 gives 80 rows, width 10000 gives 16. Whole multiples of 16 leave the
  // slower remainder loop of RowsToColumns to the last band only.
  std::vector<double> rows(band * width);
  for (size_t y0 = 0; y0 < height; y0 += band) {
    const size_t count = std::min(band, height - y0);
    // Rows are stored one after the other, 8 bytes a value: at width 100, row 80 starts 64000
    // bytes after the data offset.
    const int64_t at = tag->DataOffset() + static_cast<int64_t>(y0 * width * sizeof(double));
    if (!file.ReadExactAt(at, rows.data(), count * width * sizeof(double))) {
      // The file fails under the read: the usual way says why.
      image.clear();
      return GetFrameAs(image, frameNum);
    }
    RowsToColumns(rows.data(), width, y0, count, image);
  }
  return true;
}

template <class T>
void TVMRImagePixValue::SetFrameFrom(const std::vector<std::vector<T>>& image, int32_t frameNum) {
  EnsureLoaded();
  int64_t width = 0, height = 0;
  MatrixSize(image, width, height);
  // An object without pixels or frames takes its size from the first image, but only for frame 0;
  // for another frame number it stays without a size.
  if ((FPixX == 0 || FPixY == 0 || FFrames == 0) && frameNum == 0) {
    if (width * height > INT32_MAX) return;
    SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height), 1);
  }
  // A frame number without a block is ignored silently: unlike TVMRFramedImagePixValue, this class
  // adds no frames after the size is set.
  if (TDataBlock* block = Block(frameNum)) MatrixToBlock(image, *block);
}

// These overloads instantiate the member templates, whose bodies are defined here, once for each
// matrix type.
bool TVMRImagePixValue::GetFrame(TSingleMatrix& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
bool TVMRImagePixValue::GetFrame(TDoubleImage& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
bool TVMRImagePixValue::GetFrame(TInt64Image& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
void TVMRImagePixValue::SetFrame(const TSingleMatrix& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}
void TVMRImagePixValue::SetFrame(const TDoubleImage& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}
void TVMRImagePixValue::SetFrame(const TInt64Image& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}

// The base call streams the header, so the size tags have to be set before it.
bool TVMRImagePixValue::SaveToStream(TFile& file) {
  SetParameter("VMRPixelX", -1, htInt8, FPixX);
  SetParameter("VMRPixelY", -1, htInt8, FPixY);
  SetParameter("VMRNumFrames", -1, htInt8, FFrames);
  return TVMRPixelatedValue::SaveToStream(file);
}

bool TVMRImagePixValue::LoadFromStream(TFile& file) {
  // The range belongs to the old contents; without the reset, frames set after a reload would
  // widen it instead of starting anew.
  FRangeSet = false;
  FAbsMin = FAbsMax = 0;
  FPixX = FPixY = FFrames = 0;
  if (!TVMRPixelatedValue::LoadFromStream(file)) return false;
  int32_t x = 0, y = 0;
  // One block per frame: a frame count the stored blocks contradict gives way to them.
  const int64_t stated = OwnInt("VMRNumFrames"), blocks = static_cast<int64_t>(FDataBlocks.size());
  if (stated != blocks)
    NoteDamage("it counts " + std::to_string(stated) + " frames in \"VMRNumFrames\", but holds " +
               std::to_string(blocks) + "; the " + std::to_string(blocks) + " stored are read");
  // A stated frame of a size the file cannot hold is refused all the same.
  if (!ReadImageSize(x, y, std::max(blocks, BoundedCount(stated)), file.Size()) || !StoredFramesFit(x, y)) {
    // The base has already created the blocks. FPixX and FPixY are still 0 here, as the size was
    // read into local variables.
    DropBlocks();
    return false;
  }
  NoteFrameSize(x, y);
  // FNumPixel is computed anew as frame size times blocks, so frames without stored values count
  // in full and read as zeros.
  Layout(x, y, static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX)), false);
  return true;
}

// --- TVMRFramedImagePixValue -------------------------------------------------------------

void TVMRFramedImagePixValue::SetSize(int32_t pixX, int32_t pixY) {
  FPixX = std::max(pixX, 0);
  FPixY = std::max(pixY, 0);
  if (static_cast<int64_t>(FPixX) * FPixY > INT32_MAX) FPixX = FPixY = 0;
  // Changing the size discards all frames; SetFrameFrom adds blocks again as frame numbers come
  // in.
  FDataBlocks.clear();
  FNumPixel = 0;
  // The product fits into int32_t because an oversized frame was set to 0 x 0 above.
  FBlockSize = FPixX * FPixY;
}

int32_t TVMRFramedImagePixValue::PixX() {
  EnsureLoaded();
  return FPixX;
}

int32_t TVMRFramedImagePixValue::PixY() {
  EnsureLoaded();
  return FPixY;
}

// Searches in block order, so the first of two blocks with the same number wins. Widening through
// int64_t matches the cast in SetFrameFrom, so a negative number finds its block too.
TDataBlock* TVMRFramedImagePixValue::FrameBlock(int32_t frameNum) {
  const auto tag = static_cast<uint64_t>(static_cast<int64_t>(frameNum));
  for (size_t i = 0; i < FDataBlocks.size(); ++i)
    if (FDataBlocks[i]->Tag == tag) return Block(static_cast<int64_t>(i));
  return nullptr;
}

// The reverse of FrameBlock: from position in the list to frame number, -1 for a position outside
// the list.
int32_t TVMRFramedImagePixValue::GetFrameNum(int32_t blockNumber) {
  EnsureLoaded();
  if (blockNumber < 0 || static_cast<size_t>(blockNumber) >= FDataBlocks.size()) return -1;
  return static_cast<int32_t>(FDataBlocks[static_cast<size_t>(blockNumber)]->Tag);
}

template <class T>
bool TVMRFramedImagePixValue::GetFrameAs(std::vector<std::vector<T>>& image, int32_t frameNum) {
  EnsureLoaded();
  image.clear();
  // An unknown frame number gives a null block, which BlockToMatrix answers with false, leaving
  // the image empty.
  return BlockToMatrix(FrameBlock(frameNum), image);
}

template <class T>
void TVMRFramedImagePixValue::SetFrameFrom(const std::vector<std::vector<T>>& image, int32_t frameNum) {
  EnsureLoaded();
  int64_t width = 0, height = 0;
  MatrixSize(image, width, height);
  if (FPixX == 0 || FPixY == 0) {
    if (width * height > INT32_MAX) return;
    SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  }
  TDataBlock* block = FrameBlock(frameNum);
  // An unknown frame number adds a block at the end, so blocks lie in order of arrival: setting
  // frame 5 and then frame 2 puts them in blocks 0 and 1.
  if (!block) {
    auto added = std::make_unique<TDataBlock>();
    added->Loaded = true;
    added->Tag = static_cast<uint64_t>(static_cast<int64_t>(frameNum));
    // Zeros cover the pixels that an image smaller than the object does not reach.
    added->Data.assign(static_cast<size_t>(FPixX) * static_cast<size_t>(FPixY), 0.0);
    // Taken before the move: the pointer stays valid, since moving the unique_ptr into the list
    // does not move the block itself.
    block = added.get();
    FDataBlocks.push_back(std::move(added));
    FNumPixel = static_cast<int64_t>(FPixX) * FPixY * static_cast<int64_t>(FDataBlocks.size());
  }
  MatrixToBlock(image, *block);
}

bool TVMRFramedImagePixValue::GetFrame(TSingleMatrix& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
bool TVMRFramedImagePixValue::GetFrame(TDoubleImage& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
bool TVMRFramedImagePixValue::GetFrame(TInt64Image& image, int32_t frameNum) {
  return GetFrameAs(image, frameNum);
}
void TVMRFramedImagePixValue::SetFrame(const TSingleMatrix& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}
void TVMRFramedImagePixValue::SetFrame(const TDoubleImage& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}
void TVMRFramedImagePixValue::SetFrame(const TInt64Image& image, int32_t frameNum) {
  SetFrameFrom(image, frameNum);
}

// No frame count is written; it follows from the number of blocks, and the frame numbers travel in
// the "VMRBlockTag" entries that the base writes.
bool TVMRFramedImagePixValue::SaveToStream(TFile& file) {
  SetParameter("VMRPixelX", -1, htInt8, FPixX);
  SetParameter("VMRPixelY", -1, htInt8, FPixY);
  return TVMRPixelatedValue::SaveToStream(file);
}

bool TVMRFramedImagePixValue::LoadFromStream(TFile& file) {
  FRangeSet = false;
  FAbsMin = FAbsMax = 0;
  FPixX = FPixY = 0;
  if (!TVMRPixelatedValue::LoadFromStream(file)) return false;
  if (!ReadImageSize(FPixX, FPixY, static_cast<int64_t>(FDataBlocks.size()), file.Size()) ||
      !StoredFramesFit(FPixX, FPixY)) {
    // ReadImageSize may already have filled the members before StoredFramesFit refused the frames,
    // so they are set back.
    FPixX = FPixY = 0;
    DropBlocks();
    return false;
  }
  // Has to come before the next line, which overwrites the block size it compares.
  NoteFrameSize(FPixX, FPixY);
  FBlockSize = FPixX * FPixY;
  FNumPixel = int64_t{FBlockSize} * static_cast<int64_t>(FDataBlocks.size());
  // A frame is found by its number: a number held twice hides the later block.
  std::unordered_map<int64_t, size_t> firstOfFrame;
  firstOfFrame.reserve(FDataBlocks.size());
  for (size_t i = 0; i < FDataBlocks.size(); ++i) {
    const auto frame = static_cast<int64_t>(FDataBlocks[i]->Tag);
    if (frame < 0 || frame > INT32_MAX) {
      NoteDamage("block " + std::to_string(i) + " holds frame " + std::to_string(frame) +
                 " (\"VMRBlockTag\"), which no frame number reaches");
      // Leaves the block out of the map, so an impossible number held twice is not reported as a
      // duplicate as well.
      continue;
    }
    // emplace keeps an existing entry, so `first` names the block that FrameBlock would find.
    const auto [first, isNew] = firstOfFrame.emplace(frame, i);
    if (!isNew)
      NoteDamage("blocks " + std::to_string(first->second) + " and " + std::to_string(i) + " both hold frame " +
                 std::to_string(frame) + " (\"VMRBlockTag\"); only the first is read");
  }
  return true;
}

// --- TVMRPointPixValue -------------------------------------------------------------------

void TVMRPointPixValue::SetSize(int64_t numPixels) {
  // The block size must have been set beforehand; without one the call changes nothing.
  if (FBlockSize <= 0) return;
  FNumPixel = std::max<int64_t>(numPixels, 0);
  // Rounds up, and the last block is then cut to what is left: 2500 values at block size 1000 give
  // blocks of 1000, 1000 and 500, while 2000 give two full ones. TVMRPixelatedValue::SetSize would
  // pad the last block instead.
  const int64_t count = FNumPixel / FBlockSize + (FNumPixel % FBlockSize ? 1 : 0);
  ResizeBlocks(count, FBlockSize);
  for (size_t i = 0; i < FDataBlocks.size(); ++i) {
    // Fetching through Block matters because Loaded is set below: a block marked so without its
    // values would read as zeros and be saved that way.
    TDataBlock& block = *Block(static_cast<int64_t>(i));  // a stored block keeps its values
    const bool last = i + 1 == FDataBlocks.size();
    const int64_t size = last && FNumPixel % FBlockSize ? FNumPixel % FBlockSize : FBlockSize;
    block.Loaded = true;
    block.Unreadable = false;
    block.Data.resize(static_cast<size_t>(size));
  }
}

// Gives Copy the size, description and sources of Value; Value itself does not become a source.
// The scale mean and standard deviation and the Tags of the blocks are not carried over.
void CopyPixValLayout(TVMRPixelatedValue& Value, TVMRPixelatedValue& Copy, bool CopyValues) {
  // Name() loads Value, so what is read from it below is that of the loaded object.
  Copy.SetName(Value.Name());
  const int64_t n = Value.GetNumPixel();
  Copy.SetSize(n, Value.BlockSize());
  Copy.SetScaleMin(Value.ScaleMin());
  Copy.SetScaleMax(Value.ScaleMax());
  Copy.SetLogChannels(Value.LogChannels());
  Copy.SetAnalysisChannel(Value.AnalysisChannel());
  Copy.SetVUnit(Value.VUnit());
  Copy.SetPrefix(Value.Prefix());
  Copy.SetFactor(Value.Factor());
  Copy.SetDecimals(Value.Decimals());
  for (TVMRObject* source : Value.Sources()) Copy.AddNewSource(source);
  // Values go over by pixel number, not block by block, so the two objects need not share the same
  // block layout.
  if (CopyValues)
    for (int64_t i = 0; i < n; ++i) Copy.SetPPixelValue(i, Value.GetPPixelValue(i));
}

}  // namespace vsk
