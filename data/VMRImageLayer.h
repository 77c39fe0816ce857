#pragma once
// Draggable analysis items and parameter image layers: a tree of items that carry an
// identifier and a data object; the abstract parameter image layer, which derives its unit,
// digits and order of magnitude from a parameter text such as "Lifetime [ns] 0.00oom-9"; and
// the process-wide list through which the objects that depend on a layer learn that it changed
// or is being destroyed.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsk {

class TVMRObject;
class TVMRImageLayer;

// Raised when a text does not hold the number it must hold.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TParameterStatistics {
  double ParMin = 0, ParMax = 0, Mean = 0, StDev = 0, Periodicity = 0;
  std::vector<double> Histogram;
  double HistoMin = 0, HistoMax = 0, HistoBin = 0;
  TVMRImageLayer* WeightLayer = nullptr;  // not owned

  int32_t HistoLength() const { return static_cast<int32_t>(Histogram.size()); }
};

// An item of the tree; it owns its children.
class TAbstractVMRDragInfo {
 public:
  explicit TAbstractVMRDragInfo(std::string ident = {}, TVMRObject* object = nullptr)
      : FIdent(std::move(ident)), FVMRObject(object) {}
  virtual ~TAbstractVMRDragInfo();
  TAbstractVMRDragInfo(const TAbstractVMRDragInfo&) = delete;
  TAbstractVMRDragInfo& operator=(const TAbstractVMRDragInfo&) = delete;

  // Appends the child, becomes its parent and returns its position.
  int32_t Add(std::unique_ptr<TAbstractVMRDragInfo> child);
  // Destroys the children.
  void Clear() { FChildren.clear(); }

  virtual std::string GetIdent() const { return FIdent; }
  void SetIdent(std::string value) { FIdent = std::move(value); }
  virtual int32_t GetMetaDataCount() const { return static_cast<int32_t>(FChildren.size()); }
  // Child `index`; std::out_of_range outside the list.
  virtual TAbstractVMRDragInfo* GetMetaData(int32_t index) const;
  virtual TVMRObject* GetVMRObject() const { return FVMRObject; }
  TAbstractVMRDragInfo* Parent() const { return FParent; }
  void SetParent(TAbstractVMRDragInfo* value) { FParent = value; }

  // The item without parent above this one (this one when it has none).
  TAbstractVMRDragInfo* GetRoot();
  // The identifier after its last backslash, less its leading "*" and "/".
  std::string GetName() const;
  // The identifier before its last backslash; empty without one.
  std::string GetPath() const;

 protected:
  std::string FIdent;

 private:
  std::vector<std::unique_ptr<TAbstractVMRDragInfo>> FChildren;
  TVMRObject* FVMRObject;
  TAbstractVMRDragInfo* FParent = nullptr;
};

// A layer of parameter values of an image; the concrete layers derive from it.
class TVMRImageLayer : public TAbstractVMRDragInfo {
 public:
  // Takes the unit from the brackets, the digits from the number format after them and the
  // order of magnitude from "oom" and its exponent; EConvertError when that exponent is no
  // integer.
  explicit TVMRImageLayer(const std::string& parName);
  // Tells the dependants (those of the root layer when the root is a layer), forgets their
  // events on this layer, then destroys the children.
  ~TVMRImageLayer() override;

  // Tells the dependants of this layer that it changed.
  void Refresh();

  virtual TParameterStatistics GetStatistics() const { return FStatistics; }
  virtual void SetStatistics(const TParameterStatistics& value) { FStatistics = value; }
  virtual double GetPixels(int32_t x, int32_t y) = 0;

  // The name less everything from its first "[".
  std::string GetParName() const;
  // The parameter name less everything up to and including its first "@".
  std::string GetDisplayName() const;
  // After the last backslash and the leading "*": whether a "/" follows.
  bool GetNoFormula() const;

  int32_t Digits() const { return FDigits; }
  void SetDigits(int32_t value) { FDigits = value; }
  double OrderOfMagnitude() const { return FOrderOfMagnitude; }
  void SetOrderOfMagnitude(double value) { FOrderOfMagnitude = value; }
  const std::string& ParUnit() const { return FParUnit; }
  void SetParUnit(std::string value) { FParUnit = std::move(value); }
  const std::string& GUID() const { return FGUID; }

 private:
  TParameterStatistics FStatistics;
  int32_t FDigits = 0;
  std::string FParUnit;
  double FOrderOfMagnitude = 1;
  std::string FGUID;
};

// An object that depends on a layer. Creating one registers it in the process-wide list, which
// owns it from then on: create dependants with `NewCallerSubclass`, never on the stack.
class TCallerSubclass {
 public:
  TCallerSubclass(TVMRImageLayer* layer, const void* owner);
  // Forgets the dependant's events (without destroying it a second time).
  virtual ~TCallerSubclass();
  TCallerSubclass(const TCallerSubclass&) = delete;
  TCallerSubclass& operator=(const TCallerSubclass&) = delete;

  // The layer is being destroyed.
  virtual void CleanUp(TVMRImageLayer* layer) = 0;
  // The layer changed.
  virtual void Refresh(TVMRImageLayer* layer) = 0;

  TVMRImageLayer* VMRImageLayer() const { return FVMRImagelayer; }
  const void* Owner() const { return FOwner; }

  // Removes, and destroys, every dependant of `owner`.
  static void RemoveByOwner(const void* owner);
  // Whether a dependant of `owner` watches `layer`.
  static bool TestExists(const TVMRImageLayer* layer, const void* owner);

 private:
  TVMRImageLayer* FVMRImagelayer;  // not owned
  const void* FOwner;              // the object on whose behalf the dependant exists
};

template <class T, class... Args>
T* NewCallerSubclass(Args&&... args) {
  return new T(std::forward<Args>(args)...);  // the event list takes it over
}

// One dependant (owned) and the layer it watches.
struct TCleanupEvent {
  std::unique_ptr<TCallerSubclass> FOwner;
  TVMRImageLayer* FSender = nullptr;  // not owned
};

class TCleanupEvents {
 public:
  TCleanupEvents() = default;
  // Destroys the remaining events and their dependants.
  ~TCleanupEvents();
  TCleanupEvents(const TCleanupEvents&) = delete;
  TCleanupEvents& operator=(const TCleanupEvents&) = delete;

  // Takes the dependant over.
  void New(TCallerSubclass* owner, TVMRImageLayer* sender);
  // Forgets the events of a dependant that is being destroyed; the dependant is not destroyed.
  void RemoveOwner(const TCallerSubclass* owner);
  // Remove the matching events and destroy their dependants.
  void RemoveSender(const TVMRImageLayer* sender);
  void RemoveByCallerOwner(const void* callerOwner);
  // Collects the dependants watching `sender` first, then calls their `CleanUp`, so that they
  // may change the list meanwhile.
  void DoSenderDestroyed(TVMRImageLayer* sender);
  void UpdateSender(TVMRImageLayer* sender);

  int32_t Count() const { return static_cast<int32_t>(FEvents.size()); }
  const TCleanupEvent& Event(int32_t idx) const { return *FEvents[static_cast<size_t>(idx)]; }

 private:
  template <class Pred>
  void RemoveWhere(Pred pred, bool destroyDependants);

  std::vector<std::unique_ptr<TCleanupEvent>> FEvents;
};

// The process-wide list; null once the process is shutting down.
TCleanupEvents* CleanupEvents();

}  // namespace vsk
