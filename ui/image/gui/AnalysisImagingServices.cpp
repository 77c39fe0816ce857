// The smaller services of the imaging analysis base: the instrument's ISM configuration from a
// data object's device description, the OME-TIFF export, the time bins of a phasor period, the
// add-on hand-off, the section preparation, the fit copied after a marker move, the method-tree
// marks, the names of the analysis classes, the decay curves of a stored analysis, and the
// workers' hand-over to the GUI thread.

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pugixml.hpp>
#include <thread>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRRawDataFile.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRLoader.h"
#include "export/OMETiffExporter.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/HandOver.h"
#include "foundation/Logging.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/ProgressPanel.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/SentToAddOn.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

// The returned text becomes part of the stored layout: SaveDataImageLayer writes it with the
// channel appended, such as "FLIM_0", and LoadDataImageLayer picks the restore method by how that
// text begins. Changing an entry would leave analyses already stored under the old text without a
// match. A null class or one not listed gives "Analysis"; the class name has to match in full, so
// a subclass is not found through its base.
std::string AnaITFTypeAsString(TImgAnaITFClass Cls) {
  static constexpr std::pair<const char*, const char*> kNames[] = {
      {"TFastFLIM", "FastFLIM"},
      {"TPhasor", "Phasor"},
      {"TFLIM", "FLIM"},
      {"TLTFRET", "LTFRET"},
      {"TStStFRET", "SteadyStateFRET"},
      {"TStStAnisotropy", "SteadyStateAnisotropy"},
      {"TRGB", "RGB"},
      {"TPatternMatching", "PatternMatching"},
      {"TCluster", "Cluster"},
      {"TPhasor2Img", "Phasor2Img"},
      {"TISMConfInt", "ISMConfInt"},
      {"TISMSectioning", "ISMSectioning"},
      {"TISMFlimSectioning", "ISMFLIMSectioning"},
      {"TDeconvInt", "ISMDeconvolution"},
  };
  if (Cls)
    for (const auto& [cls, text] : kNames)
      if (std::string_view(Cls->ClassName) == cls) return text;
  return "Analysis";
}

// One handler shared by the callers, returned by reference so that the message box can be replaced
// by assigning another function, for example where no dialog may open.
std::function<void(const std::string&)>& TAnalysisImagingBaseForm::ShowMessage() {
  static std::function<void(const std::string&)> show = [](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), "Analysis", QString::fromStdString(text));
  };
  return show;
}

// ---- the ISM configuration ------------------------------------------------------------------

void loadISMConfXML(TVMRObject* Obj, std::string& Objective, std::string& Lens, std::string& PolPosition,
                    bool& Motorized) {
  // The outputs are reset before the first early return, so a failed call does not leave the
  // values of an earlier object in them.
  Objective.clear();
  Lens.clear();
  PolPosition.clear();
  Motorized = false;
  std::string text;
  if (!Obj || !Obj->GetParameterAsString("VMRDevice", text, -1, true)) {
    LogError(GUILogSource(), "Device Description not found.");
    return;
  }
  pugi::xml_document doc;
  if (!doc.load_string(text.c_str())) {
    LogError(GUILogSource(), "Device Description not readable.");
    return;
  }
  // The root is the element after the declaration; its name is not checked.
  const pugi::xml_node root = doc.document_element();
  TPlainNodeList devices;
  for (pugi::xml_node n : root.children("Device")) devices.push_back(n);
  const TPlainNodeList objectives = GetChildNodesByName(devices, "Objective");
  // A missing Field or attribute needs no check: pugixml gives an empty node or attribute for it,
  // whose value is the empty string.
  if (!objectives.empty()) Objective = objectives.front().child("Field").attribute("ValueString").value();
  const TPlainNodeList lenses = GetChildNodesByName(devices, "LensISM");
  if (!lenses.empty()) {
    const pugi::xml_node lens = lenses.front();
    const std::string_view name = lens.attribute("Name").value();
    // The two lens devices keep their name in different places: the fixed one in its first Field,
    // the motorized one in the field whose DBFieldName is LensName. A device with another Name
    // leaves Lens empty and Motorized false.
    if (name == "LensISM") {
      Lens = lens.child("Field").attribute("ValueString").value();
    } else if (name == "MotorizedLensISM") {
      Motorized = true;
      for (pugi::xml_node field : lens.children())
        if (std::string_view(field.attribute("DBFieldName").value()) == "LensName") {
          Lens = field.attribute("ValueString").value();
          break;
        }
    }
  }
  const TPlainNodeList pols = GetChildNodesByName(devices, "PolController");
  // The search begins at the first Field child and goes on through its siblings until Position_Def
  // is found; without one PolPosition stays empty.
  if (!pols.empty())
    for (pugi::xml_node field = pols.front().child("Field"); field; field = field.next_sibling())
      if (std::string_view(field.attribute("DBFieldName").value()) == "Position_Def") {
        PolPosition = field.attribute("ValueString").value();
        break;
      }
}

