/*
 * Supplies the one-dimensional FRET part of a burst histogram window whose base class does the
 * shared work. It gives the base the captions and start values, the formulas for the corrected and
 * the raw efficiency, and two more edits for alpha and gamma. Each factor exists twice, as the
 * value in use and as the loaded value that can be put back. Loading fills both from a stored
 * result, and saving writes both into a new offline result, so a saved analysis can still return
 * to its starting values.
 */
#include "analysis/gui/OneDimBurstFRETAnalysisWin.h"

#include <QCheckBox>

#include <limits>

#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TBurstHistoKind OneDimKind() {
  TBurstHistoKind k;
  k.ClassName = "TOneDimBurstFRETAnalysisWin";
  k.XTitle = "FRET Efficiency";
  // The axis starts below zero because the leakage correction can make an efficiency negative:
  // with alpha 0.1 and gamma 1, A = 2 and B = 50 give -3 / 47, about -0.06.
  k.DefaultMin = -0.2;
  k.Smoothing = 0;
  k.CorrectionCaption = "Correction";
  k.RangeCaption = "FRET Efficiency";
  k.BkgrLabelA = "IAD Bkgr.:";
  k.BkgrLabelB = "IDD Bkgr.:";
  k.InnerGroups = true;
  k.MinPhotHint = "Min #Counts: Minimum number of counts per burst|FRET_MIN_PHOT_1D";
  k.ThresholdHint = "Burst threshold: Minimum number of counts per second as burst criterion|BURST_IntThres";
  k.BkgrHintA =
      "Background signal: Intensity arising from the background signal in the AD channel|FRET_BG_INT_1D";
  k.BkgrHintB =
      "Background signal: Intensity arising from the background signal in the DD channel|FRET_BG_INT_1D";
  k.RangeHelpKey = "BURSTFRET_EffScaling";
  k.ButtonsHelpKey = "BURSTFRET_Buttons_1D";
  return k;
}

}  // namespace

void RegisterOneDimBurstFRETAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TOneDimBurstFRETAnalysisWin>("TOneDimBurstFRETAnalysisWin"));
}

// The edits are added after the base constructor has run, and virtual calls made in that
// constructor wouldn't reach this class. The defaults are therefore put in here, once both edits
// exist.
TOneDimBurstFRETAnalysisWin::TOneDimBurstFRETAnalysisWin(QWidget* Owner)
    : TBurstHistoAnalysisWin(Owner, OneDimKind()) {
  setWindowTitle("smFRET Analysis");
  FAlphaFPEdit = AddFactorEdit("Alpha:", "Alpha: Leakage correction factor|FRET_E");
  FGammaFPEdit =
      AddFactorEdit("Gamma:", "Gamma: Normalization of quantum yield and detector efficiency|FRET_E");
  PutDefaultFactors();
}

bool TOneDimBurstFRETAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && (VMR->InheritsFrom(TVMROnline1DBurstFRETResult::StaticClass()) ||
                 VMR->InheritsFrom(TVMROffline1DBurstFRETResult::StaticClass()));
}

// With alpha 0.1, gamma 0.8, A = 30 and B = 20, the leakage takes 2 from A, leaving 28; the result
// is 28 / (28 + 16), about 0.64, where Raw gives 0.6.
double TOneDimBurstFRETAnalysisWin::Corrected(double A, double B) const {
  const double acceptor = A - FAlpha * B;
  const double denominator = acceptor + FGamma * B;
  return denominator == 0 ? kNaN : acceptor / denominator;
}

double TOneDimBurstFRETAnalysisWin::Raw(double A, double B) const {
  const double denominator = A + B;
  return denominator == 0 ? kNaN : A / denominator;
}

// Takes the edits over into the values that Corrected uses. The loaded values stay untouched, so
// PutLoadedFactors can still restore them.
void TOneDimBurstFRETAnalysisWin::ReadFactorEdits() {
  FAlpha = FAlphaFPEdit->Value();
  FGamma = FGammaFPEdit->Value();
}

// The type matters: SaveData casts the window's value objects to it without a check.
TVMRPixelatedValue* TOneDimBurstFRETAnalysisWin::NewValueObject(TVMRCatalog& Catalog) const {
  return Catalog.NewObject<TVMRBurstFRETIntensityValue>();
}

// An absent channel is given as -1, so the list has two entries in any case and the donor stays
// first.
std::vector<int32_t> TOneDimBurstFRETAnalysisWin::TimeTraceChannels() const {
  return {FIB ? static_cast<int32_t>(FIB->AnalysisChannel()) : -1,
          FIA ? static_cast<int32_t>(FIA->AnalysisChannel()) : -1};
}

// Writes only the edits; FAlpha and FGamma follow when ReadFactorEdits runs.
void TOneDimBurstFRETAnalysisWin::PutLoadedFactors() {
  FAlphaFPEdit->SetValue(FAlphaLoaded);
  FGammaFPEdit->SetValue(FGammaLoaded);
}

