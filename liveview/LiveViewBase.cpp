/*
 * Draws a live view on a thread of its own and shows the result through two buffers. A paint on
 * the GUI thread shows the front buffer; if its size no longer fits, it notes the new size and
 * starts the redraw thread. That thread draws a copy of the back buffer, swaps it in and has the
 * GUI thread exchange the buffers, which invalidates the surface and leads to the next paint.
 * Icons are drawn separately into an image with its own locks. The functions at the end find time
 * zero and a fast lifetime from the decays of a count-rate analysis.
 */
#include "liveview/LiveViewBase.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <chrono>
#include <climits>
#include <filesystem>

#include "engine/CountRateAnalysis.h"
#include "foundation/HandOver.h"
#include "foundation/Logging.h"
#include "foundation/NameHelpers.h"
#include "liveview/LiveContext.h"

namespace vsk {
namespace {
// One flag per thread, set when a redraw thread starts. It tells that the caller is a redraw
// thread, not which view it belongs to.
thread_local bool GOnRedrawThread = false;
}  // namespace

QColor ToQColor(TColor c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Nearest neighbour: each target pixel takes the source pixel at its scaled position, rounded
// down. From 4 source columns to 10, column 7 reads 7 * 4 / 10 = 2.
void DrawStretched(QPainter& Canvas, const QRect& Dest, const QImage& Src) {
  if (Dest.width() <= 0 || Dest.height() <= 0 || Src.isNull()) return;
  // The loops below read a pixel as one 32-bit word, which these two formats allow; others are
  // converted first.
  const QImage src = Src.format() == QImage::Format_ARGB32 || Src.format() == QImage::Format_RGB32
                         ? Src
                         : Src.convertToFormat(QImage::Format_ARGB32);
  QImage out(Dest.size(), src.format());
  const int sw = src.width(), sh = src.height(), dw = Dest.width(), dh = Dest.height();
  std::vector<int> xs(static_cast<size_t>(dw));
  // The column table is worked out once for all rows, in 64 bits so that the product cannot
  // overflow.
  for (int x = 0; x < dw; ++x) xs[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * sw / dw);
  for (int y = 0; y < dh; ++y) {
    const auto* in =
        reinterpret_cast<const uint32_t*>(src.constScanLine(static_cast<int>(int64_t{y} * sh / dh)));
    auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < dw; ++x) o[x] = in[xs[static_cast<size_t>(x)]];
  }
  BlitImage(Canvas, Dest.topLeft(), out);
}

void BlitImage(QPainter& Canvas, QPoint At, const QImage& Src) {
  auto* dev = dynamic_cast<QImage*>(Canvas.device());
  // Writing straight into the image bypasses the painter, so this holds only where the painter has
  // nothing to add: no transform, no clipping, plain composition and 32-bit pixels on both sides.
  // Sources are expected to be opaque, as the copy does not blend.
  const bool plain = dev && Canvas.transform().isIdentity() && !Canvas.hasClipping() &&
                     (dev->format() == QImage::Format_RGB32 || dev->format() == QImage::Format_ARGB32) &&
                     (Src.format() == QImage::Format_RGB32 || Src.format() == QImage::Format_ARGB32) &&
                     Canvas.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!plain) {
    Canvas.drawImage(At, Src);
    return;
  }
  // Opaque pixels copied row by row: what the painter would do, on this thread alone.
  const QRect r = QRect(At, Src.size()).intersected(dev->rect());
  // Only the part inside the target is copied. With At.x() = -5 the target starts at column 0 and
  // the source at column 5; with no overlap the loop does not run.
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(Src.constScanLine(y - At.y())) + (r.left() - At.x());
    auto* out = reinterpret_cast<uint32_t*>(dev->scanLine(y)) + r.left();
    for (int x = 0; x < r.width(); ++x) out[x] = in[x] | 0xFF000000u;
  }
}

// ---- script records ----

void TCurveData4Py::SetHasDY(bool Value) {
  // DataDY is either empty or as long as DataX; this setter and SetNumPoints both keep it so.
  FHasDY = Value;
  if (!FHasDY)
    DataDY.clear();
  else
    DataDY.resize(DataX.size());
}

