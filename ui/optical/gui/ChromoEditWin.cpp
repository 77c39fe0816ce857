/*
 * Shows a modal dialog that edits a caller's list of fluorophore entries in place. Execute borrows
 * the list while the dialog runs, and a click on a row loads that entry into the settings panel.
 * Names and numbers then live in the edit fields, lasers with their priorities and filters in a
 * working copy for each parameter set (0 the dye or donor, 1 the acceptor). Save writes both back
 * to the entry, whereas adding, removing and reordering dyes changes the list at once. Row n of
 * the list box stands for entry n of the list, so every change has to be made to both.
 */
#include "ui/optical/gui/ChromoEditWin.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "ui/optical/gui/DyeSwatch.h"

namespace vsk {

namespace {

// These three texts are the choices of the type box and are also written to an entry's FAttribute
// on saving. SetCurrentEntry finds the type again by exact match, so a changed text no longer
// matches entries that carry the old one.
constexpr char kTypeDye[] = "dye";
constexpr char kTypeAuto[] = "auto";
constexpr char kTypeFRETPair[] = "FRET Pair";
// Laser items carry their wavelength as a number under this role, because the visible text may
// have " [Available]" after it and is not parsed.
constexpr int kLaserWLRole = Qt::UserRole;

QString Quoted(const QString& Text) {
  return QStringLiteral("\"") + Text + QStringLiteral("\"");
}

QString LaserText(int32_t WL) {
  return QString::number(WL) + QStringLiteral(" nm");
}

// A modal window with a list filling it and an "Add" button below; the chosen row, -1 when the
// window was closed otherwise.
int32_t PickFromList(QWidget* Owner, const QString& Caption, const QStringList& Items) {
  QDialog picker(Owner);
  picker.setObjectName(QStringLiteral("Picker"));
  picker.setWindowTitle(Caption);
  auto* layout = new QVBoxLayout(&picker);
  auto* list = new QListWidget(&picker);
  list->addItems(Items);
  list->setCurrentRow(0);
  auto* add = new QPushButton(QStringLiteral("Add"), &picker);
  add->setDefault(true);
  layout->addWidget(list);
  layout->addWidget(add);
  QObject::connect(add, &QPushButton::clicked, &picker, &QDialog::accept);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &picker, &QDialog::accept);
  picker.resize(260, 240);
  if (Owner != nullptr) picker.move(Owner->geometry().center() - picker.rect().center());
  if (picker.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

void Inform(QWidget* Parent, const QString& Text) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), Text, QMessageBox::Ok,
                  Parent);
  box.exec();
}

// Rows of the dye list: the selected one on the focused button colour, the others on the panel,
// each with its dye's swatch and name.
class TDyeListDelegate : public QStyledItemDelegate {
 public:
  // The rows are painted from the live entry that EntryAt returns for the row number, not from the
  // item's own text. It may return null, and then just the background is drawn.
  TDyeListDelegate(QObject* Parent, std::function<TChromophoreEntry*(int32_t)> EntryAt)
      : QStyledItemDelegate(Parent), FEntryAt(std::move(EntryAt)) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TStyleColors& style = StyleColors();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect row = option.rect;
    p->save();
    FillRect(*p, row, selected ? style.ButtonPressed : style.Panel);
    TChromophoreEntry* dye = FEntryAt(index.row());
    if (dye != nullptr) {
      p->setClipRect(row);
      SetPen(*p, selected ? style.WindowText : style.ButtonFont);
      p->setFont(option.font);
      // The name starts one row height in from the left, so a 20 pixel high row leaves a 20 pixel
      // square free before it.
      TextOut(*p, row.left() + row.height(), row.top(), QString::fromStdString(dye->FName));
      DrawDyeSwatch(*p, row, *dye, false);
    }
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), option.fontMetrics.height() + 4));
    return s;
  }

 private:
  std::function<TChromophoreEntry*(int32_t)> FEntryAt;
};

}  // namespace

// Suggests a laser repetition rate whose pulse period is at least about 12 lifetimes, as 1.2e-8 is
// 12 ns in seconds for each ns of lifetime. The rate is 80 MHz divided by a whole number. For 4 ns
// the target is 1 / 48 ns, about 20.83 MHz; 80 / 20.83 is 3.84, rounded up to 4, which gives 20
// MHz.
QString SuggestedRepRateText(double LifeTimeNs) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values; the
  // result is then an empty text.
  if (!(LifeTimeNs > 0) || !std::isfinite(LifeTimeNs)) return {};
  constexpr double kBase = 80'000'000;
  const double f = std::max(1.0, std::round(1 / (LifeTimeNs * 1.2e-8)));
  // Rounding up keeps the rate at or below the target. The lower bound of 1 caps the result at 80
  // MHz: 0.5 ns asks for about 167 MHz, the quotient is 0.48 and the divider becomes 1. As the
  // target is at least 1 Hz, the divider stays within 80,000,000 and the rate does not fall to 0.
  const double d = std::max(1.0, std::ceil(kBase / f));
  const auto rate = static_cast<int64_t>(kBase) / static_cast<int64_t>(d);
  return QString::fromStdString(FormatFixedFloatWithUnit(static_cast<float>(rate), 1, "Hz"));
}

