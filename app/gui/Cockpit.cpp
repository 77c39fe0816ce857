/*
 * Builds the control-pad window and turns game-pad events into highlights in its drawing and
 * actions on the frames docked there. Button, stick and hat events first pass the check of context
 * and enabled state; then a control's identifier leads to its dock and to the frame in it. A held
 * hat direction also leaves a frame and a repeat state behind, which the window's timer works off
 * between events. One global pointer holds the program's cockpit and is cleared when that cockpit
 * is destroyed.
 */
#include "app/gui/Cockpit.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/GamePad.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"

namespace vsk {

namespace {

constexpr int kPanel1Width = 297;
// Each tick asks a hat axis for at most one step, so this is the shortest spacing of repeated
// steps.
constexpr int kIncrementMs = 20;
// Below this deflection a stick or trigger does not light its control.
constexpr double kDeadZone = 0.05;
constexpr int kPictureScale = 4;

TCockpit* GCockpit = nullptr;

}  // namespace

TCockpit* Cockpit() {
  return GCockpit;
}

// The pad is taken only when the cockpit is made here: a later call with another dispatcher leaves
// the existing cockpit on its first one.
TCockpit* CreateCockpit(TGamePadDispatcher* pad) {
  if (!GCockpit) {
    GCockpit = new TCockpit();
    GCockpit->SetGamePad(pad);
  }
  return GCockpit;
}

void FreeCockpit() {
  delete GCockpit;
  GCockpit = nullptr;
}

TCockpit::TCockpit(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Control Pad"));
  FIncrementTimer = new QTimer(this);
  FIncrementTimer->setInterval(kIncrementMs);
  connect(FIncrementTimer, &QTimer::timeout, this, &TCockpit::IncrementTimerTimer);

  FPanel1 = new QWidget(this);
  FPanel1->setObjectName(QStringLiteral("Panel1"));
  FPanel1->setGeometry(0, 0, kPanel1Width, 100);

  FPathPanel = new THMIPanel(this);
  FPathPanel->SetBackgroundColor(IntermediateColor(clWhite, StyleColors().Panel, 0.1));
  FPathPanel->SetOutlineColor(StyleColors().Border);
  if (THMIControllerInterface* i = FPathPanel->Interface()) i->SetConnectorMargin(20);
  FPathPanel->SetHeadRegionHeight(std::max(100, ScreenHeight() / 5));
  FPathPanel->move(kPanel1Width, -1);
  FPathPanel->ArrangeDocks();
  // Installed after the panel's first arrangement; the call of FitToPanel at the end of the
  // constructor makes the first layout, so that does not depend on a resize event.
  FPathPanel->installEventFilter(this);

  FConfigPanel = new TConfigPanel(FPanel1);
  FConfigPanel->SetBaseName(QStringLiteral("TCockpit"));
  SetAlign(FConfigPanel, alClient);
  AddButton("Measurement", "Image", &FOnStartImgMeas);
  AddButton("Preview", "Image", &FOnStartImgPrev);
  AddButton("Measurement", "Line", &FOnStartLineMeas);
  AddButton("Preview", "Line", &FOnStartLinePrev);
  AddButton("Measurement", "Point", &FOnStartPointMeas);
  AddButton("Preview", "Point", &FOnStartPointPrev);
  FZDF = new TDragFloatEditFrame(FConfigPanel);
  FZDF->SetGroupName(QStringLiteral("Sample"));
  FZDF->SetValueName(QStringLiteral("Z Position"));
  FZDF->SetDigits(1);
  FZDF->SetValue(0);
  FZDF->SetOnApply([this](QObject*) {
    if (FOnZChanged) FOnZChanged(FZDF);
  });
  FConfigPanel->AddDragFrame(FZDF);
  FitToPanel();
  FIncrementTimer->start();
}

TCockpit::~TCockpit() {
  // Keeps Cockpit() from returning a dangling pointer when the window is deleted other than by
  // FreeCockpit, for example by a parent.
  if (GCockpit == this) GCockpit = nullptr;
  FIncrementTimer->stop();
  // The docks hold copies of the frames of the list: they go first.
  delete FPathPanel;
  // FitToPanel and DockedFrame test for null, so a call during the rest of the destruction finds
  // no panel.
  FPathPanel = nullptr;
}

// Takes the address of the event member, not its handler: the buttons are made in the constructor,
// while the events are still empty, and the lambda looks the handler up at each click. A handler
// set or replaced later therefore works without touching the frame.
TDragButtonFrame* TCockpit::AddButton(const char* group, const char* value, TNotifyEvent* event) {
  auto* f = new TDragButtonFrame(FConfigPanel);
  f->SetGroupName(QString::fromUtf8(group));
  f->SetValueName(QString::fromUtf8(value));
  f->Button1()->setText(QStringLiteral("Start/Stop"));
  f->SetOnButtonClick([this, f, event](QObject*) {
    if (*event) (*event)(f);
  });
  FConfigPanel->AddDragFrame(f);
  return f;
}

void TCockpit::FitToPanel() {
  if (!FPathPanel) return;
  // The frame list is as high as the assignment panel; the window fits both.
  const int h = FPathPanel->height() - 1;
  // The panel stands at y = -1, so its top row lies outside the window: a panel of 500 × 301 gives
  // a window of 797 × 300 and a frame list of 297 × 301.
  FPanel1->setGeometry(0, 0, kPanel1Width, FPathPanel->height());
  resize(kPanel1Width + FPathPanel->width(), h);
  AlignControls(FPanel1);
}

// Only watches: the event goes on to the panel. FitToPanel does not resize the assignment panel
// itself, so it does not set off another round here.
bool TCockpit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FPathPanel && event->type() == QEvent::Resize) FitToPanel();
  return QWidget::eventFilter(watched, event);
}

