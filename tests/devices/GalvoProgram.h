#pragma once
// A galvo scan program as the driver fills it before building its curve: an XY scan of X pixels by
// Y lines over `voltage`, channels ao0 and ao1 with the feedback on ai0, every axis factor +1, on
// the internal 20 MHz clock divided by 20 (1 MHz samples).

#include "devices/NIControl.h"

namespace vsk::test {

inline void FillGalvoProgram(ni::TScanPrg& p, ni::TTovMeasMode mode, int32_t X, int32_t Y, bool bi,
                             ni::TRectF voltage, double dwell) {
  p.MeasMode = mode;
  p.ScanMode = ni::smXY;
  p.Pix = {X, Y};
  p.IsBi = bi;
  p.ScanVoltage = voltage;
  p.Frames = 1;
  p.ScanChannels = "Dev1/ao0, Dev1/ao1";
  p.ReadChannel = "Dev1/ai0";
  p.ScanFastFactor = p.ScanSlowFactor = p.ScanStackFactor = p.StaticFactor = 1;
  p.BaseClock = 20e6;
  p.BaseSource = "20MHzTimeBase";
  p.SampFactor = 20;
  p.SampRate = 1e6;
  p.IntTime = dwell;
}

}  // namespace vsk::test
