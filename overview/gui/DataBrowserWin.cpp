/*
 * Runs the data browser window: a folder tree beside three pages, the items of a folder (0), the
 * search (1) and a workspace's overview (2). The tree is the one source of the current folder:
 * history, path box, double clicks and overview selection all go through SetShellPath, and the
 * tree's change event then loads the items. Loader and search threads report through FQueue, which
 * is drained on the window's own thread. List rows point to TFolderEntry objects the window owns,
 * so threads are stopped and rows removed before those objects go.
 */
#include "overview/gui/DataBrowserWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "foundation/FileManager.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/HardwareUnit.h"
#include "overview/OverviewLog.h"
#include "overview/gui/FieldSelectorWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewPanel.h"
#include "overview/gui/RatingView.h"
#include "overview/gui/SearchParamFrame.h"

namespace vsk {

namespace fs = std::filesystem;

// A hook for the program around the browser; while it is empty, a start request from the overview
// does nothing.
std::function<void(overview::TObjectEntry*)> OnStartAnalysis;

namespace {

// Keeps the row's TFolderEntry as a plain pointer. The row does not own it, so the entry must live
// as long as the row.
constexpr int kEntryRole = Qt::UserRole + 1;
// Holds a tree item's full path. Qt::UserRole itself is taken by Populate() as the mark of an item
// already read.
constexpr int kPathRole = Qt::UserRole + 2;

TSettingsManager* GOldPathStore = nullptr;
uint64_t OldPathHandle = kNoSetting;

// "/a/b//" becomes "/a/b", while "/" stays because one character is kept.
std::string TrimDelimiter(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

std::string ParentOf(const std::string& Path) {
  // Trimmed first, since the parent of "/a/b/" would otherwise be "/a/b" and not "/a".
  return fs::path(TrimDelimiter(Path)).parent_path().string();
}

bool IsFolder(const std::string& Path) {
  // With an error code the check answers false for an unreadable or missing path instead of
  // throwing.
  std::error_code ec;
  return !Path.empty() && fs::is_directory(Path, ec);
}

bool HasOverviewFile(const std::string& Folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(Folder) / std::string(kOverviewFileName), ec);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string TimeText(double Time) {
  const TDateTimeParts t = DecodeDateTime(Time);
  // Year first and zero padded, so that the list's text sort puts the times in order as well.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return text;
}

// Compares without regard to ASCII case and answers -1, 0 or 1.
int CompareText(const QString& a, const QString& b) {
  const std::string x = LowerAscii(a.toStdString()), y = LowerAscii(b.toStdString());
  return x < y ? -1 : x > y ? 1 : 0;
}

// Pads (or trims) a row's cells after the caption to `Count` sub-items with ".".
void SizeSubItems(QStandardItemModel& Model, int Row, int Count) {
  // Count leaves out the caption: a Count of 2 fills columns 1 and 2. Columns a model gains hold
  // null items until they are set here, and callers write to them straight afterwards.
  if (Model.columnCount() < Count + 1) Model.setColumnCount(Count + 1);
  for (int c = 1; c <= Count; ++c)
    if (Model.item(Row, c) == nullptr) Model.setItem(Row, c, new QStandardItem(QStringLiteral(".")));
  // takeItem() passes the ownership to the caller, hence the delete.
  for (int c = Count + 1; c < Model.columnCount(); ++c) delete Model.takeItem(Row, c);
}

// The stars of the rating column; the rating's own text is not drawn.
class TRatingDelegate : public QStyledItemDelegate {
 public:
  TRatingDelegate(QObject* Parent, TRatingView* Stars) : QStyledItemDelegate(Parent), FStars(Stars) {}
  void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyleOptionViewItem o(Option);
    initStyleOption(&o, Index);
    // With the text cleared the style still paints background and selection, but not the number.
    o.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, P, o.widget);
    bool ok = false;
    const int rating = Index.data().toString().toInt(&ok);
    // An empty or "." cell does not parse as a number and gets no stars, as does a rating of 0.
    if (!ok || rating <= 0) return;
    const QRect r = Option.rect.adjusted(1, 1, -1, -1);
    const QColor ground = Option.palette.color(QPalette::Base);
    P->fillRect(r, ground);
    // One view serves every row, so it has to take this row's rating right before it is drawn.
    FStars->SetRating(rating);
    FStars->DrawRatingToCanvas(*P, r, ground);
  }

 private:
  TRatingView* FStars;
};

}  // namespace

std::vector<TShowOverViewWin*>& BrowserWinList() {
  // Plain pointers: a window enters itself in its constructor and leaves in closeEvent and again
  // in its destructor, where erasing what is gone does nothing.
  static std::vector<TShowOverViewWin*> list;
  return list;
}

std::vector<std::string>& OldPathList() {
  static std::vector<std::string> list;
  return list;
}

void LoadOldPathList(TSettingsManager* Store) {
  // The store is kept by pointer for AddNewPathToRemember, so it must outlive the browser's use of
  // it.
  GOldPathStore = Store != nullptr ? Store : GUISettings();
  if (GOldPathStore == nullptr) return;
  // A store registers a setting once; a second manager on the same store reads the same one.
  OldPathHandle = GOldPathStore->GetSettingsHandle("General", "OldWSPathes");
  if (OldPathHandle == kNoSetting)
    OldPathHandle = GOldPathStore->RegisterString("General", "OldWSPathes", "");
  const std::string text = GOldPathStore->GetString(OldPathHandle, "");
  OldPathList().clear();
  size_t start = 0;
  // Splits the text at line feeds and drops a carriage return and empty lines: "a\r\nb\n" gives
  // "a" and "b". The loop ends because start moves past the text's size after the last piece.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) OldPathList().push_back(line);
    start = end + 1;
  }
}

void AddNewPathToRemember(const std::string& Folder) {
  const std::string f = TrimDelimiter(Folder);
  if (f.empty()) return;
  auto& list = OldPathList();
  const std::string lower = LowerAscii(f);
  // A folder already known in another case is removed first, so it moves to the front in its
  // newest spelling and is not listed twice.
  std::erase_if(list, [&](const std::string& s) { return LowerAscii(s) == lower; });
  list.insert(list.begin(), f);
  // Open windows are refreshed even when there is no store to save to.
  for (TShowOverViewWin* w : BrowserWinList()) w->UpdateOldPathList();
  if (GOldPathStore != nullptr && OldPathHandle != kNoSetting) {
    std::string text;
    for (const std::string& s : list) text += s + "\n";
    GOldPathStore->SetString(OldPathHandle, text);
  }
}

TShowOverViewWin* StartShowOverview(const std::string& Folder) {
  if (!IsFolder(Folder)) return nullptr;
  const std::string want = LowerAscii(TrimDelimiter(Folder));
  // FPath is set by LoadOverView, so a window that has only browsed folders is not taken for one
  // that shows this workspace.
  for (TShowOverViewWin* w : BrowserWinList())
    if (!w->FPath.empty() && LowerAscii(TrimDelimiter(w->FPath)) == want) {
      w->show();
      w->raise();
      w->activateWindow();
      return w;
    }
  // The window deletes itself on closing; the returned pointer is good only until then.
  auto* w = new TShowOverViewWin;
  w->LoadOverView(TrimDelimiter(Folder), "");
  w->show();
  return w;
}

