#pragma once
// The corrected and raw E and S of every burst, held in contiguous arrays for the E–S
// histograms: the bursts' counts are read from their value objects once per burst set, and a
// change of factors or backgrounds recomputes the values from those arrays alone, so that a
// recalculation of 10^6 bursts reads no value object. The callbacks have the histogrammer's form
// and answer what TFRETData's GetValue and GetRawValue answer.

#include <cstdint>
#include <vector>

namespace vsk {

class TFRETData;
class THistogrammer;

class TFRETValueCache {
 public:
  // Reads the counts and lengths of Data's burst set (the count of its AemDex values).
  void TakeBursts(const TFRETData& Data);
  // The values for Data's present factors, backgrounds and minimum counts.
  void Recalculate(const TFRETData& Data);
  int32_t Count() const { return static_cast<int32_t>(FA.size()); }
  // The bursts with the minimum counts, which the histograms show.
  int32_t Kept() const { return FKept; }

  // Makes an E–S histogrammer set up for corrected or raw values read them from here; the
  // cache must outlive the histogrammer's use. Any other choice is left as it is.
  void BindTo(THistogrammer& H, bool Raw) const;

  void GetValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;
  void GetRawValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value) const;

 private:
  std::vector<double> FA, FF, FD, FL;
  // E and S interleaved per burst: corrected and raw.
  std::vector<double> FCorrected, FRaw;
  int32_t FKept = 0;
};

}  // namespace vsk
