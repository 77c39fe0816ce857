/*
 * Turns regions into header entries of a data object and builds new elements from such entries.
 * Writing starts with the count entry, which tells a single element from a composite, and then
 * passes each element to one function that packs its geometry into bytes. Reading takes the count
 * first, lets the stored type choose a reader for the geometry, and sets the inversion flag last.
 * Both directions build their entry names with the same two helpers, so a region is found again
 * only under the prefix and keys it was stored with. No state is kept here between calls;
 * everything passes through the object.
 */
#include "data/ROIHeaderEntries.h"

#include <algorithm>
#include <cstring>

#include "data/ROILoop.h"
#include "data/SourceHeaders.h"

namespace vsk {

namespace {

// The line is dropped while no log hook is set, so reading works without a log.
void LogDebug(const char* text) {
  if (OnVMRLog) OnVMRLog(0, std::string("Getting ROIElement from HE: ") + text);
}

// With prefix "A", kind "Type" and element key "3_12" this gives "A_Type_3_12"; the blob of the
// same element is "A_3_12", without a kind.
std::string Name(const TROIEntryNames& names, const char* kind) {
  return names.Prefix + "_" + kind + "_" + names.ElementKey;
}
std::string BlobName(const TROIEntryNames& names) {
  return names.Prefix + "_" + names.ElementKey;
}

// N is deduced from the braced list at the call, so four values give 32 bytes. The bytes are
// copied in the machine's own order, which matches the stored format on little-endian machines.
template <size_t N>
std::vector<uint8_t> Float64Bytes(const double (&values)[N]) {
  std::vector<uint8_t> bytes(sizeof values);
  std::memcpy(bytes.data(), values, sizeof values);
  return bytes;
}

// The first `count` float64 values of the bytes; those the bytes do not cover are 0.
std::vector<double> Float64Values(const std::vector<uint8_t>& bytes, size_t count) {
  std::vector<double> values(count, 0.0);
  // The smaller of both sizes limits the copy: surplus bytes are ignored, and a short blob leaves
  // zeros at the end instead of being read past its end.
  std::memcpy(values.data(), bytes.data(), std::min(bytes.size(), count * sizeof(double)));
  return values;
}

// The blob of the element, its bytes loaded; null when absent or unreadable.
const std::vector<uint8_t>* FindBlob(TVMRObject& object, const TROIEntryNames& names, int32_t part,
                                     int64_t& storedSize) {
  // The cast also turns an entry of another type under this name into null. The result points into
  // the blob, which the object keeps, so callers copy what they need and must not hold on to it.
  auto* blob = dynamic_cast<TBinaryBlob*>(object.GetParameter(BlobName(names), part, true, false));
  if (!blob) return nullptr;
  storedSize = blob->Count();
  return &blob->Bytes();
}

// Every entry of the headers read so far, the object's and its sources': no composite stored in
// them can have more readable parts.
int64_t ReachableEntries(TVMRObject& object) {
  int64_t total = 0;
  ForEachReadHeader(object, [&](const THeaderEntries& header) { total += header.GetCount(); });
  return total;
}

std::unique_ptr<TROIElement> ReadMap(TVMRObject& object, const TROIEntryNames& names, int32_t part) {
  // Both start at 0, so a size that the lookup leaves unset fails the test below.
  int64_t width = 0, height = 0;
  object.GetParameterAsInt(Name(names, "PixX"), width, part, true);
  object.GetParameterAsInt(Name(names, "PixY"), height, part, true);
  if (width < 1 || height < 1) {
    LogDebug("TROIMap. PixX or PixY not set");
    return nullptr;
  }
  int64_t size = 0;
  const std::vector<uint8_t>* bytes = FindBlob(object, names, part, size);
  if (!bytes) {
    LogDebug("TROIMap. HEBinBlob not found");
    return nullptr;
  }
  // The sides are compared with the stored size before they are multiplied, so a huge side with a
  // small blob is refused without forming the product. The bytes actually loaded must match as
  // well, since the loop below indexes them without a check. A mask of 3 by 2 needs exactly 6
  // bytes, and its cell (2, 1) is byte 2 * 2 + 1 = 5.
  if (width > size || height > size || width * height != size || width > INT32_MAX || height > INT32_MAX ||
      static_cast<int64_t>(bytes->size()) != size) {
    LogDebug("TROIMap. Unexpected size of HEBinBlob");
    return nullptr;
  }
  auto map = std::make_unique<TROIMap>(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y)
      map->SetCell(x, y, (*bytes)[static_cast<size_t>(x * height + y)] != 0);
  return map;
}

std::unique_ptr<TROIElement> ReadLoop(TVMRObject& object, const TROIEntryNames& names, int32_t part) {
  int64_t size = 0;
  const std::vector<uint8_t>* bytes = FindBlob(object, names, part, size);
  if (!bytes) {
    LogDebug("TROILoop. HEBinBlob not found");
    return nullptr;
  }
  // A point takes 16 bytes, and a length that is no multiple is rounded: 39 bytes give 2 points
  // and the last 7 bytes are ignored, 60 bytes give 4 points with the missing 4 bytes read as
  // zero.
  const int64_t count = std::min<int64_t>(SafeRound(static_cast<double>(bytes->size()) / 16), INT32_MAX);
  if (count < 1) {
    LogDebug("TROILoop. NumLoopPoints < 1");
    return nullptr;
  }
  const std::vector<double> values = Float64Values(*bytes, static_cast<size_t>(count) * 2);
  auto loop = std::make_unique<TROILoop>();
  loop->SetNumLoopPoints(static_cast<int32_t>(count));
  for (int32_t k = 0; k < count; ++k) loop->SetPoints(k, {values[2 * k], values[2 * k + 1]});
  return loop;
}

// Rectangles, ellipses and ranges: `values` float64 values, the blob's length rounded to them.
const std::vector<uint8_t>* FixedBlob(TVMRObject& object, const TROIEntryNames& names, int32_t part,
                                      int64_t values, const char* kind) {
  int64_t size = 0;
  const std::vector<uint8_t>* bytes = FindBlob(object, names, part, size);
  if (!bytes) {
    LogDebug((std::string(kind) + ". HEBinBlob not found").c_str());
    return nullptr;
  }
  // Small deviations in length pass: a box of 4 values accepts 29 to 35 bytes, for example, while
  // 24 bytes round to 3 and are refused.
  if (SafeRound(static_cast<double>(bytes->size()) / 8) != values) {
    LogDebug((std::string(kind) + ". Unexpected size of HEBinBlob").c_str());
    return nullptr;
  }
  return bytes;
}

std::unique_ptr<TROIElement> ReadBox(TVMRObject& object, const TROIEntryNames& names, int32_t part,
                                     bool ellipse) {
  const std::vector<uint8_t>* bytes = FixedBlob(object, names, part, 4, "TROIEllipse or TROIRectangle");
  if (!bytes) return nullptr;
  const std::vector<double> v = Float64Values(*bytes, 4);
  // Both kinds keep their box in the shared base, so one pointer fills either.
  std::unique_ptr<TROIRubber> box;
  if (ellipse)
    box = std::make_unique<TROIEllipse>();
  else
    box = std::make_unique<TROIRectangle>();
  box->SetXMin(v[0]);
  box->SetYMin(v[1]);
  box->SetXMax(v[2]);
  box->SetYMax(v[3]);
  return box;
}

std::unique_ptr<TROIElement> ReadRange(TVMRObject& object, const TROIEntryNames& names, int32_t part) {
  const std::vector<uint8_t>* bytes = FixedBlob(object, names, part, 3, "TROIRange");
  if (!bytes) return nullptr;
  const std::vector<double> v = Float64Values(*bytes, 3);
  auto range = std::make_unique<TROIRange>();
  range->SetXMin(v[0]);
  range->SetXMax(v[1]);
  // The writer stores -1.0 for vertical, but every value other than zero is taken as vertical.
  range->SetIsVertical(v[2] != 0.0);  // NaN too
  return range;
}

}  // namespace

// The numbers 3 and 12 give "3_12"; an empty list gives an empty key.
std::string ROIEntryKey(std::initializer_list<int32_t> numbers) {
  std::string key;
  for (const int32_t n : numbers) {
    if (!key.empty()) key += '_';
    key += std::to_string(n);
  }
  return key;
}

void StoreROIElementAsHeaderEntry(TVMRObject& object, const TROIElement* element, const TROIEntryNames& names,
                                  int32_t part) {
  // The geometry is packed before the first entry is written, so null or a kind without a layout
  // here, such as a composite, returns with the header untouched.
  std::vector<uint8_t> geometry;
  if (const auto* map = dynamic_cast<const TROIMap*>(element)) {
    const int32_t w = map->Width(), h = map->Height();
    geometry.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y) geometry[static_cast<size_t>(x) * h + y] = map->Cell(x, y) ? 1 : 0;
  } else if (const auto* loop = dynamic_cast<const TROILoop*>(element)) {
    const std::vector<TLoopPoint>& points = loop->Points();
    std::vector<double> values;
    values.reserve(points.size() * 2);
    for (const TLoopPoint& p : points) values.insert(values.end(), {p.x1, p.x2});
    geometry.resize(values.size() * sizeof(double));
    // A loop without points has no data to copy, and memcpy must not be given null pointers even
    // for zero bytes.
    if (!values.empty()) std::memcpy(geometry.data(), values.data(), geometry.size());
  } else if (dynamic_cast<const TROIRectangle*>(element) || dynamic_cast<const TROIEllipse*>(element)) {
    const auto* box = static_cast<const TROIRubber*>(element);
    geometry = Float64Bytes({box->XMin(), box->YMin(), box->XMax(), box->YMax()});
  } else if (const auto* range = dynamic_cast<const TROIRange*>(element)) {
    geometry = Float64Bytes({range->XMin(), range->XMax(), range->IsVertical() ? -1.0 : 0.0});
  } else {
    return;
  }
  object.SetParameter(Name(names, "Type"), part, htAnsiString, std::string(element->Tag()));
  object.SetParameter(Name(names, "Invt"), part, htBool8, element->IsInverted());
  // The blob's length gives only the product of the sides: 6 bytes could be 2 by 3 or 3 by 2, so
  // the reader needs both entries.
  if (const auto* map = dynamic_cast<const TROIMap*>(element)) {
    object.SetParameter(Name(names, "PixX"), part, htInt8, map->Width());
    object.SetParameter(Name(names, "PixY"), part, htInt8, map->Height());
  }
  // The bytes are moved into the blob, so the local buffer must not be used after this.
  if (auto* blob = dynamic_cast<TBinaryBlob*>(object.AddParameter(BlobName(names), part, htBinaryBlob)))
    blob->SetBytes(std::move(geometry));
}

