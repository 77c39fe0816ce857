// The multi-layer image container: its byte layout, the rules of its layers, and the answers to
// broken and foreign files.

#include "data/Vadavavev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "tests/data/TestFolder.h"

namespace vsk {
namespace {

template <class T>
void Put(std::vector<uint8_t>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

// 256 UTF-16LE units: the ASCII text, then zeros.
void PutText(std::vector<uint8_t>& bytes, const std::string& text) {
  for (size_t i = 0; i < 256; ++i) Put(bytes, static_cast<uint16_t>(i < text.size() ? text[i] : 0));
}

std::vector<uint8_t> LayerRecord(int32_t width, int32_t height, uint32_t type, uint32_t color,
                                 const std::string& ident, const std::string& unit,
                                 const std::vector<double>& values) {
  std::vector<uint8_t> bytes;
  Put(bytes, width);
  Put(bytes, height);
  Put(bytes, type);
  Put(bytes, color);
  PutText(bytes, ident);
  PutText(bytes, unit);
  for (double v : values) Put(bytes, v);
  return bytes;
}

std::vector<uint8_t> ContainerBytes(double resolution, int32_t count,
                                    const std::vector<std::vector<uint8_t>>& layers) {
  std::vector<uint8_t> bytes;
  Put(bytes, resolution);
  Put(bytes, count);
  for (const auto& layer : layers) bytes.insert(bytes.end(), layer.begin(), layer.end());
  return bytes;
}

std::unique_ptr<TVadavavev> Read(const std::vector<uint8_t>& bytes, std::string& error) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  return TVadavavev::GetFromStream(in, &error);
}

class VadavavevTest : public ::testing::Test {
 protected:
  test::TTempFolder Folder;
};

TEST_F(VadavavevTest, WritesItsLayoutByteForByteAndReadsItBack) {
  TVadavavev container(3, 2, 0.05);
  TVadavavevLayer* layer = container.NewLayer("Lifetime", "ns", iltModulated, 255);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) layer->SetData(x, y, 10.0 * y + x + 0.5);
  const std::string path = Folder.File("layers.vdv");
  std::string error;
  ASSERT_TRUE(container.SaveToFile(path, &error)) << error;

  const std::vector<uint8_t> bytes = test::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1100u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24), (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 32),
            (std::vector<uint8_t>{'L', 0, 'i', 0}));
  // Rows one after the other: y = 0 first, x = 0 ... 2 within a row.
  const auto expected = ContainerBytes(
      0.05, 1, {LayerRecord(3, 2, iltModulated, 255, "Lifetime", "ns", {0.5, 1.5, 2.5, 10.5, 11.5, 12.5})});
  EXPECT_EQ(bytes, expected);

  std::unique_ptr<TVadavavev> reread = TVadavavev::GetFromFile(path, &error);
  ASSERT_NE(reread, nullptr) << error;
  EXPECT_EQ(reread->Resolution(), 0.05);
  EXPECT_EQ(reread->GetPixX(), 3);
  EXPECT_EQ(reread->GetPixY(), 2);
  ASSERT_EQ(reread->Count(), 1);
  const TVadavavevLayer& back = *reread->Layer(0);
  EXPECT_EQ(back.GetIdent(), "Lifetime");
  EXPECT_EQ(back.GetParUnit(), "ns");
  EXPECT_EQ(back.ImageLayerType(), iltModulated);
  EXPECT_EQ(back.Color(), 255u);
  EXPECT_EQ(back.Data(), layer->Data());
  EXPECT_EQ(back.GetScanLine(1)[2], 12.5);

  // Only the low byte of the type field is the type.
  auto foreign = expected;
  foreign[21] = 0x7F;
  reread = Read(foreign, error);
  ASSERT_NE(reread, nullptr) << error;
  EXPECT_EQ(reread->Layer(0)->ImageLayerType(), iltModulated);
}

TEST_F(VadavavevTest, AnEmptyContainerIsTwelveBytes) {
  const std::string path = Folder.File("empty.vdv");
  ASSERT_TRUE(TVadavavev(7, 9, 0.25).SaveToFile(path));
  EXPECT_EQ(test::ReadBytes(path), ContainerBytes(0.25, 0, {}));
  std::unique_ptr<TVadavavev> reread = TVadavavev::GetFromFile(path);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->Count(), 0);
  EXPECT_EQ(reread->GetPixX(), 0);
  EXPECT_EQ(reread->GetPixY(), 0);
  EXPECT_EQ(reread->Resolution(), 0.25);
}

