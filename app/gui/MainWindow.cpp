/*
 * Builds the program's main window and steers the session from boot to shutdown. The constructor
 * creates the pages and installs hooks through which the boot code, the devices, the companion
 * programs and the measurement frames reach the window; the first show starts the boot, and
 * DoAfterBootup makes the pages usable. A launcher click runs through ItemClick and ItemClickIndex
 * to ProcessFrontClick, which swaps the active measurement frame inside the overview page.
 * FormClose and FormDestroy take everything down in a fixed order, each guarded by a flag so that
 * it runs once. FOldMeasGUI, the active frame and the frame slots in FMeasCentral are shared by
 * these steps and must stay in agreement.
 */
#include "app/gui/MainWindow.h"

#include "liveview/LiveContext.h"
#include "overview/gui/FindSampleWin.h"
#include "ui/measurement/gui/MeasurementGUI.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <filesystem>

#include <cstdlib>
#include <typeinfo>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/ListToDo.h"
#include "app/AboutInfo.h"
#include "app/CompanionChannel.h"
#include "app/CompanionProtocol.h"
#include "app/InstrumentSafeStop.h"
#include "app/MainWindowRules.h"
#include "app/gui/AboutBox.h"
#include "app/gui/Cockpit.h"
#include "app/gui/CockpitControlPad.h"
#include "app/gui/LowerPanel.h"
#include "app/gui/NavigationPageControl.h"
#include "app/gui/SampleStageAlignWin.h"
#include "app/gui/TitlePage.h"
#include "app/gui/UserSettingsDialogs.h"
#include "calibration/gui/AutoAlignWnd.h"
#include "calibration/gui/CalibFWHM.h"
#include "calibration/gui/CamCalibWin.h"
#include "calibration/gui/CheckPowerDiodeDialog.h"
#include "calibration/gui/ISMAutoPolCalibDlg.h"
#include "calibration/gui/ISMCalibWin.h"
#include "calibration/gui/ISMFineAlignDlg.h"
#include "calibration/gui/ISMLensChangeDlg.h"
#include "calibration/gui/OffsetToolFrm.h"
#include "calibration/gui/TovaselCalibWin.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "devices/ScannerHelper.h"
#include "engine/CurrentMeasurement.h"
#include "fitting/gui/GPUEditor.h"
#include "foundation/DVDCImport.h"
#include "foundation/HandOver.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ChildrenExtent.h"
#include "foundation/gui/ExportDialog.h"
#include "foundation/gui/Profiling.h"
#include "foundation/gui/WindowPlacement.h"
#include "help/HelpInfoButtons.h"
#include "help/gui/HelpFrame.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/gui/BadMeasWindow.h"
#include "instrument/gui/InterlockCheckDlg.h"
#include "instrument/gui/SampleStageCenterPointForm.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"
#include "scripting/gui/FrmPyEdit.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/gui/BDMenu.h"
#include "ui/optical/gui/ChromoForm.h"
#include "ui/optical/gui/DyeInstrument.h"

namespace vsk {

namespace {

// The lower panel's help frame is set to this feed in the constructor, so help messages and status
// lights sent with it appear in this window.
constexpr char kFeed[] = "MAIN";
constexpr int32_t kStartWarningId = 2997;
constexpr int32_t kTellUserId = 2996;
constexpr char kConfigurationTitle[] = "Configuration for Application";
constexpr char kCaption[] = "Veskaron Software";
// Set as the constructor's first step and cleared as the destructor's last, so code that runs
// during either can still reach the window through MainGUI().
TMainGUI* GMainGUI = nullptr;

uint64_t Log() {
  return GUILogSource();
}

// The index wraps over the 12 colours, so icons 12 to 15 repeat the colours of 0 to 3. The cast to
// an unsigned type keeps even a negative index inside the table.
TColor IconColor(int32_t index) {
  static constexpr TColor colors[] = {0x3070E0, 0x30A0F0, 0x40C070, 0x30B0A0, 0xC07030, 0xD05080,
                                      0xB040B0, 0x6060D0, 0x50A0C0, 0x8080F0, 0x909090, 0xA0A0A0};
  return colors[static_cast<size_t>(index) % std::size(colors)];
}

// Reduces a device value to an integer: a double loses its fraction (1.9 gives 1), a bool gives 1
// or 0, and a value of another kind counts as 0.
int64_t VariantInt(const TVariant& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

// Each icon at the largest size it holds.
std::vector<QImage> LargestPictures(const std::vector<QIcon>& Icons) {
  std::vector<QImage> images;
  for (const QIcon& icon : Icons) {
    // A default QSize is -1 by -1 and counts as empty, which is how an icon that offers no sizes
    // is recognised below.
    QSize largest;
    for (const QSize& size : icon.availableSizes())
      if (size.width() * size.height() > largest.width() * largest.height()) largest = size;
    // An icon without a usable size adds nothing, so the result can be shorter than Icons and its
    // positions need not match.
    if (!largest.isEmpty()) images.push_back(icon.pixmap(largest).toImage());
  }
  return images;
}

}  // namespace

// When set, it takes the place of the message box in ExceptionEvent and receives the finished
// text.
std::function<void(const std::string& Text)> OnExceptionDialog;

TMainGUI* MainGUI() {
  return GMainGUI;
}

// Draws the icon from proportions of Side instead of scaling a bitmap, so it is sharp at each size
// asked for. Index picks the colour and the steepness of the curve; Tab gives the darker fill with
// a white outline.
QImage MainIcon(int32_t Index, int32_t Side, bool Tab) {
  QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = ToQColor(IconColor(Index));
  // The margin of 8 % keeps the outline inside the image: at Side 120 it is 9.6, which leaves a
  // rectangle of 100.8, and the pen is 6 wide.
  const qreal m = Side * 0.08;
  p.setPen(QPen(Tab ? Qt::white : c.darker(140), Side / 24.0 + 1));
  p.setBrush(Tab ? c.darker(120) : c);
  p.drawRoundedRect(QRectF(m, m, Side - 2 * m, Side - 2 * m), Side * 0.18, Side * 0.18);
  // A decay curve, the program's mark.
  p.setPen(QPen(Qt::white, Side / 16.0 + 1));
  QPainterPath path;
  const qreal x0 = Side * 0.22, x1 = Side * 0.8, y0 = Side * 0.25, y1 = Side * 0.75;
  path.moveTo(x0, y1);
  // The curve rises in a straight line to its peak at 15 % of the width; the loop then draws the
  // fall over the remaining 85 %.
  path.lineTo(x0 + (x1 - x0) * 0.15, y0);
  for (int i = 1; i <= 16; ++i) {
    const qreal t = i / 16.0;
    // The exponent is -4, -8 or -12 at the right end, depending on Index modulo 3. For Index 0 the
    // curve halfway along is at exp(-2), about 14 % of its height, for Index 1 at exp(-4), about 2
    // %.
    path.lineTo(x0 + (x1 - x0) * (0.15 + 0.85 * t), y1 - (y1 - y0) * std::exp(-4.0 * t * (1 + Index % 3)));
  }
  p.drawPath(path);
  return image;
}

// The help-info button's glyph: a question mark on the header's green, lit while it is down.
QImage HelpIcon(int32_t Side, bool Down) {
  QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal m = Side * 0.08;
  p.setPen(QPen(Qt::white, Side / 24.0 + 1));
  p.setBrush(Down ? QColor(0x29, 0xA8, 0x37) : QColor(0x19, 0x71, 0x28));
  p.drawRoundedRect(QRectF(m, m, Side - 2 * m, Side - 2 * m), Side * 0.18, Side * 0.18);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Three fifths of the side in whole pixels: 91 gives 54 and 55 gives 33. The lower bound of 6
  // keeps the size valid for very small icons, as QFont needs a pixel size above zero.
  font.setPixelSize(std::max(6, Side * 3 / 5));
  p.setFont(font);
  p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("?"));
  return image;
}

// Sets up everything that needs no instrument; the boot itself waits for the first showEvent. Most
// hooks installed here capture this window, so a hook added here also has to be cleared in the
// destructor or FormDestroy.
TMainGUI::TMainGUI(TMainGUIOptions Options) : FOptions(std::move(Options)) {
  GMainGUI = this;
  FProgramFolder = ProgramFolder();
  SetHelpLogMessageHandler([](const std::string& text) { LogError(Log(), text); });
  // Page 1 is the block diagram page, the second one that CreatePages adds.
  OnSwitchToConfiguration = [this] { FNavigationPageControl->SetPageIndex(1); };
  // The tag -1 belongs to the fit icon, which is hidden while the active frame has no X2 menu. The
  // null tests cover a change that comes without an active frame or without the overview page.
  OnX2MenuChange = [this] {
    TMeasBaseFrame* frame = ActiveMeasFrame();
    if (frame == nullptr || FOverviewPage == nullptr) return;
    FOverviewPage->HideIcon(-1, !frame->HasX2Menu());
    FOverviewPage->DrawItems();
    FNavigationPageControl->update();
  };
  OnAlignedDichroicChange = [] {
    if (TMeasBaseFrame* frame = ActiveMeasFrame()) frame->CheckNeedAlignment();
  };
  LogInfo(Log(), std::string("Veskaron Version: ") + kSoftwareVersion + " (" + kSoftwareDate + ")");
  LogInfo(Log(), "RELEASE Version");

  // A source given in the options is moved out of them, so FOptions no longer holds it afterwards;
  // without one the SDL game pad is created.
  FGamePad = std::make_unique<TGamePadDispatcher>(FOptions.GamePadSource ? std::move(FOptions.GamePadSource)
                                                                         : CreateSDLGamePad());
  // The pad is polled on the window's thread, 20 times a second, so its events can touch the
  // widgets directly.
  FGamePadTimer.setInterval(50);
  connect(&FGamePadTimer, &QTimer::timeout, this, [this] { FGamePad->Tick(); });
  FGamePadTimer.start();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);
  QScreen* screen = QGuiApplication::primaryScreen();
  // A screen 2160 high gets a lower panel of 150, one 1080 or 1440 high gets 90, and so does a
  // session without a primary screen. The navigation control's top height takes the same value
  // further down.
  const int lowerHeight = screen != nullptr && screen->geometry().height() > 2000 ? 150 : 90;
  // The placeholder reserves the panel's height in the layout, and TLowerPanel is then laid over
  // it.
  auto* placeholder = new QWidget(central);
  placeholder->setFixedHeight(lowerHeight);
  placeholder->setStyleSheet("background: black");

