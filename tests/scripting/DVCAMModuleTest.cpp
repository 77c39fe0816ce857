// The camera script module on fake cameras, through scripts the editor runs, and its list and
// entries on their own. Every script test runs in a process of its own (the module's list
// connects once per program run).
#include <map>

#include "devices/FakeCamera.h"
#include "scripting/DVCAMClasses.h"
#include "scripting/gui/DeviceFrames.h"
#include "tests/scripting/ScriptRunSupport.h"

namespace vsk {
namespace {

using test::TScriptCall;

// A fake camera with ranges, values it keeps, a write it refuses and a small picture: the
// exposure's range follows the frame rate, a mirror stays off whatever it is sent.
class TRangeCamera : public TFakeCamera {
 public:
  explicit TRangeCamera(bool AllCapabilities = true) : FAll(AllCapabilities) {}
  TCameraProperties GetCameraProperties() override {
    TCameraProperties p;
    if (FAll)
      for (int c = caHasFPSSetting; c <= caHasBinning; ++c) p.Include(static_cast<TCameraProperty>(c));
    return p;
  }
  std::map<TCamParameter, float> Values{{cpFramesPerSecond, 10}, {cpIntegrationTime, 20}, {cpGain, 5}};
  std::vector<std::pair<TCamParameter, float>> Sent;
  bool FailSnap = false;

 protected:
  void DoSetValue(TCamParameter p, float v) override {
    Sent.emplace_back(p, v);
    if (p != cpMirrorX) Values[p] = v;
  }
  float DoGetValue(TCamParameter p) override { return Values[p]; }
  cam::TValueRange DoGetValueRange(TCamParameter p) override {
    switch (p) {
      case cpGain:
        return {0, 100, 1};
      case cpFramesPerSecond:
        return {1, 30, 0.5f};
      case cpIntegrationTime:
        return {0.1f, 1000.0f / Values[cpFramesPerSecond], 0.1f};
      default:
        return {0, 10, 1};
    }
  }
  bool DoSnapBitmap(QImage& Bitmap) override {
    if (FailSnap) {
      FLastError = "no frame";
      return false;
    }
    Bitmap = QImage(3, 2, QImage::Format_ARGB32);
    const QRgb px[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80102030, 0xFFFFFFFF, 0xFF000000};
    for (int i = 0; i < 6; ++i) Bitmap.setPixel(i % 3, i / 3, px[i]);
    return true;
  }

 private:
  bool FAll;
};

class DVCAMModule : public test::ScriptEditorTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(A.Connect("Cam A"));
    ASSERT_TRUE(B.Connect("Cam-B 2"));
    ASSERT_TRUE(F.Connect("FakeCamera"));
    B.FailSnap = true;
    test::ScriptEditorTest::SetUp();
  }
  void TearDown() override {
    Editor.reset();
    test::ScriptEditorTest::TearDown();
  }
  size_t LogCount(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : Log) n += l.second == text;
    return n;
  }

  TRangeCamera A, B{false};
  TFakeCamera F;
};

TEST_F(DVCAMModule, AddingRefusesMissingDuplicateAndUnconnectedCameras) {
  TRangeCamera sameName, unconnected;
  ASSERT_TRUE(sameName.Connect("Cam A"));
  struct TAdd {
    TCamera* Camera;
    bool Added;
    std::string Msg;
  };
  const TAdd adds[] = {
      {&A, true, ""},
      {&B, true, ""},
      {nullptr, false, "No camera assigned"},
      // The entries come with Init: the test is against the cameras added before.
      {&A, false, "A camera with the same name already exists"},
      {&sameName, false, "A camera with the same name already exists"},
      {&unconnected, false, "Camera is not connected"},
      {&F, true, ""},
  };
  for (const TAdd& a : adds) {
    std::string msg = "stale";
    EXPECT_EQ(DVCAMList().AddCamera(msg, a.Camera), a.Added) << a.Msg;
    EXPECT_EQ(msg, a.Msg);
  }
  EXPECT_EQ(DVCAMList().QueuedCount(), 3u);
  Connect();
  ASSERT_EQ(DVCAMList().Entries().size(), 3u);
  EXPECT_EQ(DVCAMList().Entries()[1]->Name(), "Cam_B_2");
  std::string msg;
  EXPECT_TRUE(DVCAMList().Init(msg));
  EXPECT_EQ(msg, "CamList is already initialized");
  // Cameras added after Init get no entry.
  TRangeCamera late;
  ASSERT_TRUE(late.Connect("Late"));
  EXPECT_TRUE(DVCAMList().AddCamera(msg, &late));
  EXPECT_EQ(DVCAMList().Entries().size(), 3u);
}

