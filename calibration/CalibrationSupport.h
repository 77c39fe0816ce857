#pragma once
// What the calibration routines share inside this folder: a transaction on the prepare-system
// window that is released once it has run, and the curve picked or added in a list.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "instrument/automation/Transactions.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/model/Field.h"

namespace vsk {

class TRunTransaction {
 public:
  TRunTransaction() {
    FOk = PrepareSystemWin().CreateTransaction() == 0;
    if (FOk) PrepareSystemWin().AutoDestroyTransaction = true;
  }
  void Set(TField* Field, TVariant Value) {
    if (FOk && Field != nullptr) Field->SetValue(std::move(Value), PrepareSystemWin().TransactionHandle);
  }
  bool Execute() { return FOk && PrepareSystemWin().Execute(); }

 private:
  bool FOk = false;
};

// The local time as the calibration files' names take it: "yyyy_mm_dd_hh_nn_ss".
inline std::string CalibFileTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", &local);
  return stamp;
}

inline TVariant CalibInt(int64_t Value) {
  return TVariant(Value);
}

// A new curve of that wavelength and channel at the end of the list.
template <class TCurve = TCalibCurve>
TCurve& AddCalibCurve(TCalibCurveList& List, int32_t WL, int32_t Chan) {
  auto curve = std::make_unique<TCurve>();
  curve->SetWavelength(WL);
  curve->SetInputChanIdx(Chan);
  TCurve& added = *curve;
  List.Add(std::move(curve));
  return added;
}

}  // namespace vsk
