#pragma once
// What the fuzz targets share. A target is a function over one input that feeds it to a parser
// of outside input and checks what a user of that parser relies on: what loads saves again and
// loads back equal, a getter never throws, no allocation is larger than the input can back. The
// same functions run under libFuzzer (FuzzMain.cpp) and in the test suite, which replays the
// seed corpora and every kept crashing or slow input through them.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::fuzz {

// A broken promise. Under libFuzzer the message is printed and the program aborts, so the
// input is kept as a crash; in the test suite (after ThrowOnFailure) FuzzFailure is raised.
struct FuzzFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);
void ThrowOnFailure(bool on);

inline void Check(bool condition, std::string_view promise) {
  if (!condition) Fail(std::string(promise));
}
void CheckEqual(const std::string& expected, const std::string& actual, std::string_view promise);

// Runs `body`, product code that must not throw; an exception that escapes it is a failure.
template <class F>
auto NoThrow(std::string_view what, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const FuzzFailure&) {
    throw;
  } catch (const std::exception& e) {
    Fail(std::string(what) + " threw: " + e.what());
  } catch (...) {
    Fail(std::string(what) + " threw");
  }
}

// While it lives, a single allocation of more than `slack` + `factor` x the input size is a
// failure: a size read from an input is bounded by the data that backs it before anything is
// allocated for it. The factor leaves room for what a target itself builds from a value (the
// text of a number, doubles from floats), the slack for fixed buffers; a size taken from the
// input unchecked is orders of magnitude beyond either. Under a sanitizer the program stops at
// that allocation; otherwise the allocation fails with std::bad_alloc and the destructor
// reports it.
class AllocationBound {
 public:
  explicit AllocationBound(size_t inputSize, size_t factor = 16, size_t slack = size_t{1} << 20);
  ~AllocationBound() noexcept(false);
  AllocationBound(const AllocationBound&) = delete;
  AllocationBound& operator=(const AllocationBound&) = delete;
};

// An empty folder of the process for the files a target writes, on a memory file system when
// there is one; emptied when made and removed when it goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with a trailing "/".
  const std::string& Folder() const { return FFolder; }
  std::string Path(std::string_view name) const { return FFolder + std::string(name); }
  // Writes the bytes to a file of the folder and returns its path.
  std::string Write(std::string_view name, const void* data, size_t size) const;
  std::string Write(std::string_view name, std::string_view text) const {
    return Write(name, text.data(), text.size());
  }

 private:
  std::string FFolder;
};

std::string ReadFile(const std::string& path);

// The instrument tree keeps timers, which want the program's event loop object: made once.
void EnsureCoreApplication();
// Text is measured with fonts, which want the GUI application (offscreen unless the platform is
// named), and the overview's entries carry menus, which want widgets: made once, and also what
// EnsureCoreApplication makes.
void EnsureGuiApplication();

// The targets, by the name of their corpus folder.
using FuzzTargetFunction = int (*)(const uint8_t* data, size_t size);
struct FuzzTarget {
  std::string_view Name;
  FuzzTargetFunction Run;
};
const std::vector<FuzzTarget>& FuzzTargets();

int FuzzHeader(const uint8_t* data, size_t size);
int FuzzDataObject(const uint8_t* data, size_t size);
int FuzzCatalog(const uint8_t* data, size_t size);
int FuzzDeviceDatabase(const uint8_t* data, size_t size);
int FuzzCanSimulation(const uint8_t* data, size_t size);
int FuzzHexFile(const uint8_t* data, size_t size);
int FuzzLaserRack(const uint8_t* data, size_t size);
int FuzzSimSample(const uint8_t* data, size_t size);
int FuzzSettings(const uint8_t* data, size_t size);
int FuzzHelpTopic(const uint8_t* data, size_t size);
int FuzzHelpPage(const uint8_t* data, size_t size);
int FuzzHelpCheckProject(const uint8_t* data, size_t size);
int FuzzFormulaCode(const uint8_t* data, size_t size);
int FuzzEqParser(const uint8_t* data, size_t size);
int FuzzCalibration(const uint8_t* data, size_t size);
int FuzzLaserHeadList(const uint8_t* data, size_t size);
int FuzzFilterList(const uint8_t* data, size_t size);
int FuzzSDVRDirectory(const uint8_t* data, size_t size);
int FuzzUserSettings(const uint8_t* data, size_t size);
int FuzzROIList(const uint8_t* data, size_t size);
int FuzzLayoutString(const uint8_t* data, size_t size);
int FuzzSDVRFile(const uint8_t* data, size_t size);
int FuzzPlotData(const uint8_t* data, size_t size);
int FuzzInstrumentConfig(const uint8_t* data, size_t size);
int FuzzAlignmentFile(const uint8_t* data, size_t size);
int FuzzRAVectorStore(const uint8_t* data, size_t size);
int FuzzRAVectorFile(const uint8_t* data, size_t size);
int FuzzFieldValues(const uint8_t* data, size_t size);
int FuzzDeviceRemoval(const uint8_t* data, size_t size);
int FuzzChromophoreList(const uint8_t* data, size_t size);
int FuzzDeviceControlLog(const uint8_t* data, size_t size);
int FuzzOverviewFile(const uint8_t* data, size_t size);
int FuzzPyVenvConfig(const uint8_t* data, size_t size);
int FuzzPythonOutput(const uint8_t* data, size_t size);
int FuzzGridCSV(const uint8_t* data, size_t size);
int FuzzStoredAnalysis(const uint8_t* data, size_t size);
int FuzzGRX23Settings(const uint8_t* data, size_t size);
int FuzzPowerLog(const uint8_t* data, size_t size);
int FuzzOffsetDatabase(const uint8_t* data, size_t size);
int FuzzSampleOnBench(const uint8_t* data, size_t size);
int FuzzLayerContainer(const uint8_t* data, size_t size);

}  // namespace vsk::fuzz
