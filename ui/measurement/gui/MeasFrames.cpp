/*
 * Registers measurement frame factories and long names under a class name, builds frames from
 * them, and routes device messages and control-pad events to the one active frame. The registry
 * object subscribes to the device messages when it is built and looks up the active frame anew for
 * each event, so an event without an active frame is dropped. Choosing a type only stores its
 * number; the opening follows from the event loop through a callback. The simulator hook reads the
 * same active frame when it is called.
 */
#include "ui/measurement/gui/MeasFrames.h"

#include "engine/CurrentMeasurement.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

#include "devices/SimulatorInterface.h"
#include "foundation/Logging.h"
#include "foundation/gui/VirtualJoystick.h"
#include "instrument/startup/DeviceMessages.h"
#include "ui/optical/Chromophores.h"

namespace vsk {

namespace {

// The map is built on the first call, so registrations made during static initialisation work
// whatever the order of the source files.
std::map<std::string, TMeasFrameFactory>& Factories() {
  static std::map<std::string, TMeasFrameFactory> factories;
  return factories;
}

std::map<std::string, std::string>& LongNames() {
  static std::map<std::string, std::string> names;
  return names;
}

// Not owned: the registry's destructor resets it before deleting the frame it points to.
TMeasBaseFrame* GActive = nullptr;
TMeasCentral* GMeasCentral = nullptr;

}  // namespace

// Test these hooks before calling them, because calling an empty std::function throws.
std::function<bool()> OnCurrentMeasurementRunning;
std::function<void()> OnSwitchToConfiguration;
std::function<void()> OnX2MenuChange;
std::function<bool()> OnStartAutoAlign;

void RegisterMeasTypeName(const std::string& FrameClass, const std::string& LongName) {
  LongNames()[FrameClass] = LongName;
}

std::string MeasGUIName(const std::string& FrameClass) {
  // Uses find because operator[] would insert an empty name for an unknown class.
  const auto it = LongNames().find(FrameClass);
  return it != LongNames().end() ? it->second : "Measurement GUI";
}

TUnavailableMeasFrame::TUnavailableMeasFrame(std::string FrameClass, const std::string& LongName,
                                             QWidget* Owner)
    : TMeasBaseFrame(Owner, TBareFrame{}), FClassName(std::move(FrameClass)), FLongName(LongName) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QString::fromStdString(LongName + ": not available in this version"), this);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName("UnavailableNote");
  // Dark text on a light panel of its own, as the help frame's messages: legible on the
  // overview's dark ground and on any other.
  label->setAutoFillBackground(true);
  label->setMargin(12);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  layout->addWidget(label, 0, Qt::AlignCenter);
}

void TUnavailableMeasFrame::OpenMeasurementGUI() {
  ++FOpened;
  LogWarn(GUILogSource(), "Measurement GUI " + FLongName + " (" + FClassName + ") not available");
}

void RegisterMeasFrameClass(const std::string& ClassName, TMeasFrameFactory Factory) {
  Factories()[ClassName] = std::move(Factory);
}

void UnregisterMeasFrameClass(const std::string& ClassName) {
  Factories().erase(ClassName);
}

TMeasBaseFrame* CreateMeasFrame(const std::string& ClassName, const std::string& LongName, QWidget* Owner) {
  const auto it = Factories().find(ClassName);
  // A missing class, an empty factory and a factory that returns null all end at the placeholder
  // below.
  if (it != Factories().end() && it->second)
    if (TMeasBaseFrame* frame = it->second(Owner)) {
      try {
        // Runs after the constructor has finished, because virtual calls made inside the base
        // constructor would not reach the derived type's steps.
        frame->Construct();
      } catch (...) {
        delete frame;
        throw;
      }
      return frame;
    }
  return new TUnavailableMeasFrame(ClassName, LongName, Owner);
}

TMeasCentral::TMeasCentral() {
  // The array has no initialiser of its own, and the destructor deletes whatever the slots hold.
  FMeasGUIs.fill(nullptr);
  FChooseType = -1;
  RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasCentral::AutoEvent>(this), nullptr, 1);
  CentralJoy = new TVirtualJoystick;
  CentralJoy->setObjectName("CentralJoy");
  // The first registry built stays the global one; a further one leaves the pointer alone, here
  // and in its destructor.
  if (GMeasCentral == nullptr) GMeasCentral = this;
}

