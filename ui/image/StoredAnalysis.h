#pragma once
// The stored layout of an imaging analysis, as the imaging windows reach it: the image result's
// frames, channels, analyses, linked layers, decays and fits, image settings, viewer states,
// ROIs and section. The result classes' own state records share their names with the viewer's
// records of the imaging windows, so the windows see the result only through this facade and
// the plain records below.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"

namespace vsk {

class TROIElement;
class TVMRCatalog;
class TVMRFCSFitResult;
class TVMRFittedCurveIRF;
class TVMRHistogrammerResult;
class TVMRImagePixValue;
class TVMRImageResult;
class TVMRObject;
class TVMRTCSPCCurve;

// The kinds of image results whose layers are stored with typed links.
enum TStoredResultKind : uint8_t { srkOther, srkExtSWFLIM, srkLTFRET, srkFRET, srkAnisotropy };

struct TStoredReprLayer {
  int32_t Image = 0;
  int32_t Layer = 0;
  int32_t BaryPrc = 0;
  double ScaleMin = 0;
  double ScaleMax = 0;
};
struct TStoredUserRepr {
  int32_t Channel = 0;
  bool Minimized = false;
  std::vector<TStoredReprLayer> Layers;
};
struct TStoredFixedState {
  int32_t Channel = 0;
  std::string Title;
  bool Minimized = false;
  std::vector<double> Lower, Upper;
};
struct TStoredHistoSel {
  double Min = 0, Max = 0;
  int32_t Bin = 0;
  std::vector<bool> Selected;
  bool IntWeighting = false;
};
struct TStoredLTFRET {
  std::string FitterMethod;
  int32_t DonorIdx = 0, QuDonorIdx = 0;
  bool LTOn = false, HasPositiveAmps = false;
};
// A steady-state FRET or anisotropy result: its images (FRET, acceptor-donor, donor-donor and
// acceptor-acceptor; or anisotropy, parallel, perpendicular) by stored analysis channel (-1 for
// a missing image) and name, and its corrections.
struct TStoredSteadyState {
  std::vector<int64_t> Channels;
  std::vector<std::string> Names;
  int32_t Bkgr1 = 0, Bkgr2 = 0;               // acceptor and donor, or parallel and perpendicular
  double Value1 = 0, Value2 = 0, Value3 = 0;  // cross-talk, direct excitation, gamma; or G, L1, L2
};
struct TStoredSection {
  double Width = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, EX = 0, EY = 0;
  int64_t ActiveSecRepr = 0;
  bool HasFit = false;
  std::string ImageLayer;
};

class TStoredAnalysis {
 public:
  // Null (and every call a no-op answering 0, empty or null) when the object is no image result.
  explicit TStoredAnalysis(TVMRObject* Result);
  bool Valid() const { return FRes != nullptr; }
  TVMRObject* Object() const;
  TVMRCatalog* Catalog() const;
  TStoredResultKind Kind() const;

  int32_t NumFrames() const;
  void SetNumFrames(int32_t Value);
  int32_t NumChannels() const;
  void SetNumChannels(int32_t Value);
  void SetNumROIs(int32_t Value);
  int32_t NumROIs() const;
  int32_t NumLayer(int32_t F, int32_t C) const;
  void SetNumLayer(int32_t F, int32_t C, int32_t Value);
  int32_t NumAnalyses(int32_t F, int32_t C) const;
  void SetNumAnalyses(int32_t F, int32_t C, int32_t Value);
  int32_t PhasorBinning(int32_t F, int32_t C) const;
  void SetPhasorBinning(int32_t F, int32_t C, int32_t Value);
  // The first stored count that disagrees with what the file holds, as a text naming the object
  // and the count; empty when all agree. Each frame's (0 to NumFrames) and channel's layer count
  // must match its stored layers (the first channel's first two may be the result's own
  // intensity and lifetime images instead, unless a fast-FLIM analysis is stored) and its
  // analysis count its stored analysis types.
  // Each frame (0 to NumFrames) and channel keeps its layer count under the index the counts give
  // it, none beyond them does; ROIs beyond the first keep elements, none beyond NumROIs does.
  std::string CountDisagreement() const;
  int32_t AnalysisLayers(int32_t F, int32_t C, int32_t A) const;
  void SetAnalysisLayers(int32_t F, int32_t C, int32_t A, int32_t Value);
  std::string AnalysisTypes(int32_t F, int32_t C, int32_t A) const;
  void SetAnalysisTypes(int32_t F, int32_t C, int32_t A, const std::string& Value);

