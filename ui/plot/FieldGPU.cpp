// The OpenCL side of image fields: their smoothing at the grid's pixels and their colouring
// into the grid's field image, each with the program of the program store and objects that live
// only for the call.

#include <QString>

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "platform/TypeName.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Field.h"

namespace vsk {

namespace {

// Uploads a field's data to OpenCL buffers, runs one kernel over a grid of pixels and reads the
// result back into host memory. Smoothing comes first: DoGPUSmoothing fills FZSmooth, and
// GPUColoring passes those values on when their number equals the pixel count of its image. Both
// collect their buffers in a TBufferSet, whose single status is checked before a kernel is
// created. A failing step is logged and ends the call, and the visible result is replaced only
// after a successful read-back.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// "CL_OUT_OF_RESOURCES ( -5 )"
std::string StatusText(cl_int status) {
  return CLErrorText(status) + " ( " + std::to_string(status) + " )";
}

// The field's colours as the colouring kernel takes them: the channel bytes in BGRA order,
// one 32-bit number each, the fourth 0.
void ColorChannels(TColor c, cl_uint out[4]) {
  out[0] = GetBValue(c);
  out[1] = GetGValue(c);
  out[2] = GetRValue(c);
  out[3] = 0;
}

// Read-only buffers of the host data, written from the host; the first that fails ends the
// chain with its status.
class TBufferSet {
 public:
  // Device, context and queue are held by reference and must outlive the set. The set owns the
  // buffers, so it has to stay in scope until the kernel has run and its output has been read.
  TBufferSet(const TCLDevice& device, const TCLContext& context, TCLCommandQueue& queue)
      : FDevice(device), FContext(context), FQueue(queue) {}

  const TCLBuffer* Input(const void* data, size_t size) {
    TCLBuffer* b = Create(CL_MEM_READ_ONLY, size);
    if (b && !FQueue.Write(*b, data, size)) {
      Status = FQueue.Status;
      return nullptr;
    }
    return b;
  }
  template <class T>
  const TCLBuffer* Input(const std::vector<T>& values) {
    // The size is in bytes: a raster of 100 × 50 floats uploads 5000 × 4 = 20000.
    return Input(values.data(), values.size() * sizeof(T));
  }
  const TCLBuffer* Output(size_t size) { return Create(CL_MEM_WRITE_ONLY, size); }

  // Keeps the first failure. A caller can therefore request a whole list of buffers and test this
  // once, before it dereferences any of the returned pointers.
  cl_int Status = CL_SUCCESS;

 private:
  TCLBuffer* Create(cl_mem_flags flags, size_t size) {
    // After a failure nothing more is created, so later requests return null and cannot overwrite
    // the status that explains the first one.
    if (Status != CL_SUCCESS) return nullptr;
    FBuffers.push_back(FDevice.CreateBuffer(FContext, flags, size));
    TCLBuffer& b = *FBuffers.back();
    if (!b.Valid() || b.Status != CL_SUCCESS) {
      // A buffer that is invalid but reports no error gets a status of its own; otherwise the
      // caller would see success next to a null pointer.
      Status = b.Status != CL_SUCCESS ? b.Status : CL_INVALID_MEM_OBJECT;
      return nullptr;
    }
    return &b;
  }

