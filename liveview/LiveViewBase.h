#pragma once
// The base of every live view: one live picture of the running measurement, rendered on a
// short-lived redraw thread into one of two off-screen buffers while the paint surface shows the
// other, an icon for the icon list, the storage of its results into the measurement's catalog
// when the run ends, and the read accessors of the scripting layer.
//
// Threads: the GUI thread creates, paints, handles the mouse and stores; one redraw thread per
// view and drawing renders RedrawMain; icon threads (the icon list's) run DrawIcon. Locks:
// BufferLock, then ReDrawLock (the only nesting), and DrawIconLock. A concrete view that
// overrides RedrawMain or RedrawIcon calls StopThreads() first in its destructor, so that no
// thread runs its code while it is being destroyed.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FastLifetime.h"
#include "engine/ImageProps.h"
#include "foundation/ColorHelper.h"
#include "foundation/UnitPrefix.h"

class QPainter;

namespace vsk {

class TLiveViewBase;
class TVMRCatalog;
class TVMRObject;
class TCountRateAnalysis;

// The tag handler by which the measurement frame adds its header tags to every data object a
// view stores (Sender is the view for its analysis result, else null).
using TOnGetTags = std::function<void(TLiveViewBase* Sender, TVMRObject* Object)>;
using TLiveViewEvent = std::function<void(TLiveViewBase* Sender)>;

// The style's colours of the live pictures.
constexpr TColor kLivePanelColor = 0xF0F0F0;
constexpr TColor kLiveWindowColor = 0xFFFFFF;
constexpr TColor kLiveBorderColor = 0xA0A0A0;
constexpr TColor kLiveTextColor = 0x000000;
// The selection colour of the icon list and of the template frames (RGB 25, 113, 40).
constexpr TColor kLiveSelectionColor = 2650393;
QColor ToQColor(TColor c);
// Draws the picture stretched into the rectangle, nearest neighbour, on the calling thread (Qt's
// own scaled drawing spreads large pictures over a thread pool of its own).
void DrawStretched(QPainter& Canvas, const QRect& Dest, const QImage& Src);
// The picture at the point, opaque; into a painter on a plain picture without transform or clip
// the pixels are copied on the calling thread.
void BlitImage(QPainter& Canvas, QPoint At, const QImage& Src);

// ---- the records through which views hand curves, images and parameters to scripts ----
class TCurveData4Py {
 public:
  virtual ~TCurveData4Py() = default;
  bool HasDY() const { return FHasDY; }
  void SetHasDY(bool Value);
  int32_t NumPoints() const { return static_cast<int32_t>(DataX.size()); }
  void SetNumPoints(int32_t Value);

  std::string Name;
  std::vector<double> DataX, DataY, DataDY;
  std::string AxisTitleX, AxisTitleY, UnitX, UnitY;
  TPrefix DispPrefixX = pfNone, DispPrefixY = pfNone;
  std::vector<std::string> FitNames;
  std::vector<std::vector<float>> FitsX, FitsY;

 private:
  bool FHasDY = false;
};
class TCurveData4PyTCSPC : public TCurveData4Py {
 public:
  std::vector<std::vector<float>> IRF;
};
struct TImageData4Py {
  std::string ImgName;
  std::vector<std::vector<double>> Img;
  std::string ImgUnit;
  TPrefix ImgDispPrefix = pfNone;
  double PositionMin[3] = {}, PositionMax[3] = {};
  std::string PositionTitle[3], PositionUnit[3];
  TPrefix PositionDispPrefix[3] = {pfNone, pfNone, pfNone};
};
struct TParam4Py {
  std::string ParamName;
  double ParamValue = 0;
  double ParamError = 0;
  std::string ParamUnit;
  TPrefix ParamDispPrefix = pfNone;
};
struct TParamSet4Py {
  std::string ParamSetName;
  std::vector<TParam4Py> Parameters;
  int32_t NumParams() const { return static_cast<int32_t>(Parameters.size()); }
};
using TParamSets4Py = std::vector<std::unique_ptr<TParamSet4Py>>;

// Where the view's main picture is shown: the paint box of the windows' layer.
class ILiveSurface {
 public:
  virtual ~ILiveSurface() = default;
  // Asks for a paint (GUI thread).
  virtual void Invalidate() = 0;
  // The view is being destroyed: the surface forgets it.
  virtual void ViewGone() = 0;
};

// Runs a call on the GUI thread while a worker waits for it; a cancel wakes the worker at once,
// and a call not yet run then never runs.
class TGuiSync {
 public:
  // False when cancelled before the call ran.
  bool Run(std::function<void()> Call);
  void Cancel();
  void Reset();

