// The OpenCL start-up: the device choice on injected lists and on PoCL, the GPU log queue, the
// self-test and the asynchronous queue.

#include "fitting/opencl/OpenCLDevice.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// The device choice is tested as a pure decision on made-up lists, while the other tests use the
// device the system offers. These share the process-wide device, program store and log, so a test
// that alters them has to put them back. Tests that need a fresh process start themselves or
// another test through RunChild and pass the verdict back in a proof file, whose path comes in an
// environment variable. Without that variable, the test either skips or acts as the parent.
struct TChoiceCase {
  const char* Name;
  std::vector<TDeviceCandidate> Devices;
  int32_t Decision;  // 0 automatic, -1 none, -2 the dialog
  std::vector<std::string> Lines;
};

// A non-zero status stands for a failed query of the device. The last field, the index, is set by
// the test from the position in the list.
TDeviceCandidate Cpu(const char* name, int32_t status = 0) {
  return {name, true, false, status, 0, 0};
}
TDeviceCandidate Gpu(const char* name, int32_t status = 0) {
  return {name, false, true, status, 0, 0};
}

class DeviceChoice : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(DeviceChoice, ScoresSortsAndDecides) {
  std::vector<TDeviceCandidate> devices = GetParam().Devices;
  for (size_t i = 0; i < devices.size(); ++i) devices[i].Index = i;
  // The order of the two calls matters: ScoreAndChoose writes the scores and sorts the list in
  // place, and the lines are made from the result.
  EXPECT_EQ(ScoreAndChoose(devices), GetParam().Decision);
  EXPECT_EQ(DeviceChoiceLines(devices), GetParam().Lines);
}

