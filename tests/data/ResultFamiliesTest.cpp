// Series, FRAP and time-trace results, burst results with their regions of interest kept as
// header entries, histogrammer and RGB results, and the ISM sectioning fit parameters.

#include <gtest/gtest.h>

#include <cstring>

#include "data/ISMTypes.h"
#include "data/ROIHeaderEntries.h"
#include "data/ROILoop.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/PhotonFiles.h"

namespace vsk {
namespace {

using ResultFamiliesTest = test::StoredObjectFixture;

// Runs through four kinds of step: a raw file itself, a result that leads to one, a result that
// leads elsewhere, and null.
TEST_F(ResultFamiliesTest, SeriesStepsLinkTheirRawFiles) {
  const test::TPhotonFile photons = test::WritePhotonFile(Catalog->BaseFolder() + "Step.wjf", "DVTTTR");
  auto* wjf = Catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  auto* decay = Catalog->NewObject<TVMRTCSPCCurve>();
  decay->AddNewSource(wjf);
  auto* fromDecay = Catalog->NewObject<TVMRTCSPCResult>();
  fromDecay->SetTCSPCCurve(decay);  // its first source is the decay, whose first source is the file
  auto* curve = Catalog->NewObject<TVMRCurve>();
  auto* fromCurve = Catalog->NewObject<TVMRFCSResult>();
  fromCurve->AddNewSource(curve);

  auto* series = Catalog->NewObject<TVMRSeriesResult>();
  EXPECT_EQ(series->NumFiles(), 0);
  series->SetAnalysisResult(0, wjf);  // a raw file without sources is its own raw file
  series->SetAnalysisResult(1, fromDecay);
  // The chain of this step ends at a plain curve, so the link to the step is stored but no
  // raw-file link.
  series->SetAnalysisResult(2, fromCurve);
  // Null writes neither of the two entries, as the check for VMRN_Analysis_3 shows.
  series->SetAnalysisResult(3, nullptr);
  // The slot number is part of the entry name here, so all lookups use index -1.
  const THeaderEntries& h = *series->HeaderEntries();
  EXPECT_NE(h.GetEntryByName("VMRN_Analysis_0", -1), nullptr);
  EXPECT_NE(h.GetEntryByName("VMRN_RawFile_0", -1), nullptr);
  EXPECT_NE(h.GetEntryByName("VMRN_RawFile_1", -1), nullptr);
  EXPECT_NE(h.GetEntryByName("VMRN_Analysis_2", -1), nullptr);
  EXPECT_EQ(h.GetEntryByName("VMRN_RawFile_2", -1), nullptr);
  EXPECT_EQ(h.GetEntryByName("VMRN_Analysis_3", -1), nullptr);
  EXPECT_EQ(series->GetAnalysisResult(1), fromDecay);
  EXPECT_EQ(series->GetRawFile(1), wjf);
  EXPECT_EQ(series->GetRawFile(2), nullptr);
  // The steps are linked by GUID only; the raw files are sources.
  EXPECT_EQ(series->Sources(), std::vector<TVMRObject*>{wjf});

  // Writes the two links of slot 4 by hand, which gives it a raw-file link that SetAnalysisResult
  // would not have stored.
  series->SetAnalysisResultGUID(4, curve->GUID());
  series->SetNamedVMR("RawFile_4", curve);  // a raw-file link to something else reads as none
  EXPECT_EQ(series->GetAnalysisResult(4), curve);
  EXPECT_EQ(series->GetRawFile(4), nullptr);
}

// First a result whose trace is an ordinary curve, then one with a real FRAP curve that goes
// through a save and a reload.
TEST_F(ResultFamiliesTest, FRAPResultsReadTheirTrace) {
  auto* plain = Catalog->NewObject<TVMROnlineFRAPResult>();
  plain->SetIntPerFrameTrace(Catalog->NewObject<TVMRCurve>());
  EXPECT_NE(plain->IntPerFrameTrace(), nullptr);
  // The link resolves, but the curve is not of the FRAP class. The getters that read through it
  // then give 0 or null.
  EXPECT_EQ(plain->FRAPTrace(), nullptr);
  EXPECT_EQ(plain->BleachingPnts(), 0);
  EXPECT_EQ(plain->PostBleachingPnts(), 0);
  EXPECT_EQ(plain->WJFPreBleach(), nullptr);
  EXPECT_EQ(plain->SDVRPostBleach(), nullptr);

  const test::TPhotonFile photons = test::WritePhotonFile(Catalog->BaseFolder() + "Pre.wjf", "DVTTTR");
  auto* wjf = Catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  auto* trace = Catalog->NewObject<TVMRFRAPCurve>();
  // Three different counts, so a getter that reads its neighbour's value fails.
  trace->SetBleachingPnts(3);
  trace->SetPreBleachingPnts(5);
  trace->SetPostBleachingPnts(40);
  trace->SetWJFPreBleach(wjf);
  auto* frap = Catalog->NewObject<TVMROnlineFRAPResult>();
  frap->SetIntPerFrameTrace(trace);
  auto* reread = Reopen<TVMROnlineFRAPResult>(frap);
  // An assertion that stops the test, because a null trace would make the checks below fail for a
  // reason that is harder to see.
  ASSERT_NE(reread->FRAPTrace(), nullptr);
  EXPECT_EQ(reread->BleachingPnts(), 3);
  EXPECT_EQ(reread->PreBleachingPnts(), 5);
  EXPECT_EQ(reread->PostBleachingPnts(), 40);
  ASSERT_NE(reread->WJFPreBleach(), nullptr);
  // Compares GUIDs and not pointers: after the reload the photon file may be represented by
  // another object than wjf.
  EXPECT_EQ(reread->WJFPreBleach()->GUID(), photons.GUID);
  EXPECT_EQ(reread->WJFPostBleach(), nullptr);
}

TEST_F(ResultFamiliesTest, TimeTracesResolveTheirTraceAfterLoading) {
  auto* points = Catalog->NewObject<TVMRPointPixValue>();
  points->SetSize(3);
  points->SetPPixelValue(2, 9);
  auto* result = Catalog->NewObject<TVMRTimeTraceResult>();
  EXPECT_EQ(result->GetDefaultFilename(), "Analyse");
  result->SetTimeTrace(points);
  result->SetMaxTime(0.75);
  // Taken before Reopen, so that nothing has to be read through the old pointer afterwards.
  const TGUID pointsGUID = points->GUID();
  auto* reread = Reopen<TVMRTimeTraceResult>(result);
  // The result has not loaded its data at this point, yet the link and the maximum time can be
  // read.
  EXPECT_EQ(reread->DataStatus(), dsNotLoaded);
  ASSERT_NE(reread->TimeTrace(), nullptr);
  EXPECT_EQ(reread->TimeTrace()->GUID(), pointsGUID);
  // Reads a value of the linked points, which shows that the link leads to usable data and not
  // just to a matching GUID.
  EXPECT_EQ(reread->TimeTrace()->GetPPixelValue(2), 9);
  EXPECT_EQ(reread->MaxTime(), 0.75);
  // Puts an object of another class under the same link name. The getter checks the class and
  // gives null.
  reread->SetNamedVMR("TimeTrace", Catalog->NewObject<TVMRCurve>());
  EXPECT_EQ(reread->TimeTrace(), nullptr);
}

// Four groups of checks: defaults of unset parameters, indices out of range, float rounding, and
// the search through the sources.
TEST_F(ResultFamiliesTest, BurstParametersFollowTheirDefaultsAndLists) {
  auto* offline = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  auto* offline1D = Catalog->NewObject<TVMROffline1DBurstFRETResult>();
  auto* aniso = Catalog->NewObject<TVMROfflineBurstAnisoResult>();
  // Legend entries count as selected until they are switched off, even at an index that was not
  // stored.
  EXPECT_TRUE(offline->GetLegendSelected(7));
  EXPECT_EQ(offline->BackupAlpha(), 0);
  EXPECT_EQ(offline->BackupBeta(), 1.0);
  EXPECT_EQ(offline->BackupGamma(), 1.0);
  EXPECT_EQ(offline->NumBinsE(), 0);
  // The one-dimensional class starts with 40 bins, while the two-dimensional one above starts with
  // 0.
  EXPECT_EQ(offline1D->NumBinsE(), 40);
  EXPECT_EQ(offline1D->BackupGamma(), 1.0);
  EXPECT_TRUE(offline1D->ShowRawData());
  EXPECT_TRUE(offline1D->ShowCorrData());
  EXPECT_EQ(aniso->BackupGFactor(), 1.0);
  EXPECT_TRUE(aniso->ShowCorrData());

  // Both objects get an entry first; the count is taken after that, so it measures the calls below
  // and nothing else.
  offline->SetMinE(0);
  aniso->SetMinR(0);
  const int32_t before = offline->HeaderEntries()->GetCount();
  // FRET results have factors 0 to 3 and backgrounds 0 to 2, anisotropy results factors 0 to 2 and
  // backgrounds 0 and 1. Each call here lies just outside its range and must write nothing.
  offline->SetCorrFactor(4, 2);
  offline->SetCorrFactor(-1, 2);
  offline->SetBkgr(3, 2);
  aniso->SetBkgr(2, 2);
  aniso->SetCorrFactor(3, 2);
  EXPECT_EQ(offline->HeaderEntries()->GetCount(), before);
  EXPECT_EQ(aniso->HeaderEntries()->GetEntryByName("L3", -1), nullptr);
  EXPECT_EQ(offline->GetCorrFactor(4), 0);

  offline->SetGamma(0.1f);
  offline->SetBkgr(1, 2.5f);
  aniso->SetCorrFactor(2, 0.3f);
  // The header keeps float64, so the stored value is 0.1f widened, about 0.1000000015. A
  // comparison with the double 0.1 would fail.
  EXPECT_EQ(offline->HeaderEntries()->GetEntryValueAsFloat("gamma", -1, 0), double{0.1f});
  EXPECT_EQ(offline->Gamma(), 0.1f);
  EXPECT_NE(double{offline->Gamma()}, 0.1);
  // Background 1 is the IAemDex one, so the setter by number and the getter by name meet in one
  // entry.
  EXPECT_EQ(offline->IAemDexBkgr(), 2.5f);
  EXPECT_EQ(aniso->HeaderEntries()->GetEntryValueAsFloat("L2", -1, 0), double{0.3f});
  offline->SetAlphaRegionYArr(3, 0.25f);
  // For these arrays the point number is the index of the entry and not part of its name.
  EXPECT_EQ(offline->HeaderEntries()->GetEntryValueAsFloat("AlphaRegionYArr", 3, 0), 0.25);
  EXPECT_EQ(offline->GetAlphaRegionYArr(2), 0);

  // Parameters are looked for in the sources too, the group index not.
  auto* derived = Catalog->NewObject<TVMRBurstFRETResult>();
  // The derived object has no gamma of its own and finds the one of its source. A group index
  // describes one object, so it stays 0 here although the source has 6.
  derived->AddNewSource(offline);
  offline->SetGroupIndex(6);
  EXPECT_EQ(derived->Gamma(), 0.1f);
  EXPECT_EQ(derived->GroupIndex(), 0);
}

// The analysis windows keep their factors and settings as the float64 values stored: a save and a
// reload give them back unrounded, while the float forms round them.
TEST_F(ResultFamiliesTest, BurstFactorsAndSettingsKeepTheirDoublePrecision) {
  // None of the three can be held exactly in a float, so a value that passes through a float on
  // its way would fail the equality checks.
  const double g = 1.0123456789012, bkgr = 1234.5678901234, res = 12.5e-9 / 3;
  auto* aniso = Catalog->NewObject<TVMROfflineBurstAnisoResult>();
  aniso->SetCorrFactorDouble(0, g);
  aniso->SetBkgrDouble(1, bkgr);
  aniso->SetGlobalResolutionDouble(res);
  aniso->SetThresholdDouble(10000.25);
  aniso->SetMinNumPhotonsDouble(99.9);
  auto* fret = Catalog->NewObject<TVMROffline1DBurstFRETResult>();
  fret->SetCorrFactorDouble(2, g);
  fret->SetBkgrDouble(2, bkgr);
  fret->SetCorrFactorDouble(5, 1);  // no such factor: nothing written
  EXPECT_EQ(fret->GetCorrFactorDouble(5), 0);
  const TGUID fretGuid = fret->GUID();
  // Reopen takes care of the object it is given, so the second result is saved by hand here and
  // fetched by its GUID further down.
  ASSERT_TRUE(fret->SaveToFile()) << fret->LastError();
  auto* a = Reopen<TVMROfflineBurstAnisoResult>(aniso);
  ASSERT_NE(a, nullptr);
  // Exact equality is intended: the same 64 bits have to come back.
  EXPECT_EQ(a->GetCorrFactorDouble(0), g);
  // The float form of the same factor does round, which also shows that GFactor and factor 0 share
  // an entry.
  EXPECT_NE(double{a->GFactor()}, g);
  EXPECT_EQ(a->GetBkgrDouble(1), bkgr);
  EXPECT_EQ(a->GlobalResolutionDouble(), res);
  EXPECT_EQ(a->ThresholdDouble(), 10000.25);
  EXPECT_EQ(a->MinNumPhotonsDouble(), 99.9);
  auto* f = Catalog->GetVMRObjectAs<TVMROffline1DBurstFRETResult>(fretGuid);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetCorrFactorDouble(2), g);
  EXPECT_EQ(f->GetBkgrDouble(2), bkgr);
  EXPECT_EQ(f->GetBkgrDouble(0), 0);
}

// Setting a channel again has to replace what an earlier read returned, so a remembered decay must
// not outlive the setting.
TEST_F(ResultFamiliesTest, DecaysOfAChannelFollowTheirLatestSetting) {
  auto* result = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  auto* first = Catalog->NewObject<TVMRTCSPCCurve>();
  auto* second = Catalog->NewObject<TVMRTCSPCCurve>();
  result->SetTimeAndDecay(1, first);
  // Reads before the second setting, so that a decay kept from this read would be caught two lines
  // below.
  EXPECT_EQ(result->GetTimeAndDecay(1), first);
  result->SetTimeAndDecay(1, second);
  EXPECT_EQ(result->GetTimeAndDecay(1), second);
  EXPECT_EQ(result->GetTimeAndDecay(0), nullptr);
  EXPECT_EQ(result->GetTimeAndDecayROI(1), nullptr);  // a cache of its own
  result->SetTimeAndDecayROI(1, first);
  EXPECT_EQ(result->GetTimeAndDecayROI(1), first);
  EXPECT_EQ(result->GetTimeAndDecay(1), second);

  auto* fit = Catalog->NewObject<TVMRFittedCurveIRF>();
  result->SetModelData(0, 2, fit);
  // Plants a curve of the wrong class under the name of a region model. It reads as null and
  // leaves the model data with the same numbers alone.
  result->SetNamedVMR("ROIModel_0_2", Catalog->NewObject<TVMRCurve>());
  EXPECT_EQ(result->GetModelData(0, 2), fit);
  EXPECT_EQ(result->GetROIModel(0, 2), nullptr);
  EXPECT_NE(result->HeaderEntries()->GetEntryByName("VMRN_ModelData_0_2", -1), nullptr);
}

// Reads the k-th float64 of a blob, counted in values and not in bytes. The copy avoids reading a
// double at an address that may not be aligned for it. The blob must hold at least 8 * (k + 1)
// bytes; nothing here checks that.
double Float64At(const std::vector<uint8_t>& bytes, size_t k) {
  double v = 0;
  std::memcpy(&v, bytes.data() + 8 * k, 8);
  return v;
}

// Checks the stored entries first, kind by kind, and then rebuilds the regions from the reloaded
// file.
TEST_F(ResultFamiliesTest, RegionsAreStoredAsHeaderEntries) {
  auto* result = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  TROIRectangle rect;
  rect.SetXMin(0.25);
  rect.SetYMin(0.5);
  rect.SetXMax(0.75);
  rect.SetYMax(1);
  rect.SetIsInverted(true);
  rect.SetName("not stored");
  result->SetROIElements(2, 0, &rect);
  const THeaderEntries& h = *result->HeaderEntries();
  // The first number, the plot, is part of the name, and the region number is the entry's index.
  // The other entries carry both numbers in their names.
  ASSERT_NE(h.GetEntryByName("ROIElem_N_2", 0), nullptr);
  // A count of -1 marks a single region. A composite stores its number of parts instead, 3 in the
  // case below.
  EXPECT_EQ(h.GetEntryValueAsInt("ROIElem_N_2", 0, 0), -1);
  EXPECT_EQ(h.GetEntryByName("ROIElem_N_2", 0)->Typ(), htInt8);
  EXPECT_EQ(h.GetEntryValueAsString("ROIElem_Type_2_0", -1, ""), "TROIRectangle");
  EXPECT_EQ(h.GetEntryByName("ROIElem_Type_2_0", -1)->Typ(), htAnsiString);
  EXPECT_EQ(h.GetEntryByName("ROIElem_Invt_2_0", -1)->Typ(), htBool8);
  const std::vector<uint8_t>& box = h.GetEntryAs<TBinaryBlob>("ROIElem_2_0", -1)->Bytes();
  // Four float64 values of 8 bytes each.
  ASSERT_EQ(box.size(), 32u);
  EXPECT_EQ(Float64At(box, 0), 0.25);  // XMin, YMin, XMax, YMax
  EXPECT_EQ(Float64At(box, 1), 0.5);
  EXPECT_EQ(Float64At(box, 3), 1);

  TROIRange range;
  range.SetXMin(-1);
  range.SetXMax(2);
  range.SetIsVertical(true);
  result->SetROIElements(3, 0, &range);  // another plot, the same region number
  // A range stores its two limits and a third value for the direction; vertical is written as -1.
  EXPECT_EQ(Float64At(h.GetEntryAs<TBinaryBlob>("ROIElem_3_0", -1)->Bytes(), 2), -1.0);

  TComplexROI composite;
  TROILoop* loop = composite.NewLoop();
  for (const TLoopPoint p : {TLoopPoint{0, 0}, {4, 0}, {4, 4}, {0, 0}}) loop->AddPoint(p.x1, p.x2);
  composite.NewRange(true)->SetXMax(3);
  composite.ROIs().Items(1)->SetIsInverted(true);
  TROIMap mask(2, 3);
  mask.SetCell(1, 0, true);
  mask.SetCell(0, 2, true);
  // The list owns the new mask, and Assign fills it from the local one, which stays available for
  // the comparison at the end.
  composite.ROIs().Add(std::make_unique<TROIMap>())->Assign(mask);
  result->SetROIElements(2, 1, &composite);
  // For a composite, the type, size and blob entries use the part number as their index: 0 for the
  // loop, 1 for the range and 2 for the mask.
  EXPECT_EQ(h.GetEntryValueAsInt("ROIElem_N_2", 1, 0), 3);
  EXPECT_EQ(h.GetEntryValueAsInt("ROIElem_PixX_2_1", 2, 0), 2);
  // One byte a cell, column after column: cell (x, y) lies at x * 3 + y. Cell (0, 2) is therefore
  // byte 2 and cell (1, 0) byte 3.
  EXPECT_EQ(h.GetEntryAs<TBinaryBlob>("ROIElem_2_1", 2)->Bytes(), (std::vector<uint8_t>{0, 0, 1, 1, 0, 0}));
  // Four points of two float64 values each, the closing point included.
  EXPECT_EQ(h.GetEntryAs<TBinaryBlob>("ROIElem_2_1", 0)->Bytes().size(), 4u * 16);

  auto* reread = Reopen<TVMROfflineBurstFRETResult>(result);
  const std::unique_ptr<TROIElement> single = reread->GetROIElements(2, 0);
  const auto* rectBack = dynamic_cast<const TROIRectangle*>(single.get());
  ASSERT_NE(rectBack, nullptr);
  EXPECT_TRUE(rectBack->IsInverted());
  EXPECT_EQ(rectBack->XMax(), 0.75);
  // The name set above has no header entry, so it comes back empty.
  EXPECT_EQ(rectBack->Name(), "");
  const auto rangeBack = reread->GetROIElements(3, 0);
  ASSERT_NE(dynamic_cast<const TROIRange*>(rangeBack.get()), nullptr);
  EXPECT_TRUE(static_cast<const TROIRange*>(rangeBack.get())->IsVertical());
  const std::unique_ptr<TROIElement> parts = reread->GetROIElements(2, 1);
  const auto* compositeBack = dynamic_cast<const TComplexROI*>(parts.get());
  ASSERT_NE(compositeBack, nullptr);
  ASSERT_EQ(compositeBack->ROIs().Count(), 3);
  const auto* loopBack = dynamic_cast<const TROILoop*>(compositeBack->ROIs().Items(0));
  ASSERT_NE(loopBack, nullptr);
  // The loop pointer still refers to the local composite, which the reload does not touch.
  EXPECT_EQ(loopBack->Points(), loop->Points());
  EXPECT_TRUE(compositeBack->ROIs().Items(1)->IsInverted());
  const auto* maskBack = dynamic_cast<const TROIMap*>(compositeBack->ROIs().Items(2));
  ASSERT_NE(maskBack, nullptr);
  EXPECT_EQ(maskBack->BoolMap(), mask.BoolMap());
  // Twelve positions from -1 to 4.5, so that the rebuilt parts are also compared in how they
  // combine, inversion included.
  for (double x = -1; x < 5; x += 0.5) EXPECT_EQ(compositeBack->IsInROI(x, 1), composite.IsInROI(x, 1)) << x;
  EXPECT_EQ(reread->GetROIElements(2, 2), nullptr);  // never stored
  EXPECT_EQ(reread->GetROIElements(4, 0), nullptr);
}

// Damaged or missing entries give none for their element, with a debug line of the data log.
TEST_F(ResultFamiliesTest, RegionsThatCannotBeRebuiltGiveNone) {
  // The names for plot 0, region 0. They lead to the entries written by hand below, such as
  // ROIElem_Type_0_0.
  const TROIEntryNames names{"ROIElem", "0", "0_0"};
  struct Case {
    const char* Name;
    const char* Type;
    std::vector<uint8_t> Blob;  // empty: no blob
    int64_t Width, Height;      // stored for masks when not 0
    bool Inverted;              // the flag is stored
    const char* Logged;         // null: rebuilt
  };
  // Contents of the right size for a box, for a range and for a mask of 2 by 3 cells.
  const std::vector<uint8_t> box(32, 0), range(24, 0), six(6, 1);
  // The sizes mark where a blob is still taken: a box of 28 bytes passes and one of 37 does not. A
  // loop of 7 bytes is less than half a point and rounds to none. In the overflow case, 2^62 * 4
  // is 2^64, which does not fit into 64 bits.
  const Case cases[] = {
      {"rectangle", "TROIRectangle", box, 0, 0, true, nullptr},
      {"box of 28 bytes", "TROIEllipse", std::vector<uint8_t>(28, 0), 0, 0, true, nullptr},
      {"box of 37 bytes", "TROIEllipse", std::vector<uint8_t>(37, 0), 0, 0, true,
       "Getting ROIElement from HE: TROIEllipse or TROIRectangle. Unexpected size of HEBinBlob"},
      {"box without blob",
       "TROIRectangle",
       {},
       0,
       0,
       true,
       "Getting ROIElement from HE: TROIEllipse or TROIRectangle. HEBinBlob not found"},
      {"range of 16 bytes", "TROIRange", std::vector<uint8_t>(16, 0), 0, 0, true,
       "Getting ROIElement from HE: TROIRange. Unexpected size of HEBinBlob"},
      {"range without blob",
       "TROIRange",
       {},
       0,
       0,
       true,
       "Getting ROIElement from HE: TROIRange. HEBinBlob not found"},
      {"loop of 7 bytes", "TROILoop", std::vector<uint8_t>(7, 0), 0, 0, true,
       "Getting ROIElement from HE: TROILoop. NumLoopPoints < 1"},
      {"loop without blob",
       "TROILoop",
       {},
       0,
       0,
       true,
       "Getting ROIElement from HE: TROILoop. HEBinBlob not found"},
      {"mask of width 0", "TROIMap", six, 0, 3, true,
       "Getting ROIElement from HE: TROIMap. PixX or PixY not set"},
      {"mask of another size", "TROIMap", six, 2, 4, true,
       "Getting ROIElement from HE: TROIMap. Unexpected size of HEBinBlob"},
      {"mask whose size overflows", "TROIMap", six, int64_t{1} << 62, 4, true,
       "Getting ROIElement from HE: TROIMap. Unexpected size of HEBinBlob"},
      {"mask without blob",
       "TROIMap",
       {},
       2,
       3,
       true,
       "Getting ROIElement from HE: TROIMap. HEBinBlob not found"},
      {"mask", "TROIMap", six, 2, 3, true, nullptr},
      {"no inverted flag", "TROIRange", range, 0, 0, false,
       "Getting ROIElement from HE: Failed to restore IsInverted"},
      {"unknown kind", "TComplexROI", box, 0, 0, true, ""},
      {"no kind", "", box, 0, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new object for each case, so no entry of an earlier case can complete a later one.
    auto* object = Catalog->NewObject<TVMRAnalysisResult>();
    object->SetParameter("ROIElem_Type_0_0", -1, htAnsiString, std::string(c.Type));
    if (c.Inverted) object->SetParameter("ROIElem_Invt_0_0", -1, htBool8, true);
    // One size other than 0 is enough to write both, so the mask of width 0 does get its width
    // stored as 0.
    if (c.Width || c.Height) {
      object->SetParameter("ROIElem_PixX_0_0", -1, htInt8, c.Width);
      object->SetParameter("ROIElem_PixY_0_0", -1, htInt8, c.Height);
    }
    // An empty vector means that the entry is left out altogether, which is not the same as an
    // entry without bytes.
    if (!c.Blob.empty())
      static_cast<TBinaryBlob*>(object->AddParameter("ROIElem_0_0", -1, htBinaryBlob))
          ->SetBytes(std::vector<uint8_t>(c.Blob));
    // Without this, a line logged by an earlier case could satisfy the check of a later one.
    LogLines.clear();
    const std::unique_ptr<TROIElement> element = GetROIElementFromHeaderEntry(*object, names, -1);
    if (!c.Logged) {
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(element->Tag(), c.Type);
      EXPECT_TRUE(element->IsInverted());
      continue;
    }
    EXPECT_EQ(element, nullptr);
    // Looks for any line that begins with the common start of the messages, for the cases where
    // silence is expected.
    bool logged = false;
    for (const auto& [severity, text] : LogLines) logged |= text.rfind("Getting ROIElement", 0) == 0;
    // A text must be found in the log as given; without one, the element is refused and no such
    // line may appear.
    if (*c.Logged) {
      EXPECT_TRUE(Logged(0, c.Logged));
    } else {
      EXPECT_FALSE(logged);
    }
  }

  // Loops take 16 bytes a point, rounded; ranges are vertical for any third value but 0.
  auto* object = Catalog->NewObject<TVMRAnalysisResult>();
  // Set once for the rebuilds below: without the inverted flag each of them would give none, as in
  // the case above.
  object->SetParameter("ROIElem_Invt_0_0", -1, htBool8, false);
  const auto rebuild = [&](const char* type, std::vector<double> values) {
    object->SetParameter("ROIElem_Type_0_0", -1, htAnsiString, std::string(type));
    std::vector<uint8_t> bytes(values.size() * 8);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    static_cast<TBinaryBlob*>(object->AddParameter("ROIElem_0_0", -1, htBinaryBlob))
        ->SetBytes(std::move(bytes));
    return GetROIElementFromHeaderEntry(*object, names, -1);
  };
  // Three values make 24 bytes, or one and a half points. That rounds up to two, and the missing
  // coordinate reads as 0.
  const auto loop = rebuild("TROILoop", {1, 2, 3});
  ASSERT_NE(dynamic_cast<const TROILoop*>(loop.get()), nullptr);
  EXPECT_EQ(static_cast<const TROILoop*>(loop.get())->Points(), (std::vector<TLoopPoint>{{1, 2}, {3, 0}}));
  // The third value is 0.5, neither 0 nor the -1 that is written for vertical ranges, and still
  // means vertical.
  const auto vertical = rebuild("TROIRange", {0, 1, 0.5});
  ASSERT_NE(dynamic_cast<const TROIRange*>(vertical.get()), nullptr);
  EXPECT_TRUE(static_cast<const TROIRange*>(vertical.get())->IsVertical());
}

// Damages one part of a stored composite, reads it under both policies, and then damages the count
// of parts.
TEST_F(ResultFamiliesTest, UnreadablePartsOfACompositeAreLeftOutOrKeptEmpty) {
  auto* result = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  TComplexROI composite;
  composite.NewLoop()->AddPoint(1, 1);
  composite.NewRange(true);
  result->SetROIElements(0, 0, &composite);
  // Index 1 is the range. Three bytes are too few for it, so this part cannot be rebuilt while the
  // loop before it can.
  static_cast<TBinaryBlob*>(result->AddParameter("ROIElem_0_0", 1, htBinaryBlob))->SetBytes({1, 2, 3});
  const auto burst = result->GetROIElements(0, 0);
  ASSERT_NE(dynamic_cast<const TComplexROI*>(burst.get()), nullptr);
  const TROIElementList& parts = static_cast<const TComplexROI*>(burst.get())->ROIs();
  // The burst result drops the unreadable part, so later parts move up and their numbers no longer
  // match the header.
  ASSERT_EQ(parts.Count(), 1);
  EXPECT_NE(dynamic_cast<const TROILoop*>(parts.Items(0)), nullptr);

  // This policy leaves a null element in the place of the unreadable part, so the numbering stays;
  // callers have to expect null items.
  const auto kept = ReadROIElements(*result, {"ROIElem", "0", "0_0"}, 0, TUnreadableROIPart::KeepEmpty);
  ASSERT_EQ(static_cast<const TComplexROI*>(kept.get())->ROIs().Count(), 2);
  EXPECT_EQ(static_cast<const TComplexROI*>(kept.get())->ROIs().Items(1), nullptr);

  // A count of parts that no header could hold is not run through.
  result->SetParameter("ROIElem_N_0", 0, htInt8, int64_t{1} << 40);
  // The loop is still found although the count claims 2^40 parts, and the call has to return
  // without trying them all.
  const auto damaged = result->GetROIElements(0, 0);
  ASSERT_NE(damaged, nullptr);
  EXPECT_EQ(static_cast<const TComplexROI*>(damaged.get())->ROIs().Count(), 1);
  result->SetParameter("ROIElem_N_0", 0, htInt8, 0);
  // A count of 0 gives a composite without parts, not null: the region was stored, it is just
  // empty.
  EXPECT_EQ(static_cast<const TComplexROI*>(result->GetROIElements(0, 0).get())->ROIs().Count(), 0);
}

// Follows one pair of parameters, 1 and 2, through storing, reading into matrices of several
// shapes, a reload, and a change of the parameter counts.
TEST_F(ResultFamiliesTest, HistogramPairsAndBins) {
  auto* h = Catalog->NewObject<TVMRHistogrammerResult>();
  h->SetNumXParams(-4);
  // A negative count is stored as 0. The default of 9 proves that the entry exists and was not
  // just missing.
  EXPECT_EQ(h->HeaderEntries()->GetEntryValueAsInt("NumXParams", -1, 9), 0);
  h->SetNumXParams(2);
  h->SetNumYParams(3);
  h->SetXNumBinsCorrel(1, 2, 2);
  h->SetYNumBinsCorrel(1, 2, 3);
  EXPECT_EQ(h->HeaderEntries()->GetEntryValueAsInt("XNumBinsCorrel", 5, 0), 2);  // 1 + 2 * 2
  // Comes after the two bin counts, against which the shape of the matrix is checked.
  h->SetBins(1, 2, {{1, 2, 3}, {4, 5, 6}});
  // Stored with x running fastest: value (x, y) lies at x + y * 2, so the first values of both
  // rows come first, then the second ones.
  EXPECT_EQ(h->HeaderEntries()->GetEntryAs<TFloatArray>("Bins", 5)->Values(),
            (std::vector<double>{1, 4, 2, 5, 3, 6}));

  TVMRHistogrammerResult::TBinMatrix m(2, std::vector<double>(3));
  h->GetBins(1, 2, m);
  EXPECT_EQ(m, (TVMRHistogrammerResult::TBinMatrix{{1, 2, 3}, {4, 5, 6}}));
  // Three rows where two are stored. GetBins leaves a matrix of the wrong shape as it was, so the
  // -1 values stay.
  TVMRHistogrammerResult::TBinMatrix wrong(3, std::vector<double>(3, -1));
  h->GetBins(1, 2, wrong);
  EXPECT_EQ(wrong, TVMRHistogrammerResult::TBinMatrix(3, std::vector<double>(3, -1)));
  // The second row is too short; it must not be written past its end or be resized.
  TVMRHistogrammerResult::TBinMatrix ragged = {{0, 0, 0}, {0}};
  h->GetBins(1, 2, ragged);
  EXPECT_EQ(ragged[1].size(), 1u);
  TVMRHistogrammerResult::TBinMatrix none(2, std::vector<double>(3));
  // Nothing was stored for this pair, and then the matrix is emptied, unlike one of the wrong
  // shape.
  h->GetBins(0, 0, none);
  EXPECT_TRUE(none.empty());

  h->SetBins(1, 2, {});  // nothing: the earlier bins stay
  // A ragged matrix is refused as a whole, so the 6 checked below still comes from the first call.
  h->SetBins(1, 2, {{7, 7, 7}, {7}});
  m.assign(2, std::vector<double>(3));
  h->GetBins(1, 2, m);
  EXPECT_EQ(m[1][2], 6);

  h->SetXMarginalDistribution(0, {1, 2});
  // An empty list does not erase the stored distribution.
  h->SetXMarginalDistribution(0, {});
  EXPECT_EQ(h->GetXMarginalDistribution(0), (std::vector<double>{1, 2}));
  EXPECT_TRUE(h->GetYMarginalDistribution(0).empty());
  // An unset colour reads as white, and a negative one is raised to 0.
  EXPECT_EQ(h->GetXParClrs(0), 0xFFFFFF);
  h->SetXParClrs(0, -5);
  EXPECT_EQ(h->GetXParClrs(0), 0);
  // The number 9 names no known analysis type and reads as none, where a plain cast would give an
  // invalid value.
  h->SetParameter("AnalysisType", -1, htInt8, 9);
  EXPECT_EQ(h->AnalysisType(), atNone);
  h->SetAnalysisType(atFRET);
  EXPECT_EQ(h->AnalysisType(), atFRET);

  // The table of x bin counts comes back with the file.
  const TGUID guid = h->GUID();
  auto* reread = Reopen<TVMRHistogrammerResult>(h);
  // A fresh matrix of zeros, so the values checked next can come from the file alone.
  m.assign(2, std::vector<double>(3));
  reread->GetBins(1, 2, m);
  EXPECT_EQ(m, (TVMRHistogrammerResult::TBinMatrix{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(reread->GUID(), guid);

  // With a third x parameter the same pair lies at another header index.
  reread->SetNumXParams(3);
  EXPECT_EQ(reread->GetXNumBinsCorrel(1, 2), 0);  // 1 + 2 * 3 = 7
  reread->SetXNumBinsCorrel(1, 2, 2);
  EXPECT_EQ(reread->HeaderEntries()->GetEntryValueAsInt("XNumBinsCorrel", 7, 0), 2);
  reread->SetNumYParams(2);  // the pair leaves the table: its stored bins no longer fit
  // Filled with -1, which survives only if SetBins stores nothing and GetBins finds nothing that
  // fits.
  m.assign(2, std::vector<double>(3, -1));
  reread->SetBins(1, 2, {{1, 2, 3}, {4, 5, 6}});
  reread->GetBins(1, 2, m);
  EXPECT_EQ(m[0][0], -1);
  // Indices this large would overflow a 32-bit x + y * 3; the result has to be 0 as for any pair
  // outside the table.
  EXPECT_EQ(reread->GetXNumBinsCorrel(INT32_MAX, INT32_MAX), 0);
}

TEST_F(ResultFamiliesTest, RGBResultsLinkOnlyTheirColours) {
  auto* rgb = Catalog->NewObject<TVMROnlineRGBResult>();
  auto* red = Catalog->NewObject<TVMRIntensityImage>();
  auto* blue = Catalog->NewObject<TVMRIntensityImage>();
  rgb->SetRedImage(red);
  rgb->SetBlueImage(blue);
  // A link of the right name to an image of another class. The getter for green refuses it, and
  // red and blue are not affected.
  rgb->SetNamedVMR("GreenImage", Catalog->NewObject<TVMRFastLTImage>());
  EXPECT_EQ(rgb->RedImage(), red);
  EXPECT_EQ(rgb->BlueImage(), blue);
  EXPECT_EQ(rgb->GreenImage(), nullptr);
  EXPECT_EQ(rgb->CyanImage(), nullptr);
  EXPECT_EQ(rgb->MagentaImage(), nullptr);
  EXPECT_EQ(rgb->YellowImage(), nullptr);
}

// Covers the names and the order of the entries, the restriction to the object's own header, and
// null objects.
TEST_F(ResultFamiliesTest, SectioningFitParametersLiveInTheOwnHeader) {
  auto* object = Catalog->NewObject<TVMRObject>();
  TISMSecFitParams params;
  params.SetSigmaX(1.5);
  params.SetSigmaY(2.5);
  params.SetShiftX(-0.25);
  params.SetShiftY(0.125);
  params.SetAmplitude(1000);
  // The three numbers become part of each entry name, so several sets of parameters can share one
  // header.
  ASSERT_TRUE(params.Save(object, 0, 1, 2));
  const THeaderEntries& h = *object->HeaderEntries();
  const int32_t first = h.GetEntryIndex("SecFitParSigmaX_0_1_2", -1);
  ASSERT_GE(first, 0);
  const char* names[] = {"SecFitParSigmaX_0_1_2", "SecFitParSigmaY_0_1_2", "SecFitParShiftX_0_1_2",
                         "SecFitParShiftY_0_1_2", "SecFitParAmp_0_1_2"};
  for (int32_t i = 0; i < 5; ++i) {
    // The five entries follow each other without gaps, in the order of the names above.
    EXPECT_EQ(h.GetEntryIndex(names[i], -1), first + i) << names[i];
    EXPECT_EQ(h.GetEntryByName(names[i], -1)->Typ(), htFloat8);
  }

  TISMSecFitParams loaded;
  loaded.SetAmplitude(7);
  EXPECT_TRUE(loaded.Load(object, 0, 2, 1));  // other numbers: nothing found, nothing changed
  EXPECT_EQ(loaded.Amplitude(), 7);
  auto* derived = Catalog->NewObject<TVMRObject>();
  derived->AddNewSource(object);
  EXPECT_TRUE(loaded.Load(derived, 0, 1, 2));  // the sources are not searched
  EXPECT_EQ(loaded.SigmaX(), 0);
  EXPECT_TRUE(loaded.Load(object, 0, 1, 2));
  EXPECT_EQ(loaded.SigmaY(), 2.5);
  EXPECT_EQ(loaded.ShiftX(), -0.25);
  EXPECT_EQ(loaded.Amplitude(), 1000);
  // Null makes both calls fail, whereas an object without matching entries still counts as loaded,
  // as seen above.
  EXPECT_FALSE(loaded.Load(nullptr, 0, 1, 2));
  EXPECT_FALSE(loaded.Save(nullptr, 0, 1, 2));
  TISMSecFitParams copy;
  copy.Assign(loaded);
  EXPECT_EQ(copy.ShiftY(), 0.125);
}

// Two entries are equal when their file names match exactly and their vectors agree within a small
// tolerance.
TEST(ISMTypesTest, ReassignmentVectorsCompareWithinTheirTolerance) {
  TRAVecEnty a, b;
  a.FileName = b.FileName = "DefaultRAVectors.xml";
  // Both get the same values: element 7 becomes 3.5 and -8.75, and element 0 is zero in both
  // coordinates.
  for (size_t i = 0; i < a.RAVec.size(); ++i) a.RAVec[i] = b.RAVec[i] = {0.5f * i, -1.25f * i};
  EXPECT_TRUE(a.EqualsTo(&b));
  // Moves 3.5 by less than a millionth, which is within the tolerance. The next change, about
  // 0.00035, is not.
  b.RAVec[7].X = a.RAVec[7].X * (1 + 1e-7f);
  EXPECT_TRUE(a.EqualsTo(&b));
  b.RAVec[7].X = a.RAVec[7].X * (1 + 1e-4f);
  EXPECT_FALSE(a.EqualsTo(&b));
  // Copies the vectors, which undoes the change to element 7.
  b.Assign(&a);
  EXPECT_TRUE(a.EqualsTo(&b));
  // A difference in case alone makes the entries unequal, although the vectors still match.
  b.FileName = "defaultravectors.xml";
  EXPECT_FALSE(a.EqualsTo(&b));
  EXPECT_FALSE(a.EqualsTo(nullptr));
  // Assigning null keeps the content as it was and does not reset it.
  b.Assign(nullptr);
  EXPECT_EQ(b.FileName, "defaultravectors.xml");
  TRAVecEnty zero;
  EXPECT_EQ(zero.RAVec[22].Y, 0);
  // A tolerance that scales with the values shrinks to nothing at zero, so equal zeros have to
  // pass as well.
  EXPECT_TRUE(zero.EqualsTo(&zero));
}

}  // namespace
}  // namespace vsk
