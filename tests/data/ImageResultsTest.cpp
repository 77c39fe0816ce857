// Image results: their parameter families, links and defaults, the representations and
// histogram selections they restore, and the lifetime, FRET and anisotropy results built on them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/ROILoop.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRClasses.h"
#include "data/VMRFRETResult.h"
#include "data/VMRSelkFCSResult.h"
#include "data/VMRSelkFLIMResult.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"

namespace vsk {
namespace {

using ImageResultsTest = test::StoredObjectFixture;

// Sets values on result objects and checks them twice: as named and indexed entries of the header,
// and through the getters after the object is read back from its file. Reopen, or
// UnloadAllVMRObjects followed by a lookup by GUID, brings the object back from disk, so GUIDs and
// paths are copied before that step and the old pointers are not used after it. Tests that damage
// a file unload first, rewrite the header on disk and then look the object up again. Catalog and
// LogLines come from the fixture and are shared within a test.
std::unique_ptr<TFixedReprState> Fixed(int32_t channel, std::string title, std::vector<double> lower,
                                       std::vector<double> upper) {
  auto item = std::make_unique<TFixedReprState>();
  item->FAnalysisChannel = channel;
  item->FTitle = std::move(title);
  item->FScaleLowerArr = std::move(lower);
  item->FScaleUpperArr = std::move(upper);
  return item;
}

// Saves one new object of each class and looks them all up by GUID in a freshly opened catalog of
// the same folder. Since they share that folder, each class needs a default file name of its own.
TEST_F(ImageResultsTest, EveryClassReopensAsItselfUnderItsDefaultFileName) {
  const std::pair<TVMRClass, const char*> classes[] = {
      {&TVMRImageResult::StaticClass(), "Analyse"},
      {&TVMRFLIMResult::StaticClass(), "FLIM"},
      {&TVMROnlineFastFLIM::StaticClass(), "FastFLIMOnline"},
      {&TVMRExtSWFLIMResult::StaticClass(), "ExtSWFLIM"},
      {&TVMRFRETResult::StaticClass(), "FRET"},
      {&TVMROnlineFRET::StaticClass(), "FRETOnline"},
      {&TVMROnlineStoi::StaticClass(), "StoichiometryOnline"},
      {&TVMROfflineFRETResult::StaticClass(), "OfflineFRETResult"},
      {&TVMRLTFRETResult::StaticClass(), "LTFRETResult"},
      {&TVMROnlineFRETImg::StaticClass(), "OnlineLTFRETResult"},
      {&TVMROfflineLTFRETResult::StaticClass(), "OfflineLTFRETResult"},
      {&TVMRAnisotropyResult::StaticClass(), "Anisotropy"},
      {&TVMROnlineAnisotropy::StaticClass(), "AnisotropyOnline"},
      {&TVMROfflineAnisotropyResult::StaticClass(), "OfflineAnisotropyResult"},
      {&TVMRSelkFLIMResult::StaticClass(), "SelkFLIM"},
      {&TVMRSelkFCSResult::StaticClass(), "SelkFCS"},
  };
  const std::vector<TVMRClass> registered = BuiltInVMRClasses();
  std::vector<std::pair<TGUID, TVMRClass>> saved;
  for (const auto& [cls, stem] : classes) {
    SCOPED_TRACE(cls->ClassName);
    // Classes are compared by address, so the registered list must hold the very descriptor that
    // StaticClass returns.
    EXPECT_NE(std::find(registered.begin(), registered.end(), cls), registered.end());
    TVMRObject* object = Catalog->NewObject(cls);
    EXPECT_EQ(object->GetBaseType(), "Analysis");
    ASSERT_TRUE(object->SaveToFile()) << object->LastError();
    EXPECT_EQ(object->FileName(), std::string(stem) + ".dvdat");
    // Just GUID and class are kept, since the object pointers end with the catalog below.
    saved.emplace_back(object->GUID(), cls);
  }
  // Copied first, because the catalog that knows the folder is closed on the next line.
  const std::string folder = Catalog->BaseFolder();
  CloseCatalog(Catalog);
  TVMRCatalog* reopened = OpenCatalog(folder);
  ASSERT_NE(reopened, nullptr);
  for (const auto& [guid, cls] : saved) {
    TVMRObject* object = reopened->GetVMRObject(guid);
    ASSERT_NE(object, nullptr) << cls->ClassName;
    // The exact class is asked for: an anisotropy result that came back as a plain TVMRImageResult
    // would fail here.
    EXPECT_EQ(&object->VMRClass(), cls);
  }
}

TEST_F(ImageResultsTest, PlainParametersGiveTheirDefaultsAndIndices) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  // Nothing is stored yet, so these are the getters' own defaults: -1 for no frame, channel 0, a
  // binning of 1 and no section.
  EXPECT_EQ(r->GetActiveFrame(), -1);
  EXPECT_EQ(r->GetActiveChannel(), 0);
  EXPECT_EQ(r->GetPhasorBinning(0, 0), 1);
  EXPECT_EQ(r->GetSectionData(), nullptr);
  r->SetActiveFrame(3);  // the cache follows the setter
  EXPECT_EQ(r->GetActiveFrame(), 3);

  // Per frame and channel the header index is channel + frame × channels.
  r->SetNumChannels(3);
  // Frame 2 and channel 1 of 3 give 1 + 2 × 3 = 7. The index depends on the channel count, so
  // SetNumChannels has to come before this call.
  r->SetNumAnalyses(2, 1, 5);
  EXPECT_EQ(r->HeaderEntries()->GetEntryValueAsInt("NumAnalyses_2_1", 7, -1), 5);
  EXPECT_EQ(r->GetNumAnalyses(2, 1), 5);

