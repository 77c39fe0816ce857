#pragma once
// The script editor window: pick a Python runtime and connect, edit scripts in tabs, run the
// selected one once or in a loop, abort it, type single commands, read the output and the
// script's globals, and open the plot views that scripts fill. GUI thread only.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripting/PythonApi.h"
#include "scripting/ScriptList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QsciLexerPython;
class QsciScintilla;

namespace vsk {

class TFrameParent;
class TFrmImShow;
class TPageControlExt;
class TPyModule;
class TPythonEngine;
class TpyImageData;
namespace scriptplot {
class TFrmPlotView;
}

class TPyEdit : public QWidget {
 public:
  explicit TPyEdit(QWidget* Parent = nullptr);
  ~TPyEdit() override;

  // Used from outside (the customized mode's window and the main window).
  void btn_RunScriptClick();
  void btn_AbortClick();
  void AbortScriptRun();
  void cbx_ScriptSelectedChange();
  void SetEmbeddedPythonPath(const std::string& APath);
  bool OpenScript(const std::string& AScript);

  // The window's own commands, as its buttons, menu, keys and drops call them.
  void btn_LoadPythonDllClick();
  void NewScriptClick();
  void OpenFileClick();
  void SaveFileClick();
  void CloseScriptClick();
  void DropFiles(const QStringList& Paths);
  void UpdateScriptSelector(const std::string& AName);
  // The holder's output handler: one line into the buffer, the pane follows on the timer.
  void PyOutput(const std::string& Text);
  void RefreshOutput();

  bool IsConnected() const { return FPyDllIsLoaded; }
  bool ScriptIsRunning() const { return FScriptIsRunning; }
  TScriptList& ScriptList() { return FScriptList; }
  bool ScriptHasChanges() const { return FScriptHasChanges; }
  int64_t OutputLineCount() const { return FOutputLines; }
  int64_t OutputRefreshes() const { return FOutputRefreshes; }
  const QString& WinCaptionBase() const { return FWinCaptionBase; }
  const std::vector<scriptplot::TFrmPlotView*>& PlotViews() const { return FPlotViews; }
  const std::vector<TFrmImShow*>& ImageViews() const { return FImageViews; }

  // The tool module `orvel_dvtool` on this editor's views, and the bodies of its functions
  // (each takes the argument tuple and returns a new reference).
  std::unique_ptr<TPyModule> CreatePyModule();
  PyObject* pyPlot(PyObject* Args);
  PyObject* pyShowImage(PyObject* Args);
  PyObject* pyGuiSleep(PyObject* Args);
  PyObject* pyLog(PyObject* Args);

  std::string WelcomeScript;
  std::function<void(TPythonEngine*)> OnAfterPyEngineCreate;
  std::function<void()> OnAfterDllLoad;
  std::function<void()> OnAfterPyConnect;
  std::function<void()> OnBeforeScriptRun;
  TNotifyEventList OnAfterScriptRun;
  std::function<void()> OnScriptSelectedChange;
  std::function<void()> OnReloadScriptClick;

  // The file choices, replaced by tests: files to open, and the file to save a script as.
  std::function<QStringList()> ChooseOpenFiles;
  std::function<QString(const QString& Proposed)> ChooseSaveFile;
  std::function<QString()> ChooseEnvironmentFolder;

  // The controls, named as the window's parts are.
  QWidget* PnlTbConnect;
  QPushButton* BtnAddPyEnv;
  QComboBox* cbx_PyVersions;
  QPushButton* btn_LoadPythonDll;
  QWidget* PnlTbMain;
  QToolButton* img_Menu;
  QToolButton* img_Sidebar;
  QPushButton* btn_RunScript;
  QPushButton* btn_Abort;
  QCheckBox* cbx_ReloadScript;
  QComboBox* cbx_ScriptSelected;
  QCheckBox* cbx_RunInLoop;
  QLabel* lbl_RunConti;
  QComboBox* cbx_RunDelay;
  std::vector<QPushButton*> BtnPlot;  // "P1" to "P4"
  std::vector<QPushButton*> BtnImage;  // "Img1" and "Img2"
  QLineEdit* edt_PyCmd;
  QPushButton* btn_ClearOutput;
  QTreeWidget* ListView_Globals;
  QWidget* sv_Sidebar;       // the device lists' frames, on the four tabs below
  QTabWidget* pctl_Sidebar;  // "DVDC", "DVCAM", "DVVOSK", "ZADIRU"
  QSplitter* spt_Sidebar;
  QPlainTextEdit* Memo1;
  QMenu* PopupMenu1;
  QTimer* LoopTimer;
  QTimer* OutputTimer;
  TPageControlExt* FPageControl;
  QsciScintilla* FSynEdit1;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void BuildControls();
  // The device lists that were given devices: entries, side-bar frames and their modules.
  void ConnectDeviceLists();
  // The side-bar tab of a device list as the frame parent of its frames (null without one).
  TFrameParent* SidebarTab(int Index);
  void SetCaption(const QString& Title);
  void EditorChanged();
  void TabChanged();
  void RunDelayChanged();
  void RunInLoopClicked();
  void CommandEntered();
  void UpdateGlobalsView();
  void ShowScriptLines(const TScript& Script);
  std::vector<std::string> EditorLines() const;
  void StoreEditorText(TScript& Script);
  void AddPyEnvClick();
  void FillVersionList();
  void ShowMenu();
  void SidebarClick();
  bool ReloadSelected();
  void SaveShortcut();

  bool FPyDllIsLoaded = false;
  bool FScriptIsRunning = false;
  bool FSettingText = false;  // the editor's text is set by the window, not typed
  QString FWinCaptionBase;
  TScriptList FScriptList;
  bool FScriptHasChanges = false;
  QString FSaveFolder;  // where the save dialog starts
  QsciLexerPython* FSynPythonSyn1;
  std::vector<scriptplot::TFrmPlotView*> FPlotViews;
  std::vector<TFrmImShow*> FImageViews;
  std::unique_ptr<TpyImageData> FImageData;
  std::vector<std::unique_ptr<TFrameParent>> FSidebarTabs;
  // Lines not yet in the pane: each refresh appends them instead of rebuilding the pane.
  QStringList FOutputBuffer;
  int64_t FOutputLines = 0;
  int64_t FOutputRefreshes = 0;
};

// The program's script editor, made and connected to the instrument on first use.
TPyEdit* ConnectPyEdit();
// The editor when it exists, else null.
TPyEdit* PyEditForm();
// The welcome script the program's editor opens as its first new script.
std::string DefaultWelcomeScript();
// The tool module's functions answer with the wrong-call text once their editor is gone.
void ReleaseToolModule(TPyEdit* Editor);

}  // namespace vsk
