#pragma once
// What an imaging analysis window runs a pixel fit through: it collects the fit settings from
// the window, picks the fitter by the kind of analysis interface, makes the output layers with
// their names, units and colours, starts the fitter thread, and when the fit succeeded fills the
// interface and hands the layers over. One fit per starter at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ClusterResult.h"
#include "data/FitRange.h"
#include "data/ISMTypes.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

class TImageFrame;
class TImageFrames;
class TPixelatedBaseFitter;

class TFitterStarter {
 public:
  using TNotifyEvent = std::function<void(TFitterStarter* sender)>;
  using TUUDREvent =
      std::function<void(TFitterStarter* sender, TImageFrame* frame, TImgAnaITF* anaITF, int32_t ch)>;

  // The owner window's frames; null for a window without image frames.
  explicit TFitterStarter(TImageFrames* frames);
  // A fit still running is told to stop, and its fitter forgets the end events that would call
  // this starter.
  ~TFitterStarter();
  TFitterStarter(const TFitterStarter&) = delete;
  TFitterStarter& operator=(const TFitterStarter&) = delete;

  // True when a fitter thread was started.
  bool StartFitter();
  // False only while the current fitter runs.
  bool GetIsFinished() const;
  bool IsFinished() const { return GetIsFinished(); }
  int32_t GetNumOutputLayer() const;
  int32_t NumOutputLayer() const { return GetNumOutputLayer(); }
  // The layers of the current fit; a window takes one by setting null in its place.
  TImageLayer* GetOutputLayer(int32_t idx) const;
  TImageLayer* OutputLayer(int32_t idx) const { return GetOutputLayer(idx); }
  void SetOutputLayer(int32_t idx, TImageLayer* value);
  // The analysis identifier of the interface: its identifier after the last "(".
  std::string GetIdentFromITF() const;
  // The fitter's end event after a successful fit (the GUI thread).
  void CreateOutput(TPixelatedBaseFitter* sender);
  // The fitter of the current fit, null once its output was created; not owned.
  TPixelatedBaseFitter* FitterThread() const { return FFitterThread; }
  // The progress-thread identifier of the last fitter started; 0 before the first.
  uint64_t FitterThreadId() const { return FFitterThreadId; }
  bool OutputCreated() const { return FOutputCreated; }

