/*
 * Implements regions of interest that answer whether a point lies inside, and their storage as
 * XML. Each kind works out its own shape test and then applies its inversion flag. Copying, saving
 * and loading run in two steps: TROIElement handles type, name, colour and inversion, then the
 * kind adds its own fields. TComplexROI combines the parts of a TROIElementList; the list points
 * back to its composite, so parts joining through it are checked and recoloured by AcceptPart.
 * Node2ROI turns a node back into an object, and composites reach it again through their list.
 */
#include "data/ROIElement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "data/ROILoop.h"
#include "data/ROISupport.h"

namespace vsk {

TROILogHook OnROILog;

namespace {

constexpr const char* kElementNode = "ROIElement";
constexpr const char* kEmptyTag = "empty";
constexpr const char* kNestedComposite = "TComplexROIs must not be part of a TComplexROI";
// A stored mask bigger than its text (the missing cells being false) is taken up to this size.
constexpr int64_t kMaxMaskCellsBeyondText = int64_t{1} << 24;

}  // namespace

// --- TROIElement ---------------------------------------------------------------------------

void TROIElement::Assign(const TROIElement& source) {
  if (&source == this) return;
  FIsInverted = source.FIsInverted;
  FColor = source.FColor;
  FName = source.FName;
}

// The common attributes and those added by DoSaveToXML share one node, so a kind must not reuse a
// common attribute name for something else.
void TROIElement::SaveToXML(pugi::xml_node baseNode) const {
  pugi::xml_node node = baseNode.append_child(kElementNode);
  roi::SetAttribute(node, "Type", Tag());
  roi::SetAttribute(node, "Name", FName);
  roi::SetAttribute(node, "Color", std::to_string(FColor));
  roi::SetBoolAttribute(node, "Inverted", FIsInverted);
  DoSaveToXML(node);
}

void TROIElement::LoadFromXML(pugi::xml_node node) {
  // A node of another kind leaves the element unchanged.
  if (std::string_view(node.attribute("Type").value()) != Tag()) return;
  if (const pugi::xml_attribute name = node.attribute("Name")) FName = name.value();
  roi::ReadInt32Attribute(node, "Color", FColor);
  roi::ReadBoolAttribute(node, "Inverted", FIsInverted);
  // Runs after the colour was read, because a composite hands its colour to the parts it loads
  // here.
  DoLoadFromXML(node);
}

// --- TROIRange -----------------------------------------------------------------------------

bool TROIRange::IsInROI(double x, double y) const {
  const double value = FIsVertical ? y : x;
  // A NaN limit leaves that side open: with FXMin = NaN and FXMax = 5, the value -100 is inside
  // and 6 is not. A NaN value is inside only when both limits are open.
  const bool inside = (value >= FXMin || std::isnan(FXMin)) && (value <= FXMax || std::isnan(FXMax));
  return inside != IsInverted();
}

void TROIRange::Assign(const TROIElement& source) {
  TROIElement::Assign(source);
  // A source of another kind passes on just the common fields; the limits here stay as they were.
  if (const auto* range = dynamic_cast<const TROIRange*>(&source)) {
    FXMin = range->FXMin;
    FXMax = range->FXMax;
    FIsVertical = range->FIsVertical;
  }
}

void TROIRange::DoSaveToXML(pugi::xml_node node) const {
  roi::SetBoolAttribute(node, "Vertical", FIsVertical);
  roi::SetFloatAttribute(node, "XMin", FXMin);
  roi::SetFloatAttribute(node, "XMax", FXMax);
}

void TROIRange::DoLoadFromXML(pugi::xml_node node) {
  roi::ReadBoolAttribute(node, "Vertical", FIsVertical);
  roi::ReadFloatAttribute(node, "XMin", FXMin);
  roi::ReadFloatAttribute(node, "XMax", FXMax);
}

// --- rubber kinds --------------------------------------------------------------------------

void TROIRubber::Assign(const TROIElement& source) {
  TROIElement::Assign(source);
  if (const auto* rubber = dynamic_cast<const TROIRubber*>(&source)) {
    FXMin = rubber->FXMin;
    FYMin = rubber->FYMin;
    FXMax = rubber->FXMax;
    FYMax = rubber->FYMax;
  }
}

void TROIRubber::DoSaveToXML(pugi::xml_node node) const {
  roi::SetFloatAttribute(node, "XMin", FXMin);
  roi::SetFloatAttribute(node, "XMax", FXMax);
  roi::SetFloatAttribute(node, "YMin", FYMin);
  roi::SetFloatAttribute(node, "YMax", FYMax);
}

void TROIRubber::DoLoadFromXML(pugi::xml_node node) {
  roi::ReadFloatAttribute(node, "XMin", FXMin);
  roi::ReadFloatAttribute(node, "XMax", FXMax);
  roi::ReadFloatAttribute(node, "YMin", FYMin);
  roi::ReadFloatAttribute(node, "YMax", FYMax);
}

bool TROIRectangle::IsInROI(double x, double y) const {
  // The edges belong to the rectangle. Limits in swapped order enclose nothing, as they are not
  // sorted here.
  const bool inside = FXMin <= x && x <= FXMax && FYMin <= y && y <= FYMax;
  return inside != IsInverted();
}

bool TROIEllipse::IsInROI(double x, double y) const {
  // The order of the limits does not matter here. A box of 0 to 4 by 0 to 2 has centre (2, 1), a =
  // 2 and b = 1: the point (3, 1) sums to 0.25 and is inside, while (4, 1) sums to exactly 1 and
  // is outside.
  const double cx = (FXMax + FXMin) / 2, cy = (FYMax + FYMin) / 2;
  const double a = std::fabs(FXMax - FXMin) / 2, b = std::fabs(FYMax - FYMin) / 2;
  const double dx = x - cx, dy = y - cy;
  // A box without width or height gives an infinite or undefined sum: nothing is inside.
  const bool inside = dx * dx / (a * a) + dy * dy / (b * b) < 1;
  return inside != IsInverted();
}

// --- TROIMap -------------------------------------------------------------------------------

TROIMap::TROIMap(int32_t width, int32_t height) {
  Resize(width, height);
}

// Discards the old mask: every cell is 0 afterwards, even when the size stays the same. Negative
// sizes count as 0, and a width of 0 forces the height to 0.
void TROIMap::Resize(int32_t width, int32_t height) {
  FWidth = std::max(width, 0);
  FHeight = FWidth > 0 ? std::max(height, 0) : 0;
  FCells.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 0);
}