TEST_F(DVCAMModule, CallsAnswerAsTheTableSays) {
  std::string msg;
  for (TCamera* c : std::initializer_list<TCamera*>{&A, &B, &F})
    ASSERT_TRUE(DVCAMList().AddCamera(msg, c)) << msg;
  Connect();
  const std::string wrong = "('Error: Wrong parameters in function call', None)";
  CheckCalls(
      "import orvel_dvcam as c\nA = 'Cam A'",
      {
          {"c.get_version(1)", "'1.0'"},
          {"c.get_device_names(3)", "('', ['Cam A', 'Cam-B 2', 'FakeCamera'])"},
          {"c.get_param_names('Cam-B 2')", "('', ['IsLive', 'cpHardwarePixelResolution'])"},
          {"c.get_param_names(A)",
           "('', ['IsLive', 'cpFramesPerSecond', 'cpAutoFramesPerSecond', 'cpIntegrationTime', "
           "'cpAutoIntegrationTime', 'cpGain', 'cpAutoGain', 'cpGainBoost', 'cpMirrorX', 'cpMirrorY', "
           "'cpTransferRate', 'cpBinningX', 'cpBinningY', 'cpHardwarePixelResolution'])"},
          {"c.get_param_info(A, 'cpHardwarePixelResolution')",
           "('', {'name': 'cpHardwarePixelResolution', 'label': 'Resolution', 'type': 'cvtFloat', "
           "'read_only': True, "
           "'min': 0.0, 'max': 1000.0, 'unit': 'µm'})"},
          {"c.set_value(A, 'cpHardwarePixelResolution', 5)", "''"},
          {"c.get_param_info(A, 'cpGain')",
           "('', {'name': 'cpGain', 'label': 'Gain', 'type': 'cvtInt', 'read_only': False, 'min': 0.0, "
           "'max': 100.0, 'unit': '%'})"},
          // Clamped to the camera's range, and not reported as a refusal.
          {"c.set_value(A, 'cpGain', 250)", "''"},
          {"c.get_value(A, 'cpGain')", "('', 100)"},
          {"c.get_value(A, 'cpFramesPerSecond')", "('', 10.0)"},
          {"c.get_param_info(A, 'cpIntegrationTime')[1]['max']", "100.0"},
          {"c.set_value(A, 'cpFramesPerSecond', 20)", "''"},
          {"c.get_param_info(A, 'cpIntegrationTime')[1]['max']", "50.0"},
          // The camera keeps its mirror off: the script hears of it.
          {"c.set_value(A, 'cpMirrorX', True)",
           "'Error: The camera did not take the value 1 for cpMirrorX; it reports False'"},
          {"c.get_value(A, 'cpMirrorX')", "('', False)"},
          {"c.set_value(A, 'cpGain', 'abc')", "'Error: Value is not a number: abc'"},
          {"c.set_value(A, 'cpGain', '7')", "''"},
          {"c.set_value(A, 'cpGain', [1])", "'Error: Value is not a number'"},
          {"c.set_value(A, 'IsLive', True)", "''"},
          {"c.get_value(A, 'IsLive')", "('', True)"},
          {"c.set_value(A, 'IsLive', False)", "''"},
          {"c.get_value(A, 'IsLive')", "('', False)"},
          {"c.get_value('Nope', 'IsLive')", "('Error: Device not found', None)"},
          {"c.get_value(A, 'Nope')", "('Error: Parameter not found', None)"},
          {"c.get_value(A)", wrong},
          {"c.set_value(A, 'cpGain')", "'Error: Wrong parameters in function call'"},
          {"c.get_image(A)", "('', [-65536, -16711936, -16776961, -2146426832, -1, -16777216], 3, 2)"},
          {"c.get_image('Cam-B 2')", "('Error: Can not get a snapshot from camera no frame', 0, 0, 0)"},
          {"c.get_image()", "('Error: Wrong parameters in function call', 0, 0, 0)"},
      });
  const std::vector<std::pair<TCamParameter, float>> sent{
      {cpGain, 100.0f}, {cpFramesPerSecond, 20.0f}, {cpMirrorX, 1.0f}, {cpGain, 7.0f}};
  EXPECT_EQ(A.Sent, sent);
  EXPECT_FALSE(A.IsLive());
  EXPECT_EQ(
      LogCount(
          "DVCAM (set_value): Error: The camera did not take the value 1 for cpMirrorX; it reports False"),
      1u);
  EXPECT_EQ(LogCount("DVCAM (get_image): Error: Can not get a snapshot from camera no frame"), 1u);
  EXPECT_EQ(LogCount("DVCAM (get_value): Error: Device not found"), 1u);
  for (const auto& l : Log) EXPECT_EQ(l.first, psError) << l.second;
}

