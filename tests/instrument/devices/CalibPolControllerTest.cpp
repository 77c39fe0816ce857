// The polarisation controller's set points in the calibration file: lookups by polarisation
// type, dichroic, scanner and wavelength, and the stores that build what is missing.

#include "instrument/devices/CalibPolController.h"

#include <gtest/gtest.h>

#include "instrument/devices/CalibCurve.h"
#include "tests/instrument/devices/CalibrationFixture.h"

namespace vsk {
namespace {

using test::ReadFileText;

class PolControllerCalibration : public test::CalibrationTest {};

const std::string kSection =
    "<Calibration Type='PolControllerPos'>"
    "<Polarization Type='Linear'><Setpoint Wavelength='-1' L4='100' L2='200' Date='d0'/></Polarization>"
    "<MajorDichroic Type='MD 405/488/561/640'>"
    "<Scanner Type='Tovasel'><Polarization Type='Circular R'>"
    "<Setpoint Wavelength='488' L4='11' L2='12'/>"
    "<Setpoint Wavelength='561' L4='x' L2='13'/>"
    "<Setpoint Wavelength='-1' L4='21' L2='22' Date='d1'/>"
    "<Setpoint Wavelength='640' L4='31' L2='32'/>"
    "</Polarization></Scanner>"
    "<Scanner Type='Piezo'><Polarization Type='Circular R'><Setpoint Wavelength='640' L2='1'/>"
    "</Polarization></Scanner>"
    "</MajorDichroic></Calibration>";

TEST_F(PolControllerCalibration, SetPointsByTypeDichroicScannerAndWavelength) {
  Load(kSection);
  TCalibPolController calib;
  EXPECT_FALSE(calib.HasError());
  const struct {
    const char* Dichroic;
    const char* Scanner;
    int32_t WL;
    TPolType Type;
    bool Found;
    int32_t L4, L2;
  } cases[] = {
      {"any", "any", 405, ptLinear, true, 100, 200},  // linear: the same everywhere
      {"MD 405/488/561/640", "Tovasel", 488, ptCircularR, true, 11, 12},
      {"MD 405/488/561/640", "Tovasel", 640, ptCircularR, true, 21, 22},   // the -1 set point comes first
      {"MD 405/488/561/640", "Tovasel", 561, ptCircularR, false, -1, -1},  // its L4 is not a number
      {"MD 405/488/561/640", "Piezo", 640, ptCircularR, false, -1, -1},    // no L4
      {"MD 405/488/561/640", "Galvo", 488, ptCircularR, false, -1, -1},
      {"md 405/488/561/640", "Tovasel", 488, ptCircularR, false, -1, -1},
      {"MD 405/488/561/640", "Tovasel", 488, ptUndefined, false, -1, -1},
  };
  for (const auto& c : cases) {
    int32_t l4 = 0, l2 = 0;
    EXPECT_EQ(calib.GetPos(c.Dichroic, c.Scanner, c.WL, c.Type, l4, l2), c.Found) << c.Scanner << " " << c.WL;
    EXPECT_EQ(l4, c.L4) << c.Scanner << " " << c.WL;
    EXPECT_EQ(l2, c.L2) << c.Scanner << " " << c.WL;
  }
  std::string date = "old";
  EXPECT_TRUE(calib.GetDate("x", "y", 1, ptLinear, date));
  EXPECT_EQ(date, "d0");
  EXPECT_FALSE(calib.GetDate("MD 405/488/561/640", "Tovasel", 488, ptCircularR, date));  // no date
  EXPECT_EQ(date, "");
}

TEST_F(PolControllerCalibration, WithoutTheSectionNothingIsFoundAndStoringBuildsIt) {
  Load("");
  TCalibPolController calib;
  EXPECT_TRUE(calib.HasError());
  int32_t l4 = 0, l2 = 0;
  EXPECT_FALSE(calib.GetPos("MD", "Tovasel", 488, ptLinear, l4, l2));
  EXPECT_EQ(l4, -1);
  EXPECT_EQ(l2, -1);

  EXPECT_TRUE(calib.SetCircularCalib("MD new", "Piezo", 561, 7, 8));
  EXPECT_TRUE(calib.SetLinearCalib(1, 2));
  calib.Reload();
  EXPECT_FALSE(calib.HasError());
  EXPECT_TRUE(calib.GetPos("MD new", "Piezo", 561, ptCircularR, l4, l2));
  EXPECT_EQ(l4, 7);
  EXPECT_EQ(l2, 8);
  EXPECT_FALSE(calib.GetPos("MD new", "Piezo", 488, ptCircularR, l4, l2));
  EXPECT_TRUE(calib.GetPos("MD new", "Tovasel", 488, ptLinear, l4, l2));
  EXPECT_EQ(l2, 2);

  // Written to the file at once, in the order of its elements.
  const std::string file = ReadFileText(File());
  const size_t section = file.find("<Calibration Type=\"PolControllerPos\">");
  ASSERT_NE(section, std::string::npos) << file;
  EXPECT_NE(file.find("<MajorDichroic Type=\"MD new\">", section), std::string::npos) << file;
  EXPECT_NE(file.find("<Scanner Type=\"Piezo\">"), std::string::npos) << file;
  EXPECT_NE(file.find("<Polarization Type=\"Circular R\">"), std::string::npos) << file;
  EXPECT_NE(file.find("<Setpoint L4=\"7\" L2=\"8\" Wavelength=\"561\" Date=\""), std::string::npos) << file;
  EXPECT_NE(file.find("<Setpoint L4=\"1\" L2=\"2\" Wavelength=\"-1\" Date=\""), std::string::npos) << file;
}

TEST_F(PolControllerCalibration, StoringTakesOverTheSetPointForEveryWavelength) {
  Load(kSection);
  TCalibPolController calib;
  calib.SetCircularCalib("MD 405/488/561/640", "Tovasel", 640, 41, 42);
  calib.Reload();
  int32_t l4 = 0, l2 = 0;
  ASSERT_TRUE(calib.GetPos("MD 405/488/561/640", "Tovasel", 640, ptCircularR, l4, l2));
  EXPECT_EQ(l4, 41);
  // The set point for every wavelength became 640's: 561 now finds nothing.
  EXPECT_FALSE(calib.GetPos("MD 405/488/561/640", "Tovasel", 561, ptCircularR, l4, l2));
  calib.SetLinearCalib(5, 6);
  ASSERT_TRUE(calib.GetPos("", "", 0, ptLinear, l4, l2));
  EXPECT_EQ(l4, 5);
  EXPECT_EQ(ReadFileText(File()).find("L4=\"100\""), std::string::npos);  // replaced, not added
}

TEST_F(PolControllerCalibration, NoCalibrationFileStoresNothing) {
  InitCalibrationFile(Folder());  // there is none
  TCalibPolController calib;
  EXPECT_TRUE(calib.HasError());
  EXPECT_FALSE(calib.SetLinearCalib(1, 2));
  EXPECT_FALSE(calib.SetCircularCalib("MD", "Piezo", 488, 1, 2));
  EXPECT_FALSE(std::filesystem::exists(File()));
  std::string date;
  EXPECT_FALSE(calib.GetDate("", "", 0, ptLinear, date));
}

TEST_F(PolControllerCalibration, AStoreWhoseFileCannotBeWrittenSaysSo) {
  Load(kSection);
  TCalibPolController calib;
  // A folder where the file is: the rename into place fails, the folder stays.
  std::filesystem::remove(File());
  std::filesystem::create_directories(std::filesystem::path(File()) / "in the way");
  EXPECT_FALSE(calib.SetLinearCalib(5, 6));
  EXPECT_FALSE(calib.SetCircularCalib("MD 405/488/561/640", "Tovasel", 640, 41, 42));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(File()) / "in the way"));
}