  // One change to the stored zoom factor, and the factor that must be read after it. Reading
  // limits the factor to 1 ... 10, so 25 gives 10 and 0.5 gives 1; NaN, which no comparison would
  // catch, and a missing entry give 1 as well.
  struct Zoom {
    const char* Name;
    std::function<void(THeaderEntries&)> Store;
    double Read;
  };
  const Zoom zooms[] = {
      {"above 10", [](THeaderEntries& h) { h.SetHeaderValue("IV_ZoomFactor", -1, htFloat8, 25.0); }, 10},
      {"below 1", [](THeaderEntries& h) { h.SetHeaderValue("IV_ZoomFactor", -1, htFloat8, 0.5); }, 1},
      {"within", [](THeaderEntries& h) { h.SetHeaderValue("IV_ZoomFactor", -1, htFloat8, 2.5); }, 2.5},
      {"not a number", [](THeaderEntries& h) { h.SetHeaderValue("IV_ZoomFactor", -1, htFloat8, NAN); }, 1},
      {"absent", [](THeaderEntries& h) { h.RemoveEntry("IV_ZoomFactor", -1); }, 1},
  };
  // The position values are stored as 1 to 4; the cases below touch the factor alone.
  r->SetImageViewerZoom(1, 2, 3, 4, 1);
  ASSERT_TRUE(r->SaveToFile());
  const std::string path = r->FullPath();
  const TGUID guid = r->GUID();
  for (const Zoom& z : zooms) {
    SCOPED_TRACE(z.Name);
    // A loaded object would go on showing the header it has in memory, so it has to go before the
    // file is changed.
    Catalog->UnloadAllVMRObjects();
    // Each case sets or removes the same entry, so the file needs no restoring in between.
    ASSERT_TRUE(test::RewriteHeader(path, z.Store));
    auto* reread = Catalog->GetVMRObjectAs<TVMRImageResult>(guid);
    int64_t x = 0, y = 0, vpx = 0, vpy = 0;
    double factor = 0;
    reread->GetImageViewerZoom(x, y, vpx, vpy, factor);
    EXPECT_EQ(factor, z.Read);
    // Correcting the factor must not disturb the values stored along with it.
    EXPECT_EQ(vpy, 4);
  }
}

// The derived object sets none of these values itself: frame count and decay link are reached
// through its source. The histogram selection shows the opposite rule.
TEST_F(ImageResultsTest, ParametersAndLinksAreFoundInTheSources) {
  auto* origin = Catalog->NewObject<TVMRImageResult>();
  origin->SetNumFrames(4);
  auto* decay = Catalog->NewObject<TVMRTCSPCCurve>();
  origin->SetTimeAndDecay(1, decay);
  origin->SetHistoSelData(0, 0, {2, 3, 4, {}, true});
  auto* derived = Catalog->NewObject<TVMRImageResult>();
  derived->AddNewSource(origin);
  EXPECT_EQ(derived->GetNumFrames(), 4);
  EXPECT_EQ(derived->GetTimeAndDecay(1), decay);
  EXPECT_EQ(derived->GetTimeAndDecay(0), nullptr);
  THistoSelectorData data;
  derived->GetHistoSelData(0, 0, data, nullptr);  // own header only
  // The origin stores 4 bins for the same frame and channel, yet the default of 10 comes back,
  // because the source is not searched here.
  EXPECT_EQ(data.HistoBin, 10);

  // Links to objects of another class read as none.
  derived->SetNamedVMR("ImageLayer_0_0_0", Catalog->NewObject<TVMRCurve>());
  // The link exists and leads to a curve. The getter checks the class and gives null, so callers
  // never get a curve as an image layer.
  EXPECT_EQ(derived->GetImageLayer(0, 0, 0), nullptr);
  derived->SetNamedVMR("OverviewBmp", Catalog->NewObject<TVMRCurve>());
  EXPECT_EQ(derived->GetOverviewBmp(), nullptr);
}

// One list may hold representations of several channels; storing and reading pick those of the
// channel asked for.
TEST_F(ImageResultsTest, FixedRepresentationsOfAChannelAreStoredAndRestored) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  r->SetNumChannels(2);
  std::vector<std::unique_ptr<TFixedReprState>> list;
  list.push_back(Fixed(0, "A", {1}, {2}));
  list.push_back(Fixed(0, "B", {1}, {2}));
  list.push_back(Fixed(1, "C", {0.5, 1.5, 2.5}, {10, 20}));  // the shorter array counts
  list.push_back(Fixed(1, "D", {}, {}));
  list[3]->FMinimized = true;
  // Of the four items, C and D belong to channel 1 and are written; A and B are passed over.
  r->SetFixedReprState(0, 1, &list);
  r->SetFixedReprState(0, 1, nullptr);  // nothing
  const THeaderEntries& h = *r->HeaderEntries();
  EXPECT_EQ(h.GetEntryValueAsInt("FRSListLen_0_1", -1, -1), 2);
  // The index counts within the channel: C is the third item of the list, but number 0 of channel
  // 1.
  EXPECT_EQ(h.GetEntryValueAsString("FRSTitle_0_1", 0, ""), "C");
  // Three lower and two upper bounds give min(3, 2) = 2 layers, so the lower bound 2.5 gets no
  // entry.
  EXPECT_EQ(h.GetEntryValueAsInt("FRSNumLayers_0_1", 0, -1), 2);
  EXPECT_EQ(h.GetEntryValueAsFloat("FRSScaleMin_0_1_1", 0, 0), 1.5);
  EXPECT_EQ(h.GetEntryByName("FRSScaleMin_0_1_2", 0), nullptr);

  auto* reread = Reopen<TVMRImageResult>(r);
  std::vector<std::unique_ptr<TFixedReprState>> back;
  // This item has to be gone after reading: the getter replaces the content of the list.
  back.push_back(Fixed(7, "stale", {}, {}));
  reread->GetFixedReprState(0, 1, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]->FAnalysisChannel, 1);
  EXPECT_EQ(back[0]->FTitle, "C");
  EXPECT_EQ(back[0]->FScaleLowerArr, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(back[0]->FScaleUpperArr, (std::vector<double>{10, 20}));
  // D has no bounds at all and still comes back with its title and flag.
  EXPECT_EQ(back[1]->FTitle, "D");
  EXPECT_TRUE(back[1]->FMinimized);
  // Channel 0 was never stored, although A and B stood in the list that was passed, so the list
  // comes back empty.
  reread->GetFixedReprState(0, 0, back);
  EXPECT_TRUE(back.empty());
}

// Reading the user-defined representations fills the list afresh instead of appending.
TEST_F(ImageResultsTest, UserDefinedRepresentationsFillTheListAfresh) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  std::vector<std::unique_ptr<TUserDefRepr>> list;
  auto repr = std::make_unique<TUserDefRepr>();
  repr->FAnalysisChannel = 0;
  // The checks below read the second value as the scale maximum and the fifth as the layer: 2 and
  // 4.
  repr->FDataIndices.push_back({1, 2, nullptr, 3, 4, 5});
  list.push_back(std::move(repr));
  r->SetUserDefRepr(1, 0, &list);
  std::vector<std::unique_ptr<TUserDefRepr>> back;
  r->GetUserDefRepr(1, 0, back);
  r->GetUserDefRepr(1, 0, back);
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0]->FDataIndices.size(), 1u);
  EXPECT_EQ(back[0]->FDataIndices[0].Layer, 4);
  EXPECT_EQ(back[0]->FDataIndices[0].GetScaleMax(), 2);
  // With nothing stored for frame 2 the list is emptied; leaving the items of frame 1 in it would
  // pass them off as those of frame 2.
  r->GetUserDefRepr(2, 0, back);
  EXPECT_TRUE(back.empty());
}

// The bounds and the bin count differ from the defaults 0, 1 and 10, and flag 1 alone is selected,
// so each value read tells where it came from.
class TPanel : public IImageHistoPanel {
 public:
  double LowerBound() const override { return -5; }
  double UpperBound() const override { return 5; }
  int32_t BinCount() const override { return 64; }
  int32_t ImageWeightingScheme() const override { return 1; }
  bool SelectionFlag(int32_t idx) const override { return idx == 1; }
};

// Goes through the three sources of a selection: the defaults when there is no panel, the panel
// when nothing is stored, and the header, with the panel filling a gap.
TEST_F(ImageResultsTest, HistogramSelectionsFallBackOnThePanelOrTheDefaults) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  const THistoSelectorData untouched{7, 8, 9, {true, true}, true};
  THistoSelectorData data = untouched;
  r->GetHistoSelData(0, 0, data, nullptr);
  EXPECT_EQ(data.HistoMin, 0);
  EXPECT_EQ(data.HistoMax, 1);
  EXPECT_EQ(data.HistoBin, 10);
  EXPECT_TRUE(data.IntWeighting);
  // The flags have no default: with neither header entries nor a panel, the caller's vector stays
  // as it was.
  EXPECT_EQ(data.Selected, untouched.Selected);

  const TPanel panel;
  data = untouched;
  // Cleared so that the true checked below can come from the panel alone, whose weighting scheme
  // is 1.
  data.IntWeighting = false;
  r->GetHistoSelData(0, 0, data, &panel);
  EXPECT_EQ(data.HistoMin, -5);
  EXPECT_EQ(data.HistoMax, 5);
  EXPECT_EQ(data.HistoBin, 64);
  EXPECT_TRUE(data.IntWeighting);

  // A stored selection of three flags of which the middle one is missing: the panel supplies it.
  r->SetHistoSelData(0, 0, {1, 2, 3, {true, false, true}, false});
  // The middle flag was stored as false. With its entry gone, flags 0 and 2 still come from the
  // header, while flag 1 comes from the panel, which says true.
  r->HeaderEntries()->RemoveEntry("HistSelDatSel_0_0", 1);
  data = untouched;
  r->GetHistoSelData(0, 0, data, &panel);
  EXPECT_EQ(data.HistoMin, 1);
  EXPECT_EQ(data.HistoBin, 3);
  // The stored false wins over the panel's scheme of 1.
  EXPECT_FALSE(data.IntWeighting);
  EXPECT_EQ(data.Selected, (std::vector<bool>{true, true, true}));
}

