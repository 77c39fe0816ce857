/*
 * Deconvolves an image by handing a decimated copy to a TImageIntDeconv worker and polling it from
 * the calling thread until it ends or the user stops it. The result is then enlarged to the
 * input's size and the worker's final parameters are copied back. The progress hooks are shared by
 * the whole process and guarded by a mutex.
 */
#include "ui/image/deconv/Deconvolve.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "ui/image/deconv/ImageIntDeconv.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

namespace {

std::mutex GProgressLock;
TDeconvProgress GProgress;

// Returns a copy, so the hooks run without the lock held and one of them may itself call
// SetDeconvProgress.
TDeconvProgress Progress() {
  std::lock_guard lock(GProgressLock);
  return GProgress;
}

}  // namespace

void SetDeconvProgress(TDeconvProgress progress) {
  std::lock_guard lock(GProgressLock);
  GProgress = std::move(progress);
}

TSingleMatrix Deconvolve(const TSingleMatrix& image, TDeconvParBase& decPar, double resolution, int32_t binning) {
  const int32_t nx = static_cast<int32_t>(image.size());
  const int32_t ny = nx > 0 ? static_cast<int32_t>(image[0].size()) : 0;
  if (nx == 0 || ny == 0) return {};
  // With no iterations the worker would give a flat picture, since its estimate starts at 1
  // everywhere.
  if (decPar.Iterations == 0 && !decPar.DoHeuristic) return image;
  const int32_t b = binning < 2 ? 1 : binning;
  // Rounds up so that the last columns are covered: 10 columns with a step of 4 give 3, taken from
  // columns 0, 4 and 8.
  const int32_t sx = (nx + b - 1) / b, sy = (ny + b - 1) / b;
  TSingleMatrix sub(static_cast<size_t>(sx), std::vector<float>(static_cast<size_t>(sy)));
  for (int32_t x = 0; x < sx; ++x)
    for (int32_t y = 0; y < sy; ++y) {
      const auto& col = image[static_cast<size_t>(x * b)];
      sub[static_cast<size_t>(x)][static_cast<size_t>(y)] =
          static_cast<size_t>(y * b) < col.size() ? col[static_cast<size_t>(y * b)] : 0.0f;
    }
  const TDeconvProgress panel = Progress();
  if (panel.Start) panel.Start("Performing deconvolution.");
  if (panel.Update) panel.Update(1);
  // Decimated pixels are b times larger, so there are b times fewer of them per nanometre.
  TImageIntDeconv worker(sub, decPar, resolution / b);
  bool stopped = false;
  if (worker.IsInitialized()) {
    worker.Start();
    auto shown = std::chrono::steady_clock::now();
    while (!worker.Finished()) {
      if (std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(50)) {
        if (panel.Update) panel.Update(worker.Progress());
        shown = std::chrono::steady_clock::now();
      }
      if (panel.StopPressed && panel.StopPressed()) {
        // The worker looks at the flag between iterations, so the wait lasts until the current one
        // is done.
        worker.Terminate();
        worker.WaitFor();
        stopped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.WaitFor();
  }
  if (panel.Finish) panel.Finish();
  if (stopped || worker.ResPic().empty()) {
    // Without a device there is no result: the image stays as it is, and the view stops
    // asking for a deconvolution it cannot get.
    if (!stopped) GPULog(gsError, "Deconvolve: the deconvolution could not be set up; the image is shown as it is");
    decPar.DoDeconv = false;
    return image;
  }
  decPar.Assign(worker.DeconvPar());
  const TSingleMatrix& res = worker.ResPic();
  TSingleMatrix out(static_cast<size_t>(nx), std::vector<float>(static_cast<size_t>(ny)));
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y)
      out[static_cast<size_t>(x)][static_cast<size_t>(y)] = res[static_cast<size_t>(x / b)][static_cast<size_t>(y / b)];
  return out;
}

}  // namespace vsk
