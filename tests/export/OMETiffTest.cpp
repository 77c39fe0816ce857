// The OME-TIFF export: the tag writer, the pages and OME-XML of single files and sets, the
// metadata from the device state and the microscope software, read back by libtiff (and by
// tifffile where it is installed).

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "data/HeaderEntries.h"
#include "data/TextFormats.h"
#include "data/VMRRawDataFile.h"
#include "export/MultiTiffWriter.h"
#include "export/OMETiffExporter.h"
#include "export/TiffWriter.h"
#include "foundation/ColorHelper.h"
#include "tests/data/CatalogFixture.h"
#include "tests/ui/image/SDVRFiles.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// --- reading files back -------------------------------------------------------------------

struct TRawEntry {
  // One 12-byte directory entry. Value is the raw last four bytes: the value itself when it fits
  // there, otherwise the file offset where the values lie. Checks on Value therefore suit only
  // small inline values or offsets.
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

// The directory entries of every IFD of a classic little-endian TIFF file, as stored.
std::vector<std::vector<TRawEntry>> RawIFDs(const std::string& path) {
  // Access goes through at(), so a truncated or damaged file ends in an exception and a failed
  // test, not in a read beyond the buffer.
  const std::vector<uint8_t> b = test::ReadBytes(path);
  auto u16 = [&](size_t o) { return uint16_t(b.at(o) | b.at(o + 1) << 8); };
  auto u32 = [&](size_t o) { return uint32_t(u16(o) | uint32_t(u16(o + 2)) << 16); };
  std::vector<std::vector<TRawEntry>> ifds;
  // The version must be 42. A BigTIFF file carries 43 and has longer entries, so it gives an empty
  // list here instead of misread ones.
  if (b.size() < 8 || b[0] != 'I' || u16(2) != 42) return ifds;
  // The offset of the next directory follows a 2-byte count and 12 bytes per entry. With 18
  // entries it is at off + 2 + 216. Zero ends the chain, and the limit of 100 stops a chain that
  // runs in a circle.
  for (uint32_t off = u32(4); off != 0 && ifds.size() < 100; off = u32(off + 2 + 12 * u16(off))) {
    std::vector<TRawEntry>& ifd = ifds.emplace_back();
    for (uint16_t i = 0; i < u16(off); ++i) {
      const size_t e = off + 2 + 12 * size_t(i);
      ifd.push_back({u16(e), u16(e + 2), u32(e + 4), u32(e + 8)});
    }
  }
  return ifds;
}

// The result points into the caller's vector and is good only while that vector lives unchanged.
// Null says that the tag is absent, which a test may want, as for tag 286 on a page without a
// position.
const TRawEntry* Find(const std::vector<TRawEntry>& ifd, uint16_t tag) {
  for (const TRawEntry& e : ifd)
    if (e.Tag == tag) return &e;
  return nullptr;
}

// The defaults tell what was missing: libtiff leaves a variable alone when the tag is not set, so
// an XPosition of -1 means no tag, while 0 would be a stored position.
struct TPage {
  uint32_t Width = 0, Height = 0;
  std::vector<float> Pixels;  // row by row
  std::string Description;
  float XResolution = 0, XPosition = -1;
};

// Returns one entry for each directory, and an empty list when libtiff cannot open the file.
// Callers use the empty list as the sign of a failed or pageless export.
std::vector<TPage> ReadPages(const std::string& path) {
  std::vector<TPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  // TIFFOpen has already read the first directory, so the page is taken before the first step to
  // the next one.
  do {
    TPage& p = pages.emplace_back();
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.Width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.Height);
    // The text belongs to libtiff and goes away with the directory, so it is copied into the page
    // before the next directory is read.
    char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1) p.Description = text;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.XResolution);
    TIFFGetField(tif, TIFFTAG_XPOSITION, &p.XPosition);
    // The buffer starts as zeros and holds 4 bytes per pixel. Only strip 0 is read, which is the
    // whole picture because the writer puts all rows into one strip; a page in several strips
    // would keep zeros below the first.
    p.Pixels.resize(size_t(p.Width) * p.Height);
    TIFFReadEncodedStrip(tif, 0, p.Pixels.data(), tmsize_t(p.Pixels.size() * 4));
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  return pages;
}

// The caller passes the document because pugixml nodes are handles into it and it must outlive
// them. A missing element gives a null node, through which child and attribute calls can be
// chained down to empty strings, so a later check fails without a crash.
pugi::xml_node OME(pugi::xml_document& doc, const std::string& text) {
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  return doc.child("OME");
}

// Keeps document order and passes over text and comments, so a comparison with a list checks both
// the presence and the sequence of the elements.
std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element) names.push_back(c.name());
  return names;
}

// A layer of w x h pixels valued x + 1000 y + base, or without data.
std::unique_ptr<TImageLayer> Layer(int32_t w, int32_t h, float base, std::string name = "",
                                   float pixRes = 0.116f) {
  auto layer = std::make_unique<TImageLayer>();
  layer->SetName(std::move(name));
  layer->SetPixelResolution(pixRes);
  // A width of zero skips SetDataLength and leaves the layer without data, which is how the tests
  // make an empty layer.
  if (w > 0) {
    layer->SetDataLength(w, h);
    // Layers are indexed column first, TIFF pages row by row. The values tell the two apart: with
    // base 0, pixel x 3, y 2 is 2003 and x 2, y 3 is 3002, so a transposed page cannot pass.
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y) layer->Data()[x][y] = float(x) + 1000.0f * float(y) + base;
  }
  return layer;
}

// Holds what an export needs for the length of a test: a catalog, a data object in it and the
// layers. The frames handed to the exporter refer to layers by plain pointer, and ownership stays
// here.
class OMETiff : public test::CatalogFixture {
 protected:
  // The base class goes first, since the catalog and the temporary folder come from it; an
  // override that left the call out would skip that set-up.
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
    Obj = Catalog->NewObject<TVMRObject>();
  }
  // Turns owned layers into a frame of plain pointers. The pointer is taken before the layer is
  // moved into Layers, as the moved-from unique_ptr is null. Growth of Layers moves the owners but
  // not the layers, so earlier frames stay good.
  TExportFrame Keep(std::vector<std::unique_ptr<TImageLayer>> layers) {
    TExportFrame frame;
    for (auto& l : layers) {
      frame.push_back(l.get());
      Layers.push_back(std::move(l));
    }
    return frame;
  }
  std::string Out(const std::string& name) { return Folder.File(name); }
  std::vector<std::unique_ptr<TImageLayer>> Layers;
  TVMRCatalog* Catalog = nullptr;
  TVMRObject* Obj = nullptr;
};

// --- the tag writer -----------------------------------------------------------------------

TEST_F(OMETiff, TagWriterReplacesTagsAndWritesImagesInOrder) {
  TTiffWriter w;
  // A new writer already carries twelve tags. The description, 270, is not one of them, and a tag
  // not in the list is reported as index -1.
  EXPECT_EQ(w.TagList().size(), 12u);
  EXPECT_EQ(w.GetIdxOfTagID(270), -1);
  // The same tag is added twice on purpose: the list must end with one entry for 256 that holds
  // the later value, 2. Two entries with one number would make the directory ambiguous.
  w.AddLong(256, 3);
  w.AddLong(256, 2);
  EXPECT_EQ(std::count_if(w.TagList().begin(), w.TagList().end(), [](auto& e) { return e.TagID == 256; }), 1);
  EXPECT_EQ(std::get<1>(w.TagList()[size_t(w.GetIdxOfTagID(256))].Values)[0], 2u);
  w.AddLong(257, 1);
  w.AddLong(278, 1);
  w.AddString(270, "ab");  // three bytes with the zero: inline
  // Each image is one row of two 4-byte floats, hence the length 8 in Data, and the size tags
  // above describe both images alike.
  const float first[2] = {1.5f, -2}, second[2] = {7, 8};
  w.Data = {{first, 8}, {second, 8}};
  const std::string path = Out("two.tif");
  w.WriteFile(path);

  const auto ifds = RawIFDs(path);
  // Each item of Data becomes a directory of its own, and the tags set once on the writer serve
  // both.
  ASSERT_EQ(ifds.size(), 2u);
  const TRawEntry* text = Find(ifds[0], 270);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Count, 3u);
  // The first character sits in the lowest byte: 0x61 and 0x62 give 0x6261, and the upper two
  // bytes, the closing zero among them, are zero.
  EXPECT_EQ(text->Value, uint32_t('a' | 'b' << 8));
  // 279 is the byte count of the strip and 273 its position. The position is compared with the
  // offset that the writer left in its own Data item while writing, so the second directory must
  // point at the second image.
  EXPECT_EQ(Find(ifds[0], 279)->Value, 8u);
  EXPECT_EQ(Find(ifds[1], 273)->Value, w.Data[1].Offset);
  const auto pages = ReadPages(path);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Pixels, (std::vector<float>{1.5f, -2}));
  EXPECT_EQ(pages[1].Pixels, (std::vector<float>{7, 8}));

  // Files that grow past 4 GiB are BigTIFF: the same tags and pages, 64-bit offsets.
  TTiffWriter big;
  big.SetBigTIFF(true);
  big.AddLong(256, 2);
  big.AddLong(257, 1);
  big.AddLong(278, 1);
  big.Data = {{first, 8}};
  big.WriteFile(Out("big.tif"));
  // In a little-endian file byte 2 is the low byte of the version: 43 here, against 42 for the
  // classic form. The pixels are read back by libtiff, as RawIFDs handles only the classic form.
  EXPECT_EQ(test::ReadBytes(Out("big.tif")).at(2), 43);
  EXPECT_EQ(ReadPages(Out("big.tif")).at(0).Pixels, (std::vector<float>{1.5f, -2}));

  TTiffWriter refused;
  // The folder does not exist. The writer does not create it but throws, and the exporter has to
  // turn such an exception into a message.
  EXPECT_THROW(refused.WriteHeader(Out("missing/x.tif")), std::runtime_error);
}

