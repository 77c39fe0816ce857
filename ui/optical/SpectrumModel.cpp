/*
 * Works out the wavelength window and polarisation mark of a detector by passing a flat spectrum
 * through the elements on its path. GetDetectorRange reads each wheel's position, looks up the
 * filter there and hands one local TSetting to EvaluateFilter and EvaluateBeamsplitter, which
 * change it in place. Blocked light is divided, not zeroed, so the window is read from the
 * wavelengths that stay strongest. The order of the elements matters for polarisation, because the
 * mark left by one splitter is compared by the next.
 */
#include "ui/optical/SpectrumModel.h"

#include <algorithm>
#include <cmath>

#include "foundation/DVDCImport.h"

namespace vsk {

namespace {

constexpr double kBlock = 1000;  // what "attenuate" divides by

// An untouched value of 1,000,000 drops to 1000 after one blocking element and to 1 after two, so
// a single one already takes it below the 9999 limit in GetDetectorRange.
void AttenuateIf(TSetting& s, auto&& Blocked) {
  for (int32_t i = 0; i <= kSpectrumMaxWL; ++i)
    if (Blocked(i))
      s.WLs[static_cast<size_t>(i)] = static_cast<float>(double{s.WLs[static_cast<size_t>(i)]} / kBlock);
}

void Scale(TSetting& s, double Factor) {
  for (float& v : s.WLs) v = static_cast<float>(double{v} * Factor);
}

float ToNm(double Metres) {
  return static_cast<float>(Metres * 1e9);
}

struct TBand {
  float Lo, Hi;
};
// The catalogue holds metres while the spectrum is indexed in nanometres: a centre of 525e-9 and a
// width of 50e-9 give about 500 to 550.
TBand BandOf(const TWLBand& b) {
  return {ToNm(double{b.CenterWL} - double{b.Width} / 2), ToNm(double{b.CenterWL} + double{b.Width} / 2)};
}

}  // namespace

void EvaluateFilter(const TBaseFilter* Filter, TSetting& Setting) {
  if (Filter == nullptr) return;
  for (const auto& param : Filter->Params) {
    const TFilterParam* p = param.get();
    if (const auto* band = dynamic_cast<const TWLBand*>(p)) {
      const TBand b = BandOf(*band);
      AttenuateIf(Setting, [&](int32_t i) { return !(b.Lo <= i && i <= b.Hi); });
    } else if (const auto* lp = dynamic_cast<const TLongPass*>(p)) {
      const float edge = ToNm(lp->EdgeWL);
      AttenuateIf(Setting, [&](int32_t i) { return i < edge; });
    } else if (const auto* sp = dynamic_cast<const TShortPass*>(p)) {
      const float edge = ToNm(sp->EdgeWL);
      AttenuateIf(Setting, [&](int32_t i) { return i > edge; });
    } else if (const auto* od = dynamic_cast<const TODParam*>(p)) {
      // Base 2 on purpose: the catalogue's OD values are meant so.
      Scale(Setting, 1.0 / std::pow(2.0, double{od->ODValue}));
    }
  }
}

void EvaluateBeamsplitter(const TBaseFilter* Filter, TSetting& Setting, bool Reflected) {
  if (Filter == nullptr) return;
  for (const auto& param : Filter->Params) {
    const TFilterParam* p = param.get();
    if (const auto* band = dynamic_cast<const TWLBand*>(p)) {
      const TBand b = BandOf(*band);
      // A splitter's band is the part it reflects, the opposite of the band of a transmission
      // filter. With 500 to 550, light at 520 is kept on the reflected side and blocked on the
      // transmitted side.
      AttenuateIf(Setting, [&](int32_t i) { return (b.Lo <= i && i <= b.Hi) != Reflected; });
    } else if (const auto* lp = dynamic_cast<const TLongPass*>(p)) {
      const float edge = ToNm(lp->EdgeWL);
      AttenuateIf(Setting, [&](int32_t i) { return Reflected ? i > edge : i < edge; });
    } else if (const auto* sp = dynamic_cast<const TShortPass*>(p)) {
      const float edge = ToNm(sp->EdgeWL);
      AttenuateIf(Setting, [&](int32_t i) { return Reflected ? i < edge : i > edge; });
    } else if (const auto* edgeParam = dynamic_cast<const TEdgeParam*>(p)) {
      const float edge = ToNm(edgeParam->EdgeWL);
      AttenuateIf(Setting, [&](int32_t i) { return i < edge; });
    } else if (const auto* refl = dynamic_cast<const TReflectorParam*>(p)) {
      const float factor = Reflected ? refl->Reflected : refl->Transmitted;
      Scale(Setting, factor);
      if (std::nearbyint(double{factor} * 100) == 50 && Setting.Pol == pNone) Setting.Pol = pSplit;
    } else if (dynamic_cast<const TPolarizationParam*>(p) != nullptr) {
      // Light that already carries the other side's mark is crossed and loses a factor of 1000.
      // The old mark has to be compared before the next line overwrites it.
      const bool crossed = Setting.Pol == (Reflected ? pVert : pParal);
      Setting.Pol = Reflected ? pParal : pVert;
      if (crossed) Scale(Setting, 1 / kBlock);
    }
  }
}

int32_t ReadWheelPosition(const std::string& Device, const std::string& Field) {
  // A position that really is -1 cannot be told from a failed read, so callers treat both as
  // unreadable.
  int32_t value = -1;
  if (DVDC_GetValueAsInt(Device, Field, -1, value) != 0) return -1;
  return value;
}

bool GetDetectorRange(const TDetectionWheels& Wheels, int32_t Det, int32_t Slot, TDetectorData& Data,
                      const TWheelPositionReader& Reader) {
  if (Det < 1 || Det > 8) return false;
  TSetting s;
  // The filter at the wheel's position (null for an empty or unknown one); false when the
  // position cannot be read. The list starts at the first index of the wheel's position names,
  // which need not be 0.
  auto filterAt = [&](const TDeviceFilterList& List, const TBaseFilter*& Filter) {
    const int32_t pos = Reader(List.DeviceName, List.FieldName);
    if (pos == -1) return false;
    // With a MinIndex of 1, position 3 selects entry 2. The 64-bit subtraction cannot overflow for
    // extreme positions.
    const int64_t index = int64_t{pos} - (List.FieldDesc != nullptr ? int64_t{List.FieldDesc->MinIndex} : 0);
    Filter = index >= 0 && static_cast<uint64_t>(index) < List.FilterList.size()
                 ? List.FilterList[static_cast<size_t>(index)]
                 : nullptr;
    return true;
  };
  auto splitter = [&](const std::optional<TDeviceFilterList>& List, bool Reflected) {
    const TBaseFilter* f = nullptr;
    // A splitter wheel that is absent counts as no element and lets the light pass unchanged; one
    // that exists but cannot be read ends the calculation.
    if (!List) return true;
    if (!filterAt(*List, f)) return false;
    EvaluateBeamsplitter(f, s, Reflected);
    return true;
  };

  if (Slot >= 1 && Slot <= 6 && Det != 7 && Det != 8) {
    const auto& own = Wheels.DetectorFilter[static_cast<size_t>(Slot - 1)];
    const TBaseFilter* f = nullptr;
    if (!own || !filterAt(*own, f)) return false;
    EvaluateFilter(f, s);
  }
  // Each detector takes one side of every splitter on its path. Detector 3 uses the reflected
  // sides of BS34 and BS1234 and the transmitted side of BS123456; detector 7 uses the reflected
  // sides of BS123456 and Exit and skips the rest.
  if ((Det == 1 || Det == 2) && !splitter(Wheels.BS12, Det == 1)) return false;
  if ((Det == 3 || Det == 4) && !splitter(Wheels.BS34, Det == 3)) return false;
  if ((Det == 5 || Det == 6) && !splitter(Wheels.BS56, Det == 5)) return false;
  if (Det <= 4 && !splitter(Wheels.BS1234, Det >= 3)) return false;
  if (!splitter(Wheels.BS123456, Det >= 5)) return false;
  if (Det >= 5 && !splitter(Wheels.Exit, Det >= 7)) return false;
  if (Wheels.Emission) {
    const TBaseFilter* f = nullptr;
    if (!filterAt(*Wheels.Emission, f)) return false;
    EvaluateFilter(f, s);
  }

  // Data is first written here, after the last step that can fail, so a false result leaves it as
  // it was.
  Data.Pol = s.Pol;
  Data.MinWL = -1;
  Data.MaxWL = -1;
  const float m = *std::max_element(s.WLs.begin(), s.WLs.end());
  // Uniform losses count too: an OD value of 6 leaves 15625 and still gives a window, 7 leaves
  // about 7812 and gives none. The limits are the first and last wavelength within 1 of the
  // maximum, so a blocked gap between them does not show.
  if (m > 9999)
    for (int32_t i = 0; i <= kSpectrumMaxWL; ++i)
      if (s.WLs[static_cast<size_t>(i)] > m - 1) {
        if (Data.MinWL < 0) Data.MinWL = static_cast<float>(i);
        Data.MaxWL = static_cast<float>(i);
      }
  return true;
}

}  // namespace vsk
