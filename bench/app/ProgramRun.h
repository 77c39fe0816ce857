#pragma once
// What the benchmarks that start the whole program share: their scratch folders and the lines
// of the program's log.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vsk::bench {

// An empty folder `Name` below the benchmark's own temporary folder `Prefix`_<pid>.
inline std::filesystem::path Scratch(const std::string& Prefix, const std::string& Name) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / (Prefix + "_" + std::to_string(::getpid())) / Name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// One of the logs in the data folder's "Logs" holds the line.
inline bool LogHas(const std::filesystem::path& Data, const std::string& Line) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Data / "Logs", ec)) {
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find(Line) != std::string::npos) return true;
  }
  return false;
}

// The environment of the program on the simulated instrument as `make run` starts it (each
// library's stand-in, the planted sample), with `Data` seeded with the simulated instrument's
// catalogues as scripts/run.sh seeds a new data folder.
inline std::vector<std::string> SimulatedInstrument(const std::filesystem::path& Data,
                                                    const std::filesystem::path& Runtime) {
  const std::string bin = VSK_BIN_DIR;
  for (const char* f : {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml", "DVGRX23Settings.xml",
                        "ChromophoreList.xml", "DefaultRAVectors.xml"})
    std::filesystem::copy_file(std::filesystem::path(bin) / f, Data / f,
                               std::filesystem::copy_options::skip_existing);
  return {"VESKARON_DATA=" + Data.string(), "XDG_RUNTIME_DIR=" + Runtime.string(),
          "VESKARON_ZVLIB_STUB=" + bin + "/ZvSimUnit.so", "VESKARON_ZVSIM_CONFIG=" + bin + "/ZvSimUnit.conf",
          "VESKARON_CAN_SIMULATION=" + bin + "/DVDevice.cansim",
          "VESKARON_MORVI2_SIM=" + bin + "/Plugins/Morvi2_SimRack.conf",
          "VESKARON_DAQMX_SIM=" + bin + "/DAQmxSim.so", "VESKARON_PI_GCS2_SIM=" + bin + "/PIGCS2Sim.so",
          "VESKARON_UEYE_SIM=" + bin + "/uEyeSim.so", "VESKARON_IDS_PEAK_SIM=" + bin + "/IDSPeakSim.so",
          "VESKARON_TLPAX_SIM=" + bin + "/TLPAXSim.so", "VESKARON_SIM_SAMPLE=" + bin + "/SimSample.sample"};
}

}  // namespace vsk::bench
