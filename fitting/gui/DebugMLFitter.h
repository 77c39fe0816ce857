#pragma once
// A developer's window that watches the processor fitter while it iterates: the fitter stops at
// named breakpoints and waits there, its current and best values, named watches, its error log,
// its coefficient matrix as a colour map and the gradient residuals of any two parameters are
// shown, and the user lets it continue, stops the fit, or stops it on the current values.
//
// The fitter calls in from its own thread; every control is touched on the GUI thread only,
// through queued calls. A waiting fitter sleeps on a condition the window releases.

#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vsk {

class TMLFitter;

class TDebugMLFitter : public QWidget {
  Q_OBJECT

 public:
  explicit TDebugMLFitter(QWidget* parent = nullptr);
  ~TDebugMLFitter() override;

  // --- the fitter's side (any thread) ---
  void DeclareBreakpoint(const std::string& ident);
  // Returns when the user has answered, or at once for an unchecked breakpoint and after a stop.
  void SetBreakpoint(TMLFitter& fitter, const std::string& ident);
  void PassCoeffMatrix(const std::vector<std::vector<double>>& coeffMatrix, const std::vector<double>& parCoeff,
                       const std::vector<std::vector<double>>& gradResids);
  void SetWatch(const std::string& name, double value);
  // 0 continue, -1 stop; above 0 while the fitter waits.
  int32_t GetDisplayActive() const { return FDisplayActive.load(); }
  void SetDisplayActive(int32_t value) { FDisplayActive.exchange(value); }
  int32_t GetBypassDisplay() const { return FBypassDisplay.load(); }
  void SetBypassDisplay(int32_t value) { FBypassDisplay.exchange(value); }

  // --- the window's side (GUI thread) ---
  void ContinueExec(int32_t continueCode);
  void InterruptExec();
  void UpdateDisplay();

  QListWidget* CheckListBox1() const { return FCheckListBox1; }
  QTableWidget* StringGrid1() const { return FStringGrid1; }
  QTableWidget* StringGrid2() const { return FStringGrid2; }
  QPlainTextEdit* Memo1() const { return FMemo1; }
  QWidget* Panel1() const { return FPanel1; }
  QWidget* Image1() const { return FImage1; }
  QWidget* ImgGradPlot() const { return FImgGradPlot; }
  QPushButton* Button(int i) const { return FButtons[i]; }
  QString StatusPanel(int i) const;
  const std::vector<std::vector<double>>& DispMatrix() const { return FDispMatrix; }
  const std::string& CurrentBreakpointIdent() const { return FCurrentBreakpointIdent; }

  // The value text of a grid cell: blanks in front so that a number without "." is at least
  // 7 characters long and the "." of the others stands at position 8 or later.
  static QString PadValue(const QString& text);

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TParamDisplay {
    std::string ParName;
    double* ParValue = nullptr;
    double* OldParValue = nullptr;
    double OrderOfMagnitude = 1;
  };
  struct TDebugWatch {
    std::string WatchName;
    double WatchValue = 0;
  };
  struct TBreakpoint {
    std::string Ident;
    bool Checked = true;
  };

  void SyncBreakpointList();
  void PaintMatrix(QWidget* target);
  void PaintGradients(QWidget* target);
  void MouseOverMatrix(int x, int y);
  void FillGrid(QTableWidget* grid, const std::vector<std::vector<QString>>& rows);
  void ToggleRowMark(QTableWidget* grid, int row);
  void SetActive(bool active);

  QWidget* FImage1 = nullptr;
  QWidget* FImgGradPlot = nullptr;
  QTableWidget* FStringGrid1 = nullptr;
  QTableWidget* FStringGrid2 = nullptr;
  QWidget* FPanel1 = nullptr;
  QListWidget* FCheckListBox1 = nullptr;
  QPushButton* FButtons[3] = {};
  QPlainTextEdit* FMemo1 = nullptr;
  QLabel* FStatus[3] = {};

  // Guards the breakpoints, the parameters, the matrices and the wait.
  mutable std::mutex FLock;
  std::condition_variable FReleased;
  int32_t FWaiting = 0;  // fitters inside SetBreakpoint
  std::vector<TBreakpoint> FBreakpoints;
  std::vector<std::vector<double>> FCoeffMatrix;
  std::vector<std::vector<double>> FDispMatrix;
  std::vector<std::vector<double>> FGradResids;
  std::vector<double> FParCoeff;
  int32_t FxDim = 0;
  int32_t FyDim = 0;
  double FMaxAbs = 0;
  double FMaxAbsPar = 0;
  TMLFitter* FMLFitter = nullptr;
  std::atomic<int32_t> FDisplayActive{0};
  std::atomic<int32_t> FBypassDisplay{0};
  std::atomic<bool> FVisible{false};
  std::string FCurrentBreakpointIdent;
  std::string FErrorLog;
  std::vector<TParamDisplay> FParamDisplay;
  int32_t Fpx = -1;
  int32_t Fpy = -1;
  int32_t FGradPx = -1;  // the matrix cell whose gradient rows are plotted
  int32_t FGradPy = -1;
  std::vector<bool> FMarked1, FMarked2;

  std::mutex FDebugWatchLock;
  std::vector<TDebugWatch> FDebugWatches;
};

// The one window of the run ("Debug MLFitter"); made on first use, freed at shutdown.
TDebugMLFitter& DebugMLFitter();
void FreeDebugMLFitter();

}  // namespace vsk
