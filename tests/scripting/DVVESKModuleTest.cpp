// The customized-measurement script module on the customized-mode frame with the docked overview
// map, through scripts the editor runs. Every test runs in a process of its own (the interpreter
// starts once per program run).
#include <QTimer>

#include <optional>

#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "devices/WaitWindow.h"
#include "foundation/SoftwareVersion.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "liveview/LiveViewBase.h"
#include "scripting/Py4DVUnit.h"
#include "scripting/gui/DVVESKModule.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/scripting/ScriptRunSupport.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"

namespace vsk {
namespace {

using test::TScriptCall;
// Map coordinates are in metres, so the tests write lengths in µm as multiples of this: 20 * um is
// 2e-5f.
constexpr float um = 1e-6f;

// Stands in for the program's wait window: each step is swallowed, and ProcessMessages runs no
// message loop, so set-up work gets no event passes through it.
class NoWaitWindow : public TWaitWindow {
 public:
  void SetStep(int32_t, int32_t, const std::string&) override {}
  void Close() override {}
  void ProcessMessages() override {}
};

// Builds a simulated device, a settings manager on a temporary data folder and a shown host window
// around the customized-mode frame, then connects the script module to the editor. Much of this is
// global state, which is why TearDown undoes it piece by piece instead of leaving it to the
// members' destructors.
class DVVESKModule : public test::ScriptEditorTest {
 protected:
  // The order matters: the wait window and the simulated scanner are in place before the frame is
  // constructed, and the frame is active and open before the base class's SetUp runs.
  // ConnectVeskPy comes last because it takes the editor.
  void SetUp() override {
    SetWaitWindow(&Wait);
    SimulatorStartup(true);
    auto scanner = std::make_unique<TSimulatorScanner>();
    ASSERT_TRUE(scanner->Connect("Simulator"));
    SetGalvoScanner(std::move(scanner));
    Data.emplace("VESKARON_DATA", (T / "data").c_str());
    std::filesystem::create_directories(T / "data");
    // The variable is set first and the cached folder dropped second, so that the settings manager
    // made next looks the folder up afresh and finds the temporary one.
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TDockedOverview(Host.get());
    Frame = new TMeasCustomizedModeFrame(Host.get());
    Frame->Construct();
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    Frame->OpenMeasurementGUI();
    Frame->ScannerChanged();
    Frame->show();
    // The map's largest rectangle is wider than high, so the two axes' tests differ.
    Overview->Map().SetMaxRect({-100 * um, -20 * um, 100 * um, 20 * um});
    Overview->Map().SetViewAspect(2);
    // 20 x 10 µm matches the aspect of 2 set just before and lies well inside the largest
    // rectangle, so the tests start from a view that is valid on both axes.
    Overview->SetViewRect({-10 * um, -5 * um, 10 * um, 5 * um});
    test::ScriptEditorTest::SetUp();
    ConnectVeskPy(*Editor);
  }
  // The module is disconnected while the editor still exists, and the active frame is cleared
  // before the frame is deleted, so the global pointer does not outlive it. Deleting Frame by hand
  // before Host is fine in Qt: a destroyed child leaves its parent, which then does not delete it
  // again.
  void TearDown() override {
    DisconnectVeskPy(*Editor);
    Editor.reset();
    test::ScriptEditorTest::TearDown();
    SetActiveMeasFrame(nullptr);
    delete Frame;
    Host.reset();
    FreeSettingsManager();
    ClearDataFolderCache();
    Data.reset();
    SetGalvoScanner(nullptr);
    SimulatorShutdown();
    SetWaitWindow(nullptr);
  }
  // Counts the log entries of one severity whose text begins with Start. rfind with position 0 can
  // match at the very beginning alone, so a text that holds Start further on does not count.
  size_t LogCount(TPy4DVSeverity Severity, const std::string& Start) const {
    size_t n = 0;
    for (const auto& [s, text] : Log) n += s == Severity && text.rfind(Start, 0) == 0;
    return n;
  }
  // The map's selected points in list order, as (x, y) in metres. A point is read from the left
  // and top edges of its selection rectangle.
  std::vector<std::pair<float, float>> Points() {
    std::vector<std::pair<float, float>> p;
    TSelectionEntries& list = Overview->Map().PointSelections();
    for (int32_t i = 0; i < list.Count(); ++i)
      p.emplace_back(list[i]->SelectionRect.Left, list[i]->SelectionRect.Top);
    return p;
  }

