#pragma once
// Where a stored data object lies on the overview map, read from its image header (micrometres)
// into the map's metres, and the names under which a measurement's raw photon files are exported.

#include <cstdint>
#include <string>
#include <string_view>

#include "overview/OverviewTypes.h"

namespace vsk {

class TVMRObject;

// The object's scan direction "ImgHdr_ScanDirection" (0 XY, 1 XZ, 2 YZ; 0 when absent).
int32_t ScanDirectionOf(TVMRObject& Object);

// Moves and sizes `Rect` from the header parameters of `Object` (also those of its sources):
// the top-left corner from "ImgHdr_X0/Y0" plus "ImgSamplePosX/Y", the size from the pixel
// counts and resolution by scan direction, or from "ImgHdr_X1/Y1". Without X0 and Y0 the
// rectangle stays as it is.
void PlaceFromHeader(TVMRObject& Object, int32_t ScanDir, TMapRect& Rect);

enum TOverviewExportFormat : uint8_t { oeWJF = 0, oeHDF5 = 1 };
std::string_view ExportKindText(TOverviewExportFormat Format);   // "WJF", "HDF5"
std::string_view ExportExtension(TOverviewExportFormat Format);  // "wjf", "h5"
// The proposed target name of the raw file `FileName` of the measurement `EntryName`.
std::string SuggestedExportName(TOverviewExportFormat Format, const std::string& EntryName,
                                const std::string& FileName);

}  // namespace vsk
