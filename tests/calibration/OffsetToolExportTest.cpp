// The laser offset export of the time-offset tool: the laser driver's element taken from the
// device database with the delays filled in (byte for byte), the fallback field lines, the
// decimal point under a comma locale, the sample database's element and the atomic save.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <locale>

#include "calibration/OffsetTool.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ReadFileText;
using test::TempFolder;

// A decimal comma for the C++ locale (the C locale's comma needs an installed locale, tried too).
struct TCommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// Holds both locales on a decimal comma for as long as the object lives, so number formatting
// through streams and through the C functions is put to the test alike. The previous C++ locale
// comes back on destruction; the C side is set to "C", not to a saved value.
class CommaLocale {
 public:
  // The new std::locale owns the facet and deletes it, so there is no delete here.
  // std::locale::global returns the locale it replaces, and that is what FOld keeps. Where the
  // German locale is not installed, setlocale returns null and changes nothing, which leaves only
  // the C++ comma.
  CommaLocale() : FOld(std::locale::global(std::locale(std::locale::classic(), new TCommaPunct))) {
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
  }
  ~CommaLocale() {
    std::locale::global(FOld);
    std::setlocale(LC_NUMERIC, "C");
  }

 private:
  std::locale FOld;
};

// The fixed values have fractions so that rounding shows in the text: 142.4 becomes "142 ps" and
// 5012.6 becomes "5013 counts/bin".
TCalibResult Result(bool Success, double Onset, double Residual, const std::string& Note) {
  TCalibResult r;
  r.Done = true;
  r.Success = Success;
  r.OnsetPs = Onset;
  r.ResidualPs = Residual;
  r.FWHMPs = 142.4;
  r.PeakCounts = 5012.6;
  r.LaserPower = 50;
  r.CountRate = 180000;
  r.Note = Note;
  return r;
}

// Each near miss has its purpose: Morvi2_2 stands before Morvi2 and CoarseDelay10 beside
// CoarseDelay1, so matching by prefix would pick the wrong element or field. CoarseDelay2 has an
// empty Value and CoarseDelay3 has none at all. The spaces around the closing tag must survive the
// copy.
const std::vector<std::string> kDb = {
    "<Devices>",
    "  <Device Name=\"Morvi2_2\" Label=\"second\">",
    "      <Field ParamID=\"40\" Name=\"CoarseDelay1\" Value=\"9.00\"/>",
    "  </Device>",
    "  <Device Name=\"Morvi2\" Label=\"Laser driver\">",
    "      <Field ParamID=\"40\" Name=\"CoarseDelay1\" Label=\"Coarse delay\" type=\"Float\" Value=\"1.25\" "
    "MinValue=\"-20000\"/>",
    "      <Field ParamID=\"41\" Name=\"CoarseDelay2\" Value=\"\"/>",
    "      <Field ParamID=\"42\" Name=\"CoarseDelay3\" Digits=\"2\"/>",
    "      <Field ParamID=\"43\" Name=\"CoarseDelay10\" Value=\"7\"/>",
    "     </Device>  ",
    "</Devices>",
};

// Laser 2 spells its device in capitals and must still find Morvi2. Lasers 3 and 4 keep a default
// result, so they get no IRF section, and laser 4 belongs to the other device.
std::vector<TLaserExportEntry> Lasers() {
  return {
      {"Laser 1 (485 nm)", "Morvi2", "CoarseDelay1", LaserDelayText(-3.5), Result(true, 2003.44, 3.44, "")},
      {"Laser 2 (640 nm)", "MORVI2", "CoarseDelay2", LaserDelayText(12.125),
       Result(false, 0, -2000, "aborted by user")},
      {"Laser 3", "Morvi2", "CoarseDelay3", LaserDelayText(0.1), TCalibResult{}},
      {"Laser 4", "Morvi2_2", "CoarseDelay1", LaserDelayText(5), TCalibResult{}},
  };
}

