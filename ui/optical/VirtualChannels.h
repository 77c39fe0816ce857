#pragma once
// The virtual-channel planner: turns the dyes chosen for a measurement into virtual channels,
// each with the dye parameter to excite and to record, the laser that excites it and the
// detector and emission filter that record it; collects the lasers in use (their order is the
// order of pulsed interleaved excitation) and then chooses the positions of the beam-splitter
// wheels and the auxiliary wheels of the detection unit.
//
// A measurement frame owns one planner and, for each preparation: Clear, set Mode, AddChromophore
// for every chosen dye in list order, MakeVirtualChannels; then it reads the channels, the lasers,
// the wheel positions (-1: leave the wheel as it is), Warnings and LastError. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"  // TDetectorType
#include "ui/optical/Chromophores.h"
#include "ui/optical/SpectrumModel.h"

namespace vsk {

class TLaserAssembly;

enum TVCSMode : uint8_t { vmDefault, vmFCS, vmAnisotropy, vmLTFRET, vmISM };
enum TVChannelType : uint8_t {
  vctDefault,
  vctDonorOnly,
  vctFRET,
  vctAcceptorOnly,
  vctParallel,
  vctPerpendicular
};

// What the planner needs to know of an installed laser.
struct TLaserFacts {
  std::string Name;         // for the log
  int32_t NominalWL = 0;    // nm, of the laser head
  std::string EnableField;  // name of the laser head's enable field; orders the lasers
};
using TLaserFactsReader = std::function<TLaserFacts(TLaserAssembly* LA)>;
// From the instrument tree: the assembly's name, its head's nominal wavelength and the name of
// its head's enable field (empty parts where the tree lacks them).
TLaserFacts LaserFactsOf(TLaserAssembly* LA);

// One detector (1..6) and the filters its filter wheel offers.
class TDetectorFilterList : public TDeviceFilterList {
 public:
  int32_t DetectorIndex = 0;
  TDetectorType DetectorType = dtAny;
};

// A candidate detector-filter pair; neither is owned.
struct TDetectorFilter {
  TDetectorFilterList* Det = nullptr;
  TBaseFilter* Filter = nullptr;
};

class TVirtualChannel {
 public:
  // Metres: the excitation of parameter CEExcIndex, the emission of parameter CEEmIndex.
  float GetExcitationWL() const;
  float GetEmissionWL() const;

  std::string Name;
  PChromophoreEntry CE;
  int32_t CEExcIndex = 0;
  int32_t CEEmIndex = 0;
  TLaserAssembly* LA = nullptr;
  TVirtualChannel* GetDetectorFrom = nullptr;          // channel whose detector this one shares
  std::vector<std::unique_ptr<TDetectorFilter>> Dets;  // candidates in preference order
  std::vector<TDetectorFilter*> ChoosenDetFilters;     // one, or two in anisotropy mode
  TVChannelType ChannelType = vctDefault;
};

// A laser in use and the dyes it excites (a dye may appear more than once).
struct TLaserChromophore {
  TLaserAssembly* LA = nullptr;
  std::vector<PChromophoreEntry> CEs;
};

class TLaserChromophoreList {
 public:
  // The index of LA's entry; a new entry is appended for a laser not yet listed.
  int32_t AddLaserChromophore(TLaserAssembly* LA, const PChromophoreEntry& CE);
  // -1 when none.
  int32_t FindLaser(const TLaserAssembly* LA) const;
  int32_t FindChromophore(const TChromophoreEntry* CE) const;
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  void Clear() { Items.clear(); }

  std::vector<TLaserChromophore> Items;
};

class TVirtualChannelSelector {
 public:
  // The detection path of the running instrument: its wheels and the filter catalogue, the
  // recorded detector types, the lasers of the instrument tree.
  TVirtualChannelSelector();
  // An explicit detection path: detector i (1..6) is usable when Wheels has its filter wheel.
  TVirtualChannelSelector(const TDetectionWheels& Wheels, const std::array<TDetectorType, 6>& DetectorTypes,
                          const TFilterList* Catalogue, TLaserFactsReader LaserFacts = LaserFactsOf);
  TVirtualChannelSelector(const TVirtualChannelSelector&) = delete;
  TVirtualChannelSelector& operator=(const TVirtualChannelSelector&) = delete;

  // Mode vmDefault, no lasers, channels or warnings, preferred type dtAny. LastError and the
  // wheel positions keep their values.
  void Clear();
  // Stores the preferred detector type and orders Detectors: that type first, then by number.
  void SetDetectorType(TDetectorType Value);
  TDetectorType PreferedDetectorType() const { return FDetectorType; }
  TVCSMode Mode() const { return FMode; }
  void SetMode(TVCSMode Value) { FMode = Value; }
  const std::string& LastError() const { return FLastError; }
  const std::vector<std::string>& Warnings() const { return FWarnings; }

  // Adds the channels of one dye; false (LastError says why) when a laser is missing. A FRET
  // pair that fails on its acceptor leaves its donor channel in the list.
  bool AddChromophore(const PChromophoreEntry& CE);
  // ChooseDetectors, then ChooseBeamSplitter, then SortLasers; the result of the last step run.
  bool MakeVirtualChannels();
  bool ChooseDetectors();
  // Chooses the wheel positions for the channels' detectors; false with "Cannot find suitable
  // beam splitter for this setup." when a used splitter has no fitting position.
  bool ChooseBeamSplitter();
  // Orders SelectedLasers by the names of their enable fields.
  void SortLasers();
  // The slot of LA in pulsed interleaved excitation, -1 when it is not in use.
  int32_t FindLaserPIEIdx(const TLaserAssembly* LA) const;

  std::vector<std::unique_ptr<TDetectorFilterList>> Detectors;  // usable detectors, preferred first
  std::vector<std::unique_ptr<TVirtualChannel>> VirtualChannels;
  TLaserChromophoreList SelectedLasers;
  int32_t BS12Idx = -1, BS34Idx = -1, BS1234Idx = -1, BS123456Idx = -1, BS56Idx = -1, BSExitIdx = -1,
          EmFilterIdx = -1;

 private:
  void Init(const std::array<TDetectorType, 6>& DetectorTypes);
  int32_t LaserWL(TLaserAssembly* LA) const;
  std::string LaserName(TLaserAssembly* LA) const;
  // The last channel with a chosen pair on detector Det, or null.
  TVirtualChannel* ChannelOnDetector(int32_t Det) const;
  void CopyDetectorsFromSources();

  TDetectionWheels FWheels;
  const TFilterList* FCatalogue = nullptr;
  TLaserFactsReader FLaserFacts;
  std::string FLastError;
  TVCSMode FMode = vmDefault;
  TDetectorType FDetectorType = dtAny;
  std::vector<std::string> FWarnings;
};

}  // namespace vsk
