#pragma once
// A data folder of its own with a calibration file written by the test, loaded as the program
// loads it at start-up; the messages meant for the user are collected.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instrument/devices/CalibCurve.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCalibrationMessageHandler([this](const std::string& text) { Messages.push_back(text); });
  }
  void TearDown() override {
    FreeCalibrationFile();
    SetCalibrationMessageHandler({});
  }

  std::string Folder() const { return FData.Path().string() + "/"; }
  std::string File() const { return Folder() + kCalibrationFileName; }
  // Writes the file with these calibrations in its root and loads it.
  void Load(const std::string& calibrations, const std::string& version = "1.0") {
    std::ofstream(File()) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVCalibrationFile Version=\""
                          << version << "\">" << calibrations << "</DVCalibrationFile>";
    InitCalibrationFile(Folder());
  }

  TempFolder FData;
  std::vector<std::string> Messages;
};

}  // namespace vsk::test
