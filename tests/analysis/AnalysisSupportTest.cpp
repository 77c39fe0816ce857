// The services the analysis windows share without a window: the image rectangle, the ISM test
// and the overview hook.

#include <gtest/gtest.h>

#include "analysis/AnalysisSupport.h"
#include "data/VMRAnalysisResult.h"
#include "tests/data/CatalogFixture.h"

namespace vsk {
namespace {

// One header entry to write into a test object. The value's type has to go with the tag type:
// int64_t for htInt8, double for htFloat8, bool for htBool8. An Idx of -1 is used for entries
// without an index; the detector entries count from 0.
struct TTag {
  const char* Ident;
  int32_t Idx;
  THeaderTypes Type;
  TVarValue Value;
};

class Support : public test::StoredObjectFixture {
 protected:
  // Makes an object in the fixture's catalog that carries just the given tags, so a case controls
  // exactly which entries the tested function can find.
  TVMRObject* Object(const std::vector<TTag>& tags) {
    TVMRObject* obj = Catalog->NewObject<TVMRObject>();
    for (const TTag& t : tags) obj->SetParameter(t.Ident, t.Idx, t.Type, t.Value);
    return obj;
  }
};

struct TRectCase {
  const char* Name;
  std::vector<TTag> Tags;
  bool Flag;
  // The expected start X, start Y, end X and end Y, with Z or Y taking an axis's place in the
  // other scan planes.
  std::array<double, 4> Micrometres;
};

class ImageRectangle : public Support, public ::testing::WithParamInterface<TRectCase> {};

TEST_P(ImageRectangle, CoversTheScannedAreaInMetres) {
  const TRectCase& c = GetParam();
  const std::array<float, 4> r = RectFromVMR(Object(c.Tags), c.Flag);
  // The table is in micrometres and the result in metres, hence the factor 1e-6; the product is
  // narrowed to float so that both sides have the same precision. The index is printed to show
  // which edge failed.
  for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], static_cast<float>(c.Micrometres[i] * 1e-6)) << i;
}

// The base image of the cases. X starts at 100 - 5 = 95 and spans 10 pixels of 0.5, ending at 100;
// Y starts at 200 - 6 = 194 and spans 20 pixels, ending at 204. Z has no sample position, so it
// starts at 7.
const std::vector<TTag> kImage = {{"ImgHdr_Dimensions", -1, htInt8, int64_t{3}}, {"ImgSamplePosX", -1, htFloat8, 100.0},
                                  {"ImgSamplePosY", -1, htFloat8, 200.0},        {"ImgHdr_X0", -1, htFloat8, -5.0},
                                  {"ImgHdr_Y0", -1, htFloat8, -6.0},             {"ImgHdr_Z0", -1, htFloat8, 7.0},
                                  {"ImgHdr_PixX", -1, htInt8, int64_t{10}},      {"ImgHdr_PixY", -1, htInt8, int64_t{20}},
                                  {"ImgHdr_PixResol", -1, htFloat8, 0.5}};
// Takes the list by value, so the shared base image stays unchanged for the other cases.
std::vector<TTag> With(std::vector<TTag> tags, TTag more) {
  tags.push_back(std::move(more));
  return tags;
}

