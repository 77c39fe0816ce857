/*
 * Lays out and paints the dark strip that takes the place of a designed placeholder panel. The
 * help frame, link and button are child widgets placed in resizeEvent; the texts, logo and
 * production mark are painted directly by paintEvent, which takes its free room from where those
 * children stand. Sizes follow the strip's height and width, so a resize recomputes the child
 * positions before it asks for a repaint. Clicks are passed on to callbacks or a menu supplied
 * from outside, and do nothing while none is set.
 */
#include "app/gui/LowerPanel.h"

#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/NavigationGeometry.h"
#include "app/gui/NavigationPageControl.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/gui/HelpFrame.h"

namespace vsk {

// APanel must not be null. It is only hidden, not deleted, so pointers to it stay valid. A layout
// counts only if it holds APanel directly; otherwise the new panel copies its geometry.
TLowerPanel* TLowerPanel::PlasterOver(QWidget* APanel, const QImage& Image) {
  QWidget* parent = APanel->parentWidget();
  auto* panel = new TLowerPanel(parent, Image);
  panel->hide();
  panel->setFixedHeight(APanel->height());
  if (parent && parent->layout() && parent->layout()->indexOf(APanel) >= 0) {
    delete parent->layout()->replaceWidget(APanel,
                                           panel);  // the placeholder's layout item, not the placeholder
  } else {
    panel->setGeometry(APanel->geometry());
  }
  APanel->hide();
  panel->show();
  return panel;
}

TLowerPanel::TLowerPanel(QWidget* Parent, const QImage& Image)
    : QWidget(Parent),
      FHelpFrame(new THelpFrame(this)),
      FImage(Image),
      FAbout(new QLabel(this)),
      FDebugButton(new QPushButton(this)) {
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole strip
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FHelpFrame->SetHasStatusLights(true);
  FHelpFrame->SetFeed("MAIN");
  FHelpFrame->show();

  FDebugButton->hide();
  // A provisional place: resizeEvent moves the button beside the help frame.
  FDebugButton->setGeometry(100, 0, 100, 25);
  FDebugButton->setText(QStringLiteral("Debug..."));
  QObject::connect(FDebugButton, &QPushButton::clicked, this, [this] { DebugClick(); });

  FAbout->setText(QStringLiteral("About..."));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  font.setUnderline(true);
  FAbout->setFont(font);
  FAbout->setCursor(Qt::PointingHandCursor);
  QPalette palette = FAbout->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  FAbout->setPalette(palette);
  // A QLabel has no clicked signal, so the link's clicks are picked out of its events in
  // eventFilter.
  FAbout->installEventFilter(this);
}

bool TLowerPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FAbout && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    AboutClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TLowerPanel::AboutClick() {
  if (FOnAbout) FOnAbout(this);
}

void TLowerPanel::AddDebugMenu(QMenu* DebugMenu) {
  // The menu stays its creator's. The guarded pointer turns null when the menu is destroyed, and
  // DebugClick then does nothing.
  FDebugMenu = DebugMenu;
}

void TLowerPanel::DebugClick() {
  if (FDebugMenu) FDebugMenu->popup(QCursor::pos());
}

void TLowerPanel::SetHelpEnabled(bool Value) {
  FHelpFrame->SetHelpEnabled(Value);
}

bool TLowerPanel::GetHelpEnabled() const {
  return FHelpFrame->HelpEnabled();
}

void TLowerPanel::SetOnLogClick(std::function<void()> Event) {
  // The copy is kept first, because the next line moves Event away.
  FOnLogClick = Event;
  FHelpFrame->SetLogClick(std::move(Event));
}

void TLowerPanel::SetOnWarningClick(std::function<void()> Event) {
  FOnWarningClick = Event;
  FHelpFrame->SetWarningClick(std::move(Event));
}

void TLowerPanel::SetAddOns(const std::string& Value) {
  FAddOns = Value;
  update();
}

void TLowerPanel::SetProdMode(bool Value) {
  FProdMode = Value;
  update();
}

void TLowerPanel::ForceRefresh() {
  FHelpFrame->ForceRefresh();
}

void TLowerPanel::resizeEvent(QResizeEvent* event) {
  const int w = width(), h = height();
  // Comes first, as the button and the link are placed from this frame's edges.
  FHelpFrame->setGeometry(NavRound(0.23 * w), 5, NavRound(0.54 * w), std::max(1, h - 10));
  // Production mode's marks go right of the help frame, clear of the product name and motto.
  const int debugLeft = FHelpFrame->x() + FHelpFrame->width() + 10;
  // The logo's left edge by the same formula as in paintEvent, worked out again because FLogoRect
  // changes only at a paint. With w = 1200, h = 100 and a square image it is about 1200 - 87 - 20
  // = 1093; the button starts at 934 and may be up to 149 wide.
  const int logoLeft = FImage.isNull() || FImage.height() <= 0
                           ? w
                           : w - NavRound(0.9 * (h - 3) * FImage.width() / FImage.height()) - h / 5;
  const int debugHeight = FDebugButton->sizeHint().height();
  FDebugButton->setGeometry(
      debugLeft, std::max(5, h - debugHeight - 5),
      std::max(20, std::min(FDebugButton->sizeHint().width(), logoLeft - 10 - debugLeft)), debugHeight);
  FAbout->setFont(FontOfCellHeight(QStringLiteral("Tahoma"), NavRound(0.15 * h)));
  // The font just set replaced the underlined one, so the underline is put back. adjustSize must
  // follow the final font, since the move uses the label's width to end 10 pixels left of the help
  // frame.
  QFont font = FAbout->font();
  font.setUnderline(true);
  FAbout->setFont(font);
  FAbout->adjustSize();
  FAbout->move(FHelpFrame->x() - FAbout->width() - 10, NavRound(0.7 * h));
  QWidget::resizeEvent(event);
  update();
}

void TLowerPanel::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  QPainter canvas(this);
  SetBrush(canvas, clNavHeader);
  SetPen(canvas, clBlack);
  Rectangle(canvas, rect());
  SetPen(canvas, clNavHeaderLine);
  canvas.drawLine(1, 1, w - 2, 1);
  canvas.drawLine(1, h - 1, w - 2, h - 1);