// In these rows a usable processor scores 0 and a plain graphics device 30, and a failed query
// gives a hundred times its status: -5 becomes -500. The best device is taken without asking when
// it leads clearly, as with 65 against 30 or 30 against 0. Leads of 5 or 0, as with 65 against 60
// or two times 30, ask for the dialog. A list with no usable device gives -1.
INSTANTIATE_TEST_SUITE_P(
    Lists, DeviceChoice,
    ::testing::Values(
        TChoiceCase{"OneProcessor", {Cpu("pthread-haswell")}, 0, {"pthread-haswell (0)"}},
        TChoiceCase{"GraphicsBesideProcessor", {Cpu("cpu"), Gpu("Radeon")}, 0, {"Radeon (30)", "cpu (0)"}},
        TChoiceCase{"TwoEqualGraphics", {Gpu("Radeon A"), Gpu("Radeon B")}, -2, {"Radeon A (30)", "Radeon B (30)"}},
        TChoiceCase{"RTXAgainst30", {Gpu("Other"), Gpu("NVIDIA GeForce RTX 4060")}, 0,
                    {"NVIDIA GeForce RTX 4060 (65)", "Other (30)"}},
        TChoiceCase{"RTXAgainst60", {Gpu("NVIDIA GeForce RTX 4060"), Gpu("NVIDIA GeForce RTX 2080")}, -2,
                    {"NVIDIA GeForce RTX 4060 (65)", "NVIDIA GeForce RTX 2080 (60)"}},
        TChoiceCase{"WordsAreCaseSensitive", {Gpu("nvidia geforce rtx 3060"), Gpu("x")}, -2,
                    {"nvidia geforce rtx 3060 (35)", "x (30)"}},
        TChoiceCase{"FailedQueriesScoreLow", {Gpu("broken", -5), Cpu("cpu")}, 0, {"cpu (0)", "broken (-500)"}},
        TChoiceCase{"NothingUsable", {Gpu("broken", -5)}, -1, {"broken (-500)"}},
        TChoiceCase{"NoDevice", {}, -1, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GPULogQueue, MessagesBeforeTheCallbackArriveFirstInOrder) {
  // Runs in its own process (the callback is process-wide): see the child test below.
  const char* child = std::getenv("VSK_GPULOG_CHILD");
  if (!child) GTEST_SKIP() << "runs as the child of GPULogQueue.RunsInAChild";
  GPULog(gsInfo, "one");
  GPULog(gsError, "two");
  std::vector<std::string> seen;
  // Setting the callback hands over the two waiting messages first, so they stand before "three".
  // Each is noted as its severity number followed by its text, which checks both at once.
  SetOnGPULog([&](TGPUSeverity s, const std::string& t) { seen.push_back(std::to_string(s) + t); });
  GPULog(gsDebug, "three");
  std::ofstream(child) << (seen == std::vector<std::string>{"0one", "-2two", "1three"} ? "ordered" : "wrong");
}

TEST(MyCheckSameTest, ComparesWithinEpsilonAndFailsOnNaN) {
  // The difference is about 0.007 and lies within 0.01; 6.3 is about 0.017 away and fails. Swapped
  // arguments and a negative epsilon must not change the outcome.
  EXPECT_EQ(MyCheckSame(6.29f, 6.2831855f, 0.01f), 0);
  EXPECT_EQ(MyCheckSame(6.2831855f, 6.29f, -0.01f), 0);
  EXPECT_EQ(MyCheckSame(6.3f, 6.2831855f, 0.01f), 1);
  // Every ordered comparison with NaN is false, so a plain "difference greater than epsilon" would
  // let NaN pass as equal.
  EXPECT_EQ(MyCheckSame(std::nanf(""), 0, 0.01f), 1);
  EXPECT_EQ(MyCheckSame(0, std::nanf(""), 0.01f), 1);
}

TEST(OpenCLStartup, PoCLIsChosenWithoutTheDialogAndLogged) {
  test::TGPULogLines& log = test::StartOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr) << "no OpenCL device: install pocl-opencl-icd";
  const std::string name = QueriedText(OpenCLDevice()->Info().Name);
  // The lock is held while the lines are read, so that no other thread can add to the list
  // meanwhile.
  std::lock_guard lock(log.Lock);
  ASSERT_GE(log.Lines.size(), 5u);
  EXPECT_EQ(log.Lines[0].second, "Using GPU " + name);
  EXPECT_EQ(log.Lines[1].second.rfind("Using DriverVersion ", 0), 0u);
  EXPECT_EQ(log.Lines[2].second.rfind("Using OpenCLVersion ", 0), 0u);
  EXPECT_EQ(log.Lines[3].second, "localMem " + std::to_string(OpenCLDevice()->Info().LocalMemSize));
  EXPECT_EQ(log.Lines[4].second.rfind("MaxconstMem ", 0), 0u);
  EXPECT_EQ(OpenCLDevice()->Info().Name.back(), '\0');  // the queried texts keep their zero byte
}

TEST(OpenCLStartup, TheSelfTestPassesAndFindsAWrongFunction) {
  test::StartOpenCL();
  TProgs& progs = GPUProgs();
  ASSERT_TRUE(progs.Refresh(true, "Veskaron"));
  EXPECT_EQ(GPU_Test(), 0);
  int32_t row = -1;
  for (int32_t i = 0; i < progs.Count(); ++i)
    if (progs.FileName(i) == "gputest.cl") row = i;
  ASSERT_GE(row, 0);
  std::string code = progs.EditedCode(row);
  // The 14 characters are exactly the length of the statement searched for. If the kernel's source
  // no longer has it, find gives npos and replace throws, so the test can't pass on unchanged
  // code.
  code.replace(code.find("x[2] = exp(a);"), 14, "x[2] = exp(a) + 0.1f;");
  progs.SetEditedCode(row, code);
  ASSERT_TRUE(progs.Refresh(false, "Veskaron"));
  EXPECT_EQ(GPU_Test(), 1);
  // The store is shared by the tests of this process, so the altered kernel must not stay in it.
  ASSERT_TRUE(progs.Refresh(true, "Veskaron"));
}

TEST(AsyncQueue, RecordsEveryLaunchUntilFinalized) {
  test::StartOpenCL();
  TCLDevice* device = OpenCLDevice();
  ASSERT_NE(device, nullptr);
  TAsyncCommandQueue queue(*device, device->DefaultContext());
  EXPECT_EQ(queue.ExecStatus(-1), esIdle);
  const auto program = device->CreateProgram(device->DefaultContext(),
                                             "__kernel void twice(__global float* v) { v[get_global_id(0)] *= 2; }");
  ASSERT_TRUE(program && program->Status == CL_SUCCESS) << program->BuildLog;
  const auto kernel = program->CreateKernel("twice");
  std::vector<float> values(1024, 1.5f);
  // The buffer takes a copy of the values when it is created, so the vector changes only when Read
  // fills it.
  const auto buffer = device->CreateBuffer(device->DefaultContext(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                           values.size() * 4, values.data());
  ASSERT_TRUE(kernel->SetArg(0, *buffer));
  ASSERT_TRUE(queue.ExecuteAsync(*kernel, {values.size()}));
  ASSERT_TRUE(queue.ExecuteAsync(*kernel, {values.size()}));
  EXPECT_EQ(queue.ExecCount(), 2u);
  // An index beyond the recorded launches counts as idle and is no error.
  EXPECT_EQ(queue.ExecStatus(5), esIdle);
  // Waits until both launches have ended; before that their status could still be anything up to
  // complete.
  queue.Handle.finish();
  EXPECT_EQ(queue.ExecStatus(0), esComplete);
  EXPECT_EQ(queue.ExecStatus(-1), esComplete);
  ASSERT_TRUE(queue.Read(*buffer, values.data(), values.size() * 4));
  // Both launches double the same buffer: 1.5 becomes 3 and then 6.
  EXPECT_EQ(values[1000], 6.0f);
  EXPECT_TRUE(queue.Finalize());
  EXPECT_EQ(queue.ExecCount(), 0u);
  const auto unset = program->CreateKernel("twice");  // its argument is not set
  EXPECT_FALSE(queue.ExecuteAsync(*unset, {16}));       // refused launches leave no slot
  EXPECT_EQ(queue.ExecCount(), 0u);
}

TEST(GPULogQueue, RunsInAChild) {
  test::TempFolder folder;
  const std::string proof = (folder.Path() / "proof").string();
  // The child runs just the one test, which skips itself in a normal run because the variable is
  // set only here.
  EXPECT_EQ(test::RunChild("GPULogQueue.MessagesBeforeTheCallbackArriveFirstInOrder", {"VSK_GPULOG_CHILD=" + proof}, proof),
            "ordered");
}

// The processor device's compiler puts handlers of its own on the terminate signals as it starts,
// which deleted the temporary files of the builds in flight when the program was asked to end:
// the program's handlers stay in place through the start, a context of its own and a build.
void NoteTerminate(int) {}

TEST(OpenCLStartup, TheProgramsTerminateHandlersStayThroughTheStartAndABuild) {
  struct sigaction mine {};
  mine.sa_handler = NoteTerminate;
  sigemptyset(&mine.sa_mask);
  struct sigaction before[3] {};
  const int terminateSignals[] = {SIGTERM, SIGINT, SIGHUP};
  // The earlier handlers are kept in `before` and put back at the end; NoteTerminate does nothing,
  // so with it left in place these signals would no longer end the test program.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(terminateSignals[i], &mine, &before[i]), 0);
  // Called after each step, so a failure names the step that replaced a handler. Passing no new
  // action to sigaction only reads the current one.
  const auto ours = [&](const char* step) {
    for (int s : terminateSignals) {
      struct sigaction now {};
      ::sigaction(s, nullptr, &now);
      EXPECT_EQ(now.sa_handler, &NoteTerminate) << step << ", signal " << s;
    }
  };
  InitializeOpenCL();
  ours("after the start");
  TCLDevice* device = OpenCLDevice();
  ASSERT_NE(device, nullptr);
  const std::unique_ptr<TCLContext> context = device->CreateContext();
  ours("after a context");
  const std::unique_ptr<TCLProgram> program =
      device->CreateProgram(*context, "__kernel void twice(__global float* a) { a[get_global_id(0)] *= 2.0f; }");
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->Status, CL_SUCCESS) << program->BuildLog;
  ours("after a build");
  for (int i = 0; i < 3; ++i) ::sigaction(terminateSignals[i], &before[i], nullptr);
}

TEST(NoOpenCLPlatform, GivesNoDeviceAndACompilationError) {
  const char* child = std::getenv("VSK_NOPLATFORM_CHILD");
  if (!child) {
    test::TempFolder folder;
    const std::string proof = (folder.Path() / "proof").string();
    // The folder stays empty: the OpenCL loader looks there for its drivers and finds no platform.
    std::filesystem::create_directories(folder.Path() / "vendors");
    EXPECT_EQ(test::RunChild("NoOpenCLPlatform.GivesNoDeviceAndACompilationError",
                       {"OCL_ICD_VENDORS=" + (folder.Path() / "vendors").string(), "VSK_NOPLATFORM_CHILD=" + proof,
                        "XDG_CACHE_HOME=" + folder.Path().string()},
                       proof),
              "No GPU found.|GPU Compilation error.|-1|0");
    return;
  }
  std::vector<std::string> lines;
  SetOnGPULog([&](TGPUSeverity, const std::string& t) { lines.push_back(t); });
  InitializeOpenCL();
  const std::string result = GPUCompileTask(true, 9077);
  // The four fields are the first log line, the result of the compile task, the self-test's result
  // and whether there is a device. The parent compares them as one string, so -1 and 0 at its end
  // mean that no test ran and no device was found.
  std::ofstream(child) << (lines.empty() ? "" : lines.front()) << "|" << result << "|" << GPU_Test() << "|"
                       << (OpenCLDevice() ? 1 : 0);
}

}  // namespace
}  // namespace vsk
