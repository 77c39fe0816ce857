/*
 * Builds a dialog with one column of deconvolution controls per layer and moves values between
 * those controls and a settings list owned by the caller. Each column keeps its own parameter
 * object, so edits stay local until they are read back. SetUpForm stores a pointer to the list,
 * rebuilds the columns and loads the entries into them. Apply runs ReadSettings, which has each
 * column refresh its object from the controls and assign it to the matching entry, while Cancel
 * closes without touching the list. SetUpForm therefore has to run before the dialog is shown, and
 * the list has to outlive its use.
 */
#include "ui/image/gui/DeconvSettForm.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

namespace {

const QString kHelp = QStringLiteral("|FLIMOfflineAnalysis_PanelDeconvSettings@@RORIVuzEz");
const QString kNoPSF = QStringLiteral(
    "No point-spread function is known for these layers: their deconvolution settings cannot be changed.");
const QString kDisplayOnly =
    QStringLiteral("Deconvolved images are for display only. No further analyses available.");

// Creates an edit limited to 0..max with both limits switched on. The range is set before the
// value, so the start value arrives when the limits are already in place. The parent owns the
// returned edit.
template <class TEdit>
TEdit* NewEdit(QWidget* parent, uint32_t digits, double increment, double max, double value) {
  auto* edit = new TEdit(parent);
  edit->SetDigits(digits);
  edit->SetIncrement(increment);
  edit->SetMinValue(0);
  edit->SetMaxValue(max);
  edit->SetUseMin(true);
  edit->SetUseMax(true);
  edit->SetValue(value);
  return edit;
}

}  // namespace

// ---- one column -------------------------------------------------------------------------------

TDeconvSettFrame::TDeconvSettFrame(QWidget* AOwner, const std::string& Headline, TDoublePoint PSF)
    : QFrame(AOwner), FDefaultPSF(PSF) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  PnlDeconvSett = new QFrame(this);
  SetControlHint(PnlDeconvSett, "Shows the deconvolution settings. " + kHelp);
  outer->addWidget(PnlDeconvSett);
  auto* column = new QVBoxLayout(PnlDeconvSett);
  LblHeadline = new QLabel("Deconvolution Settings", PnlDeconvSett);
  if (!Headline.empty()) LblHeadline->setText(QString::fromStdString(Headline));
  ChbxDoDeconv = new QCheckBox("Deconvolution", PnlDeconvSett);
  SetControlHint(ChbxDoDeconv, "Switches on/off the deconvolution." + kHelp);
  column->addWidget(LblHeadline);
  column->addWidget(ChbxDoDeconv);

  PnlDeconvSettAuto = new QFrame(PnlDeconvSett);
  auto* autoLayout = new QVBoxLayout(PnlDeconvSettAuto);
  autoLayout->setContentsMargins(0, 0, 0, 0);
  LblDeconvParHeadline = new QLabel("Parameters", PnlDeconvSettAuto);
  QFont bold = LblDeconvParHeadline->font();
  bold.setBold(true);
  LblDeconvParHeadline->setFont(bold);
  ChbxDoHeuri = new QCheckBox("Automatic Parameter Estimation", PnlDeconvSettAuto);
  ChbxDoHeuri->setChecked(true);
  SetControlHint(ChbxDoHeuri, "Deconvolution parameters are determined by a heuristic." + kHelp);
  PnlDeconvSettUser = new QFrame(PnlDeconvSettAuto);
  autoLayout->addWidget(LblDeconvParHeadline);
  autoLayout->addWidget(ChbxDoHeuri);
  autoLayout->addWidget(PnlDeconvSettUser);
  column->addWidget(PnlDeconvSettAuto);
  column->addStretch(1);

  auto* grid = new QGridLayout(PnlDeconvSettUser);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* lblMaxIter = new QLabel("Max. Iterations:", PnlDeconvSettUser);
  SetControlHint(lblMaxIter, "Sets the number of iterations." + kHelp);
  auto* lblPSFHead = new QLabel("PSF (FWHM) [nm]:", PnlDeconvSettUser);
  auto* lblPSFX = new QLabel("X:", PnlDeconvSettUser);
  auto* lblPSFY = new QLabel("Y:", PnlDeconvSettUser);
  for (QLabel* l : {lblPSFHead, lblPSFX, lblPSFY}) SetControlHint(l, "Sets the PSF size." + kHelp);
  ChbxDeconvReg = new QCheckBox("Regularization", PnlDeconvSettUser);
  SetControlHint(ChbxDeconvReg, "Switches on the Good's roughness regularization." + kHelp);
  auto* lblRegWeight = new QLabel("Reg. Weight:", PnlDeconvSettUser);
  SetControlHint(lblRegWeight, "Sets the regularization weight." + kHelp);
  // Has to run between creating PnlDeconvSettUser, which becomes the parent of the edits, and the
  // grid calls below, which need the edit pointers to be set.
  SetUpSpinEdits(nullptr, nullptr, nullptr, nullptr);
  grid->addWidget(lblMaxIter, 0, 0);
  grid->addWidget(FDVSEMaxIter, 0, 1);
  grid->addWidget(lblPSFHead, 1, 0, 1, 2);
  grid->addWidget(lblPSFX, 2, 0);
  grid->addWidget(FDVSEPSFX, 2, 1);
  grid->addWidget(lblPSFY, 3, 0);
  grid->addWidget(FDVSEPSFY, 3, 1);
  grid->addWidget(ChbxDeconvReg, 4, 0, 1, 2);
  grid->addWidget(lblRegWeight, 5, 0);
  grid->addWidget(FDVSERegWeight, 5, 1);

  // The panels follow the boxes, whether the user or the code changes them.
  connect(ChbxDoDeconv, &QCheckBox::toggled, PnlDeconvSettAuto, &QWidget::setVisible);
  // The visibility is inverted here: ticking the automatic mode hides the manual controls. Passing
  // the panel as context ends the connection when the panel is destroyed.
  connect(ChbxDoHeuri, &QCheckBox::toggled, PnlDeconvSettUser,
          [this](bool on) { PnlDeconvSettUser->setVisible(!on); });
  // The toggled signal fires only on a change, and the automatic box was ticked before it was
  // connected, so the starting visibility has to be set by hand to match the boxes.
  PnlDeconvSettAuto->setVisible(false);
  PnlDeconvSettUser->setVisible(false);

  FDecPar = NewDecPar();
  CopyGUIToDecPar();
}

