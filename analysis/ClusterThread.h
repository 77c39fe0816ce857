#pragma once
// Sorts the pixels of a lifetime image into species by the amplitudes a multi-exponential fit
// gave each pixel: standard scores of the amplitudes, one k-means worker per cluster count, each
// count's best run, and a cluster result (labels, distances, amplitudes, lifetimes and decay
// patterns per species) for the lifetime analysis to take over.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "analysis/KmeansThread.h"
#include "data/ClusterResult.h"
#include "foundation/ProgressThread.h"

namespace vsk {

class TImageFrame;
class TInitFLIMBase;

// Rows of one length in one block, row r at r * Columns(): a pixel's few amplitudes each without a
// vector (and an allocation of the heap) per pixel.
class TRowBlock {
 public:
  TRowBlock() = default;
  TRowBlock(std::initializer_list<std::initializer_list<float>> rows) {
    for (const std::initializer_list<float> row : rows) push_back(std::vector<float>(row));
  }
  // `rows` rows of `columns` zeros.
  void Assign(size_t rows, size_t columns) {
    FColumns = columns;
    FValues.assign(rows * columns, 0.0f);
  }
  // Appends a row; the first sets the length, a shorter one is filled up with zeros.
  void push_back(const std::vector<float>& row) {
    if (FValues.empty()) FColumns = row.size();
    for (size_t i = 0; i < FColumns; ++i) FValues.push_back(i < row.size() ? row[i] : 0.0f);
  }
  size_t size() const { return FColumns > 0 ? FValues.size() / FColumns : 0; }
  size_t Columns() const { return FColumns; }
  std::span<float> operator[](size_t row) { return {FValues.data() + row * FColumns, FColumns}; }
  std::span<const float> operator[](size_t row) const { return {FValues.data() + row * FColumns, FColumns}; }

 private:
  std::vector<float> FValues;
  size_t FColumns = 0;
};

class TClusterThread : public TProgressThread {
 public:
  TClusterThread();
  ~TClusterThread() override;

  // The whole work in the calling thread.
  void Execute() override;

  // Null until the clustering is ready; then the caller owns it. A clustering that failed is
  // ready without a result.
  std::unique_ptr<TClusterResult> GetClusterResult();
  bool ClusteringReady() const { return FClusteringReady.load(); }
  bool Success() const { return FSuccess; }

  float GetInertia(int32_t numClusters) const;
  int32_t GetNumIter(int32_t numClusters) const;
  int32_t GetBestRunNumber(int32_t numClusters) const;
  std::vector<int32_t> GetLabels(int32_t numClusters) const;
  TSingleMatrix GetMeans(int32_t numClusters) const;
  TSingleMatrix GetMeansInit(int32_t numClusters) const;
  void SetInertia(int32_t numClusters, float value);
  void SetNumIter(int32_t numClusters, int32_t value);
  void SetBestRunNumber(int32_t numClusters, int32_t value);
  void SetLabels(int32_t numClusters, const std::vector<int32_t>& value);
  void SetMeans(int32_t numClusters, const TSingleMatrix& value);
  void SetMeansInit(int32_t numClusters, const TSingleMatrix& value);
  // Takes a finished worker's best run when its inertia is below the stored one.
  void UpdateKmeans(const TKmeansThread& worker);
  // The rows k-means sees: sampled, clipped and normalised.
  const TSingleMatrix& AmpMatNormShort() const { return FAmpMatNormShort; }
  const TRowBlock& AmpMatNorm() const { return FAmpMatNorm; }
  void NormalizeData();

  // Input, filled by the caller before the start.
  int32_t FActiveChannel = 0;
  int32_t FDataWidth = 0;
  int32_t FDataHeight = 0;
  int32_t FNumPixels = 0;  // width * height
  int32_t FNumExp = 0;     // components: the features
  int32_t FSampling = 1;
  TRowBlock FAmpMat;  // pixels by components, pixel y * width + x
  std::vector<float> FAmpMean, FAmpSdev;
  TSingleMatrix FIntensity, FFastLT;  // [x][y]

  TImageFrame* ActiveFrame = nullptr;
  std::unique_ptr<TInitFLIMBase> InitFLIM;
  int32_t MaxNumPixels = 10000;
  float MaxStandardScore = 5;
  bool DropLowestIntensCluster = true;
  int32_t NumClustersMin = 3;
  int32_t NumClustersMax = 6;
  int32_t RandomState = 0;
  TKmeansInitMethod InitMethod = kmiKmeansPP;
  int32_t NumRuns = 10;
  int32_t MaxIters = 500;
  std::vector<TSingleMatrix> MeansInit;  // per cluster count, from NumClustersMin

 private:
  bool InRange(int32_t k) const { return k >= NumClustersMin && k <= NumClustersMax; }
  size_t Slot(int32_t k);
  // One pixel's standard scores as k-means saw them: clipped and normalised.
  std::vector<float> Clustered(std::span<const float> row) const;
  void CalcPrototypes();

  bool FSuccess = true;
  TRowBlock FAmpMatNorm;
  TSingleMatrix FAmpMatNormShort;
  std::atomic<bool> FClusteringReady{false};
  std::unique_ptr<TClusterResult> FClusterResult;
  std::vector<TSingleMatrix> FBestMeansInit, FBestMeans;
  std::vector<float> FBestInertia;
  std::vector<std::vector<int32_t>> FBestLabels;
  std::vector<int32_t> FBestNumIter, FBestRunNumber;
};

}  // namespace vsk