void TCockpit::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ActivatePad();
}

void TCockpit::ActivatePad() {
  // Without a dispatcher the flag stays false, so a later show can still register. Once it is set,
  // a dispatcher given by SetGamePad gets no handlers.
  if (FHasInit || !FGamePad) return;
  FHasInit = true;
  // The dispatcher keeps its handlers for the run: each checks that the cockpit still exists.
  QPointer<TCockpit> self(this);
  FGamePad->SetJoyButtonUpEvent([self](uint32_t b, int32_t c) {
    if (self) self->JoyButtonUp(b, c);
  });
  FGamePad->SetJoyButtonDownEvent([self](uint32_t b, int32_t c) {
    if (self) self->JoyButtonDown(b, c);
  });
  FGamePad->SetJoyButtonClickEvent([self](uint32_t b, int32_t c) {
    if (self) self->JoyButtonClick(b, c);
  });
  FGamePad->SetJoyPositionEvent([self](double x, double y, double z, double r, double u, int32_t c) {
    if (self) self->JoyPositions(x, y, z, r, u, c);
  });
  FGamePad->SetJoyPOVXChange([self](int32_t i, int32_t c) {
    if (self) self->JoyPOVX(i, c);
  });
  FGamePad->SetJoyPOVYChange([self](int32_t i, int32_t c) {
    if (self) self->JoyPOVY(i, c);
  });
}

// Has to run before StoreConfig and ReloadSettings, which do nothing while there is no store; the
// handle taken here is the key both use.
void TCockpit::InitConfig(TSettingsManager* store, const std::string& grpName, THandleList& handleList) {
  FSettings = store;
  if (!store) return;
  SettButtons = handleList.AddHandle(store->RegisterString(grpName, "CockpitButtons", ""));
}

void TCockpit::StoreConfig() {
  if (FSettings && FPathPanel->Interface())
    FSettings->SetString(SettButtons, FPathPanel->Interface()->SaveCfgAsString().toStdString());
}

void TCockpit::ReloadSettings() {
  if (FSettings && FPathPanel->Interface())
    FPathPanel->Interface()->LoadCfgFromString(QString::fromStdString(FSettings->GetString(SettButtons, "")));
}

void TCockpit::ResetAll() {
  if (THMIControllerInterface* i = FPathPanel->Interface()) i->ClearDocks();
  FPathPanel->update();
}

TDragFrame* TCockpit::DockedFrame(std::string_view ident) const {
  TSingleCollectorPanel* c = FPathPanel ? FPathPanel->GetCollectorPanel(ident) : nullptr;
  return c ? c->GetDockedFrame() : nullptr;
}

// `buttons` may carry several bits: 0x5 reaches each table entry whose mask contains bit 0 or bit
// 2.
void TCockpit::HighlightButtons(uint32_t buttons, bool on) {
  for (const TCockpitButton& b : CockpitButtons())
    if (b.Mask & buttons) FPathPanel->BasePaths().SetHighlight(b.Ident, on);
  FPathPanel->update();
}

void TCockpit::JoyButtonDown(uint32_t buttons, int32_t context) {
  if (Acts(context)) HighlightButtons(buttons, true);
}

void TCockpit::JoyButtonUp(uint32_t buttons, int32_t context) {
  if (Acts(context)) HighlightButtons(buttons, false);
}

void TCockpit::JoyButtonClick(uint32_t buttons, int32_t context) {
  if (!Acts(context)) return;
  // A click may change the docks (a measurement starts): the frames are taken first.
  std::vector<QPointer<TDragFrame>> frames;
  for (const TCockpitButton& b : CockpitButtons())
    if (b.Mask & buttons)
      if (TDragFrame* f = DockedFrame(b.Ident)) frames.emplace_back(f);
  // An earlier click may delete a frame further on in the list; its pointer is null by then and it
  // is skipped.
  for (const QPointer<TDragFrame>& f : frames)
    if (f) f->Perform_dfitClick();
}

