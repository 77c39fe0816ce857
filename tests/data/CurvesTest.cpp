/*
 * Checks the curve classes by what survives a save and a reread. A typical test fills an object of
 * the fixture's catalog, lets Reopen save it, free the catalog's objects and fetch the stored one,
 * and then compares what the accessors return. Tests of damaged or older files change the stored
 * header between the unloading and the next fetch. Unloading frees the objects, so the GUID and
 * path needed afterwards are copied out first. Several accessors load the object on first use, so
 * the order of the checks can matter.
 */
#include "data/VMRCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"
#include "tests/data/PhotonFiles.h"

namespace vsk {
namespace {

// A fit parameter with the given identifier, changed by `set`.
std::unique_ptr<TFitParam> MakeParam(std::string ident, const std::function<void(TFitParam&)>& set = {}) {
  auto p = std::make_unique<TFitParam>();
  p->Ident = std::move(ident);
  // `set` runs after the identifier is in place, so it may overwrite any field; without a function
  // the parameter keeps its other defaults.
  if (set) set(*p);
  return p;
}

using CurvesTest = test::StoredObjectFixture;

// The extremes are kept beside the values: setting a point can widen them, but narrowing them
// takes ResetMinMax.
TEST_F(CurvesTest, MinimumAndMaximumFollowTheValues) {
  auto* curve = Catalog->NewObject<TVMRCurve>();
  EXPECT_EQ(curve->Color(), 0x008000u);
  const double values[] = {3, 1, 2};
  // Start 0 and step 0.5 give the x values 0, 0.5 and 1, hence 1.0 at index 2.
  curve->SetCurve(0, 0.5, values);
  EXPECT_EQ(curve->GetXPoint(2), 1.0);
  EXPECT_EQ(curve->MinValue(), 1);
  EXPECT_EQ(curve->MaxValue(), 3);
  // The values are now 0, 1, 2. The minimum follows down to 0, while the maximum stays at 3, which
  // no point holds any longer, until the reset finds 2.
  curve->SetCurvePoint(0, 0);
  EXPECT_EQ(curve->MinValue(), 0);
  EXPECT_EQ(curve->MaxValue(), 3);
  curve->ResetMinMax();
  EXPECT_EQ(curve->MaxValue(), 2);
  // Three points allow the indices 0 to 2; reading outside them gives NaN rather than an error.
  EXPECT_TRUE(std::isnan(curve->GetCurvePoint(3)));
  EXPECT_TRUE(std::isnan(curve->GetXPoint(-1)));
  curve->SetCurvePoint(7, 1);  // ignored

  const double x[] = {1, 2, 3, 4, 5};
  // With five x and three y values the shorter array decides, so the curve has three points.
  curve->SetCurve(x, values);
  EXPECT_EQ(curve->NumPoints(), 3);
  // A longer x axis lengthens the curve to five points; the y values already there stay and the
  // new ones are 0.
  curve->SetXAxis(x);
  EXPECT_EQ(curve->NumPoints(), 5);
  EXPECT_EQ(curve->GetCurvePoint(2), 2);
  EXPECT_EQ(curve->GetCurvePoint(4), 0);
}

// A stored bin width counts only while smart binning is on. Without it every bin asked for here is
// 1 wide, even index 10 of a three-point curve; with it index 1 gives the stored 4, and index 3,
// just past the end, gives 0 and not NaN.
TEST_F(CurvesTest, DecayBinWidthsDependOnSmartBinning) {
  auto* decay = Catalog->NewObject<TVMRTCSPCCurve>();
  decay->SetNumPoints(3);
  decay->SetBinningPoint(1, 4);
  EXPECT_EQ(decay->GetBinWidthPoint(1), 1);
  EXPECT_EQ(decay->GetBinWidthPoint(10), 1);
  decay->SetIsSmartBinned(true);
  EXPECT_EQ(decay->GetBinWidthPoint(1), 4);
  EXPECT_EQ(decay->GetBinWidthPoint(3), 0);
  EXPECT_EQ(decay->Channels(), TChannelSet());
  EXPECT_EQ(decay->Resolution(), 0);
}

TEST_F(CurvesTest, BackgroundFilterSwitchesItselfOn) {
  auto* fcs = Catalog->NewObject<TVMRFCSCurve>();
  const double values[] = {1, 2};
  fcs->SetCurve(0, 1, values);
  EXPECT_FALSE(fcs->UseFLCSBkgr());
  // Setting a filter point has the side effect of turning the filter on; setting the curve before
  // it did not.
  fcs->SetBGFilterPoint(1, 0.5);
  EXPECT_TRUE(fcs->UseFLCSBkgr());
  auto* reread = Reopen<TVMRFCSCurve>(fcs);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->GetBGFilterPoint(1), 0.5);
  EXPECT_NE(reread->HeaderEntries()->GetEntryByName("FilterBGcorr", -1), nullptr);
}

// The filter has one weight per TCSPC bin: shorter or longer than the curve, it reads back whole.
TEST_F(CurvesTest, ABackgroundFilterKeepsItsOwnLength) {
  // The curve has three points, so lengths 1 and 5 cover a filter shorter and one longer than it.
  for (const std::vector<double>& filter : {std::vector<double>{0.25}, std::vector<double>{0.25, -1, 0, 8, 1e-3}}) {
    SCOPED_TRACE(filter.size());
    auto* fcs = Catalog->NewObject<TVMRFCSCurve>();
    const double values[] = {4, 3, 2};
    fcs->SetCurve(0, 1, values);
    fcs->SetBGFilter(filter);
    auto* reread = Reopen<TVMRFCSCurve>(fcs);
    ASSERT_TRUE(reread->LoadFromFile()) << reread->LastError();
    // An empty damage text means that the load had nothing to report as lost, so neither length is
    // taken for a broken array.
    EXPECT_EQ(reread->GetDamage(), "");
    EXPECT_TRUE(reread->UseFLCSBkgr());
    EXPECT_EQ(reread->NumPoints(), 3);
    ASSERT_EQ(reread->BGFilterLength(), static_cast<int32_t>(filter.size()));
    for (size_t i = 0; i < filter.size(); ++i) EXPECT_EQ(reread->GetBGFilterPoint(static_cast<int32_t>(i)), filter[i]);
    // The end of the range is the filter's own length, not the curve's: index 1 of the short
    // filter is already NaN although the curve has three points.
    EXPECT_TRUE(std::isnan(reread->GetBGFilterPoint(static_cast<int32_t>(filter.size()))));
    Catalog->UnloadAllVMRObjects();
  }
}

// An empty background filter on a curve with points (as the live views once stored it, switched
// on before the curve had points) is lost: the curve loads, the filter reads as zeros, the damage
// is told.
TEST_F(CurvesTest, AnEmptyBackgroundFilterLoadsTheCurveAndTellsIt) {
  auto* fcs = Catalog->NewObject<TVMRFCSCurve>();
  const double values[] = {4, 3, 2};
  fcs->SetCurve(0, 1, values);
  // Makes the save write a "FilterBGcorr" entry, which is then cut to no values below.
  fcs->SetBGFilterPoint(0, 0.25);
  ASSERT_TRUE(fcs->SaveToFile());
  const TGUID guid = fcs->GUID();
  const std::string path = fcs->FullPath();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(path, [&](THeaderEntries& h) { test::ShortenFloatArray(h, "FilterBGcorr", 0); }));
  auto* reread = Catalog->GetVMRObjectAs<TVMRFCSCurve>(guid);
  // The load succeeds despite the lost filter: a loss of this kind is told by GetDamage and does
  // not put the object into an error state.
  ASSERT_TRUE(reread->LoadFromFile()) << reread->LastError();
  EXPECT_EQ(reread->NumPoints(), 3);
  EXPECT_EQ(reread->GetCurvePoint(2), 2);
  EXPECT_EQ(reread->GetBGFilterPoint(0), 0.0);
  EXPECT_EQ(reread->GetBGFilterPoint(2), 0.0);
  EXPECT_EQ(reread->GetDamage(),
            "its FLCS background filter (\"FilterBGcorr\") holds 0 of its 3 points; the rest reads as zeros");
}

