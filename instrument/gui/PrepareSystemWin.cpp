/*
 * Shows a small modal dialog with a turning indicator while a device transaction runs, and reports
 * how the wait ended. ShowModal returns true when the dialog is accepted, either by CloseOK or by
 * its own polling of the transaction, and false when it is rejected. The indicator's timer runs
 * only between its show and hide events.
 */
#include "instrument/gui/PrepareSystemWin.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <numbers>

#include "instrument/gui/BDWindows.h"

namespace vsk {

TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AI"));
  resize(kSize, kSize);
  FTimer = new QTimer(this);
  FTimer->setInterval(kFrameMs);
  connect(FTimer, &QTimer::timeout, this, [this] {
    // Wraps from 11 back to 0, so one turn takes 12 steps of 100 ms, or 1.2 s.
    FFrame = (FFrame + 1) % kSectors;
    update();
  });
}

void TActivityIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre(width() / 2.0, height() / 2.0);
  // One pixel less than the half size keeps the smoothed edge inside the widget.
  const double outer = std::min(width(), height()) / 2.0 - 1;
  const double inner = outer * 0.6;
  for (int i = 0; i < kSectors; ++i) {
    // The lit sector and a fading tail behind it.
    const int behind = (FFrame - i + kSectors) % kSectors;
    // With FFrame 2, sector 11 is (2 - 11 + 12) % 12 = 3 steps behind and gets an opacity of 1 -
    // 0.45 = 0.55. From five steps on, the floor of 0.25 holds, so the whole ring stays faintly
    // visible.
    QColor colour(Qt::white);
    colour.setAlphaF(std::max(0.25, 1.0 - behind * 0.15));
    painter.setBrush(colour);
    // Angles start at the top and run clockwise, since x uses the sine and y the negative cosine.
    // The 0.06 radians taken off at both ends leave a gap between neighbouring sectors.
    const double a0 = 2 * std::numbers::pi * i / kSectors + 0.06;
    const double a1 = 2 * std::numbers::pi * (i + 1) / kSectors - 0.06;
    QPolygonF sector;
    // The outer edge is walked forwards and the inner one backwards, so the outline does not cross
    // itself.
    for (double a : {a0, a1}) sector << centre + QPointF(outer * std::sin(a), -outer * std::cos(a));
    for (double a : {a1, a0}) sector << centre + QPointF(inner * std::sin(a), -inner * std::cos(a));
    painter.drawPolygon(sector);
  }
}

void TActivityIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FTimer->start();
}

void TActivityIndicator::hideEvent(QHideEvent* event) {
  FTimer->stop();
  QWidget::hideEvent(event);
}

TPrepareSystemWin::TPrepareSystemWin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PrepareSystemWin"));
  setWindowTitle(QStringLiteral("Preparing System ..."));
  setFont(WindowFont("Tahoma", -11));
  setFixedSize(187, 86);
  FAI = new TActivityIndicator(this);
  FAI->move(16, 8);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  FCancelButton->setObjectName(QStringLiteral("CancelButton"));
  FCancelButton->setGeometry(104, 29, 75, 25);
  // Keeps the Enter key from pressing Cancel merely because it is a button in a dialog.
  FCancelButton->setAutoDefault(false);
  connect(FCancelButton, &QPushButton::clicked, this, &TPrepareSystemWin::CancelButtonClick);
}

bool TPrepareSystemWin::ShowModal() {
  const QWidget* owner = parentWidget();
  // Centres on the owner's top-level window including its frame; without an owner, or with an
  // empty frame, the primary screen's free area is used.
  QRect area = owner != nullptr ? owner->window()->frameGeometry() : QRect();
  if (area.isEmpty())
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
  // The transaction's finishing message closes the window; should it have come before the
  // window showed, the window finds the transaction done itself.
  QTimer poll;
  poll.setInterval(50);
  connect(&poll, &QTimer::timeout, this, [this] {
    if (isVisible() && PrepareSystemWin().WaitedTransactionDone()) accept();
  });
  // The timer fires inside the event loop of exec and ends with this function, as it is a local
  // object.
  poll.start();
  return exec() == QDialog::Accepted;
}

void TPrepareSystemWin::CancelButtonClick() {
  QMessageBox question(QMessageBox::Warning, windowTitle(), QString::fromUtf8(kAbortPreparationQuestion),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setObjectName(QStringLiteral("AbortQuestion"));
  // Any answer but Yes, closing the question included, leaves the wait running.
  if (question.exec() != QMessageBox::Yes) return;
  // The wait is stopped before reject ends the dialog, so ShowModal's caller finds it already
  // stopped.
  PrepareSystemWin().StoppedByUser();
  reject();
}

}  // namespace vsk