std::unique_ptr<TROIElement> GetROIElementFromHeaderEntry(TVMRObject& object, const TROIEntryNames& names,
                                                          int32_t part) {
  std::string type;
  object.GetParameterAsString(Name(names, "Type"), type, part, true);
  std::unique_ptr<TROIElement> element;
  if (type == TROIMap::ClassTag())
    element = ReadMap(object, names, part);
  else if (type == TROILoop::ClassTag())
    element = ReadLoop(object, names, part);
  else if (type == TROIEllipse::ClassTag() || type == TROIRectangle::ClassTag())
    element = ReadBox(object, names, part, type == TROIEllipse::ClassTag());
  else if (type == TROIRange::ClassTag())
    element = ReadRange(object, names, part);
  else
    return nullptr;
  if (!element) return nullptr;
  // A missing flag, or one of another type, discards the element although its geometry was read:
  // guessing "not inverted" could select the opposite area.
  const TBaseHeaderEntry* inverted = object.GetParameter(Name(names, "Invt"), part, true, false);
  if (!inverted || inverted->Typ() != htBool8) {
    LogDebug("Failed to restore IsInverted");
    return nullptr;
  }
  element->SetIsInverted(inverted->GetAsBool());
  return element;
}

void StoreROIElements(TVMRObject& object, const TROIEntryNames& names, int32_t regionIdx,
                      const TROIElement* region) {
  const auto* composite = dynamic_cast<const TComplexROI*>(region);
  // A null region also counts as -1; the call below then writes no element for it.
  const int32_t parts = composite ? composite->ROIs().Count() : -1;
  // The count sits at the region's index but the elements at their part numbers, so regions that
  // share a prefix need different element keys; otherwise part 0 of one would overwrite part 0 of
  // the other.
  object.SetParameter(names.Prefix + "_N_" + names.CountKey, regionIdx, htInt8, parts);
  if (!composite) {
    StoreROIElementAsHeaderEntry(object, region, names, -1);
    return;
  }
  for (int32_t i = 0; i < parts; ++i)
    StoreROIElementAsHeaderEntry(object, composite->ROIs().Items(i), names, i);
}

