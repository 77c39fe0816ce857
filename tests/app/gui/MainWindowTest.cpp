// The main window on the offscreen platform: the launcher opens the measurement types, a running
// measurement keeps the frame and the page, device-control errors and alarms reach the help
// feed, a companion's saved analysis joins its catalog, and the device-switch dialog lists the
// simulated units.

#include "app/gui/MainWindow.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/ListToDo.h"
#include "app/CompanionChannel.h"
#include "app/CompanionProtocol.h"
#include "app/MainWindowRules.h"
#include "app/gui/Cockpit.h"
#include "app/gui/LowerPanel.h"
#include "app/gui/NavigationPageControl.h"
#include "app/gui/SampleStageAlignWin.h"
#include "app/gui/TitlePage.h"
#include "app/gui/UserSettingsDialogs.h"
#include "calibration/gui/CamCalibWin.h"
#include "calibration/gui/ISMFineAlignDlg.h"
#include "calibration/gui/OffsetToolFrm.h"
#include "calibration/gui/TovaselCalibWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRTCSPCResult.h"
#include "devices/ScannerHelper.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorScanner.h"
#include "fitting/gui/GPUEditor.h"
#include "foundation/HelpFeed.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/ExportDialog.h"
#include "help/TransientMessages.h"
#include "help/HelpTopics.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpViewer.h"
#include "instrument/gui/BadMeasWindow.h"
#include "instrument/gui/SampleStageCenterPointForm.h"
#include "instrument/startup/BootUp.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/FindSampleWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewPanel.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/ControlPad.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/gui/ChromoForm.h"

#include <QStandardItemModel>
#include <QTabBar>
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/app/ShellTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

class TNoPad : public IGamePadSource {
 public:
  bool Open() override { return false; }
  bool Read(TJoyReading&) override { return false; }
};

// Collects what the main feed receives.
class TFeedLog : public IHelpFeedReceiver {
 public:
  TFeedLog() { RegisterHelpFeedReceiver(this); }
  ~TFeedLog() override { UnregisterHelpFeedReceiver(this); }
  std::string Feed() const override { return "MAIN"; }
  void SetStatus(TStatus status) override {
    std::lock_guard lock(FLock);
    Lights.push_back(status);
  }
  void SetHasWarnings(bool) override {}
  void SetStatusMessage(const std::string&) override {}
  void PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text, float seconds,
                            std::span<const int32_t>) override {
    std::lock_guard lock(FLock);
    Messages.push_back({type, id, text, seconds});
  }
  struct TMsg {
    THelpMessageType Type;
    int32_t Id;
    std::string Text;
    float Seconds;
  };
  std::mutex FLock;
  std::vector<TStatus> Lights;
  std::vector<TMsg> Messages;
};

// A measurement frame whose measurement the test starts and stops.
class TTestFrame : public TMeasBaseFrame {
 public:
  using TMeasBaseFrame::TMeasBaseFrame;
  std::string ClassName() const override { return "TMeasFLIMFrame"; }
  bool IsMeasurementRunning() const override { return Running; }
  bool LoadUserSettings(TUserSetting*) override {
    ++Loaded;
    return true;
  }
  bool HasX2Menu() const override { return X2; }
  void ExternalButtonClick(TExtButtonID Button) override { Buttons.push_back(Button); }
  // A start's device work under way on the run worker, with a stop asked meanwhile.
  void StartUnderWayWithStopAsked(bool On) {
    FRunStarting = On;
    FStopAskedDuringStart = On;
  }
  bool Running = false;
  bool X2 = true;
  int Loaded = 0;
  std::vector<TExtButtonID> Buttons;
};

// A pad that counts the dispatcher's reads.
class TCountingPad : public IGamePadSource {
 public:
  explicit TCountingPad(std::atomic<int>& reads) : FReads(reads) {}
  bool Open() override { return true; }
  bool Read(TJoyReading&) override {
    ++FReads;
    return true;
  }

 private:
  std::atomic<int>& FReads;
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    SetAnalysisOnly(false);
    OnCurrentMeasurementRunning = nullptr;
    Create(false);
  }
  void TearDown() override {
    UserSettings().Clear();
    Window.reset();
    GuiSettings.reset();
    delete &USIconEditWin();  // the program's forms have no parent
    delete &SettingsListWin();
    for (const char* name :
         {"TMeasFLIMFrame", "TMeasLTFRETFrame", "TMeasFRETImgFrame", "TMeasAnisotropyFrame", "TMeasISMFrame",
          "TMeasSingleMolFrame", "TMeasFRAPFrame", "TMeasFCSFrame", "TMeasFCSInCellsFrame",
          "TMeasFRETBurstFrame", "TMeasCustomizedModeFrame"})
      UnregisterMeasFrameClass(name);
    OnCurrentMeasurementRunning = nullptr;
    SetAnalysisOnly(false);
    ClearDataFolderCache();
  }
  void Create(bool analysisOnly, bool prodMode = false, std::unique_ptr<IGamePadSource> pad = {}) {
    Window.reset();
    Boots = 0;
    TMainGUIOptions options;
    options.AnalysisOnly = analysisOnly;
    options.ProdMode = prodMode;
    options.GamePadSource = pad ? std::move(pad) : std::make_unique<TNoPad>();
    options.StartWarning = StartWarning;
    Window = std::make_unique<TMainGUI>(std::move(options));
    Window->FStartBootUpThread = [this] { ++Boots; };
    Window->FShowMessage = [this](const std::string& text) { Shown.push_back(text); };
    Window->FProgramFolder = Temp.Path();
    Window->resize(1400, 900);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Boots == 1; }, 600000));
    Window->DoAfterBootup();
  }
  TNavigationPageControl& Nav() { return *Window->NavigationPageControl(); }
  // The program's user settings in this test's own folder, never the working folder.
  void LoadUserSettingsInTemp() {
    GuiSettings = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
    UserSettings().LoadUserSettings(GuiSettings.get(), (Temp.Path() / "UserSettings").string());
  }
  // The centre of the active page's click rectangle with that tag and kind.
  QPoint Centre(int32_t tag, bool titleEntry) {
    const TClickRects& rects = Nav().ActivePage()->ClickRects();
    for (int32_t i = 0; i < rects.Count(); ++i)
      if (rects[i]->Tag == tag && rects[i]->IsTitleEntry == titleEntry) {
        const TNavRect& r = rects[i]->Rect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      }
    ADD_FAILURE() << "no click rectangle with tag " << tag;
    return {};
  }
  void Click(QPoint p) {
    QTest::mouseMove(&Nav(), p);
    QTest::mouseClick(&Nav(), Qt::LeftButton, {}, p);
    QCoreApplication::processEvents();
  }
  // A launcher item, from the start page.
  void Launch(int32_t type) {
    Nav().SetPageIndex(0);
    Click(Centre(type, true));
  }

  TempFolder Temp;
  ScopedEnv FData{"VESKARON_DATA", Temp.Path().c_str()};
  std::unique_ptr<TMainGUI> Window;
  std::vector<std::string> Shown;
  std::string StartWarning;
  std::unique_ptr<TSettingsManager> GuiSettings;
  int Boots = 0;
};

TEST_F(MainWindow, StartsWithTheLauncherAndItsElevenTypes) {
  EXPECT_EQ(Window->windowTitle(), "Veskaron Software");
  EXPECT_TRUE(Nav().isVisible());
  EXPECT_TRUE(Nav().isEnabled());
  ASSERT_EQ(Nav().GetNavigationPageCount(), 4);
  EXPECT_EQ(Nav().PageIndex(), 0);
  EXPECT_EQ(Nav().Page(0)->Title(), "Applications");
  // No type chosen yet: no placeholder in brackets.
  EXPECT_EQ(Nav().Page(1)->Title(), "Configuration for Application");
  EXPECT_EQ(Nav().Page(2)->Title(), "Overview");
  TTitlePage* start = Window->StartPage();
  ASSERT_EQ(start->GetNumColumns(), 4);
  EXPECT_EQ(start->GetColumns(0)->Caption(), "Single Molecule Detection");
  EXPECT_EQ(start->GetColumns(3)->Caption(), "User Defined");
  int32_t items = 0;
  for (int32_t c = 0; c < 4; ++c) items += start->GetColumns(c)->GetCount();
  EXPECT_EQ(items, kMeasTypeCount);
  EXPECT_EQ(start->GetColumns(3)->Item(0).Caption, "Customized Mode");
  EXPECT_EQ(Window->MeasCentral().CbxNames.size(), 11u);
  EXPECT_EQ(Window->MeasCentral().CbxNames[2].first, "FCS in vitro");
}