// Turns mouse gestures on a list into callbacks: a drag calls OnMove with the old and new row, a
// plain click calls OnClick with the row. The list is the parent and so owns the mover, which is
// why callers create it without keeping the pointer. The filter sits on the viewport because that
// is the widget that receives a list's mouse events.
TListItemMover::TListItemMover(QListWidget* List, TMove OnMove, TClick OnClick)
    : QObject(List), FList(List), FOnMove(std::move(OnMove)), FOnClick(std::move(OnClick)) {
  FViewport = FList->viewport();
  FViewport->installEventFilter(this);
}

bool TListItemMover::eventFilter(QObject* Watched, QEvent* Event) {
  // Compared with the viewport kept at the start: the list itself may be half destroyed when its
  // viewport's last events come.
  if (Watched != FViewport) return false;
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (e->button() != Qt::LeftButton) break;
      FPressPos = e->position().toPoint();
      // A press beside the rows gives -1, and with that no drag can start. The press itself goes
      // on to the list, which still selects the row.
      FFrom = FList->row(FList->itemAt(FPressPos));
      FDragging = false;
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if ((e->buttons() & Qt::LeftButton) && FFrom >= 0 &&
          (e->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance())
        FDragging = true;
      // The list's own rubber-band selection stays out of a drag.
      if (FDragging) return true;
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (e->button() != Qt::LeftButton) break;
      const QPoint at = e->position().toPoint();
      // The distance is checked again here because a quick gesture may end without a move event
      // that set FDragging. With a start distance of 10, a release 6 across and 5 down counts 11
      // and is a drag.
      const bool dragging = FDragging || (FFrom >= 0 && (at - FPressPos).manhattanLength() >=
                                                            QApplication::startDragDistance());
      const int32_t from = FFrom;
      FDragging = false;
      FFrom = -1;
      if (!dragging) {
        if (FOnClick) {
          // After the list has selected the row.
          const int32_t row = FList->row(FList->itemAt(at));
          // The mover is the context object, so a click still queued when the list is destroyed is
          // dropped with it. The row may be -1 for a click on empty space.
          QMetaObject::invokeMethod(
              this, [this, row] { FOnClick(row); }, Qt::QueuedConnection);
        }
        break;
      }
      int32_t to = FList->row(FList->itemAt(at));
      // A drop off the rows goes to the nearer end: level with the last row or below it means the
      // last row, anything else the first.
      if (to < 0 && FList->count() > 0) {
        const QRect last = FList->visualItemRect(FList->item(FList->count() - 1));
        to = at.y() >= last.top() ? FList->count() - 1 : 0;
      }
      // The row passed on is the one the item shall have after the move. The release is then kept
      // from the list, whose selection is set by the move callback instead.
      if (to >= 0 && to != from && FOnMove) FOnMove(from, to);
      return true;
    }
    default:
      break;
  }
  return false;
}