  FNavigationPageControl = new TNavigationPageControl(central);
  layout->addWidget(FNavigationPageControl, 1);
  layout->addWidget(placeholder);
  FLowerPanel = TLowerPanel::PlasterOver(placeholder, LogoPicture());
  FLowerPanel->HelpFrame()->SetFeed(kFeed);
  FLowerPanel->HelpFrame()->SetHasStatusLights(true);
  FLowerPanel->SetProdMode(FOptions.ProdMode);
  FLowerPanel->SetOnWarningClick([this] {
    auto* win = new THWStatusWin(this);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->Execute();
  });
  // A plain click opens the log itself; with Shift held it opens the folder that contains it.
  FLowerPanel->SetOnLogClick([this] {
    if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)
      OpenLogFolder();
    else
      OpenLogFile();
  });
  // The debug part of the lower panel becomes visible when the box is accepted; closing it in
  // another way changes nothing.
  FLowerPanel->SetOnAbout([this](TLowerPanel*) {
    TAboutBox box(this, FOptions.ProdMode);
    box.SupportMail = FOptions.SupportMail;
    box.SerialNumber = SystemSerial();
    if (box.exec() == QDialog::Accepted) FLowerPanel->SetDebugVisible(true);
  });

  setWindowTitle(kCaption);
  QThread::currentThread()->setObjectName("MainGUI Thread");

  // CreatePages adds the measurement types to CbxNames of this object, so it has to exist before
  // that call.
  FMeasCentral = std::make_unique<TMeasCentral>();
  // A click on the title names no type: -1 without the launcher flag makes ItemClickIndex fall
  // back to the type chosen last.
  FMeasCentral->FOnTitleClick = [this] { ItemClickIndex(-1, false); };
  // The pad's input reaches the shown frame through the registry, which keeps what is not its own.
  // The find-sample window takes the pad's contexts 1 and 2, the frames 3.
  SetFindSampleWin(new TFindSampleWin(this));
  // Gives the measurement code access to the pad without knowing this window. The three functions
  // capture the window, so the destructor empties the link before anything else goes.
  ControlPadLink() = {[this] { return FGamePad->HasGamePad(); },
                      [this](int32_t context) { FGamePad->SetJoyContext(context); },
                      [this] { FGamePad->RemoveLastJoyContext(); }};
  // Both receivers get each movement together with its context, from which they can tell whether
  // it is meant for them.
  FGamePad->SetJoyPositionEvent([this](double x, double y, double z, double r, double u, int32_t context) {
    if (FMeasCentral) FMeasCentral->JoyPositions(x, y, z, r, u, context);
    if (TFindSampleWin* win = FindSampleWin()) win->JoyPositions(x, y, z, r, u, context);
  });
  FGamePad->SetJoyButtonClickEvent([this](uint32_t buttons, int32_t context) {
    if (FMeasCentral) FMeasCentral->JoyButtonClick(buttons, context);
    if (TFindSampleWin* win = FindSampleWin()) win->JoyButtonClick(buttons, context);
  });
  SetActiveMeasFrame(nullptr);

  // The pages stay hidden until StartBootup shows them and disabled until DoAfterBootup enables
  // them, so no launcher click can ask for a measurement frame while the instrument is still
  // starting.
  FNavigationPageControl->setEnabled(false);
  FNavigationPageControl->hide();
  FNavigationPageControl->SetFixedTopHeight(lowerHeight);
  CreatePages();
  if (FOptions.ProdMode) {
    BuildServiceMenu();
    FLowerPanel->AddDebugMenu(FPopupMenu1);
  }

  // Comes after the lower panel has been given its feed, so the yellow light has a place to
  // appear.
  SetBootStatus(bsInit);
  HelpSendStatusMessage("Init Hardware", kFeed);
  OnBootupStatusChange = [this](TBootStatus s) { SetBootStatus(s); };
  OnAfterBootup = [this] { DoAfterBootup(); };
  OnShowISMAlignment = [](TSystem* System) { ISMLensChangeDlg().ShowAlignmentDlg(System); };
  OnShowAutoAlign = [](TSystem* System, bool FromSample) {
    ShowAutoAlignWnd(System, FromSample ? amSample : amSetpoint);
  };
  OnStartAutoAlign = [] { return DVAI() != nullptr && ShowAutoAlignWnd(&DVAI()->System(), amSetpoint); };
  // FShowMessage, where set, takes the text instead of a modal box. The cast to void gives both
  // branches of the conditional the same type.
  OnBootMessageBox = [this](const std::string& text) {
    FShowMessage ? FShowMessage(text)
                 : (void)QMessageBox::warning(this, kCaption, QString::fromStdString(text));
  };

  // Started by ProcessFrontClick after a switch. When it fires 50 ms later it detaches the
  // previous frame from the overview page, unless the user has come back to that frame meanwhile,
  // and then forgets it.
  FMeasGUISwitcher.setInterval(50);
  FMeasGUISwitcher.setSingleShot(true);
  connect(&FMeasGUISwitcher, &QTimer::timeout, this, [this] {
    // The old frame leaves the overview's panel; the window keeps owning it for later switches.
    if (FOldMeasGUI != nullptr && FOldMeasGUI != ActiveMeasFrame()) {
      FOldMeasGUI->hide();
      FOldMeasGUI->setParent(this);
    }
    FOldMeasGUI = nullptr;
  });

  // A companion's message takes this path: the endpoint reports that something is queued, the
  // queued call moves to the window's thread, Dispatch runs there, and BuddyMessage handles the
  // message. Handling it directly in the queueing callback could touch widgets from another
  // thread.
  FEndpoint.OnMessage = [this](const TReceivedMessage& m) { BuddyMessage(m); };
  FEndpoint.SetOnQueued([this] {
    QMetaObject::invokeMethod(this, HandedOver([this] { FEndpoint.Dispatch(); }), Qt::QueuedConnection);
  });
  if (TBuddyConnector* c = BuddyConnector()) c->SetMainHandle(&FEndpoint);
  TryOpenBuddies();

  // The change can be reported outside the window's thread, so the value is captured and the
  // indicator is set by a queued call.
  OnBusyDeviceChange = [this](bool busy) {
    QMetaObject::invokeMethod(this, HandedOver([this, busy] { SetBusyIndicator(busy); }),
                              Qt::QueuedConnection);
  };
  // The filter lets errors and alarms through and nothing else. FAlarmRegistered records the
  // registration, so that FormDestroy removes it only if the constructor got this far.
  TDVDCFilter filter;
  filter.MessageTypes = MessageTypesOf({mtError, mtAlarm});
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMainGUI::AlarmEvent>(this), filter, nullptr, 0);
  FAlarmRegistered = true;
  // Adding, removing or changing a user setting rebuilds the launcher's last column, whose items
  // point to settings by their position.
  UserSettings().OnUserSettingsChange = [this](TUserSetting*) { UpdateUserSettingsList(); };

  // The cockpit takes the pad's input through the window's dispatcher.
  // The measurement frames reach it as their control pad.
  InstallCockpitControlPad(CreateCockpit(FGamePad.get()));
  // The measurement frames' "Fine Align GRX-23" buttons.
  OnShowFineAlignment() = [this] { ShowISMFineAlignDlg(); };
}

TMainGUI::~TMainGUI() {
  // The frames must not find these two links while FormDestroy takes the window apart, so they are
  // emptied first.
  OnShowFineAlignment() = nullptr;
  ControlPadLink() = {};
  FormDestroy();
  if (GMainGUI == this) GMainGUI = nullptr;
}