TEST(MultiTiffWriter, NamesTheFilesOfASet) {
  // Expected names per file count. A single file, or a count of 0, takes the template as it is,
  // and an empty template falls back to a default name. In a set the first file is the one for all
  // frames, so four files end at number 3.
  const struct {
    int32_t Files;
    const char* Template;
    std::vector<std::string> Names;
  } cases[] = {
      {1, "", {"NewTiff.ome.tif"}},
      {0, "a", {"a.ome.tif"}},
      {4, "scan", {"scan_all.ome.tif", "scan_1.ome.tif", "scan_2.ome.tif", "scan_3.ome.tif"}},
  };
  for (const auto& c : cases) {
    TMultiTiffWriter w(c.Files, c.Files, c.Template, nullptr);
    EXPECT_EQ(w.FileNames(), c.Names) << c.Template;
    EXPECT_EQ(w.GUIDs().size(), c.Names.size());
  }
  // Numbers are not padded with zeros, and the twelfth file has number 11 because the first one
  // bears no number.
  TMultiTiffWriter twelve(12, 12, "scan", nullptr);
  EXPECT_EQ(twelve.FileNames()[11], "scan_11.ome.tif");
  // Valid indices run from 0 to 11. Index 12, one past the end, is refused by the return value
  // instead of an exception.
  EXPECT_TRUE(twelve.ChangeFileName(1, "other.ome.tif"));
  EXPECT_FALSE(twelve.ChangeFileName(12, "x"));
  // The usual form has six decimals, which also hides the rounding of 0.116f. A large number such
  // as 123456789 changes to an exponent with eight significant digits, and a missing number is
  // spelled NaN, the way XML schema numbers want it.
  EXPECT_EQ(FormatOMEFixed(0.116f), "0.116000");
  EXPECT_EQ(FormatOMEFixed(10000), "10000.000000");
  EXPECT_EQ(FormatOMEFixed(std::nan("")), "NaN");
  EXPECT_EQ(FormatOMEFixed(123456789.0), "1.2345679E+08");
}

// --- one file -----------------------------------------------------------------------------

TEST_F(OMETiff, ThreeLayersWithAnEmptyOneGiveTwoFloatPages) {
  std::vector<std::unique_ptr<TImageLayer>> layers;
  layers.push_back(Layer(64, 32, 0.25f, "Intensity"));
  // The layer without data stands in the middle on purpose: it must vanish without a gap, so
  // layers 0 and 2 become pages 0 and 1 and channels 0 and 1.
  layers.push_back(Layer(0, 0, 0));
  layers.push_back(Layer(64, 32, -7, "Lifetime (ns)"));
  layers[0]->SetX0(-3);  // a negative position has no TIFF form: neither goes into the page
  layers[2]->SetX0(12.5f);
  // Only the integrated frame is filled and there are no numbered frames. The -1 passed to
  // SaveTIFF picks the integrated frame alone; the tests of sets pass -2.
  TExportFrames frames{Keep(std::move(layers)), {}};
  // SaveTIFF takes the name by reference and changes it to that of the file written, so it must be
  // a variable. Only the last extension is replaced, and the point in img.run stays.
  std::string fileName = Out("img.run.tif");
  TOME_Tiff_Exporter exporter(Obj);
  ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << exporter.LastError();
  EXPECT_EQ(fileName, Out("img.run.ome.tif"));
  const std::string path = fileName;  // the file written is the one named back
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".part"));

  const auto ifds = RawIFDs(path);
  ASSERT_EQ(ifds.size(), 2u);
  // A TIFF directory is sorted by tag number, so the list is compared in order. It is the second
  // page's, which has a valid position and thus 286 and 287; the first page lacks them.
  const std::vector<uint16_t> tags18 = {254, 256, 257, 258, 262, 270, 273, 277, 278,
                                        279, 282, 283, 286, 287, 296, 305, 306, 339};
  std::vector<uint16_t> second;
  for (const TRawEntry& e : ifds[1]) second.push_back(e.Tag);
  EXPECT_EQ(second, tags18);
  EXPECT_EQ(Find(ifds[0], 286), nullptr);
  // Rows per strip equals the height, so each picture is a single strip, as ReadPages expects. The
  // next two checks are the resolution unit, 3 for centimetre, and the sample format, 3 for
  // floating point.
  EXPECT_EQ(Find(ifds[0], 278)->Value, 32u);
  EXPECT_EQ(Find(ifds[0], 296)->Value, 3u);
  EXPECT_EQ(Find(ifds[0], 339)->Value, 3u);

  const auto pages = ReadPages(path);
  ASSERT_EQ(pages.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    // Page 1 comes from layer 2, because the empty layer 1 has no page.
    const TImageLayer& src = *frames.Integrated[p == 0 ? 0 : 2];
    ASSERT_EQ(pages[p].Width, 64u);
    ASSERT_EQ(pages[p].Height, 32u);
    // A sample of the pixels is enough: the steps 7 and 5 spread over rows and columns, and the
    // comparison turns the page's row order back into the layer's column order.
    for (uint32_t y = 0; y < 32; y += 7)
      for (uint32_t x = 0; x < 64; x += 5)
        ASSERT_EQ(pages[p].Pixels[y * 64 + x], src.Data()[x][y]) << x << "," << y;
    // Pixel sizes are in micrometres and a centimetre has 10000 of them, so 0.116 gives about
    // 86206.9. The tolerance takes up the rounding of the stored fraction.
    EXPECT_NEAR(pages[p].XResolution, 10000 / 0.116, 0.5);  // pixels per centimetre
  }
  // The position of 12.5 micrometres becomes 0.00125 centimetres.
  EXPECT_NEAR(pages[1].XPosition, 12.5e-4, 1e-9);  // centimetres

  pugi::xml_document doc;
  pugi::xml_node ome = OME(doc, pages[0].Description);
  // Both pages carry the same text, so a reader may take the metadata from either.
  EXPECT_EQ(pages[1].Description, pages[0].Description);
  pugi::xml_node pixels = ome.child("Image").child("Pixels");
  EXPECT_STREQ(pixels.attribute("DimensionOrder").value(), "XYCTZ");
  EXPECT_STREQ(pixels.attribute("SizeC").value(), "2");
  EXPECT_STREQ(pixels.attribute("PhysicalSizeX").value(), "0.116000");
  EXPECT_STREQ(ome.child("Image").attribute("Name").value(), "img.run");
  // The order matters as much as the count: the OME schema wants the channels first, then the
  // TiffData blocks, then the planes.
  const std::vector<std::string> names = {"Channel", "Channel", "TiffData", "Plane", "Plane"};
  EXPECT_EQ(ChildNames(pixels), names);
  // The unit in brackets is cut from the layer name Lifetime (ns) on its way to the channel name.
  EXPECT_STREQ(pixels.child("Channel").next_sibling("Channel").attribute("Name").value(), "Lifetime");
  // One block with a plane count of 2 covers both pages. It names this very file, so its UUID must
  // equal the one on the root element.
  pugi::xml_node td = pixels.child("TiffData");
  EXPECT_STREQ(td.attribute("PlaneCount").value(), "2");
  EXPECT_STREQ(td.child("UUID").text().get(), ome.attribute("UUID").value());
  EXPECT_STREQ(td.child("UUID").attribute("FileName").value(), "img.run.ome.tif");
  // The third layer is channel 1, since channels are counted over the layers that have data.
  EXPECT_STREQ(pixels.child("Plane").next_sibling("Plane").attribute("TheC").value(), "1");
  // The negative position that the TIFF tags cannot hold is still kept in the XML.
  EXPECT_STREQ(pixels.child("Plane").attribute("PositionX").value(), "-3.000000");
  // No parameters: no experiment and no screen; the microscope alone.
  EXPECT_EQ(ChildNames(ome), (std::vector<std::string>{"Instrument", "Image"}));

  // An independent reader checks the same file where it is installed; elsewhere the test ends with
  // the libtiff checks.
  if (fs::exists("/usr/lib/python3/dist-packages/tifffile")) {
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c",
             "import sys, tifffile; t = tifffile.TiffFile(sys.argv[1]); a = t.series[0].asarray();"
             " print(t.is_ome, a.shape, a.dtype, a[1, 31, 63], a[0, 2, 3])",
             QString::fromStdString(path)});
    // The limit is in milliseconds, ten minutes, generous enough for a slow interpreter start on a
    // loaded machine.
    ASSERT_TRUE(p.waitForFinished(600000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The axes are channel, row, column. Element 1, 31, 63 is 63 + 31000 - 7 = 31056 and element
    // 0, 2, 3 is 3 + 2000 + 0.25 = 2003.25, which shows channel order, orientation and float
    // precision at once.
    EXPECT_EQ(p.readAllStandardOutput().trimmed().toStdString(), "True (2, 32, 64) float32 31056.0 2003.25");
  }
}

