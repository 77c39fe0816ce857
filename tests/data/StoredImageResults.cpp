/*
 * Fills one set of image-result objects with fixed values and prints the stored contents of such
 * objects as text. BuildImageResults creates each object in the catalog, fills it through its
 * setters, and hands most of them to a format sink together with the value names and kinds
 * expected for that object. DescribeImageResult takes the opposite path: it finds out which result
 * classes an object belongs to and reads the values back through the getters. Both halves rely on
 * the same indices, frame before channel, so a value stored at an index the description does not
 * visit would not show up in the text. Linked objects appear as their GUIDs, and an unset link
 * appears as "none".
 */
#include "tests/data/StoredImageResults.h"

#include <algorithm>
#include <cmath>

#include "data/ROILoop.h"
#include "data/TextFormats.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRSelkFLIMResult.h"

namespace vsk::test {

namespace {

// Takes the base class, so a curve, an image or a nested result can all be passed. The null case
// gives a word instead of a blank, which keeps the position of each link on a line readable when
// some are unset.
std::string Guid(const TVMRObject* object) {
  return object ? GUIDToString(object->GUID()) : "none";
}

// Going through one formatter makes the text independent of the precision or float flags currently
// set on the stream, so two descriptions of equal values agree character by character.
std::string F(double value) {
  return FormatFloatFixed(value);
}

// Loops over counts read from a file stay short, whatever the file says.
int32_t Shown(int64_t count) {
  // The clamp runs on 64 bits before the narrowing cast. A count of -5 becomes 0, 3 stays 3 and
  // 1000 becomes 8. Casting first could wrap a huge count into a small or negative one.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, 8));
}

// Writes a space, the name and a colon, then the values, and adds no line end, so callers have to
// finish the line. An empty vector still leaves its name, which shows an empty list apart from a
// list that was not printed. The cast lets the same code print float, double and integer vectors.
template <class T>
void Values(std::ostringstream& out, const char* name, const std::vector<T>& values) {
  out << " " << name << ":";
  for (const T& v : values) out << " " << F(static_cast<double>(v));
}

// Makes a single-frame image with a linear ramp: pixel i holds scale * i. A 2 x 2 image with scale
// 3 therefore holds 0, 3, 6, 9, and pixel 0 is 0 for each scale used here.
TVMRIntensityImage* Image(TVMRCatalog& catalog, int32_t pixX, int32_t pixY, double scale) {
  auto* image = catalog.NewObject<TVMRIntensityImage>();
  image->SetSize(pixX, pixY, 1);
  // One factor is widened before the multiplication, so the pixel count is formed in 64 bits and
  // cannot overflow int32_t.
  for (int64_t i = 0; i < int64_t{pixX} * pixY; ++i) image->SetPPixelValue(i, scale * static_cast<double>(i));
  return image;
}

// For image classes other than the plain intensity image. It gives the object a size of one pixel
// and writes no pixel value; a caller that needs more has to resize it first, as BuildFLIM does.
template <class T>
T* EmptyImage(TVMRCatalog& catalog) {
  auto* image = catalog.NewObject<T>();
  image->SetSize(1, 1, 1);
  return image;
}

// Each point is the peak divided by its one-based position, so a peak of 100 with the default four
// points gives 100, 50, 33.33 and 25. The callers pass different peaks so that curves put in the
// wrong slot can be told apart. The point count must not be negative, because it is cast to an
// unsigned size.
TVMRTCSPCCurve* Decay(TVMRCatalog& catalog, double peak, int32_t points = 4) {
  auto* decay = catalog.NewObject<TVMRTCSPCCurve>();
  std::vector<double> values(static_cast<size_t>(points));
  for (int32_t i = 0; i < points; ++i) values[static_cast<size_t>(i)] = peak / (i + 1);
  decay->SetCurve(0, 0.5, values);
  return decay;
}

// The model curve is the same for every fit; the chi2 argument is what tells one fit from another.
// The component count further down has to follow the length of the model array, three in both
// places.
TVMRFittedCurveIRF* Fit(TVMRCatalog& catalog, double chi2) {
  auto* fit = catalog.NewObject<TVMRFittedCurveIRF>();
  const double model[] = {3, 2, 1};
  fit->SetCurve(0, 0.5, model);
  fit->SetNPSingComp(3);  // one component per point, as a stored fit reads back
  fit->SetChi2(chi2);
  return fit;
}

// A closed triangle.
std::unique_ptr<TROILoop> Loop(double offset) {
  // The fourth point repeats the first, which closes the outline. The offset is added to both
  // coordinates, so Loop(1) runs 1,1 then 11,1 then 11,11 and back to 1,1.
  auto loop = std::make_unique<TROILoop>();
  const TLoopPoint points[] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  loop->SetNumLoopPoints(4);
  for (int32_t i = 0; i < 4; ++i) loop->SetPoints(i, {points[i].x1 + offset, points[i].x2 + offset});
  return loop;
}

// Prints one region on the current line, choosing the details by dynamic_cast, and calls itself
// for the members of a composite. The range, loop or rubber, map and composite checks are
// separate, so an element that matches several of them prints a part for each. A null element is a
// legal input and prints as "empty"; BuildImageResults stores one on purpose.
void DescribeROI(const TROIElement* element, std::ostringstream& out) {
  if (!element) {
    out << " empty";
    return;
  }
  // A tilde straight after the tag marks an inverted region, so inversion is visible for every
  // kind of element, including the members of a composite.
  out << " " << element->Tag() << (element->IsInverted() ? "~" : "");
  if (const auto* range = dynamic_cast<const TROIRange*>(element))
    out << " " << F(range->XMin()) << ".." << F(range->XMax()) << (range->IsVertical() ? " y" : " x");
  // The loop test comes before the rubber test and excludes it. An element that is both prints its
  // points and not its bounding limits.
  if (const auto* loop = dynamic_cast<const TROILoop*>(element)) {
    for (const TLoopPoint& p : loop->Points()) out << " " << F(p.x1) << "," << F(p.x2);
  } else if (const auto* box = dynamic_cast<const TROIRubber*>(element)) {
    out << " " << F(box->XMin()) << "," << F(box->YMin()) << ".." << F(box->XMax()) << "," << F(box->YMax());
  }
  // Cells come out column by column, x outside and y inside. For the 3 x 2 mask of the fixture,
  // the set cells (0,1) and (2,0) are therefore the second and the fifth of the six printed.
  if (const auto* map = dynamic_cast<const TROIMap*>(element)) {
    out << " " << map->Width() << "x" << map->Height() << ":";
    for (int32_t x = 0; x < map->Width(); ++x)
      for (int32_t y = 0; y < map->Height(); ++y) out << map->Cell(x, y);
  }
  // The brackets keep nesting readable: without them the members of a composite could not be told
  // from the regions that follow it on the same line.
  if (const auto* composite = dynamic_cast<const TComplexROI*>(element)) {
    out << " [";
    for (int32_t i = 0; i < composite->ROIs().Count(); ++i) DescribeROI(composite->ROIs().Items(i), out);
    out << " ]";
  }
}

// Only the value count is set. The callers pass 3 and 5, which separates the histogrammer of the
// image result from that of the lifetime results.
TVMRHistogrammerResult* Histogrammer(TVMRCatalog& catalog, int32_t values) {
  auto* histogrammer = catalog.NewObject<TVMRHistogrammerResult>();
  histogrammer->SetNumValues(values);
  return histogrammer;
}

// A cluster result of 4 time bins, 2 lifetime components and 3 x 2 pixels, every value its own.
TClusterResult Clusters(float base) {
  TClusterResult result;
  // One full set of data is stored for each species count from 2 to 5, and DescribeClusters walks
  // the same range. Changing one loop means changing the other.
  for (int32_t s = 2; s <= 5; ++s) {
    // There is one row per species: pattern rows have 4 bins and amplitude rows have 2 entries,
    // one for each lifetime component.
    TSingleMatrix patterns(static_cast<size_t>(s), std::vector<float>(4)),
        amps(static_cast<size_t>(s), {0, 0});
    for (int32_t c = 0; c < s; ++c) {
      // Species count, row and bin each take their own decimal place, since c stays below 5 and t
      // below 4. With base 1, s = 2, c = 1 and t = 3 the value is 1 + 200 + 10 + 3 = 214, so a
      // swapped index shows at once.
      for (int32_t t = 0; t < 4; ++t) patterns[c][t] = base + s * 100 + c * 10 + t;
      // With base 1 and s = 2 the first entries are 3 for row 0 and 3.25 for row 1, while the
      // second entry is -1 in both. Negative amplitudes are thus part of the data.
      amps[c] = {base + s + c * 0.25f, base - s};
    }
    result.SetPatterns(s, patterns);
    result.SetClusterAmps(s, amps);
    result.SetClusterLTs(s, {base + s * 0.5f, base + s * 1.5f});
    TClusterLabels labels(3, std::vector<TClusterLabel>(2));
    // The remainder keeps each label within 0 to s - 1, so it is a valid species index for this
    // count. For s = 2 at x = 2, y = 1 the label is 5 % 2 = 1, and with base 1 the distance is
    // 0.125 + 2 + 0.5 = 2.625.
    for (int32_t x = 0; x < 3; ++x)
      for (int32_t y = 0; y < 2; ++y) labels[x][y] = {(x + y + s) % s, base * 0.125f + x + y * 0.5f};
    result.SetLabels(s, labels);
  }
  // Failure is marked for 3 and 5 and not touched for 2 and 4, so the flags alternate over the
  // range and a shift by one species count would be visible.
  result.SetFailed(3, true);
  result.SetFailed(5, true);
  // The mask has one entry per time bin, so its length goes with the 4 bins of the patterns above.
  result.SetDecayMask({0, 1, 1, 0});
  result.FDropLowestIntensCluster = true;
  result.FilePath = "/data/clusters/run 1.clu";
  return result;
}

// Writes everything stored for one cluster result, or "none" for a null pointer. Both ways out end
// with a line end, unlike Values and DescribeROI, so callers must not add another.
void DescribeClusters(const TClusterResult* result, std::ostringstream& out) {
  if (!result) {
    out << " none\n";
    return;
  }
  out << " mask";
  for (int32_t m : result->FDecayMask.Mask) out << " " << m;
  out << " points " << result->FDecayMask.NumPoints << " drop " << result->FDropLowestIntensCluster
      << " path " << result->FilePath << "\n";
  // Fixed bounds rather than a count read from the object, so this loop does not need the Shown
  // limit. The failed flag is printed beside the data and does not suppress it.
  for (int32_t s = 2; s <= 5; ++s) {
    out << "    species " << s << " failed " << result->GetFailed(s);
    for (const auto& row : result->GetPatterns(s)) Values(out, "pattern", row);
    for (const auto& row : result->GetClusterAmps(s)) Values(out, "amps", row);
    Values(out, "lifetimes", result->GetClusterLTs(s));
    out << " labels:";
    for (const auto& column : result->GetLabels(s))
      for (const TClusterLabel& label : column) out << " " << label.kmin << "/" << F(label.Dmin);
    out << "\n";
  }
}

// --- the fixture -------------------------------------------------------------------------

void FillImageResult(TVMRCatalog& catalog, TVMRImageResult& r) {
  // Gives nearly every property a value different from its neighbours, so that a mixed-up name or
  // index shows in the description. The counts come first: 2 channels and 1 frame. Most indexed
  // setters use frame 0 and channel 1, which leaves the other combinations unset and tests how
  // gaps read back.
  r.SetNumChannels(2);
  r.SetNumFrames(1);
  r.SetActiveChannel(1);
  r.SetActiveFrame(0);
  r.SetIsSeries(true);
  r.SetPhasorHarmonics(2);
  r.SetTabIndex(3);
  r.SetPhasorIntensWeighted(true);
  r.SetROIBtnState(true);
  r.SetROIBtnSelection("Loop");
  r.SetThresholdMin(1.5);
  r.SetThresholdMax(99);
  r.SetImageResolution({0.1, 0.2});
  // These counts fit the entries that follow: analyses 0 and 1, and image layers 0 to 2.
  // DescribeImageLayout loops up to the counts, so entries past them would not be printed.
  r.SetNumAnalyses(0, 1, 2);
  r.SetNumLayer(0, 1, 3);
  r.SetPhasorBinning(0, 1, 4);
  r.SetAnalysisLayers(0, 1, 0, 0);
  r.SetAnalysisLayers(0, 1, 1, 2);
  r.SetAnalysisTypes(0, 1, 0, "FastFLIM");
  r.SetAnalysisTypes(0, 1, 1, "Phasor");
  // The flag selects one of two separate slots, listed in BuildImageResults without and with the
  // ROI ending. Storing 1 and 2 shows if both calls reach the same slot.
  r.SetSelectedModelIdx(false, 1);
  r.SetSelectedModelIdx(true, 2);
  r.SetShowFullStats(false, true);
  r.SetImageViewerZoom(10, 20, 30, 40, 2.5);
  // The loop limit equals the layer count of 3 set above. Layers 0, 1 and 2 get scales 1, 2 and 3,
  // so their last pixels are 3, 6 and 9.
  for (int32_t layer = 0; layer < 3; ++layer) r.SetImageLayer(0, 1, layer, Image(catalog, 2, 2, layer + 1));
  r.SetModelData(0, 1, 0, 1, Fit(catalog, 1.25));
  r.SetROIModel(0, 1, 0, 1, Fit(catalog, 2.5));
  // The four kinds of decay are filled for different channels and with different peaks. Channel 0
  // has no region decay and channel 1 has no original decays, so the description of each channel
  // shows a mix of GUIDs and "none".
  r.SetTimeAndDecay(0, Decay(catalog, 100));
  r.SetTimeAndDecay(1, Decay(catalog, 200));
  r.SetTimeAndDecayROI(1, Decay(catalog, 50));
  r.SetOrgTimeAndDecay(0, Decay(catalog, 120));
  r.SetOrgTimeAndDecayROI(0, Decay(catalog, 60));
  auto* overall = catalog.NewObject<TVMRCurve>();
  const double values[] = {1, 2};
  overall->SetCurve(0, 1, values);
  r.SetOverallDecay(1, overall);
  auto* overview = catalog.NewObject<TVMRBitmap>();
  overview->Bitmap().SetSize(2, 1, 0xFF102030u);
  r.SetOverviewBmp(overview);
  r.SetSectionDataSet(catalog.NewObject<TVMRFCSFitResult>());

  std::vector<std::unique_ptr<TFixedReprState>> fixed;
  // The list repeats channel 1, so two entries share an analysis channel and have to be kept apart
  // by position.
  for (int32_t ch : {0, 1, 1}) {
    auto item = std::make_unique<TFixedReprState>();
    item->FAnalysisChannel = ch;
    // The size is read before the push, so the titles count 0, 1, 2. For the same reason only the
    // last of the three entries is minimized.
    item->FTitle = "Representation " + std::to_string(fixed.size());
    item->FMinimized = fixed.size() == 2;
    // The lower limits have three entries and the upper limits two, so the lengths of both lists
    // have to be kept separately.
    item->FScaleLowerArr = {0.5, 1.5, 2.5};
    item->FScaleUpperArr = {10, 20};
    fixed.push_back(std::move(item));
  }
  // The list is passed by address and destroyed when this function returns, so the call has to
  // take what it needs before it comes back. The same holds for the user-defined list, the lock
  // and the region elements below.
  r.SetFixedReprState(0, 1, &fixed);
  std::vector<std::unique_ptr<TUserDefRepr>> userDefined;
  auto repr = std::make_unique<TUserDefRepr>();
  repr->FAnalysisChannel = 1;
  repr->FMinimized = true;
  // The lock has to outlive the SetUserDefRepr call, because a record points to it. Its limits, -1
  // and 7, differ from the 0 and 0 written in that record, so the description shows which pair was
  // used.
  TOutputParamLock lock{true, -1, 7};
  repr->FDataIndices.resize(2);
  repr->FDataIndices[0] = {0.25, 0.75, nullptr, 1, 2, 3};
  repr->FDataIndices[1] = {0, 0, &lock, 4, 5, 6};  // the locked limits are stored
  userDefined.push_back(std::move(repr));
  r.SetUserDefRepr(0, 1, &userDefined);
  r.SetHistoSelData(0, 1, {0.5, 4.5, 16, {true, false, true}, true});
  // Two names go with four numbers, a lower and an upper bound for each name in turn: 0.5 to 5 for
  // Lifetime and 100 to 2000 for Amplitude. DescribeImageLayout asks for them in the same order.
  r.SetHistoSelMinMax({"Lifetime", "Amplitude"}, {0.5, 5, 100, 2000});
  r.SetSectionData({2, 1, 2, 3, 4, 5, 6, 7, true, "tau1"});

  r.SetNumROIs(2);
  // A composite with two unlike members, a loop and an inverted mask, stored for frame 0, plot 2,
  // region 0. It exercises the nested case of DescribeROI.
  TComplexROI composite;
  composite.ROIs().Add(Loop(1));
  auto mask = std::make_unique<TROIMap>(3, 2);
  mask->SetCell(0, 1, true);
  mask->SetCell(2, 0, true);
  mask->SetIsInverted(true);
  composite.ROIs().Add(std::move(mask));
  r.SetROIElements(0, 2, 0, &composite);
  TROIRange range;
  range.SetXMin(-1.5);
  // NaN compares unequal even to itself, so a check with == on this limit would fail for a
  // faithful copy as well. The description compares its printed form instead.
  range.SetXMax(NAN);
  range.SetIsVertical(true);
  // The frame index is 1 although the frame count is 1: indices run up to and including the count.
  // This is why the loops over frames in the description use <=.
  r.SetROIElements(1, 0, 1, &range);
  r.SetVMRHistos(0, 1, Histogrammer(catalog, 3));
}

// Fills the part shared by the plain lifetime result and the Selk result; BuildImageResults calls
// it for both. A change here therefore changes two fixtures.
void BuildFLIM(TVMRCatalog& catalog, TVMRFLIMResult& r) {
  r.SetIntensity(Image(catalog, 3, 2, 1));
  auto* fastLT = EmptyImage<TVMRFastLTImage>(catalog);
  // The helper made a single pixel. The size has to be raised to that of the intensity image
  // before pixel 4 is written, as that index exists only in the larger image.
  fastLT->SetSize(3, 2, 1);
  fastLT->SetPPixelValue(4, 2.5e-9);
  r.SetFastLT(fastLT);
  r.SetDecayCurve(Decay(catalog, 300));
  // Slots 0 and 5 are used and those between stay unset, so a reader that stops at the first
  // missing fit would lose the second one.
  r.SetFittedCurve(0, Fit(catalog, 0.9));
  r.SetFittedCurve(5, Fit(catalog, 1.1));
  r.SetNumExp(2);
  r.SetFitterMethod(3);
  r.SetFISMaxNumExp(4);
  r.SetFISNumExpMinChi2(2);
  r.SetIsReassignedImage(true);
  // The loop takes its limit from the type, so every entry is set. Entry 2 becomes 0.2 and -0.6.
  // The opposite signs and different factors reveal exchanged coordinates, and entry 0 has a
  // negative zero as its second value.
  TVMRReassigment vector{};
  for (size_t i = 0; i < vector.size(); ++i)
    vector[i] = {0.1f * static_cast<float>(i), -0.3f * static_cast<float>(i)};
  r.SetReassignVector(vector);
  r.SetHistogrammer(Histogrammer(catalog, 5));
}

}  // namespace

// Creates the objects one after another, and passes an object to the sink only after its values
// have been set. The lists are selections, not full inventories: of the three image layers stored,
// for instance, only layer 0 is named. Some objects are created without a call to the sink and are
// reached through the catalog, or through a link from another object.
void BuildImageResults(TVMRCatalog& catalog, const TFormatSink& format) {
  auto* image = catalog.NewObject<TVMRImageResult>();
  FillImageResult(catalog, *image);
  // The numbers at the end of a name repeat the setter's indices: NumAnalyses_0_1 is frame 0,
  // channel 1, and AnalysisTypes_0_1_1 adds analysis 1. Links to other objects carry the VMRN_
  // prefix and are listed as wide strings. Changing an index in FillImageResult means changing the
  // names here.
  format(image, {{"NumChannels", htInt8},
                 {"NumFrames", htInt8},
                 {"ActiveChannel", htInt8},
                 {"ActiveFrame", htInt8},
                 {"IsSeries", htBool8},
                 {"PhasorHarmonics", htInt8},
                 {"TabIndex", htInt8},
                 {"PhasorIntensWeighted", htBool8},
                 {"ROIBtnState", htBool8},
                 {"ROIBtnSelection", htAnsiString},
                 {"HistoThresholdMin", htFloat8},
                 {"HistoThresholdMax", htFloat8},
                 {"ImageResolutionX", htFloat8},
                 {"ImageResolutionY", htFloat8},
                 {"NumAnalyses_0_1", htInt8},
                 {"NumLayer_0_1", htInt8},
                 {"PhasorBinning_0_1", htInt8},
                 {"AnalysisLayers_0_1_0", htInt8},
                 {"AnalysisLayers_0_1_1", htInt8},
                 {"AnalysisTypes_0_1_0", htAnsiString},
                 {"AnalysisTypes_0_1_1", htAnsiString},
                 {"FitSelectedModelIndex", htInt8},
                 {"FitSelectedModelIndexROI", htInt8},
                 {"ShowFullStats", htBool8},
                 {"IV_ZoomCenterX", htInt8},
                 {"IV_ZoomCenterY", htInt8},
                 {"IV_ZoomCenterVPX", htInt8},
                 {"IV_ZoomCenterVPY", htInt8},
                 {"IV_ZoomFactor", htFloat8},
                 {"VMRN_ImageLayer_0_1_0", htWideString},
                 {"VMRN_ModelData_0_1_0_1", htWideString},
                 {"VMRN_ROIModel_0_1_0_1", htWideString},
                 {"VMRN_TimeAndDecay_Ch_0", htWideString},
                 {"VMRN_TimeAndDecayROI_Ch_1", htWideString},
                 {"VMRN_OrgTimeAndDecay_Ch_0", htWideString},
                 {"VMRN_OrgTimeAndDecayROI_Ch_0", htWideString},
                 {"VMRN_OverallDecay_Ch_1", htWideString},
                 {"VMRN_OverviewBmp", htWideString},
                 {"VMRN_SectionDataSet", htWideString},
                 {"FRSListLen_0_1", htInt8},
                 {"FRSAnaCh_0_1", htInt8},
                 {"FRSMinimized_0_1", htBool8},
                 {"FRSTitle_0_1", htAnsiString},
                 {"FRSNumLayers_0_1", htInt8},
                 {"FRSScaleMin_0_1_0", htFloat8},
                 {"FRSScaleMax_0_1_0", htFloat8},
                 {"UDRListLen_0_1", htInt8},
                 {"UDRAnaCh_0_1", htInt8},
                 {"UDRMinimized_0_1", htBool8},
                 {"UDRNumLayers_0_1", htInt8},
                 {"UDRImage_0_1_0", htInt8},
                 {"UDRLayer_0_1_0", htInt8},
                 {"UDRBaryProc_0_1_0", htInt8},
                 {"UDRScaleMin_0_1_0", htFloat8},
                 {"UDRScaleMax_0_1_0", htFloat8},
                 {"HistSelDatMin_0_1", htFloat8},
                 {"HistSelDatMax_0_1", htFloat8},
                 {"HistSelDatBin_0_1", htInt8},
                 {"HistSelDatIntWeigh_0_1", htBool8},
                 {"HistSelDatNumSel_0_1", htInt8},
                 {"HistSelDatSel_0_1", htBool8},
                 {"HistSel_Lifetime", htFloat8},
                 {"HistSel_Amplitude", htFloat8},
                 {"SDSWidth", htFloat8},
                 {"SDSX1", htFloat8},
                 {"SDSEY", htFloat8},
                 {"SDSActiveSecRepr", htInt8},
                 {"SDSHasFit", htBool8},
                 {"SDImageLayer", htAnsiString},
                 {"NumROIs", htInt8},
                 {"ROIElem_N_0_2", htInt8},
                 {"ROIElem_Type_0_2_0", htAnsiString},
                 {"ROIElem_Invt_0_2_0", htBool8},
                 {"ROIElem_0_2_0", htBinaryBlob},
                 {"ROIElem_PixX_0_2_0", htInt8},
                 {"ROIElem_PixY_0_2_0", htInt8},
                 {"ROIElem_N_1_0", htInt8},
                 {"ROIElem_Type_1_0_1", htAnsiString},
                 {"VMRN_Histogrammer_0_1", htWideString}});

  auto* flim = catalog.NewObject<TVMRFLIMResult>();
  BuildFLIM(catalog, *flim);
  // The two curve names end in 0 and 5, the slots that BuildFLIM fills.
  format(flim, {{"VMRN_Intensity", htWideString},
                {"VMRN_FastLT", htWideString},
                {"VMRN_DecayCurve", htWideString},
                {"VMRN_VMRCurveIRF0", htWideString},
                {"VMRN_VMRCurveIRF5", htWideString},
                {"NumExp", htInt8},
                {"FitterMethod", htInt8},
                {"FISMaxNumExp", htInt8},
                {"FISNumExpMinChi2", htInt8},
                {"IsReassignedImage", htBool8},
                {"ReassignmentVectorX", htFloatArray},
                {"ReassignmentVectorY", htFloatArray},
                {"VMRN_Histogrammer", htWideString}});
  // This object is not given to the sink; it stays in the catalog with its group index and a 2 x 1
  // image whose pixels are 0 and 3.
  auto* online = catalog.NewObject<TVMROnlineFastFLIM>();
  online->SetGroupIndex(2);
  online->SetIntensity(Image(catalog, 2, 1, 3));
  online->SetIsReassignedImage(false);

  auto* ext = catalog.NewObject<TVMRExtSWFLIMResult>();
  ext->SetNumChannels(2);
  ext->SetNumFrames(1);
  ext->SetIntensity(Image(catalog, 3, 2, 2));
  ext->SetTimeAndDecay(1, Decay(catalog, 80, 3));
  // The fitter method is text for this class and for the offline lifetime FRET result, but a
  // number in BuildFLIM. The lists follow suit, with htAnsiString here and htInt8 there.
  ext->SetFitterMethod("MLE");
  ext->SetHasPositiveAmps(true);
  ext->SetFrameFitterMethod(1, 1, 5);
  ext->SetPatternSetIdx(0, 1, 1, 3);
  ext->SetNumROIs(2);
  ext->SetROINames(0, 0, "nucleus");
  ext->SetROINames(0, 1, "cytoplasm");
  ext->SetGlobalPattern(0, 1, 0, 0, {0.5f, 0.25f});
  ext->SetGlobalPatternSets(0, 0, {1.0f, 2.0f, 3.0f});
  ext->SetUserDefReprs(0, 1, 0, {0.125f});
  // The last value is 2^63, which does not fit a signed 64-bit integer; storing it as signed would
  // show as a negative number. The shift starts from uint64_t because shifting a plain int by 63
  // is undefined.
  ext->SetROIs(0, 1, {{1, 2}, {3, 4}, {5, uint64_t{1} << 63}});
  TUInt16Cube cache(3, std::vector<std::vector<uint16_t>>(2, std::vector<uint16_t>(3)));
  // Spreads one counter over a 3 x 2 x 3 cube, the last index running fastest. For i = 10 the cell
  // is [1][1][1] and holds 1010. The limit of 18 is the product of the three sizes and has to
  // change with them.
  for (size_t i = 0; i < 18; ++i) cache[i / 6][(i / 3) % 2][i % 3] = static_cast<uint16_t>(1000 + i);
  ext->SetIntegrPxlDecayCaches(1, cache);
  ext->SetFSBitmap(0, Image(catalog, 1, 1, 1));
  // The two results use mirrored indices, frame 0 with channel 1 and frame 1 with channel 0, and
  // different bases. Exchanging frame and channel would therefore swap visibly different data, and
  // the other two combinations stay unset.
  ext->SetClusterResult(0, 1, Clusters(1));
  ext->SetClusterResult(1, 0, Clusters(2));
  format(ext, {{"VMRN_Intensity", htWideString},
               {"VMRN_TimeAndDecay_Ch_1", htWideString},
               {"FitterMethod", htAnsiString},
               {"FLIMPositiveAmps", htBool8},
               {"FrameFitterMethod_1_1", htInt8},
               {"PatternSetIdx_0_1_1", htInt8},
               {"ROINames_0", htAnsiString},
               {"GlobalPattern_0_1_0", htFloatArray},
               {"GlobalPattern_Set_0_Pattern_0", htFloatArray},
               {"UserDefReprParams_0_1_0", htFloatArray},
               {"ROI_0_1", htBinaryBlob},
               {"IntegrPxlDecayCache_1", htBinaryBlob},
               {"VMRN_FSBitmaps_0", htWideString},
               {"VMRN_Clust_Patterns_0_1", htWideString},
               {"VMRN_Clust_Amps_0_1", htWideString},
               {"VMRN_Clust_LTs_0_1", htWideString},
               {"VMRN_Clust_Labels_0_1", htWideString},
               {"Clust_Mask_0_1", htBinaryBlob},
               {"Clust_Drop_0_1", htBool8}});

  auto* fret = catalog.NewObject<TVMRFRETResult>();
  // Each link gets an image of its own, so all seven GUIDs in the description differ and a link
  // stored under the wrong name can be spotted.
  fret->SetIntensityAA(Image(catalog, 1, 1, 1));
  fret->SetIntensityAD(Image(catalog, 1, 1, 2));
  fret->SetIntensityDD(Image(catalog, 1, 1, 3));
  fret->SetIntensitySumFRET(Image(catalog, 1, 1, 4));
  fret->SetIntensitySumStoi(Image(catalog, 1, 1, 5));
  fret->SetFRET(EmptyImage<TVMRFastLTImage>(catalog));
  fret->SetStoi(EmptyImage<TVMRFastLTImage>(catalog));
  format(fret, {{"VMRN_IntensityAA", htWideString},
                {"VMRN_IntensityAD", htWideString},
                {"VMRN_IntensityDD", htWideString},
                {"VMRN_IntensitySumFRET", htWideString},
                {"VMRN_IntensitySumStoi", htWideString},
                {"VMRN_FRET", htWideString},
                {"VMRN_Stoichiometry", htWideString}});
  auto* onlineFRET = catalog.NewObject<TVMROnlineFRET>();
  onlineFRET->SetIntensityDD(Image(catalog, 1, 1, 6));
  auto* stoi = catalog.NewObject<TVMROnlineStoi>();
  // The sink receives only the stoichiometry result. The FRET result it links to has to exist
  // first, and is represented in the list by the VMRN_FRETResult name.
  stoi->SetFRETRes(onlineFRET);
  format(stoi, {{"VMRN_FRETResult", htWideString}});
  auto* offlineFRET = catalog.NewObject<TVMROfflineFRETResult>();
  offlineFRET->SetBkgrIntensAcc(12);
  offlineFRET->SetBkgrIntensDon(7);
  offlineFRET->SetCrossTalk(0.05);
  offlineFRET->SetDirectExc(0.1);
  offlineFRET->SetGammaStSt(1.3);
  format(offlineFRET, {{"BkgrIntensAcc", htInt8},
                       {"BkgrIntensDon", htInt8},
                       {"CrossTalk", htFloat8},
                       {"DirectExc", htFloat8},
                       {"GammaStSt", htFloat8}});
  auto* ltfret = catalog.NewObject<TVMRLTFRETResult>();
  ltfret->SetIntensity(Image(catalog, 1, 1, 7));
  ltfret->SetLTFRET(EmptyImage<TVMRLTFRETEffImage>(catalog));
  format(ltfret, {{"VMRN_Intensity", htWideString}, {"VMRN_FRETEff", htWideString}});
  // The pointer is not kept, so this object can afterwards be found through the catalog alone. The
  // same goes for the online anisotropy object further down.
  catalog.NewObject<TVMROnlineFRETImg>()->SetActiveFrame(2);
  auto* offlineLT = catalog.NewObject<TVMROfflineLTFRETResult>();
  offlineLT->SetDonorIdx(1);
  offlineLT->SetQuDonorIdx(2);
  offlineLT->SetLTOn(true);
  offlineLT->SetHasPositiveAmps(true);
  offlineLT->SetFitterMethod("LSQ");
  format(offlineLT, {{"LTFRETDonorIdx", htInt8},
                     {"LTFRETQuDonorIdx", htInt8},
                     {"LTFRETLTOn", htBool8},
                     {"LTFRETPositiveAmps", htBool8},
                     {"FitterMethod", htAnsiString}});

  auto* aniso = catalog.NewObject<TVMRAnisotropyResult>();
  aniso->SetIntensityPara(Image(catalog, 1, 1, 8));
  aniso->SetIntensityPerp(Image(catalog, 1, 1, 9));
  aniso->SetIntensitySum(Image(catalog, 1, 1, 10));
  aniso->SetAnisotropy(EmptyImage<TVMRFastLTImage>(catalog));
  aniso->SetCorrL1(0.01);
  aniso->SetCorrL2(0.02);
  aniso->SetGFactor(0.95);
  format(aniso, {{"VMRN_IntensityPara", htWideString},
                 {"VMRN_IntensityPerp", htWideString},
                 {"VMRN_IntensitySum", htWideString},
                 {"VMRN_Anisotropy", htWideString},
                 {"CorrL1", htFloat8},
                 {"CorrL2", htFloat8},
                 {"GFactor", htFloat8}});
  catalog.NewObject<TVMROnlineAnisotropy>()->SetCorrL1(0.5);
  auto* offlineAniso = catalog.NewObject<TVMROfflineAnisotropyResult>();
  offlineAniso->SetBkgrIntensPara(3);
  offlineAniso->SetBkgrIntensPerp(4);
  // The two escapes are the UTF-8 bytes of the micro sign, so the text has a character outside
  // ASCII that must survive storage as a wide string. The letter m ends the second escape because
  // it is not a hex digit; a letter from a to f would be read as part of it.
  offlineAniso->SetImgViewerSettings("<Viewer Scale=\"\xC2\xB5m\"/>");
  format(offlineAniso,
         {{"BkgrIntensPara", htInt8}, {"BkgrIntensPerp", htInt8}, {"ImgViewerSettings", htWideString}});

  auto* selk = catalog.NewObject<TVMRSelkFLIMResult>();
  // Sets the shared lifetime values first; the lines below add what is particular to this class.
  BuildFLIM(catalog, *selk);
  selk->SetNumChannels(2);
  selk->SetNumFrames(1);
  selk->SetActiveROIIdx(1);
  selk->SetPhasor2ImgMode(true);
  // These counts limit what DescribeSelk prints: two analysis channels, and one each of
  // interfaces, output parameters and framed layers. They have to agree with the entries set
  // below.
  selk->SetNumAvailAnaChs(2);
  selk->SetNumImgAnaITF(1);
  selk->SetNumOutputParams(1);
  selk->SetNumFramedImageLayer(1);
  selk->SetFrameSelectorStep(2);
  selk->SetFrameSelectorBinning(3);
  for (int32_t ch = 0; ch < 2; ++ch) {
    selk->SetAvailAnaChName(ch, "Channel " + std::to_string(ch));
    // The stored index is offset by 10, giving 10 and 11, so it cannot be confused with the
    // position in the list. The channel sets hold bits 0 and 4 for the first entry and bits 1 and
    // 4 for the second.
    selk->SetAvailAnaChIdx(ch, ch + 10);
    selk->SetAvailAnaChPIEIdx(ch, ch);
    selk->SetAvailAnaChDetectors(ch, "D" + std::to_string(ch));
    selk->SetAvailAnaChLogChSet(ch, TChannelSet().set(static_cast<size_t>(ch)).set(4));
  }
  selk->SetImgAnaITFName(0, "LifetimeFitInterface");
  selk->SetImgAnaITFIdent(0, "{ITF}");
  selk->SetImgAnaITFType(0, "TFitITF");
  selk->SetImgAnaITFAnalysisIdx(0, 2);
  selk->SetImgAnaITFTop(0, 40);
  selk->SetImgAnaITFTemplateLoaded(0, true);
  selk->SetImgAnaITFAnaChs(0, {1, 3});
  selk->SetNumImgAnaITFRAVec(0, 1);
  selk->SetImgAnaITFRAVecName(0, 0, "ISM");
  // The x vector has two entries and the y vector one, so each has to keep its own length.
  selk->SetImgAnaITFRAVecX(0, 0, {0.5, -0.5});
  selk->SetImgAnaITFRAVecY(0, 0, {0.25});
  selk->SetFramedImgAnaITFName(1, 0, 0, "Framed fit");
  selk->SetOPName(0, "tau1");
  selk->SetOPParUnit(0, "ns");
  selk->SetOPImgLayerKind(0, "Lifetime");
  selk->SetOPAnaClassType(0, "TFit");
  selk->SetOPAnalysisChannel(0, 1);
  selk->SetOPIsInteger(0, true);
  selk->SetOPIsLocked(0, true);
  selk->SetOPLockedFrom(0, 0.5);
  selk->SetOPLockedTo(0, 4.5);
  // Stored for frame 0, channel 1 and parameter 0, the same frame and channel that DescribeSelk
  // asks for.
  selk->SetOPIndices(0, 1, 0, {2, 7});
  selk->SetScaleLower(1, 0, 0.1f);
  selk->SetScaleMean(1, 0, 1.1f);
  selk->SetScaleStdDev(1, 0, 0.3f);
  selk->SetScaleUpper(1, 0, 3.3f);
  for (int32_t ch = 0; ch < 2; ++ch) {
    auto* framed = catalog.NewObject<TVMRFramedCurve>();
    framed->GetCurveEntry(ch, true)->SetCurveLength(2);
    // An index of -1 means no region: the list below names this curve VMRN_FramedFitResult_0,
    // while the curve for channel 1 and region 0 carries a ROI_0 ending.
    selk->SetFramedCurve(ch, -1, framed);
    // The key must be equal to the interface name set above, because DescribeSelk looks the curve
    // up by the name it reads from the interface. With a different spelling the link would not be
    // found there.
    selk->SetFramedCurveIF(ch, "LifetimeFitInterface", catalog.NewObject<TVMRFramedCurve>());
  }
  selk->SetFramedCurve(1, 0, catalog.NewObject<TVMRFramedCurve>());
  auto* framedLayer = catalog.NewObject<TVMRFramedImagePixValue>();
  framedLayer->SetFrame(TDoubleImage{{1, 2}}, 1);
  selk->SetFramedImageLayer(0, framedLayer);
  TClusterSettings cluster(-1);
  cluster.SetNumSpecies(3);
  cluster.SetDropLowestIntensCluster(true);
  // The three rows match the species count of 3, as do the three pattern rows below, and the two
  // entries of each row go with the two lifetimes.
  cluster.SetClusterAmp({{1, 2}, {3, 4}, {5, 6}});
  cluster.SetClusterLTs({0.5f, 2.5f});
  cluster.SetPatterns(TSingleMatrix(3, std::vector<float>(128, 0.25f)));
  cluster.SetDecayMask(std::vector<int32_t>(130, 1));
  cluster.SetDecayMaskFLIM({1, 0, 1});
  cluster.IsCustomPrototype = true;
  selk->SetClusterAnaITF(1, 0, cluster);
  // Bases 3, 4 and 5 keep these results apart from each other and from the ones with bases 1 and 2
  // in the offline result. Automatic and custom results are stored at different indices, so mixing
  // up the two stores would be visible.
  selk->SetFramedAutoClusterResult(0, 0, Clusters(3));
  selk->SetFramedAutoClusterResult(1, 0, Clusters(4));
  selk->SetFramedCustClusterResult(1, 1, Clusters(5));
  TROIElementList phasorRegions;
  auto rectangle = std::make_unique<TROIRectangle>();
  rectangle->SetXMin(0.1);
  rectangle->SetYMin(0.2);
  rectangle->SetXMax(0.3);
  rectangle->SetYMax(0.4);
  phasorRegions.Add(std::move(rectangle));
  auto loops = std::make_unique<TComplexROI>();
  loops->ROIs().Add(Loop(0));
  // The loop is inverted after it has been moved into the list, through what Add returns. Only
  // this second loop is inverted, not the first and not the composite around them.
  loops->ROIs().Add(Loop(20))->SetIsInverted(true);
  phasorRegions.Add(std::move(loops));
  // A null entry is kept as the third region, so the list has gaps to preserve as well as
  // elements. DescribeROI prints it as "empty".
  phasorRegions.Add(nullptr);
  selk->SetPhasor2ImgROI(1, 1, &phasorRegions);
  // The name given here becomes part of the stored names, as in DecParFLIMIter_0_2. DescribeSelk
  // has to construct its object with the same name to read these values back.
  TDeconvPar deconv("FLIM");
  deconv.DoDeconv = true;
  deconv.Iterations = 25;
  deconv.PSFX = 1.5;
  deconv.PSFY = 2.5;
  deconv.DoRegularisation = true;
  deconv.RegPar = 0.01;
  deconv.DoHeuristic = false;
  selk->SetDeconvPar(1, 0, 2, &deconv);
  format(selk, {{"ActiveROIIdx", htInt8},
                {"P2IMode", htBool8},
                {"NumAvailAnaChs", htInt8},
                {"NumImgAnaITF", htInt8},
                {"NumOutParam", htInt8},
                {"NumFramedIL", htInt8},
                {"FrameSelectStep", htInt8},
                {"FrameSelectBinning", htInt8},
                {"AvailAnaChName", htAnsiString},
                {"AvailAnaChIdx", htInt8},
                {"AvailAnaChPIEIdx", htInt8},
                {"AvailAnaChDetectors", htAnsiString},
                {"AvailAnaChLogChSet", htAnsiString},
                {"ImgAnaITFName", htAnsiString},
                {"ImgAnaITFIdent", htAnsiString},
                {"ImgAnaITFType", htAnsiString},
                {"ImgAnaITFAnalysisIdx", htInt8},
                {"ImgAnaITFTop", htInt8},
                {"ImgAnaITFTemplateLoaded", htBool8},
                {"ImgAnaITFAnaChs", htFloatArray},
                {"NumImgAnaITFRAVec", htInt8},
                {"ImgAnaITFRAVecName_0", htAnsiString},
                {"ImgAnaITFRAVecX_0", htFloatArray},
                {"ImgAnaITFRAVecY_0", htFloatArray},
                {"FramedImgAnaITFName_1_0", htAnsiString},
                {"OutParamName", htAnsiString},
                {"OutParamUnit", htAnsiString},
                {"OutParamILKind", htAnsiString},
                {"OPAnaClassType", htAnsiString},
                {"OPAnalysisChannel", htInt8},
                {"OPIsInteger", htBool8},
                {"OutParamIsLocked", htBool8},
                {"OutParamLockedFrom", htFloat8},
                {"OutParamLockedTo", htFloat8},
                {"OPIndices_0_1", htFloatArray},
                {"ScaleLower_1", htFloat8},
                {"ScaleMean_1", htFloat8},
                {"ScaleStdDev_1", htFloat8},
                {"ScaleUpper_1", htFloat8},
                {"VMRN_FramedFitResult_0", htWideString},
                {"VMRN_FramedFitResult_1_ROI_0", htWideString},
                {"VMRN_FramedIL_0", htWideString},
                {"ClustITF_Amp_1", htBinaryBlob},
                {"ClustITF_LTs_1", htBinaryBlob},
                {"ClustITF_Pat_1", htBinaryBlob},
                {"ClustITF_DcyM_1", htBinaryBlob},
                {"ClustITF_DcyMF_1", htBinaryBlob},
                {"ClustITF_Drop_1", htBool8},
                {"ClustITF_NumExp_1", htInt8},
                {"ClustITF_NumSp_1", htInt8},
                {"ClustITF_IsCust_1", htBool8},
                {"VMRN_Clust_Patterns_0", htWideString},
                {"VMRN_Clust_Amps_0", htWideString},
                {"VMRN_Clust_LTs_0", htWideString},
                {"VMRN_Clust_Dmin_0", htWideString},
                {"VMRN_Clust_kmin_0", htWideString},
                {"Clust_Mask_0_0", htBinaryBlob},
                {"Clust_Drop_0_0", htBool8},
                {"Clust_Fail_0_0", htBinaryBlob},
                {"Clust_FailAll_0_0", htBinaryBlob},
                {"Clust_FPath_0_0", htWideString},
                {"VMRN_CustClust_Patterns_1", htWideString},
                {"CustClust_Fail_1_1", htBinaryBlob},
                {"P2IROI_N_1_1", htInt8},
                {"P2IROI_Type_1_1_0", htAnsiString},
                {"P2IROI_1_1_0", htBinaryBlob},
                {"P2IROI_Type_1_1_1", htAnsiString},
                {"DecParFLIMDoDeconv_0_2", htBool8},
                {"DecParFLIMIter_0_2", htInt8},
                {"DecParFLIMPSFX_0_2", htFloat8},
                {"DecParFLIMPSFY_0_2", htFloat8},
                {"DecParFLIMDoReg_0_2", htBool8},
                {"DecParFLIMRegPar_0_2", htFloat8},
                {"DecParFLIMDoHeuri_0_2", htBool8}});
}

// --- the description ---------------------------------------------------------------------

namespace {

// Prints the general image properties once, then a block per channel and frame, then the regions,
// overview and section data. The counts are printed as stored, but the loops go through Shown: a
// count of 1000 appears as 1000 while only 8 entries follow.
void DescribeImageLayout(TVMRImageResult& r, std::ostringstream& out) {
  int64_t x = 0, y = 0, vpx = 0, vpy = 0;
  double zoom = 0;
  r.GetImageViewerZoom(x, y, vpx, vpy, zoom);
  const TImageResolution resolution = r.GetImageResolution();
  out << "  image channels " << r.GetNumChannels() << " frames " << r.GetNumFrames() << " active "
      << r.GetActiveChannel() << "/" << r.GetActiveFrame() << " series " << r.GetIsSeries() << " rois "
      << r.GetNumROIs() << " harmonics " << r.GetPhasorHarmonics() << " tab " << r.GetTabIndex()
      << " weighted " << r.GetPhasorIntensWeighted() << " tool " << r.GetROIBtnSelection() << "/"
      << r.GetROIBtnState() << " threshold " << F(r.GetThresholdMin()) << " " << F(r.GetThresholdMax())
      << " resolution " << F(resolution.ResolX) << " " << F(resolution.ResolY) << " models "
      << r.GetSelectedModelIdx(false) << " " << r.GetSelectedModelIdx(true) << " stats "
      << r.GetShowFullStats(false) << r.GetShowFullStats(true) << " zoom " << x << " " << y << " " << vpx
      << " " << vpy << " " << F(zoom) << "\n";
  for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch) {
    out << "  channel " << ch << " decays " << Guid(r.GetTimeAndDecay(ch)) << " "
        << Guid(r.GetTimeAndDecayROI(ch)) << " " << Guid(r.GetOrgTimeAndDecay(ch)) << " "
        << Guid(r.GetOrgTimeAndDecayROI(ch)) << " " << Guid(r.GetOverallDecay(ch)) << "\n";
    // The limit is inclusive because entries can exist at the index equal to the frame count. One
    // frame gives passes 0 and 1, and the clamp allows at most nine passes.
    for (int32_t fr = 0; fr <= Shown(r.GetNumFrames()); ++fr) {
      out << "   frame " << fr << " analyses " << r.GetNumAnalyses(fr, ch) << " layers "
          << r.GetNumLayer(fr, ch) << " binning " << r.GetPhasorBinning(fr, ch) << ":";
      // Each analysis prints its type, its layer after the @ sign, and then two GUIDs, the model
      // fit and the region fit. For frame 0 and channel 1 of the fixture, analysis 0 has "none"
      // twice and analysis 1 has both links.
      for (int32_t a = 0; a < Shown(r.GetNumAnalyses(fr, ch)); ++a)
        out << " " << r.GetAnalysisTypes(fr, ch, a) << "@" << r.GetAnalysisLayers(fr, ch, a) << " "
            << Guid(r.GetModelData(fr, ch, 0, a)) << " " << Guid(r.GetROIModel(fr, ch, 0, a));
      for (int32_t l = 0; l < Shown(r.GetNumLayer(fr, ch)); ++l)
        out << " layer " << Guid(r.GetImageLayer(fr, ch, l));
      out << "\n";
      // Declared inside the loop, so each frame and channel starts with an empty list and items of
      // an earlier pass cannot be printed again.
      std::vector<std::unique_ptr<TFixedReprState>> fixed;
      r.GetFixedReprState(fr, ch, fixed);
      for (const auto& item : fixed) {
        out << "    fixed " << item->FAnalysisChannel << " " << item->FTitle << " " << item->FMinimized;
        Values(out, "lower", item->FScaleLowerArr);
        Values(out, "upper", item->FScaleUpperArr);
        out << "\n";
      }
      std::vector<std::unique_ptr<TUserDefRepr>> userDefined;
      r.GetUserDefRepr(fr, ch, userDefined);
      for (const auto& item : userDefined) {
        out << "    user-defined " << item->FAnalysisChannel << " " << item->FMinimized << ":";
        for (const TDataIndexRecord& record : item->FDataIndices)
          out << " " << record.Image << "/" << record.Layer << "/" << record.BaryPrc << " "
              << F(record.FScaleMin) << ".." << F(record.FScaleMax);
        out << "\n";
      }
      // A new object per pass, for the same reason as the lists above: values from the previous
      // channel cannot carry over when nothing is stored for this one.
      THistoSelectorData histo;
      r.GetHistoSelData(fr, ch, histo, nullptr);
      out << "    histogram " << F(histo.HistoMin) << " " << F(histo.HistoMax) << " " << histo.HistoBin << " "
          << histo.IntWeighting << ":";
      for (bool selected : histo.Selected) out << " " << selected;
      out << "\n";
    }
  }
  // The bounds start at -1, so one that the call leaves alone shows up as -1. The pointers refer
  // to elements of the vector, which must not be resized before the call is done. The fixture
  // reads back as 0.5, 5, 100, 2000.
  std::vector<double> bounds(4, -1);
  r.GetHistoSelMinMax({"Lifetime", "Amplitude"}, {&bounds[0], &bounds[1], &bounds[2], &bounds[3]});
  Values(out, "  bounds", bounds);
  for (int32_t fr = 0; fr <= Shown(r.GetNumFrames()); ++fr) {
    // The line end comes first here because the bounds above, and each pass of this loop, leave
    // their line open.
    out << "\n  frame " << fr << " histograms " << Guid(r.GetVMRHistos(fr, 0)) << " "
        << Guid(r.GetVMRHistos(fr, 1)) << " regions";
    // All three plots are visited, since the fixture stores regions for plots 0 and 2. Empty
    // places are printed too, with the plot and region number in front.
    for (int32_t plot = 0; plot < 3; ++plot)
      for (int32_t roi = 0; roi < Shown(r.GetNumROIs()); ++roi) {
        out << " " << plot << "/" << roi << ":";
        // The getter returns a smart pointer that lives until the end of this statement. Keeping
        // the raw pointer in a variable for later use would leave it dangling.
        DescribeROI(r.GetROIElements(fr, plot, roi).get(), out);
      }
  }
  out << "\n  overview " << Guid(r.GetOverviewBmp()) << " section set " << Guid(r.GetSectionDataSet());
  // A null pointer means that no section data is stored, and the whole part is then left out
  // instead of being printed with zeros.
  if (const TSectionDataSave* s = r.GetSectionData())
    out << " section " << F(s->Width) << " " << F(s->X1) << " " << F(s->Y1) << " " << F(s->X2) << " "
        << F(s->Y2) << " " << F(s->EX) << " " << F(s->EY) << " " << s->ActiveSecRepr << " " << s->HasFit
        << " " << s->ImageLayer;
  out << "\n";
}

void DescribeFLIM(TVMRFLIMResult& r, std::ostringstream& out) {
  out << "  flim " << Guid(r.GetIntensity()) << " " << Guid(r.GetFastLT()) << " " << Guid(r.GetDecayCurve())
      << " exp " << r.GetNumExp() << " max " << r.GetFISMaxNumExp() << " chi2 " << r.GetFISNumExpMinChi2()
      << " reassigned " << r.GetIsReassignedImage() << " fits";
  // Every slot is printed, including unset ones, so the position in the row identifies the slot.
  // The fixture gives GUIDs at positions 0 and 5.
  for (int32_t i = 0; i < TVMRFLIMResult::kNumFittedCurves; ++i) out << " " << Guid(r.GetFittedCurve(i));
  out << " histogrammer " << Guid(r.GetHistogrammer()) << "\n  reassignment";
  for (const TPointF& p : r.GetReassignVector()) out << " " << F(p.X) << "," << F(p.Y);
  out << "\n";
}

// Prints region masks and per-channel fit data for each frame, then the pattern set and the decay
// caches, which do not depend on the frame. Loops over stored counts use Shown, and frames again
// include the index equal to the count.
void DescribeExtSW(TVMRExtSWFLIMResult& r, std::ostringstream& out) {
  out << "  offline flim " << r.GetFitterMethod() << " positive " << r.GetHasPositiveAmps() << " bitmap "
      << Guid(r.GetFSBitmap(0)) << "\n";
  for (int32_t fr = 0; fr <= Shown(r.GetNumFrames()); ++fr) {
    for (int32_t roi = 0; roi < Shown(r.GetNumROIs()); ++roi) {
      out << "   roi " << fr << "/" << roi << " " << r.GetROINames(fr, roi) << ":";
      for (const auto& column : r.GetROIs(fr, roi))
        for (uint64_t v : column) out << " " << v;
      out << "\n";
    }
    for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch) {
      out << "   frame " << fr << " channel " << ch << " method " << r.GetFrameFitterMethod(fr, ch) << " set "
          << r.GetPatternSetIdx(fr, ch, 1);
      Values(out, "global", r.GetGlobalPattern(fr, ch, 0, 0));
      Values(out, "repr", r.GetUserDefReprs(fr, ch, 0));
      out << "\n   clusters";
      // DescribeClusters ends the line itself. The temporary smart pointer keeps the cluster
      // result alive for the length of the call.
      DescribeClusters(r.GetClusterResult(fr, ch).get(), out);
    }
  }
  Values(out, "  pattern set", r.GetGlobalPatternSets(0, 0));
  for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch) {
    out << "\n  decay cache " << ch << ":";
    // The loops nest in the same order as the counter that filled the cube, so channel 1 of the
    // fixture reads 1000 to 1017 in ascending order. Any other order points to exchanged
    // dimensions.
    for (const auto& column : r.GetIntegrPxlDecayCaches(ch))
      for (const auto& pixel : column)
        for (uint16_t v : pixel) out << " " << v;
  }
  out << "\n";
}