TDeconvSettFrame::~TDeconvSettFrame() = default;

// Returns a fresh parameter object that carries the PSF given to the constructor. The other fields
// keep whatever TDeconvPar sets for itself.
std::unique_ptr<TDeconvPar> TDeconvSettFrame::NewDecPar() const {
  auto par = std::make_unique<TDeconvPar>("IV");
  par->PSFX = FDefaultPSF.X;
  par->PSFY = FDefaultPSF.Y;
  return par;
}

// Creates the four edits and ignores its arguments. Iterations run from 0 to 500 and start at 20;
// the regularization weight runs from 0 to 0.5 in steps of 0.05 and starts at 0.1.
void TDeconvSettFrame::SetUpSpinEdits(QWidget*, QWidget*, QWidget*, QWidget*) {
  FDVSEMaxIter = NewEdit<TIntParamEdit>(PnlDeconvSettUser, 0, 1, 500, 20);
  SetControlHint(FDVSEMaxIter, "Sets the number of iterations.|FLIMOfflineAnalysis_PanelDeconvSettings");
  FDVSEPSFX = NewEdit<TIntParamEdit>(PnlDeconvSettUser, 0, 1, 10000, 1);
  FDVSEPSFY = NewEdit<TIntParamEdit>(PnlDeconvSettUser, 0, 1, 10000, 1);
  for (QWidget* e : {static_cast<QWidget*>(FDVSEPSFX), static_cast<QWidget*>(FDVSEPSFY)})
    SetControlHint(e, "Sets the PSF size." + kHelp);
  FDVSERegWeight = NewEdit<TFloatParamEdit>(PnlDeconvSettUser, 2, 0.05, 0.5, 0.1);
  SetControlHint(FDVSERegWeight, "Sets the regularization weight." + kHelp);
}

// Loads the manual edits even when the heuristic is on, so they already hold the stored numbers if
// the user unticks the box. Changing the two mode boxes also shows or hides the panels through
// their toggled connections.
void TDeconvSettFrame::CopyDecParToGUI() {
  ChbxDoDeconv->setChecked(FDecPar->DoDeconv);
  FDVSEMaxIter->SetValue(FDecPar->Iterations);
  FDVSEPSFX->SetValue(FDecPar->PSFX);
  FDVSEPSFY->SetValue(FDecPar->PSFY);
  ChbxDeconvReg->setChecked(FDecPar->DoRegularisation);
  FDVSERegWeight->SetValue(FDecPar->RegPar);
  ChbxDoHeuri->setChecked(FDecPar->DoHeuristic);
}

