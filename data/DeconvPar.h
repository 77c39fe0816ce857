#pragma once
// The deconvolution settings of a lifetime analysis, as they are kept in a result's header:
// one parameter per setting, named after the settings' save prefix, the channel and the
// analysis, with the frame as header index. The deconvolution itself lives with the analyses.

#include <cstdint>
#include <string>

namespace vsk {

class TVMRObject;

class TDeconvParBase {
 public:
  explicit TDeconvParBase(std::string savePrefix = {}) : FSavePrefix(std::move(savePrefix)) {}
  virtual ~TDeconvParBase() = default;

  // Reads the settings present in the object's own header (the others keep their values);
  // false for no object.
  bool Load(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx);
  // False for no object.
  bool Save(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) const;

  const std::string& SavePrefix() const { return FSavePrefix; }

  // Every setting but the prefix.
  void Assign(const TDeconvParBase& src) {
    DoDeconv = src.DoDeconv;
    Iterations = src.Iterations;
    PSFX = src.PSFX;
    PSFY = src.PSFY;
    DoRegularisation = src.DoRegularisation;
    RegPar = src.RegPar;
    DoHeuristic = src.DoHeuristic;
  }

  bool DoDeconv = false;
  int32_t Iterations = 20;
  double PSFX = 0;  // full widths at half maximum of the point-spread function, nm
  double PSFY = 0;
  bool DoRegularisation = false;
  double RegPar = 0.1;
  bool DoHeuristic = true;

 private:
  std::string FSavePrefix;
};

// The settings the lifetime windows pass.
class TDeconvPar : public TDeconvParBase {
 public:
  using TDeconvParBase::TDeconvParBase;
};

}  // namespace vsk
