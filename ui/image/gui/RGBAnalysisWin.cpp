/*
 * Shows up to six intensity images of one RGB result as coloured layers of a single picture in an
 * image viewer. Loading checks the object's type, turns each channel present into a layer of one
 * integrated frame, adds a view over these layers and estimates the resolution from them. That
 * estimate is kept and handed to the section panel whenever the viewer reports new section curves.
 * The window owns both the frames and the image data that points to them, and the viewer displays
 * that data, so replacing or destroying them has to follow this dependency.
 */
#include "ui/image/gui/RGBAnalysisWin.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "analysis/gui/AnalysisCaption.h"
#include "data/VMRCatalog.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRPixelatedValue.h"
#include "data/gui/VMRViewer.h"
#include "export/OMETiffExporter.h"
#include "help/gui/HelpFrame.h"
#include "ui/image/CalcPicResolutionFFT.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/SectionPanel.h"

namespace vsk {

namespace {

// Red sits in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 is blue.
constexpr TColor kRed = 0x0000FF, kGreen = 0x008000, kBlue = 0xFF0000, kAqua = 0xFFFF00, kFuchsia = 0xFF00FF,
                 kYellow = 0x00FFFF;

// The channels in their fixed order, with the colours they are drawn in.
struct TChannelDef {
  TVMRIntensityImage* (TVMRRGBResult::*Get)();
  TColor Color;
};
// Table order decides layer order, and with it which layers CalcResol sums, so reordering the rows
// changes more than the drawing.
constexpr TChannelDef kChannels[6] = {
    {&TVMRRGBResult::RedImage, kRed},         {&TVMRRGBResult::GreenImage, kGreen},
    {&TVMRRGBResult::BlueImage, kBlue},       {&TVMRRGBResult::CyanImage, kAqua},
    {&TVMRRGBResult::MagentaImage, kFuchsia}, {&TVMRRGBResult::YellowImage, kYellow},
};

}  // namespace

// Copies one channel into a new layer that the frame then owns; the returned pointer is only
// borrowed. A null image adds nothing and gives null, which lets LoadByVMR pass all six channels
// without checking them.
TImageLayer* CreateLayer(TVMRIntensityImage* AImage, TImageFrame* AFrame, TColor AColor) {
  if (!AImage || !AFrame) return nullptr;
  const int32_t w = AImage->PixX(), h = AImage->PixY();
  auto layer = std::make_unique<TImageLayer>();
  layer->SetDataLength(w, h);
  TSingleMatrix& data = layer->Data();
  // The matrix is indexed column first, while the image is read row by row: with w = 4, the pixel
  // x = 1, y = 2 is number 2 * 4 + 1 = 9. Widening y to 64 bits keeps the product from overflowing
  // on very large images.
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y)
      data[static_cast<size_t>(x)][static_cast<size_t>(y)] =
          static_cast<float>(AImage->GetPPixelValue(int64_t{y} * w + x));
  layer->SetPixelResolution(AImage->PixelResolution());
  layer->SetImageLayerKind(ilkIntensity);
  layer->SetName(AImage->Name());
  layer->SetAnaDispName("RGB");
  layer->SetColor(static_cast<int32_t>(AColor));
  layer->SetDataUnit("count");
  layer->SetOoM(1);
  layer->SetDataDecimals(0);
  layer->SetIsInteger(true);
  layer->SetDoDraw(true);
  layer->SetFrameNumber(-1);
  layer->SetBinning(1);
  // Taken before the move, because the unique_ptr is empty afterwards.
  TImageLayer* added = layer.get();
  AFrame->Add(std::move(layer));
  return added;
}

void RegisterRGBAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TRGBAnalysisWin>("TRGBAnalysisWin"));
}

TRGBAnalysisWin::TRGBAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("");
  resize(900, 700);
  FormCreate();
}