  const TCLDevice& FDevice;
  const TCLContext& FContext;
  TCLCommandQueue& FQueue;
  // Held through pointers because callers keep the buffers' addresses while further ones are
  // added; the vector may move its elements as it grows, but the buffers stay where they are.
  std::vector<std::unique_ptr<TCLBuffer>> FBuffers;
};

bool SetImageArg(TCLKernel& kernel, cl_uint index, const cl::Image2D& image) {
  const cl_mem handle = image();
  return kernel.SetArg(index, sizeof handle, &handle);
}

}  // namespace

// --- smoothing -----------------------------------------------------------------------------

void TField::DoGPUSmoothing(const TCoordinateGrid& ParentCoordGrid) {
  // A rectangle of negative width or height counts as 0; a negative number cast to size_t below
  // would ask for an enormous array.
  const int32_t w = std::max(0, ParentCoordGrid.DrawRect().Width()),
                h = std::max(0, ParentCoordGrid.DrawRect().Height());
  // Until the kernel has delivered, every pixel is NaN, which the colouring leaves alone: a
  // smoothing that fails draws nothing rather than an old picture.
  FZSmooth.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kNaNf);
  // Stored before the early returns, so that height and array describe the same pixel area even
  // when nothing is calculated.
  FZSmoothHeight = h;
  // PrepareSmoothing must have run, since weights, offsets and norm are read below. An empty
  // raster or area would also lead to buffers of zero bytes, which OpenCL refuses.
  if (FZ.empty() || !FSmoothingPrepared || w == 0 || h == 0) return;
  try {
    TCLDevice* device = OpenCLDevice();
    if (!device) return;
    const TCLContext& context = device->DefaultContext();
    const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(context);
    if (!queue->Valid() || queue->Status != CL_SUCCESS) {
      plotbox::LogDebug("Compile Error: " + StatusText(queue->Status));
      return;
    }

    // The raster row by row (cell (i, j) at i + NumX·j), the data position of every pixel
    // column and row, the weights as one normalised matrix, the kernel's offsets and the
    // raster's placement.
    const auto nx = static_cast<size_t>(FNumX), ny = static_cast<size_t>(FNumY);
    // Reorders from column by column to row by row. With 3 columns and 2 rows, cell (1, 0) moves
    // from FZ[1 × 2 + 0] = 2 to raster[1 + 3 × 0] = 1.
    std::vector<float> raster(nx * ny);
    for (size_t i = 0; i < nx; ++i)
      for (size_t j = 0; j < ny; ++j) raster[i + nx * j] = FZ[i * ny + j];
    // The axes' mapping is evaluated here, once per column and once per row, so the kernel needs w
    // + h positions and no knowledge of the grid.
    std::vector<float> pixelX(static_cast<size_t>(w)), pixelY(static_cast<size_t>(h));
    for (int32_t c = 0; c < w; ++c)
      pixelX[static_cast<size_t>(c)] = static_cast<float>(ParentCoordGrid.ClientToX(c));
    for (int32_t r = 0; r < h; ++r)
      pixelY[static_cast<size_t>(r)] = static_cast<float>(ParentCoordGrid.ClientToY(r));
    // The shortest of the three arrays sets the sample count, so no index below n runs past any of
    // them.
    const size_t n = std::min({FSmoothie.size(), FXr.size(), FYr.size()});
    // FNrm is the sum of all products of two weights, so the matrix sums to 1. Weights 1, 2, 1
    // give a norm of 16, a centre of 4/16 and corners of 1/16.
    std::vector<float> weights(n * n);
    for (size_t j = 0; j < n; ++j)
      for (size_t i = 0; i < n; ++i)
        weights[j * n + i] = static_cast<float>(FSmoothie[j] * FSmoothie[i] / FNrm);
    const std::vector<float> placement{static_cast<float>(FMinX), static_cast<float>(FResolX),
                                       static_cast<float>(FMinY), static_cast<float>(FResolY)};
    // Single numbers travel as buffers of one element, which lets one loop set every argument in
    // the same way.
    const std::vector<cl_int> numX{FNumX}, numY{FNumY}, height{h}, samples{static_cast<cl_int>(n)};

    TBufferSet buffers(*device, context, *queue);
    // The position in this list is the kernel's argument number, 0 to 11, so the order must match
    // the kernel's parameters. The output has to stay last because the read-back takes the final
    // entry. Braced initialisers are evaluated left to right, so the status belongs to the first
    // buffer in this order that failed.
    const TCLBuffer* args[] = {
        buffers.Input(raster),  buffers.Input(numX),      buffers.Input(numY),
        buffers.Input(pixelX),  buffers.Input(height),    buffers.Input(pixelY),
        buffers.Input(weights), buffers.Input(samples),   buffers.Input(FXr),
        buffers.Input(FYr),     buffers.Input(placement), buffers.Output(FZSmooth.size() * sizeof(float))};
    if (buffers.Status != CL_SUCCESS) {
      plotbox::LogDebug("Compile Error: " + StatusText(buffers.Status));
      return;
    }

    const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgram(PROG_GPU_SMOOTHING);
    if (!program || program->Status != CL_SUCCESS) {
      plotbox::LogDebug("Compile Error: " + StatusText(program ? program->Status : CL_INVALID_PROGRAM));
      if (program && !program->BuildLog.empty()) {
        std::string log;
        for (const char ch : program->BuildLog) {
          // Line feeds of the build log become CR LF.
          if (ch == '\n') log += '\r';
          log += ch;
        }
        plotbox::LogDebug(log);
      }
      return;
    }
    const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("Smoothing");
    if (!kernel->Valid() || kernel->Status != CL_SUCCESS) {
      plotbox::LogDebug("Compile Error: " + StatusText(kernel->Status));
      return;
    }
    for (cl_uint a = 0; a < std::size(args); ++a) {
      if (!kernel->SetArg(a, *args[a])) {
        plotbox::LogDebug("Compile Error: " + StatusText(kernel->Status));
        return;
      }
    }
    bool ran = false;
    {
      // The lock covers the execution alone; preparation and read-back run without it.
      std::lock_guard lock(GPULock());
      // One work item per pixel, columns in the first dimension and rows in the second.
      ran = queue->Execute(*kernel, {static_cast<size_t>(w), static_cast<size_t>(h)});
    }
    if (!ran) {
      plotbox::LogDebug("ERROR: Kernel Execute ended with Status: " + CLErrorText(queue->Status));
      return;
    }
    // Read into a separate array, so a read that fails halfway leaves FZSmooth entirely NaN.
    std::vector<float> result(FZSmooth.size());
    if (!queue->Read(*args[std::size(args) - 1], result.data(), result.size() * sizeof(float))) {
      plotbox::LogDebug("ERROR: Kernel Execute ended with Status: " + CLErrorText(queue->Status));
      return;
    }
    FZSmooth = std::move(result);
  } catch (const std::exception& e) {
    plotbox::LogDebug("DoGPUSmoothing: Exception encountered - " + ExceptionClassName(e) + ": " + e.what());
  }
}

