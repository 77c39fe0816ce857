#pragma once
// Named deconvolution settings of the views of an image frame, and the parameters of the
// deconvolution of an intensity image. The deconvolution itself comes with the analyses.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/DeconvPar.h"

namespace vsk {

class TVMRObject;

// The parameters of an intensity image, stored under the prefix "IAI", with the widths of its
// point-spread function ((-1, -1) when unknown).
class TDeconvParIAI : public TDeconvParBase {
 public:
  TDeconvParIAI(double psfX, double psfY) : TDeconvParBase("IAI") {
    PSFX = psfX;
    PSFY = psfY;
  }
};

// One named setting for the view that shows layer `FIdx`; owns its parameters.
class TDecParSett {
 public:
  TDecParSett(std::string name, int32_t index, std::unique_ptr<TDeconvParBase> decPar)
      : FName(std::move(name)), FIdx(index), FDecPar(std::move(decPar)) {}

  // The name and index tags, then the parameters' own; the absent ones keep their values.
  // False only for no object.
  bool Load(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx);
  bool Save(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) const;

  std::string FName;
  int32_t FIdx;
  std::unique_ptr<TDeconvParBase> FDecPar;
};

using TDecParSettList = std::vector<std::unique_ptr<TDecParSett>>;

// Deep copies of the source's settings, in its order, in place of the list's content.
void AssignDecParSettList(TDecParSettList& list, const TDecParSettList& src);

}  // namespace vsk
