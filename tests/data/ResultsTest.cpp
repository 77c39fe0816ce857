/*
 * Tests the links that result objects keep to other stored objects, and the pixels and rectangle
 * of a stored bitmap, both in memory and through the file. Objects come from the fixture's
 * Catalog, are linked or filled by setters and, where the file matters, saved, dropped with
 * UnloadAllVMRObjects and fetched again by GUID. GUIDs and paths are copied before the unload,
 * because the old pointers must not be used after it. Where a stored header is changed, an unload
 * follows, so that the next fetch reads the new tags.
 */
#include "data/VMRTCSPCResult.h"

#include <gtest/gtest.h>

#include "data/VMRBitmap.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"

namespace vsk {
namespace {

using ResultsTest = test::StoredObjectFixture;

// Link names longer than a parameter name holds stay apart; short names keep their old form.
TEST_F(ResultsTest, LongLinkNamesDoNotOverwriteEachOther) {
  auto* result = Catalog->NewObject<TVMRAnalysisResult>();
  auto* a = Catalog->NewObject<TVMRCurve>();
  auto* b = Catalog->NewObject<TVMRCurve>();
  // Both names have 29 characters and differ in the last one alone. With the five of VMRN_ in
  // front they come to 34, so a plain cut to 31 would make them the same ident and the second link
  // would replace the first.
  const std::string nameA = "LifetimeImageOfChannelGroup_A", nameB = "LifetimeImageOfChannelGroup_B";
  result->SetNamedVMR(nameA, a);
  result->SetNamedVMR(nameB, b);
  EXPECT_EQ(result->GetNamedVMR(nameA), a);
  EXPECT_EQ(result->GetNamedVMR(nameB), b);
  EXPECT_NE(NamedLinkIdent(nameA), NamedLinkIdent(nameB));
  EXPECT_LE(NamedLinkIdent(nameA).size(), 31u);
  EXPECT_EQ(NamedLinkIdent("FitCurve_3"), "VMRN_FitCurve_3");
  // The longest name that keeps its plain form: 5 + 26 = 31 characters.
  EXPECT_EQ(NamedLinkIdent(std::string(26, 'x')), "VMRN_" + std::string(26, 'x'));
  // A long name keeps its checksum whole within the 31 characters, whatever its bytes.
  for (const std::string& name :
       {nameA, std::string("Lebensdauer_Kanalgruppe_\xC3\xA4\xC3\xB6_A"), "\x80" + nameA}) {
    const std::string ident = NamedLinkIdent(name);
    // If CutIdent shortened the ident once more, the checksum at its end would be damaged. The
    // names include two-byte UTF-8 letters and a lone 0x80, which is not valid UTF-8 by itself.
    EXPECT_EQ(CutIdent(ident), ident) << name;
    // Has to be an ASSERT: for a shorter ident, size() - 9 would wrap around and index far outside
    // the string.
    ASSERT_GE(ident.size(), 9u);
    EXPECT_EQ(ident[ident.size() - 9], '~') << name;
  }

  ASSERT_TRUE(result->SaveToFile());
  const TGUID guid = result->GUID(), guidA = a->GUID(), guidB = b->GUID();
  Catalog->UnloadAllVMRObjects();
  auto* reread = Catalog->GetVMRObjectAs<TVMRAnalysisResult>(guid);
  EXPECT_EQ(reread->GetNamedVMR(nameA)->GUID(), guidA);
  EXPECT_EQ(reread->GetNamedVMR(nameB)->GUID(), guidB);
}

TEST_F(ResultsTest, LongLinksOfOlderFilesAreStillRead) {
  auto* result = Catalog->NewObject<TVMRAnalysisResult>();
  auto* curve = Catalog->NewObject<TVMRCurve>();
  const std::string name = "LifetimeImageOfChannelGroup_A";
  // Stores the curve's GUID as text under the ident cut without a checksum. NamedLinkIdent gives
  // this name another ident, so GetNamedVMR has to look under the cut form as well.
  result->SetParameter(CutIdent("VMRN_" + name), -1, htWideString, GUIDToString(curve->GUID()));
  EXPECT_EQ(result->GetNamedVMR(name), curve);
}

// A link getter never hands out an object that the catalog has freed.
TEST_F(ResultsTest, LinkCachesForgetFreedObjects) {
  // Link makes an owner and its target, returns the owner and hands out the target through linked.
  // Get casts the owner to its concrete class without a check, which holds because it is called
  // just on the owner made by the same row.
  struct Case {
    const char* Name;
    std::function<TVMRObject*(TVMRCatalog&, TVMRObject*& linked)> Link;
    std::function<TVMRObject*(TVMRObject& owner)> Get;
  };
  const Case cases[] = {
      {"decay of a result",
       [](TVMRCatalog& c, TVMRObject*& linked) {
         auto* r = c.NewObject<TVMRTCSPCResult>();
         auto* curve = c.NewObject<TVMRTCSPCCurve>();
         r->SetTCSPCCurve(curve);
         linked = curve;
         return r;
       },
       [](TVMRObject& o) -> TVMRObject* { return static_cast<TVMRTCSPCResult&>(o).TCSPCCurve(); }},
      {"raw curve of a fit",
       [](TVMRCatalog& c, TVMRObject*& linked) {
         auto* fit = c.NewObject<TVMRFittedCurve>();
         auto* curve = c.NewObject<TVMRCurve>();
         fit->SetRawCurve(curve);
         linked = curve;
         return fit;
       },
       [](TVMRObject& o) -> TVMRObject* { return static_cast<TVMRFittedCurve&>(o).RawCurve(); }},
      {"fit of a model container",
       [](TVMRCatalog& c, TVMRObject*& linked) {
         auto* container = c.NewObject<TVMRModelDataContainer>();
         auto* fit = c.NewObject<TVMRFittedCurveIRF>();
         container->SetFitCurve(fit);
         linked = fit;
         return container;
       },
       [](TVMRObject& o) -> TVMRObject* { return static_cast<TVMRModelDataContainer&>(o).FitCurve(); }},
      {"fit of an offline correlation",
       [](TVMRCatalog& c, TVMRObject*& linked) {
         auto* r = c.NewObject<TVMRFCSOfflineResult>();
         auto* fit = c.NewObject<TVMRFittedCurveIRF>();
         r->SetFitCurve(1, 2, fit);
         linked = fit;
         return r;
       },
       [](TVMRObject& o) -> TVMRObject* { return static_cast<TVMRFCSOfflineResult&>(o).GetFitCurve(1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRObject* linked = nullptr;
    TVMRObject* owner = c.Link(*Catalog, linked);
    // This first call returns the live object, so a cached pointer that outlived FreeVMRObject
    // would show up in the second call.
    EXPECT_EQ(c.Get(*owner), linked);
    Catalog->FreeVMRObject(linked);
    EXPECT_EQ(c.Get(*owner), nullptr);
    // The rows add no source by hand, so anything left here would be the freed object, entered by
    // the link setter.
    EXPECT_TRUE(owner->Sources().empty());
  }
}

TEST_F(ResultsTest, LinksFollowTheAccessorConventions) {
  auto* curve = Catalog->NewObject<TVMRTCSPCCurve>();
  auto* result = Catalog->NewObject<TVMRTCSPCResult>();
  result->SetTCSPCCurve(curve);
  result->SetTCSPCCurve(nullptr);  // clears the cache, keeps the stored link
  EXPECT_EQ(result->TCSPCCurve(), curve);
  EXPECT_EQ(result->NumFitCurves(), 5);
  // With five fit curves the indices run from 0 to 4. Index 5 is the first one outside, and the
  // setter must ignore it without leaving a tag behind.
  result->SetFitCurves(5, Catalog->NewObject<TVMRFittedCurveIRF>());
  EXPECT_EQ(result->FitCurves(5), nullptr);
  EXPECT_EQ(result->HeaderEntries()->GetEntryByName("VMRN_FitCurve_5", -1), nullptr);

  // A result without a link of that name answers with its source's link.
  auto* derived = Catalog->NewObject<TVMRTCSPCResult>();
  derived->AddNewSource(result);
  EXPECT_EQ(derived->TCSPCCurve(), curve);
  // Falling back to the source is for links; a plain value such as the group index is not
  // inherited and reads as 0.
  result->SetGroupIndex(3);
  EXPECT_EQ(derived->GroupIndex(), 0);

  // A link to an object of another class reads as none.
  auto* fits = Catalog->NewObject<TVMRFCSFitResult>();
  fits->SetNamedVMR("FitCurve_0", Catalog->NewObject<TVMRCurve>());
  EXPECT_EQ(fits->GetFittedCurve(0), nullptr);
  EXPECT_EQ(fits->RawCurve(0), nullptr);

  auto* offline = Catalog->NewObject<TVMRFCSOfflineResult>();
  // Indices just outside the range: 2 as the first index, -1 for the decay and 3 as the second
  // index of a fit. The pair (1, 2) is accepted in the test of the link caches.
  offline->SetFFilteridx(2, 9);
  EXPECT_EQ(offline->GetFilteridx(2), 0);
  EXPECT_EQ(offline->GetTCSPCDecay(-1), nullptr);
  offline->SetFitCurve(0, 3, Catalog->NewObject<TVMRFittedCurveIRF>());
  EXPECT_EQ(offline->GetFitCurve(0, 3), nullptr);
}

TEST_F(ResultsTest, ListedResultAnswersItsLinksAfterLoading) {
  auto* curve = Catalog->NewObject<TVMRFCSCurve>();
  curve->SetFCSType(fcsBB);
  auto* result = Catalog->NewObject<TVMRFCSResult>();
  result->SetFCSCurve(curve);
  ASSERT_TRUE(result->SaveToFile());
  const TGUID guid = result->GUID(), curveGUID = curve->GUID();
  Catalog->UnloadAllVMRObjects();
  auto* reread = Catalog->GetVMRObjectAs<TVMRFCSResult>(guid);
  // Checked ahead of the getters, to show that fetching alone does not load the data. The test
  // never calls LoadFromFile, so FCSCurve has to reach the stored link without it.
  EXPECT_EQ(reread->DataStatus(), dsNotLoaded);
  ASSERT_NE(reread->FCSCurve(), nullptr);
  EXPECT_EQ(reread->FCSCurve()->GUID(), curveGUID);
  EXPECT_EQ(reread->FCSCurveType(), fcsBB);  // from the linked curve, a source

  auto* unknown = Catalog->NewObject<TVMRFCSResult>();
  // Writes the raw tag past the typed setter; the getter must not hand the 7 on as an enumerator.
  unknown->SetParameter("FCSType", -1, htInt8, 7);
  EXPECT_EQ(unknown->FCSCurveType(), fcsUnknown);
}

TEST_F(ResultsTest, BitmapsStoreTheirPixelsAndRectangle) {
  auto* bitmap = Catalog->NewObject<TVMRBitmap>();
  bitmap->Bitmap().SetSize(3, 2);
  bitmap->Bitmap().SetPixel(2, 1, 0x80FF0102);
  bitmap->SetBitmapRect({10, 20, 30, 60});
  ASSERT_TRUE(bitmap->SaveToFile());
  const std::string path = bitmap->FullPath();
  THeaderEntries header(path);
  ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
  const std::vector<uint8_t>& pixels = header.GetEntryAs<TBinaryBlob>("VMRBitmap", -1)->Bytes();
  // 3 x 2 pixels of 4 bytes. Pixel (2, 1) is number 1 * 3 + 2 = 5 and starts at byte 20, with its
  // lowest byte first.
  ASSERT_EQ(pixels.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 20, pixels.end()),
            (std::vector<uint8_t>{0x02, 0x01, 0xFF, 0x80}));
  // The file holds width and height, not the right and bottom edges: 30 - 10 = 20 and 60 - 20 =
  // 40.
  EXPECT_EQ(header.GetEntryValueAsFloat("VMRBmpRectW", -1, 0), 20);
  EXPECT_EQ(header.GetEntryValueAsFloat("VMRBmpRectH", -1, 0), 40);

  const TGUID guid = bitmap->GUID();
  Catalog->UnloadAllVMRObjects();
  auto* reread = Catalog->GetVMRObjectAs<TVMRBitmap>(guid);
  EXPECT_EQ(reread->DataStatus(), dsNotLoaded);
  EXPECT_EQ(reread->BitmapRect(), (TFloatRect{10, 20, 30, 60}));
  EXPECT_EQ(reread->Bitmap().Pixel(2, 1), 0x80FF0102u);

  // No pixels but a rectangle; a blob shorter than the picture leaves the rest black.
  ASSERT_TRUE(
      test::RewriteHeader(path, [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelX", -1, htInt8, 0); }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRBitmap>(guid);
  EXPECT_TRUE(reread->Bitmap().IsEmpty());
  EXPECT_EQ(reread->BitmapRect().Bottom, 60);
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) {
    // A picture of 4 x 4 needs 64 bytes, while the blob still has 24, which is pixels 0 to 5.
    // Number 5 was (2, 1) in rows of three and becomes (1, 1) in rows of four.
    h.SetHeaderValue("VMRPixelX", -1, htInt8, 4);
    h.SetHeaderValue("VMRPixelY", -1, htInt8, 4);
  }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRBitmap>(guid);
  EXPECT_EQ(reread->Bitmap().Width(), 4);
  EXPECT_EQ(reread->Bitmap().Pixel(1, 1), 0x80FF0102u);  // byte 20 of the rows of four
  EXPECT_EQ(reread->Bitmap().Pixel(3, 3), 0u);
  ASSERT_TRUE(test::RewriteHeader(
      path, [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelY", -1, htInt8, int64_t{1} << 40); }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRBitmap>(guid);
  // At a width of 4 and a height of 2^40 the pixels would take 2^44 bytes, so the load has to
  // refuse the size.
  EXPECT_FALSE(reread->LoadFromFile());

  // A top no float holds cannot be stored again as it reads: the rectangle is left unset, and
  // the saved one reads back as it was saved.
  ASSERT_TRUE(test::RewriteHeader(path, [](THeaderEntries& h) {
    // Puts a usable height back, or the 2^40 from the step before would still fail the load. 1e300
    // is finite as a double but far above the largest float, about 3.4e38.
    h.SetHeaderValue("VMRPixelY", -1, htInt8, 2);
    h.SetHeaderValue("VMRBmpRectT", -1, htFloat8, 1e300);
  }));
  Catalog->UnloadAllVMRObjects();
  reread = Catalog->GetVMRObjectAs<TVMRBitmap>(guid);
  EXPECT_EQ(reread->BitmapRect(), TFloatRect{});
  auto* again = Reopen<TVMRBitmap>(reread);
  EXPECT_EQ(again->BitmapRect(), TFloatRect{});
}

}  // namespace
}  // namespace vsk