  NoWaitWindow Wait;
  // Optional so that TearDown can end the override at a chosen moment, and so that a test can put
  // another folder in its place with a second emplace.
  std::optional<test::ScopedEnv> Data;
  std::unique_ptr<QWidget> Host;
  TDockedOverview* Overview = nullptr;
  TMeasCustomizedModeFrame* Frame = nullptr;
  std::vector<std::string> Prompts;
  // Answers each prompt with OK and records its text, so no message box holds up a test. It is
  // declared after Prompts, which therefore exists before the handler can be called and is
  // destroyed after it.
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return ModalResultOf(mbOK);
  }};
};

// The rows build on each other: a read shows what an earlier row wrote, as with the image size
// that goes from 256 to 128. Two kinds of limit show up. Image size and scan speed refuse a bad
// value, while the counts and the time accept it and read back a permitted one: 0 frames become 1,
// a time of 0 becomes 0.1 and 5 photons become 100000.
TEST_F(DVVESKModule, CallsAnswerAsTheTableSays) {
  Connect();
  // Expected answers are compared as Python writes them, hence the single quotes inside the
  // string. That also lets it be placed inside the text of a tuple, as in the last row.
  const std::string wrong = "'Error: Wrong parameters in function call'";
  CheckCalls(
      "import orvel_dvvesk as v",
      {
          {"v.get_version(1, 2)", "'1.0'"},
          {"v.get_veskaron_version()", "'2.1.0.9077'"},
          {"v.start_meas('Image')", "'Measurement type \"Image\" not supported.'"},
          {"v.start_meas(3)", "'Not possible to parse measurement type.'"},
          {"v.stop_meas()", "''"},
          {"v.meas_status()", "False"},
          {"v.get_scan_range('left')", "('Parameter not implemented.', None)"},
          {"v.set_scan_range('MinX', 0.0)", "'Parameter not implemented.'"},
          {"v.set_scan_range('Left')", wrong},
          {"v.get_scan_property('Img', 'ImageSize')", "('', (256, 256))"},
          {"v.set_scan_property('Img', 'ImageSize', (4097, 100))", "'Value out of allowed range.'"},
          {"v.set_scan_property('Img', 'ImageSize', (9, 9))", "'Value out of allowed range.'"},
          {"v.set_scan_property('Img', 'ImageSize', [128, 128])", wrong},
          {"v.set_scan_property('Img', 'ImageSize', (128, 128))", "''"},
          {"v.get_scan_property('Img', 'ImageSize')", "('', (128, 128))"},
          {"v.set_scan_property('Img', 'NumFrames', 0)", "''"},
          {"v.get_scan_property('Img', 'NumFrames')", "('', 1)"},
          {"v.set_scan_property('Img', 'MeasTime', 0)", "''"},
          {"v.get_scan_property('Img', 'MeasTime')", "('', 0.1)"},
          {"v.set_scan_property('Img', 'StopOnNumFrames', True)", "''"},
          {"v.get_scan_property('Img', 'StopOnNumFrames')", "('', True)"},
          {"v.set_scan_property('Point', 'NumPhotons', 5)", "''"},
          {"v.get_scan_property('Point', 'NumPhotons')", "('', 100000)"},
          {"v.set_scan_property('Img', 'ScanSpeed', -1)", "'Value out of allowed range.'"},
          // Each failure has its own reason, never a message left over from an earlier call.
          {"v.set_scan_property('Img', 'NumFrames', 'many')",
           "'Value of property \"NumFrames\" has the wrong type.'"},
          {"v.get_scan_property('Img', 'numframes')",
           "('Unknown property \"numframes\" of category \"Img\".', None)"},
          {"v.get_scan_property('Image', 'NumFrames')", "('Unknown category \"Image\".', None)"},
          {"v.get_analysis_names()", "('', [])"},
          {"v.get_analysis_types('FLIM', 'Curve')", "('No live analysis with this name exists.', None)"},
          {"v.get_analysis('FLIM', 'x', 'Curve')",
           "('No live analysis with this name and type exists.', None)"},
          {"v.set_write_wjf_file(1)", "''"},
          {"v.get_write_wjf_file()", "('', True)"},
          {"v.get_path_to_wjf()", "('Path to WJF empty.', '')"},
          {"v.get_elapsed_meas_time()", "('No TCSPC available.', 0.0)"},
          {"v.block_airy_adjustment('x')", wrong},
          {"v.load_user_setting('nothing stored')", "'Looking up user setting failed.'"},
          {"v.load_user_setting()", wrong},
          {"v.get_analysis_types('FLIM')", "(" + wrong + ", None)"},
      });
  // A refused start is logged once as an error, with the function's name in front of the message.
  // Stopping while nothing runs is no error and leaves no entry.
  EXPECT_EQ(LogCount(psError, "DVVESK (start_meas): Measurement type \"Image\" not supported."), 1u);
  EXPECT_EQ(LogCount(psError, "DVVESK (stop_meas)"), 0u);
  // The values set by script must have reached the frame and its controls, not just a copy that
  // the module reads back.
  EXPECT_EQ(Frame->GetImageSize(), std::make_pair(128, 128));
  EXPECT_TRUE(Frame->Size128->isChecked());
  EXPECT_TRUE(Frame->UseFrameLimit->isChecked());
  // A series chosen in the settings window refuses every start, a point one included.
  Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(1);
  // Makes sure that item 1 really selects a series. With index 0 the refusal checked next would
  // say nothing about series.
  ASSERT_NE(Frame->ConfigWin()->GetCSMIdx(), 0);
  CheckCalls("import orvel_dvvesk as v", {{"v.start_meas('point')", "'Series measurement not supported.'"}});
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(0);
  // A name for the next measurement, and the empty one back to the default naming.
  TDragDefEditFrame& name = *Frame->ConfigWin()->NameEdit;
  // The default naming is a state of its own beside the text: a given name switches it off, and an
  // empty name switches it on again instead of being taken as a name.
  CheckCalls("import orvel_dvvesk as v", {{"v.set_next_measurement_name('Cells A')", "''"}});
  EXPECT_FALSE(name.UseDefault());
  EXPECT_EQ(name.Text().toStdString(), "Cells A");
  CheckCalls("import orvel_dvvesk as v", {{"v.set_next_measurement_name('')", "''"}});
  EXPECT_TRUE(name.UseDefault());
}

