#pragma once
// The sub-entries of a measurement entry, one per stored data object: where the object lies on
// the map (metres) and in which series group, and the picture the lists and the map draw: a
// full bitmap for images (plain, camera, colour-scaled) or a small plot for curves.

#include <QImage>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "data/Guid.h"
#include "data/VMRPixelatedValue.h"
#include "liveview/gui/ValueEditForms.h"
#include "overview/OverviewTypes.h"
#include "overview/gui/BaseEntry.h"

namespace vsk {
class THeaderEntries;
class TVMRCatalog;
class TVMRCurve;
class TVMRFittedCurve;
class TBaseMonoPlot;
class TBASEFitted;
class TCurve;
class TTCSPCPlot;
class TFCSPlot;
class TTimeTrace;
}  // namespace vsk

namespace vsk::overview {

class TMeasEntry;

class TObjectEntry : public TBaseEntry {
  VSK_OV_ENTRY_CLASS(TObjectEntry)
 public:
  TObjectEntry();

  TMeasEntry* MeasEntry() const { return FMeasEntry; }
  void SetMeasEntry(TMeasEntry* Entry);
  void SetName(const std::string& Value) override;
  void MenuShowHideClick() override;
  void DrawEntry(QPainter& Canvas, const QRect& Rect) override;
  void DrawPreview(QPainter& Canvas, const QRect& Rect) { DrawEntry(Canvas, Rect); }

  // Makes this entry its owner's front entry.
  void SelectAsFront();
  // The viewer of the data object's tags, modal, from the owner's catalog.
  void ShowMetaData();
  // Asks for a new name ("Enter new Name"); a cancel sets the current name again.
  void RenameEvent();
  // Asks for a text (caption, prompt, default); tests answer it. Without it an input box asks.
  static std::function<std::string(const std::string& Caption, const std::string& Prompt,
                                   const std::string& Default)>
      OnInputQuery;

  virtual const QImage* GetIconBitmap() { return nullptr; }
  virtual TMapRect GetObjectRect() const { return FObjectRect; }
  // The entry's tags of the overview file under the prefix Q; reading answers whether the entry
  // is usable (bound to its measurement entry first).
  virtual void SaveTags(THeaderEntries& Header, const std::string& Q);
  virtual bool LoadTags(THeaderEntries& Header, const std::string& Q);
  virtual const QImage* GetFullBitmap() const { return nullptr; }

  const TGUID& VMRGUID() const { return FVMRGUID; }
  const std::string& VMRFile() const { return FVMRFile; }
  const std::string& VMRPath() const { return FVMRPath; }
  int64_t GroupIndex() const { return FGroupIndex; }
  TMapRect& ObjectRect() { return FObjectRect; }

 protected:
  friend class TMeasEntry;
  TMeasEntry* FMeasEntry = nullptr;
  TGUID FVMRGUID{};
  std::string FVMRFile;
  std::string FVMRPath;
  TMapRect FObjectRect{};
  int64_t FGroupIndex = 0;

 private:
  void UpdateHint();
};

class TBitmapEntry : public TObjectEntry {
  VSK_OV_ENTRY_CLASS(TBitmapEntry)
 public:
  TBitmapEntry();
  const QImage* GetIconBitmap() override { return &FFullBitmap; }
  const QImage* GetFullBitmap() const override { return &FFullBitmap; }
  virtual bool GetIsOverlay() const { return false; }
  // Keeps the picture's aspect; marks XZ and YZ pictures.
  void DrawEntry(QPainter& Canvas, const QRect& Rect) override;

  void SaveTags(THeaderEntries& Header, const std::string& Q) override;
  bool LoadTags(THeaderEntries& Header, const std::string& Q) override;
  QImage& FullBitmap() { return FFullBitmap; }
  int32_t ScanDir() const { return FScanDir; }
  void SetScanDir(int32_t Value) { FScanDir = Value; }
  bool SaveOverview() const { return FSaveOverView; }
  void SetSaveOverview(bool Value) { FSaveOverView = Value; }

 protected:
  QImage FFullBitmap;
  int32_t FScanDir = 0;
  bool FSaveOverView = true;
};

class TCameraEntry : public TBitmapEntry {
  VSK_OV_ENTRY_CLASS(TCameraEntry)
 public:
  TCameraEntry();
  bool GetIsOverlay() const override;
  QAction* MenuIsOverlay() const { return FMenuIsOverlay; }

 private:
  QAction* FMenuIsOverlay = nullptr;
};

class TCurveEntry : public TObjectEntry {
  VSK_OV_ENTRY_CLASS(TCurveEntry)
 public:
  TCurveEntry();
  ~TCurveEntry() override;
  void SetPlot(TBaseMonoPlot* Plot) { FPlot = Plot; }
  TBaseMonoPlot* IconPlot() const { return FPlot; }
  // A new curve of the plot, kept in the entry's list (the plot owns it); null without a plot.
  TCurve* GetNewCurve(uint32_t Colour, const std::string& Name);
  const std::vector<TCurve*>& Curves() const { return FCurves; }
  void DrawIcon(int Width, int Height);
  // The icon at its size, 128 x 128 while it has none.
  const QImage* GetIconBitmap() override;
  void DrawEntry(QPainter& Canvas, const QRect& Rect) override;
  void SaveTags(THeaderEntries& Header, const std::string& Q) override;
  bool LoadTags(THeaderEntries& Header, const std::string& Q) override;
  // The plot is rescaled after its curves are filled.
  void RescalePlot();
  // Filling: a new curve with the points of a stored curve (nothing for a missing one); the
  // fitted points inside the fit mask (model values, or residuals as a residual curve), their
  // count ending one below the copied ones; all residuals of a fit; n points from two functions.
  TCurve* AddCurveCopy(TVMRCurve* Source, uint32_t Colour, const std::string& Name);
  TCurve* AddMaskedFit(TVMRFittedCurve& Fit, uint32_t Colour, const std::string& Name, bool Residual);
  TCurve* AddResiduals(TVMRFittedCurve& Fit, uint32_t Colour);
  TCurve* AddPoints(uint32_t Colour, int32_t N, const std::function<double(int32_t)>& X,
                    const std::function<double(int32_t)>& Y, const std::string& Name = {});
  // The residual curve of fitted plots; null where the plot has none.
  virtual TCurve* NewResidsCurve(uint32_t) { return nullptr; }
  virtual TCurve* ResidualCurve() const { return nullptr; }