 private:
  struct TState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Cancelled = false;
  };
  std::mutex FLock;
  std::shared_ptr<TState> FState;
  bool FCancelled = false;
};

class TLiveViewBase {
 public:
  TLiveViewBase();
  virtual ~TLiveViewBase();
  TLiveViewBase(const TLiveViewBase&) = delete;
  TLiveViewBase& operator=(const TLiveViewBase&) = delete;

  virtual std::string ClassName() const { return "TLiveViewBase"; }

  // ---- the virtual operations of every view ----
  // GUI thread, at the end of every paint, outside the buffer lock: overlays that follow the mouse.
  virtual void AfterMainDraw(QPainter& Canvas) { (void)Canvas; }
  // Renders the main picture; redraw thread. The base paints a blue placeholder with a counter.
  virtual void RedrawMain(QPainter& Canvas, const QRect& Rect);
  // Renders the icon; the rectangle comes back shrunk to the free inner area.
  virtual void RedrawIcon(QPainter& Canvas, QRect& Rect);
  virtual void StatusOut(QPainter& Canvas, const QRect& Rect) { (void)Canvas, (void)Rect; }
  // The icon picture for a stored data object.
  virtual void DrawIconForVMR(QImage& Bitmap);
  // Wheel over the paint surface (GUI thread); true when handled.
  virtual bool MouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos);
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) {
    (void)Button, (void)Shift, (void)P;
  }
  virtual void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) { (void)Shift, (void)P; }
  virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) {
    (void)Button, (void)Shift, (void)P;
  }
  virtual void MouseLeave() {}
  // A click and a double click of the left button on the paint surface (GUI thread).
  virtual void MouseClick(QPoint P) { (void)P; }
  virtual void MouseDblClick(QPoint P) { (void)P; }
  virtual std::string GetMenuHint() const;
  // When the live mode is (re)entered, before the first redraw of a new run.
  virtual void Restart() {}
  // After the run, on the GUI thread; returns the main stored object (or null).
  virtual TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                       TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                                       const std::string& SeriesAdd);
  virtual int32_t GetNumImages4Py() { return 0; }
  virtual std::string GetImageName4Py(int32_t Idx) {
    (void)Idx;
    return {};
  }
  virtual int32_t GetNumCurves4Py() { return 0; }
  virtual std::string GetCurveName4Py(int32_t Idx) {
    (void)Idx;
    return {};
  }
  virtual int32_t GetNumParams4Py() { return 0; }
  virtual std::string GetParamName4Py(int32_t Idx) {
    (void)Idx;
    return {};
  }
  virtual bool GetImageData4Py(int32_t Idx, TImageData4Py& Data) {
    (void)Idx, (void)Data;
    return false;
  }
  virtual bool GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) {
    (void)Idx, (void)Data;
    return false;
  }
  virtual bool GetParamData4Py(int32_t Idx, TParamSets4Py& Data) {
    (void)Idx, (void)Data;
    return false;
  }

  // ---- the shared machinery ----
  // Asks for a new frame; nothing without a current measurement, and dropped while one renders.
  void ForceRedrawMain();
  // False when destroyed, or when a redraw still runs (the request is dropped).
  bool StartRedrawThread();
  // The paint handler's work (GUI thread): shows the paint buffer, stretched and followed by a
  // new frame when its size is not the surface's.
  void MainPaintEvent(QPainter& Canvas, QSize Size);
  // Redraws the icon at that size when forced or when it changed; icon threads and GUI thread.
  void DrawIcon(int32_t IconWidth, int32_t IconHeight, bool ForceRedraw);
  // A copy of the last icon (any thread).
  QImage Icon() const;
  QSize IconSize() const;
  // GUI thread: toggles the buffers and asks the surface for a paint.
  void SwitchBuffers();
  // The buffer the redraw thread renders into, sized to the surface first.
  QImage& GetDrawBuffer();
  const QImage& GetPaintBuffer() const { return FBuffers[!FCurBuffer]; }
  // Ends a running redraw thread without its buffer switch; the view draws no more.
  void StopThreads();
  bool RedrawRunning();

  void SetSurface(ILiveSurface* Surface) { FSurface = Surface; }
  ILiveSurface* Surface() const { return FSurface; }

  // "<last folder of the catalog>_<name>[_<n>]<ext>" in the export path, else the catalog's
  // folder; empty (with an info line) when the catalog folder does not exist.
  std::string GetExportFileName(const std::string& CatalogBaseFolder, const std::string& AFileName,
                                const std::string& AFileExt);

  void TellOverViewToLeaveLive();
  void DoSettingsChange();
  void LiveLogDebug(const std::string& Text) const;
  void LiveLogInfo(const std::string& Text) const;
  void LiveLogWarn(const std::string& Text) const;
  void LiveLogError(const std::string& Text) const;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TColor BackgroundColor() const { return FBackgroundColor.load(); }
  void SetBackgroundColor(TColor Value);
  bool DoAutoExportASCII() const { return FAutoExportASCII; }
  void SetDoAutoExportASCII(bool Value) { FAutoExportASCII = Value; }
  int32_t MeasEntrySaveIdx() const { return FMeasEntrySaveIdx; }
  void SetMeasEntrySaveIdx(int32_t Value) { FMeasEntrySaveIdx = Value; }
  const std::string& ExportPath() const { return FExportPath; }
  void SetExportPath(const std::string& Value) { FExportPath = Value; }
  bool Terminated() const { return FTerminated.load(); }
  uint64_t Tag() const { return FTag.load(); }

  TLiveViewEvent OnForceLeaveLive;
  TLiveViewEvent OnSettingsChange;
  // Test seam: called on the redraw thread after its picture is rendered, before the switch.
  std::function<void()> OnBeforeSwitch;

 protected:
  // Font size of the pictures, from the screen height at creation.
  int32_t ScreenHeight() const { return FScreenHeight; }
  // Called as a redraw thread is started, before it runs and while no other one does, on the
  // thread that asks for the frame (the GUI thread): a view copies here the state of the GUI
  // thread's objects that its drawing reads, since they may change while it draws.
  virtual void BeforeRedrawThread() {}
  // Whether the caller is a view's redraw thread.
  static bool OnRedrawThread();

 private:
  void RedrawThreadExecute();

  std::string FName;
  int32_t FMainWidth = 0;
  int32_t FMainHeight = 0;
  std::atomic<bool> FTerminated{false};
  mutable std::mutex FBufferLock;
  QImage FBuffers[2];
  bool FCurBuffer = false;
  std::mutex FReDrawLock;
  std::thread FRedrawThread;
  std::atomic<bool> FThreadFinished{false};
  std::atomic<bool> FThreadStopped{false};
  TGuiSync FSync;
  bool FInForceRedraw = false;
  std::atomic<TColor> FBackgroundColor{kLivePanelColor};
  std::atomic<bool> FNextForceRedraw{false};
  bool FAutoExportASCII = false;
  int32_t FMeasEntrySaveIdx = -1;
  std::string FExportPath;
  std::mutex FDrawIconLock;
  mutable std::mutex FIconLock;  // the finished icon only, never held while drawing
  QImage FMainIcon;
  std::atomic<uint64_t> FTag{0};
  ILiveSurface* FSurface = nullptr;
  int32_t FScreenHeight = 1080;
};

