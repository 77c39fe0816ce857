/*
 * Builds the list of class descriptors the class registry starts out with, so that a class name
 * read from a catalog can be turned back into a class and an object of it created. The headers
 * above the function are needed because `StaticClass()` can only be called on a class that is
 * declared in full. No state is kept here: what the list holds and the order it holds it in are
 * all that callers depend on.
 */
#include "data/VMRClasses.h"

#include "data/VMRAnalysisResult.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRBitmap.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCurve.h"
#include "data/VMRExtSWFLIMResult.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSelkFCSResult.h"
#include "data/VMRSelkFLIMResult.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"

namespace vsk {

// The vector is built anew on each call and belongs to the caller, so changing it has no effect on
// a later call. Its elements point to class descriptors, not to data objects: no object is created
// here, and the vector owns nothing it points to.
std::vector<TVMRClass> BuiltInVMRClasses() {
  // A new data class needs its header included above and a line here, or a call of
  // `RegisterVMRClass` during start-up; with neither, `GetVMRObject` gives null for its catalog
  // entries. The registry keeps this order, so a line belongs in its own module's group. Among the
  // curves, for example, `TVMRCurve` stands before the TCSPC, FRAP and FCS curves that derive from
  // it.
  return {
      // bitmaps
      &TVMRBitmap::StaticClass(),
      &TVMRCameraBitmap::StaticClass(),
      // photon files
      &TVMRWJFFile::StaticClass(),
      &TVMRSDVRFile::StaticClass(),
      // curves
      &TVMRCurve::StaticClass(),
      &TVMRTCSPCCurve::StaticClass(),
      &TVMRFRAPCurve::StaticClass(),
      &TVMRFCSCurve::StaticClass(),
      &TVMRFittedCurve::StaticClass(),
      &TVMRFittedCurveIRF::StaticClass(),
      &TVMRFramedCurve::StaticClass(),
      &TVMRFramedTCSPCCurve::StaticClass(),
      &TVMRFramedFCSCurve::StaticClass(),
      &TVMRModelDataContainer::StaticClass(),
      // pixelated values
      &TVMRPixelatedValue::StaticClass(),
      &TVMRBurstFRETIntensityValue::StaticClass(),
      &TVMRBurstAnisoIntensityValue::StaticClass(),
      &TVMRImagePixValue::StaticClass(),
      &TVMRFramedImagePixValue::StaticClass(),
      &TVMRPointPixValue::StaticClass(),
      &TVMRIntensityImage::StaticClass(),
      &TVMRFastLTImage::StaticClass(),
      &TVMRFRETEffImage::StaticClass(),
      &TVMRLTFRETEffImage::StaticClass(),
      &TVMRImageFitValue::StaticClass(),
      // analysis results
      &TVMRAnalysisResult::StaticClass(),
      &TVMRTCSPCResult::StaticClass(),
      &TVMROnlineTCSPC::StaticClass(),
      &TVMRFCSResult::StaticClass(),
      &TVMROnlineFCS::StaticClass(),
      &TVMRFCSFitResult::StaticClass(),
      &TVMROnlineFCSFitResult::StaticClass(),
      &TVMRFCSOfflineResult::StaticClass(),
      &TVMRSeriesResult::StaticClass(),
      &TVMROnlineTimeSeriesResult::StaticClass(),
      &TVMROnlineMultiPointResult::StaticClass(),
      &TVMROnlineIntPerFrameResult::StaticClass(),
      &TVMROnlineFRAPResult::StaticClass(),
      &TVMRBurstFRETResult::StaticClass(),
      &TVMROnlineBurstFRETResult::StaticClass(),
      &TVMROfflineBurstFRETResult::StaticClass(),
      &TVMROnline1DBurstFRETResult::StaticClass(),
      &TVMROffline1DBurstFRETResult::StaticClass(),
      &TVMRBurstAnisoResult::StaticClass(),
      &TVMROnlineBurstAnisoResult::StaticClass(),
      &TVMROfflineBurstAnisoResult::StaticClass(),
      &TVMRHistogrammerResult::StaticClass(),
      &TVMRTimeTraceResult::StaticClass(),
      &TVMRRGBResult::StaticClass(),
      &TVMROnlineRGBResult::StaticClass(),
      &TVMROAImageViewer::StaticClass(),
      // image results
      &TVMRImageResult::StaticClass(),
      &TVMRFLIMResult::StaticClass(),
      &TVMROnlineFastFLIM::StaticClass(),
      &TVMRExtSWFLIMResult::StaticClass(),
      &TVMRFRETResult::StaticClass(),
      &TVMROnlineFRET::StaticClass(),
      &TVMROnlineStoi::StaticClass(),
      &TVMROfflineFRETResult::StaticClass(),
      &TVMRLTFRETResult::StaticClass(),
      &TVMROnlineFRETImg::StaticClass(),
      &TVMROfflineLTFRETResult::StaticClass(),
      &TVMRAnisotropyResult::StaticClass(),
      &TVMROnlineAnisotropy::StaticClass(),
      &TVMROfflineAnisotropyResult::StaticClass(),
      // the add-on programs' results
      &TVMRSelkFLIMResult::StaticClass(),
      &TVMRSelkFCSResult::StaticClass(),
  };
}

}  // namespace vsk
