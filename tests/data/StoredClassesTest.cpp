// Every stored class saves to its file and reads back, in another process, to equal values, with
// the tags of its format; damaged tags are answered with a failed load.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <tuple>

#include "data/VMRBitmap.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRSelkFCSResult.h"
#include "data/VMRTCSPCResult.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/ChildProcess.h"
#include "tests/data/HeaderRewrite.h"
#include "tests/data/ObjectDump.h"
#include "tests/data/PhotonFiles.h"
#include "tests/data/ResultFamilies.h"
#include "tests/data/StoredImageResults.h"

namespace vsk {
namespace {

// Makes a fit parameter whose flags hang together: fitted also switches the lower limit on, and
// fixed also sets IsGlobal. Two calls with opposite flags therefore cover both states of each.
// StdDev is a tenth of the value, for example 0.25 for 2.5.
std::unique_ptr<TFitParam> Param(std::string ident, double value, bool fitted, bool fixed) {
  auto p = std::make_unique<TFitParam>();
  p->Ident = std::move(ident);
  p->Value = value;
  p->StdDev = value / 10;
  p->VUnit = "s";
  p->VPrefix = "n";
  p->OOm = 1e-9;
  p->ISFitted = fitted;
  p->IsFixed = fixed;
  p->IsGlobal = fixed;
  p->ISPlotted = true;
  p->HasLowerRange = fitted;
  p->LowerRange = fitted ? 0.1 : 0;
  // No parameter of the set has an upper limit; accordingly the tag lists below name a lower range
  // tag and no upper one.
  p->HasUpperRange = false;
  p->Color = 0x123456;
  return p;
}

// One object of every stored class, filled with values of its own.
struct TStoredSet {
  // These pointers name the objects that later steps link to or look up. The catalog that made
  // them frees them, so they must not be used after it has unloaded its objects.
  TVMRCurve* Curve = nullptr;
  TVMRTCSPCCurve* Decay = nullptr;
  TVMRFCSCurve* Correlation = nullptr;
  TVMRFittedCurveIRF* IRFFit = nullptr;
  TVMRFittedCurve* FCSFit = nullptr;
  // Pairs an object with tags its file must hold and their types. The order counts, because the
  // round trip test demands rising positions in the header; a list may leave out tags that lie in
  // between.
  std::vector<std::pair<TVMRObject*, std::vector<std::pair<const char*, THeaderTypes>>>> Formats;
};

// Fills the catalog without saving; the callers do that. An object has to exist before another
// links to it, hence the order of source, Decay, IRFFit and the results. Objects without a format
// call still take part in the check of registered classes and in the comparison with the child
// process.
TStoredSet BuildStoredSet(TVMRCatalog& catalog) {
  TStoredSet set;
  // Also handed to the builders of the result families and image results, so their tags end up in
  // the same list. It refers to the local set and must not be kept beyond this function.
  auto format = [&set](TVMRObject* object, std::vector<std::pair<const char*, THeaderTypes>> tags) {
    set.Formats.emplace_back(object, std::move(tags));
  };

  auto* bitmap = catalog.NewObject<TVMRBitmap>();
  bitmap->Bitmap().SetSize(3, 2);
  // Gives each pixel a value of its own, for example 0xFF000012 for (2, 1) from 1 * 16 + 2 = 18,
  // so that swapped rows or columns would show.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      bitmap->Bitmap().SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(y * 16 + x));
  bitmap->SetBitmapRect({10, 20, 30, 60});
  format(bitmap, {{"VMRPixelX", htInt8},
                  {"VMRPixelY", htInt8},
                  {"VMRBitmap", htBinaryBlob},
                  {"VMRBmpRectL", htFloat8},
                  {"VMRBmpRectT", htFloat8},
                  {"VMRBmpRectW", htFloat8},
                  {"VMRBmpRectH", htFloat8}});
  auto* camera = catalog.NewObject<TVMRCameraBitmap>();
  camera->Bitmap().SetSize(1, 1, 0xFF00FF00u);

  // Carries measurement tags for the objects that take it as their source. The images made below
  // have a pixel binning of 2, so the 0.1 set here gives the resolution of 0.2 that the round trip
  // test looks for.
  auto* source = catalog.NewObject<TVMRCurve>();
  source->SetName("measurement settings");
  source->SetParameter("MeasDesc_Resolution", -1, htFloat8, 2.5e-11);
  source->SetParameter("ImgHdr_PixResol", -1, htFloat8, 0.1);

  set.Curve = catalog.NewObject<TVMRCurve>();
  set.Curve->SetColor(0xFF);
  // Neither rising nor falling, so the description shows whether the points kept their places.
  const double values[] = {3, 1, 2};
  set.Curve->SetCurve(0, 0.5, values);
  format(set.Curve, {{"VMRColor", htInt8},
                     {"VMRCurveLength", htInt8},
                     {"VMRCurveX", htFloatArray},
                     {"VMRCurveY", htFloatArray}});

  set.Decay = catalog.NewObject<TVMRTCSPCCurve>();
  set.Decay->AddNewSource(source);
  set.Decay->SetIsSmartBinned(true);
  set.Decay->SetChannels(TChannelSet().set(0).set(2));
  const double decay[] = {10, 40, 20, 5};
  set.Decay->SetCurve(1.0, 2.0, decay);
  for (int32_t i = 0; i < 4; ++i) set.Decay->SetBinningPoint(i, i + 1);
  // The tags that this class adds come first, and the length, X and Y of the curve follow. The
  // lists of the correlation and of the fit with an IRF keep the same order.
  format(set.Decay, {{"IsSmartBinned", htBool8},
                     {"VMRChannel", htAnsiString},
                     {"VMRBinWidth", htFloatArray},
                     {"VMRCurveLength", htInt8},
                     {"VMRCurveX", htFloatArray},
                     {"VMRCurveY", htFloatArray}});

  set.Correlation = catalog.NewObject<TVMRFCSCurve>();
  const double correlation[] = {1.5, 1.2, 1.0};
  set.Correlation->SetCurve(1e-6, 1e-6, correlation);
  const double weights[] = {0.5, 0.25, 0.125};
  set.Correlation->SetWeighting(weights);
  set.Correlation->SetBGFilterPoint(1, 0.75);
  set.Correlation->SetFCSType(fcsAB);
  set.Correlation->SetMaxLagTime(0.5f);
  set.Correlation->SetFLCSBkgr(17);
  set.Correlation->SetNSub(4);
  set.Correlation->SetCorrelationsChannels1(TChannelSet().set(1));
  set.Correlation->SetCorrelationsChannels2(TChannelSet().set(3).set(4));
  set.Correlation->SetCorrelationsChannelName1("green");
  // The bytes C3 B6 are one letter in UTF-8, so the wide string tag has to bring back a character
  // outside ASCII.
  set.Correlation->SetCorrelationsChannelName2("r\xC3\xB6t");
  // UseFLCSBkgr must be in the file although no setter of that name is called above.
  format(set.Correlation, {{"UseFLCSBkgr", htBool8},
                           {"FCSType", htInt8},
                           {"FCSMaxLagTime", htFloat8},
                           {"FLCSBkgr", htInt8},
                           {"FCSNSub", htInt8},
                           {"FCSCorrelationChannels", htAnsiString},
                           {"FCSCorrelationChannelName", htWideString},
                           {"VMRCurveWeight", htFloatArray},
                           {"FilterBGcorr", htFloatArray},
                           {"VMRCurveLength", htInt8}});

  set.IRFFit = catalog.NewObject<TVMRFittedCurveIRF>();
  set.IRFFit->AddNewSource(source);
  const double model[] = {9, 30, 18, 6};
  set.IRFFit->SetCurve(1.0, 2.0, model);
  // The residuals run from -0.15 to 0.15 and so cover both signs. The mask leaves out the last
  // point, and the IRF is a single peak at point 1, so a shift by one point would show in either.
  for (int32_t i = 0; i < 4; ++i) {
    set.IRFFit->SetResidualPoint(i, 0.1 * i - 0.15);
    set.IRFFit->SetMaskPoint(i, i != 3);
    set.IRFFit->SetIRFPoint(i, i == 1 ? 1.0 : 0.0);
  }
  set.IRFFit->SetNumExponent(1);
  // The count is set ahead of the loop that fills indices 0 to 7. It is twice the number of curve
  // points, so the two lengths cannot be mixed up unnoticed.
  set.IRFFit->SetNPSingComp(8);
  for (int32_t i = 0; i < 8; ++i) set.IRFFit->SetSingComp(i, i * 1.5);
  set.IRFFit->SetIRFModel(2);
  set.IRFFit->SetIRFScale(0.5);
  set.IRFFit->SetChi2(1.07);
  set.IRFFit->SetIsCalculated(true);
  set.IRFFit->SetFitterVersion(3);
  // One parameter is fitted and has a lower limit, the other is fixed, global and without limits,
  // so each of these flags is stored once as true and once as false.
  set.IRFFit->SetFitParam("tau1", Param("tau1", 2.5, true, false));
  set.IRFFit->SetFitParam("A1", Param("A1", 1000, false, true));
  // This link has a tag of its own, VMRFitRawCurve, and not one of the VMRN_ idents that named
  // links use.
  set.IRFFit->SetRawCurve(set.Decay);
  set.IRFFit->SetFitClassName("TLifetimeFit");
  set.IRFFit->SetModelIdent("Exp1");
  set.IRFFit->SetFitModelParams(1, 7);
  // Tags that occur once for each parameter, such as VMRFitIdent, are listed once. The round trip
  // test takes the first entry with an ident, whatever its index.
  format(set.IRFFit, {{"VMRFitRawCurve", htWideString},
                      {"VMRFitClassName", htWideString},
                      {"VMRFitModel", htWideString},
                      {"VMRModelParameter", htInt8},
                      {"VMRCurveIRF", htFloatArray},
                      {"VMRCurveSingComp", htFloatArray},
                      {"VMRIRFModel", htInt8},
                      {"VMRIRFScale", htFloat8},
                      {"VMRIRFNumExponent", htInt8},
                      {"VMRFitVersion", htInt8},
                      {"VMRCurveResidual", htFloatArray},
                      {"VMRCurveIRFMask", htBinaryBlob},
                      {"VMRFitChi2", htFloat8},
                      {"VMRFitParamCount", htInt8},
                      {"VMRFitCurveIsCalculated", htBool8},
                      {"VMRFitCurveIsPlotted", htBool8},
                      {"VMRFitIdent", htWideString},
                      {"VMRFitUnit", htWideString},
                      {"VMRFitPrefix", htWideString},
                      {"VMRFitOOm", htFloat8},
                      {"VMRFitValue", htFloat8},
                      {"VMRFitColor", htInt8},
                      {"VMRFitStDev", htFloat8},
                      {"VMRFitIsFixed", htBool8},
                      {"VMRFitIsFitted", htBool8},
                      {"VMRFitIsPlotted", htBool8},
                      {"VMRFitLowerRange", htFloat8},
                      {"VMRCurveLength", htInt8},
                      {"VMRCurveX", htFloatArray},
                      {"VMRCurveY", htFloatArray}});

  set.FCSFit = catalog.NewObject<TVMRFittedCurve>();
  set.FCSFit->SetCurve(1e-6, 1e-6, correlation);
  set.FCSFit->SetRawCurve(set.Correlation);

  auto* frames = catalog.NewObject<TVMRFramedCurve>();
  frames->AddNewSource(source);
  // The number of the entry becomes part of its tag names, CE12_ here and CE0_ further down.
  // CE0_CurveX is expected after the tags of entry 12, so the entries are not stored by rising
  // number.
  TFramedCurveEntry* first = frames->GetCurveEntry(12, true);
  first->SetCurveLength(3);
  first->SetHasWeighting(true);
  first->SetIsSmartBinned(true);
  for (int32_t i = 0; i < 3; ++i) {
    first->SetCurveX(i, i);
    first->SetCurveY(i, 10 - i);
    first->SetDecayMask(i, i > 0);
    first->SetWeight(i, 0.5);
    first->SetBinWidth(i, 1 + i);
  }
  auto fit = std::make_unique<TFramedFitEntry>();
  fit->SetFitClassname("TFit");
  fit->SetModelIdent("Exp2");
  fit->SetChi2(0.98);
  fit->SetIRFScale(0.25);
  fit->SetIRFModel(1);
  fit->SetFitModelParams(2, 5);
  // The fit's curve has 2 points and its IRF 1, while the curve entry has 3, so a length taken
  // from the wrong place would show.
  fit->SetFitCurveLength(2);
  fit->SetCurveX(1, 3.5);
  fit->SetCurveY(0, 4.5);
  fit->SetResidual(1, -0.5);
  fit->SetIRFLength(1);
  fit->SetIRFY(0, 1);
  // The framed layout stores neither the fitted nor the plotted flag.
  for (auto [ident, value, fitted] : {std::tuple{"tau", 3.1, true}, std::tuple{"amp", 12.0, false}}) {
    // The name goes in through the first argument, while the parameter itself is made with an
    // empty ident. The returned pointer reaches the parameter kept in the fit.
    TFitParam* p = fit->SetFitParam(ident, Param("", value, fitted, !fitted));
    // Param has set ISPlotted, and ISFitted for tau. Left that way, the description from this
    // process would differ from that of the child, which cannot find these flags in the file.
    p->ISFitted = p->ISPlotted = false;
  }
  // The move leaves fit empty, so all its values have to be set before this step.
  first->AddFitEntry(std::move(fit));
  // A second fit with nothing set covers empty strings and arrays; it has to come back as a fit
  // all the same.
  first->AddFitEntry(std::make_unique<TFramedFitEntry>());
  TFramedCurveEntry* second = frames->GetCurveEntry(0, true);
  second->SetCurveLength(1);
  second->SetCurveY(0, 7);
  // The idents are nested: CE12_ stands for the curve entry, CE12_0_ for its first fit and
  // CE12_0_FP_ for the parameters of that fit.
  format(frames, {{"VMRNumCurves", htInt8},         {"VMRCurveIdx", htInt8},
                  {"CE12_CurveX", htFloatArray},    {"CE12_CurveY", htFloatArray},
                  {"CE12_DecayMask", htFloatArray}, {"CE12_Weight", htFloatArray},
                  {"CE12_BinWidth", htFloatArray},  {"CE12_Fits", htInt8},
                  {"CE12_0_FCN", htAnsiString},     {"CE12_0_FMPC", htInt8},
                  {"CE12_0_FMP", htInt8},           {"CE12_0_FCX", htFloatArray},
                  {"CE12_0_FCY", htFloatArray},     {"CE12_0_IRFX", htFloatArray},
                  {"CE12_0_IRFY", htFloatArray},    {"CE12_0_Res", htFloatArray},
                  {"CE12_0_FPC", htInt8},           {"CE12_0_FP_Ident", htAnsiString},
                  {"CE12_0_FP_Value", htFloat8},    {"CE12_0_FP_Stdev", htFloat8},
                  {"CE12_0_FP_Unit", htAnsiString}, {"CE12_0_FP_Prefix", htAnsiString},
                  {"CE12_0_FP_OOm", htFloat8},      {"CE12_0_FP_Color", htInt8},
                  {"CE12_0_FP_Low", htFloat8},      {"CE12_0_FP_Fix", htBool8},
                  {"CE12_0_FP_Glob", htBool8},      {"CE12_0_Model", htAnsiString},
                  {"CE12_0_X2", htFloat8},          {"CE12_0_IRFScale", htFloat8},
                  {"CE12_0_IRFModel", htInt8},      {"CE0_CurveX", htFloatArray}});
  // These subclasses get no more than an entry with a length, which is enough for the check of
  // registered classes and for a round trip of their files.
  catalog.NewObject<TVMRFramedTCSPCCurve>()->GetCurveEntry(3, true)->SetCurveLength(2);
  catalog.NewObject<TVMRFramedFCSCurve>()->GetCurveEntry(4, true)->SetCurveLength(1);

  auto* container = catalog.NewObject<TVMRModelDataContainer>();
  const double mask[] = {0.0, 1.0, 0.9};
  container->SetDecayMask(mask);
  container->SetHasFixedLT(true);
  container->SetPixelBinning(2);
  container->SetSmallAnaID(7);
  container->SetFitCurve(set.IRFFit);
  format(container, {{"HasFixedLT", htBool8},
                     {"PixelBinning", htInt8},
                     {"SmallAnaID", htInt8},
                     {"VMRN_FittedCurveIRF", htWideString},
                     {"VMRCurveLength", htInt8},
                     {"VMRCurveX", htFloatArray}});

  auto* pixels = catalog.NewObject<TVMRPixelatedValue>();
  pixels->SetSize(5, 2);
  // Gives the values 0, 1.5, 3, 4.5 and 6, the line that the round trip test looks for. Minimum,
  // maximum and mean of the scale are set by hand to match them.
  for (int64_t i = 0; i < 5; ++i) pixels->SetPPixelValue(i, 1.5 * static_cast<double>(i));
  pixels->SetScaleMin(0);
  pixels->SetScaleMax(6);
  pixels->SetScaleMean(3);
  pixels->SetScaleStdDev(2);
  pixels->SetVUnit("s");
  pixels->SetPrefix("n");
  pixels->SetFactor(1e-9f);
  pixels->SetDecimals(2);
  pixels->SetAnalysisChannel(3);
  pixels->SetLogChannels(TChannelSet().set(5));
  // The pixel count is stored as htFloat8, unlike the block numbers, which are htInt8. The round
  // trip test compares the types, so changing either makes it fail.
  format(pixels, {{"VMRPixValueUnit", htWideString},
                  {"VMRPixValuePrefix", htWideString},
                  {"VMRPixValueOoM", htFloat8},
                  {"VMRDigits", htInt8},
                  {"VMRAnalysisChannel", htInt8},
                  {"VMRChannel", htAnsiString},
                  {"VMRScaleMin", htFloat8},
                  {"VMRScaleMax", htFloat8},
                  {"VMRScaleMean", htFloat8},
                  {"VMRScaleStdDev", htFloat8},
                  {"VMRNumPPixel", htFloat8},
                  {"VMRBlockSize", htInt8},
                  {"VMRBlockCount", htInt8},
                  {"VMRBlockTag", htInt8},
                  {"VMRPixelatedValue", htFloatArray}});
  catalog.NewObject<TVMRBurstFRETIntensityValue>()->SetSize(3, 0);
  catalog.NewObject<TVMRBurstAnisoIntensityValue>()->SetSize(2, 0);

  // Fills an image of whichever subclass is passed in: 3 x 2 pixels in 2 frames make 12 values,
  // the squares from 0 to 121. It returns the base pointer, so calls to a setter of a subclass
  // need the static_cast below, which holds because the same object comes back.
  auto makeImage = [&](TVMRImagePixValue* image) {
    image->AddNewSource(source);
    image->SetSize(3, 2, 2);
    for (int64_t i = 0; i < 12; ++i) image->SetPPixelValue(i, static_cast<double>(i * i));
    image->SetPixelBinning(2);
    return image;
  };
  format(makeImage(catalog.NewObject<TVMRImagePixValue>()), {{"VMRPixelBinning", htInt8},
                                                             {"VMRPixelX", htInt8},
                                                             {"VMRPixelY", htInt8},
                                                             {"VMRNumFrames", htInt8},
                                                             {"VMRScaleMin", htFloat8}});
  makeImage(catalog.NewObject<TVMRIntensityImage>());
  makeImage(catalog.NewObject<TVMRFastLTImage>())->SetParameter("VMRTimeZero", -1, htFloat8, 1.25);
  makeImage(catalog.NewObject<TVMRFRETEffImage>());
  static_cast<TVMRLTFRETEffImage*>(makeImage(catalog.NewObject<TVMRLTFRETEffImage>()))->SetDonorOnlyLT(3.5f);
  auto* fitImage = static_cast<TVMRImageFitValue*>(makeImage(catalog.NewObject<TVMRImageFitValue>()));
  fitImage->SetModel("Exp1");
  fitImage->SetValueIdent("tau1");

  auto* framedImage = catalog.NewObject<TVMRFramedImagePixValue>();
  // The frame numbers have gaps, and 5 goes in before 2, so a position alone cannot give them
  // back.
  const TDoubleImage frame5 = {{1, 2}, {3, 4}};
  const TDoubleImage frame2 = {{5, 6}, {7, 8}};
  framedImage->SetFrame(frame5, 5);
  framedImage->SetFrame(frame2, 2);
  framedImage->SetPixelBinning(2, 4);
  format(
      framedImage,
      {{"VMRPixelBinning", htInt8}, {"VMRPixelX", htInt8}, {"VMRPixelY", htInt8}, {"VMRBlockTag", htInt8}});

  auto* trace = catalog.NewObject<TVMRPointPixValue>();
  trace->SetSize(7);
  for (int64_t i = 0; i < 7; ++i) trace->SetPPixelValue(i, 100.0 - static_cast<double>(i));
  trace->SetTimeBinning(0.001f);
  format(trace, {{"VMRTimeBinning", htFloat8}, {"VMRNumPPixel", htFloat8}});

  auto* result = catalog.NewObject<TVMRAnalysisResult>();
  result->SetGroupIndex(4);
  // The name becomes the ident VMRN_Overview, and the target is the bitmap built at the start.
  result->SetNamedVMR("Overview", bitmap);
  format(result, {{"VMRGroupIndex", htInt8}, {"VMRN_Overview", htWideString}});

  // Puts the same fit into slots 0 and 3 and leaves 1 and 2 empty, so the numbered links have a
  // gap to bring back. The selected index points to a filled slot.
  auto makeTCSPCResult = [&](TVMRTCSPCResult* r) {
    r->SetTCSPCCurve(set.Decay);
    r->SetFitCurves(0, set.IRFFit);
    r->SetFitCurves(3, set.IRFFit);
    r->SetHasFit(true);
    r->SetSelectedFitCurve(3);
    return r;
  };
  format(makeTCSPCResult(catalog.NewObject<TVMRTCSPCResult>()), {{"VMRN_TCSPCCurve", htWideString},
                                                                 {"VMRN_FitCurve_0", htWideString},
                                                                 {"VMRN_FitCurve_3", htWideString},
                                                                 {"VMRHasFit", htBool8},
                                                                 {"SelectedFitCurveIdx", htInt8}});
  makeTCSPCResult(catalog.NewObject<TVMROnlineTCSPC>());
  catalog.NewObject<TVMRFCSResult>()->SetFCSCurve(set.Correlation);
  catalog.NewObject<TVMROnlineFCS>()->SetFCSCurve(set.Correlation);
  catalog.NewObject<TVMRSelkFCSResult>()->SetFCSCurve(set.Correlation);
  // Slot 0 takes a plain fit and slot 1 one with an IRF, so both classes have to be accepted as
  // fitted curves. The count is set separately from the slots.
  auto makeFCSFit = [&](TVMRFCSFitResult* r) {
    r->SetFittedCurve(0, set.FCSFit);
    r->SetFittedCurve(1, set.IRFFit);
    r->SetFitCurveCount(2);
    r->SetSelectedModelIdx(1);
    return r;
  };
  format(makeFCSFit(catalog.NewObject<TVMRFCSFitResult>()),
         {{"VMRN_FitCurve_0", htWideString}, {"FitCurveCount", htInt8}, {"FitSelectedModelIndex", htInt8}});
  makeFCSFit(catalog.NewObject<TVMROnlineFCSFitResult>());
  auto* offline = static_cast<TVMRFCSOfflineResult*>(makeFCSFit(catalog.NewObject<TVMRFCSOfflineResult>()));
  // The first index becomes a letter in the tag name, A for 0 and B for 1, and the second stays a
  // number: this call gives VMRN_FLCSDecayCurveB, the next one VMRN_FLCSFitCurveA_2.
  offline->SetTCSPCDecay(1, set.Decay);
  offline->SetFitCurve(0, 2, set.IRFFit);
  offline->SetFFilteridx(0, 2);
  offline->SetSpecIdx(1, 5);
  format(offline, {{"VMRN_FLCSDecayCurveB", htWideString},
                   {"VMRN_FLCSFitCurveA_2", htWideString},
                   {"FLCSFilteridxA", htInt8},
                   {"FLCSSpecidxB", htInt8}});
  auto* viewer = catalog.NewObject<TVMROAImageViewer>();
  viewer->SetImageViewerXML("<Viewer Zoom=\"2\"/>");
  viewer->SetReprIdxAmps(1);
  viewer->SetReprIdxFastLT(2);
  format(viewer, {{"ImageViewerData", htAnsiString}, {"ReprIdxAmps", htInt8}, {"ReprIdxFastLT", htInt8}});
  // Rows of the damage test for classes such as TVMRHistogrammerResult and TVMRImageResult need
  // the objects added by these helpers.
  test::BuildResultFamilies(catalog, format);
  test::BuildImageResults(catalog, format);
  return set;
}

class StoredClassesTest : public test::CatalogFixture {};

// Saves the whole set, checks classes and tags, then has a child process open the same folder and
// compares its description with the one made here. The child has none of these objects in memory,
// so equal text has to come from the files.
TEST_F(StoredClassesTest, EveryClassRoundTripsInANewProcess) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->SetBlockUpdate(true);
  // The photon file has to be on disk before it can be attached. The FRAP curve below links to it,
  // so it follows the wjf object.
  const test::TPhotonFile photons = test::WritePhotonFile(catalog->BaseFolder() + "RawData.wjf", "DVTTTR");
  auto* wjf = catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(photons.Path);
  TStoredSet set = BuildStoredSet(*catalog);
  auto* frap = catalog->NewObject<TVMRFRAPCurve>();
  const double trace[] = {5, 1, 3, 4};
  frap->SetCurve(0, 1, trace);
  // One bleaching, one pre-bleaching and two post-bleaching points add up to the four of the trace
  // and appear in the description as frap 1 1 2.
  frap->SetBleachingPnts(1);
  frap->SetPreBleachingPnts(1);
  frap->SetPostBleachingPnts(2);
  frap->SetWJFPreBleach(wjf);

  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRObject* object = catalog->CatEntry(i)->Link();
    if (!object->IsSaved()) {
      ASSERT_TRUE(object->SaveToFile()) << object->ClassName() << ": " << object->LastError();
    }
  }
  // Switched off after everything is saved and before the child process reads the folder.
  catalog->SetBlockUpdate(false);

