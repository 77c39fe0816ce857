#include "ui/optical/SpectrumModel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vsk {
namespace {

// Catalogue entries built in place of "FilterList.xml".
class Filters {
 public:
  // Takes nanometres and stores metres. Band(525, 50) reaches from 500 to 550 nm, half the width
  // on each side.
  TBaseFilter* Band(double CenterNm, double WidthNm) {
    auto p = std::make_unique<TWLBand>();
    p->CenterWL = static_cast<float>(CenterNm * 1e-9);
    p->Width = static_cast<float>(WidthNm * 1e-9);
    return Add(std::move(p));
  }
  // TEdge has to derive from TFilterParam and have an EdgeWL, as TLongPass and TShortPass do.
  template <class TEdge>
  TBaseFilter* Edge(double EdgeNm) {
    auto p = std::make_unique<TEdge>();
    p->EdgeWL = static_cast<float>(EdgeNm * 1e-9);
    return Add(std::move(p));
  }
  TBaseFilter* OD(float Value) {
    auto p = std::make_unique<TODParam>();
    p->ODValue = Value;
    return Add(std::move(p));
  }
  TBaseFilter* Reflector(float R, float T) {
    auto p = std::make_unique<TReflectorParam>();
    p->Reflected = R;
    p->Transmitted = T;
    return Add(std::move(p));
  }
  TBaseFilter* Polariser() { return Add(std::make_unique<TPolarizationParam>()); }
  // One filter with the parameters of both, in order.
  TBaseFilter* Both(TBaseFilter* A, TBaseFilter* B) {
    // Parameters are owned by unique_ptr and must be moved. B stays in the catalogue without
    // parameters, and A and B have to be different filters.
    for (auto& p : B->Params) A->Params.push_back(std::move(p));
    B->Params.clear();
    return A;
  }

