#pragma once
// One stored entry of a live-view chooser: which template frame and live-view class it uses,
// its name, whether it runs in preview measurements too, and its analysis channels. Kept as one
// element of the chooser's "LiveTemplates" setting.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TPreLiveBaseSetting {
 public:
  virtual ~TPreLiveBaseSetting() = default;
  virtual std::string ClassName() const { return "TPreLiveBaseSetting"; }
  // Attributes "type", "preliveclass", "liveclass", "name", "preview", "channels", then one
  // "Channel" child (attributes "idx", "num") per channel.
  virtual void SaveToXML(pugi::xml_node Node) const;
  // Missing strings read empty, a missing or unreadable "preview" true, a missing or negative
  // "channels" 0; "Channel" children with an index outside the count are ignored.
  virtual void LoadFromXML(pugi::xml_node Node);

  std::string PreLiveClass;
  std::string LiveClass;
  std::string LiveName;
  bool ForPreViewAlso = true;
  std::vector<int32_t> Channels;
};

}  // namespace vsk