// Prints what the Selk result adds to the lifetime result: analysis channels, interfaces, output
// parameters, framed data, and for each frame and channel the regions, cluster settings, cluster
// results and deconvolution. Optional parts come back as smart pointers and are skipped or shown
// as "none" when null.
void DescribeSelk(TVMRSelkFLIMResult& r, std::ostringstream& out) {
  out << "  add-on roi " << r.GetActiveROIIdx() << " p2i " << r.GetPhasor2ImgMode() << " step "
      << r.GetFrameSelectorStep() << " binning " << r.GetFrameSelectorBinning() << "\n";
  for (int32_t i = 0; i < Shown(r.GetNumAvailAnaChs()); ++i)
    out << "   analysis channel " << r.GetAvailAnaChName(i) << " " << r.GetAvailAnaChIdx(i) << " "
        << r.GetAvailAnaChPIEIdx(i) << " " << r.GetAvailAnaChDetectors(i) << " "
        << ChannelSetToStr(r.GetAvailAnaChLogChSet(i), 'x') << "\n";
  for (int32_t i = 0; i < Shown(r.GetNumImgAnaITF()); ++i) {
    // The name is kept because it serves twice, as printed text and as the key for the framed
    // curves at the end of this interface's line.
    const std::string name = r.GetImgAnaITFName(i);
    out << "   interface " << name << " " << r.GetImgAnaITFIdent(i) << " " << r.GetImgAnaITFType(i) << " "
        << r.GetImgAnaITFAnalysisIdx(i) << " " << r.GetImgAnaITFTop(i) << " "
        << r.GetImgAnaITFTemplateLoaded(i);
    Values(out, "channels", r.GetImgAnaITFAnaChs(i));
    for (int32_t v = 0; v < Shown(r.GetNumImgAnaITFRAVec(i)); ++v) {
      out << " vector " << r.GetImgAnaITFRAVecName(i, v);
      Values(out, "x", r.GetImgAnaITFRAVecX(i, v));
      Values(out, "y", r.GetImgAnaITFRAVecY(i, v));
    }
    for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch)
      out << " framed " << Guid(r.GetFramedCurveIF(ch, name));
    out << "\n";
  }
  for (int32_t i = 0; i < Shown(r.GetNumOutputParams()); ++i) {
    out << "   output " << r.GetOPName(i) << " " << r.GetOPParUnit(i) << " " << r.GetOPImgLayerKind(i) << " "
        << r.GetOPAnaClassType(i) << " " << r.GetOPAnalysisChannel(i) << " " << r.GetOPIsInteger(i) << " "
        << r.GetOPIsLocked(i) << " " << F(r.GetOPLockedFrom(i)) << ".." << F(r.GetOPLockedTo(i));
    Values(out, "indices", r.GetOPIndices(0, 1, i));
    out << "\n";
  }
  for (int32_t i = 0; i < Shown(r.GetNumFramedImageLayer()); ++i)
    out << "   framed layer " << Guid(r.GetFramedImageLayer(i)) << "\n";
  // Two curves per channel: the one without a region, at index -1, and the one for region 0. In
  // the fixture channel 0 has only the first and channel 1 has both.
  for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch)
    out << "   framed fits " << Guid(r.GetFramedCurve(ch, -1)) << " " << Guid(r.GetFramedCurve(ch, 0))
        << "\n";
  for (int32_t fr = 0; fr <= Shown(r.GetNumFrames()); ++fr) {
    out << "   frame " << fr << " scales " << F(r.GetScaleLower(fr, 0)) << " " << F(r.GetScaleMean(fr, 0))
        << " " << F(r.GetScaleStdDev(fr, 0)) << " " << F(r.GetScaleUpper(fr, 0)) << "\n";
    for (int32_t ch = 0; ch < Shown(r.GetNumChannels()); ++ch) {
      out << "    channel " << ch << " phasor regions";
      // The list is declared in the condition, so it stays alive for the loop below, which works
      // with plain pointers to its elements. A null list prints nothing after the heading.
      if (std::unique_ptr<TROIElementList> regions = r.GetPhasor2ImgROI(fr, ch))
        for (int32_t i = 0; i < regions->Count(); ++i) DescribeROI(regions->Items(i), out);
      out << " interface name " << r.GetFramedImgAnaITFName(fr, ch, 0);
      if (std::unique_ptr<TClusterSettings> c = r.GetClusterAnaITF(fr, ch)) {
        out << " cluster " << c->AnaIdx() << " " << c->NumSpecies() << " " << c->NumClusters() << " "
            << c->NumExp() << " " << c->DropLowestIntensCluster() << " " << c->IsCustomPrototype;
        for (const auto& row : c->ClusterAmp()) Values(out, "amp", row);
        Values(out, "lifetimes", c->ClusterLTs());
        for (const auto& row : c->Patterns()) Values(out, "pattern", row);
        Values(out, "mask", c->DecayMask());
        Values(out, "flim mask", c->DecayMaskFLIM());
      }
      // Ends the channel line here, outside the condition, so the line is closed whether or not
      // cluster settings were stored.
      out << "\n    auto";
      DescribeClusters(r.GetFramedAutoClusterResult(fr, ch).get(), out);
      out << "    custom";
      DescribeClusters(r.GetFramedCustClusterResult(fr, ch).get(), out);
      // Constructed anew for each frame and channel, so settings read for one cannot appear under
      // the next. The index 2 in the call below is the one the fixture uses.
      TDeconvPar deconv("FLIM");
      r.GetDeconvPar(fr, ch, 2, &deconv);
      out << "    deconvolution " << deconv.DoDeconv << " " << deconv.Iterations << " " << F(deconv.PSFX)
          << " " << F(deconv.PSFY) << " " << deconv.DoRegularisation << " " << F(deconv.RegPar) << " "
          << deconv.DoHeuristic << "\n";
    }
  }
}

}  // namespace

