/*
 * Walks the widgets of a window, records a hint check result and a picture for each, and lists the
 * results by window. CheckThisWindow refills and sorts the item list, and ListCheckedContexts then
 * builds the rows. A row holds only an index into that shared list, so the rows have to be rebuilt
 * whenever the list changes. ItemOfRow turns a row back into its item for the row painter, the
 * picture box and the detail labels, and its null result marks rows without an item.
 */
#include "help/gui/HelpCheckPanel.h"

#include <QFileDialog>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <filesystem>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ControlHint.h"
#include "help/gui/HelpDisplay.h"
#include "help/gui/HelpFrame.h"

namespace vsk {

namespace {

// Holds a row's index into FItems, or -1 for a window header.
constexpr int kItemRole = Qt::UserRole + 1;

// Header rows bold; item rows with their mark in the result's colour and the control's text.
class TCheckRowDelegate : public QStyledItemDelegate {
 public:
  TCheckRowDelegate(QObject* parent, const THelpCheckPanel* panel) : QStyledItemDelegate(parent), FPanel(panel) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The fixed height of 15 suits the list's uniform item sizes, where one row's size serves for
    // all.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 15);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont bold = option.font;
    bold.setBold(true);
    const THelpCheckItem* item = FPanel->ItemOfRow(index.row());
    p->save();
    // No item means a header, or a row whose index is no longer in the list. Such a row is drawn
    // as plain bold text and shows no selection.
    if (!item) {
      p->fillRect(r, option.palette.color(QPalette::Base));
      p->setFont(bold);
      p->setPen(option.palette.color(QPalette::Text));
      p->drawText(r.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
      p->restore();
      return;
    }
    // The mark and colour for results not named in the switch.
    QString mark = "u ";
    QColor colour = ToQColor(clButtonFont());
    switch (item->CheckResult()) {
      case hcrOK:
        mark = "v";
        colour = QColor(0, 255, 0);
        break;
      case hcrHintMissing:
        mark = "?";
        colour = QColor(255, 255, 0);
        break;
      case hcrShowHintIsFalse:
      case hcrHelpFileMissing:
        mark = "!";
        colour = QColor(255, 0, 0);
        break;
      default:
        break;
    }
    const bool selected = option.state & QStyle::State_Selected;
    p->fillRect(r, selected ? QColor(25, 113, 40) : option.palette.color(QPalette::Window));
    p->setFont(bold);
    p->setPen(colour);
    p->drawText(r.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, mark);
    p->setFont(option.font);
    p->setPen(ToQColor(clButtonFont()));
    // Measured from a fixed text and not from the mark itself, so that the control texts line up
    // whatever mark stands before them.
    const int x = 4 + QFontMetrics(option.font).horizontalAdvance("OK ");
    p->drawText(r.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    p->restore();
  }

 private:
  const THelpCheckPanel* FPanel;
};

// The picture of the selected control, scaled to fit and centred on black.
class TControlPictureBox : public QWidget {
 public:
  explicit TControlPictureBox(THelpCheckPanel* panel) : QWidget(panel), FPanel(panel) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const THelpCheckItem* item = FPanel->ItemOfRow(FPanel->ListCheckResults->currentRow());
    // Besides having nothing to draw, a null picture has width and height 0, by which the scale
    // would divide.
    if (!item || item->ControlView().isNull()) return;
    const QImage& pic = item->ControlView();
    // The smaller ratio keeps the whole picture visible, and small pictures are enlarged. A
    // picture of 400 by 100 in a box of 200 by 100 gets scale 0.5 and is drawn 200 by 50 at y 25.
    const double scale = std::min(double(width()) / pic.width(), double(height()) / pic.height());
    const int w = static_cast<int>(std::lround(pic.width() * scale)), h = static_cast<int>(std::lround(pic.height() * scale));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect((width() - w) / 2, (height() - h) / 2, w, h), pic);
  }

 private:
  THelpCheckPanel* FPanel;
};

}  // namespace

// A "showHint" property decides when the control has one, even against its tool tip; otherwise a
// tool tip that is not empty counts as showing hints.
bool ShowsHints(const QWidget* control) {
  const QVariant showHint = control->property("showHint");
  return showHint.isValid() ? showHint.toBool() : !control->toolTip().isEmpty();
}

void THelpDisplay::CheckThisControl(QWidget* Control, THelpCheckItems& Items) {
  if (!Control) return;
  std::string window;
  // The search starts at the parent, so a control without a parent is recorded with an empty
  // window name.
  if (QWidget* parent = Control->parentWidget()) {
    QWidget* outer = parent;
    while (outer->parentWidget()) outer = outer->parentWidget();
    if (outer->isWindow()) window = outer->windowTitle().toStdString();
  }
  const std::string hint = ControlHint(Control).toStdString();
  std::string linked;
  // The call also receives linked, which is stored with the item as its linked file name.
  const THelpCheckResult result = GenerateCheckResult(hint, linked, ShowsHints(Control));
  const std::string id = Control->objectName().toStdString() + " [" + Control->metaObject()->className() + "]";
  THelpCheckItem& item = Items.New(window, hint, linked, id, result);
  // The reference is used up before the loop below adds further items to the same list.
  item.SetControlView(GetControlMap(Control));
  // Only direct children are fetched, since each call handles its own; a deep search would list
  // grandchildren repeatedly. Children that are windows themselves are left out.
  for (QWidget* child : Control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) CheckThisControl(child, Items);
}

