/*
 * Runs the Python script window: one text editor shared by all script tabs, with run controls, an
 * output pane, a table of Python's globals and device tabs. Until btn_LoadPythonDllClick has
 * connected to Python and set FPyDllIsLoaded, the script actions do nothing. The script list,
 * selector box and tabs are kept in step by cbx_ScriptSelectedChange, which swaps the editor's
 * text. Printed text is collected by PyOutput and shown in batches by RefreshOutput. ConnectPyEdit
 * creates the program's single window and registers its devices.
 */
#include "scripting/gui/FrmPyEdit.h"

#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "foundation/DVDCImport.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "platform/DynamicLibrary.h"
#include "scripting/Py4DVUnit.h"
#include "scripting/DVCAMClasses.h"
#include "scripting/DVDCClasses.h"
#include "scripting/DVVOSKClasses.h"
#include "scripting/PyModule.h"
#include "scripting/ZADIRUClasses.h"
#include "scripting/ScriptCall.h"
#include "scripting/gui/DeviceFrames.h"
#include "scripting/gui/FrmImShow.h"
#include "scripting/gui/PageControlExt.h"
#include "ui/plot/plotbox/gui/FrmPlotView.h"

namespace vsk {

namespace {

constexpr const char* kCaptionRoom = "            ";  // 12 blanks under a tab's close button

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The symbol as the button's caption, or a plain text where no installed font draws it (a
// machine without a colour-emoji font would show an empty button).
void SetSymbolCaption(QPushButton* Button, char32_t Symbol, const QString& Fallback) {
  const QString text = QString::fromUcs4(&Symbol, 1);
  const QFontMetrics metrics(Button->font());
  Button->setText(metrics.inFontUcs4(Symbol) ? text : Fallback);
}

std::string WelcomeScriptText() {
  const std::string rule = "#" + std::string(79, '-');
  const std::vector<std::string> lines = {rule,
                                          "# Veskaron Welcome Script",
                                          rule,
                                          "",
                                          "# Basic DV imports",
                                          "import dvvesk as dvk",
                                          "import dvtool as dvt",
                                          "",
                                          "# Low level DV device imports",
                                          "# import dvdc as dc",
                                          "# import dvvosk as vo",
                                          "# import dvcam as ca",
                                          "# import zadiru as za",
                                          "",
                                          "# Help for DV imports",
                                          "# help(dvk)",
                                          "# help(dvt)",
                                          "# help(dc)",
                                          "# help(vo)",
                                          "# help(ca)",
                                          "# help(za)",
                                          "",
                                          "def main():",
                                          "    print(\"Veskaron SW version: \" + dvk.measurement.version)",
                                          "",
                                          "if __name__ == '__main__':",
                                          "    main()"};
  std::string text;
  // Lines are joined with CR LF, with none after the last line.
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
  return text;
}

// Returns the pointer by reference, so ConnectPyEdit can set it and the destructor can clear it.
// It is null while no shared editor exists.
TPyEdit*& EditorInstance() {
  static TPyEdit* editor = nullptr;
  return editor;
}

}  // namespace

TPyEdit::TPyEdit(QWidget* Parent) : QWidget(Parent) {
  setWindowTitle("PyEdit: Select a python version and connect to it");
  resize(1104, 761);
  setMinimumSize(300, 70);
  setAcceptDrops(true);
  // Must come first: FillVersionList and the steps after it use the widgets created here.
  BuildControls();
  FillVersionList();
  FPlotViews = scriptplot::CreatePlotViews(this);
  FImageData = std::make_unique<TpyImageData>();
  // Each view is a window of its own, yet has this editor as parent and is deleted with it.
  for (int i = 0; i < 2; ++i) FImageViews.push_back(new TFrmImShow(this));
  FSaveFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The file dialogs are called through replaceable functions. An empty result from any of them
  // means that the user cancelled.
  ChooseOpenFiles = [this] {
    return QFileDialog::getOpenFileNames(this, "Select one or more python scripts", QString(),
                                         "Python script (*.py);;All files (*)");
  };
  ChooseSaveFile = [this](const QString& proposed) {
    QFileDialog dialog(this, "Save python script", proposed, "Python script (*.py);;All files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one: "scan" is saved as "scan.py".
    dialog.setDefaultSuffix("py");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  ChooseEnvironmentFolder = [this] {
    return QFileDialog::getExistingDirectory(this, "Select a python environment");
  };
}

TPyEdit::~TPyEdit() {
  TPy4DV& py = Py4DV();
  // Both callbacks capture this window, so they are cleared before it goes; Python output arriving
  // later must not reach a deleted object.
  py.OnPySendData = nullptr;
  py.OnPyReceiveData = nullptr;
  // Another TPyEdit may exist beside the shared one; only the shared one clears the pointer.
  if (EditorInstance() == this) EditorInstance() = nullptr;
  ReleaseToolModule(this);
  // The lists' side-bar frames go with this window; their devices go on reporting.
  dvdcscript::DVDCList().ForgetFrames();
  DVCAMList().ForgetFrames();
}

// Creates the widgets from top to bottom, then the editor, menu, timers, connections and
// shortcuts. The connections come late because their handlers use widgets and timers made further
// up.
void TPyEdit::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);

  PnlTbConnect = new QWidget(this);
  auto* connectRow = new QHBoxLayout(PnlTbConnect);
  BtnAddPyEnv = new QPushButton("+", PnlTbConnect);
  BtnAddPyEnv->setToolTip("Add a virtual environment");
  cbx_PyVersions = new QComboBox(PnlTbConnect);
  cbx_PyVersions->setToolTip("Select a python version");
  cbx_PyVersions->setMinimumWidth(250);
  btn_LoadPythonDll = new QPushButton(PnlTbConnect);
  SetSymbolCaption(btn_LoadPythonDll, U'\U0001F517', "Connect");
  btn_LoadPythonDll->setToolTip("Connect to the selected python version");
  connectRow->addWidget(BtnAddPyEnv);
  connectRow->addWidget(cbx_PyVersions);
  connectRow->addWidget(btn_LoadPythonDll);
  connectRow->addStretch(1);
  root->addWidget(PnlTbConnect);

  PnlTbMain = new QWidget(this);
  auto* mainRow = new QHBoxLayout(PnlTbMain);
  img_Menu = new QToolButton(PnlTbMain);
  img_Menu->setText(QString::fromUtf8("\xE2\x98\xB0"));
  img_Menu->setToolTip("Manage python scripts");
  btn_RunScript = new QPushButton(QString::fromUtf8("\xE2\x96\xB6"), PnlTbMain);
  btn_RunScript->setToolTip("Run script  (Ctrl+R)");
  btn_Abort = new QPushButton(PnlTbMain);
  SetSymbolCaption(btn_Abort, U'\U0001F6AB', "Abort");
  btn_Abort->setToolTip("Abort script");
  cbx_ReloadScript = new QCheckBox("Reload", PnlTbMain);
  cbx_ReloadScript->setToolTip("Reload script before running. Useful with external editor.");
  cbx_ScriptSelected = new QComboBox(PnlTbMain);
  cbx_ScriptSelected->setToolTip("Select the active python script");
  cbx_ScriptSelected->setMinimumWidth(250);
  cbx_RunInLoop = new QCheckBox(PnlTbMain);
  cbx_RunInLoop->setToolTip("Continuously run the script with the selected repetition rate");
  lbl_RunConti = new QLabel("Run in loop", PnlTbMain);
  cbx_RunDelay = new QComboBox(PnlTbMain);
  cbx_RunDelay->addItems({"10 Hz", "1.0 Hz", "0.5 Hz", "0.2 Hz", "0.1 Hz"});
  cbx_RunDelay->setCurrentIndex(1);
  cbx_RunDelay->hide();
  for (QWidget* w :
       std::initializer_list<QWidget*>{img_Menu, btn_RunScript, btn_Abort, cbx_ReloadScript,
                                       cbx_ScriptSelected, cbx_RunInLoop, lbl_RunConti, cbx_RunDelay})
    mainRow->addWidget(w);
  mainRow->addStretch(1);
  for (int i = 1; i <= 4; ++i) {
    auto* b = new QPushButton(QString("P%1").arg(i), PnlTbMain);
    BtnPlot.push_back(b);
    mainRow->addWidget(b);
    // The button number is captured by value and counts from 1, while the views count from 0. A
    // button without a view behind it does nothing.
    connect(b, &QPushButton::clicked, this, [this, i] {
      if (static_cast<size_t>(i) <= FPlotViews.size()) {
        scriptplot::TFrmPlotView* view = FPlotViews[static_cast<size_t>(i - 1)];
        view->show();
        view->raise();
      }
    });
  }
  for (int i = 1; i <= 2; ++i) {
    auto* b = new QPushButton(QString("Img%1").arg(i), PnlTbMain);
    BtnImage.push_back(b);
    mainRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] {
      TFrmImShow* view = FImageViews[static_cast<size_t>(i - 1)];
      view->show();
      view->raise();
    });
  }
  img_Sidebar = new QToolButton(PnlTbMain);
  img_Sidebar->setText(QString::fromUtf8("\xE2\x97\xA7"));
  img_Sidebar->setToolTip("Show/Hide side bar");
  mainRow->addWidget(img_Sidebar);
  // The script toolbar takes the place of the connection bar once Python is loaded.
  PnlTbMain->hide();
  root->addWidget(PnlTbMain);

  spt_Sidebar = new QSplitter(Qt::Horizontal, this);
  sv_Sidebar = new QWidget(spt_Sidebar);
  auto* sideColumn = new QVBoxLayout(sv_Sidebar);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  pctl_Sidebar = new QTabWidget(sv_Sidebar);
  // The order fixes the tab numbers 0 to 3 that ConnectDeviceLists passes to SidebarTab; a new tab
  // belongs at the end, or those numbers must change too.
  for (const char* name : {"DVDC", "DVCAM", "DVVOSK", "ZADIRU"}) {
    auto* tab = new QWidget;
    tab->setObjectName(QString("tab_") + name);
    pctl_Sidebar->addTab(tab, name);
  }
  sideColumn->addWidget(pctl_Sidebar);
  sv_Sidebar->setMinimumWidth(350);
  auto* split = new QSplitter(Qt::Vertical, spt_Sidebar);
  auto* pnl_Script = new QWidget(split);
  auto* scriptColumn = new QVBoxLayout(pnl_Script);
  scriptColumn->setContentsMargins(8, 8, 8, 8);
  FPageControl = new TPageControlExt(pnl_Script);
  scriptColumn->addWidget(FPageControl, 1);
  auto* pnl_PyCmd = new QWidget(pnl_Script);
  auto* cmdRow = new QHBoxLayout(pnl_PyCmd);
  cmdRow->setContentsMargins(0, 0, 0, 0);
  cmdRow->addWidget(new QLabel(">>>", pnl_PyCmd));
  edt_PyCmd = new QLineEdit(pnl_PyCmd);
  cmdRow->addWidget(edt_PyCmd, 1);
  btn_ClearOutput = new QPushButton("X", pnl_PyCmd);
  cmdRow->addWidget(btn_ClearOutput);
  scriptColumn->addWidget(pnl_PyCmd);

  auto* pnl_Output = new QSplitter(Qt::Horizontal, split);
  ListView_Globals = new QTreeWidget(pnl_Output);
  ListView_Globals->setHeaderLabels({"Variable", "Value"});
  ListView_Globals->setRootIsDecorated(false);
  ListView_Globals->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_Globals->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_Globals->setMinimumWidth(200);
  Memo1 = new QPlainTextEdit(pnl_Output);
  Memo1->setReadOnly(true);
  // A read-only pane needs no undo history: it would keep a copy of every line printed.
  Memo1->setUndoRedoEnabled(false);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pnl_Output->setStretchFactor(1, 1);
  split->setStretchFactor(0, 1);
  split->setSizes({541, 220});
  spt_Sidebar->setStretchFactor(1, 1);
  spt_Sidebar->setSizes({350, 754});
  root->addWidget(spt_Sidebar, 1);

  FSynEdit1 = new QsciScintilla;
  FSynPythonSyn1 = new QsciLexerPython(FSynEdit1);
  QFont font = FSynEdit1->font();
  font.setPointSize(8);
  font.setFamily("DejaVu Sans Mono");
  FSynPythonSyn1->setDefaultFont(font);
  FSynPythonSyn1->setFont(font);  // every style: the lexer's own choices mix proportional fonts
  FSynEdit1->setLexer(FSynPythonSyn1);
  FSynEdit1->setAutoIndent(true);
  FSynEdit1->setIndentationsUseTabs(false);
  FSynEdit1->setIndentationWidth(4);
  FSynEdit1->setMarginType(0, QsciScintilla::NumberMargin);
  FSynEdit1->setMarginWidth(0, "00000");
  FSettingText = true;
  FSynEdit1->setText(
      "import sys\r\nprint(\"Python version:\")\r\nprint(sys.version)\r\nprint(\"Version info:\")\r\n"
      "print(sys.version_info)\r\n");
  FSettingText = false;
  FSynEdit1->setParent(this);
  FSynEdit1->hide();
  // There is one editor for all tabs. Switching scripts exchanges its text, so the text of a
  // script that is not selected lives in its TScript only.
  FPageControl->SetChildControl(FSynEdit1);
  FPageControl->OnChange = [this] { TabChanged(); };
  FPageControl->OnTabClose = [this] { TabChanged(); };

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction("New script", this, [this] { NewScriptClick(); });
  PopupMenu1->addAction("Open script(s)...", this, [this] { OpenFileClick(); });
  PopupMenu1->addAction("Save script ...", this, [this] { SaveFileClick(); });
  PopupMenu1->addSeparator();
  PopupMenu1->addAction("Remove script", this, [this] { CloseScriptClick(); });

  LoopTimer = new QTimer(this);
  // Single-shot, because btn_RunScriptClick starts it again after each run. The delay counts from
  // the end of a run: a script of 300 ms at "1.0 Hz" repeats about every 1.3 s, and runs never
  // overlap.
  LoopTimer->setSingleShot(true);
  LoopTimer->setInterval(1000);
  OutputTimer = new QTimer(this);
  OutputTimer->setSingleShot(true);
  OutputTimer->setInterval(100);

  connect(btn_LoadPythonDll, &QPushButton::clicked, this, [this] { btn_LoadPythonDllClick(); });
  connect(BtnAddPyEnv, &QPushButton::clicked, this, [this] { AddPyEnvClick(); });
  connect(btn_RunScript, &QPushButton::clicked, this, [this] { btn_RunScriptClick(); });
  connect(btn_Abort, &QPushButton::clicked, this, [this] { btn_AbortClick(); });
  connect(img_Menu, &QToolButton::clicked, this, [this] { ShowMenu(); });
  connect(img_Sidebar, &QToolButton::clicked, this, [this] { SidebarClick(); });
  // Emitted for a user's choice only. Code that sets the index itself has to call
  // cbx_ScriptSelectedChange afterwards, as UpdateScriptSelector and TabChanged do.
  connect(cbx_ScriptSelected, &QComboBox::activated, this, [this](int) { cbx_ScriptSelectedChange(); });
  // Setting the box from code does not emit clicked, so btn_AbortClick calls RunInLoopClicked
  // itself.
  connect(cbx_RunInLoop, &QCheckBox::clicked, this, [this] { RunInLoopClicked(); });
  connect(cbx_RunDelay, &QComboBox::currentIndexChanged, this, [this](int) { RunDelayChanged(); });
  connect(cbx_ReloadScript, &QCheckBox::clicked, this, [this] {
    if (OnReloadScriptClick) OnReloadScriptClick();
  });
  connect(edt_PyCmd, &QLineEdit::returnPressed, this, [this] { CommandEntered(); });
  connect(btn_ClearOutput, &QPushButton::clicked, this, [this] {
    // Lines still waiting in the buffer are dropped as well; otherwise the next timer tick would
    // bring them into the pane just cleared.
    Memo1->clear();
    FOutputBuffer.clear();
    FOutputLines = 0;
    if (QWidget* f = QApplication::focusWidget(); f != nullptr && isAncestorOf(f)) f->clearFocus();
  });
  connect(LoopTimer, &QTimer::timeout, this, [this] { btn_RunScriptClick(); });
  connect(OutputTimer, &QTimer::timeout, this, [this] { RefreshOutput(); });
  connect(FSynEdit1, &QsciScintilla::textChanged, this, [this] { EditorChanged(); });
  // The delay box got its first entry before its signal was connected, so the interval is set once
  // by hand.
  RunDelayChanged();
  const std::pair<const char*, std::function<void()>> keys[] = {
      {"Ctrl+S", [this] { SaveShortcut(); }},
      {"Ctrl+N", [this] { NewScriptClick(); }},
      {"Ctrl+O", [this] { OpenFileClick(); }},
      {"Ctrl+R", [this] { btn_RunScriptClick(); }},
  };
  for (const auto& entry : keys) {
    // Copied, because the shortcut outlives the local array.
    const std::function<void()> action = entry.second;
    auto* shortcut = new QShortcut(QKeySequence(entry.first), this);
    connect(shortcut, &QShortcut::activated, this, [this, action] {
      if (FPyDllIsLoaded) action();
    });
  }
}