TChromoEditWin::TChromoEditWin(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Fluorophore List Editor"));
  setObjectName(QStringLiteral("ChromoEditWin"));
  auto* main = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  CListBox = new QListWidget(this);
  CListBox->setObjectName(QStringLiteral("CListBox"));
  // The entry is looked up anew for each row painted, so a saved change of name or class shows
  // without rebuilding the items. The checks cover the time outside Execute, when there is no
  // list.
  CListBox->setItemDelegate(new TDyeListDelegate(CListBox, [this](int32_t row) -> TChromophoreEntry* {
    if (FChromophoreList == nullptr || row < 0 || row >= static_cast<int32_t>(FChromophoreList->size()))
      return nullptr;
    return (*FChromophoreList)[static_cast<size_t>(row)].get();
  }));
  CListBox->setMinimumWidth(180);
  QPalette palette = CListBox->palette();
  palette.setColor(QPalette::Base, ToQColor(StyleColors().Panel));
  CListBox->setPalette(palette);
  // Key presses reach the list widget itself and not its viewport, so the Delete key needs this
  // second filter, handled in eventFilter below.
  CListBox->installEventFilter(this);
  // The settings panel follows clicks reported here, not the current row of the list box. The
  // callback is queued and may run after Execute has let go of the list, hence the null check; a
  // click beside the rows passes a null entry and hides the panel.
  new TListItemMover(
      CListBox, [this](int32_t from, int32_t to) { MoveDye(from, to); },
      [this](int32_t row) {
        SetCurrentEntry(FChromophoreList != nullptr && row >= 0 &&
                                row < static_cast<int32_t>(FChromophoreList->size())
                            ? (*FChromophoreList)[static_cast<size_t>(row)]
                            : nullptr);
      });
  AddChromo = new QPushButton(QStringLiteral("+"), this);
  RemoveButton = new QPushButton(QStringLiteral("-"), this);
  auto* dyeButtons = new QHBoxLayout;
  dyeButtons->addWidget(AddChromo);
  dyeButtons->addWidget(RemoveButton);
  left->addWidget(CListBox);
  left->addLayout(dyeButtons);
  main->addLayout(left);

  SettingPanel = new QWidget(this);
  SettingPanel->setObjectName(QStringLiteral("SettingPanel"));
  auto* settings = new QVBoxLayout(SettingPanel);
  settings->setContentsMargins(0, 0, 0, 0);
  auto* names = new QGridLayout;
  ChromophoreName = new QLineEdit(SettingPanel);
  ChromophoreName->setAlignment(Qt::AlignCenter);
  ShortName = new QLineEdit(SettingPanel);
  ChooseType = new QComboBox(SettingPanel);
  ChooseType->addItems({kTypeDye, kTypeAuto, kTypeFRETPair});
  HideEntry = new QCheckBox(QStringLiteral("Hide in Fluorophore list"), SettingPanel);
  SaveButton = new QPushButton(QStringLiteral("Save"), SettingPanel);
  RevertButton = new QPushButton(QStringLiteral("Revert"), SettingPanel);
  names->addWidget(new QLabel(QStringLiteral("Fluorophore Name:"), SettingPanel), 0, 0);
  names->addWidget(ChromophoreName, 0, 1, 1, 3);
  names->addWidget(new QLabel(QStringLiteral("Short Name:"), SettingPanel), 1, 0);
  names->addWidget(ShortName, 1, 1);
  names->addWidget(new QLabel(QStringLiteral("Type:"), SettingPanel), 1, 2);
  names->addWidget(ChooseType, 1, 3);
  names->addWidget(HideEntry, 2, 0, 1, 2);
  auto* saveButtons = new QHBoxLayout;
  saveButtons->addStretch();
  saveButtons->addWidget(SaveButton);
  saveButtons->addWidget(RevertButton);
  names->addLayout(saveButtons, 2, 2, 1, 2);
  settings->addLayout(names);

  auto* boxes = new QHBoxLayout;
  auto* param1Box = new QGroupBox(QStringLiteral("  Fluorophore Parameters  "), SettingPanel);
  static const char* const kDonorLabels[4] = {"Excitation", "Emission", "Lifetime", "Laser for excitation"};
  BuildParamControls(0, param1Box, kDonorLabels);
  SuggRepRate = new QLineEdit(param1Box);
  SuggRepRate->setEnabled(false);
  SuggRepRate->setAlignment(Qt::AlignRight);
  SuggRepRate->setMinimumWidth(110);
  // BuildParamControls has to run first, as it installs the grid that is fetched here. It fills
  // rows 0 to 6, so the label goes to row 7; that raises rowCount to 8, and rowCount - 1 puts the
  // edit beside it.
  auto* grid1 = static_cast<QGridLayout*>(param1Box->layout());
  grid1->addWidget(new QLabel(QStringLiteral("Suggested Rep Rate"), param1Box), grid1->rowCount(), 0);
  grid1->addWidget(SuggRepRate, grid1->rowCount() - 1, 1);
  AcceptorPanel = new QGroupBox(QStringLiteral("  "), SettingPanel);
  static const char* const kAcceptorLabels[4] = {"Acceptor Excitation", "Acceptor Emission",
                                                 "Acceptor Lifetime", "Laser for excitation"};
  BuildParamControls(1, AcceptorPanel, kAcceptorLabels);
  boxes->addWidget(param1Box, 0, Qt::AlignTop);
  boxes->addWidget(AcceptorPanel, 0, Qt::AlignTop);
  settings->addLayout(boxes);
  settings->addStretch();
  main->addWidget(SettingPanel, 1);

  connect(AddChromo, &QPushButton::clicked, this, &TChromoEditWin::AddChromoClick);
  connect(RemoveButton, &QPushButton::clicked, this, &TChromoEditWin::RemoveChromoClick);
  connect(SaveButton, &QPushButton::clicked, this, &TChromoEditWin::SaveClick);
  connect(RevertButton, &QPushButton::clicked, this, &TChromoEditWin::RevertClick);
  // Connected last because addItems already moves the index from -1 to 0, at a time when
  // AcceptorPanel and the lifetime edits used by ApplyTypeRule do not exist. The explicit call at
  // the end sets the starting state instead.
  connect(ChooseType, &QComboBox::currentIndexChanged, this, [this] { ApplyTypeRule(); });
  SettingPanel->hide();
  ApplyTypeRule();
}

