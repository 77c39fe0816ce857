/*
 * Holds a fitter at named breakpoints and shows its state until the user answers. SetBreakpoint
 * records pointers to the fitter's parameters under FLock, raises FDisplayActive to 1 and sleeps
 * on FReleased; a queued UpdateDisplay then fills the grids on the GUI thread, and ContinueExec
 * lowers the code and wakes the sleeper. PassCoeffMatrix copies its matrices under the same lock
 * and queues a repaint, which the event filter hands to PaintMatrix. The watches have a lock of
 * their own, and the two locks are not held together.
 */
#include "fitting/gui/DebugMLFitter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "fitting/MLFitter.h"
#include "platform/FloatText.h"

namespace vsk {

namespace {

// A plain surface that leaves painting and the mouse to the window's event filter.
class TSurface : public QWidget {
 public:
  explicit TSurface(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports mouse moves only while a button is down, and the status bar
    // could not follow the pointer.
    setMouseTracking(true);
    setMinimumSize(120, 120);
  }
};

QString FloatText(double value) { return QString::fromStdString(FormatFloatGeneral(value, 15)); }

}  // namespace

TDebugMLFitter::TDebugMLFitter(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("DebugMLFitter");
  setWindowTitle("Debug MLFitter");
  resize(900, 700);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* pictures = new QSplitter(Qt::Vertical, split);
  FImage1 = new TSurface(pictures);
  FImgGradPlot = new TSurface(pictures);
  FImage1->installEventFilter(this);
  FImgGradPlot->installEventFilter(this);
  auto* grids = new QSplitter(Qt::Vertical, split);
  FStringGrid1 = new QTableWidget(grids);
  FStringGrid2 = new QTableWidget(grids);
  for (QTableWidget* grid : {FStringGrid1, FStringGrid2}) {
    grid->horizontalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    // Selection is switched off, so a click marks the row through a flag that survives the next
    // refill of the grid.
    connect(grid, &QTableWidget::cellClicked, this, [this, grid](int row, int) { ToggleRowMark(grid, row); });
  }
  FPanel1 = new QWidget(split);
  FPanel1->setAutoFillBackground(true);
  auto* panelLayout = new QVBoxLayout(FPanel1);
  FCheckListBox1 = new QListWidget(FPanel1);
  panelLayout->addWidget(FCheckListBox1, 2);
  auto* panel2 = new QWidget(FPanel1);
  auto* buttons = new QVBoxLayout(panel2);
  const char* captions[3] = {"Continue", "Stop Fit", "Stop Fit on Current Values"};
  for (int i = 0; i < 3; ++i) {
    FButtons[i] = new QPushButton(captions[i], panel2);
    // The buttons stay disabled until SetActive finds a waiting fitter to answer.
    FButtons[i]->setEnabled(false);
    buttons->addWidget(FButtons[i]);
  }
  panelLayout->addWidget(panel2);
  FMemo1 = new QPlainTextEdit(FPanel1);
  FMemo1->setReadOnly(true);
  panelLayout->addWidget(FMemo1, 3);
  // The splitter already holds these three as children; adding one again moves it to the end, so
  // the calls settle the order pictures, grids, panel.
  split->addWidget(pictures);
  split->addWidget(grids);
  split->addWidget(FPanel1);
  // The matrix map as wide as the grids: its cells are what the window is opened for.
  split->setSizes({300, 300, 300});
  layout->addWidget(split, 1);
  auto* status = new QStatusBar(this);
  for (QLabel*& panel : FStatus) {
    panel = new QLabel(status);
    status->addWidget(panel, 1);
  }
  layout->addWidget(status);

  connect(FButtons[0], &QPushButton::clicked, this, [this] { ContinueExec(0); });
  connect(FButtons[1], &QPushButton::clicked, this, [this] { ContinueExec(-1); });
  connect(FButtons[2], &QPushButton::clicked, this, [this] {
    {
      // The fitter waits (it cannot leave while the code is above 0), so its values are ours.
      std::lock_guard lock(FLock);
      // Copies the new value of each parameter over its best value, directly in the fitter's
      // memory, so that the stopped fit ends on the current values. A parameter lacking either
      // pointer is left alone.
      if (FDisplayActive.load() > 0)
        for (TParamDisplay& p : FParamDisplay)
          if (p.ParValue != nullptr && p.OldParValue != nullptr) *p.OldParValue = *p.ParValue;
    }
    // Called after the block above has released FLock, because ContinueExec takes the same
    // non-recursive mutex.
    ContinueExec(-1);
  });
  connect(FCheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    std::lock_guard lock(FLock);
    const int row = FCheckListBox1->row(item);
    // List rows and FBreakpoints share their index: SyncBreakpointList adds rows in vector order
    // and entries are not removed.
    if (row >= 0 && row < static_cast<int>(FBreakpoints.size()))
      FBreakpoints[static_cast<size_t>(row)].Checked = item->checkState() == Qt::Checked;
  });
}

