#pragma once
// The outcome of the pattern clustering of decays, and the settings of one clustering, as the
// lifetime results store and restore them. The clustering itself fills these objects; here they
// only hold their values.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

using TSingleMatrix = std::vector<std::vector<float>>;

// The cluster of one pixel and its distance to it.
struct TClusterLabel {
  int32_t kmin = 0;
  float Dmin = 0;
  bool operator==(const TClusterLabel&) const = default;
};
using TClusterLabels = std::vector<std::vector<TClusterLabel>>;  // indexed [x][y]

struct TDecayMask {
  std::vector<int32_t> Mask;
  int32_t NumPoints = 0;  // the sum of the mask's elements
};

// One model for every number of species S from 2 to 5. Getters give an empty value and setters
// do nothing for another S; setters copy.
class TClusterResult {
 public:
  static constexpr int32_t GetNumSpeciesMin() { return 2; }
  static constexpr int32_t GetNumSpeciesMax() { return 5; }

  // One row per cluster, each a pattern over the time bins.
  TSingleMatrix GetPatterns(int32_t numSpecies) const;
  void SetPatterns(int32_t numSpecies, const TSingleMatrix& value);
  // One row per cluster, one column per lifetime component.
  TSingleMatrix GetClusterAmps(int32_t numSpecies) const;
  void SetClusterAmps(int32_t numSpecies, const TSingleMatrix& value);
  std::vector<float> GetClusterLTs(int32_t numSpecies) const;
  void SetClusterLTs(int32_t numSpecies, const std::vector<float>& value);
  TClusterLabels GetLabels(int32_t numSpecies) const;
  void SetLabels(int32_t numSpecies, const TClusterLabels& value);
  bool GetFailed(int32_t numSpecies) const;
  void SetFailed(int32_t numSpecies, bool value);

  // Ignores an empty mask; else copies it and counts its points.
  void SetDecayMask(const std::vector<int32_t>& value);

  TDecayMask FDecayMask;
  bool FDropLowestIntensCluster = false;
  std::string FilePath;

 private:
  struct TModel {
    TSingleMatrix Patterns;
    TSingleMatrix Amps;
    std::vector<float> LTs;
    TClusterLabels Labels;
    bool Failed = false;
  };
  const TModel* Model(int32_t numSpecies) const;
  TModel* Model(int32_t numSpecies);

  std::array<TModel, 4> FModels;
};

// The settings of one clustering of an analysis.
class TCluster {
 public:
  static constexpr int32_t kPatternLength = 128;  // time bins of a pattern and of the masks

  explicit TCluster(int32_t anaIdx) : FAnaIdx(anaIdx) {}

  int32_t AnaIdx() const { return FAnaIdx; }
  int32_t NumSpecies() const { return FNumSpecies; }
  // Also sets the number of clusters: the species, and one more when the lowest-intensity
  // cluster is dropped.
  void SetNumSpecies(int32_t value);
  bool DropLowestIntensCluster() const { return FDropLowestIntensCluster; }
  void SetDropLowestIntensCluster(bool value);
  int32_t NumClusters() const { return FNumClusters; }
  // The length of the first amplitude row; 0 without amplitudes.
  int32_t NumExp() const { return FClusterAmp.empty() ? 0 : static_cast<int32_t>(FClusterAmp[0].size()); }

  const TSingleMatrix& ClusterAmp() const { return FClusterAmp; }  // S rows of K values
  void SetClusterAmp(const TSingleMatrix& value) { FClusterAmp = value; }
  const std::vector<float>& ClusterLTs() const { return FClusterLTs; }  // K values
  void SetClusterLTs(const std::vector<float>& value) { FClusterLTs = value; }
  const TSingleMatrix& Patterns() const { return FPatterns; }  // S rows of 128 values
  // An empty matrix is ignored.
  void SetPatterns(const TSingleMatrix& value) {
    if (!value.empty()) FPatterns = value;
  }
  const std::vector<int32_t>& DecayMask() const { return FDecayMask; }
  void SetDecayMask(const std::vector<int32_t>& value) { FDecayMask = value; }
  const std::vector<int32_t>& DecayMaskFLIM() const { return FDecayMaskFLIM; }
  void SetDecayMaskFLIM(const std::vector<int32_t>& value) { FDecayMaskFLIM = value; }

  bool IsCustomPrototype = false;

 private:
  int32_t FAnaIdx;
  int32_t FNumSpecies = 0;
  int32_t FNumClusters = 0;
  bool FDropLowestIntensCluster = false;
  TSingleMatrix FClusterAmp;
  std::vector<float> FClusterLTs;
  TSingleMatrix FPatterns;
  std::vector<int32_t> FDecayMask;
  std::vector<int32_t> FDecayMaskFLIM;
};

}  // namespace vsk