// Builds one parameter box and wires its buttons to the handlers with the set number S. Labels
// holds the excitation, emission, lifetime and laser captions in that order; for set 0
// ApplyTypeRule replaces the first three.
void TChromoEditWin::BuildParamControls(int32_t S, QGroupBox* Box, const char* const Labels[4]) {
  TParamControls& c = Set(S).Controls;
  c.Box = Box;
  auto* grid = new QGridLayout(Box);
  c.ExcLabel = new QLabel(QString::fromUtf8(Labels[0]), Box);
  c.EmLabel = new QLabel(QString::fromUtf8(Labels[1]), Box);
  c.LTLabel = new QLabel(QString::fromUtf8(Labels[2]), Box);
  // The edits show nm and ns with one digit and refuse values below 0, with no upper limit.
  // UpdateLaser and ApplyParam convert to and from the metres and seconds kept in the entry.
  auto edit = [Box](const char* unit) {
    auto* e = new TFloatParamEdit(Box);
    e->SetParamUnit(QString::fromUtf8(unit));
    e->SetDigits(1);
    e->SetMinValue(0);
    e->SetUseMin(true);
    e->SetUseMax(false);
    e->setMinimumWidth(110);
    return e;
  };
  c.Excitation = edit("nm");
  c.Emission = edit("nm");
  c.LifeTime = edit("ns");
  grid->addWidget(c.ExcLabel, 0, 0);
  grid->addWidget(c.Excitation, 0, 1);
  grid->addWidget(c.EmLabel, 1, 0);
  grid->addWidget(c.Emission, 1, 1);
  grid->addWidget(c.LTLabel, 2, 0);
  grid->addWidget(c.LifeTime, 2, 1);
  grid->addWidget(new QLabel(QString::fromUtf8(Labels[3]), Box), 3, 0, 1, 2);
  c.LaserList = new QListWidget(Box);
  c.LaserList->setMaximumHeight(80);
  c.AddLaser = new QPushButton(QStringLiteral("+"), Box);
  c.RemoveLaser = new QPushButton(QStringLiteral("-"), Box);
  auto* laserButtons = new QHBoxLayout;
  laserButtons->addWidget(c.AddLaser);
  laserButtons->addWidget(c.RemoveLaser);
  grid->addWidget(c.LaserList, 4, 0, 1, 2);
  grid->addLayout(laserButtons, 5, 0, 1, 2);

  c.LaserPanel = new QWidget(Box);
  auto* panel = new QGridLayout(c.LaserPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  c.EmissionFilterLabel = new QLabel(QStringLiteral("Emission Filter"), c.LaserPanel);
  c.LaserPrio = new QSpinBox(c.LaserPanel);
  // A spin box limits itself to 0 to 99 by default, which would silently alter a stored priority
  // outside that range when LaserSelected shows it.
  c.LaserPrio->setRange(INT_MIN, INT_MAX);
  c.FilterList = new QListWidget(c.LaserPanel);
  c.FilterList->setMaximumHeight(80);
  c.AddFilter = new QPushButton(QStringLiteral("+"), c.LaserPanel);
  c.RemoveFilter = new QPushButton(QStringLiteral("-"), c.LaserPanel);
  panel->addWidget(new QLabel(QStringLiteral("Priority (Higher is better)"), c.LaserPanel), 0, 0);
  panel->addWidget(c.LaserPrio, 0, 1);
  panel->addWidget(c.EmissionFilterLabel, 1, 0, 1, 2);
  panel->addWidget(c.FilterList, 2, 0, 1, 2);
  auto* filterButtons = new QHBoxLayout;
  filterButtons->addWidget(c.AddFilter);
  filterButtons->addWidget(c.RemoveFilter);
  panel->addLayout(filterButtons, 3, 0, 1, 2);
  grid->addWidget(c.LaserPanel, 6, 0, 1, 2);
  c.LaserPanel->hide();

  // UpdateSuggestion reads the lifetimes of both sets and writes SuggRepRate, so no value may be
  // set through this edit until the constructor has built both boxes.
  connect(c.LifeTime, &TParamEdit::OnValue, this, [this] { UpdateSuggestion(); });
  connect(c.LaserList, &QListWidget::currentRowChanged, this, [this, S] { LaserSelected(S); });
  connect(c.AddLaser, &QPushButton::clicked, this, [this, S] { AddLaserClick(S); });
  connect(c.RemoveLaser, &QPushButton::clicked, this, [this, S] { RemoveLaserClick(S); });
  connect(c.AddFilter, &QPushButton::clicked, this, [this, S] { AddFilterClick(S); });
  connect(c.RemoveFilter, &QPushButton::clicked, this, [this, S] { RemoveFilterClick(S); });
  // Writes straight into the working copy through CurrentLaser, which therefore has to be -1 or a
  // valid index of SuiteableLaser at all times.
  connect(c.LaserPrio, &QSpinBox::valueChanged, this, [this, S](int value) {
    TParamSet& set = Set(S);
    if (set.CurrentLaser >= 0)
      set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)].Priority = value;
  });
  new TListItemMover(c.FilterList, [this, S](int32_t from, int32_t to) { MoveFilter(S, from, to); });
}

