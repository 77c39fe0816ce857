/*
 * Keeps three things in step: the library's dyes, the list rows with their ticks, and the
 * confirmed selection. UpdateListView binds each dye it considers to the installed lasers and
 * builds the rows together with FItems, which holds the dye of every row at the same index.
 * CheckVisibility then decides from those bindings, the mode and the limit which rows can be
 * ticked, so it has to run after a rebuild and after a change of ticks. The row delegate toggles
 * ticks and calls back into CheckVisibility. Ticks become SelectedList only in OKButtonClick;
 * Execute goes the other way and restores the ticks from SelectedList.
 */
#include "ui/optical/gui/ChromoForm.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ControlHint.h"
#include "instrument/startup/HardwareUnit.h"
#include "ui/optical/gui/DyeSwatch.h"

namespace vsk {

namespace {

// The short reason of a disabled row, drawn beside its name (the tooltip holds the long one).
constexpr int kReasonRole = Qt::UserRole + 1;

// Rows of the dye chooser: the check box, then on the panel colour the dye's swatch and name,
// greyed for a disabled row with the reason why. A click anywhere on an enabled row toggles its
// tick.
class TChromoSourcesDelegate : public QStyledItemDelegate {
 public:
  // The list becomes the delegate's parent and so deletes it, since setItemDelegate takes no
  // ownership. ChromoSources must therefore exist before the delegate is made.
  TChromoSourcesDelegate(TChromoForm* Form) : QStyledItemDelegate(Form->ChromoSources), FForm(Form) {}

  // Paints the whole row itself instead of calling the base class, so whatever a row should show
  // has to be drawn here. The painter is shared with the other rows, hence the save and restore
  // around the clip, font and pen changes.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* view = opt.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    const TStyleColors& colors = StyleColors();
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    p->save();
    FillRect(*p, opt.rect, colors.Panel);
    const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    QStyleOptionViewItem checkOpt = opt;
    checkOpt.rect = check;
    checkOpt.state = checkOpt.state & ~QStyle::State_HasFocus;
    // The style reads the tick from these state bits and not from checkState, so one of them has
    // to be set before the indicator is drawn.
    checkOpt.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    if (!enabled) checkOpt.state &= ~QStyle::State_Enabled;
    // The box is drawn like an edit box, so that its tick stands out from the dark list.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      const bool off = group == QPalette::Disabled;
      checkOpt.palette.setColor(group, QPalette::Base,
                                ToQColor(off ? IntermediateColor(colors.EditBackground, colors.Panel, 0.6)
                                             : colors.EditBackground));
      checkOpt.palette.setColor(group, QPalette::Text, ToQColor(off ? colors.GrayText : colors.EditText));
      checkOpt.palette.setColor(group, QPalette::WindowText,
                                ToQColor(off ? colors.GrayText : colors.EditText));
    }
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &checkOpt, p, view);
    // QRect::right() is the last pixel inside, so this width ends the row exactly at the item's
    // right edge. With check.right() 16 and opt.rect.right() 339, the row starts at 19, is 321
    // wide and ends at 339.
    const QRect row(check.right() + 3, opt.rect.top(), opt.rect.right() - check.right() - 2,
                    opt.rect.height());
    // Written on every paint, so it stays 0 until a first row has been drawn.
    FForm->LeftSpace = row.left();
    // The entry can be null, as UpdateListView adds an item to the widget before it adds the dye
    // to FItems; such a row gets only its check box.
    if (PChromophoreEntry dye = FForm->EntryAt(index.row())) {
      p->setClipRect(row);
      p->setFont(opt.font);
      SetPen(*p, enabled ? colors.ButtonFont : colors.GrayText);
      const QString name = QString::fromStdString(dye->FName);
      // The name starts one row height in, which leaves a square at the left for the swatch.
      TextOut(*p, row.left() + row.height(), row.top(), name);
      // Why a greyed dye cannot be chosen, right of its name.
      if (const QString why = index.data(kReasonRole).toString(); !enabled && !why.isEmpty()) {
        const int left = row.left() + row.height() + opt.fontMetrics.horizontalAdvance(name) + 12;
        // The reason gets what the name leaves over, with a gap of 12 pixels before it and 4 after
        // it. A long name makes this width zero or negative, and then the reason appears only in
        // the tooltip.
        const QRect room(left, row.top(), row.right() - 4 - left, row.height());
        if (room.width() > 0) {
          SetPen(*p, colors.GrayText);
          p->drawText(room, Qt::AlignRight | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(why, Qt::ElideRight, room.width()));
        }
      }
      DrawDyeSwatch(*p, row, *dye, !enabled);
    }
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(option.fontMetrics.height() + 4);
    return s;
  }

  // Replaces the base handling, which toggles only on the check box itself. Returning true marks
  // the event as handled, so a disabled row also swallows a click or key but keeps its tick.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    auto toggle = [&] {
      if (!enabled) return;
      const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !option.rect.contains(e->position().toPoint())) return false;
        toggle();
        // Has to follow the toggle, because it counts the ticks: this is where reaching the limit
        // greys the other rows and unticking frees them again.
        FForm->CheckVisibility();
        return true;
      }
      // The second press of a double click arrives as this event and is only swallowed. Its
      // release toggles as usual, so a double click toggles twice and leaves the tick as it was.
      case QEvent::MouseButtonDblClick:
        return true;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        toggle();
        FForm->CheckVisibility();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TChromoForm* FForm;
};

