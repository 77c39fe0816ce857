/*
 * Shows a small frameless notice naming a closing program until that program has ended. The window
 * owns the process watch, and a timer started in the constructor queries it ten times a second. A
 * tick that finds the process ended quits the application; one without a watch only closes the
 * window.
 */
#include "tools/parvane/gui/EndMsgWin.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace vsk {

namespace {

QLabel* MakeLabel(const QString& text, int pixelSize, int height, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedHeight(height);
  // A long name is cut at the label's width rather than widening the notice.
  label->setMinimumWidth(1);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}

}  // namespace

TEndMsgWin::TEndMsgWin(const QString& SoftwareName, std::unique_ptr<TProcessWatch> Watch, QWidget* Parent)
    : QWidget(Parent, Qt::FramelessWindowHint), MainProg(std::move(Watch)) {
  setWindowTitle("Shutting down");
  setFixedSize(266, 165);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new QGroupBox(this);
  outer->addWidget(box);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(0);
  FSoftwareLabel = MakeLabel(SoftwareName, 35, 47, box);
  FMessageLabel = MakeLabel("is shutting down\nplease wait", 24, 64, box);
  column->addWidget(FSoftwareLabel);
  column->addWidget(FMessageLabel);
  column->addStretch();
  // The size is already fixed, so subtracting half of it, (133, 82) in whole pixels, centres the
  // notice.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
  FEndTimer.setInterval(100);
  connect(&FEndTimer, &QTimer::timeout, this, &TEndMsgWin::EndTimerTimer);
  FEndTimer.start();
}

void TEndMsgWin::EndTimerTimer() {
  if (!MainProg) {
    close();
    return;
  }
  if (MainProg->HasEnded()) {
    // Dropping the watch closes its handle. quit only asks the event loop to stop, so a further
    // tick would find no watch and close the window.
    MainProg.reset();
    QCoreApplication::quit();
  }
}

}  // namespace vsk