TShowOverViewWin* StartNewLoader(const std::string& Path) {
  const std::string path = TrimDelimiter(Path);
  auto* w = new TShowOverViewWin;
  w->show();
  std::error_code ec;
  // Anything but a regular file is treated as a folder to browse, and SetShellPath ignores it if
  // it is none.
  if (!fs::is_regular_file(path, ec)) {
    w->SetShellPath(path);
  } else if (fs::path(path).filename() == std::string(kOverviewFileName)) {
    w->SetShellPath(ParentOf(path));
  } else {
    // A file lies in its measurement's folder, and that in the workspace: "/ws/M1/data" gives
    // "/ws/M1" and "/ws". The overview opens on "M1" if "/ws" has an overview file, otherwise
    // "/ws" is browsed.
    const std::string measurement = ParentOf(path);
    const std::string workspace = ParentOf(measurement);
    if (HasOverviewFile(workspace))
      w->LoadOverView(workspace, fs::path(measurement).filename().string());
    else
      w->SetShellPath(workspace);
  }
  return w;
}

// --- folder tree ------------------------------------------------------------------------------

TFolderTree::TFolderTree(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FTree = new QTreeWidget(this);
  FTree->setHeaderHidden(true);
  FTree->setIndentation(20);
  // Names stay whole: the column is as wide as its longest name, and the tree scrolls sideways.
  FTree->header()->setStretchLastSection(false);
  FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(FTree);
  // The user's own folder first, the whole machine below it.
  const QString home = QDir::cleanPath(QDir::homePath());
  if (!home.isEmpty() && home != QStringLiteral("/") && IsFolder(home.toStdString())) {
    auto* own = new QTreeWidgetItem(FTree, {QStringLiteral("Home")});
    own->setData(0, kPathRole, home);
    own->setToolTip(0, home);
    // Shows the expand arrow although no child exists yet; the children are read on expanding.
    own->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  auto* root = new QTreeWidgetItem(FTree, {QStringLiteral("Computer")});
  root->setData(0, kPathRole, QStringLiteral("/"));
  root->setToolTip(0, QStringLiteral("/"));
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { Populate(i); });
  // Fires for the user's choice and for SetPath alike, which is what makes both load the folder's
  // items.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    if (OnChange) OnChange();
  });
  connect(FTree, &QTreeWidget::itemClicked, this, [this] {
    if (OnClick) OnClick();
  });
}

void TFolderTree::Populate(QTreeWidgetItem* Item) {
  // An item is read once. The mark is set before reading, so a folder that cannot be read is not
  // tried again either.
  if (Item->data(0, Qt::UserRole).toBool()) return;
  Item->setData(0, Qt::UserRole, true);
  const std::string path = Item->data(0, kPathRole).toString().toStdString();
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // An error code of its own, so that one unreadable item does not end the loop, which stops on
    // ec.
    std::error_code kind;
    // Hidden folders stay hidden, as a file manager shows the tree.
    const std::string name = it->path().filename().string();
    if (!name.starts_with('.') && it->is_directory(kind)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    auto* child = new QTreeWidgetItem(Item, {Q(n)});
    child->setData(0, kPathRole, Q((fs::path(path) / n).string()));
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // The arrow was shown on trust; with no subfolder found it goes.
  if (names.empty()) Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* TFolderTree::ChildNamed(QTreeWidgetItem* Item, const QString& Name) {
  // The children must be read before the search, or the name would be added now and once more on a
  // later expanding. A hidden folder, which Populate leaves out, is also added below when a path
  // leads through it.
  Populate(Item);
  for (int i = 0; i < Item->childCount(); ++i)
    if (Item->child(i)->text(0) == Name) return Item->child(i);
  // A folder made since the item was read.
  auto* child = new QTreeWidgetItem(Item, {Name});
  child->setData(
      0, kPathRole,
      Q((fs::path(Item->data(0, kPathRole).toString().toStdString()) / Name.toStdString()).string()));
  child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return child;
}

std::string TFolderTree::Path() const {
  const QTreeWidgetItem* i = FTree->currentItem();
  return i ? i->data(0, kPathRole).toString().toStdString() : std::string();
}

bool TFolderTree::SetPath(const std::string& Folder) {
  if (!IsFolder(Folder)) return false;
  // Resolves "." and ".." by text alone, so the parts can be followed one by one from a top-level
  // item.
  const fs::path p = fs::path(Folder).lexically_normal();
  if (!p.is_absolute()) return false;
  // Below the first top-level folder that holds it: the user's own folder, else the machine's.
  QTreeWidgetItem* item = nullptr;
  fs::path rest;
  for (int i = 0; i < FTree->topLevelItemCount() && item == nullptr; ++i) {
    const fs::path top = fs::path(FTree->topLevelItem(i)->data(0, kPathRole).toString().toStdString());
    const fs::path relative = p.lexically_relative(top);
    // A relative path that starts with ".." lies outside this item. With Home at "/home/u",
    // "/opt/x" is passed on to "/", while "/home/u/data/ws" leaves the parts "data" and "ws".
    if (relative.empty() || *relative.begin() == "..") continue;
    item = FTree->topLevelItem(i);
    rest = relative;
  }
  if (item == nullptr) return false;
  for (const fs::path& part : rest) {
    // The top-level folder itself has the relative path ".", which leads to no child.
    if (part.empty() || part == ".") continue;
    item = ChildNamed(item, Q(part.string()));
  }
  for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
  // Fires OnChange if the item is not the current one already, and through it the window loads the
  // folder before SetPath returns.
  FTree->setCurrentItem(item);
  FTree->scrollToItem(item);
  return true;
}

// --- item lists -------------------------------------------------------------------------------

TBrowserList::TBrowserList(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FModel = new QStandardItemModel(this);
  FStack = new QStackedWidget(this);
  layout->addWidget(FStack);
  FIcons = new QListView(FStack);
  FIcons->setModel(FModel);
  FIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FIcons->setResizeMode(QListView::Adjust);
  FIcons->setWrapping(true);
  FIcons->setContextMenuPolicy(Qt::CustomContextMenu);
  FReport = new QTreeView(FStack);
  FReport->setModel(FModel);
  // Both views share one selection, so it survives a change of style and CurrentRow() need ask
  // only one of them. It has to follow setModel(), which gives a view a new selection model.
  FReport->setSelectionModel(FIcons->selectionModel());
  FReport->setRootIsDecorated(false);
  FReport->setUniformRowHeights(true);
  FReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FReport->setSelectionBehavior(QAbstractItemView::SelectRows);
  FReport->setIconSize(QSize(32, 32));
  FReport->setContextMenuPolicy(Qt::CustomContextMenu);
  FReport->header()->setSectionsClickable(true);
  FReport->header()->setStretchLastSection(false);
  FStack->addWidget(FIcons);
  FStack->addWidget(FReport);
  for (QAbstractItemView* v : std::initializer_list<QAbstractItemView*>{FIcons, FReport}) {
    connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
      if (OnDblClick) OnDblClick(i.row());
    });
    connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
      // The request's position is relative to the view's viewport, not to the widget, so it is
      // mapped from there.
      if (OnContextMenu) OnContextMenu(v->viewport()->mapToGlobal(p));
    });
  }
  connect(FReport->header(), &QHeaderView::sectionClicked, this, [this](int c) {
    if (OnColumnClick) OnColumnClick(c);
  });
  SetStyle(lsIcon);
}

