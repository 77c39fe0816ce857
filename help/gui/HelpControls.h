#pragma once
// The frame that shows one help topic at a time in a help window (one per window or tab): the
// help display, the topics loaded from ".dvht" files, the back-and-forward history, the links
// the display reports (topics, anchors, web addresses, PDF files, actions) and, while the
// detailed view is on, the topic of every control the user points at. It loads and checks the
// equation-parser library when it is created. GUI thread only.

#include <QImage>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "help/EquationCompiler.h"
#include "help/HelpBrowsing.h"
#include "help/HelpCheck.h"
#include "help/HelpTopics.h"
#include "help/gui/HelpTopicEditor.h"

namespace vsk {

class THelpControls;
class THelpDisplay;
class THelpCheckPanel;
class TDef;

// Asks the owner which frame a link opens in (this frame when none is given).
using TOnGetLinkedHelpControls =
    std::function<void(QObject* Sender, TNewHelpwindowRequest Request, THelpControls*& LinkedHelpControls)>;
using TOnActionLink = std::function<void(QObject* Sender, const std::string& ActionIdent)>;
using TOnCloseAllHelp = std::function<void(QObject* Sender)>;

class THelpControls : public QWidget, public THelpTopicHost {
  Q_OBJECT

 public:
  explicit THelpControls(QWidget* Owner, bool IsSecondaryHelpWindow = false);
  ~THelpControls() override;

  // Stores the folder, reads its footer links and, before the first topic, shows the start topic.
  void SetHelpFolder(const std::string& Folder);
  const std::string& HelpFolder() const override { return FHelpFolder; }
  // Loads a topic and records it in the history; `HintControl` is the control it is about.
  void LoadTemplateFromFile(const std::string& FileName, QWidget* HintControl);
  // Loads a topic without touching the history; a missing file shows the not-found topic.
  void LoadTemplate(const std::string& FileName);
  void SetHelpTemplate(const std::string& Text);
  const std::string& HelpTemplate() const { return FHelpTemplate; }
  void NavigateBack();
  void NavigateForward();
  // Carries out a link (the display's clicks, the search list of a help window).
  void OpenNewHelpPage(QObject* Sender, TNewHelpwindowRequest Request, const std::string& FileName);
  void ShowSearch();
  // Shows the window the frame lies on.
  void ShowByControl(QObject* Sender);
  void Customize();
  // On a tab: the tab's caption becomes the title of the topic shown.
  void SetTabCaption();
  // Folder + key + ".dvht" of a long hint, or empty when it names no topic.
  std::string GetHelpURL(std::string_view LongHint) const;

  void SetIsSecondaryHelpWindow(bool Value);
  bool IsSecondaryHelpWindow() const { return FIsSecondaryHelpWindow; }
  void SetDetailedViewActive(bool Value) { FDetailedViewActive = Value; }
  bool DetailedViewActive() const { return FDetailedViewActive; }
  // The detailed view is on and the frame's parent is shown.
  bool GetDetailedViewActive() const;
  // The window the detailed view is limited to; none: the whole application.
  void SetHelpScopeHandle(QWidget* Scope) { FHelpScopeHandle = Scope; }
  QWidget* HelpScopeHandle() const { return FHelpScopeHandle; }
  void SetLinks(const std::string& Value) { FLinks = Value; }
  const std::string& Links() const { return FLinks; }
  void SetOnGetLinkedHelpControls(TOnGetLinkedHelpControls Event) {
    FOnGetLinkedHelpControls = std::move(Event);
  }
  void SetOnCloseAllHelp(TOnCloseAllHelp Event) { FOnCloseAllHelp = std::move(Event); }
  void SetOnActionLink(TOnActionLink Event) { FOnActionLink = std::move(Event); }
  const TOnGetLinkedHelpControls& OnGetLinkedHelpControls() const { return FOnGetLinkedHelpControls; }
  const TOnCloseAllHelp& OnCloseAllHelp() const { return FOnCloseAllHelp; }
  const TOnActionLink& OnActionLink() const { return FOnActionLink; }