// Bounds go in pairs: the name at position i owns values 2i and 2i + 1, and a call with another
// number of values does nothing.
TEST_F(ImageResultsTest, NamedHistogramBoundsNeedTwoValuesPerName) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  // An object with nothing set may have no header yet; that counts as 0 entries.
  const int32_t before = r->HeaderEntries() ? r->HeaderEntries()->GetCount() : 0;
  r->SetHistoSelMinMax({"a", "b", "c"}, {1, 2, 3, 4, 5});
  // Three names need six values. With five the whole call is dropped, including a and b, whose
  // pairs are complete.
  EXPECT_EQ(r->HeaderEntries() ? r->HeaderEntries()->GetCount() : 0, before);
  r->SetHistoSelMinMax({"a", "b", "c"}, {1, 2, 3, 4, 5, 6});
  // b is at position 1, so its pair starts at position 2 of the list: 3 is the lower bound and 4
  // the upper.
  EXPECT_EQ(r->HeaderEntries()->GetEntryValueAsFloat("HistSel_b", 0, 0), 3);
  EXPECT_EQ(r->HeaderEntries()->GetEntryValueAsFloat("HistSel_b", 1, 0), 4);
  EXPECT_EQ(r->HeaderEntries()->GetEntryValueAsFloat("HistSel_c", 1, 0), 6);

  double values[4] = {-1, -1, -1, -1};
  // The pointers pair up in the same way: c fills the first two, and the last two belong to the
  // name that is not stored.
  r->GetHistoSelMinMax({"c", "missing"}, {&values[0], &values[1], &values[2], &values[3]});
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], 6);
  EXPECT_EQ(values[2], -1);  // absent: left as it was
  r->GetHistoSelMinMax({"a"}, {&values[0]});
  // One pointer for one name is too few. Had the call gone ahead, this would now be 1, the lower
  // bound of a.
  EXPECT_EQ(values[0], 5);
}

TEST_F(ImageResultsTest, SectionDataAndLinkedDecaysAreKept) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  auto* first = Catalog->NewObject<TVMRTCSPCCurve>();
  auto* second = Catalog->NewObject<TVMRTCSPCCurve>();
  r->SetTimeAndDecay(0, first);
  r->SetTimeAndDecay(1, second);
  EXPECT_EQ(r->GetTimeAndDecay(0), first);
  EXPECT_EQ(r->GetTimeAndDecay(1), second);
  r->SetSectionData({1, 2, 3, 4, 5, 6, 7, 8, true, "tau"});
  // The result keeps the section and hands out a pointer to it. The next SetSectionData has to
  // change this same object, or the pointer would show old values.
  TSectionDataSave* section = r->GetSectionData();
  ASSERT_NE(section, nullptr);
  r->SetSectionData({9, 2, 3, 4, 5, 6, 7, 8, false, "amp"});
  EXPECT_EQ(section->Width, 9);  // the section handed out shows what was stored
  EXPECT_EQ(section->ImageLayer, "amp");

  const TGUID firstGUID = first->GUID(), secondGUID = second->GUID();
  auto* reread = Reopen<TVMRImageResult>(r);
  ASSERT_NE(reread->GetTimeAndDecay(1), nullptr);
  // Each channel must lead back to its own decay; swapped links would show here.
  EXPECT_EQ(reread->GetTimeAndDecay(1)->GUID(), secondGUID);
  EXPECT_EQ(reread->GetTimeAndDecay(0)->GUID(), firstGUID);
  ASSERT_NE(reread->GetSectionData(), nullptr);
  EXPECT_EQ(reread->GetSectionData()->X2, 4);
  // The file holds the second section, since the first one had HasFit set.
  EXPECT_FALSE(reread->GetSectionData()->HasFit);
}

// A closed square: the first corner is repeated as the fifth point. The number of points is set
// first, because SetPoints writes by index.
std::unique_ptr<TROILoop> Square(double size) {
  auto loop = std::make_unique<TROILoop>();
  const TLoopPoint points[] = {{0, 0}, {size, 0}, {size, size}, {0, size}, {0, 0}};
  loop->SetNumLoopPoints(5);
  for (int32_t i = 0; i < 5; ++i) loop->SetPoints(i, points[i]);
  return loop;
}

// Element 5 is a composite of two parts, stored under ROIElem_0_2_5 at indices 0 and 1 with a
// count of 2. Element 6 is a single range; it stands at index -1 and has -1 as its count, which
// tells it from a composite of one part.
TEST_F(ImageResultsTest, RegionsOfInterestAreStoredPerElement) {
  auto* r = Catalog->NewObject<TVMRImageResult>();
  TComplexROI composite;
  composite.ROIs().Add(Square(4));
  auto mask = std::make_unique<TROIMap>(3, 2);
  mask->SetCell(1, 1, true);
  mask->SetIsInverted(true);
  composite.ROIs().Add(std::move(mask));
  r->SetROIElements(0, 2, 5, &composite);
  TROIRange range;
  range.SetXMin(1);
  range.SetXMax(2);
  range.SetIsVertical(true);
  r->SetROIElements(0, 2, 6, &range);
  const THeaderEntries& h = *r->HeaderEntries();
  EXPECT_EQ(h.GetEntryValueAsInt("ROIElem_N_0_2", 5, 0), 2);
  EXPECT_EQ(h.GetEntryValueAsInt("ROIElem_N_0_2", 6, 0), -1);
  EXPECT_EQ(h.GetEntryValueAsString("ROIElem_Type_0_2_5", 0, ""), "TROILoop");
  EXPECT_EQ(h.GetEntryValueAsString("ROIElem_Type_0_2_5", 1, ""), "TROIMap");
  // One byte per cell, column by column: with 2 rows, cell (1, 1) is byte 1 × 2 + 1 = 3. The
  // inversion is not worked into these bytes; it has to be kept apart from them.
  EXPECT_EQ(h.GetEntryAs<TBinaryBlob>("ROIElem_0_2_5", 1)->Bytes(), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));
  const std::vector<uint8_t>& rangeBytes = h.GetEntryAs<TBinaryBlob>("ROIElem_0_2_6", -1)->Bytes();
  // A range takes three doubles. The third, at byte 16, is the direction, with -1.0 for vertical.
  ASSERT_EQ(rangeBytes.size(), 24u);
  double vertical = 0;
  std::memcpy(&vertical, rangeBytes.data() + 16, 8);
  EXPECT_EQ(vertical, -1.0);

  auto* reread = Reopen<TVMRImageResult>(r);
  std::unique_ptr<TROIElement> back = reread->GetROIElements(0, 2, 5);
  auto* parts = dynamic_cast<TComplexROI*>(back.get());
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->ROIs().Count(), 2);
  // The stored type name decides which class is built; a part built as another class fails the
  // cast.
  auto* loop = dynamic_cast<TROILoop*>(parts->ROIs().Items(0));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Points(), Square(4)->Points());
  EXPECT_FALSE(loop->IsInverted());
  auto* cells = dynamic_cast<TROIMap*>(parts->ROIs().Items(1));
  ASSERT_NE(cells, nullptr);
  EXPECT_TRUE(cells->IsInverted());
  EXPECT_EQ(cells->Width(), 3);
  EXPECT_TRUE(cells->Cell(1, 1));
  EXPECT_FALSE(cells->Cell(0, 1));
  back = reread->GetROIElements(0, 2, 6);
  auto* rangeBack = dynamic_cast<TROIRange*>(back.get());
  ASSERT_NE(rangeBack, nullptr);
  EXPECT_TRUE(rangeBack->IsVertical());
  EXPECT_EQ(rangeBack->XMax(), 2);
  // Neither an element number nor a frame that was not stored gives an element.
  EXPECT_EQ(reread->GetROIElements(0, 2, 7), nullptr);
  EXPECT_EQ(reread->GetROIElements(1, 2, 5), nullptr);

  // A mask whose cells do not fill its blob cannot be rebuilt; inside a composite it leaves an
  // empty part.
  reread->HeaderEntries()->GetEntryAs<TBinaryBlob>("ROIElem_0_2_5", 1)->SetBytes({0, 0, 0, 1, 0});
  // Five bytes are left where the 3 × 2 cells need six. The log is emptied so that the message
  // must come from the reading below.
  LogLines.clear();
  back = reread->GetROIElements(0, 2, 5);
  parts = dynamic_cast<TComplexROI*>(back.get());
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->ROIs().Count(), 2);
  // The failed part keeps its place as null, so the parts after it would not move up. Code that
  // walks over the parts has to check each one.
  EXPECT_EQ(parts->ROIs().Items(1), nullptr);
  EXPECT_TRUE(Logged(0, "Getting ROIElement from HE: TROIMap. Unexpected size of HEBinBlob"));
  EXPECT_EQ(reread->GetROIElementFromHeaderEntry("ROIElem", 0, 2, 5, 1), nullptr);
  // The damage stays within the one part: part 0 is still rebuilt.
  EXPECT_NE(reread->GetROIElementFromHeaderEntry("ROIElem", 0, 2, 5, 0), nullptr);
}