// Runs the dialog on the caller's list, which must outlive the call. The result is true when a dye
// was added, removed, moved or saved; edits in the panel that were not saved do not count.
bool TChromoEditWin::Execute(std::vector<PChromophoreEntry>& ChromoList) {
  NotSavedCE = nullptr;
  FIsChanged = false;
  LaserList = FInstrument.Lasers();
  FChromophoreList = &ChromoList;
  UpdateListView();
  exec();
  // A dye made with the "+" button that is still unsaved when the dialog closes is taken out
  // again. It is searched by pointer because moves may have changed its position.
  if (NotSavedCE) {
    const auto it = std::find(ChromoList.begin(), ChromoList.end(), NotSavedCE);
    if (it != ChromoList.end()) ChromoList.erase(it);
    NotSavedCE = nullptr;
  }
  SetCurrentEntry(nullptr);
  CListBox->clear();
  FChromophoreList = nullptr;
  return FIsChanged;
}

// Rebuilds the rows in list order. It also drops the current entry and hides the panel, so unsaved
// edits in the panel are lost.
void TChromoEditWin::UpdateListView() {
  SettingPanel->hide();
  FCurrentEntry = nullptr;
  CListBox->clear();
  if (FChromophoreList == nullptr) return;
  for (const PChromophoreEntry& e : *FChromophoreList) CListBox->addItem(QString::fromStdString(e->FName));
}

// Compares pointers, not names, so two dyes called "New Fluorophore" are told apart. Gives -1 for
// a null entry or one that is no longer in the list.
int32_t TChromoEditWin::IndexOf(const PChromophoreEntry& Entry) const {
  if (FChromophoreList == nullptr || !Entry) return -1;
  const auto it = std::find(FChromophoreList->begin(), FChromophoreList->end(), Entry);
  return it == FChromophoreList->end() ? -1 : static_cast<int32_t>(it - FChromophoreList->begin());
}

// Loads an entry into the panel, replacing whatever was edited there; null hides the panel. The
// type is set before the parameters, since it decides whether the acceptor box counts for the
// suggested rate.
void TChromoEditWin::SetCurrentEntry(const PChromophoreEntry& Entry) {
  FCurrentEntry = Entry;
  if (!Entry) {
    SettingPanel->hide();
    return;
  }
  ChromophoreName->setText(QString::fromStdString(Entry->FName));
  ShortName->setText(QString::fromStdString(Entry->FShortName));
  HideEntry->setChecked(Entry->FHideEntry);
  int type = ChooseType->findText(QString::fromStdString(Entry->FAttribute), Qt::MatchExactly);
  // An entry with an empty or unknown attribute gets its type from its class.
  if (type < 0) type = ChooseType->findText(Entry->IsFRETPair() ? kTypeFRETPair : kTypeDye);
  ChooseType->setCurrentIndex(type);
  // Called directly as well because setCurrentIndex sends no signal when the index stays the same,
  // for example from one "dye" entry to the next.
  ApplyTypeRule();
  UpdateLaser(0);
  UpdateLaser(1);
  SettingPanel->show();
}

void TChromoEditWin::ApplyTypeRule() {
  const bool pair = ChooseType->currentText() == QLatin1String(kTypeFRETPair);
  const TParamControls& c = Set(0).Controls;
  c.ExcLabel->setText(pair ? QStringLiteral("Donor Excitation:") : QStringLiteral("Excitation:"));
  c.EmLabel->setText(pair ? QStringLiteral("Donor Emission:") : QStringLiteral("Emission:"));
  c.LTLabel->setText(pair ? QStringLiteral("Donor Lifetime:") : QStringLiteral("Lifetime:"));
  AcceptorPanel->setVisible(pair);
  UpdateSuggestion();
}

// Refills one parameter box from the current entry and starts a fresh working copy in Save, with
// no laser chosen. Later edits of lasers, priorities and filters touch this copy until SaveClick
// writes it back.
void TChromoEditWin::UpdateLaser(int32_t S) {
  TParamSet& set = Set(S);
  const TParamControls& c = set.Controls;
  set.CurrentLaser = -1;
  // Clearing the list would otherwise send currentRowChanged and run LaserSelected on the working
  // copy of the entry shown before.
  c.LaserList->blockSignals(true);
  c.LaserList->clear();
  c.LaserList->blockSignals(false);
  c.FilterList->clear();
  c.LaserPanel->hide();
  if (FCurrentEntry && FCurrentEntry->GetParamCount() > S) {
    const TChromophoreParameter& p = FCurrentEntry->GetParam(S);
    // The entry holds metres and seconds: 4.88e-7 m is shown as 488 nm and 4e-9 s as 4 ns.
    c.Excitation->SetValue(double{p.ExcWL} * 1e9);
    c.Emission->SetValue(double{p.EmWL} * 1e9);
    c.LifeTime->SetValue(double{p.LifeTime} * 1e9);
    set.Save.Assign(p);
    c.LaserList->blockSignals(true);
    for (const TLaserFilterEntry& e : set.Save.SuiteableLaser) {
      auto* item = new QListWidgetItem(LaserText(e.LaserWL), c.LaserList);
      item->setData(kLaserWLRole, e.LaserWL);
    }
    c.LaserList->setCurrentRow(-1);
    c.LaserList->blockSignals(false);
  } else if (S == 1) {
    // A dye without an acceptor: an empty working copy; the acceptor edits keep their values.
    set.Save = TChromophoreParameter{};
  }
  UpdateSuggestion();
}

