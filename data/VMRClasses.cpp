#include "data/VMRClasses.h"

#include "data/VMRAnalysisResult.h"
#include "data/VMRBitmap.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRFramedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRTCSPCResult.h"

namespace vsk {

std::vector<TVMRClass> BuiltInVMRClasses() {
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
      &TVMROAImageViewer::StaticClass(),
  };
}

}  // namespace vsk
