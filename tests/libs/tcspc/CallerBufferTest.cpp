// Caller buffers that an export fills must be writable for the whole size the export names: a
// shorter or read-only buffer gets the export's argument error, never a crash of the caller.

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tests/libs/tcspc/SimFixture.h"

namespace zvtest {
namespace {

// `writable` bytes that end where an inaccessible page begins; read-only when asked.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t writable, bool readOnly) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    FLength = (writable + page - 1) / page * page + page;
    void* base = mmap(nullptr, FLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    FBase = static_cast<char*>(base);
    EXPECT_EQ(mprotect(FBase + FLength - page, page, PROT_NONE), 0);
    if (readOnly) {
      EXPECT_EQ(mprotect(FBase, FLength - page, PROT_READ), 0);
    }
    FData = FBase + FLength - page - writable;
  }
  ~GuardedBuffer() { munmap(FBase, FLength); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  template <class T>
  T* As() const {
    return reinterpret_cast<T*>(FData);
  }

 private:
  char* FBase = nullptr;
  char* FData = nullptr;
  size_t FLength = 0;
};

class ZvCallerBuffers : public SimTest {};

TEST_F(ZvCallerBuffers, BuffersShorterThanTheExportNeedsGetItsArgumentError) {
  struct Case {
    const char* Name;
    int Mode;      // of the initialisation the export needs
    size_t Bytes;  // the size the export needs
    size_t Unit;   // the size of one element of the buffer
    int Refused;   // the export's answer to a buffer that is not writable
    std::function<int(const GuardedBuffer&)> Call;
  } cases[] = {
      {"FiFo", 3, kZvFiFoBufferBytes, 4, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) {
         int n = 0;
         return ZV_ReadFiFo(0, b.As<unsigned>(), &n);
       }},
      {"one histogram", 0, 65536 * 4, 4, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) { return ZV_GetHistogram(0, b.As<unsigned>(), 1); }},
      {"all histograms", 0, 65536 * 4 * 4, 4, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) { return ZV_GetAllHistograms(0, b.As<unsigned>()); }},
      {"debug text", 0, kZvDebugInfoBytes, 1, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) { return ZV_GetDebugInfo(0, b.As<char>()); }},
      {"warning texts", 0, kZvDebugInfoBytes, 1, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) { return ZV_GetWarningsText(0, b.As<char>(), 0x7FFF); }},
      {"error name", 0, kZvErrorStringBytes, 1, ZV_ERROR_INVALID_MEMORY,
       [](const GuardedBuffer& b) { return ZV_GetErrorString(b.As<char>(), ZV_ERROR_INVALID_ARGUMENT_2); }},
      {"White Rabbit script", 2, 256, 1, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) { return ZV_WRabbitGetInitScript(0, b.As<char>()); }},
      {"White Rabbit terminal", 2, 513, 1, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) {
         int count = 0;
         return ZV_WRabbitGetTermOutput(0, b.As<char>(), &count);
       }},
      {"White Rabbit SFP names", 2, 80, 1, ZV_ERROR_INVALID_ARGUMENT_2,
       [](const GuardedBuffer& b) {
         int tx[4], rx[4], alpha[4];
         return ZV_WRabbitGetSFPData(0, b.As<char>(), tx, rx, alpha);
       }},
      {"White Rabbit SFP delays", 2, 16, 4, ZV_ERROR_INVALID_ARGUMENT_4,
       [](const GuardedBuffer& b) {
         char names[80];
         int tx[4], alpha[4];
         return ZV_WRabbitGetSFPData(0, names, tx, b.As<int>(), alpha);
       }},
  };
  S.Set(0, "stream_records", "3000000");
  S.Set(0, "term_output", "abcdfe");
  int mode = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // One initialisation per mode, with a run that leaves records or histograms to read.
    if (c.Mode != mode) {
      mode = c.Mode;
      ZV_CloseDevice(0);
      Init(mode);
      ASSERT_EQ(ZV_StartMeas(0, 0), 0);
      if (mode == 0) {
        ASSERT_EQ(ZV_StopMeas(0), 0);
      }
    }
    {
      GuardedBuffer shorter(c.Bytes - c.Unit, false);
      EXPECT_EQ(c.Call(shorter), c.Refused);
    }
    {
      GuardedBuffer readOnly(c.Bytes, true);
      EXPECT_EQ(c.Call(readOnly), c.Refused);
    }
    GuardedBuffer whole(c.Bytes, false);
    EXPECT_NE(c.Call(whole), c.Refused);
  }
  EXPECT_EQ(ZV_ReadFiFo(0, nullptr, nullptr), ZV_ERROR_INVALID_ARGUMENT_2);
}

// The FiFo buffer is checked again whenever the caller passes another one.
TEST_F(ZvCallerBuffers, EachNewFiFoBufferIsCheckedAgain) {
  S.Set(0, "stream_records", "3000000");
  Init(3);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  int n = 0;
  GuardedBuffer whole(kZvFiFoBufferBytes, false);
  ASSERT_EQ(ZV_ReadFiFo(0, whole.As<unsigned>(), &n), 0);
  ASSERT_EQ(ZV_ReadFiFo(0, whole.As<unsigned>(), &n), 0);
  GuardedBuffer shorter(kZvFiFoBufferBytes / 2, false);
  EXPECT_EQ(ZV_ReadFiFo(0, shorter.As<unsigned>(), &n), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_ReadFiFo(0, whole.As<unsigned>(), &n), 0);
  std::vector<unsigned> other(kZvFiFoBufferBytes / 4);
  EXPECT_EQ(ZV_ReadFiFo(0, other.data(), &n), 0);
  ASSERT_EQ(ZV_StopMeas(0), 0);
}

}  // namespace
}  // namespace zvtest