// The best contrast of any pixel of a widget's grab against the ground at its top-left corner:
// that of the glyphs' cores.
double BestContrast(QWidget& widget) {
  const QImage shot = widget.grab().toImage();
  const QColor ground = shot.pixelColor(1, 1);
  double best = 1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      best = std::max(
          best, ContrastRatio(c.red(), c.green(), c.blue(), ground.red(), ground.green(), ground.blue()));
    }
  return best;
}

// At 1280 × 800 the block diagram (1130 × 640 and more) no longer fits above the lower panel:
// the page scrolls to its end instead of cutting it off.
TEST_F(MainWindow, TheConfigurationPageScrollsToTheEndOfALargeDiagram) {
  Window->setGeometry(0, 0, 1280, 800);
  Nav().SetPageIndex(1);
  // What the diagram's factory makes: a widget of its own size placed at the top left.
  auto* diagram = new QWidget(Window->BlockDiagramHost());
  diagram->setAutoFillBackground(true);
  QPalette palette = diagram->palette();
  palette.setColor(QPalette::Window, Qt::red);
  diagram->setPalette(palette);
  diagram->setGeometry(0, 0, 1130, 900);
  auto* end = new QWidget(diagram);
  end->setAutoFillBackground(true);
  palette.setColor(QPalette::Window, Qt::blue);
  end->setPalette(palette);
  end->setGeometry(0, 880, 1130, 20);
  diagram->show();
  QTest::qWait(20);
  auto* scroll = Window->findChild<QScrollArea*>("BlockDiagramScroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  const QImage shot = Window->grab().toImage();
  // The diagram's last rows sit just above the lower panel.
  const int lowerTop = Window->LowerPanel()->mapTo(Window.get(), QPoint(0, 0)).y();
  EXPECT_EQ(shot.pixelColor(500, lowerTop - 5), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(500, lowerTop - 30), QColor(Qt::red));
}

// The controls under Root that a user cannot reach in Window on that screen: each visible
// button, box, edit, slider, label or other leaf widget, scrolled into view when Root scrolls,
// must lie inside the screen, and a click at its centre and near each corner must land on it (no
// other widget covers it, no parent clips it); a caption shows its whole text.
std::vector<std::string> UnreachableControls(QWidget& Window, QWidget& Root, const QRect& Screen,
                                             QScrollArea* Scroll = nullptr) {
  std::vector<std::string> faults;
  for (QWidget* w : Root.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || w->isWindow()) continue;
    bool leaf = true;
    for (QObject* child : w->children())
      if (auto* c = qobject_cast<QWidget*>(child); c != nullptr && c->isVisible() && !c->isWindow())
        leaf = false;
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLabel*>(w);
    if (!leaf && !control) continue;
    if (Scroll != nullptr) {
      Scroll->ensureWidgetVisible(w, 0, 0);
      QCoreApplication::processEvents();
    }
    const QRect r(w->mapTo(&Window, QPoint(0, 0)), w->size());
    const QString name = QString("%1 '%2' %3,%4 %5x%6")
                             .arg(w->metaObject()->className(), w->objectName())
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height());
    if (!Screen.contains(r)) {
      faults.push_back(name.toStdString() + " outside the screen");
      continue;
    }
    // A caption or a button's text shows whole.
    QString text;
    bool wraps = false;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      wraps = label->wordWrap();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
    }
    // A push button's size hint is at least 80 pixels wide whatever its text: its text and
    // margins are what must fit.
    int needs = w->sizeHint().width();
    if (auto* push = qobject_cast<QPushButton*>(w);
        push != nullptr && !text.isEmpty() && push->icon().isNull())
      needs = push->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) +
              2 * (push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                   push->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push));
    if (!text.isEmpty() && !wraps && needs > w->width())
      faults.push_back(name.toStdString() + " clips its text '" + text.toStdString() + "' (needs " +
                       std::to_string(needs) + ")");
    const int dx = std::min(2, r.width() / 2), dy = std::min(2, r.height() / 2);
    for (const QPoint p : {r.center(), r.topLeft() + QPoint(dx, dy), r.topRight() + QPoint(-dx, dy),
                           r.bottomLeft() + QPoint(dx, -dy), r.bottomRight() + QPoint(-dx, -dy)}) {
      QWidget* hit = Window.childAt(p);
      if (hit == w || (hit != nullptr && w->isAncestorOf(hit))) continue;
      // A plain leaf under a sibling is the ground of a composite control (an edit's frame).
      if (!control && hit != nullptr && hit->parentWidget() == w->parentWidget()) continue;
      faults.push_back(
          name.toStdString() + " covered at " + std::to_string(p.x()) + "," + std::to_string(p.y()) + " by " +
          (hit != nullptr
               ? std::string(hit->metaObject()->className()) + " '" + hit->objectName().toStdString() + "'"
               : std::string("nothing")));
      break;
    }
  }
  return faults;
}

// The rectangles of Parent's shown children that Align docks, in Parent's coordinates: each lies
// inside Parent and none overlaps another.
std::vector<std::string> OverlappingBoxes(QWidget& Parent) {
  std::vector<std::string> faults;
  std::vector<QWidget*> boxes;
  for (QWidget* w : Parent.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisibleTo(&Parent) && GetAlign(w) != alNone && w->height() > 0) boxes.push_back(w);
  const auto name = [](const QWidget* w) {
    const QRect r = w->geometry();
    return QString("%1 '%2' %3,%4 %5x%6")
        .arg(w->metaObject()->className(), w->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
  };
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!Parent.rect().contains(boxes[i]->geometry()))
      faults.push_back(name(boxes[i]) + " outside " + Parent.objectName().toStdString());
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes[i]->geometry().intersects(boxes[j]->geometry()))
        faults.push_back(name(boxes[i]) + " overlaps " + name(boxes[j]));
  }
  return faults;
}

// A newcomer on a 1280 × 800 screen (and a larger one) reaches every control of every measurement
// type's page: the correlation channels of FCS and FRAP's bleaching box sat below the lower panel,
// and the lasers and detectors covered the user settings and the boxes below them. A column whose
// boxes are taller than the page scrolls; the FCS start column fits as it stands.
TEST_F(MainWindow, EveryControlOfTheMeasurementPagesIsReachableAt1280x800) {
  RegisterPointFrames();
  RegisterImagingFrames();
  RegisterCustomizedModeFrame();
  for (const QRect screen : {QRect(0, 0, 1280, 800), QRect(0, 0, 1920, 1080)}) {
    Window->setGeometry(screen);
    for (int32_t type = 0; type < kMeasTypeCount; ++type) {
      const TMeasTypeRow& row = MeasTypeTable()[static_cast<size_t>(type)];
      SCOPED_TRACE(row.FrameClass + std::string(" at ") + std::to_string(screen.width()));
      Launch(type);
      TMeasBaseFrame* frame = ActiveMeasFrame();
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->ClassName(), row.FrameClass);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return frame->isVisible() && frame->height() < screen.height() - 100; }, 600000));
      QCoreApplication::processEvents();
      ASSERT_NE(frame->MeasStartScroll, nullptr);
      if (type == 2) {
        EXPECT_EQ(frame->MeasStartScroll->verticalScrollBar()->maximum(), 0);
      }
      // The frame's columns side by side, and the boxes of each column one below the other.
      for (const std::string& fault : OverlappingBoxes(*frame)) ADD_FAILURE() << fault;
      for (QWidget* column : {frame->BaseSettingsPanel, frame->MeasStartPanel})
        for (auto* arranger : column->findChildren<TGroupBoxArranger*>(QString(), Qt::FindDirectChildrenOnly))
          for (const std::string& fault : OverlappingBoxes(*arranger)) ADD_FAILURE() << fault;
      for (const auto& [root, scroll] :
           {std::pair{frame->BaseSettingsPanel, frame->findChild<QScrollArea*>("ActionScroll")},
            std::pair{frame->MeasStartPanel, frame->MeasStartScroll}})
        for (const std::string& fault : UnreachableControls(*Window, *root, screen, scroll))
          ADD_FAILURE() << fault;
    }
  }
}