void TOneDimBurstFRETAnalysisWin::PutDefaultFactors() {
  FAlphaFPEdit->SetValue(0);
  FGammaFPEdit->SetValue(1);
}

bool TOneDimBurstFRETAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  SetAnalysedObject(Analyse);
  // Refuses null as well as foreign types, which makes the static cast below valid. The object has
  // already been set as the analysed one by then.
  if (!CanHandleThisType(Analyse)) {
    AnaLogInfo("Loading 1D burst FRET analysis failed: Analyse is of wrong type.");
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  auto* r = static_cast<TVMRBurstFRETResult*>(Analyse);
  if (!BeginLoad(r, {r->BurstFRETIAemDex(), r->BurstFRETIDemDex(), r->BurstFRETBurstLengths(),
                     r->BurstFRETBurstStartTimes(), r->BurstFRETBurstEndTimes()}))
    return false;
  // Factor 0 is alpha and factor 2 is gamma; SaveData uses the same indices, and likewise
  // background 1 for the acceptor and 2 for the donor.
  FAlpha = FAlphaLoaded = r->GetCorrFactorDouble(0);
  FGamma = FGammaLoaded = r->GetCorrFactorDouble(2);
  PutLoadedFactors();
  SetLoadedSettings(r->GlobalResolutionDouble(), r->MinNumPhotonsDouble(), r->ThresholdDouble(),
                    r->GetBkgrDouble(1), r->GetBkgrDouble(2));
  if (r->InheritsFrom(TVMROffline1DBurstFRETResult::StaticClass())) {
    auto* o = static_cast<TVMROffline1DBurstFRETResult*>(r);
    // An offline result holds both the factors last used and those it started from. The edits were
    // filled before this point and keep the former; from here on the loaded values are the latter.
    // A result saved with alpha 0.08 and backup 0.05 shows 0.08 and can be put back to 0.05.
    FAlphaLoaded = o->BackupAlpha();
    FGammaLoaded = o->BackupGamma();
    SetOfflineState(o, o->MinE(), o->MaxE(), o->NumBinsE(), o->ShowCorrData(), o->ShowRawData(),
                    o->WeightingIdx(), o->BackupMinNumPh(), o->BackupThreshold(), o->BackupIAemDexBkgr(),
                    o->BackupIDemDexBkgr());
  }
  FinishLoad("smFRET Analysis", "Loaded 1D burst FRET analysis.");
  return true;
}

void TOneDimBurstFRETAnalysisWin::SaveData(const std::string& SaveName) {
  // Without a catalog or a loaded analysis nothing is created, and the caller gets no sign of it.
  if (!FCatalog || !FAnalysis) return;
  auto* r = FCatalog->NewObject<TVMROffline1DBurstFRETResult>();
  r->SetName(SaveName);
  const auto value = [](TVMRPixelatedValue* v) { return static_cast<TVMRBurstFRETIntensityValue*>(v); };
  r->SetBurstFRETIAemDex(value(FIA));
  r->SetBurstFRETIDemDex(value(FIB));
  r->SetBurstFRETBurstLengths(value(FBurstLengths));
  // Start and end times are optional and are left unset in the new result if the window has none.
  if (FBurstStartTimes) r->SetBurstFRETBurstStartTimes(value(FBurstStartTimes));
  if (FBurstEndTimes) r->SetBurstFRETBurstEndTimes(value(FBurstEndTimes));
  r->SetBkgrDouble(1, FIABkgr);
  r->SetBkgrDouble(2, FIBBkgr);
  r->SetCorrFactorDouble(0, FAlpha);
  r->SetCorrFactorDouble(2, FGamma);
  r->SetGlobalResolutionDouble(FGlobalResolution);
  r->SetThresholdDouble(FThreshold);
  r->SetMinNumPhotonsDouble(FMinNumPhotons);
  r->SetMinE(FMin);
  r->SetMaxE(FMax);
  r->SetNumBinsE(FNumBins);
  r->SetShowCorrData(CorrDataCheckBox()->isChecked());
  r->SetShowRawData(RawDataCheckBox()->isChecked());
  r->SetWeightingIdx(WeightingIdx());
  // The loaded values are passed on rather than the ones in use, so saving an offline result again
  // keeps the backup of the first one.
  r->SetBackupAlpha(FAlphaLoaded);
  r->SetBackupGamma(FGammaLoaded);
  r->SetBackupMinNumPh(FMinNumPhotonsLoaded);
  r->SetBackupThreshold(FThresholdLoaded);
  r->SetBackupIAemDexBkgr(FIABkgrLoaded);
  r->SetBackupIDemDexBkgr(FIBBkgrLoaded);
  FinishSave(r, "Saved new 1D burst FRET analysis.");
}

}  // namespace vsk
