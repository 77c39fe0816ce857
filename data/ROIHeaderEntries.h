#pragma once
// Regions of interest kept in a data object's header: the kind, the inverted flag and the
// geometry of each element, not its name or colour. Burst and image results store their regions
// this way, each under names of its own.
//
// A region at header index R has the count entry "<prefix>_N_<count key>" (htInt8 at index R):
// -1 for a single element, else the number of parts of a composite. Each element, at header
// index P (the part number, -1 for a single element), has "<prefix>_Type_<element key>" (the
// kind's tag), "<prefix>_Invt_<element key>" (htBool8), for masks "<prefix>_PixX_…" and
// "<prefix>_PixY_…" (width and height), and the geometry blob "<prefix>_<element key>":
//   mask: one byte per cell (1 inside), column by column;
//   loop: x and y of every point as float64;
//   rectangle and ellipse: XMin, YMin, XMax, YMax as float64;
//   range: XMin, XMax and IsVertical (-1.0 or 0.0) as float64.
// All numbers are little-endian.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "data/ROIElement.h"
#include "data/VMRObject.h"

namespace vsk {

struct TROIEntryNames {
  std::string Prefix;
  std::string CountKey;    // numbers joined by "_"
  std::string ElementKey;  // numbers joined by "_"
};

// The decimal numbers joined by underscores.
std::string ROIEntryKey(std::initializer_list<int32_t> numbers);

// Writes one element at header index `part`; a composite or none writes nothing.
void StoreROIElementAsHeaderEntry(TVMRObject& object, const TROIElement* element, const TROIEntryNames& names,
                                  int32_t part);
// Rebuilds one element from the object's header or its sources; none, with a debug line, when
// an entry is missing or does not fit the kind.
std::unique_ptr<TROIElement> GetROIElementFromHeaderEntry(TVMRObject& object, const TROIEntryNames& names,
                                                          int32_t part);

// Writes the count entry at `regionIdx` and then the element or each part of the composite.
void StoreROIElements(TVMRObject& object, const TROIEntryNames& names, int32_t regionIdx,
                      const TROIElement* region);

// What becomes of a composite's part that cannot be rebuilt.
enum class TUnreadableROIPart : uint8_t { Skip, KeepEmpty };
// The region, a new element owned by the caller; none when its count entry is absent or a single
// element cannot be rebuilt.
std::unique_ptr<TROIElement> ReadROIElements(TVMRObject& object, const TROIEntryNames& names,
                                             int32_t regionIdx, TUnreadableROIPart unreadable);

}  // namespace vsk