  // Context help: the application showed the hint of `control` at the screen point (every frame
  // hears of it).
  void HintShown(QWidget* control, QPoint globalPos);

  // Compiles a typed formula through the parser library: the preview picture of `previewSize`
  // shows the formula or "Syntax error at N", and the editor's preview box repaints; a selected
  // definition takes the text and its code.
  void EqCompile(const std::string& Source, QSize PreviewSize, TDef* Selected);
  const QImage& EqBmp() const override { return FEqBmp; }
  TEquationCompiler& Compiler() { return *FCompiler; }

  // Where web addresses and PDF files go: the system's handler unless set otherwise.
  std::function<bool(const QUrl&)> OnOpenExternal;

  // The edit bar with its "Edit" button, hidden unless editing is enabled; only then do requests
  // for the edit view show it.
  void SetEditingEnabled(bool Value);
  bool EditingEnabled() const;
  // The view switch: the display view, or the edit view while editing is enabled.
  void SetIsDisplayVisible(bool Value);
  bool GetIsDisplayVisible() const { return FIsDisplayVisible; }
  void SetHelpChanged(bool Value) override;
  bool HelpChanged() const { return FHelpChanged; }
  void SetEqChanged(bool Value) override { FEqChanged = Value; }
  bool EqChanged() const { return FEqChanged; }
  // "Edit": the edit view, the window made tall.
  void Button2Click();
  // The preview timer's tick: compiles the typed formula once after it changed, while the edit
  // view shows.
  void PrevTimerTimer();
  // Save: the topic written to its file and shown again; false when it could not be written.
  bool SaveTopic() override;
  // Discard: the topic file read again.
  void DiscardTopic() override;
  THelpTopicEditor* Editor() const { return EditPanel; }
  // The window check of the control whose topic is shown, listed in the check panel.
  void CheckContexts();
  THelpCheckPanel* CheckPanel() const { return CheckContextPnl; }
  // The splitter between the topic and the check panel; neither side gets narrower than this.
  static constexpr int kSplitterMinSize = 60;
  QSplitter* CheckPanelSplitter() const { return Splitter1; }
  THelpCheckItems& CheckedContexts() { return FCheckedContexts; }
  QWidget* EditBar() const { return Panel2; }
  QTimer* PreviewTimer() const { return PrevTimer; }
  int CompileCount() const { return FCompileCount; }

  const std::string& CurrentFileName() const { return FCurrentFileName; }
  const THelpHistory& History() const { return FHistory; }
  const std::string& ActionIdent() const { return FActionIdent; }
  THelpDisplay* HelpDisplay() const override { return FHelpDisplay; }

 private:
  void ShowMessage(const QString& text);
  bool InScope(QWidget* control) const;

  bool FDetailedViewActive = false;
  bool FIsDisplayVisible = true;
  std::string FCurrentFileName;
  THelpDisplay* FHelpDisplay = nullptr;
  QWidget* DisplayPanel = nullptr;
  std::string FLinks;
  std::string FHelpFolder;
  bool FIsSecondaryHelpWindow = false;
  QPointer<QWidget> FHelpScopeHandle;
  std::unique_ptr<TEquationCompiler> FCompiler;
  std::string FHelpTemplate;
  TOnGetLinkedHelpControls FOnGetLinkedHelpControls;
  TOnCloseAllHelp FOnCloseAllHelp;
  TOnActionLink FOnActionLink;
  std::string FActionIdent;
  THelpHistory FHistory;
  bool FHelpChanged = false;
  bool FEqChanged = false;
  QImage FEqBmp;
  QWidget* Panel2 = nullptr;
  THelpTopicEditor* EditPanel = nullptr;
  QTimer* PrevTimer = nullptr;
  int FCompileCount = 0;
  THelpCheckPanel* CheckContextPnl = nullptr;
  QSplitter* Splitter1 = nullptr;
  THelpCheckItems FCheckedContexts;
};

// The message boxes of the help windows, centred on the screen; tests may take them instead.
void ShowHelpMessage(const QString& text);
void SetHelpMessageHandler(std::function<void(const QString&)> handler);

}  // namespace vsk
