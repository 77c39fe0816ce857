/*
 * Finds the machine's OpenCL devices, chooses one and wraps the OpenCL objects made on it, each of
 * which keeps the status of its last call instead of throwing. InitializeOpenCL fills the shared
 * device list and has ScoreAndChoose rank it; OpenCLDevice then hands out the choice until
 * CloseOpenCL drops it. Contexts, queues, buffers and programs are made through the chosen
 * TCLDevice, and GPU_Test runs that whole path once with known numbers. Messages go through
 * GPULog, which holds them back until a callback is set.
 */
#include "fitting/opencl/OpenCLDevice.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "fitting/opencl/ProgramStore.h"

namespace vsk {
namespace {

// Lock guards both other fields. Queue fills only while no callback is set.
struct TGPULogState {
  std::mutex Lock;
  std::function<void(TGPUSeverity, const std::string&)> Callback;
  std::vector<std::pair<TGPUSeverity, std::string>> Queue;
};

TGPULogState& LogState() {
  static TGPULogState* state = new TGPULogState;  // GPU threads may log while statics go
  return *state;
}

// Chosen points into Devices without owning, so it must be cleared before they are. Chooser
// outlives CloseOpenCL and can therefore be set before InitializeOpenCL.
struct TOpenCLState {
  std::vector<std::unique_ptr<TCLDevice>> Devices;  // every device of every platform
  TCLDevice* Chosen = nullptr;
  TDeviceChooser Chooser;
};

TOpenCLState& State() {
  static TOpenCLState state;
  return state;
}

// The status is written only on failure, so one variable can collect the last error of several
// queries. A failed query yields a text of just the zero byte, which QueriedText trims to nothing.
template <cl_int Param>
std::string QueryText(const cl::Device& d, int32_t& status) {
  std::string text;
  const cl_int rc = d.getInfo(Param, &text);
  if (rc != CL_SUCCESS) status = rc;
  // The bindings drop the terminating zero byte; the system's texts keep it.
  text.push_back('\0');
  return text;
}

// One to three dimensions of a launch (or of its work-groups); no sizes is one work item.
cl::NDRange GlobalRange(const std::vector<size_t>& global) {
  // Sizes after the third are ignored. {64, 8} gives a two-dimensional range, an empty list the
  // range 1.
  return global.size() >= 3   ? cl::NDRange(global[0], global[1], global[2])
         : global.size() == 2 ? cl::NDRange(global[0], global[1])
                              : cl::NDRange(global.empty() ? 1 : global[0]);
}

}  // namespace

void GPULog(TGPUSeverity severity, const std::string& text) {
  TGPULogState& s = LogState();
  std::function<void(TGPUSeverity, const std::string&)> callback;
  {
    std::lock_guard lock(s.Lock);
    if (!s.Callback) {
      s.Queue.emplace_back(severity, text);
      return;
    }
    // Copied under the lock but called after it is released, so a callback may itself log or set
    // another callback without blocking on this mutex.
    callback = s.Callback;
  }
  callback(severity, text);
}

void SetOnGPULog(std::function<void(TGPUSeverity, const std::string&)> callback) {
  TGPULogState& s = LogState();
  std::vector<std::pair<TGPUSeverity, std::string>> queued;
  {
    std::lock_guard lock(s.Lock);
    s.Callback = callback;
    // An empty callback leaves the queue alone and makes GPULog collect messages again. The swap
    // empties the queue, so each held message is delivered once, in the order it was logged. A
    // message that another thread logs during the replay goes straight to the new callback and may
    // overtake the older ones.
    if (callback) queued.swap(s.Queue);
  }
  for (const auto& [severity, text] : queued) callback(severity, text);
}

std::string QueriedText(const std::string& queried) {
  // Cuts blanks, control characters and zero bytes from both ends. The cast to unsigned keeps
  // bytes from 0x80 up, as in UTF-8 names, from comparing as negative and being cut. A text of
  // blanks alone ends with b equal to e and gives an empty string.
  size_t b = 0, e = queried.size();
  while (b < e && static_cast<unsigned char>(queried[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(queried[e - 1]) <= ' ') --e;
  return queried.substr(b, e - b);
}

// --- objects -------------------------------------------------------------------------------

bool TCLKernel::SetArg(cl_uint index, const TCLBuffer& buffer) {
  Status = Handle.setArg(index, buffer.Handle);
  return Status == CL_SUCCESS;
}

// Uses the C call because the value is raw bytes of a given size. By the OpenCL rules a null value
// reserves that many bytes of local memory for a local argument.
bool TCLKernel::SetArg(cl_uint index, size_t size, const void* value) {
  Status = ::clSetKernelArg(Handle(), index, size, value);
  return Status == CL_SUCCESS;
}

// Returns an object even when the kernel cannot be made; the caller looks at Valid() and Status.
std::unique_ptr<TCLKernel> TCLProgram::CreateKernel(const std::string& name) const {
  auto k = std::make_unique<TCLKernel>();
  k->Handle = cl::Kernel(Handle, name.c_str(), &k->Status);
  return k;
}

std::vector<unsigned char> TCLProgram::Binary() {
  std::vector<size_t> sizes;
  Status = Handle.getInfo(CL_PROGRAM_BINARY_SIZES, &sizes);
  // The single pointer passed below has room for one device's binary, so a program with another
  // number of devices is refused. The status is changed as well, so that the empty result does not
  // come with CL_SUCCESS.
  if (Status != CL_SUCCESS || sizes.size() != 1) {
    if (Status == CL_SUCCESS) Status = CL_INVALID_PROGRAM;
    return {};
  }
  std::vector<unsigned char> binary(sizes[0]);
  unsigned char* ptr = binary.data();
  // This query fills an array of pointers, so it gets the address of ptr and the size of a
  // pointer, not of the binary.
  Status = ::clGetProgramInfo(Handle(), CL_PROGRAM_BINARIES, sizeof ptr, &ptr, nullptr);
  if (Status != CL_SUCCESS) return {};
  return binary;
}

// Waits until the queue has finished, so results can be read straight after it returns. An empty
// local list leaves the work-group size to the driver.
bool TCLCommandQueue::Execute(const TCLKernel& kernel, const std::vector<size_t>& global,
                              const std::vector<size_t>& local) {
  const cl::NDRange range = GlobalRange(global);
  Status = Handle.enqueueNDRangeKernel(kernel.Handle, cl::NullRange, range,
                                       local.empty() ? cl::NullRange : GlobalRange(local));
  if (Status == CL_SUCCESS) Status = Handle.finish();
  return Status == CL_SUCCESS;
}

bool TCLCommandQueue::Write(TCLBuffer& buffer, const void* data, size_t size) {
  // CL_TRUE makes the call wait until the data has been copied, so the caller may reuse its memory
  // at once. The copy starts at offset 0, and a size beyond the buffer comes back as an error in
  // Status.
  Status = Handle.enqueueWriteBuffer(buffer.Handle, CL_TRUE, 0, size, data);
  return Status == CL_SUCCESS;
}

bool TCLCommandQueue::Read(const TCLBuffer& buffer, void* data, size_t size) {
  Status = Handle.enqueueReadBuffer(buffer.Handle, CL_TRUE, 0, size, data);
  return Status == CL_SUCCESS;
}

// All queries share one status, so a single failure marks the device in FInfo.Status and costs it
// its rank in ScoreAndChoose.
TCLDevice::TCLDevice(cl::Platform platform, cl::Device device) : FPlatform(std::move(platform)), FDevice(std::move(device)) {
  int32_t status = 0;
  FInfo.Name = QueryText<CL_DEVICE_NAME>(FDevice, status);
  FInfo.Vendor = QueryText<CL_DEVICE_VENDOR>(FDevice, status);
  FInfo.Version = QueryText<CL_DEVICE_VERSION>(FDevice, status);
  FInfo.DriverVersion = QueryText<CL_DRIVER_VERSION>(FDevice, status);
  FInfo.OpenCLCVersion = QueryText<CL_DEVICE_OPENCL_C_VERSION>(FDevice, status);
  cl_device_type type = 0;
  if (const cl_int rc = FDevice.getInfo(CL_DEVICE_TYPE, &type); rc != CL_SUCCESS) status = rc;
  FInfo.IsCPU = (type & CL_DEVICE_TYPE_CPU) != 0;
  FInfo.IsGPU = (type & CL_DEVICE_TYPE_GPU) != 0;
  cl_ulong local = 0, constant = 0;
  if (const cl_int rc = FDevice.getInfo(CL_DEVICE_LOCAL_MEM_SIZE, &local); rc != CL_SUCCESS) status = rc;
  if (const cl_int rc = FDevice.getInfo(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, &constant); rc != CL_SUCCESS) status = rc;
  FInfo.LocalMemSize = local;
  FInfo.MaxConstantBufferSize = constant;
  FInfo.Status = status;
  // The outcome of this context is kept in FContext.Status and does not affect the device's score.
  FContext.Handle = cl::Context(FDevice, nullptr, nullptr, nullptr, &FContext.Status);
}

namespace {

// The processor device's compiler installs handlers of its own for the terminate signals as it
// starts (they delete its temporary files and then pass the signal on), so a terminate signal
// failed the builds in flight, which the program's end lets finish. The handlers that were in
// place are put back after every call that may start the compiler.
class TKeepTerminateHandlers {
 public:
  // With a null new action sigaction only reads the current handler. Signals whose handler could
  // not be read are left out of the restore.
  TKeepTerminateHandlers() {
    for (size_t i = 0; i < std::size(kSignals); ++i) FKept[i] = ::sigaction(kSignals[i], nullptr, &FSaved[i]) == 0;
  }
  ~TKeepTerminateHandlers() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (FKept[i]) ::sigaction(kSignals[i], &FSaved[i], nullptr);
  }
  TKeepTerminateHandlers(const TKeepTerminateHandlers&) = delete;
  TKeepTerminateHandlers& operator=(const TKeepTerminateHandlers&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction FSaved[std::size(kSignals)] {};
  bool FKept[std::size(kSignals)] = {};
};

}  // namespace

std::unique_ptr<TCLContext> TCLDevice::CreateContext() const {
  const TKeepTerminateHandlers handlers;
  auto c = std::make_unique<TCLContext>();
  c->Handle = cl::Context(FDevice, nullptr, nullptr, nullptr, &c->Status);
  return c;
}

// The 0 stands for no queue properties: commands run in the order they are queued, and profiling
// is off.
std::unique_ptr<TCLCommandQueue> TCLDevice::CreateCommandQueue(const TCLContext& context) const {
  auto q = std::make_unique<TCLCommandQueue>();
  q->Handle = cl::CommandQueue(context.Handle, FDevice, 0, &q->Status);
  return q;
}

// OpenCL accepts a host pointer only together with a flag that uses or copies host memory;
// otherwise host must be null.
std::unique_ptr<TCLBuffer> TCLDevice::CreateBuffer(const TCLContext& context, cl_mem_flags flags, size_t size,
                                                   void* host) const {
  auto b = std::make_unique<TCLBuffer>();
  b->Handle = cl::Buffer(context.Handle, flags, size, host, &b->Status);
  b->Size = size;
  return b;
}

namespace {
// The query's result is not needed: if it fails, the log stays empty.
std::string BuildLogOf(const cl::Program& program, const cl::Device& device) {
  std::string log;
  program.getBuildInfo(device, CL_PROGRAM_BUILD_LOG, &log);
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}
}  // namespace

// Null comes back only when no program object could be made. A failed build is still returned,
// with the error in Status and the compiler's messages in BuildLog, so callers must check Status
// as well as the pointer.
std::unique_ptr<TCLProgram> TCLDevice::CreateProgram(const TCLContext& context, const std::string& source,
                                                     const std::string& options) const {
  const TKeepTerminateHandlers handlers;
  auto p = std::make_unique<TCLProgram>();
  // The false postpones the build, so that the call below can pass the options and build for this
  // device alone.
  p->Handle = cl::Program(context.Handle, source, false, &p->Status);
  if (p->Status != CL_SUCCESS || !p->Valid()) return p->Valid() ? std::move(p) : nullptr;
  p->Status = p->Handle.build(std::vector<cl::Device>{FDevice}, options.c_str());
  p->BuildLog = BuildLogOf(p->Handle, FDevice);
  return p;
}

// A driver may refuse a binary, for instance one made by another driver version. The build is then
// skipped, but the object is returned with the error in Status as long as it has a handle. Null
// means an empty binary or no handle.
std::unique_ptr<TCLProgram> TCLDevice::CreateProgramFromBin(const TCLContext& context,
                                                            const std::vector<unsigned char>& binary,
                                                            const std::string& options) const {
  if (binary.empty()) return nullptr;
  const TKeepTerminateHandlers handlers;
  auto p = std::make_unique<TCLProgram>();
  std::vector<cl_int> binaryStatus;
  p->Handle = cl::Program(context.Handle, std::vector<cl::Device>{FDevice}, cl::Program::Binaries{binary},
                          &binaryStatus, &p->Status);
  if (!p->Valid()) return nullptr;
  if (p->Status == CL_SUCCESS) p->Status = p->Handle.build(std::vector<cl::Device>{FDevice}, options.c_str());
  p->BuildLog = BuildLogOf(p->Handle, FDevice);
  return p;
}

// --- choice --------------------------------------------------------------------------------

TCLDevice* OpenCLDevice() {
  // Null before InitializeOpenCL, after CloseOpenCL and when no usable device was found.
  return State().Chosen;
}

// Sorts the candidates in place and returns 0 to take the first, -1 when no processor or GPU
// answered its queries without error, and -2 when the choice is too close and must be asked for.
int32_t ScoreAndChoose(std::vector<TDeviceCandidate>& candidates) {
  static const struct {
    const char* Word;
    int32_t Points;
  } words[] = {{"NVIDIA", 10}, {"GeForce", 10}, {"RTX", 10}, {"2060", 5}, {"3060", 5}, {"4060", 5}};
  int cpus = 0, gpus = 0;
  for (TDeviceCandidate& c : candidates) {
    // A working GPU named "NVIDIA GeForce RTX 3060" gets 30 + 10 + 10 + 10 + 5 = 65, a working
    // processor with none of the words 0. A device with a failed query starts at -500, so the
    // words cannot lift it above a working one.
    c.Score = c.IsCPU ? (c.Status == 0 ? 0 : -500) : c.IsGPU ? (c.Status == 0 ? 30 : -500) : 0;
    cpus += c.IsCPU && c.Status == 0;
    gpus += c.IsGPU && c.Status == 0;
    for (const auto& w : words)
      if (c.Name.find(w.Word) != std::string::npos) c.Score += w.Points;
  }
  // Highest first; the exchange sort of equal scores never swaps, which a stable sort keeps.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TDeviceCandidate& a, const TDeviceCandidate& b) { return a.Score > b.Score; });
  if (candidates.empty() || (cpus == 0 && gpus == 0)) return -1;
  // With one candidate or one working GPU, the first is taken if its own queries succeeded.
  // Otherwise it must lead by more than a fifth: 65 against 30 wins, since 65 > 36, but 65 against
  // 60 does not, since 65 < 72, and gives -2. Two processors at 0 also give -2.
  const bool single = candidates.size() == 1 || gpus == 1;
  if ((single && candidates[0].Status == 0) ||
      (candidates.size() >= 2 && static_cast<double>(candidates[0].Score) > 1.2 * candidates[1].Score))
    return 0;
  return -2;
}

// Keeps the order of the sorted candidates, because the chooser answers with the position of a
// line. A line reads like "NVIDIA GeForce RTX 3060 (65)".
std::vector<std::string> DeviceChoiceLines(const std::vector<TDeviceCandidate>& sorted) {
  std::vector<std::string> lines;
  for (const TDeviceCandidate& c : sorted) lines.push_back(c.Name + " (" + std::to_string(c.Score) + ")");
  return lines;
}

void SetOpenCLDeviceChooser(TDeviceChooser chooser) {
  State().Chooser = std::move(chooser);
}

void InitializeOpenCL() {
  const TKeepTerminateHandlers handlers;
  TOpenCLState& s = State();
  // Lets a second call start from an empty list. CloseOpenCL takes CompilerLock itself, so the
  // caller must not hold that lock.
  CloseOpenCL();
  std::vector<cl::Platform> platforms;
  // A failed platform query counts as no platforms and ends in the "No GPU found." message.
  if (cl::Platform::get(&platforms) != CL_SUCCESS) platforms.clear();
  std::vector<TDeviceCandidate> candidates;
  for (const cl::Platform& platform : platforms) {
    std::vector<cl::Device> devices;
    if (platform.getDevices(CL_DEVICE_TYPE_ALL, &devices) != CL_SUCCESS) continue;
    for (const cl::Device& device : devices) {
      s.Devices.push_back(std::make_unique<TCLDevice>(platform, device));
      const TCLDeviceInfo& info = s.Devices.back()->Info();
      // The position in Devices is stored with the candidate because sorting reorders the
      // candidates but not the devices.
      candidates.push_back({QueriedText(info.Name), info.IsCPU, info.IsGPU, info.Status, 0, s.Devices.size() - 1});
    }
  }
  const int32_t choice = ScoreAndChoose(candidates);
  if (choice == -1) {
    GPULog(gsError, "No GPU found.");
    return;
  }
  size_t picked = 0;
  if (choice == -2) {
    const std::vector<std::string> lines = DeviceChoiceLines(candidates);
    // An answer past the end is pulled back to the last line. Without a chooser the highest score
    // wins. There is at least one line here, since -2 is not returned for an empty list.
    picked = s.Chooser ? std::min(s.Chooser(lines), lines.size() - 1) : 0;
  }
  s.Chosen = s.Devices[candidates[picked].Index].get();
  const TCLDeviceInfo& info = s.Chosen->Info();
  GPULog(gsInfo, "Using GPU " + QueriedText(info.Name));
  GPULog(gsInfo, "Using DriverVersion " + QueriedText(info.DriverVersion));
  GPULog(gsInfo, "Using OpenCLVersion " + QueriedText(info.OpenCLCVersion));
  GPULog(gsInfo, "localMem " + std::to_string(info.LocalMemSize));
  GPULog(gsInfo, "MaxconstMem " + std::to_string(info.MaxConstantBufferSize));
}

// CloseOpenCL holds this while it frees the devices, so work done under the lock keeps its device
// until it is finished.
std::mutex& CompilerLock() {
  static std::mutex lock;
  return lock;
}

void CloseOpenCL() {
  // The store's builds side by side hold no compiler lock: they are ended first.
  GPUProgs().StopBackgroundBuilds();
  std::lock_guard compiler(CompilerLock());
  TOpenCLState& s = State();
  s.Chosen = nullptr;
  // Builds that the program's end left running keep the devices they build on: the process ends
  // before them.
  if (GPUProgs().BuildsLeftRunning())
    for (std::unique_ptr<TCLDevice>& device : s.Devices) (void)device.release();
  // Released entries are null by now, so for them nothing is destroyed; otherwise this frees the
  // devices.
  s.Devices.clear();
}

// --- self-test -----------------------------------------------------------------------------

int32_t MyCheckSame(float a, float b, float epsilon) {
  // Returns 0 for the same and 1 for different, with a difference of exactly epsilon still the
  // same. The sign of epsilon does not matter. A NaN fails both comparisons and counts as
  // different.
  epsilon = std::fabs(epsilon);
  if (a > b && a - b <= epsilon) return 0;
  if (a <= b && b - a <= epsilon) return 0;
  return 1;
}

// Returns 0 when the results match, 1 when the kernel ran but a number is off, and -1 when there
// is no device or a step failed; a failed step is also logged.
int32_t GPU_Test() {
  TCLDevice* device = OpenCLDevice();
  if (!device) return -1;
  auto fail = [](const char* text) {
    GPULog(gsError, text);
    return -1;
  };
  const auto context = device->CreateContext();
  if (!context->Valid() || context->Status != CL_SUCCESS) return fail("GPU Test: Could not create Context.");
  const auto queue = device->CreateCommandQueue(*context);
  if (!queue->Valid() || queue->Status != CL_SUCCESS) return fail("GPU Test: Could not create CommandQueue.");
  // The order here is the order of the kernel's arguments, since buffer i is later bound to
  // argument i.
  const struct {
    const char* Message;
    cl_mem_flags Flags;
    size_t Size;
  } specs[] = {{"GPU Test: Could not create rhs0Buffer.", CL_MEM_READ_ONLY, 4},
               {"GPU Test: Could not create rhsBuffer.", CL_MEM_READ_ONLY, 4},
               {"GPU Test: Could not create dimBuffer.", CL_MEM_READ_ONLY, 4},
               {"GPU Test: Could not create OutputBuffer.", CL_MEM_WRITE_ONLY, 7 * sizeof(float)}};
  std::unique_ptr<TCLBuffer> buffers[4];
  for (int i = 0; i < 4; ++i) {
    buffers[i] = device->CreateBuffer(*context, specs[i].Flags, specs[i].Size);
    if (!buffers[i]->Valid() || buffers[i]->Status != CL_SUCCESS) return fail(specs[i].Message);
  }
  const float rhs0 = 2.0f, rhs = 3.0f;
  // Also the number of floats in the output buffer, which is created with room for 7.
  const int32_t dim = 7;
  queue->Write(*buffers[0], &rhs0, 4);
  queue->Write(*buffers[1], &rhs, 4);
  queue->Write(*buffers[2], &dim, 4);
  const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*context, PROG_GPUTEST);
  if (!program) return fail("GPU Test: Kernel program could not be created.");
  const auto kernel = program->CreateKernel("gputest");
  if (!kernel->Valid() || kernel->Status != CL_SUCCESS) return fail("GPU Test: Kernel gputest could not be created.");
  // An argument that could not be set shows up at the launch, which OpenCL refuses while an
  // argument is missing.
  for (cl_uint i = 0; i < 4; ++i) kernel->SetArg(i, *buffers[i]);
  if (!queue->Execute(*kernel, {1})) return fail("GPU Test: Kernel execution failed.");
  float output[7] = {};
  if (!queue->Read(*buffers[3], output, sizeof output)) return fail("GPU Test: Reading output buffer failed.");
  // These belong to the inputs 2, 3 and 7 written above; change them together.
  static const float expected[7] = {6.2831855f, 6.2831855f, 7.389056f, 0.6931472f, 1.4142135f, 3.0f, 2.0f};
  for (int i = 0; i < 7; ++i) {
    // The difference is compared with 0 at a tolerance of 0.01: for 6.2831855 a result of 6.29
    // passes and 6.30 fails.
    const auto d = static_cast<float>(static_cast<double>(output[i]) - expected[i]);
    if (MyCheckSame(d, 0, 0.01f) != 0) return 1;
  }
  return 0;
}

// --- asynchronous queue ----------------------------------------------------------------------

TAsyncCommandQueue::TAsyncCommandQueue(const TCLDevice& device, const TCLContext& context) {
  Handle = cl::CommandQueue(context.Handle, device.Handle(), 0, &Status);
}

bool TAsyncCommandQueue::ExecuteAsync(const TCLKernel& kernel, const std::vector<size_t>& global) {
  size_t slot;
  {
    std::lock_guard lock(FEventsLock);
    // The slot is reserved first, so ExecCount already includes a launch that is still being
    // queued; its empty event reads as esIdle until the real one is stored. The lock is not held
    // during the enqueue, so launches and Finalize belong on one thread, or the slot number could
    // shift. Other threads may ask for count and status.
    FExecEvents.emplace_back();
    slot = FExecEvents.size() - 1;
  }
  const cl::NDRange range = GlobalRange(global);
  cl::Event event;
  Status = Handle.enqueueNDRangeKernel(kernel.Handle, cl::NullRange, range, cl::NullRange, nullptr, &event);
  std::lock_guard lock(FEventsLock);
  if (Status != CL_SUCCESS) {
    FExecEvents.erase(FExecEvents.begin() + static_cast<std::ptrdiff_t>(slot));
    return false;
  }
  FExecEvents[slot] = event;
  return true;
}

bool TAsyncCommandQueue::Finalize() {
  // Waits without the lock, so other threads can still ask for the status meanwhile. Clearing the
  // events afterwards makes the next launch index 0 again.
  Status = Handle.finish();
  std::lock_guard lock(FEventsLock);
  FExecEvents.clear();
  return Status == CL_SUCCESS;
}

size_t TAsyncCommandQueue::ExecCount() const {
  std::lock_guard lock(FEventsLock);
  return FExecEvents.size();
}

TCLExecStatus TAsyncCommandQueue::ExecStatus(int64_t idx) {
  // Sends queued commands to the device, so that a caller who only polls sees them progress.
  Handle.flush();
  std::lock_guard lock(FEventsLock);
  auto stateOf = [](const cl::Event& e) {
    cl_int s = 0;
    if (e.getInfo(CL_EVENT_COMMAND_EXECUTION_STATUS, &s) != CL_SUCCESS) return esIdle;
    switch (s) {
      case CL_COMPLETE:
        return esComplete;
      case CL_RUNNING:
        return esRunning;
      case CL_SUBMITTED:
        return esSubmitted;
      case CL_QUEUED:
        return esQueued;
      // A command that ended in an error has a negative status and lands here.
      default:
        return esIdle;
    }
  };
  // A negative index asks about the launches as a whole: one that is running or submitted is
  // enough for esRunning, and an empty list is esIdle.
  if (idx < 0) {
    if (FExecEvents.empty()) return esIdle;
    for (const cl::Event& e : FExecEvents) {
      const TCLExecStatus s = stateOf(e);
      if (s == esRunning || s == esSubmitted) return esRunning;
    }
    return esComplete;
  }
  // Also the answer for an old index after Finalize has cleared the list.
  if (static_cast<size_t>(idx) >= FExecEvents.size()) return esIdle;
  return stateOf(FExecEvents[static_cast<size_t>(idx)]);
}

std::string CLErrorText(cl_int status) {
  switch (status) {
// Makes the case and its text from the same name, so the two cannot drift apart. A code without an
// entry gives the general text at the end.
#define VSK_CL_ERROR(name) \
  case name:               \
    return #name;
    VSK_CL_ERROR(CL_SUCCESS)
    VSK_CL_ERROR(CL_DEVICE_NOT_FOUND)
    VSK_CL_ERROR(CL_DEVICE_NOT_AVAILABLE)
    VSK_CL_ERROR(CL_COMPILER_NOT_AVAILABLE)
    VSK_CL_ERROR(CL_MEM_OBJECT_ALLOCATION_FAILURE)
    VSK_CL_ERROR(CL_OUT_OF_RESOURCES)
    VSK_CL_ERROR(CL_OUT_OF_HOST_MEMORY)
    VSK_CL_ERROR(CL_BUILD_PROGRAM_FAILURE)
    VSK_CL_ERROR(CL_INVALID_VALUE)
    VSK_CL_ERROR(CL_INVALID_DEVICE)
    VSK_CL_ERROR(CL_INVALID_CONTEXT)
    VSK_CL_ERROR(CL_INVALID_BINARY)
    VSK_CL_ERROR(CL_INVALID_BUILD_OPTIONS)
    VSK_CL_ERROR(CL_INVALID_PROGRAM)
    VSK_CL_ERROR(CL_INVALID_PROGRAM_EXECUTABLE)
    VSK_CL_ERROR(CL_INVALID_KERNEL_NAME)
    VSK_CL_ERROR(CL_INVALID_KERNEL)
    VSK_CL_ERROR(CL_INVALID_ARG_INDEX)
    VSK_CL_ERROR(CL_INVALID_ARG_VALUE)
    VSK_CL_ERROR(CL_INVALID_ARG_SIZE)
    VSK_CL_ERROR(CL_INVALID_KERNEL_ARGS)
    VSK_CL_ERROR(CL_INVALID_WORK_DIMENSION)
    VSK_CL_ERROR(CL_INVALID_WORK_GROUP_SIZE)
    VSK_CL_ERROR(CL_INVALID_GLOBAL_WORK_SIZE)
    VSK_CL_ERROR(CL_INVALID_MEM_OBJECT)
    VSK_CL_ERROR(CL_INVALID_COMMAND_QUEUE)
    VSK_CL_ERROR(CL_INVALID_OPERATION)
#undef VSK_CL_ERROR
    default:
      return "CL error";
  }
}

}  // namespace vsk