// Brings FDecPar up to date with the controls. In automatic mode the old object is replaced, which
// drops earlier manual values from it, yet the edits keep their text: 50 typed iterations come
// back into use once the automatic box is unticked.
void TDeconvSettFrame::CopyGUIToDecPar() {
  if (ChbxDoHeuri->isChecked()) {
    // The heuristic chooses for itself: what the hidden edits hold does not count.
    FDecPar = NewDecPar();
  } else {
    // Rounds before the cast because a cast alone truncates: 19.9999 would become 19 instead of
    // 20.
    FDecPar->Iterations = static_cast<int32_t>(std::nearbyint(FDVSEMaxIter->Value()));
    FDecPar->PSFX = FDVSEPSFX->Value();
    FDecPar->PSFY = FDVSEPSFY->Value();
    FDecPar->DoRegularisation = ChbxDeconvReg->isChecked();
    FDecPar->RegPar = FDVSERegWeight->Value();
    FDecPar->DoHeuristic = false;
  }
  // Stays outside the branches because the automatic branch has just replaced the object, and the
  // on/off choice must be carried over in both modes.
  FDecPar->DoDeconv = ChbxDoDeconv->isChecked();
}

// Refreshes FDecPar from the controls before assigning it, so the destination gets what is on
// screen now. A null destination returns before anything changes.
void TDeconvSettFrame::ReadDeconvPar(TDeconvParBase* Destination) {
  if (!Destination) return;
  CopyGUIToDecPar();
  Destination->Assign(*FDecPar);
}

// Leaves FDefaultPSF alone, so a later read in automatic mode returns to the constructor's PSF,
// not the one loaded here.
void TDeconvSettFrame::WriteDeconvPar(const TDeconvParBase* Source) {
  if (!Source) return;
  FDecPar->Assign(*Source);
  CopyDecParToGUI();
}

std::string TDeconvSettFrame::GetSettHeadline() const {
  return LblHeadline->text().toStdString();
}

void TDeconvSettFrame::SetSettHeadline(const std::string& Value) {
  LblHeadline->setText(QString::fromStdString(Value));
}

// ---- the dialog -------------------------------------------------------------------------------

std::function<int(TDeconvSettForm&)> TDeconvSettForm::OnExec;

TDeconvSettForm::TDeconvSettForm(QWidget* AOwner) : QDialog(AOwner) {
  setWindowTitle("Deconvolution Settings");
  setModal(true);
  PnlDeconvSett = new QFrame(this);
  SetControlHint(PnlDeconvSett, "Shows the deconvolution settings." + kHelp);
  LblHint = new QLabel(kDisplayOnly, this);
  LblHint->setWordWrap(true);
  ChbxApplyToAll = new QCheckBox("Apply to all Int. layers", this);
  ChbxApplyToAll->setVisible(false);
  BtnCancel = new QPushButton("Cancel", this);
  BtnApplyDeconv = new QPushButton("Apply", this);
  SetControlHint(BtnApplyDeconv, "Updates the deconvolution settings." + kHelp);
  BtnApplyDeconv->setDefault(true);
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  connect(BtnApplyDeconv, &QPushButton::clicked, this, [this] { BtnApplyDeconvClick(); });
  LayOut();
}

QCheckBox* TDeconvSettForm::DoDeconvBox(int32_t i) const {
  return Frame(i)->ChbxDoDeconv;
}

TIntParamEdit* TDeconvSettForm::IterationsBox(int32_t i) const {
  return Frame(i)->FDVSEMaxIter;
}

