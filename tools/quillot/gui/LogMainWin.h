#pragma once
// The log viewer's window ("DVDC Log File Watch"): the loaded file's messages in a colour-coded
// list, the source, level and column filters beside it, search, copy, dropped files and the live
// follow of a file still being written.

#include <QWidget>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "tools/quillot/LogDocument.h"
#include "tools/quillot/LogView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace vsk::quillot {

class TLogListModel;
class TFindDialog;

class TLFWMainWin : public QWidget {
  Q_OBJECT
 public:
  explicit TLFWMainWin(QWidget* Parent = nullptr);
  ~TLFWMainWin() override;

  void LoadLogFile(const QString& Path);
  // The question for a long file and the error box; tests replace them.
  std::function<std::optional<int64_t>(size_t lineCount)> AskLastLines;
  std::function<void(const QString& text)> ShowMessage;

  // Runs the refresh of the filters, as a change of a check list does.
  void IDsToShowClickCheck();
  void ReadNewLines();
  void FindNext(const QString& Text, bool MatchCase, bool Down, bool NewSearch);
  void FindNext1Click();
  void CopyAllClick();
  void CopySelectedClick();
  // Loads each dropped file whose extension is ".log" or ".dvlog" in any case, in order.
  void DropFiles(const QList<QUrl>& Files);

  const TLogDocument& Document() const { return FDoc; }
  const TLogView& View() const { return FView; }
  QListView* MainView() const { return FMainView; }
  QListWidget* IDsToShow() const { return FIDsToShow; }
  QListWidget* LevelToShow() const { return FLevelToShow; }
  QListWidget* ColumnsToShow() const { return FColumnsToShow; }
  QCheckBox* IsLive() const { return FIsLive; }
  QCheckBox* AutoScroll() const { return FAutoScroll; }
  QCheckBox* LimitLines() const { return FLimitLines; }
  QSpinBox* LineLimit() const { return FLineLimit; }
  QLabel* LogFilePath() const { return FLogFilePath; }
  QTimer* Timer1() { return &FTimer1; }
  int64_t CurrentLine() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void SettingsFromControls();
  void UpdateView(std::optional<uint32_t> keep);
  void IsLiveClick();
  void Timer1Timer();
  void AddSourceLine(int32_t index);
  void ListMenuAction(QListWidget* list, int action);
  void SetCurrentLine(int64_t line);

  TLogDocument FDoc;
  TLogView FView{FDoc};
  TViewSettings FSettings;
  bool FShown = false;
  bool FFilling = false;
  QPushButton* FLoadButton = nullptr;
  QLabel* FLogFilePath = nullptr;
  QCheckBox* FIsLive = nullptr;
  QCheckBox* FAutoScroll = nullptr;
  QListWidget* FIDsToShow = nullptr;
  QCheckBox* FLimitLines = nullptr;
  QSpinBox* FLineLimit = nullptr;
  QLineEdit* FMaxLines = nullptr;
  QListWidget* FLevelToShow = nullptr;
  QListWidget* FColumnsToShow = nullptr;
  QListView* FMainView = nullptr;
  QProgressBar* FPG = nullptr;
  TLogListModel* FModel = nullptr;
  TFindDialog* FFindDialog = nullptr;
  bool FNewSearch = true;
  QTimer FTimer1;
};

}  // namespace vsk::quillot
