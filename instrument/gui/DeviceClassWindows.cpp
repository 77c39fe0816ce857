/*
 * Gives the device classes their Qt windows through one shared object, which is handed to them at
 * installation and withdrawn at removal. The message boxes and the password dialog are modal, so a
 * call returns only once the user has answered. The two frame builders tie a check box to a
 * detector or an autofocus in both directions: a change of the box calls the device, and the
 * device's callback writes the box. The device has to outlive its frame, while the frame may be
 * deleted first.
 */
#include "instrument/gui/DeviceClassWindows.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <QPointer>

#include <cmath>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/StageDevices.h"

namespace vsk {

namespace {

TDeviceClassWindows GWindows;

}  // namespace

TAccessCodeDialog::TAccessCodeDialog(QWidget* Parent)
    : QDialog(Parent), FEdit(new QLineEdit(this)), FSetButton(new QPushButton(QStringLiteral("Set"), this)) {
  setWindowTitle(QStringLiteral("Safety mode: Enter password"));
  setFixedSize(500, 200);
  FEdit->setEchoMode(QLineEdit::Password);
  FEdit->setGeometry(50, 50, 300, FEdit->sizeHint().height());
  FSetButton->setGeometry(FEdit->geometry().right() + 1 + 50, 50, FSetButton->sizeHint().width(),
                          FEdit->height());
  // An auto-default button would also be clicked by Enter in the edit box, so that one key press
  // would call accept() twice.
  FSetButton->setAutoDefault(false);
  connect(FSetButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
}

TAccessCodeDialog::~TAccessCodeDialog() = default;

std::string TAccessCodeDialog::TakeCode() {
  QByteArray bytes = FEdit->text().toUtf8();
  std::string code(bytes.constData(), static_cast<size_t>(bytes.size()));
  // Overwrites this UTF-8 copy before its buffer is released; the returned string still holds the
  // code.
  bytes.fill('\0');
  FEdit->clear();
  return code;
}

std::optional<std::string> TAccessCodeDialog::Ask(QWidget* Parent) {
  TAccessCodeDialog dialog(Parent);
  dialog.move(PlaceOnScreenAt(QCursor::pos(), dialog.frameGeometry().size()));
  if (dialog.exec() != QDialog::Accepted) {
    dialog.FEdit->clear();
    return std::nullopt;
  }
  return dialog.TakeCode();
}

// Without a screen at the point the primary screen is used, and without any screen the point comes
// back unchanged.
QPoint PlaceOnScreenAt(const QPoint& At, const QSize& Size) {
  QScreen* screen = QGuiApplication::screenAt(At);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return At;
  const QRect area = screen->availableGeometry();
  // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a 500 wide
  // window asked for at 1800 goes to min(1800, 1420) = 1420. The outer max wins for a window
  // larger than the screen, so its top-left corner stays visible.
  const int x = std::max(area.left(), std::min(At.x(), area.right() + 1 - Size.width()));
  const int y = std::max(area.top(), std::min(At.y(), area.bottom() + 1 - Size.height()));
  return {x, y};
}

TQuestionAnswer TDeviceClassWindows::AskWarning(const std::string& Text) {
  const QMessageBox::StandardButton answer =
      QMessageBox::warning(QApplication::activeWindow(), QString(), QString::fromStdString(Text),
                           QMessageBox::Ok | QMessageBox::Ignore, QMessageBox::Ok);
  return answer == QMessageBox::Ok ? qaOK : qaIgnore;
}

void TDeviceClassWindows::ShowWarning(const std::string& Text) {
  QMessageBox::warning(QApplication::activeWindow(), QString(), QString::fromStdString(Text));
}

std::optional<std::string> TDeviceClassWindows::AskAccessCode() {
  return TAccessCodeDialog::Ask(QApplication::activeWindow());
}

void TDeviceClassWindows::WidenWindow(QWidget* Window, double Factor) {
  if (Window != nullptr)
    Window->resize(static_cast<int>(std::nearbyint(Window->width() * Factor)), Window->height());
}

TDragCheckFrame* CreateDragFrameGlobalState(TDetector& Detector) {
  if (Detector.HasError()) return nullptr;
  auto* frame = new TDragCheckFrame();
  frame->SetIsChecked(Detector.GetGlobalState());
  frame->SetGroupName(QString::fromStdString(Detector.DispName()));
  frame->SetValueName(QStringLiteral("Global state"));
  // Set after the initial tick, so that showing the current state cannot switch the detector.
  frame->SetOnContentChange([&Detector, frame](QObject*) { Detector.SetGlobalState(frame->IsChecked(), 0); });
  // The guard turns null when the frame is deleted, so a later report from the detector does
  // nothing.
  Detector.OnGlobalStateChanged = [guard = QPointer<TDragCheckFrame>(frame)](bool State) {
    if (guard) guard->SetIsChecked(State);
  };
  return frame;
}

TDragCheckFrame* CreateDragFrameAutofocusEnable(TAutofocus& Autofocus) {
  if (Autofocus.HasError()) return nullptr;
  auto* frame = new TDragCheckFrame();
  frame->SetIsChecked(false);
  frame->SetGroupName(QString::fromStdString(Autofocus.DispName()));
  frame->SetValueName(QStringLiteral("Turn on"));
  Autofocus.SetHasEnableSwitch(true);
  frame->SetOnContentChange(
      [&Autofocus, frame](QObject*) { Autofocus.OnChangeAutofocusEnable(frame->IsChecked()); });
  Autofocus.OnEnableSwitch = [guard = QPointer<TDragCheckFrame>(frame)](bool Checked) {
    if (guard) guard->SetIsChecked(Checked);
  };
  return frame;
}

void InstallDeviceClassWindows() {
  SetDeviceClassUI(&GWindows);
}

void RemoveDeviceClassWindows() {
  // Withdraws only its own object; another UI installed in the meantime stays in place.
  if (DeviceClassUI() == &GWindows) SetDeviceClassUI(nullptr);
}

}  // namespace vsk
