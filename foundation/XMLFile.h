#pragma once
// A cursor over one XML document: a current node, navigation by element name and a stack of
// open element lists, with typed child-element texts. Operations on a document that did not
// load do nothing and give their defaults.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

class TXMLFile {
 public:
  // Loads `fileName`; the cursor starts at the document element named `docNodeName` (null when
  // there is none). A failed load leaves its message in LastError().
  TXMLFile(const std::string& fileName, const std::string& docNodeName);
  // A new empty document with the document element `docNodeName`.
  explicit TXMLFile(const std::string& docNodeName);
  // Wraps an existing node of a document owned elsewhere.
  explicit TXMLFile(pugi::xml_node node);

  const std::string& LastError() const { return FLastError; }
  pugi::xml_node DocNode() const { return FDoc; }
  pugi::xml_node CurrentNode() const { return FFCurrentNode; }

  // Moves to the first child element of that name; false (and no move) when there is none.
  bool Navigate(const std::string& name);
  bool HasNode(const std::string& name) const;
  void NavigateRoot();
  // To the parent, unless the current node is the document node or has no parent.
  void MoveUp();

  // Opens a list of the current node's children named `tag`; the usual loop is
  // OpenList(tag); while (NavigateNextListEntry()) { read the entry }.
  void OpenList(const std::string& tag);
  // Moves to the next entry of the innermost list; when none is left, returns to the list's
  // node, closes the list and gives false.
  bool NavigateNextListEntry();

  // Appends a child element and makes it current.
  void OpenNewSection(const std::string& name);
  // Appends a child element whose text is the value: integers in decimal, Booleans "TRUE" or
  // "FALSE", floating-point numbers and date-times in the general format with 15 digits.
  void AddValue(const std::string& tag, std::string_view value);
  void AddValue(const std::string& tag, const char* value) { AddValue(tag, std::string_view(value)); }
  void AddValue(const std::string& tag, int32_t value) { AddValue(tag, static_cast<int64_t>(value)); }
  void AddValue(const std::string& tag, int64_t value);
  void AddValue(const std::string& tag, bool value);
  void AddValue(const std::string& tag, double value);

  // The text of the current node's first child named `tag`, converted; the default when there
  // is no such child or its text does not convert. Colours are integers, date-times doubles.
  void GetValue(const std::string& tag, std::string& value, std::string_view defaultValue) const;
  void GetValue(const std::string& tag, bool& value, bool defaultValue) const;
  void GetValue(const std::string& tag, int32_t& value, int32_t defaultValue) const;
  void GetValue(const std::string& tag, double& value, double defaultValue) const;
  void GetCurrentNodeValue(std::string& value, std::string_view defaultValue) const;

  bool SaveToFile(const std::string& fileName) const;

 private:
  struct TListStage {
    pugi::xml_node FGetListNode;
    pugi::xml_node Entry;  // the current entry; null before the first
    int32_t Index = -1;
    std::string FListTag;
  };

  // The text of the first child named `tag`, or null when there is none.
  const char* ChildText(const std::string& tag) const;

  std::unique_ptr<pugi::xml_document> FXDoc;  // null when the node belongs to another document
  pugi::xml_node FDoc;
  std::string FLastError;
  std::vector<TListStage> FListStage;
  pugi::xml_node FFCurrentNode;
};

}  // namespace vsk
