/*
 * Builds the viewer's window and joins the document, the view and the controls. Loading, the live
 * timer and filter changes all end in UpdateView, which copies the controls into the settings,
 * lets FView pick up messages and resets the list model. The row of a source in FIDsToShow is its
 * index in the document, so rows are added only through OnSourceAdded and cleared before each
 * load. FFilling is set while code changes check marks, so that the itemChanged handler does not
 * refresh the view for them.
 */
#include "tools/quillot/gui/LogMainWin.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace vsk::quillot {

// The shown lines of the view as a list model: one row per line, its message's level as data.
class TLogListModel : public QAbstractListModel {
 public:
  TLogListModel(const TLogView& view, QObject* parent) : QAbstractListModel(parent), FView(view) {}
  int rowCount(const QModelIndex& parent) const override {
    // A list has no children, so only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(FView.Lines().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // FView may already have been emptied or refilled while the list still holds rows from before
    // the next Reset.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= FView.Lines().size()) return {};
    // Built each time the list asks, so no text is stored for lines out of sight.
    if (role == Qt::DisplayRole) return FView.LineText(static_cast<size_t>(index.row()));
    if (role == Qt::UserRole) return FView.LineMsg(static_cast<size_t>(index.row())).Level;
    return {};
  }
  // To be called after each change of the view's lines. A model reset also drops the current row
  // and the selection, so callers that want them set them again afterwards.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  const TLogView& FView;
};

namespace {

// Draws a line on its level's colour in black, the search hit in red.
class TLineDelegate : public QStyledItemDelegate {
 public:
  TLineDelegate(const TLogView& view, QObject* parent) : QStyledItemDelegate(parent), FView(view) {}
  // Draws everything itself without the base class, so the selection shows only through the darker
  // level colour.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    p->fillRect(option.rect, LevelColor(index.data(Qt::UserRole).toInt(), selected));
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect r = option.rect;
    // The baseline that centres the text: a row 20 high with ascent 11 and descent 3 has it 14
    // below the top.
    const int y = r.top() + (r.height() + option.fontMetrics.ascent() - option.fontMetrics.descent()) / 2;
    p->setFont(option.font);
    if (index.row() == FView.FindIndex && FView.FindPosX > 0) {
      // FindPosX is 1-based. For position 5 and length 3, characters 0 to 3 are black, 4 to 6 red
      // and the rest black.
      const int before = FView.FindPosX - 1;
      const QString a = text.left(before), hit = text.mid(before, FView.FindPosY), rest = text.mid(before + FView.FindPosY);
      int x = r.left();
      p->setPen(Qt::black);
      p->drawText(x, y, a);
      x += option.fontMetrics.horizontalAdvance(a);
      p->setPen(Qt::red);
      p->drawText(x, y, hit);
      x += option.fontMetrics.horizontalAdvance(hit);
      p->setPen(Qt::black);
      p->drawText(x, y, rest);
    } else {
      p->setPen(Qt::black);
      p->drawText(r.left(), y, text);
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // The size does not depend on the row, as setUniformItemSizes on the list requires.
    return QSize(100, option.fontMetrics.height() + 2);
  }