// The refused values are chosen to expose swapped axes: a top of 30 µm and a height of 50 µm would
// both fit the X range of -100 to 100, but not the Y range of -20 to 20. Width and height are tied
// by the aspect of 2, so a width of 30 gives a height of 15, and a height of 10 then gives a width
// of 20.
TEST_F(DVVESKModule, EachScanRangeEdgeIsHeldToItsOwnAxis) {
  Connect();
  // X runs -100 .. 100 µm, Y -20 .. 20 µm; the view is 20 x 10 µm at aspect 2.
  CheckCalls("import orvel_dvvesk as v",
             {
                 {"[round(v.get_scan_range(n)[1] * 1e6, 3) for n in ('MinX', 'MaxX', 'MinY', 'MaxY')]",
                  "[-100.0, 100.0, -20.0, 20.0]"},
                 {"v.set_scan_range('Top', 30e-6)", "'Value out of allowed range.'"},
                 {"v.set_scan_range('Height', 50e-6)", "'Value out of allowed range.'"},
                 {"v.set_scan_range('Left', 150e-6)", "'Value out of allowed range.'"},
                 {"v.set_scan_range('Top', -15e-6)", "''"},
                 {"v.set_scan_range('Left', -40e-6)", "''"},
                 {"v.set_scan_range('Width', 30e-6)", "''"},
                 {"[round(v.get_scan_range(n)[1] * 1e6, 3) for n in ('Left', 'Top', 'Width', 'Height')]",
                  "[-40.0, -15.0, 30.0, 15.0]"},
                 {"v.set_scan_range('Height', 10e-6)", "''"},
                 {"round(v.get_scan_range('Width')[1] * 1e6, 3)", "20.0"},
             });
  // The last two writes changed the size, yet the left and top edges stay where the script put
  // them: resizing keeps the top left corner fixed. The tolerance of 1e-9 m, a thousandth of a µm,
  // absorbs float rounding.
  const TMapRect view = Overview->ViewRect();
  EXPECT_NEAR(view.Left, -40 * um, 1e-9);
  EXPECT_NEAR(view.Top, -15 * um, 1e-9);
  // A read of the view's edges switches the live display back to the map; the limits do not.
  Overview->SetOverviewMode(omLiveView);
  // MinX is one of the map's limits, so reading it must leave the live view on. Left belongs to
  // the view, and its read below switches the mode.
  Run("import orvel_dvvesk as v\nv.get_scan_range('MinX')");
  EXPECT_EQ(Overview->OverviewMode(), omLiveView);
  Run("import orvel_dvvesk as v\nv.get_scan_range('Left')");
  EXPECT_EQ(Overview->OverviewMode(), omDisplay);
}