  // Every registered class of these families is in the set.
  std::vector<std::string> classes;
  for (int32_t i = 0; i < catalog->Count(); ++i) classes.push_back(catalog->CatEntry(i)->Link()->ClassName());
  // A newly registered class fails here, by name, until an object of it is added to the set. The
  // base class and TVMRSDVRFile are exempt.
  for (TVMRClass cls : RegisteredVMRClasses()) {
    if (cls == &TVMRObject::StaticClass() || cls == &TVMRSDVRFile::StaticClass()) continue;
    EXPECT_NE(std::find(classes.begin(), classes.end(), std::string(cls->ClassName)), classes.end())
        << cls->ClassName;
  }

  // The tags of each format, in their order.
  for (const auto& [object, tags] : set.Formats) {
    SCOPED_TRACE(object->ClassName());
    // Reads the header straight from the file, past the object in memory, so the checks below see
    // what was written.
    THeaderEntries header(object->FullPath());
    ASSERT_EQ(header.LoadHeader("DVDATA", false), lhOK);
    // The file names the class without its leading T: TVMRCurve is stored as VMRCurve.
    EXPECT_EQ(header.GetEntryValueAsString("VMRType", -1, ""), object->ClassName().substr(1));
    EXPECT_EQ(header.GetEntryValueAsString("VMRBaseType", -1, ""), object->GetBaseType());
    // Starts at -1 so that the first tag may stand at index 0. After that each tag has to lie
    // behind the one before it: positions 4 and 7 pass, 7 and 4 do not.
    int32_t last = -1;
    for (const auto& [ident, typ] : tags) {
      int32_t index = -1;
      for (int32_t i = 0; i < header.GetCount() && index < 0; ++i)
        if (header.GetEntry(i)->Ident() == ident) index = i;
      // An ASSERT, because GetEntry must not be asked for index -1 in the next check.
      ASSERT_GE(index, 0) << ident;
      EXPECT_EQ(header.GetEntry(index)->Typ(), typ) << ident;
      EXPECT_GT(index, last) << ident << " out of order";
      last = index;
    }
  }

