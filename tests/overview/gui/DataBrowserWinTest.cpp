// The data browser window on the offscreen platform: a folder's items with pictures, times and
// stars, sorting, history and the remembered folders, the overview page following its map, the
// value columns, the condition rows and field selector, the search with its hit batches, Stop
// and close during a search, and leaving a folder while its items load.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "engine/Measurement.h"
#include "foundation/FileManager.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "overview/SearchParams.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/FieldSelectorWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "overview/gui/RatingView.h"
#include "overview/gui/SearchParamFrame.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/overview/BrowserTree.h"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

// Runs the GUI thread until `Done` holds (at most 10 s).
template <class F>
bool RunUntil(F Done) {
  // Bounds the wait, so a condition that never comes true fails the test instead of hanging it.
  QDeadlineTimer deadline(10000);
  while (!Done()) {
    if (deadline.hasExpired()) return false;
    // Each pass handles events for up to 5 ms, so what other threads post to the window is
    // delivered while the test waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // One more pass after the condition holds: events already queued by then are handled before the
  // caller looks at the window.
  QCoreApplication::processEvents();
  return true;
}

// Waits until every loader thread of the window has ended; the last pass of RunUntil then delivers
// what they had posted. A window with no loader threads counts as loaded at once. False means that
// the ten seconds ran out.
bool Loaded(TShowOverViewWin& W) {
  return RunUntil([&] {
    for (auto& t : W.LoaderThreads)
      if (!t->Ended()) return false;
    return true;
  });
}

// The texts of one column from top to bottom. A cell that has no item yet reads as an empty text,
// so the result has one entry per row.
std::vector<std::string> Column(const QStandardItemModel& M, int C) {
  std::vector<std::string> out;
  for (int r = 0; r < M.rowCount(); ++r)
    out.push_back(M.item(r, C) ? M.item(r, C)->text().toStdString() : "");
  return out;
}

// Messages and questions the window puts, answered Yes/OK.
struct TAnswers {
  TAnswers()
      : Scope([this](const TPromptRequest& r) {
          Texts.push_back(r.Text.toStdString());
          // Yes wins wherever it is offered, so a question is always agreed to; a plain message
          // gets OK.
          return ModalResultOf((r.Buttons & mbYes) ? mbYes : mbOK);
        }) {}
  // Declared before Scope, so it is built before and destroyed after the handler that appends to
  // it.
  std::vector<std::string> Texts;
  TPromptAnswerScope Scope;
};

// Each test gets its own folder tree under Root. Windows made through Open belong to no test:
// TearDown deletes those still listed, so a test may return early without cleaning up.
class DataBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetParamRegistry();
    SetCatalogWriting(true);
    Root = Tmp.Path() / "data";
    // A: a measurement folder; B: a workspace with an overview of its measurement; C: plain.
    WriteMeasurement(Root / "A", 3,
                     {{"MeasDesc_Resolution", htFloat8, 2.5e-11},
                      {"TTResult_SyncRate", htInt8, int64_t(40000000)},
                      {"ImgHdr_X0", htFloat8, 10.0},
                      {"ImgSamplePosX", htFloat8, 2.5}},
                     "first");
    // One solid colour, which the listing test looks for in the drawn icon.
    WritePicture(Root / "A" / "index.png", 0xff20c040);
    WriteMeasurement(Root / "B" / "M1", 0, {{"MeasDesc_Resolution", htFloat8, 1.6e-11}});
    WriteMeasurement(Root / "B" / "M2", 5, {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    {
      // The panel lives only in this block, so the tests find the overview as a file on disk. It
      // is told of M1 only: B's overview starts with one entry, and M2 joins when a search hit on
      // it is opened.
      TOverviewPanel maker;
      maker.BaseFolder = (Root / "B").string() + "/";
      ASSERT_TRUE(maker.CheckNewMeasurement("M1"));
    }
    ASSERT_TRUE(fs::exists(Root / "B" / ".Overview.dvov"));
    WritePicture(Root / "B" / ".Overview.png", 0xff2040c0);
    fs::create_directories(Root / "C");
  }
  void TearDown() override {
    // Runs over a copy of the list, because windows leave the list as they go and the loop must
    // not walk a list that changes under it.
    for (TShowOverViewWin* w : std::vector(BrowserWinList())) delete w;
    SetCatalogWriting(false);
    ResetParamRegistry();
    // The hooks may hold lambdas that refer to a finished test's locals, so they are cleared
    // before the next test can reach them.
    OnShowFolderInFileManager = nullptr;
    TFieldSelectorWin::OnShowModal = nullptr;
  }
  // Returns the window with its items loaded. A load that takes too long is reported with EXPECT,
  // since ASSERT cannot be used in a function that returns a value.
  TShowOverViewWin* Open(const fs::path& Folder) {
    TShowOverViewWin* w = StartNewLoader(Folder.string());
    // The tests' own size: the window opens maximized on the test screen, which is smaller.
    w->setWindowState(Qt::WindowNoState);
    w->resize(1200, 700);
    EXPECT_TRUE(Loaded(*w));
    return w;
  }
  // Finds a row by its caption, so the tests need not rely on the order of the listing. A caption
  // that is missing gives the number of rows, one past the last valid row.
  int RowOf(TShowOverViewWin& W, const std::string& Caption) {
    const auto names = Column(*W.Contents->Model(), 0);
    return int(std::find(names.begin(), names.end(), Caption) - names.begin());
  }
  void ClickHeader(TBrowserList& L, int Section) {
    QHeaderView* h = L.ReportView()->header();
    // A real click 5 pixels inside the left edge of the section; the position is asked for each
    // time, as column widths and scrolling move it.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(Section) + 5, 5));
  }
  // The style combo stepped with the keyboard.
  void ChooseStyle(QComboBox* Box, int Index) {
    // The keys go to the box that has the focus, one step per press. Index must be one of the
    // box's entries, or the loops never reach it.
    Box->setFocus();
    while (Box->currentIndex() < Index) QTest::keyClick(Box, Qt::Key_Down);
    while (Box->currentIndex() > Index) QTest::keyClick(Box, Qt::Key_Up);
  }
  TTempFolder Tmp;
  fs::path Root;
};

// Before a workspace exists (a production start) the browser opens on no folder: its title names
// none rather than an empty pair of brackets.
TEST_F(DataBrowser, OpenedOnNoFolderItsTitleNamesNone) {
  TShowOverViewWin* w = Open(fs::path());
  EXPECT_EQ(w->windowTitle().toStdString(), "Data browser");
  w->SetShellPath(Root.string());
  EXPECT_TRUE(Loaded(*w));
  EXPECT_EQ(w->windowTitle().toStdString(), "Data browser [" + Root.string() + "]");
}

TEST_F(DataBrowser, ListsAFolderWithPicturesTimesAndStars) {
  TShowOverViewWin* w = Open(Root);
  const QStandardItemModel& m = *w->Contents->Model();
  auto names = Column(m, 0);
  std::sort(names.begin(), names.end());
  // A measurement shows its bare name; a folder with an overview and a plain folder carry their
  // kind in brackets. RowOf needs the caption with that suffix.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B[Overview]", "C[Folder]"}));
  EXPECT_EQ(w->windowTitle().toStdString(), "Data browser [" + Root.string() + "]");
  const int a = RowOf(*w, "A"), b = RowOf(*w, "B[Overview]"), c = RowOf(*w, "C[Folder]");
  EXPECT_EQ(m.item(a, 2)->text(), "3");
  // An item without a rating of its own still has the text 0 in this column; only the drawing,
  // checked further down, leaves the cell blank.
  EXPECT_EQ(m.item(b, 2)->text(), "0");
  EXPECT_EQ(m.columnCount(), 3);
  // The times: the data file's for a measurement, else the folder's.
  const std::string today = DateTimeToText(NowAsDateTime()).substr(0, 10);
  // Only the first ten characters are compared, so the rest of the text is free to differ from the
  // time taken above.
  EXPECT_EQ(m.item(c, 1)->text().toStdString().substr(0, 10), today);
  EXPECT_EQ(m.item(a, 1)->text().toStdString().substr(0, 10), today);
  EXPECT_TRUE(w->AddInfoList.Contains("X position"));
  // The header values ImgHdr_X0 and ImgSamplePosX are added: 10.0 + 2.5 = 12.5.
  EXPECT_EQ(w->FFolderEntries[size_t(a)]->GetDevEntryByName("X position")->Value, "12.5 \u00b5m");

  // Large icons: A's picture is drawn at 128 px.
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QRect ai = w->Contents->IconView()->visualRect(m.index(a, 0));
  const QImage icons = Grab(*w->Contents->IconView()->viewport());
  // Forty pixels below the top of the item and in its middle lies well inside the picture, and as
  // that has a single colour one pixel is enough.
  EXPECT_EQ(icons.pixel(ai.center().x(), ai.top() + 40), 0xff20c040u);

  // Report style: the stars of A's rating, nothing in B's cell.
  ChooseStyle(w->ListStyle, 2);
  EXPECT_EQ(w->Contents->Style(), TBrowserList::lsReport);
  EXPECT_TRUE(w->Config->isVisible());
  QTreeView* report = w->Contents->ReportView();
  // The rating column scrolled into sight where the window leaves the list less than its width.
  report->scrollTo(m.index(a, 2));
  QCoreApplication::processEvents();
  const QImage grid = Grab(*report->viewport());
  // Counts the different colours in a row's rating cell, with 2 pixels left out on each side so
  // that lines at the border do not count. Background alone gives 1, so 2 or more mean that
  // something is drawn there.
  const auto colours = [&](int row) {
    const QRect r = report->visualRect(m.index(row, 2)).adjusted(2, 2, -2, -2);
    std::set<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) seen.insert(grid.pixel(x, y));
    return seen.size();
  };
  EXPECT_GE(colours(a), 2u);
  EXPECT_EQ(colours(b), 1u);
  SaveRender(Grab(*w), "data_browser_report");
  ChooseStyle(w->ListStyle, 0);
  SaveRender(Grab(*w), "data_browser_icons");
  ChooseStyle(w->ListStyle, 3);
  // The button for value columns shows in report style and is gone in this one.
  EXPECT_FALSE(w->Config->isVisible());
}

