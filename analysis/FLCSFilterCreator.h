#pragma once
// FLCS filters: one weight per micro-time bin and species, computed from a measured decay and
// one decay pattern per species with F = (Mᵀ D⁻¹ M)⁻¹ Mᵀ D⁻¹ (M the normalised patterns, D the
// decay on the diagonal), so that the filtered sum over a decay gives back each species' share.
// Only P × P matrices are inverted (P ≤ 4 here); the C × P ones are touched by products alone.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

using TMatrix = std::vector<std::vector<double>>;

// The product B·A: rows of B, columns of A (the inner dimension the column count of B).
TMatrix MMul(const TMatrix& A, const TMatrix& B);
TMatrix MTransp(const TMatrix& A);
// A − B over the dimensions of A.
TMatrix MSub(const TMatrix& A, const TMatrix& B);
TMatrix SMul(long double S, const TMatrix& A);
// An inverse of the square matrix A by 1000 Newton–Schulz steps; Success tells whether X·A is
// the identity within 1e-5.
TMatrix MInv(const TMatrix& A, bool& Success);

// A named filter, one value per micro-time bin.
struct TFLCSFilterEntry {
  std::string Name;
  std::vector<double> Filter;
};

class TFLCSFilterCreator {
 public:
  TFLCSFilterCreator() = default;

  // Empties decay, patterns and filters; the channel count stays.
  void Clear();
  // Clear, then the decay and its length as the channel count.
  void SetDecay(const std::vector<double>& ADecay);
  // A longer pattern raises the channel count and pads the earlier patterns with zeros; a shorter
  // one is padded itself. A filter entry without values is appended under Name.
  void AddPattern(const std::vector<double>& APattern, const std::string& Name);
  int32_t GetNumPatterns() const { return static_cast<int32_t>(FPattern.size()); }
  int32_t NumChannels() const { return FNumChannels; }
  const std::vector<TFLCSFilterEntry>& Filterlist() const { return FFilterlist; }
  const TMatrix& Patterns() const { return FPattern; }
  const std::vector<double>& Decay() const { return FDecay; }

  // Computes every pattern's filter. A pattern without weight over the channels of positive
  // decay leaves all filters zero (true). A matrix that does not invert leaves the filters
  // without values and answers false with the reason in LastError: filters from a diverged
  // iterate would weight photons arbitrarily.
  bool Calculate();
  const std::string& LastError() const { return FLastError; }

  // The two-species shortcut: the decay above a constant background and the background itself
  // ("Decay", "Background"); computed only for a background above 0.
  static bool MakeFLCSFilter(TFLCSFilterCreator& Creator, const std::vector<double>& ADecay,
                             double Background);

 private:
  int32_t FNumChannels = 0;
  TMatrix FPattern;
  std::vector<TFLCSFilterEntry> FFilterlist;
  std::vector<double> FDecay;
  std::string FLastError;
};

}  // namespace vsk
