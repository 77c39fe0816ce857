#pragma once
// The fine alignment on a simulated spot: the light of the sample falls on the detector array as
// a Gaussian spot that the tilt mirror moves (its X axis along the array's y, its Y axis along
// x, more steps per pixel pitch than the lens gives the alignment), and every frame of the run
// reaches the centre-of-mass analysis as the unit's T3 records would, with the frame marker.
// The instrument's other devices are recorded as calls.

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "calibration/ISMFineAlign.h"
#include "tests/calibration/CoMRecords.h"

namespace vsk::test {

class TSpotFineAlign : public TISMFineAlign {
 public:
  // Where the mirror puts the spot on the centre pixel, and the steps of one pixel pitch.
  TMirrorMove Optimum{140, -60};
  double StepsPerPitch = 30;
  double Sigma = 0.75;  // pixel pitches
  int32_t PhotonsPerFrame = 20000;
  int64_t FrameTicks = 200000;  // time tags of 1 µs per frame: 0.2 s
  int32_t Background = 20;      // photons of every pixel per frame
  TMirrorMove Mirror{0, 0};
  bool InvertX = false, InvertY = false;
  bool Galvo = true;
  bool ArrayPresent = true, MirrorPresent = true;
  int32_t FocalLength = 60;  // mm; 0: unknown lens "ISM lens 5"
  bool MoveTimesOut = false;
  bool StartFails = false;
  bool FeedOnTick = false;  // a frame at every tick (for the window's timers)
  std::vector<int32_t> HotPixels;
  // The mirror, lens and array are the instrument tree's (SetSystem); the spot follows the
  // mirror's fields.
  bool UseInstrument = false;
  int32_t Moves = 0;
  uint64_t Clock = 1000;
  std::vector<std::string> Calls;  // laser at scanner and shutter operations, in order

  // The spot's centre on the array in pixel pitches for the mirror's position now.
  double SpotX() const { return (Mirror.Y - Optimum.Y) / StepsPerPitch; }
  double SpotY() const { return (Mirror.X - Optimum.X) / StepsPerPitch; }

  // One frame at the mirror's position through the analysis.
  void Frame() {
    if (FCoMAnalysis == nullptr) return;
    if (UseInstrument) {
      bool ix = false, iy = false;
      TISMFineAlign::ReadTiltMirror(Mirror, ix, iy);
    }
    std::array<double, 23> w{};
    double sum = 0;
    for (int32_t p = 0; p < 23; ++p) {
      const double dx = ISMPixelPositions[p].X - SpotX(), dy = ISMPixelPositions[p].Y - SpotY();
      w[p] = std::exp(-(dx * dx + dy * dy) / (2 * Sigma * Sigma));
      sum += w[p];
    }
    std::array<int32_t, 23> counts{};
    int32_t given = 0, brightest = 0;
    for (int32_t p = 0; p < 23; ++p) {
      counts[p] = static_cast<int32_t>(std::lround(PhotonsPerFrame * w[p] / sum));
      given += counts[p];
      if (w[p] > w[brightest]) brightest = p;
    }
    // Exactly the frame's photons: the rounding's rest goes to the brightest pixel.
    counts[brightest] += PhotonsPerFrame - given;
    for (int32_t& c : counts) c += Background;
    FTime += FrameTicks;
    FRecords.FirstChan = ArrayFirstChannel();
    FRecords.Frame(counts, FTime);
    // Read as one block; the analysis takes it once more than Backlog blocks wait.
    FPending.push_back(std::move(FRecords.Records));
    FRecords.Records.clear();
    ++FBlocksRead;
    while (static_cast<int32_t>(FPending.size()) > Backlog) {
      std::vector<uint32_t>& r = FPending.front();
      TMemBlock b{static_cast<int32_t>(r.size()), 0, r.data()};
      FCoMAnalysis->GotBlock(&b);
      FPending.pop_front();
      ++FBlocksAnalysed;
    }
  }
  // Frames read but not yet analysed, as behind a slow analysis.
  int32_t Backlog = 0;
  bool RunExists() const { return FRun != nullptr; }
  bool Running = false;

