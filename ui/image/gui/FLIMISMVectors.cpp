// The reassignment vectors of the detector array in the lifetime analysis window: computed from
// the measured intensity cube, applied (the image loaded again with them) and taken from the
// stored defaults of the objective, lens, polarisation and scanner.

#include <pugixml.hpp>

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTreeWidget>

#include <chrono>
#include <cmath>
#include <limits>

#include "analysis/ClusterThread.h"
#include "data/ChannelSet.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/Prompt.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/FLIMResultAccess.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {

namespace {

// Fills, applies and stores one two-dimensional shift vector per detector element. The vectors
// live in three places: FISMRAVec in the window, the grid of the dialog, and default stores
// reached through replaceable functions. Calculating, reverting and loading a default write only
// to the grid; ApplyISMRAVec copies the grid to FISMRAVec and reloads the image. SaveRADefault
// stores FISMRAVec, so edits in the grid must be applied before they can become a default. Stored
// defaults differ from grid values by the factor PixelResolution() * 1000, which is divided out on
// loading and multiplied in on saving.
constexpr int32_t kElements = 23;
// Zero-based, so eleven elements lie on either side of it. The dialog numbers its rows from 1,
// which puts this element in row 12.
constexpr int32_t kCentreElement = 11;

}  // namespace

// The dialog is created on the first click and kept for later ones. Every click fills the grid
// again from FISMRAVec, so values typed but not applied are replaced wherever FISMRAVec has an
// entry.
void TFLIMAnalysisWin::InitISMButtonClick(QObject*) {
  if (!FOwnedISMRAForm) {
    // An uninstalled factory and a factory that returns null end the same way: an error in the log
    // and no dialog.
    if (!ReassignmentDialog() || !(FOwnedISMRAForm = ReassignmentDialog()(this))) {
      AnaLogError(AnalysisClassName() + ": no reassignment dialog in this program");
      return;
    }
    FOwnedISMRAForm->OnRevert = [this] { RevertISMformFile(nullptr); };
  }
  SetISMRAForm(FOwnedISMRAForm.get());
  IReassignmentInput* form = FOwnedISMRAForm.get();
  TImageFrame* integrated = GetIndexedFrame(-1);
  const TImageLayer* first = integrated && integrated->Count() > 0 ? integrated->Items(0) : nullptr;
  // Without an integrated frame or a layer in it, the dialog is given 0 as its resolution.
  form->SetResolution(first ? first->PixelResolution() * 1000.0 : 0.0);
  // The array's hot pixels of the first detector that names them.
  int64_t detectors = 0;
  if (FAnalyse && FAnalyse->GetParameterAsInt("DetectorCount", detectors, -1, true))
    for (int32_t d = 0; d < detectors; ++d) {
      std::string hot;
      // A detector without the parameter is passed over; the first one that has it ends the
      // search.
      if (!FAnalyse->GetParameterAsString("DetectorHotPixels", hot, d, true)) continue;
      if (!hot.empty()) {
        const TChannelSet set = StrToChannelSet(hot);
        std::bitset<kISMDetectorCount> pixels;
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = set.test(i);
        form->SetHotPixels(pixels);
      }
      break;
    }
  // FISMRAVec may be empty or short before vectors were applied; rows beyond its end keep what the
  // dialog holds.
  for (int32_t i = 0; i < kElements && i < static_cast<int32_t>(FISMRAVec.size()); ++i)
    form->SetGridFitValue(i + 1, FISMRAVec[static_cast<size_t>(i)]);
  form->UpdateEntries(FFirstISMTCSPCChannel);
  form->ShowInput();
}

// Puts the vectors stored with the analysis result back into the grid. FISMRAVec and the image
// stay as they are until the user applies them.
void TFLIMAnalysisWin::RevertISMformFile(QObject*) {
  if (!FAnalyse || !FISMRAForm) return;
  const std::vector<std::pair<double, double>> stored = FLIMResultReassignVector(FAnalyse);
  for (int32_t i = 0; i < kElements && i < static_cast<int32_t>(stored.size()); ++i)
    FISMRAForm->SetGridFitValue(
        i + 1, {stored[static_cast<size_t>(i)].first, stored[static_cast<size_t>(i)].second});
  FISMRAForm->UpdateEntries(FFirstISMTCSPCChannel);
}