void TPyEdit::SetCaption(const QString& Title) {
  // Before the connection the window keeps its request to select a Python version, so titles set
  // earlier are ignored.
  if (FPyDllIsLoaded) setWindowTitle(FWinCaptionBase + Title);
}

void TPyEdit::SetEmbeddedPythonPath(const std::string& APath) {
  Py4DV().SetEmbeddedPythonPath(APath);
  FillVersionList();
}

// The position in the box is the index into PyVersions(), which btn_LoadPythonDllClick relies on;
// the entries must not be sorted or filtered here. With no version found the index is -1.
void TPyEdit::FillVersionList() {
  cbx_PyVersions->clear();
  for (const TPyVersionInfo& v : Py4DV().PyVersions()) cbx_PyVersions->addItem(Q(v.DisplayName));
  cbx_PyVersions->setCurrentIndex(cbx_PyVersions->count() > 0 ? 0 : -1);
}

void TPyEdit::AddPyEnvClick() {
  const QString folder = ChooseEnvironmentFolder ? ChooseEnvironmentFolder() : QString();
  if (folder.isEmpty()) return;
  Py4DV().SetPythonEnvPath(folder.toStdString());
  FillVersionList();
}

// Hands the registered devices to Python as modules. It is called after the engine is created and
// before the Python library is loaded. A list that fails writes its reason to the output pane and
// the others still get their turn.
void TPyEdit::ConnectDeviceLists() {
  // Takes lists of different types through one generic lambda. Inside this function its name hides
  // QObject::connect.
  const auto connect = [&](auto& list, const char* name, int tab) {
    // An empty list adds no module and does not ask for its tab, so it does not bring up the side
    // bar button.
    if (list.QueuedCount() == 0) return;
    list.SetFrameParent(SidebarTab(tab));
    std::string msg;
    if (!list.Init(msg)) {
      Memo1->appendPlainText(Q(std::string("Could not connect to ") + name + ": " + msg));
      return;
    }
    std::unique_ptr<TPyModule> m = list.CreatePyModule();
    Py4DV().AddModule(m);
  };
  // The device-control list has no queue of its own: it mirrors what the library serves, and a
  // program without the library has no such devices.
  if (DVDCLoaded()) {
    dvdcscript::TDVDCDeviceList& dvdc = dvdcscript::DVDCList();
    dvdc.SetFrameParent(SidebarTab(0));
    std::string msg;
    std::unique_ptr<TPyModule> m = dvdc.Init(msg) ? dvdc.CreatePyModule() : nullptr;
    if (m == nullptr) Memo1->appendPlainText(Q("Could not connect to DVDC: " + msg));
    Py4DV().AddModule(m);
  }
  connect(DVCAMList(), "DVCAM", 1);
  connect(DVVOSKList(), "DVVOSK", 2);
  connect(ZADIRUList(), "ZADIRU", 3);
}

