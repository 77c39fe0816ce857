#pragma once
// The one place that knows every module with a log hook of its own: at start-up it registers a
// log source per area with the device-control library and connects each hook to a forwarding
// function that translates the module's severity and writes the line for its source.

#include <cstdint>
#include <string>

namespace vsk {

// Registers "VMR", "TCSPC", "Scanner", "GPU", "FCS" and "Py" in this order and connects the
// hooks of the data objects, the device layers, the GPU programs, the regions of interest and
// the plots (the GUI source). Without the library every handle stays 0 and lines are dropped.
void RegisterMoreLogSources();

// The forwarding functions. Severities outside their type are dropped.
void VMRLogEvent(int32_t severity, const std::string& text);        // 0 debug … 3 error
void GPULogEvent(int32_t severity, const std::string& text);        // -2 error … 1 debug
void FCSLogEvent(int32_t severity, const std::string& text);        // -2 error … 1 debug
void PlotBoxLogEvent(int32_t severity, const std::string& text);    // 0 error … 3 debug
void Py4DVLogEvent(int32_t severity, const std::string& text);      // 0 error … 3 debug

// The handles, 0 until registered.
uint64_t VMRLogSource();
uint64_t GPULogSource();
uint64_t FCSLogSource();
uint64_t PyLogSource();

}  // namespace vsk