TEST(LaserOffsetExport, DeviceBlockWithTheDelaysFilledIn) {
  CommaLocale comma;
  EXPECT_EQ(LaserDelayText(-3.5), "-3.50000000");
  // With eight fixed decimals a tiny delay becomes zero instead of switching to an exponent.
  EXPECT_EQ(LaserDelayText(1e-9), "0.00000000");
  // The 50 is the percentage named in the onset lines; the power in the text comes from each
  // result's LaserPower.
  const std::string text = LaserOffsetsFileText(kDb, Lasers(), 50);
  // The 12.125 goes into the empty Value of CoarseDelay2, while the 0.1 of laser 3 appears nowhere
  // because its line has no Value to fill. The 5 of laser 4 must not overwrite the -3.5, although
  // both fields are called CoarseDelay1.
  EXPECT_EQ(text,
            "  <Device Name=\"Morvi2\" Label=\"Laser driver\">\r\n"
            "      <Field ParamID=\"40\" Name=\"CoarseDelay1\" Label=\"Coarse delay\" type=\"Float\" "
            "Value=\"-3.50000000\" MinValue=\"-20000\"/>\r\n"
            "      <Field ParamID=\"41\" Name=\"CoarseDelay2\" Value=\"12.12500000\"/>\r\n"
            "      <Field ParamID=\"42\" Name=\"CoarseDelay3\" Digits=\"2\"/>\r\n"
            "      <Field ParamID=\"43\" Name=\"CoarseDelay10\" Value=\"7\"/>\r\n"
            "     </Device>  \r\n"
            "\r\n"
            "\r\n"
            "IRF characteristics Laser 1 (485 nm)\r\n"
            "  result: successful\r\n"
            "  onset (50 %): 2003.4 ps, residual 3.4 ps\r\n"
            "  FWHM: 142 ps\r\n"
            "  peak: 5013 counts/bin\r\n"
            "  measured at 50 % power, 180000 cps\r\n"
            "\r\n"
            "IRF characteristics Laser 2 (640 nm)\r\n"
            "  result: FAILED (aborted by user)\r\n"
            "  onset (50 %): 0.0 ps, residual -2000.0 ps\r\n"
            "  FWHM: 142 ps\r\n"
            "  peak: 5013 counts/bin\r\n"
            "  measured at 50 % power, 180000 cps\r\n"
            "\r\n"
            "Lasers that were not measured successfully: current value written.\r\n");
}

TEST(LaserOffsetExport, FallbackFieldLinesWhenTheElementCannotBeTaken) {
  // The first eight entries end with the CoarseDelay3 line, so Morvi2 opens but never closes. The
  // complete Morvi2_2 element, which belongs to the second laser below, must not be taken in its
  // place.
  std::vector<std::string> unclosed(kDb.begin(), kDb.begin() + 8);
  std::vector<std::string> otherDevice = {"<Device Name=\"Morvi3\">", "</Device>"};
  const std::vector<TLaserExportEntry> lasers = {Lasers()[0], Lasers()[3]};
  // Both lasers use CoarseDelay1, so the same field is listed twice, once per laser and with its
  // own delay, -3.5 and 5.
  const std::string expected =
      "(laser block not found in DVDevice.db - only the offset fields are listed)\r\n"
      "<Field ParamID=\"40\" Name=\"CoarseDelay1\" Label=\"Offset\" type=\"Float\" ftype=\"Function\" "
      "Value=\"-3.50000000\" MinValue=\"-20000\" MaxValue=\"20000\" Unit=\"s\" Prefix=\"n\" OoM=\"1\" "
      "Digits=\"3\"/>\r\n"
      "<Field ParamID=\"40\" Name=\"CoarseDelay1\" Label=\"Offset\" type=\"Float\" ftype=\"Function\" "
      "Value=\"5.00000000\" MinValue=\"-20000\" MaxValue=\"20000\" Unit=\"s\" Prefix=\"n\" OoM=\"1\" "
      "Digits=\"3\"/>\r\n"
      "\r\n\r\n"
      "IRF characteristics Laser 1 (485 nm)\r\n"
      "  result: successful\r\n"
      "  onset (20 %): 2003.4 ps, residual 3.4 ps\r\n"
      "  FWHM: 142 ps\r\n"
      "  peak: 5013 counts/bin\r\n"
      "  measured at 50 % power, 180000 cps\r\n"
      "\r\n"
      "Lasers that were not measured successfully: current value written.\r\n";
  for (const auto& db : {std::vector<std::string>{}, unclosed, otherDevice}) {
    EXPECT_EQ(LaserOffsetsFileText(db, lasers, 20), expected) << db.size();
    // Starts non-empty to prove that a failed build clears the output.
    std::string block = "x";
    EXPECT_FALSE(BuildLaserDeviceBlock(db, lasers, block));
    EXPECT_EQ(block, "");
  }
  std::string block;
  // Without lasers there is no device name to look for, so even a complete database gives no
  // block.
  EXPECT_FALSE(BuildLaserDeviceBlock(kDb, {}, block));
}