 protected:
  TBaseMonoPlot* FPlot = nullptr;
  QImage FIconBitmap;
  std::vector<TCurve*> FCurves;
  std::string FInlayText;
};

class THistogramEntry : public TCurveEntry {
  VSK_OV_ENTRY_CLASS(THistogramEntry)
 public:
  THistogramEntry();
  ~THistogramEntry() override;
  TCurve* GetNewResids(uint32_t Colour);
  TCurve* Residual() const { return FResidual; }
  TCurve* NewResidsCurve(uint32_t Colour) override { return GetNewResids(Colour); }
  TCurve* ResidualCurve() const override { return FResidual; }

 private:
  std::unique_ptr<TTCSPCPlot> FIconPlot;
  TCurve* FResidual = nullptr;
};

class TFCSEntry : public TCurveEntry {
  VSK_OV_ENTRY_CLASS(TFCSEntry)
 public:
  TFCSEntry();
  ~TFCSEntry() override;
  TCurve* GetNewResids(uint32_t Colour);
  TCurve* Residual() const { return FResidual; }
  TCurve* NewResidsCurve(uint32_t Colour) override { return GetNewResids(Colour); }
  TCurve* ResidualCurve() const override { return FResidual; }

 private:
  std::unique_ptr<TFCSPlot> FIconPlot;
  TCurve* FResidual = nullptr;
};

class TTraceEntry : public TCurveEntry {
  VSK_OV_ENTRY_CLASS(TTraceEntry)
 public:
  TTraceEntry();
  ~TTraceEntry() override;

 private:
  std::unique_ptr<TTimeTrace> FIconPlot;
};

enum TScaleColorMode : uint8_t { scmGray = 0, scmFLIM = 1, scmRGB = 2, scmRGBCMY = 3 };

struct TScaleChannel {
  TGUID GUID{};
  std::string Name;
  TDoubleImage Data;
  double MinV = 0, MaxV = 0, OOM = 0;
  QRect MinRect, MaxRect, LockMinRect, LockMaxRect;
  bool Valid = false;
};

// A colour-scaled result image: per-channel limits, and the channel images while loaded.
class TScalableEntry : public TBitmapEntry {
  VSK_OV_ENTRY_CLASS(TScalableEntry)
 public:
  TScalableEntry();
  void SaveTags(THeaderEntries& Header, const std::string& Q) override;
  bool LoadTags(THeaderEntries& Header, const std::string& Q) override;
  // A channel of the pixel-value object, or an empty one for null; answers its index.
  int32_t AddChannel(TVMRImagePixValue* PixelValues);
  int32_t NumChannels() const { return static_cast<int32_t>(FChannels.size()); }
  const std::vector<TScaleChannel>& Channels() const { return FChannels; }
  TScaleChannel& Channel(int32_t Idx) { return FChannels[static_cast<size_t>(Idx)]; }
  TScaleColorMode ColorMode() const { return FColorMode; }
  void SetColorMode(TScaleColorMode Mode) { FColorMode = Mode; }
  bool IsLoaded() const { return FIsLoaded; }
  // Reads frame 0 of every channel's pixel values from the owner's catalog; an empty channel
  // becomes a zero image of the size last read. False (nothing loaded) when one is missing.
  bool LoadPixValues();
  void UnloadPixValues();
  // The picture from the loaded channel images and their limits; nothing in grey mode or with
  // fewer channels than the mode needs.
  void RedrawFullBitmap();
  // A change of one member of a series group; the channel images are loaded for it when needed
  // (and nothing changes when that fails).
  void SetColorEnable(bool Enable);
  // `Value` is a displayed value: the limit becomes Value x OOM.
  void SetScaling(int32_t Channel, bool IsMin, float Value);

  // The scale bars of the entry; they fill the channels' and the entry's click rectangles.
  void DrawColorScale(QPainter& Canvas, const QRect& Rect);
  // Mouse on the scale bars, in client coordinates of the map's paint box; only while loaded.
  bool DoesMouseHitValue(int X, int Y) const;
  bool ClickValue(QWidget* PaintBox, const QPoint& Point);
  void UpdateHint(QWidget* Sender, const QPoint& Point);
  void OpenSetting(const QPoint& ScreenPoint, int32_t Channel, bool IsMin);
  void EditValueApplied(TValueEditForm* Sender);
  // The limit editor last opened and still shown.
  TValueEditCheckForm* SettingForm() const { return FSettingForm; }
  int32_t LastHelpCode() const { return FLastHelpCode; }

  bool ColorEnabled = true;
  QRect ColorEnableRect, LockRect;

 private:
  TScaleColorMode FColorMode = scmFLIM;
  bool FIsLoaded = false;
  std::vector<TScaleChannel> FChannels;
  int32_t FLastHelpCode = -1;
  QPointer<TValueEditCheckForm> FSettingForm;
};

}  // namespace vsk::overview
