#pragma once
// An FLCS filter computed by the correlator as a run computes it, and the check that curves
// stored from it hold it whole once read back from their files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "liveview/online/OnlineCorrelator.h"

namespace vsk::test {

// A 2 ns decay over 1000 bins of 20 ps, half of the photons a flat background, in the
// correlator's histogram; the correlator then computes its filter (995 weights).
inline std::shared_ptr<const std::vector<int32_t>> PlantFLCSFilter(TOnlineFCSResult& Ofr) {
  const double photons = 2e6, bins = 1000, tau = 100, background = photons / 2 / bins;
  for (size_t i = 0; i < 1000; ++i)
    Ofr.OverAllHistogram[i] = static_cast<int32_t>(std::lround(
        background + photons / 2 * (std::exp(-static_cast<double>(i) / tau) - std::exp(-(i + 1.0) / tau))));
  EXPECT_TRUE(Ofr.CalcFLCSFilters(0, 100));
  EXPECT_EQ(Ofr.FLCSState(), onlinefcs::fsFLCS);
  return Ofr.Filter();
}

// Saves the curves, frees the catalog's objects and reads each curve back from its file: each
// holds the filter (its length and every weight) and the background, and tells no damage.
// Pointers to the catalog's objects are no longer valid afterwards.
inline void ExpectCurvesHoldTheFilter(TVMRCatalog* Catalog, const std::vector<TVMRFCSCurve*>& Curves,
                                      const std::vector<int32_t>& Filter, int64_t Background) {
  std::vector<std::pair<TGUID, std::string>> stored;
  for (TVMRFCSCurve* c : Curves) {
    ASSERT_TRUE(c->SaveToFile()) << c->LastError();
    stored.emplace_back(c->GUID(), c->Name());
  }
  Catalog->UnloadAllVMRObjects();
  for (const auto& [guid, name] : stored) {
    SCOPED_TRACE(name);
    auto* c = Catalog->GetVMRObjectAs<TVMRFCSCurve>(guid);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->LoadFromFile()) << c->LastError();
    EXPECT_EQ(c->GetDamage(), "");
    EXPECT_TRUE(c->UseFLCSBkgr());
    EXPECT_EQ(c->FLCSBkgr(), Background);
    ASSERT_EQ(c->BGFilterLength(), static_cast<int32_t>(Filter.size()));
    int32_t differing = 0;
    for (size_t i = 0; i < Filter.size(); ++i)
      if (c->GetBGFilterPoint(static_cast<int32_t>(i)) != Filter[i]) ++differing;
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace vsk::test