// The order of the AddPage calls fixes the page numbers: 0 launcher, 1 configuration, 2 overview,
// 3 measurement. Other code selects pages by number, so a new page put in between would shift
// them.
void TMainGUI::CreatePages() {
  // Each set exists in two sizes, a large and a small one, with the same order in both, because an
  // icon is chosen by its position alone.
  std::vector<QImage> tabs, tabsSmall, titles, titlesSmall;
  for (int32_t i = 0; i < 16; ++i) {
    tabs.push_back(MainIcon(i, 120, true));
    tabsSmall.push_back(MainIcon(i, 73, true));
    titles.push_back(MainIcon(i, 91, false));
    titlesSmall.push_back(MainIcon(i, 55, false));
  }
  // The help pair follows the 16 program icons, at positions 16 for up and 17 for down. The help
  // button below uses kHelpIconImage and the position after it, so these images have to stay
  // together and in this order.
  for (const bool down : {false, true}) {
    titles.push_back(HelpIcon(91, down));
    titlesSmall.push_back(HelpIcon(55, down));
  }
  FNavigationPageControl->SetTabIcons(std::vector<std::vector<QImage>>{tabs, tabsSmall});
  FNavigationPageControl->SetTitleBarIcons(std::vector<std::vector<QImage>>{titles, titlesSmall});
  // Draws launcher items at whatever side the control asks for, besides the fixed sizes above.
  FNavigationPageControl->SetNewAppIcons(
      [](int32_t index, int32_t side) { return MainIcon(index, side, false); });
  FNavigationPageControl->SetNewAppIcons_sm(
      [](int32_t index, int32_t side) { return MainIcon(index, side, false); });
  FNavigationPageControl->SetOnItemClick([this](TClickRect* r) { ItemClick(r); });
  FNavigationPageControl->SetOnIconClick([this](TClickRect* r) { IconClick(r); });
  FNavigationPageControl->FOnIsPageChangeAllowed = [this](int32_t cur, int32_t next) {
    return PageChangeEvent(cur, next);
  };
  FNavigationPageControl->SetSystemIsActive(false);

  FStartPage = FNavigationPageControl->AddPage<TTitlePage>();
  FStartPage->SetTitle("Applications");
  FStartPage->SetNumColumns(4);
  for (int32_t c = 0; c < 4; ++c)
    FStartPage->GetColumns(c)->SetCaption(LauncherColumns()[static_cast<size_t>(c)]);
  TTitleIcon* more = FStartPage->AddTitleIcon();
  more->SetImageIndex(3);
  more->SetAlwaysVisible(true);
  // Tags tell IconClick which button was pressed: -3 is the data browser, -2 the live analyses, -1
  // the fit settings. The help button has its own tag, and other tags stand for the measurement
  // settings.
  more->SetTag(-3);
  more->SetHint("Data browser: the measurements stored in the workspace, with their sample overview|"
                "TShowOverViewWin@@MAIN");
  FStartPage->SetOnMoreClick([this](TTitlePage*) { UserSettingsMoreClick(); });

  FBlockDiagramPage = FNavigationPageControl->AddPage<TControlPage>();
  FBlockDiagramPage->SetTitle(kConfigurationTitle);
  // The diagram keeps its own size: on a screen too small for it, the page scrolls.
  auto* scroll = new QScrollArea(FBlockDiagramPage->DisplayPanel());
  scroll->setObjectName("BlockDiagramScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* diagramLayout = new QVBoxLayout(FBlockDiagramPage->DisplayPanel());
  diagramLayout->setContentsMargins(0, 0, 0, 0);
  diagramLayout->addWidget(scroll);
  FBlockDiagramHost = new QWidget;
  FBlockDiagramHost->setObjectName("BlockDiagramHost");
  FBlockDiagramHost->setAutoFillBackground(false);
  new TChildrenExtent(FBlockDiagramHost);
  scroll->setWidget(FBlockDiagramHost);
  // Without instrument the page would stay empty: it says why.
  FNoInstrumentNote = new QLabel(
      "Analysis-only mode: no instrument is connected, so there is no configuration to show.\n"
      "Measurements and the instrument's settings need the instrument; stored data open in the "
      "data browser.",
      FBlockDiagramHost);
  FNoInstrumentNote->setObjectName("NoInstrumentNote");
  FNoInstrumentNote->setWordWrap(true);
  FNoInstrumentNote->setMargin(12);
  FNoInstrumentNote->setAutoFillBackground(true);
  {
    // Dark text on a light panel, as the help frame's messages, whatever the page's ground.
    QPalette palette = FNoInstrumentNote->palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::WindowText, Qt::black);
    FNoInstrumentNote->setPalette(palette);
  }
  FNoInstrumentNote->setGeometry(20, 20, 640, 90);
  FNoInstrumentNote->hide();
  // The diagram is drawn into the scrolled host widget, and the request is ignored while there is
  // no instrument.
  OnShowBlockDiagram = [this] {
    if (DVAI() != nullptr) DVAI()->ShowBlockDiagram(FBlockDiagramHost);
  };

  FOverviewPage = FNavigationPageControl->AddPage<TControlPage>();
  FOverviewPage->SetTitle("Overview");
  auto* overviewLayout = new QVBoxLayout(FOverviewPage->DisplayPanel());
  overviewLayout->setContentsMargins(0, 0, 0, 0);
  overviewLayout->setSpacing(0);
  InstallUserSettingsDialogHooks();
  if (GUISettings() != nullptr) {
    FMeasGUI = new TMeasGUI(this);
    FMeasGUI->hide();
    FOverviewTopPanel = FMeasGUI->OverViewImage;
    FOverviewTopPanel->setParent(FOverviewPage->DisplayPanel());
    FWorkspaceFolder = FMeasGUI->WorkspaceFolder();
    // FWorkspaceFolder is a copy, so it has to be refreshed whenever the workspace changes; the
    // data browser and the check of saved analyses rely on it.
    FMeasGUI->OnWSNameChange = [this] { FWorkspaceFolder = FMeasGUI->WorkspaceFolder(); };
    FMeasGUI->OnScannerChange = [this](TScanner*) { ScannerChanged(); };
  } else {
    FOverviewTopPanel = new TStandInOverview(FOverviewPage->DisplayPanel());
  }
  overviewLayout->addWidget(FOverviewTopPanel);

  FMeasurementPage = FNavigationPageControl->AddPage<TControlPage>();
  FMeasurementPage->SetTitle("Measurement");

  TTitleIcon* live = FOverviewPage->AddTitleIcon();
  live->SetImageIndex(0);
  live->SetAlwaysVisible(true);
  live->SetTag(-2);
  live->SetHint("Live analyses: the live views of the next measurement and their settings|LiveAnalysesButton@@MAIN");
  TTitleIcon* fit = FOverviewPage->AddTitleIcon();
  fit->SetImageIndex(1);
  fit->SetAlwaysVisible(true);
  fit->SetTag(-1);
  fit->SetHint("Fit settings: the models that the measurement's live fits use|FitSettingsButton@@MAIN");
  // Registers each measurement type everywhere under the same number i: as the launcher item's
  // tag, in CbxNames and as the row of MeasTypeTable. ProcessFrontClick uses that number for the
  // table and for the frame slots, so the order must be the same in all of them.
  for (int32_t i = 0; i < kMeasTypeCount; ++i) {
    const TMeasTypeRow& row = MeasTypeTable()[static_cast<size_t>(i)];
    // The launcher item names the type's topic, whose page the lower panel shows.
    FStartPage->GetColumns(row.Column)->AddItem(row.Caption, row.LauncherImage, i, nullptr,
                                                std::string(row.Description) + "|" + row.FrameClass + "@@MAIN");
    FMeasCentral->CbxNames.emplace_back(row.LongName, i);
    RegisterMeasTypeName(row.FrameClass, row.LongName);
    TTitleIcon* icon = FOverviewPage->AddTitleIcon();
    // Images 0 and 1 belong to the live and fit buttons, so type 0 takes image 2, type 1 image 3,
    // and so on.
    icon->SetImageIndex(2 + i);
    icon->SetCaption(row.IconCaption);
    icon->SetTag(row.IconTag);
    // The settings icons start hidden; a switch of frame selects the one whose tag the active
    // frame carries.
    icon->SetVisible(false);
    icon->SetHint(std::string("Measurement settings: the settings of the next ") + row.Caption +
                  " measurement|MeasSettingsButton@@MAIN");
  }
  // Every page's header holds the help-info button, which opens and closes the help window.
  for (TNavigationPage* page : std::initializer_list<TNavigationPage*>{FStartPage, FBlockDiagramPage,
                                                                       FOverviewPage, FMeasurementPage}) {
    TTitleIcon* help = page->AddTitleIcon();
    help->SetImageIndex(kHelpIconImage);
    help->SetDownIndex(kHelpIconImage + 1);
    help->SetAlwaysVisible(true);
    help->SetTag(kHelpIconTag);
    help->SetHint(
        "Help: the help window shows the help of the control under the mouse (F1: the help of the "
        "window)|HelpOnHelp");
  }
  // Column 3 starts with "Customized Mode"; the user settings follow it.
  UpdateUserSettingsList();
}

// Stores the boot state and turns it into the status light: yellow while starting, green when
// connected, red after an error.
void TMainGUI::SetBootStatus(TBootStatus Value) {
  {
    // The lock covers just the assignment, as BootStatus() may be read from another thread. The
    // light is sent after it is released, so a receiver that asks for the status does not have to
    // wait for this call.
    std::lock_guard lock(BootLock);
    FBootStatus = Value;
  }
  TStatus light = slNone;
  switch (Value) {
    case bsInit:
      light = slYellow;
      break;
    case bsConnected:
      light = slGreen;
      break;
    case bsError:
      light = slRed;
      break;
  }
  HelpSendStatus(light, kFeed);
}

TBootStatus TMainGUI::BootStatus() const {
  std::lock_guard lock(BootLock);
  return FBootStatus;
}

// Sets the flag that WMQueryEndSession tests; showEvent turns it on before the boot starts.
void TMainGUI::SetBlockShutdown(bool Value) {
  FBlockShutdown = Value;
  // The desktop session asks before it ends (WMQueryEndSession); there is no reason text to
  // register, so both always succeed.
  LogInfo(Log(),
          std::string(Value ? "ShutdownBlockReasonCreate " : "ShutdownBlockReasonDestroy ") + "successful");
}

// Returns whether the desktop session may end. While the block is set it answers no at once;
// otherwise it goes through the same questions and steps as closing the window.
bool TMainGUI::WMQueryEndSession() {
  LogWarn(Log(), std::string("Received WMQueryEndSession. BlockShutdown = ") + (FBlockShutdown ? "-1" : "0"));
  if (FBlockShutdown) return false;
  return FormCloseQuery();
}

void TMainGUI::WMEndSession() {
  // A repeated call does nothing. The flag is also what FormDestroy later hands to FormClose, so
  // that the instrument is shut down without questions.
  if (FSessionEnding) return;
  FSessionEnding = true;
  LogWarn(Log(), "Received WMEndSession. Software will be closed now.");
  // Every window goes without asking: hiding a dialog ends its modal loop, and exit ends every
  // loop still running (a quit would ask each window, and one that refuses would keep the
  // program alive). The call may come inside a nested loop, a modal dialog's or a device
  // message's handler: the instrument goes to its idle state only once the loops have ended
  // (FormDestroy), when the waits for its devices work again.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->hide();
  LogInfo(Log(), "Windows closed for the session's end");
  QCoreApplication::exit(0);
}