void TCurveData4Py::SetNumPoints(int32_t Value) {
  if (Value < 0) return;
  DataX.resize(static_cast<size_t>(Value));
  DataY.resize(static_cast<size_t>(Value));
  if (FHasDY) DataDY.resize(static_cast<size_t>(Value));
}

// ---- the GUI-thread hop ----

bool TGuiSync::Run(std::function<void()> Call) {
  // Must be called off the GUI thread, since it waits for a call that the GUI thread's event loop
  // carries out. The state is shared with the queued call because a cancelled Run returns while
  // that call may still be in the queue.
  std::shared_ptr<TState> state;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FCancelled) return false;
    state = std::make_shared<TState>();
    FState = state;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QMetaObject::invokeMethod(app, HandedOver([state, call = std::move(Call)] {
                              // The call runs under the state's lock, so Cancel waits for one
                              // already under way and stops one not yet begun. The call itself
                              // must therefore not cancel this object: it would lock the same
                              // mutex again.
                              std::lock_guard<std::mutex> g(state->Lock);
                              if (!state->Cancelled) call();
                              state->Done = true;
                              state->Changed.notify_all();
                            }),
                            Qt::QueuedConnection);
  std::unique_lock<std::mutex> g(state->Lock);
  state->Changed.wait(g, [&] { return state->Done || state->Cancelled; });
  // A cancel that arrives after the call has run but before this thread wakes also gives false.
  return state->Done && !state->Cancelled;
}

// Stays in force: later Runs return false at once until Reset, so a cancel that comes just before
// Run is not lost.
void TGuiSync::Cancel() {
  std::shared_ptr<TState> state;
  {
    std::lock_guard<std::mutex> g(FLock);
    FCancelled = true;
    state = FState;
  }
  if (!state) return;
  std::lock_guard<std::mutex> g(state->Lock);
  state->Cancelled = true;
  state->Changed.notify_all();
}

void TGuiSync::Reset() {
  std::lock_guard<std::mutex> g(FLock);
  FCancelled = false;
  FState.reset();
}

// ---- the view ----

TLiveViewBase::TLiveViewBase() {
  // Without a GUI application there is no screen to ask, and FScreenHeight keeps its initial
  // value.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* s = QGuiApplication::primaryScreen()) FScreenHeight = s->size().height();
}

TLiveViewBase::~TLiveViewBase() {
  LiveLogDebug("Enter Destroy LiveView");
  StopThreads();
  LiveLogDebug("Free the rest");
  if (FSurface) FSurface->ViewGone();
  FSurface = nullptr;
  LiveLogDebug("leave destroy liveview");
}

// Final for the view: once FTerminated is set, StartRedrawThread refuses. Derived classes call
// this in their own destructors, and the later call from here in the base finds no thread to join.
void TLiveViewBase::StopThreads() {
  FTerminated = true;
  std::lock_guard<std::mutex> g(FReDrawLock);
  if (!FRedrawThread.joinable()) return;
  LiveLogDebug("MainThread is running");
  // The thread reads this before asking for its switch; if it has already passed that test, the
  // cancelled FSync refuses it instead. Without both, the GUI thread could wait in join for a
  // thread that waits for the GUI thread.
  FThreadStopped = true;
  // Wakes a thread waiting for the GUI thread: its switch is dropped, and it ends.
  FSync.Cancel();
  FRedrawThread.join();
  LiveLogDebug("MainThread finished");
}

bool TLiveViewBase::RedrawRunning() {
  std::lock_guard<std::mutex> g(FReDrawLock);
  // A finished thread stays joinable until the next start or stop joins it, so joinable alone
  // would report it as running.
  return FRedrawThread.joinable() && !FThreadFinished.load();
}

void TLiveViewBase::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  Canvas.fillRect(Rect, Qt::blue);
  const uint64_t tag = ++FTag;
  Canvas.setPen(Qt::yellow);
  Canvas.drawText(Rect.width() / 2, Rect.height() / 2, QString::number(tag));
}