// The wheel scrolls the settings column on a small screen, also where the pointer passes over the
// measurement-type choice on the way: the choice changes only once the user has clicked into it.
TEST_F(MainWindow, TheWheelScrollsTheSettingsColumnOverItsChoices) {
  RegisterPointFrames();
  Window->setGeometry(0, 0, 1280, 800);
  Launch(2);
  TMeasBaseFrame* frame = ActiveMeasFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->isVisible() && frame->height() < 700; }, 600000));
  QCoreApplication::processEvents();
  auto* scroll = frame->findChild<QScrollArea*>("ActionScroll");
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const int type = frame->AppCbx->currentIndex();
  ASSERT_GT(frame->AppCbx->count(), 1);
  const auto wheel = [&](int steps) {
    const QPointF at = QPointF(frame->AppCbx->rect().center());
    QWheelEvent event(at, frame->AppCbx->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(frame->AppCbx, &event);
  };
  wheel(1);
  EXPECT_EQ(frame->AppCbx->currentIndex(), type);
  EXPECT_GT(bar->value(), 0);
  // Clicked into, the choice takes the wheel.
  frame->AppCbx->setFocus();
  wheel(1);
  EXPECT_NE(frame->AppCbx->currentIndex(), type);
}

TEST_F(MainWindow, TheConfigurationPageNamesTheTypeItIsFor) {
  Launch(4);
  EXPECT_EQ(Nav().Page(1)->Title(), "Configuration for Application [FLIM]");
  Launch(2);
  EXPECT_EQ(Nav().Page(1)->Title(), "Configuration for Application [FCS in vitro]");
}

// The stand-in of a measurement type not built yet is read on the overview's dark ground.
TEST_F(MainWindow, TheStandInOfAMissingTypeIsLegible) {
  Launch(4);
  TMeasBaseFrame* frame = ActiveMeasFrame();
  ASSERT_NE(frame, nullptr);
  QCoreApplication::processEvents();
  auto* note = frame->findChild<QLabel*>("UnavailableNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "FLIM: not available in this version");
  ASSERT_TRUE(note->isVisible());
  EXPECT_GE(BestContrast(*note), 4.5);
  // The note stands on its own light panel, which itself stands out from the page.
  const QImage page = Window->OverviewPage()->DisplayPanel()->grab().toImage();
  const QPoint corner = note->mapTo(Window->OverviewPage()->DisplayPanel(), QPoint(1, 1));
  EXPECT_EQ(page.pixelColor(corner), QColor(0xF0, 0xF0, 0xF0));
}

// The service menu's entry of the detector array's fine alignment shows its window modally.
TEST_F(MainWindow, TheFineAlignmentEntryShowsItsWindowModally) {
  Create(false, true);
  QString title;
  test::WhenModalShown([&](QWidget* modal) {
    title = modal->windowTitle();
    static_cast<QDialog*>(modal)->reject();
  });
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "GRX-23 Fine Alignment") a->trigger();
  EXPECT_EQ(title, "GRX-23 Fine Alignment");
  // The measurement frames' buttons reach the same window.
  title.clear();
  test::WhenModalShown([&](QWidget* modal) {
    title = modal->windowTitle();
    static_cast<QDialog*>(modal)->reject();
  });
  ShowFineAlignment("TMeasFCSFrame");
  EXPECT_EQ(title, "GRX-23 Fine Alignment");
  EXPECT_EQ(Window->findChildren<TISMFineAlignDlg*>().size(), 1);
}

// The offset tool's entry shows its one window, not modal; without a TCSPC unit it can only be read.
TEST_F(MainWindow, TheOffsetToolEntryShowsItsWindow) {
  Create(false, true);
  for (int i = 0; i < 2; ++i)
    for (QAction* a : Window->ServiceMenu()->actions())
      if (a->text() == "Offset tool") a->trigger();
  const QList<TOffsetToolFrm*> windows = Window->findChildren<TOffsetToolFrm*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_EQ(windows[0]->windowTitle(), "Offset Tool");
  EXPECT_EQ(windows[0]->MEM_HelperText->toPlainText(),
            "No TCSPC module found. The Offset Tool cannot be used.");
  EXPECT_FALSE(windows[0]->BTN_Control->isEnabled());
  windows[0]->hide();
}

// The service menu's developer entry opens the one kernel editor of the run, over the program's
// table.
TEST_F(MainWindow, ShowGPUEditorOpensTheKernelEditor) {
  Create(false, true);
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "Show GPU Editor") a->trigger();
  TGPU_Editor& editor = GPUEditor();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.windowTitle(), "GPU_Editor");
  FreeGPUEditor();
}

// The hidden status entry lists the export handlers in the to-do list window, shown modally.
TEST_F(MainWindow, TheExportStatusEntryOpensTheToDoList) {
  Create(false, true);
  bool shown = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* list = qobject_cast<TListToDo*>(modal);
    ASSERT_NE(list, nullptr);
    shown = true;
    EXPECT_EQ(list->windowTitle(), "ToDo List Export");
    EXPECT_EQ(list->List(), ListExportHandlers());
    EXPECT_EQ(list->Tree()->topLevelItem(0)->text(0), "TODO");
    list->accept();
  });
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "List Export Menu Implementation Status...") a->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Window->ListToDoWindow()->parent(), Window.get());
}

// The service menu's "ISM RA Vectors" runs the reassignment-vector manager modally; an
// instrument without a detection unit still opens it.
TEST_F(MainWindow, ISMRAVectorsRunsTheManager) {
  Create(false, true);
  QString shown;
  test::WhenModalShown([&](QWidget* modal) {
    shown = modal->windowTitle();
    qobject_cast<QDialog*>(modal)->reject();
  });
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "ISM RA Vectors") a->trigger();
  EXPECT_EQ(shown, "ISMCalibWin");
}

// The power calibration check's window, made once and shown again.
TEST_F(MainWindow, CheckPowerCalibAccuracyShowsTheChecksWindow) {
  Create(false, true);
  for (int i = 0; i < 2; ++i)
    for (QAction* a : Window->ServiceMenu()->actions())
      if (a->text() == "Check Power Calib Accuracy") a->trigger();
  QWidget* check = Window->CheckPowerDiode();
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isVisible());
  EXPECT_EQ(check->windowTitle(), "Check Power Calibration Accuracy");
}

// The polarisation calibration's window, made once and shown again.
TEST_F(MainWindow, ISMPolCalibrationShowsThePolarisationCalibration) {
  Create(false, true);
  for (int i = 0; i < 2; ++i)
    for (QAction* a : Window->ServiceMenu()->actions())
      if (a->text() == "ISM PolCalibration") a->trigger();
  QWidget* calib = Window->ISMAutoPolCalib();
  ASSERT_NE(calib, nullptr);
  EXPECT_TRUE(calib->isVisible());
  EXPECT_EQ(calib->windowTitle(), "Polarization Controller Calibration");
}

// The pulse-width calibration's window, made once; without a TCSPC unit it says so.
TEST_F(MainWindow, CalibFWHMShowsThePulseWidthCalibration) {
  Create(false, true);
  std::string said;
  test::WhenModalShown([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    said = box->text().toStdString();
    box->accept();
  });
  for (int i = 0; i < 2; ++i)
    for (QAction* a : Window->ServiceMenu()->actions())
      if (a->text() == "CalibFWHM") a->trigger();
  QWidget* calib = Window->CalibFWHM();
  ASSERT_NE(calib, nullptr);
  EXPECT_TRUE(calib->isVisible());
  EXPECT_EQ(calib->windowTitle(), "CalibFWHM");
  EXPECT_EQ(said, "TCSPC module not found");
}

// The camera and galvo calibrations' windows, each made once and shown again, as windows of
// their own.
template <class TWin>
void ExpectOneShownWindow(QWidget* Main, const char* Caption) {
  const QList<TWin*> windows = Main->findChildren<TWin*>();
  ASSERT_EQ(windows.size(), 1) << Caption;
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_TRUE(windows[0]->isWindow());
  EXPECT_EQ(windows[0]->windowTitle(), Caption);
}

TEST_F(MainWindow, TheCalibrationEntriesShowTheirOneWindows) {
  Create(false, true);
  for (int i = 0; i < 2; ++i)
    for (QAction* a : Window->ServiceMenu()->actions())
      if (a->text() == "Tovasel Calibration" || a->text() == "Camera Calibration") a->trigger();
  ExpectOneShownWindow<TTovaselCalibWin>(Window.get(), "Tovasel Calibration");
  ExpectOneShownWindow<TCamCalibWin>(Window.get(), "CameraCalibration");
}

struct TOpenFolderCase {
  const char* Name;
  int Kind;  // 0 missing, 1 empty, 2 with a file
  const char* Said;
};

class AnalysisOnlyOpen : public MainWindow, public ::testing::WithParamInterface<TOpenFolderCase> {};

