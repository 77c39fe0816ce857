/*
 * Computes two phasor values per pixel of a histogram image on the GPU, in blocks of whole image
 * lines that keep within the work-item limit. Run checks the input, derives a calibration angle
 * and length from the IRF through TPhasorInit, and lets RunBlocks upload, execute and read back
 * block after block into output layers 0 and 1. FIRFData is the constant record the kernel
 * receives, and its line count is rewritten for each block. PhasorFinished is passed to the main
 * thread only when all blocks succeeded; an abort or a failed check leaves FSucceeded false.
 */
#include "fitting/PixelatedPhasor.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <numbers>

#include "fitting/PixelatedBaseFitter.h"
#include "fitting/opencl/ProgramStore.h"
#include "platform/TypeName.h"

namespace vsk {

// Averages unit vectors at the bin centres, weighted by the IRF counts, and keeps the mean's angle
// and length. Bins 0 and 1 carry no weight, but their widths still move the start of the later
// bins. Example: widths 10, 1, 1 put the centre of bin 2 at 11.5; with a period of 46 and harmonic
// 1, phi is π/2, so an IRF with counts only there gives angle π/2 and length 1.
void TPhasorInit::IRFSmartCalculation(int32_t syncInChannels, int32_t harmonics) {
  FIRFangle = 0;
  FIRFlength = 0;
  const size_t n = FBinWidth.size();
  // An IRF with fewer entries than there are bins leaves angle and length at 0.
  if (FIRF.size() < n) return;
  double a = 0;
  for (size_t i = 2; i < n; ++i) a += FIRF[i];
  // The floor keeps the divisions below defined: with no counts from bin 2 on, g and s are 0 and
  // so are angle and length.
  if (a <= 0.001) a = 0.001;
  const double period = syncInChannels >= 2 ? syncInChannels : 1;
  double g = 0, s = 0, start = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = start + FBinWidth[i] / 2.0;
    start += FBinWidth[i];
    if (i < 2) continue;
    const double phi = harmonics * 2 * std::numbers::pi * t / period;
    g += FIRF[i] * std::cos(phi);
    s += FIRF[i] * std::sin(phi);
  }
  FIRFangle = static_cast<float>(std::atan2(s / a, g / a));
  FIRFlength = static_cast<float>(std::sqrt((g / a) * (g / a) + (s / a) * (s / a)));
}

TPixelatedPhasor::TPixelatedPhasor(const TOneFrameBuffer* histogramCache, const std::vector<float>& irf,
                                   int32_t syncInChannel, std::string progBarTitle, bool withStopBtn,
                                   int32_t progPnlOpenAfter)
    : TProgressThread(std::move(progBarTitle), withStopBtn, progPnlOpenAfter),
      FPhasorInitialisation(std::make_unique<TPhasorInit>()),
      FHistogramCache(histogramCache) {
  FPhasorInitialisation->SetIRF(irf);
  FIRFData.PointBinning = 1;
  FIRFData.Harmonics = 1;
  FIRFData.SyncInChannels = syncInChannel;
  // At 0 one angle and length serve the whole image; above 0 the IRF counts of each pixel are
  // uploaded from FIRFCache as well.
  FIRFData.IRFisArray = 0;
  FIRFData.IRFangle = 0;
  FIRFData.IRFlength = 0;
}

TPixelatedPhasor::~TPixelatedPhasor() {
  // The running thread uses this object's members, so it has to end before they are destroyed.
  WaitFor();
}

// Takes over the layer. A replaced layer is released, not deleted, so its owner must still hold a
// pointer to it. An index outside the list appends: with two layers, index 5 stores the new one at
// 2.
void TPixelatedPhasor::SetOutputLayer(int32_t i, TImageLayer* layer) {
  if (i >= 0 && i < OutputLayerCount()) {
    (void)FOutputLayers[static_cast<size_t>(i)].release();  // back to the caller
    FOutputLayers[static_cast<size_t>(i)].reset(layer);
  } else {
    FOutputLayers.emplace_back(layer);
  }
}

TImageLayer* TPixelatedPhasor::GetOutputLayer(int32_t i) const {
  return i >= 0 && i < OutputLayerCount() ? FOutputLayers[static_cast<size_t>(i)].get() : nullptr;
}

void TPixelatedPhasor::ClearOutputLayers() {
  // Released first, because clearing the list alone would delete layers that the caller goes on
  // using.
  for (auto& layer : FOutputLayers) (void)layer.release();
  FOutputLayers.clear();
}

void TPixelatedPhasor::PhasorFinished() {
  if (FOnPhasorEnd) FOnPhasorEnd(this);
}

void TPixelatedPhasor::Execute() {
  pthread_setname_np(pthread_self(), "PixelatedPhasor");
  Run();
}