void TChromoEditWin::LaserSelected(int32_t S) {
  TParamSet& set = Set(S);
  const TParamControls& c = set.Controls;
  c.FilterList->clear();
  set.CurrentLaser = -1;
  QListWidgetItem* item = c.LaserList->currentItem();
  if (item != nullptr) {
    const int32_t wl = item->data(kLaserWLRole).toInt();
    // The laser is found by its wavelength, not its row, and the first match wins. AddLaserClick
    // keeps wavelengths unique by not offering those already listed.
    for (size_t i = 0; i < set.Save.SuiteableLaser.size(); ++i)
      if (set.Save.SuiteableLaser[i].LaserWL == wl) {
        set.CurrentLaser = static_cast<int32_t>(i);
        break;
      }
  }
  if (set.CurrentLaser < 0) {
    c.EmissionFilterLabel->setText(QStringLiteral("Emission Filter"));
    c.LaserPanel->hide();
    return;
  }
  const TLaserFilterEntry& laser = set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)];
  c.EmissionFilterLabel->setText(QStringLiteral("Emission Filter with Laser ") + LaserText(laser.LaserWL));
  // Showing the stored priority must not run the valueChanged handler, which is meant for input by
  // the user.
  c.LaserPrio->blockSignals(true);
  c.LaserPrio->setValue(laser.Priority);
  c.LaserPrio->blockSignals(false);
  FillFilterList(S);
  c.LaserPanel->show();
}

void TChromoEditWin::FillFilterList(int32_t S) {
  TParamSet& set = Set(S);
  set.Controls.FilterList->clear();
  if (set.CurrentLaser < 0) return;
  for (const std::string& name : set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)].FilterNames)
    set.Controls.FilterList->addItem(QString::fromStdString(name));
}

// Offers the installed lasers first, marked "[Available]", then the rest of the catalogue, leaving
// out wavelengths already listed or offered. With 488 installed and 488 and 560 in the catalogue,
// an empty list is offered "488 nm [Available]" and "560 nm". The vector wls runs parallel to
// texts, so the chosen row indexes both.
void TChromoEditWin::AddLaserClick(int32_t S) {
  TParamSet& set = Set(S);
  auto listed = [&set](int32_t wl) {
    return std::any_of(set.Save.SuiteableLaser.begin(), set.Save.SuiteableLaser.end(),
                       [wl](const TLaserFilterEntry& e) { return e.LaserWL == wl; });
  };
  QStringList texts;
  std::vector<int32_t> wls;
  auto offered = [&wls](int32_t wl) { return std::find(wls.begin(), wls.end(), wl) != wls.end(); };
  for (const TInstalledLaser& l : LaserList)
    if (!listed(l.NominalWL) && !offered(l.NominalWL)) {
      texts << LaserText(l.NominalWL) + QStringLiteral(" [Available]");
      wls.push_back(l.NominalWL);
    }
  for (int32_t wl : FInstrument.LaserCatalogue())
    if (!listed(wl) && !offered(wl)) {
      texts << LaserText(wl);
      wls.push_back(wl);
    }
  if (texts.isEmpty()) {
    Inform(this, QStringLiteral("No lasers to add."));
    return;
  }
  const int32_t chosen = PickFromList(this, QStringLiteral("Select Laser to add"), texts);
  if (chosen < 0) return;
  TLaserFilterEntry& added = set.Save.SuiteableLaser.emplace_back();
  added.LaserWL = wls[static_cast<size_t>(chosen)];
  auto* item = new QListWidgetItem(texts[chosen], set.Controls.LaserList);
  item->setData(kLaserWLRole, added.LaserWL);
  set.Controls.LaserList->setCurrentItem(item);
  LaserSelected(S);
}

void TChromoEditWin::RemoveLaserClick(int32_t S) {
  TParamSet& set = Set(S);
  QListWidgetItem* item = set.Controls.LaserList->currentItem();
  if (item == nullptr) return;
  const int32_t wl = item->data(kLaserWLRole).toInt();
  auto& lasers = set.Save.SuiteableLaser;
  const auto it = std::find_if(lasers.begin(), lasers.end(),
                               [wl](const TLaserFilterEntry& e) { return e.LaserWL == wl; });
  if (it == lasers.end()) return;
  if (!ConfirmRemoval(
          this, QStringLiteral("Remove laser entry ") + Quoted(item->text()) + QStringLiteral(" from list?")))
    return;
  lasers.erase(it);
  set.CurrentLaser = -1;
  // Deleting the current item makes the list pick a neighbour as current. With the signals blocked
  // and the row set to -1, no laser is chosen afterwards, and the closing LaserSelected call hides
  // the laser panel.
  set.Controls.LaserList->blockSignals(true);
  delete item;
  set.Controls.LaserList->setCurrentRow(-1);
  set.Controls.LaserList->blockSignals(false);
  LaserSelected(S);
}

