#pragma once
// The camera script module `orvel_dvcam`: the instrument's opened cameras, named by their
// connect identifiers, with their parameters and a live switch that scripts read and write,
// and one picture as a flat list of BGRA pixels. It also fills the camera page of the editor's
// side bar. GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/CameraInterface.h"
#include "scripting/DVBaseClasses.h"
#include "scripting/PyModule.h"
#include "scripting/PythonApi.h"

namespace vsk {

enum TCamValueType : uint8_t { cvtInt, cvtFloat, cvtString, cvtBool };

// A camera added before Init.
struct TCamInternal {
  TCamera* Camera = nullptr;
  std::string ConnectIdent;
};

class TCamListEntry;

// One parameter of a camera, or its live switch.
class TCamFieldEntry {
 public:
  TCamFieldEntry(TCamParameter Parameter, TCamListEntry* CamEntry);
  // The live switch.
  explicit TCamFieldEntry(TCamListEntry* CamEntry);
  TCamFieldEntry(const TCamFieldEntry&) = delete;
  TCamFieldEntry& operator=(const TCamFieldEntry&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& DisplayName() const { return FDisplayName; }
  const TScriptValue& Value() const { return FValue; }
  TCamValueType ValueType() const { return FValueType; }
  bool ValueState() const { return FValueState; }
  bool IsReadOnly() const { return FIsReadOnly; }
  float MinValue() const { return FMinValue; }
  float MaxValue() const { return FMaxValue; }
  float Increment() const { return FIncrement; }
  float OoM() const { return FOoM; }
  const std::string& VUnit() const { return FVUnit; }
  const std::string& Prefix() const { return FPrefix; }
  int32_t Digits() const { return FDigits; }
  TFieldFrameView* FieldFrame() const { return FFieldFrame; }
  TCamParameter CamParam() const { return FCamParam; }
  bool IsLive() const { return FIsLive; }
  TCamListEntry* DeviceLink() const { return FDeviceLink; }

  // Reads the value from the camera.
  void UpdateFieldValue();
  // Writes the value (clamped to the range) and reads back what the camera took. Empty when the
  // camera took it (or nothing was to be written), else why not.
  std::string SetFieldValue(const TScriptValue& Value);
  // The range anew from the camera (the exposure's follows the frame rate), shown in the frame.
  void UpdateRange();
  // The side bar went with its editor.
  void ForgetFrame() { FFieldFrame = nullptr; }

 private:
  void Setup();
  TValueProps Props() const;

  std::string FName, FDisplayName;
  bool FIsReadOnly = false;
  float FMinValue = 0, FMaxValue = 0, FIncrement = 0, FOoM = 1.0f;
  std::string FVUnit, FPrefix;
  int32_t FDigits = 0;
  TCamParameter FCamParam = cpFramesPerSecond;
  bool FIsLive = false;
  TCamListEntry* FDeviceLink = nullptr;
  TFieldFrameView* FFieldFrame = nullptr;
  TScriptValue FValue = 0.0;
  TCamValueType FValueType = cvtFloat;
  bool FValueState = false;
};

class TCamListEntry {
 public:
  TCamListEntry(const std::string& ConnectIdent, TCamera* Camera, TMultiDevicesFrameView* Parent);
  // The camera keeps its value-change handler, which from now on reaches nothing: the camera
  // may already be gone at the end of the program, so it is not touched here.
  ~TCamListEntry();
  TCamListEntry(const TCamListEntry&) = delete;
  TCamListEntry& operator=(const TCamListEntry&) = delete;

  const std::string& ConnectIdent() const { return FConnectIdent; }
  TCamera* Camera() const { return FCamera; }
  TDeviceFrameView* DeviceFrame() const { return FDeviceFrame; }
  const std::string& DisplayName() const { return FConnectIdent; }
  // The connect identifier with blanks and hyphens as underscores.
  std::string Name() const;
  const std::vector<std::unique_ptr<TCamFieldEntry>>& FieldList() const { return FCamFieldList; }
  TCamFieldEntry* GetFieldByName(const std::string& Name) const;
  TCamFieldEntry* GetFieldByCamParameter(TCamParameter Parameter) const;
  // One picture in 32 bits per pixel; none when the camera fails (an exception included).
  std::optional<QImage> SnapImage();
  void UpdateFields();
  void ForgetFrames();

 private:
  std::string FConnectIdent;
  TCamera* FCamera;
  std::vector<std::unique_ptr<TCamFieldEntry>> FCamFieldList;
  TDeviceFrameView* FDeviceFrame = nullptr;
  // Alive as long as the entry: the camera's handler holds it weakly.
  std::shared_ptr<TCamListEntry*> FHookToken;
};

class TCamList {
 public:
  TCamList() = default;
  TCamList(const TCamList&) = delete;
  TCamList& operator=(const TCamList&) = delete;

  bool AddCamera(std::string& Msg, TCamera* Camera);
  void SetFrameParent(TFrameParent* AParent) { FFrameParent = AParent; }
  TFrameParent* FrameParent() const { return FFrameParent; }
  bool Init(std::string& Msg);
  std::unique_ptr<TPyModule> CreatePyModule();
  bool IsConnected() const { return FIsConnected; }
  size_t QueuedCount() const { return FCamsInternal.size(); }
  TMultiDevicesFrameView* DevicesFrame() const { return FDevicesFrame; }
  const std::vector<std::unique_ptr<TCamListEntry>>& Entries() const { return FEntries; }

  // The first entry of that connect identifier that has a camera.
  TCamListEntry* GetCameraEntryByName(const std::string& Name) const;
  TCamFieldEntry* GetFieldByName(const std::string& Camera, const std::string& Parameter) const;
  // The editor that holds the side bar goes: the cameras' changes from then on reach the entries
  // alone.
  void ForgetFrames();

  PyObject* pyGetDeviceNames();
  PyObject* pyGetParamNames(PyObject* Args);
  PyObject* pyGetParamInfo(PyObject* Args);
  PyObject* pyGetValue(PyObject* Args);
  PyObject* pySetValue(PyObject* Args);
  PyObject* pyGetImage(PyObject* Args);

 private:
  bool FIsConnected = false;
  TMultiDevicesFrameView* FDevicesFrame = nullptr;
  TFrameParent* FFrameParent = nullptr;
  std::vector<TCamInternal> FCamsInternal;
  std::vector<std::unique_ptr<TCamListEntry>> FEntries;
};

// The module's one list.
TCamList& DVCAMList();

}  // namespace vsk