TEST_F(OMETiff, LayerTable) {
  // Each row is one export of an integrated frame, with the expected page count, pixel size text
  // and name of the first channel.
  const struct {
    const char* Name;
    std::vector<int32_t> Widths;  // 0: a layer without data
    float PixRes;
    int32_t Pages;
    const char* PhysicalSize;
    const char* FirstChannel;
  } cases[] = {
      {"empty", {0, 0}, 0.1f, 0, "", ""},
      {"pixel size 0", {4}, 0, 1, "10000.000000", "Layer 0"},
      {"first valid layer 2", {0, 0, 4, 4}, 0.5f, 2, "0.500000", "Layer 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<TImageLayer>> layers;
    for (int32_t w : c.Widths) layers.push_back(Layer(w, 3, 1, "", c.PixRes));
    // Only the last case has four layers. Its last layer gets an undefined position to see how the
    // XML spells it.
    if (c.Widths.size() == 4) layers[3]->SetY0(std::nanf(""));
    TExportFrames frames{Keep(std::move(layers)), {}};
    // The page count differs from case to case and makes the file name unique, so a case cannot
    // read the file of an earlier one.
    std::string fileName = Out(std::string("t") + std::to_string(c.Pages) + ".tif");
    TOME_Tiff_Exporter exporter(nullptr);
    // A frame without any valid layer counts as a success too; it only yields no pages to read.
    ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << c.Name;
    const auto pages = ReadPages(fileName);
    ASSERT_EQ(int32_t(pages.size()), c.Pages) << c.Name;
    if (c.Pages == 0) continue;
    // A pixel size of 0 cannot be turned into a resolution, so 10000 micrometres stand in for it
    // and give 1 pixel per centimetre. The size 0.5 gives 20000.
    EXPECT_NEAR(pages[0].XResolution, 10000 / (c.PixRes == 0 ? 10000 : c.PixRes), 1e-3) << c.Name;
    pugi::xml_document doc;
    pugi::xml_node ome = OME(doc, pages[0].Description);
    pugi::xml_node pixels = ome.child("Image").child("Pixels");
    EXPECT_STREQ(pixels.attribute("PhysicalSizeX").value(), c.PhysicalSize) << c.Name;
    // The identifier is numbered over the valid layers and starts at 0, while the default name
    // keeps the place in the frame: the third layer becomes Channel:0:0 with the name Layer 2.
    EXPECT_STREQ(pixels.child("Channel").attribute("ID").value(), "Channel:0:0") << c.Name;
    EXPECT_STREQ(pixels.child("Channel").attribute("Name").value(), c.FirstChannel) << c.Name;
    EXPECT_STREQ(pixels.child("Plane").attribute("TheC").value(), "0") << c.Name;
    EXPECT_EQ(pixels.child("TiffData").attribute("PlaneCount").as_int(), c.Pages) << c.Name;
    // Without a data object the template's empty sections go.
    EXPECT_EQ(ChildNames(ome), std::vector<std::string>{"Image"}) << c.Name;
    if (c.Pages == 2) {
      // The undefined position has to be written exactly as NaN. The next check makes sure that
      // the upper-case spelling, which a schema number does not allow, appears nowhere as a value.
      EXPECT_STREQ(pixels.child("Plane").next_sibling("Plane").attribute("PositionY").value(), "NaN");
      EXPECT_EQ(pages[1].Description.find("\"NAN\""), std::string::npos);
    }
  }
}

// --- sets of files ------------------------------------------------------------------------

// What tifffile makes of each file: the set's series as it assembles it, warnings included.
struct TTiffFileView {
  std::string Axes;
  std::vector<int> Shape;
  QJsonArray Values;  // C order, null for NaN
  std::vector<std::string> Channels;  // the names its OME-XML gives, "(none)" for none
  std::vector<std::string> Warnings;
};

// Runs the reader script once for all paths and turns the JSON array it prints into one view per
// element. A failed run or unreadable output is noted as a test failure or leaves the list empty;
// being a function with a result, it cannot use the ASSERT macros.
std::vector<TTiffFileView> ReadWithTifffile(const std::vector<std::string>& paths) {
  // The script is found from the source folder set at build time, so the test does not depend on
  // the working directory.
  QStringList args{QString(VSK_SOURCE_DIR) + "/tests/export/ometiff_read.py"};
  for (const std::string& p : paths) args << QString::fromStdString(p);
  QProcess p;
  p.start("/usr/bin/python3", args);
  EXPECT_TRUE(p.waitForFinished(600000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::vector<TTiffFileView> views;
  for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
    const QJsonObject o = v.toObject();
    TTiffFileView& view = views.emplace_back();
    view.Axes = o.value("axes").toString().toStdString();
    for (const QJsonValue& d : o.value("shape").toArray()) view.Shape.push_back(d.toInt());
    view.Values = o.value("values").toArray();
    for (const QJsonValue& w : o.value("warnings").toArray())
      view.Warnings.push_back(w.toString().toStdString());
    // A channel without a name arrives as something other than a string and is stored as (none),
    // so a nameless channel cannot be confused with a channel left out.
    for (const QJsonValue& c : o.value("channels").toArray())
      view.Channels.push_back(c.isString() ? c.toString().toStdString() : "(none)");
  }
  return views;
}

// Looks for the package where the system's own python3, the interpreter started above, would load
// it from.
bool HaveTifffile() {
  return fs::exists("/usr/lib/python3/dist-packages/tifffile");
}

// The integrated frame holds one layer, each numbered frame two: every file of the set still
// describes the same 2 channels x 4 time points, the integrated file's second channel is NaN;
// every file names the set's channels alike, after the frames that hold both.
TEST_F(OMETiff, ASetOfThreeFramesWritesFourFilesThatNameEachOther) {
  // The layers name a photon file the catalog does not hold: a time series.
  const std::string raw = GUIDToString(NewGUID());
  TExportFrames frames;
  // The vector is filled by push_back in a lambda because an initializer list copies its elements
  // and a unique_ptr cannot be copied.
  frames.Integrated = Keep([&] {
    std::vector<std::unique_ptr<TImageLayer>> l;
    l.push_back(Layer(8, 4, 0, "Sum"));
    l[0]->SetRawDataGUID(raw);
    return l;
  }());
  // Frame f has the bases f and f + 0.5, so each plane of the set has values of its own and a
  // swapped file or channel shows up.
  for (int f = 0; f < 3; ++f) {
    std::vector<std::unique_ptr<TImageLayer>> l;
    l.push_back(Layer(8, 4, float(f), "Intensity"));
    l.push_back(Layer(8, 4, float(f) + 0.5f, "Lifetime"));
    l[0]->SetRawDataGUID(raw);
    frames.Frames.push_back(Keep(std::move(l)));
  }
  std::vector<std::pair<int32_t, int32_t>> steps;
  // One identifier per file, the integrated frame's first. SaveTIFF gets the list by pointer and
  // replaces the blank in the first entry, as checked below, because the text ends up in an XML
  // identifier.
  std::vector<std::string> ids = {"all frames", "a", "b", "c"};
  std::string fileName = Out("sample.tif");
  TOME_Tiff_Exporter exporter(Obj);
  ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -2, &ids, [&](int32_t i, int32_t n) {
    steps.push_back({i, n});
  }));
  // For a set the name passed in comes back unchanged. It is only the stem for the four names
  // listed below.
  EXPECT_EQ(fileName, Out("sample.tif"));
  EXPECT_EQ(ids[0], "all_frames");
  // The progress callback runs from 0 to 3 with a total of 3: one call per file, the integrated
  // one being step 0.
  EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  const char* files[] = {"sample_all.ome.tif", "sample_1.ome.tif", "sample_2.ome.tif", "sample_3.ome.tif"};
  std::vector<std::string> uuids;
  std::string pixelsOfTheSet;
  for (int j = 0; j < 4; ++j) {
    const auto pages = ReadPages(Out(files[j]));
    // Even the integrated file has two pages. Its frame has one layer, and the second page fills
    // the gap so that every file has the plane count the set declares.
    ASSERT_EQ(pages.size(), 2u) << files[j];
    if (j == 0) {
      // Row 2, column 3 of a page 8 wide is index 19, and the value there is 3 + 2000 with base 0.
      EXPECT_EQ(pages[0].Pixels[2 * 8 + 3], 2003.0f);
      for (float v : pages[1].Pixels) ASSERT_TRUE(std::isnan(v));  // the missing layer
    } else {
      // File j holds frame j - 1. For the last file this gives 2003 + 2 + 0.5 = 2005.5.
      EXPECT_EQ(pages[1].Pixels[2 * 8 + 3], 2003.0f + float(j - 1) + 0.5f);
    }
    pugi::xml_document doc;
    pugi::xml_node ome = OME(doc, pages[0].Description);
    // Kept for the check after the loop, where the references in one file are compared with the
    // identifiers that the files really bear.
    uuids.push_back(ome.attribute("UUID").value());
    pugi::xml_node pixels = ome.child("Image").child("Pixels");
    EXPECT_STREQ(ome.child("Image").attribute("Name").value(), "sample");
    // The image identifier is built from the changed entry, all_frames for the first file, and not
    // from the text with the blank.
    EXPECT_EQ(std::string(ome.child("Image").attribute("ID").value()), "Image:FrameIdx_" + ids[size_t(j)]);
    int tiffData = 0;
    // Every file lists all four files, one block each, in the order of the set. The position along
    // T equals the index of the file, so the integrated frame is time point 0.
    for (pugi::xml_node td : pixels.children("TiffData")) {
      EXPECT_STREQ(td.child("UUID").attribute("FileName").value(), files[tiffData]);
      EXPECT_EQ(td.attribute("PlaneCount").as_int(), 2);
      EXPECT_EQ(td.attribute("FirstT").as_int(), tiffData);
      ++tiffData;
    }
    EXPECT_EQ(tiffData, 4);
    EXPECT_STREQ(pixels.attribute("SizeZ").value(), "1");
    EXPECT_STREQ(pixels.attribute("SizeT").value(), "4");
    EXPECT_STREQ(pixels.attribute("SizeC").value(), "2");
    int planes = 0;
    // In contrast to the blocks above, the planes describe only the file's own pages: all have
    // TheT equal to j. The counter can be raised inside the macro because EXPECT_EQ evaluates its
    // arguments once.
    for (pugi::xml_node plane : pixels.children("Plane")) {
      EXPECT_EQ(plane.attribute("TheT").as_int(), j);
      EXPECT_EQ(plane.attribute("TheC").as_int(), planes++);
    }
    EXPECT_EQ(planes, 2);
    // Sizes, channels and the page map are the same text in every file.
    std::ostringstream shared;
    // The shared parts are joined into one text and compared with that of the first file. Raw
    // printing leaves out indentation, so only content can make a difference.
    for (const char* attr : {"SizeX", "SizeY", "SizeC", "SizeT", "SizeZ", "DimensionOrder"})
      shared << pixels.attribute(attr).value() << " ";
    for (pugi::xml_node td : pixels.children("TiffData")) td.print(shared, "", pugi::format_raw);
    for (pugi::xml_node c : pixels.children("Channel")) c.print(shared, "", pugi::format_raw);
    if (j == 0) pixelsOfTheSet = shared.str();
    EXPECT_EQ(shared.str(), pixelsOfTheSet) << files[j];
    // The integrated file must name Lifetime as well, although its own frame has no such layer;
    // the name comes from the numbered frames.
    std::vector<std::string> names;
    for (pugi::xml_node c : pixels.children("Channel"))
      names.push_back(c.attribute("Name") ? c.attribute("Name").value() : "(none)");
    EXPECT_EQ(names, (std::vector<std::string>{"Intensity", "Lifetime"})) << files[j];
  }
  pugi::xml_document doc;
  // One file from the middle of the set is enough here, since the loop has shown that the blocks
  // are alike in all. The pages are a temporary, which is fine as load_string parses a copy of the
  // text.
  pugi::xml_node pixels = OME(doc, ReadPages(Out(files[2]))[0].Description).child("Image").child("Pixels");
  int j = 0;
  for (pugi::xml_node td : pixels.children("TiffData"))
    EXPECT_EQ(td.child("UUID").text().get(), uuids[size_t(j++)]);

  // The skip leaves the test at this point, so it stands after the checks that need only libtiff.
  if (!HaveTifffile()) GTEST_SKIP() << "tifffile is not installed";
  std::vector<std::string> paths;
  for (const char* f : files) paths.push_back(Out(f));
  const std::vector<TTiffFileView> views = ReadWithTifffile(paths);
  ASSERT_EQ(views.size(), 4u);
  for (size_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(files[v]);
    const TTiffFileView& view = views[v];
    // The text after the macro is evaluated only on failure, so front() is never called on an
    // empty list.
    EXPECT_TRUE(view.Warnings.empty()) << view.Warnings.front();
    EXPECT_EQ(view.Axes, "TCYX");
    EXPECT_EQ(view.Channels, (std::vector<std::string>{"Intensity", "Lifetime"}));
    ASSERT_EQ(view.Shape, (std::vector<int>{4, 2, 4, 8}));
    ASSERT_EQ(view.Values.size(), 4 * 2 * 4 * 8);
    for (int t = 0; t < 4; ++t)
      for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 8; ++x) {
            // The flat index runs over time, channel, row and column. For t 1, c 1, y 2, x 3 it is
            // ((2 + 1) * 4 + 2) * 8 + 3 = 115, where the first numbered frame's second layer has
            // 2003.5.
            const QJsonValue got = view.Values.at(((t * 2 + c) * 4 + y) * 8 + x);
            // Time 0 is the integrated frame with base 0; time t is numbered frame t - 1, and its
            // second channel is half a unit higher.
            const double base = t == 0 ? 0 : (t - 1) + (c == 1 ? 0.5 : 0);
            if (t == 0 && c == 1)
              ASSERT_TRUE(got.isNull()) << t << " " << c;
            else
              ASSERT_EQ(got.toDouble(), x + 1000.0 * y + base) << t << " " << c << " " << y << " " << x;
          }
  }
}

