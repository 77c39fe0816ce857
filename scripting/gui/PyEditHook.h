#pragma once
// Gives the customized mode's settings window the program's script editor: its
// `OnConnectPyEdit` makes and connects the editor on first use, through an adapter to the
// window's view of an editor. GUI thread only.

namespace vsk {

class TPyEdit;
class IPyScriptEditor;

// Sets `OnConnectPyEdit`; the editor and its adapter end when the application quits.
void InstallPyEdit();
// The adapter of an editor (for tests); owned by the caller.
IPyScriptEditor* NewPyScriptEditor(TPyEdit& Editor);

}  // namespace vsk
