#include "devices/gui/CameraExtWin.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

#include "devices/gui/CameraView.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {

QLabel* NewLabel(const QString& caption, const char* name, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

QSlider* NewTrack(QWidget* parent) {
  auto* track = new QSlider(Qt::Horizontal, parent);
  track->setRange(0, 100);
  return track;
}

}  // namespace

TCameraExtWin::TCameraExtWin(TCameraLiveView& View, QWidget* Owner)
    : QWidget(Owner, Qt::Window | Qt::WindowStaysOnTopHint), Camera(&View.Camera()), FView(View) {
  setObjectName("CameraExtWin");
  setWindowTitle("External camera window");
  const QFontMetrics fm(font());
  const int cw = fm.horizontalAdvance(QLatin1Char('W'));
  const int row = 2 * fm.height();
  // The top row's controls end at 88 letters: the window opens wide enough for them, whatever
  // the font (a screen narrower than that still shrinks it, down to its minimum).
  setMinimumSize(600, 200);
  resize(std::max(ScaleDimension(1024), 89 * cw), ScaleDimension(768));

  UpdateTimer = new QTimer(this);
  UpdateTimer->setInterval(250);
  connect(UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });

  TopPanel = new QWidget(this);
  TopPanel->setObjectName("CameraExtWin_TopPanel");
  // Two rows of controls, the second 2 px below the row's height as the first's captions: all of
  // the lower row's check boxes inside the panel.
  TopPanel->resize(width(), 2 * row + 4);
  SetAlign(TopPanel, alTop);

  FPSLabel = NewLabel("FPS:", "FPSLabel", TopPanel);
  FPSLabel->setGeometry(cw, 2, 4 * cw, row);
  FPSEdit = new TFloatParamEdit(TopPanel);
  FPSEdit->SetDigits(1);
  FPSEdit->SetUnitWidth(0);
  FPSEdit->setGeometry(5 * cw, 0, 10 * cw, row);
  SetControlHint(FPSEdit, "Frame rate|Frames per second of the camera; Enter applies it");
  AutoFPS = new QCheckBox("Auto FPS", TopPanel);
  AutoFPS->move(5 * cw, row + 2);
  AutoFPS->resize(6 * cw, AutoFPS->sizeHint().height());
  SetControlHint(AutoFPS, "Automatic frame rate");

  ExpLabel = NewLabel("Exposure:", "ExpLabel", TopPanel);
  ExpLabel->setGeometry(16 * cw, 2, 9 * cw, row);
  ExpTrack = NewTrack(TopPanel);
  ExpTrack->setGeometry(25 * cw, 0, 40 * cw, row);
  SetControlHint(ExpTrack, "Exposure|Exposure time, 0 to 100 % of the range the camera allows");
  AutoExp = new QCheckBox("Auto Exposure", TopPanel);
  AutoExp->setObjectName("AutoExp");
  AutoExp->setGeometry(65 * cw, 2, 15 * cw, row);
  SetControlHint(AutoExp, "Automatic exposure");

  GainLabel = NewLabel("Gain:", "GainLabel", TopPanel);
  GainLabel->setGeometry(16 * cw, row + 2, 9 * cw, row);
  GainTrack = NewTrack(TopPanel);
  GainTrack->setGeometry(25 * cw, row, 40 * cw, row);
  SetControlHint(GainTrack, "Gain|Gain, 0 to 100 % of the range the camera allows");
  AutoGain = new QCheckBox("Auto Gain", TopPanel);
  AutoGain->setObjectName("AutoGain");
  AutoGain->setGeometry(65 * cw, row + 2, 11 * cw, row);
  SetControlHint(AutoGain, "Automatic gain");
  GainBoost = new QCheckBox("Gain Boost", TopPanel);
  GainBoost->setObjectName("GainBoost");
  GainBoost->setGeometry(76 * cw, row + 2, 12 * cw, row);
  SetControlHint(GainBoost, "Gain boost of the camera's amplifier");

  LowerPanel = new QWidget(this);
  LowerPanel->setObjectName("CameraExtWin_LowerPanel");
  SetAlign(LowerPanel, alClient);

  connect(FPSEdit, &TParamEdit::OnApply, this, [this] { FPSChange(); });
  connect(ExpTrack, &QSlider::valueChanged, this, [this] { ExpTrackChange(); });
  connect(GainTrack, &QSlider::valueChanged, this, [this] { GainTrackChange(); });
  connect(AutoFPS, &QCheckBox::clicked, this, [this] { SwitchClick(AutoFPS, cpAutoFramesPerSecond); });
  connect(AutoExp, &QCheckBox::clicked, this, [this] { SwitchClick(AutoExp, cpAutoIntegrationTime); });
  connect(GainBoost, &QCheckBox::clicked, this, [this] { SwitchClick(GainBoost, cpGainBoost); });
  connect(AutoGain, &QCheckBox::clicked, this, [this] { AutoGainClick(); });
}