// Sets whose frames differ in their layers, either way round, or not at all, or whose integrated
// frame has none: every file says the same channel count, and a reader of any file gets each
// plane, NaN where a frame lacks a layer.
TEST_F(OMETiff, EveryFileOfASetReadsAsTheWholeSet) {
  // The layer counts of the integrated frame and of each numbered frame cover both directions of a
  // gap, no gap, and an integrated frame with no layer to take a picture size from.
  const struct {
    const char* Name;
    int IntegratedLayers, FrameLayers;
  } cases[] = {{"FewerInTheIntegratedFrame", 1, 3},
               {"FewerInTheFrames", 2, 1},
               {"TheSameEverywhere", 2, 2},
               {"NoneInTheIntegratedFrame", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TExportFrames frames;
    // Pass -1 builds the integrated frame and the others the numbered ones. Layer k of time t = f
    // + 1 gets the base 100 t + 10 k, so a value names its time and its channel.
    for (int f = -1; f < 2; ++f) {
      std::vector<std::unique_ptr<TImageLayer>> l;
      for (int k = 0; k < (f < 0 ? c.IntegratedLayers : c.FrameLayers); ++k)
        l.push_back(Layer(6, 3, float(100 * (f + 1) + 10 * k), "L" + std::to_string(k)));
      (f < 0 ? frames.Integrated : frames.Frames.emplace_back()) = Keep(std::move(l));
    }
    // All cases write files of the same names, so each gets a folder of its own.
    const std::string folder = Out(c.Name);
    fs::create_directory(folder);
    std::string fileName = folder + "/s.tif";
    TOME_Tiff_Exporter exporter(nullptr);
    ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -2)) << exporter.LastError();
    // The larger of the two layer counts is the channel count of the set, and every file is filled
    // up to it.
    const int channels = std::max(c.IntegratedLayers, c.FrameLayers);
    std::vector<std::string> paths;
    for (const char* f : {"s_all.ome.tif", "s_1.ome.tif", "s_2.ome.tif"}) {
      paths.push_back(folder + "/" + f);
      const auto pages = ReadPages(paths.back());
      ASSERT_EQ(int(pages.size()), channels) << f;
      pugi::xml_document doc;
      pugi::xml_node pixels = OME(doc, pages[0].Description).child("Image").child("Pixels");
      EXPECT_EQ(pixels.attribute("SizeC").as_int(), channels) << f;
      for (pugi::xml_node td : pixels.children("TiffData"))
        EXPECT_EQ(td.attribute("PlaneCount").as_int(), channels);
    }
    // Continues instead of skipping, so the remaining cases still get their checks by libtiff.
    if (!HaveTifffile()) continue;
    for (const TTiffFileView& view : ReadWithTifffile(paths)) {
      EXPECT_TRUE(view.Warnings.empty()) << view.Warnings.front();
      ASSERT_EQ(view.Shape, (std::vector<int>{3, channels, 3, 6}));
      for (int t = 0; t < 3; ++t)
        for (int k = 0; k < channels; ++k) {
          // The last pixel of each plane is tested, as it moves with any error in size or order.
          // With 3 channels, t 1 and k 2 give index 107 and the value 5 + 2000 + 100 + 20 = 2125.
          const QJsonValue got = view.Values.at(((t * channels + k) * 3 + 2) * 6 + 5);  // x 5, y 2
          if (k < (t == 0 ? c.IntegratedLayers : c.FrameLayers))
            EXPECT_EQ(got.toDouble(), 5 + 2000.0 + 100 * t + 10 * k) << t << " " << k;
          else
            EXPECT_TRUE(got.isNull()) << t << " " << k;
        }
    }
  }
}