void TLiveViewBase::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  // On small icons nothing is drawn and Rect stays whole, so a derived view fills all of the icon.
  if (std::min(Rect.width(), Rect.height()) < 256) return;
  QFont font("Liberation Sans");
  // Grows slowly with the screen: a height of 1080 gives 5080 / 600 = 8 points, 2160 gives 10, and
  // 6 is the least.
  font.setPointSize(std::max(6, (FScreenHeight + 4000) / 600));
  Canvas.setFont(font);
  Canvas.fillRect(Rect, ToQColor(kLivePanelColor));
  Canvas.setPen(QPen(Qt::white, 1));
  Canvas.setBrush(ToQColor(FBackgroundColor.load()));
  const int t = Canvas.fontMetrics().height();
  Rect.setTop(Rect.top() + qRound(t * 0.25) + 2);
  Canvas.drawRoundedRect(Rect, t / 2.0, t / 2.0);
  Canvas.drawText(qRound(t * 0.5), Rect.top() + qRound(t * 0.25) + 1 + Canvas.fontMetrics().ascent(),
                  QString::fromStdString(FName));
  StatusOut(Canvas, QRect(QPoint(qRound(t * 0.5), Rect.bottom() - qRound(t * 1.125) - 1),
                          QPoint(Rect.right() - qRound(t * 0.5), Rect.bottom() - 1)));
  // Leaves the caller the space between name and status line. With a text height of 20 the top
  // moves down by 7 above, 27 here and 4 for the margin, 38 in all, and the bottom moves up by 24.
  Rect.setTop(Rect.top() + qRound(t * 1.25) + 2);
  Rect.setHeight(Rect.height() - t);
  Rect.adjust(4, 4, -4, -4);
  Canvas.setBrush(Qt::NoBrush);
}

void TLiveViewBase::DrawIconForVMR(QImage& Bitmap) {
  // Shares its lock with DrawIcon, so RedrawIcon does not run twice at once through these two
  // methods and its overrides can use member buffers.
  std::lock_guard<std::mutex> g(FDrawIconLock);
  QPainter p(&Bitmap);
  QRect r(0, 0, Bitmap.width() - 1, Bitmap.height() - 1);
  RedrawIcon(p, r);
}

bool TLiveViewBase::MouseWheel(Qt::KeyboardModifiers, int, QPoint) {
  return false;
}

std::string TLiveViewBase::GetMenuHint() const {
  // A view named TCSPC of class TLiveSlideDecay gives "Live view
  // TCSPC|LIVEVIEW_TLiveSlideDecay@@MAIN".
  return "Live view " + FName + "|LIVEVIEW_" + ClassName() + "@@MAIN";
}

TVMRObject* TLiveViewBase::AddDataToCatalog(TVMRCatalog*, int32_t, const TOnGetTags&, TVMRObject*,
                                            TVMRObject*, const std::string&) {
  return nullptr;
}

void TLiveViewBase::ForceRedrawMain() {
  // The flag stops a request made while another is being started. A request during a running
  // redraw is dropped, not queued, as StartRedrawThread then returns false.
  if (FInForceRedraw || !LiveMeasurement()) return;
  FInForceRedraw = true;
  StartRedrawThread();
  FInForceRedraw = false;
}

bool TLiveViewBase::StartRedrawThread() {
  if (FTerminated) return false;
  std::lock_guard<std::mutex> g(FReDrawLock);
  // Asked again under the lock, since StopThreads may have set it while this thread waited.
  if (FTerminated) return false;
  // A finished thread has to be joined before the member is assigned anew: assigning to a joinable
  // std::thread ends the program.
  if (FRedrawThread.joinable() && FThreadFinished) FRedrawThread.join();
  if (FRedrawThread.joinable()) return false;
  FThreadFinished = false;
  FThreadStopped = false;
  FSync.Reset();
  // Runs on the starting thread with FReDrawLock held, so an override must not call
  // StartRedrawThread or RedrawRunning, which take the same lock.
  BeforeRedrawThread();
  FRedrawThread = std::thread([this] {
    GOnRedrawThread = true;
    RedrawThreadExecute();
  });
  return true;
}

bool TLiveViewBase::OnRedrawThread() {
  return GOnRedrawThread;
}