TDebugMLFitter::~TDebugMLFitter() {
  // A fitter still waiting is let go, and the window outlives its return.
  std::unique_lock lock(FLock);
  // Bypass is raised together with the release, so the fitter let go here does not stop at its
  // next breakpoint.
  FBypassDisplay.exchange(1);
  FDisplayActive.exchange(0);
  FReleased.notify_all();
  // The wait gives up FLock while it sleeps, which the fitter needs in order to leave
  // SetBreakpoint and lower FWaiting.
  FReleased.wait(lock, [this] { return FWaiting == 0; });
}

// --- the fitter's side ------------------------------------------------------------------------

void TDebugMLFitter::DeclareBreakpoint(const std::string& ident) {
  {
    std::lock_guard lock(FLock);
    // Declaring a name again changes nothing, so a check mark the user has removed stays removed.
    for (const TBreakpoint& b : FBreakpoints)
      if (b.Ident == ident) return;
    FBreakpoints.push_back({ident, true});
  }
  // The caller may be on any thread, so the list box is updated by a queued call on the window's
  // thread.
  QMetaObject::invokeMethod(this, [this] { SyncBreakpointList(); }, Qt::QueuedConnection);
}

void TDebugMLFitter::SetBreakpoint(TMLFitter& fitter, const std::string& ident) {
  // After a stop a breakpoint costs one atomic load: no lock is taken and nothing is queued.
  if (FBypassDisplay.load() == 1) return;
  std::unique_lock lock(FLock);
  auto it = std::find_if(FBreakpoints.begin(), FBreakpoints.end(),
                         [&](const TBreakpoint& b) { return b.Ident == ident; });
  // A breakpoint that was not declared beforehand is added as checked, so it stops the fitter the
  // first time it is reached.
  if (it == FBreakpoints.end()) {
    FBreakpoints.push_back({ident, true});
    it = FBreakpoints.end() - 1;
  }
  if (!it->Checked) {
    lock.unlock();
    QMetaObject::invokeMethod(this, [this] { SyncBreakpointList(); }, Qt::QueuedConnection);
    return;
  }
  FCurrentBreakpointIdent = ident;
  FMLFitter = &fitter;
  FErrorLog = fitter.ErrorLog();
  // The list is rebuilt at each stop and kept afterwards. MouseOverMatrix goes on using the copied
  // names, while the value pointers are followed only when FDisplayActive is above 0.
  FParamDisplay.clear();
  for (int32_t i = 0; i < fitter.GetNumParams(); ++i) {
    TParamDisplay p;
    fitter.GetParam(i, p.ParName, p.ParValue, p.OldParValue, p.OrderOfMagnitude);
    FParamDisplay.push_back(std::move(p));
  }
  // Raised while FLock is held and before the display call is queued, so UpdateDisplay finds the
  // complete parameter list together with the waiting state.
  FDisplayActive.exchange(1);
  ++FWaiting;
  QMetaObject::invokeMethod(
      this,
      [this] {
        SyncBreakpointList();
        UpdateDisplay();
      },
      Qt::QueuedConnection);
  // Sleeping here on the GUI thread would also stop the queued UpdateDisplay and the button
  // clicks, and nobody could answer.
  if (QThread::currentThread() == thread()) {
    // A fitter on the GUI thread itself: the window's calls are served while it waits.
    while (FDisplayActive.load() > 0) {
      // The lock must be free while events run, since the handlers called from there,
      // UpdateDisplay and ContinueExec among them, lock FLock themselves.
      lock.unlock();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      lock.lock();
      FReleased.wait_for(lock, std::chrono::milliseconds(20), [this] { return FDisplayActive.load() <= 0; });
    }
  } else {
    // The condition is tested before sleeping and after each wake-up, so neither an early answer
    // nor a spurious wake-up goes wrong.
    FReleased.wait(lock, [this] { return FDisplayActive.load() <= 0; });
  }
  // Lowered under FLock; the notification below is for the destructor, which waits until the count
  // is 0.
  --FWaiting;
  FMLFitter = nullptr;
  FReleased.notify_all();
}

