#pragma once
// K-means clustering of points (rows of a matrix) into a given number of clusters, several runs
// from fresh start centres, the best run (lowest inertia) kept; one worker thread per cluster
// count of a clustering.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/ClusterResult.h"
#include "foundation/ProgressThread.h"

namespace vsk {

enum TKmeansInitMethod : uint8_t { kmiCustom, kmiRandom, kmiKmeansPP };
// The pattern-matching state the lifetime analysis window keeps.
enum TClusteringState : uint8_t {
  csNoClustering,
  csPattMatAllowed,
  csPattMatDone,
  csPattMatAllowedLoaded,
  csPattMatDoneLoaded
};

class TKmeansThread : public TProgressThread {
 public:
  TKmeansThread() : TProgressThread("TKmeansThread", false, 0) {}
  ~TKmeansThread() override { WaitFor(); }

  // The whole work in the calling thread.
  void Execute() override;

  const TSingleMatrix* Data = nullptr;  // points by features; shared, not copied
  int32_t NumClusters = 2;
  int32_t NumRuns = 1;
  int32_t MaxIters = 0;  // 0 or below: no limit
  int32_t RandomState = 0;
  TKmeansInitMethod InitMethod = kmiKmeansPP;
  TSingleMatrix MeansInit;
  int32_t RunNumber = 0;
  std::string LastError;
  // A run stopped by the iteration limit keeps its last state; whether one did.
  bool MaxItersReached = false;
  float BestInertia = 3.4028235e38f;
  int32_t BestNumIter = -1;
  int32_t BestRunNumber = -1;
  std::vector<int32_t> BestLabels;
  TSingleMatrix BestMeansInit;
  TSingleMatrix BestMeans;

 private:
  bool InitMeans(std::mt19937& random);
  bool Estep();
  void Mstep();

  int32_t FNumPoints = 0;
  int32_t FNumFeatures = 0;
  std::vector<int32_t> FCount;
  int32_t FNumChanges = 0;
  TSingleMatrix FCurrMeansInit;
  TSingleMatrix FCurrMeans;
  std::vector<int32_t> FCurrLabels;
  float FCurrInertia = 0;
  int32_t FIter = 0;
};

// The squared Euclidean distance of two rows of equal length.
inline float SquaredDistance(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

}  // namespace vsk
