/*
 * Shows one shared child widget on whichever tab is current, with a single close button laid over
 * that tab. Switching, adding or closing a tab ends in the same two steps: the button is placed
 * again and the child is moved into the active sheet. Sheets are told apart by their tab name, so
 * adding a name that exists only activates its sheet.
 */
#include "scripting/gui/PageControlExt.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

namespace vsk {

namespace {
constexpr int kButtonSize = 24;
constexpr const char* kCaptionRoom = "            ";  // 12 blanks under the close button
}  // namespace

TPageControlExt::TPageControlExt(QWidget* Parent) : QTabWidget(Parent) {
  tabBar()->setExpanding(false);
  // Tabs 36 pixels high with their frame: room for the close button.
  tabBar()->setStyleSheet("QTabBar::tab { height: 30px; }");
  setUsesScrollButtons(true);
  FCloseButton = new QPushButton("X", this);
  FCloseButton->setFlat(true);
  FCloseButton->setFixedSize(kButtonSize, kButtonSize);
  FCloseButton->hide();
  connect(FCloseButton, &QPushButton::clicked, this, [this] { OnCloseClick(); });
  // A handler put in place of this one must call OnTabChange itself, or the button and child stay
  // with the previous tab.
  OnChange = [this] { OnTabChange(); };
  connect(this, &QTabWidget::currentChanged, this, [this](int) {
    if (OnChange) OnChange();
  });
}

TTabSheetExt* TPageControlExt::ActiveTab() const {
  return dynamic_cast<TTabSheetExt*>(currentWidget());
}

void TPageControlExt::SetChildControl(QWidget* Value) {
  FCildControl = Value;
  ConnectChildControl();
}

TTabSheetExt* TPageControlExt::AddTabSheet(const QString& AName, const QString& ADisplayName) {
  TTabSheetExt* found = nullptr;
  for (int i = 0; i < count() && found == nullptr; ++i) {
    auto* tab = dynamic_cast<TTabSheetExt*>(widget(i));
    if (tab != nullptr && tab->TabName() == AName) found = tab;
  }
  if (found != nullptr) {
    setCurrentWidget(found);
  } else {
    FCloseButton->hide();
    auto* tab = new TTabSheetExt;
    tab->SetTabName(AName);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    setCurrentIndex(addTab(tab, ADisplayName + kCaptionRoom));
  }
  SetCloseButton();
  ConnectChildControl();
  return ActiveTab();
}

void TPageControlExt::OnCloseClick() {
  if (count() == 0 || currentIndex() < 0) return;
  FCloseButton->hide();
  const int index = currentIndex();
  const int tabs = count();
  {
    // The change event belongs to the tab activated below, not to Qt's choice on removal.
    const QSignalBlocker block(this);
    // Detached first because deleting the sheet would delete its children too. After the last tab
    // closes, the child stays without a parent.
    if (FCildControl != nullptr) FCildControl->setParent(nullptr);
    QWidget* closed = widget(index);
    removeTab(index);
    // removeTab only takes the page out of the widget, so it is deleted here.
    delete closed;
    // The right neighbour moves into the freed index; closing the last tab steps left. With 3
    // tabs, closing 2 activates 1, closing 0 activates the new 0.
    if (count() > 0) setCurrentIndex(index == tabs - 1 ? index - 1 : index);
  }
  SetCloseButton();
  ConnectChildControl();
  if (OnTabClose) OnTabClose();
}

void TPageControlExt::SetCloseButton() {
  if (count() == 0 || currentIndex() < 0) {
    FCloseButton->hide();
    return;
  }
  const QRect r = tabBar()->tabRect(currentIndex());
  const QPoint origin = tabBar()->mapTo(this, QPoint(0, 0));
  FCloseButton->move(origin.x() + r.right() - kButtonSize - 8,
                     origin.y() + (r.height() - kButtonSize) / 2 + 2);
  FCloseButton->show();
  FCloseButton->raise();
}

void TPageControlExt::ConnectChildControl() {
  TTabSheetExt* tab = ActiveTab();
  if (FCildControl == nullptr || tab == nullptr) return;
  if (FCildControl->parentWidget() != tab) {
    FCildControl->setParent(tab);
    tab->layout()->addWidget(FCildControl);
  }
  // Qt hides a widget when its parent changes, so it must be shown again.
  FCildControl->show();
}

void TPageControlExt::OnTabChange() {
  FCloseButton->hide();
  SetCloseButton();
  ConnectChildControl();
}

void TPageControlExt::resizeEvent(QResizeEvent* Event) {
  QTabWidget::resizeEvent(Event);
  // The button is placed by coordinates, not by a layout.
  SetCloseButton();
}

}  // namespace vsk