void TDeconvSettForm::SetUpForm(TDecParSettList& Settings, const std::vector<TDoublePoint>& PSFs) {
  FDecParSettList = &Settings;
  // Deleting a panel also deletes the column frame inside it, since Qt parents own their children.
  // FDSFrmList therefore only needs clearing, and deleting its frames as well would free them
  // twice.
  for (QFrame* panel : FPnlList) delete panel;
  for (QFrame* bevel : FBevels) delete bevel;
  FPnlList.clear();
  FBevels.clear();
  FDSFrmList.clear();
  const auto n = static_cast<int32_t>(Settings.size());
  // An empty layer list does not count as a missing PSF; the flag needs at least one layer.
  FNoPSF = n > 0 && PSFs.empty();
  for (int32_t i = 0; i < n; ++i) {
    auto* panel = new QFrame(PnlDeconvSett);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(i * (kColumnWidth + 8), 0, kColumnWidth, kColumnHeight);
    if (i > 0) {
      auto* bevel = new QFrame(PnlDeconvSett);
      bevel->setFrameShape(QFrame::VLine);
      // Centres the line in the 8 pixel gap between columns: 3 pixels free, 2 for the line, 3
      // free.
      bevel->setGeometry(panel->x() - 5, 0, 2, kColumnHeight);
      bevel->show();
      FBevels.push_back(bevel);
    }
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    const TDecParSett* entry = Settings[static_cast<size_t>(i)].get();
    // Layers beyond the end of the PSF list reuse its last entry: with 3 layers and 2 PSFs the
    // indices are 0, 1, 1.
    const TDoublePoint psf =
        PSFs.empty() ? TDoublePoint{}
                     : PSFs[static_cast<size_t>(std::min<int32_t>(i, static_cast<int32_t>(PSFs.size()) - 1))];
    auto* frame = new TDeconvSettFrame(panel, entry ? entry->FName : std::string(), psf);
    layout->addWidget(frame);
    if (entry) frame->WriteDeconvPar(entry->FDecPar.get());
    frame->setEnabled(!FNoPSF);
    // Qt does not show children added to a parent that is already visible, so a rebuild on an open
    // dialog needs this call.
    panel->show();
    FPnlList.push_back(panel);
    FDSFrmList.push_back(frame);
  }
  if (FNoPSF) {
    LblHint->setText(kNoPSF);
    BtnApplyDeconv->setEnabled(false);
  }
  // Comes last because the layout depends on the number of columns and on the height of the hint
  // text, which may just have changed.
  LayOut();
}

void TDeconvSettForm::LayOut() {
  const int n = static_cast<int>(FPnlList.size());
  // The last column has no gap after it, hence the minus 8. The lower bound of 204 fits two 90
  // pixel buttons with 8 pixels beside and between them: Apply lands at x = 106 and Cancel at x =
  // 8. With no columns this bound decides.
  const int width = std::max(n * (kColumnWidth + 8) - 8, 2 * 90 + 24);
  const int columns = n > 0 ? kColumnHeight : 0;
  PnlDeconvSett->setGeometry(0, 0, width, columns);
  const int hintLeft = 8;
  LblHint->setGeometry(hintLeft, columns + 16, width - 2 * hintLeft, 10);
  // The height of 10 above is provisional; the wrapped text's real height follows from the width.
  LblHint->setFixedHeight(LblHint->heightForWidth(width - 2 * hintLeft));
  // QRect::bottom() is top + height - 1, so 1 is added before the 16 pixel margin.
  int bottom = LblHint->geometry().bottom() + 1 + 16;
  if (ChbxApplyToAll->isVisible()) {
    ChbxApplyToAll->move(hintLeft, bottom);
    bottom += ChbxApplyToAll->sizeHint().height() + 16;
  }
  const QSize button(90, BtnCancel->sizeHint().height());
  BtnApplyDeconv->setGeometry(width - 8 - button.width(), bottom, button.width(), button.height());
  BtnCancel->setGeometry(BtnApplyDeconv->x() - 8 - button.width(), bottom, button.width(), button.height());
  const int height = bottom + button.height() + 16;
  setMinimumSize(width, height);
  resize(width, height);
}

void TDeconvSettForm::ReadSettings() {
  // Without a PSF the columns are disabled, so the entries are left exactly as they were.
  if (!FDecParSettList || FNoPSF) return;
  // Column i belongs to entry i. Both sizes are checked in case the list has changed length since
  // SetUpForm, and null entries are skipped.
  for (size_t i = 0; i < FDSFrmList.size() && i < FDecParSettList->size(); ++i)
    if (TDecParSett* entry = (*FDecParSettList)[i].get()) FDSFrmList[i]->ReadDeconvPar(entry->FDecPar.get());
}

void TDeconvSettForm::BtnApplyDeconvClick() {
  // Runs before done() so that the list is already updated when the caller sees Accepted.
  ReadSettings();
  done(QDialog::Accepted);
}

void TDeconvSettForm::BtnCancelClick() {
  done(QDialog::Rejected);
}

int TDeconvSettForm::ShowModal() {
  return OnExec ? OnExec(*this) : exec();
}

}  // namespace vsk
