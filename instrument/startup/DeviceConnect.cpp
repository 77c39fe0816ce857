// The acquisition-device tasks of the boot-up thread: the TCSPC unit, the scanners and the
// cameras, each chosen by the serial that the instrument configuration registers for it, and
// the release of everything at program end.

#include <algorithm>
#include <cctype>

#include "devices/FakeCamera.h"
#include "devices/ScannerPI.h"
#include "foundation/HelpFeed.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/ParkTimer.h"
#include "instrument/startup/RememberedSettings.h"

namespace vsk {

namespace {

constexpr const char* kFeed = "MAIN";
constexpr float kShowSeconds = 20.0f;

// Passes one notice on to the help feed with this module's feed name and display time, so the
// device tasks differ only in severity, code and text.
void Transient(THelpMessageType Type, int32_t Code, const std::string& Text) {
  HelpPassTransientMessage(Type, Code, Text, kShowSeconds, kFeed);
}

// Only `Text` is lowered, so `What` must already be lower case: "Fake Simulator" contains
// "simulator", but a search for "Simulator" would find nothing. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
bool ContainsLower(const std::string& Text, const std::string& What) {
  std::string lower = Text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(What) != std::string::npos;
}

// The cameras of the run, created and freed on the GUI thread.
struct TCameraSlots {
  // These are the owning pointers. The camera thread fills them through the role references in
  // Execute, BootCameras hands out plain pointers to them, and CloseAllHardware empties them.
  std::unique_ptr<TCamera> Sideport, Focus, Pinhole, Laserbeam;
};
TCameraSlots GCameras;

// A camera role as the block diagram's camera devices see it. The camera is looked up on every
// call, so a device never reaches a camera that was freed.
class TRoleCameraLink : public TCameraLink {
 public:
  explicit TRoleCameraLink(std::unique_ptr<TCamera> TCameraSlots::*Slot) : FSlot(Slot) {}
  void OpenExternalWindow() override {
    if (TCamera* camera = (GCameras.*FSlot).get()) camera->OpenExternalWindow();
  }
  // The camera windows belong to the camera settings of the main program.
  std::unique_ptr<TDeviceWindow> ShowSettings(const std::string&) override { return nullptr; }
  // A camera whose connect failed never reaches its slot, so a filled slot stands for an opened
  // camera.
  bool Opened() const { return (GCameras.*FSlot) != nullptr; }

 private:
  std::unique_ptr<TCamera> TCameraSlots::*FSlot;
};
// Each link names a slot by member pointer and not by camera, so the links can exist from program
// start, before a camera is opened. Being globals, their addresses stay valid for whoever got one
// from OnCameraOfRole.
TRoleCameraLink GSideportLink{&TCameraSlots::Sideport}, GFocusLink{&TCameraSlots::Focus},
    GPinholeLink{&TCameraSlots::Pinhole}, GLaserbeamLink{&TCameraSlots::Laserbeam};

// The camera thread of the camera task: opens the registered cameras, then those of the
// expected models, then sets up the focus and side-port cameras.
class TCamThread {
 public:
  // The node is only a handle into the XML document owned by the boot-up thread, which therefore
  // has to outlive this object. ConnectCameras ensures that by joining the camera thread before it
  // returns.
  explicit TCamThread(pugi::xml_node SysNode) : FSysNode(SysNode) {}

  void Execute();

  TBootResultStatus Status = brError;
  std::string Msg;

 private:
  // Opens the first listed camera with this connect string that accepts the connection, and gives
  // null when none does. `Msg` is overwritten either way, so the caller must copy it into its
  // role's report before the next open.
  std::unique_ptr<TCamera> OpenCamByConnectStr(const std::string& ConnectStr, const std::string& Caption);
  std::unique_ptr<TCamera> OpenFake(const std::string& Caption);
  void DestroyCamera(std::unique_ptr<TCamera>& Cam) {
    // The lambda may capture `Cam` by reference because RunOnGuiThread returns only after the call
    // has run.
    RunOnGuiThread([&] { Cam.reset(); });
  }

