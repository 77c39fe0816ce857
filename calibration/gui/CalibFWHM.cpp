// The laser pulse-width calibration window.

#include "calibration/gui/CalibFWHM.h"

#include "calibration/gui/CalibFWHMPlots.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <limits>

#include "devices/TCSPCInterface.h"
#include "instrument/startup/HardwareDevices.h"
#include "platform/AtomicFile.h"

namespace vsk {
namespace {

// The locale's shortest general form, as the labels show numbers.
std::string Number(double v) {
  return QLocale().toString(v, 'g', QLocale::FloatingPointShortest).toStdString();
}
double Round2(double v) {
  return std::nearbyint(v * 100) / 100;
}

}  // namespace

TCalibFWHM::TCalibFWHM(std::function<TSystem*()> GetSystem, QWidget* Parent)
    : QWidget(Parent), FGetSystem(std::move(GetSystem)) {
  setWindowTitle("CalibFWHM");
  setWindowFlag(Qt::Window);
  resize(960, 640);
  MakeCalibration = [](TSystem* Sys) { return std::make_unique<TPulseWidthCalibration>(Sys, ActiveTCSPC()); };
  ShowMessage = [this](const std::string& Text) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(Text));
  };
  AskReset = [this](const std::string& Text) {
    return QMessageBox::critical(this, windowTitle(), QString::fromStdString(Text),
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  SaveDialog = [this] {
    return QFileDialog::getSaveFileName(this, "Chose a destination to save the data", QString(),
                                        "Text file (*.txt);;Word file (*.doc)")
        .toStdString();
  };

  auto* main = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addStretch();
  FStartButton = new QPushButton("Start", this);
  FAbordButton = new QPushButton("Abort", this);
  FSaveDatasetButton = new QPushButton("Save dataset", this);
  FButtonCalibrate = new QPushButton("Reset", this);
  for (QPushButton* b : {FStartButton, FAbordButton, FSaveDatasetButton, FButtonCalibrate}) top->addWidget(b);
  main->addLayout(top);

  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  FLabelDisplayWhatAmIDoing = new QLabel("Hello! Let's begin!", this);
  QFont large = FLabelDisplayWhatAmIDoing->font();
  large.setPointSizeF(large.pointSizeF() * 1.4);
  FLabelDisplayWhatAmIDoing->setFont(large);
  FLabelDisplayWhatAmIDoing->setMinimumWidth(240);
  FLabelDisplayWhatAmIDoing->setWordWrap(true);
  FLabelCooseYourPower = new QLabel("Please chose your prefered \roperating power", this);
  FLaserpowerDropdown = new QComboBox(this);
  FLabelFinalChoisePercent = new QLabel(this);
  QFont bold = large;
  bold.setBold(true);
  bold.setPointSizeF(large.pointSizeF() * 1.3);
  FLabelFinalChoisePercent->setFont(bold);
  FLabelShowAllFWHMminima = new QLabel(this);
  auto* label1 = new QLabel(this);
  FFWHMLabel = new QLabel("FWHM @  :", this);
  FNoiseLabel = new QLabel("Mean Noise: ", this);
  left->addWidget(FLabelDisplayWhatAmIDoing);
  left->addWidget(FLabelCooseYourPower);
  left->addWidget(FLaserpowerDropdown);
  left->addWidget(FLabelFinalChoisePercent);
  left->addStretch();
  for (QLabel* l : {FLabelShowAllFWHMminima, label1, FFWHMLabel, FNoiseLabel}) left->addWidget(l);
  body->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* bar = new QHBoxLayout;
  FProgressBAAR = new QProgressBar(this);
  FProgressBAAR->setRange(0, 100);
  FLaserDropdown = new QComboBox(this);
  FLaserDropdown->setMinimumWidth(260);
  bar->addWidget(FProgressBAAR, 1);
  bar->addWidget(FLaserDropdown);
  right->addLayout(bar);
  FFWHMvsGainPanel = new QWidget(this);
  FPanelMeasurementsAllFWHMes = new QWidget(this);
  for (QWidget* w : {FFWHMvsGainPanel, FPanelMeasurementsAllFWHMes}) {
    auto* fill = new QVBoxLayout(w);
    fill->setContentsMargins(0, 0, 0, 0);
    right->addWidget(w, 1);
  }
  body->addLayout(right, 1);
  main->addLayout(body, 1);

  FFirstStartUpTimer = new QTimer(this);
  FFirstStartUpTimer->setInterval(100);
  FFirstStartUpTimer->setSingleShot(true);
  connect(FFirstStartUpTimer, &QTimer::timeout, this, [this] { FStartButton->setEnabled(true); });
  connect(FStartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });
  connect(FAbordButton, &QPushButton::clicked, this, [this] { AbordButtonClick(); });
  connect(FButtonCalibrate, &QPushButton::clicked, this, [this] { ButtonCalibrateClick(); });
  connect(FSaveDatasetButton, &QPushButton::clicked, this, [this] { SaveDatasetButtonClick(); });
  connect(FLaserDropdown, &QComboBox::currentIndexChanged, this, [this] { LaserDropdownChange(); });
  connect(FLaserpowerDropdown, &QComboBox::activated, this, [this] { LaserpowerDropdownChange(); });
  FPlots = std::make_unique<TCalibFWHMPlots>(FFWHMvsGainPanel, FPanelMeasurementsAllFWHMes);
  BuildPlots();
}