void TBrowserList::SetStyle(TStyle Style) {
  FStyle = Style;
  // The report is a view of its own; the other three styles are settings of the one icon view.
  if (Style == lsReport) {
    FStack->setCurrentWidget(FReport);
    return;
  }
  FStack->setCurrentWidget(FIcons);
  FIcons->setViewMode(Style == lsList ? QListView::ListMode : QListView::IconMode);
  FIcons->setFlow(Style == lsList ? QListView::TopToBottom : QListView::LeftToRight);
  FIcons->setIconSize(Style == lsIcon ? QSize(128, 128) : QSize(32, 32));
  // An empty size switches the fixed grid off, so small icons and lists take the room their text
  // needs.
  FIcons->setGridSize(Style == lsIcon ? QSize(150, 160) : QSize());
  FIcons->setMovement(QListView::Static);
}

QWidget* TBrowserList::CurrentView() const {
  return FStyle == lsReport ? static_cast<QWidget*>(FReport) : FIcons;
}

int TBrowserList::CurrentRow() const {
  const QModelIndex i = FIcons->selectionModel()->currentIndex();
  // -1 stands for no current row, and EntryOfRow() turns it into null.
  return i.isValid() ? i.row() : -1;
}

void TBrowserList::SelectRow(int Row) {
  const QModelIndex i = FModel->index(Row, 0);
  FIcons->selectionModel()->setCurrentIndex(i,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FIcons->scrollTo(i);
}

TFolderEntry* TBrowserList::EntryOfRow(int Row) const {
  const QStandardItem* i = Row >= 0 ? FModel->item(Row, 0) : nullptr;
  return i ? static_cast<TFolderEntry*>(i->data(kEntryRole).value<void*>()) : nullptr;
}

void TBrowserList::Sort(int Column, bool Forward) {
  // The rows are taken out whole and put back in order. The items stay the same objects, so an
  // entry's FListViewEntry remains valid, but its row number changes.
  std::vector<QList<QStandardItem*>> rows;
  while (FModel->rowCount() > 0) rows.push_back(FModel->takeRow(0));
  // Stable, so rows equal in this column keep the order of the sort before. A missing cell counts
  // as empty text.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
                     const auto text = [&](const QList<QStandardItem*>& r) {
                       return Column < r.size() && r[Column] ? r[Column]->text() : QString();
                     };
                     const int c = CompareText(text(a), text(b));
                     return Forward ? c < 0 : c > 0;
                   });
  for (auto& r : rows) FModel->appendRow(r);
}

// --- the window -------------------------------------------------------------------------------