// The static is returned by reference, so the program installs its factory by assigning to the
// result, and all windows share it. The accessors for the run and the default vectors work the
// same way.
TReassignmentDialogFactory& TFLIMAnalysisWin::ReassignmentDialog() {
  static TReassignmentDialogFactory factory;
  return factory;
}

TISMRAVecRunFactory& TFLIMAnalysisWin::ISMRAVecRun() {
  static TISMRAVecRunFactory factory;
  return factory;
}

void TFLIMAnalysisWin::SetISMRAForm(IReassignmentInput* Form) {
  // The handlers capture this window, so a form that is replaced must lose them or its buttons
  // would go on acting here. Setting the same form again skips this and only renews the handlers.
  if (FISMRAForm && FISMRAForm != Form)
    FISMRAForm->OnRecalculate = FISMRAForm->OnApply = FISMRAForm->OnLoadFactoryDefault =
        FISMRAForm->OnSaveUserDefault = nullptr;
  FISMRAForm = Form;
  if (!Form) return;
  Form->OnRecalculate = [this] { CalcNewISMRAVec(nullptr); };
  Form->OnApply = [this] { ApplyISMRAVec(nullptr); };
  Form->OnLoadFactoryDefault = [this] { ISMLoadFacDef(nullptr); };
  Form->OnSaveUserDefault = [this] { SaveRADefault(nullptr); };
}

TISMDefaultVectors& TFLIMAnalysisWin::ISMDefaultVectors() {
  static TISMDefaultVectors vectors;
  return vectors;
}

TISMSaveDefaultVectors& TFLIMAnalysisWin::ISMSaveDefaultVectors() {
  static TISMSaveDefaultVectors save;
  return save;
}

// Only Ignore gives true; any other way of closing the prompt counts as abort. The function can be
// replaced, for instance to answer without a dialog.
std::function<bool(const std::string&)>& TFLIMAnalysisWin::AskIgnore() {
  static std::function<bool(const std::string&)> ask = [](const std::string& Question) {
    return Prompt({mtWarning, {}, QString::fromStdString(Question), mbAbort | mbIgnore, mbAbort, nullptr}) ==
           ModalResultOf(mbIgnore);
  };
  return ask;
}

// Reduces the header's ident to the key the default vectors are filed under: 1, 6 and 7 give 7,
// everything else gives 9. A missing ident stays 0 in the callers and therefore also gives 9.
int32_t TFLIMAnalysisWin::ScannerKey(int64_t ImgHdrIdent) {
  return ImgHdrIdent == 1 || ImgHdrIdent == 6 || ImgHdrIdent == 7 ? 7 : 9;
}