TCalibFWHM::~TCalibFWHM() = default;

void TCalibFWHM::BuildPlots() {
  FPlots->Build();
}

void TCalibFWHM::AddNewValueToDisplayHisto(double Value, bool Draw) {
  FPlots->AddPulseValue(Value, FCalib ? FCalib->ResolutionPerBin() : 0,
                        FCalib ? FCalib->Borders() : std::array<double, 2>{}, FIsBordersExisting, Draw);
}

void TCalibFWHM::ResetHistoGraph() {
  for (int32_t i = 0; i < 51; ++i) AddNewValueToDisplayHisto(0, i == 50);
}

void TCalibFWHM::ResetFWHMvsGAIN() {
  FPlots->ResetFWHM();
}

void TCalibFWHM::AddNewValueToFWHMvsGAIN() {
  ResetFWHMvsGAIN();
  if (FCalib)
    FPlots->ShowFWHM(FCalib->FWHMexpoArrayToDisplay().data(), int(FCalib->FWHMexpoArrayToDisplay().size()),
                     FCalib->ResolutionPerBin());
}

QWidget* TCalibFWHM::PulsePlot() const {
  return FPlots->PulsePanel();
}
QWidget* TCalibFWHM::FWHMPlot() const {
  return FPlots->FWHMPanel();
}

void TCalibFWHM::SetStatus(const std::string& Text) {
  FLabelDisplayWhatAmIDoing->setText(QString::fromStdString(Text));
  FLabelDisplayWhatAmIDoing->repaint();
}

void TCalibFWHM::SetButtons(bool Start, bool Abort, bool Reset, bool Save, bool Lasers) {
  FStartButton->setEnabled(Start);
  FAbordButton->setEnabled(Abort);
  FButtonCalibrate->setEnabled(Reset);
  FSaveDatasetButton->setEnabled(Save);
  FLaserDropdown->setEnabled(Lasers);
}

void TCalibFWHM::BindCalibration() {
  FCalib->OnProgress = [this](int32_t p) {
    FProgressBAAR->setValue(p);
    FProgressBAAR->repaint();
  };
  FCalib->OnStatus = [this](const std::string& s) { SetStatus(s); };
  FCalib->OnPulse = [this](const TPulseWindow& pulse) {
    for (size_t k = 0; k < pulse.size(); ++k) AddNewValueToDisplayHisto(pulse[k], k + 1 == pulse.size());
  };
  FCalib->OnNoise = [this](double mean) {
    FNoiseLabel->setText(QString::fromStdString("Mean noise: " + Number(Round2(mean)) + " counts"));
    if (mean < 1) return;
    FAbordButton->setEnabled(true);
    ResetFWHMvsGAIN();
    FIsBordersExisting = true;
  };
  FCalib->OnHeadStart = [this](int32_t h) {
    const QSignalBlocker quiet(FLaserDropdown);
    FLaserDropdown->setCurrentIndex(h);
    ResetFWHMvsGAIN();
  };
  FCalib->OnStep = [this](int32_t h, int32_t p) {
    AddNewValueToFWHMvsGAIN();
    FFWHMLabel->setText(
        QString::fromStdString("FWHM @ " + std::to_string(FCalib->Heads()[size_t(h)].Wavelength) + "nm, " +
                               std::to_string(p) + "% power is: " + Number(Round2(FCalib->FWHM()))));
    repaint();
  };
}

