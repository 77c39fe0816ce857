// The bench's watch of one thread's calls: each simulated library tells it its entry points, and
// only those of the watched thread are recorded, from an empty record at each watch.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libs/can/brinlok/BridgeProtocol.h"
#include "libs/can/sim/SimulatedTransport.h"
#include "libs/simbench/SimBench.h"
#include "libs/tcspc/DeviceAccess.h"

namespace vsk {
namespace {

std::string WatchedCalls() {
  int32_t length = 0;
  EXPECT_EQ(SimBench_GetWatchedCalls(nullptr, &length), 0);
  std::string text(static_cast<size_t>(length), '\0');
  EXPECT_EQ(SimBench_GetWatchedCalls(text.data(), &length), 0);
  text.resize(text.find('\0'));
  return text;
}

TEST(ThreadWatch, RecordsTheWatchedThreadsCallsOnlyFromAnEmptyRecord) {
  SimBench_WatchThread();
  EXPECT_EQ(WatchedCalls(), "");
  SimBench_Entered("first");
  std::thread([] { SimBench_Entered("of another thread"); }).join();
  SimBench_Entered("second");
  SimBench_Entered(nullptr);
  EXPECT_EQ(WatchedCalls(), "first\nsecond\n");
  // The record as a text: too small a buffer is refused and left alone.
  char small[8] = "unset";
  int32_t length = sizeof small;
  EXPECT_EQ(SimBench_GetWatchedCalls(small, &length), -1);
  EXPECT_STREQ(small, "unset");
  EXPECT_EQ(SimBench_GetWatchedCalls(small, nullptr), -1);
  // Another thread watched: the record starts again and holds its calls alone.
  std::thread([] {
    SimBench_WatchThread();
    SimBench_Entered("watched elsewhere");
  }).join();
  SimBench_Entered("no longer watched");
  EXPECT_EQ(WatchedCalls(), "watched elsewhere\n");
  SimBench_WatchThread();
}

// A simulated library loaded as the program loads it: it links this process's bench.
// A simulated library stays loaded once opened, as in the program, which never unloads one: the
// units and tasks it made live on with it.
class Library {
 public:
  explicit Library(const std::string& name)
      : FHandle(::dlopen((std::string(VSK_BIN_DIR) + "/" + name).c_str(),
                         RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ~Library() {
    if (FHandle != nullptr) ::dlclose(FHandle);
  }
  template <typename F>
  F Symbol(const char* name) const {
    return FHandle != nullptr ? reinterpret_cast<F>(::dlsym(FHandle, name)) : nullptr;
  }
  bool Ok() const { return FHandle != nullptr; }

 private:
  void* FHandle;
};

// One entry point of each simulated library, called on the watched thread, is told under its name.
TEST(ThreadWatch, EverySimulatedLibraryTellsItsEntryPoints) {
  struct Case {
    const char* File;
    const char* Recorded;
    void (*Call)(const Library&);
  };
  const std::vector<Case> cases = {
      {"DAQmxSim.so", "DAQmxGetErrorString\nDAQmxCreateTask\n",
       [](const Library& l) {
         char text[256];
         l.Symbol<int32_t (*)(int32_t, char*, uint32_t)>("DAQmxGetErrorString")(-200088, text, sizeof text);
         void* task = nullptr;
         l.Symbol<int32_t (*)(const char*, void**)>("DAQmxCreateTask")("", &task);
         l.Symbol<int32_t (*)(void*)>("DAQmxClearTask")(task);
       }},
      {"PIGCS2Sim.so", "PI_EnumerateUSB\n",
       [](const Library& l) {
         char list[1024];
         l.Symbol<int32_t (*)(char*, int32_t, const char*)>("PI_EnumerateUSB")(list, sizeof list, "");
       }},
      {"TLPAXSim.so", "TLPAX_findRsrc\n",
       [](const Library& l) {
         uint32_t count = 0;
         l.Symbol<int32_t (*)(uint32_t, uint32_t*)>("TLPAX_findRsrc")(0, &count);
       }},
      {"uEyeSim.so", "is_GetNumberOfCameras\n",
       [](const Library& l) {
         int32_t count = 0;
         l.Symbol<int32_t (*)(int32_t*)>("is_GetNumberOfCameras")(&count);
       }},
      // Whether a unit is open and its product id are the access layer's kept values, as a real
      // unit's are: only what would reach the unit on its bus is told.
      {"ZvSimUnit.so", "unit.EndpointAbort\n",
       [](const Library& l) {
         zv::DeviceAccessOps ops{};
         ops.Size = sizeof ops;
         ops.Version = zv::kAccessOpsVersion;
         // The units of the built-in configuration, whatever configuration another test named.
         const char* named = std::getenv("VESKARON_ZVSIM_CONFIG");
         const std::string config = named != nullptr ? named : "";
         ::unsetenv("VESKARON_ZVSIM_CONFIG");
         const int32_t entered = l.Symbol<zv::StubEntryFn>("dvuwstubentry")(&ops);
         if (named != nullptr) ::setenv("VESKARON_ZVSIM_CONFIG", config.c_str(), 1);
         ASSERT_EQ(entered, 0);
         ops.UnitIsOpen(0);
         uint16_t product = 0;
         ops.ProductId(0, &product);
         ops.EndpointAbort(0, zv::kBulkEndpoint);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const Library library(c.File);
    ASSERT_TRUE(library.Ok()) << ::dlerror();
    SimBench_WatchThread();
    std::thread([&] { c.Call(library); }).join();
    EXPECT_EQ(WatchedCalls(), "") << "another thread's calls";
    c.Call(library);
    // DAQmxClearTask is recorded too; the cases name the calls that must be there first.
    EXPECT_EQ(WatchedCalls().rfind(c.Recorded, 0), 0u) << WatchedCalls();
    if (std::string(c.File) == "ZvSimUnit.so") {
      EXPECT_EQ(WatchedCalls(), c.Recorded);
    }
  }
}

// The simulated bridges of the CAN bus, below the bridge library's transport seam, tell their
// transfers too.
TEST(ThreadWatch, TheSimulatedBridgesTellTheirCalls) {
  const std::filesystem::path config = std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim";
  std::string error;
  auto transport = brinlok::sim::CreateSimulatedTransport(config, error);
  ASSERT_NE(transport, nullptr) << error;
  SimBench_WatchThread();
  const auto paths = transport->ListDevices(brinlok::kBridgeVendorId, brinlok::kBridgeProductId, 4);
  ASSERT_FALSE(paths.empty());
  auto device = transport->Open(paths.front());
  ASSERT_NE(device, nullptr);
  uint8_t descriptor[brinlok::kDeviceDescriptorSize] = {};
  const brinlok::SetupPacket setup{brinlok::kDeviceToHost, brinlok::kGetDescriptor,
                                   brinlok::kDeviceDescriptorType << 8, 0, brinlok::kDeviceDescriptorSize};
  device->ControlTransfer(setup, descriptor);
  EXPECT_EQ(WatchedCalls(), "bridge.ListDevices\nbridge.Open\nbridge.ControlTransfer\n");
}

}  // namespace
}  // namespace vsk