 private:
  const TLogView& FView;
};

QListWidget* CheckList(const QStringList& items, QWidget* parent) {
  auto* list = new QListWidget(parent);
  for (const QString& s : items) {
    auto* item = new QListWidgetItem(s, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  // Makes the list emit customContextMenuRequested, to which the window ties its selection menu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

}  // namespace

// The find dialog: the text, match case, the direction and "Find Next".
class TFindDialog : public QDialog {
 public:
  explicit TFindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Find");
    auto* grid = new QVBoxLayout(this);
    Text = new QLineEdit(this);
    MatchCase = new QCheckBox("Match case", this);
    Up = new QRadioButton("Up", this);
    Down = new QRadioButton("Down", this);
    Down->setChecked(true);
    auto* find = new QPushButton("Find Next", this);
    // Enter in the text field then starts the search.
    find->setDefault(true);
    grid->addWidget(Text);
    auto* row = new QHBoxLayout;
    row->addWidget(MatchCase);
    row->addWidget(Up);
    row->addWidget(Down);
    row->addWidget(find);
    grid->addLayout(row);
    // The dialog does no searching of its own; the window sets OnFind and reads the fields when it
    // is called.
    connect(find, &QPushButton::clicked, this, [this] {
      if (OnFind) OnFind();
    });
  }
  QLineEdit* Text;
  QCheckBox* MatchCase;
  QRadioButton* Up;
  QRadioButton* Down;
  std::function<void()> OnFind;
};

TLFWMainWin::TLFWMainWin(QWidget* Parent) : QWidget(Parent) {
  setWindowTitle("DVDC Log File Watch");
  resize(864, 506);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  setAcceptDrops(true);
  // Cancelling gives no value and a text that is no number gives 0; TLogDocument::LoadLogFile
  // loads the whole file for both, since only a positive answer skips lines.
  AskLastLines = [this](size_t lines) -> std::optional<int64_t> {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, "Long file detected number of lines: " + QString::number(lines),
                                                 "Only load last xxx lines?", QLineEdit::Normal, "10000", &ok);
    if (!ok) return std::nullopt;
    bool number = false;
    const qlonglong n = answer.trimmed().toLongLong(&number);
    return number ? n : 0;
  };
  ShowMessage = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };

  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FLoadButton = new QPushButton("Load Log", this);
  FLogFilePath = new QLabel("<no file loaded>", this);
  top->addWidget(FLoadButton);
  top->addWidget(FLogFilePath, 1);
  outer->addLayout(top);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);
  auto* left = new QWidget(this);
  left->setFixedWidth(185);
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  FIsLive = new QCheckBox("Live", left);
  FAutoScroll = new QCheckBox("Auto Scroll", left);
  FIDsToShow = CheckList({}, left);
  FLimitLines = new QCheckBox("Limit Lines", left);
  FLineLimit = new QSpinBox(left);
  // The full range of int, so that any stored limit is shown unchanged; TLogView takes a negative
  // one as 0.
  FLineLimit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  FLineLimit->setValue(10000);
  FMaxLines = new QLineEdit(left);
  FMaxLines->setReadOnly(true);
  FLevelToShow = CheckList({"Error", "Warning", "Info", "Debug"}, left);
  FColumnsToShow = CheckList({"Time", "Thread Number", "ID", "Message"}, left);
  for (QListWidget* l : {FLevelToShow, FColumnsToShow}) l->setFixedHeight(4 * 17 + 6);
  leftColumn->addWidget(FIsLive);
  leftColumn->addWidget(FAutoScroll);
  leftColumn->addWidget(FIDsToShow, 1);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(FLimitLines);
  limitRow->addWidget(FLineLimit);
  leftColumn->addLayout(limitRow);
  auto* totalRow = new QHBoxLayout;
  totalRow->addWidget(new QLabel("Total Lines", left));
  totalRow->addWidget(FMaxLines);
  leftColumn->addLayout(totalRow);
  leftColumn->addWidget(FLevelToShow);
  leftColumn->addWidget(FColumnsToShow);
  body->addWidget(left);
  auto* main = new QVBoxLayout;
  FMainView = new QListView(this);
  FModel = new TLogListModel(FView, this);
  FMainView->setModel(FModel);
  FMainView->setItemDelegate(new TLineDelegate(FView, FMainView));
  // Lets the list measure one row for all, which matters with very many lines.
  FMainView->setUniformItemSizes(true);
  FMainView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A right click on the list offers the actions added to it, so addAction below serves both the
  // menu and the shortcuts.
  FMainView->setContextMenuPolicy(Qt::ActionsContextMenu);
  // A fixed-width font, because LineText lines up the thread and ID columns with blanks.
  QFont mono("DejaVu Sans Mono");
  mono.setPixelSize(11);
  FMainView->setFont(mono);
  FPG = new QProgressBar(this);
  FPG->setValue(0);
  main->addWidget(FMainView, 1);
  main->addWidget(FPG);
  body->addLayout(main, 1);

  auto addAction = [this](const QString& text, const QKeySequence& key, auto handler) {
    auto* a = new QAction(text, FMainView);
    a->setShortcut(key);
    // The keys work wherever the focus is in this window, also in the lists on the left.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, handler);
    FMainView->addAction(a);
  };
  FFindDialog = new TFindDialog(this);
  FFindDialog->OnFind = [this] {
    // The dialog's button passes a new search, so it starts from the first or last line; going on
    // from a hit is the work of F3.
    FindNext(FFindDialog->Text->text(), FFindDialog->MatchCase->isChecked(), FFindDialog->Down->isChecked(), true);
  };
  addAction("Find", QKeySequence("Ctrl+F"), [this] {
    // Makes F3 start a new search too, in case it is used before the dialog's button.
    FNewSearch = true;
    FFindDialog->show();
  });
  addAction("Find Next", QKeySequence(Qt::Key_F3), &TLFWMainWin::FindNext1Click);
  addAction("Copy All", QKeySequence("Ctrl+C"), &TLFWMainWin::CopyAllClick);
  addAction("Copy Selected", QKeySequence("Ctrl+Shift+C"), &TLFWMainWin::CopySelectedClick);

  connect(FLoadButton, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "Load Log", {}, "Log Files (*.log *.dvlog);;All Files (*)",
                                                      nullptr, QFileDialog::ReadOnly);
    if (!file.isEmpty()) LoadLogFile(file);
  });
  for (QListWidget* list : {FIDsToShow, FLevelToShow, FColumnsToShow}) {
    // itemChanged comes for changes made by code as well as for clicks, hence the test of
    // FFilling.
    connect(list, &QListWidget::itemChanged, this, [this] {
      if (!FFilling) IDsToShowClickCheck();
    });
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
      QMenu menu;
      QAction* all = menu.addAction("Select All");
      QAction* none = menu.addAction("Deselect All");
      menu.addSeparator();
      QAction* toggle = menu.addAction("Toggle Selection");
      // Null when the menu is closed without a choice, which becomes action -1 and changes
      // nothing.
      QAction* chosen = menu.exec(list->mapToGlobal(at));
      ListMenuAction(list, chosen == all ? 0 : chosen == none ? 1 : chosen == toggle ? 2 : -1);
    });
  }
  // `clicked` comes only from the user, so setChecked in LoadSettings does not start a refresh
  // through this box.
  connect(FLimitLines, &QCheckBox::clicked, this, &TLFWMainWin::IDsToShowClickCheck);
  connect(FIsLive, &QCheckBox::toggled, this, &TLFWMainWin::IsLiveClick);
  connect(FAutoScroll, &QCheckBox::toggled, this, [this](bool on) { FSettings.AutoScroll = on; });
  FTimer1.setInterval(100);
  connect(&FTimer1, &QTimer::timeout, this, &TLFWMainWin::Timer1Timer);
  // Set before any file can be loaded, so that no source misses its row in the list.
  FDoc.OnSourceAdded = [this](int32_t index) { AddSourceLine(index); };

  // All levels, the time and message columns, until the settings say otherwise.
  FFilling = true;
  for (int i = 0; i < 4; ++i) {
    FLevelToShow->item(i)->setCheckState(Qt::Checked);
    FColumnsToShow->item(i)->setCheckState(FSettings.ShowColumn[i] ? Qt::Checked : Qt::Unchecked);
  }
  FFilling = false;
}