// "-a -open <folder>": the data browser opens at the folder; a missing or empty one is said.
TEST_P(AnalysisOnlyOpen, OpensTheDataBrowserAndSaysWhatBecameOfTheFolder) {
  const std::filesystem::path folder = Temp.Path() / "open";
  if (GetParam().Kind > 0) std::filesystem::create_directories(folder);
  if (GetParam().Kind > 1) std::filesystem::create_directories(folder / "M1");
  TFeedLog feed;
  Window.reset();
  TMainGUIOptions options;
  options.AnalysisOnly = true;
  options.OpenFolder = folder.string();
  options.GamePadSource = std::make_unique<TNoPad>();
  Window = std::make_unique<TMainGUI>(std::move(options));
  Window->FStartBootUpThread = [] {};
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  Window->DoAfterBootup();
  ASSERT_EQ(BrowserWinList().size(), 1u);
  TShowOverViewWin* browser = BrowserWinList().front();
  EXPECT_TRUE(browser->isVisible());
  if (GetParam().Kind > 0) {
    EXPECT_EQ(browser->ShellTree->Path(), folder.string());
  }
  if (GetParam().Kind > 1) {
    EXPECT_EQ(browser->Contents->Model()->item(0, 0)->text(), "M1[Folder]");
  }
  {
    std::lock_guard lock(feed.FLock);
    const std::string said = GetParam().Said;
    if (said.empty()) {
      for (const auto& m : feed.Messages) EXPECT_EQ(m.Text.find("The folder"), std::string::npos) << m.Text;
    } else {
      ASSERT_FALSE(feed.Messages.empty());
      EXPECT_EQ(feed.Messages.back().Text, "The folder " + folder.string() + said);
    }
  }
  delete browser;
}

// The icon editor's second and third tabs show the pictures of the open data browsers and of the
// measurement entries of the open overviews.
TEST_F(MainWindow, TheIconEditorOffersThePicturesOfTheOpenBrowsersAndOverviews) {
  auto picture = [](int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
  };
  auto icon = [&](QColor c) {
    QIcon i;
    i.addPixmap(QPixmap::fromImage(picture(128, 128, c)));
    i.addPixmap(QPixmap::fromImage(picture(16, 16, Qt::white)));
    return i;
  };
  TShowOverViewWin browser;
  browser.VMRImages = {icon(Qt::red), icon(Qt::yellow)};
  browser.SearchImages = {icon(Qt::blue)};
  TOverviewPanel panel;
  auto measurement = std::make_unique<overview::TMeasEntry>();
  auto shown = std::make_unique<overview::TBitmapEntry>();
  shown->FullBitmap() = picture(200, 100, Qt::green);
  measurement->InitEntry(std::move(shown), "picture");
  measurement->SetItemIndex(0);
  panel.InternalAddMeasEntry(std::move(measurement));
  panel.InternalAddMeasEntry(std::make_unique<overview::TMeasEntry>());  // no picture: no button

  TUSIconEditWin& editor = USIconEditWin();
  auto colours = [&] {
    std::vector<QRgb> c;
    for (const TImageButton* b : editor.ListOfButtons()) c.push_back(b->Glyph().pixel(64, 64) & 0xFFFFFF);
    return c;
  };
  auto clickTab = [&](int index) {
    QTabBar* tabs = editor.ChooseImgType();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
  };
  TColor colour = 0;
  bool colourMode = true;
  QImage chosen;
  test::WhenModalShown([&](QWidget* dialog) {
    clickTab(1);
    EXPECT_EQ(colours(), (std::vector<QRgb>{0xFF0000, 0xFFFF00, 0x0000FF})) << "items first, then hits";
    clickTab(2);
    EXPECT_EQ(colours(), std::vector<QRgb>{0x00FF00});
    if (editor.ListOfButtons().empty())
      static_cast<QDialog*>(dialog)->reject();
    else
      QTest::mouseClick(editor.ListOfButtons().front(), Qt::LeftButton);
  });
  ASSERT_TRUE(editor.Execute(colour, colourMode, chosen));
  EXPECT_FALSE(colourMode);
  EXPECT_EQ(chosen.pixel(64, 64) & 0xFFFFFF, 0x00FF00u) << "the overview's picture became the icon";
}

// "Open Overview..." opens the overview of the chosen file's folder.
TEST_F(MainWindow, OpenOverviewOpensTheChosenWorkspace) {
  Create(false, true);
  const std::filesystem::path ws = Temp.Path() / "ws";
  std::filesystem::create_directories(ws);
  TMainGUI::OnChooseOverviewFile = [&] { return (ws / "Sample.Overview.dvov").string(); };
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "Open Overview...") a->trigger();
  TMainGUI::OnChooseOverviewFile = [] { return std::string(); };
  for (QAction* a : Window->ServiceMenu()->actions())
    if (a->text() == "Open Overview...") a->trigger();
  TMainGUI::OnChooseOverviewFile = nullptr;
  ASSERT_EQ(BrowserWinList().size(), 1u);
  TShowOverViewWin* browser = BrowserWinList().front();
  EXPECT_EQ(browser->PageIndex(), 2);
  EXPECT_EQ(browser->FPath, ws.string());
  delete browser;
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalysisOnlyOpen,
                         ::testing::Values(TOpenFolderCase{"Missing", 0, " does not exist."},
                                           TOpenFolderCase{"Empty", 1, " is empty."},
                                           TOpenFolderCase{"WithData", 2, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without instrument the launcher and the configuration page say what there is.
TEST_F(MainWindow, AnalysisOnlyModeSaysWhatIsAndIsNotAvailable) {
  Create(true);
  TFeedLog feed;
  Launch(4);
  {
    std::lock_guard lock(feed.FLock);
    ASSERT_FALSE(feed.Messages.empty());
    EXPECT_EQ(feed.Messages.back().Text, "Analysis-only mode: FLIM needs the instrument.");
  }
  Nav().SetPageIndex(1);
  QCoreApplication::processEvents();
  auto* note = Window->BlockDiagramHost()->findChild<QLabel*>("NoInstrumentNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_GE(BestContrast(*note), 4.5);
  // The start opened the data browser, which the note names as the way to stored data.
  EXPECT_FALSE(BrowserWinList().empty());
  EXPECT_TRUE(note->text().contains("stored data open in the data browser")) << note->text().toStdString();
  EXPECT_FALSE(note->text().contains("not available")) << note->text().toStdString();
}

// Opening the log folder without a program for it says where the folder is.
TEST_F(MainWindow, OpeningAFolderWithoutADesktopProgramSaysWhereItIs) {
  TFeedLog feed;
  const std::string folder = Temp.Path().string();
  Window->FDesktopOpener = (Temp.Path() / "no-such-opener").string();
  Window->OpenWithDesktop(folder, "The log folder");
  // An opener that runs but finds nothing to open the folder with.
  const std::filesystem::path failing = Temp.Path() / "failing-opener";
  std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  Window->FDesktopOpener = failing.string();
  Window->OpenWithDesktop(folder, "The log folder");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lock(feed.FLock);
        return feed.Messages.size() >= 2;
      },
      600000));
  std::lock_guard lock(feed.FLock);
  for (const auto& m : feed.Messages) {
    EXPECT_EQ(m.Text.rfind("The log folder could not be opened (", 0), 0u) << m.Text;
    EXPECT_NE(m.Text.find("): it is " + folder), std::string::npos) << m.Text;
  }
  EXPECT_NE(feed.Messages[1].Text.find("exit code 3"), std::string::npos) << feed.Messages[1].Text;
}

TEST_F(MainWindow, TheLauncherOpensEachTypeOnTheOverviewAndKeepsItsFrame) {
  std::vector<TMeasBaseFrame*> frames;
  for (int32_t type = 0; type < kMeasTypeCount; ++type) {
    Launch(type);
    TMeasBaseFrame* frame = ActiveMeasFrame();
    ASSERT_NE(frame, nullptr) << type;
    EXPECT_EQ(frame->ClassName(), MeasTypeTable()[static_cast<size_t>(type)].FrameClass);
    EXPECT_EQ(frame->IconTag(), type);
    EXPECT_EQ(Nav().PageIndex(), TMainGUI::kOverviewPageIdx);
    EXPECT_EQ(Nav().Page(2)->DisplayTitle(), MeasTypeTable()[static_cast<size_t>(type)].IconCaption);
    EXPECT_EQ(frame->parentWidget(), Window->OverviewPage()->DisplayPanel());
    frames.push_back(frame);
  }
  // The same type again: the same frame, not closed; its slot kept it.
  auto* flim = static_cast<TUnavailableMeasFrame*>(frames[4]);
  const int closed = flim->Closed();
  Launch(4);
  EXPECT_EQ(ActiveMeasFrame(), flim);
  EXPECT_EQ(flim->Closed(), closed);
  EXPECT_EQ(Window->MeasCentral().FMeasGUIs[4], flim);
  // Another type closes it and takes its place.
  Launch(2);
  EXPECT_EQ(flim->Closed(), closed + 1);
  EXPECT_EQ(ActiveMeasFrame(), frames[2]);
  // The switcher lets the old frame go from its idle call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return flim->parentWidget() != Window->OverviewPage()->DisplayPanel(); },
                              600000));
}