// The null test comes first since later ones read through the pointer. RunBlocks relies on two of
// the others: it divides by the image width and dereferences the device without testing them
// again.
bool TPixelatedPhasor::CheckInput() {
  auto fail = [](const char* text) {
    GPULog(gsError, text);
    return false;
  };
  if (!FHistogramCache) return fail("PhasorAnalyse: HistogramCache is missing.");
  if (FHistogramCache->Binning().size() != static_cast<size_t>(kNumBin))
    return fail("PhasorAnalyse: wrong Binning.");
  if (FIRFData.SyncInChannels <= 0) return fail("Phasor: No SYNC");
  if (!OpenCLDevice()) return fail("PhasorAnalyse: OpenCL device is not initialized.");
  if (FHistogramCache->PixX() < 1 || FHistogramCache->PixY() < 1) return fail("Phasor: PixX <= 0");
  // Per-pixel IRFs are read at the image's pixels: a buffer of another size would be read beyond.
  if (FIRFData.IRFisArray > 0 && (!FIRFCache || FIRFCache->PixX() != FHistogramCache->PixX() ||
                                  FIRFCache->PixY() != FHistogramCache->PixY()))
    return fail("Phasor: IRFCache does not match the image.");
  return true;
}

void TPixelatedPhasor::Run() {
  FSucceeded = false;
  FBlockStarts.clear();
  if (!CheckInput()) return;
  FIRFData.NumBin = kNumBin;
  FPhasorInitialisation->SetBinWidth(FHistogramCache->Binning());
  FPhasorInitialisation->IRFSmartCalculation(FIRFData.SyncInChannels, FIRFData.Harmonics);
  FIRFData.IRFangle = FPhasorInitialisation->IRFangle();
  FIRFData.IRFlength = FPhasorInitialisation->IRFlength();
  // A calibration by an IRF of length 0 divides by 0: the phasors stay uncalibrated instead.
  if (FIRFData.IRFisArray <= 0 && !(FIRFData.IRFlength > 0)) {
    GPULog(gsWarning, "Phasor: IRF without photons; the phasor is not calibrated.");
    FIRFData.IRFangle = 0;
    FIRFData.IRFlength = 1;
  }
  try {
    if (RunBlocks()) {
      // Set before the callback is issued, so its handler already finds the run marked as
      // successful.
      FSucceeded = true;
      TPixelatedBaseFitter::CallInMainThread([this] { PhasorFinished(); });
    }
  } catch (const std::exception& e) {
    GPULog(gsError, "Exception in PhasorAnalysis: " + ExceptionClassName(e) + ": " + e.what());
  }
}

