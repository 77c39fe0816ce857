// Stored data objects against hostile variants of their own files: every variant is refused with
// a message naming the file, read with its damage told, or read as the original was; and the
// damages of the kinds seen in the field read what the file holds and say what is wrong.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/Vadavavev.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"
#include "tests/data/HostileFiles.h"
#include "tests/data/ObjectDump.h"

namespace vsk {
namespace {

using test::THostileReading;

// Builds small objects of each stored kind, damages their files and checks what a reader makes of
// them. The builders compute their values from the index, so that a shifted or missing value
// changes the content being compared. Catalog objects are read through Reader, which unloads the
// catalog first; the layer container is read straight from its path. The two tests that run whole
// sets of variants copy the intact bytes and take the original reading before the first variant
// overwrites the file.
std::vector<double> Ramp(size_t n, double scale) {
  std::vector<double> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = scale * static_cast<double>(i + 1);
  return values;
}

// Point i holds 0.5 × (i + 1) and its weight 2 × (i + 1), so the last of the 394 points is 197
// with weight 788. The damage test uses both numbers to show that points past a count that is too
// small are still read.
TVMRObject* FCSCurve(TVMRCatalog& c) {
  auto* curve = c.NewObject<TVMRFCSCurve>();
  curve->SetName("Correlation");
  curve->SetCurve(1e-6, 1e-6, Ramp(394, 0.5));
  curve->SetWeighting(Ramp(394, 2));
  return curve;
}

// The binning points repeat 1, 2, 3 over the 64 points, so neighbours differ and a shift by one
// does not go unseen.
TVMRObject* SmartDecay(TVMRCatalog& c) {
  auto* decay = c.NewObject<TVMRTCSPCCurve>();
  decay->SetCurve(0, 2.5e-11, Ramp(64, 3));
  decay->SetIsSmartBinned(true);
  for (int32_t i = 0; i < 64; ++i) decay->SetBinningPoint(i, 1 + i % 3);
  return decay;
}

// Each parameter takes the character code of its identifier's first letter as its value: 116 for
// tau1, 65 for A1 and 98 for bkgr. The three differ, so mixed-up parameters show.
TVMRObject* FittedDecay(TVMRCatalog& c) {
  auto* fit = c.NewObject<TVMRFittedCurveIRF>();
  fit->SetCurve(0, 1e-10, Ramp(32, 1));
  for (int32_t i = 0; i < 32; ++i) fit->SetIRFPoint(i, i % 5);
  for (const char* ident : {"tau1", "A1", "bkgr"}) {
    auto p = std::make_unique<TFitParam>();
    p->Ident = ident;
    p->Value = static_cast<double>(ident[0]);
    fit->SetFitParam(ident, std::move(p));
  }
  return fit;
}

// Frames 0, 3 and 4 leave a gap, so position and frame number differ: the second entry is frame 3.
// Point i of a frame is (frame + 1) × i, for example 8 at point 2 of frame 3.
TVMRObject* FramedDecays(TVMRCatalog& c) {
  auto* framed = c.NewObject<TVMRFramedTCSPCCurve>();
  for (int32_t frame : {0, 3, 4}) {
    TFramedCurveEntry* entry = framed->GetCurveEntry(frame, true);
    entry->SetCurveLength(16);
    for (int32_t i = 0; i < 16; ++i) entry->SetCurveY(i, (frame + 1.0) * i);
  }
  return framed;
}

// The values run from 1 to 45 along x first: pixel (x, y) is 1 + x + 9y, so frame[8][4] is 1 + 8 +
// 36 = 45. Counted through as single values, the same pixel is number 44.
TVMRObject* IntensityImage(TVMRCatalog& c) {
  auto* image = c.NewObject<TVMRIntensityImage>();
  TDoubleImage frame(9, std::vector<double>(5));
  for (size_t x = 0; x < 9; ++x)
    for (size_t y = 0; y < 5; ++y) frame[x][y] = static_cast<double>(1 + x + 9 * y);
  image->SetFrame(frame, 0);
  return image;
}

// The 4 × 3 × 3 = 36 values are numbered through all frames, so the last one, number 35, is 35.5.
TVMRObject* ImageSeries(TVMRCatalog& c) {
  auto* image = c.NewObject<TVMRImagePixValue>();
  image->SetSize(4, 3, 3);
  for (int64_t i = 0; i < 36; ++i) image->SetPPixelValue(i, static_cast<double>(i) + 0.5);
  return image;
}

// Each 3 × 2 frame is filled with its number plus one: 1, 3 and 6. The frame numbers 0, 2 and 5
// are not the block positions, and the damage test gives block 1 the number of block 0.
TVMRObject* FramedImage(TVMRCatalog& c) {
  auto* image = c.NewObject<TVMRFramedImagePixValue>();
  for (int32_t frame : {0, 2, 5})
    image->SetFrame(TDoubleImage(3, std::vector<double>(2, frame + 1.0)), frame);
  return image;
}

TVMRObject* Trace(TVMRCatalog& c) {
  // Three blocks of the default size, the last one of half of it; values in runs of 1000.
  auto* trace = c.NewObject<TVMRPointPixValue>();
  trace->SetSize(250000);
  // The integer division comes before the cast: value 249999 is 249, not 249.999.
  for (int64_t i = 0; i < 250000; ++i) trace->SetPPixelValue(i, static_cast<double>(i / 1000));
  return trace;
}

// Value i is i / 4, so the last of the 45 is 11.
TVMRObject* Values(TVMRCatalog& c) {
  auto* values = c.NewObject<TVMRPixelatedValue>();
  values->SetSize(45, 0);
  for (int64_t i = 0; i < 45; ++i) values->SetPPixelValue(i, static_cast<double>(i) * 0.25);
  return values;
}

// Adds a reader that turns a load into one of the three outcomes ExpectNoneReadSilentlyWrong tells
// apart: a failed load is Refused, a load with a damage text is Damaged, and one without is Whole.
class HostileFiles : public test::CatalogFixture {
 protected:
  // Saves the object and gives back the reading of its stored file as a fresh object of the
  // catalog reads it.
  test::THostileReader Reader(TVMRCatalog& catalog, const TGUID& guid) {
    // The path argument is ignored: the catalog finds the file by the GUID, so variants must be
    // written to the path of this very object. The catalog is held by reference and must outlive
    // the reader; the GUID is copied.
    return [&catalog, guid](const std::string&) {
      // Without this the catalog could hand back the object loaded from an earlier variant, and
      // the bytes just written would go unread.
      catalog.UnloadAllVMRObjects();
      TVMRObject* object = catalog.GetVMRObject(guid);
      // This message holds no file name, so a variant that makes the catalog lose the object fails
      // the test.
      if (!object) return THostileReading{THostileReading::Refused, "not listed", {}};
      if (!object->LoadFromFile()) return THostileReading{THostileReading::Refused, object->LastError(), {}};
      const std::string damage = object->GetDamage();
      const std::string content = test::DescribeObject(*object, false);
      if (damage.empty()) return THostileReading{THostileReading::Whole, {}, content};
      // The file name is put in front because ExpectNoneReadSilentlyWrong looks for it in the
      // message.
      return THostileReading{THostileReading::Damaged, object->FileName() + ": " + damage, content};
    };
  }
};

TEST_F(HostileFiles, NoVariantOfAStoredObjectIsReadSilentlyWrong) {
  // Counts pairs a tag's identifier with its index; both must match a header record for an edit to
  // be made.
  struct Case {
    const char* Name;
    TVMRObject* (*Make)(TVMRCatalog&);
    std::vector<std::pair<const char*, int32_t>> Counts;  // the count and size tags of its file
  };
  const Case cases[] = {
      {"FCS curve", &FCSCurve, {{"VMRCurveLength", -1}}},
      {"smart-binned decay", &SmartDecay, {{"VMRCurveLength", -1}}},
      {"fitted decay",
       &FittedDecay,
       {{"VMRCurveLength", -1}, {"VMRFitParamCount", -1}, {"VMRIRFNumExponent", -1}}},
      {"framed decays", &FramedDecays, {{"VMRNumCurves", -1}}},
      {"intensity image",
       &IntensityImage,
       {{"VMRPixelX", -1},
        {"VMRPixelY", -1},
        {"VMRNumFrames", -1},
        {"VMRBlockCount", -1},
        {"VMRBlockSize", -1},
        {"VMRNumPPixel", -1}}},
      {"image series",
       &ImageSeries,
       {{"VMRPixelX", -1},
        {"VMRPixelY", -1},
        {"VMRNumFrames", -1},
        {"VMRBlockCount", -1},
        {"VMRNumPPixel", -1}}},
      {"framed image",
       &FramedImage,
       {{"VMRPixelX", -1},
        {"VMRPixelY", -1},
        {"VMRBlockCount", -1},
        {"VMRBlockSize", -1},
        {"VMRNumPPixel", -1}}},
      {"trace", &Trace, {{"VMRNumPPixel", -1}, {"VMRBlockCount", -1}, {"VMRBlockSize", -1}}},
      {"values", &Values, {{"VMRNumPPixel", -1}, {"VMRBlockCount", -1}, {"VMRBlockSize", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSavedObject saved = SaveNew(c.Name, c.Make);
    ASSERT_FALSE(saved.Path.empty());
    const std::string& path = saved.Path;
    // Cuts and edits are all made from this intact copy, so the damage of one variant never
    // carries over into the next.
    const std::vector<uint8_t> file = test::ReadBytes(path);
    const test::THostileReader read = Reader(*saved.Catalog, saved.Guid);
    const THostileReading original = read(path);
    // The content of this reading is the measure for all variants, so the intact file has to be
    // read whole.
    ASSERT_EQ(original.Kind, THostileReading::Whole) << original.Message;

    std::vector<test::THostileVariant> variants = test::CutVariants(file);
    for (const auto& [ident, idx] : c.Counts) {
      // A count of 394 gives twelve edits: 0, 1, 2, -1, -5, 393, 395, 197, 788 and three extreme
      // values. A count of 1 gives seven, since duplicates and the value itself are dropped.
      std::vector<test::THostileVariant> edited = test::EditedTagVariants(file, ident, idx);
      // An identifier that the file does not hold yields no variants and would otherwise pass
      // unnoticed.
      ASSERT_FALSE(edited.empty()) << ident;
      variants.insert(variants.end(), edited.begin(), edited.end());
    }
    const test::THostileTally tally = test::ExpectNoneReadSilentlyWrong(variants, path, read, original);
    // A variant read silently wrong enters none of the tallies, so the sum falls short by one for
    // each.
    EXPECT_EQ(tally.All(), static_cast<int32_t>(variants.size()));
    // Every cut loses the seal at least: none of them reads as the original.
    EXPECT_GE(tally.Refused + tally.Damaged, static_cast<int32_t>(test::CutVariants(file).size()));
  }
}

// The damages seen in the field, each as it reads now: what the file holds, and a warning in the
// log that names the file and what is wrong.
TEST_F(HostileFiles, ACountItsDataContradictReadsWhatTheFileHoldsAndSaysSo) {
  // One tag of the stored file is set to Value. Says must then occur in the damage text, and Holds
  // checks the loaded object.
  struct Case {
    const char* Name;
    TVMRObject* (*Make)(TVMRCatalog&);
    std::pair<const char*, int32_t> Tag;  // identifier and index
    int64_t Value;
    const char* Says;
    std::function<void(TVMRObject&)> Holds;
  };
  const Case cases[] = {
      {"an FCS curve counted 373 of its 394 points",
       &FCSCurve,
       {"VMRCurveLength", -1},
       373,
       "it counts 373 points in \"VMRCurveLength\", but its arrays hold 394",
       [](TVMRObject& o) {
         // The arrays decide the length, not the tag: with 373 counted, point 393 must still be
         // there.
         auto& curve = static_cast<TVMRFCSCurve&>(o);
         EXPECT_EQ(curve.NumPoints(), 394);
         EXPECT_DOUBLE_EQ(curve.GetCurvePoint(393), 197.0);
         EXPECT_DOUBLE_EQ(curve.GetWeightPoint(393), 788.0);
       }},
      {"an image counted 0 frames",
       &IntensityImage,
       {"VMRNumFrames", -1},
       0,
       "it counts 0 frames in \"VMRNumFrames\", but holds 1",
       [](TVMRObject& o) {
         auto& image = static_cast<TVMRImagePixValue&>(o);
         TDoubleImage frame;
         ASSERT_TRUE(image.GetFrame(frame, 0));
         EXPECT_EQ(frame[8][4], 45.0);
         EXPECT_EQ(image.GetNumPixel(), 45);
       }},
      {"an image counted 0 blocks",
       &IntensityImage,
       {"VMRBlockCount", -1},
       0,
       "it counts 0 blocks in \"VMRBlockCount\", but holds 1",
       [](TVMRObject& o) { EXPECT_EQ(static_cast<TVMRImagePixValue&>(o).GetPPixelValue(44), 45.0); }},
      {"a series counted 5 frames of its 3",
       &ImageSeries,
       {"VMRNumFrames", -1},
       5,
       "it counts 5 frames in \"VMRNumFrames\", but holds 3",
       [](TVMRObject& o) {
         auto& image = static_cast<TVMRImagePixValue&>(o);
         // Here the count is too large, and no empty frames may be added to make up for it.
         EXPECT_EQ(image.Frames(), 3);
         EXPECT_EQ(image.GetPPixelValue(35), 35.5);
       }},
      {"values counted 435 of their 45",
       &Values,
       {"VMRNumPPixel", -1},
       435,
       "it counts 435 values in \"VMRNumPPixel\" in blocks of 45, but its 1 blocks hold 45",
       [](TVMRObject& o) {
         // The single block limits the size to 45; values 45 to 434 are not invented.
         auto& values = static_cast<TVMRPixelatedValue&>(o);
         EXPECT_EQ(values.GetNumPixel(), 45);
         EXPECT_EQ(values.GetPPixelValue(44), 11.0);
       }},
      {"a trace counted 2 of its 3 blocks",
       &Trace,
       {"VMRBlockCount", -1},
       2,
       "it counts 2 blocks in \"VMRBlockCount\", but holds 3",
       [](TVMRObject& o) {
         // Value 249999 lies in the third block, which a reader trusting the count of 2 would
         // lose.
         auto& trace = static_cast<TVMRPointPixValue&>(o);
         EXPECT_EQ(trace.GetNumPixel(), 250000);
         EXPECT_EQ(trace.GetPPixelValue(249999), 249);
       }},
      {"a fit counted 1 of its 3 parameters",
       &FittedDecay,
       {"VMRFitParamCount", -1},
       1,
       "it counts 1 fit parameters in \"VMRFitParamCount\", but holds 3",
       [](TVMRObject& o) { EXPECT_EQ(static_cast<TVMRFittedCurve&>(o).GetFitParamCount(), 3); }},
      {"a framed image holding frame 0 twice",
       &FramedImage,
       {"VMRBlockTag", 1},
       0,
       "blocks 0 and 1 both hold frame 0 (\"VMRBlockTag\"); only the first is read",
       [](TVMRObject& o) { EXPECT_EQ(static_cast<TVMRFramedImagePixValue&>(o).GetFrameNum(1), 0); }},
      {"framed decays counted 0 curves",
       &FramedDecays,
       {"VMRNumCurves", -1},
       0,
       "it counts 0 curves in \"VMRNumCurves\", but holds 3",
       [](TVMRObject& o) { EXPECT_EQ(static_cast<TVMRFramedCurve&>(o).GetNumEntries(), 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The entry is used without a check, so the tag named in a case must exist in the header its
    // object produces.
    const TSavedObject saved = SaveNew(c.Name, c.Make, [&](THeaderEntries& h) {
      h.GetEntryByName(c.Tag.first, c.Tag.second)->SetAsVariant(TVarValue(c.Value));
    });
    ASSERT_FALSE(saved.Path.empty());
    const std::string& path = saved.Path;
    // Lines logged while saving must not satisfy the log check below.
    LogLines.clear();
    TVMRObject* reread = saved.Catalog->GetVMRObject(saved.Guid);
    // Damage of this kind is no failure: the load succeeds and GetDamage carries the complaint.
    ASSERT_TRUE(reread->LoadFromFile()) << reread->LastError();
    EXPECT_NE(reread->GetDamage().find(c.Says), std::string::npos) << reread->GetDamage();
    EXPECT_TRUE(Logged(2, path + " is damaged: " + c.Says));
    c.Holds(*reread);
  }
}

// A file cut short, and one whose header ends early, are refused with the file named.
TEST_F(HostileFiles, AFileCutShortIsRefusedWithItsName) {
  const TSavedObject saved = SaveNew("Measurement", &FCSCurve);
  ASSERT_FALSE(saved.Path.empty());
  const std::string& path = saved.Path;
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  // Counted from the end of the file. The last four bytes of a header are its seal, so the first
  // cut loses just that. One message fits all three cuts because the header of this curve reaches
  // to the end of the file.
  for (size_t cut : {size_t{4}, size_t{40}, size_t{100}}) {
    SCOPED_TRACE(cut);
    // Shortened from the full bytes each time, not from what the previous pass left.
    test::WriteBytes(path,
                     std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut)));
    saved.Catalog->UnloadAllVMRObjects();
    TVMRObject* reread = saved.Catalog->GetVMRObject(saved.Guid);
    EXPECT_FALSE(reread->LoadFromFile());
    EXPECT_EQ(reread->DataStatus(), dsError);
    EXPECT_NE(reread->LastError().find(path + ": the file ends inside its header"), std::string::npos)
        << reread->LastError();
    // An object that failed to load must refuse to save, or it would replace the rest of the file
    // with what little it has in memory.
    EXPECT_FALSE(reread->SaveToFile());
  }
}

// The layer container: its count and sizes, and cuts.
TEST_F(HostileFiles, NoVariantOfALayerContainerIsReadSilentlyWrong) {
  TVadavavev container(3, 2, 0.05);
  for (const char* ident : {"Lifetime", "Intensity", "Chi2"}) {
    TVadavavevLayer* layer = container.NewLayer(ident, "ns", iltModulated, 255);
    // Pixel (x, y) is the code of the identifier's first letter plus x + 10y: 'L' is 76, so pixel
    // (2, 1) of Lifetime is 88.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) layer->SetData(x, y, ident[0] + x + 10.0 * y);
  }
  const std::string path = Folder.File("layers.vdv");
  ASSERT_TRUE(container.SaveToFile(path));
  const std::vector<uint8_t> file = test::ReadBytes(path);
  // This reader knows no damaged outcome: GetFromFile gives a container, or null with an error
  // text that must name the file. The description covers resolution, size and each layer's
  // identifier, unit and values.
  const test::THostileReader read = [](const std::string& p) {
    std::string error;
    std::unique_ptr<TVadavavev> c = TVadavavev::GetFromFile(p, &error);
    if (!c) return THostileReading{THostileReading::Refused, error, {}};
    std::string content = std::to_string(c->Resolution()) + " " + std::to_string(c->GetPixX()) + "x" +
                          std::to_string(c->GetPixY());
    for (int32_t i = 0; i < c->Count(); ++i) {
      content += "\n" + c->Layer(i)->GetIdent() + " " + c->Layer(i)->GetParUnit();
      for (double v : c->Layer(i)->Data()) content += " " + std::to_string(v);
    }
    return THostileReading{THostileReading::Whole, {}, content};
  };
  const THostileReading original = read(path);
  std::vector<test::THostileVariant> variants = test::CutVariants(file);
  auto add = [&](std::vector<test::THostileVariant> more) {
    variants.insert(variants.end(), more.begin(), more.end());
  };
  // The count at offset 8 is 3, so its edits are 0, 1, 2, 4, 6, -1, -5 and the two 32-bit limits.
  // The 64-bit maximum does not fit the field and is skipped.
  add(test::EditedFieldVariants(file, 8, 4, "the layer count"));
  // The first record follows the count directly. A record is a fixed head, starting with width and
  // height, and 3 × 2 doubles, so records stand recordSize bytes apart.
  const int64_t record = 12, recordSize = TVadavavevLayer::kRecordHeadSize + 6 * 8;
  for (int64_t layer = 0; layer < 3; ++layer) {
    add(test::EditedFieldVariants(file, record + layer * recordSize, 4,
                                  "the width of layer " + std::to_string(layer)));
    add(test::EditedFieldVariants(file, record + layer * recordSize + 4, 4,
                                  "the height of layer " + std::to_string(layer)));
  }
  const test::THostileTally tally = test::ExpectNoneReadSilentlyWrong(variants, path, read, original);
  // Stricter than for catalog objects: the edits leave out the true value and the cuts lose bytes,
  // so no variant may read as the original.
  EXPECT_EQ(tally.Same, 0);
  EXPECT_EQ(tally.Refused, static_cast<int32_t>(variants.size()));
}

}  // namespace
}  // namespace vsk