// A type whose frame class registers gets that frame in place of the placeholder: made on the
// first choice, kept for the next, with the overview docked in it and the pad's events of its
// context; the other types keep saying they are not available.
TEST_F(MainWindow, ARegisteredFrameTakesThePlaceOfThePlaceholder) {
  TTestFrame* test = nullptr;
  int made = 0;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&](QWidget* owner) {
    ++made;
    return test = new TTestFrame(owner);
  });
  Launch(4);
  ASSERT_EQ(ActiveMeasFrame(), test);
  ASSERT_TRUE(test->Constructed());
  EXPECT_EQ(test->MeasGUIName(), "FLIM");
  ASSERT_NE(test->ImgGUIHdr, nullptr);
  QWidget* overview = Window->findChild<QWidget*>("OverviewTopPanel");
  ASSERT_NE(overview, nullptr);
  EXPECT_EQ(overview->parentWidget(), test->OVSpace);
  EXPECT_EQ(test->AppCbx->currentText(), "FLIM");
  Launch(2);
  EXPECT_NE(dynamic_cast<TUnavailableMeasFrame*>(ActiveMeasFrame()), nullptr);
  // Two choices before the next idle open the last one, once.
  Window->MeasCentral().SetChooseType(2);
  Window->MeasCentral().SetChooseType(4);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window->MeasCentral().SwitchPending(); }, 600000));
  EXPECT_EQ(ActiveMeasFrame(), test);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(overview->parentWidget(), test->OVSpace);
}

// The built FRET and anisotropy frames take their types' places: each opened on the overview
// from the launcher and kept for the next choice, the fit icon shown only where the frame has the
// fit menu, and a switch refused while a measurement runs.
TEST_F(MainWindow, TheFRETAndAnisotropyTypesOpenTheirOwnFrames) {
  RegisterImagingFrames();
  struct TCase {
    int32_t Type;
    const char* FrameClass;
    bool FitIcon;
  };
  std::vector<TMeasBaseFrame*> frames;
  TControlPage* overview = Window->OverviewPage();
  for (const TCase& c : {TCase{5, "TMeasLTFRETFrame", true}, TCase{6, "TMeasFRETImgFrame", false},
                         TCase{7, "TMeasAnisotropyFrame", false}}) {
    SCOPED_TRACE(c.FrameClass);
    Launch(c.Type);
    TMeasBaseFrame* frame = ActiveMeasFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ClassName(), c.FrameClass);
    EXPECT_NE(dynamic_cast<TMeasImagingFrame*>(frame), nullptr);
    EXPECT_EQ(frame->parentWidget(), overview->DisplayPanel());
    EXPECT_EQ(overview->GetTitleIcons(1)->Hidden(), !c.FitIcon);
    frames.push_back(frame);
  }
  bool running = true;
  OnCurrentMeasurementRunning = [&running] { return running; };
  Window->ItemClickIndex(5, true);
  EXPECT_EQ(Shown.back(), "Measurement is running, stop measurement first to change GUI.");
  EXPECT_EQ(ActiveMeasFrame(), frames[2]);
  running = false;
  Launch(5);
  EXPECT_EQ(ActiveMeasFrame(), frames[0]) << "the frame made on the first choice";
  EXPECT_FALSE(overview->GetTitleIcons(1)->Hidden());
}

TEST_F(MainWindow, ARunningMeasurementKeepsTheFrameAndThePage) {
  TTestFrame* test = nullptr;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&test](QWidget* owner) { return test = new TTestFrame(owner); });
  Launch(4);
  ASSERT_EQ(ActiveMeasFrame(), test);
  bool running = true;
  OnCurrentMeasurementRunning = [&running] { return running; };
  Window->ItemClickIndex(2, true);
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"Measurement is running, stop measurement first to change GUI."}));
  EXPECT_EQ(ActiveMeasFrame(), test);
  // Leaving the overview is refused while the measurement runs, elsewhere it is not.
  EXPECT_FALSE(Window->PageChangeEvent(2, 0));
  EXPECT_TRUE(Window->PageChangeEvent(1, 0));
  running = false;
  test->Running = true;  // the frame's own measurement blocks every page
  EXPECT_FALSE(Window->PageChangeEvent(1, 0));
  Nav().SetPageIndex(2);
  const int page = Nav().PageIndex();
  EXPECT_FALSE(Nav().IsPageChangeAllowed(2, 0));
  EXPECT_EQ(Nav().PageIndex(), page);
  test->Running = false;
  EXPECT_TRUE(Nav().IsPageChangeAllowed(2, 0));
  // A start under way whose stop was asked has no running measurement yet, but it owns the run:
  // another frame's start would free it.
  test->StartUnderWayWithStopAsked(true);
  ASSERT_FALSE(test->IsMeasurementRunning());
  Shown.clear();
  Window->ItemClickIndex(2, true);
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"Measurement is running, stop measurement first to change GUI."}));
  EXPECT_EQ(ActiveMeasFrame(), test);
  EXPECT_FALSE(Window->PageChangeEvent(1, 0));
  test->StartUnderWayWithStopAsked(false);
  EXPECT_TRUE(Window->PageChangeEvent(1, 0));
}

TEST_F(MainWindow, AUserSettingOpensItsTypeAndLoadsIntoTheFrame) {
  TTestFrame* test = nullptr;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&test](QWidget* owner) { return test = new TTestFrame(owner); });
  auto setting = TUserSettingsStore::NewUserSetting("Cells", "TMeasFLIMFrame");
  Window->SelectedUserSetting(setting.get());
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(ActiveMeasFrame(), test);
  EXPECT_EQ(test->Loaded, 1);
  // A setting of a type no row has is ignored.
  auto unknown = TUserSettingsStore::NewUserSetting("Old", "TMeasGoneFrame");
  Window->SelectedUserSetting(unknown.get());
  EXPECT_EQ(ActiveMeasFrame(), test);
}

TEST_F(MainWindow, AnalysisOnlyModeOpensNoType) {
  Create(true);
  Launch(4);
  EXPECT_EQ(ActiveMeasFrame(), nullptr);
  EXPECT_EQ(Nav().PageIndex(), 0);
  auto setting = TUserSettingsStore::NewUserSetting("Cells", "TMeasFLIMFrame");
  Window->SelectedUserSetting(setting.get());
  EXPECT_EQ(ActiveMeasFrame(), nullptr);
  // Closing asks nothing.
  bool asked = false;
  Window->FConfirmClose = [&asked] { return asked = true; };
  EXPECT_TRUE(Window->FormCloseQuery());
  EXPECT_FALSE(asked);
}

TEST_F(MainWindow, ClosingTheInstrumentAsksFirst) {
  int asked = 0;
  bool answer = false;
  Window->FConfirmClose = [&] {
    ++asked;
    return answer;
  };
  Window->close();
  EXPECT_TRUE(Window->isVisible());
  answer = true;
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(asked, 2);
}

TEST_F(MainWindow, ErrorsAndAlarmsOfTheDevicesShowUnderTheirIds) {
  // The window listens to the device messages while it lives, for its alarms, through its
  // measurement-type registry for the frame that is shown, and through its find-sample window
  // for the stage.
  const int32_t registered = DVDCMsgsEventCount();
  Window.reset();
  EXPECT_EQ(DVDCMsgsEventCount(), registered - 3);
  EXPECT_EQ(FindSampleWin(), nullptr);
  Create(false);
  EXPECT_EQ(DVDCMsgsEventCount(), registered);
  EXPECT_NE(FindSampleWin(), nullptr) << "the frames' side-port buttons open it";
  TFeedLog feed;
  char device[] = "Pinhole", field[] = "Position";
  struct Case {
    TMsgType type;
    int32_t code;
    int32_t id;  // -1: nothing shown
    const char* text;
  } cases[] = {
      {mtError, -3, kErrorMessageId, "Request (7) error from Device: Pinhole.Position Code: -3"},
      {mtAlarm, 12, kAlarmMessageId, "Alarm from Device Pinhole.Position Code: 12"},
      {mtAlarm, kSilentCode, -1, ""},
  };
  for (const Case& c : cases) {
    feed.Messages.clear();
    TDVDCMessage msg{};
    msg.MsgType = c.type;
    msg.RequestID = 7;
    msg.Code = c.code;
    msg.Device = device;
    msg.Field = field;
    Window->AlarmEvent(nullptr, &msg);
    if (c.id < 0) {
      EXPECT_TRUE(feed.Messages.empty());
      continue;
    }
    ASSERT_EQ(feed.Messages.size(), 1u);
    EXPECT_EQ(feed.Messages[0].Id, c.id);
    EXPECT_EQ(feed.Messages[0].Type, hmtWarning);
    EXPECT_EQ(feed.Messages[0].Seconds, 10.0f);
    // The library's error text, when it gives one, follows in brackets.
    EXPECT_EQ(feed.Messages[0].Text.rfind(c.text, 0), 0u) << feed.Messages[0].Text;
  }
}

