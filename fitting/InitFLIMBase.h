#pragma once
// The decay fitter: one TCSPC decay fitted at once with models of one up to six exponential
// components on the GPU. It prepares the decay (long ones smart-binned to at most 700 points)
// and the IRF, runs many start-lifetime sets ("shots") per model in one launch of the kernel
// "fitter", keeps each model's best shot, chooses the number of components by chi-square and
// estimates standard deviations by 150 resampled refits per model. The variants decide how the
// IRF is obtained. Nothing raises: failures are GPU log entries and a fitter left uncalculated.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FitBase.h"
#include "fitting/ModelDataExp.h"

namespace vsk {

// The records exchanged with the kernel fitter (struct_initsearch.cl declares the same); the
// decay's counts travel in TRawData.
#pragma pack(push, 1)
struct TFLIMFitControl {
  int32_t Maxiter = 0;      // iteration limit of the least squares
  int32_t HistLength = 0;   // GPU points
  int32_t IRFLength = 0;    // length of a prescribed IRF (tail fitter)
  int32_t IRFModel = 0;     // 0 a fixed curve per model, 1 modelled (fitted), 3 one fixed curve
  int32_t DoBootstrap = 0;  // 0 the search, > 0 resampled refits of this many shots per model
  int32_t DoFRET = 0;
  int32_t Donor = 0;    // component of the donor
  int32_t QuDonor = 0;  // component of the quenched donor
  int32_t Seed = 0;     // 0..9999, drawn by each fit from its data
  float Resolution = 0;
};
struct TFLIMDecayHandling {
  int32_t DecayBinning = 0;  // width of the point in unbinned bins
  int32_t DecayMask = 0;     // 1 fitted, 0 excluded
};
struct TFLIMParamHandling {
  int32_t Modelidx = 0;
  int32_t FittingMap = 0;  // the model's fitted parameters in ascending order, from its first record
  float LowerLimit = 0;
  float UpperLimit = 0;
};
#pragma pack(pop)
static_assert(sizeof(TFLIMFitControl) == 40);
static_assert(sizeof(TFLIMDecayHandling) == 8);
static_assert(sizeof(TFLIMParamHandling) == 16);
using TRawDataArrayTCSPC = std::vector<TRawData>;
using TFlimDecayHandlingArray = std::vector<TFLIMDecayHandling>;
using TFLIMParamHandlingArray = std::vector<TFLIMParamHandling>;

class TInitFLIMBase : public TFitBase {
 public:
  static constexpr int32_t kMaxExp = TModelDataExp::kMaxExp;
  static constexpr int32_t kMaxGPUPoints = 700;
  static constexpr int32_t kShortGPUPoints = 128;  // the live fit's program
  static constexpr int32_t kParamRecords = 18;     // parameter records per model
  static constexpr int32_t kBootstrapShots = 150;  // per model

  ~TInitFLIMBase() override;

  // The class name stored in the model identifiers ("<class>_<model name>").
  virtual const char* ClassName() const { return "TInitFLIMBase"; }
  // A fitter of the same class holding a copy of this one (without the GPU context).
  virtual std::unique_ptr<TInitFLIMBase> Copy() const = 0;

  void CreateModelData(int32_t numModels) override;
  void InitializeFitandModels() override;
  // The longest decay sent to the GPU unbinned, 0..700; longer ones are smart-binned to it.
  void SetMaxCurveLength(int32_t value) override;
  void Assign(const TFitBase* source) override;
  void EstimateInit() override;
  bool RunBootstrap() override;

  // The decay, with the width of every point in unbinned bins and its time axis: all three are
  // cut to the shortest. Every point is fitted but the last.
  void SetDecay(const std::vector<float>& decay, const std::vector<int32_t>& binning,
                const std::vector<float>& timeAxis);
  // The decay and mask as the GPU gets them; false when that is impossible.
  bool PrepareDecay();
  // A long decay compressed to the GPU's points by smart binning (or the caller's widths).
  void CalcBinnedDecayData();
  // The GPU mask of an unbinned mask.
  void CalcBinnedDecayMask(const std::vector<int32_t>& mask);
  // GPU widths given by the caller for a decay that is already short; refused with a warning
  // unless each width equals or doubles its predecessor from the fourth on.
  void SetSmartBinning(const std::vector<int32_t>& widths);

  // The IRF input of the kernel; here nothing to do.
  virtual bool PrepareIRF(std::vector<float>& irf, bool bootstrap);
  // The curves of the model with numExp components from its parameters, its residuals,
  // chi-square and score.
  virtual void CalcCurvesFromParameters(int32_t numExp);
  virtual void CalcIRFfromParameters(int32_t numExp);