// A set whose frames come from a z stack: the photon file in the catalog says so.
TEST_F(OMETiff, AZStackSetCountsItsFilesAsZPositions) {
  // The loader is put in place for this test and taken out again right after the export, so that
  // other tests do not run with it.
  test::UseHeaderSDVRLoader();
  const std::string sdvr = Catalog->BaseFolder() + "stack.sdvr";
  // Two header entries make the file a z series: a SeriesDimension of 1 and a first SeriesIdent of
  // ImgHdr_Z0. There are no other contents to speak of, as the export needs only the header.
  test::WriteSDVRFile(sdvr, {},
                      {{"SeriesDimension", -1, int64_t{1}}, {"SeriesIdent", 0, std::string("ImgHdr_Z0")}});
  TVMRSDVRFile* raw = Catalog->NewObject<TVMRSDVRFile>();
  raw->AttachFile(sdvr);
  // The exporter gets from a layer to the photon file by the GUID, so this lookup has to work
  // before the sizes below can mean anything.
  ASSERT_EQ(Catalog->GetVMRObjectAs<TVMRSDVRFile>(raw->GUID()), raw);
  TExportFrames frames;
  for (int f = -1; f < 3; ++f) {
    std::vector<std::unique_ptr<TImageLayer>> l;
    l.push_back(Layer(8, 4, float(f), "Intensity"));
    // This link decides the axis: the same set without a known photon file would count its files
    // as time points.
    l[0]->SetRawDataGUID(GUIDToString(raw->GUID()));
    (f < 0 ? frames.Integrated : frames.Frames.emplace_back()) = Keep(std::move(l));
  }
  std::string fileName = Out("z.tif");
  TOME_Tiff_Exporter exporter(raw);
  ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -2)) << exporter.LastError();
  test::DropSDVRLoader();
  const char* files[] = {"z_all.ome.tif", "z_1.ome.tif", "z_2.ome.tif", "z_3.ome.tif"};
  for (int j = 0; j < 4; ++j) {
    pugi::xml_document doc;
    pugi::xml_node pixels =
        OME(doc, ReadPages(Out(files[j])).at(0).Description).child("Image").child("Pixels");
    // The integrated file and three frames make 4 positions along Z, and T stays at 1. In the
    // planes and the blocks TheZ and FirstZ take the place of the time index.
    EXPECT_STREQ(pixels.attribute("SizeZ").value(), "4") << files[j];
    EXPECT_STREQ(pixels.attribute("SizeT").value(), "1") << files[j];
    EXPECT_EQ(pixels.child("Plane").attribute("TheZ").as_int(), j) << files[j];
    int k = 0;
    for (pugi::xml_node td : pixels.children("TiffData")) EXPECT_EQ(td.attribute("FirstZ").as_int(), k++);
    EXPECT_EQ(k, 4);
  }
}

TEST(MultiTiffWriter, ZSeriesFromTheRawFile) {
  // No fixture here, so the test registers the classes, turns off catalog writing and makes its
  // own folder and catalog.
  test::RegisterTestClasses();
  SetCatalogWriting(false);
  test::TTempFolder folder;
  TVMRCatalog* catalog = NewVMRCatalog(folder.File("m"));
  ASSERT_NE(catalog, nullptr);
  TVMRObject* a = catalog->NewObject<TVMRObject>();
  // A missing object and an object without series entries both mean no z series, without an error.
  EXPECT_FALSE(TMultiTiffWriter::CheckZSeries(nullptr));
  EXPECT_FALSE(TMultiTiffWriter::CheckZSeries(a));
  // The presence of the entry is what counts; its value here is 0 and the answer is still true.
  a->SetParameter("ImgHdr_StackDesc", -1, htInt8, int64_t{0});
  EXPECT_TRUE(TMultiTiffWriter::CheckZSeries(a));
  TVMRObject* b = catalog->NewObject<TVMRObject>();
  b->SetParameter("SeriesDimension", -1, htInt8, int64_t{1});
  // The same pair of entries as in the z stack test but with a small z: the comparison heeds case,
  // so this is not a z series.
  b->SetParameter("SeriesIdent", 0, htAnsiString, std::string("ImgHdr_z0"));
  EXPECT_FALSE(TMultiTiffWriter::CheckZSeries(b));
  TMultiTiffWriter w(1, 1, "x", nullptr);
  EXPECT_EQ(w.GetSDVRFromGUIDStr(GUIDToString(a->GUID())), nullptr);  // no catalog
  w.SetVMRCatalog(catalog);
  // The lookup returns null in three steps: without a catalog, for an object of another class and
  // for a text that is no GUID. None of them throws.
  EXPECT_EQ(w.GetSDVRFromGUIDStr(GUIDToString(a->GUID())), nullptr);  // not a photon file
  EXPECT_EQ(w.GetSDVRFromGUIDStr("no guid"), nullptr);
  // Undoes NewVMRCatalog, which no fixture does for this test.
  ForgetVMRCatalog(catalog);
}

// --- metadata -----------------------------------------------------------------------------

// The device state of the simulated instrument as it is stored with a measurement.
constexpr const char* kDevices = R"(<?xml version="1.0"?>
<DVAutomationValues Version="1.0">
  <Device Name="TransIllumination" DBDeviceName="Lamp"><Field DBFieldName="BRIGHTNESS" Value="0.5"/></Device>
  <Device Name="VUXD" DBDeviceName="VUX-D 4"><Field DBFieldName="Frequency" Value="40000000"/>
    <Field DBFieldName="Mode" Value="3"/></Device>
  <Device Name="LaserHead1" DBDeviceName="LDH" Model="LDH 485">
    <Field DBFieldName="OutputEnabled" Value="true"/><Field DBFieldName="Wavelength" Value="485"/>
    <Field DBFieldName="Intensity" Value="25" ValueString="25 mW"/></Device>
  <Device Name="LaserHead2" DBDeviceName="LDH"><Field DBFieldName="OutputEnabled" Value="true"/>
    <Field DBFieldName="Intensity" ValueString="3.5"/><Field DBFieldName="CW" Value="true"/></Device>
  <Device Name="LaserHead3" DBDeviceName="LDH"><Field DBFieldName="OutputEnabled" Value="false"/></Device>
  <Device Name="EpiIllumination" DBDeviceName="LED"><Field DBFieldName="Enabled" Value="false"/>
    <Field DBFieldName="Intensity1" Value="40"/></Device>
  <Device Name="Detector1" DBDeviceName="HPD"><Field DBFieldName="Wavelength" Value="520"/></Device>
  <Device Name="Detector2" DBDeviceName="SPAD"/>
  <Device Name="Objective" DBDeviceName="Turret"><Field DBFieldName="Position" ValueString="UPLSAPO 60x W"/></Device>
  <Device Name="Pinhole" DBDeviceName="PH"><Field DBFieldName="Position" ValueString="50 µm"/></Device>
  <Device Name="AttenuatorA" DBDeviceName="Att"><Field DBFieldName="Position" Value="150"/></Device>
  <Device Name="FilterWheel1" DBDeviceName="Wheel"><Field DBFieldName="Position" ValueString="520/35"/></Device>
  <Device Name="Dichroic" DBDeviceName="Beamsplitter 1"><Field DBFieldName="Position" ValueString="405/488"/></Device>
  <Device Name="Dichroic2" DBDeviceName="beamsplitter 2"/>
</DVAutomationValues>)";

// Microscope settings as pairs of name and value. The tests below find them again as the
// microscope model, the lens aperture, the detector integration and entries of the map annotation.
constexpr const char* kNIS = R"(<?xml version="1.0"?>
<NIS Ident="NISMetadata"><E Name="MicroscopeType" Value="Ti2"/><E Name="Magnification" Value="60"/>
<E Name="NA" Value="1.2"/><E Name="TimeChannels" Value="4096"/><E Name="Zoom" Value="2"/>
<E Name="FrameAccumulation" Value="5"/></NIS>)";

// Adds a one-page export to the fixture, so a test sets header parameters, calls Export and looks
// at the XML.
class OMEMetadata : public OMETiff {
 protected:
  // Returns the description of the first page, or an empty text when there is no page. The outcome
  // goes into Ok and Error, which are valid only after the call.
  std::string Export() {
    std::vector<std::unique_ptr<TImageLayer>> l;
    l.push_back(Layer(4, 2, 0, "Intensity"));
    TExportFrames frames{Keep(std::move(l)), {}};
    std::string fileName = Out("meta.tif");
    TOME_Tiff_Exporter exporter(Obj);
    Ok = exporter.SaveTIFF(fileName, frames, -1);
    Error = exporter.LastError();
    const auto pages = ReadPages(fileName);
    return pages.empty() ? std::string() : pages[0].Description;
  }
  // An index of -1 stands for an entry without an index; numbered entries such as Detector start
  // at 0.
  void Param(const char* ident, int32_t idx, THeaderTypes t, const TVarValue& v) {
    Obj->SetParameter(ident, idx, t, v);
  }
  bool Ok = false;
  std::string Error;
};