// Checks that the elements collected enough photons, runs the correlation on the cube and writes
// the outcome to the grid. Nothing here changes FISMRAVec.
void TFLIMAnalysisWin::CalcNewISMRAVec(QObject*) {
  if (FPixelDecayCaches.empty() || FISMIntensityCube.size() != static_cast<size_t>(kElements))
    LoadPixelDecays();
  // Tested again because loading may still leave a cube with another number of elements, and the
  // code below indexes all 23.
  if (FISMIntensityCube.size() != static_cast<size_t>(kElements)) {
    if (ShowMessage()) ShowMessage()("wrong number of ISM-Channels");
    return;
  }
  const size_t w = FISMIntensityCube[0].size();
  const size_t h = w > 0 ? FISMIntensityCube[0][0].size() : 0;
  // An element counts as active when its photon sum exceeds the square root of the pixel count.
  // For 512 x 512 pixels the threshold is 512, so 513 photons in the whole image are enough. With
  // an empty image both sides are 0 and no element is active.
  const double threshold = std::sqrt(static_cast<double>(w) * static_cast<double>(h));
  std::vector<bool> active(kElements);
  for (int32_t i = 0; i < kElements; ++i) {
    int64_t sum = 0;
    for (const auto& column : FISMIntensityCube[static_cast<size_t>(i)])
      for (int64_t v : column) sum += v;
    active[static_cast<size_t>(i)] = static_cast<double>(sum) > threshold;
  }
  // The run is given this element as its centre, so there is no option to go on without it, unlike
  // for the others below.
  if (!active[kCentreElement]) {
    if (ShowMessage())
      ShowMessage()("The Central ISM-Channel must be active. RA-Vectors cannot be calculated.");
    if (FISMRAForm) FISMRAForm->SetInputEnabled(true);
    return;
  }
  if (std::find(active.begin(), active.end(), false) != active.end()) {
    const std::string question =
        "One or more ISM channels are switched off or could detect too few photons. Continue anyway?";
    if (!AskIgnore() || !AskIgnore()(question)) {
      if (FISMRAForm) FISMRAForm->SetInputEnabled(true);
      return;
    }
  }
  std::unique_ptr<TProgressPanel> panel = StartProgressPanel("Identify ISM-Reassigment.", true, 1000, 5);
  // The loop below processes events, so an enabled dialog could start a second calculation or
  // apply vectors in the middle of this one.
  if (FISMRAForm) FISMRAForm->SetInputEnabled(false);
  std::unique_ptr<IISMRAVecRun> run =
      ISMRAVecRun() ? ISMRAVecRun()(FISMIntensityCube, kCentreElement, active) : nullptr;
  bool stopped = false;
  panel->OnStop = [&stopped](TProgressPanel*) { stopped = true; };
  const TPollingScope polling(*this);
  // Becomes null when the window is destroyed, which can happen inside processEvents().
  const QPointer<TFLIMAnalysisWin> self(this);
  if (run) {
    run->Start();
    // The GUI keeps answering while the thread runs: it is polled, not waited for.
    auto lastShown = std::chrono::steady_clock::now();
    while (!run->Finished()) {
      // The loop turns about every 25 ms; this limits redrawing of the progress to once per 50 ms
      // or less.
      if (std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(50)) {
        panel->UpdateProgress(run->Progress());
        lastShown = std::chrono::steady_clock::now();
      }
      QApplication::processEvents();
      // Must come before the next test, which already reads a member of the window.
      if (!self) {
        // Freed meanwhile: the run stops as for a stop, and nothing of the window is touched.
        run->Terminate();
        run->WaitFor();
        return;
      }
      if (stopped || FClosedWhilePolling || panel->StopPressed()) {
        stopped = true;
        run->Terminate();
        run->WaitFor();
        // Without a run the block that takes over results is skipped, so a stopped calculation
        // leaves the grid unchanged.
        run.reset();
        break;
      }
      QThread::msleep(25);
    }
  }
  if (run) {
    run->WaitFor();
    if (run->Failed()) {
      // Vectors of a run that could not correlate are no vectors: the dialog keeps its own.
      AnaLogError(AnalysisClassName() + ": RA vectors not identified: " + run->ErrorText());
    } else if (FISMRAForm) {
      for (int32_t i = 0; i < kElements; ++i) {
        FISMRAForm->SetGridFitValue(i + 1, run->GetRAVec(i));
        // Inactive elements show a zero correlation, while the reassignment vector is taken from
        // the run for all of them.
        FISMRAForm->SetCorrelationValue(
            i + 1, active[static_cast<size_t>(i)] ? run->GetBaryRAVec(i) : TDoublePoint{});
      }
      FISMRAForm->UpdateEntries(FFirstISMTCSPCChannel);
    }
    run.reset();
  }
  // The handler refers to the local variable stopped, which is destroyed before the panel because
  // it was declared after it.
  panel->OnStop = nullptr;
  if (FISMRAForm) FISMRAForm->SetInputEnabled(true);
}

