// The replay scanner, which takes its scan from the header of a recorded time-tagged file.

#include "devices/FakeScanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "data/HeaderEntries.h"
#include "devices/WaitWindow.h"
#include "tests/devices/FakeDrivers.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::LogCapture;
using test::TagList;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

void WriteRecording(const std::filesystem::path& file, const std::function<void(THeaderEntries&)>& fill) {
  THeaderEntries header;
  header.AddEntry("Fast_Load_End", -1, htEmpty8);
  fill(header);
  header.AddEntry("Header_End", -1, htEmpty8);
  std::vector<uint8_t> bytes(static_cast<size_t>(header.GetHeaderAsBinary(nullptr, "DVTTTR")));
  ASSERT_EQ(header.GetHeaderAsBinary(bytes.data(), "DVTTTR"), static_cast<int64_t>(bytes.size()));
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An image of 256 x 128 pixels, recorded bidirectionally at 12.5 µm, -3 µm, 1 µm.
void ImageRecording(THeaderEntries& h) {
  h.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, 1);
  h.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, 2);
  h.SetHeaderValue("ImgHdr_Frame", -1, htInt8, 4);
  h.SetHeaderValue("ImgHdr_PixX", -1, htInt8, 256);
  h.SetHeaderValue("ImgHdr_PixY", -1, htInt8, 128);
  h.SetHeaderValue("ImgHdr_X0", -1, htFloat8, 12.5);
  h.SetHeaderValue("ImgHdr_Y0", -1, htFloat8, -3.0);
  h.SetHeaderValue("ImgHdr_Z0", -1, htFloat8, 1.0);
  h.SetHeaderValue("ImgHdr_Ident", -1, htInt8, 4);
  h.SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, true);
}

class FakeScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { savedClasses = RegisteredScannerClasses(); }
  void TearDown() override {
    ClearScannerClasses();
    for (TScannerClass c : savedClasses) RegisterScannerClass(c);
    ClearFakeScanner();
    SetWaitWindow(nullptr);
  }
  bool Registered() const {
    const auto& classes = RegisteredScannerClasses();
    return std::find(classes.begin(), classes.end(), ScannerClassOf<TFakeScanner>("TFakeScanner")) !=
           classes.end();
  }
  void Record(int n, const std::function<void(THeaderEntries&)>& fill = ImageRecording) {
    WriteRecording(folder / FakeScannerFileName(n), fill);
  }

  std::vector<TScannerClass> savedClasses;
  test::TempFolder folder;
  LogCapture log;
  TFakeScanner scanner;
};

TEST_F(FakeScannerTest, RegisteredOnlyWhenARecordingIsThere) {
  ClearScannerClasses();
  EXPECT_EQ(CheckForFakeScanner(folder.Path()), 0);
  EXPECT_FALSE(Registered());
  Record(5);
  EXPECT_EQ(CheckForFakeScanner(folder.Path()), 1);
  EXPECT_TRUE(Registered());
  EXPECT_THAT(FakeScannerConnectStrings(), ElementsAre("", "", "", "", "", "4205", "", ""));
  std::string initError;
  const TScannerList found = SearchAvailableScanners(initError);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ConnectIdent, "4205");
  // Being offered is said in the log.
  EXPECT_TRUE(log.Has("Fake Scanner offers the replay of " + (folder.Path() / "FAKETCSPC_5.wjf").string() +
                      " as scanner 4205"));
}

