#pragma once
// The regions of interest of an image series as pixel masks that all its frames share: ROI r is
// bit r mod 64 of the 64-bit word of each pixel in block r div 64, so one word answers for 64
// ROIs at once. The set also keeps the ROI names and pixel counts, and the time axis, bin widths
// and resolution of the decays fitted per ROI.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/ROIElement.h"

namespace vsk {

// One word per pixel, indexed [x][y]; bit 0 is the least significant.
using TROIBitBlock = std::vector<std::vector<uint64_t>>;
// A mask indexed [x][y].
using TBoolMatrix = TROIMap::TBoolMap;

// Whether any cell of the map is set.
inline bool AnyTrue(const TBoolMatrix& m) {
  return std::any_of(m.begin(), m.end(),
                     [](const std::vector<bool>& c) { return std::find(c.begin(), c.end(), true) != c.end(); });
}

// What the per-ROI decay fits need: the time axis of the overall decay, its bin widths and the
// time resolution.
struct TROIFitterBasics {
  std::vector<float> xAxis;
  std::vector<int32_t> Binning;
  double Resolution = 0;
};

class TROIs {
 public:
  // Gives every block fx x fy words (keeping the words that still fit, new ones 0) and creates
  // the first block when there is none. A negative size means 0.
  void SetImageSize(int32_t fx, int32_t fy);

  // Stores the mask of ROI `roiIndex`, leaving the bits of the other ROIs alone. An index at or
  // beyond NumROIs adds the ROIs up to it, named uniquely, and sizes every block as the mask
  // (its length and the length of its first column). Cells beyond a shorter column count as
  // false; cells beyond the blocks are left out. A negative index does nothing.
  void SetBitField(int32_t roiIndex, const TBoolMatrix& roiDef);
  // A new mask of the block's size; empty for an index outside 0 .. NumROIs - 1.
  TBoolMatrix GetBitField(int32_t roiIndex) const;
  TBoolMatrix ROIMask(int32_t roiIndex) const { return GetBitField(roiIndex); }

  // Block `idx` itself; an empty block for an index outside the blocks.
  const TROIBitBlock& GetBitFields(int32_t idx) const;
  // Installs `value` as block `idx`, adding `numNewROIs` ROIs named "ROI n" with a pixel count
  // of 0. A new block index first adds blocks of the size of `value`. A negative index does
  // nothing.
  void SetBitFields(int32_t idx, int32_t numNewROIs, TROIBitBlock value);
  int32_t NumBitFields() const { return static_cast<int32_t>(FBitField.size()); }

  // Whether the pixel that (x, y) rounds to (halves to even) belongs to ROI `roiIdx`; false for
  // an unknown ROI and outside the image.
  bool IsInROI(int32_t roiIdx, double x, double y) const;

  int32_t NumROIs() const { return FNumROIs; }
  // The pixel count and the name of an ROI; std::out_of_range for an unknown one.
  int32_t GetPoints(int32_t idx) const;
  int32_t NumRoiPoints(int32_t idx) const { return GetPoints(idx); }
  const std::string& GetROIName(int32_t idx) const;
  void SetROIName(int32_t idx, std::string value);
  const std::string& NameROI(int32_t idx) const { return GetROIName(idx); }
  // "ROI n" with the smallest n from index + 1 on that none of the ROIs before `index` is
  // named.
  std::string GetUniqueName(int32_t index) const;

  // Deletes ROI `idx`: the ROIs above it move down by one, with their bits, names and pixel
  // counts; blocks no longer needed are dropped. Nothing for an unknown ROI.
  void RemoveIndex(int32_t idx);

  // The ROI index of every SetBitField call that added ROIs, in call order (following later
  // removals).
  const std::vector<int32_t>& RoiToBitList() const { return FRoiToBitList; }

  // Keeps the resolution, the bin widths and as many values of the time axis.
  void InitializeROIFitter(const std::vector<float>& xAxis, const std::vector<int32_t>& binning,
                           double resolution);
  const TROIFitterBasics& FitterBasics() const { return FFitterBasics; }

 private:
  void ResizeBlocks(size_t width, size_t height);

  std::vector<TROIBitBlock> FBitField;
  int32_t FNumROIs = 0;
  std::vector<std::string> FNames;
  std::vector<int32_t> FROIPoints;
  std::vector<int32_t> FRoiToBitList;
  TROIFitterBasics FFitterBasics;
};

}  // namespace vsk
