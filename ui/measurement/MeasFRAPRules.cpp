/*
 * Turns a bleach area, a laser line-up and the facts at a start into plain values: pixel
 * rectangles, scan geometry, frame counts, ordered laser writes and a refusal. Nothing here keeps
 * state, so each result follows from the arguments. WidenToOnePixel mends the empty side that the
 * rounding in BleachAreaToPixels can leave. BleachSetupWrites and BleachRestoreWrites are a pair:
 * both need the same ImagingCount and BleachIsImaging, and the saved state has to be taken before
 * the setup writes are applied.
 */
#include "ui/measurement/MeasFRAPRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/CommonFunctions.h"

namespace vsk {

const char* FRAPStateName(TFRAPMeasState State) {
  switch (State) {
    case fmsNone:
      return "fmsNone";
    case fmsPreBleach:
      return "fmsPreBleach";
    case fmsBleaching:
      return "fmsBleaching";
    case fmsPostBleach:
      return "fmsPostBleach";
  }
  // Reached only by a value outside the four enumerators, which then reads like no stage.
  return "fmsNone";
}

TPixelRect BleachAreaToPixels(const TBleachArea& Area, double ViewLeft, double ViewTop,
                              double PixelsPerMetre) {
  // Each edge is rounded by itself, so a side is the difference of two rounded edges: at 1e6
  // pixels per metre, edges 0.6 µm and 1.4 µm from the view's origin both give 1, an empty side.
  auto px = [&](double v, double origin) {
    return static_cast<int32_t>(RoundHalfEven((v - origin) * PixelsPerMetre));
  };
  return {px(Area.Left, ViewLeft), px(Area.Top, ViewTop), px(Area.Right, ViewLeft), px(Area.Bottom, ViewTop)};
}

TPixelRect WidenToOnePixel(TPixelRect R, int32_t ImageWidth, int32_t ImageHeight) {
  if (R.Right == R.Left) {
    // Right is the edge behind the last pixel: in an image 512 wide an empty side at 512 becomes
    // 511 to 512, since growing to the right would leave the image.
    if (R.Right == ImageWidth)
      --R.Left;
    else
      ++R.Right;
  }
  if (R.Bottom == R.Top) {
    if (R.Bottom == ImageHeight)
      --R.Top;
    else
      ++R.Bottom;
  }
  return R;
}

namespace {
// Pixels of about 100 nm; the quotient of single floats may lie a hair above a whole number
// (2 µm / 100 nm gives 20.000002), which must not cost a pixel more.
int32_t HundredNanometrePixels(float Length) {
  constexpr float kPixel = 1e-7f;
  const float q = Length / kPixel;
  // 2.05 µm gives 20.5 and so 21 pixels; lengths up to 1 µm, an empty side included, get the
  // minimum of 10.
  return std::max(10, static_cast<int32_t>(std::ceil(q - 1e-4f)));
}
}  // namespace

TBleachScanGeometry BleachScanOf(const TBleachArea& Area, double StageX, double StageY) {
  TBleachScanGeometry g;
  g.StartX = static_cast<float>(Area.Left - StageX);
  g.StartY = static_cast<float>(Area.Top - StageY);
  g.FastLength = Area.Width();
  g.SlowLength = Area.Height();
  g.FastPixels = HundredNanometrePixels(g.FastLength);
  g.SlowPixels = HundredNanometrePixels(g.SlowLength);
  return g;
}

int32_t BleachFrames(double BleachSeconds, double TimePerFrame) {
  if (TimePerFrame <= 0) return 1;
  // 1 s at 0.4 s per frame is 2.5 and gives 2 frames; 0.1 s rounds to 0 and is raised to 1.
  return std::max<int32_t>(1, static_cast<int32_t>(RoundHalfEven(BleachSeconds / TimePerFrame)));
}

TBleachArea SquaredArea(const TBleachArea& Area) {
  TBleachArea r = Area;
  const float w = Area.Width(), h = Area.Height();
  // An area of 4 µm by 2 µm moves Bottom to Top + 4 µm, one of 2 µm by 4 µm moves Right to Left +
  // 4 µm. Testing h first keeps the division from a zero height.
  if (h > 0 && w / h > 1)
    r.Bottom = r.Top + w;
  else
    r.Right = r.Left + h;
  return r;
}

bool AreaWithin(const TBleachArea& Area, const TBleachArea& View) {
  return Area.Left >= View.Left && Area.Top >= View.Top && Area.Right <= View.Right &&
         Area.Bottom <= View.Bottom;
}

int32_t ChooseMajDichroic(const std::vector<TDichroicCandidate>& Suitable, int32_t CurrentPos,
                          std::string& Name) {
  // An uncalibrated choice gives way to whatever follows, a calibrated one only to a calibrated
  // one at CurrentPos. With 1 uncalibrated and 2 and 3 calibrated, the result is 3 when CurrentPos
  // is 3, else 2.
  const TDichroicCandidate* best = nullptr;
  for (const TDichroicCandidate& c : Suitable)
    if (best == nullptr || !best->Calibrated || (c.Calibrated && c.Position == CurrentPos)) best = &c;
  Name = best != nullptr ? best->Name : std::string();
  return best != nullptr ? best->Position : -1;
}

std::vector<TBleachLaserWrite> BleachSetupWrites(int32_t ImagingCount, int32_t BleachIsImaging, bool UseCW) {
  std::vector<TBleachLaserWrite> writes;
  auto setUp = [&] {
    for (TBleachLaserField f : {blfAttenuator, blfMainAttenuator}) writes.push_back({0, f, 100});
    writes.push_back({0, blfCW, UseCW ? 1 : 0});
    writes.push_back({0, blfIntensity, 100});
  };
  // The bleach laser is addressed as 0 even when it is also an imaging laser. With three imaging
  // lasers and BleachIsImaging 1, lasers 1 and 3 are switched off, 0 is set up, and 2 is not
  // written.
  for (int32_t i = 0; i < ImagingCount; ++i) {
    if (i == BleachIsImaging)
      setUp();
    else
      writes.push_back({i + 1, blfEnabled, 0});
  }
  if (BleachIsImaging < 0) {
    setUp();
    // Comes last, so the laser is switched on with its attenuators, mode and intensity already
    // set.
    writes.push_back({0, blfEnabled, 1});
  }
  return writes;
}

std::vector<TBleachLaserWrite> BleachRestoreWrites(int32_t ImagingCount, int32_t BleachIsImaging,
                                                   const TLasPreBleachState& Saved) {
  std::vector<TBleachLaserWrite> writes;
  auto restore = [&](bool Enabled) {
    writes.push_back({0, blfAttenuator, Saved.AttPos});
    writes.push_back({0, blfMainAttenuator, Saved.MainAttPos});
    // A laser that served only for bleaching goes off before its saved intensity and mode are
    // written.
    if (!Enabled) writes.push_back({0, blfEnabled, 0});
    writes.push_back({0, blfIntensity, Saved.Intensity});
    writes.push_back({0, blfCW, Saved.IsCW ? 1 : 0});
  };
  for (int32_t i = 0; i < ImagingCount; ++i) {
    if (i == BleachIsImaging) {
      restore(true);
      writes.push_back({0, blfEnabled, 1});
    } else {
      writes.push_back({i + 1, blfEnabled, 1});
    }
  }
  if (BleachIsImaging < 0) restore(false);
  return writes;
}

// The first failing check decides the message, so the order of the tests matters. A preview is
// held only to the scanner and the selection; an instrument without beam blanking skips that
// check.
TFRAPRefusal CheckFRAPStart(const TFRAPStartFacts& Facts) {
  if (!Facts.GalvoScanner)
    return {true, 0, "FRAP: The selected scanner is not a Tovasel.",
            "The selected scanner does not work with FRAP.\r\nPlease choose the Tovasel scanner for FRAP.",
            true};
  if (!Facts.Preview && Facts.HasBeamBlanking && !Facts.BeamBlankingEnabled)
    return {true, -1, "FRAP: Beam blanking is not enabled.",
            "Beam blanking is not enabled.\r\nPlease enable beam blanking in the block diagram.", false};
  if (!Facts.SelectionValid)
    return {true, 0, "FRAP: Invalid image selection in Overview.",
            "There is no valid bleaching area selected.\r\nPlease add a bleaching area to the overview.",
            true};
  if (!Facts.Preview && !Facts.AreaInsideView)
    return {true, -1, "FRAP: Bleaching area is outside of the overview.",
            "The bleaching area is outside of the overview.\r\nPlease move the bleaching area to within the "
            "overview.",
            false};
  // Without a bleach laser the bleaching stage has nothing to bleach with: refused before the
  // pre-bleach images are taken.
  if (!Facts.Preview && !Facts.HasBleachLaser)
    return {true, -1, "FRAP: No bleaching laser selected.",
            "There is no bleaching laser selected.\r\nPlease choose a bleaching laser.", false};
  return {};
}

// Both times are plain differences: Tick 1500 with StartTick 1000 and LastTick 1400 logs 500 and
// 100. Moving LastTick on is left to the caller.
std::string FRAPTimingText(const std::string& Text, int64_t Tick, int64_t StartTick, int64_t LastTick) {
  return "FRAP Timing: [" + Text + "]\r\nT since meas start: " + std::to_string(Tick - StartTick) +
         " --- T since last log entry: " + std::to_string(Tick - LastTick);
}

}  // namespace vsk