// The count entry is used at two levels: at index -1 it holds the length of the list, and at index
// i the number of parts of entry i, which is -1 for the single rectangle and 2 for the composite.
TEST_F(ImageResultsTest, PhasorRegionsAreStoredAsAListOfEntries) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  // Null says that no list was stored.
  EXPECT_EQ(r->GetPhasor2ImgROI(0, 1), nullptr);
  TROIElementList list;
  auto rectangle = std::make_unique<TROIRectangle>();
  rectangle->SetXMax(0.5);
  rectangle->SetYMax(0.25);
  list.Add(std::move(rectangle));
  auto loops = std::make_unique<TComplexROI>();
  loops->ROIs().Add(Square(1));
  loops->ROIs().Add(Square(2));
  list.Add(std::move(loops));
  r->SetPhasor2ImgROI(0, 1, &list);
  const THeaderEntries& h = *r->HeaderEntries();
  EXPECT_EQ(h.GetEntryValueAsInt("P2IROI_N_0_1", -1, 0), 2);
  EXPECT_EQ(h.GetEntryValueAsInt("P2IROI_N_0_1", 0, 0), -1);
  EXPECT_EQ(h.GetEntryValueAsInt("P2IROI_N_0_1", 1, 0), 2);
  // The entry number ends the name and the part number is the index, so this is the second square
  // of the second entry.
  EXPECT_EQ(h.GetEntryValueAsString("P2IROI_Type_0_1_1", 1, ""), "TROILoop");

  auto* reread = Reopen<TVMRSelkFLIMResult>(r);
  std::unique_ptr<TROIElementList> back = reread->GetPhasor2ImgROI(0, 1);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 2);
  auto* box = dynamic_cast<TROIRectangle*>(back->Items(0));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->YMax(), 0.25);
  auto* composite = dynamic_cast<TComplexROI*>(back->Items(1));
  ASSERT_NE(composite, nullptr);
  ASSERT_EQ(composite->ROIs().Count(), 2);
  EXPECT_EQ(dynamic_cast<TROILoop*>(composite->ROIs().Items(1))->Points(), Square(2)->Points());

  // A count of 0 reads as null and not as an empty list, even though the entries of the old items
  // are still in the header.
  reread->SetParameter("P2IROI_N_0_1", -1, htInt8, 0);
  EXPECT_EQ(reread->GetPhasor2ImgROI(0, 1), nullptr);
}

// --- lifetime results --------------------------------------------------------------------

TEST_F(ImageResultsTest, LifetimeResultsKeepSixFitsAndTheReassignmentVector) {
  auto* r = Catalog->NewObject<TVMRFLIMResult>();
  auto* fit = Catalog->NewObject<TVMRFittedCurveIRF>();
  // The slots run from 0 to 5. The two numbers just outside are ignored on setting and give null
  // on reading.
  for (int32_t slot : {-1, 6}) {
    r->SetFittedCurve(slot, fit);
    EXPECT_EQ(r->GetFittedCurve(slot), nullptr);
  }
  // A fit that was refused must not stay behind as a source either.
  EXPECT_TRUE(r->Sources().empty());
  r->SetFittedCurve(5, fit);
  EXPECT_EQ(r->GetFittedCurve(5), fit);

  // The vector has 23 pairs, zeroed first. The last one is set too, so that the far end of the
  // stored arrays is checked.
  TVMRReassigment vector{};
  vector[3] = {0.1f, 1e-10f};
  vector[22] = {-2.5f, 3.0f};
  r->SetReassignVector(vector);
  EXPECT_EQ(r->GetReassignVector(), vector);
  // The array holds doubles. The float 0.1f keeps its own value when widened and is not equal to
  // the double 0.1, hence the cast.
  EXPECT_EQ(r->HeaderEntries()->GetEntryAs<TFloatArray>("ReassignmentVectorX", -1)->Values()[3],
            static_cast<double>(0.1f));

  auto* image = Catalog->NewObject<TVMRIntensityImage>();
  r->SetIntensity(image);
  EXPECT_EQ(r->GetIntensity(), image);
  const TGUID imageGUID = image->GUID();
  auto* reread = Reopen<TVMRFLIMResult>(r);
  EXPECT_EQ(reread->GetReassignVector(), vector);
  ASSERT_NE(reread->GetIntensity(), nullptr);
  EXPECT_EQ(reread->GetIntensity()->GUID(), imageGUID);

  // An array of another length leaves its coordinate at 0; an entry of another type is kept.
  const TGUID guid = reread->GUID();
  const std::string file = reread->FullPath();
  Catalog->UnloadAllVMRObjects();
  ASSERT_TRUE(test::RewriteHeader(
      file, [](THeaderEntries& h) { test::ShortenFloatArray(h, "ReassignmentVectorX", 22); }));
  reread = Catalog->GetVMRObjectAs<TVMRFLIMResult>(guid);
  const TVMRReassigment shortened = reread->GetReassignVector();
  EXPECT_EQ(shortened[22].X, 0);
  // The coordinates are read independently of each other: the Y array has its full length and
  // still gives its value.
  EXPECT_EQ(shortened[22].Y, 3.0f);
  reread->HeaderEntries()->RemoveEntry("ReassignmentVectorY", -1);
  // An entry with the right name but of a string type now stands in the way of the Y array.
  reread->HeaderEntries()->AddEntry("ReassignmentVectorY", -1, htAnsiString);
  reread->SetReassignVector(vector);
  EXPECT_EQ(reread->HeaderEntries()->GetEntryByName("ReassignmentVectorY", -1)->Typ(), htAnsiString);
  // X was cut to 22 values in the file; setting the vector brings it back to 23, although Y could
  // not be written.
  EXPECT_EQ(reread->HeaderEntries()->GetEntryAs<TFloatArray>("ReassignmentVectorX", -1)->Count(), 23);
}

// --- offline lifetime result -------------------------------------------------------------

TClusterResult SizedClusters(size_t bins, size_t components, size_t width, size_t height, float base) {
  TClusterResult result;
  // Fills models of 2 to 5 species, each with its own patterns, amplitudes, lifetimes and labels.
  // The base shifts the numbers, so two results made with different bases can be told apart.
  for (int32_t s = 2; s <= 5; ++s) {
    TSingleMatrix patterns(static_cast<size_t>(s), std::vector<float>(bins));
    TSingleMatrix amps(static_cast<size_t>(s), std::vector<float>(components));
    for (int32_t c = 0; c < s; ++c) {
      // Model, species and bin can be read off the number: with base 1, species 2 (from 0) of the
      // 3-species model has 1 + 3000 + 200 + 5 = 3206 at bin 5. Up to 100 bins, no two values of a
      // result are equal.
      for (size_t t = 0; t < bins; ++t) patterns[c][t] = base + s * 1000 + c * 100 + static_cast<float>(t);
      for (size_t k = 0; k < components; ++k) amps[c][k] = base + s + c + 0.5f * k;
    }
    result.SetPatterns(s, patterns);
    result.SetClusterAmps(s, amps);
    // Lifetimes belong to the model and not to a species, so there is one list for each s.
    result.SetClusterLTs(s, std::vector<float>(components, base + s));
    TClusterLabels labels(width, std::vector<TClusterLabel>(height));
    // Labels are addressed x first. Taking (x + y) modulo s keeps each label between 0 and s - 1,
    // a species the model has.
    for (size_t x = 0; x < width; ++x)
      for (size_t y = 0; y < height; ++y)
        labels[x][y] = {static_cast<int32_t>((x + y) % static_cast<size_t>(s)),
                        0.25f * static_cast<float>(x % 7)};
    result.SetLabels(s, labels);
  }
  result.SetDecayMask(std::vector<int32_t>(bins, 1));
  return result;
}

