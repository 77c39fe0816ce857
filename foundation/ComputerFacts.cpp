/*
 * Collects facts about the processor, the system, memory and loaded modules, and formats them as
 * text reports. The constructor fills everything once, from the CPUID instruction on x86 and from
 * /proc, /etc/os-release and uname. Processor and system facts then stay fixed, while
 * GetMemoryText and GetDLLText read their part again before formatting it. Parsing and formatting
 * are free functions on plain text and structures, so they work without reading the machine.
 */
#include "foundation/ComputerFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/FileRead.h"

namespace vsk {
namespace {

std::string ReadText(const char* path) {
  std::string text;
  ReadFileBytes(path, text);
  return text;
}

// Removes spaces and control characters at both ends. The comparison is unsigned so that UTF-8
// bytes above 0x7F do not count as negative and get cut off.
std::string Trim(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return s.substr(b);
}

// The value of "key = value" or "key: value" lines of a /proc or /etc text.
std::string Field(const std::string& text, const std::string& key, char sep) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(sep);
    // The whole trimmed key must match, so "model" does not pick up the "model name" line. The
    // first match wins, which in /proc/cpuinfo is the first processor listed.
    if (at == std::string::npos || Trim(line.substr(0, at)) != key) continue;
    std::string value = Trim(line.substr(at + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  // A missing key gives an empty string, which the numeric callers turn into 0.
  return {};
}

// FormatMemoryText takes its column width from the plain digits, so separators added here would
// push the columns out of line.
std::string Group(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

// Expects NumberOfCores to hold the count of logical processors and changes it in place, so a
// second call on the same structure would start from the altered count. With 16 processors and lp
// 8 the result is 2 CPUs and HT false. With 8 processors and lp 16, HT is set, the cores become 4,
// the divisor is 4 and 1 CPU remains.
void ApplyProcessorTopology(TCPU& cpu, uint32_t lp) {
  if (lp == 0) lp = 1;
  cpu.NumberOfCPUs = std::max<uint32_t>(1, cpu.NumberOfCores / lp);
  cpu.HT = false;
  if (lp > cpu.NumberOfCores) {
    cpu.HT = true;
    cpu.NumberOfCores /= 2;
    const uint32_t divisor = lp / 4 == 0 ? 1 : lp / 4;
    cpu.NumberOfCPUs = std::max<uint32_t>(1, cpu.NumberOfCores / divisor);
  }
}

TComputerFacts::TComputerFacts() {
  // Processor: the identification instruction where there is one, the system's facts otherwise.
  const std::string cpuinfo = ReadText("/proc/cpuinfo");
  uint32_t lp = 1;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // Leaf 0 returns the vendor's twelve characters in the register order EBX, EDX, ECX; the
    // thirteenth byte stays zero and ends the string.
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    CPU.VendorString = vendor;
    const unsigned maxLeaf = a;
    // The brand text takes the three leaves 0x80000002 to 0x80000004, 16 bytes each, so the
    // highest extended leaf must reach the last of them.
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
      char brand[49] = {};
      for (unsigned leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
        std::memcpy(brand + 16 * leaf, &a, 4);
        std::memcpy(brand + 16 * leaf + 4, &b, 4);
        std::memcpy(brand + 16 * leaf + 8, &c, 4);
        std::memcpy(brand + 16 * leaf + 12, &d, 4);
      }
      CPU.Description = brand;
    }
    if (CPU.VendorString == "GenuineIntel" && maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
      // Bits 16 to 23 of EBX hold the count of logical processor IDs in the package.
      lp = (b >> 16) & 0xFF;
      if (lp == 0) lp = 1;
    }
  }
#endif
  // Reached with empty strings on other architectures or when CPUID gave nothing.
  if (CPU.VendorString.empty()) CPU.VendorString = Field(cpuinfo, "vendor_id", ':');
  if (CPU.Description.empty()) CPU.Description = Field(cpuinfo, "model name", ':');
  // sysconf returns -1 on failure, so the count is at least 1.
  CPU.NumberOfCores = CPU.NumberOfThreads =
      static_cast<uint32_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  CPU.Family = static_cast<uint16_t>(std::atoi(Field(cpuinfo, "cpu family", ':').c_str()));
  CPU.Model = static_cast<uint16_t>(std::atoi(Field(cpuinfo, "model", ':').c_str()));
  CPU.Stepping = static_cast<uint16_t>(std::atoi(Field(cpuinfo, "stepping", ':').c_str()));
  ApplyProcessorTopology(CPU, lp);

  // System: its name, the kernel release as the version, the width of the machine.
  Win.WindowsName = Field(ReadText("/etc/os-release"), "PRETTY_NAME", '=');
  utsname u{};
  if (::uname(&u) == 0) {
    if (Win.WindowsName.empty()) Win.WindowsName = u.sysname;
    // Scanning stops at the first character that does not fit: "1.2.3-generic" gives 1, 2 and 3.
    // Numbers that are not found keep their earlier value.
    std::sscanf(u.release, "%u.%u.%u", &Win.VersionMajor, &Win.VersionMinor, &Win.VersionBuild);
    const std::string machine = u.machine;
    Win.IsWin64 = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x";
  }
  if (Win.WindowsName.empty()) Win.WindowsName = "Linux";
  // A 32-bit program on a 64-bit machine, told by the size of its own pointers.
  Win.IsWOW64 = Win.IsWin64 && sizeof(void*) == 4;
  Win.strVersion = std::to_string(Win.VersionMajor) + "." + std::to_string(Win.VersionMinor) + "." +
                   std::to_string(Win.VersionBuild);
  UpdateMemoryValues();
  UpdateDLLs();
}

// strtoull stops at the unit, so "16384 kB" becomes 16384 x 1024 = 16777216 bytes. A missing line
// gives 0. The virtual sizes are not in this text and are left to UpdateMemoryValues.
TMemoryStatus MemoryFromMeminfo(const std::string& meminfo) {
  auto kib = [&](const char* key) {
    return static_cast<uint64_t>(std::strtoull(Field(meminfo, key, ':').c_str(), nullptr, 10)) * 1024;
  };
  TMemoryStatus m;
  m.TotalPhys = kib("MemTotal");
  m.AvailPhys = kib("MemAvailable");
  m.TotalPageFile = kib("SwapTotal");
  m.AvailPageFile = kib("SwapFree");
  return m;
}

void TComputerFacts::UpdateMemoryValues() {
  const TMemoryStatus m = MemoryFromMeminfo(ReadText("/proc/meminfo"));
  // Copied one by one so that the virtual sizes, which MemoryFromMeminfo does not fill, are not
  // overwritten.
  Memory.TotalPhys = m.TotalPhys;
  Memory.AvailPhys = m.AvailPhys;
  Memory.TotalPageFile = m.TotalPageFile;
  Memory.AvailPageFile = m.AvailPageFile;
  // The user part of the address space (47 bits on x86-64 and aarch64 with 4 KiB pages), less
  // what the process has mapped.
  Memory.TotalVirtual = sizeof(void*) == 8 ? (uint64_t{1} << 47) - 4096 : uint64_t{3} << 30;
  const uint64_t used =
      std::strtoull(Field(ReadText("/proc/self/status"), "VmSize", ':').c_str(), nullptr, 10) * 1024;
  // The sizes are unsigned, so the comparison prevents a wrap to a huge number.
  Memory.AvailVirtual = used < Memory.TotalVirtual ? Memory.TotalVirtual - used : 0;
}

std::vector<std::pair<std::string, std::string>> ModulesFromMaps(const std::string& maps) {
  std::vector<std::pair<std::string, std::string>> modules;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    // address perms offset dev inode path
    std::istringstream f(line);
    std::string range, perms, offset, dev, inode, path;
    f >> range >> perms >> offset >> dev >> inode;
    // The rest of the line is taken whole because a path may contain spaces.
    std::getline(f, path);
    path = Trim(path);
    // A library is mapped in several pieces; only executable ones with an absolute path count.
    // That leaves out data pieces, anonymous memory and entries such as [heap] or [vdso].
    if (perms.size() < 3 || perms[2] != 'x' || path.empty() || path.front() != '/') continue;
    std::string name = path.substr(path.rfind('/') + 1);
    std::string version;
    // The version is what follows ".so.": "libX.so.1.2" gives "1.2", and a name without that part
    // gets an empty one. It is cut out before the name is put in lower case.
    const size_t so = name.find(".so.");
    if (so != std::string::npos) version = name.substr(so + 4);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // A name seen again keeps its place in the list and takes the later version.
    const auto it =
        std::find_if(modules.begin(), modules.end(), [&](const auto& m) { return m.first == name; });
    if (it != modules.end())
      it->second = version;
    else
      modules.emplace_back(name, version);
  }
  return modules;
}

// Replaces the whole list, so modules unloaded since the last call disappear.
void TComputerFacts::UpdateDLLs() {
  DLLs = ModulesFromMaps(ReadText("/proc/self/maps"));
}

std::string TComputerFacts::GetWindowsText() const {
  return "System:\r\n  " + std::string(Win.IsWin64 ? "64bit " : "32bit ") +
         (Win.IsWOW64 ? "(on 64Bit)" : "") + Win.WindowsName + " " + Win.strVersion + "\r\n";
}

std::string TComputerFacts::GetCPUText() const {
  std::string cores = std::to_string(CPU.NumberOfCores);
  // The number in brackets counts two threads for each core, from the count ApplyProcessorTopology
  // has halved.
  if (CPU.HT) cores += "(" + std::to_string(2 * CPU.NumberOfCores) + ")";
  return "Processors:\r\n  " + std::to_string(CPU.NumberOfCPUs) + " CPU(s) " + cores + " Core(s) " +
         CPU.VendorString + " Family: " + std::to_string(CPU.Family) +
         " Model: " + std::to_string(CPU.Model) + " Stepping: " + std::to_string(CPU.Stepping) + "\r\n  " +
         CPU.Description + "\r\n";
}

std::string FormatMemoryText(const TMemoryStatus& m) {
  const uint64_t largest = std::max({m.TotalPhys, m.TotalPageFile, m.TotalVirtual});
  // Both columns are as wide as the largest total; a 64-bit address space of 140737488351232 bytes
  // needs 15. The limit of 28 keeps each line inside the buffer.
  const int w = std::min<int>(28, static_cast<int>(std::to_string(largest).size()));
  char line[160];
  std::string text;
  std::snprintf(line, sizeof line, "Memory         |   %*s   |   %*s   |\r\n", w, "Total:", w, "Avail:");
  text += line;
  const std::string dashes(static_cast<size_t>(w), '-');
  std::snprintf(line, sizeof line, "---------------+---%s---+---%s---+\r\n", dashes.c_str(), dashes.c_str());
  const std::string rule = line;
  text += rule;
  const struct {
    const char* Label;
    uint64_t Total, Avail;
  } rows[] = {{"  Physical:    ", m.TotalPhys, m.AvailPhys},
              {"  Virtual:     ", m.TotalVirtual, m.AvailVirtual},
              {"  PageFile:    ", m.TotalPageFile, m.AvailPageFile}};
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%s|   %*s   |   %*s   |\r\n", r.Label, w, Group(r.Total).c_str(), w,
                  Group(r.Avail).c_str());
    text += line;
  }
  return text + rule;
}