TEST_F(VadavavevTest, LayersKeepTheirSizeAndTextRules) {
  TVadavavevLayer layer(2, 2, "", "", iltIntensity, 0);
  for (int32_t i = 0; i < 4; ++i) layer.SetData(i % 2, i / 2, i + 1);
  layer.SetPixX(3);  // the values keep their linear order, the new ones are 0
  EXPECT_EQ(layer.Data(), (std::vector<double>{1, 2, 3, 4, 0, 0}));
  struct Case {
    int32_t Requested, Stored;
  };
  for (const Case& c : {Case{5000, 4096}, Case{-1, 0}, Case{4096, 4096}, Case{0, 0}}) {
    layer.SetPixX(c.Requested);
    EXPECT_EQ(layer.PixX(), c.Stored) << c.Requested;
    EXPECT_EQ(layer.Data().size(), static_cast<size_t>(c.Stored) * 2) << c.Requested;
  }

  layer.SetPixX(3);
  for (int32_t x : {-1, 3}) {
    EXPECT_TRUE(std::isnan(layer.GetData(x, 0))) << x;
    layer.SetData(x, 0, 1.0);
  }
  EXPECT_TRUE(std::isnan(layer.GetData(0, 2)));
  EXPECT_EQ(layer.GetScanLine(2), nullptr);
  EXPECT_EQ(layer.GetScanLine(-1), nullptr);
  const std::vector<double> before = layer.Data();
  layer.SetData(3, 0, 7.0);
  EXPECT_EQ(layer.Data(), before);

  layer.SetIdent(std::string(300, 'a'));
  EXPECT_EQ(layer.GetIdent(), std::string(255, 'a'));
  // 254 letters and a character of two UTF-16 units: the pair does not fit and is dropped whole.
  layer.SetParUnit(std::string(254, 'b') + "\xF0\x9D\x9C\x8F");
  EXPECT_EQ(layer.GetParUnit(), std::string(254, 'b'));
  layer.SetParUnit("\xC2\xB5s");
  EXPECT_EQ(layer.GetParUnit(), "\xC2\xB5s");
}

TEST_F(VadavavevTest, BrokenStreamsAreRefusedWithTheirReason) {
  const auto layer3x2 = LayerRecord(3, 2, iltIntensity, 1, "A", "", std::vector<double>(6, 1.0));
  const auto layer4x2 = LayerRecord(4, 2, iltIntensity, 1, "B", "", std::vector<double>(8, 1.0));
  auto cut = ContainerBytes(1, 1, {layer3x2});
  cut.resize(cut.size() - 20);  // in the middle of the pixel values
  auto claimsMore = ContainerBytes(1, 1, {LayerRecord(4096, 4096, iltIntensity, 1, "", "", {})});
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Error;
  };
  const Case cases[] = {
      {"layers of different sizes", ContainerBytes(1, 2, {layer3x2, layer4x2}),
       "Dirty Vadavavev: Inconsistency in layer dimensions found. Aborted."},
      {"cut in the pixel values", cut, "Dirty Vadavavev: Error reading layer. Exception vsk::EReadError: "},
      {"more layers than the stream holds", ContainerBytes(1, 0x7FFFFFFF, {layer3x2}),
       "Dirty Vadavavev: Error reading layer. Exception vsk::EReadError: Stream read error. Aborted."},
      {"a layer larger than the stream", claimsMore,
       "Dirty Vadavavev: Error reading layer. Exception vsk::EReadError: Layer of 4096 x 4096 values needs "
       "134217728 bytes, the stream holds 0. Aborted."},
      {"a layer wider than a container writes",
       ContainerBytes(1, 1, {LayerRecord(5000, 1, 0, 0, "", "", {})}),
       "Dirty Vadavavev: Error reading layer. Exception vsk::EReadError: Layer size 5000 x 1 is outside 0 "
       "... "
       "4096. Aborted."},
      {"a negative height", ContainerBytes(1, 1, {LayerRecord(1, -1, 0, 0, "", "", {})}),
       "Dirty Vadavavev: Error reading layer. Exception vsk::EReadError: Layer size 1 x -1"},
      {"no layer count",
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0},
       "Dirty Vadavavev: Error reading file. Exception vsk::EReadError: Stream read error. Aborted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_EQ(Read(c.Bytes, error), nullptr);
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << error;
  }

  std::string error;
  EXPECT_EQ(TVadavavev::GetFromFile(Folder.File("missing.vdv"), &error), nullptr);
  EXPECT_NE(error.find("missing.vdv"), std::string::npos) << error;
  EXPECT_FALSE(TVadavavev(1, 1, 1).SaveToFile(Folder.File("no/such/folder.vdv"), &error));
  EXPECT_FALSE(error.empty());
}

// A stream that cannot tell its length, as a pipe.
class TUnseekableBuf : public std::streambuf {
 public:
  explicit TUnseekableBuf(const std::vector<uint8_t>& bytes) : FBytes(bytes.begin(), bytes.end()) {
    setg(FBytes.data(), FBytes.data(), FBytes.data() + FBytes.size());
  }

 private:
  std::vector<char> FBytes;
};

TEST_F(VadavavevTest, StreamsOfUnknownLengthAreReadAsTheyArrive) {
  std::vector<double> values(300 * 200);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
  auto bytes = ContainerBytes(2, 1, {LayerRecord(300, 200, iltIntensity, 1, "I", "cts", values)});
  {
    TUnseekableBuf buffer(bytes);
    std::istream in(&buffer);
    std::string error;
    std::unique_ptr<TVadavavev> container = TVadavavev::GetFromStream(in, &error);
    ASSERT_NE(container, nullptr) << error;
    EXPECT_EQ(container->Layer(0)->Data(), values);
  }
  bytes.resize(bytes.size() - 1);
  TUnseekableBuf buffer(bytes);
  std::istream in(&buffer);
  std::string error;
  EXPECT_EQ(TVadavavev::GetFromStream(in, &error), nullptr);
  EXPECT_NE(error.find("Error reading layer"), std::string::npos) << error;
}

}  // namespace
}  // namespace vsk
