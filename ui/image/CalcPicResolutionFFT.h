#pragma once
// The optical resolution of an intensity image in pixels, along X or Y: every line transformed
// on the OpenCL device, the squared real parts averaged over the lines, and the wavelength at
// which that spectrum sinks into its noise floor.

#include <cstdint>
#include <vector>

namespace vsk {

enum TFourierDirection : uint8_t { fdX, fdY };

using TInt64Matrix = std::vector<std::vector<int64_t>>;  // [x][y]

#pragma pack(push, 1)
struct TFFTControls {
  int32_t NyPow = 0;
  int32_t NumBits = 0;
  int32_t BackTrafo = 0;
  int32_t Specials = 0;
};
#pragma pack(pop)
static_assert(sizeof(TFFTControls) == 16);

class TCalcPicResolutionFFT {
 public:
  // The lines' transform length of the kernel.
  static constexpr int32_t kMaxPicSize = 4096;
  static constexpr double kNoResolution = 5.0;

  // 5.0 pixels when the estimate cannot be made; never raises.
  void CalcResolution(TFourierDirection direction, const TInt64Matrix& image, double& resolution);

  const std::vector<std::vector<double>>& FourierSpectrum() const { return FFourierSpectrum; }
  const std::vector<double>& FourierCurve() const { return FFouriercurve; }
  const std::vector<double>& FourierWaveLength() const { return FFourierWaveLength; }
  const std::vector<double>& FourierStDev() const { return FFourierStDev; }
  const std::vector<double>& FourierResids() const { return FFourierResids; }
  double Resolution() const { return FResolution; }

  // Exposed for the tests of each step.
  bool FFT(TFourierDirection direction, const TInt64Matrix& image);
  bool IdentifyResolution();
  // The transform length of a line: the smallest power of two >= length and >= 4.
  static int32_t TransformLength(int32_t length, int32_t* numBits = nullptr);

 private:
  double FResolution = 0;
  std::vector<double> FFouriercurve, FFourierWaveLength, FFourierStDev, FFourierResids;
  std::vector<std::vector<double>> FFourierSpectrum;  // [line][frequency]
  int32_t FNx = 0;
  int32_t FNy = 0;
};

}  // namespace vsk