  // The decay fit's own records, beside the general ones of the base.
  using TFitBase::FillDecayInput;
  using TFitBase::FillParamHandling;
  bool FillDecayInput(TRawDataArrayTCSPC& rawData, TFlimDecayHandlingArray& decayHandling);
  bool FillParamHandling(TFLIMParamHandlingArray& paramHandling);
  // Search: nine start lifetimes (unit bins) per shot and the model (1-based) of each shot.
  // Bootstrap: 20 values per model (its 18 parameters and two resampling seeds).
  bool FillStartValues(std::vector<float>& startValues, std::vector<int32_t>& modelIdx) override;
  // One launch of the kernel; the outputs are sized here.
  bool RunGPUFit(const TRawDataArrayTCSPC& rawData, const TFlimDecayHandlingArray& decayHandling,
                 const std::vector<float>& irf, const std::vector<float>& startValues,
                 const std::vector<int32_t>& modelIdx, const TFLIMParamHandlingArray& paramHandling,
                 int32_t histLength, int32_t numPar, std::vector<float>& chi2, std::vector<float>& fitPar,
                 std::vector<float>& amRel, std::vector<float>& avLT, std::vector<float>& intens);
  // The program of a run of histLength GPU points.
  static TProgEnum FitProgram(int32_t histLength);
  // The number of components of the first model with the strictly smallest chi-square among the
  // first three that have a result; 0 when none has.
  static int32_t SmallestChi2Model(const std::vector<float>& chi2, const std::vector<bool>& hasResult);
  // The caller's iteration limit: it caps the search of every fit (and the next launch).
  void SetMaxIter(int32_t value);
  // Without deviations a fit leaves out the resampled refits that give them (EstimateInit).
  void SetWithDeviations(bool value) { FWithDeviations = value; }

  // Model i (i + 1 components), null outside the list.
  TModelDataExp* GetModelData(int32_t i) const;
  // The models that fit the decay as well as the best one (their chi-square within a few of its
  // deviations of the best one's: the reduced chi-square of a decay of many photons is not 1 to
  // that precision), fewest components first.
  std::vector<const TModelDataExp*> FittingModels() const;
  // The model whose response (IRF) the pixel fits take: the first of FittingModels; null when no
  // model has a result. A model of fewer components that does not fit bends its response to make
  // up for what it lacks, and every pixel would inherit that.
  const TModelDataExp* ResponseModel() const;
  // The least background (counts per unbinned bin) of FittingModels, -1 without one: a model
  // short of a long lifetime that wraps round the period puts it into a background.
  double LeastFittingBackground() const;
  int32_t GetIRFPara() const;
  void CalcSelCounts();

  const TFLIMFitControl& FitControl() const { return FFitControl; }
  int32_t IRFModel() const { return FFitControl.IRFModel; }
  const std::vector<int32_t>& Binning() const { return FOrgBinning; }
  double Resolution() const { return FResolution; }
  bool IsSmartBinned() const { return FisSmartBinned; }
  // Cleared before a loaded fit prepares its decay, which sets it from the bin widths it finds.
  void SetIsSmartBinned(bool Value) { FisSmartBinned = Value; }
  const std::vector<float>& DecayBinned() const { return FDecBinned; }
  const std::vector<int32_t>& SmartBinning() const { return FSmartBinVec; }
  const std::vector<int32_t>& MaskBinned() const { return FMaskBinned; }
  int32_t NumIRFPara() const { return GetIRFPara(); }
  TFitModelData* GeneralFitParams() const { return FGeneralFitParams.get(); }
  int32_t SelectedModel() const { return FSelectedModel; }
  void SetSelectedModel(int32_t value);
  int32_t DoFRET() const { return FFitControl.DoFRET; }
  // FRET needs two components: the one-component model is not plotted.
  void SetDoFret(int32_t value);
  int32_t Donor() const { return FFitControl.Donor; }
  void SetDonor(int32_t value) { FFitControl.Donor = value; }
  int32_t QuDonor() const { return FFitControl.QuDonor; }
  void SetQuDonor(int32_t value) { FFitControl.QuDonor = value; }

 protected:
  TInitFLIMBase() = default;
  // The construction; the most derived class calls it, so that its own models are made.
  void Construct();
  void Construct(int32_t maxExponentials, const std::vector<float>& decay,
                 const std::vector<int32_t>& binning, const std::vector<float>& timeAxis, double resolution,
                 bool isSmartBinned);
  void SetStatistic(const char* ident, double value);
  // Logs the text at the severity and records it under the method.
  void Note(TGPUSeverity severity, const std::string& text, const char* method);
  // The model classes of the variants: a model of numExp components named "<numExp> Exp".
  virtual std::unique_ptr<TModelDataExp> NewModel(int32_t numExp) const;
  // Appends the models 1..numModels of NewModel's class, as CreateModelData does.
  void AddModels(int32_t numModels, bool initParams);
  // A shot's fitted values (the kernel's count per shot) into the model.
  virtual void TakeShot(TModelDataExp& model, const float* values, int32_t count);

  double FResolution = 1;
  bool FisSmartBinned = false;
  std::vector<int32_t> FOrgBinning;
  TFLIMFitControl FFitControl;
  std::vector<float> FDecBinned;
  std::vector<int32_t> FSmartBinVec;
  std::vector<int32_t> FMaskBinned;
  int32_t FSelectedModel = 0;
  bool FExternalSmartBinning = false;
  std::unique_ptr<TFitModelData> FGeneralFitParams;
  // The class's own iteration limit of the search: every fit starts from it again, capped by a
  // limit the caller set (SetMaxIter).
  int32_t FOwnMaxiter = 70;
  bool FWithDeviations = true;
};

}  // namespace vsk