// --- colouring -----------------------------------------------------------------------------

void TCoordinateGrid::GPUColoring(TField& Field) {
  const int32_t w = FFieldMap.width(), h = FFieldMap.height();
  Field.SetZSmoothHeight(h);
  // Without distinct values there is no scale to rank by, and the image keeps its content.
  if (Field.Sorted().empty()) {
    GPULog(gsWarning, "GPUColoring: FSorted is empty");
    return;
  }
  if (w <= 0 || h <= 0) return;
  try {
    const auto uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
    // The smoothed values of this raster of pixels (NaN, which stays uncoloured, when the
    // field holds none for it), the scale, the colours and the image with its bottom row first.
    std::vector<float> smoothed(uw * uh, kNaNf);
    if (Field.ZSmoothArray().size() == smoothed.size())
      std::copy(Field.ZSmoothArray().begin(), Field.ZSmoothArray().end(), smoothed.begin());
    std::vector<float> sorted(Field.Sorted().begin(), Field.Sorted().end());
    const std::vector<cl_int> height{h}, count{static_cast<cl_int>(sorted.size())};
    std::vector<cl_uint> color(4), second(4);
    ColorChannels(Field.Color(), color.data());
    ColorChannels(Field.WhiteColor(), second.data());
    const std::vector<float> range{static_cast<float>(Field.MinZ()), static_cast<float>(Field.MaxZ())};
    std::vector<uint32_t> pixels(uw * uh);
    for (size_t y = 0; y < uh; ++y)
      std::memcpy(pixels.data() + y * uw, FFieldMap.constScanLine(static_cast<int>(uh - 1 - y)), uw * 4);

    TCLDevice* device = OpenCLDevice();
    // A missing device yields a null queue, so the test below covers both and the device can be
    // dereferenced after it.
    const std::unique_ptr<TCLCommandQueue> queue =
        device ? device->CreateCommandQueue(device->DefaultContext()) : nullptr;
    if (!queue || !queue->Valid() || queue->Status != CL_SUCCESS) {
      GPULog(gsWarning, "PlotBox: Commandqueue issue");
      return;
    }
    const TCLContext& context = device->DefaultContext();
    const cl::ImageFormat format(CL_BGRA, CL_UNORM_INT8);
    cl_int status = CL_SUCCESS;
    // The pixels are copied while the image is created, which leaves the vector free to receive
    // the result later. A row pitch of 0 means tightly packed rows.
    const cl::Image2D input(context.Handle, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, format, uw, uh, 0,
                            pixels.data(), &status);
    if (status != CL_SUCCESS) {
      GPULog(gsWarning, "GPUColoring: image error " + StatusText(status));
      return;
    }
    const cl::Image2D output(context.Handle, CL_MEM_WRITE_ONLY, format, uw, uh, 0, nullptr, &status);
    if (status != CL_SUCCESS) {
      GPULog(gsWarning, "GPUColoring: image error " + StatusText(status));
      return;
    }
    TBufferSet buffers(*device, context, *queue);
    const TCLBuffer* args[] = {buffers.Input(smoothed), buffers.Input(height), buffers.Input(sorted),
                               buffers.Input(count),    buffers.Input(color),  buffers.Input(second),
                               buffers.Input(range)};
    if (buffers.Status != CL_SUCCESS) {
      GPULog(gsWarning, "GPUColoring: buffer error " + StatusText(buffers.Status));
      return;
    }
    const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgram(PROG_COLORING);
    if (!program || program->Status != CL_SUCCESS) {
      GPULog(gsWarning, "PlotBox: GPUProg issue");
      return;
    }
    const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("Coloring");
    if (!kernel->Valid() || kernel->Status != CL_SUCCESS) {
      GPULog(gsWarning, "PlotBox: GPUKernel issue");
      return;
    }
    // input image, the seven buffers, output image
    bool set = SetImageArg(*kernel, 0, input);
    // Argument 0 is the input image, so buffer a goes to a + 1: the seven fill 1 to 7 and the
    // output follows at 8. The loop stops at the first refusal, keeping that status for the log.
    for (cl_uint a = 0; set && a < std::size(args); ++a) set = kernel->SetArg(a + 1, *args[a]);
    if (set) set = SetImageArg(*kernel, 8, output);
    if (!set) {
      GPULog(gsError, "GPUColoring SetArg Error: " + CLErrorText(kernel->Status) + " (" +
                          std::to_string(kernel->Status) + ")");
      return;
    }
    bool ran = queue->Execute(*kernel, {uw, uh});
    if (ran) {
      const std::array<cl::size_type, 3> origin{0, 0, 0}, region{uw, uh, 1};
      // The blocking read means pixels is complete on return. It goes directly to the queue's
      // handle, so the status is stored by hand for the message below.
      queue->Status = queue->Handle.enqueueReadImage(output, CL_TRUE, origin, region, 0, 0, pixels.data());
      ran = queue->Status == CL_SUCCESS;
    }
    if (!ran) {
      plotbox::LogDebug("GPUColoring Command Queue Error: " + StatusText(queue->Status));
      return;
    }
    // Undoes the row flip of the upload. The image is first written here, so every earlier return
    // leaves it as it was.
    for (size_t y = 0; y < uh; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(FFieldMap.scanLine(static_cast<int>(uh - 1 - y)));
      const uint32_t* from = pixels.data() + y * uw;
      // Sets the top byte: 0x00123456 becomes 0xFF123456.
      for (size_t x = 0; x < uw; ++x) line[x] = from[x] | 0xFF000000u;  // the image is opaque
    }
  } catch (const std::exception& e) {
    plotbox::LogDebug("GPUColoring: Exception encountered (AllocMem) - " + ExceptionClassName(e) + ": " +
                      e.what() + "\r\n");
  }
}

}  // namespace vsk
