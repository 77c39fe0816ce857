// The XML of regions of interest: a list read from any document saves again and reads back to
// the same list, which selects the same points, and no mask is larger than the bound below.

#include <pugixml.hpp>

#include <sstream>

#include "data/ROIElement.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

std::string SavedText(const TROIElementList& list) {
  pugi::xml_document doc;
  list.SaveToXML(doc.append_child("ROIs"));
  std::ostringstream out;
  doc.save(out);  // through the text of a file, as the program stores it
  return out.str();
}

// Which points of a small grid, the bounds of the usual planes among them, each entry selects.
std::string SelectedPoints(const TROIElementList& list) {
  static constexpr double kCoordinates[] = {-1e9, -1, -0.5, 0, 0.5, 1, 2, 3, 10, 255, 1e9};
  std::string out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TROIElement* entry = list.Items(i);
    out += entry ? std::string(entry->Tag()) : std::string("empty");
    out += ' ';
    if (!entry) continue;
    for (double x : kCoordinates)
      for (double y : kCoordinates) out += entry->IsInROI(x, y) ? '1' : '0';
    out += '\n';
  }
  return out;
}

}  // namespace

int FuzzROIList(const uint8_t* data, size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return 0;
  // A mask whose text is shorter than its cells is read as zeros up to 2^24 cells, from however
  // short an input; the slack covers that mask and its saved text.
  AllocationBound bound(size, 16, size_t{1} << 26);
  TROIElementList list;
  NoThrow("loading regions", [&] { list.LoadFromXML(doc.document_element()); });
  const std::string selected = NoThrow("testing points of regions", [&] { return SelectedPoints(list); });
  const std::string saved = NoThrow("saving regions", [&] { return SavedText(list); });

  pugi::xml_document reread;
  Check(static_cast<bool>(reread.load_string(saved.c_str())), "saved regions are well-formed XML");
  TROIElementList back;
  back.LoadFromXML(reread.child("ROIs"));
  Check(back.Count() == list.Count(), "saved regions read back as many entries");
  CheckEqual(saved, SavedText(back), "saved regions read back unchanged");
  // Points are saved with the format's 15 significant digits: a point read with more moves
  // to the nearest such number once, and a point on an edge may change sides then. From there
  // on the saved regions stand still: read back again, they select the same points.
  const std::string selectedBack = SelectedPoints(back);
  pugi::xml_document again;
  Check(static_cast<bool>(again.load_string(SavedText(back).c_str())), "saved regions are well-formed XML");
  TROIElementList backAgain;
  backAgain.LoadFromXML(again.child("ROIs"));
  CheckEqual(selectedBack, SelectedPoints(backAgain), "saved regions select the same points");
  Check(selected.size() == selectedBack.size(), "saved regions test as many points");
  return 0;
}

}  // namespace vsk::fuzz
