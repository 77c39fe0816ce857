/*
 * Describes the values a pixel fit yields and writes them from the GPU's output arrays into image
 * layers. A layout ties a buffer type to a range of layers; FillOutPut looks it up, turns the run
 * number into a first image line and gives one layer to each value of a pixel. Layouts, layers and
 * the pixel data must therefore be set before the first run is written. Ownership of a layer is
 * kept per slot beside the raw pointer, and the destructor deletes just the slots marked as owned.
 */
#include "fitting/pixel/OutPutHandler.h"

#include <cmath>
#include <span>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

//                                   name          ident        unit    kind          int    plotted oom    prefix colour
const TPixFitParam kPixFitBkgr = {nullptr, "Bkgr", "Bkgr", "Cnts", ilkIntensity, false, true, 1, "", 0xFFFFFF};
const TPixFitParam kPixFitAmplitude = {nullptr, "A", "A", "Cnts", ilkIntensity, false, true, 1, "", 0xFFFFFF};
const TPixFitParam kPixFitLifetime = {nullptr, "%tau", "LT", "s", ilkRainbow, false, true, 1e-9, "n", 0xFFFFFF};
const TPixFitParam kPixFitInFocus = {nullptr, "IF", "IF", "Cnts", ilkIntensity, false, true, 1, "", 0xFFFFFF};
const TPixFitParam kPixFitOutOfFocus = {nullptr, "OoF", "Oof", "Cnts", ilkIntensity, false, true, 1, "", 0xFFFFFF};
const TPixFitParam kPixFitChi2 = {nullptr, "%Chi²", "Chi2", "", ilkRainbow, false, true, 1, "", 0xFFFFFF};
const TPixFitParam kPixFitAvAmpLT = {nullptr, "%tau_AvAmp", "LT AvAmp", "s", ilkRainbow, false, true, 1e-9, "n", 0xFFFFFF};
const TPixFitParam kPixFitAvIntLT = {nullptr, "%tau_AvInt", "LT AvInt", "s", ilkRainbow, false, true, 1e-9, "n", 0xFFFFFF};
const TPixFitParam kPixFitFRETEff = {nullptr, "FRET eff.", "", "", ilkRainbow, false, true, 1, "", 0xFFFFFF};
// A bound fraction is a plain ratio: it has no unit.
const TPixFitParam kPixFitFRETBind = {nullptr, "FRET bind.", "", "", ilkRainbow, false, true, 1, "", 0xFFFFFF};

// Component 2 of the lifetime template becomes "%tau[2]" and "LT[2]"; 0 or a negative component
// leaves the template's texts alone.
std::unique_ptr<TPixFitParamObj> NewPixFitParam(const TPixFitParam& tmpl, int32_t component) {
  auto p = std::make_unique<TPixFitParamObj>();
  p->Initialize(tmpl);
  if (component > 0) {
    p->FName += "[" + std::to_string(component) + "]";
    p->FIdent += "[" + std::to_string(component) + "]";
  }
  return p;
}

std::unique_ptr<TPixFitParamObj> NewPixFitParam(const TPixFitParam& tmpl, const std::string& nameAndIdent) {
  auto p = std::make_unique<TPixFitParamObj>();
  p->Initialize(tmpl);
  p->FName = nameAndIdent;
  p->FIdent = nameAndIdent;
  return p;
}

void TPixFitParamObj::Initialize(const TPixFitParam& rec) {
  FAnalysis = rec.Analysis;
  FName = rec.Name;
  FIdent = rec.Ident;
  FParUnit = rec.ParUnit;
  FImageLayerKind = rec.ImageLayerKind;
  // The layer type follows from the kind: a rainbow layer is modulated, any other one plain
  // intensity.
  FImageLayerType = rec.ImageLayerKind == ilkRainbow ? iltModulated : iltIntensity;
  FIsInteger = rec.IsInteger;
  FIsPlotted = rec.IsPlotted;
  FDataOrderOfMagnitude = rec.DataOrderOfMagnitude;
  FDataPrefix = rec.DataPrefix;
  FColor = rec.color;
  // The small factor keeps an exact power of ten from falling one step too low when its logarithm
  // comes out slightly under the whole number: 1e-9 gives -9, not -10. A magnitude of 0 has no
  // finite logarithm and ends as 0 in the next line.
  const double oom = std::floor(std::log10(rec.DataOrderOfMagnitude * 1.00001));
  FOoMAsInt = std::isfinite(oom) ? static_cast<int32_t>(oom) : 0;
  FDigits = rec.IsInteger ? 0 : 2;
}