// Everything after the base call happens on the first show alone; later ones, such as when a
// companion asks for the window, must not move it or start the boot again.
void TMainGUI::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  // The whole available area, its frame included.
  if (QScreen* screen = this->screen()) {
    setGeometry(screen->availableGeometry());
    PlaceWindowOnScreen(this);
  }
  // The icon editor's built-in images: the launcher's and the tabs' icons.
  USIconEditWin().FOnImgsFromMainGUI = [](TUSIconEditWin* editor) {
    // Offers 32 pictures of 128 pixels: the 16 launcher icons, then the 16 tab icons.
    std::vector<QImage> images;
    for (int32_t i = 0; i < 16; ++i) images.push_back(MainIcon(i, 128, false));
    for (int32_t i = 0; i < 16; ++i) images.push_back(MainIcon(i, 128, true));
    editor->GetImagesfromImageList(images, true);
  };
  // The data browsers' pictures: of every open window in turn its items' and its hits'.
  USIconEditWin().FOnImgsFromShowOV = [](TUSIconEditWin* editor) {
    for (TShowOverViewWin* browser : BrowserWinList())
      for (const std::vector<QIcon>* icons : {&browser->VMRImages, &browser->SearchImages})
        editor->GetImagesfromImageList(LargestPictures(*icons), true);
  };
  // The overviews' pictures: the main picture of every measurement entry, freshly drawn.
  USIconEditWin().FOnImgsFromOverviews = [] {
    std::vector<QImage> images;
    for (TOverviewPanel* panel : OverViewlist())
      for (int32_t i = 0; i < panel->GetMeasEntryCount(); ++i)
        if (overview::TMeasEntry* entry = panel->GetMeasEntry(i)) {
          // The entry is redrawn first, so that the picture copied below shows its present state.
          // Entries without a picture are left out.
          entry->RedrawImage();
          if (const QImage* picture = entry->GetMainBitmap(); picture != nullptr && picture->width() > 0)
            images.push_back(*picture);
        }
    return images;
  };
  // From here on a request to end the session is refused until the flag is cleared.
  SetBlockShutdown(true);
  // The first idle of the event loop.
  QTimer::singleShot(0, this, [this] { StartBootup(); });
}

// Shows the still disabled pages and starts the boot thread. Control returns to the event loop,
// and the boot reports back through OnBootupStatusChange and OnAfterBootup. FBootStarted keeps a
// second call from starting another boot.
void TMainGUI::StartBootup() {
  if (FBootStarted) return;
  FBootStarted = true;
  FNavigationPageControl->SetPageIndex(0);
  FNavigationPageControl->show();
  HelpPassTransientMessage(hmtNone, 0, "Initializing ...", 4.0f, kFeed);
  // A warning from the program's start is shown as a message and also sets the feed's warning
  // mark. Its id differs from that of TellUser's texts.
  if (!FOptions.StartWarning.empty()) {
    HelpPassTransientMessage(hmtWarning, kStartWarningId, FOptions.StartWarning, 60.0f, kFeed);
    HelpSendHasWarnings(true, kFeed);
  }
  // The window is brought up to date before the boot thread starts, so the user sees the launcher
  // and the first message during the boot.
  FLowerPanel->ForceRefresh();
  FNavigationPageControl->update();
  update();
  LogInfo(Log(), "Show Navigation panel");
  if (FStartBootUpThread) FStartBootUpThread();
}

// Completes the window once the boot is over. Without an instrument it opens the data browser and
// stops there; with one it prepares the safe writes, the dye chooser, the overview, the scanner
// and the serial number, in that order. An exception is logged and skips the steps that would have
// followed.
void TMainGUI::DoAfterBootup() {
  // The boot can finish after the user has closed the window; touching the pages or the instrument
  // then would come too late.
  if (QCoreApplication::closingDown() || FClosed) return;
  LogDebug(Log(), "Init Measurement GUI");
  try {
    // Either the option or the state found during the boot selects this mode. A folder given at
    // the start goes before the workspace folder.
    if (FOptions.AnalysisOnly || AnalysisOnly()) {
      FNoInstrumentNote->show();
      if (!FOptions.OpenFolder.empty())
        OpenDataBrowser(FOptions.OpenFolder);
      else
        OpenDataBrowser(FWorkspaceFolder.string());
      FNavigationPageControl->setEnabled(true);
      return;
    }
    // What a terminate signal switches off before anything else.
    if (DVAI() != nullptr) InstrumentSafeWrites().Set(SafeWritesOf(DVAI()->System()));
    // The frames' dye chooser, over the booted instrument's lasers and filters and the data
    // folder's dye library.
    if (FChromoForm == nullptr && MeasChromoForm() == nullptr) {
      FChromoForm = new TChromoForm(DyeInstrumentOf(InstrumentSystem()), {}, this);
      SetMeasChromoForm(FChromoForm);
    }
    // The overview's view is the active scanner's field.
    if (FMeasGUI != nullptr)
      FMeasGUI->InitMeasGUI();
    else if (IOverviewPanel* overview = OverviewOf(FOverviewTopPanel))
      overview->SetScanner(CurrentScanner());
    // Enabled only now, after the overview and the dye chooser are ready, because a launcher click
    // can create a frame that uses both.
    FNavigationPageControl->setEnabled(true);
    if (FBadWindow != nullptr) FBadWindow->HardwareInitialized();

    // The slip mirror matters only where both scanners exist, as it selects between them. A
    // position of 0 means the Tovasel side and any other value the piezo; ScannerChanged then
    // brings the piezo's analog input into line.
    if (DVAI() != nullptr && PiezoScanner() != nullptr && GalvoScanner() != nullptr) {
      if (TField* slip = DVAI()->System().GalvoSlipMirrorPosition()) {
        const TVariant v = slip->GetValue(-1);
        const int32_t position = static_cast<int32_t>(VariantInt(v));
        LogDebug(Log(), "Scanner position: " + std::to_string(position) +
                            (position != 0 ? " PI-Piezo" : " Tovasel"));
        ScannerChanged();
      }
    }

    std::string serial;
    // A non-zero result means the serial could not be read. The text is emptied so that no partial
    // value is logged, and the file below is then not written.
    if (DVDC_GetValueAsString("System", "Serial", -1, serial) != 0) serial.clear();
    SetSystemSerial(serial);
    LogInfo(Log(), "Veskaron Serial: " + serial);
    if (!serial.empty()) {
      const std::filesystem::path file =
          std::filesystem::path(GetDataFolder()) / "Logs" / "LastOpenSerial.txt";
      // The error of creating the folder is not looked at here: if the folder is missing, the
      // write below fails and its message goes to the log. The boot goes on in either case.
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
      std::string error;
      if (!WriteFileAtomically(file, "Veskaron Serial: " + serial + "\r\n", &error))
        LogError(Log(), "Cannot write " + file.string() + ": " + error);
    }
  } catch (const std::exception& e) {
    ExceptionToLog("DoAfterBootup", e);
  }
}

// Speaks through the help frame instead of a box, so the caller continues without waiting for the
// user.
void TMainGUI::TellUser(const std::string& Text) {
  HelpPassTransientMessage(hmtWarning, kTellUserId, Text, 10.0f, kFeed);
}

// When set, it supplies the path instead of the file dialog; an empty string counts as cancelled.
std::function<std::string()> TMainGUI::OnChooseOverviewFile;

// The loader is started whatever the checks find; they only decide whether the user gets a message
// first. An empty folder name skips them.
void TMainGUI::OpenDataBrowser(const std::string& Folder) {
  // A folder that is not there or holds nothing is said where the user looks; the browser then
  // shows what it can.
  std::string before;
  if (!Folder.empty()) {
    std::error_code ec;
    // With an error code these calls do not throw. A path that cannot be examined gives false here
    // and is therefore reported as not existing.
    if (!std::filesystem::exists(Folder, ec)) {
      before = "The folder " + Folder + " does not exist.";
      LogWarn(Log(), "Folder to open does not exist: " + Folder);
    } else if (std::filesystem::is_directory(Folder, ec) && std::filesystem::is_empty(Folder, ec)) {
      before = "The folder " + Folder + " is empty.";
      LogWarn(Log(), "Folder to open is empty: " + Folder);
    }
  }
  if (!before.empty()) TellUser(before);
  LogInfo(Log(), "Data browser (" + Folder + ")");
  StartNewLoader(Folder);
}

void TMainGUI::OpenOverviewFile() {
  std::string file;
  if (OnChooseOverviewFile)
    file = OnChooseOverviewFile();
  else
    file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Overview"),
                                        QString::fromStdString(FWorkspaceFolder.string()),
                                        QStringLiteral("Overview files (*.dvov);;All files (*)"))
               .toStdString();
  // The chosen file only points to its folder: picking /data/day1/a.dvov opens the overview of
  // /data/day1.
  if (!file.empty()) StartShowOverview(std::filesystem::path(file).parent_path().string());
}

// Starts the desktop's opener and returns at once; whether it worked is known only later, in the
// two handlers. Each failure is logged and told to the user with the path, so the file can still
// be found by hand.
void TMainGUI::OpenWithDesktop(const std::string& Path, const std::string& What) {
  // Captures copies of Path and What, because the process handlers call it long after this method
  // has returned.
  const auto fail = [this, Path, What](const std::string& why) {
    LogWarn(Log(), What + " " + Path + " could not be opened: " + why);
    TellUser(What + " could not be opened (" + why + "): it is " + Path);
  };
  if (Path.empty()) {
    fail("there is no log in this session");
    return;
  }
  // Looked up first, so that a missing opener gets a message of its own instead of a general start
  // error.
  const QString program = QStandardPaths::findExecutable(QString::fromStdString(FDesktopOpener));
  if (program.isEmpty()) {
    fail("no program to open it, " + FDesktopOpener + ", is installed");
    return;
  }
  auto* process = new QProcess(this);
  // A program that cannot be started emits no finished signal, so the process object has to be
  // released here as well. deleteLater is needed because the object is still emitting when the
  // handler runs.
  connect(process, &QProcess::errorOccurred, this, [process, fail](QProcess::ProcessError) {
    fail(process->errorString().toStdString());
    process->deleteLater();
  });
  connect(process, &QProcess::finished, this, [process, fail, this](int code, QProcess::ExitStatus status) {
    // The opener may run and still fail; a non-zero exit code is taken as having found no program
    // for the path.
    if (status != QProcess::NormalExit || code != 0)
      fail(FDesktopOpener + " found no program for it (exit code " + std::to_string(code) + ")");
    process->deleteLater();
  });
  // The path travels as one argument without a shell, so spaces in it need no quoting.
  process->start(program, {QString::fromStdString(Path)});
}