// Gives the back buffer, the one the GUI thread does not paint, and brings it to the size noted by
// the last paint. Before a first paint has noted a size it can be a null image, which the redraw
// skips.
QImage& TLiveViewBase::GetDrawBuffer() {
  std::lock_guard<std::mutex> g(FBufferLock);
  QImage& b = FBuffers[FCurBuffer];
  if (b.width() != FMainWidth || b.height() != FMainHeight) {
    b = QImage(std::max(FMainWidth, 0), std::max(FMainHeight, 0), QImage::Format_RGB32);
    b.fill(ToQColor(kLivePanelColor));
  }
  return b;
}

void TLiveViewBase::RedrawThreadExecute() {
  QImage& target = GetDrawBuffer();
  QImage copy = target.copy();
  // At least 100 by 100, so that views never lay out for a tiny area; what falls outside the image
  // is clipped.
  const QRect rect(0, 0, std::max(copy.width(), 100), std::max(copy.height(), 100));
  if (copy.width() > 0 && copy.height() > 0) {
    // An exception leaving the thread's function would end the program. After one, the picture is
    // shown as far as it was drawn.
    try {
      QPainter p(&copy);
      p.fillRect(rect, ToQColor(kLivePanelColor));
      LiveLogDebug("RedrawMain started ");
      // The frame frees a run's measurement while the views may still draw it: it waits for us.
      const TLiveMeasurementHold hold;
      if (LiveMeasurement()) {
        try {
          RedrawMain(p, rect);
        } catch (const std::exception& e) {
          if (IsWarnLevel()) LiveLogWarn(std::string("RedrawMain() Exception ") + e.what() + " ");
        }
      }
      LiveLogDebug("RedrawMain finished ");
    } catch (...) {
    }
  }
  {
    // The GUI thread paints only the other buffer; the lock keeps the swap apart from a resize.
    std::lock_guard<std::mutex> g(FBufferLock);
    if (copy.size() == target.size() && !copy.isNull()) target.swap(copy);
  }
  if (OnBeforeSwitch) OnBeforeSwitch();
  if (!FThreadStopped) FSync.Run([this] { SwitchBuffers(); });
  // Set last, so that the join in StartRedrawThread waits only for the thread's final return.
  FThreadFinished = true;
}

void TLiveViewBase::SwitchBuffers() {
  {
    std::lock_guard<std::mutex> g(FBufferLock);
    FCurBuffer = !FCurBuffer;
  }
  if (FSurface) FSurface->Invalidate();
}

void TLiveViewBase::MainPaintEvent(QPainter& Canvas, QSize Size) {
  bool restart = false;
  {
    std::lock_guard<std::mutex> g(FBufferLock);
    const QImage& paint = FBuffers[!FCurBuffer];
    Canvas.fillRect(QRect(0, 0, Size.width() + 1, Size.height() + 1), ToQColor(kLivePanelColor));
    if (paint.size() == Size) {
      BlitImage(Canvas, QPoint(0, 0), paint);
    } else {
      // The back buffer takes this size when the thread starts, and the front buffer follows after
      // the switch.
      FMainWidth = Size.width();
      FMainHeight = Size.height();
      if (!paint.isNull()) {
        // Nearest neighbour, so that the old picture shows at once without blurring.
        DrawStretched(Canvas, QRect(0, 0, Size.width(), Size.height()), paint);
      }
      restart = true;
    }
  }
  // The redraw lock is taken outside the buffer lock here; the order BufferLock, ReDrawLock
  // still holds everywhere else.
  if (restart) StartRedrawThread();
  AfterMainDraw(Canvas);
}