TEST_F(PolControllerCalibration, ANewDocumentIsLookedUpAfresh) {
  Load(kSection);
  TCalibPolController calib;
  Load(
      "<Calibration Type='PolControllerPos'><Polarization Type='Linear'>"
      "<Setpoint Wavelength='-1' L4='3' L2='4'/></Polarization></Calibration>");
  int32_t l4 = 0, l2 = 0;
  ASSERT_TRUE(calib.GetPos("", "", 0, ptLinear, l4, l2));  // not through the old document's node
  EXPECT_EQ(l4, 3);
}

TEST(PolTypes, Texts) {
  EXPECT_EQ(PolTypeAsString(ptLinear, true), "Linear");
  EXPECT_EQ(PolTypeAsString(ptCircularR, true), "Circular R");
  EXPECT_EQ(PolTypeAsString(ptCircularR, false), "Circular");
  EXPECT_EQ(PolTypeAsString(ptUndefined, true), "Undefined");
  EXPECT_EQ(PolTypeAsString(static_cast<TPolType>(9), false), "Undefined");
  EXPECT_EQ(PolTypeFromStr("Linear"), ptLinear);
  EXPECT_EQ(PolTypeFromStr("Circular"), ptCircularR);
  EXPECT_EQ(PolTypeFromStr("Circular R"), ptUndefined);
  EXPECT_EQ(PolTypeFromStr("linear"), ptUndefined);
}

}  // namespace
}  // namespace vsk