void TMainGUI::OpenLogFolder() {
  const std::string log = LogFileName();
  // Without a log the empty path is passed on as it is, and OpenWithDesktop turns it into the
  // message that there is none.
  OpenWithDesktop(log.empty() ? std::string() : std::filesystem::path(log).parent_path().string(),
                  "The log folder");
}

void TMainGUI::OpenLogFile() {
  OpenWithDesktop(LogFileName(), "The log");
}

// For a launcher item the tag is the measurement type or, from kUserSettingTagBase upwards, a user
// setting. Without a sender the call counts as one from the title.
void TMainGUI::ItemClick(TClickRect* Sender) {
  ItemClickIndex(Sender != nullptr ? Sender->Tag : -1, Sender != nullptr);
}

// Decides whether a switch is allowed and which type is meant before ProcessFrontClick carries it
// out. Without an instrument it explains why nothing happens, and during a measurement it refuses.
void TMainGUI::ItemClickIndex(int32_t Index, bool FromLauncher) {
  if (FOptions.AnalysisOnly || AnalysisOnly()) {
    if (FromLauncher && Index >= 0) {
      // Tags below kMeasTypeCount are rows of the table and are named; a larger one belongs to a
      // user setting.
      const std::string name = Index < kMeasTypeCount ? MeasTypeTable()[static_cast<size_t>(Index)].LongName
                                                      : std::string("A user setting");
      TellUser("Analysis-only mode: " + name + " needs the instrument.");
    }
    return;
  }
  // A frame's start under way (a stop asked or not) owns the run as a running one does.
  const TMeasBaseFrame* active = ActiveMeasFrame();
  if (CurrentMeasurementRunning() || (active != nullptr && active->RunStartUnderWay())) {
    FShowMessage ? FShowMessage("Measurement is running, stop measurement first to change GUI.")
                 : (void)QMessageBox::information(
                       this, kCaption, "Measurement is running, stop measurement first to change GUI.");
    return;
  }
  // A launcher click keeps its own tag. Otherwise the last choice is looked up in CbxNames: choice
  // 2 reads entry 2, which CreatePages filled with row 2. A choice outside the list is passed on
  // unchanged, and a negative one ends at the test below.
  int32_t index = Index;
  if (!FromLauncher) {
    const int32_t choose = FMeasCentral->FChooseType;
    index = choose >= 0 && choose < static_cast<int32_t>(FMeasCentral->CbxNames.size())
                ? FMeasCentral->CbxNames[static_cast<size_t>(choose)].second
                : choose;
  }
  if (index < 0) return;
  // Painting is held back so that the exchange of frames does not show half done. It must be
  // switched on again on the exception path too, or the window would stay frozen.
  setUpdatesEnabled(false);
  try {
    ProcessFrontClick(FromLauncher, index);
  } catch (...) {
    setUpdatesEnabled(true);
    throw;
  }
  setUpdatesEnabled(true);
}

// Makes the frame of type Value the active one, or applies the chosen user setting when the
// launcher item stands for one. The window is disabled meanwhile, so a further click cannot start
// a second switch inside this one; each way out enables it again.
void TMainGUI::ProcessFrontClick(bool FromLauncher, int32_t Value) {
  if (FOptions.AnalysisOnly || AnalysisOnly()) return;
  setEnabled(false);
  FOldMeasGUI = nullptr;
  int32_t pageToShow = -1;
  try {
    if (Value >= 0 && Value < kMeasTypeCount) {
      // The previous frame is remembered and then deactivated, so that no frame counts as active
      // while the new one is being created.
      FOldMeasGUI = ActiveMeasFrame();
      SetActiveMeasFrame(nullptr);
      // A reference into the slot table, so the frame created below is stored there. It is built
      // at the first use of its type and reused afterwards, which keeps its state between
      // switches.
      TMeasBaseFrame*& slot = FMeasCentral->FMeasGUIs[static_cast<size_t>(Value)];
      const TMeasTypeRow& row = MeasTypeTable()[static_cast<size_t>(Value)];
      if (slot == nullptr) {
        slot = CreateMeasFrame(row.FrameClass, row.LongName, nullptr);
        slot->setParent(this);
        slot->hide();
        slot->SetIconTag(row.IconTag);
      }
      SetActiveMeasFrame(slot);
      FBlockDiagramPage->SetTitle(std::string(kConfigurationTitle) + " [" + row.LongName + "]");
      pageToShow = kOverviewPageIdx;
      FOverviewPage->HideIcon(-1, !slot->HasX2Menu());
    } else if (FromLauncher && FNavigationPageControl->GetSelTag() >= kUserSettingTagBase) {
      // The setting's position is its tag less the base: base + 2 is the third setting. The size
      // is checked because the list can differ from the one the item was drawn from.
      const size_t pos = static_cast<size_t>(FNavigationPageControl->GetSelTag() - kUserSettingTagBase);
      // This calls ProcessFrontClick again with the setting's measurement type, which does the
      // whole switch. The outer call therefore returns below without touching the frames itself.
      if (pos < UserSettings().Settings().size()) SelectedUserSetting(UserSettings().Settings()[pos].get());
      if (TMeasBaseFrame* frame = ActiveMeasFrame()) FOverviewPage->SelectIcon(frame->IconTag());
      setEnabled(true);
      return;
    }
    // Remembered so that a later click on the title can return to this type.
    if (Value >= 0 && Value < static_cast<int32_t>(FMeasCentral->CbxNames.size()))
      FMeasCentral->FChooseType = Value;
    // Choosing the type that is already active changes no frame and only shows the overview page.
    // In a real switch the old frame is closed and taken off the page before InitMeasGUI puts the
    // new one into the same layout.
    if (FOldMeasGUI != ActiveMeasFrame()) {
      if (FOldMeasGUI != nullptr) {
        FOldMeasGUI->CloseMeasurementGUI();
        FOldMeasGUI->hide();
        FOldMeasGUI->setParent(this);
      }
      InitMeasGUI();
      FMeasGUISwitcher.start();
    } else {
      FOldMeasGUI = nullptr;
    }
    // The page comes to the front last, when its new frame is already in place.
    if (pageToShow >= 0) FNavigationPageControl->SetPageIndex(pageToShow);
  } catch (...) {
    // After a failure the selected icon still has to match whichever frame is active now.
    if (TMeasBaseFrame* frame = ActiveMeasFrame()) FOverviewPage->SelectIcon(frame->IconTag());
    setEnabled(true);
    throw;
  }
  if (TMeasBaseFrame* frame = ActiveMeasFrame()) FOverviewPage->SelectIcon(frame->IconTag());
  setEnabled(true);
}

// Places the active frame under the overview image and opens it. The frame gets its parent and its
// overview panel before OpenMeasurementGUI runs; CloseMeasurementGUI is the counterpart when it is
// replaced.
void TMainGUI::InitMeasGUI() {
  TMeasBaseFrame* frame = ActiveMeasFrame();
  if (frame == nullptr) return;
  QWidget* panel = FOverviewPage->DisplayPanel();
  panel->setUpdatesEnabled(false);
  frame->setParent(panel);
  panel->layout()->addWidget(frame);
  frame->SetOverViewPanel(FOverviewTopPanel);
  frame->show();
  frame->OpenMeasurementGUI();
  panel->setUpdatesEnabled(true);
  frame->SetFocusCamera(BootCameras().FocusCamera);
}

// Sorts title bar clicks by tag. Help and the data browser come first because they work without a
// frame or an instrument; the other buttons are passed to the active frame.
void TMainGUI::IconClick(TClickRect* Sender) {
  const int32_t tag = Sender != nullptr ? Sender->Tag : 0;
  if (tag == kHelpIconTag) {
    // The click has toggled the button already: the help windows follow its state.
    if (Sender->HelpNotifier == nullptr) return;
    Sender->HelpNotifier->CallHelp(FNavigationPageControl);
    // Every page's help button is the same one to the user: down on each page while the help
    // follows the mouse, so that a click on any of them switches it off again.
    const bool down = Sender->HelpNotifier->GetDown();
    for (int32_t p = 0; p < FNavigationPageControl->GetNavigationPageCount(); ++p) {
      TNavigationPage* page = FNavigationPageControl->Page(p);
      for (int32_t i = 0; i < page->GetIconCount(); ++i)
        if (TTitleIcon* icon = page->GetTitleIcons(i); icon->Tag() == kHelpIconTag && icon->Down() != down)
          icon->SetDown(down);
    }
    return;
  }
  if (tag == -3) {
    OpenDataBrowser(FWorkspaceFolder.string());
    return;
  }
  TMeasBaseFrame* frame = ActiveMeasFrame();
  if (frame == nullptr || FOptions.AnalysisOnly || AnalysisOnly()) return;
  // -2 opens the live settings and -1 the fit settings; each remaining tag is a type's own icon
  // and opens the measurement settings.
  frame->ExternalButtonClick(tag == -2 ? ebLiveConfig : tag == -1 ? ebFIT : ebMeasSettings);
}

// Supplies the facts to PageChangeAllowed, which holds the rule. A run that is just starting
// counts as running, so the user cannot leave the page in the gap before the first data.
bool TMainGUI::PageChangeEvent(int32_t CurrentPageIdx, int32_t NewPageIdx) {
  (void)NewPageIdx;
  TMeasBaseFrame* frame = ActiveMeasFrame();
  return PageChangeAllowed(CurrentPageIdx, kOverviewPageIdx, CurrentMeasurementRunning(),
                           frame != nullptr && (frame->IsMeasurementRunning() || frame->RunStartUnderWay()));
}