TEST_F(MainWindow, AWarningOfTheStartIsShownInTheHelpFrame) {
  TFeedLog feed;
  StartWarning = "The log file /full/Veskaron.log cannot be written (No space left on device)";
  Create(false);
  std::lock_guard lock(feed.FLock);
  const auto it = std::find_if(feed.Messages.begin(), feed.Messages.end(),
                               [](const TFeedLog::TMsg& m) { return m.Type == hmtWarning; });
  ASSERT_NE(it, feed.Messages.end());
  EXPECT_EQ(it->Text, StartWarning);
  EXPECT_TRUE(Window->LowerPanel()->HelpFrame()->HasWarnings());
  EXPECT_GE(Window->LowerPanel()->HelpFrame()->MessageCount(), 1u);
}

// The window's children of class T (by their C++ class: dialogs without their own meta-object
// would all match a qobject_cast to one of them).
template <class T>
int ChildrenOfClass(const QObject& Parent) {
  int n = 0;
  for (QObject* child : Parent.findChildren<QObject*>()) n += dynamic_cast<T*>(child) != nullptr;
  return n;
}

// The frames' dye chooser is made once the instrument is up, and leaves with the window.
TEST_F(MainWindow, TheDyeChooserIsMadeAfterTheBootAndLeavesWithTheWindow) {
  TChromoForm* chooser = MeasChromoForm();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->parentWidget(), Window.get());
  EXPECT_FALSE(chooser->isVisible());
  Window->DoAfterBootup();
  EXPECT_EQ(MeasChromoForm(), chooser) << "one chooser for the run";
  Window.reset();
  EXPECT_EQ(MeasChromoForm(), nullptr);
}

TEST_F(MainWindow, TheBootStatusLightsTheFeed) {
  TFeedLog feed;
  Window->SetBootStatus(bsConnected);
  Window->SetBootStatus(bsError);
  Window->SetBootStatus(bsInit);
  EXPECT_EQ(feed.Lights, (std::vector<TStatus>{slGreen, slRed, slYellow}));
  EXPECT_EQ(Window->BootStatus(), bsInit);
  // The lower panel's help frame shows them.
  EXPECT_EQ(Window->LowerPanel()->HelpFrame()->Status(), slYellow);
  // The green light comes up by itself, also after the start-up refreshed the frame at once.
  Window->SetBootStatus(bsConnected);
  EXPECT_TRUE(QTest::qWaitFor(
      [this] { return Window->LowerPanel()->HelpFrame()->LightColors()[2].green() > 0; }, 600000));
  HelpSendStatusMessage("All OK", "MAIN");
  EXPECT_EQ(Window->LowerPanel()->HelpFrame()->StatusMessage(), "All OK");
}

TEST_F(MainWindow, UserSettingsFollowCustomizedModeInTheLauncher) {
  LoadUserSettingsInTemp();
  auto a = TUserSettingsStore::NewUserSetting("Membrane", "TMeasFLIMFrame");
  auto b = TUserSettingsStore::NewUserSetting("Solution", "TMeasFCSFrame");
  // Saving fires the store's change event, which refreshes the launcher.
  ASSERT_TRUE(UserSettings().SaveUserSetting(a, false)) << UserSettings().LastError();
  ASSERT_TRUE(UserSettings().SaveUserSetting(b, false)) << UserSettings().LastError();
  TColumn* column = Window->StartPage()->GetColumns(3);
  ASSERT_EQ(column->GetCount(), 3);
  EXPECT_EQ(column->Item(0).Caption, "Customized Mode");
  EXPECT_EQ(column->Item(1).Caption, "Membrane");
  EXPECT_EQ(column->Item(1).Tag, kUserSettingTagBase);
  EXPECT_EQ(column->Item(2).Tag, kUserSettingTagBase + 1);
  EXPECT_NE(column->Item(2).Bitmap, nullptr);
  // Its launcher item opens its type and loads it into the frame.
  TTestFrame* test = nullptr;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&test](QWidget* owner) { return test = new TTestFrame(owner); });
  Nav().SetPageIndex(0);
  Window->StartPage()->DrawItems();
  Click(Centre(kUserSettingTagBase, true));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(ActiveMeasFrame(), test);
  EXPECT_EQ(test->Loaded, 1);
  UserSettings().Clear();
  Window->UpdateUserSettingsList();
  EXPECT_EQ(column->GetCount(), 1);
}

TEST_F(MainWindow, TheMoreButtonListsTheSettingsAndAppliesTheChosenOne) {
  LoadUserSettingsInTemp();
  auto a = TUserSettingsStore::NewUserSetting("Membrane", "TMeasFLIMFrame");
  ASSERT_TRUE(UserSettings().SaveUserSetting(a, false));
  TUserSetting* saved = UserSettings().Settings().front().get();
  TTestFrame* test = nullptr;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&test](QWidget* owner) { return test = new TTestFrame(owner); });
  bool listed = false;
  test::WhenModalShown([&](QWidget* modal) {
    listed = modal == &SettingsListWin() &&
             SettingsListWin().ColumnTexts(0) == std::vector<std::string>{"Membrane"};
    SettingsListWin().FOnSelectUserSetting(saved);
    SettingsListWin().reject();
  });
  Window->UserSettingsMoreClick();
  EXPECT_TRUE(listed);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->Loaded, 1);
  UserSettings().Clear();
}

