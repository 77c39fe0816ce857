/*
 * Registers the anisotropy results as a small tree: the online and offline classes both name
 * TVMRAnisotropyResult as their base, as in the header.
 */
#include "data/VMRAnisotropyResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRAnisotropyResult, TVMRImageResult, "Anisotropy", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineAnisotropy, TVMRAnisotropyResult, "AnisotropyOnline", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROfflineAnisotropyResult, TVMRAnisotropyResult, "OfflineAnisotropyResult", ".dvdat",
                     "DVDATA", "Analysis")

}  // namespace vsk