// Rebuilds the column from nothing, because each tag is the setting's position in the list: after
// a removal the later settings move up and need new tags.
void TMainGUI::UpdateUserSettingsList() {
  TColumn* column = FStartPage->GetColumns(3);
  if (column == nullptr) return;
  column->Clear();
  const auto& settings = UserSettings().Settings();
  for (size_t i = 0; i < settings.size(); ++i)
    column->AddItem(settings[i]->Name, -1, kUserSettingTagBase + static_cast<int32_t>(i), &settings[i]->Icon,
                    "");
  FStartPage->DrawItems();
  FNavigationPageControl->update();
}

namespace {

// A measurement frame as the settings list window sees it.
class TFrameSettingsList : public IUserSettingsFrame {
 public:
  // Adapts a frame to the interface that the list window expects. It only borrows the frame, which
  // has to outlive it.
  explicit TFrameSettingsList(TMeasBaseFrame& Frame) : FFrame(Frame) {}
  std::string MeasClassName() const override { return FFrame.ClassName(); }
  void LoadUserSettings(TUserSetting* Setting) override { FFrame.LoadUserSettings(Setting); }
  // The id is not needed, as the frame builds its settings list anew instead of removing a single
  // entry.
  void RemoveUserSettingEntry(const TGUID&) override { FFrame.RedoSettingsList(); }

 private:
  TMeasBaseFrame& FFrame;
};

}  // namespace

// The frames' user-settings commands open the program's dialogs.
void InstallUserSettingsDialogHooks() {
  // Request carries values both ways: its ticks and old names fill the dialog, and the user's
  // entries are written back. After a cancel it returns false before the first write, so the
  // caller's values are unchanged.
  UserSettingsDialogHooks.Save = [](TUserSettingsSaveRequest& Request) {
    TSettingsSaveWin& win = SettingsSaveWin();
    // Clears what an earlier use left in the window before the categories of this request are
    // added.
    win.Reset();
    for (int32_t c = 0; c < kUserSettingsCategoryCount; ++c)
      win.AddSettingsType(UserSettingsCategoryLabel[static_cast<size_t>(c)],
                          Request.Checked[static_cast<size_t>(c)]);
    win.ClearOldNames();
    for (TUserSetting* old : Request.OldNames) win.AddOldName(old);
    if (!win.Execute()) return false;
    Request.Name = win.SettingsName()->text().toStdString();
    Request.Comment = win.CommentMemo()->toPlainText().toStdString();
    Request.Icon = win.IconBtn()->Glyph();
    for (int32_t c = 0; c < kUserSettingsCategoryCount; ++c)
      Request.Checked[static_cast<size_t>(c)] = win.IsChecked(static_cast<TUserSettingsCategories>(c));
    return true;
  };
  UserSettingsDialogHooks.AskForPass = [](TUserSetting* Setting) {
    return CheckPassWin().AskForPass(Setting);
  };
  UserSettingsDialogHooks.SetPass = [](std::string& Password) { return SetPassWin().Execute(Password); };
  UserSettingsDialogHooks.ShowList = [](TMeasBaseFrame& Frame) {
    // The adapter lives on the stack for as long as Execute runs.
    TFrameSettingsList list(Frame);
    SettingsListWin().Execute(&list);
  };
}

void TMainGUI::UserSettingsMoreClick() {
  // The list is opened without a frame, so the choice comes back through this callback and can
  // switch the measurement type too.
  SettingsListWin().FOnSelectUserSetting = [this](TUserSetting* us) { SelectedUserSetting(us); };
  SettingsListWin().Execute(nullptr);
}

// Switches to the setting's measurement type and loads the setting into that frame. A setting
// whose class is not in the table is ignored.
void TMainGUI::SelectedUserSetting(TUserSetting* US) {
  if (FOptions.AnalysisOnly || AnalysisOnly() || US == nullptr) return;
  const std::optional<int32_t> row = MeasTypeOfClass(US->MeasMode);
  if (!row) return;
  FMeasCentral->FChooseType = *row;
  // Passing false keeps this call out of the user-setting branch, although the launcher's selected
  // tag may still be that setting.
  ProcessFrontClick(false, *row);
  // The setting is loaded only if the switch really ended at a frame of its class.
  if (TMeasBaseFrame* frame = ActiveMeasFrame(); frame != nullptr && frame->ClassName() == US->MeasMode)
    frame->LoadUserSettings(US);
}

// Switches the piezo's analog input on when another scanner is the current one, and off when the
// piezo scans itself. Without a piezo only the active frame is told.
void TMainGUI::ScannerChanged() {
  if (TScanner* piezo = PiezoScanner()) {
    TConfigParameter& config = piezo->ConfigParameter();
    // A missing parameter, or one of another type, gives null here and is skipped.
    auto* enable = dynamic_cast<TBoolParam*>(config.ParamByName("EnableAnalogIn"));
    if (CurrentScanner() != piezo) {
      // The channel is chosen before the input is enabled, so the input does not start on a
      // different channel.
      if (auto* channel = dynamic_cast<TIntParam*>(config.ParamByName("AnalogInChannel")))
        channel->SetValue(1);
      if (enable != nullptr) enable->SetValue(true);
    } else if (enable != nullptr) {
      enable->SetValue(false);
    }
  }
  if (TMeasBaseFrame* frame = ActiveMeasFrame()) frame->ScannerChanged();
}

void TMainGUI::SetBusyIndicator(bool Value) {
  FNavigationPageControl->SetSystemIsActive(Value);
}

// Turns a device's error or alarm into a warning in the help frame. AlarmText decides whether
// there is anything to show; without a text the message is dropped.
void TMainGUI::AlarmEvent(void* Sender, PDVDCMessage Msg) {
  (void)Sender;
  if (Msg == nullptr) return;
  std::string errorText;
  // The silent code has no text to look up, and a failed look-up counts as no text either, so the
  // warning is then made from the remaining fields.
  if (Msg->Code != kSilentCode && DVDC_GetErrorText(Msg->Code, errorText) != 0) errorText.clear();
  const auto text = AlarmText(Msg->MsgType, Msg->RequestID, Msg->Code,
                              Cp1252ToUtf8(Msg->Device != nullptr ? Msg->Device : ""),
                              Cp1252ToUtf8(Msg->Field != nullptr ? Msg->Field : ""), errorText);
  if (!text) return;
  HelpPassTransientMessage(hmtWarning, Msg->MsgType == mtError ? kErrorMessageId : kAlarmMessageId, *text,
                           10.0f, kFeed);
}

// Connects to companions that are already there, then refreshes the names shown in the lower
// panel.
void TMainGUI::TryOpenBuddies() {
  if (TBuddyConnector* c = BuddyConnector()) c->CheckOpenBuddyMaps();
  ListBuddies();
}

void TMainGUI::ListBuddies() {
  TBuddyConnector* c = BuddyConnector();
  std::string names;
  // Each connected name is followed by four spaces, and the last ones are trimmed: two companions
  // A and B give "A    B". Without a connector the list is empty, which clears the display.
  for (int32_t i = 0; c != nullptr && i < c->NumBuddies(); ++i)
    if (c->IsBuddyConnected(i)) names += c->BuddyName(i) + "    ";
  while (!names.empty() && names.back() == ' ') names.pop_back();
  FLowerPanel->SetAddOns(names);
}

// Runs on the window's thread, by way of FEndpoint.Dispatch. A hello or a bye changes the set of
// connections, so the displayed names are renewed after it.
void TMainGUI::BuddyMessage(const TReceivedMessage& Message) {
  TBuddyConnector* c = BuddyConnector();
  switch (Message.Message) {
    case kMsgHello:
      if (c != nullptr) c->HandleMessage(Message);
      TryOpenBuddies();
      break;
    case kMsgBye:
      if (c != nullptr) c->CloseBuddy(Message);
      ListBuddies();
      break;
    case kMsgShow:
      QApplication::setActiveWindow(this);
      showNormal();
      raise();
      activateWindow();
      break;
    case kMsgAcknowledge:
      // Only the companion the pending text went to frees the text area.
      if (c != nullptr) c->ProcessAcknowledge(Message);
      break;
    case kMsgSaveAnalysis:
      OnBuddySaveAnalysis(Message);
      break;
    default:
      break;
  }
}

// The folders that AcceptSavedDataFile checks a companion's path against: the data folder and the
// current workspace.
std::vector<std::filesystem::path> TMainGUI::SavedDataFolders() const {
  return {GetDataFolder(), FWorkspaceFolder};
}

void TMainGUI::AddOnSaveAnalysis(TVMRCatalog* Catalog, const TGUID& GUID) {
  TVMRObject* object = Catalog != nullptr ? Catalog->GetVMRObject(GUID) : nullptr;
  // The cast gives null both for an object that was not found and for one of another type, and in
  // both cases the overview stays as it is.
  if (auto* result = dynamic_cast<TVMRAnalysisResult*>(object)) {
    DoUpdateOverview(result);
    return;
  }
  LogInfo(Log(), "Saved data without an analysis result: nothing for the overview");
}