// Two points are set first, then six lists are refused, several of them only at a later item. The
// read after them still gives the first two points, so a list is checked to its end before it
// replaces anything. In the first refusal a y of 30 µm at index 3 fails, although the three points
// before it are valid. The selected point after setting a list is its last one.
TEST_F(DVVESKModule, APointListIsTakenWholeOrNotAtAll) {
  Connect();
  CheckCalls(
      "import orvel_dvvesk as v\nP = 'Point'",
      {
          {"v.set_scan_property(P, 'PointList', [(1e-6, 2e-6), (3e-6, 4e-6)])", "''"},
          {"v.set_scan_property(P, 'PointList', [(0.0, 0.0), (1e-6, 1e-6), (2e-6, 2e-6), (3e-6, 30e-6)])",
           "'Y coordinate out of range for index 3'"},
          {"v.set_scan_property(P, 'PointList', [(0.0, 0.0), (200e-6, 0.0)])",
           "'X coordinate out of range for index 1'"},
          {"v.set_scan_property(P, 'PointList', [(0.0, 0.0), [1.0, 1.0]])", "'Expected a python tuple.'"},
          {"v.set_scan_property(P, 'PointList', [(0.0,)])", "'Tuple expected to have at least two items.'"},
          {"v.set_scan_property(P, 'PointList', [(0.0, 0.0, 0.0)])",
           "'Expected floats as point coordinates.'"},
          {"v.set_scan_property(P, 'PointList', (0.0, 0.0))", "'Expected a python list.'"},
          {"[tuple(round(c * 1e6, 3) for c in p) for p in v.get_scan_property(P, 'PointList')[1]]",
           "[(1.0, 2.0), (3.0, 4.0)]"},
          {"round(v.get_scan_property(P, 'SelectedPoint')[1][0] * 1e6, 3)", "3.0"},
          {"v.set_scan_property(P, 'PointList', [])", "''"},
          {"v.get_scan_property(P, 'SelectedPoint')", "('No point selected.', (nan, nan))"},
          {"v.set_scan_property(P, 'SelectedPoint', (5e-6, 6e-6))", "''"},
          {"v.set_scan_property(P, 'SelectedPoint', (5e-6, 60e-6))", "'Y coordinate out of range.'"},
      });
  // With the list emptied, setting the selected point created one. The refused (5, 60) after it
  // neither moved that point nor added a second. The assert also guards the indexing below.
  ASSERT_EQ(Points().size(), 1u);
  EXPECT_NEAR(Points()[0].first, 5 * um, 1e-9);
  EXPECT_NEAR(Points()[0].second, 6 * um, 1e-9);
}

// Without an active customized-mode frame each call keeps the shape of its normal answer. Calls
// that return a message give the refusal alone, and calls that return a pair add a filler: nan for
// a number, False for a flag, None for a list. meas_status has no place for a message and answers
// plain False.
TEST_F(DVVESKModule, AnotherFrameShownRefusesEveryCall) {
  Connect();
  SetActiveMeasFrame(nullptr);
  const std::string refusal = "Active measurement application is not \"Customized Mode\".";
  // Python writes a string that holds double quotes but no single ones in single quotes and
  // without escapes, so wrapping the text is enough.
  const std::string r = "'" + refusal + "'";
  CheckCalls("import orvel_dvvesk as v",
             {
                 {"v.get_version()", r},
                 {"v.get_veskaron_version()", r},
                 {"v.start_meas('point')", r},
                 {"v.stop_meas()", r},
                 {"v.meas_status()", "False"},
                 {"v.get_scan_range('MinX')", "('" + refusal + "', nan)"},
                 {"v.set_scan_range('Left', 0.0)", r},
                 // A read of the point list names its refusal instead of answering an empty message.
                 {"v.get_scan_property('Point', 'PointList')", "('" + refusal + "', None)"},
                 {"v.set_scan_property('Point', 'PointList', [])", r},
                 {"v.get_write_wjf_file()", "('" + refusal + "', False)"},
                 {"v.set_next_measurement_name('x')", r},
                 {"v.run_vesk_finder()", r},
                 {"v.get_analysis_names()", "('" + refusal + "', None)"},
             });
}

