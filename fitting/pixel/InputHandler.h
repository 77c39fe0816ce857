#pragma once
// The input side of a pixel fit: what cuts an image into runs of at most about 50,000 decays
// (bands of whole binned lines), sums the pixel blocks of a binned fit and hands each run's
// decays to the fitter as one flat float array.

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/pixel/OneFrameBuffer.h"

namespace vsk {

class TInputHandler {
 public:
  TInputHandler() = default;
  virtual ~TInputHandler() = default;
  TInputHandler(const TInputHandler&) = delete;
  TInputHandler& operator=(const TInputHandler&) = delete;

  virtual int32_t GetNumRuns();
  // The decays of one run: all of them, at most 30,000.
  virtual int32_t GetNumKernelperRun();
  // Writes at most numKernel decays of run `run`, decayLength floats each, one after the other
  // from inputIdx, and their count into numLoadedDecays.
  virtual bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                             int32_t& numLoadedDecays, int32_t& inputIdx) = 0;

  int32_t NumRuns() { return GetNumRuns(); }
  int32_t NumKernelperRun() { return GetNumKernelperRun(); }
  int32_t NumCurves() const { return FNumCurves; }
  const std::string& ErrorMessage() const { return FErrorMessage; }

 protected:
  // Stores the text and logs it.
  bool Fail(const std::string& text, bool asError = true);

  std::string FErrorMessage;
  int32_t FNumCurves = 0;
  int32_t FNumRuns = 0;
  int32_t FNumKernelPerRun = 0;
};

// The runs of an image: bands of whole binned lines.
class TInputHandler2d : public TInputHandler {
 public:
  static constexpr int32_t kMaxDecaysPerRun = 50000;

  virtual bool SetBasics(int32_t nx, int32_t ny, int32_t pixBinning);
  bool CalcNumberlinesandRuns();
  int32_t GetNumRuns() override;
  int32_t GetNumKernelperRun() override;
  const TImgFitProps& PixData() const { return FPixDat; }

 protected:
  TImgFitProps FPixDat;
};

// Reads the runs from a one-frame buffer it does not own.
class THandlerOFB : public TInputHandler2d {
 public:
  explicit THandlerOFB(const TOneFrameBuffer* buffer = nullptr) : FHistogramCache(buffer) {}
  void SetHistogramCache(const TOneFrameBuffer* buffer) { FHistogramCache = buffer; }
  const TOneFrameBuffer* HistogramCache() const { return FHistogramCache; }
  bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                     int32_t& numLoadedDecays, int32_t& inputIdx) override;

 protected:
  bool LoadFrom(const TOneFrameBuffer* buffer, int32_t run, int32_t numKernel, int32_t decayLength,
                std::vector<float>& inputArray, int32_t& numLoadedDecays);
  const TOneFrameBuffer* FHistogramCache;
};

// The same with a second buffer that is read instead while DoLoadIRF is set. Nothing creates it
// yet; the layout of its runs is that of the first buffer.
class THandlerOFBGated : public THandlerOFB {
 public:
  THandlerOFBGated(const TOneFrameBuffer* buffer, int32_t pixBinning);
  void SetIRFCache(const TOneFrameBuffer* buffer) { FIRFCache = buffer; }
  bool DoLoadIRF() const { return FDoLoadIRF; }
  void SetDoLoadIRF(bool value) { FDoLoadIRF = value; }
  bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                     int32_t& numLoadedDecays, int32_t& inputIdx) override;

 private:
  const TOneFrameBuffer* FIRFCache = nullptr;
  bool FDoLoadIRF = false;
};

}  // namespace vsk
