// The image viewer's frame around the grid: the selector's panel and its splitter, the tool
// bar, the list of minimised views, the scroll bar and the menus.
#include "ui/image/gui/ViewerFrame.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ResizeWatch.h"

namespace vsk {
namespace {

// The ROI tools as the selection modes number them (rectangle, ellipse, lasso, wand).
constexpr int kRsmRectangle = 2, kRsmEllipse = 3, kRsmLoop = 4, kRsmMagic = 6;

constexpr int32_t kLeftPanelWidth = 180;
constexpr int32_t kMinimizeButtonWidth = 200;

// The bar between the selector and the grid: dragging it widens or narrows the selector.
class TSplitterBar : public QWidget {
 public:
  // FLeft is the panel to be resized; the bar only points to it and does not own it.
  TSplitterBar(QWidget* parent, QWidget* left) : QWidget(parent), FLeft(left) {
    setObjectName("Splitter");
    setCursor(Qt::SplitHCursor);
    resize(4, height());
    SetAlign(this, alLeft);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Measured in global coordinates because the bar itself moves during the drag, which would
    // shift local ones.
    FStartX = static_cast<int32_t>(e->globalPosition().x());
    FStartWidth = FLeft->width();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    // Counts from the press and not from the last move, so errors do not add up: pressed at 500
    // with a panel of 180, the pointer at 540 gives 220.
    const int32_t w = FStartWidth + static_cast<int32_t>(e->globalPosition().x()) - FStartX;
    // Keeps at least 30 pixels for the panel and, where there is room, 60 for the rest. The inner
    // max is needed since std::clamp is undefined when the upper limit is below the lower: a
    // parent 80 wide would give 20, which becomes 30.
    FLeft->resize(std::clamp(w, 30, std::max(30, parentWidget()->width() - 60)), FLeft->height());
    // Moves the bar and the neighbouring controls to the panel's new edge.
    AlignControls(parentWidget());
  }

 private:
  QWidget* FLeft;
  int32_t FStartX = 0, FStartWidth = 0;
};

// One button per minimised view, in rows of buttons 200 pixels wide, inside a green frame.
class TMinimizeList : public QWidget {
 public:
  explicit TMinimizeList(QWidget* parent) : QWidget(parent) {
    setObjectName("MinimizeList");
    // A provisional height; ShowMinimized replaces it with the one from Arrange before the list
    // appears.
    resize(width(), 220);
    SetAlign(this, alBottom);
    hide();
  }
  // Places the buttons; the height the list then needs.
  int32_t Arrange() {
    const auto buttons = findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    int32_t x = 5, y = 5, bottom = 0, bh = 0;
    for (QPushButton* b : buttons) {
      bh = b->sizeHint().height();
      // Wraps when the button would pass the right margin. At a width of 620 buttons start at 5,
      // 207 and 409, and the fourth would end at 811, so it opens a new row. The test for x > 5
      // keeps one button in a row even if the list is narrower than a button.
      if (x > 5 && x + kMinimizeButtonWidth > width() - 5) {
        x = 5;
        y += bh + 2;
      }
      b->setGeometry(x, y, kMinimizeButtonWidth, bh);
      x += kMinimizeButtonWidth + 2;
      bottom = y + bh;
    }
    // Adds half a button's height below the last row: one row of buttons 24 high needs 29 + 12 =
    // 41. Without buttons the result is 0, which ShowMinimized takes as a reason to hide the list.
    return bh / 2 + bottom;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(QColor(25, 113, 40), 2));
    p.setBrush(Qt::NoBrush);
    // Drawn one pixel inside the edge so that the pen, 2 pixels wide, is not cut off.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
  }
  // Wraps the rows again for the new width; the returned height is used only by ShowMinimized.
  void resizeEvent(QResizeEvent*) override { Arrange(); }
};

}  // namespace

