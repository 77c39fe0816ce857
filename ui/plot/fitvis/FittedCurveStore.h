#pragma once
// Finished fits kept with their measurement as fitted-curve data objects, one per model, and
// rebuilt from them without the graphics card: FCS and Gauss fits as fitted curves linked to the
// correlation curve or profile they fitted, decay fits as fitted curves with IRF linked to the
// TCSPC decay. All of it runs on the GUI thread of the calling window and never raises; failures
// go to the program log and answer false or null.

#include <cstdint>
#include <memory>
#include <vector>

#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "fitting/FitBase.h"
#include "fitting/InitFLIMBase.h"

namespace vsk {

class TVMRCatalog;

enum TFittype : uint8_t { ftGauss = 0, ftFCS = 1 };

// The version written with every stored fit: parameters keep their flags, limits and prefixes.
inline constexpr int32_t kFitterVersion = 2;

// One new fitted curve in `catalog` per plotted model of a one-curve FCS or Gauss fit, filled
// and linked to `rawCurve`; the caller saves them and links them to its result.
void SaveInitFCSGauss(TFittype fitType, std::vector<TVMRFittedCurve*>& curves, TVMRFCSCurve* rawCurve,
                      TFitBase* fit, TVMRCatalog* catalog);
// A new fit of the kind from stored curves (entries may be null), or null.
std::unique_ptr<TFitBase> LoadInitFCSGaussfromFittedCurve(TFittype fitType,
                                                          const std::vector<TVMRFittedCurve*>& curves);

// The fit-wide part of one stored model: class name, version, mask, data and axis.
void SaveInitFitBase(TVMRFittedCurve* curve, const TFitBase* fit);
// The model's parameters, curve, residuals, chi-square and flags, and the icon (points outside a
// non-empty mask drawn at 0).
bool SaveFCSModelData(TVMRFittedCurve* curve, const TModelDataBase* model, const std::vector<int32_t>& mask);
bool CreateModelIcon(TVMRFittedCurve* curve, const std::vector<int32_t>& mask);
std::unique_ptr<TFitParam> FillVMRFitParam(const TGPUFitParamObj& param);
// What a stored parameter gives back depends on the version it was stored with.
void LoadFitParam(const TFitParam& stored, TGPUFitParamObj& param, int32_t version);
bool LoadBaseModelData(TVMRFittedCurve* curve, TModelDataBase* model);
// The identifier as an FCS parameter is searched by when its own is not found: upper case,
// without "%" and blanks, backspace read as "_".
std::string NormalisedFitIdent(const std::string& ident);

// Fills curve i with model i; refused (false, logged) when the array holds fewer objects than
// the fit has models.
bool SaveInitFLIM(const std::vector<TVMRFittedCurveIRF*>& curves, TVMRTCSPCCurve* decayCurve,
                  TInitFLIMBase* fit);
bool SaveModelData(TVMRFittedCurveIRF* curve, const TModelDataExp* model, const std::vector<int32_t>& mask);
// A new decay fit of the stored kind with a model for every array position up to the last one
// present, each position loaded into the model of its index; null when nothing can be rebuilt.
std::unique_ptr<TInitFLIMBase> LoadInitFLIMfromFittedCurve(const std::vector<TVMRFittedCurveIRF*>& curves);
bool LoadModelData(TVMRFittedCurveIRF* curve, TModelDataExp* model);

}  // namespace vsk