bool TROIMap::Cell(int32_t x, int32_t y) const {
  return x >= 0 && x < FWidth && y >= 0 && y < FHeight && FCells[CellIndex(x, y)] != 0;
}

void TROIMap::SetCell(int32_t x, int32_t y, bool value) {
  if (x >= 0 && x < FWidth && y >= 0 && y < FHeight) FCells[CellIndex(x, y)] = value ? 1 : 0;
}

TROIMap::TBoolMap TROIMap::BoolMap() const {
  // The outer index is x, so each inner vector is one column.
  TBoolMap map(static_cast<size_t>(FWidth), std::vector<bool>(static_cast<size_t>(FHeight)));
  for (int32_t x = 0; x < FWidth; ++x)
    for (int32_t y = 0; y < FHeight; ++y) map[x][y] = FCells[CellIndex(x, y)] != 0;
  return map;
}

void TROIMap::SetBoolMap(const TBoolMap& value) {
  const auto width = static_cast<int32_t>(std::min<size_t>(value.size(), INT32_MAX));
  // The first column sets the height for all. Columns of 3, 1 and 5 entries give a height of 3:
  // the second is filled up with false and the third loses its last two entries.
  const auto height = static_cast<int32_t>(width > 0 ? std::min<size_t>(value[0].size(), INT32_MAX) : 0);
  Resize(width, height);
  for (int32_t x = 0; x < FWidth; ++x) {
    const std::vector<bool>& column = value[x];
    const auto filled = static_cast<int32_t>(std::min<size_t>(column.size(), static_cast<size_t>(FHeight)));
    for (int32_t y = 0; y < filled; ++y) FCells[CellIndex(x, y)] = column[y] ? 1 : 0;
  }
}

