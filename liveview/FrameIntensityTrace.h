#pragma once
// The intensity of every recorded frame of an image measurement, against the frame number or an
// axis of the caller's (the z position of a fast z stack), and the FRAP trace: the same against
// the frame time, with the pre-bleach reference placed in front, stored as a FRAP curve and
// result after the run.
//
// Creation (the measurement road): construct, set SDVRWriter and FastAnaIdx, SetXAxis, for FRAP
// SetPreVals with BleachingPnts, PreBleachingPnts and XAxisOffset, then Restart and list it.
// The redraw and icon threads both refill the frame arrays from the writer: one lock per view
// keeps them, the plots and the setters apart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TCurve;
class TSDVRWriterAnalysis;
class TTimeTrace;

class TFrameIntensityTrace : public TLiveViewBase {
 public:
  TFrameIntensityTrace();
  ~TFrameIntensityTrace() override;
  std::string ClassName() const override { return "TFrameIntensityTrace"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;

  // Point Index of the combined trace: the pre-values, then the frames (their axis value plus
  // XAxisOffset), beyond the axis the point number + 1.
  virtual double GetCurveXVal(int32_t Index);
  virtual double GetCurveYVal(int32_t Index);
  // ANumSteps values from AStart to AEnd (one value for a single step); equal ends or no steps
  // empty the axis, so that the frames show their numbers.
  virtual void SetXAxis(double AStart, double AEnd, int32_t ANumSteps, const std::string& ANewLabel,
                        const std::string& ANewUnit);
  // False (and a warning) when the lengths differ; the shorter length is kept.
  bool SetPreVals(const std::vector<double>& AXVals, const std::vector<int64_t>& AYVals);

  int32_t FastAnaIdx() const { return FFastAnaIdx; }
  void SetFastAnaIdx(int32_t Value) { FFastAnaIdx = Value; }
  TSDVRWriterAnalysis* SDVRWriter() const { return FSDVRWriter; }
  void SetSDVRWriter(TSDVRWriterAnalysis* Value) { FSDVRWriter = Value; }
  double XAxisOffset();
  void SetXAxisOffset(double Value);

  // For the road's and the tests' eyes (copies taken under the lock).
  std::vector<double> XAxis();
  TTimeTrace* MainPlotOf() const { return MainPlot.get(); }
  TTimeTrace* IconPlotOf() const { return IconPlot.get(); }
  TCurve* MainCurve() const { return FMainCurve; }
  TCurve* IconCurveOf() const { return FIconCurve; }

 protected:
  // Brings the frame arrays up to the writer's frames.
  void RefreshData();
  // Frame times of the writer first (FRAP).
  virtual bool TakesFrameTimes() const { return false; }
  void DrawTrace(QPainter& Canvas, const QRect& Rect, TTimeTrace& Plot, TCurve& Curve);
  // The scratch icon and the text export of the plain trace.
  void StorePlainTrace(TVMRCatalog* Catalog);

  std::recursive_mutex FDataLock;
  int32_t FFastAnaIdx = 0;
  TCurve* FIconCurve = nullptr;
  TCurve* FMainCurve = nullptr;
  std::vector<double> FPreXVals;
  std::vector<int64_t> FPreYVals;
  TSDVRWriterAnalysis* FSDVRWriter = nullptr;
  std::vector<double> FXAxis;
  double FXAxisOffset = 0;
  std::vector<int64_t> FYAxis;
  std::unique_ptr<TTimeTrace> MainPlot, IconPlot;
};

class TFRAPTrace : public TFrameIntensityTrace {
 public:
  TFRAPTrace();
  std::string ClassName() const override { return "TFRAPTrace"; }
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;
  void SetXAxis(double AStart, double AEnd, int32_t ANumSteps, const std::string& ANewLabel,
                const std::string& ANewUnit) override;
  // The whole trace, the pre-values first, counts rounded.
  void GetCurve(std::vector<double>& AXArr, std::vector<int64_t>& AYArr);

  int32_t BleachingPnts() const { return FBleachingPnts; }
  void SetBleachingPnts(int32_t Value) { FBleachingPnts = Value; }
  int32_t PreBleachingPnts() const { return FPreBleachingPnts; }
  void SetPreBleachingPnts(int32_t Value) { FPreBleachingPnts = Value; }
  int32_t GetPostBleachingPnts();

 protected:
  bool TakesFrameTimes() const override { return true; }

 private:
  int32_t FBleachingPnts = 0;
  int32_t FPreBleachingPnts = 0;
};

}  // namespace vsk
