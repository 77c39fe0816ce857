#pragma once
// The measurement frames as the main window sees them: the base of every measurement type's
// frame, the manager that keeps one frame per type for the whole run, the active frame and the
// state of the current measurement. The frames of the measurement types register their classes
// by name; a type whose class is not registered gets a placeholder frame that says so.
// GUI thread only.

#include <QObject>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vsk {

class TCamera;
class TUserSetting;

enum TExtButtonID : uint8_t { ebFIT = 0, ebLiveConfig = 1, ebMeasSettings = 2 };

class TMeasBaseFrame : public QWidget {
 public:
  explicit TMeasBaseFrame(QWidget* Owner = nullptr);

  // The frame's class name ("TMeasFLIMFrame"), which user settings name as their type.
  virtual std::string ClassName() const = 0;
  virtual void OpenMeasurementGUI() {}
  virtual void CloseMeasurementGUI() {}
  virtual void SetOverViewPanel(QWidget* Panel) { FOverViewPanel = Panel; }
  virtual void SetFocusCamera(TCamera* Camera) { FFocusCamera = Camera; }
  virtual bool HasX2Menu() const { return false; }
  virtual void ExternalButtonClick(TExtButtonID Button) { (void)Button; }
  virtual void CheckNeedAlignment() {}
  virtual void ScannerChanged() {}
  virtual void LoadUserSettings(TUserSetting* Setting) { (void)Setting; }
  virtual bool IsMeasurementRunning() const { return false; }
  void SetIconTag(int32_t Tag) { FIconTag = Tag; }
  int32_t IconTag() const { return FIconTag; }
  QWidget* OverViewPanel() const { return FOverViewPanel; }
  TCamera* FocusCamera() const { return FFocusCamera; }

 private:
  int32_t FIconTag = -1;
  QWidget* FOverViewPanel = nullptr;
  TCamera* FFocusCamera = nullptr;
};

// The frame of a type whose class is not built into this program: it shows and logs that the
// type is not available.
class TUnavailableMeasFrame : public TMeasBaseFrame {
 public:
  TUnavailableMeasFrame(std::string FrameClass, const std::string& LongName, QWidget* Owner);
  std::string ClassName() const override { return FClassName; }
  void OpenMeasurementGUI() override;
  int32_t Opened() const { return FOpened; }
  int32_t Closed() const { return FClosed; }
  void CloseMeasurementGUI() override { ++FClosed; }

 private:
  std::string FClassName;
  std::string FLongName;
  int32_t FOpened = 0;
  int32_t FClosed = 0;
};

using TMeasFrameFactory = std::function<TMeasBaseFrame*(QWidget* Owner)>;
// A measurement type's frame class; a later registration of the same name replaces it.
void RegisterMeasFrameClass(const std::string& ClassName, TMeasFrameFactory Factory);
void UnregisterMeasFrameClass(const std::string& ClassName);
// A new frame of that class, or the placeholder that names `LongName`.
TMeasBaseFrame* CreateMeasFrame(const std::string& ClassName, const std::string& LongName, QWidget* Owner);

// The measurement-type manager: one frame slot per type for the whole run, the chosen type and
// the list of the types' long names with their index.
class TMeasCentral {
 public:
  static constexpr int32_t kSlots = 101;
  TMeasCentral() { FMeasGUIs.fill(nullptr); }

  // Remembers the type and opens it on the next turn of the event loop through FOnTitleClick.
  void SetChooseType(int32_t Type);

  std::array<TMeasBaseFrame*, kSlots> FMeasGUIs;  // owned by their Qt owner
  int32_t FChooseType = -1;
  std::vector<std::pair<std::string, int32_t>> CbxNames;
  std::function<void()> FOnTitleClick;

 private:
  QObject FContext;  // ends a pending open with the manager
};

// The active measurement frame (not owned); null when none.
TMeasBaseFrame* ActiveMeasFrame();
void SetActiveMeasFrame(TMeasBaseFrame* Frame);

// Whether the current measurement object runs; the measurement framework installs the query,
// and without it no measurement runs.
extern std::function<bool()> OnCurrentMeasurementRunning;
bool CurrentMeasurementRunning();

// Asks the measurement framework to show the configuration page (the main window binds it).
extern std::function<void()> OnSwitchToConfiguration;

}  // namespace vsk