TEST_F(MainWindow, ClosingStartsTheShutdownNoticeWithNameAndProcess) {
  const std::filesystem::path out = Temp.Path() / "parvane.txt";
  const std::filesystem::path parvane = Temp.Path() / "Parvane";
  std::ofstream(parvane) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".tmp' && mv '"
                         << out.string() << ".tmp' '" << out.string() << "'\n";
  std::filesystem::permissions(parvane, std::filesystem::perms::owner_all);
  Window->FConfirmClose = [] { return true; };
  Window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, 600000));
  std::ifstream in(out);
  const std::string args((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(args, "Veskaron|" + std::to_string(::getpid()) + "|");
}

TEST_F(MainWindow, TheSessionEndIsRefusedWhileShutdownIsBlocked) {
  EXPECT_TRUE(Window->BlockShutdown());  // since the window was shown
  EXPECT_FALSE(Window->WMQueryEndSession());
  Window->SetBlockShutdown(false);
  Window->FConfirmClose = [] { return true; };
  EXPECT_TRUE(Window->WMQueryEndSession());
}

TEST_F(MainWindow, TitleIconsReachTheActiveFrame) {
  TTestFrame* test = nullptr;
  RegisterMeasFrameClass("TMeasFLIMFrame", [&test](QWidget* owner) { return test = new TTestFrame(owner); });
  Launch(4);
  ASSERT_EQ(ActiveMeasFrame(), test);
  // The fit icon (tag -1) shows because the frame has the fit menu.
  TControlPage* overview = Window->OverviewPage();
  EXPECT_FALSE(overview->GetTitleIcons(1)->Hidden());
  for (int32_t tag : {-2, -1, 4}) Click(Centre(tag, false));
  EXPECT_EQ(test->Buttons, (std::vector<TExtButtonID>{ebLiveConfig, ebFIT, ebMeasSettings}));
  // A frame without the fit menu hides the icon.
  test->X2 = false;
  Launch(2);
  Launch(4);
  EXPECT_TRUE(overview->GetTitleIcons(1)->Hidden());
}

// Every page's header has the help-info button: a click opens the help window with its detailed
// view and shows the button down, the next closes it again.
TEST_F(MainWindow, TheHelpButtonOfEveryPageOpensAndClosesTheHelpWindow) {
  for (const int32_t page : {0, 1, 2, 3}) {
    SCOPED_TRACE(page);
    Nav().SetPageIndex(page);
    QCoreApplication::processEvents();
    Click(Centre(TMainGUI::kHelpIconTag, false));
    ASSERT_TRUE(MainHelpViewer());
    EXPECT_TRUE(MainHelpViewer()->isVisible());
    EXPECT_TRUE(MainHelpViewer()->DetailedViewActive());
    Click(Centre(TMainGUI::kHelpIconTag, false));
    EXPECT_FALSE(MainHelpViewer()->isVisible());
    EXPECT_FALSE(MainHelpViewer()->DetailedViewActive());
  }
  for (THelpViewer* v : HelpWindows()) delete v;
}

// The tool-tip event the platform sends after the mouse rested at the point of the widget.
void RestMouse(QWidget* Widget, QPoint At) {
  QTest::mouseMove(Widget, At);
  QHelpEvent tip(QEvent::ToolTip, At, Widget->mapToGlobal(At));
  QApplication::sendEvent(Widget, &tip);
  QCoreApplication::processEvents();
}

// Resting on a launcher item or a header icon shows its own hint as the tool tip and its page in
// the lower panel; the help window, while the help button is down, follows from item to item
// with a picture of the item; a control of a page below the header, which has no hint of its
// own, shows none of the header's hints, while the help follows and after it was switched off.
TEST_F(MainWindow, TheHelpFollowsTheHeadersItemsAndNoneOfTheirHintsLeaksToThePages) {
  const std::filesystem::path help = Temp.Path() / "Help";
  std::filesystem::create_directories(help);
  for (const char* key : {"HelpOnHelp", "TMeasFLIMFrame", "TShowOverViewWin"})
    std::ofstream(help / (std::string(key) + ".html")) << "<html><body><p>page " << key << "</p></body></html>";
  SetHelpFolder(help.string() + "/");
  struct TRestore {
    ~TRestore() { SetHelpFolder({}); }
  } restore;
  THelpFrame* lower = Window->LowerPanel()->HelpFrame();
  Nav().SetPageIndex(0);
  QCoreApplication::processEvents();

  RestMouse(&Nav(), Centre(4, true));
  EXPECT_EQ(QToolTip::text().toStdString(), MeasTypeTable()[4].Description);
  EXPECT_EQ(lower->HintCore(), "TMeasFLIMFrame");
  EXPECT_TRUE(lower->Browser()->toPlainText().contains("page TMeasFLIMFrame"));
  RestMouse(&Nav(), Centre(-3, false));
  EXPECT_TRUE(QToolTip::text().startsWith("Data browser")) << QToolTip::text().toStdString();
  EXPECT_EQ(lower->HintCore(), "TShowOverViewWin");

  // The help button down: the help window follows the items, each with its picture.
  Click(Centre(TMainGUI::kHelpIconTag, false));
  ASSERT_TRUE(MainHelpViewer() && MainHelpViewer()->DetailedViewActive());
  THelpControls* topics = MainHelpViewer()->HelpControls1;
  RestMouse(&Nav(), Centre(4, true));
  EXPECT_EQ(topics->CurrentFileName(), help.string() + "/TMeasFLIMFrame.dvht");
  RestMouse(&Nav(), Centre(-3, false));
  EXPECT_EQ(topics->CurrentFileName(), help.string() + "/TShowOverViewWin.dvht");
  const TClickRects& rects = Nav().ActivePage()->ClickRects();
  QSize icon;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (rects[i]->Tag == -3) icon = QSize(rects[i]->Rect.Width(), rects[i]->Rect.Height());
  EXPECT_EQ(GetControlMap(&Nav()).size(), QSize(qRound(icon.width() * 1.4), qRound(icon.height() * 1.4)))
      << "the picture of the icon, not of the whole control";

  // A page's own control without a hint: the help window stays, no tool tip of the header.
  Nav().SetPageIndex(1);
  QCoreApplication::processEvents();
  QWidget* panel = Window->BlockDiagramPage()->DisplayPanel();
  QWidget* plain = panel->childAt(panel->rect().center());
  if (plain == nullptr) plain = panel;
  const auto noTip = [] {
    QToolTip::hideText();
    return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 600000);
  };
  ASSERT_TRUE(noTip());
  RestMouse(plain, plain->rect().center());
  EXPECT_EQ(topics->CurrentFileName(), help.string() + "/TShowOverViewWin.dvht");
  EXPECT_FALSE(QToolTip::isVisible()) << "none of the header's: " << QToolTip::text().toStdString();
  EXPECT_EQ(GetHint(plain, plain->mapToGlobal(plain->rect().center())).toStdString(), "");
  Click(Centre(TMainGUI::kHelpIconTag, false));
  EXPECT_FALSE(MainHelpViewer()->DetailedViewActive()) << "every page's help button is down, and this one ends it";
  ASSERT_TRUE(noTip());
  RestMouse(plain, plain->rect().center());
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
  for (THelpViewer* v : HelpWindows()) delete v;
}

TEST_F(MainWindow, TheServiceMenuComesWithProductionMode) {
  EXPECT_EQ(Window->ServiceMenu(), nullptr);
  Create(false, true);
  QMenu* menu = Window->ServiceMenu();
  ASSERT_NE(menu, nullptr);
  QStringList shown;
  for (QAction* a : menu->actions())
    if (a->isVisible()) shown << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(shown.size(), 18);
  EXPECT_EQ(shown.front(), "View Profiler");
  EXPECT_EQ(shown[2], "Switch Devices (Debug only)");
  EXPECT_EQ(shown[5], "-");
  EXPECT_EQ(shown.back(), "Offset tool");
  EXPECT_FALSE(shown.contains("List Export Menu Implementation Status..."));
  bool opened = false;
  Window->FExecSwitchDialog = [&opened](QDialog&) { return !(opened = true); };
  for (QAction* a : menu->actions())
    if (a->text() == "Switch Devices (Debug only)") a->trigger();
  EXPECT_TRUE(opened);
  // The interlock check of the safety bus is a window of the service staff.
  for (QAction* a : menu->actions())
    if (a->text() == "Interlock check") a->trigger();
  ASSERT_NE(Window->InterlockCheck(), nullptr);
  EXPECT_TRUE(Window->InterlockCheck()->isVisible());
  // The stage's centre point, one dialog for the run.
  for (int round = 0; round < 2; ++round)
    for (QAction* a : menu->actions())
      if (a->text() == "Sample Stage CenterPoint") a->trigger();
  ASSERT_NE(Window->SampleStageCenterPoint(), nullptr);
  EXPECT_TRUE(Window->SampleStageCenterPoint()->isVisible());
  EXPECT_EQ(Window->SampleStageCenterPoint()->windowTitle(), "Sample Stage CenterPoint");
  EXPECT_EQ(ChildrenOfClass<TSampleStageCenterPointForm>(*Window), 1);
  // The service window and the levelling wizard, each one window for the run.
  for (int round = 0; round < 2; ++round)
    for (QAction* a : menu->actions())
      if (a->text() == "Bad Window" || a->text() == "Sample Stage Alignment") a->trigger();
  ASSERT_NE(Window->BadWindow(), nullptr);
  EXPECT_TRUE(Window->BadWindow()->isVisible());
  EXPECT_EQ(Window->BadWindow()->windowTitle(), "BadMeasWindow");
  EXPECT_FALSE(Window->BadWindow()->PositionGroup->isVisible()) << "no scanner";
  ASSERT_NE(Window->SampleStageAlign(), nullptr);
  EXPECT_TRUE(Window->SampleStageAlign()->isVisible());
  EXPECT_EQ(Window->SampleStageAlign()->windowTitle(), "SampleStageAlignWin");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Window->SampleStageAlign()->Memo1->toPlainText() == "Error: Missing sample stage"; },
      600000))
      << "no instrument here";
  EXPECT_EQ(ChildrenOfClass<TBadMeasWindow>(*Window), 1);
  EXPECT_EQ(ChildrenOfClass<TSampleStageAlignWin>(*Window), 1);
}

TEST_F(MainWindow, TheGamePadIsReadEvery50msAndTheCockpitLivesWithTheWindow) {
  std::atomic<int> reads{0};
  Create(false, false, std::make_unique<TCountingPad>(reads));
  EXPECT_TRUE(Window->HasGamePad());
  const int before = reads.load();
  EXPECT_TRUE(QTest::qWaitFor([&] { return reads.load() >= before + 3; }, 600000));
  ASSERT_NE(Cockpit(), nullptr);
  EXPECT_FALSE(Cockpit()->isVisible());
  Window.reset();
  EXPECT_EQ(Cockpit(), nullptr);  // freed before the dispatcher it listens to
}

