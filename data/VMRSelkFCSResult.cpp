/*
 * Defines the class data of a result that otherwise behaves as TVMRFCSResult.
 */
#include "data/VMRSelkFCSResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRSelkFCSResult, TVMRFCSResult, "SelkFCS", ".dvdat", "DVDATA", "Analysis")

}  // namespace vsk