// The tests are separate ifs and not an else chain, so an object prints a part for each class it
// belongs to; a Selk result, for example, also gets the lifetime part. General classes are tested
// before the ones built on them, which fixes the order of the text. An object that matches none of
// the tests adds nothing.
void DescribeImageResult(TVMRObject& object, std::ostringstream& out) {
  if (auto* r = dynamic_cast<TVMRImageResult*>(&object)) DescribeImageLayout(*r, out);
  if (auto* r = dynamic_cast<TVMRFLIMResult*>(&object)) DescribeFLIM(*r, out);
  if (auto* r = dynamic_cast<TVMRExtSWFLIMResult*>(&object)) DescribeExtSW(*r, out);
  if (auto* r = dynamic_cast<TVMRSelkFLIMResult*>(&object)) DescribeSelk(*r, out);
  if (auto* r = dynamic_cast<TVMRFRETResult*>(&object))
    out << "  fret " << Guid(r->GetIntensityAA()) << " " << Guid(r->GetIntensityAD()) << " "
        << Guid(r->GetIntensityDD()) << " " << Guid(r->GetIntensitySumFRET()) << " "
        << Guid(r->GetIntensitySumStoi()) << " " << Guid(r->GetFRET()) << " " << Guid(r->GetStoi()) << "\n";
  // Prints the GUID of the linked FRET result and not its values; those appear when that object is
  // described in its own right.
  if (auto* r = dynamic_cast<TVMROnlineStoi*>(&object))
    out << "  fret result " << Guid(r->GetFRETRes()) << "\n";
  if (auto* r = dynamic_cast<TVMROfflineFRETResult*>(&object))
    out << "  corrections " << r->GetBkgrIntensAcc() << " " << r->GetBkgrIntensDon() << " "
        << F(r->GetCrossTalk()) << " " << F(r->GetDirectExc()) << " " << F(r->GetGammaStSt()) << "\n";
  if (auto* r = dynamic_cast<TVMRLTFRETResult*>(&object))
    out << "  lifetime fret " << Guid(r->GetIntensity()) << " " << Guid(r->GetLTFRET()) << "\n";
  if (auto* r = dynamic_cast<TVMROfflineLTFRETResult*>(&object))
    out << "  fit " << r->GetDonorIdx() << " " << r->GetQuDonorIdx() << " " << r->GetLTOn() << " "
        << r->GetHasPositiveAmps() << " " << r->GetFitterMethod() << "\n";
  if (auto* r = dynamic_cast<TVMRAnisotropyResult*>(&object))
    out << "  anisotropy " << Guid(r->GetIntensityPara()) << " " << Guid(r->GetIntensityPerp()) << " "
        << Guid(r->GetIntensitySum()) << " " << Guid(r->GetAnisotropy()) << " " << F(r->GetCorrL1()) << " "
        << F(r->GetCorrL2()) << " " << F(r->GetGFactor()) << "\n";
  if (auto* r = dynamic_cast<TVMROfflineAnisotropyResult*>(&object))
    out << "  background " << r->GetBkgrIntensPara() << " " << r->GetBkgrIntensPerp() << " viewer "
        << r->GetImgViewerSettings() << "\n";
}

}  // namespace vsk::test
