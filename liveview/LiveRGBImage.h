#pragma once
// The live RGB/CMY image: up to six intensity images of one scan, each the counts of one fast
// analysis of the per-pixel writer, overlaid in red, green, blue, cyan, magenta and yellow, each
// colour with limits of its own that follow the data unless the user fixes them. When the run
// ends it stores one intensity image per colour in use and the RGB result.

#include <array>

#include "foundation/draw/ScaleBars.h"
#include "liveview/ImageLive.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

enum TRGBColor : uint8_t { rcRed, rcGreen, rcBlue, rcCyan, rcMagenta, rcYellow };

// The pixel work of one main frame, on its own for the benchmark: the six limits follow the new
// maxima by the fraction f (minimum 0), and the six images are drawn with them.
void DrawRGBCMYFrame(const std::array<TIntImage, 6>& Images, const std::array<int64_t, 6>& NewMax,
                     const TImageProps& Props, std::array<TOneMinMax, 6>& Limits, float F, TBitmap32& Bitmap);

class TLiveRGBImage : public TImageLive {
 public:
  TLiveRGBImage();
  ~TLiveRGBImage() override;
  std::string ClassName() const override { return "TLiveRGBImage"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  void CheckGUIElements(QPoint P) override;
  void DrawColorScale(QPainter& Canvas, const QRect& Rect) override;
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  bool SaveResult() const { return FSaveResult; }
  void SetSaveResult(bool Value) { FSaveResult = Value; }
  int32_t RedIdx() const { return FIdx[rcRed]; }
  void SetRedIdx(int32_t V) { FIdx[rcRed] = V; }
  int32_t GreenIdx() const { return FIdx[rcGreen]; }
  void SetGreenIdx(int32_t V) { FIdx[rcGreen] = V; }
  int32_t BlueIdx() const { return FIdx[rcBlue]; }
  void SetBlueIdx(int32_t V) { FIdx[rcBlue] = V; }
  int32_t CyanIdx() const { return FIdx[rcCyan]; }
  void SetCyanIdx(int32_t V) { FIdx[rcCyan] = V; }
  int32_t MagentaIdx() const { return FIdx[rcMagenta]; }
  void SetMagentaIdx(int32_t V) { FIdx[rcMagenta] = V; }
  int32_t YellowIdx() const { return FIdx[rcYellow]; }
  void SetYellowIdx(int32_t V) { FIdx[rcYellow] = V; }
  const std::string& RedName() const { return FNames[rcRed]; }
  void SetRedName(const std::string& V) { FNames[rcRed] = V; }
  const std::string& GreenName() const { return FNames[rcGreen]; }
  void SetGreenName(const std::string& V) { FNames[rcGreen] = V; }
  const std::string& BlueName() const { return FNames[rcBlue]; }
  void SetBlueName(const std::string& V) { FNames[rcBlue] = V; }
  const std::string& CyanName() const { return FNames[rcCyan]; }
  void SetCyanName(const std::string& V) { FNames[rcCyan] = V; }
  const std::string& MagentaName() const { return FNames[rcMagenta]; }
  void SetMagentaName(const std::string& V) { FNames[rcMagenta] = V; }
  const std::string& YellowName() const { return FNames[rcYellow]; }
  void SetYellowName(const std::string& V) { FNames[rcYellow] = V; }
  // A colour's channel and name at once.
  void SetChannel(TRGBColor C, int32_t Idx, const std::string& Name) { FIdx[C] = Idx, FNames[C] = Name; }

  // The limit record of a colour (MainMinMaxRed … MainMinMaxYellow).
  TOneMinMax Limits(TRGBColor C);
  // The six bars' hit areas as last drawn, in the colours' order.
  std::array<TScaleBarRects, 6> BarRects() const;

 private:
  // The six images (zero for unused colours) and their new maxima (90 % of the peak; 0 unused).
  bool ReadChannels(std::array<TIntImage, 6>& Images, std::array<int64_t, 6>& NewMax, TImageProps& Props);
  TRGBCMYLimits DrawLimits();

  bool FSaveResult = true;
  std::array<std::string, 6> FNames;
  std::array<int32_t, 6> FIdx{-1, -1, -1, -1, -1, -1};
  std::array<TOneMinMax, 6> FLimits;    // under MainMinMaxLock
  std::array<TScaleBarRects, 6> FBars;  // under FGeomLock
};

}  // namespace vsk
