#pragma once
// The classes of block-diagram objects that the elements of an instrument configuration may
// name, and the reader that builds a tree of objects from such elements.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "instrument/model/BDObj.h"

namespace vsk {

// Classes by exact (case-sensitive) element name; each entry builds its object under a parent.
class TBDClassTable {
 public:
  using TFactory = TBDObj* (*)(TBDObj& Parent, pugi::xml_node Node);

  template <class T>
  void Add() {
    Add(ClassNameOf<T>(),
        [](TBDObj& Parent, pugi::xml_node Node) -> TBDObj* { return TBDObj::Create<T>(Parent, Node); });
  }
  // A name that is already in the table keeps its first class.
  void Add(const std::string& Name, TFactory Factory);
  // Null for a name that is not in the table.
  TFactory Find(std::string_view Name) const;
  int32_t Count() const { return static_cast<int32_t>(FClasses.size()); }

 private:
  std::unordered_map<std::string, TFactory, TNameHash, std::equal_to<>> FClasses;
};

// Adds the classes of the model's core: TOpPath, TField, TDevice and TContainer.
void AddModelClasses(TBDClassTable& Table);

// How deep the elements below the starting element may nest; a real instrument needs fewer than
// ten levels, and a deeper file is refused rather than built.
inline constexpr int32_t kMaxBDTreeDepth = 64;

// Builds the children of `Parent` from the child elements of `Node`, recursively and in document
// order; an element whose name is not in the table is skipped with everything below it.
// `Created` (may be empty) sees every new object before its children are built. False, with the
// reason in `Error`, when the elements nest deeper than kMaxBDTreeDepth (what was built by then
// stays); true at once for a null parent.
bool ReadXMLNode(const TBDClassTable& Table, pugi::xml_node Node, TBDObj* Parent, std::string& Error,
                 const std::function<void(TBDObj&)>& Created = {});

}  // namespace vsk
