/*
 * Walks the user through a filter exchange page by page, turning clicks into calls on the
 * TFilterWizard it owns and that wizard's error texts into the report page. Connecting fills the
 * device list for the checked kind, the device fills the two filter lists, and Next passes the
 * position check, the support code and the wheel move before the new filter is written. The chosen
 * device, position and filter live in the wizard, so code that refills a box while FFilling mutes
 * its signals must pass the choice on itself. Wheel moves pump the event loop, so SetExchangeMode
 * disables the navigation buttons meanwhile.
 */
#include "tools/wendrel/gui/WendrelWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/registry/Registry.h"

namespace vsk::wendrel {

namespace {

// Ends both the first text of the connect page and the refusal shown while the main program runs,
// so that the user is told to press the button again.
constexpr char kConnectPrompt[] = "\r\n\r\nPress \"Connect\".";

QLabel* TextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// QStackedWidget numbers its pages in the order they are added and ShowPage passes a TPage value
// as that number, so the constructor must call this in the order of TPage.
QWidget* AddPage(QStackedWidget* pages) {
  auto* page = new QWidget(pages);
  pages->addWidget(page);
  return page;
}

}  // namespace

// Scheme and path are fixed here and the registry can replace the host alone. A missing key or a
// missing value leaves the default host.
QUrl DocumentationPage() {
  std::string host = "docs.dravelund.com";
  if (const auto key = RegistryKey::OpenRead(rrCurrentUser, "Software\\Dravelund\\Wendrel"))
    host = key->ReadString("DocumentationHost").value_or(host);
  QUrl url;
  url.setScheme("https");
  url.setHost(QString::fromStdString(host));
  url.setPath("/veskaron/Maintenance/Exchanging_Filters.html");
  return url;
}

// The dialog has no buttons: Enter in the edit accepts it.
TPWDlgFrm::TPWDlgFrm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Confirmed filter position: Enter password");
  setFixedSize(384, 58);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
  auto* layout = new QVBoxLayout(this);
  FEdit = new QLineEdit(this);
  FEdit->setEchoMode(QLineEdit::Password);
  layout->addWidget(FEdit);
  connect(FEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
}

// exec() blocks until the dialog closes, and closing it untouched gives an empty text. The edit is
// cleared after the copy too, so that the code does not stay in the hidden dialog.
QString TPWDlgFrm::Ask(const QPoint& at) {
  FEdit->clear();  // a code typed before is not offered again
  move(at);
  exec();
  const QString code = FEdit->text();
  FEdit->clear();
  return code;
}

TForm1::TForm1(TWizardOptions Options, QWidget* Parent) : QWidget(Parent) {
  // Replaces whatever the caller put into ProcessEvents, and has to happen before Options is moved
  // into the wizard. Each call handles pending events, user input included, for at most about 10
  // ms.
  Options.ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
  FWizard = std::make_unique<TFilterWizard>(std::move(Options));
  // The dialog has this window as its parent and a unique_ptr as its owner. Members are destroyed
  // before the QWidget base deletes its children, and the dialog leaves the parent's list when it
  // goes, so it is deleted once.
  FPasswordDlg = std::make_unique<TPWDlgFrm>(this);
  AskPassword = [this] { return FPasswordDlg->Ask(QCursor::pos()); };
  ShowWarning = [this](const QString& text) { QMessageBox::warning(this, "Wendrel", text); };
  setWindowTitle("Wendrel");
  setFixedWidth(520);
  setMinimumHeight(600);
  QFont font("Segoe UI");
  font.setPixelSize(16);
  setFont(font);

  auto* outer = new QVBoxLayout(this);
  FPages = new QStackedWidget(this);
  outer->addWidget(FPages, 1);
  // Connect
  QWidget* connectPage = AddPage(FPages);
  auto* c = new QVBoxLayout(connectPage);
  c->setContentsMargins(20, 20, 20, 20);
  FLblConnect =
      TextLabel(QString("Make sure that Veskaron SW is closed and system is powered up.") + kConnectPrompt,
                connectPage);
  FBtnConnect = new QPushButton("Connect", connectPage);
  c->addWidget(FLblConnect, 1);
  c->addWidget(FBtnConnect);
  // SelectDevice
  QWidget* devicePage = AddPage(FPages);
  auto* d = new QVBoxLayout(devicePage);
  d->setContentsMargins(20, 20, 20, 20);
  d->addWidget(TextLabel("Select a filter type and choose a device of which a filter should be replaced.\r\n\r\nPress "
                         "\"Next\" when done.",
                         devicePage));
  auto* docs = new QPushButton("Documentation", devicePage);
  docs->setCursor(Qt::PointingHandCursor);
  docs->setFlat(true);
  connect(docs, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(DocumentationPage()); });
  d->addWidget(docs, 0, Qt::AlignRight);
  auto* box = new QGroupBox("Filter Type", devicePage);
  auto* boxLayout = new QVBoxLayout(box);
  FRGp = new QButtonGroup(this);
  const std::pair<const char*, TFilterType> kinds[] = {
      {"Emission Filter", ftFilter}, {"Beamsplitter", ftBeamsplitter}, {"Major Dichroic", ftDichroic}};
  // The button id is the TFilterType value itself, which RGpSelectFilterTypeClick casts back from
  // checkedId().
  for (const auto& [text, kind] : kinds) {
    auto* radio = new QRadioButton(text, box);
    FRGp->addButton(radio, kind);
    boxLayout->addWidget(radio);
  }
  // One kind has to be checked from the start, because connecting reads checkedId() before the
  // user has clicked a radio button. setChecked does not raise idClicked, so nothing is asked of
  // the wizard yet.
  FRGp->button(ftFilter)->setChecked(true);
  d->addWidget(box);
  d->addStretch();
  FCbxSelectDevice = new QComboBox(devicePage);
  d->addWidget(FCbxSelectDevice);
  // SelectFilter
  QWidget* filterPage = AddPage(FPages);
  auto* f = new QVBoxLayout(filterPage);
  f->setContentsMargins(20, 20, 20, 20);
  f->addWidget(TextLabel("Select the current filter entry which should be replaced and the new filter.\r\n\r\nFilters "
                         "marked with \"*\" can be exchanged without the help of the Dravelund support.\r\n\r\nPress "
                         "\"Next\" when done.",
                         filterPage));
  auto* row = new QHBoxLayout;
  auto* currentColumn = new QVBoxLayout;
  currentColumn->addWidget(new QLabel("Current filter", filterPage));
  auto* currentRow = new QHBoxLayout;
  FLblFilterIdx = new QLabel("0:", filterPage);
  FCbxCurrent = new QComboBox(filterPage);
  currentRow->addWidget(FLblFilterIdx);
  currentRow->addWidget(FCbxCurrent, 1);
  currentColumn->addLayout(currentRow);
  auto* arrow = new QLabel("\u2192", filterPage);
  QFont arrowFont = arrow->font();
  arrowFont.setPixelSize(24);
  arrow->setFont(arrowFont);
  auto* newColumn = new QVBoxLayout;
  newColumn->addWidget(new QLabel("New filter", filterPage));
  FCbxNew = new QComboBox(filterPage);
  newColumn->addWidget(FCbxNew);
  row->addLayout(currentColumn, 1);
  row->addWidget(arrow, 0, Qt::AlignBottom);
  row->addLayout(newColumn, 1);
  f->addLayout(row);
  f->addStretch();
  // ReplaceFilter
  QWidget* replacePage = AddPage(FPages);
  auto* r = new QVBoxLayout(replacePage);
  r->setContentsMargins(20, 20, 20, 20);
  FLblReplaceFilter = TextLabel("Open cover lid of MOU and replace the filter.\r\n\r\nPress \"Next\" when done.", replacePage);
  r->addWidget(FLblReplaceFilter);
  FPnlWait = new QWidget(replacePage);
  auto* w = new QVBoxLayout(FPnlWait);
  auto* busy = new QProgressBar(FPnlWait);
  // A range of 0 to 0 makes Qt draw a moving busy bar, as the wheel reports no progress to show.
  busy->setRange(0, 0);
  w->addWidget(busy);
  w->addWidget(new QLabel("Please wait...", FPnlWait), 0, Qt::AlignHCenter);
  FPnlWait->hide();
  r->addWidget(FPnlWait);
  r->addStretch();
  // Report
  QWidget* reportPage = AddPage(FPages);
  auto* p = new QVBoxLayout(reportPage);
  p->setContentsMargins(20, 20, 20, 20);
  FLblReport = TextLabel({}, reportPage);
  FBtnNextFilter = new QPushButton("Next filter", reportPage);
  p->addWidget(FLblReport, 1);
  p->addWidget(FBtnNextFilter);
  // Button bar
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  FBtnBack = new QPushButton("Back", this);
  FBtnNext = new QPushButton("Next", this);
  bar->addWidget(FBtnBack);
  bar->addWidget(FBtnNext);
  outer->addLayout(bar);
  // Both stay hidden until a connection succeeds, so the connect page can be left only through its
  // own button.
  FBtnBack->hide();
  FBtnNext->hide();
  ShowPage(pgConnect);

