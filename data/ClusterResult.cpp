/*
 * Stores clustering results per species count and the settings of one clustering, copying values
 * in and out. Every per-species getter and setter of the result goes through Model(), which turns
 * the species count into a slot or null, so the range check sits in one place. Matrices pass
 * through RectangularCopy() and masks through MakeDecayMask(), which keeps stored rows equally
 * long and a mask together with its sum.
 */
#include "data/ClusterResult.h"

#include <algorithm>
#include <numeric>

namespace vsk {

// The range check must come before the index: counts 2 to 5 map to slots 0 to 3 of FModels, so 5
// gives 5 - 2 = 3, the last one.
const TClusterResult::TModel* TClusterResult::Model(int32_t numSpecies) const {
  if (numSpecies < GetNumSpeciesMin() || numSpecies > GetNumSpeciesMax()) return nullptr;
  return &FModels[static_cast<size_t>(numSpecies - GetNumSpeciesMin())];
}

TClusterResult::TModel* TClusterResult::Model(int32_t numSpecies) {
  // The cast only takes off the const added in this line, since this overload runs on a non-const
  // object.
  return const_cast<TModel*>(static_cast<const TClusterResult*>(this)->Model(numSpecies));
}

TSingleMatrix TClusterResult::GetPatterns(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->Patterns : TSingleMatrix();
}

void TClusterResult::SetPatterns(int32_t numSpecies, const TSingleMatrix& value) {
  if (TModel* model = Model(numSpecies)) model->Patterns = RectangularCopy(value);
}

TSingleMatrix TClusterResult::GetClusterAmps(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->Amps : TSingleMatrix();
}

void TClusterResult::SetClusterAmps(int32_t numSpecies, const TSingleMatrix& value) {
  if (TModel* model = Model(numSpecies)) model->Amps = RectangularCopy(value);
}

std::vector<float> TClusterResult::GetClusterLTs(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->LTs : std::vector<float>();
}

void TClusterResult::SetClusterLTs(int32_t numSpecies, const std::vector<float>& value) {
  if (TModel* model = Model(numSpecies)) model->LTs = value;
}

TClusterLabels TClusterResult::GetLabels(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->Labels : TClusterLabels();
}

void TClusterResult::SetLabels(int32_t numSpecies, const TClusterLabels& value) {
  TModel* model = Model(numSpecies);
  if (!model) return;
  model->Labels.assign(value.size(), {});
  // The first column sets the height for all: longer columns are cut, and shorter ones keep the
  // default label (kmin 0, Dmin 0) in their missing pixels.
  const size_t height = value.empty() ? 0 : value[0].size();
  for (size_t x = 0; x < value.size(); ++x) {
    model->Labels[x].assign(height, TClusterLabel{});
    std::copy_n(value[x].begin(), std::min(height, value[x].size()), model->Labels[x].begin());
  }
}

bool TClusterResult::GetFailed(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model && model->Failed;
}

void TClusterResult::SetFailed(int32_t numSpecies, bool value) {
  if (TModel* model = Model(numSpecies)) model->Failed = value;
}

float TClusterResult::GetMeansDistMin(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  // -1 tells a species count without a model from a model whose distance was never set, which
  // holds 0.
  return model ? model->MeansDistMin : -1.0f;
}

void TClusterResult::SetMeansDistMin(int32_t numSpecies, float value) {
  if (TModel* model = Model(numSpecies)) model->MeansDistMin = value;
}

TSingleMatrix TClusterResult::GetDists(int32_t numSpecies, int32_t cluster) const {
  const TModel* model = Model(numSpecies);
  // Checks against the maps actually stored, so a cluster that is valid for the model still gives
  // an empty matrix before the first SetDists().
  if (!model || cluster < 0 || cluster >= static_cast<int32_t>(model->Dists.size())) return {};
  return model->Dists[static_cast<size_t>(cluster)];
}

void TClusterResult::SetDists(int32_t numSpecies, int32_t cluster, const TSingleMatrix& value) {
  TModel* model = Model(numSpecies);
  const int32_t clusters = numSpecies + (FDropLowestIntensCluster ? 1 : 0);
  if (!model || cluster < 0 || cluster >= clusters || value.empty()) return;
  // The first map stored creates the slots of all clusters, the others staying empty; later calls
  // keep the maps already there. With 3 species and the drop flag set, clusters is 4 and cluster
  // may be 0 to 3.
  model->Dists.resize(static_cast<size_t>(clusters));
  model->Dists[static_cast<size_t>(cluster)] = RectangularCopy(value);
}

int32_t TClusterResult::GetNumCluster(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? static_cast<int32_t>(model->Dists.size()) : 0;
}

void TClusterResult::SetDecayMask(const std::vector<int32_t>& value) {
  if (!value.empty()) FDecayMask = MakeDecayMask(value);
}

std::unique_ptr<TClusterResult> TClusterResult::CopySelf() const {
  // The new object starts with channel 0, a null frame and an empty path, and these stay so. The
  // vectors are copied by value, so later changes to one object don't reach the other.
  auto copy = std::make_unique<TClusterResult>();
  copy->FDropLowestIntensCluster = FDropLowestIntensCluster;
  copy->FBGPattern = FBGPattern;
  copy->FDecayMask = FDecayMask;
  copy->FModels = FModels;
  return copy;
}

void TClusterSettings::SetNumSpecies(int32_t value) {
  FNumSpecies = value;
  // Recomputed in both setters, so they may be called in either order: 4 species with the drop
  // flag give 5 clusters.
  FNumClusters = FNumSpecies + (FDropLowestIntensCluster ? 1 : 0);
}

void TClusterSettings::SetDropLowestIntensCluster(bool value) {
  FDropLowestIntensCluster = value;
  FNumClusters = FNumSpecies + (FDropLowestIntensCluster ? 1 : 0);
}

void TClusterSettings::SetClusterAmp(const TSingleMatrix& value) {
  // An empty matrix leaves the old amplitudes, and with them NumExp(), unchanged;
  // ClearAmplitudes() is there to empty them.
  if (!value.empty()) FClusterAmp = RectangularCopy(value);
}

void TClusterSettings::SetClusterLTs(const std::vector<float>& value) {
  if (!value.empty()) FClusterLTs = value;
}

void TClusterSettings::SetPatterns(const TSingleMatrix& value) {
  if (!value.empty()) FPatterns = RectangularCopy(value);
}

void TClusterSettings::SetDecayMask(const std::vector<int32_t>& value) {
  if (!value.empty()) FDecayMask = MakeDecayMask(value);
}

void TClusterSettings::SetDecayMaskFLIM(const std::vector<int32_t>& value) {
  if (!value.empty()) FDecayMaskFLIM = MakeDecayMask(value);
}

TSingleMatrix RectangularCopy(const TSingleMatrix& value) {
  TSingleMatrix copy(value.size());
  const size_t length = value.empty() ? 0 : value[0].size();
  for (size_t r = 0; r < value.size(); ++r) {
    copy[r].assign(length, 0.0f);
    // Copying at most `length` values cuts longer rows, while shorter ones keep the zeros assigned
    // above: {1,2},{3},{4,5,6} becomes {1,2},{3,0},{4,5}. An empty first row makes every row
    // empty.
    std::copy_n(value[r].begin(), std::min(length, value[r].size()), copy[r].begin());
  }
  return copy;
}

TDecayMask MakeDecayMask(const std::vector<int32_t>& value) {
  // The sum equals the number of points only for flags of 0 and 1: {1,0,1,1} gives 3, but a flag
  // of 2 would count twice.
  return {value, std::accumulate(value.begin(), value.end(), int32_t{0})};
}

}  // namespace vsk