// The time-zero bin of a decay: the rising bin of its peak (at or below 1 µs time-tag
// resolution) or the middle between its rising and falling bins, both where the decay crosses
// half-way between its smallest positive value and its peak.
double GetTimeZero(const int64_t* Histogram, int32_t MaxBin, double TagRes);
// The decay (bins 0 … the highest decay time) of the count-rate analysis' channels `Chans` summed,
// those whose photons an image counts; of all channels when `Chans` is empty (a view of all
// channels, or a fast analysis without any); empty without an analysis.
std::vector<int64_t> DecayOf(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans);
// The time zero of the decay of a channel of the count-rate analysis (-1: all); 0 without one.
double GetTimeZero(const TCountRateAnalysis* Analysis, int32_t Chan);
// The time zero of the decay of the channels `Chans` (DecayOf); 0 without one.
double GetTimeZero(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans);
// The fast lifetimes of the pixels whose photons the per-pixel writer counts at the ends of its
// bins `Widths`, from the decay of a channel of the count-rate analysis: its response's centre
// as the zero, its flat share taken out and its highest decay time as the window (means as they
// are without one); the response as `Fitted` keeps it for the decay as it grows.
TBinnedFastLifetime FastLifetimeOf(const TCountRateAnalysis* Analysis, int32_t Chan, const std::vector<int32_t>& Widths,
                                   TGrowingDecayLifetime& Fitted);
// The same from the decay of the channels `Chans` (DecayOf).
TBinnedFastLifetime FastLifetimeOf(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans,
                                   const std::vector<int32_t>& Widths, TGrowingDecayLifetime& Fitted);

}  // namespace vsk