void TAnalysisImagingBaseForm::InitISMButtonClick(QObject*) {
  AnaLogInfo(AnalysisClassName() + ": reassignment dialog not available");
}

// ---- exports --------------------------------------------------------------------------------

void TAnalysisImagingBaseForm::ExportOMETIFF(QObject*) {
  if (!FImageViewer || FLoadedAnalyses.empty() || !FLoadedAnalyses.front()) return;
  if (!FFrames || !FFrames->IntegratedFrame()) return;
  TOME_Tiff_Exporter exporter(FLoadedAnalyses.front());
  // Failures are logged by the exporter.
  std::string fileName = FImageViewer->ExportFileName();
  exporter.SaveTIFF(fileName, *FFrames, -1);
}

// ---- phasor period --------------------------------------------------------------------------

int32_t TAnalysisImagingBaseForm::CalcFPhasorSyncInChannels(TVMRObject*, const TChannelSet& Channels) {
  // The product of sync rate and bin width is the share of one sync period that a bin covers, so
  // its inverse is the number of bins per period: 0.004 gives 250. A product of 0, as before the
  // timing is read, gives 0 bins instead of a division by zero.
  const double period = FSyncRate * FDecayResolution;
  const int32_t bins = period > 0 ? static_cast<int32_t>(std::nearbyint(1.0 / period)) : 0;
  TPIEMaker pie;
  TVMRObject* analysed = AnalysedObject();
  if (!analysed || !pie.LoadSettings(*analysed) || pie.NumPIEWindows() <= 1) return bins;
  int32_t window = 0;
  // The lowest channel in the set decides the window for the whole set. An empty set leaves window
  // at 0.
  for (int32_t ch = 0; ch < 256; ++ch)
    if (Channels.test(static_cast<size_t>(ch))) {
      pie.RealChannel(ch, window);
      break;
    }
  const std::vector<uint16_t>& offsets = pie.PIEOffsets();
  if (window < 0 || window >= static_cast<int32_t>(offsets.size())) return bins;
  // A window lasts until the next one starts and the last until the period ends. With 250 bins and
  // offsets 0 and 120, window 0 has 120 - 0 = 120 bins and window 1 has 250 - 120 = 130.
  if (window + 1 < static_cast<int32_t>(offsets.size()))
    return offsets[static_cast<size_t>(window) + 1] - offsets[static_cast<size_t>(window)];
  return bins - offsets[static_cast<size_t>(window)];
}

// ---- add-on, section, marker moves ----------------------------------------------------------

void TAnalysisImagingBaseForm::StartAdvanced(QObject*) {
  TVMRObject* loaded =
      FLoadedAnalysisIdx >= 0 && FLoadedAnalysisIdx < static_cast<int32_t>(FLoadedAnalyses.size())
          ? FLoadedAnalyses[static_cast<size_t>(FLoadedAnalysisIdx)]
          : nullptr;
  if (!loaded || !loaded->Catalog()) return;
  std::string folder = loaded->Catalog()->BaseFolder();
  // The separator is added only to a folder that has none; an empty folder leaves the bare file
  // name instead of turning it into a path from the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The window takes no input during the hand-off. The exception is caught here so that the line
  // enabling it again is still reached.
  setEnabled(false);
  try {
    SentToSelkFLIM(folder + loaded->FileName());
  } catch (const std::exception& e) {
    AnaLogError(std::string("StartAdvanced: ") + e.what());
  }
  setEnabled(true);
}

