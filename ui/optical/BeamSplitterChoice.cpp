// The wheel positions for the planned channels: each used detector sees the emission of its
// channel and not the laser light; the auxiliary wheels go to open or mirror positions.

#include <cmath>

#include "foundation/Logging.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

const char* BoolText(bool Value) {
  return Value ? "True" : "False";
}

// Rounds to whole percent so that reflectances can be compared as integers: 0.498 gives 50 and
// matches a 50 percent target.
int32_t Percent(float Fraction) {
  return static_cast<int32_t>(std::lround(double{Fraction} * 100));
}

// Only the front parameter decides what kind a filter is; later ones are not looked at. The
// pointer is borrowed from the filter, and a null filter or an empty list gives null.
const TFilterParam* FirstParam(const TBaseFilter* Filter) {
  return Filter != nullptr && !Filter->Params.empty() ? Filter->Params.front().get() : nullptr;
}

// The cast passes null through, so callers see one null for no filter, no parameter or a parameter
// of another kind.
const TReflectorParam* FirstReflector(const TBaseFilter* Filter) {
  return dynamic_cast<const TReflectorParam*>(FirstParam(Filter));
}

bool Reflects(const TBaseFilter* Filter, float WL) {
  return Filter->IsWLReflected(WL, pNone);
}

// The first position whose filter passes the test, -1 when none.
template <class TTest>
int32_t FirstPosition(const TDeviceFilterList& Wheel, TTest&& Test) {
  // Empty positions are skipped but still counted, so the result is the real wheel position: with
  // positions 0 and 1 empty, a match on the third gives 2.
  for (size_t i = 0; i < Wheel.FilterList.size(); ++i)
    if (Wheel.FilterList[i] != nullptr && Test(*Wheel.FilterList[i])) return static_cast<int32_t>(i);
  return -1;
}

// Pos must be the index of a non-null entry, as FirstPosition returns it; neither the range nor
// the pointer is checked here.
std::string NameAt(const TDeviceFilterList& Wheel, int32_t Pos) {
  return Wheel.FilterList[static_cast<size_t>(Pos)]->FilterName;
}

}  // namespace