// The four models share each image, one frame per species count, and frames are as wide as the
// largest model. Patterns are thus 5 × 64 × 4 and amplitudes 5 × 3 × 4. Lifetimes do not depend on
// the species and are 1 wide. Labels need two frames per model, one for the label and one for the
// number that goes with it, which makes 8.
TEST_F(ImageResultsTest, ClusterResultsAreStoredAsFourImages) {
  auto* r = Catalog->NewObject<TVMRExtSWFLIMResult>();
  const TClusterResult written = SizedClusters(64, 3, 256, 256, 1);
  ASSERT_TRUE(r->SetClusterResult(0, 1, written));
  struct Image {
    const char* Link;
    int32_t PixX, PixY, Frames;
  };
  for (const Image& i : {Image{"Clust_Patterns_0_1", 5, 64, 4}, Image{"Clust_Amps_0_1", 5, 3, 4},
                         Image{"Clust_LTs_0_1", 1, 3, 4}, Image{"Clust_Labels_0_1", 256, 256, 8}}) {
    auto* image = dynamic_cast<TVMRImagePixValue*>(r->GetNamedVMR(i.Link));
    ASSERT_NE(image, nullptr) << i.Link;
    EXPECT_EQ(image->PixX(), i.PixX) << i.Link;
    EXPECT_EQ(image->PixY(), i.PixY) << i.Link;
    EXPECT_EQ(image->Frames(), i.Frames) << i.Link;
  }
  auto* reread = Reopen<TVMRExtSWFLIMResult>(r);
  std::unique_ptr<TClusterResult> back = reread->GetClusterResult(0, 1);
  // If the reading fails, the last log line is printed, as GetClusterResult logs the step it
  // failed at.
  ASSERT_NE(back, nullptr) << LogLines.back().second;
  EXPECT_EQ(back->GetPatterns(3), written.GetPatterns(3));
  EXPECT_EQ(back->GetClusterAmps(3), written.GetClusterAmps(3));
  EXPECT_EQ(back->GetClusterLTs(5), written.GetClusterLTs(5));
  EXPECT_EQ(back->GetLabels(4), written.GetLabels(4));
  EXPECT_EQ(back->FDecayMask.NumPoints, 64);
  // The channel is part of the link names, so the clusters of channel 1 are not found under
  // channel 0.
  EXPECT_EQ(reread->GetClusterResult(0, 0), nullptr);
}

// Writing the clusters of a frame and channel again reuses its images, also stored ones.
TEST_F(ImageResultsTest, WritingClustersAgainLeavesNoImagesBehind) {
  auto* r = Catalog->NewObject<TVMRExtSWFLIMResult>();
  ASSERT_TRUE(r->SetClusterResult(0, 0, SizedClusters(4, 2, 3, 2, 1)));
  // Counted after the first write has made its images; the later writes must not add to it.
  const int32_t objects = Catalog->Count();
  // The same GUID afterwards shows that the image was refilled and not replaced by a new one.
  const TGUID patterns = r->GetNamedVMR("Clust_Patterns_0_0")->GUID();
  ASSERT_TRUE(r->SetClusterResult(0, 0, SizedClusters(4, 2, 3, 2, 2)));
  EXPECT_EQ(Catalog->Count(), objects);
  EXPECT_EQ(r->GetNamedVMR("Clust_Patterns_0_0")->GUID(), patterns);
  EXPECT_EQ(r->Sources().size(), 4u);

  ASSERT_TRUE(r->SaveToFile());
  const TClusterResult third = SizedClusters(6, 1, 2, 2, 3);  // other sizes are fine here
  // No SaveToFile follows this write, yet the reopened catalog has to give it back. The refilled
  // images must therefore reach the disk without a new save of the result that links to them.
  ASSERT_TRUE(r->SetClusterResult(0, 0, third));
  EXPECT_EQ(Catalog->Count(), objects);
  const TGUID guid = r->GUID();
  const std::string folder = Catalog->BaseFolder();
  CloseCatalog(Catalog);  // the result itself is not saved again: its links did not change
  TVMRCatalog* reopened = OpenCatalog(folder);
  std::unique_ptr<TClusterResult> back =
      reopened->GetVMRObjectAs<TVMRExtSWFLIMResult>(guid)->GetClusterResult(0, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPatterns(5), third.GetPatterns(5));
  EXPECT_EQ(back->GetLabels(2), third.GetLabels(2));
  EXPECT_EQ(reopened->Count(), objects);
}

// Damages one stored item at a time. A missing or unusable item must give null and a log line
// naming the step, so that the reason can be found from the log alone.
TEST_F(ImageResultsTest, ClusterResultsThatCannotBeRebuiltNameTheFailedStep) {
  auto* r = Catalog->NewObject<TVMRExtSWFLIMResult>();
  ASSERT_TRUE(r->SetClusterResult(0, 0, SizedClusters(4, 2, 3, 2, 1)));
  // Puts a link to a curve into the header; one of the cases below points the labels at it.
  r->SetTimeAndDecay(0, Catalog->NewObject<TVMRTCSPCCurve>());
  ASSERT_TRUE(r->SaveToFile());
  const std::string path = r->FullPath();
  const TGUID guid = r->GUID();
  // Copies the target of one link over another, which then leads to an existing object of the
  // wrong kind or size. NamedLinkIdent turns a link name into its entry name. The captured
  // pointers are string literals here and stay valid.
  auto relink = [](const char* link, const char* to) {
    return [=](THeaderEntries& h) {
      h.SetHeaderValue(NamedLinkIdent(link), -1, htWideString,
                       h.GetEntryValueAsString(NamedLinkIdent(to), -1, ""));
    };
  };
  // A null Message marks damage that must still give a result.
  struct Case {
    const char* Name;
    std::function<void(THeaderEntries&)> Damage;
    const char* Message;
  };
  const Case cases[] = {
      {"no patterns", [](THeaderEntries& h) { h.RemoveEntry("VMRN_Clust_Patterns_0_0", -1); },
       "GetClusterResult: failed to load Clust_Patterns"},
      {"amplitudes linked to the lifetimes", relink("Clust_Amps_0_0", "Clust_LTs_0_0"), nullptr},
      {"no lifetimes", [](THeaderEntries& h) { h.RemoveEntry("VMRN_Clust_LTs_0_0", -1); },
       "GetClusterResult: failed to load Clust_LTs"},
      {"labels linked to a curve", relink("Clust_Labels_0_0", "TimeAndDecay_Ch_0"),
       "GetClusterResult: failed to load Clust_Labels"},
      {"an empty mask",
       [](THeaderEntries& h) { h.GetEntryAs<TBinaryBlob>("Clust_Mask_0_0", -1)->SetBytes({}); },
       "GetClusterResult: DecayLen < 1"},
      {"no mask", [](THeaderEntries& h) { h.RemoveEntry("Clust_Mask_0_0", -1); },
       "GetClusterResult: failed to load Clust_Mask"},
      {"no drop flag", [](THeaderEntries& h) { h.RemoveEntry("Clust_Drop_0_0", -1); },
       "GetClusterResult: failed to load Clust_Drop"},
  };
  const std::vector<uint8_t> original = test::ReadBytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Catalog->UnloadAllVMRObjects();
    // Puts back the intact file, so that each case has its own damage alone.
    test::WriteBytes(path, original);
    ASSERT_TRUE(test::RewriteHeader(path, c.Damage));
    LogLines.clear();
    std::unique_ptr<TClusterResult> back =
        Catalog->GetVMRObjectAs<TVMRExtSWFLIMResult>(guid)->GetClusterResult(0, 0);
    if (!c.Message) {  // an image of other sizes still gives what it holds
      ASSERT_NE(back, nullptr);
      // The lifetimes image is 1 wide, so the amplitudes of the 2-species model come out with one
      // row instead of two.
      EXPECT_EQ(back->GetClusterAmps(2).size(), 1u);
      continue;
    }
    EXPECT_EQ(back, nullptr);
    EXPECT_TRUE(Logged(0, c.Message)) << c.Message;
  }
}