  // A new image of the catalog of the class that a layer at position `Pos` of an analysis of
  // stored type `AnaType` ("FastFLIM", "LTFRET" ...) takes, with its typed link when `First`
  // (frame 0, channel 0) asks for one; linked as stored layer (F, C, L).
  TVMRImagePixValue* NewStoredLayer(int32_t F, int32_t C, int32_t L, const std::string& AnaType, int32_t Pos,
                                    bool First);
  TVMRImagePixValue* StoredLayer(int32_t F, int32_t C, int32_t L) const;
  // The source's "IntensityAA", "IntensitySumStoi" and "Stoichiometry" for a steady-state FRET
  // result stored from a FRET result.
  void TakeFRETSourceLinks(TVMRObject* Source);

  // The photon channels of the result's intensity image, by the result's class (a lifetime or
  // lifetime-FRET result its intensity, a FRET result its summed FRET intensity, an anisotropy
  // result its summed intensity); empty for other results.
  TChannelSet IntensityChannels() const;

  bool PhasorIntensWeighted() const;
  int32_t PhasorHarmonics() const;
  bool HasPositiveAmps() const;
  // The lifetime fit's background free in every pixel; false for an analysis stored without it.
  bool FreeBackground() const;
  // For a steady-state FRET result the images donor-donor, acceptor-donor, acceptor-acceptor
  // (channels) and FRET, acceptor-donor, donor-donor (names); for an anisotropy result parallel,
  // perpendicular (channels) and anisotropy, parallel, perpendicular (names); empty otherwise.
  TStoredSteadyState SteadyState() const;
  // The settings of a lifetime-FRET result; all default for other results.
  TStoredLTFRET LTFRETSettings() const;
  std::string FitterMethodText() const;

  TVMRFittedCurveIRF* ModelData(int32_t F, int32_t C, int32_t Type, int32_t A, bool ROI) const;
  void SetModelData(int32_t F, int32_t C, int32_t Type, int32_t A, bool ROI, TVMRFittedCurveIRF* Value);
  TVMRTCSPCCurve* TimeAndDecay(int32_t C, bool ROI) const;
  void SetTimeAndDecay(int32_t C, bool ROI, TVMRTCSPCCurve* Value);
  TVMRTCSPCCurve* OrgTimeAndDecay(int32_t C, bool ROI) const;
  void SetOrgTimeAndDecay(int32_t C, bool ROI, TVMRTCSPCCurve* Value);
  bool ShowFullStats(bool ROI) const;
  void SetShowFullStats(bool ROI, bool Value);
  int32_t SelectedModelIdx(bool ROI) const;
  void SetSelectedModelIdx(bool ROI, int32_t Value);

  void SetHistoSel(int32_t F, int32_t C, const TStoredHistoSel& Value);
  // The stored selection of a frame and channel; what was not stored comes from `Defaults`.
  TStoredHistoSel HistoSel(int32_t F, int32_t C, const TStoredHistoSel& Defaults) const;
  void ImageResolution(double& X, double& Y) const;
  void SetImageResolution(double X, double Y);
  double ThresholdMin() const;
  double ThresholdMax() const;
  void SetThresholds(double Min, double Max);
  void Zoom(int64_t& CX, int64_t& CY, int64_t& VPX, int64_t& VPY, double& Factor) const;
  void SetZoom(int32_t CX, int32_t CY, int32_t VPX, int32_t VPY, double Factor);

  // The entries of the list whose channel is C.
  void SetUserDefReprs(int32_t F, int32_t C, const std::vector<TStoredUserRepr>& List);
  std::vector<TStoredUserRepr> UserDefReprs(int32_t F, int32_t C) const;
  void SetFixedReprStates(int32_t F, int32_t C, const std::vector<TStoredFixedState>& List);
  std::vector<TStoredFixedState> FixedReprStates(int32_t F, int32_t C) const;

  void SetROIElement(int32_t F, int32_t Plot, int32_t R, const TROIElement* Element);
  // A new element owned by the caller; none when it was never stored.
  std::unique_ptr<TROIElement> ROIElement(int32_t F, int32_t Plot, int32_t R) const;
  void SetROIButton(const std::string& Selection, bool Down);
  std::string ROIButtonSelection() const;
  bool ROIButtonDown() const;
  void SetTabIndex(int32_t Value);
  int32_t TabIndex() const;

  void SetSection(const TStoredSection& Value);
  bool Section(TStoredSection& Value) const;  // false when none is stored
  TVMRFCSFitResult* SectionDataSet() const;
  void SetSectionDataSet(TVMRFCSFitResult* Value);
  // Frame f's histogrammer h ("Histogrammer_" f "_" h).
  TVMRHistogrammerResult* Histos(int32_t Frame, int32_t Hist) const;
  void SetHistos(int32_t Frame, int32_t Hist, TVMRHistogrammerResult* Value);

 private:
  // The ROI count against the ROI elements stored; empty when they agree.
  std::string ROIDisagreement(const std::string& Object) const;

  TVMRImageResult* FRes = nullptr;
};

}  // namespace vsk
