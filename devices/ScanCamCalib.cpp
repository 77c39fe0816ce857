/*
 * Loads and saves two lists of per-objective calibrations, one for the camera and one for the
 * galvo scanner, as child elements with attributes. Each load empties the list and builds new
 * entries from the children, so pointers handed out earlier by GetCalibByName are dead afterwards.
 * Each save replaces the children of the target element with the current list. Attribute names are
 * spelled out separately in the load and save methods, so a change on one side has to be made on
 * the other too.
 */
#include "devices/ScanCamCalib.h"

#include "foundation/XMLHelper.h"

namespace vsk {

namespace {

using ni::T3DPoint;

// Numbers go through single precision, as the settings file has always kept them.
double ReadNumber(pugi::xml_node Node, const char* Name, double Default) {
  // The default is narrowed as well: 0.1 comes back as about 0.100000001 even when the attribute
  // is absent.
  return GetFloatAttribute(Node, Name, static_cast<float>(Default));
}
void WriteNumber(pugi::xml_node Node, const char* Name, double Value) {
  SetFloatAttribute(Node, Name, static_cast<float>(Value));
}

// P is both default and result, so a coordinate keeps its present value when its attribute is
// missing. The stem "offset" gives the attributes offsetx, offsety and offsetz.
void ReadPoint(pugi::xml_node Node, const char* Stem, T3DPoint& P) {
  const std::string stem = Stem;
  P.X = ReadNumber(Node, (stem + "x").c_str(), P.X);
  P.Y = ReadNumber(Node, (stem + "y").c_str(), P.Y);
  P.Z = ReadNumber(Node, (stem + "z").c_str(), P.Z);
}
void WritePoint(pugi::xml_node Node, const char* Stem, const T3DPoint& P) {
  const std::string stem = Stem;
  WriteNumber(Node, (stem + "x").c_str(), P.X);
  WriteNumber(Node, (stem + "y").c_str(), P.Y);
  WriteNumber(Node, (stem + "z").c_str(), P.Z);
}

// Maps a flag to a sign, with the present sign as default. With Factor -1, a missing attribute
// gives -1 and "false" gives 1; a Factor other than -1 counts as not inverted.
int32_t ReadInvert(pugi::xml_node Node, const char* Name, int32_t Factor) {
  return GetBoolAttribute(Node, Name, Factor == -1) ? -1 : 1;
}

// Empties the element and writes its entry count, for the entries written after it.
pugi::xml_node PrepareTarget(pugi::xml_node Target, size_t Count) {
  // Loading goes by the child elements and does not read this count.
  SetAttribute(Target, "count", std::to_string(Count));
  while (Target.first_child()) Target.remove_child(Target.first_child());
  return Target;
}

// The result still belongs to the list. Entries sit behind unique_ptr, so adding others leaves the
// pointer valid, while clearing the list destroys the entry.
template <class TEntry>
TEntry* FirstNamed(const std::vector<std::unique_ptr<TEntry>>& List, const std::string& Name) {
  for (const auto& entry : List)
    if (entry->ObjectiveName == Name) return entry.get();
  return nullptr;
}

}  // namespace

TCamCalib* TCamCalibSetting::GetCalibByName(const std::string& Name) const {
  return FirstNamed(CamCalibs, Name);
}

bool TCamCalibSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  // Cleared before the node is tested, so a load that returns false leaves an empty list, not the
  // previous entries.
  CamCalibs.clear();
  Bind(node, bind);
  if (!node) return false;
  for (pugi::xml_node child : node.children("CamCalib")) {
    auto entry = std::make_unique<TCamCalib>();
    entry->ObjectiveName = GetStringAttribute(child, "name", "");
    // Absent camera values become 0, whereas absent scanner values keep the defaults of a new
    // entry.
    entry->FOffset.x = GetFloatAttribute(child, "offsetx", 0);
    entry->FOffset.y = GetFloatAttribute(child, "offsety", 0);
    entry->FResolution.x = GetFloatAttribute(child, "resolutionx", 0);
    entry->FResolution.y = GetFloatAttribute(child, "resolutiony", 0);
    CamCalibs.push_back(std::move(entry));
  }
  // An element without any CamCalib children also counts as loaded.
  return true;
}

void TCamCalibSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node target = Target(node);
  if (!target) return;
  // Must run before the loop, because it would also remove children already appended.
  PrepareTarget(target, CamCalibs.size());
  for (const auto& entry : CamCalibs) {
    pugi::xml_node child = target.append_child("CamCalib");
    SetAttribute(child, "name", entry->ObjectiveName);
    SetFloatAttribute(child, "offsetx", entry->FOffset.x);
    SetFloatAttribute(child, "offsety", entry->FOffset.y);
    SetFloatAttribute(child, "resolutionx", entry->FResolution.x);
    SetFloatAttribute(child, "resolutiony", entry->FResolution.y);
  }
}

TScanCalib* TScannerCalibSetting::GetCalibByName(const std::string& Name) const {
  return FirstNamed(ScanCalibs, Name);
}

bool TScannerCalibSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  ScanCalibs.clear();
  Bind(node, bind);
  if (!node) return false;
  for (pugi::xml_node child : node.children("ScanCalib")) {
    // The new entry's own defaults serve as fallbacks in the reads below, so an element that lacks
    // some attributes still loads.
    auto c = std::make_unique<TScanCalib>();
    c->ObjectiveName = GetStringAttribute(child, "name", "");
    ReadPoint(child, "maxscanfreq", c->MaxScanFreq);
    ReadPoint(child, "maxvoltage", c->MaxVoltage);
    ReadPoint(child, "offset", c->Offset);
    ReadPoint(child, "calib", c->Calib);
    c->LimitedSizeFreq = ReadNumber(child, "limitedsizefreq", c->LimitedSizeFreq);
    c->LimitedSize = ReadNumber(child, "limitedsize", c->LimitedSize);
    // The attribute is called inputfactor although the field is InOutFactor; SaveToXML uses the
    // same spelling.
    ReadPoint(child, "inputfactor", c->InOutFactor);
    c->MinScanCorrFreq = ReadNumber(child, "minscancorrfreq", c->MinScanCorrFreq);
    c->XFactor = ReadInvert(child, "invertx", c->XFactor);
    c->YFactor = ReadInvert(child, "inverty", c->YFactor);
    c->ZFactor = ReadInvert(child, "invertz", c->ZFactor);
    c->DigitalDelay = ReadNumber(child, "digitaldelay", c->DigitalDelay);
    c->MinScanSize = ReadNumber(child, "minscansize", c->MinScanSize);
    c->MinimalDeltaVoltage = ReadNumber(child, "mindeltavoltage", c->MinimalDeltaVoltage);
    c->StackWaitingTime = ReadNumber(child, "stackwaitingtime", c->StackWaitingTime);
    ScanCalibs.push_back(std::move(c));
  }
  return true;
}

void TScannerCalibSetting::SaveToXML(pugi::xml_node node) {
  pugi::xml_node target = Target(node);
  if (!target) return;
  PrepareTarget(target, ScanCalibs.size());
  for (const auto& c : ScanCalibs) {
    pugi::xml_node child = target.append_child("ScanCalib");
    SetAttribute(child, "name", c->ObjectiveName);
    WritePoint(child, "maxscanfreq", c->MaxScanFreq);
    WritePoint(child, "maxvoltage", c->MaxVoltage);
    WritePoint(child, "offset", c->Offset);
    WritePoint(child, "calib", c->Calib);
    WriteNumber(child, "limitedsizefreq", c->LimitedSizeFreq);
    WriteNumber(child, "limitedsize", c->LimitedSize);
    WritePoint(child, "inputfactor", c->InOutFactor);
    WriteNumber(child, "minscancorrfreq", c->MinScanCorrFreq);
    // Only the sign is kept: -1 is stored as "true", and any other factor is stored as "false" and
    // loads as 1.
    SetAttribute(child, "invertx", c->XFactor == -1 ? "true" : "false");
    SetAttribute(child, "inverty", c->YFactor == -1 ? "true" : "false");
    SetAttribute(child, "invertz", c->ZFactor == -1 ? "true" : "false");
    WriteNumber(child, "digitaldelay", c->DigitalDelay);
    WriteNumber(child, "minscansize", c->MinScanSize);
    WriteNumber(child, "mindeltavoltage", c->MinimalDeltaVoltage);
    WriteNumber(child, "stackwaitingtime", c->StackWaitingTime);
  }
}

}  // namespace vsk