void TAnalysisImagingBaseForm::SectionPrep(QObject*) {
  if (!FImageViewer) return;
  FImageViewer->SetHasSectionFit(FSectionPanel ? FSectionPanel->GetFitBtnState() : false);
}

// Copies the visualiser's first fit into the decay data of the active frame. The sender decides
// where it goes: FFitVisu feeds the overall fit, FFitVisuROI the fit of the active ROI. A fit not
// yet calculated is ignored, and the analysis is marked as changed only when a copy was stored.
void TAnalysisImagingBaseForm::RunOnMarkerMove(TFittingVisualizerGPU* Sender) {
  if (!Sender || !FFrames) return;
  TImageFrame* frame = GetIndexedFrame(FFrames->ActiveFrame());
  TDecayData* decays = frame ? frame->GetDecayData(FActiveChannel) : nullptr;
  TInitFLIMBase* fit = Sender->GetDecayFit(0);
  if (!decays || !fit || !fit->IsCalculated()) return;
  if (Sender == FFitVisu) {
    decays->SetOverallFit(fit->Copy());
    SetChanged(true);
  } else if (Sender == FFitVisuROI && FActiveROIIdx >= 0) {
    decays->GetListEntry(FActiveROIIdx)->SetROIInitFit(fit->Copy());
    SetChanged(true);
  }
}

// ---- the method tree ------------------------------------------------------------------------

std::string ItemPath(const QTreeWidgetItem* Node) {
  if (!Node) return {};
  // Builds the upper-case captions from the root down, joined by a bar: a node "Fit" below "Flim"
  // gives "FLIM|FIT". The status functions convert their keys to upper case too, so case does not
  // matter in a lookup.
  std::string path = Node->text(0).toUpper().toStdString();
  for (const QTreeWidgetItem* p = Node->parent(); p; p = p->parent())
    path = p->text(0).toUpper().toStdString() + "|" + path;
  return path;
}

QTreeWidgetItem* TAnalysisImagingBaseForm::GetNodeByCaption(const std::string& Path,
                                                            QTreeWidget* Tree) const {
  if (!Tree) return nullptr;
  const std::string wanted = QString::fromStdString(Path).toUpper().toStdString();
  QTreeWidgetItem* found = nullptr;
  // The whole tree is walked without stopping at a hit, so of several nodes with the same path the
  // last one is returned.
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (ItemPath(*it) == wanted) found = *it;
  return found;
}

void TAnalysisImagingBaseForm::CheckMethod(const std::string& Path, TCheckStatus Status, QTreeWidget* Tree) {
  // The status is recorded before the early returns, so NodeStatus gives the right answer even
  // while drawing is suppressed or there is no tree or node to mark.
  FNodeStatus[QString::fromStdString(Path).toUpper().toStdString()] = Status;
  if (FSuppressDrawing || !Tree) return;
  QTreeWidgetItem* node = GetNodeByCaption(Path, Tree);
  if (!node) return;
  int32_t image = -1;
  switch (Status) {
    case csRunning:
      image = 0;
      break;
    case csDone:
      image = 1;
      break;
    case csAvailable:
      image = 2;
      break;
    case csNotAvailable:
      image = 3;
      break;
    case csNone:
      break;
  }
  // The role holds the icon's position in FCheck, or -1 for csNone; in that case, and for a
  // position FCheck does not have, the node gets an empty icon.
  node->setData(0, Qt::UserRole, image);
  node->setIcon(0, image >= 0 && image < static_cast<int32_t>(FCheck.size())
                       ? FCheck[static_cast<size_t>(image)]
                       : QIcon());
  Tree->viewport()->update();
}

// ---- decay curves ---------------------------------------------------------------------------