  const std::string expected = test::DescribeCatalog(*catalog);
  EXPECT_EQ(test::DescribeCatalogInChild(catalog->BaseFolder(), Folder.File("child.txt")), expected);
  // Spot checks that the description holds the values, not just equal emptiness.
  EXPECT_NE(expected.find("  y: 3 1 2\n"), std::string::npos);
  EXPECT_NE(expected.find("  bins: 1 2 3 4 0\n"), std::string::npos);
  EXPECT_NE(expected.find("  values: 0 1.5 3 4.5 6\n"), std::string::npos);
  EXPECT_NE(expected.find("rect 10 20 30 60"), std::string::npos);
  EXPECT_NE(expected.find("frap 1 1 2 " + GUIDToString(wjf->GUID())), std::string::npos);
  EXPECT_NE(expected.find("resolution 0.2"), std::string::npos);  // from the source, binning 2
  EXPECT_NE(expected.find("    user-defined 1 1: 1/2/3 0.25..0.75 4/5/6 -1..7\n"), std::string::npos);
  // 9223372036854775808 is 2^63, one more than an int64_t holds, so the value has to stay unsigned
  // all the way or it would come back negative.
  EXPECT_NE(expected.find("   roi 0/1 cytoplasm: 1 2 3 4 5 9223372036854775808\n"), std::string::npos);
  EXPECT_NE(expected.find("  decay cache 1: 1000 1001 1002"), std::string::npos);
  EXPECT_NE(expected.find("    species 5 failed 1 pattern: 503 504"), std::string::npos);
  EXPECT_NE(expected.find("    deconvolution 1 25 1.5 2.5 1 0.01 0\n"), std::string::npos);
  EXPECT_NE(expected.find(" 2/0: TComplexROI [ TROILoop 1,1 11,1 11,11 1,1 TROIMap~ 3x2:010010 ]"),
            std::string::npos);
  // Comparing descriptions as text lets NAN match itself, which it would not do as a double.
  EXPECT_NE(expected.find(" 0/1: TROIRange -1.5..NAN y "), std::string::npos);
  EXPECT_NE(
      expected.find("phasor regions TROIRectangle 0.1,0.2..0.3,0.4 TComplexROI [ TROILoop 0,0 10,0 10,10 0,0 "
                    "TROILoop~ 20,20 30,20 30,30 20,20 ] empty interface"),
      std::string::npos);
}

