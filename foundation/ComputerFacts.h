#pragma once
// What the program tells support about the computer it runs on: the operating system, the
// processor, memory and the modules loaded into the process, as fixed text blocks. Read from
// the machine itself (/proc, the processor's identification, uname); nothing is made up.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsk {

struct TCPU {
  std::string VendorString;
  std::string Description;
  uint32_t NumberOfCores = 0;
  uint32_t NumberOfCPUs = 0;
  uint32_t NumberOfThreads = 0;
  bool HT = false;
  uint16_t Family = 0;
  uint16_t Model = 0;
  uint16_t Stepping = 0;
};

struct TWin {
  std::string WindowsName;  // the system's name ("Debian GNU/Linux 12 (bookworm)")
  uint32_t VersionMajor = 0, VersionMinor = 0, VersionBuild = 0;  // the kernel release
  std::string strVersion;
  bool IsWin64 = false;  // a 64-bit system
  bool IsWOW64 = false;  // a 32-bit process on it
};

struct TMemoryStatus {
  uint64_t TotalPhys = 0, AvailPhys = 0;
  uint64_t TotalPageFile = 0, AvailPageFile = 0;  // the swap space
  uint64_t TotalVirtual = 0, AvailVirtual = 0;    // the process's address space
};

class TComputerFacts {
 public:
  TComputerFacts();
  void UpdateMemoryValues();
  void UpdateDLLs();

  std::string GetWindowsText() const;
  std::string GetCPUText() const;
  std::string GetMemoryText();
  std::string GetDLLText();
  std::string GetCompleteText();

  TCPU CPU;
  TWin Win;
  TMemoryStatus Memory;
  std::vector<std::pair<std::string, std::string>> DLLs;  // name (lower case) = version
};

// The processor rule of logical processors per package: from the threads the system reports,
// the processor's vendor and its logical count per package (0 when unknown).
void ApplyProcessorTopology(TCPU& cpu, uint32_t logicalPerPackage);
// The memory table of the support text.
std::string FormatMemoryText(const TMemoryStatus& m);
// The module list text: names padded to the longest, three blanks, the version.
std::string FormatDLLText(const std::vector<std::pair<std::string, std::string>>& dlls);
// The modules mapped into a process from the text of /proc/<pid>/maps: file name (lower case)
// and the version its file name carries ("libQt6Core.so.6.4.2" gives "6.4.2"); a later module
// of the same name replaces the earlier entry.
std::vector<std::pair<std::string, std::string>> ModulesFromMaps(const std::string& maps);
// MemTotal, MemAvailable, SwapTotal and SwapFree from the text of /proc/meminfo (bytes).
TMemoryStatus MemoryFromMeminfo(const std::string& meminfo);

// The program's one instance.
TComputerFacts& ComputerFacts();

}  // namespace vsk