void SaveTimeAndDecay(TVMRTCSPCCurve* Curve, const std::vector<double>& X, const std::vector<double>& Decay,
                      const std::vector<int32_t>& BinWidths, const TChannelSet& Channels, bool SmartBinned,
                      int32_t Channel, bool AllPixels) {
  if (!Curve) return;
  Curve->SetName((AllPixels ? "OrgTimeAndDecay_Ch_" : "TimeAndDecay_Ch_") + std::to_string(Channel));
  // Abscissa and decay may differ in length; the shorter one sets the number of points, so neither
  // is read past its end. Missing bin widths count as 1.
  const int32_t n = static_cast<int32_t>(std::min(X.size(), Decay.size()));
  Curve->SetNumPoints(n);
  for (int32_t i = 0; i < n; ++i) {
    Curve->SetXPoint(i, X[static_cast<size_t>(i)]);
    Curve->SetCurvePoint(i, Decay[static_cast<size_t>(i)]);
    Curve->SetBinningPoint(
        i, i < static_cast<int32_t>(BinWidths.size()) ? BinWidths[static_cast<size_t>(i)] : 1);
  }
  Curve->SetChannels(Channels);
  Curve->SetIsSmartBinned(SmartBinned);
  TBitmap32& icon = Curve->IconBitmap();
  // The stored points are complete at this stage. Only the preview is skipped when the icon has no
  // area or there is nothing to plot.
  if (icon.IsEmpty() || n == 0) return;
  TSimple plot({0, 0, icon.Width(), icon.Height()}, nullptr);
  TCurve* curve = plot.NewCurve(0xFFFFFF, Curve->Name(), nullptr);
  curve->Update(std::span<const double>(X.data(), static_cast<size_t>(n)),
                std::span<const double>(Decay.data(), static_cast<size_t>(n)));
  DrawPlotOnIcon(plot, icon);
}

// Looks up what CheckMethod recorded under the same upper-case key; a path without an entry is
// csNone.
TCheckStatus TAnalysisImagingBaseForm::NodeStatus(const std::string& Path) const {
  const auto it = FNodeStatus.find(QString::fromStdString(Path).toUpper().toStdString());
  return it == FNodeStatus.end() ? csNone : it->second;
}

// Passes new section curves to the panel and takes the viewer's section and active representation
// into the form. Those two members are what SaveDataSection writes later.
void TAnalysisImagingBaseForm::ShowSection(const TCurvesData& Curves, QWidget* Panel) {
  if (FSectionPanel) {
    // The panel takes one resolution for a section of any direction, so it gets the mean of the
    // two axes: 0.2 and 0.4 give 0.3. It is set before the curves arrive.
    FSectionPanel->SetResolution((FResolX + FResolY) / 2);
    FSectionPanel->SetSectionCurves(Curves);
  }
  if (Panel) Panel->setVisible(!Curves.Curves.empty() && Curves.SectionActive);
  SetChanged(true);
  if (FImageViewer) {
    FSecDat = FImageViewer->Section();
    FActiveSecRepr = FImageViewer->ActiveSecRep();
  }
}

// Derives the time axis and bin widths from the photon file and passes them to the pixel caches
// and the ROI fitter. It uses FDecayResolution, so ReadPhotonFileTiming has to come first. Returns
// false and changes nothing when the loader or the frames are missing.
bool TAnalysisImagingBaseForm::InitDecayTimeAxis() {
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (!sdvr || !FFrames) return false;
  const std::vector<int32_t>& widths = sdvr->BinWidths();
  const std::vector<int32_t>& starts = sdvr->BinStarts();
  FxAxis.assign(kOFBHistogramBins, 0.0f);
  FOverallDecayBinWidth.assign(kOFBHistogramBins, 1);
  int32_t start = 0;
  for (int32_t k = 0; k < kOFBHistogramBins; ++k) {
    const int32_t w =
        std::max(1, k < static_cast<int32_t>(widths.size()) ? widths[static_cast<size_t>(k)] : 1);
    // Without a stored start a bin begins where the one before it ended; start carries that
    // position along.
    const int32_t s = k < static_cast<int32_t>(starts.size()) ? starts[static_cast<size_t>(k)] : start;
    FOverallDecayBinWidth[static_cast<size_t>(k)] = w;
    // The axis holds bin centres: a bin starting at 10 with width 4 and a resolution of 0.1 lies
    // at (10 + 2) * 0.1 = 1.2.
    FxAxis[static_cast<size_t>(k)] = static_cast<float>((s + w / 2.0) * FDecayResolution);
    start = s + w;
  }
  for (auto& c : FPixelDecayCaches)
    if (c) {
      c->SetBinning(FOverallDecayBinWidth);
      c->SetDecayResolution(static_cast<float>(FDecayResolution));
    }
  FFrames->ROIs().SetImageSize(sdvr->ImageSize().cx, sdvr->ImageSize().cy);
  FFrames->ROIs().InitializeROIFitter(FxAxis, FOverallDecayBinWidth, FDecayResolution);
  return true;
}