  int32_t Numiter() const { return FNumiter; }
  void SetNumiter(int32_t value) { FNumiter = value; }
  TImgAnaITF* AnaIntrfc() const { return FAnaIntrfc; }
  void SetAnaIntrfc(TImgAnaITF* value) { FAnaIntrfc = value; }
  int32_t FrameNr() const { return FFrameNr; }
  void SetFrameNr(int32_t value) { FFrameNr = value; }
  TFittingMethod FittingMethod() const { return FFittingMethod; }
  void SetFittingMethod(TFittingMethod value) { FFittingMethod = value; }
  TImageLayer* IntPropImgLayer() const { return FIntPropImgLayer; }
  void SetIntPropImgLayer(TImageLayer* value) { FIntPropImgLayer = value; }
  TImageLayer* LTPropImgLayer() const { return FLTPropImgLayer; }
  void SetLTPropImgLayer(TImageLayer* value) { FLTPropImgLayer = value; }
  int32_t NumExp() const { return FNumExp; }
  void SetNumExp(int32_t value) { FNumExp = value; }
  TInitFLIMBase* OverallFit() const { return FOverallFit.get(); }
  // Keeps a copy of the fit's own class; null drops the copy.
  void SetOverallfit(const TInitFLIMBase* value);
  int32_t PixBinning() const { return FPixBinning; }
  void SetPixBinning(int32_t value) { FPixBinning = value; }
  const TOneFrameBuffer* PixDecCache() const { return FPixDecCache; }
  void SetPixDecCache(const TOneFrameBuffer* value) { FPixDecCache = value; }
  bool PosAmp() const { return FPosAmp; }
  void SetPosAmp(bool value) { FPosAmp = value; }
  // The lifetime fits' background free in every pixel (else held at its share of the image's).
  bool FreeBackground() const { return FFreeBkgr; }
  void SetFreeBackground(bool value) { FFreeBkgr = value; }
  bool SuppressEnabling() const { return FSuppressEnabling; }
  void SetSuppressEnabling(bool value) { FSuppressEnabling = value; }
  int32_t FRETIdx() const { return FFRETIdx; }
  void SetFRETIdx(int32_t value) { FFRETIdx = value; }
  int32_t FRETQuDonor() const { return FFRETQuDonor; }
  void SetFRETQuDonor(int32_t value) { FFRETQuDonor = value; }
  int32_t FRETDonor() const { return FFRETDonor; }
  void SetFRETDonor(int32_t value) { FFRETDonor = value; }
  int32_t ActiveChannel() const { return FActiveChannel; }
  void SetActiveChannel(int32_t value) { FActiveChannel = value; }
  TClusterResult* ClusterRes() const { return FClusterRes; }
  void SetClusterRes(TClusterResult* value) { FClusterRes = value; }
  const TFitRange& FitRange() const { return FFitRange; }
  void SetFitRange(const TFitRange& value) { FFitRange = value; }
  int32_t NumPattern() const { return FNumPattern; }
  void SetNumPattern(int32_t value) { FNumPattern = value; }
  const std::vector<float>& Pattern() const { return FPatternBuffer; }
  void SetPatternBuffer(const std::vector<float>& value) { FPatternBuffer = value; }
  const std::vector<float>& XAxis() const { return FXAxis; }
  void SetXAxis(const std::vector<float>& value) { FXAxis = value; }
  // Null puts a default set in place.
  void SetIsmFitP(const TISMSecFitParams* value);
  TISMSecFitParams* GetISMsecFP() const { return FISMSectioningFitParams.get(); }
  TISMSecFitParams* ISMSectFitParams() const { return GetISMsecFP(); }

  TNotifyEvent OnAborted;
  TNotifyEvent OnFittingEnd;
  TNotifyEvent OnThreadEnd;
  TUUDREvent OnUpdUsrDefRepr;
  TNotifyEvent SetAllParams;

 private:
  // The fitter of the interface's kind; null for an interface no fitter fills.
  std::unique_ptr<TPixelatedBaseFitter> MakeFitter();
  void MakeOutputLayers();
  void CreateOutputFLIMFRET();

  int32_t FNumiter = 0;
  TImgAnaITF* FAnaIntrfc = nullptr;  // not owned
  std::string FAnalysisName;
  int32_t FFrameNr = -1;
  TImageFrames* FFrames = nullptr;                // the window's
  TPixelatedBaseFitter* FFitterThread = nullptr;  // the progress-thread list's
  uint64_t FFitterThreadId = 0;
  TFittingMethod FFittingMethod = fmNone;
  TImageLayer* FIntPropImgLayer = nullptr;
  TImageLayer* FLTPropImgLayer = nullptr;
  int32_t FNumExp = 0;
  bool FOutputCreated = false;
  std::unique_ptr<TInitFLIMBase> FOverallFit;
  int32_t FPixBinning = 1;
  const TOneFrameBuffer* FPixDecCache = nullptr;  // not owned
  bool FPosAmp = false;
  bool FFreeBkgr = false;
  bool FSuppressEnabling = false;
  int32_t FFRETIdx = -1;
  int32_t FFRETQuDonor = 0;
  int32_t FFRETDonor = 0;
  int32_t FActiveChannel = 0;
  TClusterResult* FClusterRes = nullptr;  // not owned
  std::vector<int32_t> FDecayMask;
  TFitRange FFitRange;
  int32_t FNumPattern = -1;
  std::vector<float> FPatternBuffer;
  std::vector<float> FXAxis;
  std::unique_ptr<TISMSecFitParams> FISMSectioningFitParams;
};

}  // namespace vsk