// The measurement frames reach the cockpit as their control pad while the window lives.
TEST_F(MainWindow, TheCockpitIsTheFramesControlPadUntilTheWindowGoes) {
  std::atomic<int> reads{0};
  Create(false, false, std::make_unique<TCountingPad>(reads));
  IControlPad* pad = ControlPad();
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(Cockpit(), nullptr);
  pad->SetZPos(3.5);
  EXPECT_DOUBLE_EQ(Cockpit()->ZPos(), 3.5);
  EXPECT_DOUBLE_EQ(pad->ZPos(), 3.5);
  pad->ShowWindow();
  EXPECT_TRUE(Cockpit()->isVisible());
  EXPECT_TRUE(Cockpit()->isEnabled());
  pad->DisableWindow();
  EXPECT_FALSE(Cockpit()->isEnabled());
  pad->ShowWindow();
  EXPECT_TRUE(Cockpit()->isEnabled());
  Window.reset();
  EXPECT_EQ(ControlPad(), nullptr);
}

TEST(ExceptionEvent, ShowsOneDialogAtATime) {
  int dialogs = 0;
  std::string text;
  OnExceptionDialog = [&](const std::string& t) {
    ++dialogs;
    text = t;
    const std::runtime_error second("second");
    ExceptionEvent(&second);  // while the first dialog is open: logged only
  };
  const std::logic_error first("first");
  ExceptionEvent(&first);
  EXPECT_EQ(dialogs, 1);
  EXPECT_NE(text.find("Not catched Exception "), std::string::npos);
  EXPECT_NE(text.find(": first in "), std::string::npos) << text;
  EXPECT_NE(text.find("Version: 2.1.0.9077"), std::string::npos) << text;
  EXPECT_NE(text.find("std::logic_error"), std::string::npos) << text;
  ExceptionEvent(&first);  // the guard is free again
  EXPECT_EQ(dialogs, 2);
  OnExceptionDialog = nullptr;
}

// A companion program (the test peer) says Hello, writes the path of each saved file and sends
// 2053; only a data file of the data folder joins the catalog of its folder.
class CompanionSave : public MainWindow {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
    ASSERT_TRUE(InitConnection("Veskaron", kCompanionNames));
    MainWindow::SetUp();
    SetCatalogWriting(true);
    static const bool registered = (RegisterVMRClass(&TVMRObject::StaticClass()), true);
    (void)registered;
  }
  void TearDown() override {
    MainWindow::TearDown();
    FreeBuddyConnector();
    SetCatalogWriting(false);
  }
  // A saved data object in the new folder `folder`, listed in the folder's catalog.
  static std::filesystem::path SavedObject(const std::filesystem::path& folder) {
    TVMRCatalog* catalog = NewVMRCatalog(folder.string());
    if (catalog == nullptr) return {};
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    EXPECT_TRUE(object->SaveToFile()) << object->LastError();
    std::filesystem::path file;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".dvdat") file = e.path();
    ForgetVMRCatalog(catalog);
    return file;
  }
  static std::string Catalog(const std::filesystem::path& folder) {
    std::ifstream in(folder / "index.dvcat");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder Runtime;
};

// An analysis result that a companion or an add-on saved goes onto the sample overview; any
// other object does not.
TEST_F(CompanionSave, ASavedAnalysisResultGoesOntoTheOverview) {
  static const bool registered = (RegisterVMRClass(&TVMRTCSPCResult::StaticClass()), true);
  (void)registered;
  std::vector<TVMRAnalysisResult*> shown;
  OnUpdateOverview = [&shown](TVMRAnalysisResult* Result) { shown.push_back(Result); };
  struct TReset {
    ~TReset() { OnUpdateOverview = nullptr; }
  } reset;
  TVMRCatalog* catalog = NewVMRCatalog((Temp.Path() / "Results").string());
  ASSERT_NE(catalog, nullptr);
  auto* result = catalog->NewObject<TVMRTCSPCResult>();
  auto* plain = catalog->NewObject<TVMRObject>();
  Window->AddOnSaveAnalysis(catalog, plain->GUID());
  EXPECT_TRUE(shown.empty());
  Window->AddOnSaveAnalysis(catalog, result->GUID());
  EXPECT_EQ(shown, std::vector<TVMRAnalysisResult*>{result});
  Window->AddOnSaveAnalysis(nullptr, result->GUID());
  EXPECT_EQ(shown.size(), 1u);
  ForgetVMRCatalog(catalog);
}

TEST_F(CompanionSave, OnlyADataFileOfTheDataFolderJoinsItsCatalog) {
  // The companion saved a file into a measurement folder of the data folder, beside what its
  // catalog lists, and one into a folder elsewhere.
  const std::filesystem::path inside = Temp.Path() / "Results";
  SavedObject(inside);
  const std::filesystem::path file = inside / "Analysis.dvdat";
  std::filesystem::copy_file(SavedObject(Temp.Path() / "Staging"), file);
  TempFolder elsewhere;
  const std::filesystem::path outside = elsewhere.Path() / "Results";
  SavedObject(outside);
  const std::filesystem::path outsideFile = outside / "Analysis.dvdat";
  std::filesystem::copy_file(SavedObject(elsewhere.Path() / "Staging"), outsideFile);
  const std::string outsideBefore = Catalog(outside);
  ASSERT_EQ(Catalog(inside).find("Analysis.dvdat"), std::string::npos);

  const std::string out = (Runtime.Path() / "peer.txt").string();
  test::TPeer peer(out,
                   {{"VSK_TESTPEER_MODE", "companion"},
                    {"VSK_TESTPEER_NAME", "FLIM_Add_On"},
                    {"VSK_TESTPEER_SAVE", outsideFile.string() + ";" + file.string()}},
                   {}, VSK_TEST_PEER);
  // The window serves the companion from its event loop; a peer that ended ends the wait.
  const auto done = [&] { return peer.Output().find("done") != std::string::npos; };
  (void)QTest::qWaitFor([&] { return peer.Ended() || done(); }, test::kPeerWaitCap.count());
  ASSERT_TRUE(done()) << peer.Output();
  EXPECT_NE(peer.Output().find("saved " + file.string()), std::string::npos) << peer.Output();
  // The companion is listed in the lower panel.
  EXPECT_TRUE(BuddyConnector()->IsBuddyConnected(0));
  EXPECT_EQ(Catalog(outside), outsideBefore);
  EXPECT_NE(Catalog(inside).find("Analysis.dvdat"), std::string::npos) << Catalog(inside);
}

TEST_F(MainWindow, TheDeviceSwitchDialogListsTheSimulatedUnits) {
  RegisterTCSPCClass(TCSPCClassOf<TSimulationTCSPC>());
  RegisterScannerClass(ScannerClassOf<TSimulatorScanner>("TSimulatorScanner"));
  std::ofstream(Temp.Path() / "Fakes.txt") << "u Unit from the program's folder\n";
  QStringList tcspcs, scanners;
  Window->FExecSwitchDialog = [&](QDialog&) {
    for (int i = 0; i < Window->FSB1->count(); ++i) tcspcs << Window->FSB1->itemText(i);
    for (int i = 0; i < Window->FSB2->count(); ++i) scanners << Window->FSB2->itemText(i);
    return false;
  };
  Window->SwitchTCSPC1Click();
  EXPECT_TRUE(tcspcs.join("|").contains("Simulator")) << tcspcs.join("|").toStdString();
  EXPECT_TRUE(scanners.join("|").contains("Simulator")) << scanners.join("|").toStdString();
  EXPECT_EQ(Window->FSB1, nullptr);

  // "Connect" with the simulated units: they become the devices in use, the scanner with a
  // 256 × 256 scan over its whole range.
  Window->FExecSwitchDialog = [&](QDialog&) {
    Window->FSB1->setCurrentIndex(Window->FSB1->findText("Simulator", Qt::MatchContains));
    Window->FSB2->setCurrentIndex(Window->FSB2->findText("Simulator", Qt::MatchContains));
    return true;
  };
  Window->SwitchTCSPC1Click();
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  ASSERT_NE(ActiveTCSPC(), nullptr);
  ASSERT_NE(GalvoScanner(), nullptr);
  const TScanParameter& p = GalvoScanner()->ScanParameter();
  EXPECT_EQ(p.FastPixels, 256);
  EXPECT_EQ(p.SlowPixels, 256);
  EXPECT_EQ(p.NumberOfFrames, -1);
  EXPECT_FALSE(p.IsBidirectional);
  CloseTCSPCAndScanners();
}

}  // namespace
}  // namespace vsk