TRGBAnalysisWin::~TRGBAnalysisWin() {
  // The viewer shows the window's image set: it goes first.
  delete FImageViewer;
  // The image data holds a plain pointer to the frames, so it is released before them. The
  // catalogue use taken in LoadByVMR is given back last.
  FImageViewer = nullptr;
  FImageData.reset();
  FFrames.reset();
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

void TRGBAnalysisWin::FormCreate() {
  FFrames = std::make_unique<TImageFrames>();
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  FTopPanel = new QWidget(this);
  FTopPanel->setFixedHeight(27);
  auto* bar = new QHBoxLayout(FTopPanel);
  bar->setContentsMargins(2, 1, 2, 1);
  bar->addStretch();
  FVMRBtn = new QPushButton("Meta Data", FTopPanel);
  FVMRBtn->setToolTip("Shows meta data of the currently open curve|FCSAnalysis_MetaData@@FCS");
  bar->addWidget(FVMRBtn);
  main->addWidget(FTopPanel);

  FLeftPanel = new QWidget(this);
  auto* left = new QVBoxLayout(FLeftPanel);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  FImageViewer = new TImageViewer(FLeftPanel);
  FImageViewer->SetAdvancedVisible(false);
  left->addWidget(FImageViewer, 1);
  FImageViewer->SetOnExportOMETiff([this](QObject* sender) { ExportOMETIFF(sender); });
  FPnlSec = new QWidget(FLeftPanel);
  FPnlSec->setFixedHeight(297);
  auto* sec = new QVBoxLayout(FPnlSec);
  sec->setContentsMargins(0, 0, 0, 0);
  FSectionPanel = new TSectionPanel(FPnlSec);
  sec->addWidget(FSectionPanel);
  // Stays hidden until ViewSection receives an active section with curves.
  FPnlSec->hide();
  left->addWidget(FPnlSec);
  main->addWidget(FLeftPanel, 1);
  FImageViewer->SetHideROIBtn(true);
  FImageViewer->SetOnSectionPrep([this](TRepresentation&) { SectionPrep(FImageViewer); });
  FImageViewer->SetOnSection([this](const TCurvesData& curves) { ViewSection(curves); });

  FHelpFrame1 = new THelpFrame(this);
  FHelpFrame1->hide();
  main->addWidget(FHelpFrame1);

  connect(FVMRBtn, &QPushButton::clicked, this, [this] { VMRBtnClick(); });
}

// Classes derived from the RGB result are accepted too; null is refused.
bool TRGBAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && VMR->InheritsFrom(TVMRRGBResult::StaticClass());
}

bool TRGBAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  SetAnalysedObject(Analyse);
  if (!CanHandleThisType(Analyse)) {
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  // The cast is unchecked and relies on the type test above.
  FRGBFile = static_cast<TVMRRGBResult*>(Analyse);
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(FRGBFile->Catalog());

  TVMRIntensityImage* images[6];
  int32_t width = 0, height = 0;
  double pixelSize = 0;
  // Size and pixel size come from the last channel present; with no channel at all they stay 0.
  for (int c = 0; c < 6; ++c) {
    images[c] = (FRGBFile->*kChannels[c].Get)();
    if (!images[c]) continue;
    width = images[c]->PixX();
    height = images[c]->PixY();
    pixelSize = images[c]->PixelResolution();
  }

  // The viewer has to let go of the previous image before the assignment below destroys it.
  if (FImageViewer && FImageData) FImageViewer->RemoveImage(FImageData.get());
  FImageData = std::make_unique<TImageData>(width, height, pixelSize);
  FFrames = std::make_unique<TImageFrames>();
  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>(true));
  // There is only an integrated frame here, so -1 stands in place of a frame index, as it does for
  // the layers and the export.
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = FFrames->IntegratedFrame();
  for (int c = 0; c < 6; ++c) CreateLayer(images[c], frame, kChannels[c].Color);
  frame->UpdateLayer();

  FImageData->SetFrames(FFrames.get());
  FImageData->SetActiveFrame(-1);
  FImageViewer->RemoveImage(FImageData.get());
  FImageViewer->AddImage(FImageData.get());

  TRepresentation* rep = FImageViewer->NewRepresentation("RGB", true);
  // Counts layers, not channels, since missing images got no layer. Without a blue image, cyan is
  // the fifth minus one channel but has k = 2.
  int32_t k = 0;
  for (TVMRIntensityImage* image : images) {
    if (!image) continue;
    const double lower = image->GetScaleMin();
    double upper = image->GetScaleMax();
    // An empty range would show nothing: one count above the lower limit.
    if (lower == upper) upper = upper + 1;
    if (rep) rep->AddIndex(0, k, true, lower, upper);
    ++k;
  }
  FImageViewer->DoPaint();
  FImageViewer->update();

  // Runs after the layers are in place, as the estimate reads them from the integrated frame.
  try {
    CalcResol(this);
  } catch (...) {
    // Fewer than three layers, or an estimate that failed: two pixels.
    FResolX = FResolY = 2 * pixelSize;
  }
  setWindowTitle(
      QString::fromStdString(AnalysisCaption("Multi-channel intensity image", FRGBFile->Name(), FCatalog)));
  return true;
}