TShowOverViewWin::TShowOverViewWin(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  // Closing destroys the window, so closeEvent and then the destructor run one after the other for
  // a closed window.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("OverView"));
  // The window's own size where the screen has room for it; a smaller screen shows it maximized,
  // so that the map's entry lists at its right edge stay within reach.
  resize(1904, 861);
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect screen = s->availableGeometry();
    // Asked before the resize below, which would make a window too large for the screen look as if
    // it fitted.
    const bool tooLarge = screen.width() < width() || screen.height() < height();
    resize(size().boundedTo(screen.size()));
    move(screen.center() - rect().center());
    // After the move and resize, which end a maximized state.
    if (tooLarge) setWindowState(windowState() | Qt::WindowMaximized);
  }
  // The worker threads' calls are carried out by Drain(). The queued call brings it to the
  // window's thread, where widgets may be touched, and Qt drops it if the window is destroyed
  // first.
  FQueue.OnPending = [this] {
    QMetaObject::invokeMethod(
        this, [this] { FQueue.Drain(); }, Qt::QueuedConnection);
  };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);
  BackButton = new QPushButton(QStringLiteral("\u25c0"), this);
  SetControlHint(BackButton, "Navigate back in history|DATABROWSER_Back@@MAIN");
  ForwardButton = new QPushButton(QStringLiteral("\u25b6"), this);
  SetControlHint(ForwardButton, "Navigate forward in history|DATABROWSER_Forward@@MAIN");
  ForwardButton->setEnabled(false);
  ParentButton = new QPushButton(QStringLiteral("\u25b2"), this);
  SetControlHint(ParentButton, "Go to the parent folder|DATABROWSER_Parent@@MAIN");
  ChooseBasePath = new QComboBox(this);
  ChooseBasePath->setEditable(true);
  // Typed text does not enter the list; its items come from OldPathList() alone.
  ChooseBasePath->setInsertPolicy(QComboBox::NoInsert);
  ChooseBasePath->setCompleter(nullptr);
  ChooseBasePath->setMaxVisibleItems(15);
  ChooseBasePath->setMinimumWidth(600);
  // The filter catches Enter in the line edit, see eventFilter.
  ChooseBasePath->lineEdit()->installEventFilter(this);
  SetControlHint(ChooseBasePath, "The current path and last used measurement folders|DATABROWSER_Path@@MAIN");
  // The order must match TBrowserList::TStyle, because the index chosen is cast to it.
  const QStringList styles = {QStringLiteral("Icon"), QStringLiteral("List"), QStringLiteral("Report"),
                              QStringLiteral("SmallIcons")};
  ListStyle = new QComboBox(this);
  ListStyle->addItems(styles);
  SetControlHint(ListStyle, "Choose style of entry list|DATABROWSER_Style@@MAIN");
  SearchListStyle = new QComboBox(this);
  SearchListStyle->addItems(styles);
  // Index 2 is "Report", the style the result list is given below.
  SearchListStyle->setCurrentIndex(2);
  SetControlHint(SearchListStyle, "Choose style of entry list|DATABROWSER_Style@@MAIN");
  SearchListStyle->hide();
  Config = new QPushButton(QStringLiteral("Config"), this);
  SetControlHint(Config,
                 "Configure which additional columns are visible in report style|DATABROWSER_Config@@MAIN");
  Config->hide();
  ShowSearchBar = new QToolButton(this);
  ShowSearchBar->setText(QStringLiteral("Search"));
  ShowSearchBar->setCheckable(true);
  SetControlHint(ShowSearchBar, "Show search side bar|DATABROWSER_SearchBar@@MAIN");
  for (QWidget* w : std::initializer_list<QWidget*>{BackButton, ForwardButton, ParentButton, ChooseBasePath,
                                                    ListStyle, SearchListStyle, Config, ShowSearchBar})
    top->addWidget(w);
  top->addStretch(1);

  Splitter1 = new QSplitter(this);
  layout->addWidget(Splitter1, 1);
  TreePanel = new QWidget(Splitter1);
  SetControlHint(TreePanel, "A directory treeview to select directories|DATABROWSER_ShellTree@@MAIN");
  auto* treeLayout = new QVBoxLayout(TreePanel);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  ShellTree = new TFolderTree(TreePanel);
  treeLayout->addWidget(ShellTree);
  IconPageControl = new QStackedWidget(Splitter1);
  Splitter1->setSizes({289, 1904 - 289});
  // The tree keeps its width when the window is smaller: the items' side gives the room.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  // Page 0: the items.
  Contents = new TBrowserList(IconPageControl);
  SetControlHint(Contents, "List of items found in this directory|DATABROWSER_MainList@@MAIN");
  Contents->Model()->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Creation Time"), QStringLiteral("Rating")});
  Contents->ReportView()->header()->resizeSection(0, 621);
  Contents->ReportView()->header()->resizeSection(1, 200);
  Contents->ReportView()->header()->resizeSection(2, 140);
  Contents->ReportView()->setAlternatingRowColors(false);
  IconPageControl->addWidget(Contents);

  // Page 1: the search.
  auto* searchPage = new QWidget(IconPageControl);
  auto* searchLayout = new QHBoxLayout(searchPage);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  SearchResult = new TBrowserList(searchPage);
  SetControlHint(SearchResult, "List of found entries|DATABROWSER_SearchResults@@MAIN");
  SearchResult->Model()->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder")});
  SearchResult->ReportView()->header()->resizeSection(0, 200);
  SearchResult->SetStyle(TBrowserList::lsReport);
  searchLayout->addWidget(SearchResult, 1);
  MainSearchPanel = new QWidget(searchPage);
  MainSearchPanel->setFixedWidth(340);
  auto* panel = new QVBoxLayout(MainSearchPanel);
  panel->addWidget(new QLabel(QStringLiteral("Search Parameter:"), MainSearchPanel));
  auto* buttons = new QHBoxLayout;
  Search = new QPushButton(QStringLiteral("Search"), MainSearchPanel);
  SetControlHint(
      Search, "Start search at the given path with the parameter underneath|DATABROWSER_StartSearch@@MAIN");
  AI = new QProgressBar(MainSearchPanel);
  // An idle bar; SearchClick sets the range to 0, 0, which Qt shows as a busy bar without an end.
  AI->setRange(0, 1);
  AI->setTextVisible(false);
  AI->setFixedWidth(80);
  buttons->addWidget(Search);
  buttons->addWidget(AI);
  buttons->addStretch(1);
  panel->addLayout(buttons);
  ParamScroll = new QScrollArea(MainSearchPanel);
  ParamScroll->setWidgetResizable(true);
  auto* rows = new QWidget(ParamScroll);
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(10);
  // This stretch stays the last item and pushes the parameter rows up; AddNewSearchParam inserts
  // in front of it.
  rowsLayout->addStretch(1);
  ParamScroll->setWidget(rows);
  SetControlHint(ParamScroll,
                 "List of parameter to search for, all paramters are \"and\" combined "
                 "|DATABROWSER_SearchParameter@@MAIN");
  panel->addWidget(ParamScroll, 1);
  SearchWhere = new QLabel(MainSearchPanel);
  SearchWhere->setMinimumHeight(22);
  panel->addWidget(SearchWhere);
  searchLayout->addWidget(MainSearchPanel);
  IconPageControl->addWidget(searchPage);

  // Page 2: a workspace's overview.
  auto* overviewTab = new QWidget(IconPageControl);
  auto* overviewLayout = new QVBoxLayout(overviewTab);
  overviewLayout->setContentsMargins(0, 0, 0, 0);
  Overview = new TOverviewPanel(overviewTab);
  overviewLayout->addWidget(Overview);
  IconPageControl->addWidget(overviewTab);
  Overview->OnAnalysisStart = [this](overview::TObjectEntry* o) { StartAnalysisEvent(o); };
  Overview->OnActiveEntryChanged = [this](TOverviewPanel*) { ActiveOverviewEntryChanged(); };

  // Never shown: TRatingDelegate uses it to draw the stars of the rating column.
  Rating = new TRatingView(nullptr);
  Rating->setParent(this);
  Rating->hide();
  Rating->SetReadOnly(true);
  Contents->ReportView()->setItemDelegateForColumn(2, new TRatingDelegate(this, Rating));

  ContentsMenu = new QMenu(this);
  connect(ContentsMenu->addAction(QStringLiteral("Parent")), &QAction::triggered, this,
          [this] { ParentButtonClick(); });
  connect(ContentsMenu->addAction(QStringLiteral("Open in Overview")), &QAction::triggered, this,
          [this] { OpeninOverview2Click(); });
  connect(ContentsMenu->addAction(QStringLiteral("Open in Explorer")), &QAction::triggered, this,
          [this] { OpeninExplorer2Click(); });
  SearchMenu = new QMenu(this);
  connect(SearchMenu->addAction(QStringLiteral("Open in Overview")), &QAction::triggered, this,
          [this] { SearchResultDblClick(); });
  connect(SearchMenu->addAction(QStringLiteral("Open in Browser")), &QAction::triggered, this,
          [this] { OpeninBrowser1Click(); });
  connect(SearchMenu->addAction(QStringLiteral("Open in Explorer")), &QAction::triggered, this,
          [this] { OpeninExplorer1Click(); });

  FHistory.OnPosChange = [this] { HistoryChange(); };
  // Called once by hand to give both buttons the state of the empty history.
  HistoryChange();
  ShellTree->OnChange = [this] { ShellTreeChange(); };
  ShellTree->OnClick = [this] { ShellTreeClick(); };
  Contents->OnDblClick = [this](int) { ContentsDblClick(); };
  Contents->OnContextMenu = [this](QPoint p) { ContentsMenu->popup(p); };
  Contents->OnColumnClick = [this](int c) { ContentsColumnClick(c); };
  SearchResult->OnDblClick = [this](int) { SearchResultDblClick(); };
  SearchResult->OnContextMenu = [this](QPoint p) { SearchMenu->popup(p); };
  SearchResult->OnColumnClick = [this](int c) { SearchResultColumnClick(c); };
  connect(BackButton, &QPushButton::clicked, this, [this] { BackButtonClick(); });
  connect(ForwardButton, &QPushButton::clicked, this, [this] { ForwardButtonClick(); });
  connect(ParentButton, &QPushButton::clicked, this, [this] { ParentButtonClick(); });
  connect(ChooseBasePath, &QComboBox::activated, this, [this] { ChooseBasePathClick(); });
  connect(ShowSearchBar, &QToolButton::clicked, this, [this] { ShowSearchBarClick(); });
  connect(ListStyle, &QComboBox::activated, this, [this] { ListStyleClick(); });
  connect(SearchListStyle, &QComboBox::activated, this, [this] { SearchListStyleClick(); });
  connect(Config, &QPushButton::clicked, this, [this] { ConfigClick(); });
  connect(Search, &QPushButton::clicked, this, [this] { SearchClick(); });

  // The search starts with one row; EnableParamChanged adds the others as they are needed.
  AddNewSearchParam();
  BrowserWinList().push_back(this);
  ShowPage(0);
}