// A window that was never shown has not read the settings, and saving would replace the user's
// values with the defaults.
TLFWMainWin::~TLFWMainWin() {
  if (FShown) SaveSettings();
}

// Show events come again whenever the window is hidden and shown; FShown keeps the settings and
// the command-line file to the first one.
void TLFWMainWin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  // Before the load, because AddSourceLine takes each source's first check mark from the saved
  // list.
  LoadSettings();
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) LoadLogFile(args[1]);
}

void TLFWMainWin::LoadSettings() {
  LoadViewSettings(FSettings);
  // Without this the first changed check mark would lead to SettingsFromControls, which would
  // overwrite the loaded settings with those of controls not yet set.
  FFilling = true;
  FAutoScroll->setChecked(FSettings.AutoScroll);
  FLimitLines->setChecked(FSettings.LimitLines);
  FLineLimit->setValue(FSettings.LineLimit);
  for (int i = 0; i < 4; ++i) {
    FLevelToShow->item(i)->setCheckState(FSettings.ShowLevel[i] ? Qt::Checked : Qt::Unchecked);
    FColumnsToShow->item(i)->setCheckState(FSettings.ShowColumn[i] ? Qt::Checked : Qt::Unchecked);
  }
  FFilling = false;
  FIsLive->setChecked(FSettings.Live);
  // setChecked signals only a change; this call brings the timer in line when the box already had
  // the right state.
  IsLiveClick();
}

void TLFWMainWin::SaveSettings() {
  SettingsFromControls();
  std::vector<std::string> checked;
  // Row and source share the index, so the identifier comes from the document and not from the
  // row's label.
  for (int i = 0; i < FIDsToShow->count() && static_cast<size_t>(i) < FDoc.Sources().size(); ++i)
    if (FIDsToShow->item(i)->checkState() == Qt::Checked) checked.push_back(FDoc.Sources()[i].ID);
  SaveViewSettings(FSettings, checked);
}