// A stored type number without a meaning here, such as 7, reads as fcsUnknown. It is written
// straight into the header entry, past any typed setter.
TEST_F(CurvesTest, UnknownCorrelationTypeStaysUnknown) {
  auto* fcs = Catalog->NewObject<TVMRFCSCurve>();
  fcs->SetParameter("FCSType", -1, htInt8, 7);
  auto* reread = Reopen<TVMRFCSCurve>(fcs);
  EXPECT_EQ(reread->FCSType(), fcsUnknown);
}

// A value array shorter than the stated length is a broken file: the load fails instead of
// giving zeros.
TEST_F(CurvesTest, ShortStoredArraysFailTheLoad) {
  // Make builds a sound object, Tag names the array entry to cut in its file, and Keep is how many
  // values the cut leaves.
  struct Case {
    const char* Name;
    std::function<TVMRObject*(TVMRCatalog&)> Make;
    const char* Tag;
    int64_t Keep;
  };
  // Gives a curve of any of the classes four points and hands it back with its own type, so that a
  // case can build its object in one expression. Each Keep for these four-point arrays is
  // therefore below 4.
  auto fitted = [](auto* curve) {
    const double values[] = {4, 3, 2, 1};
    curve->SetCurve(0, 1, values);
    return curve;
  };
  const Case cases[] = {
      {"curve y", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRCurve>()); }, "VMRCurveY", 2},
      {"curve x", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRCurve>()); }, "VMRCurveX", 0},
      {"bin widths", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRTCSPCCurve>()); }, "VMRBinWidth", 3},
      {"weights", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRFCSCurve>()); }, "VMRCurveWeight", 1},
      {"residuals", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRFittedCurve>()); },
       "VMRCurveResidual", 3},
      {"instrument response", [&](TVMRCatalog& c) { return fitted(c.NewObject<TVMRFittedCurveIRF>()); },
       "VMRCurveIRF", 2},
      {"single components",
       [&](TVMRCatalog& c) {
         auto* irf = fitted(c.NewObject<TVMRFittedCurveIRF>());
         irf->SetNumExponent(2);
         // Twelve values are three runs over the four points; keeping 11 leaves the array a single
         // value short.
         irf->SetNPSingComp(12);
         return irf;
       },
       "VMRCurveSingComp", 11},
      {"decay mask",
       [&](TVMRCatalog& c) {
         auto* container = c.NewObject<TVMRModelDataContainer>();
         // Three mask values are stored, and the case keeps two values of the entry "VMRCurveX",
         // the tag the curves use for their x values.
         const double mask[] = {1, 1, 0};
         container->SetDecayMask(mask);
         return container;
       },
       "VMRCurveX", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRObject* object = c.Make(*Catalog);
    ASSERT_TRUE(object->SaveToFile()) << object->LastError();
    // Both are copied now because the unloading below frees `object`.
    const TGUID guid = object->GUID();
    const std::string path = object->FullPath();
    Catalog->UnloadAllVMRObjects();
    ASSERT_TRUE(
        test::RewriteHeader(path, [&](THeaderEntries& h) { test::ShortenFloatArray(h, c.Tag, c.Keep); }));
    TVMRObject* reread = Catalog->GetVMRObject(guid);
    ASSERT_NE(reread, nullptr);
    // A failed load leaves the object in dsError with a message naming the short entry. Saving is
    // then refused, so a half-read object cannot replace its file.
    EXPECT_FALSE(reread->LoadFromFile());
    EXPECT_EQ(reread->DataStatus(), dsError);
    EXPECT_NE(reread->LastError().find(c.Tag), std::string::npos) << reread->LastError();
    EXPECT_FALSE(reread->SaveToFile());
  }
}

