/*
 * Declares three layers: a list that owns device entries, device entries that stand for one unit
 * each, and parameter entries that carry their device's settings. The units themselves are held by
 * plain pointer and must outlive the list's use of them. Values travel through the parameter
 * entries, while measurements and data go from the list's script methods straight to the unit.
 */
#pragma once
// The TCSPC script module `orvel_dvvosk`: the program's TCSPC units as script devices, their
// settings as parameters, and direct histogram and time-tagged runs for scripts.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/TCSPCInterface.h"
#include "scripting/PyModule.h"
#include "scripting/DVBaseClasses.h"
#include "scripting/PythonApi.h"

namespace vsk {

class TVoskListEntry;

// Tells how a parameter is addressed: ptNone by its name in FParam, ptDev by FDevParam, ptChan by
// FChanParam together with FChanIdx.
enum TParamType : uint8_t { ptNone, ptDev, ptChan };

// A unit waiting for Init, with its index among the queued units of the same type.
struct TVoskInternal {
  TTCSPCDevice* Vosk = nullptr;
  int32_t ConnectIdx = 0;
};

class TVoskFieldEntry : public TBaseFieldEntry {
 public:
  TVoskFieldEntry(TDevParameter Param, TVoskListEntry* Device);
  TVoskFieldEntry(const std::string& Param, TVoskListEntry* Device);
  TVoskFieldEntry(TChanParameter Param, int32_t ChanIdx, TVoskListEntry* Device);

  void UpdateValueAndState() override;
  bool SetValueAndState(const TScriptValue& AValue, std::string& Error) override;

  TParamType ParamType() const { return FParamType; }
  int32_t ChanIdx() const { return FChanIdx; }

 private:
  // Null when there is no device link or the device has no unit; callers test for both with one
  // check.
  TTCSPCDevice* Unit() const;
  void SetRange(TValueRange R);
  void Finish();

  TParamType FParamType = ptNone;
  TDevParameter FDevParam = dpBinning;
  TChanParameter FChanParam = paEnabled;
  std::string FParam;
  // Stays -1 for parameters that belong to no channel.
  int32_t FChanIdx = -1;
};

class TVoskListEntry : public TBaseDeviceEntry {
 public:
  TVoskListEntry(int32_t AConnectIdx, const std::string& AConnectIdent, TTCSPCDevice* AVosk,
                 TMultiDevicesFrameView* AParent);
  std::string GetName() const override { return FConnectIdent; }
  std::string GetDisplayName() const override { return FConnectIdent; }
  TVoskFieldEntry* GetChannelField(const std::string& Name, int32_t ChanIdx) const;
  TTCSPCDevice* TCSPC() const { return FTCSPC; }
  TVoskFieldEntry* ResolutionEntry() const;

  // Buffers for the last data fetched, resized to the unit's maximum before each read, so their
  // size does not tell how many values were valid.
  std::vector<uint32_t> FHist;
  std::vector<uint32_t> FTTTRData;

 private:
  int32_t FConnectIdx;
  TTCSPCDevice* FTCSPC;
};

class TVoskList {
 public:
  TVoskList();
  ~TVoskList();

  bool AddVosk(std::string& Msg, TTCSPCDevice* AVosk);
  // Must be set before Init, which creates the frame for the devices; without a parent the entries
  // are made with no frame.
  void SetFrameParent(TFrameParent* AParent) { FFrameParent = AParent; }
  bool Init(std::string& Msg);
  std::unique_ptr<TPyModule> CreatePyModule();
  TVoskListEntry* GetVoskEntryByName(const std::string& Name) const;
  const std::vector<std::unique_ptr<TVoskListEntry>>& Entries() const { return FEntries; }
  bool IsConnected() const { return FIsConnected; }
  // Counts units handed to AddVosk, which have no entries until Init has run.
  size_t QueuedCount() const { return FVosksInternal.size(); }
  TMultiDevicesFrameView* DevicesFrame() const { return FDevicesFrame; }

  PyObject* pyGetDeviceNames();
  PyObject* pyGetParamNames(PyObject* Args);
  PyObject* pyGetParamInfo(PyObject* Args);
  PyObject* pyGetValue(PyObject* Args);
  PyObject* pySetValue(PyObject* Args);
  PyObject* pyGetChannelCount(PyObject* Args);
  PyObject* pyGetAllCountRates(PyObject* Args);
  PyObject* pyStartMeasurement(PyObject* Args);
  PyObject* pyMeasurementRunning(PyObject* Args);
  PyObject* pyEndMeasurement(PyObject* Args);
  PyObject* pyGetHistoLength(PyObject* Args);
  PyObject* pyGetHistogram(PyObject* Args);
  PyObject* pyGetTTTRData(PyObject* Args);
  PyObject* pyGetFlags(PyObject* Args);
  PyObject* pyGetElapsedMeasurementTime(PyObject* Args);

  // After a failed or aborted run: ends the runs that scripts started and that still go on.
  void EndScriptRuns();

 private:
  bool FIsConnected = false;
  TMultiDevicesFrameView* FDevicesFrame = nullptr;
  TFrameParent* FFrameParent = nullptr;
  std::vector<TVoskInternal> FVosksInternal;
  std::vector<std::unique_ptr<TVoskListEntry>> FEntries;
  // Units whose run a script started, emptied at the end of each script run.
  std::set<TTCSPCDevice*> FStartedByScript;
};

// The module's one list.
TVoskList& DVVOSKList();

}  // namespace vsk