 protected:
  uint64_t TickMs() override {
    Clock += 200;
    if (FeedOnTick && Running) Frame();
    return Clock;
  }
  TScanner* MainScanner() override { return nullptr; }
  bool MainScannerIsGalvo() override { return Galvo; }
  TTCSPCDevice* TCSPC() override { return nullptr; }
  bool HasArray() override { return UseInstrument ? TISMFineAlign::HasArray() : ArrayPresent; }
  int32_t ArrayFirstChannel() override { return UseInstrument ? TISMFineAlign::ArrayFirstChannel() : 2; }
  std::vector<int32_t> ArrayHotPixelsForCoM() override {
    return UseInstrument ? TISMFineAlign::ArrayHotPixelsForCoM() : HotPixels;
  }
  void SwitchArrayOn() override { Calls.push_back("array on"); }
  bool LensFocalLength(int32_t& F, std::string& Name) override {
    if (UseInstrument) return TISMFineAlign::LensFocalLength(F, Name);
    F = FocalLength > 0 ? FocalLength : -1;
    Name = FocalLength > 0 ? "" : "ISM lens 5";
    return FocalLength > 0;
  }
  void EnableLaserAtScanner(bool Enable) override {
    Calls.push_back(Enable ? "laser enabled" : "laser disabled");
  }
  void OpenLCUShutters(bool Open) override { Calls.push_back(Open ? "shutters open" : "shutters closed"); }
  bool HasTiltMirror() override { return UseInstrument ? TISMFineAlign::HasTiltMirror() : MirrorPresent; }
  bool ReadTiltMirror(TMirrorMove& P, bool& IX, bool& IY) override {
    if (UseInstrument) return TISMFineAlign::ReadTiltMirror(P, IX, IY);
    if (!MirrorPresent) return false;
    P = Mirror;
    IX = InvertX;
    IY = InvertY;
    return true;
  }
  bool MoveTiltMirror(const TMirrorMove& To, bool MoveX, bool MoveY) override {
    ++Moves;
    if (UseInstrument) return TISMFineAlign::MoveTiltMirror(To, MoveX, MoveY);
    if (MoveX) Mirror.X = To.X;
    if (MoveY) Mirror.Y = To.Y;
    return !MoveTimesOut;
  }
  void SetTiltMirror(const TMirrorMove& To) override {
    if (UseInstrument) TISMFineAlign::SetTiltMirror(To);
    Mirror = To;
  }
  bool StartRun(std::unique_ptr<TCoMAnalysis> Analysis, bool Point, std::string& LogText,
                std::string& BoxText) override {
    FRun = std::move(Analysis);
    if (StartFails) {
      LogText = "Start measurement failed: no unit";
      BoxText = "Start measurement failed: no unit";
      return false;
    }
    FRun->SetHeaderValue("ImgHdr_Dimensions", -1, htInt8, int64_t{Point ? 1 : 2});
    FRun->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{kFrameInput});
    FRun->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-6);
    FRun->PrepareRecording();
    FTime = 0;
    FRecords = TCoMRecords{};
    FPending.clear();
    Running = true;
    return true;
  }
  bool RunRunning() override { return Running; }
  int64_t RunBlocksRead() override { return FBlocksRead; }
  int64_t RunBlocksAnalysed() override { return FBlocksAnalysed; }
  void StopRun() override { Running = false; }
  void FreeRun() override {
    Running = false;
    FRun.reset();
  }
  int32_t ChannelCountRate(int32_t Channel, bool& Valid) override {
    Valid = Channel <= 24;
    return 1000 * Channel;
  }

 private:
  std::unique_ptr<TCoMAnalysis> FRun;
  TCoMRecords FRecords;
  std::deque<std::vector<uint32_t>> FPending;
  int64_t FBlocksRead = 0, FBlocksAnalysed = 0;
  int64_t FTime = 0;
};

}  // namespace vsk::test