// A load that fails part way keeps what it had read. Without the mask it returns false, yet the
// residuals, Chi2 and the one fit parameter are there.
TEST_F(CurvesTest, MissingMaskFailsTheLoadButKeepsTheFit) {
  auto* fit = Catalog->NewObject<TVMRFittedCurve>();
  const double values[] = {1, 2};
  fit->SetCurve(0, 1, values);
  fit->SetResidualPoint(1, 0.5);
  fit->SetChi2(2);
  fit->SetFitParam("tau", MakeParam("tau", [](TFitParam& p) { p.Value = 3; }));
  ASSERT_TRUE(fit->SaveToFile());
  const TGUID guid = fit->GUID();
  const std::string path = fit->FullPath();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) { h.RemoveEntry("VMRCurveIRFMask", -1); }));
  auto* reread = Catalog->GetVMRObjectAs<TVMRFittedCurve>(guid);
  EXPECT_FALSE(reread->LoadFromFile());
  EXPECT_EQ(reread->GetResidualPoint(1), 0.5);
  EXPECT_EQ(reread->Chi2(), 2);
  EXPECT_EQ(reread->FitEntryCount(), 1);

  // Without residuals nothing after them is read.
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) { h.RemoveEntry("VMRCurveResidual", -1); }));
  // Frees the object read from the earlier header, so that the next fetch starts from the changed
  // file.
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRFittedCurve>(guid);
  EXPECT_FALSE(reread->LoadFromFile());
  // The parameter is still in the file, but the load stopped at the missing residuals, so the
  // count is 0 where it was 1 before.
  EXPECT_EQ(reread->FitEntryCount(), 0);
}