  connect(FBtnConnect, &QPushButton::clicked, this, &TForm1::BtnConnectClick);
  connect(FBtnNext, &QPushButton::clicked, this, &TForm1::BtnNextClick);
  connect(FBtnBack, &QPushButton::clicked, this, &TForm1::BtnBackClick);
  connect(FBtnNextFilter, &QPushButton::clicked, this, &TForm1::BtnNextFilterClick);
  connect(FRGp, &QButtonGroup::idClicked, this, [this] { RGpSelectFilterTypeClick(); });
  // clear() and addItem() change the current index as well, so without the FFilling test a refill
  // would select devices from a half-filled list.
  connect(FCbxSelectDevice, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling) CbxSelectDeviceChange();
  });
  connect(FCbxCurrent, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (FFilling) return;
    FWizard->SelectPosition(index);
    // The wizard counts positions from 0 and the label from 1: index 2 shows "3:".
    FLblFilterIdx->setText(QString::number(index + 1) + ":");
  });
  connect(FCbxNew, &QComboBox::currentTextChanged, this, [this](const QString& name) {
    if (!FFilling) FWizard->SelectNewFilter(name.toStdString());
  });
  FEventTimer.setInterval(100);
  // The timer rests while messages are handled, so a nested event loop cannot start a second poll
  // inside the first, and the next one comes 100 ms after this one ends. It first starts after a
  // successful connection.
  connect(&FEventTimer, &QTimer::timeout, this, [this] {
    FEventTimer.stop();
    FWizard->PollMessages();
    FEventTimer.start();
  });
  FWizard->InitLog();
}