std::string TComputerFacts::GetMemoryText() {
  UpdateMemoryValues();
  return FormatMemoryText(Memory);
}

std::string FormatDLLText(const std::vector<std::pair<std::string, std::string>>& dlls) {
  size_t longest = 0;
  for (const auto& [name, version] : dlls) longest = std::max(longest, name.size());
  std::string text = "Loaded Modules:\r\n";
  // The padding lines up the versions: beside a longest name of 7 characters, one of 4 gets 3
  // extra spaces.
  for (const auto& [name, version] : dlls)
    text += "  " + name + ":" + std::string(longest - name.size(), ' ') + "   " + version + "\r\n";
  return text;
}

std::string TComputerFacts::GetDLLText() {
  UpdateDLLs();
  return FormatDLLText(DLLs);
}

std::string TComputerFacts::GetCompleteText() {
  return GetWindowsText() + "\r\n" + GetCPUText() + "\r\n" + GetMemoryText() + "\r\n" + GetDLLText() + "\r\n";
}

// Created at the first call and never deleted, so it remains usable while other static objects are
// destroyed at exit. The language guards only the creation against concurrent calls; later updates
// change this one shared object.
TComputerFacts& ComputerFacts() {
  static TComputerFacts* facts = new TComputerFacts;
  return *facts;
}

}  // namespace vsk