std::unique_ptr<TROIElement> ReadROIElements(TVMRObject& object, const TROIEntryNames& names,
                                             int32_t regionIdx, TUnreadableROIPart unreadable) {
  int64_t parts = 0;
  if (!object.GetParameterAsInt(names.Prefix + "_N_" + names.CountKey, parts, regionIdx, true))
    return nullptr;
  if (parts == -1) return GetROIElementFromHeaderEntry(object, names, -1);
  // A count of 0 gives a composite without parts, and so does a count below -1, because the loop
  // never runs.
  auto composite = std::make_unique<TComplexROI>();
  // Each part needs entries of its own; a count beyond them is damage, not parts.
  parts = std::min(parts, ReachableEntries(object));
  for (int32_t i = 0; i < parts; ++i) {
    std::unique_ptr<TROIElement> part = GetROIElementFromHeaderEntry(object, names, i);
    // Of three parts with number 1 unreadable, KeepEmpty yields part 0, an empty entry and part 2,
    // so positions still match the stored numbers; Skip yields parts 0 and 2 and moves the later
    // one up. Add cannot refuse a part here, as the element reader never builds a composite.
    if (part || unreadable == TUnreadableROIPart::KeepEmpty) composite->ROIs().Add(std::move(part));
  }
  return composite;
}

}  // namespace vsk
