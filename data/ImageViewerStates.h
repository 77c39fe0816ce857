#pragma once
// The saved state of the image viewer's representations and histogram selectors, as image
// results store and restore it. The viewer fills and reads these records; the results only keep
// their fields.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// What a representation needs of the output parameter it shows: whether its scale is locked, and
// the locked limits.
struct TOutputParamLock {
  bool IsLocked = false;
  double LockedFrom = 0;
  double LockedTo = 0;
};

// What one layer of a representation shows, with its colour-scale limits.
struct TDataIndexRecord {
  double FScaleMin = 0;
  double FScaleMax = 0;
  TOutputParamLock* FOutputParam = nullptr;  // not owned; may be none
  int32_t Image = 0;
  int32_t Layer = 0;
  int32_t BaryPrc = 0;

  // The locked limit of the output parameter when it is set and locked, else the record's own.
  double GetScaleMin() const {
    return FOutputParam && FOutputParam->IsLocked ? FOutputParam->LockedFrom : FScaleMin;
  }
  double GetScaleMax() const {
    return FOutputParam && FOutputParam->IsLocked ? FOutputParam->LockedTo : FScaleMax;
  }
  // A locked output parameter takes the limit too.
  void SetScaleMin(double value) {
    if (FOutputParam && FOutputParam->IsLocked) FOutputParam->LockedFrom = value;
    FScaleMin = value;
  }
  void SetScaleMax(double value) {
    if (FOutputParam && FOutputParam->IsLocked) FOutputParam->LockedTo = value;
    FScaleMax = value;
  }
};

// A fixed representation of an image frame.
struct TFixedReprState {
  int32_t FAnalysisChannel = 0;
  std::string FTitle;
  bool FMinimized = false;
  std::vector<double> FScaleLowerArr;  // colour-scale limits per layer
  std::vector<double> FScaleUpperArr;
};

// A representation the user put together from layers.
struct TUserDefRepr {
  int32_t FAnalysisChannel = 0;
  std::vector<TDataIndexRecord> FDataIndices;
  bool FMinimized = false;
};

// A histogram selection.
struct THistoSelectorData {
  double HistoMin = 0;
  double HistoMax = 0;
  int32_t HistoBin = 0;
  std::vector<bool> Selected;  // one flag per histogram entry
  bool IntWeighting = false;
};

// What a histogram selector panel offers as defaults for a selection that was not stored.
class IImageHistoPanel {
 public:
  virtual ~IImageHistoPanel() = default;
  virtual double LowerBound() const = 0;
  virtual double UpperBound() const = 0;
  virtual int32_t BinCount() const = 0;
  virtual int32_t ImageWeightingScheme() const = 0;  // 1: weighted by intensity
  virtual bool SelectionFlag(int32_t idx) const = 0;
};

}  // namespace vsk
