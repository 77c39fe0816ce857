/*
 * Holds the limit, integration time, delay and analysis channel of a point measurement's stop
 * condition in two dialogs. The drop box keeps no state: it sends drag, drop and paint events to
 * its owner, where PBDragDrop stores the channel index and PBPaint draws it. ValidAim is set while
 * a channel is being dragged and turns the box into a drop hint. Channel names come from the
 * arranger given to ShowWindow, so that call must come before the box can show a channel. The
 * second dialog inherits all this and changes only the texts, the unit and the conversion of the
 * limit.
 */
#include "ui/measurement/gui/BleachLimitWin.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/RichText.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ExDetArranger.h"

namespace vsk {

namespace {

// Null when the drag carries something other than an analysis channel; dynamic_cast passes a null
// pointer on as null, so callers need one test only.
TAnalysisChanDragObject* ChannelDragOf(const QMimeData* data) {
  return dynamic_cast<TAnalysisChanDragObject*>(TControlDragObject::FromMimeData(data));
}

// A panel whose one child fills it.
QWidget* FillPanel(QWidget* parent, QWidget* child) {
  auto* panel = new QWidget(parent);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setParent(panel);
  layout->addWidget(child);
  return panel;
}

// The clamp must come before the cast, because converting a double outside the int32 range is
// undefined. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t ClampRound(double v) {
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483647.0, 2147483647.0)));
}

}  // namespace

TChannelDropBox::TChannelDropBox(TBleachLimitWin* Owner) : QWidget(Owner), FOwner(Owner) {
  setAcceptDrops(true);
  setMinimumHeight(24);
}

void TChannelDropBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FOwner->PBPaint(p, rect());
}

// Passes false, so the kind of the dragged object alone decides.
void TChannelDropBox::dragEnterEvent(QDragEnterEvent* event) {
  if (FOwner->PBDragOver(ChannelDragOf(event->mimeData()), false))
    event->acceptProposedAction();
  else
    event->ignore();
}

