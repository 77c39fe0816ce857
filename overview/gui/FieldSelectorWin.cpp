/*
 * Keeps a check list of column names in step with the caller's list of selected names. `Fill`
 * stores pointers to both lists and builds the rows through `AddName`; a tick then runs
 * `SaveResult`, which carries the row states over to the selected list, and typing in the edit
 * rebuilds the rows in `EditChange`. `FFilling` is set while rows are built, because adding and
 * ticking a row raises the same signal as a click. Both lists must outlive the window's use of
 * them.
 */
#include "overview/gui/FieldSelectorWin.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "overview/SearchParams.h"

namespace vsk {

std::function<void(TFieldSelectorWin&)> TFieldSelectorWin::OnShowModal;

TFieldSelectorWin::TFieldSelectorWin(QWidget* AOwner) : QDialog(AOwner) {
  setWindowTitle(QStringLiteral("Columns"));
  resize(336, 524);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  SearchPanel = new QWidget(this);
  auto* top = new QHBoxLayout(SearchPanel);
  top->setContentsMargins(5, 5, 5, 0);
  Edit = new QLineEdit(SearchPanel);
  Edit->setPlaceholderText(QStringLiteral("Filter"));
  top->addWidget(Edit);
  layout->addWidget(SearchPanel);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(5, 5, 5, 5);
  Selector = new QListWidget(this);
  body->addWidget(Selector);
  layout->addLayout(body, 1);
  connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(Selector, &QListWidget::itemChanged, this, [this] {
    if (!FFilling) SaveResult();
  });
}

void TFieldSelectorWin::AddName(const std::string& Name) {
  auto* item = new QListWidgetItem(QString::fromStdString(Name), Selector);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(SelectedList->Contains(Name) ? Qt::Checked : Qt::Unchecked);
}

void TFieldSelectorWin::Fill(const TNameList& AllNames, TNameList& SelectedNames) {
  // A window still open on earlier lists is closed before the pointers change under it.
  if (isVisible()) close();
  AllList = &AllNames;
  SelectedList = &SelectedNames;
  FFilling = true;
  Selector->clear();
  AddName("Type");
  for (const std::string& n : AllNames.Names()) AddName(n);
  FFilling = false;
}

void TFieldSelectorWin::ShowMe(const TNameList& AllNames, TNameList& SelectedNames) {
  Fill(AllNames, SelectedNames);
  move(QCursor::pos() - QPoint(width() / 2, 0));
  if (OnShowModal)
    OnShowModal(*this);
  else
    exec();
}

// Looks at the listed rows alone and compares each with the selected list first, so a run without
// a new tick changes nothing. With "A" and "B" selected and only "B" listed, clearing "B" removes
// it and leaves "A".
void TFieldSelectorWin::SaveResult() {
  if (SelectedList == nullptr) return;
  for (int i = 0; i < Selector->count(); ++i) {
    const QListWidgetItem* item = Selector->item(i);
    const std::string name = item->text().toStdString();
    const bool selected = SelectedList->Contains(name);
    if (item->checkState() == Qt::Checked && !selected)
      SelectedList->Add(name);
    else if (item->checkState() != Qt::Checked && selected)
      SelectedList->Remove(name);
  }
}

void TFieldSelectorWin::EditChange() {
  if (AllList == nullptr) return;
  FFilling = true;
  Selector->clear();
  // Both sides are lowered, so "LIFE" finds "Lifetime". "Type" is added by `Fill` alone; here it
  // appears only if the list of names holds it.
  const std::string filter = LowerAscii(Edit->text().toStdString());
  // An empty filter offers nothing; names hidden by a filter keep their selection.
  if (!filter.empty())
    for (const std::string& n : AllList->Names())
      if (LowerAscii(n).find(filter) != std::string::npos) AddName(n);
  FFilling = false;
}

}  // namespace vsk
