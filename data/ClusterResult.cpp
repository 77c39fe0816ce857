#include "data/ClusterResult.h"

#include <numeric>

namespace vsk {

const TClusterResult::TModel* TClusterResult::Model(int32_t numSpecies) const {
  if (numSpecies < GetNumSpeciesMin() || numSpecies > GetNumSpeciesMax()) return nullptr;
  return &FModels[static_cast<size_t>(numSpecies - GetNumSpeciesMin())];
}

TClusterResult::TModel* TClusterResult::Model(int32_t numSpecies) {
  return const_cast<TModel*>(static_cast<const TClusterResult*>(this)->Model(numSpecies));
}

TSingleMatrix TClusterResult::GetPatterns(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->Patterns : TSingleMatrix();
}

void TClusterResult::SetPatterns(int32_t numSpecies, const TSingleMatrix& value) {
  if (TModel* model = Model(numSpecies)) model->Patterns = value;
}

TSingleMatrix TClusterResult::GetClusterAmps(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model ? model->Amps : TSingleMatrix();
}

void TClusterResult::SetClusterAmps(int32_t numSpecies, const TSingleMatrix& value) {
  if (TModel* model = Model(numSpecies)) model->Amps = value;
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
  if (TModel* model = Model(numSpecies)) model->Labels = value;
}

bool TClusterResult::GetFailed(int32_t numSpecies) const {
  const TModel* model = Model(numSpecies);
  return model && model->Failed;
}

void TClusterResult::SetFailed(int32_t numSpecies, bool value) {
  if (TModel* model = Model(numSpecies)) model->Failed = value;
}

void TClusterResult::SetDecayMask(const std::vector<int32_t>& value) {
  if (value.empty()) return;
  FDecayMask.Mask = value;
  FDecayMask.NumPoints = std::accumulate(value.begin(), value.end(), int32_t{0});
}

void TCluster::SetNumSpecies(int32_t value) {
  FNumSpecies = value;
  FNumClusters = FNumSpecies + (FDropLowestIntensCluster ? 1 : 0);
}

void TCluster::SetDropLowestIntensCluster(bool value) {
  FDropLowestIntensCluster = value;
  FNumClusters = FNumSpecies + (FDropLowestIntensCluster ? 1 : 0);
}

}  // namespace vsk