  const int x = h / 5;
  SetPen(canvas, clWhite);
  canvas.setFont(FontOfCellHeight(QStringLiteral("Arial"), NavRound(0.55 * h), true));
  TextOut(canvas, x, NavRound(0.15 * h), QString::fromStdString(FSoftwareName));
  // The motto keeps clear of the "About..." link on its right: where the font that stands in for
  // Tahoma runs wider, the motto is drawn smaller (down to two thirds) and then shortened.
  const QString motto = QString::fromStdString(FSoftwareMotto);
  const int room = std::max(0, FAbout->x() - 10 - x);
  const int full = NavRound(0.22 * h);
  int cell = full;
  canvas.setFont(FontOfCellHeight(QStringLiteral("Tahoma"), cell));
  // With h = 100 the cell height starts at 22 and stops at 14 at the latest; a start of 6 or less
  // is not reduced. What is still too wide is cut with an ellipsis below.
  while (cell > std::max(6, 2 * full / 3) && canvas.fontMetrics().horizontalAdvance(motto) > room)
    canvas.setFont(FontOfCellHeight(QStringLiteral("Tahoma"), --cell));
  TextOut(canvas, x, NavRound(0.65 * h), canvas.fontMetrics().elidedText(motto, Qt::ElideRight, room));
  canvas.setFont(FontOfCellHeight(QStringLiteral("Tahoma"), NavRound(0.1 * h)));
  TextOut(canvas, x, h - TextHeight(canvas), QString::fromStdString(FAddOns));

  // Reset first, so that without a usable image LogoRect() is null and the production mark may
  // extend nearly to the right edge.
  FLogoRect = QRect();
  if (!FImage.isNull() && FImage.height() > 0) {
    const int lh = NavRound(0.9 * (h - 3));
    const int lw = NavRound(0.9 * (h - 3) * FImage.width() / FImage.height());
    FLogoRect = QRect(w - lw - h / 5, (h - lh) / 2, lw, lh);
    SmoothDraw(canvas, FImage, FLogoRect);
  }
  if (FProdMode) {
    // Between the help frame and the logo, above the Debug button, as large as fits there.
    const QString text = QStringLiteral("PROD Mode");
    const int left = FHelpFrame->x() + FHelpFrame->width() + 10;
    const int right = (FLogoRect.isNull() ? w : FLogoRect.left()) - 10;
    const int bottom = FDebugButton->isVisible() ? FDebugButton->y() - 2 : h - 5;
    // With h = 50 and a visible button 25 high, the button's top is at 20 and bottom is 18, so the
    // cell height is 13 instead of about 22. The loop below then narrows the text to the gap,
    // going no lower than 6.
    int cell = std::max(6, std::min(NavRound(0.45 * h), bottom - 5));
    canvas.setFont(FontOfCellHeight(QStringLiteral("Arial"), cell, true));
    while (cell > 6 && canvas.fontMetrics().horizontalAdvance(text) > right - left)
      canvas.setFont(FontOfCellHeight(QStringLiteral("Arial"), --cell, true));
    FProdRect = QRect(left, 5, canvas.fontMetrics().horizontalAdvance(text), TextHeight(canvas));
    SetPen(canvas, clRed);
    TextOut(canvas, left, 5, text);
  }
}

}  // namespace vsk
