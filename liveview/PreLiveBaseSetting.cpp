/*
 * Turns one live-view chooser entry into XML attributes and child elements and reads it back.
 * Channel numbers are stored with their index, so on reading the children may come in any order,
 * and the "channels" count alone fixes how long the list becomes. Numbers and booleans go through
 * two strict helpers that fall back to a default for text they can't read completely.
 */
#include "liveview/PreLiveBaseSetting.h"

#include <charconv>
#include <cstring>

namespace vsk {
namespace {

// The integer of an attribute's whole text, else the default.
int64_t IntAttr(pugi::xml_node n, const char* name, int64_t def) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return def;
  const char* s = a.value();
  int64_t v = 0;
  const char* end = s + std::strlen(s);
  auto [p, ec] = std::from_chars(s, end, v);
  // Only a full match counts: "12" gives 12, while "12x", an empty text or a number too large for
  // 64 bits gives the default.
  return ec == std::errc() && p == end && p != s ? v : def;
}

// What a variant converts to a boolean: "true"/"false" in any case, or a number (0 false).
bool BoolAttr(pugi::xml_node n, const char* name, bool def) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return def;
  std::string s = a.value();
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true") return true;
  if (s == "false") return false;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v != 0;
  return def;
}

}  // namespace

void TPreLiveBaseSetting::SaveToXML(pugi::xml_node Node) const {
  Node.append_attribute("type") = ClassName().c_str();
  Node.append_attribute("preliveclass") = PreLiveClass.c_str();
  Node.append_attribute("liveclass") = LiveClass.c_str();
  Node.append_attribute("name") = LiveName.c_str();
  Node.append_attribute("preview") = ForPreViewAlso ? "true" : "false";
  Node.append_attribute("channels") = static_cast<long long>(Channels.size());
  for (size_t i = 0; i < Channels.size(); ++i) {
    pugi::xml_node c = Node.append_child("Channel");
    c.append_attribute("idx") = static_cast<long long>(i);
    c.append_attribute("num") = Channels[i];
  }
}

void TPreLiveBaseSetting::LoadFromXML(pugi::xml_node Node) {
  PreLiveClass = Node.attribute("preliveclass").as_string("");
  LiveClass = Node.attribute("liveclass").as_string("");
  LiveName = Node.attribute("name").as_string("");
  ForPreViewAlso = BoolAttr(Node, "preview", true);
  int64_t count = IntAttr(Node, "channels", 0);
  // A count no stored entry can have is read as none rather than sized blindly.
  if (count < 0 || count > 256) count = 0;
  // Slots that no child fills stay 0.
  Channels.assign(static_cast<size_t>(count), 0);
  for (pugi::xml_node c = Node.child("Channel"); c; c = c.next_sibling("Channel")) {
    const int64_t idx = IntAttr(c, "idx", -1);
    // A child without a readable index gets -1 and is skipped; one without a readable number
    // stores -1. When two children share an index, the later one wins.
    if (idx >= 0 && idx < count) Channels[static_cast<size_t>(idx)] = static_cast<int32_t>(IntAttr(c, "num", -1));
  }
}

}  // namespace vsk
