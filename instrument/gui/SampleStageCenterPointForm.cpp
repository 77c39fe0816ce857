/*
 * Lets a service user drive the sample stage and store its current position as the centre point.
 * Showing the dialog runs FormShow, which calls Fill to place the two position controls and read
 * the stored centre point. A failed filling leaves IsInit false, so the next show tries again. The
 * button works through SetStageCenterPoint, and outcomes of both paths are written to the memo.
 */
#include "instrument/gui/SampleStageCenterPointForm.h"

#include <QLabel>

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/gui/FieldFrames.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// Walks from the system over the microscope body to the stage and yields null as soon as one link
// is missing.
TSampleStage* StageOf(TSystem* System) {
  TMicBody* body = System != nullptr ? System->GetMicBody() : nullptr;
  return body != nullptr ? body->GetSampleStage() : nullptr;
}

QLabel* Label(QWidget* Parent, const char* Text, int X, int Y) {
  auto* label = new QLabel(Text, Parent);
  label->move(X, Y);
  label->adjustSize();
  return label;
}

}  // namespace

TSampleStageCenterPointForm::TSampleStageCenterPointForm(QWidget* Parent, std::function<TSystem*()> System)
    : QDialog(Parent), FSystem(std::move(System)), FWait(AutomationWait()) {
  setWindowTitle("Sample Stage CenterPoint");
  setFixedSize(520, 330);
  Label(this, "Sample Stage", 8, 8);
  PnlStagePosX = new QWidget(this);
  PnlStagePosX->setGeometry(8, 30, 500, 40);
  PnlStagePosY = new QWidget(this);
  PnlStagePosY->setGeometry(8, 74, 500, 40);
  Label(this, "CenterPoint X", 8, 126);
  EditCenterPointX = new QLineEdit(this);
  EditCenterPointX->setGeometry(110, 122, 100, 24);
  // Read-only because the field mirrors values read from the device; a new centre point comes only
  // from the button.
  EditCenterPointX->setReadOnly(true);
  Label(this, "CenterPoint Y", 8, 156);
  EditCenterPointY = new QLineEdit(this);
  EditCenterPointY->setGeometry(110, 152, 100, 24);
  EditCenterPointY->setReadOnly(true);
  BtnCenterPoint = new QPushButton("As CenterPoint", this);
  BtnCenterPoint->setGeometry(250, 122, 258, 54);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(8, 186, 500, 136);
  Memo1->setReadOnly(true);
  connect(BtnCenterPoint, &QPushButton::clicked, this, [this] { BtnCenterPointClick(); });
}

TSystem* TSampleStageCenterPointForm::System() const {
  // The function given to the constructor wins over the program's instrument object. It is asked
  // anew on each call, so the dialog never keeps a system pointer that could go stale.
  if (FSystem) return FSystem();
  TDVAI* dvai = DVAI();
  return dvai != nullptr ? &dvai->System() : nullptr;
}

void TSampleStageCenterPointForm::Log(const std::string& Text) {
  Memo1->appendPlainText(QString::fromStdString(Text));
}

void TSampleStageCenterPointForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TSampleStageCenterPointForm::FormShow() {
  // Once filled, the dialog is not filled again, and its memo and values survive hiding and
  // showing.
  if (IsInit) return;
  Memo1->clear();
  if (!Fill()) {
    Log("Init failed: " + LastError);
    return;
  }
  IsInit = true;
  // Needed even after success, because Fill leaves the text of its last step in LastError.
  LastError.clear();
  Log("Init done");
}

bool TSampleStageCenterPointForm::Fill() {
  // Each step stores its error text before it is tried, so a plain return false already carries
  // the right reason.
  LastError = "Error finding SampleStage";
  TSampleStage* stage = StageOf(System());
  if (stage == nullptr) return false;
  BtnCenterPoint->setText("Use current stage position\nas center point");
  // A repeated filling replaces the controls a partly successful one placed.
  for (QWidget* panel : {PnlStagePosX, PnlStagePosY})
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  // If this or a later step fails, controls placed so far stay until the next filling removes
  // them.
  LastError = "Error getting DragFrame for SampleStage PositionX";
  if (CreateSingleCollectorPanel(*stage, PnlStagePosX, stage->GetPositionX()) == nullptr) return false;
  LastError = "Error getting DragFrame for SampleStage PositionY";
  if (CreateSingleCollectorPanel(*stage, PnlStagePosY, stage->GetPositionY()) == nullptr) return false;
  const TStageCenterPoint point = ReadStageCenterPoint();
  LastError = "Error getting SampleStage CenterPointX. Parameter in DVDevice.db?";
  // A missing X ends the filling before Y is shown, even if Y was read.
  if (!point.X) return false;
  EditCenterPointX->setText(QString::number(*point.X));
  LastError = "Error getting SampleStage CenterPointY. Parameter in DVDevice.db?";
  if (!point.Y) return false;
  EditCenterPointY->setText(QString::number(*point.Y));
  return true;
}

void TSampleStageCenterPointForm::BtnCenterPointClick() {
  // Only a stage is required here, not a successful filling, and without one the click does
  // nothing.
  if (StageOf(System()) == nullptr) return;
  const TCenterPointResult result = SetStageCenterPoint(FWait);
  // A coordinate that did not come back leaves the field with its former text.
  if (result.Values.X) EditCenterPointX->setText(QString::number(*result.Values.X));
  if (result.Values.Y) EditCenterPointY->setText(QString::number(*result.Values.Y));
  Log(result.Message);
}

}  // namespace vsk