void TCalibFWHM::FillLaserSelector() {
  const QSignalBlocker quiet(FLaserDropdown);
  FLaserDropdown->clear();
  if (FCalib)
    for (const TPulseHead& h : FCalib->Heads())
      FLaserDropdown->addItem(
          QString::fromStdString(h.Unit + " - " + h.Head + " (" + std::to_string(h.Wavelength) + " nm)"));
  if (FLaserDropdown->count() > 0) FLaserDropdown->setCurrentIndex(0);
}

void TCalibFWHM::ReadyState() {
  SetStatus("Setting up the system..\r\nPlease wait");
  SetButtons(true, false, false, false, false);
  FLaserpowerDropdown->hide();
  FLabelCooseYourPower->hide();
  FillLaserSelector();
  FFirstStartUpTimer->start();
}

void TCalibFWHM::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FCalib && FCalib->Running()) return;
  FClosePending = false;
  FCalib = MakeCalibration ? MakeCalibration(FGetSystem ? FGetSystem() : nullptr) : nullptr;
  if (!FCalib || !FCalib->HasTCSPC()) {
    FCalib.reset();
    SetButtons(false, false, false, false, false);
    ShowMessage("TCSPC module not found");
    return;
  }
  BindCalibration();
  FCalib->Prepare();
  ReadyState();
}

void TCalibFWHM::StartButtonClick() {
  if (!FCalib || FCalib->Running()) return;
  // The window answers its events while the unit measures: the ready state's late enable of Start
  // must not come in the middle of the run.
  FFirstStartUpTimer->stop();
  ResetFWHMvsGAIN();
  ResetHistoGraph();
  FLaserpowerDropdown->hide();
  FLabelCooseYourPower->hide();
  FLabelFinalChoisePercent->clear();
  SetButtons(false, false, false, false, false);
  FIsBordersExisting = false;
  SetStatus("I'm getting an idea of the\r\nbackground-noise now..");
  FLabelShowAllFWHMminima->clear();
  FAbortPending = false;
  const TPulseWidthCalibration::TRunResult result = FCalib->Run();
  if (FClosePending) {
    FClosePending = false;
    DestroyCloseAndNilAll();
    FCalib.reset();
    return;
  }
  if (result == TPulseWidthCalibration::rrAborted || FAbortPending) {
    FAbortPending = false;
    AbortNow();
    return;
  }
  if (result == TPulseWidthCalibration::rrNoSignal) {
    ShowMessage("Something went wrong, I cant get a signal from TCSPC unit");
    SetButtons(false, false, false, false, false);
    return;
  }
  if (result != TPulseWidthCalibration::rrDone) return;
  SetButtons(false, false, false, false, true);
  for (int32_t i = 0; i < FLaserDropdown->count(); ++i) {
    const QSignalBlocker quiet(FLaserDropdown);
    FLaserDropdown->setCurrentIndex(i);
    LaserDropdownChange();
  }
  {
    const QSignalBlocker quiet(FLaserDropdown);
    FLaserDropdown->setCurrentIndex(0);
  }
  LaserDropdownChange();
  SetStatus("Done!");
  SetButtons(true, false, true, true, true);
  FProgressBAAR->setValue(0);
  update();
}

void TCalibFWHM::AbordButtonClick() {
  if (FCalib && FCalib->Running()) {
    // The run notices it at its next check; the window is rebuilt once it has returned.
    FCalib->Abort();
    FAbortPending = true;
    FAbordButton->setEnabled(false);
    return;
  }
  AbortNow();
}

void TCalibFWHM::AbortNow() {
  if (!FCalib) return;
  SetButtons(false, false, false, false, false);
  ResetFWHMvsGAIN();
  ResetHistoGraph();
  FProgressBAAR->setValue(0);
  DestroyCloseAndNilAll();
  RevertAllToRestart();
  SetStatus("Aborted..");
  SetButtons(true, false, false, false, false);
  FFirstStartUpTimer->start();
}

void TCalibFWHM::DestroyCloseAndNilAll() {
  if (!FCalib) return;
  if (TTCSPCDevice* dev = FCalib->TCSPC()) dev->SetMeasMode(T3);
  SetStatus("Resetting System to\r\ninitial state");
}