// Three parameters cover the rules of reading back: an OOm of 0 becomes 1, a limit needs its Has
// flag, and a parameter that is not fitted loses its limits.
TEST_F(CurvesTest, FitParametersReadBackWithTheirDefaultsAndLimits) {
  auto* fit = Catalog->NewObject<TVMRFittedCurve>();
  fit->SetNumPoints(1);
  fit->SetFitParam("zero oom", MakeParam("zero oom", [](TFitParam& p) { p.OOm = 0; }));
  fit->SetFitParam("fitted", MakeParam("fitted", [](TFitParam& p) {
                     p.ISFitted = p.HasLowerRange = true;
                     p.LowerRange = -1;
                     // An upper value without HasUpperRange: the 9 does not bring the flag back on
                     // rereading.
                     p.UpperRange = 9;
                   }));
  fit->SetFitParam("not fitted", MakeParam("not fitted", [](TFitParam& p) {
                     p.HasLowerRange = p.HasUpperRange = true;
                     p.LowerRange = 5;
                   }));
  // The curve has one point, so index 5 lies outside the mask; such a point counts as switched on.
  EXPECT_EQ(fit->GetMaskPoint(5), true);
  auto* reread = Reopen<TVMRFittedCurve>(fit);
  ASSERT_EQ(reread->FitEntryCount(), 3);
  EXPECT_EQ(reread->FitParam("zero oom")->OOm, 1);
  const TFitParam* fitted = reread->FitParam("fitted");
  EXPECT_TRUE(fitted->HasLowerRange);
  EXPECT_EQ(fitted->LowerRange, -1);
  EXPECT_FALSE(fitted->HasUpperRange);
  const TFitParam* notFitted = reread->FitParam("not fitted");
  EXPECT_FALSE(notFitted->HasLowerRange);
  EXPECT_FALSE(notFitted->HasUpperRange);
  EXPECT_TRUE(reread->IsCalculated() == false);

  // A parameter stored without "VMRFitIsFixed" is fixed when it was fitted.
  const std::string path = reread->FullPath();
  const TGUID guid = reread->GUID();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) {
    // Index 1 is the second parameter added, "fitted"; the entries of the other two stay as they
    // are.
    h.RemoveEntry("VMRFitIsFixed", 1);
    h.RemoveEntry("VMRFitColor", 1);
    h.RemoveEntry("VMRFitCurveIsPlotted", -1);
  }));
  reread = Catalog->GetVMRObjectAs<TVMRFittedCurve>(guid);
  // These are the values taken when an entry is absent: fixed because the parameter was fitted,
  // colour -1, and a plotted curve.
  EXPECT_TRUE(reread->FitEntry(1)->IsFixed);
  EXPECT_EQ(reread->FitEntry(1)->Color, -1);
  EXPECT_TRUE(reread->IsPlotted());
}