void THelpDisplay::CheckThisWindow(THelpCheckItems& Results) const {
  // Cleared before the test, so without a hint control the list ends up empty and not stale.
  Results.Clear();
  QWidget* control = FHintControl;
  if (!control) return;
  while (control->parentWidget()) control = control->parentWidget();
  CheckThisControl(control, Results);
  Results.SortBySeverity();
}

// The item list is held by reference and belongs to the caller, so it must outlive the panel.
THelpCheckPanel::THelpCheckPanel(QWidget* parent, THelpCheckItems& items) : QWidget(parent), FItems(items) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Button8 = new QPushButton(tr("Scan whole project"), this);
  Button9 = new QPushButton(tr("Copy critical to Clipboard"), this);
  for (QPushButton* b : {Button8, Button9}) {
    b->setFixedHeight(25);
    layout->addWidget(b);
  }
  ListCheckResults = new QListWidget(this);
  ListCheckResults->setItemDelegate(new TCheckRowDelegate(ListCheckResults, this));
  ListCheckResults->setUniformItemSizes(true);
  layout->addWidget(ListCheckResults, 1);
  auto* panel11 = new QWidget(this);
  panel11->setFixedHeight(168);
  auto* bottom = new QVBoxLayout(panel11);
  bottom->setContentsMargins(0, 0, 0, 0);
  CheckResultLbl = new QLabel(panel11);
  CheckFilenameLbl = new QLabel(panel11);
  // Built with the panel as argument because it asks the panel for the current item, then moved
  // into the lower area.
  CheckControlPB = new TControlPictureBox(this);
  CheckControlPB->setParent(panel11);
  bottom->addWidget(CheckResultLbl);
  bottom->addWidget(CheckFilenameLbl);
  bottom->addWidget(CheckControlPB, 1);
  layout->addWidget(panel11);
  // Follows the current row, so moving by keyboard updates the details as a click does.
  connect(ListCheckResults, &QListWidget::currentRowChanged, this, [this] { ListCheckResultsClick(); });
  connect(Button9, &QPushButton::clicked, this, [this] { FItems.CopyCriticalToClipboard(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  // Held as a replaceable function, so that the project can be chosen without the file dialog.
  OnChooseProject = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), tr("Project files (*.dproj)")).toStdString();
  };
}

QSize THelpCheckPanel::sizeHint() const {
  return QSize(kStartWidth, QWidget::sizeHint().height());
}

// Takes any row number, including the -1 that the list gives for no current row. Headers and
// indexes beyond the list give null.
const THelpCheckItem* THelpCheckPanel::ItemOfRow(int row) const {
  if (row < 0 || row >= ListCheckResults->count()) return nullptr;
  const int index = ListCheckResults->item(row)->data(kItemRole).toInt();
  return index >= 0 && static_cast<size_t>(index) < FItems.size() ? &FItems[static_cast<size_t>(index)] : nullptr;
}

void THelpCheckPanel::ListCheckedContexts() {
  ListCheckResults->clear();
  std::string window;
  for (size_t i = 0; i < FItems.size(); ++i) {
    // A header is added whenever the name differs from the item before, so items ordered A, B, A
    // get three headers. Leading items with an empty window name get none.
    if (FItems[i].FormName() != window) {
      window = FItems[i].FormName();
      auto* header = new QListWidgetItem(QString::fromStdString("Window: " + window), ListCheckResults);
      header->setData(kItemRole, -1);
    }
    auto* row = new QListWidgetItem(QString::fromStdString(FItems[i].ControlID()), ListCheckResults);
    row->setData(kItemRole, static_cast<int>(i));
  }
  CheckResultLbl->setText(tr("Click on a list item"));
  CheckFilenameLbl->setText(tr("to display details."));
  CheckControlPB->update();
}

void THelpCheckPanel::ListCheckResultsClick() {
  ListCheckResults->viewport()->update();
  const THelpCheckItem* item = ItemOfRow(ListCheckResults->currentRow());
  // On a header the labels keep the details shown before.
  if (!item) return;
  CheckResultLbl->setText(QString::fromStdString(item->GetCheckResultAsString()));
  CheckFilenameLbl->setText(QString::fromStdString(std::filesystem::path(item->LinkedFileName()).filename().string()));
  CheckControlPB->update();
}

void THelpCheckPanel::Button8Click() {
  // An unset function counts as a cancelled choice: nothing is scanned and the list is rebuilt
  // from the items at hand.
  const std::string project = OnChooseProject ? OnChooseProject() : std::string();
  if (!project.empty()) {
    // The rows go first, as their indexes refer to the list that the scan is about to work on.
    ListCheckResults->clear();
    ScanProject(project, FItems);
  }
  ListCheckedContexts();
}

}  // namespace vsk