 private:
  // The catalogue owns each filter on the heap, so returned pointers stay valid while FAll grows
  // and until the Filters object is destroyed.
  TBaseFilter* Add(std::unique_ptr<TFilterParam> P) {
    auto f = std::make_unique<TBaseFilter>();
    f->Params.push_back(std::move(P));
    FAll.push_back(std::move(f));
    return FAll.back().get();
  }
  std::vector<std::unique_ptr<TBaseFilter>> FAll;
};

// The index in the list is the wheel position, and nullptr stands for a position without a filter.
TDeviceFilterList Wheel(const std::string& Device, std::vector<TBaseFilter*> Positions) {
  TDeviceFilterList l;
  l.DeviceName = Device;
  l.FieldName = "Position";
  l.FilterList = std::move(Positions);
  return l;
}

// Positions per device; a device not listed reads as position 0.
struct Positions {
  std::map<std::string, int32_t> Of;
  // The reader captures this object by pointer: it must not outlive it, and it sees positions
  // changed after it was made.
  TWheelPositionReader Reader() const {
    return [this](const std::string& d, const std::string&) {
      auto it = Of.find(d);
      return it == Of.end() ? 0 : it->second;
    };
  }
};

// The spectrum has one sample per nanometre, indexed by the wavelength itself.
float At(const TSetting& s, int nm) {
  return s.WLs[static_cast<size_t>(nm)];
}

TEST(SpectrumFilter, TransmissionElements) {
  Filters f;
  // A new setting starts at 1e6 for the wavelengths probed here, and every evaluation below
  // multiplies into the same one. Blocking costs a factor of 1000, so 499 nm falls to 1e3 at the
  // band and to 1 at the long-pass.
  TSetting s;
  EvaluateFilter(f.Band(525, 50), s);
  EXPECT_EQ(At(s, 501), 1e6f);
  EXPECT_EQ(At(s, 549), 1e6f);
  EXPECT_EQ(At(s, 499), 1e3f);
  EXPECT_EQ(At(s, 551), 1e3f);
  EvaluateFilter(f.Edge<TLongPass>(530), s);
  EXPECT_EQ(At(s, 529), 1e3f);
  EXPECT_EQ(At(s, 531), 1e6f);
  EXPECT_EQ(At(s, 499), 1.0f);  // outside the band and below the edge
  EvaluateFilter(f.Edge<TShortPass>(540), s);
  EXPECT_EQ(At(s, 539), 1e6f);
  EXPECT_EQ(At(s, 541), 1e3f);
  EvaluateFilter(f.OD(3), s);  // base 2: divides by 8
  // 535 nm passes the band and both edges undiminished, so only the density counts: 1e6 / 8 =
  // 125000.
  EXPECT_EQ(At(s, 535), 125000.0f);
  EvaluateFilter(f.Reflector(0.5f, 0.5f), s);  // no effect on a filter
  EvaluateFilter(nullptr, s);
  EXPECT_EQ(At(s, 535), 125000.0f);
  EXPECT_EQ(s.Pol, pNone);
}

// The probes sit right on the edges. At 560 nm an edge filter passes light on both of its sides,
// whereas the band 490 to 510 reflects its own edge, so 510 is blocked in transmission and 511
// passes.
TEST(SpectrumBeamsplitter, SidesOfEdgesAndBands) {
  Filters f;
  struct Case {
    const char* Name;
    TBaseFilter* Filter;
    bool Reflected;
    int Passes, Blocked;
  } cases[] = {
      {"long-pass reflected", f.Edge<TLongPass>(560), true, 560, 561},
      {"long-pass transmitted", f.Edge<TLongPass>(560), false, 560, 559},
      {"short-pass reflected", f.Edge<TShortPass>(560), true, 560, 559},
      {"short-pass transmitted", f.Edge<TShortPass>(560), false, 560, 561},
      {"band reflected", f.Band(500, 20), true, 510, 511},
      {"band transmitted", f.Band(500, 20), false, 511, 510},
  };
  for (const Case& c : cases) {
    // A new setting for each case, since losses would otherwise add up from one to the next.
    TSetting s;
    EvaluateBeamsplitter(c.Filter, s, c.Reflected);
    EXPECT_EQ(At(s, c.Passes), 1e6f) << c.Name;
    EXPECT_EQ(At(s, c.Blocked), 1e3f) << c.Name;
  }
}

TEST(SpectrumBeamsplitter, ReflectorsAndPolarisers) {
  Filters f;
  TSetting s;
  EvaluateBeamsplitter(f.Reflector(0.5f, 0.5f), s, true);
  EXPECT_EQ(At(s, 600), 5e5f);
  EXPECT_EQ(s.Pol, pSplit);
  // The second splitter acts on what the first left: 5e5 times 0.5 is 2.5e5.
  EvaluateBeamsplitter(f.Reflector(0.5f, 0.5f), s, false);
  EXPECT_EQ(At(s, 600), 2.5e5f);
  EXPECT_EQ(s.Pol, pSplit);

  TSetting p;
  EvaluateBeamsplitter(f.Polariser(), p, false);
  EXPECT_EQ(p.Pol, pVert);
  EXPECT_EQ(At(p, 600), 1e6f);
  // The light is already vertical and reflection asks for parallel, which costs the factor 1000.
  // Pol then names the last polariser passed, not the first.
  EvaluateBeamsplitter(f.Polariser(), p, true);  // crossed
  EXPECT_EQ(p.Pol, pParal);
  EXPECT_EQ(At(p, 600), 1e3f);

  TSetting r;
  EvaluateBeamsplitter(f.Reflector(0.9f, 0.1f), r, false);
  // Only the even splitter above marks the light as split; 0.9 to 0.1 leaves the polarisation
  // unset.
  EXPECT_EQ(r.Pol, pNone);
}

// Starts from six detector wheels with one empty position each and no splitters, so a test adds
// just the elements it is about. The odd starting values in data make it visible whether a call
// wrote to it.
class DetectorRange : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 6; ++i)
      w.DetectorFilter[static_cast<size_t>(i)] = Wheel("Filter" + std::to_string(i + 1), {nullptr});
  }
  bool Range(int Det, int Slot) { return GetDetectorRange(w, Det, Slot, data, pos.Reader()); }
  Filters f;
  TDetectionWheels w;
  Positions pos;
  TDetectorData data{123, 456, pVert};
};

TEST_F(DetectorRange, EmptyPathPassesEverything) {
  // Splitter, emission and exit wheels that are not set count as absent from the path, not as
  // errors.
  ASSERT_TRUE(Range(1, 1));
  EXPECT_EQ(data.MinWL, 0);
  EXPECT_EQ(data.MaxWL, 2000);
  EXPECT_EQ(data.Pol, pNone);
}

