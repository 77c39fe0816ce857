#pragma once
// The auto-alignment on the simulated instrument: the sample configuration (with an external
// laser) on the real device-control library, its messages routed to the fields, the
// prepare-system window that lets them run, and alignment cameras whose pinhole camera looks
// at the simulated bench: the pinhole LED's disc while the LED is lit in the beam path, else the
// laser spot where the selected channel's tilt mirror puts it, as bright as the attenuators let
// it be. Waits run on a simulated clock.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareUnit.h"
#include "libs/simbench/SimBench.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {

// The prepare-system window: lets the library's messages run until the finishing one closes it.
class RunningPrepareView : public TPrepareSystemView {
 public:
  bool ShowModal() override {
    ++Shown;
    FShowing = true;
    FClosed = false;
    EventsUntil([this] {
      CheckForDVDCMessages();
      return FClosed;
    });
    FShowing = false;
    return FClosed;
  }
  bool IsShowing() const override { return FShowing; }
  void CloseOK() override { FClosed = true; }
  int Shown = 0;

 private:
  bool FShowing = false;
  bool FClosed = false;
};

// A camera that renders the bench's view (kind 1 spot, 2 LED) at `Peak` grey levels per ms of
// exposure; BeforeSnap sets the scene.
class TBenchCamera : public TAlignCamera {
 public:
  TBenchCamera() {
    Size = {128, 96};
    Values[cpHardwarePixelResolution] = 5.2e-6f;
  }
  std::function<void(TBenchCamera&)> BeforeSnap;
  int Kind = 1;
  double Peak = 0;
  double UmPerPixel = 5.2;

 protected:
  bool DoSnapBitmap(QImage& Bitmap) override {
    if (FailSnap) return false;
    if (BeforeSnap) BeforeSnap(*this);
    ++Snaps;
    Exposures.push_back(Values[cpIntegrationTime]);
    const int w = Size.x(), h = Size.y();
    std::vector<float> view(size_t(w) * size_t(h));
    SimBench_View(Kind, -w / 2.0 * UmPerPixel, -h / 2.0 * UmPerPixel, UmPerPixel, UmPerPixel, w, h,
                  view.data());
    const double scale = Peak * Values[cpIntegrationTime] * (1 + Values[cpGain] / 100.0);
    Bitmap = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(Bitmap.scanLine(y));
      for (int x = 0; x < w; ++x) {
        const int level = int(std::clamp(view[size_t(y) * size_t(w) + size_t(x)] * scale, 0.0, 255.0));
        line[x] = qRgb(level, level, level);
      }
    }
    return true;
  }
};

// The object with the run's state open to the tests.
class TTestAlignment : public TAutoAlignment {
 public:
  using TAutoAlignment::TAutoAlignment;
  TAlignDeviceSettings& PinholeSettings() { return FAlignPinholeSettings; }
  void ForceLaser(TLaserWithAux* LA) { FLaserAssemblySelected = LA; }
};

class AutoAlignmentTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FClockWait = TGUIWait{[this] { return FNow; },
                          [this](uint32_t ms) {
                            FNow += ms;
                            ++FRounds;
                            CheckForDVDCMessages();
                            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                            // The library's own threads get real time to answer: a minute of
                            // the clock is a second or so of the wall.
                            std::this_thread::sleep_for(std::chrono::microseconds(RealMicrosPerMs * ms));
                            if (OnRound) OnRound();
                          }};
    SetAutomationWait(&FClockWait);
    FDataEnv.emplace("VESKARON_DATA", FData.Path().c_str());
    ClearDataFolderCache();
    InitCalibrationFile(std::string(VSK_BIN_DIR) + "/");
    std::ofstream(FData.Path() / kFilterListFileName) << kFilters;
    CreateFilterList(FData.Path().string() + "/");
    CreateSampleLaserHeadList(FData);
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText("[bench]\nspot_um_per_step = 5.2\nspot_radius_um = 15.6\n", error,
                                      sizeof error),
              0)
        << error;
    SimBench_SetPinhole(1);
    SimBench_SetFocus(0);
    FDispatch.emplace();
    PrepareSystemWin().SetView(&FView);
    PrepareSystemWin().RegisterDVDCMsgHandler();
    FPinholeCam.BeforeSnap = [this](TBenchCamera& c) { Scene(c); };
    FLaserCam.BeforeSnap = [this](TBenchCamera& c) { LaserBeamScene(c); };
    // The focus camera sees the beam's Airy pattern where the displacer puts it.
    FFocusCam.BeforeSnap = [this](TBenchCamera& c) {
      LaserBeamScene(c);
      c.Kind = 3;
    };
  }
  void TearDown() override {
    FAlign.reset();
    TSystem::MakeAutoAlignment = nullptr;
    TSystem::AlignedDichroicRecord = nullptr;
    ClearBeamPathNames();
    PrepareSystemWin().UnregisterDVDCMsgHandler();
    PrepareSystemWin().SetView(nullptr);
    FDispatch.reset();
    FreeFilterList();
    for (int motor : {0, 1, 2, 3}) SimBench_SetAlignment(motor, 0);
    SystemTest::TearDown();
    FDataEnv.reset();
    ClearDataFolderCache();
    InitCalibrationFile(FData.Path().string() + "/none/");
  }

  // Changes a fixture makes to the sample's database and configuration texts.
  virtual void EditDatabase(std::string& Db) { (void)Db; }
  virtual std::string EditConfig(std::string Config) { return Config; }

  // The sample database with tilt mirrors of ±5000 steps, and the library started on it.
  void StartLibrary() {
    std::string db = ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db").string());
    for (const char* name : {"Tilt mirror X", "Tilt mirror Y"}) {
      const std::string from = std::string("Label=\"") + name +
                               "\" type=\"Float\" ftype=\"Main\" Value=\"0.00000000\" "
                               "MinValue=\"-5\" MaxValue=\"5\"";
      const std::string to = std::string("Label=\"") + name +
                             "\" type=\"Float\" ftype=\"Main\" Value=\"0.00000000\" "
                             "MinValue=\"-5000\" MaxValue=\"5000\"";
      for (size_t at = db.find(from); at != std::string::npos; at = db.find(from, at + to.size()))
        db.replace(at, from.size(), to);
    }
    EditDatabase(db);
    const std::string path = (FFolder / "DVDevice.db").string();
    std::ofstream(path, std::ios::binary) << db;
    FRack.emplace("VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
    // The message thread polls the library: it rests while the library is loaded again.
    KillMessageBox();
    StartRealDeviceControl(path);
    StartMessageBox();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  // The sample with the external laser "Ext" (405 nm), without the named containers.
  void LoadInstrument(const std::vector<std::string>& without = {}) {
    ASSERT_NO_FATAL_FAILURE(StartLibrary());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(EditConfig(SampleWithExternalLaser()).c_str()));
    for (const std::string& name : without) {
      pugi::xml_node node =
          doc.find_node([&](pugi::xml_node n) { return name == n.attribute("Name").value(); });
      ASSERT_TRUE(node) << name;
      node.parent().remove_child(node);
    }
    std::ostringstream out;
    doc.save(out);
    FDVAI->LoadConfig(Write(out.str()));
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
    FExt = LinkExternalLaser(Sys(), 405);
    ASSERT_NE(FExt, nullptr);
  }
  // The auto-alignment on the test cameras and the simulated clock; no scanners.
  TTestAlignment& MakeAlignment(bool withPinholeCamera = true) {
    FAlign = std::make_unique<TTestAlignment>(&Sys(), [this, withPinholeCamera] {
      return TCameraRoles{withPinholeCamera ? &FPinholeCam : nullptr, &FLaserCam, &FFocusCam, nullptr};
    });
    FAlign->SetGUIWait(FClockWait);
    FAlign->SetScannerSource([] { return nullptr; }, [] { return nullptr; });
    TAlignParams& p = FAlign->AlignParameter();
    p.CalibTM = {1, 1};        // one step moves the spot one pixel
    p.CalibBD = {0.1f, 0.1f};  // one displacer unit moves the beam ten
    FAlign->OnAutoAlignMsg = [this](const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t,
                                    double, double, double, double) {
      FCommands.push_back(Cmd);
      if (Cmd == acDisplayLaser) FSpots.emplace_back(X, Y);
      if (!Msg.empty()) FTexts.push_back(Msg);
      if (OnMessage) OnMessage(Cmd);
    };
    return *FAlign;
  }
  // Start, the laser ticked, the system prepared: what the wizard does before its first step.
  void StartRun(TAlignMethod method = amTestSetpoint) {
    TAutoAlignment& a = *FAlign;
    a.SetAlignMethod(method);
    std::string msg;
    ASSERT_TRUE(a.Start(msg)) << msg;
    TMDLaserListEntry* entry = a.MDLaserList().GetMDLaserListEntry(a.MDLaserList().CurrentMajDicIdx());
    ASSERT_NE(entry, nullptr);
    for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k)
      if (entry->LaserAssembly(k) == a.LaserAssemblySelected()) entry->SetIsSelectedByIdx(k, true);
    ASSERT_TRUE(a.PrepareAfterLaserSelect(msg)) << msg;
  }

  // The model's field bound to that field of the library's device.
  TField& FieldOf(const std::string& dbDevice, const std::string& dbField) const {
    for (TDevice* d : Sys().AllDeviceList()) {
      auto* automation = dynamic_cast<TAutomationDevice*>(d);
      if (automation == nullptr || automation->GetDBDeviceName() != dbDevice) continue;
      for (int32_t i = 0; i < d->FieldCount(); ++i)
        if (d->GetFieldByIdx(i)->FieldName() == dbField) return *d->GetFieldByIdx(i);
    }
    throw std::runtime_error("no field " + dbDevice + "." + dbField);
  }
  TField& Field(const std::string& device, int32_t index = 0) const {
    TDevice& d = SysDev(device);
    return *d.GetFieldByIdx(index);
  }
  static double Now(TField& f) { return align::Number(f.GetValue(-1)); }
  double Now(const std::string& device, int32_t index = 0) const { return Now(Field(device, index)); }
  TTiltMirror& Mirror() const { return *FAlign->InputChannelSelected()->GetTiltMirror(); }
  void PutMirror(double x, double y) {
    ASSERT_TRUE(Mirror().GetPositionX()->SetValueAndWait(TVariant(x), 600000));
    ASSERT_TRUE(Mirror().GetPositionY()->SetValueAndWait(TVariant(y), 600000));
  }

  // What the pinhole camera sees now.
  void Scene(TBenchCamera& c) {
    TPinholeLED* led = FAlign->GetPinholeLED();
    const bool lit = led != nullptr && Now(*led->GetInPath()) != 0 && Now(*led->GetBrightness()) > 0;
    if (lit) {
      c.Kind = 2;
      c.Peak = LEDCounts * Now(*led->GetBrightness());
      return;
    }
    c.Kind = 1;
    c.Peak = 0;
    TLaserWithAux* la = FAlign->LaserAssemblySelected();
    TInputChannel* channel = FAlign->InputChannelSelected();
    if (la == nullptr || channel == nullptr || la->GetShutter() == nullptr) return;
    if (Now(*la->GetShutter()->GetEnabled()) == 0) return;
    if (MirrorFollows) {
      SimBench_SetAlignment(0, -Now(*channel->GetTiltMirror()->GetPositionX()));
      SimBench_SetAlignment(1, Now(*channel->GetTiltMirror()->GetPositionY()));
      // A displaced beam stays focused on the same spot of the pinhole.
      SimBench_SetAlignment(2, 0);
      SimBench_SetAlignment(3, 0);
    }
    double light = LaserCounts;
    auto* assembly = dynamic_cast<TLaserAssembly*>(la->GetLink());
    for (TAttenuator* att :
         {assembly != nullptr ? assembly->GetAttenuator() : la->GetAttenuator(),
          assembly != nullptr ? static_cast<TAttenuator*>(assembly->GetMainAttenuator()) : nullptr})
      if (att != nullptr && att->GetPosition() != nullptr)
        light *= (1 + Now(*att->GetPosition())) / (1 + att->GetPosition()->MaxValue());
    c.Peak = light;
  }
  // What the laser-beam camera sees: the beam where the channel's beam displacer puts it, ten
  // pixels a displacer unit, against the displacer's moves.
  void LaserBeamScene(TBenchCamera& c) {
    Scene(c);
    if (c.Kind != 1 || c.Peak <= 0) return;
    TBeamDisplacer* displacer = FAlign->InputChannelSelected()->GetBeamDisplacer();
    SimBench_SetAlignment(0, 0);
    SimBench_SetAlignment(1, 0);
    SimBench_SetAlignment(2, -10 * Now(*displacer->GetPositionX()));
    SimBench_SetAlignment(3, -10 * Now(*displacer->GetPositionY()));
  }

  static constexpr const char* kFilters =
      "<FilterList>"
      "<Filter type=\"dichroic\" name=\"405/488/561/640\"><param type=\"band\" value=\"405\" width=\"10\"/>"
      "<param type=\"band\" value=\"488\" width=\"10\"/><param type=\"band\" value=\"561\" width=\"10\"/>"
      "<param type=\"band\" value=\"640\" width=\"10\"/></Filter>"
      "<Filter type=\"dichroic\" name=\"488/640\"><param type=\"band\" value=\"488\" width=\"10\"/>"
      "<param type=\"band\" value=\"640\" width=\"10\"/></Filter>"
      "<Filter type=\"dichroic\" name=\"485/561\"><param type=\"band\" value=\"488\" width=\"10\"/>"
      "<param type=\"band\" value=\"561\" width=\"10\"/></Filter>"
      "<Filter type=\"filter\" name=\"520/35\"><param type=\"OD\" value=\"0\"/></Filter>"
      "<Filter type=\"filter\" name=\"582/75\"><param type=\"OD\" value=\"2\"/></Filter>"
      "<Filter type=\"filter\" name=\"600/52\"><param type=\"OD\" value=\"2\"/></Filter>"
      "</FilterList>";

  TempFolder FData;
  std::optional<ScopedEnv> FDataEnv;
  uint64_t FNow = 1000000;
  int64_t FRounds = 0;
  TGUIWait FClockWait;
  std::function<void()> OnRound;
  std::optional<MessageDispatch> FDispatch;
  RunningPrepareView FView;
  TBenchCamera FPinholeCam;
  TBenchCamera FLaserCam, FFocusCam;
  std::unique_ptr<TTestAlignment> FAlign;
  TCustomLaserContainer* FExt = nullptr;
  std::vector<TAlignCmd> FCommands;
  std::vector<std::string> FTexts;
  std::vector<std::pair<double, double>> FSpots;
  std::function<void(TAlignCmd)> OnMessage;
  double LEDCounts = 0.5;   // grey levels per ms and brightness unit at the disc's middle
  double LaserCounts = 40;  // per ms through open attenuators
  bool MirrorFollows = true;
  // Wall-clock microseconds each simulated millisecond of a wait takes.
  int RealMicrosPerMs = 20;
};

}  // namespace vsk::test