bool TROIMap::IsInROI(double x, double y) const {
  bool inside = false;
  // NaN would pass through clamp and has no integer cell, so it counts as outside before the
  // inversion is applied.
  if (!std::isnan(x) && !std::isnan(y)) {
    // Rounded halves to even, within the 32-bit range.
    const double cx = std::nearbyint(std::clamp(x, -2147483647.0, 2147483647.0));
    const double cy = std::nearbyint(std::clamp(y, -2147483647.0, 2147483647.0));
    // Cells are centred on whole coordinates: 2.4 and 2.5 fall in cell 2, 3.5 in cell 4, and -0.5
    // still in cell 0. The range is tested on the doubles before they are cast to an index.
    inside = cx >= 0 && cx < FWidth && cy >= 0 && cy < FHeight &&
             FCells[CellIndex(static_cast<int32_t>(cx), static_cast<int32_t>(cy))] != 0;
  }
  return inside != IsInverted();
}

void TROIMap::Assign(const TROIElement& source) {
  TROIElement::Assign(source);
  const auto* map = dynamic_cast<const TROIMap*>(&source);
  if (!map || map == this) return;
  Resize(map->FWidth, map->FHeight);
  FCells = map->FCells;
}

// Smooths the mask by flipping cells that disagree with most of their neighbours, until a whole
// pass changes nothing. Changes are made in place, so cells visited later in a pass already see
// them. The loop ends because each flip lowers the number of neighbouring pairs with different
// values.
void TROIMap::Cleanup() {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t x = 0; x < FWidth; ++x) {
      for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t value = FCells[CellIndex(x, y)];
        int32_t same = 0, other = 0;
        // The window is cut at the border: an edge cell of a larger mask has five neighbours, a
        // corner cell three.
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, FWidth - 1); ++nx)
          for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, FHeight - 1); ++ny) {
            if (nx == x && ny == y) continue;
            if (FCells[CellIndex(nx, ny)] == value)
              ++same;
            else
              ++other;
          }
        // An inner cell with 3 like and 5 unlike neighbours flips. An edge cell with 3 like and 2
        // unlike stays, which is why the second condition is needed; a corner cell with 1 like and
        // 2 unlike flips.
        if (same <= 3 && same < other) {
          FCells[CellIndex(x, y)] = value ? 0 : 1;
          changed = true;
        }
      }
    }
  }
}

void TROIMap::DoSaveToXML(pugi::xml_node node) const {
  roi::SetAttribute(node, "Width", std::to_string(FWidth));
  roi::SetAttribute(node, "Height", std::to_string(FHeight));
  // One character per cell in the storage order of FCells; loading relies on that same order.
  std::string text(FCells.size(), '0');
  for (size_t i = 0; i < FCells.size(); ++i)
    if (FCells[i]) text[i] = '1';
  node.text().set(text.c_str());
}

void TROIMap::DoLoadFromXML(pugi::xml_node node) {
  int32_t width = 0, height = 0;
  roi::ReadInt32Attribute(node, "Width", width);
  roi::ReadInt32Attribute(node, "Height", height);
  // Absent or unusable sizes leave the present mask alone.
  if (width <= 0 || height <= 0) return;
  const char* text = node.text().get();
  const size_t length = std::strlen(text);
  const int64_t cells = int64_t{width} * height;
  // The product is formed in 64 bits, so two large sizes cannot overflow it. With a text of 10
  // characters, 5000 x 5000 cells are refused before anything is allocated, while 1000 x 1000 are
  // accepted.
  if (cells > static_cast<int64_t>(length) && cells > kMaxMaskCellsBeyondText) {
    if (roi::DebugLogging())
      roi::DebugLog("TROIMap.LoadFromXML: a mask of " + std::to_string(width) + " x " +
                    std::to_string(height) + " cells with a text of " + std::to_string(length) +
                    " characters is refused");
    return;
  }
  Resize(width, height);
  // Cells beyond the text keep the 0 from Resize, and characters beyond the cells are ignored.
  const size_t filled = std::min(FCells.size(), length);
  for (size_t k = 0; k < filled; ++k) FCells[k] = text[k] == '1' ? 1 : 0;
}

