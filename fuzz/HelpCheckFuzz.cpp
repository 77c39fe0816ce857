// The help check's project files: a project (the input up to its first zero byte) whose form
// description "Main.dfm" is the rest. A scan that refuses leaves the findings as they were; one
// that reads gives them sorted by window and severity, the same on a second scan, and a report
// whose every line ends in CR LF.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "help/HelpCheck.h"

namespace vsk::fuzz {

namespace {

std::string Findings(const THelpCheckItems& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += items[i].FormName() + "\t" + items[i].GetAsText() + "\n";
  return text;
}

}  // namespace

int FuzzHelpCheckProject(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  ScratchFolder scratch;
  const std::string project = scratch.Write("Project.dproj", input.substr(0, zero));
  if (zero != std::string::npos) scratch.Write("Main.dfm", input.substr(zero + 1));
  AllocationBound bound(size);
  THelpCheckItems items;
  items.New("Before", "hint", "", "kept", hcrOK);
  std::string error;
  if (!NoThrow("scanning a project", [&] { return ScanProject(project, items, &error); })) {
    Check(items.size() == 1 && items[0].ControlID() == "kept", "a refused project leaves the findings");
    return 0;
  }
  for (size_t i = 1; i < items.size(); ++i) {
    const THelpCheckItem &a = items[i - 1], &b = items[i];
    Check(a.FormName() > b.FormName() || (a.FormName() == b.FormName() && a.CheckResult() >= b.CheckResult()),
          "findings are sorted by window and severity");
  }
  THelpCheckItems again;
  Check(NoThrow("scanning a project again", [&] { return ScanProject(project, again, &error); }),
        "a project that read reads again");
  CheckEqual(Findings(items), Findings(again), "a second scan finds the same");
  const std::string report = items.CriticalReport();
  Check(report.empty() || report.ends_with("\r\n"), "the report's lines end in CR LF");
  return 0;
}

}  // namespace vsk::fuzz
