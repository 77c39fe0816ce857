/*
 * Runs k-means over per-pixel amplitude scores for a range of cluster counts and turns the runs
 * into per-species maps. Execute drives it: NormalizeData prepares the rows, one worker per count
 * clusters the sampled ones, and UpdateKmeans files each finished worker in the FBest vectors,
 * indexed by count minus NumClustersMin. CalcPrototypes then reads these vectors and labels the
 * whole image, not just the sampled pixels. The workers share the sampled rows by pointer, and
 * only the thread in Execute writes their results into the vectors. FClusteringReady is set last
 * and lets GetClusterResult hand over the result.
 */
#include "analysis/ClusterThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <numeric>
#include <random>
#include <thread>
#include <utility>

#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

constexpr float kMaxSingle = 3.4028235e38f;

}  // namespace

TClusterThread::TClusterThread() : TProgressThread("ClusterThread", false, 0) {}

// Waits here because Execute uses this class's members, which are gone by the time a base
// destructor runs.
TClusterThread::~TClusterThread() {
  WaitFor();
}

// Index of count k in the FBest vectors, which are sized on first use. Callers check InRange
// first: a k below NumClustersMin would wrap to a huge index.
size_t TClusterThread::Slot(int32_t k) {
  const auto n = static_cast<size_t>(std::max(NumClustersMax - NumClustersMin + 1, 0));
  if (FBestInertia.size() != n) {
    FBestMeansInit.resize(n);
    FBestMeans.resize(n);
    FBestInertia.resize(n, kMaxSingle);
    FBestLabels.resize(n);
    FBestNumIter.resize(n, -1);
    FBestRunNumber.resize(n, -1);
  }
  return static_cast<size_t>(k - NumClustersMin);
}

// The getters never allocate: before anything is stored, or for a k out of range, they return -1
// or an empty value. The index may wrap for a small k, but InRange is tested before it is used.
float TClusterThread::GetInertia(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestInertia.size() ? FBestInertia[i] : -1.0f;
}
int32_t TClusterThread::GetNumIter(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestNumIter.size() ? FBestNumIter[i] : -1;
}
int32_t TClusterThread::GetBestRunNumber(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestRunNumber.size() ? FBestRunNumber[i] : -1;
}
std::vector<int32_t> TClusterThread::GetLabels(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestLabels.size() ? FBestLabels[i] : std::vector<int32_t>{};
}
TSingleMatrix TClusterThread::GetMeans(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestMeans.size() ? FBestMeans[i] : TSingleMatrix{};
}
TSingleMatrix TClusterThread::GetMeansInit(int32_t k) const {
  const auto i = static_cast<size_t>(k - NumClustersMin);
  return InRange(k) && i < FBestMeansInit.size() ? FBestMeansInit[i] : TSingleMatrix{};
}
void TClusterThread::SetInertia(int32_t k, float value) {
  if (InRange(k)) FBestInertia[Slot(k)] = value;
}
void TClusterThread::SetNumIter(int32_t k, int32_t value) {
  if (InRange(k)) FBestNumIter[Slot(k)] = value;
}
void TClusterThread::SetBestRunNumber(int32_t k, int32_t value) {
  if (InRange(k)) FBestRunNumber[Slot(k)] = value;
}
void TClusterThread::SetLabels(int32_t k, const std::vector<int32_t>& value) {
  if (!InRange(k)) return;
  std::vector<int32_t>& l = FBestLabels[Slot(k)];
  l = value;
  // One label per sampled row, the same count as NormalizeData makes: 10 pixels with a sampling of
  // 3 give 3 labels. Missing ones become 0.
  l.resize(static_cast<size_t>(FNumPixels / std::max(FSampling, 1)), 0);
}
void TClusterThread::SetMeans(int32_t k, const TSingleMatrix& value) {
  if (InRange(k)) FBestMeans[Slot(k)] = value;
}
void TClusterThread::SetMeansInit(int32_t k, const TSingleMatrix& value) {
  if (InRange(k)) FBestMeansInit[Slot(k)] = value;
}

