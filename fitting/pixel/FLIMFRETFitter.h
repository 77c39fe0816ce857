#pragma once
// The lifetime pixel fitter of the lifetime-FRET analysis: of the overall model's components one
// is the donor and one the quenched donor; besides the lifetime fit every pixel gets the FRET
// efficiency 1 - tau(quenched)/tau(donor) and the bound fraction A(quenched)/(A(donor) +
// A(quenched)). With variable lifetimes only the quenched donor's lifetime is fitted per pixel.

#include <cstdint>
#include <string>

#include "fitting/pixel/FLIMFitter.h"

namespace vsk {

class TLTFRET;

// The two FRET components, counted from 1.
struct TFRETPair {
  int32_t Donoridx = 1;
  int32_t QUDonoridx = 1;
};

class TFLIMFRETFitter : public TFLIMFitter {
 public:
  TFLIMFRETFitter(std::string progBarTitle, const TOneFrameBuffer* adecayCache, const TInitFLIMBase* aInitFit,
                  int32_t numExp, bool fixedLT, TFRETPair aFRETPair, int32_t pixBinning, bool withStopBtn,
                  int32_t progPnlOpenAfter);

  bool CheckDataforFit() override;
  bool FillFitParlist();
  void FillITF(TLTFRET* anaITF) const;
  // The outputs of a method with numExp components.
  static int32_t NumOutputs(TFittingMethod method, int32_t numExp);

 private:
  // Every lifetime of the model fixed but the quenched donor's.
  void FreeOnlyTheQuenchedDonor();
};

}  // namespace vsk
