/*
 * Builds, for each position of the major dichroic, the list of lasers its filter reflects, and
 * hands the ticked ones out one at a time. A rebuild reads dichroic, filter bands and lasers from
 * the instrument. Ticks are then set per entry, InitNextGetter picks the starting laser, and
 * repeated GetNext calls walk from there to the end of the list, wrap to the front and stop at the
 * start again. The position in that walk lives in the list object, so one walk can run at a time.
 */
#include "calibration/MDLaserList.h"

#include <cmath>
#include <cstdlib>

#include "foundation/Logging.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/system/AutomationProc.h"
#include "instrument/system/DVAI.h"

namespace vsk {
namespace {

int32_t IntOf(const TVariant& Value) {
  return static_cast<int32_t>(std::get<int64_t>(ConvertFieldValue(Value, vtInt, int64_t{0})));
}

std::string TextOf(const TVariant& Value) {
  return std::get<std::string>(ConvertFieldValue(Value, vtString, std::string()));
}

bool InBand(const TBandPassFilter& Band, double WL) {
  return Band.WLMin <= WL && WL <= Band.WLMax;
}

}  // namespace

void TMDLaserListEntry::AddLaserAssembly(std::unique_ptr<TLaserWithAux> LA) {
  FLaserAssemblyList.push_back(std::move(LA));
  // The three vectors grow together, so one index means the same laser in all of them. The getters
  // and setters check against the flag vectors and rely on this.
  FSelected.push_back(false);
  FSetpoint.push_back(false);
}

TLaserWithAux* TMDLaserListEntry::GetLaserAssemblyByIdx(int32_t Idx) const {
  return Idx >= 0 && Idx < GetLaserAssemblyCount() ? FLaserAssemblyList[size_t(Idx)].get() : nullptr;
}

bool TMDLaserListEntry::GetIsSelectedByIdx(int32_t Idx) const {
  return Idx >= 0 && size_t(Idx) < FSelected.size() && FSelected[size_t(Idx)];
}

bool TMDLaserListEntry::GetHasSetpointByIdx(int32_t Idx) const {
  return Idx >= 0 && size_t(Idx) < FSetpoint.size() && FSetpoint[size_t(Idx)];
}

void TMDLaserListEntry::SetIsSelectedByIdx(int32_t Idx, bool Value) {
  if (Idx >= 0 && size_t(Idx) < FSelected.size()) FSelected[size_t(Idx)] = Value;
}

void TMDLaserListEntry::SetHasSetpointByIdx(int32_t Idx, bool Value) {
  if (Idx >= 0 && size_t(Idx) < FSetpoint.size()) FSetpoint[size_t(Idx)] = Value;
}

TMDLaserListEntry* TMDLaserList::Items(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? FEntries[size_t(Idx)].get() : nullptr;
}

TMDLaserListEntry* TMDLaserList::GetMDLaserListEntry(int32_t MajDicIdx) const {
  for (const auto& entry : FEntries)
    if (entry->FMajDicIdx == MajDicIdx) return entry.get();
  return nullptr;
}

void TMDLaserList::DeselectAll() {
  for (const auto& entry : FEntries) {
    // The length stays as it is and only the values change; a shorter vector would make later
    // ticks fall outside the list and be ignored.
    entry->FSelected.assign(entry->FSelected.size(), false);
    entry->FSetpoint.assign(entry->FSetpoint.size(), false);
  }
}

void TMDLaserList::InitNextGetter() {
  struct TPick {
    int32_t Entry, Laser, WL;
  };
  std::vector<TPick> picks;
  int32_t smallest = 0, largest = 0;
  for (int32_t a = 0; a < Count(); ++a) {
    const TMDLaserListEntry& entry = *FEntries[size_t(a)];
    for (int32_t i = 0; i < entry.GetLaserAssemblyCount(); ++i) {
      if (!entry.GetIsSelectedByIdx(i)) continue;
      const int32_t wl = entry.GetLaserAssemblyByIdx(i)->Wavelength(wtNominal);
      if (picks.empty() || wl < smallest) smallest = wl;
      if (picks.empty() || wl > largest) largest = wl;
      picks.push_back({a, i, wl});
    }
  }
  if (picks.empty()) return;
  // Middle of the extremes, not the average: for ticked 405, 485 and 640 nm it is (405 + 640) / 2
  // = 522, the distances are 117, 37 and 118, and the walk starts at 485. On a tie the earlier
  // laser in list order stays.
  const int32_t mid = (smallest + largest) / 2;
  const TPick* start = &picks.front();
  for (const TPick& p : picks)
    if (std::abs(p.WL - mid) < std::abs(start->WL - mid)) start = &p;
  FStartMDIdx = FNextMDIdx = start->Entry;
  FStartLAIdx = FNextLAIdx = start->Laser;
  FNextStop = false;
}

int32_t TMDLaserList::GetNext(TLaserWithAux*& LA) {
  LA = nullptr;
  if (FEntries.empty()) return -1;
  // The first pass runs from the saved place to the end of the list. The second, after the wrap,
  // covers the front part, which is needed when only unticked lasers are left behind the saved
  // place.
  for (int pass = 0; pass < 2; ++pass) {
    while (FNextMDIdx >= 0 && FNextLAIdx >= 0 && FNextMDIdx < Count()) {
      const int32_t a = FNextMDIdx;
      TMDLaserListEntry& entry = *FEntries[size_t(a)];
      for (int32_t i = FNextLAIdx; i < entry.GetLaserAssemblyCount(); ++i) {
        // Tested before the tick, so the walk ends at its starting laser even if that one has been
        // unticked meanwhile. The indexes become -1, and later calls return -1 until
        // InitNextGetter runs again.
        if (FNextStop && a >= FStartMDIdx && i >= FStartLAIdx) {
          FNextMDIdx = FNextLAIdx = -1;
          return -1;
        }
        if (!entry.GetIsSelectedByIdx(i)) continue;
        LA = entry.GetLaserAssemblyByIdx(i);
        if (i + 1 < entry.GetLaserAssemblyCount()) {
          FNextLAIdx = i + 1;
        } else if (a + 1 >= Count()) {
          // The last laser of the last entry is being handed out: the next call goes on at the
          // front, and from now on the start laser ends the walk.
          FNextMDIdx = FNextLAIdx = 0;
          FNextStop = true;
        } else {
          FNextMDIdx = a + 1;
          FNextLAIdx = 0;
        }
        return entry.FMajDicIdx;
      }
      FNextMDIdx = a + 1;
      FNextLAIdx = 0;
    }
    if (FNextMDIdx < 0 || FNextLAIdx < 0) return -1;
    FNextMDIdx = FNextLAIdx = 0;
    FNextStop = true;
  }
  return -1;
}

void TMDLaserList::InitLaserAssemblyListByMajorDic(const TAutomationProc& Proc) {
  if (!Proc.IsReady()) return;
  TSystem* system = Proc.System();
  TMajorDichroic* md = Proc.GetMajorDichroic();
  TField* position = md != nullptr ? md->GetPosition() : nullptr;
  TField* names = position != nullptr ? md->GetArrayField(position) : nullptr;
  // Names and positions must cover the same range, because p serves as both below. All these
  // checks come before the clear, so a refused rebuild leaves the old list in place.
  if (system == nullptr || names == nullptr || names->MinIndex() != std::lround(position->MinValue()) ||
      names->MaxIndex() != std::lround(position->MaxValue()))
    return;
  FEntries.clear();
  FCurrentMajDicIdx = IntOf(position->Value());
  TMOU* mou = system->GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  // With no excitation unit the count is 0, and the test against channels - 1 then drops coupling
  // units from index 0 on. With 2 channels, units 0 and 1 pass.
  const int32_t channels = excitation != nullptr ? excitation->GetInputChannelCount() : 0;

  for (int32_t p = names->MinIndex(); p <= names->MaxIndex(); ++p) {
    auto entry = std::make_unique<TMDLaserListEntry>();
    entry->FMajDicIdx = p;
    entry->FMajDicStr = TextOf(names->GetValue(p));
    const std::vector<TBandPassFilter> bands = GetMajorDichroicFilter(md, p);
    // Once per laser, however many bands of the filter hold it: a second entry would align the
    // same laser twice in one run.
    auto reflected = [&](double WL) {
      for (const TBandPassFilter& band : bands)
        if (InBand(band, WL)) return true;
      return false;
    };

    for (int32_t u = 0; u < system->GetLCUCount(); ++u) {
      TLCU* lcu = system->GetLCUByIdx(u);
      if (lcu == nullptr) continue;
      for (int32_t k = 0; k < lcu->GetLaserAssemblyCount(); ++k) {
        TLaserAssembly* la = lcu->GetLaserAssemblyByIdx(k);
        if (la == nullptr || la->GetLaserHead() == nullptr || la->GetAttenuator() == nullptr ||
            la->GetMainAttenuator() == nullptr || la->GetShutter() == nullptr ||
            lcu->GetLCUIndex() > channels - 1)
          continue;
        if (reflected(la->Wavelength(wtReal))) entry->AddLaserAssembly(std::make_unique<TLaserWithAux>(la));
      }
    }

    // Reset for each position: the message appears once per position, while the log gets a line
    // for each skipped laser.
    bool told = false;
    for (int32_t c = 0; c < system->GetCustomLaserCount(); ++c) {
      TCustomLaserContainer* container = system->GetCustomLaserByIdx(c);
      if (container == nullptr) continue;
      TAuxChannel* aux = container->GetAUXChannel();
      if (aux == nullptr || aux->GetAttenuator() == nullptr) {
        if (!told) {
          ShowAutomationMessage("Skipping external laser without AuxChannel.");
          told = true;
        }
        LogDebug(DVAILog(), "Skipping external laser without AuxChannel");
        continue;
      }
      TCustomLaser* laser = container->GetCustomLaser();
      TAUXWavelength* wl = laser != nullptr ? laser->GetWavelength() : nullptr;
      // NaN stands for an unknown wavelength and keeps the laser out of the entry.
      const double value = wl != nullptr ? FieldNumber(wl) : std::nan("");
      if (!std::isnan(value) && reflected(value))
        entry->AddLaserAssembly(std::make_unique<TLaserWithAux>(container));
    }
    FEntries.push_back(std::move(entry));
  }
}

}  // namespace vsk
