/*
 * Keeps the pixel counts of a fast and a slow scan axis in step with a chosen aspect ratio and
 * shows the matching pixel size. One of the two count edits is enabled and leads while the other
 * follows: an edit's value event runs its handler, which recomputes the other count as an even
 * number. The pixel size comes from the fast count and the scanner's scan length, and an applied
 * pixel size goes the opposite way into a new fast count. The chosen ratio decides which axis
 * leads, and without a scanner the pixel size part stays idle.
 */
#include "ui/measurement/gui/CustomSizeWin.h"

#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "devices/ScannerInterface.h"
#include "foundation/gui/ControlHint.h"
#include "ui/measurement/MeasGUIRules.h"

namespace vsk {
namespace {

void FillPanel(QWidget* panel, QWidget* edit) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit);
}

void SetUpPixelEdit(TIntParamEdit* edit) {
  edit->SetParamUnit("");
  edit->SetMinValue(10);
  edit->SetMaxValue(4096);
  edit->SetUseMin(true);
  edit->SetUseMax(true);
  // Steps of 2 keep an even count even; the value handlers switch to steps of 1 while the count is
  // odd.
  edit->SetIncrement(2);
}

// The value of an integer edit as the count it stands for.
int32_t Count(const TParamEdit* edit) {
  return RoundEvenInt(edit->Value());
}

}  // namespace

TCustomSizeWin::TCustomSizeWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Customize Image Size");
  setFixedSize(274, 93);
  FLabel1 = new QLabel("Resolution", this);
  FLabel1->setGeometry(8, 38, 70, 21);
  FXPanel = new QWidget(this);
  FXPanel->setGeometry(8, 8, 82, 24);
  FYPanel = new QWidget(this);
  FYPanel->setGeometry(100, 8, 82, 24);
  FResPanel = new QWidget(this);
  FResPanel->setGeometry(80, 36, 102, 24);
  SetControlHint(FXPanel, "Number of Pixels for the fast scan Axis|MEASGUI_FastAxis@@MAIN");
  SetControlHint(FYPanel, "Number of Pixels for the slow scan Axis|MEASGUI_SlowAxis@@MAIN");
  SetControlHint(FResPanel, "Number of Pixels for the fast scan Axis|MEASGUI_FastAxis@@MAIN");

  FOKButton = new QPushButton("Close", this);
  FOKButton->setGeometry(192, 62, 75, 25);
  QObject::connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
  FChooseAspect = new QComboBox(this);
  FChooseAspect->addItems({"1:1", "2:1", "4:1", "1:2", "1:4", ""});
  FChooseAspect->setCurrentIndex(0);
  FChooseAspect->setGeometry(192, 8, 75, 24);
  SetControlHint(FChooseAspect, "Aspect ratio between fast axis and slow axis|MEASGUI_AspectRatio@@MAIN");
  // `activated` fires for a choice by the user and not for setCurrentIndex, so SetAspect can move
  // the list without running ChooseAspectClick.
  QObject::connect(FChooseAspect, &QComboBox::activated, this, [this] { ChooseAspectClick(); });
  FChooseTiling = new QCheckBox("Ask for Tiling on start", this);
  FChooseTiling->setGeometry(8, 66, 180, 20);
  SetControlHint(FChooseTiling,
                 "Ask for a tiling when the next image measurement start|MEASGUI_AskTiling@@MAIN");

  FEPX = new TIntParamEdit(FXPanel);
  SetUpPixelEdit(FEPX);
  FillPanel(FXPanel, FEPX);
  QObject::connect(FEPX, &TParamEdit::OnValue, this, [this](QObject* s, double v) { XValueChanged(s, v); });
  FEPY = new TIntParamEdit(FYPanel);
  SetUpPixelEdit(FEPY);
  FillPanel(FYPanel, FEPY);
  QObject::connect(FEPY, &TParamEdit::OnValue, this, [this](QObject* s, double v) { YValueChanged(s, v); });
  FERes = new TFloatParamEdit(FResPanel);
  FERes->SetParamUnit("nm");
  FERes->SetDigits(1);
  FillPanel(FResPanel, FERes);
  QObject::connect(FERes, &TParamEdit::OnApply, this, [this](QObject* s) { ResApplyEvent(s); });
  // As after the first choice of the list: the slow axis follows the fast one.
  FEPY->setEnabled(false);
}

double TCustomSizeWin::Ratio() const {
  return AspectRatioOf(FChooseAspect->currentIndex());
}

// Works the leading edit's count back from the follower: with the fast edit enabled, a slow count
// of 2000 at a ratio of 0.5 gives 1000. If the follower was stopped at its limit of 4096 the
// result is 2048, whatever the fast edit shows, so the pair still keeps the ratio.
int32_t TCustomSizeWin::GetPixX() const {
  if (FEPX->isEnabled()) return RoundEvenInt(FEPY->Value() * Ratio());
  return 2 * RoundEvenInt(FEPX->Value() / 2);
}

