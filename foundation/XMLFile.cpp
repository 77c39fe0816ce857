/*
 * Moves a cursor through a pugixml tree and reads or appends child elements where it stands. FDoc
 * is the top that NavigateRoot returns to, and FFCurrentNode is where lookups and appends happen.
 * Open lists keep their positions on a stack of their own, so they can nest and a loop body can
 * move the cursor. Calls on a null pugixml node do nothing and yield null, so the methods need no
 * check after a failed load.
 */
#include "foundation/XMLFile.h"

#include "foundation/XMLHelper.h"

namespace vsk {

TXMLFile::TXMLFile(const std::string& fileName, const std::string& docNodeName)
    : FXDoc(std::make_unique<pugi::xml_document>()) {
  const pugi::xml_parse_result result = FXDoc->load_file(fileName.c_str());
  if (!result) {
    FLastError = std::string(result.description()) + " (" + fileName + ")";
    // FDoc and the cursor stay null from here on, even if the parser has built part of a tree.
    return;
  }
  FDoc = FXDoc->child(docNodeName.c_str());
  FFCurrentNode = FDoc;
}

TXMLFile::TXMLFile(const std::string& docNodeName) : FXDoc(std::make_unique<pugi::xml_document>()) {
  FDoc = FXDoc->append_child(docNodeName.c_str());
  FFCurrentNode = FDoc;
}

TXMLFile::TXMLFile(pugi::xml_node node) : FDoc(node), FFCurrentNode(node) {}

bool TXMLFile::Navigate(const std::string& name) {
  const pugi::xml_node child = FFCurrentNode.child(name.c_str());
  if (!child) return false;
  FFCurrentNode = child;
  return true;
}

bool TXMLFile::HasNode(const std::string& name) const {
  return bool(FFCurrentNode.child(name.c_str()));
}

void TXMLFile::NavigateRoot() {
  FFCurrentNode = FDoc;
}

void TXMLFile::MoveUp() {
  // FDoc is the ceiling, also for a wrapped node that has a parent in its own document.
  if (FFCurrentNode == FDoc) return;
  const pugi::xml_node parent = FFCurrentNode.parent();
  if (parent) FFCurrentNode = parent;
}

void TXMLFile::OpenList(const std::string& tag) {
  FListStage.push_back(TListStage{FFCurrentNode, pugi::xml_node(), -1, tag});
}

bool TXMLFile::NavigateNextListEntry() {
  if (FListStage.empty()) return false;
  TListStage& stage = FListStage.back();
  // The search resumes from the stored entry, not from the cursor. With children a, b, a and the
  // tag a, the calls give the first a, the third child, then false.
  pugi::xml_node next = stage.Entry ? stage.Entry.next_sibling() : stage.FGetListNode.first_child();
  int32_t index = stage.Index + 1;
  for (; next; next = next.next_sibling(), ++index) {
    if (stage.FListTag == next.name()) {
      stage.Entry = next;
      stage.Index = index;
      FFCurrentNode = next;
      return true;
    }
  }
  // The cursor goes back before the pop, because stage refers to the element that the pop
  // destroys.
  FFCurrentNode = stage.FGetListNode;
  FListStage.pop_back();
  return false;
}

void TXMLFile::OpenNewSection(const std::string& name) {
  const pugi::xml_node child = FFCurrentNode.append_child(name.c_str());
  if (child) FFCurrentNode = child;
}

void TXMLFile::AddValue(const std::string& tag, std::string_view value) {
  FFCurrentNode.append_child(tag.c_str()).text().set(std::string(value).c_str());
}

void TXMLFile::AddValue(const std::string& tag, int64_t value) {
  AddValue(tag, std::to_string(value));
}

void TXMLFile::AddValue(const std::string& tag, bool value) {
  // The literals pick the const char* overload. Without it they would convert to bool and this
  // method would call itself forever.
  AddValue(tag, value ? "TRUE" : "FALSE");
}

void TXMLFile::AddValue(const std::string& tag, double value) {
  AddValue(tag, FormatXMLFloat(value));
}

const char* TXMLFile::ChildText(const std::string& tag) const {
  const pugi::xml_node child = FFCurrentNode.child(tag.c_str());
  return child ? child.text().get() : nullptr;
}

void TXMLFile::GetValue(const std::string& tag, std::string& value, std::string_view defaultValue) const {
  const char* text = ChildText(tag);
  value = text != nullptr ? std::string(text) : std::string(defaultValue);
}

void TXMLFile::GetValue(const std::string& tag, bool& value, bool defaultValue) const {
  const char* text = ChildText(tag);
  if (text == nullptr) {
    value = defaultValue;
    return;
  }
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Letter case is ignored but the whole text must match, so "1" reads as false. The default is
  // for a missing child.
  value = upper == "TRUE";
}

void TXMLFile::GetValue(const std::string& tag, int32_t& value, int32_t defaultValue) const {
  const char* text = ChildText(tag);
  if (text == nullptr || !TryParseInt32(text, value)) value = defaultValue;
}

void TXMLFile::GetValue(const std::string& tag, double& value, double defaultValue) const {
  const char* text = ChildText(tag);
  if (text == nullptr || !TryParseXMLFloat(text, value)) value = defaultValue;
}

void TXMLFile::GetCurrentNodeValue(std::string& value, std::string_view defaultValue) const {
  value = FFCurrentNode ? std::string(FFCurrentNode.text().get()) : std::string(defaultValue);
}

bool TXMLFile::SaveToFile(const std::string& fileName) const {
  std::string error;
  // The whole document around FDoc is written, even when FDoc is a wrapped inner node.
  return SaveXMLFile(FDoc, fileName, &error);
}

}  // namespace vsk
