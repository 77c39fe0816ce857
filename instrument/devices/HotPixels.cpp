/*
 * Fills two lists of pixel numbers from the settings file and hands them out by index. LoadFromXML
 * keeps the entries of one detector and builds the second list by adding each pixel's mirror
 * image, which the subclass supplies through SymmetricPixNum. The getters and the text form read
 * what the last load left.
 */
#include "instrument/devices/HotPixels.h"

#include <algorithm>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/devices/GRX23Settings.h"

namespace vsk {

namespace {

int32_t At(const std::vector<int32_t>& List, int32_t Idx) {
  return Idx >= 0 && Idx < static_cast<int32_t>(List.size()) ? List[static_cast<size_t>(Idx)] : -1;
}

bool Contains(const std::vector<int32_t>& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

}  // namespace

void THotPixels::LoadFromXML() {
  FHotPixels.clear();
  FHotPixelsForCoM.clear();
  const TGRX23SettingNode hot = GetGRX23SettingNode("HotPixels");
  if (!hot) {
    LogInfo(GRX23LogSource(), "Missing node \"HotPixels\" in DVGRX23Settings.xml. No hot pixels defined.");
    return;
  }
  for (pugi::xml_node child = hot.Node.first_child(); child; child = child.next_sibling()) {
    if (std::string_view(child.name()) != "HotPixel") continue;
    if (GetStringAttribute(child, "DBDeviceName", "") != FDetectorName) continue;
    const auto pixel = static_cast<int32_t>(GetIntAttribute(child, "DetectorPixel", -1));
    // Only pixels of the array reach the lists: the images and the centre of mass know no other.
    if (pixel < 1 || SymmetricPixNum(pixel) < 1) continue;
    FHotPixels.push_back(pixel);
    // Pixel and partner are entered together, so finding one means both are there: after 5 has
    // brought in 19, an entry for 19 adds nothing here.
    if (Contains(FHotPixelsForCoM, pixel)) continue;
    FHotPixelsForCoM.push_back(pixel);
    // The centre pixel 12 is its own partner (24 - 12) and goes in once.
    if (const int32_t partner = SymmetricPixNum(pixel); partner != pixel) FHotPixelsForCoM.push_back(partner);
  }
}

int32_t THotPixels::GetHotPixel(int32_t Idx) const {
  return At(FHotPixels, Idx);
}

int32_t THotPixels::GetHotPixelForCoM(int32_t Idx) const {
  return At(FHotPixelsForCoM, Idx);
}

THotPixelsGRX23::THotPixelsGRX23(std::string ADetectorName) : THotPixels(std::move(ADetectorName)) {
  // Called here because SymmetricPixNum is still pure virtual while the base constructor runs.
  LoadFromXML();
}

std::string THotPixelsGRX23::GetHotPixelAsString() const {
  std::string text(kPixelCount, '.');
  for (int32_t pixel : FHotPixels)
    if (pixel >= 1 && pixel <= kPixelCount) text[static_cast<size_t>(pixel - 1)] = 'V';
  return text;
}

}  // namespace vsk
