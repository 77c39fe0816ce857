#pragma once
// The caption of an analysis window: its kind, the result's name and the measurement (the last
// folder of the result's catalog) it belongs to.

#include <filesystem>
#include <string>

#include "data/VMRCatalog.h"

namespace vsk {

inline std::string MeasurementFolderName(const TVMRCatalog* Catalog) {
  if (!Catalog) return {};
  std::filesystem::path p(Catalog->BaseFolder());
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// "<Kind>: <name> [Measurement: <folder>]".
inline std::string AnalysisCaption(const std::string& Kind, const std::string& Name,
                                   const TVMRCatalog* Catalog) {
  return Kind + ": " + Name + " [Measurement: " + MeasurementFolderName(Catalog) + "]";
}

}  // namespace vsk