TEST_F(DVVESKModule, TheFinderAnswersWhyItSelectedNothing) {
  Connect();
  // The frame asked to log instead of showing: no message box, and the flag is down again.
  CheckCalls(
      "import orvel_dvvesk as v",
      {
          {"v.run_vesk_finder()", "'No image to select points in, perform an image measurement first.'"},
      });
  // The Answers handler would have recorded any prompt, so an empty list shows that the failure
  // went to the log and not to a message box.
  EXPECT_TRUE(Prompts.empty());
  EXPECT_FALSE(Frame->StartedExternally());
  EXPECT_EQ(LogCount(psError, "DVVESK (run_vesk_finder): No image to select points in"), 1u);
}

TEST_F(DVVESKModule, TheAiryBlockEndsWithEveryRun) {
  // The airy flag lives in this object's system, so it must exist before the scripts run. It is
  // freed at the end of the test because the fixture does not know of it.
  InitDVAI();
  ASSERT_NE(DVAI(), nullptr);
  Connect();
  TSystem& system = DVAI()->System();
  // The first pass lets the script finish normally, the second appends a raise, so the block has
  // to be lifted on both ways out of a run.
  for (const std::string& end : {std::string(), std::string("raise RuntimeError('failed')\n")}) {
    SCOPED_TRACE(end.empty() ? "run ends well" : "run fails");
    // From the command line the block stays: only a script run ends it.
    Py4DV().RunCmd("import orvel_dvvesk as v; v.block_airy_adjustment(1)");
    // Checked while the flag is still up from the command line. It shows that the call does set
    // the block, so the false after the run comes from the run's end and not from a call without
    // effect.
    EXPECT_TRUE(system.BlockAiryAdjustment());
    Run("import orvel_dvvesk as v\nv.block_airy_adjustment(1)\n" + end);
    EXPECT_FALSE(system.BlockAiryAdjustment());
  }
  FreeDVAI();
}

TEST_F(DVVESKModule, TheWelcomeScriptOpensOnConnect) {
  // Set before Connect, which is the step that opens the script in the editor.
  Editor->WelcomeScript = DefaultWelcomeScript();
  const std::string& text = Editor->WelcomeScript;
  EXPECT_EQ(text.size(), 595u);
  size_t breaks = 0;
  // Steps over both characters of each break found, so every CR LF pair counts once.
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++breaks;
  EXPECT_EQ(breaks, 26u);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  Connect();
  const TScript* s = Editor->ScriptList().GetScriptSelected();
  ASSERT_NE(s, nullptr);
  // 26 breaks with none at the end of the text separate 27 lines. A trailing break, ruled out
  // above, would blur that relation.
  EXPECT_EQ(s->Lines().size(), 27u);
  EXPECT_EQ(s->Lines()[1], "# Veskaron Welcome Script");
  EXPECT_TRUE(s->FullFileName().empty()) << "never saved";
}