TShowOverViewWin::~TShowOverViewWin() {
  // Taken off the list first. The threads are then stopped and joined while the members their
  // callbacks use still exist.
  std::erase(BrowserWinList(), this);
  StopSearch();
  CancelLoaders();
  ReapSearchThreads();
}

void TShowOverViewWin::closeEvent(QCloseEvent* Event) {
  // Keeps a "Search done" message that is already queued from opening over a closing window.
  FClosing = true;
  // Only asks the loaders to end; the destructor waits for them.
  for (auto& t : LoaderThreads) t->Terminate();
  StopSearch();
  // StartShowOverview must not bring back a window on its way out.
  std::erase(BrowserWinList(), this);
  Event->accept();
}

void TShowOverViewWin::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  UpdateOldPathList();
}

bool TShowOverViewWin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ChooseBasePath->lineEdit() && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ChooseBasePathKeyDown(key);
      // Enter is used up here, so the combo box does not act on it a second time through its
      // activated signal.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

int TShowOverViewWin::PageIndex() const {
  return IconPageControl->currentIndex();
}

void TShowOverViewWin::ShowPage(int Page) {
  IconPageControl->setCurrentIndex(Page);
  // The title names another folder on page 2 than on the others, so it is renewed with each change
  // of page.
  UpdateCaption();
}

void TShowOverViewWin::UpdateCaption() {
  if (PageIndex() == 2)
    setWindowTitle(Q("Overview [" + TrimDelimiter(Overview->BaseFolder) + "]"));
  else if (ShellTree->Path().empty())
    setWindowTitle(QStringLiteral("Data browser"));  // no folder chosen yet
  else
    setWindowTitle(Q("Data browser [" + ShellTree->Path() + "]"));
}

void TShowOverViewWin::HistoryChange() {
  BackButton->setEnabled(FHistory.HasPrevious());
  ForwardButton->setEnabled(FHistory.HasNext());
}

void TShowOverViewWin::CancelLoaders() {
  // All are told to end before the first wait, so they finish side by side instead of one after
  // the other.
  for (auto& t : LoaderThreads) t->Terminate();
  // Waiting runs the threads' pending calls; their items are still alive.
  for (auto& t : LoaderThreads) t->WaitFor();
  LoaderThreads.clear();
}

void TShowOverViewWin::LoadFolderinBrowser(const std::string& Folder) {
  // Reloading the folder on show would throw away its entries and pictures for nothing.
  if (Folder == FBrowserFolder) return;
  // DoNotAddToList holds for one load: the history buttons and the overview's selection set it,
  // and it is cleared right after use.
  if (!DoNotAddToList) FHistory.AddToList(Folder);
  DoNotAddToList = false;
  ChooseBasePath->setEditText(Q(Folder));
  // The loaders hold plain pointers to the entries, so they must have ended before FFolderEntries
  // is cleared.
  CancelLoaders();
  AddInfoList.Clear();
  VMRImages.clear();
  // Rows go before the entries they point to.
  Contents->Model()->removeRows(0, Contents->Model()->rowCount());
  FFolderEntries.clear();
  FBrowserFolder = Folder;

  std::error_code ec;
  for (fs::directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Files are not listed, only folders; NewFolderEntry finds out what kind each is.
    if (!it->is_directory(kind)) continue;
    FFolderEntries.push_back(NewFolderEntry(Folder, it->path().filename().string()));
  }
  QStandardItemModel& model = *Contents->Model();
  Contents->setUpdatesEnabled(false);
  for (auto& e : FFolderEntries) {
    const char* suffix = e->EntryType == etOverview ? "[Overview]"
                         : e->EntryType == etFolder ? "[Folder]"
                                                    : "";
    auto* item = new QStandardItem(Q(e->FShortName + suffix));
    item->setData(QVariant::fromValue<void*>(e.get()), kEntryRole);
    e->FListViewEntry = item;
    model.appendRow(item);
  }
  Contents->setUpdatesEnabled(true);

  // Splits the entries into runs, one per thread: shares of 3 and 2 give entries 0 to 2 and 3 to
  // 4. The shares must not add up to more than the number of entries, as next is not checked.
  std::vector<int32_t> shares = LoadThreadShares(int32_t(FFolderEntries.size()));
  size_t next = 0;
  for (int32_t n : shares) {
    auto t = std::make_unique<TLoadEntriesThread>(FQueue);
    t->OnImagesDone = [this](TLoadEntriesThread* s) { ImagesFinished(s); };
    t->OnFinished = [this](TLoadEntriesThread* s) { ThreadFinished(s); };
    for (int32_t i = 0; i < n; ++i) t->ToInspect.push_back(FFolderEntries[next++].get());
    // Started only after the callbacks and ToInspect are in place, since the thread works from
    // them.
    t->Start();
    LoaderThreads.push_back(std::move(t));
  }
  UpdateCaption();
}

void TShowOverViewWin::ImagesFinished(TLoadEntriesThread* Sender) {
  for (TFolderEntry* e : Sender->ToInspect) {
    // Pixmaps belong to the GUI thread, so the loaders deliver plain images and the icon is put
    // together here.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(e->FIcon));
    icon.addPixmap(QPixmap::fromImage(e->FSmallIcon));
    // The index is the icon's place in VMRImages, taken before the push: the first entry gets 0.
    e->FIconIndex = int32_t(VMRImages.size());
    VMRImages.push_back(icon);
    // The pictures live on in the image list only.
    e->FIcon = QImage();
    e->FSmallIcon = QImage();
    if (e->FListViewEntry) e->FListViewEntry->setIcon(VMRImages[size_t(e->FIconIndex)]);
  }
  Contents->CurrentView()->update();
}

void TShowOverViewWin::ThreadFinished(TLoadEntriesThread* Sender) {
  QStandardItemModel& model = *Contents->Model();
  for (TFolderEntry* e : Sender->ToInspect) {
    if (!e->FListViewEntry) continue;
    // Asked for now and not remembered, because a sort may have moved the item since the thread
    // started.
    const int row = e->FListViewEntry->row();
    // The time and rating, and a "." in every value column chosen before.
    SizeSubItems(model, row, std::max(2, model.columnCount() - 1));
    model.item(row, 1)->setText(Q(TimeText(e->FTime)));
    model.item(row, 2)->setText(QString::number(e->FRating));
  }
  // Collects the value names found in this folder; ConfigClick offers them as columns.
  for (const std::string& n : Sender->AddInfo.Names()) AddInfoList.Add(n);
  Contents->CurrentView()->update();
}

void TShowOverViewWin::SetShellPath(const std::string& Folder) {
  const std::string f = TrimDelimiter(Folder);
  // In both cases no change event follows: the tree is there already or refuses the path. The flag
  // meant for that load is cleared here, or it would keep the next folder out of the history.
  if (ShellTree->Path() == f || !ShellTree->SetPath(f)) DoNotAddToList = false;
}

void TShowOverViewWin::ShellTreeChange() {
  LoadFolderinBrowser(ShellTree->Path());
}

void TShowOverViewWin::ShellTreeClick() {
  // A click in the tree leaves the overview for the search or the items, whichever the search
  // button's state calls for.
  if (PageIndex() == 2) ShowSearchBarClick();
}