// Appends the chosen filter's name to the selected laser in the working copy. Names are not
// checked for duplicates, so the same filter can be listed twice; RemoveFilterClick therefore goes
// by row and not by name.
void TChromoEditWin::AddFilterClick(int32_t S) {
  TParamSet& set = Set(S);
  if (set.CurrentLaser < 0 || set.Controls.LaserPanel->isHidden()) return;
  const std::vector<TEmissionFilterChoice> filters = FInstrument.Filters();
  if (filters.empty()) {
    Inform(this, QStringLiteral("No Filters to add."));
    return;
  }
  QStringList texts;
  for (const TEmissionFilterChoice& f : filters)
    texts << QString::fromStdString(f.Name) + (f.Mounted ? QStringLiteral(" [Available]") : QString());
  TLaserFilterEntry& laser = set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)];
  const int32_t chosen = PickFromList(
      this,
      QStringLiteral("Choose filter in front of detector to use with Laser ") + LaserText(laser.LaserWL),
      texts);
  if (chosen < 0) return;
  laser.FilterNames.push_back(filters[static_cast<size_t>(chosen)].Name);
  FillFilterList(S);
}

void TChromoEditWin::RemoveFilterClick(int32_t S) {
  TParamSet& set = Set(S);
  if (set.CurrentLaser < 0 || set.Controls.LaserPanel->isHidden()) return;
  const int32_t row = set.Controls.FilterList->currentRow();
  std::vector<std::string>& names =
      set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)].FilterNames;
  if (row < 0 || row >= static_cast<int32_t>(names.size())) return;
  if (!ConfirmRemoval(this, QStringLiteral("Remove filter entry ") +
                                Quoted(QString::fromStdString(names[static_cast<size_t>(row)])) +
                                QStringLiteral(" from list?")))
    return;
  names.erase(names.begin() + row);
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete set.Controls.FilterList->takeItem(row);
}

// Moves a filter name in the working copy and its row alike. To is the position after the move: in
// A B C D, moving 1 to 3 takes out B and inserts it at 3 of A C D, giving A C D B. MoveDye follows
// the same rule.
void TChromoEditWin::MoveFilter(int32_t S, int32_t From, int32_t To) {
  TParamSet& set = Set(S);
  if (set.CurrentLaser < 0) return;
  std::vector<std::string>& names =
      set.Save.SuiteableLaser[static_cast<size_t>(set.CurrentLaser)].FilterNames;
  const auto n = static_cast<int32_t>(names.size());
  if (From < 0 || From >= n || From == To) return;
  To = std::clamp(To, 0, n - 1);
  std::string name = std::move(names[static_cast<size_t>(From)]);
  names.erase(names.begin() + From);
  names.insert(names.begin() + To, std::move(name));
  QListWidget* list = set.Controls.FilterList;
  list->insertItem(To, list->takeItem(From));
  list->setCurrentRow(To);
}

void TChromoEditWin::MoveDye(int32_t From, int32_t To) {
  if (FChromophoreList == nullptr) return;
  auto& dyes = *FChromophoreList;
  const auto n = static_cast<int32_t>(dyes.size());
  if (From < 0 || From >= n) return;
  To = std::clamp(To, 0, n - 1);
  if (From == To) return;
  PChromophoreEntry dye = dyes[static_cast<size_t>(From)];
  dyes.erase(dyes.begin() + From);
  dyes.insert(dyes.begin() + To, dye);
  CListBox->insertItem(To, CListBox->takeItem(From));
  CListBox->setCurrentRow(To);
  // The order belongs to the list and not to an entry, so the move takes effect without Save.
  // FCurrentEntry is a pointer to the entry and stays right.
  FIsChanged = true;
}

// Bases the suggestion on the longer of the two lifetimes when the acceptor box is in use: 2 ns
// and 4 ns give the rate for 4 ns.
void TChromoEditWin::UpdateSuggestion() {
  double t = Set(0).Controls.LifeTime->Value();
  const double acceptor = Set(1).Controls.LifeTime->Value();
  // isHidden asks about the box itself. isVisible would also be false while the settings panel
  // around it is still hidden, as it is while SetCurrentEntry loads an entry.
  if (!AcceptorPanel->isHidden() && acceptor > t) t = acceptor;
  SuggRepRate->setText(SuggestedRepRateText(t));
}

void TChromoEditWin::AddChromoClick() {
  if (FChromophoreList == nullptr) return;
  auto dye = std::make_shared<TChromophoreEntry>();
  dye->FName = "New Fluorophore";
  dye->FShortName = "New";
  // The entry needs one parameter from the start, because SaveClick stores the wavelengths,
  // lifetime and lasers just for entries that have one.
  dye->AddParameter();
  FChromophoreList->push_back(dye);
  CListBox->addItem(QString::fromStdString(dye->FName));
  // Marks the dye as provisional: SaveClick lifts the mark, otherwise Execute removes the dye on
  // closing.
  NotSavedCE = dye;
  CListBox->setCurrentRow(CListBox->count() - 1);
  // Setting the current row does not load the panel, so the new entry is loaded here.
  SetCurrentEntry(dye);
  FIsChanged = true;
}

