/*
 * Registers both result classes, each under its own type string, with TVMRObject as their base.
 */
#include "data/VMRAnalysisResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRAnalysisResult, TVMRObject, "Analyse", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROAImageViewer, TVMRObject, "ImageViewerResult", ".dvdat", "DVDATA", "Analysis")

}  // namespace vsk
