/*
 * Copies a TCSPC unit's resolution, sync period and sync rate into atomics, then lends that copy
 * to the live views in the unit's place for one scope.
 */
#include "ui/measurement/gui/LiveUnitReadings.h"

#include "liveview/LiveContext.h"

namespace vsk {

void TLiveUnitReadings::TakeForRestart(TTCSPCDevice& Unit) {
  FResolution = Unit.GetResolution();
  FSyncPeriod = Unit.GetSyncPeriod();
  int32_t rate = 0;
  FSyncRate = Unit.GetCountRate(0, rate) ? rate : 0;
  // Stored last, so that a unit seen after Forget comes with complete readings.
  FUnitRead = &Unit;
}

void TLiveUnitReadings::TakeForIcons(TTCSPCDevice& Unit) {
  FResolution = Unit.GetResolution();
  FSyncPeriod = 0;
  int32_t rate = 0;
  FSyncRate = Unit.GetCountRate(0, rate) ? rate : 0;
  FUnitRead = &Unit;
}

bool TLiveUnitReadings::DoEndMeasurement() {
  TTCSPCDevice* unit = Unit();
  return unit != nullptr && unit->EndMeasurement();
}

bool TLiveUnitReadings::DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) {
  if (ChanIdx != 0) return false;
  CountRate = FSyncRate.load();
  return true;
}

TLiveUnitFromReadings::TLiveUnitFromReadings(TLiveUnitReadings& Readings) : FReadings(Readings) {
  FShown = LiveTCSPC();
  // Readings taken from another unit stay unused, and the destructor then does not forget them.
  if (FShown == nullptr || FShown != Readings.Unit()) return;
  SetLiveTCSPC(&Readings);
  FSwapped = true;
}

TLiveUnitFromReadings::~TLiveUnitFromReadings() {
  if (!FSwapped) return;
  SetLiveTCSPC(FShown);
  FReadings.Forget();
}

}  // namespace vsk