void TCockpit::JoyPositions(double x, double y, double z, double r, double u, int32_t context) {
  if (!Acts(context)) return;
  // The order is that of AxisIndex, whose result is used as the index here; a negative one marks a
  // control that is no axis.
  const double v[5] = {x, y, z, r, u};
  std::vector<std::pair<QPointer<TDragFrame>, double>> moves;
  for (const TCockpitButton& b : CockpitButtons()) {
    const int32_t axis = AxisIndex(b.Mask);
    if (axis < 0) continue;
    // The dead zone decides only about the light: a deflection of 0.03 leaves the control dark but
    // is still passed to the docked frame, and -0.4 lights it and keeps its sign.
    FPathPanel->BasePaths().SetHighlight(b.Ident, std::abs(v[axis]) > kDeadZone);
    if (TDragFrame* f = DockedFrame(b.Ident)) moves.emplace_back(f, v[axis]);
  }
  FPathPanel->update();
  // The frames act after the loop, when the lookups are done, because their reaction may change
  // the docks.
  for (const auto& [f, value] : moves)
    if (f) f->Perform_dfitContinuum(value);
}

// An increment of 0 is the released hat: the light goes out and the frame is forgotten, so later
// ticks move nothing. Otherwise the frame docked at this moment is kept for the repeats; one
// docked while the direction is held gets no steps until the next change.
void TCockpit::PovChange(uint32_t flag, int32_t increment, THatRepeat& repeat, QPointer<TDragFrame>& docked) {
  const char* ident = flag == kPovEastWest ? "POVEastWest" : "POVNorthSouth";
  FPathPanel->BasePaths().SetHighlight(ident, increment != 0);
  FPathPanel->update();
  docked = increment != 0 ? DockedFrame(ident) : nullptr;
  // The frame is looked up first because the repeat is told whether there is one. A step returned
  // here is the immediate one; the timer delivers the following ones.
  if (const std::optional<int32_t> step = repeat.Change(increment, docked != nullptr); step && docked)
    docked->Perform_dfitStep(*step);
}

void TCockpit::JoyPOVX(int32_t increment, int32_t context) {
  if (Acts(context)) PovChange(kPovEastWest, increment, FRepeatX, FDockedX);
}

void TCockpit::JoyPOVY(int32_t increment, int32_t context) {
  if (Acts(context)) PovChange(kPovNorthSouth, increment, FRepeatY, FDockedY);
}

// The two axes repeat independently. A step is dropped when its axis has no frame or the frame was
// deleted while the hat was held.
void TCockpit::IncrementTimerTimer() {
  if (const std::optional<int32_t> step = FRepeatX.Tick(); step && FDockedX)
    FDockedX->Perform_dfitStep(*step);
  if (const std::optional<int32_t> step = FRepeatY.Tick(); step && FDockedY)
    FDockedY->Perform_dfitStep(*step);
}

void TCockpit::DrawToCanvas(QPainter& canvas, const QRect& drawRect, TColor bkGrColor) {
  THMIControllerInterface* drawing = FPathPanel->Interface();
  if (!drawing || drawRect.width() <= 0 || drawRect.height() <= 0) return;
  QImage bmp(kPictureScale * drawRect.width(), kPictureScale * drawRect.height(), QImage::Format_RGB32);
  bmp.fill(ToQColor(bkGrColor));
  {
    // The panel's drawing at four buffer pixels per panel pixel, shrunk to fit the picture.
    QPainter p(&bmp);
    p.setRenderHint(QPainter::Antialiasing);
    // The smaller ratio keeps the proportions: a panel of 400 × 300 in a picture of 100 × 60 gives
    // min(0.25, 0.2) = 0.2, so it covers 80 × 60 of it, 320 × 240 in the buffer. The lower bound
    // of 1 avoids a division by zero.
    const double s = std::min(static_cast<double>(drawRect.width()) / std::max(1, FPathPanel->width()),
                              static_cast<double>(drawRect.height()) / std::max(1, FPathPanel->height()));
    p.scale(s, s);
    drawing->DrawToCanvas(
        p, QRect(0, 0, kPictureScale * FPathPanel->width(), kPictureScale * FPathPanel->HeadRegionHeight()),
        kPictureScale);
  }
  // The painter on the buffer ended with the block above, so the image is finished before it is
  // read here.
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(QRect(0, 0, drawRect.width(), drawRect.height()), bmp);
  canvas.restore();
  // The drawing's hit areas are those of this picture now: the panel draws them anew.
  FPathPanel->update();
}

}  // namespace vsk