void TShowOverViewWin::BackButtonClick() {
  // From the overview, Back only returns to the browser; the history does not move.
  if (PageIndex() == 2) {
    ShellTreeClick();
    return;
  }
  const std::string f = FHistory.GoPrevious();
  if (f.empty()) return;
  // Set before the move, or going back would itself be entered in the history. ForwardButtonClick
  // does the same.
  DoNotAddToList = true;
  SetShellPath(f);
}

void TShowOverViewWin::ForwardButtonClick() {
  const std::string f = FHistory.GoNext();
  if (f.empty()) return;
  if (PageIndex() == 2) ShowSearchBarClick();
  DoNotAddToList = true;
  SetShellPath(f);
}

void TShowOverViewWin::ParentButtonClick() {
  if (PageIndex() == 2) ShowPage(0);
  const std::string path = ShellTree->Path();
  // The root has no parent, and without a chosen folder there is nothing to go up from.
  if (!path.empty() && path != "/") SetShellPath(ParentOf(path));
}

void TShowOverViewWin::ChooseBasePathClick() {
  if (PageIndex() == 2) ShowSearchBarClick();
  SetShellPath(ChooseBasePath->currentText().toStdString());
}

void TShowOverViewWin::ChooseBasePathKeyDown(int Key) {
  if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return;
  const std::string text = ChooseBasePath->currentText().toStdString();
  if (IsFolder(text)) {
    ChooseBasePathClick();
  } else {
    // Text that names no folder is replaced by the path in force.
    ChooseBasePath->setEditText(Q(ShellTree->Path()));
  }
}

void TShowOverViewWin::UpdateOldPathList() {
  ChooseBasePath->clear();
  for (const std::string& s : OldPathList()) ChooseBasePath->addItem(Q(s));
  // Clearing and filling the box changes its edit text, so the current path is written back.
  ChooseBasePath->setEditText(Q(ShellTree->Path()));
}

void TShowOverViewWin::ActiveOverviewEntryChanged() {
  // Selections made while another page is up, as during LoadOverView, do not move the tree.
  if (PageIndex() != 2) return;
  const int32_t i = Overview->GetItemIndex();
  overview::TMeasEntry* m = i >= 0 ? Overview->GetMeasEntry(i) : nullptr;
  if (m == nullptr) return;
  // Following the selection in the map is no step of the user's through folders, so it stays out
  // of the history.
  DoNotAddToList = true;
  // The entry's own folder where it knows it: an entry with a catalog keeps that folder in
  // `BaseFolder` as well, where the workspace's would be expected.
  SetShellPath(!m->Path().empty() ? m->Path() : TrimDelimiter(m->BaseFolder) + "/" + m->Name());
}

void TShowOverViewWin::StartAnalysisEvent(overview::TObjectEntry* Sender) {
  if (OnStartAnalysis) OnStartAnalysis(Sender);
}

void TShowOverViewWin::ShowSearchBarClick() {
  // Goes by the button's state and does not toggle it: a caller that wants the items back unchecks
  // the button first.
  if (ShowSearchBar->isChecked()) {
    ShowPage(1);
    SearchListStyle->show();
    ListStyle->hide();
    Config->hide();
    // The rows take up the parameters available now, each time the search is shown.
    for (TSearchParamFrame* row : SearchParamList) row->SetAvailParams();
  } else {
    ShowPage(0);
    SearchListStyle->hide();
    ListStyle->show();
    // Extra columns exist in the report alone, so the button that chooses them shows with it.
    Config->setVisible(Contents->Style() == TBrowserList::lsReport);
  }
}

void TShowOverViewWin::ListStyleClick() {
  // A combo box without a selection answers -1, which becomes the first style.
  Contents->SetStyle(TBrowserList::TStyle(std::max(0, ListStyle->currentIndex())));
  Config->setVisible(Contents->Style() == TBrowserList::lsReport && PageIndex() == 0);
}

void TShowOverViewWin::SearchListStyleClick() {
  SearchResult->SetStyle(TBrowserList::TStyle(std::max(0, SearchListStyle->currentIndex())));
}

namespace {

void ColumnClick(TBrowserList& List, int Column, int32_t& SortColumn, bool& Forward) {
  QHeaderView* header = List.ReportView()->header();
  // A second click on a column turns the order round; another column keeps the direction in force.
  // Column and direction come by reference, so the two lists remember theirs apart.
  if (Column == SortColumn)
    Forward = !Forward;
  else
    SortColumn = Column;
  header->setSortIndicatorShown(true);
  header->setSortIndicator(SortColumn, Forward ? Qt::AscendingOrder : Qt::DescendingOrder);
  // The sort empties and refills the model; without this the list would repaint in between.
  List.setUpdatesEnabled(false);
  List.Sort(SortColumn, Forward);
  List.setUpdatesEnabled(true);
}

}  // namespace

void TShowOverViewWin::ContentsColumnClick(int Column) {
  ColumnClick(*Contents, Column, ColumnToSort, ForwardSort);
}

void TShowOverViewWin::SearchResultColumnClick(int Column) {
  ColumnClick(*SearchResult, Column, SearchColumnToSort, SearchForwardSort);
}

void TShowOverViewWin::ConfigClick() {
  {
    TFieldSelectorWin selector(this);
    // Offers the names in AddInfoList and leaves the chosen ones in AddedInfoList, from which the
    // columns are rebuilt below.
    selector.ShowMe(AddInfoList, AddedInfoList);
  }
  QStandardItemModel& model = *Contents->Model();
  Contents->setUpdatesEnabled(false);
  // Columns 0 to 2 are fixed, the former choice after them goes. Two chosen names then give 5
  // columns, with the values in 3 and 4.
  if (model.columnCount() > 3) model.removeColumns(3, model.columnCount() - 3);
  const int values = AddedInfoList.Count();
  model.setColumnCount(3 + values);
  for (int i = 0; i < values; ++i) {
    model.setHorizontalHeaderItem(3 + i, new QStandardItem(Q(AddedInfoList.Names()[size_t(i)])));
    Contents->ReportView()->header()->resizeSection(3 + i, 140);
  }
  for (int row = 0; row < model.rowCount(); ++row) {
    // Makes a cell in each new column, as the loop below sets the text of items that must exist.
    SizeSubItems(model, row, 2 + values);
    const TFolderEntry* e = Contents->EntryOfRow(row);
    if (e == nullptr) continue;
    for (int i = 0; i < values; ++i) {
      const std::string& name = AddedInfoList.Names()[size_t(i)];
      std::string text = ".";
      // "Type" is no stored value: it is read from the entry's kind. Other names are looked up in
      // the entry, and "." stays where it has none.
      if (name == "Type") {
        text = e->EntryType == etOverview      ? "Overview"
               : e->EntryType == etMeasurement ? "Measurement"
               : e->EntryType == etVMRFile     ? "VMRFile"
                                               : "Folder";
      } else if (const TDeviceEntry* d = e->GetDevEntryByName(name)) {
        text = d->Value;
      }
      model.item(row, 3 + i)->setText(Q(text));
    }
  }
  Contents->setUpdatesEnabled(true);
}