// A flag or limit that no longer holds is not left in the header by an earlier save.
TEST_F(CurvesTest, ResavedFitParametersLoseFlagsTheyNoLongerHave) {
  auto* fit = Catalog->NewObject<TVMRFittedCurve>();
  fit->SetNumPoints(1);
  fit->SetFitParam("tau", MakeParam("tau", [](TFitParam& p) {
                     p.ISFitted = p.IsGlobal = p.HasLowerRange = true;
                     p.LowerRange = 1;
                   }));
  ASSERT_TRUE(fit->SaveToFile());
  // Points into the object, so the changes below go into the next save. Reopen frees the object,
  // and the pointer must not be used after it.
  TFitParam* p = fit->FitParam("tau");
  p->IsGlobal = false;
  p->HasLowerRange = false;
  auto* reread = Reopen<TVMRFittedCurve>(fit);
  EXPECT_FALSE(reread->FitParam("tau")->IsGlobal);
  EXPECT_FALSE(reread->FitParam("tau")->HasLowerRange);
}

// A replaced parameter loses its place and goes to the end: after a, b and a again the order is b,
// a, with the value 3 for a. An index past the last entry gives null.
TEST_F(CurvesTest, SetFitParamReplacesTheParameterOfThatName) {
  auto* fit = Catalog->NewObject<TVMRFittedCurve>();
  fit->SetFitParam("a", MakeParam("a", [](TFitParam& p) { p.Value = 1; }));
  fit->SetFitParam("b", MakeParam("b", [](TFitParam& p) { p.Value = 2; }));
  fit->SetFitParam("a", MakeParam("a", [](TFitParam& p) { p.Value = 3; }));
  ASSERT_EQ(fit->FitEntryCount(), 2);
  EXPECT_EQ(fit->FitEntry(0)->Ident, "b");
  EXPECT_EQ(fit->FitParam("a")->Value, 3);
  EXPECT_EQ(fit->FitEntry(2), nullptr);
}

TEST_F(CurvesTest, SingleComponentsAreStoredComponentAfterComponent) {
  auto* irf = Catalog->NewObject<TVMRFittedCurveIRF>();
  irf->SetNumPoints(100);
  irf->SetNumExponent(2);
  irf->SetNPSingComp(300);
  for (int32_t i = 0; i < 300; ++i) irf->SetSingComp(i, i);
  auto* reread = Reopen<TVMRFittedCurveIRF>(irf);
  // NumPointsSingComp does not load the object by itself and reads 0 here. The call of NumExponent
  // loads it, after which the same question gives 300, so these three lines must keep their order.
  EXPECT_EQ(reread->NumPointsSingComp(), 0);  // not loaded yet
  EXPECT_EQ(reread->NumExponent(), 2);
  EXPECT_EQ(reread->NumPointsSingComp(), 300);
  // The index is component times points plus point: 1 * 100 + 9 = 109, and each value was set to
  // its own index.
  EXPECT_EQ(reread->GetSingComp(1 * 100 + 9), 109);
  EXPECT_TRUE(std::isnan(reread->GetSingComp(300)));
  EXPECT_EQ(reread->IRFModel(), -1);
}