// What a user sees first: the unsaved welcome script runs as it stands with the packages that
// ship beside the program, its output shows, and the command line takes statements.
TEST_F(DVVESKModule, TheWelcomeScriptRunsAsItStandsAndTheCommandLineTakesStatements) {
  // Replaces the packages folder before Connect, so that the imports find the packages shipped
  // with the program and not the fixture's empty data folder.
  VeskPy().PackagesFolder = std::filesystem::path(VSK_BIN_DIR) / "Scripts";
  Editor->WelcomeScript = DefaultWelcomeScript();
  Connect();
  const QString version = QString::fromLatin1(kSoftwareVersion);
  // Clicks the real button as a user would. The output is then fetched with RefreshOutput before
  // the memo is read, since nothing else here brings it up to date.
  QTest::mouseClick(Editor->btn_RunScript, Qt::LeftButton);
  Editor->RefreshOutput();
  const QString out = Editor->Memo1->toPlainText();
  EXPECT_TRUE(out.endsWith("\nVeskaron SW version: " + version)) << out.toStdString();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Prompts.empty()) << Prompts.front();
  // The packages of the commented-out imports ship too; their modules come with the device lists,
  // which this editor lacks.
  for (const char* p : {"dvdc", "dvvosk", "dvcam", "zadiru"})
    EXPECT_TRUE(std::filesystem::is_regular_file(VeskPy().PackagesFolder / (std::string(p) + ".py"))) << p;
  for (const char* p : {"dvvesk", "dvtool"}) {
    // Types the statement and sends it with Return. For dvtool the line printed is "dvtool
    // dvtool": the literal name, then the name the imported module gives itself.
    QTest::keyClicks(Editor->edt_PyCmd, QString("import %1; print('%1', %1.__name__)").arg(p));
    QTest::keyClick(Editor->edt_PyCmd, Qt::Key_Return);
    Editor->RefreshOutput();
    EXPECT_TRUE(Editor->Memo1->toPlainText().endsWith(QString("\n%1 %1").arg(p)))
        << Editor->Memo1->toPlainText().toStdString();
  }
  QTest::keyClicks(Editor->edt_PyCmd, "import dvtool as dvt; print('tool', dvt.get_version())");
  QTest::keyClick(Editor->edt_PyCmd, Qt::Key_Return);
  Editor->RefreshOutput();
  EXPECT_TRUE(Editor->Memo1->toPlainText().endsWith("\ntool 1.0"))
      << Editor->Memo1->toPlainText().toStdString();
  // Saves a picture of the editor when the variable names a folder. Nothing is checked here, and a
  // normal run skips it.
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    Editor->grab().save(QString(folder) + "/WelcomeScriptRun.png");
}

TEST_F(DVVESKModule, ScriptPackagesComeFromTheDataFoldersScriptsNotTheWorkingFolder) {
  // A data folder whose name holds a quote and a backslash must still name itself exactly.
  const auto data = T / "it's \\ data";
  // Takes the place of the fixture's data folder. The cache has to be dropped again, or the folder
  // looked up during SetUp would still be used when Connect sets up the script packages.
  Data.emplace("VESKARON_DATA", data.c_str());
  ClearDataFolderCache();
  test::WriteText(data / "Scripts" / "dvvesk.py", "class measurement:\n    version = 'from data'\n");
  const auto cwd = T / "cwd";
  test::WriteText(cwd / "Scripts" / "planted.py", "print('planted ran')\n");
  const auto before = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is changed before Connect, so that a
  // Scripts folder in it could be picked up at connection as well as at import, and it is put back
  // before the checks.
  std::filesystem::current_path(cwd);
  Connect();
  // The planted package exists only under the working folder, so its import must fail. The script
  // catches the error and prints a line, which keeps a failed import apart from a script that
  // stopped early.
  const QStringList out =
      Run("import dvvesk\nprint('version', dvvesk.measurement.version)\n"
          "try:\n    import planted\nexcept ImportError:\n    print('planted not found')\n");
  std::filesystem::current_path(before);
  EXPECT_TRUE(out.contains("version from data")) << out.join('\n').toStdString();
  EXPECT_TRUE(out.contains("planted not found")) << out.join('\n').toStdString();
}