// Adds up the first three layers pixel by pixel and estimates the resolution of the sum along x
// and y by FFT. The layers are picked by position: without a red image they are green, blue and
// cyan. Results in pixels are scaled by the pixel size, so 2.5 pixels of 0.2 give 0.5.
void TRGBAnalysisWin::CalcResol(QObject*) {
  TImageFrame* frame = FFrames ? FFrames->IntegratedFrame() : nullptr;
  if (!frame) return;
  TImageLayer* l0 = frame->Items(0);
  const TImageLayer* sum[3] = {l0, frame->Items(1), frame->Items(2)};
  const TSingleMatrix& d0 = l0->Data();
  TInt64Matrix image(d0.size());
  for (size_t x = 0; x < d0.size(); ++x) {
    image[x].assign(d0[x].size(), 0);
    for (const TImageLayer* l : sum) {
      const TSingleMatrix& d = l->Data();
      // The first layer sets the size; a smaller layer adds only where it has pixels, and
      // non-finite values count as 0. Clamping to 1e15 keeps the conversion to int64 defined and
      // the sum of three, at most 3e15, far below its limit.
      for (size_t y = 0; y < d0[x].size(); ++y)
        if (x < d.size() && y < d[x].size() && std::isfinite(d[x][y]))
          image[x][y] += static_cast<int64_t>(std::nearbyint(std::clamp<double>(d[x][y], -1e15, 1e15)));
    }
  }
  TCalcPicResolutionFFT calculator;
  double rx = 0, ry = 0;
  calculator.CalcResolution(fdX, image, rx);
  calculator.CalcResolution(fdY, image, ry);
  FResolX = rx * l0->PixelResolution();
  FResolY = ry * l0->PixelResolution();
}

void TRGBAnalysisWin::SectionPrep(QObject*) {
  if (!FImageViewer) return;
  // Without a section panel the fit stays off; otherwise its fit button decides.
  FImageViewer->SetHasSectionFit(false);
  if (FSectionPanel) FImageViewer->SetHasSectionFit(FSectionPanel->GetFitBtnState());
}

void TRGBAnalysisWin::ViewSection(const TCurvesData& ACurves) {
  // The panel takes one value for any direction, the mean of both axes: 0.4 and 0.6 give 0.5.
  FSectionPanel->SetResolution((FResolX + FResolY) / 2);
  FSectionPanel->SetSectionCurves(ACurves);
  FPnlSec->setVisible(!ACurves.Curves.empty() && ACurves.SectionActive);
  SetChanged(true);
}

void TRGBAnalysisWin::ExportOMETIFF(QObject* Sender) {
  auto* viewer = dynamic_cast<TImageViewer*>(Sender);
  // A sender that is null or not a viewer falls back to the window's own viewer.
  if (!viewer) viewer = FImageViewer;
  if (!viewer || !FFrames) return;
  std::string file = viewer->ExportFileName();
  TOME_Tiff_Exporter exporter(FRGBFile);
  // Failures are logged by the exporter.
  exporter.SaveTIFF(file, *FFrames, -1);
}

void TRGBAnalysisWin::VMRBtnClick() {
  if (AnalysedObject()) ViewVMR(AnalysedObject(), this);
}

}  // namespace vsk