TEST(LaserOffsetExport, TheSampleDatabaseGivesTheLaserDriversElement) {
  const std::vector<std::string> db = ReadDatabaseLines(VSK_SAMPLE_DEVICE_DB);
  ASSERT_FALSE(db.empty());
  std::string block;
  ASSERT_TRUE(BuildLaserDeviceBlock(db, {{"Laser 1", "Morvi2", "CoarseDelay1", "-3.50000000", {}}}, block));
  // rfind with position 0 tests for a prefix. The quote after Morvi2 keeps Morvi2_2 from matching.
  EXPECT_EQ(block.rfind("  <Device Name=\"Morvi2\" ", 0), 0u) << block.substr(0, 80);
  EXPECT_NE(block.find("Name=\"CoarseDelay1\""), std::string::npos);
  // The second driver's element stays out; the block ends at its own closing line.
  EXPECT_EQ(block.find("Morvi2_2"), std::string::npos);
  // "</Device>" has 9 characters and CR LF adds 2, so a distance of 11 means that nothing follows
  // the closing line.
  EXPECT_EQ(block.size() - block.rfind("</Device>\r\n"), 11u);
  // The sample's delay fields carry no value: their lines stay as they are.
  EXPECT_EQ(block.find("-3.50000000"), std::string::npos);
  // A file that cannot be opened gives an empty list, which leads to the fallback lines.
  EXPECT_EQ(ReadDatabaseLines("/nonexistent/DVDevice.db").size(), 0u);
}

TEST(LaserOffsetExport, SaveReplacesTheFileAtomicallyAndNamesFailures) {
  // Zero padding keeps the names in time order when sorted as text.
  EXPECT_EQ(LaserOffsetsFileName(2024, 3, 5, 14, 7, 9), "LASER_OFFSETS_2024-03-05_14-07-09.txt");
  TempFolder folder;
  TOffsetTool tool(nullptr);
  tool.FLasers = {{0, 0, 485}};
  tool.StartSession();
  std::string path, error;
  ASSERT_TRUE(tool.SaveLaserOffsets(folder.Path().string(), "/nonexistent/DVDevice.db", path, error))
      << error;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), folder.Path());
  const std::string text = ReadFileText(path);
  // A missing database does not make the save fail: the file is written with the fallback lines.
  EXPECT_EQ(text.rfind("(laser block not found in DVDevice.db", 0), 0u);
  EXPECT_NE(text.find("Value=\"0.00000000\""), std::string::npos);
  // Saving again (within the same second, most likely) overwrites; no temporary is left.
  ASSERT_TRUE(tool.SaveLaserOffsets(folder.Path().string(), "/nonexistent/DVDevice.db", path, error))
      << error;
  // Checks the names and not the number of files, since two saves on either side of a full second
  // leave two.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().rfind("LASER_OFFSETS_", 0), 0u) << entry.path();

  // A folder that cannot be written: false, with the path and the reason; nothing is written.
  const std::filesystem::path locked = folder / "locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  // Skipped when the process can write despite mode 0500. The mode is widened again afterwards so
  // that the folder can be removed.
  if (::access(locked.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_FALSE(tool.SaveLaserOffsets(locked.string(), "", path, error));
    // The path is filled in even when the save fails, and the message is built on it.
    EXPECT_EQ(error.rfind("Could not save the laser offsets to " + path + ": ", 0), 0u) << error;
    // Strictly longer than the prefix: a reason must follow the colon.
    EXPECT_GT(error.size(), ("Could not save the laser offsets to " + path + ": ").size());
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
  ::chmod(locked.c_str(), 0700);
  // A missing target folder is an error; the save does not create it.
  EXPECT_FALSE(tool.SaveLaserOffsets((folder / "missing").string(), "", path, error));
  EXPECT_NE(error.find(path), std::string::npos);
}

}  // namespace
}  // namespace vsk
