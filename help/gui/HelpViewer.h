#pragma once
// The help windows. The main one shows the context help of the detailed view and is made by
// the help action of the help-info buttons; topic links open in secondary windows with tabs and
// a title search, made on demand. GUI thread only.

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "help/gui/HelpControls.h"

namespace vsk {

class THelpInfoButtonNotifier;

class THelpViewer : public QWidget {
  Q_OBJECT

 public:
  THelpViewer();
  ~THelpViewer() override;

  void SetHelpFolder(const std::string& Folder);
  const std::string& HelpFolder() const { return FHelpFolder; }
  void SetDetailedViewActive(bool Value);
  bool DetailedViewActive() const { return FDetailedViewActive; }
  void SetHelpScopeHandle(QWidget* Scope);
  QWidget* HelpScopeHandle() const { return FHelpScopeHandle; }
  void SetIsSecondaryHelpWindow(bool Value);
  bool IsSecondaryHelpWindow() const { return FIsSecondaryHelpWindow; }
  int32_t ActiveOrder() const { return FActiveOrder; }
  void SetActiveOrder(int32_t Value) { FActiveOrder = Value; }

  void ShowByControl(QObject* Sender);
  // The frame of the active tab when the tabs are shown, else the window's own.
  THelpControls* ActiveHelpControls() const;
  THelpControls* NewTab();
  // Where a link of one of this window's frames opens.
  void NewHelpControls(QObject* Sender, TNewHelpwindowRequest Request, THelpControls*& LinkedHelpControls);
  void CloseAllHelpWindows(QObject* Sender);
  void ActionLink(QObject* Sender, const std::string& Ident);
  // The title search of the search panel.
  void Find();
  // Repaints the help regions at and under `AControl` (the window itself when none).
  void InvalidateHelpControls(QWidget* AControl);

  THelpControls* HelpControls1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* DefaultTab = nullptr;
  QWidget* SearchPanel = nullptr;
  QWidget* Panel11 = nullptr;
  QLineEdit* FindEdit = nullptr;
  QPushButton* FindButton = nullptr;
  QListWidget* SearchLB = nullptr;
  const std::vector<std::string>& FoundNames() const { return FFoundNames; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activated();
  void LayoutSearchPanel();
  void ConnectFrame(THelpControls* frame);

  bool FDetailedViewActive = false;
  QPointer<QWidget> FHelpScopeHandle;
  std::string FHelpFolder;
  bool FIsSecondaryHelpWindow = false;
  int32_t FActiveOrder = 0;
  bool FFirstShowDone = false;
  std::vector<std::string> FFoundNames;
  QWidget* FContent = nullptr;
  Qt::KeyboardModifiers FListPressModifiers;
};

// The main help window; none until a help-info button's action first needs it.
QPointer<THelpViewer>& MainHelpViewer();
// The help windows in the order they were made.
std::vector<THelpViewer*> HelpWindows();
void HideAllHelpWindows();
// Repaints the help regions of every help window.
void InvalidateAllHelpWindows();
void ShowAllHelpWindows(QObject* Sender);
// The secondary window activated last; among equals the one made last; none without one.
THelpViewer* GetLastActive();
void ProcessActiveOrder();

// The application's main window: a help-info button on it puts the whole application in the
// detailed view's scope.
void SetHelpMainForm(QWidget* form);
// The help action of a help-info button whose pressed state was just set; `Sender` is the button.
void CallHelpViewer(THelpInfoButtonNotifier& Notifier, QWidget* Sender);
// Makes CallHelpViewer the help action of every help-info button, and F1 open the help of the
// window in front (ShowWindowHelp with the active window).
void InstallHelpViewerAction();

// The topic file of a window: the first widget from the window's focus up to the window whose
// class (its C++ class, without the namespace) names a topic of the help folder, "<class>.dvht";
// the start topic when none does.
std::string WindowTopicFile(QWidget* Window);
// Opens the main help window on that topic and brings it to the front.
void ShowWindowHelp(QWidget* Window);

}  // namespace vsk
