/*
 * Computes the FLCS weights with small matrices stored as vectors of rows. A caller sets the
 * decay, adds the patterns and then calls Calculate; SetDecay comes first because it discards
 * patterns already added. FPattern and FFilterlist grow together, so index p means the same
 * species in both. Calculate builds a P × P matrix from patterns and decay, inverts it with MInv
 * and multiplies back to one weight per channel and pattern.
 */
#include "analysis/FLCSFilterCreator.h"

#include <algorithm>
#include <cmath>

namespace vsk {

namespace {
size_t Cols(const TMatrix& A) {
  return A.empty() ? 0 : A[0].size();
}
}  // namespace

TMatrix MMul(const TMatrix& A, const TMatrix& B) {
  const size_t rows = B.size(), inner = Cols(B), cols = Cols(A);
  TMatrix R(rows, std::vector<double>(cols, 0.0));
  for (size_t i = 0; i < rows; ++i)
    for (size_t k = 0; k < inner && k < A.size(); ++k) {
      const double b = B[i][k];
      if (b == 0) continue;
      const std::vector<double>& a = A[k];
      for (size_t j = 0; j < cols && j < a.size(); ++j) R[i][j] += b * a[j];
    }
  return R;
}

TMatrix MTransp(const TMatrix& A) {
  const size_t rows = A.size(), cols = Cols(A);
  TMatrix R(cols, std::vector<double>(rows, 0.0));
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols && j < A[i].size(); ++j) R[j][i] = A[i][j];
  return R;
}

TMatrix MSub(const TMatrix& A, const TMatrix& B) {
  TMatrix R = A;
  for (size_t i = 0; i < R.size() && i < B.size(); ++i)
    for (size_t j = 0; j < R[i].size() && j < B[i].size(); ++j) R[i][j] -= B[i][j];
  return R;
}

TMatrix SMul(long double S, const TMatrix& A) {
  TMatrix R = A;
  for (auto& row : R)
    for (double& v : row) v = static_cast<double>(S * v);
  return R;
}

// Starts from the transpose over the sum of squares, from which 2X − XAX converges for an
// invertible A. For diag(1, 2) the sum is 5, X starts as diag(0.2, 0.4), becomes diag(0.36, 0.48)
// and tends to diag(1, 0.5). A singular matrix tends to its pseudo-inverse, whose product with A
// is not the identity, so Success turns false.
TMatrix MInv(const TMatrix& A, bool& Success) {
  Success = true;
  long double s = 0;
  for (const auto& row : A)
    for (double v : row) s += static_cast<long double>(v) * v;
  TMatrix X = MTransp(A);
  if (s == 0) {
    Success = false;
    return X;
  }
  X = SMul(1.0L / s, X);
  for (int it = 0; it < 1000; ++it) X = MSub(SMul(2, X), MMul(X, MMul(A, X)));
  const TMatrix XA = MMul(A, X);
  const size_t n = A.size();
  if (XA.size() != n) Success = false;
  for (size_t i = 0; Success && i < XA.size(); ++i)
    for (size_t j = 0; j < XA[i].size(); ++j) {
      const double want = i == j ? 1.0 : 0.0;
      // A NaN fails as well: the comparisons below are then false.
      if (!(std::fabs(XA[i][j] - want) <= 1e-5)) {
        Success = false;
        break;
      }
    }
  return X;
}

void TFLCSFilterCreator::Clear() {
  FDecay.clear();
  FFilterlist.clear();
  FPattern.clear();
}

void TFLCSFilterCreator::SetDecay(const std::vector<double>& ADecay) {
  Clear();
  FDecay = ADecay;
  FNumChannels = static_cast<int32_t>(ADecay.size());
}

void TFLCSFilterCreator::AddPattern(const std::vector<double>& APattern, const std::string& Name) {
  if (static_cast<int64_t>(APattern.size()) > FNumChannels) {
    FNumChannels = static_cast<int32_t>(APattern.size());
    for (auto& row : FPattern) row.resize(static_cast<size_t>(FNumChannels), 0.0);
  }
  std::vector<double> row(static_cast<size_t>(FNumChannels), 0.0);
  std::copy(APattern.begin(), APattern.end(), row.begin());
  FPattern.push_back(std::move(row));
  FFilterlist.push_back({Name, {}});
}

bool TFLCSFilterCreator::Calculate() {
  FLastError.clear();
  const size_t P = FPattern.size(), C = static_cast<size_t>(std::max(FNumChannels, 0));
  for (TFLCSFilterEntry& e : FFilterlist) e.Filter.assign(C, 0.0);
  if (P == 0) return true;
  TMatrix Q(C, std::vector<double>(P, 0.0)), R(P, std::vector<double>(C, 0.0));
  std::vector<double> s(P, 0.0);
  // A decay shorter than the patterns leaves the channels past its end out.
  const size_t decayed = std::min(C, FDecay.size());
  for (size_t c = 0; c < decayed; ++c) {
    const double d = FDecay[c];
    // Skipping channels without a positive decay avoids a division by zero; their rows of Q stay
    // zero, and so do their weights.
    if (!(d > 0)) continue;
    for (size_t p = 0; p < P; ++p) {
      double f = FPattern[p][c];
      if (!(f > 0)) f = 0;
      Q[c][p] = f / d;
      R[p][c] = f;
      s[p] += f;
    }
  }
  for (double sum : s)
    if (sum == 0) return true;
  for (size_t c = 0; c < C; ++c)
    for (size_t p = 0; p < P; ++p) {
      Q[c][p] /= s[p];
      R[p][c] /= s[p];
    }
  // MMul takes its factors in reverse: K is R·Q, P × P, and F below is Q·K⁻¹, C × P.
  const TMatrix K = MMul(Q, R);
  bool inverted = false;
  const TMatrix Kinv = MInv(K, inverted);
  if (!inverted) {
    for (TFLCSFilterEntry& e : FFilterlist) e.Filter.clear();
    FLastError = "The species patterns are not independent: their filter matrix cannot be inverted.";
    return false;
  }
  const TMatrix F = MMul(Kinv, Q);
  for (size_t c = 0; c < C; ++c)
    for (size_t p = 0; p < P; ++p) {
      const double v = F[c][p];
      // A weight of 1500 becomes 0 and one of 1000 stays, which bounds what a single photon can
      // add to a filtered sum.
      FFilterlist[p].Filter[c] = std::fabs(v) > 1000 ? 0.0 : v;
    }
  return true;
}

// A decay of {10, 4} over a background of 2 gives the patterns {8, 2} and {2, 2}. Their filters
// come to about {1.67, -1.67} and {-0.67, 2.67}: summed over the decay they return 10 and 4, the
// content of each pattern, and in each channel they add up to 1.
bool TFLCSFilterCreator::MakeFLCSFilter(TFLCSFilterCreator& Creator, const std::vector<double>& ADecay,
                                        double Background) {
  Creator.Clear();
  Creator.SetDecay(ADecay);
  std::vector<double> decay(ADecay.size()), background(ADecay.size(), Background > 1 ? Background : 1.0);
  for (size_t i = 0; i < ADecay.size(); ++i)
    decay[i] = ADecay[i] - Background > 0 ? ADecay[i] - Background : 0.0;
  Creator.AddPattern(decay, "Decay");
  Creator.AddPattern(background, "Background");
  if (Background > 0) return Creator.Calculate();
  return true;
}

}  // namespace vsk
