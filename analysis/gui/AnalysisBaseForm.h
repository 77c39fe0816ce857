#pragma once
// The analysis windows of stored data: the base window with its close-and-save protocol and
// logging, the base of the analyses that hand the data to an add-on program, the two registries
// of their classes, and the start of every analysis that accepts a data object.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

class TAnalysisBaseForm;
class TVMRObject;

// The state of an analysis method in a window's method tree.
enum TCheckStatus : uint8_t { csNone, csRunning, csDone, csAvailable, csNotAvailable };
// The display element on which a region of interest changed.
enum TDisplayElement : uint8_t {
  deNone,
  deMargDist,
  deMargDistROI,
  dePhasor,
  dePhasorROI,
  deImageViewer,
  deHistoPage
};

// What a window class answers without an instance, and its constructor.
struct TAnalysisBaseClassInfo {
  std::string_view ClassName;
  bool (*CanHandleThisType)(TVMRObject* VMR);
  std::unique_ptr<TAnalysisBaseForm> (*Create)(QWidget* Owner);
};
using TAnalysisBaseClass = const TAnalysisBaseClassInfo*;

// The class reference of a window class T (with a static CanHandleThisType and a constructor
// taking the owner).
template <class T>
TAnalysisBaseClass AnalysisClassOf(std::string_view ClassName) {
  static const TAnalysisBaseClassInfo info{
      ClassName, [](TVMRObject* VMR) { return T::CanHandleThisType(VMR); },
      [](QWidget* Owner) -> std::unique_ptr<TAnalysisBaseForm> { return std::make_unique<T>(Owner); }};
  return &info;
}

class TAnalysisBaseForm : public QWidget {
  Q_OBJECT

 public:
  // A window of its own that frees itself when closed.
  explicit TAnalysisBaseForm(QWidget* Owner = nullptr);
  ~TAnalysisBaseForm() override;

  // The class name the registry and the log lines name.
  virtual std::string AnalysisClassName() const { return "TAnalysisBaseForm"; }

  virtual bool GetChanged() const { return FChanged; }
  virtual void SetChanged(bool Value) { FChanged = Value; }
  bool IsChanged() const { return GetChanged(); }

  // Class level: the base accepts nothing.
  static bool CanHandleThisType(TVMRObject*) { return false; }
  // Loads the object; false with LastError when the window cannot show it.
  virtual bool LoadByVMR(TVMRObject* Analyse) = 0;
  // Asks to save a changed analysis: Yes asks for a name until one is given or the user cancels.
  virtual bool AllowedToClose();
  // Stores the analysis under a name; the base does nothing.
  virtual void SaveData(const std::string& SaveName);

  const std::string& LastError() const { return FLastError; }
  TVMRObject* AnalysedObject() const { return FVMR; }

  void AnaLogDebug(const std::string& Msg) const;
  void AnaLogInfo(const std::string& Msg) const;
  void AnaLogWarning(const std::string& Msg) const;
  void AnaLogError(const std::string& Msg) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void SetLastError(std::string Value) { FLastError = std::move(Value); }
  void SetAnalysedObject(TVMRObject* Value) { FVMR = Value; }

 private:
  std::string FLastError;
  bool FChanged = false;
  TVMRObject* FVMR = nullptr;
};

// An analysis done by an add-on program: class-level answers only.
struct TExternalAnalysisBaseClassInfo {
  std::string_view ClassName;
  bool (*CanHandleThisType)(TVMRObject* VMR);
  // Hands the data to the add-on program; whether that worked.
  bool (*LoadByVMR)(TVMRObject* Analyse);
};
using TExternalAnalysisBaseClass = const TExternalAnalysisBaseClassInfo*;

// Appends the class unless it is listed already (module start-up, before the GUI runs).
void RegisterAnalysis(TAnalysisBaseClass AClass);
void RegisterExternalAnalysis(TExternalAnalysisBaseClass AClass);
const std::vector<TAnalysisBaseClass>& RegisteredAnalyses();
const std::vector<TExternalAnalysisBaseClass>& RegisteredExternalAnalyses();
// Module shutdown: both lists empty, the last start error cleared.
void FreeAnalysisRegistries();

// Opens the analyses of a data object: 0 the last accepting window opened (or an add-on took the
// object), 1 nothing accepts it, 2 a failure with the reason in AnalysisStartError(). GUI thread.
int32_t StartAnalysisViaVMRResult(TVMRObject* Obj);
// The raw-data check with its own error box; true when the object's raw-data files pass.
bool CheckRawDataFile(TVMRObject* Obj);

}  // namespace vsk
