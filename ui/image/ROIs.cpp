/*
 * Edits and reads ROI masks packed as one bit per ROI in 64-bit words, and keeps names and pixel
 * counts in step with them. An ROI number splits into a block and a bit, which the mask methods
 * use to reach their cells. SetBitField and SetBitFields add ROIs at the end, while RemoveIndex
 * closes the gap by shifting the bits across all later blocks. Names and pixel counts hold one
 * entry per ROI, so whatever changes the number of ROIs has to resize both.
 */
#include "ui/image/ROIs.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Rounding.h"

namespace vsk {

namespace {

constexpr int32_t kBitsPerBlock = 64;

size_t BlockOf(int32_t roi) {
  return static_cast<size_t>(roi / kBitsPerBlock);
}
uint64_t BitOf(int32_t roi) {
  // The 1 must be 64 bits wide, as the shift goes up to 63. ROI 70 is bit 6 of block 1.
  return uint64_t{1} << (roi % kBitsPerBlock);
}

void ResizeBlock(TROIBitBlock& block, size_t width, size_t height) {
  block.resize(width);
  for (auto& column : block) column.resize(height, 0);
}

template <class Matrix>
size_t FirstColumnLength(const Matrix& m) {
  return m.empty() ? 0 : m[0].size();
}

std::string DefaultName(int64_t number) {
  return "ROI " + std::to_string(number);
}

void CheckIndex(int32_t idx, size_t count, const char* operation) {
  if (idx < 0 || static_cast<size_t>(idx) >= count)
    throw std::out_of_range(std::string("TROIs.") + operation + ": no ROI " + std::to_string(idx));
}

}  // namespace

void TROIs::ResizeBlocks(size_t width, size_t height) {
  for (auto& block : FBitField) ResizeBlock(block, width, height);
}

void TROIs::SetImageSize(int32_t fx, int32_t fy) {
  if (FBitField.empty()) FBitField.emplace_back();
  ResizeBlocks(static_cast<size_t>(std::max(fx, 0)), static_cast<size_t>(std::max(fy, 0)));
}

void TROIs::SetBitField(int32_t roiIndex, const TBoolMatrix& roiDef) {
  if (roiIndex < 0) return;
  const size_t k = BlockOf(roiIndex);
  const size_t width = roiDef.size();
  const size_t height = FirstColumnLength(roiDef);
  // With 2 ROIs present, index 4 adds ROIs 2, 3 and 4; the first two get a name, a count of 0 and
  // no pixels. The blocks are resized only here: a mask for a known ROI is cut to the existing
  // size.
  if (roiIndex >= FNumROIs) {
    FBitField.resize(std::max(FBitField.size(), k + 1));
    ResizeBlocks(width, height);
    const int32_t firstNew = FNumROIs;
    FNumROIs = roiIndex + 1;
    FRoiToBitList.push_back(roiIndex);
    FNames.resize(static_cast<size_t>(FNumROIs));
    FROIPoints.resize(static_cast<size_t>(FNumROIs), 0);
    // Named in ascending order, because GetUniqueName compares with the names before i, which must
    // be set by then.
    for (int32_t i = firstNew; i <= roiIndex; ++i) FNames[static_cast<size_t>(i)] = GetUniqueName(i);
  }

  const uint64_t bit = BitOf(roiIndex);
  TROIBitBlock& block = FBitField[k];
  int32_t points = 0;
  for (size_t x = 0; x < std::min(width, block.size()); ++x) {
    const auto& def = roiDef[x];
    auto& column = block[x];
    for (size_t y = 0; y < std::min(height, column.size()); ++y) {
      if (y < def.size() && def[y]) {
        column[y] |= bit;
        ++points;
      } else {
        column[y] &= ~bit;
      }
    }
  }
  FROIPoints[static_cast<size_t>(roiIndex)] = points;
}

TBoolMatrix TROIs::GetBitField(int32_t roiIndex) const {
  if (roiIndex < 0 || roiIndex >= FNumROIs || BlockOf(roiIndex) >= FBitField.size()) return {};
  const uint64_t bit = BitOf(roiIndex);
  const TROIBitBlock& block = FBitField[BlockOf(roiIndex)];
  TBoolMatrix mask(block.size());
  for (size_t x = 0; x < block.size(); ++x) {
    const auto& column = block[x];
    mask[x].resize(column.size());
    for (size_t y = 0; y < column.size(); ++y) mask[x][y] = (column[y] & bit) != 0;
  }
  return mask;
}

const TROIBitBlock& TROIs::GetBitFields(int32_t idx) const {
  static const TROIBitBlock empty;
  if (idx < 0 || static_cast<size_t>(idx) >= FBitField.size()) return empty;
  return FBitField[static_cast<size_t>(idx)];
}

void TROIs::SetBitFields(int32_t idx, int32_t numNewROIs, TROIBitBlock value) {
  if (idx < 0) return;
  if (static_cast<size_t>(idx) >= FBitField.size()) {
    FBitField.resize(static_cast<size_t>(idx) + 1);
    // Brings the existing blocks to the size of the new one too, so that all blocks cover the same
    // pixels.
    ResizeBlocks(value.size(), FirstColumnLength(value));
  }
  if (numNewROIs > 0) {
    const int32_t firstNew = FNumROIs;
    FNumROIs += numNewROIs;
    FNames.resize(static_cast<size_t>(FNumROIs));
    FROIPoints.resize(static_cast<size_t>(FNumROIs), 0);
    // These names are not compared with the existing ones, unlike those that SetBitField gives.
    for (int32_t i = firstNew; i < FNumROIs; ++i)
      FNames[static_cast<size_t>(i)] = DefaultName(int64_t{i} + 1);
  }
  FBitField[static_cast<size_t>(idx)] = std::move(value);
}

bool TROIs::IsInROI(int32_t roiIdx, double x, double y) const {
  if (roiIdx < 0 || roiIdx >= FNumROIs || BlockOf(roiIdx) >= FBitField.size()) return false;
  const int32_t px = RoundToInt32(x);
  const int32_t py = RoundToInt32(y);
  const TROIBitBlock& block = FBitField[BlockOf(roiIdx)];
  if (px < 0 || py < 0 || static_cast<size_t>(px) >= block.size()) return false;
  const auto& column = block[static_cast<size_t>(px)];
  return static_cast<size_t>(py) < column.size() && (column[static_cast<size_t>(py)] & BitOf(roiIdx)) != 0;
}

int32_t TROIs::GetPoints(int32_t idx) const {
  CheckIndex(idx, FROIPoints.size(), "GetPoints");
  return FROIPoints[static_cast<size_t>(idx)];
}

const std::string& TROIs::GetROIName(int32_t idx) const {
  CheckIndex(idx, FNames.size(), "GetROIName");
  return FNames[static_cast<size_t>(idx)];
}

void TROIs::SetROIName(int32_t idx, std::string value) {
  CheckIndex(idx, FNames.size(), "SetROIName");
  FNames[static_cast<size_t>(idx)] = std::move(value);
}

std::string TROIs::GetUniqueName(int32_t index) const {
  // Clamped so that an index past the end searches all names. If an earlier ROI is already called
  // "ROI 3", index 2 yields "ROI 4".
  const auto before = FNames.begin() + std::clamp<int64_t>(index, 0, static_cast<int64_t>(FNames.size()));
  for (int64_t number = int64_t{index} + 1;; ++number) {
    std::string candidate = DefaultName(number);
    if (std::find(FNames.begin(), before, candidate) == before) return candidate;
  }
}

void TROIs::RemoveIndex(int32_t idx) {
  if (idx < 0 || idx >= FNumROIs) return;
  // The bits of all blocks form one long bit string per pixel; from bit idx on it moves down
  // by one, each block taking its top bit from bit 0 of the next block.
  const size_t first = BlockOf(idx);
  const uint64_t kept = BitOf(idx) - 1;  // the bits below idx in its block
  // Ascending order matters: the carry has to come from the next block before that block is
  // shifted itself.
  for (size_t k = first; k < FBitField.size(); ++k) {
    TROIBitBlock& block = FBitField[k];
    const TROIBitBlock* next = k + 1 < FBitField.size() ? &FBitField[k + 1] : nullptr;
    const uint64_t keep = k == first ? kept : 0;
    for (size_t x = 0; x < block.size(); ++x) {
      auto& column = block[x];
      const std::vector<uint64_t>* nextColumn = next && x < next->size() ? &(*next)[x] : nullptr;
      for (size_t y = 0; y < column.size(); ++y) {
        const uint64_t carry = nextColumn && y < nextColumn->size() ? (*nextColumn)[y] & 1 : 0;
        // Removing ROI 2 from the word 1101 (binary): kept is 011, shifted is 0110, and the result
        // 0101 holds old ROI 0 in place and old ROI 3 as ROI 2.
        const uint64_t shifted = column[y] >> 1 | carry << 63;
        column[y] = (column[y] & keep) | (shifted & ~keep);
      }
    }
  }
  --FNumROIs;
  // Counts the block that the next ROI would go into, so one block is still kept when no ROI is
  // left.
  const size_t blocksNeeded = BlockOf(FNumROIs) + 1;
  if (FBitField.size() > blocksNeeded) FBitField.resize(blocksNeeded);

  if (static_cast<size_t>(idx) < FNames.size()) FNames.erase(FNames.begin() + idx);
  FNames.resize(static_cast<size_t>(FNumROIs));
  if (static_cast<size_t>(idx) < FROIPoints.size()) FROIPoints.erase(FROIPoints.begin() + idx);
  FROIPoints.resize(static_cast<size_t>(FNumROIs), 0);
  std::erase(FRoiToBitList, idx);
  // Runs after the entry of the removed ROI is gone; the later ROIs then follow their bits down by
  // one.
  for (int32_t& roi : FRoiToBitList)
    if (roi > idx) --roi;
}

void TROIs::InitializeROIFitter(const std::vector<float>& xAxis, const std::vector<int32_t>& binning,
                                double resolution) {
  FFitterBasics.Resolution = resolution;
  FFitterBasics.Binning = binning;
  // The axis keeps its length, but values without a bin width stay 0: of 5 values with 3 widths,
  // the last two are 0.
  FFitterBasics.xAxis.assign(xAxis.size(), 0.0f);
  std::copy_n(xAxis.begin(), std::min(xAxis.size(), binning.size()), FFitterBasics.xAxis.begin());
}

}  // namespace vsk