// Connects to Python in a fixed order: output and input callbacks, engine, modules, library. The
// window switches over to script mode only after all of it has succeeded.
void TPyEdit::btn_LoadPythonDllClick() {
  if (FPyDllIsLoaded) return;
  const int index = cbx_PyVersions->currentIndex();
  if (index < 0) {
    Memo1->appendPlainText("No valid python version selected");
    return;
  }
  TPy4DV& py = Py4DV();
  // Set before the engine is created, so that text printed while Python starts already has a place
  // to go.
  py.OnPySendData = [this](void*, const std::string& text) { PyOutput(text); };
  py.OnPyReceiveData = [this](const std::string& prompt, std::string& line) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, "Python Input", Q(prompt), QLineEdit::Normal, QString(), &ok);
    line = text.toStdString();
    // False tells the caller that the user cancelled the input dialog, which an empty line alone
    // could not.
    return ok;
  };
  py.CreatePyEngine(index);
  // From here on the version can no longer be changed in this window, whether or not the steps
  // below succeed.
  btn_LoadPythonDll->setEnabled(false);
  cbx_PyVersions->setEnabled(false);
  if (py.PythonEngine() == nullptr) return;
  if (OnAfterPyEngineCreate) OnAfterPyEngineCreate(py.PythonEngine());
  std::unique_ptr<TPyModule> tool = CreatePyModule();
  py.AddModule(tool);
  ConnectDeviceLists();
  std::string err;
  if (!py.LoadPythonDll(err)) {
    // Shows what Python printed during loading first, so that the error message stands below it.
    RefreshOutput();
    Memo1->appendPlainText(Q("Python dll could not be loaded: " + err));
    return;
  }
  if (OnAfterDllLoad) OnAfterDllLoad();
  UpdateGlobalsView();
  RefreshOutput();
  // The caption base is set before the flag, since SetCaption starts using it as soon as the flag
  // is true.
  FWinCaptionBase = Q("PyEdit  -- " + py.PyVersions()[static_cast<size_t>(index)].DisplayName + " --    ");
  FPyDllIsLoaded = true;
  const TScript* s = FScriptList.GetScriptSelected();
  setWindowTitle(FWinCaptionBase + (s != nullptr ? Q(s->FullFileName()) : QString()));
  PnlTbConnect->hide();
  PnlTbMain->show();
  if (OnAfterPyConnect) OnAfterPyConnect();
}

