/*
 * Holds the single root object of the instrument, builds its system tree from the XML
 * configuration, writes it back, and passes incoming device messages on to the fields. InitDVAI
 * creates the root, whose constructor sets up the message handler, the system and the context that
 * the rest of the program uses. LoadConfig then empties the tree, lets BuildTree fill it and runs
 * the start-up. Load failures are left as the error state of the system and not returned, so
 * callers have to look there.
 */
#include "instrument/system/DVAI.h"

#include <QGuiApplication>
#include <QPalette>

#include <exception>
#include <filesystem>

#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "foundation/XMLHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/system/SystemContext.h"
#include "platform/Cp1252.h"

namespace vsk {
namespace {

std::unique_ptr<TDVAI> GDVAI;
uint64_t GDVAILog = 0;

// A throw-away element "TContainer" with "Name" and "Label", from which a root is built.
template <class T>
std::unique_ptr<T> CreateNamedRoot(const char* Name) {
  // The document is destroyed on return and its nodes with it, so the element is valid only during
  // the CreateRoot call.
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("TContainer");
  node.append_attribute("Name") = Name;
  node.append_attribute("Label") = Name;
  return TBDObj::CreateRoot<T>(node);
}

}  // namespace

bool CheckConfigRoot(pugi::xml_node Root, const std::string& FName, std::string& Error) {
  // A null root has an empty name in pugixml, so an empty document ends here as well.
  if (std::string_view(Root.name()) != "DVDCDatabaseConfig") {
    Error = "DVDCDatabaseConfig not found in " + FName + ".";
    return false;
  }
  const pugi::xml_attribute version = Root.attribute("Version");
  if (!version) {
    Error = "Version not found in " + FName + ".";
    return false;
  }
  // Compared as text: "1" or "1.00" is refused although the number is the same.
  if (std::string_view(version.value()) != "1.0") {
    Error = "Wrong version found in " + FName + ".";
    return false;
  }
  // The attribute only has to exist; an empty path is accepted.
  if (!Root.attribute("ImagePath")) {
    Error = "ImagePath not found in " + FName + ".";
    return false;
  }
  return true;
}

pugi::xml_node ConfigSystemElement(pugi::xml_node Root) {
  // Comments and text in front of the element are passed over, and only the first element counts.
  for (pugi::xml_node child = Root.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

TDVAI::TDVAI(const TBDCreateArgs& Args) : TContainer(Args) {
  CreateSystem();
}

TDVAI::~TDVAI() {
  // The global pointer is cleared before the diagram is detached, so nobody can fetch the diagram
  // through it during the teardown.
  if (TMainBlockDiagram* diagram = MainBlockDiagram()) {
    SetMainBlockDiagram(nullptr);
    diagram->DetachInstrument();
  }
  // The context is withdrawn only if it is still this object's own, which leaves one installed by
  // someone else in place.
  if (FContext != nullptr && InstrumentContext() == FContext.get()) SetInstrumentContext(nullptr);
  // Must come before the system is released, because MsgArrived uses FSystem without testing it.
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TDVAI::MsgArrived>(this), nullptr);
  FSystem.reset();
}

void TDVAI::CreateSystem() {
  RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&TDVAI::MsgArrived>(this), nullptr, -1);
  FSystem = CreateNamedRoot<TSystem>("System");
  // The context is built on a reference to the system, so the system has to be created first.
  FContext = std::make_unique<TSystemContext>(*FSystem);
  SetInstrumentContext(FContext.get());
}

void TDVAI::LoadConfig(const std::string& FName) {
  // The diagrams take the window colour of the program's style (none without a GUI).
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    SetBdBgColor(ToTColor(QGuiApplication::palette().color(QPalette::Window)));
  FSystem->ClearError();
  // Checked before anything is cleared, so a wrong file name leaves the tree loaded earlier in
  // place.
  if (!std::filesystem::exists(FName)) {
    FSystem->SetError("Config file (" + FName + ") not found.");
    return;
  }
  SetRefreshDisplay(false);
  FSystem->SetRefreshDisplay(false);
  std::filesystem::path folder = std::filesystem::absolute(FName).parent_path();
  // The folder is made absolute, so a later change of the working directory does not affect it,
  // and it ends in a slash so that file names can be appended directly.
  GConfigFilePath = folder.string() + "/";
  // A second load would otherwise add its objects to those of the first.
  FSystem->ClearChilds();
  GArbFieldList.Clear();
  try {
    BuildTree(FName);
  } catch (const std::exception& e) {
    // Whatever was built by then is no instrument to run: the load has failed.
    const std::string text = "Error while loading " + FName + ": " + e.what();
    ShowAutomationMessage(text);
    FSystem->SetError(text);
    FSystem->SetRefreshDisplay(true);
    return;
  }
  if (FSystem->HasError()) return;
  SetRefreshDisplay(true);
  FSystem->SetRefreshDisplay(true);
  std::string msg;
  // A failed start-up is only a passing warning: the tree stays loaded and the system is not put
  // into error here.
  if (!StartUp(msg)) HelpPassTransientMessage(hmtWarning, 7000, msg, 10, "MAIN");
}

// Each step needs the one before it and the first failure ends the build with its text on the
// system. The image path is taken over only once the root element has passed its check.
void TDVAI::BuildTree(const std::string& FName) {
  pugi::xml_document doc;
  std::string error;
  if (!LoadXMLFile(FName, doc, error)) {
    FSystem->SetError("Could not load " + FName + ": " + error);
    return;
  }
  if (!GDVDCDeviceList.ReadDVDCDevices(AutomationWait())) {
    FSystem->SetError("Could not read DVDC devices.");
    return;
  }
  const pugi::xml_node root = doc.document_element();
  if (!CheckConfigRoot(root, FName, error)) {
    FSystem->SetError(error);
    return;
  }
  GImagePath = root.attribute("ImagePath").value();
  TSystem* system = FSystem.get();
  const auto created = [system](TBDObj& Object) {
    // Position writes outside a transaction are tracked as busy.
    if (auto* position = dynamic_cast<TPosition*>(&Object))
      position->SetOnSetDVDCValue([system](const std::string& Dev, const std::string& Fld, int32_t ID) {
        system->AddBusyDev(Dev, Fld, ID);
      });
  };
  if (!ReadXMLNode(ClassTable(), ConfigSystemElement(root), system, error, created)) {
    FSystem->SetError(error);
    return;
  }
  // Reached only when the whole tree has been read without an error.
  FSystem->Update();
}

const TBDClassTable& TDVAI::ClassTable() const {
  return InstrumentClassTable();
}

bool TDVAI::SaveConfig(const std::string& FName) {
  try {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("DVDCDatabaseConfig");
    // The element name, the version and the ImagePath attribute are what CheckConfigRoot asks for,
    // so a change here needs the same change there or saved files will no longer load.
    root.append_attribute("Version") = "1.0";
    root.append_attribute("ImagePath") = GImagePath.c_str();
    FSystem->PutToXML(root);
    return SaveXMLFile(root, FName, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

void TDVAI::MsgArrived(void*, PDVDCMessage Msg) {
  if (Msg == nullptr) return;
  // Message names arrive in code page 1252 and are converted to UTF-8 for the lookup. A message
  // for a field that is not listed is dropped silently.
  const auto toField = [Msg] {
    if (Msg->Device == nullptr || Msg->Field == nullptr) return;
    if (TDVDCFieldEntry* entry =
            GDVDCDeviceList.GetFieldByName(Cp1252ToUtf8(Msg->Device), Cp1252ToUtf8(Msg->Field)))
      if (TAutomationField* field = entry->AutomationField()) field->SetMessage(*Msg);
  };
  switch (Msg->MsgType) {
    case mtFieldChange:
    // An error also answers a request: without the removal below, a failed write would stay busy.
    // The field is updated first, so it has its new state when the busy entry goes.
    case mtError:
      toField();
      FSystem->RemoveBusyDev(Msg->RequestID);
      break;
    case mtAlarm:
      toField();
      break;
    case mtTransactionFinished:
      FSystem->RemoveBusyDev(Msg->RequestID);
      break;
    default:
      break;
  }
}

void TDVAI::ShowBlockDiagram(QWidget* Parent) {
  if (!MainBlockDiagramFactory()) {
    TContainer::ShowBlockDiagram(Parent);
    return;
  }
  // The factory runs only while there is no main diagram, so calling this again opens no second
  // one.
  if (MainBlockDiagram() == nullptr) SetMainBlockDiagram(MainBlockDiagramFactory()(*this, Parent));
}

void TDVAI::ShowExpertView() {
  // Passed on first, so the system already has this object's edit mode when its diagram is shown.
  FSystem->SetIsEditMode(IsEditMode());
  FSystem->ShowBlockDiagram(nullptr);
}

void InitDVAI() {
  if (GDVAI != nullptr) return;
  uint64_t handle = 0;
  // Done before the root is built, so that the device classes have their log source by then. If
  // the registration fails the handle stays 0 and the start goes on.
  if (DVDC_RegisterLogSource("DVAI", "DVAutomationInterface", handle) == 0) GDVAILog = handle;
  SetDeviceClassLogSource(GDVAILog);
  GDVAI = CreateNamedRoot<TDVAI>("DVAI");
}

void FreeDVAI() {
  // The log handle is kept, and InitDVAI can create a new root afterwards.
  GDVAI.reset();
}

TDVAI* DVAI() {
  // Null before InitDVAI has finished and again after FreeDVAI.
  return GDVAI.get();
}

uint64_t DVAILog() {
  return GDVAILog;
}

}  // namespace vsk