// Sets up context, program, buffers and arguments once, then loops over the image lines. Returns
// false at the first failure or abort; blocks finished by then have already been written to the
// layers.
bool TPixelatedPhasor::RunBlocks() {
  TCLDevice& device = *OpenCLDevice();
  const std::unique_ptr<TCLContext> context = device.SharedContext();
  if (!context || !context->Valid() || context->Status != CL_SUCCESS) {
    GPULog(gsWarning, "PhasorAnalyse: Context creation failed");
    return false;
  }
  const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*context, PROG_PHASOR);
  if (!program || !program->Valid() || program->Status != CL_SUCCESS) {
    GPULog(gsError, "GPUProg not compiled.");
    return false;
  }
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("phasor");
  const std::unique_ptr<TCLCommandQueue> queue = device.CreateCommandQueue(*context);
  if (!kernel || !kernel->Valid() || !queue || !queue->Valid()) {
    GPULog(gsError, "GPUProg not compiled.");
    return false;
  }

  const int32_t fx = FHistogramCache->PixX(), fy = FHistogramCache->PixY();
  // Lines per block, rounded down so that a line is never split: a limit of 1000 items and lines
  // of 300 pixels would give 3 lines.
  const int32_t R = kMaxWorkItems / fx;
  if (R < 1) {
    GPULog(gsError, "Phasor: GPU kernel limit too small for one image line");
    return false;
  }
  const bool irfIsArray = FIRFData.IRFisArray > 0;
  const size_t maxItems = static_cast<size_t>(R) * static_cast<size_t>(fx);
  // Sized for the largest block and reused by all of them; smaller blocks fill only the front.
  std::vector<int32_t> decays(maxItems * kNumBin), irfs(irfIsArray ? maxItems * kNumBin : 0);
  std::vector<float> results(maxItems * 2);
  const std::vector<int32_t> widths = FHistogramCache->Binning();
  auto decayBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, decays.size() * sizeof(int32_t));
  // The kernel argument needs a buffer even without per-pixel IRFs, and OpenCL refuses one of size
  // 0.
  auto irfBuffer =
      device.CreateBuffer(*context, CL_MEM_READ_ONLY, irfIsArray ? irfs.size() * sizeof(int32_t) : 4);
  auto widthBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, kNumBin * sizeof(int32_t));
  auto constBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof(TPhasorIRFData));
  auto resultBuffer = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, results.size() * sizeof(float));
  for (const auto* b : {&decayBuffer, &irfBuffer, &widthBuffer, &constBuffer, &resultBuffer})
    if (!*b || !(*b)->Valid()) {
      GPULog(gsError, "Phasor: buffer creation failed");
      return false;
    }
  FIRFData.FX = fx;
  FIRFData.FY = R;
  // The arguments are bound once; the loop rewrites only the buffers' contents.
  if (!queue->Write(*widthBuffer, widths.data(), kNumBin * sizeof(int32_t)) ||
      !queue->Write(*constBuffer, &FIRFData, sizeof FIRFData) || !kernel->SetArg(0, *decayBuffer) ||
      !kernel->SetArg(1, *irfBuffer) || !kernel->SetArg(2, *widthBuffer) ||
      !kernel->SetArg(3, *constBuffer) || !kernel->SetArg(4, *resultBuffer)) {
    GPULog(gsError, "Phasor: kernel set-up failed: " + CLErrorText(queue->Status));
    return false;
  }

  // Binning over neighbouring lines needs extra lines around a block. PointBinning 3 takes one
  // above and one below, 4 takes one above and two below. U is what remains of R for lines whose
  // results are kept.
  const int32_t above = (FIRFData.PointBinning - 1) / 2, below = FIRFData.PointBinning - 1 - above;
  const int32_t U = R - above - below;
  if (U < 1) {
    GPULog(gsError, "Phasor: GPU block too small for overlap");
    return false;
  }
  TImageLayer *gLayer = GetOutputLayer(0), *sLayer = GetOutputLayer(1);
  auto fill = [](const TOneFrameBuffer& from, int32_t first, int32_t rows, int32_t width,
                 std::vector<int32_t>& to) {
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t x = 0; x < width; ++x) {
        const auto& counts = from.Histogram(first + r, x).Data;
        int32_t* dst =
            to.data() +
            (static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(x)) * kNumBin;
        for (int32_t k = 0; k < kNumBin; ++k) dst[k] = counts[static_cast<size_t>(k)];
      }
  };
  for (int32_t I = 0; I < fy;) {
    if (GetIsAborted()) return false;
    const int32_t a = std::min(above, I), L = std::min(U, fy - I), b = std::min(below, fy - I - L);
    const int32_t rows = a + L + b, first = I - a;
    const int64_t items = int64_t{rows} * fx;
    // A block that does not fit its buffers leaves the image half computed: the run fails, so
    // that the owner keeps the layers it has.
    const char* invalid = rows < 1 || items > kMaxWorkItems ? "Phasor: Invalid input block size"
                          : decays.size() < static_cast<size_t>(items) * kNumBin
                              ? "Phasor: HistogramArrayOpencl buffer too small"
                          : irfIsArray && irfs.size() < static_cast<size_t>(items) * kNumBin
                              ? "Phasor: IRFArrayOpencl buffer too small"
                          : first < 0 ? "Phasor: Negative start line"
                                      : nullptr;
    if (invalid) {
      GPULog(gsError, invalid);
      return false;
    }
    // The constants are uploaded again for each block because blocks at the edges have fewer
    // lines.
    FIRFData.FY = rows;
    fill(*FHistogramCache, first, rows, fx, decays);
    const size_t bytes = static_cast<size_t>(items) * kNumBin * sizeof(int32_t);
    bool ok = queue->Write(*constBuffer, &FIRFData, sizeof FIRFData) &&
              queue->Write(*decayBuffer, decays.data(), bytes);
    if (ok && irfIsArray) {
      // Takes the same lines as the decays, so that a pixel has the same index in both buffers.
      fill(*FIRFCache, first, rows, fx, irfs);
      ok = queue->Write(*irfBuffer, irfs.data(), bytes);
    }
    const auto started = std::chrono::steady_clock::now();
    ok = ok && queue->Execute(*kernel, {static_cast<size_t>(items)});
    if (ok)
      GPULog(gsInfo,
             "Phasor RunTime: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - started)
                                                     .count()));
    ok = ok && queue->Read(*resultBuffer, results.data(), static_cast<size_t>(items) * 2 * sizeof(float));
    if (!ok) {
      GPULog(gsError, "Phasor: kernel run failed: " + CLErrorText(queue->Status));
      return false;
    }
    FBlockStarts.push_back(I);
    // Skips the results of the overlap lines above the block, two floats per pixel: one such line
    // of 512 pixels is 1024 floats.
    const size_t used = static_cast<size_t>(a) * static_cast<size_t>(fx) * 2;
    const std::span<const float> all(results.data(), static_cast<size_t>(items) * 2);
    // The two values of a pixel lie side by side, so both layers read with a step of 2, the second
    // starting one float later.
    if (gLayer) gLayer->FillData(all.subspan(used), I, L, 2);
    if (sLayer) sLayer->FillData(all.subspan(used + 1), I, L, 2);
    // Advances by the kept lines only; the overlap is read again with the next block.
    I += L;
  }
  return true;
}

}  // namespace vsk
