/*
 * Defines the image result classes for FRET, each with its parent class and a type name of its
 * own. They form two families, one below TVMRFRETResult and one below TVMRLTFRETResult, and share
 * the extension and category.
 */
#include "data/VMRFRETResult.h"

namespace vsk {

// The type name can differ from the class name: TVMROnlineFRETImg is "OnlineLTFRETResult".
VSK_DEFINE_VMR_CLASS(TVMRFRETResult, TVMRImageResult, "FRET", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFRET, TVMRFRETResult, "FRETOnline", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineStoi, TVMRFRETResult, "StoichiometryOnline", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROfflineFRETResult, TVMRFRETResult, "OfflineFRETResult", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRLTFRETResult, TVMRImageResult, "LTFRETResult", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFRETImg, TVMRLTFRETResult, "OnlineLTFRETResult", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROfflineLTFRETResult, TVMRLTFRETResult, "OfflineLTFRETResult", ".dvdat", "DVDATA",
                     "Analysis")

}  // namespace vsk