TEST_F(DataBrowser, HeaderClicksSortByOneColumnAndTurnTheDirection) {
  TShowOverViewWin* w = Open(Root);
  w->show();
  ChooseStyle(w->ListStyle, 2);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QStandardItemModel& m = *w->Contents->Model();
  // The first click on a column sorts upwards; the second click on the same column turns the order
  // around.
  ClickHeader(*w->Contents, 0);
  EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"A", "B[Overview]", "C[Folder]"}));
  EXPECT_EQ(w->Contents->ReportView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(*w->Contents, 0);
  EXPECT_EQ(Column(m, 0), (std::vector<std::string>{"C[Folder]", "B[Overview]", "A"}));
  // Another column keeps the direction: ratings descending.
  ClickHeader(*w->Contents, 2);
  // Two items share the rating 0, so the ratings are compared and not the names, whose order among
  // equals is left open.
  EXPECT_EQ(Column(m, 2), (std::vector<std::string>{"3", "0", "0"}));
  EXPECT_EQ(w->Contents->ReportView()->header()->sortIndicatorSection(), 2);
}

// The folder tree starts at the user's own folder, with the whole machine below it: a folder of
// the user's shows under "Home", any other under "Computer"; a long name stays whole, the tree
// scrolling sideways.
TEST_F(DataBrowser, TheFolderTreeStartsAtTheUsersOwnFolder) {
  fs::create_directories(Root / "B" / ".cache");
  const QByteArray home = qgetenv("HOME");
  // HOME points to B only while the tree is built, and the real value is back before anything else
  // can read it. M1 thus lies below Home, while C, beside B, does not.
  qputenv("HOME", QByteArray::fromStdString((Root / "B").string()));
  TFolderTree tree(nullptr);
  qputenv("HOME", home);
  tree.resize(180, 300);
  tree.show();
  QTreeWidget* t = tree.Tree();
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(0)->text(0), "Home");
  EXPECT_EQ(t->topLevelItem(1)->text(0), "Computer");
  // Climbs from the current item to its top-level ancestor, which tells through which of the two
  // roots SetPath found the folder. Without a current item the result is empty.
  const auto rootOf = [&] {
    QTreeWidgetItem* i = t->currentItem();
    while (i != nullptr && i->parent() != nullptr) i = i->parent();
    return i != nullptr ? i->text(0).toStdString() : std::string();
  };
  const fs::path longName = Root / "B" / "M1" / "A folder whose name is longer than the tree is wide";
  fs::create_directories(longName);
  ASSERT_TRUE(tree.SetPath(longName.string()));
  EXPECT_EQ(rootOf(), "Home");
  EXPECT_EQ(tree.Path(), longName.string());
  // Lets the tree lay itself out, since the rectangles and the scroll bar read next depend on it.
  QApplication::processEvents();
  const QRect item = t->visualItemRect(t->currentItem());
  EXPECT_GE(t->header()->sectionSize(0), t->fontMetrics().horizontalAdvance(QString::fromStdString(
                                             longName.filename().string())))
      << "the name whole";
  // The item reaches past the visible part, so the column grew to the name and the tree scrolls
  // rather than shortening the text.
  EXPECT_GT(item.right(), t->viewport()->width());
  EXPECT_TRUE(t->horizontalScrollBar()->isVisible());
  ASSERT_TRUE(tree.SetPath((Root / "C").string()));
  EXPECT_EQ(rootOf(), "Computer");
  EXPECT_EQ(tree.Path(), (Root / "C").string());
  // Hidden folders stay hidden.
  QTreeWidgetItem* own = t->topLevelItem(0);
  own->setExpanded(true);
  QStringList names;
  for (int i = 0; i < own->childCount(); ++i) names << own->child(i)->text(0);
  EXPECT_TRUE(names.contains("M1")) << names.join(",").toStdString();
  EXPECT_FALSE(names.contains(".cache"));

  // In the window the tree keeps its width on a small screen: the items give the room.
  TShowOverViewWin* w = Open(Root);
  w->resize(1272, 766);
  w->show();
  QApplication::processEvents();
  EXPECT_GE(w->TreePanel->width(), 280);
  Loaded(*w);
}

