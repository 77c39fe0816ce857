#pragma once
// The automatic selection of spots as the overview's point selections, from the last image
// analysis of the selected measurement (the customized and single-molecule imaging frames offer
// it). The spot finder itself and the settings windows that hold its limits belong to those
// measurement types; they plug in here. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace vsk {

class IOverviewPanel;
class TVMRFastLTImage;
class TVMRIntensityImage;

// The spot finder's limits as the frame's settings window (a window that implements this) keeps them; sizes and distances in
// metres, intensities in percent (integers) and counts.
class ISpotFinderSettings {
 public:
  virtual ~ISpotFinderSettings() = default;
  virtual int32_t GetFSIntensMax() const = 0;
  virtual int32_t GetFSIntensMin() const = 0;
  virtual double GetFSIntensCountMax() const = 0;
  virtual double GetFSIntensCountMin() const = 0;
  virtual double GetFSFRETEffMax() const = 0;
  virtual double GetFSFRETEffMin() const = 0;
  virtual double GetFSFRETStoiMax() const = 0;
  virtual double GetFSFRETStoiMin() const = 0;
  virtual double GetFSSize() const = 0;
  virtual bool GetFSSizeAuto() const = 0;
  virtual double GetFSDistance() const = 0;
  virtual bool GetFSDistanceAuto() const = 0;
  virtual void SetFSSize(double Value) = 0;
  virtual void SetFSDistance(double Value) = 0;
};

// What the spot finder gets: frame 0 of the intensity image, the FRET and stoichiometry images
// as filters (FRET results only), the ranges, and the minimum diameter and distance in pixels.
struct TSpotFinderInput {
  TVMRIntensityImage* Intensity = nullptr;
  TVMRFastLTImage* FRET = nullptr;
  TVMRFastLTImage* Stoichiometry = nullptr;
  double CountMin = 0, CountMax = 0, PercentMin = 0, PercentMax = 0;
  double FRETMin = 0, FRETMax = 0, StoiMin = 0, StoiMax = 0;
  bool DiameterAuto = false, DistanceAuto = false;
  double MinDiameter = 0, MinDistance = 0;
};
struct TSpotFinderOutput {
  std::vector<std::pair<double, double>> Spots;  // pixel positions
  double MinDiameter = 0, MinDistance = 0;      // pixels, as the finder used them
  std::string LastError;
};
using TFindSpotsProc = std::function<bool(const TSpotFinderInput& In, TSpotFinderOutput& Out)>;
// Takes the place of the spot finder where it is set (the tests' finders); empty: `RunFindSpots`.
extern TFindSpotsProc OnFindSpots;
// The spot finder (`TFindSpots`) on frame 0 of the input's images, set up as the settings say.
bool RunFindSpots(const TSpotFinderInput& In, TSpotFinderOutput& Out);

// "Find spots": the spots of the selected measurement's image result become the overview's point
// selections; every failure is shown as "Find spots: " and its reason (logged instead when the
// shown frame was started from outside), and the overview returns to its map. Answers the reason
// when no spots were selected (empty when they were).
std::string AutoSpotButtonClick(IOverviewPanel* Overview, QWidget* ConfigWindow);

}  // namespace vsk
