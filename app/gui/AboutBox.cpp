/*
 * Builds the splash screen, the About box and the hardware status window, and draws the pictures
 * for the first two. The splash has a thread that calls back about every 20 ms; the show event
 * starts it and the hide event joins it. The About box reports a correct service password through
 * its accepted result and also offers the support text and a configuration backup. The status
 * window fills a tree from the computer facts and the boot-up results. Its saved text is read back
 * from that tree, so the tree has to be filled first.
 */
#include "app/gui/AboutBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>

#include <chrono>
#include <cmath>

#include "app/AboutInfo.h"
#include "app/NavigationGeometry.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/ColorHelper.h"
#include "foundation/ComputerFacts.h"
#include "foundation/draw/CanvasHelpers.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/AtomicFile.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

namespace {

// Uses the widget's present size, so it has to follow any resize. On a free area of 1920 × 1080 at
// the origin the centre is (959, 539), and a widget of 401 × 459 goes to (759, 310). Without a
// primary screen the widget stays where it is.
void CentreOnScreen(QWidget* w) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->availableGeometry();
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}

// The version in white on the splash screen.
class TVersionPaintBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(Qt::white);
    TextOut(p, 10, 0, QString::fromLatin1(kSoftwareVersion));
  }
};

}  // namespace

// ---- pictures --------------------------------------------------------------------------------

QImage SplashPicture() {
  constexpr int side = 378, frames = 13;
  QImage strip(side, side * frames, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the dots cover only a part of them.
  strip.fill(Qt::black);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int f = 0; f < frames; ++f) {
    const QPointF centre(side / 2.0, f * side + side / 2.0);
    for (int s = 0; s < 12; ++s) {
      // A ring of twelve dots whose bright one moves on by one each frame.
      const double angle = (s * 30.0 - 90.0) * M_PI / 180.0;
      // The number of steps since dot s was the bright one. f - s goes down to -11, and the added
      // 24 keeps the remainder from turning negative. In frame 0, dot 0 has age 0 and is opaque,
      // dot 11 has age 1 and alpha 0.83, and dot 3 has age 9 and is held at 0.15. Frame 12 looks
      // like frame 0.
      const int age = (f - s + 24) % 12;
      QColor c = ToQColor(0x29A837);
      c.setAlphaF(std::max(0.15, 1.0 - age / 6.0));
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      // The ring's radius is 136.08 and a dot's is 18.9, so a dot reaches 154.98 from the centre.
      // That is less than half the side, 189, and no dot runs into the neighbouring frame.
      p.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * side * 0.36, side * 0.05,
                    side * 0.05);
    }
  }
  return strip;
}

QImage LogoPicture() {
  QImage logo(133, 133, QImage::Format_ARGB32_Premultiplied);
  logo.fill(Qt::transparent);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  // A lens over a focal spot.
  p.setPen(QPen(Qt::white, 6));
  p.setBrush(ToQColor(0x287119));
  // The three circles share the centre 66.5, half of 133: 8 + 117 / 2, 36 + 61 / 2 and 58 + 17 /
  // 2. Changing one rectangle alone would shift its circle off the others.
  p.drawEllipse(QRectF(8, 8, 117, 117));
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(0x29A837));
  p.drawEllipse(QRectF(36, 36, 61, 61));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(58, 58, 17, 17));
  return logo;
}

// ---- splash ----------------------------------------------------------------------------------

TOsc::TOsc(std::function<void()> Iterate) : FIterate(std::move(Iterate)) {
  FThread = std::thread([this] {
    std::unique_lock lock(FLock);
    while (!FEnd) {
      // The pause comes before the first callback, and the period is 20 ms plus the time the
      // callback takes. Setting FEnd cuts the pause short.
      if (FWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return FEnd; })) break;
      // Released during the callback, so that Terminate can set FEnd without waiting for it.
      lock.unlock();
      FIterate();
      lock.lock();
    }
  });
}

TOsc::~TOsc() {
  Terminate();
  // Waits for a callback that is still running, so the object must not be destroyed from within
  // FIterate.
  if (FThread.joinable()) FThread.join();
}