TMeasCentral::~TMeasCentral() {
  // The run's threads and files end before the frames whose analyses they may call.
  ReleaseCurrentMeasurement();
  for (TMeasBaseFrame*& slot : FMeasGUIs) {
    TMeasBaseFrame* frame = slot;
    // Slot and active pointer are cleared before the delete, so code that runs during the frame's
    // destruction cannot reach it through either.
    slot = nullptr;
    if (frame == GActive) GActive = nullptr;
    delete frame;
  }
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasCentral::AutoEvent>(this), nullptr);
  // The frames gave the joystick back when they went.
  delete CentralJoy;
  if (GMeasCentral == this) GMeasCentral = nullptr;
}

void TMeasCentral::SetChooseType(int32_t Type) {
  FChooseType = Type;
  // Choosing 3 and then 7 before the event loop turns queues one call, which finds 7.
  if (FIdlePending) return;
  FIdlePending = true;
  QTimer::singleShot(0, &FContext, [this] { AppIdle(); });
}

void TMeasCentral::AppIdle() {
  // Cleared before the callback, so that a type chosen inside it queues another opening.
  FIdlePending = false;
  ChooseTypeClick();
}

void TMeasCentral::ChooseTypeClick() {
  if (FOnTitleClick) FOnTitleClick();
}

void TMeasCentral::AutoEvent(void*, PDVDCMessage Msg) {
  if (TMeasBaseFrame* frame = ActiveMeasFrame()) frame->AutoEvent(Msg);
}

void TMeasCentral::JoyPositions(double X, double Y, double Z, double R, double U, int32_t Context) {
  if (Context != kJoyContext) return;
  if (TMeasBaseFrame* frame = ActiveMeasFrame()) frame->JoyPosition(X, Y, Z, R, U);
}

void TMeasCentral::JoyButtonClick(uint32_t Buttons, int32_t Context) {
  if (Context != kJoyContext) return;
  if (TMeasBaseFrame* frame = ActiveMeasFrame()) frame->JoyButtons(Buttons);
}

TMeasCentral* MeasCentral() {
  return GMeasCentral;
}

TMeasBaseFrame* ActiveMeasFrame() {
  return GActive;
}

void SetActiveMeasFrame(TMeasBaseFrame* Frame) {
  GActive = Frame;
}

std::optional<TSimulatedMeasurementGUI> SimulatedMeasurementGUI() {
  const TMeasBaseFrame* frame = ActiveMeasFrame();
  // No frame gives nullopt, whereas a frame without dyes still reports its class name.
  if (frame == nullptr) return std::nullopt;
  TSimulatedMeasurementGUI gui;
  gui.ClassName = frame->ClassName();
  for (const PChromophoreEntry& entry : frame->SelectedEntries) {
    if (!entry) continue;
    TSimulatedFluorophore f;
    f.Name = entry->FName;
    f.FRETPair = entry->IsFRETPair();
    // A dye has one parameter set, a pair the donor's and the acceptor's.
    for (int32_t i = 0; i < 2; ++i) {
      f.EmissionWL[i] = entry->GetEmWL(i);
      f.LifeTime[i] = entry->GetLT(i);
    }
    gui.Fluorophores.push_back(std::move(f));
  }
  return gui;
}

void InstallSimulatedMeasurementGUI() {
  TSimulatorInterface* sim = SimulatorInterface();
  // The hook looks up the active frame at each call, so it need not be installed again when the
  // frame changes.
  if (sim != nullptr && !sim->OnGetActiveMeasurement) sim->OnGetActiveMeasurement = SimulatedMeasurementGUI;
}

bool CurrentMeasurementRunning() {
  // An installed query decides alone: its false is final and the current run is not asked.
  if (OnCurrentMeasurementRunning) return OnCurrentMeasurementRunning();
  return CurrentRunRunning();
}

}  // namespace vsk