// One matching line in any parameter set is enough, so a FRET pair passes through its donor or its
// acceptor alone. The lines named in the dye are tested, not the installed lasers.
bool UsesISMLaser(const TChromophoreEntry& Dye) {
  for (const TChromophoreParameter& p : Dye.FParameter)
    for (const TLaserFilterEntry& e : p.SuiteableLaser)
      if (IsISMWL(e.LaserWL)) return true;
  return false;
}

bool IsTicked(const QListWidgetItem* Item) {
  return Item->checkState() == Qt::Checked;
}

// Changes only the enabled bit, so the row stays checkable and keeps its tick while it is
// disabled.
void SetEnabled(QListWidgetItem* Item, bool Enabled) {
  const Qt::ItemFlags f = Item->flags();
  Item->setFlags(Enabled ? f | Qt::ItemIsEnabled : f & ~Qt::ItemIsEnabled);
}

// Why a row cannot be ticked: a few words for the row, a sentence for its tooltip.
struct TReason {
  QString Short, Long;
};

QString LineList(const std::vector<int32_t>& WLs) {
  QStringList texts;
  for (const int32_t wl : WLs) texts << QString::number(wl);
  return texts.join(", ");
}

// The reason of a dye whose parameter set has no installed laser; empty when every set has one.
TReason NoLaserReason(const TChromophoreEntry& Dye, const std::vector<TInstalledLaser>& Lasers) {
  // Only the first set without a laser is reported. A plain dye naming 485 nm on an instrument
  // with 405 and 640 nm gives "no 485 nm laser" and a tooltip starting with "It" and ending in
  // "the instrument has 405, 640 nm."
  for (int32_t i = 0; i < Dye.GetParamCount(); ++i) {
    const TChromophoreParameter& p = Dye.GetParam(i);
    if (p.HasSuitableLaser()) continue;
    std::vector<int32_t> named;
    for (const TLaserFilterEntry& e : p.SuiteableLaser) named.push_back(e.LaserWL);
    std::vector<int32_t> installed;
    for (const TInstalledLaser& l : Lasers) installed.push_back(l.NominalWL);
    const QString subject = !Dye.IsFRETPair() ? QStringLiteral("It")
                            : i == 0          ? QStringLiteral("Its donor")
                                              : QStringLiteral("Its acceptor");
    const QString lines = named.empty() ? QStringLiteral("-") : LineList(named);
    return {QStringLiteral("no %1 nm laser").arg(lines),
            QStringLiteral("%1 needs a laser within %2 nm of %3 nm; the instrument has %4.")
                .arg(subject)
                .arg(kLaserLineTolerance)
                .arg(lines)
                .arg(installed.empty() ? QStringLiteral("no laser") : LineList(installed) + " nm")};
  }
  return {};
}

// An empty reason clears both texts, and the delegate then draws nothing beside the name.
void SetReason(QListWidgetItem* Item, const TReason& Reason) {
  Item->setData(kReasonRole, Reason.Short);
  Item->setToolTip(Reason.Long);
}

}  // namespace

// A positive result means that L belongs behind R. Both directions can be positive: with L excited
// at 495 and emitting at 520 nm, and R excited at 488 and emitting at 510 nm, L against R gives 32
// and R against L gives 15. It must therefore not be handed to std::sort, which requires a strict
// weak ordering.
int32_t WLSorter(const TChromophoreEntry& L, const TChromophoreEntry& R) {
  if (L.IsFRETPair()) return -2;
  return static_cast<int32_t>(std::lround((double{L.GetEmWL(0)} - double{R.GetExcWL(0)}) * 1e9));
}

