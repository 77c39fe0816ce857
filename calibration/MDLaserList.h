#pragma once
// The lasers that can be aligned, grouped by the position of the major dichroic that reflects
// them: one entry per dichroic position with the lasers whose wavelength lies in a reflection
// band of that position's filter, each ticked for alignment or not and with a stored set-point
// or not. The alignment hands the ticked lasers out one after another, starting at the laser
// nearest the middle of the ticked wavelengths, so the dichroic moves as seldom as possible.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PathDeviceClasses.h"

namespace vsk {

class TAutomationProc;

class TMDLaserListEntry {
 public:
  // Takes the laser over with a false pair of flags.
  void AddLaserAssembly(std::unique_ptr<TLaserWithAux> LA);
  int32_t GetLaserAssemblyCount() const { return static_cast<int32_t>(FLaserAssemblyList.size()); }
  int32_t LaserAssemblyCount() const { return GetLaserAssemblyCount(); }
  // Null outside the list.
  TLaserWithAux* GetLaserAssemblyByIdx(int32_t Idx) const;
  TLaserWithAux* LaserAssembly(int32_t Idx) const { return GetLaserAssemblyByIdx(Idx); }
  // False outside the list; a write outside it is ignored.
  bool GetIsSelectedByIdx(int32_t Idx) const;
  bool GetHasSetpointByIdx(int32_t Idx) const;
  void SetIsSelectedByIdx(int32_t Idx, bool Value);
  void SetHasSetpointByIdx(int32_t Idx, bool Value);
  bool IsSelected(int32_t Idx) const { return GetIsSelectedByIdx(Idx); }
  bool HasSetpoint(int32_t Idx) const { return GetHasSetpointByIdx(Idx); }

  int32_t MajDicIdx() const { return FMajDicIdx; }
  const std::string& MajdicStr() const { return FMajDicStr; }

  std::vector<std::unique_ptr<TLaserWithAux>> FLaserAssemblyList;
  std::vector<bool> FSelected;
  std::vector<bool> FSetpoint;
  int32_t FMajDicIdx = 0;
  std::string FMajDicStr;
};

class TMDLaserList {
 public:
  TMDLaserList() = default;

  int32_t CurrentMajDicIdx() const { return FCurrentMajDicIdx; }
  std::vector<std::unique_ptr<TMDLaserListEntry>>& LaserAssemblyList() { return FEntries; }
  const std::vector<std::unique_ptr<TMDLaserListEntry>>& LaserAssemblyList() const { return FEntries; }
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  TMDLaserListEntry* Items(int32_t Idx) const;

  // The first entry of that dichroic position (not list index); null when there is none.
  TMDLaserListEntry* GetMDLaserListEntry(int32_t MajDicIdx) const;
  // Every selected and every set-point flag false.
  void DeselectAll();
  // Starts the hand-out at the selected laser nearest the middle of the selected wavelengths;
  // nothing changes when none is selected.
  void InitNextGetter();
  // The next selected laser and the dichroic position it needs; -1 (LA null) when the hand-out
  // is back at its start, off or the list empty.
  int32_t GetNext(TLaserWithAux*& LA);

  // Rebuilds the list from the instrument: only for a ready procedure whose major dichroic names
  // exactly its positions. Each position gets an entry (also an empty one) with the internal
  // lasers (head, attenuator, main attenuator and shutter, on a coupling unit with an input
  // channel) and the external lasers (an auxiliary channel with an attenuator) whose real
  // wavelength lies in a reflection band of its filter; a laser in several bands of one filter
  // is listed once. An external laser without such a channel is skipped, and the user told
  // once per position. The hand-out state is kept.
  void InitLaserAssemblyListByMajorDic(const TAutomationProc& Proc);

  std::vector<std::unique_ptr<TMDLaserListEntry>> FEntries;
  int32_t FCurrentMajDicIdx = -1;
  int32_t FNextMDIdx = -1;
  int32_t FNextLAIdx = -1;
  int32_t FStartMDIdx = -1;
  int32_t FStartLAIdx = -1;
  bool FNextStop = false;
};

}  // namespace vsk