void TLiveViewBase::DrawIcon(int32_t IconWidth, int32_t IconHeight, bool ForceRedraw) {
  if (IconWidth <= 0 || IconHeight <= 0) return;
  // The icon reads the run's measurement as the main picture does (an icon thread of the
  // overview's list among others): the frame waits for it before it frees the measurement.
  const TLiveMeasurementHold hold;
  if (!LiveMeasurement()) return;
  {
    std::lock_guard<std::mutex> g(FIconLock);
    // Another size always needs a new icon, whatever the caller asked for.
    if (FMainIcon.width() != IconWidth || FMainIcon.height() != IconHeight) ForceRedraw = true;
  }
  // exchange reads and clears the request in one step. It is not reached when ForceRedraw is set,
  // which is why the next line clears the request as well. Both come before the drawing, so a
  // request made meanwhile counts for the next call.
  if (!ForceRedraw && !FNextForceRedraw.exchange(false)) return;
  FNextForceRedraw = false;
  std::lock_guard<std::mutex> g(FDrawIconLock);
  QImage icon(IconWidth, IconHeight, QImage::Format_RGB32);
  icon.fill(Qt::black);
  try {
    QPainter p(&icon);
    p.setPen(ToQColor(kLiveTextColor));
    QRect r(0, 0, IconWidth, IconHeight);
    try {
      RedrawIcon(p, r);
    } catch (const std::exception& e) {
      LiveLogError("Exception " + ClassName() + ".RedrawIcon " + e.what() + "\n");
    }
  } catch (...) {
  }
  // Only the swap needs this lock; Icon and IconSize do not wait for a whole drawing.
  std::lock_guard<std::mutex> gi(FIconLock);
  FMainIcon.swap(icon);
}

QImage TLiveViewBase::Icon() const {
  std::lock_guard<std::mutex> g(FIconLock);
  return FMainIcon;
}

QSize TLiveViewBase::IconSize() const {
  std::lock_guard<std::mutex> g(FIconLock);
  return FMainIcon.size();
}

void TLiveViewBase::SetBackgroundColor(TColor Value) {
  // Setting the same colour again asks for no new icon.
  if (Value != FBackgroundColor.load()) FNextForceRedraw = true;
  FBackgroundColor = Value;
}

void TLiveViewBase::TellOverViewToLeaveLive() {
  if (OnForceLeaveLive) OnForceLeaveLive(this);
}

void TLiveViewBase::DoSettingsChange() {
  if (OnSettingsChange) OnSettingsChange(this);
}

void TLiveViewBase::LiveLogDebug(const std::string& Text) const {
  if (IsDebugLevel()) LogDebug(LVLogSource(), ClassName() + ": " + Text);
}
void TLiveViewBase::LiveLogInfo(const std::string& Text) const {
  if (IsInfoLevel()) LogInfo(LVLogSource(), ClassName() + ": " + Text);
}
void TLiveViewBase::LiveLogWarn(const std::string& Text) const {
  if (IsWarnLevel()) LogWarn(LVLogSource(), ClassName() + ": " + Text);
}
void TLiveViewBase::LiveLogError(const std::string& Text) const {
  if (IsErrorLevel()) LogError(LVLogSource(), ClassName() + ": " + Text);
}

std::string TLiveViewBase::GetExportFileName(const std::string& CatalogBaseFolder,
                                             const std::string& AFileName, const std::string& AFileExt) {
  namespace fs = std::filesystem;
  // Given to the file system calls so that they report failure through their result and do not
  // throw.
  std::error_code ec;
  if (CatalogBaseFolder.empty() || !fs::is_directory(CatalogBaseFolder, ec)) {
    LiveLogInfo("AutoExport: Catalog base folder does not exist.");
    return {};
  }
  std::string folder = CatalogBaseFolder;
  if (FExportPath.empty() || !fs::is_directory(FExportPath, ec))
    LiveLogInfo("AutoExport: Export path is not a directory.");
  else
    folder = FExportPath;
  // The prefix comes from the catalog's folder even when the file goes to the export path.
  // Trailing slashes are taken off first, as the file name part of "/data/run1/" would be empty.
  std::string base = CatalogBaseFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string last = fs::path(base).filename().string();
  // For "decay" and ".csv" in run1 the names tried are run1_decay.csv, run1_decay_1.csv and so on.
  // The file is not created here, so two calls before it is written get the same name.
  for (int32_t i = 0; i < INT32_MAX; ++i) {
    const std::string name = last + "_" + AFileName + (i > 0 ? "_" + std::to_string(i) : "") + AFileExt;
    const std::string full = SanitizeFullPathStr(folder, name);
    if (!fs::exists(full, ec)) return full;
  }
  return {};
}