// The mask goes in as doubles and comes back as 32-bit integers; a container without a linked fit
// curve gives null.
TEST_F(CurvesTest, ModelContainerRoundsItsMask) {
  auto* container = Catalog->NewObject<TVMRModelDataContainer>();
  const double mask[] = {0.0, 1.0, 1.0};
  container->SetDecayMask(mask);
  auto* reread = Reopen<TVMRModelDataContainer>(container);
  EXPECT_EQ(reread->DecayMask(), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(reread->FitCurve(), nullptr);
}

TEST_F(CurvesTest, LinksResolveOnlyToObjectsOfTheirClass) {
  const test::TPhotonFile photons = test::WritePhotonFile(Catalog->BaseFolder() + "Pre.wjf", "DVTTTR");
  auto* wjf = Catalog->NewObject<TVMRWJFFile>();
  // The attached object goes by the GUID of the photon file, which is why the links below can be
  // compared with photons.GUID.
  wjf->AttachFile(photons.Path);
  auto* frap = Catalog->NewObject<TVMRFRAPCurve>();
  frap->SetWJFPreBleach(wjf);
  SetNamedVMR(*frap, "PreBleachSDVR", wjf);  // a link to an object of another class
  auto* reread = Reopen<TVMRFRAPCurve>(frap);
  ASSERT_NE(reread->WJFPreBleach(), nullptr);
  EXPECT_EQ(reread->WJFPreBleach()->GUID(), photons.GUID);
  // The link is stored and its object exists in the catalog, but it is of another class, so the
  // typed getter gives null, just as for the post-bleach link that was not set.
  EXPECT_EQ(reread->SDVRPreBleach(), nullptr);
  EXPECT_EQ(reread->WJFPostBleach(), nullptr);

  auto* fit = Catalog->NewObject<TVMRFittedCurve>();
  // Writes the link as GUID text, past the typed setter; it names the photon file object, which is
  // no raw curve.
  fit->SetParameter("VMRFitRawCurve", -1, htWideString, GUIDToString(photons.GUID));
  EXPECT_EQ(fit->RawCurve(), nullptr);
}

TEST_F(CurvesTest, FramedCurvesReadOnlyTheFramesAskedFor) {
  auto* framed = Catalog->NewObject<TVMRFramedCurve>();
  for (int32_t frame : {3, 12, 40}) {
    TFramedCurveEntry* entry = framed->GetCurveEntry(frame, true);
    entry->SetCurveLength(1000);
    // The value carries its frame: point 999 of frame 12 is 12 * 1000 + 999 = 12999, so data from
    // a wrong frame would show.
    for (int32_t i = 0; i < 1000; ++i) entry->SetCurveY(i, frame * 1000 + i);
    auto fit = std::make_unique<TFramedFitEntry>();
    // The parameter comes without an identifier; the name given to SetFitParam is the one stored,
    // as the check of "CE12_0_FP_Ident" shows.
    fit->SetFitParam("tau", MakeParam("", [frame](TFitParam& p) {
                       p.Value = frame;
                       p.IsFixed = p.HasLowerRange = true;
                       p.LowerRange = 1;
                     }));
    entry->AddFitEntry(std::move(fit));
  }
  // With `true` an entry is created only when the frame has none; here both calls return the same
  // one.
  EXPECT_EQ(framed->GetCurveEntry(12, true), framed->GetCurveEntry(12, false));
  auto* reread = Reopen<TVMRFramedCurve>(framed);
  const std::string path = reread->FullPath();
  ASSERT_EQ(reread->NumEntries(), 3);
  EXPECT_EQ(reread->GetCurveEntry(7, false), nullptr);
  EXPECT_EQ(reread->FrameIdxToEntryIdx(40), 2);

  TFramedCurveEntry* twelve = reread->GetCurveEntry(12, false);
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(twelve->GetCurveY(999), 12999);
  // The header entries of the other frames exist, but their values are still unread after frame 12
  // was used.
  EXPECT_FALSE(reread->HeaderEntries()->GetEntryAs<TFloatArray>("CE3_CurveY", -1)->IsLoaded());
  EXPECT_FALSE(reread->HeaderEntries()->GetEntryAs<TFloatArray>("CE40_CurveY", -1)->IsLoaded());
  // The stored layout: the first parameter of frame 12's first fit, fixed, so without limits.
  EXPECT_EQ(reread->HeaderEntries()->GetEntryValueAsString("CE12_0_FP_Ident", 0, ""), "tau");
  const TFitParam* tau = twelve->GetFitEntry(0)->FitParam("tau");
  ASSERT_NE(tau, nullptr);
  EXPECT_TRUE(tau->IsFixed);
  EXPECT_FALSE(tau->HasLowerRange);

  // Saving again without looking at frames 3 and 40 keeps their payloads byte for byte.
  THeaderEntries before(path);
  // The first header has to be read before Reopen saves the object again, or there would be
  // nothing earlier to compare with.
  ASSERT_EQ(before.LoadHeader("DVDATA", false), lhOK);
  auto* again = Reopen<TVMRFramedCurve>(reread);
  THeaderEntries after(again->FullPath());
  ASSERT_EQ(after.LoadHeader("DVDATA", false), lhOK);
  for (const char* ident : {"CE3_CurveX", "CE3_CurveY", "CE40_CurveY", "CE40_0_FCX", "CE12_CurveY"}) {
    SCOPED_TRACE(ident);
    ASSERT_NE(after.GetEntryAs<TFloatArray>(ident, -1), nullptr);
    EXPECT_EQ(after.GetEntryAs<TFloatArray>(ident, -1)->Values(),
              before.GetEntryAs<TFloatArray>(ident, -1)->Values());
  }
  // 40 * 1000 + 5 = 40005: the untouched frame is also readable through the object, not just equal
  // in the file.
  EXPECT_EQ(again->GetCurveEntry(40, false)->GetCurveY(5), 40005);
  EXPECT_EQ(again->GetCurveEntry(3, false)->GetFitEntry(0)->FitParam("tau")->Value, 3);
}

// What a reread frame holds depends on which of its tags are present. The test takes tags away
// step by step, and each change builds on the file as the step before left it.
TEST_F(CurvesTest, FramedEntriesFollowTheirTags) {
  auto* framed = Catalog->NewObject<TVMRFramedCurve>();
  for (int32_t frame : {0, 1, 2}) framed->GetCurveEntry(frame, true)->SetCurveLength(2);
  TFramedCurveEntry* first = framed->GetCurveEntry(1, false);
  first->AddFitEntry(std::make_unique<TFramedFitEntry>());
  auto* reread = Reopen<TVMRFramedCurve>(framed);
  const std::string path = reread->FullPath();
  const TGUID guid = reread->GUID();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) {
    h.RemoveEntry("VMRCurveIdx", 1);
    h.RemoveEntry("CE1_CurveX", -1);
  }));
  reread = Catalog->GetVMRObjectAs<TVMRFramedCurve>(guid);
  // Entries are renumbered without a gap: frames 0 and 2 remain, so entry 1 is now frame 2.
  EXPECT_EQ(reread->NumEntries(), 2);  // entry number 1 has no frame tag
  EXPECT_EQ(reread->Entry(1)->FrameIdx(), 2);

  // A frame without points still has its fits.
  ASSERT_TRUE(
      test::RewriteHeader(path, [](THeaderEntries& h) { h.SetHeaderValue("VMRCurveIdx", 1, htInt8, 1); }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRFramedCurve>(guid);
  TFramedCurveEntry* withoutPoints = reread->GetCurveEntry(1, false);
  ASSERT_NE(withoutPoints, nullptr);
  // The frame tag is back but "CE1_CurveX" is still gone, so the length is 0 while the stored fit
  // is found.
  EXPECT_EQ(withoutPoints->Len(), 0);
  EXPECT_FALSE(withoutPoints->HasWeighting());
  EXPECT_EQ(withoutPoints->NumFitEntries(), 1);

  // A frame stored without y values reads NaN for them, and still does once saved again.
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) { h.RemoveEntry("CE2_CurveY", -1); }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRFramedCurve>(guid);
  // The length comes from the x values, which are still stored, so the frame keeps its two points.
  ASSERT_EQ(reread->GetCurveEntry(2, false)->Len(), 2);
  EXPECT_TRUE(std::isnan(reread->GetCurveEntry(2, false)->GetCurveY(1)));
  // The second round shows that saving does not turn the absent y values into zeros.
  auto* again = Reopen<TVMRFramedCurve>(reread);
  EXPECT_TRUE(std::isnan(again->GetCurveEntry(2, false)->GetCurveY(1)));
}

}  // namespace
}  // namespace vsk
