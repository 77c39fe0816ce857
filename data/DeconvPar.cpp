/*
 * Moves the deconvolution settings between the fields and the header parameters of a result. Load
 * and Save build their parameter names through the same helper, so what was saved for a prefix,
 * channel and analysis is found again under the same three values and the same frame.
 */
#include "data/DeconvPar.h"

#include "data/VMRObject.h"

namespace vsk {

namespace {

// With prefix "Fit", channel 2 and analysis 0, the setting "Iter" becomes "DecParFitIter_2_0".
// Stored results depend on this spelling: after a change Load no longer finds the saved values and
// the fields silently keep theirs.
std::string Ident(const std::string& prefix, const char* setting, int32_t channel, int32_t anaIdx) {
  return "DecPar" + prefix + setting + "_" + std::to_string(channel) + "_" + std::to_string(anaIdx);
}

}  // namespace

bool TDeconvParBase::Load(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) {
  if (!object) return false;
  auto own = [&](const char* setting) {
    return object->GetParameter(Ident(FSavePrefix, setting, channel, anaIdx), frame, false, false);
  };
  if (const TBaseHeaderEntry* e = own("DoDeconv")) DoDeconv = e->GetAsBool();
  if (const TBaseHeaderEntry* e = own("Iter")) Iterations = static_cast<int32_t>(e->GetAsInt());
  if (const TBaseHeaderEntry* e = own("PSFX")) PSFX = e->GetAsFloat();
  if (const TBaseHeaderEntry* e = own("PSFY")) PSFY = e->GetAsFloat();
  if (const TBaseHeaderEntry* e = own("DoReg")) DoRegularisation = e->GetAsBool();
  if (const TBaseHeaderEntry* e = own("RegPar")) RegPar = e->GetAsFloat();
  if (const TBaseHeaderEntry* e = own("DoHeuri")) DoHeuristic = e->GetAsBool();
  return true;
}

bool TDeconvParBase::Save(TVMRObject* object, int32_t frame, int32_t channel, int32_t anaIdx) const {
  if (!object) return false;
  auto set = [&](const char* setting, THeaderTypes typ, const TVarValue& value) {
    object->SetParameter(Ident(FSavePrefix, setting, channel, anaIdx), frame, typ, value);
  };
  set("DoDeconv", htBool8, DoDeconv);
  set("Iter", htInt8, Iterations);
  set("PSFX", htFloat8, PSFX);
  set("PSFY", htFloat8, PSFY);
  set("DoReg", htBool8, DoRegularisation);
  set("RegPar", htFloat8, RegPar);
  set("DoHeuri", htBool8, DoHeuristic);
  return true;
}

}  // namespace vsk