TForm1::~TForm1() = default;

int TForm1::Page() const { return FPages->currentIndex(); }

void TForm1::ShowPage(int page) { FPages->setCurrentIndex(page); }

// Ends a run with either result: an empty error offers "Next filter", any other text leaves no
// button but closing the window. ReportText also writes the log line, so call this once per
// result.
void TForm1::ShowReport(const std::string& error) {
  FBtnNext->hide();
  FBtnBack->hide();
  ShowPage(pgReport);
  FBtnNextFilter->setVisible(error.empty());
  FLblReport->setText(QString::fromStdString(FWizard->ReportText(error)));
}

void TForm1::BtnConnectClick() {
  FBtnConnect->setEnabled(false);
  FBtnConnect->setText("Connecting... (please wait)");
  // ConnectLibrary runs on this thread, so the new button text has to be painted before it starts.
  repaint();
  ShowPage(pgConnect);
  const std::string error = FWizard->ConnectLibrary();
  if (error == kMainProgramRunningError) {
    // The report page would leave no way on: stay here with Connect offered again.
    FLblConnect->setText(QString::fromStdString(FWizard->ReportText(error)) + kConnectPrompt);
    FBtnConnect->setText("Connect");
    FBtnConnect->setEnabled(true);
    return;
  }
  if (!error.empty()) {
    ShowReport(error);
    return;
  }
  FEventTimer.start();
  FBtnConnect->setText("Connect");
  FBtnNext->show();
  FBtnBack->hide();
  // The wizard needs a kind and the list its devices before the device page appears. BtnNextClick
  // then goes from page 0 to page 1, where Back stays hidden.
  RGpSelectFilterTypeClick();
  BtnNextClick();
}

void TForm1::RGpSelectFilterTypeClick() {
  const auto kind = static_cast<TFilterType>(FRGp->checkedId());
  const std::vector<int32_t> devices = FWizard->SelectFilterType(kind);
  FFilling = true;
  FCbxSelectDevice->clear();
  // The box lists only the devices of one kind, so its row is not the index into Devices(). That
  // index travels as item data: for devices 2 and 5, row 1 carries 5.
  for (int32_t i : devices)
    FCbxSelectDevice->addItem(QString::fromStdString(FWizard->Devices()[static_cast<size_t>(i)].DLabel), i);
  FFilling = false;
  FBtnNext->setEnabled(!devices.empty());
  if (!devices.empty()) {
    FCbxSelectDevice->setCurrentIndex(0);
    // Adding the first item already made row 0 current while signals were muted, so
    // setCurrentIndex(0) changes nothing and raises no signal. The device has to be selected by
    // this call.
    CbxSelectDeviceChange();
  }
}