int32_t TCustomSizeWin::GetPixY() const {
  if (FEPY->isEnabled()) return RoundEvenInt(FEPX->Value() / Ratio());
  return 2 * RoundEvenInt(FEPY->Value() / 2);
}

void TCustomSizeWin::SetPixX(int32_t Value) {
  FEPX->SetValue((Value / 2) * 2);
  FEPX->SetValue(FEPX->Value());
  // Called directly, so the slow count and the pixel size are brought up to date here.
  XValueChanged(FEPX, Value);
}

void TCustomSizeWin::SetPixY(int32_t Value) {
  FEPY->SetValue((Value / 2) * 2);
  FEPY->SetValue(FEPY->Value());
}

void TCustomSizeWin::SetAspect(double Aspect) {
  const int32_t index = NearestAspectIndex(Aspect);
  FChooseAspect->setCurrentIndex(index);
  FEPX->setEnabled(true);
  FEPY->setEnabled(true);
  // The same split as in ChooseAspectClick: 2:1 and 4:1 are led by the slow axis, the rest by the
  // fast one. GetPixX and GetPixY read the enabled state to know which edit leads.
  if (index == 1 || index == 2)
    FEPX->setEnabled(false);
  else
    FEPY->setEnabled(false);
}

void TCustomSizeWin::SetScanner(TScanner* Scanner) {
  FScanner = Scanner;
  UpdateResolution();
}

void TCustomSizeWin::UpdateResolution() {
  if (FScanner == nullptr) return;
  const int32_t pixels = GetPixX();
  // No pixel size for no pixels: the edit keeps what it shows.
  if (pixels <= 0) return;
  // Metres to nanometres: 100 µm over 512 pixels shows 195.3.
  FERes->SetValue(FScanner->ScanParameter().FastLength / pixels * 1e9);
}

void TCustomSizeWin::XValueChanged(QObject*, double Value) {
  FEPX->SetIncrement(RoundEvenInt(Value) % 2 != 0 ? 1 : 2);
  // Halving before the division and doubling after it makes the result even: 1024 at a ratio of 4
  // goes through 512 and 128 to 256.
  const int32_t y = 2 * RoundEvenInt(RoundEvenInt(Value / 2) / Ratio());
  // Setting only a differing count keeps the two handlers from answering each other once the
  // counts agree.
  if (Count(FEPY) != y) FEPY->SetValue(y);
  UpdateResolution();
}

void TCustomSizeWin::YValueChanged(QObject*, double Value) {
  FEPY->SetIncrement(RoundEvenInt(Value) % 2 != 0 ? 1 : 2);
  const int32_t x = 2 * RoundEvenInt(RoundEvenInt(Value / 2) * Ratio());
  if (Count(FEPX) != x) FEPX->SetValue(x);
}

void TCustomSizeWin::ChooseAspectClick() {
  FEPX->setEnabled(true);
  FEPY->setEnabled(true);
  FEPX->SetValue(2 * RoundEvenInt(FEPX->Value() / 2));
  FEPY->SetValue(2 * RoundEvenInt(FEPY->Value() / 2));
  const int32_t index = FChooseAspect->currentIndex();
  // The smaller count is kept and the other recomputed from it. On a tie the wide ratios keep the
  // fast count and the others the slow one, so 512 x 512 becomes 512 x 256 at 2:1 but 256 x 512 at
  // 1:2.
  if (index == 1 || index == 2) {
    if (FEPY->Value() >= FEPX->Value())
      XValueChanged(FEPX, FEPX->Value());
    else
      YValueChanged(FEPY, FEPY->Value());
    FEPX->setEnabled(false);
  } else {
    if (FEPY->Value() > FEPX->Value())
      XValueChanged(FEPX, FEPX->Value());
    else
      YValueChanged(FEPY, FEPY->Value());
    FEPY->setEnabled(false);
  }
}

void TCustomSizeWin::ResApplyEvent(QObject*) {
  if (FScanner == nullptr) return;
  const double size = FERes->Value() * 1e-9;
  // A pixel size of zero or less gives no count.
  if (!(size > 0)) return;
  // A length of 100 µm at 200 nm gives 500 pixels. SetPixX ends in UpdateResolution, which
  // replaces the typed size with that of the count in use.
  SetPixX(RoundEvenInt(FScanner->ScanParameter().FastLength / size));
}

TCustomSizeWin& CustomSizeWin() {
  // Qt frees it with the application.
  static QPointer<TCustomSizeWin> win;
  // The QPointer turns null when the dialog is destroyed, so a later call builds a new one instead
  // of using a dangling pointer.
  if (!win) win = new TCustomSizeWin;
  return *win;
}

}  // namespace vsk
