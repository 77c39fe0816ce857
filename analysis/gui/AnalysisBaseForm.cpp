/*
 * Keeps the lists of analysis classes, opens the matching analyses for a data object and guards
 * their windows against closing with unsaved changes. Classes are registered first;
 * StartAnalysisViaVMRResult then offers the object to the external analyses and, if none accepts
 * it, checks its data and tries each window class in order of registration. A window that loads is
 * shown and from then on owns itself. Closing it goes through AllowedToClose, which may call the
 * SaveData of the derived window.
 */
#include "analysis/gui/AnalysisBaseForm.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QMessageBox>

#include <algorithm>

#include "analysis/AnalysisSupport.h"
#include "data/VMRObject.h"
#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"

namespace vsk {

namespace {

// The list is built on first use, so a class can be registered during static initialisation,
// whatever the order of the source files.
std::vector<TAnalysisBaseClass>& Analyses() {
  static std::vector<TAnalysisBaseClass> list;
  return list;
}
std::vector<TExternalAnalysisBaseClass>& ExternalAnalyses() {
  static std::vector<TExternalAnalysisBaseClass> list;
  return list;
}

template <class T>
void AppendOnce(std::vector<T>& list, T item) {
  // Compares pointers. AnalysisClassOf returns the address of one static object per window class,
  // so registering a class twice leaves one entry; null is ignored.
  if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

void RegisterAnalysis(TAnalysisBaseClass AClass) {
  AppendOnce(Analyses(), AClass);
}
void RegisterExternalAnalysis(TExternalAnalysisBaseClass AClass) {
  AppendOnce(ExternalAnalyses(), AClass);
}
const std::vector<TAnalysisBaseClass>& RegisteredAnalyses() {
  return Analyses();
}
const std::vector<TExternalAnalysisBaseClass>& RegisteredExternalAnalyses() {
  return ExternalAnalyses();
}
void FreeAnalysisRegistries() {
  Analyses().clear();
  ExternalAnalyses().clear();
  AnalysisStartError().clear();
}

// ---- the base window ----

TAnalysisBaseForm::TAnalysisBaseForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
  setWindowTitle("AnalysisBase");
  setAttribute(Qt::WA_DeleteOnClose);
}

TAnalysisBaseForm::~TAnalysisBaseForm() = default;

void TAnalysisBaseForm::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  // If the question or the saving throws, canClose stays false and the window remains open with
  // its unsaved changes.
  try {
    canClose = AllowedToClose();
  } catch (const std::exception& e) {
    AnaLogError(std::string("AllowedToClose: ") + e.what());
  }
  if (canClose)
    event->accept();
  else
    event->ignore();
}

bool TAnalysisBaseForm::AllowedToClose() {
  if (!GetChanged()) return true;
  const auto answer = QMessageBox::question(
      this, windowTitle(), "Calculation was changed and not saved. Do you want to save the file?",
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) return false;
  if (answer == QMessageBox::No) return true;
  const QString proposal = QString::fromStdString((FVMR ? FVMR->Name() : std::string()) + " (new)");
  for (;;) {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, "Analysis description", "Enter description:", QLineEdit::Normal, proposal, &ok);
    if (!ok) return false;
    if (name.isEmpty()) {
      QMessageBox::warning(this, windowTitle(), "Analysis name can not be empty");
      continue;
    }
    LogInfo(GUILogSource(), "Name for new analysis: " + name.toStdString());
    SaveData(name.toStdString());
    // Reached only when SaveData has returned; after an exception the analysis still counts as
    // changed and the next close asks again.
    SetChanged(false);
    return true;
  }
}

void TAnalysisBaseForm::SaveData(const std::string& /*SaveName*/) {}

void TAnalysisBaseForm::AnaLogDebug(const std::string& Msg) const {
  LogDebug(AnalysesLogSource(), AnalysisClassName() + ": " + Msg);
}
void TAnalysisBaseForm::AnaLogInfo(const std::string& Msg) const {
  LogInfo(AnalysesLogSource(), AnalysisClassName() + ": " + Msg);
}
void TAnalysisBaseForm::AnaLogWarning(const std::string& Msg) const {
  LogWarn(AnalysesLogSource(), AnalysisClassName() + ": " + Msg);
}
void TAnalysisBaseForm::AnaLogError(const std::string& Msg) const {
  LogError(AnalysesLogSource(), AnalysisClassName() + ": " + Msg);
}

// ---- opening ----

bool CheckRawDataFile(TVMRObject* Obj) {
  const std::string problem = RawDataFileProblem(Obj);
  if (problem.empty()) return true;
  QMessageBox box(QMessageBox::Critical, "Error", QString::fromStdString(problem), QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return false;
}

int32_t StartAnalysisViaVMRResult(TVMRObject* Obj) {
  for (TExternalAnalysisBaseClass ext : RegisteredExternalAnalyses()) {
    if (!ext->CanHandleThisType(Obj)) continue;
    // The first external analysis that accepts the object ends the search, whether it succeeds or
    // fails. The raw-data check and the windows below are then not reached.
    if (ext->LoadByVMR(Obj)) return 0;
    AnalysisStartError() = "Error start external analysis.";
    return 2;
  }
  if (!CheckRawDataFile(Obj)) {
    AnalysisStartError() = "Datafile problem.";
    return 2;
  }
  // Files whose counts their data contradict open as far as they hold the data, with a word.
  if (const std::string damage = StoredDataDamage(Obj); !damage.empty()) {
    LogWarn(AnalysesLogSource(), "StartAnalysisViaVMRResult: the stored data are damaged: " + damage);
    PromptMessage(mtWarning, QString::fromStdString("The stored data are damaged: " + damage +
                                                    ". They are shown as far as their files hold them."));
  }
  int32_t result = 1;
  // There is no break: every class that accepts the object gets its own window, and the last of
  // them decides the result. If the first opens and the second fails, the function returns 2 with
  // the first window on screen.
  for (TAnalysisBaseClass cls : RegisteredAnalyses()) {
    if (!cls->CanHandleThisType(Obj)) continue;
    std::unique_ptr<TAnalysisBaseForm> window = cls->Create(nullptr);
    bool loaded = false;
    std::string raised;
    try {
      loaded = window->LoadByVMR(Obj);
    } catch (const std::exception& e) {
      // A failing window is a failed start, never the caller's exception.
      raised = e.what();
      window->AnaLogError("LoadByVMR: " + raised);
    }
    if (loaded) {
      // The window frees itself when it is closed.
      window.release()->show();
      result = 0;
    } else {
      // The window that failed is still owned by the pointer and goes away at the end of this
      // pass, so its error text is taken now.
      AnalysisStartError() = std::string(cls->ClassName) + ": " + (raised.empty() ? window->LastError() : raised);
      result = 2;
    }
  }
  return result;
}

}  // namespace vsk
