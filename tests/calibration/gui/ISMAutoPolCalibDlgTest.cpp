// The polarisation calibration window on the simulated instrument, with the simulated
// polarimeter below the binding: the linear and circular workflows clicked through to the set
// points in "DVCalibration.xml" and their log files, the Stokes map file, the interlock
// indicator, the refused close during the live read-out and a preparation that fails.

#include <QTest>

#include <fstream>
#include <regex>
#include <sstream>

#include "calibration/gui/ISMAutoPolCalibDlg.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/TLPAXImport.h"
#include "tests/calibration/AutoAlignmentFixture.h"
#include "foundation/gui/Prompt.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

// Clicks the polarisation window through its workflows and checks what they leave on the page, in
// the calibration file and in the logs. SetUp gives each test its own copy of the calibration file
// and loads the simulated polarimeter; Open then loads the instrument and shows the window, and
// Click runs one step. Tests steer the polarimeter between clicks through Set, so a setting must
// be made before the click that measures with it. SafetyMode needs the loaded instrument and so
// comes after Open, while FakeMaster has to be set before it.
class ISMAutoPolCalibDlgTest : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    RealMicrosPerMs = 2;
    // The calibration file the window writes lies in the test's own data folder.
    std::filesystem::copy_file(std::filesystem::path(VSK_SOURCE_DIR) / "resources" / kCalibrationFileName,
                               FData.Path() / kCalibrationFileName);
    InitCalibrationFile(FData.Path().string() + "/");
    LoadTLPAXFrom(TOutsideLibraryChoice{std::filesystem::path(VSK_BIN_DIR) / "TLPAXSim.so", {}});
    ASSERT_TRUE(TLPAXIsLoaded());
    // The symbols are looked up by name and cast, so nothing checks the signatures: the pointer
    // types here must match the functions in the library. They point into the loaded library and
    // must not be called after CloseTLPAX.
    Set = reinterpret_cast<int (*)(const char*, double)>(TLPAXHandle()->Symbol("TLPAXSim_Set"));
    Get = reinterpret_cast<double (*)(const char*)>(TLPAXHandle()->Symbol("TLPAXSim_Get"));
    Reset = reinterpret_cast<void (*)()>(TLPAXHandle()->Symbol("TLPAXSim_Reset"));
    Reset();
    // Set after Reset, so that the reset cannot undo these two values.
    Set("noise", 0);
    Set("scan_ms", 0.05);
  }
  void TearDown() override {
    // The window goes first, while the polarimeter library and the instrument it works with still
    // exist. Reset lies in that library, so it is called before the library is closed. It is null
    // when SetUp stopped at a failed assertion before fetching it, because TearDown runs even
    // then.
    FDialog.reset();
    if (Reset) Reset();
    CloseTLPAX();
    AutoAlignmentTest::TearDown();
  }
  // A simulated safety-bus master: a device of the database alone, not a node of the bus.
  void EditDatabase(std::string& Db) override {
    if (!FakeMaster) return;
    const std::string from =
        "<Device Name=\"SecureBusMaster\" Label=\"Safety-bus master\" DeviceType=\"TCANDeviceEntry\"";
    const size_t at = Db.find(from);
    // Without this check a changed database text would make the replace below throw on npos
    // instead of naming the cause.
    ASSERT_NE(at, std::string::npos);
    Db.replace(at, from.size(),
               "<Device Name=\"SecureBusMaster\" Label=\"Safety-bus master\" DeviceType=\"TDeviceEntry\"");
  }
  bool FakeMaster = false;

  // Requests the mode and waits until the instrument reports it: a return of 0 from the set call
  // is not taken as proof that the mode has changed. The wait keeps the event loop running and
  // gives up after 600000 ms, ten minutes. The last processEvents lets the window handle what is
  // still queued before the test looks at it.
  void SafetyMode(int32_t mode) {
    int32_t request = 0;
    ASSERT_EQ(DVDC_SetValueAsInt("SecureBusMaster", "SafetyMode", -1, mode, 0, request), 0);
    TField* field = Sys().GetMicControl()->GetSecureBusMaster()->GetSafetyMode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return align::ReadInt(field) == mode; }, 600000));
    ASSERT_EQ(align::ReadInt(field), mode);
    QCoreApplication::processEvents();
  }
  void Open(bool prepared = true) {
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    FDialog = std::make_unique<TISMAutoPolCalibDlg>([this] { return &Sys(); });
    // Installed before show(), because tests read the procedure and the state of the buttons as
    // soon as Open returns. The procedure keeps to the fixture's clock through the address of
    // FClockWait, and its alignment of the set point is replaced by one that succeeds at once.
    FDialog->MakeProcedure = [this, prepared](TSystem* System) -> std::unique_ptr<TISMAutoCalib> {
      std::unique_ptr<TISMAutoCalib> calib;
      if (prepared)
        calib = std::make_unique<TISMAutoCalib>(System, nullptr, &FClockWait);
      else
        calib = std::make_unique<Unprepared>(System, &FClockWait);
      calib->SetpointAlignment = [](TLaserAssembly*, std::string&) { return true; };
      return calib;
    };
    FDialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FDialog.get()));
  }
  void Click(QPushButton* button) {
    // Qt drops mouse clicks on a disabled button, so without this check a test would go on and
    // fail later at a less telling place. The click is delivered synchronously: the button's
    // handler has returned before the next line runs.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  std::string Memo(QPlainTextEdit* m) const { return m->toPlainText().toStdString(); }
  static std::string Text(const std::filesystem::path& path) {
    // Opened in binary mode so that the CR LF line ends reach the tests unchanged. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Finds the files whose names start with the prefix. Directory order is unspecified, so a caller
  // should check the count before it relies on the first element.
  std::vector<std::filesystem::path> Files(const std::string& prefix) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(FData.Path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
  }
  // The set points of the polarisation type in the file on disk, as "dichroic|scanner|WL|L4|L2".
  std::vector<std::string> SetPoints(const std::string& type) const {
    pugi::xml_document doc;
    // Parsed from disk on each call, so the result shows what was really written and not what the
    // window holds in memory. A fatal assertion is not possible in a function that returns a
    // value; a file that fails to load is reported and gives an empty list.
    EXPECT_TRUE(doc.load_file((FData.Path() / kCalibrationFileName).c_str()));
    std::vector<std::string> found;
    for (pugi::xpath_node n : doc.select_nodes("//Polarization")) {
      if (type != n.node().attribute("Type").value()) continue;
      const std::string scanner = n.node().parent().attribute("Type").value();
      // The grandparent's Type is the dichroic. An absent attribute reads as an empty string,
      // which is why an entry without one starts with the separator, as in
      // "|PolControllerPos|-1|...".
      const std::string dichroic = n.node().parent().parent().attribute("Type").value();
      for (pugi::xml_node sp : n.node().children("Setpoint"))
        found.push_back(dichroic + "|" + scanner + "|" + sp.attribute("Wavelength").value() + "|" +
                        sp.attribute("L4").value() + "|" + sp.attribute("L2").value());
    }
    return found;
  }

  // A procedure whose preparation reports failure, for the test of the disabled workflows.
  struct Unprepared : TISMAutoCalib {
    Unprepared(TSystem* S, const TGUIWait* W) : TISMAutoCalib(S, nullptr, W) {}
    bool PreProcess() override { return false; }
  };

  int (*Set)(const char*, double) = nullptr;
  double (*Get)(const char*) = nullptr;
  void (*Reset)() = nullptr;
  std::unique_ptr<TISMAutoPolCalibDlg> FDialog;
  // The sample instrument's slip mirror leaves the galvo scanner out of the beam, so the
  // workflows ask to switch to it: the user goes on without (a test that wants another answer
  // installs its own).
  std::vector<std::string> FAsked;
  // Picks Ignore where the prompt offers it and the default button otherwise. FAsked is declared
  // above this member, so it exists before the first prompt can be answered and outlives the
  // scope.
  TPromptAnswerScope FAnswers{[this](const TPromptRequest& r) {
    FAsked.push_back(r.Text.toStdString());
    return ModalResultOf(r.Buttons & mbIgnore ? mbIgnore : r.DefaultButton);
  }};
};

TEST_F(ISMAutoPolCalibDlgTest, TheLinearWorkflowStoresTheAveragedSetPointAndItsLog) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  EXPECT_FALSE(d.PageControl1()->isTabVisible(d.PageControl1()->indexOf(d.PageMap())));
  EXPECT_EQ(d.LinearCalibStep(), csPage1);
  EXPECT_EQ(d.BtnNextLinear()->text(), "Start");
  EXPECT_NE(Memo(d.MemoLin()).find("1. Make sure the PolController is out of the optical path."), std::string::npos);

  // A real safety bus in normal mode: the step does not advance.
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  EXPECT_EQ(d.LinearCalibStep(), csPage1);
  EXPECT_NE(Memo(d.MemoDebug()).find("Please change the SafetyMode."), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  ASSERT_EQ(d.LinearCalibStep(), csPage2) << Memo(d.MemoDebug());
  // The list covers both clicks so far: the refused start asked nothing, and the accepted one
  // asked just this question.
  EXPECT_EQ(FAsked, std::vector<std::string>{"Scanner should be Tovasel. Change scanner now?"});
  EXPECT_EQ(d.BtnNextLinear()->text(), "Next");
  EXPECT_EQ(std::filesystem::path(d.LogFileLinear()).parent_path(), FData.Path());
  EXPECT_EQ(std::filesystem::path(d.LogFileLinear()).filename().string().rfind("PolController_Calib_Linear_", 0), 0u);
  EXPECT_NE(Memo(d.MemoLin()).find("The next step will measure the polarization without the PolController."),
            std::string::npos);

  // The polarisation without the controller.
  Set("in_path", 0);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  ASSERT_EQ(d.LinearCalibStep(), csPage3) << Memo(d.MemoDebug());
  EXPECT_NE(Memo(d.MemoLin()).find("Please mount the PolController now."), std::string::npos);

  // With the controller mounted: the optimisation and the stored average.
  Set("in_path", 1);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  ASSERT_EQ(d.LinearCalibStep(), csPage0) << Memo(d.MemoDebug());
  EXPECT_EQ(d.BtnNextLinear()->text(), "Restart");
  // Recomputes the average from the window's own list. StepsL4 stays at -1 for an entry whose
  // search failed, so each one is required to be positive before it enters the sum. With L4 steps
  // of 100, 101 and 103 the mean is 304 / 3 = 101.33, stored as 101.
  double l4 = 0, l2 = 0;
  int n = 0;
  for (const auto& e : d.PolSettListLinear()) {
    ASSERT_GT(e->StepsL4, 0);
    l4 += e->StepsL4, l2 += e->StepsL2, ++n;
  }
  ASSERT_GT(n, 0);
  const std::string average =
      std::to_string(align::Round(l4 / n)) + "|" + std::to_string(align::Round(l2 / n));
  // One set point with no dichroic and wavelength -1 stands for the whole linear result. Comparing
  // the full list also shows that no other linear set point is left in the file.
  EXPECT_EQ(SetPoints("Linear"), std::vector<std::string>{"|PolControllerPos|-1|" + average});
  EXPECT_NE(Memo(d.MemoLin()).find("Average PositionSteps saved to the calibration"), std::string::npos);
  const std::string log = Text(d.LogFileLinear());
  EXPECT_NE(log.find("Average PositionSteps"), std::string::npos) << log;
  EXPECT_NE(log.find("Summary of optimization:\r\n"), std::string::npos);
  EXPECT_NE(log.find("Calibration reloaded without error. SW restart is not required."), std::string::npos);

  SaveRender(d.grab().toImage(), "ISMAutoPolCalibDlg_linear");

  // Shown again, both workflows start over.
  d.hide();
  // Showing the window clears the log's file name, so the log has to be read before this point.
  d.show();
  EXPECT_EQ(d.LinearCalibStep(), csPage1);
  EXPECT_EQ(d.LogFileLinear(), "");
  EXPECT_EQ(d.BtnNextLinear()->text(), "Start");
}

TEST_F(ISMAutoPolCalibDlgTest, TheCircularWorkflowStoresTheTickedCombinations) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  d.PageControl1()->setCurrentIndex(1);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextCircular()));
  ASSERT_EQ(d.CircularCalibStep(), csPage2) << Memo(d.MemoDebug());
  QTableWidget& grid = *d.StringGrid1();
  ASSERT_TRUE(grid.isVisible());
  ASSERT_GE(grid.rowCount(), 2) << Memo(d.MemoDebug());
  EXPECT_EQ(grid.horizontalHeaderItem(3)->text(), "Use");
  EXPECT_EQ(grid.item(0, 4)->text(), "n.a.");
  // Nothing but the first row, ticked with the space bar.
  d.PopupMenu1()->actions()[0]->trigger();
  for (int r = 0; r < grid.rowCount(); ++r) EXPECT_FALSE(d.UseOf(r));
  // A click in column 0 makes the row current without touching its tick; the space bar then
  // toggles the tick in column 3.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualItemRect(grid.item(0, 0)).center());
  QTest::keyClick(&grid, Qt::Key_Space);
  ASSERT_TRUE(d.UseOf(0));
  EXPECT_EQ(grid.item(0, 3)->checkState(), Qt::Checked);
  // Kept from before the search, to be compared with what ends up in the file and the log.
  const std::string wl = grid.item(0, 0)->text().toStdString(), dichroic = grid.item(0, 1)->text().toStdString();

  SaveRender(d.grab().toImage(), "ISMAutoPolCalibDlg_circular");
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextCircular()));
  ASSERT_EQ(d.CircularCalibStep(), csPage0) << Memo(d.MemoDebug());
  const TPolSetting& entry = *d.PolSettListCircular()[0];
  // The Stokes parameters are normalised, so s3 = 1 would be fully circular light.
  EXPECT_GE(entry.Result.s3, 0.999);
  const std::vector<std::string> stored = SetPoints("Circular R");
  EXPECT_EQ(stored, std::vector<std::string>{dichroic + "|" + entry.Scanner + "|" + wl + "|" +
                                             std::to_string(entry.StepsL4) + "|" + std::to_string(entry.StepsL2)});
  EXPECT_NE(Memo(d.MemoCirc()).find("Saved all circular calibrations"), std::string::npos);
  ASSERT_EQ(Files("PolController_Calib_Circular_").size(), 1u);
  EXPECT_NE(Text(Files("PolController_Calib_Circular_")[0]).find("    saved calib for WL: " + wl), std::string::npos);
  // The entries not ticked were not searched.
  for (size_t i = 1; i < d.PolSettListCircular().size(); ++i) EXPECT_EQ(d.PolSettListCircular()[i]->StepsL4, -1);
}

