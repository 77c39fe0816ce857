#pragma once
// The output side of a pixel fit: one descriptor per value a pixel fit produces (made from
// constant templates), where the values of each GPU output buffer go, and the handler that
// writes them into image layers, run by run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/Vadavavev.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

class TImgAnaITF;

struct TPixFitParam {
  TImgAnaITF* Analysis;
  const char* Name;
  const char* Ident;
  const char* ParUnit;
  TImageLayerKind ImageLayerKind;
  bool IsInteger;
  bool IsPlotted;
  double DataOrderOfMagnitude;
  const char* DataPrefix;
  uint32_t color;
};

// The templates of the pixel-fit values.
extern const TPixFitParam kPixFitBkgr, kPixFitAmplitude, kPixFitLifetime, kPixFitInFocus, kPixFitOutOfFocus,
    kPixFitChi2, kPixFitAvAmpLT, kPixFitAvIntLT, kPixFitFRETEff, kPixFitFRETBind;

class TPixFitParamObj;
// A descriptor from its template; "[component]" appended to name and identifier when component >
// 0, or name and identifier both set to a given text.
std::unique_ptr<TPixFitParamObj> NewPixFitParam(const TPixFitParam& tmpl, int32_t component = 0);
std::unique_ptr<TPixFitParamObj> NewPixFitParam(const TPixFitParam& tmpl, const std::string& nameAndIdent);

class TPixFitParamObj {
 public:
  void Initialize(const TPixFitParam& rec);
  // Null changes nothing.
  void Assign(const TPixFitParamObj* source);
  // The layer identifier: "A_1[Cnts]0.00oom0", "%tau_2[ns]0.00oom-9".
  std::string GetVMRImgLyrParIdent() const;

  TImgAnaITF* FAnalysis = nullptr;
  std::string FName;
  std::string FIdent;
  std::string FParUnit;
  TImageLayerKind FImageLayerKind = ilkRainbow;
  TImageLayerType FImageLayerType = iltNone;
  bool FIsInteger = false;
  bool FIsPlotted = false;
  double FDataOrderOfMagnitude = 1;
  std::string FDataPrefix;
  uint32_t FColor = 0;
  int32_t FDigits = 0;
  int32_t FOoMAsInt = 0;
};

enum TFitBufferType : uint8_t { fbLT = 0, fbChi2 = 1, fbVarLT = 2, fbFRET = 3 };

class TOutputBufferLayout {
 public:
  TFitBufferType BufferType = fbLT;
  int32_t NumBufferValues = 0;  // per pixel
  int32_t StartLayer = 0;       // the output that takes the first of them
  bool Enabled = true;
};

class TOutPutHandler {
 public:
  TOutPutHandler() = default;
  virtual ~TOutPutHandler() = default;
  TOutPutHandler(const TOutPutHandler&) = delete;
  TOutPutHandler& operator=(const TOutPutHandler&) = delete;

  bool AddOutputLayout(TFitBufferType bufferType, int32_t numBufferValues, int32_t startLayer);
  TOutputBufferLayout* GetOutputLayout(TFitBufferType bufferType) const;
  // numKernel pixels' values of one buffer, pixel after pixel, NumBufferValues each.
  virtual void FillOutPut(const std::vector<float>& outArry, int32_t numberRun, int32_t numKernel,
                          TFitBufferType bufferType) = 0;

  int32_t NumOutStructs() const { return FNumOutStructs; }
  void SetNumOutStructs(int32_t value) { FNumOutStructs = value; }
  const std::string& Errormessage() const { return FErrormessage; }

 protected:
  void Fail(const std::string& text, bool asError = true);

  int32_t FNumOutStructs = 0;
  std::vector<std::unique_ptr<TOutputBufferLayout>> FOutputLayouts;
  std::string FErrormessage;
};

// The values of an image: the descriptors of the outputs and the image's geometry.
class TOutPutHandler2d : public TOutPutHandler {
 public:
  void AddPixFitParam(std::unique_ptr<TPixFitParamObj> fp);
  // Null outside the list.
  TPixFitParamObj* GetFitPar(int32_t idx) const;
  TPixFitParamObj* FitParamOut(int32_t idx) const { return GetFitPar(idx); }
  int32_t GetPFPcount() const { return static_cast<int32_t>(FFitParamsList.size()); }
  int32_t PixFitParamCount() const { return GetPFPcount(); }
  void SetPixData(const TImgFitProps& value) { FPixData = value; }
  const TImgFitProps& PixData() const { return FPixData; }

  int32_t FChannel = 0;
  int32_t FImageFrameNumber = 0;

 protected:
  std::vector<std::unique_ptr<TPixFitParamObj>> FFitParamsList;
  TImgFitProps FPixData;
};

// Writes output i into layer i. Layers added with AddLayer stay their caller's; adopted ones are
// the handler's until a window takes them, and go with the handler (an aborted fit's layers
// go with its fitter).
class THandlerImgLayer : public TOutPutHandler2d {
 public:
  THandlerImgLayer() = default;
  ~THandlerImgLayer() override;
  void AddLayer(TImageLayer* imgLayer) { SetOutputLayer(LayerCount(), imgLayer); }
  // Replaces layer `index` (else appends) by a layer the handler owns.
  void AdoptLayer(int32_t index, std::unique_ptr<TImageLayer> layer);
  // Null outside the list.
  TImageLayer* GetOutputLayer(int32_t index) const;
  TImageLayer* OutputLayers(int32_t index) const { return GetOutputLayer(index); }
  // Replaces a layer of the list, else appends; the layer the slot held, adopted or not, is the
  // caller's now, so null detaches a layer a window has taken over.
  void SetOutputLayer(int32_t index, TImageLayer* value);
  int32_t LayerCount() const { return static_cast<int32_t>(FOutputLayers.size()); }
  void FillOutPut(const std::vector<float>& outArry, int32_t numberRun, int32_t numKernel,
                  TFitBufferType bufferType) override;

 private:
  std::vector<TImageLayer*> FOutputLayers;
  std::vector<bool> FOwned;  // per slot
};

}  // namespace vsk