TEST_F(DataBrowser, HistoryBackForwardAndParent) {
  TShowOverViewWin* w = Open(Root);
  w->show();
  const std::string r = Root.string(), a = (Root / "A").string(), b = (Root / "B").string(),
                    c = (Root / "C").string();
  // Visits A and then B, which makes three entries together with the folder the window was opened
  // on.
  for (const std::string& f : {a, b}) {
    w->SetShellPath(f);
    Loaded(*w);
  }
  EXPECT_EQ(w->FHistory.HistList, (std::vector<std::string>{r, a, b}));
  EXPECT_FALSE(w->ForwardButton->isEnabled());
  // Two steps back lead from B over A to the first folder, where the button turns itself off.
  QTest::mouseClick(w->BackButton, Qt::LeftButton);
  QTest::mouseClick(w->BackButton, Qt::LeftButton);
  EXPECT_EQ(w->ShellTree->Path(), r);
  EXPECT_FALSE(w->BackButton->isEnabled());
  QTest::mouseClick(w->BackButton, Qt::LeftButton);  // at the first entry: nothing
  EXPECT_EQ(w->ShellTree->Path(), r);
  EXPECT_TRUE(w->ForwardButton->isEnabled());
  QTest::mouseClick(w->ForwardButton, Qt::LeftButton);
  EXPECT_EQ(w->ShellTree->Path(), a);
  // Going somewhere new from the middle drops what lay ahead.
  w->SetShellPath(c);
  // The window stood at A with B still ahead; going to C replaces B, so nothing is left to go
  // forward to.
  EXPECT_EQ(w->FHistory.HistList, (std::vector<std::string>{r, a, c}));
  EXPECT_FALSE(w->ForwardButton->isEnabled());
  // The button is disabled, so this click must change nothing.
  QTest::mouseClick(w->ForwardButton, Qt::LeftButton);
  EXPECT_EQ(w->ShellTree->Path(), c);
  QTest::mouseClick(w->ParentButton, Qt::LeftButton);
  EXPECT_EQ(w->ShellTree->Path(), r);
  // Going to the parent counts as a new visit and is added at the end, even though the same folder
  // already stands first in the history.
  EXPECT_EQ(w->FHistory.HistList.back(), r);
  Loaded(*w);
}

TEST_F(DataBrowser, TheFolderBoxTakesAnExistingFolderAndRemembersWorkspaces) {
  TSettingsManager store(Tmp.File("GUISettings.xml"));
  LoadOldPathList(&store);
  // Declared after the store, so it is destroyed first: the path list lets go of the store while
  // that still exists, on every way out of the test.
  struct TForget {
    ~TForget() { LoadOldPathList(nullptr); }  // the program's store (none in tests)
  } forget;
  OldPathList().clear();
  TShowOverViewWin* w = Open(Root);
  w->show();
  AddNewPathToRemember("/tmp/one/");
  AddNewPathToRemember("/tmp/two");
  AddNewPathToRemember("/TMP/ONE");
  // Three calls leave two entries. The closing slash is dropped, and names that differ only in
  // case count as the same folder, so the third call replaces the first and moves it to the front
  // in its new spelling.
  EXPECT_EQ(OldPathList(), (std::vector<std::string>{"/TMP/ONE", "/tmp/two"}));
  EXPECT_EQ(w->ChooseBasePath->count(), 2);
  // The list reaches the store without a separate save: one folder per line, the latest first.
  EXPECT_EQ(store.GetString(store.GetSettingsHandle("General", "OldWSPathes"), ""), "/TMP/ONE\n/tmp/two\n");

  QLineEdit* edit = w->ChooseBasePath->lineEdit();
  edit->setFocus();
  // Selects the old text, so that the typed folder replaces it instead of being added to it.
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString((Root / "C").string()));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(w->ShellTree->Path(), (Root / "C").string());
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("/no/such/folder"));
  QTest::keyClick(edit, Qt::Key_Return);
  // A folder that does not exist is refused: the tree stays where it was and the box goes back to
  // the last valid folder.
  EXPECT_EQ(w->ShellTree->Path(), (Root / "C").string());
  EXPECT_EQ(edit->text().toStdString(), (Root / "C").string());
  // Opening an overview remembers its workspace's base folder.
  w->LoadOverView((Root / "B").string(), "");
  EXPECT_EQ(OldPathList().front(), Root.string());
  Loaded(*w);
  OldPathList().clear();
}