TEST_F(DetectorRange, FailuresLeaveTheDataUntouched) {
  EXPECT_FALSE(Range(0, 1));
  EXPECT_FALSE(Range(9, 1));
  // Unlike a splitter, the detector's own wheel is required. Slot 3 uses index 2.
  w.DetectorFilter[2].reset();
  EXPECT_FALSE(Range(3, 3));  // its own wheel is missing
  // A reading of -1 means the position is unknown, and the whole call fails.
  pos.Of["Filter1"] = -1;
  EXPECT_FALSE(Range(1, 1));
  // Back to position 0, so that the next failure can only come from the emission wheel.
  pos.Of.erase("Filter1");
  w.Emission = Wheel("Emission", {nullptr});
  pos.Of["Emission"] = -1;
  EXPECT_FALSE(Range(2, 1));
  EXPECT_EQ(data.MinWL, 123);
  EXPECT_EQ(data.MaxWL, 456);
}

TEST_F(DetectorRange, SplittersOnEachDetectorsPath) {
  // Long-pass dichroics: short wavelengths reflected, long ones transmitted.
  w.BS123456 = Wheel("BS123456", {f.Edge<TLongPass>(500)});
  w.BS1234 = Wheel("BS1234", {f.Edge<TLongPass>(600)});
  w.BS12 = Wheel("BS12", {f.Edge<TLongPass>(700)});
  w.Exit = Wheel("Exit", {f.Edge<TLongPass>(400)});
  w.DetectorFilter[0] = Wheel("Filter1", {nullptr, f.Band(650, 40)});
  w.Emission = Wheel("Emission", {f.Edge<TShortPass>(1500)});
  // Slot 2 selects a wheel whose single position is empty, so the splitters and the emission
  // filter alone set these limits.
  struct Case {
    int Det, Slot;
    float Min, Max;
  } cases[] = {
      {1, 2, 600, 700},   // transmitted at BS123456 and BS1234, reflected at BS12
      {2, 2, 700, 1500},  // transmitted at BS12, up to the emission short-pass
      {3, 2, 500, 600},   // reflected at BS1234
      {5, 2, 400, 500},   // reflected at BS123456, transmitted at the exit port
      {7, 1, 0, 400},     // reflected at both; its slot is never evaluated
      {8, 6, 0, 400},
  };
  for (const Case& c : cases) {
    TDetectorData d;
    ASSERT_TRUE(GetDetectorRange(w, c.Det, c.Slot, d, pos.Reader())) << c.Det;
    EXPECT_EQ(d.MinWL, c.Min) << c.Det;
    EXPECT_EQ(d.MaxWL, c.Max) << c.Det;
  }
  pos.Of["Filter1"] = 1;  // band 630..670 in front of detector 1
  ASSERT_TRUE(Range(1, 1));
  EXPECT_EQ(data.MinWL, 630);
  EXPECT_EQ(data.MaxWL, 670);
  // A position past the end of the wheel is treated as empty, in contrast to -1, which fails.
  pos.Of["Filter1"] = 7;  // outside the wheel: no filter
  ASSERT_TRUE(Range(1, 1));
  EXPECT_EQ(data.MinWL, 600);
  EXPECT_EQ(data.MaxWL, 700);
}

TEST_F(DetectorRange, CrossedPolarisersBlockEverything) {
  w.BS1234 = Wheel("BS1234", {f.Polariser()});
  w.BS123456 = Wheel("BS123456", {f.Both(f.Reflector(0.5f, 0.5f), f.Polariser())});
  ASSERT_TRUE(Range(1, 1));  // transmitted at both: not crossed
  EXPECT_EQ(data.Pol, pVert);
  EXPECT_EQ(data.MinWL, 0);
  // The path is followed from the detector back towards the sample, so the splitter nearest the
  // detector is evaluated first and the last one sets Pol.
  ASSERT_TRUE(Range(3, 3));  // reflected (parallel), then transmitted: crossed
  EXPECT_EQ(data.Pol, pVert);
  // A fully blocked path is still a successful result, marked by -1 in both limits.
  EXPECT_EQ(data.MinWL, -1);
  EXPECT_EQ(data.MaxWL, -1);
  pos.Of["BS123456"] = 0;
  w.BS1234.reset();
  ASSERT_TRUE(Range(5, 5));  // split at the reflector, then the polariser's reflected side
  EXPECT_EQ(data.Pol, pParal);
  // The reflector halves the light at every wavelength, but that loss does not narrow the range.
  EXPECT_EQ(data.MaxWL, 2000);
}

}  // namespace
}  // namespace vsk