TEST_F(OMEMetadata, DeviceStateFillsTheInstrument) {
  Param("MeasurementType", -1, htAnsiString, std::string("FLIM"));
  Param("ChromophoreCount", -1, htInt8, int64_t{2});
  Param("Chromophore", 0, htAnsiString, std::string("Atto488"));
  Param("Chromophore", 1, htAnsiString, std::string("Atto655"));
  Param("Detector", 0, htAnsiString, std::string("PMA Hybrid 40 (HPD)"));
  Param("Detector", 1, htAnsiString, std::string("SPAD"));
  Param("File_CreatingTime", -1, htFloat8, EncodeDateTime(2024, 5, 17, 14, 3, 59, 123));
  Param("VMRDevice", -1, htAnsiString, std::string(kDevices));
  pugi::xml_document doc;
  pugi::xml_node ome = OME(doc, Export());
  ASSERT_TRUE(Ok) << Error;
  // Each section appears because a parameter filled it. The schema fixes their order, so the list
  // is compared as a sequence.
  EXPECT_EQ(ChildNames(ome), (std::vector<std::string>{"Experiment", "Screen", "Instrument", "Image"}));
  EXPECT_STREQ(ome.child("Experiment").child("Description").text().get(), "FLIM");
  // The two chromophores are joined with a semicolon into a single reagent; ChromophoreCount tells
  // how many indexed entries to expect.
  EXPECT_STREQ(ome.child("Screen").child("Reagent").attribute("Name").value(), "Atto488;Atto655");
  pugi::xml_node image = ome.child("Image");
  EXPECT_EQ(ChildNames(image), (std::vector<std::string>{"AcquisitionDate", "Description", "Pixels"}));
  // The first 23 characters reach to the milliseconds. What follows is not compared, so the test
  // does not hang on the time zone of the machine.
  EXPECT_EQ(std::string(image.child("AcquisitionDate").text().get()).substr(0, 23),
            "2024-05-17T14:03:59.123");
  EXPECT_EQ(std::string(image.child("Description").text().get()),
            "Analysis GUID: " + GUIDToString(Obj->GUID()) + "\n");

  pugi::xml_node instrument = ome.child("Instrument");
  // Three lasers are the driver and the two heads that are switched on; head 3 is off and left
  // out. The pinhole has no element here, as it belongs to a channel.
  const std::vector<std::string> order = {"Microscope", "GenericExcitationSource",
                                          "Laser",      "Laser",
                                          "Laser",      "LightEmittingDiode",
                                          "Detector",   "Detector",
                                          "Objective",  "Filter",
                                          "Filter",     "Dichroic",
                                          "Dichroic"};
  EXPECT_EQ(ChildNames(instrument), order);
  // The map holds node handles into doc. Absence is tested with count(), because the index
  // operator would insert an empty node and make a later count true.
  std::map<std::string, pugi::xml_node> byID;
  for (pugi::xml_node c : instrument.children()) byID[c.attribute("ID").value()] = c;
  EXPECT_STREQ(byID["LightSource:Tungsten/Halogen_Transmission_Lamp"].attribute("Power").value(), "0.5");
  EXPECT_STREQ(byID["LightSource:Laser_Driver"].attribute("Model").value(), "VUX-D 4");
  pugi::xml_node head1 = byID["LightSource:LaserHead1"];
  // The model comes from the Model attribute with its blank replaced, while the driver above keeps
  // the blank of its device name.
  EXPECT_STREQ(head1.attribute("Model").value(), "LDH_485");
  // A head has no frequency of its own in the device state; the value is that of the driver, VUXD.
  EXPECT_STREQ(head1.attribute("RepetitionRate").value(), "40000000");
  EXPECT_STREQ(head1.attribute("Wavelength").value(), "485");
  EXPECT_STREQ(head1.attribute("Power").value(), "25");
  // The unit is read from the text 25 mW. Head 2 gives only 3.5 and falls back to microwatts,
  // written below as the two UTF-8 bytes of the micro sign.
  EXPECT_STREQ(head1.attribute("PowerUnit").value(), "mW");
  EXPECT_STREQ(head1.attribute("Pulse").value(), "Other");  // driver mode 3
  pugi::xml_node head2 = byID["LightSource:LaserHead2"];
  EXPECT_STREQ(head2.attribute("PowerUnit").value(), "\xC2\xB5W");
  // The CW field of the head takes precedence over the driver's mode, which gives head 1 the pulse
  // type Other.
  EXPECT_STREQ(head2.attribute("Pulse").value(), "CW");
  EXPECT_FALSE(byID.count("LightSource:LaserHead3"));
  // A disabled lamp stays in the list with the power 0, even though its intensity field says 40.
  // This differs from a laser head, which is dropped.
  EXPECT_STREQ(byID["LightSource:EpiIllumination_LED"].attribute("Power").value(), "0");
  EXPECT_STREQ(byID["Detector:Detector1"].attribute("Type").value(), "PMT");
  EXPECT_STREQ(byID["Detector:Detector2"].attribute("Type").value(), "APD");
  EXPECT_STREQ(byID["Objective:0"].attribute("Model").value(), "UPLSAPO 60x W");
  EXPECT_STREQ(byID["Filter:AttenuatorLaserHeadA"].attribute("Type").value(), "NeutralDensity");
  EXPECT_STREQ(byID["Filter:FilterWheel1"].attribute("FilterWheel").value(), "Wheel");
  // The model is the text of the position field. The second dichroic has no such field, so its
  // element exists without a Model attribute, as the next checks show.
  EXPECT_STREQ(byID["Dichroic:EmissionDichroic_1"].attribute("Model").value(), "405/488");
  EXPECT_TRUE(byID.count("Dichroic:EmissionDichroic_2"));
  EXPECT_FALSE(byID.count("Dichroic:EmissionDichroic_2") &&
               byID["Dichroic:EmissionDichroic_2"].attribute("Model"));
  EXPECT_FALSE(ome.child("StructuredAnnotations"));  // an annotation without device state
}

TEST_F(OMEMetadata, NISAnnotationAdjustsChannelsAndAddsThreeAnnotations) {
  Param("VMRDevice", -1, htAnsiString, std::string(kDevices));
  Param("StructuredAnnotation", -1, htAnsiString, std::string(kNIS));
  // The pixel counts of the picture go into the long annotation as their product: 512 * 256 =
  // 131072.
  Param("ImgHdr_PixX", -1, htInt8, int64_t{512});
  Param("ImgHdr_PixY", -1, htInt8, int64_t{256});
  Param("TTResult_SyncRate", -1, htFloat8, 4e7);
  pugi::xml_document doc;
  pugi::xml_node ome = OME(doc, Export());
  ASSERT_TRUE(Ok) << Error;
  pugi::xml_node instrument = ome.child("Instrument");
  EXPECT_STREQ(instrument.child("Microscope").attribute("Manufacturer").value(), "Nikon");
  EXPECT_STREQ(instrument.child("Microscope").attribute("Model").value(), "Ti2");
  EXPECT_FALSE(instrument.child("Objective").attribute("Manufacturer"));
  EXPECT_STREQ(instrument.child("Objective").attribute("LensNA").value(), "1.2");
  EXPECT_STREQ(instrument.child("Detector").attribute("Manufacturer").value(), "Dravelund");
  for (pugi::xml_node laser : instrument.children("Laser"))
    EXPECT_STREQ(laser.attribute("RepetitionRate").value(), "40000000");
  // The first dichroic has a model and stays; the one without a model further on stays too.
  EXPECT_STREQ(instrument.child("Dichroic").attribute("ID").value(), "Dichroic:EmissionDichroic_1");

  pugi::xml_node channel = ome.child("Image").child("Pixels").child("Channel");
  // Without the annotation a channel has no such children; their order is again that of the
  // schema.
  EXPECT_EQ(ChildNames(channel),
            (std::vector<std::string>{"LightSourceSettings", "DetectorSettings", "LightPath"}));
  // The number is taken from the text 50 µm. The two wavelengths below belong to Detector1 and
  // LaserHead1, the first of their kind.
  EXPECT_STREQ(channel.attribute("PinholeSize").value(), "50");
  EXPECT_STREQ(channel.attribute("EmissionWavelength").value(), "520");
  EXPECT_STREQ(channel.attribute("ExcitationWavelength").value(), "485");
  // The channel colour follows from the emission wavelength. It is packed with red in the top byte
  // and an opaque 255 in the lowest, then read as a signed number, so strong reds come out
  // negative.
  const TColor c = WLtoColor(520);
  EXPECT_EQ(channel.attribute("Color").as_int(),
            int32_t(uint32_t(GetRValue(c)) << 24 | uint32_t(GetGValue(c)) << 16 |
                    uint32_t(GetBValue(c)) << 8 | 255));
  pugi::xml_node lss = channel.child("LightSourceSettings");
  EXPECT_STREQ(lss.attribute("ID").value(), "LightSource:LaserHead1");
  EXPECT_STREQ(lss.attribute("Attenuation").value(), "1");  // 150 % is the whole beam
  pugi::xml_node ds = channel.child("DetectorSettings");
  EXPECT_STREQ(ds.attribute("ID").value(), "Detector:Detector1");
  EXPECT_STREQ(ds.attribute("ReadOutRate").value(), "40000000");
  // Five is the FrameAccumulation of the microscope settings.
  EXPECT_STREQ(ds.attribute("Integration").value(), "5");

  pugi::xml_node sa = ome.child("StructuredAnnotations");
  EXPECT_EQ(ChildNames(sa),
            (std::vector<std::string>{"CommentAnnotation", "MapAnnotation", "LongAnnotation"}));
  EXPECT_EQ(ChildNames(ome).back(), "StructuredAnnotations");
  EXPECT_STREQ(sa.child("LongAnnotation").child("Value").text().get(), "131072");
  std::map<std::string, std::string> m;
  for (pugi::xml_node e : sa.child("MapAnnotation").child("Value").children("M"))
    m[e.attribute("K").value()] = e.text().get();
  EXPECT_EQ(m["iTimeChannels"], "4096");
  // The settings do not mention this entry and it is written as 0, whereas dCommonAMOTIntensity,
  // also not mentioned, is left out of the map altogether.
  EXPECT_EQ(m["iBidirectional"], "0");
  EXPECT_EQ(m["dZoom"], "2");
  EXPECT_FALSE(m.count("dCommonAMOTIntensity"));
}

