/*
 * Fills stored result objects with fixed values through their setters and, in a separate half,
 * prints what their getters give, so that texts taken at different times can be compared. The
 * build half creates its objects in the catalog and hands some of them to the format callback with
 * the tags their file must hold. The describe half takes one object of unknown class and tries a
 * dynamic_cast for each class it knows; the casts do not exclude each other, so an object prints a
 * block for its own class and for its bases. The halves share no data, only indices: a slot filled
 * by a builder shows up in the text only if the matching describer reads that same slot.
 */
#include "tests/data/ResultFamilies.h"

#include "data/ROILoop.h"
#include "data/TextFormats.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "tests/data/PhotonFiles.h"

namespace vsk::test {

namespace {

// A link that is unset or does not resolve prints as "none", so a lost link shows up as a
// difference in the text and not as a crash.
std::string Guid(const TVMRObject* object) {
  return object ? GUIDToString(object->GUID()) : "none";
}

// Getters that return float widen to double here, so float and double values share one text form.
std::string Num(double value) {
  return FormatFloatFixed(value);
}

// The stored form of a region: kind, inversion and geometry in its XML text.
std::string DescribeROI(const TROIElement* roi) {
  // Regions that were not stored come back as null, and the caller asks for six slots of which two
  // are filled.
  if (!roi) return "none";
  pugi::xml_document doc;
  roi->SaveToXML(doc);
  std::ostringstream out;
  // The raw format with an empty indent adds no line breaks or indentation, which keeps a region
  // within its one line of the report.
  doc.print(out, "", pugi::format_raw);
  return out.str();
}

// Builds the chain photon file, decay, step first, because the series finds the raw file of a step
// by following that chain.
void BuildSeries(TVMRCatalog& catalog, const TNoteFormat& format) {
  // The file has to be on disk before AttachFile gets its path, and it lies in the catalog's own
  // folder.
  const TPhotonFile photons = WritePhotonFile(catalog.BaseFolder() + "Series.wjf", "DVTTTR");
  auto* wjf = catalog.NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  // A step's result derives from the photon file through its first sources.
  auto* decay = catalog.NewObject<TVMRTCSPCCurve>();
  decay->AddNewSource(wjf);
  auto* step = catalog.NewObject<TVMRTCSPCResult>();
  step->SetTCSPCCurve(decay);
  // An empty curve without sources. It serves as a step that has no raw file behind it.
  auto* plainStep = catalog.NewObject<TVMRCurve>();

  auto* trace = catalog.NewObject<TVMRCurve>();
  const double values[] = {4, 8, 6};
  trace->SetCurve(0, 1, values);
  trace->AddNewSource(step);
  // Takes the base class, so the same values go into all three series classes, and returns its
  // argument so that a call can be passed straight on to format. The setters run in the order of
  // the tags listed below; move a setter and its tag together.
  auto makeSeries = [&](TVMRSeriesResult* r) {
    r->SetSeriesTrace(trace);
    r->SetXTitle("Step");
    r->SetXUnit("#");
    r->SetYTitle("Lifetime");
    r->SetYUnit("ns");
    r->SetNumFiles(2);
    // Storing the step itself also yields the raw-file link, which is why VMRN_RawFile_0 follows
    // VMRN_Analysis_0 in the list.
    r->SetAnalysisResult(0, step);
    // Here just the GUID is stored, so the list goes from VMRN_Analysis_1 on to VMRGroupIndex
    // without a raw-file tag between them.
    r->SetAnalysisResultGUID(1, plainStep->GUID());
    r->SetGroupIndex(2);
    return r;
  };
  format(makeSeries(catalog.NewObject<TVMRSeriesResult>()), {{"VMRN_SeriesTrace", htWideString},
                                                             {"SeriesTraceXTitle", htAnsiString},
                                                             {"SeriesTraceXUnit", htAnsiString},
                                                             {"SeriesTraceYTitle", htAnsiString},
                                                             {"SeriesTraceYUnit", htAnsiString},
                                                             {"NumFiles", htInt8},
                                                             {"VMRN_Analysis_0", htWideString},
                                                             {"VMRN_RawFile_0", htWideString},
                                                             {"VMRN_Analysis_1", htWideString},
                                                             {"VMRGroupIndex", htInt8}});
  // These two objects are filled but not handed to format: their tags are not listed, and their
  // values can be seen through DescribeSeries alone.
  makeSeries(catalog.NewObject<TVMROnlineTimeSeriesResult>());
  makeSeries(catalog.NewObject<TVMROnlineMultiPointResult>());

  auto* perFrame = catalog.NewObject<TVMROnlineIntPerFrameResult>();
  perFrame->SetIntPerFrameTrace(trace);
  format(perFrame, {{"VMRN_IntPerFrameTrace", htWideString}});
  auto* frap = catalog.NewObject<TVMRFRAPCurve>();
  const double intensities[] = {9, 2, 5, 7};
  frap->SetCurve(0, 0.5, intensities);
  // The three counts split the four intensities above: 1 before, 1 during and 2 after the
  // bleaching.
  frap->SetBleachingPnts(1);
  frap->SetPreBleachingPnts(1);
  frap->SetPostBleachingPnts(2);
  // One of the four possible file links is set. The other three print as "none", so a link read
  // from the wrong slot is noticed.
  frap->SetWJFPostBleach(wjf);
  auto* frapResult = catalog.NewObject<TVMROnlineFRAPResult>();
  // The counts and file links stay on the curve; the result holds nothing but the link to it,
  // hence the single tag.
  frapResult->SetIntPerFrameTrace(frap);
  format(frapResult, {{"VMRN_IntPerFrameTrace", htWideString}});

  auto* points = catalog.NewObject<TVMRPointPixValue>();
  points->SetSize(4);
  // Values 0, 10, 20 and 30, one for each of the four points.
  for (int64_t i = 0; i < 4; ++i) points->SetPPixelValue(i, static_cast<double>(10 * i));
  auto* timeTrace = catalog.NewObject<TVMRTimeTraceResult>();
  timeTrace->SetTimeTrace(points);
  timeTrace->SetMaxTime(12.5);
  format(timeTrace, {{"VMRN_TimeTrace", htWideString}, {"TimeTraceMaxTime", htFloat8}});
}

// Fills the FRET classes first and then the anisotropy classes. Both use the same marginal curve,
// which therefore has to outlive the FRET part of the function.
void BuildBursts(TVMRCatalog& catalog, const TNoteFormat& format) {
  // Makes a new object at each call, so the six links of a result carry six different GUIDs and
  // two swapped links change the text.
  auto value = [&] {
    auto* v = catalog.NewObject<TVMRBurstFRETIntensityValue>();
    v->SetSize(2, 0);
    v->SetPPixelValue(1, 42);
    return v;
  };
  // Sets what the FRET classes have in common. It returns the base pointer, so callers who need
  // setters of a derived class have to cast back.
  auto makeFRET = [&](TVMRBurstFRETResult* r) {
    r->SetBurstFRETIAemAex(value());
    r->SetBurstFRETIAemDex(value());
    r->SetBurstFRETIDemDex(value());
    r->SetBurstFRETBurstLengths(value());
    r->SetBurstFRETBurstStartTimes(value());
    r->SetBurstFRETBurstEndTimes(value());
    // Gives 0.5, 1.5 and 2.5 here and 0.1 to 0.4 for the factors in the next loop; no two slots
    // hold the same value, so a mixed-up index is visible.
    for (int32_t i = 0; i < 3; ++i) r->SetBkgr(i, 0.5f + static_cast<float>(i));
    for (int32_t i = 0; i < 4; ++i) r->SetCorrFactor(i, 0.1f * static_cast<float>(i + 1));
    r->SetThreshold(15);
    r->SetGlobalResolution(2.5e-11f);
    r->SetMinNumPhotons(30);
    r->SetMeanFRET(0.45f);
    r->SetMeanStoichiometry(0.55f);
    // Index 0 stores four zeros, index 1 stores 0.1, 0.2, 0.3 and 0.4, and index 2 the doubles of
    // these. DescribeBursts also reads index 3, which stays unset.
    for (int32_t i = 0; i < 3; ++i) {
      r->SetAlphaRegionXArr(i, 0.1f * static_cast<float>(i));
      r->SetAlphaRegionYArr(i, 0.2f * static_cast<float>(i));
      r->SetDeltaRegionXArr(i, 0.3f * static_cast<float>(i));
      r->SetDeltaRegionYArr(i, 0.4f * static_cast<float>(i));
    }
    return r;
  };
  // The list is a selection from what makeFRET sets, in the order of its setters. Note that the
  // burst length tag is singular while its setter is plural.
  format(makeFRET(catalog.NewObject<TVMRBurstFRETResult>()), {{"VMRN_BurstFRETIAemAex", htWideString},
                                                              {"VMRN_BurstFRETBurstLength", htWideString},
                                                              {"VMRN_BurstFRETBurstEndTimes", htWideString},
                                                              {"IAemAexBkgr", htFloat8},
                                                              {"IDemDexBkgr", htFloat8},
                                                              {"alpha", htFloat8},
                                                              {"delta", htFloat8},
                                                              {"Threshold", htFloat8},
                                                              {"GlobalResolution", htFloat8},
                                                              {"MinNumPhotons", htFloat8},
                                                              {"MeanFRET", htFloat8},
                                                              {"MeanStoichiometry", htFloat8},
                                                              {"AlphaRegionXArr", htFloat8},
                                                              {"DeltaRegionYArr", htFloat8}});
  makeFRET(catalog.NewObject<TVMROnlineBurstFRETResult>());
  auto* marginal = catalog.NewObject<TVMRCurve>();
  const double distribution[] = {1, 3, 1};
  marginal->SetCurve(0, 0.5, distribution);
  // The static_cast is valid because the object was created as this very class within the same
  // expression; it gives access to SetMargDistr, which the base pointer does not offer.
  static_cast<TVMROnline1DBurstFRETResult*>(makeFRET(catalog.NewObject<TVMROnline1DBurstFRETResult>()))
      ->SetMargDistr(marginal);

  auto* offline =
      static_cast<TVMROfflineBurstFRETResult*>(makeFRET(catalog.NewObject<TVMROfflineBurstFRETResult>()));
  // From here to the region entries, the setters follow the order of the tag list that format gets
  // below.
  offline->SetCBWeightChecked(true);
  offline->SetMinE(-0.1);
  offline->SetMaxE(1.1);
  offline->SetMinS(0.05);
  offline->SetMaxS(0.95);
  offline->SetNumBinsE(51);
  offline->SetNumBinsS(49);
  offline->SetCheckedRadioButton(2);
  offline->SetPageControlTabIndex(1);
  // The backup values differ from the current ones set by makeFRET, for example 0.07 against 0.1
  // for the first factor and 14 against 15 for the threshold, so a getter that reads the wrong set
  // is noticed.
  offline->SetBackupAlpha(0.07);
  offline->SetBackupBeta(0.9);
  offline->SetBackupGamma(1.2);
  offline->SetBackupDelta(0.03);
  offline->SetBackupThreshold(14);
  offline->SetBackupMinNumPh(25);
  offline->SetBackupIAemAexBkgr(0.25);
  offline->SetBackupIAemDexBkgr(0.5);
  offline->SetBackupIDemDexBkgr(0.75);
  offline->SetClickedModel(3);
  offline->SetClickedModelROI(1);
  offline->SetSelecetdChannel(2);
  offline->SetSelecetdChannelROI(4);
  // Index 0 stays unset and reads as its default, true. The text therefore ends in "legend 10".
  offline->SetLegendSelected(1, false);
  auto* model = catalog.NewObject<TVMRFittedCurveIRF>();
  const double fit[] = {5, 3, 1};
  model->SetCurve(0, 1, fit);
  model->SetNPSingComp(3);  // what a fit without exponents reads back
  // DescribeBursts reads model data at second index 0 and region models at second index 1. Other
  // indices would be stored but not printed.
  offline->SetModelData(2, 0, model);
  offline->SetROIModel(2, 1, model);
  auto* decay = catalog.NewObject<TVMRTCSPCCurve>();
  decay->SetCurve(0, 1, fit);
  // The decay goes to channel 2 here and to channel 0 for the region below, so the two kinds of
  // link cannot stand in for each other unnoticed.
  offline->SetTimeAndDecay(2, decay);
  offline->SetTimeAndDecayROI(0, decay);
  TComplexROI composite;
  TROILoop* loop = composite.NewLoop();
  // The last point repeats the first and closes the triangle. Naming the type of the first point
  // is enough to fix the type of the whole list.
  for (const TLoopPoint p : {TLoopPoint{0.1, 0.2}, {0.6, 0.2}, {0.4, 0.9}, {0.1, 0.2}})
    loop->AddPoint(p.x1, p.x2);
  // Adds a second part, so the composite stored below consists of a loop and a range.
  composite.NewRange(false)->SetXMax(0.5);
  // The region is passed by address and is a local of this function; its content goes into the
  // header entries named ROIElem in the list below.
  offline->SetROIElements(0, 1, &composite);
  // Three by two cells, so that a swap of width and height changes the stored sizes. Masks need
  // the two extra tags PixX and PixY because their blob does not tell its shape.
  TROIMap mask(3, 2);
  mask.SetCell(1, 1, true);
  mask.SetIsInverted(true);
  offline->SetROIElements(1, 0, &mask);
  format(offline, {{"CBWeightChecked", htBool8},
                   {"MinE", htFloat8},
                   {"NumBinsE", htInt8},
                   {"CheckedRadioButton", htInt8},
                   {"TabIndex", htInt8},
                   {"BackupBeta", htFloat8},
                   {"BackupIDemDexBkgr", htFloat8},
                   {"FitVisuClickedModel", htInt8},
                   {"FitVisuROIClickedModel", htInt8},
                   {"FitVisuSelectedCh", htInt8},
                   {"FitVisuROISelectedCh", htInt8},
                   {"LegendSelected", htBool8},
                   {"VMRN_ModelData_2_0", htWideString},
                   {"VMRN_ROIModel_2_1", htWideString},
                   {"VMRN_TimeAndDecay_Ch_2", htWideString},
                   {"VMRN_TimeAndDecayROI_Ch_0", htWideString},
                   {"ROIElem_N_0", htInt8},
                   {"ROIElem_Type_0_1", htAnsiString},
                   {"ROIElem_Invt_0_1", htBool8},
                   {"ROIElem_0_1", htBinaryBlob},
                   {"ROIElem_N_1", htInt8},
                   {"ROIElem_Type_1_0", htAnsiString},
                   {"ROIElem_Invt_1_0", htBool8},
                   {"ROIElem_PixX_1_0", htInt8},
                   {"ROIElem_PixY_1_0", htInt8},
                   {"ROIElem_1_0", htBinaryBlob}});

  auto* offline1D =
      static_cast<TVMROffline1DBurstFRETResult*>(makeFRET(catalog.NewObject<TVMROffline1DBurstFRETResult>()));
  // This class has its own, shorter set of backup values: neither beta nor delta nor the first
  // background is set here or printed by DescribeBursts.
  offline1D->SetBackupAlpha(0.06);
  offline1D->SetBackupGamma(0.8);
  offline1D->SetBackupThreshold(10);
  offline1D->SetBackupMinNumPh(20);
  offline1D->SetBackupIAemDexBkgr(0.1);
  offline1D->SetBackupIDemDexBkgr(0.2);
  offline1D->SetMinE(0);
  offline1D->SetMaxE(1);
  offline1D->SetNumBinsE(60);
  // The raw flag is cleared here and the corrected flag in the anisotropy window further down.
  // Each object leaves the other flag at its default, so the two cannot be confused.
  offline1D->SetShowRawData(false);
  offline1D->SetWeightingIdx(1);
  format(offline1D, {{"BackupGamma", htFloat8}, {"NumBinsE", htInt8}, {"ShowRawData", htBool8}});

  auto anisoValue = [&] {
    auto* v = catalog.NewObject<TVMRBurstAnisoIntensityValue>();
    v->SetSize(1, 0);
    return v;
  };
  // Plays the same part as makeFRET for the three anisotropy classes.
  auto makeAniso = [&](TVMRBurstAnisoResult* r) {
    r->SetBurstAnisoIPara(anisoValue());
    r->SetBurstAnisoIPerp(anisoValue());
    r->SetBurstAnisoBurstLengths(anisoValue());
    r->SetBurstAnisoBurstStartTimes(anisoValue());
    r->SetBurstAnisoBurstEndTimes(anisoValue());
    r->SetMargDistr(marginal);
    r->SetIParaBkgr(1.5f);
    r->SetIPerpBkgr(2.5f);
    r->SetGFactor(1.05f);
    // Starts at 1 because factor 0 is the G factor set in the line above; the describer reads all
    // three back by number.
    r->SetCorrFactor(1, 0.01f);
    r->SetCorrFactor(2, 0.02f);
    r->SetMinNumPhot(40);
    r->SetGlobalResolution(1e-11f);
    r->SetThreshold(12);
    return r;
  };
  format(makeAniso(catalog.NewObject<TVMRBurstAnisoResult>()), {{"VMRN_BurstAnisoIPara", htWideString},
                                                                {"VMRN_MargDistr", htWideString},
                                                                {"IParaBkgr", htFloat8},
                                                                {"GFactor", htFloat8},
                                                                {"L2", htFloat8},
                                                                {"MinNumPhotons", htFloat8}});
  makeAniso(catalog.NewObject<TVMROnlineBurstAnisoResult>());
  auto* offlineAniso =
      static_cast<TVMROfflineBurstAnisoResult*>(makeAniso(catalog.NewObject<TVMROfflineBurstAnisoResult>()));
  // As with FRET, the backup values differ from the current ones, here 1.1 against 1.05.
  offlineAniso->SetBackupGFactor(1.1);
  offlineAniso->SetBackupL1(0.03);
  offlineAniso->SetBackupL2(0.04);
  offlineAniso->SetBackupThreshold(11);
  offlineAniso->SetBackupMinNumPh(35);
  offlineAniso->SetBackupIParaBkgr(1.25);
  offlineAniso->SetBackupIPerpBkgr(2.25);
  offlineAniso->SetMinR(-0.2);
  offlineAniso->SetMaxR(0.4);
  offlineAniso->SetNumBinsR(30);
  offlineAniso->SetShowCorrData(false);
  offlineAniso->SetWeightingIdx(2);
  format(offlineAniso, {{"BackupGFactor", htFloat8}, {"MinR", htFloat8}, {"NumBinsR", htInt8}});
}

void BuildHistogramsAndColours(TVMRCatalog& catalog, const TNoteFormat& format) {
  auto* histograms = catalog.NewObject<TVMRHistogrammerResult>();
  histograms->SetNumValues(1000);
  // The parameter counts come before any pair is set, because the header index of a pair is x + y
  // * NumXParams. With two x parameters the pair 1,2 lies at index 5.
  histograms->SetNumXParams(2);
  histograms->SetNumYParams(3);
  histograms->SetIsWeightSet(true);
  histograms->SetWeightParIdx(-1);
  histograms->SetAnalysisType(atFLIM);
  for (int32_t i = 0; i < 2; ++i) {
    histograms->SetXParName(i, "tau" + std::to_string(i));
    histograms->SetXParIdx(i, 10 + i);
    histograms->SetXParClrs(i, 0x00FF00 + i);
    histograms->SetXParFrom(i, 0.5f);
    histograms->SetXParTo(i, 4.5f);
    histograms->SetXNumBins(i, 4);
    histograms->SetXDefaultBinning(i, true);
    // Four values for the four bins set above; the 4.5 shows whether fractions survive.
    histograms->SetXMarginalDistribution(i, {1, 2, 3, 4.5});
  }
  for (int32_t i = 0; i < 3; ++i) {
    histograms->SetYParName(i, "amp" + std::to_string(i));
    histograms->SetYParIdx(i, 20 + i);
    histograms->SetYParFrom(i, 0);
    histograms->SetYParTo(i, 100);
    histograms->SetYNumBins(i, 2);
    // True for parameter 1 alone, so a flag read at the wrong index shows.
    histograms->SetYGlobalBinning(i, i == 1);
    histograms->SetYMarginalDistribution(i, {7, 8});
  }
  // The bin counts of a pair come before its bins: 2 and 3 match the two rows of three values
  // passed to SetBins.
  histograms->SetXNumBinsCorrel(1, 2, 2);
  histograms->SetYNumBinsCorrel(1, 2, 3);
  histograms->SetDisabled(0, 1, true);
  histograms->SetBins(1, 2, {{1, 2, 3}, {4, 5, 6}});
  format(histograms, {{"NumValues", htInt8},
                      {"NumXParams", htInt8},
                      {"NumYParams", htInt8},
                      {"WeightSet", htBool8},
                      {"WeightParIdx", htInt8},
                      {"AnalysisType", htInt8},
                      {"XParName", htAnsiString},
                      {"XParIdx", htInt8},
                      {"XParClrs", htInt8},
                      {"XParFrom", htFloat8},
                      {"XParTo", htFloat8},
                      {"XNumBins", htInt8},
                      {"XDefaultBinning", htBool8},
                      {"XMarginalDistribution", htFloatArray},
                      {"YParName", htAnsiString},
                      {"YGlobalBinning", htBool8},
                      {"YMarginalDistribution", htFloatArray},
                      {"XNumBinsCorrel", htInt8},
                      {"YNumBinsCorrel", htInt8},
                      {"Disabled", htBool8},
                      {"Bins", htFloatArray}});

  auto image = [&](double level) {
    auto* i = catalog.NewObject<TVMRIntensityImage>();
    i->SetSize(2, 1, 1);
    i->SetPPixelValue(1, level);
    return i;
  };
  // Sets two colours, and the online object below the other four, so each of the six links is
  // filled once and left empty once.
  auto* rgb = catalog.NewObject<TVMRRGBResult>();
  rgb->SetRedImage(image(1));
  rgb->SetBlueImage(image(3));
  format(rgb, {{"VMRN_RedImage", htWideString}, {"VMRN_BlueImage", htWideString}});
  auto* online = catalog.NewObject<TVMROnlineRGBResult>();
  online->SetGreenImage(image(2));
  online->SetCyanImage(image(4));
  online->SetMagentaImage(image(5));
  online->SetYellowImage(image(6));
}

// Separate ifs and no else, so an object of a derived class also prints the line of its base.
void DescribeSeries(TVMRObject& object, std::ostringstream& out) {
  if (auto* r = dynamic_cast<TVMRSeriesResult*>(&object)) {
    out << "  series " << Guid(r->SeriesTrace()) << " " << r->XTitle() << "/" << r->XUnit() << " "
        << r->YTitle() << "/" << r->YUnit() << " files " << r->NumFiles() << ":";
    for (int32_t i = 0; i < 3; ++i)
      out << " " << Guid(r->GetAnalysisResult(i)) << "<" << Guid(r->GetRawFile(i));
    out << "\n";
  }
  if (auto* r = dynamic_cast<TVMROnlineIntPerFrameResult*>(&object))
    out << "  per frame " << Guid(r->IntPerFrameTrace()) << "\n";
  // These getters read through the linked curve, so the line also tells whether that curve was
  // found and is a FRAP curve.
  if (auto* r = dynamic_cast<TVMROnlineFRAPResult*>(&object))
    out << "  frap " << Guid(r->FRAPTrace()) << " " << r->BleachingPnts() << " " << r->PreBleachingPnts()
        << " " << r->PostBleachingPnts() << " " << Guid(r->WJFPreBleach()) << " " << Guid(r->WJFPostBleach())
        << " " << Guid(r->SDVRPreBleach()) << " " << Guid(r->SDVRPostBleach()) << "\n";
  if (auto* r = dynamic_cast<TVMRTimeTraceResult*>(&object))
    out << "  time trace " << Guid(r->TimeTrace()) << " max " << Num(r->MaxTime()) << "\n";
}

void DescribeBursts(TVMRObject& object, std::ostringstream& out) {
  if (auto* r = dynamic_cast<TVMRBurstFRETResult*>(&object)) {
    out << "  burst fret " << Guid(r->BurstFRETIAemAex()) << " " << Guid(r->BurstFRETIAemDex()) << " "
        << Guid(r->BurstFRETIDemDex()) << " " << Guid(r->BurstFRETBurstLengths()) << " "
        << Guid(r->BurstFRETBurstStartTimes()) << " " << Guid(r->BurstFRETBurstEndTimes()) << "\n  values";
    for (int32_t i = 0; i < 3; ++i) out << " " << Num(r->GetBkgr(i));
    for (int32_t i = 0; i < 4; ++i) out << " " << Num(r->GetCorrFactor(i));
    out << " " << Num(r->Threshold()) << " " << Num(r->GlobalResolution()) << " " << Num(r->MinNumPhotons())
        << " " << Num(r->MeanFRET()) << " " << Num(r->MeanStoichiometry()) << "\n  regions";
    // Index 3 was not set and shows what an unset region point reads as.
    for (int32_t i = 0; i < 4; ++i)
      out << " " << Num(r->GetAlphaRegionXArr(i)) << "," << Num(r->GetAlphaRegionYArr(i)) << ","
          << Num(r->GetDeltaRegionXArr(i)) << "," << Num(r->GetDeltaRegionYArr(i));
    out << "\n";
  }
  if (auto* r = dynamic_cast<TVMROnline1DBurstFRETResult*>(&object))
    out << "  marginal " << Guid(r->MargDistr()) << "\n";
  if (auto* r = dynamic_cast<TVMROfflineBurstFRETResult*>(&object)) {
    out << "  window " << r->CBWeightChecked() << " " << Num(r->MinE()) << " " << Num(r->MaxE()) << " "
        << Num(r->MinS()) << " " << Num(r->MaxS()) << " " << r->NumBinsE() << " " << r->NumBinsS() << " "
        << r->CheckedRadioButton() << " " << r->PageControlTabIndex() << "\n  backup "
        << Num(r->BackupAlpha()) << " " << Num(r->BackupBeta()) << " " << Num(r->BackupGamma()) << " "
        << Num(r->BackupDelta()) << " " << Num(r->BackupThreshold()) << " " << Num(r->BackupMinNumPh()) << " "
        << Num(r->BackupIAemAexBkgr()) << " " << Num(r->BackupIAemDexBkgr()) << " "
        << Num(r->BackupIDemDexBkgr()) << "\n  fit view " << r->ClickedModel() << " " << r->ClickedModelROI()
        << " " << r->SelecetdChannel() << " " << r->SelecetdChannelROI() << " legend "
        << r->GetLegendSelected(0) << r->GetLegendSelected(1) << "\n";
    // The second indices 0 and 1 are those used by BuildBursts. Channel 1 was left empty and
    // prints four times "none".
    for (int32_t ch = 0; ch < 3; ++ch)
      out << "  channel " << ch << " " << Guid(r->GetModelData(ch, 0)) << " " << Guid(r->GetROIModel(ch, 1))
          << " " << Guid(r->GetTimeAndDecay(ch)) << " " << Guid(r->GetTimeAndDecayROI(ch)) << "\n";
    // Six lines, of which 0.1 holds the composite and 1.0 the mask.
    for (int32_t plot = 0; plot < 3; ++plot)
      for (int32_t roi = 0; roi < 2; ++roi)
        out << "  roi " << plot << "." << roi << " " << DescribeROI(r->GetROIElements(plot, roi).get())
            << "\n";
  }
  if (auto* r = dynamic_cast<TVMROffline1DBurstFRETResult*>(&object))
    out << "  1d window " << Num(r->BackupAlpha()) << " " << Num(r->BackupGamma()) << " "
        << Num(r->BackupThreshold()) << " " << Num(r->BackupMinNumPh()) << " " << Num(r->BackupIAemDexBkgr())
        << " " << Num(r->BackupIDemDexBkgr()) << " " << Num(r->MinE()) << " " << Num(r->MaxE()) << " "
        << r->NumBinsE() << " " << r->ShowRawData() << r->ShowCorrData() << " " << r->WeightingIdx() << "\n";
  if (auto* r = dynamic_cast<TVMRBurstAnisoResult*>(&object)) {
    out << "  burst aniso " << Guid(r->BurstAnisoIPara()) << " " << Guid(r->BurstAnisoIPerp()) << " "
        << Guid(r->BurstAnisoBurstLengths()) << " " << Guid(r->BurstAnisoBurstStartTimes()) << " "
        << Guid(r->BurstAnisoBurstEndTimes()) << " " << Guid(r->MargDistr()) << "\n  values";
    for (int32_t i = 0; i < 2; ++i) out << " " << Num(r->GetBkgr(i));
    for (int32_t i = 0; i < 3; ++i) out << " " << Num(r->GetCorrFactor(i));
    out << " " << Num(r->MinNumPhot()) << " " << Num(r->GlobalResolution()) << " " << Num(r->Threshold())
        << "\n";
  }
  if (auto* r = dynamic_cast<TVMROfflineBurstAnisoResult*>(&object))
    out << "  aniso window " << Num(r->BackupGFactor()) << " " << Num(r->BackupL1()) << " "
        << Num(r->BackupL2()) << " " << Num(r->BackupThreshold()) << " " << Num(r->BackupMinNumPh()) << " "
        << Num(r->BackupIParaBkgr()) << " " << Num(r->BackupIPerpBkgr()) << " " << Num(r->MinR()) << " "
        << Num(r->MaxR()) << " " << r->NumBinsR() << " " << r->ShowRawData() << r->ShowCorrData() << " "
        << r->WeightingIdx() << "\n";
}

// Puts the space before each value, so an empty list leaves nothing after the colon.
void List(std::ostringstream& out, const std::vector<double>& values) {
  for (double v : values) out << " " << Num(v);
}

void DescribeHistogramsAndColours(TVMRObject& object, std::ostringstream& out) {
  if (auto* r = dynamic_cast<TVMRHistogrammerResult*>(&object)) {
    // The counts come from the header and may be anything in a damaged file. Capping them at 64
    // keeps the loops below to at most 4096 pairs, while the line that follows still prints the
    // counts as stored.
    const int32_t nx = std::min(r->NumXParams(), 64), ny = std::min(r->NumYParams(), 64);
    out << "  histograms " << r->NumValues() << " " << r->NumXParams() << " x " << r->NumYParams()
        << " weight " << r->IsWeightSet() << " " << r->WeightParIdx() << " type " << int(r->AnalysisType())
        << "\n";
    for (int32_t i = 0; i < nx; ++i) {
      out << "  x " << i << " " << r->GetXParName(i) << " " << r->GetXParIdx(i) << " " << r->GetXParClrs(i)
          << " " << Num(r->GetXParFrom(i)) << "-" << Num(r->GetXParTo(i)) << " " << r->GetXNumBins(i) << " "
          << r->GetXDefaultBinning(i) << r->GetXGlobalBinning(i) << ":";
      List(out, r->GetXMarginalDistribution(i));
      out << "\n";
    }
    for (int32_t i = 0; i < ny; ++i) {
      out << "  y " << i << " " << r->GetYParName(i) << " " << r->GetYParIdx(i) << " "
          << Num(r->GetYParFrom(i)) << "-" << Num(r->GetYParTo(i)) << " " << r->GetYNumBins(i) << " "
          << r->GetYDefaultBinning(i) << r->GetYGlobalBinning(i) << ":";
      List(out, r->GetYMarginalDistribution(i));
      out << "\n";
    }
    for (int32_t x = 0; x < nx; ++x)
      for (int32_t y = 0; y < ny; ++y) {
        const int32_t bx = r->GetXNumBinsCorrel(x, y), by = r->GetYNumBinsCorrel(x, y);
        out << "  pair " << x << "," << y << " " << bx << " x " << by << " off " << r->GetDisabled(x, y)
            << ":";
        // Sized as a window sizes it, within reason for a damaged file.
        TVMRHistogrammerResult::TBinMatrix m;
        // The product is taken in 64 bits, since two large 32-bit counts would overflow. Cells
        // start at -1, so one that GetBins does not fill stands out in the text.
        if (bx > 0 && by > 0 && int64_t{bx} * by <= 4096)
          m.assign(static_cast<size_t>(bx), std::vector<double>(static_cast<size_t>(by), -1));
        // GetBins goes by the size of the matrix it is given. For a pair without usable counts the
        // matrix is empty and the line ends after its colon.
        r->GetBins(x, y, m);
        for (const auto& row : m) List(out, row);
        out << "\n";
      }
  }
  if (auto* r = dynamic_cast<TVMRRGBResult*>(&object))
    out << "  rgb " << Guid(r->RedImage()) << " " << Guid(r->GreenImage()) << " " << Guid(r->BlueImage())
        << " " << Guid(r->CyanImage()) << " " << Guid(r->MagentaImage()) << " " << Guid(r->YellowImage())
        << "\n";
}

}  // namespace

// The three groups are independent of each other; each creates the objects it links to.
void BuildResultFamilies(TVMRCatalog& catalog, const TNoteFormat& format) {
  BuildSeries(catalog, format);
  BuildBursts(catalog, format);
  BuildHistogramsAndColours(catalog, format);
}

// Called for any object; one that matches none of the classes adds nothing to the text.
void DescribeResultFamilies(TVMRObject& object, std::ostringstream& out) {
  DescribeSeries(object, out);
  DescribeBursts(object, out);
  DescribeHistogramsAndColours(object, out);
}

}  // namespace vsk::test