void TOsc::Terminate() {
  {
    // Under the lock the change cannot fall between the thread's test of FEnd and its going to
    // sleep, where the notification would be missed.
    std::lock_guard lock(FLock);
    FEnd = true;
  }
  FWake.notify_all();
}

TSplash::TSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Qt no longer clears the background itself, so paintEvent has to fill the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(401, 459);
  FImage1 = SplashPicture();
  const QImage strips[] = {FImage1};
  FImages = TResolutionImageList::FromStrips(strips);
  FPB = new TVersionPaintBox(this);
  FPB->setGeometry(3, 0, 118, 20);
  CentreOnScreen(this);
}

TSplash::~TSplash() = default;

void TSplash::showEvent(QShowEvent* event) {
  // 1.1 × 378 = 415.8 gives a square of 416 pixels, which replaces the size set in the
  // constructor.
  const int side = NavRound(1.1 * FImage1.width());
  resize(side, side);
  CentreOnScreen(this);
  // The index of the last square frame in the strip: 4914 / 378 = 13 frames, so 12.
  FMaxPos = NavRound(static_cast<double>(FImage1.height()) / FImage1.width()) - 1;
  FPos = 0;
  Fdp = 1;
  // Creating the TOsc starts its thread, so the size and the position values are set before it.
  FOsc = std::make_unique<TOsc>([this] { Iterate(); });
  QWidget::showEvent(event);
}

void TSplash::hideEvent(QHideEvent* event) {
  // This blocks the GUI thread until the last Iterate has returned, so Iterate must not wait for
  // the GUI thread in turn.
  FOsc.reset();
  QWidget::hideEvent(event);
}

void TSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

namespace {
QPointer<TSplash>& SplashInstance() {
  static QPointer<TSplash> splash;
  return splash;
}
}  // namespace

TSplash& Splash() {
  // The QPointer turns null when the widget is destroyed, so a call after FreeSplash makes a new
  // splash instead of returning a dangling one.
  if (!SplashInstance()) SplashInstance() = new TSplash;
  return *SplashInstance();
}

void FreeSplash() {
  // Deleting null does nothing, so this may be called without a splash or twice.
  delete SplashInstance().data();
}

// ---- About box -------------------------------------------------------------------------------

