#pragma once
// The fake device-control library serving the devices of a database file, as the real one would.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

// The devices of a database text served by the fake library, so that a configuration on it loads
// and its transactions keep running until the test finishes them.
inline void ServeDatabase(FakeAutomationLibrary& Library, const std::string& Text) {
  pugi::xml_document db;
  ASSERT_TRUE(db.load_string(Text.c_str()));
  for (pugi::xml_node device : db.child("DVDCDatabase").children("Device")) {
    FakeAutoDevice& d = Library.AddDevice(device.attribute("Name").value());
    for (pugi::xml_node field : device.child("Fields").children("Field")) {
      const std::string type = field.attribute("type").value();
      const std::string ftype = field.attribute("ftype").value();
      // The library's own types, not the program's of the same names.
      const ::TValueType vt = type == "Int"     ? ::vtInt
                              : type == "Float" ? ::vtFloat
                              : type == "Bool"  ? ::vtBool
                                                : ::vtString;
      const ::TFieldType ft = ftype == "Hidden"     ? ::ftHidden
                              : ftype == "Function" ? ::ftFunction
                              : ftype == "Internal" ? ::ftInternal
                                                    : ::ftMain;
      if (field.child("ArrayEntry")) {
        std::vector<std::string> names;
        const int32_t first = field.child("ArrayEntry").attribute("Idx").as_int();
        for (pugi::xml_node entry : field.children("ArrayEntry"))
          names.push_back(entry.attribute("Value").value());
        FakeAutomationLibrary::AddNames(d, field.attribute("Name").value(),
                                        field.attribute("ArrayIndex").value(), first, names);
        continue;
      }
      FakeAutoField& f = FakeAutomationLibrary::AddField(
          d, field.attribute("Name").value(), vt, field.attribute("MinValue").as_float(0),
          field.attribute("MaxValue").as_float(0), ft, field.attribute("ReadOnly").as_bool());
      f.Int = field.attribute("Value").as_int();
      f.Float = field.attribute("Value").as_float();
      f.Bool = std::string(field.attribute("Value").value()) == "True";
    }
  }
}

// The sample database beside the executables.
inline void ServeSampleDatabase(FakeAutomationLibrary& Library) {
  std::ifstream in(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ServeDatabase(Library, text.str());
}

}  // namespace vsk::test
