#include "ui/image/gui/DeconvSettForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vsk {

std::function<int(TDeconvSettForm&)> TDeconvSettForm::OnExec;

TDeconvSettForm::TDeconvSettForm(QWidget* AOwner) : QDialog(AOwner) {
  setWindowTitle("Deconvolution Settings");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  FBody = new QWidget(this);
  new QVBoxLayout(FBody);
  layout->addWidget(FBody);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TDeconvSettForm::SetUpForm(TDecParSettList& Settings, const std::vector<TDoublePoint>& PSFs) {
  for (size_t i = 0; i < Settings.size(); ++i) {
    TDecParSett* s = Settings[i].get();
    if (!s || !s->FDecPar) continue;
    auto* box = new QGroupBox(QString::fromStdString(s->FName), FBody);
    auto* form = new QFormLayout(box);
    TFrame f;
    f.Setting = s;
    f.DoDeconv = new QCheckBox("Deconvolve", box);
    f.DoDeconv->setChecked(s->FDecPar->DoDeconv);
    f.Iterations = new QSpinBox(box);
    f.Iterations->setRange(0, 10000);
    f.Iterations->setValue(s->FDecPar->Iterations);
    f.Regularisation = new QCheckBox("Regularisation", box);
    f.Regularisation->setChecked(s->FDecPar->DoRegularisation);
    form->addRow(f.DoDeconv);
    form->addRow("Iterations", f.Iterations);
    form->addRow(f.Regularisation);
    const TDoublePoint psf = i < PSFs.size() ? PSFs[i] : TDoublePoint{s->FDecPar->PSFX, s->FDecPar->PSFY};
    form->addRow("Point-spread function",
                 new QLabel(QString("%1 x %2").arg(psf.X, 0, 'g', 4).arg(psf.Y, 0, 'g', 4), box));
    FBody->layout()->addWidget(box);
    FFrames.push_back(f);
  }
}

int TDeconvSettForm::ShowModal() {
  const int result = OnExec ? OnExec(*this) : exec();
  if (result == QDialog::Accepted)
    for (const TFrame& f : FFrames) {
      f.Setting->FDecPar->DoDeconv = f.DoDeconv->isChecked();
      f.Setting->FDecPar->Iterations = f.Iterations->value();
      f.Setting->FDecPar->DoRegularisation = f.Regularisation->isChecked();
    }
  return result;
}

}  // namespace vsk
