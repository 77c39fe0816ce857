/*
 * Specialises the burst histogram window for anisotropy, with A as the parallel and B as the
 * perpendicular intensity throughout. It supplies the labels, three correction factors and the
 * formulas that turn an intensity pair into an anisotropy. Each factor exists three times: in its
 * edit, as the value Corrected uses, and as the loaded value to which the edit can be set back.
 * LoadByVMR fills all three from a result, and SaveData writes the used and the loaded values into
 * a new offline result.
 */
#include "analysis/gui/BurstAnisoAnalysisWin.h"

#include <QCheckBox>

#include "data/VMRBurstAnisoResult.h"
#include "data/VMRCatalog.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

namespace {

// Handed to the base constructor before any member of the window exists, so it depends on nothing
// but constants.
TBurstHistoKind AnisoKind() {
  TBurstHistoKind k;
  k.ClassName = "TBurstAnisoAnalysisWin";
  k.XTitle = "Anisotropy";
  k.DefaultMin = -0.7;
  k.Smoothing = 2.5;
  k.CorrectionCaption = "Correction Factors";
  k.RangeCaption = "Anisotropy";
  k.BkgrLabelA = "I_Para Bkgr.:";
  k.BkgrLabelB = "I_Perp Bkgr.:";
  k.MinPhotHint = "Min #Counts: Minimum number of counts per burst|BURSTANISO_MIN_PHOT";
  k.ThresholdHint =
      "Burst threshold: Minimum number of counts per second as burst criterion|BURSTFRET_BurstThres";
  k.BkgrHintA =
      "Background signal: Intensity arising from the background signal in the parallel "
      "channel|BURSTANISO_BG_INT";
  k.BkgrHintB =
      "Background signal: Intensity arising from the background signal in the perpendicular "
      "channel|BURSTANISO_BG_INT";
  k.RangeHelpKey = "BURSTANISO_X_Axis";
  k.ButtonsHelpKey = "BURSTANISO_Buttons";
  return k;
}

}  // namespace

void RegisterBurstAnisoAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TBurstAnisoAnalysisWin>("TBurstAnisoAnalysisWin"));
}

TBurstAnisoAnalysisWin::TBurstAnisoAnalysisWin(QWidget* Owner) : TBurstHistoAnalysisWin(Owner, AnisoKind()) {
  setWindowTitle("Burst-Anisotropy Analysis");
  FGFactorFPEdit = AddFactorEdit(
      "G Factor:",
      "Relative detection efficiencies of the two polarization channels.|BURSTANISO_Correction_Factors");
  FL1FPEdit = AddFactorEdit("L1:", "High-NA correction factor 1.|BURSTANISO_Correction_Factors");
  FL2FPEdit = AddFactorEdit("L2:", "High-NA correction factor 2.|BURSTANISO_Correction_Factors");
  PutDefaultFactors();
}

bool TBurstAnisoAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && (VMR->InheritsFrom(TVMROnlineBurstAnisoResult::StaticClass()) ||
                 VMR->InheritsFrom(TVMROfflineBurstAnisoResult::StaticClass()));
}

// With A = 300, B = 100, G = 1.2 and L1 = L2 = 0, perp is 120 and the result is 180 / 540 = 0.333.
// L1 = 0.1 lowers the denominator to 504 and gives 0.357.
double TBurstAnisoAnalysisWin::Corrected(double A, double B) const {
  const double perp = FGFactor * B;
  const double denominator = (1 - 3 * FL2) * A + (2 - 3 * FL1) * perp;
  return denominator == 0 ? -1.0 : (A - perp) / denominator;
}

double TBurstAnisoAnalysisWin::Raw(double A, double B) const {
  const double denominator = A + 2 * B;
  // Intensities that are not negative give values from -0.5 to 1, so the -1 for an empty burst
  // cannot be mistaken for a real one. A = 300 and B = 100 give 0.4.
  return denominator == 0 ? -1.0 : (A - B) / denominator;
}

// Corrected reads the members and not the edits, so a typed factor has no effect on it until this
// has run.
void TBurstAnisoAnalysisWin::ReadFactorEdits() {
  FGFactor = FGFactorFPEdit->Value();
  FL1 = FL1FPEdit->Value();
  FL2 = FL2FPEdit->Value();
}

TVMRPixelatedValue* TBurstAnisoAnalysisWin::NewValueObject(TVMRCatalog& Catalog) const {
  return Catalog.NewObject<TVMRBurstAnisoIntensityValue>();
}

void TBurstAnisoAnalysisWin::PutLoadedFactors() {
  FGFactorFPEdit->SetValue(FGFactorLoaded);
  FL1FPEdit->SetValue(FL1Loaded);
  FL2FPEdit->SetValue(FL2Loaded);
}

