#pragma once
// What the burst FRET analysis window keeps in a saved offline result and reads back: factors,
// backgrounds and burst selection, the values of the data set as first opened (restored by
// "Reload"), the region polygons, histogram ranges and display choices, the regions of interest
// of the E–S plot's three cells, and the decays and initial fits per fit channel.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"

namespace vsk {

class TInitFLIMBase;
class TROIElementList;
class TVMRBurstFRETResult;
class TVMROfflineBurstFRETResult;
class TVMRObject;
class TVMRTCSPCCurve;

// The E–S plot's cells whose regions are stored: the correlation cell (0, 0), the marginal E
// cell (0, −1) and the marginal S cell (−1, 0).
enum TBurstFRETPlotIdx : uint8_t { bpiNone, bpiCorrel, bpiMargDistX, bpiMargDistY };
// The plot index stored with a region: 0 … 3, −1 for anything else.
int32_t GetBurstPlotIdx(int32_t Value);

struct TBurstFRETValues {
  double Alpha = 0, Beta = 1, Gamma = 1, Delta = 0;
  double MinNumPhotons = 0, Threshold = 0;
  double IAemAexBkgr = 0, IAemDexBkgr = 0, IDemDexBkgr = 0;
  bool operator==(const TBurstFRETValues&) const = default;
};

struct TBurstFRETSettings {
  TBurstFRETValues Current;
  TBurstFRETValues Loaded;  // saved as the "Backup" values
  double GlobalResolution = 0;
  double MeanFRET = 0, MeanStoich = 0;
  // Alpha X, alpha Y, delta X, delta Y: five vertices each.
  std::array<std::array<double, 5>, 4> Regions{};
  bool CBWeightChecked = false;
  double MinE = -0.2, MaxE = 1.2, MinS = -0.2, MaxS = 1.2;
  int32_t NumBinsE = 40, NumBinsS = 40;
  // "Show Raw Data", "Show Corrected Data", "Show ROI", "Smoothing".
  std::array<bool, 4> LegendSelected{true, true, true, true};
  int32_t CheckedRadioButton = 0;  // 1: "Select on Corrected Data"
  int32_t TabIndex = 0;            // "All Bursts" 0, "ROI" 1
  int32_t ClickedModel = 0, SelectedChannel = 0, ClickedModelROI = 0, SelectedChannelROI = 0;
};

// The values a result carries: factors, backgrounds, selection, resolution and regions; the
// loaded values are those read for an online result and the stored backups for an offline one,
// so that "Reload" gives the same values however often the analysis is saved and reopened.
void ReadBurstFRETValues(TVMRBurstFRETResult& Result, TBurstFRETSettings& Settings);
// The view an offline result stores (ranges, bins, weighting, legend, radio button, tab, the
// fit plots' choices); false for any other result, leaving Settings alone.
bool ReadBurstFRETView(TVMRBurstFRETResult& Result, TBurstFRETSettings& Settings);
// Everything above into a new result, in the order the result lists it.
void WriteBurstFRETValues(TVMROfflineBurstFRETResult& Result, const TBurstFRETSettings& Settings);
void WriteBurstFRETView(TVMROfflineBurstFRETResult& Result, const TBurstFRETSettings& Settings);

// The regions of the correlation, marginal E and marginal S cells, each with its index in the
// cell; empty entries are left out.
void SaveBurstROIs(TVMROfflineBurstFRETResult& Result, const TROIElementList* Corr, const TROIElementList* MargE,
                   const TROIElementList* MargS);
// The stored regions back into the three lists (emptied first); false when nothing was stored
// or the result is no offline one. A list that already holds more than the next index sets
// LastError and ends the restore.
bool LoadBurstROIs(TVMRBurstFRETResult& Result, TROIElementList* Corr, TROIElementList* MargE, TROIElementList* MargS,
                   std::string& LastError);

// Names the curve "TimeAndDecay_Ch_<ChIdx>" and fills it with the shorter of time axis and
// decay, the bin widths, the channels and the smart-binning flag.
void SaveTimeAndDecay(TVMRTCSPCCurve& Curve, const std::vector<float>& TimeAxis, const std::vector<float>& Decay,
                      const std::vector<int32_t>& Binning, const TChannelSet& Channels, bool IsSmartBinned,
                      int32_t ChIdx);

// The fits of the fit channels (row i: channel i, null: no fit) as decay curves and model curves
// ("ModelData_<i>_<j>", or "ROIModel_<i>_<j>" for the ROI fits, whose decays are linked too) in
// the result's catalog, with Sources as their sources. Channels[i]: the detector channels of
// fit channel i.
void SaveBurstFits(TVMROfflineBurstFRETResult& Result, const std::vector<const TInitFLIMBase*>& Fits,
                   const std::array<TChannelSet, 3>& Channels, const std::vector<TVMRObject*>& Sources, bool ROI);
// The fits rebuilt from a result's model curves, one per channel 0 … Count − 1 (null where
// nothing is stored or the curves cannot be rebuilt).
std::vector<std::unique_ptr<TInitFLIMBase>> LoadBurstFits(TVMRBurstFRETResult& Result, int32_t Count, bool ROI);

}  // namespace vsk