std::vector<std::string> TPyEdit::EditorLines() const {
  return SplitScriptLines(FSynEdit1->text().toStdString());
}

// While a script is selected, its newest text is in the editor only. This has to run before the
// script is saved or another one takes over the editor.
void TPyEdit::StoreEditorText(TScript& Script) {
  Script.Lines() = EditorLines();
}

// The editor reports a text change also when the text is set from code, and does so during the
// call. The flag keeps EditorChanged from marking the script as edited.
void TPyEdit::ShowScriptLines(const TScript& Script) {
  FSettingText = true;
  FSynEdit1->setText(Q(JoinScriptLines(Script.Lines())));
  FSettingText = false;
}

// Replaces the selected script's text with that of its file. The caller has to make sure that a
// script is selected. False means the user chose to keep unsaved changes, and then the run does
// not start.
bool TPyEdit::ReloadSelected() {
  TScript* s = FScriptList.GetScriptSelected();
  if (FScriptHasChanges || s->HasChanges()) {
    TPromptRequest ask;
    ask.Type = mtConfirmation;
    ask.Text = "Script has unsaved changes. Continue anyway?";
    ask.Buttons = mbYes | mbNo;
    ask.DefaultButton = mbNo;
    ask.Parent = this;
    if (Prompt(ask) != ModalResultOf(mbYes)) return false;
  }
  s->Reload();
  FScriptHasChanges = false;
  ShowScriptLines(*s);
  SetCaption(Q(s->FullFileName()));
  return true;
}

