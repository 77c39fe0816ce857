/*
 * Keeps histogram settings and bin data as header parameters of an analysis result and reads them
 * back with range checks. Values that belong to an x/y pair go through PairIndex, which folds the
 * pair into one header index by means of the number of x parameters. The x bin counts are also
 * held in the sparse map FNumXBinsCorrel, which LoadFromStream fills and the setters keep in step.
 * GetBins compares the caller's matrix with that map before it copies anything, so a pair's x bin
 * count and its bins have to agree.
 */
#include "data/VMRHistogrammerResult.h"

#include <algorithm>

#include "data/SourceHeaders.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRHistogrammerResult, TVMRAnalysisResult, "Histogrammer", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRRGBResult, TVMRAnalysisResult, "RGBImage", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineRGBResult, TVMRRGBResult, "OnlineRGBImage", ".dvdat", "DVDATA", "Analysis")

namespace {

constexpr const char* kXNumBinsCorrel = "XNumBinsCorrel";

// The header indexes of the entries `ident` in the headers read so far.
std::vector<int32_t> StoredIndexes(TVMRObject& object, std::string_view ident) {
  std::vector<int32_t> indexes;
  ForEachReadHeader(object, [&](const THeaderEntries& header) {
    for (int32_t i = 0; i < header.GetCount(); ++i)
      if (header.GetEntry(i)->Ident() == ident) indexes.push_back(header.GetEntry(i)->Idx());
  });
  return indexes;
}

}  // namespace

void TVMRHistogrammerResult::SetNumXParams(int32_t value) {
  // Loading comes first because LoadFromStream takes FNumXParams from the stored tag and would
  // overwrite a value assigned earlier.
  EnsureLoaded();
  FNumXParams = std::max(value, 0);
  SetParameter("NumXParams", -1, htInt8, FNumXParams);
  ResizeTable();
}

void TVMRHistogrammerResult::SetNumYParams(int32_t value) {
  EnsureLoaded();
  FNumYParams = std::max(value, 0);
  SetParameter("NumYParams", -1, htInt8, FNumYParams);
  ResizeTable();
}

// Drops the counts of pairs outside the new table: when NumXParams goes from 3 to 2, pair (2, 0)
// is erased and (1, 0) stays. The header parameters of dropped pairs are not touched here.
void TVMRHistogrammerResult::ResizeTable() {
  std::erase_if(FNumXBinsCorrel, [this](const auto& cell) {
    return cell.first.first >= FNumXParams || cell.first.second >= FNumYParams;
  });
}

TAnalysisType TVMRHistogrammerResult::AnalysisType() {
  const int64_t type = ReadInt("AnalysisType", -1, true);
  // A stored number outside the enum reads as atNone, for example 4 or -1.
  return type >= atNone && type <= atFRET ? static_cast<TAnalysisType>(type) : atNone;
}

int32_t TVMRHistogrammerResult::GetXParClrs(int32_t idx) {
  // The clamp works on the 64-bit value, so the cast cannot wrap: a stored -1 gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(ReadInt("XParClrs", idx, true, 0xFFFFFF), 0, INT32_MAX));
}

std::vector<double> TVMRHistogrammerResult::FloatValues(const char* ident, int32_t idx) {
  const auto* array = dynamic_cast<const TFloatArray*>(GetParameter(ident, idx, true, true));
  return array ? array->Values() : std::vector<double>();
}

void TVMRHistogrammerResult::SetFloatValues(const char* ident, int32_t idx,
                                            const std::vector<double>& values) {
  // AddParameter is called even for empty values; it is SetValues that is skipped then.
  auto* array = dynamic_cast<TFloatArray*>(AddParameter(ident, idx, htFloatArray));
  if (array && !values.empty()) array->SetValues(std::vector<double>(values));
}

bool TVMRHistogrammerResult::PairIndex(int32_t xIdx, int32_t yIdx, int32_t& index) {
  EnsureLoaded();  // the pairs' places follow the stored number of x parameters
  // With 3 x parameters the pair (2, 1) gets index 2 + 1 * 3 = 5. The sum is formed in 64 bits so
  // that a large yIdx is caught by the range test instead of overflowing.
  const int64_t wide = int64_t{xIdx} + int64_t{yIdx} * FNumXParams;
  if (wide < INT32_MIN || wide > INT32_MAX) return false;
  index = static_cast<int32_t>(wide);
  return true;
}

int32_t TVMRHistogrammerResult::GetXNumBinsCorrel(int32_t xIdx, int32_t yIdx) {
  int32_t index = 0;
  return PairIndex(xIdx, yIdx, index) ? ParamInt32(kXNumBinsCorrel, index) : 0;
}

void TVMRHistogrammerResult::SetXNumBinsCorrel(int32_t xIdx, int32_t yIdx, int32_t value) {
  EnsureLoaded();
  if (xIdx >= 0 && xIdx < FNumXParams && yIdx >= 0 && yIdx < FNumYParams) {
    // A zero is erased rather than stored, since a missing cell already counts as 0.
    if (value != 0)
      FNumXBinsCorrel[{xIdx, yIdx}] = value;
    else
      FNumXBinsCorrel.erase({xIdx, yIdx});
  }
  int32_t index = 0;
  // The parameter is written for a pair outside the table too; just the map leaves such a pair
  // out.
  if (PairIndex(xIdx, yIdx, index)) SetParameter(kXNumBinsCorrel, index, htInt8, value);
}

