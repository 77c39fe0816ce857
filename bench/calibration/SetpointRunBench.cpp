// The set-point alignment of two lasers, each from a tilt mirror and a beam displacer put off
// their aligned positions, as a calibration tool runs it without a window: start, preparation,
// the pinhole and displacer cycles, the saving of the channel and the device state, the end.
// It runs on the simulated instrument of the alignment tests (the real device-control library
// on the sample database, the simulated cameras) and its injected clock. Beside it, as the
// reference, the same number of camera frames rendered and profiled alone: what the run cannot
// be faster than on this bench.

#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchMain.h"
#include "tests/calibration/AutoAlignmentFixture.h"
// After the fixture, as in its tests.
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/AlignmentFile.h"

namespace {

using namespace vsk;

// The alignment tests' instrument, set up once for the program.
class TSetpointRig : public vsk::test::AutoAlignmentTest {
 public:
  void TestBody() override {}
  bool Open() {
    SetUp();
    // Brighter than the tests' bench: the frames stay in the camera's range at once, so that a
    // run's length does not hang on how the exposure search meets a loaded machine.
    LEDCounts = 2;
    LaserCounts = 200;
    std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
    LoadInstrument();
    if (::testing::Test::HasFatalFailure()) return false;
    TAutoAlignment& a = MakeAlignment();
    a.SetInstrument(FDVAI.get());
    a.InitLaserAssemblyListByMajorDic();
    // Two lasers of the current dichroic position, each with its set-point at the laser-beam
    // camera's middle. The tool holds its own laser objects: a run rebuilds the alignment's list.
    TMDLaserListEntry* entry = a.MDLaserList().GetMDLaserListEntry(a.MDLaserList().CurrentMajDicIdx());
    std::string error;
    for (int32_t k = 0; entry != nullptr && k < entry->LaserAssemblyCount() && Lasers.size() < 2; ++k) {
      auto* assembly = dynamic_cast<TLaserAssembly*>(entry->LaserAssembly(k)->GetLink());
      if (assembly == nullptr || entry->LaserAssembly(k)->IsAuxLaser()) continue;
      auto la = std::make_unique<TLaserWithAux>(assembly);
      if (!Sys().AlignmentFile()->SaveAlignSetPoint(64, 48, la->Wavelength(wtNominal),
                                                    la->GetInputChanIndex(), error))
        return false;
      Lasers.push_back(std::move(la));
    }
    return Lasers.size() == 2;
  }
  void Close() {
    FAlign.reset();
    Lasers.clear();
    TearDown();
  }
  // Both lasers' mirrors off, then both runs; false with the reason in Error.
  bool RunBoth(std::string& Error) {
    for (const std::unique_ptr<TLaserWithAux>& owned : Lasers) {
      TLaserWithAux* la = owned.get();
      FAlign->ForceLaser(la);
      if (!FAlign->SetAlignmentInputChannel(Error)) return false;
      TInputChannel* channel = FAlign->InputChannelSelected();
      channel->GetTiltMirror()->GetPositionX()->SetValueAndWait(TVariant(12.0), 60000);
      channel->GetBeamDisplacer()->GetPositionX()->SetValueAndWait(TVariant(1.2), 60000);
      channel->GetBeamDisplacer()->GetPositionY()->SetValueAndWait(TVariant(-0.8), 60000);
      if (!FAlign->SetpointAlignmentNoGui(Error, la)) {
        Error = std::to_string(la->Wavelength(wtNominal)) + " nm: " + Error;
        for (size_t i = FTexts.size() > 4 ? FTexts.size() - 4 : 0; i < FTexts.size(); ++i)
          Error += " | " + FTexts[i];
        return false;
      }
    }
    return true;
  }
  int64_t Frames() const { return FPinholeCam.Snaps + FLaserCam.Snaps; }
  // Frames of the laser-beam camera as the run takes them: rendered and profiled.
  void RenderFrames(int64_t N) {
    TBeamProfiles profiles;
    profiles.InitCurves(FLaserCam.Size.x(), FLaserCam.Size.y());
    for (int64_t i = 0; i < N; ++i) {
      std::optional<QImage> image = FLaserCam.SnapImage();
      if (!image) return;
      profiles.CalcHVProfiles(&*image, profiles.FHProfY, profiles.FVProfY, nullptr, 0.1f, tmNormal, false);
    }
  }
  std::vector<std::unique_ptr<TLaserWithAux>> Lasers;
};

TSetpointRig* Rig = nullptr;
const vsk::bench::TBenchProgramHooks kRig(
    [] {
      Rig = new TSetpointRig;
      if (!Rig->Open()) {
        delete Rig;
        Rig = nullptr;
      }
    },
    [] {
      if (Rig != nullptr) Rig->Close();
      delete Rig;
      Rig = nullptr;
    });

int64_t FramesPerRun = 0;

void BM_TwoLaserSetpointAlignment(benchmark::State& state) {
  if (Rig == nullptr) {
    state.SkipWithError("the simulated instrument did not start");
    return;
  }
  const int64_t frames0 = Rig->Frames();
  int64_t runs = 0;
  for (auto _ : state) {
    std::string error;
    if (!Rig->RunBoth(error)) {
      state.SkipWithError(("alignment failed: " + error).c_str());
      return;
    }
    ++runs;
  }
  FramesPerRun = runs > 0 ? (Rig->Frames() - frames0) / runs : 0;
  state.counters["frames"] = double(FramesPerRun);
  state.counters["goal_s"] = 2.0;
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_TwoLaserSetpointAlignment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: the frames of one run of both lasers, rendered and profiled alone.
void BM_ReferenceFramesAlone(benchmark::State& state) {
  if (Rig == nullptr || FramesPerRun == 0) {
    state.SkipWithError("needs the alignment's run first");
    return;
  }
  for (auto _ : state) Rig->RenderFrames(FramesPerRun);
  state.counters["frames"] = double(FramesPerRun);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ReferenceFramesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