// The host is parent of the frame and of the widgets placed in it, so Qt deletes them with the
// host. The order of creation matters, as controls with the same alignment are placed one after
// another.
TViewerFrame::TViewerFrame(QWidget& host) : QObject(&host) {
  FExportMenu = new QMenu(&host);
  FExportMenu->setObjectName("ExportMenu");
  FExportMenu->addAction("Export ...", this, [this] { emit ExportClicked(); });
  FExportMenu->addAction("Copy Bitmap to Clipboard...", this, [this] { emit CopyBitmapClicked(); });

  FLeftPanel = new QWidget(&host);
  FLeftPanel->setObjectName("LeftPanel");
  FLeftPanel->resize(kLeftPanelWidth, host.height());
  SetAlign(FLeftPanel, alLeft);
  // Created after the panel so that it lines up at the panel's right side.
  new TSplitterBar(&host, FLeftPanel);

  FROIPopup = new QMenu(&host);
  FROIPopup->setObjectName("ROIPopup");
  auto* roiGroup = new QActionGroup(FROIPopup);
  const std::pair<const char*, int> tools[] = {
      {"Rectangle", kRsmRectangle}, {"Ellipse", kRsmEllipse}, {"Lasso", kRsmLoop}, {"Wand", kRsmMagic}};
  for (const auto& [caption, mode] : tools) {
    QAction* a = FROIPopup->addAction(caption);
    a->setCheckable(true);
    // Rectangle is checked at the start, in agreement with the caption of the ROI button below.
    a->setChecked(mode == kRsmRectangle);
    a->setData(mode);
    roiGroup->addAction(a);
  }
  // These two stay outside the group and are not checkable, so choosing one leaves the selected
  // tool as it is.
  FROIPopup->addAction("Invert ROI")->setData(0);
  FROIPopup->addAction("Clear ROI(s)")->setData(0);

  FScrollVert = new QScrollBar(Qt::Vertical, &host);
  FScrollVert->setObjectName("ScrollVert");
  FScrollVert->resize(host.style()->pixelMetric(QStyle::PM_ScrollBarExtent), host.height());
  // An empty range: there is nothing to scroll until the range is set from outside.
  FScrollVert->setRange(0, 0);
  SetAlign(FScrollVert, alRight);
  connect(FScrollVert, &QScrollBar::valueChanged, this, [this] { emit Scrolled(); });

  FClientPnl = new QWidget(&host);
  FClientPnl->setObjectName("ClientPanel");
  SetAlign(FClientPnl, alClient);
  new TResizeWatch(FClientPnl, [this] { emit ClientResized(); });
  FToolBar = new TDVToolBar(FClientPnl);
  FToolBar->setObjectName("ToolBar");
  FToolBar->SetDefaultButtonWidth(150);
  FToolBar->SetSmallDefaultButtonWidth(80);
  auto add = [this](const char* caption, TClickEvent click, TDVToolButtonAlignment al, TDVToolButtonStyle st,
                    bool small, bool allUp, const char* hint) {
    TAlignedGlowButton* b = FToolBar->AddButton(caption, std::move(click), al, st, small, allUp);
    SetControlHint(b, hint);
    return b;
  };
  FMinAll = add(
      "Min. all", [this](QObject*) { emit MinAllClicked(); }, dvtbaRight, dvtbsNone, true, false,
      "Minimize all representations|ImgViewer_Buttons_Min");
  FMaxAll = add(
      "Max. all", [this](QObject*) { emit MaxAllClicked(); }, dvtbaRight, dvtbsNone, true, false,
      "Maximize all representations|ImgViewer_Buttons_Max");
  // No click handler: the frame only keeps the button's state, read through SecBtnDown.
  FSecBtn =
      add("Section", {}, dvtbaLeft, dvtbsRadio, true, true, "Work with Sections|ImgViewer_Buttons_Section");
  FROIBtn = add("ROI (Rectangle)", {}, dvtbaLeftWithSpace, dvtbsRadio, false, false,
                "Select ROI type|ImgViewer_Buttons_ROI");
  FROIBtn->SetPulldownMenu(FROIPopup);
  FROIBtn->SetAllowAllUp(true);
  FAdvancedBtn = add(
      "Advanced ...", [this](QObject*) { emit AdvancedClicked(); }, dvtbaLeftWithSpace, dvtbsNone, false,
      false, "Open analysis using the Veskaron Add-On|ImgViewer_Buttons");
  FReassignBtn = add(
      "Reassignment ...", [this](QObject*) { emit ReassignClicked(); }, dvtbaLeft, dvtbsNone, false, false,
      "Open the dialog for ISM vector reassignment |ImgViewer_Buttons");
  // Both stay hidden until SetAdvancedVisible or SetReassignmentVisible shows them.
  FAdvancedBtn->hide();
  FReassignBtn->hide();

  FMinimizeList = new TMinimizeList(FClientPnl);
}

void TViewerFrame::SetAdvancedVisible(bool v) {
  FAdvancedBtn->setVisible(v);
  // Hiding or showing a button does not move the others, so the bar is arranged again.
  FToolBar->ArrangeToolButtons();
  FToolBar->update();
}

void TViewerFrame::SetReassignmentVisible(bool v) {
  FReassignBtn->setVisible(v);
  FToolBar->ArrangeToolButtons();
  FToolBar->update();
}

void TViewerFrame::SetROIBtnHidden(bool v) {
  // The flag is the reverse of the two setters above: true hides the button.
  FROIBtn->setVisible(!v);
  FToolBar->ArrangeToolButtons();
}

void TViewerFrame::SetIsDataSource(bool v) {
  // The queued layout in ShowMinimized reads this flag too, so a layout still waiting cannot bring
  // the list back.
  FIsDataSource = v;
  FToolBar->setVisible(!v);
  if (v) FMinimizeList->hide();
  AlignControls(FClientPnl);
}

bool TViewerFrame::SecBtnDown() const {
  return FSecBtn->Down();
}

void TViewerFrame::SetSecBtnDown(bool v) {
  FSecBtn->SetDown(v);
}

void TViewerFrame::ShowMinimized(const std::vector<std::pair<TRepresentation*, std::string>>& minimized) {
  // Compares views, titles and order. Since this is usually called during painting, rebuilding the
  // buttons each time would cause needless layouts and repaints.
  if (minimized == FMinimizedShown) return;
  FMinimizedShown = minimized;
  auto* list = static_cast<TMinimizeList*>(FMinimizeList);
  qDeleteAll(list->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly));
  for (const auto& [rep, title] : minimized) {
    auto* b = new QPushButton(QString::fromStdString(title), list);
    // The init capture stores a copy of the pointer, as the loop's binding ends with each pass.
    // The frame only hands the pointer on in the signal and does not use the view itself.
    connect(b, &QPushButton::clicked, this, [this, rep = rep] { emit RestoreClicked(rep); });
    b->show();
  }
  // With the frame as context object, Qt drops the queued call if the frame is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        auto* list = static_cast<TMinimizeList*>(FMinimizeList);
        // Reads the member when the call runs, so after several changes in a row each queued
        // layout works with the latest list.
        const int32_t h = FMinimizedShown.empty() ? 0 : list->Arrange();
        const bool shown = h > 0 && !FIsDataSource;
        // The height is set before the controls are aligned, so that the grid is given exactly the
        // space left over.
        if (shown) list->resize(list->width(), h);
        list->setVisible(shown);
        AlignControls(FClientPnl);
      },
      Qt::QueuedConnection);
}

}  // namespace vsk