void TChromoEditWin::RemoveChromoClick() {
  if (FChromophoreList == nullptr) return;
  const int32_t row = CListBox->currentRow();
  if (row < 0 || row >= static_cast<int32_t>(FChromophoreList->size())) return;
  // This copy of the shared pointer keeps the entry alive past the erase, so that it can still be
  // compared with NotSavedCE.
  const PChromophoreEntry dye = (*FChromophoreList)[static_cast<size_t>(row)];
  if (!ConfirmRemoval(this, QStringLiteral("Remove fluorophore entry ") +
                                Quoted(QString::fromStdString(dye->FName)) + QStringLiteral(" from list?")))
    return;
  FChromophoreList->erase(FChromophoreList->begin() + row);
  if (NotSavedCE == dye) NotSavedCE = nullptr;
  UpdateListView();
  FIsChanged = true;
}

void TChromoEditWin::ApplyNames(TChromophoreEntry& Dye) const {
  Dye.FName = ChromophoreName->text().toStdString();
  Dye.FShortName = ShortName->text().toStdString();
  Dye.FAttribute = ChooseType->currentText().toStdString();
  Dye.FHideEntry = HideEntry->isChecked();
}

void TChromoEditWin::ApplyParam(TChromophoreEntry& Dye, int32_t S) const {
  const TParamSet& set = FSets[S == 0 ? 0 : 1];
  TChromophoreParameter& p = Dye.GetParam(S);
  // The working copy goes in first and the three edited numbers after it, so that nothing Assign
  // copies can replace what the user typed. The numbers go back to metres and seconds, 488 nm
  // becoming 4.88e-7.
  p.Assign(set.Save);
  p.ExcWL = static_cast<float>(set.Controls.Excitation->Value() * 1e-9);
  p.EmWL = static_cast<float>(set.Controls.Emission->Value() * 1e-9);
  p.LifeTime = static_cast<float>(set.Controls.LifeTime->Value() * 1e-9);
}

// Writes the panel into the entry in the list, replacing the entry object when the type now asks
// for the other class. It does nothing when no entry is loaded or the entry has left the list; an
// entry without parameters gets its names, type and hide flag only.
void TChromoEditWin::SaveClick() {
  const int32_t a = IndexOf(FCurrentEntry);
  if (a < 0) return;
  PChromophoreEntry dye = FCurrentEntry;
  ApplyNames(*dye);
  // Execute removes the entry NotSavedCE points to, so a saved dye has to be released from it.
  if (dye == NotSavedCE) NotSavedCE = nullptr;
  if (dye->GetParamCount() > 0) {
    ApplyParam(*dye, 0);
    const bool pair = ChooseType->currentText() == QLatin1String(kTypeFRETPair);
    if (pair != dye->IsFRETPair()) {
      // The type decides the entry's class: a new entry of the other class takes its place.
      PChromophoreEntry other = pair ? PChromophoreEntry(std::make_shared<TFRETPairEntry>())
                                     : std::make_shared<TChromophoreEntry>();
      ApplyNames(*other);
      // The replacement takes over the names, type, hide flag and parameter 0. A pair gets its
      // second parameter here, which is filled from the acceptor box below.
      other->AddParameter();
      if (pair) other->AddParameter();
      ApplyParam(*other, 0);
      (*FChromophoreList)[static_cast<size_t>(a)] = other;
      dye = other;
    }
    if (pair) {
      while (dye->GetParamCount() < 2) dye->AddParameter();
      // A pair ends with at least two parameters, the second taken from the acceptor box. In the
      // other branch everything after the first parameter is removed, so a pair turned into a dye
      // loses its acceptor data.
      ApplyParam(*dye, 1);
    } else {
      while (dye->GetParamCount() > 1) dye->RemoveParameter(dye->GetParamCount() - 1);
    }
  }
  dye->ClearColor();
  // After a change of class the old object is no longer in the list, and IndexOf would not find it
  // on the next save.
  FCurrentEntry = dye;
  CListBox->item(a)->setText(QString::fromStdString(dye->FName));
  FIsChanged = true;
  CListBox->setCurrentRow(-1);
  CListBox->clearSelection();
  SettingPanel->hide();
}

void TChromoEditWin::RevertClick() {
  // Reloads the stored entry, which discards the edits and working copies. The temporary copy
  // keeps the argument independent of FCurrentEntry, which SetCurrentEntry assigns while reading
  // its reference parameter.
  SetCurrentEntry(PChromophoreEntry(FCurrentEntry));
}

// Delete in the dye list acts like the "-" button, with the same confirmation, and the key goes no
// further. Other events take the dialog's normal path.
bool TChromoEditWin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == CListBox && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    RemoveChromoClick();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace vsk