// A worker without a completed run (BestRunNumber below 0) changes nothing. The first result for a
// count is taken whatever its inertia; later ones must be lower than the stored one.
void TClusterThread::UpdateKmeans(const TKmeansThread& worker) {
  const int32_t k = worker.NumClusters;
  if (!InRange(k) || worker.BestRunNumber < 0) return;
  const float stored = FBestInertia.empty() ? kMaxSingle : FBestInertia[Slot(k)];
  if (worker.BestInertia >= stored && worker.BestRunNumber >= 0 && GetBestRunNumber(k) >= 0) return;
  SetInertia(k, worker.BestInertia);
  SetNumIter(k, worker.BestNumIter);
  SetBestRunNumber(k, worker.BestRunNumber);
  SetLabels(k, worker.BestLabels);
  SetMeans(k, worker.BestMeans);
  SetMeansInit(k, worker.BestMeansInit);
}

// Clips first, then divides by the sum of absolute values. With a limit of 5, the scores 8, -3, 2
// become 5, -3, 2 and then 0.5, -0.3, 0.2.
std::vector<float> TClusterThread::Clustered(std::span<const float> row) const {
  std::vector<float> v(row.begin(), row.end());
  double sum = 0;
  for (float& x : v) {
    if (std::fabs(x) > MaxStandardScore) x = std::copysign(MaxStandardScore, x);
    sum += std::fabs(x);
  }
  // An all-zero row stays zero instead of being divided by zero. A NaN makes the sum NaN, so such
  // a row is also left undivided and keeps its NaN.
  if (sum > 0)
    for (float& x : v) x = static_cast<float>(x / sum);
  return v;
}

// FAmpMean and FAmpSdev need an entry for each component used, as they are indexed unchecked.
// FAmpMatNorm keeps the unclipped scores of all pixels; only the sampled copy is clipped and
// normalised.
void TClusterThread::NormalizeData() {
  FSuccess = true;
  const auto e = static_cast<size_t>(FNumExp);
  FAmpMatNorm.Assign(FAmpMat.size(), e);
  for (size_t p = 0; p < FAmpMat.size(); ++p)
    for (size_t i = 0; i < e && i < FAmpMat.Columns(); ++i)
      FAmpMatNorm[p][i] = (FAmpMat[p][i] - FAmpMean[i]) / FAmpSdev[i];
  const auto s = static_cast<size_t>(std::max(FSampling, 1));
  FAmpMatNormShort.clear();
  size_t clipped = 0;
  // Sampled row r is pixel r * s, a mapping CalcPrototypes relies on. With 10 pixels and s = 3 the
  // rows are pixels 0, 3 and 6.
  for (size_t r = 0; r < FAmpMatNorm.size() / s; ++r) {
    const std::span<const float> row = std::as_const(FAmpMatNorm)[r * s];
    for (float x : row) clipped += std::fabs(x) > MaxStandardScore ? 1 : 0;
    FAmpMatNormShort.push_back(Clustered(row));
  }
  LogDebug(0, "Clipping normalized amplitude for " + std::to_string(clipped) + " out of " +
                  std::to_string(FAmpMatNormShort.size() * e) + " values.");
}