TEST_F(ISMAutoPolCalibDlgTest, TheMapWritesOneBlockPerStokesParameter) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  d.PageControl1()->setTabVisible(d.PageControl1()->indexOf(d.PageMap()), true);
  d.PageControl1()->setCurrentWidget(d.PageMap());
  const char* values[] = {"1200", "1900", "100", "1200", "1900", "300", "640"};
  // Start, end and step of the L/4 plate, the same for the L/2 plate, then the wavelength. L/4
  // runs from 1200 to 1900 by 100, which gives 8 columns. L/2 runs by 300 through 1200, 1500 and
  // 1800, since 2100 would pass the end, which gives 3 rows.
  for (int i = 0; i < 7; ++i) d.MapEdit(i)->setText(values[i]);
  std::string offered;
  const std::filesystem::path file = FData.Path() / "map.dat";
  d.SaveDialog = [&](const std::string& name) {
    offered = name;
    return file.string();
  };
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnMapStart()));
  EXPECT_TRUE(std::regex_match(offered, std::regex("Map_NormStokes_\\d{8}_\\d{6}\\.dat"))) << offered;
  const std::string text = Text(file);
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline splits at the LF and leaves the CR on the line, so each line must still end in one,
  // blank lines included. It is removed before the comparisons below.
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty() || line.back() != '\r') << "CR LF line ends";
    line.pop_back();
    lines.push_back(line);
  }
  // Seven header lines, then for each of s1, s2 and s3 a title, three rows and a blank line: 7 + 3
  // * 5 = 22.
  ASSERT_EQ(lines.size(), 7u + 3 * 5);
  EXPECT_EQ(lines[0], "# 640nm");
  // The micro sign is expected as the single byte B5, not as the two bytes it takes in UTF-8.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("# \\d+\\.\\d\xB5W \\(PAX1000\\)"))) << lines[1];
  EXPECT_EQ(lines[3], "# Tovasel out of path");
  EXPECT_EQ(lines[4], "# L/4 1200 1900 100");
  EXPECT_EQ(lines[5], "# L/2 1200 1900 300");
  EXPECT_EQ(lines[6], "");
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const size_t at = 7 + size_t(s) * 5;
    EXPECT_EQ(lines[at], "# s" + std::to_string(s + 1));
    for (int j = 1; j <= 3; ++j) {
      int values = 0;
      std::istringstream row(lines[at + size_t(j)]);
      for (std::string v; std::getline(row, v, '\t'); ++values) {
        const double x = std::stod(v);
        EXPECT_TRUE(x >= -1 && x <= 1) << v;
        // -1 lies inside the permitted range, so the range check alone would let an unread
        // position through.
        EXPECT_NE(x, -1) << "every position read";
      }
      EXPECT_EQ(values, 8);
    }
    EXPECT_EQ(lines[at + 4], "");
  }
  // The block of s1 follows the plates: column 0 row 0 at (1200, 1200), row 2 at (1200, 1800).
  EXPECT_NE(lines[8], lines[10]);
  EXPECT_EQ(Get("open"), 0) << "the map's polarimeter is closed";

  // Cancelled: no file, the polarimeter closed all the same.
  std::filesystem::remove(file);
  d.SaveDialog = [](const std::string&) { return std::string(); };
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnMapStart()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Get("open"), 0);
  EXPECT_EQ(d.LblInfo()->text(), "Adjust scan range, then press \"Start\"");
}