// Takes the vectors from the grid, discards the marks and settings of earlier fits and loads the
// image again. The window stays disabled until the workers started by the reload are done.
void TFLIMAnalysisWin::ApplyISMRAVec(QObject*) {
  if (!FISMRAForm) return;
  const TPollingScope polling(*this);
  const QPointer<TFLIMAnalysisWin> self(this);
  FISMRAVec.resize(kElements);
  for (int32_t i = 0; i < kElements; ++i) FISMRAVec[static_cast<size_t>(i)] = FISMRAForm->GridFitValue(i + 1);
  FISMRAForm->UpdateEntries(FFirstISMTCSPCChannel);
  if (FImageViewer && FImageViewer->ROIBtnDown()) FImageViewer->ClearAllROIs(false, true, false);
  setEnabled(false);
  for (int32_t i = 2; i <= 5; ++i) CheckMethod(PatternNodePath(i), csNone, FitModelConfig);
  // Which marks are cleared depends on the method of the last fit, so this has to run before
  // FFitterMethod is overwritten below.
  for (int32_t i = 1; i <= 5; ++i) {
    if (FFitterMethod == fmVarLT || FFitterMethod == fmVarLTMLE)
      CheckMethod(VariableNodePath(i), csNone, FitModelConfig);
    else if (FFitterMethod == fmFixedLT || FFitterMethod == fmFixedLTMLE)
      CheckMethod(FixedNodePath(i), csNone, FitModelConfig);
  }
  FFitterMethod = fmFixedLTMLE;
  // No pattern count is chosen any more; -1 matches none of the rows 2 to 5.
  FNumPatterns = -1;
  std::unique_ptr<TProgressPanel> panel = StartProgressPanel("Loading analysis.", false, 1000, 1);
  // The clustering reads the frame that the reload replaces.
  FreeClusterThread();
  const bool reloaded = LoadLiveAnalysis(GetLoadedAnalyses(0), panel.get());
  panel.reset();
  // The window may have been destroyed during the reload, so no member may be touched before this
  // test.
  if (!self) return;
  if (!reloaded) AnaLogError("ApplyISMRAVec: the reload failed.");
  // The reload started the fit and the phasor: the window waits for them.
  setEnabled(!WorkersRunning());
  // The dialog closes after a failed reload too; FISMRAVec then already holds the new vectors.
  FISMRAForm->CloseInput();
}

void TFLIMAnalysisWin::ISMLoadFacDef(QObject*) {
  if (!FISMRAForm) return;
  TImageFrame* integrated = GetIndexedFrame(-1);
  const TImageLayer* first = integrated && integrated->Count() > 0 ? integrated->Items(0) : nullptr;
  // The lower bound keeps the divisions below finite when there is no layer to take a resolution
  // from.
  const double scale = std::max(first ? first->PixelResolution() * 1000.0 : 0.0, 1e-10);
  TVMRObject* data = GetLoadedAnalyses(0);
  std::string objective, lens, pol;
  bool motorized = false;
  loadISMConfXML(data, objective, lens, pol, motorized);
  int64_t ident = 0;
  if (data) data->GetParameterAsInt("ImgHdr_Ident", ident, -1, true);
  const int32_t scanner = ScannerKey(ident);
  std::vector<TDoublePoint> vectors;
  // A list with fewer than 23 entries is treated like a missing one, because the loop below reads
  // them all.
  if (!ISMDefaultVectors() || !ISMDefaultVectors()(objective, lens, pol, scanner, true, vectors) ||
      vectors.size() < static_cast<size_t>(kElements)) {
    // The vectors in use stay: a missing default is no reason to lose them.
    if (ShowMessage())
      ShowMessage()("No Reassignment vector for " + objective + " " + lens + " " + pol + " " +
                    (scanner == 7 ? "Piezo" : "Tovasel"));
    return;
  }
  double value = 0, defaultPosition = 0, scaleX = 0, scaleY = 0;
  // The lens position is read only for a motorized lens. If it cannot be read, the defaults are
  // used without correction.
  const bool lensOffset = motorized && LoadMotorizedLensConfig(data, value, defaultPosition, scaleX, scaleY);
  for (int32_t i = 0; i < kElements; ++i) {
    TDoublePoint v = vectors[static_cast<size_t>(i)];
    if (lensOffset) {
      // The correction grows linearly with the distance from the default position and is 1 at that
      // position. With value 12, default 10 and scaleX 0.05 the factor is 2 * 0.05 + 1 = 1.1, so
      // an X of 40 becomes 44; with a scale of 20 the grid then shows 2.2.
      const double d = value - defaultPosition;
      v.X *= d * scaleX + 1;
      v.Y *= d * scaleY + 1;
    }
    v.X /= scale;
    v.Y /= scale;
    FISMRAForm->SetGridFitValue(i + 1, v);
    // The correlation column gets the default as well, so no figures of an earlier calculation
    // remain beside it.
    FISMRAForm->SetCorrelationValue(i + 1, v);
  }
  FISMRAForm->UpdateEntries(FFirstISMTCSPCChannel);
}

