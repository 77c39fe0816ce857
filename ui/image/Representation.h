#pragma once
// One view of the image viewer: one or several image layers shown as a grey, colour-scheme,
// modulated or mixed picture, with a legend per layer (colour ramp, histogram and its
// barycentre), the section curves record, and the conversions between screen, viewport, image
// pixels and micrometres with the hit tests of the mouse tools. Runs on the user-interface
// thread; the colouring tries the "TRep_MakeColoring" kernel first and falls back to the
// processor.

#include <QImage>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/image/deconv/DecParSett.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/LayerColoring.h"
#include "ui/image/OutputParams.h"
#include "ui/image/SectionCurves.h"

namespace vsk {

class TRepresentation;

// A rectangle in screen or viewport pixels; both edges belong to it.
struct TRepRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
};

// What a view needs of the viewer that owns it.
class TRepresentationHost {
 public:
  virtual ~TRepresentationHost() = default;
  virtual int32_t ImageCount() const = 0;
  // std::out_of_range outside the images.
  virtual TImageFrames& Image(int32_t index) const = 0;
  virtual int32_t PixX() const = 0;
  virtual int32_t PixY() const = 0;
  // Pixel size in micrometres.
  virtual double PixResol() const = 0;
  // The zoomed image rectangle in viewport coordinates.
  virtual TRepRect GetZoomedRect() const = 0;
  virtual int32_t TextHeight() const = 0;
  virtual void UpdateScaleBar() {}
  // The viewer module's error log.
  virtual void LogError(const std::string& text) = 0;
  // The viewer shows a fitted section: the curves keep the fit's colours.
  virtual bool HasSectionFit() const { return false; }
  // A view is about to build its section curves: the owner tells whether they are fitted.
  virtual void SectionPrep(TRepresentation& View) { (void)View; }
  // A view gained a layer: the viewer's section samples again.
  virtual void SectionChanged() {}
};

struct TOverLegendInfo {
  int32_t Index = -1;
  int32_t PrcOver = 50;
  bool IsMoveUpper = false;
  int32_t XDown = -1;
  int32_t Left = 0, Right = 0;
  double MaxDown = 0, MinDown = 0, ValDown = 0;
  TRepresentation* Representation = nullptr;
};

struct TOverLegendEditInfo {
  int32_t Index = -1;
  bool IsUpper = false;
  double CurrentValue = 0;
  TRepRect EditPos;
  TRepresentation* Representation = nullptr;
};

// A failed kernel run of a view; the view then colours on the processor.
class EColoringGPU : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRepresentation {
 public:
  static constexpr int32_t kLegendWidth = 300;

  TRepresentation(TRepresentationHost& AImageViewer, const std::string& Title, bool IsFixed);
  TRepresentation(const TRepresentation&) = delete;
  TRepresentation& operator=(const TRepresentation&) = delete;

  // Layer `LayerIndex` of the active frame of image `ImageIndex`: 0 when added, -1 when it does
  // not fit the draw type (the view then stays as it was). std::out_of_range for an index
  // outside the viewer's data.
  int32_t AddIndex(int32_t ImageIndex, int32_t LayerIndex, bool ScaleProvided, double AScaleLower,
                   double AScaleUpper);
  int32_t AddIndex(int32_t ImageIndex, int32_t LayerIndex) {
    return AddIndex(ImageIndex, LayerIndex, false, 0, 0);
  }
  int32_t AddIndexLastAdded(int32_t LayerIndex, bool ScaleProvided = false, double AScaleLower = 0,
                            double AScaleUpper = 0);
  void Clear();
  bool ReferencesImage(int32_t ImageIndex) const;
  // The viewer dropped image `ImageIndex`: records of the images behind it move down by one.
  void ImageRemoved(int32_t ImageIndex);
  void SetScale(int32_t AIdx, double AScaleLower, double AScaleUpper);
  TDataIndexRecord GetDataIndex(int32_t Idx) const;
  bool GetActive(int32_t Idx) const;
  // The layer of the record, from the active frame of the record's image; null when that frame
  // or layer is not there.
  TImageLayer* GetLayer(const TDataIndexRecord& DataIndex) const;
  const QImage* GetLegendmap(int32_t Idx) const;
  TDrawType GetDrawType() const;