TAboutBox::TAboutBox(QWidget* Parent, bool ProdMode)
    : QDialog(Parent),
      FLabel1(new QLabel(QStringLiteral("Passwd:"), this)),
      FEdit1(new QLineEdit(this)),
      FButton1(new QPushButton(QStringLiteral("Access Debug Tools"), this)),
      FSupportInfoButton(new QPushButton(QStringLiteral("Get Support Information"), this)),
      FBackupConfigButton(new QPushButton(QStringLiteral("Backup Configuration"), this)),
      FOkButton(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("About..."));
  SupportMail = kDefaultSupportMail;
  // Both folders are kept as functions and asked for at each backup, not when the box is built.
  FProgramFolder = [] { return ProgramFolder().string(); };
  FDataFolder = [] { return GetDataFolder(); };

  auto* logo = new QLabel(this);
  logo->setPixmap(QPixmap::fromImage(LogoPicture()));
  logo->setFixedSize(133, 133);
  auto* name = new QLabel(QString::fromLatin1(kSoftwareName), this);
  QFont big = name->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  name->setFont(big);
  auto* notice = new QLabel(QStringLiteral("Control and analysis software of the confocal, time-resolved\n"
                                           "fluorescence microscope."),
                            this);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  // The dialog follows the layout's size and cannot be resized by hand, so it closes up when the
  // password row is hidden.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->addWidget(logo, 0, 0, 4, 1);
  grid->addWidget(name, 0, 1, 1, 2);
  grid->addWidget(notice, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Version:"), this), 2, 1);
  grid->addWidget(new QLabel(QString::fromLatin1(kSoftwareVersion), this), 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Date:"), this), 3, 1);
  grid->addWidget(new QLabel(QString::fromLatin1(kSoftwareDate), this), 3, 2);
  grid->addWidget(FLabel1, 4, 0);
  grid->addWidget(FEdit1, 4, 1);
  grid->addWidget(FButton1, 4, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FSupportInfoButton);
  buttons->addWidget(FBackupConfigButton);
  buttons->addStretch();
  buttons->addWidget(FOkButton);
  grid->addLayout(buttons, 5, 0, 1, 3);

  FEdit1->setEchoMode(QLineEdit::Password);
  FLabel1->setVisible(ProdMode);
  FEdit1->setVisible(ProdMode);
  FButton1->setVisible(ProdMode);
  // Push buttons in a dialog are auto-default, and Enter in the password field would press one of
  // them besides checking the password. Hence it is switched off for all four.
  FButton1->setAutoDefault(false);
  FOkButton->setAutoDefault(false);
  FSupportInfoButton->setAutoDefault(false);
  FBackupConfigButton->setAutoDefault(false);

  connect(FButton1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(FEdit1, &QLineEdit::returnPressed, this, [this] { Button1Click(); });
  connect(FSupportInfoButton, &QPushButton::clicked, this, [this] { SupportInfoButtonClick(); });
  connect(FBackupConfigButton, &QPushButton::clicked, this, [this] { BackupConfigButtonClick(); });
  // OK rejects on purpose: the accepted result is kept for a correct password, and the caller can
  // tell the two apart by it.
  connect(FOkButton, &QPushButton::clicked, this, &QDialog::reject);
  adjustSize();
  CentreOnScreen(this);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The field is hidden outside ProdMode and then must not take the focus.
  if (FEdit1->isVisibleTo(this)) FEdit1->setFocus();
}

void TAboutBox::Button1Click() {
  const std::string password = FEdit1->text().toStdString();
  // Emptied before the check, so that a new try after a wrong password starts with an empty field.
  FEdit1->clear();
  if (CheckServicePassword(password)) {
    accept();
    return;
  }
  QMessageBox::warning(this, windowTitle(), QStringLiteral("Invalid password."));
}

std::string TAboutBox::SupportInformation() const {
  // Gathered anew on each call, so the text shows the computer as it is now.
  TComputerFacts facts;
  return SupportInformationText(SupportMail, facts.GetCompleteText());
}

void TAboutBox::SupportInfoButtonClick() {
  // Lives on the stack: exec blocks until the window is closed, and its children are destroyed
  // with it.
  QDialog window(this);
  window.setWindowTitle(QStringLiteral("Support Information"));
  window.resize(750, 500);
  CentreOnScreen(&window);
  auto* memo = new QPlainTextEdit(&window);
  // Its tables line up only in letters of one width.
  QFont fixed(QStringLiteral("Liberation Mono"));
  fixed.setStyleHint(QFont::Monospace);
  fixed.setFixedPitch(true);
  memo->setFont(fixed);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setPlainText(QString::fromStdString(SupportInformation()));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo);
  window.exec();
}

void TAboutBox::BackupConfigButtonClick() {
  const QString suggested =
      QString::fromStdString(SuggestedBackupName(SerialNumber, QDateTime::currentDateTime()));
  QString file;
  // A chooser that has been set takes the place of the file dialog; like a cancelled dialog, it
  // declines with an empty name.
  if (FChooseBackupFile) {
    file = FChooseBackupFile(suggested);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setNameFilter(QStringLiteral("Zip Files (*.zip)"));
    dialog.selectFile(suggested);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().first();
  }
  if (file.isEmpty()) return;
  std::string error;
  if (!WriteConfigBackup(file.toStdString(), FProgramFolder(), FDataFolder(), &error)) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(error));
    return;
  }
  QMessageBox::information(this, windowTitle(), QStringLiteral("Configuration Backup saved as \r\n") + file);
}

// ---- hardware status -------------------------------------------------------------------------