void TPixFitParamObj::Assign(const TPixFitParamObj* source) {
  if (!source) return;
  FAnalysis = source->FAnalysis;
  FName = source->FName;
  FIdent = source->FIdent;
  FParUnit = source->FParUnit;
  FImageLayerKind = source->FImageLayerKind;
  FIsInteger = source->FIsInteger;
  FIsPlotted = source->FIsPlotted;
  FDataOrderOfMagnitude = source->FDataOrderOfMagnitude;
  FDataPrefix = source->FDataPrefix;
  FColor = source->FColor;
}

std::string TPixFitParamObj::GetVMRImgLyrParIdent() const {
  std::string name = FName;
  // The component's brackets are rewritten because the unit follows in brackets of its own:
  // "%tau[2]" becomes "%tau_2", and with prefix "n" and unit "s" the result starts "%tau_2[ns]".
  if (name.find('[') != std::string::npos) {
    std::string cut;
    for (char c : name)
      if (c == '[')
        cut += '_';
      else if (c != ']')
        cut += c;
    name = cut;
  }
  // Builds a number pattern with one zero per decimal: 2 digits give "0.00", 0 digits give "0".
  std::string digits = FDigits == 0 ? "0" : "0." + std::string(static_cast<size_t>(std::max(FDigits, 0)), '0');
  return name + "[" + FDataPrefix + FParUnit + "]" + digits + "oom" + std::to_string(FOoMAsInt);
}

void TOutPutHandler::Fail(const std::string& text, bool asError) {
  FErrormessage = text;
  GPULog(asError ? gsError : gsWarning, text);
}

// Each buffer type has at most one layout, since GetOutputLayout returns the first match and a
// second would never be found. A repeated type is logged as a warning and leaves the existing
// layout unchanged.
bool TOutPutHandler::AddOutputLayout(TFitBufferType bufferType, int32_t numBufferValues, int32_t startLayer) {
  if (GetOutputLayout(bufferType)) {
    Fail("Output layout already exists", false);
    return false;
  }
  if (numBufferValues <= 0) {
    Fail("NumBufferValues must be greater than zero");
    return false;
  }
  if (startLayer < 0) {
    Fail("StartLayer must not be negative");
    return false;
  }
  auto layout = std::make_unique<TOutputBufferLayout>();
  layout->BufferType = bufferType;
  layout->NumBufferValues = numBufferValues;
  layout->StartLayer = startLayer;
  FOutputLayouts.push_back(std::move(layout));
  return true;
}

TOutputBufferLayout* TOutPutHandler::GetOutputLayout(TFitBufferType bufferType) const {
  for (const auto& l : FOutputLayouts)
    if (l->BufferType == bufferType) return l.get();
  return nullptr;
}

void TOutPutHandler2d::AddPixFitParam(std::unique_ptr<TPixFitParamObj> fp) {
  FFitParamsList.push_back(std::move(fp));
}

TPixFitParamObj* TOutPutHandler2d::GetFitPar(int32_t idx) const {
  // A negative index is outside the list as much as one beyond its end.
  if (idx < 0 || idx >= GetPFPcount()) return nullptr;
  return FFitParamsList[static_cast<size_t>(idx)].get();
}

TImageLayer* THandlerImgLayer::GetOutputLayer(int32_t index) const {
  if (index < 0 || index >= LayerCount()) return nullptr;
  return FOutputLayers[static_cast<size_t>(index)];
}

