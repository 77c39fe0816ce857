/*
 * Turns the elements of an instrument configuration into a tree of objects. ReadXMLNode starts a
 * recursive walk that looks up each element's name in the class table, calls the factory found
 * there and descends into the new object. The table therefore has to be filled, for instance by
 * AddModelClasses, before reading starts.
 */
#include "instrument/model/BDClassTable.h"

#include "instrument/model/Container.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"
#include "instrument/model/OpPath.h"

namespace vsk {
namespace {

bool ReadChildren(const TBDClassTable& table, pugi::xml_node node, TBDObj& parent, int32_t depth,
                  std::string& error, const std::function<void(TBDObj&)>& created) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // Text and comments between elements are passed over.
    if (child.type() != pugi::node_element) continue;
    const TBDClassTable::TFactory factory = table.Find(child.name());
    if (factory == nullptr) continue;
    // The starting node's children have depth 0, so 64 levels are built and a known element on the
    // 65th stops the reading. Unknown names were skipped above and cannot trigger the error.
    if (depth >= kMaxBDTreeDepth) {
      error =
          "The configuration nests its elements deeper than " + std::to_string(kMaxBDTreeDepth) + " levels.";
      return false;
    }
    TBDObj* object = factory(parent, child);
    if (created) created(*object);
    // A failure further down ends the whole walk, so later siblings are not built either.
    if (!ReadChildren(table, child, *object, depth + 1, error, created)) return false;
  }
  return true;
}

}  // namespace

void TBDClassTable::Add(const std::string& Name, TFactory Factory) {
  FClasses.try_emplace(Name, Factory);
}

TBDClassTable::TFactory TBDClassTable::Find(std::string_view Name) const {
  const auto it = FClasses.find(Name);
  return it == FClasses.end() ? nullptr : it->second;
}

void AddModelClasses(TBDClassTable& Table) {
  Table.Add<TOpPath>();
  Table.Add<TField>();
  Table.Add<TDevice>();
  Table.Add<TContainer>();
}

bool ReadXMLNode(const TBDClassTable& Table, pugi::xml_node Node, TBDObj* Parent, std::string& Error,
                 const std::function<void(TBDObj&)>& Created) {
  if (Parent == nullptr) return true;
  return ReadChildren(Table, Node, *Parent, 0, Error, Created);
}

}  // namespace vsk
