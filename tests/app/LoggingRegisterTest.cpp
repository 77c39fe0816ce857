// The log sources of the program and the severities their hooks pass, on the fake library.

#include "app/LoggingRegister.h"

#include <gtest/gtest.h>

#include "data/VMRObject.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/Logging.h"
#include "scripting/ScriptCall.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"
#include "ui/plot/PlotBox.h"

namespace vsk {
namespace {

TEST(LoggingRegister, RegistersEverySourceAndForwardsWhatTheLevelAdmits) {
  GPULog(gsWarning, "queued before the receiver");
  test::FakeLibrary fake("accepted");
  ASSERT_TRUE(fake.Load());
  test::TempFolder data;
  LogStartup(data.Path().string(), std::vector<std::string>{"-log=warn"});
  fake.State().Lines.clear();
  RegisterMoreLogSources();
  EXPECT_EQ(fake.State().Sources,
            (std::vector<std::string>{"GUI", "LV", "VMR", "TCSPC", "Scanner", "GPU", "FCS", "Py"}));
  // The GPU line logged before reaches the log first.
  ASSERT_FALSE(fake.State().Lines.empty());
  EXPECT_EQ(fake.State().Lines[0].Text, "queued before the receiver");
  EXPECT_EQ(fake.State().Lines[0].Source, GPULogSource());
  fake.State().Lines.clear();

  GPULogEvent(2, "not a severity");
  VMRLogEvent(3, "vmr error");
  VMRLogEvent(1, "vmr info");  // below the warning level
  plotbox::OnLogOutput(2, "plot info");
  plotbox::OnLogOutput(1, "plot warning");
  Py4DVLogOut(psError, "py error");  // the script modules' hook reaches "Py"
  Py4DVLogOut(psInfo, "py info");    // below the warning level
  FCSLogEvent(-1, "fcs warning");
  VMRLogEvent(7, "outside its type");
  ASSERT_EQ(fake.State().Lines.size(), 4u);
  EXPECT_EQ(fake.State().Lines[0].Text, "vmr error");
  EXPECT_EQ(fake.State().Lines[0].Source, VMRLogSource());
  EXPECT_EQ(fake.State().Lines[0].Severity, lsError);
  EXPECT_EQ(fake.State().Lines[1].Text, "plot warning");
  EXPECT_EQ(fake.State().Lines[1].Source, GUILogSource());
  EXPECT_EQ(fake.State().Lines[1].Severity, lsWarning);
  EXPECT_EQ(fake.State().Lines[2].Source, PyLogSource());
  EXPECT_EQ(fake.State().Lines[3].Source, FCSLogSource());
  OnVMRLog = nullptr;
  plotbox::OnLogOutput = nullptr;
  SetOnGPULog(nullptr);
  RegisterPy4DVLogOutput(nullptr);
  LogShutdown();
}

}  // namespace
}  // namespace vsk