// An event that arrives already accepted stays accepted; otherwise the kind of the dragged object
// decides, as on entering.
void TChannelDropBox::dragMoveEvent(QDragMoveEvent* event) {
  if (FOwner->PBDragOver(ChannelDragOf(event->mimeData()), event->isAccepted()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// The owner gets the object whatever its kind and ignores what is not a channel; the second cast
// only settles the answer to Qt.
void TChannelDropBox::dropEvent(QDropEvent* event) {
  TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
  FOwner->PBDragDrop(source);
  if (dynamic_cast<TAnalysisChanDragObject*>(source) != nullptr)
    event->acceptProposedAction();
  else
    event->ignore();
}

TBleachLimitWin::TBleachLimitWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("Reduced Intensity Settings");
  RegisterDragEvents(this, &TBleachLimitWin::StartedDragging, &TBleachLimitWin::StoppedDragging);
  Label1 = new QLabel(
      "The point measurement is terminated as soon the intensity is reduced by the specified percentage in the "
      "selected Analysis Channel (drag and drop).\nThe Integration Time of the intensity can be adapted. In "
      "addition, a delay will be added after the condition is met.",
      this);
  Label1->setWordWrap(true);
  Label2 = new QLabel("reduction of intensity", this);
  // The edits are made without a parent; FillPanel gives them one, so the dialog owns them through
  // their panels.
  BleachLimitEditP = new TFloatParamEdit;
  BleachLimitEditP->SetDigits(0);
  BleachLimitEditP->SetParamUnit("%");
  BleachLimitEditP->SetValue(80);
  BleachLimitPanelP = FillPanel(this, BleachLimitEditP);
  SetControlHint(BleachLimitPanelP, "Percent of the initial intensity the measurement should stop at|MEASGUI_StopIntRed");
  Label3 = new QLabel("in", this);
  UseAllChannels = new QCheckBox("All channels", this);
  Label4 = new QLabel("integration time", this);
  IntTimeEdit = new TFloatParamEdit;
  IntTimeEdit->SetDigits(1);
  IntTimeEdit->SetParamUnit("s");
  IntTimeEdit->SetMinValue(0.1);
  IntTimeEdit->SetUseMin(true);
  IntTimeEdit->SetValue(1);
  IntTimePanel = FillPanel(this, IntTimeEdit);
  Label5 = new QLabel("delay", this);
  DelayTimeEdit = new TIntParamEdit;
  DelayTimeEdit->SetParamUnit("s");
  DelayTimeEdit->SetMinValue(0);
  DelayTimeEdit->SetUseMin(true);
  DelayTimeEdit->SetValue(10);
  DelayTimePanel = FillPanel(this, DelayTimeEdit);
  AnaChPanel = new QWidget(this);
  Label6 = new QLabel("Analysis Channel:", AnaChPanel);
  // The constructor takes the dialog as owner and parent; only the parent changes here. The box
  // then hides together with AnaChPanel, while FOwner still points to the dialog.
  PB = new TChannelDropBox(this);
  PB->setParent(AnaChPanel);
  auto* channelRow = new QHBoxLayout(AnaChPanel);
  channelRow->setContentsMargins(0, 0, 0, 0);
  channelRow->addWidget(Label6);
  channelRow->addWidget(PB, 1);

  auto* grid = new QGridLayout;
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(BleachLimitPanelP, 0, 1);
  grid->addWidget(Label3, 0, 2);
  grid->addWidget(UseAllChannels, 0, 3);
  grid->addWidget(Label4, 1, 0);
  grid->addWidget(IntTimePanel, 1, 1);
  grid->addWidget(Label5, 1, 2);
  grid->addWidget(DelayTimePanel, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(grid);
  layout->addWidget(AnaChPanel);
  resize(460, 190);

  // Connected after the defaults are set, so these do not reach BleachValueChange.
  connect(BleachLimitEditP, &TParamEdit::OnValue, this, [this] { BleachValueChange(); });
  // Qt emits clicked for the user's clicks but not for setChecked, so code that ticks the box must
  // call UseAllChannelsClick itself to update the channel panel.
  connect(UseAllChannels, &QCheckBox::clicked, this, [this] { UseAllChannelsClick(); });
}

// The factor is applied before rounding, which keeps the decimals of the edit: 7.5 with factor
// 1000 gives 7500, not 8000.
int32_t TBleachLimitWin::RoundedLimit(double Factor) const {
  return ClampRound(BleachLimitEditP->Value() * Factor);
}

int32_t TBleachLimitWin::GetBleachValue() const {
  return RoundedLimit(1);
}

// Writes only when the rounded limit differs, so a finer entry survives: with 80.4 in the edit,
// setting 80 changes nothing.
void TBleachLimitWin::SetBleachValue(int32_t Value) {
  if (RoundedLimit(1) != Value) BleachLimitEditP->SetValue(Value);
}

double TBleachLimitWin::GetIntegrationTime() const {
  return IntTimeEdit->Value();
}

void TBleachLimitWin::SetIntegrationTime(double Value) {
  IntTimeEdit->SetValue(Value);
}

int32_t TBleachLimitWin::GetDelayTime() const {
  return ClampRound(DelayTimeEdit->Value());
}

void TBleachLimitWin::SetDelayTime(int32_t Value) {
  DelayTimeEdit->SetValue(Value);
}

// The arranger is borrowed and read again at each paint, so it must stay alive while the window
// uses it. With a height of 190 and the mouse at y = 500, the top edge lands at 405. The box is
// repainted because the arranger may have changed while the window was already visible.
void TBleachLimitWin::ShowWindow(TExDetArranger* ASetupArranger) {
  SetupArranger = ASetupArranger;
  const QPoint mouse = QCursor::pos();
  move(mouse.x() + 20, mouse.y() - height() / 2);
  show();
  raise();
  activateWindow();
  PB->update();
}

// The handler is optional, and calling an empty std::function would throw.
void TBleachLimitWin::BleachValueChange() {
  if (OnBleachValueChange) OnBleachValueChange(BleachLimitEditP);
}

void TBleachLimitWin::UseAllChannelsClick() {
  AnaChPanel->setVisible(!UseAllChannels->isChecked());
}

// A drag of another kind sets ValidAim to false, so the box goes on showing its channel.
void TBleachLimitWin::StartedDragging(TControlDragObject* Sender) {
  ValidAim = dynamic_cast<TAnalysisChanDragObject*>(Sender) != nullptr;
  PB->update();
}

void TBleachLimitWin::StoppedDragging(TControlDragObject*) {
  ValidAim = false;
  PB->update();
}

bool TBleachLimitWin::PBDragOver(TControlDragObject* Source, bool Accepted) const {
  return Accepted || dynamic_cast<TAnalysisChanDragObject*>(Source) != nullptr;
}

// Only the index is kept; the name is looked up when the box is painted. Other objects leave the
// channel unchanged.
void TBleachLimitWin::PBDragDrop(TControlDragObject* Source) {
  if (auto* d = dynamic_cast<TAnalysisChanDragObject*>(Source)) {
    Channel = d->AnalysisIdx;
    PB->update();
  }
}

void TBleachLimitWin::PBPaint(QPainter& Canvas, const QRect& Box) {
  const TStyleColors& style = StyleColors();
  // A row is one and a half font heights, 24 pixels for a height of 16, and is measured before the
  // drop hint enlarges the font.
  const int h = static_cast<int>(RoundHalfEven(1.5 * QFontMetrics(Canvas.font()).height()));
  auto frame = [&] {
    SetPen(Canvas, style.WindowText);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawRect(Box.adjusted(0, 0, -1, -1));
  };
  auto write = [&](int y, const QString& text) {
    Canvas.drawText(QRect(5, y, Box.width() - 5, h), Qt::AlignLeft | Qt::AlignVCenter, text);
  };
  if (ValidAim) {
    QFont font = Canvas.font();
    font.setPointSize(12);
    Canvas.setFont(font);
    SetPen(Canvas, clWhite);
    // Centres the row if a full row also fits below the middle, else starts at the top. With h =
    // 24, a box 60 high gives 30 + 24 <= 60 and y = 18; a box 24 high gives y = 0.
    const int y = Box.height() / 2 + h <= Box.height() ? Box.height() / 2 - h / 2 : 0;
    write(y, ShownText());
    frame();
    return;
  }
  // Without an arranger nothing is drawn, not even the frame.
  if (SetupArranger == nullptr) return;
  // At most one channel has the index; its row is filled, 10 % white for an odd index.
  const bool known = Channel >= 0 && Channel < SetupArranger->NumAnalysisChannels();
  if (known) {
    Canvas.setPen(Qt::NoPen);
    SetBrush(Canvas, IntermediateColor(clWhite, style.Panel, Channel % 2 == 1 ? 0.1 : 0.25));
    Canvas.drawRect(QRect(0, 0, Box.width(), h));
    // The fill switched the pen off, so it must be set again before the name is drawn.
    SetPen(Canvas, style.WindowText);
    SimpleParseTextOut(Canvas, QRect(5, (h - QFontMetrics(Canvas.font()).height()) / 2, Box.width() - 5, h),
                       SetupArranger->AnalysisChannels(Channel).Name());
  } else {
    SetPen(Canvas, style.WindowText);
    write(0, ShownText());
  }
  // Drawn last, so that the filled row does not cover the frame.
  frame();
}

// Tests the cases in the same order as PBPaint. The index counts from 0 and the text from 1: with
// three channels, index 3 reads "<Unknown Analysis Channel 4>", while -1 or 300 reads
// "<unassigned>".
QString TBleachLimitWin::ShownText() const {
  if (ValidAim) return "Drop here to set";
  if (SetupArranger == nullptr) return {};
  if (Channel >= 0 && Channel < SetupArranger->NumAnalysisChannels())
    return QString::fromStdString(SetupArranger->AnalysisChannels(Channel).Name());
  return Channel >= 0 && Channel <= 255 ? QString("<Unknown Analysis Channel %1>").arg(Channel + 1)
                                        : QString("<unassigned>");
}

TBleachCountsWin::TBleachCountsWin(QWidget* Parent) : TBleachLimitWin(Parent) {
  setWindowTitle("Minimum Intensity Settings");
  Label1->setText(
      "The point measurement is terminated as soon the intensity is below the given minimum intensity (kcps) in the "
      "selected Analysis Channel (drag and drop).\nThe Integration Time of the intensity can be adapted. In "
      "addition, a delay will be added after the condition is met.");
  Label2->setText("minimum intensity");
  BleachLimitEditP->SetDigits(1);
  BleachLimitEditP->SetParamUnit("kcps");
  // The base constructor has already connected the edit, but OnBleachValueChange is still empty,
  // so this default is not reported to anyone.
  BleachLimitEditP->SetValue(8);
}

int32_t TBleachCountsWin::GetBleachValue() const {
  return RoundedLimit(1000);
}

void TBleachCountsWin::SetBleachValue(int32_t Value) {
  if (GetBleachValue() != Value) BleachLimitEditP->SetValue(Value / 1000.0);
}

TBleachLimitWin& BleachLimitWin() {
  // Qt frees it with the application.
  static QPointer<TBleachLimitWin> win;
  // QPointer turns null when the window is destroyed, so a later call makes a new one instead of
  // returning a dangling reference.
  if (!win) win = new TBleachLimitWin;
  return *win;
}

TBleachCountsWin& BleachCountsWin() {
  static QPointer<TBleachCountsWin> win;
  if (!win) win = new TBleachCountsWin;
  return *win;
}

}  // namespace vsk