void TForm1::CbxSelectDeviceChange() {
  FFilling = true;
  FCbxCurrent->clear();
  FCbxNew->clear();
  FFilling = false;
  if (FCbxSelectDevice->currentIndex() < 0) return;
  const TFilterWizard::TDeviceChoice choice = FWizard->SelectDevice(FCbxSelectDevice->currentData().toInt());
  if (!choice.Warning.empty() && ShowWarning) ShowWarning(QString::fromStdString(choice.Warning));
  // Without a chosen device both lists stay empty. Past this point there is at least one position
  // and one new filter, which front() below depends on.
  if (FWizard->DeviceIdxSelected() < 0) return;
  FFilling = true;
  for (const std::string& line : choice.CurrentLines) FCbxCurrent->addItem(QString::fromStdString(line));
  for (const std::string& name : choice.NewFilters) FCbxNew->addItem(QString::fromStdString(name));
  FCbxCurrent->setCurrentIndex(0);
  FCbxNew->setCurrentIndex(0);
  FFilling = false;
  // The handlers were muted during the fill, so the wizard is told here what the boxes now show.
  FWizard->SelectPosition(0);
  FWizard->SelectNewFilter(choice.NewFilters.front());
  FLblFilterIdx->setText("1:");
}

// Advances one page. Towards the exchange page the checks run before the wheel is touched: a
// missing position or an unknown kind ends in the report, while a wrong code leaves the user on
// the filter page to try again.
void TForm1::BtnNextClick() {
  const int target = std::min(Page() + 1, static_cast<int>(pgReport));
  if (target >= pgSelectFilter) FBtnBack->show();
  if (target == pgReplaceFilter) {
    if (!FWizard->PositionChosen()) {
      ShowReport("Error: No filter selected.");
      return;
    }
    if (FWizard->NeedsCode()) {
      const QString code = AskPassword ? AskPassword() : QString();
      if (!FWizard->CheckCode(code.toStdString())) return;
    }
    const std::string text = FWizard->ReplaceText();
    if (text.empty()) {
      ShowReport("Error: Unknown filter type.");
      return;
    }
    FLblReplaceFilter->setText(QString::fromStdString(text));
    ShowPage(pgReplaceFilter);
    SetExchangeMode(true);
    return;
  }
  if (target == pgReport) {
    // The device leaves exchange mode before the new filter is recorded.
    SetExchangeMode(false);
    ShowPage(pgReport);
    ShowReport(FWizard->WriteNewFilter());
    return;
  }
  ShowPage(target);
}

void TForm1::BtnBackClick() {
  const int target = std::max(Page() - 1, static_cast<int>(pgSelectDevice));
  if (target == pgSelectDevice) FBtnBack->hide();
  // The wheel is taken out of exchange mode first because SetExchangeMode brings up the exchange
  // page itself; the target page has to be shown after it.
  if (Page() == pgReplaceFilter) SetExchangeMode(false);
  ShowPage(target);
}

// Runs the wheel move behind the wait panel. The call returns only when the move has ended, but
// events are handled meanwhile, so with the buttons enabled a second click would start another
// move inside this one.
void TForm1::SetExchangeMode(bool entering) {
  ShowPage(pgReplaceFilter);
  repaint();
  FPnlWait->show();
  FLblReplaceFilter->hide();
  FBtnNext->setEnabled(false);
  FBtnBack->setEnabled(false);
  const std::string error = FWizard->SetExchangeMode(entering);
  FPnlWait->hide();
  FLblReplaceFilter->show();
  FBtnNext->setEnabled(true);
  FBtnBack->setEnabled(true);
  // A wheel that did not get to its exchange position is no exchange: say so.
  if (!error.empty()) {
    // Calls the wizard directly, since this class's own method would call itself again if leaving
    // failed as well. Its result is dropped in favour of the first error.
    FWizard->SetExchangeMode(false);
    ShowReport(error);
  }
}

void TForm1::BtnNextFilterClick() {
  FWizard->ReloadCatalogue();
  CbxSelectDeviceChange();  // the device still chosen, its positions read again
  ShowPage(pgSelectDevice);
  // Back stays hidden, as the device page is the first one it can reach; BtnNextClick shows it
  // again on the way to the filter page.
  FBtnNext->show();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing in the middle of an exchange takes the device out of exchange mode first. The window
  // is disabled so that clicks handled during the wait have no effect, and it closes whatever the
  // result.
  if (Page() == pgReplaceFilter) {
    setEnabled(false);
    repaint();
    FWizard->SetExchangeMode(false);
  }
  QWidget::closeEvent(event);
}

}  // namespace vsk::wendrel