// The devices report busy for the whole test, so the wait can end in two ways only: at its time
// limit or by Abort. Each pass sets up one of them and keeps the other out of reach, with a limit
// of 200 ms in the first and of 60 s in the second.
TEST_F(DVVESKModule, TheBusyWaitEndsAtItsLimitAndOnAbort) {
  Connect();
  VeskPy().IsDevBusy = [] { return true; };
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "at the limit");
    Log.clear();
    VeskPy().BusyWaitLimitMs = abort ? 60000 : 200;
    bool ended = false;
    // The timer fires while gui_sleep runs the message loop, so the busy wait is nested inside the
    // script's sleep. The inner timer, started just before the wait, can click Abort only if the
    // wait handles events itself. The lambdas hold references to locals of this pass, so Run has
    // to outlast them.
    QTimer::singleShot(50, [&] {
      if (abort) QTimer::singleShot(100, [&] { QTest::mouseClick(Editor->btn_Abort, Qt::LeftButton); });
      VeskPy().WaitForBusyDevices(nullptr);
      ended = true;
    });
    // At the limit, the wait takes about 50 to 250 ms of a 1000 ms sleep, so the script goes on
    // and prints. On abort the sleep of 30 s is cut short together with the wait, and the print is
    // not reached.
    const QStringList out = Run("import orvel_dvtool as t\nt.gui_sleep(30000 if " +
                                std::string(abort ? "True" : "False") + " else 1000)\nprint('slept')\n");
    EXPECT_TRUE(ended);
    // Reaching the limit is worth one warning. An abort is the user's wish and leaves none.
    EXPECT_EQ(LogCount(psWarn, "DVVESK (WaitForBusyDevices)"), abort ? 0u : 1u);
    EXPECT_EQ(out.contains("slept"), !abort) << out.join('\n').toStdString();
  }
  // Removes the stub that reports busy, so that the disconnect in TearDown does not meet it.
  VeskPy().IsDevBusy = nullptr;
}

TEST_F(DVVESKModule, CurvesBecomeDictionariesAndAMisfitCurveGivesItsReason) {
  Connect();
  const TPythonApi& api = *Py4DV().Api();
  TCurveData4PyTCSPC curve;
  curve.Name = "Det1";
  curve.DataX = {1, 2, 3};
  curve.DataY = {4, 5, 6};
  curve.FitNames = {"fit"};
  curve.FitsX = {{0.5f, 1.5f}};
  curve.FitsY = {{1.0f, 2.0f}};
  curve.IRF = {{0.25f, 0.75f}};
  std::string error;
  // Puts a converted curve into __main__ under a name the checked expressions can use.
  // PyDict_SetItemString takes a reference of its own, so the one received from the conversion is
  // released here. The assert leaves only the lambda, not the test.
  const auto publish = [&](const char* Name, PyObject* Value) {
    ASSERT_NE(Value, nullptr) << error;
    api.PyDict_SetItemString(api.PyModule_GetDict(api.PyImport_AddModule("__main__")), Name, Value);
    api.Py_DecRef(Value);
  };
  publish("d", AnalysisCurveToPy(api, curve, true, error));
  // The same curve passed as its base type and without the TCSPC flag: the dictionary must then
  // lack the IRF keys.
  publish("plain", AnalysisCurveToPy(api, static_cast<TCurveData4Py&>(curve), false, error));
  // The IRF brings y values only. Its time axis is the fits' own list, the same Python object and
  // not an equal copy, which is why the row compares with "is".
  CheckCalls("", {
                     {"d['irf_x'] is d['fits_x']", "True"},
                     {"d['irf_y']", "[[0.25, 0.75]]"},
                     {"sorted(d)",
                      "['axis_title_x', 'axis_title_y', 'data_x', 'data_y', 'fit_names', 'fits_x', 'fits_y', "
                      "'irf_x', 'irf_y', 'name', 'unit_x', 'unit_y']"},
                     {"'irf_x' in plain or 'data_delta_y' in plain", "False"},
                 });
  // A fit shorter than the first one's time axis does not fit: the reason without the trace.
  curve.FitsY = {{1.0f}};
  Log.clear();
  // One y value against the two times in FitsX makes the conversion fail. It returns null and puts
  // the reason into error, where a caller can show it as a single line.
  EXPECT_EQ(AnalysisCurveToPy(api, curve, true, error), nullptr);
  EXPECT_EQ(error.rfind("GetAnalysisCurve raised exception: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The failure is logged in two parts: the reason as an error, the stack trace at debug level.
  EXPECT_EQ(LogCount(psError, "GetAnalysisCurve raised exception: "), 1u);
  EXPECT_EQ(LogCount(psDebug, "GetAnalysisCurve stack trace:"), 1u);
  // The Python exception must have been cleared on the way out. One left pending would surface in
  // some later, unrelated call into the interpreter.
  EXPECT_EQ(api.PyErr_Occurred(), nullptr);
}

}  // namespace
}  // namespace vsk