void TDebugMLFitter::PassCoeffMatrix(const std::vector<std::vector<double>>& coeffMatrix,
                                     const std::vector<double>& parCoeff,
                                     const std::vector<std::vector<double>>& gradResids) {
  // Nothing is copied for a hidden window, so the fitter does not pay for a picture nobody sees.
  if (!FVisible.load()) return;
  {
    std::lock_guard lock(FLock);
    FMaxAbs = FMaxAbsPar = 0;
    FxDim = static_cast<int32_t>(coeffMatrix.size());
    FyDim = coeffMatrix.empty() ? 0 : static_cast<int32_t>(coeffMatrix[0].size());
    // With a dimension of 0 PaintMatrix draws just the black ground. No repaint is queued on this
    // path.
    if (FxDim == 0 || FyDim == 0) return;
    FCoeffMatrix.assign(static_cast<size_t>(FxDim), std::vector<double>(static_cast<size_t>(FyDim), 0.0));
    FDispMatrix = FCoeffMatrix;
    FGradResids = gradResids;
    // Padded with zeros to one coefficient per matrix column, so the painting code can index it by
    // column even if fewer were passed.
    FParCoeff.assign(static_cast<size_t>(FxDim), 0.0);
    for (size_t i = 0; i < FParCoeff.size() && i < parCoeff.size(); ++i) {
      FParCoeff[i] = parCoeff[i];
      FMaxAbsPar = std::max(FMaxAbsPar, std::fabs(parCoeff[i]));
    }
    // The second index runs up to FyDim, which may exceed the number of coefficients; those beyond
    // the end count as 0.
    auto coefficient = [this](size_t k) { return k < FParCoeff.size() ? FParCoeff[k] : 0.0; };
    for (size_t i = 0; i < static_cast<size_t>(FxDim); ++i)
      for (size_t j = 0; j < static_cast<size_t>(FyDim) && j < coeffMatrix[i].size(); ++j) {
        const double entry = coeffMatrix[i][j];
        FCoeffMatrix[i][j] = entry;
        const double ci = coefficient(i);
        const double cj = coefficient(j);
        // Divides out the size of both coefficients but keeps the entry's sign: an entry of 8 with
        // coefficients 2 and -4 is shown as 8 / 2 / 4 = 1. If either coefficient is 0, the raw
        // entry is shown instead.
        const double shown = ci != 0 && cj != 0 ? entry / std::fabs(ci) / std::fabs(cj) : entry;
        FDispMatrix[i][j] = shown;
        // The largest shown size, not the largest raw entry, sets the colour scale of the map.
        FMaxAbs = std::max(FMaxAbs, std::fabs(shown));
      }
  }
  QMetaObject::invokeMethod(this, [this] { FImage1->update(); }, Qt::QueuedConnection);
}

