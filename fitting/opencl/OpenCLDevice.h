#pragma once
// The one OpenCL device of the system, chosen at start-up, with the objects the GPU code builds
// on it and the GPU log channel. Every object keeps the OpenCL status of its last call, so that
// callers report failures with their own texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fitting/opencl/CLHeaders.h"

namespace vsk {

enum TGPUSeverity : int8_t { gsError = -2, gsWarning = -1, gsInfo = 0, gsDebug = 1 };

// Reports a GPU message: to the installed callback at once (in the caller's thread), or into the
// queue while none is installed.
void GPULog(TGPUSeverity severity, const std::string& text);
// Installs the callback and hands it every queued message in order.
void SetOnGPULog(std::function<void(TGPUSeverity, const std::string&)> callback);

class TCLProgram;

// What the system reads of a device, as the OpenCL queries return it (texts keep their
// terminating zero byte).
struct TCLDeviceInfo {
  std::string Name, Vendor, Version, DriverVersion, OpenCLCVersion;
  bool IsCPU = false;
  bool IsGPU = false;
  int32_t Status = 0;  // 0 when every property query succeeded
  uint64_t LocalMemSize = 0;
  uint64_t MaxConstantBufferSize = 0;
};
// A text query result without its terminating zero byte, trimmed.
std::string QueriedText(const std::string& queried);

class TCLContext {
 public:
  cl::Context Handle;
  cl_int Status = CL_SUCCESS;
  bool Valid() const { return Handle() != nullptr; }
};

class TCLBuffer {
 public:
  cl::Buffer Handle;
  cl_int Status = CL_SUCCESS;
  size_t Size = 0;
  bool Valid() const { return Handle() != nullptr; }
};

class TCLKernel {
 public:
  cl::Kernel Handle;
  cl_int Status = CL_SUCCESS;
  bool Valid() const { return Handle() != nullptr; }
  bool SetArg(cl_uint index, const TCLBuffer& buffer);
  bool SetArg(cl_uint index, size_t size, const void* value);
};

// A program built for one device: its build status and log.
class TCLProgram {
 public:
  cl::Program Handle;
  cl_int Status = CL_SUCCESS;
  std::string BuildLog;
  bool Valid() const { return Handle() != nullptr; }
  std::unique_ptr<TCLKernel> CreateKernel(const std::string& name) const;
  // The device binary of the program's one device; empty (with Status) on an error.
  std::vector<unsigned char> Binary();
};

class TCLCommandQueue {
 public:
  cl::CommandQueue Handle;
  cl_int Status = CL_SUCCESS;
  bool Valid() const { return Handle() != nullptr; }
  // Blocking launch over a global size (one to three dimensions); without a local size the
  // implementation chooses the work-groups.
  bool Execute(const TCLKernel& kernel, const std::vector<size_t>& global,
               const std::vector<size_t>& local = {});
  bool Write(TCLBuffer& buffer, const void* data, size_t size);
  bool Read(const TCLBuffer& buffer, void* data, size_t size);
};

class TCLDevice {
 public:
  TCLDevice(cl::Platform platform, cl::Device device);
  const TCLDeviceInfo& Info() const { return FInfo; }
  const cl::Device& Handle() const { return FDevice; }
  // The device's own context, created with the device object.
  TCLContext& DefaultContext() { return FContext; }

  std::unique_ptr<TCLContext> CreateContext() const;
  // The device's own context again (not a new one), held for as long as the caller keeps it: the
  // programs the store keeps are built for it, so fits on it build nothing after the first.
  std::unique_ptr<TCLContext> SharedContext() const { return std::make_unique<TCLContext>(FContext); }
  std::unique_ptr<TCLCommandQueue> CreateCommandQueue(const TCLContext& context) const;
  std::unique_ptr<TCLBuffer> CreateBuffer(const TCLContext& context, cl_mem_flags flags, size_t size,
                                          void* host = nullptr) const;
  // Builds at once; the program keeps the build status and log.
  std::unique_ptr<TCLProgram> CreateProgram(const TCLContext& context, const std::string& source,
                                            const std::string& options = {}) const;
  // From a device binary; null when there are no bytes. A binary the driver refuses shows as a
  // program with a non-zero status.
  std::unique_ptr<TCLProgram> CreateProgramFromBin(const TCLContext& context, const std::vector<unsigned char>& binary,
                                                   const std::string& options = {}) const;

 private:
  cl::Platform FPlatform;
  cl::Device FDevice;
  TCLDeviceInfo FInfo;
  TCLContext FContext;
};

// The chosen device, null when there is none.
TCLDevice* OpenCLDevice();

// A device as the choice sees it.
struct TDeviceCandidate {
  std::string Name;  // trimmed
  bool IsCPU = false;
  bool IsGPU = false;
  int32_t Status = 0;
  int32_t Score = 0;
  size_t Index = 0;  // position in the list of every platform's devices
};
// Scores and sorts the candidates (highest first, equal scores keep their order) and decides:
// the index into the sorted list of the device to use, -1 when there is none ("No GPU found."),
// or -2 when the user has to choose.
int32_t ScoreAndChoose(std::vector<TDeviceCandidate>& candidates);
// The lines of the choice dialog: "<name> (<score>)".
std::vector<std::string> DeviceChoiceLines(const std::vector<TDeviceCandidate>& sorted);
// Asks the user; the default (no window system) takes the first line.
using TDeviceChooser = std::function<size_t(const std::vector<std::string>& lines)>;
void SetOpenCLDeviceChooser(TDeviceChooser chooser);

// Lists every device of every platform, chooses one and logs it. Runs once at start-up; a later
// call after CloseOpenCL chooses again.
void InitializeOpenCL();
// Lets the devices go, once no program is being built (under CompilerLock).
void CloseOpenCL();

// Held by every load and build of a program: one at a time, since two builds at once crashed
// inside the processor device's compiler, and none while the devices are let go (a build that ran
// on into the program's end crashed there too). A holder checks that the device it was handed is
// still the chosen one. The store's background builds, each in a context of its own, do not hold
// it: letting the devices go ends them first.
std::mutex& CompilerLock();

// The self-test: 0 when the seven known numbers come back, 1 when one does not, -1 when it
// could not run.
int32_t GPU_Test();
int32_t MyCheckSame(float a, float b, float epsilon);

enum TCLExecStatus : uint8_t { esIdle, esQueued, esSubmitted, esRunning, esComplete };

// A command queue that records one event per launch and reports the launches' progress.
class TAsyncCommandQueue : public TCLCommandQueue {
 public:
  TAsyncCommandQueue(const TCLDevice& device, const TCLContext& context);
  // Enqueues without waiting; the event is recorded.
  bool ExecuteAsync(const TCLKernel& kernel, const std::vector<size_t>& global);
  bool Finalize();
  size_t ExecCount() const;
  // One launch's state; a negative index gives the state of all of them.
  TCLExecStatus ExecStatus(int64_t idx);

 private:
  mutable std::mutex FEventsLock;
  std::vector<cl::Event> FExecEvents;
};

// Readable name of an OpenCL status ("CL_BUILD_PROGRAM_FAILURE").
std::string CLErrorText(cl_int status);

}  // namespace vsk