TEST_F(ISMAutoPolCalibDlgTest, TheInterlockIndicatorAndTheLiveReadOut) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  // Samples the middle pixel of the indicator, which shows its fill colour and not its border.
  auto shape = [&] {
    const QImage image = d.ShapeInterlock()->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  EXPECT_EQ(shape(), QColor(255, 0, 0));
  EXPECT_EQ(d.LabelInterlock()->text(), "Interlock: Normal");
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The label follows the instrument's messages, so they are fetched on each pass of the
        // wait.
        CheckForDVDCMessages();
        return d.LabelInterlock()->text() == "Interlock: Maintenance with laser";
      },
      600000));
  EXPECT_EQ(d.LabelInterlock()->text(), "Interlock: Maintenance with laser");
  EXPECT_EQ(shape(), QColor(0, 128, 0));

  // The live read-out: a reading shown, the close refused, a failed scan shown as such, stopped.
  d.PageControl1()->setCurrentIndex(2);
  // 0 waits for a first reading, 1 for the error that follows the injected failure, and 2 means
  // that the stop has been clicked.
  int phase = 0;
  bool closed = true, pageLeft = false;
  std::string reading, failure;
  // The click on Start does not return while the read-out runs, so everything to be tried
  // meanwhile happens in this hook. It ignores rounds in which no read-out is running.
  OnRound = [&] {
    if (!d.LiveRunning()) return;
    const std::string shown = d.LblLiveStokes()->text().toStdString();
    if (phase == 0 && shown.rfind("s1:", 0) == 0) {
      reading = shown;
      closed = d.close();
      QTest::mouseClick(d.PageControl1()->tabBar(), Qt::LeftButton, {},
                        d.PageControl1()->tabBar()->tabRect(0).center());
      pageLeft = d.PageControl1()->currentIndex() != 2;
      Set("fail.getPower", 1);
      phase = 1;
    } else if (phase == 1 && shown.rfind("Error:", 0) == 0) {
      failure = shown;
      // Moved on before the click, so that a round run from within it cannot click a second time
      // and start the read-out again.
      phase = 2;
      QTest::mouseClick(d.BtnLiveStart(), Qt::LeftButton);
    }
  };
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnLiveStart()));
  // The hook refers to local variables of this test and must be gone before they are.
  OnRound = nullptr;
  EXPECT_FALSE(d.LiveRunning());
  EXPECT_TRUE(std::regex_match(reading, std::regex("s1: -?\\d\\.\\d{6} s2: -?\\d\\.\\d{6} s3: -?\\d\\.\\d{6}")))
      << reading << Memo(d.MemoDebug());
  EXPECT_FALSE(closed);
  EXPECT_FALSE(pageLeft);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(failure.rfind("Error: getPower finished with: ", 0), 0u) << failure;
  EXPECT_EQ(d.BtnLiveStart()->text(), "Start");
  EXPECT_TRUE(d.close());
}