// The controls hold the current state; this copies it to FSettings and FView. It has to run before
// the view filters, or the old choice would be used.
void TLFWMainWin::SettingsFromControls() {
  FSettings.Live = FIsLive->isChecked();
  FSettings.AutoScroll = FAutoScroll->isChecked();
  FSettings.LimitLines = FLimitLines->isChecked();
  FSettings.LineLimit = FLineLimit->value();
  for (int i = 0; i < 4; ++i) {
    FSettings.ShowLevel[i] = FLevelToShow->item(i)->checkState() == Qt::Checked;
    FSettings.ShowColumn[i] = FColumnsToShow->item(i)->checkState() == Qt::Checked;
  }
  FView.Settings = FSettings;
  // One entry per row, so a source added since the last call gets its place here.
  FView.SourceChecked.assign(static_cast<size_t>(FIDsToShow->count()), false);
  for (int i = 0; i < FIDsToShow->count(); ++i)
    FView.SourceChecked[static_cast<size_t>(i)] = FIDsToShow->item(i)->checkState() == Qt::Checked;
}

void TLFWMainWin::AddSourceLine(int32_t index) {
  const TLogSource& s = FDoc.Sources()[static_cast<size_t>(index)];
  const QString id = QString::fromStdString(s.ID);
  // Without a saved list every source starts checked; with one, only the sources named in it do.
  bool checked = !FSettings.HasVisIDs;
  // Case does not matter here although the document tells sources apart by case: a saved "cam"
  // checks both "cam" and "CAM".
  for (const std::string& d : FSettings.DefaultVisIDs)
    if (QString::fromStdString(d).compare(id, Qt::CaseInsensitive) == 0) checked = true;
  // The earlier value is put back at the end, so a caller that is itself filling stays protected.
  const bool filling = FFilling;
  FFilling = true;
  auto* item = new QListWidgetItem(QString::fromStdString(s.Desc) + "(" + id + ")", FIDsToShow);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  FFilling = filling;
}

void TLFWMainWin::LoadLogFile(const QString& Path) {
  FFilling = true;
  // The load adds a row for each source it meets, starting from index 0; rows left from the
  // previous file would shift that match.
  FIDsToShow->clear();
  FFilling = false;
  // The lines are indices into the old messages. They go before the load, which empties the
  // messages and may open the question about long files, during which the list can be repainted.
  FView.Clear();
  FModel->Reset();
  std::string error;
  const TLoadResult result = FDoc.LoadLogFile(Path.toStdString(), AskLastLines, &error);
  // The document and the list are already empty at this point, so a failed load does not bring the
  // previous file back.
  if (result != lrLoaded) {
    FLogFilePath->setText({});
    FMaxLines->setText("0");
    if (ShowMessage) ShowMessage(QString::fromStdString(error));
    return;
  }
  FLogFilePath->setText(QString::fromStdString(FDoc.Caption()));
  UpdateView(std::nullopt);
}