// Damaged tags of every family are answered with a failed load (or bounded), never a crash.
TEST_F(StoredClassesTest, DamagedTagsAreAnsweredWithAFailedLoad) {
  TVMRCatalog* catalog = NewCatalog();
  catalog->SetBlockUpdate(true);
  TStoredSet set = BuildStoredSet(*catalog);
  // The rows below rewrite real files, so the whole set goes to disk first.
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRObject* object = catalog->CatEntry(i)->Link();
    // Photon files are attached, never written.
    if (!object->IsSaved()) {
      ASSERT_TRUE(object->SaveToFile()) << object->ClassName();
    }
  }
  // Copied now, because set.Curve is no longer valid once the loop has unloaded the objects. The
  // settings source is a TVMRCurve too, but without points, so the class name alone could pick the
  // wrong file.
  const TGUID curveWithPoints = set.Curve->GUID();
  // Returns the GUID and path of the first matching entry, or an empty path if there is none. It
  // reads the catalog entries alone and so works while the objects are unloaded.
  auto fileOf = [&](const std::string& className) {
    for (int32_t i = 0; i < catalog->Count(); ++i) {
      TVMRCatalogEntry* entry = catalog->CatEntry(i);
      if (entry->TypeName() == className && (className != "TVMRCurve" || entry->GUID() == curveWithPoints))
        return std::make_pair(entry->GUID(), catalog->BaseFolder() + entry->Filename());
    }
    return std::make_pair(TGUID{}, std::string());
  };
  // 2^40 does not fit into 32 bits, and that many doubles would take 8 TiB, so a reader that
  // believed such a count would overflow or run out of memory.
  const int64_t huge = int64_t{1} << 40;
  // Builds a change that RewriteHeader applies later, which is why ident, value and index are
  // captured by copy. The index -1 is for tags that have none.
  auto setInt = [](const char* ident, int64_t value, int32_t idx = -1) {
    return [=](THeaderEntries& h) { h.SetHeaderValue(ident, idx, htInt8, value); };
  };
  // Replaces a tag with a fresh one of another type that is given no value, so the row tests how
  // the reader deals with the wrong type.
  auto retype = [](const char* ident, THeaderTypes typ) {
    return [=](THeaderEntries& h) {
      h.RemoveEntry(ident, -1);
      h.AddEntry(ident, -1, typ);
    };
  };
  // Pairs one damage with the answer expected from LoadFromFile. Loads is true where the reader
  // bounds the count or treats the tag as missing, and false where it has to give up.
  struct Case {
    const char* ClassName;
    std::function<void(THeaderEntries&)> Damage;
    bool Loads;
  };
  // The same number can end either way: 2^40 as VMRCurveLength fails the load, while as
  // VMRFitParamCount it is bounded and the load succeeds. A new row has to say which is meant.
  const Case cases[] = {
      {"TVMRCurve", retype("VMRCurveX", htInt8), false},
      {"TVMRCurve", retype("VMRCurveLength", htAnsiString), true},  // a text reads as 0 points
      {"TVMRCurve", setInt("VMRCurveLength", -1), false},
      {"TVMRCurve", setInt("VMRCurveLength", huge), false},
      {"TVMRTCSPCCurve", retype("VMRBinWidth", htBinaryBlob), false},
      {"TVMRFCSCurve", retype("VMRCurveWeight", htFloat8), false},
      {"TVMRFittedCurveIRF", retype("VMRCurveIRFMask", htFloatArray), false},
      {"TVMRFittedCurveIRF", setInt("VMRFitParamCount", huge), true},
      {"TVMRFittedCurveIRF", setInt("VMRIRFNumExponent", huge), false},
      {"TVMRFittedCurveIRF", setInt("VMRIRFNumExponent", -3), false},
      {"TVMRFramedCurve", setInt("VMRNumCurves", huge), true},
      {"TVMRFramedCurve", setInt("CE12_0_FMPC", huge), true},
      {"TVMRFramedCurve", setInt("CE12_0_FPC", huge), true},
      {"TVMRFramedCurve", retype("CE12_CurveY", htAnsiString), true},  // read as a missing tag
      {"TVMRModelDataContainer", setInt("VMRCurveLength", huge), false},
      {"TVMRPixelatedValue", setInt("VMRBlockSize", huge), false},
      {"TVMRPixelatedValue", retype("VMRNumPPixel", htWideString), true},
      {"TVMRBitmap", setInt("VMRPixelX", huge), false},
      {"TVMRFramedImagePixValue", setInt("VMRPixelY", -2), false},
      {"TVMRHistogrammerResult", setInt("NumXParams", huge), true},
      {"TVMRHistogrammerResult", setInt("NumYParams", -7), true},
      {"TVMRHistogrammerResult", setInt("XNumBinsCorrel", huge, 5), true},
      {"TVMROfflineBurstFRETResult", setInt("ROIElem_N_0", huge, 1), true},
      {"TVMROfflineBurstFRETResult", setInt("ROIElem_PixX_1_0", huge), true},
      {"TVMROfflineBurstFRETResult", retype("ROIElem_1_0", htFloatArray), true},
      // Counts of image results are bounded by the tags that could hold their items.
      {"TVMRImageResult", setInt("FRSListLen_0_1", huge), true},
      {"TVMRImageResult", setInt("FRSNumLayers_0_1", huge, 0), true},
      {"TVMRImageResult", setInt("UDRNumLayers_0_1", huge, 0), true},
      {"TVMRImageResult", setInt("HistSelDatNumSel_0_1", huge), true},
      {"TVMRImageResult", retype("SDSWidth", htBinaryBlob), true},
      {"TVMRImageResult", setInt("ROIElem_N_0_2", huge, 0), true},
      {"TVMRSelkFLIMResult", setInt("P2IROI_N_1_1", huge), true},
      {"TVMRFLIMResult", retype("ReassignmentVectorX", htAnsiString), true},
      {"TVMRSelkFLIMResult", setInt("ClustITF_NumSp_1", huge, 0), true},
      {"TVMRSelkFLIMResult", setInt("ClustITF_NumExp_1", -1, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ClassName);
    // Leaves no loaded object behind, so that the fetch below meets the changed file and not data
    // read earlier.
    catalog->UnloadAllVMRObjects();
    const auto [guid, path] = fileOf(c.ClassName);
    ASSERT_FALSE(path.empty());
    // Keeps the whole file, because several rows damage the same one and each must see its own
    // damage alone.
    const std::vector<uint8_t> original = test::ReadBytes(path);
    ASSERT_TRUE(test::RewriteHeader(path, c.Damage));
    TVMRObject* object = catalog->GetVMRObject(guid);
    // The catalog has to hand out the object even when its data cannot be read; the failure shows
    // in LoadFromFile.
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->LoadFromFile(), c.Loads) << object->LastError();
    test::DescribeObject(*object);  // every getter on what was read
    // After a failed load the object lacks part of its data, and saving it would overwrite the
    // file with what is left, so SaveToFile must refuse.
    if (!c.Loads) {
      EXPECT_FALSE(object->SaveToFile());
    }
    // Drops the object read from the damaged file before the bytes go back, so that no later row
    // meets it.
    catalog->UnloadAllVMRObjects();
    test::WriteBytes(path, original);
  }
}

}  // namespace
}  // namespace vsk