  // Recolours (unless BlockImgUpdate), then rebuilds the title, legends and section curves.
  void Draw(const std::vector<double>& Amps, const std::vector<bool>& Active, bool BlockImgUpdate);
  // Colours every layer in full and copies the picture; with no layer `BitMap` stays as it was.
  void DrawToBitmap(QImage& BitMap);
  // The same as a thumbnail, no side longer than kThumbnailSide (a selector's entry, a drag's
  // picture); with `Release` the view then lets go of its own pictures, which the next Draw
  // makes again: a thumbnail's view is drawn only for its thumbnail.
  static constexpr int32_t kThumbnailSide = 256;
  void DrawThumbnail(QImage& Thumbnail, bool Release);
  void LegendMapforSVG();
  // Ends the viewer's highlight animation: every layer back to full amplitude, redrawn.
  void ClearTimer();
  int32_t TimerCountDown() const { return FTimerCountDown; }
  void SetTimerCountDown(int32_t Value) { FTimerCountDown = Value; }
  int32_t MaxActive() const { return FMaxActive; }
  void SetMaxActive(int32_t Value) { FMaxActive = Value; }

  // The four colourings; they return normally whichever side did the work.
  void MakeGray(const std::vector<double>& Amps, const std::vector<bool>& Active);
  void MakeRainbow(const std::vector<double>& Amps, const std::vector<bool>& Active);
  void MakeModulated(const std::vector<double>& Amps, const std::vector<bool>& Active);
  void MakeColors(const std::vector<double>& Amps, const std::vector<bool>& Active);
  // One kernel run; EColoringGPU on any failure.
  void MakeColoringGPU(const std::vector<double>& Amps, const std::vector<bool>& Active, int32_t MainIndex,
                       int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx);
  // Layer `Idx` at column X, row Y between the record's limits, limited to 0..1 (0.5 for an
  // empty range).
  double NrmData(int32_t Idx, int32_t X, int32_t Y) const;

  // Coordinates: screen (the viewer's client area), viewport (relative to the picture),
  // image pixels and micrometres.
  int32_t ScreenToViewportX(int32_t X) const { return X - FPictureRect.Left; }
  int32_t ScreenToViewportY(int32_t Y) const { return Y - FPictureRect.Top; }
  int32_t ScreenToX(int32_t ScreenX) const;
  int32_t ScreenToY(int32_t ScreenY) const;
  int32_t XToScreen(double ImgX) const;
  int32_t YToScreen(double ImgY) const;
  int32_t uXToScreen(double ImgX) const { return XToScreen(ImgX / GetPixResol()); }
  int32_t uYToScreen(double ImgY) const { return YToScreen(ImgY / GetPixResol()); }
  int32_t uXToViewport(double ImgX) const { return uXToScreen(ImgX) - FPictureRect.Left; }
  int32_t uYToViewport(double ImgY) const { return uYToScreen(ImgY) - FPictureRect.Top; }
  double ScreenTo_uX(int32_t ScreenX) const { return ScreenToX(ScreenX) * GetPixResol(); }
  double ScreenTo_uY(int32_t ScreenY) const { return ScreenToY(ScreenY) * GetPixResol(); }
  int32_t ClipScreenX(int32_t X) const;
  int32_t ClipScreenY(int32_t Y) const;
  bool IsInPicture(int32_t ScreenX, int32_t ScreenY) const { return FPictureRect.Contains(ScreenX, ScreenY); }
  bool IsInCaption(int32_t ScreenX, int32_t ScreenY) const { return FCaptionRect.Contains(ScreenX, ScreenY); }

  TOverLegendInfo GetOverLegendInfo(int32_t ScreenX, int32_t ScreenY);
  TOverLegendEditInfo GetOverLegendEditInfo(int32_t ScreenX, int32_t ScreenY);