// ---- time zero ----

double GetTimeZero(const int64_t* H, int32_t N, double TagRes) {
  // N is the last index, not the count: H must hold N + 1 entries. The smallest count above zero
  // serves as baseline. For 2, 2, 4, 20, 52, 30, 10 the peak is bin 4 and the level 2 + 50 / 2 =
  // 27, so the rising edge is bin 3.
  if (!H || N < 0) return 0;
  int64_t max = 0, min = 0;
  int32_t p = 0;
  for (int32_t i = 0; i <= N; ++i) {
    const int64_t v = H[i];
    if (v <= 0) continue;
    if (v > max) {
      max = v;
      p = i;
    }
    if (min == 0 || v < min) min = v;
  }
  // Half-way between the baseline and the peak: a decay on a high background crosses it too.
  const double level = static_cast<double>(min) + static_cast<double>(max - min) / 2;
  int32_t r = 0;
  for (int32_t i = p; i >= 0; --i)
    if (static_cast<double>(H[i]) < level) {
      r = i;
      break;
    }
  // At a coarse resolution the middle of both crossings counts instead of the rising edge. In the
  // example above the falling side drops below 27 at bin 6, which gives (6 + 3) / 2 = 4, a whole
  // bin by integer division.
  if (TagRes > 1e-6) {
    int32_t f = p;
    for (int32_t i = p; i <= N; ++i)
      if (static_cast<double>(H[i]) < level) {
        f = i;
        break;
      }
    return (f + r) / 2;
  }
  return r;
}

// Sums the channels bin by bin; a channel listed twice counts twice. An empty list asks for
// channel -1 instead, and a missing analysis or a negative top bin gives an empty result, which
// the callers below test for.
std::vector<int64_t> DecayOf(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans) {
  const int32_t n = Analysis != nullptr ? Analysis->GetMaxDTime() : -1;
  if (n < 0) return {};
  const auto bins = static_cast<uint16_t>(n + 1);
  std::vector<int64_t> sum(bins, 0);
  if (Chans.empty()) {
    Analysis->GetHisto(-1, sum.data(), bins);
    return sum;
  }
  std::vector<int64_t> h(bins);
  for (const int32_t chan : Chans) {
    Analysis->GetHisto(chan, h.data(), bins);
    for (size_t d = 0; d < h.size(); ++d) sum[d] += h[d];
  }
  return sum;
}

TBinnedFastLifetime FastLifetimeOf(const TCountRateAnalysis* Analysis, int32_t Chan, const std::vector<int32_t>& Widths,
                                   TGrowingDecayLifetime& Fitted) {
  return FastLifetimeOf(Analysis, std::vector<int32_t>{Chan}, Widths, Fitted);
}

// The channels are summed before the lifetime is taken, so they count as one decay. Fitted belongs
// to the caller and is passed on to do the work; without a decay it is left alone and an empty
// result is returned.
TBinnedFastLifetime FastLifetimeOf(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans,
                                   const std::vector<int32_t>& Widths, TGrowingDecayLifetime& Fitted) {
  const std::vector<int64_t> sum = DecayOf(Analysis, Chans);
  if (sum.empty()) return TBinnedFastLifetime(nullptr, nullptr, nullptr, 0, 0);
  const std::vector<double> decay(sum.begin(), sum.end());
  return Fitted.Of(decay, Widths, static_cast<double>(decay.size()));
}

double GetTimeZero(const TCountRateAnalysis* Analysis, int32_t Chan) {
  return GetTimeZero(Analysis, std::vector<int32_t>{Chan});
}

double GetTimeZero(const TCountRateAnalysis* Analysis, const std::vector<int32_t>& Chans) {
  const std::vector<int64_t> sum = DecayOf(Analysis, Chans);
  if (sum.empty()) return 0;
  // The version on raw counts wants the last index, hence size minus 1. The result is a bin
  // number, and 0 also stands for no decay.
  return GetTimeZero(sum.data(), static_cast<int32_t>(sum.size()) - 1, Analysis->GlobalResolution());
}

}  // namespace vsk