// Runs the selected script once, for the button, the shortcut and each tick of the loop timer.
void TPyEdit::btn_RunScriptClick() {
  TPy4DV& py = Py4DV();
  TScript* s = FScriptList.GetScriptSelected();
  // PyOutput handles window events while a script prints, so a click, shortcut or timer can arrive
  // here in the middle of a run. These tests stop a second run from starting inside the first.
  if (!FPyDllIsLoaded || s == nullptr || py.IsScriptRunning() || FScriptIsRunning) return;
  // A script that was never saved (the welcome script among them) runs from the editor under its
  // name; only a saved one can be reloaded from its file.
  const bool saved = !s->FullFileName().empty();
  if (saved && cbx_ReloadScript->isChecked() && !ReloadSelected()) return;
  if (OnBeforeScriptRun) OnBeforeScriptRun();
  // Disabled for the whole run, and between the passes of a loop too; it comes back when the loop
  // has ended.
  btn_RunScript->setEnabled(false);
  FScriptIsRunning = true;
  // The text comes straight from the editor, so unsaved edits are run without being saved. The
  // name passed along is the file's path or, for a script never saved, its script name.
  py.RunScript(EditorLines(), saved ? s->FullFileName() : s->ScriptName());
  FScriptIsRunning = false;
  ScriptRunEnded(py.LastRunFailed());
  RefreshOutput();
  UpdateGlobalsView();
  OnAfterScriptRun.CallEvents(this);
  // Read after the run, so clearing the box while the script is running ends the loop with this
  // pass.
  if (cbx_RunInLoop->isChecked()) {
    LoopTimer->start();
  } else {
    LoopTimer->stop();
    btn_RunScript->setEnabled(true);
  }
}

// In loop mode the first press only ends the loop and lets the current pass finish; a second press
// aborts the script itself.
void TPyEdit::btn_AbortClick() {
  if (!FPyDllIsLoaded) return;
  if (cbx_RunInLoop->isChecked()) {
    cbx_RunInLoop->setChecked(false);
    RunInLoopClicked();
    return;
  }
  FScriptIsRunning = false;
  Py4DV().AbortScript();
  btn_RunScript->setEnabled(true);
}

// Aborts a script only while one is running, and unlike btn_AbortClick does not touch the loop
// setting.
void TPyEdit::AbortScriptRun() {
  if (!FPyDllIsLoaded || !Py4DV().IsScriptRunning()) return;
  FScriptIsRunning = false;
  Py4DV().AbortScript();
  btn_RunScript->setEnabled(true);
}

void TPyEdit::RunDelayChanged() {
  // Milliseconds in the order of the entries in cbx_RunDelay: "0.5 Hz" is entry 2 and gives 2000.
  // Both lists have to be changed together. With nothing selected, one second is used.
  static const int delays[] = {100, 1000, 2000, 5000, 10000};
  const int i = cbx_RunDelay->currentIndex();
  LoopTimer->setInterval(i >= 0 && i < 5 ? delays[i] : 1000);
}

void TPyEdit::RunInLoopClicked() {
  cbx_RunDelay->setVisible(cbx_RunInLoop->isChecked());
  // When a pass is running or the timer is waiting for the next one, the button is left alone
  // here; btn_RunScriptClick enables it at the end of that pass.
  if (!cbx_RunInLoop->isChecked() && !LoopTimer->isActive() && !FScriptIsRunning)
    btn_RunScript->setEnabled(true);
}

