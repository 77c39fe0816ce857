/*
 * Joins the lifetime window to the calibration layer with two adapters and a set of factory hooks.
 * One adapter forwards values to the reassignment window, narrowing double points to float on the
 * way in and widening them on the way out, and passes button presses back through callbacks. The
 * other wraps the correlation thread, which the caller starts, polls and waits for. The hooks must
 * be installed before the lifetime window asks for a dialog, a run or default vectors; the
 * adapters they make belong to the caller.
 */
#include "calibration/gui/FLIMReassignment.h"

#include <QPushButton>

#include "calibration/ISMDefaultReassignment.h"
#include "calibration/ImgCorr.h"

namespace vsk {

namespace {

// The detector array's correlation thread behind the window's run.
class TISMRAVecThreadRun : public IISMRAVecRun {
 public:
  // Correlated may be shorter than the channel count: channels beyond its end are set to false, so
  // with 23 channels and 20 flags the last three are off.
  TISMRAVecThreadRun(const TInt643DMatrix& Cube, int32_t Centre, const std::vector<bool>& Correlated)
      : FRun(Cube, icISM, Centre) {
    for (int32_t c = 0; c < FRun.ChannelCount(); ++c)
      FRun.SetChanisCorr(c, static_cast<size_t>(c) < Correlated.size() && Correlated[static_cast<size_t>(c)]);
  }
  void Start() override { FRun.Start(); }
  bool Finished() const override { return FRun.Finished(); }
  int32_t Progress() const override { return FRun.Progress(); }
  void Terminate() override { FRun.Terminate(); }
  void WaitFor() override { FRun.WaitFor(); }
  bool Failed() const override { return FRun.Failed(); }
  std::string ErrorText() const override { return FRun.ErrorText(); }
  TDoublePoint GetRAVec(int32_t Element) const override { return FRun.GetRAVec(Element); }
  TDoublePoint GetBaryRAVec(int32_t Element) const override { return FRun.GetBaryRAVec(Element); }

 private:
  TISMRAVec FRun;
};

}  // namespace

// The window belongs to Owner while FWin is a QPointer, which turns null when the window is
// deleted; that is why the methods below test it. The callbacks look at OnRecalculate and the
// others at the press, so these can be set later, and an empty one does nothing.
TReassignmentWinInput::TReassignmentWinInput(QWidget* Owner) : FWin(new TReassignmentInputWin(Owner)) {
  FWin->setWindowFlag(Qt::Window);
  FWin->SetRecalc([this](TReassignmentInputWin*) {
    if (OnRecalculate) OnRecalculate();
  });
  FWin->SetApply([this](TReassignmentInputWin*) {
    if (OnApply) OnApply();
  });
  FWin->SetOnLoadFacDef([this](TReassignmentInputWin*) {
    if (OnLoadFactoryDefault) OnLoadFactoryDefault();
  });
  FWin->SetSaveRA([this](TReassignmentInputWin*) {
    if (OnSaveUserDefault) OnSaveUserDefault();
  });
  FWin->SetRevertRA([this](TReassignmentInputWin*) {
    if (OnRevert) OnRevert();
  });
}

// Gives 0, 0 once the window is gone, which a caller can't tell from a real zero vector.
TDoublePoint TReassignmentWinInput::GridFitValue(int32_t Entry) const {
  const TPointF v = FWin ? FWin->GetRAGridFitVal(Entry) : TPointF{};
  return {v.X, v.Y};
}

void TReassignmentWinInput::SetGridFitValue(int32_t Entry, TDoublePoint Value) {
  if (FWin) FWin->SetRAGridFitVal(Entry, {static_cast<float>(Value.X), static_cast<float>(Value.Y)});
}

void TReassignmentWinInput::SetCorrelationValue(int32_t Entry, TDoublePoint Value) {
  if (FWin) FWin->SetRACorrVal(Entry, {static_cast<float>(Value.X), static_cast<float>(Value.Y)});
}

void TReassignmentWinInput::UpdateEntries(int32_t FirstTCSPCChannel) {
  if (FWin) FWin->UpdateEntries(FirstTCSPCChannel);
}

void TReassignmentWinInput::SetInputEnabled(bool Enabled) {
  if (FWin) FWin->setEnabled(Enabled);
}

void TReassignmentWinInput::CloseInput() {
  if (FWin) FWin->close();
}

void TReassignmentWinInput::SetResolution(double Nanometres) {
  if (FWin) FWin->SetResolution(Nanometres);
}

void TReassignmentWinInput::SetHotPixels(const std::bitset<kISMDetectorCount>& Hot) {
  if (FWin) FWin->SetHotPixels(Hot);
}

// The button is shown explicitly before the window. Raising and activating matter when the window
// is already open behind another one, where show alone changes nothing.
void TReassignmentWinInput::ShowInput() {
  if (!FWin) return;
  FWin->RecalcButton()->show();
  FWin->show();
  FWin->raise();
  FWin->activateWindow();
}

void InstallFLIMReassignment() {
  TFLIMAnalysisWin::ReassignmentDialog() = [](QWidget* Owner) -> std::unique_ptr<IReassignmentInput> {
    return std::make_unique<TReassignmentWinInput>(Owner);
  };
  TFLIMAnalysisWin::ISMRAVecRun() = [](const TInt643DMatrix& Cube, int32_t Centre,
                                       const std::vector<bool>& Correlated) -> std::unique_ptr<IISMRAVecRun> {
    return std::make_unique<TISMRAVecThreadRun>(Cube, Centre, Correlated);
  };
  // The default vectors: from the store of the data folder.
  TFLIMAnalysisWin::ISMDefaultVectors() = [](const std::string& Objective, const std::string& Lens,
                                             const std::string& Polarisation, int32_t Scanner, bool Factory,
                                             std::vector<TDoublePoint>& Vectors) {
    TReassignmentVector v{};
    // The store is asked with !Factory, the opposite sense of this hook's parameter. When it has
    // no vector the hook returns false and leaves Vectors as the caller passed it.
    if (!GetISMReassignmentVector(Objective, Lens, Polarisation, Scanner, !Factory, v)) return false;
    Vectors.clear();
    for (const TPointF& p : v) Vectors.push_back({p.X, p.Y});
    return true;
  };
  TFLIMAnalysisWin::ISMSaveDefaultVectors() = [](const std::string& Objective, const std::string& Lens,
                                                 const std::string& Polarisation, int32_t Scanner,
                                                 const TReassignmentVector& Vectors) {
    return SetISMReassignmentVector(Objective, Lens, Polarisation, Scanner, Vectors);
  };
}

}  // namespace vsk