// Takes over a file that a companion has saved: read the path, check it, add the file to the
// catalog of its folder, then update the overview. A refusal or failure ends in the log without
// troubling the user.
void TMainGUI::OnBuddySaveAnalysis(const TReceivedMessage& Message) {
  TBuddyConnector* c = BuddyConnector();
  if (c == nullptr) return;
  // The text has to be copied out before the acknowledgement below, which releases the shared text
  // area. Acknowledging at once spares the companion the wait for the catalog.
  const std::u16string text16 = c->ReceiveText(Message);
  c->ProcessAcknowledge(Message);
  const std::string path = QString::fromStdU16String(text16).toStdString();
  if (path.empty()) return;
  std::string why;
  if (!AcceptSavedDataFile(path, SavedDataFolders(), why)) {
    LogWarn(Log(), "Saved analysis refused: " + why);
    return;
  }
  const std::filesystem::path file(path);
  // The file's folder is the catalog and its bare name the entry: /ws/run1/fit.x is entry fit.x in
  // the catalog of /ws/run1.
  TVMRCatalog* catalog = LoadVMRCatalog(file.parent_path().string());
  if (catalog == nullptr) {
    LogWarn(Log(), "Saved analysis: no catalog for " + path);
    return;
  }
  TGUID guid;
  // A catalog opened anew may have adopted the file already; either way it is listed now.
  if (catalog->AddExtVMRObj(file.filename().string(), guid) || catalog->GetVMRType(guid) != nullptr) {
    catalog->UpdateCatalog();
    LogInfo(Log(), "Saved analysis added: " + path);
    AddOnSaveAnalysis(catalog, guid);
  } else {
    LogWarn(Log(), "Saved analysis could not be added: " + path + " (" + catalog->LastError() + ")");
  }
  // Matches LoadVMRCatalog above. The object that AddOnSaveAnalysis takes from the catalog is used
  // before this point, not after it.
  ForgetVMRCatalog(catalog);
}

// Fills the service menu, which exists only with the ProdMode option. The tool windows are created
// at their first use, owned by this window and reused, so their state survives being closed.
void TMainGUI::BuildServiceMenu() {
  FPopupMenu1 = new QMenu(this);
  // Returns the action so that an entry can be adjusted afterwards. With this window as the
  // context, the connections end together with it.
  auto item = [this](const char* caption, std::function<void()> handler) {
    QAction* action = FPopupMenu1->addAction(caption);
    connect(action, &QAction::triggered, this, std::move(handler));
    return action;
  };
  item("View Profiler", [] { DirtyProfiler().View(); });
  item("Show GPU Editor", [] {
    TGPU_Editor& editor = GPUEditor();
    editor.show();
    editor.raise();
  });
  item("Switch Devices (Debug only)", [this] { SwitchTCSPC1Click(); });
  item("Open Log Folder", [this] { OpenLogFolder(); });
  item("Open Overview...", [this] { OpenOverviewFile(); });
  // The entry is created but stays hidden in the menu.
  item("List Export Menu Implementation Status...", [this] {
    if (FListToDo == nullptr) FListToDo = new TListToDo(this);
    FListToDo->SetList(ListExportHandlers());
    FListToDo->exec();
  })->setVisible(false);
  FPopupMenu1->addSeparator();
  item("Bad Window", [this] {
    if (FBadWindow == nullptr) {
      FBadWindow = new TBadMeasWindow(this);
      // DoAfterBootup informs this window only if it already exists at that time; one opened later
      // has to be told here.
      FBadWindow->HardwareInitialized();
    }
    FBadWindow->show();
    FBadWindow->raise();
  });
  item("Camera Calibration", [this] {
    // One window for the whole run, not modal.
    auto* window = findChild<TCamCalibWin*>();
    if (window == nullptr) window = new TCamCalibWin(this);
    window->show();
    window->raise();
  });
  item("GRX-23 Fine Alignment", [this] { ShowISMFineAlignDlg(); });
  item("Tovasel Calibration", [this] {
    // One window for the whole run, kept with its image between showings.
    auto* window = findChild<TTovaselCalibWin*>();
    if (window == nullptr) window = new TTovaselCalibWin(this);
    window->show();
    window->raise();
  });
  item("Check Power Calib Accuracy", [this] {
    // The dialog gets a function instead of a pointer, so it asks for the instrument when it needs
    // it and receives null while there is none.
    if (FCheckPowerDiode == nullptr)
      FCheckPowerDiode = new TCheckPowerDiodeDialog(
          []() -> TSystem* { return DVAI() != nullptr ? &DVAI()->System() : nullptr; }, this);
    FCheckPowerDiode->show();
    FCheckPowerDiode->raise();
  });
  item("Sample Stage Alignment", [this] {
    if (FSampleStageAlign == nullptr) FSampleStageAlign = new TSampleStageAlignWin(this);
    // This window holds a plain pointer, so it is renewed at every showing.
    FSampleStageAlign->SetSystem(DVAI() != nullptr ? &DVAI()->System() : nullptr);
    FSampleStageAlign->show();
    FSampleStageAlign->raise();
  });
  item("Sample Stage CenterPoint", [this] {
    if (FSampleStageCenterPoint == nullptr) FSampleStageCenterPoint = new TSampleStageCenterPointForm(this);
    FSampleStageCenterPoint->show();
    FSampleStageCenterPoint->raise();
  });
  item("ISM RA Vectors", [this] {
    // One window for the whole run; it fills its choices from the instrument at every showing.
    auto* window = findChild<TISMCalibWin*>();
    if (window == nullptr) window = new TISMCalibWin(nullptr, this);
    window->Execute();
  });
  item("ISM PolCalibration", [this] {
    if (FISMAutoPolCalib == nullptr)
      FISMAutoPolCalib = new TISMAutoPolCalibDlg(
          []() -> TSystem* { return DVAI() != nullptr ? &DVAI()->System() : nullptr; }, this);
    FISMAutoPolCalib->show();
    FISMAutoPolCalib->raise();
  });
  item("CalibFWHM", [this] {
    if (FCalibFWHM == nullptr)
      FCalibFWHM =
          new TCalibFWHM([]() -> TSystem* { return DVAI() != nullptr ? &DVAI()->System() : nullptr; }, this);
    FCalibFWHM->show();
    FCalibFWHM->raise();
  });
  item("Interlock check", [this] {
    if (FInterlockCheck == nullptr) {
      // The bus master of the instrument's microscope control, while there is an instrument.
      TInterlockCheckDlg::SetBusMasterLookup([]() -> TSecureBusMaster* {
        TMicControl* control = DVAI() != nullptr ? DVAI()->System().GetMicControl() : nullptr;
        return control != nullptr ? control->GetSecureBusMaster() : nullptr;
      });
      FInterlockCheck = new TInterlockCheckDlg(this);
    }
    FInterlockCheck->show();
    FInterlockCheck->raise();
  });
  item("Offset tool", [this] {
    // One window for the whole run, not modal.
    auto* window = findChild<TOffsetToolFrm*>();
    if (window == nullptr) window = new TOffsetToolFrm(this);
    window->show();
    window->raise();
  });
}

// The dialog is found by its type among the window's children, so the service menu and the frames'
// buttons share the same one.
void TMainGUI::ShowISMFineAlignDlg() {
  // One window for the whole run.
  auto* dialog = findChild<TISMFineAlignDlg*>();
  if (dialog == nullptr) dialog = new TISMFineAlignDlg(this);
  dialog->ShowModal();
}

// Choosing a simulated device in one box selects the same row in the other, provided that box has
// such a row. The boxes report through activated, which fires for the user's choice and not for
// setCurrentIndex, so the two do not trigger each other.
void TMainGUI::SwitchBoxChange(QComboBox* Sender) {
  QComboBox* other = Sender == FSB1 ? FSB2 : FSB1;
  if (other == nullptr || Sender == nullptr) return;
  if (Sender->currentText().startsWith("Fake") && Sender->currentIndex() < other->count())
    other->setCurrentIndex(Sender->currentIndex());
}

// Lets the user replace the timing device and the scanner while the program runs. The old devices
// are released first and the chosen ones connected afterwards; each failure is shown, and its
// place then stays empty.
void TMainGUI::SwitchTCSPC1Click() {
  QDialog form(this);
  form.setWindowTitle("Switch Devices");
  auto* layout = new QVBoxLayout(&form);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new QLabel("TCSPC:", &form));
  // FSB1 and FSB2 point to boxes inside this local dialog so that SwitchBoxChange can find them.
  // They are reset before the method returns, as the boxes go with the dialog.
  FSB1 = new QComboBox(&form);
  layout->addWidget(FSB1);
  layout->addWidget(new QLabel("Scanner:", &form));
  FSB2 = new QComboBox(&form);
  layout->addWidget(FSB2);
  auto* connectButton = new QPushButton("Connect", &form);
  layout->addWidget(connectButton);
  connect(connectButton, &QPushButton::clicked, &form, &QDialog::accept);
  connect(FSB1, qOverload<int>(&QComboBox::activated), this, [this] { SwitchBoxChange(FSB1); });
  connect(FSB2, qOverload<int>(&QComboBox::activated), this, [this] { SwitchBoxChange(FSB2); });

  const std::filesystem::path fakes = FProgramFolder / "Fakes.txt";
  std::string error;
  const TTCSPCList tcspcs = SearchAvailableVosks(T3, error);
  const std::string currentSerial =
      ActiveTCSPC() != nullptr ? ActiveTCSPC()->GetSerialNumber() : std::string();
  // Items are added in list order, so a box's row is also the index into tcspcs or scanners when
  // the choice is read back.
  for (size_t i = 0; i < tcspcs.size(); ++i) {
    const TTCSPCEntry& e = tcspcs[i];
    FSB1->addItem(QString::fromStdString(FakePrefix(e.Serial) + e.FClass->TCSPCTypeIdent() + " " +
                                         LookUpFake(e.Serial, fakes)));
    if (!currentSerial.empty() && e.Serial == currentSerial) FSB1->setCurrentIndex(static_cast<int>(i));
  }
  const TScannerList scanners = SearchAvailableScanners(error);
  for (const TScannerEntry& e : scanners)
    FSB2->addItem(
        QString::fromStdString(e.FClass->ScannerTypeIdent() + " " + LookUpFake(e.ConnectIdent, fakes)));
  if (!scanners.empty()) FSB2->setCurrentIndex(0);

  // FExecSwitchDialog, where set, answers in place of the modal dialog.
  const bool ok = FExecSwitchDialog ? FExecSwitchDialog(form) : form.exec() == QDialog::Accepted;
  const int tIdx = FSB1->currentIndex(), sIdx = FSB2->currentIndex();
  FSB1 = FSB2 = nullptr;
  if (!ok) return;
  auto show = [this](const std::string& text) {
    FShowMessage ? FShowMessage(text)
                 : (void)QMessageBox::warning(this, kCaption, QString::fromStdString(text));
  };
  // Has to be settled before the scanner is released, as the comparison would no longer hold
  // afterwards. Without a current scanner the galvo slot is used.
  const bool piezoSlot = CurrentScanner() != nullptr && CurrentScanner() == PiezoScanner();
  if (piezoSlot)
    SetConfocalScanner(nullptr);
  else
    SetGalvoScanner(nullptr);
  // The device in use is let go before the new one connects, since the user may have picked the
  // same hardware again.
  SetActiveTCSPC(nullptr);
  if (tIdx >= 0 && static_cast<size_t>(tIdx) < tcspcs.size()) {
    const TTCSPCEntry& e = tcspcs[static_cast<size_t>(tIdx)];
    std::unique_ptr<TTCSPCDevice> device = e.FClass->Create();
    if (device->Connect(e.DevIdx, T3))
      SetActiveTCSPC(std::move(device));
    else
      show("Error connect TCSPC: " + device->LastError());
  }
  if (sIdx >= 0 && static_cast<size_t>(sIdx) < scanners.size()) {
    const TScannerEntry& e = scanners[static_cast<size_t>(sIdx)];
    std::unique_ptr<TScanner> scanner = e.FClass->Create();
    if (scanner->Connect(e.ConnectIdent)) {
      // A new scanner starts with its whole range as the field: a range from 0 to 80 in X gives
      // start 0, length 80 and, with 256 pixels, steps of 0.3125. The absolute value keeps the
      // length positive if the limits come in reverse order.
      const TScanRange range = scanner->GetScanRange();
      TScanParameter& p = scanner->ScanParameter();
      p.FastAxis = aiX;
      p.SlowAxis = aiY;
      p.StartPoint = T3DPoint{static_cast<float>(range.X.MinV), static_cast<float>(range.Y.MinV), 0.0f};
      p.FastLength = static_cast<float>(std::abs(range.X.MaxV - range.X.MinV));
      p.SlowLength = static_cast<float>(std::abs(range.Y.MaxV - range.Y.MinV));
      p.FastPixels = 256;
      p.SlowPixels = 256;
      p.IsBidirectional = false;
      p.NumberOfFrames = -1;
      p.TimePerPixel = 0;
      if (piezoSlot)
        SetConfocalScanner(std::move(scanner));
      else
        SetGalvoScanner(std::move(scanner));
    } else {
      show(scanner->LastError());
    }
  }
  // The piezo's analog input and the active frame are adjusted once both slots have their final
  // content.
  ScannerChanged();
  RunSimulatorInit();
}

