#pragma once
// The settings window of the customized mode ("Custom measurement extension"): the imaging
// settings with the series "Multi Point/Line" (and two production series in production mode),
// the switch that keeps the piezo scanner from parking, the spot finder's limits, the detector
// array's fine alignment and the controls of the python script editor. GUI thread only.

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "ui/measurement/gui/ConfigSMImageWin.h"

namespace vsk {

class TDragButtonFrame;
class TDragComboFrame;
class TDragPyButtonFrame;
class TParkTimer;

// The script editor as this window drives it; the scripting module gives one through
// `OnConnectPyEdit` once it exists.
class IPyScriptEditor {
 public:
  virtual ~IPyScriptEditor() = default;
  virtual QStringList ScriptNames() const = 0;
  virtual int32_t SelectedScript() const = 0;
  // Selects the entry and switches the editor to that script.
  virtual void SelectScript(int32_t Index) = 0;
  // The file the script was loaded from, and whether it changed on disk since.
  virtual std::string ScriptFile(int32_t Index) const = 0;
  virtual bool ScriptFileChanged(int32_t Index) const = 0;
  virtual bool ReloadScript() const = 0;
  virtual void SetReloadScript(bool Value) = 0;
  virtual void RunScript() = 0;
  virtual void AbortScript() = 0;
  // Shows the editor when hidden and brings it to the front.
  virtual void ShowEditor() = 0;

  std::function<void()> OnScriptSelectedChange;
  std::function<void()> OnBeforeScriptRun;
  std::vector<std::function<void()>> OnAfterScriptRun;
  std::function<void()> OnReloadScriptClick;
};
// Creates and connects the program's script editor; empty while there is no scripting.
extern std::function<IPyScriptEditor*()> OnConnectPyEdit;
// The program's script editor; null until it was first opened.
IPyScriptEditor*& PyEdit();

class TConfigCustomWin : public TSpotFinderConfigWin {
 public:
  explicit TConfigCustomWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  int32_t ProdTLIndex() const { return FProdTLIndex; }
  int32_t ProdCCIndex() const { return FProdCCIndex; }
  // Outside production mode the range edits do not exist: 0, and writes are ignored.
  int32_t GetProdTLStart() const;
  int32_t GetProdTLStop() const;
  int32_t GetProdTLSteps() const;
  void SetProdTLStart(int32_t Value);
  void SetProdTLStop(int32_t Value);
  void SetProdTLSteps(int32_t Value);

  // The park timer's question: true parks; "Disable Parking" ticked keeps the scanner unparked.
  bool ParkEvent(TParkTimer& Sender);
  void FineAlignmentClick();
  void PyOpenEvent();
  void PyScriptSelectedChange();
  void PyScriptChangeEvent();
  void PyRunButtonEvent();
  void PyAbortButtonEvent();
  void PyBeforeScriptRun();
  void PyAfterScriptRun();
  void PyReloadCbxEvent();
  void PyReloadScriptClick();

  TDragCheckFrame* DisableParkingCheck = nullptr;
  TDragButtonFrame* FineAlignmentButton = nullptr;
  TDragButtonFrame* PyEditShow = nullptr;
  TDragPyButtonFrame* PyEditButtons = nullptr;
  TDragComboFrame* PyScriptCombo = nullptr;
  TDragIntEditFrame* ProdTLStartEdit = nullptr;
  TDragIntEditFrame* ProdTLStopEdit = nullptr;
  TDragIntEditFrame* ProdTLStepsEdit = nullptr;
  uint64_t SettDisableParking = kNoSetting;

 private:
  int32_t FProdTLIndex = -1;
  int32_t FProdCCIndex = -1;
};

// The program's one customized-mode settings window, made on first use.
TConfigCustomWin& ConfigCustomWin();

}  // namespace vsk