// The detector pairs 1/2 and 3/4 are settled first because their used flags decide what the 1234
// wheel has to do. The auxiliary wheels follow and do not influence the result.
bool TVirtualChannelSelector::ChooseBeamSplitter() {
  LogDebug(GUILogSource(), "Choose Beamsplitters");
  SortLasers();
  // Clearing every index keeps a position from an earlier run out of the result, and the searches
  // below read a negative index as not found yet.
  BS12Idx = BS34Idx = BS1234Idx = BS123456Idx = BS56Idx = BSExitIdx = EmFilterIdx = -1;
  bool usedBS12 = false, usedBS34 = false;
  // Scales the laser line by 1e-9, so 488 becomes 4.88e-7 before it is tested in Reflects
  // alongside the emission wavelengths.
  auto laserWL = [&](const TVirtualChannel* V) {
    return static_cast<float>(static_cast<double>(LaserWL(V->LA)) * 1e-9);
  };

  // A splitter between two detectors: reflected side R, transmitted side T.
  struct TSplitterTexts {
    const char *NotFound, *InUse, *NotNeeded, *Best, *NoBest, *Done;
    // FCSRule admits a 50 percent reflector for two channels with equal CE in FCS mode.
    // LastRemembered selects which partial match survives: of positions 2 and 5, false keeps 2 and
    // true keeps 5.
    bool FCSRule, LastRemembered;
  };
  // Searches one wheel for a full match and falls back to a partial one. A missing wheel returns
  // before Used is set, so it cannot make the whole choice fail.
  auto pair = [&](const std::optional<TDeviceFilterList>& Wheel, int32_t RDet, int32_t TDet,
                  const TSplitterTexts& Texts, int32_t& Idx, bool& Used) {
    if (!Wheel) {
      LogInfo(GUILogSource(), Texts.NotFound);
      return;
    }
    LogDebug(GUILogSource(), "Choose Beamplitter for " + Wheel->DeviceName);
    const TVirtualChannel* r = ChannelOnDetector(RDet);
    const TVirtualChannel* t = ChannelOnDetector(TDet);
    LogDebug(GUILogSource(),
             std::string(Texts.InUse) + BoolText(r != nullptr) + " Trans: " + BoolText(t != nullptr));
    if (r == nullptr && t == nullptr) {
      LogInfo(GUILogSource(), Texts.NotNeeded);
      return;
    }
    // From here on a negative Idx counts as a failure in the check at the end of
    // ChooseBeamSplitter.
    Used = true;
    int32_t remembered = -1;
    for (size_t i = 0; i < Wheel->FilterList.size(); ++i) {
      const TBaseFilter* f = Wheel->FilterList[i];
      if (f == nullptr) continue;
      const auto pos = static_cast<int32_t>(i);
      // The rule is tested per position within the loop, so an earlier position that passes the
      // ordinary test below is taken before a later 50 percent reflector.
      if (Texts.FCSRule && FMode == vmFCS && r != nullptr && t != nullptr && r->CE == t->CE) {
        const TReflectorParam* refl = FirstReflector(f);
        if (refl != nullptr && Percent(refl->Reflected) == 50) {
          Idx = pos;
          break;
        }
      }
      // A side without a channel is tested with the laser line of the other side's channel. With
      // only r in use, emission 520 nm and laser 488 nm, the filter must reflect 520 and must not
      // reflect 488. The return above guarantees that r and t are not both null.
      const bool reflOK = r != nullptr ? Reflects(f, r->GetEmissionWL()) : Reflects(f, laserWL(t));
      const bool transOK = t != nullptr ? !Reflects(f, t->GetEmissionWL()) : !Reflects(f, laserWL(r));
      LogDebug(GUILogSource(), "Checked Filter " + f->FilterName + " (TBaseFilter) Refl: " +
                                   BoolText(reflOK) + " Trans: " + BoolText(transOK));
      if (reflOK && transOK) {
        Idx = pos;
        break;
      }
      // With a single channel, a filter that sends the emission the right way but fails the laser
      // test is kept as second best while the search goes on. With two channels there is no such
      // fallback.
      if ((reflOK && t == nullptr) || (transOK && r == nullptr))
        if (remembered < 0 || Texts.LastRemembered) remembered = pos;
    }
    if (Idx < 0) Idx = remembered;
    if (Idx >= 0)
      LogInfo(GUILogSource(), std::string(Texts.Best) + NameAt(*Wheel, Idx));
    else
      LogError(GUILogSource(), Texts.NoBest);
    LogDebug(GUILogSource(), Texts.Done);
  };

  pair(FWheels.BS12, 1, 2,
       {"Beamsplitter12 not found", "BS12 use Refl: ", "ignore Beamsplitter12, not needed",
        "Best filter for BeamSplitter12 found: ", "no best filter found for Beamsplitter12", "BS 12 done",
        true, false},
       BS12Idx, usedBS12);
  pair(FWheels.BS34, 3, 4,
       {"Beamsplitter34 not found", "In use Refl: ", "ignore Beamsplitter34, not needed",
        "Best filter for BeamSplitter34 found: ", "no best filter found for Beamsplitter34", "BS 34 done",
        false, true},
       BS34Idx, usedBS34);

  auto isPolariser = [](const TBaseFilter& F) {
    return dynamic_cast<const TPolarizationParam*>(FirstParam(&F)) != nullptr;
  };
  // In anisotropy mode the polariser goes into the 1234 wheel and the wavelength choice for BS12
  // stands. Without a polariser the index stays -1, which fails the choice only when both pairs
  // are used.
  if (FWheels.BS1234 && FMode == vmAnisotropy) {
    LogDebug(GUILogSource(),
             "Beamsplitter_1_2_3_4 is available and anisotropy enabled, search for Anisotropy Filter");
    BS1234Idx = FirstPosition(*FWheels.BS1234, isPolariser);
    if (BS1234Idx >= 0)
      LogInfo(GUILogSource(),
              "Polarization filter for Beamsplitter_1_2_3_4 found: " + NameAt(*FWheels.BS1234, BS1234Idx));
  } else if (FWheels.BS1234) {
    const TDeviceFilterList& wheel = *FWheels.BS1234;
    // A wavelength-selective splitter makes sense only with channels on both sides. FCS skips this
    // search and goes straight to the reflectance search below.
    if (usedBS12 && usedBS34 && FMode != vmFCS) {
      LogDebug(GUILogSource(),
               "Beamsplitter_1_2_3_4 is available, both sides are in use search for WL selective");
      const TVirtualChannel* transmitted[] = {ChannelOnDetector(1), ChannelOnDetector(2)};
      const TVirtualChannel* reflected[] = {ChannelOnDetector(3), ChannelOnDetector(4)};
      BS1234Idx = FirstPosition(wheel, [&](const TBaseFilter& F) {
        // Plain reflectors are left to the percentage search, which runs only if no selective
        // filter fits.
        if (FirstReflector(&F) != nullptr) return false;
        bool reflOK = true, transOK = true;
        // Detectors without a channel put no condition on the filter.
        for (const TVirtualChannel* v : reflected)
          if (v != nullptr) reflOK = reflOK && Reflects(&F, v->GetEmissionWL());
        for (const TVirtualChannel* v : transmitted)
          if (v != nullptr) transOK = transOK && !Reflects(&F, v->GetEmissionWL());
        LogDebug(GUILogSource(), "Checked Filter " + F.FilterName + " (TBaseFilter) Refl: " +
                                     BoolText(reflOK) + " Trans: " + BoolText(transOK));
        return reflOK && transOK;
      });
    }
    if (BS1234Idx < 0) {
      // Detectors 1 and 2 sit on the transmitted side, so only that pair in use asks for 0 percent
      // reflection, only 3 and 4 for 100, and both or neither for 50.
      const int32_t target = usedBS12 && !usedBS34 ? 0 : usedBS34 && !usedBS12 ? 100 : 50;
      LogDebug(GUILogSource(), "Beamsplitter_1_2_3_4 is available, search for the reflection of " +
                                   std::to_string(target) + " 12: " + BoolText(usedBS12) +
                                   " 34: " + BoolText(usedBS34));
      BS1234Idx = FirstPosition(wheel, [&](const TBaseFilter& F) {
        const TReflectorParam* refl = FirstReflector(&F);
        return refl != nullptr && Percent(refl->Reflected) == target;
      });
      if (BS1234Idx >= 0)
        LogInfo(GUILogSource(), "Best filter for Beamsplitter_1_2_3_4 found: " + NameAt(wheel, BS1234Idx));
    }
    LogDebug(GUILogSource(), "BS 12_34 done");
  } else {
    LogDebug(GUILogSource(), "no BS 12_34 found");
    if (FMode == vmAnisotropy && FWheels.BS12) {
      LogDebug(GUILogSource(), "Beamsplitter_1_2 is available, search for Anisotropy Filter");
      const int32_t pos = FirstPosition(*FWheels.BS12, isPolariser);
      // The polariser replaces the position that pair chose for BS12; without one that choice is
      // kept.
      if (pos >= 0) {
        BS12Idx = pos;
        LogInfo(GUILogSource(),
                "Polarization filter for Beamsplitter_1_2 found: " + NameAt(*FWheels.BS12, pos));
      }
    }
  }
  LogDebug(GUILogSource(), "after BS12_34 part (and anisotropy setting)");

  // An auxiliary wheel goes to its first position whose first parameter passes.
  auto auxiliary = [](const std::optional<TDeviceFilterList>& Wheel, const std::string& Search, auto&& Test,
                      const std::string& Best, const std::string& Missing) {
    // An absent wheel is normal and gives -1 silently; only a wheel that lacks the wanted position
    // is worth a warning.
    if (!Wheel) return -1;
    LogDebug(GUILogSource(), Search);
    const int32_t pos = FirstPosition(*Wheel, Test);
    if (pos >= 0)
      LogInfo(GUILogSource(), Best + NameAt(*Wheel, pos));
    else
      LogWarn(GUILogSource(), Missing);
    return pos;
  };
  auto open = [](const TBaseFilter& F) {
    const TReflectorParam* refl = FirstReflector(&F);
    return refl != nullptr && Percent(refl->Transmitted) == 100;
  };
  auto mirror = [](const TBaseFilter& F) {
    const TReflectorParam* refl = FirstReflector(&F);
    return refl != nullptr && Percent(refl->Reflected) == 100;
  };
  const bool ism = FMode == vmISM;
  BS123456Idx = auxiliary(
      FWheels.BS123456,
      ism ? "Filter BS 123456 found check for mirror position"
          : "Filter BS 123456 found check for empty position",
      [&](const TBaseFilter& F) { return ism ? mirror(F) : open(F); },
      "Best filter for Beamsplitter_1_2_3_4_5_6 found: ",
      "Warning 1234_56 Beamsplitter found but no empty/mirror position found");
  // Outside ISM mode the 56 wheel is not searched and BS56Idx keeps its -1.
  if (ism)
    BS56Idx = auxiliary(FWheels.BS56, "Filter BS 56 found check for empty position", open,
                        "Best filter for Beamsplitter_5_6 found: ",
                        "Warning ISM Mode and 5_6 Beamsplitter found but no empty position found");
  BSExitIdx = auxiliary(FWheels.Exit, "Filter BS Exit found check for empty position", open,
                        "Best filter for Beamsplitter_Exit found: ",
                        "Warning Exit port Beamsplitter found but no empty position found");
  EmFilterIdx = auxiliary(
      FWheels.Emission, "Emissopn Filter found check for empty position",
      [](const TBaseFilter& F) {
        // Rounding lets an optical density below 0.5 count as open: 0.3 gives 0, while 0.5 gives
        // 1.
        const auto* od = dynamic_cast<const TODParam*>(FirstParam(&F));
        return od != nullptr && std::lround(double{od->ODValue}) == 0;
      },
      "Best filter for Emission found: ", "Warning Emission Filter found but no empty position found");

  LogDebug(GUILogSource(), "BS selection end");
  // Only splitters between used detectors can fail the choice; auxiliary wheels just warn.
  // FLastError is written on failure and left untouched on success.
  const bool failed =
      (usedBS12 && BS12Idx < 0) || (usedBS34 && BS34Idx < 0) || (usedBS12 && usedBS34 && BS1234Idx < 0);
  if (failed) FLastError = "Cannot find suitable beam splitter for this setup.";
  LogDebug(GUILogSource(), "Beamsplitter selection is done.");
  return !failed;
}

}  // namespace vsk
