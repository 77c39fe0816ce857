#pragma once
// A class of the instrument tree that keeps every attribute of its element and writes back those
// its base did not write, so that loading and saving a configuration loses nothing.

#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vsk {

// Keeps the attributes of the object's element and writes those that its base did not write.
template <class Base>
class TKeepAttributes : public Base {
 public:
  using Base::Base;
  pugi::xml_node PutToXML(pugi::xml_node xn) override {
    pugi::xml_node node = Base::PutToXML(xn);
    for (const auto& [name, value] : FKeptAttributes)
      if (!node.attribute(name.c_str())) node.append_attribute(name.c_str()) = value.c_str();
    return node;
  }
  const std::vector<std::pair<std::string, std::string>>& KeptAttributes() const { return FKeptAttributes; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override {
    Base::LoadAttributes(xn);
    FKeptAttributes.clear();
    for (pugi::xml_attribute attribute : xn.attributes())
      FKeptAttributes.emplace_back(attribute.name(), attribute.value());
  }

 private:
  std::vector<std::pair<std::string, std::string>> FKeptAttributes;
};

// A class that keeps its attributes, on a base with behaviour of its own.

}  // namespace vsk