TEST_F(DVCAMModule, TheFakeCamerasPictureArrivesAsBGRAValuesInRowOrder) {
  std::string msg;
  ASSERT_TRUE(DVCAMList().AddCamera(msg, &F));
  Connect();
  CheckCalls("import orvel_dvcam as c\ne, p, w, h = c.get_image('FakeCamera')",
             {
                 {"(e, w, h, len(p))", "('', 1024, 1024, 1048576)"},
                 // Grey with a black cross: the corners and the diagonals are black.
                 {"(p[0], p[1], p[1025], p[1023], p[1024 * 512 + 3])",
                  "(-16777216, -8355712, -16777216, -16777216, -8355712)"},
                 {"'%08x' % (p[1] & 0xffffffff)", "'ff808080'"},
                 // The editor lists the script's globals after the run: a million items need not be shown.
                 {"len(globals().pop('p'))", "1048576"},
             });
}

TEST_F(DVCAMModule, AChangeInTheCamerasWindowIsReadBackIntoTheSideBar) {
  std::string msg;
  ASSERT_TRUE(DVCAMList().AddCamera(msg, &A));
  Connect();
  TCamFieldEntry* gain = DVCAMList().GetFieldByName("Cam A", "cpGain");
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(gain->FieldFrame(), nullptr);
  A.Values[cpGain] = 42;
  A.DoOnValueChange();
  EXPECT_EQ(std::get<int64_t>(gain->Value()), 42);
  // The exposure's edit takes the range that follows a new frame rate from the side bar.
  auto* exposure =
      dynamic_cast<TFieldFrame*>(DVCAMList().GetFieldByName("Cam A", "cpIntegrationTime")->FieldFrame());
  ASSERT_NE(exposure, nullptr);
  EXPECT_FLOAT_EQ(exposure->ValueProps().MaxValue, 100.0f);
  auto* rate =
      dynamic_cast<TFieldFrame*>(DVCAMList().GetFieldByName("Cam A", "cpFramesPerSecond")->FieldFrame());
  ASSERT_NE(rate, nullptr);
  rate->OnSetValue(TScriptValue(25.0));
  EXPECT_FLOAT_EQ(exposure->ValueProps().MaxValue, 40.0f);
  EXPECT_EQ(A.Values[cpFramesPerSecond], 25.0f);
  // Without the editor the camera's changes still reach the entries, and no frame of it.
  Editor.reset();
  A.Values[cpGain] = 43;
  A.DoOnValueChange();
  EXPECT_EQ(std::get<int64_t>(gain->Value()), 43);
  EXPECT_EQ(gain->FieldFrame(), nullptr);
}

// Field frames that count what they are shown, owned by the test.
class CountingFrames : public TMultiDevicesFrameView, public TDeviceFrameView, public TFieldFrameView {
 public:
  TDeviceFrameView* AddDeviceFrame(const std::string&, const std::string&, const std::string&) override {
    return this;
  }
  void AddDeviceName(const std::string&) override {}
  void SelectFirstDevice() override {}
  TFieldFrameView* AddFieldFrame(const std::string&, const std::string&, const std::string&,
                                 const TValueProps&, TOnSetValue) override {
    return this;
  }
  void Collapse() override {}
  void ShowFrame() override {}
  void SetValue(const TScriptValue&, bool) override { ++Shown; }
  int Shown = 0;
};

TEST(DVCAMEntry, AnEntryGoneBeforeItsCameraIsNoLongerReached) {
  TRangeCamera camera;
  ASSERT_TRUE(camera.Connect("Cam A"));
  CountingFrames frames;
  auto entry = std::make_unique<TCamListEntry>("Cam A", &camera, &frames);
  const int built = frames.Shown;
  camera.DoOnValueChange();
  EXPECT_EQ(frames.Shown, built + static_cast<int>(entry->FieldList().size()));
  // At the end of the program the list goes first; the camera's window may still report.
  entry.reset();
  const int after = frames.Shown;
  camera.DoOnValueChange();
  EXPECT_EQ(frames.Shown, after);
}

TEST(DVCAMEntry, AListWithoutCamerasFailsToInitialise) {
  TCamList list;
  std::string msg;
  EXPECT_FALSE(list.Init(msg));
  EXPECT_EQ(msg, "No cameras found.");
  EXPECT_EQ(list.CreatePyModule(), nullptr);
}

}  // namespace
}  // namespace vsk