int64_t TLFWMainWin::CurrentLine() const {
  const QModelIndex current = FMainView->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TLFWMainWin::SetCurrentLine(int64_t line) {
  // Also takes the -1 that LineOfMessage gives for a message not shown, and leaves the current
  // line alone.
  if (line < 0 || line >= FModel->rowCount({})) return;
  FMainView->setCurrentIndex(FModel->index(static_cast<int>(line)));
}

// `keep` is the index of a message and not of a line, because filtering gives the lines new
// numbers. Auto scroll takes precedence over it.
void TLFWMainWin::UpdateView(std::optional<uint32_t> keep) {
  SettingsFromControls();
  // Counts the messages of the document, including those the filters hide.
  FMaxLines->setText(QString::number(FDoc.Messages().size()));
  const bool added = FView.UpdateView();
  FModel->Reset();
  if (!added) return;
  if (FAutoScroll->isChecked()) {
    const int last = FModel->rowCount({}) - 1;
    // The list allows several selected rows, so the old selection is cleared before the newest
    // line is selected.
    FMainView->clearSelection();
    SetCurrentLine(last);
    FMainView->selectionModel()->select(FModel->index(last), QItemSelectionModel::Select);
    FMainView->scrollToBottom();
  } else if (keep) {
    SetCurrentLine(FView.LineOfMessage(*keep));
  }
}

// Filters the whole document again after a changed choice and tries to stay on the current
// message. It is not kept in live mode when auto scroll is on or when the current line is the
// first.
void TLFWMainWin::IDsToShowClickCheck() {
  std::optional<uint32_t> keep;
  const int64_t current = CurrentLine();
  if (current >= 0 && static_cast<size_t>(current) < FView.Lines().size() &&
      (!FIsLive->isChecked() || (!FAutoScroll->isChecked() && current != 0)))
    keep = FView.Lines()[static_cast<size_t>(current)];
  // Sets the view back to the first message; UpdateView alone would apply the new choice only to
  // messages still to come. `keep` has to be read before this empties the lines.
  FView.Clear();
  UpdateView(keep);
}

void TLFWMainWin::IsLiveClick() {
  if (FIsLive->isChecked())
    FTimer1.start();
  else
    FTimer1.stop();
}

void TLFWMainWin::Timer1Timer() {
  // Stopped during the read, so the next 100 ms count from its end and a long read is not followed
  // at once by another.
  FTimer1.stop();
  ReadNewLines();
  if (FIsLive->isChecked()) FTimer1.start();
}

void TLFWMainWin::ReadNewLines() {
  if (!FDoc.IsOpen()) return;
  const int64_t got = FDoc.ReadNewLines();
  if (got < 0) {
    // After a reset the lines point at messages that are gone. The source rows stay, as the
    // document keeps its sources.
    FView.Clear();
    FLogFilePath->setText(QString::fromStdString(FDoc.Caption()));
  }
  // With nothing new the model is not reset, so the user's selection outlasts the idle ticks of
  // the timer.
  if (got != 0) UpdateView(std::nullopt);
}

void TLFWMainWin::FindNext(const QString& Text, bool MatchCase, bool Down, bool NewSearch) {
  const int64_t hit = FView.Find(Text, MatchCase, Down, NewSearch, CurrentLine());
  // The next F3 goes on from here instead of starting over.
  FNewSearch = false;
  if (hit >= 0) {
    FMainView->clearSelection();
    SetCurrentLine(hit);
    FMainView->selectionModel()->select(FModel->index(static_cast<int>(hit)), QItemSelectionModel::Select);
    // The model does not signal a moved hit, so the repaint removes the old red mark and draws the
    // new one.
    FMainView->viewport()->update();
    if (FFindDialog->isVisible()) {
      FFindDialog->hide();
      activateWindow();  // F3 goes on from the list
    }
    return;
  }
  if (ShowMessage)
    ShowMessage(NewSearch ? "Could not find \"" + Text + "\" in Log."
                          : "There are no further occurences of \"" + Text + "\" in Log.");
  // After a miss the current line goes to the end where the direction starts, so the next F3
  // begins there again. In an empty list SetCurrentLine ignores both values.
  SetCurrentLine(Down ? 0 : FModel->rowCount({}) - 1);
  FMainView->viewport()->update();
}

// Without a text to search for, F3 opens the dialog instead.
void TLFWMainWin::FindNext1Click() {
  if (FFindDialog->Text->text().isEmpty()) {
    FNewSearch = true;
    FFindDialog->show();
    return;
  }
  FindNext(FFindDialog->Text->text(), FFindDialog->MatchCase->isChecked(), FFindDialog->Down->isChecked(), FNewSearch);
}

void TLFWMainWin::CopyAllClick() {
  QString all;
  // Every line gets its CR LF, the last one too, whereas CopySelectedClick puts them only between
  // lines.
  for (size_t i = 0; i < FView.Lines().size(); ++i) all += FView.LineText(i) + "\r\n";
  QGuiApplication::clipboard()->setText(all);
}

void TLFWMainWin::CopySelectedClick() {
  QModelIndexList rows = FMainView->selectionModel()->selectedRows();
  // The selection is not bound to come in row order; sorting restores the order of the log.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& r : rows) lines << FView.LineText(static_cast<size_t>(r.row()));
  QGuiApplication::clipboard()->setText(lines.join("\r\n"));
}

// Action 0 checks all, 1 unchecks all, 2 inverts each item and a negative one does nothing.
void TLFWMainWin::ListMenuAction(QListWidget* list, int action) {
  if (action < 0) return;
  // Holds back the refresh for each item, so that the one call at the end filters the document
  // once.
  FFilling = true;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool on = action == 0 ? true : action == 1 ? false : item->checkState() != Qt::Checked;
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  FFilling = false;
  IDsToShowClickCheck();
}

void TLFWMainWin::dragEnterEvent(QDragEnterEvent* event) {
  // Without accepting here, Qt would not deliver the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TLFWMainWin::dropEvent(QDropEvent* event) {
  DropFiles(event->mimeData()->urls());
  event->acceptProposedAction();
}

// Each matching file replaces the one before, so of a.log, b.txt and c.dvlog the last stays shown.
// A URL that is not a local file gives an empty path and is passed over.
void TLFWMainWin::DropFiles(const QList<QUrl>& Files) {
  for (const QUrl& url : Files) {
    const QString file = url.toLocalFile();
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == "log" || suffix == "dvlog") LoadLogFile(file);
  }
}

}  // namespace vsk::quillot
