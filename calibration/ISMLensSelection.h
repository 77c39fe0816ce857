#pragma once
// The choice of the lens in front of the 23-element detector array, the first step of the
// lens change: the detector-array settings file's lens table (written with the default content
// when it has none) offers the lenses for the current scanner and objective, the user picks one
// and the lens device is set to it. The instrument's recommendation check and the motorized
// lens's calibrations read the same file. GUI thread only.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/ISMLens.h"

namespace vsk {

class TSystem;
class TGRX23ArrayAssembly;

// The first array assembly of an instrument tree; null without one or for a tree in error.
TGRX23ArrayAssembly* GetGRX23ArrayAssembly(TSystem* System);
// The focal length of the program instrument's array lens; true when it is above 0.
bool ISMLensFocalLength(int32_t& FocalLength);
// Whether the array lens of System (the program's instrument) is recommended for its current
// scanner, objective and lasers; false when the lookup could not be made (the reason on the
// "GRX-23" log).
bool ISMLensIsRecommended(TSystem* System, bool& IsRecommended);
bool ISMLensIsRecommended(bool& IsRecommended);
// Makes the motorized lenses read their calibrations from the settings file and check their
// recommendation on the program's instrument.
void InstallGRX23Settings();

struct TLensAndRecomm {
  std::string FocalLen;
  std::string OptimalForWL;
  bool IsOptimal = false;
};

// What the selection window shows: its text rows, the list's items and the pre-selected item.
struct TLensSelectionView {
  std::vector<std::string> Labels;
  std::vector<std::string> Items;
  int32_t Selected = 0;
};

// The windows of the selection; without them messages go to the log and the window answers
// Cancel.
class TISMLensSelectionUI {
 public:
  virtual ~TISMLensSelectionUI() = default;
  virtual void ShowMessage(const std::string& Text) = 0;
  // Shows the window modally and calls Next with the chosen item when the user presses "Next";
  // returns what Next returned, false for "Cancel" or a window closed otherwise.
  virtual bool ShowSelection(const TLensSelectionView& View,
                             const std::function<bool(int32_t Item)>& Next) = 0;
};
// The windows stay the caller's; null removes them.
void SetISMLensSelectionUI(TISMLensSelectionUI* UI);

class TISMLensSelection {
 public:
  // The array assembly of System (the program's instrument when null); reads the settings file.
  explicit TISMLensSelection(TSystem* System = nullptr);
  ~TISMLensSelection();

  // The whole selection; true when the lens change shall go on.
  bool ShowDialog();
  bool IsOptimalLens(const std::string& Scanner, const std::string& Objective, int32_t Wavelength,
                     int32_t FocalLength);
  std::vector<TLensAndRecomm> GetSuggestedLenses();
  // Sets the lens device to the item chosen in the list (the last item changes nothing).
  bool SetISMLensToSelected(int32_t Item);
  // Adds the default content that Root lacks: readers take the first element of each name, so
  // an element already there stays, an empty lens table is replaced in its place and only
  // missing elements are appended. Root's lens table then is the one in use.
  void DefaultSettingsToXML(pugi::xml_node Root);

  bool ForMotorizedLens() const { return FForMotorizedLens; }
  const std::vector<TLensAndRecomm>& Lenses() const { return FLenses; }
  const std::string& Scanner() const { return FScanner; }
  const std::string& Objective() const { return FObjective; }
  pugi::xml_node ISMLensNode() const { return FISMLensNode; }

 private:
  void LoadISMSettings();
  TLensSelectionView PrepareDialog();
  void Message(const std::string& Text);

  TSystem* FSystem = nullptr;
  bool FForMotorizedLens = false;
  std::unique_ptr<pugi::xml_document> FISMSettingsFile;
  TGRX23ArrayAssembly* FGRX23ArrayAssembly = nullptr;
  std::vector<TLensAndRecomm> FLenses;
  bool FContinue = false;
  // A file that parses but is no settings file of ours: kept as it is, and nothing offered.
  bool FForeignFile = false;
  std::string FScanner;
  std::string FObjective;
  pugi::xml_node FISMLensNode;
};

}  // namespace vsk