TEST_F(DataBrowser, TheOverviewPageShowsTheMapAndTheTreeFollowsIt) {
  TShowOverViewWin* w = Open(Root);
  w->show();
  // "Open in Overview" on the workspace item.
  w->Contents->SelectRow(RowOf(*w, "B[Overview]"));
  w->OpeninOverview2Click();
  EXPECT_EQ(w->PageIndex(), 2);
  EXPECT_EQ(w->windowTitle().toStdString(), "Overview [" + (Root / "B").string() + "]");
  // Only M1 was entered when the overview was made; M2 lies in the same workspace but is not in
  // it.
  EXPECT_EQ(w->Overview->GetMeasEntryCount(), 1);
  EXPECT_EQ(w->ShellTree->Path(), (Root / "B").string());
  SaveRender(Grab(*w), "data_browser_overview");
  const size_t history = w->FHistory.HistList.size();
  // Selecting an entry on the map moves the tree to that measurement's folder. The number of
  // history entries was taken just before, to show that this is no visit of its own.
  w->Overview->SetItemIndex(0);
  EXPECT_EQ(w->ShellTree->Path(), (Root / "B" / "M1").string());
  EXPECT_EQ(w->FHistory.HistList.size(), history);   // following the map leaves no history
  QTest::mouseClick(w->BackButton, Qt::LeftButton);  // leaves the overview page only
  EXPECT_EQ(w->PageIndex(), 0);
  Loaded(*w);

  // A data file of a measurement opens its workspace's overview at that measurement.
  TShowOverViewWin* second = StartNewLoader((Root / "B" / "M1" / "RawImage.sdvr").string());
  EXPECT_NE(second, w);
  EXPECT_EQ(second->PageIndex(), 2);
  // The index is checked first, because it is used to fetch the entry in the next line.
  ASSERT_GE(second->Overview->GetItemIndex(), 0);
  EXPECT_EQ(second->Overview->GetMeasEntry(second->Overview->GetItemIndex())->Name(), "M1");
  // One window per workspace overview.
  EXPECT_EQ(StartShowOverview((Root / "B").string() + "/"), w);
  EXPECT_EQ(StartShowOverview((Root / "nothing").string()), nullptr);
  // Without an overview the data file's workspace is listed.
  TShowOverViewWin* third = StartNewLoader((Root / "A" / "RawImage.sdvr").string());
  EXPECT_EQ(third->PageIndex(), 0);
  EXPECT_EQ(third->ShellTree->Path(), Root.string());
  for (TShowOverViewWin* x : {second, third}) Loaded(*x);
}

// On a screen smaller than the window's own size (the test's screen is 800 × 800) the window
// lies on the screen whole, and so do the overview page's entry lists at its right edge.
TEST_F(DataBrowser, TheWindowFitsTheScreen) {
  // Not made through Open, which would set a size of its own; here the size and place the window
  // chooses by itself are what is tested.
  TShowOverViewWin* w = StartNewLoader((Root / "B" / "M1" / "RawImage.sdvr").string());
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // On a larger screen the checks below would hold without any fitting, so the test insists on a
  // small one.
  ASSERT_LT(screen.height(), 861) << "the test's screen must be smaller than the window";
  EXPECT_TRUE(screen.contains(w->frameGeometry()));
  QWidget* lists = w->Overview->MainMenu();
  ASSERT_TRUE(lists->isVisible());
  // Turned into screen coordinates, so that it can be compared with the screen's area.
  const QRect onScreen(lists->mapToGlobal(QPoint(0, 0)), lists->size());
  EXPECT_FALSE(onScreen.isEmpty());
  EXPECT_TRUE(screen.contains(onScreen));
  Loaded(*w);
}

TEST_F(DataBrowser, DoubleClicksEnterFoldersAndOpenOrMakeOverviews) {
  TShowOverViewWin* w = Open(Root);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  ChooseStyle(w->ListStyle, 2);
  QTreeView* report = w->Contents->ReportView();
  // A single click comes before the double click, as with a real mouse. The row is looked up at
  // each call, because the listing changes between calls.
  const auto dbl = [&](const std::string& caption) {
    const QRect r = report->visualRect(w->Contents->Model()->index(RowOf(*w, caption), 0));
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, r.center());
  };
  dbl("C[Folder]");
  EXPECT_EQ(w->ShellTree->Path(), (Root / "C").string());
  QTest::mouseClick(w->BackButton, Qt::LeftButton);
  Loaded(*w);
  // A measurement outside any overview: asked, then an overview is made from the folder.
  TAnswers answers;
  dbl("A");
  ASSERT_EQ(answers.Texts.size(), 1u);
  EXPECT_EQ(answers.Texts[0],
            "It seems this measurement is not situated in an Overview folder, should I create one?");
  EXPECT_EQ(w->PageIndex(), 2);
  EXPECT_TRUE(w->isEnabled());
  // The overview is made in the folder that holds A, not in A itself, and opens with A selected.
  EXPECT_TRUE(fs::exists(Root / ".Overview.dvov"));
  EXPECT_EQ(w->Overview->GetMeasEntry(w->Overview->GetItemIndex())->Name(), "A");
  Loaded(*w);
}