// Each dye moves forward while the one before it compares above 0. A pair in front yields -2 and
// stops the move, so nothing passes a pair, while a pair itself can pass plain dyes. The result
// depends on the incoming order. Entries must not be null; an empty or single-entry list is left
// alone.
void SortSelection(std::vector<PChromophoreEntry>& List) {
  for (size_t i = 1; i < List.size(); ++i) {
    PChromophoreEntry key = std::move(List[i]);
    size_t j = i;
    while (j > 0 && WLSorter(*List[j - 1], *key) > 0) {
      List[j] = std::move(List[j - 1]);
      --j;
    }
    List[j] = std::move(key);
  }
}

TChromoForm::TChromoForm(TDyeInstrument Instrument, std::string LibraryPath, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FInstrument(std::move(Instrument)),
      FLibraryPath(LibraryPath.empty() ? GetDataFolder() + kChromophoreListFileName
                                       : std::move(LibraryPath)) {
  setObjectName(QStringLiteral("ChromoForm"));
  setWindowTitle(QStringLiteral("Fluorophores"));
  setMinimumSize(350, 200);
  setMaximumWidth(350);
  resize(350, 382);

  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("Choose fluorophores for your measurement"), this);
  ChromoSources = new QListWidget(this);
  ChromoSources->setObjectName(QStringLiteral("ChromoSources"));
  ChromoSources->setUniformItemSizes(true);
  ChromoSources->setSelectionMode(QAbstractItemView::NoSelection);
  ChromoSources->setItemDelegate(new TChromoSourcesDelegate(this));
  QPalette palette = ChromoSources->palette();
  palette.setColor(QPalette::Base, ToQColor(StyleColors().Panel));
  ChromoSources->setPalette(palette);
  SetControlHint(ChromoSources,
                 QStringLiteral("Choose fluorophores from the list|FLUOROPHORES_ListChoose@@MAIN"));
  ChooseShowAll = new QCheckBox(QStringLiteral("Show all Fluorophores"), this);
  SetControlHint(ChooseShowAll,
                 QStringLiteral("Show all fluorophores in the list.|FLUOROPHORES_ShowAll@@MAIN"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  SetControlHint(OKButton, QStringLiteral("Accept flurophore selection|FLUOROPHORES_AcceptFluo@@MAIN"));
  EditList = new QPushButton(QStringLiteral("Edit List"), this);
  SetControlHint(EditList,
                 QStringLiteral("Edit registered Fluorophores list|FLUOROPHORES_EditFluoList@@MAIN"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlHint(CancelButton, QStringLiteral("Cancel selection|FLUOROPHORES_CancelFluo@@MAIN"));
  layout->addWidget(Label1);
  layout->addWidget(ChromoSources, 1);
  layout->addWidget(ChooseShowAll);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(OKButton);
  buttons->addWidget(EditList);
  buttons->addStretch();
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  // The editor is a child of this window and is deleted with it. It gets its own copy of the
  // instrument access.
  FEditor = new TChromoEditWin(this);
  FEditor->SetInstrument(FInstrument);

  connect(OKButton, &QPushButton::clicked, this, &TChromoForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(EditList, &QPushButton::clicked, this, &TChromoForm::EditListClick);
  connect(ChooseShowAll, &QCheckBox::clicked, this, &TChromoForm::ShowAllClick);

  // The library has to be loaded before the rows are built from it.
  LoadChromophores(FLibraryPath);
  UpdateListView();
}

// Touches neither the rows nor SelectedList, which go on holding the entries they had. After a
// reload, RebindSelection and UpdateListView have to follow, as in EditListClick.
void TChromoForm::LoadChromophores(const std::string& Path) {
  FLibrary.LoadChromophores(Path);
}

bool TChromoForm::SaveChromophores(const std::string& Path) const {
  return FLibrary.SaveChromophores(Path);
}

PChromophoreEntry TChromoForm::EntryAt(int32_t Row) const {
  return Row >= 0 && Row < static_cast<int32_t>(FItems.size()) ? FItems[static_cast<size_t>(Row)] : nullptr;
}

// Rebuilds the rows with every tick cleared, so a caller that wants to keep ticks reads them first
// and sets them again afterwards. Reasons and limits are not applied here; that takes a
// CheckVisibility call.
void TChromoForm::UpdateListView() {
  ChromoSources->setUpdatesEnabled(false);
  ChromoSources->clear();
  FItems.clear();
  const std::vector<TInstalledLaser> lasers = FInstrument.Lasers();
  const bool showAll = ChooseShowAll->isChecked();
  for (const PChromophoreEntry& dye : FLibrary.ChromoList) {
    if (dye->FHideEntry && !showAll) continue;
    // Binding also records in the dye which lasers suit it, and CheckVisibility relies on that
    // later. A hidden dye skipped above is not bound, but it has no row either.
    const bool available =
        dye->BindSuitableLasers([&lasers](int32_t WL) { return FindInstalledLaser(lasers, WL); });
    if (!available && !showAll) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(dye->FName), ChromoSources);
    item->setFlags(Qt::ItemIsUserCheckable | (available ? Qt::ItemIsEnabled : Qt::NoItemFlags));
    item->setCheckState(Qt::Unchecked);
    // Must happen for every item created and in the same order, because rows are turned into dyes
    // by index alone.
    FItems.push_back(dye);
  }
  ChromoSources->setUpdatesEnabled(true);
}

// Sets every row both ways, so ticks left over from a cancelled run disappear. Entries are
// compared by identity and not by name, which is why the selection has to be rebound after a
// reload.
void TChromoForm::CheckSelected() {
  for (int32_t r = 0; r < ChromoSources->count(); ++r) {
    const PChromophoreEntry& dye = FItems[static_cast<size_t>(r)];
    const bool selected = std::find(SelectedList.begin(), SelectedList.end(), dye) != SelectedList.end();
    ChromoSources->item(r)->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
  }
}

// The first pass judges each row afresh by laser and mode and counts the ticks, and the second
// applies the limit once the total is known. With a limit of 2 and two ticks, all unticked rows
// are greyed; after one is unticked, n is 1 and the rows that passed the first pass are enabled
// again.
void TChromoForm::CheckVisibility() {
  const std::vector<TInstalledLaser> lasers = FInstrument.Lasers();
  const TReason limit{QStringLiteral("at most %1").arg(FMaxSelected),
                      QStringLiteral("This measurement takes at most %1 fluorophore%2: untick one first.")
                          .arg(FMaxSelected)
                          .arg(FMaxSelected == 1 ? "" : "s")};
  int32_t n = 0;
  for (int32_t r = 0; r < ChromoSources->count(); ++r) {
    QListWidgetItem* item = ChromoSources->item(r);
    const PChromophoreEntry& dye = FItems[static_cast<size_t>(r)];
    SetReason(item, {});
    if (!dye->GetHasSuiteableLaser()) {
      SetEnabled(item, false);
      SetReason(item, NoLaserReason(*dye, lasers));
    } else {
      bool allowed = true;
      if (FMode == csmFRETPair) {
        allowed = dye->IsFRETPair();
        if (!allowed)
          SetReason(item, {QStringLiteral("FRET pairs only"),
                           QStringLiteral("This measurement takes a FRET pair: a donor and its acceptor.")});
      }
      if (FMode == csmISM) {
        allowed = UsesISMLaser(*dye);
        if (!allowed)
          SetReason(item, {QStringLiteral("no line for the array"),
                           QStringLiteral("The detector array takes laser lines of 440 to 640 nm only.")});
      }
      SetEnabled(item, allowed);
      if (!allowed) item->setCheckState(Qt::Unchecked);
    }
    // A tick beyond the limit is kept but locked. With a limit of 2 and three ticks, the third row
    // is disabled until one of the first two is unticked.
    if (IsTicked(item) && ++n > FMaxSelected) {
      SetEnabled(item, false);
      SetReason(item, limit);
    }
  }
  // Once the limit is reached, only ticked dyes stay enabled.
  for (int32_t r = 0; r < ChromoSources->count(); ++r) {
    QListWidgetItem* item = ChromoSources->item(r);
    const bool was = item->flags() & Qt::ItemIsEnabled;
    SetEnabled(item, was && (n < FMaxSelected || IsTicked(item)));
    // Only rows that were enabled until now get the limit as their reason, so a missing laser or a
    // wrong kind of dye stays the stated cause.
    if (was && !(item->flags() & Qt::ItemIsEnabled)) SetReason(item, limit);
  }
  ChromoSources->viewport()->update();
}

// Mode and limit must be set before CheckVisibility reads them. The rows are rebuilt only on first
// use; later calls keep the rows and laser bindings of the last rebuild.
bool TChromoForm::Execute(int32_t MaxNumber, TChromophoreSelectionMode Mode) {
  FMode = Mode;
  FMaxSelected = MaxNumber;
  if (First) UpdateListView();
  for (int32_t r = 0; r < ChromoSources->count(); ++r) ChromoSources->item(r)->setCheckState(Qt::Unchecked);
  CheckSelected();
  CheckVisibility();
  First = false;
  move(QCursor::pos());
  return exec() == QDialog::Accepted;
}

void TChromoForm::OKButtonClick() {
  SelectedList.clear();
  for (int32_t r = 0; r < ChromoSources->count(); ++r) {
    if (!IsTicked(ChromoSources->item(r))) continue;
    const PChromophoreEntry& dye = FItems[static_cast<size_t>(r)];
    // Pairs go to the front and plain dyes to the back, so several pairs end up in reverse row
    // order. SortSelection keeps them there, since no dye moves past a pair.
    if (dye->IsFRETPair())
      SelectedList.insert(SelectedList.begin(), dye);
    else
      SelectedList.push_back(dye);
  }
  SortSelection(SelectedList);
  if (SelectedList.empty() && FMode != csmFree) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    QStringLiteral("No fluorophore selected"), QMessageBox::Ok, this);
    box.exec();
    // Returning without accept() keeps the window open for another choice.
    return;
  }
  accept();
}

std::vector<QString> TChromoForm::TickedTexts() const {
  std::vector<QString> texts;
  for (int32_t r = 0; r < ChromoSources->count(); ++r)
    if (IsTicked(ChromoSources->item(r))) texts.push_back(ChromoSources->item(r)->text());
  return texts;
}

// Only adds ticks. A text without a row is ignored, and rows sharing a name are all ticked.
void TChromoForm::TickTexts(const std::vector<QString>& Texts) {
  for (int32_t r = 0; r < ChromoSources->count(); ++r) {
    QListWidgetItem* item = ChromoSources->item(r);
    if (std::find(Texts.begin(), Texts.end(), item->text()) != Texts.end()) item->setCheckState(Qt::Checked);
  }
}

void TChromoForm::ShowAllClick() {
  // Read before the rebuild clears the ticks. A ticked dye that is no longer listed once the box
  // is off loses its tick.
  const std::vector<QString> ticked = TickedTexts();
  UpdateListView();
  TickTexts(ticked);
  CheckVisibility();
}

// Keeps the order of the selection. The old entries are still alive here because SelectedList
// holds them, so their names can be read after the library has been loaded again.
void TChromoForm::RebindSelection() {
  std::vector<PChromophoreEntry> rebound;
  for (const PChromophoreEntry& old : SelectedList)
    if (PChromophoreEntry now = FLibrary.FindByName(old->FName)) rebound.push_back(std::move(now));
  SelectedList = std::move(rebound);
}

void TChromoForm::EditListClick() {
  if (!FEditor->Execute(FLibrary.ChromoList)) return;
  // The ticks of the window stay on the dyes of the same names.
  const std::vector<QString> ticked = TickedTexts();
  // A library that could not be written (the failure is logged) stays as edited instead of being
  // replaced by the old file.
  if (SaveChromophores(FLibraryPath)) LoadChromophores(FLibraryPath);
  RebindSelection();
  UpdateListView();
  TickTexts(ticked);
  CheckVisibility();
}

// Neither the limit nor the mode is checked for the named dye; Execute applies them when it next
// opens the window.
bool TChromoForm::SelectChromophoreByName(std::string_view Name) {
  if (First) {
    UpdateListView();
    // Prevents the next Execute from rebuilding the rows once more.
    First = false;
  }
  CheckVisibility();
  PChromophoreEntry dye = ChromophoreByName(Name);
  if (!dye) return false;
  const auto it = std::find(FItems.begin(), FItems.end(), dye);
  if (it == FItems.end()) return false;
  SelectedList.push_back(dye);
  ChromoSources->item(static_cast<int>(it - FItems.begin()))->setCheckState(Qt::Checked);
  return true;
}

PChromophoreEntry TChromoForm::ChromophoreByName(std::string_view Name) const {
  for (const PChromophoreEntry& dye : FLibrary.ChromoList)
    if (dye->FName == Name || dye->FShortName == Name) return dye;
  return nullptr;
}

// Leaves the enabled state and the reasons of the rows as they are until the next CheckVisibility.
void TChromoForm::ClearSelection() {
  SelectedList.clear();
  for (int32_t r = 0; r < ChromoSources->count(); ++r) ChromoSources->item(r)->setCheckState(Qt::Unchecked);
}

}  // namespace vsk
