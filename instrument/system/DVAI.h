#pragma once
// TDVAI: the instrument object, owner of the instrument tree. There is one, DVAI, created at
// start-up with an empty system root. LoadConfig builds the tree from the instrument
// configuration "DVDevice.conf" (the program's folder), binding every automation device and
// field to the device-control library through the registry read first, lets the system root
// check its mandatory components and then applies the start-up field values; SaveConfig writes
// the tree back. Every host message of the library passes through MsgArrived, which routes it
// to the field it concerns and ends the busy entry of its request. GUI thread only.
//
// "DVDevice.conf": root "DVDCDatabaseConfig" with "Version" = "1.0" and "ImagePath" (the icon
// folder below the configuration's folder); its first element is the system element, whose
// children are the tree: each element names the class of its object (InstrumentClassTable), an
// element of another name is skipped with everything below it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "instrument/model/BDClassTable.h"
#include "instrument/model/Container.h"
#include "instrument/system/System.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

inline constexpr char kConfigFileName[] = "DVDevice.conf";

class TSystemContext;

class TDVAI : public TContainer {
 public:
  explicit TDVAI(const TBDCreateArgs& Args);
  ~TDVAI() override;

  // Loads the configuration file into the system root; the outcome is System().HasError() and
  // System().LastErrorMsg(). A failed load leaves an empty or partial tree and applies no
  // values; a missing file leaves the previous tree alone.
  void LoadConfig(const std::string& FName);
  // Writes the configuration file; false when it could not be written.
  bool SaveConfig(const std::string& FName);
  // The library's message handler.
  void MsgArrived(void* Sender, PDVDCMessage Msg);
  // Shows the system's own window (the expert view), in the instrument object's edit mode.
  void ShowExpertView();
  // Makes the simplified block diagram in `Parent` once (MainBlockDiagram.h); without its
  // factory, the instrument object's own diagram.
  void ShowBlockDiagram(QWidget* Parent) override;
  // The simplified block diagram; null before ShowBlockDiagram and after it went.
  TMainBlockDiagram* MainBlockDiagram() const { return FSystem->MainBlockDiagram(); }
  void SetMainBlockDiagram(TMainBlockDiagram* Value) { FSystem->SetMainBlockDiagram(Value); }

  // After a load that passed the checks: applies "LastKnownGood.xml" of the data folder (only
  // the positions of side port and slip mirrors, the oscillator's external sync and the
  // polarisation attenuator's intensity once the controller reports the hardware initialised),
  // then releases the safety-bus keep-alive thread, on every path. False with the reason in
  // `Msg` when the values could not all be applied (FieldValues.cpp).
  virtual bool StartUp(std::string& Msg);
  // Puts the instrument into its idle state (autofocus released, laser soft-lock, then lasers,
  // shutters and detectors off, side port and slip mirrors to position 1, in one transaction),
  // then writes the field values it had before into "LastKnownGood.xml"; the result of that
  // transaction. The instrument is made safe before anything can wait: the working state is
  // taken in memory first, the file written last, and failures are told only at the end, in
  // message boxes, or only in the log when `Unattended` (a terminate signal: nobody answers).
  bool ShutDown(bool Unattended = false);

  // The field-value document "DVAutomationValues" (FieldValues.cpp): one "Device" element per
  // automation device of the tree with one "Field" element per automation field. False when it
  // could not be written.
  bool SaveAutomationValues(std::ostream& AStream);
  bool SaveAutomationValues(pugi::xml_node BaseNode);
  bool SaveAutomationValues(const std::string& FName);
  // Applies a document from below `BaseNode` (user settings: lasers, detectors and a few more
  // are applied too) or from a file; false with the reason in `Msg`.
  bool LoadAutomationValues(pugi::xml_node BaseNode, std::string& Msg, bool LoadExclusive);
  bool LoadAutomationValues(const std::string& FName, std::string& Msg, bool LoadExclusive);
  // Applies the values of `Node` in one transaction of the prepare-system window, skipping the
  // fields a load must not change, with the pinhole LED in the beam path meanwhile; the
  // transaction's outcome.
  bool SetAutomationValues(pugi::xml_node Node, std::string& Msg, bool LoadExclusive, bool FromNode);

  TSystem& System() const { return *FSystem; }

 protected:
  // The classes the configuration's elements may name.
  virtual const TBDClassTable& ClassTable() const;

 private:
  void CreateSystem();
  void BuildTree(const std::string& FName);

  std::unique_ptr<TSystem> FSystem;
  // The system's answers to the device classes, installed while the instrument object lives.
  std::unique_ptr<TSystemContext> FContext;
};

// Whether `Root` is the root of an instrument configuration of the version this program reads,
// with its icon folder; otherwise false with the message for the file `FName` in `Error`.
bool CheckConfigRoot(pugi::xml_node Root, const std::string& FName, std::string& Error);
// The system element of a configuration: the first element below its root; null without one.
pugi::xml_node ConfigSystemElement(pugi::xml_node Root);

// The program's instrument object: InitDVAI registers the log source "DVAI" with the library
// (when it is loaded) and creates the object, once, at start-up; FreeDVAI frees it.
void InitDVAI();
void FreeDVAI();
// Null before InitDVAI and after FreeDVAI.
TDVAI* DVAI();
// The log source of the instrument object; 0 until InitDVAI registered it.
uint64_t DVAILog();

}  // namespace vsk