THWStatusWin::THWStatusWin(QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      FDeviceTree(new QTreeWidget(this)),
      FSaveToFileButton(new QPushButton(QStringLiteral("Save To File"), this)) {
  setWindowTitle(QStringLiteral("Hardware Status Window"));
  resize(798, 642);
  FDeviceTree->setHeaderHidden(true);
  FDeviceTree->setIndentation(19);
  FDeviceTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* lower = new QWidget(this);
  lower->setFixedHeight(50);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->addWidget(FSaveToFileButton);
  lowerLayout->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FDeviceTree, 1);
  layout->addWidget(lower);
  connect(FSaveToFileButton, &QPushButton::clicked, this, [this] { SaveToFileButtonClick(); });
}

void THWStatusWin::Execute() {
  TComputerFacts facts;
  std::vector<std::string> modules;
  for (const auto& [name, version] : facts.DLLs) modules.push_back(name);
  const TCLDevice* device = OpenCLDevice();
  Fill(facts.GetCPUText(), facts.GetWindowsText(), modules,
       device ? QueriedText(device->Info().Name) : std::string(), BootupResults());
  show();
  raise();
}

void THWStatusWin::Fill(const std::string& CPUText, const std::string& WindowsText,
                        const std::vector<std::string>& Modules, const std::string& OpenCLName,
                        const std::vector<TBootupResult>& Results) {
  auto text = [](const std::string& s) {
    // The length is passed along, so text containing a NUL is not cut off there; StatusLines takes
    // the NULs out again.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  };
  FDeviceTree->clear();
  auto* root = new QTreeWidgetItem(FDeviceTree, {text(std::string(kSoftwareName) + ": " + kSoftwareVersion)});
  new QTreeWidgetItem(root, {text(CPUText)});
  new QTreeWidgetItem(root, {text(WindowsText)});
  auto* modules = new QTreeWidgetItem(root, {QStringLiteral("Loaded Modules: %1").arg(Modules.size())});
  for (const std::string& module : Modules) new QTreeWidgetItem(modules, {text(module)});
  new QTreeWidgetItem(root, {text("OpenCL: " + (OpenCLName.empty() ? std::string("<none>") : OpenCLName))});

  for (const TBootupResult& result : Results) {
    auto* node = new QTreeWidgetItem(FDeviceTree, {text(result.DevType)});
    for (const std::string& line : result.Messages) new QTreeWidgetItem(node, {text(line)});
    if (result.Status == brWarning) node->setBackground(0, ToQColor(StyleColors().ButtonHot));
    if (result.Status == brError) node->setBackground(0, QColor(Qt::red));
    // Nodes with a warning or an error open at once to show their messages, while those with brOK
    // stay closed.
    node->setExpanded(result.Status != brOK);
  }
}

std::vector<std::string> THWStatusWin::StatusLines() const {
  std::vector<std::string> lines;
  // Goes through the items and not the visible rows, so closed nodes are included. Each level
  // indents by two spaces: the program's line by 0, "Loaded Modules" by 2 and a module's name by
  // 4. It is a std::function because the lambda has to call itself by name.
  std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
    QString t = item->text(0);
    t.remove(QChar(u'\0'));
    lines.push_back(std::string(static_cast<size_t>(2 * depth), ' ') + t.toStdString());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < FDeviceTree->topLevelItemCount(); ++i) walk(FDeviceTree->topLevelItem(i), 0);
  return lines;
}

bool THWStatusWin::SaveStatusText(const std::string& FileName, std::string* Error) const {
  std::string contents;
  // The text is put together in full first, so that the file is written in a single call.
  for (const std::string& line : StatusLines()) contents += line + "\n";
  return WriteFileAtomically(FileName, contents, Error);
}

void THWStatusWin::SaveToFileButtonClick() {
  QString file;
  if (FChooseFile) {
    file = FChooseFile();
  } else {
    QFileDialog dialog(this, QStringLiteral("Choose File to save Status text"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All Files (*.*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().first();
  }
  if (file.isEmpty()) return;
  std::string error;
  // Only a failure is reported; after a successful save no message appears.
  if (!SaveStatusText(file.toStdString(), &error))
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(error));
}

}  // namespace vsk