void TCameraExtWin::ShowChecked(QCheckBox* box, bool checked) {
  if (box->isChecked() == checked) return;
  const QSignalBlocker block(box);
  box->setChecked(checked);
}

void TCameraExtWin::ShowFPS(float value) {
  FPSEdit->SetValue(value);
}

void TCameraExtWin::PositionTrack(QSlider* track, const cam::TValueRange& limits, TCamParameter parameter,
                                  bool force) {
  int position = 0;
  if (!TrackPosition(Camera->GetValue(parameter), limits, position)) return;
  if (!force && track->value() == position) return;
  const QSignalBlocker block(track);
  track->setValue(position);
}

void TCameraExtWin::OpenTrack(QSlider* track, QLabel* label, cam::TValueRange& limits,
                              TCamParameter parameter, bool shown) {
  track->setVisible(shown);
  label->setVisible(shown);
  limits = Camera->GetValueRange(parameter);
  PositionTrack(track, limits, parameter, true);
}

void TCameraExtWin::OpenSwitch(QCheckBox* box, TCamParameter parameter, bool shown) {
  box->setVisible(shown);
  ShowChecked(box, Camera->GetBoolValue(parameter));
}

void TCameraExtWin::FitIntoScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Before the window is shown its frame is not known: room for a title bar is kept instead.
  constexpr int kTitleBar = 32;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  const QMargins margins =
      isVisible() ? QMargins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                             frame.right() - geometry().right(), frame.bottom() - geometry().bottom())
                  : QMargins(0, kTitleBar, 0, 0);
  const QRect inner = area.marginsRemoved(margins);
  resize(std::min(width(), inner.width()), std::min(height(), inner.height()));
  move(std::clamp(x(), inner.left(), inner.right() + 1 - width()),
       std::clamp(y(), inner.top(), inner.bottom() + 1 - height()));
}

void TCameraExtWin::Open() {
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  const TCameraProperties p = Camera->GetCameraProperties();
  const bool fps = p.Contains(caHasFPSSetting);
  FPSEdit->setVisible(fps);
  FPSLabel->setVisible(fps);
  if (fps) ShowFPS(Camera->GetValue(cpFramesPerSecond));

  OpenTrack(GainTrack, GainLabel, GainLimits, cpGain, p.Contains(caHasGain));
  OpenSwitch(AutoGain, cpAutoGain, p.Contains(caHasGain) && p.Contains(caHasAutoGain));
  OpenSwitch(GainBoost, cpGainBoost, p.Contains(caHasGainBoost));
  OpenTrack(ExpTrack, ExpLabel, ExpLimits, cpIntegrationTime, p.Contains(caHasIntegrationTime));
  OpenSwitch(AutoExp, cpAutoIntegrationTime,
             p.Contains(caHasIntegrationTime) && p.Contains(caHasAutoIntegrationTime));
  OpenSwitch(AutoFPS, cpAutoFramesPerSecond, fps && p.Contains(caHasAutoFPS));

  OldIsLive = Camera->GetIsLive();
  Camera->SetIsLive(false);
  FView.DrawPanelToExtWin(LowerPanel);

  FitIntoScreen();
  show();
  FitIntoScreen();  // now with the real frame around it
  FView.SetExtWinShown(true);
  AlignControls(this);
  FView.LayoutCamPanel(FView.DrawPanel());
  Camera->SetIsLive(true);
  UpdateTimer->start();
}