void TDebugMLFitter::SetWatch(const std::string& name, double value) {
  std::lock_guard lock(FDebugWatchLock);
  // A known name gets the new value in place, so the rows keep the order in which the names first
  // came. The grid shows the change at the next UpdateDisplay.
  for (TDebugWatch& w : FDebugWatches)
    if (w.WatchName == name) {
      w.WatchValue = value;
      return;
    }
  FDebugWatches.push_back({name, value});
}

// --- the window's side ------------------------------------------------------------------------

void TDebugMLFitter::SyncBreakpointList() {
  std::lock_guard lock(FLock);
  // Setting a check state would otherwise emit itemChanged, whose handler locks FLock; this thread
  // already holds it and would block itself.
  const QSignalBlocker block(FCheckListBox1);
  for (size_t i = 0; i < FBreakpoints.size(); ++i) {
    // Only missing rows are created; existing ones just get their check state again.
    if (static_cast<int>(i) >= FCheckListBox1->count()) {
      auto* item = new QListWidgetItem(QString::fromStdString(FBreakpoints[i].Ident), FCheckListBox1);
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    QListWidgetItem* item = FCheckListBox1->item(static_cast<int>(i));
    item->setCheckState(FBreakpoints[i].Checked ? Qt::Checked : Qt::Unchecked);
    if (FDisplayActive.load() > 0 && FBreakpoints[i].Ident == FCurrentBreakpointIdent)
      FCheckListBox1->setCurrentItem(item);
  }
}

void TDebugMLFitter::SetActive(bool active) {
  QPalette palette = FPanel1->palette();
  // The resting colour comes from the window's palette, because the panel's own Window colour has
  // been overwritten by the highlight.
  palette.setColor(QPalette::Window, active ? palette.color(QPalette::Highlight) : QWidget::palette().color(QPalette::Button));
  FPanel1->setPalette(palette);
  for (QPushButton* b : FButtons) b->setEnabled(active);
}

void TDebugMLFitter::ContinueExec(int32_t continueCode) {
  {
    std::lock_guard lock(FLock);
    // Changed under FLock so that the fitter cannot test the old code and then fall asleep after
    // the notification has passed.
    FDisplayActive.exchange(continueCode);
    // A stop also bypasses the breakpoints still to come; code 0 leaves them active.
    if (continueCode < 0) FBypassDisplay.exchange(1);
    FReleased.notify_all();
  }
  SetActive(false);
}

void TDebugMLFitter::InterruptExec() {
  SetActive(true);
  // A stop opens a hidden window. Matrices passed before that were dropped, so the map may stay
  // empty until the next PassCoeffMatrix.
  if (!isVisible()) show();
}

void TDebugMLFitter::UpdateDisplay() {
  std::vector<std::vector<QString>> params{{"Param.", "New Val.", "Best Val."}};
  std::string errorLog;
  bool waiting = false;
  {
    std::lock_guard lock(FLock);
    waiting = FDisplayActive.load() > 0;
    errorLog = FErrorLog;
    // The values are read only while the fitter waits: then they are not being written.
    if (waiting)
      for (const TParamDisplay& p : FParamDisplay) {
        // Values are shown in units of their magnitude: 2500 with a magnitude of 1000 appears as
        // 2.5. A magnitude of 0 counts as 1 to avoid the division by zero.
        const double scale = p.OrderOfMagnitude != 0 ? p.OrderOfMagnitude : 1;
        params.push_back({QString::fromStdString(p.ParName),
                          p.ParValue ? PadValue(FloatText(*p.ParValue / scale)) : QString(),
                          p.OldParValue ? PadValue(FloatText(*p.OldParValue / scale)) : QString()});
      }
  }
  // The call was queued, so the user may have answered before it ran; the grids then keep the
  // previous stop.
  if (!waiting) return;
  FImage1->update();
  const int rowHeight = QFontMetrics(font()).height() + 4;
  FStringGrid1->verticalHeader()->setDefaultSectionSize(rowHeight);
  FStringGrid2->verticalHeader()->setDefaultSectionSize(rowHeight);
  InterruptExec();
  FillGrid(FStringGrid1, params);
  std::vector<std::vector<QString>> watches{{"Watch", "Value"}};
  {
    // FLock has been released by now; the watches are copied under their own lock before any
    // control is filled.
    std::lock_guard lock(FDebugWatchLock);
    for (const TDebugWatch& w : FDebugWatches)
      watches.push_back({QString::fromStdString(w.WatchName), PadValue(FloatText(w.WatchValue))});
  }
  FillGrid(FStringGrid2, watches);
  FMemo1->setPlainText(QString::fromStdString(errorLog) + "\n<<END MESSAGES>>");
}

QString TDebugMLFitter::PadValue(const QString& text) {
  const qsizetype dot = text.indexOf('.');
  // Example: "12.5" has its point at index 2, so the width is 4 - 2 + 7 = 9 and five blanks go in
  // front, which moves the point to index 7. With the point already at index 7 or later, the text
  // stays as it is.
  const qsizetype width = dot < 0 ? 7 : text.size() - dot + 7;
  return text.size() >= width ? text : QString(width - text.size(), ' ') + text;
}

void TDebugMLFitter::FillGrid(QTableWidget* grid, const std::vector<std::vector<QString>>& rows) {
  std::vector<bool>& marked = grid == FStringGrid1 ? FMarked1 : FMarked2;
  // Marks belong to row numbers, not to names: they survive a refill, and added rows start
  // unmarked.
  marked.resize(rows.size(), false);
  grid->setRowCount(static_cast<int>(rows.size()));
  grid->setColumnCount(rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  QFont bold = grid->font();
  bold.setBold(true);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // The grid takes ownership of the item and deletes the one it replaces.
      auto* item = new QTableWidgetItem(rows[r][c]);
      const bool header = r == 0 || c == 0;
      if (header) item->setFont(bold);
      item->setBackground(r == 0 || marked[r] ? QColor(192, 192, 192) : QColor(Qt::white));
      // A minus sign anywhere in a value makes it dark red; the heading row and the name column
      // stay black.
      item->setForeground(!header && rows[r][c].contains('-') ? QColor(128, 0, 0) : QColor(Qt::black));
      grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
}

void TDebugMLFitter::ToggleRowMark(QTableWidget* grid, int row) {
  std::vector<bool>& marked = grid == FStringGrid1 ? FMarked1 : FMarked2;
  // Row 0 holds the headings and cannot be marked.
  if (row <= 0 || row >= static_cast<int>(marked.size())) return;
  marked[static_cast<size_t>(row)] = !marked[static_cast<size_t>(row)];
  for (int c = 0; c < grid->columnCount(); ++c)
    if (QTableWidgetItem* item = grid->item(row, c))
      item->setBackground(marked[static_cast<size_t>(row)] ? QColor(192, 192, 192) : QColor(Qt::white));
}

QString TDebugMLFitter::StatusPanel(int i) const { return i >= 0 && i < 3 ? FStatus[i]->text() : QString(); }

void TDebugMLFitter::showEvent(QShowEvent* event) {
  // Visibility is mirrored in an atomic because PassCoeffMatrix asks for it from the fitter's
  // thread, where widget calls are not allowed.
  FVisible.store(true);
  QWidget::showEvent(event);
}

void TDebugMLFitter::hideEvent(QHideEvent* event) {
  FVisible.store(false);
  // Closing the window lets a waiting fitter go on instead of leaving it asleep without buttons.
  // It is no stop: the next checked breakpoint shows the window again.
  ContinueExec(0);
  QWidget::hideEvent(event);
}

bool TDebugMLFitter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FImage1 && event->type() == QEvent::Paint) {
    PaintMatrix(FImage1);
    // Returning true ends the event here, so the surface's own paint handling does not run
    // afterwards.
    return true;
  }
  if (watched == FImgGradPlot && event->type() == QEvent::Paint) {
    PaintGradients(FImgGradPlot);
    return true;
  }
  if ((watched == FImage1 || watched == FImgGradPlot) && event->type() == QEvent::MouseMove) {
    const QPointF p = static_cast<QMouseEvent*>(event)->position();
    MouseOverMatrix(static_cast<int>(p.x()), static_cast<int>(p.y()));
  }
  if (watched == FImage1 && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const QPointF p = static_cast<QMouseEvent*>(event)->position();
    // Updates Fpx and Fpy for the clicked point. It locks FLock itself and must therefore run
    // before the lock below.
    MouseOverMatrix(static_cast<int>(p.x()), static_cast<int>(p.y()));
    std::lock_guard lock(FLock);
    // A click in the coefficient row, where Fpy equals FyDim, keeps the pair of parameters chosen
    // before.
    if (Fpx >= 0 && Fpx < FxDim && Fpy >= 0 && Fpy < FyDim) {
      FGradPx = Fpx;
      FGradPy = Fpy;
      // This only schedules the repaint; PaintGradients runs later and takes FLock then.
      FImgGradPlot->update();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TDebugMLFitter::MouseOverMatrix(int x, int y) {
  std::lock_guard lock(FLock);
  if (FxDim <= 0 || FImage1->width() <= 0 || FImage1->height() <= 0) return;
  // Pixel to column: in a map 300 wide with 4 columns, x = 150 gives 150 / 300 * 4 = 2. At x = 300
  // the result 4 is limited to the last column, 3.
  Fpx = std::min(static_cast<int32_t>(static_cast<double>(x) / FImage1->width() * FxDim), FxDim - 1);
  // One row more than FyDim, for the coefficients: with FyDim 4 and a height of 250, y = 225 gives
  // 4.5 and so row 4, the coefficient row.
  Fpy = static_cast<int32_t>(static_cast<double>(y) / FImage1->height() * (FyDim + 1));
  // Until a breakpoint has delivered parameter names, the bare index is shown.
  auto name = [this](int32_t k) {
    return k >= 0 && k < static_cast<int32_t>(FParamDisplay.size())
               ? QString::fromStdString(FParamDisplay[static_cast<size_t>(k)].ParName)
               : QString::number(k);
  };
  if (Fpx < 0 || Fpy < 0) return;
  FStatus[0]->setText(name(Fpx));
  if (Fpy < FyDim) {
    FStatus[1]->setText(name(Fpy));
    FStatus[2]->setText(FloatText(FDispMatrix[static_cast<size_t>(Fpx)][static_cast<size_t>(Fpy)]));
  } else {
    FStatus[1]->setText("Right Sd.");
    FStatus[2]->setText(FloatText(FParCoeff[static_cast<size_t>(Fpx)]));
  }
}

void TDebugMLFitter::PaintMatrix(QWidget* target) {
  QPainter p(target);
  p.fillRect(target->rect(), Qt::black);
  std::lock_guard lock(FLock);
  if (FxDim <= 0 || FyDim <= 0) return;
  const double w = static_cast<double>(target->width()) / FxDim;
  const double h = static_cast<double>(target->height()) / (FyDim + 1);
  auto colour = [](double value, double maxAbs) {
    // The largest size gets full brightness: -0.5 with a maximum of 2 gives 63.75, rounded to blue
    // 64. A maximum of 0 gives level 0 and avoids the division.
    const int level = maxAbs > 0 ? static_cast<int>(std::lround(std::fabs(value) * 255 / maxAbs)) : 0;
    return value >= 0 ? QColor(std::clamp(level, 0, 255), 0, 0) : QColor(0, 0, std::clamp(level, 0, 255));
  };
  // The size is the difference of rounded edges, so neighbouring cells meet without gaps or
  // overlap: 3 columns on 100 pixels have edges 0, 33, 67, 100.
  auto cell = [&](int i, int j) {
    return QRect(static_cast<int>(std::lround(i * w)), static_cast<int>(std::lround(j * h)),
                 static_cast<int>(std::lround((i + 1) * w)) - static_cast<int>(std::lround(i * w)),
                 static_cast<int>(std::lround((j + 1) * h)) - static_cast<int>(std::lround(j * h)));
  };
  for (int i = 0; i < FxDim; ++i)
    for (int j = 0; j < FyDim; ++j) {
      const double entry = FDispMatrix[static_cast<size_t>(i)][static_cast<size_t>(j)];
      // Dark green sets an entry that is practically zero apart from a small one, which would be
      // nearly black.
      const QColor c = std::fabs(entry) < 1e-30 ? QColor(0, 64, 0) : colour(entry, FMaxAbs);
      const QRect r = cell(i, j);
      p.fillRect(r, c);
      if (i == j) {
        p.setPen(Qt::gray);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
      }
    }
  // The parameter coefficients in the last row, under a white line.
  for (int i = 0; i < FxDim; ++i) p.fillRect(cell(i, FyDim), colour(FParCoeff[static_cast<size_t>(i)], FMaxAbsPar));
  p.setPen(Qt::white);
  const int y = static_cast<int>(std::lround(FyDim * h));
  p.drawLine(0, y, target->width(), y);
}

void TDebugMLFitter::PaintGradients(QWidget* target) {
  QPainter p(target);
  p.fillRect(target->rect(), Qt::black);
  std::lock_guard lock(FLock);
  // Both indices are -1 until the first click, and a later fit may pass fewer gradient rows than
  // the pair chosen earlier.
  if (FGradPx < 0 || FGradPy < 0 || static_cast<size_t>(std::max(FGradPx, FGradPy)) >= FGradResids.size()) return;
  const std::vector<double>& a = FGradResids[static_cast<size_t>(FGradPx)];
  const std::vector<double>& b = FGradResids[static_cast<size_t>(FGradPy)];
  const size_t n = std::min(a.size(), b.size());
  // The horizontal scale divides by n - 1, so a single point cannot be drawn.
  if (n < 2) return;
  const int width = target->width();
  const int height = target->height();
  auto x = [&](size_t k) { return static_cast<int>(std::lround(static_cast<double>(k) / (n - 1) * width)); };
  // Red marks the points where both gradients are non-zero, that is, where the two parameters act
  // together.
  for (size_t k = 0; k < n; ++k)
    if (a[k] != 0 && b[k] != 0) p.fillRect(QRect(QPoint(x(k), 0), QPoint(x(k + 1) + 1, height)), Qt::red);
  p.setPen(Qt::white);
  for (const std::vector<double>* row : {&a, &b}) {
    // Each curve is scaled by its own maximum, so the heights of the two cannot be compared. The
    // maximum lands at the top edge, 0 in the middle and its negative at the bottom.
    double largest = 0;
    for (size_t k = 0; k < n; ++k) largest = std::max(largest, std::fabs((*row)[k]));
    // A row of zeros becomes a flat line in the middle instead of a division by zero.
    if (largest == 0) largest = 1;
    QPolygon line;
    for (size_t k = 0; k < n; ++k)
      line << QPoint(x(k), static_cast<int>(std::lround((0.5 - (*row)[k] / largest / 2) * height)));
    p.drawPolyline(line);
  }
}

namespace {
TDebugMLFitter*& DebugSlot() {
  static TDebugMLFitter* window = nullptr;
  return window;
}
}  // namespace

TDebugMLFitter& DebugMLFitter() {
  // The window has no parent to delete it, so FreeDebugMLFitter must. The first call has to come
  // from the GUI thread, where widgets are made.
  if (DebugSlot() == nullptr) DebugSlot() = new TDebugMLFitter();
  return *DebugSlot();
}

void FreeDebugMLFitter() {
  // Deleting a null pointer does nothing, so this also works if the window was never made.
  // Otherwise the destructor first releases a waiting fitter.
  delete DebugSlot();
  DebugSlot() = nullptr;
}

}  // namespace vsk