int32_t TVMRHistogrammerResult::GetYNumBinsCorrel(int32_t xIdx, int32_t yIdx) {
  int32_t index = 0;
  return PairIndex(xIdx, yIdx, index) ? ParamInt32("YNumBinsCorrel", index) : 0;
}

void TVMRHistogrammerResult::SetYNumBinsCorrel(int32_t xIdx, int32_t yIdx, int32_t value) {
  int32_t index = 0;
  if (PairIndex(xIdx, yIdx, index)) SetParameter("YNumBinsCorrel", index, htInt8, value);
}

bool TVMRHistogrammerResult::GetDisabled(int32_t xIdx, int32_t yIdx) {
  int32_t index = 0;
  return PairIndex(xIdx, yIdx, index) && ReadBool("Disabled", index, true);
}

void TVMRHistogrammerResult::SetDisabled(int32_t xIdx, int32_t yIdx, bool value) {
  int32_t index = 0;
  if (PairIndex(xIdx, yIdx, index)) SetParameter("Disabled", index, htBool8, value);
}

void TVMRHistogrammerResult::GetBins(int32_t xIdx, int32_t yIdx, TBinMatrix& m) {
  int32_t index = 0;
  const auto* array = PairIndex(xIdx, yIdx, index)
                          ? dynamic_cast<const TFloatArray*>(GetParameter("Bins", index, true, true))
                          : nullptr;
  if (!array) {
    m.clear();
    return;
  }
  const std::vector<double>& values = array->Values();
  if (m.empty()) return;
  const size_t nx = m.size(), ny = m[0].size();
  const bool inTable = xIdx >= 0 && xIdx < FNumXParams && yIdx >= 0 && yIdx < FNumYParams;
  const auto cell = FNumXBinsCorrel.find({xIdx, yIdx});
  // The expected row count is -1 outside the table and 0 for a pair without a count. The matrix
  // has at least one row here, so neither can match and the matrix stays as it was.
  const int64_t rows = !inTable ? -1 : cell == FNumXBinsCorrel.end() ? 0 : cell->second;
  if (static_cast<int64_t>(nx) != rows || nx * ny != values.size()) return;
  if (std::any_of(m.begin(), m.end(), [ny](const std::vector<double>& row) { return row.size() != ny; }))
    return;
  // In a matrix of 2 x bins by 3 y bins, m[1][2] comes from values[1 + 2 * 2], the last of the
  // six.
  for (size_t x = 0; x < nx; ++x)
    for (size_t y = 0; y < ny; ++y) m[x][y] = values[x + nx * y];
}

// Flattens in the order GetBins reads. The x bin count is not set here: GetBins fills a matrix
// only if SetXNumBinsCorrel has been given the same number of rows.
void TVMRHistogrammerResult::SetBins(int32_t xIdx, int32_t yIdx, const TBinMatrix& m) {
  if (m.empty()) return;
  const size_t nx = m.size(), ny = m[0].size();
  if (std::any_of(m.begin(), m.end(), [ny](const std::vector<double>& row) { return row.size() != ny; }))
    return;
  int32_t index = 0;
  if (!PairIndex(xIdx, yIdx, index)) return;
  std::vector<double> flat(nx * ny);
  for (size_t x = 0; x < nx; ++x)
    for (size_t y = 0; y < ny; ++y) flat[x + nx * y] = m[x][y];
  SetFloatValues("Bins", index, flat);
}

bool TVMRHistogrammerResult::LoadFromStream(TFile& file) {
  if (!TVMRAnalysisResult::LoadFromStream(file)) return false;
  // Without the tag the count keeps its current value.
  if (OwnTag("NumXParams")) FNumXParams = std::max(static_cast<int32_t>(OwnInt("NumXParams")), 0);
  if (OwnTag("NumYParams")) FNumYParams = std::max(static_cast<int32_t>(OwnInt("NumYParams")), 0);
  // Only the pairs that have a stored count are looked up: the parameter counts come from the
  // file and may promise far more pairs than it holds.
  FNumXBinsCorrel.clear();
  // Also keeps the division and remainder below from dividing by zero.
  if (FNumXParams == 0) return true;
  for (const int32_t index : StoredIndexes(*this, kXNumBinsCorrel)) {
    if (index < 0) continue;
    // Reverses PairIndex: with 3 x parameters, index 5 gives x = 2 and y = 1.
    const int32_t x = index % FNumXParams, y = index / FNumXParams;
    if (y >= FNumYParams || FNumXBinsCorrel.count({x, y})) continue;
    if (const int32_t bins = GetXNumBinsCorrel(x, y)) FNumXBinsCorrel[{x, y}] = bins;
  }
  return true;
}

}  // namespace vsk