TEST_F(OMEMetadata, NISWithoutLaserHeadsLeavesTheLightSourceSettingsOut) {
  // A device state with bare names: no laser head, no pinhole and no wavelengths. It shows which
  // parts of a channel are left out and which get a default.
  Param("VMRDevice", -1, htAnsiString,
        std::string(
            "<D><Device Name=\"Detector1\"/><Device Name=\"NISFilterWheel\"/><Device Name=\"FilterWheel2\"/>"
            "<Device Name=\"Dichroic\" DBDeviceName=\"Mirror\"/></D>"));
  Param("StructuredAnnotation", -1, htAnsiString, std::string(kNIS));
  pugi::xml_document doc;
  pugi::xml_node ome = OME(doc, Export());
  ASSERT_TRUE(Ok) << Error;
  pugi::xml_node channel = ome.child("Image").child("Pixels").child("Channel");
  EXPECT_FALSE(channel.child("LightSourceSettings"));  // "LightSource:0" names no source
  EXPECT_FALSE(channel.attribute("PinholeSize"));
  // Without an emission wavelength the colour is white: all four bytes are 255, which is -1 as a
  // signed number.
  EXPECT_EQ(channel.attribute("Color").as_int(), -1);
  EXPECT_STREQ(channel.child("DetectorSettings").attribute("ReadOutRate").value(), "0");
  EXPECT_EQ(ChildNames(ome.child("Instrument")),
            (std::vector<std::string>{"Microscope", "Detector", "Objective", "Filter"}));
  // The microscope software's own filters and a dichroic without a model go.
  EXPECT_STREQ(ome.child("Instrument").child("Filter").attribute("ID").value(), "Filter:FilterWheel2");
}

TEST_F(OMEMetadata, BrokenInputFailsTheExportWithItsReason) {
  // Three kinds of bad input: XML that breaks off in the device state, the same in the annotation,
  // and well-formed XML with a word where a wavelength should be.
  const struct {
    const char* Name;
    const char* Device;
    const char* Annotation;
  } cases[] = {
      {"device state", "<D><Device", nullptr},
      {"annotation", "<D/>", "<NIS Ident="},
      {"emission wavelength",
       "<D><Device Name=\"Detector1\"><Field DBFieldName=\"Wavelength\" Value=\"green\"/></Device></D>",
       kNIS},
  };
  for (const auto& c : cases) {
    // All cases share one object, so both parameters are set in every pass to replace those of the
    // pass before. A case without an annotation gets a harmless document of another kind.
    Param("VMRDevice", -1, htAnsiString, std::string(c.Device));
    Param("StructuredAnnotation", -1, htAnsiString, std::string(c.Annotation ? c.Annotation : "<x/>"));
    EXPECT_EQ(Export(), "") << c.Name;
    EXPECT_FALSE(Ok) << c.Name;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(Error.rfind("Export of .ome.tiff failed: ", 0), 0u) << c.Name << ": " << Error;
    EXPECT_FALSE(fs::exists(Out("meta.ome.tif.part"))) << c.Name;
  }
}