  pugi::xml_node FSysNode;
  // The cameras still free to take. An opened camera's entry is blanked, which keeps two roles
  // from claiming the same device.
  TCameraList List;
};

std::unique_ptr<TCamera> TCamThread::OpenCamByConnectStr(const std::string& ConnectStr,
                                                         const std::string& Caption) {
  // Stands when no entry matches. A failed connect replaces it, and with several matching entries
  // only the last failure's reason remains.
  Msg = Caption + " not found.";
  for (TCameraEntry& entry : List) {
    // An empty connect string marks a claimed entry. The test also makes a role without a
    // registered serial, which asks for "", match nothing.
    if (entry.ConnectStr.empty() || entry.ConnectStr != ConnectStr || entry.FClass == nullptr) continue;
    std::unique_ptr<TCamera> cam;
    const TCameraClass cls = entry.FClass;
    // Only creation and destruction are moved to the GUI thread; the connect below runs on the
    // camera thread.
    RunOnGuiThread([&] { cam = cls->Create(); });
    if (!cam->Connect(entry.ConnectStr)) {
      Msg = "Unable to open " + Caption + " with \"" + ConnectStr + "\": " + cam->LastError() + "\r\n";
      DestroyCamera(cam);
      continue;
    }
    // Claims the entry, so that the later search by model in Execute skips this camera.
    entry.ConnectStr.clear();
    entry.FClass = nullptr;
    Msg = "Connected " + Caption + " " + cam->CameraTypeIdent() + "(" + ConnectStr + "): \r\n" + cam->DebugText() + "\r\n";
    cam->SetExtWinName(Caption);
    // Common starting values: automatic exposure and frame rate, gain fixed at 0 without boost.
    // Execute later replaces them for the focus camera.
    cam->SetIntegrationTime(0);
    cam->SetAutoIntegrationTime(true);
    cam->SetGain(0);
    cam->SetAutoGain(false);
    cam->SetAutoFramesPerSecond(true);
    cam->SetGainBoost(false);
    return cam;
  }
  return nullptr;
}

// With the simulator a role without camera gets a fake camera of its own.
std::unique_ptr<TCamera> TCamThread::OpenFake(const std::string& Caption) {
  std::unique_ptr<TCamera> cam;
  RunOnGuiThread([&] { cam = CameraClassOf<TFakeCamera>()->Create(); });
  if (!cam->Connect("FakeCamera")) {
    DestroyCamera(cam);
    return nullptr;
  }
  cam->SetExtWinName(Caption);
  Msg = "Simulated " + Caption + " " + cam->CameraTypeIdent() + "\r\n";
  return cam;
}

void TCamThread::Execute() {
  Status = brError;
  Msg.clear();
  std::string initError;
  List = SearchAvailableCameras(initError);
  // With the simulator an empty list is no failure, since fake cameras fill the roles further
  // down. Otherwise the task ends here with the brError set above.
  if (List.empty() && !BootSimulator()) {
    Msg += " No Cameras found";
    Transient(hmtError, 1030, "No Cameras found");
    return;
  }
  // From here the status only gets worse: a role that misses its registered camera lowers it to
  // brWarning, and a missing required camera makes it brError at the end.
  Status = brOK;

  struct TRole {
    // A reference to the global slot, so a camera assigned to the role is at once the one that the
    // links and BootCameras see, and it outlives this thread object.
    std::unique_ptr<TCamera>& Cam;
    std::string Serial, Caption, Failed, Found, Report;
  };
  auto serialOf = [&](const char* path) { return RegisteredSerial(FSysNode, path); };
  auto labelOf = [&](const char* path, const char* fallback) {
    // A missing element gives a null node whose attribute reads as an empty text, so an absent
    // element and an absent label both lead to the fallback.
    pugi::xml_node node = FSysNode.first_element_by_path(path);
    const std::string label = node.attribute("Label").value();
    return label.empty() ? std::string(fallback) : label;
  };
  TRole side{GCameras.Sideport, serialOf("TMicBody/TSidePortCamera"),
             labelOf("TMicBody/TSidePortCamera", "Sideport camera"), "Unable to open registered side port camera (",
             "Found correct type for side port camera ", {}};
  TRole beam{GCameras.Laserbeam, serialOf("TMOU/TConfocalUnit/TLaserbeamCamera"),
             labelOf("TMOU/TConfocalUnit/TLaserbeamCamera", "Laserbeam camera"),
             "Unable to open registered laserbeam camera (", "Found correct type for laser beam camera ", {}};
  TRole pinhole{GCameras.Pinhole, serialOf("TMOU/TConfocalUnit/TPinholeCamera"),
                labelOf("TMOU/TConfocalUnit/TPinholeCamera", "Pinhole camera"),
                "Unable to open registered pinhole camera (", "Found correct type for pin hole camera ", {}};
  TRole focus{GCameras.Focus, serialOf("TMOU/TConfocalUnit/TFocusCamera"),
              labelOf("TMOU/TConfocalUnit/TFocusCamera", "Focus camera"), "Unable to open registered focus camera (",
              "Found correct type for focus camera ", {}};

  auto openRegistered = [&](TRole& role) {
    role.Cam = OpenCamByConnectStr(role.Serial, role.Caption);
    if (role.Cam) {
      role.Report = Msg;
      return;
    }
    if (Status == brOK) Status = brWarning;
    // Without a registered serial (a configuration that names none) there is nothing to put in
    // the brackets; the library's reason follows on the same line either way.
    role.Report =
        (role.Serial.empty() ? role.Failed.substr(0, role.Failed.size() - 2) + ": no serial number registered"
                             : role.Failed + role.Serial + ")") +
        " " + Msg + "\r\n";
    Transient(hmtWarning, 1030, role.Report);
  };
  // The side-port camera is optional: without a registered serial it is not searched for and
  // causes no warning. The other three are required, so for them a missing serial is reported as
  // well.
  if (!side.Serial.empty()) openRegistered(side);
  for (TRole* role : {&beam, &pinhole, &focus}) openRegistered(*role);

  // Adds to the report instead of replacing it, so the failed attempt with the registered serial
  // stays readable above the camera found by model. The status stays at brWarning.
  auto openByModel = [&](TRole& role, const std::string& ident) {
    role.Cam = OpenCamByConnectStr(ident, role.Caption);
    if (role.Cam) role.Report += role.Found + Msg + "\r\n";
  };
  for (TCameraEntry& entry : List) {
    // Has to be a copy: OpenCamByConnectStr clears the entry's string on success and still uses
    // its argument afterwards for the message.
    const std::string ident = entry.ConnectStr;
    if (ident.empty()) continue;
    // Each remaining camera is offered to one role at most. Two free "UI154x" cameras with both
    // roles open go to the pinhole first and then to the laser beam.
    if (!side.Serial.empty() && !side.Cam &&
        (ident.find("UI337x") != std::string::npos || ident.find("U3-399x") != std::string::npos))
      openByModel(side, ident);
    else if (!focus.Cam && ident.find("UI124x") != std::string::npos)
      openByModel(focus, ident);
    else if (ident.find("UI154x") != std::string::npos) {
      if (!pinhole.Cam)
        openByModel(pinhole, ident);
      else if (!beam.Cam)
        openByModel(beam, ident);
    }
  }
  if (BootSimulator()) {
    // The side port is left out, so it stays empty even in the simulator unless a real camera was
    // opened for it.
    for (TRole* role : {&focus, &pinhole, &beam}) {
      if (role->Cam) continue;
      role->Cam = OpenFake(role->Caption);
      if (role->Cam) {
        role->Report += Msg;
        if (Status == brOK) Status = brWarning;
      }
    }
  }

  // The focus camera runs with fixed settings: 7 frames per second, gain boost on, and the highest
  // gain and integration time its ranges allow. The last two are set only if the camera reports
  // the property.
  if (TCamera* cam = focus.Cam.get()) {
    cam->SetAutoIntegrationTime(false);
    cam->SetAutoGain(false);
    cam->SetAutoFramesPerSecond(false);
    cam->SetFramesPerSecond(7);
    cam->SetGainBoost(true);
    const TCameraProperties props = cam->GetCameraProperties();
    if (props.Contains(caHasGain)) cam->SetGain(cam->GetValueRange(cpGain).MaxValue);
    if (props.Contains(caHasIntegrationTime)) cam->SetIntegrationTime(cam->GetValueRange(cpIntegrationTime).MaxValue);
  }
  if (TCamera* cam = side.Cam.get()) {
    TOverlayFeatures features = cam->OverlayFeatures();
    features.Include(ofScalebar);
    cam->SetOverlayPlots(features);
    // The width is read before any binning is set. A width of 4096 gives binning 4, 4000 gives 2,
    // and 2000 or less leaves the binning untouched.
    const int size = cam->GetImageSize().x();
    const float binning = size > 4000 ? 4.0f : size > 2000 ? 2.0f : 0.0f;
    if (binning > 0) {
      cam->SetBinningX(binning);
      cam->SetBinningY(binning);
    }
  }
  // Overrides any earlier status, as the three confocal cameras are required. A missing side-port
  // camera alone leaves brWarning.
  if (!focus.Cam || !pinhole.Cam || !beam.Cam) Status = brError;
  Msg = side.Report + "\r\n---\r\n" + focus.Report + "\r\n---\r\n" + pinhole.Report + "\r\n---\r\n" + beam.Report;
}

// The scanner task's connect of one entry: options, connect, report.
std::unique_ptr<TScanner> ConnectScannerEntry(const TScannerEntry& Entry, std::string& Msg,
                                              std::string* Error = nullptr) {
  if (Entry.FClass == nullptr) return nullptr;
  std::unique_ptr<TScanner> scanner = Entry.FClass->Create();
  TScannerOptions options;
  options.Include(asUseZAxis);
  scanner->SetScannerOptions(options);
  if (!scanner->Connect(Entry.ConnectIdent)) {
    Msg += " - " + scanner->LastError() + "\r\n";
    if (Error != nullptr) *Error = scanner->LastError();
    return nullptr;
  }
  Msg += "Connected " + scanner->ScannerTypeIdent() + "(" + Entry.ConnectIdent + "): \r\n" + scanner->GetDebugText() +
         "\r\n";
  return scanner;
}

}  // namespace

std::string RegisteredSerial(pugi::xml_node SystemNode, const std::string& Path) {
  // Further down pugixml's null handles do the work: a missing element or attribute reads as "",
  // so callers test for an empty serial only.
  if (!SystemNode) return {};
  return SystemNode.first_element_by_path(Path.c_str()).attribute("Serial").value();
}

TScanner* PiezoScanner() {
  return ConfocalScanner();
}

namespace {
// Does not own the scanner and may outlive it. CurrentScanner therefore only compares the address
// with the open scanners before handing it out.
TScanner* GChosenScanner = nullptr;
bool GGalvoInBeam = false;
}  // namespace

TScanner* CurrentScanner() {
  // The choice counts only while that scanner is still one of the open ones.
  if (GChosenScanner != nullptr && (GChosenScanner == ConfocalScanner() || GChosenScanner == GalvoScanner()))
    return GChosenScanner;
  return ConfocalScanner() != nullptr ? ConfocalScanner() : GalvoScanner();
}

void SetCurrentScanner(TScanner* Scanner) {
  GChosenScanner = Scanner;
}

bool GalvoInBeam() {
  return GGalvoInBeam;
}

void SetGalvoInBeam(bool Value) {
  GGalvoInBeam = Value;
}

void InstallCameraLinks() {
  // Answers null while the role's slot is empty, so a device gets a link only for an opened
  // camera. Any role other than side port, focus and pinhole falls to the laser beam.
  OnCameraOfRole = [](TCameraRole Role) -> TCameraLink* {
    TRoleCameraLink* link = Role == crSidePort  ? &GSideportLink
                            : Role == crFocus   ? &GFocusLink
                            : Role == crPinhole ? &GPinholeLink
                                                : &GLaserbeamLink;
    return link->Opened() ? link : nullptr;
  };
}

TCameraRoles BootCameras() {
  // The values are matched by position, so this order must follow the field order of TCameraRoles.
  // The pointers are borrowed and end with CloseAllHardware.
  return {GCameras.Pinhole.get(), GCameras.Laserbeam.get(), GCameras.Focus.get(), GCameras.Sideport.get()};
}

TBootResultStatus TBootUpThread::ConnectTCSPC(int32_t, std::string& Msg) {
  const std::string registered = RegisteredSerial(FSystemNode, "TMicControl/TTCSPC");
  Msg.clear();
  const TTCSPCList units = SearchAvailableVosks(T3, Msg);
  if (units.empty()) {
    Msg += "No TCSPC device Found";
    Transient(hmtError, 1000, Msg);
    return brError;
  }
  TBootResultStatus result = brOK;
  const TTCSPCEntry* chosen = nullptr;
  if (BootSimulator()) {
    // A simulated unit counts as a warning even when it connects. If the list holds no simulator
    // entry, the result is null and the fallback below takes the first unit.
    chosen = FindSimulatorEntry(units);
    result = brWarning;
  } else {
    for (const TTCSPCEntry& e : units)
      if (e.Serial == registered) {
        chosen = &e;
        break;
      }
  }
  // The list is known to be non-empty here, so front() is valid. With "A1" registered and "B2",
  // "C3" listed, "B2" is connected and the task ends with brWarning.
  if (chosen == nullptr) {
    result = brWarning;
    const std::string line = "Registered TCSPC \"" + registered + "\" not found";
    Msg += line + "\r\n";
    Transient(hmtWarning, 1000, line);
    chosen = &units.front();
  }
  std::string error;
  // The qualifier is needed: inside this class the plain name would find this member function, not
  // the free function that connects a unit.
  if (!vsk::ConnectTCSPC(*chosen, error)) {
    Msg += " - " + error + "\r\n";
    Transient(hmtError, 1000, error);
    return brError;
  }
  TTCSPCDevice* unit = ActiveTCSPC();
  Msg += "Connected " + unit->TCSPCTypeIdent() + "(" + unit->GetSerialNumber() + "): \r\n" + unit->GetSupportText() +
         "\r\n";
  return result;
}

TBootResultStatus TBootUpThread::ConnectScanner(int32_t, std::string& Msg) {
  Msg.clear();
  std::string initError;
  const TScannerList list = SearchAvailableScanners(initError);
  if (list.empty()) {
    Msg += "No Scanner found\r\n";
    Transient(hmtError, 1010, Msg);
    return brError;
  }
  TBootResultStatus result = brError;
  std::unique_ptr<TScanner> galvo, piezo;
  if (BootSimulator()) {
    // The simulated scanner stands in for the galvo scanner, or for the piezo scanner of an
    // instrument that has only that one. An instrument with both gets a second simulated
    // scanner in the piezo's role: the configuration's check demands an opened piezo scanner,
    // and without one the simulator would fall back to analysis-only mode. A piezo scanner
    // opened before the boot keeps its role.
    const bool hasPiezo = static_cast<bool>(FSystemNode.first_element_by_path("TMicBody/TPiezoScanner"));
    const bool hasGalvo = static_cast<bool>(FSystemNode.first_element_by_path("TMOU/TConfocalUnit/TTovasel"));
    const bool piezoOnly = hasPiezo && !hasGalvo;
    for (const TScannerEntry& e : list) {
      if (e.FClass == nullptr || !ContainsLower(e.FClass->ScannerTypeIdent(), "simulator")) continue;
      // An entry that fails to connect leaves its error in `Msg` and the loop tries the next
      // simulator entry. The result stays brError if none connects.
      if (std::unique_ptr<TScanner> scanner = ConnectScannerEntry(e, Msg)) {
        (piezoOnly ? piezo : galvo) = std::move(scanner);
        result = brOK;
        if (hasPiezo && hasGalvo && PiezoScanner() == nullptr) piezo = ConnectScannerEntry(e, Msg);
        break;
      }
    }
  } else {
    const std::string galvoSerial = RegisteredSerial(FSystemNode, "TMOU/TConfocalUnit/TTovasel");
    const std::string piezoSerial = RegisteredSerial(FSystemNode, "TMicBody/TPiezoScanner");
    // A registered scanner of the list: connected into its role, or its error passed on.
    auto connectRole = [&](const TScannerEntry& e, std::unique_ptr<TScanner>& role, const std::string& what) {
      std::string error;
      role = ConnectScannerEntry(e, Msg, &error);
      if (role)
        result = brOK;
      else
        Transient(hmtError, 1010, what + error);
    };
    // One pass serves both roles, and a role already filled is not connected again by a later
    // entry with the same serial.
    for (const TScannerEntry& e : list) {
      if (!galvoSerial.empty() && galvoSerial == e.ConnectIdent && !galvo) connectRole(e, galvo, "Tovasel Scanner: ");
      if (!piezoSerial.empty() && piezoSerial == e.ConnectIdent && !piezo) connectRole(e, piezo, "Pizeo Scanner: ");
    }
    if (!galvoSerial.empty() && !galvo) {
      Msg += "Registered Tovasel: \"" + galvoSerial + "\" not found.\r\n";
      Transient(hmtError, 1010, "Registered Tovasel: \"" + galvoSerial + "\" not found");
      // Only a success is lowered: with the galvo scanner connected and the piezo scanner missing
      // the result is brWarning. If both are missing it stays brError and the fallback below
      // decides.
      if (result == brOK) result = brWarning;
    }
    if (!piezoSerial.empty() && !piezo) {
      Msg += "Registered Piezo Scanner: \"" + piezoSerial + "\" not found\r\n";
      Transient(hmtError, 1010, "Registered Piezo Scanner: \"" + piezoSerial + "\" not found");
      if (result == brOK) result = brWarning;
    }
    if (!galvo && !piezo) {
      Msg += "no default scanner found, using first available scanner.\r\n";
      Transient(hmtWarning, 1011, "No default scanner found, using first available scanner.");
      result = brError;
      // Takes the first entry that connects, in list order. A "Fake Scanner" becomes the galvo
      // scanner if a galvo serial is registered, otherwise the piezo scanner if that one has a
      // serial.
      for (const TScannerEntry& e : list) {
        std::unique_ptr<TScanner> scanner = ConnectScannerEntry(e, Msg);
        if (!scanner) continue;
        result = brWarning;
        const std::string type = scanner->ScannerTypeIdent();
        if (type == "Tovasel" || (type == "Fake Scanner" && !galvoSerial.empty()))
          galvo = std::move(scanner);
        else if (type == "PI-Piezo" || (type == "Fake Scanner" && !piezoSerial.empty()))
          piezo = std::move(scanner);
        // A scanner of no role is freed here: nothing would reach it.
        break;
      }
    }
  }
  // The scanners are handed over only after the whole choice is made. An empty role is skipped, so
  // a scanner opened before the boot is not replaced by null.
  if (galvo) SetGalvoScanner(std::move(galvo));
  if (piezo) SetConfocalScanner(std::move(piezo));
  return result;
}

TBootResultStatus TBootUpThread::ConnectCameras(int32_t, std::string& Msg) {
  TCamThread cam(FSystemNode);
  std::thread thread([&cam] { cam.Execute(); });
  // The join makes it sound to read `Msg` and `Status` without a lock, and it guarantees that the
  // camera slots are final before OnInitCameras restores settings.
  thread.join();
  Msg = cam.Msg;
  if (OnInitCameras) OnInitCameras();
  return cam.Status;
}

void CloseAllHardware() {
  try {
    // The order matters: settings are stored while the cameras still exist, and the piezo scanner
    // is parked before CloseTCSPCAndScanners. A missing or different piezo scanner makes the cast
    // null, which skips the parking.
    if (OnSaveCameras) OnSaveCameras();
    UpdateObjective();
    UpdateExtLaser(0);
    UpdateExtLaser(1);
    UpdateISMLens();
    if (auto* pi = dynamic_cast<TPIScanner*>(PiezoScanner())) pi->ParkScanner();
    FreeParkTimer();
    CloseTCSPCAndScanners();
    GCameras.Sideport.reset();
    GCameras.Focus.reset();
    GCameras.Pinhole.reset();
    GCameras.Laserbeam.reset();
    // Removes the hook that InstallCameraLinks set, so no device can ask for a camera link after
    // the slots are empty.
    OnCameraOfRole = nullptr;
  } catch (...) {
    // Nothing at program end may keep the rest from closing.
  }
}

}  // namespace vsk