TEST_F(ImageResultsTest, ClusterImagesOfTooFewFramesAreRefusedWhenRead) {
  auto* r = Catalog->NewObject<TVMRExtSWFLIMResult>();
  ASSERT_TRUE(r->SetClusterResult(0, 0, SizedClusters(4, 2, 3, 2, 1)));
  auto* amps = Catalog->NewObject<TVMRImagePixValue>();
  amps->SetSize(5, 2, 3);  // no frame for 5 species
  // Frames start with 2 species, so 5 species would be frame 3, just past the end of this image.
  r->SetNamedVMR("Clust_Amps_0_0", amps);
  EXPECT_EQ(r->GetClusterResult(0, 0), nullptr);
  EXPECT_TRUE(Logged(0, "GetClusterResult: failed to GetFrame for ClusterAmps"));
  auto* labels = Catalog->NewObject<TVMRImagePixValue>();
  // Four models with two label frames each need 8; this image has one too few.
  labels->SetSize(3, 2, 7);
  // Takes the short image out of the link. The write that follows fills a fresh one, which leaves
  // the labels as the sole damage.
  r->SetNamedVMR("Clust_Amps_0_0", Catalog->NewObject<TVMRImagePixValue>());
  ASSERT_TRUE(r->SetClusterResult(0, 0, SizedClusters(4, 2, 3, 2, 1)));
  r->SetNamedVMR("Clust_Labels_0_0", labels);
  EXPECT_EQ(r->GetClusterResult(0, 0), nullptr);
  EXPECT_TRUE(Logged(0, "GetClusterResult: failed to load Clust_Labels, FrameNum=11"));
}

TEST_F(ImageResultsTest, RegionMatricesAreSizedByTheIntensityImage) {
  auto* r = Catalog->NewObject<TVMRExtSWFLIMResult>();
  // Storing works without an image, but reading does not: the blob holds values alone, and width
  // and height come from the intensity image.
  r->SetROIs(0, 0, {{1, 2}, {3, 4}, {5, 6}});
  EXPECT_TRUE(r->GetROIs(0, 0).empty());  // no intensity image
  auto* intensity = Catalog->NewObject<TVMRIntensityImage>();
  intensity->SetSize(4, 4, 1);
  r->SetIntensity(intensity);
  // Filled is how many matrix values a blob of that many bytes supplies, at 8 bytes each. 100
  // bytes give 12 whole values and a rest of 4 that is not used; 200 bytes hold 25, of which 16
  // fit; 0 bytes leave a matrix of zeros.
  struct Case {
    size_t Bytes;
    size_t Filled;
  };
  for (const Case& c : {Case{100, 12}, Case{200, 16}, Case{128, 16}, Case{0, 0}}) {
    std::vector<uint8_t> blob(c.Bytes);
    // Sets the low byte of each little-endian 8-byte value, so value i reads as i + 1. In the blob
    // of 100 bytes, byte 96 begins a thirteenth value that is incomplete; it must read as 0 and
    // not as 13.
    for (size_t i = 0; i < c.Bytes; ++i) blob[i] = static_cast<uint8_t>(i % 8 == 0 ? 1 + i / 8 : 0);
    static_cast<TBinaryBlob*>(r->AddParameter("ROI_0_2", 2, htBinaryBlob))->SetBytes(std::move(blob));
    const TUInt64Matrix matrix = r->GetROIs(0, 2);
    // The matrix has the size of the image, however long the blob is.
    ASSERT_EQ(matrix.size(), 4u) << c.Bytes;
    for (size_t i = 0; i < 16; ++i)
      EXPECT_EQ(matrix[i / 4][i % 4], i < c.Filled ? i + 1 : 0) << c.Bytes << " value " << i;
  }
  // When nothing is stored yet, an empty pattern still creates an entry, with no values in it.
  // This differs from the empty pattern below, which meets a stored one.
  r->SetGlobalPattern(0, 0, 0, 1, {});
  const auto* array = r->HeaderEntries()->GetEntryAs<TFloatArray>("GlobalPattern_0_0_0", 1);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 0);
  EXPECT_TRUE(r->GetGlobalPattern(0, 0, 0, 1).empty());
  r->SetGlobalPattern(0, 0, 0, 1, {1.5f});
  r->SetGlobalPattern(0, 0, 0, 1, {});  // an empty array keeps what was stored
  EXPECT_EQ(r->GetGlobalPattern(0, 0, 0, 1), (std::vector<float>{1.5f}));
}

// --- FRET and anisotropy -----------------------------------------------------------------

TEST_F(ImageResultsTest, FRETAnisotropyAndHistogramLinksGiveTheirDefaultsAndClasses) {
  // These parameters can be read without having been stored; each class supplies its own default.
  EXPECT_EQ(Catalog->NewObject<TVMROfflineFRETResult>()->GetGammaStSt(), 1.0);
  EXPECT_EQ(Catalog->NewObject<TVMROfflineFRETResult>()->GetCrossTalk(), 0.0);
  EXPECT_EQ(Catalog->NewObject<TVMRAnisotropyResult>()->GetGFactor(), 1.0);
  EXPECT_EQ(Catalog->NewObject<TVMROnlineAnisotropy>()->GetCorrL1(), 0.0);

  auto* flim = Catalog->NewObject<TVMRFLIMResult>();
  flim->SetNamedVMR("Histogrammer", Catalog->NewObject<TVMRRGBResult>());
  // An object of another class is not handed out, even under the right link name.
  EXPECT_EQ(flim->GetHistogrammer(), nullptr);
  auto* histogrammer = Catalog->NewObject<TVMRHistogrammerResult>();
  flim->SetHistogrammer(histogrammer);
  flim->SetVMRHistos(2, 1, histogrammer);
  EXPECT_EQ(flim->GetHistogrammer(), histogrammer);
  EXPECT_EQ(flim->GetVMRHistos(2, 1), histogrammer);
  // Two and one are not interchangeable: the order of the numbers is part of what identifies the
  // link.
  EXPECT_EQ(flim->GetVMRHistos(1, 2), nullptr);

  auto* fret = Catalog->NewObject<TVMROnlineFRET>();
  auto* stoi = Catalog->NewObject<TVMROnlineStoi>();
  stoi->SetFRETRes(fret);
  stoi->SetStoi(Catalog->NewObject<TVMRFastLTImage>());
  const TGUID fretGUID = fret->GUID();
  auto* reread = Reopen<TVMROnlineStoi>(stoi);
  ASSERT_NE(reread->GetFRETRes(), nullptr);
  EXPECT_EQ(reread->GetFRETRes()->GUID(), fretGUID);
  EXPECT_NE(reread->GetStoi(), nullptr);

  auto* plain = Catalog->NewObject<TVMROnlineStoi>();
  plain->SetNamedVMR("FRETResult", Catalog->NewObject<TVMRFRETResult>());
  // The getter requires a TVMROnlineFRET; a TVMRFRETResult behind the same link is not enough.
  EXPECT_EQ(plain->GetFRETRes(), nullptr);
}

// --- the add-on FLIM result --------------------------------------------------------------