void TClusterThread::Execute() {
  FClusteringReady = false;
  NormalizeData();
  // A negative RandomState seeds from the clock. Otherwise the worker seeds repeat, but they are
  // drawn from the largest count down, so another NumClustersMax gives the same count a different
  // seed.
  std::mt19937 random(RandomState < 0
                          ? static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                          : static_cast<uint32_t>(RandomState));
  std::uniform_int_distribution<int32_t> seed(0, 2147483646);
  std::list<std::unique_ptr<TKmeansThread>> workers;
  for (int32_t k = NumClustersMax; k >= NumClustersMin && !Terminated(); --k) {
    // Resets the inertia so that a value left by an earlier Execute cannot keep out the new
    // result.
    SetInertia(k, kMaxSingle);
    auto w = std::make_unique<TKmeansThread>();
    // The rows must stay unchanged until the last worker has been waited for.
    w->Data = &FAmpMatNormShort;
    w->NumClusters = k;
    w->NumRuns = NumRuns;
    w->MaxIters = MaxIters;
    w->RandomState = seed(random);
    w->InitMethod = InitMethod;
    const auto slot = static_cast<size_t>(k - NumClustersMin);
    if (InitMethod == kmiCustom && slot < MeansInit.size()) w->MeansInit = MeansInit[slot];
    w->Start();
    workers.push_back(std::move(w));
  }
  while (!workers.empty()) {
    // Walks backwards so that erasing is simple: erase returns the element after the removed one,
    // and the next decrement steps to the one before it.
    for (auto it = workers.end(); it != workers.begin();) {
      --it;
      TKmeansThread& w = **it;
      if (Terminated()) {
        w.DoAborted();
        w.WaitFor();
        it = workers.erase(it);
        continue;
      }
      if (!w.Finished()) continue;
      w.WaitFor();
      if (!w.LastError.empty()) {
        LogDebug(0, "Error for threaded kmeans, NumClusters=" + std::to_string(w.NumClusters) +
                        ", RunNumber=" + std::to_string(w.RunNumber) + ": " + w.LastError);
        // One failed count fails the whole clustering, though the remaining workers are still
        // collected.
        FSuccess = false;
      } else {
        UpdateKmeans(w);
      }
      it = workers.erase(it);
    }
    if (!workers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After a termination FClusteringReady stays false, so GetClusterResult keeps returning null.
  if (Terminated()) return;
  if (FSuccess) CalcPrototypes();
  // A failed clustering is ready too, without a result, so that the caller's wait ends.
  if (!FSuccess) FClusterResult.reset();
  // Stored after FSuccess and FClusterResult are final, so a thread that sees true here also sees
  // both.
  FClusteringReady = true;
}

void TClusterThread::CalcPrototypes() {
  auto res = std::make_unique<TClusterResult>();
  res->SetChannel(FActiveChannel);
  res->SetFrame(ActiveFrame);
  res->SetDropLowestIntensCluster(DropLowestIntensCluster);
  const TModelDataExp* model = nullptr;
  if (InitFLIM) {
    res->SetDecayMask(InitFLIM->MaskBinned());
    for (int32_t i = 0; i < InitFLIM->NumModels() && !model; ++i) {
      const TModelDataExp* m = InitFLIM->GetModelData(i);
      if (m && m->NumExp() == FNumExp) model = m;
    }
  }
  const int32_t d = DropLowestIntensCluster ? 1 : 0;
  const auto e = static_cast<size_t>(FNumExp);
  const auto s = static_cast<size_t>(std::max(FSampling, 1));
  for (int32_t k = NumClustersMin; k <= NumClustersMax; ++k) {
    // With the dropped cluster, k clusters give k - 1 species and are filed under that number:
    // counts 3 to 6 become 2 to 5.
    const int32_t kk = k - d;
    const std::vector<int32_t> labels = GetLabels(k);
    const TSingleMatrix means = GetMeans(k);
    // No stored run for this count leaves the means empty; the count is marked failed and the
    // others go on.
    if (static_cast<int32_t>(means.size()) != k) {
      res->SetFailed(kk, true);
      continue;
    }
    std::vector<int32_t> count(static_cast<size_t>(k), 0);
    TSingleMatrix amp(static_cast<size_t>(k), std::vector<float>(e, 0.0f));
    std::vector<double> inten(static_cast<size_t>(k), 0), fast(static_cast<size_t>(k), 0);
    for (size_t r = 0; r < labels.size(); ++r) {
      const auto c = static_cast<size_t>(labels[r]);
      const size_t p = r * s;
      // A negative label turns into a huge index and is skipped here as well.
      if (c >= count.size() || p >= FAmpMat.size()) continue;
      const auto x = static_cast<size_t>(static_cast<int32_t>(p) % FDataWidth);
      const auto y = static_cast<size_t>(static_cast<int32_t>(p) / FDataWidth);
      ++count[c];
      for (size_t i = 0; i < e; ++i) amp[c][i] += FAmpMat[p][i];
      if (x < FIntensity.size() && y < FIntensity[x].size()) inten[c] += FIntensity[x][y];
      if (x < FFastLT.size() && y < FFastLT[x].size()) fast[c] += FFastLT[x][y];
    }
    for (size_t c = 0; c < count.size(); ++c) {
      // An empty cluster is divided by 1 and keeps zeros instead of becoming NaN.
      const double n = std::max(count[c], 1);
      for (float& v : amp[c]) v = static_cast<float>(v / n);
      inten[c] /= n;
      fast[c] /= n;
    }
    const auto lowest = static_cast<int32_t>(std::min_element(inten.begin(), inten.end()) - inten.begin());
    std::vector<int32_t> byLT(static_cast<size_t>(k));
    std::iota(byLT.begin(), byLT.end(), 0);
    std::stable_sort(byLT.begin(), byLT.end(), [&fast](int32_t a, int32_t b) {
      return fast[static_cast<size_t>(a)] < fast[static_cast<size_t>(b)];
    });
    // Maps an output position to a k-means cluster: ascending mean FFastLT, with the dropped
    // cluster moved to position 0. For intensities 50, 80, 10, 30 and FFastLT means 3, 1, 2, 4 the
    // order is 2, 1, 0, 3.
    std::vector<int32_t> order;
    if (d == 1) {
      order.push_back(lowest);
      for (int32_t c : byLT)
        if (c != lowest) order.push_back(c);
    } else {
      order = byLT;
    }
    TSingleMatrix amps, patterns;
    std::vector<float> lts;
    if (model)
      for (int32_t i = 0; i < FNumExp; ++i) lts.push_back(const_cast<TModelDataExp*>(model)->GetFLifetime(i));
    // Starts at d, so amplitudes and patterns leave out the dropped cluster: their entry i belongs
    // to position i + d.
    for (int32_t q = d; q < k; ++q) {
      const std::vector<float>& a = amp[static_cast<size_t>(order[static_cast<size_t>(q)])];
      amps.push_back(a);
      std::vector<float> pat(TClusterSettings::kPatternLength, 0.0f);
      if (model)
        for (size_t i = 0; i < e && i + 1 < model->ExpDecays().size(); ++i) {
          // Component i uses curve i + 1; curve 0 is left out of the pattern. Without a matching
          // model the pattern stays zero.
          const std::vector<float>& curve = model->ExpDecays()[i + 1];
          for (size_t t = 0; t < pat.size() && t < curve.size(); ++t) pat[t] += a[i] * curve[t];
        }
      patterns.push_back(pat);
    }
    res->SetClusterAmps(kk, amps);
    res->SetPatterns(kk, patterns);
    res->SetClusterLTs(kk, lts);
    // Labels and distances in the space k-means clustered in: the pixel's standard scores
    // clipped and normalised as its sampled rows were.
    TClusterLabels lab(static_cast<size_t>(FDataWidth),
                       std::vector<TClusterLabel>(static_cast<size_t>(FDataHeight)));
    std::vector<TSingleMatrix> dists(
        static_cast<size_t>(k),
        TSingleMatrix(static_cast<size_t>(FDataWidth), std::vector<float>(static_cast<size_t>(FDataHeight))));
    bool failed = false;
    for (size_t p = 0; p < FAmpMatNorm.size(); ++p) {
      const auto x = static_cast<size_t>(static_cast<int32_t>(p) % FDataWidth);
      const auto y = static_cast<size_t>(static_cast<int32_t>(p) / FDataWidth);
      if (x >= lab.size() || y >= lab[x].size()) continue;
      const std::vector<float> v = Clustered(FAmpMatNorm[p]);
      int32_t best = -1;
      float dmin = 0;
      for (int32_t q = 0; q < k; ++q) {
        const float dist = SquaredDistance(v, means[static_cast<size_t>(order[static_cast<size_t>(q)])]);
        dists[static_cast<size_t>(q)][x][y] = dist;
        // The first distance that is not NaN starts the search, and a later NaN never compares as
        // smaller. Equal distances keep the lower position.
        if (best < 0 ? !std::isnan(dist) : dist < dmin) best = q, dmin = dist;
      }
      // A pixel with only NaN distances keeps its default label and marks the whole count as
      // failed.
      if (best < 0)
        failed = true;
      else
        lab[x][y] = {best, dmin};
    }
    // Labels and distances count positions from 0, the dropped cluster included, unlike the
    // amplitudes and patterns above.
    res->SetLabels(kk, lab);
    for (int32_t q = 0; q < k; ++q) res->SetDists(kk, q, dists[static_cast<size_t>(q)]);
    // Smallest squared distance between two kept means; with fewer than two kept clusters it stays
    // at kMaxSingle.
    float minDist = kMaxSingle;
    for (int32_t a = d; a < k; ++a)
      for (int32_t b = a + 1; b < k; ++b)
        minDist =
            std::min(minDist, SquaredDistance(means[static_cast<size_t>(order[static_cast<size_t>(a)])],
                                              means[static_cast<size_t>(order[static_cast<size_t>(b)])]));
    res->SetMeansDistMin(kk, minDist);
    res->SetFailed(kk, failed);
  }
  FClusterResult = std::move(res);
}

// The result is moved out, so a second call returns null although ClusteringReady is still true.
std::unique_ptr<TClusterResult> TClusterThread::GetClusterResult() {
  if (!FClusteringReady) return nullptr;
  return std::move(FClusterResult);
}

}  // namespace vsk