TEST_F(DataBrowser, ConfigAddsValueColumns) {
  TShowOverViewWin* w = Open(Root);
  ChooseStyle(w->ListStyle, 2);
  // Takes the place of the user in the selector and ticks two names; TearDown removes the hook.
  TFieldSelectorWin::OnShowModal = [](TFieldSelectorWin& s) {
    for (int i = 0; i < s.Selector->count(); ++i) {
      QListWidgetItem* item = s.Selector->item(i);
      if (item->text() == "Type" || item->text() == "Sync rate") item->setCheckState(Qt::Checked);
    }
  };
  QTest::mouseClick(w->Config, Qt::LeftButton);
  EXPECT_EQ(w->AddedInfoList.Names(), (std::vector<std::string>{"Type", "Sync rate"}));
  const QStandardItemModel& m = *w->Contents->Model();
  // The three fixed columns stay in front, and the chosen ones follow in the order of the list of
  // names.
  ASSERT_EQ(m.columnCount(), 5);
  EXPECT_EQ(m.horizontalHeaderItem(3)->text(), "Type");
  EXPECT_EQ(m.horizontalHeaderItem(4)->text(), "Sync rate");
  const int a = RowOf(*w, "A"), b = RowOf(*w, "B[Overview]"), c = RowOf(*w, "C[Folder]");
  EXPECT_EQ(m.item(a, 3)->text(), "Measurement");
  EXPECT_EQ(m.item(a, 4)->text(), "40000000.0 Hz");
  EXPECT_EQ(m.item(b, 3)->text(), "Overview");
  // A dot stands for a value that the item does not have.
  EXPECT_EQ(m.item(b, 4)->text(), ".");
  EXPECT_EQ(m.item(c, 3)->text(), "Folder");
  // In another folder the columns stay; their cells are filled at the next "Config".
  w->SetShellPath((Root / "B").string());
  ASSERT_TRUE(Loaded(*w));
  ASSERT_EQ(m.columnCount(), 5);
  EXPECT_EQ(Column(m, 3), (std::vector<std::string>{".", "."}));
  EXPECT_EQ(Column(m, 4), (std::vector<std::string>{".", "."}));
}

TEST_F(DataBrowser, OpenInExplorerHandsThePathToTheFileManager) {
  TShowOverViewWin* w = Open(Root);
  std::vector<std::string> shown;
  OnShowFolderInFileManager = [&](const std::string& f) {
    shown.push_back(f);
    return true;
  };
  w->Contents->SelectRow(RowOf(*w, "A"));
  // The menu entry is taken by its position, so a change to the order of ContentsMenu needs a
  // change here too.
  w->ContentsMenu->actions()[2]->trigger();
  EXPECT_EQ(shown, std::vector<std::string>{(Root / "A").string()});
}

TEST_F(DataBrowser, LoadThreadsPerFolderSize) {
  struct Case {
    int Items;
    size_t Threads;
  };
  // Five items get a thread each. The three larger folders fit Items / 4 + 2: 8 gives 4, 16 gives
  // 6 and 20 gives 7. An empty folder starts none.
  for (const Case& c : std::vector<Case>{{5, 5}, {8, 4}, {16, 6}, {20, 7}, {0, 0}}) {
    const fs::path dir = Tmp.Path() / ("N" + std::to_string(c.Items));
    fs::create_directories(dir);
    for (int i = 0; i < c.Items; ++i) WriteMeasurement(dir / ("M" + std::to_string(i)), i % 6, {});
    TShowOverViewWin w;
    w.LoadFolderinBrowser(dir.string());
    EXPECT_EQ(w.LoaderThreads.size(), c.Threads) << c.Items;
    ASSERT_TRUE(Loaded(w));
    // These folders hold no picture of their own, yet each entry must have an icon once the
    // loading is done.
    for (int r = 0; r < c.Items; ++r) EXPECT_GE(w.FFolderEntries[size_t(r)]->FIconIndex, 0) << c.Items;
  }
}