// --- TROIElementList -----------------------------------------------------------------------

TROIElement* TROIElementList::Items(int32_t index) const {
  // Null means either an index out of range or an empty entry, so callers cannot tell the two
  // apart.
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TROIElement* TROIElementList::Add(std::unique_ptr<TROIElement> element) {
  // AcceptPart may throw, so it runs before the list changes; a refused element is destroyed with
  // its unique_ptr.
  if (FComposite) FComposite->AcceptPart(element.get());
  FItems.push_back(std::move(element));
  return FItems.back().get();
}

TROIElement* TROIElementList::Insert(int32_t index, std::unique_ptr<TROIElement> element) {
  if (FComposite) FComposite->AcceptPart(element.get());
  // An index below 0 inserts at the front, one past the end appends.
  const auto at = FItems.begin() + std::clamp(index, 0, Count());
  return FItems.insert(at, std::move(element))->get();
}

TROIElement* TROIElementList::SetItems(int32_t index, std::unique_ptr<TROIElement> element) {
  // Unlike Insert, replacing needs an existing entry, so a bad index throws. The replaced element
  // is destroyed, and pointers to it become invalid.
  if (index < 0 || index >= Count())
    throw std::out_of_range("TROIElementList: index " + std::to_string(index) + " outside 0 … " +
                            std::to_string(Count() - 1));
  if (FComposite) FComposite->AcceptPart(element.get());
  FItems[static_cast<size_t>(index)] = std::move(element);
  return FItems[static_cast<size_t>(index)].get();
}

// Ownership passes to the caller, and later entries move down by one. Null is also returned when
// the entry itself was empty.
std::unique_ptr<TROIElement> TROIElementList::ExtractAt(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<TROIElement> element = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  return element;
}

void TROIElementList::Delete(int32_t index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TROIElementList::Clear() {
  FItems.clear();
}

void TROIElementList::Assign(const TROIElementList& source) {
  // Without this test, Clear would destroy the entries about to be copied.
  if (&source == this) return;
  Clear();
  for (const auto& entry : source.FItems) {
    if (!entry) {
      Add(nullptr);
      continue;
    }
    // Add comes first and recolours the new element if the list belongs to a composite; Assign
    // then copies the source's fields over it.
    Add(entry->NewOfSameKind())->Assign(*entry);
  }
}

void TROIElementList::Cleanup() {
  for (const auto& entry : FItems)
    if (entry) entry->Cleanup();
}

void TROIElementList::SaveToXML(pugi::xml_node baseNode) const {
  for (const auto& entry : FItems) {
    if (entry) {
      entry->SaveToXML(baseNode);
    } else {
      // An empty entry still gets a node, so the entries after it keep their index when the list
      // is loaded again.
      roi::SetAttribute(baseNode.append_child(kElementNode), "Type", kEmptyTag);
    }
  }
}

// Loaded entries are appended to those already in the list. An element node that Node2ROI cannot
// turn into an object becomes an empty entry.
void TROIElementList::LoadFromXML(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // A composite among a composite's parts is not even read: it could not join, and its own
    // parts could nest further.
    if (FComposite && std::string_view(child.attribute("Type").value()) == TComplexROI::ClassTag()) {
      if (roi::DebugLogging()) roi::DebugLog(std::string("TComplexROI.LoadFromXML: ") + kNestedComposite);
      // The null keeps the place of the refused composite, so the indices of later parts do not
      // shift.
      FItems.push_back(nullptr);
      continue;
    }
    // The part has read its own colour by now; in a composite's list, Add replaces it with the
    // composite's.
    Add(Node2ROI(child));
  }
}

// --- TComplexROI ---------------------------------------------------------------------------

TComplexROI::TComplexROI() : FROIs(std::make_unique<TROIElementList>()) {
  // This link makes the list call AcceptPart. A list without it takes composites and leaves
  // colours alone.
  FROIs->FComposite = this;
}

// Called for each part before it joins. Empty entries are allowed; a nested composite throws
// before any colour is set.
void TComplexROI::AcceptPart(TROIElement* part) const {
  if (!part) return;
  if (dynamic_cast<const TComplexROI*>(part)) throw EROIError(kNestedComposite);
  part->SetColor(Color());
}

void TComplexROI::SetROIs(std::unique_ptr<TROIElementList> list) {
  if (!list) list = std::make_unique<TROIElementList>();
  // All entries are tested before anything is altered, so a throw leaves the composite with its
  // former list.
  for (const auto& entry : list->FItems)
    if (dynamic_cast<const TComplexROI*>(entry.get())) throw EROIError(kNestedComposite);
  list->FComposite = this;
  for (const auto& entry : list->FItems) AcceptPart(entry.get());
  FROIs = std::move(list);
}

TROILoop* TComplexROI::NewLoop() {
  // The cast holds because Add returns the very object it was given. The list owns it; the caller
  // only borrows the pointer.
  return static_cast<TROILoop*>(FROIs->Add(std::make_unique<TROILoop>()));
}

TROIRange* TComplexROI::NewRange(bool isXRange) {
  auto range = std::make_unique<TROIRange>();
  range->SetIsVertical(!isXRange);
  return static_cast<TROIRange*>(FROIs->Add(std::move(range)));
}

void TComplexROI::SetColor(int32_t value) {
  TROIElement::SetColor(value);
  // Parts follow the composite's colour, so one set on a single part lasts only until the next
  // call here.
  for (const auto& entry : FROIs->FItems)
    if (entry) entry->SetColor(value);
}

// Parts are applied in list order, ordinary ones adding to the region and inverted ones cutting
// from it. Take ranges 0 to 10, inverted 4 to 6, then 5 to 7: for x = 5 the result goes true,
// false, true. With the inverted range last it would end false.
bool TComplexROI::IsInROI(double x, double y) const {
  const TROIElement* first = FROIs->Items(0);
  // When the first part is an exclusion, it needs something to cut from, so the start is the whole
  // plane. An empty first entry starts from nothing.
  bool result = first && first->IsInverted();
  for (const auto& part : FROIs->FItems) {
    if (!part) continue;
    if (part->IsInverted()) {
      // An inverted part gives false within its shape, which removes the point, and true
      // elsewhere, which keeps it.
      if (result) result = part->IsInROI(x, y);  // an exclusion, already inverted
    } else if (!result) {
      result = part->IsInROI(x, y);
    }
  }
  // The composite's own inversion applies to the combined result, after all the parts.
  return result != IsInverted();
}

void TComplexROI::Assign(const TROIElement& source) {
  TROIElement::Assign(source);
  // The parts are copied, not shared. A source that is no composite leaves the present parts in
  // place.
  if (const auto* composite = dynamic_cast<const TComplexROI*>(&source)) FROIs->Assign(*composite->FROIs);
}

void TComplexROI::Cleanup() {
  FROIs->Cleanup();
}

void TComplexROI::DoSaveToXML(pugi::xml_node node) const {
  FROIs->SaveToXML(node);
}

void TComplexROI::DoLoadFromXML(pugi::xml_node node) {
  FROIs->LoadFromXML(node);
}

// --- factory -------------------------------------------------------------------------------

std::unique_ptr<TROIElement> Node2ROI(pugi::xml_node node) {
  // Nodes of another name give null, as do unknown types below; TROIElementList keeps such a null
  // as an empty entry.
  if (std::strcmp(node.name(), kElementNode) != 0) return nullptr;
  const std::string_view type = node.attribute("Type").value();
  std::unique_ptr<TROIElement> element;
  if (type == TROIRange::ClassTag())
    element = std::make_unique<TROIRange>();
  else if (type == TROIRectangle::ClassTag())
    element = std::make_unique<TROIRectangle>();
  else if (type == TROIEllipse::ClassTag())
    element = std::make_unique<TROIEllipse>();
  else if (type == TROILoop::ClassTag())
    element = std::make_unique<TROILoop>();
  else if (type == TROIMap::ClassTag())
    element = std::make_unique<TROIMap>();
  else if (type == TComplexROI::ClassTag())
    element = std::make_unique<TComplexROI>();
  if (element) element->LoadFromXML(node);
  return element;
}

}  // namespace vsk