void TCalibFWHM::RevertAllToRestart() {
  FFirstStartUpTimer->stop();
  BuildPlots();
  FCalib->ResetList();
  FillLaserSelector();
  SetStatus("Setting up the system..\r\nPlease wait");
  SetButtons(false, false, false, false, false);
  FLaserpowerDropdown->hide();
  FLabelCooseYourPower->hide();
}

void TCalibFWHM::ButtonCalibrateClick() {
  FLabelShowAllFWHMminima->clear();
  FLabelFinalChoisePercent->clear();
  if (AskReset && AskReset("All previous measurements will be erased. Continue?")) AbordButtonClick();
}

void TCalibFWHM::closeEvent(QCloseEvent* Event) {
  if (FCalib && FCalib->Running()) {
    FCalib->Abort();
    FClosePending = true;
  } else if (FCalib) {
    AbortNow();
    DestroyCloseAndNilAll();
    FCalib.reset();
  }
  QWidget::closeEvent(Event);
}

void TCalibFWHM::LaserDropdownChange() {
  const int32_t idx = FLaserDropdown->currentIndex();
  if (!FCalib || idx < 0 || size_t(idx) >= FCalib->List().size()) return;
  FLabelFinalChoisePercent->clear();
  FLabelCooseYourPower->show();
  ResetFWHMvsGAIN();
  ResetHistoGraph();
  FIsBordersExisting = true;
  const TLaserHeadCalibData& entry = FCalib->List()[size_t(idx)];
  FLaserpowerDropdown->clear();
  if (entry.IsGRT1Found) {
    for (size_t k = 0; k < entry.ShortestPulseArray.size(); ++k)
      AddNewValueToDisplayHisto(entry.ShortestPulseArray[k], k + 1 == entry.ShortestPulseArray.size());
    FCandidates = FCalib->ChoosePower(idx);
    // The head's own swept curve, not the one the run drew last.
    const double res = FCalib->ResolutionPerBin();
    FPlots->ShowFWHM(entry.FWHMShowArray.data(), 100, res);
    FFWHMLabel->clear();
    FNoiseLabel->clear();
    FLabelFinalChoisePercent->setText(QString::fromStdString(
        Number(entry.FWHMFinalValue) + " ps @ " + std::to_string(entry.FWHMFinalChoiseOfPower) + " %"));
    std::string list =
        "Best FWHM is acheved at " + std::to_string(FCandidates.Powers.size()) + " Laserpowers:";
    for (size_t k = 0; k < FCandidates.Powers.size(); ++k) {
      const std::string item = "FWHM @ " + std::to_string(FCandidates.Powers[k]) + " % -> " +
                               Number(Round2(FCandidates.Widths[k] * res));
      FLaserpowerDropdown->addItem(QString::fromStdString(item + " ps"));
      list += "\r\nFWHM @ " + std::to_string(FCandidates.Powers[k]) + " % -> " +
              Number(Round2(FCandidates.Widths[k] * res)) + " ps";
    }
    FLabelShowAllFWHMminima->setText(QString::fromStdString(list));
  } else {
    FCandidates = {};
    FLabelShowAllFWHMminima->setText(
        "I could not\r\nfind a FWHM, the\r\nLaser had no sufficient\r\noutput power.");
  }
  SetStatus(entry.LHName);
  FLaserpowerDropdown->setVisible(entry.IsGRT1Found);
  FLabelCooseYourPower->setVisible(entry.IsGRT1Found);
  FLaserpowerDropdown->setCurrentIndex(-1);
}

void TCalibFWHM::LaserpowerDropdownChange() {
  const int32_t idx = FLaserDropdown->currentIndex();
  const int32_t k = FLaserpowerDropdown->currentIndex();
  if (!FCalib || !FCalib->UserChoice(idx, k)) return;
  const TLaserHeadCalibData& entry = FCalib->List()[size_t(idx)];
  FLabelFinalChoisePercent->setText(QString::fromStdString(
      Number(entry.FWHMFinalValue) + " ps @ " + std::to_string(entry.FWHMFinalChoiseOfPower) + " %"));
}

void TCalibFWHM::SaveDatasetButtonClick() {
  if (!FCalib || !SaveDialog) return;
  std::string name = SaveDialog();
  if (name.empty()) return;
  if (std::filesystem::path(name).extension().empty()) name += ".txt";
  std::string error;
  if (!WriteFileAtomically(name, PulseWidthFileText(FCalib->List(), FCalib->ResolutionPerBin()), &error))
    ShowMessage("The dataset could not be saved: " + error);
}

}  // namespace vsk
