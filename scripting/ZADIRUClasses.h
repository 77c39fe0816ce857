/*
 * Ties three levels together: a TScanList owns its device entries, each entry builds the field
 * entries for its scanner, and a field reaches the scanner through the link back to its entry. The
 * scanners themselves are held as plain pointers and are not deleted here. SetFrameParent and
 * AddScanner belong before Init, and CreatePyModule after it.
 */
#pragma once
// The scanner script module `orvel_zadiru`: the program's scanners as script devices, their
// axes and scan settings as parameters, and scans started and stopped by scripts.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/ScannerInterface.h"
#include "scripting/DVBaseClasses.h"
#include "scripting/PyModule.h"
#include "scripting/PythonApi.h"

namespace vsk {

class TScanListEntry;

// The order carries meaning: the values index the name table, the three positions must come first
// and be consecutive, and spTimePerPixel must stay last because the loop and the range check end
// there.
enum TScanParam : uint8_t {
  spXPos,
  spYPos,
  spZPos,
  spFastAxis,
  spFastPixels,
  spFastLength,
  spSlowAxis,
  spSlowPixels,
  spSlowLength,
  spStackAxis,
  spStackPixels,
  spStackLength,
  spIsBidirectional,
  spNumberOfFrames,
  spTimePerPixel
};
const char* ScanParamName(TScanParam P);

struct TScannerInternal {
  TScanner* Scanner = nullptr;
  // Empty when the scanner's connect string is to serve as the name.
  std::string Name;
};

class TScanFieldEntry : public TBaseFieldEntry {
 public:
  TScanFieldEntry(TScanParam Param, TScanListEntry* Device);
  void UpdateValueAndState() override;
  bool SetValueAndState(const TScriptValue& AValue, std::string& Error) override;
  TScanParam Param() const { return FParam; }

 private:
  TScanner* Scanner() const;
  TScanParam FParam;
};

class TScanListEntry : public TBaseDeviceEntry {
 public:
  TScanListEntry(TScanner* AScanner, const std::string& AName, TMultiDevicesFrameView* AParent);
  TScanner* Scanner() const { return FScanner; }

 private:
  TScanner* FScanner;
};

class TScanList {
 public:
  TScanList();
  ~TScanList();

  bool AddScanner(std::string& Msg, TScanner* AScanner, const std::string& AName);
  void SetFrameParent(TFrameParent* AParent) { FFrameParent = AParent; }
  bool Init(std::string& Msg);
  std::unique_ptr<TPyModule> CreatePyModule();
  TScanListEntry* GetScannerEntryByName(const std::string& Name) const;
  const std::vector<std::unique_ptr<TScanListEntry>>& Entries() const { return FEntries; }
  size_t QueuedCount() const { return FScannerInternal.size(); }

  PyObject* pyGetDeviceNames();
  PyObject* pyGetParamNames(PyObject* Args);
  PyObject* pyGetParamInfo(PyObject* Args);
  PyObject* pyGetValue(PyObject* Args);
  PyObject* pySetValue(PyObject* Args);
  PyObject* pyScanStart(PyObject* Args);
  PyObject* pyScanStop(PyObject* Args);
  PyObject* pyIsScanning(PyObject* Args);
  PyObject* pyIsMoving(PyObject* Args);

  // After a failed or aborted run: stops the scans that scripts started and that still run.
  void StopScriptScans();

 private:
  // Set by the first successful Init and not reset, which makes later calls return early.
  bool FIsConnected = false;
  TMultiDevicesFrameView* FDevicesFrame = nullptr;
  TFrameParent* FFrameParent = nullptr;
  std::vector<TScannerInternal> FScannerInternal;
  std::vector<std::unique_ptr<TScanListEntry>> FEntries;
  // Scanners started during the current run; the run-end hook empties it.
  std::set<TScanner*> FStartedByScript;
};

TScanList& ZADIRUList();

}  // namespace vsk