TEST_F(FakeScannerTest, OneFolderForLookUpAndConnect) {
  // A recording in the working folder is neither offered nor connected.
  test::TempFolder work;
  WriteRecording(work.Path() / "FAKETCSPC_2.wjf", ImageRecording);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());
  EXPECT_EQ(CheckForFakeScanner(folder.Path()), 0);
  EXPECT_FALSE(scanner.Connect("4202"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(scanner.LastError(), "Device not found (File not found)");
  EXPECT_EQ(FakeScannerFolder(), folder.Path());
}

TEST_F(FakeScannerTest, ConnectRefusals) {
  Record(2);
  std::filesystem::create_directory(folder / FakeScannerFileName(6));
  std::ofstream(folder / FakeScannerFileName(7)) << "not a photon file at all";
  CheckForFakeScanner(folder.Path());
  struct Case {
    const char* connect;
    const char* error;
  } cases[] = {
      {"abc", "Device not found. (Illegal connect string)"},
      {"", "Device not found. (Illegal connect string)"},
      {"4202x", "Device not found. (Illegal connect string)"},
      {"4208", "Device not found (Number out of range)"},
      {"4199", "Device not found (Number out of range)"},
      {"4203", "Device not found (File not found)"},
      {"4206", "Device not found (File not found)"},
      {"4207", "Error load Header Data -2"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(scanner.Connect(c.connect)) << c.connect;
    EXPECT_EQ(scanner.LastError(), c.error) << c.connect;
    EXPECT_FALSE(scanner.IsConnected());
  }
}

TEST_F(FakeScannerTest, TakesTheGeometryOfTheRecording) {
  Record(0);
  CheckForFakeScanner(folder.Path());
  ASSERT_TRUE(scanner.Connect("4200")) << scanner.LastError();
  EXPECT_TRUE(log.Has("Fake Scanner replays the scan of " + (folder.Path() / "FAKETCSPC_0.wjf").string() +
                      "; no scanner hardware is used"));
  T3DPoint start;
  ASSERT_TRUE(scanner.GetPos(start));
  EXPECT_FLOAT_EQ(start.x, 12.5e-6f);
  EXPECT_FLOAT_EQ(start.y, -3e-6f);
  EXPECT_FLOAT_EQ(start.z, 1e-6f);
  TMarkerConfig m;
  ASSERT_TRUE(scanner.GetMarkerConfig(m));
  EXPECT_EQ(std::vector<int32_t>(
                {m.LineStart, m.LineStartEdge, m.LineStop, m.LineStopEdge, m.FrameChange, m.FrameChangeEdge}),
            (std::vector<int32_t>{1, 1, 2, 0, 4, 0}));
  EXPECT_DOUBLE_EQ(scanner.GetScanRange().Y.MaxV, 1e-4);

  TScanParameter& p = scanner.ScanParameter();
  p.StartPoint = start;
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = 16;
  p.FastLength = p.SlowLength = 50e-6f;
  p.TimePerPixel = 10e-6f;
  TagList tags;
  ASSERT_TRUE(scanner.PrepareScan(tags.Callback())) << scanner.LastError();
  EXPECT_EQ(p.FastPixels, 256);
  EXPECT_EQ(p.SlowPixels, 128);
  EXPECT_TRUE(p.IsBidirectional);
  EXPECT_NEAR(p.TimePerLine, 5.12e-3, 1e-9);
  EXPECT_NEAR(p.TimePerFrame, 5.12e-3 * 128, 1e-6);
  const std::vector<std::string> names = tags.Names();
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 3),
              ElementsAre("FakeScanner", "ImgHdr_Ident", "ImgHdr_Dimensions"));
  EXPECT_EQ(std::get<int64_t>(tags.Find("ImgHdr_Ident")->Value), 4);
  EXPECT_EQ(std::get<int64_t>(tags.Find("ImgHdr_PixX")->Value), 256);
  EXPECT_EQ(std::get<bool>(tags.Find("ImgHdr_BiDirect")->Value), true);
  EXPECT_NEAR(std::get<double>(tags.Find("ImgHdr_X0")->Value), 12.5, 1e-4);

  ASSERT_TRUE(scanner.ScanStart());
  EXPECT_FALSE(scanner.ScanStart());
  EXPECT_TRUE(scanner.ScanStop());
}

TEST_F(FakeScannerTest, RecordingsWithoutMarkersOrPixels) {
  Record(1, [](THeaderEntries& h) { h.SetHeaderValue("ImgHdr_PixX", -1, htInt8, 64); });
  Record(3, [](THeaderEntries& h) { h.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, 1); });
  CheckForFakeScanner(folder.Path());

  ASSERT_TRUE(scanner.Connect("4201"));
  EXPECT_EQ(scanner.ScannerIdent(), 9);
  scanner.ScanParameter().FastAxis = aiX;
  ASSERT_TRUE(scanner.CheckScanParameter());  // markers 3 and 2 stand in
  TMarkerConfig m;
  scanner.GetMarkerConfig(m);
  EXPECT_EQ(m.LineStart, 3);
  EXPECT_EQ(m.LineStop, 2);

  TFakeScanner other;
  ASSERT_TRUE(other.Connect("4203"));
  other.ScanParameter().FastAxis = aiX;
  EXPECT_FALSE(other.CheckScanParameter());
  EXPECT_EQ(other.LastError(), "Fake file is not an image file");
  other.ScanParameter().FastAxis = aiNone;
  EXPECT_TRUE(other.CheckScanParameter());
}

class RecordingWait : public TWaitWindow {
 public:
  void SetStep(int32_t step, int32_t max, const std::string& text) override {
    Last = std::to_string(step) + "/" + std::to_string(max) + " " + text;
    ++Steps;
  }
  void Close() override { ++Closed; }
  void ProcessMessages() override {}
  std::string Last;
  int Steps = 0;
  int Closed = 0;
};

TEST_F(FakeScannerTest, FakeLearningDelaysThePreparation) {
  Record(0);
  CheckForFakeScanner(folder.Path());
  RecordingWait wait;
  SetWaitWindow(&wait);
  ASSERT_TRUE(scanner.Connect("4200"));
  ASSERT_TRUE(scanner.ConfigParameter().SetBoolValue("FakeLearning", true));
  ASSERT_TRUE(scanner.ConfigParameter().SetFloatValue("LearningTime", 0.2f));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(scanner.PrepareScan(nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(wait.Last, "2/4 Do Learning Scan");
  EXPECT_GE(wait.Steps, 5);
  EXPECT_EQ(wait.Closed, 1);
}

}  // namespace
}  // namespace vsk