TFolderEntry* TShowOverViewWin::CurrentItem() const {
  return Contents->EntryOfRow(Contents->CurrentRow());
}

TFolderEntry* TShowOverViewWin::CurrentHit() const {
  return SearchResult->EntryOfRow(SearchResult->CurrentRow());
}

void TShowOverViewWin::ContentsDblClick() {
  TFolderEntry* e = CurrentItem();
  if (e == nullptr) return;
  // Any other kind of folder is entered.
  if (e->EntryType != etMeasurement) {
    SetShellPath(e->FPathName);
    return;
  }
  // Copies, because opening the overview moves the tree, and the reload that follows destroys the
  // entries, e among them.
  const std::string workspace = ParentOf(e->FPathName);
  const std::string name = e->FShortName;
  setCursor(Qt::WaitCursor);
  // No second double click can come in while the overview loads; the window is enabled again on
  // both answers.
  setEnabled(false);
  bool open = HasOverviewFile(workspace);
  if (!open) {
    TPromptRequest ask;
    ask.Type = mtConfirmation;
    ask.Text = QStringLiteral(
        "It seems this measurement is not situated in an Overview folder, should I create one?");
    ask.Buttons = mbYes | mbNo;
    ask.DefaultButton = mbYes;
    ask.Parent = this;
    // "No" leaves the browser as it was. "Yes" is the default.
    open = Prompt(ask) == ModalResultOf(mbYes);
  }
  if (open) LoadOverView(workspace, name);
  setEnabled(true);
  unsetCursor();
}

void TShowOverViewWin::OpeninOverview2Click() {
  TFolderEntry* e = CurrentItem();
  if (e == nullptr) return;
  if (e->EntryType == etMeasurement) {
    const std::string workspace = ParentOf(e->FPathName);
    // Unlike the double click, the menu does not ask: without an overview file nothing happens.
    if (HasOverviewFile(workspace)) LoadOverView(workspace, e->FShortName);
  } else if (e->EntryType == etOverview && HasOverviewFile(e->FPathName)) {
    LoadOverView(TrimDelimiter(e->FPathName), "");
  }
}

void TShowOverViewWin::SearchResultDblClick() {
  TFolderEntry* e = CurrentHit();
  if (e == nullptr) return;
  // A hit is taken as a measurement folder, so its parent is the workspace to open.
  const std::string workspace = ParentOf(e->FPathName);
  if (HasOverviewFile(workspace)) LoadOverView(workspace, e->FShortName);
}

void TShowOverViewWin::OpeninBrowser1Click() {
  TFolderEntry* e = CurrentHit();
  if (e == nullptr) return;
  const std::string workspace = ParentOf(e->FPathName);
  if (!HasOverviewFile(workspace)) return;
  // Loads the workspace's rows before it returns, so they can be searched below. The hit belongs
  // to SearchRec and is not touched by that load.
  SetShellPath(workspace);
  // Unchecked first, since ShowSearchBarClick goes by this state and then shows the items.
  ShowSearchBar->setChecked(false);
  ShowSearchBarClick();
  QStandardItemModel& model = *Contents->Model();
  // Compares with the whole caption. Workspaces and plain folders carry "[Overview]" or "[Folder]"
  // after their name, so they do not match the bare name.
  for (int row = 0; row < model.rowCount(); ++row)
    if (model.item(row, 0)->text() == Q(e->FShortName)) {
      Contents->SelectRow(row);
      Contents->CurrentView()->setFocus();
      break;
    }
}

void TShowOverViewWin::ShowInExplorer(const TFolderEntry* Entry) {
  if (Entry != nullptr) ShowFolderInFileManager(TrimDelimiter(Entry->FPathName));
}

void TShowOverViewWin::OpeninExplorer1Click() {
  ShowInExplorer(CurrentHit());
}

void TShowOverViewWin::OpeninExplorer2Click() {
  ShowInExplorer(CurrentItem());
}

void TShowOverViewWin::LoadOverView(const std::string& Workspace, const std::string& MeasName) {
  const std::string ws = TrimDelimiter(Workspace);
  FPath = ws;
  // Remembers the folder above the workspace: for "/data/ws" the path box offers "/data".
  AddNewPathToRemember(ParentOf(ws));
  SetShellPath(ws);
  // The panel's folder ends with a delimiter: its files are named by appending to it.
  if (Overview->BaseFolder != ws + "/") {
    Overview->BaseFolder = ws + "/";
    Overview->LoadFromHD();
    // An overview without entries, as with a missing file, is filled from the subfolders that hold
    // a catalog file.
    if (Overview->GetMeasEntryCount() == 0) {
      std::error_code ec;
      for (fs::directory_iterator it(ws, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && fs::is_regular_file(it->path() / std::string(kCatalogFileName), kind))
          Overview->CheckNewMeasurement(it->path().filename().string());
      }
    }
  }
  // Starts with nothing selected and the whole map in view, whatever the last use left.
  Overview->SetItemIndex(-1);
  Overview->Map().SetViewRect(Overview->Map().MaxRect());
  if (!MeasName.empty()) {
    // A measurement the overview does not list yet is taken in by its folder name before it is
    // selected.
    if (Overview->IndexByName(MeasName) < 0) Overview->CheckNewMeasurement(MeasName);
    Overview->SetItemIndex(Overview->IndexByName(MeasName));
  }
  // Puts the style boxes back to those of the items, but also shows page 0 and perhaps the Config
  // button. Hiding Config and showing page 2 must therefore come after it.
  if (ShowSearchBar->isChecked()) {
    ShowSearchBar->setChecked(false);
    ShowSearchBarClick();
  }
  Config->hide();
  ShowPage(2);
  // The selection above may have been passed over because another page was up, so the tree is
  // brought to the entry now.
  ActiveOverviewEntryChanged();
}

// --- the search -------------------------------------------------------------------------------

void TShowOverViewWin::AddNewSearchParam() {
  auto* rows = ParamScroll->widget();
  auto* layout = static_cast<QVBoxLayout*>(rows->layout());
  auto* row = new TSearchParamFrame(rows);
  row->setObjectName(QStringLiteral("SPF_%1").arg(SearchParamList.size() + 1));
  row->setFixedHeight(39);
  row->OnEnableChange = [this](TSearchParamFrame* s) { EnableParamChanged(s); };
  // In front of the closing stretch, which is the layout's last item.
  layout->insertWidget(layout->count() - 1, row);
  // The index counts from 0 and is taken before the row joins the list; the object name counts
  // from 1.
  row->SetIdx(int32_t(SearchParamList.size()));
  SearchParamList.push_back(row);
}

void TShowOverViewWin::EnableParamChanged(TSearchParamFrame* Sender) {
  const auto it = std::find(SearchParamList.begin(), SearchParamList.end(), Sender);
  if (it == SearchParamList.end()) return;
  const size_t i = size_t(it - SearchParamList.begin());
  // Keeps one unused row at the end. With rows 0 and 1, enabling row 1 adds row 2; disabling row 1
  // again removes row 2. Disabling row 0 of three changes nothing, as 0 + 2 is not 3.
  if (Sender->IsEnabled() && i + 1 == SearchParamList.size()) {
    AddNewSearchParam();
  } else if (!Sender->IsEnabled() && i + 2 == SearchParamList.size()) {
    TSearchParamFrame* last = SearchParamList.back();
    SearchParamList.pop_back();
    // Deleted once control is back in the event loop; hiding takes it out of sight at once.
    last->deleteLater();
    last->hide();
  }
}