THandlerImgLayer::~THandlerImgLayer() {
  // A slot not marked as owned may point to a layer that belongs to a caller or a window, so it is
  // left alone.
  for (size_t i = 0; i < FOutputLayers.size(); ++i)
    if (FOwned[i]) delete FOutputLayers[i];
}

// An index outside the list appends at the end, whatever its value: index 7 with 2 layers fills
// slot 2. The ownership mark is cleared with each change, so a layer replaced here is not deleted
// by this handler.
void THandlerImgLayer::SetOutputLayer(int32_t index, TImageLayer* value) {
  if (index >= 0 && index < LayerCount()) {
    FOutputLayers[static_cast<size_t>(index)] = value;
    FOwned[static_cast<size_t>(index)] = false;
  } else {
    FOutputLayers.push_back(value);
    FOwned.push_back(false);
  }
}

void THandlerImgLayer::AdoptLayer(int32_t index, std::unique_ptr<TImageLayer> layer) {
  // Decides which slot gets the mark. For an appended layer that is the last slot, not the index
  // passed in.
  const bool inList = index >= 0 && index < LayerCount();
  SetOutputLayer(index, layer.get());
  // SetOutputLayer has just cleared the mark, so it must be set afterwards. The pointer is
  // released last, when the slot already answers for the layer; a null layer stays unowned.
  FOwned[inList ? static_cast<size_t>(index) : FOwned.size() - 1] = layer != nullptr;
  (void)layer.release();
}

// The values lie pixel after pixel, so value v of pixel k is element k * n + v. With 5 values per
// pixel and start layer 0, layer 2 takes elements 2, 7, 12 and so on. There is no return value: a
// failure shows in the error text and the log, and layers filled before it keep their new values.
void THandlerImgLayer::FillOutPut(const std::vector<float>& outArry, int32_t numberRun, int32_t numKernel,
                                  TFitBufferType bufferType) {
  const TOutputBufferLayout* layout = GetOutputLayout(bufferType);
  if (!layout) return Fail("FillOutPut failed: Output layout is not assigned");
  if (layout->StartLayer < 0 || layout->NumBufferValues <= 0) return Fail("FillOutPut failed: Invalid output layout");
  // Added in 64 bits, so a large start layer cannot overflow and slip past the check.
  if (static_cast<int64_t>(LayerCount()) < static_cast<int64_t>(layout->StartLayer) + layout->NumBufferValues)
    return Fail("FillOutPut failed: Not enough output layers");
  if (numberRun < 0 || numKernel <= 0 || FPixData.NumberLinesPerRun <= 0 || FPixData.PixBinning <= 0)
    return Fail("FillOutPut failed: Invalid run parameters");
  const auto n = static_cast<size_t>(layout->NumBufferValues);
  if (outArry.size() < n) return Fail("FillOutPut failed: Output array is too small");
  const int64_t firstLine = static_cast<int64_t>(numberRun) * FPixData.NumberLinesPerRun;
  // Limits the view to numKernel pixels, so further elements of a longer array are not taken for
  // pixels.
  const std::span<const float> all(outArry.data(), std::min(outArry.size(), static_cast<size_t>(numKernel) * n));
  for (size_t v = 0; v < n; ++v) {
    const int32_t index = layout->StartLayer + static_cast<int32_t>(v);
    TImageLayer* layer = GetOutputLayer(index);
    if (!layer) return Fail("FillOutPut failed: Output layer is nil");
    // The line number is computed in 64 bits and checked here, because FillData takes it as a
    // 32-bit value.
    if (firstLine > INT32_MAX ||
        !layer->FillData(all.subspan(v), static_cast<int32_t>(firstLine), FPixData.NumberLinesPerRun,
                         layout->NumBufferValues, FPixData.PixBinning))
      return Fail("FillOutPut failed: FillData returned False for layer " + std::to_string(index));
  }
}

}  // namespace vsk