// A ticked combination whose search failed is not stored, and the page says so.
TEST_F(ISMAutoPolCalibDlgTest, ACircularSearchThatFailsIsNotStored) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  d.PageControl1()->setCurrentIndex(1);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextCircular()));
  ASSERT_EQ(d.CircularCalibStep(), csPage2);
  d.PopupMenu1()->actions()[0]->trigger();
  d.PopupMenu1()->actions()[1]->trigger();  // "Select all" ticks every row again
  for (int r = 0; r < d.StringGrid1()->rowCount(); ++r) ASSERT_TRUE(d.UseOf(r));
  d.PopupMenu1()->actions()[0]->trigger();
  QTableWidget& grid = *d.StringGrid1();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualItemRect(grid.item(1, 0)).center());
  QTest::keyClick(&grid, Qt::Key_Space);
  // Set only once the table is filled, so the failure meets the search and not the step before it.
  Set("fail.getStokesNormalized", 1);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextCircular()));
  EXPECT_EQ(d.CircularCalibStep(), csPage0);
  EXPECT_NE(Memo(d.MemoCirc()).find("One or more calibrations not saved."), std::string::npos) << Memo(d.MemoCirc());
  EXPECT_TRUE(SetPoints("Circular R").empty());
}

// When no search converges the window says so and stores nothing.
TEST_F(ISMAutoPolCalibDlgTest, WhenNoLinearSearchConvergesNothingIsStored) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TISMAutoPolCalibDlg& d = *FDialog;
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  // The copied file may already hold linear set points, so the test compares with this state
  // instead of expecting none.
  const std::vector<std::string> before = SetPoints("Linear");
  Set("in_path", 0);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  ASSERT_EQ(d.LinearCalibStep(), csPage3) << Memo(d.MemoDebug());
  Set("in_path", 1);
  // Set after the measurement without the controller has passed, so that only the optimisation
  // runs into it.
  Set("fail.getStokesNormalized", 1);
  ASSERT_NO_FATAL_FAILURE(Click(d.BtnNextLinear()));
  EXPECT_EQ(d.LinearCalibStep(), csPage0);
  EXPECT_NE(Memo(d.MemoLin()).find("Can not calculate average position. No linear calibration converged."),
            std::string::npos)
      << Memo(d.MemoLin());
  EXPECT_EQ(Memo(d.MemoLin()).find("Average PositionSteps L4"), std::string::npos);
  EXPECT_EQ(SetPoints("Linear"), before);
  for (const auto& e : d.PolSettListLinear()) EXPECT_EQ(e->StepsL4, -1);
}

