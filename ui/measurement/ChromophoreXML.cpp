/*
 * Stores a chromophore selection as XML and merges a stored one back into a selection the caller
 * has prepared. Writing appends the names, the channels with one flag element per detector and
 * TCSPC input, and the laser states. Reading is split: the names come back as a plain list, while
 * channels and lasers are laid over the existing values, so a missing attribute mostly keeps what
 * was there. NumDetectors, NumTCSPC and the size of ExtLaserOn must be set before reading, because
 * they decide which stored indices count.
 */
#include "ui/measurement/ChromophoreXML.h"

#include <cstring>

#include "foundation/XMLHelper.h"

namespace vsk {

// ReadOnly and PIE keep the defaults of the struct. Both counts must not be negative, since they
// are converted to size_t.
TStoredAnalysisChannel TChromophoreSelection::NewChannel() const {
  TStoredAnalysisChannel c;
  c.Name = "<new>";
  c.Type = 0;
  c.Detectors.assign(static_cast<size_t>(NumDetectors), false);
  c.TCSPC.assign(static_cast<size_t>(NumTCSPC), false);
  return c;
}

// Only appends: a second call on the same node would leave two sets of elements.
void ChromophoreToXML(pugi::xml_node Node, const TChromophoreSelection& Selection) {
  for (const std::string& name : Selection.Names)
    Node.append_child("Chromophore").append_attribute("name").set_value(name.c_str());
  pugi::xml_node channels = Node.append_child("AnalysisChannel");
  for (size_t i = 0; i < Selection.Channels.size(); ++i) {
    const TStoredAnalysisChannel& c = Selection.Channels[i];
    pugi::xml_node ch = channels.append_child("Channel");
    ch.append_attribute("index").set_value(static_cast<long long>(i));
    ch.append_attribute("name").set_value(c.Name.c_str());
    ch.append_attribute("type").set_value(c.Type);
    ch.append_attribute("readonly").set_value(c.ReadOnly);
    ch.append_attribute("PIE").set_value(c.PIE);
    for (int32_t j = 0; j < Selection.NumDetectors; ++j) {
      pugi::xml_node d = ch.append_child("Detector");
      d.append_attribute("index").set_value(j);
      // A flag vector shorter than the count is written as false for the rest: with 4 detectors
      // and 2 flags, indices 2 and 3 get false.
      d.append_attribute("status").set_value(j < static_cast<int32_t>(c.Detectors.size()) && c.Detectors[j]);
    }
    for (int32_t k = 0; k < Selection.NumTCSPC; ++k) {
      pugi::xml_node t = ch.append_child("TCSPCChan");
      t.append_attribute("index").set_value(k);
      t.append_attribute("status").set_value(k < static_cast<int32_t>(c.TCSPC.size()) && c.TCSPC[k]);
    }
  }
  for (size_t i = 0; i < Selection.ExtLaserOn.size(); ++i) {
    pugi::xml_node l = Node.append_child("ExtLaserState");
    l.append_attribute("index").set_value(static_cast<long long>(i));
    l.append_attribute("status").set_value(static_cast<bool>(Selection.ExtLaserOn[i]));
  }
}

std::vector<std::string> StoredChromophoreNames(pugi::xml_node Node) {
  std::vector<std::string> names;
  for (pugi::xml_node c = Node.child("Chromophore"); c; c = c.next_sibling("Chromophore"))
    if (c.attribute("name")) names.emplace_back(c.attribute("name").value());
  return names;
}

namespace {

// Sets the flags of the children named `Name` whose index lies within the flags.
void ApplyFlags(pugi::xml_node Channel, const char* Name, std::vector<bool>& Flags) {
  for (pugi::xml_node e = Channel.child(Name); e; e = e.next_sibling(Name)) {
    const int64_t index = GetIntAttribute(e, "index", -1);
    // A missing index reads as -1 and is skipped here. If an index occurs twice, the later element
    // wins.
    if (index < 0 || index >= static_cast<int64_t>(Flags.size())) continue;
    Flags[static_cast<size_t>(index)] = GetBoolAttribute(e, "status", Flags[static_cast<size_t>(index)]);
  }
}

}  // namespace

void ApplyStoredChannels(pugi::xml_node Node, TChromophoreSelection& Selection,
                         std::vector<std::string>& Warnings) {
  // Without this element pugixml yields a null node, the loop does not run and the channels stay
  // unchanged.
  pugi::xml_node channels = Node.child("AnalysisChannel");
  for (pugi::xml_node ch = channels.child("Channel"); ch; ch = ch.next_sibling("Channel")) {
    const int64_t index = GetIntAttribute(ch, "index", -1);
    if (index < 0) continue;
    if (index > kMaxStoredChannelIndex) {
      Warnings.push_back("user setting skips analysis channel with index " + std::to_string(index) +
                         " (at most " + std::to_string(kMaxStoredChannelIndex) + ")");
      continue;
    }
    // Fills gaps too: index 4 on a list of 2 adds channels 2, 3 and 4, and 2 and 3 stay "<new>"
    // unless they are stored as well.
    while (static_cast<int64_t>(Selection.Channels.size()) <= index)
      Selection.Channels.push_back(Selection.NewChannel());
    // Taken only after the growth, as push_back can move the channels and invalidate a reference.
    TStoredAnalysisChannel& c = Selection.Channels[static_cast<size_t>(index)];
    // ApplyFlags takes its range from the vector size, so both vectors must have full length
    // before it runs. Existing flags survive the resize.
    c.Detectors.resize(static_cast<size_t>(Selection.NumDetectors), false);
    c.TCSPC.resize(static_cast<size_t>(Selection.NumTCSPC), false);
    c.Name = GetStringAttribute(ch, "name", c.Name);
    // A type this program does not know keeps the channel's own.
    const int64_t type = GetIntAttribute(ch, "type", c.Type);
    if (type >= 0 && type <= kMaxChannelType) c.Type = static_cast<int32_t>(type);
    // Unlike the other attributes, a missing "readonly" resets the channel to false.
    c.ReadOnly = GetBoolAttribute(ch, "readonly", false);
    c.PIE = static_cast<int32_t>(GetIntAttribute(ch, "PIE", c.PIE));
    ApplyFlags(ch, "Detector", c.Detectors);
    ApplyFlags(ch, "TCSPCChan", c.TCSPC);
  }
  // Driven by the lasers present, so stored states beyond them are ignored and ExtLaserOn never
  // grows.
  for (size_t i = 0; i < Selection.ExtLaserOn.size(); ++i)
    for (pugi::xml_node l = Node.child("ExtLaserState"); l; l = l.next_sibling("ExtLaserState"))
      if (GetIntAttribute(l, "index", -1) == static_cast<int64_t>(i))
        Selection.ExtLaserOn[i] = GetBoolAttribute(l, "status", Selection.ExtLaserOn[i]);
}

}  // namespace vsk