TEST_F(ImageResultsTest, AddOnResultsGiveTheirDefaultsAndSearchWhereTheLayoutSays) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  // For these settings -1 means not set, while the counts below start at 0.
  EXPECT_EQ(r->GetActiveROIIdx(), -1);
  EXPECT_EQ(r->GetFrameSelectorStep(), -1);
  EXPECT_EQ(r->GetFrameSelectorBinning(), -1);
  EXPECT_EQ(r->GetAvailAnaChIdx(3), -1);
  EXPECT_EQ(r->GetNumAvailAnaChs(), 0);
  EXPECT_EQ(r->GetNumImgAnaITF(), 0);
  EXPECT_TRUE(r->GetAvailAnaChLogChSet(0).none());

  auto* source = Catalog->NewObject<TVMRSelkFLIMResult>();
  source->SetOPIsInteger(0, true);
  source->SetOPName(0, "tau");
  r->AddNewSource(source);
  // The source holds true, but this flag is looked up in the object's own header and reads as
  // false. The name on the next line is found in the source. Each getter has its own rule of
  // search, so the two must not be unified.
  EXPECT_FALSE(r->GetOPIsInteger(0));
  EXPECT_EQ(r->GetOPName(0), "tau");

  r->SetImgAnaITFAnaChs(2, {1, 3});
  // Channel numbers are stored as doubles in one array, with the interface number as the index of
  // the entry.
  EXPECT_EQ(r->HeaderEntries()->GetEntryAs<TFloatArray>("ImgAnaITFAnaChs", 2)->Values(),
            (std::vector<double>{1, 3}));
  EXPECT_EQ(r->GetImgAnaITFAnaChs(2), (std::vector<int32_t>{1, 3}));
  r->SetImgAnaITFAnaChs(4, {});
  // An empty list is stored as an empty array and not left out.
  ASSERT_NE(r->HeaderEntries()->GetEntryAs<TFloatArray>("ImgAnaITFAnaChs", 4), nullptr);
  EXPECT_TRUE(r->GetImgAnaITFAnaChs(4).empty());
  // Values are rounded to the nearest integer on reading: 2.6 gives 3, where cutting off would
  // give 2, and -0.4 gives 0.
  r->HeaderEntries()->GetEntryAs<TFloatArray>("ImgAnaITFAnaChs", 2)->SetValues({2.6, -0.4});
  EXPECT_EQ(r->GetImgAnaITFAnaChs(2), (std::vector<int32_t>{3, 0}));
}

// Framed fits of one interface on different channels are kept apart although the link names
// are longer than a parameter name holds.
TEST_F(ImageResultsTest, FramedFitsOfTheChannelsOfOneInterfaceStayApart) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  auto* first = Catalog->NewObject<TVMRFramedCurve>();
  auto* second = Catalog->NewObject<TVMRFramedCurve>();
  // A link name cut to the length allowed could lose the part that tells the channels apart, and
  // the second fit would then replace the first.
  const std::string name = "LifetimeFitInterface";
  r->SetFramedCurveIF(0, name, first);
  r->SetFramedCurveIF(1, name, second);
  EXPECT_EQ(r->GetFramedCurveIF(0, name), first);
  EXPECT_EQ(r->GetFramedCurveIF(1, name), second);
  const TGUID firstGUID = first->GUID(), secondGUID = second->GUID();
  auto* reread = Reopen<TVMRSelkFLIMResult>(r);
  EXPECT_EQ(reread->GetFramedCurveIF(0, name)->GUID(), firstGUID);
  EXPECT_EQ(reread->GetFramedCurveIF(1, name)->GUID(), secondGUID);
  // A channel without a fit gives null and not the fit of a neighbour.
  EXPECT_EQ(reread->GetFramedCurveIF(2, name), nullptr);
}

TEST_F(ImageResultsTest, ClusterInterfacesKeepTheirBlobsSized) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  TClusterSettings cluster(4);
  cluster.SetNumSpecies(3);
  cluster.SetClusterAmp({{1, 2}, {3, 4}, {5, 6}});
  cluster.SetClusterLTs({0.5f, 1.5f});
  cluster.SetPatterns({{1}, {2}, {3}});
  cluster.SetDecayMask({1, 1});
  r->SetClusterAnaITF(0, 2, cluster);
  // Sizes are in bytes, at 4 per value: amplitudes 3 × 2 × 4 = 24, lifetimes 2 × 4 = 8, patterns 3
  // × 128 × 4 = 1536 and masks 128 × 4 = 512. Patterns and masks take 128 bins however few were
  // set, here one and two.
  for (const auto& [item, bytes] :
       {std::pair{"ClustITF_Amp_0", 24}, std::pair{"ClustITF_LTs_0", 8}, std::pair{"ClustITF_Pat_0", 1536},
        std::pair{"ClustITF_DcyM_0", 512}, std::pair{"ClustITF_DcyMF_0", 512}})
    EXPECT_EQ(r->HeaderEntries()->GetEntryAs<TBinaryBlob>(item, 2)->Count(), bytes) << item;

  // A short blob leaves zeros, a long one is cut; a missing required item gives none.
  r->HeaderEntries()->GetEntryAs<TBinaryBlob>("ClustITF_LTs_0", 2)->SetBytes({0, 0, 0x80, 0x3F});
  // 600 bytes would be 150 values; the first 128 are kept.
  std::vector<uint8_t> longMask(600, 0);
  longMask[0] = 7;
  r->HeaderEntries()->GetEntryAs<TBinaryBlob>("ClustITF_DcyM_0", 2)->SetBytes(std::move(longMask));
  std::unique_ptr<TClusterSettings> back = r->GetClusterAnaITF(0, 2);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->AnaIdx(), -1);
  EXPECT_EQ(back->NumSpecies(), 3);
  EXPECT_EQ(back->NumExp(), 2);
  EXPECT_EQ(back->ClusterLTs(), (std::vector<float>{1, 0}));
  EXPECT_EQ(back->DecayMask().size(), 128u);
  EXPECT_EQ(back->DecayMask()[0], 7);
  // This species was given a single bin of 3, which must sit at the start of its padded row.
  EXPECT_EQ(back->Patterns()[2][0], 3);
  EXPECT_FALSE(back->IsCustomPrototype);
  r->HeaderEntries()->RemoveEntry("ClustITF_Drop_0", 2);
  EXPECT_EQ(r->GetClusterAnaITF(0, 2), nullptr);
  EXPECT_EQ(r->GetClusterAnaITF(1, 2), nullptr);
}

TEST_F(ImageResultsTest, FramedClusterResultsKeepEveryFrameInOneImage) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  // Bases 10 and 20 keep the two frames apart, so reading the wrong one shows.
  const TClusterResult frame0 = SizedClusters(4, 2, 3, 2, 10), frame1 = SizedClusters(4, 2, 3, 2, 20);
  ASSERT_TRUE(r->SetFramedAutoClusterResult(0, 0, frame0));
  const int32_t objects = Catalog->Count();
  ASSERT_TRUE(r->SetFramedAutoClusterResult(1, 0, frame1));
  // The images made for frame 0 take in frame 1 as well, so no object is added.
  EXPECT_EQ(Catalog->Count(), objects);
  // The link name holds the channel alone; a frame is a block within the image.
  auto* patterns = dynamic_cast<TVMRFramedImagePixValue*>(r->GetNamedVMR("Clust_Patterns_0"));
  ASSERT_NE(patterns, nullptr);
  EXPECT_EQ(patterns->BlockCount(), 2);
  // The models lie side by side, 2 + 3 + 4 + 5 = 14 columns, so that one block holds the patterns
  // of all four.
  EXPECT_EQ(patterns->PixX(), 14);

  auto* reread = Reopen<TVMRSelkFLIMResult>(r);
  std::unique_ptr<TClusterResult> back = reread->GetFramedAutoClusterResult(1, 0);
  ASSERT_NE(back, nullptr);
  // Each model has its own columns, so a wrong offset could spoil one and leave the others right;
  // hence all four are compared.
  for (int32_t s = 2; s <= 5; ++s) {
    EXPECT_EQ(back->GetPatterns(s), frame1.GetPatterns(s)) << s;
    EXPECT_EQ(back->GetClusterAmps(s), frame1.GetClusterAmps(s)) << s;
    EXPECT_EQ(back->GetClusterLTs(s), frame1.GetClusterLTs(s)) << s;
    EXPECT_EQ(back->GetLabels(s), frame1.GetLabels(s)) << s;
  }
  // The 2 components of the clusters come back as the number of exponents.
  EXPECT_EQ(reread->GetNumExp(), 2);
  // Automatic and custom results have separate links, and one never stands in for the other.
  EXPECT_EQ(reread->GetFramedCustClusterResult(1, 0), nullptr);
}

