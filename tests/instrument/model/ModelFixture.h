#pragma once
// Shared by the model tests: a tree built from the elements of a configuration through the class
// table, the text the tree writes back, and a simulated clock for the waits.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <sstream>
#include <string>

#include "instrument/model/AutomationTypes.h"
#include "instrument/model/BDClassTable.h"
#include "instrument/model/Container.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"
#include "instrument/model/OpPath.h"

namespace vsk::test {

// A clock that moves only when a wait pauses, so that waits of seconds take no time.
struct SimulatedClock {
  uint64_t Now = 0;
  int32_t Rounds = 0;
  TGUIWait Wait{[this] { return Now; },
                [this](uint32_t ms) {
                  Now += ms;
                  ++Rounds;
                }};
};

// The elements of a compact XML text, each child printed without indentation.
inline std::string Compact(pugi::xml_node node) {
  std::ostringstream out;
  for (pugi::xml_node child : node.children()) child.print(out, "", pugi::format_raw);
  return out.str();
}

// A display that counts the repaints of a diagram.
class CountingDisplay : public TBDDisplay {
 public:
  explicit CountingDisplay(int& paints) : FPaints(paints) {}
  void Paint() override { ++FPaints; }

 private:
  int& FPaints;
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GArbFieldList.Clear();
    ClearModelPaths();
    AddModelClasses(FTable);
  }
  void TearDown() override {
    FRoot.reset();  // before the arbitrary fields its fields describe themselves by
    GArbFieldList.Clear();
    ClearModelPaths();
  }

  // Builds the elements of `xml` under a new root container named "System", then runs the
  // root's Update unless told otherwise.
  TContainer& Load(const std::string& xml, bool update = true) {
    const std::string text = "<Config><TContainer Name=\"System\" Label=\"System\"/>" + xml + "</Config>";
    const pugi::xml_parse_result parsed = FDoc.load_string(text.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << " in " << text;
    pugi::xml_node config = FDoc.document_element();
    FRoot = TBDObj::CreateRoot<TContainer>(config.first_child());
    config.remove_child(config.first_child());
    std::string error;
    EXPECT_TRUE(ReadXMLNode(FTable, config, FRoot.get(), error)) << error;
    if (update) FRoot->Update();
    return *FRoot;
  }

  // What the root writes back, its own element included.
  std::string Saved() const {
    pugi::xml_document out;
    FRoot->PutToXML(out);
    return Compact(out);
  }

  TDevice& Dev(const std::string& name) const {
    TDevice* device = FRoot->GetDeviceByName(name);
    if (device == nullptr) throw std::runtime_error("no device " + name);
    return *device;
  }
  TField& Fld(const std::string& device, int32_t index) const {
    TField* field = Dev(device).GetFieldByIdx(index);
    if (field == nullptr) throw std::runtime_error("no field " + std::to_string(index) + " of " + device);
    return *field;
  }

  TBDClassTable FTable;
  pugi::xml_document FDoc;
  std::unique_ptr<TContainer> FRoot;
};

}  // namespace vsk::test
