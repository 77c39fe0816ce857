/*
 * Connects the script editor window to the settings window's editor interface: an adapter passes
 * the editor's callbacks outward and turns incoming calls into actions on the editor's own combo
 * box, check box and buttons. The installed `OnConnectPyEdit` builds the editor and its adapter on
 * the first call and hands out the same adapter afterwards. Both live until the application is
 * about to quit.
 */
#include "scripting/gui/PyEditHook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include <memory>

#include "scripting/gui/DVVESKModule.h"
#include "scripting/gui/FrmPyEdit.h"
#include "ui/measurement/gui/ConfigCustomWin.h"

namespace vsk {

namespace {

// Keeps only a reference to the editor, which must therefore outlive the adapter: the destructor
// still reaches into it.
class TPyScriptEditor : public IPyScriptEditor {
 public:
  explicit TPyScriptEditor(TPyEdit& Editor) : FEditor(Editor) {
    // The outer handler is looked up when the event fires, so it may be assigned after
    // construction or left empty.
    FEditor.OnScriptSelectedChange = [this] {
      if (OnScriptSelectedChange) OnScriptSelectedChange();
    };
    FEditor.OnBeforeScriptRun = [this] {
      if (OnBeforeScriptRun) OnBeforeScriptRun();
    };
    FEditor.OnReloadScriptClick = [this] {
      if (OnReloadScriptClick) OnReloadScriptClick();
    };
    FEditor.OnAfterScriptRun.RegisterEvent(MakeNotifyHandler<&TPyScriptEditor::AfterScriptRun>(this));
  }
  ~TPyScriptEditor() override {
    FEditor.OnAfterScriptRun.UnregisterEvent(MakeNotifyHandler<&TPyScriptEditor::AfterScriptRun>(this));
  }

  QStringList ScriptNames() const override {
    QStringList names;
    for (int i = 0; i < FEditor.cbx_ScriptSelected->count(); ++i)
      names << FEditor.cbx_ScriptSelected->itemText(i);
    return names;
  }
  int32_t SelectedScript() const override { return FEditor.cbx_ScriptSelected->currentIndex(); }
  void SelectScript(int32_t Index) override {
    FEditor.cbx_ScriptSelected->setCurrentIndex(Index);
    // Called explicitly so that the change handling also runs when Index is already current, a
    // case in which Qt emits no index change.
    FEditor.cbx_ScriptSelectedChange();
  }
  std::string ScriptFile(int32_t Index) const override {
    TScriptList& list = FEditor.ScriptList();
    // An index outside the list, such as the -1 a combo box reports without a selection, gives an
    // empty name.
    return Index >= 0 && Index < list.Count() ? list[Index].FullFileName() : std::string();
  }
  bool ScriptFileChanged(int32_t Index) const override {
    TScriptList& list = FEditor.ScriptList();
    return Index >= 0 && Index < list.Count() && list[Index].FileChangedOnDisk();
  }
  bool ReloadScript() const override { return FEditor.cbx_ReloadScript->isChecked(); }
  void SetReloadScript(bool Value) override { FEditor.cbx_ReloadScript->setChecked(Value); }
  void RunScript() override { FEditor.btn_RunScriptClick(); }
  void AbortScript() override { FEditor.btn_AbortClick(); }
  void ShowEditor() override {
    FEditor.show();
    FEditor.raise();
    FEditor.activateWindow();
  }

 private:
  void AfterScriptRun(void*) {
    for (const auto& handler : OnAfterScriptRun)
      if (handler) handler();
  }
  TPyEdit& FEditor;
};

}  // namespace

IPyScriptEditor* NewPyScriptEditor(TPyEdit& Editor) {
  return new TPyScriptEditor(Editor);
}

void InstallPyEdit() {
  OnConnectPyEdit = []() -> IPyScriptEditor* {
    static IPyScriptEditor* adapter = nullptr;
    if (adapter != nullptr) return adapter;
    TPyEdit* editor = ConnectPyEdit();
    ConnectVeskPy(*editor);
    adapter = NewPyScriptEditor(*editor);
    // Windows end before the application: the editor and its adapter go when it quits.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [editor] {
      // The adapter goes first because its destructor unregisters from the editor's event.
      delete adapter;
      adapter = nullptr;
      PyEdit() = nullptr;
      delete editor;
    });
    return adapter;
  };
}

}  // namespace vsk