TEST_F(DataBrowser, LeavingAFolderWhileItLoadsEndsItsThreadsFirst) {
  const fs::path many = Tmp.Path() / "many";
  // Forty measurements with larger pictures, so that loading is likely to be still under way when
  // the next folder is asked for.
  for (int i = 0; i < 40; ++i) {
    WriteMeasurement(many / ("M" + std::to_string(i)), 1, {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
    WritePicture(many / ("M" + std::to_string(i)) / "index.png", 0xff808080, 256);
  }
  TShowOverViewWin w;
  // Repeated, because each round may interrupt the threads at a different point.
  for (int round = 0; round < 5; ++round) {
    w.LoadFolderinBrowser(many.string());
    w.LoadFolderinBrowser(Root.string());
    // Checked with no wait in between: a thread left over from the first folder could still add
    // rows or pictures, and then there would be more than the three of Root.
    EXPECT_EQ(w.Contents->Model()->rowCount(), 3);
    EXPECT_LE(w.VMRImages.size(), 3u);
  }
  ASSERT_TRUE(Loaded(w));
  EXPECT_EQ(w.VMRImages.size(), 3u);
}

TEST_F(DataBrowser, SearchFindsTheFolderAndReportsTheEnd) {
  TShowOverViewWin* w = Open(Root);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QTest::mouseClick(w->ShowSearchBar, Qt::LeftButton);
  EXPECT_EQ(w->PageIndex(), 1);
  EXPECT_TRUE(w->SearchListStyle->isVisible());
  EXPECT_FALSE(w->ListStyle->isVisible());
  ASSERT_EQ(w->SearchParamList.size(), 1u);
  TSearchParamFrame* row = w->SearchParamList[0];
  QLineEdit* name = row->ChooseParam->lineEdit();
  name->setFocus();
  // Typed key by key, so the row must recognise the name while it is being entered and then offer
  // the editor for its type.
  QTest::keyClicks(name, QStringLiteral("DecayResolution"));
  EXPECT_TRUE(row->IsEnabled());
  ASSERT_EQ(w->SearchParamList.size(), 2u);  // a fresh empty row below
  EXPECT_TRUE(row->FloatValueEdit->isVisible());
  EXPECT_EQ(row->FloatValueEdit->ParamUnit(), "ps");
  row->FloatValueEdit->Editor()->setFocus();
  row->FloatValueEdit->Editor()->selectAll();
  QTest::keyClicks(row->FloatValueEdit->Editor(), QStringLiteral("25"));
  // The editor works in picoseconds while the search value is in seconds: 25 ps is 2.5e-11.
  EXPECT_NEAR(row->GetValue().AsDouble(), 2.5e-11, 1e-18);

  TAnswers answers;
  QTest::mouseClick(w->Search, Qt::LeftButton);
  EXPECT_EQ(w->Search->text(), "Stop");
  // The closing message is the sign that the search has ended, so the results are read only after
  // it.
  ASSERT_TRUE(RunUntil([&] { return !answers.Texts.empty(); }));
  // A and M2 were written with a resolution of 2.5e-11; M1 has 1.6e-11 and must not match.
  EXPECT_EQ(answers.Texts, std::vector<std::string>{"Search done. Found 2 Items."});
  EXPECT_EQ(w->Search->text(), "Search");
  const QStandardItemModel& m = *w->SearchResult->Model();
  auto hits = Column(m, 0);
  // Sorted before comparing, because the order in which hits arrive is not part of this test.
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<std::string>{"A", "M2"}));
  EXPECT_EQ(m.horizontalHeaderItem(0)->text(), "Name (2 results)");
  EXPECT_EQ(m.horizontalHeaderItem(2)->text(), "DecayResolution");
  EXPECT_EQ(Column(m, 2), (std::vector<std::string>{"25.0 ps", "25.0 ps"}));
  EXPECT_TRUE(w->SearchWhere->text().isEmpty());
  SaveRender(Grab(*w), "data_browser_search");

  // A double click on a hit opens its workspace's overview there; a measurement the overview
  // did not know yet joins it.
  {
    const int m2 = Column(m, 0)[0] == "M2" ? 0 : 1;
    QTreeView* hits = w->SearchResult->ReportView();
    const QRect r = hits->visualRect(m.index(m2, 0));
    QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(hits->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(w->PageIndex(), 2);
    ASSERT_GE(w->Overview->GetItemIndex(), 0);
    EXPECT_EQ(w->Overview->GetMeasEntry(w->Overview->GetItemIndex())->Name(), "M2");
    // M1 was there from the start and M2 has just joined, which makes two.
    EXPECT_EQ(w->Overview->GetMeasEntryCount(), 2);
    Loaded(*w);
    QTest::mouseClick(w->ShowSearchBar, Qt::LeftButton);
    EXPECT_EQ(w->PageIndex(), 1);
  }
  // "Open in Browser" on a hit in a workspace: the item is selected there.
  w->SearchResult->SelectRow(Column(m, 0)[0] == "M2" ? 0 : 1);
  w->SearchMenu->actions()[1]->trigger();
  EXPECT_EQ(w->PageIndex(), 0);
  EXPECT_EQ(w->ShellTree->Path(), (Root / "B").string());
  EXPECT_EQ(w->Contents->Model()->item(w->Contents->CurrentRow(), 0)->text(), "M2");
  Loaded(*w);

  // Disabling the first row drops the empty last one.
  QTest::mouseClick(w->ShowSearchBar, Qt::LeftButton);
  // Entry 0 is the one that stands for no parameter, so choosing it turns the condition off.
  row->ChooseParam->setCurrentIndex(0);
  EXPECT_FALSE(row->IsEnabled());
  EXPECT_EQ(w->SearchParamList.size(), 1u);
}

TEST_F(DataBrowser, SearchWithoutAStartFolderOrMeasurements) {
  TAnswers answers;
  TShowOverViewWin empty;
  // With no folder to start from, the search ends with its own message, the first of the two
  // checked below.
  empty.SearchClick();
  // A folder that holds only an empty folder: this search does run, and it ends in the usual way
  // with no hits.
  fs::create_directories(Tmp.Path() / "nothing" / "here");
  TShowOverViewWin* w = Open(Tmp.Path() / "nothing");
  w->SearchClick();
  ASSERT_TRUE(RunUntil([&] { return answers.Texts.size() == 2; }));
  EXPECT_EQ(answers.Texts,
            (std::vector<std::string>{"nothing found (no starting path)", "Search done. Found 0 Items."}));
  EXPECT_FALSE(empty.Searching());
}

TEST_F(DataBrowser, HitsShowInBatchesAtMostEvery500ms) {
  TShowOverViewWin w;
  uint32_t now = 10000;
  // The window reads its time from this variable, so the batches can be tested exactly and without
  // waiting.
  w.TickCount = [&] { return now; };
  auto hit = [](const char* n) {
    auto e = std::make_unique<TFolderEntry>();
    e->FShortName = n;
    e->FPathName = std::string("/x/") + n + "/";
    return e;
  };
  w.SearchResultEvent(hit("first"));
  // The first hit shows at once, at 10000, as no batch came before it.
  EXPECT_EQ(w.SearchRec.size(), 1u);
  now += 100;
  w.SearchResultEvent(hit("second"));
  EXPECT_EQ(w.SearchRec.size(), 1u);
  // At 10100 the second hit is held back in the waiting list until the next batch is due.
  EXPECT_EQ(w.SearchResultsAdd.size(), 1u);
  now += 300;
  w.SearchResultEvent(nullptr);  // a heartbeat before the mark
  EXPECT_EQ(w.SearchRec.size(), 1u);
  // The clock now stands at 10501, more than 500 past the first batch. The empty call at 10400
  // came too early; the next one shows the waiting hit although it brings none itself.
  now += 101;
  w.SearchResultEvent(nullptr);
  EXPECT_EQ(w.SearchRec.size(), 2u);
  EXPECT_EQ(w.SearchResult->Model()->horizontalHeaderItem(0)->text(), "Name (2 results)");
}

// Adds a tree large enough for a search to be still running when a test stops it or closes the
// window.
class BigTree : public DataBrowser {
 protected:
  // Writes Workspaces times PerWorkspace measurements, all with the same resolution; the ratings
  // run from 0 to 5 and start again.
  void MakeTree(int Workspaces, int PerWorkspace) {
    for (int ws = 0; ws < Workspaces; ++ws)
      for (int m = 0; m < PerWorkspace; ++m)
        WriteMeasurement(Root / "Big" / ("WS" + std::to_string(ws)) / ("M" + std::to_string(m)), m % 6,
                         {{"MeasDesc_Resolution", htFloat8, 2.5e-11}});
  }
};

TEST_F(BigTree, StopKeepsTheHitsAndNoneArrivesAfterwards) {
  MakeTree(20, 30);
  TShowOverViewWin* w = Open(Root / "Big");
  TAnswers answers;
  w->SearchClick();
  // The first hit may still be waiting or already be shown, so both lists are watched.
  ASSERT_TRUE(RunUntil([&] { return !w->SearchResultsAdd.empty() || !w->SearchRec.empty(); }));
  QTest::mouseClick(w->Search, Qt::LeftButton);
  EXPECT_FALSE(w->Searching());
  // Stopping also shows the hits that were still waiting, so nothing found is lost.
  EXPECT_TRUE(w->SearchResultsAdd.empty());
  const size_t kept = w->SearchRec.size();
  EXPECT_GT(kept, 0u);
  // The tree holds 20 x 30 = 600 measurements, so fewer hits mean that the search was really cut
  // short.
  EXPECT_LT(kept, 600u);
  EXPECT_EQ(w->SearchResult->Model()->rowCount(), int(kept));
  // Gives a late hit the chance to arrive; the number shown must not change, and a stopped search
  // gives no closing message.
  QTest::qWait(50);
  EXPECT_EQ(w->SearchRec.size(), kept);
  EXPECT_TRUE(answers.Texts.empty());
}

TEST_F(BigTree, ClosingDuringASearchStopsItCleanly) {
  MakeTree(10, 30);
  // Turns null when the window is destroyed, so the test can wait for that without touching a dead
  // window.
  QPointer<TShowOverViewWin> w = Open(Root / "Big");
  TAnswers answers;
  w->SearchClick();
  // Starts loader threads as well, so the window closes with both kinds of work under way.
  w->LoadFolderinBrowser((Root / "Big" / "WS1").string());
  ASSERT_TRUE(RunUntil([&] { return w->SearchRec.size() + w->SearchResultsAdd.size() > 0; }));
  w->close();
  ASSERT_TRUE(RunUntil([&] {
    // Processing events outside a running event loop leaves deferred deletions undone, so they are
    // sent by hand; otherwise the window would never go away here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
  }));
  EXPECT_TRUE(answers.Texts.empty());
  EXPECT_TRUE(BrowserWinList().empty());
}

TEST(SearchParamRow, EditorsFollowTheNamesType) {
  ResetParamRegistry();
  RegisterParamType("Sync rate", spFloat, "Hz", 1);
  // The same name in other capitals and with another type: the first registration stands, so the
  // box lists one entry and the editor stays the one for numbers.
  RegisterParamType("SYNC RATE", spBool);
  RegisterParamType("Flag", spBool);
  TSearchParamFrame row;
  QStringList items;
  for (int i = 0; i < row.ChooseParam->count(); ++i) items << row.ChooseParam->itemText(i);
  EXPECT_EQ(items.count("Sync rate"), 1);
  EXPECT_EQ(items.count("SYNC RATE"), 0);
  EXPECT_EQ(items.front(), "---");
  EXPECT_FALSE(row.IsEnabled());
  EXPECT_EQ(row.GetParamName(), "");
  EXPECT_FALSE(row.ChooseRelation->isEnabled());

  struct Case {
    const char* Name;
    QWidget* Editor;
  };
  // Sync rate and Flag were registered above. A name that nobody registered is accepted as well
  // and gets the plain text editor.
  const std::vector<Case> cases = {{"Sync rate", row.FloatValueEdit}, {"Rating", row.RatingValueEdit},
                                   {"Date", row.DatePicker},          {"Flag", row.BoolValueEdit},
                                   {"Comment", row.ParamValue},       {"typed name", row.ParamValue}};
  for (const Case& c : cases) {
    row.ChooseParam->setEditText(QString::fromUtf8(c.Name));
    EXPECT_TRUE(row.IsEnabled()) << c.Name;
    EXPECT_EQ(row.GetParamName(), c.Name);
    // Exactly one of the six editors may be shown. The row itself is never shown, so isHidden is
    // asked: isVisible would be false for all of them.
    for (QWidget* e : std::initializer_list<QWidget*>{row.ParamValue, row.IntValueEdit, row.FloatValueEdit,
                                                      row.BoolValueEdit, row.RatingValueEdit, row.DatePicker})
      EXPECT_EQ(!e->isHidden(), e == c.Editor) << c.Name;
  }
  row.ChooseParam->setEditText("Sync rate");
  EXPECT_EQ(row.FloatValueEdit->ParamUnit(), "Hz");
  EXPECT_EQ(row.GetRelation(), reEqual);
  // In the order of the entries in the box, so a new or moved relation has to change in both
  // places.
  const TRelation relations[] = {reEqual, reGreaterThan, reSmallerThan, reContains};
  for (int i = 0; i < 4; ++i) {
    row.ChooseRelation->setCurrentIndex(i);
    EXPECT_EQ(row.GetRelation(), relations[i]);
  }
  row.ChooseParam->setEditText("Flag");
  EXPECT_TRUE(row.GetValue().AsBool());
  row.BoolValueEdit->setCurrentIndex(0);
  EXPECT_FALSE(row.GetValue().AsBool());
  row.ChooseParam->setEditText("Date");
  row.DatePicker->setDate(QDate(2026, 12, 18));
  // A date alone stands for midnight at its start, given as a number so that it can be compared
  // like other values.
  EXPECT_DOUBLE_EQ(row.GetValue().AsDouble(), EncodeDateTime(2026, 12, 18, 0, 0, 0, 0));
  row.ChooseParam->setCurrentIndex(0);
  EXPECT_FALSE(row.IsEnabled());
  ResetParamRegistry();
}

TEST(FieldSelector, TicksFiltersAndKeepsTheCallersSelection) {
  TNameList all, selected;
  for (const char* n : {"Sync rate", "DecayResolution", "Laser1.Power"}) all.Add(n);
  selected.Add("Laser1.Power");
  TFieldSelectorWin win;
  win.Fill(all, selected);
  // Three names were passed in and Type is put in front of them, so each name sits one place
  // further down: item 1 is Sync rate and item 3 is Laser1.Power.
  ASSERT_EQ(win.Selector->count(), 4);
  EXPECT_EQ(win.Selector->item(0)->text(), "Type");
  EXPECT_EQ(win.Selector->item(3)->checkState(), Qt::Checked);
  win.Selector->item(1)->setCheckState(Qt::Checked);
  win.Selector->item(3)->setCheckState(Qt::Unchecked);
  // The ticks change the caller's own list as they are set, with no step to confirm them.
  EXPECT_EQ(selected.Names(), std::vector<std::string>{"Sync rate"});

  win.show();
  win.Edit->setFocus();
  // The filter ignores case, so RATE finds Sync rate, and the item comes back with its tick.
  QTest::keyClicks(win.Edit, QStringLiteral("RATE"));
  ASSERT_EQ(win.Selector->count(), 1);
  EXPECT_EQ(win.Selector->item(0)->text(), "Sync rate");
  EXPECT_EQ(win.Selector->item(0)->checkState(), Qt::Checked);
  win.Edit->clear();
  EXPECT_EQ(win.Selector->count(), 0);  // an empty filter offers nothing
  // The list on screen is empty now, but the selection does not depend on what is shown.
  EXPECT_EQ(selected.Names(), std::vector<std::string>{"Sync rate"});
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// A run on the simulated TCSPC unit stored in a measurement folder of a workspace, listed and
// found by the values of its real photon file's header.
class BrowserRun : public ZentavoskRunFixture {
 protected:
  void TearDown() override {
    // The windows go first, while all that the base fixture set up still stands.
    for (TShowOverViewWin* w : std::vector(BrowserWinList())) delete w;
    SetCatalogWriting(false);
    ResetParamRegistry();
    ZentavoskRunFixture::TearDown();
  }
};

TEST_F(BrowserRun, ARunIsListedWithItsHeaderValuesAndFound) {
  SetCatalogWriting(true);
  SimSet(0, "stream_records", "20000");
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 50));
  const fs::path ws = Folder.Path() / "WS";
  TVMRCatalog* catalog = NewVMRCatalog((ws / "Run1").string());
  ASSERT_NE(catalog, nullptr);
  fs::create_directories(catalog->BaseFolder());
  const std::string raw = catalog->BaseFolder() + "RawImage.wjf";
  {
    // The measurement lives only in this block, so it is gone before its file is attached and
    // read.
    TMeasurement run;
    run.SetTCSPC(&Dev);
    run.SetWriteWJF(true);
    run.SetWJFFilename(raw);
    ASSERT_TRUE(run.StartMeasurement()) << run.LastError();
    RunUntilItEnds(run);
  }
  catalog->NewObject<TVMRWJFFile>()->AttachFile(raw);
  catalog->SetRating(4);
  // Written to disk before the catalog is let go, so that the browser finds the rating and the
  // file there. The pointer is not used after that.
  ASSERT_TRUE(catalog->UpdateCatalog());
  ForgetVMRCatalog(catalog);
  THeaderEntries header(raw);
  ASSERT_EQ(header.LoadHeader("DVTTTR", false), lhOK);
  // The expected value comes from the run's own file, so the test holds whatever resolution the
  // simulated unit uses.
  const double resolution = header.GetEntryValueAsFloat("MeasDesc_Resolution", -1, 0);
  ASSERT_GT(resolution, 0);
  fs::create_directories(ws / "Notes");

  TShowOverViewWin* w = StartNewLoader(ws.string());
  ASSERT_TRUE(Loaded(*w));
  const QStandardItemModel& m = *w->Contents->Model();
  auto names = Column(m, 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Notes[Folder]", "Run1"}));
  TFolderEntry* run = nullptr;
  for (auto& e : w->FFolderEntries)
    if (e->FShortName == "Run1") run = e.get();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->FRating, 4);
  ASSERT_NE(run->GetDevEntryByName("DecayResolution"), nullptr);
  // The header holds seconds and the list shows picoseconds, hence the factor of 1e12.
  EXPECT_EQ(run->GetDevEntryByName("DecayResolution")->Value, FormatValueNumber(resolution * 1e12f) + " ps");
  EXPECT_NEAR(run->FTime, header.GetEntryValueAsFloat("File_CreatingTime", -1, 0), 1e-9);
  EXPECT_TRUE(w->AddInfoList.Contains("Date"));

  w->show();
  QTest::mouseClick(w->ShowSearchBar, Qt::LeftButton);
  TSearchParamFrame* row = w->SearchParamList[0];
  row->ChooseParam->setEditText("DecayResolution");
  // Entered in the editor's unit, picoseconds; the value searched for must still match the one in
  // the file after the way there and back.
  row->FloatValueEdit->SetValue(resolution * 1e12);
  TAnswers answers;
  QTest::mouseClick(w->Search, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !answers.Texts.empty(); }));
  EXPECT_EQ(answers.Texts, std::vector<std::string>{"Search done. Found 1 Items."});
  EXPECT_EQ(Column(*w->SearchResult->Model(), 0), std::vector<std::string>{"Run1"});
}

}  // namespace
}  // namespace vsk::test