// Runs the steps for a new ROI in order: mask, summed decay, layer averages, fit, display. The
// mask goes first because the two loading calls are given no map of their own.
void TAnalysisImagingBaseForm::FitNewROI(TImageFrame* Frame, int32_t ROIIndex, const TBoolMatrix& Map) {
  if (!Frame || !FFrames) return;
  FFrames->ROIs().SetBitField(0, Map);
  LoadROIDecay(ROIIndex);
  LoadROILayersAvgVal(FFrames.get(), 0);
  std::vector<int32_t> mask(kOFBHistogramBins, 1);
  // The last histogram bin is the one masked out of the start-value fit.
  mask.back() = 0;
  InitFitOneFrame(Frame, FActiveChannel, ROIIndex, mask, false, 0, 0, false);
  TDecayData* data = Frame->GetDecayData(FActiveChannel);
  if (FFitVisuROI && data && ROIIndex < data->ROIDecayFitListCount()) {
    FFitVisuROI->SetLTFit(0, data->GetListEntry(ROIIndex)->ROIInitFit());
    // Models are counted from 0 but exponentials from 1, so two exponentials select model 1. The
    // lower bound keeps a count of 0 from giving -1.
    FFitVisuROI->SetClickedModel(std::max(0, FFitterNumExpon - 1));
    FFitVisuROI->Redraw();
  }
}

// The counterpart of FitNewROI: switches the viewer's ROI off, deletes the fit and stores Map as
// the new mask. The visualiser's fit is cleared before it redraws, so the deleted one is not
// drawn.
void TAnalysisImagingBaseForm::DropROIFit(TImageFrame* Frame, int32_t ROIIndex, const TBoolMatrix& Map) {
  if (!Frame || !FFrames) return;
  if (FImageViewer) FImageViewer->ActivateROI(false);
  if (TDecayData* data = Frame->GetDecayData(FActiveChannel); data && ROIIndex < data->ROIDecayFitListCount())
    data->DeleteROIDecayFit(ROIIndex);
  FFrames->ROIs().SetBitField(0, Map);
  if (FFitVisuROI) {
    FFitVisuROI->SetLTFit(0, nullptr);
    FFitVisuROI->Redraw();
  }
}

std::unique_ptr<TProgressPanel> StartProgressPanel(const QString& Title, bool WithStopButton,
                                                   uint32_t OpenAfter, int64_t StartAt) {
  // The panel's display settings are made before InitProgress, which opens a range from 0 to 100
  // in percent. The caller owns the panel and ends the display by releasing it.
  auto panel = std::make_unique<TProgressPanel>();
  panel->ValueUnit = "%";
  panel->Decimals = 0;
  panel->AutoScaleUnit = false;
  panel->ThreadMode = false;
  panel->InitProgress(Title, 0, 100, WithStopButton, OpenAfter);
  panel->StartProgress();
  panel->UpdateProgress(StartAt);
  return panel;
}

std::unique_ptr<TProgressPanel> StartLoadingProgress(int32_t Step) {
  return StartProgressPanel("Loading analysis.", true, static_cast<uint32_t>(Step), 1);
}

namespace {

// The receiver of the workers' hand-overs, on the GUI thread: its own, so that a GUI thread that
// waits for a worker runs these calls and nothing else that was queued.
QPointer<QObject>& HandOverReceiver() {
  // A QPointer turns null by itself when the application object deletes the receiver, so later
  // calls find no receiver instead of a dead one.
  static QPointer<QObject> receiver;
  return receiver;
}

}  // namespace