// Takes text printed by Python. Lines only go into a buffer here, because adding each one to the
// pane at once would slow down a script that prints a lot.
void TPyEdit::PyOutput(const std::string& Text) {
  for (const std::string& line : SplitScriptLines(Text.empty() ? std::string("\n") : Text))
    FOutputBuffer.append(Q(line));
  // Started, not restarted: while a script prints the pane follows once per period.
  if (!OutputTimer->isActive()) OutputTimer->start();
  // Lets the window work while a script prints: the abort button and timers act here.
  QCoreApplication::processEvents();
}

// Adds all buffered lines to the pane in one step: 500 lines printed within a timer period cost
// one update. It is also called directly after a run or command, so the last lines do not wait for
// the timer.
void TPyEdit::RefreshOutput() {
  // Stopped even when the buffer is empty, so a direct call also cancels the tick that was
  // pending.
  OutputTimer->stop();
  if (FOutputBuffer.isEmpty()) return;
  ++FOutputRefreshes;
  FOutputLines += FOutputBuffer.size();
  Memo1->appendPlainText(FOutputBuffer.join('\n'));
  FOutputBuffer.clear();
  // Scrolls to the newest line, also when the user had scrolled up.
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TPyEdit::UpdateGlobalsView() {
  TPy4DV& py = Py4DV();
  ListView_Globals->clear();
  const auto& keys = py.PyMainKeys();
  const auto& values = py.PyMainValues();
  QList<QTreeWidgetItem*> items;
  // Names and values come as two parallel lists; the shorter one sets the number of rows.
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
    items.append(new QTreeWidgetItem(QStringList{Q(keys[i]), Q(values[i])}));
  ListView_Globals->addTopLevelItems(items);
}

void TPyEdit::CommandEntered() {
  // Blanks around the command are removed, since leading ones would count as indentation in
  // Python.
  Py4DV().RunCmd(edt_PyCmd->text().trimmed().toStdString());
  UpdateGlobalsView();
  RefreshOutput();
  edt_PyCmd->clear();
}

// The one place where the selection changes hands: it saves the old script's text, moves the
// index, and brings title, tab and editor in line. The box must already show the wanted script.
void TPyEdit::cbx_ScriptSelectedChange() {
  const int index = cbx_ScriptSelected->currentIndex();
  if (index < 0 || index >= FScriptList.Count()) return;
  // The editor still holds the old script's text at this point. It has to be stored before the
  // index moves, or edits made there would be overwritten by ShowScriptLines.
  if (TScript* old = FScriptList.GetScriptSelected(); old != nullptr && FScriptList.IndexSelected() != index)
    StoreEditorText(*old);
  FScriptList.SetIndexSelected(index);
  TScript& s = FScriptList[index];
  // FScriptHasChanges speaks for the selected script only, so it is loaded anew with each
  // selection.
  FScriptHasChanges = s.HasChanges();
  const QString title =
      Q(s.FullFileName().empty() ? s.ScriptName() : s.FullFileName()) + (s.HasChanges() ? "*" : "");
  SetCaption(title);
  {
    // Activating the tab must not run this step again through the tab-change handler.
    const QSignalBlocker block(FPageControl);
    // A tab is named by the path of a saved script and by the script name of an unsaved one.
    // TabChanged and CloseScriptClick find scripts and tabs through this name.
    if (s.FullFileName().empty())
      FPageControl->AddTabSheet(Q(s.ScriptName()), Q(s.ScriptName()));
    else
      FPageControl->AddTabSheet(Q(s.FullFileName()), Q(s.FileName()));
  }
  ShowScriptLines(s);
  if (OnScriptSelectedChange) OnScriptSelectedChange();
}

// Rebuilds the box after the list has changed and selects the script named. An empty or unknown
// name keeps the list's own selection; if there is none, nothing is selected.
void TPyEdit::UpdateScriptSelector(const std::string& AName) {
  cbx_ScriptSelected->clear();
  for (int32_t i = 0; i < FScriptList.Count(); ++i)
    cbx_ScriptSelected->addItem(Q(FScriptList[i].ScriptName()));
  // Listeners are told about an emptied list too, as cbx_ScriptSelectedChange is not reached in
  // that case.
  if (FScriptList.Count() == 0) {
    if (OnScriptSelectedChange) OnScriptSelectedChange();
    return;
  }
  int32_t index = FScriptList.GetScriptIdxByName(AName);
  if (index < 0) index = FScriptList.IndexSelected();
  if (index < 0 || index >= FScriptList.Count()) return;
  cbx_ScriptSelected->setCurrentIndex(index);
  cbx_ScriptSelectedChange();
}

bool TPyEdit::OpenScript(const std::string& AScript) {
  std::error_code ec;
  // With an error code passed in, a path that cannot be examined gives false instead of an
  // exception.
  if (!std::filesystem::exists(AScript, ec)) return false;
  FScriptList.AddScript(AScript);
  UpdateScriptSelector(AScript);
  // True tells that the file exists, not that it was newly added to the list.
  return true;
}

void TPyEdit::NewScriptClick() {
  if (!FPyDllIsLoaded || WelcomeScript.empty()) return;
  // The name under which the list stored the new script comes back from AddWelcomeScript and is
  // used to select it.
  UpdateScriptSelector(FScriptList.AddWelcomeScript(WelcomeScript));
}

void TPyEdit::OpenFileClick() {
  if (!FPyDllIsLoaded) return;
  DropFiles(ChooseOpenFiles ? ChooseOpenFiles() : QStringList());
}

// Adds files and the "*.py" files directly inside folders, without going into subfolders. A file
// named directly is not tested for its suffix. The script added last becomes the selected one; if
// none was added, the selection stays.
void TPyEdit::DropFiles(const QStringList& Paths) {
  std::string last;
  for (const QString& p : Paths) {
    QStringList files;
    if (QFileInfo(p).isDir()) {
      for (const QFileInfo& f : QDir(p).entryInfoList({"*.py"}, QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    } else {
      files << p;
    }
    for (const QString& f : files)
      if (FScriptList.AddScript(f.toStdString())) last = f.toStdString();
  }
  if (!last.empty()) UpdateScriptSelector(last);
}

// Saves under a name chosen by the user. A script without a file, or one saved to its own path, is
// bound to that file; choosing another path for a script that has a file writes a copy.
void TPyEdit::SaveFileClick() {
  if (!FPyDllIsLoaded) return;
  TScript* s = FScriptList.GetScriptSelected();
  if (s == nullptr) {
    PromptMessage(mtInformation, "No script selected.", this);
    return;
  }
  const QString chosen =
      ChooseSaveFile ? ChooseSaveFile(QDir(FSaveFolder).filePath(Q(s->ScriptName()))) : QString();
  if (chosen.isEmpty()) return;
  // The next save dialog starts in the folder chosen now, even if this save is refused further
  // down.
  FSaveFolder = QFileInfo(chosen).absolutePath();
  const std::string path = chosen.toStdString();
  bool loaded = false;
  for (int32_t i = 0; i < FScriptList.Count(); ++i) loaded = loaded || FScriptList[i].Key() == path;
  // Writing over the file of another loaded script is refused, since that script would then differ
  // from its file. The script's own path is allowed.
  if (path != s->FullFileName() && loaded) {
    PromptMessage(mtInformation, "Can not save script. File is already loaded.", this);
    return;
  }
  // Both branches below write the script's lines, so the editor's text has to be stored in them
  // first.
  StoreEditorText(*s);
  std::string why;
  if (!s->FullFileName().empty() && path != s->FullFileName()) {
    // A copy: the script stays bound to its own file.
    TScript copy(s->ScriptName(), s->Lines());
    copy.SetFullFileName(path);
    if (!copy.SaveScript(&why)) PromptMessage(mtError, Q("Could not save " + path + ": " + why), this);
    return;
  }
  // Taken before the path is changed, because the tab still carries the old name and is recognised
  // by it below.
  const std::string oldKey = s->Key();
  s->SetFullFileName(path);
  s->SetHasChanges(true);
  if (!s->SaveScript(&why)) {
    PromptMessage(mtError, Q("Could not save " + path + ": " + why), this);
    return;
  }
  FScriptHasChanges = false;
  if (TTabSheetExt* tab = FPageControl->ActiveTab(); tab != nullptr && tab->TabName() == Q(oldKey)) {
    // Renamed before UpdateScriptSelector runs, so that the tab goes by the path under which the
    // script is now looked up.
    tab->SetTabName(Q(path));
    FPageControl->setTabText(FPageControl->currentIndex(), Q(s->FileName()) + kCaptionRoom);
  }
  UpdateScriptSelector(path);
}

// Removes the selected script from the list and closes its tab; its file is not touched. The
// selection moves on before the script is deleted, and is then looked up again.
void TPyEdit::CloseScriptClick() {
  if (!FPyDllIsLoaded) return;
  TScript* s = FScriptList.GetScriptSelected();
  if (s == nullptr) {
    PromptMessage(mtInformation, "No script selected.", this);
    return;
  }
  if (s->HasChanges() || FScriptHasChanges) {
    TPromptRequest ask;
    ask.Type = mtConfirmation;
    ask.Text = "Script has unsaved changes. Remove it anyway?";
    ask.Buttons = mbYes | mbNo;
    ask.DefaultButton = mbNo;
    ask.Parent = this;
    if (Prompt(ask) != ModalResultOf(mbYes)) return;
  }
  // Copied, since the script object is gone after Delete while the name is still needed.
  const std::string key = s->Key();
  const int32_t removed = FScriptList.GetScriptIdxByName(key);
  // Close its tab when it has one; the tab activated then selects its script.
  for (int i = 0; i < FPageControl->count(); ++i) {
    auto* tab = dynamic_cast<TTabSheetExt*>(FPageControl->widget(i));
    if (tab != nullptr && tab->TabName() == Q(key)) {
      // The close step works on the active tab, so the script's tab is activated first.
      FPageControl->setCurrentIndex(i);
      FPageControl->OnCloseClick();
      break;
    }
  }
  // Scripts can be in the list without a tab. If no tab is left to select the next script, a
  // neighbour is taken: with three scripts, removing number 2 selects 1, and removing number 0
  // selects 1.
  if (FPageControl->count() == 0 && FScriptList.Count() > 1) {
    FScriptList.SetIndexSelected(removed == FScriptList.Count() - 1 ? removed - 1 : removed + 1);
  }
  const TScript* now = FScriptList.GetScriptSelected();
  // Empty when the script being removed is still the selected one, so that nothing is selected
  // afterwards.
  const std::string nowKey = now != nullptr && now->Key() != key ? now->Key() : std::string();
  FScriptList.Delete(removed);
  // Deleting shifts the scripts behind the removed one, so the index is found anew by name instead
  // of being reused.
  FScriptList.SetIndexSelected(nowKey.empty() ? -1 : FScriptList.GetScriptIdxByName(nowKey));
  if (FScriptList.GetScriptSelected() == nullptr) {
    FScriptHasChanges = false;
    setWindowTitle(FWinCaptionBase);
  }
  UpdateScriptSelector(nowKey);
}

// Lets the selection follow the active tab. A tab whose script is not in the list is ignored.
void TPyEdit::TabChanged() {
  TTabSheetExt* tab = FPageControl->ActiveTab();
  if (tab == nullptr) return;
  const int32_t index = FScriptList.GetScriptIdxByName(tab->TabName().toStdString());
  if (index < 0 || index >= cbx_ScriptSelected->count()) return;
  cbx_ScriptSelected->setCurrentIndex(index);
  cbx_ScriptSelectedChange();
}

// Marks the script at the first edit only; further typing returns at once until a save, reload or
// change of script resets FScriptHasChanges.
void TPyEdit::EditorChanged() {
  if (FSettingText || FScriptHasChanges) return;
  TScript* s = FScriptList.GetScriptSelected();
  if (s == nullptr) return;
  FScriptHasChanges = true;
  s->SetHasChanges(true);
  SetCaption(Q(s->FullFileName().empty() ? s->ScriptName() : s->FullFileName()) + "*");
}

void TPyEdit::SidebarClick() {
  sv_Sidebar->setVisible(!sv_Sidebar->isVisible());
}

void TPyEdit::ShowMenu() {
  PopupMenu1->popup(img_Menu->mapToGlobal(QPoint(0, img_Menu->height() + 4)));
}

// Saves to the script's own file without a dialog. A script that has no file yet, or no selection
// at all, goes through SaveFileClick, which asks for a name or reports the missing script.
void TPyEdit::SaveShortcut() {
  TScript* s = FScriptList.GetScriptSelected();
  if (s == nullptr || s->FullFileName().empty()) {
    SaveFileClick();
    return;
  }
  // Without edits the stored lines already match the editor and are left as they are.
  if (FScriptHasChanges) StoreEditorText(*s);
  s->SetHasChanges(true);
  std::string why;
  if (!s->SaveScript(&why)) {
    PromptMessage(mtError, Q("Could not save " + s->FullFileName() + ": " + why), this);
    return;
  }
  // Cleared only after a successful save, so a failed one leaves the script marked as changed and
  // a later reload or removal still asks.
  FScriptHasChanges = false;
  SetCaption(Q(s->FullFileName()));
}

// Closing only hides the window, so the loaded scripts and the Python connection are still there
// when it is shown again.
void TPyEdit::closeEvent(QCloseEvent* Event) {
  Event->ignore();
  hide();
}

// Accepts anything that carries addresses; dropEvent then keeps the local files and folders and
// skips the rest.
void TPyEdit::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TPyEdit::dropEvent(QDropEvent* Event) {
  QStringList paths;
  for (const QUrl& u : Event->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  DropFiles(paths);
  Event->acceptProposedAction();
}

// Does not create the editor: null before ConnectPyEdit and after the window has been deleted.
TPyEdit* PyEditForm() {
  return EditorInstance();
}

std::string DefaultWelcomeScript() {
  return WelcomeScriptText();
}

// Returns the existing editor or creates it and registers the program's devices for scripts.
// Python is not loaded here; that waits for the user's connect button. The window is neither shown
// nor given a parent here.
TPyEdit* ConnectPyEdit() {
  // A reference, so the assignment below also sets the pointer that PyEditForm returns.
  TPyEdit*& editor = EditorInstance();
  if (editor != nullptr) return editor;
  editor = new TPyEdit;
  editor->setAttribute(Qt::WA_DeleteOnClose, false);
  // Also fills the version box again, which now takes the embedded Python folder into account.
  editor->SetEmbeddedPythonPath((ProgramFolder() / "PyEmbedded").string());
  editor->WelcomeScript = WelcomeScriptText();
  // The program's main TCSPC unit and scanner for the script modules; a list refuses what is not
  // open, and connects when the user connects the editor.
  std::string msg;
  dvdcscript::RegisterDVDCMessages();
  const TCameraRoles cameras = BootCameras();
  // A camera that is absent is skipped without a word. One that is refused is reported by its role
  // in the output pane, and the next is still tried.
  for (const auto& [camera, role] : {std::pair{cameras.SideportCamera, "SidePortCamera"},
                                     std::pair{cameras.FocusCamera, "FocusCamera"},
                                     std::pair{cameras.PinholeCamera, "PinholeCamera"},
                                     std::pair{cameras.LaserbeamCamera, "LaserbeamCamera"}})
    if (camera != nullptr && !DVCAMList().AddCamera(msg, camera))
      editor->Memo1->appendPlainText(Q("Could not connect to " + std::string(role) + ": " + msg));
  if (TTCSPCDevice* unit = ActiveTCSPC()) DVVOSKList().AddVosk(msg, unit);
  if (TScanner* scanner = CurrentScanner()) ZADIRUList().AddScanner(msg, scanner, "MainScanner");
  // The device lists' side bar stays closed until they fill it.
  editor->sv_Sidebar->hide();
  editor->img_Sidebar->hide();
  editor->resize(1200, editor->height());
  return editor;
}

}  // namespace vsk

namespace vsk {

// Gives a device list the place for its chooser, or null when there is no tab with that number.
TFrameParent* TPyEdit::SidebarTab(int Index) {
  QWidget* tab = pctl_Sidebar->widget(Index);
  if (tab == nullptr) return nullptr;
  // Each adapter is held through its own pointer, so the address returned stays valid when the
  // vector grows. The editor owns the adapters; the lists only borrow them.
  FSidebarTabs.push_back(std::make_unique<TSidebarTab>(tab));
  // The side bar opens once a device list fills it.
  img_Sidebar->show();
  return FSidebarTabs.back().get();
}

}  // namespace vsk