// With these factors Corrected gives the same value as Raw, since the denominator becomes A + 2B.
void TBurstAnisoAnalysisWin::PutDefaultFactors() {
  FGFactorFPEdit->SetValue(1);
  FL1FPEdit->SetValue(0);
  FL2FPEdit->SetValue(0);
}

bool TBurstAnisoAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  SetAnalysedObject(Analyse);
  if (!CanHandleThisType(Analyse)) {
    AnaLogInfo("Loading burst anisotropy analysis failed: Analyse is of wrong type.");
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  // The cast is unchecked and relies on the type test above.
  auto* r = static_cast<TVMRBurstAnisoResult*>(Analyse);
  if (!BeginLoad(r, {r->BurstAnisoIPara(), r->BurstAnisoIPerp(), r->BurstAnisoBurstLengths(),
                     r->BurstAnisoBurstStartTimes(), r->BurstAnisoBurstEndTimes()}))
    return false;
  FGFactor = FGFactorLoaded = r->GetCorrFactorDouble(0);
  FL1 = FL1Loaded = r->GetCorrFactorDouble(1);
  FL2 = FL2Loaded = r->GetCorrFactorDouble(2);
  // Must come before the offline branch replaces the loaded values with the backups. A result
  // saved with G = 1.2 and a backup of 1.0 thus opens showing 1.2, and a later PutLoadedFactors
  // brings back 1.0.
  PutLoadedFactors();
  SetLoadedSettings(r->GlobalResolutionDouble(), r->MinNumPhotonsDouble(), r->ThresholdDouble(),
                    r->GetBkgrDouble(0), r->GetBkgrDouble(1));
  if (r->InheritsFrom(TVMROfflineBurstAnisoResult::StaticClass())) {
    auto* o = static_cast<TVMROfflineBurstAnisoResult*>(r);
    FGFactorLoaded = o->BackupGFactor();
    FL1Loaded = o->BackupL1();
    FL2Loaded = o->BackupL2();
    SetOfflineState(o, o->MinR(), o->MaxR(), o->NumBinsR(), o->ShowCorrData(), o->ShowRawData(),
                    o->WeightingIdx(), o->BackupMinNumPh(), o->BackupThreshold(), o->BackupIParaBkgr(),
                    o->BackupIPerpBkgr());
  }
  FinishLoad("Burst-Anisotropy Analysis", "Loaded burst anisotropy analysis.");
  return true;
}

void TBurstAnisoAnalysisWin::SaveData(const std::string& SaveName) {
  if (!FCatalog || !FAnalysis) return;
  auto* r = FCatalog->NewObject<TVMROfflineBurstAnisoResult>();
  r->SetName(SaveName);
  const auto value = [](TVMRPixelatedValue* v) { return static_cast<TVMRBurstAnisoIntensityValue*>(v); };
  r->SetBurstAnisoIPara(value(FIA));
  r->SetBurstAnisoIPerp(value(FIB));
  r->SetBurstAnisoBurstLengths(value(FBurstLengths));
  // The start and end times are optional, unlike the three values above.
  if (FBurstStartTimes) r->SetBurstAnisoBurstStartTimes(value(FBurstStartTimes));
  if (FBurstEndTimes) r->SetBurstAnisoBurstEndTimes(value(FBurstEndTimes));
  r->SetBkgrDouble(0, FIABkgr);
  r->SetBkgrDouble(1, FIBBkgr);
  // The indices 0, 1 and 2 for G, L1 and L2 must match those LoadByVMR reads.
  r->SetCorrFactorDouble(0, FGFactor);
  r->SetCorrFactorDouble(1, FL1);
  r->SetCorrFactorDouble(2, FL2);
  r->SetGlobalResolutionDouble(FGlobalResolution);
  r->SetThresholdDouble(FThreshold);
  r->SetMinNumPhotonsDouble(FMinNumPhotons);
  r->SetMinR(FMin);
  r->SetMaxR(FMax);
  r->SetNumBinsR(FNumBins);
  r->SetShowCorrData(CorrDataCheckBox()->isChecked());
  r->SetShowRawData(RawDataCheckBox()->isChecked());
  r->SetWeightingIdx(WeightingIdx());
  // Stores the loaded factors and not the current ones. As loading an offline result takes them
  // from its backups, the first values survive any number of saves: G = 1.0 changed to 1.2, saved,
  // reopened and saved with 1.3 still has the backup 1.0.
  r->SetBackupGFactor(FGFactorLoaded);
  r->SetBackupL1(FL1Loaded);
  r->SetBackupL2(FL2Loaded);
  r->SetBackupMinNumPh(FMinNumPhotonsLoaded);
  r->SetBackupThreshold(FThresholdLoaded);
  r->SetBackupIParaBkgr(FIABkgrLoaded);
  r->SetBackupIPerpBkgr(FIBBkgrLoaded);
  FinishSave(r, "Saved new burst anisotropy analysis.");
}

}  // namespace vsk