// The file written is the one named back, and names with points inside (a series' "03. ")
// keep them, so that the exports of a series never share a file.
TEST_F(OMETiff, NamesWithPointsKeepThemAndTheFileIsTheOneNamedBack) {
  // A trailing .ome.tif in any case is taken off as a whole; otherwise only the last extension
  // goes. So a.b.c keeps a.b, and a name without a point is merely extended.
  const struct {
    const char* Given;
    const char* Written;
  } cases[] = {
      {"03. Cells.ome.tif", "03. Cells.ome.tif"},
      {"03. Nuclei.ome.tif", "03. Nuclei.ome.tif"},
      {"scan.tif", "scan.ome.tif"},
      {"scan.OME.TIF", "scan.ome.tif"},
      {"a.b.c", "a.b.ome.tif"},
      {"plain", "plain.ome.tif"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<TImageLayer>> l;
    l.push_back(Layer(4, 2, 0));
    TExportFrames frames{Keep(std::move(l)), {}};
    std::string fileName = Out(c.Given);
    TOME_Tiff_Exporter exporter(nullptr);
    ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << c.Given << ": " << exporter.LastError();
    EXPECT_EQ(fileName, Out(c.Written)) << c.Given;
    EXPECT_EQ(ReadPages(Out(c.Written)).size(), 1u) << c.Given;
  }
  // Points in the folder part play no role, and the one after 03 is not taken for an extension. A
  // name that starts with its only point, as in the next line, has no extension to lose.
  EXPECT_EQ(OMEStem("/data/x.y/03. a.ome.tiff"), "03. a");
  EXPECT_EQ(OMEStem(".hidden"), ".hidden");
  // Two series entries wrote two files.
  size_t files = 0;
  // Each match adds 1. Had the names been cut at their first point, both series entries would have
  // gone to one file and the count would be 1.
  for (const auto& e : fs::directory_iterator(Folder.Path()))
    files += e.path().string().find("03. ") != std::string::npos;
  EXPECT_EQ(files, 2u);
}

TEST_F(OMETiff, AFolderWithAPointKeepsItsName) {
  std::vector<std::unique_ptr<TImageLayer>> l;
  l.push_back(Layer(4, 2, 0));
  TExportFrames frames{Keep(std::move(l)), {}};
  fs::create_directory(Out("data.old"));
  // The name itself has no point, so a search for the extension over the whole path would find the
  // one in the folder and cut the path to data.
  std::string fileName = Out("data.old/scan");
  TOME_Tiff_Exporter exporter(nullptr);
  ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << exporter.LastError();
  EXPECT_EQ(fileName, Out("data.old/scan.ome.tif"));
  EXPECT_EQ(ReadPages(fileName).size(), 1u);
}

// The whole document, device state and microscope annotation included, against the OME schema
// of 2016-06 where a copy of it is named by VSK_OME_XSD.
TEST_F(OMEMetadata, TheDocumentIsValidAgainstTheSchema) {
  const char* xsd = std::getenv("VSK_OME_XSD");
  // The null check stands first, as a path cannot be made from a null pointer. The variable, the
  // file and the tool must all be there, otherwise the test is skipped.
  if (xsd == nullptr || !fs::exists(xsd) || !fs::exists("/usr/bin/xmllint"))
    GTEST_SKIP() << "no copy of the OME schema (VSK_OME_XSD) or no xmllint";
  Param("MeasurementType", -1, htAnsiString, std::string("FLIM"));
  Param("ChromophoreCount", -1, htInt8, int64_t{1});
  Param("VMRDevice", -1, htAnsiString, std::string(kDevices));
  Param("StructuredAnnotation", -1, htAnsiString, std::string(kNIS));
  const std::string xml = Export();
  ASSERT_TRUE(Ok) << Error;
  { std::ofstream(Out("doc.xml")) << xml; }
  QProcess p;
  // The block above closed the stream, so the whole text is on disk before xmllint opens it. The
  // tool returns 0 only for a valid document.
  p.start("/usr/bin/xmllint", {"--noout", "--schema", xsd, QString::fromStdString(Out("doc.xml"))});
  ASSERT_TRUE(p.waitForFinished(600000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST_F(OMETiff, AnUnwritableFolderFailsAndKeepsTheEarlierFile) {
  std::vector<std::unique_ptr<TImageLayer>> l;
  l.push_back(Layer(4, 2, 0));
  TExportFrames frames{Keep(std::move(l)), {}};
  TOME_Tiff_Exporter exporter(Obj);
  // The parent folder does not exist. The exporter reports this by its result and LastError, and
  // no exception reaches the caller.
  std::string missing = Out("gone/x.tif");
  EXPECT_FALSE(exporter.SaveTIFF(missing, frames, -1));
  EXPECT_EQ(exporter.LastError().rfind("Export of .ome.tiff failed: ", 0), 0u);

  fs::create_directory(Out("ro"));
  { std::ofstream(Out("ro/x.ome.tif")) << "earlier"; }
  // Without the write permission no file can be created or renamed in the folder, while the
  // earlier one can still be read.
  fs::permissions(Out("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  std::string readOnly = Out("ro/x.tif");
  const bool refused = !exporter.SaveTIFF(readOnly, frames, -1);
  // The permissions come back before any check, so the temporary folder can be removed even if a
  // check fails.
  fs::permissions(Out("ro"), fs::perms::owner_all);
  // Root is not bound by permission bits and the export may then succeed, so the refusal is
  // required of other users only.
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused);
  }
  if (refused) {
    // A failed export must leave the existing file with its full content, which rules out opening
    // the target for writing before the new data is complete.
    std::ifstream in(Out("ro/x.ome.tif"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
  }
}

// Another local user plants links where the export might put its temporary file: at the fixed
// name of earlier versions and at names a process id or a counter make guessable. Nothing is
// written through them, and the export lands as a plain file.
TEST_F(OMETiff, APlantedLinkAtATemporaryNameIsNotFollowed) {
  std::vector<std::unique_ptr<TImageLayer>> l;
  l.push_back(Layer(4, 2, 0));
  TExportFrames frames{Keep(std::move(l)), {}};
  fs::create_directory(Out("shared"));
  // The target of the links lies outside the shared folder and has known content, so any write
  // that went through a link would change it.
  const std::string victim = Out("victim.txt");
  { std::ofstream(victim) << "precious"; }
  const std::string pid = std::to_string(::getpid());
  // The names combine the target's name with a fixed ending, the id of this process or a row of
  // zeros.
  const std::vector<std::string> planted = {"x.ome.tif.part", "x.ome.tif.tmp" + pid + "_0",
                                            ".x.ome.tif." + pid + ".tmp", ".x.ome.tif.0000000000000000.tmp",
                                            "x.ome.tif.tmp"};
  for (const std::string& name : planted) fs::create_symlink(victim, Out("shared/" + name));

  TOME_Tiff_Exporter exporter(nullptr);
  for (int round = 0; round < 2; ++round) {  // a new file, then one that replaces it
    // Set anew in each round because SaveTIFF changes the variable to the name of the file
    // written.
    std::string fileName = Out("shared/x.tif");
    ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << exporter.LastError();
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::is_symlink(Out("shared/x.ome.tif")));
  EXPECT_EQ(ReadPages(Out("shared/x.ome.tif")).size(), 1u);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(Out("shared"))) {
    ++entries;
    if (e.path().filename() != "x.ome.tif") {
      // symlink_status looks at the entry itself, not at what it points to, so this shows that the
      // planted links are still links and were not replaced by files.
      EXPECT_TRUE(fs::is_symlink(e.symlink_status())) << e.path();
    }
  }
  EXPECT_EQ(entries, planted.size() + 1);  // no temporary left behind
}

TEST_F(OMETiff, AddLayerToFrameCopiesMatricesAndSkipsWhatItCannotPlace) {
  // Two numbered frames give the valid indices 0 and 1, besides -1 for the integrated frame.
  TOwnedExportFrames frames(2);
  TOME_Tiff_Exporter exporter(nullptr);
  TImageProps props;
  props.X0 = 1;
  props.PixRes = 0.2f;
  // The outer index of the matrix is the column, so three pairs make a layer 3 wide and 2 high.
  // The integers become floats, and 6 ends up at column 2, row 1.
  exporter.AddLayerToFrame(TIntImage{{1, 2}, {3, 4}, {5, 6}}, props, "Counts", -1, &frames);
  exporter.AddLayerToFrame(TFLTImage{{0.5}}, props, "x", 2, &frames);      // no frame 2
  exporter.AddLayerToFrame(TFLTImage{{}}, props, "x", 0, &frames);         // empty first column
  exporter.AddLayerToFrame(TFLTImage{{1.5}, {}}, props, "x", 0, &frames);  // ragged: logged, not added
  ASSERT_EQ(frames.Frames().Integrated.size(), 1u);
  // Both malformed matrices were meant for frame 0, which must stay empty: a layer is added whole
  // or not at all.
  EXPECT_TRUE(frames.Frames().Frames[0].empty());
  const TImageLayer& l = *frames.Frames().Integrated[0];
  EXPECT_EQ(l.Width(), 3);
  EXPECT_EQ(l.Height(), 2);
  EXPECT_EQ(l.Data()[2][1], 6.0f);
  EXPECT_EQ(l.X0(), 1.0f);
  EXPECT_EQ(l.Name(), "Counts");
}

TEST_F(OMETiff, TheFramesOfTheAnalysisWindowsExportWithTheirAnalysisNames) {
  // The same calls as before, but with the frames of the analysis windows in place of the plain
  // export frames.
  TImageFrames frames;
  frames.SetIntegratedFrame(std::make_unique<TImageFrame>(true));
  frames.Add(std::make_unique<TImageFrame>(true));
  TFastFLIM fastFLIM(0);
  fastFLIM.SetDispName("Fast FLIM");
  TOME_Tiff_Exporter exporter(nullptr);
  TImageProps props;
  props.PixRes = 0.25f;
  exporter.AddLayerToFrame(TFLTImage{{1.0, 2.0}, {3.0, 4.0}}, props, "Lifetime (ns)", -1, &frames);
  exporter.AddLayerToFrame(TIntImage{{7}}, props, "x", 1, &frames);  // no frame 1
  // Frame 0 gets a layer of its own, so the single page read below proves that -1 leaves the
  // numbered frames out.
  exporter.AddLayerToFrame(TIntImage{{7, 8}, {9, 10}}, props, "Counts", 0, &frames);
  ASSERT_EQ(frames.IntegratedFrame()->Count(), 1);
  ASSERT_EQ(frames.Items(0)->Count(), 1);
  // The link gives the layer the analysis it came from. Its display name then takes the place of
  // the unit, and Lifetime (ns) becomes Lifetime (Fast FLIM).
  frames.IntegratedFrame()->Items(0)->SetCreatorITFLink(&fastFLIM);
  std::string fileName = Out("win.tif");
  ASSERT_TRUE(exporter.SaveTIFF(fileName, frames, -1)) << exporter.LastError();
  const auto pages = ReadPages(fileName);
  ASSERT_EQ(pages.size(), 1u);
  // The matrix is given by columns, 1 2 and 3 4. Written row by row, it reads 1 3 2 4.
  EXPECT_EQ(pages[0].Pixels, (std::vector<float>{1, 3, 2, 4}));
  pugi::xml_document doc;
  EXPECT_STREQ(OME(doc, pages[0].Description)
                   .child("Image")
                   .child("Pixels")
                   .child("Channel")
                   .attribute("Name")
                   .value(),
               "Lifetime (Fast FLIM)");
}

TEST(OMEXMLUtils, IdentifiersAndNodeSearch) {
  // Blanks at both ends are removed, those inside become underscores. The second case shows that
  // tabs and line ends at the edges count as blanks.
  EXPECT_EQ(ConvToValidOMEID(" Laser 485 nm "), "Laser_485_nm");
  EXPECT_EQ(ConvToValidOMEID("\tA\n"), "A");
  pugi::xml_document doc;
  doc.load_string(
      "<r><D Name=\"LaserHead1\"/><D Name=\"LaserHead2\"/><D Name=\"Detector1\"/><D/>"
      "<F DBFieldName=\"Intensity\"/><F DBFieldName=\"Wavelength\"/><F DBFieldName=\"IntensityMax\"/></r>");
  // One of the elements has no Name attribute; the search has to pass over it.
  const TPlainNodeList all = ChildElements(doc.child("r"));
  const TPlainNodeList heads = GetChildNodesByName(all, "LaserHead");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_STREQ(heads[1].attribute("Name").value(), "LaserHead2");
  // An empty name matches nothing. Taken as a part of every name, it would return the whole list.
  EXPECT_TRUE(GetChildNodesByName(all, "").empty());
  // The last argument counts matches from 0, and part of a value is enough for a match. Intensity
  // is match 0, Wavelength none and IntensityMax match 1, so asking for match 2 gives a null node.
  EXPECT_STREQ(SearchChildNode(all, "Intensity", "DBFieldName", 1).attribute("DBFieldName").value(),
               "IntensityMax");
  EXPECT_FALSE(SearchChildNode(all, "Intensity", "DBFieldName", 2));
  EXPECT_FALSE(SearchChildNode(all, "", "DBFieldName", 0));
}

}  // namespace
}  // namespace vsk