// Scan direction 1 puts Z on the second axis, from 7 to 7 + 20 * 0.5 = 17; the flag reduces that
// axis to its start, 7 to 7. Direction 2 puts Y on the first axis, from 194 to 199. The line case
// has no dimensions entry and takes its ends from X0 and X1: 1 + 2 = 3 and 1 + 4 = 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRectangle,
    ::testing::Values(TRectCase{"NoImageTags", {}, false, {0, 0, 0, 0}},
                      TRectCase{"XYImage", kImage, false, {95, 194, 100, 204}},
                      TRectCase{"XZImage", With(kImage, {"ImgHdr_ScanDirection", -1, htInt8, int64_t{1}}), false,
                                {95, 7, 100, 17}},
                      TRectCase{"XZImageFlagged", With(kImage, {"ImgHdr_ScanDirection", -1, htInt8, int64_t{1}}), true,
                                {95, 7, 100, 7}},
                      TRectCase{"YZImage", With(kImage, {"ImgHdr_ScanDirection", -1, htInt8, int64_t{2}}), false,
                                {194, 7, 199, 17}},
                      TRectCase{"ImageWithoutResolutionUsesOnePerPixel",
                                {{"ImgHdr_Dimensions", -1, htInt8, int64_t{3}},
                                 {"ImgHdr_PixX", -1, htInt8, int64_t{10}},
                                 {"ImgHdr_PixY", -1, htInt8, int64_t{20}}},
                                false,
                                {0, 0, 10, 20}},
                      TRectCase{"Line",
                                {{"ImgSamplePosX", -1, htFloat8, 1.0},
                                 {"ImgHdr_X0", -1, htFloat8, 2.0},
                                 {"ImgHdr_X1", -1, htFloat8, 4.0},
                                 {"ImgHdr_Y0", -1, htFloat8, 3.0},
                                 {"ImgHdr_Y1", -1, htFloat8, 3.0}},
                                false,
                                {3, 3, 5, 3}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Support, AnISMMeasurementHasADetectorOfExactly23Channels) {
  struct TCase {
    const char* Name;
    std::vector<TTag> Tags;
    bool Answer;
    int32_t Channel;
  };
  // Detector 0 has a single channel and detector 1 has 23 starting at channel 4, so the right
  // answer is 4 and a search that looked only at the first detector would fail.
  const std::vector<TTag> two = {{"DetectorCount", -1, htInt8, int64_t{2}},
                                 {"DetectorInUse", 0, htBool8, true},
                                 {"DetectorNumTCSPCChan", 0, htInt8, int64_t{1}},
                                 {"DetectorTCSPCChan", 0, htInt8, int64_t{0}},
                                 {"DetectorInUse", 1, htBool8, true},
                                 {"DetectorNumTCSPCChan", 1, htInt8, int64_t{23}},
                                 {"DetectorTCSPCChan", 1, htInt8, int64_t{4}}};
  std::vector<TTag> unused = two;
  // The variants change entries by position: 4 is the second detector's in-use flag and 5 its
  // channel count. Reordering the list above would alter the wrong entries.
  unused[4].Value = false;
  std::vector<TTag> array24 = two;
  array24[5].Value = int64_t{24};
  for (const TCase& c : {TCase{"NoDetectors", {}, false, -1}, TCase{"SecondIsTheArray", two, true, 4},
                         TCase{"ArrayNotInUse", unused, false, -1}, TCase{"TwentyFourChannels", array24, false, -1}}) {
    // 99 is none of the expected answers, so the check also proves that the channel is written as
    // -1 when the answer is no.
    int32_t channel = 99;
    EXPECT_EQ(IsISMMeasurement(Object(c.Tags), channel), c.Answer) << c.Name;
    EXPECT_EQ(channel, c.Channel) << c.Name;
  }
  int32_t channel = 99;
  EXPECT_FALSE(IsISMMeasurement(nullptr, channel));
  EXPECT_EQ(channel, -1);
}

TEST_F(Support, TheOverviewHookIsCalledOnlyWhenInstalled) {
  auto* result = Catalog->NewObject<TVMRAnalysisResult>();
  // Emptied first, so the next call shows that updating without a handler simply returns.
  OnUpdateOverview = nullptr;
  DoUpdateOverview(result);
  TVMRAnalysisResult* got = nullptr;
  OnUpdateOverview = [&](TVMRAnalysisResult* r) { got = r; };
  DoUpdateOverview(result);
  EXPECT_EQ(got, result);
  // The handler refers to a local variable of this test, and the hook outlives it; it must be
  // emptied before the test returns.
  OnUpdateOverview = nullptr;
}

}  // namespace
}  // namespace vsk
