#pragma once
// The data browser: a folder tree on the left and, on the right, the items of the selected
// folder (workspaces with an overview map, measurement folders, plain folders) with pictures,
// times, stars and chosen values, the search page with its condition rows, or a workspace's
// overview map. Several windows may be open; each reads its items and searches on worker
// threads whose calls it runs through its own call queue.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overview/BrowserHistory.h"
#include "overview/DataBrowserThreads.h"
#include "overview/FolderEntries.h"

class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TOverviewPanel;
class TRatingView;
class TSearchParamFrame;
class TSettingsManager;
namespace overview {
class TObjectEntry;
}

// The folder tree: folders below "/" read when first opened.
class TFolderTree : public QWidget {
 public:
  explicit TFolderTree(QWidget* Parent);
  std::string Path() const;
  // False (and nothing changes) when the folder does not exist.
  bool SetPath(const std::string& Folder);
  QTreeWidget* Tree() const { return FTree; }
  std::function<void()> OnChange;
  std::function<void()> OnClick;

 private:
  void Populate(QTreeWidgetItem* Item);
  QTreeWidgetItem* ChildNamed(QTreeWidgetItem* Item, const QString& Name);
  QTreeWidget* FTree;
};

// A list of items in the four styles: large icons, list, report with columns, small icons.
class TBrowserList : public QWidget {
 public:
  enum TStyle : uint8_t { lsIcon, lsList, lsReport, lsSmallIcons };
  explicit TBrowserList(QWidget* Parent);
  QStandardItemModel* Model() const { return FModel; }
  void SetStyle(TStyle Style);
  TStyle Style() const { return FStyle; }
  QListView* IconView() const { return FIcons; }
  QTreeView* ReportView() const { return FReport; }
  QWidget* CurrentView() const;
  // The row of the current item, -1 without one.
  int CurrentRow() const;
  void SelectRow(int Row);
  TFolderEntry* EntryOfRow(int Row) const;
  // Re-sorts the rows by one column's texts (ignoring the case of ASCII letters).
  void Sort(int Column, bool Forward);
  std::function<void(int Row)> OnDblClick;
  std::function<void(QPoint Global)> OnContextMenu;
  std::function<void(int Column)> OnColumnClick;

 private:
  QStandardItemModel* FModel;
  QStackedWidget* FStack;
  QListView* FIcons;
  QTreeView* FReport;
  TStyle FStyle = lsIcon;
};

class TShowOverViewWin : public QWidget {
 public:
  explicit TShowOverViewWin(QWidget* Parent = nullptr);
  ~TShowOverViewWin() override;

  void LoadFolderinBrowser(const std::string& Folder);
  void SetShellPath(const std::string& Folder);
  void LoadOverView(const std::string& Workspace, const std::string& MeasName);
  void UpdateOldPathList();
  void ActiveOverviewEntryChanged();
  void StartAnalysisEvent(overview::TObjectEntry* Sender);
  void HistoryChange();
  int PageIndex() const;

  // Commands of the controls and menus.
  void ShellTreeChange();
  void ShellTreeClick();
  void BackButtonClick();
  void ForwardButtonClick();
  void ParentButtonClick();
  void ChooseBasePathClick();
  void ChooseBasePathKeyDown(int Key);
  void ShowSearchBarClick();
  void ListStyleClick();
  void SearchListStyleClick();
  void ContentsColumnClick(int Column);
  void SearchResultColumnClick(int Column);
  void ConfigClick();
  void ContentsDblClick();
  void OpeninOverview2Click();
  void SearchResultDblClick();
  void OpeninBrowser1Click();
  void OpeninExplorer1Click();
  void OpeninExplorer2Click();
  void SearchClick();
  void AddNewSearchParam();
  void EnableParamChanged(TSearchParamFrame* Sender);

  // The threads' handlers (GUI thread).
  void ImagesFinished(TLoadEntriesThread* Sender);
  void ThreadFinished(TLoadEntriesThread* Sender);
  void SearchResultEvent(std::unique_ptr<TFolderEntry> Entry);
  void SearchFolder(const std::string& Folder);
  void SearchThreadFinished(TSearchThread* Sender);
  bool Searching() const { return SearchThread != nullptr; }

  // The tick count of the hit batches (tests replace it).
  std::function<uint32_t()> TickCount = BrowserTickCount;

  // Controls.
  QWidget* TreePanel;
  TFolderTree* ShellTree;
  QSplitter* Splitter1;
  QStackedWidget* IconPageControl;
  TBrowserList* Contents;
  TBrowserList* SearchResult;
  QWidget* MainSearchPanel;
  QPushButton* Search;
  QProgressBar* AI;
  QScrollArea* ParamScroll;
  QLabel* SearchWhere;
  QToolButton* ShowSearchBar;
  QComboBox* ListStyle;
  QComboBox* SearchListStyle;
  QPushButton* Config;
  QComboBox* ChooseBasePath;
  QPushButton* BackButton;
  QPushButton* ForwardButton;
  QPushButton* ParentButton;
  QMenu* SearchMenu;
  QMenu* ContentsMenu;
  TOverviewPanel* Overview;

  // State.
  bool DoNotAddToList = false;
  THistoryList FHistory;
  int32_t ColumnToSort = 0;
  bool ForwardSort = false;
  int32_t SearchColumnToSort = 0;
  bool SearchForwardSort = false;
  TRatingView* Rating;
  TNameList AddInfoList;
  TNameList AddedInfoList;
  std::vector<std::unique_ptr<TLoadEntriesThread>> LoaderThreads;
  std::vector<std::unique_ptr<TFolderEntry>> FFolderEntries;
  std::vector<std::unique_ptr<TFolderEntry>> SearchRec;
  std::vector<std::unique_ptr<TFolderEntry>> SearchResultsAdd;
  std::unique_ptr<TSearchThread> SearchThread;
  uint32_t SearchResultLastCall = 0;
  std::vector<TSearchParamFrame*> SearchParamList;
  std::string FPath;
  std::string FBrowserFolder;
  // The pictures of the items and of the hits, by FIconIndex.
  std::vector<QIcon> VMRImages;
  std::vector<QIcon> SearchImages;
  TSyncQueue FQueue;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CancelLoaders();
  void StopSearch();
  void ReapSearchThreads();
  void UpdateCaption();
  void ShowPage(int Page);
  TFolderEntry* CurrentItem() const;
  TFolderEntry* CurrentHit() const;
  void ShowInExplorer(const TFolderEntry* Entry);
  QStandardItem* AddHitRow(TFolderEntry& Entry);

  std::vector<std::unique_ptr<TSearchThread>> FEndedSearches;
  bool FClosing = false;
};

// The open windows (not owned).
std::vector<TShowOverViewWin*>& BrowserWinList();
// The remembered workspace base folders, newest first, without trailing delimiter.
std::vector<std::string>& OldPathList();
// Set by the main window: an analysis asked for from an overview map.
extern std::function<void(overview::TObjectEntry*)> OnStartAnalysis;

// Brings a window showing that workspace's overview to the front, else opens one; nothing for
// an empty or missing folder. Answers the window.
TShowOverViewWin* StartShowOverview(const std::string& Folder);
// A new window at a folder, an overview file's folder, or a data file's measurement.
TShowOverViewWin* StartNewLoader(const std::string& Path);
// Registers "OldWSPathes" of group "General" in the store (the GUI settings when null) and
// reads the remembered folders from it.
void LoadOldPathList(TSettingsManager* Store = nullptr);
void AddNewPathToRemember(const std::string& Folder);

}  // namespace vsk
