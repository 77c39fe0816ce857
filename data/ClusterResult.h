#pragma once
// The outcome of the pattern clustering of decays, and the settings of one clustering, as the
// lifetime results store and restore them. The clustering itself fills these objects; here they
// only hold their values.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/DecayMask.h"

namespace vsk {

using TSingleMatrix = std::vector<std::vector<float>>;

// The cluster of one pixel and its distance to it.
struct TClusterLabel {
  int32_t kmin = 0;
  float Dmin = 0;
  bool operator==(const TClusterLabel&) const = default;
};
using TClusterLabels = std::vector<std::vector<TClusterLabel>>;  // indexed [x][y]

class TImageFrame;

// One model for every number of species S from 2 to 5. Getters give an empty value (and the
// counts -1, 0 or false) and setters do nothing for another S; setters copy. A model of S
// species has S clusters, one more when the lowest-intensity cluster is dropped.
class TClusterResult {
 public:
  static constexpr int32_t GetNumSpeciesMin() { return 2; }
  static constexpr int32_t GetNumSpeciesMax() { return 5; }
  static constexpr int32_t NumSpeciesMin() { return GetNumSpeciesMin(); }
  static constexpr int32_t NumSpeciesMax() { return GetNumSpeciesMax(); }

  // One row per cluster, each a pattern over the time bins. Matrices are stored as rows of the
  // length of their first row; an empty one empties the model's.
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
  // The smallest distance between the cluster means; -1 for another S.
  float GetMeansDistMin(int32_t numSpecies) const;
  void SetMeansDistMin(int32_t numSpecies, float value);
  // The distance map of one cluster, [x][y]; empty for a cluster not stored.
  TSingleMatrix GetDists(int32_t numSpecies, int32_t cluster) const;
  // Ignored for a cluster outside the model's clusters or an empty map; makes the model keep
  // exactly one map per cluster.
  void SetDists(int32_t numSpecies, int32_t cluster, const TSingleMatrix& value);
  // The number of distance maps stored for S.
  int32_t GetNumCluster(int32_t numSpecies) const;

  const std::vector<float>& BGPattern() const { return FBGPattern; }
  void SetBGPattern(const std::vector<float>& value) { FBGPattern = value; }
  const std::vector<int32_t>& DecayMask() const { return FDecayMask.Mask; }
  int32_t DecayMaskPoints() const { return FDecayMask.NumPoints; }
  // Ignores an empty mask; else copies it and counts its points.
  void SetDecayMask(const std::vector<int32_t>& value);
  bool DropLowestIntensCluster() const { return FDropLowestIntensCluster; }
  void SetDropLowestIntensCluster(bool value) { FDropLowestIntensCluster = value; }

  int32_t Channel() const { return FChannel; }
  void SetChannel(int32_t value) { FChannel = value; }
  TImageFrame* Frame() const { return FFrame; }
  void SetFrame(TImageFrame* value) { FFrame = value; }

  // A copy of the models, the background pattern, the mask and the drop flag; the channel,
  // the frame and the file path are the copy's own to set.
  std::unique_ptr<TClusterResult> CopySelf() const;

  TDecayMask FDecayMask;
  bool FDropLowestIntensCluster = false;
  std::string FilePath;

 private:
  struct TModel {
    TSingleMatrix Patterns;
    TSingleMatrix Amps;
    std::vector<float> LTs;
    TClusterLabels Labels;
    std::vector<TSingleMatrix> Dists;
    float MeansDistMin = 0;
    bool Failed = false;
  };
  const TModel* Model(int32_t numSpecies) const;
  TModel* Model(int32_t numSpecies);

  int32_t FChannel = 0;
  TImageFrame* FFrame = nullptr;  // not owned
  std::vector<float> FBGPattern;
  std::array<TModel, 4> FModels;
};

// The settings of one clustering of an analysis, as the lifetime results store them; the
// clustering analysis interface of the image frames is made of them.
class TClusterSettings {
 public:
  static constexpr int32_t kPatternLength = 128;  // time bins of a pattern and of the masks

  explicit TClusterSettings(int32_t anaIdx) : FAnaIdx(anaIdx) {}
  virtual ~TClusterSettings() = default;
  TClusterSettings(const TClusterSettings&) = default;
  TClusterSettings& operator=(const TClusterSettings&) = default;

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

  // The setters ignore an empty value and copy matrices as rows of their first row's length.
  const TSingleMatrix& ClusterAmp() const { return FClusterAmp; }  // S rows of K values
  void SetClusterAmp(const TSingleMatrix& value);
  const std::vector<float>& ClusterLTs() const { return FClusterLTs; }  // K values
  void SetClusterLTs(const std::vector<float>& value);
  const TSingleMatrix& Patterns() const { return FPatterns; }  // S rows of 128 values
  void SetPatterns(const TSingleMatrix& value);
  const std::vector<int32_t>& DecayMask() const { return FDecayMask.Mask; }
  int32_t DecayMaskPoints() const { return FDecayMask.NumPoints; }
  void SetDecayMask(const std::vector<int32_t>& value);
  const std::vector<int32_t>& DecayMaskFLIM() const { return FDecayMaskFLIM.Mask; }
  int32_t DecayMaskPointsFLIM() const { return FDecayMaskFLIM.NumPoints; }
  void SetDecayMaskFLIM(const std::vector<int32_t>& value);

  bool IsCustomPrototype = false;

 protected:
  void ClearAmplitudes() { FClusterAmp.clear(); }

 private:
  int32_t FAnaIdx;
  int32_t FNumSpecies = 0;
  int32_t FNumClusters = 0;
  bool FDropLowestIntensCluster = false;
  TSingleMatrix FClusterAmp;
  std::vector<float> FClusterLTs;
  TSingleMatrix FPatterns;
  TDecayMask FDecayMask;
  TDecayMask FDecayMaskFLIM;
};

// A copy of `value` whose rows all have the length of its first row (missing values 0).
TSingleMatrix RectangularCopy(const TSingleMatrix& value);
// The mask with the sum of its flags.
TDecayMask MakeDecayMask(const std::vector<int32_t>& value);

}  // namespace vsk