// A simulated safety-bus master on an instrument whose lasers and controller are real does not
// let the calibration ignore the safety mode.
TEST_F(ISMAutoPolCalibDlgTest, ASimulatedBusMasterAloneKeepsTheSafetyMode) {
  FakeMaster = true;
  std::vector<QString> told;
  // Installed before Open so that prompts raised while the window opens are recorded too; the list
  // must still be empty afterwards.
  TPromptAnswerScope answer([&](const TPromptRequest& r) {
    told.push_back(r.Text);
    return ModalResultOf(mbOK);
  });
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Sys().GetMicControl()->GetSecureBusMaster()->IsFake());
  EXPECT_FALSE(FDialog->Procedure()->UseFakeSystem());
  // The text is streamed only when the expectation fails, so front() is never reached on an empty
  // list.
  EXPECT_TRUE(told.empty()) << told.front().toStdString();
  ASSERT_NO_FATAL_FAILURE(Click(FDialog->BtnNextLinear()));
  EXPECT_EQ(FDialog->LinearCalibStep(), csPage1);
  // The refusal must be the same as with a real bus master: the step stays on the first page and
  // the log holds no word of ignoring the mode.
  EXPECT_NE(Memo(FDialog->MemoDebug()).find("Please change the SafetyMode."), std::string::npos);
  EXPECT_EQ(Memo(FDialog->MemoDebug()).find("Ignoring SafetyMode"), std::string::npos);
}

TEST_F(ISMAutoPolCalibDlgTest, AFailedPreparationDisablesBothWorkflows) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  // The failure already shows when the window opens, before any click: neither workflow can be
  // started, and the debug memo gives the reason.
  EXPECT_FALSE(FDialog->BtnNextLinear()->isEnabled());
  EXPECT_FALSE(FDialog->BtnNextCircular()->isEnabled());
  EXPECT_NE(Memo(FDialog->MemoDebug()).find("Preparing the instrument failed"), std::string::npos);
}

}  // namespace
}  // namespace vsk::test