void TCameraExtWin::closeEvent(QCloseEvent* event) {
  UpdateTimer->stop();
  if (Camera->GetIsLive()) Camera->SetIsLive(false);
  FView.DrawPanelToMainPanel();
  FView.SetExtWinShown(false);
  FView.LayoutCamPanel(nullptr);
  FView.CamPanel()->update();
  if (OldIsLive && FView.MainPanelHasParent()) Camera->SetIsLive(true);
  event->accept();  // hidden, not freed
}

void TCameraExtWin::CheckExtWinParameter() {
  if (AutoFPS->isVisible()) ShowChecked(AutoFPS, Camera->GetBoolValue(cpAutoFramesPerSecond));
  if (FPSEdit->isVisible()) {
    const float fps = Camera->GetValue(cpFramesPerSecond);
    if (FPSEdit->Value() != fps) ShowFPS(fps);
  }
  if (AutoExp->isVisible()) ShowChecked(AutoExp, Camera->GetBoolValue(cpAutoIntegrationTime));
  ExpLimits = Camera->GetValueRange(cpIntegrationTime);
  if (ExpTrack->isVisible()) PositionTrack(ExpTrack, ExpLimits, cpIntegrationTime, false);
  if (AutoGain->isVisible()) ShowChecked(AutoGain, Camera->GetBoolValue(cpAutoGain));
  GainLimits = Camera->GetValueRange(cpGain);
  if (GainTrack->isVisible()) PositionTrack(GainTrack, GainLimits, cpGain, false);
  if (GainBoost->isVisible()) ShowChecked(GainBoost, Camera->GetBoolValue(cpGainBoost));
}

void TCameraExtWin::UpdateTimerTimer() {
  UpdateTimer->stop();
  if (FPSEdit->isVisible() && Checked(AutoFPS)) {
    const float fps = Camera->GetValue(cpFramesPerSecond);
    if (FPSEdit->Value() != fps) {
      ShowFPS(fps);
      ExpLimits = Camera->GetValueRange(cpIntegrationTime);
    }
  }
  if (ExpTrack->isVisible() && Checked(AutoExp)) PositionTrack(ExpTrack, ExpLimits, cpIntegrationTime, false);
  if (GainTrack->isVisible() && Checked(AutoGain)) PositionTrack(GainTrack, GainLimits, cpGain, false);
  if (isVisible()) UpdateTimer->start();
}

void TCameraExtWin::FPSChange() {
  if (!Active(FPSEdit)) return;
  Camera->SetValue(cpFramesPerSecond, static_cast<float>(FPSEdit->Value()));
  ShowFPS(Camera->GetValue(cpFramesPerSecond));
  if (ExpTrack->isVisible()) {
    ExpLimits = Camera->GetValueRange(cpIntegrationTime);
    PositionTrack(ExpTrack, ExpLimits, cpIntegrationTime, false);
  }
  Camera->DoOnValueChange();
}

void TCameraExtWin::ExpTrackChange() {
  if (!Active(ExpTrack) || Checked(AutoExp)) return;
  Camera->SetValue(cpIntegrationTime, TrackValue(ExpTrack->value(), ExpLimits));
  PositionTrack(ExpTrack, ExpLimits, cpIntegrationTime, false);
  Camera->DoOnValueChange();
}

void TCameraExtWin::GainTrackChange() {
  if (!Active(GainTrack) || Checked(AutoGain)) return;
  Camera->SetValue(cpGain, TrackValue(GainTrack->value(), GainLimits));
  PositionTrack(GainTrack, GainLimits, cpGain, false);
  Camera->DoOnValueChange();
}

void TCameraExtWin::SwitchClick(QCheckBox* box, TCamParameter parameter) {
  if (!Active(box)) return;
  Camera->SetBoolValue(parameter, box->isChecked());
  ShowChecked(box, Camera->GetBoolValue(parameter));
  Camera->DoOnValueChange();
}

void TCameraExtWin::AutoGainClick() {
  if (!Active(AutoGain)) return;
  if (Camera->GetBoolValue(cpAutoGain) == AutoGain->isChecked()) return;
  SwitchClick(AutoGain, cpAutoGain);
}

}  // namespace vsk