// Has to run on the GUI thread once the application object exists: the receiver lives in the
// thread that creates it, and the calls handed over run there. A second call reuses the receiver
// and only sets the runner again.
void InstallWorkerHandOver() {
  QPointer<QObject>& receiver = HandOverReceiver();
  if (!receiver) receiver = new QObject(qApp);
  TGlobalProgTimer::Instance();
  QObject* target = receiver.data();
  QThread* gui = target->thread();
  TPixelatedBaseFitter::SetMainThreadRunner([target, gui](const std::function<void()>& Call) {
    // A call already on the GUI thread runs directly, because a blocking queued call to one's own
    // thread would wait for itself and never return. From another thread the caller waits until
    // the GUI thread has run it. The runner holds plain pointers, so RemoveWorkerHandOver belongs
    // before the receiver's end.
    if (QThread::currentThread() == gui) {
      Call();
      return;
    }
    RunHandedOver(Call, [target](auto&& Wrapped) {
      QMetaObject::invokeMethod(target, Wrapped, Qt::BlockingQueuedConnection);
    });
  });
}

void RemoveWorkerHandOver() {
  TPixelatedBaseFitter::SetMainThreadRunner(nullptr);
}

// Delivers the queued calls of this one receiver and leaves other events, such as mouse clicks or
// timers, in the queue. That lets a waiting GUI thread serve its workers without running unrelated
// code.
void ServeWorkerHandOvers() {
  if (QObject* receiver = HandOverReceiver()) QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

// Until is one deadline for the whole list, not a time per thread. Once it has passed, each
// remaining thread is looked at once and skipped; an id no longer registered ends its loop at
// once.
void WaitForProgressThreads(const std::vector<uint64_t>& Ids, std::chrono::steady_clock::time_point Until) {
  for (const uint64_t id : Ids)
    while (const std::shared_ptr<TProgressThread> thread = FindProgressThread(id)) {
      if (thread->Finished() || std::chrono::steady_clock::now() >= Until) break;
      // A worker blocked in a hand-over can finish only after the GUI thread has run its call.
      // Sleeping without serving would let both sides wait until the deadline.
      ServeWorkerHandOvers();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EndProgressThreads(std::chrono::milliseconds Cap) {
  // This copy of the list keeps the threads alive and the loops valid while RemoveProgressThread
  // takes them out of the register.
  const std::vector<std::shared_ptr<TProgressThread>> threads = ProgressThreadList();
  std::vector<uint64_t> ids;
  for (const std::shared_ptr<TProgressThread>& thread : threads) {
    // The threads are told to stop before the wait begins, so they wind down side by side: with a
    // cap of 2000 ms, four threads together take at most about 2 s.
    if (!thread->Finished()) thread->DoAborted();
    ids.push_back(thread->Id());
  }
  WaitForProgressThreads(ids, std::chrono::steady_clock::now() + Cap);
  for (const std::shared_ptr<TProgressThread>& thread : threads) {
    if (thread->Finished()) {
      // WaitFor is called only on threads that report themselves finished. Waiting for one that
      // still runs could hold up the program's end without limit, so it is logged and left in the
      // register.
      thread->WaitFor();
      RemoveProgressThread(thread->Id());
    } else {
      LogWarn(GUILogSource(), "\"" + thread->Title() + "\" still runs at the program's end");
    }
  }
}

// Provides the two numbers that InitDecayTimeAxis and CalcFPhasorSyncInChannels compute with. On
// failure both keep their former values and the last error says why.
bool TAnalysisImagingBaseForm::ReadPhotonFileTiming() {
  auto* sdvr = FVMRSDVR ? dynamic_cast<TSDVRLoader*>(FVMRSDVR->GetSDVR()) : nullptr;
  if (!sdvr) {
    SetLastError("SDVR Raw data missing");
    return false;
  }
  FDecayResolution = sdvr->DecayResolution();
  FSyncRate = sdvr->SyncRate();
  return true;
}

}  // namespace vsk