void TShowOverViewWin::StopSearch() {
  if (!SearchThread) return;
  SearchThread->Terminate();
  // The thread is joined before it is destroyed, as it uses the window's queue and callbacks.
  SearchThread->WaitFor();
  SearchThread.reset();
}

void TShowOverViewWin::ReapSearchThreads() {
  // These have finished their search and end by themselves, so the wait is for their last steps
  // only.
  for (auto& t : FEndedSearches) t->WaitFor();
  FEndedSearches.clear();
}

void TShowOverViewWin::SearchClick() {
  // The same button starts and stops: a running search is ended here and nothing new begins.
  if (SearchThread) {
    StopSearch();
    // A last call at 0 lies more than 500 back once the tick count has passed 500, so the null
    // call below lists the hits still waiting.
    SearchResultLastCall = 0;
    SearchResultEvent(nullptr);
    Search->setText(QStringLiteral("Search"));
    AI->setRange(0, 1);
    return;
  }
  SearchResultLastCall = 0;
  QStandardItemModel& model = *SearchResult->Model();
  model.setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Name")));
  // The rows go first, as they point into SearchRec.
  model.removeRows(0, model.rowCount());
  SearchRec.clear();
  SearchResultsAdd.clear();
  SearchImages.clear();
  // "Name" and "Folder" stay; the columns of the last search's parameters go.
  if (model.columnCount() > 2) model.removeColumns(2, model.columnCount() - 2);
  const std::string start = ShellTree->Path();
  if (start.empty()) {
    PromptMessage(mtInformation, QStringLiteral("nothing found (no starting path)"), this);
    return;
  }
  if (!IsFolder(start)) {
    PromptMessage(mtInformation, Q("nothing found (\"" + start + "\" not found)"), this);
    return;
  }
  ReapSearchThreads();
  SearchThread = std::make_unique<TSearchThread>(FQueue);
  SearchThread->BaseFolder = start;
  SearchThread->OnResult = [this](std::unique_ptr<TFolderEntry> e) { SearchResultEvent(std::move(e)); };
  SearchThread->OnFolder = [this](const std::string& f) { SearchFolder(f); };
  SearchThread->OnFinish = [this](TSearchThread* t) { SearchThreadFinished(t); };
  for (TSearchParamFrame* row : SearchParamList) {
    // The unused row at the end takes no part. Parameter and column are added together, so the
    // columns follow the order in which the thread got its parameters.
    if (!row->IsEnabled()) continue;
    SearchThread->AddSearchParam(row->GetParamName(), row->GetRelation(), row->GetValueType(),
                                 row->GetValue());
    const int c = model.columnCount();
    model.setColumnCount(c + 1);
    model.setHorizontalHeaderItem(c, new QStandardItem(Q(row->GetParamName())));
    SearchResult->ReportView()->header()->resizeSection(c, 150);
  }
  // Started last, when its folder, callbacks and parameters are complete.
  SearchThread->Start();
  AI->setRange(0, 0);
  Search->setText(QStringLiteral("Stop"));
}

QStandardItem* TShowOverViewWin::AddHitRow(TFolderEntry& Entry) {
  QList<QStandardItem*> row;
  auto* item = new QStandardItem(Q(Entry.FShortName));
  // The address is that of the entry itself, so it holds while the unique_ptr moves from
  // SearchResultsAdd to SearchRec.
  item->setData(QVariant::fromValue<void*>(&Entry), kEntryRole);
  Entry.FListViewEntry = item;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(Entry.FIcon));
  icon.addPixmap(QPixmap::fromImage(Entry.FSmallIcon));
  Entry.FIconIndex = int32_t(SearchImages.size());
  SearchImages.push_back(icon);
  // The icon holds the pictures now, so the entry gives its own up.
  Entry.FIcon = QImage();
  Entry.FSmallIcon = QImage();
  item->setIcon(icon);
  row << item << new QStandardItem(Q(Entry.FPathName));
  // The values fill the columns from 2 on, one per parameter.
  for (const std::string& v : Entry.FSearchVals) row << new QStandardItem(Q(v));
  SearchResult->Model()->appendRow(row);
  return item;
}

void TShowOverViewWin::SearchResultEvent(std::unique_ptr<TFolderEntry> Entry) {
  if (Entry) SearchResultsAdd.push_back(std::move(Entry));
  const uint32_t now = TickCount();
  // Hits are collected and listed at most about twice a second, so a fast search does not swamp
  // the list. The unsigned difference is right across the counter's wrap: from 4294967200 to 500
  // it is 596.
  if (now - SearchResultLastCall > 500) {
    QWidget* view = SearchResult->CurrentView();
    view->setUpdatesEnabled(false);
    for (auto& e : SearchResultsAdd) {
      AddHitRow(*e);
      SearchRec.push_back(std::move(e));
    }
    SearchResultsAdd.clear();
    view->setUpdatesEnabled(true);
    SearchResultLastCall = now;
  }
  // Counts the hits listed; those still waiting join the number with the next batch.
  SearchResult->Model()->setHorizontalHeaderItem(
      0, new QStandardItem(QStringLiteral("Name (%1 results)").arg(SearchRec.size())));
}

void TShowOverViewWin::SearchFolder(const std::string& Folder) {
  // Set by SearchFolderText, which decides with the text at which end the label shows it.
  bool right = false;
  SearchWhere->setText(Q(SearchFolderText(Folder, right)));
  SearchWhere->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void TShowOverViewWin::SearchThreadFinished(TSearchThread* Sender) {
  // Only the search the window holds is put aside; the callback runs on behalf of this thread, so
  // it cannot be joined here.
  if (SearchThread && SearchThread.get() == Sender) {
    // The thread ends right after this call; it is joined once it has.
    FEndedSearches.push_back(std::move(SearchThread));
    QMetaObject::invokeMethod(
        this, [this] { ReapSearchThreads(); }, Qt::QueuedConnection);
  }
  // Forces the last batch into the list. The message below is worded after that, so its number
  // includes these hits.
  SearchResultLastCall = 0;
  SearchResultEvent(nullptr);
  Search->setText(QStringLiteral("Search"));
  AI->setRange(0, 1);
  SearchWhere->clear();
  // Said once the thread has been let go: a modal box inside its call would hold the thread, and
  // a window closed meanwhile would wait for it for ever.
  const QString done = QStringLiteral("Search done. Found %1 Items.").arg(SearchRec.size());
  QMetaObject::invokeMethod(
      this,
      [this, done] {
        // Checked when the queued call runs, since the window may have been closed in the
        // meantime.
        if (!FClosing) PromptMessage(mtInformation, done, this);
      },
      Qt::QueuedConnection);
}

}  // namespace vsk
