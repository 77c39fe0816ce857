/*
 * Runs k-means several times and keeps the partition with the lowest inertia. Execute draws start
 * centres through InitMeans, then alternates Estep, which labels and counts the points, with
 * Mstep, which moves the centres to the means of those labels, until no label changes. The steps
 * share the current means, labels and counts, so their order matters. A failing step sets
 * LastError and ends the remaining runs too, leaving the best of the earlier ones in place.
 */
#include "analysis/KmeansThread.h"

#include <cmath>
#include <set>

namespace vsk {

bool TKmeansThread::InitMeans(std::mt19937& random) {
  const int32_t k = NumClusters;
  FCurrMeansInit.clear();
  if (InitMethod == kmiCustom) {
    // The number of custom centres is not tested here; Execute compares it with NumClusters before
    // using them.
    FCurrMeansInit = MeansInit;
    return true;
  }
  const TSingleMatrix& data = *Data;
  std::uniform_int_distribution<int32_t> pick(0, FNumPoints - 1);
  if (InitMethod == kmiRandom) {
    // Distinct points cannot be found among fewer than there are clusters.
    if (FNumPoints < k) {
      LastError = "Not enough points for the number of clusters.";
      return false;
    }
    std::set<int32_t> used;
    while (static_cast<int32_t>(FCurrMeansInit.size()) < k) {
      const int32_t i = pick(random);
      // Distinct means distinct indices: two points with equal coordinates can both become
      // centres.
      if (used.insert(i).second) FCurrMeansInit.push_back(data[static_cast<size_t>(i)]);
    }
    return true;
  }
  if (InitMethod == kmiKmeansPP) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    FCurrMeansInit.push_back(data[static_cast<size_t>(pick(random))]);
    std::vector<double> cum(static_cast<size_t>(FNumPoints));
    while (static_cast<int32_t>(FCurrMeansInit.size()) < k) {
      double total = 0;
      for (int32_t p = 0; p < FNumPoints; ++p) {
        float best = 3.4028235e38f;
        for (const auto& c : FCurrMeansInit)
          best = std::min(best, SquaredDistance(data[static_cast<size_t>(p)], c));
        total += best;
        // A point is drawn with a probability proportional to its squared distance from the
        // nearest centre so far. Distances 0, 1 and 3 accumulate to 0, 1 and 4, that is to
        // fractions 0, 0.25 and 1, so a draw of 0.5 picks the third point.
        cum[static_cast<size_t>(p)] = total;
      }
      const double f = uniform(random);
      int32_t chosen = -1;
      if (total > 0) {
        for (int32_t p = 0; p < FNumPoints && chosen < 0; ++p)
          if (cum[static_cast<size_t>(p)] / total >= f) chosen = p;
      }
      // Reached when every point coincides with a centre and the total is 0; any point then
      // serves, and the loop still gets its k centres.
      if (chosen < 0) chosen = pick(random);
      FCurrMeansInit.push_back(data[static_cast<size_t>(chosen)]);
    }
    return true;
  }
  LastError = "InitMethod not supported.";
  return false;
}

bool TKmeansThread::Estep() {
  const TSingleMatrix& data = *Data;
  FNumChanges = 0;
  FCurrInertia = 0;
  FCount.assign(static_cast<size_t>(NumClusters), 0);
  for (int32_t p = 0; p < FNumPoints; ++p) {
    int32_t best = -1;
    float dmin = 0;
    for (int32_t c = 0; c < NumClusters; ++c) {
      const float d = SquaredDistance(data[static_cast<size_t>(p)], FCurrMeans[static_cast<size_t>(c)]);
      // The first distance that is a number is taken and later ones must be strictly smaller, so a
      // tie goes to the lower index: 4, 2, 2 picks cluster 1. A NaN distance is never chosen.
      if (best < 0 ? !std::isnan(d) : d < dmin) best = c, dmin = d;
    }
    if (best < 0) {
      LastError = "Could not find nearest cluster. Does data contain Nan/Inf?";
      return false;
    }
    if (FCurrLabels[static_cast<size_t>(p)] != best) ++FNumChanges;
    FCurrLabels[static_cast<size_t>(p)] = best;
    ++FCount[static_cast<size_t>(best)];
    // The inertia is measured against the centres before Mstep moves them.
    FCurrInertia += dmin;
  }
  return true;
}

// Relies on the labels and counts of the Estep just done: it sums the rows of each cluster, then
// divides by that cluster's count.
void TKmeansThread::Mstep() {
  const TSingleMatrix& data = *Data;
  for (auto& m : FCurrMeans) m.assign(static_cast<size_t>(FNumFeatures), 0.0f);
  for (int32_t p = 0; p < FNumPoints; ++p) {
    auto& m = FCurrMeans[static_cast<size_t>(FCurrLabels[static_cast<size_t>(p)])];
    const auto& row = data[static_cast<size_t>(p)];
    for (int32_t f = 0; f < FNumFeatures && f < static_cast<int32_t>(row.size()); ++f)
      m[static_cast<size_t>(f)] += row[static_cast<size_t>(f)];
  }
  for (int32_t c = 0; c < NumClusters; ++c) {
    const int32_t n = FCount[static_cast<size_t>(c)];
    // A cluster that lost all its points gets a centre at the origin instead of a division by
    // zero.
    for (float& v : FCurrMeans[static_cast<size_t>(c)]) v = n > 0 ? v / static_cast<float>(n) : 0.0f;
  }
}

void TKmeansThread::Execute() {
  if (!Data || Data->empty() || NumClusters < 1) {
    LastError = "No data to cluster.";
    return;
  }
  FNumPoints = static_cast<int32_t>(Data->size());
  FNumFeatures = static_cast<int32_t>((*Data)[0].size());
  FCurrLabels.assign(static_cast<size_t>(FNumPoints), 0);
  // Seeded once, outside the loop: the runs draw different centres, yet the same RandomState
  // repeats the whole sequence.
  std::mt19937 random(static_cast<uint32_t>(RandomState));
  for (int32_t run = 0; run < std::max(NumRuns, 1) && !Terminated(); ++run) {
    RunNumber = run;
    LastError.clear();
    if (!InitMeans(random)) return;
    if (static_cast<int32_t>(FCurrMeansInit.size()) != NumClusters) {
      LastError = "Wrong number of start centres.";
      return;
    }
    FCurrMeans = FCurrMeansInit;
    FIter = 0;
    // The body runs at least once, so even a run terminated early has labels and means to compare.
    do {
      if (!Estep()) return;
      Mstep();
      ++FIter;
      // The limit keeps the run's last state: its labels are those of the last assignment, as
      // good a partition as the run found.
      if (MaxIters > 0 && FIter >= MaxIters) {
        MaxItersReached = true;
        break;
      }
    } while (FNumChanges > 0 && !Terminated());
    // Strictly smaller, so of two runs with equal inertia the earlier one stays.
    if (FCurrInertia < BestInertia) {
      BestInertia = FCurrInertia;
      BestNumIter = FIter;
      BestRunNumber = run;
      BestLabels = FCurrLabels;
      BestMeansInit = FCurrMeansInit;
      BestMeans = FCurrMeans;
    }
  }
}

}  // namespace vsk