void TFLIMAnalysisWin::SaveRADefault(QObject*) {
  TVMRObject* data = GetLoadedAnalyses(0);
  std::string text;
  // The text itself is not used here; the call only makes sure that there is a device description.
  if (!data || !data->GetParameterAsString("VMRDevice", text, -1, true)) {
    if (ShowMessage()) ShowMessage()("Device Description not found.");
    return;
  }
  // The keys the factory default is asked by, so that a saved default is found the same way.
  std::string objective, lens, pol;
  bool motorized = false;
  loadISMConfXML(data, objective, lens, pol, motorized);
  int64_t ident = 0;
  data->GetParameterAsInt("ImgHdr_Ident", ident, -1, true);
  TImageFrame* integrated = GetIndexedFrame(-1);
  const TImageLayer* first = integrated && integrated->Count() > 0 ? integrated->Items(0) : nullptr;
  const double scale = first ? first->PixelResolution() * 1000.0 : 0.0;
  // Starts zeroed, so elements that FISMRAVec does not cover are stored as zero vectors.
  TReassignmentVector vectors{};
  for (int32_t i = 0; i < kElements && i < static_cast<int32_t>(FISMRAVec.size()); ++i)
    vectors[static_cast<size_t>(i)] = {static_cast<float>(FISMRAVec[static_cast<size_t>(i)].X * scale),
                                       static_cast<float>(FISMRAVec[static_cast<size_t>(i)].Y * scale)};
  // With no save function installed this is false, and the user gets the error message.
  const bool saved =
      ISMSaveDefaultVectors() && ISMSaveDefaultVectors()(objective, lens, pol, ScannerKey(ident), vectors);
  if (ShowMessage())
    ShowMessage()(saved ? "Reassignment vector saved as default"
                        : "Error Save Reassignment vector saved as default");
}

// Returns true only if all four numbers were found. On false the outputs may be partly written, so
// callers must not use them.
bool TFLIMAnalysisWin::LoadMotorizedLensConfig(TVMRObject* Obj, double& Value, double& DefaultPosition,
                                               double& ScaleX, double& ScaleY) const {
  std::string text;
  if (!Obj || !Obj->GetParameterAsString("VMRDevice", text, -1, true)) {
    AnaLogError("Device Description not found.");
    return false;
  }
  pugi::xml_document doc;
  if (!doc.load_string(text.c_str())) return false;
  pugi::xml_node lens;
  // The name only has to contain the text, and the first such device is taken.
  for (pugi::xml_node n : doc.document_element().children("Device"))
    if (std::string_view(n.attribute("Name").value()).find("MotorizedLensISM") != std::string_view::npos) {
      lens = n;
      break;
    }
  if (!lens) return false;
  // NaN marks a missing attribute, since 0 is a valid position or scale and could not be told
  // apart from one.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (pugi::xml_node field : lens.children()) {
    // The first Position field decides: if it is incomplete the function returns false without
    // looking at later ones.
    if (std::string_view(field.attribute("DBFieldName").value()) != "Position") continue;
    Value = field.attribute("Value").as_double(nan);
    DefaultPosition = field.attribute("DefaultPosition").as_double(nan);
    ScaleX = field.attribute("ScaleX").as_double(nan);
    ScaleY = field.attribute("ScaleY").as_double(nan);
    return !std::isnan(Value) && !std::isnan(DefaultPosition) && !std::isnan(ScaleX) && !std::isnan(ScaleY);
  }
  return false;
}

}  // namespace vsk