// Asks whether the window may close and prepares the others for it. The objective question comes
// first, so a cancel leaves the companions and a running script untouched. Starting with the
// analysis-only option skips that question.
bool TMainGUI::FormCloseQuery() {
  if (!FOptions.AnalysisOnly) {
    const bool ok = FConfirmClose
                        ? FConfirmClose()
                        : QMessageBox::question(this, kCaption,
                                                "About to close Veskaron software.\r\nMake sure the "
                                                "objective is retracted.",
                                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    if (!ok) return false;
  }
  if (TBuddyConnector* c = BuddyConnector())
    c->WaitForClose([this] {
      return QMessageBox::question(this, kCaption,
                                   "Some analyses still open. Force shutdown (unsaved data may be lost)?") ==
             QMessageBox::Yes;
    });
  if (TPyEdit* editor = PyEditForm()) editor->AbortScriptRun();
  return true;
}

void TMainGUI::closeEvent(QCloseEvent* event) {
  // After FormClose has run, a further close event is accepted without asking a second time.
  if (FClosed) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// Starts the helper beside the program, detached so that it outlives this process, and passes it
// the program's name and process id. An installation without that file is normal and is not
// logged.
void TMainGUI::StartParvane() {
  const std::filesystem::path parvane = FProgramFolder / "Parvane";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(parvane, ec)) return;
  const bool started = QProcess::startDetached(QString::fromStdString(parvane.string()),
                                               {"Veskaron", QString::number(::getpid())},
                                               QString::fromStdString(FProgramFolder.string()));
  LogInfo(Log(), std::string(started ? "Started " : "Could not start ") + parvane.string());
}

void TMainGUI::FormClose(bool Unattended) {
  if (FClosed) return;
  // Set before the work begins, so a close event or a finished boot that arrives during the
  // shutdown returns early.
  FClosed = true;
  StartParvane();
  try {
    // The instrument is shut down before the active frame is taken apart. Unattended is true at
    // the session's end, when nobody can answer a question.
    if (!FOptions.AnalysisOnly && !AnalysisOnly() && DVAI() != nullptr) DVAI()->ShutDown(Unattended);
    if (TMeasBaseFrame* frame = ActiveMeasFrame()) {
      // The run is stored while its frame is still open, since the frame is closed and deleted
      // just after.
      frame->StoreRunAtSessionEnd();
      frame->CloseMeasurementGUI();
      frame->setParent(nullptr);
      // The frame is deactivated before it is deleted and its slot is emptied after, so neither
      // ActiveMeasFrame() nor a later switch can find the dead one.
      SetActiveMeasFrame(nullptr);
      delete frame;
      for (TMeasBaseFrame*& slot : FMeasCentral->FMeasGUIs)
        if (slot == frame) slot = nullptr;
    }
  } catch (const std::exception& e) {
    ExceptionToLog("Close main window.", e);
  }
}

// Takes the session down in dependency order: the frame and the browsers first, then the inputs
// and companions, the boot thread, the hooks, the running measurement and at last the hardware. A
// step moved past the one it relies on would call into something already gone.
void TMainGUI::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  // The chooser is withdrawn only if it is the one created here; one registered by others stays.
  if (FChromoForm != nullptr && MeasChromoForm() == FChromoForm) SetMeasChromoForm(nullptr);
  // The session's end: no question, but the instrument still goes to its idle state, and what
  // fails on the way out goes to the log instead of a box nobody answers.
  FormClose(FSessionEnding);
  // The data browsers end with the program's window: their threads stop and join first.
  for (TShowOverViewWin* browser : std::vector(BrowserWinList())) delete browser;
  // Without the timer no more pad input arrives, so the cockpit can go. It is uninstalled as the
  // frames' control pad before it is freed.
  FGamePadTimer.stop();
  InstallCockpitControlPad(nullptr);
  FreeCockpit();
  // The farewell has to be sent while the connection still has its endpoint.
  if (TBuddyConnector* c = BuddyConnector()) {
    c->SendBye();
    c->SetMainHandle(nullptr);
  }
  // Stops the endpoint from queueing further calls to a window that is being destroyed.
  FEndpoint.SetOnQueued(nullptr);
  // Comes before the boot hooks are cleared below, because the boot reports through them.
  EndBootUpThread();
  if (FAlarmRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMainGUI::AlarmEvent>(this), nullptr);
  // These hooks are global and hold a pointer to this window or open its dialogs. Emptied, they
  // can be tested and skipped by code that runs after the window is gone.
  OnBootupStatusChange = nullptr;
  OnAfterBootup = nullptr;
  OnShowISMAlignment = nullptr;
  FreeISMLensChangeDlg();
  OnShowAutoAlign = nullptr;
  OnStartAutoAlign = nullptr;
  FreeAutoAlignWnd();
  OnBootMessageBox = nullptr;
  OnShowBlockDiagram = nullptr;
  OnBusyDeviceChange = nullptr;
  OnAlignedDichroicChange = nullptr;
  OnSwitchToConfiguration = nullptr;
  OnX2MenuChange = nullptr;
  UserSettings().OnUserSettingsChange = nullptr;
  SetHelpLogMessageHandler(nullptr);
  if (FInterlockCheck != nullptr) TInterlockCheckDlg::SetBusMasterLookup({});
  SetActiveMeasFrame(nullptr);
  // The writes were made from the instrument's system, so they are dropped before the hardware is
  // closed.
  InstrumentSafeWrites().Set({});
  // A run still there (a preview the session's end came into) ends while its devices' libraries
  // are loaded: its threads call them until they stop. The views that draw it let it go first.
  SetLiveMeasurement(nullptr);
  ReleaseCurrentMeasurement();
  CloseAllHardware();
}

// Builds a line such as "Not catched Exception std::runtime_error: disk full in Veskaron scope
// main Version: ...". A null pointer stands for something thrown that is no std::exception and
// gives the class "unknown" with an empty message.
std::string ExceptionDialogText(const std::exception* E) {
  std::string cls = "unknown";
  if (E != nullptr) {
    int status = 0;
    // typeid on the referenced object gives the class actually thrown. The demangled name is
    // allocated with malloc, hence std::free, which also accepts null; if demangling fails, the
    // raw name is used.
    char* name = abi::__cxa_demangle(typeid(*E).name(), nullptr, nullptr, &status);
    cls = status == 0 && name != nullptr ? name : typeid(*E).name();
    std::free(name);
  }
  const std::string msg = E != nullptr ? E->what() : "";
  return "Not catched Exception " + cls + ": " + msg +
         " in Veskaron scope main Version: " + kSoftwareVersion + "\r\n";
}

// Logs each uncaught exception but shows at most one box. The box runs an event loop of its own,
// in which the same error can strike again, for instance from a timer; without the flag the boxes
// would pile up.
void ExceptionEvent(const std::exception* E) {
  static bool open = false;
  if (E != nullptr)
    ExceptionToLog("Not catched Exception.", *E);
  else
    LogError(Log(), "Not catched Exception. (not a standard exception)");
  if (open) return;
  open = true;
  const std::string text = ExceptionDialogText(E);
  if (OnExceptionDialog)
    OnExceptionDialog(text);
  else
    QMessageBox::critical(nullptr, kCaption, QString::fromStdString(text));
  open = false;
}

}  // namespace vsk