// Failed flags of 4 and 5 species survive; files that hold only the flags of 2 and 3 species
// still read, and a flag blob of another size is refused.
TEST_F(ImageResultsTest, FailedFlagsOfEveryModelAreKept) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  TClusterResult written = SizedClusters(4, 2, 3, 2, 1);
  written.SetFailed(4, true);
  written.SetFailed(5, true);
  ASSERT_TRUE(r->SetFramedAutoClusterResult(0, 0, written));
  // This blob covers models of 2 and 3 species, which have not failed here, so it stays zero. The
  // flags of 4 and 5 are in Clust_FailAll_0_0, which the first case below removes.
  EXPECT_EQ(r->HeaderEntries()->GetEntryAs<TBinaryBlob>("Clust_Fail_0_0", -1)->Bytes(),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  auto* reread = Reopen<TVMRSelkFLIMResult>(r);
  const TGUID guid = reread->GUID();
  const std::string path = reread->FullPath();
  std::unique_ptr<TClusterResult> back = reread->GetFramedAutoClusterResult(0, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->GetFailed(2));
  EXPECT_FALSE(back->GetFailed(3));
  EXPECT_TRUE(back->GetFailed(4));
  EXPECT_TRUE(back->GetFailed(5));

  // Reads tells whether a result must come back. Failed is looked at in that case alone, at
  // position s - 2 for s species.
  struct Case {
    const char* Name;
    std::function<void(THeaderEntries&)> Change;
    bool Reads;
    std::vector<bool> Failed;  // of 2 ... 5 species
  };
  const Case cases[] = {
      {"an older file",
       [](THeaderEntries& h) {
         h.RemoveEntry("Clust_FailAll_0_0", -1);
         // Byte 2 is the flag of the 2-species model, so that one reads as failed. Without the
         // other blob, 4 and 5 species read as not failed.
         h.GetEntryAs<TBinaryBlob>("Clust_Fail_0_0", -1)->SetBytes({0, 0, 1, 0});
       },
       true,
       {true, false, false, false}},
      {"a flag blob of 5 bytes",
       [](THeaderEntries& h) {
         h.GetEntryAs<TBinaryBlob>("Clust_Fail_0_0", -1)->SetBytes({0, 0, 0, 0, 0});
       },
       false,
       {}},
      {"no flags", [](THeaderEntries& h) { h.RemoveEntry("Clust_Fail_0_0", -1); }, false, {}},
  };
  const std::vector<uint8_t> original = test::ReadBytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Catalog->UnloadAllVMRObjects();
    // Undoes the change of the previous case before the next one is made.
    test::WriteBytes(path, original);
    ASSERT_TRUE(test::RewriteHeader(path, c.Change));
    back = Catalog->GetVMRObjectAs<TVMRSelkFLIMResult>(guid)->GetFramedAutoClusterResult(0, 0);
    ASSERT_EQ(back != nullptr, c.Reads);
    if (!c.Reads) {
      EXPECT_TRUE(Logged(0, "GetClusterResult: failed to load Clust_Fail"));
      continue;
    }
    for (int32_t s = 2; s <= 5; ++s) EXPECT_EQ(back->GetFailed(s), c.Failed[static_cast<size_t>(s - 2)]) << s;
  }
}

// A cluster result whose sizes differ from the frames an image already holds is refused whole.
TEST_F(ImageResultsTest, FramedClusterResultsOfOtherSizesAreRefused) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  ASSERT_TRUE(r->SetFramedCustClusterResult(0, 1, SizedClusters(4, 2, 3, 2, 1)));
  ASSERT_TRUE(r->SaveToFile());
  // Objects and tags are counted before the refused call, to show that it leaves nothing behind.
  const int32_t objects = Catalog->Count();
  const int32_t tags = r->HeaderEntries()->GetCount();
  LogLines.clear();
  // Five bins against four concern the patterns; the amplitudes, lifetimes and labels would fit.
  // Nothing may be written even so, or frame 1 would be half stored. The sizes therefore have to
  // be checked before the first image is changed.
  EXPECT_FALSE(r->SetFramedCustClusterResult(1, 1, SizedClusters(5, 2, 3, 2, 2)));
  EXPECT_TRUE(Logged(3, "CustClust_Patterns_1 are 14 x 4 values, frame 1 would be 14 x 5")) << r->LastError();
  EXPECT_EQ(Catalog->Count(), objects);
  EXPECT_EQ(r->HeaderEntries()->GetCount(), tags);
  EXPECT_EQ(dynamic_cast<TVMRFramedImagePixValue*>(r->GetNamedVMR("CustClust_Patterns_1"))->BlockCount(), 1);
  EXPECT_EQ(r->GetFramedCustClusterResult(1, 1), nullptr);

  // The same sizes are written into the stored images, which keep their earlier frames.
  const TClusterResult second = SizedClusters(4, 2, 3, 2, 3);
  ASSERT_TRUE(r->SetFramedCustClusterResult(1, 1, second));
  EXPECT_EQ(Catalog->Count(), objects);
  auto* reread = Reopen<TVMRSelkFLIMResult>(r);
  // Frame 0 must survive the writing of frame 1 into the same images.
  ASSERT_NE(reread->GetFramedCustClusterResult(0, 1), nullptr);
  std::unique_ptr<TClusterResult> back = reread->GetFramedCustClusterResult(1, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPatterns(4), second.GetPatterns(4));

  // No model with labels that has not failed: nothing to take the sizes from.
  TClusterResult failed = SizedClusters(4, 2, 3, 2, 1);
  for (int32_t s = 2; s <= 5; ++s) failed.SetFailed(s, true);
  LogLines.clear();
  EXPECT_FALSE(reread->SetFramedAutoClusterResult(0, 0, failed));
  EXPECT_TRUE(Logged(3, "ClusterResult: error looking up base parameters."));
  // The refused call must not leave a mask entry, which would belong to no result.
  EXPECT_EQ(reread->GetParameter("Clust_Mask_0_0", -1, false, false), nullptr);
}

TEST_F(ImageResultsTest, DeconvolutionSettingsLoadAndSaveThemselves) {
  auto* r = Catalog->NewObject<TVMRSelkFLIMResult>();
  // Null settings are ignored in both directions.
  r->SetDeconvPar(0, 0, 0, nullptr);
  r->GetDeconvPar(0, 0, 0, nullptr);
  // The text given here becomes part of the entry names, as in DecParLTIter, so reading needs
  // settings made with the same text.
  TDeconvPar settings("LT");
  settings.Iterations = 12;
  settings.PSFY = 0.75;
  settings.DoHeuristic = true;
  r->SetDeconvPar(3, 1, 2, &settings);
  // The first argument is the index of the entry and the other two end its name: (3, 1, 2) gives
  // DecParLTIter_1_2 at index 3.
  EXPECT_EQ(r->HeaderEntries()->GetEntryValueAsInt("DecParLTIter_1_2", 3, 0), 12);
  EXPECT_EQ(r->HeaderEntries()->GetEntryByName("DecParLTIter_1_2", 3)->Typ(), htInt8);
  EXPECT_EQ(r->HeaderEntries()->GetEntryByName("DecParLTDoHeuri_1_2", 3)->Typ(), htBool8);

  TDeconvPar back("LT");
  // Set by hand, so that the value can be seen to survive a reading that finds no entry for it.
  back.RegPar = 9;
  r->HeaderEntries()->RemoveEntry("DecParLTRegPar_1_2", 3);
  r->GetDeconvPar(3, 1, 2, &back);
  EXPECT_EQ(back.Iterations, 12);
  EXPECT_EQ(back.PSFY, 0.75);
  EXPECT_TRUE(back.DoHeuristic);
  EXPECT_EQ(back.RegPar, 9);  // absent: kept
  TDeconvPar other("LT");
  // Nothing is stored at index 2; the settings at index 3 must not be taken in its place.
  r->GetDeconvPar(2, 1, 2, &other);
  EXPECT_EQ(other.Iterations, 20);  // absent: the default
}

}  // namespace
}  // namespace vsk