  // Layout, set by the viewer.
  void SetPictureRect(const TRepRect& r) { FPictureRect = r; }
  void SetCaptionRect(const TRepRect& r) { FCaptionRect = r; }
  // std::out_of_range outside the layers.
  void SetLegendRect(int32_t Idx, const TRepRect& r) { FLegendRects.at(static_cast<size_t>(Idx)) = r; }
  const TRepRect& LegendRect(int32_t Idx) const { return FLegendRects.at(static_cast<size_t>(Idx)); }
  const TRepRect& PictureRect() const { return FPictureRect; }

  const QImage& PixelMap() const { return FPixelMap; }
  const QImage& RainbowMap() const { return FRainbowMap; }
  TDrawType DrawType() const { return GetDrawType(); }
  int32_t NumDataIndices() const { return FNumDataIndices; }
  const std::string& Title() const { return FTitle; }
  const std::string& TitleDisplay() const { return FTitleDisplay; }
  bool IsFixed() const { return FIsFixed; }
  bool Minimized() const { return FMinimized; }
  void SetMinimized(bool Value) { FMinimized = Value; }
  bool NeedsRedraw() const { return FNeedsRedraw; }
  void SetNeedsRedraw(bool Value) { FNeedsRedraw = Value; }
  bool DataChanged() const { return FDataChanged; }
  void SetDataChanged(bool Value) { FDataChanged = Value; }
  TDecParSettList& DeconvPars() { return FDeconvPars; }
  const TCurvesData& SectionCurves() const { return FSectionCurves; }
  // The section curves, filled by the section sampling.
  TCurvesData& SectionCurvesData() { return FSectionCurves; }
  double GetPixResol() const { return FImageViewer.PixResol(); }
  const std::string& ReprHintText() const { return FReprHintText; }
  const std::vector<TCL_uint4>& ColorPalette() const { return FColorPalette; }
  // Amplitudes and activity of the layers, moved by the viewer's highlight.
  std::vector<double>& Pat() { return FPat; }
  std::vector<bool>& ActiveFlags() { return FActive; }

 private:
  // The frame number of the views's layers: the active frame of the first layer's image.
  TImageFrame& FrameOf(int32_t ImageIndex, int32_t FrameNumber) const;
  TImageLayer& LayerAt(int32_t Idx) const;
  void SizeMaps(int32_t w, int32_t h);
  // The kernel's arguments but the palette; rebuilds FDataTCL when needed.
  TColoringInput ColoringInput(const std::vector<double>& Amps, const std::vector<bool>& Active,
                               int32_t MainIndex, int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx);
  void UpdateDataTCL();
  // Tries the kernel, else colours on the processor.
  void Colorize(const std::vector<double>& Amps, const std::vector<bool>& Active, int32_t MainIndex,
                int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx, bool logFailure);
  void DrawLegend(int32_t Idx, TDrawType drawType);

  QImage FPixelMap;
  QImage FRainbowMap;
  std::vector<TDataIndexRecord> FDataIndices;
  TCurvesData FSectionCurves;
  bool FIsFixed = false;
  TRepresentationHost& FImageViewer;
  int32_t FNumDataIndices = 0;
  TRepRect FPictureRect;
  TRepRect FCaptionRect;
  std::vector<TRepRect> FLegendRects;
  std::vector<double> FPat;
  std::vector<bool> FActive;
  int32_t FTimerCountDown = 0;
  int32_t FMaxActive = -1;
  std::string FTitle;
  std::string FTitleDisplay;
  std::vector<std::unique_ptr<QImage>> FLegendMaps;
  bool FMinimized = false;
  std::vector<float> FDataTCL;
  std::vector<TCL_uint4> FColorPalette;
  TDecParSettList FDeconvPars;
  bool FNeedsRedraw = false;
  bool FDataChanged = false;
  std::string FReprHintText;
};

}  // namespace vsk
